/*
 * Holds the loaded profiles in fixed places, converts them to and from byte records, and credits
 * won matches to them. A loaded record is parsed into a temporary profile, copied to the place
 * with its id or to the next free one, and then given its points from its awards. After a match,
 * accomplishmentText marks the beaten team, pays out awards and leaves a reply text that
 * answerAccomplishments hands over later. Teams, texts, clock and options come through the
 * installed services, which should be in place before the first call of instance, since that
 * already makes default profiles.
 */
#include "db/profiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "db/savefile.h"
#include "db/savesys.h"
#include "platform/config.h"
#include "platform/exit.h"
#include "platform/language.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "platform/wstr.h"
#include "platform/calllog.h"
#include "platform/guirequests.h"

namespace GUI {

// The order is part of the saved data: a league's position picks its award, 48 + index, and its
// text lines. League 60 sits at index 2, so completing it gives award 50; moving entries would
// give old award flags another meaning.
const std::int32_t PROFILE_LEAGUE_KEY_IDS[PROFILE_LEAGUE_KEYS] = {13, 14, 60, 61, 19, 20, 16,  17,  53, 54, 31, 32, 83,
                                                                  4,  56, 39, 50, 41, 80, 1,  189, 308, 10, 7,  78, 76};

// Entries 0 to 47 belong to the tasks and 48 to 73 to the 26 league keys in their order. Entries
// 74 to 79 are reached neither by recordResult nor by leagueCompleted.
const std::int32_t PROFILE_AWARD_POINTS[PROFILE_AWARDS] = {
    10000, 5000, 5000, 5000, 10000, 5000, 10000, 5000, 10000, 5000,  // 0-9
    10000, 5000, 5000, 5000, 5000,  5000, 5000,  5000, 5000,  5000,  // 10-19
    5000,  5000, 5000, 15000, 5000, 7500, 2500,  2000, 5000,  2500,  // 20-29
    2500,  5000, 5000, 5000, 2500,  5000, 2500,  2500, 2500,  2500,  // 30-39
    2500,  2500, 2500, 2500, 2500,  2500, 2500,  2500, 1500,  1000,  // 40-49
    1000,  1000, 1500, 1000, 1500,  1000, 1500,  1000, 1500,  1000,  // 50-59
    1000,  1000, 1000, 1000, 1000,  1000, 1000,  1000, 1000,  1000,  // 60-69
    1000,  1000, 1000, 1000, 100000, 50000, 10000, 0,   0,     0,     // 70-79
};

const std::int32_t PROFILE_LEVEL_THRESHOLDS[5] = {10000, 25000, 50000, 100000, 500000};

namespace {

// Unused accomplishment slots hold this id, so the list stays ascending.
constexpr std::int32_t kNoTeam = 0x7FFFFFFF;
constexpr int kLineTable = 160;

// Byte offsets of the saved record.
constexpr std::size_t kSide = 0, kController = 4, kReserved = 8, kIdLow = 12, kIdHigh = 16, kName = 20,
                      kFirstName = 52, kLastName = 84, kMyTeam = 116, kMyLeague = 118, kBalls = 120, kSeconds = 132,
                      kLastAccounting = 136, kResults = 144, kResultBytes = 22, kAccState = 1200, kAcc = 1204,
                      kAccBytes = 8, kAwards = 4956, kSetPlays = 5036, kOptions = 5084, kPreset = 9180;

ProfileServices g_services = {};
std::int32_t g_taskTitleIds[PROFILE_TASKS] = {};
std::int32_t g_lineIds[kLineTable] = {};

// The manager is built in this static storage on first use and its destructor is not run, which is
// why an exit handler releases its text.
alignas(ProfileManager) unsigned char g_storage[sizeof(ProfileManager)];
ProfileManager* g_manager = nullptr;

std::uint32_t get32(const std::uint8_t* p) { return BYTES_readLE(p, 4); }
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(BYTES_readLE(p, 2)); }
void put32(std::uint8_t* p, std::uint32_t v) { BYTES_writeLE(p, v, 4); }
void put16(std::uint8_t* p, std::uint32_t v) { BYTES_writeLE(p, v, 2); }

// Copies at most 15 units and terminates.
// Cut to the field on a character boundary: a pair of surrogates that does
// not fit whole is left out whole.
void copyName(char16_t* dst, const char16_t* src) {
  // The loop stops one short of the field, so a source without a terminator is read for at most 15
  // units. With 14 letters followed by a surrogate pair, the fifteenth unit is a lone first half
  // and is dropped again.
  int i = 0;
  for (; src && i < PROFILE_NAME_UNITS - 1 && src[i]; ++i) dst[i] = src[i];
  if (i > 0 && dst[i - 1] >= 0xD800 && dst[i - 1] < 0xDC00) --i;
  // Filling the whole rest, not just one terminator, keeps remains of a longer earlier name out of
  // the saved record.
  for (; i < PROFILE_NAME_UNITS; ++i) dst[i] = 0;
}

std::uint32_t systemNow() { return static_cast<std::uint32_t>(std::time(nullptr)); }

std::uint32_t now() { return g_services.now ? g_services.now() : systemNow(); }

std::int32_t teamsOf(std::int32_t league, std::int32_t* out) {
  if (!g_services.teamsOfLeague) return 0;
  // The count is bounded on both sides because callers use it as a loop limit and to step through
  // arrays with room for 40 ids per league.
  const std::int32_t n = g_services.teamsOfLeague(league, out, PROFILE_TEAMS_PER_LEAGUE);
  return std::clamp(n, 0, PROFILE_TEAMS_PER_LEAGUE);
}

bool linkClaims(std::int32_t league) {
  if (g_services.linkClaimsLeague) return g_services.linkClaimsLeague(league);
  return league == 402 || league == 403;
}

void freeAccomplishmentText() {
  if (g_manager) g_manager->releaseText();
}

// UTF-16 to the reply's UTF-8.
System::KovaString utf8(const char16_t* text) {
  System::KovaWString wide(text ? text : u"");
  return wide.toUtf8();
}

}  // namespace

