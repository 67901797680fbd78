/*
 * Checks processor detection, the choice of memory routines that follows from it, the performance
 * counters, and small helpers for big-endian reads and lock keys. Detection results are kept for
 * the whole process, so the tests that depend on them share a fixture that forgets them before and
 * after each run. The copy and fill tests name a variant explicitly and compare its output with a
 * reference buffer, guard bytes included. The lock-key test replaces the keyboard with a hook that
 * records presses.
 */
#include "platform/cpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "port/cpu.h"

namespace {

// Holds every variable the tests below set. clear() unsets only these, so a new override used in a
// test must be added here or it leaks into later tests.
const char* const kOverrides[] = {"ISMMX", "ISK3D", "ISSSE", "ISSSE2", "ISMOVNT"};

// Every test starts and ends without overrides and with the detection forgotten.
class Cpu : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (const char* name : kOverrides) unsetenv(name);
    port::setClockRateSource(nullptr);
    // Detection keeps its first results, so changes to the environment or the rate source take
    // effect only after this reset.
    CPU_resetDetection();
  }
};

// Rate sources report MHz: 1234 gives a rate in Hz that fits 32 bits, 5000 gives one that does
// not, and 0 means that no rate is known.
std::uint32_t fixedMHz1234() { return 1234; }
std::uint32_t fixedMHz5000() { return 5000; }
std::uint32_t noMHz() { return 0; }

TEST_F(Cpu, DetectsThisProcessor) {
  port::setClockRateSource(fixedMHz1234);
  EXPECT_EQ(CPU_detect(), 1234000000u);
  const CpuInfo* info = CPU_getInfo();
  EXPECT_EQ(info->clockHz, 1234000000u);
  // The CPUID vendor string is twelve characters long, so this also proves that it is terminated.
  EXPECT_EQ(std::strlen(info->vendor), 12u);
  EXPECT_GE(info->processors, 1u);
  EXPECT_STREQ(info->name, CPU_chooseName(*info, "generic"));
  // The vendor flags exclude each other; a sum of 0 is allowed for a processor of some other
  // vendor.
  EXPECT_LE(info->vendor1 + info->vendor2 + info->vendor3 + info->vendor4, 1u);
#if defined(__x86_64__)
  // Every 64-bit processor has these.
  EXPECT_EQ(info->mmx, 1u);
  EXPECT_EQ(info->sse, 1u);
  EXPECT_EQ(info->sse2, 1u);
  EXPECT_EQ(info->movnt, 1u);  // SSE implies the non-temporal stores
  EXPECT_EQ(info->tsc, 1u);
  EXPECT_EQ(info->cmov, 1u);
  EXPECT_EQ(info->family6, 1u);
  EXPECT_EQ(MEM_copyVariant(), MemVariant::Movnt);
  EXPECT_EQ(MEM_memsetVariant(), MemVariant::Movnt);
  // Clearing prefers SSE to the non-temporal stores, while copying and filling prefer the
  // non-temporal stores.
  EXPECT_EQ(MEM_clearVariant(), MemVariant::Sse);
#endif

  // Later calls keep the first results, the environment included.
  setenv("ISSSE", "0", 1);
  // A second detection would now return 0xFFFFFFFF, so the old rate below shows that the new
  // source was not used.
  port::setClockRateSource(fixedMHz5000);
  EXPECT_EQ(CPU_detect(), 1234000000u);
  EXPECT_EQ(CPU_getInfo()->sse, info->sse);
}

TEST_F(Cpu, ClockRateAbove32BitsIsClampedInTheReturnValueOnly) {
  port::setClockRateSource(fixedMHz5000);
  // 5000 MHz is 5,000,000,000 Hz, above the 32-bit maximum of 4,294,967,295. The return value
  // saturates instead of wrapping, and the wider field keeps the exact rate.
  EXPECT_EQ(CPU_detect(), 0xFFFFFFFFu);
  EXPECT_EQ(CPU_getInfo()->clockHz, 5000000000u);
}

TEST_F(Cpu, VariantsArePlainUntilDetection) {
  EXPECT_EQ(MEM_copyVariant(), MemVariant::Plain);
  EXPECT_EQ(MEM_clearVariant(), MemVariant::Plain);
  EXPECT_EQ(CPU_getInfo()->clockHz, 0u);
}

