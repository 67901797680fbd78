// The speech library: banks and random choices, phrase composition and the
// engine's queue, on event files and banks built in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "spch_fixture.h"
#include "tools/sfxmod_compiler.h"

namespace {

using namespace spchtest;

// --- Banks and random choices ------------------------------------------------------

TEST_F(Engine, BanksThatCannotBeTakenAreRefusedAndLeaveTheTableAsItWas) {
  // Takes handle 0 and stays in the table throughout, as the bank whose key pair is repeated below
  // and as the count of 1 that each refusal must leave.
  ASSERT_EQ(add(Bank{.key = 5, .second = 1, .items = 2, .history = 2}), 0);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes stale = buildBank(Bank{.key = 6, .items = 2, .history = 2});
  // With two items the cursor is at byte 16 and the two entries at 17 and 18, so the last byte is
  // an entry and the third from the end is the cursor.
  stale[stale.size() - 1] = 0;  // a history entry already written
  Bytes moved = buildBank(Bank{.key = 6, .items = 2, .history = 2});
  moved[moved.size() - 3] = 1;  // the cursor moved
  Bytes backwards = buildBank(Bank{.key = 6, .items = 2, .unitsPerItem = 2});
  backwards[12] = 0;
  // The start is stored high byte first, so 0 and 9 mean unit 9, while item 1 starts at unit 2 and
  // the bank has only 4 units.
  backwards[13] = 9;  // item 0 starts after item 1 and past the end
  Bytes cut = buildBank(Bank{.key = 6, .items = 4, .history = 4});
  // Only the last history entry is lost, so the length check has to count the history as well as
  // the items.
  cut.resize(cut.size() - 1);
  const Case cases[] = {
      {"a history not all 255", stale},
      {"a history cursor not 0", moved},
      {"the same key pair", buildBank(Bank{.key = 5, .second = 1, .items = 1})},
      {"items out of order", backwards},
      {"a header shorter than its counts", cut},
      {"a header shorter than its head", Bytes(8, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    banks_.push_back(c.bytes);
    EXPECT_EQ(SPCH_addBank(banks_.back().data(), static_cast<std::uint32_t>(banks_.back().size())), -1);
    EXPECT_EQ(SPCH_bankCount(), 1);
  }
  // The next good bank takes the next handle; a table already full refuses.
  EXPECT_EQ(add(Bank{.key = 6, .items = 1}), 1);
  // A new table starts empty: its first bank gets handle 0 again, and the second finds no room.
  // Once the table is released there is nowhere to put a bank.
  std::vector<std::uint8_t> small(static_cast<std::size_t>(SPCH_bankTableBytes(1)));
  SPCH_setBankTable(1, small.data());
  EXPECT_EQ(add(Bank{.key = 7, .items = 1}), 0);
  EXPECT_EQ(add(Bank{.key = 8, .items = 1}), -1);
  SPCH_releaseBankTable();
  EXPECT_EQ(add(Bank{.key = 9, .items = 1}), -1);
}

TEST_F(Engine, OnePartitionMakesEveryItemPlayableOnceUntilTheNextReseed) {
  add(Bank{.key = 40, .items = 5, .bitmap = true, .partitions = 1});
  File f;
  f.rules.push_back(simpleRule(3, 40));
  ASSERT_EQ(load(f), 1);
  std::set<std::uint32_t> heard;
  // Eight posts are more than the five items, so the last three have to compose nothing. Each item
  // is one unit long and starts at its own offset, so five distinct offsets mean five distinct
  // items.
  for (int i = 0; i < 8; ++i) {
    post(3);
    SPCH_service(0);
  }
  for (const Played& p : g_played) heard.insert(p.offset);
  EXPECT_EQ(g_played.size(), 5u);  // each once, then nothing is left
  EXPECT_EQ(heard.size(), 5u);
  // With a single partition any seed exposes all the items, so this brings back what has been
  // played.
  SPCH_reseed(8);
  post(3);
  EXPECT_EQ(SPCH_service(0), 1);
}

TEST_F(Engine, PartitionsSplitTheItemsBySeed) {
  // Five items in two partitions: seed 0 exposes items 0-1, seed 1 items 2-4.
  const int handle = add(Bank{.key = 41, .items = 5, .bitmap = true, .partitions = 2});
  // Finds the first bitmap byte: 12 bytes of head, five item starts of 2 bytes, 2 bytes of padding
  // up to 24, then the partition count. That makes byte 25, where bit i stands for item i.
  const auto* bits = static_cast<const std::uint8_t*>(SPCH_getBank(handle)) + 12 + 5 * 2 + 2 + 1;
  SPCH_reseed(0);
  EXPECT_EQ(*bits, 0x03);
  SPCH_reseed(1);
  EXPECT_EQ(*bits, 0x1C);
}

TEST(SpeechRandom, GeneratorStepsDrawsAndSeedingFollowTheirFormulas) {
  // The generator as 64-bit sums: W4 += W5, then each word takes the one below
  // it plus the carry; W5 counts up, rippling into the words above.
  struct Model {
    std::uint64_t w[6];
    // Word 0 is the most significant. The adding loop runs from word 4 up to word 0 and uses the
    // word below after its own update, so the order of the loop matters. The increment goes on to
    // the next word only when the current one wraps to zero.
    std::uint32_t step() {
      std::uint64_t carry = 0;
      for (int i = 4; i >= 0; --i) {
        const std::uint64_t s = w[i] + w[i + 1] + carry;
        carry = s >> 32;
        w[i] = s & 0xFFFFFFFFu;
      }
      for (int i = 5; i >= 0; --i) {
        w[i] = (w[i] + 1) & 0xFFFFFFFFu;
        if (w[i]) break;
      }
      return static_cast<std::uint32_t>(w[0]);
    }
  };
  for (std::uint32_t seed : {0u, 1u, 337u, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(seed);
    // Repeats the seed's low half in the high half and wraps at 32 bits: 0xFFFFFFFF becomes
    // 0xFFFEFFFF.
    const std::uint32_t x = seed * 65537u;
    const std::int64_t add[6] = {-231928234, -2010044695, -970662609, 117621916, -1640677507, 1876900708};
    Model m;
    // A negative constant converts to a large 64-bit value, and the mask then leaves the same
    // result as a 32-bit addition that wraps.
    for (int i = 0; i < 6; ++i) m.w[i] = (x + static_cast<std::uint64_t>(add[i])) & 0xFFFFFFFFu;
    // The remainder is taken as signed, so the warm-up can exceed 32 steps. Seed 337 leaves 17 and
    // takes 15 steps, while seed 0xFFFFFFFF gives -65537, leaves -1 and takes 33.
    const int r = static_cast<std::int32_t>(x) % 32;
    for (int i = 0; i < 32 - r; ++i) m.step();
    SPCH_seedRandom(seed);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(SPCH_randomStep(), m.step()) << "step " << i;
    for (std::uint32_t n : {1u, 2u, 7u, 100u, 1000u}) {
      // Each draw must use up exactly one step, or the model and the library would drift apart for
      // the next n. The upper 16 bits are scaled to 0 up to n - 1: for n = 7, the largest value
      // 0xFFFF gives 458745 >> 16 = 6.
      const std::uint32_t raw = m.step();
      EXPECT_EQ(SPCH_draw(n), static_cast<std::uint16_t>((n * (raw >> 16)) >> 16));
    }
  }
}

TEST(SpeechRandom, PickOfOneIsAlwaysZeroAndLargerPicksAvoidTheirRecentValues) {
  SPCH_seedRandom(3);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(SPCH_pick(1, 9), 0);
  // With n = 4 the last two values of the key are avoided whenever a fresh one
  // is drawn within 32 tries, which with 4 values is all but certain.
  std::vector<int> seen;
  for (int i = 0; i < 200; ++i) seen.push_back(SPCH_pick(4, 11));
  for (std::size_t i = 2; i < seen.size(); ++i) {
    EXPECT_NE(seen[i], seen[i - 1]) << i;
    EXPECT_NE(seen[i], seen[i - 2]) << i;
  }
  // Picks of another key do not count against this one.
  EXPECT_EQ(SPCH_pick(1, 12), 0);
}

TEST(SpeechRandom, WeightedOrderPutsWeightZeroAlternativesLastInIndexOrder) {
  SPCH_seedRandom(5);
  const std::uint8_t weights[] = {0, 1, 0x20, 0, 0xE1};  // 0, 1, 0 (mantissa 0), 0, 16384
  int firstHeavy = 0;
  for (int round = 0; round < 50; ++round) {
    std::uint8_t order[5];
    ASSERT_EQ(SPCH_weightedOrder(weights, 5, order), 5);
    EXPECT_EQ(order[2], 0);
    EXPECT_EQ(order[3], 2);
    EXPECT_EQ(order[4], 3);
    // Indexes 1 and 4 are the only ones with weight and share the first two places. At 1 against
    // 16384, index 1 should lead about once in 16385 rounds, so the bound of 49 in 50 allows for
    // one such round.
    firstHeavy += order[0] == 4;
  }
  EXPECT_GE(firstHeavy, 49);
}

// --- Phrase composition ---------------------------------------------------------

TEST_F(Engine, RepeatLimitStopsTheThirdPlayInARowUntilAnotherLinePlays) {
  add(Bank{.key = 40, .items = 3});
  File f;
  f.rules.push_back(simpleRule(3, 40));
  // Two plays in a row are allowed and the third composes no parts. The other rule uses the same
  // bank, so what lifts the limit is a different event, not a different recording.
  f.rules[0].repeat = 2;
  f.rules.push_back(simpleRule(4, 40));
  ASSERT_EQ(load(f), 1);
  int parts[4] = {};
  for (int i = 0; i < 3; ++i) {
    post(3);
    parts[i] = SPCH_service(0);
  }
  EXPECT_EQ(parts[0], 1);
  EXPECT_EQ(parts[1], 1);
  EXPECT_EQ(parts[2], 0);
  post(4);
  EXPECT_EQ(SPCH_service(0), 1);
  post(3);
  EXPECT_EQ(SPCH_service(0), 1);
}

TEST_F(Engine, ChanceAndWeightDecideWhichAlternativesAreTried) {
  // The three banks differ in item length, 1, 3 and 5 units of 256, so the length of a played part
  // tells which alternative was chosen.
  add(Bank{.key = 40, .items = 1});
  add(Bank{.key = 41, .items = 1, .unitsPerItem = 3});
  add(Bank{.key = 42, .items = 1, .unitsPerItem = 5});
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> alts;  // weight, chance: over banks 40, 41, 42
    std::uint32_t expectedLength;                                // of the one part played every time
  };
  const Case cases[] = {
      {"chance 0 is never tried, chance 100 always", {{1, 0}, {1, 100}}, 3 * 256},
      {"weight 0 comes after every weighted one", {{0, 100}, {1, 100}}, 3 * 256},
      {"weight-0 alternatives go in index order", {{0, 100}, {0, 100}, {1, 0}}, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case builds a file with the same id bytes, and a second file with those would be
    // refused while the first is still loaded.
    SPCH_clearEventFiles();
    File f;
    Rule r;
    r.number = 3;
    for (std::size_t i = 0; i < c.alts.size(); ++i) {
      Alt a;
      a.weight = c.alts[i].first;
      a.chance = c.alts[i].second;
      a.slots.push_back(Slot{static_cast<std::uint16_t>(40 + i), 0, 0, {}});
      r.alts.push_back(a);
    }
    f.rules.push_back(r);
    ASSERT_EQ(load(f), 1);
    g_played.clear();
    for (int i = 0; i < 30; ++i) {
      post(3);
      SPCH_service(0);
    }
    // Without this count the loop below would also pass if nothing had played.
    ASSERT_EQ(g_played.size(), 30u);
    for (const Played& p : g_played) EXPECT_EQ(p.length, c.expectedLength);
  }
}

// Twelve slots give twelve parts and thirteen give none at all, so a phrase that is too long is
// given up rather than cut to fit.
TEST_F(Engine, AnAlternativeOfThirteenSlotsNeverSucceeds) {
  add(Bank{.key = 40, .items = 1});
  for (int slots : {12, 13}) {
    SCOPED_TRACE(slots);
    SPCH_clearEventFiles();
    File f;
    Rule r;
    r.number = 3;
    Alt a;
    for (int s = 0; s < slots; ++s) a.slots.push_back(Slot{40, 0, 0, {}});
    r.alts.push_back(a);
    f.rules.push_back(r);
    ASSERT_EQ(load(f), 1);
    post(3);
    EXPECT_EQ(SPCH_service(0), slots == 12 ? 12 : 0);
  }
}

TEST_F(Engine, WhenEveryItemIsRecentTheOnePlayedLongestAgoIsChosen) {
  // The history is as long as the item list, so from the fourth play on each item counts as recent
  // and the choice falls back on age.
  add(Bank{.key = 40, .items = 3, .history = 3});
  File f;
  f.rules.push_back(simpleRule(3, 40));
  ASSERT_EQ(load(f), 1);
  for (int i = 0; i < 9; ++i) {
    post(3);
    ASSERT_EQ(SPCH_service(0), 1);
  }
  // Three fresh items first, then always the oldest: a fixed rotation.
  std::set<std::uint32_t> first;
  for (int i = 0; i < 3; ++i) first.insert(g_played[static_cast<std::size_t>(i)].offset);
  EXPECT_EQ(first.size(), 3u);
  // Comparing with the play three earlier checks the rotation without fixing the order of the
  // first three, which is random.
  for (std::size_t i = 3; i < g_played.size(); ++i) EXPECT_EQ(g_played[i].offset, g_played[i - 3].offset) << i;
}

TEST_F(Engine, ACompareOnAnUnsetVariableMatchesNoItemUntilARecordSetsIt) {
  // Bank 40: items with attribute 0 = 0, 1, 2; bank 41: one item recording 2.
  add(Bank{.key = 40, .items = 3, .attributes = {{0}, {1}, {2}}});
  add(Bank{.key = 41, .items = 1, .attributes = {{2}}, .unitsPerItem = 7});
  File f;
  f.variables = 1;
  Rule compare = simpleRule(3, 40);
  // Loading fills the variables with 255, and none of the items has that attribute value, so the
  // first compare finds nothing. After the record stores 2, only the third item matches, which
  // starts at unit 2, byte 512.
  compare.alts[0].slots[0].descriptors.push_back(Desc{0xFFFFFFFFu, 255, 255, 0});
  Rule record = simpleRule(4, 41);
  record.alts[0].slots[0].descriptors.push_back(Desc{0xFFFFFFFFu, 254, 255, 0});
  f.rules = {compare, record};
  ASSERT_EQ(load(f), 1);
  post(3);
  EXPECT_EQ(SPCH_service(0), 0);
  post(4);
  EXPECT_EQ(SPCH_service(0), 1);
  post(3);
  ASSERT_EQ(SPCH_service(0), 1);
  EXPECT_EQ(g_played.back().offset, 2u * 256);  // the item whose attribute equals the recorded 2
}

TEST_F(Engine, ArgumentsChooseItemsAndAlternatives) {
  // Items carry attribute values 0..3; a descriptor of kind 1 lets through the
  // items whose bit is set in argument 1; a mask word needs a bit of argument 2.
  add(Bank{.key = 40, .items = 4, .attributes = {{0}, {1}, {2}, {3}}});
  add(Bank{.key = 41, .items = 1, .unitsPerItem = 9});
  File f;
  Rule r = simpleRule(3, 40);
  r.maskConditions.push_back({0, 2, 0});
  r.alts[0].masks = {0x10};
  r.alts[0].slots[0].descriptors.push_back(Desc{0xFFFFFFFFu, 1, 255, 0});
  Alt fallback;
  // Weight 0 puts the fallback after the filtered alternative, and its mask word of 0 asks for no
  // bit, so it can play whatever argument 2 holds.
  fallback.weight = 0;
  fallback.masks = {0};
  fallback.slots.push_back(Slot{41, 0, 0, {}});
  r.alts.push_back(fallback);
  f.rules.push_back(r);
  ASSERT_EQ(load(f), 1);
  struct Case {
    std::int32_t a1, a2;
    std::uint32_t offset;
  };
  // The first two cases pass the mask and pick item 2 and item 3. In the third, 0x20 shares no bit
  // with 0x10, so the first alternative fails. In the fourth the mask passes but argument 1 lets
  // no item through, which also leads to the fallback.
  const Case cases[] = {{1 << 2, 0x10, 2 * 256}, {1 << 3, 0x30, 3 * 256}, {1 << 2, 0x20, 0}, {0, 0x10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a1);
    g_played.clear();
    post(3, {c.a1, c.a2});
    ASSERT_EQ(SPCH_service(0), 1);
    EXPECT_EQ(g_played[0].offset, c.offset);
    // Item 0 of bank 40 would start at offset 0 too, so the length is what proves that the
    // fallback played: 9 units make 2304.
    EXPECT_EQ(g_played[0].length, c.offset == 0 ? 9u * 256 : 256u);  // the fallback's one long item
  }
}

// --- The engine ---------------------------------------------------------------------

TEST_F(Engine, AcceptanceOneHundredTakesEveryPostAndZeroAboutOneInAHundred) {
  add(Bank{.key = 40, .items = 1});
  File f;
  f.rules.push_back(simpleRule(3, 40));
  f.rules.push_back(simpleRule(4, 40));
  f.rules[0].accept = 100;
  f.rules[1].accept = 0;
  ASSERT_EQ(load(f), 1);
  int always = 0, rarely = 0;
  for (int i = 0; i < 3000; ++i) {
    always += post(3);
    rarely += post(4);
    // The accepted posts are not serviced, so without a reset the queue of 16 would fill and posts
    // would fail for a reason other than acceptance.
    SPCH_reset();
  }
  EXPECT_EQ(always, 3000);
  // One in a hundred of 3000 posts is 30 on average with a spread of about 5.5, so the bounds
  // leave room for chance on both sides.
  EXPECT_GE(rarely, 10);
  EXPECT_LE(rarely, 60);
}

TEST_F(Engine, AFullQueueGivesWayToEqualOrLowerPriorityOfTheSameChannelOnly) {
  add(Bank{.key = 40, .items = 1});
  File f;
  for (std::uint16_t p : {9, 5, 3, 7}) f.rules.push_back(simpleRule(p, 40, p));  // event number = priority
  File other;
  // The second file needs id bytes of its own, or it would be refused as already loaded.
  other.low = 3;
  other.rules.push_back(simpleRule(1, 40, 1));
  ASSERT_EQ(load(f, 0), 1);
  ASSERT_EQ(load(other, 1), 1);
  // 15 rows of priority 9 on channel 0 and one of priority 1 on channel 1.
  for (int i = 0; i < 15; ++i) ASSERT_EQ(post(9), 1);
  ASSERT_EQ(SPCH_post(SPCH_makeEventId(1, 3, 1), 0, nullptr), 1);
  // The 16 rows are shared by all channels. The row of priority 1 would be low enough to replace,
  // but it belongs to channel 1, so the post is refused and channel 0 keeps its 15 rows.
  EXPECT_EQ(post(5), 0);  // nothing of channel 0 at 5 or below
  EXPECT_EQ(SPCH_pendingCount(0), 15);
  SPCH_reset();
  for (int i = 0; i < 14; ++i) ASSERT_EQ(post(9), 1);
  ASSERT_EQ(post(7), 1);
  ASSERT_EQ(post(3), 1);  // 16 rows: 9 x 14, 7, 3
  EXPECT_EQ(post(5), 1);  // replaces the first row at 5 or below: the 3
  EXPECT_EQ(SPCH_pendingCount(0), 16);
  // The best row is the latest 9; playing it drops every row posted before
  // it (the other 9s), and the 7 and the 5 follow; the 3 is gone.
  std::vector<std::uint32_t> order;
  while (SPCH_service(0) > 0) order.push_back(g_played.back().eventId & 0xFFFF);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{9, 7, 5}));
}

TEST_F(Engine, ARequestOutlivingItsLifetimeIsReleasedUnplayed) {
  add(Bank{.key = 40, .items = 1});
  File f;
  f.rules.push_back(simpleRule(3, 40));
  f.rules[0].lifetime = 50;
  ASSERT_EQ(load(f), 1);
  for (std::uint32_t wait : {50u, 51u}) {
    SCOPED_TRACE(wait);
    g_now = 1000;
    post(3);
    // The lifetime is inclusive: a request 50 old still plays and one 51 old is dropped. Either
    // way it leaves the queue.
    g_now = 1000 + wait;
    EXPECT_EQ(SPCH_service(0), wait == 50 ? 1 : 0);
    EXPECT_EQ(SPCH_pendingCount(0), 0);
  }
}

TEST_F(Engine, AFileLoadedTwiceIsRefusedWithoutResettingItsVariables) {
  File f;
  f.variables = 2;
  f.rules.push_back(simpleRule(3, 40));
  files_.push_back(buildEvents(f));
  Bytes& file = files_.back();
  ASSERT_EQ(SPCH_loadEvents(file.data(), static_cast<std::uint32_t>(file.size()), 0), 1);
  // The 24-byte head is followed by one 2-byte rule offset padded to 4. The library works on the
  // buffer itself, so its changes to the variables can be read here.
  const std::size_t vars = 24 + 4;
  EXPECT_EQ(file[vars], 255);
  // A value that loading would not write, so a second load that reset the variables would show.
  file[vars] = 7;
  EXPECT_EQ(SPCH_loadEvents(file.data(), static_cast<std::uint32_t>(file.size()), 0), 0);
  EXPECT_EQ(file[vars], 7);
  // Another file with the same id bytes is refused too; a channel above 7 always.
  File same = f;
  // This is a different buffer on a different channel, so only the id bytes can be the reason for
  // the refusal.
  EXPECT_EQ(load(same, 3), 0);
  File other = f;
  other.low = 9;
  // The id is new this time, and the same file is accepted on channel 7 right after, so the
  // channel number alone decides.
  EXPECT_EQ(load(other, 8), 0);
  EXPECT_EQ(load(other, 7), 1);
}

namespace {
// Starts at -1 so that a callback that did not run cannot be mistaken for a refused post, which
// gives 0.
int g_nested = -1;
void postWhilePlaying(const SpchPlayRecord* r) {
  recordPart(r);
  g_nested = SPCH_post(r->eventId, 0, nullptr);
}
}  // namespace

TEST_F(Engine, APostArrivingWhileAnotherIsInProgressIsRefused) {
  // An urgent rule plays inside its own post; the play callback posts again.
  ASSERT_EQ(SPCH_init(postWhilePlaying, 7, SPCH_dataRate(22050, 16, 1)), 1);
  SPCH_setBankTable(64, table_.data());
  add(Bank{.key = 40, .items = 1});
  File f;
  f.rules.push_back(simpleRule(3, 40));
  // This flag makes the rule play inside `SPCH_post`, so a part is recorded below without any call
  // to `SPCH_service`.
  f.rules[0].flags = 0x20;
  ASSERT_EQ(load(f), 1);
  EXPECT_EQ(post(3), 1);
  ASSERT_EQ(g_played.size(), 1u);
  EXPECT_EQ(g_played[0].urgentFirst, 1u);
  EXPECT_EQ(g_nested, 0);
  EXPECT_EQ(SPCH_pendingCount(0), 0);
}

TEST_F(Engine, TheConsecutiveCountGrowsWithTheSameEventAndRestartsWithAnother) {
  add(Bank{.key = 40, .items = 2});
  File f;
  f.rules.push_back(simpleRule(12, 40));
  f.rules.push_back(simpleRule(13, 40));
  ASSERT_EQ(load(f), 1);
  // Event 12 returns after a single 13 and counts from 1 again, so the count covers an unbroken
  // run and is not a total per event.
  const std::pair<std::uint16_t, int> steps[] = {{12, 1}, {12, 2}, {13, 1}, {12, 1}};
  for (const auto& [event, count] : steps) {
    post(event);
    ASSERT_EQ(SPCH_service(0), 1);
    EXPECT_EQ(SPCH_channelInfo(0).consecutive, count) << event;
    EXPECT_EQ(SPCH_channelInfo(0).lastEvent & 0xFFFF, event);
  }
}

TEST_F(Engine, APhraseWhoseBankWentAwayIsDroppedAndPlayRecordsCarryTheirFields) {
  const int handle = add(Bank{.key = 40, .second = 0, .items = 2, .unitsPerItem = 2});
  File f;
  f.low = 4;
  f.rules.push_back(simpleRule(3, 40));
  ASSERT_EQ(load(f, 2), 1);
  ASSERT_EQ(SPCH_post(SPCH_makeEventId(1, 4, 3), 0, nullptr), 1);
  // Composes the phrase without playing it, which leaves a gap in which the bank can be removed.
  // Playing has to look the bank up again instead of relying on what was found while composing.
  ASSERT_EQ(SPCH_composeNext(2), 1);
  SPCH_removeBank(handle);
  EXPECT_EQ(SPCH_service(2), 1);  // the part count, but nothing reached the callback
  EXPECT_TRUE(g_played.empty());
  add(Bank{.key = 40, .second = 0, .items = 2, .unitsPerItem = 2});
  ASSERT_EQ(SPCH_post(SPCH_makeEventId(1, 4, 3), 0, nullptr), 1);
  ASSERT_EQ(SPCH_service(2), 1);
  ASSERT_EQ(g_played.size(), 1u);
  const Played& p = g_played[0];
  EXPECT_EQ(p.bank, 1u);
  // Two units per item at 256 each.
  EXPECT_EQ(p.length, 512u);
  EXPECT_EQ(p.eventId, SPCH_makeEventId(1, 4, 3));
  EXPECT_EQ(p.channel, 2u);
  EXPECT_EQ(p.fileTag, 4u);
}

TEST_F(Engine, BadEventFilesAreRefusedWithAReason) {
  File f;
  f.rules.push_back(simpleRule(3, 40));
  // The compare descriptor needs variable 0, which the good file has. The last case sets the
  // variable count to 0 and so leaves the descriptor pointing at nothing.
  f.rules[0].alts[0].slots[0].descriptors.push_back(Desc{1, 255, 255, 0});
  f.variables = 1;
  const Bytes good = buildEvents(f);
  struct Case {
    const char* what;
    std::size_t at;  // a byte set to value; SIZE_MAX: cut the file at value
    std::uint32_t value;
  };
  // Rule offsets are in words: 0xFF points to byte 1020 of a 76-byte file, and 1 points to byte 4,
  // inside the 24-byte head. The module offset is in bytes, and 0x10 in its second byte makes it
  // 4096.
  const Case cases[] = {
      {"format byte", 0, 4},
      {"second format byte", 1, 14},
      {"too many events", 16, 200},
      {"too many variables", 18, 250},
      {"a rule outside the file", 24, 0xFF},
      {"a rule inside the head", 24, 1},
      {"an alternative outside the file", good.size(), 0},
      {"a module block outside the file", 5, 0x10},
      {"a descriptor naming a missing variable", 18, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    // A position equal to the file size stands for the cut. Dropping 8 bytes removes the one
    // descriptor at the end, while the counts still announce it.
    if (c.at == good.size()) bad.resize(bad.size() - 8);
    else bad[c.at] = static_cast<std::uint8_t>(c.value);
    files_.push_back(bad);
    EXPECT_EQ(SPCH_loadEvents(files_.back().data(), static_cast<std::uint32_t>(files_.back().size()), 0), 0);
    EXPECT_NE(std::string(SPCH_lastError()), "");
  }
  // The unchanged file loads, so each refusal came from the altered byte, and none of them left
  // the file's id taken.
  EXPECT_EQ(load(f), 1);
}

}  // namespace

namespace {

using namespace spchtest;

// A block of the platform heap (the registry links 32-bit addresses).
struct LowBlock {
  std::uint8_t* p;
  explicit LowBlock(const Bytes& b) {
    if (!HEAP_get(0)) MEM_initDefault();
    p = static_cast<std::uint8_t*>(MEM_alloc("spch test", static_cast<std::int32_t>(b.size() + 4), 0));
    std::memset(p, 0, b.size() + 4);
    std::memcpy(p, b.data(), b.size());
  }
  ~LowBlock() { MEM_free(p); }
};

TEST_F(Engine, ModuleTriggersPostTheirEventUntilTheFileIsUnloaded) {
  SFXMOD_createLock();
  SFXMOD_resetForTest();
  SFXMOD_setAllocator(&allocator_);
  Bytes interfaceBank;
  std::string error;
  ASSERT_TRUE(tools::compileSfxInterface("bank 9\ntrigger goal_heard\n", &interfaceBank, &error)) << error;
  LowBlock iface(interfaceBank);
  ASSERT_EQ(SFXMOD_addInterface(iface.p, static_cast<std::uint32_t>(interfaceBank.size())), 0);
  add(Bank{.key = 40, .items = 1});
  // One rule and its module record naming the trigger.
  File f;
  f.rules.push_back(simpleRule(3, 40));
  Bytes file = buildEvents(f);
  // The event file ends on a multiple of four, so the record appended here is aligned. It takes 32
  // bytes, with the trigger's name and its closing zero after it.
  const std::size_t block = file.size();
  file.resize(block + 32);
  const char name[] = "goal_heard";
  file.insert(file.end(), name, name + sizeof name);
  // The head holds the record's position in bytes, not in words like the rule offsets. The record
  // names the trigger by its bank number, 9 as in the compiled interface, and the hash of its
  // name.
  put32(file, 4, static_cast<std::uint32_t>(block));
  put16(file, block + 4, 9);
  put16(file, block + 6, SFXMOD_nameHash(name));
  LowBlock events(file);
  ASSERT_EQ(SPCH_loadEvents(events.p, static_cast<std::uint32_t>(file.size()), 0), 1) << SPCH_lastError();
  EXPECT_EQ(events.p[11], 1);  // bound
  SfxHandle trigger;
  SFXMOD_initHandle(&trigger);
  ASSERT_EQ(SFXMOD_resolveTrigger(&trigger, SfxNameKey{name, 9, SFXMOD_nameHash(name)}), 0);
  const std::int32_t payload[2] = {5, 6};
  EXPECT_EQ(SFXMOD_fireTrigger(&trigger, payload, 2), 0);
  EXPECT_EQ(SPCH_pendingCount(0), 1);
  ASSERT_EQ(SPCH_service(0), 1);
  EXPECT_EQ(g_played[0].eventId, SPCH_makeEventId(1, 2, 3));
  // Unloaded, the file's node leaves the trigger's list.
  ASSERT_EQ(SPCH_unloadEvents(events.p, 0), 1);
  EXPECT_EQ(events.p[11], 0);
  // The trigger itself is still registered, so firing it reports that nobody listens rather than
  // an unknown trigger.
  EXPECT_EQ(SFXMOD_fireTrigger(&trigger, payload, 2), SFXMOD_ERR_NO_LISTENER);
  SFXMOD_removeInterface(iface.p);
}

}  // namespace