std::int32_t PROFILE_leagueIndex(std::int32_t leagueId) {
  for (int i = 0; i < PROFILE_LEAGUE_KEYS; ++i)
    if (PROFILE_LEAGUE_KEY_IDS[i] == leagueId) return i;
  // An unknown league gets the same answer as league 13, the first key, so the caller cannot tell
  // the two apart.
  return 0;
}

void PROFILES_setServices(const ProfileServices* services) { g_services = services ? *services : ProfileServices{}; }

void PROFILES_setTextIds(const std::int32_t* taskTitles, const std::int32_t* lines) {
  // Whole tables are copied: the caller's arrays must hold 48 title ids and 160 line ids, even if
  // fewer are in use.
  if (taskTitles) std::memcpy(g_taskTitleIds, taskTitles, sizeof g_taskTitleIds);
  if (lines) std::memcpy(g_lineIds, lines, sizeof g_lineIds);
}

const char16_t* PROFILES_text(std::int32_t id, const char16_t* fallback) {
  const char16_t* text = nullptr;
  // An installed text service replaces the language tables altogether; when it has no text for an
  // id, the fallback is used and the tables are not asked. An empty text counts as none.
  if (g_services.text) {
    text = g_services.text(id);
  } else if (id > 0) {
    text = Language::instance()->getWideText(id);
  }
  return text && *text ? text : fallback;
}

// --- Profile ---------------------------------------------------------------------------

void Profile::makeDefault() {
  // Clearing the raw bytes works because the class holds plain numbers and arrays; a member with
  // its own constructor or storage would be destroyed by this. It must come first, since the steps
  // below fill in what is not zero.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  side = PROFILE_NO_SIDE;
  controller = -1;
  // The default name: text 9103 with "{0}" standing for the profile number 1.
  const char16_t* pattern = PROFILES_text(PROFILE_DEFAULT_NAME_TEXT, u"Profile {0}");
  char16_t name[PROFILE_NAME_UNITS] = {};
  int n = 0;
  for (int i = 0; pattern[i] && n < PROFILE_NAME_UNITS - 1; ++i) {
    // Each comparison runs only if the one before matched, so the look-ahead does not pass the
    // terminator. "Profile {0}" becomes "Profile 1": one unit is written, and i moves on by 2 here
    // and by 1 in the loop.
    if (pattern[i] == u'{' && pattern[i + 1] == u'0' && pattern[i + 2] == u'}') {
      name[n++] = u'1';
      i += 2;
    } else {
      name[n++] = pattern[i];
    }
  }
  copyName(name_, name);
  copyName(firstName_, name);
  copyName(lastName_, name);
  setId(System::makeUniqueStamp());
  if (g_services.setPlayDefaults) g_services.setPlayDefaults(this);
  if (g_services.optionsSnapshot) {
    if (const char* snapshot = g_services.optionsSnapshot())
      std::snprintf(options, sizeof options, "%s", snapshot);
  }
  for (auto& ball : balls) ball = 1;
  // State 1 means not built. The entries still get the highest id, so a search in the unbuilt list
  // stays ordered and finds nothing.
  accomplishmentState = 1;
  for (auto& entry : accomplishments) entry = {kNoTeam, 0, 0};
}

