/*
 * Keeps a table of transition files by number and side and runs at most one transition from it.
 * TRANSITION_loadFiles picks the names and requests them, the loader's callback checks each buffer
 * before storing it, TRANSITION_play builds a viewer over a stored buffer, and TRANSITION_update
 * draws it until its frames run out. The table holds the loaded buffers and the running state
 * holds the viewer and any unpacked copy; the viewer points into one of these, so it must be
 * deleted before that memory is given back. The logo and TV page sets are borrowed from render
 * objects.
 */
#include "scene/effects/transitions.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "match/matchevent.h"
#include "match/roster.h"
#include "platform/asynchloader.h"
#include "platform/config.h"
#include "platform/memory.h"
#include "platform/pack.h"
#include "platform/print.h"
#include "platform/timer.h"
#include "scene/core/scenevars.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_model.h"
#include "scene/core/sgrtex.h"
#include "scene/effects/tvb.h"
#include "scene/modules/lighting.h"

namespace {

constexpr std::int32_t kDefaultTimerRate = 100;
constexpr int kGrabSize = 256;

// The address of a place travels through the loader as the callback's user pointer, so places must
// not move while a request is open.
struct Place {
  std::int32_t kind = TRANSITION_KIND_PLAIN;
  void* file = nullptr;       // the loaded buffer, null when nothing arrived
  std::int32_t size = 0;      // its length
  char name[40] = {};         // the file named for the place ("" none)
  bool requested = false;
};

// The copy is set just for packed files; otherwise the viewer reads the place's own buffer.
struct Running {
  Effects::TransitionViewer* viewer = nullptr;
  void* copy = nullptr;  // the unpacked copy of a packed file
  std::uint32_t startTicks = 0;
  void* overrideTexture = nullptr;
};

Place g_places[TRANSITION_NUMBERS][TRANSITION_SIDES];
// Both flags are raised together when the generic team wipes are chosen, and tell TRANSITION_play
// to lay a logo over them.
bool g_overrideFlag[TRANSITION_SIDES] = {false, false};
SgrPageSet* g_logoPages[TRANSITION_SIDES] = {nullptr, nullptr};
SgrPageSet* g_tvPages = nullptr;
Running g_running;
bool (*g_matchPaused)() = nullptr;

bool validPlace(std::int32_t number, std::int32_t side) {
  return number >= 0 && number < TRANSITION_NUMBERS && side >= 0 && side < TRANSITION_SIDES;
}

// The indices are not checked here, so callers must pass a valid place. Names longer than 39
// characters are cut to fit.
void name(std::int32_t number, std::int32_t side, const char* file, std::int32_t kind) {
  Place& p = g_places[number][side];
  std::snprintf(p.name, sizeof p.name, "%s", file);
  p.kind = kind;
}

// A side without a roster counts as league 0, which differs from the plain league.
std::int32_t leagueOf(int side) {
  const MatchRoster::Side* s = MATCHROSTER_getSide(side);
  return s ? s->leagueId : 0;
}

// The places the team rule fills: home 7/0, 13/0, 15/0; away 7/1, 13/1, 16/0.
struct TeamPlace {
  std::int32_t number, side;
  bool home;
};
// The home flag is stored rather than derived from the side, because 16 is an away wipe that sits
// at side 0.
constexpr TeamPlace kTeamPlaces[6] = {{7, 0, true}, {13, 0, true}, {15, 0, true},
                                      {7, 1, false}, {13, 1, false}, {16, 0, false}};

void* firstTexture(SgrPageSet* set) {
  return set && set->count > 0 && set->pages[0] ? set->pages[0]->shape : nullptr;
}

// A packed file's unpacked copy checked as a tree; null (with a message) when
// it does not unpack to its stated size or fails the checks.
void* unpackedCopy(const void* file, std::int32_t size, const char* name) {
  const std::uint32_t unpacked = PACK_unpackedSizeOf(file, static_cast<std::size_t>(size));
  // The allocator takes a signed 32-bit size, so anything larger would turn negative in the cast
  // below.
  if (unpacked == 0 || unpacked > 0x7FFFFFFFu) return nullptr;
  void* copy = MEM_alloc("Pres::transition", static_cast<std::int32_t>(unpacked), 0);
  if (!copy) return nullptr;
  char fault[128] = {};
  if (PACK_unpack(file, static_cast<std::size_t>(size), copy, unpacked) != unpacked) {
    std::snprintf(fault, sizeof fault, "packed data");
  } else if (Effects::TVB_prepare(copy, unpacked, fault, sizeof fault)) {
    // Ownership passes to the caller, who must free the copy with MEM_free. TVB_prepare has
    // already relocated it, so a viewer can read it directly.
    return copy;
  }
  PRINT_print(PRINT_GRAPHICS, "TRANSITION: '%s' refused: %s\n", name, fault);
  MEM_free(copy);
  return nullptr;
}

void* namedTexture(const char* name) { return TRANSITION_findTVTexture(name); }

}  // namespace

