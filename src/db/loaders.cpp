/*
 * Opens the main and language databases and keeps them in one of two memory layouts recorded in
 * g_state. The front-end load gives the main file a cache as large as the file; the back-end load
 * shrinks it to a small window and answers common language ids from texts copied beforehand.
 * Loaded tables are created on demand from a preset list, outlive a switch between the layouts and
 * are let go in shutdown. The second half computes virtual attributes, whose values come from a
 * row's columns, the language texts and two registered callbacks. Much of this works through the
 * current database, so functions select one first.
 */
#include "db/loaders.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "db/precache.h"
#include "platform/config.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "platform/calllog.h"

namespace DB::PELUX {

namespace {

// A match keeps only a small window on the main image: reads of its
// definitions (loaded tables, queries) then go through this cache instead of
// the freed front-end image.
constexpr std::int32_t BACKEND_MAIN_CACHE = 0x4000;
// 0x4000 / 256 gives 64 pages in the window at once.
constexpr std::int32_t BACKEND_MAIN_PAGE = 256;

struct Preset {
  const char* name;
  // Null until openTable first creates the table; a failed creation leaves it null, so the next
  // request tries again.
  Table* table;
  // Room for changes, reserved once when the table is created; a change beyond it is refused.
  std::int32_t extraRecords;
  std::int32_t extraBytes;
  std::int32_t imageRoom;  // the largest dump image the saves keep room for
};

Preset g_presets[PRESET_TABLES] = {
    {"playergrowth", nullptr, 30, 0, 368},
    {"playerstats", nullptr, 2240, 0, 53888},
    {"playerstasis", nullptr, 2240, 0, 27008},
    {"players", nullptr, 250, 10000, 26503},
    {"teamplayerlinks", nullptr, 11250, 0, 136503},
    {"leagueteamlinks", nullptr, 10, 0, 266},
    {"specialteamplayers", nullptr, 478, 0, 7834},
    {"teamstats", nullptr, 140, 0, 3488},
    {"teams", nullptr, 478, 0, 17394},
    {"teamkits", nullptr, 20, 0, 943},
    {"language", nullptr, 20, 350, 1425},
};
// Index of the "language" row above. openTable uses it to pick the language database and
// setLanguage to rebind the table, so it must follow any change in the order of the rows.
constexpr int LANGUAGE_PRESET = 10;

// The texts the match needs: ascending ids from 6 to 10824 (6, 18, 28, 31,
// 34, then every 61st id from 95 to 10465, then 10824), then six more.
struct MatchTextIds {
  // Filled with 5 + 171 + 1 + 6 = 183 ids. kMatchTexts is built at compile time, so an id written
  // past MATCH_TEXTS stops the build, while too few would leave zero ids at the end. The last six
  // break the ascending order, so look-ups scan the list instead of halving it.
  std::int32_t ids[MATCH_TEXTS];
  constexpr MatchTextIds() : ids{} {
    const std::int32_t head[] = {6, 18, 28, 31, 34};
    int n = 0;
    for (std::int32_t id : head) ids[n++] = id;
    // k = 1 gives 34 + 61 = 95 and k = 171 gives 34 + 10431 = 10465.
    for (int k = 1; k <= 171; ++k) ids[n++] = 34 + 61 * k;
    ids[n++] = 10824;
    const std::int32_t tail[] = {10077, 10078, 10578, 10843, 10844, 10845};
    for (std::int32_t id : tail) ids[n++] = id;
  }
};
constexpr MatchTextIds kMatchTexts;

using CachedText = System::KovaBackEndPreCacheString;
// Raw storage: the slots are constructed on first use and destroyed by shutdown, not by static
// initialisation and exit.
alignas(CachedText) unsigned char g_textStorage[sizeof(CachedText) * MATCH_TEXTS];
bool g_textsBuilt = false;

// The one way to reach the slots, because it constructs them when needed. After shutdown clears
// the flag, the next call builds them again.
CachedText* matchTexts() {
  auto* texts = reinterpret_cast<CachedText*>(g_textStorage);
  if (!g_textsBuilt) {
    for (int i = 0; i < MATCH_TEXTS; ++i) new (&texts[i]) CachedText();
    g_textsBuilt = true;
  }
  return texts;
}

int g_state = LOAD_NONE;
DiskStream* g_mainStream = nullptr;
DiskStream* g_languageStream = nullptr;
Database* g_mainDb = nullptr;
Database* g_languageDb = nullptr;
// The front-end load fills g_mainImage and the back-end load g_mainWindow; each frees both first,
// so at most one of them is held.
void* g_mainImage = nullptr;
void* g_mainWindow = nullptr;
void* g_languageBuffer = nullptr;
// Only ever halved by openMain to fit a small file; shutdown restores the full size.
std::int32_t g_pageSize = MAIN_PAGE_SIZE;
char g_languagePath[DiskStream::PATH_CAPACITY] = {};
// The stream whose content was last checked, compared by address only, so that a new cache buffer
// does not cause another check of the same file.
const DiskStream* g_languageChecked = nullptr;
CareerDateSource g_careerDate = nullptr;
ContractStatusSource g_contractStatus = nullptr;

Allocator* allocator() { return defaultAllocator(); }

// Accepts an empty slot and leaves the slot null, so freeing twice in a row does no harm.
void freeBlock(void** block) {
  if (*block) allocator()->free(*block);
  *block = nullptr;
}

// Opens (or opens again, after a failure) a database's stream.
DiskStream* openStream(DiskStream** stream, Database* database, const char* path) {
  // An open stream is kept even if path differs; setLanguage replaces the language stream itself.
  if (*stream && (*stream)->isOpen()) return *stream;
  if (*stream) (*stream)->destroy();
  *stream = DiskStream::open(path);
  // An empty path, as before any language is set, fails without a message.
  if (*stream && !(*stream)->isOpen() && path && path[0])
    PRINT_alert("DB::PELUX: cannot open the database file %s\n", (*stream)->path());
  // The database outlives its stream: its cache must be pointed at the new one, since the old one
  // was destroyed above.
  if (database) database->cache().setStream(*stream);
  return *stream;
}

void openMain() {
  const char* name = CONFIG_getString("DB_NAME");
  openStream(&g_mainStream, g_mainDb, name && name[0] ? name : DEFAULT_DB_NAME);
  // Halves the page size until a page fits in the file: a 4096-byte page and a 1500-byte file
  // would give 2048, then 1024. With size 0 (no readable file) the page size stays as it is.
  const std::int32_t size = g_mainStream ? g_mainStream->size() : 0;
  while (size > 0 && g_pageSize > size) g_pageSize /= 2;
  // The database is created once and without a cache buffer; the load functions supply the buffer
  // afterwards and replace it at each switch.
  if (!g_mainDb && g_mainStream) {
    g_mainDb = Database::create(g_mainStream, allocator(), nullptr, size, g_pageSize);
    if (!g_mainDb) PRINT_alert("DB::PELUX: no memory for the main database\n");
  }
  setMainDatabase(g_mainDb);
}

void openLanguage(std::int32_t cacheSize, std::int32_t pageSize) {
  openStream(&g_languageStream, g_languageDb, g_languagePath);
  if (!g_languageDb && g_languageStream) {
    g_languageDb = Database::create(g_languageStream, allocator(), nullptr, cacheSize, pageSize);
    if (!g_languageDb) PRINT_alert("DB::PELUX: no memory for the language database\n");
  }
  setLanguageDatabase(g_languageDb);
}

// Gives the language cache a fresh buffer and checks a new language file once.
void setLanguageBuffer(const char* tag, std::int32_t size, std::int32_t pageSize) {
  // The cache still refers to the freed buffer until setBuffer below, so nothing may read the
  // language database in between.
  freeBlock(&g_languageBuffer);
  g_languageBuffer = allocator()->allocTagged(tag, size);
  if (!g_languageDb) return;
  // When the allocation failed, the cache is told size 0 along with the null buffer.
  g_languageDb->cache().setBuffer(g_languageBuffer, g_languageBuffer ? size : 0, pageSize);
  if (g_languageChecked != g_languageStream) {
    g_languageDb->checkImage();
    g_languageChecked = g_languageStream;
  }
}

// The rows of the language table with that text id: a key search when
// "textid" is its first key column, else a test of every row.
RecordList languageRows(Database* db, std::int32_t id) {
  // Both callers make the language database current before this and restore the former one
  // afterwards.
  const Handle definition = db->tableDefinition("language");
  if (definition == NO_RECORD) return RecordList();
  const TableDef def(definition);
  if (def.findColumn("textid") == 0 && def.intCount() > 0)
    return db->findTable(db->where(Condition("textid", 0, id)), "language").selectAll();
  return db->findTable(db->whereTrue(), "language").select(EqualPredicate("textid", id));
}

// Copies the match texts out of the language database in two passes, because old texts may have to
// survive while their arena is emptied. The caller's current database is restored at the end.
void fillMatchTexts() {
  Database* previous = currentDatabase();
  Database* db = selectLanguageDatabase();
  CachedText* texts = matchTexts();
  if (db) {
    // New texts first; a slot without exactly one row keeps its text, which
    // moves with the others since the arena starts over.
    String* fresh = static_cast<String*>(alloc(MATCH_TEXTS * static_cast<std::int32_t>(sizeof(String))));
    // When this fails, the slots keep the texts they had.
    if (fresh) {
      for (int i = 0; i < MATCH_TEXTS; ++i) {
        new (&fresh[i]) String();
        selectLanguageDatabase();
        RecordList rows = languageRows(db, kMatchTexts.ids[i]);
        if (rows.size() == 1)
          fresh[i] = rows[0].getDbString("string");
        else
          fresh[i].assign(texts[i].c_str(), texts[i].length());
      }
      // Every slot lets go of its text before the arena they share is reset; the copies in fresh
      // carry the texts across.
      for (int i = 0; i < MATCH_TEXTS; ++i) texts[i].clear();
      CachedText::resetArena();
      for (int i = 0; i < MATCH_TEXTS; ++i) {
        texts[i].assign(fresh[i].data(), fresh[i].length());
        // The strings were constructed in raw memory, so each needs an explicit destructor call
        // before the block is freed.
        fresh[i].~String();
      }
      DB::PELUX::free(fresh);
    } else {
      PRINT_alert("DB::PELUX: no memory to cache the match texts\n");
    }
  }
  makeCurrent(previous);
}

void frontEndLoad() {
  if (g_state != LOAD_FRONTEND) {
    openMain();
    openLanguage(FRONTEND_LANGUAGE_CACHE, FRONTEND_LANGUAGE_PAGE);
    freeBlock(&g_mainImage);
    freeBlock(&g_mainWindow);
    // The stream may have been opened again by openMain, so its size is taken only now.
    const std::int32_t size = g_mainStream ? g_mainStream->size() : 0;
    if (size > 0) {
      g_mainImage = allocator()->allocTagged("DB::PELUX Frontend Database In Memory", size);
      if (!g_mainImage) PRINT_alert("DB::PELUX: no memory for the %d-byte database image\n", size);
    }
    if (g_mainDb) {
      g_mainDb->cache().setBuffer(g_mainImage, g_mainImage ? size : 0, g_pageSize);
      // The whole file is read again: check what it holds now.
      g_mainDb->checkImage();
    }
    setLanguageBuffer("DB::PELUX Frontend LangDb In Memory", FRONTEND_LANGUAGE_CACHE, FRONTEND_LANGUAGE_PAGE);
    g_state = LOAD_FRONTEND;
  }
  // Runs on every call, not only on a change of layout: openTable returns a table that exists and
  // tries again for one that could not be created.
  for (const Preset& p : g_presets) openTable(p.name);
}

}  // namespace

void loadFrontEndDatabase() {
  calllog::record("DB::loadFrontEndDatabase");
  frontEndLoad();
}

void loadBackEndDatabase() {
  calllog::record("DB::loadBackEndDatabase");
  if (g_state == LOAD_BACKEND) return;
  const int before = g_state;
  // The whole switch runs with allocator flags 0 and the last line sets 0x100. A return added
  // between the two would leave the flags at 0.
  allocator()->setFlags(0);
  // Coming from the front end, the texts are copied while its larger caches are still in place. On
  // a first load no database is open yet, so the copy has to wait until the language buffer is set
  // below.
  if (before == LOAD_FRONTEND) fillMatchTexts();
  openMain();
  openLanguage(BACKEND_LANGUAGE_CACHE, BACKEND_LANGUAGE_PAGE);
  freeBlock(&g_mainImage);
  freeBlock(&g_mainWindow);
  if (g_mainDb) {
    g_mainWindow = allocator()->allocTagged("DB::PELUX BackEnd Database In Memory", BACKEND_MAIN_CACHE);
    g_mainDb->cache().setBuffer(g_mainWindow, g_mainWindow ? BACKEND_MAIN_CACHE : 0, BACKEND_MAIN_PAGE);
    // An image checked by an earlier load is not checked again here, which spares reading it
    // through the small window.
    if (!g_mainDb->imageChecked()) g_mainDb->checkImage();
  }
  setLanguageBuffer("DB::PELUX BackEnd LangDb In Memory", BACKEND_LANGUAGE_CACHE, BACKEND_LANGUAGE_PAGE);
  if (before == LOAD_NONE) fillMatchTexts();
  g_state = LOAD_BACKEND;
  allocator()->setFlags(0x100);
}

bool setLanguage(const char* path) {
  if (!path) path = "";
  // Also true for an empty path before any load, since the stored path starts empty; nothing is
  // opened then.
  if (std::strcmp(path, g_languagePath) == 0) return true;
  if (g_state == LOAD_NONE) {
    // Must come before frontEndLoad, which opens the language file from this stored path.
    std::snprintf(g_languagePath, sizeof g_languagePath, "%s", path);
    frontEndLoad();
    fillMatchTexts();
    return g_languageStream && g_languageStream->isOpen() && g_languageDb && g_languageDb->tableCount() > 0;
  }
  // The new file is opened beside the old one, so a failure here leaves the present language
  // untouched.
  DiskStream* fresh = DiskStream::open(path);
  if (!fresh || !fresh->isOpen()) {
    PRINT_alert("DB::PELUX: cannot open the language database %s; the language stays\n", path);
    if (fresh) fresh->destroy();
    return false;
  }
  if (g_languageDb) {
    PageCache& cache = g_languageDb->cache();
    cache.setStream(fresh);
    cache.setBuffer(cache.buffer(), cache.bufferSize(), cache.pageSize());
    if (!g_languageDb->checkImage()) {
      // Back to the previous file.
      PRINT_alert("DB::PELUX: the language database %s is refused; the language stays\n", path);
      // Undoes the switch in the same order and checks the old file again, so the database
      // describes that file once more. The new stream is destroyed only when the cache has stopped
      // using it.
      cache.setStream(g_languageStream);
      cache.setBuffer(cache.buffer(), cache.bufferSize(), cache.pageSize());
      g_languageDb->checkImage();
      fresh->destroy();
      return false;
    }
    // The loaded language table now stands over the new file's table.
    if (Table* language = g_presets[LANGUAGE_PRESET].table) language->rebind();
  }
  // By now the cache reads from the new stream, so the old one can go.
  if (g_languageStream) g_languageStream->destroy();
  g_languageStream = fresh;
  // Already checked above; this keeps the next setLanguageBuffer from checking it again.
  g_languageChecked = fresh;
  // Stored only after success, so the comparison at the top is against the language in use.
  std::snprintf(g_languagePath, sizeof g_languagePath, "%s", path);
  // An id without exactly one row in the new file keeps its text from the previous language.
  fillMatchTexts();
  return true;
}

String lookupText(std::int32_t id) {
  // The copied texts serve only during a match; an id outside the list falls through to a search
  // of the database.
  if (g_state == LOAD_BACKEND) {
    CachedText* texts = matchTexts();
    for (int i = 0; i < MATCH_TEXTS; ++i)
      if (kMatchTexts.ids[i] == id) return String(texts[i].c_str(), texts[i].length());
  }
  Database* previous = currentDatabase();
  Database* db = selectLanguageDatabase();
  String text;
  if (db) {
    RecordList rows = languageRows(db, id);
    // An id that is missing or occurs more than once gives an empty text.
    if (rows.size() == 1) text = rows[0].getDbString("string");
  }
  makeCurrent(previous);
  return text;
}

bool lookupText(std::int32_t id, System::KovaString* out) {
  if (!out) return false;
  const String text = lookupText(id);
  *out = text.toKovaString();
  // False also when the row exists but its text is empty; out is overwritten either way.
  return !text.empty();
}

// Knows only the preset names and gives null for others. A table is created at its first request
// and the same object is returned until shutdown.
Table* openTable(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < PRESET_TABLES; ++i) {
    Preset& p = g_presets[i];
    if (std::strcmp(name, p.name) != 0) continue;
    if (!p.table) {
      Database* db = i == LANGUAGE_PRESET ? g_languageDb : g_mainDb;
      // An image without tables (a missing file) has been reported already.
      if (!db || db->tableCount() == 0) return nullptr;
      // The database stays current afterwards; the previous one is not restored.
      makeCurrent(db);
      p.table = Table::create(p.name, db, p.extraRecords, p.extraBytes);
    }
    return p.table;
  }
  return nullptr;
}