#if defined(__x86_64__)
TEST_F(Cpu, EnvironmentOverridesChooseTheVariants) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    MemVariant copy, fill, clear;
  };
  // The rows fix the order of preference. With SSE and MOVNT off, MMX is used, and with MMX off
  // too, the plain code. MOVNT alone is enough for the non-temporal variant, even when SSE and MMX
  // are off. Clearing uses it only when SSE is off, so the fourth row expects Movnt where the
  // default would be Sse.
  const Case cases[] = {
      {{{"ISSSE", "0"}, {"ISMOVNT", "0"}}, MemVariant::Mmx, MemVariant::Mmx, MemVariant::Mmx},
      {{{"ISSSE", "0"}, {"ISMOVNT", "0"}, {"ISMMX", "0"}}, MemVariant::Plain, MemVariant::Plain, MemVariant::Plain},
      {{{"ISMOVNT", "0"}}, MemVariant::Sse, MemVariant::Sse, MemVariant::Sse},
      {{{"ISSSE", "0"}}, MemVariant::Movnt, MemVariant::Movnt, MemVariant::Movnt},
      {{{"ISSSE", "0"}, {"ISMOVNT", "1"}, {"ISMMX", "0"}}, MemVariant::Movnt, MemVariant::Movnt, MemVariant::Movnt},
  };
  for (const auto& c : cases) {
    // Without this, variables from the previous row would still apply: ISMMX=0 from the second row
    // would reach the third, which names only ISMOVNT.
    clear();
    std::string label;
    for (auto [name, value] : c.env) {
      setenv(name, value, 1);
      label += std::string(name) + "=" + value + " ";
    }
    // The variants depend on the feature flags alone, so the clock rate is not needed here.
    CPU_detectFeatures();
    EXPECT_EQ(MEM_copyVariant(), c.copy) << label << MEM_variantName(MEM_copyVariant());
    EXPECT_EQ(MEM_memsetVariant(), c.fill) << label;
    EXPECT_EQ(MEM_clearVariant(), c.clear) << label;
  }

  clear();
  // Overrides work in both directions: one removes a feature that every 64-bit processor has, the
  // other adds one whatever the processor reports.
  setenv("ISSSE2", "0", 1);
  setenv("ISK3D", "1", 1);
  port::setClockRateSource(fixedMHz1234);
  CPU_detect();
  EXPECT_EQ(CPU_getInfo()->sse2, 0u);
  EXPECT_EQ(CPU_getInfo()->k3d, 1u);
}
#endif

TEST_F(Cpu, MeasuresTheClockWhenNoRateIsReported) {
  // Five timed fifths of a second; only a loose plausibility check.
  port::setClockRateSource(noMHz);
  std::uint32_t hz = CPU_detect();
  // The bound of 100 MHz is low enough to tolerate a loaded machine, yet catches a result left in
  // MHz or kHz.
  EXPECT_GT(hz, 100000000u);
  EXPECT_EQ(CPU_getInfo()->clockHz, hz);
  EXPECT_NE(CPU_getInfo()->vendor[0], '\0');
}

TEST(CpuName, FollowsTheFlags) {
  // Value initialization zeroes the structure, so flags not listed are off. The list holds
  // pointers to members, which lets a row name just the flags it needs.
  auto flags = [](std::initializer_list<std::uint32_t CpuInfo::*> set, std::uint32_t processors = 1) {
    CpuInfo f{};
    for (auto m : set) f.*m = 1;
    f.processors = processors;
    return f;
  };
  struct Case {
    CpuInfo f;
    const char* name;
  };
  // For vendor1, sse2 decides even without family6, while mmx counts only together with family6.
  // For vendor2, family6 and sse count only together with k3d, and the "mp" name needs sse as well
  // as more than one processor: two processors without sse still give "v2-k3d-f6".
  const Case cases[] = {
      {flags({&CpuInfo::vendor1}), "generic"},
      {flags({&CpuInfo::vendor1, &CpuInfo::mmx}), "generic"},
      {flags({&CpuInfo::vendor1, &CpuInfo::family6}), "family6"},
      {flags({&CpuInfo::vendor1, &CpuInfo::family6, &CpuInfo::mmx}), "family6-mmx"},
      {flags({&CpuInfo::vendor1, &CpuInfo::family6, &CpuInfo::mmx, &CpuInfo::sse}), "family6-sse"},
      {flags({&CpuInfo::vendor1, &CpuInfo::sse2}), "sse2"},
      {flags({&CpuInfo::vendor2, &CpuInfo::family6, &CpuInfo::sse}), "v2"},
      {flags({&CpuInfo::vendor2, &CpuInfo::k3d}), "v2-k3d"},
      {flags({&CpuInfo::vendor2, &CpuInfo::k3d, &CpuInfo::family6}), "v2-k3d-f6"},
      {flags({&CpuInfo::vendor2, &CpuInfo::k3d, &CpuInfo::family6, &CpuInfo::sse}), "v2-k3d-sse"},
      {flags({&CpuInfo::vendor2, &CpuInfo::k3d, &CpuInfo::family6, &CpuInfo::sse}, 2), "v2-k3d-mp"},
      {flags({&CpuInfo::vendor2, &CpuInfo::k3d, &CpuInfo::family6}, 2), "v2-k3d-f6"},
      {flags({&CpuInfo::vendor3}), "v3"},
      {flags({&CpuInfo::vendor4}), "v4"},
      {flags({&CpuInfo::sse2}), "previous"},
  };
  // The second argument comes back only when no vendor flag is set, as in the last row; vendor1
  // without further features gives "generic", not "previous".
  for (const auto& c : cases) EXPECT_STREQ(CPU_chooseName(c.f, "previous"), c.name) << c.name;
}

