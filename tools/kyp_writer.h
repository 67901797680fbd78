// The video writer: movie files of "KYPk", "KYPm" and "KYPe" chunks for the
// movie player, from a readable source, with the writer's own reconstruction
// of every frame (what a decoder must show) beside them.
//
// Source lines ('#' starts a comment):
//   size W H          frame size, multiples of 16 (16..2048 x 16..1152)
//   rate FPS          frames per second
//   q SCALE           quantiser scale, 1..127
//   gop N             a key frame every N frames (1: only key frames)
//   droppable 0|1     1: every odd frame after a key frame is droppable
//   silence 0|1       1: interleave "SC" sound chunks of silence
//   frame FILE.png    one frame from a PNG of the frame size (relative path)
//   pattern bars|pan|disc|noise COUNT   COUNT generated frames
// Key frames code every 8 x 8 block; predicted and droppable frames copy a
// block from the last key or predicted frame, moved by a vector found by a
// search of +-4 pixels and brightened by a small offset, where that comes
// close to the source, and code it otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/png_io.h"

namespace tools {

struct KypFrameSource {
  std::string png;      // a PNG file (relative to the source's folder), or
  std::string pattern;  // a pattern name, with its frame index
  int index = 0;
};

struct KypSource {
  int width = 320, height = 240;
  float rate = 25.0f;
  int q = 2;
  int gop = 12;
  bool droppable = false;
  bool silence = false;
  std::string folder;  // where frame files are looked up
  std::vector<KypFrameSource> frames;
};

bool parseKypSource(const std::string& text, const std::string& where, KypSource* out, std::string* error);

// One frame's Y, U and V planes, packed.
struct YuvPlanes {
  int width = 0, height = 0;
  std::vector<std::uint8_t> bytes;  // Y (w x h), U and V (w/2 x h/2 each)
  const std::uint8_t* y() const { return bytes.data(); }
  const std::uint8_t* u() const { return bytes.data() + static_cast<std::size_t>(width) * height; }
  const std::uint8_t* v() const { return u() + static_cast<std::size_t>(width / 2) * (height / 2); }
};

// The generated patterns (frame t of W x H): "bars" still colour bars, "pan" a
// smooth picture moving 2 pixels right and 1 down a frame, "disc" a disc
// crossing a gradient, "noise" seeded grain over a gradient. False for an
// unknown name.
bool kypPattern(const std::string& name, int t, int width, int height, RgbaImage* out);
YuvPlanes rgbToYuv(const RgbaImage& image);
double planePsnr(const YuvPlanes& a, const YuvPlanes& b);

struct KypMovie {
  int width = 0, height = 0;
  std::vector<std::uint8_t> file;
  std::vector<char> types;            // 'I', 'P' or 'B' per frame
  std::vector<YuvPlanes> source;      // what each frame was made from
  std::vector<YuvPlanes> reconstruction;  // what each frame decodes to
};

bool writeKyp(const KypSource& source, KypMovie* out, std::string* error);

// The reconstruction file written beside a movie ("<movie>.yuv"): every
// frame's planes one after the other.
std::vector<std::uint8_t> kypReconstructionFile(const KypMovie& movie);

// kova-data kyp make SRC OUT | info FILE | frames FILE DIR
int kypCommand(const std::vector<std::string>& args);

}  // namespace tools
