// The audio layer: the switch, the mix files and levels, the volume options,
// the pause effect's owner and the order of start-up, match entry, exit and
// shutdown, with the data files served from memory.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_random.h"
#include "audio/audio_system.h"
#include "audio/matchsfx.h"
#include "match/match.h"
#include "match/records.h"
#include "match/roster.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/mathutil.h"
#include "sfx_fixture.h"

namespace {

// Maps a path to the bytes served for it. SetUp empties and refills it, so a test sees only the
// script and mix file put there; any other path counts as absent.
std::map<std::string, std::string> g_files;

bool exists(const char* path) { return g_files.count(path) != 0; }
// The block comes from MEM_alloc and no pointer to it is kept here, so it belongs to the caller.
// One byte more than the file is allocated and set to zero, so a text file can be scanned as a C
// string, while the reported size leaves that byte out: the 50-byte mix file takes 51 bytes and
// reports 50.
void* load(const char*, const char* path, std::uint32_t, std::int32_t* size, bool) {
  auto it = g_files.find(path);
  if (it == g_files.end()) return nullptr;
  void* block = MEM_alloc("audio test file", static_cast<std::int32_t>(it->second.size() + 1), 0);
  std::memcpy(block, it->second.data(), it->second.size());
  static_cast<char*>(block)[it->second.size()] = 0;
  if (size) *size = static_cast<std::int32_t>(it->second.size());
  return block;
}
// Leaves the path as it was given, so files are looked up in g_files under the very name the
// caller built.
bool resolve(char*, std::size_t) { return true; }
std::int32_t openArchive(const char*, std::uint32_t) { return 0; }
void closeArchive(std::int32_t) {}

// Generates the interface source from the binding table itself, so a key added there is declared
// here without a change to the test. Keys below SFXBIND_EVENTS are left out, and "pause" is the
// only event declared.
std::string variables() {
  std::string text;
  for (int key = SFXBIND_EVENTS; key < SFXBIND_KEYS; ++key)
    text += std::string("variable ") + SFXBIND_key(key).name + "\n";
  return text + "event pause\n";
}

// Starts from -1, a value no test expects, so a read that leaves v untouched cannot pass for a
// level, not even for the 0 of a muted master.
std::int32_t variable(const char* name) {
  std::int32_t v = -1;
  SFXMOD_variableValue(&SFXBIND_handle(SFXBIND_find(name)), &v);
  return v;
}

class AudioSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    // The heap and the file system outlast a test and are made only when missing; the
    // configuration is created anew each time.
    if (!HEAP_get(0)) MEM_initDefault();
    if (!FILESYS_initialised()) FILESYS_init(0, 0);
    ASSERT_TRUE(CONFIG_create());
    // The process id keeps test processes that run side by side from sharing one output file.
    wav_ = ::testing::TempDir() + "audio_system_" + std::to_string(::getpid()) + ".wav";
    SND_resetForTest();
    SFXMOD_resetForTest();
    SFXBIND_resetHandles();
    std::vector<std::uint8_t> csi;
    std::string error;
    ASSERT_TRUE(tools::compileSfxInterface(variables(), &csi, &error)) << error;
    g_files.clear();
    g_files["|kova2004.csi"] = std::string(csi.begin(), csi.end());
    // The three levels differ so that a test can tell which row reached a variable. Both master
    // keys end up in gMaster_volume: 24000 is row 0 and 20000 is the level of the SFX option. All
    // other rows are absent on purpose.
    g_files["data/audio/mix_mot.ini"] = "MASTER_MAIN=24000\nMASTER_SFX=20000\nSFX_KICK=16000\n";
    AUDIO_setFileServices({exists, load, resolve, openArchive, closeArchive});
    CONFIG_setInt("AUDIO", 1);
    CONFIG_setInt("SFX", 1);
    CONFIG_setInt("SPEECH", 0);
    CONFIG_setInt("OPTIONS/GAMEMODE", 0);
    CONFIG_setInt("OPTIONS/SFXMIX", 0);
    CONFIG_setInt("OPTIONS/GAMESFXVOLUME", 100);
    CONFIG_setString("AUDIO_WAV", wav_.c_str());
    // The roster table and the match state are globals outside the configuration, so they are put
    // back by hand.
    MATCHROSTER_getTable()->smallStadium = 0;
    g_matchState.practiceMode = 0;
  }
  void TearDown() override {
    // Also runs after a test that has already shut audio down or that had it switched off, so
    // AUDIO_shutdown has to accept a repeated call.
    AUDIO_shutdown();
    port::audioOutSelect(port::AudioDevice::Null);
    SND_resetForTest();
    std::remove(wav_.c_str());
    calllog::enable(false);
  }
  std::string wav_;
};

