// Four small screens of the match set-up: the set-piece plays a profile
// uses at each of eight set-piece locations, the song list that switches
// menu songs on and off, the stadium with its time of day and weather, and
// the two teams' logos drawn into the in-match pages.
#include "frontend/fe_setup_extras.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "audio/music.h"
#include "competitions/tm_control_facade.h"
#include "db/image.h"
#include "db/loaded.h"
#include "db/profiles.h"
#include "db/query.h"
#include "db/savesys.h"
#include "frontend/fe_tables.h"
#include "frontend/fe_text.h"
#include "platform/config.h"
#include "scene/core/sgr.h"
#include "scene/effects/teamlogo.h"
#include "uihost/integration.h"
#include "ZymAuxVEXLKORV/zymaux.h"

namespace db = DB::PELUX;

namespace {

constexpr std::int32_t kLocations = GUI::PROFILE_SETPLAY_LOCATIONS;
constexpr std::int32_t kPlays = GUI::PROFILE_SETPLAY_CHOICES;
constexpr std::int32_t kPracticeMode = 4;
// Fixed text that opens the data_stadiums reply; weather_num must agree with the number of entries
// after it.
constexpr const char* kWeathers = "weather_num=3&weather1=$9546&weather2=$8517&weather3=$3030";
constexpr const char* kUnknownTeam = "AIN'T IN THE DB!";

// ---- set-piece plays ----

// "set_location<l>_play<p>" with both numbers and nothing after them.
bool setPieceKey(const char* key, std::int32_t* location, std::int32_t* play) {
  // %n stores how many characters were read but does not add to the result, so 2 means both
  // numbers were found. Then key[end] must be the end of the text: "set_location3_play2" gives 3
  // and 2, while "set_location3_play2x" is refused.
  int l = 0, p = 0, end = 0;
  if (!key || std::sscanf(key, "set_location%d_play%d%n", &l, &p, &end) != 2 || key[end] != '\0') return false;
  *location = l;
  *play = p;
  return true;
}

// Goes through all parameters and skips those that are not set-piece keys, such as the profile
// name itself, or whose numbers are out of range. One bad entry does not stop the others.
void setPiece(const GUI::UrlParams& params) {
  GUI::Profile* profile = GUI_findProfileByName(params.getString("profile"));
  if (!profile) return;
  for (int i = 0; i < params.count(); ++i) {
    std::int32_t location = 0, play = 0;
    if (!setPieceKey(params.key(i), &location, &play) || !params.value(i)) continue;
    const std::int32_t value = params.getInt(params.key(i));
    if (location < 1 || location > kLocations || play < 1 || play > kPlays || value < 1 || value > kPlays) continue;
    // The movie counts from 1 and the profile from 0: set_location3_play2=1 is stored as entry (2,
    // 1) with value 0.
    profile->setControlEntry(location - 1, play - 1, value - 1);
  }
  GUI::GuioStatus::instance()->updateProfileTitle(profile->id());
}
FE_COMMAND("game_set_piece", setPiece);

// The counterpart of setPiece: it adds 1 to the indices and values on the way out. An unknown
// profile gets set_num 0 and no entries.
void dataSetPiece(System::KovaString& reply, const GUI::UrlParams& params) {
  const GUI::Profile* profile = GUI_findProfileByName(params.getString("profile"));
  if (!profile) {
    GUI_replyAddNamedInt(reply, "set_num", 0);
    return;
  }
  char key[48];
  for (std::int32_t l = 1; l <= kLocations; ++l)
    for (std::int32_t p = 1; p <= kPlays; ++p) {
      std::snprintf(key, sizeof key, "set_location%d_play%d", l, p);
      GUI_replyAddNamedInt(reply, key, profile->controlEntry(l - 1, p - 1) + 1);
    }
  GUI_replyAddNamedInt(reply, "set_num", kLocations);
}
FE_DATA("data_set_piece", dataSetPiece);

// ---- songs ----

void songKey(char* key, std::size_t size, std::int32_t song) { std::snprintf(key, size, "OPTIONS/SONG%d", song); }

// The position of a parameter is the song number and its name is not looked at: a third value of
// "1" sets OPTIONS/SONG2 to 1. A missing or non-numeric value stores 0. Anything placed before the
// songs would shift them all.
void songList(const GUI::UrlParams& params) {
  char key[32];
  for (int i = 0; i < params.count(); ++i) {
    const char* value = params.value(i);
    songKey(key, sizeof key, i);
    CONFIG_setInt(key, value ? std::atoi(value) : 0);
    GUI::GuioStatus::instance()->updateCurrentProfileTitle();
  }
}
FE_COMMAND("game_songlist", songList);

void dataSongList(System::KovaString& reply, const GUI::UrlParams&) {
  const std::int32_t songs = MUSIC_songCount();
  GUI_replyAddNamedInt(reply, "num_songs", songs);
  char key[32];
  // Reply rows count from 1, songs and their config keys from 0. The config value goes out
  // unchanged as "off".
  for (std::int32_t i = 1; i <= songs; ++i) {
    const char* title = MUSIC_songTitle(i - 1);
    const char* artist = MUSIC_songArtist(i - 1);
    GUI_replyAddIndexed(reply, i, "name", title ? title : "");
    GUI_replyAddIndexed(reply, i, "artist", artist ? artist : "");
    GUI_replyAddIndexedInt(reply, i, "country", MUSIC_songCountry(i - 1));
    songKey(key, sizeof key, i - 1);
    GUI_replyAddIndexedInt(reply, i, "off", CONFIG_getInt(key));
  }
}
FE_DATA("data_songlist", dataSongList);

// ---- stadium ----

bool practiceMode() {
  // instance() is asked for only once exists() has confirmed a control; without one the answer is
  // simply no practice.
  if (!TM::CompetitionControl::exists()) return false;
  const TM::CompetitionControl* control = TM::CompetitionControl::instance();
  return control && control->mode() == kPracticeMode;
}

// Without a database the list is empty, so callers handle that case just like an unknown team.
db::RecordList teamRows(std::int32_t team) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return db::RecordList();
  return d->findTable(d->where(db::Condition("teamid", 0, team)), "teams").selectAll();
}

