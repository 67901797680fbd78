/*
 * Turns a text description of a movie into a chunked video file, and reads such files back to
 * summarise them or dump their frames as PNGs. When making a movie, the parsed source yields one
 * RGB image at a time, which becomes YUV planes, then a bit stream, then a chunk appended to the
 * output. The encoder rebuilds each frame as it codes it, and later frames predict from those
 * rebuilt planes, so frames must be encoded in order. Reading first splits the whole file into
 * chunks, then hands the video ones to the codec through fetch and release callbacks.
 */
#include "tools/kyp_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "scene/video/kyp_codec.h"
#include "scene/video/kyp_tables.h"
#include "scene/video/yuv_convert.h"
#include "tools/byte_out.h"
#include "tools/fileutil.h"
#include "tools/snd_writer.h"

namespace tools {

namespace {

// Large enough for the "pan" pattern: with droppable frames a predicted frame may lie two frames
// after its reference, so the picture has moved 4 pixels right and 2 down, still within reach.
constexpr int kSearch = 4;        // motion search range in pixels
constexpr int kCopyMse = 4;       // a copied block may miss the source by this mean squared error
constexpr std::uint32_t kMaxChunk = 0xFFFFFF;

// Accepts a whole decimal number strictly between -1000000 and 1000000. Empty text, trailing
// characters ("12x") and numbers too big for a long, which strtol pins to its limits, all clear
// ok; the return value then means nothing.
int toInt(const std::string& s, bool* ok) {
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  *ok = !s.empty() && end && *end == 0 && v > -1000000 && v < 1000000;
  return static_cast<int>(v);
}

}  // namespace

// Resets out first, so statements not present keep the defaults of KypSource. Later statements
// overwrite earlier ones, except frame and pattern, which append to the frame list in source
// order.
bool parseKypSource(const std::string& text, const std::string& where, KypSource* out, std::string* error) {
  *out = KypSource{};
  out->folder = std::filesystem::path(where).parent_path().string();
  bool ok = forEachStatement(
      text, where, error,
      [&](const std::vector<std::string>& w, const std::string&, int, const StatementFail& fail) {
        // Both start true because most statements convert fewer than two numbers; a flag that
        // toInt never touched must not count as a failure.
        bool a = true, b = true;
        if (w[0] == "size" && w.size() == 3) {
          out->width = toInt(w[1], &a);
          out->height = toInt(w[2], &b);
          // The encoder walks whole 16 x 16 macroblocks and halves both sides for chroma, so a
          // size that is not a multiple of 16 would leave edges uncoded.
          if (!a || !b || out->width < 16 || out->width > KYP::kMaxWidth || out->height < 16 ||
              out->height > KYP::kMaxHeight || out->width % 16 || out->height % 16)
            return fail("size: multiples of 16, 16..2048 x 16..1152");
        } else if (w[0] == "rate" && w.size() == 2) {
          out->rate = std::strtof(w[1].c_str(), nullptr);
          // Written as a negated range so that NaN, which strtof can return and which fails every
          // comparison, is refused too.
          if (!(out->rate >= 1.0f && out->rate <= 120.0f)) return fail("rate: 1..120 frames per second");
        } else if (w[0] == "q" && w.size() == 2) {
          out->q = toInt(w[1], &a);
          if (!a || out->q < 1 || out->q > 127) return fail("q: 1..127");
        } else if (w[0] == "gop" && w.size() == 2) {
          out->gop = toInt(w[1], &a);
          if (!a || out->gop < 1) return fail("gop: 1 or more");
        } else if ((w[0] == "droppable" || w[0] == "silence") && w.size() == 2 && (w[1] == "0" || w[1] == "1")) {
          (w[0] == "droppable" ? out->droppable : out->silence) = w[1] == "1";
        } else if (w[0] == "frame" && w.size() == 2) {
          if (!safeRelativePath(w[1])) return fail("frame: a relative path inside the source's folder");
          out->frames.push_back({w[1], "", 0});
        } else if (w[0] == "pattern" && w.size() == 3) {
          const int count = toInt(w[2], &a);
          RgbaImage probe;
          // Draws a throwaway 16 x 16 frame just to learn whether the name is known, so the list
          // of patterns lives in kypPattern alone.
          if (!kypPattern(w[1], 0, 16, 16, &probe)) return fail("pattern: bars, pan, disc or noise");
          if (!a || count < 1 || count > 100000) return fail("pattern: a count of 1 or more");
          // The index restarts at 0 for each pattern statement, so two "pan" lines in a row show
          // the same motion twice.
          for (int i = 0; i < count; ++i) out->frames.push_back({"", w[1], i});
        } else {
          return fail("unknown statement '" + w[0] + "'");
        }
        return true;
      });
  // Checked only after a successful parse, so that it does not replace the message of an earlier
  // failure.
  if (ok && out->frames.empty()) {
    *error = where + ": no frames";
    ok = false;
  }
  return ok;
}

// A pure function of its arguments: the same name, t and size give the same pixels, which keeps
// generated movies repeatable. The image is resized before the name is looked at, so out has
// changed even when the result is false.
bool kypPattern(const std::string& name, int t, int width, int height, RgbaImage* out) {
  out->resize(width, height);
  // Clamps because the formulas below may leave 0..255: noise over a dark part of its gradient,
  // for instance, can push a channel outside the range.
  auto set = [&](int x, int y, int r, int g, int b) {
    std::uint8_t* p = out->at(x, y);
    p[0] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
    p[1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
    p[2] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
    p[3] = 255;
  };
  if (name == "bars") {
    static const int kBars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                    {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // Splits the width into eight equal bars: at width 320, x = 39 gives bar 0 and x = 40
        // gives bar 1. The index stays below 8 because x is below width.
        const int* c = kBars[x * 8 / width];
        set(x, y, c[0], c[1], c[2]);
      }
  } else if (name == "pan") {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // Sampling at x - 2t moves the picture right: what was at column 10 in frame 0 is at
        // column 12 in frame 1. The shifts are whole pixels, so a motion search can find exact
        // matches away from the borders.
        const double sx = x - 2.0 * t, sy = y - 1.0 * t;
        const double w1 = std::sin(sx * 0.09) * std::cos(sy * 0.07);
        const double w2 = std::sin((sx + sy) * 0.03);
        set(x, y, static_cast<int>(128 + 90 * w1), static_cast<int>(128 + 70 * w2),
            static_cast<int>(128 - 60 * w1 + 30 * w2));
      }
  } else if (name == "disc") {
    const double r = height / 5.0;
    // The centre starts a quarter of the way across and moves 3 pixels right a frame, bobbing up
    // to 2 pixels. Nothing wraps it, so in a long run the disc leaves the picture.
    const double cx = width / 4.0 + 3.0 * t, cy = height / 2.0 + 2.0 * std::sin(t * 0.2);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        if (d <= r)
          set(x, y, 240, 150, 40);
        else
          set(x, y, 40 + x * 120 / width, 60 + y * 120 / height, 150);
      }
  } else if (name == "noise") {
    // The seed depends on t alone, so each frame has its own grain but a given frame can be drawn
    // again without drawing those before it.
    std::uint32_t seed = 0x9E3779B9u * static_cast<std::uint32_t>(t + 1);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        // Takes the top 6 bits, 0..63, and centres them to -32..31. The same n goes to all three
        // channels, so the grain changes brightness rather than hue.
        const int n = static_cast<int>(seed >> 26) - 32;
        set(x, y, 80 + x * 100 / width + n, 100 + n, 160 - y * 80 / height + n);
      }
  } else {
    return false;
  }
  return true;
}

