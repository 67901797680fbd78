// The session's list slots as the dispatcher keeps them from the server's
// unsolicited frames: rooms, users of the current room, ranks and snapshots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net_fixture.h"
#include "online/lobby/commlobby.h"
#include "online/lobby/keytable.h"
#include "online/lobby/lobbyapi.h"
#include "online/lobby/lobbyframe.h"

namespace {

struct Frame {
  const char* command;
  const char* body;
};

// Feeds server frames to an API object with no server behind it and reads the lists that result.
// views[] is indexed by list slot: 0 holds rooms, 1 users, 2 ranks and 4 snapshots. The other
// entries stay null, so the lookups below must not be given them.
class LobbyLists : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureNetHeap();
    api = LobbyApiCreate("PROD=test", this, [](void* user, const char* line) {
      static_cast<LobbyLists*>(user)->logLines.push_back(line);
    });
    ASSERT_NE(api, nullptr);
    LOBBYAPI_setState(api, LOBBY_code("auth"));
    for (int slot : {0, 1, 2, 4}) views[slot] = LOBBYAPI_createList(api, slot, nullptr, nullptr);
  }
  void TearDown() override { LOBBYAPI_destroy(api); }

  // Packs all frames into one buffer and dispatches once, so a batch is handled in the order
  // given, as if it had come in a single receive.
  void feed(const std::vector<Frame>& frames) {
    std::vector<std::uint8_t> bytes;
    for (const Frame& f : frames) LOBBYFRAME_append(&bytes, LOBBY_code(f.command), 0, f.body, -1);
    LOBBYCONN_inject(LOBBYAPI_connection(api), bytes.data(), static_cast<int>(bytes.size()));
    LOBBYAPI_dispatch(api);
  }
  // Two steps: the view's table maps the id to a slot, and the view maps the slot to its record. R
  // is not checked, so it must match the record type of that list.
  template <typename R>
  const R* find(int slot, std::int32_t id) {
    auto* s = static_cast<ListSlot*>(KEYTABLE_findInt(LISTVIEW_table(views[slot]), id));
    return s ? static_cast<const R*>(LISTVIEW_record(views[slot], s)) : nullptr;
  }
  const LobbyRankRecord* rank(int slot, const char* name) {
    auto* s = static_cast<ListSlot*>(KEYTABLE_findText(LISTVIEW_table(views[slot]), name));
    return s ? static_cast<const LobbyRankRecord*>(LISTVIEW_record(views[slot], s)) : nullptr;
  }
  // The room must already be listed, since the slot is used without a check. Eight bytes hold up
  // to seven characters.
  void setRoomPing(std::int32_t id, const char* text) {
    auto* s = static_cast<ListSlot*>(KEYTABLE_findInt(LISTVIEW_table(views[0]), id));
    std::snprintf(static_cast<LobbyRoomRecord*>(LISTVIEW_record(views[0], s))->ping, 8, "%s", text);
  }

  LobbyApi* api = nullptr;
  ListView* views[8] = {};
  std::vector<std::string> logLines;
};

TEST_F(LobbyLists, RoomsAreAddedReplacedAndRemovedByIdKeepingAMeasuredPing) {
  feed({{"+rom", "I=5\nN=10_North_1\nT=3\nP=60\nF=\nA=10.0.0.2"},
        {"+rom", "I=6\nN=10_North_2\nT=1\nP=0\nF=Q"},
        {"+rom", "I=-1\nN=ghost"},
        {"+rom", "N=no id"}});
  // Only two of the four frames count: an id of -1 and a missing id add no room.
  ASSERT_EQ(LISTVIEW_count(views[0]), 2);
  const auto* r5 = find<LobbyRoomRecord>(0, 5);
  ASSERT_NE(r5, nullptr);
  EXPECT_STREQ(r5->ping, "~60ms");
  EXPECT_STREQ(r5->usersText, "3");
  EXPECT_EQ(r5->address, 0x0A000002u);
  EXPECT_STREQ(find<LobbyRoomRecord>(0, 6)->ping, "---");

  // A measured ping survives a server update; an estimate is replaced.
  setRoomPing(6, "42ms");
  // P=0 showed as --- for room 6 before, but the 42ms written above stays. Room 5 holds ~60ms,
  // whose ~ marks an estimate, and takes the new one.
  feed({{"+rom", "I=6\nN=10_North_2\nT=2\nP=0"}, {"+rom", "I=5\nN=10_North_1\nT=4\nP=80"}});
  EXPECT_STREQ(find<LobbyRoomRecord>(0, 6)->ping, "42ms");
  EXPECT_EQ(find<LobbyRoomRecord>(0, 6)->users, 2);
  EXPECT_STREQ(find<LobbyRoomRecord>(0, 5)->ping, "~80ms");

  // An id with no other field removes the room.
  feed({{"+rom", "I=5"}});
  EXPECT_EQ(find<LobbyRoomRecord>(0, 5), nullptr);
  EXPECT_EQ(LISTVIEW_count(views[0]), 1);
}

