/*
 * Serialises animation objects into one byte image in which a pointer is stored as an offset from
 * the image start, with its position noted in a separate list. Each AnimBankWriter method checks
 * its source, appends an object through ImageOut and returns its offset, so anything pointed to
 * must be written first; 0 stands for null and for failure. Named objects are collected by add,
 * and finish appends the sorted tables and the bank header. The image can then be relocated in
 * memory by PlacedImage or turned into an object file by writeAnimObject. The lossy encoders track
 * the value a reader rebuilds, which stops errors from adding up.
 */
#include "tools/anim_writer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "port/addr32.h"
#include "tools/elf_writer.h"

namespace tools {

namespace {

constexpr float kPi = 3.14159265f;
constexpr std::size_t kPage = 4096;

// Kind numbers, as the library has them.
enum : int {
  kSignature = 0,
  kEvents = 1,
  kRaw = 2,
  kCurveFrame = 10,
  kCurveFrameQuat = 11,
  kCurveKey = 12,
  kCurveKeyQuat = 13,
  kAngle = 14,
  kGroup = 15,
  kState = 16,
  kQuat3 = 17,
  kQuat4 = 18,
  kEulerAxis = 19,
  kVec3 = 20,
  kScalar = 21,
  kHalfQuat = 22,
  kScaledVec3 = 23,
};

std::uint32_t floatBits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

int roundClamp(float v, int lo, int hi) {
  // NaN is the one value that differs from itself; it becomes the lowest code because rounding it
  // would give no defined number.
  if (!(v == v)) return lo;
  const long r = std::lround(v);
  return static_cast<int>(std::min<long>(std::max<long>(r, lo), hi));
}

// Maps codes 0 to 65535 onto -1 to 1 for offsets, while span16 uses the same step without the
// shift, 0 to 2, for widths. No code gives exactly 0.
float unit16(int q) { return static_cast<float>(q) * 2.0f / 65535.0f - 1.0f; }
float span16(int q) { return static_cast<float>(q) * 2.0f / 65535.0f; }

}  // namespace

// Appends to a writer's image.
class ImageOut {
 public:
  explicit ImageOut(AnimBankWriter& w) : b_(w.bytes_), p_(w.pointers_) {}
  std::uint32_t size() const { return static_cast<std::uint32_t>(b_.size()); }
  void align(std::uint32_t n) {
    while (b_.size() % n) b_.push_back(0);
  }
  void u8(std::uint32_t v) { b_.push_back(static_cast<std::uint8_t>(v)); }
  // Low byte first, whatever the machine's own order; the wider writes are built on this one.
  void u16(std::uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(std::uint32_t v) {
    u16(v);
    u16(v >> 16);
  }
  void f32(float v) { u32(floatBits(v)); }
  // A pointer to an image offset; 0 writes null.
  void pointer(std::uint32_t target) {
    // The position is noted before the four bytes are written, while size() still names the
    // field's own offset. Nulls are not noted, so relocation leaves them 0.
    if (target) p_.push_back(size());
    u32(target);
  }
  void patchU32(std::uint32_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  void patchPointer(std::uint32_t at, std::uint32_t target) {
    if (target) p_.push_back(at);
    patchU32(at, target);
  }
  void bytes(const void* data, std::size_t n) {
    const auto* s = static_cast<const std::uint8_t*>(data);
    b_.insert(b_.end(), s, s + n);
  }
  // n-1 key times; 0 (null) when there are none.
  std::uint32_t keyTimes(const std::vector<std::uint16_t>& times) {
    // Returning 0 makes pointer() write null, which is how an object without key times is marked.
    if (times.empty()) return 0;
    align(4);
    const std::uint32_t at = size();
    for (std::uint16_t t : times) u16(t);
    align(4);
    return at;
  }
  std::uint32_t shorts(const std::vector<std::uint16_t>& values) {
    if (values.empty()) return 0;
    align(4);
    const std::uint32_t at = size();
    for (std::uint16_t v : values) u16(v);
    align(4);
    return at;
  }
  std::uint32_t byteList(const std::vector<std::uint8_t>& values) {
    if (values.empty()) return 0;
    align(4);
    const std::uint32_t at = size();
    for (std::uint8_t v : values) u8(v);
    align(4);
    return at;
  }

 private:
  std::vector<std::uint8_t>& b_;
  std::vector<std::uint32_t>& p_;
};

// --- Placement ------------------------------------------------------------------------------

PlacedImage::PlacedImage(const RelocImage& image) {
  size_ = image.bytes.size();
  // Rounds up to whole pages and adds one for the guard: 5000 bytes give a body of 8192 and a
  // mapping of 12288.
  const std::size_t body = (size_ + kPage - 1) & ~(kPage - 1);
  mapped_ = body + kPage;
  auto* m = static_cast<std::uint8_t*>(port::lowAlloc(mapped_));
  if (!m) return;
  // The image ends where an inaccessible page begins, so reading past its
  // last byte faults at once.
  mprotect(m + body, kPage, PROT_NONE);
  // For 5000 bytes the image starts 3192 into the mapping. Its address is therefore only as
  // aligned as its size; finish() ends on a multiple of 4, which keeps 4-byte fields aligned.
  base_ = m + body - size_;
  std::memcpy(base_, image.bytes.data(), size_);
  symbol_ = image.symbol;
  const std::uint32_t base32 = port::toAddr32(base_);
  // Each noted field holds an offset, and adding the base turns it into an address. Fields are 32
  // bits wide, so the memory has to lie low enough for that. Positions running past the end are
  // skipped.
  for (std::uint32_t at : image.pointers) {
    if (at + 4 > size_) continue;
    std::uint32_t v;
    std::memcpy(&v, base_ + at, 4);
    v += base32;
    std::memcpy(base_ + at, &v, 4);
  }
}

PlacedImage::~PlacedImage() {
  if (!base_) return;
  // Undoes the placement sum to find the start of the mapping: with 5000 bytes, base_ + 5000 -
  // 8192.
  std::uint8_t* m = base_ + size_ - (mapped_ - kPage);
  port::lowFree(m, mapped_);
}

// --- Helpers -----------------------------------------------------------------------------------

std::uint8_t angleSample(float degrees) {
  // Spreads -180 to 180 degrees over 0 to 255, about 1.41 degrees a step; 0 degrees becomes 128.
  // Angles outside are clamped and not wrapped, so 190 is stored as 180.
  return static_cast<std::uint8_t>(roundClamp((degrees + 180.0f) * 255.0f / 360.0f, 0, 255));
}

std::uint16_t truncatedFloat(float v) {
  const std::uint32_t b = floatBits(v);
  const std::uint32_t sign = b >> 31;
  const std::uint32_t magnitude = b & 0x7FFFFFFFu;
  std::uint32_t rounded = (magnitude + 0x4000u) >> 15;
  // Rounding must not carry into the exponent's top bit, which is not stored.
  if (rounded & 0x8000u) rounded = magnitude >> 15;
  return static_cast<std::uint16_t>((sign << 15) | (rounded & 0x7FFFu));
}

// --- Writer ------------------------------------------------------------------------------------

AnimBankWriter::AnimBankWriter() : bytes_(16, 0) {}

AnimBankWriter::Ref AnimBankWriter::fail(const std::string& message) {
  // The image begins with 16 zero bytes, so no object has offset 0 and a zero result cannot be
  // mistaken for one. A later failure replaces the message.
  error_ = message;
  return 0;
}

void AnimBankWriter::add(const std::string& name, Ref data) { entries_.emplace_back(name, data); }

AnimBankWriter::Ref AnimBankWriter::properties(std::vector<Property> entries) {
  // Entries are stored by ascending key, and the order of equal keys is not kept.
  std::sort(entries.begin(), entries.end(), [](const Property& a, const Property& b) { return a.key < b.key; });
  ImageOut o(*this);
  o.align(4);
  const Ref at = o.size();
  o.u32(static_cast<std::uint32_t>(entries.size()));
  for (const Property& p : entries) {
    o.u16(p.key);
    o.u16(0);
    o.u32(p.value);
  }
  return at;
}

AnimBankWriter::Ref AnimBankWriter::signature(const SignatureSource& s) {
  std::vector<std::uint32_t> table;
  std::uint32_t frameWords = 0;
  // Each bone contributes its code count and then the codes. A bone with a quaternion and one
  // other code adds 3 table words and 4 + 3 = 7 words to each frame.
  for (const auto& codes : s.bones) {
    table.push_back(static_cast<std::uint32_t>(codes.size()));
    for (std::uint32_t c : codes) {
      table.push_back(c);
      frameWords += c == kSigQuat ? 4 : 3;
    }
  }
  for (const auto& f : s.frames)
    if (f.size() != frameWords) return fail("signature: a frame does not match the table");
  ImageOut o(*this);
  o.align(4);
  const Ref at = o.size();
  o.u16(kSignature);
  o.u16(s.id);
  o.u32(static_cast<std::uint32_t>(table.size()));
  o.u32(frameWords);
  o.u32(static_cast<std::uint32_t>(s.frames.size()));
  // The table goes out twice in a row, although the size in the header counts one copy.
  for (int t = 0; t < 2; ++t)
    for (std::uint32_t w : table) o.u32(w);
  for (const auto& f : s.frames)
    for (float v : f) o.f32(v);
  return at;
}

AnimBankWriter::Ref AnimBankWriter::events(std::uint16_t id, const std::vector<EventSource>& events) {
  ImageOut o(*this);
  o.align(4);
  const Ref at = o.size();
  o.u16(kEvents);
  o.u16(id);
  o.u32(static_cast<std::uint32_t>(events.size()));
  // Every event takes 16 bytes and keeps the order of the source; nothing is sorted by time here.
  for (const EventSource& e : events) {
    o.u32(e.handler);
    o.f32(e.time);
    o.bytes(e.payload, 8);
  }
  return at;
}

AnimBankWriter::Ref AnimBankWriter::raw(const RawSource& s) {
  const std::size_t c = s.offsets.size();
  for (const auto& f : s.frames)
    if (f.size() != c) return fail("raw: a frame does not have one value per channel");
  ImageOut o(*this);
  o.align(4);
  const Ref at = o.size();
  o.u16(kRaw);
  o.u16(s.id);
  o.u16(static_cast<std::uint32_t>(c));
  o.u16(static_cast<std::uint32_t>(s.frames.size()));
  for (std::uint16_t off : s.offsets) o.u16(off);
  // An odd number of 16-bit offsets would leave the floats off a 4-byte boundary: three channels
  // give 8 + 6 bytes, and the pad makes 16.
  if (c % 2) o.u16(0);
  for (const auto& f : s.frames)
    for (float v : f) o.f32(v);
  return at;
}

AnimBankWriter::Ref AnimBankWriter::angle(const AngleSource& s) {
  int step = 1;
  // When several of these bits are set the lowest one decides, and with none of them the step is
  // 1.
  if (s.flags & 0x08)
    step = 1;
  else if (s.flags & 0x10)
    step = 2;
  else if (s.flags & 0x20)
    step = 4;
  else if (s.flags & 0x40)
    step = 8;
  if (s.length == 0) return fail("angle: no frames");
  // There must be a sample at or beyond the last frame. Ten frames at step 4 need 9 / 4 + 2 = 4
  // samples, at frames 0, 4, 8 and 12.
  const std::size_t needed = static_cast<std::size_t>((s.length - 1) / step + 2);
  if (s.degrees.size() < needed) return fail("angle: too few samples");
  ImageOut o(*this);
  o.align(4);
  const Ref at = o.size();
  o.u16(kAngle);
  o.u16(s.id);
  o.u16(s.length);
  o.u16(0);
  o.u8(s.flags);
  o.u8(s.sampleOffset);
  // The header byte above keeps the source's value, but the gap in front of the samples is at
  // least two bytes.
  const int h = s.sampleOffset < 2 ? 2 : s.sampleOffset;
  for (int i = 0; i < h; ++i) o.u8(0);
  for (float d : s.degrees) o.u8(angleSample(d));
  return at;
}

AnimBankWriter::Ref AnimBankWriter::state(const StateSource& s) {
  // Pack each key as the reader unpacks it: bit fields from the top of the
  // byte at the cursor, whole-byte fields at the cursor.
  struct Place {
    std::size_t cursor;
    int bit;
  };
  // The layout is worked out once from the fields and then used for all keys. Encodings 0, 1 and 2
  // take 1, 2 and 4 bits; 3, 4 and 5 take 1, 2 and 4 bytes. Two 4-bit fields and a byte field, for
  // example, give a packed size of 2.
  std::vector<Place> places;
  std::size_t cursor = 0;
  int b = 0;
  for (const StateField& f : s.fields) {
    places.push_back({cursor, b});
    switch (f.encoding) {
      case 0:
      case 1:
      case 2:
        b += 1 << f.encoding;
        // A field has to fit in what is left of its byte: 1 + 4 + 4 bits fails at the second 4-bit
        // field.
        if (b > 8) return fail("state: a bit field spans two bytes");
        break;
      case 3:
      case 4:
      case 5:
        // The reader takes whole bytes at the cursor even after part of it was read.
        if (b != 0) return fail("state: a byte field after bits that leave their byte unfilled");
        cursor += f.encoding == 3 ? 1 : (f.encoding == 4 ? 2 : 4);
        break;
      default:
        break;
    }
    if (b >= 8) {
      ++cursor;
      b = 0;
    }
  }
  // A last byte that is only partly filled still counts.
  const std::size_t packedSize = cursor + (b ? 1 : 0);
  // The extra 4 bytes are the key's time. The total is stored in one byte, hence the limit of 255.
  const std::size_t keySize = 4 + packedSize;
  if (keySize > 255) return fail("state: keys too large");
  std::vector<std::vector<std::uint8_t>> packed;
  for (const StateKey& k : s.keys) {
    if (k.values.size() < s.fields.size()) return fail("state: a key lacks values");
    std::vector<std::uint8_t> bytes(packedSize, 0);
    for (std::size_t i = 0; i < s.fields.size(); ++i) {
      const std::uint32_t v = k.values[i];
      const Place& p = places[i];
      const int encoding = s.fields[i].encoding;
      if (encoding <= 2) {
        const int bits = 1 << encoding;
        // The first field takes the highest bits: a 4-bit value 5 at bit 0 becomes 0x50, and the
        // next one fills the low half. Higher bits of the value are masked off so they cannot
        // spill into a neighbour.
        bytes[p.cursor] |= static_cast<std::uint8_t>((v & ((1u << bits) - 1)) << (8 - p.bit - bits));
      } else if (encoding <= 5) {
        const int n = encoding == 3 ? 1 : (encoding == 4 ? 2 : 4);
        for (int j = 0; j < n; ++j) bytes[p.cursor + j] = static_cast<std::uint8_t>(v >> (8 * j));
      }
    }
    packed.push_back(std::move(bytes));
  }
  ImageOut o(*this);
  o.align(4);
  const Ref at = o.size();
  o.u16(kState);
  o.u16(s.id);
  o.u16(s.duration);
  o.u16(static_cast<std::uint32_t>(s.keys.size()));
  o.u8(static_cast<std::uint32_t>(s.fields.size()));
  o.u8(static_cast<std::uint32_t>(keySize));
  // Encoding sits in the top 3 bits, width in the next 2 and offset in the low 11, so encoding 3,
  // width 1 and offset 100 give 0x6864. The offset is not masked and must stay below 2048.
  for (const StateField& f : s.fields)
    o.u16((static_cast<std::uint32_t>(f.encoding) << 13) | (static_cast<std::uint32_t>(f.width & 3) << 11) | f.offset);
  o.align(4);
  // Keys follow each other without padding, so with a key size of 6 the second key's time is not
  // on a 4-byte boundary.
  for (std::size_t k = 0; k < s.keys.size(); ++k) {
    o.f32(s.keys[k].time);
    o.bytes(packed[k].data(), packed[k].size());
  }
  return at;
}

AnimBankWriter::Ref AnimBankWriter::group(std::uint16_t id, std::uint16_t duration, const std::vector<Ref>& children,
                                          Ref properties) {
  ImageOut o(*this);
  o.align(4);
  const Ref at = o.size();
  o.u16(kGroup);
  o.u16(id);
  o.pointer(properties);
  o.u16(static_cast<std::uint32_t>(children.size()));
  o.u16(duration);
  // Children are offsets returned by earlier calls, so a tree is written from the leaves up. A
  // child of 0, as a failed call returns, becomes a null pointer.
  for (Ref c : children) o.pointer(c);
  return at;
}

// --- Delta-row curves ----------------------------------------------------------------------------

AnimBankWriter::Ref AnimBankWriter::curve(int kind, const CurveSource& s) {
  if (kind < kCurveFrame || kind > kCurveKeyQuat) return fail("curve: not a curve kind");
  const bool times = kind == kCurveKey || kind == kCurveKeyQuat;
  const bool quat = kind == kCurveFrameQuat || kind == kCurveKeyQuat;
  const std::size_t c = s.channels.size();
  // With no channels the key count comes from the key times, or is 1 for the kinds without them.
  const std::size_t n = c ? s.channels[0].size() : (times ? s.keyTimes.size() + 1 : 1);
  if (n == 0 || n > 65535) return fail("curve: key count out of range");
  for (const auto& ch : s.channels)
    if (ch.size() != n) return fail("curve: channels of different lengths");
  if (s.bits != 4 && s.bits != 8 && s.bits != 16) return fail("curve: bits must be 4, 8 or 16");
  // The quaternion kinds use four channels per output and so have a quarter as many offsets.
  if (s.offsets.size() != (quat ? c / 4 : c)) return fail("curve: one offset per output");
  if (times && s.keyTimes.size() != n - 1) return fail("curve: n-1 key times");
  const int top = (1 << s.bits) - 1;

  // Per channel: the delta offset a and scale b cover every step, then each
  // key is quantised against the value the reader rebuilds.
  std::vector<float> a(c), b(c);
  std::vector<std::vector<std::uint32_t>> q(c, std::vector<std::uint32_t>(n > 0 ? n - 1 : 0));
  for (std::size_t i = 0; i < c; ++i) {
    const auto& v = s.channels[i];
    float lo = 0.0f, hi = 0.0f;
    for (std::size_t k = 0; k + 1 < n; ++k) {
      const float d = v[k + 1] - v[k];
      if (k == 0 || d < lo) lo = d;
      if (k == 0 || d > hi) hi = d;
    }
    // Widening by 2 percent leaves room to correct earlier rounding, and the small constant keeps
    // the scale above zero when all steps are equal. Steps from 0 to 1 at 8 bits give an offset of
    // -0.02 and a scale of 1.04 / 255.
    const float margin = (hi - lo) * 0.02f + 1e-6f;
    a[i] = lo - margin;
    b[i] = (hi - lo + 2.0f * margin) / static_cast<float>(top);
    // The running value starts from the first key, which is stored as a float, and then follows
    // the codes. Taking each step from it and not from the previous source key corrects the last
    // rounding error in the next step.
    float r = v[0];
    for (std::size_t k = 0; k + 1 < n; ++k) {
      const int qi = roundClamp((v[k + 1] - r - a[i]) / b[i], 0, top);
      q[i][k] = static_cast<std::uint32_t>(qi);
      r += static_cast<float>(qi) * b[i] + a[i];
    }
  }

  ImageOut o(*this);
  o.align(4);
  const Ref curveAt = o.size();
  o.u16(static_cast<std::uint32_t>(c));
  o.u8(static_cast<std::uint32_t>(s.bits));
  o.u8(0);
  // Since the first value is stored here, n keys need only n - 1 delta rows.
  for (std::size_t i = 0; i < c; ++i) {
    o.f32(a[i]);
    o.f32(b[i]);
    o.f32(s.channels[i][0]);
  }
  for (std::size_t k = 0; k + 1 < n; ++k) {
    // Two channels share a byte, the even one in the low half. An odd channel count leaves the
    // last high half zero, so each row starts on a byte.
    if (s.bits == 4) {
      for (std::size_t i = 0; i < c; i += 2) o.u8(q[i][k] | (i + 1 < c ? q[i + 1][k] << 4 : 0u));
    } else {
      for (std::size_t i = 0; i < c; ++i) s.bits == 8 ? o.u8(q[i][k]) : o.u16(q[i][k]);
    }
  }
  const Ref timesAt = times ? o.keyTimes(s.keyTimes) : 0;
  o.align(4);
  // The object comes after the data it points to, so the returned offset is not where this call
  // began writing.
  const Ref at = o.size();
  o.u16(static_cast<std::uint32_t>(kind));
  o.u16(s.id);
  o.pointer(curveAt);
  if (times) {
    o.pointer(timesAt);
    o.u16(static_cast<std::uint32_t>(n));
  } else {
    o.u16(static_cast<std::uint32_t>(n));
  }
  for (std::uint16_t off : s.offsets) o.u16(off);
  return at;
}

// --- Block-delta kinds ---------------------------------------------------------------------------

namespace {

// The stored form of one channel of a block kind: full keys and deltas as the
// reader consumes them.
struct EncodedChannel {
  // Written once per channel, between the object header and the key blocks; it holds the codes a
  // reader needs to undo the quantisation.
  std::vector<std::uint8_t> record;
  std::vector<std::vector<std::uint8_t>> full;   // per key (used at block starts)
  std::vector<std::vector<std::uint8_t>> delta;  // per key (used elsewhere)
};

void put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}

void put32f(std::vector<std::uint8_t>& v, float f) {
  const std::uint32_t x = floatBits(f);
  put16(v, x);
  put16(v, x >> 16);
}

// With a shift of 2, keys 0, 4 and 8 start blocks; with 0 every key does and no deltas are used.
bool blockStart(std::size_t k, int shift) { return (k & ((std::size_t{1} << shift) - 1)) == 0; }

// The lowest and highest step between consecutive keys inside blocks,
// widened by one quantisation step of `levels` each way: steps are taken from
// the rebuilt values, which lie up to half a step off the source.
void stepRange(const std::vector<float>& v, int shift, int levels, float* lo, float* hi) {
  bool any = false;
  *lo = *hi = 0.0f;
  for (std::size_t k = 1; k < v.size(); ++k) {
    // A key at a block start is stored whole, so the step leading to it needs no code and must not
    // widen the range.
    if (blockStart(k, shift)) continue;
    const float d = v[k] - v[k - 1];
    if (!any || d < *lo) *lo = d;
    if (!any || d > *hi) *hi = d;
    any = true;
  }
  const float step = (*hi - *lo) / static_cast<float>(levels);
  *lo -= step;
  *hi += step;
}

// Kinds 20 and 21: one component. The reader's working values from the
// record, then every key quantised against the rebuilt value.
void encodeScalar(const std::vector<float>& v, int shift, std::vector<std::uint16_t>& fullQ,
                  std::vector<std::uint8_t>& deltaQ, float base, float range, std::uint16_t* offQ,
                  std::uint16_t* scaleQ) {
  float lo, hi;
  stepRange(v, shift, 255, &lo, &hi);
  int off = 0, scale = 0;
  // A constant component has a range of 0; skipping this avoids dividing by it. All codes then
  // stay 0 and each key rebuilds as the base.
  if (range > 0.0f) {
    // Rounding down puts the delta offset at or below the lowest step, and the scale below is
    // rounded up so that the top code reaches the highest. With range 10 and steps from -2 to 3
    // the codes are 26214 and 16385.
    off = std::clamp(static_cast<int>(std::floor((lo / range + 1.0f) * 65535.0f / 2.0f)), 0, 65535);
    const float m2 = range * (2.0f * static_cast<float>(off) / 65535.0f) - range;
    scale = std::clamp(static_cast<int>(std::ceil((hi - m2) * 65535.0f / (2.0f * range))) + 1, 0, 65535);
  }
  *offQ = static_cast<std::uint16_t>(off);
  *scaleQ = static_cast<std::uint16_t>(scale);
  const float m0 = base, m1 = range / 65535.0f;
  // Computed from the stored code and not from the exact lowest step, because the code is all a
  // reader has.
  const float m2 = range * (2.0f * static_cast<float>(off) / 65535.0f) - range;
  const float m3 = range * 2.0f * static_cast<float>(scale) / 65535.0f / 255.0f;
  float r = 0.0f;
  fullQ.assign(v.size(), 0);
  deltaQ.assign(v.size(), 0);
  for (std::size_t k = 0; k < v.size(); ++k) {
    // Block starts reset the running value from a full 16-bit code, so rounding errors do not
    // cross blocks.
    if (blockStart(k, shift)) {
      const int q = m1 > 0.0f ? roundClamp((v[k] - m0) / m1, 0, 65535) : 0;
      fullQ[k] = static_cast<std::uint16_t>(q);
      r = static_cast<float>(q) * m1 + m0;
    } else {
      const int q = m3 > 0.0f ? roundClamp((v[k] - r - m2) / m3, 0, 255) : 0;
      deltaQ[k] = static_cast<std::uint8_t>(q);
      r += static_cast<float>(q) * m3 + m2;
    }
  }
}

// A delta base and range (u16 codes) that cover [lo, hi]; step = range / levels.
void deltaCodes(float lo, float hi, int* baseQ, int* rangeQ) {
  *baseQ = std::clamp(static_cast<int>(std::floor((lo + 1.0f) * 65535.0f / 2.0f)), 0, 65535);
  // The range is measured from the rounded base, so what was lost by rounding down is covered too.
  // The base cannot go below -1, and steps lower than that are clamped.
  const float base = unit16(*baseQ);
  *rangeQ = std::clamp(static_cast<int>(std::ceil((hi - base) * 65535.0f / 2.0f)) + 1, 0, 65535);
}

// Flips quaternions so consecutive keys lie in one hemisphere.
std::vector<float> continuous(const std::vector<float>& q) {
  // A quaternion and its negative are the same rotation, but a change of sign between keys would
  // look like a huge step and ruin the delta range. Each key is compared with the already flipped
  // one before it: 0,0,0,1 followed by 0,0,0,-1 becomes the same key twice.
  std::vector<float> out = q;
  for (std::size_t k = 1; k * 4 < out.size(); ++k) {
    float d = 0.0f;
    for (int x = 0; x < 4; ++x) d += out[4 * k + x] * out[4 * (k - 1) + x];
    if (d < 0.0f)
      for (int x = 0; x < 4; ++x) out[4 * k + x] = -out[4 * k + x];
  }
  return out;
}

void rebuildW(float* v, bool negative) {
  // The fourth component follows from unit length: 0.6, 0, 0 gives 0.8. Rounding can push the
  // first three past length 1; they are then scaled back and w is 0. The change is made in place,
  // so the next delta starts from the scaled values.
  const float n = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (n > 1.0f) {
    const float s = std::sqrt(n);
    v[0] /= s;
    v[1] /= s;
    v[2] /= s;
    v[3] = 0.0f;
  } else {
    const float w = std::sqrt(1.0f - n);
    v[3] = negative ? -w : w;
  }
}

EncodedChannel encodeQuat3(const std::vector<float>& src, int shift) {
  const std::vector<float> q = continuous(src);
  const std::size_t n = q.size() / 4;
  EncodedChannel e;
  int baseQ[3], rangeQ[3];
  for (int x = 0; x < 3; ++x) {
    std::vector<float> comp(n);
    for (std::size_t k = 0; k < n; ++k) comp[k] = q[4 * k + x];
    float lo, hi;
    // The first component has 7 delta bits, not 8, because the lowest bit of its byte carries the
    // sign of w.
    stepRange(comp, shift, x == 0 ? 127 : 255, &lo, &hi);
    deltaCodes(lo, hi, &baseQ[x], &rangeQ[x]);
  }
  for (int x = 0; x < 3; ++x) put16(e.record, static_cast<std::uint32_t>(baseQ[x]));
  for (int x = 0; x < 3; ++x) put16(e.record, static_cast<std::uint32_t>(rangeQ[x]));
  const float base[3] = {unit16(baseQ[0]), unit16(baseQ[1]), unit16(baseQ[2])};
  const float step[3] = {span16(rangeQ[0]) / 127.0f, span16(rangeQ[1]) / 255.0f, span16(rangeQ[2]) / 255.0f};
  const int levels[3] = {127, 255, 255};
  float r[4] = {};
  for (std::size_t k = 0; k < n; ++k) {
    const float* t = &q[4 * k];
    const bool negative = t[3] < 0.0f;
    std::vector<std::uint8_t> full, delta;
    if (blockStart(k, shift)) {
      const int x = roundClamp((t[0] + 1.0f) * 32767.0f / 2.0f, 0, 32767);
      const int y = roundClamp((t[1] + 1.0f) * 65535.0f / 2.0f, 0, 65535);
      const int z = roundClamp((t[2] + 1.0f) * 65535.0f / 2.0f, 0, 65535);
      // A full key takes 6 bytes: 15 bits of x with the sign of w below them, then 16 bits each
      // for y and z.
      put16(full, static_cast<std::uint32_t>(x << 1) | (negative ? 1u : 0u));
      put16(full, static_cast<std::uint32_t>(y));
      put16(full, static_cast<std::uint32_t>(z));
      r[0] = static_cast<float>(x) * 2.0f / 32767.0f - 1.0f;
      r[1] = unit16(y);
      r[2] = unit16(z);
    } else {
      int qv[3];
      for (int i = 0; i < 3; ++i) {
        qv[i] = step[i] > 0.0f ? roundClamp((t[i] - r[i] - base[i]) / step[i], 0, levels[i]) : 0;
        r[i] += static_cast<float>(qv[i]) * step[i] + base[i];
      }
      delta.push_back(static_cast<std::uint8_t>((qv[0] << 1) | (negative ? 1 : 0)));
      delta.push_back(static_cast<std::uint8_t>(qv[1]));
      delta.push_back(static_cast<std::uint8_t>(qv[2]));
    }
    // Runs after full and delta keys alike, as it may rescale the three values the next step is
    // taken from.
    rebuildW(r, negative);
    e.full.push_back(full);
    e.delta.push_back(delta);
  }
  return e;
}

EncodedChannel encodeQuat4(const std::vector<float>& src, int shift) {
  const std::vector<float> q = continuous(src);
  const std::size_t n = q.size() / 4;
  EncodedChannel e;
  int baseQ[4], rangeQ[4];
  for (int x = 0; x < 4; ++x) {
    std::vector<float> comp(n);
    for (std::size_t k = 0; k < n; ++k) comp[k] = q[4 * k + x];
    float lo, hi;
    stepRange(comp, shift, 63, &lo, &hi);
    deltaCodes(lo, hi, &baseQ[x], &rangeQ[x]);
  }
  for (int x = 0; x < 4; ++x) put16(e.record, static_cast<std::uint32_t>(baseQ[x]));
  for (int x = 0; x < 4; ++x) put16(e.record, static_cast<std::uint32_t>(rangeQ[x]));
  float base[4], step[4];
  for (int x = 0; x < 4; ++x) {
    base[x] = unit16(baseQ[x]);
    step[x] = span16(rangeQ[x]) / 63.0f;
  }
  float r[4] = {};
  for (std::size_t k = 0; k < n; ++k) {
    const float* t = &q[4 * k];
    std::vector<std::uint8_t> full, delta;
    if (blockStart(k, shift)) {
      int c[4];
      for (int x = 0; x < 4; ++x) {
        c[x] = roundClamp((t[x] + 1.0f) * 4095.0f / 2.0f, 0, 4095);
        r[x] = static_cast<float>(c[x]) * 2.0f / 4095.0f - 1.0f;
      }
      // Four 12-bit values fill three shorts. The fourth is split over the low 4 bits of each,
      // highest part first: 0xABC leaves A, B and C in turn.
      put16(full, static_cast<std::uint32_t>((c[0] << 4) | (c[3] >> 8)));
      put16(full, static_cast<std::uint32_t>((c[1] << 4) | ((c[3] >> 4) & 15)));
      put16(full, static_cast<std::uint32_t>((c[2] << 4) | (c[3] & 15)));
    } else {
      int qv[4];
      for (int x = 0; x < 4; ++x) {
        qv[x] = step[x] > 0.0f ? roundClamp((t[x] - r[x] - base[x]) / step[x], 0, 63) : 0;
        r[x] += static_cast<float>(qv[x]) * step[x] + base[x];
      }
      // The same scheme in 3 bytes: 6 bits for each of the first three, with the fourth cut into
      // three pairs of bits. All four components are stored, so nothing has to be rebuilt from
      // unit length.
      delta.push_back(static_cast<std::uint8_t>((qv[0] << 2) | (qv[3] >> 4)));
      delta.push_back(static_cast<std::uint8_t>((qv[1] << 2) | ((qv[3] >> 2) & 3)));
      delta.push_back(static_cast<std::uint8_t>((qv[2] << 2) | (qv[3] & 3)));
    }
    e.full.push_back(full);
    e.delta.push_back(delta);
  }
  return e;
}

EncodedChannel encodeEulerAxis(const std::vector<float>& angles, int shift, float angleA, float angleB,
                               std::uint8_t mode) {
  const std::size_t n = angles.size();
  std::vector<float> a(n), w(n);
  for (std::size_t k = 0; k < n; ++k) {
    // The angles are radians and are stored as half-angle sine and cosine. Signs are not evened
    // out here, so angles inside a block should not wrap: going from 3.1 to -3.1 moves the sine by
    // about -2, more than deltaCodes can hold.
    a[k] = std::sin(angles[k] * 0.5f);
    w[k] = std::cos(angles[k] * 0.5f);
  }
  EncodedChannel e;
  // Maps -pi to pi onto 0 to 65535 and clamps anything outside.
  auto angleCode = [](float v) { return roundClamp((v + kPi) * 65535.0f / (2.0f * kPi), 0, 65535); };
  put16(e.record, static_cast<std::uint32_t>(angleCode(angleA)));
  put16(e.record, static_cast<std::uint32_t>(angleCode(angleB)));
  int baseQ[2], rangeQ[2];
  float lo, hi;
  stepRange(a, shift, 15, &lo, &hi);
  deltaCodes(lo, hi, &baseQ[0], &rangeQ[0]);
  stepRange(w, shift, 15, &lo, &hi);
  deltaCodes(lo, hi, &baseQ[1], &rangeQ[1]);
  put16(e.record, static_cast<std::uint32_t>(baseQ[0]));
  put16(e.record, static_cast<std::uint32_t>(baseQ[1]));
  put16(e.record, static_cast<std::uint32_t>(rangeQ[0]));
  put16(e.record, static_cast<std::uint32_t>(rangeQ[1]));
  e.record.push_back(mode);
  e.record.push_back(0);
  const float base[2] = {unit16(baseQ[0]), unit16(baseQ[1])};
  const float step[2] = {span16(rangeQ[0]) / 15.0f, span16(rangeQ[1]) / 15.0f};
  float r[2] = {};
  for (std::size_t k = 0; k < n; ++k) {
    const float t[2] = {a[k], w[k]};
    std::vector<std::uint8_t> full, delta;
    if (blockStart(k, shift)) {
      for (int x = 0; x < 2; ++x) {
        // Each half of a full key gets one byte: an angle of pi/2 has a sine of 0.707, which is
        // stored as 218.
        const int c = roundClamp((t[x] + 1.0f) * 255.0f / 2.0f, 0, 255);
        full.push_back(static_cast<std::uint8_t>(c));
        r[x] = static_cast<float>(c) * 2.0f / 255.0f - 1.0f;
      }
    } else {
      int qv[2];
      for (int x = 0; x < 2; ++x) {
        qv[x] = step[x] > 0.0f ? roundClamp((t[x] - r[x] - base[x]) / step[x], 0, 15) : 0;
        r[x] += static_cast<float>(qv[x]) * step[x] + base[x];
      }
      // A delta key is a single byte, with the sine's step in the high half and the cosine's in
      // the low half.
      delta.push_back(static_cast<std::uint8_t>((qv[0] << 4) | qv[1]));
    }
    e.full.push_back(full);
    e.delta.push_back(delta);
  }
  return e;
}

EncodedChannel encodeScalarChannel(const std::vector<float>& v, int components, int shift) {
  const std::size_t n = v.size() / components;
  EncodedChannel e;
  std::vector<float> base(components), range(components);
  std::vector<std::uint16_t> offQ(components), scaleQ(components);
  std::vector<std::vector<std::uint16_t>> fullQ(components);
  std::vector<std::vector<std::uint8_t>> deltaQ(components);
  for (int x = 0; x < components; ++x) {
    std::vector<float> comp(n);
    // Components are interleaved in the source, so each is pulled out and encoded on its own; its
    // lowest value becomes the base and its spread the range.
    for (std::size_t k = 0; k < n; ++k) comp[k] = v[components * k + x];
    const auto [lo, hi] = std::minmax_element(comp.begin(), comp.end());
    base[x] = n ? *lo : 0.0f;
    range[x] = n ? *hi - *lo : 0.0f;
    encodeScalar(comp, shift, fullQ[x], deltaQ[x], base[x], range[x], &offQ[x], &scaleQ[x]);
  }
  // The record is grouped by kind of value and not by component. Three components take 12 + 12 + 6
  // + 6 = 36 bytes, one takes 12.
  for (int x = 0; x < components; ++x) put32f(e.record, base[x]);
  for (int x = 0; x < components; ++x) put32f(e.record, range[x]);
  for (int x = 0; x < components; ++x) put16(e.record, offQ[x]);
  for (int x = 0; x < components; ++x) put16(e.record, scaleQ[x]);
  // Both forms are filled for every key, with zeros in the one that does not apply; block() then
  // picks by position.
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<std::uint8_t> full, delta;
    for (int x = 0; x < components; ++x) {
      put16(full, fullQ[x][k]);
      delta.push_back(deltaQ[x][k]);
    }
    e.full.push_back(full);
    e.delta.push_back(delta);
  }
  return e;
}

// The full-key bytes of a constant rotation (kinds 17 and 18).
std::vector<std::uint8_t> constantRotation(int kind, const std::vector<float>& q) {
  std::vector<float> one = q;
  // A short source is padded with zeros and a longer one is cut to four values. A shift of 0 makes
  // the single key a block start, so it has a full form.
  one.resize(4, 0.0f);
  const EncodedChannel e = kind == kQuat3 ? encodeQuat3(one, 0) : encodeQuat4(one, 0);
  return e.full[0];
}

}  // namespace

AnimBankWriter::Ref AnimBankWriter::block(int kind, const BlockSource& s) {
  if (kind < kQuat3 || kind > kScalar) return fail("block: not a block kind");
  // Positions and scalars name their target by a 16-bit offset, the rotation kinds by a bone byte.
  // The checks, the header and the constants all depend on this choice.
  const bool byOffset = kind == kVec3 || kind == kScalar;
  const int values = kind == kScalar || kind == kEulerAxis ? 1 : (kind == kVec3 ? 3 : 4);
  const std::size_t c = s.channels.size();
  const std::size_t n = c ? s.channels[0].size() / values : s.keyTimes.size() + 1;
  if (n == 0 || n > 65535) return fail("block: key count out of range");
  if (s.shift < 0 || s.shift > 16) return fail("block: shift out of range");
  for (const auto& ch : s.channels)
    if (ch.size() != n * values) return fail("block: channels of different lengths");
  if (!s.keyTimes.empty() && s.keyTimes.size() != n - 1) return fail("block: n-1 key times");
  if (byOffset ? s.offsets.size() != c : s.bones.size() != c) return fail("block: one target per channel");
  // The rotation headers hold the channel count in one byte, while the offset kinds have two.
  if (!byOffset && c > 255) return fail("block: too many channels");
  if (kind == kEulerAxis && (s.angleA.size() != c || s.angleB.size() != c || s.modes.size() != c))
    return fail("block: angles and modes per channel");
  const std::size_t constants = s.constants.size();
  if (kind == kEulerAxis && constants) return fail("block: this kind has no constants");
  if (constants && (byOffset ? s.constantOffsets.size() != constants : s.constantBones.size() != constants))
    return fail("block: one target per constant");
  if (constants > 255) return fail("block: too many constants");

  // Encoding comes before the first write, and all checks before that, so a rejected source leaves
  // the image unchanged.
  std::vector<EncodedChannel> enc;
  for (std::size_t i = 0; i < c; ++i) {
    switch (kind) {
      case kScalar:
        enc.push_back(encodeScalarChannel(s.channels[i], 1, s.shift));
        break;
      case kVec3:
        enc.push_back(encodeScalarChannel(s.channels[i], 3, s.shift));
        break;
      case kQuat3:
        enc.push_back(encodeQuat3(s.channels[i], s.shift));
        break;
      case kQuat4:
        enc.push_back(encodeQuat4(s.channels[i], s.shift));
        break;
      default:
        enc.push_back(encodeEulerAxis(s.channels[i], s.shift, s.angleA[i], s.angleB[i], s.modes[i]));
        break;
    }
  }

  ImageOut o(*this);
  const Ref timesAt = o.keyTimes(s.keyTimes);
  const Ref targetsAt = byOffset ? o.shorts(s.offsets) : o.byteList(s.bones);
  o.align(4);
  const Ref at = o.size();
  o.u16(static_cast<std::uint32_t>(kind));
  o.u16(s.id);
  if (byOffset) {
    o.pointer(targetsAt);
    o.pointer(timesAt);
    o.u16(static_cast<std::uint32_t>(n));
    o.u16(static_cast<std::uint32_t>(c));
    o.u8(static_cast<std::uint32_t>(s.shift));
    o.u8(static_cast<std::uint32_t>(constants));
    o.u16(0);
  } else if (kind == kEulerAxis) {
    o.u16(static_cast<std::uint32_t>(n));
    o.u8(static_cast<std::uint32_t>(c));
    o.u8(static_cast<std::uint32_t>(s.shift));
    o.pointer(timesAt);
    o.pointer(targetsAt);
  } else {
    // This header is 18 bytes long, which keeps the 16-bit records behind it on even offsets.
    o.u16(static_cast<std::uint32_t>(n));
    o.u8(static_cast<std::uint32_t>(c));
    o.u8(static_cast<std::uint32_t>(constants));
    o.pointer(timesAt);
    o.pointer(targetsAt);
    o.u8(static_cast<std::uint32_t>(s.shift));
    o.u8(0);
  }
  for (const EncodedChannel& e : enc) o.bytes(e.record.data(), e.record.size());
  // Blocks: the full keys of the block's first key, then one delta row per
  // further key; each block padded to an even length.
  const std::size_t perBlock = std::size_t{1} << s.shift;
  // Ten keys with a shift of 2 give blocks of 4, 4 and 2 keys. Inside a block the rows run key by
  // key, with all channels of one key together.
  for (std::size_t first = 0; first < n; first += perBlock) {
    const std::uint32_t start = o.size();
    for (std::size_t i = 0; i < c; ++i) o.bytes(enc[i].full[first].data(), enc[i].full[first].size());
    for (std::size_t k = first + 1; k < std::min(n, first + perBlock); ++k)
      for (std::size_t i = 0; i < c; ++i) o.bytes(enc[i].delta[k].data(), enc[i].delta[k].size());
    // One three-component quaternion channel with 4 keys takes 6 + 3 * 3 = 15 bytes and is padded
    // to 16. All blocks with the full number of keys therefore have the same size.
    if ((o.size() - start) % 2) o.u8(0);
  }
  if (o.size() % 2) o.u8(0);
  if (byOffset) {
    // Constants of these kinds are plain floats, so their offsets are padded to a 4-byte boundary
    // first; missing components become 0.
    for (std::uint16_t off : s.constantOffsets) o.u16(off);
    while ((o.size() - at) % 4) o.u8(0);
    for (const auto& v : s.constants)
      for (int x = 0; x < values; ++x) o.f32(x < static_cast<int>(v.size()) ? v[x] : 0.0f);
  } else {
    // Constant rotations use the 6-byte full key form, so an odd number of bone bytes needs one
    // pad byte before them.
    for (std::uint8_t bone : s.constantBones) o.u8(bone);
    if ((o.size() - at) % 2) o.u8(0);
    for (const auto& v : s.constants) {
      const std::vector<std::uint8_t> full = constantRotation(kind, v);
      o.bytes(full.data(), full.size());
    }
  }
  return at;
}

// --- Embedded kinds --------------------------------------------------------------------------------

namespace {

// The 24 bytes in front of an embedded data object: its runtime object's place.
void embeddedPrefix(ImageOut& o, int kind) {
  // The prefix is a multiple of 4 long, so the object behind it stays aligned. Callers take their
  // offset after this call, and pointers to the object skip the prefix.
  o.align(4);
  o.u32(0);  // operations
  o.u32(0);  // reserved
  o.u32(static_cast<std::uint32_t>(kind));
  o.u32(0);  // data
  o.u16(0);  // cached key
  o.u8(0);   // rate enabled
  o.u8(0);   // rate
  o.u32(0);  // last mask
}

}  // namespace

AnimBankWriter::Ref AnimBankWriter::halfQuat(const HalfQuatSource& s) {
  const std::size_t c = s.channels.size();
  const std::size_t n = c ? s.channels[0].size() / 4 : s.keyTimes.size() + 1;
  if (n == 0 || n > 65535) return fail("halfQuat: key count out of range");
  for (const auto& ch : s.channels)
    if (ch.size() != 4 * n) return fail("halfQuat: channels of different lengths");
  if (s.bones.size() != c || s.constantBones.size() != s.constants.size()) return fail("halfQuat: one bone each");
  if (c > 255 || s.constants.size() > 255) return fail("halfQuat: too many channels");
  if (!s.keyTimes.empty() && s.keyTimes.size() != n - 1) return fail("halfQuat: n-1 key times");
  ImageOut o(*this);
  const Ref timesAt = o.keyTimes(s.keyTimes);
  // Animated and constant bones share one list, animated ones first; the two counts in the header
  // tell where it splits.
  std::vector<std::uint8_t> bones = s.bones;
  bones.insert(bones.end(), s.constantBones.begin(), s.constantBones.end());
  const Ref bonesAt = o.byteList(bones);
  embeddedPrefix(o, kHalfQuat);
  const Ref at = o.size();
  o.u16(kHalfQuat);
  o.u16(s.id);
  o.pointer(s.properties);
  o.pointer(timesAt);
  o.pointer(bonesAt);
  o.pointer(s.companion);
  o.u16(static_cast<std::uint32_t>(n));
  o.u8(static_cast<std::uint32_t>(c));
  o.u8(static_cast<std::uint32_t>(s.constants.size()));
  // There are no deltas in this kind: each key stores all its quaternions at 8 bytes apiece, and
  // component magnitudes must stay below 2 for truncatedFloat.
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t i = 0; i < c; ++i)
      for (int x = 0; x < 4; ++x) o.u16(truncatedFloat(s.channels[i][4 * k + x]));
  for (const auto& v : s.constants)
    for (int x = 0; x < 4; ++x) o.u16(truncatedFloat(x < static_cast<int>(v.size()) ? v[x] : 0.0f));
  return at;
}

