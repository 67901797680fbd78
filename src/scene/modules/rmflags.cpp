/*
 * Places, animates and draws the small crowd flags and the four corner flags. A stadium's location
 * file is requested asynchronously, parsed into a table and dealt out to the two sides' flag
 * records; setup then saves the chosen models and hides a share of them according to the quality
 * level. Each flag picks a cloth and a variant at init, and flags of one side and variant share
 * one wave position that rendering moves along. Setup has to follow placement, since it copies the
 * models it finds. Corner flags run apart from this, on the timer.
 */
#include "scene/modules/rmflags.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "match/records.h"
#include "platform/asynchloader.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "platform/print.h"
#include "platform/timer.h"
#include "scene/core/rendermethods.h"
#include "scene/core/scene_services.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_model.h"
#include "scene/core/sgrtex.h"
#include "scene/core/sgsm_frame.h"
#include "scene/modules/rmconfig.h"
#include "scene/placeholder.h"

namespace {

constexpr const char* kPercentageKey = "RMCONFIG_DATA/SMALLFLAG_ENABLED_PERCENTAGE";
constexpr float kTwoPi = 6.28318530717958647692f;
// Four-character names packed with the first letter in the highest byte, "flga" to "flgd".
constexpr std::uint32_t kCornerFrames[4] = {'f' << 24 | 'l' << 16 | 'g' << 8 | 'a', 'f' << 24 | 'l' << 16 | 'g' << 8 | 'b',
                                            'f' << 24 | 'l' << 16 | 'g' << 8 | 'c', 'f' << 24 | 'l' << 16 | 'g' << 8 | 'd'};
constexpr int kCornerStepTicks = 10;

// The drawing side's generators: the run-time library's for the models and
// the general algorithm over words of our own for the rest, so that no flag
// ever moves the match's or the commentary's numbers.
CrtRand g_rand;
std::uint32_t g_randomWords[6];

FlagLocation g_locations[FLAGS_MAX_LOCATIONS];
int g_locationCount = 0;
int g_placed[2] = {0, 0};
// The models as placed, before thinning. FLAGS_applyQuality works from this copy, so flags hidden
// at one level can return at another.
std::int32_t g_savedModels[WV_SMALL_FLAG_RECORDS] = {};
std::int32_t g_percentage = 0;
std::int32_t g_animateDuringPlay = 0;
// One wave per side and variant, not per flag. A negative position means the wave has not started.
FlagWave g_waves[2][FLAGS_VARIANTS];
float g_frames[2][FLAGS_VARIANTS] = {};
// The wave position each flag's model was last evaluated at, which spares repeating the evaluation
// while the position stands still.
float g_shown[WV_SMALL_FLAG_RECORDS];

std::int32_t g_cornerStill = 0;
std::uint32_t g_cornerNext = 0;
int g_cornerStep = 0;

std::uint32_t drawRandom() { return MATH_randomWords(g_randomWords); }

void multiply(const float* a, const float* b, float* out) {
  // The product is built in a local array so that `out` may be one of the inputs, as
  // FLAGS_buildTransform does with `s`.
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a[4 * i + k] * b[4 * k + j];
      r[4 * i + j] = s;
    }
  std::memcpy(out, r, sizeof r);
}

// Rotation about one axis (0 x, 1 y, 2 z) by `turns`, row vectors.
void rotation(int axis, float turns, float* m) {
  const float a = turns * kTwoPi, c = std::cos(a), s = std::sin(a);
  for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
  // The two axes that turn follow the fixed one cyclically: for y (1) they are z (2) and x (0). A
  // turn of -0.25 about y then sends the local x axis to world +z.
  const int p = (axis + 1) % 3, q = (axis + 2) % 3;
  m[4 * p + p] = c;
  m[4 * p + q] = s;
  m[4 * q + p] = -s;
  m[4 * q + q] = c;
}

// A picture's note of the crowd flags drawn in its frame: where each flag's
// cloth (the middle of the model's cloth, before the flag's transform) came
// on the screen.
constexpr float kClothMiddle[3] = {0.0f, 13.75f, 3.6f};
struct DrawnFlag {
  std::uint32_t frame = 0;
  bool drawn = false;
  float screen[4] = {};
};
DrawnFlag g_drawn[WV_SMALL_FLAG_RECORDS];

