#include "tools/fsh_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "gfx/dxt.h"
#include "gfx/mipmap.h"
#include "gfx/pixelconv.h"
#include "gfx/shape.h"
#include "platform/wstr.h"
#include "tools/cpp_bytes.h"
#include "tools/fileutil.h"
#include "tools/lz_writer.h"

namespace tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A shape made by the library, released when it goes.
struct ShapeDeleter {
  void operator()(void* s) const { SHAPE_release(s); }
};
using Shape = std::unique_ptr<void, ShapeDeleter>;

constexpr std::int64_t kMaxChainOffset = 0x7FFFFF;

bool parseNumber(const std::string& word, long long* value) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(word.c_str(), &end, 0);
  if (errno || *end) return false;
  *value = v;
  return true;
}

std::uint8_t typeFromWord(const std::string& word) {
  static const std::map<std::string, std::uint8_t> kNamed = {{"dxt1", 0x60}, {"dxt3", 0x61}, {"dxt5", 0x62}};
  if (auto it = kNamed.find(word); it != kNamed.end()) return it->second;
  long long v = 0;
  if (!parseNumber(word, &v)) return 0;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    switch (v) {
      case 0x60: case 0x61: case 0x62: case 0x64: case 0x65: case 0x66: case 0x68: case 0x6A: case 0x6D:
      case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7D: case 0x7E: case 0x7F:
        return static_cast<std::uint8_t>(v);
      default:
        return 0;
    }
  }
  return v > 0 && v <= 0x7FFFFFFF ? SHAPE_typeFromBits(static_cast<int>(v)) : 0;
}

// The rest of a line after its first n words, as written.
std::string restOfLine(const std::string& line, int n) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) {
    at = line.find_first_not_of(" \t", at);
    at = line.find_first_of(" \t", at);
    if (at == std::string::npos) return "";
  }
  at = line.find_first_not_of(" \t", at);
  if (at == std::string::npos) return "";
  std::size_t end = line.find_last_not_of(" \t\r");
  return line.substr(at, end - at + 1);
}

std::uint32_t toArgb(const std::uint8_t* rgba) {
  return static_cast<std::uint32_t>(rgba[3]) << 24 | static_cast<std::uint32_t>(rgba[0]) << 16 |
         static_cast<std::uint32_t>(rgba[1]) << 8 | rgba[2];
}

void put16(std::uint8_t* p, std::uint32_t v) { BYTES_writeLE(p, v, 2); }
void put32(std::uint8_t* p, std::uint32_t v) { BYTES_writeLE(p, v, 4); }

// A palette entry of the kind from a colour.
void putPaletteEntry(std::uint8_t* p, std::uint8_t kind, std::uint32_t c) {
  const std::uint32_t a = c >> 24, r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
  switch (kind) {
    case 0x2A: put32(p, c); break;
    case 0x24: p[0] = static_cast<std::uint8_t>(b); p[1] = static_cast<std::uint8_t>(g); p[2] = static_cast<std::uint8_t>(r); break;
    case 0x22: p[0] = static_cast<std::uint8_t>(b >> 2); p[1] = static_cast<std::uint8_t>(g >> 2); p[2] = static_cast<std::uint8_t>(r >> 2); break;
    case 0x29: put16(p, (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); break;
    case 0x2D: put16(p, (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)); break;
    default: break;
  }
}

// A 4- or 8-bit shape with a palette of the picture's colours.
Shape indexedShape(const FshEntrySpec& e, const RgbaImage& image, std::string* error) {
  const int bits = e.type == 0x7B ? 8 : 4;
  const std::size_t most = bits == 8 ? 256 : 16;
  Shape s(SHAPE_create(image.width, image.height, bits, e.paletteBits, 0, 0, 0, 0));
  if (!s) {
    *error = "no memory for the shape";
    return nullptr;
  }
  std::vector<std::uint32_t> colours;
  std::map<std::uint32_t, std::uint32_t> index;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const std::uint32_t c = toArgb(image.at(x, y));
      auto it = index.find(c);
      if (it == index.end()) {
        if (colours.size() == most) {
          *error = "more than " + std::to_string(most) + " colours for a " + std::to_string(bits) + "-bit type";
          return nullptr;
        }
        it = index.emplace(c, static_cast<std::uint32_t>(colours.size())).first;
        colours.push_back(c);
      }
      SHAPE_setPixel(s.get(), x, y, 0, it->second);
    }
  auto* palette = static_cast<std::uint8_t*>(SHAPE_findPalette(s.get()));
  const int entryBytes = (SHAPE_bitsOfKind(palette[0]) == 15 ? 16 : SHAPE_bitsOfKind(palette[0])) / 8;
  for (std::size_t i = 0; i < colours.size(); ++i)
    putPaletteEntry(SHAPE_pixelData(palette) + i * static_cast<std::size_t>(entryBytes), palette[0], colours[i]);
  return s;
}

