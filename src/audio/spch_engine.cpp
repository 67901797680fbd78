// The speech engine: event files on eight channels, sixteen request rows
// queued by priority and lifetime, the next phrase of a channel composed and
// handed part by part to the play callback, and effect-module triggers bound
// as speech posts.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/sfxmod_registry.h"
#include "audio/spch_internal.h"

const char* spchBankError();

namespace spch {
int playReady(int channel, bool urgent);
namespace {

// One queued post. The row owns its request block, while rule points into the event file and is
// not owned. A row that has gone inactive may still hold its request; postRequest frees it when it
// fills the row again.
struct Row {
  std::uint32_t time = 0;
  std::uint16_t sequence = 0;
  bool active = false;
  std::uint8_t channel = 255;
  std::uint8_t* rule = nullptr;
  std::int32_t* request = nullptr;
  int words = 0;
};

struct Channel {
  int pending = 0;
  int current = -1;
  std::int32_t lastEvent = -1;
  int consecutive = 0;
  int mode = 0;
  PhraseSlot phrase;
};

struct Engine {
  Audio::ModuleAllocator* allocator = nullptr;
  SpchHostHooks host{};
  SpchPlayCallback play = nullptr;
  SpchAcceptHook accept = nullptr;
  SpchRetryHook retry = nullptr;
  SpchEvaluateHook evaluate = nullptr;
  SpchNotifyHook notify = nullptr;
  bool initialised = false;
  std::uint8_t flag = 1;
  int rate = 0;
  EventFile files[8];
  Channel channels[SPCH_CHANNELS];
  Row rows[SPCH_ROWS];
  std::uint32_t lastPostTime = 0;
  std::uint16_t lastSequence = 0;
  bool posted = false;
  // Guards against calls that come back in from hooks or the play callback. While posting is set a
  // further post is refused; while playing is set SPCH_service returns 0 and a rule with flag 0x20
  // is queued instead of played at once.
  bool posting = false;
  bool playing = false;
  char error[200] = "";
};
Engine g;

// Without a host clock the time is 0 throughout, so rows do not expire and posts are ordered by
// their sequence alone.
std::uint32_t now() { return g.host.time ? g.host.time() : 0; }

bool fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(g.error, sizeof g.error, format, args);
  va_end(args);
  return false;
}

// What the engine does with each byte of a loaded event file: it reads the
// layout (offsets, counts, tables) and writes the variables, the alternatives'
// shared words, the module records' bindings and the bound flag while it
// plays. A byte may be one or the other, never both: a write into a byte read
// as an offset would move a later read outside the file.
class FileUse {
 public:
  enum Kind : std::uint8_t { None, Layout, Written };
  explicit FileUse(std::uint32_t size) : use_(size, None) {}
  // False when a byte of [from, from + bytes) is already of the other kind.
  bool mark(std::uint64_t from, std::uint64_t bytes, Kind kind) {
    // Bytes past the end are skipped without complaint, so callers compare the range with the file
    // size first. Marking a byte again with the same kind is allowed, which lets alternatives
    // share a slot or records share a name.
    for (std::uint64_t b = from; b < from + bytes && b < use_.size(); ++b) {
      if (use_[b] != None && use_[b] != kind) return false;
      use_[b] = kind;
    }
    return true;
  }

