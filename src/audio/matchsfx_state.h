// The record shared by the in-match sound's files.
#pragma once

#include <cstdint>

#include "audio/matchsfx.h"

struct MatchSfxState {
  std::int32_t enabled = 0;
  std::int32_t archive = 0;  // the effect archive's id, 0 when closed
  void* resident[MATCHSFX_KINDS] = {};
  std::int32_t moduleId[MATCHSFX_KINDS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  void* streamPool = nullptr;
  void* interfaceBank = nullptr;
  void* hookups = nullptr;
  SfxBinding* loops[MATCHSFX_LOOP_SLOTS] = {};
  float sfxScale = 0.0f;
  std::int32_t sides[4] = {};  // home team, away team, home voice, away voice
  std::uint32_t playerCallCounter = 0;
  std::int32_t lastTurnoverTime = 0;
  bool pauseOwned = false;
  // The highlight reel took the pause effect while no page held it: the
  // reel's end lets it go (a page that takes it over keeps it until play resumes).
  bool reelHoldsPause = false;
  bool goalReaction = false;
  std::int32_t shotMissLimit = 0;
  std::int32_t playerCallsFrequency = 0;
  std::int32_t turnoverDelay = 0;
};

MatchSfxState& matchSfx();
bool matchSfxPractice();
bool matchSfxRain();
// 1 and 2 for the two practice grounds, else 0.
std::int32_t matchSfxStadiumKind();
// Crowd one-shots with the excitement level.
void matchSfxCrowd(int kind);
// A one-shot kind at a pitch position.
void matchSfxAt(int kind, const float position[3], std::int32_t third = 0, std::int32_t fourth = 0);
