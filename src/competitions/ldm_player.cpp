// The manager mode's players, teams and leagues (see ldm_player.h).
#include "competitions/ldm_player.h"

#include <cstring>
#include <map>
#include <new>
#include <tuple>

#include "competitions/ldm_database.h"
#include "competitions/ludo_data.h"
#include "db/image.h"
#include "db/query.h"
#include "platform/mathutil.h"
#include "platform/memory.h"

namespace LDM {

// Works out players' attributes, ratings, ages, salaries and contract terms from database rows and
// tuning tables, and groups players into teams and leagues. Player::create picks the class by
// team, and the virtual attribute and attributeAt then decide whether a rating sees raw columns or
// age-scaled values. positionRating weighs those attributes, overall blends three such ratings,
// and the contract methods start from that overall. A League owns its Teams and a Team its
// Players, so destroying the outer object frees the inner ones. While a ValueMemo lives, computed
// values are shared through one global map.
const char* const kAttributeNames[ATTRIBUTE_COUNT] = {
    "ballcontrol", "crossing",     "dribbling",    "handling", "heading",      "longballs",    "marking",
    "passing",     "punching",     "reflexes",     "rushing",  "tackling",     "throwing",     "shotaccuracy",
    "shotpower",   "acceleration", "aggression",   "jumping",  "pace",         "stamina",      "strength",
    "anticipation", "awareness",   "balance",      "determination"};

namespace {

LdmDatabase* ldb() { return LdmDatabase::instance(); }

// The position-weight slot of attribute index i (slots 5, 9 and 27 unused).
int weightSlot(int i) { return i < 5 ? i : i < 8 ? i + 1 : i + 2; }

std::int32_t clamp99(std::int32_t v) { return v < 0 ? 0 : v >= 100 ? 99 : v; }

// The object is placed in a MEM_alloc block, so it must go back through a destroy method
// (destructor, then MEM_free), never through delete. A refused allocation gives null.
template <class T>
T* makeTagged(const char* tag, std::int32_t a, std::int32_t b) {
  void* p = MEM_alloc(tag, sizeof(T), 0);
  return p ? new (p) T(a, b) : nullptr;
}

// The memo of a living ValueMemo: (team, player, what) -> value, what being
// an attribute index or MEMO_OVERALL.
constexpr std::int32_t MEMO_OVERALL = 100;
// Null whenever no ValueMemo lives; memoized takes that as the sign to compute afresh.
std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::int32_t>* g_memo = nullptr;
int g_memoDepth = 0;

template <class F>
std::int32_t memoized(std::int32_t team, std::int32_t player, std::int32_t what, F compute) {
  if (!g_memo) return compute();
  const auto key = std::make_tuple(team, player, what);
  const auto found = g_memo->find(key);
  if (found != g_memo->end()) return found->second;
  // compute may enter memoized again, as an overall does for each attribute it weighs, so the
  // result is stored under its key only after it returns.
  const std::int32_t v = compute();
  (*g_memo)[key] = v;
  return v;
}

}  // namespace

// Memos nest: the outermost one creates the map and inner ones just raise the depth, so they reuse
// values already kept.
ValueMemo::ValueMemo() {
  if (g_memoDepth++ == 0) g_memo = new std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::int32_t>();
}

ValueMemo::~ValueMemo() {
  // Values survive until the last living memo ends; an inner one ending must not drop the map its
  // outer one still uses.
  if (--g_memoDepth == 0) {
    delete g_memo;
    g_memo = nullptr;
  }
}

int attributeIndex(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < ATTRIBUTE_COUNT; ++i)
    if (std::strcmp(kAttributeNames[i], name) == 0) return i;
  return -1;
}

std::int32_t roundToInt(float x) {
  // Only NaN differs from itself; it becomes 0 here because the limit tests below would let it
  // through.
  if (!(x == x)) return 0;
  constexpr float LIMIT = 8388607.0f;
  if (x > LIMIT) x = LIMIT;
  if (x < -LIMIT) x = -LIMIT;
  // The sign is taken off first, so the platform conversion sees only values of zero or more and
  // both signs round alike.
  return x >= 0.0f ? MATH_floatToInt(x) : -MATH_floatToInt(-x);
}