 private:
  std::vector<std::uint8_t> use_;
};

// Every offset and count of an event file against its size.
bool checkEventFile(const std::uint8_t* f, std::uint32_t size) {
  if (size < 24) return fail("speech events: shorter than the 24-byte head");
  if (f[0] != 3 || f[1] != 15) return fail("speech events: format bytes %u %u, not 3 15", f[0], f[1]);
  const std::uint32_t n = rd16(f + 16), v = f[18];
  const std::uint32_t tableEnd = 24 + align4(2 * n);
  if (tableEnd + v > size) return fail("speech events: %u events and %u variables do not fit %u bytes", n, v, size);
  FileUse use(size);
  const auto overlap = [] { return fail("speech events: a part written while playing overlaps the file's layout"); };
  // Byte 11 is the bound flag that bindModules and unbindModules write, so it is split off from
  // the rest of the head.
  if (!use.mark(0, 11, FileUse::Layout) || !use.mark(11, 1, FileUse::Written) || !use.mark(12, 12, FileUse::Layout) ||
      !use.mark(24, 2 * n, FileUse::Layout) || !use.mark(tableEnd, v, FileUse::Written))
    return overlap();
  for (std::uint32_t e = 0; e < n; ++e) {
    const std::uint32_t at = 4u * rd16(f + 24 + 2 * e);
    auto bad = [&](const char* what) { return fail("speech events: event %u: %s", e, what); };
    if (at < 24 || at + 12 > size) return bad("its rule lies outside the file");
    const RuleView r = ruleView(f + at);
    // SPCH_moduleTrigger allocates arguments + 1 words and writes word 0, so a count of -1 would
    // leave it no room.
    if (r.arguments < 0) return bad("a negative argument count");
    // ruleView works out table positions from the first 12 bytes alone, which is why it can run
    // before these sums. They follow its steps and give the end of the rule's last table.
    std::uint64_t end = at + align4(12u + 2u * static_cast<std::uint32_t>(r.alternatives));
    end = align4(static_cast<std::uint32_t>(end) + 3u * static_cast<std::uint32_t>(r.conditions));
    end = align4(static_cast<std::uint32_t>(end) + 3u * static_cast<std::uint32_t>(r.maskConditions));
    if (r.flags & 0x08) end += 4 + 2u * static_cast<std::uint32_t>(r.alternatives);
    if (end > size) return bad("its alternatives, conditions or presence codes run past the file");
    if (!use.mark(at, end - at, FileUse::Layout)) return overlap();
    if (r.flags & 0x10) {
      if (end + 2 > size || end + 2 + 2u * f[end] > size) return bad("its follow-up list runs past the file");
      if (!use.mark(end, 2 + 2u * f[end], FileUse::Layout)) return overlap();
    }
    for (int a = 0; a < r.alternatives; ++a) {
      const std::uint32_t alt = at + 4u * rd16(f + at + 12 + 2 * a);
      if (alt + 8 > size) return bad("an alternative lies outside the file");
      const std::uint32_t slots = f[alt + 4] >> 2, shared = f[alt + 5], masks = f[alt + 6];
      // Shared words come after the 8-byte head, the slot offsets padded to 4, and the mask words.
      // 3 slots and 2 mask words put them at 12 + 8 = 20 bytes into the alternative.
      const std::uint64_t sharedAt = static_cast<std::uint64_t>(alt) + align4(8 + slots) + 4 * masks;
      if (sharedAt + 4 * shared > size)
        return bad("an alternative's slots, mask words or shared words run past the file");
      if (!use.mark(alt, sharedAt - alt, FileUse::Layout) || !use.mark(sharedAt, 4 * shared, FileUse::Written))
        return overlap();
      for (std::uint32_t s = 0; s < slots; ++s) {
        const std::uint32_t slot = alt + 4u * f[alt + 8 + s];
        if (slot + 8 > size) return bad("a slot lies outside the file");
        const int descriptors = static_cast<std::int8_t>(f[slot + 4]);
        if (descriptors < 0 || slot + 8 + 8u * static_cast<std::uint32_t>(descriptors) > size)
          return bad("a slot's descriptors run past the file");
        if (!use.mark(slot, 8 + 8u * static_cast<std::uint32_t>(descriptors), FileUse::Layout)) return overlap();
        for (int d = 0; d < descriptors; ++d) {
          const std::uint8_t* desc = f + slot + 8 + 8 * d;
          const int kind = desc[4], var = desc[6];
          // Kinds 254 and 255 are the ones that name a variable. The top bit of var chooses
          // between the alternative's shared words and the file's variables, so each has its own
          // bound.
          if (kind < 254) continue;
          if ((var & 0x80) ? static_cast<std::uint32_t>(var & 0x7F) >= shared : static_cast<std::uint32_t>(var) >= v)
            return bad("a descriptor names a variable the file or alternative lacks");
        }
      }
    }
  }
  const std::uint32_t modules = rd32(f + 4);
  if (modules) {
    if (modules % 4 || static_cast<std::uint64_t>(modules) + 32ull * n > size)
      return fail("speech events: the module block lies outside the file");
    const std::uint32_t data = modules + 32 * n;
    for (std::uint32_t e = 0; e < n; ++e) {
      // Names are addressed from the end of the record array. The 32-bit sum can wrap, which name
      // < data catches. The terminator has to lie inside the file because bindModules passes the
      // name on as a C string.
      const std::uint32_t name = data + rd32(f + modules + 32 * e);
      const void* nul = name < data || name >= size ? nullptr : std::memchr(f + name, 0, size - name);
      if (!nul) return fail("speech events: module record %u names no text inside the file", e);
      const auto nameBytes = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(nul) - (f + name)) + 1;
      if (!use.mark(modules + 32 * e, 8, FileUse::Layout) || !use.mark(modules + 32 * e + 8, 24, FileUse::Written) ||
          !use.mark(name, nameBytes, FileUse::Layout))
        return overlap();
    }
  }
  return true;
}

