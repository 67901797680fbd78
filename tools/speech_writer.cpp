/*
 * Builds the game's speech data: an event file and two archives, one of bank headers and one of
 * bank audio. The source text is parsed into lines with their sayings, Renderer turns each text
 * into a padded stream held in memory and perhaps on disk, and bankHeader lays streams one after
 * another as a bank. Sayings of one line that share pattern and name place share a bank, whose key
 * is handed out during that grouping, so eventFile, which stores the keys, has to run after it.
 * Player banks follow, one for each player with a surname, holding the name in a plain and an
 * excited form. A failure stops the work with a message in error.
 */
#include "tools/speech_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "tools/big_writer.h"
#include "tools/db_writer.h"
#include "tools/fileutil.h"
#include "tools/sfx_synth.h"
#include "tools/snd_writer.h"

#ifndef KOVA_SPEECH_CACHE
#define KOVA_SPEECH_CACHE ""
#endif

namespace tools {
namespace {

constexpr int kRate = 22050;
// Bank headers count item starts in units of this many bytes, so every item is padded to a
// multiple of it before it is laid into a bank.
constexpr int kUnit = 256;
constexpr std::uint16_t kPlayerKey = 1;
constexpr std::uint16_t kSilenceKey = 99;
// Text banks take keys counting up from here, above the two fixed keys, so they cannot collide
// with the player or silence bank.
constexpr std::uint16_t kFirstTextKey = 100;
// eventFile stores the pattern length in the upper four bits of a byte, so 15 is the most that
// fits: 15 << 4 is 240, while 16 << 4 would wrap to 0.
constexpr int kMaskConditions = 15;

// How a text is spoken: the plain voice, or the excited one for emphasis.
struct Delivery {
  // Both numbers are part of itemKey, so changing a delivery makes new cache entries instead of
  // reusing the old sound.
  int pitch, wordsPerMinute;
};
constexpr Delivery kPlain{48, 165};
constexpr Delivery kExcited{78, 200};

struct Say {
  std::vector<std::int32_t> pattern;  // empty: every argument set
  bool excited = false;
  std::string text;   // without the {name}
  int namePlace = 0;  // 0 none, 1 at the start, 2 at the end, 3 the name alone
  int line = 0;
};

// One rule of the event file. The argument numbers count from 1, and 0 means the line has no such
// argument; sourceLine serves error messages.
struct Line {
  int number = 0;
  int priority = 0, lifetime = 0, repeat = 0, accept = 100;
  std::vector<int> follow;
  int nameArgument = 0, emphasisArgument = 0;
  std::vector<Say> says;
  int sourceLine = 0;
};

// Base 0 accepts 0x10 as 16 and reads 010 as 8. The empty text is refused first because strtoll
// would turn it into a valid 0. Overflow is clamped to the 64-bit limits, which the callers' range
// checks then reject. On failure out is left alone.
bool parseInt(const std::string& text, std::int64_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (*end) return false;
  *out = v;
  return true;
}

// Commas are dropped at the front but not at the end: "{name}, what a goal" leaves ", what a goal"
// once the name is cut, which becomes "what a goal", while "Well done, " keeps its comma.
std::string trimmed(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == ',' )) ++a;
  while (b > a && s[b - 1] == ' ') --b;
  return s.substr(a, b - a);
}

