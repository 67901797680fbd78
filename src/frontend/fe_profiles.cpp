// The profile screens: making and editing user profiles, choosing the active
// one, the list with each profile's progress, the 80 tasks with their rewards
// and completion, the kits a profile has unlocked in a league and the trophy
// room of the competitions it won. The profiles live in the profile manager;
// these handlers read and change them there.
#include <cstdint>
#include <cstdio>
#include <string>

#include "competitions/tmdb_bridge.h"
#include "db/profiles.h"
#include "db/savefile.h"
#include "db/savesys.h"
#include "frontend/fe_tables.h"
#include "platform/language.h"

namespace {

using GUI::Profile;
using GUI::ProfileManager;

// Tasks are numbered from 1 up to and including this, while the profile's flags and the award
// points are indexed from 0.
constexpr std::int32_t kTasks = GUI::PROFILE_TASK_TOTAL;
// Sizes the trophy table and bounds the trophy room's loop, so a new competition needs a table
// entry and a name text as well.
constexpr std::int32_t kCompetitions = GUI::PROFILE_TASKS;
// The capacity of the team buffer in hallKits.
constexpr std::int32_t kKitTeams = GUI::PROFILE_TEAMS_PER_LEAGUE;
// Every task's first reward, and the text a second reward of none shows.
constexpr std::int32_t kFirstReward = 9641;
// Can't be 0, because 0 is a real second reward: tasks from 79 on have it and still report two
// rewards.
constexpr std::int32_t kNoSecondReward = -1;

// Task i + 1: its text id, and its second reward (kNoSecondReward for none).
// The points are the profile's award points of the task.
struct TaskRow {
  std::int32_t text;
  std::int32_t secondReward;
};

// The text ids run in blocks with gaps between them: task 6 gives 9565 and task 7 gives 9568. Task
// 47 has an id outside the run, so the offset drops by one after it: 46 gives 9607 and 48 gives
// 9608. Tasks from 78 on keep text 0.
constexpr TaskRow taskRow(std::int32_t task) {
  std::int32_t text = 0;
  if (task <= 6) text = 9559 + task;
  else if (task <= 46) text = 9561 + task;
  else if (task == 47) text = 5787;
  else if (task <= 54) text = 9560 + task;
  else if (task <= 77) text = 9562 + task;
  std::int32_t second = kNoSecondReward;
  // Tasks not matched here, such as 1 to 27 or 50, have a single reward.
  if (task == 28) second = 9642;
  else if (task >= 29 && task <= 48) second = 9643;
  else if (task == 49 || task == 53 || task == 55 || (task >= 57 && task <= 59) || task == 65 || task == 68 ||
           task == 71)
    second = 9644;
  else if (task == 75) second = 9645;
  else if (task == 76) second = 9646;
  else if (task == 77 || task == 78) second = 9648;
  else if (task >= 79) second = 0;
  return {text, second};
}

// Competitions of the trophy room: the name's text id and the trophy shown.
constexpr std::int32_t kTrophyNumbers[kCompetitions] = {
    13, 13, 13, 13, 19, 19, 16,  16,  53,  53,  33,  33,  83,  4,   58, 39,  50,  41,  80,  10,  189, 342, 342, 64,
    69, 64, 341, 341, 341, 341, 341, 341, 55, 18, 18, 341, 341, 341, 341, 43, 52, 56, 82, 6, 191, 341, 341, 341};

// Takes the 0-based competition index, the same one used for the results and kTrophyNumbers. Ids
// run in blocks with single exceptions between: 26 gives 9375, 27 gives 9587, 38 gives 9598 and 43
// gives 9603.
std::int32_t competitionNameText(std::int32_t i) {
  if (i <= 24) return 9119 + i;
  if (i <= 26) return 9374 + (i - 25);
  if (i <= 36) return 9587 + (i - 27);
  if (i == 37) return 9605;
  if (i == 38) return 9598;
  if (i == 39) return 9194;
  if (i == 40) return 9193;
  return 9601 + (i - 41);
}

ProfileManager* manager() { return ProfileManager::instance(); }

// The loaded profile of a 1-based index; null outside the loaded ones.
Profile* profileAt(std::int32_t oneBased) {
  // The screens count profiles from 1 and the manager from 0, so index 1 is the manager's profile
  // 0. Callers must check for null.
  if (oneBased < 1 || oneBased > manager()->loadedCount()) return nullptr;
  return manager()->profile(oneBased - 1);
}

// A missing parameter becomes an empty string rather than a null pointer.
System::KovaWString wideOf(const GUI::UrlParams& params, const char* key) {
  const char* value = params.getString(key);
  return System::KovaString(value ? value : "").toWide();
}

System::KovaString teamName(std::int32_t team) {
  return System::KovaString(TM::DebugDB::instance()->teamName(team).c_str());
}

// Levels start one below the stars: level 0 shows one star.
std::int32_t stars(const Profile& profile) { return profile.level() + 1; }

void userProfile(const GUI::UrlParams& params) {
  // An index of a loaded profile edits it; any higher one makes a new profile, whatever the exact
  // number. With two loaded, 3 and 7 both append.
  const std::int32_t index = params.getInt("profileindex");
  if (index < 1) return;
  const std::int32_t league = params.has("myleague") ? params.getInt("myleague") : 1;
  // Shared by both paths, so an edited and a new profile take the same fields from the request.
  auto fill = [&](Profile& p) {
    p.setName(wideOf(params, "profilename").c_str());
    p.setFirstName(wideOf(params, "firstname").c_str());
    p.setLastName(wideOf(params, "lastname").c_str());
    p.setOptionA(params.getInt("myteam"));
    p.setOptionB(league);
  };
  GUI::GuioStatus* status = GUI::GuioStatus::instance();
  if (Profile* existing = profileAt(index)) {
    fill(*existing);
    // Comes after fill, so the save entry gets the new name.
    status->setTitle(existing->id(), existing->name(), false);
    return;
  }
  if (manager()->loadedCount() >= GUI::PROFILE_MAX) return;
  Profile made;
  // Defaults first, then the request's values over them; the other order would lose what the user
  // entered.
  made.makeDefault();
  fill(made);
  // The save entry is added only once the manager has accepted the profile, so a refused one
  // leaves no entry behind.
  if (!manager()->addProfile(made)) return;
  status->addGameItem(made.name(), GUI::SAVE_PROFILE, GUI::SAVE_PROFILE_SIZE, made.id());
}
FE_COMMAND("data_userprofile", userProfile);

void setActiveProfile(const GUI::UrlParams& params) {
  const std::int32_t index = params.getInt("index");
  // An index outside the loaded profiles leaves the active one unchanged.
  if (profileAt(index)) manager()->choose(index - 1);
}
FE_COMMAND("game_setactiveprofile", setActiveProfile);

void activeProfileName(System::KovaString& reply, const GUI::UrlParams&) {
  // The current profile is asked for only when at least one is loaded; otherwise a null name goes
  // to the conversion.
  const Profile* current = manager()->loadedCount() > 0 ? manager()->current() : nullptr;
  reply = GUI_wideToUtf8(current ? current->name() : nullptr);
}
FE_DATA("data_getactiveprofilename", activeProfileName);

void controllerPresets(const GUI::UrlParams& params) {
  // Sets the preset of every loaded profile from the keys "profile1", "profile2" and so on, so a
  // request is expected to carry them all.
  for (std::int32_t i = 1; i <= manager()->loadedCount(); ++i) {
    const std::string key = "profile" + std::to_string(i);
    manager()->profile(i - 1)->setControllerPreset(params.getInt(key.c_str()));
  }
}
FE_COMMAND("game_controllerpresets", controllerPresets);

void profileList(System::KovaString& reply, const GUI::UrlParams&) {
  const std::int32_t loaded = manager()->loadedCount();
  GUI_replyAddNamedInt(reply, "numProfiles", loaded);
  // The ids sent are positions from 1, the form profileAt takes back, and not the profiles' own
  // ids.
  for (std::int32_t i = 1; i <= loaded; ++i) GUI_replyAddIndexedInt(reply, i, "profileId", i);
}
FE_DATA("data_profile_list", profileList);

void profileDetail(System::KovaString& reply, const GUI::UrlParams& params) {
  // Without the parameter the first profile is shown; an index outside the loaded ones gives an
  // empty reply.
  const Profile* profile = profileAt(params.has("ProfileID") ? params.getInt("ProfileID") : 1);
  if (!profile) return;
  GUI_replyAddNamedInt(reply, "numTasks", kTasks);
  char pair[96];
  for (std::int32_t i = 1; i <= kTasks; ++i) {
    const TaskRow row = taskRow(i);
    const std::int32_t points = GUI::PROFILE_AWARD_POINTS[i - 1];
    GUI_replyAddIndexedInt(reply, i, "taskText", row.text);
    // Compared with the -1 marker and not with 0, so task 79, whose second reward is 0, counts
    // two.
    const std::int32_t rewards = row.secondReward == kNoSecondReward ? 1 : 2;
    GUI_replyAddIndexedInt(reply, i, "taskRewardCount", rewards);
    for (std::int32_t j = 1; j <= rewards; ++j) {
      // Appended raw, so each pair brings its own leading "&". For task 28 the second round writes
      // "&taskReward28_2=9642" and then the points, which are the same for both rewards of a task.
      std::snprintf(pair, sizeof pair, "&taskReward%d_%d=%d&taskRewardPoints%d_%d=%d", i, j,
                    j == 1 ? kFirstReward : row.secondReward, i, j, points);
      reply.append(System::KovaString(pair));
    }
    GUI_replyAddIndexedInt(reply, i, "taskComplete", profile->awardFlag(i - 1) ? 1 : 0);
  }
}
FE_DATA("data_profile_detail", profileDetail);

void myKovaHeader(System::KovaString& reply, const GUI::UrlParams& params) {
  // A missing or unknown profile isn't an error here: the reply then holds just the number of
  // loaded profiles.
  const Profile* profile = params.has("profileId") ? profileAt(params.getInt("profileId")) : nullptr;
  if (!profile) {
    GUI_replyAddNamedInt(reply, "profileNum", manager()->loadedCount());
    return;
  }
  GUI_replyAddWide(reply, System::KovaString("profileName"), profile->name());
  GUI_replyAddNamedInt(reply, "tasksComplete", profile->awardsAchieved());
  GUI_replyAddNamedInt(reply, "tasksTotal", profile->taskTotal());
  GUI_replyAddNamedInt(reply, "challengePoints", profile->extraWord());
  GUI_replyAddNamedInt(reply, "hours", profile->hoursPlayed());
  GUI_replyAddNamedInt(reply, "minutes", profile->minutesPlayed());
  GUI_replyAddNamedInt(reply, "stars", stars(*profile));
  GUI_replyAddNamedInt(reply, "controllerpreset", profile->controllerPresetValue());
}
FE_DATA("data_mykova_header", myKovaHeader);

void myKova(System::KovaString& reply, const GUI::UrlParams&) {
  const std::int32_t loaded = manager()->loadedCount();
  GUI_replyAddNamedInt(reply, "profile_num", loaded);
  for (std::int32_t i = 1; i <= loaded; ++i) {
    const Profile* p = manager()->profile(i - 1);
    GUI_replyAddIndexedWide(reply, i, "profile", p->name());
    GUI_replyAddIndexedInt(reply, i, "tasks_completed", p->awardsAchieved());
    GUI_replyAddIndexedInt(reply, i, "points", p->extraWord());
    GUI_replyAddIndexedInt(reply, i, "hours", p->hoursPlayed());
    GUI_replyAddIndexedInt(reply, i, "minutes", p->minutesPlayed());
    GUI_replyAddIndexedInt(reply, i, "controllerpreset", p->controllerPresetValue());
  }
  // The total is read from the first profile, so the key is left out when none is loaded.
  if (loaded > 0) GUI_replyAddNamedInt(reply, "total_tasks", manager()->profile(0)->taskTotal());
}
FE_DATA("data_mykova", myKova);

void getUserProfile(System::KovaString& reply, const GUI::UrlParams& params) {
  const Profile* profile = profileAt(params.getInt("profileindex"));
  if (!profile) return;
  GUI_replyAddNamedInt(reply, "profile_num", manager()->loadedCount());
  GUI_replyAddWide(reply, System::KovaString("profilename"), profile->name());
  GUI_replyAddWide(reply, System::KovaString("firstname"), profile->firstName());
  GUI_replyAddWide(reply, System::KovaString("lastname"), profile->lastName());
  // optionA holds the team and optionB the league, as userProfile stored them; the team is sent by
  // name here and by id below.
  GUI_replyAddNamedStr(reply, "myteam", teamName(profile->optionA()));
  GUI_replyAddNamedInt(reply, "league_id", profile->optionB());
  GUI_replyAddNamedInt(reply, "team_id", profile->optionA());
}
FE_DATA("data_getuserprofile", getUserProfile);

// A team's kits count as unlocked once the profile has beaten the team (home
// and away kit) and completed it (third kit).
void hallKits(System::KovaString& reply, const GUI::UrlParams& params) {
  Profile* profile = profileAt(params.getInt("index"));
  if (!profile) return;
  // Must stay ahead of the loop, which asks the profile what it has beaten and completed.
  profile->buildAccomplishments();
  std::int32_t teams[kKitTeams];
  const int n = TM::DebugDB::instance()->teamsOfLeague(params.getInt("league"), teams, kKitTeams, false);
  // The second bound keeps the loop inside the buffer should the reported count exceed its
  // capacity.
  for (int k = 0; k < n && k < kKitTeams; ++k) {
    GUI_replyAddIndexedInt(reply, k + 1, "homeaway", profile->beaten(teams[k]) ? 1 : 0);
    GUI_replyAddIndexedInt(reply, k + 1, "third", profile->completed(teams[k]) ? 1 : 0);
  }
}
FE_DATA("data_hall_kits", hallKits);

// The wins of competition i are the profile's results of that index: the
// year and the winning team.
void trophyRoom(System::KovaString& reply, const GUI::UrlParams& params) {
  const Profile* profile = profileAt(params.getInt("index"));
  if (!profile) return;
  // Numbers only the competitions with a win, so the keys have no gaps: wins in competitions 2 and
  // 5 alone become trophyWin1 and trophyWin2.
  std::int32_t won = 0;
  char key[64];
  for (std::int32_t i = 0; i < kCompetitions; ++i) {
    const std::int32_t wins = profile->resultsCount(i);
    if (wins < 1) continue;
    ++won;
    std::snprintf(key, sizeof key, "trophyWin%d_num", won);
    GUI_replyAddNamedInt(reply, key, wins);
    for (std::int32_t j = 1; j <= wins; ++j) {
      std::int32_t year = 0, team = 0;
      // Results are stored from 0 but numbered from 1 in the keys. Year and team start at 0, so
      // they have a defined value whatever the call fills in.
      profile->resultPair(i, j - 1, &year, &team);
      char pair[96];
      // Ends at the "=" of the team name, so the name must be appended straight after it. It is
      // kept out of the fixed buffer, where a long one could be cut off.
      std::snprintf(pair, sizeof pair, "&trophyWin%d_year%d=%d&trophyWin%d_teamName%d=", won, j, year, won, j);
      reply.append(System::KovaString(pair));
      reply.append(teamName(team));
    }
    // The name and trophy number use the compact number for the key but the competition's own
    // index for the lookup.
    GUI_replyAddIndexedStr(reply, won, "leagueName", GUI::Language::instance()->getText(competitionNameText(i)));
    GUI_replyAddIndexedInt(reply, won, "trophyNumber", kTrophyNumbers[i]);
  }
  // Written last because the count is complete only after the loop; a profile without wins replies
  // with just a total of 0.
  GUI_replyAddNamedInt(reply, "leagueTotal", won);
}
FE_DATA("data_trophy_room", trophyRoom);

}  // namespace
