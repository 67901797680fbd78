// The shipped stadiums and lighting files: every model the stadium table
// names for the listed stadiums is built within its budgets, and every
// lighting file reads whole through the game's own readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/config.h"
#include "platform/memory.h"
#include "scene/modules/lighting.h"
#include "scene/modules/rmflags.h"
#include "scene/modules/rmstadium.h"
#include "scene/setup/wv_setup.h"
#include "gfx/shape.h"
#include "tools/fileutil.h"
#include "tools/ground_textures.h"
#include "tools/stadium_writer.h"

namespace {

// Uses EXPECT because ASSERT can't be used in a function that returns a value. A failed read or
// parse is therefore reported here, yet the caller still goes on with whatever src holds, and its
// own model count then fails too.
tools::StadiumSource shipped() {
  std::vector<std::uint8_t> bytes;
  std::string error;
  const std::string path = std::string(KOVA_DATA_SRC) + "/stadium/stadiums.txt";
  EXPECT_TRUE(tools::readFile(path, &bytes, &error)) << error;
  tools::StadiumSource src;
  EXPECT_TRUE(tools::parseStadiumSource(std::string(bytes.begin(), bytes.end()), path,
                                        std::string(KOVA_DATA_SRC) + "/stadium", &src, &error))
      << error;
  return src;
}

// Walks the table's 43 x 3 cells and, for each model found, looks up the stadium's two source rows
// by number, since a cell gives just a model number. ASSERT ends the whole test at the first model
// without a row, because p and b are dereferenced right after.
TEST(StadiumData, EveryTableModelIsBuiltWithinItsBudgets) {
  const tools::StadiumSource src = shipped();
  int models = 0;
  for (int stadium = 0; stadium < 43; ++stadium)
    for (int lighting = 0; lighting < 3; ++lighting) {
      const int model = WV_stadiumModelCell(stadium, lighting);
      // A negative cell means that the stadium has no model for that lighting.
      if (model < 0) continue;
      const tools::StadiumParams* p = nullptr;
      for (const tools::StadiumParams& s : src.stadiums)
        if (s.number == stadium) p = &s;
      ASSERT_NE(p, nullptr) << "stadium " << stadium << " has model " << model << " but no row";
      const tools::StadiumBoards* b = nullptr;
      for (const tools::StadiumBoards& s : src.boards.stadiums)
        if (s.number == stadium) b = &s;
      ASSERT_NE(b, nullptr);
      const tools::StadiumCounts c =
          tools::stadiumCounts(*p, *b, src.boards.pitchWidth, src.boards.pitchLength, lighting, WV_skyKind(model));
      EXPECT_GT(c.crowdQuads, 1000) << model;
      EXPECT_LE(c.crowdQuads, 6000) << model;
      EXPECT_LE(c.triangles, 30000) << model;
      ++models;
    }
  // Guards against passing with nothing checked: 74 of the 129 cells must hold a model.
  EXPECT_EQ(models, 74);
}

// Every model's small flags read through the game's own reader and stand on
// its stands: off the pitch and its surround, above the ground, within the
// stadium, the home and away flags each filling their side's records.
TEST(StadiumData, EveryModelsFlagsStandOnItsStands) {
  const tools::StadiumSource src = shipped();
  // Positions are measured from the pitch's centre, so half the width and half the length are the
  // distances to its edges.
  const float halfWidth = src.boards.pitchWidth / 2, halfLength = src.boards.pitchLength / 2;
  int models = 0, full = 0;
  // This walk starts from the source rows instead of the table, so the total of 74 below also
  // fails if a row with models is missing or listed twice.
  for (const tools::StadiumParams& p : src.stadiums)
    for (int lighting = 0; lighting < 3; ++lighting) {
      const int model = WV_stadiumModelCell(p.number, lighting);
      if (model < 0) continue;
      const tools::StadiumBoards* b = nullptr;
      for (const tools::StadiumBoards& s : src.boards.stadiums)
        if (s.number == p.number) b = &s;
      ASSERT_NE(b, nullptr);
      const std::string text =
          tools::stadiumFlagLocations(p, *b, src.boards.pitchWidth, src.boards.pitchLength, lighting);
      FlagLocation entries[FLAGS_MAX_LOCATIONS];
      const int n = FLAGS_parseLocations(text.data(), text.size(), entries);
      EXPECT_LE(n, 25) << model;
      for (int i = 0; i < n; ++i) {
        const float* at = entries[i].position;
        // One axis clear of the pitch is enough: a flag beside a long edge may have a small length
        // coordinate, and one behind a goal a small width coordinate. The further 300 units keep
        // it off the surround.
        EXPECT_TRUE(std::abs(at[0]) > halfWidth + 300 || std::abs(at[2]) > halfLength + 300) << model << " flag " << i;
        EXPECT_GT(at[1], 60.0f) << model << " flag " << i;
        EXPECT_LT(std::max(std::abs(at[0]), std::abs(at[2])), 20000.0f) << model << " flag " << i;
        EXPECT_TRUE(entries[i].team == 1 || entries[i].team == 2);
      }
      static WvSmallFlags flags;
      // Seeded anew for each model, so a model's placing doesn't depend on how many numbers the
      // models before it drew.
      CrtRand rand(1);
      int placed[2] = {0, 0};
      FLAGS_place(entries, n, &rand, &flags, placed);
      // The two sides' counts must add up to the entries read, so no flag was dropped for want of
      // room on its side.
      EXPECT_EQ(placed[0] + placed[1], n) << model;
      if (placed[0] == FLAGS_SIDE_LIMIT[0] && placed[1] == FLAGS_SIDE_LIMIT[1]) ++full;
      ++models;
    }
  EXPECT_EQ(models, 74);
  EXPECT_GT(full, 0);  // a stadium with every stand shows all 25
}

// Each text has one thing wrong: four tiers, a rake of 60, a roof called dome, and a stadium row
// with no boards line before it. The name "t" passed as the path is what the error is searched
// for.
TEST(StadiumData, BadRowsAreRefusedWithTheirLine) {
  tools::StadiumSource src;
  std::string error;
  const std::string folder = std::string(KOVA_DATA_SRC) + "/stadium";
  const char* rows[] = {
      "boards boards.txt\nstadium 1 tiers 4 1 1 1 rows 10 rake 30 roof flat corners 0 pylons 4 seat 000000 wall 000000 roofcolour 000000\n",
      "boards boards.txt\nstadium 1 tiers 1 1 1 1 rows 10 rake 60 roof flat corners 0 pylons 4 seat 000000 wall 000000 roofcolour 000000\n",
      "boards boards.txt\nstadium 1 tiers 1 1 1 1 rows 10 rake 30 roof dome corners 0 pylons 4 seat 000000 wall 000000 roofcolour 000000\n",
      "stadium 1 tiers 1 1 1 1 rows 10 rake 30 roof flat corners 0 pylons 4 seat 000000 wall 000000 roofcolour 000000\n",
  };
  for (const char* text : rows) {
    src = {};
    EXPECT_FALSE(tools::parseStadiumSource(text, "t", folder, &src, &error)) << text;
    EXPECT_NE(error.find("t:"), std::string::npos) << error;
  }
}

TEST(StadiumData, LightingFilesReadWholeAndNightIsDarker) {
  // A nonzero result means that this test has to tear the heap down again; otherwise it is left as
  // it was found.
  const bool heapOwned = MEM_initDefault() != 0;
  std::vector<tools::BigMember> members;
  std::string error;
  ASSERT_TRUE(tools::buildLightingMembers(std::string(KOVA_DATA_SRC) + "/stadium/stadiums.txt", &members, &error))
      << error;
  int irradiance = 0, maps = 0;
  for (const tools::BigMember& m : members) {
    if (m.name.find(".irr") != std::string::npos) {
      LightingIrradiance irr = LIGHTING_defaultIrradiance();
      EXPECT_TRUE(LIGHTING_parseIrradiance(reinterpret_cast<const char*>(m.bytes.data()), m.bytes.size(), &irr))
          << m.name;
      // Members are sorted by name: ".irr" may stand anywhere in it, while a coverage map's name
      // has to begin with "covmap", which is what rfind at position 0 tests. Other members are
      // passed over.
      ++irradiance;
    } else if (m.name.rfind("covmap", 0) == 0) {
      // The member list keeps its own bytes, so the lighting module is given a separate malloc
      // block, which this test doesn't free after the call.
      void* copy = std::malloc(m.bytes.size());
      std::memcpy(copy, m.bytes.data(), m.bytes.size());
      EXPECT_TRUE(LIGHTING_setCoverageMap(copy, m.bytes.size(), false)) << m.name;
      ++maps;
    }
  }
  LIGHTING_free();
  EXPECT_EQ(maps, 74);
  EXPECT_EQ(irradiance, 80);  // one a model and one fallback a sky kind
  CONFIG_create();
  float ground[2][3];
  for (int k = 0; k < 2; ++k) {
    const std::string text = tools::directLightText(k == 0 ? 0 : 3);
    // Starting again from the defaults keeps the first text's lights from carrying over into the
    // second result.
    LightingLightSets sets = LIGHTING_defaultLightSets();
    LIGHTING_parseDirectLights(text.data(), text.size(), &sets);
    LIGHTING_setLightSets(sets);
    LIGHTING_groundColour(ground[k]);
  }
  // The light sets outlive this test inside the lighting module, so the defaults are put back for
  // whatever runs next.
  LIGHTING_setLightSets(LIGHTING_defaultLightSets());
  if (heapOwned) MEM_teardown();
  // Compares the sums of the three channels, so the first ground must be brighter by more than a
  // third of a unit a channel on average.
  EXPECT_GT((ground[0][0] + ground[0][1] + ground[0][2]) - (ground[1][0] + ground[1][1] + ground[1][2]), 1.0f);
}

// Every model the stadium archive holds has its mowing pattern and its seat
// colour in the shipped common.ini, and no seat colour is 12 (read as 1).
TEST(StadiumData, EveryModelHasAMowingPatternAndASeatColour) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(tools::readFile(std::string(KOVA_DATA_SRC) + "/root/common.ini", &bytes, &error)) << error;
  CONFIG_create();
  ASSERT_GT(CONFIG_parseIni(reinterpret_cast<const char*>(bytes.data()), bytes.size(), ""), 0);
  int models = 0;
  for (int stadium = 0; stadium < 43; ++stadium)
    for (int lighting = 0; lighting < 3; ++lighting) {
      const int model = WV_stadiumModelCell(stadium, lighting);
      if (model < 0) continue;
      ++models;
      // Keys are made from the model number, not the stadium's: model 7 would need
      // MOWPATTERNS/STAD7 and SEATCOLOURS/STAD7. Both are checked for existence first, so that a
      // number read for an absent key can't pass as a setting.
      const std::string mow = "MOWPATTERNS/STAD" + std::to_string(model), seat = "SEATCOLOURS/STAD" + std::to_string(model);
      ASSERT_TRUE(CONFIG_exists(mow.c_str())) << mow;
      ASSERT_TRUE(CONFIG_exists(seat.c_str())) << seat;
      EXPECT_GE(CONFIG_getInt(mow.c_str()), 0);
      EXPECT_LE(CONFIG_getInt(mow.c_str()), 3);
      EXPECT_GE(CONFIG_getInt(seat.c_str()), 1);
      EXPECT_LT(CONFIG_getInt(seat.c_str()), 65);
      EXPECT_NE(CONFIG_getInt(seat.c_str()), 12);
    }
  EXPECT_EQ(models, 74);
  CONFIG_destroy();
}

