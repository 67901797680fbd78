// The speech writer: bad sources are refused with the line at fault; a small
// source with players gives an event file the speech library takes, a bank
// per text group and per player, and players of one surname share its audio.
#include "tools/speech_writer.h"

#include <gtest/gtest.h>

#include "audio/sfxmod_registry.h"
#include "audio/spch.h"
#include "platform/big.h"
#include "tools/big_writer.h"
#include "tools_fixture.h"

namespace {

using tooltest::Bytes;

// Puts each source into the test's scratch folder first, because writeSpeechData takes a path and
// not the text. A failed file write is recorded by writeAll, but the call below still runs.
class SpeechWriter : public tooltest::ScratchTest {
 protected:
  bool write(const std::string& source, const std::vector<tools::SpeechPlayer>& players, tools::SpeechOutput* out,
             std::string* error) {
    const std::string path = (dir_ / "eng.txt").string();
    tooltest::writeAll(dir_ / "eng.txt", tooltest::text(source));
    return tools::writeSpeechData(path, players, tools::defaultSpeechCache(), out, error);
  }
};

TEST_F(SpeechWriter, BadSourcesAreRefusedWithTheirLine) {
  struct Case {
    const char* source;
    const char* message;
  };
  // Most messages start at the colon before the line number, so the path in front of it is left
  // out of the comparison. A line without any text is the exception: its message names the line's
  // own id, 3, and not a place in the source.
  const Case cases[] = {
      {"say * \"Hello.\"\n", ":1: a say needs a line before it"},
      {"line 3 priority=5\nline 3 priority=5\n", ":2: line 3 given twice"},
      {"line 3 loudness=5\n", ":1: unknown key"},
      {"line 3\n  say 1,x \"Hi.\"\n", ":2: a pattern holds numbers"},
      {"line 3\n  say * \"{name} hits it.\"\n", ":2: {name} on a line without name="},
      {"line 3 name=1\n  say * \"Good {name} there.\"\n", ":2: {name} must stand at the start or the end"},
      {"line 3 name=1\n  say * \"{name} and {name}.\"\n", ":2: {name} at most once"},
      {"line 3\n  say * shouting \"Hi.\"\n", ":2: unknown delivery"},
      {"line 3\n  say * \"...\"\n", ":2: a text needs words"},
      {"line 3\n", "line 3 has no text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    tools::SpeechOutput out;
    std::string error;
    EXPECT_FALSE(write(c.source, {}, &out, &error));
    // A substring search, since the expected messages are only the telling part of the full error.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST_F(SpeechWriter, ASmallSetLoadsAndSharesTheAudioOfASurname) {
  tools::SpeechOutput out;
  std::string error;
  ASSERT_TRUE(write("line 10 priority=60 lifetime=200 repeat=2\n"
                    "  say 0x20 excited \"What a strike!\"\n"
                    "  say * \"Shot.\"\n"
                    "line 83 priority=10 name=1 emphasis=2\n"
                    "  say * \"{name}.\"\n"
                    "  say * \"{name}, on the ball.\"\n",
                    {{7, "Fenwood"}, {9, "Ashby"}, {12, "Fenwood"}}, &out, &error))
      << error;
  // Silence, two banks of line 10 (a pattern and the catch-all), one of line
  // 83's remark, three players.
  EXPECT_EQ(BIG_entryCount(out.headers.data(), out.headers.size()), 7u);
  // Offsets of the players' audio within the archive. Players 7 and 12 are both Fenwood and must
  // point at the same place, while 9, Ashby, must have a place of its own.
  std::uint32_t a = 0, b = 0, c = 0;
  ASSERT_NE(BIG_findEntry(out.audio.data(), out.audio.size(), "00007.dat", 0, &a, nullptr), nullptr);
  ASSERT_NE(BIG_findEntry(out.audio.data(), out.audio.size(), "00012.dat", 0, &b, nullptr), nullptr);
  ASSERT_NE(BIG_findEntry(out.audio.data(), out.audio.size(), "00009.dat", 0, &c, nullptr), nullptr);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // The engine takes the event file and every header.
  if (!HEAP_get(0)) MEM_initDefault();
  Audio::HeapModuleAllocator allocator;
  // The allocator is set before SPCH_init, and the bank table is handed over before the first bank
  // is added. Both are locals of this test, so they have to outlive the library's use of them,
  // which ends with SPCH_shutdown below.
  SPCH_setAllocator(&allocator);
  ASSERT_EQ(SPCH_init(nullptr, 1, SPCH_dataRate(22050, 16, 1)), 1);
  std::vector<std::uint8_t> table(static_cast<std::size_t>(SPCH_bankTableBytes(16)));
  SPCH_setBankTable(16, table.data());
  EXPECT_EQ(SPCH_loadEvents(out.events.data(), static_cast<std::uint32_t>(out.events.size()), 0), 1) << SPCH_lastError();
  // Walks the header archive by index, with a null name, over the seven entries counted above.
  // Each one is passed as offset and size within the archive's bytes, and a negative result from
  // SPCH_addBank means it was refused.
  for (int i = 0; i < 7; ++i) {
    std::uint32_t offset = 0, size = 0;
    ASSERT_NE(BIG_findEntry(out.headers.data(), out.headers.size(), nullptr, i, &offset, &size), nullptr);
    EXPECT_GE(SPCH_addBank(out.headers.data() + offset, size), 0) << i << ": " << SPCH_lastError();
  }
  SPCH_shutdown();
}

TEST(BigWriter, AMemberMaySharePlaceWithAnEarlierOne) {
  Bytes archive;
  std::string error;
  // The third field is sameAs, the index of the member whose bytes are shared: c.dat has none of
  // its own and points at member 0, a.dat.
  std::vector<tools::BigMember> members = {{"a.dat", {1, 2, 3}}, {"b.dat", {4}}, {"c.dat", {}, 0}};
  ASSERT_TRUE(tools::writeBig(tools::BigOptions{}, members, &archive, &error)) << error;
  std::uint32_t a = 0, asize = 0, c = 0, csize = 0;
  BIG_findEntry(archive.data(), archive.size(), "a.dat", 0, &a, &asize);
  BIG_findEntry(archive.data(), archive.size(), "c.dat", 0, &c, &csize);
  EXPECT_EQ(c, a);
  EXPECT_EQ(csize, 3u);
  // Past the header lie three bytes for a.dat and one for b.dat; c.dat adds nothing.
  EXPECT_EQ(archive.size(), BIG_headerLength(archive.data(), archive.size()) + 4u);
  // Only an earlier member with bytes of its own.
  members[1].sameAs = 2;
  // Member 1 now points forward to member 2, which is refused.
  EXPECT_FALSE(tools::writeBig(tools::BigOptions{}, members, &archive, &error));
  // -1 means no sharing, so the list is valid again and the next refusal can come only from the
  // new member.
  members[1].sameAs = -1;
  members.push_back({"d.dat", {}, 2});
  // d.dat points at c.dat, which does come earlier but only borrows its bytes, so chains of
  // sharing are refused too.
  EXPECT_FALSE(tools::writeBig(tools::BigOptions{}, members, &archive, &error));
}

}  // namespace