// ---- Player ------------------------------------------------------------------

Player* Player::create(std::int32_t teamId, std::int32_t playerId) {
  // The user's team is tested first, so it gets PlayerUser even when it also counts as a
  // manager-league team.
  if (isUserTeam(teamId)) return makeTagged<PlayerUser>("LDM::PlayerUser instance", teamId, playerId);
  if (isManagerLeagueTeam(teamId)) return makeTagged<PlayeLeague>("LDM::PlayeLeague instance", teamId, playerId);
  void* p = MEM_alloc("LDM::Player instance", sizeof(Player), 0);
  return p ? new (p) Player(teamId, playerId) : nullptr;
}

void Player::destroy(Player* player) {
  if (!player) return;
  player->~Player();
  MEM_free(player);
}

std::int32_t Player::attribute(const char* name) { return raw(name); }
std::int32_t Player::attributeAt(const char* name, float) { return raw(name); }

std::int32_t Player::raw(const char* name) const { return ldb()->getInt("players", name, playerId_); }
std::int32_t Player::linkValue(const char* name) const {
  return ldb()->getInt2("jteamplayerlinks", name, teamId_, playerId_);
}
std::int32_t Player::leagueValue(const char* name) const {
  return ldb()->getInt("juserleagueplayers", name, playerId_);
}
bool Player::setLeagueValue(const char* name, std::int32_t value) const {
  return ldb()->setInt("juserleagueplayers", name, value, playerId_);
}

// These four values live in this object only; setCached changes no row, and they start at 0 in
// each new Player.
std::int32_t Player::cached(const char* name) const {
  if (!name) return 0;
  if (!std::strcmp(name, "_salary")) return salary_;
  if (!std::strcmp(name, "_transfermoney")) return transferMoney_;
  if (!std::strcmp(name, "_contractmoney")) return contractMoney_;
  if (!std::strcmp(name, "_contractyear")) return contractYear_;
  return 0;
}

void Player::setCached(const char* name, std::int32_t value) {
  if (!name) return;
  if (!std::strcmp(name, "_salary")) salary_ = value;
  else if (!std::strcmp(name, "_transfermoney")) transferMoney_ = value;
  else if (!std::strcmp(name, "_contractmoney")) contractMoney_ = value;
  else if (!std::strcmp(name, "_contractyear")) contractYear_ = value;
}

// Reseeding with the id before each draw makes the number the same on every call. It also resets
// the shared generator, so a sequence in progress elsewhere is lost.
std::uint32_t Player::personalNumber() const {
  MT_seed(static_cast<std::uint32_t>(playerId_));
  return MT_next();
}

std::int32_t Player::ageGroup() const { return raw("agerate2") + 5 * raw("agerate1") - 6; }

// Age runs in a cycle from s + 15 to t + 26 and then restarts at the youngest, one year per 96
// turns. With a personal number of 23, s is 5, t is 3 and span is 10: turn 0 gives k = 4 and age
// 24, turn 480 gives 29, and turn 576 wraps to 20.
std::int32_t Player::age() const {
  const std::int64_t turn = ldb()->firstInt("jgamesystem", "turnno");
  const std::uint32_t v = personalNumber();
  const std::int64_t s = v % 6, t = v % 10;
  const std::int64_t span = t - s + 12;  // at least 7
  std::int64_t k = (turn / 96 - s + 9) % span;
  // The remainder takes the sign of a negative dividend, so it is lifted back into 0 to span - 1.
  if (k < 0) k += span;
  return static_cast<std::int32_t>(k + s + 15);
}

// Returns which preferred position first matches the category, 0 being the best, or 3 when none
// does.
std::int32_t Player::fit(std::int32_t category) const {
  if (positionCategory(raw("preferredposition1")) == category) return 0;
  if (positionCategory(raw("preferredposition2")) == category) return 1;
  if (positionCategory(raw("preferredposition3")) == category) return 2;
  return 3;
}