void TRANSITION_setMatchPausedQuery(bool (*paused)()) { g_matchPaused = paused; }

void TRANSITION_loadFiles() {
  // Resetting a place drops its buffer pointer without giving the buffer back, so files from an
  // earlier load must go through TRANSITION_release first.
  for (auto& number : g_places)
    for (Place& p : number) p = Place{};
  g_overrideFlag[0] = g_overrideFlag[1] = false;
  name(1, 0, "Fade_From_Black.tvb", TRANSITION_KIND_PLAIN);
  name(2, 0, "Fade_To_Black.tvb", TRANSITION_KIND_PLAIN);
  name(3, 0, "Fade_To_Black.tvb", TRANSITION_KIND_PLAIN);
  name(4, 0, "CrossFade.tvb", TRANSITION_KIND_PLAIN);
  name(6, 0, "Fade_To_Black.tvb", TRANSITION_KIND_PLAIN);
  for (std::int32_t n : {8, 9, 10}) name(n, 0, "GBW_KOVAlogo.tvb", TRANSITION_KIND_PLAIN);
  name(12, 0, "Fade_To_Black.tvb", TRANSITION_KIND_PLAIN);
  name(14, 0, "Fade_From_Black.tvb", TRANSITION_KIND_PLAIN);

  const std::int32_t homeLeague = leagueOf(0), awayLeague = leagueOf(1);
  const std::int32_t homeId = g_sceneVars.kit[WV_KIT_HOME].transitionId;
  const std::int32_t awayId = g_sceneVars.kit[WV_KIT_AWAY].transitionId;
  char homeLogo[40], awayLogo[40];
  // The id is padded to four digits: 57 gives team_home_logo_0057.tvb.
  std::snprintf(homeLogo, sizeof homeLogo, "team_home_logo_%04d.tvb", homeId);
  std::snprintf(awayLogo, sizeof awayLogo, "team_away_logo_%04d.tvb", awayId);
  for (const TeamPlace& t : kTeamPlaces) {
    // The tests look at both teams, so home and away get the same style. League 78 on either side
    // gives the plain wipe, ids 120 and 0 give the simple wipe with a generic kind, and ids 120
    // and 45 use the team files if both exist.
    if (homeLeague == TRANSITION_PLAIN_LEAGUE || awayLeague == TRANSITION_PLAIN_LEAGUE) {
      name(t.number, t.side, "Simple_Wipe.tvb", TRANSITION_KIND_PLAIN);
    } else if (homeId == 0 || awayId == 0) {
      name(t.number, t.side, "Simple_Wipe.tvb", t.home ? TRANSITION_KIND_GENERIC_HOME : TRANSITION_KIND_GENERIC_AWAY);
    } else if (System::AsynchLoader::exists(homeLogo) && System::AsynchLoader::exists(awayLogo)) {
      name(t.number, t.side, t.home ? homeLogo : awayLogo, t.home ? TRANSITION_KIND_TEAM_HOME : TRANSITION_KIND_TEAM_AWAY);
    } else {
      name(t.number, t.side, t.home ? "team_home_wipe.tvb" : "team_away_wipe.tvb",
           t.home ? TRANSITION_KIND_GENERIC_HOME : TRANSITION_KIND_GENERIC_AWAY);
      g_overrideFlag[0] = g_overrideFlag[1] = true;
    }
  }
  char league[40];
  std::snprintf(league, sizeof league, "league_logo_%03d.tvb", homeLeague);
  // The league logo needs two teams with transition ids in the same league; league 5 looks for
  // league_logo_005.tvb. In other cases number 11 falls back to the product logo.
  if (homeId != 0 && awayId != 0 && homeLeague == awayLeague && homeLeague != TRANSITION_PLAIN_LEAGUE &&
      System::AsynchLoader::exists(league))
    name(11, 0, league, TRANSITION_KIND_LEAGUE_LOGO);
  else
    name(11, 0, "kova_logo.tvb", TRANSITION_KIND_PRODUCT_LOGO);

  for (auto& number : g_places)
    for (Place& p : number) {
      // Numbers 0 and 5 are given no name above, and side 1 has names just for 7 and 13. A file
      // named by several places is requested once for each of them.
      if (!p.name[0]) continue;
      p.requested = System::AsynchLoader::request("Effects", p.name, 10, 0, TRANSITION_onFileLoaded, &p) != 0;
    }
}