// Takes the row out of the queue but leaves its request block to freeRequest. The pending count
// drops only for an active row, so releasing a row twice does not count it twice.
void releaseRow(int i) {
  Row& r = g.rows[i];
  if (r.active && r.channel < SPCH_CHANNELS && g.channels[r.channel].pending > 0) --g.channels[r.channel].pending;
  r.active = false;
  r.channel = 255;
}

void freeRequest(Row& r) {
  if (r.request) release(r.request);
  r.request = nullptr;
  r.words = 0;
}

// The module records of a file: bind them once, or unbind them.
void bindModules(EventFile& ef) {
  std::uint8_t* f = ef.file;
  const std::uint32_t modules = rd32(f + 4);
  if (!modules || f[11]) return;
  const std::uint32_t n = rd16(f + 16), data = modules + 32 * n;
  for (std::uint32_t e = 0; e < n; ++e) {
    std::uint8_t* rec = f + modules + 32 * e;
    const SfxNameKey key{reinterpret_cast<const char*>(f + data + rd32(rec)), rd16(rec + 4), rd16(rec + 6)};
    auto* handle = reinterpret_cast<SfxHandle*>(rec + 8);
    const std::uint32_t id = SPCH_makeEventId(f[8], f[9], rd16(f + 4u * rd16(f + 24 + 2 * e)));
    // The node starts out empty, so a record whose trigger does not resolve is left with no
    // callback. unbindModules reads the word at record offset 24 to decide whether there is a
    // listener to remove.
    SFXMOD_initNode(rec + 16, nullptr, 0);
    if (SFXMOD_resolveTrigger(handle, key) != 0) continue;
    SFXMOD_initNode(rec + 16, SPCH_moduleTrigger, id);
    SFXMOD_addListener(handle, rec + 16);
  }
  f[11] = 1;
}

void unbindModules(EventFile& ef) {
  std::uint8_t* f = ef.file;
  const std::uint32_t modules = rd32(f + 4);
  if (!modules || !f[11]) return;
  const std::uint32_t n = rd16(f + 16);
  for (std::uint32_t e = 0; e < n; ++e) {
    std::uint8_t* rec = f + modules + 32 * e;
    if (rd32(rec + 24) != 0) SFXMOD_removeListener(rec + 8, rec + 16);
    SFXMOD_initNode(rec + 16, nullptr, 0);
  }
  f[11] = 0;
}

// Sets the variables of all files on the channel to 255, the value itemMatches takes as unset.
// Until a phrase stores something else, descriptors that read them reject each item.
void resetVariables(int channel) {
  for (EventFile& ef : g.files)
    if (ef.file && ef.channel == channel)
      std::memset(ef.file + 24 + align4(2u * rd16(ef.file + 16)), 255, ef.file[18]);
}

// The core of every post: 1 queued, 0 refused (the caller frees the request).
int postRequest(std::int32_t* request, int words) {
  // The flag stays set through the compose and play steps below, so a hook or play callback that
  // posts from there gets 0 and its request is released by its caller.
  if (g.posting || !g.initialised) return 0;
  g.posting = true;
  const EventFile* file = nullptr;
  std::uint8_t* rule = ruleOfId(static_cast<std::uint32_t>(request[0]), &file);
  int result = 0;
  if (rule) {
    const RuleView r = ruleView(rule);
    const int channel = file->channel;
    if (SPCH_draw(100) <= r.accept) {
      const std::uint32_t t = now();
      int row = -1;
      // A row is sought in three steps: a free one, then an expired one on any channel, then the
      // first on this channel whose priority is not above the new rule's. The later loops run when
      // all rows are active, so each has a rule to read. If none is found the post is refused.
      for (int i = 0; i < SPCH_ROWS && row < 0; ++i)
        if (!g.rows[i].active) row = i;
      for (int i = 0; i < SPCH_ROWS && row < 0; ++i) {
        const RuleView o = ruleView(g.rows[i].rule);
        // The unsigned difference stays right when the clock wraps: posted at 0xFFFFFFF0 and read
        // at 0x10, the age is 32. A lifetime of 0 does not expire.
        if (o.lifetime && t - g.rows[i].time > o.lifetime) {
          releaseRow(i);
          row = i;
        }
      }
      for (int i = 0; i < SPCH_ROWS && row < 0; ++i) {
        if (g.rows[i].channel != channel) continue;
        if (ruleView(g.rows[i].rule).priority <= r.priority) {
          releaseRow(i);
          row = i;
        }
      }
      if (row >= 0) {
        // Posts that share a time get sequence 0, 1, 2 and so on, which lets chooseRow and
        // SPCH_composeNext tell which came later.
        const std::uint16_t sequence =
            g.posted && t == g.lastPostTime ? static_cast<std::uint16_t>(g.lastSequence + 1) : 0;
        g.posted = true;
        g.lastPostTime = t;
        g.lastSequence = sequence;
        Row& w = g.rows[row];
        w.time = t;
        w.sequence = sequence;
        w.channel = static_cast<std::uint8_t>(channel);
        w.rule = rule;
        // The previous request is freed before the new one is stored. From here on the row owns
        // the new block, so the result must be 1 even if the composing below fails; with 0 the
        // caller would free it as well.
        freeRequest(w);
        w.request = request;
        w.words = words;
        w.active = true;
        ++g.channels[channel].pending;
        g.channels[channel].current = row;
        result = 1;
        // Flag 0x20 composes and plays within the post, replacing a phrase that was waiting on the
        // channel. The row is released before playing because the phrase holds its own copy of the
        // request. If something is playing already, the row stays queued for a later SPCH_service.
        if ((r.flags & 0x20) && !g.playing) {
          Channel& c = g.channels[channel];
          clearPhrase(&c.phrase);
          const int composed = composeWithRetry(w.request, w.words, channel, &c.phrase);
          releaseRow(row);
          if (composed > 0) {
            g.playing = true;
            playReady(channel, true);
            g.playing = false;
          }
        }
      }
    }
  }
  g.posting = false;
  return result;
}

