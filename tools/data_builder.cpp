#include "tools/data_builder.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <sstream>

#include "tools/big_writer.h"
#include "tools/data_anim.h"
#include "tools/db_writer.h"
#include "tools/fileutil.h"
#include "tools/formation_writer.h"
#include "tools/fsh_writer.h"
#include "tools/lz_writer.h"
#include "tools/world.h"

namespace tools {
namespace {

struct MemberSpec {
  std::string name;
  std::string source;
  bool packed = false;
  bool fsh = false;  // the source is a shape-archive list, built into a "SHPI" archive
  bool formations = false;  // the source is a formation source, built into "formdata.big"
  int line = 0;
};

struct ArchiveSpec {
  std::string path;
  BigOptions options;
  bool indexed = false;
  int line = 0;
  std::vector<MemberSpec> members;
};

struct DatabaseSpec {
  std::string path;
  std::string database;  // "main" or a language code
  int line = 0;
};

// A loose file of the install root, beside the data folder.
struct RootFileSpec {
  std::string path;
  std::string source;
  int line = 0;
};

struct WorldSpec {
  std::string source;
  int line = 0;
  std::vector<DatabaseSpec> outputs;
};

std::string lowerCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

bool parseManifest(const std::string& text, const std::string& where, std::vector<ArchiveSpec>* archives,
                   std::vector<WorldSpec>* worlds, std::vector<RootFileSpec>* rootFiles, std::string* error) {
  std::set<std::string> paths;      // every output below the data folder, lower case
  std::set<std::string> names;      // of the current archive, lower case
  std::set<std::string> rootPaths;  // loose files of the install root, lower case
  bool inWorld = false;
  bool inArchive = false;
  return forEachStatement(text, where, error, [&](const std::vector<std::string>& w, const std::string&, int number,
                                                  const StatementFail& fail) {
    if (w[0] == "archive") {
      if (w.size() < 3 || w.size() > 4 || (w.size() == 4 && w[3] != "index"))
        return fail("expected: archive <path> <kind> [index]");
      ArchiveSpec a;
      a.path = w[1];
      a.line = number;
      if (!safeRelativePath(a.path)) return fail("archive path must be relative, with '/' and no '..': " + a.path);
      if (lowerCase(a.path) == kIndexName) return fail("the archive index is written by the builder itself");
      if (!paths.insert(lowerCase(a.path)).second) return fail("archive listed twice: " + a.path);
      if (!parseBigKind(w[2], &a.options)) return fail("unknown archive kind " + w[2] + " (c0fb, bigf, big0-big9)");
      a.indexed = w.size() == 4;
      archives->push_back(a);
      names.clear();
      inWorld = false;
      inArchive = true;
      return true;
    }
    if (w[0] == "root") {
      if (w.size() != 3) return fail("expected: root <file name> <source>");
      RootFileSpec r{w[1], w[2], number};
      if (!safeRelativePath(r.path)) return fail("root file path must be relative, with '/' and no '..': " + r.path);
      if (lowerCase(r.path) == "data" || lowerCase(r.path).rfind("data/", 0) == 0)
        return fail("root files lie beside the data folder, not in it: " + r.path);
      if (!safeRelativePath(r.source)) return fail("source path must be relative, with '/' and no '..': " + r.source);
      if (!rootPaths.insert(lowerCase(r.path)).second) return fail("root file listed twice: " + r.path);
      rootFiles->push_back(r);
      inWorld = false;
      inArchive = false;
      return true;
    }
    if (w[0] == "world") {
      if (w.size() != 2) return fail("expected: world <source folder>");
      if (!worlds->empty()) return fail("a second world");
      if (!safeRelativePath(w[1])) return fail("source path must be relative, with '/' and no '..': " + w[1]);
      worlds->push_back({w[1], number, {}});
      inWorld = true;
      inArchive = false;
      return true;
    }
    if (inWorld) {
      if (w.size() != 2) return fail("expected: <database path> <main|language code>");
      DatabaseSpec d{w[0], w[1], number};
      if (!safeRelativePath(d.path)) return fail("database path must be relative, with '/' and no '..': " + d.path);
      if (lowerCase(d.path) == kIndexName) return fail("the archive index is written by the builder itself");
      if (!paths.insert(lowerCase(d.path)).second) return fail("output listed twice: " + d.path);
      for (const DatabaseSpec& other : worlds->back().outputs)
        if (other.database == d.database) return fail("database " + d.database + " listed twice");
      worlds->back().outputs.push_back(d);
      return true;
    }
    if (!inArchive) return fail("a member line needs an archive line before it");
    const char* usage = "expected: <member name> <source> [fsh | formations] [packed]";
    if (w.size() < 2 || w.size() > 4) return fail(usage);
    MemberSpec m{w[0], w[1], false, false, false, number};
    for (std::size_t i = 2; i < w.size(); ++i) {
      bool& option = w[i] == "packed" ? m.packed : (w[i] == "fsh" ? m.fsh : m.formations);
      if ((w[i] != "packed" && w[i] != "fsh" && w[i] != "formations") || option) return fail(usage);
      option = true;
    }
    if (m.fsh && m.formations) return fail(usage);
    if (!safeRelativePath(m.source)) return fail("source path must be relative, with '/' and no '..': " + m.source);
    if (!names.insert(lowerCase(m.name)).second) return fail("member listed twice in one archive: " + m.name);
    archives->back().members.push_back(m);
    return true;
  });
}

// Generates the world once and writes each database the manifest names.
bool buildWorlds(const std::vector<WorldSpec>& worlds, const std::string& sourceFolder, const std::string& dataFolder,
                 const std::string& manifestPath, std::string* error, std::vector<std::string>* written) {
  for (const WorldSpec& spec : worlds) {
    World world;
    std::string why;
    if (!buildWorld(sourceFolder + "/" + spec.source, &world, &why)) {
      *error = spec.source + "/" + why;
      return false;
    }
    for (const DatabaseSpec& d : spec.outputs) {
      const std::vector<DbTable>* tables = d.database == "main" ? &world.main : world.languageTables(d.database);
      if (!tables) {
        *error = manifestPath + ":" + std::to_string(d.line) + ": the world has no language " + d.database;
        return false;
      }
      std::vector<std::uint8_t> image;
      if (!writeDbImage(*tables, &image, &why)) {
        *error = manifestPath + ":" + std::to_string(d.line) + ": " + d.path + ": " + why;
        return false;
      }
      const std::string out = dataFolder + "/" + d.path;
      if (!writeFile(out, image, error)) return false;
      if (written) written->push_back(out);
    }
  }
  return true;
}

}  // namespace

bool buildData(const std::string& sourceFolder, const std::string& dataFolder, std::string* error,
               std::vector<std::string>* written) {
  const std::string manifestPath = sourceFolder + "/" + kManifestName;
  std::vector<std::uint8_t> bytes;
  if (!readFile(manifestPath, &bytes, error)) return false;
  std::vector<ArchiveSpec> archives;
  std::vector<WorldSpec> worlds;
  std::vector<RootFileSpec> rootFiles;
  if (!parseManifest(std::string(bytes.begin(), bytes.end()), manifestPath, &archives, &worlds, &rootFiles, error))
    return false;

  std::vector<std::string> indexNames;
  std::vector<FatMember> indexEntries;
  for (const ArchiveSpec& a : archives) {
    std::vector<BigMember> members;
    std::vector<std::uint32_t> unpackedSizes;
    for (const MemberSpec& m : a.members) {
      BigMember member{m.name, {}};
      std::string why;
      const std::string source = sourceFolder + "/" + m.source;
      const bool built = m.fsh          ? buildFsh(source, &member.bytes, &why)
                         : m.formations ? buildFormationArchive(sourceFolder, m.source, &member.bytes, &why)
                                        : readFile(source, &member.bytes, &why);
      if (!built) {
        *error = manifestPath + ":" + std::to_string(m.line) + ": " + why;
        return false;
      }
      unpackedSizes.push_back(static_cast<std::uint32_t>(member.bytes.size()));
      if (m.packed) {
        std::vector<std::uint8_t> packed;
        if (!packLz(member.bytes, &packed, &why)) {
          *error = manifestPath + ":" + std::to_string(m.line) + ": " + m.name + ": " + why;
          return false;
        }
        member.bytes = std::move(packed);
      }
      members.push_back(std::move(member));
    }
    std::vector<std::uint8_t> image;
    std::vector<std::uint32_t> offsets;
    std::string why;
    if (!writeBig(a.options, members, &image, &why, &offsets)) {
      *error = manifestPath + ":" + std::to_string(a.line) + ": " + a.path + ": " + why;
      return false;
    }
    const std::string out = dataFolder + "/" + a.path;
    if (!writeFile(out, image, error)) return false;
    if (written) written->push_back(out);
    if (a.indexed) {
      int number = static_cast<int>(indexNames.size());
      indexNames.push_back(a.path);
      for (std::size_t i = 0; i < a.members.size(); ++i)
        indexEntries.push_back({a.members[i].name, number, offsets[i], unpackedSizes[i], a.members[i].packed});
    }
  }

  if (!buildWorlds(worlds, sourceFolder, dataFolder, manifestPath, error, written)) return false;

  // The install root is the folder that holds the data folder.
  std::filesystem::path data = std::filesystem::path(dataFolder).lexically_normal();
  if (data.filename().empty()) data = data.parent_path();
  std::string root = data.parent_path().string();
  if (root.empty()) root = ".";
  for (const RootFileSpec& r : rootFiles) {
    std::vector<std::uint8_t> file;
    std::string why;
    if (!readFile(sourceFolder + "/" + r.source, &file, &why)) {
      *error = manifestPath + ":" + std::to_string(r.line) + ": " + why;
      return false;
    }
    const std::string out = root + "/" + r.path;
    if (!writeFile(out, file, error)) return false;
    if (written) written->push_back(out);
  }
  if (!buildAnimationData(dataFolder, error, written)) return false;

  std::vector<std::uint8_t> index;
  std::string why;
  if (!writeFat(indexNames, indexEntries, &index, &why)) {
    *error = manifestPath + ": archive index: " + why;
    return false;
  }
  const std::string out = dataFolder + "/" + kIndexName;
  if (!writeFile(out, index, error)) return false;
  if (written) written->push_back(out);
  return true;
}

}  // namespace tools
