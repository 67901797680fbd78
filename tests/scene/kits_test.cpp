// Team kits and colours: the colour table, the kit choice from "teams" and
// "teamkits" rows (generic kit sets, goalkeeper and blank kits), the clash
// table and the five records a match's set-up fills.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "db/db_fixture.h"
#include "tools/fileutil.h"
#include "match/roster.h"
#include "platform/config.h"
#include "platform/crtrand.h"
#include "scene/core/rendermethods.h"
#include "scene/core/sgr_model.h"
#include "scene/modules/rmplayer.h"
#include "scene/setup/wv_kits.h"
#include "scene/viewer/feplayer.h"

namespace {

using namespace dbtest;

// One "teamkits" row: team, type, the eleven colour ids in record order, jerseytype.
struct KitRowSpec {
  std::int32_t team, type;
  std::int32_t colours[11];
  std::int32_t jerseytype;
  float shortX;
};

DbTable kitTable(const std::vector<KitRowSpec>& specs) {
  DbTable t{"teamkits",
            {intCol("teamid"), intCol("kittype"), floatCol("shortnumberx"), floatCol("shortnumbery"),
             packedCol("jerseycolor1", 0, 127), packedCol("jerseycolor2", 0, 63), packedCol("jerseycolor3", 0, 63),
             packedCol("numbercolor", 0, 63), packedCol("namecolor", 0, 63), packedCol("shortcolor1", 0, 63),
             packedCol("shortcolor2", 0, 63), packedCol("shortcolor3", 0, 63), packedCol("shortnumbercolor", 0, 63),
             packedCol("sockcolor1", 0, 63), packedCol("sockcolor2", 0, 63), packedCol("jerseytype", 0, 255),
             packedCol("kitfont", 0, 15), packedCol("collargeometry", 0, 7), packedCol("jerseyfontsize", 0, 127),
             packedCol("jerseydoubledigitfontsize", 0, 127), packedCol("numberplacementback", 0, 3)},
            {}};
  for (const KitRowSpec& s : specs) {
    std::vector<tools::DbCell> row = {s.team, s.type, static_cast<double>(s.shortX), 0.5};
    for (int c = 0; c < 11; ++c) row.push_back(s.colours[c]);
    for (tools::DbCell v : {tools::DbCell(s.jerseytype), tools::DbCell(4), tools::DbCell(2), tools::DbCell(60),
                            tools::DbCell(47), tools::DbCell(1)})
      row.push_back(v);
    t.rows.push_back(row);
  }
  return t;
}

class Kits : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    CONFIG_destroy();
    ASSERT_TRUE(CONFIG_create());
    DbTable teams{"teams", {intCol("teamid"), intCol("generickitid")}, {}};
    // Team 9 and 64 wear their own sets; team 300 uses the generic set 201500;
    // team 40 borrows team 9's set.
    teams.rows = {{9, 9}, {40, 9}, {64, 64}, {300, 201500}};
    const DbTable kits = kitTable({
        {9, 0, {3, 1, 3, 1, 1, 1, 3, 3, 3, 3, 1}, 7, 0.25f},
        {9, 1, {1, 3, 1, 2, 2, 2, 2, 2, 1, 2, 2}, 8, 0.25f},
        {64, 0, {10, 1, 10, 1, 1, 10, 1, 1, 1, 10, 1}, 9, 0.25f},
        {64, 2, {6, 6, 6, 2, 2, 6, 6, 6, 2, 6, 6}, 3, 0.25f},
        {64, 6, {12, 1, 12, 2, 2, 12, 1, 1, 2, 12, 1}, 4, 0.25f},  // a further kit
        // A shorts number placed outside its texture, a colour id past the table.
        {300, 1, {99, 1, 8, 1, 1, 8, 1, 1, 1, 8, 1}, 17, 1.75f},
        // The officials' kit of referee kit 6001.
        {6001, 5, {10, 10, 10, 1, 1, 10, 10, 10, 1, 10, 10}, 0, 0.25f},
    });
    DbTable colours{"coloridtorgb",
                    {intCol("colorid"), packedCol("red", 0, 255), packedCol("green", 0, 255), packedCol("blue", 0, 255)},
                    {}};
    colours.rows = {{1, 255, 255, 255}, {3, 200, 16, 32}, {10, 20, 40, 120}, {70, 1, 2, 3}};
    openImage(image({teams, kits, colours}));
    WV_seedKitRandom(1);
  }
  void TearDown() override {
    CONFIG_destroy();
    std::memset(static_cast<void*>(&g_sceneVars), 0, sizeof g_sceneVars);
    DbTest::TearDown();
  }
};

