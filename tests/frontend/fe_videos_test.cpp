// The menus' videos by name: which file a name plays (letter case, the
// language and encoding fall-backs, the shared intro file), the logo's one
// step to the intro, what happens around a video, and the Extras page's list
// over a set of files and over the shipped data.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fe_fixture.h"
#include "frontend/fe_shell.h"
#include "frontend/fe_videos.h"
#include "platform/config.h"
#include "platform/guirequests.h"

namespace {

std::set<std::string> g_files;
std::vector<std::pair<std::string, bool>> g_played;
std::vector<bool> g_cursor;
bool g_cursorShown = true;
// With it set the files are looked up in the shipped data set.
bool g_shipped = false;

bool exists(const char* path) {
  std::string p = path;
  if (!g_shipped) return g_files.count(p) != 0;
  for (char& c : p)
    if (c == '\\') c = '/';
  const std::string prefix = "data/";
  if (p.rfind(prefix, 0) != 0) return false;
  return std::filesystem::exists(std::string(KOVA_GAME_DATA) + "/" + p.substr(prefix.size()));
}

FeShellServices makeShell() {
  FeShellServices s{};
  s.fileExists = exists;
  s.cursorShown = [] { return g_cursorShown; };
  s.showCursor = [](bool shown) {
    g_cursorShown = shown;
    g_cursor.push_back(shown);
  };
  return s;
}
const FeShellServices kShell = makeShell();

class FeVideos : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fetest::heapAndConfig());
    FE_setShellServices(&kShell);
    FEVIDEOS_setPlayer([](const char* path, bool skippable) { g_played.emplace_back(path, skippable); });
    g_files.clear();
    g_played.clear();
    g_cursor.clear();
    g_cursorShown = true;
    g_shipped = false;
    CONFIG_setString("VIDEO_ENCODE", "p");
    CONFIG_setString("VIDEO_INTRO", "eng");
    CONFIG_setString("OPTIONS/TEXT_LANGUAGE", "fre");
  }
  void TearDown() override {
    FEVIDEOS_setPlayer(nullptr);
    FE_setShellServices(nullptr);
  }
  static void play(const std::string& params) { EXPECT_TRUE(GUI::gameCommand("video_play", params.c_str())); }
  static std::string available() {
    System::KovaString reply;
    GUI::dataRequest("data_available_videos", reply);
    return reply.c_str();
  }
  static std::vector<std::string> played() {
    std::vector<std::string> out;
    for (const auto& p : g_played) out.push_back(p.first);
    return out;
  }
};

using Files = std::vector<std::string>;

TEST_F(FeVideos, TheFileANamePlays) {
  struct Case {
    const char* what;
    const char* request;
    const char* encoding;  // null: unset
    Files files;
    Files plays;
  };
  const Case cases[] = {
      {"a name in lower case", "video=intro", "p", {"data\\locale\\int_engp.kyp"}, {"data\\locale\\int_engp.kyp"}},
      {"the attract loop shares the intro's file", "video=ATTRACT", "p", {"data\\locale\\int_engp.kyp"},
       {"data\\locale\\int_engp.kyp"}},
      {"the language of the entry's key first", "video=WHATS_NEW", "p",
       {"data\\locale\\wn_engp.kyp", "data\\locale\\wn_frep.kyp"}, {"data\\locale\\wn_frep.kyp"}},
      {"then English", "video=WHATS_NEW", "p", {"data\\locale\\wn_engp.kyp", "data\\locale\\wn_fren.kyp"},
       {"data\\locale\\wn_engp.kyp"}},
      {"then the other encoding", "video=WHATS_NEW", "p", {"data\\locale\\wn_fren.kyp"},
       {"data\\locale\\wn_fren.kyp"}},
      {"the only p file with encoding n", "video=QBX", "n", {"data\\locale\\qbx_p.kyp"}, {"data\\locale\\qbx_p.kyp"}},
      {"an unset encoding is p", "video=DRUVEX", nullptr, {"data\\locale\\druvex_n.kyp", "data\\locale\\druvex_p.kyp"},
       {"data\\locale\\druvex_p.kyp"}},
      {"no file of the name", "video=QBX", "p", {"data\\locale\\druvex_p.kyp"}, {}},
      {"a name not in the table", "video=CREDITS", "p", {"data\\locale\\credits_p.kyp"}, {}},
      {"no name", "from=main", "p", {"data\\locale\\int_engp.kyp"}, {}},
  };
  for (const Case& c : cases) {
    g_files = std::set<std::string>(c.files.begin(), c.files.end());
    g_played.clear();
    if (c.encoding)
      CONFIG_setString("VIDEO_ENCODE", c.encoding);
    else
      CONFIG_remove("VIDEO_ENCODE");
    play(c.request);
    EXPECT_EQ(played(), c.plays) << c.what;
  }
}