// Full-range BT.601 conversion with chroma at half size in both directions. Width and height must
// be even. A 320 x 240 image gives 76800 luma bytes and 19200 for each chroma plane, 115200 in
// all.
YuvPlanes rgbToYuv(const RgbaImage& image) {
  YuvPlanes p;
  p.width = image.width;
  p.height = image.height;
  const std::size_t w = static_cast<std::size_t>(image.width), h = static_cast<std::size_t>(image.height);
  p.bytes.assign(w * h * 3 / 2, 0);
  // Chroma is kept at full size in doubles until the averaging below, so it is rounded once rather
  // than before and after.
  std::vector<double> cb(w * h), cr(w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint8_t* c = image.at(static_cast<int>(x), static_cast<int>(y));
      const double luma = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
      p.bytes[y * w + x] = static_cast<std::uint8_t>(std::clamp(std::lround(luma), 0L, 255L));
      cb[y * w + x] = (c[2] - luma) / 1.772 + 128.0;
      cr[y * w + x] = (c[0] - luma) / 1.402 + 128.0;
    }
  std::uint8_t* u = p.bytes.data() + w * h;
  std::uint8_t* v = u + (w / 2) * (h / 2);
  for (std::size_t y = 0; y < h / 2; ++y)
    for (std::size_t x = 0; x < w / 2; ++x) {
      const std::size_t a = 2 * y * w + 2 * x;
      // Each chroma sample is the mean of a 2 x 2 pixel square, with a as the index of its top
      // left pixel.
      const double su = (cb[a] + cb[a + 1] + cb[a + w] + cb[a + w + 1]) / 4.0;
      const double sv = (cr[a] + cr[a + 1] + cr[a + w] + cr[a + w + 1]) / 4.0;
      // The clamp matters for saturated colours: pure blue reaches about 255.5, which could round
      // to 256 and wrap to 0 in a byte.
      u[y * (w / 2) + x] = static_cast<std::uint8_t>(std::clamp(std::lround(su), 0L, 255L));
      v[y * (w / 2) + x] = static_cast<std::uint8_t>(std::clamp(std::lround(sv), 0L, 255L));
    }
  return p;
}

