/*
 * Exercises a key/value store kept in an arena: typed access, bound variables, callbacks and read
 * filters, then the parsers and loaders that fill it from .ini text, arguments, registry files and
 * archives. The calls are free functions on one shared store, so the fixture destroys and
 * recreates it around each test. Alerts reach a capture device and land in a shared list, where a
 * test can see that a refusal was reported. The loaders read through function pointers backed by
 * an in-memory map.
 */
#include "platform/config.h"
#include "platform/config_key.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/environment.h"
#include "platform/print.h"

namespace {

std::vector<std::string> g_alerts;

int captureAlerts(int channel, const char* text) {
  if (channel == PRINT_ALERT) g_alerts.push_back(text);
  return 0;
}

// Every test starts from an empty store in the built-in arena, with alerts
// captured instead of printed.
class ConfigTest : public ::testing::Test {
 protected:
  // The capture device is defined before it is switched on, and the list is cleared before the
  // store is made, so an alert during creation is kept. Destroying comes first because
  // CONFIG_create does nothing while a store exists, and old keys would survive.
  void SetUp() override {
    PRINT_reset();
    PRINT_init();
    PRINT_setDevice(PRINT_DEVICE_CONSOLE, false);
    PRINT_defineDevice(4, "capture", captureAlerts);
    PRINT_setDevice(4, true);
    g_alerts.clear();
    CONFIG_destroy();
    ASSERT_TRUE(CONFIG_create());
  }
  void TearDown() override {
    CONFIG_destroy();
    PRINT_setDevice(4, false);
    PRINT_reset();
  }

