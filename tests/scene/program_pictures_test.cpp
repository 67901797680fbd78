// The real program draws: a match run under SDL's offscreen driver writes the
// picture of a listed frame at the size asked for, and drawing changes nothing
// of the match (its state hashes equal those of the headless run tick by tick,
// also through a goal and its replay, and the replay file both save at one
// tick holds the same recording).
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "match/program_run.h"
#include "platform/big.h"
#include "port/addr32.h"
#include "present/replay_highlights.h"
#include "scene/core/scenevars.h"
#include "scene/setup/wv_setup.h"
#include "scene/effects/hud_layout.h"
#include "tools/fileutil.h"
#include "tools/ground_textures.h"
#include "tools/hud_writer.h"
#include "tools/png_io.h"

namespace {

namespace fs = std::filesystem;

class ProgramPictures : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(testing::TempDir()) / ("kova_pictures_" + std::to_string(getpid()) + "_" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
    install_ = root_ / "install";
    programtest::makeRoot(root_, install_);
    programtest::installShippedData(install_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // A run of `frames` frames, or of the whole match (to the full-time page)
  // when `frames` is 0.
  std::vector<std::string> match(const std::string& render, const std::string& hashFile, int frames,
                                 const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {render,
                                     "-SKIP_FE=1",
                                     "-HOME_TEAM=1",
                                     "-AWAY_TEAM=" + std::to_string(away_),
                                     "-SIMRAND_SEED=" + std::to_string(seed_),
                                     "-VIRTUAL_TIME=1",
                                     "-WINDOWED=1",
                                     "-RESOLUTION=1280x720x32",
                                     "-AUTO_EXIT_ENABLED=1",
                                     frames > 0 ? "-AUTO_EXIT_TIMEOUT_IN_FRAMES=" + std::to_string(frames)
                                                : std::string("-AUTO_EXIT_BE_PASSES=1"),
                                     "-STATE_HASH_FILE=" + (root_ / hashFile).string()};
    args.insert(args.end(), more.begin(), more.end());
    last_ = programtest::runProgram(root_, args, hashFile);
    return programtest::readLines(root_ / hashFile);
  }

  fs::path root_, install_;
  programtest::ProgramRun last_;
  int seed_ = 7;
  int away_ = 11;
};

// What a picture of the match shows: grass (green-dominant pixels), the
// white of the markings (outside the HUD's clock bar), and the figures' red
// shirts as separate blobs.
struct PictureCounts {
  int lowerGreen = 0, lowerPixels = 0, white = 0, shirtBlobs = 0;
};

// The screen rectangle of the score-and-clock bar's quads on a screen of the
// size (1280 x 720 unless named) with the renderer's safe frame (20 pixels in
// from every edge), found from the shipped HUD layout, and the bar's colour
// (0xRRGGBB of its first quad).
struct BarRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  std::uint32_t colour = 0;
  int scoreLeft = 0, scoreRight = 0;  // the score text's field (kind 4)
  int awayLeft = 0, awayRight = 0;    // the away side's name field (kind 5)
  int clockLeft = 0;                  // the clock text's field (kind 6)
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

BarRect clockBar(int width = 1280, int height = 720) {
  std::ifstream file(std::string(KOVA_DATA_SRC) + "/scene/hud.txt");
  std::stringstream text;
  text << file.rdbuf();
  std::vector<std::uint8_t> bytes;
  std::string error;
  BarRect r;
  if (!tools::writeHudLayout(text.str(), &bytes, &error)) return r;
  void* block = port::lowAlloc(bytes.size());
  std::memcpy(block, bytes.data(), bytes.size());
  static HudLayout layout;
  if (HUD_loadLayout(block, bytes.size(), 0.0f, &layout)) {
    const HudElement& e = layout.elements[11];
    float anchor[2];
    HUD_placeAnchor(e.fileAnchor[0], e.fileAnchor[1], static_cast<float>(width), static_cast<float>(height),
                    HudSafeFrame{20, 20, static_cast<float>(width - 40), static_cast<float>(height - 40)}, anchor);
    r.left = width;
    r.top = height;
    for (int n = 0; n < e.count; ++n) {
      const HudPrimitive& p = e.primitives[n];
      const int fieldLeft = static_cast<int>(anchor[0] + p.x - p.width / 2);
      const int fieldRight = static_cast<int>(anchor[0] + p.x + p.width / 2);
      if (p.text && p.kind == 4) {
        r.scoreLeft = fieldLeft;
        r.scoreRight = fieldRight;
      }
      if (p.text && p.kind == 5) {
        r.awayLeft = fieldLeft;
        r.awayRight = fieldRight;
      }
      if (p.text && p.kind == 6) r.clockLeft = fieldLeft;
      if (p.text) continue;
      if (!r.colour) r.colour = p.colour[0] >> 8;
      r.left = std::min(r.left, static_cast<int>(anchor[0] + p.x - p.width / 2));
      r.right = std::max(r.right, static_cast<int>(anchor[0] + p.x + p.width / 2));
      r.top = std::min(r.top, static_cast<int>(anchor[1] - p.y - p.height / 2));
      r.bottom = std::max(r.bottom, static_cast<int>(anchor[1] - p.y + p.height / 2));
    }
  }
  port::lowFree(block, bytes.size());
  return r;
}

bool isShirt(const std::uint8_t* p) { return p[0] > 150 && p[1] < 90 && p[2] < 90; }

bool isGrass(const std::uint8_t* p) { return p[1] > p[0] + 20 && p[1] > p[2] + 20; }

// A figure the picture's notes list: where its chest was drawn and its shirt
// colour (0xRRGGBB).
struct Chest {
  int figure = -1;
  float x = 0, y = 0;
  std::uint32_t shirt = 0;
  float footX = 0, footY = 0;  // the left boot's toe
};

std::vector<Chest> readChests(const fs::path& notes) {
  std::vector<Chest> out;
  std::ifstream in(notes);
  for (std::string line; std::getline(in, line);) {
    Chest c;
    float depth = 0;
    if (std::sscanf(line.c_str(), "figure %d chest %f %f depth %f shirt %x foot %f %f", &c.figure, &c.x, &c.y, &depth,
                    &c.shirt, &c.footX, &c.footY) == 7)
      out.push_back(c);
  }
  return out;
}

// A figure's back as the notes give it: the back number's screen rectangle,
// whether the eye saw the back, the number's colour and its mud places.
struct Back {
  int figure = -1;
  float left = 0, top = 0, right = 0, bottom = 0;
  int seen = 0, mud = 0;
  std::uint32_t number = 0;
};

std::vector<Back> readBacks(const fs::path& notes) {
  std::vector<Back> out;
  std::ifstream in(notes);
  for (std::string line; std::getline(in, line);) {
    Back b;
    if (std::sscanf(line.c_str(), "figure %d back %f %f %f %f seen %d number %x mud %d", &b.figure, &b.left, &b.top,
                    &b.right, &b.bottom, &b.seen, &b.number, &b.mud) == 8)
      out.push_back(b);
  }
  return out;
}

// A picture's note of the goal net: how far its farthest vertex stands from
// rest and whether the spring net was drawn (in place of the static nets).
struct NetNote {
  float displaced = -1.0f;
  int drawn = -1;
};

NetNote readNetNote(const fs::path& notes) {
  NetNote n;
  std::ifstream in(notes);
  for (std::string line; std::getline(in, line);)
    if (std::sscanf(line.c_str(), "net displaced %f drawn %d", &n.displaced, &n.drawn) == 2) break;
  return n;
}

// A match's first goal as the notes of a run's listed frames (every `step`
// frames from `first` to `last`, written as <prefix><frame>.png) show it: the
// first frame whose spring net is drawn pushed more than a unit from rest (the
// ball strikes it in live play), and after it the first such frame that
// follows a net at rest (the replay puts the net back and plays the strike
// again); -1 for a moment the run did not show. Found from the run itself, the
// frames follow wherever play puts the goal.
struct GoalFrames {
  int strike = -1, replay = -1;
};

GoalFrames findGoal(const fs::path& dir, const std::string& prefix, int first, int last, int step) {
  GoalFrames g;
  bool rested = false;
  for (int frame = first; frame <= last; frame += step) {
    const NetNote n = readNetNote(dir / (prefix + std::to_string(frame) + ".png.txt"));
    if (n.displaced < 0.0f) continue;
    const bool pushed = n.drawn == 1 && n.displaced > 1.0f;
    if (g.strike < 0) {
      if (pushed) g.strike = frame;
    } else if (!rested) {
      rested = n.displaced == 0.0f;
    } else if (pushed) {
      g.replay = frame;
      break;
    }
  }
  return g;
}

// The blended particles (group 7: rain, a goal's confetti and streamers) a
// listed frame's notes place at least `margin` inside the picture, with their
// birth colours (0xAARRGGBB).
struct Blended {
  float x, y;
  std::uint32_t colour;
};
std::vector<Blended> readBlended(const fs::path& notes, int width, int height, int margin) {
  std::vector<Blended> out;
  std::ifstream in(notes);
  for (std::string line; std::getline(in, line);) {
    int group = 0;
    Blended b{};
    float size = 0;
    unsigned colour = 0;
    if (std::sscanf(line.c_str(), "particle %d %f %f size %f colour %x", &group, &b.x, &b.y, &size, &colour) != 5 ||
        group != 7)
      continue;
    if (b.x < margin || b.y < margin || b.x >= width - margin || b.y >= height - margin) continue;
    b.colour = colour;
    out.push_back(b);
  }
  return out;
}

// The share of a picture's pixels in the team wipe's dark band: the scoring
// side's logo under the band's tint (0x20 of 0xFF), no channel above 0x24.
double wipeShare(const tools::RgbaImage& image) {
  long band = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.at(x, y);
      band += p[0] <= 0x24 && p[1] <= 0x24 && p[2] <= 0x24;
    }
  return static_cast<double>(band) / (static_cast<double>(image.width) * image.height);
}

// The soft shadows' spots in a listed frame's notes that lie well inside the
// picture and are strong (the figures' own quads, not the faint foot blobs),
// and how many of them read darker than the grass around them: their middle
// at most 85% of the median brightness of twelve points 40 pixels out (a
// figure standing over its spot covers it; the ring's median rides over the
// mown stripes and a passing figure).
struct Spots {
  int strong = 0, darker = 0;
};
Spots shadowSpots(const tools::RgbaImage& image, const fs::path& notes) {
  auto brightness = [&](int x, int y) {
    const std::uint8_t* p = image.at(x, y);
    return 0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2];
  };
  Spots out;
  std::ifstream in(notes);
  for (std::string line; std::getline(in, line);) {
    float x = 0, y = 0;
    unsigned alpha = 0;
    if (std::sscanf(line.c_str(), "shadow %f %f alpha %u", &x, &y, &alpha) != 3 || alpha < 60) continue;
    if (x < 50 || y < 50 || x >= static_cast<float>(image.width - 50) || y >= static_cast<float>(image.height - 50))
      continue;
    ++out.strong;
    float middle = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) middle += brightness(static_cast<int>(x) + dx, static_cast<int>(y) + dy) / 9;
    std::vector<float> ring;
    for (int k = 0; k < 12; ++k)
      ring.push_back(brightness(static_cast<int>(x + 40 * std::cos(k * 0.5235988f)),
                                static_cast<int>(y + 40 * std::sin(k * 0.5235988f))));
    std::sort(ring.begin(), ring.end());
    if (middle <= 0.85f * ring[6]) ++out.darker;
  }
  return out;
}