std::string flagNotes() {
  std::string out;
  const std::uint32_t frame = SGR_presentedFrames();
  for (int i = 0; i < WV_SMALL_FLAG_RECORDS; ++i) {
    const DrawnFlag& d = g_drawn[i];
    // A record is reported only if its stamp equals the presented-frame count now, so flags drawn
    // earlier and hidden since drop out of the notes.
    if (!d.drawn || d.frame != frame) continue;
    char line[96];
    std::snprintf(line, sizeof line, "smallflag %d cloth %.1f %.1f depth %.4f\n", i, static_cast<double>(d.screen[0]),
                  static_cast<double>(d.screen[1]), static_cast<double>(d.screen[2]));
    out += line;
  }
  return out;
}

void noteDrawn(int index, const WvSmallFlag& flag) {
  const float* m = flag.transform.m;
  float world[3];
  // Row-vector product: the cloth's middle times the three axis rows, plus the translation in
  // elements 12 to 14.
  for (int k = 0; k < 3; ++k)
    world[k] = kClothMiddle[0] * m[k] + kClothMiddle[1] * m[4 + k] + kClothMiddle[2] * m[8 + k] + m[12 + k];
  DrawnFlag& d = g_drawn[index];
  SGR_projectToScreen(world, d.screen, 1);
  d.frame = SGR_presentedFrames();
  d.drawn = true;
}

// Finds a flag's index from its address within the scene's flag table; the first
// WV_SMALL_FLAG_SIDE_RECORDS records are side 0 and the rest side 1. A pointer outside the table
// gives -1 and leaves `index` unset, so callers test the result first.
int sideOf(const SgrRenderObject*, const WvSmallFlag* flag, int* index) {
  const std::ptrdiff_t i = flag - g_sceneVars.smallFlags.aFlag;
  if (i < 0 || i >= WV_SMALL_FLAG_RECORDS) return -1;
  *index = static_cast<int>(i);
  return i < WV_SMALL_FLAG_SIDE_RECORDS ? 0 : 1;
}

}  // namespace

int FLAGS_parseLocations(const char* text, std::size_t length, FlagLocation* out) {
  int count = 0, ignored = 0, lineNumber = 0;
  const char* p = text;
  const char* end = text + length;
  while (text && p < end) {
    const char* e = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (!e) e = end;
    // The copy supplies the terminator sscanf needs and stops it from reading on into the next
    // line, since it treats newlines as blanks.
    const std::string line(p, e);
    p = e < end ? e + 1 : end;
    ++lineNumber;
    float x, y, z, r = 1.0f, g = 1.0f, b = 1.0f;
    std::int32_t team = 0;
    const int n = std::sscanf(line.c_str(), "%f %f %f %d %f %f %f", &x, &y, &z, &team, &r, &g, &b);
    if (n != 3 && n != 7) {
      // A blank line gives a negative count and a line of plain text gives 0; both are passed over
      // silently. A line with, say, 4 numbers is reported.
      if (n > 0) PRINT_alert("flag locations: line %d has %d numbers (3 or 7 wanted), skipped\n", lineNumber, n);
      continue;
    }
    if (n == 3) {
      team = 0;
      r = g = b = 1.0f;
    }
    const float values[6] = {x, y, z, r, g, b};
    // Rejects infinities, NaN and huge values before anything is stored. It comes before the test
    // for a full table, so bad lines are not counted among the ignored ones.
    if (!std::all_of(values, values + 6, [](float v) { return std::isfinite(v) && std::fabs(v) < 1e7f; })) {
      PRINT_alert("flag locations: line %d has a number out of range, skipped\n", lineNumber);
      continue;
    }
    if (count == FLAGS_MAX_LOCATIONS) {
      ++ignored;
      continue;
    }
    FlagLocation& l = out[count++];
    // The file's units are a hundredth of the scene's: 1.5 in the file becomes 150.
    l.position[0] = x * 100.0f;
    l.position[1] = y * 100.0f;
    l.position[2] = z * 100.0f;
    l.team = team;
    // Reduces the colour to one brightness, the midpoint of its strongest and weakest channels:
    // 0.8, 0.4, 0.2 gives 0.5.
    l.light = (std::max({r, g, b}) + std::min({r, g, b})) * 0.5f;
  }
  if (ignored)
    PRINT_alert("flag locations: %d line(s) past the table of %d ignored\n", ignored, FLAGS_MAX_LOCATIONS);
  return count;
}

