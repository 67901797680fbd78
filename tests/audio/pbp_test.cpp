// The commentary streams over the audio layer on the clocked device, with a
// small speech set written to files: the language chosen, the banks of the
// match, lines that cut the running one or not, the volume over a pause, and
// banks the table cannot take.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "audio/audio_system.h"
#include "audio/pbp.h"
#include "audio/spch.h"
#include "audio/streamplayer.h"
#include "match/records.h"
#include "match/roster.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/file.h"
#include "platform/language.h"
#include "sfx_fixture.h"
#include "spch_fixture.h"
#include "tools/big_writer.h"
#include "tools/snd_writer.h"

namespace {

namespace fs = std::filesystem;
using spchtest::Bytes;

std::string g_root;
std::map<std::string, std::string> g_memory;

std::string onDisk(const char* path) { return g_root + "/" + path; }
bool exists(const char* path) { return g_memory.count(path) || fs::exists(onDisk(path)); }
void* load(const char*, const char* path, std::uint32_t flags, std::int32_t* size, bool) {
  auto it = g_memory.find(path);
  if (it != g_memory.end()) {
    void* block = MEM_alloc("pbp test file", static_cast<std::int32_t>(it->second.size() + 1), 0);
    std::memcpy(block, it->second.data(), it->second.size());
    if (size) *size = static_cast<std::int32_t>(it->second.size());
    return block;
  }
  if (!fs::exists(onDisk(path))) return nullptr;
  return FILE_load(onDisk(path).c_str(), flags, false, size);
}
bool resolve(char* path, std::size_t capacity) {
  if (std::strncmp(path, g_root.c_str(), g_root.size()) == 0) return true;
  const std::string full = onDisk(path);
  if (full.size() + 1 > capacity) return false;
  std::memcpy(path, full.c_str(), full.size() + 1);
  return true;
}
std::int32_t openArchive(const char*, std::uint32_t) { return 0; }
void closeArchive(std::int32_t) {}

// A complete stream item of a tone, padded to 256 bytes.
Bytes toneItem(int ms) {
  tools::SndStreamSource s;
  s.channels.emplace_back(static_cast<std::size_t>(22050 * ms / 1000));
  for (std::size_t i = 0; i < s.channels[0].size(); ++i)
    s.channels[0][i] = static_cast<std::int16_t>(8000 * std::sin(static_cast<double>(i) * 0.06));
  Bytes out;
  std::string error;
  EXPECT_TRUE(tools::writeSndStream(s, &out, &error)) << error;
  while (out.size() % 256) out.push_back(0);
  return out;
}

std::string asText(const Bytes& b) { return std::string(b.begin(), b.end()); }

class Pbp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HEAP_get(0)) MEM_initDefault();
    if (!FILESYS_initialised()) FILESYS_init(0, 0);
    ASSERT_TRUE(CONFIG_create());
    g_root = ::testing::TempDir() + "pbp_" + std::to_string(::getpid());
    fs::create_directories(g_root + "/data/locale");
    SND_resetForTest();
    SFXMOD_resetForTest();
    SFXBIND_resetHandles();
    std::string csiText;
    for (int key = SFXBIND_EVENTS; key < SFXBIND_KEYS; ++key)
      csiText += std::string("variable ") + SFXBIND_key(key).name + "\n";
    Bytes csi;
    std::string error;
    ASSERT_TRUE(tools::compileSfxInterface(csiText + "event pause\n", &csi, &error)) << error;
    g_memory.clear();
    g_memory["|kova2004.csi"] = asText(csi);
    g_memory["data/audio/mix_mot.ini"] = "MASTER_MAIN=24000\n";
    AUDIO_setFileServices({exists, load, resolve, openArchive, closeArchive});
    STREAMPLAYER_setPathResolver(resolve);
    writeLanguage("eng");
    CONFIG_setInt("AUDIO", 1);
    CONFIG_setInt("SPEECH", 1);
    CONFIG_setInt("SPEECH_VOLUME", 127);
    CONFIG_setInt("OPTIONS/COMMENTARYVOLUME", 80);
    CONFIG_setInt("OPTIONS/GAMEMODE", 0);
    CONFIG_setInt("SIMRAND_SEED", 7);
    CONFIG_setString("AVAILABLE_LANGS", "eng");
    CONFIG_setString("OPTIONS/TEXT_LANGUAGE", "eng");
    CONFIG_setString("AUDIO_WAV", (g_root + "/out.wav").c_str());
    GUI::Language::instance()->init();
    g_matchState.practiceMode = 0;
    g_clock.flags = 0;
    for (int side = 0; side < 2; ++side)
      for (int slot = 0; slot < ROSTER_SLOTS; ++slot) MATCHROSTER_getSide(side)->slots[slot].playerId = 100 + 20 * side + slot;
  }
  void TearDown() override {
    AUDIO_shutdown();
    port::audioOutSelect(port::AudioDevice::Null);
    SND_resetForTest();
    STREAMPLAYER_setPathResolver(nullptr);
    fs::remove_all(g_root);
  }

  // The speech set of a language: line 3 says a 2 s item, line 10 a short
  // one, line 83 the named player; banks for players 100-131.
  // bigBanks: general banks of 255 items of 127 attributes each (about 33 KB
  // of header).
  void writeLanguage(const std::string& code, int players = 32, int bigBanks = 0) {
    spchtest::File f;
    f.rules.push_back(spchtest::simpleRule(3, 100));
    f.rules.push_back(spchtest::simpleRule(10, 101, 60));
    spchtest::Rule name = spchtest::simpleRule(83, 1);
    name.alts[0].slots[0] = spchtest::Slot{1, 1, 1, {}};
    f.rules.push_back(name);
    std::vector<tools::BigMember> headers, audio;
    auto bank = [&](const std::string& member, spchtest::Bank spec, int ms) {
      const Bytes item = toneItem(ms);
      spec.unitsPerItem = static_cast<std::uint16_t>(item.size() / 256);
      headers.push_back({member + ".hdr", spchtest::buildBank(spec)});
      audio.push_back({member + ".dat", item});
    };
    bank("silence", spchtest::Bank{.key = 99}, 250);
    bank("long", spchtest::Bank{.key = 100}, 2000);
    bank("short", spchtest::Bank{.key = 101}, 300);
    for (int b = 0; b < bigBanks; ++b) {
      spchtest::Bank big{.key = static_cast<std::uint16_t>(200 + b), .items = 255};
      big.attributes.assign(255, std::vector<std::uint8_t>(127, 1));
      headers.push_back({"big" + std::to_string(b) + ".hdr", spchtest::buildBank(big)});
      audio.push_back({"big" + std::to_string(b) + ".dat", Bytes(255 * 256, 0)});
    }
    for (int p = 100; p < 100 + players; ++p) {
      char member[12];
      std::snprintf(member, sizeof member, "%05d", p);
      bank(member, spchtest::Bank{.key = 1, .second = static_cast<std::uint16_t>(p)}, 400);
    }
    Bytes h, d;
    std::string error;
    ASSERT_TRUE(tools::writeBig(tools::BigOptions{}, headers, &h, &error)) << error;
    ASSERT_TRUE(tools::writeBig(tools::BigOptions{}, audio, &d, &error)) << error;
    const Bytes events = spchtest::buildEvents(f);
    for (const auto& [name2, bytes] : {std::pair<std::string, const Bytes*>{"pbp_", &events}, {"hdr_", &h}, {"dat_", &d}}) {
      std::ofstream out(g_root + "/data/locale/" + name2 + code + (name2 == "pbp_" ? ".evt" : ".big"), std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }
  }

  void startMatch() {
    AUDIO_init();
    ASSERT_TRUE(PBP_enabled());
    AUDIO_preInit(nullptr);
    AUDIO_matchStart();
  }
  // Frames of the match: the audio upkeep and 10 ms of sound each.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      AUDIO_update(0, false);
      AUDIO_advanceClock(10);
    }
  }
  void say(std::int32_t line, std::vector<std::int32_t> args) {
    PBP_postLine(line, static_cast<int>(args.size()), args.data());
  }
};

