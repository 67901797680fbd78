// The manager mode's tuning tables: lookups, the file reader's checks, the
// writer, and the shipped tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "competitions/ludo_data.h"
#include "ldm_fixture.h"
#include "platform/exit.h"
#include "platform/memory.h"
#include "tools/fileutil.h"
#include "tools/ludodata_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The heap for the tables' singleton, freed at the end.
struct Heap {
  // MEM_initDefault must report a positive result here; the singleton is created only afterwards,
  // by the test itself.
  Heap() { EXPECT_GT(MEM_initDefault(), 0); }
  ~Heap() {
    // The singleton goes first, while its heap still exists, so the heap check and the teardown
    // run without it. Removing the exit handler last keeps MEM_teardown from running a second time
    // at exit.
    LUDO::LudoData::reset();
    EXPECT_TRUE(MEM_checkHeap(0));
    MEM_teardown();
    EXIT_removeHandler(MEM_teardown);
  }
};

// Every change to t is handed over with setTables before the next lookup. The expected values not
// set here come from smallTables.
TEST(LudoData, Lookups) {
  Heap heap;
  LUDO::LudoTables t = ldmtest::smallTables();
  t.fitFactors[0] = 0.9f;
  t.ageCurve[3][0] = 0.25f;
  t.ageCurve[3][30] = 0.75f;
  LUDO::LudoData* d = LUDO::LudoData::instance();
  ASSERT_NE(d, nullptr);
  d->setTables(t);
  // The shipped source declares three fit factor rows, 0 to 2, so 3 lies past the last one. It
  // must still give a factor, and not the 0.9 of row 0.
  EXPECT_EQ(d->fitFactor(3), 0.5f);
  EXPECT_EQ(d->fitFactor(0), 0.9f);
  EXPECT_EQ(d->ageFactor(3, -1), 0.25f);  // a 15-year-old's previous age reads his first
  // The second argument is an index, age minus 15, into 31 columns. It is held to both ends: -1
  // reads column 0 and 40 reads column 30.
  EXPECT_EQ(d->ageFactor(3, 40), 0.75f);
  EXPECT_EQ(d->positionWeight(28, 16), 0.0f);
  // Row is value / 100: 799 gives row 7 and 8.0, 800 gives row 8 and 9.0. A negative value needs
  // its own check, because -5 / 100 truncates to 0 in C++ and would pick the first band.
  struct Value {
    std::int32_t actual;
    float salary;
  };
  // Bands 0-7 hold 100k..100k+99 (both ends), anything else row 8.
  for (const Value& v : {Value{0, 1.0f}, Value{99, 1.0f}, Value{100, 2.0f}, Value{799, 8.0f}, Value{800, 9.0f},
                         Value{70000, 9.0f}, Value{-5, 9.0f}})
    EXPECT_EQ(d->salaryFactor(v.actual), v.salary) << v.actual;
  // An age outside the bands on either side, 14 as well as 36, gets the last chance, 60.
  struct Age {
    std::int32_t age, chance;
  };
  // Upper ends are excluded: 20 belongs to the second band.
  for (const Age& a : {Age{15, 10}, Age{19, 10}, Age{20, 20}, Age{35, 50}, Age{36, 60}, Age{14, 60}})
    EXPECT_EQ(d->contractChance(a.age), a.chance) << a.age;
  // The first row holds keys 0 to 15 and 16 starts the next. Keys past 95 still need a minute and
  // get the same 82 as key 95.
  struct Key {
    std::int32_t key, minute;
  };
  for (const Key& k : {Key{0, 7}, Key{15, 7}, Key{16, 22}, Key{95, 82}, Key{99, 82}, Key{100, 82}, Key{150, 82}})
    EXPECT_EQ(d->injuryMinute(k.key), k.minute) << k.key;
  // The second member is the row index, which tells a real match in row 5 from the fallback row 6;
  // the minute alone cannot.
  EXPECT_EQ(d->eventMinute(LUDO::MINUTES_INJURY, 100).second, 6);  // no row holds 100: row 6
  EXPECT_EQ(d->eventMinute(LUDO::MINUTES_INJURY, 99).second, 6);   // 96-99 lie in no row either
  EXPECT_EQ(d->eventMinute(LUDO::MINUTES_INJURY, 95).second, 5);
  EXPECT_EQ(d->contractYearFactor(1), 1.0f);
  EXPECT_EQ(d->contractYearFactor(0), 1.0f);
  EXPECT_EQ(d->ratingBonus(99), 0.5f);
  // A row is chosen while the draw is below the running sum of weights. With 10 as the whole sum,
  // draw 9 still hits this row and draw 10 hits none, which gives 0.0.
  t.ratingBonus[3] = {0.5f, 10};
  d->setTables(t);
  EXPECT_EQ(d->ratingBonus(9), 0.5f);
  EXPECT_EQ(d->ratingBonus(10), 0.0f);  // the weights never pass 10
  // The count is the first index whose running sum exceeds the draw. Weights 88, 11, 1 sum to 88,
  // 99, 100, so 87 gives 0, 88 gives 1 and 99 gives 2. A draw that reaches the total, such as 30
  // of 30 or 0 of 0, falls through to 3.
  struct Count {
    std::int32_t weights[3];
    std::int32_t draw, count;
  };
  for (const Count& c : {Count{{88, 11, 1}, 0, 0}, Count{{88, 11, 1}, 87, 0}, Count{{88, 11, 1}, 88, 1},
                         Count{{88, 11, 1}, 99, 2}, Count{{10, 10, 10}, 30, 3}, Count{{0, 0, 0}, 0, 3}}) {
    std::memcpy(t.penaltyWeights, c.weights, sizeof c.weights);
    d->setTables(t);
    EXPECT_EQ(d->penaltyCount(c.draw), c.count) << c.weights[0] << " " << c.draw;
  }
}

