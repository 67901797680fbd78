#include "tools/team_logos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/world.h"
#include "tools_fixture.h"

namespace {


const char* const kStyle =
    "size 64\nface /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf\nletters 22\nrim 4\nlanguage eng\n"
    "generic 9098A8 3A4250\n";

tools::TeamLogoStyle style() {
  tools::TeamLogoStyle s;
  std::string error;
  EXPECT_TRUE(tools::parseTeamLogoStyle(kStyle, "logos.txt", &s, &error)) << error;
  return s;
}

TEST(TeamLogos, StyleStatementsAreCheckedWithTheirLine) {
  struct Case {
    std::string text, message;
  } cases[] = {
      {"size 48\n", "logos.txt:1: expected: size N"},
      {"size 64\nsize 64\n", "logos.txt:2: size given twice"},
      {"size 64\ncolour 1\n", "logos.txt:2: expected: size, face"},
      {"generic 123 456789\n", "logos.txt:1: expected: generic RRGGBB RRGGBB"},
      {std::string(kStyle).replace(std::string(kStyle).find("rim 4"), 5, "#"), "logos.txt: no rim statement"},
      {std::string(kStyle).replace(std::string(kStyle).find("letters 22"), 10, "letters 40"), "letters must lie"},
  };
  for (const Case& c : cases) {
    tools::TeamLogoStyle s;
    std::string error;
    EXPECT_FALSE(tools::parseTeamLogoStyle(c.text, "logos.txt", &s, &error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(TeamLogos, InitialsOfNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"Norbury Athletic", "NA"}, {"Real Vallmonte de Sur", "RVD"}, {"Kessford", "KE"}, {"st. ives-on-tyne", "SIO"},
      {"1. FC Brandau", "FB"},    {"  ", ""},                       {"\xc3\x89lan FC", "LF"},
  };
  for (const auto& [name, initials] : cases) EXPECT_EQ(tools::teamInitials(name), initials) << name;
}

// The emblem stands on a clear background; its field, rim and initials all
// show, and the disc and the shield differ in outline.
class TeamLogoFiles : public tooltest::ScratchTest {};

TEST_F(TeamLogoFiles, EmblemsAreDrawnInTheirColours) {
  const tools::TeamLogoStyle s = style();
  std::string error;
  tools::RgbaImage disc, shield, plain;
  const tools::TeamEmblem red{2, "NA", {200, 16, 32}, {255, 255, 255}};
  ASSERT_TRUE(tools::drawTeamLogo(s, red, &disc, &error)) << error;
  ASSERT_TRUE(tools::drawTeamLogo(s, {3, "NA", red.primary, red.secondary}, &shield, &error)) << error;
  ASSERT_TRUE(tools::drawTeamLogo(s, {2, "", red.primary, red.secondary}, &plain, &error)) << error;
  ASSERT_EQ(disc.width, 64);
  EXPECT_EQ(disc.at(0, 0)[3], 0);
  EXPECT_EQ(disc.at(63, 63)[3], 0);
  EXPECT_EQ(disc.at(32, 32)[3], 255);
  // The rim in the second colour at the disc's left edge, the field inside.
  int rim = 0;
  for (int x = 0; x < 6; ++x) rim = std::max(rim, static_cast<int>(disc.at(x, 32)[1]));
  EXPECT_GT(rim, 200) << "rim";
  const std::uint8_t* field = disc.at(16, 20);
  EXPECT_EQ(field[0], 200);
  EXPECT_EQ(field[1], 16);
  // The shield's top corners are inside it, the disc's are not.
  EXPECT_EQ(disc.at(6, 6)[3], 0);
  EXPECT_EQ(shield.at(6, 6)[3], 255);
  // The initials: white ink on the red field where the plain emblem has none.
  int ink = 0;
  for (int y = 20; y < 44; ++y)
    for (int x = 12; x < 52; ++x)
      if (disc.at(x, y)[1] > 200 && plain.at(x, y)[1] < 40) ++ink;
  EXPECT_GT(ink, 40);
  // A light field takes black initials.
  tools::RgbaImage light;
  ASSERT_TRUE(tools::drawTeamLogo(s, {2, "NA", {250, 210, 20}, {16, 16, 16}}, &light, &error)) << error;
  int dark = 0;
  for (int y = 20; y < 44; ++y)
    for (int x = 12; x < 52; ++x)
      if (light.at(x, y)[0] < 40) ++dark;
  EXPECT_GT(dark, 40);
  tools::TeamLogoStyle missing = s;
  missing.face = "/nonexistent/face.ttf";
  EXPECT_FALSE(tools::drawTeamLogo(missing, red, &disc, &error));
  EXPECT_NE(error.find("cannot open the face /nonexistent/face.ttf"), std::string::npos) << error;
}

// One shape file per team of the world after the plain one, in id order (the
// order the archive lays them out in), each a shape archive of one entry.
TEST_F(TeamLogoFiles, EveryTeamOfTheWorldHasItsFileInIdOrder) {
  tools::World world;
  std::string error;
  ASSERT_TRUE(tools::buildWorld(std::string(KOVA_DATA_SRC) + "/db", &world, &error)) << error;
  std::vector<tools::TeamEmblem> emblems;
  ASSERT_TRUE(tools::teamEmblems(world, "eng", &emblems, &error)) << error;
  ASSERT_GT(emblems.size(), 100u);
  std::vector<tools::BigMember> members;
  ASSERT_TRUE(tools::buildTeamLogoMembers(std::string(KOVA_DATA_SRC) + "/scene/teamlogos.txt", world, &members, &error))
      << error;
  ASSERT_EQ(members.size(), emblems.size() + 1);
  EXPECT_EQ(members[0].name, "tlogo0000.fsh");
  for (std::size_t i = 0; i < emblems.size(); ++i) {
    EXPECT_EQ(members[i + 1].name, tools::teamLogoName(emblems[i].id));
    if (i > 0) {
      EXPECT_LT(emblems[i - 1].id, emblems[i].id);
    }
    EXPECT_FALSE(emblems[i].initials.empty()) << emblems[i].id;
    ASSERT_GE(members[i + 1].bytes.size(), 16u);
    EXPECT_EQ(std::string(members[i + 1].bytes.begin(), members[i + 1].bytes.begin() + 4), "SHPI");
  }
  EXPECT_EQ(tools::teamLogoName(13), "tlogo0013.fsh");
}

}  // namespace