void FLAGS_place(const FlagLocation* entries, int count, CrtRand* rand, WvSmallFlags* flags, int placed[2]) {
  // Clears every record first, so records that get no flag below stay empty (model 0).
  for (WvSmallFlag& f : flags->aFlag) f.nWhichFlag = 0;
  placed[0] = placed[1] = 0;
  for (int i = 0; i < count; ++i) {
    const FlagLocation& l = entries[i];
    // Teams 1 and 2 go to sides 0 and 1. Any other team goes to the side with fewer flags, and a
    // tie goes to side 1, so a run of neutral flags alternates 1, 0, 1, 0.
    const int side = l.team == 1 || l.team == 2 ? l.team - 1 : (placed[0] >= placed[1] ? 1 : 0);
    // A flag whose side is full is dropped; it does not move to the other side and uses up no
    // random number.
    if (placed[side] >= FLAGS_SIDE_LIMIT[side]) continue;
    WvSmallFlag& f = flags->aFlag[side * WV_SMALL_FLAG_SIDE_RECORDS + placed[side]++];
    // 4 of the 16 possible values choose model 2, so about a quarter of the flags get it.
    f.nWhichFlag = (rand->next() & 15) < 4 ? 2 : 1;
    std::memcpy(f.position, l.position, sizeof l.position);
    f.position[3] = 1.0f;
    f.angles[0] = f.angles[1] = f.angles[2] = 0.0f;
    f.scale[0] = f.scale[1] = f.scale[2] = f.scale[3] = 1.0f;
    f.light = l.light;
  }
}

void FLAGS_applyPercentage(const std::int32_t saved[WV_SMALL_FLAG_RECORDS], std::int32_t percentage,
                           std::uint32_t (*draw)(), WvSmallFlags* flags) {
  // Clamping makes the ends exact: at 0 no draw is below the share, and at 100 every draw is. At
  // 25 the remainders 0 to 24 keep the flag.
  const std::uint32_t share = static_cast<std::uint32_t>(std::clamp(percentage, 0, 100));
  for (int i = 0; i < WV_SMALL_FLAG_SIDE_RECORDS; ++i)
    for (int side = 0; side < 2; ++side) {
      const int r = side * WV_SMALL_FLAG_SIDE_RECORDS + i;
      // One number is drawn for each record visited, even an empty one, so the count of draws does
      // not depend on how many flags were placed. An empty record stays empty because its saved
      // model is 0.
      flags->aFlag[r].nWhichFlag = draw() % 100 < share ? saved[r] : 0;
    }
}

void FLAGS_onLocationsLoaded(void* data, std::int32_t size, std::int32_t, void*) {
  if (!data || size <= 0) return;  // no file: no crowd flags
  g_locationCount = FLAGS_parseLocations(static_cast<const char*>(data), static_cast<std::size_t>(size), g_locations);
  // The parser has copied the numbers into g_locations, so the text is no longer needed.
  System::AsynchLoader::releaseBuffer(data);
  FLAGS_place(g_locations, g_locationCount, &g_rand, &g_sceneVars.smallFlags, g_placed);
}

void FLAGS_loadLocations(std::int32_t stadiumModel) {
  // The fixed seed makes the choice of models repeat for the same file; the other generator gets a
  // fresh seed.
  g_rand.seed(1);
  MATH_seedRandomWords(g_randomWords, MATH_randomSeed());
  g_locationCount = 0;
  // Emptied before the request, so no flags of an earlier stadium stay when flags are disabled or
  // the file does not come.
  for (WvSmallFlag& f : g_sceneVars.smallFlags.aFlag) f.nWhichFlag = 0;
  g_placed[0] = g_placed[1] = 0;
  if (!CONFIG_getInt("RMCONFIG_DATA/SMALLFLAG_ENABLED")) return;
  char name[32];
  std::snprintf(name, sizeof name, "sle%d.loc", static_cast<int>(stadiumModel));
  System::AsynchLoader::request("SGSM", name, 1, 0, FLAGS_onLocationsLoaded, nullptr);
}

void FLAGS_applyQuality() {
  FLAGS_applyPercentage(g_savedModels, g_percentage, drawRandom, &g_sceneVars.smallFlags);
}