// The ground's textures from the shipped list: one archive of "detl", "dtl2"
// and "nett", each with a page layout of its own id; the details are opaque
// greys within their range, the net clear between its threads.
TEST(StadiumData, GroundTexturesAreBuiltFromTheShippedList) {
  const bool heapOwned = MEM_initDefault() != 0;
  std::vector<std::uint8_t> archive;
  std::string error;
  // The result is kept and checked after the teardown, because a failing ASSERT returns at once
  // and would leave the heap standing. The archive is a std::vector and stays usable afterwards.
  const bool built = tools::buildGroundTextures(std::string(KOVA_DATA_SRC) + "/stadium/textures.txt", &archive, &error);
  if (heapOwned) MEM_teardown();
  ASSERT_TRUE(built) << error;
  char message[160] = {};
  ASSERT_TRUE(SHAPE_validateArchive(archive.data(), archive.size(), message, sizeof message)) << message;
  ASSERT_EQ(archive[8], 4);
  // Built from the whole byte range, so zero bytes in the archive don't cut the searches short.
  const std::string text(archive.begin(), archive.end());
  const char* const ids[] = {"detl", "dtl2", "nett", "adbd"};
  for (int k = 0; k < 4; ++k) {
    // Directory entries start at byte 16 and are 8 bytes apart with the name first, so "nett" (k =
    // 2) stands at byte 32.
    EXPECT_EQ(text.substr(16 + 8 * k, 4), ids[k]);  // the directory's names
    EXPECT_NE(text.find(std::string("TXLY,") + ids[k] + ",2,1,"), std::string::npos) << ids[k];
  }

  std::vector<std::uint8_t> list;
  ASSERT_TRUE(tools::readFile(std::string(KOVA_DATA_SRC) + "/stadium/textures.txt", &list, &error));
  std::vector<tools::GroundTexture> textures;
  ASSERT_TRUE(tools::parseGroundTextures(std::string(list.begin(), list.end()), "textures.txt", &textures, &error))
      << error;
  for (const tools::GroundTexture& t : textures) {
    const tools::RgbaImage image = tools::groundTextureImage(t);
    ASSERT_EQ(image.width, t.size);
    int lowest = 255, highest = 0, clear = 0, cords = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        const std::uint8_t* p = image.at(x, y);
        // Green stands for the brightness, which is enough for the grey detail textures; these two
        // bounds are used for them alone.
        lowest = std::min<int>(lowest, p[1]);
        highest = std::max<int>(highest, p[1]);
        clear += p[3] == 0;
        cords += p[3] == t.alpha;
      }
    if (t.boards) {
      // Each page fills its share of the rows: the outer quarters plain in
      // its background, its lettering only across the middle half, and the
      // pages' backgrounds differ (the scroll shows).
      ASSERT_EQ(t.pages.size(), 3u) << t.id;
      EXPECT_EQ(clear, 0) << t.id;
      for (int page = 0; page < 3; ++page) {
        const auto [back, letters] = t.pages[static_cast<std::size_t>(page)];
        // Multiplying before dividing makes the pages meet without gaps when the size isn't a
        // multiple of 3: a size of 64 gives tops 0, 21 and 42 and heights 21, 21 and 22.
        const int top = page * t.size / 3, rows = (page + 1) * t.size / 3 - top;
        int plain = 0, plainRows = 0, lettered = 0;
        for (int r = 0; r < rows; ++r) {
          const int y = top + r;
          EXPECT_EQ(tools::groundBoardsPage(t, y), page);
          for (int x = 0; x < t.size; ++x) {
            const std::uint8_t* p = image.at(x, y);
            const std::uint32_t c = static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
            // With 21 rows a quarter is 5, so rows 0-4 and 16-20 must be plain and rows 5-15 may
            // hold letters.
            if (r < rows / 4 || r >= rows - rows / 4) {
              ++plainRows;
              plain += c == back;
            } else {
              lettered += c == letters;
            }
          }
        }
        // Despite its name, plainRows counts pixels, as plain does.
        EXPECT_EQ(plain, plainRows) << t.id << " page " << page;
        // The letters must cover more than an eighth and less than half of the page. A middle
        // pixel in neither colour counts for nothing and is no failure.
        EXPECT_GT(lettered, t.size * rows / 8) << t.id << " page " << page;
        EXPECT_LT(lettered, t.size * rows / 2) << t.id << " page " << page;
        // The last page is compared with the first, so the three comparisons cover all pairs.
        EXPECT_NE(back, t.pages[static_cast<std::size_t>((page + 1) % 3)].first);
      }
    } else if (t.net) {
      // Size 64 with 4 holes and thread 2 gives a pitch of 16 and holes of 14 x 14 = 196 texels,
      // so 16 holes leave 3136 clear and 960 on threads.
      const int pitch = t.size / t.holes, holeTexels = (pitch - t.thread) * (pitch - t.thread);
      EXPECT_EQ(clear, holeTexels * t.holes * t.holes) << t.id;
      EXPECT_EQ(cords, t.size * t.size - clear) << t.id;
      EXPECT_EQ(image.at(0, pitch / 2)[3], t.alpha) << t.id;         // on a thread
      EXPECT_EQ(image.at(pitch / 2, pitch / 2)[3], 0) << t.id;       // a hole's middle
    } else {
      EXPECT_EQ(clear, 0) << t.id;
      // One step of slack on either bound allows for rounding: low 0.8 is 204, so 203 still
      // passes.
      EXPECT_GE(lowest, static_cast<int>(t.low * 255.0f) - 1) << t.id;
      EXPECT_LE(highest, static_cast<int>(t.high * 255.0f + 1.0f)) << t.id;
      // For 0.8 to 1 the spread must be above 25 steps, half of the range.
      EXPECT_GT(highest - lowest, static_cast<int>((t.high - t.low) * 255.0f * 0.5f)) << t.id;  // not flat
    }
  }
}