void TRANSITION_onFileLoaded(void* buffer, std::int32_t size, std::int32_t, void* user) {
  auto* p = static_cast<Place*>(user);
  // Without a buffer the place keeps its null file, and TRANSITION_play then starts nothing for
  // it.
  if (!p || !buffer) return;
  char fault[128] = {};
  bool ok = size > 0;
  if (ok && PACK_unpackedSizeOf(buffer, static_cast<std::size_t>(size)) != 0) {
    // Checked on an unpacked copy; each start unpacks its own.
    void* copy = unpackedCopy(buffer, size, p->name);
    ok = copy != nullptr;
    // This copy served the check alone; the place keeps the packed buffer.
    MEM_free(copy);
    if (!ok) std::snprintf(fault, sizeof fault, "see above");
  } else if (ok) {
    // A file that is not packed is relocated in place here, so later starts can use the buffer as
    // it is.
    ok = Effects::TVB_prepare(buffer, static_cast<std::size_t>(size), fault, sizeof fault);
  } else {
    std::snprintf(fault, sizeof fault, "empty");
  }
  if (!ok) {
    PRINT_print(PRINT_GRAPHICS, "TRANSITION: '%s' refused: %s\n", p->name, fault);
    System::AsynchLoader::releaseBuffer(buffer);
    return;
  }
  // From here the place holds the buffer until TRANSITION_release returns it.
  p->file = buffer;
  p->size = size;
}

void TRANSITION_stop() {
  if (g_running.viewer) {
    // The viewer goes before the copy because it reads from it. The texture cache is flushed in
    // between, since textures embedded in the file lie in the memory about to be freed.
    delete g_running.viewer;
    g_running.viewer = nullptr;
    SGR_flushTextureCache();
  }
  if (g_running.copy) MEM_free(g_running.copy);
  g_running.copy = nullptr;
  g_running.overrideTexture = nullptr;
}

