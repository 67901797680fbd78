// kova-menuview: shows movies of a data set on the menu host layer, in a
// window or through SDL's offscreen driver, and writes the last frame to a PNG.
//
//   kova-menuview --data DIR --movie NAME [--level _levelN] [--movie NAME
//                 [--level _levelN]]... [--size WxH] [--frames N]
//                 [--input SCRIPT] [--png OUT] [--offscreen]
//   kova-menuview --data DIR --frontend [--size WxH] [--frames N]
//                 [--input SCRIPT] [--png OUT] [--offscreen]
//                 [--load-competition FILE] [--request TEXT]...
//                 [-KEY=VALUE]...
//
// --frontend runs the game's menu integration instead: the root movie
// "global" in _level0 (which loads the page it is told), the design space,
// the text hook and the request tables; every data request, command and 3D
// call is printed. Its input lines are "<frame>:pad BUTTON" (up, down, left,
// right, x, t, o, s, start, select: the generic pad's key), "<frame>:move X Y"
// (design units) and "<frame>:click" (press, then release a frame later), or
// the game's input script (uihost/inputscript.h: "+N key select", "wait page
// P", "shot FILE" ...), played as the game plays it.
// Each --request (in order, after start-up and the shipped database's load)
// is sent to the request tables, a data request when its name stands in the
// data table, else a command, and printed as the game's request log writes
// it ("data REQUEST => REPLY", "command REQUEST"); -KEY=VALUE arguments set
// configuration values as the game's command line does. --load-competition
// restores a competition that kova-comp saved (its season block) before the
// requests, so they answer against a running season.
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
#include <strings.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ZymAuxVEXLKORV/fonts.h"
#include "ZymAuxVEXLKORV/text.h"
#include "ZymAuxVEXLKORV/zymaux.h"
#include "platform/asyncfile.h"
#include "competitions/tm_control_facade.h"
#include "competitions/tm_random.h"
#include "competitions/tm_teamselect.h"
#include "db/loaders.h"
#include "platform/config.h"
#include "platform/guirequests.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "port/gl_device.h"
#include "port/window.h"
#include "scene/core/sgr.h"
#include "tools/fileutil.h"
#include "tools/movie_run.h"
#include "uihost/inputscript.h"
#include "uihost/integration.h"
#include "zym/host.h"
#include "zym/player.h"

namespace {

struct Options {
  std::string data;
  std::vector<std::pair<std::string, std::string>> movies;  // name, level
  int width = 855, height = 480, frames = 1;
  std::string input, png;
  std::vector<std::string> requests;
  std::string competition;
  std::vector<std::pair<std::string, std::string>> settings;  // -KEY=VALUE
  bool offscreen = false;
  bool frontEnd = false;
};

// A front-end input line.
struct FrontEndInput {
  int frame = 0;
  enum Kind { Pad, Move, Click } kind = Pad;
  int a = 0, b = 0;
};

bool parseFrontEndInput(const std::string& text, std::vector<FrontEndInput>* out, std::string* why) {
  static const struct {
    const char* name;
    int key;
  } kButtons[] = {{"up", 14},  {"down", 15}, {"left", 1},    {"right", 2},    {"x", 88},
                  {"t", 84},   {"o", 79},    {"s", 305},     {"start", 301},  {"select", 300}};
  std::size_t at = 0;
  int line = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string l = text.substr(at, end - at);
    at = end + 1;
    ++line;
    if (l.empty() || l[0] == '#') continue;
    FrontEndInput in;
    char word[32] = "";
    int n = 0;
    if (std::sscanf(l.c_str(), "%d:pad %31s %n", &in.frame, word, &n) == 2) {
      in.kind = FrontEndInput::Pad;
      in.a = -1;
      for (const auto& b : kButtons)
        if (std::strcmp(word, b.name) == 0) in.a = b.key;
    } else if (std::sscanf(l.c_str(), "%d:move %d %d", &in.frame, &in.a, &in.b) == 3) {
      in.kind = FrontEndInput::Move;
    } else if (std::sscanf(l.c_str(), "%d:clic%1[k]", &in.frame, word) == 2) {
      in.kind = FrontEndInput::Click;
    } else {
      in.frame = 0;
    }
    if (in.frame < 1 || (in.kind == FrontEndInput::Pad && in.a < 0)) {
      *why = "input line " + std::to_string(line) + " does not read: " + l;
      return false;
    }
    out->push_back(in);
  }
  return true;
}