bool inFollowUps(const std::uint8_t* followUps, std::uint16_t number) {
  const int count = followUps[0];
  for (int i = 0; i < count; ++i)
    if (rd16(followUps + 2 + 2 * i) == number) return true;
  return false;
}

// Pass 0 looks only at the follow-ups of the channel's last event, pass 1 at all its rows. Higher
// priority wins, then the younger row, then the higher sequence: at equal priority an age of 10
// beats 30. Expired rows of the channel are released along the way.
int chooseRow(int channel) {
  Channel& c = g.channels[channel];
  const std::uint8_t* follow = nullptr;
  if (c.lastEvent != -1) {
    const std::uint8_t* last = ruleOfId(static_cast<std::uint32_t>(c.lastEvent), nullptr);
    if (last) {
      const RuleView lr = ruleView(last);
      if (lr.followUps) follow = lr.followUps;
    }
  }
  const std::uint32_t t = now();
  const EventFile* channelFile = nullptr;
  for (int pass = follow ? 0 : 1; pass < 2; ++pass) {
    int best = -1;
    for (int i = 0; i < SPCH_ROWS; ++i) {
      Row& r = g.rows[i];
      if (!r.active || r.channel != channel) continue;
      const RuleView rv = ruleView(r.rule);
      if (rv.lifetime && t - r.time > rv.lifetime) {
        releaseRow(i);
        continue;
      }
      if (pass == 0 && !inFollowUps(follow, rv.number)) continue;
      // In mode 1 a rule with flag 0x02 must reach the priority stored at offset 22 of its file. A
      // row below it is passed over but stays queued.
      if (c.mode == 1 && (rv.flags & 0x02)) {
        ruleOfId(static_cast<std::uint32_t>(r.request[0]), &channelFile);
        if (channelFile && rv.priority < rd16(channelFile->file + 22)) continue;
      }
      if (best < 0) {
        best = i;
        continue;
      }
      const Row& b = g.rows[best];
      const std::uint16_t bp = ruleView(b.rule).priority;
      if (rv.priority != bp) {
        if (rv.priority > bp) best = i;
        continue;
      }
      const std::uint32_t age = t - r.time, bestAge = t - b.time;
      if (age != bestAge) {
        if (age < bestAge) best = i;
        continue;
      }
      if (r.sequence > b.sequence) best = i;
    }
    if (best >= 0) return best;
  }
  return -1;
}

}  // namespace

