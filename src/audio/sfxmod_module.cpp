/*
 * Checks, loads, links, ticks and unloads module banks, whose classes turn a posted event into an
 * instance with its own data, listeners and tick program. SFXMOD_loadModule runs Checker over the
 * file, registers its sample banks, gets a block for it and has SND_moduleLink turn offsets into
 * addresses and attach createInstance to each class's event. SND_moduleTickAll then runs the
 * active instances until SFXMOD_endStep or an unload destroys them. The global g holds the module
 * list, the active list and the tick state. Hook-up files are separate: they fire triggers when an
 * event starts, gets parameters or ends.
 */
#include "audio/sfxmod_module.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/sfxmod_bytes.h"
#include "audio/sfxmod_registry.h"
#include "audio/sfxmod_runtime.h"
#include "audio/sfxmod_voice.h"
#include "audio/snd.h"
#include "audio/snd_bank.h"
#include "audio/snd_heap.h"
#include "audio/snd_output.h"

using namespace sfx;

namespace {

constexpr std::uint32_t kHeader = 0x58;
// A class record is these 60 bytes followed by one word for each voice node and child record,
// counted by bytes 0x24 and 0x27. With 2 voices and 1 child it takes 60 + 12 = 72 bytes; classAt
// and checkClass both step by that size.
constexpr std::uint32_t kClassBytes = 60;
constexpr std::uint32_t kMaxSteps = 8192;
// Two 16-byte listener nodes, for parameters and for the end, then the address of the hook-up
// record: 32 + 4.
constexpr std::uint32_t kHookBytes = 36;
constexpr std::uint32_t kHookupRecord = 84;
constexpr std::uint32_t kMaxBlock = 64u << 20;

struct Modules {
  std::uint32_t head = 0;    // module list
  std::uint32_t active = 0;  // active-instance list (nodes at image + 8)
  std::int32_t nextId = 0;
  bool ticking = false;      // the tick pass is on the update list
  bool hold = false;
  int deferred = 0;
  SndUpdateNode tick{};
  // The loaded hook-up file itself, used in place; unloading does not free it.
  std::uint8_t* hookups = nullptr;
} g;

// ---------------------------------------------------------------------------
// Checking a bank before anything is written.

struct Interval {
  std::uint64_t lo, hi;  // [lo, hi)
  // -1 marks a part of the resident block, -2 the listener area, -3 a range that a step writes.
  // Record owners are never negative, so they cannot be taken for a mark.
  std::int64_t owner;    // record offset * 64, or a negative mark
};
bool overlap(const Interval& a, std::uint64_t lo, std::uint64_t hi) { return lo < a.hi && a.lo < hi; }

bool refuse(const char* format, unsigned a = 0, unsigned b = 0) {
  char text[120];
  std::snprintf(text, sizeof text, format, a, b);
  SFXMOD_setError("module bank: %s", text);
  return false;
}

// Reads the file without changing it, so a refused file leaves no bank or module to undo. The
// lists gather what the classes declare; run then compares relocations and imports with them,
// because the linker writes wherever those two tables point.
struct Checker {
  const std::uint8_t* f;
  std::uint32_t size, resident;
  std::vector<std::uint32_t> relocated;  // sorted targets of the address relocations
  std::vector<std::uint32_t> handles;    // resident offsets where imports may write
  std::vector<std::uint32_t> addresses;  // resident offsets of the address words records keep
  std::vector<std::uint32_t> classEvents;  // the classes' event handles: imported as events only
  std::vector<Interval> regions;         // disjoint parts of the resident block

  bool isRelocated(std::uint32_t at) const { return std::binary_search(relocated.begin(), relocated.end(), at); }
  // A table is a count word followed by its entries. The product is taken in 64 bits: 0x40000000
  // entries of 4 bytes would come to 0 in 32 bits and pass.
  bool table(std::uint32_t at, std::uint32_t entry, std::uint32_t* count, const char* what) {
    if (at > size || size - at < 4) {
      SFXMOD_setError("module bank: the %s table lies outside the file", what);
      return false;
    }
    *count = rd32(f + at);
    if (static_cast<std::uint64_t>(*count) * entry > size - at - 4) {
      SFXMOD_setError("module bank: the %s table's %u entries run past the file", what, *count);
      return false;
    }
    return true;
  }
  bool region(std::uint64_t lo, std::uint64_t hi, const char* what) {
    for (const Interval& r : regions)
      if (overlap(r, lo, hi)) {
        SFXMOD_setError("module bank: %s at %llu overlaps another part of the resident block", what,
                        static_cast<unsigned long long>(lo));
        return false;
      }
    regions.push_back({lo, hi, -1});
    return true;
  }
  // Read-only data (sound lists, tables, weights) stays out of what the
  // linker and the instances write.
  bool readOnly(std::uint64_t lo, std::uint64_t hi, const char* what) {
    if (hi > resident) {
      SFXMOD_setError("module bank: %s runs past the resident part", what);
      return false;
    }
    for (const Interval& r : regions)
      if (r.owner == -1 && overlap(r, lo, hi) && r.hi - r.lo != 0 && r.lo != 0xFFFFFFFF) {
        SFXMOD_setError("module bank: %s overlaps a class, template or the header", what);
        return false;
      }
    return true;
  }

  // An offset of 0 means that this slot holds no sample bank. The reserve is the room kept for the
  // bank in the final block, so a bank larger than its reserve would run past that room.
  bool bank(std::uint32_t offsetAt) {
    const std::uint32_t off = rd32(f + offsetAt), reserve = rd32(f + offsetAt + 4);
    if (!off) return true;
    if (off > size || size - off < SND_BANK_HEADER_BYTES)
      return refuse("sample bank at %u lies outside the file", off);
    const std::uint64_t bytes = static_cast<std::uint64_t>(rd32(f + off + 8)) + rd32(f + off + 12);
    // A bank's size covers at least its header: the move copies that many bytes.
    if (bytes < SND_BANK_HEADER_BYTES || bytes > size - off || bytes > reserve)
      return refuse("sample bank at %u is shorter than its header or does not fit the file or its reserve of %u bytes",
                    off, reserve);
    return true;
  }

