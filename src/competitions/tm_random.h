// The competition random source, the career scoring table ("career.trm") and
// the career scoring step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace TM {

// Seeded generator of three independent streams: 0 simulations, news and
// draws; 1 shuffling stage slots; 2 the career objectives. Each stream is six
// 16-bit words w0..w5 and a draw counter.
class Random {
 public:
  static constexpr int STREAMS = 3;
  static constexpr int SEED_WORDS = 6;

  // The singleton ("TM::Random"), created on first use; destroy frees it.
  static Random* instance();
  static void destroy();

  // Sets w0..w5 (their low 16 bits) and clears the stream's counter.
  void seed(int stream, const std::uint32_t values[SEED_WORDS]);
  // Stream 2 gets w0 = value and w1..w5 of stream 0, then steps 100 times.
  void reseedCareer(std::uint32_t value);
  // One step of the stream; its new w0.
  std::uint16_t next(int stream);
  std::uint32_t drawCount(int stream) const { return stream >= 0 && stream < STREAMS ? counter_[stream] : 0; }
  std::uint32_t word(int stream, int i) const { return words_[stream][i]; }

 private:
  template <class T>
  friend T* createTagged(T*&, const char*);
  Random() = default;
  std::uint32_t counter_[STREAMS] = {};
  std::uint32_t words_[STREAMS][SEED_WORDS] = {};
};

// The penalty pairs a drawn shoot-out takes its score from (home, away).
constexpr int PENALTY_PAIRS = 28;
extern const std::uint8_t kPenaltyPairs[PENALTY_PAIRS][2];

// The career scoring table: built from defaults, then overwritten by
// "career.trm" (five blocks, numbers big-endian).
class xTable {
 public:
  static constexpr int ENTRIES = 20;
  static constexpr const char* FILE_NAME = "data\\cmn\\fe\\career.trm";
  // The room the file is loaded into.
  static constexpr std::int32_t FILE_ROOM = 1024;

  static xTable* instance();
  static void destroy();

  void setDefaults();
  // Reads the file's bytes over the table; false, with the reason in error
  // and the table as it was, when a count or value lies outside the bytes or
  // the table's room.
  bool read(const std::uint8_t* bytes, std::size_t size, std::string* error);
  // Loads "career.trm" through the competitions' file loader and reads it;
  // false (defaults kept, a message printed) when it is missing or refused.
  bool load();

  std::int8_t entry(int index) const { return index >= 0 && index < ENTRIES ? entries_[index] : 0; }
  std::int32_t money(int i) const { return money_[i]; }
  std::int32_t row3(int r, int c) const { return rows3_[r][c]; }
  std::int32_t row6(int r, int c) const { return rows6_[r][c]; }
  std::uint16_t word(int i) const { return words_[i]; }

 private:
  template <class T>
  friend T* createTagged(T*&, const char*);
  xTable() { setDefaults(); }
  std::int32_t money_[8] = {};
  std::int32_t rows3_[6][3] = {};
  std::int32_t rows6_[6][6] = {};
  std::int8_t entries_[ENTRIES] = {};
  std::uint16_t words_[8] = {};
};

struct MatchResult;

// The career scoring of a result: the points of both sides go into the
// result's scoring fields (8-bit arithmetic); returns the result code (0 home
// win, 1 away win, 255 level) with penalties counted as goals.
int scoreMatch(MatchResult* result);

// Loads a data file of the competitions ("data\cmn\fe\..."): a block of the
// platform heap (freed with MEM_free) and its size, or null. The game installs
// its data-root loader; without one every load fails.
using FileLoader = void* (*)(const char* path, std::int32_t* size);
void setFileLoader(FileLoader loader);
FileLoader fileLoader();
// The tools' and tests' loader: "data\x\y" read from the folder's "x/y"
// (the folder being a data set the build writes).
void setDataFolderLoader(const char* folder);

}  // namespace TM