void Profile::setName(const char* text) {
  System::KovaString narrow(text ? text : "");
  System::KovaWString wide = narrow.toWide();
  copyName(name_, wide.c_str());
}

void Profile::setName(const char16_t* text) { copyName(name_, text); }

void Profile::setFirstName(const char* escaped) {
  // Every escape and every byte gives one unit, so the text's length bounds it.
  const std::size_t length = escaped ? std::strlen(escaped) : 0;
  char16_t* wide = static_cast<char16_t*>(MEM_alloc("GUI::Profile", static_cast<std::int32_t>(2 * (length + 1)), 0));
  // Without memory the old first name stays. A null text, by contrast, goes through as an empty
  // one and clears the name.
  if (!wide) return;
  WSTR_fromEscaped(wide, escaped ? escaped : "");
  copyName(firstName_, wide);
  MEM_free(wide);
}

void Profile::setFirstName(const char16_t* text) { copyName(firstName_, text); }
void Profile::setLastName(const char16_t* text) { copyName(lastName_, text); }

void Profile::setLastName(const char* escaped) {
  const std::size_t length = escaped ? std::strlen(escaped) : 0;
  char16_t* wide = static_cast<char16_t*>(MEM_alloc("GUI::Profile", static_cast<std::int32_t>(2 * (length + 1)), 0));
  if (!wide) return;
  WSTR_fromEscaped(wide, escaped ? escaped : "");
  copyName(lastName_, wide);
  MEM_free(wide);
}

std::int32_t Profile::controlEntry(int location, int choice) const {
  if (location < 0 || location >= PROFILE_SETPLAY_LOCATIONS || choice < 0 || choice >= PROFILE_SETPLAY_CHOICES)
    return 0;
  return setPlays[location][choice];
}

void Profile::setControlEntry(int location, int choice, std::int32_t value) {
  if (location < 0 || location >= PROFILE_SETPLAY_LOCATIONS || choice < 0 || choice >= PROFILE_SETPLAY_CHOICES)
    return;
  setPlays[location][choice] = static_cast<std::uint16_t>(value);
}

// Gives the even numbers from 2 to 12, two more for each threshold passed. A threshold has to be
// exceeded: 10000 points are still level 2, 10001 are level 4, and 30000 pass two thresholds for
// level 6.
std::int32_t Profile::level() const {
  int n = 0;
  while (n < 5 && awardPoints > PROFILE_LEVEL_THRESHOLDS[n]) ++n;
  return 2 * n + 2;
}

std::int32_t Profile::pointsFromAwards() const {
  std::int32_t points = 0;
  for (int k = 0; k < PROFILE_AWARDS; ++k) {
    if (!awards[k]) continue;
    // A task flag counts at least once, even with no recorded result. Task 0 with three results
    // gives 3 * 10000 = 30000 points; a league award, which has no result list, is counted once.
    const std::int32_t times = k < PROFILE_TASKS && results[k].count > 1 ? results[k].count : 1;
    points += PROFILE_AWARD_POINTS[k] * times;
  }
  return points;
}

std::int32_t Profile::awardsAchieved() const {
  std::int32_t n = 0;
  for (std::uint8_t flag : awards) n += flag != 0;
  return n;
}

std::int32_t Profile::resultsCount(int task) const {
  if (task < 0 || task >= PROFILE_TASKS) return 0;
  // The bound also protects resultPair, which checks its index against this number; an unknown
  // task yields 0 and so has no valid pair.
  return std::min<std::int32_t>(results[task].count, PROFILE_RESULTS_PER_TASK);
}

bool Profile::resultPair(int task, int b, std::int32_t* value, std::int32_t* second) const {
  if (b < 0 || b >= resultsCount(task)) return false;
  if (value) *value = results[task].pairs[b][0];
  if (second) *second = results[task].pairs[b][1];
  return true;
}

std::int32_t Profile::taskTitleTextId(int task) {
  return task >= 0 && task < PROFILE_TASKS ? g_taskTitleIds[task] : 0;
}

void Profile::buildAccomplishments() {
  // Building sets the flags of the whole list to zero, so a built list must not be built again. A
  // list built while no team service is installed is empty but counts as built too, so the service
  // has to come first.
  if (accomplishmentState == 2) return;
  std::int32_t ids[PROFILE_LEAGUE_KEYS * PROFILE_TEAMS_PER_LEAGUE];
  int n = 0;
  for (std::int32_t league : PROFILE_LEAGUE_KEY_IDS) n += teamsOf(league, ids + n);
  // findTeam does a binary search and needs ascending ids. Equal ids are kept: a team that two
  // leagues report takes two entries, and the search settles on the first of them for reading and
  // for writing.
  std::sort(ids, ids + n);
  // The list has 469 places; a larger set of teams keeps its lowest ids.
  if (n > PROFILE_ACCOMPLISHMENTS) {
    PRINT_print(PRINT_GENERAL, "Profile: %d teams for %d accomplishment places\n", n, PROFILE_ACCOMPLISHMENTS);
    n = PROFILE_ACCOMPLISHMENTS;
  }
  for (int i = 0; i < PROFILE_ACCOMPLISHMENTS; ++i) accomplishments[i] = {i < n ? ids[i] : kNoTeam, 0, 0};
  accomplishmentState = 2;
}