// DXT5 alpha of one block: endpoints max and min, eight interpolated values.
void dxt5Alpha(const std::uint32_t px[16], std::uint32_t present, std::uint8_t* out) {
  std::uint32_t hi = 0, lo = 255;
  for (int p = 0; p < 16; ++p)
    if (present & (1u << p)) {
      const std::uint32_t a = px[p] >> 24;
      if (a > hi) hi = a;
      if (a < lo) lo = a;
    }
  if (hi < lo) hi = lo = 255;
  std::memset(out, 0, 8);
  out[0] = static_cast<std::uint8_t>(hi);
  out[1] = static_cast<std::uint8_t>(lo);
  if (hi == lo) return;
  std::uint32_t values[8] = {hi, lo};
  for (std::uint32_t k = 1; k <= 6; ++k) values[k + 1] = ((7 - k) * hi + k * lo + 3) / 7;
  std::uint64_t codes = 0;
  for (int p = 0; p < 16; ++p) {
    if (!(present & (1u << p))) continue;
    const std::uint32_t a = px[p] >> 24;
    int best = 0;
    for (int k = 1; k < 8; ++k)
      if ((a > values[k] ? a - values[k] : values[k] - a) < (a > values[best] ? a - values[best] : values[best] - a))
        best = k;
    codes |= static_cast<std::uint64_t>(best) << (3 * p);
  }
  for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<std::uint8_t>(codes >> (8 * i));
}

// Replaces the explicit alpha of every block of a DXT3 shape made from
// source (its 32-bit, mipped form) by interpolated alpha, and retypes it.
void makeDxt5(std::uint8_t* dxt, const std::uint8_t* source) {
  const int w = static_cast<std::int16_t>(source[4] | source[5] << 8), h = static_cast<std::int16_t>(source[6] | source[7] << 8);
  const int mips = static_cast<int>(BYTES_readLE(source + 12, 4) >> 28);
  const int w4 = (w + 3) & ~3, h4 = (h + 3) & ~3;
  const std::uint8_t* src = SHAPE_pixelData(source);
  std::uint8_t* block = SHAPE_pixelData(dxt);
  auto side = [](int v, int i) { return (v >> i) < 1 ? 1 : v >> i; };
  for (int i = 0; i <= mips; ++i) {
    const int sw = side(w, i), sh = side(h, i);
    const int bw = (side(w4, i) + 3) / 4, bh = (side(h4, i) + 3) / 4;
    for (int by = 0; by < bh; ++by)
      for (int bx = 0; bx < bw; ++bx, block += 16) {
        std::uint32_t px[16] = {}, present = 0;
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x) {
            const int X = 4 * bx + x, Y = 4 * by + y;
            if (X >= sw || Y >= sh) continue;
            px[4 * y + x] = BYTES_readLE(src + (static_cast<std::size_t>(Y) * sw + X) * 4, 4);
            present |= 1u << (4 * y + x);
          }
        dxt5Alpha(px, present, block);
      }
    src += static_cast<std::size_t>(sw) * sh * 4;
  }
  dxt[0] = 0x62;
}