TEST_F(Kits, TheColourTableComesFromTheDatabaseAndClampsStrayIds) {
  WV_loadColourTable();
  EXPECT_EQ(WV_kitColourRgb(0), 0u);
  EXPECT_EQ(WV_kitColourRgb(1), 0xFFFFFFFFu);
  EXPECT_EQ(WV_kitColourRgb(3), 0xFFC81020u);
  EXPECT_EQ(WV_kitColourRgb(2), 0xFF000000u);  // no row
  EXPECT_NE(alerts().find("colour id 70"), std::string::npos);  // a row past the table is reported, not written
  alerts().clear();
  EXPECT_EQ(WV_kitColourRgb(99), WV_kitColourRgb(63));
  EXPECT_EQ(WV_kitColourRgb(-4), 0u);
  EXPECT_NE(alerts().find("outside the colour table"), std::string::npos);

  EXPECT_EQ(WV_paletteColour(3), 0xFF2F3986u);
  EXPECT_EQ(WV_paletteColour(10), 0xFFA0A0A0u);
  EXPECT_EQ(WV_paletteColour(11), 0xFF000000u);
  EXPECT_STREQ(WV_kitFontFile(0), "kitfont00.ttf");
  EXPECT_STREQ(WV_kitFontFile(10), "kitfont10.ttf");
  EXPECT_STREQ(WV_kitFontFile(11), "kitfont01.ttf");
}

// A figure is drawn in its kit record's colours (shirt, collar, shorts,
// socks); the kit swaps dress a figure with a render object in the crowd's or
// the streaker's clothes and back, recording the streaker.
TEST_F(Kits, FiguresWearTheirKitRecordAndTheSwapsChangeIt) {
  WV_loadColourTable();
  WvKit& home = g_sceneVars.kit[WV_KIT_HOME];
  WvKit& away = g_sceneVars.kit[WV_KIT_AWAY];
  home.jerseycolor1 = 3, home.jerseycolor2 = 1, home.shortcolor1 = 10, home.sockcolor1 = 1;
  away.jerseycolor1 = 10, away.jerseycolor2 = 3, away.shortcolor1 = 1, away.sockcolor1 = 10;
  g_sceneVars.player[2].nKitIndex = WV_KIT_HOME;
  g_sceneVars.player[13].nKitIndex = WV_KIT_AWAY;
  const struct {
    int figure;
    std::uint32_t colours[4];
  } kCases[] = {{2, {0xFFC81020u, 0xFFFFFFFFu, 0xFF142878u, 0xFFFFFFFFu}},
                {13, {0xFF142878u, 0xFFC81020u, 0xFFFFFFFFu, 0xFF142878u}}};
  for (const auto& c : kCases) {
    std::uint32_t got[4] = {};
    ASSERT_TRUE(RMPLAYER_kitColours(c.figure, got));
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], c.colours[k]) << c.figure << " part " << k;
  }
  std::uint32_t got[4];
  EXPECT_FALSE(RMPLAYER_kitColours(25, got));
  EXPECT_FALSE(RMPLAYER_kitColours(-1, got));
  EXPECT_EQ(RMPLAYER_figureIndex(&g_sceneVars.player[13]), 13);
  EXPECT_EQ(RMPLAYER_figureIndex(&g_sceneVars.player[13].transform), -1);
  EXPECT_EQ(RMPLAYER_figureIndex(nullptr), -1);

  // Without a render object, or outside 0..24, a swap does nothing.
  RMPLAYER_resetKits();
  RMPLAYER_setKitTexture(2, 2);
  RMPLAYER_setKitTexture(2, 25);
  RMPLAYER_setKitTexture(2, -1);
  EXPECT_EQ(RMPLAYER_getKitTexture(2), 0);
  EXPECT_EQ(RMPLAYER_streakerFigure(), -1);
  SgrRenderObject object{};
  RMPLAYER_init(&object, &g_sceneVars.player[2]);
  RMPLAYER_setKitTexture(3, 2);  // no such kind
  EXPECT_EQ(RMPLAYER_getKitTexture(2), 0);
  RMPLAYER_setKitTexture(2, 2);
  EXPECT_EQ(RMPLAYER_getKitTexture(2), 2);
  EXPECT_EQ(RMPLAYER_streakerFigure(), 2);
  ASSERT_TRUE(RMPLAYER_kitColours(2, got));
  EXPECT_NE(got[0], 0xFFC81020u);
  RMPLAYER_setKitTexture(1, 2);  // leaving the streaker's clothes clears the record
  EXPECT_EQ(RMPLAYER_streakerFigure(), -1);
  std::uint32_t crowd[4];
  ASSERT_TRUE(RMPLAYER_kitColours(2, crowd));
  EXPECT_NE(crowd[0], got[0]);
  EXPECT_NE(crowd[0], 0xFFC81020u);
  RMPLAYER_setKitTexture(0, 2);
  ASSERT_TRUE(RMPLAYER_kitColours(2, got));
  EXPECT_EQ(got[0], 0xFFC81020u);
  RMPLAYER_resetKits();
}