// Whether a pixel within 2 of the point has the colour, each channel within
// the tolerance.
bool colourNear(const tools::RgbaImage& image, float fx, float fy, std::uint32_t rgb, int tolerance) {
  const int cx = static_cast<int>(fx), cy = static_cast<int>(fy);
  for (int y = cy - 2; y <= cy + 2; ++y)
    for (int x = cx - 2; x <= cx + 2; ++x) {
      if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
      const std::uint8_t* p = image.at(x, y);
      const int want[3] = {static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                           static_cast<int>(rgb & 0xFF)};
      if (std::abs(p[0] - want[0]) <= tolerance && std::abs(p[1] - want[1]) <= tolerance &&
          std::abs(p[2] - want[2]) <= tolerance)
        return true;
    }
  return false;
}

// Whether a pixel within 1 of the point is the colour in some light: the
// colour scaled by a factor 0.5 to 1.1, each channel within 30.
bool shadeNear(const tools::RgbaImage& image, float fx, float fy, std::uint32_t rgb) {
  const float want[3] = {static_cast<float>((rgb >> 16) & 0xFF), static_cast<float>((rgb >> 8) & 0xFF),
                         static_cast<float>(rgb & 0xFF)};
  const float norm = want[0] * want[0] + want[1] * want[1] + want[2] * want[2];
  for (int y = static_cast<int>(fy) - 1; y <= static_cast<int>(fy) + 1; ++y)
    for (int x = static_cast<int>(fx) - 1; x <= static_cast<int>(fx) + 1; ++x) {
      if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
      const std::uint8_t* p = image.at(x, y);
      const float k = (p[0] * want[0] + p[1] * want[1] + p[2] * want[2]) / norm;
      if (k < 0.5f || k > 1.1f) continue;
      if (std::fabs(p[0] - k * want[0]) < 30 && std::fabs(p[1] - k * want[1]) < 30 && std::fabs(p[2] - k * want[2]) < 30)
        return true;
    }
  return false;
}

// The notes of a listed frame whose first word is `tag`, each with its two
// screen numbers after `key` ("smallflag 3 cloth 100.0 200.0 depth 9.0" with
// key "cloth"; "adboard 100.0 200.0" with no key); a point with a depth is
// kept only in front of the eye.
std::vector<std::array<float, 2>> notedPoints(const fs::path& notes, const std::string& tag, const std::string& key) {
  std::vector<std::array<float, 2>> out;
  std::ifstream in(notes);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first, w;
    words >> first;
    if (first != tag) continue;
    if (!key.empty())
      while (words >> w && w != key) {
      }
    std::array<float, 2> p{};
    if (!(words >> p[0] >> p[1])) continue;
    float depth = 1.0f;
    if (words >> w && w == "depth" && !(words >> depth)) continue;
    if (depth > 0.0f) out.push_back(p);
  }
  return out;
}

bool onPicture(const tools::RgbaImage& image, const std::array<float, 2>& p, int margin) {
  return p[0] >= margin && p[1] >= margin && p[0] < image.width - margin && p[1] < image.height - margin;
}

// The points of the goal nets that a listed frame's notes place on the
// picture (3 in from its edges), and how many of them show the net: a pixel
// within 2 lighter than any grass (every channel at least 80). The strands
// are near-white and the spring net's mesh, blended over the grass, still
// lightens it where its threads are finer than a pixel.
struct NetShown {
  int onPicture = 0, showing = 0;
};
NetShown netShown(const tools::RgbaImage& image, const fs::path& notes) {
  NetShown out;
  for (const auto& p : notedPoints(notes, "netpoint", "")) {
    if (!onPicture(image, p, 3)) continue;
    ++out.onPicture;
    bool net = false;
    for (int y = static_cast<int>(p[1]) - 2; y <= static_cast<int>(p[1]) + 2 && !net; ++y)
      for (int x = static_cast<int>(p[0]) - 2; x <= static_cast<int>(p[0]) + 2 && !net; ++x) {
        const std::uint8_t* q = image.at(x, y);
        net = std::min({q[0], q[1], q[2]}) >= 80;
      }
    out.showing += net;
  }
  return out;
}

PictureCounts countPicture(const tools::RgbaImage& image, const BarRect& hud = {}) {
  PictureCounts c;
  std::vector<bool> seen(static_cast<std::size_t>(image.width * image.height), false);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.at(x, y);
      if (y >= image.height / 2) {
        ++c.lowerPixels;
        if (p[1] > p[0] + 20 && p[1] > p[2] + 20) ++c.lowerGreen;
      }
      if (p[0] > 200 && p[1] > 200 && p[2] > 200 && !hud.contains(x, y)) ++c.white;
      if (!isShirt(p) || seen[static_cast<std::size_t>(y * image.width + x)]) continue;
      // A new blob: flood its shirt pixels.
      ++c.shirtBlobs;
      std::vector<std::pair<int, int>> stack = {{x, y}};
      seen[static_cast<std::size_t>(y * image.width + x)] = true;
      while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const int nx = px + dx, ny = py + dy;
          if (nx < 0 || ny < 0 || nx >= image.width || ny >= image.height) continue;
          const auto at = static_cast<std::size_t>(ny * image.width + nx);
          if (seen[at] || !isShirt(image.at(nx, ny))) continue;
          seen[at] = true;
          stack.push_back({nx, ny});
        }
      }
    }
  return c;
}

// A listed frame's notes of the play: the match camera's view and every
// figure's place in the match records.
struct PlayNotes {
  // The match phase (9 in play), a replay shown, the scene hidden, a cut-scene running.
  int phase = -1, replay = -1, hidden = -1, cutScene = -1;
  bool camera = false;
  float eye[3] = {}, heading = 0, pitch = 0, roll = 0, fov = 0;
  std::vector<std::pair<int, std::array<float, 3>>> figures;
};

PlayNotes readPlayNotes(const fs::path& notes) {
  PlayNotes n;
  std::ifstream in(notes);
  for (std::string line; std::getline(in, line);) {
    int figure = 0;
    std::array<float, 3> at{};
    if (std::sscanf(line.c_str(), "play phase %d replay %d hidden %d cutscene %d", &n.phase, &n.replay, &n.hidden,
                    &n.cutScene) >= 3)
      continue;
    if (std::sscanf(line.c_str(), "camera eye %f %f %f heading %f pitch %f roll %f fov %f", &n.eye[0], &n.eye[1],
                    &n.eye[2], &n.heading, &n.pitch, &n.roll, &n.fov) == 7)
      n.camera = true;
    else if (std::sscanf(line.c_str(), "record %d %f %f %f", &figure, &at[0], &at[1], &at[2]) == 4)
      n.figures.push_back({figure, at});
  }
  return n;
}

// A world point on a screen of the size through the camera of the notes: the
// eye looks along its heading and pitch (heading 0 looks down the negative z
// axis, a negative pitch looks down), the field of view spans the width (and
// the wide-screen option widens it as a 4:3 picture's would be stretched).
// False behind the eye.
bool project(const PlayNotes& n, const float p[3], int width, int height, bool widescreen, float* sx, float* sy) {
  const float ch = std::cos(n.heading), sh = std::sin(n.heading), cp = std::cos(n.pitch), sp = std::sin(n.pitch);
  const float back[3] = {sh * cp, -sp, ch * cp};
  float right[3] = {back[2], 0.0f, -back[0]};
  const float rl = std::sqrt(right[0] * right[0] + right[2] * right[2]);
  right[0] /= rl, right[2] /= rl;
  const float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                       back[0] * right[1] - back[1] * right[0]};
  const float d[3] = {p[0] - n.eye[0], p[1] - n.eye[1], p[2] - n.eye[2]};
  const float cr = std::cos(n.roll), sr = std::sin(n.roll);
  const float x0 = d[0] * right[0] + d[1] * right[1] + d[2] * right[2];
  const float y0 = d[0] * up[0] + d[1] * up[1] + d[2] * up[2];
  const float x = cr * x0 + sr * y0, y = -sr * x0 + cr * y0;
  const float depth = -(d[0] * back[0] + d[1] * back[1] + d[2] * back[2]);
  if (depth <= 1.0f) return false;
  const float t = std::tan(n.fov / 2.0f) * (widescreen ? 4.0f / 3.0f : 1.0f);
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  *sx = static_cast<float>(width) / 2.0f * (1.0f + x / (depth * t));
  *sy = static_cast<float>(height) / 2.0f * (1.0f - y * aspect / (depth * t));
  return true;
}

// The developer camera of the keys "CAMERA/OVERRIDE" and the rest, which
// replaces the match camera's view from the scene's load on: the angles in
// degrees (a positive pitch looks down, heading 0 looks down the negative z
// axis, the lens angle spans the picture's width) and the eye in world units;
// and its view as the notes give a camera's (radians, the angles negated).
struct DeveloperCamera {
  float pitch, heading, lens, x, y, z;
  std::vector<std::string> keys() const {
    const auto key = [](const char* name, float v) { return std::string("-CAMERA/") + name + "=" + std::to_string(v); };
    return {"-CAMERA/OVERRIDE=1", key("PITCH", pitch), key("HEADING", heading), key("LENSANGLE", lens),
            key("X", x),          key("Y", y),         key("Z", z)};
  }
  PlayNotes view() const {
    constexpr float kRadians = 0.017453292f;
    PlayNotes n;
    n.camera = true;
    n.eye[0] = x, n.eye[1] = y, n.eye[2] = z;
    n.heading = -heading * kRadians;
    n.pitch = -pitch * kRadians;
    n.fov = lens * kRadians;
    return n;
  }
};

// How many of the figures a picture of open play frames stand where the match
// records put them: each figure's place, projected through the match camera's
// view of the notes, that falls on the picture (off its edges and the clock
// bar) counts as on screen, and as shown when the box over its body, from the
// boots to the head, holds pixels of a figure (neither grass nor the white of
// a line), two pixels higher for the frame's blend between recorded ticks.
struct FiguresShown {
  int onScreen = 0, shown = 0;
  std::string missed;
};