// The game's input script (uihost/inputscript.h) played over the front end's
// frames as the game plays it: a page wait holds the script's clock until the
// movie is loaded, a shot writes the next frame drawn. Keys and pad buttons
// reach the movies as the generic pad's keys; the viewer has no keyboard, so
// a key by scan code is only reported.
class ScriptPlayer {
 public:
  explicit ScriptPlayer(std::vector<InputScriptStep> steps) : steps_(std::move(steps)) {}
  void step() {
    for (auto r = releases_.begin(); r != releases_.end();) {
      if (*r > clock_) {
        ++r;
        continue;
      }
      ZYM_buttonEvent(0, 1, 1);
      r = releases_.erase(r);
    }
    for (; next_ < steps_.size() && steps_[next_].frame <= clock_; ++next_) {
      const InputScriptStep& s = steps_[next_];
      if (s.kind == InputScriptStep::WaitPage && !pageLoaded(s.text)) return;  // the clock stands still
      run(s);
    }
    ++clock_;
  }

 private:
  static bool pageLoaded(const std::string& page) {
    for (const std::string& name : {page, page + ".swf"}) {
      const ZymMovie* movie = zymFindMovie(name.c_str());
      if (movie && ZYM_isLoaded(movie)) return true;
    }
    return false;
  }
  void run(const InputScriptStep& s) {
    // The generic pad's keys of "key" (up, down, left, right, select, back,
    // pause) and of "<frame>:pad" (up, down, left, right, x, t, o, s, start, select).
    static const std::int32_t kKeys[7] = {14, 15, 1, 2, 88, 84, 301};
    static const std::int32_t kPad[10] = {14, 15, 1, 2, 88, 84, 79, 305, 301, 300};
    switch (s.kind) {
      case InputScriptStep::Key:
        if (s.a >= 0 && s.a < 7) ZYM_buttonEvent(kKeys[s.a], 1, 102);
        break;
      case InputScriptStep::Pad:
        if (s.a >= 0 && s.a < 10) ZYM_buttonEvent(kPad[s.a], 1, 102);
        break;
      case InputScriptStep::Move:
        ZYM_mouseMove(s.a, s.b);
        break;
      case InputScriptStep::Click:
        ZYM_buttonEvent(0, 0, 1);
        releases_.push_back(clock_ + 1);
        break;
      case InputScriptStep::Type:
        for (const char c : s.text) ZYM_buttonEvent(static_cast<unsigned char>(c), 1, 65);
        break;
      case InputScriptStep::Shot:
        SGR_setScreenshotPath(s.text.c_str());
        SGR_setFrontEndScreenshotFrames(std::to_string(ZYMINTEGRATION_frontEndFrames() + 1).c_str());
        break;
      case InputScriptStep::Scan:
        std::printf("input: scan %d skipped (no keyboard in the viewer)\n", static_cast<int>(s.a));
        break;
      default:
        break;
    }
  }

  std::vector<InputScriptStep> steps_;
  std::size_t next_ = 0;
  int clock_ = 0;
  std::vector<int> releases_;
};

// The host slots the integration serves, printed on their way.
void (*g_command)(const char*, const char*) = nullptr;
void (*g_setExtern)(const char*, const char*) = nullptr;
char* (*g_getExtern)(const char*) = nullptr;
char* (*g_loadVariables)(const char*) = nullptr;
void (*g_customControl)(const char*, const char*, void*) = nullptr;