TEST(StadiumData, BadGroundTextureLinesAreRefusedWithTheirLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"detail detl size 100 cell 8 low 0.8 high 1 seed 1", ":1: a size is a power of two"},
      {"detail detl size 128 cell 8 low 0.9 high 0.8 seed 1", ":1: low and high are 0 to 1"},
      {"detail detl size 128 cell 0 low 0.8 high 1 seed 1", ":1: a cell is 1 to the size"},
      {"detail detl size 128 cell 8 low 0.8 high 1", ":1: expected: detail ID size N"},
      {"net nett size 64 holes 3 thread 2 colour F0F0F0 alpha 200", ":1: holes divide the size"},
      {"net nett size 64 holes 4 thread 16 colour F0F0F0 alpha 200", ":1: a thread is narrower than a hole"},
      {"net nett size 64 holes 4 thread 2 colour F0F0 alpha 200", ":1: a colour is six hexadecimal digits"},
      {"net nett size 64 holes 4 thread 2 colour F0F0F0 alpha 0", ":1: alpha is 1 to 255"},
      {"# two\ndetail detl size 16 cell 4 low 0 high 1 seed 1\ndetail detl size 16 cell 4 low 0 high 1 seed 2",
       ":3: texture detl listed twice"},
      {"sky skyt size 64", ":1: expected: detail|net|boards ID"},
      {"detail det size 16 cell 4 low 0 high 1 seed 1", ":1: expected: detail|net|boards ID"},
      {"boards adbd size 64 seed 1", ":1: expected: boards ID size N page"},
      {"boards adbd size 64 page 1E46B4 seed 1", ":1: a page is: page BACK/LETTERS"},
      {"boards adbd size 64 page 1E46B4/F0F0FG seed 1", ":1: a page is: page BACK/LETTERS"},
      {"boards adbd size 16 page 000000/FFFFFF page 000000/FFFFFF page 000000/FFFFFF seed 1",
       ":1: a boards texture has one page at least, 8 rows each"},
  };
  for (const auto& c : cases) {
    std::vector<tools::GroundTexture> out;
    std::string error;
    EXPECT_FALSE(tools::parseGroundTextures(c.text, "t.txt", &out, &error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " -> " << error;
  }
}

}  // namespace