// Drops the changes of one table. A table that was never opened has none and is not created for
// this.
void resetTable(const char* name) {
  for (Preset& p : g_presets)
    if (name && std::strcmp(name, p.name) == 0 && p.table) {
      makeCurrent(p.table->database());
      p.table->reset();
    }
}

void resetAllTables() {
  for (Preset& p : g_presets)
    if (p.table) {
      makeCurrent(p.table->database());
      p.table->reset();
    }
}

// Takes everything down in order of dependence: texts, databases, then the streams and buffers
// their caches use, and the allocator last because freeBlock needs it. State, path and page size
// return to their starting values so that a later load begins afresh. The two registered callbacks
// stay set.
void shutdown() {
  calllog::record("DB::unloadDatabase");
  if (g_textsBuilt) {
    CachedText* texts = matchTexts();
    for (int i = 0; i < MATCH_TEXTS; ++i) texts[i].~CachedText();
    g_textsBuilt = false;
  }
  CachedText::resetArena();
  // Cleared so that openTable creates the tables anew after the next load.
  for (Preset& p : g_presets) p.table = nullptr;
  Database::destroy(g_mainDb);
  Database::destroy(g_languageDb);
  g_mainDb = g_languageDb = nullptr;
  setMainDatabase(nullptr);
  setLanguageDatabase(nullptr);
  makeCurrent(nullptr);
  if (g_mainStream) g_mainStream->destroy();
  if (g_languageStream) g_languageStream->destroy();
  g_mainStream = g_languageStream = nullptr;
  g_languageChecked = nullptr;
  freeBlock(&g_mainImage);
  freeBlock(&g_mainWindow);
  freeBlock(&g_languageBuffer);
  ItemPool::destroy();
  allocator()->destroy();
  g_languagePath[0] = 0;
  g_pageSize = MAIN_PAGE_SIZE;
  g_state = LOAD_NONE;
}