const ProfileAccomplishment* Profile::findTeam(std::int32_t teamId) const {
  // Unused places hold this id, so without the check a search for it would return an empty place
  // as if it were a team.
  if (teamId == kNoTeam) return nullptr;
  const ProfileAccomplishment* end = accomplishments + PROFILE_ACCOMPLISHMENTS;
  const ProfileAccomplishment* at = std::lower_bound(
      accomplishments, end, teamId, [](const ProfileAccomplishment& e, std::int32_t id) { return e.teamId < id; });
  return at != end && at->teamId == teamId ? at : nullptr;
}

ProfileAccomplishment* Profile::findTeam(std::int32_t teamId) {
  // Both overloads share one search. Casting const away is valid because this overload runs on a
  // profile that is not const.
  return const_cast<ProfileAccomplishment*>(static_cast<const Profile*>(this)->findTeam(teamId));
}

bool Profile::beaten(std::int32_t teamId) const {
  const ProfileAccomplishment* e = findTeam(teamId);
  return e && e->beaten;
}

bool Profile::completed(std::int32_t teamId) const {
  const ProfileAccomplishment* e = findTeam(teamId);
  return e && e->completed;
}

bool Profile::setBeaten(std::int32_t teamId) {
  // The list has to exist before a flag can be set, whereas beaten and completed just answer false
  // for a list not yet built.
  buildAccomplishments();
  ProfileAccomplishment* e = findTeam(teamId);
  if (!e) return false;
  e->beaten = 1;
  return true;
}

void Profile::award(std::int32_t k, std::int32_t leagueKey) {
  if (k < 0 || k >= PROFILE_AWARDS) return;
  // Points are added on each call, also when the flag is set already, because a task can be
  // achieved repeatedly.
  awardPoints += PROFILE_AWARD_POINTS[k];
  awards[k] = 1;
  // Task awards end here. Awards from 48 on also mark the teams of the given league as completed.
  if (k <= 47) return;
  buildAccomplishments();
  std::int32_t ids[PROFILE_TEAMS_PER_LEAGUE];
  const std::int32_t n = teamsOf(leagueKey, ids);
  for (std::int32_t i = 0; i < n; ++i)
    if (ProfileAccomplishment* e = findTeam(ids[i])) e->completed = 1;
  if (leagueKey == 76)
    if (ProfileAccomplishment* e = findTeam(234)) e->completed = 1;
}

void Profile::recordResult(std::int32_t task, std::int32_t value, std::int32_t second) {
  if (task < 0 || task >= PROFILE_TASKS) return;
  ProfileTaskResults& r = results[task];
  // There is room for five results. From the sixth on the pair is dropped and the count stays at
  // 5, but the award below is still paid.
  if (r.count < PROFILE_RESULTS_PER_TASK) {
    r.pairs[r.count][0] = static_cast<std::uint16_t>(value);
    r.pairs[r.count][1] = static_cast<std::uint16_t>(second);
    ++r.count;
  }
  // The task number is below 48 here, so award returns before it looks at its league argument.
  award(task, task);
}

bool Profile::leagueCompleted(std::int32_t leagueKey) {
  buildAccomplishments();
  std::int32_t ids[PROFILE_TEAMS_PER_LEAGUE];
  const std::int32_t n = teamsOf(leagueKey, ids);
  if (n == 0) return false;  // a league without teams is never completed
  for (std::int32_t i = 0; i < n; ++i) {
    const ProfileAccomplishment* e = findTeam(ids[i]);
    // A team that found no place in the list counts as not beaten, so its league cannot be
    // completed.
    if (!e || !e->beaten) return false;
  }
  for (std::int32_t i = 0; i < n; ++i)
    if (ProfileAccomplishment* e = findTeam(ids[i])) e->completed = 1;
  award(48 + PROFILE_leagueIndex(leagueKey), leagueKey);
  return true;
}