  bool run();
  bool checkClass(std::uint32_t at, std::uint32_t* next);
};

// The order matters: the resident size is settled before offsets are compared with it, relocations
// are collected and sorted before checkClass asks isRelocated, and imports come last because they
// need the handles that the classes declared.
bool Checker::run() {
  if (size < kHeader) return refuse("%u bytes, shorter than the header", size);
  resident = rd32(f + 0x18);
  if (resident < kHeader || resident > size) return refuse("resident size %u outside %u..%u", resident, size);
  if (!bank(0x20) || !bank(0x28)) return false;
  // The block holds the resident part and both reserves.
  if (static_cast<std::uint64_t>(resident) + rd32(f + 0x24) + rd32(f + 0x2C) > kMaxBlock)
    return refuse("the resident part and the bank reserves pass %u bytes", kMaxBlock);
  std::uint32_t n = 0;
  const std::uint32_t calls = rd32(f + 0x30), relocs = rd32(f + 0x34), imports = rd32(f + 0x38);
  if (!table(calls, 4, &n, "call-relocation")) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t at = rd32(f + calls + 4 + 4 * i);
    if (at >= resident || f[at] >= SFXRT_FUNCTIONS)
      return refuse("call relocation %u names no runtime function (at %u)", i, at);
  }
  if (!table(relocs, 4, &n, "address-relocation")) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t at = rd32(f + relocs + 4 + 4 * i);
    // resident is at least 0x58 here, so resident - 4 cannot wrap.
    if (at > resident - 4 || rd32(f + at) >= resident)
      return refuse("address relocation %u (at %u) lies or points outside the resident part", i, at);
    relocated.push_back(at);
  }
  std::sort(relocated.begin(), relocated.end());
  // The linker adds the base once per entry, so a repeated entry would add it twice.
  if (std::adjacent_find(relocated.begin(), relocated.end()) != relocated.end())
    return refuse("an address is relocated twice");
  regions.push_back({0, kHeader, -1});
  const std::uint32_t classes = rd16(f + 0x0A);
  std::uint32_t at = rd32(f + 0x1C);
  for (std::uint32_t c = 0; c < classes; ++c)
    if (!checkClass(at, &at)) return false;
  // Relocations change nothing but the address words the records keep.
  for (std::uint32_t target : relocated)
    if (std::find(addresses.begin(), addresses.end(), target) == addresses.end())
      return refuse("an address relocation at %u changes a word that holds no address", target);
  if (!table(imports, 12, &n, "import")) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t* e = f + imports + 4 + 12 * i;
    const std::uint32_t handle = rd32(e), name = rd32(e + 4);
    if (std::find(handles.begin(), handles.end(), handle) == handles.end())
      return refuse("import %u writes a handle at %u, where no record keeps one", i, handle);
    // A class's factory node goes on its event's list: a trigger's would call it without an instance.
    if (e[8] != 1 && std::find(classEvents.begin(), classEvents.end(), handle) != classEvents.end())
      return refuse("import %u gives a class the handle of a variable or trigger", i);
    // A name record is two 16-bit numbers and then the text, so the smallest has 5 bytes: 4 and
    // the terminator.
    if (name >= size || size - name < 5 || !std::memchr(f + name + 4, 0, size - name - 4))
      return refuse("import %u's name record at %u lies outside the file or is unterminated", i, name);
  }
  return true;
}