FiguresShown figuresShown(const PlayNotes& notes, const tools::RgbaImage& image, const BarRect& bar, bool widescreen) {
  FiguresShown r;
  for (const auto& [figure, at] : notes.figures) {
    const float foot[3] = {at[0], 0.0f, at[2]}, head[3] = {at[0], 90.0f, at[2]};
    float fx = 0, fy = 0, hx = 0, hy = 0;
    if (!project(notes, foot, image.width, image.height, widescreen, &fx, &fy) ||
        !project(notes, head, image.width, image.height, widescreen, &hx, &hy))
      continue;
    if (fx < 8 || fy < 8 || fx >= image.width - 8 || hy < 8 || fy >= image.height - 8) continue;
    if (bar.contains(static_cast<int>(fx), static_cast<int>(hy))) continue;  // under the clock bar
    ++r.onScreen;
    const int height = std::max(4, static_cast<int>(fy - hy));
    const int half = std::max(3, height / 3);
    int body = 0;
    for (int y = static_cast<int>(hy) - 2; y <= static_cast<int>(fy); ++y)
      for (int x = static_cast<int>(fx) - half; x <= static_cast<int>(fx) + half; ++x) {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
        const std::uint8_t* p = image.at(x, y);
        const bool grass = p[1] > p[0] + 12 && p[1] > p[2] + 12;
        const bool line = p[0] > 190 && p[1] > 190 && p[2] > 190 && y > fy - 2;
        body += !grass && !line;
      }
    if (body >= std::max(3, height / 2)) ++r.shown;
    else r.missed += " " + std::to_string(figure);
  }
  return r;
}

// The new user's command: a listed frame of a windowed 1280 x 720 run is
// written as "out_<frame>.png" (in the working folder the pattern names) and
// only that frame; in open play it shows the pitch from the match camera.
TEST_F(ProgramPictures, ListedFramesShowThePitchItsMarkingsAndTheFigures) {
  const fs::path pattern = root_ / "out_%d.png";
  // Frames 2500 and 2700 of seed 7 are open play with players of both sides
  // in the camera's view.
  match("-NO_RENDER=0", "drawn.txt", 3610,
        {"-SCREENSHOT_FRAMES=100,2500,2510,2700,3600", "-SCREENSHOT_PATH=" + pattern.string()});
  ASSERT_EQ(last_.status, 0) << last_.output.substr(last_.output.size() > 3000 ? last_.output.size() - 3000 : 0);
  // The HUD's, the markers', the kits' and the screen effects' texture sets
  // all find their shape files in the archives.
  EXPECT_EQ(last_.output.find("no texture pages created"), std::string::npos);
  EXPECT_EQ(last_.output.find("couldn't SGRTEX_getTexture"), std::string::npos);
  EXPECT_FALSE(fs::exists(root_ / "out_2499.png"));
  EXPECT_FALSE(fs::exists(root_ / "out_2501.png"));
  std::vector<std::uint8_t> pixels[2];
  int i = 0;
  for (const char* frame : {"2500", "2700"}) {
    const fs::path shot = root_ / (std::string("out_") + frame + ".png");
    ASSERT_TRUE(fs::exists(shot)) << frame;
    tools::RgbaImage image;
    std::string error;
    ASSERT_TRUE(tools::readPng(shot.string(), &image, &error)) << error;
    EXPECT_EQ(image.width, 1280);
    EXPECT_EQ(image.height, 720);
    const BarRect bar = clockBar();
    ASSERT_GT(bar.right, bar.left);
    const PictureCounts c = countPicture(image, bar);
    EXPECT_GT(c.lowerGreen, c.lowerPixels * 8 / 10) << frame;  // grass below the horizon
    // The score-and-clock bar in the safe frame's top left: mostly the bar's
    // colour, with the names, the score and the clock in bright text on it.
    int barPixels = 0, bright = 0;
    for (int y = bar.top; y < bar.bottom; ++y)
      for (int x = bar.left; x < bar.right; ++x) {
        const std::uint8_t* p = image.at(x, y);
        if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++bright;
        if (colourNear(image, static_cast<float>(x), static_cast<float>(y), bar.colour, 40)) ++barPixels;
      }
    const int area = (bar.right - bar.left) * (bar.bottom - bar.top);
    EXPECT_GT(barPixels, area / 2) << frame;
    EXPECT_GT(bright, 60) << frame;
    EXPECT_GT(c.white, 100) << frame;                          // the markings
    pixels[i++] = image.pixels;
    EXPECT_GE(c.shirtBlobs, 2) << frame;  // the home side's red shirts
    // Both teams in their kits: every player (figures 0-21) is listed, and
    // the chests the camera frames show their team's shirt colour; the two
    // shirts differ and both teams are in view.
    const std::vector<Chest> chests = readChests(root_ / (std::string("out_") + frame + ".png.txt"));
    int players = 0, framed = 0, matching = 0, framedSide[2] = {0, 0};
    std::uint32_t shirt[2] = {0, 0};
    for (const Chest& chest : chests) {
      if (chest.figure >= 22) continue;
      ++players;
      const int side = chest.figure < 11 ? 0 : 1;
      if (chest.figure % 11 != 0) shirt[side] = chest.shirt;  // outfield shirts
      if (chest.x < 0 || chest.y < 0 || chest.x >= image.width || chest.y >= image.height) continue;
      ++framed;
      ++framedSide[side];
      if (colourNear(image, chest.x, chest.y, chest.shirt, 24)) ++matching;
    }
    EXPECT_GE(players, 20) << frame;
    EXPECT_GE(framedSide[0], 1) << frame;
    EXPECT_GE(framedSide[1], 1) << frame;
    EXPECT_GE(matching * 10, framed * 8) << frame << ": " << matching << " of " << framed;
    EXPECT_NE(shirt[0], shirt[1]) << frame;
    // The figures and the ball cast soft shadows on the pitch: most strong
    // spots in view darken the grass.
    const Spots spots = shadowSpots(image, root_ / (std::string("out_") + frame + ".png.txt"));
    EXPECT_GE(spots.darker, 2) << frame << ": " << spots.darker << " of " << spots.strong;
    EXPECT_GE(spots.darker * 2, spots.strong) << frame << ": " << spots.darker << " of " << spots.strong;
  }
  EXPECT_NE(pixels[0], pixels[1]);

  // Frames 2500 and 3600 from the broadcast camera: every figure the camera
  // frames, its place in the match records projected through the camera's
  // view, holds figure pixels (this close view frames a handful of them; the
  // wide camera's test below counts twenty and more), and the frames differ.
  std::vector<std::uint8_t> broadcast[2];
  i = 0;
  for (const char* frame : {"2500", "3600"}) {
    const fs::path shot = root_ / (std::string("out_") + frame + ".png");
    const PlayNotes notes = readPlayNotes(fs::path(shot.string() + ".txt"));
    ASSERT_EQ(notes.figures.size(), 25u) << frame;
    ASSERT_TRUE(notes.camera) << frame;
    tools::RgbaImage image;
    std::string error;
    ASSERT_TRUE(tools::readPng(shot.string(), &image, &error)) << frame << ": " << error;
    const FiguresShown f = figuresShown(notes, image, clockBar(), false);
    EXPECT_GE(f.onScreen, 1) << frame;
    EXPECT_EQ(f.shown, f.onScreen) << frame << ": not shown:" << f.missed;
    broadcast[i++] = image.pixels;
  }
  EXPECT_NE(broadcast[0], broadcast[1]);

  // The figures are posed: ten ticks on, the left boot of most players in
  // view has moved against the chest (running legs swing).
  const std::vector<Chest> before = readChests(root_ / "out_2500.png.txt");
  const std::vector<Chest> after = readChests(root_ / "out_2510.png.txt");
  int inView = 0, moved = 0;
  for (const Chest& a : before)
    for (const Chest& b : after) {
      if (a.figure != b.figure || a.figure >= 22 || a.x < 0 || a.y < 0 || a.x >= 1280 || a.y >= 720) continue;
      ++inView;
      // More than a tenth of the chest-to-boot reach (more than the camera's
      // drift in a fifth of a second could make of a still figure).
      const float dx = (b.footX - b.x) - (a.footX - a.x), dy = (b.footY - b.y) - (a.footY - a.y);
      const float reach2 = (a.footX - a.x) * (a.footX - a.x) + (a.footY - a.y) * (a.footY - a.y);
      if (dx * dx + dy * dy > std::max(4.0f, 0.01f * reach2)) ++moved;
    }
  EXPECT_GE(inView, 4);
  EXPECT_GE(moved * 4, inView * 3) << moved << " of " << inView;

  // Frame 100, the walk out: the referee and both linesmen, in view, wear
  // the officials' shirt, which is neither team's.
  tools::RgbaImage walkOut;
  std::string error;
  ASSERT_TRUE(tools::readPng((root_ / "out_100.png").string(), &walkOut, &error)) << error;
  std::uint32_t officials = 0, teams[2] = {0, 0};
  int framed = 0, matching = 0;
  for (const Chest& chest : readChests(root_ / "out_100.png.txt")) {
    if (chest.figure < 22) {
      if (chest.figure % 11 != 0) teams[chest.figure / 11] = chest.shirt;
      continue;
    }
    officials = chest.shirt;
    if (chest.x < 0 || chest.y < 0 || chest.x >= walkOut.width || chest.y >= walkOut.height) continue;
    ++framed;
    if (colourNear(walkOut, chest.x, chest.y, chest.shirt, 24)) ++matching;
  }
  EXPECT_EQ(framed, 3);
  EXPECT_GE(matching, 2);  // the goal frame passes in front of one of them
  EXPECT_NE(officials, teams[0]);
  EXPECT_NE(officials, teams[1]);
}