void setStadium(const GUI::UrlParams& params) {
  CONFIG_setInt("STADIUM", params.getInt("STADIUM"));
  CONFIG_setInt("LIGHTING", params.getInt("DAYID"));
  CONFIG_setInt("OPTIONS/WEATHER", params.getInt("WEATHERID"));
}
FE_COMMAND("game_set_stadium", setStadium);

// In practice the answer is the team's training stadium, and the stored choices are neither read
// nor changed. Otherwise the stored choices are returned.
void stadiumDefault(System::KovaString& reply, const GUI::UrlParams& params) {
  const std::int32_t team = params.getInt("team");
  if (practiceMode()) {
    const db::RecordList rows = teamRows(team);
    GUI_replyAddNamedInt(reply, "defaultStadium", rows.size() > 0 ? rows[0].getInt("trainingstadiumid") : 0);
    GUI_replyAddNamedInt(reply, "defaultLighting", 0);
    GUI_replyAddNamedInt(reply, "defaultRain", 0);
    return;
  }
  // -1, set by data_stadiums, means nothing is chosen yet. The team's own stadium is then stored,
  // so later calls return it even for another team, until the choice is changed or cleared. Unless
  // exactly one team row is found, 0 is stored.
  if (CONFIG_getInt("STADIUM") == -1) {
    const db::RecordList rows = teamRows(team);
    CONFIG_setInt("STADIUM", rows.size() == 1 ? rows[0].getInt("stadiumid") : 0);
  }
  GUI_replyAddNamedInt(reply, "defaultStadium", CONFIG_getInt("STADIUM"));
  GUI_replyAddNamedInt(reply, "defaultLighting", CONFIG_getInt("LIGHTING"));
  GUI_replyAddNamedInt(reply, "defaultRain", CONFIG_getInt("OPTIONS/WEATHER"));
}
FE_DATA("data_stadium_default", stadiumDefault);