// True for an empty string too, so a {name} at the very edge of a text counts as having nothing
// beside it. The cast keeps bytes above 127 from reaching isalnum as negative values, which is
// undefined.
bool onlyPunctuation(const std::string& s) {
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// Statements are handled in order, and each say joins the line most recently added, so a line has
// to come before its sayings.
bool parseSource(const std::string& text, const std::string& where, std::vector<Line>* lines, std::string* error) {
  return forEachStatement(text, where, error, [&](const std::vector<std::string>& w, const std::string& raw, int number,
                                                  const StatementFail& fail) {
    if (w[0] == "line") {
      Line l;
      l.sourceLine = number;
      std::int64_t v = 0;
      if (w.size() < 2 || !parseInt(w[1], &v) || v < 0 || v > 0xFFFF) return fail("expected: line <number 0-65535> ...");
      l.number = static_cast<int>(v);
      for (const Line& other : *lines)
        if (other.number == l.number) return fail("line " + w[1] + " given twice");
      for (std::size_t i = 2; i < w.size(); ++i) {
        const auto eq = w[i].find('=');
        // A word without '=' gets an empty value, which parseInt refuses below. A bare follow is
        // the exception: its empty list adds nothing.
        const std::string key = w[i].substr(0, eq), value = eq == std::string::npos ? "" : w[i].substr(eq + 1);
        if (key == "follow") {
          std::stringstream list(value);
          for (std::string item; std::getline(list, item, ',');) {
            if (!parseInt(item, &v) || v < 0 || v > 0xFFFF) return fail("follow= takes line numbers");
            l.follow.push_back(static_cast<int>(v));
          }
          // The count of follow-ups is written as a single byte in eventFile.
          if (l.follow.size() > 255) return fail("at most 255 follow-ups");
          continue;
        }
        if (!parseInt(value, &v)) return fail("expected key=<number>, not \"" + w[i] + "\"");
        // The ranges match the fields in eventFile: two bytes for priority and lifetime, one for
        // the others. A known key with a value out of range falls through to the last branch, as
        // an unknown key does.
        if (key == "priority" && v >= 0 && v <= 0xFFFF) l.priority = static_cast<int>(v);
        else if (key == "lifetime" && v >= 0 && v <= 0xFFFF) l.lifetime = static_cast<int>(v);
        else if (key == "repeat" && v >= 0 && v <= 127) l.repeat = static_cast<int>(v);
        else if (key == "accept" && v >= 0 && v <= 100) l.accept = static_cast<int>(v);
        else if (key == "name" && v >= 1 && v <= 20) l.nameArgument = static_cast<int>(v);
        else if (key == "emphasis" && v >= 1 && v <= 20) l.emphasisArgument = static_cast<int>(v);
        else return fail("unknown key or value out of range: " + w[i]);
      }
      lines->push_back(l);
      return true;
    }
    if (w[0] != "say") return fail("expected: line ... or say ...");
    if (lines->empty()) return fail("a say needs a line before it");
    Line& l = lines->back();
    Say s;
    s.line = number;
    // The text runs from the first quote to the last, so quotes inside it are kept. With a single
    // quote both searches find the same place, which is refused.
    const auto open = raw.find('"'), close = raw.rfind('"');
    if (open == std::string::npos || close == open) return fail("expected: say <pattern> [excited] \"<text>\"");
    std::string text = raw.substr(open + 1, close - open - 1);
    std::stringstream head(raw.substr(0, open));
    std::string word, pattern;
    head >> word >> pattern;
    if (pattern.empty()) return fail("expected: say <pattern> [excited] \"<text>\"");
    if (head >> word) {
      if (word != "excited") return fail("unknown delivery \"" + word + "\" (excited, or none for plain)");
      s.excited = true;
    }
    // A lone * leaves the pattern empty, which marks the catch-all.
    if (pattern != "*") {
      std::stringstream list(pattern);
      for (std::string item; std::getline(list, item, ',');) {
        std::int64_t v = 0;
        // The range covers signed and unsigned 32-bit spellings; both end up as the same bits, so
        // 4294967295 and -1 make the same pattern.
        if (!parseInt(item, &v) || v < -0x80000000LL || v > 0xFFFFFFFFLL) return fail("a pattern holds numbers: " + item);
        s.pattern.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
      }
      if (s.pattern.size() > static_cast<std::size_t>(kMaskConditions)) return fail("a pattern of at most 15 arguments");
    }
    const auto name = text.find("{name}");
    if (name != std::string::npos) {
      if (!l.nameArgument) return fail("{name} on a line without name=");
      if (text.find("{name}", name + 1) != std::string::npos) return fail("{name} at most once");
      // Six is the length of "{name}". For "Great save, {name}!" before is "Great save, " and
      // after is "!", so the name goes at the end, the text becomes "Great save," once trimmed,
      // and the "!" is dropped.
      const std::string before = text.substr(0, name), after = text.substr(name + 6);
      if (onlyPunctuation(before) && onlyPunctuation(after)) {
        s.namePlace = 3;
        text.clear();
      } else if (onlyPunctuation(before)) {
        s.namePlace = 1;
        text = after;
      } else if (onlyPunctuation(after)) {
        s.namePlace = 2;
        text = before;
      } else {
        return fail("{name} must stand at the start or the end of the text");
      }
    }
    s.text = trimmed(text);
    // A saying that is the name alone has had its text cleared, so it is exempt from needing
    // words.
    if (s.namePlace != 3 && (s.text.empty() || onlyPunctuation(s.text))) return fail("a text needs words");
    if (s.text.find('{') != std::string::npos) return fail("unknown placeholder in \"" + s.text + "\"");
    l.says.push_back(s);
    return true;
  });
}

// Little-endian, overwriting in place: the buffer must already reach past the bytes written, and
// higher bits of v are dropped.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Offsets in the event file are stored as counts of four bytes, so each block it points to has to
// begin on such a boundary.
void align4(std::vector<std::uint8_t>& b) {
  while (b.size() % 4) b.push_back(0);
}

// FNV-1a, used to name cache files. Two keys with the same hash do no harm, since the file holds
// the whole key and fromCache compares it.
std::uint64_t fnv64(const std::string& s) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Holds what the rendered bytes depend on, so a changed setting misses the cache. The trim level
// and codec are spelled out here by hand: a change in trim or encodeItem has to be repeated in
// this text, or old items will be reused.
std::string itemKey(const std::string& text, const Delivery& d) {
  return "speech-item 1|en|" + std::to_string(d.pitch) + "|" + std::to_string(d.wordsPerMinute) + "|trim 328|adpcm " +
         std::to_string(kRate) + "|" + text;
}

// Stream bytes of trimmed samples, padded to the unit.
bool encodeItem(const std::vector<std::int16_t>& samples, std::vector<std::uint8_t>* out, std::string* error) {
  SndStreamSource stream;
  stream.channels.push_back(samples);
  // A text that trim left with no samples becomes one frame of 28 zeros, so the stream is never
  // written from an empty channel.
  if (stream.channels[0].empty()) stream.channels[0].assign(28, 0);
  if (!writeSndStream(stream, out, error)) return false;
  while (out->size() % kUnit) out->push_back(0);
  return true;
}

std::vector<std::int16_t> trim(const std::vector<std::int16_t>& samples) {
  // Cuts both ends up to the first sample of at least 328, about 1 % of full scale; quiet
  // stretches in between stay. If no sample reaches that level, a meets b and the result is empty.
  std::size_t a = 0, b = samples.size();
  while (a < b && std::abs(samples[a]) < 328) ++a;
  while (b > a && std::abs(samples[b - 1]) < 328) --b;
  return std::vector<std::int16_t>(samples.begin() + static_cast<std::ptrdiff_t>(a),
                                   samples.begin() + static_cast<std::ptrdiff_t>(b));
}

// The excited call of a name made from its plain one: 12 % higher and
// quicker (read through at 1.12 times the speed) and a little louder.
std::vector<std::int16_t> excite(const std::vector<std::int16_t>& plain) {
  std::vector<std::int16_t> out;
  const double speed = 1.12;
  // The bound keeps plain[i + 1] inside the clip, so fewer than two samples give an empty result.
  // 1120 samples come out as 1000.
  for (double at = 0; at + 1 < static_cast<double>(plain.size()); at += speed) {
    const std::size_t i = static_cast<std::size_t>(at);
    const double f = at - static_cast<double>(i);
    // Linear interpolation, then the gain. At position 1.12, between samples of 1000 and 2000, it
    // gives 880 + 240 = 1120, times 1.25 = 1400. The clamp below keeps loud samples from wrapping
    // around in 16 bits.
    const double v = (plain[i] * (1.0 - f) + plain[i + 1] * f) * 1.25;
    out.push_back(static_cast<std::int16_t>(std::clamp(v, -32767.0, 32767.0)));
  }
  return out;
}

// Spoken items as streams ready for the bank audio, through the cache.
struct Renderer {
  // Folder of the items on disk; when empty, items are kept in memory alone.
  std::string cache;
  // rendered counts texts spoken by prepare, cached counts items read from disk. An item is
  // counted once, as later requests find it in ready; excited names made here are in neither
  // count.
  int rendered = 0, cached = 0;
  std::map<std::string, std::vector<std::uint8_t>> ready;  // by key

  std::filesystem::path fileOf(const std::string& key) const {
    char name[40];
    std::snprintf(name, sizeof name, "%016llx.item", static_cast<unsigned long long>(fnv64(key)));
    return std::filesystem::path(cache) / name;
  }

  // Looks in memory first, then on disk, and puts a disk hit into ready, so after true
  // ready.at(key) is sure to succeed.
  bool fromCache(const std::string& key) {
    if (ready.count(key)) return true;
    if (cache.empty()) return false;
    const std::filesystem::path file = fileOf(key);
    std::vector<std::uint8_t> bytes;
    std::string ignored;
    // A cache file is the key's length in four little-endian bytes, the key, then the item. The
    // size test refuses a file without item bytes and keeps the reads below within the buffer.
    if (!std::filesystem::exists(file) || !readFile(file.string(), &bytes, &ignored) || bytes.size() <= key.size() + 4)
      return false;
    const std::uint32_t n = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    if (n != key.size() || !std::equal(key.begin(), key.end(), bytes.begin() + 4)) return false;
    ready[key].assign(bytes.begin() + 4 + static_cast<std::ptrdiff_t>(key.size()), bytes.end());
    ++cached;
    return true;
  }

  // Trouble with the disk is ignored on purpose: the item still goes into ready, and the cost is
  // speaking it again in a later run.
  void keep(const std::string& key, std::vector<std::uint8_t> item) {
    if (!cache.empty()) {
      std::vector<std::uint8_t> bytes(4);
      put32(bytes, 0, static_cast<std::uint32_t>(key.size()));
      bytes.insert(bytes.end(), key.begin(), key.end());
      bytes.insert(bytes.end(), item.begin(), item.end());
      // Written aside and renamed, so that a build and a test never read half an item.
      std::error_code ec;
      std::filesystem::create_directories(cache, ec);
      const std::filesystem::path file = fileOf(key);
      // The process id gives each running process its own temporary file, and being in the
      // target's folder lets the rename replace the target in one step.
      const std::string temporary = file.string() + "." + std::to_string(::getpid());
      std::string ignored;
      if (writeFile(temporary, bytes, &ignored)) std::filesystem::rename(temporary, file, ec);
    }
    ready[key] = std::move(item);
  }

  // Speaks every text not yet at hand, two at a time.
  bool prepare(const std::vector<std::pair<std::string, Delivery>>& wanted, std::string* error) {
    std::vector<SpeechRequest> requests;
    std::vector<std::string> keys;
    std::set<std::string> asked;
    for (const auto& [text, d] : wanted) {
      const std::string key = itemKey(text, d);
      // ready is filled only after the speaking, so asked is what keeps a text wanted twice from
      // being spoken twice.
      if (fromCache(key) || !asked.insert(key).second) continue;
      requests.push_back({text, "en", d.pitch, d.wordsPerMinute});
      keys.push_back(key);
    }
    std::vector<std::vector<std::int16_t>> samples;
    std::vector<int> rates;
    if (!speakTexts(requests, &samples, &rates, error)) return false;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      // encodeItem leaves the stream at its default rate of 22050, so samples of another rate
      // would play at the wrong speed and pitch.
      if (rates[i] != kRate) {
        *error = "espeak-ng speaks at " + std::to_string(rates[i]) + " Hz, not " + std::to_string(kRate);
        return false;
      }
      std::vector<std::uint8_t> item;
      if (!encodeItem(trim(samples[i]), &item, error)) return false;
      keep(keys[i], std::move(item));
      ++rendered;
    }
    return true;
  }

  bool item(const std::string& text, const Delivery& d, std::vector<std::uint8_t>* out, std::string* error) {
    // Texts already prepared are a plain lookup; a missing one is spoken here alone. Either way
    // the key is in ready at the end.
    const std::string key = itemKey(text, d);
    if (!fromCache(key) && !prepare({{text, d}}, error)) return false;
    *out = ready.at(key);
    return true;
  }

  // The excited call of a name, from its plain item.
  bool excitedName(const std::string& surname, std::vector<std::uint8_t>* out, std::string* error) {
    // The key contains the plain item's key, so a change to the plain voice renews the excited
    // call too. The speed and gain of excite are not in it: changing them calls for a new prefix
    // here.
    const std::string key = "excited-from-plain 1|" + itemKey(surname, kPlain);
    if (!fromCache(key)) {
      std::vector<std::uint8_t> plain;
      // Starting from the encoded item lets a cached plain name serve without speaking. The call
      // must stay above the local variable item, which hides this method.
      if (!item(surname, kPlain, &plain, error)) return false;
      int rate = 0;
      std::vector<std::vector<std::int16_t>> channels;
      std::vector<std::uint8_t> item;
      // The item without the padding that follows its end chunk.
      std::size_t end = 0;
      // Walks the chunks, each a four-letter tag and a little-endian size that includes these
      // eight bytes. Cutting trailing zeros instead would also eat the zero high bytes of the end
      // chunk's size. A size below 8 would stall the walk and one past the end would overrun, so
      // both stop it, with end still 0.
      for (std::size_t at = 0; at + 8 <= plain.size();) {
        const std::uint32_t n = plain[at + 4] | plain[at + 5] << 8 | plain[at + 6] << 16 |
                                static_cast<std::uint32_t>(plain[at + 7]) << 24;
        if (n < 8 || n > plain.size() - at) break;
        if (std::equal(plain.begin() + static_cast<std::ptrdiff_t>(at), plain.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                       "SCEl")) {
          end = at + n;
          break;
        }
        at += n;
      }
      plain.resize(end);
      if (!decodeSndStream(plain, &rate, &channels, error) || channels.empty() ||
          !encodeItem(excite(channels[0]), &item, error))
        return false;
      keep(key, std::move(item));
    }
    *out = ready.at(key);
    return true;
  }
};