void printCommand(const char* name, const char* argument) {
  std::printf("command %s('%s')\n", name ? name : "", argument ? argument : "");
  g_command(name, argument);
}
void printSetExtern(const char* member, const char* value) {
  std::printf("command %s = '%s'\n", member ? member : "", value ? value : "");
  g_setExtern(member, value);
}
char* printGetExtern(const char* request) {
  char* reply = g_getExtern(request);
  std::printf("data %s -> '%s'\n", request ? request : "", reply ? reply : "");
  return reply;
}
char* printLoadVariables(const char* address) {
  char* reply = g_loadVariables(address);
  std::printf("data %s -> '%s'\n", address ? address : "", reply ? reply : "");
  return reply;
}
void printCustomControl(const char* type, const char* path, void* geometry) {
  std::printf("3D %s %s\n", type ? type : "", path ? path : "");
  g_customControl(type, path, geometry);
}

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
    if (a.size() > 2 && a[0] == '-' && a[1] != '-' && a.find('=') != std::string::npos) {
      o->settings.push_back({a.substr(1, a.find('=') - 1), a.substr(a.find('=') + 1)});
    } else if (a == "--offscreen") {
      o->offscreen = true;
    } else if (a == "--frontend") {
      o->frontEnd = true;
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
    } else if (a == "--request") {
      o->requests.push_back(argv[++i]);
    } else if (a == "--load-competition") {
      o->competition = argv[++i];
    } else if (a == "--png") {
      o->png = argv[++i];
    } else {
      *why = "unknown option " + a;
      return false;
    }
  }
  if (o->data.empty() || (o->movies.empty() && !o->frontEnd)) {
    *why = "--data and --movie (or --frontend) are required";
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

// The file system and the graphics library on a window of the asked size.
bool startDisplay(const Options& o) {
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
    return false;
  }
  return true;
}

}  // namespace

int runFrontEnd(const Options& o);

namespace {

bool isDataName(const std::string& request) {
  const std::string name = request.substr(0, request.find('?'));
  for (int i = 0; i < GUI::dataCount(); ++i)
    if (strcasecmp(GUI::dataName(i), name.c_str()) == 0) return true;
  return false;
}

// The competition saved in a file (a season block of kova-comp --save),
// restored with the scripts read from the data folder.
bool loadCompetition(const std::string& root, const std::string& path) {
  TM::setDataFolderLoader(root.c_str());
  std::FILE* in = std::fopen(path.c_str(), "rb");
  std::vector<std::uint8_t> block;
  if (in) {
    std::uint8_t chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0 && block.size() <= TM::SeasonBlock::SIZE;)
      block.insert(block.end(), chunk, chunk + n);
    std::fclose(in);
  }
  std::string why;
  if (block.size() != TM::SeasonBlock::SIZE) {
    why = in ? "not a season block" : "cannot be read";
  } else if (!TM::CompetitionControl::instance()->restore(block.data(), &why)) {
    if (why.empty()) why = "refused";
  } else {
    return true;
  }
  std::fprintf(stderr, "kova-menuview: %s: %s\n", path.c_str(), why.c_str());
  return false;
}

