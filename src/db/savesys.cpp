/*
 * Turns profiles, rosters, competitions, replays and link results into save images and back, and
 * keeps the lists that describe them. GUIO runs one device operation at a time: a call sets
 * state_, aims the device's request and starts it, and pump then polls for events whose handlers
 * take the next step until state_ is GUIO_IDLE again. What is loaded and which files exist is kept
 * by GuioStatus, where the 64-bit id ties a game item to its file and to the profile manager. Save
 * and load objects do the conversion for one type each and belong to GUIO once handed over. At
 * start-up, bootCheck has to be called repeatedly, with pump between the calls, until it returns
 * true.
 */
#include "db/savesys.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "db/profiles.h"
#include "platform/config.h"
#include "platform/file.h"
#include "platform/filesys.h"
#include "platform/inputcmd.h"
#include "platform/language.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "platform/wstr.h"
#include "port/paths.h"
#include "platform/calllog.h"

namespace GUI {

namespace {

// The pause after each pump, and also the time that one pump stands for when the timer is manual
// or has no frequency.
constexpr std::int32_t kPumpSleepMs = 10;
// A waiting operation that has not ended after this many steps is abandoned.
constexpr int kWaitStepLimit = 100000;

const std::int32_t kTypeNameTexts[SAVE_TYPE_COUNT] = {6347, 9087, 9085, 8869, 76, 10820, 10819, 10958};
// The same texts as kTypeNameTexts with one more in front, so the label of type t sits at index t
// + 1. A change to one table has to be made in the other too.
const std::int32_t kLabelTexts[9] = {9084, 6347, 9087, 9085, 8869, 76, 10820, 10819, 10958};

// The game's callbacks. A member may be null, so each use tests it first and either refuses the
// operation or falls back to a default.
GuioServices g_services = {};
GuioElapsedFunction g_elapsed = nullptr;
GuioSleepFunction g_sleep = nullptr;
std::uint32_t g_lastTicks = 0;
// False until the first measurement, so that the first step counts as 0 ms and not as the whole
// time since the counter began.
bool g_haveTicks = false;

// Both singletons are built by placement new in static storage on first use, so they need no heap.
// GUIO can be destroyed and built again in the same bytes; the status lists stay until reset.
alignas(GuioStatus) unsigned char g_statusStorage[sizeof(GuioStatus)];
GuioStatus* g_status = nullptr;
alignas(GUIO) unsigned char g_guioStorage[sizeof(GUIO)];
GUIO* g_guio = nullptr;
// The id that the front end's save handler gave an item just before saving
// it, so that a failed save can give the item its old id back.
std::uint64_t g_pendingNewId = 0;

// Milliseconds since the previous call, fraction dropped: 48000 ticks at a frequency of 96000 give
// 500. The unsigned subtraction stays right when the counter wraps once between two calls, and the
// product is taken in 64 bits because ticks * 1000 soon passes 32.
std::int32_t defaultElapsed() {
  const std::int32_t frequency = TIMER_frequency();
  if (frequency <= 0 || TIMER_isManual()) return kPumpSleepMs;
  const std::uint32_t now = TIMER_ticks();
  const std::uint32_t ticks = g_haveTicks ? now - g_lastTicks : 0;
  g_lastTicks = now;
  g_haveTicks = true;
  return static_cast<std::int32_t>(static_cast<std::uint64_t>(ticks) * 1000 / static_cast<std::uint32_t>(frequency));
}

// A manual timer makes no real pause, which fits defaultElapsed, where each step then counts as a
// fixed 10 ms.
void defaultSleep(std::int32_t ms) {
  if (!TIMER_isManual()) THREAD_sleep(ms);
}

// Copies a text cut to the capacity (the two may be the same buffer).
void copyText(char* dst, std::size_t capacity, const char* src) {
  // With a capacity of 0 there is no room for the terminator, and capacity - 1 below would wrap to
  // a huge length.
  if (!capacity) return;
  const std::size_t length = src ? strnlen(src, capacity - 1) : 0;
  if (length) std::memmove(dst, src, length);
  dst[length] = 0;
}

// True when the text fits the field whole (names are never cut: a cut name
// would stand for another file).
bool fits(const char* text, std::size_t capacity) { return text && std::strlen(text) < capacity; }

// Writes all 30 units of dst, so dst must be that large. A title of 3 characters fills units 0 to
// 2 and zeros 3 to 29; a long one stops at 29 characters, which leaves the last unit for the
// terminator. A null src gives an empty title.
void copyTitle(char16_t* dst, const char16_t* src) {
  int i = 0;
  for (; src && i < SAVE_TITLE_MAX && src[i]; ++i) dst[i] = src[i];
  for (; i < SAVE_TITLE_UNITS; ++i) dst[i] = 0;
}

// Loads a data file through the game's callback or, without one, from the file system. The result
// is null when neither can deliver; otherwise the caller frees it with MEM_free.
void* loadData(const char* path, std::int32_t* size) {
  *size = 0;
  if (g_services.loadDataFile) return g_services.loadDataFile(path, size);
  if (!FILESYS_initialised()) return nullptr;
  return FILE_load(path, 0, false, size);
}

// --- Save and load objects ---------------------------------------------------------------

class SaveProfile : public GuioSave {
 public:
  SaveProfile() : GuioSave("Profile", SAVE_PROFILE) {}
  // As with the other build methods here, the block returned passes to GUIO::save, which frees it
  // with MEM_free, and a null block must come with a reason for the user. Setting mayCompress to
  // false overrides the true that GUIO::save starts with, so the payload is stored unpacked.
  std::uint8_t* build(const char16_t* title, std::uint64_t id, bool* mayCompress, std::uint32_t* length,
                      const char** reason) override {
    *mayCompress = false;
    std::uint8_t* block = ProfileManager::instance()->makeSaveCopy(id, title);
    *length = block ? PROFILE_RECORD_SIZE : 0;
    if (!block) *reason = "the profile is not loaded";
    return block;
  }
};

// The payload comes from the four roster tables, not from the item, so the title and id play no
// part in it; they reach only the header that SAVE_buildImage writes.
class SaveRoster : public GuioSave {
 public:
  SaveRoster() : GuioSave("Rosters", SAVE_ROSTER) {}
  std::uint8_t* build(const char16_t*, std::uint64_t, bool* mayCompress, std::uint32_t* length,
                      const char** reason) override {
    *mayCompress = false;
    RosterStatus status;
    std::uint8_t* block = SAVE_writeRosterPayload(length, &status);
    if (!block) *reason = SAVE_rosterStatusText(status);
    return block;
  }
};

// One class for careers and tournaments: both store the same block of SAVE_CAREER_SIZE bytes, and
// the type changes only the object's name and the type number in the file's header.
class SaveCareer : public GuioSave {
 public:
  explicit SaveCareer(std::int32_t type) : GuioSave(type == SAVE_CAREER ? "Career" : "Tournament", type) {}
  std::uint8_t* build(const char16_t*, std::uint64_t, bool* mayCompress, std::uint32_t* length,
                      const char** reason) override {
    *mayCompress = false;
    *length = 0;
    if (!g_services.careerWrite) {
      *reason = "no competition is running";
      return nullptr;
    }
    auto* block = static_cast<std::uint8_t*>(MEM_alloc("GUI::GuioSaveCareer", SAVE_CAREER_SIZE, 0));
    if (!block) {
      *reason = "no memory for the competition";
      return nullptr;
    }
    // Bytes that the writer leaves alone reach the file as zeros, not as whatever the heap block
    // held before.
    std::memset(block, 0, SAVE_CAREER_SIZE);
    if (!g_services.careerWrite(block, SAVE_CAREER_SIZE)) {
      MEM_free(block);
      *reason = "the competition could not be written";
      return nullptr;
    }
    *length = SAVE_CAREER_SIZE;
    return block;
  }
};

class SaveReplay : public GuioSave {
 public:
  SaveReplay() : GuioSave("Replay", SAVE_REPLAY) {}
  std::uint8_t* build(const char16_t*, std::uint64_t, bool* mayCompress, std::uint32_t* length,
                      const char** reason) override {
    *mayCompress = false;
    *length = 0;
    // Without a replaySize callback the size counts as 0 and is refused. The upper limit is the
    // one the loader applies, so a larger replay would give a file that could not be loaded again;
    // it also keeps the cast to a signed size in range.
    const std::uint32_t size = g_services.replaySize ? g_services.replaySize() : 0;
    if (size == 0 || size > SAVE_PAYLOAD_MAX || !g_services.replayWrite) {
      *reason = "no replay is recorded";
      return nullptr;
    }
    auto* block = static_cast<std::uint8_t*>(MEM_alloc("GUI::GuioSaveReplay", static_cast<std::int32_t>(size), 0));
    if (!block) {
      *reason = "no memory for the replay";
      return nullptr;
    }
    std::memset(block, 0, size);
    if (!g_services.replayWrite(block, size)) {
      MEM_free(block);
      *reason = "the replay could not be written";
      return nullptr;
    }
    *length = size;
    return block;
  }
};

// Borrows the results from the game for the object's lifetime: the constructor asks for them, the
// destructor gives them back. When the export fails or is absent, text_ stays null and build
// refuses.
class SaveLink : public GuioSave {
 public:
  explicit SaveLink(std::int32_t type) : GuioSave("TrelisMatchResults", type) {
    if (g_services.linkExport && !g_services.linkExport(&text_, &length_)) {
      text_ = nullptr;
      length_ = 0;
    }
  }
  ~SaveLink() override {
    if (g_services.linkRelease) g_services.linkRelease();
  }
  std::uint8_t* build(const char16_t*, std::uint64_t, bool* mayCompress, std::uint32_t* length,
                      const char** reason) override {
    *mayCompress = false;
    *length = 0;
    if (!text_ || !length_ || length_ > SAVE_PAYLOAD_MAX) {
      *reason = "there are no results to save";
      return nullptr;
    }
    auto* block = static_cast<std::uint8_t*>(MEM_alloc("GUI::GuioSaveTrelis", static_cast<std::int32_t>(length_), 0));
    if (!block) {
      *reason = "no memory for the results";
      return nullptr;
    }
    // A copy is needed because GUIO::save destroys this object, and with it the hold on text_,
    // before the payload is put into an image.
    std::memcpy(block, text_, length_);
    *length = length_;
    return block;
  }

