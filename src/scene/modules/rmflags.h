// The corner flags at the pitch's corners and the small flags waved in the
// crowd: the per-stadium location file ("sle<model>.loc"), the placing of the
// flags on the two sides' records, the share of them the render quality shows
// and their waving, in step with the match tick. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/crtrand.h"
#include "scene/core/scenevars.h"

constexpr int FLAGS_MAX_LOCATIONS = 25;
constexpr int FLAGS_SIDE_LIMIT[2] = {15, 10};  // flags a side may place
constexpr int FLAGS_VARIANTS = 3;
// Frames per match tick of the three waving variants.
constexpr float FLAGS_SPEED[FLAGS_VARIANTS] = {0.3f, 0.5666667f, 0.8333334f};

struct FlagLocation {
  float position[3];  // pitch units (the file's numbers x 100)
  std::int32_t team;  // 1 home, 2 away, anything else the side with fewer flags
  float light;        // (largest + smallest of r, g, b) / 2
};

// Reads the location text, one "x y z [team r g b]" line per flag: a line of
// three numbers is a flag of either side lit 1; a line of any other count than
// three or seven, or with a number that is not finite, is skipped with a
// message; lines past the table's FLAGS_MAX_LOCATIONS are ignored with one
// message. Returns the entries read.
int FLAGS_parseLocations(const char* text, std::size_t length, FlagLocation* out);

// Places the flags of the entries on the records: every record is cleared,
// then each entry takes its side's next record while that side has room; the
// model is 2 when (rand & 15) < 4, else 1. `placed` receives both counts.
void FLAGS_place(const FlagLocation* entries, int count, CrtRand* rand, WvSmallFlags* flags, int placed[2]);

// The quality share: each record keeps its saved model when (draw mod 100) <
// percentage (above 100 counts as 100), else shows none; draws for home
// record i then away record i, i = 0 to 14. `draw` is the module's own
// general-purpose generator.
void FLAGS_applyPercentage(const std::int32_t saved[WV_SMALL_FLAG_RECORDS], std::int32_t percentage,
                           std::uint32_t (*draw)(), WvSmallFlags* flags);

// Queues "sle<stadium model>.loc" when "RMCONFIG_DATA/SMALLFLAG_ENABLED" is on
// (scene initialisation); its arrival places the flags.
void FLAGS_loadLocations(std::int32_t stadiumModel);
void FLAGS_onLocationsLoaded(void* data, std::int32_t size, std::int32_t requestId, void* user);
// After the locations: saves the models placed, binds the quality share
// "RMCONFIG_DATA/SMALLFLAG_ENABLED_PERCENTAGE", applies it now and at every
// quality change, and resets the waving.
void FLAGS_setup();
// The quality rule alone (the render-quality listener).
void FLAGS_applyQuality();

// The waving of one side's variant: moves its position from the last tick to
// `tick` by the speed (a jump longer than the cycle leaves it, so a replay's
// cut does not spin the flags), wrapped into 0 .. frames; a position still -1
// (no flag of the variant started) stays.
struct FlagWave {
  float position = -1.0f;
  float speed = 0.0f;
  std::int32_t lastTick = 0;
};
void FLAGS_advance(FlagWave* wave, std::int32_t tick, float frames);
const FlagWave& FLAGS_wave(int side, int variant);

// The corner flags: placement at the four corners (W, L half the pitch's
// width and length) with the first frame "flga", and the frame every 10
// timer ticks ("flga" .. "flgd").
void CORNER_place(float halfWidth, float halfLength, WvCornerFlag flags[4]);
std::int32_t CORNER_frameAt(int step);

// A row-vector matrix: scale, rotations about x, y and z (turns), then the
// translation.
void FLAGS_buildTransform(const float scale[3], const float turns[3], const float position[3], float* m16);