// Through the shipped data with the widest view the player can choose (the
// panoramic camera, type 4, high in the stand, at its widest zoom and
// greatest height, on a wide screen), every hundredth frame from 2400 to
// 3600: the pictures of open play (the notes name the match phase) show
// grass, the white of the markings and the figures where the match records
// stand them. Each figure's place, projected through the match camera's view,
// holds pixels of a figure (not grass, not the white of a line) over it, for
// all but at most one of the figures on screen (one may stand behind
// another); the widest of those pictures shows at least 20 of the 25 figures
// (open play spreads them over more than half the pitch, which this view
// frames), and the first and last differ.
TEST_F(ProgramPictures, TheWideCameraShowsTheFiguresWhereTheMatchRecordsStandThem) {
  const fs::path pattern = root_ / "wide_%d.png";
  match("-NO_RENDER=0", "wide.txt", 3610,
        {"-OPTIONS/CAMERA=4", "-OPTIONS/CAMERA_ZOOM=0", "-OPTIONS/CAMERA_HEIGHT=10", "-OPTIONS/WIDESCREEN=1",
         "-SCREENSHOT_FRAMES=2400-3600/100", "-SCREENSHOT_PATH=" + pattern.string()});
  ASSERT_EQ(last_.status, 0) << last_.output.substr(last_.output.size() > 3000 ? last_.output.size() - 3000 : 0);
  const BarRect bar = clockBar();
  std::vector<std::vector<std::uint8_t>> pictures;
  int widest = 0;
  for (int frame = 2400; frame <= 3600; frame += 100) {
    const fs::path shot = root_ / ("wide_" + std::to_string(frame) + ".png");
    const PlayNotes notes = readPlayNotes(fs::path(shot.string() + ".txt"));
    ASSERT_EQ(notes.figures.size(), 25u) << frame;
    if (notes.phase != 9 || notes.replay != 0 || notes.hidden != 0 || !notes.camera) continue;
    tools::RgbaImage image;
    std::string error;
    ASSERT_TRUE(tools::readPng(shot.string(), &image, &error)) << frame << ": " << error;
    ASSERT_EQ(image.width, 1280);
    const PictureCounts c = countPicture(image, bar);
    EXPECT_GT(c.lowerGreen, c.lowerPixels * 8 / 10) << frame;
    EXPECT_GT(c.white, 100) << frame;
    const FiguresShown f = figuresShown(notes, image, bar, true);
    EXPECT_GE(f.shown + 1, f.onScreen) << frame << ": " << f.shown << " of " << f.onScreen << "; not shown:" << f.missed;
    widest = std::max(widest, f.shown);
    pictures.push_back(image.pixels);
  }
  ASSERT_GE(pictures.size(), 2u) << "open play in fewer than two of the listed frames";
  EXPECT_GE(widest, 20);
  EXPECT_NE(pictures.front(), pictures.back());
}

// Both kits through the shipped data at frame 3600 (open play, which the
// match camera frames close around the ball): the developer camera high over a
// touch line frames the whole pitch. Each player's chest, his place in the
// match records at chest height projected through that camera's view (the
// test's own arithmetic), shows his shirt's colour (as the notes give it) in
// some light, for at least 16 of the 22; the two outfield shirts differ and
// each side has at least 8 chests shown.
TEST_F(ProgramPictures, FromHighOverATouchLineTheChestsShowBothKits) {
  const DeveloperCamera high{37.0f, 90.0f, 80.0f, -2800.0f, 2100.0f, 0.0f};
  std::vector<std::string> args = high.keys();
  args.push_back("-SCREENSHOT_FRAMES=3600");
  args.push_back("-SCREENSHOT_PATH=" + (root_ / "high_%d.png").string());
  match("-NO_RENDER=0", "high.txt", 3610, args);
  ASSERT_EQ(last_.status, 0) << last_.output.substr(last_.output.size() > 3000 ? last_.output.size() - 3000 : 0);
  const fs::path shot = root_ / "high_3600.png";
  const PlayNotes notes = readPlayNotes(fs::path(shot.string() + ".txt"));
  const std::vector<Chest> chests = readChests(fs::path(shot.string() + ".txt"));
  tools::RgbaImage image;
  std::string error;
  ASSERT_TRUE(tools::readPng(shot.string(), &image, &error)) << error;
  std::uint32_t shirt[22] = {}, outfield[2] = {0, 0};
  for (const Chest& c : chests)
    if (c.figure >= 0 && c.figure < 22) {
      shirt[c.figure] = c.shirt;
      if (c.figure % 11 != 0) outfield[c.figure / 11] = c.shirt;
    }
  EXPECT_NE(outfield[0], outfield[1]);
  int players = 0, shown = 0, shownSide[2] = {0, 0};
  std::string missed;
  for (const auto& [figure, at] : notes.figures) {
    if (figure >= 22) continue;
    ++players;
    const float chest[3] = {at[0], 62.0f, at[2]};
    float sx = 0, sy = 0;
    const bool seen = project(high.view(), chest, image.width, image.height, false, &sx, &sy) &&
                      shadeNear(image, sx, sy, shirt[figure]);
    shown += seen;
    shownSide[figure / 11] += seen;
    if (!seen) missed += " " + std::to_string(figure);
  }
  EXPECT_EQ(players, 22);
  EXPECT_GE(shown, 16) << "not shown:" << missed;
  EXPECT_GE(shownSide[0], 8) << "not shown:" << missed;
  EXPECT_GE(shownSide[1], 8) << "not shown:" << missed;
}

// The away side 250's short name (15 characters, two words) is wider than its
// field on the bar: at 1280 x 720 the name is drawn in its field and stops at
// the field's right edge, so the columns between it and the clock's field hold
// no text, and the clock's own field shows its text.
TEST_F(ProgramPictures, ALongAwayNameStopsAtItsFieldAndLeavesTheClockClear) {
  away_ = 250;
  match("-NO_RENDER=0", "bar.txt", 810,
        {"-SCREENSHOT_FRAMES=500-800/100", "-SCREENSHOT_PATH=" + (root_ / "bar_%d.png").string()});
  ASSERT_EQ(last_.status, 0) << last_.output.substr(last_.output.size() > 3000 ? last_.output.size() - 3000 : 0);
  const BarRect bar = clockBar();
  ASSERT_GT(bar.awayRight, bar.awayLeft);
  ASSERT_GT(bar.clockLeft, bar.awayRight);
  const auto textPixels = [&](const tools::RgbaImage& image, int from, int to) {
    int n = 0;
    for (int y = bar.top; y < bar.bottom; ++y)
      for (int x = from; x < to; ++x) {
        const std::uint8_t* p = image.at(x, y);
        n += p[0] > 150 && p[1] > 150 && p[2] > 150 ? 1 : 0;
      }
    return n;
  };
  int compared = 0;
  for (int frame = 500; frame <= 800; frame += 100) {
    const std::string shot = "bar_" + std::to_string(frame) + ".png";
    const PlayNotes notes = readPlayNotes(root_ / (shot + ".txt"));
    if (notes.phase != 9 || notes.replay != 0 || notes.hidden != 0) continue;
    tools::RgbaImage image;
    std::string error;
    ASSERT_TRUE(tools::readPng((root_ / shot).string(), &image, &error)) << error;
    ASSERT_EQ(image.width, 1280);
    EXPECT_GT(textPixels(image, bar.awayLeft, bar.awayRight), 60) << frame;
    EXPECT_EQ(textPixels(image, bar.awayRight, bar.clockLeft), 0) << frame;
    EXPECT_GT(textPixels(image, bar.clockLeft, bar.right), 20) << frame;
    ++compared;
  }
  EXPECT_GE(compared, 1) << "no open play among the listed frames";
}