// Leaves the main database current, also after returning the list.
RecordList selectSorted(const char* table, const char* attribute) {
  Database* db = selectMainDatabase();
  if (!db) return RecordList();
  RecordList list = db->findTable(db->whereTrue(), table).selectAll();
  list.sortBy(attribute, false);
  return list;
}

int loadState() { return g_state; }
std::int32_t mainPageSize() { return g_pageSize; }
const char* languagePath() { return g_languagePath; }
const char* presetName(int i) { return i >= 0 && i < PRESET_TABLES ? g_presets[i].name : nullptr; }
std::int32_t presetExtraRecords(int i) { return i >= 0 && i < PRESET_TABLES ? g_presets[i].extraRecords : 0; }
std::int32_t presetExtraBytes(int i) { return i >= 0 && i < PRESET_TABLES ? g_presets[i].extraBytes : 0; }
std::int32_t matchTextId(int i) { return i >= 0 && i < MATCH_TEXTS ? kMatchTexts.ids[i] : -1; }
// The pointer holds only until the texts are filled again or shutdown runs, since both empty the
// arena. Before the first fill the text is empty.
const char* matchText(int i) { return i >= 0 && i < MATCH_TEXTS ? matchTexts()[i].c_str() : ""; }

// ---- virtual attributes ----