TEST(LudoData, ReaderRefusesEveryBadShapeAndValue) {
  const std::string good = LUDO::ludoDataBytes(ldmtest::smallTables());
  LUDO::LudoTables t;
  std::string error;
  // The unpatched bytes must parse first; otherwise the refusals below would prove nothing about
  // the single change each case makes.
  ASSERT_TRUE(LUDO::parseLudoData(reinterpret_cast<const std::uint8_t*>(good.data()), good.size(), &t, &error))
      << error;
  auto patched = [&](std::size_t at, std::uint32_t word) {
    std::string b = good;
    std::memcpy(&b[at], &word, 4);
    return b;
  };
  auto floatWord = [](float f) {
    std::uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
  };
  // Three header words (magic, version, table count) take 12 bytes, then each table has 8 bytes of
  // shape with its row count first. Table 2, the move bonus, therefore has its row count at 12 + 8
  // * 2 = 28.
  const std::size_t values = 12 + 8 * LUDO::LUDO_TABLE_COUNT;
  // The first pair row value follows the 35 x 31 age curve.
  const std::size_t pairRow = values + 4 * 35 * 31;
  struct Case {
    const char* what;
    std::string bytes;
  };
  // A row count of 0xFFFFFFFF times 4 bytes wraps in 32 bits, so a size check must not trust such
  // a product. Pair row values are floats that name a move bonus row: they must be whole and in
  // range, and 1.0 is already too high because the small tables have one such row.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"truncated header", good.substr(0, 40)},
      {"truncated values", good.substr(0, good.size() - 4)},
      {"one word too many", good + std::string(4, '\0')},
      {"magic", patched(0, 0x4F44554Eu)},
      {"version", patched(4, 2)},
      {"table count", patched(8, 19)},
      {"age curve rows", patched(12, 34)},
      {"move bonus rows 0", patched(12 + 8 * 2, 0)},
      {"move bonus rows 65", patched(12 + 8 * 2, 65)},
      {"huge row count", patched(12 + 8 * 2, 0xFFFFFFFFu)},
      {"age factor NaN", patched(values, 0x7FC00000u)},
      {"age factor infinite", patched(values, 0x7F800000u)},
      {"pair row not whole", patched(pairRow, floatWord(0.5f))},
      {"pair row past the move bonus", patched(pairRow, floatWord(1.0f))},
      {"pair row negative", patched(pairRow, floatWord(-1.0f))},
  };
  for (const Case& c : cases) {
    // Cleared each round, so a message left by the previous case cannot satisfy the check below.
    error.clear();
    EXPECT_FALSE(LUDO::parseLudoData(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), &t, &error))
        << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  LUDO::LudoTables zero = ldmtest::smallTables();
  // Row 28 is used as a divisor, so a zero in it is refused although it is an ordinary finite
  // number.
  zero.positionWeights[28][5] = 0.0f;
  const std::string noDivisor = LUDO::ludoDataBytes(zero);
  EXPECT_FALSE(LUDO::parseLudoData(reinterpret_cast<const std::uint8_t*>(noDivisor.data()), noDivisor.size(), &t, &error));

  // A refused file leaves the tables absent.
  Heap heap;
  LUDO::LudoData* d = LUDO::LudoData::instance();
  // Valid tables are set first, so the test shows that a failed load drops them instead of keeping
  // the old ones. Ten bytes do not even cover the 12-byte header.
  d->setTables(ldmtest::smallTables());
  EXPECT_FALSE(d->loadBytes(reinterpret_cast<const std::uint8_t*>(good.data()), 10));
  EXPECT_FALSE(d->present());
  EXPECT_FALSE(LUDO::LudoData::ready());
}

// A failed read is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value; the caller then gets an empty text.
std::string shippedSource() {
  Bytes text;
  std::string error;
  EXPECT_TRUE(tools::readFile(std::string(KOVA_DATA_SRC) + "/manager/ludodata.txt", &text, &error)) << error;
  return std::string(text.begin(), text.end());
}

