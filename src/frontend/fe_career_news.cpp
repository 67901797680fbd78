// The season's news (headlines, promoted and relegated clubs, the board's
// objectives, the manager's standing) and the match day's ticker. The first
// news request after a season ends runs the season's end once and keeps its
// events for the later requests of the visit.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "competitions/tm_control_facade.h"
#include "competitions/tm_event.h"
#include "competitions/tmdb_bridge.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/query.h"
#include "frontend/fe_career.h"
#include "frontend/fe_career_screens.h"
#include "frontend/fe_tables.h"
#include "frontend/fe_text.h"
#include "platform/language.h"

namespace {

namespace db = DB::PELUX;

constexpr std::int32_t kChampionText = 1138, kListAText = 10953, kListBText = 8857, kRelegationText = 9894,
                       kExtraText = 9368;
// Both the size of a list's array and the limit that collectSeasonEnd applies before writing to
// it; the two must stay equal.
constexpr int kListRoom = 8;
constexpr int kTickerWidth = 80;
// The number of seasons from which "career_end" is 1: a seasonCount() of 3 answers 0, while 4 or
// more answers 1.
constexpr std::int32_t kCareerSeasons = 4;

// Headline lists A and B, promotions, relegations and the two kept lists of
// champions and cup winners, by event type 2 to 7.
struct TeamList {
  std::int32_t count = 0;
  std::int32_t teams[kListRoom] = {};
};
TeamList g_lists[6];
// 1 once the season's end has been run. While it is set, collectSeasonEnd returns at once and the
// lists keep their teams for the later requests. The command "game_career_objectives" and
// CAREER_resetSeasonNews set it back to 0.
std::int32_t g_seasonNews = 0;

// The first list belongs to type 2, so type 2 gives g_lists[0] and type 7 gives g_lists[5]. There
// is no range check here: a type that comes from outside has to be tested first, as
// collectSeasonEnd does.
TeamList& listOf(std::int32_t type) { return g_lists[type - TM::NEWS_EUROPE_A]; }

// Returns a string by value. Callers that pass its c_str() on do so within one expression, where
// the temporary lives until the call has returned; a pointer kept longer would dangle.
std::string teamName(std::int32_t team) { return TM::DebugDB::instance()->teamName(team); }

// The season's end, once: the competition closes it and its events fill
// the lists (at most 8 teams each; more are dropped).
void collectSeasonEnd(TM::CompetitionControl* c) {
  // A season with matches still to play is not ended from the news page.
  if (g_seasonNews || (c->season() && c->season()->currentMatch() >= 0)) return;
  // Has to come before the loop below, which reads the events that closing the season leaves.
  c->seasonEnd();
  for (TeamList& l : g_lists) l = TeamList();
  TM::Event* events = TM::Event::instance();
  // Takes events until the queue answers 0. Types outside 2 to 7 are taken off as well and
  // dropped, so other events still waiting at this point are lost to later readers.
  for (std::int32_t type; (type = events->popEvent()) != 0;) {
    if (type < TM::NEWS_EUROPE_A || type > TM::NEWS_CUP_WINNER) continue;
    TeamList& l = listOf(type);
    const int count = std::clamp(events->spareTeamCount(), 0, 32);
    // The types up to relegation bring their whole list in one event, so a second event of the
    // same type replaces the first: 12 teams leave the first 8. For champions and cup winners an
    // event adds just its first team, so several events build up one list.
    if (type <= TM::NEWS_RELEGATED) {
      l.count = std::min(count, kListRoom);
      for (int i = 0; i < l.count; ++i) l.teams[i] = events->spareTeam(i);
    } else if (count > 0 && l.count < kListRoom) {
      l.teams[l.count++] = events->spareTeam(0);
    }
  }
  // Set last, after the lists are filled; from here on a repeated request reads them without
  // closing the season again.
  g_seasonNews = 1;
}

System::KovaString shownName(std::int32_t index) { return CAREER_competitionName(index); }

// One running number covers three groups in a fixed order: a champion for each competition, then
// list A, then list B. With 3 competitions, 2 teams in A and 1 in B, the keys run from 1 to 6 and
// "headlineNum" is 6. The lists must have been collected before.
void addHeadlines(System::KovaString& reply, TM::CompetitionControl* c) {
  std::int32_t n = 0;
  for (int k = 0; k < c->competitionCount(); ++k)
    GUI_replyAddIndexedStr(
        reply, ++n, "headlineText",
        CAREER_languageFormatTexts(kChampionText, teamName(c->competitionWinner(k)).c_str(), shownName(k).c_str()));
  for (const auto& [type, text] : {std::pair{TM::NEWS_EUROPE_A, kListAText}, std::pair{TM::NEWS_EUROPE_B, kListBText}}) {
    const TeamList& l = listOf(type);
    for (int i = 0; i < l.count; ++i)
      GUI_replyAddIndexedStr(reply, ++n, "headlineText", GUI_languageText1(text, System::KovaString(teamName(l.teams[i]).c_str())));
  }
  GUI_replyAddNamedInt(reply, "headlineNum", n);
}

// Objectives and bonuses share one numbering, the bonuses following on: after 4 objectives the
// first bonus is number 5. Both counts are capped at the size of their arrays before anything is
// read.
void addObjectives(System::KovaString& reply, TM::CompetitionControl* c) {
  TM::CareerRecord& r = c->career().record();
  std::int32_t n = 0;
  const int objectives = std::min<int>(r.objectiveCount, TM::CareerRecord::OBJECTIVES);
  for (int i = 0; i < objectives; ++i) {
    const TM::CareerObjective& o = r.objectives[i];
    ++n;
    GUI_replyAddIndexedStr(reply, n, "objText", GUI_languageString(o.text[std::min<int>(o.textIndex, 2)], o.target));
    GUI_replyAddIndexedInt(reply, n, "objPoints", o.points);
    // Here a met objective is 1 and any other status 0, unlike the objectives page, which sends 2
    // and 1.
    GUI_replyAddIndexedInt(reply, n, "objComplete", o.status == 2 ? 1 : 0);
    // The penalties stand out in the board's colour.
    if (o.objectiveClass == 0)
      GUI_replyAddIndexedInt(reply, n, "objColor", 0);
    else
      GUI_replyAddIndexedInt(reply, n, "objColour", 1);
  }
  const int bonuses = std::min<int>(r.bonusCount, TM::CareerRecord::BONUSES);
  for (int i = 0; i < bonuses; ++i) {
    ++n;
    const System::KovaString prefix = GUI::Language::instance()->getText(kExtraText);
    const System::KovaString item = GUI::Language::instance()->getText(r.bonuses[i].text);
    // A bonus has no target to fill in; its line is the common prefix, a blank and the bonus's own
    // text. It is listed as complete, because the record holds only bonuses with points to show.
    GUI_replyAddIndexedStr(reply, n, "objText", System::KovaString((std::string(prefix.c_str()) + " " + item.c_str()).c_str()));
    GUI_replyAddIndexedInt(reply, n, "objPoints", r.bonuses[i].points);
    GUI_replyAddIndexedInt(reply, n, "objComplete", 1);
    GUI_replyAddIndexedInt(reply, n, "objColour", 2);
  }
  GUI_replyAddNamedInt(reply, "objNum", n + 1);
}

// The reply depends on "type": "headline", "promotion", "relegation" and "obj" add their own
// lines, and another type gets just the common values. Without a competition state or a type the
// reply stays empty.
void dataNamesNews(System::KovaString& reply, const GUI::UrlParams& params) {
  TM::CompetitionControl* c = TM::CompetitionControl::instance();
  if (!c || !c->state()) return;
  const char* type = params.getString("type");
  if (!type) return;
  GUI_replyAddNamedInt(reply, "career_end", c->seasonCount() >= kCareerSeasons ? 1 : 0);
  // A tournament answers "check" and "headline" from its stage leader and returns before
  // collectSeasonEnd, so these two requests do not close the season. Its other types go on below
  // like those of a season or career.
  if (c->mode() == TM::CompetitionControl::MODE_TOURNAMENT) {
    if (std::strcmp(type, "check") == 0) {
      GUI_replyAddNamedInt(reply, "career_end", 0);
      GUI_replyAddNamedInt(reply, "tournament_end", 1);
      return;
    }
    if (std::strcmp(type, "headline") == 0) {
      GUI_replyAddNamedInt(reply, "career_end", 0);
      GUI_replyAddNamedInt(reply, "tournament_end", 1);
      GUI_replyAddNamedInt(reply, "headlineNum", 1);
      GUI_replyAddIndexedStr(
          reply, 1, "headlineText",
          CAREER_languageFormatTexts(kChampionText, teamName(c->stageLeader()).c_str(), shownName(0).c_str()));
      return;
    }
  }
  // Runs before any list or career value is read, whatever the type is. Even a "check" of a career
  // or season therefore closes a season with no match left.
  collectSeasonEnd(c);
  TM::CareerManagerImpl& career = c->career();
  GUI_replyAddNamedInt(reply, "teamPrest", 3);
  GUI_replyAddNamedInt(reply, "weekPrestBudget", career.remaining());
  GUI_replyAddNamedInt(reply, "managerPrest", career.prestigeLevel());
  if (std::strcmp(type, "headline") == 0) {
    addHeadlines(reply, c);
  } else if (std::strcmp(type, "promotion") == 0) {
    const TeamList& l = listOf(TM::NEWS_PROMOTED);
    for (int i = 0; i < l.count; ++i) GUI_replyAddIndexed(reply, i + 1, "promotionText", teamName(l.teams[i]).c_str());
    GUI_replyAddNamedInt(reply, "promotionNum", l.count);
  } else if (std::strcmp(type, "relegation") == 0) {
    const TeamList& l = listOf(TM::NEWS_RELEGATED);
    for (int i = 0; i < l.count; ++i)
      GUI_replyAddIndexedStr(reply, i + 1, "relegationText",
                             GUI_languageText1(kRelegationText, System::KovaString(teamName(l.teams[i]).c_str())));
    GUI_replyAddNamedInt(reply, "relegationNum", l.count);
  } else if (std::strcmp(type, "obj") == 0) {
    addObjectives(reply, c);
  }
  GUI_replyAddNamedInt(reply, "managerPrestige", career.prestigeLevel());
}
FE_DATA("data_names_news", dataNamesNews);

// Clears just the flag. The lists keep their teams until the next season's end refills them, while
// the next news request may run that end again if no match is left.
void gameCareerObjectives(const GUI::UrlParams&) { g_seasonNews = 0; }
FE_COMMAND("game_career_objectives", gameCareerObjectives);

// A player of a face of his own shows his picture on the ticker.
bool hasOwnFace(std::int32_t playerId) {
  db::Database* d = db::selectMainDatabase();
  if (!d) return false;
  const db::RecordList rows = d->findTable(d->where(db::Condition("playerid", 0, playerId)), "players").selectAll();
  // Face ids from 100 on count as a face of his own: 100 answers true, 99 false. A missing
  // database or player also answers false, and the ticker then falls back to a logo.
  return rows.size() > 0 && rows[0].getInt("specificfaceid") >= 100;
}

void dataTicker(System::KovaString& reply, const GUI::UrlParams&) {
  TM::CompetitionControl* c = TM::CompetitionControl::instance();
  TM::Event* events = TM::Event::instance();
  // The old entries are cleared before the day is announced, and the ticker takes entries only
  // between on and off, so the loop below sees today's entries alone.
  events->tickerOn();
  events->clearTicker();
  if (c) c->announceToday();
  events->tickerOff();
  std::int32_t n = 0;
  for (int i = 0; i < events->tickerPosition(); ++i) {
    const TM::RingEntry& e = events->tickerEntry(i);
    std::string player, logo;
    // The kind decides what the ids mean. Kind 0 shows either the player or, without a face of his
    // own, the logo in secondId. Kind 1 shows both, with the player in secondId and the logo in
    // code. Other kinds show the logo in secondId.
    if (e.kind == 0) {
      if (hasOwnFace(e.id))
        player = std::to_string(e.id);
      else
        logo = std::to_string(e.secondId);
    } else if (e.kind == 1) {
      player = std::to_string(e.secondId);
      logo = std::to_string(e.code);
    } else {
      logo = std::to_string(e.secondId);
    }
    const std::string kind = std::to_string(e.kind);
    System::KovaString rest = e.text;
    bool first = true;
    // The body runs before the test, so an entry with an empty text still gets one line.
    // CAREER_splitText shortens rest on every pass, which is what ends the loop.
    do {
      const System::KovaString line = CAREER_splitText(kTickerWidth, rest);
      ++n;
      if (!player.empty()) GUI_replyAddIndexed(reply, n, "ticker_playerID", player.c_str());
      GUI_replyAddIndexed(reply, n, "ticker_logoID", logo.c_str());
      // Only the first line of an entry carries its kind; "na" marks the lines that continue it.
      // Player and logo are repeated on them.
      GUI_replyAddIndexed(reply, n, "ticker_type", first ? kind.c_str() : "na");
      GUI_replyAddIndexedStr(reply, n, "ticker_item", line);
      first = false;
    } while (rest.length() > 0);
  }
  GUI_replyAddNamedInt(reply, "ticker_num", n);
}
FE_DATA("data_ticker", dataTicker);

}  // namespace