// Peak signal-to-noise ratio in decibels over all three planes together, so luma, with two thirds
// of the bytes, weighs most. Buffers that are empty or differ in size give 0, and identical ones
// give 99 in place of infinity. Every byte off by one gives about 48.1.
double planePsnr(const YuvPlanes& a, const YuvPlanes& b) {
  if (a.bytes.size() != b.bytes.size() || a.bytes.empty()) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < a.bytes.size(); ++i) {
    const double d = static_cast<double>(a.bytes[i]) - b.bytes[i];
    sum += d * d;
  }
  if (sum == 0.0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(a.bytes.size()) / sum);
}

namespace {

// Bits most significant first into 16-bit little-endian words.
class BitWriter {
 public:
  // Writes the low n bits of the value, highest first; bits above those are ignored and n = 0
  // writes nothing.
  void put(std::uint32_t bits, int n) {
    for (int i = n - 1; i >= 0; --i) {
      word_ = static_cast<std::uint16_t>(word_ << 1 | ((bits >> i) & 1));
      if (++used_ == 16) flushWord();
    }
  }
  // Replays the other stream bit by bit, since this one may be in the middle of a word. Its
  // unfinished bits sit in the low end of word_, as put expects. The other writer must not have
  // been finished, or its padding would be copied as data.
  void append(const BitWriter& other) {
    for (std::size_t i = 0; i < other.words_.size(); ++i) put(other.words_[i], 16);
    put(other.word_, other.used_);
  }
  // The words, the last padded with zero bits, and a zero word to a multiple of 4 bytes.
  std::vector<std::uint8_t> finish() {
    // Ends the stream, so it belongs after the last put. A single 1 bit becomes the word 0x8000,
    // then a zero word makes up the 4 bytes.
    if (used_) put(0, 16 - used_);
    if (words_.size() & 1) words_.push_back(0);
    std::vector<std::uint8_t> out;
    for (std::uint16_t w : words_) put16(out, w);
    return out;
  }

