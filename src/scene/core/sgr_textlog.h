// The renderer's on-screen text: a scrolling log of 16 lines and up to 32
// positioned texts a frame, both drawn when the frame closes; and the pose
// buffers through which skinned models receive their matrices.
//
// Main thread only.
#pragma once

#include <cstdint>

constexpr int SGR_LOG_LINES = 16;
constexpr int SGR_LOG_LINE_CHARS = 80;
constexpr int SGR_POSITIONED_TEXTS = 32;

// Adds the formatted text to the log, split at line breaks and every 80
// characters, newest first (the oldest of 16 drops out).
void SGR_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Queues a positioned text for this frame; ignored when 32 are queued.
void SGR_drawTextf(float x, float y, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Bit 0: draw the log; bits 0 and 1: show each new line at once.
std::uint32_t SGR_getTextLogFlags();
void SGR_setTextLogFlags(std::uint32_t flags);
// Draws the log and the queued texts, then empties the queue (frame end).
void SGR_flushTextLog();
// For tests: the log's lines (0 newest), their count, the queued texts.
std::int32_t SGR_logLineCount();
const char* SGR_logLine(std::int32_t index);
std::int32_t SGR_positionedTextCount();
const char* SGR_positionedText(std::int32_t index, float* x, float* y);
void SGR_clearTextLog();
// The graphics library's reports go to the log.
void SGR_installLibraryPrint();
void SGR_textLogStartup();
void SGR_textLogShutdown();

constexpr int SGR_ANIMATION_MATRICES = 128;
constexpr int SGR_POSE_MATRICES = 96;
void SGR_initPoseBuffers();
void SGR_freePoseBuffers();
// 128 matrices (identity at start), the library global "VEXLAnimationBuffer".
float* SGR_getAnimationBuffer();
// 96 matrices.
float* SGR_getPoseBuffer();
// The animation system model animations run in: the one running, else one
// of 102,400 bytes made now (and ended with the pose buffers).
namespace VexlAnim {
class System;
}
VexlAnim::System* SGR_animationSystem();

// The safe-frame rectangle drawn when DRAW_SAFE_FRAME is set.
void SGR_drawSafeFrame();