// The shipped database and the team selection, then each request in turn.
void sendRequests(const Options& o) {
  const std::string cmn = o.data + (o.data.back() == '/' ? "" : "/") + "cmn/";
  if (!CONFIG_exists("DB_NAME")) CONFIG_setString("DB_NAME", (cmn + "kova.db").c_str());
  if (!DB::PELUX::setLanguage((cmn + "fe/eng.db").c_str()))
    std::fprintf(stderr, "kova-menuview: the database did not load\n");
  TM::TeamSelect::instance()->buildTeamLeagues();
  if (!o.competition.empty() && !loadCompetition(o.data, o.competition)) std::exit(1);
  for (const std::string& request : o.requests) {
    if (isDataName(request)) {
      System::KovaString reply;
      GUI::dataRequest(request.c_str(), reply);
      std::printf("data %s => %s\n", request.c_str(), reply.c_str());
    } else {
      const std::size_t mark = request.find('?');
      const std::string name = request.substr(0, mark);
      const std::string argument = mark == std::string::npos ? "" : request.substr(mark + 1);
      GUI::gameCommand(name.c_str(), argument.c_str());
      std::printf("command %s\n", request.c_str());
    }
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string why;
  if (!parse(argc, argv, &o, &why)) return usage(why.c_str());
  if (o.frontEnd) return runFrontEnd(o);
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
  if (!startDisplay(o)) return 1;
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

int runFrontEnd(const Options& o) {
  std::vector<FrontEndInput> input;
  std::vector<InputScriptStep> script;
  std::string why;
  if (!o.input.empty()) {
    // The viewer's own lines ("<frame>:pad", ":move", ":click"), else the
    // game's input script.
    std::vector<std::uint8_t> bytes;
    if (!tools::readFile(o.input, &bytes, &why)) return usage(why.c_str());
    const std::string text(bytes.begin(), bytes.end());
    std::string scriptWhy;
    if (!parseFrontEndInput(text, &input, &why)) {
      input.clear();
      if (!INPUTSCRIPT_parse(text, &script, &scriptWhy)) return usage(scriptWhy.c_str());
    }
  }
  ScriptPlayer player(std::move(script));
  if (o.offscreen) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (MEM_initDefault() == 0 || !port::videoInit() || !CONFIG_create()) {
    std::fprintf(stderr, "kova-menuview: no heap or no video\n");
    return 1;
  }
  if (!startDisplay(o)) return 1;
  const std::string movieDir = o.data + (o.data.back() == '/' ? "" : "/") + "gui/";
  CONFIG_setString("FE_DIR", movieDir.c_str());
  std::vector<std::uint8_t> font;
  if (tools::readFile(movieDir + "fe_main.ttf", &font, &why)) {
    void* image = MEM_alloc("GUI", static_cast<std::int32_t>(font.size()), 0);
    std::memcpy(image, font.data(), font.size());
    GUI_registerFontFile(image, static_cast<std::uint32_t>(font.size()));
  } else {
    std::fprintf(stderr, "kova-menuview: no menu font (%s): texts are not drawn\n", why.c_str());
  }
  GUI_setFrontEndRunning(true);
  ZYMINTEGRATION_Init(0);
  GUI_rebuildFonts();
  for (const auto& [key, value] : o.settings) CONFIG_parseValue(key.c_str(), value.c_str());
  if (!o.requests.empty()) sendRequests(o);
  g_command = std::exchange(g_zymHost.fscommand, printCommand);
  g_setExtern = std::exchange(g_zymHost.setExtern, printSetExtern);
  g_getExtern = std::exchange(g_zymHost.getExtern, printGetExtern);
  g_loadVariables = std::exchange(g_zymHost.loadVariables, printLoadVariables);
  g_customControl = std::exchange(g_zymHost.customControl, printCustomControl);
  g_zymHost.print = printLine;
  ZYM_loadMovie("global", "_level0");
  if (!o.png.empty()) {
    SGR_setFrontEndScreenshotFrames(std::to_string(o.frames).c_str());
    SGR_setScreenshotPath(o.png.c_str());
  }
  SGR_setClearColour(0, 0, 0);
  std::vector<int> releases;
  for (int frame = 1; frame <= o.frames; ++frame) {
    for (int r : releases)
      if (r == frame) ZYM_buttonEvent(0, 1, 1);
    for (const FrontEndInput& in : input) {
      if (in.frame != frame) continue;
      if (in.kind == FrontEndInput::Pad) {
        ZYM_buttonEvent(in.a, 1, 102);
      } else if (in.kind == FrontEndInput::Move) {
        ZYM_mouseMove(in.a, in.b);
      } else {
        ZYM_buttonEvent(0, 0, 1);
        releases.push_back(frame + 1);
      }
    }
    player.step();
    ZYMINTEGRATION_Update(33);
    ZYMINTEGRATION_Render(0);
    // The movies load on the file system's threads: give them time.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::fflush(stdout);
  ZYMINTEGRATION_Shutdown();
  GUI_shutdownFonts();
  const int errors = port::gfx::openGLErrorCount();
  SGR_shutdown();
  ASYNCFILE_shutdown();
  FILESYS_shutdown();
  port::videoQuit();
  return errors > 0 ? 3 : 0;
}
