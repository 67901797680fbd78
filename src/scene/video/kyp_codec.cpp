/*
 * Turns a stream of movie chunks into frames from a fixed pool. getFrame fetches a usable chunk,
 * builds the pool from the first one, skips chunks when the caller is behind, and has decode fill
 * a frame macroblock by macroblock from the bit reader. Frames move between a free and a used list
 * by their use count, and the codec keeps one use of the frame that later ones predict from. open
 * must come before getFrame, and the caller hands each frame it gets back through ReleaseFrame.
 */
#include "scene/video/kyp_codec.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/memory.h"
#include "platform/print.h"
#include "platform/wstr.h"
#include "scene/core/sgr_textlog.h"
#include "scene/video/kyp_tables.h"

namespace KYP {

namespace {
MessageSink g_sink = nullptr;

// The coefficient codes by their next 16 bits: code length (0: no code), run, level.
struct CodeEntry {
  std::uint8_t length;
  std::uint8_t run;
  std::uint8_t level;
};

// Built on the first call. A code of length L fills the 2^(16 - L) entries that start with its
// bits, so a 4-bit code 0110 would fill 0x6000 to 0x6FFF and one lookup finds it whatever follows.
// Entries that no code reaches keep the static zero, which is the "no code" length.
const CodeEntry* codeLookup() {
  static CodeEntry* table = [] {
    static CodeEntry t[65536];
    for (int i = 0; i < kCoeffCodes; ++i) {
      const CoeffCode& c = kCoeffTable[i];
      const int shift = 16 - c.length;
      const std::uint32_t first = static_cast<std::uint32_t>(c.bits) << shift;
      for (std::uint32_t k = 0; k < (1u << shift); ++k) t[first | k] = {c.length, c.run, c.level};
    }
    return t;
  }();
  return table;
}

}  // namespace

void setMessageSink(MessageSink sink) { g_sink = sink; }

void message(const char* format, ...) {
  // Longer messages are cut to 255 characters and the terminator.
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (g_sink)
    g_sink(text);
  else
    SGR_print("%s", text);
}

std::uint32_t chunkTag(const std::uint8_t* chunk) {
  return static_cast<std::uint32_t>(chunk[0]) << 24 | static_cast<std::uint32_t>(chunk[1]) << 16 |
         static_cast<std::uint32_t>(chunk[2]) << 8 | chunk[3];
}

bool isVideoTag(std::uint32_t tag) { return tag == TAG_KEY || tag == TAG_PREDICTED || tag == TAG_DROPPABLE; }

BitReader::BitReader(const std::uint8_t* data, std::size_t bytes)
    : data_(data), words_(bytes / 2), total_(static_cast<std::uint64_t>(bytes / 2) * 16) {
  refill();
}

void BitReader::refill() {
  if (bits_ > 15) return;
  std::uint32_t word = 0;
  if (next_ < words_) word = static_cast<std::uint32_t>(data_[2 * next_]) | static_cast<std::uint32_t>(data_[2 * next_ + 1]) << 8;
  ++next_;
  // Unread bits sit at the top of the window and the new word goes right below them: with 10 bits
  // left it is shifted up by 6, giving 26. At least 16 bits are then ready, which the 16-bit peek
  // of the code lookup needs.
  window_ |= word << (16 - bits_);
  bits_ += 16;
}

void BitReader::skip(int n) {
  // Shifting a 32-bit value by 32 or more is undefined in C++, hence the separate case.
  window_ = n >= 32 ? 0 : window_ << n;
  bits_ -= n;
  consumed_ += static_cast<std::uint64_t>(n);
  refill();
}

int readSmallValue(BitReader& in) {
  if (in.peek(1) == 0) {
    in.skip(1);
    return 0;
  }
  // The mask drops the leading 1 that was read along with the five bits. So 1 00010 gives k = 2
  // and the value 3, and 1 11111 gives k = 31 and the value -1; the range is -16 to 16.
  const int k = static_cast<int>(in.read(6) & 0x1F);
  return k < 16 ? k + 1 : k - 32;
}

CoeffResult readCoefficient(BitReader& in, int* run, int* level) {
  if (in.peek(kEndOfBlockLength) == kEndOfBlock) {
    in.skip(kEndOfBlockLength);
    return COEFF_END;
  }
  if (in.peek(kEscapeLength) == kEscape) {
    in.skip(kEscapeLength);
    int l = static_cast<int>(in.read(10));
    // Sign extension of the 10-bit level: 1023 becomes -1, and 512 becomes -512, which is refused
    // below. The run is still read first, so a refused escape has consumed all its bits.
    if (l >= 512) l -= 1024;
    *level = l;
    *run = static_cast<int>(in.read(6));
    return l == 0 || l < -kEscapeLevelMax ? COEFF_BAD : COEFF_RUN_LEVEL;
  }
  const CodeEntry& e = codeLookup()[in.peek(16)];
  if (e.length == 0) return COEFF_BAD;
  // The table's length leaves out the sign, so the next bit read is the sign: 1 makes the level
  // negative.
  in.skip(e.length);
  *run = e.run;
  *level = in.read(1) ? -e.level : e.level;
  return COEFF_RUN_LEVEL;
}

namespace {

// One coded block: false when it is refused (a code not in the table, an
// escape level out of range, a run past the 64th coefficient, the bit stream
// ended).
bool decodeBlock(BitReader& in, const QuantTable& quant, std::uint8_t out[64]) {
  // The DC level is a plain signed byte, not a difference from a neighbouring block. AC positions
  // therefore start at 1.
  const int dc = static_cast<int>(static_cast<std::int8_t>(in.read(8)));
  float coeff[64] = {};
  bool hasAc = false;
  int pos = 1;
  for (;;) {
    // Past the end the reader supplies zero bits, so without this test made-up bits would be
    // decoded as coefficients.
    if (in.overrun()) return false;
    int run = 0, level = 0;
    const CoeffResult r = readCoefficient(in, &run, &level);
    if (r == COEFF_END) break;
    if (r == COEFF_BAD) return false;
    // The run counts the zero coefficients before this one: at position 1, a run of 2 puts the
    // level at scan position 3 and the next code starts from 4. The limit is tested before kZigzag
    // is indexed.
    pos += run;
    if (pos > 63) return false;
    const int at = kZigzag[pos];
    coeff[at] = static_cast<float>(level) * quant.factor[at];
    hasAc = true;
    ++pos;
  }
  if (in.overrun()) return false;
  reconstructCoded(dc, coeff, hasAc, out);
  return true;
}

void storeBlock(const std::uint8_t block[64], std::uint8_t* plane, int width, int x, int y) {
  // There is no clipping here. Blocks stay inside the plane because createPool accepts only
  // multiples of 16 for both sizes.
  for (int j = 0; j < 8; ++j)
    std::memcpy(plane + static_cast<std::size_t>(y + j) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x),
                block + 8 * j, 8);
}

struct Planes {
  std::uint8_t* p[3];
};

Planes planesOf(const KYP_FRAME* f) { return {{f->y(), f->u(), f->v()}}; }

// Block b of a macroblock: plane, position and the plane's width and height.
void blockPlace(int b, int mbx, int mby, int width, int height, int* plane, int* x, int* y, int* w, int* h) {
  // Blocks 0 to 3 are the luma quarters, 4 is U and 5 is V. For macroblock (2, 1), block 3 lies at
  // (40, 24) of Y and block 4 at (16, 8) of U.
  if (b < 4) {
    *plane = 0;
    *x = mbx * 16 + (b & 1) * 8;
    *y = mby * 16 + (b >> 1) * 8;
    *w = width;
    *h = height;
  } else {
    *plane = b - 3;
    *x = mbx * 8;
    *y = mby * 8;
    *w = width / 2;
    *h = height / 2;
  }
}

// Decodes one macroblock; false (nothing more to read) when a block was refused.
bool decodeMacroblock(BitReader& in, bool intra, const QuantTable& quant, const Planes& out, const Planes* ref,
                      int mbx, int mby, int width, int height) {
  // A set mask bit means that block is copied from the reference; a clear one means it is coded.
  // Prefix "1" copies all six, "01" is followed by a 6-bit mask, and "00" codes all six and
  // carries no motion vector. Key frames have no prefix, so their mask stays 0 and ref is not
  // touched.
  int mask = 0, dx = 0, dy = 0;
  if (!intra) {
    bool moved = true;
    if (in.peek(1) == 1) {
      mask = 0x3F;
      in.skip(1);
    } else if (in.peek(2) == 1) {
      mask = static_cast<int>(in.read(8) & 0x3F);
    } else {
      in.skip(2);
      moved = false;
    }
    if (moved) {
      dx = readSmallValue(in);
      dy = readSmallValue(in);
    }
    if (in.overrun()) return false;
  }
  std::uint8_t block[64];
  for (int b = 0; b < 6; ++b) {
    int plane, x, y, w, h;
    blockPlace(b, mbx, mby, width, height, &plane, &x, &y, &w, &h);
    if (mask & (1 << b)) {
      const int bias = readSmallValue(in);
      if (in.overrun()) return false;
      // Chroma planes have half the size, so the vector is halved too. The shift rounds down: 3
      // becomes 1 and -3 becomes -2.
      const int mx = plane == 0 ? dx : dx >> 1;
      const int my = plane == 0 ? dy : dy >> 1;
      copyBlock(ref->p[plane], w, h, x + mx, y + my, bias, block);
    } else if (!decodeBlock(in, quant, block)) {
      return false;
    }
    storeBlock(block, out.p[plane], w, x, y);
  }
  return true;
}

// The macroblocks from index `from` on, when a frame ends early: the
// reference's (unmoved), else mid grey.
void fillRest(int from, const Planes& out, const Planes* ref, int width, int height) {
  const int across = width / 16;
  const int total = across * (height / 16);
  std::uint8_t block[64];
  // Starts with the refused macroblock itself, so blocks it had already stored are overwritten.
  // With 40 macroblocks across, index 45 is column 5 of row 1.
  for (int m = from; m < total; ++m)
    for (int b = 0; b < 6; ++b) {
      int plane, x, y, w, h;
      blockPlace(b, m % across, m / across, width, height, &plane, &x, &y, &w, &h);
      if (ref)
        copyBlock(ref->p[plane], w, h, x, y, 0, block);
      else
        std::memset(block, 128, sizeof block);
      storeBlock(block, out.p[plane], w, x, y);
    }
}

}  // namespace

}  // namespace KYP