// The entry's image as a library shape of its final type, levels and swizzle.
Shape imageShape(const FshEntrySpec& e, const RgbaImage& image, std::string* error) {
  Shape s;
  const bool indexed = e.type == 0x79 || e.type == 0x7A || e.type == 0x7B;
  if (indexed) {
    s = indexedShape(e, image, error);
    if (!s) return nullptr;
  } else {
    const bool alphaOnly = e.type == 0x64;
    s.reset(SHAPE_create(image.width, image.height, alphaOnly ? 8 : 32, 0, 0, 0, 0, 0));
    if (!s) {
      *error = "no memory for the shape";
      return nullptr;
    }
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        SHAPE_setPixel(s.get(), x, y, 0, alphaOnly ? image.at(x, y)[3] : toArgb(image.at(x, y)));
  }
  if (e.levels > 1) {
    Shape mipped(SHAPE_buildMips(s.get(), e.levels - 1));
    const int made = mipped ? static_cast<int>(BYTES_readLE(static_cast<std::uint8_t*>(mipped.get()) + 12, 4) >> 28) : -1;
    if (made != e.levels - 1) {
      *error = std::to_string(e.levels) + " levels are more than a " + std::to_string(image.width) + " x " +
               std::to_string(image.height) + " picture has";
      return nullptr;
    }
    s = std::move(mipped);
  }
  auto* raw = static_cast<std::uint8_t*>(s.get());
  if (e.type == 0x64) {
    raw[0] = 0x64;
  } else if (e.type != 0x7B && e.type != 0x79 && e.type != 0x7D) {
    const int target = e.type == 0x62 ? 0x61 : e.type;
    Shape converted(SHAPE_converttype(s.get(), target, 1, 0, -1));
    if (!converted) {
      *error = "the library cannot make this type";
      return nullptr;
    }
    if (e.type == 0x62) makeDxt5(static_cast<std::uint8_t*>(converted.get()), raw);
    s = std::move(converted);
  }
  if (e.swizzle) {
    const int bits = SHAPE_getBitsPerPixel(s.get());
    if (e.type >= 0x60 && e.type <= 0x62) {
      *error = "DXT blocks are not swizzled";
      return nullptr;
    }
    if (e.type == 0x68 || bits == 24) {
      *error = "pixels of this type are not swizzled";
      return nullptr;
    }
    if ((image.width & (image.width - 1)) || (image.height & (image.height - 1))) {
      *error = "a swizzled picture needs sides that are powers of two";
      return nullptr;
    }
    s.reset(SHAPE_swizzledCopy(s.get()));
    if (!s) {
      *error = "no memory for the shape";
      return nullptr;
    }
  }
  return s;
}

// Appends a block at the next 16-byte boundary and links the previous one.
bool appendBlock(Bytes* entry, std::size_t* last, const Bytes& block, std::string* error) {
  std::size_t at = entry->empty() ? 0 : (entry->size() + 15) & ~std::size_t{15};
  if (!entry->empty()) {
    const std::size_t distance = at - *last;
    if (distance > static_cast<std::size_t>(kMaxChainOffset)) {
      *error = "a block lies beyond the reach of the chain (8 MB)";
      return false;
    }
    const std::uint32_t word = BYTES_readLE(entry->data() + *last, 4);
    put32(entry->data() + *last, static_cast<std::uint32_t>(distance) << 8 | (word & 0xFF));
  }
  entry->resize(at, 0);
  entry->insert(entry->end(), block.begin(), block.end());
  *last = at;
  return true;
}

}  // namespace

