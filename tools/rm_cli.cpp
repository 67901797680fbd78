/*
 * Runs the "rm" and "model" commands by matching the argument count and the first word, then
 * passing the rest to one of two shared helpers. One builds an object file from a source, the
 * other prints a text made from an object file. Failures end in complain, whose status becomes the
 * command's exit status.
 */
#include "tools/rm_cli.h"

#include <cstdio>

#include "tools/fileutil.h"
#include "tools/gfx_dis.h"
#include "tools/gfx_source.h"

namespace tools {

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Returns the status it is given, so callers can report and return in one statement. Only usage
// errors add the help hint.
int complain(int status, const std::string& what) {
  std::fprintf(stderr, "kova-data: %s\n%s", what.c_str(), status == kUsage ? "Try 'kova-data --help'.\n" : "");
  return status;
}

// Assembles a source into an object file.
int assemble(const std::string& source, const std::string& out) {
  std::vector<std::uint8_t> object;
  std::string error;
  if (!buildGfxObject(source, &object, &error) || !writeFile(out, object, &error)) return complain(kFailed, error);
  return 0;
}

// Prints what a reader makes of an object file.
int print(const std::string& path, bool (*reader)(const std::vector<std::uint8_t>&, std::string*, std::string*)) {
  // Nothing goes to stdout until the reader has succeeded, so a bad file prints only the error.
  std::vector<std::uint8_t> object;
  std::string text, error;
  if (!readFile(path, &object, &error)) return complain(kFailed, error);
  if (!reader(object, &text, &error)) return complain(kFailed, path + ": " + error);
  std::fputs(text.c_str(), stdout);
  return 0;
}

}  // namespace

int rmCommand(const std::vector<std::string>& a) {
  // The size is tested first, so an empty argument list falls through to the usage message.
  if (a.size() == 3 && a[0] == "asm") return assemble(a[1], a[2]);
  if (a.size() == 2 && a[0] == "dis") return print(a[1], disassembleRenderMethods);
  return complain(kUsage, "expected: rm asm FILE OUT, or rm dis FILE");
}

int modelCommand(const std::vector<std::string>& a) {
  // Uses the same builder as "rm asm".
  if (a.size() == 3 && a[0] == "make") return assemble(a[1], a[2]);
  if (a.size() == 2 && a[0] == "dump") return print(a[1], dumpGfxObject);
  return complain(kUsage, "expected: model make SRC OUT, or model dump FILE");
}

}  // namespace tools