// Walks one class: record, image template, listeners, control block, voice nodes and children,
// tick program. The control, node and child offsets count from the start of the image, while
// listeners and steps count from its data area 0x18 bytes further on, hence the repeated
// subtraction. A control offset of 0x80, for example, is data offset 0x68.
bool Checker::checkClass(std::uint32_t at, std::uint32_t* next) {
  if (at > resident || resident - at < kClassBytes) return refuse("class record at %u lies outside", at);
  const std::uint8_t* c = f + at;
  const std::uint32_t voices = c[0x24], children = c[0x27];
  const std::uint32_t bytes = kClassBytes + 4 * (voices + children);
  if (resident - at < bytes) return refuse("class record at %u runs past the resident part", at);
  if (!region(at, at + bytes, "a class record")) return false;
  *next = at + bytes;
  handles.push_back(at + 4);
  classEvents.push_back(at + 4);
  const std::uint32_t code = rd32(c + 0x28), tmpl = rd32(c + 0x2C), image = rd32(c + 0x30), control = rd32(c + 0x34);
  if (image < 0x18 || tmpl > resident || image > resident - tmpl)
    return refuse("class at %u: its image template lies outside the resident part", at);
  if (!region(tmpl, static_cast<std::uint64_t>(tmpl) + image, "an image template")) return false;
  const std::uint8_t* data = f + tmpl + 0x18;
  const std::uint32_t dsize = image - 0x18;
  const std::uint32_t dataAt = tmpl + 0x18;  // resident offset of data offset 0

  // Listener records, in order.
  std::uint32_t p = 0;
  std::vector<std::uint32_t> vars, trigs;
  std::int64_t param = -1;
  auto room = [&](std::uint32_t n) { return p <= dsize && n <= dsize - p; };
  if (c[0x25]) {
    if (!room(20)) return refuse("class at %u: its end-flag record lies outside the image", at);
    p += 20;
  }
  for (std::uint32_t i = 0; i < rd16(c + 0x20); ++i) {
    if (!room(28)) return refuse("class at %u: variable listener %u lies outside the image", at, i);
    vars.push_back(p);
    handles.push_back(dataAt + p);
    p += 28;
  }
  if (c[0x26]) {
    // The first test makes sure that the count byte at offset 16 can be read; the second uses it.
    // Room for 3 words makes 20 + 12 = 32 bytes.
    if (!room(20) || !room(20 + 4u * data[p + 16])) return refuse("class at %u: its parameter record lies outside", at);
    param = p;
    p += 20 + 4u * data[p + 16];
  }
  for (std::uint32_t i = 0; i < rd16(c + 0x22); ++i) {
    if (!room(28) || !room(28 + 4u * data[p + 24]))
      return refuse("class at %u: trigger listener %u lies outside the image", at, i);
    trigs.push_back(p);
    handles.push_back(dataAt + p);
    p += 28 + 4u * data[p + 24];
  }
  const std::uint32_t listenerEnd = p;
  // The control block follows the listeners and needs 16 bytes: class record, image, instance and
  // end request.
  if (control < 0x18 + listenerEnd || control > image || image - control < 16)
    return refuse("class at %u: its control block at %u lies outside the image", at, control);

  // Records: owner = data offset * 64; extents and fixed fields.
  struct Rec {
    std::uint32_t off;
    int fn;
    SfxRecordInfo info;
  };
  std::vector<Rec> recs;
  // Collects ranges that ordinary steps may not write. The step writes themselves are also kept
  // here, under the mark -3, and are separated again further down.
  std::vector<Interval> fixed;
  fixed.push_back({0, listenerEnd, -2});
  const std::uint32_t ctl = control - 0x18;
  // The end request (the last word) is for the tick program to write.
  fixed.push_back({ctl, ctl + 12u, static_cast<std::int64_t>(ctl) * 64});
  const char* why = "";
  std::vector<std::uint32_t> voiceAt, childAt;
  for (std::uint32_t i = 0; i < voices + children; ++i) {
    const std::uint32_t v = rd32(c + kClassBytes + 4 * i);
    const bool voice = i < voices;
    if (v < 0x18 + listenerEnd || v > image) return refuse("class at %u: node or child record %u lies outside", at, i);
    const std::uint32_t off = v - 0x18;
    Rec r{off, voice ? SFXRT_VOICE_STEP : SFXRT_CHILD_EVENT, {}};
    if (!SFXRT_describeRecord(r.fn, data, dsize, off, &r.info, &why))
      return refuse("class at %u: node or child record %u does not fit the image", at, i);
    if (voice) {
      const std::uint8_t* node = data + off;
      // A node with 2 entries and byte 0x0F equal to 1 takes 28 + 24 + 8 = 60 bytes.
      const std::uint32_t extent = 0x1C + 12u * node[0x0E] + (node[0x0F] == 1 ? 8u : 0u);
      if (extent > dsize - off) return refuse("class at %u: voice node %u runs past the image", at, i);
      r.info.extent = extent;
      r.info.fixed = {{0, 0x14, false}};
      for (std::uint32_t s = 0; s < node[0x0E]; ++s) r.info.fixed.push_back({0x1C + 12 * s, 4, false});
      if (!isRelocated(dataAt + off + 4)) return refuse("class at %u: voice node %u's sound list is not relocated", at, i);
      addresses.push_back(dataAt + off + 4);
      const std::uint32_t list = rd32(node + 4);
      if (list > resident - 4) return refuse("class at %u: voice node %u's sound list lies outside", at, i);
      const std::uint32_t count = rd32(f + list);
      if (count == 0 || count > (resident - list - 4) / 12)
        return refuse("class at %u: voice node %u's sound list is empty or runs past the resident part", at, i);
      for (std::uint32_t e = 0; e < count; ++e)
        if (f[list + 4 + 12 * e] > 2) return refuse("class at %u: sound %u has no voice kind", at, e);
      if (!readOnly(list, list + 4 + 12ull * count, "a sound list")) return false;
      voiceAt.push_back(off);
    } else {
      handles.push_back(dataAt + off);
      childAt.push_back(off);
    }
    recs.push_back(std::move(r));
  }

  // The tick program.
  if (code > resident) return refuse("class at %u: its tick program lies outside", at);
  std::uint32_t steps = 0;
  // Each step is 8 bytes: operation, function number, a 16-bit data offset and a 32-bit operand.
  // The end must be among the first 8192 steps, which also keeps 8 * (steps + 1) at 65536 or less,
  // so the comparison with the resident size cannot wrap.
  for (;; ++steps) {
    if (steps >= kMaxSteps || resident - code < 8 * (steps + 1))
      return refuse("class at %u: its tick program has no end inside the resident part", at);
    const std::uint8_t* s = f + code + 8 * steps;
    const std::uint8_t op = s[0];
    const std::uint32_t a = rd16(s + 2), b = rd32(s + 4);
    if (op == SFXOP_END) break;
    if (op > SFXOP_SET) return refuse("class at %u: step %u has an unknown operation", at, steps);
    if (op != SFXOP_CALL) {
      if (a + 4 > dsize || (op == SFXOP_MOVE && (b > dsize || dsize - b < 4)))
        return refuse("class at %u: step %u reaches outside the data area", at, steps);
      fixed.push_back({a, a + 4u, -3});  // a write: checked below
      continue;
    }
    const int fn = s[1];
    if (fn >= SFXRT_FUNCTIONS) return refuse("class at %u: step %u calls function %u", at, fn);
    Rec r{a, fn, {}};
    if (!SFXRT_describeRecord(fn, data, dsize, a, &r.info, &why)) {
      SFXMOD_setError("module bank: class at %u: step %u (%s): %s", at, steps, SFXRT_names[fn], why);
      return false;
    }
    // Functions bound to one place of the image.
    bool placed = true;
    // Each of these functions is held to the records declared for it, since on another kind it
    // would take bytes with a different meaning for its own. Functions without a declared place
    // only have to start past the listener area.
    switch (fn) {
      case SFXRT_TAKE_END_FLAG: placed = c[0x25] && a == 0; break;
      case SFXRT_FIRST_PARAM: placed = param >= 0 && a == param; break;
      case SFXRT_VARIABLE_VALUE: placed = std::find(vars.begin(), vars.end(), a) != vars.end(); break;
      case SFXRT_TAKE_FIRED: placed = std::find(trigs.begin(), trigs.end(), a) != trigs.end(); break;
      case SFXRT_END_STEP: placed = a == ctl; break;
      case SFXRT_VOICE_STEP: placed = std::find(voiceAt.begin(), voiceAt.end(), a) != voiceAt.end(); break;
      case SFXRT_CHILD_EVENT: placed = std::find(childAt.begin(), childAt.end(), a) != childAt.end(); break;
      default:
        if (a < listenerEnd) placed = false;
    }
    if (!placed)
      return refuse("class at %u: step %u calls its function on a record of another kind", at, steps);
    // The declaration above set the extent and fixed fields of a voice node itself; the step takes
    // them over so that both describe the record alike.
    if (fn == SFXRT_VOICE_STEP || fn == SFXRT_CHILD_EVENT)
      for (const Rec& declared : recs)
        if (declared.off == a && declared.fn == fn) r.info = declared.info;
    if (fn == SFXRT_FIRE_TRIGGER || fn == SFXRT_SET_VARIABLE) handles.push_back(dataAt + a);
    if (r.info.addressWord >= 0) {
      const std::uint32_t word = dataAt + a + static_cast<std::uint32_t>(r.info.addressWord);
      if (!isRelocated(word)) return refuse("class at %u: step %u's table address is not relocated", at, steps);
      addresses.push_back(word);
      // A relocated word was already shown to point below resident, so resident - target cannot
      // wrap.
      const std::uint32_t target = rd32(f + word);
      std::uint32_t need = 0;
      if (fn == SFXRT_WEIGHTED_PICK) {
        const std::int32_t count = rds32(data + a + 8);
        // A count of 5 needs 16 + 5 = 21 bytes. A negative count or one above 255 gives 0, which
        // is refused below.
        need = count >= 0 && count <= 255 ? 16u + static_cast<std::uint32_t>(count) : 0;
      } else {
        need = SFXRT_lookupTableBytes(f + target, resident - target);
      }
      if (!need || need > resident - target)
        return refuse("class at %u: step %u's table is shorter than its range or lies outside", at, steps);
      if (!readOnly(target, static_cast<std::uint64_t>(target) + need, "a table")) return false;
    }
    recs.push_back(std::move(r));
  }
  if (!readOnly(code, code + 8ull * (steps + 1), "a tick program")) return false;

  // Several functions may work on one record only when they read it alike.
  for (const Rec& a : recs)
    for (const Rec& b : recs) {
      if (&a == &b || a.off != b.off) continue;
      bool same = a.info.fixed.size() == b.info.fixed.size();
      for (std::size_t k = 0; same && k < a.info.fixed.size(); ++k)
        same = a.info.fixed[k].offset == b.info.fixed[k].offset && a.info.fixed[k].bytes == b.info.fixed[k].bytes;
      if (!same)
        return refuse("class at %u: the record at %u is read by functions of different layouts", at, a.off);
    }
  // Nothing writes a field that sizes, places or links a record, except the
  // record's own functions.
  for (const Rec& r : recs)
    for (const SfxRange& x : r.info.fixed)
      fixed.push_back({r.off + static_cast<std::uint64_t>(x.offset), r.off + static_cast<std::uint64_t>(x.offset) + x.bytes,
                       static_cast<std::int64_t>(r.off) * 64});
  std::vector<Interval> writes;
  for (const Interval& w : fixed)
    if (w.owner == -3) writes.push_back(w);
  for (const Rec& r : recs) {
    const std::int64_t self = static_cast<std::int64_t>(r.off) * 64;
    const bool listener = r.fn == SFXRT_TAKE_END_FLAG || r.fn == SFXRT_FIRST_PARAM || r.fn == SFXRT_VARIABLE_VALUE ||
                          r.fn == SFXRT_TAKE_FIRED;
    for (const Interval& x : fixed) {
      // A record may overlap its own fields, and the listener functions work inside the listener
      // area, which is marked as a whole. Step writes are left to the last loop.
      if (x.owner == -3 || x.owner == self || (listener && x.owner == -2)) continue;
      if (overlap(x, r.off, static_cast<std::uint64_t>(r.off) + r.info.extent))
        return refuse("class at %u: the record at %u overlaps another record's fixed fields", at, r.off);
    }
    for (const SfxRange& y : r.info.indirect)
      if (y.written) writes.push_back({r.off + static_cast<std::uint64_t>(y.offset),
                                       r.off + static_cast<std::uint64_t>(y.offset) + y.bytes, -3});
  }
  for (const Interval& w : writes)
    for (const Interval& x : fixed)
      if (x.owner != -3 && overlap(x, w.lo, w.hi))
        return refuse("class at %u: a step writes data offset %u, a fixed field of a record", at,
                      static_cast<unsigned>(w.lo));
  return true;
}

