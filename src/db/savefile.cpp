/*
 * Builds and checks save images, which are a fixed header with two checksums followed by a payload
 * stored plain or packed, and turns the roster tables into such a payload and back. Loading passes
 * through verify, which tests the header before the sizes and types in it are used, and then
 * copies or unpacks the payload. The roster code reaches its tables through a replaceable set of
 * functions kept in file-level state, so the set has to be chosen before a roster is sized,
 * written or read. Images and payloads are returned in new blocks that the caller releases with
 * MEM_free.
 */
#include "db/savefile.h"

#include <cstdio>
#include <cstring>

#include "db/loaders.h"
#include "platform/checksum.h"
#include "platform/cpu.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "platform/pack.h"
#include "platform/print.h"
#include "platform/wstr.h"

namespace GUI {

namespace {

std::uint32_t getLe32(const std::uint8_t* p) { return BYTES_readLE(p, 4); }
void putLe32(std::uint8_t* p, std::uint32_t v) { BYTES_writeLE(p, v, 4); }
// Big-endian, unlike the fields of the save header: this pair serves the lengths in front of the
// roster sections.
std::uint32_t getBe32(const std::uint8_t* p) { return BYTES_readBE(p, 4); }
void putBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// Indexed by save type, so the order must follow the type constants. SAVE_typeOfName also searches
// in this order and takes the first name that matches.
constexpr SaveTypeEntry kTypes[SAVE_TYPE_COUNT] = {
    {"profile", 1, {0, 0}, 0},  {"roster", 1, {0, 0}, 0},   {"career", 1, {0, 0}, 0},
    {"tournament", 1, {0, 0}, 0}, {"replay", 1, {0, 0}, 0},  {"qelteami", 1, {0, 0}, 0},
    {"qelmatch", 1, {0, 0}, 0}, {"qelresults", 0, {0, 0}, 1},
};

// The CRC of bytes with the first 16 (both checksums and both sizes) taken as zero.
std::uint16_t crcWithZeroedSizes(const std::uint8_t* bytes, std::size_t length) {
  static const std::uint8_t zeros[16] = {};
  // Going on from the CRC of 16 zero bytes gives the same result as clearing the fields in the
  // image. A finished image can thus be checked without changing it. The length must be at least
  // 16, or the subtraction wraps.
  std::uint16_t crc = CRC_crc16(zeros, 16, CRC_SEED);
  return CRC_crc16(bytes + 16, length - 16, crc);
}

// The database's preset tables.
void* engineOpen(const char* name) { return DB::PELUX::openTable(name); }
std::uint32_t engineImageSize(void* table, bool byCapacity) {
  const std::int32_t size = static_cast<DB::PELUX::Table*>(table)->imageSize(byCapacity);
  // A negative size becomes 0; cast as it is, it would turn into a huge unsigned one.
  return size > 0 ? static_cast<std::uint32_t>(size) : 0;
}
bool engineDump(void* table, void* destination, std::uint32_t capacity) {
  // Larger values would turn negative in the cast to a signed length.
  if (capacity > 0x7FFFFFFFu) return false;
  auto* t = static_cast<DB::PELUX::Table*>(table);
  // A dump counts as done only when it wrote as many bytes as the table's present image has.
  return t->dumpImage(destination, static_cast<std::int32_t>(capacity)) == t->imageSize(false);
}
bool engineRestore(void* table, const void* source, std::uint32_t length) {
  if (length > 0x7FFFFFFFu) return false;
  return static_cast<DB::PELUX::Table*>(table)->restoreImage(source, static_cast<std::int32_t>(length));
}
const SaveTableAccess kEngineTables = {engineOpen, engineImageSize, engineDump, engineRestore};

// Points at the engine's set or at g_tableCopy, which is filled only with complete sets, so users
// need not test it or its functions for null.
const SaveTableAccess* g_tables = &kEngineTables;
SaveTableAccess g_tableCopy;

}  // namespace

const SaveTypeEntry* SAVE_typeEntry(std::int32_t type) {
  return type >= 0 && type < SAVE_TYPE_COUNT ? &kTypes[type] : nullptr;
}

std::uint32_t SAVE_nominalSize(std::int32_t type) {
  switch (type) {
    case SAVE_PROFILE: return SAVE_PROFILE_SIZE;
    case SAVE_ROSTER: {
      // 0 means that a table could not be opened or that the sum exceeds the payload limit; the
      // nominal size then takes its place.
      const std::uint32_t size = SAVE_rosterPayloadSize();
      return size ? size : SAVE_ROSTER_NOMINAL_SIZE;
    }
    case SAVE_CAREER:
    case SAVE_TOURNAMENT: return SAVE_CAREER_SIZE;
    case SAVE_LINK_TEAMS:
    case SAVE_LINK_MATCH: return SAVE_LINK_SIZE;
    default: return 0;
  }
}

// Reads the fields without judging them, so it also serves headers that later fail their checks.
// The caller must supply a whole header.
void SAVE_parseHeader(const std::uint8_t* b, SaveHeader* out) {
  out->imageCrc = getLe32(b + 0);
  out->headerCrc = getLe32(b + 4);
  out->imageSize = getLe32(b + 8);
  out->payloadSize = getLe32(b + 12);
  out->compressed = getLe32(b + 16);
  out->fileIdLow = getLe32(b + 20);
  out->fileIdHigh = getLe32(b + 24);
  out->fileType = getLe32(b + 28);
  int i = 0;
  for (; i < SAVE_TITLE_MAX; ++i) {
    // Title units are little-endian: bytes 0x41 0x00 give "A", and unit 3 lies at bytes 38 and 39.
    out->title[i] = static_cast<char16_t>(b[32 + 2 * i] | b[33 + 2 * i] << 8);
    if (!out->title[i]) break;
  }
  // Clears the rest, so whatever the image holds behind the title's end does not reach the caller.
  for (; i < SAVE_TITLE_UNITS; ++i) out->title[i] = 0;
}

void SAVE_storeHeader(const SaveHeader& h, std::uint8_t* b) {
  putLe32(b + 0, h.imageCrc);
  putLe32(b + 4, h.headerCrc);
  putLe32(b + 8, h.imageSize);
  putLe32(b + 12, h.payloadSize);
  putLe32(b + 16, h.compressed);
  putLe32(b + 20, h.fileIdLow);
  putLe32(b + 24, h.fileIdHigh);
  putLe32(b + 28, h.fileType);
  bool ended = false;
  for (int i = 0; i < SAVE_TITLE_UNITS; ++i) {
    // The first zero unit, or position SAVE_TITLE_MAX at the latest, ends the title, and zeros
    // follow from there. The stored title is thus terminated even if the one in memory is not.
    const char16_t unit = ended || i == SAVE_TITLE_MAX ? 0 : h.title[i];
    if (!unit) ended = true;
    b[32 + 2 * i] = static_cast<std::uint8_t>(unit);
    b[33 + 2 * i] = static_cast<std::uint8_t>(unit >> 8);
  }
}

std::uint8_t* SAVE_buildImage(const void* payload, std::uint32_t payloadLength, bool mayCompress, std::uint64_t id,
                              std::int32_t type, const char16_t* title, std::uint32_t* imageLength,
                              std::uint64_t* usedId) {
  // The length is set to 0 first, so that each failure leaves it at 0 along with the null result.
  // A null payload is accepted only with length 0.
  if (imageLength) *imageLength = 0;
  if (!imageLength || (!payload && payloadLength) || payloadLength > SAVE_PAYLOAD_MAX) return nullptr;
  std::uint32_t stored = payloadLength;
  bool packed = false;
  if (mayCompress && payloadLength) {
    // This first pass has no output buffer and only measures. Packing is used only if it saves
    // space: 1000 bytes that pack to 600 are stored as 600, while 1000 that pack to 1000 are
    // stored plain.
    const std::uint32_t packedLength = PACK_pack(payload, payloadLength, nullptr, 0, false);
    if (packedLength && packedLength < payloadLength) {
      stored = packedLength;
      packed = true;
    }
  }
  const std::uint32_t total = SAVE_HEADER_SIZE + stored;
  auto* image = static_cast<std::uint8_t*>(MEM_alloc("GUI::IODATA", static_cast<std::int32_t>(total), 0));
  if (!image) return nullptr;
  std::memset(image, 0, total);

  SaveHeader h{};
  h.compressed = packed ? 1 : 0;
  // An id of 0 asks for a new one; the caller learns it through usedId, which is written only on
  // success.
  if (id == 0) id = System::makeUniqueStamp();
  h.fileIdLow = static_cast<std::uint32_t>(id);
  h.fileIdHigh = static_cast<std::uint32_t>(id >> 32);
  h.fileType = static_cast<std::uint32_t>(type);
  if (title) {
    for (int i = 0; i < SAVE_TITLE_MAX && title[i]; ++i) h.title[i] = title[i];
  }
  // The checksums and sizes are still zero here. They are filled in below, once the payload that
  // the image checksum covers is in place.
  SAVE_storeHeader(h, image);
  if (packed) {
    // The second pass must produce the measured length, since the block and the header's sizes are
    // based on it.
    if (PACK_pack(payload, payloadLength, image + SAVE_HEADER_SIZE, stored, true) != stored) {
      MEM_free(image);
      return nullptr;
    }
  } else if (payloadLength) {
    std::memcpy(image + SAVE_HEADER_SIZE, payload, payloadLength);
  }
  // Both checksums take the first 16 bytes as zero, so storing the four fields afterwards does not
  // upset them. It also means that the checksums do not cover the two sizes; verify tests those
  // separately.
  h.imageCrc = crcWithZeroedSizes(image, total);
  h.headerCrc = crcWithZeroedSizes(image, SAVE_HEADER_SIZE);
  h.imageSize = total;
  h.payloadSize = payloadLength;
  putLe32(image + 0, h.imageCrc);
  putLe32(image + 4, h.headerCrc);
  putLe32(image + 8, h.imageSize);
  putLe32(image + 12, h.payloadSize);
  *imageLength = total;
  if (usedId) *usedId = id;
  return image;
}

bool SAVE_checkHeader(const std::uint8_t* header) {
  if (!header) return false;
  // The field has 32 bits and the checksum 16, so any bit set in the field's upper half makes the
  // check fail.
  return getLe32(header + 4) == crcWithZeroedSizes(header, SAVE_HEADER_SIZE);
}

const char* SAVE_statusText(SaveImageStatus status) {
  switch (status) {
    case SaveImageStatus::Ok: return "valid";
    case SaveImageStatus::Truncated: return "shorter than a save header";
    case SaveImageStatus::BadHeaderCrc: return "header checksum does not match";
    case SaveImageStatus::BadSize: return "image size does not match the file";
    case SaveImageStatus::BadImageCrc: return "image checksum does not match";
    case SaveImageStatus::BadType: return "unknown save type";
    case SaveImageStatus::BadPayload: return "payload does not unpack to its stated size";
    case SaveImageStatus::NoMemory: return "no memory for the payload";
  }
  return "unknown";
}

namespace {

// The order matters: length before any read, header checksum before its fields are used, image
// size before the checksum over the whole image. The status therefore names the first test that
// failed.
SaveImageStatus verify(const std::uint8_t* image, std::size_t imageLength, SaveHeader* header) {
  if (!image || imageLength < SAVE_HEADER_SIZE) return SaveImageStatus::Truncated;
  SaveHeader h;
  SAVE_parseHeader(image, &h);
  // Handed out before the checks, so a caller can still look at the header of a damaged image.
  // Only a truncated one leaves it untouched.
  if (header) *header = h;
  if (!SAVE_checkHeader(image)) return SaveImageStatus::BadHeaderCrc;
  if (h.imageSize < SAVE_HEADER_SIZE || h.imageSize != imageLength) return SaveImageStatus::BadSize;
  if (h.imageCrc != crcWithZeroedSizes(image, imageLength)) return SaveImageStatus::BadImageCrc;
  // The comparison is unsigned, so a negative type stored by SAVE_buildImage is refused as well.
  if (h.fileType >= static_cast<std::uint32_t>(SAVE_TYPE_COUNT)) return SaveImageStatus::BadType;
  if (h.payloadSize > SAVE_PAYLOAD_MAX || h.compressed > 1) return SaveImageStatus::BadPayload;
  const std::size_t stored = imageLength - SAVE_HEADER_SIZE;
  // The replay screen's files state their whole size again in place of the
  // payload's: their payload is the stored bytes.
  if (!h.compressed && h.fileType == SAVE_REPLAY && h.payloadSize == imageLength) {
    // With 1000 stored bytes the field holds SAVE_HEADER_SIZE + 1000 and is corrected to 1000
    // here. The caller's copy is corrected too, because SAVE_unpackImage sizes its block from it.
    h.payloadSize = static_cast<std::uint32_t>(stored);
    if (header) header->payloadSize = h.payloadSize;
  }
  if (!h.compressed && stored != h.payloadSize) return SaveImageStatus::BadPayload;
  // Compares only the size that the packed data states for itself; whether the data really unpacks
  // shows in SAVE_unpackImage.
  if (h.compressed && (h.payloadSize == 0 || PACK_unpackedSize(image + SAVE_HEADER_SIZE, stored) != h.payloadSize))
    return SaveImageStatus::BadPayload;
  return SaveImageStatus::Ok;
}

}  // namespace

SaveImageStatus SAVE_verifyImage(const std::uint8_t* image, std::size_t imageLength, SaveHeader* header) {
  SaveImageStatus status = verify(image, imageLength, header);
  if (status != SaveImageStatus::Ok) return status;
  // Parsed again because the caller may have passed no header.
  SaveHeader h;
  SAVE_parseHeader(image, &h);
  if (h.compressed) {
    // A trial run whose result is thrown away: it finds packed data that breaks off or unpacks to
    // another length. The status may also become NoMemory, which says nothing about the image.
    std::uint8_t* payload = SAVE_unpackImage(image, imageLength, nullptr, &status);
    if (payload) MEM_free(payload);
  }
  return status;
}

std::uint8_t* SAVE_unpackImage(const std::uint8_t* image, std::size_t imageLength, SaveHeader* header,
                               SaveImageStatus* status) {
  // Zeroed because verify does not fill it for a truncated image, and it is copied to the caller
  // in any case.
  SaveHeader h{};
  SaveImageStatus s = verify(image, imageLength, &h);
  if (header) *header = h;
  if (status) *status = s;
  if (s != SaveImageStatus::Ok) return nullptr;
  // An empty payload still gets a block of one byte, so a null result always means failure.
  const std::uint32_t blockSize = h.payloadSize ? h.payloadSize : 1;
  auto* payload = static_cast<std::uint8_t*>(MEM_alloc("GUI::gamesave", static_cast<std::int32_t>(blockSize), 0));
  if (!payload) {
    if (status) *status = SaveImageStatus::NoMemory;
    return nullptr;
  }
  const std::size_t stored = imageLength - SAVE_HEADER_SIZE;
  if (h.compressed) {
    if (PACK_unpack(image + SAVE_HEADER_SIZE, stored, payload, h.payloadSize) != h.payloadSize) {
      MEM_free(payload);
      if (status) *status = SaveImageStatus::BadPayload;
      return nullptr;
    }
  } else if (h.payloadSize) {
    std::memcpy(payload, image + SAVE_HEADER_SIZE, h.payloadSize);
  }
  return payload;
}

std::int32_t SAVE_typeOfName(const char* name, std::int32_t* number, bool linkFilesEnabled) {
  if (number) *number = 0;
  if (!name) return -1;
  // Without link files the search stops before SAVE_LINK_MATCH, and names of that type and later
  // ones are not recognised.
  const int types = linkFilesEnabled ? SAVE_TYPE_COUNT : SAVE_LINK_MATCH;
  for (int t = 0; t < types; ++t) {
    // The type name may stand anywhere in the file name, so a path or prefix before it does no
    // harm.
    const char* at = std::strstr(name, kTypes[t].name);
    if (!at) continue;
    const char* digits = at + std::strlen(kTypes[t].name);
    std::int32_t n = 0;
    for (int i = 0; digits[i] >= '0' && digits[i] <= '9'; ++i) {
      if (n > SAVE_NUMBERS) continue;  // already out of range; keep scanning without overflow
      n = n * 10 + (digits[i] - '0');
    }
    // "career7" gives 7, and a name without digits gives 0. A number out of range gives -1, though
    // the type is still returned.
    if (number) *number = n < SAVE_NUMBERS ? n : -1;
    return t;
  }
  return -1;
}

bool SAVE_nameForNewFile(std::int32_t type, std::uint32_t takenNumbers, char* out, std::size_t capacity) {
  if (!out || capacity == 0) return false;
  out[0] = 0;
  const SaveTypeEntry* entry = SAVE_typeEntry(type);
  if (!entry) return false;
  if (!entry->numbered) {
    // Counts the terminator, so the name is either written whole or refused.
    if (std::strlen(entry->name) + 1 > capacity) return false;
    std::snprintf(out, capacity, "%s", entry->name);
    return true;
  }
  for (int n = 0; n < SAVE_NUMBERS; ++n) {
    // Bit n set means that number n is in use, and the lowest free one is taken: with bits 0, 1
    // and 3 set, the name ends in 2.
    if (takenNumbers & (1u << n)) continue;
    const int written = std::snprintf(out, capacity, "%s%d", entry->name, n);
    // snprintf returns the length it needed. A shortened name could be that of another file, so it
    // is cleared and refused.
    if (written < 0 || static_cast<std::size_t>(written) >= capacity) {
      out[0] = 0;
      return false;
    }
    return true;
  }
  return false;
}

// --- Table images ----------------------------------------------------------------------

const char* const SAVE_ROSTER_TABLE_NAMES[SAVE_ROSTER_TABLES] = {"teamplayerlinks", "players", "teams",
                                                                 "specialteamplayers"};

// The regions lie end to end. In each row the second number is the first plus 4, and adding the
// third gives the start of the next row: 15068 + 17396 = 32464. The last row ends at 290740, the
// block size named in SAVE_checkPayload, so changing one size moves all rows after it.
const SaveCareerRegion SAVE_CAREER_LAYOUT[SAVE_CAREER_REGIONS] = {
    {"teams", 15064, 15068, 17396},          {"players", 32464, 32468, 26504},
    {"teamplayerlinks", 58972, 58976, 136504}, {"playerstats", 195480, 195484, 53888},
    {"playerstasis", 249372, 249376, 27008}, {"playergrowth", 276384, 276388, 368},
    {"leagueteamlinks", 276756, 276760, 268}, {"specialteamplayers", 277028, 277032, 7836},
    {"teamstats", 284868, 284872, 3488},     {"teamkits", 288360, 288364, 944},
    {"language", 289308, 289312, 1428},
};

void SAVE_setTableAccess(const SaveTableAccess* access) {
  // A null or incomplete set brings the engine's own functions back, so passing null undoes an
  // earlier call.
  if (access && access->open && access->imageSize && access->dumpImage && access->restoreImage) {
    // Copied, so the caller's structure need not outlive the call.
    g_tableCopy = *access;
    g_tables = &g_tableCopy;
  } else {
    g_tables = &kEngineTables;
  }
}

const SaveTableAccess* SAVE_tableAccess() { return g_tables; }

std::uint32_t SAVE_rosterPayloadSize() {
  // Summed in 64 bits, so that four large sizes cannot wrap around and pass the limit test.
  std::uint64_t total = 0;
  for (const char* name : SAVE_ROSTER_TABLE_NAMES) {
    void* table = g_tables->open(name);
    if (!table) return 0;
    // Four bytes for the length before each image, plus the image size by capacity rather than by
    // present content.
    total += 4 + static_cast<std::uint64_t>(g_tables->imageSize(table, true));
  }
  return total <= SAVE_PAYLOAD_MAX ? static_cast<std::uint32_t>(total) : 0;
}

const char* SAVE_rosterStatusText(RosterStatus status) {
  switch (status) {
    case RosterStatus::Ok: return "ok";
    case RosterStatus::NoTables: return "the roster tables are not loaded";
    case RosterStatus::TooLarge: return "the roster does not fit in a save";
    case RosterStatus::NoMemory: return "no memory for the roster";
    case RosterStatus::DumpFailed: return "a roster table could not be written";
    case RosterStatus::Malformed: return "the roster data is damaged";
    case RosterStatus::RestoreFailed: return "a roster table could not be restored";
  }
  return "unknown";
}

std::uint8_t* SAVE_writeRosterPayload(std::uint32_t* length, RosterStatus* status) {
  // In the order of SAVE_ROSTER_TABLE_NAMES, since one index serves both. That order is also the
  // order of the sections in the payload, so changing it would make existing rosters load into the
  // wrong tables.
  static const char* const kScratchTags[SAVE_ROSTER_TABLES] = {
      "GUI::GuioSaveRosterPTransfer", "GUI::GuioSaveRosterPlayer", "GUI::GuioSaveRosterTeam",
      "GUI::GuioSaveRosterKick"};
  auto fail = [&](RosterStatus s) -> std::uint8_t* {
    if (status) *status = s;
    if (length) *length = 0;
    PRINT_alert("Roster save refused: %s\n", SAVE_rosterStatusText(s));
    return nullptr;
  };
  void* tables[SAVE_ROSTER_TABLES];
  std::uint32_t sizes[SAVE_ROSTER_TABLES];
  for (int i = 0; i < SAVE_ROSTER_TABLES; ++i) {
    tables[i] = g_tables->open(SAVE_ROSTER_TABLE_NAMES[i]);
    if (!tables[i]) return fail(RosterStatus::NoTables);
    sizes[i] = g_tables->imageSize(tables[i], false);
  }
  const std::uint32_t total = SAVE_rosterPayloadSize();
  // The tables have all been opened above, so 0 is taken to mean that the sum is over the limit.
  if (total == 0) return fail(RosterStatus::TooLarge);
  std::uint64_t used = 0;
  for (std::uint32_t size : sizes) used += 4 + static_cast<std::uint64_t>(size);
  // Sections are written with their present sizes into a block measured by capacity, so their sum
  // has to be held against it before anything is copied.
  if (used > total) return fail(RosterStatus::TooLarge);

  auto* block = static_cast<std::uint8_t*>(MEM_alloc("GUI::GuioSaveRosterMain", static_cast<std::int32_t>(total), 0));
  if (!block) return fail(RosterStatus::NoMemory);
  // The bytes behind the last section stay zero and are saved with the rest.
  std::memset(block, 0, total);
  std::uint32_t at = 0;
  for (int i = 0; i < SAVE_ROSTER_TABLES; ++i) {
    void* scratch = nullptr;
    if (sizes[i]) {
      scratch = MEM_allocTagged(kScratchTags[i], static_cast<std::int32_t>(sizes[i]), 4, 0, MEM_FROM_TOP);
      if (!scratch) {
        MEM_free(block);
        return fail(RosterStatus::NoMemory);
      }
      if (!g_tables->dumpImage(tables[i], scratch, sizes[i])) {
        MEM_free(scratch);
        MEM_free(block);
        return fail(RosterStatus::DumpFailed);
      }
    }
    // With images of 100 and 40 bytes, the lengths stand at 0 and 104, the images at 4 and 108,
    // and the next length at 148.
    putBe32(block + at, sizes[i]);
    if (sizes[i]) std::memcpy(block + at + 4, scratch, sizes[i]);
    at += 4 + sizes[i];
    if (scratch) MEM_free(scratch);
  }
  if (status) *status = RosterStatus::Ok;
  // Reports the whole block and not just the part filled, so the payload's length follows the
  // capacity of the tables and not their content.
  if (length) *length = total;
  return block;
}

bool SAVE_rosterSections(const std::uint8_t* payload, std::uint32_t length, std::uint32_t offsets[4],
                         std::uint32_t sizes[4]) {
  if (!payload) return false;
  // 64 bits wide, so a damaged length near 4 GB cannot wrap around and slip past the bounds tests.
  std::uint64_t at = 0;
  for (int i = 0; i < SAVE_ROSTER_TABLES; ++i) {
    // Tests that the length itself can be read; the second test covers the bytes it announces. On
    // failure the entries of earlier sections are already written, so the arrays count only after
    // true.
    if (at + 4 > length) return false;
    sizes[i] = getBe32(payload + at);
    if (at + 4 + sizes[i] > length) return false;
    offsets[i] = static_cast<std::uint32_t>(at + 4);
    at += 4 + static_cast<std::uint64_t>(sizes[i]);
  }
  // Bytes left over are accepted, because SAVE_writeRosterPayload pads the payload with zeros.
  return true;
}

bool SAVE_checkPayload(std::int32_t type, const std::uint8_t* payload, std::uint32_t length, const char** reason) {
  const char* why = nullptr;
  std::uint32_t offsets[SAVE_ROSTER_TABLES], sizes[SAVE_ROSTER_TABLES];
  switch (type) {
    case SAVE_PROFILE:
      if (length != SAVE_PROFILE_SIZE) why = "a profile record is 9184 bytes";
      break;
    case SAVE_ROSTER:
      if (!SAVE_rosterSections(payload, length, offsets, sizes)) why = "a roster section runs past the payload";
      break;
    case SAVE_CAREER:
    case SAVE_TOURNAMENT:
      if (length != SAVE_CAREER_SIZE) why = "a career or tournament block is 290740 bytes";
      break;
    // Other types have no fixed layout here and pass with any length.
    default:
      break;
  }
  // Written on success too, as null, so the caller need not clear it first.
  if (reason) *reason = why;
  return why == nullptr;
}

RosterStatus SAVE_readRosterPayload(const std::uint8_t* payload, std::uint32_t length) {
  // Walk every section first: a damaged payload restores nothing.
  std::uint32_t offsets[SAVE_ROSTER_TABLES];
  std::uint32_t sizes[SAVE_ROSTER_TABLES];
  if (!SAVE_rosterSections(payload, length, offsets, sizes)) return RosterStatus::Malformed;
  void* tables[SAVE_ROSTER_TABLES];
  // The tables are opened before the first one is changed, so a missing one leaves the others as
  // they were.
  for (int i = 0; i < SAVE_ROSTER_TABLES; ++i) {
    tables[i] = g_tables->open(SAVE_ROSTER_TABLE_NAMES[i]);
    if (!tables[i]) return RosterStatus::NoTables;
  }
  // The tables as they are, so that a section refused after others were
  // taken puts everything back: a roster loads whole or not at all.
  void* backups[SAVE_ROSTER_TABLES] = {};
  std::uint32_t backupSizes[SAVE_ROSTER_TABLES] = {};
  auto freeBackups = [&] {
    for (void*& b : backups) {
      if (b) MEM_free(b);
      b = nullptr;
    }
  };
  for (int i = 0; i < SAVE_ROSTER_TABLES; ++i) {
    backupSizes[i] = g_tables->imageSize(tables[i], false);
    // An empty table still gets 4 bytes, so null can only mean that the allocation failed.
    backups[i] = MEM_allocTagged("GUI::GuioLoadRosters", static_cast<std::int32_t>(backupSizes[i] ? backupSizes[i] : 4),
                                 4, 0, MEM_FROM_TOP);
    // A failed dump is reported as NoMemory too. No table has been changed yet, so releasing the
    // backups is enough.
    if (!backups[i] || (backupSizes[i] && !g_tables->dumpImage(tables[i], backups[i], backupSizes[i]))) {
      freeBackups();
      return RosterStatus::NoMemory;
    }
  }
  RosterStatus result = RosterStatus::Ok;
  // Counts the tables that have taken their new image and outlives the loop, because the rollback
  // needs it.
  int restored = 0;
  for (; restored < SAVE_ROSTER_TABLES; ++restored) {
    const int i = restored;
    const std::uint32_t blockSize = sizes[i] ? sizes[i] : 4;
    void* copy = MEM_allocTagged("GUI::GuioLoadRosters", static_cast<std::int32_t>(blockSize), 4, 0, MEM_FROM_TOP);
    if (!copy) {
      result = RosterStatus::NoMemory;
      break;
    }
    // The section is copied into a block of its own, which is released right after the restore
    // whether it worked or not.
    if (sizes[i]) std::memcpy(copy, payload + offsets[i], sizes[i]);
    const bool ok = g_tables->restoreImage(tables[i], copy, sizes[i]);
    MEM_free(copy);
    if (!ok) {
      result = RosterStatus::RestoreFailed;
      break;
    }
  }
  // If section 2 is refused, restored is 2, and tables 0 and 1 get their backups back.
  if (result != RosterStatus::Ok)
    for (int i = 0; i < restored; ++i) g_tables->restoreImage(tables[i], backups[i], backupSizes[i]);
  freeBackups();
  return result;
}

}  // namespace GUI