 private:
  void flushWord() {
    words_.push_back(word_);
    word_ = 0;
    used_ = 0;
  }
  std::vector<std::uint16_t> words_;
  std::uint16_t word_ = 0;
  int used_ = 0;
};

// Codes -16..16: zero as one 0 bit, anything else as a 1 and five bits. Positives map to 0..15 and
// negatives to 16..31, so 3 is 1 00010 and -1 is 1 11111. A value outside the range would be
// written as a different one; callers keep to it through kSearch and the bias clamp.
void putSmall(BitWriter& out, int v) {
  if (v == 0) {
    out.put(0, 1);
    return;
  }
  out.put(1, 1);
  out.put(static_cast<std::uint32_t>(v > 0 ? v - 1 : v + 32), 5);
}

// A view that owns nothing: the buffer behind data must outlive it. Rows are packed, so the width
// is also the stride.
struct Plane {
  const std::uint8_t* data;
  int width, height;
};

// Does no bounds check, so the whole 8 x 8 block must lie inside the plane. The motion search,
// which may look outside, goes through lumaCost and copyBlock instead.
void readBlock(const Plane& p, int x, int y, std::uint8_t out[64]) {
  for (int j = 0; j < 8; ++j)
    std::memcpy(out + 8 * j, p.data + static_cast<std::size_t>(y + j) * static_cast<std::size_t>(p.width) + x, 8);
}

void writeBlock(std::uint8_t* plane, int width, int x, int y, const std::uint8_t in[64]) {
  for (int j = 0; j < 8; ++j)
    std::memcpy(plane + static_cast<std::size_t>(y + j) * static_cast<std::size_t>(width) + x, in + 8 * j, 8);
}

// Sum of squared errors over a block, not the mean; at most 64 * 255 * 255, which fits an int.
int sse(const std::uint8_t a[64], const std::uint8_t b[64]) {
  int s = 0;
  for (int i = 0; i < 64; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
  return s;
}

// Codes one block; recon gets what the decoder makes of it.
void codeBlock(const std::uint8_t src[64], const KYP::QuantTable& quant, BitWriter& out, std::uint8_t recon[64]) {
  float samples[64], coeff[64];
  for (int i = 0; i < 64; ++i) samples[i] = static_cast<float>(src[i]) - 128.0f;
  KYP::forwardDct(samples, coeff);
  // The DC term skips the quantiser table: it is divided by a fixed 8 and stored as 8 bits of
  // two's complement, so -1 goes out as 0xFF.
  const int dc = std::clamp(static_cast<int>(std::lround(coeff[0] / 8.0f)), -128, 127);
  out.put(static_cast<std::uint32_t>(dc) & 0xFF, 8);
  float deq[64] = {};
  bool hasAc = false;
  // Counts the zero levels since the last nonzero one in zigzag order. Levels 0, 0, 5 are coded as
  // run 2, level 5, and the count starts again. Zeros at the end are never written, because the
  // end-of-block code implies them.
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    const int at = KYP::kZigzag[k];
    const int level = std::clamp(static_cast<int>(std::lround(coeff[at] / quant.factor[at])), -KYP::kEscapeLevelMax,
                                 KYP::kEscapeLevelMax);
    if (level == 0) {
      ++run;
      continue;
    }
    // Run and magnitude share a table code with the sign in a bit after it. Pairs without a code
    // take the escape: 10 bits of signed level, then 6 bits of run, enough as a run is at most 62.
    const int code = KYP::findCode(run, std::abs(level));
    if (code >= 0) {
      out.put(KYP::kCoeffTable[code].bits, KYP::kCoeffTable[code].length);
      out.put(level < 0 ? 1 : 0, 1);
    } else {
      out.put(KYP::kEscape, KYP::kEscapeLength);
      out.put(static_cast<std::uint32_t>(level) & 0x3FF, 10);
      out.put(static_cast<std::uint32_t>(run), 6);
    }
    // Uses the clamped, rounded level rather than the original coefficient, so the rebuilt block
    // carries the same loss as the written bits.
    deq[at] = static_cast<float>(level) * quant.factor[at];
    hasAc = true;
    run = 0;
  }
  out.put(KYP::kEndOfBlock, KYP::kEndOfBlockLength);
  KYP::reconstructCoded(dc, deq, hasAc, recon);
}

// Block b of the macroblock at (mx, my): its plane (0 Y, 1 U, 2 V) and place.
void place(int b, int mx, int my, int* plane, int* x, int* y) {
  // Blocks 0 to 3 are the luma quarters, left to right then top to bottom; 4 and 5 are U and V,
  // where one 8 x 8 block covers the whole macroblock. At (1, 0), block 3 lies at x 24, y 8 and
  // block 4 at x 8, y 0.
  if (b < 4) {
    *plane = 0;
    *x = mx * 16 + (b & 1) * 8;
    *y = my * 16 + (b >> 1) * 8;
  } else {
    *plane = b - 3;
    *x = mx * 8;
    *y = my * 8;
  }
}

// Sum of absolute luma differences for a 16 x 16 macroblock. The vector points from the block to
// where its pixels come from, so a picture moving 2 pixels right is matched by dx = -2. Reference
// positions outside the frame take the nearest edge pixel.
int lumaCost(const Plane& src, const Plane& ref, int x0, int y0, int dx, int dy) {
  int cost = 0;
  for (int j = 0; j < 16; ++j)
    for (int i = 0; i < 16; ++i) {
      const int sx = std::clamp(x0 + i + dx, 0, ref.width - 1), sy = std::clamp(y0 + j + dy, 0, ref.height - 1);
      cost += std::abs(src.data[(y0 + j) * src.width + x0 + i] - ref.data[sy * ref.width + sx]);
    }
  return cost;
}

// Encodes one frame into a chunk's bit stream; recon receives the decoded planes.
std::vector<std::uint8_t> encodeFrame(const YuvPlanes& src, const YuvPlanes* ref, int q, YuvPlanes* recon) {
  KYP::QuantTable quant;
  KYP::buildQuantTable(q, &quant);
  const int w = src.width, h = src.height;
  recon->width = w;
  recon->height = h;
  recon->bytes.assign(src.bytes.size(), 0);
  // U starts after w * h bytes and V after a further quarter of that, hence 5/4: 76800 and 96000
  // for 320 x 240. The layout must match YuvPlanes.
  std::uint8_t* reconPlanes[3] = {recon->bytes.data(), recon->bytes.data() + static_cast<std::size_t>(w) * h,
                                  recon->bytes.data() + static_cast<std::size_t>(w) * h * 5 / 4};
  const Plane srcPlanes[3] = {{src.y(), w, h}, {src.u(), w / 2, h / 2}, {src.v(), w / 2, h / 2}};
  Plane refPlanes[3] = {};
  if (ref) {
    refPlanes[0] = {ref->y(), w, h};
    refPlanes[1] = {ref->u(), w / 2, h / 2};
    refPlanes[2] = {ref->v(), w / 2, h / 2};
  }
  BitWriter bits;
  for (int my = 0; my < h / 16; ++my)
    for (int mx = 0; mx < w / 16; ++mx) {
      // Every block is coded up front into its own writer, because the choice between coding and
      // copying needs the coded error, and the mask has to be written before any block's bits.
      std::uint8_t coded[6][64], copied[6][64], source[6][64];
      BitWriter codedBits[6];
      int bias[6] = {}, mask = 0, dx = 0, dy = 0;
      for (int b = 0; b < 6; ++b) {
        int p, x, y;
        place(b, mx, my, &p, &x, &y);
        readBlock(srcPlanes[p], x, y, source[b]);
        codeBlock(source[b], quant, codedBits[b], coded[b]);
      }
      // Without a reference the mask stays 0 and no mode bits are written: a key frame is just six
      // coded blocks for each macroblock.
      if (ref) {
        int best = lumaCost(srcPlanes[0], refPlanes[0], mx * 16, my * 16, 0, 0);
        for (int j = -kSearch; j <= kSearch; ++j)
          for (int i = -kSearch; i <= kSearch; ++i) {
            const int c = lumaCost(srcPlanes[0], refPlanes[0], mx * 16, my * 16, i, j);
            // The strict comparison keeps the zero vector on a tie, which is also the cheapest to
            // write. In a flat area every vector costs the same and the block stays put.
            if (c < best) {
              best = c;
              dx = i;
              dy = j;
            }
          }
        for (int b = 0; b < 6; ++b) {
          int p, x, y;
          place(b, mx, my, &p, &x, &y);
          // Chroma has half the resolution, so the vector is halved. The shift rounds down, so 3
          // becomes 1 but -3 becomes -2; a decoder that rounded toward zero would copy different
          // pixels.
          const int mvx = p == 0 ? dx : dx >> 1, mvy = p == 0 ? dy : dy >> 1;
          std::uint8_t moved[64];
          // Copied first without an offset to measure the brightness difference, then again below
          // with the offset, so the error is judged on the final pixels.
          KYP::copyBlock(refPlanes[p].data, refPlanes[p].width, refPlanes[p].height, x + mvx, y + mvy, 0, moved);
          int diff = 0;
          for (int i = 0; i < 64; ++i) diff += source[b][i] - moved[i];
          // Half the mean difference, as 128 is twice the 64 pixels: a block 10 levels brighter
          // sums to 640 and gives 5. The clamp is the range putSmall can write.
          bias[b] = std::clamp(static_cast<int>(std::lround(diff / 128.0)), -16, 16);
          KYP::copyBlock(refPlanes[p].data, refPlanes[p].width, refPlanes[p].height, x + mvx, y + mvy, bias[b],
                         copied[b]);
          // A copy wins if its squared error is at most 256 (64 pixels at 4) or no worse than
          // coding the block. A coarse quantiser raises the coded error and so lets more copies
          // through. The size in bits plays no part.
          if (sse(copied[b], source[b]) <= std::max(sse(coded[b], source[b]), 64 * kCopyMse)) mask |= 1 << b;
        }
        // The modes form a prefix code: 1 for all six copied, 01 and six mask bits for a mixture,
        // 00 for none. A mask of 0x05 is sent as 01000101, with block 5's bit first.
        if (mask == 0x3F) {
          bits.put(1, 1);
        } else if (mask) {
          bits.put(0x40u | static_cast<std::uint32_t>(mask), 8);
        } else {
          bits.put(0, 2);
        }
        // One vector serves all copied blocks of the macroblock and is left out when there are
        // none.
        if (mask) {
          putSmall(bits, dx);
          putSmall(bits, dy);
        }
      }
      // Writes the payload in block order after the mode and vector, and stores the chosen version
      // of each block in the reconstruction, so stream and planes cannot disagree about the
      // choice.
      for (int b = 0; b < 6; ++b) {
        int p, x, y;
        place(b, mx, my, &p, &x, &y);
        const int pw = p == 0 ? w : w / 2;
        if (mask & (1 << b)) {
          putSmall(bits, bias[b]);
          writeBlock(reconPlanes[p], pw, x, y, copied[b]);
        } else {
          bits.append(codedBits[b]);
          writeBlock(reconPlanes[p], pw, x, y, coded[b]);
        }
      }
    }
  return bits.finish();
}

// Writes the highest byte first, so a tag value of 0x4B59506B appears in the file as 4B 59 50 6B.
void putTag(std::vector<std::uint8_t>& out, std::uint32_t tag) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(tag >> s));
}