void setCareerDateSource(CareerDateSource source) { g_careerDate = source; }
void setContractStatusSource(ContractStatusSource source) { g_contractStatus = source; }

// Counts days by the Julian day formula in integer arithmetic, shifted so that 15 October 1582 is
// day 1. For 1 September 2003: 2484795 + 214 - 51 + 1 - 2331235 = 153724. The steps rely on
// division that drops the fraction, so the terms must not be regrouped.
std::int32_t dayNumber(std::int32_t y, std::int32_t m, std::int32_t d) {
  // -1 for January and February, else 0: these two months count as the end of the previous year,
  // which puts the leap day last.
  const std::int32_t a = (m - 14) / 12;
  return (y + 4800 + a) * 1461 / 4 + (367 * ((m - 14) % 12 + 12)) / 12 - ((y + 4900 + a) / 100) * 3 / 4 + d -
         2331235;
}

std::int32_t todayDayNumber() {
  // The source counts months and days from 0, dayNumber from 1: month 0, day 0 with one year in
  // total is 1 January 2004. Without a source, or when it reports failure, the date is 1 September
  // 2003.
  CareerDate date{};
  if (g_careerDate && g_careerDate(&date))
    return dayNumber(2003 + date.yearsPlayed + date.yearOffset, date.month + 1, date.day + 1);
  return dayNumber(2003, 9, 1);
}