AnimBankWriter::Ref AnimBankWriter::scaledVec3(const ScaledVec3Source& s) {
  const std::size_t c = s.channels.size();
  const std::size_t n = c ? s.channels[0].size() / 3 : s.keyTimes.size() + 1;
  if (n == 0 || n > 65535) return fail("scaledVec3: key count out of range");
  for (const auto& ch : s.channels)
    if (ch.size() != 3 * n) return fail("scaledVec3: channels of different lengths");
  if (s.offsets.size() != c || s.constantOffsets.size() != s.constants.size())
    return fail("scaledVec3: one offset each");
  if (c > 255 || s.constants.size() > 255) return fail("scaledVec3: too many channels");
  if (!s.keyTimes.empty() && s.keyTimes.size() != n - 1) return fail("scaledVec3: n-1 key times");
  ImageOut o(*this);
  const Ref timesAt = o.keyTimes(s.keyTimes);
  std::vector<std::uint16_t> offsets = s.offsets;
  offsets.insert(offsets.end(), s.constantOffsets.begin(), s.constantOffsets.end());
  const Ref offsetsAt = o.shorts(offsets);
  embeddedPrefix(o, kScaledVec3);
  const Ref at = o.size();
  o.u16(kScaledVec3);
  o.u16(s.id);
  o.pointer(s.properties);
  o.pointer(timesAt);
  o.pointer(offsetsAt);
  o.u16(static_cast<std::uint32_t>(n));
  o.u8(static_cast<std::uint32_t>(c));
  o.u8(static_cast<std::uint32_t>(s.constants.size()));
  o.u32(0);
  std::vector<float> scales(3 * c, 0.0f);
  for (std::size_t i = 0; i < c; ++i) {
    for (int x = 0; x < 3; ++x) {
      float m = 0.0f;
      for (std::size_t k = 0; k < n; ++k) m = std::max(m, std::fabs(s.channels[i][3 * k + x]));
      // The largest magnitude over all keys maps to 32767, so with a maximum of 100 the value -100
      // is stored as -32767. Each axis of each channel has its own scale.
      scales[3 * i + x] = m / 32767.0f;
    }
    // A channel's entry is 32 bytes: 16 zero bytes, the three scales and a zero word.
    for (int j = 0; j < 16; ++j) o.u8(0);
    for (int x = 0; x < 3; ++x) o.f32(scales[3 * i + x]);
    o.u32(0);
  }
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t i = 0; i < c; ++i)
      for (int x = 0; x < 3; ++x) {
        const float sc = scales[3 * i + x];
        // An axis that is 0 in every key has a scale of 0, and the test keeps it from being
        // divided by.
        const int q = sc > 0.0f ? roundClamp(s.channels[i][3 * k + x] / sc, -32767, 32767) : 0;
        // The mask keeps the low 16 bits, so negative codes go out in two's complement: -1 becomes
        // 0xFFFF.
        o.u16(static_cast<std::uint32_t>(q) & 0xFFFFu);
      }
  while ((o.size() - at) % 4) o.u8(0);
  for (const auto& v : s.constants)
    for (int x = 0; x < 3; ++x) o.f32(x < static_cast<int>(v.size()) ? v[x] : 0.0f);
  return at;
}