// A non-empty pattern name takes precedence over the PNG path. A PNG of another size is refused
// rather than scaled, since the header and the reference planes assume one size for the whole
// movie.
bool loadFrame(const KypSource& source, const KypFrameSource& f, RgbaImage* image, std::string* error) {
  if (!f.pattern.empty()) return kypPattern(f.pattern, f.index, source.width, source.height, image);
  const std::string path = (std::filesystem::path(source.folder) / f.png).string();
  if (!readPng(path, image, error)) return false;
  if (image->width != source.width || image->height != source.height) {
    *error = path + ": not the movie's size";
    return false;
  }
  return true;
}

// The chunks of a sound stream of silence for the movie's length.
bool silenceChunks(const KypSource& source, std::vector<std::vector<std::uint8_t>>* chunks, std::string* error) {
  SndStreamSource s;
  s.codec = 10;
  s.rate = 22050;
  const double seconds = static_cast<double>(source.frames.size()) / source.rate;
  // Rounds the samples of one video frame down to a multiple of 28, with 28 as the least. At 25
  // frames per second, 882 becomes 868, so a chunk lasts slightly less than a frame and some sound
  // can be left over after the last one.
  const int perFrame = std::max(28, static_cast<int>(s.rate / source.rate) / 28 * 28);
  s.chunkSamples = perFrame;
  s.channels.assign(1, std::vector<std::int16_t>(static_cast<std::size_t>(seconds * s.rate) + 1, 0));
  std::vector<std::uint8_t> file;
  if (!writeSndStream(s, &file, error)) return false;
  // Cuts the finished stream back into chunks so that they can be interleaved. A size includes its
  // own 8-byte header; refusing less than 8 also keeps a zero size from looping forever.
  for (std::size_t at = 0; at + 8 <= file.size();) {
    const std::uint32_t size = static_cast<std::uint32_t>(file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16);
    if (size < 8 || at + size > file.size()) break;
    chunks->emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  return true;
}

}  // namespace

