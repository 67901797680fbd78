/*
 * Keeps recent printed lines and one frame's positioned texts in a fixed record, draws both with
 * the built-in font, and looks after the matrix buffers and animation system that skinned models
 * use. Printed text is cut into rows that enter the log at index 0; the flush at frame end draws
 * them from the bottom up and empties the positioned queue, while the log rows stay. The graphics
 * library's reports take the same path once the hook is installed. The matrix buffers are made and
 * freed as a pair, apart from the text state.
 */
#include "scene/core/sgr_textlog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "anim/vexlanim.h"
#include "gfx/font.h"
#include "gfx/library.h"
#include "platform/config.h"
#include "platform/memory.h"
#include "platform/objload.h"
#include "scene/core/sgr.h"

namespace {

struct PositionedText {
  char text[SGR_LOG_LINE_CHARS + 1];
  float x, y;
};

struct TextLog {
  PositionedText texts[SGR_POSITIONED_TEXTS];
  std::int32_t textCount;
  char lines[SGR_LOG_LINES][SGR_LOG_LINE_CHARS + 1];
  std::int32_t lineCount;
  std::uint32_t flags;
};
TextLog g_log = {};
void* g_logFont = nullptr;

float* g_animationBuffer = nullptr;
float* g_poseBuffer = nullptr;
bool g_poseBuffersMade = false;
VexlAnim::System* g_animationSystem = nullptr;

// Moves the first 15 rows down by one and writes the new one at 0, so index order is age order.
// The ranges overlap, hence memmove. The caller must keep length at 80 or below, as the terminator
// takes the row's 81st byte.
void pushLine(const char* text, std::size_t length) {
  std::memmove(g_log.lines[1], g_log.lines[0], sizeof g_log.lines[0] * (SGR_LOG_LINES - 1));
  std::memcpy(g_log.lines[0], text, length);
  g_log.lines[0][length] = 0;
  if (g_log.lineCount < SGR_LOG_LINES) ++g_log.lineCount;
}

// The built-in font, asked each time: the scene fonts share it and may have
// released it first.
void* logFont() {
  g_logFont = FONT_initDefault();
  return g_logFont;
}

void drawWhite(void* font, float x, float y, const char* text) {
  const std::uint32_t white = 0xFFFFFFFFu;
  std::memcpy(static_cast<std::uint8_t*>(font) + FONT::kColour, &white, 4);
  FONT_drawString(font, x, y, text);
}

void onLibraryPrint(const char* text) { SGR_print("%s", text); }

}  // namespace

void SGR_print(const char* format, ...) {
  // Text past 1,023 characters is cut off before it is echoed or logged.
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fputs(text, stdout);
  const char* p = text;
  while (*p) {
    std::size_t n = std::strcspn(p, "\r\n");
    const char* next = p + n;
    // A run of 170 characters becomes rows of 80, 80 and 10, and the 10 ends up at index 0. A run
    // of exactly 80 is not split, and empty lines leave no row.
    while (n > SGR_LOG_LINE_CHARS) {
      pushLine(p, SGR_LOG_LINE_CHARS);
      p += SGR_LOG_LINE_CHARS;
      n -= SGR_LOG_LINE_CHARS;
    }
    if (n > 0) pushLine(p, n);
    p = next;
    while (*p == '\r' || *p == '\n') ++p;
  }
  // A frame that is open already is left alone, since it shows the new rows when it closes.
  if ((g_log.flags & 3u) == 3u && !SGR_isFrameOpen()) {
    SGR_beginFrame(1);
    SGR_endFrame();
  }
}

void SGR_drawTextf(float x, float y, const char* format, ...) {
  if (g_log.textCount >= SGR_POSITIONED_TEXTS) return;
  PositionedText& t = g_log.texts[g_log.textCount++];
  va_list args;
  va_start(args, format);
  std::vsnprintf(t.text, sizeof t.text, format, args);
  va_end(args);
  t.x = x;
  t.y = y;
}

std::uint32_t SGR_getTextLogFlags() { return g_log.flags; }
void SGR_setTextLogFlags(std::uint32_t flags) { g_log.flags = flags; }

void SGR_flushTextLog() {
  void* font = SGR_isDeviceUp() ? logFont() : nullptr;
  if (font && (g_log.flags & 1u)) {
    const float height = SGR_getScreenHeight();
    for (int i = 0; i < g_log.lineCount; ++i) {
      drawWhite(font, 30.0f, height - 35.0f - 12.0f * static_cast<float>(i), g_log.lines[i]);
      if (height - 12.0f * static_cast<float>(i) < 10.0f) break;
    }
  }
  if (font)
    for (int i = 0; i < g_log.textCount; ++i) drawWhite(font, g_log.texts[i].x, g_log.texts[i].y, g_log.texts[i].text);
  // Emptied even when there was no font to draw with; otherwise texts queued without a device
  // would fill the 32 places and block later ones.
  g_log.textCount = 0;
}

