/*
 * Turns a bank image, a little-endian byte file, into typed entries held in a single memory block,
 * and answers look-ups on them by handle, name, category, group chain and branch. Load runs the
 * same reading code twice: a measuring pass that checks the image and adds up the sizes, then a
 * building pass that writes into a block of that size. Load-time values, the name table and the
 * cross-references follow, and the bank then joins a global list through which handles are
 * resolved. Bank list, id counter, current playback interface and error text are file-wide state
 * shared by all banks, with no locking. A bank must be loaded before its look-ups are used, and
 * its entries, names and properties live until Destroy frees the block.
 */
#include "anim/seq_bank.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "anim/seq_poseengine.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "port/addr32.h"

namespace Animation {
namespace {

// The id stands beside the pointer because list positions shift when a bank is destroyed, while
// the id inside a handle must keep its meaning.
struct BankSlot {
  std::uint32_t id;
  SequenceBank* bank;
};

// The first g_bankCount slots are in use, without gaps and in load order.
BankSlot g_banks[kBankListCapacity];
int g_bankCount = 0;
// Goes up by one for each successful load and is not lowered when a bank is destroyed, so old
// handles do not come to point at a newer bank until ResetBankList starts the ids again.
std::uint32_t g_nextBankId = 0;
AnimPlaybackInterface* g_playback = nullptr;
// Holds one message at a time; an empty string means no failure since Create or Load last cleared
// it. Pass::fail relies on that to keep the first reason.
char g_error[256] = "";

// The attribute lets the compiler check the arguments against the format string.
void setError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void setError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A message longer than the buffer is cut at 255 characters and still ends in a NUL.
  std::vsnprintf(g_error, sizeof g_error, format, args);
  va_end(args);
}

// id -> kind; -1 where no id maps.
constexpr std::int8_t kPropertyKinds[kPropertyIds] = {
    1, 1, 1,                 // 0-2
    5, 5, 5,                 // 3-5
    3, 8, 8,                 // 6-8
    0, 0, 0, 0, 0, 0, 0,     // 9-15
    3,                       // 16
    0, 0, 0,                 // 17-19
    6, 6, 7, 6,              // 20-23
    2, 2, 2, 2,              // 24-27
    13, 3,                   // 28-29
    0, 0, 0,                 // 30-32
    11, 14, 3, 9, 10,        // 33-37
    3, 3, 3, 3,              // 38-41
    4, 3, 3, 8, 3, 10, 2,    // 42-48
    13, 8, 17, 17, 9, 9,     // 49-54
};

// --- Reading ---------------------------------------------------------------------------

// A bounds-checked little-endian reader; a read past the end clears ok and
// yields zeros from then on.
class Reader {
 public:
  Reader(const std::uint8_t* bytes, std::size_t size) : p_(bytes), size_(size) {}

