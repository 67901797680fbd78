// The game's side of the table database: loading the main and the language
// database for the menus and for a match, the texts cached for the match, text
// lookups by id, the modifiable (preset) tables, and the virtual attributes
// (column names beginning with "_" computed from a row).
#pragma once

#include <cstdint>

#include "db/dbstring.h"
#include "db/image.h"
#include "db/loaded.h"
#include "db/query.h"
#include "platform/kstring.h"

namespace DB::PELUX {

constexpr const char* DEFAULT_DB_NAME = "data/cmn/kova.db";
constexpr std::int32_t FRONTEND_LANGUAGE_CACHE = 0x50000;
constexpr std::int32_t FRONTEND_LANGUAGE_PAGE = 128;
constexpr std::int32_t BACKEND_LANGUAGE_CACHE = 0x4000;
constexpr std::int32_t BACKEND_LANGUAGE_PAGE = 64;
constexpr std::int32_t MAIN_PAGE_SIZE = 0x8000;
constexpr int PRESET_TABLES = 11;
constexpr int MATCH_TEXTS = 183;

// Load states.
enum LoadState : int { LOAD_NONE = 0, LOAD_FRONTEND = 1, LOAD_BACKEND = 2 };

// Loads the databases for the menus (unless already loaded for them), then
// opens every preset table.
void loadFrontEndDatabase();
// Loads them for a match (unless already loaded for it).
void loadBackEndDatabase();
// Switches the language database to another file (true at once when the path
// is the current one). False, with the previous language kept, when the file
// cannot be opened or holds no usable database.
bool setLanguage(const char* path);
// The text of a text id, empty when no row or more than one has it.
String lookupText(std::int32_t id);
// The same into an 8-bit string; false (and out empty) when the text is not found.
bool lookupText(std::int32_t id, System::KovaString* out);
// The loaded table of a preset table, built on first use; null for any other
// name or when it cannot be built.
Table* openTable(const char* name);
// Resets the preset table of that name / every preset table.
void resetTable(const char* name);
void resetAllTables();
// Empties the pre-cached texts, destroys both databases, their streams and
// buffers, the loaded tables and the item pool; the load state returns to 0.
void shutdown();

// Every record of a table, sorted ascending by a named attribute.
RecordList selectSorted(const char* table, const char* attribute);

int loadState();
std::int32_t mainPageSize();
const char* languagePath();
// The preset list.
const char* presetName(int i);
std::int32_t presetExtraRecords(int i);
std::int32_t presetExtraBytes(int i);
// The ids of the texts cached for the match, and the cache itself.
std::int32_t matchTextId(int i);
const char* matchText(int i);

// What the competition manager tells the database. Outside a career (the
// defaults) today is 1 September 2003 and every contract status is 0.
struct CareerDate {
  std::int32_t day;          // 0-based
  std::int32_t month;        // 0-based
  std::int32_t yearOffset;   // of the career
  std::int32_t yearsPlayed;  // competition years already played
};
// True with the date filled in while a career runs.
using CareerDateSource = bool (*)(CareerDate* date);
using ContractStatusSource = std::int32_t (*)(std::int32_t playerId);
void setCareerDateSource(CareerDateSource source);
void setContractStatusSource(ContractStatusSource source);

// The day number of a date (the Julian day number minus 2299160).
std::int32_t dayNumber(std::int32_t year, std::int32_t month, std::int32_t day);
// Today's day number for "_age".
std::int32_t todayDayNumber();

// Integer virtual attributes ("_overall", "_totalgamesplayed", "_age",
// "_contractstatus"); 0 for any other name.
std::int32_t evalVirtualInt(const char* name, const RowArrays& row);
// Text virtual attributes and the integer ones as decimal text; empty for any other name.
System::KovaString evalVirtualString(const char* name, const RowArrays& row);
void evalVirtualString(const char* name, const RowArrays& row, String* out);
// How a virtual attribute sorts: KIND_PACKED (as integers), KIND_TEXT, or KIND_NONE (not at all).
int virtualSortKind(const char* name);

}  // namespace DB::PELUX