void Profile::store(std::uint8_t* out) const {
  // Clearing first gives the gaps that no later line writes, such as the padding after the ball
  // flags and the place of the award points, a fixed value. The caller must provide room for the
  // full 9184 bytes.
  std::memset(out, 0, PROFILE_RECORD_SIZE);
  put32(out + kSide, static_cast<std::uint32_t>(side));
  put32(out + kController, static_cast<std::uint32_t>(controller));
  put32(out + kReserved, static_cast<std::uint32_t>(reserved));
  put32(out + kIdLow, idLow);
  put32(out + kIdHigh, idHigh);
  for (int i = 0; i < PROFILE_NAME_UNITS; ++i) {
    put16(out + kName + 2 * i, name_[i]);
    put16(out + kFirstName + 2 * i, firstName_[i]);
    put16(out + kLastName + 2 * i, lastName_[i]);
  }
  put16(out + kMyTeam, myTeam);
  put16(out + kMyLeague, myLeague);
  std::memcpy(out + kBalls, balls, PROFILE_BALLS);
  put32(out + kSeconds, secondsPlayed);
  put32(out + kLastAccounting, lastAccounting);
  for (int t = 0; t < PROFILE_TASKS; ++t) {
    // Task 2 starts at 144 + 2 * 22 = 188: its count is there, its first pair at 190 and 192, its
    // second at 194 and 196.
    std::uint8_t* r = out + kResults + kResultBytes * t;
    put16(r, results[t].count);
    for (int p = 0; p < PROFILE_RESULTS_PER_TASK; ++p) {
      put16(r + 2 + 4 * p, results[t].pairs[p][0]);
      put16(r + 4 + 4 * p, results[t].pairs[p][1]);
    }
  }
  put32(out + kAccState, accomplishmentState);
  for (int i = 0; i < PROFILE_ACCOMPLISHMENTS; ++i) {
    std::uint8_t* e = out + kAcc + kAccBytes * i;
    put32(e, static_cast<std::uint32_t>(accomplishments[i].teamId));
    e[4] = accomplishments[i].beaten;
    e[5] = accomplishments[i].completed;
  }
  std::memcpy(out + kAwards, awards, PROFILE_AWARDS);
  for (int l = 0; l < PROFILE_SETPLAY_LOCATIONS; ++l)
    for (int c = 0; c < PROFILE_SETPLAY_CHOICES; ++c) put16(out + kSetPlays + 2 * (3 * l + c), setPlays[l][c]);
  std::memcpy(out + kOptions, options, PROFILE_OPTIONS_BYTES);
  out[kOptions + PROFILE_OPTIONS_BYTES - 1] = 0;
  put32(out + kPreset, static_cast<std::uint32_t>(controllerPreset));
}

bool Profile::parse(const std::uint8_t* in, std::size_t length) {
  // The length is checked before any field is touched, so a refused record leaves the profile as
  // it was. The fixed offsets below rely on this check.
  if (!in || length != PROFILE_RECORD_SIZE) return false;
  const std::int32_t points = awardPoints;
  side = static_cast<std::int32_t>(get32(in + kSide));
  controller = static_cast<std::int32_t>(get32(in + kController));
  reserved = static_cast<std::int32_t>(get32(in + kReserved));
  idLow = get32(in + kIdLow);
  idHigh = get32(in + kIdHigh);
  // The units go through a local array because a field in the record may lack its terminator;
  // copyName cuts it to 15 units and ends it.
  char16_t text[PROFILE_NAME_UNITS];
  for (int i = 0; i < PROFILE_NAME_UNITS; ++i) text[i] = get16(in + kName + 2 * i);
  copyName(name_, text);
  for (int i = 0; i < PROFILE_NAME_UNITS; ++i) text[i] = get16(in + kFirstName + 2 * i);
  copyName(firstName_, text);
  for (int i = 0; i < PROFILE_NAME_UNITS; ++i) text[i] = get16(in + kLastName + 2 * i);
  copyName(lastName_, text);
  myTeam = get16(in + kMyTeam);
  myLeague = get16(in + kMyLeague);
  std::memcpy(balls, in + kBalls, PROFILE_BALLS);
  secondsPlayed = get32(in + kSeconds);
  lastAccounting = get32(in + kLastAccounting);
  for (int t = 0; t < PROFILE_TASKS; ++t) {
    const std::uint8_t* r = in + kResults + kResultBytes * t;
    // An unbounded count from the record would let resultsCount-based loops and pointsFromAwards
    // work with more results than there are pairs.
    results[t].count = std::min<std::uint16_t>(get16(r), PROFILE_RESULTS_PER_TASK);
    for (int p = 0; p < PROFILE_RESULTS_PER_TASK; ++p) {
      results[t].pairs[p][0] = get16(r + 2 + 4 * p);
      results[t].pairs[p][1] = get16(r + 4 + 4 * p);
    }
  }
  // A list that is not marked built, or whose ids are out of order, is built
  // again on first need.
  accomplishmentState = get32(in + kAccState) == 2 ? 2 : 1;
  for (int i = 0; i < PROFILE_ACCOMPLISHMENTS; ++i) {
    const std::uint8_t* e = in + kAcc + kAccBytes * i;
    accomplishments[i] = {static_cast<std::int32_t>(get32(e)), static_cast<std::uint8_t>(e[4] ? 1 : 0),
                          static_cast<std::uint8_t>(e[5] ? 1 : 0)};
    // Equal neighbours are accepted, since buildAccomplishments can produce them. A falling id
    // would mislead the binary search, so it marks the list as not built.
    if (i && accomplishments[i].teamId < accomplishments[i - 1].teamId) accomplishmentState = 1;
  }
  // Discarding the list also discards its beaten and completed flags. The award flags are stored
  // apart from it and are kept.
  if (accomplishmentState != 2)
    for (auto& entry : accomplishments) entry = {kNoTeam, 0, 0};
  for (int k = 0; k < PROFILE_AWARDS; ++k) awards[k] = in[kAwards + k] ? 1 : 0;
  for (int l = 0; l < PROFILE_SETPLAY_LOCATIONS; ++l)
    for (int c = 0; c < PROFILE_SETPLAY_CHOICES; ++c) setPlays[l][c] = get16(in + kSetPlays + 2 * (3 * l + c));
  std::memcpy(options, in + kOptions, PROFILE_OPTIONS_BYTES);
  options[PROFILE_OPTIONS_BYTES - 1] = 0;
  controllerPreset = static_cast<std::int32_t>(get32(in + kPreset));
  awardPoints = points;
  return true;
}