System::KovaString CAREER_languageFormatTexts(std::int32_t id, const char* a, const char* b) {
  return GUI_format2(GUI::Language::instance()->getText(id).c_str(), a, b);
}

System::KovaString CAREER_splitText(std::int32_t width, System::KovaString& text) {
  // A copy, because text is overwritten before the returned head is cut from it.
  const std::string all = text.c_str();
  // A width below 1 counts as 1, so at least one character is taken each time and a caller's loop
  // cannot stand still.
  const auto w = static_cast<std::size_t>(std::max<std::int32_t>(width, 1));
  if (all.size() <= w) {
    text.assign("");
    return System::KovaString(all.c_str());
  }
  // Searches backwards from the last place in the width and stops before index 0, so the head is
  // never empty. With width 5, "ab cd ef" finds the blank at 2, returns "ab" and leaves "cd ef",
  // which then fits whole. Without a blank the text is cut hard at the width.
  for (std::size_t at = w - 1; at >= 1; --at)
    if (all[at] == ' ') {
      text.assign(all.substr(at + 1).c_str());
      return System::KovaString(all.substr(0, at).c_str());
    }
  text.assign(all.substr(w).c_str());
  return System::KovaString(all.substr(0, w).c_str());
}

void CAREER_resetSeasonNews() {
  g_seasonNews = 0;
  // The lists must be emptied along with the flag: in a fresh competition with matches to play,
  // collectSeasonEnd returns before it clears them, and the news would show the earlier teams.
  for (TeamList& l : g_lists) l = TeamList();
}
