// The mud of the player figures' kits and the pose policy.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "match/foulreport.h"
#include "match/matchevent.h"
#include "match/records.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "scene/core/scenevars.h"
#include "scene/modules/rmplayer.h"

// Keeps the mud on each figure's kit and decides which distant figures get a new pose. Registered
// match events reach RMPLAYER_onContact, which draws from a private random stream and may dirty
// one slot of the figure's block through RMPLAYER_addMud. A bit in g_mudChanged then tells the
// drawing to look again, and RMPLAYER_takeMudChange clears it. The pose policy is separate:
// RMPLAYER_beginPoseFrame must run before a frame's RMPLAYER_shouldUpdatePose calls, because the
// skips allowed come from the previous frame's count.
static_assert(sizeof(MudBlock) == sizeof(WvFigure::flagBlock), "a figure's flag block is its mud block");

namespace {

// The mud's own stream (the run-time library's generator), seeded by the
// match, so the match's play generator is never drawn from.
std::uint32_t g_mudState = 1;
std::uint32_t g_mudChanged = 0;  // figures whose blocks changed since the drawing last looked

// Indexed by mud slot, so the order must match the slots of MudBlock.
const char* const kMudTargets[RMPLAYER_MUD_SLOTS] = {"dlbs", "dlfj", "dlfk", "drbk", "drbs", "drfj", "drfk", "drfs"};
constexpr int kContactEvents[] = {76, 24, 121, 71, 111};
constexpr int kStyleEvent = 107;
constexpr int kSideFigures = 11;

// The figure a contact names: side x 11 + team slot, -1 for anyone else.
int figureOf(const PlayerRecord* p) {
  if (!p || !p->team) return -1;
  const int side = p->team->side;
  if (side < 0 || side > 1 || p->teamSlot < 0 || p->teamSlot >= kSideFigures) return -1;
  return side * kSideFigures + p->teamSlot;
}

}  // namespace

void RMPLAYER_seedMud(std::uint32_t seed) { g_mudState = seed; }
std::uint32_t RMPLAYER_mudRandom() {
  // The unsigned product wraps on purpose. From state 1 the first number returned is 41.
  g_mudState = g_mudState * 214013u + 2531011u;
  return (g_mudState >> 16) & 0x7FFFu;
}
std::uint32_t RMPLAYER_mudRandomState() { return g_mudState; }

void RMPLAYER_initFlagBlock(MudBlock* block) { std::memset(block, 0, sizeof *block); }
void RMPLAYER_copyFlagBlock(MudBlock* to, const MudBlock* from) { std::memcpy(to, from, sizeof *to); }

// A slot holds the variant in bits 0-1 and the level in bits 2-3. A clean slot hit with variant 2
// becomes 6, then 10, and stays at 10 because the level stops at 2. The slot is drawn before the
// variant; exchanging the draws would change the mud a seed produces.
void RMPLAYER_addMud(MudBlock* block) {
  const std::uint32_t slot = RMPLAYER_mudRandom() & 7u;
  const std::int32_t variant = static_cast<std::int32_t>(RMPLAYER_mudRandom() % 3u);
  std::int32_t value = block->slot[slot] & 0xFF;
  std::int32_t level = (value >> 2) & 3;
  if (level == 0) value = variant;  // a clean slot takes the variant; a muddy one keeps its own
  if (level < 2) ++level;
  block->slot[slot] = (value & 3) | level << 2;
}

std::string RMPLAYER_mudTextureName(std::int32_t slotValue) {
  const int level = (slotValue >> 2) & 3;
  if (level == 0) return "blnk";
  std::string id = "DT10";
  // Slot value 6 (variant 2, level 1) gives "DT31", and 10 gives "DT32".
  id[2] = static_cast<char>(id[2] + (slotValue & 3));
  id[3] = static_cast<char>(id[3] + level);
  return id;
}

const char* RMPLAYER_mudTarget(int slot) { return slot >= 0 && slot < RMPLAYER_MUD_SLOTS ? kMudTargets[slot] : nullptr; }

MudBlock* RMPLAYER_mudBlock(int figure) {
  if (figure < 0 || figure >= WV_FIGURES) return nullptr;
  return reinterpret_cast<MudBlock*>(g_sceneVars.player[figure].flagBlock);
}

void RMPLAYER_onContact(int event, const void* payload) {
  if (!payload) return;
  const PlayerRecord* player = nullptr;
  // The payload begins with the pointer to the player's record, which is copied out rather than
  // read through a cast.
  std::memcpy(&player, payload, sizeof player);
  float factor = 1.0f;
  if (event == 24 || event == 111)
    factor = 0.8f;
  else if (event == 71 || event == 76)
    factor = 0.5f;
  else if (event == kStyleEvent) {
    // A challenge's style (its foul report's intent): only a slide (style 0) goes to ground.
    std::int32_t style = 0;
    std::memcpy(&style, static_cast<const std::uint8_t*>(payload) + offsetof(FoulReport, intent), sizeof style);
    if (style != 0) factor = 0.0f;
  }
  if (CONFIG_getInt("OPTIONS/WEATHER") == 1) factor *= 2.0f;
  // Drawn before the figure is known to be valid, so a contact uses two numbers without mud and
  // four with it, whoever was touched.
  const std::uint32_t number = RMPLAYER_mudRandom();
  MudBlock* block = RMPLAYER_mudBlock(figureOf(player));
  // The chance in percent: factor 1 gives 50, 0.8 gives 40 and 0.5 gives 25, each doubled when the
  // weather setting is 1. Factor 0 never passes.
  if (block && 50.0f * factor > static_cast<float>(number % 100u)) {
    RMPLAYER_addMud(block);
    g_mudChanged |= 1u << figureOf(player);  // the drawing re-applies the block's textures
  }
  RMPLAYER_mudRandom();
}