// Resets out, then fills its file, types, source and reconstruction together, one entry per frame.
// On failure out holds the frames finished so far, so it should be used only when the result is
// true. The source needs a gop of at least 1 and a size in multiples of 16, as parseKypSource
// enforces.
bool writeKyp(const KypSource& source, KypMovie* out, std::string* error) {
  *out = KypMovie{};
  out->width = source.width;
  out->height = source.height;
  std::vector<std::vector<std::uint8_t>> sound;
  if (source.silence && !silenceChunks(source, &sound, error)) return false;
  std::size_t nextSound = 0;
  auto putSound = [&](bool last) {
    // The header before the first frame, one data chunk after each frame, the rest at the end.
    const std::size_t until = last ? sound.size() : std::min(sound.size(), nextSound + 1);
    for (; nextSound < until; ++nextSound)
      out->file.insert(out->file.end(), sound[nextSound].begin(), sound[nextSound].end());
  };
  putSound(false);
  const auto duration = static_cast<std::uint32_t>(std::lround(1000.0 / source.rate * 65535.0));
  // No reference exists yet; -1 is never used as an index because frame 0 always has g = 0 and so
  // is a key frame.
  int reference = -1;
  for (std::size_t i = 0; i < source.frames.size(); ++i) {
    RgbaImage image;
    if (!loadFrame(source, source.frames[i], &image, error)) return false;
    out->source.push_back(rgbToYuv(image));
    const int g = static_cast<int>(i % static_cast<std::size_t>(source.gop));
    // With droppable set and a gop of 5 the types run I B P B P, then start again with I. Without
    // it, all frames but the first of a group are P.
    const char type = g == 0 ? 'I' : source.droppable && (g & 1) ? 'B' : 'P';
    YuvPlanes recon;
    // Predicts from the rebuilt planes rather than the source, as a decoder has nothing else;
    // using the source would let errors build up from frame to frame. The pointer is into a
    // vector, so it must not be used after the push_back below.
    const YuvPlanes* ref = type == 'I' ? nullptr : &out->reconstruction[static_cast<std::size_t>(reference)];
    const std::vector<std::uint8_t> bits = encodeFrame(out->source.back(), ref, source.q, &recon);
    out->reconstruction.push_back(std::move(recon));
    out->types.push_back(type);
    // Droppable frames never become the reference, which is what lets a player skip them without
    // harming later frames.
    if (type != 'B') reference = static_cast<int>(i);
    // The size covers header and bits. The fields written below come to 24 bytes, so kChunkHeader
    // has to agree with them or the next chunk would be looked for in the wrong place.
    const std::size_t size = KYP::kChunkHeader + bits.size();
    if (size > kMaxChunk) {
      *error = "frame " + std::to_string(i) + " needs a chunk beyond 16 MB; raise q";
      return false;
    }
    putTag(out->file, type == 'I' ? KYP::TAG_KEY : type == 'P' ? KYP::TAG_PREDICTED : KYP::TAG_DROPPABLE);
    put32(out->file, static_cast<std::uint32_t>(size));
    put32(out->file, 0);
    put32(out->file, duration);
    put16(out->file, static_cast<std::uint32_t>(source.width));
    put16(out->file, static_cast<std::uint32_t>(source.height));
    out->file.push_back(0);
    out->file.push_back(static_cast<std::uint8_t>(source.q));
    put16(out->file, 0);
    out->file.insert(out->file.end(), bits.begin(), bits.end());
    putSound(false);
  }
  // Flushes whatever sound is left; without silence the list is empty and this does nothing.
  putSound(true);
  return true;
}