// Plays the ready phrase: hooks are notified first, then banks are located, then the parts are
// handed over in slot order. The result is the phrase's part count, not the number of parts handed
// to the callback, and 0 if nothing was ready.
int playReady(int channel, bool urgent) {
  Channel& c = g.channels[channel];
  PhraseSlot& p = c.phrase;
  if (!p.ready) return 0;
  const std::uint32_t id = static_cast<std::uint32_t>(p.request ? p.request[0] : 0);
  const EventFile* file = nullptr;
  ruleOfId(id, &file);
  const int tag = file ? file->file[9] : 0;
  const RuleView r = ruleView(p.rule);
  const int slots = p.parts;
  auto slotOf = [&](int s) { return p.alternative + 4u * p.alternative[8 + s]; };
  if (g.notify && p.request) {
    // An argument counts as used if a slot takes it for its bank lookup, through byte 2, or if a
    // descriptor's kind names it. Conditions on other arguments are not reported.
    auto argumentUsed = [&](int index) {
      for (int s = 0; s < slots; ++s) {
        const std::uint8_t* slot = slotOf(s);
        if (slot[2] == index) return true;
        for (int d = 0; d < static_cast<std::int8_t>(slot[4]); ++d)
          if (slot[8 + 8 * d + 4] == index) return true;
      }
      return false;
    };
    for (int i = 0; i < r.conditions; ++i) {
      const std::uint8_t* cond = r.conditionTable + 3 * i;
      if ((cond[2] == 0 || cond[2] == 3) && cond[1] && argumentUsed(cond[1]))
        g.notify(&id, cond[0], cond[1] < p.requestWords ? p.request[cond[1]] : 0, tag);
    }
    for (int s = 0; s < slots; ++s) {
      const std::uint8_t* slot = slotOf(s);
      BankEntry* e = bankEntry(p.part[s].tableIndex);
      if (!e) continue;
      const std::uint8_t* attrs = itemAttributes(bankView(e->header), p.part[s].item);
      for (int d = 0; d < static_cast<std::int8_t>(slot[4]); ++d) {
        const int notifyIndex = slot[8 + 8 * d + 5];
        if (notifyIndex == 255 || !attrs || d >= bankView(e->header).attributes) continue;
        // Conditions are reported by the code in their table entry. An index above 7 or past the
        // rule's conditions becomes -1. The attribute goes out as a bit, so value 3 is sent as 8.
        const int code = notifyIndex > 7 || notifyIndex >= r.conditions ? -1 : r.conditionTable[3 * notifyIndex];
        g.notify(&id, code, attrs[d] < 32 ? static_cast<std::int32_t>(1u << attrs[d]) : 0, tag);
      }
    }
  }
  bool present = true;
  // A phrase made by SPCH_composeNext may wait for a later SPCH_service, so each table index is
  // checked against the handle and looked up again if they differ. One missing bank keeps all
  // parts from playing, yet the phrase is still counted as the last event and cleared.
  for (int s = 0; s < slots; ++s) {
    BankEntry* e = bankEntry(p.part[s].tableIndex);
    if (!e || e->handle != static_cast<std::uint16_t>(p.part[s].handle)) {
      const int again = bankIndexOfHandle(p.part[s].handle);
      if (again < 0) present = false;
      else p.part[s].tableIndex = static_cast<std::int16_t>(again);
    }
  }
  if (present) {
    bool first = true;
    for (int s = 0; s < slots; ++s) {
      const BankEntry* e = bankEntry(p.part[s].tableIndex);
      const BankView b = bankView(e->header);
      const int item = p.part[s].item;
      if (item >= b.items) continue;
      // Clears the bit that itemAvailable tests, so the item is not collected while it stays
      // clear. The bits start one byte in: item 10 is bit 2 of byte 2.
      if (b.bitmap && b.partitionCount)
        b.partitionCount[1 + item / 8] = static_cast<std::uint8_t>(b.partitionCount[1 + item / 8] & ~(1u << (item % 8)));
      SpchPlayRecord rec{};
      itemLocation(b, item, p.part[s].copy, &rec.offset, &rec.length);
      rec.bank = e->handle;
      rec.eventId = id;
      rec.channel = static_cast<std::uint32_t>(channel);
      rec.secondKey = b.secondKey;
      rec.fileTag = static_cast<std::uint32_t>(tag);
      rec.urgentFirst = urgent && first && (r.flags & 0x20) ? 1 : 0;
      first = false;
      if (g.play) g.play(&rec);
      historyWrite(b, item);
    }
  }
  // Only the rule number is compared, as in the repeat test of compose, so the same number from
  // another file continues the count.
  if (static_cast<std::int32_t>(id & 0xFFFF) == (c.lastEvent & 0xFFFF) && c.lastEvent != -1) {
    ++c.consecutive;
  } else {
    c.lastEvent = static_cast<std::int32_t>(id);
    c.consecutive = 1;
  }
  clearPhrase(&p);
  return slots;
}

// The top two bytes of an id name the file and the low 16 bits the rule: 0x0203000A is rule 10 of
// the file whose bytes 8 and 9 are 2 and 3.
const EventFile* fileOfId(std::uint32_t id) {
  for (const EventFile& f : g.files)
    if (f.file && f.file[8] == (id >> 24) && f.file[9] == ((id >> 16) & 0xFF)) return &f;
  return nullptr;
}

std::uint8_t* ruleOf(const EventFile& f, std::uint16_t number) {
  const std::uint32_t n = rd16(f.file + 16);
  for (std::uint32_t e = 0; e < n; ++e) {
    std::uint8_t* rule = f.file + 4u * rd16(f.file + 24 + 2 * e);
    if (rd16(rule) == number) return rule;
  }
  return nullptr;
}