bool parseFshList(const std::string& text, const std::string& where, FshSpec* spec, std::string* error) {
  *spec = FshSpec{};
  const bool parsed = forEachStatement(text, where, error, [&](const std::vector<std::string>& w,
                                                               const std::string& line, int number,
                                                               const StatementFail& fail) {
    const std::string& key = w[0];
    long long v = 0;
    if (key == "directory") {
      if (w.size() != 2 || w[1].size() > 4) return fail("expected: directory <id of up to 4 characters>");
      spec->directory = w[1];
      return true;
    }
    if (key == "first") {
      if (w.size() != 2 || !parseNumber(w[1], &v) || v < 16 || v > 0x7FFFFFFF) return fail("expected: first <offset>");
      spec->firstOffset = static_cast<std::uint32_t>(v);
      return true;
    }
    if (key == "entry") {
      if (w.size() != 2 || w[1].size() > 4) return fail("expected: entry <name of up to 4 characters>");
      for (const FshEntrySpec& other : spec->entries)
        if (other.name == w[1]) return fail("entry listed twice: " + w[1]);
      FshEntrySpec e;
      e.name = w[1];
      e.line = number;
      spec->entries.push_back(e);
      return true;
    }
    if (spec->entries.empty()) return fail("'" + key + "' needs an entry line before it");
    FshEntrySpec& e = spec->entries.back();
    if (key == "image") {
      if (w.size() != 2 || !safeRelativePath(w[1]))
        return fail("expected: image <picture below the list's folder, with '/' and no '..'>");
      e.image = w[1];
    } else if (key == "type") {
      if (w.size() != 2 || !(e.type = typeFromWord(w[1]))) return fail("unknown pixel type " + (w.size() > 1 ? w[1] : ""));
    } else if (key == "levels") {
      if (w.size() != 2 || !parseNumber(w[1], &v) || v < 1 || v > 16) return fail("expected: levels <1 to 16>");
      e.levels = static_cast<int>(v);
    } else if (key == "palette") {
      if (w.size() != 2 || !parseNumber(w[1], &v) || !SHAPE_paletteTypeFromBits(static_cast<int>(v)))
        return fail("expected: palette <15, 16, 18, 24 or 32>");
      e.paletteBits = static_cast<int>(v);
    } else if (key == "swizzle" || key == "packed" || key == "indirect") {
      if (w.size() != 1) return fail("'" + key + "' takes no value");
      (key == "swizzle" ? e.swizzle : key == "packed" ? e.packed : e.indirect) = true;
    } else if (key == "free") {
      if (w.size() != 2 || !parseNumber(w[1], &v) || v < 0 || v > 0x100000) return fail("expected: free <bytes>");
      e.freeSize = static_cast<int>(v);
    } else if (key == "metal") {
      if (w.size() < 2 || !parseNumber(w[1], &v) || v < 1 || v > 65535) return fail("expected: metal <1 to 65535> [text]");
      e.metalSize = static_cast<int>(v);
      e.metalText = restOfLine(line, 2);
      if (e.metalText.size() > static_cast<std::size_t>(v)) return fail("the metal bin text is longer than the bin");
    } else if (key == "name") {
      if (w.size() < 2) return fail("expected: name <text>");
      e.named = true;
      e.nameText = restOfLine(line, 1);
    } else if (key == "record") {
      long long a = 0, b = 0;
      if (w.size() != 3 || !parseNumber(w[1], &a) || !parseNumber(w[2], &b) || a < 0 || b < 0 || a > 0xFFFFFFFFll ||
          b > 0xFFFFFFFFll)
        return fail("expected: record <word> <word>");
      e.records.push_back({static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)});
    } else if (key == "layout") {
      if (w.size() != 2 || w[1].rfind("TXLY,", 0) != 0) return fail("expected: layout TXLY,<page>,<mode>,...");
      e.layout = w[1];
    } else if (key == "position") {
      long long a = 0, b = 0;
      if (w.size() != 3 || !parseNumber(w[1], &a) || !parseNumber(w[2], &b) || a < 0 || b < 0 || a > 4095 || b > 4095)
        return fail("expected: position <x 0-4095> <y 0-4095>");
      e.x = static_cast<int>(a);
      e.y = static_cast<int>(b);
    } else if (key == "subshape") {
      long long v4[4] = {};
      bool ok = w.size() == 6 && w[1].size() <= 4;
      for (int i = 0; ok && i < 4; ++i) ok = parseNumber(w[2 + i], &v4[i]) && v4[i] >= 0 && v4[i] <= 0xFFFF;
      if (!ok) return fail("expected: subshape <name> <x> <y> <width> <height>");
      std::uint32_t name = 0;
      for (std::size_t i = 0; i < 4; ++i) name |= static_cast<std::uint32_t>(i < w[1].size() ? w[1][i] : 0) << (8 * i);
      e.records.push_back({name, 0});
      e.records.push_back({static_cast<std::uint32_t>(v4[0]), static_cast<std::uint32_t>(v4[1])});
      e.records.push_back({static_cast<std::uint32_t>(v4[2]), static_cast<std::uint32_t>(v4[3])});
    } else {
      return fail("unknown statement '" + key + "'");
    }
    return true;
  });
  if (!parsed) return false;
  for (const FshEntrySpec& e : spec->entries)
    if (e.image.empty()) {
      *error = where + ":" + std::to_string(e.line) + ": entry " + e.name + " has no image";
      return false;
    }
  return true;
}