// ---------------------------------------------------------------------------
// Instances.

std::uint8_t* moduleOf(int id) {
  for (std::uint32_t m = g.head; m; m = rd32(at(m) + 0x50))
    if (rds32(at(m) + 0x3C) == id) return at(m);
  return nullptr;
}

// Records differ in size, so reaching a class means stepping over those before it. The index must
// be below the module's class count.
std::uint8_t* classAt(std::uint8_t* resident, int index) {
  std::uint8_t* c = resident + rd32(resident + 0x1C);
  for (int i = 0; i < index; ++i) c += kClassBytes + 4 * (c[0x24] + c[0x27]);
  return c;
}

// This callback and the three after it only store into the instance's listener record; functions
// of the tick program, such as SFXRT_TAKE_FIRED, work on those records later.
void onEndFlag(std::uint32_t, const std::int32_t*, int, std::uint32_t record) { wr32(at(record) + 16, 1); }
void onVariable(std::uint32_t, const std::int32_t* words, int count, std::uint32_t record) {
  if (count > 0) wr32(at(record) + 24, static_cast<std::uint32_t>(words[0]));
}
void onParams(std::uint32_t, const std::int32_t* words, int count, std::uint32_t record) {
  std::uint8_t* r = at(record);
  // Copies the smaller count: a record with room for 3 words given 5 keeps the first 3, and given
  // 2 leaves the third as it was.
  const int n = r[16] < count ? r[16] : count;
  for (int i = 0; i < n; ++i) wr32(r + 20 + 4 * i, static_cast<std::uint32_t>(words[i]));
}
void onTrigger(std::uint32_t, const std::int32_t* words, int count, std::uint32_t record) {
  std::uint8_t* r = at(record);
  const int n = r[24] < count ? r[24] : count;
  for (int i = 0; i < n; ++i) wr32(r + 28 + 4 * i, static_cast<std::uint32_t>(words[i]));
  r[25] = 1;
}