// Has no header or separators, so frames are found by size: at 320 x 240, frame n starts at byte n
// * 115200.
std::vector<std::uint8_t> kypReconstructionFile(const KypMovie& movie) {
  std::vector<std::uint8_t> out;
  for (const YuvPlanes& p : movie.reconstruction) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  return out;
}

namespace {

// The chunks of a movie file, in order: (offset, size); false at the first
// chunk whose size does not fit.
bool listChunks(const std::vector<std::uint8_t>& file, std::vector<std::pair<std::size_t, std::uint32_t>>* out) {
  for (std::size_t at = 0; at < file.size();) {
    if (file.size() - at < 8) return false;
    const std::uint32_t size = static_cast<std::uint32_t>(file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 |
                                                          static_cast<std::uint32_t>(file[at + 7]) << 24);
    // Comparing with the bytes left, rather than adding to at, cannot overflow. The minimum of 8
    // guarantees that the loop moves forward.
    if (size < 8 || size > kMaxChunk || size > file.size() - at) return false;
    out->push_back({at, size});
    at += size;
  }
  return true;
}

// The state behind the codec's callbacks: the file is borrowed and must stay unchanged while
// frames are being read, and next is the first chunk not yet looked at.
struct FileChunks {
  const std::vector<std::uint8_t>* file;
  std::vector<std::pair<std::size_t, std::uint32_t>> chunks;
  std::size_t next = 0;
};

// Hands out the next video chunk and silently passes over others, such as sound. Null means the
// end of the file. The pointer leads straight into the loaded file, which is why releasing it
// takes no work.
const std::uint8_t* fetchFileChunk(void* user, std::uint32_t* size) {
  auto* f = static_cast<FileChunks*>(user);
  while (f->next < f->chunks.size()) {
    const auto [at, n] = f->chunks[f->next++];
    const std::uint8_t* chunk = f->file->data() + at;
    if (n >= 4 && KYP::isVideoTag(KYP::chunkTag(chunk))) {
      *size = n;
      return chunk;
    }
  }
  return nullptr;
}

void releaseFileChunk(void*, const std::uint8_t*) {}

int usage() {
  std::fprintf(stderr, "usage: kova-data kyp make SRC OUT | info FILE | frames FILE DIR\n");
  return 2;
}

}  // namespace

