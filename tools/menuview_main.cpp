// kova-menuview: shows movies of a data set on the menu host layer, in a
// window or through SDL's offscreen driver, and writes the last frame to a PNG.
//
//   kova-menuview --data DIR --movie NAME [--level _levelN] [--movie NAME
//                 [--level _levelN]]... [--size WxH] [--frames N]
//                 [--input SCRIPT] [--png OUT] [--offscreen]
//
// DIR is the data folder (the movies lie in DIR/gui/, the menu font is
// DIR/gui/fe_main.ttf). Each movie goes to the level named after it
// (_level0 by default). Input lines are "<frame>:move x y" and
// "<frame>:key code state controller".
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ZymAuxVEXLKORV/fonts.h"
#include "ZymAuxVEXLKORV/text.h"
#include "ZymAuxVEXLKORV/zymaux.h"
#include "platform/asyncfile.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "port/gl_device.h"
#include "port/window.h"
#include "scene/core/sgr.h"
#include "tools/fileutil.h"
#include "tools/movie_run.h"
#include "zym/host.h"
#include "zym/player.h"

namespace {

struct Options {
  std::string data;
  std::vector<std::pair<std::string, std::string>> movies;  // name, level
  int width = 855, height = 480, frames = 1;
  std::string input, png;
  bool offscreen = false;
};

int usage(const char* why) {
  std::fprintf(stderr,
               "kova-menuview: %s\nusage: kova-menuview --data DIR --movie NAME [--level _levelN]... "
               "[--size WxH] [--frames N] [--input SCRIPT] [--png OUT] [--offscreen]\n",
               why);
  return 2;
}

bool parse(int argc, char** argv, Options* o, std::string* why) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--offscreen") {
      o->offscreen = true;
    } else if (!hasValue) {
      *why = "missing value after " + a;
      return false;
    } else if (a == "--data") {
      o->data = argv[++i];
    } else if (a == "--movie") {
      o->movies.push_back({argv[++i], "_level0"});
    } else if (a == "--level") {
      if (o->movies.empty()) {
        *why = "--level before any --movie";
        return false;
      }
      o->movies.back().second = argv[++i];
    } else if (a == "--size") {
      if (std::sscanf(argv[++i], "%dx%d", &o->width, &o->height) != 2 || o->width < 16 || o->height < 16 ||
          o->width > 4096 || o->height > 4096) {
        *why = "bad size (WxH, 16 to 4096)";
        return false;
      }
    } else if (a == "--frames") {
      o->frames = std::atoi(argv[++i]);
      if (o->frames < 1 || o->frames > 100000) {
        *why = "bad frame count";
        return false;
      }
    } else if (a == "--input") {
      o->input = argv[++i];
    } else if (a == "--png") {
      o->png = argv[++i];
    } else {
      *why = "unknown option " + a;
      return false;
    }
  }
  if (o->data.empty() || o->movies.empty()) {
    *why = "--data and --movie are required";
    return false;
  }
  return true;
}

void printLine(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::fputs(text, stderr);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string why;
  if (!parse(argc, argv, &o, &why)) return usage(why.c_str());
  std::vector<tools::MovieRunInput> input;
  if (!o.input.empty()) {
    std::vector<std::uint8_t> text;
    if (!tools::readFile(o.input, &text, &why) ||
        !tools::parseMovieRunInput(std::string(text.begin(), text.end()), &input, &why))
      return usage(why.c_str());
  }
  if (o.offscreen) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (MEM_initDefault() == 0 || !port::videoInit()) {
    std::fprintf(stderr, "kova-menuview: no heap or no video\n");
    return 1;
  }
  FILESYS_init(0, 0);
  ASYNCFILE_init(ASYNCFILE_DEFAULT_REQUESTS, 0);
  if (std::getenv("KOVA_GL_DEBUG")) port::gfx::setOpenGLDebug(true);
  SGR_setHeadless(false);
  SGR_setWindow(nullptr);
  SGR_setWindowed(1);
  SGR_setDisplayMode(static_cast<float>(o.width), static_cast<float>(o.height), 32, 32, 24, 1);
  SGR_init();
  if (!SGR_isDeviceUp()) {
    std::fprintf(stderr, "kova-menuview: the display did not start\n");
    return 1;
  }
  SGR_setOrtho(1);
  SGR_setMenuMode(1);

  const std::string movieDir = o.data + (o.data.back() == '/' ? "" : "/") + "gui/";
  ZYMAUX_installDefaults();
  g_zymHost.print = printLine;
  ZYMAUX_setContext(SGR_viewport(SGR_currentViewport()), nullptr, movieDir.c_str());
  std::vector<std::uint8_t> font;
  void* fontImage = nullptr;
  if (tools::readFile(movieDir + "fe_main.ttf", &font, &why)) {
    fontImage = MEM_alloc("GUI", static_cast<std::int32_t>(font.size()), 0);
    std::memcpy(fontImage, font.data(), font.size());
    GUI_registerFontFile(fontImage, static_cast<std::uint32_t>(font.size()));
  } else {
    std::fprintf(stderr, "kova-menuview: no menu font (%s): texts are not drawn\n", why.c_str());
  }
  FONTHEAP_init(FONTHEAP_sizeFor(0, false));
  GUI_setFrontEndRunning(true);
  GUI_rebuildFonts();
  if (!ZYM_init()) {
    std::fprintf(stderr, "kova-menuview: the player did not start\n");
    return 1;
  }
  // Each movie loads before it is shown.
  for (const auto& [name, level] : o.movies) {
    ZymMovie* movie = nullptr;
    ZYM_registerMovie(&movie, name.c_str());
    // Up to 10 s; a load that failed leaves the slots idle for good.
    for (int i = 0, idle = 0; movie && !ZYM_isLoaded(movie) && i < 10000 && idle < 50; ++i) {
      ZYM_update(0);
      ZYMAUX_pumpLoads();
      idle = ZYMAUX_busyLoadSlots() == 0 ? idle + 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!movie || !ZYM_isLoaded(movie)) {
      std::fprintf(stderr, "kova-menuview: '%s' did not load\n", name.c_str());
      if (movie) ZYM_releaseMovie(movie);
      ZYM_shutdown();
      return 1;
    }
    ZYM_loadMovie(name.c_str(), level.c_str());
    ZYM_releaseMovie(movie);
  }
  if (!o.png.empty()) {
    SGR_setScreenshotFrames(std::to_string(o.frames).c_str());
    SGR_setScreenshotPath(o.png.c_str());
  }
  SGR_setClearColour(0, 0, 0);
  for (int frame = 1; frame <= o.frames; ++frame) {
    for (const tools::MovieRunInput& in : input)
      if (in.frame == frame) {
        if (in.move)
          ZYM_mouseMove(in.a, in.b);
        else
          ZYM_buttonEvent(in.a, in.b, in.c);
      }
    ZYM_update(33);
    ZYMAUX_pumpLoads();
    SGR_setShotFrame(frame);
    SGR_beginFrame(1);
    ZYM_render();
    SGR_endFrame();
    ZYMAUX_deferredFreeStep();
  }
  ZYM_shutdown();
  GUI_shutdownFonts();
  const int errors = port::gfx::openGLErrorCount();
  SGR_shutdown();
  ASYNCFILE_shutdown();
  FILESYS_shutdown();
  port::videoQuit();
  if (errors > 0) {
    std::fprintf(stderr, "kova-menuview: %d OpenGL errors\n", errors);
    return 3;
  }
  return 0;
}