std::int32_t Player::positionRating(std::int32_t category) {
  LUDO::LudoData* data = LUDO::LudoData::instance();
  if (!LUDO::LudoData::ready()) return 0;
  // The last weight slot of a category holds the divisor, not the weight of an attribute.
  const float divisor = data->positionWeight(LUDO::LudoTables::WEIGHT_SLOTS - 1, category);
  if (!(divisor > 0.0f)) return 0;  // a missing position (category 16) weighs nothing
  float sum = 0.0f;
  for (int i = 0; i < ATTRIBUTE_COUNT; ++i) {
    const float w = data->positionWeight(weightSlot(i), category);
    // attribute is virtual, so league players are rated on their values at their age. Skipping
    // zero weights also saves the database reads behind each one.
    if (w != 0.0f) sum += w * static_cast<float>(attribute(kAttributeNames[i]));
  }
  const float r = sum / divisor;
  return r > 0.0f ? roundToInt(r) : 0;
}

std::int32_t Player::ratingWithFit(std::int32_t category, std::int32_t fit) {
  if (!LUDO::LudoData::ready()) return 0;
  return roundToInt(static_cast<float>(positionRating(category)) * LUDO::LudoData::instance()->fitFactor(fit));
}

std::int32_t Player::overall() {
  // MEMO_OVERALL lies above the attribute indices 0-24, so an overall cannot collide with an
  // attribute of the same player.
  return memoized(teamId_, playerId_, MEMO_OVERALL, [this] { return computeOverall(); });
}

// The first position counts in full, the second 5% and the third 3%, each rounded before adding:
// ratings of 80, 60 and 70 give 80 + 3 + 2 = 85.
std::int32_t Player::computeOverall() {
  const std::int32_t c1 = positionCategory(raw("preferredposition1"));
  const std::int32_t c2 = positionCategory(raw("preferredposition2"));
  const std::int32_t c3 = positionCategory(raw("preferredposition3"));
  const std::int32_t o = roundToInt(static_cast<float>(positionRating(c1)) * 1.0f) +
                         roundToInt(static_cast<float>(positionRating(c2)) * 0.05f) +
                         roundToInt(static_cast<float>(positionRating(c3)) * 0.03f);
  return o < 0 ? 0 : o >= 100 ? 99 : o;
}

// Pay per game, from a base that grows with the fifth power of the overall. An overall of 80 gives
// a base of 13607; with a factor of 1 and 38 games that is 1360700 / 38 = 35807, the fraction
// dropped.
std::int32_t Player::salary(std::int32_t overall) {
  if (!LUDO::LudoData::ready()) return 0;
  const float o = static_cast<float>(overall);
  const std::int32_t base = roundToInt(o * o * o * o * o * 0.000004f + 500.0f);
  const float f = LUDO::LudoData::instance()->salaryFactor(ldb()->getInt("ludoleagueplayers", "actual", playerId_));
  const std::int32_t s = roundToInt(static_cast<float>(base) * f);
  Team* team = Team::createPlain(teamId_);
  const std::int32_t g = team ? team->gamesPerSeason() : 0;
  Team::destroy(team);
  // A league of fewer than two teams plays no games: no salary.
  if (g <= 0) return 0;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(s) * 100u / static_cast<std::uint32_t>(g));
}

std::int32_t Player::contractYears(std::int32_t overall) {
  if (!LUDO::LudoData::ready()) return 0;
  const std::int32_t a = age();
  const std::uint32_t r = personalNumber();
  // r % 10 is the t of age(), so t + 26 is his oldest age. In his last three years of the cycle he
  // gets one year: with t = 3, from age 27 to 29.
  if (static_cast<std::int32_t>(r % 10) - a + 27 <= 3) return 1;
  std::int32_t d = LUDO::LudoData::instance()->contractChance(a) + roundToInt(static_cast<float>(overall) * 0.5f);
  d = d < 0 ? 0 : d > 99 ? 99 : d;
  // Tries five years, then four, three and two, with a fresh draw each time and a threshold 10
  // higher. With d = 40 the draws must be at most 40, 50, 60 and 70; if all fail, one year.
  // Repeated calls can therefore differ.
  for (std::int32_t n = 3; n >= 0; --n)
    if (d + 10 * (3 - n) >= static_cast<std::int32_t>(MATH_random() % 100)) return n + 2;
  return 1;
}

