// The shipped spoken commentary: every line the commentary says composes a
// phrase whose parts are complete sound items inside the bank audio, name
// calls speak the named player's bank, and every player of the world has one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "audio/spch.h"
#include "platform/big.h"
#include "spch_fixture.h"
#include "tools/speech_writer.h"
#include "tools/world.h"

namespace {

namespace fs = std::filesystem;
using spchtest::Bytes;

// Checks the shipped English speech files at two levels. The first test loads the events and a set
// of banks into the speech library, posts one line after another and follows each recorded part
// back to its bytes in the audio archive. The second builds the world from its source data and
// looks up an archive member for every player by his five-digit id. The library keeps its state
// between calls, so the first test initialises it once, resets it before each post and shuts it
// down at the end, while the buffers it was given are still alive.
Bytes bytesOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One post to make: `where` only labels a failure, `line` goes into the event id, and `args` are
// passed on in their written order.
struct Row {
  std::string where;
  std::int32_t line;
  std::vector<std::int32_t> args;
};

// The table of lines; "{player}" stands for a player id of the fixture roster.
std::vector<Row> tableOfLines(std::int32_t player) {
  std::vector<Row> rows;
  std::ifstream in(std::string(KOVA_TEST_DATA) + "/audio/commentary_lines.txt");
  std::string text;
  // The count rises in the loop header, so skipped comments and blank lines count too and the
  // label matches the line in the text file.
  for (int number = 1; std::getline(in, text); ++number) {
    if (text.empty() || text[0] == '#') continue;
    std::istringstream words(text);
    std::string id, word;
    Row r{"commentary_lines.txt:" + std::to_string(number), 0, {}};
    // The first word is read only to get past it. The words after the number become arguments:
    // base 0 accepts 0x20000 as well as decimal, and going through 64 bits lets 0xFFFFFFFF become
    // -1 where a 32-bit parse would throw.
    words >> id >> r.line;
    while (words >> word) r.args.push_back(word == "{player}" ? player : static_cast<std::int32_t>(std::stoll(word, nullptr, 0)));
    rows.push_back(r);
  }
  return rows;
}

TEST(SpeechData, EveryLineOfTheCommentaryComposesAPhraseOfItemsInsideTheBankAudio) {
  const fs::path locale = fs::path(KOVA_GAME_DIR) / "data/locale";
  Bytes events = bytesOf(locale / "pbp_eng.evt");
  Bytes headers = bytesOf(locale / "hdr_eng.big");
  const Bytes audio = bytesOf(locale / "dat_eng.big");
  // A file that cannot be opened comes back as an empty buffer, so a missing one has to be caught
  // before its data is handed on.
  ASSERT_FALSE(events.empty());
  ASSERT_GT(BIG_entryCount(headers.data(), headers.size()), 2u);

  if (!HEAP_get(0)) MEM_initDefault();
  Audio::HeapModuleAllocator allocator;
  SPCH_setAllocator(&allocator);
  ASSERT_EQ(SPCH_init(spchtest::recordPart, 7, SPCH_dataRate(22050, 16, 1)), 1);
  // The library says how many bytes a table for 2000 banks takes; the same 2000 must be passed
  // with the buffer, or size and count would disagree.
  std::vector<std::uint8_t> table(static_cast<std::size_t>(SPCH_bankTableBytes(2000)));
  SPCH_setBankTable(2000, table.data());
  ASSERT_EQ(SPCH_loadEvents(events.data(), static_cast<std::uint32_t>(events.size()), 0), 1) << SPCH_lastError();

  // The general banks, then the banks of a fixture roster of two players.
  std::deque<Bytes> kept;
  std::map<int, std::pair<std::uint32_t, std::uint32_t>> audioOf;  // handle: member offset and size
  std::vector<std::int32_t> roster;
  // Copies one header member, registers it and remembers where its audio lies under the returned
  // handle. A null audioName lets the index alone pick the audio member. A failed ASSERT leaves
  // only this lambda, not the test.
  auto addBank = [&](const char* name, std::uint32_t offset, std::uint32_t size, const char* audioName, int index) {
    kept.emplace_back(headers.begin() + offset, headers.begin() + offset + size);
    std::uint32_t at = 0, length = 0;
    ASSERT_NE(BIG_findEntry(audio.data(), audio.size(), audioName, index, &at, &length), nullptr) << name;
    // The library gets a pointer into the copy. A deque does not move its elements as it grows, so
    // earlier pointers hold while more banks are added.
    const int handle = SPCH_addBank(kept.back().data(), size);
    ASSERT_GE(handle, 0) << name << ": " << SPCH_lastError();
    audioOf[handle] = {at, length};
  };
  // Walks the members by index and takes each as a general bank until a name starts with a digit.
  // That member and the next one become the two players, and the walk ends. It therefore needs the
  // general banks to come first in the archive.
  for (int i = 0;; ++i) {
    std::uint32_t offset = 0, size = 0;
    const char* name = BIG_findEntry(headers.data(), headers.size(), nullptr, i, &offset, &size);
    ASSERT_NE(name, nullptr);
    if (std::isdigit(static_cast<unsigned char>(name[0]))) {
      for (int j = i; j < i + 2; ++j) {
        name = BIG_findEntry(headers.data(), headers.size(), nullptr, j, &offset, &size);
        // A member named 00123.hdr gives the audio name 00123.dat and the player id 123.
        const std::string audioName = std::string(name).substr(0, 5) + ".dat";
        roster.push_back(std::stoi(std::string(name).substr(0, 5)));
        addBank(name, offset, size, audioName.c_str(), 0);
      }
      break;
    }
    // A general bank is paired by position: header member i belongs to audio member i, so both
    // archives must keep the same order.
    addBank(name, offset, size, nullptr, i);
  }
  ASSERT_EQ(roster.size(), 2u);

  std::vector<Row> rows = tableOfLines(roster[1]);
  // An unreadable table gives no rows, and the loop below would then pass on the twelve direct
  // lines alone.
  ASSERT_GT(rows.size(), 200u);
  // The lines the commentary posts without a speech id, the name calls plain
  // and excited among them.
  for (const Row& direct : std::vector<Row>{{"name call", 83, {roster[0], 1}},
                                            {"excited name call", 83, {roster[0], 2}},
                                            {"scorer", 105, {roster[1]}},
                                            {"pre-match facts", 94, std::vector<std::int32_t>(17, 0)},
                                            {"score line", 29, {1, 4}},
                                            {"stoppage", 99, {}},
                                            {"restart", 102, {0x100, 0}},
                                            {"kick", 103, {3}},
                                            {"corner", 100, {1, 1, 2}},
                                            {"advantage", 80, {0x40000}},
                                            {"shoot-out over", 77, {0x200000, 0, 0}},
                                            {"play on", 1, {1, 0x20000}}})
    rows.push_back(direct);
  std::uint8_t high = 0, low = 0;
  // These two bytes are part of every event id built below, so the posts address the event file
  // loaded above.
  SPCH_getEventFileId(events.data(), &high, &low);
  std::set<std::uint32_t> excited;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.where + " line " + std::to_string(r.line));
    // Library state and recorded parts are both cleared, so a row cannot pass on what the row
    // before it played.
    SPCH_reset();
    spchtest::g_played.clear();
    ASSERT_EQ(SPCH_post(SPCH_makeEventId(high, low, static_cast<std::uint16_t>(r.line)), static_cast<int>(r.args.size()),
                        r.args.data()),
              1);
    EXPECT_GT(SPCH_service(0), 0);
    ASSERT_FALSE(spchtest::g_played.empty());
    for (const spchtest::Played& p : spchtest::g_played) {
      // A part's offset counts from the start of its bank's audio member, not from the start of
      // the archive. A handle that was never registered makes at() throw, which fails the test.
      const auto [member, size] = audioOf.at(static_cast<int>(p.bank));
      // The sum is taken in 64 bits so that a huge offset cannot wrap round and pass. It is an
      // ASSERT because the next lines read those bytes.
      ASSERT_LE(static_cast<std::uint64_t>(p.offset) + p.length, size);
      const std::uint8_t* item = audio.data() + member + p.offset;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(item), 4), "SCHl");
      // Built with an explicit length, since the audio holds zero bytes that would end a C string
      // early. The closing tag must lie within this part, not in the item after it.
      const std::string inside(reinterpret_cast<const char*>(item), p.length);
      EXPECT_NE(inside.find("SCEl"), std::string::npos);
    }
    if (r.line == 83 || r.line == 105) {
      const spchtest::Played& name = r.line == 83 ? spchtest::g_played.front() : spchtest::g_played.back();
      EXPECT_EQ(static_cast<std::int32_t>(name.secondKey), r.args[0]);
      // A set keeps each offset once, so repeated calls with the same emphasis do not raise the
      // count checked after the loop.
      if (r.line == 83) excited.insert(name.offset);
    }
  }
  EXPECT_EQ(excited.size(), 2u);  // emphasis 2 speaks the other item of the name
  SPCH_shutdown();
}

