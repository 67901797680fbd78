// The speech library behind the spoken commentary. The game posts speech
// events (a 32-bit id: file byte 8 << 24 | file byte 9 << 16 | event number,
// and integer arguments); each is queued by its rule's priority and lifetime
// on the channel of its event file, and the next phrase is composed from bank
// items whose attributes satisfy the rule's slots, then handed part by part to
// the play callback. The library owns no audio and reads no files: event files
// and bank headers are the caller's writable blocks, which it checks when they
// are handed over (bad ones are refused, SPCH_lastError says why) and writes
// small amounts of state into (variables, module records, bitmaps, histories).
//
// Every entry takes the audio layer's recursive mutex, which effect-module
// code on the mixer thread already holds when its triggers post speech.
//
// Event file (little-endian): 0 format 3, 1 format 15, 4 u32 module block
// offset (0 none), 8/9 the id bytes, 11 modules-bound flag, 16 u16 N events,
// 18 V variables, 20 u16 maximum phrase ms, 22 u16 priority floor, 24 N u16
// rule offsets in 4-byte units, then (aligned) V variable bytes.
// Rule: 0 u16 event number, 2 u16 lifetime (0 never), 4 u16 priority, 6 A
// alternatives, 7 conditions (low nibble) and mask conditions (high nibble),
// 8 s8 repeat limit, 9 s8 acceptance %, 10 flags (1 length-limited, 2 floor,
// 4 survives, 8 presence-keyed, 0x10 follow-ups, 0x20 urgent), 11 s8 K
// arguments, 12 A u16 alternative offsets (4-byte units from the rule), then
// aligned: conditions {code, argument, notify kind}, mask conditions {-,
// argument, -}, presence codes (flag 8: u32 and A u16 masks), follow-ups
// (flag 0x10: count, -, u16 numbers).
// Alternative: 0 weight (low 5 bits x 4^high 3 bits; 0 = after the weighted
// ones), 1 chance %, 2 condition care mask, 3 expected values, 4 4 x S + kind,
// 5 W shared words, 6 mask words, 8 S slot offsets (4-byte units), aligned
// mask words, shared words. Slot: 0 u16 bank key, 2 argument, 3 lookup mode
// (0 key, 1 key and argument, 2 key and copy = argument), 4 s8 descriptor
// count, 8 descriptors of 8 bytes {u32 allowed values, kind (0 mask only,
// 1-253 argument, 254 record, 255 compare), notify condition, variable (bit 7
// shared word, else file variable), -}.
// Bank header: 0 u16 key, 2 u16 second key, 4 bit 7 use-once bitmap and n
// attributes, 5 M items, 6 H history, 7 unit - 1 (x 256 bytes), 8 u16 length
// in units, 10 u16 copies (0xFFFF none), 12 M x {BE u16 start, n attributes},
// aligned 4n attribute masks, [bitmap: P, ceil(M/8)], [history: cursor, H],
// [copies: ceil(copies x M / 8) existence bits].
#pragma once

#include <cstddef>
#include <cstdint>

namespace Audio {
class ModuleAllocator;
}

// The play record: bank handle, byte offset of the item in the bank's audio,
// byte length, event id, channel, the bank's second key, the file tag (byte
// 9), 1 for the first part of an urgent phrase.
struct SpchPlayRecord {
  std::uint32_t bank;
  std::uint32_t offset;
  std::uint32_t length;
  std::uint32_t eventId;
  std::uint32_t channel;
  std::uint32_t secondKey;
  std::uint32_t fileTag;
  std::uint32_t urgentFirst;
};

// The host's functions: log and print are kept for the host, only the time
// source is called (none: time 0).
struct SpchHostHooks {
  void (*log)(const char* format, ...);
  int (*print)(const char* format, ...);
  std::uint32_t (*time)();
};

