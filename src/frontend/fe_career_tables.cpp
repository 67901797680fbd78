// The standings pages: the season's competitions and their groups, and one
// group as a sorted league table or as a list of results.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "competitions/tm_control_facade.h"
#include "competitions/tm_teamselect.h"
#include "competitions/tmdb_bridge.h"
#include "frontend/fe_career.h"
#include "frontend/fe_career_screens.h"
#include "frontend/fe_tables.h"
#include "frontend/fe_text.h"
#include "platform/language.h"

namespace {

// One request lists the season's competitions with the name and kind of every group; the other
// takes a competition and a group number and writes that group. For the second, groupType checks
// both numbers and picks tableView or resultsView, which rely on that check and do not repeat it.
// buildRoundIndex runs for a competition before its groups are read, and its count bounds the
// group number. Group 0 of competition 0 is special: its rows come from the season's per-team
// records and it shows all twenty columns.
constexpr std::int32_t kEmptySlotText = 9661;
// Text set beside the goals of the side that resultScore picks as winner on penalties.
constexpr std::int32_t kDeciderMarkText = 2040;
constexpr std::int32_t kNotPlayedText = 7187;
// Caption and description of the table's columns, in column order.
constexpr std::int32_t kCaptions[20][2] = {
    {9150, 9170}, {9151, 9171}, {9153, 9173}, {9152, 9172}, {9154, 9174}, {9155, 9175}, {9156, 9176},
    {9157, 9177}, {9158, 9178}, {9159, 9179}, {9160, 9180}, {9161, 9181}, {9162, 9182}, {9163, 9183},
    {9164, 9184}, {9165, 9185}, {9166, 9186}, {9167, 9187}, {9168, 9188}, {9169, 9189}};
// The first eight columns are the overall figures, played to goal difference; the home and away
// figures start at index 8.
constexpr int kShortColumns = 8;
// The most results one reply carries; any beyond it are not written.
constexpr int kResultRoom = 400;

// How addColumn writes a number: cut to its low eight bits, through the word helper, or as a full
// integer.
enum class Width { Byte, Word, Int };

System::KovaString caption(std::int32_t id) { return GUI_languageString(id, 0); }

// Team id 0 stands for a slot not yet filled and gets a fixed text instead of a database lookup.
std::string teamName(std::int32_t team) {
  if (team == 0) return GUI_languageString(kEmptySlotText, 0).c_str();
  return TM::DebugDB::instance()->teamName(team);
}

// The competition id of slot c (a career's league first).
std::int32_t competitionIdOf(int c) {
  TM::CompetitionControl* control = TM::CompetitionControl::instance();
  if (c == 0 && control->mode() == TM::CompetitionControl::MODE_CAREER) return control->career().leagueId();
  const std::int32_t id = TM::TeamSelect::instance()->competitionInSlot(c);
  // Slot 0 falls back to the selection's key when it holds no id; other slots return their 0
  // unchanged.
  return c == 0 && id == 0 ? TM::TeamSelect::instance()->key() : id;
}

// The view of group g of competition c: 0 a table, 1 results, -1 none.
int groupType(int c, int g) {
  TM::CompetitionControl* control = TM::CompetitionControl::instance();
  // The range test on c comes first, so buildRoundIndex below is never called with a competition
  // outside the season.
  if (!control || !control->season() || c < 0 || c >= control->competitionCount()) return -1;
  if (g < 0 || g >= control->buildRoundIndex(c)) return -1;
  const std::int32_t kind = control->roundEntryKind(c, g);
  // Kinds other than 0 and 1 have no view here, and the request for such a group is left
  // unanswered.
  return kind == 0 || kind == 1 ? kind : -1;
}

void dataTableComp(System::KovaString& reply, const GUI::UrlParams&) {
  TM::CompetitionControl* control = TM::CompetitionControl::instance();
  // Without a control object or a season the reply holds just num_comp 0.
  const int count = control && control->season() ? control->competitionCount() : 0;
  GUI_replyAddNamedInt(reply, "num_comp", count);
  for (int c = 0; c < count; ++c) {
    GUI_replyAddIndexedStr(reply, c + 1, "name", CAREER_competitionName(c));
    const int groups = control->buildRoundIndex(c);
    GUI_replyAddIndexedInt(reply, c + 1, "group_num", groups);
    for (int g = 0; g < groups; ++g) {
      // roundName returns the text id and may fill in this number, which then goes into the text
      // as its argument.
      std::int32_t number = 0;
      const std::int32_t text = TM::TeamSelect::roundName(competitionIdOf(c), g, &number);
      char key[48];
      // Both indexes count from 1 in the key: competition 1, group 2 gives group_name2_3.
      std::snprintf(key, sizeof key, "group_name%d_%d", c + 1, g + 1);
      GUI_replyAddNamedStr(reply, key, GUI_languageString(text, number));
      std::snprintf(key, sizeof key, "group_type%d_%d", c + 1, g + 1);
      // The kind goes out raised by one, so a table is 1 and a results list 2, unlike the 0 and 1
      // groupType returns.
      GUI_replyAddNamedInt(reply, key, control->roundEntryKind(c, g) + 1);
    }
  }
}
FE_DATA("data_table_comp", dataTableComp);

// Larger points, goal difference and goals first; then names, letter case
// ignored (an empty slot ties with anything level with it).
bool rowBefore(const TM::TeamSeasonStats& a, const TM::TeamSeasonStats& b) {
  if (a.points != b.points) return a.points > b.points;
  // On equal points, 20-10 and 25-15 are both +10, so the next test puts the side with 25 goals
  // first.
  const int da = a.goalsFor - a.goalsAgainst, db = b.goalsFor - b.goalsAgainst;
  if (da != db) return da > db;
  if (a.goalsFor != b.goalsFor) return a.goalsFor > b.goalsFor;
  if (a.teamId == 0 || b.teamId == 0) return false;
  return strcasecmp(teamName(a.teamId).c_str(), teamName(b.teamId).c_str()) < 0;
}

// The key is "table_" followed by the column's caption text, so it changes with the language. The
// headings sent as table_attribute use the same captions.
void addColumn(System::KovaString& reply, int column, int row, std::int32_t value, Width width) {
  System::KovaString key("table_");
  key.append(caption(kCaptions[column][0]));
  if (width == Width::Byte) {
    // Keeps the low eight bits as an unsigned number: 38 stays 38, and 256 would read 0.
    GUI_replyAddStrIndexed(reply, row, key, System::KovaString::fromInt(value & 0xFF));
  } else if (width == Width::Word) {
    CAREER_replyAddIndexedWord(reply, row, key, value);
  } else {
    GUI_replyAddStrIndexed(reply, row, key, System::KovaString::fromInt(value));
  }
}

// Collects the group's rows, orders them and writes them with their headings. It expects a season
// and a group that groupType has accepted.
void tableView(System::KovaString& reply, int c, int g) {
  TM::CompetitionControl* control = TM::CompetitionControl::instance();
  std::vector<TM::TeamSeasonStats> rows;
  const bool first = c == 0 && g == 0;
  if (first) {
    // The league's rows are the season's per-team records of the teams in
    // its first stage.
    TM::Season* season = control->season();
    // A season without stages has no league to show; the reply then gets no table_num either.
    if (season->stageCount() < 1) return;
    const TM::Stage& stage = season->stage(0);
    // The cap on teamCount keeps the range inside the stage's slot array.
    const std::set<std::int32_t> inStage(stage.slots, stage.slots + std::min<int>(stage.teamCount, TM::STAGE_MAX_SLOTS));
    for (int i = 0; i < season->teamCount(); ++i) {
      TM::TeamSeasonStats r{};
      control->roundTableRow(0, 0, i, &r);
      // The loop covers every team of the season, so teams from outside the first stage are
      // dropped here.
      if (inStage.count(r.teamId)) rows.push_back(r);
    }
  } else {
    const int n = control->roundEntryTeamCount(c, g);
    for (int i = 0; i < n; ++i) {
      TM::TeamSeasonStats r{};
      control->roundTableRow(c, g, i, &r);
      rows.push_back(r);
    }
  }
  // Pointers are sorted instead of the records. Nothing may be added to rows from here on, as a
  // reallocation would leave them dangling.
  std::vector<const TM::TeamSeasonStats*> order;
  for (const TM::TeamSeasonStats& r : rows) order.push_back(&r);
  std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return rowBefore(*a, *b); });
  // A group without rows sends all twenty headings and table_num 0.
  const int columns = first || rows.empty() ? 20 : kShortColumns;
  int i = 0;
  for (const TM::TeamSeasonStats* r : order) {
    ++i;
    GUI_replyAddIndexed(reply, i, "table_name", teamName(r->teamId).c_str());
    GUI_replyAddIndexedInt(reply, i, "number", i);
    // The order has to follow kCaptions. All twenty are filled for each team, but a short table
    // sends just the first eight.
    const struct {
      std::int32_t value;
      Width width;
    } values[20] = {
        {r->played, Width::Byte},        {r->won, Width::Byte},
        {r->drawn, Width::Byte},         {r->lost, Width::Byte},
        {r->points, Width::Word},        {r->goalsFor, Width::Word},
        {r->goalsAgainst, Width::Word},  {r->goalsFor - r->goalsAgainst, Width::Int},
        {r->homeWon, Width::Byte},       {r->homeDrawn, Width::Byte},
        {r->homeLost, Width::Byte},      {r->homeGoalsFor, Width::Word},
        {r->homeGoalsAgainst, Width::Word}, {r->homeGoalsFor - r->homeGoalsAgainst, Width::Int},
        {r->awayWon, Width::Byte},       {r->awayDrawn, Width::Byte},
        {r->awayLost, Width::Byte},      {r->awayGoalsFor, Width::Word},
        {r->awayGoalsAgainst, Width::Word}, {r->awayGoalsFor - r->awayGoalsAgainst, Width::Int},
    };
    for (int k = 0; k < columns; ++k) addColumn(reply, k, i, values[k].value, values[k].width);
  }
  GUI_replyAddNamedInt(reply, "table_num", static_cast<std::int32_t>(rows.size()));
  for (int j = 0; j < columns; ++j) {
    GUI_replyAddIndexedStr(reply, j + 1, "table_attribute", caption(kCaptions[j][0]));
    GUI_replyAddIndexedStr(reply, j + 1, "table_attribute_des", caption(kCaptions[j][1]));
  }
  GUI_replyAddNamedInt(reply, "table_attributeTotal", columns);
}

