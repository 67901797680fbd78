// The commentary streams: the game's side of the speech library. It chooses
// the commentary language, loads the event file and the bank headers of a
// match (the general banks and one bank per player of both rosters), maps the
// library's bank handles to places in the bank audio archive, plays the parts
// the library hands over on the "PBP Stream", services the library every
// frame, ducks and pauses, and posts the lines presentation hands over.
#pragma once

#include <cstdint>

namespace Audio {
class ModuleAllocator;
struct StreamPlayer;
}  // namespace Audio
struct SpchPlayRecord;

constexpr int PBP_BANKS = 2000;
constexpr std::uint32_t PBP_HEADER_STORE = 100000;
constexpr int PBP_LINE_WORDS = 20;

// Start-up with the audio layer's allocator and speech seed; shutdown.
void PBP_init(Audio::ModuleAllocator* allocator, std::uint32_t seed);
void PBP_shutdown();
bool PBP_enabled();
// Match entry and exit.
void PBP_loadBanks();
void PBP_unloadBanks();
// Per frame in the match.
void PBP_update();
// Event 163 and focus regain: stop (unless a period has ended), reset the
// library, restore the volume, end the pause.
void PBP_resume();
// The commentary volume (0-127) applied every frame outside a pause.
void PBP_setTargetVolume(std::int32_t volume);
void PBP_fadeOut(std::int32_t ms);
void PBP_setPaused(bool paused);
// Match start: no line queued, the stream stopped.
void PBP_matchReset();
bool PBP_lineQueued();
bool PBP_paused();
std::int32_t PBP_level();
// The language code in use ("eng" until banks are loaded).
const char* PBP_language();
// The library's play callback.
void PBP_onPlayPart(const SpchPlayRecord* record);
// Posts a commentary line (at most 20 argument words are looked at).
void PBP_postLine(std::int32_t line, int count, const std::int32_t* arguments);
// The speech sink presentation hands every line to.
void PBP_speechSink(std::int32_t line, int count, const std::int32_t* arguments);
// The log hook of the library's host record: formats and drops.
void PBP_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Inspection for tests and tools.
Audio::StreamPlayer* PBP_stream();
int PBP_bankTableCount();
// The offset in the bank audio archive of a library bank handle; -1 when absent.
std::int64_t PBP_bankOffset(int handle);
const char* PBP_datPath();
