/*
 * Converts between RgbaImage and PNG bytes held in memory through libpng, with thin wrappers that
 * load or store the bytes as a file. Callbacks move the data: reads advance a ReadCursor over the
 * input, writes append to the output vector. A libpng error goes through keepMessage, which stores
 * the text and jumps back to the setjmp of the run function in progress, and that function then
 * returns false. Decoding takes two steps, because the header must give the size before the pixel
 * buffer can be allocated.
 */
#include "tools/png_io.h"

#include <png.h>

#include <cstdio>
#include <cstring>

#include "tools/fileutil.h"

namespace tools {

namespace {

// Images larger than this on a side are refused: no tool writes or reads
// pictures anywhere near it, and it keeps the byte counts far inside size_t.
constexpr png_uint_32 kMaxSide = 16384;

// at never passes bytes->size(), so the subtraction in readFromCursor cannot wrap below zero.
struct ReadCursor {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at;
};

// libpng expects exactly length bytes or an error. png_error does not return, so the copy is
// reached only when enough bytes are left.
void readFromCursor(png_structp png, png_bytep out, png_size_t length) {
  auto* cursor = static_cast<ReadCursor*>(png_get_io_ptr(png));
  if (cursor->bytes->size() - cursor->at < length) png_error(png, "the file ends inside the image");
  std::memcpy(out, cursor->bytes->data() + cursor->at, length);
  cursor->at += length;
}

void writeToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Memory output has nothing to flush, but the callback must be given: with a null one libpng falls
// back to its own flush, which treats the io pointer as a FILE.
void flushNothing(png_structp) {}

struct ErrorText {
  char text[200];
};

// An error handler must not return to libpng, hence the jump. Messages are cut to 199 characters
// and the terminator.
void keepMessage(png_structp png, png_const_charp message) {
  auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
  std::snprintf(error->text, sizeof error->text, "%s", message);
  png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// The libpng calls run in these two functions, which hold no object with a
// destructor across the setjmp; the callers own every buffer.
bool runEncode(png_structp png, png_infop info, const RgbaImage& image, png_const_bytep* rows,
               std::vector<std::uint8_t>* out) {
  // setjmp gives 0 on the direct call and non-zero when keepMessage jumps back here. Each run
  // function sets its own, as the jump target must be a frame that is still active.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, writeToVector, flushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows));
  png_write_end(png, nullptr);
  return true;
}

// First call (rows null): reads the header and reports the size. Second call:
// decodes into the rows.
bool runDecodeHeader(png_structp png, png_infop info, ReadCursor* cursor, png_uint_32* width, png_uint_32* height,
                     ErrorText* error) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, cursor, readFromCursor);
  png_read_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  // Checked while the values are still unsigned, before the caller casts them to int and
  // allocates.
  if (*width == 0 || *height == 0 || *width > kMaxSide || *height > kMaxSide) {
    std::snprintf(error->text, sizeof error->text, "the image size is outside 1 to 16384");
    return false;
  }
  // These requests bring each colour type to four bytes a pixel: palettes, low depths and
  // transparency chunks are expanded, 16-bit samples cut to 8, grey copied to three channels, and
  // opaque alpha added where there is none. An 8-bit grey 0x40 becomes 40 40 40 FF.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  // Must follow the requests above, since it makes png_get_rowbytes describe the converted rows.
  png_read_update_info(png, info);
  // The rows handed to runDecodeRows are width * 4 bytes long, so any other row size would write
  // outside them. A width of 5 must give 20.
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(*width) * 4u) {
    std::snprintf(error->text, sizeof error->text, "the image does not decode to 8-bit RGBA");
    return false;
  }
  return true;
}

bool runDecodeRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  // Reads on to the end chunk, so a file cut off after its pixel data fails too.
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

bool encodePng(const RgbaImage& image, std::vector<std::uint8_t>* out, std::string* error) {
  if (image.width <= 0 || image.height <= 0 || static_cast<png_uint_32>(image.width) > kMaxSide ||
      static_cast<png_uint_32>(image.height) > kMaxSide ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4u) {
    if (error) *error = "png: the image is empty, too large or its pixels do not match its size";
    return false;
  }
  ErrorText text{};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &text, keepMessage, ignoreWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    if (error) *error = "png: out of memory";
    return false;
  }
  std::vector<png_const_bytep> rows(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) rows[static_cast<std::size_t>(y)] = image.at(0, y);
  // Earlier refusals leave out untouched. After a failed encode it may hold part of a file, so use
  // it only on true.
  out->clear();
  bool ok = runEncode(png, info, image, rows.data(), out);
  png_destroy_write_struct(&png, &info);
  if (!ok && error) *error = std::string("png: ") + text.text;
  return ok;
}

bool decodePng(const std::vector<std::uint8_t>& bytes, RgbaImage* image, std::string* error) {
  // The length comes first because png_sig_cmp reads eight bytes. The cursor still starts at 0, as
  // png_read_info reads the signature itself.
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    if (error) *error = "png: not a PNG file";
    return false;
  }
  ErrorText text{};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &text, keepMessage, ignoreWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    if (error) *error = "png: out of memory";
    return false;
  }
  ReadCursor cursor{&bytes, 0};
  png_uint_32 width = 0, height = 0;
  bool ok = runDecodeHeader(png, info, &cursor, &width, &height, &text);
  if (ok) {
    // The row pointers are taken after this call, since resize may move the pixel buffer.
    image->resize(static_cast<int>(width), static_cast<int>(height));
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = image->at(0, static_cast<int>(y));
    ok = runDecodeRows(png, rows.data());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    *image = RgbaImage{};
    if (error) *error = std::string("png: ") + text.text;
  }
  return ok;
}

bool writePng(const std::string& path, const RgbaImage& image, std::string* error) {
  std::vector<std::uint8_t> bytes;
  // The whole file is encoded before writeFile is called, so a refused image never reaches the
  // disk.
  if (!encodePng(image, &bytes, error)) return false;
  return writeFile(path, bytes, error);
}

bool readPng(const std::string& path, RgbaImage* image, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!readFile(path, &bytes, error)) return false;
  return decodePng(bytes, image, error);
}

}  // namespace tools