void Profile::copyFrom(const Profile& other) {
  const std::int32_t points = awardPoints;
  // The raw copy takes along id, names and list state. It relies on the class having no members
  // that own storage; the points of the target are put back afterwards.
  std::memcpy(static_cast<void*>(this), &other, sizeof *this);
  awardPoints = points;
}

// --- ProfileManager ----------------------------------------------------------------------

ProfileManager::ProfileManager() {
  for (Profile& p : profiles_) p.makeDefault();
}

ProfileManager* ProfileManager::instance() {
  if (!g_manager) {
    calllog::record("ProfileManager::instance");
    // g_manager is still null while the constructor runs, and the constructor calls services
    // through makeDefault. Those services must therefore not call instance themselves.
    g_manager = new (g_storage) ProfileManager();
    EXIT_addHandler(freeAccomplishmentText);
  }
  return g_manager;
}

void ProfileManager::reset() {
  // The default records get new ids, so an id remembered from before the reset no longer finds a
  // profile. Services and text ids stay installed.
  for (Profile& p : profiles_) p.makeDefault();
  count_ = 0;
  current_ = 0;
  releaseText();
}

void ProfileManager::releaseText() { text_.assign(""); }

// current_ starts at 0 and changes only to 0 or to an index checked by selectCurrent, so this
// returns a record even when no profile is loaded.
Profile* ProfileManager::current() { return profile(current_); }

Profile* ProfileManager::profile(std::int32_t i) { return i >= 0 && i < PROFILE_MAX ? &profiles_[i] : nullptr; }

std::int32_t ProfileManager::side(std::int32_t i) const {
  return i >= 0 && i < PROFILE_MAX ? profiles_[i].side : PROFILE_NO_SIDE;
}

void ProfileManager::setProfileState(std::int32_t i, std::int32_t side, std::int32_t controller) {
  if (i < 0 || i >= PROFILE_MAX) return;
  profiles_[i].side = side;
  profiles_[i].controller = controller;
}

std::int32_t ProfileManager::findByController(std::int32_t controller) const {
  // The search covers loaded profiles, not the default records behind them. Asking for -1 finds
  // the first loaded profile without a controller.
  for (std::int32_t i = 0; i < count_; ++i)
    if (profiles_[i].controller == controller) return i;
  return -1;
}

std::int32_t ProfileManager::findById(std::uint64_t id) const {
  for (std::int32_t i = 0; i < count_; ++i)
    if (profiles_[i].id() == id) return i;
  return -1;
}

void ProfileManager::choose(std::int32_t i) {
  if (i < 0 || i >= count_) return;
  std::int32_t highest = 0;
  for (std::int32_t k = 0; k < count_; ++k) highest = std::max(highest, profiles_[k].reserved);
  // With marks 2, 5 and 0, choosing the third profile gives it 6, while choosing the second leaves
  // its 5. If no profile has a mark yet, the chosen one gets 1.
  if (profiles_[i].reserved < highest || highest == 0) profiles_[i].reserved = highest + 1;
  selectCurrent(i);
}