TEST(SpeechData, EveryPlayerOfTheWorldHasABankAndSharedSurnamesShareTheirAudio) {
  tools::World world;
  std::string error;
  ASSERT_TRUE(tools::buildWorld(std::string(KOVA_TEST_DATA) + "/../../data-src/db", &world, &error)) << error;
  const std::vector<tools::SpeechPlayer> players = tools::speechPlayersOf(world.main);
  ASSERT_GT(players.size(), 1000u);
  const fs::path locale = fs::path(KOVA_GAME_DIR) / "data/locale";
  const Bytes headers = bytesOf(locale / "hdr_eng.big");
  const Bytes audio = bytesOf(locale / "dat_eng.big");
  std::map<std::string, std::uint32_t> offsetOfSurname;
  int shared = 0;
  for (const tools::SpeechPlayer& p : players) {
    // Sixteen bytes hold the longest int, 11 characters with its sign, plus the four-character
    // suffix and the terminator.
    char name[16];
    std::snprintf(name, sizeof name, "%05d.hdr", static_cast<int>(p.id));
    ASSERT_NE(BIG_findEntry(headers.data(), headers.size(), name, 0, nullptr, nullptr), nullptr) << name;
    std::snprintf(name, sizeof name, "%05d.dat", static_cast<int>(p.id));
    std::uint32_t offset = 0;
    ASSERT_NE(BIG_findEntry(audio.data(), audio.size(), name, 0, &offset, nullptr), nullptr) << name;
    // The first player with a surname stores his offset. For later ones emplace changes nothing
    // and returns the stored entry, which their own offset must equal.
    const auto [at, fresh] = offsetOfSurname.emplace(p.surname, offset);
    if (!fresh) {
      EXPECT_EQ(at->second, offset) << p.surname;
      ++shared;
    }
  }
  // Without one repeated surname the comparison above would never have run.
  EXPECT_GT(shared, 0);
}

}  // namespace