TEST_F(Kits, LoadKitChoosesTheRowByTheTeamsKitSet) {
  const struct {
    std::int32_t team, type;
    std::int32_t result, kitID, jersey1, number;
  } kCases[] = {
      {9, 0, 0, 9, 3, 1},        // own set, home row
      {40, 1, 1, 9, 1, 2},       // borrowed set: team 9's away row
      {300, 1, 11, 17, 63, 1},   // a generic set: the team's own row, kit id from jerseytype, type 11
      {300, 0, 10, 0, 0, 0},     // a generic set without the team's row: kit id 0, colours cleared
      {64, 2, 2, 64, 6, 2},      // a goalkeeper row of the set
      {64, 6, 6, 64, 12, 2},     // a further kit's row
      {9, 6, 6, 555, 0, 0},      // a further kit without a row: the blank kit
      {12, 0, 0, 0, 0, 0},       // no team row: set 0, no row, cleared
  };
  for (const auto& c : kCases) {
    WvKit kit{};
    EXPECT_EQ(WV_loadKit(&kit, nullptr, c.team, c.type), c.result) << c.team << " " << c.type;
    EXPECT_EQ(kit.kitID, c.kitID) << c.team << " " << c.type;
    EXPECT_EQ(kit.jerseycolor1, c.jersey1) << c.team << " " << c.type;
    EXPECT_EQ(kit.numbercolor, c.number) << c.team << " " << c.type;
    EXPECT_EQ(kit.flagBytes[1], 1);
  }
  // The row's settings are read; a kit without a row has the plain defaults.
  WvKit kit{};
  WV_loadKit(&kit, nullptr, 9, 0);
  EXPECT_EQ(kit.kitfont, 4);
  EXPECT_EQ(kit.collargeometry, 2);
  EXPECT_EQ(kit.jerseydoubledigitfontsize, 47);
  EXPECT_FLOAT_EQ(kit.shortnumberx, 0.25f);
  WV_loadKit(&kit, nullptr, 12, 3);
  EXPECT_EQ(kit.jerseyfontsize, 20);
  EXPECT_EQ(kit.nameplacement, 1);
  // A shorts number outside its texture and a colour past the table are clamped, with a message each.
  alerts().clear();
  WV_loadKit(&kit, nullptr, 300, 1);
  EXPECT_FLOAT_EQ(kit.shortnumberx, 1.0f);
  EXPECT_NE(alerts().find("outside its texture"), std::string::npos);
  EXPECT_NE(alerts().find("jerseycolor1 99"), std::string::npos);
}

