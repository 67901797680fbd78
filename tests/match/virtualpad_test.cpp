// A person's pad through the whole input path: an SDL virtual game controller
// is listed by the platform's devices, read through the game-controller
// interface in the neutral layout, sampled by the input command system into
// the machine's input record, carried by the game link, and fed to the
// command stream as the pad state of control slot 0, whose controller plays
// the home side of a short match on the shipped data set. A shot meets a post
// in play: the vibrate hook the match set-up installs reaches the pad's
// rumble. The frames the stream executed play the same match again, tick by
// tick, with no pad attached.
#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/virtual_pad.h"
#include "match/ball.h"
#include "match/controller.h"
#include "match/pitch.h"
#include "online/gamelink/gamelink.h"
#include "platform/input.h"
#include "platform/inputcmd.h"
#include "present/camera_core.h"
#include "stream_match.h"

namespace matchtest {
namespace {

constexpr const char* kPadName = "Kova Virtual Pad";

// What the pad's rumble motors were asked for: non-zero requests only (the
// end of an effect asks for zero).
struct Rumbles {
  int count = 0;
  std::uint16_t low = 0, high = 0;
  std::int32_t firstFrame = -1;
};
Rumbles g_rumbles;

int SDLCALL padRumble(void*, Uint16 low, Uint16 high) {
  if (low == 0 && high == 0) return 0;
  if (g_rumbles.count++ == 0) g_rumbles.firstFrame = g_clock.frameCounter;
  g_rumbles.low = low;
  g_rumbles.high = high;
  return 0;
}

std::vector<std::int32_t> g_postHits;
void heardPostHit(int, const void*) { g_postHits.push_back(g_clock.frameCounter); }

// The person's part: what the pad holds from a frame on, repeated every
// kScriptPeriod frames. Sticks -32768..32767 (y down), triggers 0..32767.
struct PadStep {
  int from;
  Sint16 leftX, leftY, rightX, rightY, leftTrigger;
  std::vector<SDL_GameControllerButton> held;
};
constexpr int kScriptPeriod = 480;
const std::vector<PadStep>& script() {
  static const std::vector<PadStep> steps = {
      {0, 0, 0, 0, 0, 0, {}},
      {40, 32767, 0, 0, 0, 0, {}},                                            // run right
      {110, 20000, -20000, 0, 0, 0, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER}},   // sprint up-right
      {170, 0, -32768, 0, 0, 0, {SDL_CONTROLLER_BUTTON_A}},                   // pass
      {176, 0, -32768, 0, 0, 0, {}},
      {200, 0, 0, 0, 0, 0, {SDL_CONTROLLER_BUTTON_DPAD_LEFT}},                // d-pad while the stick rests
      {250, -32768, 12000, 0, 0, 32767, {}},                                  // left trigger held
      {290, 16000, 0, 0, 0, 0, {SDL_CONTROLLER_BUTTON_B}},                    // shoot, held
      {312, 16000, 0, 0, 0, 0, {}},
      {340, 0, 32767, 0, 0, 0, {SDL_CONTROLLER_BUTTON_X}},                    // through ball
      {344, 0, 32767, 0, 0, 0, {}},
      {380, 0, 0, 32767, 0, 0, {}},                                           // second stick flick
      {384, 0, 0, 0, 0, 0, {SDL_CONTROLLER_BUTTON_Y}},                        // lob
      {390, -25000, -25000, 0, 0, 0, {SDL_CONTROLLER_BUTTON_LEFTSHOULDER}},
      {440, 0, 0, 0, 0, 0, {}},
  };
  return steps;
}

class VirtualPadTest : public StreamMatch {
 protected:
  static constexpr int kHalfSeconds = 12;
  // The shot toward the post goes at the first frame in play from here on.
  static constexpr std::int32_t kShotFrame = 700;

  void SetUp() override {
    StreamMatch::SetUp();
    g_rumbles = Rumbles{};
    g_postHits.clear();
    // A reference of our own keeps the joystick subsystem up between the
    // device listings; the pad exists before the platform lists devices.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << "no joysticks here: " << SDL_GetError();
    sdlUp_ = true;
    virtualIndex_ = virtualpad::attach(kPadName, padRumble);
    if (virtualIndex_ < 0) GTEST_SKIP() << "no virtual joysticks here: " << SDL_GetError();
    virtualPad_ = SDL_JoystickOpen(virtualIndex_);
    ASSERT_NE(virtualPad_, nullptr) << SDL_GetError();
  }