std::vector<std::uint8_t> silenceItem() {
  SndStreamSource stream;
  // About a quarter of a second: 5512 samples.
  stream.channels.push_back(std::vector<std::int16_t>(kRate / 4, 0));
  std::vector<std::uint8_t> out;
  std::string error;
  writeSndStream(stream, &out, &error);
  while (out.size() % kUnit) out.push_back(0);
  return out;
}

// A bank header over items laid one after another in its audio.
bool bankHeader(std::uint16_t key, std::uint16_t second, int attributes, const std::vector<std::vector<std::uint8_t>>& items,
                const std::vector<std::vector<std::uint8_t>>& attrs, int history, std::vector<std::uint8_t>* header,
                std::vector<std::uint8_t>* audio, std::string* error) {
  if (items.empty() || items.size() > 255) {
    *error = "a bank holds 1 to 255 items";
    return false;
  }
  const std::size_t m = items.size();
  // The header is these 12 bytes, then for each item its start and attribute bytes, zeros up to
  // four-byte alignment, one 32-bit mask per attribute and the history bytes. attrs needs a row
  // per item with at least attributes values.
  std::vector<std::uint8_t> h(12);
  put16(h, 0, key);
  put16(h, 2, second);
  h[4] = static_cast<std::uint8_t>(attributes);
  h[5] = static_cast<std::uint8_t>(m);
  h[6] = static_cast<std::uint8_t>(history);
  h[7] = 0;
  std::vector<std::uint32_t> masks(static_cast<std::size_t>(attributes), 0);
  audio->clear();
  for (std::size_t i = 0; i < m; ++i) {
    // Exact because each item is padded to whole units: after a first item of 5120 bytes the
    // second starts at 20. The start is written high byte first, unlike the fields set with put16.
    const std::size_t start = audio->size() / kUnit;
    h.push_back(static_cast<std::uint8_t>(start >> 8));
    h.push_back(static_cast<std::uint8_t>(start));
    for (int a = 0; a < attributes; ++a) {
      h.push_back(attrs[i][static_cast<std::size_t>(a)]);
      // Each mask collects which values its attribute takes in the bank, one bit per value, so
      // values must be below 32. A player bank with 0 and 1 gets mask 3.
      masks[static_cast<std::size_t>(a)] |= 1u << attrs[i][static_cast<std::size_t>(a)];
    }
    audio->insert(audio->end(), items[i].begin(), items[i].end());
  }
  const std::size_t units = audio->size() / kUnit;
  // Tested after the loop: starts too large for two bytes may have been cut by then, but the
  // header is dropped here and not handed out.
  if (units > 0xFFFF) {
    *error = "a bank's audio is longer than 65535 units of 256 bytes";
    return false;
  }
  put16(h, 8, static_cast<std::uint32_t>(units));
  put16(h, 10, 0xFFFF);
  align4(h);
  for (int a = 0; a < attributes; ++a) {
    const std::size_t at = h.size();
    h.resize(at + 4);
    put32(h, at, masks[static_cast<std::size_t>(a)]);
  }
  if (history > 0) {
    h.push_back(0);
    h.insert(h.end(), static_cast<std::size_t>(history), 255);
  }
  *header = std::move(h);
  return true;
}