// When the file is found but has no such rule, the result is null while *file is still set, so
// callers test the rule before using the file.
std::uint8_t* ruleOfId(std::uint32_t id, const EventFile** file) {
  const EventFile* f = fileOfId(id);
  if (file) *file = f;
  return f ? ruleOf(*f, static_cast<std::uint16_t>(id & 0xFFFF)) : nullptr;
}

int channelMode(int channel) { return g.channels[channel].mode; }
std::int32_t channelLastEvent(int channel) { return g.channels[channel].lastEvent; }
int channelConsecutive(int channel) { return g.channels[channel].consecutive; }
SpchEvaluateHook evaluateHook() { return g.evaluate; }
SpchRetryHook retryHook() { return g.retry; }
int bytesPer100ms() { return g.rate; }

// The block is zeroed, which SPCH_post and SPCH_moduleTrigger rely on for arguments the caller did
// not give.
void* allocate(std::uint32_t bytes) {
  if (!g.allocator) return nullptr;
  void* block = g.allocator->allocate(bytes, 4, 0);
  if (block) std::memset(block, 0, bytes);
  return block;
}

void release(void* block) {
  if (block && g.allocator) g.allocator->free(block);
}

void clearPhrase(PhraseSlot* slot) {
  if (slot->request) release(slot->request);
  *slot = PhraseSlot{};
}

// Public functions call one another while holding this, as SPCH_service does with
// SPCH_composeNext, so the lock must let the same thread take it again.
Guard::Guard() { SFXMOD_lock(); }
Guard::~Guard() { SFXMOD_unlock(); }

}  // namespace spch

using namespace spch;

// release hands blocks to the allocator set at that moment. Changing it while rows or phrases hold
// requests would return them to one that did not supply them.
void SPCH_setAllocator(Audio::ModuleAllocator* allocator) {
  Guard guard;
  g.allocator = allocator;
}
Audio::ModuleAllocator* SPCH_getAllocator() { return g.allocator; }
SpchHostHooks* SPCH_getHostHooks() { return &g.host; }

// The divisions are whole-number ones. For rate 2205 and 16 bits, kind 1 gives 441, kind 2 gives
// 4410 * 2 / 7 = 1260 and other kinds give 4410.
int SPCH_dataRate(int rate, int bits, int kind) {
  if (kind == 1) return rate * bits / 80;
  if (kind == 2) return (rate * bits / 8 * 2) / 7;
  return rate * bits / 8;
}

// The rate is in bytes per 100 ms: at 4410, 8820 bytes last 200 ms. The product is formed in 64
// bits because bytes * 100 passes 32 bits from about 43 million bytes. A rate of 0 yields 0, so
// the time limit of a phrase then has no effect.
int SPCH_msFromBytes(std::uint32_t bytes) {
  return g.rate == 0 ? 0 : static_cast<int>(static_cast<std::uint64_t>(bytes) * 100 / static_cast<std::uint32_t>(g.rate));
}

const char* SPCH_lastError() { return g.error[0] ? g.error : spchBankError(); }

bool SPCH_initialised() { return g.initialised; }

// Needs the allocator first, and fails without one. It drops requests left from an earlier run and
// clears the hooks, so hooks have to be installed after this call; before it their setters do
// nothing.
int SPCH_init(SpchPlayCallback play, std::uint32_t seed, int rate) {
  Guard guard;
  if (!g.allocator) return 0;
  for (Row& r : g.rows) {
    freeRequest(r);
    r = Row{};
  }
  for (Channel& c : g.channels) {
    clearPhrase(&c.phrase);
    c = Channel{};
  }
  g.play = play;
  g.accept = nullptr;
  g.retry = nullptr;
  g.evaluate = nullptr;
  g.notify = nullptr;
  setPartitionSeed(seed);
  g.rate = rate;
  SPCH_seedRandom(seed);
  for (EventFile& f : g.files) f = EventFile{};
  forgetBankTable();
  g.posted = false;
  g.lastPostTime = 0;
  g.lastSequence = 0;
  g.posting = g.playing = false;
  g.initialised = true;
  return 1;
}

// The allocator must still be set here, since the requests of rows and phrases are freed through
// it. Event files are forgotten, not freed, because they belong to the caller.
void SPCH_shutdown() {
  Guard guard;
  if (!g.initialised) return;
  g.initialised = false;
  SPCH_clearHooks();
  g.play = nullptr;
  forgetBankTable();
  for (EventFile& f : g.files) f = EventFile{};
  for (Row& r : g.rows) {
    freeRequest(r);
    r = Row{};
  }
  for (Channel& c : g.channels) clearPhrase(&c.phrase);
}

