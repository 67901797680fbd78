// The menus' 3D player viewer: starts and ends the scene's viewer, dresses
// the figures it holds either from the request's look keys (the designed
// player of the create-a-player page) or from the players' database rows in
// their teams' kits, picks the visible one and draws the viewer into the
// page's 3D control ("3D_player"). Main thread only.
#include <cstdint>
#include <cstdio>

#include "db/image.h"
#include "db/query.h"
#include "frontend/fe_tables.h"
#include "frontend/fe_viewer.h"
#include "scene/core/sgr.h"
#include "scene/setup/wv_kits.h"
#include "scene/viewer/feplayer.h"
#include "ZymAuxVEXLKORV/zymaux.h"

namespace {

namespace db = DB::PELUX;

// The text id of the long-sleeve choice on the create-a-player page.
constexpr std::int32_t kLongSleeveText = 3214;
// The designed player's weight (the page has no weight choice).
constexpr std::int32_t kDesignWeight = 80;

struct ViewerState {
  bool active = false;
  int count = 0;
  std::int32_t team = 0;
};
ViewerState g_state;

// The look keys of a request on the first held figure; absent keys leave
// their fields as they are.
void lookFromRequest(const GUI::UrlParams& params) {
  WvFigure* look = PLAYERLOOK_get(0);
  if (!look) return;
  if (params.has("headtypeid")) look->nHeadTypeID = params.getInt("headtypeid");
  if (params.has("hairid")) look->nHairTypeHiDetID = params.getInt("hairid");
  if (params.has("haircolourid")) look->nHairColourID = params.getInt("haircolourid");
  if (params.has("facialhairstyle")) look->nFacialHairStyleID = params.getInt("facialhairstyle");
  look->nHairTypeID = look->nHairTextureID = look->nHairTypeHiDetID;
  if (params.has("height")) look->nHeightCm = params.getInt("height");
  look->nWeightKg = kDesignWeight;
  PLAYERLOOK_applyScale(look);
  PLAYERLOOK_setKitStyle(look, 1);
  if (params.has("socktype")) PLAYERLOOK_setLegType(look, params.getInt("socktype"));
  if (params.has("boottype")) look->iCleatID = params.getInt("boottype");
  PLAYERLOOK_setSleeves(look, params.getIntAfterFirst("longsleeve") == kLongSleeveText ? 1 : 0);
  std::int32_t kitKind = look->bGoalkeeper ? WV_KITTYPE_GOALIE : WV_KITTYPE_HOME;
  if (params.has("isgoalie")) {
    const bool goalie = params.getInt("isgoalie") == 1;
    look->bGoalkeeper = goalie ? 1 : 0;
    look->bHandsEnabled = goalie ? 0 : 1;
    look->bGlovesEnabled = goalie ? 1 : 0;
    kitKind = goalie ? WV_KITTYPE_GOALIE : WV_KITTYPE_HOME;
  }
  for (float& c : look->position) c = 0.0f;
  look->bOnField = 1;
  look->bGlow = 1;
  look->bShowNumber = 0;
  look->nSide = 2;
  if (params.has("team")) g_state.team = params.getInt("team");
  const std::int32_t kit = PLAYERLOOK_loadTeamKit(0, 0, g_state.team, kitKind);
  // Every generic goalkeeper kit shows as the first one.
  if (kitKind == WV_KITTYPE_GOALIE && kit >= WV_GENERIC_GOALIE_KIT) PLAYERLOOK_setKitNumber(0, WV_GENERIC_GOALIE_KIT);
  FEPLAYER_rebuild();
}

// Held figure k dressed from the players row of its id in its team's kit; a
// player without a row reads 0 everywhere.
void lookFromDatabase(int k, std::int32_t player, std::int32_t team) {
  WvFigure* look = PLAYERLOOK_get(k);
  if (!look) return;
  look->nPlayerId = player;
  PLAYERLOOK_loadTeamKit(k, 0, team, WV_KITTYPE_HOME);
  db::Database* d = db::selectMainDatabase();
  const db::RecordList rows =
      d ? d->findTable(d->where(db::Condition("playerid", 0, player)), "players").selectAll() : db::RecordList();
  const bool found = rows.size() > 0;
  auto column = [&](const char* name) { return found ? rows[0].getInt(name) : 0; };
  // The schema numbers the five accessories and gives each a colour; the
  // figure takes one colour for all, the first one's.
  look->nAccsColour = column("accessorycolor1");
  for (const char* accessory : {"accessoryid1", "accessoryid2", "accessoryid3", "accessoryid4", "accessoryid5"})
    PLAYERLOOK_addAccessory(look, column(accessory));
  PLAYERLOOK_setKitStyle(look, g_sceneVars.kit[k].collargeometry);
  PLAYERLOOK_setLegType(look, column("legtypeid"));
  look->iCleatID = column("shoecolor");
  PLAYERLOOK_applyKit(look, found ? rows[0].getString("surname").c_str() : "");
  look->nWeightKg = column("weight");
  look->nHeightCm = column("height");
  PLAYERLOOK_applyScale(look);
  const std::int32_t specific = column("specificfaceid");
  if (specific > 0) {
    look->nHeadTypeID = specific;
    look->nHairTypeHiDetID = 0;
    look->nHairTypeID = column("hairtypeid");
    look->nHairTextureID = specific;
    look->nHairColourID = 0;
    look->nFacialHairStyleID = 0;
  } else {
    look->nHeadTypeID = column("facetypeid");
    look->nHairTypeHiDetID = look->nHairTypeID = look->nHairTextureID = column("hairtypeid");
    look->nHairColourID = column("haircolorid");
    look->nFacialHairStyleID = column("facialhairstyleid");
  }
  look->bGoalkeeper = 0;
  look->bHandsEnabled = 1;
  look->bGlovesEnabled = 0;
  PLAYERLOOK_setSleeves(look, 0);
  for (float& c : look->position) c = 0.0f;
  look->bOnField = 1;
  look->bGlow = 1;
}

void init(const GUI::UrlParams& params) {
  int count = 1;
  const bool fromDatabase = params.has("player_id1");
  if (fromDatabase) {
    // Consecutive keys, as many as the viewer holds; further ones are not read.
    count = 0;
    char key[40];
    while (count < FEPLAYER_MAX_HELD) {
      std::snprintf(key, sizeof key, "player_id%d", count + 1);
      if (!params.has(key)) break;
      ++count;
    }
  }
  g_state.count = FEPLAYER_init(count);
  g_state.team = 1;
  if (!fromDatabase) {
    lookFromRequest(params);
  } else {
    char key[40];
    for (int k = 1; k <= g_state.count; ++k) {
      std::snprintf(key, sizeof key, "player_id%d", k);
      const std::int32_t player = params.getInt(key);
      std::snprintf(key, sizeof key, "team_id%d", k);
      lookFromDatabase(k - 1, player, params.getInt(key));
    }
    FEPLAYER_rebuild();
  }
  g_state.active = true;
}
FE_COMMAND("game_3Dplayer_init", init);

void update(const GUI::UrlParams& params) {
  if (!g_state.active) return;
  if (params.has("show_player")) {
    // An index outside the held figures changes nothing.
    FEPLAYER_showPlayer(params.getInt("show_player"));
    return;
  }
  lookFromRequest(params);
}
FE_COMMAND("game_3Dplayer_update", update);

void shutdown(const GUI::UrlParams&) {
  FEPLAYER_shutdown();
  g_state = ViewerState{};
}
FE_COMMAND("game_3Dplayer_shutdown", shutdown);

// The rectangle comes in screen pixels, as the viewer's viewport takes it
// (the menus' design offset is already in it); then the menus' own matrix is
// set again.
void draw(float left, float top, float right, float bottom) {
  if (!g_state.active || !SGR_isInitialised()) return;
  FEPLAYER_draw(left, top, right, bottom);
  SGR_setImmediateMatrix(ZYMAUX_snappedMatrix());
}
GUI_REGISTER_THREED("3D_player", draw);

}  // namespace

bool FE_viewerActive() { return g_state.active; }
int FE_viewerCount() { return g_state.count; }
std::int32_t FE_viewerTeam() { return g_state.team; }
