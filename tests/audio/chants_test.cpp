// The crowd's chants over the running library on the clocked device: the
// lists a match builds from the table, the music's hold on the shared
// stream, the small stadium, the goal and kick-off chants, and the timer's
// rules under scripted draws.
#include "audio/audio_random.h"
#include "match/matchevent.h"
#include "match/stats.h"
#include "music_fixture.h"

namespace {

using namespace musictest;

// All five ids differ, so a record matched against the wrong side or the wrong kind of id changes
// a count.
constexpr std::int32_t kHome = 5, kAway = 8, kHomeVoice = 3, kAwayVoice = 4, kStar = 77;

class Chants : public musictest::Audio {
 protected:
  // Writes the table and a tone for each stem; records that share a stem rewrite the same file. A
  // song is shipped as well, because music and chants compete for one stream. Call it before
  // start(), which loads what is on disk.
  void ship(const std::vector<Chant>& table) {
    put(root() / "data/audio/chants/chants.bin", chantTable(table));
    for (const Chant& c : table) put(root() / "data/audio/chants" / (std::string(c.stem) + ".asf"), tone(1.0, 330));
    put(root() / "data/audio/music/songlist.bin", songList({{"sunnyday", "Bright Day"}}));
    put(root() / "data/audio/music/sunnyday.asf", tone(1.0, 440));
  }
  // The roster and leagues are filled in before CHANTS_setupMatch, which builds the lists from
  // them: the star's chant is listed only because he already sits in slot 4.
  void start() {
    AUDIO_init();
    ASSERT_TRUE(CHANTS_enabled());
    MATCHEVENT_clearAll();
    MATCHROSTER_getSide(0)->slots[4].playerId = kStar;
    MATCHROSTER_getSide(0)->leagueId = 1;
    MATCHROSTER_getSide(1)->leagueId = 2;
    g_statistics.scores[0] = g_statistics.scores[1] = 0;
    CHANTS_setupMatch(kHome, kAway, kHomeVoice, kAwayVoice);
    CHANTS_setVolume(100, 0);
  }
  void TearDown() override {
    // A script points into the test's own array, so it is detached before anything else is torn
    // down.
    AUDIO_scriptRandom(AudioRandomModule::Chants, nullptr, 0);
    MATCHROSTER_getSide(0)->slots[4].playerId = 0;
    musictest::Audio::TearDown();
  }
  // Every category of both sides: one voice-group chant each.
  static std::vector<Chant> everyCategory() {
    // Category 13 is skipped because player records fill it: the star's record has type 3 and
    // category 0, yet is listed under 13.
    std::vector<Chant> t;
    for (std::int16_t c = 0; c < 16; ++c)
      if (c != 13) {
        t.push_back({kHomeVoice, 2, c, "home"});
        t.push_back({kAwayVoice, 2, c, "away"});
      }
    t.push_back({kStar, 3, 0, "star"});
    return t;
  }
  // Runs until the fade has let both streams fall silent.
  void settle() { run(600, false); }
};

TEST_F(Chants, ListsFollowTeamsGroupsAndPlayers) {
  struct Case {
    const char* what;
    std::vector<Chant> table;
    int category;
    int expected;  // entries of the home list
  };
  // A record is id, type, category and stem, where type 1 matches the team, 2 its voice group and
  // 3 a player. Order in the table counts: in categories 1 and 6 a team's record shuts out group
  // records that come after it, but not one already listed.
  const std::vector<Case> cases = {
      {"a team's chant hides its group's later one", {{kHome, 1, 6, "t"}, {kHomeVoice, 2, 6, "g"}}, 6, 1},
      {"the group's chant first keeps both", {{kHomeVoice, 2, 6, "g"}, {kHome, 1, 6, "t"}}, 6, 2},
      {"category 1 as 6", {{kHome, 1, 1, "t"}, {kHomeVoice, 2, 1, "g"}}, 1, 1},
      {"other categories keep both", {{kHome, 1, 0, "t"}, {kHomeVoice, 2, 0, "g"}}, 0, 2},
      {"the away side's records stay out", {{kAway, 1, 0, "t"}, {kAwayVoice, 2, 0, "g"}}, 0, 0},
      {"a player of the roster", {{kHome, 1, 0, "t"}, {kStar, 3, 0, "p"}, {12345, 3, 0, "q"}}, 13, 1},
      {"types and categories out of range are skipped", {{kHome, 7, 0, "t"}, {kHome, 1, 16, "u"}, {kHome, 1, -1, "v"}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ship(c.table);
    start();
    EXPECT_EQ(CHANTS_listCount(0, c.category), c.expected);
    // Each case needs a full restart, since the next start() has to load the table shipped for it.
    AUDIO_shutdown();
  }
  // The 41st record of one list is dropped.
  std::vector<Chant> many(41, Chant{kHomeVoice, 2, 0, "g"});
  ship(many);
  start();
  EXPECT_EQ(CHANTS_listCount(0, 0), 40);
  EXPECT_EQ(CHANTS_listCount(1, 0), 0);
}

TEST_F(Chants, AStemFillingItsFieldIsCutAndAPartRecordIgnored) {
  std::vector<std::uint8_t> table = chantTable({{kHome, 1, 0, "x"}});
  // The stem field starts 8 bytes into the record and is 12 bytes long. Filling it leaves no
  // terminator, so the reader must keep 11 characters and end the string itself.
  std::memset(table.data() + 8, 'a', 12);
  // Seven bytes are too few for another record, so the count must stay at 1.
  table.resize(table.size() + 7, 0xFF);
  put(root() / "data/audio/chants/chants.bin", table);
  put(root() / "data/audio/music/songlist.bin", songList({{"sunnyday", "t"}}));
  start();
  ASSERT_EQ(CHANTS_recordCount(), 1);
  EXPECT_EQ(std::string(CHANTS_recordStem(0)), std::string(11, 'a'));
}

TEST_F(Chants, TheMusicSilencesTheChantsAndTheirListeners) {
  ship(everyCategory());
  start();
  MUSIC_playSong(0, 0);
  ASSERT_TRUE(MUSIC_holdsSharedStream());
  EXPECT_FALSE(CHANTS_tryPlay(0, 0, true));
  // The same payload queues six chants in the kick-off test, so silence here is the music's doing.
  const std::int32_t kickOff[2] = {0, 0};
  MATCHEVENT_broadcast(26, kickOff, sizeof kickOff);
  EXPECT_EQ(CHANTS_playedCount(0) + CHANTS_playedCount(1), 0);
  MUSIC_stop();
  EXPECT_TRUE(CHANTS_tryPlay(0, 1, true));
  // Exactly one: the refused attempt and the broadcast made under the music were dropped, not kept
  // for later.
  EXPECT_EQ(CHANTS_playedCount(1), 1);
}

TEST_F(Chants, ASmallStadiumPlaysCategory14Only) {
  ship(everyCategory());
  MATCHROSTER_getTable()->smallStadium = 1;
  start();
  // The table holds a category 0 chant for both sides, so the refusal comes from the stadium and
  // not from an empty list.
  EXPECT_FALSE(CHANTS_tryPlay(0, 0, true));
  const std::int32_t kickOff[2] = {0, 0};
  MATCHEVENT_broadcast(26, kickOff, sizeof kickOff);
  EXPECT_EQ(CHANTS_playedCount(0) + CHANTS_playedCount(1), 0);
  EXPECT_TRUE(CHANTS_tryPlay(14, 0, true));
}

TEST_F(Chants, TheKickOffQueuesSixChants) {
  ship(everyCategory());
  start();
  // With a second word of 1 the same event queues nothing; only 0 brings three chants a side.
  const std::int32_t later[2] = {0, 1};
  MATCHEVENT_broadcast(26, later, sizeof later);
  EXPECT_EQ(CHANTS_playedCount(0) + CHANTS_playedCount(1), 0);
  const std::int32_t kickOff[2] = {0, 0};
  MATCHEVENT_broadcast(26, kickOff, sizeof kickOff);
  EXPECT_EQ(CHANTS_playedCount(0), 3);
  EXPECT_EQ(CHANTS_playedCount(1), 3);
}

TEST_F(Chants, AGoalQueuesTheScorersChantAndOneHomeGoalChant) {
  std::vector<Chant> table = everyCategory();
  ship(table);
  start();
  std::uint8_t goal[24] = {};
  // Bytes 8 to 11 of the payload hold the scorer's id, byte 12 the home side's flag and byte 13
  // the own goal flag.
  std::memcpy(goal + 8, &kStar, 4);
  goal[12] = 1;  // the home side's
  MATCHEVENT_broadcast(115, goal, sizeof goal);
  EXPECT_EQ(CHANTS_state(), 2);
  settle();
  EXPECT_EQ(CHANTS_playedCount(0), 2);
  EXPECT_EQ(CHANTS_playedCount(1), 0);
  const int last = CHANTS_lastPlayed(0);
  // Two chants were played and the last is "home", so the scorer's own chant came before the
  // general one.
  EXPECT_STREQ(CHANTS_recordStem(last), "home");
  // An own goal's (byte 13 set) only fades.
  goal[13] = 1;
  MATCHEVENT_broadcast(115, goal, sizeof goal);
  settle();
  EXPECT_EQ(CHANTS_playedCount(0), 2);
}

TEST_F(Chants, TheTimerRulesPickTheirCategories) {
  std::vector<Chant> table;
  for (std::int16_t c = 0; c < 16; ++c)
    if (c != 13) {
      // A Chant holds only a pointer to its stem, so every name gets its own buffer, freed by the
      // loop at the end. Names such as "h7" carry side and category, which lets the stem played
      // reveal the rule that chose it.
      char* home = new char[12];
      char* away = new char[12];
      std::snprintf(home, 12, "h%d", c);
      std::snprintf(away, 12, "a%d", c);
      table.push_back({kHomeVoice, 2, c, home});
      table.push_back({kAwayVoice, 2, c, away});
    }
  // Set before start() so that the values are there when audio starts. No waiting time lets a
  // single update sing, and the 50s put scripted draws such as 10 and 60 on opposite sides.
  CONFIG_setInt("CHANTS_TIME_BETWEEN_CHANTS", 0);
  CONFIG_setInt("CHANTS_HOME_PERCENTAGE", 50);
  CONFIG_setInt("CHANTS_MOTIVATIONAL_SPREAD", 2);
  CONFIG_setInt("CHANTS_MOTIV_PERCENTAGE", 50);
  CONFIG_setInt("CHANTS_HOME_DROWNS_AWAY_PERCENTAGE", 0);
  ship(table);
  struct Case {
    const char* what;
    std::uint32_t scores[2];
    std::vector<std::uint32_t> draws;  // side, then the rules' draws in turn, then the pick
    const char* expected;
  };
  // Take {60, 99, 99, 10, 0}: 60 is not below the home share of 50, so the away side sings; the
  // two 99s turn down two rules, 10 accepts category 15, and 0 picks the first chant of that list.
  // With 60 in place of 10 the choice falls to category 0.
  const std::vector<Case> cases = {
      {"a trailing home side is urged on", {0, 2}, {0, 0, 0}, "h2"},
      {"the urge may not come; a level side's narrow lead song", {0, 0}, {10, 0, 0}, "h7"},
      {"the one-off song", {0, 0}, {10, 99, 0, 0}, "h10"},
      {"the away fans' everyday song, from other leagues", {0, 0}, {60, 99, 99, 10, 0}, "a15"},
      {"or their other one", {0, 0}, {60, 99, 99, 60, 0}, "a0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    g_statistics.scores[0] = c.scores[0];
    g_statistics.scores[1] = c.scores[1];
    g_matchState.phase = 9;
    // Installed after start(), so that no draw made during set-up can use up the script.
    AUDIO_scriptRandom(AudioRandomModule::Chants, c.draws.data(), static_cast<int>(c.draws.size()));
    CHANTS_update();
    AUDIO_scriptRandom(AudioRandomModule::Chants, nullptr, 0);
    const int side = c.expected[0] == 'h' ? 0 : 1;
    // A negative index means the side has played nothing, and it must not reach CHANTS_recordStem.
    ASSERT_GE(CHANTS_lastPlayed(side), 0);
    EXPECT_STREQ(CHANTS_recordStem(CHANTS_lastPlayed(side)), c.expected);
    g_matchState.phase = 0;
    AUDIO_shutdown();
  }
  for (const Chant& c : table) delete[] c.stem;
}

}  // namespace
