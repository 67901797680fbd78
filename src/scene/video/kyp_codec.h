// The movie codec: decodes "KYPk" (key), "KYPm" (predicted) and "KYPe"
// (droppable predicted) chunks into YUV 4:2:0 frames of a small pool.
//
// A chunk (little-endian except the tag): +0 tag, read most significant
// first; +4 chunk size; +12 frame duration in ms as 16.16; +16 width and +18
// height (from the first chunk only); +21 the quantiser scale (int8); +24 the
// bit stream of 16-bit little-endian words, each read from its top bit down.
// Sizes are multiples of 16, width 16..2048, height 16..1152; a movie beyond
// them, or with a duration of 0, is refused before anything is allocated.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KYP {

constexpr std::uint32_t TAG_KEY = 0x4B59506Bu;        // "KYPk"
constexpr std::uint32_t TAG_PREDICTED = 0x4B59506Du;  // "KYPm"
constexpr std::uint32_t TAG_DROPPABLE = 0x4B595065u;  // "KYPe"
constexpr int kChunkHeader = 24;
constexpr int kMaxWidth = 2048;
constexpr int kMaxHeight = 1152;
constexpr std::uint8_t kFrameShapeType = 108;

// The tag of a chunk (its first four bytes, the first in the high byte).
std::uint32_t chunkTag(const std::uint8_t* chunk);
bool isVideoTag(std::uint32_t tag);

// The 32-bit bit window: refilled by one 16-bit word whenever 15 or fewer
// bits remain. Past the end it reads zero bits and counts them as overrun.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t bytes);
  // The next n bits (1..16) without consuming them.
  std::uint32_t peek(int n) const { return window_ >> (32 - n); }
  void skip(int n);
  std::uint32_t read(int n) {
    const std::uint32_t v = peek(n);
    skip(n);
    return v;
  }
  int bitsInWindow() const { return bits_; }
  // Whether more bits were consumed than the data holds.
  bool overrun() const { return consumed_ > total_; }
  std::uint64_t consumed() const { return consumed_; }

 private:
  void refill();
  const std::uint8_t* data_;
  std::size_t words_;
  std::size_t next_ = 0;
  std::uint32_t window_ = 0;
  int bits_ = 0;
  std::uint64_t consumed_ = 0;
  std::uint64_t total_;
};

// A small value: "0" is 0; "1" and 5 bits k give k + 1 (k < 16) or k - 32.
int readSmallValue(BitReader& in);

// One coefficient code: COEFF_RUN_LEVEL with its run and signed level (the
// escape's too, its level checked), COEFF_END at "10", COEFF_BAD for a code
// not in the table or an escape level of 0 or -512.
enum CoeffResult : int { COEFF_RUN_LEVEL = 0, COEFF_END = 1, COEFF_BAD = 2 };
CoeffResult readCoefficient(BitReader& in, int* run, int* level);

// Where the codec takes its chunks: fetch gives the next chunk (null at the
// end of the stream) and its byte count, release hands a chunk back.
struct ChunkSource {
  void* user = nullptr;
  const std::uint8_t* (*fetch)(void* user, std::uint32_t* size) = nullptr;
  void (*release)(void* user, const std::uint8_t* chunk) = nullptr;
  int frames = 1;  // frames the caller keeps at once (the pool holds one more)
};

}  // namespace KYP

// One pool frame: a 16-byte header (type 108, width at 4, height at 6) and
// the Y, U and V planes, rows packed.
struct KYP_FRAME {
  std::int32_t useCount = 0;
  std::uint8_t* m_Shape = nullptr;
  KYP_FRAME* next = nullptr;

  int width() const;
  int height() const;
  std::uint8_t* y() const { return m_Shape + 16; }
  std::uint8_t* u() const { return y() + static_cast<std::size_t>(width()) * height(); }
  std::uint8_t* v() const { return u() + static_cast<std::size_t>(width() / 2) * (height() / 2); }
};

class CODEC {
 public:
  virtual ~CODEC() = default;
  virtual int open(KYP::ChunkSource* decoder) = 0;
  // Frame n of the movie (chunks ahead of it are skipped as allowed), or null
  // at the end of the stream or when the movie was ended.
  virtual KYP_FRAME* getFrame(int n) = 0;
  // Chunks consumed.
  virtual int frameCount() const = 0;
  virtual float frameRate() const = 0;
  virtual void ReleaseFrame(KYP_FRAME* frame) = 0;
};

class KYP_CODEC_INTERNAL final : public CODEC {
 public:
  KYP_CODEC_INTERNAL() = default;
  ~KYP_CODEC_INTERNAL() override;
  KYP_CODEC_INTERNAL(const KYP_CODEC_INTERNAL&) = delete;
  KYP_CODEC_INTERNAL& operator=(const KYP_CODEC_INTERNAL&) = delete;

  int open(KYP::ChunkSource* decoder) override;
  KYP_FRAME* getFrame(int n) override;
  int frameCount() const override { return consumed_; }
  float frameRate() const override { return frameRate_; }
  void ReleaseFrame(KYP_FRAME* frame) override;

  int width() const { return width_; }
  int height() const { return height_; }
  std::uint32_t durationWord() const { return duration_; }
  // The movie was ended by a refused chunk stream (getFrame gives null from now on).
  bool ended() const { return ended_; }
  const KYP_FRAME* reference() const { return reference_; }
  int framesInUse() const;

  KYP_FRAME* CreateIorP();
  KYP_FRAME* CreateB();

 private:
  const std::uint8_t* fetch(std::uint32_t* size);
  void release(const std::uint8_t* chunk);
  bool createPool(const std::uint8_t* chunk, std::uint32_t size);
  KYP_FRAME* take(int uses, const char* who);
  KYP_FRAME* decode(const std::uint8_t* chunk, std::uint32_t size);
  void end(const char* why);

  float frameRate_ = 0.0f;
  std::uint32_t duration_ = 0;
  bool firstChunk_ = true;
  bool ended_ = false;
  bool waitedForKey_ = false;
  int width_ = 0;
  int height_ = 0;
  KYP_FRAME* reference_ = nullptr;
  KYP_FRAME* used_ = nullptr;
  KYP_FRAME* free_ = nullptr;
  KYP::ChunkSource* decoder_ = nullptr;
  int consumed_ = 0;
};

namespace KYP {
// Where the codec's messages go (null: the renderer's text log).
using MessageSink = void (*)(const char* text);
void setMessageSink(MessageSink sink);
void message(const char* format, ...) __attribute__((format(printf, 1, 2)));
}  // namespace KYP