// --- Objects --------------------------------------------------------------------------------------

const char* const kAnimBankSymbol = "__AnimationBank:::AnimationBank";
const char* const kSkeletonSymbol = "Skeleton";

bool writeAnimObject(const RelocImage& image, const std::string& symbol, std::vector<std::uint8_t>* out,
                     std::string* error) {
  ElfWriter w;
  const int data = w.addSection(".data", image.bytes, kElfProgbits, 16);
  // Each noted pointer becomes a reference from the section into itself, with the stored offset as
  // its target. A position past the end is an error here, whereas PlacedImage skips it.
  for (std::uint32_t at : image.pointers) {
    if (at + 4 > image.bytes.size()) {
      *error = "object: a pointer outside the image";
      return false;
    }
    std::uint32_t target = 0;
    for (int i = 0; i < 4; ++i) target |= static_cast<std::uint32_t>(image.bytes[at + i]) << (8 * i);
    w.pointInto(data, at, data, target);
  }
  w.defineSymbol(symbol, data, image.symbol);
  return w.write(out, error);
}

// --- The bank ---------------------------------------------------------------------------------------

RelocImage AnimBankWriter::finish(std::uint32_t kindWord) const {
  // Tables are appended to a copy, so the writer stays unchanged and can take more objects or be
  // finished again with another kind word.
  AnimBankWriter copy = *this;
  std::vector<std::pair<std::string, Ref>> entries = entries_;
  // Names are ordered by unsigned byte value, so the result does not depend on whether char is
  // signed. Equal names keep the order in which they were added.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return std::lexicographical_compare(
        a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
  });
  ImageOut o(copy);
  std::vector<std::uint32_t> nameAt;
  for (const auto& e : entries) {
    nameAt.push_back(o.size());
    // The extra byte is the terminating zero of the name.
    o.bytes(e.first.c_str(), e.first.size() + 1);
  }
  o.align(4);
  const std::uint32_t dataTable = o.size();
  // Data and name tables are both written in the sorted order, so the same index in each belongs
  // to one entry.
  for (const auto& e : entries) o.pointer(e.second);
  const std::uint32_t nameTable = o.size();
  for (std::uint32_t n : nameAt) o.pointer(n);
  const std::uint32_t bank = o.size();
  o.u32(0);
  o.u32(static_cast<std::uint32_t>(entries.size()));
  o.u32(kindWord);
  // An empty bank gets two null pointers and not pointers to tables without entries.
  o.pointer(entries.empty() ? 0 : dataTable);
  o.pointer(entries.empty() ? 0 : nameTable);
  RelocImage image;
  // The vectors are moved out only after the last append, because the ImageOut above writes
  // straight into them.
  image.bytes = std::move(copy.bytes_);
  image.pointers = std::move(copy.pointers_);
  image.symbol = bank;
  return image;
}

}  // namespace tools
