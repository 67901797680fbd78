// The kova-data program itself, run as a user would.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "db/image.h"
#include "db/loaded.h"
#include "db/loaders.h"
#include "db/savefile.h"
#include "gfx/shape.h"
#include "platform/big.h"
#include "platform/exit.h"
#include "platform/filesys.h"
#include "platform/wstr.h"
#include "tools/anim_testset.h"
#include "tools/big_writer.h"
#include "tools/db_writer.h"
#include "tools/lz_writer.h"
#include "tools/png_io.h"
#include "tools/save_writer.h"
#include "tools_fixture.h"

namespace {

using tooltest::Bytes;
using tooltest::readAll;
using tooltest::text;
using tooltest::writeAll;

using tooltest::Result;

// Shorthands for running the program with the test's scratch directory: run gives its exit status,
// output and error text, and path turns a name into a path in that directory.
class KovaData : public tooltest::ScratchTest {
 protected:
  Result run(const std::vector<std::string>& args) { return tooltest::runKovaData(dir_, args); }
  std::string path(const char* name) { return (dir_ / name).string(); }
};

TEST_F(KovaData, HelpDocumentsEveryCommand) {
  Result r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* c : {"lz pack", "lz unpack", "big create", "big list", "big extract", "fat hash", "fat list", "build",
                        "fsh make", "fsh list", "fsh png", "db ratings", "movie make", "movie dump", "movie check",
                        "movie run"})
    EXPECT_NE(r.out.find(c), std::string::npos) << c;
}

TEST_F(KovaData, LzPackAndUnpackRoundTrip) {
  Bytes data;
  // A pattern of six letters that shifts by one value each 1000 bytes: it repeats enough to pack
  // well, but is not one long run. The highest value is 'd' + 19 = 119, so the cast loses nothing.
  for (int i = 0; i < 20000; ++i) data.push_back(static_cast<std::uint8_t>("abcabd"[i % 6] + i / 1000));
  writeAll(dir_ / "in.bin", data);
  EXPECT_EQ(run({"lz", "pack", path("in.bin"), path("in.lz")}).status, 0);
  const Bytes packed = readAll(dir_ / "in.lz");
  // A quarter is 5000 bytes, which a packer that merely stores the data would exceed.
  EXPECT_LT(packed.size(), data.size() / 4);
  EXPECT_EQ(packed[1], 0xFB);
  EXPECT_EQ(run({"lz", "unpack", path("in.lz"), path("out.bin")}).status, 0);
  EXPECT_EQ(readAll(dir_ / "out.bin"), data);
}