void TRANSITION_play(std::int32_t number, std::int32_t side, float value) {
  if (CONFIG_exists("DISABLE_TRANSITIONS") && CONFIG_getInt("DISABLE_TRANSITIONS") != 0) return;
  SGR_flushTextureCache();
  if (!(g_matchPaused && g_matchPaused())) SGR_requestScreenGrab(kGrabSize, kGrabSize, 16);
  // The old transition ends even when the new place turns out to be invalid or empty.
  TRANSITION_stop();
  if (!validPlace(number, side)) return;
  const Place& p = g_places[number][side];
  if (!p.file) return;
  // The team wipes carry a team's logo when the generic wipes are in use;
  // number 16 is the away wipe and takes the away logo.
  void* overrideTexture = nullptr;
  if (number == 7 || number == 13 || number == 15 || number == 16) {
    // Number 7 at side 1 is away through its side, while 16 at side 0 is away through its number.
    const bool away = number == 16 || side != 0;
    if (!away && g_overrideFlag[0]) overrideTexture = firstTexture(g_logoPages[0]);
    else if (away && g_overrideFlag[1]) overrideTexture = firstTexture(g_logoPages[1]);
  }
  void* root = p.file;
  // Each start of a packed file makes a fresh copy, which TRANSITION_stop frees. If unpacking
  // fails, the function returns before the start event is sent.
  if (PACK_unpackedSizeOf(p.file, static_cast<std::size_t>(p.size)) != 0) {
    g_running.copy = unpackedCopy(p.file, p.size, p.name);
    if (!g_running.copy) return;
    root = g_running.copy;
  }
  // The cast drops the fraction: a team home wipe started with 2.9 sends the pair 4 and 2.
  const std::int32_t payload[2] = {p.kind, static_cast<std::int32_t>(value)};
  MATCHEVENT_broadcast(TRANSITION_EVENT_STARTED, payload, static_cast<int>(sizeof payload));
  Effects::TransitionViewer::setNamedTextureLookup(namedTexture);
  g_running.viewer = new (std::nothrow) Effects::TransitionViewer(root);
  // Without a viewer the start has been announced: the next update reports
  // the end as for a finished transition.
  if (g_running.viewer) g_running.viewer->start(overrideTexture);
  g_running.overrideTexture = overrideTexture;
  if (!SGR_isFrameOpen()) {
    SGR_beginFrame(0);
    SGR_endFrame();
  }
  // The clock is read last, so time spent unpacking or in event listeners does not use up the
  // first frames.
  g_running.startTicks = TIMER_ticks();
}

void TRANSITION_playDefault(std::int32_t number, float value) { TRANSITION_play(number, 0, value); }

void TRANSITION_update() {
  if (!g_running.viewer) {
    // A copy without a viewer is left over from a failed viewer allocation and is freed here.
    if (g_running.copy) TRANSITION_stop();
    return;
  }
  // This test comes before drawing, so a transition that runs out during one render call is freed
  // by a later update.
  if (g_running.viewer->isFinished()) {
    TRANSITION_stop();
    return;
  }
  // The viewer draws with the depth test on, so depth left by the scene could hide its meshes.
  SGR_clearDepth();
  std::int32_t rate = TIMER_frequency();
  if (rate <= 0) rate = kDefaultTimerRate;
  // Unsigned subtraction keeps the elapsed count right when the 32-bit tick counter wraps.
  const std::uint32_t elapsed = TIMER_ticks() - g_running.startTicks;
  // At 100 ticks a second, 50 ticks give 50 * 60 / 100 = frame 30. The product is taken in 64 bits
  // because it would overflow 32 bits after about 71.6 million ticks.
  const std::uint64_t frame = std::uint64_t{elapsed} * 60u / static_cast<std::uint32_t>(rate);
  // The clamp keeps a huge frame from turning negative in the cast; render treats a negative frame
  // as not yet finished, so the transition would not end.
  g_running.viewer->render(frame > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(frame));
}

std::int32_t TRANSITION_getFrameCount() { return g_running.viewer ? g_running.viewer->frameCount() : -1; }

void TRANSITION_release() {
  // Stopping comes first because the viewer may read straight from a buffer released below.
  TRANSITION_stop();
  for (auto& number : g_places)
    for (Place& p : number) {
      if (p.file) System::AsynchLoader::releaseBuffer(p.file);
      p.file = nullptr;
      p.size = 0;
    }
  // The pages go with the scene's render objects.
  g_logoPages[0] = g_logoPages[1] = nullptr;
  g_tvPages = nullptr;
}

