// The replay screen (see fe_replay.h).
#include "frontend/fe_replay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "db/memcard.h"
#include "db/savefile.h"
#include "frontend/fe_ingame.h"
#include "frontend/fe_shell.h"
#include "frontend/fe_tables.h"
#include "frontend/fe_text.h"
#include "match/matchevent.h"
#include "match/roster.h"
#include "platform/checksum.h"
#include "platform/config.h"
#include "platform/inputcmd.h"
#include "platform/input.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "platform/window_module.h"
#include "present/camera_core.h"
#include "present/replay_highlights.h"
#include "present/replay_recorder.h"
#include "scene/core/sgr.h"
#include "scene/setup/wv_setup.h"
#include "uihost/integration.h"
#include "zym/player.h"

namespace {

// Key flags of one pad slot.
constexpr std::uint32_t kFlagFastForward = 2, kFlagPlay = 4, kFlagFastRewind = 8, kFlagSlowRewind = 16,
                        kFlagSlowForward = 32, kFlagExit = 256, kFlagPanel = 512, kFlagSave = 1024;
// Matches the size of keyFlags_ in the class; readKeys indexes that array with slots 0 to 7.
constexpr int kSlots = 8;
// Input-system commands: set the input mode, read it.
constexpr std::int32_t kInputSetMode = 8;
constexpr std::int32_t kInputGetMode = 9;
// How near an end counts as the end (in percent).
constexpr double kEndMargin = 0.0001;
// 16-bit angle units of a degree.
constexpr double kAngleUnits = 182.04445;
// The panel's share of the screen at its foot; the pointer steers the camera above it.
constexpr double kPanelShare = 0.22135417;
// One key step of the free camera: zoom, then yaw and pitch.
constexpr std::int32_t kZoomStep = 182;
// In the angle units above, 182 is about one degree and 364 about two. freeCamera applies a step
// on each Update while the key is held.
constexpr std::int32_t kTurnStep = 364;
// The cycle of the next-camera command.
constexpr std::int32_t kCameraCycle[] = {5, 2, 7, 1, 8};
// The value of OPTIONS/GAMEMODE while a loaded replay is watched. LoadReplay pushes it;
// SaveReplay, ExitReplayScreen and enable_save_replay test it.
constexpr std::int32_t kLoadedReplayMode = 4;
constexpr std::int32_t kExitAbandon = 3;
// Texts of the title: the word between the team names, and the minute.
constexpr std::int32_t kTextVersus = 5012;
constexpr std::int32_t kTextMinute = 9553;
// "replay0" to "replay9999".
constexpr int kMaxReplayFiles = 10000;

// Dropping bit 7 folds the arrow codes into the lower half of the table: 200, 203, 205 and 208 are
// looked up as 72, 75, 77 and 80.
bool defaultKeyDown(int scan) { return WINDOW_keyDown(scan & 0x7F); }
bool defaultSlotHasDevice(int slot) { return INPUTSYS_devicePresence(slot) != 0; }
// Without a mouse state the pointer is 0,0 with both buttons up, so freeCamera gets no movement
// from it.
void defaultPointer(std::int32_t* x, std::int32_t* y, bool* left, bool* right) {
  const auto* state = reinterpret_cast<const MouseState*>(MOUSE_getstate(INPUT_STATE_READ));
  *x = state ? state->x : 0;
  *y = state ? state->y : 0;
  *left = state && state->buttons[0] != 0;
  *right = state && state->buttons[1] != 0;
}
void defaultScreenSize(float* width, float* height) {
  *width = SGR_getScreenWidth();
  *height = SGR_getScreenHeight();
}
const FeReplayInput kDefaultInput{defaultKeyDown, defaultSlotHasDevice, defaultPointer, defaultScreenSize};
const FeReplayInput* g_input = &kDefaultInput;

const FeShellServices& shell() { return FE_shell(); }

// Without the service the position counts as the end: atEnd holds, atStart does not, and Update
// stops a forward speed at once.
double replayPercent() { return shell().replayPercent ? shell().replayPercent() : 100.0; }
bool atEnd() { return replayPercent() >= 100.0 - kEndMargin; }
bool atStart() { return replayPercent() <= kEndMargin; }

// Put together byte by byte, so neither the alignment of p nor the byte order of the machine
// matters.
std::uint32_t readLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void putLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Converting a double outside the range of an int is undefined in C++, so the value is clamped
// first and NaN becomes 0. The fraction is cut towards zero: 2.9 gives 2 and -2.9 gives -2.
std::int32_t clampToInt(double v) {
  if (!(v == v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

// --- Texts ------------------------------------------------------------------------------

System::KovaString FEREPLAY_percentText(double percent) {
  char text[64];
  std::snprintf(text, sizeof text, "%.7f", percent);
  char* dot = std::strchr(text, '.');
  if (dot) {
    // Zeros are cut from the back, but the digit right after the dot stays: 12.5 prints as
    // "12.5000000" and ends as "12.5", while 100 ends as "100.0". A text without a dot, such as
    // that of an infinity, is returned as printed.
    char* end = text + std::strlen(text);
    while (end > dot + 2 && end[-1] == '0') --end;
    *end = 0;
  }
  return System::KovaString(text);
}

// A negative tick counts as 0. Minutes do not wrap into hours, so an hour and a half reads
// "90:00"; just the seconds are taken modulo 60.
System::KovaString FEREPLAY_timeText(std::int32_t tick) {
  const std::int32_t t = tick < 0 ? 0 : tick;
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(t / (REP_TICKS_PER_SECOND * 60)),
                static_cast<int>((t / REP_TICKS_PER_SECOND) % 60));
  return System::KovaString(text);
}

// Counts up from 0 and takes the first gap, so with replay0 and replay2 on disk the answer is
// replay1. The folder must end with its separator, because the name is appended directly. A null
// argument or a path that does not fit in capacity also gives false.
bool FEREPLAY_nextFileName(const char* folder, bool (*exists)(const char* path), char* out, std::size_t capacity) {
  if (!out || capacity == 0) return false;
  out[0] = 0;
  if (!folder || !exists) return false;
  for (int n = 0; n < kMaxReplayFiles; ++n) {
    const int written = std::snprintf(out, capacity, "%sreplay%d", folder, n);
    if (written < 0 || static_cast<std::size_t>(written) >= capacity) break;
    if (!exists(out)) return true;
  }
  out[0] = 0;
  return false;
}

// The block must already hold the image behind the header, since the first checksum runs over all
// size bytes. Any later change to the block would make that checksum wrong.
void FEREPLAY_sealFile(std::uint8_t* block, std::uint32_t size, std::uint64_t id, const char16_t* title) {
  // Clears the header alone. The fields not written below stay zero, and so does the rest of the
  // title field behind a short title.
  std::memset(block, 0, GUI::SAVE_HEADER_SIZE);
  putLe32(block + 20, static_cast<std::uint32_t>(id));
  putLe32(block + 24, static_cast<std::uint32_t>(id >> 32));
  putLe32(block + 28, static_cast<std::uint32_t>(GUI::SAVE_REPLAY));
  // Each UTF-16 unit is stored low byte first, whatever the machine: 0x00E9 becomes E9 00. A null
  // title leaves the field zero.
  for (int i = 0; i < GUI::SAVE_TITLE_MAX && title && title[i]; ++i) {
    block[32 + 2 * i] = static_cast<std::uint8_t>(title[i]);
    block[33 + 2 * i] = static_cast<std::uint8_t>(title[i] >> 8);
  }
  // Both checksums are taken while the words up to the compression flag are zero.
  const std::uint16_t whole = CRC_crc16(block, size, CRC_SEED);
  const std::uint16_t header = CRC_crc16(block, GUI::SAVE_HEADER_SIZE, CRC_SEED);
  // The checksums and sizes go in last, because writing them earlier would change the bytes being
  // summed. Both size words get the same total, header included.
  putLe32(block + 0, whole);
  putLe32(block + 4, header);
  putLe32(block + 8, size);
  putLe32(block + 12, size);
}

// Keeps the pointer rather than a copy, so the struct must live as long as it is in place. Single
// members may be null; readKeys and freeCamera test each before calling it.
void FEREPLAY_setInput(const FeReplayInput* input) { g_input = input ? input : &kDefaultInput; }

// --- The screen ---------------------------------------------------------------------------

FEREPLAY* FEREPLAY::Instance() {
  static FEREPLAY replay;
  return &replay;
}

FEREPLAY::~FEREPLAY() {
  // The heap may be gone at program exit; the block goes with it.
  loaded_ = nullptr;
}

// Restores this object's fields and nothing else. The config values, camera state and input mode
// that EnterReplayScreen changed are put back by ExitReplayScreen, not here.
void FEREPLAY::reset() {
  if (loaded_) MEM_free(loaded_);
  loaded_ = nullptr;
  loadedSize_ = 0;
  active_ = false;
  std::fill(std::begin(keyFlags_), std::end(keyFlags_), 0u);
  speedMode_ = FEREPLAY_STOPPED;
  entryCamera_ = camera_ = FEREPLAY_CAMERA_START;
  panelHidden_ = exitRequested_ = ownsReplay_ = false;
  savedInputMode_ = 0;
  zoomRequest_ = 0;
  status_.assign("");
  timeText_.assign("");
  cameraText_.assign("");
}

// Mode and rate change together here, so the status shown to the movie agrees with the rate given
// to the match loop. The sign of the speed is the direction.
void FEREPLAY::setSpeed(std::int32_t mode, std::int32_t speed) {
  speedMode_ = mode;
  if (shell().setReplaySpeed) shell().setReplaySpeed(speed);
}

// Rates are 16.16 frames a tick: fast is 4 frames, slow a quarter of one. An unknown mode stops
// the replay.
void FEREPLAY::setSpeedMode(std::int32_t mode) {
  switch (mode) {
    case FEREPLAY_FAST_REWIND: setSpeed(mode, -FEREPLAY_SPEED_FAST); break;
    case FEREPLAY_SLOW_REWIND: slowRewind(); break;
    case FEREPLAY_PLAYING: setSpeed(mode, FEREPLAY_SPEED_NORMAL); break;
    case FEREPLAY_SLOW_FORWARD: setSpeed(mode, FEREPLAY_SPEED_SLOW); break;
    case FEREPLAY_FAST_FORWARD: setSpeed(mode, FEREPLAY_SPEED_FAST); break;
    default: setSpeed(FEREPLAY_STOPPED, 0); break;
  }
}

// At the very end a slow rewind goes back at normal speed; anywhere else at a
// quarter.
void FEREPLAY::slowRewind() {
  // The rate is chosen at the moment of the call. A held W calls this on each Update and so drops
  // to a quarter once the position has left the end; a single command keeps the rate it got until
  // the next speed change.
  setSpeed(FEREPLAY_SLOW_REWIND, atEnd() ? -FEREPLAY_SPEED_NORMAL : -FEREPLAY_SPEED_SLOW);
}

// Moves to the first position and stops there, so that playing starts from the beginning.
void FEREPLAY::resetToStart() {
  if (shell().setReplayPercent) shell().setReplayPercent(0);
  setSpeed(FEREPLAY_STOPPED, 0);
}

// camera_ mirrors the type given to the camera system; nextCamera, freeCamera and the status read
// the mirror. The type is passed on unchecked.
void FEREPLAY::setCamera(std::int32_t type) {
  CAM_setType(type);
  camera_ = type;
}

// Steps through the cycle and wraps: 2 leads to 7, and 8 leads back to 5. A camera outside the
// cycle, such as the free one (11), also leads to 5.
void FEREPLAY::nextCamera() {
  std::int32_t next = kCameraCycle[0];
  const std::size_t n = std::size(kCameraCycle);
  for (std::size_t i = 0; i < n; ++i)
    if (kCameraCycle[i] == camera_) next = i + 1 < n ? kCameraCycle[i + 1] : kCameraCycle[0];
  setCamera(next);
}

// Opens the screen once; a second call while it is open returns at once. That guard keeps the
// config and camera pushes below paired with the pops in ExitReplayScreen.
void FEREPLAY::EnterReplayScreen() {
  if (active_) return;
  ZYMINTEGRATION_SetActive(1);
  // The pause page over the root goes with it.
  ZYM_loadMovie("", "_level1");
  ZYM_loadMovie("", "_level0");
  ZYM_loadMovie("pause/b12", "_level0");
  CONFIG_pushInt("USERINTERRUPT_STARTONLY", 1);
  CONFIG_pushInt("OPTIONS/VISUALINDICATORS", 0);
  setSpeed(FEREPLAY_STOPPED, 0);
  // The state is pushed before the screen touches the camera. The type is remembered separately,
  // because ExitReplayScreen sets it again after the pop.
  CAM_pushState();
  entryCamera_ = camera_ = CAM_getType();
  // A loaded replay that cannot be sought gives a message, and the screen opens all the same.
  if (loaded_ && !REP_seekForFrontEnd(loaded_, loadedSize_))
    PRINT_alert("Replay: the loaded replay cannot be played\n");
  if (shell().setReplayViewState) shell().setReplayViewState(true);
  if (shell().startReplayView) shell().startReplayView();
  MEM_checkAllHeaps();
  // Starts just short of the end, on the latest part of the recording. The position is set before
  // buildTimeText below, which reads it.
  if (shell().setReplayPercent) shell().setReplayPercent(99);
  // Remembers whether this screen set the entered mark itself; ExitReplayScreen clears the mark
  // only in that case, leaving one set by others alone.
  const bool entered = shell().isReplayEntered && shell().isReplayEntered();
  ownsReplay_ = !entered;
  if (!entered && shell().markReplayEntered) shell().markReplayEntered();
  panelHidden_ = false;
  exitRequested_ = false;
  active_ = true;
  // The old mode must be read before it is replaced with 0, or there would be nothing to restore
  // on leaving.
  savedInputMode_ = static_cast<std::int32_t>(INPUTSYS_control(kInputGetMode, nullptr, 0));
  INPUTSYS_control(kInputSetMode, nullptr, 0);
  // With no key history, a key already held on entry counts as newly pressed in the first Update.
  std::fill(std::begin(keyFlags_), std::end(keyFlags_), 0u);
  // Builds a complete status now, so data_replay has an answer before the first Update. The two
  // parts come first because buildStatus joins them.
  buildTimeText();
  cameraText_.assign("zoom=0&xrot=0&yrot=0");
  buildStatus(false);
}

// Undoes EnterReplayScreen, then either ends a loaded replay or goes back to the match. A call
// while the screen is closed does nothing, so the pops cannot run twice for one entry.
void FEREPLAY::ExitReplayScreen() {
  if (!active_) return;
  if (shell().stopReplayView) shell().stopReplayView();
  CAM_popState();
  CAM_setType(entryCamera_);
  camera_ = entryCamera_;
  active_ = false;
  INPUTSYS_control(kInputSetMode, nullptr, savedInputMode_);
  CONFIG_pop("USERINTERRUPT_STARTONLY");
  CONFIG_pop("OPTIONS/VISUALINDICATORS");
  // A loaded replay has no match behind it: the exit code is set, the image is freed, and the
  // steps below that lead back to the match pages are skipped.
  if (CONFIG_getInt("OPTIONS/GAMEMODE") == kLoadedReplayMode) {
    PRINT_alert("Replay: the loaded replay ends\n");
    if (shell().setExitCode) shell().setExitCode(kExitAbandon);
    if (loaded_) MEM_free(loaded_);
    loaded_ = nullptr;
    loadedSize_ = 0;
    return;
  }
  if (ownsReplay_ && shell().clearReplayEntered) shell().clearReplayEntered();
  ownsReplay_ = false;
  if (shell().setReplayViewState) shell().setReplayViewState(false);
  ZYM_loadMovie("global", "_level0");
  FE_nextPage.assign(FE_lastMenuPage());
  // Raised last, when active_ is already false and the next page is set, so a listener finds the
  // screen closed.
  MATCHEVENT_broadcast(FEREPLAY_EVENT_LEFT);
}

// One step in a fixed order: advance the replay, read the keys, move the camera, build the texts,
// then check for the ends. The replay moves at the rate set in the step before, as keys read now
// change the rate afterwards.
void FEREPLAY::Update(float ticks) {
  if (!active_) return;
  // Ticks go out as 16.16 fixed point: 1.0 becomes 65536 and 0.5 becomes 32768.
  if (shell().advanceReplay) shell().advanceReplay(clampToInt(static_cast<double>(ticks) * 65536.0));
  bool saveDown = false;
  readKeys(&saveDown);
  // Leaving comes before the camera work, because ExitReplayScreen has then already put the old
  // camera back.
  if (exitRequested_) {
    ExitReplayScreen();
    return;
  }
  freeCamera();
  CAM_update(ticks / 60.0f);
  if (speedMode_ != FEREPLAY_STOPPED) buildTimeText();
  buildStatus(saveDown);
  // Both tests rely on the numeric order of FeReplaySpeedMode: 0 and 1 run backwards, 2 is
  // stopped, 3 to 5 run forwards.
  const bool forward = speedMode_ >= FEREPLAY_PLAYING;
  const bool backward = speedMode_ <= FEREPLAY_SLOW_REWIND;
  // Comes after the texts are built, so the time of the end position is still written; while
  // stopped, Update no longer rebuilds it. The stopped mode itself shows in the next status. A
  // rewind that starts at the end is not stopped, since each direction is tested against its own
  // end.
  if ((forward && atEnd()) || (backward && atStart())) setSpeed(FEREPLAY_STOPPED, 0);
}

// Gathers the keyboard into one word of flags and runs it against each slot that has a device,
// comparing it with that slot's flags from the Update before. With no device on any slot these
// keys do nothing.
void FEREPLAY::readKeys(bool* saveDown) {
  const auto down = [](int scan) { return g_input->keyDown && g_input->keyDown(scan); };
  std::uint32_t now = 0;
  if (down(FEREPLAY_KEY_S)) now |= kFlagFastForward;
  if (down(FEREPLAY_KEY_D)) now |= kFlagPlay;
  if (down(FEREPLAY_KEY_Q)) now |= kFlagFastRewind;
  if (down(FEREPLAY_KEY_W)) now |= kFlagSlowRewind;
  if (down(FEREPLAY_KEY_A)) now |= kFlagSlowForward;
  if (down(FEREPLAY_KEY_ESCAPE)) now |= kFlagExit;
  if (down(FEREPLAY_KEY_F4)) now |= kFlagPanel;
  if (down(FEREPLAY_KEY_F2)) now |= kFlagSave;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (!g_input->slotHasDevice || !g_input->slotHasDevice(slot)) continue;
    const std::uint32_t before = keyFlags_[slot];
    const auto pressed = [&](std::uint32_t f) { return (now & f) && !(before & f); };
    const auto released = [&](std::uint32_t f) { return !(now & f) && (before & f); };
    // saveDown follows the held key for the panel's display, while the save itself waits for the
    // change from up to down.
    if (now & kFlagSave) *saveDown = true;
    if (pressed(kFlagSave)) SaveReplay();
    // Held keys win over the rest and set their speed again on each Update. If several are held
    // the order is Q, W, A, S.
    if (now & kFlagFastRewind) {
      setSpeed(FEREPLAY_FAST_REWIND, -FEREPLAY_SPEED_FAST);
    } else if (now & kFlagSlowRewind) {
      slowRewind();
    } else if (now & kFlagSlowForward) {
      setSpeed(FEREPLAY_SLOW_FORWARD, FEREPLAY_SPEED_SLOW);
    } else if (now & kFlagFastForward) {
      setSpeed(FEREPLAY_FAST_FORWARD, FEREPLAY_SPEED_FAST);
    } else if (released(kFlagFastRewind) || released(kFlagFastForward) || released(kFlagSlowRewind) ||
               released(kFlagSlowForward) || (pressed(kFlagPlay) && speedMode_ == FEREPLAY_PLAYING)) {
      setSpeed(FEREPLAY_STOPPED, 0);
    } else if (pressed(kFlagPlay)) {
      setSpeed(FEREPLAY_PLAYING, FEREPLAY_SPEED_NORMAL);
    }
    if (pressed(kFlagPanel)) panelHidden_ = !panelHidden_;
    // Merely noted here; Update does the leaving once all slots are handled.
    if (pressed(kFlagExit)) exitRequested_ = true;
    keyFlags_[slot] = now;
  }
}

// Turns pointer and keys into one step of yaw, pitch and zoom per Update. The pointer steers by
// its distance from the screen centre, so holding a button still off centre keeps the camera
// turning.
void FEREPLAY::freeCamera() {
  float width = 0, height = 0;
  if (g_input->screenSize) g_input->screenSize(&width, &height);
  std::int32_t x = 0, y = 0;
  bool left = false, right = false;
  if (g_input->pointer) g_input->pointer(&x, &y, &left, &right);
  double pitch = 0, yaw = 0, zoom = 0;
  // On a screen 768 pixels high the panel takes the lowest 170, so the pointer steers above y =
  // 598. With the panel hidden the whole screen steers.
  if (panelHidden_ || y < height - kPanelShare * height) {
    const double dy = 2.0 * (y - height / 2.0);
    const double dx = x - width / 2.0;
    // With the left button down, 90 pixels right of the centre give a yaw of -182 units, about one
    // degree, and 45 pixels below it a pitch of -364.
    if (left) {
      pitch = -dy * 2.0 * kAngleUnits / 90.0;
      yaw = -dx * kAngleUnits / 90.0;
    }
    if (right) zoom = dy / 8.0 * kAngleUnits / 80.0;
  }
  std::int32_t p = clampToInt(pitch), w = clampToInt(yaw), z = clampToInt(zoom);
  const auto down = [](int scan) { return g_input->keyDown && g_input->keyDown(scan); };
  // Key steps add to those of the pointer, and opposite keys cancel. A zoom request from the panel
  // counts like a held key until it is set back to 0.
  if (down(FEREPLAY_KEY_EQUALS) || down(FEREPLAY_KEY_PAD_PLUS) || zoomRequest_ == 1) z -= kZoomStep;
  if (down(FEREPLAY_KEY_MINUS) || down(FEREPLAY_KEY_PAD_MINUS) || zoomRequest_ == 2) z += kZoomStep;
  if (down(FEREPLAY_KEY_LEFT)) w -= kTurnStep;
  if (down(FEREPLAY_KEY_RIGHT)) w += kTurnStep;
  if (down(FEREPLAY_KEY_UP)) p += kTurnStep;
  if (down(FEREPLAY_KEY_DOWN)) p -= kTurnStep;
  // The screen leaves its present camera only when there is movement. The free camera is selected
  // first because the adjustment applies to it.
  if (p != 0 || w != 0 || z != 0) {
    if (camera_ != FEREPLAY_CAMERA_FREE) setCamera(FEREPLAY_CAMERA_FREE);
    CAM_adjustFreeCamera(w, p, z);
  }
  char text[96];
  // These are the steps of this Update, not angles reached. xrot carries the yaw and yrot the
  // pitch.
  std::snprintf(text, sizeof text, "zoom=%d&xrot=%d&yrot=%d", static_cast<int>(z), static_cast<int>(w),
                static_cast<int>(p));
  cameraText_.assign(text);
}

void FEREPLAY::buildTimeText() {
  System::KovaString text("time=");
  text += FEREPLAY_timeText(REP_getFrameMatchTick());
  text += System::KovaString("&percent=");
  text += FEREPLAY_percentText(replayPercent());
  timeText_ = text;
}

// Joins the time text, the camera text and the flags into one query string. The first two must be
// up to date by now; tail brings its own leading "&".
void FEREPLAY::buildStatus(bool saveDown) {
  char tail[160];
  std::snprintf(tail, sizeof tail, "&camera=%d&camera_down=0&save_down=%d&replay_speed=%d&hide_panel=%d",
                static_cast<int>(camera_), saveDown ? 1 : 0, static_cast<int>(speedMode_), panelHidden_ ? 1 : 0);
  System::KovaString status = timeText_;
  status += System::KovaString("&");
  status += cameraText_;
  status += System::KovaString(tail);
  status_ = status;
}

// The minute is the number of whole minutes passed, with a negative tick counted as 0. Both sides
// of the roster must be set up, as their names are read without a test.
void FEREPLAY::composeTitle(std::int32_t tick, char16_t out[30]) {
  System::KovaString text = MATCHROSTER_getSide(0)->teamTextB;
  text += System::KovaString(" ");
  text += GUI_languageString(kTextVersus, 0);
  text += System::KovaString(" ");
  text += MATCHROSTER_getSide(1)->teamTextB;
  text += System::KovaString(" ");
  text += GUI_languageString(kTextMinute, (tick < 0 ? 0 : tick) / (REP_TICKS_PER_SECOND * 60));
  const System::KovaWString wide = text.toWide();
  // Cut to the field on a character boundary: a pair of surrogates stays whole.
  int n = std::min(wide.length(), GUI::SAVE_TITLE_MAX);
  if (n > 0 && n < wide.length()) {
    // A last unit from D800 to DBFF is the first half of a pair whose second half was cut off, so
    // it goes too: 29 units become 28. The loop below fills the rest with zeros.
    const char16_t last = wide.c_str()[n - 1];
    if (last >= 0xD800 && last <= 0xDBFF) --n;
  }
  for (int i = 0; i < 30; ++i) out[i] = i < n ? wide.c_str()[i] : 0;
}

// Checks that there is something to save and somewhere to put it before taking memory; each
// failure returns false. A loaded replay is not saved again.
bool FEREPLAY::SaveReplay() {
  if (CONFIG_getInt("OPTIONS/GAMEMODE") == kLoadedReplayMode) return false;
  const std::uint32_t image = REP_getHighlightBufferSize();
  // The image must be larger than the fixed state part, so that some recorded data follows it, and
  // at least one frame must exist.
  if (image <= Pres::REP_STATE_BYTES || REP_getFrameCount() < 1) {
    PRINT_alert("Replay: nothing is recorded to save\n");
    return false;
  }
  char folder[512];
  const char* save = GUI::MEMCARD_saveFolder();
  const int n = std::snprintf(folder, sizeof folder, "%s/user/", save ? save : "");
  if (!save || !*save || n < 0 || n >= static_cast<int>(sizeof folder)) {
    PRINT_alert("Replay: there is no save folder\n");
    return false;
  }
  char path[600];
  // A missing fileExists service also ends here, because FEREPLAY_nextFileName refuses a null
  // test.
  if (!FEREPLAY_nextFileName(folder, shell().fileExists, path, sizeof path)) {
    PRINT_alert("Replay: every replay file name is taken; delete a replay to save another\n");
    return false;
  }
  const std::uint32_t size = GUI::SAVE_HEADER_SIZE + image;
  auto* block = static_cast<std::uint8_t*>(MEM_alloc("GUI::FeReplay", static_cast<std::int32_t>(size), 0));
  if (!block) {
    PRINT_alert("Replay: no memory for the replay file\n");
    return false;
  }
  // Clears what the heap left in the block, so bytes the recorder does not fill reach the file as
  // zeros.
  std::memset(block, 0, size);
  // The image goes behind the space for the header, and before the sealing, whose checksum covers
  // it.
  REP_jumpForFrontEnd(block + GUI::SAVE_HEADER_SIZE, image);
  char16_t title[30];
  composeTitle(REP_getFrameMatchTick(), title);
  FEREPLAY_sealFile(block, size, System::makeUniqueStamp(), title);
  const bool written =
      shell().saveFile && shell().saveFile(path, block, static_cast<std::int32_t>(size));
  // The block is freed whether or not the write worked. Without a saveFile service the result is a
  // failed write.
  MEM_free(block);
  if (!written) PRINT_alert("Replay: \"%s\" could not be written\n", path);
  return written;
}

// Validates and copies the payload before it gives up the replay held so far, so a refusal or a
// lack of memory leaves that one in place.
bool FEREPLAY::LoadReplay(const void* payload, std::uint32_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(payload);
  const char* reason = nullptr;
  if (!Pres::REP_checkPayload(bytes, size, Pres::REP_FILE_RING_BYTES, &reason)) {
    PRINT_alert("Replay: the replay file is refused: %s\n", reason ? reason : "no data");
    return false;
  }
  // The word at offset 4 gives the size of the data besides the state part. It is read after the
  // check has passed, and bytes beyond this sum are not kept.
  const std::uint32_t keep = readLe32(bytes + 4) + Pres::REP_STATE_BYTES;
  auto* block = static_cast<std::uint8_t*>(MEM_alloc("FEREPLAY::LoadReplay", static_cast<std::int32_t>(keep), 0));
  if (!block) {
    PRINT_alert("Replay: no memory for the replay\n");
    return false;
  }
  std::memcpy(block, bytes, keep);
  if (loaded_) MEM_free(loaded_);
  loaded_ = block;
  loadedSize_ = keep;
  // From here on SaveReplay refuses and ExitReplayScreen takes its ending path. The scene is then
  // set up from the kept copy, not from the caller's payload.
  CONFIG_pushInt("OPTIONS/GAMEMODE", kLoadedReplayMode);
  SCENE_loadReplayState(REP_getSavedSceneSetup(loaded_));
  MEM_checkAllHeaps();
  if (shell().setFrontEndActive) shell().setFrontEndActive(false);
  return true;
}

// --- Requests --------------------------------------------------------------------------------

namespace {

FEREPLAY& screen() { return *FEREPLAY::Instance(); }

// Opens nothing itself: it raises the two events, 166 before 165, and ignores the request while
// the screen is already open.
void replayEnter(const GUI::UrlParams&) {
  if (screen().active()) return;
  MATCHEVENT_broadcast(FEREPLAY_EVENT_ENTER_FIRST);
  MATCHEVENT_broadcast(FEREPLAY_EVENT_ENTER);
}
FE_COMMAND("game_replay_enter", replayEnter);

// Leaves at once, whereas the Escape key waits for Update to act on its request.
void replayExit(const GUI::UrlParams&) { screen().ExitReplayScreen(); }
FE_COMMAND("game_replay_exit", replayExit);

void replayPlay(const GUI::UrlParams&) { screen().setSpeedMode(FEREPLAY_PLAYING); }
FE_COMMAND("game_replay_play", replayPlay);
void replayStop(const GUI::UrlParams&) { screen().setSpeedMode(FEREPLAY_STOPPED); }
FE_COMMAND("game_replay_stop", replayStop);
void replayFastForward(const GUI::UrlParams&) { screen().setSpeedMode(FEREPLAY_FAST_FORWARD); }
FE_COMMAND("game_replay_fforward", replayFastForward);
void replayFastRewind(const GUI::UrlParams&) { screen().setSpeedMode(FEREPLAY_FAST_REWIND); }
FE_COMMAND("game_replay_frewind", replayFastRewind);
void replaySlowForward(const GUI::UrlParams&) { screen().setSpeedMode(FEREPLAY_SLOW_FORWARD); }
FE_COMMAND("game_replay_sforward", replaySlowForward);
void replaySlowRewind(const GUI::UrlParams&) { screen().slowRewind(); }
FE_COMMAND("game_replay_srewind", replaySlowRewind);
void replayReset(const GUI::UrlParams&) { screen().resetToStart(); }
FE_COMMAND("game_replay_reset", replayReset);

void replayCamera(const GUI::UrlParams& params) { screen().setCamera(params.getInt("game_replay_camera")); }
FE_COMMAND("game_replay_camera", replayCamera);
void replayNextCamera(const GUI::UrlParams&) { screen().nextCamera(); }
FE_COMMAND("game_replay_next_cam", replayNextCamera);

// The request lasts until game_replay_end_zoom clears it, and freeCamera zooms by one step on each
// Update meanwhile.
void replayZoomIn(const GUI::UrlParams&) { screen().setZoomRequest(1); }
FE_COMMAND("game_replay_zoom_in", replayZoomIn);
void replayZoomOut(const GUI::UrlParams&) { screen().setZoomRequest(2); }
FE_COMMAND("game_replay_zoom_out", replayZoomOut);
void replayEndZoom(const GUI::UrlParams&) { screen().setZoomRequest(0); }
FE_COMMAND("game_replay_end_zoom", replayEndZoom);

void replayHide(const GUI::UrlParams&) { screen().setPanelHidden(true); }
FE_COMMAND("game_replay_hide", replayHide);
void replayShow(const GUI::UrlParams&) { screen().setPanelHidden(false); }
FE_COMMAND("game_replay_show", replayShow);

void replaySave(const GUI::UrlParams&) { screen().SaveReplay(); }
FE_COMMAND("game_replay_save", replaySave);

// Hands out the text built by the last Update or by entering; nothing is computed here.
void dataReplay(System::KovaString& reply, const GUI::UrlParams&) { reply = screen().statusText(); }
FE_DATA("data_replay", dataReplay);

// Reports a replay from six recorded frames on: 5 give "0" and 6 give "1".
void replayActive(System::KovaString& reply, const GUI::UrlParams&) {
  reply.assign(REP_getFrameCount() >= 6 ? "1" : "0");
}
FE_DATA("replay_active", replayActive);

// The same test as at the head of SaveReplay, so the menu offers no save that would be refused for
// the mode.
void enableSaveReplay(System::KovaString& reply, const GUI::UrlParams&) {
  reply.assign(CONFIG_getInt("OPTIONS/GAMEMODE") == kLoadedReplayMode ? "0" : "1");
}
FE_DATA("enable_save_replay", enableSaveReplay);

}  // namespace