  static int parse(const std::string& text, const char* prefix = nullptr) {
    return CONFIG_parseIni(text.data(), text.size(), prefix);
  }
};

// --- Reads and writes ---------------------------------------------------------------

TEST_F(ConfigTest, ReadsGiveTypedValuesAndMissingKeysStayMissing) {
  EXPECT_TRUE(CONFIG_setInt("A/INT", 7));
  EXPECT_TRUE(CONFIG_setFloat("A/FLOAT", -2.75f));
  EXPECT_TRUE(CONFIG_setString("A/STR", "text"));

  EXPECT_EQ(CONFIG_getType("A/INT"), CONFIG_INT);
  EXPECT_EQ(CONFIG_getType("A/FLOAT"), CONFIG_FLOAT);
  EXPECT_EQ(CONFIG_getType("A/STR"), CONFIG_STRING);
  EXPECT_EQ(CONFIG_getInt("A/INT"), 7);
  EXPECT_EQ(CONFIG_getFloat("A/INT"), 7.0f);  // an integer reads as a float
  EXPECT_EQ(CONFIG_getFloat("A/FLOAT"), -2.75f);
  EXPECT_EQ(CONFIG_getInt("A/FLOAT"), -2);  // truncated toward zero
  EXPECT_STREQ(CONFIG_getString("A/STR"), "text");
  EXPECT_EQ(CONFIG_getInt("A/STR"), 0);
  EXPECT_EQ(CONFIG_getString("A/INT"), nullptr);

  // Missing: the empty value, and no key is made.
  EXPECT_FALSE(CONFIG_exists("A/NONE"));
  EXPECT_EQ(CONFIG_getType("A/NONE"), -1);
  EXPECT_EQ(CONFIG_getInt("A/NONE"), 0);
  EXPECT_EQ(CONFIG_getFloat("A/NONE"), 0.0f);
  EXPECT_EQ(CONFIG_getString("A/NONE"), nullptr);
  EXPECT_EQ(CONFIG_getBlob("A/NONE"), nullptr);
  // The out-parameter reads leave their target alone when the key is missing, so a caller can
  // preload a default.
  std::int32_t i = 99;
  float f = 9.5f;
  void* p = &i;
  CONFIG_getIntOut("A/NONE", &i);
  CONFIG_getFloatOut("A/NONE", &f);
  CONFIG_getPointerOut("A/NONE", &p);
  EXPECT_EQ(i, 99);
  EXPECT_EQ(f, 9.5f);
  EXPECT_EQ(p, &i);
  EXPECT_FALSE(CONFIG_exists("A/NONE"));

  CONFIG_getIntOut("A/INT", &i);
  CONFIG_getFloatOut("A/FLOAT", &f);
  CONFIG_getPointerOut("A/STR", &p);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(f, -2.75f);
  EXPECT_STREQ(static_cast<const char*>(p), "text");

  // Extreme floats read as integers stay inside the int range.
  CONFIG_setFloat("A/HUGE", 1e30f);
  // 1e30 is far above 2147483647 and is clamped; NaN reads as 0. A plain C++ cast would be
  // undefined for both.
  EXPECT_EQ(CONFIG_getInt("A/HUGE"), INT32_MAX);
  CONFIG_setFloat("A/NAN", std::nanf(""));
  EXPECT_EQ(CONFIG_getInt("A/NAN"), 0);
}

// A key looked up once reads what a read by name reads after every change to
// the store: a new value, a key made, removed or made again elsewhere in the
// arena, a read filter, a float entry, and the store cleared and made again.
TEST_F(ConfigTest, AKeyLookedUpOnceReadsAsTheNameReads) {
  ConfigKey key{"K/ONE"};
  // Compares the read through the ConfigKey with the read by name, then returns the value so the
  // caller can check it against a number. Agreement alone would pass if both were wrong.
  auto same = [&](const char* step) {
    const std::int32_t byName = CONFIG_getInt("K/ONE");
    EXPECT_EQ(CONFIG_getInt(key), byName) << step;
    EXPECT_EQ(CONFIG_exists(key), CONFIG_exists("K/ONE")) << step;
    return byName;
  };
  EXPECT_EQ(same("missing"), 0);
  CONFIG_setInt("K/ONE", 5);
  EXPECT_EQ(same("made"), 5);
  CONFIG_setInt("K/ONE", 6);
  EXPECT_EQ(same("set again"), 6);
  CONFIG_setInt("K/OTHER", 1);  // another key made: the entry is found again, the same one
  EXPECT_EQ(same("other key made"), 6);
  CONFIG_remove("K/ONE");
  EXPECT_EQ(same("removed"), 0);
  CONFIG_setFloat("K/ONE", 9.75f);  // a new entry, elsewhere in the arena
  EXPECT_EQ(same("made again as a float"), 9);
  // The filter answers in v.f because the entry now holds a float. Its result is converted like a
  // stored value, so -3.5 reads as the integer -3.
  CONFIG_setReadFilter("K/ONE", [](const char*, const ConfigValue*, std::int32_t) {
    ConfigValue v;
    v.f = -3.5f;
    return v;
  });
  EXPECT_EQ(same("filtered"), -3);
  // The key object outlives the store here: it must read 0 now and find the new entry once the
  // store is made again.
  CONFIG_destroy();
  EXPECT_EQ(same("store cleared"), 0);
  ASSERT_TRUE(CONFIG_create());
  CONFIG_setInt("K/ONE", 11);
  EXPECT_EQ(same("store made again"), 11);
}

TEST_F(ConfigTest, KeysAreCreatedUpperCaseAndReadExactly) {
  ASSERT_TRUE(CONFIG_setInt("options/Game_Speed", 2));
  EXPECT_TRUE(CONFIG_exists("OPTIONS/GAME_SPEED"));
  // Writes fold the name to upper case but reads look it up as given, so the spelling that created
  // the key misses it.
  EXPECT_FALSE(CONFIG_exists("options/Game_Speed"));
  EXPECT_EQ(CONFIG_getInt("options/Game_Speed"), 0);

  // A second set in lower case updates the same entry: its binding still works.
  std::int32_t bound = 0;
  CONFIG_bind("OPTIONS/GAME_SPEED", &bound);
  ASSERT_TRUE(CONFIG_setInt("options/game_speed", 3));
  EXPECT_EQ(bound, 3);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/GAME_SPEED"), 3);
  int keys = 0;
  CONFIG_KeyIterator it("*");
  while (it.next()) ++keys;
  EXPECT_EQ(keys, 1);
}

TEST_F(ConfigTest, KeysOfEqualHashAreOneKey) {
  // "X1R" and "X21" have the same djb2 hash ('1'·33 + 'R' = '2'·33 + '1').
  ASSERT_EQ(System::HASHTABLE::hash(5381, "X1R"), System::HASHTABLE::hash(5381, "X21"));
  // Keys are told apart by hash, not by text, so a write under one name is read under the other.
  // Both 49·33 + 82 and 50·33 + 49 give 1699.
  CONFIG_setInt("X1R", 5);
  EXPECT_EQ(CONFIG_getInt("X21"), 5);
  CONFIG_setInt("X21", 6);
  EXPECT_EQ(CONFIG_getInt("X1R"), 6);
}

TEST_F(ConfigTest, BoundVariablesFollowEverySetAndTheCallbackSeesThem) {
  // Static, so that the captureless callback below can reach them; the reset covers a test
  // repeated in one process.
  static std::int32_t speedA, speedB;
  static float speedF;
  static std::vector<std::string> calls;
  speedA = speedB = -1;
  calls.clear();

  CONFIG_bindInt("OPTIONS/GAME_SPEED", &speedA);  // created as 0
  EXPECT_TRUE(CONFIG_exists("OPTIONS/GAME_SPEED"));
  EXPECT_EQ(speedA, 0);
  CONFIG_setInt("OPTIONS/GAME_SPEED", 1);
  CONFIG_bindInt("OPTIONS/GAME_SPEED", &speedB);  // exists: copies the value
  EXPECT_EQ(speedB, 1);
  CONFIG_bindFloat("OPTIONS/GAME_SPEED", &speedF);
  EXPECT_EQ(speedF, 1.0f);
  CONFIG_bind("OPTIONS/GAME_SPEED", &speedA);  // already bound: no second node

  // A record holds the key, stored value, passed value, type and both variables. Setting 3 gives
  // "3 3 2 3 3": 2 is the type after an integer set, and the last two show that the variables
  // already held 3.
  CONFIG_setCallback("OPTIONS/GAME_SPEED", [](const char* key, ConfigValue* stored, ConfigValue value, std::int32_t type) {
    // Called after the bound variables were updated.
    calls.push_back(std::string(key) + " " + std::to_string(stored->i) + " " + std::to_string(value.i) + " " +
                    std::to_string(type) + " " + std::to_string(speedA) + " " + std::to_string(speedB));
  });
  CONFIG_setInt("OPTIONS/GAME_SPEED", 3);
  EXPECT_EQ(speedA, 3);
  EXPECT_EQ(speedB, 3);
  EXPECT_EQ(speedF, 3.0f);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], "OPTIONS/GAME_SPEED 3 3 2 3 3");

  // A float set reaches integer variables converted.
  CONFIG_setFloat("OPTIONS/GAME_SPEED", 2.9f);
  EXPECT_EQ(speedA, 2);
  EXPECT_EQ(speedF, 2.9f);
  EXPECT_EQ(calls.size(), 2u);

  // Pointer and blob values do not reach bound variables.
  ConfigEntry image{};
  image.type = CONFIG_POINTER;
  image.value.p = &speedA;
  CONFIG_set("OPTIONS/GAME_SPEED", &image);
  EXPECT_EQ(speedA, 2);
  EXPECT_EQ(CONFIG_getType("OPTIONS/GAME_SPEED"), CONFIG_POINTER);

  // Binding a missing key does nothing; bindFloat does not create it.
  float unbound = 4.0f;
  CONFIG_bindFloat("NO/SUCH", &unbound);
  EXPECT_EQ(unbound, 4.0f);
  EXPECT_FALSE(CONFIG_exists("NO/SUCH"));
}

TEST_F(ConfigTest, StringBindingsAndInPlaceReuse) {
  const char* name = nullptr;
  CONFIG_setString("FE/NAME", "a long enough name");
  CONFIG_bindPointer("FE/NAME", &name);
  ASSERT_NE(name, nullptr);
  const char* storage = name;

  // Shorter (or as long): written over the old storage, the pointer unchanged.
  CONFIG_setString("FE/NAME", "short");
  EXPECT_EQ(CONFIG_getString("FE/NAME"), storage);
  EXPECT_STREQ(name, "short");
  // Longer than the current text: new arena space, the binding follows.
  CONFIG_setString("FE/NAME", "longer than short");
  // Reuse is judged by the current text, not by the room first taken. These 17 characters would
  // have fitted over the original 18, but "short" has 5, so the text moves.
  EXPECT_NE(CONFIG_getString("FE/NAME"), storage);
  EXPECT_EQ(name, CONFIG_getString("FE/NAME"));
  EXPECT_STREQ(name, "longer than short");

  // With a set callback the storage is never reused.
  const char* before = CONFIG_getString("FE/NAME");
  // An empty callback is enough to stop reuse: "tiny" would fit over the 17 characters stored, yet
  // it gets new space.
  CONFIG_setCallback("FE/NAME", [](const char*, ConfigValue*, ConfigValue, std::int32_t) {});
  CONFIG_setString("FE/NAME", "tiny");
  EXPECT_NE(CONFIG_getString("FE/NAME"), before);
  EXPECT_STREQ(CONFIG_getString("FE/NAME"), "tiny");
}