namespace {

struct Weight {
  const char* attribute;
  float weight;
};

// Only the first count pairs are valid; with five, the sixth has a null attribute name. The
// weights of each set below add up to 1, so the result stays on the scale of the attributes.
struct PositionWeights {
  Weight pairs[6];
  int count;
};

constexpr PositionWeights kKeeper = {
    {{"handling", 0.4f}, {"reflexes", 0.2f}, {"awareness", 0.2f}, {"punching", 0.1f}, {"rushing", 0.1f}}, 5};
constexpr PositionWeights kSweeper = {
    {{"tackling", 0.3f}, {"marking", 0.3f}, {"heading", 0.1f}, {"passing", 0.1f}, {"ballcontrol", 0.2f}}, 5};
constexpr PositionWeights kWingBack = {
    {{"tackling", 0.3f}, {"marking", 0.3f}, {"ballcontrol", 0.2f}, {"passing", 0.1f}, {"longballs", 0.1f}}, 5};
constexpr PositionWeights kFullBack = {
    {{"tackling", 0.3f}, {"marking", 0.3f}, {"heading", 0.1f}, {"ballcontrol", 0.2f}, {"passing", 0.1f}}, 5};
constexpr PositionWeights kCentreBack = {
    {{"tackling", 0.3f}, {"marking", 0.3f}, {"heading", 0.2f}, {"ballcontrol", 0.1f}, {"passing", 0.1f}}, 5};
constexpr PositionWeights kMidfield = {{{"ballcontrol", 0.2f},
                                        {"dribbling", 0.1f},
                                        {"longballs", 0.1f},
                                        {"passing", 0.3f},
                                        {"heading", 0.1f},
                                        {"tackling", 0.2f}},
                                       6};
constexpr PositionWeights kAttackingMidfield = {{{"ballcontrol", 0.2f},
                                                 {"dribbling", 0.2f},
                                                 {"longballs", 0.1f},
                                                 {"passing", 0.3f},
                                                 {"shotaccuracy", 0.1f},
                                                 {"heading", 0.1f}},
                                                6};
constexpr PositionWeights kForward = {
    {{"ballcontrol", 0.2f}, {"dribbling", 0.1f}, {"shotaccuracy", 0.3f}, {"shotpower", 0.3f}, {"heading", 0.1f}}, 5};
constexpr PositionWeights kStriker = {
    {{"ballcontrol", 0.1f}, {"dribbling", 0.1f}, {"shotaccuracy", 0.3f}, {"shotpower", 0.3f}, {"heading", 0.2f}}, 5};

// The tests run in order, so each range means what the earlier ones left: 4 to 6 reach the
// centre-back set, 9 to 20 the midfield set and 29 upwards the striker set. The caller has already
// ruled out negative positions.
const PositionWeights& weightsOf(std::int32_t position) {
  if (position == 0) return kKeeper;
  if (position == 1) return kSweeper;
  if (position == 2 || position == 8) return kWingBack;
  if (position == 3 || position == 7) return kFullBack;
  if (position <= 6) return kCentreBack;
  if (position <= 20) return kMidfield;
  if (position <= 25) return kAttackingMidfield;
  if (position <= 28) return kForward;
  return kStriker;
}

System::KovaString textOf(std::int64_t id) {
  // Ids are computed in 64 bits and cut to their low 32 bits here.
  return lookupText(static_cast<std::int32_t>(static_cast<std::uint32_t>(id))).toKovaString();
}

System::KovaString decimal(std::int32_t v) {
  // Fits the longest value: -2147483648 is 11 characters plus the terminator.
  char text[12];
  formatInt(v, text);
  return System::KovaString(text);
}

// The bytes of the first character of a UTF-8 text, by the decoding rule of
// the 16-bit conversion.
int firstCharacterLength(const String& text) {
  // The result never exceeds the text's length: a sequence cut short, or broken by a zero byte,
  // counts only the bytes before the break. C3 89 gives 2, a lone C3 gives 1. Four-byte lead bytes
  // and stray continuation bytes count as 1.
  const auto* b = text.bytes();
  const int n = text.length();
  if (n == 0) return 0;
  if (b[0] < 0x80) return 1;
  if ((b[0] & 0xE0) == 0xC0) return n >= 2 && b[1] ? 2 : 1;
  if ((b[0] & 0xF0) == 0xE0) {
    if (n < 2 || !b[1]) return 1;
    return n >= 3 && b[2] ? 3 : 2;
  }
  return 1;
}

}  // namespace