std::int32_t SGR_logLineCount() { return g_log.lineCount; }
const char* SGR_logLine(std::int32_t index) { return index >= 0 && index < g_log.lineCount ? g_log.lines[index] : nullptr; }
std::int32_t SGR_positionedTextCount() { return g_log.textCount; }
const char* SGR_positionedText(std::int32_t index, float* x, float* y) {
  if (index < 0 || index >= g_log.textCount) return nullptr;
  *x = g_log.texts[index].x;
  *y = g_log.texts[index].y;
  return g_log.texts[index].text;
}
void SGR_clearTextLog() {
  const std::uint32_t flags = g_log.flags;
  g_log = {};
  g_log.flags = flags;
}

void SGR_installLibraryPrint() { VEXL::SetReportFunction(onLibraryPrint); }

void SGR_textLogStartup() { g_logFont = nullptr; }
void SGR_textLogShutdown() {
  // With both bits off, a later print no longer opens a frame of its own.
  g_log.flags &= ~3u;
  // The built-in font's drawing record belongs to the renderer that goes now.
  if (g_logFont) FONT_shutdownDefault();
  g_logFont = nullptr;
  VEXL::SetReportFunction(nullptr);
}

// --- Pose buffers ---

void SGR_initPoseBuffers() {
  if (g_poseBuffersMade) return;
  g_animationBuffer = static_cast<float*>(MEM_alloc("SGSM", SGR_ANIMATION_MATRICES * 64, 0));
  g_poseBuffer = static_cast<float*>(MEM_alloc("SGSM::SGR - gpPoseBuffer", SGR_POSE_MATRICES * 64, 0));
  // Both buffers or neither: on failure the made flag stays false, so a later call tries again.
  if (!g_animationBuffer || !g_poseBuffer) {
    if (g_animationBuffer) MEM_free(g_animationBuffer);
    if (g_poseBuffer) MEM_free(g_poseBuffer);
    g_animationBuffer = g_poseBuffer = nullptr;
    return;
  }
  for (int i = 0; i < SGR_ANIMATION_MATRICES; ++i) {
    float* m = g_animationBuffer + 16 * i;
    std::memset(m, 0, 64);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
  }
  std::memset(g_poseBuffer, 0, SGR_POSE_MATRICES * 64);
  // Skinned models take the buffer as their bone matrices.
  VEXL::PublishBlock("VEXLAnimationBuffer", g_animationBuffer, SGR_ANIMATION_MATRICES * 64);
  g_poseBuffersMade = true;
}

void SGR_freePoseBuffers() {
  if (!g_poseBuffersMade) return;
  // Ends the system only if it was made here and is still the one running; one that was set up
  // elsewhere is left to its owner.
  if (g_animationSystem && VexlAnim::System::Get() == g_animationSystem) {
    g_animationSystem->Shutdown();
    g_animationSystem->Destroy(1);
  }
  g_animationSystem = nullptr;
  // The published name is withdrawn before the memory behind it is freed.
  VEXL::UnpublishBlock("VEXLAnimationBuffer");
  MEM_free(g_animationBuffer);
  MEM_free(g_poseBuffer);
  g_animationBuffer = g_poseBuffer = nullptr;
  g_poseBuffersMade = false;
}

float* SGR_getAnimationBuffer() { return g_animationBuffer; }

// Made when a model animation first needs it: the match's animation set-up
// takes the system that runs, so the renderer never makes one of its smaller
// pool before a match is set up.
VexlAnim::System* SGR_animationSystem() {
  if (VexlAnim::System* s = VexlAnim::System::Get()) return s;
  g_animationSystem = VexlAnim::System::Create(102400);
  return g_animationSystem;
}
float* SGR_getPoseBuffer() { return g_poseBuffer; }

// --- Safe frame ---

void SGR_drawSafeFrame() {
  static std::int32_t enabled = 0;
  static bool bound = false;
  // The setting gets its default and is bound to the static variable on the first call; later
  // calls just read the variable.
  if (!bound) {
    if (!CONFIG_exists("DRAW_SAFE_FRAME")) CONFIG_setInt("DRAW_SAFE_FRAME", 0);
    CONFIG_bindInt("DRAW_SAFE_FRAME", &enabled);
    bound = true;
  }
  if (enabled == 0) return;
  const float w = SGR_getScreenWidth(), h = SGR_getScreenHeight();
  const float x0 = 20.0f, y0 = 20.0f, x1 = w - 20.0f, y1 = h - 20.0f;
  // The first corner is repeated at the end, so the four pairs (i, i + 1) close the rectangle. On
  // a 1280 x 720 screen it runs from (20, 20) to (1260, 700).
  const float corners[5][3] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}, {x0, y0, 0}};
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  SGR_setOrtho(1);
  SGR_setTexture(nullptr);
  SGR_setDepthTest(0);
  SGR_setDepthFunc(0);
  SGR_setImmediateMatrix(kIdentity);
  SGR_setColour(0xFFFF00FFu);
  SGR_beginPrims(0);
  for (int i = 0; i < 4; ++i) {
    SGR_vertex(corners[i]);
    SGR_vertex(corners[i + 1]);
  }
  SGR_endPrims();
  SGR_setDepthTest(1);
  SGR_setDepthFunc(1);
}
