/*
 * Builds save images and roster payloads in memory, checks their bytes, then damages copies and
 * expects a named refusal. An image passes from SAVE_buildImage through SAVE_checkHeader to
 * SAVE_unpackImage, and a second writer in tools supplies the same bytes or deliberately false
 * headers. The roster tests sit one layer further in: they write the payload that such an image
 * carries and restore it into four tables, first fakes and at the end tables loaded from a
 * database file. Blocks returned by the SAVE_ calls are released with MEM_free, so the helpers
 * copy them into Bytes first.
 */
#include "db/savefile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/checksum.h"
#include "platform/memory.h"
#include "db_fixture.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "save_fixture.h"
#include "tools/lz_writer.h"
#include "tools/save_writer.h"

namespace {

using savetest::Bytes;
using namespace GUI;

// Image words are little-endian: bytes 44 04 00 00 give 0x444, or 1092. The top byte is widened
// before its shift because a uint8_t is promoted to int, where 0x80 or more shifted by 24 does not
// fit.
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

class SaveFile : public savetest::HeapTest {
 protected:
  Bytes build(const Bytes& payload, bool mayCompress, std::uint64_t id, std::int32_t type, const char16_t* title) {
    std::uint32_t length = 0;
    std::uint8_t* image = SAVE_buildImage(payload.data(), static_cast<std::uint32_t>(payload.size()), mayCompress,
                                          id, type, title, &length);
    EXPECT_NE(image, nullptr);
    if (!image) return {};
    Bytes out(image, image + length);
    MEM_free(image);
    return out;
  }
  // Unpacks an image; the payload, or nothing with the status.
  Bytes unpack(const Bytes& image, SaveImageStatus* status, SaveHeader* header = nullptr) {
    std::uint8_t* payload = SAVE_unpackImage(image.data(), image.size(), header, status);
    if (!payload) return {};
    // The returned block has no length of its own, so the header is parsed again to learn how many
    // bytes to copy. This works even when the caller passed no header.
    SaveHeader h;
    SAVE_parseHeader(image.data(), &h);
    Bytes out(payload, payload + h.payloadSize);
    MEM_free(payload);
    return out;
  }
};

// The header is 92 bytes: eight 32-bit words, then 60 bytes of UTF-16 title from offset 32. In
// order the words are two checksums, image size, payload size, compression flag, low and high half
// of the id, and type. With 1000 payload bytes stored raw the image is 1092 bytes.
TEST_F(SaveFile, ImageLayoutAndRoundTrip) {
  const Bytes payload = savetest::pattern(1000, 7);
  const Bytes image = build(payload, false, 0x1122334455667788ull, SAVE_CAREER, u"My career");
  ASSERT_EQ(image.size(), 92u + 1000u);
  EXPECT_EQ(le32(image, 8), 1092u);
  EXPECT_EQ(le32(image, 12), 1000u);
  EXPECT_EQ(le32(image, 16), 0u);
  EXPECT_EQ(le32(image, 20), 0x55667788u);
  EXPECT_EQ(le32(image, 24), 0x11223344u);
  EXPECT_EQ(le32(image, 28), 2u);
  EXPECT_EQ(image[32], 'M');
  EXPECT_EQ(image[33], 0);
  EXPECT_EQ(le32(image, 0) >> 16, 0u);
  EXPECT_EQ(le32(image, 4) >> 16, 0u);
  EXPECT_TRUE(SAVE_checkHeader(image.data()));
  // The tool's independent writer produces the same bytes.
  EXPECT_EQ(image, tools::writeSaveImage(2, 0x1122334455667788ull, u"My career", payload));

  SaveImageStatus status;
  SaveHeader h;
  EXPECT_EQ(unpack(image, &status, &h), payload);
  EXPECT_EQ(status, SaveImageStatus::Ok);
  EXPECT_EQ(SAVE_id(h.fileIdLow, h.fileIdHigh), 0x1122334455667788ull);
  EXPECT_EQ(std::u16string(h.title), u"My career");
}

TEST_F(SaveFile, TitlesAreCutAndTerminated) {
  const Bytes empty = build({1, 2, 3}, false, 5, 0, nullptr);
  for (int i = 32; i < 92; ++i) EXPECT_EQ(empty[i], 0) << i;
  EXPECT_TRUE(SAVE_checkHeader(empty.data()));

  const char16_t* longTitle = u"abcdefghijklmnopqrstuvwxyz0123456789";
  const Bytes image = build({1}, false, 5, 0, longTitle);
  SaveHeader h;
  SAVE_parseHeader(image.data(), &h);
  // The title field has room for 30 units and the last one is the terminator, so 36 characters are
  // cut to 29. The terminator then lies at 32 + 58 = 90 and 91.
  EXPECT_EQ(std::u16string(h.title), std::u16string(longTitle).substr(0, 29));
  EXPECT_EQ(image[32 + 58], 0);
  EXPECT_EQ(image[32 + 59], 0);

  // A stored title without a terminator is cut when read.
  Bytes forged = image;
  // Writing the low byte of each unit is enough, since the high bytes of these ASCII characters
  // are already zero. The loop also overwrites the terminator, leaving 30 units of text of which
  // the parser keeps 29.
  for (int i = 32; i < 92; i += 2) forged[i] = 'x';
  SAVE_parseHeader(forged.data(), &h);
  EXPECT_EQ(std::u16string(h.title).size(), 29u);
}

TEST_F(SaveFile, ChecksumsCoverEverythingButTheirOwnWordsAndTheSizes) {
  const Bytes image = build(savetest::pattern(64, 1), false, 42, SAVE_PROFILE, u"Name");
  // Bytes 0-15 (checksums and sizes) are outside both checksums.
  for (int at : {0, 4, 8, 12, 15}) {
    Bytes changed = image;
    changed[at] ^= 0x5A;
    if (at >= 4 && at < 8) continue;  // the stored header checksum itself
    EXPECT_TRUE(SAVE_checkHeader(changed.data())) << at;
  }
  // Everything else is inside both: flag, id, type, title.
  for (int at : {16, 20, 24, 28, 32, 91}) {
    Bytes changed = image;
    // One flipped bit turns flag 0 into 1 and type 0 into 1, both values a real file can have, so
    // it is the checksum that has to notice.
    changed[at] ^= 0x01;
    EXPECT_FALSE(SAVE_checkHeader(changed.data())) << at;
    SaveImageStatus status;
    EXPECT_TRUE(unpack(changed, &status).empty());
    EXPECT_EQ(status, SaveImageStatus::BadHeaderCrc) << at;
  }
  // The upper half of the header checksum word must be zero.
  Bytes high = image;
  high[6] = 1;
  EXPECT_FALSE(SAVE_checkHeader(high.data()));
}

TEST_F(SaveFile, PacksOnlyWhenAllowedAndShorter) {
  Bytes repetitive(20000);
  for (std::size_t i = 0; i < repetitive.size(); ++i) repetitive[i] = static_cast<std::uint8_t>(i % 7);
  const Bytes packed = build(repetitive, true, 9, SAVE_ROSTER, u"r");
  EXPECT_EQ(le32(packed, 16), 1u);
  EXPECT_LT(packed.size(), 2000u);
  // The header states the unpacked length, 20000, and not the number of bytes stored. unpack()
  // relies on this for its copy.
  EXPECT_EQ(le32(packed, 12), 20000u);
  SaveImageStatus status;
  EXPECT_EQ(unpack(packed, &status), repetitive);

  // Not allowed: stored raw.
  EXPECT_EQ(le32(build(repetitive, false, 9, SAVE_ROSTER, u"r"), 16), 0u);
  // Allowed but no gain (random bytes grow when packed): stored raw.
  const Bytes noise = savetest::pattern(3000, 99);
  const Bytes raw = build(noise, true, 9, SAVE_ROSTER, u"r");
  EXPECT_EQ(le32(raw, 16), 0u);
  EXPECT_EQ(raw.size(), 3092u);
}

// Files from the folders are outside input: every inconsistency is refused
// before anything is read past the bytes at hand or allocated for a lie.
TEST_F(SaveFile, RefusesDamagedAndHostileImages) {
  const Bytes payload = savetest::pattern(500, 3);
  Bytes lz;
  std::string error;
  ASSERT_TRUE(tools::packLz(Bytes(4000, 'a'), &lz, &error)) << error;

  struct Case {
    const char* name;
    Bytes image;
    SaveImageStatus expected;
  };
  std::vector<Case> cases;
  const Bytes good = tools::writeSaveImage(1, 7, u"t", payload);
  cases.push_back({"short", Bytes(good.begin(), good.begin() + 91), SaveImageStatus::Truncated});
  {
    Bytes b = good;
    b[4] ^= 1;
    cases.push_back({"header crc", b, SaveImageStatus::BadHeaderCrc});
  }
  // One byte missing: 591 bytes at hand against the 592 the header states. The next case has 593,
  // so the two sizes must be equal, not merely large enough.
  cases.push_back({"file cut short", Bytes(good.begin(), good.end() - 1), SaveImageStatus::BadSize});
  {
    Bytes b = good;
    b.push_back(0);
    cases.push_back({"file too long", b, SaveImageStatus::BadSize});
  }
  {
    Bytes b = good;
    b[200] ^= 1;
    cases.push_back({"payload byte", b, SaveImageStatus::BadImageCrc});
  }
  {
    // SaveImageSpec lets the writer put false values in the header under checksums that still
    // match. Types run from 0 to 7, so 8 is the first one out of range.
    tools::SaveImageSpec s;
    s.type = 8;
    s.stored = payload;
    cases.push_back({"type 8", tools::writeSaveImage(s), SaveImageStatus::BadType});
  }
  {
    tools::SaveImageSpec s;
    s.stored = payload;
    s.setImageSize = true;
    s.imageSize = 40;
    cases.push_back({"image size below the header", tools::writeSaveImage(s), SaveImageStatus::BadSize});
  }
  {
    tools::SaveImageSpec s;
    s.stored = payload;
    s.setPayloadSize = true;
    s.payloadSize = 501;
    cases.push_back({"raw payload size lies", tools::writeSaveImage(s), SaveImageStatus::BadPayload});
  }
  {
    tools::SaveImageSpec s;
    s.stored = payload;
    s.setPayloadSize = true;
    // Added to the 92 header bytes in 32 bits, this size wraps round to 76, so a check on the sum
    // alone could take it for a small file.
    s.payloadSize = 0xFFFFFFF0u;
    cases.push_back({"huge payload size", tools::writeSaveImage(s), SaveImageStatus::BadPayload});
  }
  {
    tools::SaveImageSpec s;
    s.stored = lz;
    s.compressed = true;
    s.setPayloadSize = true;
    // The stream unpacks to 4000 bytes, one more than the header admits, so an output buffer sized
    // from the header would be overrun without a check.
    s.payloadSize = 3999;
    cases.push_back({"packed size differs from the header", tools::writeSaveImage(s), SaveImageStatus::BadPayload});
  }
  {
    tools::SaveImageSpec s;
    s.stored = Bytes(lz.begin(), lz.end() - 2);
    s.compressed = true;
    s.setPayloadSize = true;
    s.payloadSize = 4000;
    cases.push_back({"packed stream cut", tools::writeSaveImage(s), SaveImageStatus::BadPayload});
  }
  {
    tools::SaveImageSpec s;
    s.stored = payload;
    s.compressed = true;
    s.setPayloadSize = true;
    s.payloadSize = 500;
    cases.push_back({"flag set on raw bytes", tools::writeSaveImage(s), SaveImageStatus::BadPayload});
  }
  {
    tools::SaveImageSpec s;
    s.stored = payload;
    Bytes b = tools::writeSaveImage(s);
    // The edit comes after the image was written, so the checksums must be renewed; otherwise
    // BadHeaderCrc would be reported before the flag is looked at.
    b[16] = 2;
    tools::resealSaveImage(&b);
    cases.push_back({"compression flag 2", b, SaveImageStatus::BadPayload});
  }
  for (const Case& c : cases) {
    SaveImageStatus status = SaveImageStatus::Ok;
    // Unpacking and verifying must agree on the fault. status begins as Ok, which no case expects,
    // so a refusal that did not set it would show.
    EXPECT_EQ(SAVE_unpackImage(c.image.data(), c.image.size(), nullptr, &status), nullptr) << c.name;
    EXPECT_EQ(status, c.expected) << c.name << ": " << SAVE_statusText(status);
    EXPECT_EQ(SAVE_verifyImage(c.image.data(), c.image.size(), nullptr), c.expected) << c.name;
  }
  // The packed block itself is good.
  tools::SaveImageSpec s;
  s.stored = lz;
  s.compressed = true;
  SaveImageStatus status;
  EXPECT_EQ(unpack(tools::writeSaveImage(s), &status), Bytes(4000, 'a'));
}

TEST_F(SaveFile, TypeAndNumberOfFileNames) {
  struct Case {
    const char* name;
    bool link;
    std::int32_t type, number;
  };
  // qelmatch2 and qelresults are types 6 and 7 with link set and unknown without it, while
  // qelteami4 is type 5 either way. Numbers go up to 15; 16 and a digit string too long for 32
  // bits keep the type but give number -1. The type word may stand inside a longer name, as in
  // old_roster2.bak, and capitals matter. Known names without a number report 0.
  const Case cases[] = {
      {"profile0", true, 0, 0},       {"roster3", true, 1, 3},          {"career15", true, 2, 15},
      {"tournament", true, 3, 0},     {"replay7", false, 4, 7},         {"qelteami4", false, 5, 4},
      {"qelteami4", true, 5, 4},      {"qelmatch2", false, -1, 0},      {"qelmatch2", true, 6, 2},
      {"qelresults", true, 7, 0},     {"qelresults", false, -1, 0},     {"notes.txt", true, -1, 0},
      {"profile16", true, 0, -1},     {"profile99999999999999", true, 0, -1}, {"old_roster2.bak", true, 1, 2},
      {"Profile1", true, -1, 0},      {"", true, -1, 0},
  };
  for (const Case& c : cases) {
    std::int32_t number = 1234;
    EXPECT_EQ(SAVE_typeOfName(c.name, &number, c.link), c.type) << c.name;
    if (c.type >= 0) {
      EXPECT_EQ(number, c.number) << c.name;
    }
  }
  EXPECT_EQ(SAVE_typeOfName(nullptr, nullptr, true), -1);
}

TEST_F(SaveFile, NewNamesTakeTheLowestFreeNumber) {
  char name[32];
  EXPECT_TRUE(SAVE_nameForNewFile(SAVE_PROFILE, 0, name, sizeof name));
  EXPECT_STREQ(name, "profile0");
  // Bit n of the mask means number n is taken. 0b1011 takes 0, 1 and 3, which leaves 2; 0x7FFF
  // takes 0 to 14, which leaves 15.
  EXPECT_TRUE(SAVE_nameForNewFile(SAVE_PROFILE, 0b1011, name, sizeof name));
  EXPECT_STREQ(name, "profile2");
  EXPECT_TRUE(SAVE_nameForNewFile(SAVE_ROSTER, 0x7FFF, name, sizeof name));
  EXPECT_STREQ(name, "roster15");
  EXPECT_FALSE(SAVE_nameForNewFile(SAVE_ROSTER, 0xFFFF, name, sizeof name));
  EXPECT_STREQ(name, "");
  EXPECT_TRUE(SAVE_nameForNewFile(SAVE_LINK_RESULTS, 0xFFFF, name, sizeof name));
  EXPECT_STREQ(name, "qelresults");
  EXPECT_FALSE(SAVE_nameForNewFile(8, 0, name, sizeof name));
  EXPECT_FALSE(SAVE_nameForNewFile(SAVE_TOURNAMENT, 0, name, 5));
}

TEST_F(SaveFile, NominalSizes) {
  // Indexed by file type. Types 4 and 7 have no nominal size and give 0, the same as types outside
  // the range. The roster's 188234 is the answer while there are no tables.
  const std::uint32_t expected[] = {9184, 188234, 290740, 290740, 0, 64000, 64000, 0};
  for (int t = 0; t < 8; ++t) EXPECT_EQ(SAVE_nominalSize(t), expected[t]) << t;
  EXPECT_EQ(SAVE_nominalSize(-1), 0u);
  EXPECT_EQ(SAVE_nominalSize(9), 0u);
}

// The length words inside a roster payload are big-endian, unlike the words of the image header
// that le32 reads.
std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

TEST_F(SaveFile, RosterPayloadHoldsFourSectionsAtFullCapacity) {
  savetest::FakeTables tables;
  // A payload is sized from the capacities, so a full table fits with its
  // length word.
  const std::uint32_t size = SAVE_rosterPayloadSize();
  // Four length words and the four table capacities: 16 + 2200 = 2216 bytes. With tables present
  // the nominal roster size follows this sum.
  EXPECT_EQ(size, 4u * 4 + 400 + 500 + 600 + 700);
  EXPECT_EQ(SAVE_nominalSize(SAVE_ROSTER), size);
  tables.setImage(1, 500, 500);  // "players" full to its capacity

  std::uint32_t length = 0;
  RosterStatus status;
  std::uint8_t* payload = SAVE_writeRosterPayload(&length, &status);
  ASSERT_NE(payload, nullptr) << SAVE_rosterStatusText(status);
  ASSERT_EQ(length, SAVE_rosterPayloadSize());
  std::uint32_t at = 0;
  for (int i = 0; i < 4; ++i) {
    const Bytes& image = tables.table(i).image;
    ASSERT_EQ(be32(payload + at), image.size()) << i;
    EXPECT_EQ(0, std::memcmp(payload + at + 4, image.data(), image.size())) << i;
    at += 4 + static_cast<std::uint32_t>(image.size());
  }
  for (std::uint32_t i = at; i < length; ++i) ASSERT_EQ(payload[i], 0) << i;

  // Restore into changed tables gives back the saved images.
  const Bytes before = tables.images();
  for (int i = 0; i < 4; ++i) tables.setImage(i, 12, 400);
  EXPECT_EQ(SAVE_readRosterPayload(payload, length), RosterStatus::Ok);
  EXPECT_EQ(tables.images(), before);
  MEM_free(payload);
}

TEST_F(SaveFile, RosterThatCannotBeSavedIsRefused) {
  {
    std::uint32_t length = 1;
    RosterStatus status;
    EXPECT_EQ(SAVE_writeRosterPayload(&length, &status), nullptr);
    EXPECT_EQ(status, RosterStatus::NoTables);
    EXPECT_EQ(length, 0u);
  }
  savetest::FakeTables tables;
  // A table whose buffers grew past its reserved room (a restore can do that)
  // does not fit the payload sized from the capacities.
  tables.setImage(0, 5000, 400);
  std::uint32_t length = 1;
  RosterStatus status;
  EXPECT_EQ(SAVE_writeRosterPayload(&length, &status), nullptr);
  EXPECT_EQ(status, RosterStatus::TooLarge);
}

TEST_F(SaveFile, DamagedRosterPayloadRestoresNothing) {
  savetest::FakeTables tables;
  std::uint32_t length = 0;
  RosterStatus status;
  std::uint8_t* payload = SAVE_writeRosterPayload(&length, &status);
  ASSERT_NE(payload, nullptr);
  Bytes good(payload, payload + length);
  MEM_free(payload);
  // The tables move on after the save; a refused payload leaves them so.
  for (int i = 0; i < 4; ++i) tables.setImage(i, 16 + 4 * i, 400 + 100 * i);

  struct Case {
    const char* name;
    Bytes bytes;
    RosterStatus expected;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, RosterStatus::Malformed});
  cases.push_back({"three bytes", {0, 0, 0}, RosterStatus::Malformed});
  {
    Bytes b = good;
    b[0] = 0x7F;  // first section claims far more than the payload holds
    cases.push_back({"section past the end", b, RosterStatus::Malformed});
  }
  {
    // Three length words and images of 40, 48 and 56 bytes end at offset 156. The cut leaves two
    // of the four bytes of the next length word.
    const std::uint32_t firstThree = 12 + 40 + 48 + 56;
    cases.push_back({"cut in the fourth length", Bytes(good.begin(), good.begin() + firstThree + 2),
                     RosterStatus::Malformed});
  }
  {
    Bytes b(good.size(), 0);
    // A first length of 255 fits, and the zeros after it read as three empty sections. The payload
    // is well formed, so it is the table that refuses the data.
    b[3] = 0xFF;  // 255 bytes of zeros for the first table
    cases.push_back({"wrong table data", b, RosterStatus::RestoreFailed});
  }
  {
    Bytes b = good;
    // Offset 100: three length words and two images come before it. The first two tables accept
    // their data before the third refuses, so they have to be put back.
    b[12 + 40 + 48] ^= 0xFF;  // the third table's own marker: refused after two were taken
    cases.push_back({"third table refused", b, RosterStatus::RestoreFailed});
  }
  for (const Case& c : cases) {
    const Bytes before = tables.images();
    EXPECT_EQ(SAVE_readRosterPayload(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size())), c.expected)
        << c.name;
    EXPECT_EQ(tables.images(), before) << c.name;
    // Malformed means the lengths were checked before a table was touched, hence zero restores.
    // Nothing here resets that counter, so keep the Malformed cases ahead of the RestoreFailed
    // ones, which do reach the tables.
    if (c.expected == RosterStatus::Malformed) {
      for (int i = 0; i < 4; ++i) EXPECT_EQ(tables.table(i).restores, 0) << c.name;
    }
  }
  EXPECT_EQ(SAVE_readRosterPayload(good.data(), static_cast<std::uint32_t>(good.size())), RosterStatus::Ok);
  EXPECT_NE(tables.images(), Bytes());
}

