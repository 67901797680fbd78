// The HUD layout file: the writer's tree read back through the loader (the
// shipped layout included), the refusals of bad elements, and the anchor
// placement on screens larger and smaller than the virtual one.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture_fixture.h"
#include "port/addr32.h"
#include "scene/effects/hud_layout.h"
#include "tools/hud_writer.h"

namespace {

class HudLayoutTest : public SceneCaptureTest {
 protected:
  void SetUp() override {
    SceneCaptureTest::SetUp();
    block_ = static_cast<unsigned char*>(port::lowAlloc(kCapacity));
  }
  void TearDown() override {
    port::lowFree(block_, kCapacity);
    SceneCaptureTest::TearDown();
  }
  // Writes the source and loads it from a low block (bytes changed by `patch` first).
  bool load(const std::string& source, HudLayout* layout, void (*patch)(std::vector<std::uint8_t>&) = nullptr) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(tools::writeHudLayout(source, &bytes, &error)) << error;
    if (patch) patch(bytes);
    EXPECT_LE(bytes.size(), kCapacity);
    std::memcpy(block_, bytes.data(), bytes.size());
    return HUD_loadLayout(block_, bytes.size(), 0.0f, layout);
  }
  static constexpr std::size_t kCapacity = 64 * 1024;
  unsigned char* block_ = nullptr;
};

TEST_F(HudLayoutTest, ShippedLayoutHasTheClockBar) {
  std::ifstream file(std::string(KOVA_DATA_SRC) + "/scene/hud.txt");
  ASSERT_TRUE(file);
  std::stringstream text;
  text << file.rdbuf();
  static HudLayout layout;
  ASSERT_TRUE(load(text.str(), &layout));
  const HudElement& clock = layout.elements[11];
  ASSERT_TRUE(clock.present);
  EXPECT_TRUE(clock.atlas);
  EXPECT_FLOAT_EQ(clock.fileAnchor[0], -230.0f);
  std::vector<int> kinds;
  for (int n = 0; n < clock.count; ++n) {
    const HudPrimitive& p = clock.primitives[n];
    kinds.push_back(p.kind);
    EXPECT_EQ(p.text != nullptr, p.pointSize != 0.0f);
    if (p.text) {
      EXPECT_FLOAT_EQ(p.pointSize, HUD_DEFAULT_POINT_SIZE);
    }
    EXPECT_EQ(layout.cells[static_cast<std::size_t>(p.cellIndex)], std::string(p.cell, 4));
  }
  EXPECT_EQ(kinds, (std::vector<int>{1, 2, 3, 4, 5, 6, 10}));
  EXPECT_EQ(clock.primitives[0].colour[0], 0x142a6ae6u);
  // Slots 28 to 31 share the element of slot 25 by name; it is not in the file.
  EXPECT_FALSE(layout.elements[25].present);
  EXPECT_TRUE(layout.elements[12].present);
  EXPECT_TRUE(layout.elements[20].present);
}