// Writes "2 - 1" for a match without penalties. Otherwise the mark goes beside one side's goals,
// and the extra space is at the end when the home side has more penalties, at the start when it
// has not.
System::KovaString resultScore(const TM::RoundResultRow& r) {
  if (!r.played) return GUI_languageString(kNotPlayedText, 0);
  char text[96];
  if (r.homePenalties == 0 && r.awayPenalties == 0) {
    std::snprintf(text, sizeof text, "%d - %d", r.homeGoals, r.awayGoals);
    return System::KovaString(text);
  }
  const std::string mark = GUI_languageString(kDeciderMarkText, 0).c_str();
  // A legState of 2 moves the mark to the other number. With goals 1-1 and penalties 4-3 it stands
  // beside the home goals, but beside the away goals when legState is 2.
  const bool swapped = r.legState == 2;
  if (r.homePenalties > r.awayPenalties && !swapped)
    std::snprintf(text, sizeof text, "%d%s - %d ", r.homeGoals, mark.c_str(), r.awayGoals);
  else if (r.homePenalties > r.awayPenalties)
    std::snprintf(text, sizeof text, "%d - %d%s ", r.homeGoals, r.awayGoals, mark.c_str());
  else if (swapped)
    std::snprintf(text, sizeof text, " %d%s - %d", r.homeGoals, mark.c_str(), r.awayGoals);
  else
    std::snprintf(text, sizeof text, " %d - %d%s", r.homeGoals, r.awayGoals, mark.c_str());
  return System::KovaString(text);
}