TEST_F(AudioSystem, SwitchedOffEverythingIsInert) {
  CONFIG_setInt("AUDIO", 0);
  // CHANTS is raised here and SFX in SetUp, so the zeros expected below show that AUDIO_init
  // clears the keys and not that they were never set.
  CONFIG_setInt("CHANTS", 1);
  AUDIO_init();
  EXPECT_FALSE(AUDIO_enabled());
  for (const char* key : {"SFX", "SPEECH", "CHANTS"}) EXPECT_EQ(CONFIG_getInt(key), 0) << key;
  EXPECT_FALSE(SND_isInitialised());
  AUDIO_beginBackEnd();
  AUDIO_pauseMatch();
  AUDIO_setSfxVolume(50);
  AUDIO_setMixTuning(31, 7);
  AUDIO_update(1, false);
  EXPECT_FALSE(MATCHSFX_loopActive(LOOP_PAUSE));
  EXPECT_FALSE(MATCHSFX_loopActive(LOOP_LOADING_MUSIC));
  EXPECT_EQ(AUDIO_mixTuning(31), 0);
}

TEST_F(AudioSystem, MixLevelsComeFromTheMixFile) {
  AUDIO_init();
  ASSERT_TRUE(AUDIO_enabled());
  EXPECT_EQ(variable("gsfx_kick_volume"), 16000);
  // Absent rows read 0x8000: the intensity clamps to 100, volumes to 0x7FFF.
  EXPECT_EQ(AUDIO_mixTuning(31), 0x8000);
  EXPECT_EQ(variable("gCrowdloop_Intensity"), 100);
  EXPECT_EQ(variable("gRain_volume"), 0x7FFF);
  // Row 0 through the SFX option's scale (100 %).
  EXPECT_EQ(variable("gMaster_volume"), 20000);  // the option's own key came last
  // A row changed at run time takes effect at once: 24000 at 100 % replaces the 20000 left by
  // start-up.
  AUDIO_setMixTuning(0, 24000);
  EXPECT_EQ(variable("gMaster_volume"), 24000);
}

TEST_F(AudioSystem, TheSfxOptionScalesTheMaster) {
  AUDIO_init();
  AUDIO_setSfxVolume(50);
  // The option scales its own level from the mix file: 20000 * 50 / 100.
  EXPECT_EQ(variable("gMaster_volume"), 10000);
  AUDIO_setSfxVolume(0);
  EXPECT_EQ(variable("gMaster_volume"), 0);
  // The mix pass scales row 0 by the same option.
  AUDIO_setSfxVolume(50);
  // The mix pass starts from row 0 instead, 24000 * 50 / 100 = 12000, so the variable holds
  // whichever of the two paths wrote last.
  AUDIO_applyMix();
  EXPECT_EQ(variable("gMaster_volume"), 12000);
}

