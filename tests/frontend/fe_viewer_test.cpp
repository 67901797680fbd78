// The 3D player viewer's handlers on the shipped database: the players held
// from the look keys or from the database, the figure shown, the look keys'
// rules (sleeves, goalkeeper kit) and the 3D control while the viewer is down.
#include <gtest/gtest.h>

#include <string>

#include "db/loaded.h"
#include "frontend/fe_viewer.h"
#include "scene/core/scenevars.h"
#include "scene/viewer/feplayer.h"
#include "shipped_db.h"

namespace {

namespace db = DB::PELUX;

class FeViewer : public fetest::ShippedDatabase {
 protected:
  void TearDown() override {
    command("game_3Dplayer_shutdown", "1");
    fetest::ShippedDatabase::TearDown();
  }
  static void command(const char* name, const std::string& parameters) {
    EXPECT_TRUE(GUI::gameCommand(name, parameters.c_str())) << name;
  }
  static const WvFigure& figure(int i) { return g_sceneVars.player[i]; }
  // Two players of club 1 with their rows.
  static db::RecordList clubPlayers() {
    const db::RecordList links = rows("teamplayerlinks", "teamid", 1);
    EXPECT_GE(links.size(), 2);
    return links;
  }
};

TEST_F(FeViewer, HoldsOnePlayerFromTheLookKeys) {
  command("game_3Dplayer_init", "headtypeid=7&hairid=3&haircolourid=2&facialhairstyle=4&height=190&socktype=5&boottype=6");
  EXPECT_TRUE(FE_viewerActive());
  EXPECT_EQ(FE_viewerCount(), 1);
  EXPECT_EQ(FEPLAYER_count(), 1);
  const WvFigure& f = figure(0);
  EXPECT_EQ(f.nHeadTypeID, 7);
  EXPECT_EQ(f.nHairTypeHiDetID, 3);
  EXPECT_EQ(f.nHairTypeID, 3) << "the other hair words follow the first";
  EXPECT_EQ(f.nHairTextureID, 3);
  EXPECT_EQ(f.nHairColourID, 2);
  EXPECT_EQ(f.nFacialHairStyleID, 4);
  EXPECT_EQ(f.nHeightCm, 190);
  EXPECT_EQ(f.nWeightKg, 80);
  EXPECT_GT(f.fScaleVertical, 1.0f) << "a tall player";
  EXPECT_EQ(f.bSSocks, 1);
  EXPECT_EQ(f.iCleatID, 6);
  EXPECT_EQ(f.bRCollar, 1) << "kit style 1";
  EXPECT_EQ(f.bOnField, 1);
  EXPECT_EQ(FE_viewerTeam(), 1);

  // An update without "show_player" applies the keys again; absent ones stay.
  command("game_3Dplayer_update", "hairid=9&team=11");
  EXPECT_EQ(figure(0).nHairTypeID, 9);
  EXPECT_EQ(figure(0).nHeadTypeID, 7);
  EXPECT_EQ(FE_viewerTeam(), 11);
}

TEST_F(FeViewer, HoldsUpToFourPlayersFromTheDatabase) {
  const db::RecordList links = clubPlayers();
  const std::int32_t first = links[0].getInt("playerid"), second = links[1].getInt("playerid");
  command("game_3Dplayer_init",
          "player_id1=" + std::to_string(first) + "&team_id1=1&player_id2=" + std::to_string(second) + "&team_id2=1");
  ASSERT_EQ(FE_viewerCount(), 2);
  for (int k = 0; k < 2; ++k) {
    const db::RecordList row = rows("players", "playerid", k == 0 ? first : second);
    ASSERT_EQ(row.size(), 1);
    const WvFigure& f = figure(k);
    EXPECT_EQ(f.nPlayerId, k == 0 ? first : second);
    EXPECT_EQ(f.nHeightCm, row[0].getInt("height"));
    EXPECT_EQ(f.nWeightKg, row[0].getInt("weight"));
    EXPECT_EQ(f.nHairTypeID, row[0].getInt("hairtypeid"));
    EXPECT_EQ(f.nSockType, row[0].getInt("legtypeid"));
    EXPECT_STREQ(f.name1, row[0].getString("surname").c_str());
    EXPECT_EQ(f.bGoalkeeper, 0);
    EXPECT_EQ(f.bSleeveShortLeft, 1);
    EXPECT_EQ(f.nKitIndex, k);
    EXPECT_EQ(f.bOnField, 1);
  }

  // "player_id3" is missing: counting stops at 2 whatever follows; and at
  // most four are read.
  command("game_3Dplayer_init", "player_id1=" + std::to_string(first) + "&player_id2=1&player_id4=3");
  EXPECT_EQ(FE_viewerCount(), 2);
  command("game_3Dplayer_init", "player_id1=999999&player_id2=2&player_id3=3&player_id4=4&player_id5=5&player_id6=6");
  EXPECT_EQ(FE_viewerCount(), FEPLAYER_MAX_HELD);
  // A player without a row reads 0 everywhere.
  EXPECT_EQ(figure(0).nHeightCm, 0);
  EXPECT_STREQ(figure(0).name1, "");
}

TEST_F(FeViewer, ShowPlayerPicksOneOfTheHeldOnly) {
  command("game_3Dplayer_init", "player_id1=1&player_id2=2&player_id3=3");
  command("game_3Dplayer_update", "show_player=1");
  EXPECT_EQ(figure(0).bOnField, 0);
  EXPECT_EQ(figure(1).bOnField, 1);
  EXPECT_EQ(figure(2).bOnField, 0);
  for (const char* outside : {"show_player=3", "show_player=-1", "show_player=99999"}) {
    command("game_3Dplayer_update", outside);
    EXPECT_EQ(figure(1).bOnField, 1) << outside;
    EXPECT_EQ(figure(0).bOnField + figure(2).bOnField, 0) << outside;
  }
}

TEST_F(FeViewer, LongSleevesNeedTheTextIdAfterTheFirstCharacter) {
  const struct {
    const char* parameters;
    int longSleeves;
  } cases[] = {{"longsleeve=$3214", 1}, {"longsleeve=x3214", 1}, {"longsleeve=3214", 0},
               {"longsleeve=$3215", 0}, {"height=180", 0}};
  for (const auto& c : cases) {
    command("game_3Dplayer_init", c.parameters);
    EXPECT_EQ(figure(0).bSleeveLongLeft, c.longSleeves) << c.parameters;
    EXPECT_EQ(figure(0).bSleeveShortLeft, 1 - c.longSleeves) << c.parameters;
  }
}

TEST_F(FeViewer, AGoalkeepersGenericKitShowsAsTheFirst) {
  // Club 1 with a generic kit 5100 and no goalkeeper kit of that number:
  // the outfield kit keeps 5100, the goalkeeper's generic kit (5100 here)
  // shows as 5000.
  db::SetInt generic("generickitid", 5100);
  ASSERT_TRUE(db::openTable("teams")->cursorWhere(db::Condition("teamid", 0, 1)).update(&generic).close());
  CONFIG_setInt("GENERIC_GOALIE_KIT_OVERRIDE", 5100);
  command("game_3Dplayer_init", "isgoalie=0&team=1");
  EXPECT_EQ(PLAYERLOOK_kitNumber(0), 5100);
  EXPECT_EQ(figure(0).bGoalkeeper, 0);
  EXPECT_EQ(figure(0).bHandsEnabled, 1);
  command("game_3Dplayer_update", "isgoalie=1");
  EXPECT_EQ(PLAYERLOOK_kitNumber(0), 5000);
  EXPECT_EQ(figure(0).bGoalkeeper, 1);
  EXPECT_EQ(figure(0).bGlovesEnabled, 1);
  EXPECT_EQ(g_sceneVars.kit[0].kitType, 2);
  // Without "isgoalie" he stays a goalkeeper.
  command("game_3Dplayer_update", "height=185");
  EXPECT_EQ(figure(0).bGoalkeeper, 1);
  CONFIG_remove("GENERIC_GOALIE_KIT_OVERRIDE");
}

TEST_F(FeViewer, TheControlDrawsNothingWhileTheViewerIsDown) {
  const std::uint32_t before = FEPLAYER_drawCount();
  EXPECT_EQ(GUI::customControl("3D_player", 10, 10, 200, 300), 1);
  command("game_3Dplayer_init", "height=180");
  command("game_3Dplayer_shutdown", "1");
  EXPECT_FALSE(FE_viewerActive());
  EXPECT_EQ(FE_viewerCount(), 0);
  EXPECT_EQ(GUI::customControl("3D_player", 10, 10, 200, 300), 1);
  EXPECT_EQ(FEPLAYER_drawCount(), before);
  // An update while the viewer is down does nothing.
  command("game_3Dplayer_update", "show_player=0");
  EXPECT_EQ(FEPLAYER_count(), 0);
}

}  // namespace
