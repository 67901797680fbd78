// The board list behind the stadium collision files: its faults name their
// line, each stadium's ring stands at its distances around the pitch, and
// the builder's "boards" members are one file per stadium, found by name
// through the index.
#include "tools/collision_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/big.h"
#include "tools/data_builder.h"
#include "tools_fixture.h"

namespace {

using tooltest::Bytes;
using tooltest::readAll;
using tooltest::text;
using tooltest::writeAll;

// Checks the board code at three depths: the parser on text held in memory, the ring geometry from
// a filled-in struct, and a whole data build run on a source tree written under the scratch
// directory. The first two touch no files. The build test writes its list and manifest, runs the
// builder, then reads the archive and the index back from the output, so each step depends on the
// one before it.
class CollisionWriter : public tooltest::ScratchTest {};

TEST_F(CollisionWriter, BoardListFaultsNameTheirLine) {
  struct Case {
    const char* text;
    const char* says;
  };
  const Case cases[] = {
      {"stadium 0 200 300 48 8 0\n", "no pitch line"},
      {"pitch 3600\n", "boards.txt:1: expected: pitch"},
      {"pitch 3600 5520\nstadium 0 200 300 48 8\n", "boards.txt:2: expected: stadium"},
      {"pitch 3600 5520\nstadium 1.5 200 300 48 8 0\n", "boards.txt:2: expected: stadium"},
      {"pitch 3600 5520\nstadium 0 200 300 0 8 0\n", "boards.txt:2: the distances"},
      {"pitch 3600 5520\nstadium 0 200 300 48 8 -1\n", "boards.txt:2: the distances"},
      {"pitch 3600 5520\nstadium 0 200 300 48 8 0\nstadium 0 200 300 48 8 0\n", "boards.txt:3: stadium 0 listed twice"},
      {"pitch 3600 5520\nboard 0\n", "boards.txt:2: unknown statement board"},
  };
  for (const Case& c : cases) {
    tools::BoardSource source;
    std::string error;
    EXPECT_FALSE(tools::parseBoardSource(c.text, "boards.txt", &source, &error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST_F(CollisionWriter, ARingStandsAtItsDistancesAroundThePitch) {
  tools::StadiumBoards s;
  s.touchDistance = 200;
  s.goalDistance = 300;
  s.height = 48;
  s.thickness = 8;
  s.tunnelGap = 0;
  // With no tunnel gap each side of the pitch is one box; a gap splits one touch-line side in two,
  // which makes five.
  EXPECT_EQ(tools::boardRing(s, 3600, 5520).size(), 4u);
  s.tunnelGap = 320;
  const std::vector<tools::CollisionObjectSource> ring = tools::boardRing(s, 3600, 5520);
  ASSERT_EQ(ring.size(), 5u);
  // Inner faces: behind the goal lines, behind the touch lines, and the tunnel's gap.
  EXPECT_EQ(ring[0].box[2], 2760.0f + 300.0f);
  // A box holds its lowest x, y, z and then its highest, so the inner face is the low side on the
  // positive half of the pitch and the high side on the negative half. Here 5520 / 2 + 300 puts it
  // at 3060 and -3060.
  EXPECT_EQ(ring[1].box[5], -(2760.0f + 300.0f));
  EXPECT_EQ(ring[2].box[0], 1800.0f + 200.0f);
  EXPECT_EQ(ring[3].box[3], -(1800.0f + 200.0f));
  // The gap of 320 is centred on the halfway line, leaving z from -160 to 160 open.
  EXPECT_EQ(ring[3].box[5], -160.0f);
  EXPECT_EQ(ring[4].box[2], 160.0f);
  for (const tools::CollisionObjectSource& o : ring) {
    EXPECT_EQ(o.box[1], 0.0f);
    EXPECT_EQ(o.box[4], 48.0f);
  }
}

TEST_F(CollisionWriter, BoardsMembersAreOneFilePerStadiumFoundByName) {
  writeAll(dir_ / "src/stadium/boards.txt",
           text("pitch 3600 5520\nstadium 3 200 300 48 8 0\nstadium 12 220 320 44 6 300\n"));
  writeAll(dir_ / "src/manifest.txt", text("archive cmn/be/coll.big bigf index\n  coll%i.bin stadium/boards.txt boards\n"));
  std::string error;
  ASSERT_TRUE(tools::buildData((dir_ / "src").string(), (dir_ / "out").string(), &error)) << error;
  const Bytes archive = readAll(dir_ / "out/cmn/be/coll.big");
  std::uint32_t offset = 0, size = 0;
  ASSERT_NE(BIG_findEntry(archive.data(), archive.size(), "coll3.bin", 0, &offset, &size), nullptr);
  // Each box takes 344 bytes after 12 for the file: 12 + 4 * 344 = 1388 for stadium 3, which has
  // no gap, and 12 + 5 * 344 = 1732 for stadium 12.
  EXPECT_EQ(size, 12u + 4u * (32u + 8u * 12u + 6u * 12u + 12u * 8u + 12u * 4u));
  ASSERT_NE(BIG_findEntry(archive.data(), archive.size(), "coll12.bin", 0, &offset, &size), nullptr);
  EXPECT_EQ(size, 12u + 5u * (32u + 8u * 12u + 6u * 12u + 12u * 8u + 12u * 4u));
  const Bytes index = readAll(dir_ / "out/kova.fat");
  System::FAT fat;
  ASSERT_TRUE(fat.load(index.data(), index.size()));
  ASSERT_NE(fat.find("coll12.bin"), nullptr);
  // The offset still holds what the lookup of coll12.bin left, so the index and the archive's own
  // directory must agree.
  EXPECT_EQ(fat.find("coll12.bin")->offset, offset);
  // A pattern without its number is refused, naming the manifest's line.
  writeAll(dir_ / "src/manifest.txt", text("archive cmn/be/coll.big bigf index\n  coll.bin stadium/boards.txt boards\n"));
  EXPECT_FALSE(tools::buildData((dir_ / "src").string(), (dir_ / "out").string(), &error));
  EXPECT_NE(error.find("manifest.txt:2: the member name coll.bin needs one %i"), std::string::npos) << error;
}

}  // namespace
