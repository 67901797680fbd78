/*
 * Turns the overlay's clock and score words into ready-made strings. RMCLOCK_init takes the team
 * names from the roster and resets the state; RMCLOCK_render then compares the frame's numbers
 * with those last formatted and rewrites a text only when its number has moved. The getters hand
 * out pointers into buffers shared here, so a kept pointer shows later updates too.
 */
#include "scene/modules/rmclock.h"

#include <algorithm>

#include "match/roster.h"
#include "scene/core/rendermethods.h"
#include "scene/core/scenevars.h"

namespace {

char g_clockText[CLOCK_TEXT_CHARS + 1] = "";
// -1 means nothing has been formatted yet, so a first clock value of 0 still writes "0:00".
std::int32_t g_lastSeconds = -1;
char g_scoreText[CLOCK_SCORE_CHARS + 1] = "";
std::int32_t g_lastScore[2] = {-1, -1};
bool g_scoreChanged = false;
char16_t g_names[2][CLOCK_NAME_CHARS + 1] = {};

// Keeps the last decimal digit, which lets callers pass minutes / 10 unreduced; the value must not
// be negative.
char digit(std::int32_t value) { return static_cast<char>('0' + value % 10); }

void widen(const char* text, char16_t* out) {
  int n = 0;
  // The cast stops bytes from 0x80 up being sign-extended: 0xE9 widens to 0x00E9, not 0xFFE9.
  if (text)
    for (; n < CLOCK_NAME_CHARS && text[n]; ++n) out[n] = static_cast<unsigned char>(text[n]);
  out[n] = 0;
}

}  // namespace

void CLOCK_formatClock(std::int32_t seconds, char* out) {
  const std::int32_t s = std::max(seconds, 0);
  const std::int32_t minutes = s / 60;
  // 754 seconds is 12 minutes and 34 seconds, giving "12:34"; 6000 is the first value with a third
  // minute digit, "100:00".
  int n = 0;
  if (s >= 6000) out[n++] = digit(minutes / 100);
  if (s >= 600) out[n++] = digit(minutes / 10);
  out[n++] = digit(minutes);
  out[n++] = ':';
  out[n++] = digit((s % 60) / 10);
  out[n++] = digit(s % 60);
  out[n] = 0;
}

void CLOCK_formatScore(std::int32_t home, std::int32_t away, char* out) {
  const std::int32_t a = std::max(home, 0) % 100, b = std::max(away, 0) % 100;
  // The padding keeps the dash in one column: 12 and 3 give "12 - 3 ".
  out[0] = a < 10 ? ' ' : digit(a / 10);
  out[1] = digit(a);
  out[2] = ' ';
  out[3] = '-';
  out[4] = ' ';
  if (b < 10) {
    out[5] = digit(b);
    out[6] = ' ';
  } else {
    out[5] = digit(b / 10);
    out[6] = digit(b);
  }
  out[7] = 0;
}

void CLOCK_reset(const char* homeName, const char* awayName) {
  g_lastSeconds = -1;
  g_lastScore[0] = g_lastScore[1] = -1;
  g_scoreChanged = false;
  g_clockText[0] = g_scoreText[0] = 0;
  widen(homeName, g_names[0]);
  widen(awayName, g_names[1]);
}

void CLOCK_update(const std::int32_t* overlay) {
  if (!overlay[WV_OVERLAY_CLOCK_ON]) return;
  const std::int32_t seconds = overlay[WV_OVERLAY_CLOCK_SECONDS];
  if (seconds != g_lastSeconds) {
    g_lastSeconds = seconds;
    CLOCK_formatClock(seconds, g_clockText);
  }
  g_scoreChanged = false;
  const std::int32_t a = overlay[WV_OVERLAY_HOME_SCORE], b = overlay[WV_OVERLAY_AWAY_SCORE];
  // Raw scores are compared, so the first update after a reset counts as a change too.
  if (a != g_lastScore[0] || b != g_lastScore[1]) {
    g_lastScore[0] = a;
    g_lastScore[1] = b;
    g_scoreChanged = true;
    CLOCK_formatScore(a, b, g_scoreText);
  }
}

const char* CLOCK_getClockText() { return g_clockText; }
const char* CLOCK_getScoreText() { return g_scoreText; }
bool CLOCK_scoreChanged() { return g_scoreChanged; }
const char16_t* CLOCK_getTeamName(int side) {
  static const char16_t kEmpty[1] = {0};
  return side == 0 || side == 1 ? g_names[side] : kEmpty;
}

void RMCLOCK_init(SgrRenderObject*, void*) {
  const MatchRoster::Side* home = MATCHROSTER_getSide(0);
  const MatchRoster::Side* away = MATCHROSTER_getSide(1);
  CLOCK_reset(home ? home->teamTextA.c_str() : nullptr, away ? away->teamTextA.c_str() : nullptr);
}

void RMCLOCK_render(SgrRenderObject*, void*) { CLOCK_update(g_sceneVars.overlay); }