// The radar's option through the shipped data: two runs of one seed, one with
// the radar on, draw the same pictures of open play but for one compact
// patch: the radar with its dots.
TEST_F(ProgramPictures, TheRadarOptionDrawsTheRadarInOpenPlay) {
  const auto shots = [&](const std::string& name, const std::string& radar) {
    match("-NO_RENDER=0", name + ".txt", 810,
          {"-OPTIONS/RADAR=" + radar, "-RESOLUTION=640x360x32", "-SCREENSHOT_FRAMES=500-800/50",
           "-SCREENSHOT_PATH=" + (root_ / (name + "_%d.png")).string()});
    EXPECT_EQ(last_.status, 0) << name;
  };
  shots("off", "0");
  shots("on", "1");
  int compared = 0;
  for (int frame = 500; frame <= 800; frame += 50) {
    const PlayNotes notes = readPlayNotes(root_ / ("on_" + std::to_string(frame) + ".png.txt"));
    if (notes.phase != 9 || notes.replay != 0 || notes.hidden != 0) continue;
    tools::RgbaImage off, on;
    std::string error;
    ASSERT_TRUE(tools::readPng((root_ / ("off_" + std::to_string(frame) + ".png")).string(), &off, &error)) << error;
    ASSERT_TRUE(tools::readPng((root_ / ("on_" + std::to_string(frame) + ".png")).string(), &on, &error)) << error;
    ASSERT_EQ(off.pixels.size(), on.pixels.size());
    int left = on.width, right = -1, top = on.height, bottom = -1, differ = 0;
    for (int y = 0; y < on.height; ++y)
      for (int x = 0; x < on.width; ++x)
        if (std::memcmp(on.at(x, y), off.at(x, y), 3) != 0) {
          ++differ;
          left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    EXPECT_GT(differ, 40) << frame;  // 22 players' dots and the ball's
    EXPECT_LT((right - left + 1) * (bottom - top + 1), on.width * on.height / 8) << frame;
    ++compared;
  }
  EXPECT_GE(compared, 1) << "no open play among the listed frames";
}

// Seed 93's match (home side 1 against 11) scores early: its first goal (the
// home side's, at about tick 1,660), the replay and the play after them fit in
// 4,000 frames. The goal tests list every tenth frame and find the goal's
// moments in the run's own picture notes, so a change of play that keeps a
// goal in that span leaves them working.
constexpr int kGoalSeed = 93, kGoalFrames = 4000, kGoalStep = 10;

// The switches of a goal test's drawn run: its size and every tenth frame listed.
std::vector<std::string> goalShots(const fs::path& pattern, const std::string& resolution) {
  return {"-RESOLUTION=" + resolution,
          "-SCREENSHOT_FRAMES=400-" + std::to_string(kGoalFrames) + "/" + std::to_string(kGoalStep),
          "-SCREENSHOT_PATH=" + pattern.string()};
}

// Around the first goal: the live frames before it (100 frames before the
// ball strikes the net) and at the run's end show the bar with its texts over
// the pitch and the figures, and the score's field differs between them; the
// goal's replay (as the ball strikes the net again) and the walk-out's
// cut-scene leave the bar out.
TEST_F(ProgramPictures, TheBarsScoreChangesWithTheGoalAndItsReplayHidesTheBar) {
  seed_ = kGoalSeed;
  const fs::path pattern = root_ / "goal_%d.png";
  // The walk-out's cut-scene before the kick-off is listed too.
  std::vector<std::string> shots = goalShots(pattern, "640x360x32");
  for (std::string& a : shots)
    if (a.rfind("-SCREENSHOT_FRAMES=", 0) == 0) a.insert(std::strlen("-SCREENSHOT_FRAMES="), "100-300/50,");
  match("-NO_RENDER=0", "goal.txt", kGoalFrames + 10, shots);
  ASSERT_EQ(last_.status, 0) << last_.output.substr(last_.output.size() > 3000 ? last_.output.size() - 3000 : 0);
  const GoalFrames goal = findGoal(root_, "goal_", 400, kGoalFrames, kGoalStep);
  ASSERT_GE(goal.strike, 500) << "no goal in the run's first " << kGoalFrames << " frames";
  ASSERT_GT(goal.replay, goal.strike) << "no replay of the goal";
  const BarRect bar = clockBar(640, 360);
  ASSERT_GT(bar.scoreRight, bar.scoreLeft);
  ASSERT_LE(bar.right, 640);
  const auto read = [&](int frame) {
    tools::RgbaImage image;
    std::string error;
    EXPECT_TRUE(tools::readPng((root_ / ("goal_" + std::to_string(frame) + ".png")).string(), &image, &error))
        << frame << ": " << error;
    return image;
  };
  const auto barShare = [&](const tools::RgbaImage& image, int* bright) {
    int barPixels = 0;
    *bright = 0;
    for (int y = bar.top; y < bar.bottom; ++y)
      for (int x = bar.left; x < bar.right; ++x) {
        const std::uint8_t* p = image.at(x, y);
        if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++*bright;
        if (colourNear(image, static_cast<float>(x), static_cast<float>(y), bar.colour, 40)) ++barPixels;
      }
    return barPixels;
  };
  const int area = (bar.right - bar.left) * (bar.bottom - bar.top);
  std::vector<std::uint8_t> score[2];
  int i = 0;
  for (const int frame : {goal.strike - 100, kGoalFrames}) {
    const tools::RgbaImage image = read(frame);
    ASSERT_EQ(image.width, 640);
    int bright = 0;
    EXPECT_GT(barShare(image, &bright), area / 2) << frame;
    EXPECT_GT(bright, 60) << frame;
    const PictureCounts c = countPicture(image, bar);
    EXPECT_GT(c.lowerGreen, c.lowerPixels * 8 / 10) << frame;
    int players = 0;
    for (const Chest& chest : readChests(root_ / ("goal_" + std::to_string(frame) + ".png.txt")))
      players += chest.figure < 22 ? 1 : 0;
    EXPECT_GE(players, 20) << frame;
    for (int y = bar.top; y < bar.bottom; ++y)
      for (int x = bar.scoreLeft; x < bar.scoreRight; ++x) score[i].insert(score[i].end(), image.at(x, y), image.at(x, y) + 3);
    ++i;
  }
  EXPECT_NE(score[0], score[1]);  // "0 - 0", then "1 - 0"
  int bright = 0;
  EXPECT_LT(barShare(read(goal.replay), &bright), area / 10);
  // The walk-out's cut-scene frames are drawn scenes (the teams lined up on
  // the pitch, the stands behind) without the bar, the players in view in
  // their shirts.
  int cutScenes = 0;
  for (int frame = 100; frame <= 300; frame += 50) {
    const std::string shot = "goal_" + std::to_string(frame) + ".png";
    const PlayNotes notes = readPlayNotes(root_ / (shot + ".txt"));
    if (notes.cutScene != 1) continue;
    ++cutScenes;
    const tools::RgbaImage image = read(frame);
    EXPECT_LT(barShare(image, &bright), area / 10) << frame;
    std::set<std::uint32_t> colours;
    int green = 0;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        const std::uint8_t* p = image.at(x, y);
        colours.insert(static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
        green += isGrass(p);
      }
    EXPECT_GT(colours.size(), 200u) << frame;
    EXPECT_GT(green, image.width * image.height / 10) << frame;
    int framed = 0, matching = 0;
    for (const Chest& chest : readChests(root_ / (shot + ".txt"))) {
      if (chest.figure >= 22 || chest.x < 0 || chest.y < 0 || chest.x >= image.width || chest.y >= image.height) continue;
      ++framed;
      if (colourNear(image, chest.x, chest.y, chest.shirt, 24)) ++matching;
    }
    EXPECT_GE(framed, 4) << frame;
    EXPECT_GE(matching * 2, framed) << frame << ": " << matching << " of " << framed;
  }
  EXPECT_GT(cutScenes, 0) << "no frame of the walk-out's cut-scene";
}

// The run's "FINAL" line (the score, the clock and the ticks played); empty
// when there is none.
std::string finalLine(const std::string& output) {
  const std::size_t at = output.find("\nFINAL ");
  return at == std::string::npos ? std::string() : output.substr(at + 1, output.find('\n', at + 1) - at - 1);
}

// A scene file that cannot be had leaves the frames cleared with the text
// log, and the match plays on to its end exactly as it does headless.
TEST_F(ProgramPictures, AMissingSceneFileLeavesTheMatchPlaying) {
  const std::vector<std::string> headless = match("-NO_RENDER=1", "headless.txt", 0);
  ASSERT_EQ(last_.status, 0);
  const std::string headlessFinal = finalLine(last_.output);
  ASSERT_NE(headlessFinal.find(" clock 5400+"), std::string::npos) << headlessFinal;  // both halves played
  const fs::path pattern = root_ / "miss_%d.png";
  // A small window keeps the whole match's cleared frames cheap.
  const std::vector<std::string> drawn = match(
      "-NO_RENDER=0", "missing.txt", 0,
      {"-USER_DEFINED_SCENE=data/noscene.cs", "-RESOLUTION=320x180x32", "-SCREENSHOT_FRAMES=300",
       "-SCREENSHOT_PATH=" + pattern.string()});
  ASSERT_EQ(last_.status, 0) << last_.output.substr(last_.output.size() > 2000 ? last_.output.size() - 2000 : 0);
  EXPECT_NE(last_.output.find("scene not loaded"), std::string::npos);
  EXPECT_EQ(finalLine(last_.output), headlessFinal);
  EXPECT_EQ(drawn.size(), headless.size());
  EXPECT_EQ(programtest::firstDifference(headless, drawn), "");
  tools::RgbaImage image;
  std::string error;
  ASSERT_TRUE(tools::readPng((root_ / "miss_300.png").string(), &image, &error)) << error;
  const PictureCounts c = countPicture(image);
  EXPECT_EQ(c.lowerGreen, 0);
  EXPECT_GT(c.white, 100);  // the log's lines
}

TEST_F(ProgramPictures, DrawingChangesNothingOfTheMatch) {
  const std::vector<std::string> headless = match("-NO_RENDER=1", "headless.txt", 400);
  ASSERT_EQ(last_.status, 0) << last_.output.substr(last_.output.size() > 2000 ? last_.output.size() - 2000 : 0);
  const std::string headlessFinal = finalLine(last_.output);
  const std::vector<std::string> drawn = match("-NO_RENDER=0", "drawn.txt", 400);
  ASSERT_EQ(last_.status, 0) << last_.output.substr(last_.output.size() > 2000 ? last_.output.size() - 2000 : 0);
  ASSERT_GT(headless.size(), 300u);
  EXPECT_EQ(programtest::firstDifference(headless, drawn), "");
  ASSERT_NE(headlessFinal, "");
  EXPECT_EQ(finalLine(last_.output), headlessFinal);
}

// Two replay files of one match, headless and drawn: the same bytes. The
// recording, the nets' contact and switches and the scene block are the
// match's; what drawing writes into the scene block (shadows, pose buffer and
// adboard addresses, the flags' placing) is saved as zeros. Returns the
// headless file.
std::vector<std::uint8_t> expectSameRecording(const fs::path& headless, const fs::path& drawn) {
  std::vector<std::uint8_t> a, b;
  std::string error;
  EXPECT_TRUE(tools::readFile(headless.string(), &a, &error)) << error;
  EXPECT_TRUE(tools::readFile(drawn.string(), &b, &error)) << error;
  EXPECT_EQ(a.size(), b.size());
  EXPECT_GT(a.size(), Pres::REP_STATE_BYTES);
  if (a.size() != b.size()) return a;
  int differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && differ++ < 5) {
      const bool scene = i >= Pres::REP_STATE_SETUP_AT && i < Pres::REP_STATE_BYTES;
      ADD_FAILURE() << "the replay files differ at byte " << i
                    << (scene ? ", scene block byte " + std::to_string(i - Pres::REP_STATE_SETUP_AT) : "");
    }
  EXPECT_EQ(differ, 0);
  return a;
}