TEST(CpuInfoText, ReportedMHz) {
  // The rate is rounded to the nearest MHz, so 2999.6 gives 3000. A missing, empty or negative
  // value gives 0.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"processor\t: 0\nvendor_id\t: X\ncpu MHz\t\t: 2096.032\ncache size\t: 1 KB\n", 2096},
      {"cpu MHz : 2999.6\n", 3000},
      {"cpu MHz\t\t: 800.000\n", 800},
      {"processor\t: 0\n", 0},
      {"model name\t: cpu MHz : 5\n", 0},  // not at the start of a line
      {"cpu MHz\t\t: \n", 0},
      {"cpu MHz\t\t: -5\n", 0},
  };
  for (auto [text, mhz] : cases) EXPECT_EQ(port::parseCpuInfoMHz(text), mhz) << text;
}

TEST(CpuCounters, AdvanceAtTheirFrequency) {
  // At this frequency one count is one nanosecond.
  EXPECT_EQ(CPU_performanceFrequency(), 1000000000u);
  std::uint64_t a = CPU_performanceCount();
  std::uint64_t c = CPU_cycles();
  std::uint64_t b = CPU_performanceCount();
  // Equality is allowed, because both reads may fall within the same tick.
  EXPECT_LE(a, b);
  EXPECT_NE(c, 0u);
}

// --- Copies and fills -----------------------------------------------------------------

constexpr MemVariant kVariants[] = {MemVariant::Plain, MemVariant::Mmx, MemVariant::Sse, MemVariant::Movnt};

// Every length up to 300 covers all remainders of the usual block sizes, and the larger ones
// straddle 512 and run past 4096. The longest, 4109, must stay below kMax in the copy test and
// within the buffer of the fill test.
std::vector<std::size_t> lengths() {
  std::vector<std::size_t> out;
  for (std::size_t n = 0; n <= 300; ++n) out.push_back(n);
  for (std::size_t n : {511, 512, 513, 1000, 4096 + 13}) out.push_back(n);
  return out;
}

TEST(MemCopy, EveryVariantCopiesExactBytes) {
  constexpr std::size_t kPad = 64, kMax = 4200;
  std::vector<unsigned char> src(kMax + kPad), dst(kMax + 2 * kPad), expect(kMax + 2 * kPad);
  // Because 131 is odd, any 256 consecutive bytes are all different, so a byte copied from the
  // wrong place shows up.
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 131 + 7);
  for (MemVariant v : kVariants) {
    for (std::size_t d = 0; d < 32; ++d) {
      for (std::size_t s : {0, 1, 3, 8, 13}) {
        for (std::size_t n : lengths()) {
          // The compared range has 64 guard bytes in front of the destination at d = 0 and still
          // 33 behind it at d = 31. The largest span, 4109 + 128 = 4237, fits the 4328 bytes
          // allocated.
          const std::size_t span = n + 2 * kPad;
          std::memset(dst.data(), 0xEE, span);
          std::memset(expect.data(), 0xEE, span);
          std::memcpy(expect.data() + kPad + d, src.data() + s, n);
          MEM_copyWith(v, dst.data() + kPad + d, src.data() + s, n);
          ASSERT_TRUE(std::equal(dst.begin(), dst.begin() + span, expect.begin()))
              << MEM_variantName(v) << " dst+" << d << " src+" << s << " length " << n;
        }
      }
    }
  }
}