static_assert(offsetof(FoulReport, intent) + sizeof(std::int32_t) <= 64, "the style lies inside event 107's payload");

void RMPLAYER_registerMudListeners() {
  for (int id : kContactEvents) MATCHEVENT_register(id, 68, RMPLAYER_onContact);
  MATCHEVENT_register(kStyleEvent, 64, RMPLAYER_onContact);
}

void RMPLAYER_resetAllMud() {
  calllog::record("RMPLAYER_resetAllMud");
  for (int k = 0; k < WV_FIGURES; ++k) RMPLAYER_initFlagBlock(RMPLAYER_mudBlock(k));
  // One bit per figure, so that the clean textures are bound again too. WV_FIGURES must stay below
  // 32 for this shift.
  g_mudChanged = (1u << WV_FIGURES) - 1u;
}

void RMPLAYER_getMudBlock(int figure, MudBlock* out) {
  const MudBlock* block = RMPLAYER_mudBlock(figure);
  if (block)
    RMPLAYER_copyFlagBlock(out, block);
  else
    RMPLAYER_initFlagBlock(out);
}

void RMPLAYER_setMudBlock(int figure, const MudBlock& from) {
  MudBlock* block = RMPLAYER_mudBlock(figure);
  if (!block) return;
  RMPLAYER_copyFlagBlock(block, &from);
  g_mudChanged |= 1u << figure;
}

// Reading the change also clears it, so a second reader would miss it.
bool RMPLAYER_takeMudChange(int figure) {
  if (figure < 0 || figure >= WV_FIGURES) return false;
  const std::uint32_t bit = 1u << figure;
  const bool changed = (g_mudChanged & bit) != 0;
  g_mudChanged &= ~bit;
  return changed;
}

std::uint32_t RMPLAYER_mudDigest() {
  std::uint32_t h = 2166136261u;
  for (int k = 0; k < WV_FIGURES; ++k)
    for (std::int32_t v : RMPLAYER_mudBlock(k)->slot) h = (h ^ static_cast<std::uint32_t>(v)) * 16777619u;
  // The random state is mixed in, so equal mud reached through a different number of draws still
  // gives another digest.
  return (h ^ g_mudState) * 16777619u;
}

int RMPLAYER_boneCount(int bodyBand, bool headHigh) { return bodyBand == RMPLAYER_LOD_HIGH || headHigh ? 51 : 26; }

void RMPLAYER_setupPosePolicy(PosePolicy* policy, float screenWidth, float screenHeight, bool networkGame) {
  *policy = PosePolicy{};
  policy->screenWidth = screenWidth;
  policy->screenHeight = screenHeight;
  // The radius grows with the screen width: 250 at 640 wide, 500 at 1280.
  policy->nearBallRadius = 250.0f * (screenWidth / 640.0f);
  policy->marginX = 0.1f * screenWidth;
  policy->marginY = 0.1f * screenHeight;
  policy->speedThreshold = 4.0f;
  policy->networkGame = networkGame;
}

void RMPLAYER_beginPoseFrame(PosePolicy* policy) {
  policy->superLowPrevious = policy->superLowThisFrame;
  policy->superLowThisFrame = 0;
  policy->skippedThisFrame = 0;
}

// Returns true when the pose must be computed now. Network games and figures above the lowest
// detail band always update and are not counted.
bool RMPLAYER_shouldUpdatePose(PosePolicy* policy, int bodyBand, const float figureScreen[2],
                               const float ballScreen[2], float speed, bool everPosed) {
  if (policy->networkGame || bodyBand != RMPLAYER_LOD_SUPERLOW) return true;
  const float dx = figureScreen[0] - ballScreen[0];
  const float dy = figureScreen[1] - ballScreen[1];
  const bool inside = figureScreen[0] >= policy->marginX && figureScreen[0] <= policy->screenWidth - policy->marginX &&
                      figureScreen[1] >= policy->marginY && figureScreen[1] <= policy->screenHeight - policy->marginY;
  // The margins test the figure's position, not the ball's.
  const bool nearBall = std::sqrt(dx * dx + dy * dy) <= policy->nearBallRadius && inside;
  if (nearBall && speed > policy->speedThreshold) return true;
  // Counted whether or not it is skipped, since this total sets the next frame's allowance.
  ++policy->superLowThisFrame;
  // Half of the last frame's count, rounded up: after 7, four figures may be skipped; after 0,
  // none.
  const int half = (policy->superLowPrevious + 1) / 2;
  // A figure never posed has no earlier pose to show, so it is not skipped.
  if (!everPosed || policy->skippedThisFrame >= half) return true;
  ++policy->skippedThisFrame;
  return false;
}
