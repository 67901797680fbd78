/*
 * Compiles three line-based text languages into little-endian binary images: an interface of named
 * triggers, events and variables, a table of hook-ups, and a module of classes with records and a
 * program. buildSfx picks the compiler by the output's extension. For a module, each statement
 * first adds to ModuleCompiler's classes, stream data or bank; assemble then places the records,
 * encodes the program steps and appends the fix-up tables. A record is a byte image plus a map of
 * field names to offsets, so a reference like rec.field gets its number only after the class's
 * records are sorted and placed. Sounds of a voice are looked up while parsing, so a stream line
 * must come before the voice that names it.
 */
#include "tools/sfxmod_compiler.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "audio/sfxbind.h"
#include "audio/sfxmod_runtime.h"
#include "tools/byte_out.h"
#include "tools/fileutil.h"
#include "tools/sfx_synth.h"
#include "tools/snd_writer.h"

namespace tools {

namespace {

// Overwrites in place and keeps only the low byte; the vector must already reach past at.
void set8(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { b[at] = static_cast<std::uint8_t>(v); }
// Low byte first, as for the wider writers built on it: 0x1234 is stored as 34 12.
void set16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  set8(b, at, v);
  set8(b, at + 1, v >> 8);
}
void set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  set16(b, at, v);
  set16(b, at + 2, v >> 16);
}
// Stores the float's bit pattern, not a converted integer: 1.0f becomes 00 00 80 3F.
void setF(std::vector<std::uint8_t>& b, std::size_t at, float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  set32(b, at, v);
}
// Pads with zeros at the end, by up to three bytes; a size of 21 grows to 24, and 24 stays.
void align4(std::vector<std::uint8_t>& b) {
  while (b.size() % 4) b.push_back(0);
}

// Base 0 lets the text choose the radix: "16" and "0x10" both give 16, while a leading zero means
// octal, so "010" gives 8. The whole string must be a number, and *out is left alone on failure.
bool parseInt(const std::string& s, std::int64_t* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 0);
  if (*end) return false;
  *out = v;
  return true;
}
// Unlike parseInt, this writes *out even when trailing characters make it return false, so a
// caller must not use the value after a failure.
bool parseFloat(const std::string& s, float* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  *out = std::strtof(s.c_str(), &end);
  return !*end;
}
// Keeps empty pieces: "a,,b" gives three. An empty string gives one empty piece rather than none,
// which is why callers test the first element and not just the count.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// Interface -----------------------------------------------------------------

struct Named {
  std::string name;
  // Stays 0 for triggers and events, since only a variable line may carry a third word.
  std::int32_t initial = 0;
};

}  // namespace

// The image is a 0x28-byte header, the trigger, event and variable tables in that order, then the
// zero-terminated names, which the entries point to by offset from the image's start. With one
// trigger and one variable the tables take 12 + 16 bytes from offset 40, so the first name lies at
// 68. *out is untouched if a statement is refused.
bool compileSfxInterface(const std::string& text, std::vector<std::uint8_t>* out, std::string* error) {
  std::vector<Named> kinds[3];
  // Stands unless a bank line replaces it; with several bank lines the last one counts.
  std::uint32_t bankId = SFXBIND_BANK_ID;
  const bool ok = forEachStatement(text, "interface", error, [&](const std::vector<std::string>& w, const std::string&,
                                                                   int, const StatementFail& fail) {
    std::int64_t v = 0;
    // A malformed or out-of-range bank line is not reported here: it falls through, matches no
    // kind below and is refused there with the general message.
    if (w[0] == "bank" && w.size() == 2 && parseInt(w[1], &v) && v >= 0 && v <= 0xFFFF) {
      bankId = static_cast<std::uint32_t>(v);
      return true;
    }
    // The number is both the index into kinds and the position of the kind's table in the image.
    const int k = w[0] == "trigger" ? 0 : w[0] == "event" ? 1 : w[0] == "variable" ? 2 : -1;
    if (k < 0 || w.size() < 2 || w.size() > (k == 2 ? 3u : 2u)) return fail("expected trigger|event|variable <name>");
    if (w.size() == 3 && !parseInt(w[2], &v)) return fail("bad initial value");
    // Names must be unique within their kind only; a trigger and an event may share one.
    for (const Named& n : kinds[k])
      if (n.name == w[1]) return fail("\"" + w[1] + "\" declared twice");
    kinds[k].push_back({w[1], static_cast<std::int32_t>(v)});
    // The header keeps each count in 16 bits.
    return kinds[k].size() <= 0xFFFF || fail("too many names");
  });
  if (!ok) return false;
  std::vector<std::uint8_t>& b = *out;
  b.assign(0x28, 0);
  std::memcpy(b.data(), "SFXI", 4);
  // The three counts land at 0x0A, 0x0C and 0x0E, directly before the bank number.
  for (int k = 0; k < 3; ++k) set16(b, 0x0A + 2 * k, static_cast<std::uint32_t>(kinds[k].size()));
  set16(b, 0x10, bankId);
  const std::size_t tables = b.size();
  // Room for the tables is made before a name is appended, so that b.size() in the loop below is
  // the offset of the next name. Entries are addressed by index because appending may move the
  // vector's storage.
  b.resize(tables + 12 * (kinds[0].size() + kinds[1].size()) + 16 * kinds[2].size());
  std::size_t at = tables;
  for (int k = 0; k < 3; ++k)
    for (const Named& n : kinds[k]) {
      const std::size_t name = b.size();
      b.insert(b.end(), n.name.begin(), n.name.end());
      b.push_back(0);
      // A variable's entry holds its initial value at +4, which moves the name offset and the hash
      // four bytes further than in the 12-byte entries.
      if (k == 2) {
        set32(b, at + 4, static_cast<std::uint32_t>(n.initial));
        set32(b, at + 8, static_cast<std::uint32_t>(name));
        set16(b, at + 12, SFXBIND_hash(n.name.c_str()));
        at += 16;
      } else {
        set32(b, at + 4, static_cast<std::uint32_t>(name));
        set16(b, at + 8, SFXBIND_hash(n.name.c_str()));
        at += 12;
      }
    }
  align4(b);
  return true;
}

