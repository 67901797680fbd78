// The replay screen: during a match the player stops the play and watches the
// recorded frames again, backwards and forwards at five speeds, switches the
// camera or steers a free one with the mouse and keys, hides the panel and
// saves the replay as a file; a saved replay loaded through the save system
// is watched the same way, the match loop then playing only the replay.
//
// The movie "pause/b12" drives the screen with the game_replay_* commands and
// reads its status every frame through "data_replay"; the match loop calls
// Update with the ticks of each step; the director opens it
// (EnterReplayScreen) when the match enters the replay; the save system hands
// a loaded replay file's payload to LoadReplay.
#pragma once

#include <cstdint>

#include "platform/kstring.h"

// Speed modes of the screen.
enum FeReplaySpeedMode : std::int32_t {
  FEREPLAY_FAST_REWIND = 0,
  FEREPLAY_SLOW_REWIND = 1,
  FEREPLAY_STOPPED = 2,
  FEREPLAY_PLAYING = 3,
  FEREPLAY_SLOW_FORWARD = 4,
  FEREPLAY_FAST_FORWARD = 5,
};

// Replay rates given to the match loop (16.16 frames a tick).
constexpr std::int32_t FEREPLAY_SPEED_NORMAL = 0x10000;
constexpr std::int32_t FEREPLAY_SPEED_FAST = 0x40000;
constexpr std::int32_t FEREPLAY_SPEED_SLOW = 0x4000;

// Match events the screen raises: enter the replay (165 after 166) and the
// screen left (167).
constexpr int FEREPLAY_EVENT_ENTER = 165;
constexpr int FEREPLAY_EVENT_ENTER_FIRST = 166;
constexpr int FEREPLAY_EVENT_LEFT = 167;

// The keys the screen reads, by keyboard scan code.
constexpr int FEREPLAY_KEY_Q = 16, FEREPLAY_KEY_W = 17, FEREPLAY_KEY_D = 32, FEREPLAY_KEY_A = 30,
              FEREPLAY_KEY_S = 31, FEREPLAY_KEY_ESCAPE = 1, FEREPLAY_KEY_F2 = 60, FEREPLAY_KEY_F4 = 62,
              FEREPLAY_KEY_EQUALS = 13, FEREPLAY_KEY_MINUS = 12, FEREPLAY_KEY_PAD_PLUS = 78,
              FEREPLAY_KEY_PAD_MINUS = 74, FEREPLAY_KEY_UP = 200, FEREPLAY_KEY_LEFT = 203,
              FEREPLAY_KEY_RIGHT = 205, FEREPLAY_KEY_DOWN = 208;

// The camera types of the screen: the one it opens with before any match
// camera is known, and the free camera the mouse and keys steer.
constexpr std::int32_t FEREPLAY_CAMERA_START = 5;
constexpr std::int32_t FEREPLAY_CAMERA_FREE = 11;

// Where the screen reads its keys, its pointer and the screen size from; the
// defaults are the window module's key-down table, the mouse and the
// renderer's screen. Tests put their own in place.
struct FeReplayInput {
  bool (*keyDown)(int scanCode);
  // Whether a pad slot (0-7) has a device.
  bool (*slotHasDevice)(int slot);
  // The pointer in screen pixels and the left and right buttons.
  void (*pointer)(std::int32_t* x, std::int32_t* y, bool* left, bool* right);
  void (*screenSize)(float* width, float* height);
};

class FEREPLAY {
 public:
  static FEREPLAY* Instance();

  void EnterReplayScreen();
  // One step of the match loop; ticks elapsed (1.0 a simulation tick).
  void Update(float ticks);
  void ExitReplayScreen();
  // Takes a loaded replay file's payload; false (with a message, nothing
  // changed) when the payload is short or inconsistent.
  bool LoadReplay(const void* payload, std::uint32_t size);
  // Writes the current replay as the next free "replay<N>" file of the user
  // folder; false when nothing was written.
  bool SaveReplay();

  // Speed commands of the panel and the keys.
  void setSpeedMode(std::int32_t mode);
  void slowRewind();
  void resetToStart();
  void nextCamera();
  void setCamera(std::int32_t type);
  void setZoomRequest(std::int32_t request) { zoomRequest_ = request; }
  void setPanelHidden(bool hidden) { panelHidden_ = hidden; }

  bool active() const { return active_; }
  std::int32_t speedMode() const { return speedMode_; }
  std::int32_t camera() const { return camera_; }
  bool panelHidden() const { return panelHidden_; }
  bool watchingLoaded() const { return loaded_ != nullptr; }
  const System::KovaString& statusText() const { return status_; }
  const System::KovaString& timeText() const { return timeText_; }
  // The title of a save whose shown frame is at the match tick: the two
  // sides' names, the word between them and the minute (UTF-16, at most 29
  // units, cut on a character boundary).
  static void composeTitle(std::int32_t tick, char16_t out[30]);

  // Back to the state of program start (frees a loaded replay).
  void reset();

 private:
  FEREPLAY() = default;
  ~FEREPLAY();
  void readKeys(bool* saveDown);
  void freeCamera();
  void buildTimeText();
  void buildStatus(bool saveDown);
  void setSpeed(std::int32_t mode, std::int32_t speed);

  System::KovaString status_;
  System::KovaString timeText_;
  System::KovaString cameraText_;
  bool active_ = false;
  std::uint32_t keyFlags_[8] = {};
  std::int32_t speedMode_ = FEREPLAY_STOPPED;
  std::int32_t entryCamera_ = FEREPLAY_CAMERA_START;
  std::int32_t camera_ = FEREPLAY_CAMERA_START;
  bool panelHidden_ = false;
  bool exitRequested_ = false;
  bool ownsReplay_ = false;
  std::int32_t savedInputMode_ = 0;
  std::uint8_t* loaded_ = nullptr;
  std::uint32_t loadedSize_ = 0;
  std::int32_t zoomRequest_ = 0;
};

void FEREPLAY_setInput(const FeReplayInput* input);  // null restores the defaults

// The percent text of a position: the whole part, ".", then the fraction to
// seven places without its trailing zeros (one 0 when it has none).
System::KovaString FEREPLAY_percentText(double percent);
// The "mm:ss" text of a match tick of the recorder.
System::KovaString FEREPLAY_timeText(std::int32_t tick);
// The file name of the first n (0 up) for which no "<folder>replay<n>" exists;
// false (out empty) when replay0 to replay9999 all exist.
bool FEREPLAY_nextFileName(const char* folder, bool (*exists)(const char* path), char* out, std::size_t capacity);
// The header bytes and checks of a saved replay: a block of 92 + image bytes
// whose header is filled in place (sizes, id, type, title, both checksums).
void FEREPLAY_sealFile(std::uint8_t* block, std::uint32_t size, std::uint64_t id, const char16_t* title);
