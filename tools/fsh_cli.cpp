/*
 * Turns the words of an "fsh" command into one of three jobs: building an archive from a list,
 * printing an archive's contents, or saving one entry as a PNG. The two reading jobs go through
 * loadArchive, which has the library check the whole file before its blocks are walked, because
 * the code after it reads header fields with no bounds checks of its own. Errors come up as
 * strings and end in failed or usage, which print to stderr and supply the exit status.
 */
#include "tools/fsh_cli.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "gfx/pixelconv.h"
#include "gfx/shape.h"
#include "platform/wstr.h"
#include "tools/fileutil.h"
#include "tools/fsh_writer.h"
#include "tools/png_io.h"

namespace tools {

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

int failed(const std::string& what) {
  std::fprintf(stderr, "kova-data: %s\n", what.c_str());
  return kFailed;
}

int usage(const char* what) {
  std::fprintf(stderr, "kova-data: %s\nTry 'kova-data --help'.\n", what);
  return kUsage;
}

std::uint32_t le(const std::uint8_t* p, int n) { return BYTES_readLE(p, n); }
// The cast restores the sign of the 16-bit field: 0xFFFF reads as -1, not 65535.
int side(const std::uint8_t* p) { return static_cast<std::int16_t>(le(p, 2)); }

// On false the buffer may still hold the rejected file, so callers use it only after true.
bool loadArchive(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error) {
  if (!readFile(path, bytes, error)) return false;
  char why[256];
  if (!SHAPE_validateArchive(bytes->data(), bytes->size(), why, sizeof why)) {
    *error = path + ": " + why;
    return false;
  }
  return true;
}

int make(const std::string& list, const std::string& out) {
  std::vector<std::uint8_t> archive;
  std::string error;
  if (!buildFsh(list, &archive, &error)) return failed(error);
  // The length test comes first because size() - 4 would wrap on a shorter name and make compare
  // throw. A name that is just ".cpp" gets the binary form.
  if (out.size() > 4 && out.compare(out.size() - 4, 4, ".cpp") == 0) {
    const std::string source = fshCppSource(archive);
    archive.assign(source.begin(), source.end());
  }
  if (!writeFile(out, archive, &error)) return failed(error);
  return 0;
}

void printBlock(const std::uint8_t* entry, const std::uint8_t* b) {
  const std::uint8_t kind = b[0];
  const auto offset = static_cast<long long>(b - entry);
  const auto size = static_cast<unsigned long long>(SHAPE_getBlockSize(b));
  std::printf("  block %+8lld  kind 0x%02x  %10llu bytes  ", offset, kind, size);
  switch (kind) {
    case SHAPE_BLOCK_FREE:
      std::printf("free data of %u bytes\n", le(b + 4, 4));
      return;
    case SHAPE_BLOCK_METAL: {
      const auto* data = static_cast<const char*>(SHAPE_findMetalBin(b));
      std::printf("metal bin, size field %u%s", le(b + 4, 2), data ? "" : ", no data");
      // Text that fills its bin has no closing zero, so the length is capped at the bytes after
      // the 16-byte header.
      if (data) std::printf(", \"%.*s\"", static_cast<int>(strnlen(data, size - 16)), data);
      std::printf("\n");
      return;
    }
    case SHAPE_BLOCK_NAME:
      std::printf("name \"%s\"\n", reinterpret_cast<const char*>(b + 4));
      return;
    case SHAPE_BLOCK_RECORDS:
      std::printf("%u records\n", le(b + 4, 4));
      return;
    default:
      break;
  }
  // The top four bits count the levels beyond the first: 0x30000000 prints as 4 levels. The packed
  // bit is masked off the kind, so 0xE0 shows as 0x60 with ", packed".
  const std::uint32_t flags = le(b + 12, 4);
  std::printf("%s 0x%02x, %d x %d, %u levels, %d bits%s%s%s\n", SHAPE_isPaletteType(kind & 0x7F) ? "palette" : "image",
              kind & 0x7F, side(b + 4), side(b + 6), (flags >> 28) + 1, SHAPE_bitsOfKind(kind),
              (kind & SHAPE_KIND_PACKED) ? ", packed" : "", (flags & SHAPE_FLAG_SWIZZLED) ? ", swizzled" : "",
              (flags & SHAPE_FLAG_INDIRECT) ? ", indirect" : "");
}

int list(const std::string& path) {
  std::vector<std::uint8_t> a;
  std::string error;
  if (!loadArchive(path, &a, &error)) return failed(error);
  const std::uint32_t count = SHAPE_getEntryCount(a.data());
  std::printf("%s: directory \"%.4s\", %u entries, %u bytes\n", path.c_str(), reinterpret_cast<const char*>(a.data() + 12),
              count, le(a.data() + 4, 4));
  for (std::uint32_t k = 0; k < count; ++k) {
    const auto* entry = static_cast<const std::uint8_t*>(SHAPE_getEntry(a.data(), static_cast<int>(k)));
    const std::uint32_t name = SHAPE_getEntryName(a.data(), static_cast<int>(k));
    // Names fill up to four bytes with no zero guaranteed after them, hence the precision of 4.
    std::printf("entry %u \"%.4s\" at %lld, %llu bytes placed\n", k, reinterpret_cast<const char*>(&name),
                static_cast<long long>(entry - a.data()), static_cast<unsigned long long>(SHAPE_getEntrySize(entry)));
    for (const void* b = entry; b; b = SHAPE_nextBlock(b)) printBlock(entry, static_cast<const std::uint8_t*>(b));
  }
  return 0;
}

int png(const std::string& path, const std::string& entryName, const std::string& out) {
  std::vector<std::uint8_t> a;
  std::string error;
  if (!loadArchive(path, &a, &error)) return failed(error);
  // A directory name has four bytes, so a longer one cannot match and gets the same message as a
  // failed lookup.
  if (entryName.empty() || entryName.size() > 4) return failed(path + ": no entry \"" + entryName + "\"");
  const void* entry = SHAPE_findEntry(a.data(), entryName.c_str());
  if (!entry) return failed(path + ": no entry \"" + entryName + "\"");
  struct Release {
    void operator()(void* s) const { SHAPE_release(s); }
  };
  // Converting first lets one loop read every pixel type; the holder releases the shape on each
  // return path.
  std::unique_ptr<void, Release> argb(SHAPE_converttype(entry, SHAPE_ARGB8888, 1, 0, 0));
  if (!argb) return failed(path + ": entry \"" + entryName + "\" cannot be converted to 32-bit pixels");
  const auto* s = static_cast<const std::uint8_t*>(argb.get());
  RgbaImage image;
  image.resize(side(s + 4), side(s + 6));
  const std::uint8_t* pixels = SHAPE_pixelData(s);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      // Rows follow each other without padding: at width 8, pixel (3, 2) starts at byte (2 * 8 +
      // 3) * 4 = 76.
      const std::uint32_t c = le(pixels + (static_cast<std::size_t>(y) * image.width + x) * 4, 4);
      std::uint8_t* p = image.at(x, y);
      // Reorders ARGB to RGBA: 0x80FF4020 is stored as FF 40 20 80.
      p[0] = static_cast<std::uint8_t>(c >> 16);
      p[1] = static_cast<std::uint8_t>(c >> 8);
      p[2] = static_cast<std::uint8_t>(c);
      p[3] = static_cast<std::uint8_t>(c >> 24);
    }
  if (!writePng(out, image, &error)) return failed(error);
  return 0;
}

}  // namespace

// The word count is tested before a[0] is read, so an empty list falls through to the usage
// message, as do missing or extra words.
int fshCommand(const std::vector<std::string>& a) {
  const std::size_t n = a.size();
  if (n == 3 && a[0] == "make") return make(a[1], a[2]);
  if (n == 2 && a[0] == "list") return list(a[1]);
  if (n == 4 && a[0] == "png") return png(a[1], a[2], a[3]);
  return usage("expected: fsh make LIST OUT | fsh list FILE | fsh png FILE ENTRY OUT");
}

}  // namespace tools