// A member is given as a file path, or as NAME=FILE to store it under a name of its own.
TEST_F(KovaData, BigCreateListAndExtract) {
  writeAll(dir_ / "first.ini", text("KEY=1\n"));
  writeAll(dir_ / "second.bin", text("second"));
  Result r = run(
      {"big", "create", "--kind", "c0fb", path("a.big"), path("first.ini"), "data\\named.bin=" + path("second.bin")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes a = readAll(dir_ / "a.big");
  EXPECT_EQ(BIG_kind(a.data(), a.size()), 1);

  r = run({"big", "list", path("a.big")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("kind 1, 2 entries"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("first.ini"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("data\\named.bin"), std::string::npos) << r.out;

  // The name is asked for in capitals, though it was stored in small letters: looking up a member
  // ignores case.
  EXPECT_EQ(run({"big", "extract", path("a.big"), "DATA\\NAMED.BIN", path("x.bin")}).status, 0);
  EXPECT_EQ(readAll(dir_ / "x.bin"), text("second"));
}

TEST_F(KovaData, FatHashAndList) {
  Result r = run({"fat", "hash", "match.ini"});
  EXPECT_EQ(r.status, 0);
  FatHash h = FAT_hash("match.ini", FAT_SEED);
  EXPECT_EQ(r.out, std::to_string(h.first) + " " + std::to_string(h.second) + "\n");

  // The index "kova-data build" wrote for the build's data set (the build
  // runs the program over data-src/ as a user would).
  r = run({"fat", "list", std::string(KOVA_GAME_DATA) + "/kova.fat"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("cmn/ini.big"), std::string::npos) << r.out;
  // The spaces around the hash make sure that a whole number matches and not a part of a longer
  // one. It shows that match.ini is indexed.
  EXPECT_NE(r.out.find(" " + std::to_string(h.first) + " "), std::string::npos) << r.out;
}

// Exit status 2 means the command line could not be used, 1 that the work failed on its input; in
// both cases the error text has to say why.
TEST_F(KovaData, BadInputAndBadArgumentsFailClearly) {
  writeAll(dir_ / "plain.txt", text("not an archive, not a block"));
  // An empty file stands at the output path first, so create has to replace what is there.
  writeAll(dir_ / "a.big", {});
  ASSERT_EQ(run({"big", "create", path("a.big"), "m=" + path("plain.txt")}).status, 0);
  Bytes cut = readAll(dir_ / "a.big");
  // Three bytes less put the end of the last member past the end of the file: the archive is still
  // recognised, but its member can no longer be read.
  cut.erase(cut.end() - 3, cut.end());
  writeAll(dir_ / "cut.big", cut);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const std::string missing = path("missing");
  const Case cases[] = {
      {{}, 2, "no command"},
      {{"frobnicate"}, 2, "unknown command"},
      {{"lz", "pack", path("plain.txt")}, 2, "expected: lz pack"},
      {{"big", "create", path("x.big")}, 2, "at least one FILE"},
      {{"big", "create", "--kind", "zip", path("x.big"), path("plain.txt")}, 2, "unknown kind"},
      {{"fat"}, 2, "expected: fat"},
      {{"build", KOVA_DATA_SRC}, 2, "expected: build"},
      {{"lz", "pack", missing, path("o")}, 1, "missing"},
      {{"lz", "unpack", path("plain.txt"), path("o")}, 1, "not an LZ block"},
      {{"big", "list", path("plain.txt")}, 1, "not a BIG archive"},
      {{"big", "list", missing}, 1, "missing"},
      {{"big", "list", path("cut.big")}, 1, "readable entries"},
      {{"big", "extract", path("a.big"), "nothing", path("o")}, 1, "no member \"nothing\""},
      {{"big", "extract", path("cut.big"), "m", path("o")}, 1, "no member"},
      {{"big", "create", path("x.big"), missing}, 1, "missing"},
      {{"fat", "list", path("plain.txt")}, 1, "not a valid archive index"},
      {{"build", missing, path("o")}, 1, "manifest.txt"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    Result r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // The commands given the output path o all fail, so one look shows that none left a file behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "o"));
}

// Writes an image with the tools' writer and lets the program read it with the engine's code. The
// output does not follow the declaration: the teams come out by teamid, and the columns of players
// stand in another order than they were given.
TEST_F(KovaData, DbTablesAndDumpReadAnImageThroughTheEngine) {
  using tools::DbKind;
  tools::DbTable teams{"teams", {{"teamid", DbKind::Int}, {"teamname", DbKind::Text}}, {{2, "Herons"}, {1, "Ravens"}}};
  // The level column is packed for the range -5 to 10, and the rows use both ends and a value
  // between. One name is empty, to show an empty field between two tabs.
  tools::DbTable players{"players",
                         {{"playerid", DbKind::Int},
                          {"level", DbKind::Packed, -5, 10},
                          {"firstname", DbKind::Text},
                          {"height", DbKind::Float}},
                         {{10, -5, "Ann", 1.75}, {11, 10, "", 2.0}, {12, 0, "Cy", -0.5}}};
  Bytes image;
  std::string error;
  ASSERT_TRUE(tools::writeDbImage({teams, players}, &image, &error)) << error;
  writeAll(dir_ / "kova.db", image);

  Result r = run({"db", "tables", path("kova.db")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "teams\t2\nplayers\t3\n");
  r = run({"db", "dump", path("kova.db"), "players"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A whole float keeps its decimal point, 2.0, so the column reads as a float throughout.
  EXPECT_EQ(r.out,
            "playerid\theight\tfirstname\tlevel\n"
            "10\t1.75\tAnn\t-5\n"
            "11\t2.0\t\t10\n"
            "12\t-0.5\tCy\t0\n");
  r = run({"db", "dump", path("kova.db"), "teams"});
  EXPECT_EQ(r.out, "teamid\tteamname\n1\tRavens\n2\tHerons\n");
  EXPECT_NE(run({"--help"}).out.find("db dump"), std::string::npos);

  // A damaged table is reported and left out; a damaged directory fails the load.
  Bytes cut(image.begin(), image.end() - 8);
  // The cut of 8 bytes falls in the records of players, the last table, while teams stays
  // readable.
  writeAll(dir_ / "cut.db", cut);
  Bytes tiny(image.begin(), image.begin() + 10);
  writeAll(dir_ / "tiny.db", tiny);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"db", "tables", path("cut.db")}, 1, "1 of 2 tables are damaged"},
      {{"db", "dump", path("cut.db"), "players"}, 1, "no table \"players\""},
      {{"db", "tables", path("tiny.db")}, 1, "not a database image"},
      {{"db", "dump", path("kova.db"), "Players"}, 1, "no table"},
      {{"db", "tables", path("missing.db")}, 1, "cannot open"},
      {{"db", "tables"}, 2, "expected: db tables"},
      {{"db", "dump", path("kova.db")}, 2, "expected: db tables"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args.back());
    r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // A damaged table does not hold back the others: teams is still listed, and the reason for the
  // loss goes to the error output.
  r = run({"db", "tables", path("cut.db")});
  EXPECT_EQ(r.out, "teams\t2\n");
  EXPECT_NE(r.err.find("records pass the end of the image"), std::string::npos) << r.err;
}

// "db ratings" rates every team of the shipped world by its best eleven: each
// team once, and a top division's clubs above a fourth division's.
TEST_F(KovaData, DbRatingsRatesEveryTeamOfTheShippedWorld) {
  const std::string db = KOVA_GAME_DATA "/cmn/kova.db";
  const Result ratings = run({"db", "ratings", db});
  ASSERT_EQ(ratings.status, 0) << ratings.err;
  const Result links = run({"db", "dump", db, "leagueteamlinks"});
  ASSERT_EQ(links.status, 0) << links.err;
  std::map<int, double> rating;
  std::istringstream in(ratings.out);
  std::string header;
  std::getline(in, header);
  EXPECT_EQ(header, "teamid\trating");
  int team = 0;
  double value = 0.0;
  while (in >> team >> value) {
    // emplace reports false for a team that is already in the map, which catches a team listed
    // twice.
    EXPECT_TRUE(rating.emplace(team, value).second) << "team " << team << " twice";
    EXPECT_GT(value, 0.0) << "team " << team;
  }
  // Index 0 gathers league 13 and index 1 league 61; the comparison league == 61 serves as the
  // index.
  double sum[2] = {0.0, 0.0};
  int count[2] = {0, 0};
  std::istringstream linkLines(links.out);
  std::getline(linkLines, header);
  int league = 0;
  // Numbers are taken in pairs without regard to line ends, so this holds while the dump has just
  // two columns, league before team.
  while (linkLines >> league >> team) {
    if (league != 13 && league != 61) continue;  // the English first and fourth divisions
    // Checked before rating[team], which would add a missing team with the rating 0 and pull the
    // average down.
    ASSERT_TRUE(rating.count(team)) << "team " << team << " has no rating";
    sum[league == 61] += rating[team];
    ++count[league == 61];
  }
  // Both divisions must have clubs, or the averages below would divide by zero.
  ASSERT_GT(count[0], 0);
  ASSERT_GT(count[1], 0);
  EXPECT_GT(sum[0] / count[0], sum[1] / count[1] + 5.0);
  EXPECT_EQ(run({"db", "ratings", path("missing.db")}).status, 1);
}

// "replay info" checks a saved replay as the game does before loading it.
TEST_F(KovaData, ReplayInfoPrintsFramesAndTicksAndRefusesDamagedPayloads) {
  // The state record (25 figures, 24 bytes of records, 2 records, the newest
  // snapshot at tick 7) and two records of no change.
  Bytes payload(120524, 0);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) payload[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(0, 25);
  put(4, 24);
  put(8, 2);
  put(12 + 3632, 7);
  const std::uint8_t record[12] = {12, 0, 4, 0, 255, 255, 255, 151, 0x90, 0x24, 12, 0};
  // Two records of 12 bytes make the 24 bytes announced in the state record; with the newest
  // snapshot the replay has 3 frames.
  for (int i = 0; i < 2; ++i) payload.insert(payload.end(), record, record + 12);
  writeAll(dir_ / "replay0", tools::writeSaveImage(4, 42, u"Goal", payload));
  Result r = run({"replay", "info", path("replay0")});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* text : {"valid replay", "frames    3", "ticks     7 to 7"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  // The save is written anew around the changed payload, so its checksums are right and the replay
  // check is what refuses it.
  payload[0] = 24;
  writeAll(dir_ / "replay1", tools::writeSaveImage(4, 42, u"Goal", payload));
  r = run({"replay", "info", path("replay1")});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("refused: the figure count is not 25"), std::string::npos) << r.err;
  writeAll(dir_ / "profile0", tools::writeSaveImage(0, 1, u"Sam", Bytes(9184, 0)));
  r = run({"replay", "info", path("profile0")});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("not a replay"), std::string::npos) << r.err;
}

// "save check" accepts what the game loads and refuses, with a reason and a
// non-zero status, what it would not.
TEST_F(KovaData, SaveCheckReportsValidFilesAndRefusesDamagedOnes) {
  Bytes profile(9184, 0);
  // Title and id are chosen to show their form: the accented letter has to come out as two UTF-8
  // bytes, and the id with its leading zero in 16 digits. The image size is the 9184 bytes of
  // payload plus a header of 92, 9276.
  writeAll(dir_ / "profile3", tools::writeSaveImage(0, 0x0102030405060708ull, u"Sam \u00e9", profile));
  Result r = run({"save", "check", path("profile3")});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* text : {"valid save", "type      0 (profile)", "title     \"Sam \xc3\xa9\"", "id        0102030405060708",
                           "image     9276 bytes", "payload   9184 bytes, stored raw"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  // The name profile3 fits type 0, so no note about the name may appear.
  EXPECT_EQ(r.out.find("note"), std::string::npos) << r.out;

  Bytes packed;
  std::string error;
  // Packs 5000 equal bytes; the report must give this unpacked size, not just the size stored in
  // the file.
  ASSERT_TRUE(tools::packLz(Bytes(5000, 'r'), &packed, &error)) << error;
  tools::SaveImageSpec spec;
  spec.type = 4;
  spec.stored = packed;
  spec.compressed = true;
  writeAll(dir_ / "packed.bin", tools::writeSaveImage(spec));
  r = run({"save", "check", path("packed.bin")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("payload   5000 bytes, packed in"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("note      the name holds no save type"), std::string::npos) << r.out;

  Bytes badCrc = tools::writeSaveImage(0, 1, u"x", profile);
  // Byte 40 lies in the 92-byte header, so the flipped bit breaks the header's checksum and leaves
  // the payload alone.
  badCrc[40] ^= 1;
  writeAll(dir_ / "badcrc", badCrc);
  Bytes longer = tools::writeSaveImage(0, 1, u"x", profile);
  // One byte after the image: the header is whole, but the size it gives no longer equals that of
  // the file.
  longer.push_back(0);
  writeAll(dir_ / "longer", longer);
  writeAll(dir_ / "short", Bytes(40, 0));
  // Properly sealed, but a profile has to be 9184 bytes long and this one has 100.
  writeAll(dir_ / "profile9", tools::writeSaveImage(0, 1, u"x", Bytes(100, 0)));
  Bytes roster(50, 0);
  // A roster section starts with its length, high byte first, so this gives 200 in a payload of 50
  // bytes.
  roster[3] = 200;
  writeAll(dir_ / "roster1", tools::writeSaveImage(1, 1, u"x", roster));
  tools::SaveImageSpec cut;
  cut.type = 4;
  // The packed stream lacks its last three bytes while the header still promises 5000. The size is
  // set by hand, so the fault is left for the unpacking to find.
  cut.stored = Bytes(packed.begin(), packed.end() - 3);
  cut.compressed = true;
  cut.setPayloadSize = true;
  cut.payloadSize = 5000;
  writeAll(dir_ / "cutlz", tools::writeSaveImage(cut));
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"save", "check", path("badcrc")}, 1, "header checksum does not match"},
      {{"save", "check", path("longer")}, 1, "image size does not match the file"},
      {{"save", "check", path("short")}, 1, "shorter than a save header"},
      {{"save", "check", path("profile9")}, 1, "9184 bytes"},
      {{"save", "check", path("roster1")}, 1, "roster section"},
      {{"save", "check", path("cutlz")}, 1, "does not unpack"},
      {{"save", "check", path("missing")}, 1, "missing"},
      {{"save", "check"}, 2, "expected: save check FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Result bad = run(c.args);
    EXPECT_EQ(bad.status, c.status);
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
  }
  EXPECT_NE(run({"--help"}).out.find("save check"), std::string::npos);
}

// Takes a picture through make, list and png and expects the same pixels at the end, then makes
// the archive as C++ source and reads the shipped fail picture.
TEST_F(KovaData, FshMakeListAndPng) {
  tools::RgbaImage image;
  image.resize(8, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      std::uint8_t* p = image.at(x, y);
      // Red and green step with the column and the row, to at most 224 and 192, so a swapped or
      // shifted pixel would show.
      p[0] = static_cast<std::uint8_t>(x * 32);
      p[1] = static_cast<std::uint8_t>(y * 64);
      p[2] = 0x80;
      p[3] = 255;
    }
  std::string error;
  ASSERT_TRUE(tools::writePng(path("pic.png"), image, &error)) << error;
  writeAll(dir_ / "pics.txt", text("entry pic\n image pic.png\n levels 2\n metal 64 bin text\n name picture\n"));
  Result r = run({"fsh", "make", path("pics.txt"), path("pics.fsh")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes a = readAll(dir_ / "pics.fsh");
  EXPECT_TRUE(SHAPE_validateArchive(a.data(), a.size()));

  r = run({"fsh", "list", path("pics.fsh")});
  EXPECT_EQ(r.status, 0) << r.err;
  // A single entry makes the header and directory 16 + 8 = 24 bytes long; 32 is the next multiple
  // of 16.
  for (const char* part : {"directory \"G354\", 1 entries", "entry 0 \"pic\" at 32", "image 0x7d, 8 x 4, 2 levels, 32 bits",
                           "metal bin, size field 64, \"bin text\"", "name \"picture\""})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;

  r = run({"fsh", "png", path("pics.fsh"), "pic", path("out.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  tools::RgbaImage back;
  ASSERT_TRUE(tools::readPng(path("out.png"), &back, &error)) << error;
  EXPECT_EQ(back.pixels, image.pixels);

  // As the built-in archive's source.
  r = run({"fsh", "make", path("pics.txt"), path("pics.cpp")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes source = readAll(dir_ / "pics.cpp");
  EXPECT_NE(std::string(source.begin(), source.end()).find("alignas(16) std::uint8_t g_archive["), std::string::npos);

  // The shipped "fail": red with a white cross.
  ASSERT_EQ(run({"fsh", "make", KOVA_DATA_SRC "/gfx/fail.txt", path("fail.fsh")}).status, 0);
  r = run({"fsh", "png", path("fail.fsh"), "fail", path("fail.png")});
  ASSERT_EQ(r.status, 0) << r.err;
  tools::RgbaImage fail;
  ASSERT_TRUE(tools::readPng(path("fail.png"), &fail, &error)) << error;
  ASSERT_EQ(fail.width, 64);
  int red = 0;
  // Counts pure red pixels. More than 2730 of the 4096 have to be red, and the middle pixel has
  // green at 255, which red alone would not have.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) red += fail.at(x, y)[0] == 255 && fail.at(x, y)[1] == 0 && fail.at(x, y)[2] == 0;
  EXPECT_GT(red, 64 * 64 * 2 / 3);
  EXPECT_EQ(fail.at(32, 32)[1], 255) << "the cross";

  // Bad input and bad arguments.
  Bytes damaged = a;
  damaged[a.size() - 1] ^= 0xFF;
  // The size in the header is set 8 bytes above the real one, so the file looks cut short.
  BYTES_writeLE(damaged.data() + 4, static_cast<std::uint32_t>(a.size() + 8), 4);
  writeAll(dir_ / "damaged.fsh", damaged);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"fsh", "png", path("pics.fsh"), "none", path("x.png")}, 1, "no entry \"none\""},
      {{"fsh", "list", path("damaged.fsh")}, 1, "are at hand"},
      {{"fsh", "list", path("pic.png")}, 1, "no \"SHPI\" tag"},
      {{"fsh", "make", path("missing.txt"), path("x.fsh")}, 1, "missing.txt"},
      {{"fsh", "list"}, 2, "expected: fsh make LIST OUT"},
      {{"fsh", "draw", path("pics.fsh")}, 2, "expected: fsh make LIST OUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    Result bad = run(c.args);
    EXPECT_EQ(bad.status, c.status);
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
  }
}

}  // namespace

namespace {

TEST_F(KovaData, AnimListCheckAndSheetOnTheDataSet) {
  // The data set the build wrote: its clip library is whole.
  const std::string data = KOVA_GAME_DATA;
  Result check = run({"anim", "check", data});
  EXPECT_EQ(check.status, 0) << check.out.substr(0, 2000) << check.err;
  EXPECT_NE(check.out.find("the clip library is whole"), std::string::npos);
  // The bank's entries with their properties.
  Result list = run({"anim", "list", data + "/cmn/be/animlist.bin"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("\tPHASE_MOVEGROUP\tmove-group\t"), std::string::npos);
  // Remembered so that the search for the contact record starts at this entry and passes over the
  // ones before it.
  const std::size_t kick = list.out.find("\tKICKOFF_01\tsequence\t");
  ASSERT_NE(kick, std::string::npos);
  EXPECT_NE(list.out.find(" 27@16(", kick), std::string::npos) << "the contact record with its tick";
  // A contact sheet of a clip.
  Result sheet = run({"anim", "sheet", "SLIDETACKLE_0L", path("slide.png")});
  ASSERT_EQ(sheet.status, 0) << sheet.err;
  Bytes png = readAll(path("slide.png"));
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
  // Failures: a missing clip, a missing data set, a bank that lacks what the match needs.
  EXPECT_EQ(run({"anim", "sheet", "NO_SUCH_CLIP", path("x.png")}).status, 1);
  EXPECT_EQ(run({"anim", "check", path("nowhere")}).status, 1);
  EXPECT_EQ(run({"anim", "list", path("nowhere.bin")}).status, 1);
  EXPECT_EQ(run({"anim"}).status, 2);
}

// Rewrites a BIG archive with each member as `member` returns it (empty: dropped).
Bytes rewriteBig(const Bytes& big, const std::function<Bytes(const std::string&, const Bytes&)>& member) {
  // The members keep their order, and the new archive gets the default options, whatever kind the
  // old one was. A member that is empty from the start and returned as it is gets dropped too, as
  // an empty result means leave out.
  std::vector<tools::BigMember> members;
  for (std::uint32_t i = 0; i < BIG_entryCount(big.data(), big.size()); ++i) {
    std::uint32_t offset = 0, size = 0;
    // A null name asks for the entry by its index; offset and size are filled in for the copy
    // below.
    const char* name = BIG_findEntry(big.data(), big.size(), nullptr, static_cast<int>(i), &offset, &size);
    const Bytes bytes = member(name, Bytes(big.begin() + offset, big.begin() + offset + size));
    if (!bytes.empty()) members.push_back({name, bytes});
  }
  Bytes out;
  std::string error;
  EXPECT_TRUE(tools::writeBig(tools::BigOptions(), members, &out, &error)) << error;
  return out;
}

TEST_F(KovaData, AnimCheckCoversTheShotBanksOfTheCutscenes) {
  // A data set whose shot archive lost a body animation its clips play.
  const std::filesystem::path be = std::filesystem::path(KOVA_GAME_DATA) / "cmn/be";
  // A data folder with four files, enough for the check to pass: the three copied here and
  // script.big, written below in a damaged and then a whole form.
  std::filesystem::create_directories(dir_ / "cmn/be");
  for (const char* f : {"moai.viv", "animlist.bin", "keeper.bin"})
    std::filesystem::copy_file(be / f, dir_ / "cmn/be" / f);
  const Bytes shipped = readAll((be / "script.big").string());
  // script.big holds archives as members, so the rewrite is nested: the outer pass changes
  // CARDSHOW.viv alone, and the inner pass drops NRCARD from it by returning no bytes.
  const Bytes broken = rewriteBig(shipped, [](const std::string& name, const Bytes& viv) {
    if (name != "CARDSHOW.viv") return viv;
    return rewriteBig(viv, [](const std::string& member, const Bytes& bytes) {
      return member == "NRCARD" ? Bytes() : bytes;
    });
  });
  writeAll(path("cmn/be/script.big"), broken);
  Result r = run({"anim", "check", dir_.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("missing: the clip \"CARDSHOW_0\" of the shot archive \"CARDSHOW.viv\" names a body animation "
                       "it does not carry"),
            std::string::npos)
      << r.out;
  // The shipped shots pass, each beside any other.
  writeAll(path("cmn/be/script.big"), shipped);
  r = run({"anim", "check", dir_.string()});
  EXPECT_EQ(r.status, 0) << r.out;
  // Success alone could also mean that no shot archive was read, so the count must be there and
  // must not be 0.
  EXPECT_NE(r.out.find(" shot archives"), std::string::npos);
  EXPECT_EQ(r.out.find(" 0 shot archives"), std::string::npos);
}

}  // namespace

namespace {

// Shows that the check goes on after a gap: the report names a missing sequence, the keeper tables
// that are not written here, and a line that sums up the gaps.
TEST_F(KovaData, AnimCheckListsWhatASmallSetLacks) {
  // The small test set: its animation files alone in a data folder.
  tools::AnimationSetFiles files;
  std::string error;
  ASSERT_TRUE(tools::buildTestActorAnimationSet(&files, &error)) << error;
  std::filesystem::create_directories(dir_ / "data/cmn/be");
  writeAll(dir_ / "data/cmn/be/moai.viv", files.moai);
  writeAll(dir_ / "data/cmn/be/animlist.bin", files.animlist);
  Result r = run({"anim", "check", path("data")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("missing: missing sequence \"KICKOFF_01\""), std::string::npos) << r.out.substr(0, 500);
  EXPECT_NE(r.out.find("missing: keeper tables:"), std::string::npos) << "no keeper.bin";
  EXPECT_NE(r.out.find(" gaps ("), std::string::npos);
}

// The payload of the roster that the game saves from the database the build
// ships: the four preset tables dumped as the save system dumps them.
Bytes shippedRosterPayload() {
  // Static, because the path resolver below is a lambda without captures, which could not reach an
  // ordinary local variable. It holds the folder above data, as the engine's paths begin with
  // data/.
  static std::string game;
  game = std::filesystem::path(KOVA_GAME_DATA).parent_path().string();
  FILESYS_init(0, 0);
  // The resolver changes the path in place: data/cmn/fe/eng.db becomes the game folder, a slash
  // and the same path. An empty path is left as it is, and a result that does not fit with its
  // closing NUL is refused, not cut.
  DB::PELUX::setPathResolver([](char* path, std::size_t capacity) {
    if (!*path) return true;
    const std::string resolved = game + "/" + path;
    if (resolved.size() >= capacity) return false;
    std::memcpy(path, resolved.c_str(), resolved.size() + 1);
    return true;
  });
  DB::PELUX::setLanguage("data/cmn/fe/eng.db");
  DB::PELUX::loadFrontEndDatabase();
  std::uint32_t length = 0;
  GUI::RosterStatus status = GUI::RosterStatus::Ok;
  std::uint8_t* block = GUI::SAVE_writeRosterPayload(&length, &status);
  Bytes payload;
  // The block belongs to the caller and is freed after the copy. When it is null the payload stays
  // empty, which the size check in the calling test catches.
  if (block) {
    payload.assign(block, block + length);
    MEM_free(block);
  }
  EXPECT_EQ(status, GUI::RosterStatus::Ok) << GUI::SAVE_rosterStatusText(status);
  // The set-up above is undone in reverse, because the engine's state is shared by the tests of
  // one process. Taking FILESYS_shutdown off the exit handlers keeps it from running a second time
  // at exit.
  DB::PELUX::shutdown();
  DB::PELUX::setPathResolver(nullptr);
  FILESYS_shutdown();
  EXIT_removeHandler(FILESYS_shutdown);
  return payload;
}

// The roster update that the lobby's file service ships beside data/ is the
// shipped database's "teamplayerlinks" image: it restores into that table as
// the download screen restores it; cut short, it is refused and the table kept.
TEST_F(KovaData, TheShippedRosterUpdateRestoresIntoThePlayerLinks) {
  static std::string game;
  game = std::filesystem::path(KOVA_GAME_DATA).parent_path().string();
  const Bytes image = readAll(std::filesystem::path(game) / "lobby/http/rosters/roster1.dat");
  ASSERT_GT(image.size(), 16u);
  FILESYS_init(0, 0);
  DB::PELUX::setPathResolver([](char* path, std::size_t capacity) {
    if (!*path) return true;
    const std::string resolved = game + "/" + path;
    if (resolved.size() >= capacity) return false;
    std::memcpy(path, resolved.c_str(), resolved.size() + 1);
    return true;
  });
  DB::PELUX::loadFrontEndDatabase();
  DB::PELUX::Table* links = DB::PELUX::openTable("teamplayerlinks");
  ASSERT_NE(links, nullptr);
  // The short image goes first: the full one must still restore into the table afterwards.
  EXPECT_FALSE(links->restoreImage(image.data(), static_cast<std::int32_t>(image.size() / 2)));
  EXPECT_TRUE(links->restoreImage(image.data(), static_cast<std::int32_t>(image.size())));
  Bytes again(static_cast<std::size_t>(links->imageSize()));
  EXPECT_EQ(links->dumpImage(again.data(), static_cast<std::int32_t>(again.size())),
            static_cast<std::int32_t>(again.size()));
  EXPECT_EQ(again, image);
  DB::PELUX::shutdown();
  DB::PELUX::setPathResolver(nullptr);
  FILESYS_shutdown();
  EXIT_removeHandler(FILESYS_shutdown);
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A roster whose sections are whole but whose tables the game refuses (a
// record count that does not match the records, a dump that names another
// table), sealed again with good checksums, passes every check of the file and
// fails only where the game restores it; the game's own roster passes.
TEST_F(KovaData, SaveCheckRestoresRostersAsTheGameDoes) {
  const Bytes payload = shippedRosterPayload();
  // An empty payload, the sign of a failed dump, would make the offsets below meaningless.
  ASSERT_GT(payload.size(), 1000u);
  writeAll(dir_ / "roster0", tools::writeSaveImage(1, 0x1234, u"Roster", payload));
  Result r = run({"save", "check", path("roster0")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("type      1 (roster)"), std::string::npos) << r.out;

  // The first section (teamplayerlinks) after its big-endian length: a format
  // word, then the name (length word, bytes padded to 4), then the record
  // buffer (length word; its first word is the record count).
  const std::size_t dump = 4;
  const std::uint32_t nameLength = le32(payload, dump + 4);
  const std::size_t name = dump + 8;
  // With the 15 letters of teamplayerlinks: the name starts at 12, is padded to 16 bytes, and the
  // buffer's length word stands at 28, so the record count is at 32.
  const std::size_t count = name + ((nameLength + 3) & ~3u) + 4;
  ASSERT_EQ(std::string(payload.begin() + name, payload.begin() + name + nameLength), "teamplayerlinks");
  Bytes badCount = payload;
  // Flipping the lowest bit changes the count by one, and the records stay as they were.
  badCount[count] ^= 1;
  writeAll(dir_ / "roster1", tools::writeSaveImage(1, 0x1234, u"Roster", badCount));
  Bytes otherTable = payload;
  otherTable[name] = 'T';  // "Teamplayerlinks": no such table
  writeAll(dir_ / "roster2", tools::writeSaveImage(1, 0x1234, u"Roster", otherTable));
  const std::pair<const char*, const char*> cases[] = {
      {"roster1", "its record count does not match its records"},
      {"roster2", "it names another table"},
  };
  for (const auto& [file, why] : cases) {
    SCOPED_TRACE(file);
    Result bad = run({"save", "check", path(file)});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("refused: a roster table could not be restored"), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find(why), std::string::npos) << bad.err;
    EXPECT_EQ(bad.out.find("valid save"), std::string::npos) << bad.out;
  }
}

}  // namespace

TEST_F(KovaData, MovieMakeDumpAndCheck) {
  // Definitions are numbered from 1 in the order of the source: box 1, spin 2, f 3, m 4, e 5, t 6,
  // ping 7, go 8. The dump refers to them by number, so the morph goes from 1 to 1 and the
  // button's second sound is 7.
  writeAll(dir_ / "m.movie", text(R"(movie 320 240 40 background 0xFF000000
shape box rect 0 0 10 10 0xFFFF0000
sprite spin
  frame
    place 1 box name b
    action
      Push "turns" 1
      SetVariable
      Stop
    end
  end
  frame
    move 1 at 5 5
  end
end
font f "Kova Sans"
  glyph "o" box 0.5
end
morph m box box
edittext e 0 0 50 10 f 12 0xFFFFFFFF var score
statictext t 0 0 20 10
  text f 0 10 10 0xFFFFFFFF "oo"
end
sound ping
button go
  record 9 box at 2 3
  when release key 13 { trace("go") }
  sounds - ping - -
end
frame
  place 1 spin
  place 2 e
  place 3 t
  place 4 m
end
)"));
  ASSERT_EQ(run({"movie", "make", path("m.movie"), path("m.big")}).status, 0);
  Result r = run({"movie", "dump", path("m.big")});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* line : {"movie 320 x 240, 40 ms a frame, 9 characters", "character 2: sprite", "Push \"turns\" 1",
                           "place flags 0x05 depth 1", "0: \"turns\"", "character 3: font\n  family \"Kova Sans\" glyphs 1\n",
                           "character 4: morph\n  from 1 to 1\n", "text \"\" var \"score\"",
                           "text font 3 at 0 10 height 10 colour 1 1 1 1 glyphs 0/100 0/100",
                           "character 7: bank sound 0",
                           "character 8: button\n  hit 0 0 10 10\n  record states 0x9 character 1 at 2 3\n  on 0x008 key 13\n",
                           "Push \"go\"", "  sounds 0 7 0 0\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  r = run({"movie", "check", path("m.big")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("image unchanged"), std::string::npos) << r.out;
  // A source fault names its line; a damaged image is refused with its fault.
  writeAll(dir_ / "bad.movie", text("movie 320 240 40\nframe\n  place 1 nothing\nend\n"));
  r = run({"movie", "make", path("bad.movie"), path("bad.big")});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("bad.movie:3: no character named \"nothing\""), std::string::npos) << r.err;
  Bytes archive = readAll(dir_ / "m.big");
  const std::string image = "m.zym";
  std::uint32_t offset = 0, size = 0;
  // Finds the movie image in the archive, so that the change below hits its bytes and not the
  // archive's directory.
  ASSERT_NE(BIG_findEntry(archive.data(), archive.size(), image.c_str(), 0, &offset, &size), nullptr);
  archive[offset + 16 + 36] = 0;  // the movie record's frame period (it follows the 16-byte header)
  archive[offset + 16 + 37] = 0;
  std::filesystem::create_directories(dir_ / "damaged");
  writeAll(dir_ / "damaged" / "m.big", archive);  // members are named by the archive's base name
  r = run({"movie", "check", path("damaged/m.big")});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("frame period 0 ms"), std::string::npos) << r.out;
}

// A first frame whose script does not end is stopped by the budget, and the second frame must
// still run. The endless part is tried as a jump, a while loop and a recursion without an end.
TEST_F(KovaData, MovieRunStopsAnEndlessFrameAndPlaysOn) {
  writeAll(dir_ / "loop.movie", text(R"(movie 100 100 40
frame
  action
    top:
    Jump top
  end
end
frame
  action
    Push "alive"
    Trace
    Push "FSCommand:quit" "now"
    GetURL2
    Stop
  end
end
)"));
  // The same in the script language, and unbounded recursion stopped the same way.
  const std::string alive = R"(frame
  action {
    trace("alive")
    fscommand("quit", "now")
    stop()
  }
end
)";
  writeAll(dir_ / "script.movie", text("movie 100 100 40\nframe\n  action { while (true) {} }\nend\n" + alive));
  writeAll(dir_ / "recursion.movie",
           text("movie 100 100 40\nframe\n  action {\n    function down(n) { return down(n + 1) }\n    down(0)\n  }\nend\n" +
                alive));
  ASSERT_EQ(run({"movie", "make", path("loop.movie"), path("loop.big")}).status, 0);
  // run takes a source or a made archive, so the jump movie is given in both forms.
  for (const char* file : {"loop.movie", "loop.big", "script.movie", "recursion.movie"}) {
    Result r = run({"movie", "run", path(file), "--frames", "5"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole output is compared: each line may come once, although 5 frames are allowed, since
    // the second frame stops the movie and asks to quit.
    EXPECT_EQ(r.out, "print script budget exceeded at _level0\nprint ZymTrace: alive\nfscommand quit now\n") << file;
  }
  // Replies for loadVariables requests are named on the command line.
  Result replied = run({"movie", "run", path("script.movie"), "--frames", "2", "--reply", "vars.txt=a=1&b=2"});
  EXPECT_EQ(replied.status, 0) << replied.err;
  EXPECT_NE(run({"movie", "run", path("script.movie"), "--reply", "no-equals-sign"}).status, 0);
  writeAll(dir_ / "input.txt", text("2:move 10 20\n3:jump\n"));
  Result bad = run({"movie", "run", path("loop.big"), "--input", path("input.txt")});
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("input line 2"), std::string::npos) << bad.err;
}