// The image is a 0x10-byte header, one 84-byte record per hook-up and then the zero-terminated
// names. Each record has four slots, in the order event, start, param, end; the event is required
// and the others may be left out.
bool compileSfxHookups(const std::string& text, std::vector<std::uint8_t>* out, std::string* error) {
  struct Hook {
    std::string names[4];
  };
  std::vector<Hook> hooks;
  const bool ok = forEachStatement(text, "hookups", error, [&](const std::vector<std::string>& w, const std::string&,
                                                                 int, const StatementFail& fail) {
    if (w[0] != "hookup" || w.size() < 2) return fail("expected hookup <event> [start=|param=|end=<trigger>]");
    Hook h;
    h.names[0] = w[1];
    for (std::size_t i = 2; i < w.size(); ++i) {
      const auto eq = w[i].find('=');
      // A word without "=" is taken whole as the key here and refused two lines on, even if it
      // spells a known field.
      const std::string key = w[i].substr(0, eq == std::string::npos ? w[i].size() : eq);
      const int k = key == "start" ? 1 : key == "param" ? 2 : key == "end" ? 3 : 0;
      // An empty value must be refused, because an empty name is how the writing loop recognises a
      // slot that was not given.
      if (!k || eq == std::string::npos || eq + 1 == w[i].size()) return fail("unknown field \"" + w[i] + "\"");
      // A field given twice keeps the later name.
      h.names[k] = w[i].substr(eq + 1);
    }
    hooks.push_back(h);
    return hooks.size() <= 0xFFFF || fail("too many hook-ups");
  });
  if (!ok) return false;
  std::vector<std::uint8_t>& b = *out;
  b.assign(0x10 + 84 * hooks.size(), 0);
  std::memcpy(b.data(), "SFXH", 4);
  set16(b, 0x0A, static_cast<std::uint32_t>(hooks.size()));
  for (std::size_t i = 0; i < hooks.size(); ++i) {
    // Hook-up 1, for example, starts at 16 + 84 = 100.
    const std::size_t r = 0x10 + 84 * i;
    for (int k = 0; k < 4; ++k) {
      // Written before the test for an absent slot, so that all four slots hold -3 here, used or
      // not.
      set32(b, r + 8 * k + 4, static_cast<std::uint32_t>(-3));
      if (k && hooks[i].names[k].empty()) continue;
      // Presence flags for start, param and end at 0x30 to 0x32. The event has none, as it cannot
      // be missing.
      if (k) set8(b, r + 0x30 + k - 1, 1);
      const std::size_t name = b.size();
      b.insert(b.end(), hooks[i].names[k].begin(), hooks[i].names[k].end());
      b.push_back(0);
      // The name parts of the slots are 8 bytes apart: offset, bank number, hash. Slot 3 begins at
      // 0x34 + 24 = 76 and ends at 84, exactly filling the record.
      set32(b, r + 0x34 + 8 * k, static_cast<std::uint32_t>(name));
      set16(b, r + 0x38 + 8 * k, SFXBIND_BANK_ID);
      set16(b, r + 0x3A + 8 * k, SFXBIND_hash(hooks[i].names[k].c_str()));
    }
  }
  align4(b);
  return true;
}

namespace {

// Modules ---------------------------------------------------------------------

struct FieldAt {
  // Counted from the start of the record, not of the class's data.
  std::uint32_t off;
  char type;  // i: 32-bit, f: float, b: 8-bit, c: signed 8-bit, h: 16-bit
};

// A record under construction. Its bytes are the initial contents copied into the class's data,
// and whatever depends on the final layout is kept beside them until assemble.
struct Rec {
  std::string name, kind;
  std::vector<std::uint8_t> bytes;
  std::map<std::string, FieldAt> fields;
  std::vector<std::pair<std::uint32_t, std::string>> refs;  // 16-bit offsets to resolve
  std::vector<std::uint8_t> blob;                           // read-only data, its address at blobWord
  // Offset within bytes of the word that receives the blob's address; -1 means there is no blob.
  int blobWord = -1;
  // Name of the outside variable, event or trigger; used only when importKind is not negative.
  std::string import;
  int importKind = -1;  // 0 variable, 1 event, 2 trigger: a handle at offset 0
  // Offset in the class's data, valid only after assemble has sorted and placed the records.
  std::uint32_t off = 0;
  int group = 4;  // 0 end flag, 1 variable listeners, 2 parameter, 3 trigger listeners, 4 others, 5 control
};

// One program line as parsed. Names stay text here, because the offsets they stand for are not
// known until the layout is done.
struct Step {
  // Meaningful for calls only; moves and constants leave it 0.
  int op, fn = 0;
  // a is the destination of a move or a constant and the record of a call. b is the source of a
  // move, or where a call's result goes, empty if it is not stored.
  std::string a, b;  // record or reference names
  std::int32_t value = 0;
};

struct Class {
  std::string event;
  int limit = 1;
  std::vector<Rec> recs;
  std::vector<Step> steps;
  // While inProgram is set and ended is not, lines are read as program steps; otherwise they are
  // read as statements.
  bool inProgram = false, ended = false;
};

// A named piece of the stream data, with the byte offset at which it starts.
struct Section {
  std::string name;
  std::uint32_t offset;
};

// The index of a name is written into the voice image as the slot's number, so reordering this
// list changes the output format.
const char* const kSlotNames[9] = {"pitch", "shift", "volume", "azimuth", "elevation", "send", "lowpass", "highpass", "chanvol"};

// Gives the index in the runtime's name table, which is also the number encoded in a call step, or
// -1 if the name is unknown.
int functionNumber(const std::string& name) {
  for (int i = 0; i < SFXRT_FUNCTIONS; ++i)
    if (name == SFXRT_names[i]) return i;
  return -1;
}

// The record kind each function works on.
const char* kindOfFunction(int fn) {
  // Indexed by function number, so it must stay in step with SFXRT_names: adding or moving a
  // function there needs the same change here.
  static const char* const kinds[SFXRT_FUNCTIONS] = {
      "endflag", "param", "listen", "",       "control", "fire",   "counter", "random",  "shuffle", "weighted",
      "window",  "timer", "first",  "nary",   "envelope", "lookup", "delay",   "select",  "route",   "nary",
      "nary",    "scaled", "nary",  "pair",   "pair",     "pair",   "pair",    "voice",   "osc",     "slew",
      "capped",  "floor", "cap",    "pair",   "pair",     "scale",  "pair",    "hear",    "child",   "output"};
  return kinds[fn];
}

// Collects a module through statement, one line at a time, and writes it with assemble. Assembling
// adds a control record to each class and reorders its records, so it must run once, after the
// last statement.
struct ModuleCompiler {
  std::string folder;
  std::vector<Class> classes;
  std::vector<Section> sections;
  std::vector<std::uint8_t> stream, bank;
  // Set only after the bank was built, and decides whether assemble appends it.
  bool hasBank = false;

