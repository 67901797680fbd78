// The crowd and the banners of the match scene: the crowd groups' colours,
// attendance and seat colours, their animation tracks stepped every frame
// by the frame time, the cut-scenes' cheer cues, and the banner colours of a
// side without a banner of its own.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/config.h"
#include "scene/setup/wv_setup.h"

namespace {

constexpr int kTracks = 4;
constexpr int kSets = 3;

// A frame list: texture ids of the crowd's shape file.
struct FrameList {
  const char* const* frames;
  int count;
};

const char* const kList4[] = {"lo00", "lo01", "lo02", "lo03"};
// A repeated id holds that picture longer. At 0.25 places per sixtieth, the 13 opening lo00 places
// last 52 sixtieths of a second and the whole loop 84.
const char* const kList21[] = {"lo00", "lo00", "lo00", "lo00", "lo00", "lo00", "lo00", "lo00", "lo00", "lo00", "lo00",
                               "lo00", "lo00", "lo01", "lo02", "lo03", "lo03", "lo03", "lo03", "lo02", "lo01"};
const char* const kList23[] = {"lo00", "lo00", "lo00", "lo00", "lo00", "lo00", "lo00", "lo00",
                               "lo01", "lo02", "lo03", "lo03", "lo03", "lo03", "lo03", "lo03",
                               "lo03", "lo03", "lo03", "lo03", "lo03", "lo02", "lo01"};
// Rises to hi09 and comes back down to hi01, so that wrapping round to hi00 would make no jump.
const char* const kList18[] = {"hi00", "hi01", "hi02", "hi03", "hi04", "hi05", "hi06", "hi07", "hi08",
                               "hi09", "hi08", "hi07", "hi06", "hi05", "hi04", "hi03", "hi02", "hi01"};
// Ties the list lengths to the counts written by hand in kSetDefs; a list changed without its
// count would otherwise be read past its end or cut short.
static_assert(sizeof kList21 / sizeof *kList21 == 21 && sizeof kList23 / sizeof *kList23 == 23 &&
              sizeof kList18 / sizeof *kList18 == 18);

struct TrackDef {
  const char* const* frames;
  int count;
  float speed;  // frames per sixtieth of a second
  float phase;  // at the match's start
};

// Still, calm and cheering (WV_CROWD_SET_*), four tracks each.
const TrackDef kSetDefs[kSets][kTracks] = {
    {{kList4, 4, 0.25f, 0}, {kList4, 4, 0.25f, 0}, {kList4, 4, 0.25f, 0}, {kList4, 4, 0.25f, 0}},
    {{kList21, 21, 0.25f, 0}, {kList23, 23, 0.1425f, 1}, {kList21, 21, 0.0725f, 2}, {kList23, 23, 0.0475f, 3}},
    {{kList18, 18, 0.145f, 0}, {kList18, 18, 0.135f, 2}, {kList18, 18, 0.14f, 5}, {kList18, 18, 0.15f, 8}},
};

// Phases belong to a set and not to a group, so groups showing the same set move together, and a
// set keeps running while no group shows it.
float g_phase[kSets][kTracks];
std::int32_t g_crowdSet[WV_CROWD_GROUPS] = {WV_CROWD_SET_CHEERING, WV_CROWD_SET_CALM, WV_CROWD_SET_CALM};
bool g_cheerCue = false;      // since the set-up
// Raised by a cheer cue and dropped at the end of the next animation update. While the animation
// is switched off the update returns early and the flag stays up.
bool g_cheerThisFrame = false;

// Packs four characters with the first in the highest byte: "lo01" becomes 0x6C6F3031. The id must
// have at least four characters. The unsigned casts keep a character above 127 from spreading its
// sign over the other bytes.
std::int32_t textId(const char* id) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned char>(id[0])) << 24 |
                                   static_cast<std::uint32_t>(static_cast<unsigned char>(id[1])) << 16 |
                                   static_cast<std::uint32_t>(static_cast<unsigned char>(id[2])) << 8 |
                                   static_cast<std::uint32_t>(static_cast<unsigned char>(id[3])));
}