// Each aligned word takes the whole pattern; the bytes before the first whole
// word take the low byte (odd address) and the low half; the bytes after the
// last whole word take the low half and the low byte.
std::vector<unsigned char> fillModel(std::uintptr_t address, std::uint32_t p, std::size_t n) {
  // The pattern starts again with its low byte in each piece. For an address ending in 1, pattern
  // 0x12345678 and length 8, the pieces are 78, then 78 56, then 78 56 34 12, then 78.
  std::vector<unsigned char> out;
  auto low = [&](int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(p >> (8 * i)));
  };
  if ((address & 1) && n >= 1) { low(1); ++address; --n; }
  // Tests the address as advanced by the step above. With a single byte left this step is skipped
  // and the tail writes the low byte.
  if ((address & 2) && n >= 2) { low(2); address += 2; n -= 2; }
  for (; n >= 4; n -= 4) low(4);
  if (n >= 2) { low(2); n -= 2; }
  if (n >= 1) low(1);
  return out;
}

TEST(MemFill, EveryVariantFillsExactBytes) {
  constexpr std::size_t kPad = 64;
  // The fixed alignment makes d the true offset from a 64-byte boundary, so each head case of the
  // model is reached on every run.
  alignas(64) static unsigned char buffer[4200 + 2 * kPad];
  // The first two patterns consist of equal bytes and the third of equal halves; only the last,
  // with four different bytes, reveals a wrong byte order.
  for (std::uint32_t pattern : {0u, 0xFFFFFFFFu, 0x00FF00FFu, 0x12345678u}) {
    for (MemVariant v : kVariants) {
      for (std::size_t d = 0; d < 32; ++d) {
        for (std::size_t n : lengths()) {
          const std::size_t span = n + 2 * kPad;
          std::memset(buffer, 0xEE, span);
          unsigned char* at = buffer + kPad + d;
          MEM_memsetWith(v, at, pattern, n);
          std::vector<unsigned char> model = fillModel(reinterpret_cast<std::uintptr_t>(at), pattern, n);
          ASSERT_EQ(model.size(), n);
          ASSERT_TRUE(std::equal(model.begin(), model.end(), at))
              << MEM_variantName(v) << " pattern " << std::hex << pattern << std::dec << " dst+" << d << " length " << n;
          for (std::size_t i = 0; i < span; ++i) {
            const bool outside = i < kPad + d || i >= kPad + d + n;
            ASSERT_TRUE(!outside || buffer[i] == 0xEE) << MEM_variantName(v) << " wrote byte " << i;
          }
        }
      }
    }
  }
}

TEST(MemFill, DispatchedFillsAndClears) {
  // The longest fill covers bytes 1 to 33, which leaves one guard byte in front and six behind.
  unsigned char buf[40];
  for (std::size_t n : {0, 1, 2, 3, 5, 7, 33}) {
    std::memset(buf, 0x11, sizeof buf);
    MEM_memset(buf + 1, 0xFFFFFFFF, n);
    for (std::size_t i = 0; i < sizeof buf; ++i) ASSERT_EQ(buf[i], i >= 1 && i < 1 + n ? 0xFF : 0x11) << n << " " << i;
    MEM_clear(buf + 1, n);
    for (std::size_t i = 0; i < sizeof buf; ++i) ASSERT_EQ(buf[i], i >= 1 && i < 1 + n ? 0 : 0x11) << n << " " << i;
  }
}

