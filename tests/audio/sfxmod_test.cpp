// The effect-module registry and runtime functions, in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/sfxbind.h"
#include "audio/sfxmod_bytes.h"
#include "audio/sfxmod_registry.h"
#include "audio/sfxmod_runtime.h"
#include "audio/snd_heap.h"
#include "platform/memory.h"
#include "tools/sfxmod_compiler.h"

namespace {

// A block below 4 GB holding a copy of bytes.
struct Low {
  std::uint8_t* p;
  std::uint32_t size;
  explicit Low(const std::vector<std::uint8_t>& b, std::uint32_t extra = 0)
      : size(static_cast<std::uint32_t>(b.size())) {
    if (!HEAP_get(0)) MEM_initDefault();
    p = static_cast<std::uint8_t*>(MEM_alloc("test", static_cast<std::int32_t>(b.size() + extra + 4), 0));
    std::memset(p, 0, b.size() + extra + 4);
    if (!b.empty()) std::memcpy(p, b.data(), b.size());
  }
  ~Low() { MEM_free(p); }
};

std::vector<std::uint8_t> iface(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::string error;
  EXPECT_TRUE(tools::compileSfxInterface(text, &out, &error)) << error;
  return out;
}

int g_calls = 0;
std::int32_t g_last = 0;
void count(std::uint32_t, const std::int32_t* words, int n, std::uint32_t) {
  ++g_calls;
  g_last = n > 0 ? words[0] : 0;
}

class SfxRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    SFXMOD_createLock();
    SFXMOD_resetForTest();
    SFXMOD_setAllocator(&allocator_);
    g_calls = 0;
  }
  Audio::HeapModuleAllocator allocator_;
};

TEST_F(SfxRegistry, NamesResolveByBankIdThenInAnyBank) {
  Low a(iface("bank 0x151B\nevent sfx_kick\n")), b(iface("bank 7\nevent sfx_kick\nevent only_here\n"));
  ASSERT_EQ(SFXMOD_addInterface(a.p, a.size), 0);
  ASSERT_EQ(SFXMOD_addInterface(b.p, b.size), 0);  // registered later, another id
  SfxHandle h;
  ASSERT_EQ(SFXMOD_resolveEvent(&h, SFXBIND_key(SFXBIND_SFX_KICK)), 0);
  EXPECT_EQ(h.entry, sfx::addr(a.p + 0x28));
  // The second pass finds a name only a bank of another id holds.
  const SfxNameKey other{"only_here", SFXBIND_BANK_ID, SFXBIND_hash("only_here")};
  EXPECT_EQ(SFXMOD_resolveEvent(&h, other), 0);
  const SfxNameKey none{"nowhere", SFXBIND_BANK_ID, SFXBIND_hash("nowhere")};
  EXPECT_EQ(SFXMOD_resolveEvent(&h, none), SFXMOD_ERR_NOT_FOUND);
  SFXMOD_removeInterface(a.p);
  SFXMOD_removeInterface(b.p);
}

TEST_F(SfxRegistry, RemovedBankMakesHandlesStale) {
  Low a(iface("event sfx_kick\n"));
  ASSERT_EQ(SFXMOD_addInterface(a.p, a.size), 0);
  SfxHandle h;
  ASSERT_EQ(SFXMOD_resolveEvent(&h, SFXBIND_key(SFXBIND_SFX_KICK)), 0);
  SFXMOD_removeInterface(a.p);
  std::uint32_t instance = 1;
  EXPECT_EQ(SFXMOD_postEvent(&h, nullptr, 0, &instance), SFXMOD_ERR_STALE);
  EXPECT_EQ(instance, 0u);
  EXPECT_EQ(h.entry, 0u);
  EXPECT_EQ(h.generation, -3);
}

TEST_F(SfxRegistry, VariablesTriggersAndSerials) {
  SFXMOD_resetForTest(0x7FFE);
  Low a(iface("variable v 5\ntrigger t\n"));
  ASSERT_EQ(SFXMOD_addInterface(a.p, a.size), 0);
  // The trigger took 0x7FFF, the variable restarts at 1.
  EXPECT_EQ(sfx::rd16(a.p + 0x28 + 10), 0x7FFF);
  EXPECT_EQ(sfx::rd16(a.p + 0x28 + 12 + 14), 1);
  SfxHandle v, t;
  ASSERT_EQ(SFXMOD_resolveVariable(&v, SfxNameKey{"v", SFXBIND_BANK_ID, SFXBIND_hash("v")}), 0);
  ASSERT_EQ(SFXMOD_resolveTrigger(&t, SfxNameKey{"t", SFXBIND_BANK_ID, SFXBIND_hash("t")}), 0);
  Low node(std::vector<std::uint8_t>(16));
  SFXMOD_initNode(node.p, count, 0);
  ASSERT_EQ(SFXMOD_addVariableListener(&v, node.p), 0);
  EXPECT_EQ(g_calls, 1);  // at once, with the current value
  EXPECT_EQ(g_last, 5);
  const std::int32_t same = 5, other = 9;
  EXPECT_EQ(SFXMOD_setVariable(&v, &same), 0);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(SFXMOD_setVariable(&v, &other), 0);
  EXPECT_EQ(g_calls, 2);
  EXPECT_EQ(g_last, 9);
  EXPECT_EQ(SFXMOD_fireTrigger(&t, nullptr, 0), SFXMOD_ERR_NO_LISTENER);
  SFXMOD_removeInterface(a.p);
}