void FLAGS_setup() {
  // Has to see the models as FLAGS_place left them. Once a percentage has been applied, the
  // records hold 0 for hidden flags, and copying them then would lose those flags for good.
  for (int i = 0; i < WV_SMALL_FLAG_RECORDS; ++i) g_savedModels[i] = g_sceneVars.smallFlags.aFlag[i].nWhichFlag;
  if (!CONFIG_exists(kPercentageKey)) PRINT_alert("crowd flags: \"%s\" is missing, no flag shows\n", kPercentageKey);
  // Bound before the callback is registered and first run, because FLAGS_applyQuality reads
  // g_percentage.
  CONFIG_bindInt(kPercentageKey, &g_percentage);
  RMCONFIG_addLevelCallback(FLAGS_applyQuality);
  FLAGS_applyQuality();
  for (int side = 0; side < 2; ++side)
    for (int v = 0; v < FLAGS_VARIANTS; ++v) {
      g_waves[side][v] = FlagWave{};
      g_waves[side][v].speed = FLAGS_SPEED[v];
      g_frames[side][v] = 0.0f;
    }
  // A started wave is at 0 or above, so -1 matches none and a flag's first animated render
  // evaluates the model.
  std::fill(g_shown, g_shown + WV_SMALL_FLAG_RECORDS, -1.0f);
}

void FLAGS_advance(FlagWave* wave, std::int32_t tick, float frames) {
  // Flags sharing a wave call this with the same tick; the first call moves it and the rest change
  // nothing.
  if (tick == wave->lastTick) return;
  const float step = static_cast<float>(tick - wave->lastTick) * wave->speed;
  // Recorded even when the wave cannot move, so a wave that starts later does not make up for the
  // time before.
  wave->lastTick = tick;
  // A step longer than the whole animation, as after a jump in the replay, leaves the position
  // where it was.
  if (frames <= 0.0f || wave->position < 0.0f || std::fabs(step) > frames) return;
  float p = std::fmod(wave->position + step, frames);
  // A replay running backwards gives a negative step: from position 2 with step -5 and 30 frames,
  // the remainder is -3 and the result 27.
  if (p < 0.0f) p += frames;
  wave->position = p;
}

const FlagWave& FLAGS_wave(int side, int variant) {
  return g_waves[std::clamp(side, 0, 1)][std::clamp(variant, 0, FLAGS_VARIANTS - 1)];
}

void FLAGS_buildTransform(const float scale[3], const float turns[3], const float position[3], float* m) {
  float s[16] = {};
  s[0] = scale[0], s[5] = scale[1], s[10] = scale[2], s[15] = 1.0f;
  // With row vectors the first factor acts first, so a point is scaled, then turned about x, y and
  // z in that order. Swapping the factors would shear flags of uneven scale.
  for (int axis = 0; axis < 3; ++axis) {
    float r[16];
    rotation(axis, turns[axis], r);
    multiply(s, r, s);
  }
  // Written after the rotations so that the position itself is not turned or scaled.
  s[12] = position[0], s[13] = position[1], s[14] = position[2];
  std::memcpy(m, s, sizeof s);
}

void CORNER_place(float halfWidth, float halfLength, WvCornerFlag flags[4]) {
  const float corners[4][2] = {{halfWidth, halfLength}, {-halfWidth, halfLength}, {-halfWidth, -halfLength},
                               {halfWidth, -halfLength}};
  for (int i = 0; i < 4; ++i) {
    float* m = flags[i].transform.m;
    // Fills the whole matrix, so the corner's position must be written after it.
    rotation(1, -0.25f, m);
    m[12] = corners[i][0];
    m[13] = 0.0f;
    m[14] = corners[i][1];
    flags[i].nAnimationFrame = static_cast<std::int32_t>(kCornerFrames[0]);
  }
}

// Wraps in both directions: step 5 gives "flgb" and step -1 gives "flgd".
std::int32_t CORNER_frameAt(int step) { return static_cast<std::int32_t>(kCornerFrames[((step % 4) + 4) % 4]); }

void RMCORNER_init(SgrRenderObject*, void*) {
  if (CONFIG_getInt("RMCONFIG_DATA/CORNERFLAGS_DISABLED")) {
    g_cornerStill = 0;
    return;
  }
  const WvPitch& p = g_sceneVars.pitch;
  CORNER_place(static_cast<float>(p.width) * 0.5f, static_cast<float>(p.length) * 0.5f, g_sceneVars.cornerFlags);
  g_cornerStep = 0;
  g_cornerNext = TIMER_ticks() + kCornerStepTicks;
}

void RMCORNER_render(SgrRenderObject*, void*) {
  if (g_cornerStill) return;
  const std::uint32_t now = TIMER_ticks();
  // The signed difference holds across the counter's wrap: with next = 5 and now = 0xFFFFFFFB it
  // is -10, still too early.
  if (static_cast<std::int32_t>(now - g_cornerNext) < 0) return;
  // Counted from now, not from the missed time, so a long frame costs one step and is not followed
  // by a burst of catching up.
  g_cornerNext = now + kCornerStepTicks;
  const std::int32_t frame = CORNER_frameAt(++g_cornerStep);
  for (WvCornerFlag& f : g_sceneVars.cornerFlags) f.nAnimationFrame = frame;
}