TEST_F(Pbp, TheLanguageFallsBackToOneWithCommentaryThenToEnglish) {
  writeLanguage("ger");
  struct Case {
    const char* option;
    const char* available;
    const char* expected;
  };
  const Case cases[] = {
      {"eng", "fre,ger,eng", "eng"},  // available and with commentary
      {"fre", "fre,ger,eng", "ger"},  // available without: the first that has it
      {"xyz", "fre,ger", "eng"},      // not available: the system's language
      {"fre", "fre", "eng"},          // none available has it: English
  };
  startMatch();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option + std::string(" of ") + c.available);
    CONFIG_setString("AVAILABLE_LANGS", c.available);
    CONFIG_setString("OPTIONS/TEXT_LANGUAGE", c.option);
    GUI::Language::instance()->init();
    PBP_loadBanks();
    EXPECT_STREQ(PBP_language(), c.expected);
    EXPECT_GT(PBP_bankTableCount(), 3);
  }
}

TEST_F(Pbp, APlayerOnBothRostersOrTwiceGetsOneBank) {
  MATCHROSTER_getSide(1)->slots[0].playerId = 100;
  MATCHROSTER_getSide(0)->slots[5].playerId = 101;
  MATCHROSTER_getSide(1)->slots[15].playerId = 4000;  // no bank for him
  startMatch();
  // Silence, the two line banks and the 26 distinct players with banks.
  EXPECT_EQ(PBP_bankTableCount(), 3 + 26);
  // A name call plays the player's bank between two silences.
  calllog::enable(true);
  calllog::take();
  say(83, {101, 1});
  frames(2);
  EXPECT_TRUE(PBP_lineQueued());
  const std::vector<std::string> calls = calllog::take();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "COMMENTARY_noteLine"), 1);
}

