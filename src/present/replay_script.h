// The replay-script machine: instant replays and the highlight reel are
// directed by small scripts chosen by how well their event patterns match the
// highlight log. Run once per director step, a script seeks the recorder to
// logged events, plays at chosen speeds, cuts the camera to named replay
// angles, picks what the replay camera follows, starts transitions and draws
// the move on the sketch pad.
#pragma once

#include <cstddef>
#include <cstdint>

#include "present/replay_highlightlog.h"

namespace Pres {

constexpr int REPLAYSCRIPT_MAX_SCRIPTS = 50;
constexpr int REPLAYSCRIPT_MAX_CONDITIONS = 10;
constexpr int REPLAYSCRIPT_CODE = 50;
constexpr int REPLAYSCRIPT_ANGLES = 64;
constexpr int REPLAYSCRIPT_ANGLE_NAME = 64;
constexpr int REPLAYSCRIPT_MAX_OP = 13;
constexpr int REPLAYSCRIPT_SKETCH_ITEMS = 5;
extern const std::uint8_t REPLAYSCRIPT_MAGIC[12];

struct ReplayScript {
  std::int32_t conditionCount;
  std::uint32_t categoryMask[REPLAYSCRIPT_MAX_CONDITIONS];
  std::uint32_t zoneMask[REPLAYSCRIPT_MAX_CONDITIONS];
  std::int32_t category;
  std::int32_t code[REPLAYSCRIPT_CODE][3];  // op, a1, a2
};

struct SketchItem {
  std::int32_t type;
  std::int32_t a, b;
  float x1, z1, x2, z2;
};

struct ReplayScriptFile {
  std::int32_t scriptCount;
  ReplayScript scripts[REPLAYSCRIPT_MAX_SCRIPTS];
  char angleNames[REPLAYSCRIPT_ANGLES][REPLAYSCRIPT_ANGLE_NAME];
};

// Parses a script file; false with a reason (out untouched) when it is outside
// the format: bad magic, more than 50 scripts or 10 conditions, a category
// above 6, an op outside 0..13, a cut to an angle outside 0..63, a short file.
bool REPLAYSCRIPT_parse(const std::uint8_t* data, std::size_t size, ReplayScriptFile* out, const char** reason);

}  // namespace Pres

// Loads the scripts; false (no scripts) when the file is missing or refused.
bool REPLAYSCRIPT_init(const char* path);
// Loads from bytes in memory (tests and tools); false leaves no scripts.
bool REPLAYSCRIPT_load(const std::uint8_t* data, std::size_t size);
void REPLAYSCRIPT_construct();
void REPLAYSCRIPT_reset(bool reel);
void REPLAYSCRIPT_start(bool reel);
void REPLAYSCRIPT_stop();
// 1 finished (no script, stopped or op 0), 0 waiting.
std::int32_t REPLAYSCRIPT_run();
// The replay focus point (x negated); 0 and nothing written while stopped.
std::int32_t REPLAYSCRIPT_computeFocusPoint(std::int32_t out[3]);
void REPLAYSCRIPT_computeFocusPoint(float out[3]);
bool REPLAYSCRIPT_isReverseKind();
std::int32_t REPLAYSCRIPT_getDirectionWord();
// The replay speed (16.16 ticks per step) while a scripted replay plays.
std::int32_t REP_getPlaySpeed();
// The running script's category, -1 none.
std::int32_t REPLAYSCRIPT_currentCategory();

// Test views.
std::int32_t REPLAYSCRIPT_scriptCount();
// The chosen script's index in the file, -1 none.
std::int32_t REPLAYSCRIPT_chosenIndex();
std::int32_t REPLAYSCRIPT_speed();
std::int32_t REPLAYSCRIPT_focusKind();
std::int32_t REPLAYSCRIPT_pc();
bool REPLAYSCRIPT_isPlaying();
bool REPLAYSCRIPT_isStopped();
Pres::HighlightLog* REPLAYSCRIPT_log();
void REPLAYSCRIPT_setSide(std::int32_t side, std::int32_t directionWord);
// Chooses among the scripts of a category as an instant replay does.
void REPLAYSCRIPT_choose(std::int32_t category);
// The score of script i against the log copy.
std::int32_t REPLAYSCRIPT_score(std::int32_t index);
std::int32_t REPLAYSCRIPT_buildSketch(Pres::SketchItem out[Pres::REPLAYSCRIPT_SKETCH_ITEMS]);