int KYP_FRAME::width() const { return static_cast<std::int16_t>(BYTES_readLE(m_Shape + 4, 2)); }
int KYP_FRAME::height() const { return static_cast<std::int16_t>(BYTES_readLE(m_Shape + 6, 2)); }

KYP_CODEC_INTERNAL::~KYP_CODEC_INTERNAL() {
  // Both lists are freed whatever the use counts say, so frames the caller still holds are gone
  // after this.
  for (KYP_FRAME* list : {used_, free_})
    while (list) {
      KYP_FRAME* next = list->next;
      MEM_free(list->m_Shape);
      delete list;
      list = next;
    }
}

int KYP_CODEC_INTERNAL::open(KYP::ChunkSource* decoder) {
  // The source is borrowed, not copied or freed: it must outlive its use by the codec.
  decoder_ = decoder;
  return 2;
}

const std::uint8_t* KYP_CODEC_INTERNAL::fetch(std::uint32_t* size) {
  for (;;) {
    *size = 0;
    const std::uint8_t* chunk = decoder_ && decoder_->fetch ? decoder_->fetch(decoder_->user, size) : nullptr;
    if (!chunk) return nullptr;
    // Skipped chunks count as well, since getFrame compares this number with the frame index asked
    // for.
    ++consumed_;
    // Every chunk the codec reads holds its whole header and names no more
    // bytes than were delivered; others are skipped.
    const std::uint32_t stated = *size >= 8 ? BYTES_readLE(chunk + 4, 4) : 0;
    if (*size >= static_cast<std::uint32_t>(KYP::kChunkHeader) && stated >= static_cast<std::uint32_t>(KYP::kChunkHeader) &&
        stated <= *size && KYP::isVideoTag(KYP::chunkTag(chunk))) {
      *size = stated;
      return chunk;
    }
    KYP::message("KYP: chunk %d skipped (a bad tag or size)\n", consumed_ - 1);
    release(chunk);
  }
}