TEST_F(Pbp, AnInterruptingLineCutsTheRunningOneUnlessItsEndIsNear) {
  startMatch();
  struct Case {
    const char* what;
    std::int32_t a0;
    int waitMs;        // played of the 2 s line before the post
    bool stillPlays;   // the running line is heard on
    int pendingAfter;  // requests queued after the post
  };
  const Case cases[] = {
      {"0x800 never interrupts", 0x800, 200, true, 2},
      {"0x20 cuts the line", 0x20, 200, false, 1},
      {"0x20 near the end resets the queue instead", 0x20, 1700, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SPCH_reset();
    STREAMPLAYER_stop(PBP_stream());
    frames(5);
    say(3, {});
    frames(2);  // the long line is queued and starts
    ASSERT_FALSE(STREAMPLAYER_isIdle(PBP_stream()));
    SPCH_post(SPCH_makeEventId(1, 2, 3), 0, nullptr);  // another one waits behind it
    for (int ms = 0; ms < c.waitMs; ms += 10) AUDIO_advanceClock(10);
    SND_runServices();
    say(10, {c.a0});
    EXPECT_EQ(!STREAMPLAYER_isIdle(PBP_stream()), c.stillPlays);
    EXPECT_EQ(SPCH_pendingCount(0), c.pendingAfter);
  }
}

TEST_F(Pbp, TheVolumeOptionDuringAPauseTakesEffectAtTheResume) {
  startMatch();
  say(3, {});
  frames(3);
  EXPECT_EQ(PBP_level(), 101);  // trunc(127 x 80 x 0.01)
  AUDIO_pause();
  AUDIO_setCommentaryVolume(40);
  frames(3);
  EXPECT_LT(PBP_level(), 101);  // fading, not set to the new target
  EXPECT_NE(PBP_level(), 50);
  AUDIO_resume();
  EXPECT_EQ(PBP_level(), 50);
  // Volume 0 is silence, not a fault.
  AUDIO_setCommentaryVolume(0);
  say(3, {});
  frames(3);
  EXPECT_EQ(PBP_level(), 0);
}

TEST_F(Pbp, BanksBeyondTheHeaderStoreAreRefusedAndStrayPartsSkipped) {
  // Four big headers: two fit the 100000-byte store beside the small ones.
  writeLanguage("eng", 32, 4);
  startMatch();
  EXPECT_EQ(PBP_bankTableCount(), 3 + 2 + 28);  // players 100-115 and 120-131 have banks
  // A part of a bank the table does not hold is skipped.
  SpchPlayRecord stray{1999, 0, 256, SPCH_makeEventId(1, 2, 3), 0, 0, 2, 0};
  const bool wasIdle = STREAMPLAYER_isIdle(PBP_stream());
  PBP_onPlayPart(&stray);
  EXPECT_EQ(STREAMPLAYER_isIdle(PBP_stream()), wasIdle);
}

}  // namespace