// Colour id to banner colour (-1 none).
const std::int8_t kBannerColour[65] = {0,  0,  2,  -1, -1, 5,  5,  5,  10, 10, 10, 14, 14, 14, 14, -1, 16,
                                       16, 18, 19, 19, 19, 18, 23, 18, 18, 18, -1, -1, -1, -1, -1, 32, 32,
                                       34, 34, -1, -1, 39, 39, 39, 41, 42, 42, 42, 42, -1, 48, 48, 48, 57,
                                       51, 52, -1, -1, -1, 56, 57, 57, 59, 60, 61, 62, 63, 64};
// The order within a pair counts: {0, 10} is listed and {10, 0} is not, so the caller tries both
// ways round.
const std::int8_t kBannerPairs[26][2] = {{0, 0},  {0, 10}, {0, 14}, {0, 16}, {0, 18}, {0, 19}, {0, 2},
                                         {0, 23}, {0, 32}, {0, 34}, {0, 39}, {0, 41}, {0, 48}, {0, 5},
                                         {0, 51}, {0, 56}, {0, 57}, {0, 59}, {0, 60}, {0, 61}, {0, 62},
                                         {10, 2}, {14, 2}, {19, 2}, {2, 2},  {6, 2}};

bool allowedPair(std::int32_t a, std::int32_t b) {
  for (const auto& p : kBannerPairs)
    if (p[0] == a && p[1] == b) return true;
  return false;
}

}  // namespace

std::int32_t WV_bannerColour(std::int32_t colourId) {
  // The -1 given for an unknown id occurs in no pair of kBannerPairs, so it fails the pair tests
  // by itself.
  return colourId >= 0 && colourId < 65 ? kBannerColour[colourId] : -1;
}

void WV_setupBannerColours(int side) {
  if (side != 0 && side != 1) return;
  WvStadium& s = g_sceneVars.stadium;
  const WvKit& kit = g_sceneVars.kit[side == 0 ? WV_KIT_HOME : WV_KIT_AWAY];
  // Uses the side's shirt colours, so its kit must be loaded first.
  const std::int32_t a = WV_bannerColour(kit.jerseycolor1), b = WV_bannerColour(kit.jerseycolor2);
  std::int32_t first = 0, second = 0;
  // Tries both shirt colours in either order, then colour 0 with one of them, and otherwise keeps
  // 0 and 0. Shirt colours 5 and 1 map to 5 and 0; {5, 0} is not listed but {0, 5} is, so the
  // banner gets 0 and 5. Colours 5 and 8 map to 5 and 10, which do not pair, and fall back to 0
  // and 5.
  if (allowedPair(a, b)) first = a, second = b;
  else if (allowedPair(b, a)) first = b, second = a;
  else if (allowedPair(0, a)) second = a;
  else if (allowedPair(0, b)) second = b;
  s.nBannerColour[side][0] = first;
  s.nBannerColour[side][1] = second;
  s.nBanner[side] = 0;
}

void WV_setupCrowd(bool partial) {
  SceneVars& v = g_sceneVars;
  char key[40];
  // Home shirt colour 7 reads the setting "CROWDMAPPING/7". The home kit must therefore be loaded
  // before this runs.
  std::snprintf(key, sizeof key, "CROWDMAPPING/%i", static_cast<int>(v.kit[WV_KIT_HOME].jerseycolor1));
  const std::int32_t colour = CONFIG_getInt(key);
  WvCrowdGroup* g = v.crowdGroup;
  g[WV_CROWD_FULL].nColour = g[WV_CROWD_PARTIAL].nColour = colour;
  g[WV_CROWD_EMPTY].nColour = partial ? 0 : colour;
  g[WV_CROWD_FULL].nAttendance = 2;
  g[WV_CROWD_PARTIAL].nAttendance = partial ? 1 : 2;
  g[WV_CROWD_EMPTY].nAttendance = partial ? 0 : 2;
  for (int group = 0; group < WV_CROWD_GROUPS; ++group)
    for (int k = 0; k < kTracks; ++k) g[group].nAnimationFrame[k] = textId(kList4[k]);
  // This choice lasts until the first crowd cue, which makes the empty group still in either case.
  g_crowdSet[WV_CROWD_EMPTY] = partial ? WV_CROWD_SET_STILL : WV_CROWD_SET_CHEERING;
  g_crowdSet[WV_CROWD_PARTIAL] = g_crowdSet[WV_CROWD_FULL] = WV_CROWD_SET_CALM;
  for (int set = 0; set < kSets; ++set)
    for (int t = 0; t < kTracks; ++t) g_phase[set][t] = kSetDefs[set][t].phase;
  g_cheerCue = g_cheerThisFrame = false;
}