TEST_F(Kits, GoalkeepersWithoutARowWearTheGenericKitInTheOutfieldColours) {
  WvKit outfield{};
  WV_loadKit(&outfield, nullptr, 9, 0);
  WvKit goalie{};
  goalie.wetkit = 5;
  CONFIG_setInt("GENERIC_GOALIE_KIT_OVERRIDE", 5007);
  EXPECT_EQ(WV_loadKit(&goalie, &outfield, 9, 2), 2);
  EXPECT_EQ(goalie.kitID, 5007);
  EXPECT_EQ(goalie.jerseycolor1, outfield.jerseycolor1);
  EXPECT_EQ(goalie.sockcolor2, outfield.sockcolor2);
  EXPECT_EQ(goalie.numbercolor, 1);
  EXPECT_EQ(goalie.namecolor, 1);
  EXPECT_EQ(goalie.shortnumbercolor, 1);
  EXPECT_EQ(goalie.kitfont, outfield.kitfont);
  EXPECT_EQ(goalie.wetkit, 0);
  // Without the override the id is one of the sixteen generic sets; alone, no placements.
  CONFIG_remove("GENERIC_GOALIE_KIT_OVERRIDE");
  WvKit alone{};
  alone.numberplacementback = 3;
  WV_makeGenericGoalieKit(&alone, nullptr);
  EXPECT_GE(alone.kitID, 5000);
  EXPECT_LE(alone.kitID, 5015);
  EXPECT_EQ(alone.collargeometry, 1);
  EXPECT_EQ(alone.numberplacementback, 0);
  // The type-4 kit reads the set's goalkeeper row.
  WvKit alt{};
  EXPECT_EQ(WV_loadKit(&alt, nullptr, 64, 4), 4);
  EXPECT_EQ(alt.jerseycolor1, 6);
}

TEST_F(Kits, TheClashTableIsSearchedInEitherOrder) {
  const struct {
    std::int32_t a, b, blank;
  } kCases[] = {{9, 64, 554}, {64, 9, 554}, {47, 47, 554}, {1, 1, 555},   {5, 554, 555},
                {554, 5, 555}, {555, 73, 554}, {245, 5, 555}, {1, 2, 0}, {64, 241, 0}};
  for (const auto& c : kCases) EXPECT_EQ(WV_clashBlankKit(c.a, c.b), c.blank) << c.a << " " << c.b;
  WvKit blank{};
  blank.jerseycolor1 = 7;
  WV_makeBlankKit(&blank, 0);
  EXPECT_EQ(blank.kitID, 555);
  EXPECT_EQ(blank.jerseycolor1, 0);
  EXPECT_EQ(blank.jerseyfontsize, 60);
  EXPECT_EQ(blank.numberplacementback, 1);
  EXPECT_EQ(blank.nameplacement, 0);
  WV_makeBlankKit(&g_sceneVars.kit[WV_KIT_HOME], 0);
  EXPECT_EQ(g_sceneVars.kit[WV_KIT_HOME].kitID, 554);
}

TEST_F(Kits, TheAwaySideChangesToItsHomeKitOnlyWhenItsAwayShirtClashes) {
  WV_loadColourTable();
  // Colour table: 1 white, 3 red, 10 navy.
  EXPECT_FLOAT_EQ(WV_kitColourDistance(0xFFFFFFFFu, 0xFF000000u), std::sqrt(3.0f) * 255.0f);
  EXPECT_FLOAT_EQ(WV_kitColourDistance(0xFF102030u, 0x00102030u), 0.0f);  // alpha does not count
  const auto kit = [](std::int32_t shirt) {
    WvKit k{};
    k.jerseycolor1 = shirt;
    return k;
  };
  struct Case {
    std::int32_t home, awayHome, awayAway, want;
  };
  const Case cases[] = {
      {1, 3, 10, WV_KITTYPE_AWAY},   // white against navy: the away kit
      {10, 3, 10, WV_KITTYPE_HOME},  // navy against navy: the red home kit
      {10, 10, 10, WV_KITTYPE_AWAY},  // both clash alike: the away kit stays
      {3, 3, 1, WV_KITTYPE_AWAY},    // red against white, whatever the home kit
  };
  for (const Case& c : cases)
    EXPECT_EQ(WV_chooseAwayKitType(kit(c.home), kit(c.awayHome), kit(c.awayAway)), c.want)
        << c.home << " " << c.awayHome << " " << c.awayAway;
  // Teams 9 (red home, white away) and 64 (navy home, no away row: cleared, black).
  EXPECT_EQ(WV_defaultAwayKit(64, 9), WV_KITTYPE_AWAY);
  EXPECT_EQ(WV_defaultAwayKit(9, 64), WV_KITTYPE_AWAY);
}

