// The highlight store and replay files: the director cuts the last records out
// of the recorder's ring and keeps them, with the newest snapshot and the
// highlight log's events, as one of up to ten highlights in a private pool
// (1 MB, always: the heap is sized for it, so which highlights are kept never
// depends on the machine). The least important or no longer playable one is
// evicted when room or slots run out; a director step packs them one at a time.
// The same state record carries a whole recording into replay files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "present/replay_highlightlog.h"
#include "present/replay_recorder.h"
#include "scene/modules/rmplayer.h"

namespace Pres {

constexpr int REP_HIGHLIGHTS = 10;
constexpr std::uint32_t REP_POOL_BYTES = 1048576;
constexpr int REP_POOL_BLOCKS = 22;
constexpr std::uint32_t REP_STATE_BYTES = 120524;
constexpr std::uint32_t REP_STATE_SNAPSHOT_AT = 12;
constexpr std::uint32_t REP_STATE_SETUP_AT = 3676;
constexpr std::uint32_t REP_FILE_RING_BYTES = REP_GAME_BUFFER - REP_HEADER_BYTES;

struct HighlightEntry {
  std::uint32_t subject;
  std::uint8_t importance;
  std::uint8_t kind;
  std::uint8_t packed;
  std::uint8_t goals[2];
  std::uint8_t pitchEnd;
  std::uint8_t side;
  std::uint16_t minute;
  HighlightLog selection;
  std::uint32_t spanBytes;
  std::int32_t stateBlock;    // pool offsets
  std::int32_t recordsBlock;
  MudBlock mud[REP_FIGURES];
};

struct PoolBlock {
  std::uint32_t address;  // offset in the pool
  std::uint32_t size;
};

// The snapshot in the byte order of files and state records.
void REP_writeSnapshotBytes(const Snapshot& s, std::uint8_t out[REP_SNAPSHOT_BYTES]);
void REP_readSnapshotBytes(const std::uint8_t in[REP_SNAPSHOT_BYTES], Snapshot* out);

// Checks a replay file payload of size bytes against a ring of ringBytes: the
// figure count, R inside the ring and the bytes at hand, the record count, and
// every record (frame, inside R, decoding inside the record). On success the
// frames, the first and last match ticks and R may be returned.
bool REP_checkPayload(const std::uint8_t* payload, std::size_t size, std::uint32_t ringBytes, const char** reason,
                      std::int32_t* frames = nullptr, std::int32_t* firstTick = nullptr,
                      std::int32_t* lastTick = nullptr);

// Test views of the store.
int REPH_count();
const HighlightEntry* REPH_entry(int index);
const HighlightEntry* REPH_cursor();
int REPH_freeBlocks(PoolBlock* out, int capacity);
int REPH_allocBlocks(PoolBlock* out, int capacity);
std::uint32_t REPH_cursorAddress();
std::uint32_t REPH_largestFree();
std::uint8_t* REPH_pool();
// Pool operations as the store uses them (offsets; UINT32_MAX when allocation fails).
std::uint32_t REPH_allocate(std::uint32_t bytes);
void REPH_free(std::uint32_t address);
void REPH_tidy();
void REPH_merge();

}  // namespace Pres

std::int32_t REP_saveHighlight(std::int32_t records, std::int32_t importance, std::int32_t kind, std::int32_t side,
                               std::int32_t pitchEnd);
void REP_packHighlights();
void REP_clearHighlights();
bool REP_firstHighlight();
bool REP_nextHighlight();
bool REP_hasCurrentHighlight();
std::int32_t REP_getCurrentHighlightKind();
bool REP_isHighlightPlayable(const Pres::HighlightEntry* entry);
// The side and the saved log selection of the cursor's highlight; false without one.
bool REP_currentHighlightLog(std::int32_t* side, std::int32_t* pitchEnd, Pres::HighlightLog* out);

std::uint32_t REP_getHighlightBufferSize();
// Writes the payload of the current recording (REP_getHighlightBufferSize bytes).
void REP_jumpForFrontEnd(std::uint8_t* out, std::uint32_t size = 0);
// R + 120,524 of a checked payload of size bytes; 0 when it is refused.
std::uint32_t REP_getHighlightSize(const std::uint8_t* payload, std::size_t size);
const std::uint8_t* REP_getSavedSceneSetup(const std::uint8_t* payload);
// Loads a checked payload so that REP_startReplay(null, -1, false) plays it;
// false (nothing loaded) when it is refused.
bool REP_seekForFrontEnd(const std::uint8_t* payload, std::size_t size);
// The save system's replay services: the load checks and loads a payload (then
// REP_startReplay(null, -1, false) plays it); the size and the writer of the
// current recording's payload (0 and false while nothing is recorded).
bool REP_loadReplayPayload(const std::uint8_t* payload, std::uint32_t size);
std::uint32_t REP_replayFileSize();
bool REP_writeReplayFile(std::uint8_t* block, std::uint32_t size);