TEST_F(LobbyLists, EnteringARoomEmptiesTheUsersAndPopulationSparesTheCurrentRoom) {
  feed({{"+rom", "I=1\nN=A\nT=0"}, {"+rom", "I=2\nN=B\nT=0"}, {"+rom", "I=3\nN=C\nT=0"},
        {"+usr", "I=70\nN=Old"},
        {"+who", "N=Me\nRI=2\nRT=1\nR=B\nRF="}});
  EXPECT_EQ(LOBBYAPI_currentRoom(api), 2);
  EXPECT_STREQ(static_cast<const char*>(LOBBYAPI_getText(api, LOBBY_code("room"))), "B");
  // The +who frame, last in the batch, makes room 2 current and clears Old, who was added just
  // before it.
  EXPECT_EQ(LISTVIEW_count(views[1]), 0);
  EXPECT_EQ(find<LobbyRoomRecord>(0, 2)->users, 1);

  feed({{"+usr", "I=7\nN=Bob\nF=\nP=---\nR=12\nS=1,2,3\nT=2"},
        {"+usr", "I=8\nN=Me\nF=V\nP=~20ms\nT=2"},
        {"+pop", "Z=1,9,2,50,3,4,0,0,5,6"}});
  EXPECT_EQ(LISTVIEW_count(views[1]), 2);
  // Z lists room and count in pairs: 1 gets 9 and 3 gets 4. Room 2 is current, so its 50 is
  // ignored, and rooms 0 and 5 are not in the list.
  EXPECT_EQ(find<LobbyRoomRecord>(0, 1)->users, 9);
  EXPECT_EQ(find<LobbyRoomRecord>(0, 2)->users, 2);  // from T, not from the population
  EXPECT_EQ(find<LobbyRoomRecord>(0, 3)->users, 4);
  EXPECT_EQ(find<LobbyUserEntry>(1, 7)->rank, 12);

  // A move reply to another room, and the user removed by id.
  feed({{"+usr", "I=7\nT=1"}});
  EXPECT_EQ(find<LobbyUserEntry>(1, 7), nullptr);
  feed({{"move", "IDENT=3\nCOUNT=5\nNAME=C\nLIDENT=2\nLCOUNT=0"}});
  EXPECT_EQ(LOBBYAPI_currentRoom(api), 3);
  // One reply updates both rooms: IDENT and COUNT the one entered, LIDENT and LCOUNT the one left.
  EXPECT_EQ(find<LobbyRoomRecord>(0, 3)->users, 5);
  EXPECT_EQ(find<LobbyRoomRecord>(0, 2)->users, 0);
  EXPECT_EQ(LISTVIEW_count(views[1]), 0);
}

TEST_F(LobbyLists, RanksKeepOnlyPositiveScoresCappedAndSnapshotsNeedTheirChannel) {
  struct Case {
    const char* body;
    const char* name;
    int score;  // -1: absent
  } cases[] = {
      {"N=zero\nA=0", "zero", -1},
      {"N=big\nA=9000", "big", 8191},
      {"N=low\nA=3", "low", 3},
  };
  for (const Case& c : cases) {
    feed({{"+rnk", c.body}});
    const LobbyRankRecord* r = rank(2, c.name);
    if (c.score < 0) {
      EXPECT_EQ(r, nullptr) << c.body;
    } else {
      ASSERT_NE(r, nullptr) << c.body;
      EXPECT_EQ(r->score, c.score) << c.body;
    }
  }
  // A score of 0 not only keeps a new name out, it also removes the entry already held under that
  // name.
  feed({{"+rnk", "N=LOW\nA=0"}});  // names compare without regard to case
  EXPECT_EQ(rank(2, "low"), nullptr);
  feed({{"+rnk", "D=-2"}});
  EXPECT_EQ(LISTVIEW_count(views[2]), 0);

  feed({{"+snp", "N=early\nP=5\nR=1"}});
  EXPECT_EQ(LISTVIEW_count(views[4]), 0);
  LOBBYAPI_send(api, LOBBY_code("snap"), "CHAN=4", nullptr, nullptr);
  // Snapshot rows carry no channel of their own: these land in slot 4 after a request and a reply
  // with CHAN=4, while the row sent before them was ignored.
  feed({{"snap", "CHAN=4"}, {"+snp", "N=amy\nP=9000\nR=1"}, {"+snp", "N=ben\nP=40\nR=2"}});
  ASSERT_NE(rank(4, "amy"), nullptr);
  EXPECT_EQ(rank(4, "amy")->score, 8191);
  EXPECT_EQ(rank(4, "ben")->rank, 2);
}