bool writeFshEntry(const FshEntrySpec& e, const RgbaImage& image, Bytes* out, std::string* error) {
  out->clear();
  if (image.width < 1 || image.height < 1 || image.width > 32767 || image.height > 32767) {
    *error = "a picture of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
             " (sides 1 to 32767)";
    return false;
  }
  const Shape s = imageShape(e, image, error);
  if (!s) return false;
  const auto* shape = static_cast<const std::uint8_t*>(s.get());
  const std::uint64_t imageBytes =
      SHAPE_computeImageBytes(shape[0], static_cast<std::int16_t>(shape[4] | shape[5] << 8),
                              static_cast<std::int16_t>(shape[6] | shape[7] << 8),
                              static_cast<int>(BYTES_readLE(shape + 12, 4) >> 28), false) -
      16;
  Bytes pixels(SHAPE_pixelData(shape), SHAPE_pixelData(shape) + imageBytes);
  Bytes block(shape, shape + 16);
  put32(block.data(), block[0]);  // the chain word is linked later
  if (e.packed) {
    if (pixels.size() >= (1u << 24)) {
      *error = "packed pixel data must stay below 16 MB";
      return false;
    }
    Bytes packed;
    if (!packLz(pixels, &packed, error)) return false;
    pixels = std::move(packed);
    block[0] |= 0x80;
  }
  std::uint32_t flags = BYTES_readLE(block.data() + 12, 4) & ~0x1000u;
  flags = (flags & ~0x0FFF0FFFu) | static_cast<std::uint32_t>(e.x) | static_cast<std::uint32_t>(e.y) << 16;
  if (e.indirect) {
    flags |= 0x1000u;
    block.resize(32, 0);
    put32(block.data() + 16, 32);
  }
  put32(block.data() + 12, flags);
  block.insert(block.end(), pixels.begin(), pixels.end());

  std::size_t last = 0;
  if (!appendBlock(out, &last, block, error)) return false;
  if (const auto* palette = static_cast<const std::uint8_t*>(SHAPE_findPalette(shape))) {
    Bytes p(palette, palette + SHAPE_getBlockSize(palette));
    put32(p.data(), p[0]);
    if (!appendBlock(out, &last, p, error)) return false;
  }
  if (!e.layout.empty()) {
    Bytes o(8, 0);
    o[0] = 0x6F;
    o.insert(o.end(), e.layout.begin(), e.layout.end());
    o.push_back(0);
    put32(o.data() + 4, static_cast<std::uint32_t>(o.size() - 8));
    if (!appendBlock(out, &last, o, error)) return false;
  }
  if (e.freeSize >= 0) {
    Bytes o(8 + static_cast<std::size_t>(e.freeSize), 0);
    o[0] = 0x6F;
    put32(o.data() + 4, static_cast<std::uint32_t>(e.freeSize));
    if (!appendBlock(out, &last, o, error)) return false;
  }
  if (e.metalSize >= 0) {
    Bytes m(16 + static_cast<std::size_t>(e.metalSize), 0);
    m[0] = 0x69;
    put16(m.data() + 4, static_cast<std::uint32_t>(e.metalSize));
    put16(m.data() + 6, SHAPE_METAL_HAS_DATA);
    std::memcpy(m.data() + 16, e.metalText.data(), e.metalText.size());
    if (!appendBlock(out, &last, m, error)) return false;
  }
  if (e.named) {
    Bytes p(4, 0);
    p[0] = 0x70;
    p.insert(p.end(), e.nameText.begin(), e.nameText.end());
    p.push_back(0);
    if (!appendBlock(out, &last, p, error)) return false;
  }
  if (!e.records.empty()) {
    Bytes r(8 + 8 * e.records.size(), 0);
    r[0] = 0x7C;
    put32(r.data() + 4, static_cast<std::uint32_t>(e.records.size()));
    for (std::size_t i = 0; i < e.records.size(); ++i) {
      put32(r.data() + 8 + 8 * i, e.records[i].first);
      put32(r.data() + 12 + 8 * i, e.records[i].second);
    }
    if (!appendBlock(out, &last, r, error)) return false;
  }
  char why[256];
  if (!SHAPE_validateEntry(out->data(), out->size(), why, sizeof why)) {
    *error = std::string("the written entry does not pass the library's check: ") + why;
    return false;
  }
  return true;
}