// The roster through the database's own preset tables.
class RosterTables : public dbtest::DbTest {
 protected:
  // Order matters: the file system and configuration come up first, and the database file and
  // DB_NAME must be in place before loadFrontEndDatabase uses them.
  void SetUp() override {
    DbTest::SetUp();
    FILESYS_init(0, 0);
    ASSERT_TRUE(CONFIG_create());
    std::vector<dbtest::DbTable> tables = dbtest::squadTables();
    tables.push_back({"specialteamplayers", {dbtest::intCol("teamid"), dbtest::intCol("playerid")}, {{1, 10}}});
    ASSERT_TRUE(savetest::writeFile(tmp_ / "kova.db", dbtest::image(tables)));
    CONFIG_setString("DB_NAME", (tmp_ / "kova.db").c_str());
    DB::PELUX::loadFrontEndDatabase();
  }
  void TearDown() override {
    DB::PELUX::shutdown();
    FILESYS_shutdown();
    // The shutdown has just been run by hand, so it is taken off the exit handlers and does not
    // run again when the process ends.
    EXIT_removeHandler(FILESYS_shutdown);
    CONFIG_destroy();
    DbTest::TearDown();
  }
  static std::vector<std::string> jerseys() {
    std::vector<std::string> out;
    DB::PELUX::Database* d = DB::PELUX::selectMainDatabase();
    DB::PELUX::RecordList list = d->findTable(d->whereTrue(), "teamplayerlinks").selectAll();
    for (int i = 0; i < list.size(); ++i)
      out.push_back(std::string(list[i].getString("playerid").c_str()) + ":" + list[i].getString("jerseynumber").c_str());
    return out;
  }
  static bool setJersey(std::int32_t team, std::int32_t player, std::int32_t number) {
    DB::PELUX::SetInt jersey("jerseynumber", number);
    DB::PELUX::Condition key = DB::PELUX::Condition::andAlso(DB::PELUX::Condition("teamid", 0, team),
                                                             DB::PELUX::Condition("playerid", 1, player));
    DB::PELUX::TableCursor cursor = DB::PELUX::openTable("teamplayerlinks")->cursorWhere(key).update(&jersey);
    return cursor.close();
  }
  savetest::TempFolder tmp_;
};