// Walks the listener records of a data area: fn(kind, record).
template <class F>
void eachListener(const std::uint8_t* c, std::uint8_t* data, F fn) {
  // The order (end flag, variables, parameters, triggers) must stay the one checkClass measures.
  // The records carry no tags, so only the counts in the class record and the size bytes inside
  // the records tell where the next one begins.
  std::uint8_t* p = data;
  if (c[0x25]) {
    fn(0, p);
    p += 20;
  }
  for (int i = 0; i < rd16(c + 0x20); ++i, p += 28) fn(1, p);
  if (c[0x26]) {
    fn(2, p);
    p += 20 + 4 * p[16];
  }
  for (int i = 0; i < rd16(c + 0x22); ++i) {
    std::uint8_t* next = p + 28 + 4 * p[24];
    fn(3, p);
    p = next;
  }
}

// Runs when the class's event is posted. The template was prepared by the linker, so its copy
// starts with the resolved handles, the table addresses and the module base in each voice node;
// the links, control block and listener nodes are then written for this instance. At the class's
// limit of live instances, or without heap memory, the post makes no instance here.
void createInstance(std::uint32_t instance, const std::int32_t*, int, std::uint32_t classRecord) {
  if (!instance) return;  // only an event's post makes instances
  std::uint8_t* c = at(classRecord);
  if (rd16(c + 0x1C) >= rd16(c + 0x1E)) return;
  const std::uint32_t size = rd32(c + 0x30);
  auto* image = static_cast<std::uint8_t*>(SND_heapAlloc(size));
  if (!image) return;
  std::memcpy(image, at(rd32(c + 0x2C)), size);
  const std::uint32_t img = addr(image);
  std::uint8_t* control = image + rd32(c + 0x34);
  wr32(control, classRecord);
  wr32(control + 4, img);
  wr32(control + 8, instance);
  // The class's live list and the library's active list, newest first.
  wr32(image, rd32(c + 0x38));
  wr32(image + 4, 0);
  if (rd32(c + 0x38)) wr32(at(rd32(c + 0x38)) + 4, img);
  wr32(c + 0x38, img);
  // Active nodes are addressed at image + 8, while the class list uses the image itself. The two
  // words after these links are the program and data addresses, which SND_moduleTickAll reads at
  // offsets 8 and 12 of the node.
  wr32(image + 8, g.active);
  wr32(image + 12, 0);
  if (g.active) wr32(at(g.active) + 4, img + 8);
  g.active = img + 8;
  wr32(image + 16, rd32(c + 0x28));
  wr32(image + 20, img + 0x18);
  // Variables and triggers are listened to through their own handles, the end and the parameters
  // through the posted instance; destroyInstance has to remove each kind in the matching way.
  eachListener(c, image + 0x18, [&](int kind, std::uint8_t* r) {
    const std::uint32_t ra = addr(r);
    switch (kind) {
      case 0:
        SFXMOD_initNode(r, onEndFlag, ra);
        SFXMOD_addEndListener(instance, r);
        break;
      case 1:
        SFXMOD_initNode(r + 8, onVariable, ra);
        SFXMOD_addVariableListener(r, r + 8);
        break;
      case 2:
        SFXMOD_initNode(r, onParams, ra);
        SFXMOD_addParamListener(instance, r);
        break;
      default:
        SFXMOD_initNode(r + 8, onTrigger, ra);
        SFXMOD_addListener(r, r + 8);
    }
  });
  wr16(c + 0x1C, rd16(c + 0x1C) + 1u);
}

void unlinkActive(std::uint8_t* image) {
  const std::uint32_t next = rd32(image + 8), prev = rd32(image + 12);
  if (prev) wr32(at(prev), next);
  else g.active = next;
  if (next) wr32(at(next) + 4, prev);
}

// The control block lies inside the image that is freed at the end, so class, image and instance
// are read first, and control must not be used afterwards. The listeners have to go before the
// free, since their nodes are part of the image too.
void destroyInstance(std::uint8_t* control) {
  std::uint8_t* c = at(rd32(control));
  std::uint8_t* image = at(rd32(control + 4));
  const std::uint32_t instance = rd32(control + 8);
  const std::uint32_t next = rd32(image), prev = rd32(image + 4);
  if (prev) wr32(at(prev), next);
  else wr32(c + 0x38, next);
  if (next) wr32(at(next) + 4, prev);
  unlinkActive(image);
  std::uint8_t* data = image + 0x18;
  eachListener(c, data, [&](int kind, std::uint8_t* r) {
    switch (kind) {
      case 0: SFXMOD_removeEndListener(instance, r); break;
      case 1: SFXMOD_removeVariableListener(r, r + 8); break;
      case 2: SFXMOD_removeParamListener(instance, r); break;
      default: SFXMOD_removeListener(r, r + 8);
    }
  });
  for (int i = 0; i < c[0x24]; ++i) SFXMOD_voiceStopNode(image + rd32(c + kClassBytes + 4 * i));
  for (int i = 0; i < c[0x27]; ++i) {
    std::uint8_t* child = image + rd32(c + kClassBytes + 4 * (c[0x24] + i));
    // Offset 8 of a child record holds the instance to end, or 0 when there is none.
    if (rd32(child + 8)) SFXMOD_endInstanceLocked(rd32(child + 8));
    wr32(child + 8, 0);
  }
  wr16(c + 0x1C, rd16(c + 0x1C) - 1u);
  SND_heapFree(image);
}

