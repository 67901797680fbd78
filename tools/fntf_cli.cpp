/*
 * Matches the argument count and first word to one command, builds or reads a font in memory, and
 * writes the result to a file or stdout. The first step that fails ends the command with its
 * message on stderr and status 1.
 */
#include "tools/fntf_cli.h"

#include <cstdio>

#include "tools/fileutil.h"
#include "tools/fntf_writer.h"
#include "tools/png_io.h"

namespace tools {

namespace {

int failed(const std::string& what) {
  std::fprintf(stderr, "kova-data: %s\n", what.c_str());
  return 1;
}

int usage(const char* what) {
  std::fprintf(stderr, "kova-data: %s\nTry 'kova-data --help'.\n", what);
  return 2;
}

bool endsWith(const std::string& s, const char* tail) {
  const std::string t = tail;
  // The size test comes first so the subtraction cannot wrap. Being strict, it also rejects a bare
  // ".cpp", which has no stem.
  return s.size() > t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

int fntfCommand(const std::vector<std::string>& a) {
  const std::size_t n = a.size();
  std::string error;
  std::vector<std::uint8_t> font;
  if (n == 4 && a[0] == "make") {
    if (!buildListedFont(a[1], a[2], &font, &error)) return failed(error);
    if (!writeFile(a[3], font, &error)) return failed(error);
    return 0;
  }
  if (n == 3 && a[0] == "make8x8") {
    if (!buildFont8x8(a[1], &font, &error)) return failed(error);
    if (endsWith(a[2], ".cpp")) {
      // The buffer now holds C++ text instead of font bytes, so the write below serves both forms.
      const std::string source = fntfCppSource(font);
      font.assign(source.begin(), source.end());
    }
    if (!writeFile(a[2], font, &error)) return failed(error);
    return 0;
  }
  if (n == 2 && a[0] == "dump") {
    std::string text;
    // The path is added because a failed font check reports only its reason.
    if (!readFile(a[1], &font, &error) || !fntfDump(font, &text, &error)) return failed(a[1] + ": " + error);
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  if (n == 3 && a[0] == "sheet") {
    RgbaImage image;
    if (!readFile(a[1], &font, &error) || !fntfSheetImage(font, &image, &error)) return failed(a[1] + ": " + error);
    if (!writePng(a[2], image, &error)) return failed(error);
    return 0;
  }
  // A known command with the wrong argument count also ends here, such as "dump" with two files.
  return usage("expected: fntf make LIST FONT OUT | fntf make8x8 SRC OUT | fntf dump FILE | fntf sheet FILE OUT.png");
}

}  // namespace tools
