// The manager mode's simulated match: made for two clubs when the match page
// opens, read while it shows, destroyed when it closes. One match is current
// at a time.
#include <cstdio>

#include "competitions/ludo_simgame.h"
#include "frontend/fe_career.h"
#include "frontend/fe_ludo.h"
#include "frontend/fe_tables.h"

namespace {

LUDO::SimGameMatch* g_match = nullptr;

void deleteMatch(const GUI::UrlParams&) {
  LUDO::SimGameMatch::destroy(g_match);
  g_match = nullptr;
}
FE_COMMAND("game_ludo_simgame_delete", deleteMatch);

// Club ids lie in 1-200000 (the database's range for them).
constexpr std::int32_t kMaxTeamId = 200000;

// A match already current goes first, so only one is ever alive; ids no club
// can have make none.
void newMatch(const GUI::UrlParams& params) {
  LUDO::SimGameMatch::destroy(g_match);
  g_match = nullptr;
  bool homeValid = false, awayValid = false;
  const std::int32_t home = CAREER_boundedInt(params, "home_team_id", 1, kMaxTeamId, 0, &homeValid);
  const std::int32_t away = CAREER_boundedInt(params, "away_team_id", 1, kMaxTeamId, 0, &awayValid);
  if (homeValid && awayValid) g_match = LUDO::SimGameMatch::create(home, away);
}
FE_COMMAND("game_ludo_simgame_new", newMatch);

std::int32_t whole(float value) { return static_cast<std::int32_t>(value); }

System::KovaString nameOf(float playerId) {
  return playerId > 0.0f ? FELUDO_surname(whole(playerId)) : System::KovaString();
}

const char* cardOf(const LUDO::ResultRecord& players, int row) {
  if (players.at(row, 5) != 0.0f) return "red";
  return players.at(row, 4) != 0.0f ? "yellow" : "none";
}

// The current match's score, each side's goals (minute, kind, scorer and
// assister by name) and each side's players who took part (id, name,
// minutes, rating, card); nothing without a match or for one that could
// not be made.
void updateMatch(System::KovaString& reply, const GUI::UrlParams&) {
  if (!g_match || !g_match->usable()) return;
  const LUDO::ResultRecord* score = g_match->resultRecord(LUDO::RESULT_SCORE);
  if (!score) return;
  GUI_replyAddNamedInt(reply, "home_goals", whole(score->at(0, 0)));
  GUI_replyAddNamedInt(reply, "away_goals", whole(score->at(0, 1)));
  GUI_replyAddNamedInt(reply, "length", whole(score->at(0, 3)));
  const char* sides[2] = {"home", "away"};
  for (int s = 0; s < 2; ++s) {
    // "<side>_<item><n>_<field>".
    auto key = [&](const char* item, int n, const char* field) {
      char text[64];
      std::snprintf(text, sizeof text, "%s_%s%d_%s", sides[s], item, n, field);
      return System::KovaString(text);
    };
    auto count = [&](const char* item, int n) {
      char text[64];
      std::snprintf(text, sizeof text, "%s_%s_num", sides[s], item);
      GUI_replyAddInt(reply, System::KovaString(text), n);
    };
    const LUDO::ResultRecord* goals = g_match->resultRecord(LUDO::RESULT_HOME_GOALS + s);
    const LUDO::ResultRecord* players = g_match->resultRecord(LUDO::RESULT_HOME_PLAYERS + s);
    int listed = 0;
    for (int i = 0; goals && i < goals->rows; ++i) {
      ++listed;
      GUI_replyAddInt(reply, key("goal", listed, "minute"), whole(goals->at(i, 0)));
      GUI_replyAddInt(reply, key("goal", listed, "kind"), whole(goals->at(i, 1)));
      GUI_replyAddStr(reply, key("goal", listed, "scorer"), nameOf(goals->at(i, 2)));
      GUI_replyAddStr(reply, key("goal", listed, "assist"), nameOf(goals->at(i, 3)));
    }
    count("goal", listed);
    listed = 0;
    for (int i = 0; players && i < players->rows; ++i) {
      // An unused place of the line-up.
      if (players->at(i, 0) == 0.0f) continue;
      ++listed;
      char rating[16];
      std::snprintf(rating, sizeof rating, "%.1f", static_cast<double>(players->at(i, 3)));
      GUI_replyAddInt(reply, key("player", listed, "id"), whole(players->at(i, 0)));
      GUI_replyAddStr(reply, key("player", listed, "name"), nameOf(players->at(i, 0)));
      GUI_replyAddInt(reply, key("player", listed, "minutes"), whole(players->at(i, 2)));
      GUI_replyAdd(reply, key("player", listed, "rating"), rating);
      GUI_replyAdd(reply, key("player", listed, "card"), cardOf(*players, i));
    }
    count("player", listed);
  }
}
FE_DATA("game_ludo_simgame_update", updateMatch);

}  // namespace

LUDO::SimGameMatch* FELUDO_currentMatch() { return g_match; }