TEST_F(Kits, SetupFillsTheFiveRecordsForTheRostersTeams) {
  MATCHROSTER_reset();
  MATCHROSTER_getSide(0)->teamId = 9;
  MATCHROSTER_getSide(0)->leagueId = 16;
  MATCHROSTER_getSide(1)->teamId = 64;
  CONFIG_setInt("HOME_KIT", 0);
  CONFIG_setInt("AWAY_KIT", 0);
  g_sceneVars.player[3].bOnField = 1;
  WV_setupKits();
  const WvKit* k = g_sceneVars.kit;
  EXPECT_EQ(g_sceneVars.player[3].bOnField, 0);  // the block starts clear
  EXPECT_EQ(k[WV_KIT_HOME].kitID, 9);
  EXPECT_EQ(k[WV_KIT_HOME].jerseycolor1, 3);
  EXPECT_EQ(k[WV_KIT_HOME].transitionId, 9);
  EXPECT_EQ(k[WV_KIT_HOME].crowdKitID, 9);
  EXPECT_EQ(k[WV_KIT_HOMEGOALIE].kitType, 2);
  EXPECT_GE(k[WV_KIT_HOMEGOALIE].kitID, 5000);  // team 9's set has no goalkeeper row
  EXPECT_EQ(k[WV_KIT_HOMEGOALIE].numbercolor, 1);
  EXPECT_EQ(k[WV_KIT_AWAY].jerseycolor1, 10);
  EXPECT_EQ(k[WV_KIT_AWAY].crowdKitID, 64);
  EXPECT_EQ(k[WV_KIT_AWAYGOALIE].kitID, 64);
  EXPECT_EQ(k[WV_KIT_AWAYGOALIE].jerseycolor1, 6);
  EXPECT_EQ(k[WV_KIT_REF].kitID, 6001);
  EXPECT_EQ(k[WV_KIT_REF].kitType, 5);
  EXPECT_EQ(k[WV_KIT_REF].jerseycolor1, 10);  // the referee kit's own row
  EXPECT_EQ(k[WV_KIT_REF].sockcolor1, 10);

  // A further away kit whose pair is listed gives the away side the blank kit;
  // an unlisted league draws one of six referee kits, which the override replaces.
  MATCHROSTER_getSide(0)->leagueId = 99;
  CONFIG_setInt("AWAY_KIT", 6);
  WV_setupKits();
  EXPECT_EQ(k[WV_KIT_AWAY].kitType, 6);
  EXPECT_EQ(k[WV_KIT_AWAY].kitID, 554);
  EXPECT_EQ(k[WV_KIT_AWAY].jerseycolor1, 0);
  const std::int32_t ref = k[WV_KIT_REF].kitID;
  EXPECT_TRUE(ref == 6701 || ref == 6004 || ref == 6077 || ref == 6078 || ref == 6444 || ref == 6445) << ref;
  WV_setupKits();
  EXPECT_EQ(k[WV_KIT_REF].kitID, ref);  // the same seed draws the same kit
  EXPECT_EQ(k[WV_KIT_REF].jerseycolor1, 0);  // a referee kit without a row: black
  CONFIG_setInt("REF_KIT_OVERRIDE", 6100);
  MATCHROSTER_getSide(1)->teamId = 300;
  CONFIG_setInt("AWAY_KIT", 1);
  WV_setupKits();
  EXPECT_EQ(k[WV_KIT_REF].kitID, 6100);
  EXPECT_EQ(k[WV_KIT_AWAY].kitType, 11);
  EXPECT_EQ(k[WV_KIT_AWAY].kitID, 17);
  EXPECT_EQ(k[WV_KIT_AWAY].transitionId, 0);  // a generic set has no transition kit
  EXPECT_EQ(k[WV_KIT_AWAY].crowdKitID, 47);
  MATCHROSTER_reset();
}

}  // namespace