void* TRANSITION_getTeamLogo(std::int32_t side) { return firstTexture(g_logoPages[side == 0 ? 0 : 1]); }

void* TRANSITION_findTVTexture(const char* name) {
  if (!g_tvPages || !name) return nullptr;
  const char* base = name;
  // Any path is skipped: "tv/logo.tga" leaves "logo.tga".
  for (const char* c = name; *c; ++c)
    if (*c == '/' || *c == ':' || *c == '\\') base = c + 1;
  char four[5] = {};
  for (int i = 0; i < 4 && base[i]; ++i) four[i] = base[i];
  std::uint32_t id = 0;
  // The first four characters form the id with the first one in the top byte, so "logo" becomes
  // 0x6C6F676F. Shorter names are filled with zero bytes: "ab" becomes 0x61620000.
  for (int i = 0; i < 4; ++i) id = id << 8 | static_cast<unsigned char>(four[i]);
  SgrPage* page = SGRTEX_getTexture(g_tvPages, id);
  return page ? page->shape : nullptr;
}

const void* TRANSITION_placeFile(std::int32_t number, std::int32_t side) {
  return validPlace(number, side) ? g_places[number][side].file : nullptr;
}
std::int32_t TRANSITION_placeKind(std::int32_t number, std::int32_t side) {
  return validPlace(number, side) ? g_places[number][side].kind : -1;
}
const char* TRANSITION_placeName(std::int32_t number, std::int32_t side) {
  return validPlace(number, side) ? g_places[number][side].name : "";
}
bool TRANSITION_overrideFlag(std::int32_t side) { return side >= 0 && side < TRANSITION_SIDES && g_overrideFlag[side]; }
bool TRANSITION_isRunning() { return g_running.viewer != nullptr; }
void* TRANSITION_runningOverride() { return g_running.viewer ? g_running.viewer->overrideTexture() : nullptr; }
std::int32_t TRANSITION_runningLastFrame() { return g_running.viewer ? g_running.viewer->lastFrame() : -1; }

void RMTransitions_Init_Textures(SgrRenderObject* object, void*) {
  SgrPageSet* first = SGR_getObjectPageSet(object, 0);
  SgrPageSet* second = SGR_getObjectPageSet(object, 1);
  // The set with index 0 goes to the team with the lower transition id. Home 12 against away 30
  // gives home set 0; home 30 against away 12 gives it set 1, and so do equal ids.
  if (g_sceneVars.kit[WV_KIT_HOME].transitionId < g_sceneVars.kit[WV_KIT_AWAY].transitionId) {
    g_logoPages[0] = first;
    g_logoPages[1] = second;
  } else {
    g_logoPages[0] = second;
    g_logoPages[1] = first;
  }
}

// Until this has run, and again after TRANSITION_release, TRANSITION_findTVTexture finds nothing.
void RMTV_Init_Textures(SgrRenderObject* object, void*) { g_tvPages = SGR_getObjectPageSet(object, 0); }

void RMTROPHY_init(SgrRenderObject*, void*) {
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(g_sceneVars.trophy.transform.m, kIdentity, sizeof kIdentity);
}

void RMTROPHY_render(SgrRenderObject* object, void*) {
  if (g_sceneVars.trophy.bRender == 0) return;
  // Starting from identity in every drawn frame leaves a pure translation once elements 12 to 14
  // are set.
  RMTROPHY_init(object, nullptr);
  const float* ball = g_sceneVars.ball.position;
  float* m = g_sceneVars.trophy.transform.m;
  m[12] = ball[0];
  m[13] = ball[1];
  m[14] = ball[2];
  // The lights are evaluated at the ball's position, the same point the trophy has just been moved
  // to.
  if (object) SGR_setObjectLights(object, LIGHTING_evaluate(ball), LIGHTING_getLevel());
}
