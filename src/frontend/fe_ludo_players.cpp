// The manager mode's squad list and player card.
#include <algorithm>

#include "competitions/ldm_database.h"
#include "db/image.h"
#include "db/loaded.h"
#include "db/query.h"
#include "frontend/fe_ludo.h"
#include "frontend/fe_tables.h"
#include "frontend/fe_text.h"

namespace {

namespace db = DB::PELUX;

// Lists the surnames of the club's linked players in the order the join returns them; nothing here
// sorts them.
void dataPlayerList(System::KovaString& reply, const GUI::UrlParams& params) {
  const db::RowList rows = LDM::LdmDatabase::instance()->selectJoined("jteamplayerlinks", "players",
                                                                      params.getInt("teamid"));
  // The cap also sets num_players, so the count agrees with the names sent: 45 linked players give
  // 40 names and a count of 40.
  const std::int32_t n = std::min<std::int32_t>(rows.size(), FELUDO_MAX_SQUAD);
  for (std::int32_t k = 1; k <= n; ++k)
    GUI_replyAddIndexed(reply, k, "name", db::rowStringByName(rows[k - 1].arrays(), "surname").c_str());
  GUI_replyAddNamedInt(reply, "num_players", n);
}
FE_DATA("data_ludo_player_list", dataPlayerList);

// What the card shows of a value the mode does not keep yet, or of a
// player without a row.
constexpr const char* kDummy = "dummy";
// Serves both as the skill value of a card without a row and as the fixed overall_rating and
// condition of any card.
constexpr std::int32_t kTopValue = 99;

// Card keys read from the player's row under the same name, with the value
// of a card without a row. The skills read 99 without one, the traits 1.
struct CardValue {
  // The name the value has in the reply. It is separate from the column because three entries
  // differ: judgement reads anticipation, positioning reads gkpositioning and rackless reads
  // reckless.
  const char* key;
  const char* column;
  // Sent when the player has no row at all; a row that exists is read as it is, even where its
  // value is 0.
  std::int32_t missing;
};
// The order here is the order of the keys in the reply. A new skill or trait needs just one more
// entry, since dataPlayerStats walks the table.
constexpr CardValue kSkills[] = {
    {"acceleration", "acceleration", kTopValue}, {"aggression", "aggression", kTopValue},
    {"jumping", "jumping", kTopValue},           {"balance", "balance", kTopValue},
    {"pace", "pace", kTopValue},                 {"stamina", "stamina", kTopValue},
    {"strength", "strength", kTopValue},         {"ballcontrol", "ballcontrol", kTopValue},
    {"crossing", "crossing", kTopValue},         {"dribbling", "dribbling", kTopValue},
    {"heading", "heading", kTopValue},           {"passing", "passing", kTopValue},
    {"longballs", "longballs", kTopValue},       {"marking", "marking", kTopValue},
    {"tackling", "tackling", kTopValue},         {"shotaccuracy", "shotaccuracy", kTopValue},
    {"shotpower", "shotpower", kTopValue},       {"judgement", "anticipation", kTopValue},
    {"awareness", "awareness", kTopValue},       {"determination", "determination", kTopValue},
    {"creativity", "creativity", kTopValue},     {"handling", "handling", kTopValue},
    {"kicking", "kicking", kTopValue},           {"positioning", "gkpositioning", kTopValue},
    {"punching", "punching", kTopValue},         {"reflexes", "reflexes", kTopValue},
    {"rushing", "rushing", kTopValue},           {"throwing", "throwing", kTopValue},
    {"leadership", "leadership", 1},             {"clinicalfinisher", "clinicalfinisher", 1},
    {"speedking", "speedking", 1},
    // The movies read the reckless trait under this key.
    {"rackless", "reckless", 1},
    {"ballwinner", "ballwinner", 1},             {"greed", "greed", 1},
    {"injuryprone", "injuryprone", 1},           {"workrate", "workrate", 1},
    {"diver", "diver", 1},
};
// Competition statistics the mode does not keep yet: 0 on every card.
constexpr const char* kCompetitionStats[] = {
    "league_goals",  "dcup_goals",    "cl_goals",     "uefa_goals",   "league_assists", "dcup_assists",
    "cl_assists",    "uefa_assists",  "league_yellows", "league_reds", "dcup_yellows",   "dcup_reds",
    "cl_yellows",    "cl_reds",       "uefa_yellows", "uefa_reds"};

// Fills the card from the player's joined row. Whether a row was found decides each value, never
// whether a key is sent, so the screen gets the same set of keys for an unknown player as for a
// known one.
void dataPlayerStats(System::KovaString& reply, const GUI::UrlParams& params) {
  const std::int32_t player = params.getInt("playerid");
  const db::RowList rows = LDM::LdmDatabase::instance()->selectJoined("juserleagueplayers", "players", player);
  const bool found = rows.size() > 0;
  // The null arrays merely give row a value when nothing was found. They must not be read: the two
  // helpers below and the name branch test found first, and any new use of row has to do the same.
  const db::RowArrays row = found ? rows[0].arrays() : db::RowArrays{nullptr, nullptr, 0};
  auto number = [&](const char* column, std::int32_t missing) {
    return found ? db::rowIntByName(row, column) : missing;
  };
  // The two failures look different on the card: without a row the text is "dummy", while a row
  // with a code outside 0-35 gives an empty text from FELUDO_positionText.
  auto position = [&](const char* column) {
    return found ? FELUDO_positionText(db::rowIntByName(row, column)) : System::KovaString(kDummy);
  };
  if (found) {
    GUI_replyAddNamed(reply, "name", db::rowStringByName(row, "surname").c_str());
    // The player's club is the one his mode link names.
    const std::int32_t team = LDM::LdmDatabase::instance()->getInt2("jteamplayerlinks", "teamid", -1, player);
    GUI_replyAddNamedStr(reply, "teamname", FELUDO_teamName(team));
  } else {
    GUI_replyAddNamed(reply, "name", kDummy);
    GUI_replyAddNamed(reply, "teamname", kDummy);
  }
  // From here to the foot the values are fixed and do not depend on the row, so a player who was
  // found shows them as well.
  GUI_replyAddNamed(reply, "nationality", kDummy);
  GUI_replyAddNamed(reply, "nationality2nd", kDummy);
  GUI_replyAddNamedInt(reply, "age", 1);
  GUI_replyAddNamedInt(reply, "height", 1);
  GUI_replyAddNamed(reply, "preferrdfoot", "right");
  GUI_replyAddNamedStr(reply, "preferrdpos1", position("preferredposition1"));
  GUI_replyAddNamedStr(reply, "preferrdpos2", position("preferredposition2"));
  GUI_replyAddNamedStr(reply, "preferrdpos3", position("preferredposition3"));
  // Read once for both keys, so the word and the number cannot disagree. Any value other than 0
  // counts as injured, and a player without a row reads 0 and so "none".
  const std::int32_t injury = number("injuryturn", 0);
  GUI_replyAddNamed(reply, "injury", injury != 0 ? "injured" : "none");
  GUI_replyAddNamedInt(reply, "injuryturn", injury);
  GUI_replyAddNamedInt(reply, "contractmoney", 1);
  GUI_replyAddNamedInt(reply, "saraly", 1);
  GUI_replyAddNamedInt(reply, "contractyear", 1);
  // Fixed even for a player with a row, unlike the fatigue sent next, which falls back to the same
  // 99 only when there is none.
  GUI_replyAddNamedInt(reply, "overall_rating", kTopValue);
  GUI_replyAddNamedInt(reply, "fatigue", number("fatigue", kTopValue));
  GUI_replyAddNamedInt(reply, "condition", kTopValue);
  // For the judgement entry, a row with 70 in anticipation sends judgement as 70; without a row it
  // sends 99. The leadership entry would send 1 in that case.
  for (const CardValue& v : kSkills) GUI_replyAddNamedInt(reply, v.key, number(v.column, v.missing));
  for (const char* key : kCompetitionStats) GUI_replyAddNamedInt(reply, key, 0);
  GUI_replyAddNamedInt(reply, "formavg", 0);
}
FE_DATA("data_ludo_player_stats", dataPlayerStats);

}  // namespace
