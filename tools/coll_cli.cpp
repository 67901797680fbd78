/*
 * Runs the two "coll" subcommands and turns their outcome into an exit status. collCommand chooses
 * by the first word and the number of words; anything else prints the usage line and gives 2. The
 * make branch gets finished file images from buildCollisionMembers and writes them out, while the
 * list branch passes a file through the match's own parser and prints a tab-separated line per
 * object. Errors from either go to stderr through failed and give 1.
 */
#include "tools/coll_cli.h"

#include <cstdio>

#include "match/collision.h"
#include "tools/collision_writer.h"
#include "tools/fileutil.h"

namespace tools {

const char kCollHelp[] =
    "  coll make LIST OUT         write the stadium collision file coll<n>.bin of\n"
    "                             every stadium of the board list LIST (see\n"
    "                             data-src/stadium/boards.txt) into the folder OUT\n"
    "  coll list FILE             check the stadium collision file FILE as a match\n"
    "                             reads it and list its objects: box, then the\n"
    "                             vertex, normal, triangle and pair counts\n";

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Returns the status so that a caller can report and leave in one statement.
int failed(const std::string& what) {
  std::fprintf(stderr, "kova-data: %s\n", what.c_str());
  return kFailed;
}

int make(const std::string& list, const std::string& folder) {
  std::vector<BigMember> files;
  std::string error;
  // The images are all built before the first write, so a bad list leaves the folder as it was.
  if (!buildCollisionMembers(list, "coll%i.bin", &files, &error)) return failed(error);
  for (const BigMember& f : files)
    if (!writeFile(folder + "/" + f.name, f.bytes, &error)) return failed(error);
  return 0;
}

int listFile(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!readFile(path, &bytes, &error)) return failed(error);
  COLLISION_OBJECT_DEF* objects = nullptr;
  std::int32_t count = 0;
  char why[160];
  // On success the parser hands over the object array, which is released with the same count after
  // printing.
  if (!FIELD_parseCollisionGeometry(bytes.data(), bytes.size(), &objects, &count, why, sizeof why))
    return failed(path + ": " + why);
  for (int i = 0; i < count; ++i) {
    const COLLISION_OBJECT_DEF& o = objects[i];
    std::printf("%d\t%g %g %g\t%g %g %g\t%u %u %u %u\n", i, static_cast<double>(o.box[0]),
                static_cast<double>(o.box[1]), static_cast<double>(o.box[2]), static_cast<double>(o.box[3]),
                static_cast<double>(o.box[4]), static_cast<double>(o.box[5]), o.vertexCount, o.normalCount,
                o.triangleCount, o.pairCount);
  }
  FIELD_freeCollisionObjects(objects, count);
  return 0;
}

}  // namespace

int collCommand(const std::vector<std::string>& a) {
  const std::size_t n = a.size();
  if (n == 3 && a[0] == "make") return make(a[1], a[2]);
  if (n == 2 && a[0] == "list") return listFile(a[1]);
  std::fprintf(stderr, "kova-data: expected: coll make LIST OUT | coll list FILE\nTry 'kova-data --help'.\n");
  return kUsage;
}

}  // namespace tools