  static void field(Rec& r, const std::string& name, std::uint32_t off, char type) { r.fields[name] = {off, type}; }
  // Only ever enlarges, with zeros, so builders can call it in any order without losing bytes
  // already set.
  static void grow(Rec& r, std::uint32_t size) {
    if (r.bytes.size() < size) r.bytes.resize(size, 0);
  }
  // Writes a value according to the field's type. Integers are cut to the field's width, which
  // keeps small negative numbers right in two's complement: step=-1 in a counter is stored as the
  // byte FF.
  static bool setField(Rec& r, const std::string& name, const std::string& value, const StatementFail& fail) {
    const auto f = r.fields.find(name);
    if (f == r.fields.end()) return fail("record \"" + r.name + "\" (" + r.kind + ") has no field \"" + name + "\"");
    if (f->second.type == 'f') {
      float v;
      if (!parseFloat(value, &v)) return fail("bad number \"" + value + "\"");
      setF(r.bytes, f->second.off, v);
      return true;
    }
    std::int64_t v;
    if (!parseInt(value, &v)) return fail("bad integer \"" + value + "\"");
    if (f->second.type == 'b' || f->second.type == 'c') set8(r.bytes, f->second.off, static_cast<std::uint32_t>(v));
    else if (f->second.type == 'h') set16(r.bytes, f->second.off, static_cast<std::uint32_t>(v));
    else set32(r.bytes, f->second.off, static_cast<std::uint32_t>(v));
    return true;
  }
  // Makes room for n words from at and names them by number, starting at first. With prefix "in",
  // at 4 and n 3, the record grows to 16 bytes and gets in0 at 4, in1 at 8 and in2 at 12.
  static void array(Rec& r, const std::string& prefix, std::uint32_t at, std::size_t n, std::size_t first = 0) {
    grow(r, static_cast<std::uint32_t>(at + 4 * n));
    for (std::size_t i = 0; i < n; ++i) field(r, prefix + std::to_string(i + first), static_cast<std::uint32_t>(at + 4 * i), 'i');
  }
  // An empty list is a success with no numbers, so callers that need an element check the size
  // too. After a failure *out may hold the numbers before the bad one.
  static bool ints(const std::string& list, std::vector<std::int64_t>* out) {
    out->clear();
    if (list.empty()) return true;
    for (const std::string& s : split(list, ',')) {
      std::int64_t v;
      if (!parseInt(s, &v)) return false;
      out->push_back(v);
    }
    return true;
  }