namespace {

// The shipped database: every team has a home and an away kit of its own,
// in colours the colour table holds, that differ from each other.
TEST_F(DbTest, EveryShippedTeamHasTwoDistinctKitsInTableColours) {
  Bytes bytes;
  std::string error;
  ASSERT_TRUE(tools::readFile(std::string(KOVA_GAME_DATA) + "/cmn/kova.db", &bytes, &error)) << error;
  db::Database* d = openImage(bytes);
  CONFIG_destroy();
  ASSERT_TRUE(CONFIG_create());
  WV_loadColourTable();
  const db::RecordList teams = d->findTable(d->whereTrue(), "teams").selectAll();
  ASSERT_GT(teams.size(), 20);
  for (int i = 0; i < teams.size(); ++i) {
    const std::int32_t team = teams[i].getInt("teamid");
    WvKit home{}, away{};
    ASSERT_EQ(WV_loadKit(&home, nullptr, team, 0), 0) << team;
    ASSERT_EQ(WV_loadKit(&away, nullptr, team, 1), 1) << team;
    EXPECT_EQ(home.kitID, team);
    EXPECT_NE(home.jerseycolor1, away.jerseycolor1) << team;
    for (const WvKit* k : {&home, &away})
      for (std::int32_t c : {k->jerseycolor1, k->jerseycolor2, k->numbercolor, k->shortcolor1, k->sockcolor1}) {
        EXPECT_GT(c, 0) << team;
        EXPECT_NE(WV_kitColourRgb(c), 0xFF000000u) << team << " colour " << c;  // a row of the table
      }
  }
  EXPECT_TRUE(alerts().empty()) << alerts();
  CONFIG_destroy();
}

// Every pair of the shipped database's teams: the home side in its home kit
// and the away side in the kit it is given wear shirts at least the clash
// distance apart; each team's own two shirts stand twice as far apart.
TEST_F(DbTest, EveryPairOfShippedTeamsWearsShirtsThatDoNotClash) {
  Bytes bytes;
  std::string error;
  ASSERT_TRUE(tools::readFile(std::string(KOVA_GAME_DATA) + "/cmn/kova.db", &bytes, &error)) << error;
  db::Database* d = openImage(bytes);
  CONFIG_destroy();
  ASSERT_TRUE(CONFIG_create());
  WV_loadColourTable();
  const db::RecordList teams = d->findTable(d->whereTrue(), "teams").selectAll();
  ASSERT_GT(teams.size(), 20);
  std::vector<std::int32_t> ids;
  std::vector<WvKit> home(teams.size()), away(teams.size());
  for (int i = 0; i < teams.size(); ++i) {
    ids.push_back(teams[i].getInt("teamid"));
    WV_loadKit(&home[i], nullptr, ids[i], WV_KITTYPE_HOME);
    WV_loadKit(&away[i], nullptr, ids[i], WV_KITTYPE_AWAY);
    EXPECT_GE(WV_kitColourDistance(WV_kitColourRgb(home[i].jerseycolor1), WV_kitColourRgb(away[i].jerseycolor1)),
              2.0f * WV_KIT_CLASH_DISTANCE)
        << "team " << ids[i];
  }
  int pairs = 0, clashes = 0, homeKits = 0;
  std::string examples;
  for (std::size_t h = 0; h < ids.size(); ++h)
    for (std::size_t a = 0; a < ids.size(); ++a) {
      if (a == h) continue;
      ++pairs;
      const std::int32_t type = WV_chooseAwayKitType(home[h], home[a], away[a]);
      const WvKit& worn = type == WV_KITTYPE_HOME ? home[a] : away[a];
      homeKits += type == WV_KITTYPE_HOME;
      const float apart =
          WV_kitColourDistance(WV_kitColourRgb(home[h].jerseycolor1), WV_kitColourRgb(worn.jerseycolor1));
      if (apart < WV_KIT_CLASH_DISTANCE && ++clashes <= 5)
        examples += " " + std::to_string(ids[h]) + "-" + std::to_string(ids[a]);
    }
  EXPECT_EQ(clashes, 0) << "of " << pairs << " pairs, e.g." << examples;
  // The away kit stays the rule: a change is the exception.
  EXPECT_LT(homeKits * 5, pairs) << homeKits;
  // The default match's pair through the database as the skipped front end asks.
  EXPECT_EQ(WV_defaultAwayKit(ids[0], ids[1]), WV_chooseAwayKitType(home[0], home[1], away[1]));
  EXPECT_TRUE(alerts().empty()) << alerts();
  CONFIG_destroy();
}

}  // namespace