TEST(MemMove, OverlapsBothWays) {
  std::vector<unsigned char> base(600);
  for (std::size_t i = 0; i < base.size(); ++i) base[i] = static_cast<unsigned char>(i * 7 + 1);
  for (std::size_t shift : {1, 3, 8, 17, 100}) {
    for (std::size_t n : {0, 1, 31, 64, 200, 333}) {
      // Destination above the source: copied from the end.
      std::vector<unsigned char> buf = base, expect = base;
      // std::memmove is defined for overlapping ranges and so supplies the expected result.
      std::memmove(expect.data() + 50 + shift, expect.data() + 50, n);
      // A forward copy would fail here: with a shift of 1 it would spread the first byte over the
      // whole range.
      MEM_move(buf.data() + 50 + shift, buf.data() + 50, n);
      ASSERT_EQ(buf, expect) << "up " << shift << " length " << n;

      // Destination below the source: the forward copy of every variant.
      buf = base;
      expect = base;
      std::memmove(expect.data() + 50, expect.data() + 50 + shift, n);
      MEM_move(buf.data() + 50, buf.data() + 50 + shift, n);
      ASSERT_EQ(buf, expect) << "down " << shift << " length " << n;
      for (MemVariant v : kVariants) {
        for (std::size_t d = 0; d < 8; ++d) {
          buf = base;
          expect = base;
          std::memmove(expect.data() + 50 + d, expect.data() + 50 + d + shift, n);
          // With a small shift the stores land on source bytes, so each variant must have loaded
          // those bytes before it overwrites them.
          MEM_copyWith(v, buf.data() + 50 + d, buf.data() + 50 + d + shift, n);
          ASSERT_EQ(buf, expect) << MEM_variantName(v) << " down " << shift << " length " << n << " dst+" << d;
        }
      }
    }
  }
}

// --- Machine utilities --------------------------------------------------------------

TEST(Bytes, ReadBigEndian) {
  const unsigned char b[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  EXPECT_EQ(BYTES_readBE(b, 1), 0x12u);
  EXPECT_EQ(BYTES_readBE(b, 2), 0x1234u);
  EXPECT_EQ(BYTES_readBE(b, 3), 0x123456u);
  EXPECT_EQ(BYTES_readBE(b, 4), 0x12345678u);
  EXPECT_EQ(BYTES_readBE(b + 1, 4), 0x3456789Au);
  // Only counts from 1 to 4 are read; any other count gives 0.
  EXPECT_EQ(BYTES_readBE(b, 0), 0u);
  EXPECT_EQ(BYTES_readBE(b, 5), 0u);
  EXPECT_EQ(BYTES_readBE(b, -1), 0u);
}

std::vector<std::pair<int, bool>> g_presses;

// Stands for a keyboard: records the press and flips the state it reports.
void keyboard(int key, bool extended) {
  g_presses.emplace_back(key, extended);
  // The flipped state is what the next KEYS_setLock compares with; without it, a repeated call
  // would press the key again.
  port::setLockKeyOn(key, !port::lockKeyOn(key));
}

TEST(LockKeys, PressOnlyWhenTheStateDiffers) {
  port::setLockKeyHook(keyboard);
  g_presses.clear();
  // The lock states outlive a test, so all keys start from a known state.
  for (int k = 0; k < port::LOCK_KEYS; ++k) port::setLockKeyOn(k, false);

  KEYS_setLock(KEYS_CAPS_LOCK, false);
  EXPECT_TRUE(g_presses.empty());
  KEYS_setLock(KEYS_CAPS_LOCK, true);
  KEYS_setLock(KEYS_CAPS_LOCK, true);
  KEYS_setLock(KEYS_SCROLL_LOCK, true);
  // Sets the state directly, without a press, so that switching it off below is a real change.
  port::setLockKeyOn(KEYS_NUM_LOCK, true);
  KEYS_numLockOff();
  KEYS_numLockOff();
  KEYS_setLock(7, true);  // no such key
  // Five of the eight calls add nothing: caps lock off when already off, the repeated caps lock
  // on, the second num lock off and the unknown key 7 leave no press. Only num lock is pressed as
  // an extended key.
  EXPECT_EQ(g_presses, (std::vector<std::pair<int, bool>>{{0, false}, {2, false}, {1, true}}));
  EXPECT_TRUE(port::lockKeyOn(KEYS_CAPS_LOCK));
  EXPECT_FALSE(port::lockKeyOn(KEYS_NUM_LOCK));

  // Without a keyboard the stored state is toggled.
  port::setLockKeyHook(nullptr);
  // Caps lock and scroll lock are still on from the presses above, so both calls have something to
  // change.
  KEYS_setLock(KEYS_CAPS_LOCK, false);
  EXPECT_FALSE(port::lockKeyOn(KEYS_CAPS_LOCK));
  KEYS_setLock(KEYS_SCROLL_LOCK, false);
  EXPECT_FALSE(port::lockKeyOn(KEYS_SCROLL_LOCK));
}

}  // namespace
