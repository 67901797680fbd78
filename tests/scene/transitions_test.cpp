// Screen transitions without a display: the table the scene load fills by the
// teams' leagues and transition ids, files that are refused whole, the start
// event, the frame count the presentation times itself by, and the frames
// shown at 60 a second of the (virtual) timer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "match/matchevent.h"
#include "match/roster.h"
#include "platform/asyncfile.h"
#include "platform/asynchloader.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "platform/pack.h"
#include "platform/timer.h"
#include "port/addr32.h"
#include "scene/core/scenevars.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_model.h"
#include "scene/core/sgrtex.h"
#include "scene/effects/transitions.h"
#include "scene/effects/tvb.h"
#include "tools/fileutil.h"
#include "tools/lz_writer.h"
#include "tools/tvb_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

fs::path& fileRoot() {
  static fs::path p;
  return p;
}

bool underRoot(char* out, const char* path, std::size_t capacity) {
  const std::string p = (fileRoot() / path).string();
  if (p.size() >= capacity) return false;
  std::memcpy(out, p.c_str(), p.size() + 1);
  return fs::exists(p);
}

Bytes transition(const std::string& source) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(tools::writeTransition(source, &out, &error)) << error;
  return out;
}

const char* kFade = "frames 10\ncamera 60 1 100\nobject\n quad -14 -9 14 9 -10 0xFF000000 alpha 0 1\nend\n";