// Needs salary_ set and the contract year already stored, since it reads the year from the row and
// not from contractYear_. The season's pay is scaled by the age, year and value factors; an age
// factor rising from 0.8 to 0.9 adds 0.01 to d.
std::int32_t Player::contractMoney() {
  if (!LUDO::LudoData::ready()) return 0;
  LUDO::LudoData* data = LUDO::LudoData::instance();
  const std::int32_t a = age();
  const std::int32_t g = ageGroup();
  const float d = data->contractAgeFactor(a);
  const float f1 = data->ageFactor(g, a - 15);
  const float f0 = data->ageFactor(g, a - 16);  // a 15-year-old reads index 0 twice
  const float b = data->contractValueFactor(ldb()->getInt("ludoleagueplayers", "actual", playerId_));
  Team* team = Team::createPlain(teamId_);
  const std::int32_t games = team ? team->gamesPerSeason() : 0;
  Team::destroy(team);
  const float s = static_cast<float>(salary_) * static_cast<float>(games);
  const float y = data->contractYearFactor(ldb()->getInt("ludoleagueplayers", "contractyear", playerId_));
  return roundToInt((y * ((f1 - f0) * 0.1f + d) + b) * s);
}

// Takes the raw column as the value at his youngest age, whose factor is y, and scales it to
// factor x. Raw 60 with y = 0.8 and x = 1.0 gives 75; a move bonus of 0.5 times a movehistory of 4
// makes it 77.
std::int32_t Player::leagueAttribute(const char* name, float x) const {
  const int i = attributeIndex(name);
  if (i < 0 || !LUDO::LudoData::ready()) return 0;
  LUDO::LudoData* data = LUDO::LudoData::instance();
  const float d = static_cast<float>(raw(name));
  const float y = data->ageFactor(ageGroup(), static_cast<std::int32_t>(personalNumber() % 6));
  const std::int32_t p1 = raw("preferredposition1"), p2 = raw("preferredposition2");
  // Without a second position the first stands in for both halves of the pair.
  const std::int32_t row = data->pairRow(positionCategory(p1), positionCategory(p2 < 0 ? p1 : p2));
  const float m = static_cast<float>(ldb()->getInt("ludoleagueplayers", "movehistory", playerId_));
  // A youngest-age factor of 0 would divide by nothing: the raw value stands.
  const float aged = y > 0.0f ? d * x / y : d;
  return clamp99(roundToInt(aged + data->moveBonus(row, i) * m));
}

// ---- PlayeLeague and PlayerUser ------------------------------------------------

std::int32_t PlayeLeague::attribute(const char* name) {
  const int i = attributeIndex(name);
  // Unknown names skip the memo: they all share index -1 and would overwrite one another's key.
  if (i < 0) return computeAttribute(name);
  return memoized(teamId_, playerId_, i, [&] { return computeAttribute(name); });
}

std::int32_t PlayeLeague::computeAttribute(const char* name) {
  const float x = LUDO::LudoData::ready() ? LUDO::LudoData::instance()->ageFactor(ageGroup(), age() - 15) : 0.0f;
  // The virtual call lets PlayerUser add its offset, so the memo keeps the final value.
  return attributeAt(name, x);
}

std::int32_t PlayeLeague::attributeAt(const char* name, float x) { return leagueAttribute(name, x); }

std::int32_t PlayerUser::attributeAt(const char* name, float x) {
  // The name serves as a column here, so an unknown one is stopped before the read. The league
  // value is already clamped when the offset is added: 99 with -3 gives 96, 97 with 5 gives 99.
  const std::int32_t offset = attributeIndex(name) < 0 ? 0 : ldb()->getInt("juserteamplayers", name, playerId_);
  return clamp99(leagueAttribute(name, x) + offset);
}

void PlayeLeague::updateContract() {
  contractYear_ = contractYears(overall());
  ldb()->setInt("ludoleagueplayers", "contractyear", contractYear_, playerId_);
}