TEST_F(FeVideos, TheLogoThenTheIntroOnce) {
  g_files = {"data\\locale\\halvol_engp.kyp", "data\\locale\\int_engp.kyp"};
  play("video=HALVO_LOGO&from=extras/01_videos");
  ASSERT_EQ(g_played.size(), 2u);
  EXPECT_EQ(g_played[0], std::make_pair(std::string("data\\locale\\halvol_engp.kyp"), false)) << "not skippable";
  EXPECT_EQ(g_played[1], std::make_pair(std::string("data\\locale\\int_engp.kyp"), true));
  EXPECT_STREQ(FEVIDEOS_returnPage(), "extras/01_videos") << "the intro returns where the logo would";
  // Only the exact name chains: in another case the logo plays alone.
  g_played.clear();
  play("video=halvo_logo&from=main");
  EXPECT_EQ(played(), Files{"data\\locale\\halvol_engp.kyp"});
  // Without the logo's file the intro still follows.
  g_files = {"data\\locale\\int_engp.kyp"};
  g_played.clear();
  play("video=HALVO_LOGO");
  EXPECT_EQ(played(), Files{"data\\locale\\int_engp.kyp"});
}

TEST_F(FeVideos, AroundEveryVideo) {
  // The cursor is hidden while the video plays and then shown as it was,
  // whether anything played or not.
  for (const bool shown : {true, false}) {
    g_cursorShown = shown;
    g_cursor.clear();
    play("video=NONE");
    EXPECT_FALSE(g_cursor.empty());
    EXPECT_FALSE(g_cursor.front());
    EXPECT_EQ(g_cursorShown, shown);
  }
}

TEST_F(FeVideos, TheExtrasList) {
  g_files = {"data\\locale\\qbx_p.kyp", "data\\locale\\qel_engp.kyp", "data\\locale\\druvex_n.kyp",
             "data\\locale\\nostrik_p.kyp", "data\\locale\\int_engp.kyp"};
  // Only the configured encoding counts; the numbering stays dense; the
  // videos without a menu text are never listed.
  EXPECT_EQ(available(),
            "video0=$10724&video_name0=QBX&video1=$10727&video_name1=QEL&video2=$10730&video_name2=NOSTRIK"
            "&total_video=3");
  CONFIG_setString("VIDEO_ENCODE", "n");
  EXPECT_EQ(available(), "video0=$10729&video_name0=DRUVEX&total_video=1");
  g_files.clear();
  EXPECT_EQ(available(), "total_video=0");
}

TEST_F(FeVideos, TheShippedDataListsTheTwoTrailers) {
  g_shipped = true;
  CONFIG_setString("VIDEO_ENCODE", "p");
  EXPECT_EQ(available(), "video0=$10724&video_name0=QBX&video1=$10729&video_name1=DRUVEX&total_video=2");
  CONFIG_setString("OPTIONS/TEXT_LANGUAGE", "eng");
  play("video=HALVO_LOGO&from=main");
  EXPECT_EQ(played(), (Files{"data\\locale\\halvol_engp.kyp", "data\\locale\\int_engp.kyp"}));
}

}  // namespace
