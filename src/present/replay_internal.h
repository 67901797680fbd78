// The recorder's module-wide state, shared by the recorder, the render
// interpolation and the highlight store (not for other modules).
#pragma once

#include <cstdint>

#include "present/replay_recorder.h"

namespace Pres {

struct RecorderState {
  std::uint8_t* buffer = nullptr;
  std::uint32_t bufferBytes = 0;
  Snapshot* previous = nullptr;
  Snapshot* current = nullptr;
  Snapshot* live = nullptr;
  std::uint8_t* ring = nullptr;  // the live ring
  std::int32_t ringSize = 0;
  std::int32_t wrapLimit = 0;
  // Positions are byte offsets into area: the ring, or a highlight's buffer.
  std::uint8_t* area = nullptr;
  std::int32_t areaSize = 0;
  std::int32_t count = -1;
  std::int32_t write = 0;
  std::int32_t oldest = 0;
  std::int32_t currentRecord = -1;  // -1 none
  std::int32_t newestRecord = -1;
  std::int32_t position = 0;
  std::int32_t stepped = 0;
  bool playing = false;
  bool paused = false;
  bool resync = false;
  std::int32_t activeId = -1;
  NetStateHook netHook = nullptr;
  // A stored highlight plays: the live state kept meanwhile.
  bool fromHighlight = false;
  std::uint8_t* highlightBuffer = nullptr;
  std::int32_t savedWrite = 0;
  std::int32_t savedOldest = 0;
  std::int32_t savedCurrent = -1;
  std::int32_t savedNewest = -1;
  std::int32_t savedCount = 0;
  Snapshot* savedPrevious = nullptr;  // copies, allocated with the recorder
  Snapshot* savedCurrentSnap = nullptr;
};

extern RecorderState g_rep;

// Rebuilds playback state over records laid out contiguously from the area's
// start: count records, the newest snapshot given. False when a record is
// malformed (nothing changed then).
bool REP_rebuildFromArea(std::uint8_t* area, std::int32_t areaSize, std::int32_t bytes, std::int32_t count,
                         const Snapshot& newest);
// Starts playback over what is set up (playing, position at the newest frame, event 124).
std::int32_t REP_beginPlayback(std::int32_t replayId);
// Rotates the live ring so the oldest record sits at its start.
void REP_unwrapRing();

// The render interpolation's hooks into capture.
void REPI_reset();
void REPI_captureFigure(int figure, const std::uint8_t block[REP_ANIM_BLOCK]);
void REPI_beginCapture();
void REPI_captureView();

// The highlight store's life with the recorder.
void REPH_create();
void REPH_destroy();
void REPH_restoreLive();
// Plays the cursor's highlight; the frames, 0 when it cannot.
std::int32_t REPH_startHighlight(std::int32_t replayId);

}  // namespace Pres