std::int32_t ProfileManager::lastChosen() const {
  std::int32_t best = 0;
  // The strict comparison lets the lower index win when marks are equal, so with no marks at all
  // the answer is 0.
  for (std::int32_t k = 1; k < count_; ++k)
    if (profiles_[k].reserved > profiles_[best].reserved) best = k;
  return count_ > 0 ? best : 0;
}

void ProfileManager::selectCurrent(std::int32_t i) {
  if (i < 0 || i >= PROFILE_MAX) return;
  current_ = i;
  Profile& p = profiles_[i];
  // The options are applied before the language setting is read, so that a language they bring
  // along is the one used below.
  if (g_services.applyOptions) g_services.applyOptions(p.options, sizeof p.options);
  Language* language = Language::instance();
  const char* code = CONFIG_getString("OPTIONS/TEXT_LANGUAGE");
  // A missing or unavailable language is replaced by the system's, or by the first one if that is
  // unavailable too. The replacement is written to the configuration, so later readers see the
  // same choice.
  if (!code || !language->isAvailable(code)) {
    const char* fallback = language->isAvailable(language->systemCode()) ? language->systemCode()
                                                                           : language->firstCode();
    if (fallback) {
      char copy[Language::CODE_CHARS + 1];
      std::snprintf(copy, sizeof copy, "%s", fallback);
      CONFIG_setString("OPTIONS/TEXT_LANGUAGE", copy);
      code = CONFIG_getString("OPTIONS/TEXT_LANGUAGE");
    }
  }
  if (code) language->select(code);
  GUIO::instance()->reloadCardTexts();
}

bool ProfileManager::addLoaded(const std::uint8_t* record, std::size_t length) {
  Profile loaded;
  // parse leaves the award points alone and a local profile starts with undefined contents, so the
  // defaults must be set first.
  loaded.makeDefault();
  if (!loaded.parse(record, length)) {
    PRINT_alert("Profile load refused: a profile record is %u bytes, not %zu\n", PROFILE_RECORD_SIZE, length);
    return false;
  }
  return addLoadedProfile(loaded);
}

bool ProfileManager::addLoadedProfile(const Profile& loaded) {
  if (!addProfile(loaded)) return false;
  // The record holds no points: the loaded awards give them back (a profile
  // that earned more in this run keeps its own count).
  Profile& kept = profiles_[findById(loaded.id())];
  // For a newly added profile the kept value is 0, so the points from the awards count. For a
  // replaced one with 20000 points and loaded awards worth 15000, the 20000 stay.
  kept.awardPoints = std::max(kept.awardPoints, loaded.pointsFromAwards());
  return true;
}

bool ProfileManager::addProfile(const Profile& profile) {
  // The id is looked up before the room is checked, so a loaded profile can still be replaced when
  // all ten places are taken.
  const std::int32_t at = findById(profile.id());
  if (at >= 0) {
    profiles_[at].copyFrom(profile);
    return true;
  }
  if (count_ >= PROFILE_MAX) {
    PRINT_alert("Profile refused: %d profiles are loaded already\n", PROFILE_MAX);
    return false;
  }
  profiles_[count_].copyFrom(profile);
  // copyFrom keeps the points of the place it writes to; a new profile must not inherit them.
  profiles_[count_].awardPoints = 0;
  ++count_;
  return true;
}

bool ProfileManager::changeId(std::uint64_t oldId, std::uint64_t newId) {
  const std::int32_t at = findById(oldId);
  if (at < 0) return false;
  // The new id should not belong to another loaded profile, because findById stops at the first
  // match and would hide the later one.
  profiles_[at].setId(newId);
  return true;
}

std::uint8_t* ProfileManager::makeSaveCopy(std::uint64_t id, const char16_t* title) {
  const std::int32_t at = findById(id);
  if (at < 0) return nullptr;
  // Options and title are written to the loaded profile itself, not just to the copy, and they
  // remain there even if the block cannot be allocated. The caller receives the block and has to
  // free it.
  Profile& p = profiles_[at];
  if (g_services.optionsSnapshot) {
    if (const char* snapshot = g_services.optionsSnapshot()) std::snprintf(p.options, sizeof p.options, "%s", snapshot);
  }
  if (title) p.setName(title);
  auto* block = static_cast<std::uint8_t*>(MEM_alloc("GUI::TempProfile", PROFILE_RECORD_SIZE, 0));
  if (!block) return nullptr;
  p.store(block);
  return block;
}