TEST_F(LobbyLists, OverlongTextsAreCutWithALogLineAndCountsBounded) {
  std::string name(80, 'x');
  // The joined strings are temporaries, but they live until the end of this full expression, so
  // the pointers hold for the whole call.
  feed({{"+rom", ("I=9\nT=123456\nN=" + name).c_str()}, {"+usr", ("I=1\nP=123456789ms\nN=" + name).c_str()}});
  const auto* room = find<LobbyRoomRecord>(0, 9);
  ASSERT_NE(room, nullptr);
  EXPECT_EQ(std::strlen(room->name), 31u);
  EXPECT_STREQ(room->usersText, "999");
  EXPECT_EQ(std::strlen(find<LobbyUserEntry>(1, 1)->ping), 7u);
  // Three texts are too long here: both names and the ping.
  EXPECT_GE(logLines.size(), 3u);
}

TEST_F(LobbyLists, ListsWithoutASlotAreLeftAloneAndCallbacksHearChanges) {
  LOBBYAPI_destroyList(api, 1, views[1]);
  views[1] = nullptr;
  int heard = 0;
  LOBBYAPI_destroyList(api, 0, views[0]);
  views[0] = LOBBYAPI_createList(api, 0, [](LobbyApi*, const LobbyEvent* e, void* u) {
    if (e->kind == 2 && e->code == 0) ++*static_cast<int*>(u);
  }, &heard);
  feed({{"+usr", "I=1\nN=Nobody"}, {"+rom", "I=1\nN=R"}});
  // The room frame is the one change heard; the user frame has no list to go to, since slot 1 was
  // destroyed.
  EXPECT_EQ(heard, 1);
  feed({{"+usr", "I=2\nN=Nobody"}});
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(LOBBYAPI_createList(api, 8, nullptr, nullptr), nullptr);
}

}  // namespace

namespace {

TEST(LobbySnapshotList, CompleteOnlyWithTheRowsOfTheLastReply) {
  ensureNetHeap();
  LobbyApi* api = LobbyApiCreate("PROD=test", nullptr, nullptr);
  LOBBYAPI_setState(api, LOBBY_code("auth"));
  auto* snap = new SnapshotList(api, 5);
  ASSERT_GE(SNAPLIST_request(snap, 0, 0, 250), 0);
  std::vector<std::uint8_t> bytes;
  LOBBYFRAME_append(&bytes, LOBBY_code("snap"), 0, "CHAN=5\nRANGE=3", -1);
  for (const char* row : {"N=a\nP=3\nR=1", "N=b\nP=2\nR=2"}) LOBBYFRAME_append(&bytes, LOBBY_code("+snp"), 0, row, -1);
  LOBBYCONN_inject(LOBBYAPI_connection(api), bytes.data(), static_cast<int>(bytes.size()));
  LOBBYAPI_dispatch(api);
  EXPECT_EQ(SNAPLIST_count(snap), 2);
  EXPECT_FALSE(SNAPLIST_complete(snap)) << "3 rows promised";
  // Without clearing, the earlier reply and rows would be injected a second time.
  bytes.clear();
  LOBBYFRAME_append(&bytes, LOBBY_code("+snp"), 0, "N=c\nP=1\nR=3", -1);
  LOBBYCONN_inject(LOBBYAPI_connection(api), bytes.data(), static_cast<int>(bytes.size()));
  LOBBYAPI_dispatch(api);
  EXPECT_TRUE(SNAPLIST_complete(snap));
  // A refused request promises nothing: complete only while empty.
  ASSERT_GE(SNAPLIST_request(snap, 0, 0, 10), 0);
  bytes.clear();
  LOBBYFRAME_append(&bytes, LOBBY_code("snap"), LOBBY_code("chan"), "", -1);
  LOBBYCONN_inject(LOBBYAPI_connection(api), bytes.data(), static_cast<int>(bytes.size()));
  LOBBYAPI_dispatch(api);
  EXPECT_FALSE(SNAPLIST_complete(snap));
  // The list was built on api, so it goes before api is destroyed.
  delete snap;
  LOBBYAPI_destroy(api);
}

}  // namespace