// The first goal's scripted replay (with the sketch of the move) and the
// cut-scenes around it follow within the goal tests' frames, and the drawn
// run's hashes match the headless run's tick by tick. Both save the replay
// file of tick 2000 (after the ball struck the net, at about tick 1,660, so the
// recording holds the contact, and after the spring net's five seconds, so the
// static nets are back): the files are the same bytes. As the replay's ball
// strikes the net again its camera stands behind the goal: the eye is over the
// end stand's front rows and still sees the pitch.
TEST_F(ProgramPictures, DrawingChangesNothingThroughAGoalAndItsReplay) {
  seed_ = kGoalSeed;
  const auto replayFile = [&](const char* name) {
    return std::vector<std::string>{"-REPLAY_FILE=" + (root_ / name).string(), "-REPLAY_FILE_TICK=2000"};
  };
  std::vector<std::string> headless = match("-NO_RENDER=1", "headless.txt", kGoalFrames, replayFile("headless.rep"));
  ASSERT_EQ(last_.status, 0) << last_.output.substr(last_.output.size() > 2000 ? last_.output.size() - 2000 : 0);
  std::vector<std::string> drawnArgs = goalShots(root_ / "replay_%d.png", "320x180x32");
  for (const std::string& a : replayFile("drawn.rep")) drawnArgs.push_back(a);
  const std::vector<std::string> drawn = match("-NO_RENDER=0", "drawn.txt", kGoalFrames, drawnArgs);
  ASSERT_EQ(last_.status, 0) << last_.output.substr(last_.output.size() > 2000 ? last_.output.size() - 2000 : 0);
  expectSameRecording(root_ / "headless.rep", root_ / "drawn.rep");
  EXPECT_NE(last_.output.find("\nGOAL "), std::string::npos);
  // A drawn frame is less than a tick on virtual time, and the replay stops
  // the ticks: the headless run goes further.
  ASSERT_GT(drawn.size(), static_cast<std::size_t>(kGoalFrames / 2));
  ASSERT_GE(headless.size(), drawn.size());
  headless.resize(drawn.size());
  EXPECT_EQ(programtest::firstDifference(headless, drawn), "");
  // The run's slides and falls leave mud on the kits of figures drawn (the
  // mud is the match's: the hashes above hold it).
  int muddy = 0;
  for (int frame = 400; frame <= kGoalFrames; frame += kGoalStep)
    for (const Back& b : readBacks(root_ / ("replay_" + std::to_string(frame) + ".png.txt"))) muddy = std::max(muddy, b.mud);
  EXPECT_GT(muddy, 0) << "no figure shows mud";
  const GoalFrames goal = findGoal(root_, "replay_", 400, kGoalFrames, kGoalStep);
  ASSERT_GE(goal.strike, 500) << "no goal in the run's first " << kGoalFrames << " frames";
  ASSERT_GT(goal.replay, goal.strike) << "no replay of the goal";
  const auto read = [&](int frame) {
    tools::RgbaImage image;
    std::string error;
    EXPECT_TRUE(tools::readPng((root_ / ("replay_" + std::to_string(frame) + ".png")).string(), &image, &error))
        << frame << ": " << error;
    return image;
  };
  const tools::RgbaImage replay = read(goal.replay);
  int grass = 0;
  for (int y = 0; y < replay.height; ++y)
    for (int x = 0; x < replay.width; ++x) {
      const std::uint8_t* p = replay.at(x, y);
      if (p[1] > p[0] + 20 && p[1] > p[2] + 20) ++grass;
    }
  EXPECT_GT(grass, replay.width * replay.height / 2) << goal.replay;
  // After the goal the team wipe (its dark band with the logo) sweeps over the picture
  // before the replay: at one of the listed frames between them it covers
  // most of it.
  double widest = 0.0;
  for (int frame = goal.strike; frame < goal.replay; frame += kGoalStep) widest = std::max(widest, wipeShare(read(frame)));
  EXPECT_GT(widest, 0.6);
  // The goal throws confetti and streamers (the blended particles, of which
  // a dry match has none before it): the frames after the goal draw them,
  // hundreds alive at their height.
  int before = 0, after = 0, most = 0;
  for (int frame = 400; frame <= kGoalFrames; frame += kGoalStep) {
    std::ifstream in(root_ / ("replay_" + std::to_string(frame) + ".png.txt"));
    int live = 0;
    for (std::string line; std::getline(in, line);)
      if (std::sscanf(line.c_str(), "particles group 7 live %d", &live) == 1) break;
    if (frame < goal.strike) before += live;
    else after += live > 0, most = std::max(most, live);
  }
  EXPECT_EQ(before, 0) << "no confetti before the goal";
  EXPECT_GE(after, 20) << "frames after the goal that draw confetti";
  EXPECT_GT(most, 150) << "the confetti and streamers alive at their height";
}

// A short match (15-second halves, the result stands at full time) played to
// its end headless and drawn: the hashes match tick by tick and the replay
// files written as the full-time page opens (what its Instant replay shows
// and its save writes, after the full-time reel of highlights) hold the same
// recording. Seed 18's match ends 1-1, both goals in the second half striking
// the net, so the file carries the nets' contact (the home side's equaliser,
// the later); the full-time reel's replays switch the static nets off in both.
TEST_F(ProgramPictures, DrawingChangesNothingToFullTimeAndTheReplayFileSavedThere) {
  seed_ = 18;
  const auto shortMatch = [&](const char* replayFile) {
    return std::vector<std::string>{"-HALF_SECONDS=15", "-AUTOSMOKE_90MIN=1", "-RESOLUTION=320x180x32",
                                    "-REPLAY_FILE=" + (root_ / replayFile).string()};
  };
  const std::vector<std::string> headless = match("-NO_RENDER=1", "headless.txt", 0, shortMatch("headless.rep"));
  ASSERT_EQ(last_.status, 0) << last_.output.substr(last_.output.size() > 2000 ? last_.output.size() - 2000 : 0);
  const std::string headlessFinal = finalLine(last_.output);
  ASSERT_NE(headlessFinal.find(" 1-1 "), std::string::npos) << headlessFinal;
  EXPECT_NE(last_.output.find(" bytes of full time written"), std::string::npos);
  int finalWhistle = -1;
  const std::size_t whistle = last_.output.find("\nWHISTLE event 3 kind 1 tick ");
  ASSERT_NE(whistle, std::string::npos);
  ASSERT_EQ(std::sscanf(last_.output.c_str() + whistle + 1, "WHISTLE event 3 kind 1 tick %d", &finalWhistle), 1);
  const std::vector<std::string> drawn = match("-NO_RENDER=0", "drawn.txt", 0, shortMatch("drawn.rep"));
  ASSERT_EQ(last_.status, 0) << last_.output.substr(last_.output.size() > 2000 ? last_.output.size() - 2000 : 0);
  EXPECT_EQ(finalLine(last_.output), headlessFinal);
  EXPECT_EQ(drawn.size(), headless.size());
  EXPECT_EQ(programtest::firstDifference(headless, drawn), "");
  const std::vector<std::uint8_t> file = expectSameRecording(root_ / "headless.rep", root_ / "drawn.rep");
  ASSERT_GT(file.size(), Pres::REP_STATE_BYTES);
  // The recording runs on past the final whistle and holds the goal's
  // contact with the net (its tick is the last word of the net state).
  const auto word = [&](std::size_t at) {
    return static_cast<std::uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16) |
           static_cast<std::uint32_t>(file[at + 3]) << 24;
  };
  EXPECT_GT(word(8), 100u) << "records";
  const std::size_t snapshot = Pres::REP_STATE_SNAPSHOT_AT;
  const std::uint32_t newest = word(snapshot + offsetof(Pres::Snapshot, tick));
  const std::uint32_t contact = word(snapshot + offsetof(Pres::Snapshot, net) + 24);
  EXPECT_GT(contact, 0u) << "no net contact in the file";
  EXPECT_LT(contact, newest);
  EXPECT_GT(newest, static_cast<std::uint32_t>(finalWhistle));
}

}  // namespace

namespace {


// The ground of a broadcast frame: the first row from the top that is mostly
// grass (the far touch line's side of the pitch), the share of grass above it,
// the distinct colours above it and the pitch's mean R + G + B.
struct Ground {
  int pitchTop = -1;
  double grassAbove = 0.0;
  int coloursAbove = 0;
  double pitchBrightness = 0.0;
};

Ground readGround(const tools::RgbaImage& image) {
  Ground g;
  for (int y = 0; y < image.height && g.pitchTop < 0; ++y) {
    int grass = 0;
    for (int x = 0; x < image.width; ++x) grass += isGrass(image.at(x, y));
    if (grass * 2 > image.width) g.pitchTop = y;
  }
  std::set<std::uint32_t> colours;
  long grass = 0, above = 0;
  for (int y = 0; y < std::max(g.pitchTop, 0); ++y)
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.at(x, y);
      grass += isGrass(p);
      ++above;
      colours.insert(static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2]);
    }
  g.grassAbove = above > 0 ? static_cast<double>(grass) / static_cast<double>(above) : 1.0;
  g.coloursAbove = static_cast<int>(colours.size());
  double sum = 0.0;
  long count = 0;
  for (int y = std::max(g.pitchTop, 0); y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.at(x, y);
      if (!isGrass(p)) continue;
      sum += p[0] + p[1] + p[2];
      ++count;
    }
  g.pitchBrightness = count > 0 ? sum / static_cast<double>(count) : 0.0;
  return g;
}

}  // namespace

// The stadium through the shipped data: in frame 3260 of seed 6 (a corner at
// the far goal, the players waiting in its box) the stands with their crowd
// stand above the pitch and the goal's net at rest shows its strands, from the
// match camera's distance; frame 400 under floodlights (LIGHTING 2) shows a
// darker pitch than by day.
TEST_F(ProgramPictures, TheStandsStandAboveThePitchAndNightIsDarker) {
  seed_ = 6;
  const fs::path dayPattern = root_ / "day_%d.png", nightPattern = root_ / "night_%d.png";
  match("-NO_RENDER=0", "day.txt", 3265, {"-SCREENSHOT_FRAMES=400,3260", "-SCREENSHOT_PATH=" + dayPattern.string()});
  ASSERT_EQ(last_.status, 0) << last_.output.substr(last_.output.size() > 3000 ? last_.output.size() - 3000 : 0);
  match("-NO_RENDER=0", "night.txt", 405,
        {"-SCREENSHOT_FRAMES=400", "-SCREENSHOT_PATH=" + nightPattern.string(), "-LIGHTING=2"});
  ASSERT_EQ(last_.status, 0) << last_.output.substr(last_.output.size() > 3000 ? last_.output.size() - 3000 : 0);
  auto read = [](const fs::path& path) {
    tools::RgbaImage image;
    std::string error;
    EXPECT_TRUE(tools::readPng(path.string(), &image, &error)) << error;
    return readGround(image);
  };
  const Ground stands = read(root_ / "day_3260.png");
  EXPECT_GT(stands.pitchTop, 40);      // the stands take the top of the frame
  EXPECT_LT(stands.grassAbove, 0.3);   // above the pitch: stands, not grass
  EXPECT_GE(stands.coloursAbove, 50);  // the crowd in its colours
  {
    tools::RgbaImage image;
    std::string error;
    ASSERT_TRUE(tools::readPng((root_ / "day_3260.png").string(), &image, &error)) << error;
    const NetShown net = netShown(image, root_ / "day_3260.png.txt");
    EXPECT_GE(net.onPicture, 20) << "the goal in the frame";
    EXPECT_GE(net.showing * 10, net.onPicture * 9) << net.showing << " of " << net.onPicture << " points show the net";
  }
  const Ground day = read(root_ / "day_400.png"), night = read(root_ / "night_400.png");
  EXPECT_GE(day.pitchBrightness - night.pitchBrightness, 30.0);
}

// Before the first goal the net is at rest and the static nets are drawn;
// as the ball strikes the net in live play the spring net is drawn, pushed
// from rest; in the goal's replay the net is put back at rest and moves again
// from the recorded contact. The run draws small: the struck spring net is
// seen by its mesh lightening the grass behind it.
TEST_F(ProgramPictures, TheNetBulgesWhenTheBallStrikesItAndAgainInTheReplay) {
  seed_ = kGoalSeed;
  match("-NO_RENDER=0", "net.txt", kGoalFrames, goalShots(root_ / "net_%d.png", "320x180x32"));
  ASSERT_EQ(last_.status, 0) << last_.output.substr(last_.output.size() > 3000 ? last_.output.size() - 3000 : 0);
  const NetNote rest = readNetNote(root_ / "net_400.png.txt");
  EXPECT_EQ(rest.displaced, 0.0f);
  EXPECT_EQ(rest.drawn, 0);
  const GoalFrames goal = findGoal(root_, "net_", 400, kGoalFrames, kGoalStep);
  EXPECT_GE(goal.strike, 500) << "the net never moved in live play";
  EXPECT_GT(goal.replay, goal.strike) << "the net did not move again in the replay";
  if (goal.strike < 0) return;
  const fs::path strike = root_ / ("net_" + std::to_string(goal.strike) + ".png");
  tools::RgbaImage image;
  std::string error;
  ASSERT_TRUE(tools::readPng(strike.string(), &image, &error)) << error;
  const NetShown net = netShown(image, strike.string() + ".txt");
  EXPECT_GE(net.onPicture, 20) << "the struck goal in the frame";
  EXPECT_GE(net.showing * 10, net.onPicture * 8) << net.showing << " of " << net.onPicture << " points show the net";
}

