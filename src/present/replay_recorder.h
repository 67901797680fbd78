// The replay recorder: after every simulation tick the visible state of the 25
// pitch figures, the ball and the nets is captured into a snapshot, the
// difference to the previous snapshot is coded as a delta record and appended
// to a ring, dropping the oldest records when the ring is full. Playback starts
// from the newest snapshot and walks the records backward (subtracting deltas)
// or forward (adding them), one tick per record, with a 16.16 position between
// two frames. Instant replays, the replay scripts, the highlight reel and the
// front end's replay screen all play through it; the two newest snapshots also
// feed the render interpolation of live play.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Pres {

constexpr int REP_FIGURES = 25;
constexpr int REP_ANIM_BLOCK = 128;
constexpr int REP_WORDS = 916;
constexpr std::int32_t REP_SNAPSHOT_BYTES = 3664;
// Previous, current and live snapshots ahead of the ring.
constexpr std::int32_t REP_HEADER_BYTES = 3 * REP_SNAPSHOT_BYTES;
// The largest record: 916 four-byte deltas, 184 control words and the lengths.
constexpr std::int32_t REP_MAX_RECORD = 4040;
// Room after the wrap limit and the window of old records dropped ahead of the
// writer: at least one largest record, so nothing is written past the ring or
// over a record still counted.
constexpr std::int32_t REP_RING_MARGIN = REP_MAX_RECORD;
// The game flow's recorder size.
constexpr std::uint32_t REP_GAME_BUFFER = 0x5F000;
// Snapshot player counts are 4-bit; a side never has more than eleven figures.
constexpr int REP_SIDE_FIGURES = 11;

// Out-of-play point for figures outside +-32,000 on x or z.
constexpr float REP_OUT_OF_PLAY = 32016.0f;

struct Snapshot {
  std::uint8_t anim[REP_FIGURES][REP_ANIM_BLOCK];
  float placement[REP_FIGURES][4];  // x, y, z, heading
  float ball[3];
  // Bits 0-3 / 4-7 the sides' player counts, 8-11 net goal (0 none, 1, 2),
  // 12-15 net region, 16-19 owner's number, 22 owner present, 25 owner on side 0.
  std::uint32_t flags;
  float ballOrientation[4];
  std::uint32_t tick;
  std::uint32_t net[7];
};
static_assert(sizeof(Snapshot) == REP_SNAPSHOT_BYTES);

// Player count of a side from the flag word (at most eleven are read).
int REP_sideCount(std::uint32_t flags, int side);

// The word-plane form and back (exact inverses).
void REP_packSnapshot(const Snapshot& s, std::uint32_t out[REP_WORDS]);
void REP_unpackSnapshot(const std::uint32_t in[REP_WORDS], Snapshot* out);

// Codes b from a into out (room for REP_MAX_RECORD bytes); returns the length.
std::int32_t REP_encodeRecord(const Snapshot& a, const Snapshot& b, std::uint8_t* out);
// Checks a record's frame: length a multiple of 4, 8..REP_MAX_RECORD and within
// available, trailing copy equal, control offset even and inside.
bool REP_checkRecordFrame(const std::uint8_t* record, std::size_t available);
// Applies a record forward (adds) or backward (subtracts) from source into
// destination (they may be one). False, destination untouched, when the record
// is malformed: its frame is bad, its codes pass word 916 or its bytes run past
// the record.
bool REP_applyRecord(const std::uint8_t* record, std::size_t available, const Snapshot& source, Snapshot* destination,
                     bool forward);

using NetStateHook = void (*)(std::uint32_t net[7]);

}  // namespace Pres

// The rate of the match ticks the snapshots carry (REP_getFrameMatchTick):
// every minute or second shown of a replay is counted from it.
constexpr std::int32_t REP_TICKS_PER_SECOND = 60;

void REP_init(std::uint32_t size, std::uint32_t allocationFlags = 0);
void REP_shutdown();
void REP_reset();
void REP_recordTick();
void REP_setRecordingPaused(std::int32_t paused);
bool REP_isRecording();
bool REP_isPlaying();
std::int32_t REP_getFrameCount();
// Plays the live ring, or (fromHighlight) the cursor's stored highlight; the
// frames available, 0 when there is nothing to play. The buffer is unused.
std::int32_t REP_startReplay(void* replayBuffer, std::int32_t replayId, bool fromHighlight);
std::int32_t REP_stopReplay(std::int32_t replayId);
// Moves the play position by a 16.16 step; 1 when it hit either end.
std::int32_t REP_setPlayPosition(std::int32_t step);
std::int32_t REP_getPlayPosition();
std::int32_t REP_getSteppedFrames();
std::int32_t REP_getFrameMatchTick();
void REP_setNetStateHook(Pres::NetStateHook hook);
void REP_getNetState(const std::uint32_t** out);

// The frames of playback and live play: the older and newer snapshot.
const Pres::Snapshot* REP_olderFrame();
const Pres::Snapshot* REP_newerFrame();
// The newer frame's match tick (the highlight log's "recent" test).
std::int32_t REP_newerFrameTick();
// The play position while playing, else the live tick remainder (16.16).
std::int32_t REP_getFrameBlend();
// The ball of the older (0) or newer (1) frame; false before the first capture.
bool REP_getFrameBall(int newer, float out[3]);
std::uint32_t REP_getFrameFlags(int newer);

// Records in the ring (-1 right after a reset) and the ring's size.
std::int32_t REP_recordCount();
std::int32_t REP_ringSize();
// Test view of the ring's positions: write position, oldest and current record.
void REP_ringPositions(std::int32_t* write, std::int32_t* oldest, std::int32_t* current);
// Captures the match into a snapshot as a tick would (tests and tools).
void REP_captureSnapshot(Pres::Snapshot* out);
