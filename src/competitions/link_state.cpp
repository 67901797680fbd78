// The link state (see the header).
#include "competitions/link_state.h"

#include <cstdio>
#include <cstring>

#include "competitions/link_db.h"
#include "db/savesys.h"
#include "platform/calllog.h"
#include "platform/language.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace QelTrelis {

namespace {

Instance* g_instance = nullptr;

// Kit types an imported team may have rows of.
constexpr std::int32_t KIT_TYPES = 5;
// A disk file larger than this is no link file.
constexpr long DISK_FILE_MAX = 8L << 20;

// Uppercase letters are not digits here, so they end an escape in decodeTitle.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

Instance* getInstance() {
  if (!g_instance) {
    calllog::record("QelTrelis::getInstance");
    g_instance = new Instance();
  }
  return g_instance;
}

// Unlike getInstance this never creates the instance, which lets TRELIS_saveRelease run after
// destroy without bringing it back.
Instance* existingInstance() { return g_instance; }

void destroy() {
  calllog::record("QelTrelis::destroy");
  // The results block comes from the memory manager and is held by a raw pointer, so it is freed
  // before the pointer to it goes.
  if (g_instance) g_instance->releaseResults();
  delete g_instance;
  g_instance = nullptr;
}

bool decodeTitle(const char* name, std::u16string* title, std::size_t maxUnits) {
  title->clear();
  for (const char* p = name; *p;) {
    char16_t unit = static_cast<unsigned char>(*p);
    if (p[0] == '\\' && p[1] == 'x') {
      p += 2;
      unit = 0;
      // Takes as many digits as it can, up to four: "\xe9t" gives 0xE9 and then "t", but in
      // "\xe9a" the "a" is read as a third digit. Writing all four, as in "\x00e9a", avoids this.
      // With no digit the unit is 0.
      for (int n = 0; n < 4 && hexDigit(*p) >= 0; ++n, ++p) unit = static_cast<char16_t>(unit * 16 + hexDigit(*p));
    } else {
      ++p;
    }
    // On failure the title keeps the units decoded so far, so callers must go by the return value.
    if (title->size() >= maxUnits) return false;
    title->push_back(unit);
  }
  return true;
}

void Instance::setTeam(int i, std::int32_t teamId, std::int32_t qelTeamId) {
  if (i < 0 || i >= TEAMS) return;
  teamIds_[i] = teamId;
  qelTeamIds_[i] = qelTeamId;
}

void Instance::setTeamLeague(int i, std::int32_t leagueId) {
  if (i >= 0 && i < TEAMS) leagueIds_[i] = leagueId;
}

void Instance::addPlayer(int i, std::int32_t playerId, std::int32_t qelPlayerId) {
  if (i < 0 || i >= PLAYERS) return;
  playerIds_[i] = playerId;
  qelPlayerIds_[i] = qelPlayerId;
}

std::int32_t Instance::qelIdOfPlayer(std::int32_t playerId) const {
  for (int i = 0; i < PLAYERS; ++i)
    if (playerIds_[i] == playerId) return qelPlayerIds_[i];
  return 0;
}

std::int32_t Instance::playerOfQelId(std::int32_t qelPlayerId) const {
  for (int i = 0; i < PLAYERS; ++i)
    if (qelPlayerIds_[i] == qelPlayerId) return playerIds_[i];
  return 0;
}

std::int32_t Instance::freeTeamSlots() const {
  return IMPORTED_TEAM_PLACES - Trelis::Db::countInRange("teams", "teamid", FIRST_IMPORTED_ID, LAST_IMPORTED_TEAM_ID);
}

void Instance::removeImportedTeams() {
  namespace Db = Trelis::Db;
  for (int i = 0; i < TEAMS; ++i) {
    const std::int32_t t = teamIds_[i];
    Db::remove("teams", Db::key("teamid", 0, t));
    // The text ids follow from the team id: team 201000 has its short name at 32010001 and its
    // long name at 32010002.
    Db::remove("language", Db::key("textid", 0, shortNameTextId(t)));
    Db::remove("language", Db::key("textid", 0, longNameTextId(t)));
    for (std::int32_t k = 0; k < KIT_TYPES; ++k) Db::remove("teamkits", Db::keys("teamid", t, "kittype", k));
    Db::remove("specialteamplayers", Db::key("teamid", 0, t));
    // The player list does not record which team a player belongs to, so each player is tried with
    // both teams.
    for (std::int32_t p : playerIds_)
      if (p != 0) Db::remove("teamplayerlinks", Db::keys("teamid", t, "playerid", p));
    Db::remove("leagueteamlinks", Db::keys("leagueid", leagueIds_[i], "teamid", t));
  }
  for (std::int32_t p : playerIds_)
    if (p != 0) Db::remove("players", Db::key("playerid", 0, p));
  // Cleared last, since the ids are the keys for the deletions above. The club-manager ids and
  // league ids are left as they were.
  teamIds_.fill(0);
  playerIds_.fill(0);
  linkedMatch_ = 0;
}

void Instance::requestSave() {
  // Two flags with different lives: saveResults uses up saveRequested_, while savePending_ stays
  // set there and is cleared by purgeResults.
  savePending_ = 1;
  saveRequested_ = 1;
}

void Instance::saveResults() {
  if (!saveRequested_) return;
  // Cleared before the work, so one request leads to one pass and a repeated call returns at once.
  saveRequested_ = 0;
  GUI::GUIO* guio = GUI::GUIO::instance();
  while (guio->isBusy()) guio->pump();
  GUI::GuioStatus* status = GUI::GuioStatus::instance();
  GUI::GuioStatusItem* existing = nullptr;
  // The break below leaves only the inner loop; the !existing test is what stops the search over
  // the three lists.
  for (std::int32_t list = 0; list < 3 && !existing; ++list)
    for (std::int32_t i = 0; i < status->listCount(list); ++i) {
      GUI::GuioStatusItem* item = status->listItem(list, i);
      if (item && item->type == GUI::SAVE_LINK_RESULTS) {
        existing = item;
        break;
      }
    }
  std::array<char16_t, TITLE_UNITS> title{};
  // At most 29 units are copied into the zeroed array, so a 0 unit always ends the title. Without
  // a localized text the title stays empty.
  if (const char16_t* text = GUI::Language::instance()->getWideText(RESULTS_TITLE_TEXT))
    for (int i = 0; i < TITLE_UNITS - 1 && text[i]; ++i) title[i] = text[i];
  if (existing) {
    // Copied by value, so the arguments below do not depend on the list entry while the list is
    // being updated.
    const GUI::GuioStatusItem copy = *existing;
    guio->setFileId(copy.id());
    status->updateAfterLoad(copy.name, copy.folder, title.data(), GUI::SAVE_LINK_RESULTS, copy.size, copy.id());
    status->setTitle(copy.id(), title.data(), false);
  } else {
    // No results text is built at this point, so the new item starts with size 0.
    status->addGameItem(title.data(), GUI::SAVE_LINK_RESULTS, 0, System::makeUniqueStamp());
  }
}

void Instance::purgeResults() {
  savePending_ = 0;
  GUI::GuioStatus::instance()->removeType(GUI::SAVE_LINK_RESULTS);
}

void Instance::checkForMatchTeamRemoval() {
  if (!linkedMatch_) return;
  removeImportedTeams();
  linkedMatch_ = 0;
}

void Instance::releaseResults() {
  // The pointer is reset after the free, so calling this twice, or with no block, does nothing.
  if (resultsBlock_) MEM_free(resultsBlock_);
  resultsBlock_ = nullptr;
}

bool Instance::registerDiskFile(const char* path, const char* name, bool isMatch) {
  if (!path) path = "";
  if (!name) name = "";
  std::u16string title;
  // All limits are checked before a member changes, so a refused file leaves an earlier
  // registration intact. 127 bytes or 29 units leave room for the closing 0.
  if (std::strlen(path) >= DISK_TEXT_BYTES || std::strlen(name) >= DISK_TEXT_BYTES ||
      !decodeTitle(name, &title, TITLE_UNITS - 1)) {
    PRINT_alert("TRELIS: the link file's path or name is too long (127 bytes, a title of 29 units)\n");
    return false;
  }
  // Zeroing first supplies the terminators and removes the tail of a longer text registered
  // before.
  diskFilePath_.fill(0);
  diskFileName_.fill(0);
  diskFileTitle_.fill(0);
  std::memcpy(diskFilePath_.data(), path, std::strlen(path));
  std::memcpy(diskFileName_.data(), name, std::strlen(name));
  std::copy(title.begin(), title.end(), diskFileTitle_.begin());
  hasDiskFile_ = 1;
  diskFileKind_ = isMatch ? GUI::SAVE_LINK_MATCH : GUI::SAVE_LINK_TEAMS;
  long fileSize = 0;
  // A file that cannot be opened is still registered, with a size of 0; the failure shows when
  // loadDiskFile returns null.
  if (std::FILE* f = std::fopen(path, "rb")) {
    if (std::fseek(f, 0, SEEK_END) == 0) fileSize = std::ftell(f);
    std::fclose(f);
  }
  if (fileSize < 0 || fileSize > DISK_FILE_MAX) fileSize = 0;
  // The 2 extra bytes match the size loadDiskFile reports: a file of 1000 bytes is listed as 1002.
  GUI::GuioStatus::instance()->addGameItem(diskFileName_.data(), diskFileTitle_.data(), diskFileKind_,
                                           static_cast<std::uint32_t>(fileSize) + 2, System::makeUniqueStamp());
  return true;
}

std::uint8_t* Instance::loadDiskFile(std::uint32_t* size) const {
  // Set first, so each failure path below leaves the caller with size 0.
  if (size) *size = 0;
  std::FILE* f = hasDiskFile_ ? std::fopen(diskFilePath_.data(), "rb") : nullptr;
  if (!f) return nullptr;
  long length = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
  // The size limit also keeps the narrowing casts below within range, and the seek back to the
  // start must succeed before the read.
  if (length < 0 || length > DISK_FILE_MAX || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    PRINT_alert("TRELIS: the link file %s cannot be read\n", diskFilePath_.data());
    return nullptr;
  }
  const auto total = static_cast<std::uint32_t>(length) + 2;
  auto* block = static_cast<std::uint8_t*>(MEM_alloc("TM", static_cast<std::int32_t>(total), 0));
  if (!block) {
    std::fclose(f);
    return nullptr;
  }
  // Only length bytes are read, so the last two stay 0 and form the 16-bit unit that ends the
  // text.
  std::memset(block, 0, total);
  const std::size_t read = std::fread(block, 1, static_cast<std::size_t>(length), f);
  std::fclose(f);
  // A short read counts as failure; a partly filled block is not handed out.
  if (read != static_cast<std::size_t>(length)) {
    MEM_free(block);
    return nullptr;
  }
  if (size) *size = total;
  return block;
}

}  // namespace QelTrelis