void SPCH_setAcceptHook(SpchAcceptHook hook) {
  Guard guard;
  if (g.initialised) g.accept = hook;
}
void SPCH_setRetryHook(SpchRetryHook hook) {
  Guard guard;
  if (g.initialised) g.retry = hook;
}
void SPCH_setConditionHooks(SpchEvaluateHook evaluate, SpchNotifyHook notify) {
  Guard guard;
  if (!g.initialised) return;
  g.evaluate = evaluate;
  g.notify = notify;
}
void SPCH_clearHooks() {
  Guard guard;
  g.accept = nullptr;
  g.retry = nullptr;
  g.evaluate = nullptr;
  g.notify = nullptr;
}
void SPCH_setFlag(std::uint8_t value) { g.flag = value; }
std::uint8_t SPCH_flag() { return g.flag; }

// The caller keeps ownership of the file, but the engine writes into it and points into it until
// it is unloaded, so it must stay in place. The layout check runs before anything is stored. A
// null file, a bad channel or a duplicate id gives 0 with an empty engine error.
int SPCH_loadEvents(void* file, std::uint32_t size, int channel) {
  Guard guard;
  g.error[0] = 0;
  auto* f = static_cast<std::uint8_t*>(file);
  if (!f || channel < 0 || channel > 7) return 0;
  if (!checkEventFile(f, size)) return 0;
  for (const EventFile& ef : g.files)
    if (ef.file && ef.file[8] == f[8] && ef.file[9] == f[9]) return 0;
  int slot = -1;
  for (int i = 0; i < 8 && slot < 0; ++i)
    if (!g.files[i].file) slot = i;
  if (slot >= 0) g.files[slot] = EventFile{f, size, channel};
  // This also resets the files already loaded on the channel, so what earlier phrases stored in
  // their variables is lost.
  resetVariables(channel);
  if (slot < 0) {
    std::memset(f + 24 + align4(2u * rd16(f + 16)), 255, f[18]);
    // A file the table could not take binds no module records: nothing would
    // unbind them before its owner frees it.
    return 0;
  }
  bindModules(g.files[slot]);
  return 1;
}

int SPCH_loadEventsDefault(void* file, std::uint32_t size) { return SPCH_loadEvents(file, size, 0); }

int SPCH_unloadEvents(void* file, int channel) {
  Guard guard;
  for (EventFile& ef : g.files) {
    if (ef.file != file || ef.channel != channel) continue;
    // Rows and phrases of the file go with it: they point into its rules.
    for (int i = 0; i < SPCH_ROWS; ++i) {
      Row& r = g.rows[i];
      if (r.rule && r.rule >= ef.file && r.rule < ef.file + ef.size) {
        releaseRow(i);
        freeRequest(r);
        r.rule = nullptr;
      }
    }
    for (Channel& c : g.channels)
      if (c.phrase.rule && c.phrase.rule >= ef.file && c.phrase.rule < ef.file + ef.size) clearPhrase(&c.phrase);
    // Unbinding reads the records through ef.file, so it has to come before the entry is cleared.
    unbindModules(ef);
    ef = EventFile{};
    return 1;
  }
  return 0;
}

void SPCH_clearEventFiles() {
  Guard guard;
  for (EventFile& ef : g.files)
    if (ef.file) SPCH_unloadEvents(ef.file, ef.channel);
}

void SPCH_getEventFileId(const void* file, std::uint8_t* high, std::uint8_t* low) {
  const auto* f = static_cast<const std::uint8_t*>(file);
  if (high) *high = f ? f[8] : 0;
  if (low) *low = f ? f[9] : 0;
}

std::uint32_t SPCH_makeEventId(std::uint8_t high, std::uint8_t low, std::uint16_t number) {
  return static_cast<std::uint32_t>(high) << 24 | static_cast<std::uint32_t>(low) << 16 | number;
}

int SPCH_post(std::uint32_t eventId, int count, const std::int32_t* arguments) {
  Guard guard;
  if (!g.initialised || count < 0 || (count > 0 && !arguments)) return 0;
  const std::uint8_t* rule = ruleOfId(eventId, nullptr);
  const int k = rule ? ruleView(rule).arguments : 0;
  // The request is made long enough for the rule's declared arguments: 1 given and 3 declared make
  // 4 words, the last two 0. Surplus arguments are kept too, for the hooks and conditions to see.
  const int words = 1 + (count > k ? count : k);
  auto* request = static_cast<std::int32_t*>(allocate(static_cast<std::uint32_t>(words) * 4));
  if (!request) return 0;
  request[0] = static_cast<std::int32_t>(eventId);
  if (count > 0) std::memcpy(request + 1, arguments, static_cast<std::size_t>(count) * 4);
  const int r = postRequest(request, words);
  if (r == 0) release(request);
  return r;
}

