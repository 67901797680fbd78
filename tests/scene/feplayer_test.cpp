// The menus' player viewer on the recording back-end with the shipped
// viewer scene: it draws its held figures only between init and shutdown,
// only the shown one after a pick, into its own viewport, and the idle
// figures move from frame to frame; the looks' rules on the figure records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/asyncfile.h"
#include "platform/asynchloader.h"
#include "platform/filesys.h"
#include "scene/core/scenevars.h"
#include "scene/core/sgr_object.h"
#include "scene/viewer/feplayer.h"
#include "sgr_fixture.h"

namespace scenetest {
namespace {

// The loader reads the data set the build wrote ("data/..." below the game folder).
bool underGame(char* out, const char* path, std::size_t capacity) {
  const std::string p = (std::filesystem::path(KOVA_GAME_DIR) / path).string();
  if (p.size() >= capacity) return false;
  std::memcpy(out, p.c_str(), p.size() + 1);
  return std::filesystem::exists(p);
}

class FePlayerViewer : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    ownFiles_ = !FILESYS_initialised();
    if (ownFiles_) FILESYS_init(0, 0);
    ASYNCFILE_init(ASYNCFILE_DEFAULT_REQUESTS, 0);
    System::AsynchLoader::setResolver(underGame);
    ASSERT_TRUE(System::AsynchLoader::create(nullptr, 500));
    ASSERT_TRUE(System::AsynchLoader::loadIndex("no-index.fat", 300));
    start(640, 480);
  }
  void TearDown() override {
    FEPLAYER_shutdown();
    System::AsynchLoader::destroy();
    System::AsynchLoader::setResolver(nullptr);
    ASYNCFILE_shutdown();
    if (ownFiles_) FILESYS_shutdown();
    RendererTest::TearDown();
  }
  // One frame with the viewer drawn into the rectangle; the models drawn.
  int frame(float left = 400, float top = 100, float right = 600, float bottom = 400) {
    recorder_.take();
    SGR_beginFrame(1);
    FEPLAYER_draw(left, top, right, bottom);
    SGR_endFrame();
    return count("DrawIndexedPrimitive");
  }
  bool ownFiles_ = false;
};

TEST_F(FePlayerViewer, DrawsItsShownFiguresOnlyWhileUp) {
  EXPECT_EQ(frame(), 0) << "before init";
  ASSERT_EQ(FEPLAYER_init(2), 2);
  FEPLAYER_rebuild();
  ASSERT_TRUE(FEPLAYER_sceneLoaded());
  const int both = frame();
  EXPECT_GT(both, 0);
  FEPLAYER_showPlayer(1);
  EXPECT_EQ(g_sceneVars.player[0].bOnField, 0);
  EXPECT_EQ(g_sceneVars.player[1].bOnField, 1);
  const int one = frame();
  EXPECT_GT(one, 0);
  EXPECT_EQ(one * 2, both) << "one figure of two";
  // A figure the viewer does not hold changes nothing.
  for (int outside : {2, -1, 4})
    FEPLAYER_showPlayer(outside);
  EXPECT_EQ(g_sceneVars.player[1].bOnField, 1);
  EXPECT_EQ(frame(), one);
  EXPECT_EQ(frame(500, 100, 500, 400), 0) << "an empty rectangle";
  FEPLAYER_shutdown();
  EXPECT_FALSE(FEPLAYER_sceneLoaded());
  EXPECT_EQ(frame(), 0) << "after shutdown";
}

TEST_F(FePlayerViewer, IdleFiguresMoveFromFrameToFrame) {
  FEPLAYER_init(1);
  FEPLAYER_rebuild();
  ASSERT_TRUE(FEPLAYER_sceneLoaded());
  frame();
  float first[16];
  std::memcpy(first, g_sceneVars.player[0].transform.m, sizeof first);
  for (int i = 0; i < 5; ++i) frame();
  const float* now = g_sceneVars.player[0].transform.m;
  EXPECT_GT(std::fabs(now[0] - first[0]) + std::fabs(now[8] - first[8]), 1e-4f);
  EXPECT_FLOAT_EQ(now[12], 0.0f);
  EXPECT_FLOAT_EQ(now[14], 0.0f) << "he turns on the spot";
}

TEST_F(FePlayerViewer, HoldsOneToFourFigures) {
  const struct {
    int asked, held;
  } cases[] = {{0, 1}, {1, 1}, {3, 3}, {4, 4}, {9, FEPLAYER_MAX_HELD}};
  for (const auto& c : cases) {
    EXPECT_EQ(FEPLAYER_init(c.asked), c.held) << c.asked;
    EXPECT_EQ(FEPLAYER_count(), c.held);
    EXPECT_NE(PLAYERLOOK_get(c.held - 1), nullptr);
    EXPECT_EQ(PLAYERLOOK_get(c.held), nullptr) << c.asked;
    for (int i = 0; i < FEPLAYER_MAX_HELD; ++i) {
      EXPECT_EQ(g_sceneVars.player[i].bOnField, i < c.held ? 1 : 0);
      EXPECT_EQ(g_sceneVars.player[i].nKitIndex, i);
    }
  }
  FEPLAYER_shutdown();
  EXPECT_EQ(PLAYERLOOK_get(0), nullptr);
  EXPECT_EQ(FEPLAYER_count(), 0);
}

TEST(PlayerLook, ShirtNamesAreCutOnACharacterBoundary) {
  WvFigure f{};
  const struct {
    std::string name;
    std::size_t kept;
  } cases[] = {{"Rovan", 5}, {"", 0}, {std::string(40, 'a'), 31}, {[] {
                                                                       std::string s;
                                                                       for (int i = 0; i < 20; ++i) s += "\xC3\xA9";
                                                                       return s;
                                                                     }(),
                                                                     30}};
  for (const auto& c : cases) {
    PLAYERLOOK_applyKit(&f, c.name.c_str());
    EXPECT_EQ(std::strlen(f.name1), c.kept) << c.name;
    EXPECT_EQ(std::string(f.name1), c.name.substr(0, c.kept));
    EXPECT_EQ(f.bName1, c.kept > 0 ? 1 : 0);
  }
  PLAYERLOOK_applyKit(nullptr, "x");  // no record: nothing happens
}

}  // namespace
}  // namespace scenetest