void tickCallback(void*) { SND_moduleTickAll(); }

// Hook-ups ----------------------------------------------------------------

// A hook: parameter node, end node, record address.
void hookParams(std::uint32_t, const std::int32_t* words, int count, std::uint32_t hook) {
  // hookFactory already fired this trigger with the words of the post itself; here it is fired
  // again for words that arrive later.
  SFXMOD_fireTrigger(at(rd32(at(hook) + 32)) + 0x10, words, count);
}
void hookEnd(std::uint32_t instance, const std::int32_t*, int, std::uint32_t hook) {
  std::uint8_t* h = at(hook);
  std::uint8_t* rec = at(rd32(h + 32));
  SFXMOD_fireTrigger(rec + 0x18, nullptr, 0);
  // The same flag decided in hookFactory whether this node was added at all. The retain balances
  // the release made there, and the end node below is treated alike.
  if (rec[0x31]) {
    SFXMOD_retain(instance);
    SFXMOD_removeParamListener(instance, h);
  }
  SFXMOD_retain(instance);
  SFXMOD_removeEndListener(instance, h + 16);
  Audio::ModuleAllocator* a = nullptr;
  // Comes last because both nodes lie inside the hook.
  if (SFXMOD_getAllocator(&a) == 0) a->free(h);
}
// Attaches to one instance of the hooked event. It fires the start trigger and, with the posted
// words, the parameter trigger when the record's flags ask for them, then leaves nodes behind for
// later words and for the end. Without an allocator or memory it returns before any trigger is
// fired.
void hookFactory(std::uint32_t instance, const std::int32_t* words, int count, std::uint32_t record) {
  Audio::ModuleAllocator* a = nullptr;
  if (!instance) return;
  if (SFXMOD_getAllocator(&a) < 0) return;
  auto* h = static_cast<std::uint8_t*>(a->allocate(kHookBytes, 4, -1));
  if (!h) return;
  std::uint8_t* rec = at(record);
  wr32(h + 32, record);
  if (rec[0x30]) SFXMOD_fireTrigger(rec + 0x08, nullptr, 0);
  if (rec[0x31]) {
    SFXMOD_fireTrigger(rec + 0x10, words, count);
    SFXMOD_initNode(h, hookParams, addr(h));
    SFXMOD_addParamListener(instance, h);
    SFXMOD_release(instance);
  }
  SFXMOD_initNode(h + 16, hookEnd, addr(h));
  SFXMOD_addEndListener(instance, h + 16);
  SFXMOD_release(instance);
}

bool nameInside(const std::uint8_t* file, std::uint32_t size, std::uint32_t name) {
  return name < size && std::memchr(file + name, 0, size - name);
}

}  // namespace

// ---------------------------------------------------------------------------

int SND_moduleNextId() {
  // Ids run from 1 to 0x7FFFFFFF and then start again at 1, so 0 and negative numbers are never
  // handed out.
  g.nextId = g.nextId >= 0x7FFFFFFF || g.nextId < 0 ? 1 : g.nextId + 1;
  return g.nextId;
}

// The id and bank slots are written into the file's header before the copy, so they travel with
// the resident part. allocate may return the file's own memory: then nothing is copied and the
// banks are not moved. Unloading does not free the block, so that stays with whoever supplied it.
// A failure after a bank was registered unregisters it again.
int SFXMOD_loadModule(void* fileMemory, std::uint32_t size, const char* streamName, std::int32_t streamBase,
                      SfxModuleAllocate allocate) {
  if (!SND_isInitialised()) return SND_ERR_NOT_INITIALISED;
  auto* f = static_cast<std::uint8_t*>(fileMemory);
  Checker check{f, size, 0, {}, {}, {}, {}, {}};
  if (!check.run()) return SFXMOD_ERR_BAD_FILE;
  const std::int32_t id = SND_moduleNextId();
  wr32(f + 0x3C, static_cast<std::uint32_t>(id));
  // Reads back as -1, which unload takes to mean that no bank is registered.
  wr32(f + 0x40, 0xFFFFFFFFu);
  wr32(f + 0x44, 0xFFFFFFFFu);
  int slots[2] = {-1, -1};
  for (int b = 0; b < 2; ++b) {
    const std::uint32_t off = rd32(f + 0x20 + 8 * b);
    if (!off) continue;
    SND_lock();
    const int r = SND_bankRegister(&slots[b], f + off);
    SND_unlock();
    if (r < 0) {
      SND_lock();
      if (slots[0] >= 0 && b == 1) SND_bankUnregister(slots[0]);
      SND_unlock();
      return r;
    }
    wr32(f + 0x40 + 4 * b, static_cast<std::uint32_t>(slots[b]));
  }
  const std::uint32_t resident = rd32(f + 0x18);
  const std::uint32_t reserve1 = rd32(f + 0x24), reserve2 = rd32(f + 0x2C);
  auto* block = static_cast<std::uint8_t*>(allocate ? allocate(f, resident + reserve1 + reserve2, rd32(f + 0x14)) : nullptr);
  if (!block) {
    SND_lock();
    for (int s : slots)
      if (s >= 0) SND_bankUnregister(s);
    SND_unlock();
    return SFXMOD_ERR_NULL_ENTRY;
  }
  port::toAddr32(block + resident + reserve1 + reserve2);
  SND_lock();
  if (block != f) {
    std::memcpy(block, f, resident);
    // With a resident size of 1000 and a first reserve of 500, the banks land at 1000 and 1500 in
    // the block.
    if (slots[0] >= 0) SND_bankMove(block + resident, slots[0]);
    if (slots[1] >= 0) SND_bankMove(block + resident + reserve1, slots[1]);
  }
  SND_moduleLink(block, f, streamName, streamBase);
  SND_unlock();
  return id;
}