TEST_F(AudioSystem, TheMixFileFollowsModeStadiumAndOption) {
  AUDIO_init();
  const struct {
    std::int32_t gameMode, small, option;
    const char* file;
  } cases[] = {
      {0, 0, 0, "mix_mot.ini"}, {0, 0, 1, "mix_onp.ini"}, {0, 1, 1, "mix_sml.ini"},
      {15, 1, 1, "mix_prp.ini"}, {15, 0, 0, "mix_prp.ini"},
  };
  // The cases fix a precedence: mode 15 wins over stadium and option, a small stadium wins over
  // the option, and the option decides only when neither applies.
  for (const auto& c : cases) {
    CONFIG_setInt("OPTIONS/GAMEMODE", c.gameMode);
    CONFIG_setInt("OPTIONS/SFXMIX", c.option);
    MATCHROSTER_getTable()->smallStadium = static_cast<std::uint8_t>(c.small);
    EXPECT_STREQ(AUDIO_mixFileName(), c.file) << c.gameMode << c.small << c.option;
  }
  CONFIG_setInt("OPTIONS/GAMEMODE", 0);
  CONFIG_setInt("OPTIONS/SFXMIX", 0);
  MATCHROSTER_getTable()->smallStadium = 0;
}

TEST_F(AudioSystem, FocusChangesInsideThePauseScreenKeepItsEffect) {
  AUDIO_init();
  AUDIO_pauseMatch();
  AUDIO_pause();
  // The pause page took the effect before focus was lost, so regaining focus must not end it.
  // Event 162 leaves it alone too; only 163 releases the page's hold.
  AUDIO_resume();
  EXPECT_TRUE(MATCHSFX_loopActive(LOOP_PAUSE));
  AUDIO_onMatchFlowEvent(162, nullptr);
  EXPECT_TRUE(MATCHSFX_loopActive(LOOP_PAUSE));
  AUDIO_onMatchFlowEvent(163, nullptr);
  EXPECT_FALSE(MATCHSFX_loopActive(LOOP_PAUSE));
  // Focus loss alone: regaining it ends the effect.
  AUDIO_pause();
  EXPECT_TRUE(MATCHSFX_loopActive(LOOP_PAUSE));
  AUDIO_resume();
  EXPECT_FALSE(MATCHSFX_loopActive(LOOP_PAUSE));
}

// The highlight reel takes the pause effect (event 161 on) and lets it go when
// it ends (161 off), unless a page holds it: then play's resumption (163) ends
// it. A half-time page answered before its reel starts (no front end) must
// not leave the effect held through the second half.
TEST_F(AudioSystem, TheReelsPauseEffectEndsWithTheReelUnlessAPageHoldsIt) {
  enum Step { ReelOn, ReelOff, PageOpens, PlayResumes };
  struct Case {
    const char* name;
    std::vector<std::pair<Step, bool>> steps;  // each step and the effect's state after it
  };
  const Case cases[] = {
      {"page answered at once, then the reel", {{PlayResumes, false}, {ReelOn, true}, {ReelOff, false}}},
      {"reel under the page", {{PageOpens, true}, {ReelOn, true}, {ReelOff, true}, {PlayResumes, false}}},
      {"page over the reel", {{ReelOn, true}, {PageOpens, true}, {ReelOff, true}, {PlayResumes, false}}},
      {"reel skipped by the page's answer", {{PageOpens, true}, {ReelOn, true}, {PlayResumes, false}, {ReelOff, false}}},
      {"two reels", {{ReelOn, true}, {ReelOff, false}, {ReelOn, true}, {ReelOff, false}}},
  };
  AUDIO_init();
  for (const Case& c : cases) {
    // All cases share one AUDIO_init, so each begins by releasing whatever the one before it may
    // still hold.
    AUDIO_onMatchFlowEvent(163, nullptr);
    ASSERT_FALSE(MATCHSFX_loopActive(LOOP_PAUSE)) << c.name;
    int n = 0;
    for (const auto& [step, held] : c.steps) {
      // Event 161 carries a single word, 1 when the reel starts and 0 when it ends; the other
      // steps don't use it.
      const std::int32_t word = step == ReelOn ? 1 : 0;
      switch (step) {
        case ReelOn:
        case ReelOff: MATCHSFX_onMatchEvent(161, &word); break;
        case PageOpens: AUDIO_pauseMatch(); break;
        case PlayResumes: AUDIO_onMatchFlowEvent(163, nullptr); break;
      }
      // Checked after every step, because a wrong release can be hidden by the end: in "page over
      // the reel" only step 2 shows whether the reel's end drops the page's hold.
      EXPECT_EQ(MATCHSFX_loopActive(LOOP_PAUSE), held) << c.name << ", step " << n;
      ++n;
    }
  }
}