namespace {

struct Flash {
  float x, y;
};

// The flashes (particle group 3) a listed frame's notes place on the screen,
// and the groups drawn with their live counts.
std::vector<Flash> readFlashes(const fs::path& notes, int width, int height, std::set<int>* groups) {
  std::vector<Flash> out;
  std::ifstream in(notes);
  std::string line;
  while (std::getline(in, line)) {
    int group = 0, live = 0;
    float x = 0, y = 0, size = 0;
    if (std::sscanf(line.c_str(), "particles group %d live %d", &group, &live) == 2 && live > 0) groups->insert(group);
    if (std::sscanf(line.c_str(), "particle %d %f %f size %f", &group, &x, &y, &size) == 4 && group == 3 && x >= 2 &&
        y >= 2 && x < static_cast<float>(width - 2) && y < static_cast<float>(height - 2))
      out.push_back({x, y});
  }
  return out;
}

}  // namespace

// A night match (LIGHTING 2) through the shipped effect files: during the
// walk-out the stands show camera flashes, bright white stars where the notes
// put them; drawing them changes nothing of the match (the drawn and the
// headless run's state hashes are equal tick by tick).
TEST_F(ProgramPictures, ANightMatchShowsFlashesInTheStandsAndDrawingChangesNothing) {
  const std::vector<std::string> headless = match("-NO_RENDER=1", "headless.txt", 400, {"-LIGHTING=2"});
  ASSERT_EQ(last_.status, 0);
  const fs::path pattern = root_ / "night_%d.png";
  const std::vector<std::string> drawn =
      match("-NO_RENDER=0", "drawn.txt", 400,
            {"-SCREENSHOT_FRAMES=60,100,160", "-SCREENSHOT_PATH=" + pattern.string(), "-LIGHTING=2"});
  ASSERT_EQ(last_.status, 0) << last_.output.substr(last_.output.size() > 3000 ? last_.output.size() - 3000 : 0);
  ASSERT_GT(headless.size(), 300u);
  EXPECT_EQ(drawn, headless);
  int seen = 0, bright = 0;
  for (const char* frame : {"60", "100", "160"}) {
    tools::RgbaImage image;
    std::string error;
    ASSERT_TRUE(tools::readPng((root_ / (std::string("night_") + frame + ".png")).string(), &image, &error)) << error;
    std::set<int> groups;
    const std::vector<Flash> flashes =
        readFlashes(root_ / (std::string("night_") + frame + ".png.txt"), image.width, image.height, &groups);
    EXPECT_TRUE(groups.count(3)) << frame << ": the flashes are drawn";
    seen += static_cast<int>(flashes.size());
    for (const Flash& f : flashes) {
      // The star's core: the brightest pixel within two of its point.
      int best = 0;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          const auto* p = image.at(static_cast<int>(f.x) + dx, static_cast<int>(f.y) + dy);
          best = std::max(best, std::min({int{p[0]}, int{p[1]}, int{p[2]}}));
        }
      bright += best > 200;
    }
  }
  EXPECT_GT(seen, 3);
  EXPECT_GE(bright, 2) << "flashes in front of the stands, not hidden";
}

// Film grain through the shipped data: a night match (LIGHTING 2), whose
// screen-effect file turns the grain on, differs from the same match with
// FILM_GRAIN_ON=0 only by a fine noise the grain adds over the picture, a new
// noise every frame.
TEST_F(ProgramPictures, ANightMatchShowsFilmGrainThatTheSwitchTurnsOff) {
  const std::vector<std::string> night = {"-LIGHTING=2", "-RESOLUTION=640x360x32", "-SCREENSHOT_FRAMES=150,200"};
  std::vector<std::string> grain = night, plain = night;
  grain.push_back("-SCREENSHOT_PATH=" + (root_ / "grain_%d.png").string());
  plain.insert(plain.end(), {"-SCREENSHOT_PATH=" + (root_ / "plain_%d.png").string(), "-FILM_GRAIN_ON=0"});
  match("-NO_RENDER=0", "grain.txt", 205, grain);
  ASSERT_EQ(last_.status, 0) << last_.output.substr(last_.output.size() > 3000 ? last_.output.size() - 3000 : 0);
  // Every texture set of the scene (those named with their folders too) finds
  // its shape files in the archives: the grain's "noiz" among them.
  EXPECT_EQ(last_.output.find("no texture pages created"), std::string::npos) << last_.output;
  EXPECT_EQ(last_.output.find("couldn't SGRTEX_getTexture"), std::string::npos) << last_.output;
  match("-NO_RENDER=0", "plain.txt", 205, plain);
  ASSERT_EQ(last_.status, 0) << last_.output.substr(last_.output.size() > 3000 ? last_.output.size() - 3000 : 0);
  std::vector<std::vector<int>> noise;
  for (const char* frame : {"150", "200"}) {
    SCOPED_TRACE(frame);
    tools::RgbaImage with, without;
    std::string error;
    ASSERT_TRUE(tools::readPng((root_ / (std::string("grain_") + frame + ".png")).string(), &with, &error)) << error;
    ASSERT_TRUE(tools::readPng((root_ / (std::string("plain_") + frame + ".png")).string(), &without, &error)) << error;
    ASSERT_EQ(with.width, without.width);
    ASSERT_EQ(with.height, without.height);
    std::vector<int> d;
    std::set<int> levels;
    long sum = 0, darker = 0;
    for (int y = 0; y < with.height; ++y)
      for (int x = 0; x < with.width; ++x) {
        const int v = (with.at(x, y)[0] + with.at(x, y)[1] + with.at(x, y)[2] - without.at(x, y)[0] -
                       without.at(x, y)[1] - without.at(x, y)[2]) / 3;
        d.push_back(v);
        levels.insert(v);
        sum += v;
        darker += v < -2;
      }
    const double mean = static_cast<double>(sum) / static_cast<double>(d.size());
    EXPECT_GT(mean, 2.0) << "the grain adds light";
    EXPECT_LT(mean, 24.0) << "and stays faint";
    EXPECT_LT(darker * 100, static_cast<long>(d.size())) << "it never darkens";
    EXPECT_GE(levels.size(), 8u) << "a noise, not a flat tint";
    noise.push_back(std::move(d));
  }
  long moved = 0;
  for (std::size_t i = 0; i < noise[0].size(); ++i) moved += std::abs(noise[0][i] - noise[1][i]) > 2;
  EXPECT_GT(moved * 10, static_cast<long>(noise[0].size())) << "a new noise each frame (the same offset moves none)";
}

// A match in rain (WV_WEATHER 1 on a ground whose day sky is open, the only
// sky it rains from) through the shipped effect files: pale streaks fall over
// the pitch, each where the notes put one lighter than the picture a few
// pixels to either side of it (a third at least: a streak fades as it falls,
// and a figure may stand in front of it); drawing them changes nothing of the
// match.
TEST_F(ProgramPictures, RainFallsInARainyMatchAndDrawingChangesNothing) {
  std::vector<std::uint8_t> big;
  std::string error;
  ASSERT_TRUE(tools::readFile(std::string(KOVA_GAME_DATA) + "/cmn/be/fx.big", &big, &error)) << error;
  int model = -1;
  for (int stadium = 0; stadium < 43 && model < 0; ++stadium) {
    const int m = WV_stadiumModelCell(stadium, 0);
    std::uint32_t offset = 0, size = 0;
    const std::string name = (m < 10 ? "fx0" : "fx") + std::to_string(m) + ".fme";
    if (m >= 0 && WV_skyKind(m) == 0 && BIG_findEntry(big.data(), big.size(), name.c_str(), 0, &offset, &size)) model = m;
  }
  ASSERT_GE(model, 0) << "no open-sky day ground with effects";
  const std::vector<std::string> wet = {"-WV_WEATHER=1", "-STADIUM_MODEL=" + std::to_string(model), "-DUMP_ROSTER=1"};
  const std::vector<std::string> headless = match("-NO_RENDER=1", "headless.txt", 400, wet);
  ASSERT_EQ(last_.status, 0);
  const fs::path pattern = root_ / "rain_%d.png";
  std::vector<std::string> more = wet;
  more.insert(more.end(), {"-SCREENSHOT_FRAMES=200,300,390", "-SCREENSHOT_PATH=" + pattern.string()});
  const std::vector<std::string> drawn = match("-NO_RENDER=0", "drawn.txt", 400, more);
  ASSERT_EQ(last_.status, 0) << last_.output.substr(last_.output.size() > 3000 ? last_.output.size() - 3000 : 0);
  EXPECT_NE(last_.output.find("weather 1"), std::string::npos) << "the match is played in rain";
  ASSERT_GT(headless.size(), 300u);
  EXPECT_EQ(programtest::firstDifference(headless, drawn), "");
  int streaks = 0, lighter = 0;
  for (const char* frame : {"200", "300", "390"}) {
    tools::RgbaImage image;
    ASSERT_TRUE(tools::readPng((root_ / (std::string("rain_") + frame + ".png")).string(), &image, &error)) << error;
    const auto level = [&](int x, int y) {
      const std::uint8_t* p = image.at(x, y);
      return p[0] + p[1] + p[2];
    };
    for (const Blended& b : readBlended(root_ / (std::string("rain_") + frame + ".png.txt"), image.width,
                                        image.height, 12)) {
      ++streaks;
      const int x = static_cast<int>(b.x), y = static_cast<int>(b.y);
      int core = 0;
      for (int dx = -1; dx <= 1; ++dx) core = std::max(core, level(x + dx, y));
      lighter += core > level(x - 10, y) + 20 && core > level(x + 10, y) + 20;
    }
  }
  EXPECT_GT(streaks, 20) << "rain in view";
  EXPECT_GE(lighter * 3, streaks) << lighter << " of " << streaks << " streaks stand out";
}