TEST_F(ConfigTest, ReuseMeasuresTheStoredStringNotTheFilteredOne) {
  CONFIG_setString("K", "abc");
  const char* storage = CONFIG_getString("K");
  // The filter hands out a string literal, which must not be written to. A set that measured the
  // filtered text would see 38 characters and take the 11 new ones to fit.
  CONFIG_setReadFilter("K", [](const char*, const ConfigValue* stored, std::int32_t) {
    ConfigValue v = *stored;
    v.s = const_cast<char*>("a text much longer than the stored one");
    return v;
  });
  // The filter shows 38 characters, the storage holds 3: the new text must not go there.
  CONFIG_setString("K", "eleven char");
  CONFIG_setReadFilter("K", nullptr);
  EXPECT_NE(CONFIG_getString("K"), storage);
  EXPECT_STREQ(CONFIG_getString("K"), "eleven char");
  EXPECT_STREQ(storage, "abc");
}

TEST_F(ConfigTest, ReadFiltersStandInForTheStoredValue) {
  CONFIG_setInt("F", 21);
  // The third argument is the type the reader asked for, while the result stays in the stored
  // integer type. An integer read gives 21 · 2 = 42, a float read 21 · 4 = 84, then converted.
  CONFIG_setReadFilter("F", [](const char*, const ConfigValue* stored, std::int32_t wanted) {
    ConfigValue v = *stored;
    v.i = stored->i * (wanted == CONFIG_INT ? 2 : 4);
    return v;
  });
  EXPECT_EQ(CONFIG_getInt("F"), 42);
  EXPECT_EQ(CONFIG_getFloat("F"), 84.0f);
  std::int32_t bound = 0;
  CONFIG_bindInt("F", &bound);
  EXPECT_EQ(bound, 42);  // the copy on binding reads through the filter
  char text[16];
  CONFIG_formatValue("F", text, sizeof text);
  EXPECT_STREQ(text, "42");
  // Hooks on missing keys do nothing.
  CONFIG_setReadFilter("MISSING", nullptr);
  CONFIG_setCallback("MISSING", nullptr);
  EXPECT_FALSE(CONFIG_exists("MISSING"));
}

