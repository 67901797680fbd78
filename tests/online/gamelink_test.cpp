/*
 * Drives the game link as a lone machine through its numbered COMM_control commands, then runs it
 * between scripted pads and the match command stream. A sent input record needs two COMM_service
 * calls before it can be fetched as a combined frame: one queues it as local input, the next
 * builds the frame. The match tests sample pads into the link, service it twice, fetch the frame,
 * feed the control slots and push a tick that executes the commands. Link, input system and stream
 * are shared global state, so a test starts them before use and shuts them down at its end.
 */
#include "online/gamelink/gamelink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/aicmd_frames.h"
#include "match/aicmd.h"
#include "match/match.h"
#include "match/controller.h"
#include "platform/exit.h"
#include "platform/memory.h"
#include "platform/inputcmd.h"

namespace {

std::intptr_t ptr(const void* p) { return reinterpret_cast<std::intptr_t>(p); }

class GameLinkTest : public ::testing::Test {
 protected:
  // Command 0 brings the link up and command 1 takes it down, so each test starts with empty
  // queues and a full element pool.
  void SetUp() override { COMM_control(0, 0, 0); }
  void TearDown() override { COMM_control(1, 0, 0); }

  // Byte i holds fill + i, so a shifted or reordered copy fails the comparison. With fill 10 the
  // record starts 10, 11, 12.
  static void record(std::uint8_t fill, std::uint8_t out[INPUT_RECORD_BYTES]) {
    for (int i = 0; i < INPUT_RECORD_BYTES; ++i) out[i] = static_cast<std::uint8_t>(fill + i);
  }
};

TEST_F(GameLinkTest, ALocalRecordComesBackAsACombinedFrame) {
  std::uint8_t r[INPUT_RECORD_BYTES];
  record(1, r);
  ASSERT_NE(COMM_control(27, ptr(r), INPUT_RECORD_BYTES), 0);
  std::uint8_t frame[COMM_PACKET_BYTES];
  // Sending alone produces no frame; command 28 answers 0 while nothing is ready and the frame's
  // kind once something is.
  EXPECT_EQ(COMM_control(28, ptr(frame), 0), 0);
  COMM_service();  // the record reaches the local input queue
  EXPECT_EQ(COMM_queueCounts().localInput, 1);
  COMM_service();  // the frame is built and delivered
  ASSERT_EQ(COMM_control(28, ptr(frame), 0), COMM_KIND_FRAME);
  EXPECT_EQ(frame[0], COMM_KIND_FRAME << 3);  // machine 0, phase tag 0
  EXPECT_EQ(frame[4], INPUT_RECORD_BYTES);    // n when alone
  EXPECT_EQ(frame[5], 1);                     // only the local machine
  EXPECT_EQ(std::memcmp(frame + COMM_PACKET_HEADER, r, INPUT_RECORD_BYTES), 0);
  // The frame is handed over at full packet size, so the space behind the single record must be
  // zeroed rather than hold old bytes.
  for (int i = COMM_PACKET_HEADER + INPUT_RECORD_BYTES; i < COMM_PACKET_BYTES; ++i) ASSERT_EQ(frame[i], 0) << i;
  EXPECT_EQ(COMM_control(28, ptr(frame), 0), 0);
  // Delivery must return every element to the pool; one kept back here would add up to pool
  // exhaustion in a long match.
  EXPECT_EQ(COMM_queueCounts().freePool, COMM_POOL_ELEMENTS);
}

TEST_F(GameLinkTest, FramesKeepTheRecordsInOrderWithoutLossOrDuplicates) {
  for (std::uint8_t k = 0; k < 5; ++k) {
    std::uint8_t r[INPUT_RECORD_BYTES];
    // The first bytes are 0, 10, 20, 30 and 40, so a frame's first payload byte identifies its
    // record.
    record(static_cast<std::uint8_t>(10 * k), r);
    COMM_control(27, ptr(r), INPUT_RECORD_BYTES);
  }
  // Twenty calls are more than the ten that five records would need at two calls each, so no
  // record can still be on its way.
  for (int t = 0; t < 20; ++t) COMM_service();
  EXPECT_EQ(COMM_control(19, 0, 0), 1);  // more than four frames wait: hold back
  std::uint8_t frame[COMM_PACKET_BYTES];
  for (std::uint8_t k = 0; k < 5; ++k) {
    ASSERT_EQ(COMM_control(28, ptr(frame), 0), COMM_KIND_FRAME);
    EXPECT_EQ(frame[COMM_PACKET_HEADER], 10 * k);
  }
  EXPECT_EQ(COMM_control(28, ptr(frame), 0), 0);
  EXPECT_EQ(COMM_control(19, 0, 0), 0);
}

TEST_F(GameLinkTest, RefusalsAndPoolExhaustion) {
  std::uint8_t r[INPUT_RECORD_BYTES] = {};
  // Command 20 with 0 makes the link refuse both records (27) and markers (29); with 1 it accepts
  // them again.
  COMM_control(20, 0, 0);  // busy
  EXPECT_EQ(COMM_control(27, ptr(r), INPUT_RECORD_BYTES), 0);
  EXPECT_EQ(COMM_control(29, 0, 7), 0);
  COMM_control(20, 0, 1);
  EXPECT_EQ(COMM_control(27, ptr(r), 0), 0);
  EXPECT_EQ(COMM_control(27, 0, INPUT_RECORD_BYTES), 0);
  // A record longer than a quarter of the payload would not fit a combined frame.
  std::uint8_t big[COMM_PAYLOAD_BYTES] = {};
  EXPECT_EQ(COMM_control(27, ptr(big), INPUT_RECORD_BYTES + 1), 0);
  // COMM_service is not called in this loop, so each accepted record keeps its pool element and
  // the last pass takes the final one.
  for (int i = 0; i < COMM_POOL_ELEMENTS; ++i) ASSERT_NE(COMM_control(27, ptr(r), INPUT_RECORD_BYTES), 0);
  // Filling the pool is no error in itself. Only the send after it, which finds no element, sets
  // the code that command 13 reports.
  EXPECT_EQ(COMM_control(13, 0, 0), 0);
  EXPECT_EQ(COMM_control(27, ptr(r), INPUT_RECORD_BYTES), 0);
  EXPECT_EQ(COMM_control(13, 0, 0), COMM_ERROR_POOL);
  // A checkpoint on a lone machine flushes: every element is back.
  EXPECT_EQ(COMM_control(24, 0, 0), 1);
  EXPECT_EQ(COMM_queueCounts().freePool, COMM_POOL_ELEMENTS);
  COMM_control(1, 0, 0);
  EXPECT_EQ(COMM_control(27, ptr(r), INPUT_RECORD_BYTES), 0);  // not initialised
  EXPECT_EQ(COMM_control(28, ptr(r), 0), 0);
  // Brings the link up again so that TearDown shuts down a running link, as after the other tests.
  COMM_control(0, 0, 0);
}

// A marker travels like a record, but servicing puts it in a queue of its own instead of a frame.
// Command 31 looks at the waiting value without removing it. Command 30 removes it only when given
// the same value: 0x9999 returns 0 and leaves 0x1234 in place.
TEST_F(GameLinkTest, MarkersWaitForTheirValue) {
  ASSERT_NE(COMM_control(29, 0, 0x1234), 0);
  COMM_service();
  std::uint8_t frame[COMM_PACKET_BYTES];
  EXPECT_EQ(COMM_control(28, ptr(frame), 0), 0);  // moved to the marker queue
  EXPECT_EQ(COMM_control(31, 0, 0), 0x1234);
  EXPECT_EQ(COMM_control(30, 0, 0x9999), 0);
  EXPECT_EQ(COMM_control(31, 0, 0), 0x1234);
  EXPECT_EQ(COMM_control(30, 0, 0x1234), 0x1234);
  EXPECT_EQ(COMM_control(31, 0, 0), 0);
}

TEST_F(GameLinkTest, LoneMachineAnswers) {
  // Each row is a command, its last argument and the expected answer; the middle argument is 0
  // throughout.
  struct Case {
    std::int32_t command;
    std::intptr_t extra;
    std::intptr_t result;
  };
  const Case cases[] = {
      {2, 0, 0}, {5, 0, 0}, {10, 0, 0}, {11, 0, 0}, {12, 0, 1}, {14, 0, 0}, {15, 0, 1},
      {15, 2, 0}, {16, 0, 0}, {18, 0, 1}, {19, 0, 0}, {49, 0, 0}, {99, 0, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(COMM_control(c.command, 0, c.extra), c.result) << c.command;
  // Command 3 stores the value that command 5 reads back. It comes after the table because the
  // table expects command 5 to answer 0 first.
  COMM_control(3, 0, 2);
  EXPECT_EQ(COMM_control(5, 0, 0), 2);
}

TEST_F(GameLinkTest, StampIsRefreshedEveryThirtyFrames) {
  // The calls pass 1 to 31, and the frame must carry 30 in bytes 2 and 3: call 30 renewed the
  // stamp and call 31 left it alone.
  for (int call = 1; call <= 31; ++call) COMM_control(26, 0, call);
  std::uint8_t r[INPUT_RECORD_BYTES] = {1};
  COMM_control(27, ptr(r), INPUT_RECORD_BYTES);
  COMM_service();
  COMM_service();
  std::uint8_t frame[COMM_PACKET_BYTES];
  ASSERT_EQ(COMM_control(28, ptr(frame), 0), COMM_KIND_FRAME);
  EXPECT_EQ(frame[2], 30);
  EXPECT_EQ(frame[3], 30);
}

// The input system, the link and the match command stream together.
struct ScriptedPad {
  DeviceSample next;
};
// The device's user pointer leads back to its ScriptedPad, so a test sets the next sample by
// writing to next. The pad must outlive its use by the input system.
void readScriptedPad(InputDeviceDescriptor* device, DeviceSample* sample) {
  *sample = static_cast<ScriptedPad*>(device->user)->next;
}
std::uint8_t* padBlock(int slot) { return MATCH_controllerRecord(slot)->pad[0]; }
// Connects the input system to the match: commands go out through AICMD_push, and pad data is
// found in the slot's controller record.
const InputMatchOps kMatch = {AICMD_push, padBlock};

// The stream's buffer comes from the heap: one for the test when none is up.
class StreamHeap {
 public:
  // A positive result means this object started the heap. Otherwise it leaves the existing heap
  // alone on destruction.
  StreamHeap() : own_(MEM_initDefault() > 0) {}
  ~StreamHeap() {
    if (!own_) return;
    MEM_teardown();
    // The teardown has just been done by hand, so its exit handler is taken off and does not run
    // for this heap again when the process ends.
    EXIT_removeHandler(MEM_teardown);
  }

 private:
  bool own_;
};

// One run: seed, slot rebuild, then ticks of sampling, link service, fetch and
// feed; returns every command the stream executed, flattened.
std::vector<std::uint8_t> runMatch(std::uint32_t seed, int ticks) {
  std::vector<std::uint8_t> stream;
  // Appends the type byte and payload of each command in the last executed frame. It must run
  // after each tick, before the next one replaces that frame.
  auto collect = [&stream] {
    for (const aicmdframes::Command& c : aicmdframes::last()) {
      stream.push_back(static_cast<std::uint8_t>(c.type));
      stream.insert(stream.end(), c.payload.begin(), c.payload.end());
    }
  };
  // Declared before the stream is allocated, so its destructor runs after AICMD_free has given the
  // buffer back.
  StreamHeap heap;
  aicmdframes::record();
  AICMD_alloc();
  AICMD_open();
  COMM_control(0, 0, 0);
  INPUTSYS_control(0, nullptr, 0);
  INPUTSYS_setMatch(&kMatch);
  ScriptedPad home, away;
  for (ScriptedPad* p : {&home, &away}) {
    InputDeviceDescriptor d;
    d.read = readScriptedPad;
    d.user = p;
    INPUTSYS_addDevice(d);
  }
  INPUTSEL_addPad(0, 0, 0);
  INPUTSEL_addPad(0, 1, 1);
  INPUTSYS_control(8, nullptr, 2);
  // The seed is sent low byte first: 7 becomes 7, 0, 0, 0.
  std::uint8_t seedBytes[4] = {static_cast<std::uint8_t>(seed), static_cast<std::uint8_t>(seed >> 8),
                               static_cast<std::uint8_t>(seed >> 16), static_cast<std::uint8_t>(seed >> 24)};
  AICMD_push(AICMD_SEED, seedBytes, 4);
  INPUTSEL_assignControlSlots(true);
  AICMD_push(AICMD_TICK, nullptr, 0);
  collect();
  std::uint32_t state = seed;  // the script: a fixed LCG from the seed
  for (int t = 0; t < ticks; ++t) {
    for (ScriptedPad* p : {&home, &away}) {
      // Both pads draw from one state, home first, so they get different input while the order of
      // draws stays fixed. The unsigned product wraps at 32 bits, the same in each run.
      state = state * 1664525u + 1013904223u;
      p->next = DeviceSample{};
      p->next.present = 1;
      p->next.word1 = PAD_ANALOGUE;
      // The mask keeps directions and button bits 0 to 7 and 9; 0x2FF leaves bit 8 out.
      p->next.word0 = (state >> 8) & (PAD_DIRECTIONS | (0x2FFu << PAD_BUTTON_SHIFT));
      for (int a = 0; a < 4; ++a) p->next.axes[a] = static_cast<std::uint8_t>(state >> (8 * a));
    }
    INPUTSYS_control(2, nullptr, 0);
    // Two calls, because the first queues the sampled record and the second builds the frame that
    // the fetch below needs in the same tick.
    COMM_service();
    COMM_service();
    INPUTSYS_control(5, nullptr, 0);
    INPUTSYS_feedControlSlots();
    AICMD_push(AICMD_TICK, nullptr, 0);
    collect();
  }
  // Teardown runs against the setup order: input first, then the link, then the stream.
  INPUTSEL_removeAllPad();
  INPUTSEL_assignControlSlots(false);
  INPUTSYS_setMatch(nullptr);
  INPUTSYS_control(1, nullptr, 0);
  COMM_control(1, 0, 0);
  AICMD_free();
  aicmdframes::stop();
  return stream;
}

TEST(GameLinkMatch, LocalRecordsReachTheCommandStream) {
  StreamHeap heap;
  aicmdframes::record();
  AICMD_alloc();
  AICMD_open();
  COMM_control(0, 0, 0);
  INPUTSYS_control(0, nullptr, 0);
  INPUTSYS_setMatch(&kMatch);
  ScriptedPad pad;
  InputDeviceDescriptor d;
  d.read = readScriptedPad;
  d.user = &pad;
  ASSERT_EQ(INPUTSYS_addDevice(d), 0);
  INPUTSEL_addPad(0, 1, 0);
  INPUTSEL_assignControlSlots(true);
  AICMD_push(AICMD_TICK, nullptr, 0);
  // Twenty slot commands: slot 0 on side 1 after all twenty cleared.
  const aicmdframes::Frame rebuild = aicmdframes::last();
  ASSERT_EQ(rebuild.size(), 21u);
  for (const aicmdframes::Command& c : rebuild) EXPECT_EQ(c.type, AICMD_CONTROL_SLOT);
  // Four little-endian 32-bit words: slot 0, side 1, then two zeros.
  EXPECT_EQ(rebuild[20].payload, (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  INPUTSYS_control(8, nullptr, 2);
  pad.next.present = 1;
  pad.next.word1 = PAD_ANALOGUE;
  pad.next.word0 = 4u << PAD_BUTTON_SHIFT;
  pad.next.axes[0] = 200;
  pad.next.axes[1] = 27;
  INPUTSYS_control(2, nullptr, 0);
  EXPECT_EQ(INPUTSYS_control(5, nullptr, 0), 0);  // the link has no frame yet
  COMM_service();
  COMM_service();
  ASSERT_EQ(INPUTSYS_control(5, nullptr, 0), 1);
  INPUTSYS_feedControlSlots();
  AICMD_push(AICMD_TICK, nullptr, 0);
  const aicmdframes::Frame tick = aicmdframes::last();
  ASSERT_EQ(tick.size(), 1u);
  EXPECT_EQ(tick[0].type, 0);
  // The command holds two pad states of 48 bytes each; the comparison below covers the first.
  ASSERT_EQ(tick[0].payload.size(), 96u);
  PadEntry entry;
  // The pad is present for the first time in this sample, so the entry carries the appeared flag
  // beside the present one.
  entry.word0 = PAD_PRESENT | PAD_APPEARED | (4u << PAD_BUTTON_SHIFT);
  entry.word1 = PAD_ANALOGUE;
  entry.axes[0] = 200;
  entry.axes[1] = 27;
  std::uint8_t expected[48];
  INPUTSYS_padStateBytes(INPUTSYS_padState(entry, 0), expected);
  EXPECT_EQ(std::memcmp(tick[0].payload.data(), expected, 48), 0);
  // The stick is centred on 127: x gives 200 - 127 = 73, while y is turned round, 127 - 27 = 100.
  EXPECT_EQ(tick[0].payload[0], 73);   // x 200 - 127
  EXPECT_EQ(tick[0].payload[2], 100);  // 127 - y 27

  INPUTSEL_removeAllPad();
  INPUTSEL_assignControlSlots(false);
  INPUTSYS_setMatch(nullptr);
  INPUTSYS_control(1, nullptr, 0);
  COMM_control(1, 0, 0);
  AICMD_free();
  aicmdframes::stop();
}

// Running twice in one process also shows that a run leaves nothing behind that changes the next
// one.
TEST(GameLinkMatch, OneSeedGivesOneCommandStream) {
  std::vector<std::uint8_t> first = runMatch(7, 60);
  std::vector<std::uint8_t> second = runMatch(7, 60);
  // Each tick gives one command per pad, a type byte plus 96 payload bytes: 60 * 2 * 97 = 11640.
  // The slot rebuild comes on top, hence strictly greater.
  ASSERT_GT(first.size(), 60u * 2 * 97);
  EXPECT_EQ(first, second);
  EXPECT_NE(first, runMatch(8, 60));
}

}  // namespace