// Turns a checked block into a live module; SFXMOD_loadModule calls it under the lock. The tables
// are read from f, since they may lie past the resident part that was copied. Imports are resolved
// before the classes are handled, because a class attaches its listener to the event handle that
// an import fills.
void SND_moduleLink(std::uint8_t* resident, const std::uint8_t* f, const char* streamName, std::int32_t streamBase) {
  const std::uint32_t base = addr(resident);
  const bool wasEmpty = g.head == 0;
  wr32(resident + 0x50, g.head);
  wr32(resident + 0x54, 0);
  // The previous word holds the address of the neighbour's next word at 0x50, not of its header;
  // unload keeps to this too.
  if (g.head) wr32(at(g.head) + 0x54, base + 0x50);
  g.head = base;
  // Call sites keep their function numbers (checked by the loader): the
  // interpreter indexes the runtime table with them.
  const std::uint8_t* relocs = f + rd32(f + 0x34);
  for (std::uint32_t i = 0; i < rd32(relocs); ++i) {
    std::uint8_t* w = resident + rd32(relocs + 4 + 4 * i);
    wr32(w, rd32(w) + base);
  }
  const std::uint8_t* imports = f + rd32(f + 0x38);
  for (std::uint32_t i = 0; i < rd32(imports); ++i) {
    const std::uint8_t* e = imports + 4 + 12 * i;
    std::uint8_t* handle = resident + rd32(e);
    const std::uint8_t* name = f + rd32(e + 4);
    const char* text = reinterpret_cast<const char*>(name + 4);
    wr32(handle, 0);
    wr32(handle + 4, static_cast<std::uint32_t>(SFXMOD_ERR_STALE));
    if (e[8] == 0) SFXMOD_resolveVariable(handle, text, rd16(name), rd16(name + 2));
    else if (e[8] == 1) SFXMOD_resolveEvent(handle, text, rd16(name), rd16(name + 2));
    else SFXMOD_resolveTrigger(handle, text, rd16(name), rd16(name + 2));
  }
  for (int i = 0; i < rd16(resident + 0x0A); ++i) {
    std::uint8_t* c = classAt(resident, i);
    // These two offsets are rebased here and not through the relocation table. Checker refuses a
    // relocation that touches them, so the base is added once.
    wr32(c + 0x28, rd32(c + 0x28) + base);
    wr32(c + 0x2C, rd32(c + 0x2C) + base);
    wr16(c + 0x1C, 0);
    wr32(c + 0x38, 0);
    SFXMOD_initNode(c + 0x0C, createInstance, addr(c));
    SFXMOD_addListener(c + 4, c + 0x0C);
    std::uint8_t* image = at(rd32(c + 0x2C));
    for (int v = 0; v < c[0x24]; ++v) {
      std::uint8_t* node = image + rd32(c + kClassBytes + 4 * v);
      // Written into the template, so that instances copied from it start with these values.
      wr32(node, base);
      node[0x10] = 0xFF;
    }
    for (int k = 0; k < c[0x27]; ++k) wr32(image + rd32(c + kClassBytes + 4 * (c[0x24] + k)) + 8, 0);
  }
  wr32(resident + 0x48, 0);
  wr32(resident + 0x4C, static_cast<std::uint32_t>(streamBase));
  if (streamName && *streamName) {
    const std::size_t n = std::strlen(streamName) + 1;
    if (void* copy = SND_heapAlloc(static_cast<std::uint32_t>(n))) {
      std::memcpy(copy, streamName, n);
      wr32(resident + 0x48, addr(copy));
    }
  }
  if (wasEmpty) {
    SND_setModuleShutdownHook(SND_moduleUnloadAll);
    if (!g.ticking) {
      g.tick.callback = tickCallback;
      g.tick.argument = nullptr;
      SND_listPushBack(&g_sndOut.updateList, &g.tick.link);
      g.ticking = true;
    }
  }
}

// Does nothing while the end request at offset 12 of the control block is 0. Once it is set, the
// instance whose program is running is destroyed, so its image is gone on return, and
// SFXRT_markDestroyed notes this for the runtime.
std::int32_t SFXMOD_endStep(std::uint8_t* control) {
  if (rd32(control + 12) == 0) return 0;
  destroyInstance(control);
  SFXRT_markDestroyed();
  return 0;
}

// Each class's listener goes before its instances, so that a post cannot add one while the live
// ones are being destroyed. The block itself is not freed and has to stay valid until this
// returns.
int SND_moduleUnload(int id) {
  if (!SND_isInitialised()) return SND_ERR_NOT_INITIALISED;
  SND_lock();
  std::uint8_t* m = moduleOf(id);
  if (!m) {
    SND_unlock();
    return SND_ERR_HANDLE;
  }
  for (int i = 0; i < rd16(m + 0x0A); ++i) {
    std::uint8_t* c = classAt(m, i);
    SFXMOD_removeListener(c + 4, c + 0x0C);
    while (std::uint32_t live = rd32(c + 0x38)) {
      std::uint8_t* control = at(live) + rd32(c + 0x34);
      wr32(control + 12, 1);
      destroyInstance(control);
    }
  }
  if (rd32(m + 0x48)) SND_heapFree(at(rd32(m + 0x48)));
  wr32(m + 0x48, 0);
  for (int b = 0; b < 2; ++b)
    if (rds32(m + 0x40 + 4 * b) >= 0) SND_bankUnregister(rds32(m + 0x40 + 4 * b));
  const std::uint32_t next = rd32(m + 0x50);
  std::uint32_t prev = 0;
  for (std::uint32_t x = g.head; x && x != addr(m); x = rd32(at(x) + 0x50)) prev = x;
  if (prev) wr32(at(prev) + 0x50, next);
  else g.head = next;
  if (next) wr32(at(next) + 0x54, prev ? prev + 0x50 : 0);
  if (!g.head && g.ticking) {
    SND_listRemove(&g_sndOut.updateList, &g.tick.link);
    g.ticking = false;
  }
  SND_unlock();
  return 0;
}