// An alternative's slot: bank key, argument, lookup mode and descriptors.
struct SlotSpec {
  std::uint16_t key;
  int argument, mode;
  bool nameDelivery = false;  // one descriptor: the delivery attribute
  int emphasisArgument = 0;
};

// namePlace serves the grouping in writeSpeechData; eventFile reads just the pattern and the
// slots.
struct AltSpec {
  std::vector<std::int32_t> pattern;
  int namePlace = 0;
  std::vector<SlotSpec> slots;
};

// alts[i] holds the alternatives of lines[i]. Offset tables are reserved first and filled once
// each block's place is known: rules count from the file's start, alternatives from their rule,
// slots from their alternative, all in four-byte words. With three lines the table ends at 30, is
// padded to 32, and the first rule is stored as 8.
std::vector<std::uint8_t> eventFile(const std::vector<Line>& lines, const std::vector<std::vector<AltSpec>>& alts) {
  std::vector<std::uint8_t> f(24);
  f[0] = 3;
  f[1] = 15;
  f[8] = 1;
  f[9] = 0;
  put16(f, 16, static_cast<std::uint32_t>(lines.size()));
  f[18] = 0;
  put16(f, 20, 0);
  put16(f, 22, 0);
  f.resize(24 + lines.size() * 2);
  align4(f);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    const std::vector<AltSpec>& a = alts[i];
    const std::size_t rule = f.size();
    put16(f, 24 + 2 * i, static_cast<std::uint32_t>(rule / 4));
    std::size_t nd = 0, k = 0;
    // nd is the longest pattern of the line, k the highest argument number it uses. Patterns "1,2"
    // and "*" with name=3 give nd 2 and k 3.
    for (const AltSpec& alt : a) nd = std::max(nd, alt.pattern.size());
    k = std::max({nd, static_cast<std::size_t>(l.nameArgument), static_cast<std::size_t>(l.emphasisArgument)});
    f.resize(rule + 12 + 2 * a.size());
    put16(f, rule, static_cast<std::uint32_t>(l.number));
    put16(f, rule + 2, static_cast<std::uint32_t>(l.lifetime));
    put16(f, rule + 4, static_cast<std::uint32_t>(l.priority));
    f[rule + 6] = static_cast<std::uint8_t>(a.size());
    f[rule + 7] = static_cast<std::uint8_t>(nd << 4);
    f[rule + 8] = static_cast<std::uint8_t>(l.repeat);
    f[rule + 9] = static_cast<std::uint8_t>(l.accept);
    // The flag has to agree with the follow-up block below, which is written under the same
    // condition.
    f[rule + 10] = l.follow.empty() ? 0 : 0x10;
    f[rule + 11] = static_cast<std::uint8_t>(k);
    align4(f);
    // The condition at place c names argument c + 1, so pattern values belong to the arguments in
    // order.
    for (std::size_t c = 0; c < nd; ++c) {
      f.push_back(0);
      f.push_back(static_cast<std::uint8_t>(c + 1));
      f.push_back(0);
    }
    align4(f);
    if (!l.follow.empty()) {
      f.push_back(static_cast<std::uint8_t>(l.follow.size()));
      f.push_back(0);
      for (int n : l.follow) {
        f.push_back(static_cast<std::uint8_t>(n));
        f.push_back(static_cast<std::uint8_t>(n >> 8));
      }
      align4(f);
    }
    // A catch-all is marked 0 only beside a real pattern; on a line of catch-alls alone they get
    // 1.
    const bool patterns = std::any_of(a.begin(), a.end(), [](const AltSpec& x) { return !x.pattern.empty(); });
    for (std::size_t j = 0; j < a.size(); ++j) {
      const AltSpec& alt = a[j];
      const std::size_t at = f.size();
      put16(f, rule + 12 + 2 * j, static_cast<std::uint32_t>((at - rule) / 4));
      const std::size_t s = alt.slots.size();
      f.resize(at + 8 + s);
      f[at] = patterns && alt.pattern.empty() ? 0 : 1;  // a catch-all is tried after every pattern
      f[at + 1] = 100;
      f[at + 4] = static_cast<std::uint8_t>(4 * s);
      f[at + 6] = static_cast<std::uint8_t>(nd);
      align4(f);
      // Every alternative of a rule stores nd values, shorter patterns being filled up with zeros:
      // with nd 3, the pattern 5 becomes 5, 0, 0.
      for (std::size_t c = 0; c < nd; ++c) {
        const std::size_t w = f.size();
        f.resize(w + 4);
        put32(f, w, c < alt.pattern.size() ? static_cast<std::uint32_t>(alt.pattern[c]) : 0u);
      }
      for (std::size_t k2 = 0; k2 < s; ++k2) {
        const SlotSpec& slot = alt.slots[k2];
        const std::size_t so = f.size();
        // For two slots and nd 2, the first slot lies at 12 + 8 = 20 bytes and is stored as 5; if
        // it is a player slot of 16 bytes, the next is stored as 9. Slots of 8 or 16 bytes need no
        // padding between them.
        f[at + 8 + k2] = static_cast<std::uint8_t>((so - at) / 4);
        f.resize(so + 8 + (slot.nameDelivery ? 8 : 0));
        put16(f, so, slot.key);
        f[so + 2] = static_cast<std::uint8_t>(slot.argument);
        f[so + 3] = static_cast<std::uint8_t>(slot.mode);
        f[so + 4] = slot.nameDelivery ? 1 : 0;
        // Mask 1 admits just attribute 0, the plain call; mask 3 admits 0 and 1, both items of a
        // player bank.
        if (slot.nameDelivery) {
          // Plain, or excited when the emphasis argument has bit 1 (value 2).
          put32(f, so + 8, slot.emphasisArgument ? 3u : 1u);
          f[so + 12] = static_cast<std::uint8_t>(slot.emphasisArgument);
          f[so + 13] = 255;
        }
      }
    }
  }
  return f;
}

}  // namespace