std::int32_t evalVirtualInt(const char* name, const RowArrays& row) {
  if (!name) return 0;
  if (std::strcmp(name, "_overall") == 0) {
    const std::int32_t position = rowIntByName(row, "preferredposition1");
    if (position < 0 || position > 31) return 0;
    const PositionWeights& w = weightsOf(position);
    float sum = 0.0f;
    for (int i = 0; i < w.count; ++i) {
      const float product = static_cast<float>(rowIntByName(row, w.pairs[i].attribute)) * w.pairs[i].weight;
      sum = sum + product;
    }
    // Drops the fraction, so 67.9 gives 67. Near a whole number the float rounding decides, so
    // reordering the pairs of a set can change a result.
    return static_cast<std::int32_t>(sum);
  }
  if (std::strcmp(name, "_totalgamesplayed") == 0) {
    static const char* const kGames[] = {"homegameswon",  "homegamestied",  "homegameslost",
                                         "awaygameswon",  "awaygamestied",  "awaygameslost"};
    // Added without sign so that an overflow wraps instead of being undefined.
    std::uint32_t total = 0;
    for (const char* column : kGames) total += static_cast<std::uint32_t>(rowIntByName(row, column));
    return static_cast<std::int32_t>(total);
  }
  if (std::strcmp(name, "_age") == 0) {
    // The birthdate column must count days on the scale of dayNumber. The factor is about 1 /
    // 365.25 and the fraction is dropped: 7400 days give 20.26, so age 20.
    const std::int64_t days = static_cast<std::int64_t>(todayDayNumber()) - rowIntByName(row, "birthdate");
    return static_cast<std::int32_t>(static_cast<float>(days) * 0.0027378509f);
  }
  if (std::strcmp(name, "_contractstatus") == 0)
    return g_contractStatus ? g_contractStatus(rowIntByName(row, "playerid")) : 0;
  return 0;
}