// Each pass unlinks the head module. That holds only while the sound layer still counts as
// initialised, as SND_moduleUnload returns early otherwise.
void SND_moduleUnloadAll() {
  while (g.head) SND_moduleUnload(rds32(at(g.head) + 0x3C));
  g.ticking = false;
}

// Ending a hold runs the ticks that came in meanwhile, one after another: 3 deferred ticks give 3
// full passes.
void SND_moduleHoldTicks(bool hold) {
  g.hold = hold;
  if (hold) return;
  for (; g.deferred > 0; --g.deferred) SND_moduleTickAll();
}

void SND_moduleTickAll() {
  if (g.hold) {
    ++g.deferred;
    return;
  }
  SFXRT_setTick(g_sndOut.updatePeriod);
  for (std::uint32_t n = g.active; n;) {
    std::uint8_t* node = at(n);
    // Read before the run, since the program may end its own instance and free this node.
    const std::uint32_t next = rd32(node);
    SFXRT_run(at(rd32(node + 8)), at(rd32(node + 12)));
    n = next;
  }
}

std::uint8_t* SFXMOD_moduleResident(int id) { return moduleOf(id); }
std::uint8_t* SFXMOD_moduleClass(int id, int index) {
  std::uint8_t* m = moduleOf(id);
  return m && index >= 0 && index < rd16(m + 0x0A) ? classAt(m, index) : nullptr;
}
int SFXMOD_classLive(const std::uint8_t* c) { return rd16(c + 0x1C); }
// createInstance puts new images at the front, so the head is the newest. Returns null when the
// class has no live instance.
std::uint8_t* SFXMOD_classNewestData(const std::uint8_t* c) {
  return rd32(c + 0x38) ? at(rd32(c + 0x38)) + 0x18 : nullptr;
}
int SFXMOD_activeInstances() {
  int n = 0;
  for (std::uint32_t a = g.active; a; a = rd32(at(a))) ++n;
  return n;
}

// Hook-ups -----------------------------------------------------------------

int SFXMOD_loadHookups(void* fileMemory, std::uint32_t size) {
  // The file is used in place until SFXMOD_unloadHookups. A first pass checks the names of all
  // records before anything is written, so a bad file leaves the present hook-ups attached. Name
  // offsets are turned into addresses in the image, so it must be read afresh before it is loaded
  // again.
  auto* f = static_cast<std::uint8_t*>(fileMemory);
  if (size < 0x10) {
    SFXMOD_setError("hook-up file: %u bytes, shorter than its header", size);
    return SFXMOD_ERR_BAD_FILE;
  }
  const std::uint32_t count = rd16(f + 0x0A);
  if (0x10ull + static_cast<std::uint64_t>(kHookupRecord) * count > size) {
    SFXMOD_setError("hook-up file: %u records need more than its %u bytes", count, size);
    return SFXMOD_ERR_BAD_FILE;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* r = f + 0x10 + kHookupRecord * i;
    for (int k = 0; k < 4; ++k)
      if ((k == 0 || r[0x30 + k - 1]) && !nameInside(f, size, rd32(r + 0x34 + 8 * k))) {
        SFXMOD_setError("hook-up file: record %u names offset %u, outside the file or unterminated", i,
                        rd32(r + 0x34 + 8 * k));
        return SFXMOD_ERR_BAD_FILE;
      }
  }
  SFXMOD_lock();
  // SFXMOD_unloadHookups takes the lock again, so the lock has to nest.
  if (g.hookups) SFXMOD_unloadHookups();
  const std::uint32_t base = addr(f);
  port::toAddr32(f + size);
  g.hookups = f;
  wr32(f + 0x0C, base + 0x10);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t* r = f + 0x10 + kHookupRecord * i;
    for (int k = 0; k < 4; ++k) {
      wr32(r + 8 * k, 0);
      wr32(r + 8 * k + 4, static_cast<std::uint32_t>(SFXMOD_ERR_STALE));
    }
    // Set up without a callback first, so that the node is in a known state even when the event is
    // not found and unload later tries to remove it.
    SFXMOD_initNode(r + 0x20, nullptr, 0);
    // Slot 0 is the event, slots 1 to 3 are triggers. The flag byte for slot k lies at 0x30 + k -
    // 1, so the parameter trigger, slot 2 at offset 0x10, depends on byte 0x31.
    auto resolve = [&](int k) {
      std::uint8_t* key = r + 0x34 + 8 * k;
      wr32(key, base + rd32(key));
      const char* name = reinterpret_cast<const char*>(at(rd32(key)));
      return k == 0 ? SFXMOD_resolveEvent(r, name, rd16(key + 4), rd16(key + 6))
                    : SFXMOD_resolveTrigger(r + 8 * k, name, rd16(key + 4), rd16(key + 6));
    };
    if (resolve(0) < 0) continue;
    for (int k = 1; k < 4; ++k)
      if (r[0x30 + k - 1]) resolve(k);
    SFXMOD_initNode(r + 0x20, hookFactory, addr(r));
    SFXMOD_addListener(r, r + 0x20);
  }
  SFXMOD_unlock();
  return 0;
}

int SFXMOD_unloadHookups() {
  SFXMOD_lock();
  std::uint8_t* f = g.hookups;
  if (!f) {
    SFXMOD_unlock();
    return SFXMOD_ERR_NO_LISTENER;
  }
  // Only the event's node is taken off. Hooks already attached to running instances stay and read
  // the record when they end, so the file's memory must outlast them.
  for (std::uint32_t i = 0; i < rd16(f + 0x0A); ++i) {
    std::uint8_t* r = f + 0x10 + kHookupRecord * i;
    SFXMOD_removeListener(r, r + 0x20);
  }
  g.hookups = nullptr;
  SFXMOD_unlock();
  return 0;
}