namespace {

// The front-end viewer dresses figure 0 in the home kit record; a goalkeeper
// of a team without a goalkeeper row shows the first generic goalkeeper kit.
TEST_F(Kits, TheViewerDressesFigureZeroInTheHomeRecord) {
  FeDressRequest r{};
  r.headTypeId = 3;
  r.hairId = 12;
  r.height = 190;
  r.sockType = 4;
  r.bootType = 2;
  r.isGoalie = true;
  r.team = 9;
  g_sceneVars.general.shadowWords[1] = 1;
  FEPLAYER_dress(r);
  const WvFigure& f = g_sceneVars.player[0];
  const WvKit& k = g_sceneVars.kit[WV_KIT_HOME];
  EXPECT_EQ(k.kitType, 2);
  EXPECT_EQ(k.kitID, 5000);
  EXPECT_EQ(f.bGlovesEnabled, 1);
  EXPECT_EQ(f.bHandsEnabled, 0);
  EXPECT_EQ(f.nHairTypeID, 12);
  EXPECT_EQ(f.nWeightKg, 80);
  EXPECT_GT(f.fScaleVertical, 1.0f);
  EXPECT_EQ(f.bLoSocks, 1);
  EXPECT_EQ(f.bRCollar, 1);
  EXPECT_EQ(f.bSleeveShortLeft, 1);
  EXPECT_EQ(f.nSide, 2);
  EXPECT_EQ(f.bOnField, 1);
  EXPECT_EQ(g_sceneVars.general.shadowWords[1], 0);  // no foot shadows in the viewer
  // An outfield player of team 64 in long sleeves wears its home row.
  r.isGoalie = false;
  r.longSleeve = true;
  r.team = 64;
  FEPLAYER_dress(r);
  EXPECT_EQ(k.kitType, 0);
  EXPECT_EQ(k.kitID, 64);
  EXPECT_EQ(k.jerseycolor1, 10);
  EXPECT_EQ(f.bHandsEnabled, 1);
  EXPECT_EQ(f.bSleeveLongLeft, 1);

  // Showing figure 2 of three hides the others.
  for (int i = 0; i < 3; ++i) g_sceneVars.player[i].bOnField = 1;
  FEPLAYER_show(2, 3);
  EXPECT_EQ(g_sceneVars.player[0].bOnField, 0);
  EXPECT_EQ(g_sceneVars.player[1].bOnField, 0);
  EXPECT_EQ(g_sceneVars.player[2].bOnField, 1);
}

TEST(ViewerIdle, LooksAroundAtIntervalsAndStepsByTheTimer) {
  FEPLAYER_seedIdle(3);
  CrtRand mirror(3);
  FeIdleState s;
  FEPLAYER_initIdle(&s);
  int countdown = 60 + mirror.next() % 60;
  EXPECT_EQ(s.countdown, countdown);
  EXPECT_EQ(s.target, 0);
  EXPECT_FLOAT_EQ(FEPLAYER_idleStep(&s, 1000, 100), 0.01f);  // the first frame
  EXPECT_FLOAT_EQ(FEPLAYER_idleStep(&s, 1002, 100), 1.0f);   // two ticks of a hundred: a fiftieth
  countdown -= 2;
  for (int frame = 0; frame < 400; ++frame) {
    FEPLAYER_idleStep(&s, 1002, 100);
    if (--countdown <= 0) {
      countdown = 120 + 60 * (mirror.next() % 6);
      const int target = mirror.next() % 5;
      const float speed = static_cast<float>(3 + mirror.next() % 3);
      EXPECT_EQ(s.target, target);
      EXPECT_FLOAT_EQ(s.speed, speed);
    }
    EXPECT_EQ(s.countdown, countdown);
  }
  EXPECT_FLOAT_EQ(FEPLAYER_lookTarget(3)[0], -100.0f);
  EXPECT_FLOAT_EQ(FEPLAYER_lookTarget(9)[2], 100.0f);
}

}  // namespace