  bool ok() const { return ok_; }
  std::size_t pos() const { return pos_; }
  // Answers 0 after a failed read, so the count checks in runPass and readCameraTrack then refuse
  // any count above zero.
  std::size_t left() const { return ok_ ? size_ - pos_ : 0; }
  bool need(std::size_t n) {
    // Compares with the bytes left instead of adding n to pos_, because the sum could overflow for
    // a huge n. pos_ never passes size_, so the subtraction cannot wrap.
    if (!ok_ || n > size_ - pos_) ok_ = false;
    return ok_;
  }
  std::uint8_t u8() {
    if (!need(1)) return 0;
    return p_[pos_++];
  }
  std::uint16_t u16() {
    if (!need(2)) return 0;
    // Built from single bytes, so neither the host's byte order nor an odd position matters; pose
    // events do hold 16-bit fields at odd offsets.
    std::uint16_t v = static_cast<std::uint16_t>(p_[pos_] | p_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
  }
  std::int16_t s16() { return static_cast<std::int16_t>(u16()); }
  std::uint32_t u32() {
    if (!need(4)) return 0;
    std::uint32_t v = static_cast<std::uint32_t>(p_[pos_]) | static_cast<std::uint32_t>(p_[pos_ + 1]) << 8 |
                      static_cast<std::uint32_t>(p_[pos_ + 2]) << 16 | static_cast<std::uint32_t>(p_[pos_ + 3]) << 24;
    pos_ += 4;
    return v;
  }
  std::int32_t s32() { return static_cast<std::int32_t>(u32()); }
  float f32() {
    // The four bytes are the bit pattern of the float, so they are copied over and not converted
    // as a number.
    std::uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  // Returns a pointer into the image itself, not a copy, or null when fewer than n bytes are left.
  // Callers test truncated() before they use it.
  const std::uint8_t* bytes(std::size_t n) {
    if (!need(n)) return nullptr;
    const std::uint8_t* at = p_ + pos_;
    pos_ += n;
    return at;
  }
  void skip(std::size_t n) { bytes(n); }
  // Pads the record that began at start to a multiple of 4 bytes.
  void align(std::size_t start) {
    // A record of 10 bytes gets 2 bytes of padding and one of 12 gets none, as the outer remainder
    // turns 4 into 0. Padding counts from the record's start, not from the start of the image.
    std::size_t used = pos_ - start;
    skip((4 - used % 4) % 4);
  }

 private:
  const std::uint8_t* p_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Carves the bank's block. Measuring, it only counts: every allocation
// returns null and the caller writes nothing.
class Arena {
 public:
  explicit Arena(std::uint8_t* base = nullptr, std::size_t size = 0) : base_(base), size_(size) {}
  bool measuring() const { return base_ == nullptr; }
  std::size_t used() const { return used_; }

  void* raw(std::size_t bytes, std::size_t alignment) {
    // Rounds the offset up, so with 10 bytes used and an alignment of 4 the next piece starts at
    // 12. It is the offset that gets aligned, so the base address itself must suit the strictest
    // type in the block.
    used_ = (used_ + alignment - 1) / alignment * alignment;
    std::size_t at = used_;
    // Counts even when null is returned; that is how the measuring pass learns the size. Both
    // passes must therefore make the same requests in the same order, or the second would not fit
    // the block.
    used_ += bytes;
    if (measuring() || used_ > size_) return nullptr;
    return base_ + at;
  }
  template <class T>
  T* array(std::size_t n) {
    // Reserves room without running constructors; the callers assign the elements themselves.
    return static_cast<T*>(raw(sizeof(T) * n, alignof(T)));
  }
  template <class T>
  T* object() {
    void* at = raw(sizeof(T), alignof(T));
    // Constructs the object in place, so it starts from its type's default values and not just
    // from zeroed memory.
    return at ? new (at) T() : nullptr;
  }

 private:
  std::uint8_t* base_;
  std::size_t size_;
  std::size_t used_ = 0;
};

void storeU16(std::uint8_t* at, std::uint16_t v) { std::memcpy(at, &v, 2); }
void storeU32(std::uint8_t* at, std::uint32_t v) { std::memcpy(at, &v, 4); }

// The state of one pass over the image.
struct Pass {
  // Each pass gets its own reader at byte 0 and its own arena, so nothing carries over from
  // measuring to building.
  Reader r;
  Arena arena;
  SequenceBank* bank;  // null while measuring
  AnimPlaybackInterface* playback;
  std::uint32_t n;
  // Sizes of the name and data blocks, taken from the header; readName and readProperty test
  // offsets against them.
  std::uint32_t nameBytes;
  std::uint32_t dataBytes;
  const char* what = "";  // the record being read, for messages

  bool measuring() const { return arena.measuring(); }
  bool fail(const char* why) {
    // Keeps the first message, so an outer caller that fails as a consequence does not hide the
    // cause. It returns false so that callers can return its result directly.
    if (!g_error[0]) setError("%s: %s (at byte %zu)", what, why, r.pos());
    return false;
  }
  // Answers true while all reads so far were good, and false with a message once one ran past the
  // end. Hence the pattern of leaving when it is false.
  bool truncated() { return r.ok() || fail("the file ends inside the record"); }
};

// An entry's name: offset into the name block, NUL-terminated inside it.
bool readName(Pass& p, std::uint32_t offset, const char** out) {
  // The block's copy of the names ends in an extra NUL, so every name ends.
  if (offset >= p.nameBytes) return p.fail("name offset outside the name block");
  *out = p.bank ? p.bank->names + offset : "";
  return true;
}

// A transition record with its attached object.
bool readTransition(Pass& p, TransitionRecord* out) {
  // Filled locally because out is null while branch records are being measured. The record takes
  // 16 bytes in the file: a float, five 16-bit words and 2 bytes of padding.
  TransitionRecord t;
  t.turn = p.r.f32();
  t.kind = p.r.u16();
  t.extra = p.r.u16();
  t.time = p.r.u16();
  t.target = p.r.u16();
  t.tag = p.r.u16();
  p.r.skip(2);
  if (!p.truncated()) return false;
  // The kind decides what follows the record: kind 1 has a 16-bit start time padded to 4 bytes,
  // kind 5 has three floats, and other kinds have nothing and get no object.
  if (t.kind == 1) {
    std::size_t objStart = p.r.pos();
    std::uint16_t startTime = p.r.u16();
    p.r.align(objStart);
    if (!p.truncated()) return false;
    // While measuring this yields null but still counts the object's size, so the call must stay
    // outside any test for the pass.
    if (ClipTransition* c = p.arena.object<ClipTransition>()) {
      c->target = t.target;
      c->bank = p.bank;
      c->startTime = startTime;
      t.object = c;
    }
  } else if (t.kind == 5) {
    float speed = p.r.f32();
    float phase = p.r.f32();
    float rel = p.r.f32();
    if (!p.truncated()) return false;
    if (MoveGroupInstanceData* m = p.arena.object<MoveGroupInstanceData>()) {
      m->target = t.target;
      m->bank = p.bank;
      m->speed = speed;
      m->phase = phase;
      m->relativeDirection = rel;
      t.object = m;
    }
  }
  if (out) *out = t;
  return true;
}

// A property record (also a ball event): file layout in, memory layout out.
bool readProperty(Pass& p, SequenceProperty** out) {
  // Padding is counted from the id, so the 4-byte head is part of the padded length: a kind 8
  // record has 4 + 2 bytes and is padded to 8.
  std::size_t start = p.r.pos();
  std::uint16_t id = p.r.u16();
  std::int16_t time = p.r.s16();
  if (!p.truncated()) return false;
  int kind = PropertyKind(id);
  // Without a kind the body's length is unknown, so the reader could not find the next record.
  if (kind < 0) return p.fail("property id without a kind");
  int fileBody = PropertyFileBodySize(kind);
  const std::uint8_t* body = p.r.bytes(static_cast<std::size_t>(fileBody));
  p.r.align(start);
  if (!p.truncated()) return false;
  auto dataOffset = [&]() {
    return static_cast<std::uint32_t>(body[0] | body[1] << 8 | body[2] << 16) | static_cast<std::uint32_t>(body[3]) << 24;
  };
  // An offset equal to the block's size passes, which names the end of the data. The test runs in
  // the measuring pass too, so a bad offset is found before the block is allocated.
  if ((kind == 5 || kind == 14) && dataOffset() > p.dataBytes) return p.fail("data-block offset outside the data block");
  auto* m = static_cast<std::uint8_t*>(p.arena.raw(static_cast<std::size_t>(PropertyMemorySize(kind)), 4));
  if (out) *out = reinterpret_cast<SequenceProperty*>(m);
  // Measuring ends here: the size has been counted and the bytes have been checked.
  if (!m) return true;
  // Zeroes the padding that the smaller file bodies leave unfilled, such as the 2 bytes after the
  // word of kind 8.
  std::memset(m, 0, static_cast<std::size_t>(PropertyMemorySize(kind)));
  storeU16(m, id);
  storeU16(m + 2, static_cast<std::uint16_t>(time));
  std::uint8_t* dst = m + 4;
  // The file's offset becomes a 32-bit address into the bank's own copy of the data block, which
  // DataAt later turns back into a pointer. This keeps the field at 4 bytes whatever the host's
  // pointer size.
  auto dataAddress = [&] { storeU32(dst, port::toAddr32(p.bank->data + dataOffset())); };
  switch (kind) {
    case 0:
      break;
    case 5:
      dataAddress();
      break;
    case 14:
      dataAddress();
      std::memcpy(dst + 4, body + 4, 12);
      break;
    case 8:  // u16, 2 padding bytes
      std::memcpy(dst, body, 2);
      break;
    case 9:
    case 11:  // u16, pad, u32, u32
      std::memcpy(dst, body, 2);
      // The file packs the words right after the 16-bit value, at body offset 2; in memory they
      // move to offset 4 so that they are aligned.
      std::memcpy(dst + 4, body + 2, 8);
      break;
    case 10:  // u16, pad, four u32
      std::memcpy(dst, body, 2);
      std::memcpy(dst + 4, body + 2, 16);
      break;
    case 13: {  // file: flag, a, b, c, d; memory: flag byte, pad, d, a, b, c
      std::uint32_t flag;
      std::memcpy(&flag, body, 4);
      // Any non-zero flag word is stored as 1, so a file value of 256 does not turn into 0 through
      // being cut to a byte.
      dst[0] = flag != 0 ? 1 : 0;
      std::memcpy(dst + 4, body + 12, 4);  // d
      std::memcpy(dst + 8, body + 4, 4);   // a
      std::memcpy(dst + 12, body + 8, 4);  // b, c
      break;
    }
    default:  // the body as it stands
      // Used for kinds whose file body already has the memory layout, such as 1, 2, 3, 4, 6, 7 and
      // 17.
      std::memcpy(dst, body, static_cast<std::size_t>(fileBody));
      break;
  }
  return true;
}

bool readCommonHeader(Pass& p, SequenceBankEntry* e) {
  p.what = "entry header";
  std::uint32_t nameOffset = p.r.u32();
  e->flags = p.r.u32();
  e->category = p.r.u16();
  e->branchListCount = p.r.u16();
  if (!p.truncated()) return false;
  if (!readName(p, nameOffset, &e->name)) return false;
  std::size_t start = p.r.pos();
  std::uint32_t n = e->branchListCount;
  // Tests both arrays and the default branch number at once: n counts, n first indices and one
  // more word, 2 bytes each. With n = 3 that is 14 bytes, padded to 16 by the align below.
  if (!p.r.need(4u * n + 2)) return p.truncated();
  // Each array rounded up to a multiple of 4 bytes in the block.
  std::size_t arrayBytes = (2u * n + 3) / 4 * 4;
  e->branchCounts = static_cast<std::uint16_t*>(p.arena.raw(arrayBytes, 4));
  e->branchFirst = static_cast<std::uint16_t*>(p.arena.raw(arrayBytes, 4));
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint16_t v = p.r.u16();
    if (e->branchCounts) e->branchCounts[i] = v;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint16_t v = p.r.u16();
    if (e->branchFirst) e->branchFirst[i] = v;
  }
  if (p.measuring()) e->branchCounts = e->branchFirst = nullptr;
  // An index into the bank's branch records; GetDefaultBranch reads a value at or past their count
  // as no default branch.
  e->defaultBranch = p.r.u16();
  p.r.align(start);
  if (!p.truncated()) return false;
  p.what = "entry transition";
  return readTransition(p, &e->transition);
}

// Entry indices that name entries of this bank (earlier ones only).
bool readIndexList(Pass& p, std::uint32_t self, SequenceList* list) {
  // The count is one byte padded to 4, and each index is 16 bits padded to 4, so a list of 3 takes
  // 16 bytes.
  std::size_t start = p.r.pos();
  list->count = p.r.u8();
  p.r.align(start);
  if (!p.truncated()) return false;
  list->entries = p.arena.array<SequenceBankEntry*>(list->count);
  for (std::uint32_t i = 0; i < list->count; ++i) {
    std::size_t recStart = p.r.pos();
    std::uint16_t index = p.r.u16();
    p.r.align(recStart);
    if (!p.truncated()) return false;
    // Entries are built in index order, so just those below self have an address yet. An index to
    // the entry itself or to a later one becomes null, and users of the list must expect that.
    if (list->entries) list->entries[i] = index < self ? p.bank->entries[index] : nullptr;
  }
  if (p.measuring()) list->entries = nullptr;
  return true;
}

bool readSequence(Pass& p, Sequence* s) {
  p.what = "sequence";
  s->segmentCount = p.r.u8();
  s->eventCount = p.r.u8();
  s->propertyCount = p.r.u8();
  s->adjustmentCount = p.r.u8();
  if (!p.truncated()) return false;
  // prepareSequence writes to segments[0] without a test, so an empty sequence has to be refused
  // here.
  if (s->segmentCount == 0) return p.fail("a sequence needs at least one segment");
  s->segments = p.arena.array<SequenceSegment>(s->segmentCount);
  p.what = "segment";
  for (int i = 0; i < s->segmentCount; ++i) {
    SequenceSegment seg;
    const std::uint8_t* name = p.r.bytes(32);
    seg.start = p.r.s16();
    seg.in = p.r.s16();
    seg.length = p.r.s16();
    seg.blend = p.r.s16();
    seg.headingOffset = p.r.f32();
    seg.rate = p.r.f32();
    seg.flags = p.r.u32();
    if (!p.truncated()) return false;
    // The name is handed on as a C string straight from the image, so its NUL must lie within the
    // 32 bytes. The truncation test has to come first, as name is null when the bytes ran out.
    if (!std::memchr(name, 0, 32)) return p.fail("segment name without its NUL");
    if (s->segments) {
      PoseRef ref;
      // Segment names are looked up on channel 1, while pose events below name their own channel.
      // The name itself is not kept; without a playback interface, or when it does not know the
      // name, animation keeps its default.
      if (p.playback && p.playback->ResolvePoseName(1, reinterpret_cast<const char*>(name), &ref))
        seg.animation = ref.body;
      s->segments[i] = seg;
    }
  }
  s->events = p.arena.array<PoseEvent>(s->eventCount);
  p.what = "pose event";
  for (int i = 0; i < s->eventCount; ++i) {
    PoseEvent ev;
    const std::uint8_t* name = p.r.bytes(32);
    ev.channel = p.r.u8();
    ev.word = p.r.u16();
    ev.start = p.r.u16();
    ev.end = p.r.u16();
    ev.rate = p.r.f32();
    // Brings the pose event to 44 bytes: a 32-byte name, one byte, three 16-bit words, a float and
    // this filler.
    p.r.skip(1);
    if (!p.truncated()) return false;
    if (!std::memchr(name, 0, 32)) return p.fail("pose-event name without its NUL");
    if (s->events) {
      if (p.playback) p.playback->ResolvePoseName(ev.channel, reinterpret_cast<const char*>(name), &ev.animation);
      s->events[i] = ev;
    }
  }
  s->properties = p.arena.array<SequenceProperty*>(s->propertyCount);
  p.what = "property";
  for (int i = 0; i < s->propertyCount; ++i) {
    // Stays null while measuring, when readProperty checks and counts the record but writes
    // nothing.
    SequenceProperty* prop = nullptr;
    if (!readProperty(p, &prop)) return false;
    if (s->properties) s->properties[i] = prop;
  }
  s->adjustments = p.arena.array<RootAdjustment*>(s->adjustmentCount);
  p.what = "root adjustment";
  for (int i = 0; i < s->adjustmentCount; ++i) {
    std::size_t start = p.r.pos();
    RootAdjustment a{};
    // The kind sets the record's length: kind 0 has 14 bytes padded to 16, kind 1 has 10 padded to
    // 12. An unknown kind must therefore stop the reading, as the next record could not be found.
    a.kind = p.r.u16();
    if (a.kind == 0) {
      a.start = p.r.u16();
      a.end = p.r.u16();
      a.dx = p.r.f32();
      a.dz = p.r.f32();
    } else if (a.kind == 1) {
      a.start = p.r.u16();
      a.end = p.r.u16();
      std::uint32_t value = p.r.u32();
      // Kind 1 carries a 32-bit word that is not converted; its bits are kept in the dx field, so
      // a reader of kind 1 must take them out the same way.
      std::memcpy(&a.dx, &value, 4);
    } else {
      return p.fail("unknown root-adjustment kind");
    }
    p.r.align(start);
    if (!p.truncated()) return false;
    auto* slot = p.arena.object<RootAdjustment>();
    if (slot) *slot = a;
    if (s->adjustments) s->adjustments[i] = slot;
  }
  if (p.measuring()) {
    s->segments = nullptr;
    s->events = nullptr;
    s->properties = nullptr;
    s->adjustments = nullptr;
  }
  return true;
}

bool readBallTrack(Pass& p, BallTrack* b) {
  p.what = "ball track";
  std::size_t start = p.r.pos();
  b->keyCount = p.r.u8();
  b->eventCount = p.r.u8();
  b->word = p.r.u16();
  p.r.align(start);
  if (!p.truncated()) return false;
  b->keys = p.arena.array<BallKey>(b->keyCount);
  for (int i = 0; i < b->keyCount; ++i) {
    BallKey k{};
    k.time = p.r.u16();
    k.arrival = p.r.u16();
    k.distance = p.r.f32();
    k.direction = p.r.f32();
    k.height = p.r.f32();
    // Reduces the word to 0 or 1 as a signed test: 7 gives 1, while 0 and 0xFFFFFFFF, which is -1,
    // give 0.
    k.path = static_cast<std::int32_t>(p.r.u32()) > 0 ? 1 : 0;
    if (!p.truncated()) return false;
    if (b->keys) b->keys[i] = k;
  }
  // Ball events use the same records as sequence properties, so readProperty serves both,
  // including its data-block check.
  b->events = p.arena.array<SequenceProperty*>(b->eventCount);
  for (int i = 0; i < b->eventCount; ++i) {
    SequenceProperty* prop = nullptr;
    if (!readProperty(p, &prop)) return false;
    if (b->events) b->events[i] = prop;
  }
  if (p.measuring()) b->keys = nullptr, b->events = nullptr;
  return true;
}

bool readCameraTrack(Pass& p, CameraTrack* c) {
  p.what = "camera track";
  c->keyCount = p.r.u32();
  if (!p.truncated()) return false;
  // A key takes 24 bytes: four 16-bit words and four floats. This count is a full 32-bit number,
  // unlike the byte counts of other tracks, so it is bounded before it is multiplied into an
  // allocation size.
  if (c->keyCount > p.r.left() / 24) return p.fail("more camera keys than bytes");
  c->keys = p.arena.array<CameraKey>(c->keyCount);
  for (std::uint32_t i = 0; i < c->keyCount; ++i) {
    CameraKey k;
    k.time = p.r.u16();
    k.word = p.r.u16();
    k.channel = p.r.u16();
    k.eventFlag = p.r.u16();
    k.arriving = p.r.f32();
    k.leaving = p.r.f32();
    k.tangentIn = p.r.f32();
    k.tangentOut = p.r.f32();
    if (!p.truncated()) return false;
    if (c->keys) c->keys[i] = k;
  }
  if (p.measuring()) c->keys = nullptr;
  return true;
}

bool readLadder(Pass& p, SpeedLadder* l) {
  p.what = "speed ladder";
  l->count = p.r.u8();
  p.r.skip(3);
  if (!p.truncated()) return false;
  l->indices = p.arena.array<std::uint16_t>(l->count);
  l->elements = p.arena.array<SpeedLadder::Element>(l->count);
  for (int i = 0; i < l->count; ++i) {
    std::uint16_t index = p.r.u16();
    p.r.skip(2);
    if (!p.truncated()) return false;
    if (l->indices) l->indices[i] = index;
    // The clips are left null because an index may name an entry that is not built yet; Load fills
    // them in once all entries exist.
    if (l->elements) l->elements[i] = {nullptr, 0.0f, 0.0f};
  }
  if (p.measuring()) l->indices = nullptr, l->elements = nullptr;
  return true;
}

bool readMoveGroup(Pass& p, MoveGroup* g) {
  p.what = "move group";
  g->centre = p.r.f32();
  g->leftRange = p.r.f32();
  g->rightRange = p.r.f32();
  g->memberCount = p.r.u8();
  p.r.skip(3);
  if (!p.truncated()) return false;
  // The file stores one index fewer than there are members: a group of 5 has 4 indices, and the
  // last member's ladder stays null. A group of 0 must not give -1 records.
  int records = g->memberCount > 0 ? g->memberCount - 1 : 0;
  g->indices = p.arena.array<std::uint16_t>(static_cast<std::size_t>(records));
  g->members = p.arena.array<MoveGroup::Member>(g->memberCount);
  for (int i = 0; i < records; ++i) {
    std::uint16_t index = p.r.u16();
    p.r.skip(2);
    if (!p.truncated()) return false;
    if (g->indices) g->indices[i] = index;
  }
  if (g->members)
    for (int i = 0; i < g->memberCount; ++i) g->members[i] = {nullptr, 0.0f};
  if (p.measuring()) g->indices = nullptr, g->members = nullptr;
  return true;
}

template <class T>
T* makeEntry(Pass& p, T* scratch) {
  // Takes the object's place before its header and arrays are read, so each entry lies in front of
  // its own data in the block.
  T* e = p.arena.object<T>();
  return e ? e : scratch;
}

// Reads entry i (its type word first); its object is built in the block, or in
// a scratch object while measuring.
bool readEntry(Pass& p, std::uint32_t i) {
  p.what = "entry";
  std::uint32_t type = p.r.u32();
  if (!p.truncated()) return false;
  // One scratch object per type, alive for the whole function, since e may point at one until the
  // end. They let the readers fill counts and loop over them while measuring.
  Sequence seqScratch;
  BallTrack ballScratch;
  SequenceBlendSet blendScratch;
  SpeedLadder ladderScratch;
  MoveGroup groupScratch;
  SequenceList listScratch;
  CameraTrack cameraScratch;
  SequenceBankEntry* e = nullptr;
  bool ok = false;
  switch (type) {
    case kEntrySequence: {
      Sequence* s = makeEntry(p, &seqScratch);
      e = s;
      ok = readCommonHeader(p, s) && readSequence(p, s);
      break;
    }
    case kEntryBallTrack: {
      BallTrack* b = makeEntry(p, &ballScratch);
      e = b;
      ok = readCommonHeader(p, b) && readBallTrack(p, b);
      break;
    }
    case kEntryBlendSet: {
      SequenceBlendSet* b = makeEntry(p, &blendScratch);
      e = b;
      p.what = "blend set";
      ok = readCommonHeader(p, b) && readIndexList(p, i, b);
      break;
    }
    case kEntrySpeedLadder: {
      SpeedLadder* l = makeEntry(p, &ladderScratch);
      e = l;
      ok = readCommonHeader(p, l) && readLadder(p, l);
      break;
    }
    case kEntryMoveGroup: {
      MoveGroup* g = makeEntry(p, &groupScratch);
      e = g;
      ok = readCommonHeader(p, g) && readMoveGroup(p, g);
      break;
    }
    case kEntrySequenceList: {
      SequenceList* l = makeEntry(p, &listScratch);
      e = l;
      p.what = "sequence list";
      ok = readCommonHeader(p, l) && readIndexList(p, i, l);
      break;
    }
    case kEntryCameraTrack: {
      CameraTrack* c = makeEntry(p, &cameraScratch);
      e = c;
      ok = readCommonHeader(p, c) && readCameraTrack(p, c);
      break;
    }
    default:
      return p.fail("unknown entry type");
  }
  if (!ok) return false;
  if (p.measuring()) return true;
  // The handle has the bank's id in the upper 16 bits and the entry's index in the lower 16: entry
  // 5 of bank 2 is 0x00020005.
  e->handle = p.bank->id << 16 | i;
  e->bank = p.bank;
  // Set after the entry has been read in full, and in index order, which readIndexList needs to
  // find the earlier entries.
  p.bank->entries[i] = e;
  return true;
}

// Load-time values of a sequence: the segment turns and entry headings, the
// marker bit and the absolute end turn.
void prepareSequence(Sequence* s) {
  // Any of the properties 8, 16 or 17 sets bit 1 in the flags of the first segment, so later code
  // can test one bit instead of searching the property list.
  if (s->FindProperty(8) || s->FindProperty(16) || s->FindProperty(17)) s->segments[0].flags |= 2u;
  AnimPlaybackInterface* pb = CurrentPlayback();
  for (int i = 0; i < s->segmentCount; ++i) {
    SequenceSegment& seg = s->segments[i];
    // The segment's entry point as a time in its animation: an in value of 10 at a rate of 0.5
    // gives 5.
    float entry = static_cast<float>(seg.in) * seg.rate;
    seg.turnBeforeEntry = 0.0f;
    if (entry != 0.0f && seg.animation && pb) {
      bool m = (seg.flags & 1u) != 0;
      // The heading change between the animation's start and the entry point. It stays 0 when the
      // segment starts at time 0, has no animation or no playback interface is set.
      seg.turnBeforeEntry = pb->GetRootHeading(seg.animation, m, entry) - pb->GetRootHeading(seg.animation, m, 0.0f);
    }
  }
  float turn = s->transition.turn;
  // Held at 0 while the headings are worked out, so that HeadingAt runs on a sequence without the
  // raw file value, which may be in the coded form handled below.
  s->transition.turn = 0.0f;
  for (int i = 0; i < s->segmentCount; ++i) {
    SequenceSegment& seg = s->segments[i];
    seg.entryHeading = WrapAngle(s->HeadingAt(static_cast<float>(seg.start + seg.in), false));
  }
  // Values from 2 up hold an absolute end heading plus 4; the heading at the transition time is
  // taken off to make it relative. With 4.25 stored and a heading of 0.1 there, the turn is 0.25 -
  // 0.1 = 0.15. Smaller values are used as they stand.
  if (turn >= 2.0f) turn = (turn - 4.0f) - s->HeadingAt(static_cast<float>(s->transition.time), false);
  s->transition.turn = turn;
}

// Besides checking the members it fills the set's first sequence and its parameter range, so it
// must run before either is used. Members with parameters 2, 5 and 3 give a minimum of 2 and a
// maximum of 5.
bool blendSetFits(Pass& p, SequenceBlendSet* b) {
  b->first = nullptr;
  b->maximum = 1.17549435e-38f;
  b->minimum = 3.40282347e38f;
  for (int i = 0; i < b->count; ++i) {
    SequenceBankEntry* member = b->entries[i];
    // Null stands for an index that did not name an earlier entry. A set with no usable member
    // keeps first null and a minimum above its maximum.
    if (!member) continue;
    if (member->GetType() != kEntrySequence) return p.fail("a blend-set member is not a sequence");
    const SequenceProperty* prop = static_cast<Sequence*>(member)->FindProperty(42);
    if (!prop) return p.fail("a blend-set member has no parameter (property 42)");
    if (!b->first) b->first = static_cast<Sequence*>(member);
    // Offset 4 skips the record's id and time; the parameter is the first word of the body.
    float v = prop->F32At(4);
    if (v < b->minimum) b->minimum = v;
    if (v > b->maximum) b->maximum = v;
  }
  return true;
}

// One pass over the image: measuring (bank null) or building.
bool runPass(Pass& p) {
  Reader& r = p.r;
  p.what = "header";
  std::uint32_t headerWord = r.u32();
  std::uint32_t n = r.u32();
  std::uint32_t w = r.u32();
  std::uint32_t m = r.u32();
  std::uint32_t a = r.u32();
  std::uint32_t b = r.u32();
  r.u32();  // R: the size the writer computed for its own layout
  if (!p.truncated()) return false;
  // A handle has 16 bits for the entry's index.
  if (n > 0xFFFF) return p.fail("more entries than a handle can address");
  p.n = n;
  p.nameBytes = a;
  p.dataBytes = b;
  p.what = "name block";
  const std::uint8_t* names = r.bytes(a);
  if (!p.truncated()) return false;
  p.what = "data block";
  const std::uint8_t* data = r.bytes(b);
  if (!p.truncated()) return false;
  p.what = "category rows";
  // A column takes 32 bytes, one 32-bit word for each of the 8 rows. The three tests bound the
  // counts before anything is sized from them, which also keeps 8 * w within 32 bits. They are
  // upper bounds; the reads below still check each record.
  if (w > r.left() / 32) return p.fail("more category columns than bytes");
  if (m > r.left() / 16) return p.fail("more branch records than bytes");
  // Each entry has a placement node of 24 bytes, so the nodes alone set this limit.
  if (n > r.left() / 24) return p.fail("more entries than bytes");

  SequenceBank* bank = p.bank;
  char* nameCopy = static_cast<char*>(p.arena.raw(a + 1, 1));
  std::uint8_t* dataCopy = static_cast<std::uint8_t*>(p.arena.raw(b, 4));
  std::int32_t* rowBlock = p.arena.array<std::int32_t>(std::size_t{8} * w);
  if (bank) {
    // The id is taken now because handles are formed while entries are read, but the counter moves
    // on just when Load succeeds; a failed load uses up no id.
    bank->id = g_nextBankId;
    bank->headerWord = headerWord;
    bank->count = n;
    bank->categoryCount = w;
    bank->branchCount = m;
    bank->nameBytes = a;
    bank->dataBytes = b;
    if (a) std::memcpy(nameCopy, names, a);
    nameCopy[a] = 0;  // a name that runs to the block's end still ends
    if (b) std::memcpy(dataCopy, data, b);
    bank->names = nameCopy;
    bank->data = dataCopy;
    // One block split into a row of w columns for each type. rows[type][category] is the index of
    // the first entry to scan, and a negative value means there is none.
    for (int t = 0; t < kEntryTypes; ++t) bank->rows[t] = rowBlock + static_cast<std::size_t>(t) * w;
  }
  for (std::uint32_t i = 0; i < 8 * w; ++i) {
    std::int32_t v = r.s32();
    if (rowBlock) rowBlock[i] = v;
  }
  if (!p.truncated()) return false;

  p.what = "branch record";
  // Branch records are built before the entries, and entries refer to them by number through
  // branchFirst and defaultBranch.
  TransitionRecord** branchPointers = p.arena.array<TransitionRecord*>(m);
  for (std::uint32_t i = 0; i < m; ++i) {
    TransitionRecord* rec = p.arena.object<TransitionRecord>();
    if (!readTransition(p, rec)) return false;
    if (branchPointers) branchPointers[i] = rec;
  }
  if (bank) bank->branches = branchPointers;

  p.what = "placement node";
  // Node i belongs to entry i. The group and next fields are node indices that form a chain, and
  // an index at or past the entry count ends it.
  PlacementNode* nodes = p.arena.array<PlacementNode>(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    PlacementNode node{};
    node.entry = r.u16();
    node.next = r.u16();
    node.group = r.u16();
    node.x = r.f32();
    node.y = r.f32();
    node.z = r.f32();
    node.heading = r.f32();
    r.skip(2);
    if (!p.truncated()) return false;
    if (nodes) nodes[i] = node;
  }
  if (bank) bank->nodes = nodes;

  SequenceBankEntry** entries = p.arena.array<SequenceBankEntry*>(n);
  if (bank) {
    for (std::uint32_t i = 0; i < n; ++i) entries[i] = nullptr;
    bank->entries = entries;
  }
  for (std::uint32_t i = 0; i < n; ++i)
    if (!readEntry(p, i)) return false;
  return true;
}

}  // namespace

// --- Properties ---------------------------------------------------------------------------

int PropertyKind(std::uint32_t id) { return id < kPropertyIds ? kPropertyKinds[id] : -1; }

// Bytes of the body in the file, without the 4-byte id and time and without padding. An unknown
// kind gives -1, so callers must check the kind before they convert the result to an unsigned
// size.
int PropertyFileBodySize(int kind) {
  switch (kind) {
    case 0: return 0;
    case 1: return 20;
    case 2: return 8;
    case 3: case 4: case 5: return 4;
    case 6: return 12;
    case 7: return 16;
    case 8: case 15: return 2;
    case 9: case 11: return 10;
    case 10: return 18;
    case 13: return 16;
    case 14: return 16;
    case 16: return 14;
    case 17: return 44;
    default: return -1;
  }
}

// Bytes of the whole record in memory, with the 4-byte head and aligned fields. Kind 10 has 18
// body bytes in the file and 24 bytes here: 4 for the head, 2 for the word, 2 of padding and 16
// for the rest. It must match what readProperty writes.
int PropertyMemorySize(int kind) {
  switch (kind) {
    case 0: return 4;
    case 1: return 24;
    case 2: return 12;
    case 3: case 4: case 5: case 8: case 15: return 8;
    case 6: case 9: case 11: return 16;
    case 7: case 13: case 14: case 16: return 20;
    case 10: return 24;
    case 17: return 48;
    default: return -1;
  }
}

// Offsets count from the start of the record, so the body begins at 4. Copying the bytes avoids
// reading the memory through a pointer of another type. The caller must know the kind, as the
// offset is not checked.
std::uint32_t SequenceProperty::U32At(int offset) const {
  std::uint32_t v;
  std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(this) + offset, 4);
  return v;
}
float SequenceProperty::F32At(int offset) const {
  float v;
  std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(this) + offset, 4);
  return v;
}
std::uint16_t SequenceProperty::U16At(int offset) const {
  std::uint16_t v;
  std::memcpy(&v, reinterpret_cast<const std::uint8_t*>(this) + offset, 2);
  return v;
}
// Meant for fields that readProperty filled with an address, which is offset 4 of kinds 5 and 14.
const void* SequenceProperty::DataAt(int offset) const { return port::fromAddr32<const void>(U32At(offset)); }

