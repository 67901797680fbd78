// The cut-scene engine: plays the scripts of the library (walk-out,
// celebrations, card scenes, set-piece set-ups, period ends). A script's tree
// gives a play list of transitions and shots; each shot's archive "<shot>.viv"
// (a bank of actor clips, a camera track and a ball track, and ".set"
// settings) is streamed from "data/cmn/be/script.big" into one of two halves
// of the stream buffer while the shot before it plays. The engine binds the
// clips to the match's players and officials, places the scene relative to
// the action, drives the camera path and the cut-scene ball, raises the
// presentation cues and restores the match afterwards.
//
// States: 0 idle, 1 building the play list, 2 loading the shot archives,
// 3 ready (waits for NIS_continue), 4 playing, 5 stopping.
#pragma once

#include <cstddef>
#include <cstdint>

#include "present/camera_closeup.h"
#include "present/cutscene_ball.h"
#include "present/cutscene_library.h"

struct PlayerRecord;

namespace Animation {
class KOVAActor;
class Sequence;
class SequenceBank;
}  // namespace Animation

constexpr int NIS_ACTORS = 25;
constexpr int NIS_SLOTS = 32;
constexpr std::uint32_t NIS_STREAM_BYTES = 0x4d000;
constexpr std::uint32_t NIS_HALF_BYTES = 0x26800;
constexpr std::uint32_t NIS_GUARD_WORD = 0xdeadbeefu;
constexpr std::int32_t NIS_RELEASE_TICKS = 20;

struct NisArchiveSlot {
  Pres::ScriptItem item;
  std::uint32_t bytes;  // the archive's size in its half
  bool loaded, loading, pending;
  std::int32_t half;  // 0 lower, 1 upper
  std::int32_t releaseTicks;
  bool failed;  // missing, larger than a half, or refused
  bool registered;  // its body animations are registered with the pose engine
  Animation::SequenceBank* bank;
};

struct NisShotEntry {
  std::int32_t sideRule;
  std::int32_t bindKind;
  std::int32_t bindParam;
  std::int32_t kit;
  char name[32];
  const Animation::Sequence* clip;
  float position[3];  // the start placement (bank), then in the scene
  float heading;
  std::int32_t side;  // -1 none
  std::int32_t slot;  // -1 none
  bool bound;
  std::int32_t figure;  // 0..24, -1 when the entry plays nothing
  Animation::KOVAActor* actor;
};

namespace Animation {
class ScriptEngine {
 public:
  // Creates the engine once (after the script library).
  static ScriptEngine* Instance();
  static ScriptEngine* Existing();

  std::int32_t state = 0;
  Animation::SequenceBank* currentBank = nullptr;
  Pres::ScriptDescriptor* script = nullptr;
  Pres::ScriptTree* tree = nullptr;
  Pres::ScriptItem playList[Pres::SCRIPT_PLAY_LIST] = {};
  std::int32_t playCount = 0;
  std::int32_t playIndex = 0;
  std::int32_t currentItem = -1;  // index into playList, -1 none
  std::uint32_t halfSize = NIS_STREAM_BYTES;
  bool continueFlag = false;
  std::int32_t shotEndTick = 0, shotStartTick = 0;
  float lastFrame = 0.0f;
  std::int32_t shotStartFrame = 0;
  bool shotDone = false;
  bool mirror = false;
  float headingOffset = 0.0f;
  float origin[3] = {};
  bool absolute = false;
  Animation::KOVAActor* actors[NIS_ACTORS] = {};
  ScriptCameraPath camera = {};
  bool cameraActive = false;
  ScriptBallController ball;
  bool ballActive = false;
  // Debug and tweak flags (0 in play).
  bool scriptMode = false, loopScripts = false, shotDebugMode = false, loopShots = false;
  NisShotEntry entries[NIS_ACTORS] = {};
  std::int32_t entryCount = 0;
  bool saved = false;
  struct Saved {
    std::uint8_t playerBytes[22][2];
    std::int32_t heightScaling;
    std::int32_t kValue;
    std::int32_t linesmanFlags[2][2];
    float ball[3];
    std::int32_t pass1, pass2;
    // Where the 25 figures stood: the scene moves them out of sight.
    float actorPosition[NIS_ACTORS][3];
    float actorHeading[NIS_ACTORS];
  } savedValues = {};
  std::uint8_t* streamBuffer = nullptr;
  NisArchiveSlot slots[NIS_SLOTS] = {};
  std::int32_t slotCount = 0;
  std::int32_t currentSlot = -1;
  std::int32_t flagSlot = -1;
  std::int32_t flagTicks = 0;
  std::int32_t banksCreated = 0, banksFreed = 0;
  char playerNames[22][32] = {};
  // Event 19 raised at the end of the current script (tests).
  std::int32_t endEvents = 0;
};
}  // namespace Animation

std::int32_t NIS_getState();
bool NIS_isRunning();
bool NIS_isBallLocked();
bool NIS_play(const void* script);
bool NIS_continue(std::int32_t mode);
void NIS_abort();
void NIS_update();
void NIS_standActors();
void NIS_restoreActors();
void NIS_shutdown();
void NIS_streamArchive(bool force);
void NIS_buildArchiveList();
// A digest of the engine's state for the per-tick state hash.
std::uint32_t NIS_stateDigest();
// The camera path while a cut-scene runs, else null.
ScriptCameraPath* NIS_getCameraPath();

// The script library as the director's choice walks it.
struct NisScriptInfo {
  std::int32_t kind;
  std::int32_t key;
  std::int32_t playCount;
  const void* script;
};
std::int32_t NIS_scriptCount();
NisScriptInfo NIS_scriptInfo(std::int32_t index);

// The loaded "script.big" holding the shot archives; null uninstalls it.
void NIS_setShotArchive(const void* data, std::size_t size);
// Parses a ".set" member's numbers (at most max); the count read.
int NIS_parseSettings(const char* text, std::size_t size, float* values, int max);
