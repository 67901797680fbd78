// Saving and restoring the whole competition as a season block: the control
// state, the team selection, the career's parts, the transfer money and the
// eleven database tables the competition changes. A restore checks every
// count, index and table image before it takes anything, and puts everything
// back when a later step fails, so a refused block leaves the running
// competition as it was.
#include <cstring>
#include <vector>

#include "competitions/tm_bytes.h"
#include "competitions/tm_control_facade.h"
#include "competitions/tm_event.h"
#include "competitions/tm_random.h"
#include "competitions/tm_teamselect.h"
#include "db/savefile.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace TM {

namespace {

std::string g_lastError;


bool fail(std::string* why, const std::string& text) {
  if (why) *why = text;
  g_lastError = text;
  PRINT_alert("TM: %s\n", text.c_str());
  return false;
}

// The tables' images in a block, as the save system's table access dumps them.
bool writeTables(std::uint8_t* block, std::string* why) {
  const GUI::SaveTableAccess* access = GUI::SAVE_tableAccess();
  for (const GUI::SaveCareerRegion& region : GUI::SAVE_CAREER_LAYOUT) {
    void* table = access->open(region.table);
    if (!table) continue;  // a table the database does not hold stays empty
    const std::uint32_t size = access->imageSize(table, false);
    if (size > region.room)
      return fail(why, std::string("the table \"") + region.table + "\" (" + std::to_string(size) +
                           " bytes) does not fit its room of " + std::to_string(region.room) + " bytes in the save");
    if (size && !access->dumpImage(table, block + region.imageAt, region.room))
      return fail(why, std::string("the table \"") + region.table + "\" could not be written");
    putLe32(block + region.countAt, size);
  }
  return true;
}

// Every table of a block restored, or none: a refused image puts back the
// tables taken before it.
class TableRestore {
 public:
  ~TableRestore() {
    for (Backup& b : backups_)
      if (b.bytes) MEM_free(b.bytes);
  }

  bool check(const std::uint8_t* block, std::string* why) {
    for (const GUI::SaveCareerRegion& region : GUI::SAVE_CAREER_LAYOUT)
      if (getLe32(block + region.countAt) > region.room)
        return fail(why, std::string("the table \"") + region.table + "\" claims more bytes than its room");
    return true;
  }

  // Restores in the block's order of restoring; false (every table as before) on a refusal.
  bool apply(const std::uint8_t* block, std::string* why) {
    static constexpr const char* kOrder[GUI::SAVE_CAREER_REGIONS] = {
        "teams", "players", "playerstats", "teamplayerlinks", "playerstasis", "playergrowth",
        "leagueteamlinks", "specialteamplayers", "teamstats", "teamkits", "language"};
    const GUI::SaveTableAccess* access = GUI::SAVE_tableAccess();
    for (const char* name : kOrder) {
      const GUI::SaveCareerRegion* region = nullptr;
      for (const GUI::SaveCareerRegion& r : GUI::SAVE_CAREER_LAYOUT)
        if (std::strcmp(r.table, name) == 0) region = &r;
      const std::uint32_t size = getLe32(block + region->countAt);
      void* table = size ? access->open(name) : nullptr;
      if (!table) continue;
      Backup b{table, access->imageSize(table, false), nullptr};
      b.bytes = MEM_allocTagged("TM::SeasonBlock", static_cast<std::int32_t>(b.size ? b.size : 4), 4, 0, MEM_FROM_TOP);
      if (!b.bytes || (b.size && !access->dumpImage(table, b.bytes, b.size))) {
        if (b.bytes) MEM_free(b.bytes);
        undo();
        return fail(why, "no memory to restore the tables");
      }
      backups_.push_back(b);
      // The image is copied to an aligned block: the database reads it as words.
      void* copy = MEM_allocTagged("TM::SeasonBlock", static_cast<std::int32_t>(size), 4, 0, MEM_FROM_TOP);
      bool ok = copy != nullptr;
      if (ok) {
        std::memcpy(copy, block + region->imageAt, size);
        ok = access->restoreImage(table, copy, size);
        MEM_free(copy);
      }
      if (!ok) {
        backups_.pop_back();
        MEM_free(b.bytes);
        undo();
        return fail(why, std::string("the table \"") + name + "\" of the save is damaged");
      }
    }
    return true;
  }

  void undo() {
    const GUI::SaveTableAccess* access = GUI::SAVE_tableAccess();
    for (Backup& b : backups_) access->restoreImage(b.table, b.bytes, b.size);
  }

 private:
  struct Backup {
    void* table;
    std::uint32_t size;
    void* bytes;
  };
  std::vector<Backup> backups_;
};

}  // namespace

bool CompetitionControl::save(std::uint8_t* block) {
  if (!state_) return fail(nullptr, "no competition to save");
  if (season_) season_->saveResults(state_);
  // Fields not written are 0, whatever the block held before.
  std::memset(block, 0, SeasonBlock::SIZE);
  state_->save(block);
  std::string why;
  if (!writeTables(block, &why)) return false;
  if (mode_ == MODE_CAREER) keepCalendar();
  career_.save(block);
  putLe32(block + SeasonBlock::TRANSFER_MONEY_AT, static_cast<std::uint32_t>(transfers_.money));
  g_lastError.clear();
  return true;
}

bool CompetitionControl::restore(const std::uint8_t* block, std::string* why) {
  if (!state_) return fail(why, "the competition manager is not there");
  std::string fault;
  if (!TmControlImpl::check(block, &fault)) return fail(why, "the saved competition is refused: " + fault);
  TableRestore tables;
  if (!tables.check(block, why)) return false;

  // What the restore changes, kept until the new season stands.
  TeamSelect* select = TeamSelect::instance();
  const TeamSelect selectBefore = *select;
  const TmControlImpl stateBefore = *state_;
  const Random randomBefore = *Random::instance();
  if (!tables.apply(block, why)) return false;
  state_->restore(block);
  select->restore(block + 5296);
  state_->prepareSeason();
  Season* season = Season::create(state_);
  if (!season) {
    tables.undo();
    *select = selectBefore;
    *state_ = stateBefore;
    *Random::instance() = randomBefore;
    return fail(why, "the saved competition's season could not be built");
  }

  deleteSeason();
  season_ = season;
  transfers_.money = static_cast<std::int32_t>(getLe32(block + SeasonBlock::TRANSFER_MONEY_AT));
  started_ = 1;
  resetCalendar();
  clearTicker();
  firstGame_ = 0;
  seasonsCounter_ = static_cast<std::uint8_t>(state_->seasonsPlayed);
  mode_ = select->mode();
  seasonEnded_ = 0;
  if (mode_ == MODE_CAREER) {
    career_.restore(block);
    takeCalendar();
  } else {
    career_.clear();
  }
  // The list comes from the restored tables, its bidders from the restored league.
  transfers_.takeTeam(firstTeam(), career_.leagueId());
  g_lastError.clear();
  return true;
}

bool SeasonBlock::write(std::uint8_t* block, std::uint32_t size) {
  if (!block || size != SIZE) return fail(nullptr, "a season block is 290740 bytes");
  if (!CompetitionControl::exists() || !CompetitionControl::instance()->started())
    return fail(nullptr, "no competition is running");
  return CompetitionControl::instance()->save(block);
}

bool SeasonBlock::read(const std::uint8_t* block, std::uint32_t size) {
  if (!block || size != SIZE) return fail(nullptr, "a season block is 290740 bytes");
  CompetitionControl* control = CompetitionControl::instance();
  return control && control->restore(block);
}

const std::string& SeasonBlock::lastError() { return g_lastError; }

}  // namespace TM