TEST_F(HudLayoutTest, BadElementsAreRefusedAndTheRestKept) {
  const std::string source =
      "element HD_CLOCK 0 0\n  text 4 0 0 10 10 1 ffffffff\nend\n"
      "element hd_radar 0 0\n  quad 2 rdar 0 0 96 64 ffffffff\nend\n";
  static HudLayout layout;
  ASSERT_TRUE(load(source, &layout));
  EXPECT_TRUE(layout.elements[11].present);  // names match without regard to case
  EXPECT_TRUE(layout.elements[12].present);

  // The first primitive's data lies after the records, names and anchors:
  // find it by its kind word (4) just after a cell of "none".
  const auto findClockPrimitive = [](std::vector<std::uint8_t>& b) -> std::size_t {
    for (std::size_t i = 0; i + 124 <= b.size(); i += 4)
      if (std::memcmp(&b[i + 48], "none", 4) == 0) return i;
    return 0;
  };
  static std::size_t at = 0;
  const struct {
    void (*patch)(std::vector<std::uint8_t>&);
    const char* message;
  } cases[] = {
      {[](std::vector<std::uint8_t>& b) { b[at + 100] = 7; }, "its font is outside the table"},
      {[](std::vector<std::uint8_t>& b) { b[at + 68] = 1; }, "a pointer field is not 0"},
      {[](std::vector<std::uint8_t>& b) { b[at + 92] = 1; }, "a pointer field is not 0"},
      {[](std::vector<std::uint8_t>& b) { std::memset(&b[at + 8], 0xFF, 4); }, "not a number"},
  };
  std::vector<std::uint8_t> probe;
  std::string error;
  ASSERT_TRUE(tools::writeHudLayout(source, &probe, &error));
  at = findClockPrimitive(probe);
  ASSERT_NE(at, 0u);
  for (const auto& c : cases) {
    printed().clear();
    ASSERT_TRUE(load(source, &layout, c.patch));
    EXPECT_FALSE(layout.elements[11].present) << c.message;
    EXPECT_EQ(layout.elements[11].count, 0);
    EXPECT_TRUE(layout.elements[12].present);
    EXPECT_NE(printed().find(c.message), std::string::npos) << printed();
  }

  // A tree cut short is refused whole.
  printed().clear();
  EXPECT_FALSE(load(source, &layout, [](std::vector<std::uint8_t>& b) { b.resize(40); }));
  EXPECT_FALSE(layout.elements[12].present);
  EXPECT_NE(printed().find("not a readable chunk tree"), std::string::npos);

  // A name running to the end of the file without its terminator.
  printed().clear();
  EXPECT_TRUE(load("element hd_radar 0 0\nend\n", &layout, [](std::vector<std::uint8_t>& b) {
    for (std::size_t i = 0; i + 9 <= b.size(); ++i)
      if (std::memcmp(&b[i], "hd_radar", 9) == 0) {
        std::memset(&b[i], 'x', b.size() - i);
        break;
      }
  }));
  EXPECT_FALSE(layout.elements[12].present);
  EXPECT_NE(printed().find("no terminator"), std::string::npos) << printed();
}

TEST(HudAnchorTest, PlacementFollowsTheScreenThirds) {
  const struct {
    float x, y, width, height, left, top;
    float X, Y;
  } cases[] = {
      {0, 0, 1024, 768, 20, 20, 512, 240},       // middle third, not above the centre line
      {0, -100, 1024, 768, 20, 20, 512, 484},    // middle third, lower band: half the extra height
      {0, -200, 640, 400, 20, 20, 320, 360},     // short screen: keeps its distance to the bottom
      {0, 0, 640, 480, 20, 20, 320, 240},        // the virtual screen itself
      {-230, 210, 1024, 768, 20, 20, 90, 30},    // top left stays top left
      {-230, 210, 1024, 768, 52, 40, 122, 50},   // and moves inwards to the safe frame
      {230, -210, 1024, 768, 52, 40, 902, 718},  // bottom right: the other corner, inwards
  };
  for (const auto& c : cases) {
    float out[2];
    HUD_placeAnchor(c.x, c.y, c.width, c.height, HudSafeFrame{c.left, c.top, c.width - 2 * c.left, c.height - 2 * c.top},
                    out);
    EXPECT_FLOAT_EQ(out[0], c.X) << c.x << "," << c.y << " on " << c.width << "x" << c.height;
    EXPECT_FLOAT_EQ(out[1], c.Y) << c.x << "," << c.y << " on " << c.width << "x" << c.height;
  }
}

}  // namespace

namespace {

TEST(HudWriterTest, BadSourcesAreRefusedWithTheirLine) {
  const struct {
    const char* source;
    const char* message;
  } cases[] = {
      {"element hd_clock 0 0\n  quad 1 barl 0 0 10 10 zz\nend\n", "line 2: colour \"zz\""},
      {"element hd_clock 0 0\n  quad 1 bar 0 0 10 10 ffffffff\nend\n", "line 2: cell \"bar\""},
      {"element hd_clock 0 0\n  text 1 0 0 10 10 2 ffffffff\nend\n", "line 2: font 2"},
      {"element hd_clock 0 0\n  quad 1 barl 0 0\nend\n", "line 2: quad: too few values"},
      {"quad 1 barl 0 0 10 10 ffffffff\n", "line 1: a primitive outside an element"},
      {"element hd_clock 0 0\n", "\"end\" missing at the end"},
      {"element hd_clock 0 0\n  quad 1 barl 0 0 10 10 ffffffff spin\nend\n", "unknown option \"spin\""},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(tools::writeHudLayout(c.source, &bytes, &error)) << c.source;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  std::string many = "element hd_clock 0 0\n";
  for (int i = 0; i < 33; ++i) many += "  quad 1 barl 0 0 10 10 ffffffff\n";
  std::vector<std::uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(tools::writeHudLayout(many + "end\n", &bytes, &error));
  EXPECT_NE(error.find("more than 32 primitives"), std::string::npos) << error;
}

}  // namespace