TEST(LudoDataWriter, SourceToFileAndBack) {
  Bytes bin;
  std::string error;
  ASSERT_TRUE(tools::writeLudoData(shippedSource(), &bin, &error)) << error;
  std::string text;
  ASSERT_TRUE(tools::dumpLudoData(bin, &text, &error)) << error;
  Bytes again;
  ASSERT_TRUE(tools::writeLudoData(text, &again, &error)) << error;
  // The binaries are compared, not the texts, so the dump may differ from the source in layout but
  // not in any value.
  EXPECT_EQ(again, bin);
  // The build wrote the same file into the data set.
  Bytes shipped;
  ASSERT_TRUE(tools::readFile(std::string(KOVA_GAME_DATA) + "/cmn/fe/ludodata.bin", &shipped, &error)) << error;
  // This fails when the source text or the writer has changed and the data set was not built
  // again.
  EXPECT_EQ(shipped, bin);

  struct Bad {
    const char* what;
    std::string from, to;
  };
  const std::string source = shippedSource();
  // Each edit breaks one thing. Age curve and pair rows share the shape 35 x 31, so the first case
  // can only be caught by the table's name; the second declares a fourth row that has no value.
  for (const Bad& b : {Bad{"wrong order", "table agecurve 35 31", "table pairrows 35 31"},
                       Bad{"short table", "table fitfactors 3 1", "table fitfactors 4 1"},
                       Bad{"not a number", "\n1.0\n", "\none\n"},
                       Bad{"wrong shape", "table contractyears 5 1", "table contractyears 4 1"}}) {
    std::string text2 = source;
    const std::size_t at = text2.find(b.from);
    // If the source no longer holds the searched text, the case stops here instead of calling
    // replace with npos, which would throw.
    ASSERT_NE(at, std::string::npos) << b.what;
    text2.replace(at, b.from.size(), b.to);
    EXPECT_FALSE(tools::writeLudoData(text2, &again, &error)) << b.what;
  }
}

TEST(LudoDataWriter, ShippedTablesHaveTheirShapes) {
  Bytes bin;
  std::string error;
  ASSERT_TRUE(tools::writeLudoData(shippedSource(), &bin, &error)) << error;
  LUDO::LudoTables t;
  ASSERT_TRUE(LUDO::parseLudoData(bin.data(), bin.size(), &t, &error)) << error;
  for (int g = 0; g < 35; ++g) {
    // Rising to 1.0 at 27-29 (indices 12-14), falling after 31 (index 16).
    for (int i = 1; i <= 12; ++i) EXPECT_GE(t.ageCurve[g][i], t.ageCurve[g][i - 1]) << g << " " << i;
    for (int i = 12; i <= 14; ++i) EXPECT_EQ(t.ageCurve[g][i], 1.0f) << g;
    for (int i = 17; i < 31; ++i) EXPECT_LE(t.ageCurve[g][i], t.ageCurve[g][i - 1]) << g << " " << i;
    // The loop above also accepts a flat curve, so this asks for a real drop from age 31 to 32.
    EXPECT_LT(t.ageCurve[g][17], t.ageCurve[g][16]) << g;
  }
  EXPECT_EQ(t.fitFactors[0], 1.0f);
  EXPECT_EQ(t.fitFactors[1], 0.85f);
  EXPECT_EQ(t.fitFactors[2], 0.7f);
  // A keeper weighs handling (slot 3) and reflexes (slot 11), a striker shot accuracy (slot 15).
  EXPECT_GT(t.positionWeights[3][0], 0.0f);
  // The first index is the slot and the second the position: column 0 is the keeper, column 15 the
  // striker.
  EXPECT_GT(t.positionWeights[11][0], 0.0f);
  EXPECT_EQ(t.positionWeights[15][0], 0.0f);
  EXPECT_GT(t.positionWeights[15][15], t.positionWeights[7][15]);
  float bonusMean = 0.0f;
  std::int32_t weights = 0;
  for (const auto& p : t.ratingBonus) {
    bonusMean += p.value * static_cast<float>(p.weight);
    weights += p.weight;
  }
  // With a total of 100, every draw from 0 to 99 lands in a row and none falls through to the 0.0
  // default.
  EXPECT_EQ(weights, 100);
  // The sum is not divided by the weights, so it is 100 times the mean and the tolerance applies
  // to that larger figure.
  EXPECT_NEAR(bonusMean, 0.0f, 1e-4f);
  // A side concedes no penalty most of the time, never three.
  EXPECT_GT(t.penaltyWeights[0], 50);
  // A total of 100 also keeps draws 0 to 99 away from the fall-through result of 3.
  EXPECT_EQ(t.penaltyWeights[0] + t.penaltyWeights[1] + t.penaltyWeights[2], 100);
}

}  // namespace