// The record of an entry of an unrelocated file, by its id.
std::size_t recordOf(const Bytes& b, std::uint32_t id) {
  for (std::size_t at = 0; at + 16 <= b.size(); at += 4)
    if (b[at] == (id & 0xFF) && b[at + 1] == (id >> 8 & 0xFF) && b[at + 2] == (id >> 16 & 0xFF) &&
        b[at + 3] == id >> 24 && (b[at + 4] & 2))
      return at;
  return std::string::npos;
}
void word(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Where an entry's data starts in an unrelocated file.
std::size_t dataAt(const Bytes& b, std::uint32_t id) {
  const std::size_t r = recordOf(b, id);
  return r + (b[r + 12] | b[r + 13] << 8 | b[r + 14] << 16 | std::size_t(b[r + 15]) << 24);
}

std::vector<std::vector<std::int32_t>>& started() {
  static std::vector<std::vector<std::int32_t>> events;
  return events;
}

void onStarted(int, const void* payload) {
  started().push_back({MATCHEVENT_payloadWord(payload, 0), MATCHEVENT_payloadWord(payload, 1)});
}

// A block of the platform heap (below 4 GB) holding the bytes.
struct LowCopy {
  explicit LowCopy(const Bytes& b) : size(b.size()) {
    data = MEM_alloc("test tvb", static_cast<std::int32_t>(b.size() + 16), 0);
    std::memcpy(data, b.data(), b.size());
  }
  ~LowCopy() { MEM_free(data); }
  void* data;
  std::size_t size;
};

class Transitions : public testing::Test {
 protected:
  void SetUp() override {
    heapOwned_ = MEM_initDefault() != 0;
    ASSERT_TRUE(CONFIG_create());
    ownFiles_ = !FILESYS_initialised();
    if (ownFiles_) FILESYS_init(0, 0);
    ASYNCFILE_init(ASYNCFILE_DEFAULT_REQUESTS, 0);
    fileRoot() = fs::temp_directory_path() / ("transitions_" + std::to_string(::getpid()));
    fs::create_directories(fileRoot());
    System::AsynchLoader::setResolver(underRoot);
    ASSERT_TRUE(System::AsynchLoader::create(nullptr, 500));
    ASSERT_TRUE(System::AsynchLoader::loadIndex("no-index.fat", 300));
    MATCHROSTER_reset();
    MATCHEVENT_clearAll();
    MATCHEVENT_register(TRANSITION_EVENT_STARTED, 8, onStarted);
    started().clear();
    std::memset(&g_sceneVars, 0, sizeof g_sceneVars);
    TIMER_setManual(true);
    TIMER_init(100);
  }
  void TearDown() override {
    TRANSITION_release();
    CONFIG_setInt("DISABLE_TRANSITIONS", 0);
    MATCHEVENT_clearAll();
    TIMER_stop();
    TIMER_setManual(false);
    System::AsynchLoader::destroy();
    System::AsynchLoader::setResolver(nullptr);
    ASYNCFILE_shutdown();
    if (ownFiles_) FILESYS_shutdown();
    fs::remove_all(fileRoot());
    if (heapOwned_) MEM_teardown();
  }

  // Loose files are looked up by their lower-case names.
  static void write(std::string name, const Bytes& bytes) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::ofstream(fileRoot() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Every generic file of the table, each a fade of its own length.
  static void writeGenericFiles() {
    int frames = 10;
    for (const char* name : {"Fade_From_Black.tvb", "Fade_To_Black.tvb", "CrossFade.tvb", "GBW_KOVAlogo.tvb",
                             "Simple_Wipe.tvb", "kova_logo.tvb", "team_home_wipe.tvb", "team_away_wipe.tvb"}) {
      std::string source = kFade;
      source.replace(source.find("10"), 2, std::to_string(frames++));
      write(name, transition(source));
    }
  }
  static void load() {
    ASSERT_TRUE(System::AsynchLoader::open(100));
    TRANSITION_loadFiles();
    System::AsynchLoader::loadAll(nullptr);
    System::AsynchLoader::close();
  }
  static void teams(std::int32_t homeLeague, std::int32_t awayLeague, std::int32_t homeId, std::int32_t awayId) {
    MATCHROSTER_getSide(0)->leagueId = homeLeague;
    MATCHROSTER_getSide(1)->leagueId = awayLeague;
    g_sceneVars.kit[WV_KIT_HOME].transitionId = homeId;
    g_sceneVars.kit[WV_KIT_AWAY].transitionId = awayId;
  }

  bool heapOwned_ = false;
  bool ownFiles_ = false;
};

// The team places and number 11 by the teams: league 78 on either side, a
// team without a transition id, both, one or none of the team logo files, and
// the league logo only for two teams of one league that has a file.
TEST_F(Transitions, TheTeamPlacesFollowLeaguesIdsAndTheFilesThatExist) {
  writeGenericFiles();
  write("team_home_logo_0012.tvb", transition(kFade));
  write("team_away_logo_0034.tvb", transition(kFade));
  write("team_away_logo_0056.tvb", transition(kFade));
  write("league_logo_005.tvb", transition(kFade));
  const struct {
    std::int32_t homeLeague, awayLeague, homeId, awayId;
    const char* home;  // the file of 7/0, 13/0, 15/0
    const char* away;  // the file of 7/1, 13/1, 16/0
    std::int32_t homeKind, awayKind;
    bool overrides;
    const char* eleven;
    std::int32_t elevenKind;
  } cases[] = {
      {78, 5, 12, 34, "Simple_Wipe.tvb", "Simple_Wipe.tvb", 6, 6, false, "kova_logo.tvb", 0},
      {5, 78, 12, 34, "Simple_Wipe.tvb", "Simple_Wipe.tvb", 6, 6, false, "kova_logo.tvb", 0},
      {5, 5, 0, 34, "Simple_Wipe.tvb", "Simple_Wipe.tvb", 2, 3, false, "kova_logo.tvb", 0},
      {5, 5, 12, 34, "team_home_logo_0012.tvb", "team_away_logo_0034.tvb", 4, 5, false, "league_logo_005.tvb", 1},
      {5, 5, 12, 56, "team_home_logo_0012.tvb", "team_away_logo_0056.tvb", 4, 5, false, "league_logo_005.tvb", 1},
      {5, 5, 13, 34, "team_home_wipe.tvb", "team_away_wipe.tvb", 2, 3, true, "league_logo_005.tvb", 1},
      {5, 6, 12, 34, "team_home_logo_0012.tvb", "team_away_logo_0034.tvb", 4, 5, false, "kova_logo.tvb", 0},
      {7, 7, 12, 34, "team_home_logo_0012.tvb", "team_away_logo_0034.tvb", 4, 5, false, "kova_logo.tvb", 0},
  };
  const std::int32_t homePlaces[3][2] = {{7, 0}, {13, 0}, {15, 0}};
  const std::int32_t awayPlaces[3][2] = {{7, 1}, {13, 1}, {16, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.homeLeague << "/" << c.awayLeague << " ids " << c.homeId << "/" << c.awayId);
    TRANSITION_release();
    teams(c.homeLeague, c.awayLeague, c.homeId, c.awayId);
    load();
    for (const auto& p : homePlaces) {
      EXPECT_STREQ(TRANSITION_placeName(p[0], p[1]), c.home);
      EXPECT_EQ(TRANSITION_placeKind(p[0], p[1]), c.homeKind);
      EXPECT_NE(TRANSITION_placeFile(p[0], p[1]), nullptr);
    }
    for (const auto& p : awayPlaces) {
      EXPECT_STREQ(TRANSITION_placeName(p[0], p[1]), c.away);
      EXPECT_EQ(TRANSITION_placeKind(p[0], p[1]), c.awayKind);
    }
    EXPECT_EQ(TRANSITION_overrideFlag(0), c.overrides);
    EXPECT_EQ(TRANSITION_overrideFlag(1), c.overrides);
    EXPECT_STREQ(TRANSITION_placeName(11, 0), c.eleven);
    EXPECT_EQ(TRANSITION_placeKind(11, 0), c.elevenKind);
    // The fixed places; the single-sided ones are empty on side 1.
    EXPECT_STREQ(TRANSITION_placeName(4, 0), "CrossFade.tvb");
    EXPECT_STREQ(TRANSITION_placeName(10, 0), "GBW_KOVAlogo.tvb");
    EXPECT_EQ(TRANSITION_placeFile(4, 1), nullptr);
    EXPECT_EQ(TRANSITION_placeFile(0, 0), nullptr);
    EXPECT_EQ(TRANSITION_placeFile(5, 0), nullptr);
    // One file shared by several places.
    EXPECT_EQ(TRANSITION_placeFile(2, 0), TRANSITION_placeFile(12, 0));
  }
}

// Playing: the start event carries the place's kind and the value, the frame
// count is the file's until the next start, an empty place ends the running
// transition without an event, and the test switch stops new starts only.
TEST_F(Transitions, PlayingAnnouncesTheKindAndGivesTheFrameCount) {
  writeGenericFiles();
  teams(78, 5, 12, 34);
  load();
  EXPECT_EQ(TRANSITION_getFrameCount(), -1);
  TRANSITION_play(7, 1, 3.75f);
  ASSERT_EQ(started().size(), 1u);
  EXPECT_EQ(started()[0], (std::vector<std::int32_t>{6, 3}));
  EXPECT_EQ(TRANSITION_getFrameCount(), 14);  // Simple_Wipe.tvb, the fifth file written
  TRANSITION_playDefault(2, 0.0f);           // Fade_To_Black.tvb
  EXPECT_EQ(TRANSITION_getFrameCount(), 11);
  TRANSITION_playDefault(2, 0.0f);  // the same shared file again
  EXPECT_EQ(TRANSITION_getFrameCount(), 11);
  EXPECT_EQ(started().size(), 3u);
  TRANSITION_playDefault(5, 0.0f);  // an empty place
  EXPECT_EQ(TRANSITION_getFrameCount(), -1);
  TRANSITION_play(3, 1, 0.0f);  // side 1 of a single-sided number
  EXPECT_EQ(TRANSITION_getFrameCount(), -1);
  TRANSITION_play(99, 0, 0.0f);
  EXPECT_EQ(started().size(), 3u);
  TRANSITION_playDefault(4, 0.0f);
  CONFIG_setInt("DISABLE_TRANSITIONS", 1);
  TRANSITION_playDefault(1, 0.0f);
  EXPECT_EQ(TRANSITION_getFrameCount(), 12);  // the cross-fade runs on
  EXPECT_EQ(started().size(), 4u);
}

// The logo pages go to the sides by the kits' transition ids (equal ids: home
// takes the second page), and with the generic team wipes in use each team
// wipe carries its own side's logo: number 16, the away wipe, the away one.
TEST_F(Transitions, TeamWipesCarryTheLogoOfTheirSide) {
  writeGenericFiles();
  int shapeA = 0, shapeB = 0;
  SgrPage pageA{}, pageB{};
  pageA.shape = &shapeA;
  pageB.shape = &shapeB;
  SgrPageSet setA{}, setB{};
  setA.pages[0] = &pageA;
  setA.count = 1;
  setB.pages[0] = &pageB;
  setB.count = 1;
  auto object = std::make_unique<SgrRenderObject>();
  object->pageSets[0] = &setA;
  object->pageSets[1] = &setB;
  object->pageSetCount = 2;
  const struct {
    std::int32_t homeId, awayId;
    void* home;
  } ids[] = {{12, 34, &shapeA}, {34, 12, &shapeB}, {20, 20, &shapeB}};
  for (const auto& c : ids) {
    teams(5, 5, c.homeId, c.awayId);
    RMTransitions_Init_Textures(object.get(), nullptr);
    EXPECT_EQ(TRANSITION_getTeamLogo(0), c.home) << c.homeId << "/" << c.awayId;
    EXPECT_EQ(TRANSITION_getTeamLogo(1), c.home == &shapeA ? static_cast<void*>(&shapeB) : &shapeA);
    EXPECT_EQ(TRANSITION_getTeamLogo(7), TRANSITION_getTeamLogo(1));
  }
  teams(5, 5, 12, 34);  // no team logo files: the generic wipes
  RMTransitions_Init_Textures(object.get(), nullptr);
  load();
  ASSERT_TRUE(TRANSITION_overrideFlag(0));
  const struct {
    std::int32_t number, side;
    void* logo;
  } plays[] = {{7, 0, &shapeA}, {7, 1, &shapeB}, {13, 0, &shapeA}, {13, 1, &shapeB},
               {15, 0, &shapeA}, {16, 0, &shapeB}, {2, 0, nullptr},      {11, 0, nullptr}};
  for (const auto& p : plays) {
    TRANSITION_play(p.number, p.side, 0.0f);
    ASSERT_TRUE(TRANSITION_isRunning()) << p.number;
    EXPECT_EQ(TRANSITION_runningOverride(), p.logo) << p.number << "/" << p.side;
  }
  // The same places without logo pages show no logo.
  object->pageSetCount = 0;
  RMTransitions_Init_Textures(object.get(), nullptr);
  TRANSITION_play(7, 0, 0.0f);
  EXPECT_EQ(TRANSITION_runningOverride(), nullptr);
}

// Frames at 60 a second of a 100-tick timer: 0.6 frames a tick, integer part.
// The update that first asks for the frame count draws nothing and marks the
// end; the next frees the transition. A count of 0 ends at once the same way.
TEST_F(Transitions, FramesFollowTheTimerAndTheEndTakesTwoUpdates) {
  write("Fade_To_Black.tvb", transition(kFade));  // 10 frames
  load();
  TRANSITION_playDefault(2, 0.0f);
  const struct {
    int ticks;  // since the start
    int frame;
  } steps[] = {{0, 0}, {1, 0}, {2, 1}, {5, 3}, {9, 5}, {15, 9}, {16, 9}};
  int now = 0;
  for (const auto& s : steps) {
    TIMER_advance(s.ticks - now);
    now = s.ticks;
    TRANSITION_update();
    EXPECT_EQ(TRANSITION_runningLastFrame(), s.frame) << s.ticks;
    EXPECT_TRUE(TRANSITION_isRunning());
  }
  TIMER_advance(1);  // 17 ticks: frame 10
  TRANSITION_update();
  EXPECT_TRUE(TRANSITION_isRunning());
  EXPECT_EQ(TRANSITION_getFrameCount(), 10);
  TRANSITION_update();
  EXPECT_FALSE(TRANSITION_isRunning());
  EXPECT_EQ(TRANSITION_getFrameCount(), -1);

  // A count of 0: nothing is drawn, the transition ends at the next update.
  TRANSITION_release();
  Bytes zero = transition(kFade);
  word(zero, dataAt(zero, Effects::TVB_GLOB) + 4, 0);
  write("Fade_To_Black.tvb", zero);
  load();
  TRANSITION_playDefault(2, 0.0f);
  EXPECT_EQ(TRANSITION_getFrameCount(), 0);
  TRANSITION_update();
  EXPECT_TRUE(TRANSITION_isRunning());
  EXPECT_EQ(TRANSITION_runningLastFrame(), 0);
  TRANSITION_update();
  EXPECT_FALSE(TRANSITION_isRunning());
}

// Files are refused whole, with the field named: a tree that does not hold,
// a missing global or camera record, a mesh without a required entry, counts
// beyond their arrays, an index past its array, opacities short of the frame
// count, and packed data that does not unpack to its stated size.
TEST_F(Transitions, BadFilesAreRefusedNamingTheField) {
  const Bytes good = transition(
      "frames 4\ncamera 60 1 100\ntexture 0 name noiz\nobject\n move 0 0 1 0\n"
      " quad -1 -1 1 1 -10 0xFF102030 texture 0 alpha 0 1\nend\n");
  {
    LowCopy c(good);
    char fault[128] = {};
    ASSERT_TRUE(Effects::TVB_prepare(c.data, c.size, fault, sizeof fault)) << fault;
    EXPECT_EQ(Effects::TVB_frameCount(c.data), 4);
    // Relocated already: preparing again changes nothing and still holds.
    const Bytes before(static_cast<std::uint8_t*>(c.data), static_cast<std::uint8_t*>(c.data) + c.size);
    ASSERT_TRUE(Effects::TVB_prepare(c.data, c.size, fault, sizeof fault)) << fault;
    EXPECT_EQ(0, std::memcmp(before.data(), c.data, c.size));
  }
  using Effects::tvbIndexed;
  using Effects::tvbTag;
  struct Case {
    const char* field;
    std::function<void(Bytes&)> edit;
  };
  const std::vector<Case> cases = {
      {"chunk tree", [](Bytes& b) { word(b, 12, 0x7FFFFFF0u); }},
      {"GLOB", [](Bytes& b) { word(b, recordOf(b, Effects::TVB_GLOB), tvbTag('G', 'L', 'O', 'X')); }},
      {"CAMR", [](Bytes& b) { word(b, recordOf(b, Effects::TVB_CAMR) + 8, 40); }},
      {"GLOB frame count", [](Bytes& b) { word(b, dataAt(b, Effects::TVB_GLOB) + 4, 0x80000000u); }},
      {"MD matrix", [](Bytes& b) { word(b, dataAt(b, Effects::TVB_GLOB) + 4, 5); }},
      {"object 0 mesh 0: VTFA", [](Bytes& b) { word(b, recordOf(b, Effects::TVB_VTFA), 0x41414141u); }},
      {"object 0 mesh 0: VTFA", [](Bytes& b) { word(b, dataAt(b, Effects::TVB_USER) + 16, 3); }},
      {"object 0 mesh 0: USER triangle count", [](Bytes& b) { word(b, dataAt(b, Effects::TVB_USER) + 16, 0xFFFFFFFFu); }},
      {"object 0 mesh 0: VTFA index", [](Bytes& b) { word(b, dataAt(b, Effects::TVB_VTFA) + 8, 4); }},
      {"object 0 mesh 0: UVFA index", [](Bytes& b) { word(b, dataAt(b, Effects::TVB_UVFA), 9); }},
      {"object 0 mesh 0: CO index", [](Bytes& b) { word(b, dataAt(b, tvbIndexed('C', 'O', 0)) + 20, 1); }},
      {"object 0 mesh 0: ALPH", [](Bytes& b) { word(b, recordOf(b, Effects::TVB_ALPH) + 8, 12); }},
      {"object 0 mesh 0: TN", [](Bytes& b) { word(b, recordOf(b, tvbIndexed('T', 'N', 0)), 0x41410000u); }},
      {"object 0 mesh 0: TN name", [](Bytes& b) { b[dataAt(b, tvbIndexed('T', 'N', 0)) + 4] = 'x'; }},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    c.edit(bad);
    LowCopy copy(bad);
    char fault[128] = {};
    EXPECT_FALSE(Effects::TVB_prepare(copy.data, copy.size, fault, sizeof fault)) << c.field;
    EXPECT_STREQ(fault, c.field);
  }

  // Through the loader: a damaged file leaves its place empty and plays nothing;
  // a packed file plays from its unpacked copy; a packed block claiming more
  // than it holds is refused.
  Bytes packed, damaged = good;
  std::string error;
  ASSERT_TRUE(tools::packLz(good, &packed, &error)) << error;
  word(damaged, dataAt(damaged, Effects::TVB_VTFA), 7);
  Bytes lying = packed;
  lying[4] = static_cast<std::uint8_t>(lying[4] + 1);  // the stated size's low byte, one more
  write("Fade_From_Black.tvb", packed);
  write("Fade_To_Black.tvb", damaged);
  write("CrossFade.tvb", lying);
  load();
  EXPECT_NE(TRANSITION_placeFile(1, 0), nullptr);
  EXPECT_EQ(TRANSITION_placeFile(2, 0), nullptr);
  EXPECT_EQ(TRANSITION_placeFile(4, 0), nullptr);
  TRANSITION_playDefault(1, 0.0f);
  EXPECT_EQ(TRANSITION_getFrameCount(), 4);
  TRANSITION_playDefault(2, 0.0f);
  EXPECT_EQ(TRANSITION_getFrameCount(), -1);
  EXPECT_EQ(started().size(), 1u);
}

// Every shipped source builds into a file the viewer accepts.
TEST_F(Transitions, TheShippedSourcesBuildIntoAcceptedFiles) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(KOVA_DATA_SRC) / "scene/transitions")) {
    Bytes text;
    std::string error;
    ASSERT_TRUE(tools::readFile(entry.path().string(), &text, &error)) << error;
    Bytes out;
    ASSERT_TRUE(tools::writeTransition(std::string(text.begin(), text.end()), &out, &error))
        << entry.path() << ": " << error;
    LowCopy copy(out);
    char fault[128] = {};
    EXPECT_TRUE(Effects::TVB_prepare(copy.data, copy.size, fault, sizeof fault)) << entry.path() << ": " << fault;
    EXPECT_GT(Effects::TVB_frameCount(copy.data), 5) << entry.path();
    ++count;
  }
  EXPECT_EQ(count, 8);
  std::string error;
  Bytes out;
  const struct {
    const char* source;
    const char* message;
  } bad[] = {{"camera 60 1 100\n", "line 0: no \"frames\" line"},
             {"frames 4\ncamera 60 1 100\nobject\n quad 0 0 1 1 -1 0xFF000000 texture 3\nend\n",
              "line 0: a quad uses texture 3, which is not given"},
             {"frames 4\ncamera 60 1 100\nobject\n", "line 0: \"end\" missing at the end"},
             {"frames 4\ncamera 60 1 100\ntexture 0 card 48 000000FF FFFFFFFF\n",
              "line 3: texture N card <size, a power of two 8-256> <RRGGBBAA> <RRGGBBAA>"}};
  for (const auto& b : bad) {
    EXPECT_FALSE(tools::writeTransition(b.source, &out, &error)) << b.source;
    EXPECT_EQ(error, b.message);
  }
}

}  // namespace
