// User profiles: one person's names, supported team and league, controller
// preset, set-play choices, options, play time, and the tasks and awards they
// achieved. Up to ten profiles are loaded at once in the profile manager; one
// of them is current and supplies the options and the text language.
//
// A profile is saved whole as a 9184-byte record (little-endian):
//      0 side (0 or 1 in the current match, 2 taking no part)
//      4 controller (-1 none)       8 choice mark (the profile chosen last holds the highest)
//     12 id (low, high)            20 name, 52 first name, 84 last name (16 UTF-16 units each)
//    116 supported team (u16)     118 supported league (u16)
//    120 nine ball flags          129 padding
//    132 seconds played           136 last accounting (seconds since 1970)
//    140 award points (not saved: a loaded profile gets them back from its
//        award flags and task results)
//    144 48 task results: u16 count, five pairs of u16
//   1200 accomplishment list state (1 not built, 2 built)
//   1204 469 entries {i32 team id, u8 beaten, u8 completed, 2 bytes zero}, by team id
//   4956 80 award flags           5036 8 x 3 set-play choices (u16)
//   5084 4096 bytes options text  9180 controller preset
// A record read from a file is checked and bounded field by field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kstring.h"

namespace GUI {

class UrlParams;

constexpr std::uint32_t PROFILE_RECORD_SIZE = 9184;
constexpr int PROFILE_NAME_UNITS = 16;  // terminator included
constexpr int PROFILE_BALLS = 9;
constexpr int PROFILE_TASKS = 48;
constexpr int PROFILE_RESULTS_PER_TASK = 5;
constexpr int PROFILE_ACCOMPLISHMENTS = 469;
constexpr int PROFILE_AWARDS = 80;
constexpr int PROFILE_SETPLAY_LOCATIONS = 8;
constexpr int PROFILE_SETPLAY_CHOICES = 3;
constexpr int PROFILE_OPTIONS_BYTES = 4096;
constexpr int PROFILE_LEAGUE_KEYS = 26;
constexpr int PROFILE_TEAMS_PER_LEAGUE = 40;
constexpr int PROFILE_MAX = 10;
constexpr std::int32_t PROFILE_NO_SIDE = 2;
constexpr std::int32_t PROFILE_TASK_TOTAL = PROFILE_AWARDS;

// The leagues whose teams make up the accomplishment list; a league's position
// here is its league index.
extern const std::int32_t PROFILE_LEAGUE_KEY_IDS[PROFILE_LEAGUE_KEYS];
extern const std::int32_t PROFILE_AWARD_POINTS[PROFILE_AWARDS];
extern const std::int32_t PROFILE_LEVEL_THRESHOLDS[5];
// The league index of a league id (0 for a league not in the list).
std::int32_t PROFILE_leagueIndex(std::int32_t leagueId);

struct ProfileTaskResults {
  std::uint16_t count;
  std::uint16_t pairs[PROFILE_RESULTS_PER_TASK][2];
};

struct ProfileAccomplishment {
  std::int32_t teamId;
  std::uint8_t beaten;
  std::uint8_t completed;
};

class Profile {
 public:
  // The default profile: no side, no controller, the default name, a new id,
  // the current options, every ball offered, the default set plays.
  void makeDefault();

  std::uint64_t id() const { return (static_cast<std::uint64_t>(idHigh) << 32) | idLow; }
  void setId(std::uint64_t value) {
    idLow = static_cast<std::uint32_t>(value);
    idHigh = static_cast<std::uint32_t>(value >> 32);
  }

  const char16_t* name() const { return name_; }
  // From UTF-8 (each character one unit) and from 16-bit text; cut to 15 characters.
  void setName(const char* utf8);
  void setName(const char16_t* text);
  const char16_t* firstName() const { return firstName_; }
  const char16_t* lastName() const { return lastName_; }
  // From 8-bit text with "\x" escapes for 16-bit units.
  void setFirstName(const char* escaped);
  void setLastName(const char* escaped);
  void setFirstName(const char16_t* text);
  void setLastName(const char16_t* text);