std::string defaultSpeechCache() { return KOVA_SPEECH_CACHE; }

std::vector<SpeechPlayer> speechPlayersOf(const std::vector<DbTable>& tables) {
  std::vector<SpeechPlayer> players;
  for (const DbTable& t : tables) {
    if (t.name != "players") continue;
    int id = -1, surname = -1;
    for (std::size_t c = 0; c < t.columns.size(); ++c) {
      if (t.columns[c].name == "playerid") id = static_cast<int>(c);
      if (t.columns[c].name == "surname") surname = static_cast<int>(c);
    }
    // Columns are found by name, so their order is free. If either is missing, the search ends
    // without taking rows from this table.
    if (id < 0 || surname < 0) break;
    for (const auto& row : t.rows)
      players.push_back({static_cast<std::int32_t>(row[static_cast<std::size_t>(id)].i), row[static_cast<std::size_t>(surname)].s});
  }
  return players;
}

// Use out only after true: the events are set before the player banks, which can still fail.
bool writeSpeechData(const std::string& source, const std::vector<SpeechPlayer>& players, const std::string& cacheFolder,
                     SpeechOutput* out, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!readFile(source, &bytes, error)) return false;
  std::vector<Line> lines;
  if (!parseSource(std::string(bytes.begin(), bytes.end()), source, &lines, error)) return false;
  for (const Line& l : lines) {
    if (l.says.empty()) {
      *error = source + ":" + std::to_string(l.sourceLine) + ": line " + std::to_string(l.number) + " has no text";
      return false;
    }
  }
  Renderer render{cacheFolder, 0, 0, {}};
  // Everything spoken, asked for at once so that two texts are spoken at a time.
  std::vector<std::pair<std::string, Delivery>> wanted;
  for (const Line& l : lines)
    for (const Say& s : l.says)
      if (s.namePlace != 3) wanted.push_back({s.text, s.excited ? kExcited : kPlain});
  for (const SpeechPlayer& p : players)
    if (!p.surname.empty()) wanted.push_back({p.surname, kPlain});
  if (!render.prepare(wanted, error)) return false;
  std::vector<BigMember> headers, audio;
  // Puts a bank's header and audio at the same index in both lists.
  auto addBank = [&](const std::string& name, const std::vector<std::uint8_t>& header, std::vector<std::uint8_t> data) {
    headers.push_back(BigMember{name + ".hdr", header});
    audio.push_back(BigMember{name + ".dat", std::move(data)});
  };
  // Reused for every bank. Their contents may have been moved away, which is fine because
  // bankHeader clears the audio and replaces the header.
  std::vector<std::uint8_t> header, data;
  if (!bankHeader(kSilenceKey, 0, 0, {silenceItem()}, {{}}, 0, &header, &data, error)) return false;
  addBank("silence", header, data);

  // One bank per (line, pattern, name place); its texts are its items.
  std::vector<std::vector<AltSpec>> alts(lines.size());
  // Wider than the 16 bits a key has, so running out shows as a value above 0xFFFF and not as a
  // wrap to 0.
  std::uint32_t key = kFirstTextKey;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    std::vector<std::pair<AltSpec, std::vector<const Say*>>> groups;
    for (const Say& s : l.says) {
      // Three sayings for pattern 1, two of them without a name and one ending in it, make two
      // groups and so two banks. The groups keep the order of first appearance.
      auto same = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
        return g.first.pattern == s.pattern && g.first.namePlace == s.namePlace;
      });
      if (same == groups.end()) {
        groups.push_back({AltSpec{s.pattern, s.namePlace, {}}, {}});
        same = groups.end() - 1;
      }
      same->second.push_back(&s);
    }
    // Patterns first, the catch-all last.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return !a.first.pattern.empty() && b.first.pattern.empty(); });
    for (auto& [alt, says] : groups) {
      const SlotSpec player{kPlayerKey, l.nameArgument, 1, true, l.emphasisArgument};
      // The name alone needs no bank and uses up no key; several such sayings with one pattern
      // become a single alternative.
      if (alt.namePlace == 3) {
        alt.slots = {player};
        alts[i].push_back(alt);
        continue;
      }
      if (key > 0xFFFF) {
        *error = source + ": more banks than keys";
        return false;
      }
      std::vector<std::vector<std::uint8_t>> items;
      for (const Say* s : says) {
        items.emplace_back();
        if (!render.item(s->text, s->excited ? kExcited : kPlain, &items.back(), error)) {
          *error = source + ":" + std::to_string(s->line) + ": " + *error;
          return false;
        }
      }
      // One less than the number of items, at most 8: 1 item gives 0, 3 give 2, 20 give 8.
      const int history = items.size() > 1 ? static_cast<int>(std::min<std::size_t>(items.size() - 1, 8)) : 0;
      std::vector<std::vector<std::uint8_t>> noAttributes(items.size());
      if (!bankHeader(static_cast<std::uint16_t>(key), 0, 0, items, noAttributes, history, &header, &data, error)) {
        *error = source + ":" + std::to_string(says[0]->line) + ": " + *error;
        return false;
      }
      char name[32];
      std::snprintf(name, sizeof name, "line%05u_%02zu", static_cast<unsigned>(l.number), alts[i].size());
      addBank(name, header, std::move(data));
      const SlotSpec text{static_cast<std::uint16_t>(key), 0, 0, false, 0};
      if (alt.namePlace == 1) alt.slots = {player, text};
      else if (alt.namePlace == 2) alt.slots = {text, player};
      else alt.slots = {text};
      alts[i].push_back(alt);
      ++key;
    }
  }
  out->events = eventFile(lines, alts);

  // Player banks: the surname plain and excited; one audio member per surname.
  std::map<std::string, std::size_t> bySurname;
  std::vector<SpeechPlayer> sorted = players;
  // Sorting puts equal ids side by side, so the test below needs to look just at the neighbour.
  std::sort(sorted.begin(), sorted.end(), [](const SpeechPlayer& a, const SpeechPlayer& b) { return a.id < b.id; });
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const SpeechPlayer& p = sorted[i];
    if (p.id < 0 || p.id > 0xFFFF || (i > 0 && sorted[i - 1].id == p.id)) {
      *error = "player id " + std::to_string(p.id) + " is outside 0-65535 or given twice";
      return false;
    }
    if (p.surname.empty()) continue;
    char name[16];
    std::snprintf(name, sizeof name, "%05d", static_cast<int>(p.id));
    std::vector<std::vector<std::uint8_t>> items(2);
    if (!render.item(p.surname, kPlain, &items[0], error) || !render.excitedName(p.surname, &items[1], error)) {
      *error = "player " + std::to_string(p.id) + " (" + p.surname + "): " + *error;
      return false;
    }
    if (!bankHeader(kPlayerKey, static_cast<std::uint16_t>(p.id), 1, items, {{0}, {1}}, 0, &header, &data, error)) return false;
    headers.push_back(BigMember{std::string(name) + ".hdr", header});
    // audio.size() is the index of the member pushed next, so this must come before the push. For
    // a surname seen before, emplace changes nothing and at leads to the first member, which the
    // empty one then refers to. These are positions in audio, so its members must not be reordered
    // afterwards.
    const auto [at, fresh] = bySurname.emplace(p.surname, audio.size());
    audio.push_back(BigMember{std::string(name) + ".dat", fresh ? std::move(data) : std::vector<std::uint8_t>{}});
    if (!fresh) audio.back().sameAs = static_cast<int>(at->second);
  }
  if (!writeBig(BigOptions{}, headers, &out->headers, error) || !writeBig(BigOptions{}, audio, &out->audio, error)) return false;
  out->rendered = render.rendered;
  out->cached = render.cached;
  return true;
}

}  // namespace tools
