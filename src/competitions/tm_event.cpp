/*
 * Generates injuries and holds the news, ticker and player texts that are waiting to be shown. An
 * injury is rolled in steps, category, severity, kind and days, each drawing from the same random
 * stream, so the order and number of draws decide the outcome. News items are built in place: the
 * setters fill the item behind the last queued one, pushNews closes it, and popNews moves the
 * oldest into a spare item for reading. The two announce methods build a text with the shared
 * format counter and write it into a ring, where new entries replace the oldest.
 */
#include "competitions/tm_event.h"

#include <cstring>
#include "competitions/tm_alloc.h"
#include "competitions/tmdb_bridge.h"
#include "competitions/tm_random.h"
#include "competitions/tm_season.h"
#include "competitions/tm_teamselect.h"
#include "db/image.h"
#include "db/loaders.h"
#include "db/query.h"
#include "platform/language.h"
#include "platform/memory.h"

namespace TM {

namespace {

Event* g_event = nullptr;

// The counts add up to the 38 kinds, and kFirstKind holds their running sums (0, 11, 14, 17 and so
// on). A change to one table needs the same change in the other and in the tables indexed by kind.
constexpr int kKindsPerCategory[INJURY_CATEGORIES] = {11, 3, 3, 4, 2, 4, 7, 4};
constexpr int kFirstKind[INJURY_CATEGORIES] = {0, 11, 14, 17, 21, 23, 27, 34};
// Duration class of each kind for severity 1, 2 and 3.
constexpr std::uint8_t kClass[INJURY_KINDS][3] = {
    {0, 0, 18},  {5, 8, 12},  {7, 9, 14}, {5, 8, 12},  {6, 9, 15}, {7, 10, 15}, {11, 15, 19}, {9, 12, 17},
    {5, 8, 12},  {1, 1, 18},  {1, 1, 18}, {6, 9, 12},  {5, 8, 12}, {1, 1, 19},  {5, 8, 12},   {5, 8, 12},
    {5, 8, 12},  {1, 1, 11},  {2, 3, 6},  {1, 4, 8},   {1, 1, 16}, {5, 6, 8},   {8, 9, 14},   {1, 6, 13},
    {1, 1, 13},  {1, 6, 13},  {1, 1, 12}, {4, 9, 12},  {1, 1, 12}, {1, 1, 12},  {1, 1, 12},   {6, 9, 13},
    {1, 1, 13},  {4, 6, 11},  {2, 3, 5},  {2, 2, 3},   {2, 0, 0},  {0, 6, 16}};
// Indexed by the duration class from kClass, together with kMaxDays. Where both hold the same
// number, as in class 14 with 56, the length is fixed.
constexpr int kMinDays[20] = {0, 1, 2, 3, 7, 7, 14, 14, 21, 28, 28, 42, 42, 56, 56, 84, 56, 84, 112, 168};
constexpr int kMaxDays[20] = {0, 1, 3, 7, 7, 14, 21, 28, 28, 42, 42, 56, 56, 84, 56, 84, 84, 112, 168, 200};
constexpr std::int32_t kKindNames[INJURY_KINDS] = {
    9332, 9333, 9334, 9335, 9336, 9337, 9338, 9339, 9340, 9341, 9342, 9343, 9344, 9345, 9329, 9330, 9331, 9312, 9313,
    9314, 9315, 9327, 9328, 9323, 9324, 9325, 9326, 9316, 9317, 9318, 9319, 9320, 9321, 9322, 9346, 9347, 9348, 9349};

std::uint32_t draw() { return Random::instance()->next(0); }

// The first category whose running weight exceeds r mod 100; 8 when the
// weights run out first.
int pickCategory(const int weights[8], int start) {
  // With weights 40, 25, 20 and r = 70 the sums run 40, 65, 85, so category 2 is picked. Weights
  // that add up to less than 100 from start on leave a chance of no category.
  const int r = static_cast<int>(draw() % 100);
  int sum = 0;
  for (int c = start; c < INJURY_CATEGORIES; ++c) {
    sum += weights[c];
    if (sum > r) return c;
  }
  return INJURY_CATEGORIES;
}

int severity() {
  // 0 to 74 gives severity 1, 75 to 94 severity 2 and 95 to 99 severity 3.
  const int r = static_cast<int>(draw() % 100);
  return r < 75 ? 1 : r < 95 ? 2 : 3;
}

int daysFor(int kind, int type) {
  // type must be 1 to 3 here, as it picks the column; complete's callers see to that.
  const int cls = kClass[kind][type - 1];
  const int lo = kMinDays[cls], hi = kMaxDays[cls];
  // Drawn even when the length is fixed, so every injury uses the same number of draws. The upper
  // bound is left out otherwise: class 8 has 21 and 28, and r = 10 gives 21 + 10 % 7 = 24 days.
  const int r = static_cast<int>(draw());
  return hi == lo ? lo : lo + r % (hi - lo);
}

// The kind and days of a category; category 8 (no injury) is no injury at
// all: type 0, no days, and no table is read with it.
void complete(Injury* injury, int cat) {
  injury->category = cat;
  if (cat >= INJURY_CATEGORIES) {
    // Overrides the severity already chosen by the caller.
    injury->type = 0;
    injury->days = 0;
    injury->kind = INJURY_KINDS;
    return;
  }
  // Category 3 has 4 kinds starting at 17, so this gives 17 to 20. The kind must be known before
  // the days, which depend on it.
  injury->kind = static_cast<std::int32_t>(draw() % kKindsPerCategory[cat]) + kFirstKind[cat];
  injury->days = daysFor(injury->kind, injury->type);
}

}  // namespace

std::int32_t injuryKindNameId(std::int32_t kind) { return kind >= 0 && kind < INJURY_KINDS ? kKindNames[kind] : 0; }

void Injury::rollRandom(bool flag) {
  static constexpr int kPlain[8] = {40, 25, 20, 4, 4, 3, 1, 3};
  // These weights add up to 90, so r from 90 to 99 ends without an injury; the plain ones add up
  // to 100.
  static constexpr int kFlagged[8] = {20, 15, 10, 10, 4, 18, 10, 3};
  // Only 0 and 1 go on, 2 in 100. The early return leaves category and kind untouched.
  if (draw() % 100 > 1) {
    type = 0;
    days = 0;
    return;
  }
  const int cat = pickCategory(flag ? kFlagged : kPlain, 0);
  // Must precede complete, which reads the severity to find the days.
  type = severity();
  complete(this, cat);
}

void Injury::fromMatch(bool flag, bool flag2, std::int32_t givenType) {
  static constexpr int kPlain[8] = {47, 31, 22, 33, 33, 25, 9, 0};
  static constexpr int kSecond[8] = {44, 33, 23, 24, 10, 43, 22, 0};
  // The flag starts the search at category 3. Both tables give 100 over categories 0 to 2; from 3
  // on the plain one gives 100 and the second 99, so there r = 99 means no injury. Category 7 has
  // weight 0 and is not picked.
  const int cat = pickCategory(flag2 ? kSecond : kPlain, flag ? 3 : 0);
  type = givenType;
  category = cat;
  if (type == 0) {
    days = 0;
    return;
  }
  // Keeps a type outside the table's three columns away from complete; the given type stays, with
  // no days.
  if (type < 1 || type > 3) {
    days = 0;
    return;
  }
  complete(this, cat);
}

std::int32_t Injury::textOffset() const {
  if (type < 1 || type > 3 || kind < 0 || kind >= INJURY_KINDS) return 0;
  // The duration class doubles as the text offset, so class 0 reads as nothing to tell.
  return kClass[kind][type - 1];
}

Event* Event::instance() { return createTagged(g_event, "TM::Event"); }
void Event::destroy() { destroyTagged(g_event); }

void Event::clearNews() {
  // Zeroes the item being filled as well, and works even while the queue is locked.
  newsCount_ = 0;
  std::memset(news_, 0, sizeof news_);
}

void Event::addTeam(std::int32_t team) {
  if (locked_ || newsCount_ >= NEWS) return;
  NewsItem& n = news_[newsCount_];
  // Item newsCount_ is the one still open. Teams beyond 32 are ignored.
  if (n.teamCount < 32) n.teams[n.teamCount++] = team;
}

void Event::setCompetition(std::int32_t competition, std::int32_t stageNumber) {
  if (locked_ || newsCount_ >= NEWS) return;
  news_[newsCount_].competition = competition;
  news_[newsCount_].stageNumber = stageNumber;
}

void Event::setDivision(std::int32_t division) {
  if (locked_ || newsCount_ >= NEWS) return;
  news_[newsCount_].division = division;
}

void Event::pushNews(std::int32_t kind) {
  if (locked_ || newsCount_ >= NEWS) return;
  // Closes the open item. The next one starts from zeros, because clearNews and popNews clear the
  // slots they free.
  news_[newsCount_++].kind = kind;
}

std::int32_t Event::popNews() {
  if (newsCount_ == 0) return 0;
  // The copy lets the caller read teams and division after the item has left the queue.
  spare_ = news_[0];
  for (int i = 1; i < NEWS; ++i) news_[i - 1] = news_[i];
  std::memset(&news_[NEWS - 1], 0, sizeof news_[NEWS - 1]);
  --newsCount_;
  // The item being filled moves down with the others.
  return spare_.kind;
}

// Only the write position goes back; the old texts stay until they are overwritten.
void Event::clearTicker() { tickerPosition_ = 0; }

void Event::format(std::string* text, const std::string& value) {
  const std::string placeholder = "{" + std::to_string(formatIndex_) + "}";
  std::size_t at = 0;
  while ((at = text->find(placeholder, at)) != std::string::npos) {
    // A backslash before the placeholder ends the search, so later occurrences in the text stay as
    // well.
    if (at > 0 && (*text)[at - 1] == '\\') break;
    text->replace(at, placeholder.size(), value);
    // Skips the inserted value, so a value containing the placeholder itself cannot cause an
    // endless loop.
    at += value.size();
  }
  ++formatIndex_;
}

void Event::announceFixture(const Fixture& f) {
  if (tickerOff_) return;
  DebugDB* bridge = DebugDB::instance();
  std::string text;
  // The counter is shared by all texts; without the reset the first value would look for a later
  // placeholder than {0}.
  resetFormat();
  if (f.r.played) {
    text = "{0} {1} - {2} {3}";
    format(&text, bridge->teamName(f.homeTeam));
    format(&text, std::to_string(f.r.homeGoals));
    format(&text, std::to_string(f.r.awayGoals));
    format(&text, bridge->teamName(f.awayTeam));
  } else {
    text = "{0} {1} {2}";
    format(&text, bridge->teamName(f.homeTeam));
    format(&text, GUI::Language::instance()->getText(5012).c_str());
    format(&text, bridge->teamName(f.awayTeam));
  }
  RingEntry& e = ticker_[tickerPosition_];
  e.text.assign(text.c_str());
  e.kind = 2;
  e.code = 490;
  e.id = f.homeTeam;
  e.secondId = TeamSelect::instance()->mapId(f.homeTeam);
  // After entry 31 the position returns to 0, and the oldest text is the next to be replaced.
  tickerPosition_ = (tickerPosition_ + 1) % TICKER;
}

void Event::announcePlayer(std::int32_t secondId, std::int32_t playerId, const Injury& injury) {
  const std::int32_t offset = injury.textOffset();
  // This and the two returns below come before the ring is touched, so a failed lookup uses up no
  // entry.
  if (offset == 0) return;
  namespace db = DB::PELUX;
  db::Database* d = db::selectMainDatabase();
  if (!d) return;
  db::RecordList rows = d->findTable(d->where(db::Condition("playerid", 0, playerId)), "players").selectAll();
  if (rows.size() == 0) return;
  // The offset is the duration class, so class 8 takes text 10833.
  std::string text = GUI::Language::instance()->getText(10825 + offset).c_str();
  resetFormat();
  format(&text, rows[0].getString("_fullname").c_str());
  format(&text, std::to_string(injuryKindNameId(injury.kind)));
  RingEntry& e = players_[playerPosition_];
  e.kind = 0;
  e.code = 0;
  e.id = playerId;
  e.secondId = secondId;
  e.text.assign(text.c_str());
  playerPosition_ = (playerPosition_ + 1) % PLAYER_NEWS;
}

void Event::clearMatchContext() { std::memset(context_, 0, sizeof context_); }

void Event::setFixtureKind(const Fixture& f, std::int32_t mode) {
  // In mode 0 the byte keeps its earlier value until clearMatchContext zeroes the record.
  if (mode == 0) return;
  context_[CONTEXT_FIXTURE_KIND] = f.stageKind == 2 ? 1 : 2;
}

}  // namespace TM