bool writeFsh(const FshSpec& spec, const std::vector<RgbaImage>& images, Bytes* out, std::string* error) {
  out->clear();
  if (images.size() != spec.entries.size()) {
    *error = "one picture per entry";
    return false;
  }
  const std::size_t count = spec.entries.size();
  const std::size_t directoryEnd = 16 + 8 * count;
  std::size_t at = spec.firstOffset ? spec.firstOffset : (directoryEnd + 15) & ~std::size_t{15};
  if (at < directoryEnd) {
    *error = "the first entry at " + std::to_string(at) + " lies inside the directory";
    return false;
  }
  out->assign(at, 0);
  std::memcpy(out->data(), "SHPI", 4);
  put32(out->data() + 8, static_cast<std::uint32_t>(count));
  std::memcpy(out->data() + 12, spec.directory.data(), spec.directory.size());
  for (std::size_t k = 0; k < count; ++k) {
    const FshEntrySpec& e = spec.entries[k];
    Bytes entry;
    std::string why;
    if (!writeFshEntry(e, images[k], &entry, &why)) {
      *error = "entry " + e.name + ": " + why;
      return false;
    }
    at = (out->size() + 15) & ~std::size_t{15};
    if (at + entry.size() > 0xFFFFFFFFu) {
      *error = "the archive reaches 4 GB";
      return false;
    }
    out->resize(at, 0);
    out->insert(out->end(), entry.begin(), entry.end());
    std::memcpy(out->data() + 16 + 8 * k, e.name.data(), e.name.size());
    put32(out->data() + 20 + 8 * k, static_cast<std::uint32_t>(at));
  }
  put32(out->data() + 4, static_cast<std::uint32_t>(out->size()));
  char why[256];
  if (!SHAPE_validateArchive(out->data(), out->size(), why, sizeof why)) {
    *error = std::string("the written archive does not pass the library's check: ") + why;
    return false;
  }
  return true;
}

bool buildFsh(const std::string& listPath, Bytes* out, std::string* error) {
  Bytes text;
  if (!readFile(listPath, &text, error)) return false;
  FshSpec spec;
  if (!parseFshList(std::string(text.begin(), text.end()), listPath, &spec, error)) return false;
  const std::size_t slash = listPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : listPath.substr(0, slash);
  std::vector<RgbaImage> images(spec.entries.size());
  for (std::size_t i = 0; i < spec.entries.size(); ++i)
    if (!readPng(folder + "/" + spec.entries[i].image, &images[i], error)) return false;
  if (!writeFsh(spec, images, out, error)) {
    *error = listPath + ": " + *error;
    return false;
  }
  return true;
}

std::string fshCppSource(const Bytes& archive) {
  return cppByteArraySource(
      "// The built-in fallback archive, written by \"kova-data fsh make\" from data-src/gfx/fail.txt.\n"
      "// Do not edit: the graphics tests write it again and compare.\n",
      "gfx/failarchive.h", "SHAPE_failArchive", "SHAPE_failArchiveSize", archive);
}

}  // namespace tools
