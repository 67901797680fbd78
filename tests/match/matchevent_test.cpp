// The match event bus: registration limits and sizes, what each listener is
// handed, ids outside the table, and raises from inside a listener.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "match/matchevent.h"

namespace {

std::vector<std::string> g_heard;
std::vector<std::uint8_t> g_bytes;
const void* g_pointer = nullptr;

template <int Tag>
void listen(int id, const void* payload) {
  g_heard.push_back(std::to_string(Tag) + "@" + std::to_string(id));
  g_pointer = payload;
}

void keepFour(int, const void* payload) {
  const auto* p = static_cast<const std::uint8_t*>(payload);
  g_bytes.assign(p, p + 8);
}

class MatchEventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MATCHEVENT_clearAll();
    g_heard.clear();
    g_bytes.clear();
    g_pointer = nullptr;
  }
  void TearDown() override { MATCHEVENT_clearAll(); }
};

TEST_F(MatchEventTest, SixListenersAnIdInRegistrationOrderAndNoDuplicates) {
  EXPECT_EQ(MATCHEVENT_register(30, 4, listen<1>), 1);
  EXPECT_EQ(MATCHEVENT_register(30, 8, listen<1>), 1);  // the same listener: one slot, the larger size
  for (MatchEventListener l : {listen<2>, listen<3>, listen<4>, listen<5>, listen<6>})
    EXPECT_EQ(MATCHEVENT_register(30, 0, l), 1);
  EXPECT_EQ(MATCHEVENT_register(30, 0, listen<7>), 0);  // a seventh is refused
  EXPECT_EQ(MATCHEVENT_listenerCount(30), 6);
  EXPECT_EQ(MATCHEVENT_payloadSize(30), 8);
  EXPECT_EQ(MATCHEVENT_register(30, 500, listen<2>), 1);
  EXPECT_EQ(MATCHEVENT_payloadSize(30), 100);  // capped
  MATCHEVENT_broadcast(30);
  EXPECT_EQ(g_heard, (std::vector<std::string>{"1@30", "2@30", "3@30", "4@30", "5@30", "6@30"}));
  MATCHEVENT_clearAll();
  EXPECT_EQ(MATCHEVENT_listenerCount(30), 0);
  EXPECT_EQ(MATCHEVENT_payloadSize(30), 0);
}

TEST_F(MatchEventTest, IdsOutsideTheTableAreRefused) {
  for (int id : {-1, 175, 256, 1000}) {
    EXPECT_EQ(MATCHEVENT_register(id, 4, listen<1>), 0) << id;
    MATCHEVENT_broadcast(id);
    EXPECT_EQ(MATCHEVENT_listenerCount(id), 0);
  }
  EXPECT_TRUE(g_heard.empty());
  EXPECT_EQ(MATCHEVENT_register(174, 4, listen<1>), 1);
  EXPECT_EQ(MATCHEVENT_register(0, 4, listen<1>), 1);
}

// A raiser gives its size: the listeners get a copy of that much, zero-filled
// to the registered size, never bytes read past the raiser's payload.
TEST_F(MatchEventTest, ListenersGetACopyOfTheRaisersBytesZeroFilledToTheRegisteredSize) {
  MATCHEVENT_register(55, 8, keepFour);
  const std::uint8_t four[4] = {1, 2, 3, 4};
  MATCHEVENT_broadcast(55, four, 4);
  EXPECT_EQ(g_bytes, (std::vector<std::uint8_t>{1, 2, 3, 4, 0, 0, 0, 0}));
  const std::uint8_t twelve[12] = {9, 9, 9, 9, 9, 9, 9, 9, 7, 7, 7, 7};
  MATCHEVENT_broadcast(55, twelve, 12);
  EXPECT_EQ(g_bytes, (std::vector<std::uint8_t>(8, 9)));  // cut to the registered size
  // A listener that reads past a smaller registered size finds zeros there,
  // never what an earlier call left on the stack.
  MATCHEVENT_register(58, 4, keepFour);
  MATCHEVENT_broadcast(58, twelve, 12);
  EXPECT_EQ(g_bytes, (std::vector<std::uint8_t>{9, 9, 9, 9, 0, 0, 0, 0}));
  // Without a payload the listeners get the last payload copied, for any id.
  MATCHEVENT_register(56, 8, keepFour);
  MATCHEVENT_broadcast(55, four, 4);
  MATCHEVENT_broadcast(56);
  EXPECT_EQ(g_bytes, (std::vector<std::uint8_t>{1, 2, 3, 4, 0, 0, 0, 0}));
  // An id of size 0 hands over what it was given.
  MATCHEVENT_register(57, 0, listen<1>);
  MATCHEVENT_broadcast(57, four, 4);
  EXPECT_EQ(g_pointer, four);
  MATCHEVENT_broadcast(57);
  EXPECT_EQ(g_pointer, nullptr);
}

// A listener that raises another event does not change what the listeners
// after it receive.
std::vector<std::int32_t> g_words;
void raiseAnother(int, const void*) {
  const std::int32_t other = 99;
  MATCHEVENT_broadcast(61, &other, 4);
}
void keepWord(int, const void* payload) {
  std::int32_t w;
  std::memcpy(&w, payload, 4);
  g_words.push_back(w);
}

TEST_F(MatchEventTest, ARaiseInsideAListenerLeavesTheOuterPayloadAlone) {
  g_words.clear();
  MATCHEVENT_register(60, 4, raiseAnother);
  MATCHEVENT_register(60, 4, keepWord);
  MATCHEVENT_register(61, 4, keepWord);
  const std::int32_t word = 5;
  MATCHEVENT_broadcast(60, &word, 4);
  EXPECT_EQ(g_words, (std::vector<std::int32_t>{99, 5}));
}

MatchEventTriple g_triple{};
void keepTriple(int, const void* payload) { std::memcpy(&g_triple, payload, sizeof g_triple); }

TEST_F(MatchEventTest, TripleAndWordEventsCarryTheirValues) {
  MATCHEVENT_register(EVENT_WORD, 4, keepWord);
  g_words.clear();
  MATCHEVENT_broadcastWord(-3);
  EXPECT_EQ(g_words, (std::vector<std::int32_t>{-3}));
  MATCHEVENT_register(EVENT_TRIPLE, sizeof(MatchEventTriple), keepTriple);
  int data = 0;
  MATCHEVENT_broadcastTriple(12, &data, nullptr);
  EXPECT_EQ(g_triple.code, 12);
  EXPECT_EQ(g_triple.data, &data);
  EXPECT_EQ(g_triple.player, nullptr);
}

}  // namespace