TEST_F(SfxRegistry, BadInterfaceBanksAreRefused) {
  std::vector<std::uint8_t> b = iface("event e\nvariable v\n");
  std::vector<std::uint8_t> shortCount = b;
  shortCount[0x0C] = 200;  // more events than the file holds
  std::vector<std::uint8_t> badName = b;
  sfx::wr32(badName.data() + 0x28 + 4, 0xFFFF);
  for (const auto& bytes : {shortCount, badName, std::vector<std::uint8_t>(10)}) {
    Low l(bytes);
    EXPECT_EQ(SFXMOD_addInterface(l.p, l.size), SFXMOD_ERR_BAD_FILE);
    EXPECT_STRNE(SFXMOD_lastError(), "");
  }
}

// Runtime functions on their records.
struct Rec {
  std::vector<std::uint8_t> b;
  explicit Rec(std::size_t n) : b(n, 0) {}
  void i(std::size_t at, std::int32_t v) { sfx::wr32(b.data() + at, static_cast<std::uint32_t>(v)); }
  void f(std::size_t at, float v) { sfx::wrf(b.data() + at, v); }
  std::int32_t call(int fn) { return SFXRT_table[fn](b.data()); }
};

TEST(SfxRuntime, ShuffleDrawsEachOnceAndNeverRepeatsAcrossRounds) {
  SND_randomSeed(7);
  Rec r(40);
  sfx::wr16(r.b.data(), 32);  // enable word at 32
  r.i(32, 1);
  r.b[2] = 2;
  r.i(4, 10);
  sfx::wr16(r.b.data() + 10, 4);
  for (int k = 0; k < 4; ++k) sfx::wr16(r.b.data() + 16 + 2 * k, static_cast<std::uint32_t>(k));
  int previous = -1;
  for (int round = 0; round < 50; ++round) {
    std::vector<int> seen;
    for (int k = 0; k < 4; ++k) {
      const int v = r.call(8);
      if (k == 0) {
        EXPECT_NE(v, previous);
      }
      seen.push_back(v);
      previous = v;
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{10, 11, 12, 13}));
  }
  // One item keeps returning it.
  sfx::wr16(r.b.data() + 10, 1);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(r.call(8), 10 + r.b[16]);
}

TEST(SfxRuntime, FunctionsOnTheirRecords) {
  SFXRT_setTick(20.0f);
  // Window trigger.
  Rec w(24);
  w.i(0, 100), w.i(4, 200), w.i(8, 0), w.i(12, 50);
  std::vector<int> fired;
  for (int in : {150, 160, 170, 300, 120, 20, 180}) {
    w.i(20, in);
    fired.push_back(w.call(10));
  }
  EXPECT_EQ(fired, (std::vector<int>{1, 0, 0, 0, 0, 0, 1}));
  // Delay line: t = 20, 100 ms: five calls later.
  Rec d(12 + 4 * 8 + 8);
  sfx::wr16(d.b.data(), 44);
  sfx::wr16(d.b.data() + 2, 8);
  d.i(8, -1);
  d.i(48, 100);
  for (int k = 1; k <= 12; ++k) {
    d.i(44, k);
    EXPECT_EQ(d.call(16), k > 5 ? k - 5 : 0) << k;
  }
  // Division and remainder by 0.
  Rec p(8);
  p.i(0, 7);
  EXPECT_EQ(p.call(25), 0);
  EXPECT_EQ(p.call(26), 0);
  p.i(4, -2);
  EXPECT_EQ(p.call(25), -3);
  EXPECT_EQ(p.call(26), 1);
}