void KYP_CODEC_INTERNAL::release(const std::uint8_t* chunk) {
  if (chunk && decoder_ && decoder_->release) decoder_->release(decoder_->user, chunk);
}

void KYP_CODEC_INTERNAL::end(const char* why) {
  // Only the first reason is reported. From here on getFrame returns null, and the codec's use of
  // the reference is given up.
  if (!ended_) KYP::message("KYP: movie ended: %s\n", why);
  ended_ = true;
  if (reference_) {
    ReleaseFrame(reference_);
    reference_ = nullptr;
  }
}

bool KYP_CODEC_INTERNAL::createPool(const std::uint8_t* chunk, std::uint32_t /*size*/) {
  duration_ = BYTES_readLE(chunk + 12, 4);
  const int width = static_cast<int>(BYTES_readLE(chunk + 16, 2));
  const int height = static_cast<int>(BYTES_readLE(chunk + 18, 2));
  if (duration_ == 0) {
    end("a frame duration of 0");
    return false;
  }
  if (width < 16 || width > KYP::kMaxWidth || height < 16 || height > KYP::kMaxHeight || width % 16 || height % 16) {
    char why[64];
    std::snprintf(why, sizeof why, "a frame size of %d x %d", width, height);
    end(why);
    return false;
  }
  // The duration is 16.16 milliseconds: 40 ms is stored as 2621440, which gives very nearly 25
  // frames per second.
  frameRate_ = 1000.0f / (static_cast<float>(duration_) * (1.0f / 65535.0f));
  width_ = width;
  height_ = height;
  // One frame beyond the caller's share, for the reference.
  const int count = (decoder_ && decoder_->frames > 0 ? decoder_->frames : 1) + 1;
  // Full-size Y, quarter-size U and V, and the 16-byte header: 640 x 480 needs 460816 bytes.
  const std::int32_t bytes = width * height * 3 / 2 + 16;
  for (int i = 0; i < count; ++i) {
    auto* f = new KYP_FRAME;
    f->m_Shape = static_cast<std::uint8_t*>(MEM_alloc("KYP_FRAME::m_Shape", bytes, 0));
    if (!f->m_Shape) {
      delete f;
      // Frames made before a failed allocation stay on the free list, where the destructor finds
      // them.
      end("no memory for the frame pool");
      return false;
    }
    std::memset(f->m_Shape, 0, static_cast<std::size_t>(bytes));
    f->m_Shape[0] = KYP::kFrameShapeType;
    BYTES_writeLE(f->m_Shape + 4, static_cast<std::uint32_t>(width), 2);
    BYTES_writeLE(f->m_Shape + 6, static_cast<std::uint32_t>(height), 2);
    f->next = free_;
    free_ = f;
  }
  // Cleared only on success. Later chunks are decoded with the size and duration stored here.
  firstChunk_ = false;
  return true;
}

