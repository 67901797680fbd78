/*
 * Answers start-up's questions about the display and shows message boxes. Each display query holds
 * video up through a scope object for as long as it runs, and reports failure or a fallback when
 * video does not start. The message box asks first whether anything would be visible, and writes
 * to the standard error stream when nothing would be or when SDL cannot show the box.
 */
#include "port/display.h"

#include <SDL.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "port/utf16.h"
#include "port/window.h"

namespace port {

namespace {

// Holds video up for the length of a scope (started here when it was down).
class VideoScope {
 public:
  VideoScope() : up_(videoInit()) {}
  ~VideoScope() {
    if (up_) videoQuit();
  }
  // A copy would call videoQuit a second time for a single videoInit.
  VideoScope(const VideoScope&) = delete;
  VideoScope& operator=(const VideoScope&) = delete;
  bool up() const { return up_; }

 private:
  bool up_;
};


struct ButtonSet {
  int count;
  const char* names[3];
};

// The position of a name is the button id given to SDL and the index returned to the caller, so
// reordering names changes what callers receive.
constexpr ButtonSet kButtonSets[MESSAGEBOX_SETS] = {
    {3, {"Abort", "Retry", "Ignore"}}, {1, {"OK"}},        {2, {"OK", "Cancel"}},
    {2, {"Retry", "Cancel"}},          {2, {"Yes", "No"}}, {3, {"Yes", "No", "Cancel"}},
};

const ButtonSet& buttonSet(int set) { return kButtonSets[set >= 0 && set < MESSAGEBOX_SETS ? set : 0]; }

}  // namespace

bool videoAvailable() {
  VideoScope video;
  return video.up();
}

bool displayVisible() {
  VideoScope video;
  if (!video.up()) return false;
  const char* driver = videoDriver();
  if (!driver) return false;
  for (const char* hidden : {"offscreen", "dummy", "evdev"})
    if (std::strcmp(driver, hidden) == 0) return false;
  return true;
}

int desktopBitsPerPixel() {
  VideoScope video;
  SDL_DisplayMode mode;
  if (!video.up() || SDL_GetDesktopDisplayMode(0, &mode) != 0) return 0;
  return static_cast<int>(SDL_BITSPERPIXEL(mode.format));
}

bool desktopBounds(int* x, int* y, int* width, int* height) {
  VideoScope video;
  SDL_Rect r{0, 0, 640, 480};
  bool ok = video.up() && SDL_GetDisplayBounds(0, &r) == 0;
  // Sets the fallback again, so that a failed call cannot leave part of its own values in the
  // rectangle.
  if (!ok) r = {0, 0, 640, 480};
  if (x) *x = r.x;
  if (y) *y = r.y;
  if (width) *width = r.w;
  if (height) *height = r.h;
  return ok;
}

// The scope is declared first and so ends last, after the context and the window are gone. The
// attributes must be set before the window is created, because SDL uses them for both the window
// and the context.
bool canCreateGL33() {
  VideoScope video;
  if (!video.up() || !videoLoadGL()) return false;
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  bool ok = false;
  SDL_Window* window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (window) {
    if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
      // The context asked for 3.3 core; check what it says it is.
      using GetString = const unsigned char* (*)(unsigned);
      constexpr unsigned kGlVersion = 0x1F02;
      // The lookup comes after SDL_GL_CreateContext, which also makes the context current;
      // glGetString needs a current context.
      auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
      const auto* version = getString ? reinterpret_cast<const char*>(getString(kGlVersion)) : nullptr;
      int major = 0, minor = 0;
      if (version) {
        while (*version && (*version < '0' || *version > '9')) ++version;
        // Leading text before the first digit has been skipped. "4.6.0" reads as 4 and 6 and
        // passes, while "3.2" fails the test below. With no version string both numbers stay 0 and
        // the answer is false.
        std::sscanf(version, "%d.%d", &major, &minor);
      }
      ok = major > 3 || (major == 3 && minor >= 3);
      SDL_GL_MakeCurrent(window, nullptr);
      SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(window);
  }
  // The graphics library starts from SDL's defaults.
  SDL_GL_ResetAttributes();
  return ok;
}

bool reserveAddressSpace(std::size_t bytes) {
  // mmap refuses a length of 0, so that case is answered here.
  if (bytes == 0) return true;
  // The pages are never touched, so this tests whether the mapping is granted without filling
  // physical memory.
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  munmap(p, bytes);
  return true;
}

int messageBoxButtonCount(int set) { return buttonSet(set).count; }

// Title and message are held in local strings because the box data only borrows their pointers
// until the call returns.
int showMessageBox(const char16_t* caption, const char16_t* text, int set) {
  const std::string title = utf16ToUtf8(caption);
  const std::string message = utf16ToUtf8(text);
  const ButtonSet& buttons = buttonSet(set);
  if (displayVisible()) {
    SDL_MessageBoxButtonData data[3] = {};
    for (int i = 0; i < buttons.count; ++i) {
      data[i].buttonid = i;
      data[i].text = buttons.names[i];
    }
    data[0].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    // In a one-button set this is the same entry as data[0], so the flag is added to the Return
    // flag and must not replace it.
    data[buttons.count - 1].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_WARNING | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.title = title.c_str();
    box.message = message.c_str();
    box.numbuttons = buttons.count;
    box.buttons = data;
    int pressed = -1;
    // A result outside the set, such as -1 for a box closed without a button, becomes the last
    // button. If SDL reports failure, control falls through to the text output and -1.
    if (SDL_ShowMessageBox(&box, &pressed) == 0)
      return pressed >= 0 && pressed < buttons.count ? pressed : buttons.count - 1;
  }
  std::fprintf(stderr, "%s\n%s\n", title.c_str(), message.c_str());
  std::fflush(stderr);
  return -1;
}

}  // namespace port