// --- Angles ---------------------------------------------------------------------------------

float WrapPhase(float p) {
  // fmod keeps the sign of its argument, so -0.25 stays -0.25 and needs the added 1 to become
  // 0.75.
  float r = std::fmod(p, 1.0f);
  if (r < 0.0f) r += 1.0f;
  // Snaps values just below a full cycle to 0, so 0.99995 counts as the start of the next one and
  // the result does not exceed 0.9999.
  if (r > 0.9999f) r = 0.0f;
  return r;
}

// --- Bank list ------------------------------------------------------------------------------

void ResetBankList() {
  // Ids start again at 0, so handles made before the reset may name a later bank and should not be
  // kept. The listed banks are dropped from the list but not freed.
  g_nextBankId = 0;
  g_bankCount = 0;
}
int BankListCount() { return g_bankCount; }
SequenceBank* BankListAt(int i) { return i >= 0 && i < g_bankCount ? g_banks[i].bank : nullptr; }
AnimPlaybackInterface* CurrentPlayback() { return g_playback; }
void SetCurrentPlayback(AnimPlaybackInterface* playback) {
  g_playback = playback;
  ForgetRootFigures();
}

// --- Loading --------------------------------------------------------------------------------

const char* SequenceBank::LastError() { return g_error; }

// Allocates the bank object, then loads into it. On failure the object is destroyed and freed
// again and null is returned; LastError then tells the reason.
SequenceBank* SequenceBank::Create(const void* image, std::size_t size, AnimPlaybackInterface* playback,
                                   const char* tag) {
  g_error[0] = 0;
  void* at = MEM_alloc(tag, static_cast<std::int32_t>(sizeof(SequenceBank)), 0);
  if (!at) {
    setError("no memory for the sequence bank");
    return nullptr;
  }
  auto* bank = new (at) SequenceBank();
  if (!bank->Load(image, size, playback)) {
    bank->~SequenceBank();
    MEM_free(at);
    return nullptr;
  }
  return bank;
}

