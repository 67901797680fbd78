// A downloaded roster image reaches the shipped database's "teamplayerlinks"
// only when the table takes it and every link names a known player and team.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "frontend/fe_online.h"
#include "shipped_db.h"

namespace {

using fetest::db::Table;

std::vector<std::uint8_t> dump(Table* table) {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(table->imageSize(false)));
  EXPECT_EQ(table->dumpImage(image.data(), static_cast<std::int32_t>(image.size())),
            static_cast<std::int32_t>(image.size()));
  return image;
}

class OnlineRoster : public fetest::ShippedDatabase {};

TEST_F(OnlineRoster, OnlyASoundImageOfKnownPlayersAndTeamsIsTaken) {
  Table* links = fetest::db::openTable("teamplayerlinks");
  ASSERT_NE(links, nullptr);
  const std::vector<std::uint8_t> original = dump(links);
  ASSERT_GT(original.size(), 64u);
  EXPECT_TRUE(FEONLINE_restoreRosterImage(original.data(), static_cast<std::int32_t>(original.size())));
  EXPECT_EQ(dump(links), original);

  // Cut short, or not an image at all: refused, the table as it was.
  EXPECT_FALSE(FEONLINE_restoreRosterImage(original.data(), static_cast<std::int32_t>(original.size() / 2)));
  const std::vector<std::uint8_t> noise(4096, 0x5A);
  EXPECT_FALSE(FEONLINE_restoreRosterImage(noise.data(), static_cast<std::int32_t>(noise.size())));
  EXPECT_FALSE(FEONLINE_restoreRosterImage(nullptr, 100));
  EXPECT_EQ(dump(links), original);

  // A link to a player nobody knows: a sound image, refused for its ids.
  const fetest::db::RecordList team = rows("teamplayerlinks", "teamid", 1);
  ASSERT_GT(team.size(), 0);
  const std::int32_t player = team[team.size() - 1].getInt("playerid");
  fetest::db::SetInt update("playerid", 99999999);
  fetest::db::Condition key =
      fetest::db::Condition::andAlso(fetest::db::Condition("teamid", 0, 1), fetest::db::Condition("playerid", 1, player));
  fetest::db::TableCursor cursor = links->cursorWhere(key).update(&update);
  ASSERT_TRUE(cursor.close());
  const std::vector<std::uint8_t> unknown = dump(links);
  ASSERT_NE(unknown, original);
  ASSERT_TRUE(links->restoreImage(original.data(), static_cast<std::int32_t>(original.size())));
  EXPECT_FALSE(FEONLINE_restoreRosterImage(unknown.data(), static_cast<std::int32_t>(unknown.size())));
  EXPECT_EQ(dump(links), original);
}

// The roster update the built lobby serves is taken whole: the table then
// dumps to the very bytes served.
TEST_F(OnlineRoster, TheServedRosterIsTakenAndTheTableHoldsItExactly) {
  std::ifstream in(KOVA_GAME_DATA "/../lobby/http/rosters/roster1.dat", std::ios::binary);
  ASSERT_TRUE(in) << "no served roster beside the data set";
  const std::vector<std::uint8_t> served((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Table* links = fetest::db::openTable("teamplayerlinks");
  ASSERT_NE(links, nullptr);
  const std::vector<std::uint8_t> original = dump(links);
  ASSERT_TRUE(FEONLINE_restoreRosterImage(served.data(), static_cast<std::int32_t>(served.size())));
  EXPECT_EQ(dump(links), served);
  ASSERT_TRUE(links->restoreImage(original.data(), static_cast<std::int32_t>(original.size())));
}

}  // namespace
