// Writer of the spoken commentary's data for one language: the event file
// "pbp_<code>.evt", the bank headers "hdr_<code>.big" and the bank audio
// "dat_<code>.big", from a readable source and the players of the built
// database. Every text is spoken by espeak-ng; each item of the bank audio is
// a complete four-bit adaptive PCM stream ("SCHl" .. "SCEl", 22050 Hz, mono)
// starting on a 256-byte boundary.
//
// Source ('#' starts a comment; texts in double quotes):
//   line <number> priority=<n> lifetime=<ticks> repeat=<n> [accept=<percent>]
//        [follow=<number>,...] [name=<argument>] [emphasis=<argument>]
//       a line event's rule: its priority (higher wins), lifetime in ticks of
//       100 a second (0 never expires), the most plays in a row (0 no
//       limit), the acceptance percentage (100), the lines preferred after
//       it, the argument holding the player id of a {name} and the argument
//       whose value 2 asks for the excited delivery of the name.
//   say <pattern> [excited] "<text>"
//       a text of the line above. pattern: the argument values it is said
//       for, comma-separated, 0 for "any" (a value matches an argument that
//       shares a bit with it), or * for every argument set not matched
//       otherwise. A text holds {name} at its start or end at most once, or is
//       the name alone; the
//       rest of the text is one spoken item. Texts of one line with the same
//       pattern and the same {name} place are variants of one bank, which
//       the engine's anti-repeat chooses among.
//
// Banks: "silence" (key 99, 250 ms of silence), one bank per (line, pattern,
// name place) in source order (keys 100 on), and per player a bank
// "%05d.hdr" (key 1, second key the player id) with two items, the surname
// plain and excited (attribute 0: delivery 0 or 1; the excited call is the
// plain one read 12 % quicker, so higher, and louder). Players sharing a
// surname share one audio member ("%05d.dat" entries at one offset). Texts
// are spoken two at a time through the build's speaker helper.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct SpeechPlayer {
  std::int32_t id = 0;
  std::string surname;
};

struct SpeechOutput {
  std::vector<std::uint8_t> events, headers, audio;
  int rendered = 0;  // texts spoken this time (not found in the cache)
  int cached = 0;
};

// Renders through espeak-ng (a cache folder, when not empty, keeps every
// rendered item by its text, voice and settings). False with a message
// naming the source line on a bad source.
bool writeSpeechData(const std::string& source, const std::vector<SpeechPlayer>& players, const std::string& cacheFolder,
                     SpeechOutput* out, std::string* error);

// The players of a built main database's tables (id and surname).
struct DbTable;
std::vector<SpeechPlayer> speechPlayersOf(const std::vector<DbTable>& mainTables);

// The render cache's folder of the build.
std::string defaultSpeechCache();

}  // namespace tools