TEST_F(RosterTables, ARosterSavesAndLoadsThroughTheDatabase) {
  std::uint32_t expected = 0;
  for (const char* name : SAVE_ROSTER_TABLE_NAMES) {
    DB::PELUX::Table* t = DB::PELUX::openTable(name);
    ASSERT_NE(t, nullptr) << name;
    expected += 4 + static_cast<std::uint32_t>(t->imageSize(true));
  }
  EXPECT_EQ(SAVE_rosterPayloadSize(), expected);

  // A change made before the save and then lost in resetAllTables shows that the load, not the
  // preset data, brings number 44 back.
  ASSERT_TRUE(setJersey(2, 13, 44));
  const std::vector<std::string> changed = jerseys();
  std::uint32_t length = 0;
  RosterStatus status;
  std::uint8_t* payload = SAVE_writeRosterPayload(&length, &status);
  ASSERT_NE(payload, nullptr) << SAVE_rosterStatusText(status);
  EXPECT_EQ(length, expected);

  DB::PELUX::resetAllTables();
  ASSERT_NE(jerseys(), changed);
  EXPECT_EQ(SAVE_readRosterPayload(payload, length), RosterStatus::Ok);
  EXPECT_EQ(jerseys(), changed);

  // A payload whose third section is damaged changes no table.
  ASSERT_TRUE(setJersey(1, 10, 3));
  const std::vector<std::string> now = jerseys();
  std::uint32_t offsets[4], sizes[4];
  ASSERT_TRUE(SAVE_rosterSections(payload, length, offsets, sizes));
  Bytes damaged(payload, payload + length);
  damaged[offsets[2] + 4] ^= 0x55;  // the name's length in the teams image
  EXPECT_EQ(SAVE_readRosterPayload(damaged.data(), length), RosterStatus::RestoreFailed);
  EXPECT_EQ(jerseys(), now);
  MEM_free(payload);
}

}  // namespace