  void setOptionA(std::int32_t team) { myTeam = static_cast<std::uint16_t>(team); }
  std::int32_t optionA() const { return myTeam; }
  void setOptionB(std::int32_t league) { myLeague = static_cast<std::uint16_t>(league); }
  std::int32_t optionB() const { return myLeague; }
  bool ballFlag(int i) const { return i >= 0 && i < PROFILE_BALLS && balls[i]; }
  void setBallFlag(int i, bool on) {
    if (i >= 0 && i < PROFILE_BALLS) balls[i] = on ? 1 : 0;
  }
  std::int32_t controllerPresetValue() const { return controllerPreset; }
  void setControllerPreset(std::int32_t preset) { controllerPreset = preset; }
  std::int32_t controlEntry(int location, int choice) const;
  void setControlEntry(int location, int choice, std::int32_t value);

  // Award points and what follows from them.
  std::int32_t extraWord() const { return awardPoints; }
  // The points that the award flags and the task results stand for: every
  // recorded result of a task gave the task's award once, every other award
  // flag its award once.
  std::int32_t pointsFromAwards() const;
  std::int32_t level() const;
  std::int32_t awardsAchieved() const;
  std::int32_t taskTotal() const { return PROFILE_TASK_TOTAL; }
  std::int32_t hoursPlayed() const { return static_cast<std::int32_t>(secondsPlayed / 3600 % 24); }
  std::int32_t minutesPlayed() const { return static_cast<std::int32_t>(secondsPlayed / 60 % 60); }
  std::int32_t resultsCount(int task) const;
  // Result pair b of task a; false when there is none.
  bool resultPair(int task, int b, std::int32_t* value, std::int32_t* second) const;
  static std::int32_t taskTitleTextId(int task);
  bool awardFlag(int k) const { return k >= 0 && k < PROFILE_AWARDS && awards[k]; }

  // The accomplishment list: built from the teams of the league keys on first
  // need; unlisted team ids have no flags.
  void buildAccomplishments();
  bool accomplishmentsBuilt() const { return accomplishmentState == 2; }
  bool beaten(std::int32_t teamId) const;
  bool completed(std::int32_t teamId) const;
  bool setBeaten(std::int32_t teamId);
  void award(std::int32_t k, std::int32_t leagueKey);
  void recordResult(std::int32_t task, std::int32_t value, std::int32_t second);
  bool leagueCompleted(std::int32_t leagueKey);

  // The 9184-byte record; award points and padding are written as zero.
  void store(std::uint8_t* out) const;
  // Reads a record of exactly PROFILE_RECORD_SIZE bytes; false (profile
  // unchanged) for any other length. Texts are cut and terminated, counts
  // bounded; award points are not in the record and stay as they were.
  bool parse(const std::uint8_t* bytes, std::size_t length);
  // Copies every field but the award points.
  void copyFrom(const Profile& other);

  std::int32_t side;
  std::int32_t controller;
  std::int32_t reserved;
  std::uint32_t idLow;
  std::uint32_t idHigh;
  std::uint16_t myTeam;
  std::uint16_t myLeague;
  std::uint8_t balls[PROFILE_BALLS];
  std::uint32_t secondsPlayed;
  std::uint32_t lastAccounting;
  std::int32_t awardPoints;
  ProfileTaskResults results[PROFILE_TASKS];
  std::uint32_t accomplishmentState;
  ProfileAccomplishment accomplishments[PROFILE_ACCOMPLISHMENTS];
  std::uint8_t awards[PROFILE_AWARDS];
  std::uint16_t setPlays[PROFILE_SETPLAY_LOCATIONS][PROFILE_SETPLAY_CHOICES];
  char options[PROFILE_OPTIONS_BYTES];
  std::int32_t controllerPreset;

 private:
  ProfileAccomplishment* findTeam(std::int32_t teamId);
  const ProfileAccomplishment* findTeam(std::int32_t teamId) const;