  // Builds a record of kind from key=value words; list fields are read here,
  // the others set through the field table.
  bool record(Rec& r, std::map<std::string, std::string> kv, const StatementFail& fail) {
    // Takes a key out of the map, giving an empty string if it is missing. What is left at the end
    // goes through the field table, so a key that must not be looked up there has to be taken
    // first.
    auto take = [&](const std::string& k) {
      const auto it = kv.find(k);
      if (it == kv.end()) return std::string();
      std::string v = it->second;
      kv.erase(it);
      return v;
    };
    std::vector<std::int64_t> list;
    const std::string& k = r.kind;
    if (k == "counter") {
      grow(r, 24);
      field(r, "min", 0, 'i'), field(r, "max", 4, 'i'), field(r, "value", 8, 'i'), field(r, "step", 12, 'c');
      field(r, "enable", 16, 'i'), field(r, "input", 20, 'i');
      // The lowest 32-bit integer, as a starting value only: the key=value words are applied after
      // this, so input= replaces it.
      set32(r.bytes, 20, 0x80000000u);
    } else if (k == "random") {
      grow(r, 16);
      field(r, "base", 0, 'i'), field(r, "range", 4, 'i'), field(r, "value", 8, 'i'), field(r, "enable", 12, 'i');
    } else if (k == "shuffle") {
      if (!ints(take("items"), &list)) return fail("bad items");
      if (list.size() < 2) return fail("a shuffle needs at least two items");
      // Only width=1 selects byte items; another value, or none, gives 16-bit ones.
      const bool narrow = take("width") == "1";
      // Five byte items need 16 + 5 = 21 bytes, which the alignment at the end of this branch
      // brings to 24.
      grow(r, static_cast<std::uint32_t>(16 + list.size() * (narrow ? 1 : 2)));
      set8(r.bytes, 2, narrow ? 1 : 2);
      set16(r.bytes, 10, static_cast<std::uint32_t>(list.size()));
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (narrow) set8(r.bytes, 16 + i, static_cast<std::uint32_t>(list[i]));
        else set16(r.bytes, 16 + 2 * i, static_cast<std::uint32_t>(list[i]));
      }
      const std::string enable = take("enable");
      if (enable.empty()) return fail("a shuffle needs enable=<record>.<field>");
      // The record's first 16 bits are to hold the distance to the named field. That field may
      // belong to a record not declared yet, so the name is only noted here.
      r.refs.push_back({0, enable});
      field(r, "base", 4, 'i'), field(r, "value", 12, 'i');
      align4(r.bytes);
    } else if (k == "weighted") {
      if (!ints(take("weights"), &list) || list.empty() || list.size() > 255) return fail("bad weights");
      // The weights, a byte each, follow 16 zero bytes in the blob.
      r.blob.assign(16, 0);
      for (std::int64_t w : list) r.blob.push_back(static_cast<std::uint8_t>(w));
      // The blob's address takes the first word of the record, so the fields begin at 4.
      r.blobWord = 0;
      grow(r, 20);
      set32(r.bytes, 8, static_cast<std::uint32_t>(list.size()));
      field(r, "base", 4, 'i'), field(r, "value", 12, 'i'), field(r, "enable", 16, 'i');
    } else if (k == "window") {
      grow(r, 24);
      field(r, "onlo", 0, 'i'), field(r, "onhi", 4, 'i'), field(r, "offlo", 8, 'i'), field(r, "offhi", 12, 'i');
      field(r, "output", 17, 'b'), field(r, "input", 20, 'i');
    } else if (k == "timer") {
      grow(r, 16);
      // Set before the words are applied, so elapsed= can still override it.
      setF(r.bytes, 0, -1.0f);
      field(r, "elapsed", 0, 'f'), field(r, "output", 4, 'b'), field(r, "restart", 8, 'i'), field(r, "duration", 12, 'i');
    } else if (k == "first") {
      if (!ints(take("values"), &list) || list.empty() || list.size() > 255) return fail("bad values");
      const std::string flags = take("flags");
      if (flags.empty()) return fail("first needs flags=<record>.<field>");
      r.refs.push_back({0, flags});
      // The record has no bytes yet at this point; the conditional grows it to 8 before the count
      // is written at offset 2.
      set8(r.bytes.size() ? r.bytes : (grow(r, 8), r.bytes), 2, static_cast<std::uint32_t>(list.size()));
      array(r, "value", 8, list.size());
      for (std::size_t i = 0; i < list.size(); ++i) set32(r.bytes, 8 + 4 * i, static_cast<std::uint32_t>(list[i]));
      // A field of its own, next to value0, value1 and so on, which name the listed constants from
      // offset 8.
      field(r, "value", 4, 'i');
    } else if (k == "nary" || k == "scaled" || k == "capped") {
      std::int64_t n = 0;
      // A missing inputs= arrives as an empty string, which parseInt refuses, so the count is
      // mandatory.
      if (!parseInt(take("inputs"), &n) || n < 1 || n > 255) return fail("inputs=<1..255> expected");
      // scaled and capped keep their extra operand in the word at 4, pushing the inputs to 8. A
      // capped record with two inputs has in0 at 8 and in1 at 12, 16 bytes in all.
      const std::uint32_t at = k == "nary" ? 4 : 8;
      grow(r, at);
      set8(r.bytes, 0, static_cast<std::uint32_t>(n));
      array(r, "in", at, static_cast<std::size_t>(n));
      if (k == "scaled") setF(r.bytes, 4, 1.0f), field(r, "scale", 4, 'f');
      if (k == "capped") field(r, "cap", 4, 'i');
    } else if (k == "envelope") {
      const std::string gate = take("gate");
      if (gate.empty()) return fail("an envelope needs gate=<record>.<field>");
      r.refs.push_back({0, gate});
      std::vector<std::string> segs = split(take("segments"), ',');
      // Without segments= the split gives one empty piece, which the second test catches.
      if (segs.empty() || segs[0].empty() || segs.size() > 255) return fail("segments=<ms>:<level>,... expected");
      grow(r, static_cast<std::uint32_t>(24 + 8 * segs.size()));
      set8(r.bytes, 16, static_cast<std::uint32_t>(segs.size()));
      // Remains 0xFFFF unless a release= word replaces it at the end.
      set16(r.bytes, 18, 0xFFFF);
      for (std::size_t i = 0; i < segs.size(); ++i) {
        const auto p = split(segs[i], ':');
        float ms, level;
        if (p.size() != 2 || !parseFloat(p[0], &ms) || !parseFloat(p[1], &level)) return fail("bad segment " + segs[i]);
        // A segment is two floats, the time and then the level, from offset 24 on: "100:1,50:0"
        // makes a record of 24 + 16 = 40 bytes.
        setF(r.bytes, 24 + 8 * i, ms);
        setF(r.bytes, 28 + 8 * i, level);
      }
      field(r, "start", 20, 'f'), field(r, "release", 18, 'h'), field(r, "level", 12, 'f');
    } else if (k == "lookup") {
      if (!ints(take("elements"), &list) || list.empty() || list.size() > 0xFFFF) return fail("bad elements");
      // By default the range covers the whole list from 0: ten elements give lo 0 and hi 9. A
      // range given by lo= and hi= is checked against the table's size below.
      std::int64_t type = 0, lo = 0, hi = static_cast<std::int64_t>(list.size()) - 1;
      float scale = 1.0f;
      const std::string t = take("type"), l = take("lo"), h = take("hi"), s = take("scale");
      if ((!t.empty() && !parseInt(t, &type)) || (!l.empty() && !parseInt(l, &lo)) || (!h.empty() && !parseInt(h, &hi)) ||
          (!s.empty() && !parseFloat(s, &scale)))
        return fail("bad look-up table field");
      // Type 1 stores bytes, type 2 stores 16-bit elements, and other types store 32-bit ones.
      const int width = type == 2 ? 2 : type == 1 ? 1 : 4;
      std::vector<std::uint8_t>& b = r.blob;
      b.assign(16, 0);
      set8(b, 0, static_cast<std::uint32_t>(type));
      set16(b, 2, static_cast<std::uint32_t>(list.size()));
      set32(b, 4, static_cast<std::uint32_t>(lo));
      set32(b, 8, static_cast<std::uint32_t>(hi));
      setF(b, 12, scale);
      // The low bytes of each element, lowest first, so -2 in a 16-bit table becomes FE FF.
      for (std::int64_t e : list) {
        for (int i = 0; i < width; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(e) >> (8 * i)));
      }
      // Must come before the padding, otherwise up to three zero bytes would count towards the
      // size of a table that is too short.
      if (!SFXRT_lookupTableBytes(b.data(), static_cast<std::uint32_t>(b.size())))
        return fail("look-up table \"" + r.name + "\" is shorter than its range");
      align4(b);
      r.blobWord = 0;
      grow(r, 16);
      set32(r.bytes, 4, 0x80000000u);
      field(r, "output", 8, 'i'), field(r, "input", 12, 'i');
    } else if (k == "delay") {
      std::int64_t ring = 0;
      if (!parseInt(take("ring"), &ring) || ring <= 0 || ring > 0xFFFF) return fail("a delay ring of length 1..65535 expected");
      const std::string input = take("input");
      if (input.empty()) return fail("a delay needs input=<pair record>.a");
      r.refs.push_back({0, input});
      // The ring lies inside the record and so counts towards the class's 64 KB. A ring of 16384
      // passes the check above, but its 12 + 65536 bytes are refused by assemble.
      grow(r, static_cast<std::uint32_t>(12 + 4 * ring));
      set16(r.bytes, 2, static_cast<std::uint32_t>(ring));
      set32(r.bytes, 8, 0x80000000u);
    } else if (k == "select") {
      if (!ints(take("values"), &list) || list.empty() || list.size() > 255) return fail("bad values");
      grow(r, 8);
      set8(r.bytes, 0, static_cast<std::uint32_t>(list.size()));
      // Numbered from 1, unlike the inputs of the n-ary records: the first item is value1, at
      // offset 8.
      array(r, "value", 8, list.size(), 1);
      for (std::size_t i = 0; i < list.size(); ++i) set32(r.bytes, 8 + 4 * i, static_cast<std::uint32_t>(list[i]));
      field(r, "index", 4, 'i');
    } else if (k == "route") {
      std::int64_t n = 0;
      if (!parseInt(take("outputs"), &n) || n < 1 || n > 255) return fail("outputs=<1..255> expected");
      grow(r, 8);
      set8(r.bytes, 0, static_cast<std::uint32_t>(n));
      field(r, "index", 4, 'i');
      // The outputs start at 12 because the word at 8 is the value field; this call also makes
      // room for both. Two outputs give out1 at 12, out2 at 16 and a size of 20.
      array(r, "out", 12, static_cast<std::size_t>(n), 1);
      field(r, "value", 8, 'i');
    } else if (k == "pair") {
      grow(r, 8);
      field(r, "a", 0, 'i'), field(r, "b", 4, 'i');
    } else if (k == "floor" || k == "cap" || k == "scale") {
      grow(r, 12);
      // The first field has the same name as the kind, so a cap record is set with cap= and a
      // scale record with scale=, the only float of the three.
      field(r, k, 0, k == "scale" ? 'f' : 'i'), field(r, "a", 4, 'i'), field(r, "b", 8, 'i');
    } else if (k == "osc") {
      grow(r, 16);
      field(r, "shape", 0, 'b'), field(r, "phase", 4, 'f'), field(r, "period", 8, 'i'), field(r, "amplitude", 12, 'i');
    } else if (k == "slew") {
      grow(r, 28);
      set32(r.bytes, 8, 0x80000000u);
      field(r, "current", 0, 'f'), field(r, "time", 16, 'i'), field(r, "speed", 20, 'i'), field(r, "target", 24, 'i');
    } else if (k == "output") {
      r.import = take("variable");
      if (r.import.empty()) return fail("an output needs variable=<name>");
      // Marks the import as a variable; its handle occupies the start of the record, which is why
      // the fields leave that part alone.
      r.importKind = 0;
      grow(r, 24);
      set32(r.bytes, 16, 0x80000000u);
      // Without max= the upper limit is the largest 32-bit integer, while min starts at 0.
      set32(r.bytes, 12, 0x7FFFFFFF);
      field(r, "min", 8, 'i'), field(r, "max", 12, 'i'), field(r, "input", 20, 'i');
    } else if (k == "fire") {
      r.import = take("trigger");
      std::int64_t n = 0;
      if (r.import.empty() || !parseInt(take("args"), &n) || n < 0 || n > 255) return fail("fire needs trigger= and args=");
      r.importKind = 2;
      grow(r, 12);
      set8(r.bytes, 9, static_cast<std::uint32_t>(n));
      field(r, "fire", 12, 'i');
      // Grows the record to at least 16 bytes even with args=0, which is what gives the fire field
      // at 12 its storage.
      array(r, "a", 16, static_cast<std::size_t>(n));
    } else {
      return fail("unknown record kind \"" + k + "\"");
    }
    // Handles the keys no branch has taken. A misspelt key, or one belonging to another kind, is
    // not in the field table and is refused by setField.
    for (const auto& [key, value] : kv)
      if (!setField(r, key, value, fail)) return false;
    return true;
  }

  // Builds a voice from its words: the sounds go to the read-only blob, as a count and 12-byte
  // entries, while the record itself holds the chosen parameter slots and, with the word timing,
  // two more words.
  bool voice(Rec& r, const std::vector<std::string>& w, const StatementFail& fail) {
    std::vector<std::string> sounds;
    std::vector<int> slotIndex;
    bool timing = false;
    // Words 0 and 1 are the statement and the record's name.
    for (std::size_t i = 2; i < w.size(); ++i) {
      if (w[i] == "timing") timing = true;
      else if (w[i].rfind("sounds=", 0) == 0) sounds = split(w[i].substr(7), ',');
      else if (w[i].rfind("slots=", 0) == 0) {
        for (const std::string& s : split(w[i].substr(6), ',')) {
          int k = 0;
          while (k < 9 && s != kSlotNames[k]) ++k;
          if (k == 9) return fail("unknown parameter \"" + s + "\"");
          slotIndex.push_back(k);
        }
      } else {
        return fail("unknown voice field \"" + w[i] + "\"");
      }
    }
    if (sounds.empty() || sounds[0].empty()) return fail("a voice needs sounds=");
    r.blob.resize(4, 0);
    set32(r.blob, 0, static_cast<std::uint32_t>(sounds.size()));
    // Works on a copy, because the priority suffix is cut off before the kind is read.
    // "sample:3@5" gives priority 5, kind "sample" and number 3; without "@" the priority is 0.
    for (std::string s : sounds) {
      std::int64_t priority = 0;
      const auto at = s.find('@');
      if (at != std::string::npos) {
        if (!parseInt(s.substr(at + 1), &priority)) return fail("bad priority in " + s);
        s = s.substr(0, at);
      }
      const auto colon = s.find(':');
      // Without a colon the kind is empty, which matches no branch below, so a bare name is
      // refused as an unknown sound.
      const std::string kind = s.substr(0, colon == std::string::npos ? 0 : colon);
      const std::string what = colon == std::string::npos ? s : s.substr(colon + 1);
      std::uint32_t first = 0, second = 0, code;
      // Finds only sections from stream lines already read; if two share a name, the first is
      // used.
      auto section = [&](const std::string& name, std::uint32_t* out) {
        for (const Section& x : sections)
          if (x.name == name) return *out = x.offset, true;
        return false;
      };
      if (kind == "sample") {
        std::int64_t n;
        if (!parseInt(what, &n) || n < 0) return fail("bad sample number in " + s);
        first = static_cast<std::uint32_t>(n);
        code = 0;
      } else if (kind == "once") {
        if (!section(what, &first)) return fail("unknown stream section \"" + what + "\"");
        code = 1;
      } else if (kind == "loop") {
        // Needs exactly two sections, whose offsets go into the two address words of the entry.
        const auto parts = split(what, '+');
        if (parts.size() != 2 || !section(parts[0], &first) || !section(parts[1], &second))
          return fail("loop:<section>+<section> with known sections expected");
        code = 2;
      } else {
        return fail("unknown sound \"" + s + "\"");
      }
      // Entries follow the count word, so the third one starts at 4 + 24 = 28.
      const std::size_t e = r.blob.size();
      r.blob.resize(e + 12, 0);
      set8(r.blob, e, code);
      set8(r.blob, e + 1, static_cast<std::uint32_t>(priority));
      set32(r.blob, e + 4, first);
      set32(r.blob, e + 8, second);
    }
    // The word at 4 of the record receives the address of the sound list.
    r.blobWord = 4;
    // Two slots with timing make 28 + 24 + 8 = 60 bytes.
    grow(r, static_cast<std::uint32_t>(0x1C + 12 * slotIndex.size() + (timing ? 8 : 0)));
    set8(r.bytes, 0x0E, static_cast<std::uint32_t>(slotIndex.size()));
    set8(r.bytes, 0x0F, timing ? 1 : 0);
    set8(r.bytes, 0x10, 0xFF);
    field(r, "selector", 0x14, 'i'), field(r, "gate", 0x18, 'i');
    for (std::size_t i = 0; i < slotIndex.size(); ++i) {
      set8(r.bytes, 0x1C + 12 * i, static_cast<std::uint32_t>(slotIndex[i]));
      // Only the last word of a 12-byte slot can be named by the program: for the first slot this
      // is offset 0x24.
      field(r, kSlotNames[slotIndex[i]], static_cast<std::uint32_t>(0x1C + 12 * i + 8), 'i');
    }
    if (timing) {
      // The two timing words follow the last slot, so their offsets depend on the slot count: with
      // two slots they are at 52 and 56.
      field(r, "remaining", static_cast<std::uint32_t>(0x1C + 12 * slotIndex.size()), 'i');
      field(r, "elapsed", static_cast<std::uint32_t>(0x20 + 12 * slotIndex.size()), 'i');
    }
    return true;
  }

  // Handles one line of a module. The class being filled is the last in the list, and stays so
  // after its program has ended, so records declared after "end" still join it until the next
  // class line.
  bool statement(const std::vector<std::string>& w, const StatementFail& fail) {
    // Points into the vector, so it goes stale when a class is added; that branch returns at once
    // and does not use it again.
    Class* c = classes.empty() ? nullptr : &classes.back();
    // Has to come before the other tests, since inside a program the first word names a function
    // and may equal a statement's keyword.
    if (c && c->inProgram && !c->ended) return programLine(*c, w, fail);
    if (w[0] == "samples" && w.size() == 2) {
      std::vector<std::uint8_t> text;
      std::string err;
      std::vector<SndSoundSource> sounds;
      if (!safeRelativePath(w[1])) return fail("the bank text must lie below the source's folder");
      // The steps stop at the first that fails, and err then holds that step's message.
      if (!readFile(folder + "/" + w[1], &text, &err) ||
          !parseSndBankText(std::string(text.begin(), text.end()), folder, &sounds, &err) ||
          !writeSndBank(sounds, &bank, &err))
        return fail(err);
      hasBank = true;
      return true;
    }
    if (w[0] == "stream" && (w.size() == 3 || (w.size() == 4 && w[3] == "pcm16"))) {
      std::vector<std::uint8_t> bytes, out;
      std::string err;
      SndStreamSource src;
      if (!safeRelativePath(w[2])) return fail("the wav file must lie below the source's folder");
      if (!readSoundSource(folder, w[2], &bytes, &err) || !readWav(bytes, &src.rate, &src.channels, &err)) return fail(err);
      src.codec = w.size() == 4 ? 8 : 10;
      if (!writeSndStream(src, &out, &err)) return fail(err);
      // The offset is read before the data is appended. After a first section of 1000 bytes, the
      // second starts at 1000.
      sections.push_back({w[1], static_cast<std::uint32_t>(stream.size())});
      stream.insert(stream.end(), out.begin(), out.end());
      return true;
    }
    if (w[0] == "class" && w.size() >= 2) {
      Class n;
      n.event = w[1];
      for (std::size_t i = 2; i < w.size(); ++i) {
        std::int64_t v;
        if (w[i].rfind("limit=", 0) != 0 || !parseInt(w[i].substr(6), &v) || v < 1 || v > 0xFFFF)
          return fail("unknown class field \"" + w[i] + "\"");
        n.limit = static_cast<int>(v);
      }
      classes.push_back(n);
      return true;
    }
    if (!c) return fail("\"" + w[0] + "\" outside a class");
    if (w[0] == "program" && w.size() == 1) {
      c->inProgram = true;
      return true;
    }
    if (w.size() < 2) return fail("a record needs a name");
    // References are resolved by name within one class, so a name must be unique there; other
    // classes may reuse it.
    for (const Rec& r : c->recs)
      if (r.name == w[1]) return fail("record \"" + w[1] + "\" declared twice");
    Rec r;
    r.name = w[1];
    r.kind = w[0];
    std::int64_t n = 0;
    if (w[0] == "endflag" && w.size() == 2) {
      // The group puts this record first in the class's data, where assemble looks for it.
      r.group = 0;
      grow(r, 20);
      field(r, "flag", 16, 'i');
    } else if (w[0] == "param" && w.size() == 3 && parseInt(w[2], &n) && n >= 0 && n <= 255) {
      r.group = 2;
      grow(r, 20);
      set8(r.bytes, 16, static_cast<std::uint32_t>(n));
      array(r, "p", 20, static_cast<std::size_t>(n));
    } else if (w[0] == "listen" && w.size() == 3) {
      r.group = 1;
      r.import = w[2];
      r.importKind = 0;
      grow(r, 28);
      field(r, "value", 24, 'i');
    } else if (w[0] == "hear" && w.size() == 4 && parseInt(w[3], &n) && n >= 0 && n <= 255) {
      r.group = 3;
      r.import = w[2];
      r.importKind = 2;
      grow(r, 28);
      set8(r.bytes, 24, static_cast<std::uint32_t>(n));
      array(r, "v", 28, static_cast<std::size_t>(n));
    } else if (w[0] == "voice") {
      if (!voice(r, w, fail)) return false;
    } else if (w[0] == "child" && w.size() >= 4 && parseInt(w[3], &n) && n >= 0 && n <= 255) {
      r.import = w[2];
      r.importKind = 1;
      std::vector<std::string> ranges;
      if (w.size() == 5 && w[4].rfind("ranges=", 0) == 0) ranges = split(w[4].substr(7), ',');
      else if (w.size() != 4) return fail("child <name> <event> <n> [ranges=lo:hi,...]");
      if (!ranges.empty() && ranges.size() != static_cast<std::size_t>(n)) return fail("one range per argument");
      // Offset of the arguments, just behind the post and stop words. Two arguments with ranges
      // give 16 + 16 + 8 = 40; without ranges it is 24, whatever the count.
      const std::uint32_t args = 16 + 8 * static_cast<std::uint32_t>(ranges.size()) + 8;
      grow(r, args);
      // Tells whether ranges are present, and with them where the rest of the record lies.
      set8(r.bytes, 12, ranges.empty() ? 0 : 1);
      set8(r.bytes, 13, static_cast<std::uint32_t>(n));
      for (std::size_t i = 0; i < ranges.size(); ++i) {
        const auto p = split(ranges[i], ':');
        std::int64_t lo, hi;
        if (p.size() != 2 || !parseInt(p[0], &lo) || !parseInt(p[1], &hi)) return fail("bad range " + ranges[i]);
        set32(r.bytes, 16 + 8 * i, static_cast<std::uint32_t>(lo));
        set32(r.bytes, 20 + 8 * i, static_cast<std::uint32_t>(hi));
      }
      field(r, "post", args - 8, 'i'), field(r, "stop", args - 4, 'i');
      array(r, "a", args, static_cast<std::size_t>(n));
    } else if (w[0] == "record" && w.size() >= 3) {
      // The kind comes from the third word here, replacing the keyword "record" set above.
      r.kind = w[2];
      std::map<std::string, std::string> kv;
      for (std::size_t i = 3; i < w.size(); ++i) {
        const auto eq = w[i].find('=');
        if (eq == std::string::npos) return fail("field=value expected, not \"" + w[i] + "\"");
        // Split at the first "=", so a value may contain further ones; a key given twice keeps the
        // later value.
        kv[w[i].substr(0, eq)] = w[i].substr(eq + 1);
      }
      if (!record(r, kv, fail)) return false;
    } else {
      return fail("unknown statement \"" + w[0] + "\"");
    }
    // Records are placed end to end, so each needs a size divisible by 4 for the next to start
    // aligned.
    align4(r.bytes);
    c->recs.push_back(std::move(r));
    return true;
  }

  // Reads a step without looking up its records. Unknown functions are refused here, where the
  // message still belongs to a line, whereas record and field names are checked in assemble.
  bool programLine(Class& c, const std::vector<std::string>& w, const StatementFail& fail) {
    Step s;
    if (w[0] == "end" && w.size() == 1) {
      c.ended = true;
      return true;
    }
    if (w[0] == "move" && w.size() == 4 && w[2] == "<-") {
      s.op = SFXOP_MOVE, s.a = w[1], s.b = w[3];
    } else if (w[0] == "set" && w.size() == 4 && w[2] == "=") {
      std::int64_t v;
      if (!parseInt(w[3], &v)) return fail("bad constant " + w[3]);
      s.op = SFXOP_SET, s.a = w[1], s.value = static_cast<std::int32_t>(v);
    } else {
      s.op = SFXOP_CALL;
      s.fn = functionNumber(w[0]);
      if (s.fn < 0) return fail("unknown function \"" + w[0] + "\"");
      // Two words call a function and drop its result; four, with an arrow, store it.
      if (w.size() != 2 && !(w.size() == 4 && w[2] == "->")) return fail("<function> <record> [-> <record>.<field>]");
      s.a = w[1];
      if (w.size() == 4) s.b = w[3];
    }
    c.steps.push_back(s);
    return true;
  }

  // Data offsets of references.
  static bool resolveRef(const Class& c, const std::string& ref, std::uint32_t* out, const StatementFail& fail) {
    // A reference without a dot means the start of the record; the whole text is then the name.
    const auto dot = ref.find('.');
    const std::string name = ref.substr(0, dot);
    for (const Rec& r : c.recs)
      if (r.name == name) {
        if (dot == std::string::npos) return *out = r.off, true;
        const auto f = r.fields.find(ref.substr(dot + 1));
        if (f == r.fields.end()) return fail("record \"" + name + "\" has no field \"" + ref.substr(dot + 1) + "\"");
        *out = r.off + f->second.off;
        return true;
      }
    return fail("unknown record \"" + name + "\"");
  }

  // Lays out each class and writes its header first, then the initial data and programs, then the
  // blobs, the fix-up tables and the bank. The image is built in a local vector and copied to *out
  // after the last check, so *out is unchanged on failure.
  bool assemble(std::vector<std::uint8_t>* out, std::string* error) {
    StatementFail fail = [&](const std::string& what) {
      *error = "module: " + what;
      return false;
    };
    if (classes.empty()) return fail("no class");
    std::vector<std::uint8_t> res(0x58, 0);
    std::memcpy(res.data(), "SFXM", 4);
    set16(res, 0x0A, static_cast<std::uint32_t>(classes.size()));
    set32(res, 0x1C, 0x58);
    std::vector<std::size_t> classAt;
    for (Class& c : classes) {
      if (c.inProgram && !c.ended) return fail("a program without its \"end\"");
      // Data layout: listener records in their order, the others, the control block.
      Rec control;
      // The control block is an ordinary record named "control", so a program can write
      // control.end or hand it to a function of that kind.
      control.name = "control";
      control.kind = "control";
      control.group = 5;
      control.bytes.assign(16, 0);
      control.fields["end"] = {12, 'i'};
      c.recs.push_back(control);
      // Must be stable: records of one group keep their declared order, and the author relies on
      // it to put a referenced record behind the one that refers to it. The control block, with
      // the highest group, ends up last.
      std::stable_sort(c.recs.begin(), c.recs.end(), [](const Rec& a, const Rec& b) { return a.group < b.group; });
      std::uint32_t off = 0;
      int voices = 0, children = 0, vars = 0, hears = 0;
      for (Rec& r : c.recs) {
        r.off = off;
        off += static_cast<std::uint32_t>(r.bytes.size());
        voices += r.kind == "voice";
        children += r.kind == "child";
        vars += r.group == 1;
        hears += r.group == 3;
      }
      // Program steps and references hold 16-bit offsets. The 0x18 bytes ahead of the records
      // count as well, because the header offsets below include them.
      if (off > 0xFFFF - 0x18) return fail("the class's data passes 64 KB");
      if (voices > 255 || children > 255) return fail("too many voices or children");
      classAt.push_back(res.size());
      // The headers of the classes follow one another, each 60 bytes plus a word per voice and
      // child: two voices and a child take 72.
      res.resize(res.size() + 60 + 4 * (voices + children), 0);
      const std::size_t k = classAt.back();
      set16(res, k + 0x1E, static_cast<std::uint32_t>(c.limit));
      set16(res, k + 0x20, static_cast<std::uint32_t>(vars));
      set16(res, k + 0x22, static_cast<std::uint32_t>(hears));
      set8(res, k + 0x24, static_cast<std::uint32_t>(voices));
      // Relies on the sort, which leaves an end flag, if there is one, in front.
      set8(res, k + 0x25, c.recs.front().group == 0 ? 1 : 0);
      bool param = false;
      for (const Rec& r : c.recs) param = param || r.group == 2;
      set8(res, k + 0x26, param ? 1 : 0);
      set8(res, k + 0x27, static_cast<std::uint32_t>(children));
      set32(res, k + 0x30, 0x18 + off);
      // The control block's offset; it is the last record after the sort.
      set32(res, k + 0x34, 0x18 + c.recs.back().off);
      int v = 0, ch = 0;
      // One table serves both kinds: the voices' offsets first, then the children's. These offsets
      // include the 0x18-byte head, while those in the program steps do not.
      for (const Rec& r : c.recs) {
        if (r.kind == "voice") set32(res, k + 60 + 4 * v++, 0x18 + r.off);
        if (r.kind == "child") set32(res, k + 60 + 4 * (voices + ch++), 0x18 + r.off);
      }
    }
    // Positions in the image for the fix-up tables: calls lists the function bytes of call steps,
    // relocs the words that hold a blob's address.
    std::vector<std::uint32_t> calls, relocs;
    struct Import {
      // Where in the image the handle lies.
      std::uint32_t handle;
      std::string name;
      int kind;
    };
    std::vector<Import> imports;
    struct Pending {
      // Where in the image the blob's address is to be written, once its place is known.
      std::uint32_t word;
      std::vector<std::uint8_t> blob;
    };
    std::vector<Pending> blobs;
    for (std::size_t ci = 0; ci < classes.size(); ++ci) {
      Class& c = classes[ci];
      const std::size_t k = classAt[ci];
      // The class's event is imported like the records' names, with its handle in the class
      // header.
      imports.push_back({static_cast<std::uint32_t>(k + 4), c.event, 1});
      align4(res);
      const std::size_t tmpl = res.size();
      // The initial data starts here with 0x18 zero bytes, followed by the records in their sorted
      // order.
      set32(res, k + 0x2C, static_cast<std::uint32_t>(tmpl));
      res.resize(tmpl + 0x18, 0);
      const std::size_t data = res.size();
      for (Rec& r : c.recs) {
        // Only possible after the placement, since sorting may have moved either record.
        for (const auto& [at, ref] : r.refs) {
          std::uint32_t target;
          if (!resolveRef(c, ref, &target, fail)) return false;
          // The distance is stored unsigned, so the target may not lie before the record: at 40, a
          // target of 64 is stored as 24. End flags, listeners, parameters and heard triggers sort
          // ahead of the records that hold such references, so their fields cannot be named by
          // one.
          if (target < r.off) return fail("\"" + ref + "\" must follow record \"" + r.name + "\"");
          set16(r.bytes, at, target - r.off);
        }
        res.insert(res.end(), r.bytes.begin(), r.bytes.end());
        if (r.importKind >= 0) imports.push_back({static_cast<std::uint32_t>(data + r.off), r.import, r.importKind});
        if (r.blobWord >= 0) blobs.push_back({static_cast<std::uint32_t>(data + r.off + r.blobWord), r.blob});
      }
      const std::size_t code = res.size();
      set32(res, k + 0x28, static_cast<std::uint32_t>(code));
      for (const Step& s : c.steps) {
        std::uint32_t a = 0, b = 0;
        if (s.op == SFXOP_CALL) {
          const Rec* rec = nullptr;
          for (const Rec& r : c.recs)
            if (r.name == s.a) rec = &r;
          if (!rec) return fail("unknown record \"" + s.a + "\"");
          const char* want = kindOfFunction(s.fn);
          // The kind is compared only if the table names one; a function with an empty entry takes
          // any record.
          if (*want && rec->kind != want)
            return fail(std::string(SFXRT_names[s.fn]) + " works on a " + want + " record, not \"" + s.a + "\"");
          a = rec->off;
        } else if (!resolveRef(c, s.a, &a, fail)) {
          return false;
        }
        if (s.op == SFXOP_MOVE && !resolveRef(c, s.b, &b, fail)) return false;
        if (s.op == SFXOP_SET) b = static_cast<std::uint32_t>(s.value);
        const std::size_t at = res.size();
        // A step is 8 bytes: operation, function, 16-bit data offset and a 32-bit operand, which
        // is a source offset for a move and the constant itself for a set.
        res.resize(at + 8, 0);
        set8(res, at, static_cast<std::uint32_t>(s.op));
        set8(res, at + 1, static_cast<std::uint32_t>(s.fn));
        set16(res, at + 2, a);
        set32(res, at + 4, b);
        // Points at the function byte, one past the start of the step.
        if (s.op == SFXOP_CALL) calls.push_back(static_cast<std::uint32_t>(at + 1));
        // A stored result becomes a second step right behind the call, so "f rec -> other.x" takes
        // 16 bytes.
        if (s.op == SFXOP_CALL && !s.b.empty()) {
          if (!resolveRef(c, s.b, &b, fail)) return false;
          const std::size_t st = res.size();
          res.resize(st + 8, 0);
          set8(res, st, SFXOP_STORE);
          set16(res, st + 2, b);
        }
      }
      res.resize(res.size() + 8, 0);  // END
    }
    // Blobs follow the data and code of the last class. Each is aligned, and its offset from the
    // start of the image goes into the waiting word, which is listed for relocation.
    for (Pending& p : blobs) {
      align4(res);
      set32(res, p.word, static_cast<std::uint32_t>(res.size()));
      relocs.push_back(p.word);
      res.insert(res.end(), p.blob.begin(), p.blob.end());
    }
    align4(res);
    const std::uint32_t resident = static_cast<std::uint32_t>(res.size());
    // The size without the fix-up tables and the bank, which are appended behind it; what must
    // stay resident has to be added above this line.
    set32(res, 0x18, resident);
    std::vector<std::uint8_t>& f = *out;
    f = res;
    // Each table's start is noted in the header just before its count is written; the count is
    // followed by the entries.
    set32(f, 0x30, static_cast<std::uint32_t>(f.size()));
    put32(f, static_cast<std::uint32_t>(calls.size()));
    for (std::uint32_t x : calls) put32(f, x);
    set32(f, 0x34, static_cast<std::uint32_t>(f.size()));
    put32(f, static_cast<std::uint32_t>(relocs.size()));
    for (std::uint32_t x : relocs) put32(f, x);
    set32(f, 0x38, static_cast<std::uint32_t>(f.size()));
    put32(f, static_cast<std::uint32_t>(imports.size()));
    const std::size_t table = f.size();
    // The fixed-size entries are reserved as a block first, so that f.size() below is the offset
    // of each import's own data.
    f.resize(table + 12 * imports.size(), 0);
    for (std::size_t i = 0; i < imports.size(); ++i) {
      set32(f, table + 12 * i, imports[i].handle);
      // Points to the bank number, hash and zero-terminated name appended below. A four-letter
      // name takes 2 + 2 + 4 + 1 = 9 bytes, and the next one follows without padding.
      set32(f, table + 12 * i + 4, static_cast<std::uint32_t>(f.size()));
      set8(f, table + 12 * i + 8, static_cast<std::uint32_t>(imports[i].kind));
      put16(f, SFXBIND_BANK_ID);
      put16(f, SFXBIND_hash(imports[i].name.c_str()));
      f.insert(f.end(), imports[i].name.begin(), imports[i].name.end());
      f.push_back(0);
    }
    align4(f);
    // Without a samples line the bank's offset and size in the header stay 0.
    if (hasBank) {
      set32(f, 0x20, static_cast<std::uint32_t>(f.size()));
      // The size rounded up to a multiple of 4, matching the padding added after the bank: 10
      // bytes are recorded as 12.
      set32(f, 0x24, static_cast<std::uint32_t>((bank.size() + 3) & ~3u));
      f.insert(f.end(), bank.begin(), bank.end());
      align4(f);
    }
    return true;
  }
};

}  // namespace