  void TearDown() override {
    closeInputPath();
    if (virtualPad_) SDL_JoystickClose(virtualPad_);
    virtualPad_ = nullptr;
    if (virtualIndex_ >= 0) SDL_JoystickDetachVirtual(virtualIndex_);
    virtualIndex_ = -1;
    if (sdlUp_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    sdlUp_ = false;
    StreamMatch::TearDown();
  }

  // The devices as the display set-up opens them, the input command system
  // and the game link as the front end opens them, and the pad on the home
  // side as the side selection puts it there. The pad's number in the input
  // command system is the one the side selection names.
  void openInputPath() {
    INPUT_setFiles(nullptr, nullptr, nullptr);
    INPUT_init();
    SYSDEVICE_init();
    COMM_control(0, 0, 0);
    INPUTSYS_control(0, nullptr, 0);
    inputUp_ = true;
    INPUTSYS_removeAllDevices();
    pad_ = -1;
    for (int i = 0; i < INPUT_descriptorCount(); ++i) {
      const int number = INPUTSYS_addDevice(*INPUT_descriptor(i));
      const auto* info = reinterpret_cast<const DeviceInfo*>(INPUT_getstate(INPUT_descriptor(i)->device, INPUT_STATE_ABOUT));
      if (number >= 0 && info && std::strcmp(info->productName, kPadName) == 0) pad_ = number;
    }
    ASSERT_GE(pad_, 0) << "the virtual pad is not among the devices";
    ASSERT_EQ(INPUTSEL_addPad(0, 0, pad_), pad_);
    INPUTSYS_control(8, nullptr, 2);
  }

  void closeInputPath() {
    if (!inputUp_) return;
    inputUp_ = false;
    INPUTSEL_removeAllPad();
    INPUTSEL_assignControlSlots(false);
    INPUTSYS_setMatch(nullptr);
    INPUTSYS_setCameraHeading(0.0f);
    INPUTSYS_control(8, nullptr, 0);
    INPUTSYS_control(1, nullptr, 0);
    COMM_control(1, 0, 0);
    INPUT_release();
    CONTROLLER_setVibrateHook(hookBefore_);
  }

  // The match set-up's part (the vibrate hook and the input command system's
  // way into the match), then the kick-off's seed.
  void pushKickOff(std::uint32_t seed) override {
    hookBefore_ = CONTROLLER_vibrateHook();
    CONTROLLER_setVibrateHook(PAD_vibrate);
    INPUTSYS_setMatch(MATCH_inputOps());
    pushSeed(seed);
    slotsAssigned_ = false;
  }

  void holdScript(std::int32_t frame) {
    const std::vector<PadStep>& steps = script();
    const int at = frame % kScriptPeriod;
    const PadStep* now = &steps.front();
    for (const PadStep& s : steps)
      if (s.from <= at) now = &s;
    SDL_JoystickSetVirtualAxis(virtualPad_, SDL_CONTROLLER_AXIS_LEFTX, now->leftX);
    SDL_JoystickSetVirtualAxis(virtualPad_, SDL_CONTROLLER_AXIS_LEFTY, now->leftY);
    SDL_JoystickSetVirtualAxis(virtualPad_, SDL_CONTROLLER_AXIS_RIGHTX, now->rightX);
    SDL_JoystickSetVirtualAxis(virtualPad_, SDL_CONTROLLER_AXIS_RIGHTY, now->rightY);
    SDL_JoystickSetVirtualAxis(virtualPad_, SDL_CONTROLLER_AXIS_TRIGGERLEFT, now->leftTrigger);
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
      bool down = false;
      for (SDL_GameControllerButton h : now->held) down = down || h == b;
      SDL_JoystickSetVirtualButton(virtualPad_, b, down ? 1 : 0);
    }
  }

  // A ball along the goal line from the wing into the near post of the
  // positive end, struck by the home side's centre forward.
  void shootAtPost() {
    if (g_ball.owner) BALL_releaseOwner(g_ball.owner, false);
    const float at[3] = {g_pitch.halfGoalWidth + 320.0f, 0.0f, g_pitch.halfLength - 4.0f};
    BALL_place(at, false);
    BALL_setLastKicker(g_teams[0].players[9], 0);
    BALL_launch(-20.0f, 0.0f, 0.0f, 0.0f, 0.0f, BALL_RING_SIZE, BALL_NO_HEADING);
    shotFrame_ = g_clock.frameCounter;
  }