using SpchPlayCallback = void (*)(const SpchPlayRecord* record);
using SpchAcceptHook = int (*)(const std::uint32_t* eventId);
using SpchRetryHook = int (*)(int attempt, std::int32_t* request);
using SpchEvaluateHook = int (*)(const std::uint32_t* eventId, int code, std::int32_t value, int fileTag);
using SpchNotifyHook = void (*)(const std::uint32_t* eventId, int code, std::int32_t value, int fileTag);

constexpr int SPCH_CHANNELS = 8;
constexpr int SPCH_ROWS = 16;
constexpr int SPCH_MAX_PARTS = 12;

// Set-up and hooks.
void SPCH_setAllocator(Audio::ModuleAllocator* allocator);
Audio::ModuleAllocator* SPCH_getAllocator();
SpchHostHooks* SPCH_getHostHooks();
int SPCH_dataRate(int rate, int bits, int kind);
int SPCH_init(SpchPlayCallback play, std::uint32_t seed, int bytesPer100ms);
void SPCH_shutdown();
bool SPCH_initialised();
void SPCH_setAcceptHook(SpchAcceptHook hook);
void SPCH_setRetryHook(SpchRetryHook hook);
void SPCH_setConditionHooks(SpchEvaluateHook evaluate, SpchNotifyHook notify);
void SPCH_clearHooks();
void SPCH_setFlag(std::uint8_t value);
std::uint8_t SPCH_flag();
int SPCH_msFromBytes(std::uint32_t bytes);
// Why the last event file or bank was refused.
const char* SPCH_lastError();

// The bank table.
int SPCH_setBankTable(int capacity, void* entries);
// The bytes of a table of n entries (a handle and a header address each).
int SPCH_bankTableBytes(int n);
// A checked bank header of size bytes: its handle, or -1 (no table, a full
// table, a history that is not fresh, a key pair already present, or a header
// whose counts do not fit its size).
int SPCH_addBank(void* header, std::uint32_t size);
void SPCH_removeBank(int handle);
void SPCH_releaseBankTable();
void SPCH_reseed(std::uint32_t seed);
const void* SPCH_getBank(int handle);
int SPCH_bankCount();

// Event files: a checked file of size bytes on channel 0-7: 1 registered, 0
// refused (bad file: SPCH_lastError), already registered or the table full.
int SPCH_loadEvents(void* file, std::uint32_t size, int channel);
int SPCH_loadEventsDefault(void* file, std::uint32_t size);
// Forgets the file on the channel and unbinds its module records.
int SPCH_unloadEvents(void* file, int channel);
void SPCH_clearEventFiles();
void SPCH_getEventFileId(const void* file, std::uint8_t* high, std::uint8_t* low);
std::uint32_t SPCH_makeEventId(std::uint8_t high, std::uint8_t low, std::uint16_t number);

// Requests and phrases.
int SPCH_post(std::uint32_t eventId, int count, const std::int32_t* arguments);
int SPCH_postV(std::uint32_t eventId, int count, ...);
void SPCH_reset();
int SPCH_pendingCount(int channel);
void SPCH_setChannelMode(int mode, int channel);
int SPCH_composeNext(int channel);
int SPCH_service(int channel);
// The engine's entry for effect-module triggers (the registry's callback).
void SPCH_moduleTrigger(std::uint32_t instance, const std::int32_t* words, int count, std::uint32_t eventId);

// Inspection for tests and tools.
struct SpchChannelInfo {
  std::int32_t lastEvent;
  std::int32_t consecutive;
  std::int32_t pending;
  bool ready;
  int parts;
};
SpchChannelInfo SPCH_channelInfo(int channel);
// The random generator's draw(n) and anti-repeat pick(n, key), and its seeding.
std::uint16_t SPCH_draw(std::uint32_t n);
std::int32_t SPCH_pick(std::int32_t n, std::int32_t key);
void SPCH_seedRandom(std::uint32_t seed);
std::uint32_t SPCH_randomStep();
// The weighted order of a rule's alternatives (weight bytes in, indexes out).
int SPCH_weightedOrder(const std::uint8_t* weightBytes, int count, std::uint8_t* order);