void WV_updateCrowdAnimation(std::int32_t frameDelta) {
  if (g_sceneVars.stadium.nCrowdAnimation == 0) return;
  // The frame time is 16.16 fixed point in sixtieths of a second: 65536 is one sixtieth, 131072 is
  // two.
  const float elapsed = static_cast<float>(frameDelta) / 65536.0f;
  for (int set = 0; set < kSets; ++set)
    for (int t = 0; t < kTracks; ++t) {
      const TrackDef& d = kSetDefs[set][t];
      // The cheering list wraps one place early. Together with the jump to 2 below, it cycles
      // through places 2 to 16, from hi02 up to hi09 and back to hi02.
      const float n = static_cast<float>(set == WV_CROWD_SET_CHEERING ? d.count - 1 : d.count);
      float& phase = g_phase[set][t];
      phase = std::fmod(phase + d.speed * elapsed, n);
      // fmod keeps the sign of its input, so a negative frame time needs this to return to the
      // range.
      if (phase < 0.0f) phase += n;
      // Places 0 and 1 are shown just in an update that follows a cheer cue; otherwise the track
      // skips ahead to place 2.
      if (set == WV_CROWD_SET_CHEERING && std::floor(phase) <= 1.0f && !g_cheerThisFrame) phase = 2.0f;
    }
  for (int group = 0; group < WV_CROWD_GROUPS; ++group) {
    const int set = g_crowdSet[group];
    // The empty group moves its first track alone; its other three keep the frames from the
    // set-up.
    const int tracks = group == WV_CROWD_EMPTY ? 1 : kTracks;
    for (int t = 0; t < tracks; ++t) {
      const TrackDef& d = kSetDefs[set][t];
      int index = static_cast<int>(g_phase[set][t]);
      if (index < 0) index = 0;
      // Adding n to a tiny negative phase can round to n itself, one past the end of a calm or
      // still list.
      if (index >= d.count) index = 0;
      g_sceneVars.crowdGroup[group].nAnimationFrame[t] = textId(d.frames[index]);
    }
  }
  g_cheerThisFrame = false;
}

// A payload starting with 0 starts the cheering and another value calms the crowd. A null payload
// changes nothing.
void WV_onCrowdCue(int, const void* payload) {
  if (!payload) return;
  std::int32_t cue;
  // Copying the bytes avoids relying on the payload's alignment or type.
  std::memcpy(&cue, payload, sizeof cue);
  const std::int32_t set = cue != 0 ? WV_CROWD_SET_CALM : WV_CROWD_SET_CHEERING;
  g_crowdSet[WV_CROWD_PARTIAL] = g_crowdSet[WV_CROWD_FULL] = set;
  if (cue == 0) g_cheerCue = g_cheerThisFrame = true;
  g_crowdSet[WV_CROWD_EMPTY] = WV_CROWD_SET_STILL;
}

std::int32_t WV_crowdSet(int group) { return group >= 0 && group < WV_CROWD_GROUPS ? g_crowdSet[group] : -1; }

// Stays true after the cheering has been calmed; WV_setupCrowd clears it.
bool WV_cheerCued() { return g_cheerCue; }