int SPCH_postV(std::uint32_t eventId, int count, ...) {
  std::int32_t a[64];
  if (count < 0 || count > 64) return 0;
  va_list args;
  va_start(args, count);
  for (int i = 0; i < count; ++i) a[i] = va_arg(args, std::int32_t);
  va_end(args);
  return SPCH_post(eventId, count, a);
}

// The listener that bindModules attaches, with the event id fixed at binding. It copies at most
// the declared number of arguments; surplus words are ignored and missing ones stay 0.
void SPCH_moduleTrigger(std::uint32_t, const std::int32_t* words, int count, std::uint32_t eventId) {
  Guard guard;
  const std::uint8_t* rule = ruleOfId(eventId, nullptr);
  if (!rule) return;
  const int k = ruleView(rule).arguments;
  auto* request = static_cast<std::int32_t*>(allocate(static_cast<std::uint32_t>(k + 1) * 4));
  if (!request) return;
  request[0] = static_cast<std::int32_t>(eventId);
  for (int i = 0; i < k && i < count && words; ++i) request[1 + i] = words[i];
  if (postRequest(request, k + 1) == 0) release(request);
}

// Empties the queue and forgets phrases and play history per channel. Loaded files, their
// variables, the hooks and the channel modes stay as they are.
void SPCH_reset() {
  Guard guard;
  for (int i = 0; i < SPCH_ROWS; ++i) {
    releaseRow(i);
    freeRequest(g.rows[i]);
  }
  for (Channel& c : g.channels) {
    clearPhrase(&c.phrase);
    c.pending = 0;
    c.current = -1;
    c.lastEvent = -1;
    c.consecutive = 0;
  }
}

int SPCH_pendingCount(int channel) {
  Guard guard;
  return channel >= 0 && channel < SPCH_CHANNELS ? g.channels[channel].pending : 0;
}

void SPCH_setChannelMode(int mode, int channel) {
  Guard guard;
  if (channel >= 0 && channel < SPCH_CHANNELS && mode >= 0 && mode <= 2) g.channels[channel].mode = mode;
}

// Takes the best row and tries to compose it. A row that the accept hook answers with anything but
// 1, or that yields no phrase, is dropped and the next best is tried. Each turn removes a row, so
// the loop ends with a phrase or an empty choice.
int SPCH_composeNext(int channel) {
  Guard guard;
  if (channel < 0 || channel >= SPCH_CHANNELS || g.channels[channel].pending == 0) return 0;
  Channel& c = g.channels[channel];
  for (;;) {
    const int row = chooseRow(channel);
    if (row < 0) return 0;
    Row& r = g.rows[row];
    const std::uint32_t id = static_cast<std::uint32_t>(r.request[0]);
    if (!g.accept || g.accept(&id) == 1) {
      clearPhrase(&c.phrase);
      if (composeWithRetry(r.request, r.words, channel, &c.phrase) > 0) {
        // Rows posted before the chosen one are now out of date and go, unless their rule has flag
        // 0x04. If the second of three posts wins, the first is dropped and the third stays.
        for (int i = 0; i < SPCH_ROWS; ++i) {
          const Row& o = g.rows[i];
          if (i == row || !o.active || o.channel != channel) continue;
          const bool earlier = o.time != r.time ? o.time < r.time : o.sequence < r.sequence;
          if (earlier && !(ruleView(o.rule).flags & 0x04)) releaseRow(i);
        }
        releaseRow(row);
        return 1;
      }
    }
    releaseRow(row);
  }
}

// A phrase already composed by SPCH_composeNext is played first; otherwise one is composed now.
// playing covers both steps, so a service call from a hook or the play callback returns 0 instead
// of replacing the phrase in use.
int SPCH_service(int channel) {
  Guard guard;
  if (channel < 0 || channel >= SPCH_CHANNELS || g.playing) return 0;
  g.playing = true;
  int parts = 0;
  if (g.channels[channel].phrase.ready || SPCH_composeNext(channel) > 0) parts = playReady(channel, false);
  g.playing = false;
  return parts;
}

SpchChannelInfo SPCH_channelInfo(int channel) {
  Guard guard;
  if (channel < 0 || channel >= SPCH_CHANNELS) return {};
  const Channel& c = g.channels[channel];
  return {c.lastEvent, c.consecutive, c.pending, c.phrase.ready, c.phrase.parts};
}
