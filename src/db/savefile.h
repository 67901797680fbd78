// Save files: one image per file, a 92-byte header followed by the payload.
//
// Header (little-endian words):
//    0 imageCrc     CRC-16 of the whole image, low 16 bits (upper bits zero)
//    4 headerCrc    CRC-16 of the 92 header bytes, low 16 bits (upper bits zero)
//    8 imageSize    bytes in the file: 92 + stored payload bytes
//   12 payloadSize  payload bytes before packing
//   16 compressed   1 when the stored payload is LZ-packed, else 0
//   20 fileIdLow, 24 fileIdHigh   the 64-bit id of the saved item
//   28 fileType     save type 0 to 7
//   32 title        30 UTF-16 units, zero-terminated (at most 29 characters)
// Both checksums use the seed CRC_SEED and are computed while bytes 0-15 are
// zero. Files come from the user's folders and are outside input: every size
// in a header is checked against the bytes at hand before anything is read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace GUI {

constexpr std::uint32_t SAVE_HEADER_SIZE = 92;
constexpr int SAVE_TITLE_UNITS = 30;          // the field, terminator included
constexpr int SAVE_TITLE_MAX = SAVE_TITLE_UNITS - 1;
constexpr int SAVE_TYPE_COUNT = 8;
constexpr int SAVE_NUMBERS = 16;              // numbered files take 0 to 15
constexpr int SAVE_TYPE_NAME_BYTES = 15;
// The largest payload a header may state; the biggest real payloads (careers,
// replays) stay well below it. Larger claims are refused before allocating.
constexpr std::uint32_t SAVE_PAYLOAD_MAX = 8u << 20;

enum SaveType : std::int32_t {
  SAVE_PROFILE = 0,
  SAVE_ROSTER = 1,
  SAVE_CAREER = 2,
  SAVE_TOURNAMENT = 3,
  SAVE_REPLAY = 4,
  SAVE_LINK_TEAMS = 5,
  SAVE_LINK_MATCH = 6,
  SAVE_LINK_RESULTS = 7,
};

// Payload sizes of the fixed-size types.
constexpr std::uint32_t SAVE_PROFILE_SIZE = 9184;
constexpr std::uint32_t SAVE_ROSTER_NOMINAL_SIZE = 188234;
constexpr std::uint32_t SAVE_CAREER_SIZE = 290740;
constexpr std::uint32_t SAVE_LINK_SIZE = 64000;

struct SaveHeader {
  std::uint32_t imageCrc;
  std::uint32_t headerCrc;
  std::uint32_t imageSize;
  std::uint32_t payloadSize;
  std::uint32_t compressed;
  std::uint32_t fileIdLow;
  std::uint32_t fileIdHigh;
  std::uint32_t fileType;
  char16_t title[SAVE_TITLE_UNITS];
};

// One entry of the save-type table (19 bytes in the program's data).
struct SaveTypeEntry {
  char name[SAVE_TYPE_NAME_BYTES];
  std::uint8_t numbered;
  std::uint8_t unused[2];
  std::uint8_t keepOne;
};

// The entry of a type; null outside 0 to 7.
const SaveTypeEntry* SAVE_typeEntry(std::int32_t type);
// The size reported for a type before anything is written: the payload size of
// the fixed-size types (the roster's as SAVE_rosterPayloadSize gives it), 0 for
// replays, link results and any other number.
std::uint32_t SAVE_nominalSize(std::int32_t type);

// Header bytes to and from the record. The parse takes any 92 bytes (it checks
// nothing); the title is cut to 29 characters and always terminated.
void SAVE_parseHeader(const std::uint8_t* bytes, SaveHeader* out);
void SAVE_storeHeader(const SaveHeader& header, std::uint8_t* bytes);

inline std::uint64_t SAVE_id(std::uint32_t low, std::uint32_t high) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Builds an image: a new heap block (tag "GUI::IODATA") of 92 + stored bytes,
// with *imageLength set. With mayCompress the payload is packed when that makes
// it strictly shorter. An id of 0 gets a new stamp; the id used is stored in
// *usedId when given. title may be null (an empty title); it is cut to 29
// characters. Null when the payload is too large or no block can be had.
std::uint8_t* SAVE_buildImage(const void* payload, std::uint32_t payloadLength, bool mayCompress,
                              std::uint64_t id, std::int32_t type, const char16_t* title,
                              std::uint32_t* imageLength, std::uint64_t* usedId = nullptr);

// True when the 92 bytes carry a matching headerCrc (its upper 16 bits zero).
bool SAVE_checkHeader(const std::uint8_t* header);

enum class SaveImageStatus {
  Ok,
  Truncated,     // fewer than 92 bytes
  BadHeaderCrc,
  BadSize,       // imageSize is not the number of bytes at hand
  BadImageCrc,
  BadType,       // fileType outside 0 to 7
  BadPayload,    // the stored payload does not give payloadSize bytes
  NoMemory,
};
const char* SAVE_statusText(SaveImageStatus status);