TEST(SfxRuntime, EnvelopeRisesFallsAndJumpsToRelease) {
  SFXRT_setTick(20.0f);
  auto make = [] {
    Rec e(48);
    sfx::wr16(e.b.data(), 40);  // gate word at 40
    e.b[16] = 2;
    sfx::wr16(e.b.data() + 18, 1);
    e.f(24, 100.0f), e.f(28, 1000.0f), e.f(32, 100.0f), e.f(36, 0.0f);
    return e;
  };
  Rec e = make();
  e.i(40, 1);
  std::vector<int> levels;
  for (int k = 0; k < 13; ++k) levels.push_back(e.call(14));
  EXPECT_EQ(levels, (std::vector<int>{0, 200, 400, 600, 800, 1000, 800, 600, 400, 200, 0, 0, 0}));
  Rec r = make();
  r.i(40, 1);
  r.call(14), r.call(14), r.call(14);  // 400
  r.i(40, 3);
  EXPECT_EQ(r.call(14), 400);  // jumps to the fall from the level reached
  EXPECT_EQ(r.call(14), 320);
  // A segment of no duration reaches its target at once.
  Rec z = make();
  z.f(24, 0.0f);
  z.i(40, 1);
  EXPECT_EQ(z.call(14), 1000);
}

TEST(SfxRuntime, WeightedPickAndLookup) {
  // Look-up with scale 0.5 over {0, 100}: 50 for x = 1.
  Low table(std::vector<std::uint8_t>(24));
  table.p[0] = 0;
  sfx::wr16(table.p + 2, 2);
  sfx::wr32(table.p + 4, 0);
  sfx::wr32(table.p + 8, 2);
  sfx::wrf(table.p + 12, 0.5f);
  sfx::wr32(table.p + 16, 0);
  sfx::wr32(table.p + 20, 100);
  Rec l(16);
  l.i(0, static_cast<std::int32_t>(sfx::addr(table.p)));
  l.i(4, -1);
  l.i(12, 1);
  EXPECT_EQ(l.call(15), 50);
  EXPECT_NE(SFXRT_lookupTableBytes(table.p, 24), 0u);
  sfx::wr32(table.p + 8, 9);  // a range the two elements cannot hold
  EXPECT_EQ(SFXRT_lookupTableBytes(table.p, 24), 0u);
}

// The functions that only read their record (or clear one field), one row each.
TEST(SfxRuntime, PlainFunctionsOnTheirRecords) {
  const float half = 0.5f;
  std::int32_t halfBits;
  std::memcpy(&halfBits, &half, 4);
  const struct {
    int fn;
    std::vector<std::int32_t> words;
    std::int32_t result;
  } cases[] = {
      {0, {0, 0, 0, 0, 1}, 1},                 // end flag
      {1, {0, 0, 0, 0, 2, 77}, 77},            // first parameter
      {2, {0, 0, 0, 0, 0, 0, 55}, 55},         // variable value
      {3, {9}, 9},                             // take word
      {13, {3, 0, 0, 4}, 1},                   // any non-zero
      {13, {2, 0, 0}, 0},
      {17, {3, 2, 10, 20, 30}, 20},            // select
      {17, {3, 4, 10, 20, 30}, 0},
      {19, {3, 5, -2, 9}, -2},                 // min of n
      {20, {3, 5, -2, 9}, 9},                  // max of n
      {20, {0, 6}, 6},                         // n of 0: the first input
      {21, {3, halfBits, 2, 3, 5}, 15},        // product x scale
      {22, {3, 5, -2, 9}, 12},                 // sum
      {23, {7, 9}, -2},
      {24, {7, -9}, -63},
      {30, {3, 10, 5, 4, 3}, 10},              // sum capped
      {31, {-1, 3, 9}, -1},                    // difference floored
      {32, {20, 4, 6}, 20},                    // product capped
      {33, {4, -6}, -6},
      {34, {4, -6}, 4},
      {35, {halfBits, 3, 7}, 10},              // round(7 x 3 x 0.5) = 10.5 -> 10 (halves to even)
      {36, {4, -6}, -2},
  };
  for (const auto& c : cases) {
    Rec r(4 * c.words.size() + 32);
    for (std::size_t i = 0; i < c.words.size(); ++i) r.i(4 * i, c.words[i]);
    EXPECT_EQ(r.call(c.fn), c.result) << SFXRT_names[c.fn];
  }
  // The fired flag of a trigger listener is taken once.
  Rec t(32);
  t.b[25] = 1;
  EXPECT_EQ(t.call(37), 1);
  EXPECT_EQ(t.call(37), 0);
}