  // Per step: the person's pad, then what the game's timer and loops do with
  // it before a tick (the camera's heading after the last step, sample, the
  // link's service, fetch, the control slots to the command stream); in a
  // replay the stream's frames stand for all of it. The shot toward the post
  // goes in both.
  void beforeStep(bool replay) override {
    if (!listening_) {
      listening_ = true;
      MATCHEVENT_register(EVENT_POST_HIT, static_cast<int>(sizeof(FrameHitEvent)), heardPostHit);
    }
    if (!replay) {
      // Once the match has started, the pads on a side take the control
      // slots (the first tick's marker attaches them).
      if (!slotsAssigned_) INPUTSEL_assignControlSlots(true);
      slotsAssigned_ = true;
      holdScript(g_clock.frameCounter);
      if (const CameraView* view = CAM_getView()) INPUTSYS_setCameraHeading(view->heading);
      INPUTSYS_control(2, nullptr, 0);
      // The link's service moves the record to the frame builder, then the
      // frame to the receive queue (the game's timer runs it often enough).
      for (int i = 0; i < 4 && COMM_queueCounts().receive == 0; ++i) COMM_service();
      INPUTSYS_control(5, nullptr, 0);
      if ((MATCH_controlWord() & 0x10) == 0) INPUTSYS_feedControlSlots();
    }
    if (shotFrame_ < 0 && g_clock.frameCounter >= kShotFrame && g_matchState.phase == 9) shootAtPost();
  }

  TickHashes run(bool replay, std::uint32_t seed, std::size_t ticks = SIZE_MAX) {
    listening_ = false;
    shotFrame_ = -1;
    return play(replay, seed, kHalfSeconds, ticks);
  }

  SDL_Joystick* virtualPad_ = nullptr;
  int virtualIndex_ = -1;
  bool sdlUp_ = false;
  bool inputUp_ = false;
  int pad_ = -1;
  bool listening_ = false;
  bool slotsAssigned_ = false;
  std::int32_t shotFrame_ = -1;
  ControllerVibrateHook hookBefore_ = nullptr;
};

TEST_F(VirtualPadTest, APadPlaysAMatchFeelsThePostAndItsStreamReplaysTheMatch) {
  openInputPath();
  recorded().clear();
  aicmdframes::record(keepFrame);
  const TickHashes first = run(false, 11);
  aicmdframes::stop();
  ASSERT_TRUE((g_clock.flags & CLOCK_PERIOD_END) != 0) << "the match did not reach its final whistle";

  // The pad's side: slot 0 on the home side in the first tick's frame, and
  // the pad state of slot 0 in every tick's frame.
  ASSERT_GT(recorded().size(), 1u);
  bool slotOnHome = false;
  for (const aicmdframes::Command& c : recorded()[1])
    slotOnHome = slotOnHome || (c.type == AICMD_CONTROL_SLOT && c.payload.size() >= 8 &&
                                BYTES_readLE(c.payload.data(), 4) == 0 && BYTES_readLE(c.payload.data() + 4, 4) == 0);
  EXPECT_TRUE(slotOnHome);
  std::size_t padFrames = 0;
  for (const aicmdframes::Frame& f : recorded())
    for (const aicmdframes::Command& c : f) padFrames += c.type == 0 ? 1 : 0;
  EXPECT_GE(padFrames, first.parts.size());

  // The post and the rumble: strength 2 of 5 (40 %), felt in the tick the
  // ball met the post.
  ASSERT_GE(shotFrame_, kShotFrame);
  ASSERT_FALSE(g_postHits.empty()) << "the shot from frame " << shotFrame_ << " met no post";
  EXPECT_LT(g_postHits.front() - shotFrame_, 30);
  ASSERT_GE(g_rumbles.count, 1);
  EXPECT_EQ(g_rumbles.firstFrame, g_postHits.front());
  EXPECT_EQ(g_rumbles.low, 0xFFFF * 40 / 100);
  EXPECT_EQ(g_rumbles.high, g_rumbles.low);
  const std::vector<std::int32_t> postHits = g_postHits;
  closeInputPath();

  // The stream alone plays the same match, post hit and all, from other
  // generator states and with no pad.
  restart();
  g_postHits.clear();
  MATH_seedSimRandom(0x5EED);
  MATH_seedRandom(0x5EED);
  const TickHashes again = run(true, 0);
  EXPECT_EQ(firstDifference(first, again), "");
  EXPECT_EQ(g_postHits, postHits);

  // The pad's frames are what moved the home side: without them (the slot
  // still on the home side) the match parts from the first, at the
  // controllers first, once the stick moves.
  for (aicmdframes::Frame& f : recorded())
    std::erase_if(f, [](const aicmdframes::Command& c) { return c.type >= 0 && c.type <= AICMD_PAD_LAST; });
  restart();
  const TickHashes without = run(true, 0, 200);
  const std::string where = firstDifference(first, without);
  EXPECT_NE(where, "");
  EXPECT_NE(where.find("controllers"), std::string::npos) << where;
}

}  // namespace
}  // namespace matchtest
