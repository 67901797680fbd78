// The link state: what an import of a team or match file left in the
// database (the teams and players it created and the club-manager ids they
// stand for), the imported file's type and title, the results-saving flow the
// front end drives, the removal of the imported teams, and a link file on
// disk registered as an item of the save list.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "competitions/link_file.h"

namespace QelTrelis {

// Imported teams and players are numbered from here; imported teams lie in
// [FIRST_IMPORTED_ID, LAST_IMPORTED_TEAM_ID].
constexpr std::int32_t FIRST_IMPORTED_ID = 201000;
constexpr std::int32_t LAST_IMPORTED_TEAM_ID = 202000;
// Imported teams that may exist in the database at once.
constexpr std::int32_t IMPORTED_TEAM_PLACES = 8;
// The two link leagues.
constexpr std::int32_t LINK_LEAGUE_A = 403;
constexpr std::int32_t LINK_LEAGUE_B = 402;
constexpr int TEAMS = 2;
constexpr int PLAYERS = 64;
constexpr int PLAYERS_PER_TEAM = 40;
constexpr std::uint32_t RESULTS_BLOCK_BYTES = 65536;
constexpr int DISK_TEXT_BYTES = 128;
constexpr int TITLE_UNITS = 30;
// The localized title of a results item.
constexpr std::int32_t RESULTS_TITLE_TEXT = 10958;
// The text id of an imported team's short (5) and long (10) names.
constexpr std::int32_t shortNameTextId(std::int32_t team) { return team * 10 + 30000001; }
constexpr std::int32_t longNameTextId(std::int32_t team) { return team * 10 + 30000002; }

class Instance {
 public:
  // --- Import bookkeeping ---
  void setTeam(int i, std::int32_t teamId, std::int32_t qelTeamId);
  void setTeamLeague(int i, std::int32_t leagueId);
  void setImportedTeamStatus(bool flag) { importedTeamStatus_ = flag ? 1 : 0; }
  void addPlayer(int i, std::int32_t playerId, std::int32_t qelPlayerId);
  void setFileType(std::u16string_view text) { fileType_ = text; }
  void setTitle(std::u16string_view text) { title_ = text; }
  void setLinkedMatch(bool flag) { linkedMatch_ = flag ? 1 : 0; }

  // --- Id mapping ---
  // The club-manager id of the first entry with that database id; 0 when none.
  std::int32_t qelIdOfPlayer(std::int32_t playerId) const;
  // The database id of the first entry with that club-manager id; 0 when none.
  std::int32_t playerOfQelId(std::int32_t qelPlayerId) const;
  static bool isLinkLeague(std::int32_t leagueId) { return leagueId == LINK_LEAGUE_A || leagueId == LINK_LEAGUE_B; }

  // --- Database ---
  // Imported-team places free: 8 minus the imported teams in the database.
  std::int32_t freeTeamSlots() const;
  // Deletes the imported teams' and players' rows (names, kits, links,
  // special players, league links) and clears the team and player ids.
  void removeImportedTeams();

  // --- Front-end requests ---
  // "trelis_match_save": the user chose to save the results.
  void requestSave();
  // "save_trelis_results_file": creates or refreshes the results item.
  void saveResults();
  // "purge_trelis_results_file": no save; every results item leaves the list.
  void purgeResults();
  // "trelis_check_for_match_team_removal".
  void checkForMatchTeamRemoval();
  std::int32_t savePending() const { return savePending_; }
  std::int32_t saveRequested() const { return saveRequested_; }
  std::int32_t importedTeamStatus() const { return importedTeamStatus_; }
  bool linkedMatch() const { return linkedMatch_ != 0; }

  // --- Results export (link_results.cpp) ---
  // Builds the results text of the match just played into a new
  // RESULTS_BLOCK_BYTES block (resultsBlock), removes the imported teams and
  // returns the block; size is set to the block's size.
  std::uint8_t* exportResults(std::uint32_t* size);
  std::uint8_t* resultsBlock() const { return resultsBlock_; }
  // The saver is done with the block: it is freed.
  void releaseResults();

  // --- Disk file ---
  // Registers a link file on disk as a save-list item. False, with a
  // message, when the path or name does not fit 127 bytes or the title
  // 29 units.
  bool registerDiskFile(const char* path, const char* name, bool isMatch);
  bool hasDiskFile() const { return hasDiskFile_ != 0; }
  std::int32_t diskFileKind() const { return diskFileKind_; }
  const char* diskFilePath() const { return diskFilePath_.data(); }
  const char16_t* diskFileTitle() const { return diskFileTitle_.data(); }
  // The whole disk file in a new block tagged "TM" (freed with MEM_free);
  // size = file size + 2 (a 0 unit follows the text). Null when it cannot be read.
  std::uint8_t* loadDiskFile(std::uint32_t* size) const;

  // --- Read-outs ---
  std::int32_t teamId(int i) const { return i >= 0 && i < TEAMS ? teamIds_[i] : 0; }
  std::int32_t qelTeamId(int i) const { return i >= 0 && i < TEAMS ? qelTeamIds_[i] : 0; }
  std::int32_t leagueId(int i) const { return i >= 0 && i < TEAMS ? leagueIds_[i] : 0; }
  std::int32_t playerId(int i) const { return i >= 0 && i < PLAYERS ? playerIds_[i] : 0; }
  const Trelis::Text& fileType() const { return fileType_; }
  const Trelis::Text& title() const { return title_; }

 private:
  std::uint8_t* resultsBlock_ = nullptr;
  std::uint8_t savePending_ = 0;
  std::uint8_t saveRequested_ = 0;
  std::uint8_t linkedMatch_ = 0;
  std::uint8_t importedTeamStatus_ = 0;
  std::array<std::int32_t, TEAMS> qelTeamIds_{};
  std::array<std::int32_t, TEAMS> teamIds_{};
  std::array<std::int32_t, TEAMS> leagueIds_{};
  std::array<std::int32_t, PLAYERS> qelPlayerIds_{};
  std::array<std::int32_t, PLAYERS> playerIds_{};
  Trelis::Text fileType_;
  Trelis::Text title_;
  std::uint8_t hasDiskFile_ = 0;
  std::int32_t diskFileKind_ = 5;
  std::array<char, DISK_TEXT_BYTES> diskFileName_{};
  std::array<char, DISK_TEXT_BYTES> diskFilePath_{};
  std::array<char16_t, TITLE_UNITS> diskFileTitle_{};
};

// The instance, created on first use.
Instance* getInstance();
// The instance when it exists, else null.
Instance* existingInstance();
// Frees the instance at shutdown.
void destroy();

// Decodes a disk-file name into a title: "\x" and up to four lowercase hex
// digits give one unit, every other byte the unit of its value. False when
// the title needs more than maxUnits units.
bool decodeTitle(const char* name, std::u16string* title, std::size_t maxUnits);

}  // namespace QelTrelis

// The save system's link services: the results saver's payload (the disk
// file when one is registered, else the exported results) and its release.
bool TRELIS_saveExport(const std::uint8_t** text, std::uint32_t* length);
void TRELIS_saveRelease();
