// Team and competition selection: from the front end's choice of a
// competition to the script file, block, competition ids and the team lists
// the stages draw their teams from.
#pragma once

#include <cstdint>

namespace TM {

// One row of the built-in competition table.
struct CompetitionRow {
  std::int32_t key;
  std::int32_t seasonValue;
  std::int32_t country;  // the script index
  std::int32_t block;
  std::int32_t relegation;
  std::int32_t yellowLimit;
  std::int32_t list;
};
// The row of a key, or null.
const CompetitionRow* competitionRow(std::int32_t key);
const CompetitionRow* competitionRowAt(int i);
int competitionRowCount();
// The competition id of (country, block); 0 when the table has none.
std::int32_t competitionIdOf(std::int32_t country, std::int32_t block);
// The leagues whose lists a country's script fills (list i from league i);
// their number.
int countryLeagues(std::int32_t country, std::int32_t seasonValue, std::int32_t out[4]);

class TeamSelect {
 public:
  static constexpr int LISTS = 8;
  static constexpr int LIST_ROOM = 100;
  static constexpr int TEAM_LEAGUES = 500;
  static constexpr std::int32_t UNLISTED_LEAGUE = 402;

  struct TeamList {
    std::uint8_t used;
    std::int32_t sourceLeague;
    std::uint8_t count;
    std::int32_t teams[LIST_ROOM];
  };

  // The singleton ("TM::TeamSelect"), created on first use.
  static TeamSelect* instance();
  static void destroy();

  // Stores mode and key and takes the key's row: the value (season value in
  // modes 1 and 3, the country in mode 2; 0 for other modes or an unknown key)
  // and the country through country.
  std::int32_t select(std::int32_t key, std::int32_t mode, std::int32_t* country = nullptr);
  void setScript(std::int32_t index) { scriptIndex_ = index; }

  // count ids of a list: types 0 and 1 from its start, 2 its last count in
  // list order, t >= 3 from position t - 3. Ids beyond the list read 0.
  void take(int list, int count, int type, std::int32_t* out) const;
  void put(int list, int count, int type, const std::int32_t* in);
  void setList(int list, int count, const std::int32_t* ids, std::int32_t sourceLeague);
  void appendList(int list, int count, const std::int32_t* ids);
  int getList(int list, std::int32_t* ids, std::int32_t* sourceLeague) const;
  void setEntry(int list, int position, std::int32_t team);
  // The position of a team in a list, 0 when absent.
  int positionIn(int list, std::int32_t team) const;
  // count random swaps (the platform random source) of a used list.
  void shuffleList(int list);
  // Lists 4 and 5 emptied and given the user's qualifiers, then each top
  // league but the user's own adds the first n (list 4) and m (list 5) of
  // its eight default teams shuffled by stream 0; counts then 40 and 48.
  void setEuropeanEntrants(const std::int32_t* qualifiers, int count);
  // A random team of the league, or with even chance of a random league of
  // its group (platform random source); 0 for a league without teams.
  std::int32_t randomTeamNear(std::int32_t league);
  // The team-choice screen's teams with their leagues: a tournament's
  // selected list, else the key's league; marks the list ready. Their count.
  int teamsForScreen(std::int32_t* teams, std::int32_t* leagues, int room);
  // The user's swap of a listed team: for keys other than 223, 224 and 226
  // the index counts across lists 0, 1, ... in turn, else in the selected list.
  void replaceTeam(int index, std::int32_t team);
  // The league of a team from the team leagues; 402 when unlisted.
  std::int32_t mapId(std::int32_t team) const;
  // The country lists and the fixed list 6, unless restored or skip-build.
  void buildLists();
  // The team leagues from "leagueteamlinks" for the competitions' leagues.
  void buildTeamLeagues();
  // The competition id of (script index, block) into a slot.
  void setCompetition(int slot, std::int32_t block);
  void setCompetitionId(int slot, std::int32_t id) {
    if (slot >= 0 && slot < LISTS) competitions_[slot] = id;
  }
  // The competition of a slot removed, the later ones moved down.
  void removeCompetition(int slot);
  void setBlock(std::int32_t block) { blockIndex_ = block; }
  std::int32_t competitionInSlot(int slot) const { return slot >= 0 && slot < LISTS ? competitions_[slot] : 0; }
  std::int32_t competitionIdOfBlock(std::int32_t block) const { return competitionIdOf(scriptIndex_, block); }
  // The text id and round number of a cup round; text id 5222 for ids
  // without names.
  static std::int32_t roundName(std::int32_t competition, int round, std::int32_t* roundNumber);
  void clear();

  // The selection's part of a saved season: seven fields, the competition
  // ids and the lists (4096 bytes), little-endian. restore refuses an area
  // whose list counts or flags are out of range (nothing changed) and marks
  // the lists restored.
  static constexpr int SAVE_SIZE = 7 * 4 + 8 * 4 + 4096;
  void save(std::uint8_t* out) const;
  bool restore(const std::uint8_t* in);
  // Whether a saved area would be taken: mode 0 to 5, script index 0 to 18,
  // block index 0 to 7, list flags 0 or 1 and counts up to 100. why says
  // what is out of range.
  static bool check(const std::uint8_t* in, const char** why);

  std::int32_t mode() const { return mode_; }
  std::int32_t rowValue() const { return value_; }
  std::int32_t scriptIndex() const { return scriptIndex_; }
  std::int32_t blockIndex() const { return blockIndex_; }
  std::int32_t key() const { return key_; }
  std::int32_t relegationCount() const { return relegation_; }
  std::int32_t yellowLimit() const { return yellowLimit_; }
  const TeamList& list(int i) const { return lists_[i]; }
  void setRestored(bool on) { restored_ = on; }
  void setSkipBuild(bool on) { skipBuild_ = on; }

 private:
  template <class T>
  friend T* createTagged(T*&, const char*);
  TeamSelect() = default;
  TeamList* at(int list) { return list >= 0 && list < LISTS ? &lists_[list] : nullptr; }

  std::int32_t mode_ = 0, value_ = 0, scriptIndex_ = 0, blockIndex_ = 0, key_ = 0, relegation_ = 0, yellowLimit_ = 0;
  std::int32_t restored_ = 0, listReady_ = 0, listedCount_ = 0;
  std::int32_t teamLeagues_[TEAM_LEAGUES][2] = {};
  std::int32_t teamLeagueCount_ = 0;
  std::int32_t competitions_[LISTS] = {};
  TeamList lists_[LISTS] = {};
  std::int32_t skipBuild_ = 0, selectedList_ = 0;
};

}  // namespace TM