  char16_t name_[PROFILE_NAME_UNITS];
  char16_t firstName_[PROFILE_NAME_UNITS];
  char16_t lastName_[PROFILE_NAME_UNITS];
};

// What profiles need of the rest of the program; the program installs it.
// Every member may be null (the default shown in brackets).
struct ProfileServices {
  // The options snapshot text [empty] and applying such a text [nothing].
  const char* (*optionsSnapshot)();
  void (*applyOptions)(const char* text, std::size_t length);
  // Team ids of a league into out (room for max); the count [0].
  std::int32_t (*teamsOfLeague)(std::int32_t leagueId, std::int32_t* out, std::int32_t max);
  // True when the link feature claims the league [leagues 402 and 403].
  bool (*linkClaimsLeague)(std::int32_t leagueId);
  // Seconds since 1970 [the system clock].
  std::uint32_t (*now)();
  // The 16-bit text of a language text id, or null [the language tables].
  const char16_t* (*text)(std::int32_t id);
  // Fills a new profile's set-play choices with the set-play library's
  // defaults [the choices stay 0].
  void (*setPlayDefaults)(Profile* profile);
};
void PROFILES_setServices(const ProfileServices* services);

// The name of a new profile: this text with "{0}" standing for 1.
constexpr std::int32_t PROFILE_DEFAULT_NAME_TEXT = 9103;

// The language text ids of the task titles (48) and of the accomplishment
// lines (a task line per league index, the completion line at league index +
// 48); they come with the language data. Null keeps the present table.
void PROFILES_setTextIds(const std::int32_t* taskTitles, const std::int32_t* lines);

class ProfileManager {
 public:
  static ProfileManager* instance();
  // Back to ten default records, none loaded, the accomplishment text freed.
  void reset();
  // Frees the accomplishment text (also at exit, before the heaps go).
  void releaseText();

  std::int32_t loadedCount() const { return count_; }
  std::int32_t currentIndex() const { return current_; }
  Profile* current();
  // Record i of the ten (loaded or not); null outside 0 to 9.
  Profile* profile(std::int32_t i);
  std::int32_t side(std::int32_t i) const;
  void setProfileState(std::int32_t i, std::int32_t side, std::int32_t controller);
  // The first loaded profile whose controller is the given one, or -1.
  std::int32_t findByController(std::int32_t controller) const;
  // Index of the loaded profile with the id, or -1.
  std::int32_t findById(std::uint64_t id) const;
  void selectCurrent(std::int32_t i);
  // The user's choice of profile i: it becomes current and its choice mark
  // (saved with it) goes above every other loaded profile's, so that the
  // next start chooses it again (lastChosen).
  void choose(std::int32_t i);
  // The loaded profile with the highest choice mark; 0 when none has one.
  std::int32_t lastChosen() const;
  // A loaded record replaces the profile with its id, or is added after the
  // others. False when the record is malformed or all ten places are taken.
  bool addLoaded(const std::uint8_t* record, std::size_t length);
  // The same for a profile read from a file: its award points come back from
  // its awards (a profile of this run that has more keeps its own).
  bool addLoadedProfile(const Profile& loaded);
  // Adds or replaces a profile, every field but the award points.
  bool addProfile(const Profile& profile);
  bool changeId(std::uint64_t oldId, std::uint64_t newId);
  // The save payload of the profile with the id (a block tagged
  // "GUI::TempProfile" of 9184 bytes), with the title as its name and the
  // current options; null when no loaded profile has the id.
  std::uint8_t* makeSaveCopy(std::uint64_t id, const char16_t* title);
  void startPlayTime();
  void accumulatePlayTime();

  // After a match of a competition: flags, results and awards of the winning
  // side's profiles, and the text the front end fetches.
  void accomplishmentText(std::int32_t task, std::int32_t leagueKey, std::int32_t team0, std::int32_t team1,
                          std::int32_t goals0, std::int32_t goals1, std::int32_t result);
  const System::KovaString& accomplishments() const { return text_; }
  // The front end's data_accomplishments request: builds the current
  // profile's list when needed and answers the text; "complete" clears it.
  void answerAccomplishments(const UrlParams& params, System::KovaString& reply);

 private:
  ProfileManager();

  Profile profiles_[PROFILE_MAX];
  std::int32_t count_ = 0;
  std::int32_t current_ = 0;
  System::KovaString text_;
};

// A language text or, when the tables have none, the fallback.
const char16_t* PROFILES_text(std::int32_t id, const char16_t* fallback);

}  // namespace GUI