TEST_F(AudioSystem, StartEntryExitAndShutdownInOrder) {
  calllog::enable(true);
  calllog::clear();
  AUDIO_init();
  AUDIO_beginBackEnd();
  int progress = 0;
  // The callback captures nothing and so can convert to a plain function pointer; it reaches the
  // local count through this static.
  static int* counter = &progress;
  AUDIO_preInit([] { ++*counter; });
  AUDIO_registerMatchListeners();
  AUDIO_releaseModule16();
  AUDIO_matchStart();
  AUDIO_endBackEnd();
  AUDIO_shutdown();
  EXPECT_EQ(progress, 2);
  std::vector<std::string> log;
  // Entries that begin with AUDIO_set are dropped, so the comparison covers the order of the life
  // cycle and not the volume calls made along the way.
  for (const std::string& e : calllog::take())
    if (e.rfind("AUDIO_set", 0) != 0) log.push_back(e);
  // The modules shut down in the exact reverse of their start, with SND first up and last down.
  // Leaving the match stops the chants before the speech banks are unloaded.
  const std::vector<std::string> expected = {
      "AUDIO_init", "SND_init", "MATCHSFX_init", "PBP_init", "CHANTS_init", "MUSIC_init",
      "AUDIO_beginBackEnd", "AUDIO_preInit", "PBP_loadBanks", "AUDIO_registerMatchListeners",
      "CHANTS_setupMatch", "MUSIC_registerListeners", "AUDIO_releaseModule16", "AUDIO_matchStart",
      "AUDIO_endBackEnd", "CHANTS_stop", "PBP_unloadBanks", "AUDIO_shutdown", "MUSIC_shutdown",
      "CHANTS_shutdown", "PBP_shutdown", "MATCHSFX_shutdown", "SND_shutdown"};
  EXPECT_EQ(log, expected);
  EXPECT_FALSE(SND_isInitialised());
}

}  // namespace

namespace {

// Each module draws from its own generator: another module's draws, and the
// general generator's, leave its sequence alone; one seed repeats it.
TEST(AudioRandom, ModulesDrawFromTheirOwnGenerators) {
  // Reseeds, makes the given number of music draws, then records five match effect draws. With one
  // shared generator, 100 music draws would shift those five.
  auto draws = [](int musicDraws) {
    AUDIO_seedRandom(7);
    for (int i = 0; i < musicDraws; ++i) AUDIO_random(AudioRandomModule::Music);
    std::vector<std::uint32_t> out;
    for (int i = 0; i < 5; ++i) out.push_back(AUDIO_random(AudioRandomModule::MatchSfx));
    return out;
  };
  const std::vector<std::uint32_t> alone = draws(0);
  EXPECT_EQ(draws(100), alone);
  MATH_seedRandom(3);
  const std::uint32_t first = MATH_random();
  MATH_seedRandom(3);
  // Runs between seeding the general generator and drawing from it, so neither the audio seeding
  // nor its 15 draws may move that sequence.
  draws(10);
  EXPECT_EQ(MATH_random(), first);
  // The generators differ from one another.
  AUDIO_seedRandom(7);
  // One seed serves all modules, yet it must start them apart, or chants and speech would draw in
  // step.
  EXPECT_NE(AUDIO_random(AudioRandomModule::Chants), AUDIO_random(AudioRandomModule::Speech));
}

}  // namespace