int KYP_CODEC_INTERNAL::framesInUse() const {
  int n = 0;
  for (const KYP_FRAME* f = used_; f; f = f->next) ++n;
  return n;
}

KYP_FRAME* KYP_CODEC_INTERNAL::take(int uses, const char* who) {
  if (!free_) {
    // Only the reference is out: the chunk stream itself asks for more frames
    // than the pool has. Otherwise the caller kept frames it was given.
    if (framesInUse() <= (reference_ ? 1 : 0)) {
      end("the chunk stream needs more frames than the pool holds");
      return nullptr;
    }
    PRINT_error("KYP_CODEC_INTERNAL::%s() out of frames did you call CODEC::ReleaseFrame( FRAME *Frame )\n", who);
  }
  KYP_FRAME* f = free_;
  free_ = f->next;
  f->next = used_;
  used_ = f;
  f->useCount = uses;
  return f;
}

// Two uses, one for the codec's reference and one for the caller; the frame returns to the pool
// when both are released.
KYP_FRAME* KYP_CODEC_INTERNAL::CreateIorP() { return take(2, "CreateIorP"); }
// One use, the caller's, because a droppable frame does not become the reference.
KYP_FRAME* KYP_CODEC_INTERNAL::CreateB() { return take(1, "CreateB"); }

void KYP_CODEC_INTERNAL::ReleaseFrame(KYP_FRAME* frame) {
  // A frame already back in the pool has a count of 0, so releasing it again cannot link it into
  // the free list twice.
  if (!frame || frame->useCount <= 0) return;
  if (--frame->useCount > 0) return;
  for (KYP_FRAME** at = &used_; *at; at = &(*at)->next)
    if (*at == frame) {
      *at = frame->next;
      frame->next = free_;
      free_ = frame;
      return;
    }
}