TEST(SfxRuntime, StatefulFunctionsStepTheirRecords) {
  SFXRT_setTick(20.0f);
  // Counter: an input in range passes through; otherwise the value steps and wraps.
  Rec c(24);
  c.i(0, 1), c.i(4, 3), c.i(8, 3), c.b[12] = 1, c.i(16, 1), c.i(20, 99);
  EXPECT_EQ(c.call(6), 1);
  EXPECT_EQ(c.call(6), 2);
  c.i(20, 2);
  EXPECT_EQ(c.call(6), 2);
  // Timer: fires once when its duration has passed since a restart.
  Rec t(16);
  t.f(0, -1.0f), t.i(12, 60);
  EXPECT_EQ(t.call(11), 0);
  t.i(8, 1);
  EXPECT_EQ(t.call(11), 0);
  t.i(8, 0);
  std::vector<int> out;
  for (int k = 0; k < 5; ++k) out.push_back(t.call(11));
  EXPECT_EQ(out, (std::vector<int>{0, 0, 1, 0, 0}));
  // First active: the candidate of the first non-zero flag.
  Rec f(40);
  sfx::wr16(f.b.data(), 20);
  f.b[2] = 3;
  f.i(8, 7), f.i(12, 8), f.i(16, 9), f.i(28, 1);
  EXPECT_EQ(f.call(12), 9);
  // Route: the value goes to the chosen slot, the previous slot is cleared.
  Rec r(28);
  r.b[0] = 3;
  r.i(8, 42);
  r.i(4, 2);
  EXPECT_EQ(r.call(18), 0);
  EXPECT_EQ(sfx::rds32(r.b.data() + 16), 42);
  r.i(4, 1);
  EXPECT_EQ(r.call(18), 42);
  EXPECT_EQ(sfx::rds32(r.b.data() + 16), 0);
  // Oscillators over a 100 ms period: square and saw at phase 0.6, sine at 0.25.
  Rec o(16);
  o.i(8, 100), o.i(12, 1000);
  o.b[0] = 1, o.f(4, 0.6f);
  EXPECT_EQ(o.call(28), 1000);
  o.b[0] = 2, o.f(4, 1.6f);
  EXPECT_EQ(o.call(28), 600);
  o.b[0] = 0, o.f(4, 0.25f);
  EXPECT_NEAR(o.call(28), 1000, 1);
  o.i(8, 0);
  EXPECT_EQ(o.call(28), 0);
  // Slew: from 0 to 4096 over 100 ms at speed 1: a fifth of the way per tick.
  Rec s(28);
  s.i(8, -1), s.i(16, 100), s.i(20, 1), s.i(24, 4096);
  EXPECT_EQ(s.call(29), 0);  // rate = 4096 / 100 x 20 / 4096 = 0.2 per unit of speed
  s.i(20, 4096);
  EXPECT_EQ(s.call(29), 819);
  s.i(16, 0), s.i(24, 10);
  EXPECT_EQ(s.call(29), 10);  // no time: at once
  // Random in range: base + draw modulo range; a range of 0 gives the base.
  Rec q(16);
  q.i(0, 100), q.i(4, 10), q.i(12, 1);
  for (int k = 0; k < 20; ++k) {
    const int v = q.call(7);
    EXPECT_GE(v, 100);
    EXPECT_LT(v, 110);
  }
  q.i(4, 0);
  EXPECT_EQ(q.call(7), 100);
}

TEST(SfxRuntime, WeightedPickFollowsItsWeights) {
  Low block(std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 30, 40});
  Rec w(20);
  w.i(0, static_cast<std::int32_t>(sfx::addr(block.p)));
  w.i(8, 3), w.i(16, 1);
  for (int seed = 1; seed < 60; ++seed) {
    SND_randomSeed(seed);
    const int r = static_cast<int>(SND_random() % 100);
    SND_randomSeed(seed);
    EXPECT_EQ(w.call(9), r < 30 ? 0 : r < 60 ? 1 : 2) << r;
  }
}

TEST(SfxCompiler, RefusesWhatCannotRun) {
  const std::string head = "class ev\n";
  const struct {
    const char* what;
    std::string body;
    const char* error;
  } cases[] = {
      {"unknown function", "  record p pair\n  program\n    fly p\n  end\n", "unknown function"},
      {"unknown record", "  program\n    add q\n  end\n", "unknown record"},
      {"unknown field", "  record p pair\n  program\n    add p -> p.c\n  end\n", "no field"},
      {"function on another kind", "  record p pair\n  program\n    envelope p\n  end\n", "works on a envelope"},
      {"short look-up table", "  record l lookup elements=1,2 lo=0 hi=5\n", "shorter than its range"},
      {"one-item shuffle", "  record s shuffle enable=p.a items=3\n  record p pair\n", "at least two items"},
      {"empty delay ring", "  record d delay input=p.a ring=0\n  record p pair\n", "ring of length"},
      {"reference before its record", "  record p pair\n  record d delay input=p.a ring=2\n", "must follow"},
      {"unknown kind", "  record x spline\n", "unknown record kind"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> module, stream;
    std::string error;
    EXPECT_FALSE(tools::compileSfxModule(head + c.body, ".", &module, &stream, &error)) << c.what;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