void ProfileManager::startPlayTime() {
  calllog::record("ProfileManager::startPlayTime");
  const std::uint32_t t = now();
  // Must run before the first accumulatePlayTime of a match: a new profile's mark is 0, and the
  // next accounting would add all seconds since 1970.
  for (std::int32_t i = 0; i < count_; ++i)
    if (profiles_[i].side != PROFILE_NO_SIDE) profiles_[i].lastAccounting = t;
}

void ProfileManager::accumulatePlayTime() {
  calllog::record("ProfileManager::accumulatePlayTime");
  const std::uint32_t t = now();
  for (std::int32_t i = 0; i < count_; ++i) {
    Profile& p = profiles_[i];
    if (p.side == PROFILE_NO_SIDE) continue;
    // A clock that went backwards adds nothing.
    if (t > p.lastAccounting) p.secondsPlayed += t - p.lastAccounting;
    // Moving the mark lets this be called repeatedly without counting time twice. From a mark of
    // 1000, a call at 1090 adds 90; if the clock then shows 1050, nothing is added and counting
    // goes on from 1050.
    p.lastAccounting = t;
  }
}

void ProfileManager::accomplishmentText(std::int32_t task, std::int32_t leagueKey, std::int32_t team0,
                                        std::int32_t team1, std::int32_t goals0, std::int32_t goals1,
                                        std::int32_t result) {
  GuioStatus* status = GuioStatus::instance();
  status->setSavedOfType(SAVE_CAREER, false);
  status->setSavedOfType(SAVE_TOURNAMENT, false);
  // For a claimed league the saved marks are already cleared, but no flags or awards change and
  // the text of an earlier match stays.
  if (linkClaims(leagueKey)) return;
  text_.assign("");
  GUI_replyAddNamed(text_, "temp_var", "1");
  const std::int32_t counter = 0;
  if (goals0 != goals1) {
    // With goals 1 to 3 the winner is side 1, team0 is the beaten team and team1 the winning one.
    // A draw does not get here and credits nobody.
    const std::int32_t winner = goals1 >= goals0 ? 1 : 0;
    const std::int32_t beatenTeam = winner == 1 ? team0 : team1;
    const std::int32_t winningTeam = winner == 0 ? team0 : team1;
    const std::int32_t leagueIndex = PROFILE_leagueIndex(leagueKey);
    bool anyLine = false;
    for (std::int32_t u = 1; u <= count_; ++u) {
      Profile& p = profiles_[u - 1];
      // Counts from 1 because it is part of the key. A first profile that completes the league and
      // a task gets user1_acc1_line1 and user1_acc2_line1, and user1_acc_num is line - 1 = 2.
      std::int32_t line = 1;
      char key[48];
      if (p.side == winner) {
        // Must come before leagueCompleted, which looks at the beaten flags and would otherwise
        // miss the team beaten in this match.
        p.setBeaten(beatenTeam);
        if (p.leagueCompleted(leagueKey)) {
          std::snprintf(key, sizeof key, "user%d_acc%d_line1", u, line);
          GUI_replyAddNamedStr(text_, key, utf8(PROFILES_text(g_lineIds[leagueIndex + 48], u"")));
          ++line;
          anyLine = true;
        }
        // A task of -1 stands for a match without a task: the win can still complete the league,
        // but no result is recorded.
        if (task != -1) {
          p.recordResult(task, result, winningTeam);
          std::snprintf(key, sizeof key, "user%d_acc%d_line1", u, line);
          GUI_replyAddNamedStr(text_, key, utf8(PROFILES_text(g_lineIds[leagueIndex], u"")));
          ++line;
          anyLine = true;
        }
      }
      // Written for profiles that did not win as well, with the number 0, so the numbering of the
      // users has no gaps.
      std::snprintf(key, sizeof key, "user%d_acc_num", u);
      GUI_replyAddNamedInt(text_, key, line - 1);
    }
    if (anyLine) {
      // If any profile has a line, the names of all loaded profiles are listed, since the keys
      // above use the same numbering.
      GUI_replyAddNamedInt(text_, "user_num", count_);
      for (std::int32_t j = 1; j <= count_; ++j)
        GUI_replyAddIndexedStr(text_, j, "username", utf8(profiles_[j - 1].name()));
    } else {
      GUI_replyAddNamedInt(text_, "user_num", 0);
    }
  }
  GUI_replyAddNamedInt(text_, "bio_num", counter);
}

void ProfileManager::answerAccomplishments(const UrlParams& params, System::KovaString& reply) {
  if (Profile* p = current()) p->buildAccomplishments();
  // The text is copied before it may be cleared. Without "complete" it stays, and the next request
  // gets the same answer.
  reply.assign(text_.c_str());
  if (params.has("complete")) text_.assign("");
}

}  // namespace GUI