KYP_FRAME* KYP_CODEC_INTERNAL::decode(const std::uint8_t* chunk, std::uint32_t size) {
  const std::uint32_t tag = KYP::chunkTag(chunk);
  KYP_FRAME* frame = nullptr;
  if (tag == KYP::TAG_KEY) {
    // A key frame copies nothing from the old reference, so that use is given up before a frame is
    // taken and the pool can reuse it. A predicted frame must keep it until decoding is done.
    if (reference_) ReleaseFrame(reference_);
    reference_ = nullptr;
    frame = CreateIorP();
  } else if (tag == KYP::TAG_PREDICTED) {
    frame = CreateIorP();
  } else {
    frame = CreateB();
  }
  if (!frame) return nullptr;
  const bool intra = tag == KYP::TAG_KEY;
  // The subtraction cannot wrap, because fetch lets through only chunks of at least the header
  // size.
  KYP::BitReader in(chunk + KYP::kChunkHeader, size - KYP::kChunkHeader);
  KYP::QuantTable quant;
  KYP::buildQuantTable(static_cast<std::int8_t>(chunk[21]), &quant);
  const KYP::Planes out = KYP::planesOf(frame);
  KYP::Planes refPlanes{};
  const KYP::Planes* ref = nullptr;
  if (reference_) {
    refPlanes = KYP::planesOf(reference_);
    ref = &refPlanes;
  }
  const int across = width_ / 16, down = height_ / 16;
  for (int m = 0; m < across * down; ++m) {
    if (!KYP::decodeMacroblock(in, intra, quant, out, ref, m % across, m / across, width_, height_)) {
      KYP::message("KYP: frame %d: macroblock %d refused or cut short; the frame ends there\n", consumed_ - 1, m);
      KYP::fillRest(m, out, ref, width_, height_);
      break;
    }
  }
  // The new frame replaces the reference only after it is complete, since its blocks were copied
  // from the old one. Droppable frames leave the reference alone, which is why getFrame can skip
  // them without harming later frames.
  if (tag == KYP::TAG_PREDICTED) {
    if (reference_) ReleaseFrame(reference_);
    reference_ = frame;
  } else if (tag == KYP::TAG_KEY) {
    reference_ = frame;
  }
  return frame;
}

KYP_FRAME* KYP_CODEC_INTERNAL::getFrame(int n) {
  if (ended_) return nullptr;
  std::uint32_t size = 0;
  const std::uint8_t* chunk = fetch(&size);
  if (chunk && firstChunk_) {
    if (!createPool(chunk, size)) {
      release(chunk);
      return nullptr;
    }
  } else if (chunk) {
    // consumed_ already includes the chunk just fetched. With 6 consumed, asking for 10 gives 4,
    // and everything up to the next key frame is skipped. Asking for 8 gives 2, and at most two
    // droppable chunks go, stopping at the first chunk that other frames may need.
    const int d = n - consumed_;
    if (d > 2) {
      while (chunk && KYP::chunkTag(chunk) != KYP::TAG_KEY) {
        release(chunk);
        chunk = fetch(&size);
      }
    } else {
      for (int i = 0; i < d && chunk && KYP::chunkTag(chunk) == KYP::TAG_DROPPABLE; ++i) {
        release(chunk);
        chunk = fetch(&size);
      }
    }
  }
  // A predicted frame needs its reference: without one, wait for a key frame.
  while (chunk && !reference_ && KYP::chunkTag(chunk) != KYP::TAG_KEY) {
    if (!waitedForKey_) KYP::message("KYP: predicted frame without a key frame skipped\n");
    waitedForKey_ = true;
    release(chunk);
    chunk = fetch(&size);
  }
  if (!chunk) {
    // At the end of the stream the reference goes back to the pool, leaving only the caller's
    // frames in use.
    if (reference_) ReleaseFrame(reference_);
    reference_ = nullptr;
    return nullptr;
  }
  KYP_FRAME* frame = decode(chunk, size);
  release(chunk);
  return frame;
}