void RMFLAG_init(SgrRenderObject* object, void* argument) {
  auto* flag = static_cast<WvSmallFlag*>(argument);
  int index = 0;
  const int side = flag ? sideOf(object, flag, &index) : -1;
  if (side < 0) return;
  // The cloth: one of the three flag textures of the object's pages.
  static const char* const kCloths[3] = {"_fla", "_flb", "_flc"};
  const char* cloth = kCloths[g_rand.next() % 3];
  SgrPageSet* pages = nullptr;
  // Takes the first page set found with one of the three cloths. If the chosen cloth is not in
  // that set, the model's texture is left as it is.
  for (const char* c : kCloths)
    if (!pages) pages = SGR_findPageSetWithTexture(object, SGRTEX_packId(c));
  if (SgrPage* page = pages ? SGRTEX_getTexture(pages, SGRTEX_packId(cloth)) : nullptr)
    SGR_setTextureTarget(object, SGRTEX_packId("xflc"), page->shape);
  flag->variant = static_cast<std::int32_t>(drawRandom() % FLAGS_VARIANTS);
  const float frames = object && SGR_startModelAnimation(object, nullptr) ? SGR_getModelAnimationLength(object) : 0.0f;
  g_frames[side][flag->variant] = frames;
  const float scale[3] = {8.0f * flag->scale[0], 8.0f * flag->scale[1], 8.0f * flag->scale[2]};
  // Angles are stored in degrees and rotation() takes whole turns: 90 becomes 0.25.
  const float turns[3] = {flag->angles[0] / 360.0f, flag->angles[1] / 360.0f, flag->angles[2] / 360.0f};
  FLAGS_buildTransform(scale, turns, flag->position, flag->transform.m);
  FlagWave& wave = g_waves[side][flag->variant];
  // The first flag of a side and variant picks a random starting frame and later ones join it. The
  // test for at least one frame also keeps the divisor from becoming 0.
  if (wave.position < 0.0f && frames >= 1.0f)
    wave.position = static_cast<float>(drawRandom() % static_cast<std::uint32_t>(frames));
  if (object) SGR_setObjectLights(object, &object->light, flag->light);
  g_drawn[index] = DrawnFlag{};
  SGR_addShotNotes(flagNotes);
  CONFIG_bindInt("RMCONFIG_DATA/FLAG_ANIMATION_DURING_GAMEPLAY", &g_animateDuringPlay);
  g_sceneVars.smallFlags.renderFlags = 1;
}

void RMFLAG_render(SgrRenderObject* object, void* argument) {
  auto* flag = static_cast<WvSmallFlag*>(argument);
  int index = 0;
  const int side = flag ? sideOf(object, flag, &index) : -1;
  if (side < 0) return;
  const SceneServices& s = SCENE_services();
  // During a replay the waves follow the replay's tick, so they stop, slow down or run backwards
  // with the picture.
  const std::int32_t tick = s.replayPlaying() ? s.replayFrameTick() : g_clock.frameCounter;
  const bool animate = (g_matchState.flags & MATCH_SCRIPT_HOLD) != 0 || g_animateDuringPlay != 0;
  const int variant = std::clamp(flag->variant, 0, FLAGS_VARIANTS - 1);
  FlagWave& wave = g_waves[side][variant];
  // Evaluates the model only for a visible flag on a started wave whose position has changed since
  // this flag last showed it.
  if (animate && flag->nWhichFlag != 0 && wave.position >= 0.0f && g_shown[index] != wave.position) {
    g_shown[index] = wave.position;
    if (object) SGR_evaluateModelAnimation(object, wave.position);
  }
  const std::int32_t renderFlags = animate ? 1 : 0;
  // The full update is asked for once per change, not every frame, because the new value is stored
  // first.
  if (renderFlags != g_sceneVars.smallFlags.renderFlags) {
    g_sceneVars.smallFlags.renderFlags = renderFlags;
    PRINT_print(PRINT_GRAPHICS, "Flagging change - renderFlags = %d\n", renderFlags);
    SGSM_requestFullUpdate();
  }
  // Runs for hidden and still flags too, which keeps the wave's last tick current, so motion
  // resumes without a large step.
  FLAGS_advance(&wave, tick, g_frames[side][variant]);
  if (flag->nWhichFlag != 0) noteDrawn(index, *flag);
}