void PlayerUser::updateContract() {
  // One overall serves both calls, and salary_ must be set before contractMoney multiplies by it.
  const std::int32_t o = overall();
  salary_ = salary(o);
  contractYear_ = contractYears(o);
  // The money is priced on the contract year written first.
  ldb()->setInt("ludoleagueplayers", "contractyear", contractYear_, playerId_);
  contractMoney_ = contractMoney();
  ldb()->setInt("juserteamplayers", "contractmoney", contractMoney_, playerId_);
}

// ---- Team and League --------------------------------------------------------------

Team* Team::create(std::int32_t teamId) {
  // A first key of -1 looks the league up by team alone; a team without a link reads league 0.
  const std::int32_t league = ldb()->getInt2("leagueteamlinks", "leagueid", -1, teamId);
  const std::int32_t userTeam = ldb()->firstInt("juserteam", "teamid");
  const std::int32_t userLeague = ldb()->getInt2("leagueteamlinks", "leagueid", -1, userTeam);
  Team* team = nullptr;
  if (league == userLeague) {
    void* p = MEM_alloc("LDM::TeamUser instance", sizeof(TeamUser), 0);
    if (p) team = new (p) TeamUser(teamId);
  } else {
    team = createPlain(teamId);
  }
  if (team) team->loadPlayers();
  return team;
}

// Loads no players: playerCount stays 0 until loadPlayers runs, which playerById and playerAt do
// themselves.
Team* Team::createPlain(std::int32_t teamId) {
  void* p = MEM_alloc("LDM::Team instance", sizeof(Team), 0);
  return p ? new (p) Team(teamId) : nullptr;
}

void Team::destroy(Team* team) {
  if (!team) return;
  team->~Team();
  MEM_free(team);
}

Team::~Team() {
  for (std::int32_t i = 0; i < count_; ++i) Player::destroy(players_[i]);
}

void Team::loadPlayers() {
  // A filled team is not loaded twice; one that came out empty is queried again on the next call.
  if (count_ > 0) return;
  DB::PELUX::RowList rows = ldb()->selectJoined("jteamplayerlinks", "players", teamId_);
  rows.sortBy("position");
  for (std::int32_t i = 0; i < rows.size() && count_ < MAX_PLAYERS; ++i) {
    Player* p = Player::create(teamId_, rows[i].getInt("playerid"));
    if (p) players_[count_++] = p;
  }
}

// The fallback to the first player means a caller that needs this exact player must compare
// playerId() on the result.
Player* Team::playerById(std::int32_t playerId) {
  loadPlayers();
  for (std::int32_t i = 0; i < count_; ++i)
    if (players_[i]->playerId() == playerId) return players_[i];
  return count_ > 0 ? players_[0] : nullptr;
}

Player* Team::playerAt(std::int32_t index) {
  loadPlayers();
  return index >= 0 && index < count_ ? players_[index] : nullptr;
}

std::int32_t Team::userValue(const char* name) const { return ldb()->getInt("juserteam", name, teamId_); }

// Counting the teams builds the whole League, with every team and its players, and frees it again,
// so this is costly in a loop. A league of one team gives 0, an empty one -2.
std::int32_t Team::gamesPerSeason() const {
  const League league(ldb()->getInt2("leagueteamlinks", "leagueid", -1, teamId_));
  return league.gamesPerSeason();
}

League::League(std::int32_t leagueId) : leagueId_(leagueId) {
  namespace db = DB::PELUX;
  db::Database* d = db::selectMainDatabase();
  // Without a database or the link table the league stays empty.
  if (!d || d->tableDefinition("leagueteamlinks") == db::NO_RECORD) return;
  db::RecordList rows = d->findTable(d->where(db::Condition("leagueid", 0, leagueId_)), "leagueteamlinks").selectAll();
  for (std::int32_t i = 0; i < rows.size() && count_ < MAX_TEAMS; ++i) {
    Team* t = Team::create(rows[i].getInt("teamid"));
    if (t) teams_[count_++] = t;
  }
}

League::~League() {
  for (std::int32_t i = 0; i < count_; ++i) Team::destroy(teams_[i]);
}

}  // namespace LDM