System::KovaString evalVirtualString(const char* name, const RowArrays& row) {
  if (!name) return System::KovaString();
  auto is = [name](const char* candidate) { return std::strcmp(name, candidate) == 0; };
  // Language ids for names lie 10 apart and the offset's last digit picks the variant: teamid 5
  // gives 30000052 for "_teamname15" and 30000051 for "_teamname5".
  auto id = [&row](const char* column, std::int64_t base, std::int64_t offset) {
    return static_cast<std::int64_t>(rowIntByName(row, column)) * base + offset;
  };
  if (is("_teamname15")) return textOf(id("teamid", 10, 30000002));
  if (is("_overall") || is("_totalgamesplayed") || is("_age")) return decimal(evalVirtualInt(name, row));
  if (is("_card")) {
    // A null red count ends the matter before the yellow count is read; otherwise any red card
    // outranks the yellows.
    if (rowIsNullByName(row, "currentredcardcount")) return System::KovaString("none");
    if (rowIntByName(row, "currentredcardcount") != 0) return System::KovaString("red");
    const std::int32_t yellow = rowIntByName(row, "currentyellowcardcount");
    if (yellow == 0) return System::KovaString("none");
    // The count in decimal digits: one digit up to 9, two from 10 (the column
    // holds up to 15).
    System::KovaString text("yellow");
    // Two yellow cards give "yellow2".
    text.append(decimal(yellow));
    return text;
  }
  if (is("_injured")) {
    if (rowIsNullByName(row, "injurydaysout") || rowIntByName(row, "injurydaysout") == 0)
      return System::KovaString("none");
    return System::KovaString("inj");
  }
  if (is("_name") || is("_fullname")) {
    const String first = rowStringByName(row, "firstname");
    const String surname = rowStringByName(row, "surname");
    String text;
    // Ana Silva becomes "A. Silva" for "_name" and "Ana Silva" for "_fullname". Without a first
    // name both give the surname alone, with no leading dot or space.
    if (!first.empty()) {
      if (is("_name")) {
        text.append(first.data(), firstCharacterLength(first));
        text.append(". ");
      } else {
        text.append(first.data(), first.length());
        text.append(" ");
      }
    }
    text.append(surname.data(), surname.length());
    return text.toKovaString();
  }
  if (is("_stadiumname")) return textOf(id("stadiumid", 10, 20000000));
  if (is("_leaguename")) return textOf(id("leagueid", 10, 10000000));
  if (is("_leaguename15")) return textOf(id("leagueid", 10, 10000002));
  if (is("_teamname5")) return textOf(id("teamid", 10, 30000001));
  return System::KovaString();
}

void evalVirtualString(const char* name, const RowArrays& row, String* out) {
  if (!out) return;
  const System::KovaString text = evalVirtualString(name, row);
  out->assign(text.c_str(), text.length());
}

// Tells how a virtual attribute compares when sorting: the integer ones as packed numbers,
// "_teamname15" as text. Other names give KIND_NONE, even those evalVirtualString can compute,
// such as "_name".
int virtualSortKind(const char* name) {
  if (!name) return KIND_NONE;
  for (const char* n : {"_overall", "_age", "_totalgamesplayed", "_contractstatus"})
    if (std::strcmp(name, n) == 0) return KIND_PACKED;
  if (std::strcmp(name, "_teamname15") == 0) return KIND_TEXT;
  return KIND_NONE;
}

}  // namespace DB::PELUX