 private:
  const std::uint8_t* text_ = nullptr;
  std::uint32_t length_ = 0;
};

class LoadProfile : public GuioLoad {
 public:
  LoadProfile() : GuioLoad("Profile", SAVE_PROFILE) {}
  bool load(const std::uint8_t* payload, std::uint32_t size, std::uint64_t id) override {
    // Parsed into a local profile first, so a payload that is refused leaves the loaded profiles
    // as they were.
    Profile profile;
    profile.makeDefault();
    if (!profile.parse(payload, size)) {
      refusal_ = "a profile record is 9184 bytes";
      return false;
    }
    // The file's id is the profile's, so the lists and the manager agree.
    profile.setId(id);
    // The manager refuses when it has no room left; the profile is then dropped and the reason
    // shown to the user.
    if (ProfileManager::instance()->addLoadedProfile(profile)) return true;
    refusal_ = "ten profiles are loaded already";
    return false;
  }
};

class LoadRoster : public GuioLoad {
 public:
  LoadRoster() : GuioLoad("Rosters", SAVE_ROSTER) {}
  bool load(const std::uint8_t* payload, std::uint32_t size, std::uint64_t) override {
    const RosterStatus status = SAVE_readRosterPayload(payload, size);
    if (status != RosterStatus::Ok) refusal_ = SAVE_rosterStatusText(status);
    return status == RosterStatus::Ok;
  }
};

// The counterpart of SaveCareer for both types. It sets no refusal text of its own, so GUIO shows
// the one the base class supplies.
class LoadCareer : public GuioLoad {
 public:
  explicit LoadCareer(std::int32_t type) : GuioLoad(type == SAVE_CAREER ? "Career" : "Tournament", type) {}
  bool load(const std::uint8_t* payload, std::uint32_t size, std::uint64_t) override {
    // The size is compared exactly before the callback runs, so the reader always gets a whole
    // block of SAVE_CAREER_SIZE bytes.
    if (size != SAVE_CAREER_SIZE || !g_services.careerRead) return false;
    return g_services.careerRead(payload, size);
  }
};

class LoadReplay : public GuioLoad {
 public:
  LoadReplay() : GuioLoad("Replay", SAVE_REPLAY) {}
  bool load(const std::uint8_t* payload, std::uint32_t size, std::uint64_t) override {
    return g_services.replayLoad && g_services.replayLoad(payload, size);
  }
};

// A UTF-16 text of at most bytes bytes as a terminated heap block.
char16_t* terminatedText(const std::uint8_t* bytes, std::uint32_t length, const char* tag) {
  // An odd last byte is dropped: 7 bytes give 3 units and a terminator. A length of 0 gives an
  // empty text and never touches bytes, which may then be null.
  const std::uint32_t units = length / 2;
  auto* text = static_cast<char16_t*>(MEM_alloc(tag, static_cast<std::int32_t>(2 * (units + 1)), 0));
  if (!text) return nullptr;
  // Joins the bytes low one first, so 0x41 0x00 becomes 0x0041 on any machine and the source needs
  // no alignment.
  for (std::uint32_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  text[units] = 0;
  return text;
}

// Imports teams or a match from a text payload. The payload has no terminator, so it is copied
// into a terminated block before the importer sees it; both texts are freed as soon as the import
// returns.
class LoadLink : public GuioLoad {
 public:
  explicit LoadLink(std::int32_t type) : GuioLoad(type == SAVE_LINK_TEAMS ? "TrelisTeams" : "TrelisMatch", type) {}
  bool load(const std::uint8_t* payload, std::uint32_t size, std::uint64_t) override {
    if (!g_services.linkImport || size > SAVE_PAYLOAD_MAX) return false;
    char16_t* text = terminatedText(payload, size, "GUI::GuioQel");
    if (!text) return false;
    std::int32_t rulesSize = 0;
    // The rules file is optional: when it cannot be loaded the importer gets an empty text, and
    // only a failed allocation stops the import.
    void* rulesFile = loadData("data/cmn/fe/frules.csv", &rulesSize);
    char16_t* rules = terminatedText(static_cast<const std::uint8_t*>(rulesFile),
                                     rulesFile && rulesSize > 0 ? static_cast<std::uint32_t>(rulesSize) : 0,
                                     "GUI::GuioQel");
    if (rulesFile) MEM_free(rulesFile);
    // The last argument tells the importer which of the two kinds it has: true for a match, false
    // for teams.
    const bool ok = rules && g_services.linkImport(text, rules, type() == SAVE_LINK_MATCH);
    if (rules) MEM_free(rules);
    MEM_free(text);
    return ok;
  }
};

// Builds an object in a block from MEM_alloc, or returns null when there is none. Such objects
// must go through GUIO_destroy; a plain delete would hand the block to the wrong heap.
template <class T, class... Args>
T* make(const char* tag, Args... args) {
  void* memory = MEM_alloc(tag, static_cast<std::int32_t>(sizeof(T)), 0);
  return memory ? new (memory) T(args...) : nullptr;
}

}  // namespace

// Null for an unknown type or when memory runs out. Callers may pass that straight to GUIO::save,
// which tests for it.
GuioSave* GUIO_makeSave(std::int32_t type) {
  switch (type) {
    case SAVE_PROFILE: return make<SaveProfile>("GUI::GuioSaveProfile");
    case SAVE_ROSTER: return make<SaveRoster>("GUI::GuioSaveRoster");
    case SAVE_CAREER: return make<SaveCareer>("GUI::GuioSaveCareer", type);
    case SAVE_TOURNAMENT: return make<SaveCareer>("GUI::GuioSaveTournament", type);
    case SAVE_REPLAY: return make<SaveReplay>("GUI::GuioSaveReplay");
    case SAVE_LINK_TEAMS:
    case SAVE_LINK_MATCH:
    case SAVE_LINK_RESULTS: return make<SaveLink>("GUI::GuioSaveTrelis", type);
    default: return nullptr;
  }
}

// Link results can be saved but have no loader, so their type gives null here like an unknown one,
// and GUIO::load then does nothing.
GuioLoad* GUIO_makeLoad(std::int32_t type) {
  switch (type) {
    case SAVE_PROFILE: return make<LoadProfile>("GUI::GuioLoadProfile");
    case SAVE_ROSTER: return make<LoadRoster>("GUI::GuioLoadRoster");
    case SAVE_CAREER: return make<LoadCareer>("GUI::GuioLoadCareer", type);
    case SAVE_TOURNAMENT: return make<LoadCareer>("GUI::GuioLoadTournament", type);
    case SAVE_REPLAY: return make<LoadReplay>("GUI::GuioLoadReplay");
    case SAVE_LINK_TEAMS:
    case SAVE_LINK_MATCH: return make<LoadLink>("GUI::GuioQel", type);
    default: return nullptr;
  }
}

// Undoes make: the destructor runs first, then the block goes back to MEM_free. Null is allowed,
// which endLoad relies on.
void GUIO_destroy(GuioSave* object) {
  if (!object) return;
  object->~GuioSave();
  MEM_free(object);
}

void GUIO_destroy(GuioLoad* object) {
  if (!object) return;
  object->~GuioLoad();
  MEM_free(object);
}

// The callbacks are copied, so the caller's struct may go away afterwards. Null clears them all.
void GUIO_setServices(const GuioServices* services) { g_services = services ? *services : GuioServices{}; }

// Null for either function brings back its default. Forgetting the last tick count keeps the time
// spent under another clock out of the next measurement.
void GUIO_setClock(GuioElapsedFunction elapsed, GuioSleepFunction sleep) {
  g_elapsed = elapsed;
  g_sleep = sleep;
  g_haveTicks = false;
}

// --- GuioStatus ------------------------------------------------------------------------------

GuioStatus* GuioStatus::instance() {
  if (!g_status) {
    calllog::record("GuioStatus::instance");
    g_status = new (g_statusStorage) GuioStatus();
    g_status->reset();
  }
  return g_status;
}

void GuioStatus::reset() {
  std::memset(lists_, 0, sizeof lists_);
  counts_[0] = counts_[1] = counts_[2] = 0;
}

// List 0 holds the game's items, list 1 files whose item is not loaded, list 2 files whose item
// is. View 0 joins lists 0 and 1, view 1 joins lists 1 and 2, view 2 is list 2 alone. With counts
// of 3, 2 and 1 the views hold 5, 3 and 1 items. An unknown view gives -1.
std::int32_t GuioStatus::count(std::int32_t view) const {
  switch (view) {
    case 0: return counts_[0] + counts_[1];
    case 1: return counts_[1] + counts_[2];
    case 2: return counts_[2];
    default: return -1;
  }
}

// Maps a row of a view to its list entry: with counts of 3, 2 and 1, row 4 of view 0 is entry 1 of
// list 1. The pointer leads into the arrays, so removing an entry can make it show another item.
GuioStatusItem* GuioStatus::item(std::int32_t view, std::int32_t i) {
  if (i < 0 || view < 0 || view > 2 || i >= count(view)) return nullptr;
  const std::int32_t first = view == 0 ? 0 : view == 1 ? 1 : 2;
  if (view == 2) return &lists_[2][i];
  if (i < counts_[first]) return &lists_[first][i];
  return &lists_[first + 1][i - counts_[first]];
}

std::int32_t GuioStatus::listCount(std::int32_t list) const { return list >= 0 && list < 3 ? counts_[list] : 0; }

GuioStatusItem* GuioStatus::listItem(std::int32_t list, std::int32_t i) {
  return list >= 0 && list < 3 && i >= 0 && i < counts_[list] ? &lists_[list][i] : nullptr;
}

// Looks in list 0 only, so a null result also means that the id belongs to nothing loaded. Callers
// use that to choose between lists 1 and 2 for a file.
GuioStatusItem* GuioStatus::findGameItem(std::uint64_t id) {
  for (std::int32_t i = 0; i < counts_[0]; ++i)
    if (lists_[0][i].id() == id) return &lists_[0][i];
  return nullptr;
}

// The first match is the only one, since addGameItem and updateAfterLoad both take out an older
// roster before they add theirs.
GuioStatusItem* GuioStatus::rosterItem() {
  for (std::int32_t i = 0; i < counts_[0]; ++i)
    if (lists_[0][i].type == SAVE_ROSTER) return &lists_[0][i];
  return nullptr;
}

// Searches from the end because items are appended and removal keeps their order: with several
// competitions the one added last wins.
GuioStatusItem* GuioStatus::currentCareer() {
  for (std::int32_t i = counts_[0] - 1; i >= 0; --i)
    if (lists_[0][i].type == SAVE_CAREER || lists_[0][i].type == SAVE_TOURNAMENT) return &lists_[0][i];
  return nullptr;
}

// The list number is not checked here, so callers must pass 0 to 2. The new entry is zeroed, as it
// may still hold an item removed earlier. A full list gives null, which callers have to handle.
GuioStatusItem* GuioStatus::append(std::int32_t list) {
  if (counts_[list] >= GUIO_LIST_MAX) {
    PRINT_alert("Save lists: list %d holds %d items already\n", list, GUIO_LIST_MAX);
    return nullptr;
  }
  GuioStatusItem* item = &lists_[list][counts_[list]++];
  std::memset(item, 0, sizeof *item);
  return item;
}

namespace {
// The fields of an item that holds what a game has loaded (or made) now.
void fillLoadedItem(GuioStatusItem* item, const char* name, const char16_t* title, std::int32_t type,
                    std::uint32_t size, std::uint64_t id) {
  // A name that does not fit becomes empty, not cut. An empty name makes the next save pick a new
  // file, whereas a cut one could overwrite another.
  copyText(item->name, sizeof item->name, fits(name, sizeof item->name) ? name : "");
  copyTitle(item->title, title);
  item->type = static_cast<std::uint32_t>(type);
  item->size = size;
  item->deviceSize = size;
  // The id is kept as two words as in the file header: 0x0000000200000001 gives a low word of 1
  // and a high word of 2.
  item->idLow = static_cast<std::uint32_t>(id);
  item->idHigh = static_cast<std::uint32_t>(id >> 32);
  item->loaded = 1;
}
}  // namespace

GuioStatusItem* GuioStatus::addGameItem(const char* name, const char16_t* title, std::int32_t type,
                                        std::uint32_t size, std::uint64_t id) {
  // Rosters live in one set of tables, so a new roster item replaces the old one.
  if (type == SAVE_ROSTER) removeType(SAVE_ROSTER);
  GuioStatusItem* item = append(0);
  if (!item) return nullptr;
  fillLoadedItem(item, name, title, type, size, id);
  // Nothing on disk holds this item yet.
  item->saved = 0;
  return item;
}

GuioStatusItem* GuioStatus::addGameItem(const char* title, std::int32_t type, std::uint32_t size, std::uint64_t id) {
  System::KovaString narrow(title ? title : "");
  System::KovaWString wide = narrow.toWide();
  return addGameItem("", wide.c_str(), type, size, id);
}

GuioStatusItem* GuioStatus::addGameItem(const char16_t* title, std::int32_t type, std::uint32_t size,
                                        std::uint64_t id) {
  return addGameItem("", title, type, size, id);
}

// Closes the gaps in list 0 and keeps the order of what stays. Items behind a removed one move
// forward, so pointers taken earlier must be looked up again.
void GuioStatus::removeType(std::int32_t type) {
  std::int32_t kept = 0;
  for (std::int32_t i = 0; i < counts_[0]; ++i)
    if (lists_[0][i].type != static_cast<std::uint32_t>(type)) lists_[0][kept++] = lists_[0][i];
  counts_[0] = kept;
}

bool GuioStatus::setTitle(std::uint64_t id, const char16_t* title, bool saved) {
  GuioStatusItem* item = findGameItem(id);
  if (!item) return false;
  copyTitle(item->title, title);
  item->saved = saved ? 1 : 0;
  return true;
}

bool GuioStatus::changeId(std::uint64_t oldId, std::uint64_t newId) {
  GuioStatusItem* item = findGameItem(oldId);
  if (!item) return false;
  item->idLow = static_cast<std::uint32_t>(newId);
  item->idHigh = static_cast<std::uint32_t>(newId >> 32);
  return true;
}

// Checks both file lists, whether or not the item is loaded.
bool GuioStatus::fileKnown(std::uint64_t id) const {
  for (std::int32_t list = 1; list < 3; ++list)
    for (std::int32_t i = 0; i < counts_[list]; ++i)
      if (lists_[list][i].id() == id) return true;
  return false;
}

std::int32_t GuioStatus::filesCount() const { return counts_[1] + counts_[2]; }

// Gives a game item a fresh id ahead of a save. It changes the list entry alone: for a profile the
// caller must tell the manager too. Returns 0, with nothing changed, when no game item has the id.
std::uint64_t GuioStatus::newId(std::uint64_t id) {
  GuioStatusItem* item = findGameItem(id);
  if (!item) return 0;
  // The old id is handed to GUIO before the item loses it, so that a failed save can put it back.
  GUIO::instance()->setFileId(id);
  std::uint64_t stamp = System::makeUniqueStamp();
  while (stamp == 0 || stamp == id) stamp = System::makeUniqueStamp();
  item->idLow = static_cast<std::uint32_t>(stamp);
  item->idHigh = static_cast<std::uint32_t>(stamp >> 32);
  // failSave compares this with the id of the save that failed, so only the save this stamp was
  // made for can undo it.
  g_pendingNewId = stamp;
  return stamp;
}

// Records a finished load. Loading an id that is already in list 0 refreshes that item, so no
// second one appears. The file then leaves list 1, because view 0 shows lists 0 and 1 together and
// would otherwise show it twice.
void GuioStatus::updateAfterLoad(const char* name, const char* folder, const char16_t* title, std::int32_t type,
                                 std::uint32_t size, std::uint64_t id) {
  // Must come before the search below, since removal moves entries and would leave the found
  // pointer on another item.
  if (type == SAVE_ROSTER) removeType(SAVE_ROSTER);
  GuioStatusItem* item = findGameItem(id);
  if (!item) item = append(0);
  if (item) {
    fillLoadedItem(item, name, title, type, size, id);
    copyText(item->folder, sizeof item->folder, fits(folder, sizeof item->folder) ? folder : "");
    item->saved = 1;
  }
  removeFile(name, id);
}

// Records a finished save: the game item takes over the file's name, folder and size, then the
// file lists are brought in line. Name and folder must not be null here, as they are compared
// directly.
void GuioStatus::updateAfterSave(const char* name, const char* folder, const char16_t* title, std::int32_t type,
                                 std::uint32_t size, std::uint64_t id) {
  if (GuioStatusItem* item = findGameItem(id)) {
    copyText(item->name, sizeof item->name, fits(name, sizeof item->name) ? name : "");
    copyText(item->folder, sizeof item->folder, fits(folder, sizeof item->folder) ? folder : "");
    copyTitle(item->title, title);
    item->type = static_cast<std::uint32_t>(type);
    item->size = size;
    item->deviceSize = size;
    item->loaded = 1;
    item->saved = 1;
  }
  // For a type with keepOne set, its game items leave list 0 at this point. It has to happen
  // before the file is added, because the search there then finds no item and puts the file in
  // list 1.
  if (SAVE_typeEntry(type) && SAVE_typeEntry(type)->keepOne) removeType(type);
  // The file lists follow the written file: the entry of that name now holds
  // this image.
  for (std::int32_t list = 1; list < 3; ++list) {
    // Overwriting a file keeps its name but may change its id, so the old entry is found by name
    // and folder. Without this step the same file would be listed twice.
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < counts_[list]; ++i) {
      const GuioStatusItem& f = lists_[list][i];
      if (std::strcmp(f.name, name) == 0 && std::strcmp(f.folder, folder) == 0) continue;
      lists_[list][kept++] = f;
    }
    counts_[list] = kept;
  }
  addFile(findGameItem(id) ? 2 : 1, name, folder, title, type, size, id);
}

// Marks the roster as changed since its last save; the title itself stays as it is.
void GuioStatus::updateRosterTitle() {
  if (GuioStatusItem* item = rosterItem()) item->saved = 0;
}

void GuioStatus::updateProfileTitle(std::uint64_t id) {
  GuioStatusItem* item = findGameItem(id);
  if (!item) return;
  ProfileManager* manager = ProfileManager::instance();
  const std::int32_t index = manager->findById(id);
  // When the manager no longer has the profile the title stays, but the item is still marked as
  // unsaved.
  if (index >= 0) copyTitle(item->title, manager->profile(index)->name());
  item->saved = 0;
}

void GuioStatus::updateCurrentProfileTitle() {
  ProfileManager* manager = ProfileManager::instance();
  if (manager->loadedCount() == 0) return;
  if (Profile* p = manager->current()) updateProfileTitle(p->id());
}

void GuioStatus::setSavedOfType(std::int32_t type, bool saved) {
  for (std::int32_t i = 0; i < counts_[0]; ++i)
    if (lists_[0][i].type == static_cast<std::uint32_t>(type)) lists_[0][i].saved = saved ? 1 : 0;
}

// Adds a file to list 1 or 2. A name or folder that does not fit is refused, since a cut one would
// point to another file. Entries already there are not compared, so a caller that may be replacing
// one must remove it first, as updateAfterSave does.
GuioStatusItem* GuioStatus::addFile(std::int32_t list, const char* name, const char* folder, const char16_t* title,
                                    std::int32_t type, std::uint32_t size, std::uint64_t id) {
  if (list != 1 && list != 2) return nullptr;
  if (!fits(name, GUIO_ITEM_NAME_BYTES) || !fits(folder, GUIO_FOLDER_BYTES)) return nullptr;
  GuioStatusItem* item = append(list);
  if (!item) return nullptr;
  copyText(item->name, sizeof item->name, name);
  copyText(item->folder, sizeof item->folder, folder);
  copyTitle(item->title, title);
  item->type = static_cast<std::uint32_t>(type);
  item->size = size;
  item->deviceSize = size;
  item->idLow = static_cast<std::uint32_t>(id);
  item->idHigh = static_cast<std::uint32_t>(id >> 32);
  item->loaded = 0;
  item->saved = 1;
  return item;
}

// Only the counts are reset; game items in list 0 are not touched.
void GuioStatus::clearFiles() { counts_[1] = counts_[2] = 0; }

// Name and id must both match, so a file that was rewritten under the same name with another id is
// kept. Only list 1 is searched.
bool GuioStatus::removeFile(const char* name, std::uint64_t id) {
  for (std::int32_t i = 0; i < counts_[1]; ++i) {
    if (std::strcmp(lists_[1][i].name, name ? name : "") == 0 && lists_[1][i].id() == id) {
      for (std::int32_t k = i + 1; k < counts_[1]; ++k) lists_[1][k - 1] = lists_[1][k];
      --counts_[1];
      return true;
    }
  }
  return false;
}

// --- GUIO ----------------------------------------------------------------------------------

GUIO* GUIO::instance() {
  // Kept apart from g_guio, so the call is recorded once per run even when the object is destroyed
  // and built again.
  static bool recorded = false;
  if (!recorded) {
    calllog::record("GUIO::instance");
    recorded = true;
  }
  if (!g_guio) g_guio = new (g_guioStorage) GUIO();
  return g_guio;
}

void GUIO::destroy() {
  calllog::record("GUIO::destroy");
  if (cardTexts_) MEM_free(cardTexts_);
  // The device was given this block in reloadCardTexts, so it must be told to forget it.
  if (device_) device_->setTexts(nullptr, 0);
  clearImage();
  if (header_) MEM_free(header_);
  GUIO_destroy(loadObject_);
  // The object sits in static storage, so its destructor is called by hand and nothing is freed.
  // Clearing g_guio lets the next instance call build a new one.
  this->~GUIO();
  g_guio = nullptr;
}

Memcard* GUIO::device() {
  if (!device_) device_ = Memcard::get();
  return device_;
}

// Folder 0 is where saves are written, folder 1 an extra place that full listings also read. A
// save folder of "C:/s" gives "C:/s/user/". A path that does not fit is emptied instead of cut,
// and an empty folder 0 makes save refuse.
void GUIO::fillFolders() {
  folders_[0][0] = folders_[1][0] = 0;
  const char* save = MEMCARD_saveFolder();
  if (*save) {
    const int n = std::snprintf(folders_[0], sizeof folders_[0], "%s/user/", save);
    if (n < 0 || n >= static_cast<int>(sizeof folders_[0])) folders_[0][0] = 0;
  }
  std::string documents;
  // When the callback is set its answer is final: a null from it leaves folder 1 empty and does
  // not fall back to the platform's folder.
  if (g_services.documentsFolder) {
    if (const char* d = g_services.documentsFolder()) documents = d;
  } else {
    documents = port::documentsFolder();
  }
  if (!documents.empty()) {
    const int n = std::snprintf(folders_[1], sizeof folders_[1], "%s/Qel 2004/games/", documents.c_str());
    if (n < 0 || n >= static_cast<int>(sizeof folders_[1])) folders_[1][0] = 0;
  }
}

void GUIO::setUp() {
  calllog::record("GUIO::setUp");
  device();
  reloadCardTexts();
  fillFolders();
  folderCount_ = 2;
}

void GUIO::setComingFromBackEnd(std::int32_t value) {
  calllog::recordf("GUIO::setComingFromBackEnd %d", value);
  fromBackEnd_ = value;
}

void GUIO::reloadCardTexts() {
  if (cardTexts_) {
    MEM_free(cardTexts_);
    cardTexts_ = nullptr;
    cardTextsSize_ = 0;
  }
  const char* code = Language::instance()->currentCode();
  // No language code, and the codes "dbg" and "lng", all use the English texts, so the path
  // becomes data/memcard/eng_memc.loc.
  if (!code || !*code || std::strcmp(code, "dbg") == 0 || std::strcmp(code, "lng") == 0) code = "eng";
  char path[64];
  std::snprintf(path, sizeof path, "%s%s_memc.loc", "data/memcard/", code);
  cardTexts_ = loadData(path, &cardTextsSize_);
  // An empty file is treated like a missing one, so cardTexts_ is either null or has at least one
  // byte.
  if (cardTexts_ && cardTextsSize_ <= 0) {
    MEM_free(cardTexts_);
    cardTexts_ = nullptr;
  }
  device()->setTexts(cardTexts_, cardTexts_ ? static_cast<std::size_t>(cardTextsSize_) : 0);
}

// One step of the running operation: at most one event is taken and offered to the handlers in
// turn until one returns true. Some events, such as a finished read, occur in both loads and
// listings, so the handlers tell them apart by state_. When idle it returns at once, without
// polling or sleeping.
void GUIO::pump() {
  if (state_ == GUIO_IDLE) return;
  const std::int32_t ms = g_elapsed ? g_elapsed() : defaultElapsed();
  if (const MemcardEvent* e = device()->poll(ms)) {
    onCardCheck(*e) || onMessage(*e) || onSave(*e) || onLoad(*e) || onHeaderRead(*e) || onListing(*e) ||
        onDelete(*e) || onFreeSpace(*e);
  }
  (g_sleep ? g_sleep : defaultSleep)(kPumpSleepMs);
}

// Pumps until the operation ends. The limit counts steps, not time: with the default 10 ms pause
// it is reached after at least 1000 seconds.
void GUIO::waitIdle() {
  for (int steps = 0; state_ != GUIO_IDLE; ++steps) {
    if (steps == kWaitStepLimit) {
      PRINT_alert("Save system: operation %d did not end; abandoned\n", state_);
      // A save goes through failSave so that its item gets its old id back and the caller sees a
      // failure. The cleanup below frees what the abandoned operation still held, because no later
      // event will do so.
      if (state_ == GUIO_SAVING) failSave("the save did not finish", 0);
      clearImage();
      endLoad();
      state_ = GUIO_IDLE;
      return;
    }
    pump();
  }
}

// Reading clears the result, so each outcome is seen once. A caller that needs it twice must keep
// it.
std::int32_t GUIO::takeResult() {
  const std::int32_t r = result_;
  result_ = GUIO_RESULT_NONE;
  return r;
}

// Only the ready flag is cleared; the value stays until the next operation changes it.
std::int32_t GUIO::takeDeviceResult(bool* ready) {
  if (ready) *ready = deviceReady_;
  deviceReady_ = false;
  return deviceResult_;
}

std::uint32_t GUIO::freeSpace(bool* flag) const {
  if (flag) *flag = freeSpaceFlag_;
  return freeSpace_;
}

void GUIO::resetMessages(std::int32_t) {
  message_[0] = 0;
  messageLength_ = 0;
  for (auto& line : lines_) line[0] = 0;
  lineCount_ = 0;
}

const char16_t* GUIO::messageLine(std::int32_t i) const {
  return i >= 0 && i < lineCount_ ? lines_[i] : nullptr;
}

// Fills the device's request. The request keeps a pointer to the folder, so the text is copied
// into requestFolder_, which must stay unchanged until the operation ends; onLoad also reads it
// afterwards. Callers check the lengths beforehand, as a long name would be cut here.
void GUIO::aim(const char* folder, const char* name, std::uint32_t size) {
  MemcardRequest& r = device()->request();
  copyText(requestFolder_, sizeof requestFolder_, folder);
  copyText(r.name, sizeof r.name, name);
  r.size = size;
  r.folder = requestFolder_;
}

const char* GUIO::listingName(std::int32_t i) const {
  return i >= 0 && i < entryCount_ ? entries_[i].name : nullptr;
}

void GUIO::clearImage() {
  if (image_) MEM_free(image_);
  image_ = nullptr;
  imageSize_ = 0;
}

// Ends a save as failed from any point: shows the reason, takes back a new id, frees the image and
// goes idle. It must not be called for a save refused because another operation runs, since it
// would end that one.
void GUIO::failSave(const char* what, int error) {
  char text[256];
  if (error)
    std::snprintf(text, sizeof text, "The save failed: %s (%s).", what, std::strerror(error));
  else
    std::snprintf(text, sizeof text, "The save failed: %s.", what);
  PRINT_alert("%s\n", text);
  messageLength_ = WSTR_widenN(text, message_, GUIO_MESSAGE_UNITS - 1);
  // An item that was given a new id for this save takes its old one back: the
  // file on disk still carries the old id.
  if (g_pendingNewId && g_pendingNewId == imageId_ && keptId_) {
    // The list item and the profile manager must change together, because saveProfileItem finds an
    // item by its profile's id. An item moved from id 5 to 9 for this save is 5 again in both.
    GuioStatus::instance()->changeId(imageId_, keptId_);
    if (saveType_ == SAVE_PROFILE) ProfileManager::instance()->changeId(imageId_, keptId_);
  }
  g_pendingNewId = 0;
  clearImage();
  state_ = GUIO_IDLE;
  result_ = GUIO_RESULT_SAVE_FAILED;
}

void GUIO::showLoadFailure(const char* fileName, const char* what) {
  char text[256];
  std::snprintf(text, sizeof text, "The load of \"%s\" failed: %s.", fileName ? fileName : "", what);
  PRINT_alert("%s\n", text);
  messageLength_ = WSTR_widenN(text, message_, GUIO_MESSAGE_UNITS - 1);
}

// Only notes the failure. The device still has to close the file, so state_ and result_ wait for
// MEMCARD_LOAD_FINISHED.
void GUIO::failLoad(const char* what) {
  showLoadFailure(fileName_, what);
  loadFailed_ = true;
}

// For a load that never started: no event will follow, so the result is set at once, and state_ is
// left alone because another operation may own it.
void GUIO::refuseLoad(const char* fileName, const char* what) {
  showLoadFailure(fileName, what);
  result_ = GUIO_RESULT_LOAD_FAILED;
}

void GUIO::checkCard(bool wait) {
  device()->checkCard();
  state_ = GUIO_CARD_CHECK;
  if (wait) waitIdle();
}

// Works in two calls. With start set it empties the file lists and asks for the free space; later
// calls without it start the full listing once that answer has arrived. Calling early does
// nothing.
void GUIO::refreshCard(bool start) {
  if (start) {
    GuioStatus::instance()->clearFiles();
    entryCount_ = 0;
    // Preset to a failure, so a 0 left by an earlier operation cannot start the listing before the
    // new answer is in.
    deviceResult_ = GUIO_RESULT_FREE_SPACE_FAILED;
    state_ = GUIO_FREE_SPACE;
    device()->queryFreeSpace();
    return;
  }
  if (deviceReady_ && deviceResult_ == 0) {
    // Cleared so that repeated calls start only one listing for each answer.
    deviceReady_ = false;
    startListing(2, false);
  }
}

// Kind 2 lists both folders and reads each save's header to fill the file lists. Other kinds take
// the names in the save folder only, which is enough to tell types and numbers.
void GUIO::startListing(std::int32_t kind, bool wait) {
  if (!folders_[0][0]) fillFolders();
  entryCount_ = 0;
  folderIndex_ = 0;
  headerIndex_ = 0;
  for (auto& taken : takenNumbers_) taken = 0;
  listingKind_ = kind;
  listFolders_ = kind == 2 ? 2 : 1;
  readHeaders_ = kind == 2;
  listingStarted_ = true;
  state_ = GUIO_LISTING;
  listFolder(0);
  if (wait) waitIdle();
}

void GUIO::listFolder(std::int32_t index) {
  folderIndex_ = index;
  aim(folders_[index], "", 0);
  if (listingKind_ == 2)
    device()->listFolderFull();
  else
    device()->listFolder();
}

// Handles the entries one at a time: it opens one file, and the event of its closing calls here
// again with the next index. Past the last entry the listing ends.
void GUIO::readHeader(std::int32_t index) {
  headerIndex_ = index;
  if (index >= entryCount_) {
    finishListing();
    return;
  }
  const Entry& entry = entries_[index];
  copyText(fileName_, sizeof fileName_, entry.name);
  aim(entry.folder, entry.name, entry.size);
  device()->openForHeaderRead(1);
}

void GUIO::finishListing() {
  listingStarted_ = false;
  state_ = GUIO_IDLE;
  result_ = GUIO_RESULT_LISTED;
  resetMessages();
}

bool GUIO::listingHasType(std::int32_t type) const {
  const SaveTypeEntry* t = SAVE_typeEntry(type);
  if (!t) return false;
  // Goes by the file names alone, so it works after a listing that read no headers, but says
  // nothing about whether the files are valid.
  for (std::int32_t i = 0; i < entryCount_; ++i)
    if (std::strstr(entries_[i].name, t->name)) return true;
  return false;
}

std::int32_t GUIO::typeNameTextId(std::int32_t type) {
  return type >= 0 && type < SAVE_TYPE_COUNT ? kTypeNameTexts[type] : GUIO_NO_TYPE_TEXT;
}

std::int32_t GUIO::labelTextId(std::int32_t index) { return index >= 0 && index < 9 ? kLabelTexts[index] : 0; }

System::KovaString GUIO::infoText() const {
  System::KovaWString wide(PROFILES_text(GUIO_INFO_TEXT, u""));
  return wide.toUtf8();
}

// --- Operations --------------------------------------------------------------------------------

bool GUIO::save(GuioSave* object, const char* fileName, const char16_t* title, std::uint64_t id, bool wait) {
  // The object belongs to this method from here on, and each return below destroys it first. Null,
  // as GUIO_makeSave gives for an unknown type, ends the call before anything changes.
  if (!object) return false;
  resetMessages();
  // failSave is not used here: it would free the image and reset the state of the operation that
  // is running.
  if (isBusy()) {
    GUIO_destroy(object);
    PRINT_alert("Save system: a save was started while operation %d runs\n", state_);
    result_ = GUIO_RESULT_SAVE_FAILED;
    return false;
  }
  saveType_ = object->type();
  // Set before the first possible failure, because failSave compares it with the pending new id to
  // decide whether the item takes its old id back.
  imageId_ = id;
  if (!folders_[0][0]) fillFolders();
  if (!folders_[0][0]) {
    GUIO_destroy(object);
    failSave("there is no save folder", 0);
    return false;
  }
  char name[GUIO_LISTING_NAME_BYTES];
  // Without a name the save goes to a new file, so the save folder is listed first to learn which
  // numbers are in use. This part waits for the listing even when wait is false. Headers are read
  // too, which refills the file lists just cleared.
  if (!fileName || !*fileName) {
    GuioStatus::instance()->clearFiles();
    entryCount_ = 0;
    folderIndex_ = 0;
    headerIndex_ = 0;
    for (auto& taken : takenNumbers_) taken = 0;
    listingKind_ = 1;
    listFolders_ = 1;
    readHeaders_ = true;
    listingStarted_ = true;
    state_ = GUIO_LISTING;
    listFolder(0);
    waitIdle();
    // Drops the listing's own result, so the caller sees only how the save ended.
    result_ = GUIO_RESULT_NONE;
    // Bit n is set when number n is in use: files 0, 1 and 3 give binary 1011, and the new file
    // gets number 2. A type outside the table counts as having every number taken and is refused.
    const std::uint32_t taken = saveType_ >= 0 && saveType_ < SAVE_TYPE_COUNT ? takenNumbers_[saveType_] : ~0u;
    if (!SAVE_nameForNewFile(saveType_, taken, name, sizeof name)) {
      GUIO_destroy(object);
      failSave("every file number of this kind is taken", 0);
      return false;
    }
  } else {
    // A separator in the name could lead out of the save folder, and an overlong name cut to fit
    // would be another file.
    if (!fits(fileName, sizeof name) || std::strpbrk(fileName, "/\\")) {
      GUIO_destroy(object);
      failSave("the file name cannot be used", 0);
      return false;
    }
    copyText(name, sizeof name, fileName);
  }
  copyText(fileName_, sizeof fileName_, name);
  clearImage();
  bool mayCompress = true;
  std::uint32_t length = 0;
  const char* reason = "the item cannot be saved";
  std::uint8_t* payload = object->build(title, id, &mayCompress, &length, &reason);
  GUIO_destroy(object);
  if (!payload) {
    failSave(reason, 0);
    return false;
  }
  // The image holds its own copy of the payload, so that block can go right after. imageId_
  // receives the id really stored, which differs from id when id is 0 and a stamp was made.
  image_ = SAVE_buildImage(payload, length, mayCompress, id, saveType_, title, &imageSize_, &imageId_);
  MEM_free(payload);
  if (!image_) {
    failSave("no memory for the save", 0);
    return false;
  }
  // The title is needed again when the write has finished, and the caller's buffer may be gone by
  // then when wait is false.
  copyTitle(imageTitle_, title);
  readStep_ = 0;
  state_ = GUIO_SAVING;
  aim(folders_[0], fileName_, imageSize_);
  // Nothing is written yet. The device answers with MEMCARD_READY_TO_WRITE and onSave passes it
  // image_, which must stay in place until the write has finished.
  device()->beginWrite();
  if (wait) waitIdle();
  // True means that the write was started; whether it succeeded is read through takeResult.
  return true;
}

// Takes over the object like save does and destroys it when the load is refused. After the checks
// it only opens the file; onLoad reads and applies it as events arrive, and takeResult tells the
// outcome.
void GUIO::load(GuioLoad* object, const char* fileName, const char* folder, std::uint32_t size, std::int32_t index,
                bool wait) {
  if (!object) return;
  resetMessages();
  // A null name or folder fails the length test, so the tests of the first character run only on
  // real texts.
  if (isBusy() || !fits(fileName, sizeof fileName_) || !*fileName || std::strpbrk(fileName, "/\\") ||
      !fits(folder, sizeof requestFolder_) || !*folder) {
    GUIO_destroy(object);
    refuseLoad(fileName, isBusy() ? "another operation of the save system runs" : "the file name cannot be used");
    return;
  }
  // Frees what an earlier load or listing left behind, such as the header buffer, before the new
  // object is stored.
  endLoad();
  loadObject_ = object;
  saveType_ = object->type();
  loadIndex_ = index;
  copyText(fileName_, sizeof fileName_, fileName);
  readStep_ = 0;
  badImage_ = false;
  loadFailed_ = false;
  state_ = GUIO_LOADING;
  aim(folder, fileName_, size);
  device()->openForLoad();
  if (wait) waitIdle();
}

void GUIO::endLoad() {
  clearImage();
  if (header_) {
    MEM_free(header_);
    header_ = nullptr;
  }
  GUIO_destroy(loadObject_);
  loadObject_ = nullptr;
}

void GUIO::remove(const char* fileName, const char* folder, std::int32_t type, bool wait, std::uint64_t id) {
  resetMessages();
  if (isBusy()) return;
  // Needed when the delete ends: onDelete removes the list entry that has both this id and the
  // file's name.
  keptId_ = id;
  saveType_ = type;
  state_ = GUIO_DELETING;
  if (!fits(fileName, sizeof fileName_) || !*fileName || std::strpbrk(fileName, "/\\") ||
      !fits(folder, sizeof requestFolder_) || !*folder) {
    // Nothing that names a file: the delete ends at once, failed.
    fileName_[0] = 0;
    // The failure is passed to onDelete as if the device had reported it, so message, state and
    // result come out the same way. state_ must already be GUIO_DELETING, or the handler would
    // ignore the event.
    MemcardEvent failed{};
    failed.type = MEMCARD_DELETE_FINISHED;
    failed.result = MEMCARD_RESULT_FAILED;
    onDelete(failed);
    return;
  }
  copyText(fileName_, sizeof fileName_, fileName);
  aim(folder, fileName_, 0);
  device()->remove();
  if (wait) waitIdle();
}

// --- Event handlers ----------------------------------------------------------------------------

bool GUIO::onCardCheck(const MemcardEvent& e) {
  if (e.type != MEMCARD_CARD_CHECKED || state_ != GUIO_CARD_CHECK) return false;
  cardChecked_ = true;
  resetMessages();
  state_ = GUIO_IDLE;
  result_ = GUIO_RESULT_CARD_CHECKED;
  return true;
}

// Taken in every state: a message from the device is acknowledged at once, whatever operation is
// running.
bool GUIO::onMessage(const MemcardEvent& e) {
  if (e.type != MEMCARD_MESSAGE) return false;
  device()->post(MEMCARD_POST_MESSAGE_SEEN);
  return true;
}

// The steps of a save: the device is ready and gets the image, reports the write and is
// acknowledged, then reports the end. The lists change only at the last step, so a failed write
// leaves them describing the old file.
bool GUIO::onSave(const MemcardEvent& e) {
  if (state_ != GUIO_SAVING) return false;
  switch (e.type) {
    case MEMCARD_READY_TO_WRITE:
      device()->write(image_, static_cast<std::int32_t>(imageSize_));
      return true;
    case MEMCARD_WRITE_DONE:
      device()->post(MEMCARD_POST_ACKNOWLEDGE);
      return true;
    case MEMCARD_WRITE_FINISHED:
      if (e.result != MEMCARD_RESULT_OK) {
        failSave("the file could not be written", e.value);
        return true;
      }
      // Must come before clearImage, which sets imageSize_ to 0.
      GuioStatus::instance()->updateAfterSave(fileName_, folders_[0], imageTitle_, saveType_, imageSize_, imageId_);
      g_pendingNewId = 0;
      clearImage();
      state_ = GUIO_IDLE;
      result_ = GUIO_RESULT_SAVED;
      return true;
    default: return false;
  }
}

// The steps of a load: open, read the header, read the rest and close, unpack and apply, finish. A
// problem on the way sets badImage_ or loadFailed_ and lets the remaining steps run, so the file
// is closed and the state reset in one place.
bool GUIO::onLoad(const MemcardEvent& e) {
  if (state_ != GUIO_LOADING) return false;
  switch (e.type) {
    case MEMCARD_LOAD_OPENED: {
      if (!header_) header_ = static_cast<std::uint8_t*>(MEM_alloc("GUI::tempIO", SAVE_HEADER_SIZE + 1, 0));
      // Without a buffer a read of nothing is asked for, and the missing header_ then marks the
      // image as bad in the next step.
      if (header_)
        device()->read(header_, SAVE_HEADER_SIZE);
      else
        device()->read(nullptr, 0);
      readStep_ = 1;
      return true;
    }
    case MEMCARD_READ_FINISHED: {
      // The reads of the image body further down may report a finish as well. Once readStep_ is 2
      // those are swallowed, so the header is handled only once.
      if (readStep_ != 1) return true;
      readStep_ = 2;
      SaveHeader h;
      if (header_ && e.size == static_cast<std::int32_t>(SAVE_HEADER_SIZE) && SAVE_checkHeader(header_)) {
        SAVE_parseHeader(header_, &h);
        // Checked before allocating. A size under 92 would make the subtraction below wrap, and
        // anything above 8388700 bytes (the largest payload and the header) is refused.
        if (h.imageSize >= SAVE_HEADER_SIZE && h.imageSize <= SAVE_PAYLOAD_MAX + SAVE_HEADER_SIZE)
          image_ = static_cast<std::uint8_t*>(MEM_alloc("GUI::IODATA", static_cast<std::int32_t>(h.imageSize), 0));
        if (image_) {
          imageSize_ = h.imageSize;
          std::memcpy(image_, header_, SAVE_HEADER_SIZE);
          // The header is already in memory, so only what follows it is read: a profile file of
          // 9276 bytes leaves 9184.
          const std::int32_t rest = static_cast<std::int32_t>(imageSize_ - SAVE_HEADER_SIZE);
          std::uint8_t extra = 0;
          // The file must end where its header says: a short file or one with
          // bytes after the image is not this image.
          if ((rest && device()->read(image_ + SAVE_HEADER_SIZE, rest) != rest) || device()->read(&extra, 1) > 0)
            badImage_ = true;
        } else {
          badImage_ = true;
        }
      } else {
        badImage_ = true;
      }
      // Posted for good and bad images alike; the image is judged when the device reports the read
      // as complete.
      device()->post(MEMCARD_POST_CLOSE);
      return true;
    }
    case MEMCARD_LOAD_READ_COMPLETE: {
      if (badImage_ || !image_) {
        failLoad("it is not a valid save");
        clearImage();
        return true;
      }
      SaveHeader h;
      SaveImageStatus status;
      std::uint8_t* payload = SAVE_unpackImage(image_, imageSize_, &h, &status);
      // The loader was picked before the file was read, at start-up from its name alone, so the
      // type in the header has to agree. Otherwise a renamed roster would reach the profile
      // loader.
      if (payload && loadObject_ && static_cast<std::int32_t>(h.fileType) == loadObject_->type()) {
        const std::uint64_t id = SAVE_id(h.fileIdLow, h.fileIdHigh);
        // The payload is freed right after this, so a loader must copy whatever it wants to keep.
        if (loadObject_->load(payload, h.payloadSize, id))
          GuioStatus::instance()->updateAfterLoad(fileName_, requestFolder_, h.title, static_cast<std::int32_t>(h.fileType),
                                                  imageSize_, id);
        else
          failLoad(loadObject_->refusal());
      } else {
        failLoad(payload ? "its type is not the one asked for" : SAVE_statusText(status));
      }
      if (payload) MEM_free(payload);
      GUIO_destroy(loadObject_);
      loadObject_ = nullptr;
      clearImage();
      return true;
    }
    case MEMCARD_LOAD_FINISHED:
      deviceResult_ = static_cast<std::int32_t>(e.result);
      deviceReady_ = true;
      // A file that did not open ends here without being read.
      if (e.result != MEMCARD_RESULT_OK && !loadFailed_) failLoad("the file cannot be opened");
      // The final cleanup for every load, including one whose file never opened. loadFailed_
      // decides the result, because the device may report success for a file that the loader
      // refused.
      endLoad();
      state_ = GUIO_IDLE;
      result_ = loadFailed_ ? GUIO_RESULT_LOAD_FAILED : GUIO_RESULT_LOADED;
      return true;
    default: return false;
  }
}

bool GUIO::onHeaderRead(const MemcardEvent& e) {
  // While headers are due, listing events reach this handler first; the ones it does not know
  // return false and go on to onListing.
  if (state_ != GUIO_LISTING || headerIndex_ >= entryCount_ || !readHeaders_) return false;
  switch (e.type) {
    case MEMCARD_HEADER_OPENED:
      if (e.result != MEMCARD_RESULT_OK) {
        // A file that cannot be opened is left out of the lists, and the walk goes on with the
        // next one.
        readHeader(headerIndex_ + 1);
        return true;
      }
      if (!header_) header_ = static_cast<std::uint8_t*>(MEM_alloc("GUI::tempIO", SAVE_HEADER_SIZE + 1, 0));
      if (header_)
        device()->read(header_, SAVE_HEADER_SIZE);
      else
        device()->read(nullptr, 0);
      return true;
    case MEMCARD_READ_FINISHED: {
      const Entry& entry = entries_[headerIndex_];
      if (header_ && e.size == static_cast<std::int32_t>(SAVE_HEADER_SIZE) && SAVE_checkHeader(header_)) {
        SaveHeader h;
        SAVE_parseHeader(header_, &h);
        // A header that does not describe this file (its size or its type) is
        // as bad as a wrong checksum.
        if (h.imageSize == entry.size && h.fileType < static_cast<std::uint32_t>(SAVE_TYPE_COUNT)) {
          GuioStatus* status = GuioStatus::instance();
          const std::uint64_t id = SAVE_id(h.fileIdLow, h.fileIdHigh);
          // A file whose item is loaded goes to list 2, any other to list 1. A file with a bad
          // header gets no list entry but keeps its place in entries_.
          status->addFile(status->findGameItem(id) ? 2 : 1, entry.name, entry.folder, h.title,
                          static_cast<std::int32_t>(h.fileType), entry.size, id);
        }
      }
      const std::int32_t handle = device()->openHandle();
      device()->post(MEMCARD_POST_CLOSE);
      device()->close(handle);
      return true;
    }
    case MEMCARD_CLOSED:
      readHeader(headerIndex_ + 1);
      return true;
    default: return false;
  }
}

bool GUIO::onListing(const MemcardEvent& e) {
  if (state_ != GUIO_LISTING) return false;
  switch (e.type) {
    case MEMCARD_FILE_FOUND: {
      std::int32_t number = 0;
      // The link types above SAVE_LINK_TEAMS are recognised only when the setting is on; other
      // names give -1 and are passed over.
      const std::int32_t type = SAVE_typeOfName(e.name, &number, CONFIG_getInt("TRELIS_ENABLED") != 0);
      if (type < 0) return true;
      // Only the save folder counts, as new files are written there. A number of -1 is skipped, so
      // the shift stays within 0 to 15: number 3 sets bit value 8. This comes before the limit on
      // entries, so a file that no longer fits in the listing still keeps its number from being
      // reused.
      if (folderIndex_ == 0 && number >= 0) takenNumbers_[type] |= 1u << number;
      const char* folder = folders_[folderIndex_];
      if (entryCount_ < GUIO_LISTING_MAX && fits(e.name, GUIO_LISTING_NAME_BYTES) && fits(folder, GUIO_FOLDER_BYTES)) {
        Entry& entry = entries_[entryCount_++];
        copyText(entry.name, sizeof entry.name, e.name);
        copyText(entry.folder, sizeof entry.folder, folder);
        entry.type = type;
        entry.number = number;
        entry.size = static_cast<std::uint32_t>(e.size);
      }
      return true;
    }
    case MEMCARD_LISTING_DONE:
    case MEMCARD_FULL_LISTING_DONE:
      // The next folder comes first, then the headers if they are wanted. With no entries there is
      // no file whose closing could end the walk, so the listing finishes here.
      if (folderIndex_ + 1 < listFolders_) {
        listFolder(folderIndex_ + 1);
      } else if (readHeaders_ && entryCount_ > 0) {
        readHeader(0);
      } else {
        finishListing();
      }
      return true;
    default: return false;
  }
}

// Both outcomes end with GUIO_RESULT_DELETED; a failure shows in the message and in the entry that
// stays in the list.
bool GUIO::onDelete(const MemcardEvent& e) {
  if (e.type != MEMCARD_DELETE_FINISHED || state_ != GUIO_DELETING) return false;
  resetMessages();
  if (e.result == MEMCARD_RESULT_OK) {
    GuioStatus::instance()->removeFile(fileName_, keptId_);
  } else {
    // The file is still there: it stays in the lists, and the user is told.
    char text[128];
    std::snprintf(text, sizeof text, "The file could not be deleted.");
    messageLength_ = WSTR_widenN(text, message_, GUIO_MESSAGE_UNITS - 1);
  }
  state_ = GUIO_IDLE;
  result_ = GUIO_RESULT_DELETED;
  return true;
}

bool GUIO::onFreeSpace(const MemcardEvent& e) {
  if (e.type != MEMCARD_FREE_SPACE || state_ != GUIO_FREE_SPACE) return false;
  resetMessages();
  if (e.result == MEMCARD_RESULT_OK) {
    deviceResult_ = 0;
    // Success is reported through the ready flag, which refreshCard waits for, and sets no
    // result_. A failure sets result_ and leaves the flag alone.
    deviceReady_ = true;
    freeSpace_ = static_cast<std::uint32_t>(e.value);
    freeSpaceFlag_ = false;
    state_ = GUIO_IDLE;
  } else {
    freeSpace_ = 0;
    state_ = GUIO_IDLE;
    result_ = GUIO_RESULT_FREE_SPACE_FAILED;
  }
  return true;
}

// --- Boot check and autosave ---------------------------------------------------------------------

namespace {

// The item is added only when the manager took the profile, so list and manager stay in step. Its
// empty name makes the first save choose a file number.
void addDefaultProfile() {
  Profile profile;
  profile.makeDefault();
  if (ProfileManager::instance()->addProfile(profile))
    GuioStatus::instance()->addGameItem("", profile.name(), SAVE_PROFILE, SAVE_PROFILE_SIZE, profile.id());
}

GuioStatusItem* addRosterItem() {
  return GuioStatus::instance()->addGameItem(PROFILES_text(GUIO_ROSTER_TITLE_TEXT, u"Roster"), SAVE_ROSTER,
                                             SAVE_nominalSize(SAVE_ROSTER), System::makeUniqueStamp());
}

// Reads the input mappings at start-up. A missing folder or file is normal and leaves the mappings
// as they are; only a damaged file is reported.
void loadMappings() {
  const char* save = MEMCARD_saveFolder();
  if (!*save || !FILESYS_initialised()) return;
  char path[MEMCARD_PATH_MAX];
  if (!INPUTSYS_mappingsPath(save, path, sizeof path)) return;
  std::int32_t size = 0;
  void* block = FILE_load(path, 0, false, &size);
  if (!block) return;
  if (size > 0 && !INPUTSYS_loadMappingBlock(static_cast<const std::uint8_t*>(block), static_cast<std::size_t>(size)))
    PRINT_alert("Save system: %s is damaged and was not used\n", path);
  MEM_free(block);
}

}  // namespace

// Does one stage per call and returns true when start-up is done. While an operation it started
// still runs it returns false at once, so the caller must keep pumping between calls.
bool GUIO::bootCheck() {
  if (isBusy()) return false;
  // No card check has finished, as when the setting skips it: stage 0 is passed over, so mappings
  // are not loaded and nothing is listed. With no entries, stage 1 then creates a default profile
  // and a roster item.
  if (bootStage_ == 0 && !cardChecked_) {
    bootStage_ = 1;
    cardChecked_ = true;
    entryCount_ = 0;
  }
  ProfileManager* manager = ProfileManager::instance();
  switch (bootStage_) {
    case 0:
      loadMappings();
      startListing(1, false);
      bootStage_ = 1;
      return false;
    case 1: {
      const bool profiles = listingHasType(SAVE_PROFILE);
      const bool rosters = listingHasType(SAVE_ROSTER);
      if (!profiles) addDefaultProfile();
      if (!rosters) addRosterItem();
      // One kind of file is enough to go through the loading stage. With only a roster on disk,
      // the default profile is made here and the roster is loaded next.
      bootStage_ = profiles || rosters ? 2 : 3;
      bootNext_ = 0;
      bootProfileLoads_ = 0;
      return false;
    }
    case 2:
      // Starts one load and returns; the next call after it has ended goes on behind that entry.
      // bootProfileLoads_ counts attempts, not successes, so damaged profile files use up the
      // allowance too.
      for (; bootNext_ < entryCount_; ++bootNext_) {
        const Entry& entry = entries_[bootNext_];
        std::int32_t type = -1;
        if (std::strstr(entry.name, "roster")) {
          type = SAVE_ROSTER;
        } else if (std::strstr(entry.name, "profile") && bootProfileLoads_ < GUIO_BOOT_PROFILE_LOADS &&
                   manager->loadedCount() < PROFILE_MAX) {
          type = SAVE_PROFILE;
          ++bootProfileLoads_;
        }
        if (type < 0) continue;
        // Moved on before the load starts, so a file that is refused is not tried again. The index
        // passed below is therefore one less.
        ++bootNext_;
        load(GUIO_makeLoad(type), entry.name, entry.folder, entry.size, bootNext_ - 1, false);
        return false;
      }
      bootStage_ = 3;
      return false;
    case 3:
      // Profile files may have been present but all refused; a default one makes sure there is
      // something to select.
      if (manager->loadedCount() == 0) addDefaultProfile();
      manager->selectCurrent(manager->lastChosen());
      bootStage_ = 4;
      return false;
    case 4:
      // Clears messages left by loads that failed during start-up.
      resetMessages();
      bootStage_ = 5;
      return true;
    default:
      return true;
  }
}

void GUIO::saveItem(GuioStatusItem* item, bool wait) {
  if (!item) return;
  char name[GUIO_ITEM_NAME_BYTES];
  char16_t title[GUIO_ITEM_TITLE_UNITS];
  // item points into the status lists, which the save itself changes, so name and title are copied
  // out first. The id stays the same, unlike in LoadSave::save, which makes a new one.
  copyText(name, sizeof name, item->name);
  copyTitle(title, item->title);
  save(GUIO_makeSave(static_cast<std::int32_t>(item->type)), name, title, item->id(), wait);
}

// Finds the item through the profile's id. An index out of range, or a profile without an item,
// saves nothing.
void GUIO::saveProfileItem(std::int32_t index, bool wait) {
  ProfileManager* manager = ProfileManager::instance();
  if (index < 0 || index >= manager->loadedCount()) return;
  saveItem(GuioStatus::instance()->findGameItem(manager->profile(index)->id()), wait);
}

// Does one step of a group save and returns how many steps the kind has, so a caller counts step
// from 0 up to that number. save refuses to start while another operation runs, so each step must
// have ended before the next. The playing profiles are collected anew on each call and should not
// change between steps.
std::int32_t GUIO::saveAll(std::int32_t kind, std::int32_t value, std::int32_t step, bool* outFlag) {
  if (outFlag) *outFlag = false;
  ProfileManager* manager = ProfileManager::instance();
  GuioStatus* status = GuioStatus::instance();
  std::int32_t playing[PROFILE_MAX];
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < manager->loadedCount(); ++i)
    if (manager->side(i) != PROFILE_NO_SIDE) playing[count++] = i;
  switch (kind) {
    case 0:
      saveProfileItem(manager->currentIndex(), false);
      return 1;
    case 1:
      // With profiles 0 and 3 on a side, steps 0 and 1 save them, step 2 saves the competition and
      // the return value is 3.
      if (step >= 0 && step < count) {
        saveProfileItem(playing[step], false);
      } else if (step == count) {
        // Without a career or tournament item the last step saves nothing.
        if (GuioStatusItem* career = status->currentCareer()) saveItem(career, true);
      }
      return count + 1;
    case 2: {
      GuioStatusItem* roster = status->rosterItem();
      // Saving rosters needs an item to carry name, title and id, so one is made when the list has
      // none.
      if (!roster) roster = addRosterItem();
      saveItem(roster, false);
      return 1;
    }
    case 3:
      saveItem(status->currentCareer(), false);
      return 1;
    case 5:
      if (step >= 0 && step < count) saveProfileItem(playing[step], false);
      return count;
    case 7:
      saveProfileItem(value, false);
      return 1;
    default:
      return 0;
  }
}