namespace {
// Owns the disk file's block between TRELIS_saveExport and TRELIS_saveRelease; exported results
// are owned by the instance instead.
std::uint8_t* g_diskPayload = nullptr;
}  // namespace

bool TRELIS_saveExport(const std::uint8_t** text, std::uint32_t* length) {
  QelTrelis::Instance* state = QelTrelis::getInstance();
  std::uint32_t size = 0;
  std::uint8_t* block = nullptr;
  // A registered disk file takes precedence, and exportResults, with its removal of the imported
  // teams, is then not run.
  if (state->hasDiskFile()) {
    // Frees the block of an earlier export that was not released, which the assignment below would
    // otherwise lose.
    if (g_diskPayload) MEM_free(g_diskPayload);
    block = g_diskPayload = state->loadDiskFile(&size);
  } else {
    block = state->exportResults(&size);
  }
  *text = block;
  *length = block ? size : 0;
  return block != nullptr;
}

// Releases both possible sources, so the saver need not know which one supplied the text. The
// pointer it got from TRELIS_saveExport is invalid afterwards.
void TRELIS_saveRelease() {
  if (g_diskPayload) MEM_free(g_diskPayload);
  g_diskPayload = nullptr;
  if (QelTrelis::Instance* state = QelTrelis::existingInstance()) state->releaseResults();
}