// The counterpart of Create, for banks made there; null is accepted. Destroy has to come first
// because it takes the bank off the list and frees its block while the object is still alive.
void SequenceBank::Release(SequenceBank* bank) {
  if (!bank) return;
  bank->Destroy();
  bank->~SequenceBank();
  MEM_free(bank);
}

bool SequenceBank::Load(const void* image, std::size_t size, AnimPlaybackInterface* playback) {
  g_error[0] = 0;
  ForgetRootFigures();
  // Tested before any memory is taken, since the bank is put on the list at the very end, where no
  // failure is handled any more.
  if (g_bankCount >= kBankListCapacity) {
    setError("the bank list already holds %d banks", kBankListCapacity);
    return false;
  }
  // Sizes are passed to the allocator as signed 32-bit numbers.
  if (!image || size > 0x7FFFFFFF) {
    setError("no bank image");
    return false;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(image);
  // The first pass checks the image against its bytes and measures the block.
  Pass measure{Reader(bytes, size), Arena(), nullptr, playback, 0, 0, 0};
  if (!runPass(measure)) return false;
  std::size_t need = measure.arena.used();
  if (need == 0) need = 4;
  if (need > 0x7FFFFFF0) {
    setError("the bank does not fit in memory");
    return false;
  }
  block = static_cast<std::uint8_t*>(
      MEM_allocTagged("Animation::SequenceBank:SequenceBankLookupTable", static_cast<std::int32_t>(need), 16, 0, 0));
  if (!block) {
    setError("no memory for the bank's block (%zu bytes)", need);
    return false;
  }
  // Anything the building pass does not write, such as padding between pieces, reads as zero.
  std::memset(block, 0, need);
  blockSize = need;
  Pass build{Reader(bytes, size), Arena(block, need), this, playback, 0, 0, 0};
  // The sequences' load-time values ask the playback interface of this bank.
  AnimPlaybackInterface* previous = g_playback;
  // Must be set before prepareSequence runs, as that asks CurrentPlayback. It stays current after
  // a successful load; a failed one puts the previous interface back.
  g_playback = playback;
  bool ok = runPass(build);
  if (ok) {
    nameTable = System::HASHTABLE::create(count, 0);
    if (!nameTable) {
      setError("no memory for the name table");
      ok = false;
    }
  }
  for (std::uint32_t i = 0; ok && i < count; ++i) {
    SequenceBankEntry* e = entries[i];
    // This waits until the whole image has been read. Names go into the table one by one after
    // each entry's own check, and the first failure ends the loop.
    if (e->GetType() == kEntrySequence) prepareSequence(static_cast<Sequence*>(e));
    if (e->GetType() == kEntryBlendSet && !blendSetFits(build, static_cast<SequenceBlendSet*>(e))) ok = false;
    if (ok) nameTable->insert(e->name, e);
  }
  if (!ok) {
    g_playback = previous;
    if (nameTable) nameTable->destroy();
    nameTable = nullptr;
    MEM_free(block);
    block = nullptr;
    return false;
  }
  // Ladders and groups keep the entries they name.
  for (std::uint32_t i = 0; i < count; ++i) {
    // Runs as a second loop because a ladder or group may name an entry with a higher index. An
    // index that is out of place or names another type leaves null, which does not fail the load.
    if (entries[i]->GetType() == kEntrySpeedLadder) {
      auto* l = static_cast<SpeedLadder*>(entries[i]);
      for (int k = 0; k < l->count; ++k) l->elements[k].clip = GetSequence(l->indices[k]);
    } else if (entries[i]->GetType() == kEntryMoveGroup) {
      auto* g = static_cast<MoveGroup*>(entries[i]);
      // Stops one short of the member count, matching the indices that readMoveGroup read.
      for (int k = 0; k + 1 < g->memberCount; ++k) {
        SequenceBankEntry* ladder = Entry(g->indices[k]);
        g->members[k].ladder =
            ladder && ladder->GetType() == kEntrySpeedLadder ? static_cast<SpeedLadder*>(ladder) : nullptr;
      }
    }
  }
  // From here on ResolveHandle can find the bank's entries; until then their handles resolve to
  // nothing.
  g_banks[g_bankCount++] = {id, this};
  ++g_nextBankId;
  ForgetRootFigures();
  return true;
}

// Can be called again without harm, since the pointers it frees are cleared. The current playback
// interface is left as it is.
void SequenceBank::Destroy() {
  ForgetRootFigures();
  for (int i = 0; i < g_bankCount; ++i) {
    if (g_banks[i].bank != this) continue;
    // Moves later banks down one slot, so positions given to BankListAt change while ids do not.
    for (int j = i + 1; j < g_bankCount; ++j) g_banks[j - 1] = g_banks[j];
    --g_bankCount;
    break;
  }
  if (nameTable) nameTable->destroy();
  nameTable = nullptr;
  if (block) MEM_free(block);
  block = nullptr;
  entries = nullptr;
  count = 0;
  branchCount = 0;
}

// --- Look-ups -------------------------------------------------------------------------------

bool SequenceBank::ResolveHandle(std::uint32_t handle, SequenceBankEntry** entry) {
  *entry = nullptr;
  for (int i = 0; i < g_bankCount; ++i) {
    if (g_banks[i].id != handle >> 16) continue;
    SequenceBank* bank = g_banks[i].bank;
    std::uint32_t index = handle & 0xFFFF;
    // The id has matched, and ids on the list differ, so there is no point in looking at further
    // banks.
    if (index >= bank->count) return false;
    *entry = bank->entries[index];
    return *entry != nullptr;
  }
  return false;
}

SequenceBankEntry* SequenceBank::FindByName(const char* name) const {
  return nameTable && name ? static_cast<SequenceBankEntry*>(nameTable->find(name)) : nullptr;
}

SequenceBankEntry* SequenceBank::FindByName(const char* name, bool* found) const {
  SequenceBankEntry* e = FindByName(name);
  if (found) *found = e != nullptr;
  return e;
}

Sequence* SequenceBank::GetSequence(std::uint32_t index) const {
  // The mask lets callers pass a plain index or a full handle. The bank part of a handle is
  // ignored, so it must belong to this bank.
  SequenceBankEntry* e = Entry(index & 0xFFFF);
  return e && e->GetType() == kEntrySequence ? static_cast<Sequence*>(e) : nullptr;
}

MoveGroup* SequenceBank::GetMoveGroup(std::uint32_t index) const {
  SequenceBankEntry* e = Entry(index & 0xFFFF);
  return e && e->GetType() == kEntryMoveGroup ? static_cast<MoveGroup*>(e) : nullptr;
}

SequenceBankEntry* SequenceBank::Find(std::uint32_t type, std::int32_t category, std::int32_t mask, bool exact) {
  // A mask of -1 accepts any flags; kept exact, it would demand all 32 bits.
  if (mask == -1) exact = false;
  // Remembers the search for FindNext. A bank holds one such search, so another Find on it during
  // a FindNext loop replaces the first.
  query = {type, category, mask, exact, -1};
  std::int32_t start = 0;
  if (category >= 0 && static_cast<std::uint32_t>(category) < categoryCount) {
    if (type >= kEntryTypes) return nullptr;
    // The row gives the first entry of this type and category, so the scan does not start at entry
    // 0.
    start = rows[type][category];
  }
  if (start < 0) return nullptr;
  for (std::uint32_t i = static_cast<std::uint32_t>(start); i < count; ++i) {
    SequenceBankEntry* e = entries[i];
    // Entries of one type and category are expected side by side, so the first one that differs
    // ends the search.
    if (e->GetType() != type) return nullptr;
    if (category != -1 && e->category != category) return nullptr;
    std::uint32_t m = static_cast<std::uint32_t>(mask);
    // An exact search needs every bit of the mask, a plain one needs any. With mask 6, flags of 2
    // pass a plain search and fail an exact one, while flags of 7 pass both. A mask of 0 accepts
    // just entries without flags.
    if (exact && (e->flags & m) != m) continue;
    if (mask == 0 && e->flags != 0) continue;
    if (mask > 0 && (e->flags & m) == 0) continue;
    query.last = static_cast<std::int32_t>(i);
    return e;
  }
  return nullptr;
}

SequenceBankEntry* SequenceBank::FindFirst(std::uint32_t type, std::int32_t category, std::int32_t mask, bool exact) {
  return Find(type, category, mask, exact);
}

SequenceBankEntry* SequenceBank::FindNext() {
  // No search has found anything yet, or the last one has run out; after the end, further calls
  // keep returning null until a new Find.
  if (query.last < 0) return nullptr;
  std::uint32_t m = static_cast<std::uint32_t>(query.mask);
  // Goes on behind the last hit with the same tests as Find; a change to one filter must be made
  // in both.
  for (std::uint32_t i = static_cast<std::uint32_t>(query.last) + 1; i < count; ++i) {
    SequenceBankEntry* e = entries[i];
    if (e->GetType() != query.type) break;
    if (query.category != -1 && e->category != query.category) break;
    if (query.exact && (e->flags & m) != m) continue;
    if (query.mask == 0 && e->flags != 0) continue;
    if (query.mask > 0 && (e->flags & m) == 0) continue;
    query.last = static_cast<std::int32_t>(i);
    return e;
  }
  query.last = -1;
  return nullptr;
}

// --- Groups and placement ------------------------------------------------------------------

const PlacementNode* SequenceBank::nodeOf(const SequenceBankEntry* entry) const {
  // Entries of another bank are refused, because their index would pick an unrelated node here.
  // Callers then answer with 0 or kNoEntry.
  if (!entry || entry->bank != this) return nullptr;
  std::uint32_t index = entry->handle & 0xFFFF;
  return index < count ? &nodes[index] : nullptr;
}

std::uint32_t SequenceBank::GetLinkCount(const SequenceBankEntry* entry) const {
  const PlacementNode* node = nodeOf(entry);
  if (!node) return 0;
  std::uint32_t links = 0;
  // A chain visits each node at most once; a looping chain stops there.
  for (std::uint32_t at = node->group; at < count && links < count; at = nodes[at].next) ++links;
  return links;
}

std::uint32_t SequenceBank::GetLinkedEntry(const SequenceBankEntry* entry, std::uint32_t i) const {
  const PlacementNode* node = nodeOf(entry);
  if (!node) return kNoEntry;
  std::uint32_t k = 0;
  // Walks i links from the head of the group and returns the entry stored in that node as a
  // handle. The k < count limit ends a looping chain, as in GetLinkCount.
  for (std::uint32_t at = node->group; at < count && k < count; at = nodes[at].next, ++k)
    if (k == i) return id << 16 | nodes[at].entry;
  return kNoEntry;
}

std::uint32_t SequenceBank::GetFirstLink(std::uint32_t handle) const {
  if (handle >> 16 != id || (handle & 0xFFFF) >= count) return kNoEntry;
  // The lower half is the node number at the head of the chain, not that node's entry field, which
  // GetLinkedEntry returns.
  return id << 16 | nodes[handle & 0xFFFF].group;
}

std::uint32_t SequenceBank::GetLinkPosition(std::uint32_t handle) const {
  if (handle >> 16 != id || (handle & 0xFFFF) >= count) return kNoEntry;
  std::uint32_t self = handle & 0xFFFF;
  std::uint32_t k = 0;
  // The lower half of the result is a position in the chain, not an entry. If the chain holds
  // entries 7, 9 and 4 of bank 1, the handle 0x00010009 gives 0x00010001.
  for (std::uint32_t at = nodes[self].group; at < count && k < count; at = nodes[at].next, ++k)
    if (nodes[at].entry == self) return id << 16 | k;
  return kNoEntry;
}

void SequenceBank::GetEntryPosition(const SequenceBankEntry* entry, float* x, float* y, float* z) const {
  const PlacementNode* node = nodeOf(entry);
  *x = node ? node->x : 0.0f;
  *y = node ? node->y : 0.0f;
  *z = node ? node->z : 0.0f;
}

float SequenceBank::GetEntryHeading(const SequenceBankEntry* entry) const {
  const PlacementNode* node = nodeOf(entry);
  return node ? node->heading : 0.0f;
}

void SequenceBank::GetEntryOffset(const SequenceBankEntry* a, const SequenceBankEntry* b, float* distance,
                                  float* direction) const {
  float xa, ya, za, xb, yb, zb;
  GetEntryPosition(a, &xa, &ya, &za);
  GetEntryPosition(b, &xb, &yb, &zb);
  // The vector runs from b to a on the x-z plane and height is left out. With a at x 3, z 4 and b
  // at the origin the distance is 5; the direction is then taken relative to b's heading.
  float dx = xa - xb;
  float dz = za - zb;
  *distance = std::sqrt(dx * dx + dz * dz);
  *direction = WrapAngle(MATH_atan2Rev(dx, dz) - GetEntryHeading(b));
}

float SequenceBank::GetEntryHeadingDelta(const SequenceBankEntry* a, const SequenceBankEntry* b) const {
  return WrapAngle(GetEntryHeading(a) - GetEntryHeading(b));
}

// --- Entry accessors -----------------------------------------------------------------------

const Sequence* SequenceBankEntry::GetTargetSequence() const {
  return bank ? bank->GetSequence(transition.target) : nullptr;
}

float SequenceBankEntry::GetTransitionStartTime() const {
  // The kind is tested before the cast because other transition objects have no start time; for
  // them, and for none, the answer is 0.
  const TransitionObject* o = GetTransition();
  return o && o->Kind() == 1 ? static_cast<const ClipTransition*>(o)->startTime : 0.0f;
}

const TransitionRecord* SequenceBankEntry::GetBranch(std::uint32_t i, std::uint32_t j) const {
  if (i >= branchListCount || !bank) return nullptr;
  // Each list is a run in the bank's branch array: with a first index of 12, j = 2 gives record
  // 14. j is tested against the whole array and not against the list's length, so callers keep it
  // below GetBranchCount(i).
  std::uint32_t k = static_cast<std::uint32_t>(branchFirst[i]) + j;
  return k < bank->branchCount ? bank->branches[k] : nullptr;
}

float SequenceBankEntry::GetBranchTime(std::uint32_t i) const {
  // An empty list must be caught here, since its first index could still point at a record of
  // another list. -1 means no branch, as real times are unsigned.
  if (GetBranchCount(i) == 0) return -1.0f;
  const TransitionRecord* b = GetBranch(i, 0);
  return b ? static_cast<float>(b->time) : -1.0f;
}

const TransitionRecord* SequenceBankEntry::GetDefaultBranch() const {
  return bank && defaultBranch < bank->branchCount ? bank->branches[defaultBranch] : nullptr;
}

TransitionObject* SequenceBankEntry::GetDefaultTransition() const {
  const TransitionRecord* b = GetDefaultBranch();
  return b ? b->object : nullptr;
}

// A blend set answers with the transition of its first usable member, chosen by blendSetFits at
// load, and not with its own record.
TransitionObject* SequenceBlendSet::GetTransition() const { return first ? first->GetTransition() : nullptr; }

// --- Properties of a sequence ------------------------------------------------------------

const SequenceProperty* Sequence::FindProperty(std::uint32_t id) const {
  // Returns the first match in file order when an id occurs more than once.
  for (int i = 0; i < propertyCount; ++i)
    if (properties[i]->id == id) return properties[i];
  return nullptr;
}

const SequenceProperty* Sequence::FindPropertyAfter(std::uint32_t id, float time) const {
  // The time must be strictly later, so passing the time of the last hit moves on to a later one.
  // Like the other searches it goes by file order and does not compare hits for the earliest.
  for (int i = 0; i < propertyCount; ++i)
    if (properties[i]->id == id && static_cast<float>(properties[i]->time) > time) return properties[i];
  return nullptr;
}

const SequenceProperty* Sequence::FindPropertyInRange(std::uint32_t id, float from, float to) const {
  for (int i = 0; i < propertyCount; ++i) {
    float t = properties[i]->time;
    // Both ends of the range count as inside.
    if (properties[i]->id == id && from <= t && t <= to) return properties[i];
  }
  return nullptr;
}

// Finds match number n, counted from 0, among properties with this id at or after minimum. The
// cursor lets a loop over rising n carry on where it stopped, so id and minimum must stay the same
// while one cursor is in use.
const SequenceProperty* Sequence::FindNextProperty(std::uint32_t id, float minimum, int n,
                                                   PropertyCursor* cursor) const {
  int start = 0;
  int seen = 0;
  // After a hit for n = 0 at index 3 the cursor is {3, 0}; a call with n = 1 starts at index 4
  // with one match already seen. A negative lastIndex or a smaller n starts from the front.
  if (cursor && cursor->lastIndex >= 0 && n >= cursor->lastCount) {
    start = cursor->lastIndex + 1;
    seen = cursor->lastCount + 1;
  }
  for (int i = start; i < propertyCount; ++i) {
    if (properties[i]->id != id || static_cast<float>(properties[i]->time) < minimum) continue;
    if (seen == n) {
      if (cursor) *cursor = {i, seen};
      return properties[i];
    }
    ++seen;
  }
  return nullptr;
}

// The same numbered search as FindNextProperty, over the root adjustments, matching on kind and
// start time. It needs a cursor of its own, as the stored index refers to a different array.
const RootAdjustment* Sequence::FindNextAdjustment(std::uint32_t kind, float minimum, int n,
                                                   PropertyCursor* cursor) const {
  int start = 0;
  int seen = 0;
  if (cursor && cursor->lastIndex >= 0 && n >= cursor->lastCount) {
    start = cursor->lastIndex + 1;
    seen = cursor->lastCount + 1;
  }
  for (int i = start; i < adjustmentCount; ++i) {
    if (adjustments[i]->kind != kind || static_cast<float>(adjustments[i]->start) < minimum) continue;
    if (seen == n) {
      if (cursor) *cursor = {i, seen};
      return adjustments[i];
    }
    ++seen;
  }
  return nullptr;
}

}  // namespace Animation