TEST_F(ConfigTest, BlobsReuseStorageWhenLargeEnough) {
  const unsigned char big[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const unsigned char small[3] = {9, 9, 9};
  ASSERT_TRUE(CONFIG_setBlob("B", big, sizeof big));
  const void* first = CONFIG_getBlob("B");
  EXPECT_EQ(CONFIG_blobSize(first), 8u);
  EXPECT_EQ(std::memcmp(first, big, 8), 0);
  // The recorded size drops to 3 although 8 bytes were taken, so the next blob of 8 is measured
  // against 3 and moves.
  ASSERT_TRUE(CONFIG_setBlob("B", small, sizeof small));
  EXPECT_EQ(CONFIG_getBlob("B"), first);
  EXPECT_EQ(CONFIG_blobSize(first), 3u);
  ASSERT_TRUE(CONFIG_setBlob("B", big, sizeof big));  // now larger than the 3 stored
  EXPECT_NE(CONFIG_getBlob("B"), first);
  EXPECT_EQ(CONFIG_blobSize(CONFIG_getBlob("B")), 8u);
}

TEST_F(ConfigTest, FormatValueByType) {
  CONFIG_setInt("I", -12);
  CONFIG_setFloat("F", 2.5f);
  CONFIG_setString("S", "data/cmn/kova.db");
  const unsigned char bytes[4] = {1, 2, 3, 4};
  CONFIG_setBlob("B", bytes, 4);
  ConfigEntry image{};
  image.type = CONFIG_POINTER;
  image.value.p = nullptr;
  CONFIG_set("P", &image);

  struct Case {
    const char* key;
    std::string text;
  };
  const Case cases[] = {{"I", "-12"}, {"F", "2.5000"}, {"S", "data/cmn/kova.db"}, {"P", "(void *)0x00000000"}, {"NONE", ""}};
  for (const auto& c : cases) {
    char out[64];
    // The filler makes a missing terminator visible, since the comparison would run on into the
    // 'x' characters.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(CONFIG_formatValue(c.key, out, sizeof out), c.text.size()) << c.key;
    EXPECT_EQ(out, c.text) << c.key;
  }
  char out[64];
  CONFIG_formatValue("B", out, sizeof out);
  EXPECT_EQ(std::strncmp(out, "(void *)0x", 10), 0) << out;

  // Cut to the capacity, always terminated.
  char small[5];
  // Five bytes hold four characters and the NUL; the result counts what was written, not the full
  // 16.
  EXPECT_EQ(CONFIG_formatValue("S", small, sizeof small), 4u);
  EXPECT_STREQ(small, "data");
}

TEST_F(ConfigTest, RemoveLeavesTheKeyMissing) {
  CONFIG_setInt("R", 1);
  CONFIG_remove("R");
  EXPECT_FALSE(CONFIG_exists("R"));
  EXPECT_EQ(CONFIG_getInt("R"), 0);
  CONFIG_setInt("R", 2);
  EXPECT_EQ(CONFIG_getInt("R"), 2);
}

TEST_F(ConfigTest, PushAndPopRestoreIntegers) {
  CONFIG_setInt("OPTIONS/GAMEMODE", 2);
  // A push copies the current value to a numbered _STACK key, then sets the new one. From 2,
  // pushing 4 saves 2 at level 1, and pushing 5 saves 4 at level 2. Either spelling reaches the
  // same saved values.
  CONFIG_pushInt("options/gamemode", 4);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/GAMEMODE"), 4);
  EXPECT_EQ(CONFIG_getInt("_STACK1/OPTIONS/GAMEMODE"), 2);
  CONFIG_pushInt("OPTIONS/GAMEMODE", 5);
  EXPECT_EQ(CONFIG_getInt("_STACK2/OPTIONS/GAMEMODE"), 4);

  // The pop returns the value it replaces, not the one it restores: 5 comes back while the key
  // returns to 4.
  EXPECT_EQ(CONFIG_pop("OPTIONS/GAMEMODE"), 5);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/GAMEMODE"), 4);
  EXPECT_EQ(CONFIG_pop("options/gamemode"), 4);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/GAMEMODE"), 2);
  // Nothing left saved: the pop sets 0.
  EXPECT_EQ(CONFIG_pop("OPTIONS/GAMEMODE"), 2);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/GAMEMODE"), 0);

  // Pushing a missing key saves nothing; pushInt still sets it.
  CONFIG_pushInt("NEW/KEY", 9);
  EXPECT_EQ(CONFIG_getInt("NEW/KEY"), 9);
  EXPECT_FALSE(CONFIG_exists("_STACK1/NEW/KEY"));
  EXPECT_EQ(CONFIG_pop("NEW/KEY"), 9);
  EXPECT_EQ(CONFIG_getInt("NEW/KEY"), 0);

  // A bound variable follows pushes and pops.
  std::int32_t mode = -1;
  CONFIG_bindInt("OPTIONS/GAMEMODE", &mode);
  CONFIG_pushInt("OPTIONS/GAMEMODE", 4);
  EXPECT_EQ(mode, 4);
  CONFIG_pop("OPTIONS/GAMEMODE");
  EXPECT_EQ(mode, 0);
}

TEST_F(ConfigTest, IteratorWalksBucketOrderAndMatchesPatterns) {
  const char* keys[] = {"OPTIONS/A", "OPTIONS/B", "OPTIONSX", "OTHER/A", "SOUND/OPTIONS"};
  for (const char* k : keys) CONFIG_setInt(k, 1);

  auto collect = [](const char* pattern) {
    std::vector<std::string> out;
    CONFIG_KeyIterator it(pattern);
    while (const char* k = it.next()) out.push_back(k);
    return out;
  };
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(sorted(collect("OPTIONS/*")), (V{"OPTIONS/A", "OPTIONS/B"}));
  EXPECT_EQ(sorted(collect("options/*")), (V{"OPTIONS/A", "OPTIONS/B"}));  // the pattern is upper-cased
  EXPECT_EQ(sorted(collect("OPTIONS")), (V{"OPTIONS/A", "OPTIONS/B", "OPTIONSX"}));  // a used-up pattern matches
  EXPECT_EQ(sorted(collect("*/A")), (V{"OPTIONS/A", "OTHER/A"}));
  // The star covers "PTION" here. OTHER/A has no "S/" and SOUND/OPTIONS does not begin with O, so
  // both fail.
  EXPECT_EQ(sorted(collect("O*S/")), (V{"OPTIONS/A", "OPTIONS/B"}));
  EXPECT_TRUE(collect("OPTIONS/AB").empty());  // the key ends first
  EXPECT_TRUE(collect("Z*").empty());

  // Hash-table order: bucket by bucket.
  V all = collect("*");
  ASSERT_EQ(all.size(), 5u);
  std::uint32_t last = 0;
  for (const auto& k : all) {
    // Takes the low bits of the hash, which needs a bucket count that is a power of two. Two keys
    // may share a bucket, so the check allows equal numbers but no step back.
    std::uint32_t bucket = System::HASHTABLE::hash(5381, k.c_str()) & (CONFIG_BUCKETS - 1);
    EXPECT_GE(bucket, last) << k;
    last = bucket;
  }
}

// --- Capacity ---------------------------------------------------------------------

TEST_F(ConfigTest, TheBuiltInArenaHoldsTheStatedCapacity) {
  // 2048 keys, and beside their entries about 92 KB for key texts and strings:
  // 2048 keys of 16 bytes and 58 strings of 1008 bytes come to 91,232.
  char key[64];
  // A name takes 14 bytes with its NUL, counted as 16; a text takes 1001, counted as 1008. That
  // gives 32,768 + 58,464 = 91,232.
  for (int i = 0; i < 2048; ++i) {
    std::snprintf(key, sizeof key, "CAPACITY/%04d", i);
    ASSERT_TRUE(CONFIG_setInt(key, i)) << i;
  }
  std::string text(1000, 'x');
  for (int i = 0; i < 58; ++i) {
    // The first 58 integers become strings, which needs text space but no further place in the
    // table.
    std::snprintf(key, sizeof key, "CAPACITY/%04d", i);
    ASSERT_TRUE(CONFIG_setString(key, text.c_str())) << i;
  }
  EXPECT_TRUE(g_alerts.empty());
  // The table is full now.
  EXPECT_FALSE(CONFIG_setInt("ONE/MORE", 1));
  EXPECT_FALSE(CONFIG_exists("ONE/MORE"));
  ASSERT_EQ(g_alerts.size(), 1u);
  EXPECT_NE(g_alerts[0].find("ONE/MORE"), std::string::npos);
  // Existing keys still take new values.
  EXPECT_TRUE(CONFIG_setInt("CAPACITY/0100", 70));
  EXPECT_EQ(CONFIG_getInt("CAPACITY/0100"), 70);
}

TEST_F(ConfigTest, AFullArenaRefusesSetsVisiblyAndKeepsWhatItHas) {
  CONFIG_destroy();
  // The store lives in this buffer until it is destroyed. A failed ASSERT leaves that to TearDown,
  // when locals of the test body are gone, so the buffer is static.
  alignas(16) static unsigned char arena[4096];
  ASSERT_TRUE(CONFIG_create(8, arena, sizeof arena));  // 16 buckets
  ASSERT_TRUE(CONFIG_setString("KEEP", "kept value"));
  std::int32_t bound = 0;
  CONFIG_bindInt("KEEP/INT", &bound);

  std::string big(8000, 'y');
  EXPECT_FALSE(CONFIG_setString("BIG", big.c_str()));
  EXPECT_FALSE(CONFIG_exists("BIG"));
  EXPECT_FALSE(g_alerts.empty());
  // An existing string key refused a longer text keeps its old one.
  EXPECT_FALSE(CONFIG_setString("KEEP", big.c_str()));
  EXPECT_STREQ(CONFIG_getString("KEEP"), "kept value");
  const unsigned char blob[5000] = {};
  EXPECT_FALSE(CONFIG_setBlob("KEEP", blob, sizeof blob));
  EXPECT_EQ(CONFIG_getType("KEEP"), CONFIG_STRING);

  // Fill to the end with small keys: every failure is reported, nothing breaks.
  int made = 0;
  char key[32];
  for (int i = 0; i < 100; ++i) {
    std::snprintf(key, sizeof key, "K%d", i);
    // The loop below takes the successes to be K0 up to K(made - 1), which holds if no key gets in
    // after the first refusal.
    if (CONFIG_setInt(key, i)) ++made;
  }
  EXPECT_GT(made, 0);
  // KEEP and KEEP/INT hold two of the 16 buckets. The count may be lower than 14 because the arena
  // can run out of space before the table does.
  EXPECT_LE(made, 14);  // 16 buckets, two taken
  for (int i = 0; i < made; ++i) {
    std::snprintf(key, sizeof key, "K%d", i);
    EXPECT_EQ(CONFIG_getInt(key), i);
  }
  CONFIG_setInt("KEEP/INT", 5);
  EXPECT_EQ(bound, 5);
  EXPECT_STREQ(CONFIG_getString("KEEP"), "kept value");

  // A later create does nothing while the store exists; an arena too small for
  // the table is refused.
  EXPECT_TRUE(CONFIG_create());
  // Success from CONFIG_create means that a store exists, not that it is empty: the 5 is still
  // there.
  EXPECT_EQ(CONFIG_getInt("KEEP/INT"), 5);
  CONFIG_destroy();
  EXPECT_FALSE(CONFIG_exists("KEEP"));
  EXPECT_FALSE(CONFIG_setInt("X", 1));  // no store
  // Spread over 800 keys, 4096 bytes leave about 5 bytes a key, too few for the table.
  EXPECT_FALSE(CONFIG_create(800, arena, sizeof arena));
}

TEST_F(ConfigTest, OverlongKeysAreRefused) {
  std::string key(CONFIG_KEY_MAX + 1, 'K');
  EXPECT_FALSE(CONFIG_setInt(key.c_str(), 1));
  EXPECT_FALSE(g_alerts.empty());
  key.pop_back();
  EXPECT_TRUE(CONFIG_setInt(key.c_str(), 1));
  EXPECT_EQ(CONFIG_getInt(key.c_str()), 1);
}

// --- Values -----------------------------------------------------------------------------

TEST_F(ConfigTest, ValueTextsByForm) {
  struct Case {
    const char* text;
    std::int32_t type;
    std::int32_t i;
    float f;
    const char* s;
  };
  // A number must use up the whole trimmed text, or the text becomes a string, as "12abc" does.
  // Hex needs a lower-case 0x, so "0X1F" stays text. Integers keep their low 32 bits: 0xffffffff
  // reads as -1 and 4294967297 as 1.
  const Case cases[] = {
      {"12", CONFIG_INT, 12, 0, nullptr},
      {"-7", CONFIG_INT, -7, 0, nullptr},
      {"0x1F", CONFIG_INT, 31, 0, nullptr},
      {"0xffffffff", CONFIG_INT, -1, 0, nullptr},
      {"-0x10", CONFIG_INT, -16, 0, nullptr},
      {"4294967297", CONFIG_INT, 1, 0, nullptr},  // wraps modulo 2^32
      {"", CONFIG_INT, 0, 0, nullptr},
      {"-", CONFIG_INT, 0, 0, nullptr},
      {"0x", CONFIG_INT, 1, 0, nullptr},
      {" \t 42 \t", CONFIG_INT, 42, 0, nullptr},
      {"2.5", CONFIG_FLOAT, 0, 2.5f, nullptr},
      {"-.25", CONFIG_FLOAT, 0, -0.25f, nullptr},
      {"0X1F", CONFIG_STRING, 0, 0, "0X1F"},
      {"1.2.3", CONFIG_STRING, 0, 0, "1.2.3"},
      {"data/cmn/kova.db", CONFIG_STRING, 0, 0, "data/cmn/kova.db"},
      {"5(3)", CONFIG_STRING, 0, 0, "5(3)"},
      {"  two words  ", CONFIG_STRING, 0, 0, "two words"},
      {"12abc", CONFIG_STRING, 0, 0, "12abc"},
      {"0x1G", CONFIG_STRING, 0, 0, "0x1G"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(CONFIG_parseValue("V", c.text)) << '"' << c.text << '"';
    // Asserted before the value, because an integer read of a string gives 0 and would satisfy
    // rows that expect 0.
    ASSERT_EQ(CONFIG_getType("V"), c.type) << '"' << c.text << '"';
    if (c.type == CONFIG_INT) {
      EXPECT_EQ(CONFIG_getInt("V"), c.i) << c.text;
    } else if (c.type == CONFIG_FLOAT) {
      EXPECT_EQ(CONFIG_getFloat("V"), c.f) << c.text;
    } else {
      EXPECT_STREQ(CONFIG_getString("V"), c.s) << c.text;
    }
  }
  // A very long number is still read whole.
  std::string longFloat = "1." + std::string(200, '5');
  ASSERT_TRUE(CONFIG_parseValue("V", longFloat.c_str()));
  EXPECT_FLOAT_EQ(CONFIG_getFloat("V"), 1.5555556f);
}

std::vector<std::string> g_converted;

int recordConverter(const char* key, const char* text) {
  g_converted.push_back(std::string(key) + "|" + text);
  return 1;
}

TEST_F(ConfigTest, ConvertersTakeNamedForms) {
  g_converted.clear();
  // No converter: NAME:CONV sets NAME, CONV(x) is a string.
  EXPECT_TRUE(CONFIG_parseValue("SPEED:DOUBLE", "4"));
  EXPECT_EQ(CONFIG_getInt("SPEED"), 4);
  EXPECT_FALSE(CONFIG_exists("SPEED:DOUBLE"));
  EXPECT_TRUE(CONFIG_parseValue("LOOK", "DOUBLE(4)"));
  EXPECT_STREQ(CONFIG_getString("LOOK"), "DOUBLE(4)");

  ConfigEntry image{};
  image.type = CONFIG_POINTER;
  // Converters are looked up in the store itself: the key named after the converter holds the
  // function's address, so the function must have the signature the store calls.
  image.value.p = reinterpret_cast<void*>(&recordConverter);
  ASSERT_TRUE(CONFIG_set("DOUBLE", &image));
  EXPECT_TRUE(CONFIG_parseValue("SPEED:DOUBLE", " 5 "));
  EXPECT_TRUE(CONFIG_parseValue("LOOK", "DOUBLE(a (b) c)"));
  ASSERT_EQ(g_converted.size(), 2u);
  // The NAME:CONV form passes the text untrimmed. The CONV(x) form passes what lies between the
  // outer brackets, so the inner (b) survives.
  EXPECT_EQ(g_converted[0], "SPEED| 5 ");
  EXPECT_EQ(g_converted[1], "LOOK|a (b) c");
  EXPECT_EQ(CONFIG_getInt("SPEED"), 4);  // the converter did not set it
}

// --- .ini text -----------------------------------------------------------------------------

TEST_F(ConfigTest, IniSectionsKeysAndComments) {
  const std::string text =
      "// leading comment\r\n"
      "[OPTIONS]\r\n"
      "GAME_speed=2\r\n"
      "\r\n"
      "KEY = value // note\n"
      "   indented=0x10\n"
      "path=data/cmn/kova.db\n"
      "eq=a=b[c]\n"
      "MY KEY=1\n"
      "[ALPHA]\n"
      "[BETA]\n"
      "X=1\n"
      "no equals here\n"
      "Y=2\n"
      "quoted=\" ab\"\n"
      "quoted2 = \"x y\"   \n"
      "last=end";  // no line end
  // Eleven lines set a value; comments, blank lines, section headers and the line without '=' do
  // not count.
  EXPECT_EQ(parse(text), 11);
  EXPECT_EQ(CONFIG_getInt("OPTIONS/GAME_SPEED"), 2);
  EXPECT_STREQ(CONFIG_getString("OPTIONS/KEY"), "value");
  EXPECT_EQ(CONFIG_getInt("OPTIONS/INDENTED"), 16);
  EXPECT_STREQ(CONFIG_getString("OPTIONS/PATH"), "data/cmn/kova.db");
  EXPECT_STREQ(CONFIG_getString("OPTIONS/EQ"), "a=b[c]");
  EXPECT_EQ(CONFIG_getInt("OPTIONS/MYKEY"), 1);
  EXPECT_EQ(CONFIG_getInt("BETA/X"), 1);  // sections do not nest
  EXPECT_FALSE(CONFIG_exists("ALPHA/BETA/X"));
  EXPECT_EQ(CONFIG_getInt("BETA/Y"), 2);  // a line without '=' leaves nothing behind
  // This name would appear if the text of the line without '=' ran on into the Y of the next line.
  EXPECT_FALSE(CONFIG_exists("BETA/NOEQUALSHEREY"));
  EXPECT_STREQ(CONFIG_getString("BETA/QUOTED"), " ab");
  EXPECT_STREQ(CONFIG_getString("BETA/QUOTED2"), "x y");
  EXPECT_STREQ(CONFIG_getString("BETA/LAST"), "end");
  EXPECT_FALSE(CONFIG_exists("options/game_speed"));
  EXPECT_TRUE(g_alerts.empty());
}

TEST_F(ConfigTest, IniPrefixAndEmptySection) {
  // The prefix comes before the section, and an empty [] drops back to the prefix alone, so C
  // becomes PRE/C.
  EXPECT_EQ(parse("A=1\n[s]\nB=2\n[]\nC=3\n", "pre"), 3);
  EXPECT_EQ(CONFIG_getInt("PRE/A"), 1);
  EXPECT_EQ(CONFIG_getInt("PRE/S/B"), 2);
  EXPECT_EQ(CONFIG_getInt("PRE/C"), 3);
}

TEST_F(ConfigTest, IniStopsAtTheLengthOrANul) {
  const char text[] = "A=1\nB=2\0C=3\n";
  // The length covers the whole literal, so it is the embedded NUL that stops the parse before C.
  // B=2 still counts without a line end.
  EXPECT_EQ(CONFIG_parseIni(text, sizeof text - 1, nullptr), 2);
  EXPECT_FALSE(CONFIG_exists("C"));
  EXPECT_EQ(CONFIG_parseIni("D=45", 3, nullptr), 1);  // the value is cut by the length
  EXPECT_EQ(CONFIG_getInt("D"), 4);
  EXPECT_EQ(CONFIG_parseIni("", 0, nullptr), 0);
  EXPECT_EQ(CONFIG_parseIni(nullptr, 10, nullptr), 0);
}

TEST_F(ConfigTest, IniOverlongPartsSkipTheirLinesOnly) {
  std::string longKey(CONFIG_KEY_MAX + 10, 'K');
  std::string longValue(CONFIG_VALUE_MAX + 10, 'v');
  std::string longSection(CONFIG_KEY_MAX + 10, 'S');
  std::string text = longKey + "=1\nA=" + longValue + "\nB=2\n[" + longSection + "]\nC=3\n[OK]\nD=4\n";
  // B and D are accepted. Lines under the refused section are skipped until the next header, so C
  // does not land in whichever section was open before.
  EXPECT_EQ(parse(text), 2);
  EXPECT_EQ(CONFIG_getInt("B"), 2);
  EXPECT_FALSE(CONFIG_exists("A"));
  EXPECT_FALSE(CONFIG_exists("C"));
  EXPECT_EQ(CONFIG_getInt("OK/D"), 4);
  EXPECT_EQ(g_alerts.size(), 4u);  // key, value, section, and the line under it

  // A key that fits alone but not with prefix and section.
  std::string key(CONFIG_KEY_MAX - 2, 'k');
  // "SEC/" adds 4 characters to CONFIG_KEY_MAX - 2, two over the limit; without a section the name
  // fits.
  EXPECT_EQ(parse("[SEC]\n" + key + "=1\n"), 0);
  EXPECT_EQ(parse(key + "=1\n"), 1);
}

// --- Command line ---------------------------------------------------------------------

TEST_F(ConfigTest, CommandLineArguments) {
  struct Case {
    const char* arg;
    const char* key;
  };
  const Case forms[] = {{"-WINDOWED", "WINDOWED"}, {"windowed=1", "WINDOWED"}, {"-WINDOWED=1", "WINDOWED"}};
  for (const auto& c : forms) {
    // Each form gets a fresh store, so a key left by the previous form cannot satisfy the checks.
    CONFIG_destroy();
    ASSERT_TRUE(CONFIG_create());
    const char* argv[] = {c.arg};
    EXPECT_EQ(CONFIG_applyCommandLine(1, argv, nullptr), 1) << c.arg;
    EXPECT_EQ(CONFIG_getType(c.key), CONFIG_INT) << c.arg;
    EXPECT_EQ(CONFIG_getInt(c.key), 1) << c.arg;
  }
  const char* argv[] = {"--double", "speed=2.5", "name=Two Words ", "-", "=7", "opt/x=0x20", nullptr};
  // Four of the seven count: "-" and "=7" have no name, and the nullptr inside the count is
  // skipped.
  EXPECT_EQ(CONFIG_applyCommandLine(7, argv, "cmd"), 4);
  EXPECT_EQ(CONFIG_getInt("CMD/-DOUBLE"), 1);  // only one '-' is skipped
  EXPECT_EQ(CONFIG_getFloat("CMD/SPEED"), 2.5f);
  EXPECT_STREQ(CONFIG_getString("CMD/NAME"), "Two Words");
  EXPECT_EQ(CONFIG_getInt("CMD/OPT/X"), 32);
  EXPECT_FALSE(CONFIG_exists("CMD/"));
}

// --- Registry file ----------------------------------------------------------------------

class RegistryTest : public ConfigTest {
 protected:
  // The base fixture runs first to provide the store. Pointing XDG_CONFIG_HOME at the scratch
  // folder makes imports read the files written here instead of the user's own.
  void SetUp() override {
    ConfigTest::SetUp();
    // One folder per process: ctest runs the cases of this fixture side by side.
    root_ = std::filesystem::path(testing::TempDir()) / ("kova_config_registry_" + std::to_string(getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "Kova 2004");
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::remove_all(root_);
    ConfigTest::TearDown();
  }
  // The temporary stream closes at the end of its statement, so an import sees the full text. A
  // second write replaces the file.
  void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

  scratch::SavedEnvironment env_{"XDG_CONFIG_HOME", "HOME"};
  std::filesystem::path root_;
  // The last part of this path names the folder that holds registry.ini under the config
  // directory.
  const char* subKey_ = "Software\\Maker\\Kova 2004";
};

TEST_F(RegistryTest, MissingFileImportsNothing) {
  EXPECT_EQ(CONFIG_importRegistry(subKey_, nullptr), 0);
  EXPECT_EQ(CONFIG_importRegistry("Software\\Maker\\..", nullptr), 0);
  EXPECT_EQ(CONFIG_importRegistry("", nullptr), 0);
}

TEST_F(RegistryTest, ValuesAreNumbersOrStrings) {
  write(root_ / "Kova 2004" / "registry.ini",
        "INSTALL DIR=/opt/kova 2004/\r\n"
        "cd drive=D:\n"
        "\n"
        "Volume=0x10\n"
        "Count=42\n"
        "Top=4294967295\n"
        "Over=4294967296\n"
        "Neg=-5\n"
        "Empty=\n"
        "not a value\n"
        "Hex=0XfF\n");
  EXPECT_EQ(CONFIG_importRegistry(subKey_, nullptr), 9);
  EXPECT_STREQ(CONFIG_getString("INSTALL DIR"), "/opt/kova 2004/");
  EXPECT_STREQ(CONFIG_getString("CD DRIVE"), "D:");
  EXPECT_EQ(CONFIG_getInt("VOLUME"), 16);
  EXPECT_EQ(CONFIG_getInt("COUNT"), 42);
  // 4294967295 fits in 32 bits and reads as -1 when signed; one more does not fit and stays a
  // string. Unlike CONFIG_parseValue, the import keeps "-5" and empty text as strings and accepts
  // an upper-case 0X.
  EXPECT_EQ(CONFIG_getInt("TOP"), -1);
  EXPECT_STREQ(CONFIG_getString("OVER"), "4294967296");
  EXPECT_STREQ(CONFIG_getString("NEG"), "-5");
  EXPECT_STREQ(CONFIG_getString("EMPTY"), "");
  EXPECT_EQ(CONFIG_getInt("HEX"), 255);
}

TEST_F(RegistryTest, PrefixAndLimitsStopTheImport) {
  // These 252 characters with "REG" and the slash make 256. The next name is two longer and ends
  // the import before B is reached.
  std::string name(256 - 3 - 1, 'n');  // the longest name that fits beside the prefix "REG"
  std::string text = "A=1\n" + name + "=2\n" + name + "nn=3\nB=4\n";
  write(root_ / "Kova 2004" / "registry.ini", text);
  EXPECT_EQ(CONFIG_importRegistry(subKey_, "REG"), 2);
  EXPECT_EQ(CONFIG_getInt("REG/A"), 1);
  std::string upperName(name.size(), 'N');
  EXPECT_EQ(CONFIG_getInt(("REG/" + upperName).c_str()), 2);
  EXPECT_FALSE(CONFIG_exists("REG/B"));  // stopped at the name that did not fit

  CONFIG_destroy();
  ASSERT_TRUE(CONFIG_create());
  // Data of 255 characters is accepted; the 256 of B end the import, so C is not reached.
  std::string data(255, 'd');
  write(root_ / "Kova 2004" / "registry.ini", "A=" + data + "\nB=" + data + "d\nC=1\n");
  EXPECT_EQ(CONFIG_importRegistry(subKey_, nullptr), 1);
  EXPECT_EQ(std::strlen(CONFIG_getString("A")), 255u);
  EXPECT_FALSE(CONFIG_exists("C"));

  CONFIG_destroy();
  ASSERT_TRUE(CONFIG_create());
  // A short line without '=' is passed over, but one of 5000 characters ends the import before C.
  write(root_ / "Kova 2004" / "registry.ini", "A=1\n" + std::string(5000, 'x') + "\nC=1\n");
  EXPECT_EQ(CONFIG_importRegistry(subKey_, nullptr), 1);
  EXPECT_FALSE(CONFIG_exists("C"));
}

TEST_F(RegistryTest, FallsBackToHomeConfig) {
  write(root_ / "home" / ".config" / "Kova 2004" / "registry.ini", "FROM=1\n");
  setenv("HOME", (root_ / "home").c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(CONFIG_importRegistry(subKey_, nullptr), 1);
  setenv("XDG_CONFIG_HOME", "relative/path", 1);  // not absolute: ignored
  EXPECT_EQ(CONFIG_importRegistry(subKey_, nullptr), 1);
  EXPECT_EQ(CONFIG_getInt("FROM"), 1);
}

// --- Loaders ---------------------------------------------------------------------------

std::map<std::string, std::string> g_files;
// Global like the map above, because the captureless hooks below have no other way to reach it.
int g_released;

// An "archive" here is a list of "name\0size\0bytes" records.
bool forEachMember(const void* archive, std::uint32_t size,
                   void (*visit)(const char*, const void*, std::uint32_t, void*), void* context) {
  auto p = static_cast<const char*>(archive);
  const char* end = p + size;
  while (p < end) {
    // The name ends at a NUL, and the size after it is decimal text with its own NUL: "K=2\n" is
    // stored with "4". The body is passed on in place without a terminator, so the visitor must go
    // by the length.
    std::string name = p;
    p += name.size() + 1;
    std::uint32_t length = static_cast<std::uint32_t>(std::strtoul(p, nullptr, 10));
    p += std::strlen(p) + 1;
    visit(name.c_str(), p, length, context);
    p += length;
  }
  return true;
}

TEST_F(ConfigTest, LoadersGoThroughTheInstalledFileAccess) {
  EXPECT_EQ(CONFIG_loadIniFile("common.ini", nullptr), 0);  // nothing installed

  auto member = [](const std::string& name, const std::string& body) {
    return name + std::string(1, '\0') + std::to_string(body.size()) + std::string(1, '\0') + body;
  };
  g_files.clear();
  g_released = 0;
  g_files["common.ini"] = "[A]\nX=1\nY=2";
  g_files["config.dat"] = member("first.ini", "K=1\nL=1\n") + member("notes.txt", "M=1\n") + member("second.ini", "K=2\n");
  ConfigFileAccess access{};
  // Returns nullptr for an unknown name and leaves the size unset. A found file is copied without
  // a NUL, so its end is known from the size alone.
  access.load = [](const char* name, std::uint32_t* size) -> void* {
    auto it = g_files.find(name);
    if (it == g_files.end()) return nullptr;
    *size = static_cast<std::uint32_t>(it->second.size());
    void* data = std::malloc(it->second.size());
    std::memcpy(data, it->second.data(), it->second.size());
    return data;
  };
  access.release = [](void* data) {
    ++g_released;
    std::free(data);
  };
  access.forEachMember = forEachMember;
  CONFIG_setFileAccess(&access);

  EXPECT_EQ(CONFIG_loadIniFile("common.ini", "p"), 2);
  EXPECT_EQ(CONFIG_getInt("P/A/Y"), 2);
  EXPECT_EQ(CONFIG_loadIniFile("missing.ini", nullptr), 0);
  // K and L from the first member and K from the second make 3; notes.txt is passed over.
  EXPECT_EQ(CONFIG_loadIniArchive("config.dat"), 3);
  EXPECT_EQ(CONFIG_getInt("K"), 2);  // members in directory order: the later one wins
  EXPECT_FALSE(CONFIG_exists("M"));
  EXPECT_EQ(CONFIG_loadIniArchive("missing.dat"), 0);
  // One release for common.ini and one for config.dat; a failed load has nothing to give back.
  EXPECT_EQ(g_released, 2);
  CONFIG_setFileAccess(nullptr);
  EXPECT_EQ(CONFIG_loadIniFile("common.ini", nullptr), 0);
}

// A "BIGF" archive: 16-byte header (count at 8, directory end at 12, big-endian),
// entries {offset, size, name}, then the members.
std::string bigArchive(const std::vector<std::pair<std::string, std::string>>& members) {
  // Puts the highest byte first, 16 as 00 00 00 10 in hex. The braces keep zero bytes as
  // characters of the string.
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  // Directory offsets count from the start of the archive, so the directory's end is needed before
  // the first entry. The three members used below give 16 + 18 + 15 + 18 = 67.
  std::uint32_t end = 16;
  for (const auto& m : members) end += 8 + static_cast<std::uint32_t>(m.first.size()) + 1;
  std::string directory, bodies;
  for (const auto& m : members) {
    // This member's body is not appended yet, so the offset is where it will start: 67, then 79
    // after 12 bytes, then 83.
    directory += be32(end + static_cast<std::uint32_t>(bodies.size())) + be32(static_cast<std::uint32_t>(m.second.size()));
    directory += m.first + std::string(1, '\0');
    bodies += m.second;
  }
  std::uint32_t total = end + static_cast<std::uint32_t>(bodies.size());
  return "BIGF" + be32(total) + be32(static_cast<std::uint32_t>(members.size())) + be32(end) + directory + bodies;
}

TEST_F(ConfigTest, ArchivesAreWalkedAsBigArchivesByDefault) {
  g_files.clear();
  g_files["data/cmn/ini.big"] = bigArchive({{"match.ini", "[M]\nA=1\nB=2\n"}, {"readme", "C=3\n"}, {"x.ini.bak", "D=4"}});
  g_files["plain.txt"] = "E=5\n";
  ConfigFileAccess access{};
  // Hands out the map's own storage, so release can stay null. The null forEachMember is what
  // selects the built-in walk over the archive.
  access.load = [](const char* name, std::uint32_t* size) -> void* {
    auto it = g_files.find(name);
    if (it == g_files.end()) return nullptr;
    *size = static_cast<std::uint32_t>(it->second.size());
    return it->second.data();
  };
  CONFIG_setFileAccess(&access);
  EXPECT_EQ(CONFIG_loadIniArchive("data/cmn/ini.big"), 3);
  EXPECT_EQ(CONFIG_getInt("M/A"), 1);
  EXPECT_EQ(CONFIG_getInt("M/B"), 2);
  EXPECT_FALSE(CONFIG_exists("C"));
  EXPECT_EQ(CONFIG_getInt("D"), 4);  // the name contains ".ini"
  // The text does not begin with "BIGF", so the result is 0 and E=5 is not counted.
  EXPECT_EQ(CONFIG_loadIniArchive("plain.txt"), 0);  // not an archive
  CONFIG_setFileAccess(nullptr);
}

}  // namespace