// Besides listing, this clears the stored stadium, light and weather, so data_stadium_default must
// be asked afterwards to give the team's own stadium.
void stadiums(System::KovaString& reply, const GUI::UrlParams&) {
  CONFIG_setInt("STADIUM", -1);
  CONFIG_setInt("LIGHTING", 0);
  CONFIG_setInt("OPTIONS/WEATHER", 0);
  reply.assign(kWeathers);
  db::Database* d = db::selectMainDatabase();
  const db::RecordList all = d ? d->findTable(d->whereTrue(), "stadiums").selectAll() : db::RecordList();
  const std::int32_t type = practiceMode() ? 1 : 0;
  std::int32_t listed = 0;
  for (std::int32_t i = 0; i < all.size(); ++i) {
    const db::Record stadium = all[i];
    if (stadium.getInt("stadiumtype") != type) continue;
    // Counts the stadiums of the wanted type alone, so the reply has no gaps: if rows 0 and 2
    // match, they become 1 and 2.
    ++listed;
    GUI_replyAddIndexedInt(reply, listed, "stadium_built", stadium.getInt("yearbuilt"));
    GUI_replyAddIndexedInt(reply, listed, "stadium_capacity", stadium.getInt("capacity"));
    GUI_replyAddIndexedStr(reply, listed, "stadium_name", stadium.getString("_stadiumname"));
    GUI_replyAddIndexedInt(reply, listed, "stadium_id", stadium.getInt("stadiumid"));
    const std::int32_t home = stadium.getInt("hometeamid");
    System::KovaString team("-");
    // A home team id below 1 means no team and shows "-". An id that does not lead to exactly one
    // row shows the fallback text.
    if (home >= 1) {
      const db::RecordList rows = teamRows(home);
      team = rows.size() == 1 ? rows[0].getString("_teamname15") : System::KovaString(kUnknownTeam);
    }
    GUI_replyAddIndexedStr(reply, listed, "stadium_team", team);
  }
  GUI_replyAddNamedInt(reply, "stadium_num", listed);
}
FE_DATA("data_stadiums", stadiums);

// ---- team logos ----

struct LogoView {
  bool active = false;
  void* logos[2] = {nullptr, nullptr};
};
LogoView g_logos;

void logoInit(const GUI::UrlParams&) {
  g_logos.logos[0] = SCENE_teamLogo(0);
  g_logos.logos[1] = SCENE_teamLogo(1);
  g_logos.active = true;
}
FE_COMMAND("teamlogo_init", logoInit);

// Asks again only for a side that still has no logo, so one that was missing at teamlogo_init can
// appear later.
void logoUpdate(const GUI::UrlParams&) {
  for (std::int32_t side = 0; side < 2; ++side)
    if (!g_logos.logos[side]) g_logos.logos[side] = SCENE_teamLogo(side);
}
FE_COMMAND("teamlogo_update", logoUpdate);

// Forgets the pointers and switches drawing off; drawLogo then returns early.
void logoShutdown(const GUI::UrlParams&) { g_logos = LogoView{}; }
FE_COMMAND("teamlogo_shutdown", logoShutdown);

// The rectangle comes in screen pixels; the menus draw in design units from
// the screen origin, so the quad is laid out in pixels from the origin under
// a matrix that takes them back to design units.
void drawLogo(std::int32_t side, float left, float top, float right, float bottom) {
  void* logo = g_logos.logos[side];
  if (!g_logos.active || !logo || !SGR_isInitialised()) return;
  float ox = 0.0f, oy = 0.0f;
  ZYMINTEGRATION_screenOrigin(&ox, &oy);
  const float sx = SGR_getScreenWidth() / ZYMINTEGRATION_DESIGN_WIDTH;
  const float sy = SGR_getScreenHeight() / ZYMINTEGRATION_DESIGN_HEIGHT;
  // Written as a negation so that NaN is refused along with zero and negative values, before the
  // divisions below.
  if (!(sx > 0.0f) || !(sy > 0.0f)) return;
  // On a screen twice the design size sx and sy are 2 and the matrix scales by 0.5, so a quad 200
  // pixels wide covers 100 design units.
  const float toDesign[16] = {1.0f / sx, 0, 0, 0, 0, 1.0f / sy, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  SGR_setImmediateMatrix(toDesign);
  SCENE_drawTeamLogo(left - ox, top - oy, right - left, bottom - top, -1, logo);
  // Puts the menu's matrix back; otherwise immediate drawing after this would stay scaled. The
  // early returns above all come before the matrix is changed.
  SGR_setImmediateMatrix(ZYMAUX_snappedMatrix());
}

void logoHome(float left, float top, float right, float bottom) { drawLogo(0, left, top, right, bottom); }
GUI_REGISTER_THREED("teamlogo_home", logoHome);
void logoAway(float left, float top, float right, float bottom) { drawLogo(1, left, top, right, bottom); }
GUI_REGISTER_THREED("teamlogo_away", logoAway);

}  // namespace

namespace DB::PELUX {

TableCursor cursorWithUpdates(const TableSelection& selection, AttributeOp* chain, AttributeOp* first,
                              AttributeOp* second, AttributeOp* third) {
  // Each append returns the chain to carry on with, so its result must be kept. The updates are
  // added in the order first, second, third, and go to the selection in one call.
  chain = Update::append(chain, first);
  chain = Update::append(chain, second);
  chain = Update::append(chain, third);
  return selection.update(chain);
}

}  // namespace DB::PELUX