// Runs the statements through one ModuleCompiler and then assembles. *streamOut is set only on
// success, and is empty if the text has no stream line. Sound paths are taken relative to folder,
// an empty one meaning the current directory.
bool compileSfxModule(const std::string& text, const std::string& folder, std::vector<std::uint8_t>* module,
                      std::vector<std::uint8_t>* streamOut, std::string* error) {
  ModuleCompiler m;
  m.folder = folder.empty() ? "." : folder;
  if (!forEachStatement(text, "module", error,
                        [&](const std::vector<std::string>& w, const std::string&, int, const StatementFail& fail) {
                          return m.statement(w, fail);
                        }))
    return false;
  if (!m.assemble(module, error)) return false;
  *streamOut = m.stream;
  return true;
}

// Chooses the language by the extension of output, which is only inspected here, not written. The
// comparison is case-sensitive, so ".ABK" is refused.
bool buildSfx(const std::string& source, const std::string& output, std::vector<std::uint8_t>* out,
              std::vector<std::uint8_t>* stream, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!readFile(source, &bytes, error)) return false;
  const std::string text(bytes.begin(), bytes.end());
  const auto dot = output.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : output.substr(dot);
  // Cleared up front, because interfaces and hook-ups produce no stream data and would otherwise
  // leave the caller's old contents.
  stream->clear();
  if (ext == ".csi") return compileSfxInterface(text, out, error);
  if (ext == ".a1c") return compileSfxHookups(text, out, error);
  if (ext == ".abk") {
    // The module's sounds are found relative to its source: for "fx/door.txt" the folder is "fx",
    // and for a bare file name it is the current directory.
    const auto slash = source.rfind('/');
    return compileSfxModule(text, slash == std::string::npos ? "." : source.substr(0, slash), out, stream, error);
  }
  *error = "an effect output is a .csi, .a1c or .abk file";
  return false;
}

}  // namespace tools
