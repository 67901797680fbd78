// The speech library's shared state and the helpers its three parts use of
// each other: banks and random choices, phrase composition, the engine.
#pragma once

#include <cstdint>

#include "audio/spch.h"

namespace spch {

inline std::uint16_t rd16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint16_t rdBe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
inline std::uint32_t rd32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void wr32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t align4(std::uint32_t v) { return (v + 3u) & ~3u; }

// A checked bank header's layout.
struct BankView {
  std::uint8_t* base = nullptr;
  std::uint16_t key = 0, secondKey = 0;
  bool bitmap = false;
  int attributes = 0, items = 0, history = 0;
  std::uint32_t unit = 256;
  std::uint32_t length = 0;
  std::uint32_t copies = 0xFFFF;
  std::uint8_t* itemTable = nullptr;
  std::uint8_t* masks = nullptr;
  std::uint8_t* partitionCount = nullptr;  // then the use-once bits
  std::uint8_t* historyCursor = nullptr;   // then the H item numbers
  std::uint8_t* existence = nullptr;
};
// Reads a header's layout (no size check: only for headers already accepted).
BankView bankView(void* header);

struct BankEntry {
  std::uint16_t handle;
  std::uint16_t unused;
  void* header;
};

struct SlotLookup {
  std::int16_t handle = -1;
  std::int16_t tableIndex = -1;
  std::int16_t copy = -1;
};

// Bank table operations.
int bankIndexOfHandle(int handle);
BankEntry* bankEntry(int index);
bool lookupBank(std::uint16_t key, int mode, std::int32_t argument, SlotLookup* out);
const std::uint8_t* itemAttributes(const BankView& b, int item);
bool itemLocation(const BankView& b, int item, int copy, std::uint32_t* offset, std::uint32_t* length);
int itemRecency(const BankView& b, int item);
void historyWrite(const BankView& b, int item);
void forgetBankTable();
void setPartitionSeed(std::uint32_t seed);

// The engine's lock over the audio mutex.
struct Guard {
  Guard();
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};

// Phrase slots and composition.
struct PhraseSlot {
  std::uint8_t* rule = nullptr;
  std::uint8_t* alternative = nullptr;
  std::uint8_t number = 0;
  bool ready = false;
  int parts = 0;
  std::int32_t* request = nullptr;  // K + 1 words, owned
  int requestWords = 0;
  struct Part {
    std::int16_t handle, tableIndex, copy;
    std::uint16_t item;
  } part[SPCH_MAX_PARTS] = {};
};

struct EventFile {
  std::uint8_t* file = nullptr;
  std::uint32_t size = 0;
  int channel = 0;
};

// The event file and rule of an id; null when not loaded.
const EventFile* fileOfId(std::uint32_t id);
std::uint8_t* ruleOf(const EventFile& f, std::uint16_t number);
std::uint8_t* ruleOfId(std::uint32_t id, const EventFile** file);
int channelMode(int channel);
std::int32_t channelLastEvent(int channel);
int channelConsecutive(int channel);
SpchEvaluateHook evaluateHook();
SpchRetryHook retryHook();
int bytesPer100ms();
void* allocate(std::uint32_t bytes);
void release(void* block);
void clearPhrase(PhraseSlot* slot);

// compose(request, words, channel, slot): 1 composed, 0 failed, -1 no alternatives.
int compose(std::int32_t* request, int words, int channel, PhraseSlot* slot);
// The same with the retry hook's repeats.
int composeWithRetry(std::int32_t* request, int words, int channel, PhraseSlot* slot);

// Rule fields.
struct RuleView {
  std::uint16_t number, lifetime, priority;
  int alternatives, conditions, maskConditions;
  int repeat, accept, flags, arguments;
  const std::uint8_t* conditionTable = nullptr;
  const std::uint8_t* maskTable = nullptr;
  const std::uint8_t* presence = nullptr;
  const std::uint8_t* followUps = nullptr;
};
RuleView ruleView(const std::uint8_t* rule);

}  // namespace spch