void resultsView(System::KovaString& reply, int c, int g) {
  std::vector<TM::RoundResultRow> rows(kResultRoom);
  // The call is told the buffer's size, and the clamp turns a negative count into an empty list.
  const int n = std::clamp(TM::CompetitionControl::instance()->roundResults(c, g, rows.data(), kResultRoom), 0,
                           kResultRoom);
  GUI_replyAddNamedInt(reply, "table_num", n);
  for (int i = 0; i < n; ++i) {
    const TM::RoundResultRow& r = rows[i];
    GUI_replyAddIndexed(reply, i + 1, "group_home_name", teamName(r.homeTeam).c_str());
    GUI_replyAddIndexed(reply, i + 1, "group_away_name", teamName(r.awayTeam).c_str());
    GUI_replyAddIndexedStr(reply, i + 1, "group_score", resultScore(r));
    // These two fields carry the penalties, not the goals, which are already in group_score. They
    // are left out unless the match was played and went to extra time.
    if (r.played && r.extraTime) {
      GUI_replyAddIndexedInt(reply, i + 1, "group_home_score", r.homePenalties);
      GUI_replyAddIndexedInt(reply, i + 1, "group_away_score", r.awayPenalties);
    }
  }
}

void dataTableStats(System::KovaString& reply, const GUI::UrlParams& params) {
  // 1-based on the page; past the season's count answers nothing.
  const int c = CAREER_boundedInt(params, "comp_index", 1, TM::Season::MAX_COMPETITIONS, 0) - 1;
  // A number outside 1 to 16 falls back to 0 and so becomes -1, which groupType refuses; the reply
  // then stays as it was.
  const int g = CAREER_boundedInt(params, "group", 1, 16, 0) - 1;
  const int type = groupType(c, g);
  if (type == 0)
    tableView(reply, c, g);
  else if (type == 1)
    resultsView(reply, c, g);
}
FE_DATA("data_table_stats", dataTableStats);

}  // namespace