// The crowd's small flags and the scrolling boards through the shipped data,
// in the frames of the walk-out and the first minutes (whatever the play):
// every flag the notes put on the picture shows its white and red cloth there,
// and the boards' faces show the page of their picture the scroller has moved
// them to, a different page once it has moved on.
TEST_F(ProgramPictures, TheCrowdWavesFlagsAndTheBoardsScroll) {
  const fs::path pattern = root_ / "crowd_%d.png";
  std::string frames;
  std::vector<int> listed;
  for (int f = 40; f <= 1200; f += 40) {
    listed.push_back(f);
    frames += (frames.empty() ? "" : ",") + std::to_string(f);
  }
  match("-NO_RENDER=0", "crowd.txt", 1205,
        {"-RESOLUTION=640x360x32", "-SCREENSHOT_FRAMES=" + frames, "-SCREENSHOT_PATH=" + pattern.string()});
  ASSERT_EQ(last_.status, 0) << last_.output.substr(last_.output.size() > 3000 ? last_.output.size() - 3000 : 0);
  // The boards' pages: their background colours from the shipped list.
  std::vector<std::uint8_t> list;
  std::string error;
  ASSERT_TRUE(tools::readFile(std::string(KOVA_DATA_SRC) + "/stadium/textures.txt", &list, &error)) << error;
  std::vector<tools::GroundTexture> textures;
  ASSERT_TRUE(tools::parseGroundTextures(std::string(list.begin(), list.end()), "textures.txt", &textures, &error));
  std::vector<std::uint32_t> backs;
  for (const tools::GroundTexture& t : textures)
    if (t.id == "adbd")
      for (const auto& page : t.pages) backs.push_back(page.first);
  ASSERT_EQ(backs.size(), 3u);
  int flagsSeen = 0, flagsShown = 0;
  std::set<int> pagesSeen;
  std::set<float> offsets;
  for (int f : listed) {
    const fs::path shot = root_ / ("crowd_" + std::to_string(f) + ".png");
    tools::RgbaImage image;
    ASSERT_TRUE(tools::readPng(shot.string(), &image, &error)) << error;
    const fs::path notes = root_ / ("crowd_" + std::to_string(f) + ".png.txt");
    for (const auto& p : notedPoints(notes, "smallflag", "cloth")) {
      if (!onPicture(image, p, 4)) continue;
      ++flagsSeen;
      flagsShown += colourNear(image, p[0], p[1], 0xF0F0F0, 30) || shadeNear(image, p[0], p[1], 0xC8281E);
    }
    // A page held (not in the middle of a scroll) on at least ten points of
    // the boards' faces in view: most of them show its background.
    float v = -1.0f;
    {
      std::ifstream in(notes);
      for (std::string line; std::getline(in, line);)
        if (std::sscanf(line.c_str(), "adboards v %f", &v) == 1) break;
    }
    offsets.insert(v);
    const float pages = v * 3.0f;
    if (v < 0.0f || std::fabs(pages - std::round(pages)) > 1e-3f) continue;
    const int page = static_cast<int>(std::lround(pages)) % 3;
    int inView = 0, showing = 0;
    for (const auto& p : notedPoints(notes, "adboard", "")) {
      if (!onPicture(image, p, 3)) continue;
      ++inView;
      showing += shadeNear(image, p[0], p[1], backs[static_cast<std::size_t>(page)]);
    }
    if (inView < 5) continue;
    EXPECT_GE(showing * 10, inView * 6) << "frame " << f << " page " << page << ": " << showing << " of " << inView;
    if (showing * 10 >= inView * 6) pagesSeen.insert(page);
  }
  EXPECT_GE(flagsSeen, 3);
  EXPECT_GE(flagsShown * 10, flagsSeen * 7) << flagsShown << " of " << flagsSeen;
  EXPECT_GE(pagesSeen.size(), 1u);
  EXPECT_GE(offsets.size(), 3u);  // the boards move: in a scroll and held
}


namespace {

// The share of a rectangle's pixels within 48 of a colour on every channel.
double colourShare(const tools::RgbaImage& image, const Back& b, std::uint32_t rgb) {
  int all = 0, near = 0;
  for (int y = static_cast<int>(b.top); y <= static_cast<int>(b.bottom); ++y)
    for (int x = static_cast<int>(b.left); x <= static_cast<int>(b.right); ++x) {
      if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
      ++all;
      const std::uint8_t* p = image.at(x, y);
      bool close = true;
      for (int c = 0; c < 3; ++c) close = close && std::abs(p[c] - static_cast<int>((rgb >> (16 - 8 * c)) & 0xFF)) <= 48;
      near += close;
    }
  return all ? static_cast<double>(near) / all : 0.0;
}

// A data set of the shipped one's files but one (links all the way down to
// the folders on its way).
void linkDataWithout(const fs::path& from, const fs::path& to, const fs::path& left) {
  fs::create_directories(to);
  for (const fs::directory_entry& e : fs::directory_iterator(from)) {
    const fs::path rel = fs::relative(e.path(), fs::path(KOVA_GAME_DIR) / "data");
    if (rel == left) continue;
    const std::string r = rel.string(), l = left.string();
    if (e.is_directory() && l.compare(0, r.size() + 1, r + "/") == 0)
      linkDataWithout(e.path(), to / e.path().filename(), left);
    else
      fs::create_symlink(e.path(), to / e.path().filename());
  }
}

}  // namespace

// The kits' texts through the shipped data, close up: the developer camera,
// low behind a home defender at his place in the kick-off line-up (his back
// to it), sees him from five yards at 1280 x 720; the back number's rectangle
// holds the kit's number colour, and the same frame of a run whose data set
// lacks the kit fonts (so the shirts stay blank, with one message) shows that
// rectangle without it. The back is where the test's own projection of his
// place through that camera puts it, and drawing through it changes nothing
// of the match.
TEST_F(ProgramPictures, PlayersSeenFromBehindWearTheirNumbersAndNoFontLeavesTheShirtsBlank) {
  const DeveloperCamera behind{12.0f, 180.0f, 60.0f, 384.0f, 110.0f, 636.0f};
  const std::vector<std::string> close = behind.keys();
  auto shots = close;
  shots.push_back("-SCREENSHOT_FRAMES=340-460/40");
  shots.push_back("-SCREENSHOT_PATH=" + (root_ / "kit_%d.png").string());
  const std::vector<std::string> drawn = match("-NO_RENDER=0", "kit.txt", 470, shots);
  ASSERT_EQ(last_.status, 0) << last_.output.substr(last_.output.size() > 2000 ? last_.output.size() - 2000 : 0);
  EXPECT_EQ(last_.output.find("RMPLAYER: kit font"), std::string::npos);
  const std::vector<std::string> headless = match("-NO_RENDER=1", "headless.txt", 470);
  ASSERT_GT(headless.size(), 400u);
  EXPECT_EQ(programtest::firstDifference(headless, drawn), "");
  // The largest back in view, seen from behind, of the listed frames.
  int frame = -1;
  Back best;
  for (int f = 340; f <= 460; f += 40)
    for (const Back& b : readBacks(root_ / ("kit_" + std::to_string(f) + ".png.txt"))) {
      const bool inView = b.left >= 0 && b.top >= 0 && b.right < 1280 && b.bottom < 720;
      if (b.figure < 22 && b.seen && inView && b.bottom - b.top > best.bottom - best.top) best = b, frame = f;
    }
  ASSERT_GE(frame, 0) << "no back in view";
  EXPECT_GE(best.bottom - best.top, 48.0f) << best.figure;  // a close framing
  const PlayNotes notes = readPlayNotes(root_ / ("kit_" + std::to_string(frame) + ".png.txt"));
  bool placed = false;
  for (const auto& [figure, at] : notes.figures) {
    if (figure != best.figure) continue;
    const float middle[3] = {at[0], 65.0f, at[2]};
    float sx = 0, sy = 0;
    ASSERT_TRUE(project(behind.view(), middle, 1280, 720, false, &sx, &sy));
    EXPECT_NEAR(sx, (best.left + best.right) / 2, (best.right - best.left) / 2) << best.figure;
    EXPECT_NEAR(sy, (best.top + best.bottom) / 2, (best.bottom - best.top) / 2) << best.figure;
    placed = true;
  }
  EXPECT_TRUE(placed) << best.figure;
  tools::RgbaImage shirt, blank;
  std::string error;
  const std::string name = "kit_" + std::to_string(frame) + ".png";
  ASSERT_TRUE(tools::readPng((root_ / name).string(), &shirt, &error)) << error;
  const double numbered = colourShare(shirt, best, best.number);
  EXPECT_GE(numbered, 0.02) << name << " figure " << best.figure;

  // The same match without the kit fonts.
  const fs::path other = root_ / "nofont";
  programtest::makeRoot(other, other / "install");
  linkDataWithout(fs::path(KOVA_GAME_DIR) / "data", other / "install" / "data", "cmn/be/kitfont.big");
  for (const char* f : {"common.ini", "ai.ini", "user.ini"})
    fs::create_symlink(fs::path(KOVA_GAME_DIR) / f, other / "install" / f);
  std::vector<std::string> args = {"-NO_RENDER=0",     "-SKIP_FE=1",        "-HOME_TEAM=1",
                                   "-AWAY_TEAM=11",    "-SIMRAND_SEED=" + std::to_string(seed_),
                                   "-VIRTUAL_TIME=1",  "-WINDOWED=1",       "-RESOLUTION=1280x720x32",
                                   "-AUTO_EXIT_ENABLED=1", "-AUTO_EXIT_TIMEOUT_IN_FRAMES=" + std::to_string(frame + 10),
                                   "-SCREENSHOT_FRAMES=" + std::to_string(frame),
                                   "-SCREENSHOT_PATH=" + (other / "blank_%d.png").string()};
  args.insert(args.begin() + 1, close.begin(), close.end());
  const programtest::ProgramRun run = programtest::runProgram(other, args, "nofont");
  ASSERT_EQ(run.status, 0) << run.output.substr(run.output.size() > 2000 ? run.output.size() - 2000 : 0);
  std::size_t told = 0;
  for (std::size_t at = run.output.find("RMPLAYER: kit font"); at != std::string::npos;
       at = run.output.find("RMPLAYER: kit font", at + 1))
    ++told;
  EXPECT_EQ(told, 1u) << "one message for the fonts that did not load";
  ASSERT_TRUE(tools::readPng((other / ("blank_" + std::to_string(frame) + ".png")).string(), &blank, &error)) << error;
  const double unnumbered = colourShare(blank, best, best.number);
  EXPECT_LT(unnumbered * 4, numbered) << unnumbered << " against " << numbered;
  int differing = 0;
  for (int y = static_cast<int>(best.top); y <= static_cast<int>(best.bottom); ++y)
    for (int x = static_cast<int>(best.left); x <= static_cast<int>(best.right); ++x)
      differing += std::memcmp(shirt.at(x, y), blank.at(x, y), 3) != 0;
  EXPECT_GT(differing, 0);
}