// Checks a whole image of imageLength bytes and unpacks its payload into a new
// heap block (tag "GUI::gamesave") of exactly payloadSize bytes; null (with the
// status) when any check fails. A payload of 0 bytes gives a valid one-byte
// block. *header receives the parsed header when given.
std::uint8_t* SAVE_unpackImage(const std::uint8_t* image, std::size_t imageLength, SaveHeader* header,
                               SaveImageStatus* status);
// The checks alone, without keeping the payload.
SaveImageStatus SAVE_verifyImage(const std::uint8_t* image, std::size_t imageLength, SaveHeader* header);

// Whether a payload of a type has the form its reader takes: a profile record
// of its fixed size, roster sections inside the payload, a career block of its
// fixed size. False with a reason when the game would refuse it.
bool SAVE_checkPayload(std::int32_t type, const std::uint8_t* payload, std::uint32_t length, const char** reason);

// The type a file name stands for: the first type (in table order) whose name
// occurs in it, and the decimal number written right after that name (0 when
// none; -1 when the digits do not make a number of 0 to 15). Types 6 and 7
// count only when linkFilesEnabled is set. -1 when the name is not a save file.
std::int32_t SAVE_typeOfName(const char* name, std::int32_t* number, bool linkFilesEnabled);

// The name for a new file of a type, given the numbers already taken (bit n of
// takenNumbers set when number n is in use): the type name followed by the
// lowest free number, or the bare name for an unnumbered type. False when the
// type is unknown or all sixteen numbers are taken; out is then empty.
bool SAVE_nameForNewFile(std::int32_t type, std::uint32_t takenNumbers, char* out, std::size_t capacity);

// --- Table images inside saves -----------------------------------------------------
//
// The roster payload holds four table dumps, each preceded by its length as a
// big-endian word: "teamplayerlinks", "players", "teams", "specialteamplayers".
// The tables are the database's preset tables; while no database is loaded
// rosters can be neither saved nor loaded.
struct SaveTableAccess {
  // The loaded table of a preset name; null when it cannot be opened.
  void* (*open)(const char* name);
  // The byte length of the table's dump image, by its buffers' lengths or by
  // their capacities.
  std::uint32_t (*imageSize)(void* table, bool byCapacity);
  // Writes the dump image (imageSize by length bytes) into destination, which
  // holds capacity bytes and is 4-byte aligned; false when it does not fit.
  bool (*dumpImage)(void* table, void* destination, std::uint32_t capacity);
  // Restores the table from an image of length bytes (4-byte aligned); false,
  // with the table unchanged, when the image is malformed.
  bool (*restoreImage)(void* table, const void* source, std::uint32_t length);
};
// Puts other tables in the database's place (tests); null restores the database.
void SAVE_setTableAccess(const SaveTableAccess* access);
const SaveTableAccess* SAVE_tableAccess();

constexpr int SAVE_ROSTER_TABLES = 4;
extern const char* const SAVE_ROSTER_TABLE_NAMES[SAVE_ROSTER_TABLES];

// The roster payload's size: the four sections at their tables' full capacity,
// so that any roster the tables can hold fits. 0 when the tables are not there.
std::uint32_t SAVE_rosterPayloadSize();

enum class RosterStatus { Ok, NoTables, TooLarge, NoMemory, DumpFailed, Malformed, RestoreFailed };
const char* SAVE_rosterStatusText(RosterStatus status);

// Writes the roster payload into a new zero-filled block (tag
// "GUI::GuioSaveRosterMain") of SAVE_rosterPayloadSize bytes. Null (with the
// status) when a table is missing or its dump does not fit.
std::uint8_t* SAVE_writeRosterPayload(std::uint32_t* length, RosterStatus* status);
// The four sections' offsets and lengths in a roster payload; false when one
// runs past the payload.
bool SAVE_rosterSections(const std::uint8_t* payload, std::uint32_t length, std::uint32_t offsets[4],
                         std::uint32_t sizes[4]);
// Restores the four tables from a payload of length bytes. Every section is
// checked against the payload before the first table is touched.
RosterStatus SAVE_readRosterPayload(const std::uint8_t* payload, std::uint32_t length);

// Careers and tournaments: the competition state, then eleven table regions,
// each a little-endian byte count followed by room for one table image.
constexpr std::uint32_t SAVE_CAREER_STATE_BYTES = 15064;
struct SaveCareerRegion {
  const char* table;
  std::uint32_t countAt;
  std::uint32_t imageAt;
  std::uint32_t room;
};
constexpr int SAVE_CAREER_REGIONS = 11;
extern const SaveCareerRegion SAVE_CAREER_LAYOUT[SAVE_CAREER_REGIONS];

}  // namespace GUI