// Returns the exit status: 0 for success, 1 for a failed operation and 2 for wrong arguments.
int kypCommand(const std::vector<std::string>& args) {
  if (args.empty()) return usage();
  std::string error;
  if (args[0] == "make" && args.size() == 3) {
    std::vector<std::uint8_t> text;
    KypSource source;
    KypMovie movie;
    // The steps run left to right and stop at the first failure, so error holds that step's
    // message. The movie is written before its .yuv, so a failure of the last step leaves the
    // movie file in place.
    if (!readFile(args[1], &text, &error) ||
        !parseKypSource(std::string(text.begin(), text.end()), args[1], &source, &error) ||
        !writeKyp(source, &movie, &error) || !writeFile(args[2], movie.file, &error) ||
        !writeFile(args[2] + ".yuv", kypReconstructionFile(movie), &error)) {
      std::fprintf(stderr, "kova-data kyp: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s: %zu frames, %zu bytes\n", args[2].c_str(), movie.types.size(), movie.file.size());
    return 0;
  }
  if ((args[0] == "info" && args.size() == 2) || (args[0] == "frames" && args.size() == 3)) {
    std::vector<std::uint8_t> file;
    FileChunks chunks{&file, {}, 0};
    if (!readFile(args[1], &file, &error)) {
      std::fprintf(stderr, "kova-data kyp: %s\n", error.c_str());
      return 1;
    }
    if (!listChunks(file, &chunks.chunks)) {
      std::fprintf(stderr, "kova-data kyp: %s: a chunk runs past the file's end\n", args[1].c_str());
      return 1;
    }
    if (args[0] == "info") {
      int counts[4] = {};
      for (const auto& [at, n] : chunks.chunks) {
        const std::uint32_t tag = n >= 4 ? KYP::chunkTag(file.data() + at) : 0;
        ++counts[tag == KYP::TAG_KEY ? 0 : tag == KYP::TAG_PREDICTED ? 1 : tag == KYP::TAG_DROPPABLE ? 2 : 3];
      }
      // The summary line comes from the first video chunk with a complete header; the loop then
      // stops, so a later change of size would not show.
      for (const auto& [at, n] : chunks.chunks)
        if (n >= KYP::kChunkHeader && KYP::isVideoTag(KYP::chunkTag(file.data() + at))) {
          const std::uint8_t* c = file.data() + at;
          // The top byte is made unsigned before the shift, because a value of 128 or more shifted
          // by 24 would not fit a signed int.
          const std::uint32_t d = static_cast<std::uint32_t>(c[12] | c[13] << 8 | c[14] << 16) | static_cast<std::uint32_t>(c[15]) << 24;
          std::printf("size %d x %d, frame duration %.3f ms, quantiser %d\n", c[16] | c[17] << 8, c[18] | c[19] << 8,
                      d / 65536.0, static_cast<std::int8_t>(c[21]));
          break;
        }
      std::printf("key %d, predicted %d, droppable %d, other chunks %d\n", counts[0], counts[1], counts[2], counts[3]);
      return 0;
    }
    // The source, the chunk list and the file are declared before the codec, so they outlive it
    // and its callbacks stay valid until it is destroyed.
    KYP::ChunkSource src;
    src.user = &chunks;
    src.fetch = fetchFileChunk;
    src.release = releaseFileChunk;
    KYP_CODEC_INTERNAL codec;
    codec.open(&src);
    int written = 0;
    for (int i = 0;; ++i) {
      KYP_FRAME* f = codec.getFrame(i);
      if (!f) break;
      RgbaImage image;
      image.resize(f->width(), f->height());
      std::vector<std::uint8_t> argb(static_cast<std::size_t>(f->width()) * f->height() * 4);
      AV::convertFrame(f->y(), f->u(), f->v(), f->width(), f->height(), AV::YUV_TO_ARGB8888, argb.data(), f->width() * 4);
      // In memory the converted pixels lie as B, G, R, A, so the first and third bytes are swapped
      // for RGBA, and alpha is set to opaque.
      for (std::size_t p = 0; p < argb.size(); p += 4) {
        image.pixels[p] = argb[p + 2];
        image.pixels[p + 1] = argb[p + 1];
        image.pixels[p + 2] = argb[p];
        image.pixels[p + 3] = 255;
      }
      // The planes have been converted by now; f must not be read after this call.
      codec.ReleaseFrame(f);
      char name[32];
      std::snprintf(name, sizeof name, "%04d.png", codec.frameCount() - 1);
      // A failed write ends the command at once, and PNGs already written stay in the folder.
      if (!writePng((std::filesystem::path(args[2]) / name).string(), image, &error)) {
        std::fprintf(stderr, "kova-data kyp: %s\n", error.c_str());
        return 1;
      }
      ++written;
    }
    std::printf("%d frames written to %s\n", written, args[2].c_str());
    return 0;
  }
  return usage();
}

}  // namespace tools