// --- The front end's handlers --------------------------------------------------------------------

namespace LoadSave {

// The result is taken before the running operation is pumped to its end, so the one returned
// belongs to what finished earlier. The loop is needed because refreshCard overwrites state_
// without checking it.
std::int32_t enter() {
  GUIO* guio = GUIO::instance();
  const std::int32_t result = guio->takeResult();
  while (guio->isBusy()) guio->pump();
  guio->refreshCard(true);
  return result;
}

void load(std::int32_t index) {
  // The index is a row of view 1, which shows all files, loaded or not.
  GuioStatusItem* item = GuioStatus::instance()->item(1, index);
  if (!item) return;
  GUIO::instance()->load(GUIO_makeLoad(static_cast<std::int32_t>(item->type)), item->name, item->folder, item->size,
                         index, false);
}

// Saves a row of view 0 under a new id. The item and, for a profile, the manager must both have
// that id before the save starts, since the payload and the header are built with it.
void save(std::int32_t index) {
  GuioStatus* status = GuioStatus::instance();
  GuioStatusItem* item = status->item(0, index);
  if (!item) return;
  const std::uint64_t oldId = item->id();
  const std::int32_t type = static_cast<std::int32_t>(item->type);
  char name[GUIO_ITEM_NAME_BYTES];
  char16_t title[GUIO_ITEM_TITLE_UNITS];
  copyText(name, sizeof name, item->name);
  copyTitle(title, item->title);
  const std::uint64_t newId = status->newId(oldId);
  if (!newId) return;  // a file, not a game item
  if (type == SAVE_PROFILE) ProfileManager::instance()->changeId(oldId, newId);
  GUIO::instance()->save(GUIO_makeSave(type), name, title, newId, false);
}

// Uses view 0 like save. An item without a file has an empty name, which GUIO::remove reports as a
// failed delete.
void remove(std::int32_t index) {
  GuioStatusItem* item = GuioStatus::instance()->item(0, index);
  if (!item) return;
  GUIO::instance()->remove(item->name, item->folder, static_cast<std::int32_t>(item->type), false, item->id());
}

void bootupCheck() {
  // When the check is skipped no card event comes, and bootCheck takes its path without files.
  if (!CONFIG_getInt("SKIP_MEMCARD_CHECKS")) GUIO::instance()->checkCard(false);
}

bool bootupCheckRun() {
  GUIO* guio = GUIO::instance();
  // Pumping first lets a load or listing finish, so that bootCheck can take its next stage in the
  // same call. Call this repeatedly until it returns true.
  guio->pump();
  return guio->bootCheck();
}

}  // namespace LoadSave

}  // namespace GUI
