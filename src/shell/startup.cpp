#include "shell/startup.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "actions/restarttasks.h"
#include "anim/seq_setup.h"
#include "db/dballoc.h"
#include "db/image.h"
#include "db/lineup.h"
#include "db/loaders.h"
#include "db/memcard.h"
#include "db/profiles.h"
#include "db/savesys.h"
#include "platform/asynchloader.h"
#include "platform/asyncfile.h"
#include "platform/config.h"
#include "platform/cpu.h"
#include "platform/exit.h"
#include "platform/file.h"
#include "platform/filesys.h"
#include "platform/language.h"
#include "platform/mathutil.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "present/crowd_excite.h"
#include "present/cutscene_engine.h"
#include "present/director.h"
#include "present/replay_highlights.h"
#include "present/replay_interp.h"
#include "present/replay_recorder.h"
#include "ZymAuxVEXLKORV/text.h"
#include "scene/core/scene_services.h"
#include "scene/core/sgr_text.h"
#include "scene/effects/particles.h"
#include "scene/effects/transitions.h"
#include "scene/placeholder.h"
#include "audio/audio_system.h"
#include "audio/jukebox.h"
#include "audio/music.h"
#include "audio/spch.h"
#include "audio/streamplayer.h"
#include "audio/snd_movie.h"
#include "zym/player.h"
#include "competitions/link_import.h"
#include "competitions/link_state.h"
#include "competitions/tm_control_facade.h"
#include "competitions/tmdb_bridge.h"
#include "match/subs.h"
#include "present/camera_core.h"
#include "teamai/assign.h"
#include "teamai/formation.h"
#include "frontend/feonline_options.h"
#include "frontend/fe_replay.h"
#include "frontend/fe_shell.h"
#include "frontend/fe_popups.h"
#include "online/gamelink/fecomm.h"
#include "online/gamelink/gamelink.h"
#include "teamai/setplay_delivery.h"
#include "teamai/setplay_manager.h"
#include "teamai/sniper.h"
#include "shell/dataroots.h"
#include "shell/flow.h"
#include "shell/devtools.h"
#include "shell/loops.h"
#include "shell/matchinput.h"
#include "shell/locale.h"
#include "shell/options.h"
#include "shell/single_instance.h"
#include "shell/video.h"
#include "shell/window.h"
#include "uihost/integration.h"
#include "port/display.h"
#include "port/window.h"
#include "online/browser/febrowser.h"
#include "online/browser/mmglue.h"
#include "frontend/fe_ingame.h"
#include "audio/music.h"
#include "audio/audio_system.h"

namespace System {

BoundOptions g_options;

namespace {

// --- What start-up needs of the machine's display -------------------------------------
// Video availability, the desktop's colour depth, the OpenGL 3.3 probe, the
// message box and the address-space probe. Without a display and without a
// video driver named in SDL_VIDEODRIVER, video cannot start; boxes then go to
// the console.


constexpr char kRegistryKey[] = "Software\\HALVO SPORTS\\Kova 2004";
std::int32_t g_memoryBudget = 0;
MachineDescription g_machine = {};

// Whole files for the configuration loaders: found over the data roots and
// unpacked, tag "System", from the top of the heap.
void* configLoad(const char* name, std::uint32_t* size) {
  std::int32_t stored = 0;
  void* data = loadFileEx("System", name, nullptr, 0, MEM_FROM_TOP, true, &stored);
  if (size) *size = data ? static_cast<std::uint32_t>(MEM_blockSize(data)) : 0;
  return data;
}

void configRelease(void* data) { MEM_free(data); }

const ConfigFileAccess kConfigFiles = {configLoad, configRelease, nullptr};

// The start-up messages' text ids by index; 0 and 1 have none.
constexpr std::int32_t kStartupTextIds[STARTUP_TEXTS] = {-1, -1, 4057, 4058, 8295, 8934, 7999};

// The built-in text shown before any language tables exist.
struct FallbackText {
  const char* code;
  const char16_t* text;
};
constexpr FallbackText kFallbackTexts[] = {
    {"eng", u"Kova %d is not installed correctly. Please reinstall."},
    {"fre", u"Kova %d n'est pas install\u00e9 correctement. Veuillez le r\u00e9installer."},
    {"ger", u"Kova %d ist nicht richtig installiert. Bitte installieren Sie es neu."},
    {"ita", u"Kova %d non \u00e8 installato correttamente. Reinstallare il gioco."},
    {"spa", u"Kova %d no est\u00e1 instalado correctamente. Vuelva a instalarlo."},
    {"swe", u"Kova %d \u00e4r inte korrekt installerat. Installera om spelet."},
    {"dut", u"Kova %d is niet goed ge\u00efnstalleerd. Installeer het opnieuw."},
    {"por", u"O Kova %d n\u00e3o est\u00e1 instalado correctamente. Volte a instal\u00e1-lo."},
    {"bra", u"O Kova %d n\u00e3o est\u00e1 instalado corretamente. Reinstale o jogo."},
    {"pol", u"Kova %d nie zosta\u0142a poprawnie zainstalowana. Zainstaluj j\u0105 ponownie."},
    {"kor", u"Kova %d is not installed correctly. Please reinstall."},
};

char16_t g_startupText[STARTUP_TEXT_MAX + 1];

// Copies the text into out (at most capacity - 1 units), the first "%d"
// replaced by the number and every "{0}" by the argument when one is given.
void formatWide(char16_t* out, std::size_t capacity, const char16_t* text, int number, const int* argument) {
  std::size_t n = 0;
  bool numberDone = false;
  auto putDecimal = [&](int value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    for (const char* d = digits; *d && n + 1 < capacity; ++d) out[n++] = static_cast<char16_t>(*d);
  };
  for (const char16_t* p = text; p && *p && n + 1 < capacity; ++p) {
    if (!numberDone && p[0] == u'%' && p[1] == u'd') {
      putDecimal(number);
      numberDone = true;
      ++p;
    } else if (argument && p[0] == u'{' && p[1] == u'0' && p[2] == u'}') {
      putDecimal(*argument);
      p += 2;
    } else {
      out[n++] = *p;
    }
  }
  out[n] = u'\0';
}

const char16_t* titleWide() {
  static char16_t title[sizeof GAME_TITLE];
  if (!title[0])
    for (std::size_t i = 0; i < sizeof GAME_TITLE; ++i) title[i] = static_cast<char16_t>(GAME_TITLE[i]);
  return title;
}

// Refuses the start: the start-up message, then the exit path.
[[noreturn]] void refuse(int index) {
  showStartupMessage(index, 1, 1);
  exit(STARTUP_REFUSED_STATUS);
}

}  // namespace

const char* gameTitle() { return GAME_TITLE; }
int gameYear() { return 2004; }

std::uint64_t physicalMemoryMegabytes() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return (static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)) >> 20;
}

std::int32_t memoryBudget(std::uint64_t physicalMegabytes) {
  return physicalMegabytes <= 70 ? 0x2900000 + 0xA00000 : 0x2900000 + 0x2200000;
}

// --- Message boxes and start-up texts -------------------------------------------------

int messageBoxResult(int buttonSet, int pressed) {
  static constexpr int kButtons[6][3] = {
      {MB_ABORT, MB_RETRY, MB_IGNORE}, {MB_OK, -1, -1},      {MB_OK, MB_CANCEL, -1},
      {MB_RETRY, MB_CANCEL, -1},       {MB_YES, MB_NO, -1}, {MB_YES, MB_NO, MB_CANCEL},
  };
  if (buttonSet < 0 || buttonSet > 5 || pressed < 0 || pressed > 2) return MB_CANCEL;
  int result = kButtons[buttonSet][pressed];
  return result < 0 ? MB_CANCEL : result;
}

bool messageBoxEnds(int exitRule, int result) {
  switch (exitRule) {
    case 1: return true;
    case 2: return result == MB_CANCEL;
    case 3: return result == MB_ABORT;
    case 4: return result == MB_NO;
    default: return false;
  }
}

int messageBox(const char16_t* caption, const char16_t* text, int buttonSet, int exitRule) {
  if (buttonSet < 0 || buttonSet > 5) {
    buttonSet = 0;
    exitRule = 1;
  }
  if (!caption) caption = titleWide();
  // A full-screen device would hide the box.
  if (exitRule == 1 && THREAD_isCurrent(THREAD_mainRecord()) && SGR_isDeviceUp()) SGR_releaseDevice();
  int result = messageBoxResult(buttonSet, port::showMessageBox(caption, text, buttonSet));
  if (messageBoxEnds(exitRule, result)) exit(STARTUP_REFUSED_STATUS);
  return result;
}

std::int32_t startupTextId(int index) {
  if (index < 0 || index >= STARTUP_TEXTS) index = 0;
  return kStartupTextIds[index];
}

namespace {
const char16_t* startupTextWith(int index, const char* languageCode, const int* argument) {
  if (index < 0 || index >= STARTUP_TEXTS) index = 0;
  if (!languageCode) {
    languageCode = CONFIG_exists("OPTIONS/TEXT_LANGUAGE") ? CONFIG_getString("OPTIONS/TEXT_LANGUAGE") : nullptr;
    if (!languageCode) languageCode = System::systemLanguageCode();
    if (!languageCode) languageCode = "eng";
  }
  if (System::ensureLanguageDefaults()) {
    GUI::Language* language = GUI::Language::instance();
    const std::int32_t id = kStartupTextIds[index];
    const char16_t* text = id >= 0 && language->select(languageCode) ? language->getWideText(id) : nullptr;
    // An id the language database does not know reads as empty text: the
    // built-in text serves then, so the box never comes up blank.
    if (text && text[0]) {
      formatWide(g_startupText, STARTUP_TEXT_MAX + 1, text, gameYear(), argument);
      return g_startupText;
    }
  }
  const char16_t* text = kFallbackTexts[0].text;
  for (const FallbackText& entry : kFallbackTexts)
    if (std::strcmp(entry.code, languageCode) == 0) text = entry.text;
  formatWide(g_startupText, STARTUP_TEXT_MAX + 1, text, gameYear(), argument);
  return g_startupText;
}
}  // namespace

const char16_t* startupText(int index, const char* languageCode) {
  return startupTextWith(index, languageCode, nullptr);
}

int showStartupMessage(int index, int buttonSet, int exitRule, std::int32_t argument) {
  int value = argument;
  return messageBox(nullptr, startupTextWith(index, nullptr, &value), buttonSet, exitRule);
}

// --- Machine checks -------------------------------------------------------------------

std::int32_t probeGraphicsVersion() {
  if (!port::videoAvailable()) {
    PRINT_debugOutput("Couldn't start video\r\n");
    return 0;
  }
  if (!port::canCreateGL33()) {
    PRINT_debugOutput("Couldn't create an OpenGL 3.3 context\r\n");
    return 0x800;
  }
  return 0x801;
}

bool reserveMemory(std::int32_t megabytes) {
  for (;;) {
    if (megabytes >= 0 && port::reserveAddressSpace(static_cast<std::size_t>(megabytes) << 20)) return true;
    if (showStartupMessage(3, 3, 2, megabytes) != MB_RETRY) return false;
  }
}

const MachineDescription& machineDescription() { return g_machine; }

int checkGraphicsDevice() {
  if (SGR_deviceInfo().usable) return 1;
  refuse(4);
}

void describeMachine() {
  g_machine = MachineDescription{};
  CPU_detect();
  const CpuInfo* cpu = CPU_getInfo();
  g_machine.cpuMHz = static_cast<std::uint32_t>(cpu->clockHz / 1000000u);
  if (std::strcmp(cpu->vendor, "AuthenticAMD") == 0) g_machine.cpuMaker = 1;
  else if (std::strcmp(cpu->vendor, "CyrixInstead") == 0) g_machine.cpuMaker = 2;
  g_machine.hasTimeStampCounter = cpu->tsc ? 1 : 0;
  g_machine.constant4 = 4;
  g_machine.physicalMB = static_cast<std::uint32_t>(physicalMemoryMegabytes());
  SGR_setWindowed(CONFIG_getInt("WINDOWED") != 0 ? 1 : 0);
  // The headless run makes no device and draws nothing.
  SGR_setHeadless(CONFIG_getInt("NO_RENDER") != 0);
  SGR_probeDevice();
  checkGraphicsDevice();
}

// --- Bring-up -------------------------------------------------------------------------

void initCore() {
  PRINT_init();
  THREAD_initMain();
  std::uint64_t megabytes = physicalMemoryMegabytes();
  g_memoryBudget = memoryBudget(megabytes);
  if (megabytes <= 70) {
    CONFIG_setInt("HALFSIZE_TEXTURES", 1);
    SGR_setTextureBudget(0x600000);
  } else {
    SGR_setTextureBudget(0x1200000);
  }
  if (MEM_init(g_memoryBudget) == 0) refuse(5);
  initMemoryLog(g_memoryBudget, false);
  // Virtual time: VIRTUAL_TIME when given, else on for auto-exit soak runs, so
  // an unattended run does not depend on the wall clock and nothing sleeps.
  bool virtualTime = CONFIG_exists("VIRTUAL_TIME") ? CONFIG_getInt("VIRTUAL_TIME") != 0
                                                   : CONFIG_getInt("AUTO_EXIT_ENABLED") != 0;
  // The machines of a linked match move their timers together (also when the
  // online service's pages set the match up), and the lobby walk-through
  // waits on a real server: real time.
  const bool linked = (CONFIG_getInt("COMM_DIRECT_CONNECT") == 1 &&
                       (CONFIG_getInt("COMM_LAN_TEST") == 1 || CONFIG_getInt("COMM_IP_CONNECT") == 1 ||
                        CONFIG_getInt("COMM_MODEM_CONNECT") == 1 || CONFIG_getInt("COMM_LOBBY_CONNECT") == 1)) ||
                      CONFIG_getInt("LAUNCH_ZEPH") == 1;
  if (linked && virtualTime) {
    PRINT_alert("VIRTUAL_TIME ignored: a linked match or the lobby runs on real time\n");
    virtualTime = false;
  }
  TIMER_setManual(virtualTime);
  BE_setVirtualTime(virtualTime);
  TIMER_init(TIMER_frequency());
  FILESYS_init(0, 0);
  // The heaps live until the process ends.
  EXIT_removeHandler(MEM_teardown);
}

void initPlatform() {
  System::initDisplayModes();
  initCore();
  setFocusLost(false);
  setSystemKeyCallback(1, nullptr);
  const int bits = port::desktopBitsPerPixel();
  if (bits >= 1 && bits <= 7) refuse(2);
  if (CONFIG_getInt("NO_RENDER") != 0) {
    // A run that draws nothing makes no device and needs no OpenGL (loading
    // the driver and making a context is most of the start-up's time): video
    // is held up as the probe holds it, for the window and its messages.
    if (!port::videoInit()) {
      PRINT_debugOutput("Couldn't start video\r\n");
      refuse(6);
    }
  } else if (probeGraphicsVersion() <= 0x800) {
    refuse(6);
  }
  reserveMemory(280);
}

void bootstrap(int argc, const char* const* argv) {
  CONFIG_importRegistry(kRegistryKey, nullptr);
  CONFIG_applyCommandLine(argc, argv, nullptr);
  forgetFolders();
  // A headless match run (no front end) has no window to raise.
  checkSingleInstance(GAME_TITLE, true, CONFIG_getInt("SKIP_FE") != 0);
  initPlatform();
  initDataRoots();
  // Databases are found over the data roots, as every data file is, and the
  // language tables take their texts from the language database.
  GUI::Language::setFileCheck(&fileExists);
  DB::PELUX::setPathResolver(&resolvePathInPlace);
  AUDIO_setFileServices({&fileExists, &loadFileWithSize, &resolvePathInPlace, &openFile, &closeFile});
  STREAMPLAYER_setPathResolver(&resolvePathInPlace);
  // The music finds the user's tunes in the save folder and shows the
  // now-playing movie on the menus.
  MusicHost music;
  music.saveFolder = &getSaveFolder;
  music.createFolder = &createDirectoryPath;
  music.loadMovie = &ZYM_loadMovie;
  MUSIC_setHost(music);
  // The jukebox's tunes lie in the save folder; its converter only beside the game.
  JukeboxHost jukebox;
  jukebox.saveFolder = &getSaveFolder;
  jukebox.installRoot = &installRoot;
  JUKEBOX_setHost(jukebox);
  static const GUI::LanguageTextSource kTexts = {
      [](const char* path) { return DB::PELUX::setLanguage(path); },
      [](std::int32_t id, System::KovaString* out) { return DB::PELUX::lookupText(id, out); }};
  GUI::Language::setTextSource(&kTexts);
  // The menu host reads the game link's state and the match's pause; the
  // highlight reel turns its overlay on and off.
  static const UiHostServices kMenuHost = [] {
    UiHostServices services{};
    services.linkControl = [](std::int32_t command) { return static_cast<std::int32_t>(COMM_control(command, 0, 0)); };
    services.matchPaused = [] { return BE_isPaused(); };
    services.popupShowing = &GUI::PopupManager::isShowing;
    services.confineCursor = [](bool on, std::int32_t x, std::int32_t y) {
      port::Window* window = gameWindow();
      if (!window) return;
      int width = 0, height = 0;
      port::windowSize(window, &width, &height);
      port::cursorConfine(window, on, x * width / 2048, y * height / 2048);
    };
    return services;
  }();
  UIHOST_setServices(&kMenuHost);
  // The menus' handlers end the front end and the program through the flow,
  // find the movie archives over the data roots and hand over to the match
  // and back.
  static const FeShellServices kFrontEndShell{
      &FE_requestQuit,
      &fileExists,
      &isFrontEndActive,
      &setFrontEndActive,
      &BE_setExitCode,
      &BE_markReplayEntered,
      &BE_clearReplayEntered,
      [](const GUI::UrlParams& params) { Options::instance().apply(params); },
      [] { return Options::instance().snapshot(); },
      [] { Options::instance().SaveOnlineOptions(); },
      &BE_loadMatchArchives,
      [](const char* nameSpace, const char* path, std::int32_t* size) {
        return loadFileWithSize(nameSpace, path, 0, size, false);
      },
      &BE_startReplayView,
      &BE_stopReplayView,
      &BE_setReplaySpeed,
      &BE_advanceReplay,
      &BE_replayPercentExact,
      &BE_setReplayPercent,
      [](bool on) { BE_postFlowRequest(on ? 4 : 5); },
      &BE_isReplayEntered,
      [](const char* path, const void* data, std::int32_t length) { return saveFile(path, data, length); },
      &cursorShown,
      &showCursor,
      &resolvePath,
      [] { Options::instance().RestoreOnlineOptions(); },
      &System::startOnlineLobbyFlow};
  FE_setShellServices(&kFrontEndShell);
  // The online service's pages run on the main thread until they ask to
  // play or quit, or the window is closed; the match glue reads the quit
  // marks the in-match menus keep.
  Browser::BrowserServices pages;
  pages.runPeriodicTasks = [] { SYNCTASK_run(0); };
  pages.updateAudio = [] { AUDIO_update(1, true); };
  pages.isFrontEndActive = [] {
    System::pumpMessages();
    return !System::quitRequested();
  };
  pages.startMusic = [] { MUSIC_isActive(); };
  pages.song = [](std::u16string* artist, std::u16string* title, std::u16string* album) {
    const std::int32_t song = MUSIC_currentSong();
    if (song < 0 || MUSIC_isIdle()) return false;
    const auto widen = [](const char* text) {
      std::u16string out;
      for (; text && *text; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
      return out;
    };
    *artist = widen(MUSIC_songArtist(song));
    *title = widen(MUSIC_songTitle(song));
    *album = widen(MUSIC_songAlbum(song));
    return true;
  };
  Browser::FEBROWSER_setServices(pages);
  MmServices glue;
  glue.quitMark = FE_matchQuitMark;
  MM_setServices(glue);
  // The director opens the replay screen when the match enters the replay.
  CHOREO_setReplayScreenEntry([] { FEREPLAY::Instance()->EnterReplayScreen(); });
  CHOREO_setMenuOverlay(ZYMINTEGRATION_SetActive);
  // The director raises, closes and clears the front end's popups.
  static const ChoreoPopupServices kPopups{&GUI::PopupManager::show, &GUI::PopupManager::next,
                                           &GUI::PopupManager::reset};
  CHOREO_setPopupServices(&kPopups);
  // Saves go to the user's save folder; the save system finds its data files
  // over the data roots; profiles carry the options as their snapshot text.
  GUI::MEMCARD_setSaveFolderSource(&getSaveFolder);
  static const GUI::GuioServices kSaveServices = [] {
    GUI::GuioServices services{};
    services.loadDataFile = [](const char* path, std::int32_t* size) {
      return loadFileWithSize("GUI", path, 0, size, false);
    };
    services.documentsFolder = &getDocumentsFolder;
    // A loaded replay file is watched on the replay screen.
    services.replayLoad = [](const std::uint8_t* payload, std::uint32_t size) {
      return FEREPLAY::Instance()->LoadReplay(payload, size);
    };
    services.replaySize = &REP_replayFileSize;
    services.replayWrite = &REP_writeReplayFile;
    // Careers and tournaments save the competition manager's season block.
    services.careerWrite = &TM::SeasonBlock::write;
    services.careerRead = &TM::SeasonBlock::read;
    // The link feature's team and match files and its results.
    services.linkExport = &TRELIS_saveExport;
    services.linkRelease = &TRELIS_saveRelease;
    services.linkImport = &TRELIS_importText;
    return services;
  }();
  GUI::GUIO_setServices(&kSaveServices);
  // The virtual attributes count a career's days from its calendar.
  DB::PELUX::setCareerDateSource([](DB::PELUX::CareerDate* date) {
    if (!TM::CompetitionControl::exists()) return false;
    const TM::CompetitionControl* control = TM::CompetitionControl::instance();
    if (control->mode() != TM::CompetitionControl::MODE_CAREER || !control->started()) return false;
    control->currentDate(&date->day, &date->month, &date->yearOffset);
    date->yearsPlayed = control->seasonCount();
    return true;
  });
  // A player's contract status is the one his growth row stores.
  DB::PELUX::setContractStatusSource(
      [](std::int32_t playerId) { return TM::DebugDB::instance()->contractStatusOf(playerId); });
  static const GUI::ProfileServices kProfileServices = [] {
    GUI::ProfileServices services{};
    services.optionsSnapshot = [] { return Options::instance().snapshot(); };
    services.applyOptions = [](const char* text, std::size_t length) { Options::instance().query(text, length); };
    services.setPlayDefaults = [](GUI::Profile* profile) { SETPLAY_setProfileDefaults(profile); };
    return services;
  }();
  GUI::PROFILES_setServices(&kProfileServices);
  // A linked match plays the set-play choice table's defaults on both machines
  // and gives a human who never presses its shorter deadlines.
  RESTART_setLinkQuery([] { return COMM_control(14, 0, 0) != 0; });
  // The start-of-game exchange sets the linked rates, reads "System/version.txt"
  // and ends with the options' exchange of the menus.
  Comm::FecommServices linkServices;
  linkServices.setLinkedRates = [] {
    BE_setStepWeight(1);
    BE_setSimRate(50);
    BE_setInputRate(30);
  };
  linkServices.inputRate = &BE_inputRate;
  linkServices.setInputRate = [](std::int32_t rate) { BE_setInputRate(rate); };
  linkServices.exchangeOptions = &FEONLINE_xferOptions;
  linkServices.readVersion = [](char* out, std::int32_t capacity) {
    return loadFileInto("System/version.txt", out, capacity);
  };
  Comm::FrontEndExchange::setServices(linkServices);
  SETPLAY_setCameraHook([](std::int32_t index, std::int32_t value) { CAM_setParam(index, value); });
  // The match scene draws from the presentation's camera and recorded ticks.
  static const SceneServices kSceneServices = {
      [] { return CHOREO_isSceneHidden(); },
      [] { return EXCITE_getLevel(); },
      [] { return CAM_getType(); },
      [](SceneCamera* out) {
        const CameraView* v = CAM_getView();
        if (!v) return false;
        std::memcpy(out->eye, v->eye, sizeof out->eye);
        out->heading = v->heading;
        out->pitch = v->pitch;
        out->roll = v->roll;
        out->fov = v->fov;
        out->nearPlane = v->nearPlane;
        out->farPlane = v->farPlane;
        return true;
      },
      [](SceneCamera* out) {
        const Pres::Snapshot *older, *newer;
        std::int32_t fraction;
        REP_getFrameBlend(&older, &newer, &fraction);
        if (!older || !newer || !CAM_getView()) return false;
        REP_interpolateView(out->eye, &out->heading, &out->pitch, &out->fov, &out->roll, &out->nearPlane,
                            &out->farPlane, fraction);
        return true;
      },
      [] { return REP_isPlaying(); },
      [] { return REP_getFrameMatchTick(); },
      [](SceneObjects* out) {
        const Pres::Snapshot *older, *newer;
        std::int32_t fraction;
        REP_getFrameBlend(&older, &newer, &fraction);
        if (!older || !newer) return false;
        float headings[2][11], linesmen[2], referee;
        std::int32_t netGoal = 0, netRegion = 0;
        REP_interpolateObjects(out->side[0], headings[0], out->side[1], headings[1], out->linesmen, linesmen,
                               out->referee, &referee, out->ball, out->ballOrientation, &netGoal, &netRegion);
        for (int side = 0; side < 2; ++side) out->count[side] = Pres::REP_sideCount(older->flags, side);
        return true;
      },
      [] { return gameCounter(); },
      [](std::int32_t rates[3]) {
        rates[0] = BE_simRate();
        rates[1] = BE_stepWeight();
        rates[2] = BE_inputRate();
      },
      [](const std::int32_t rates[3]) {
        BE_setSimRate(rates[0]);
        BE_setStepWeight(rates[1]);
        BE_setInputRate(rates[2]);
      },
      [] { return COMM_control(14, 0, 0) != 0; },
      [] { return CHOREO_getKValue(); },
      []() -> const std::uint32_t* {
        const std::uint32_t* words = nullptr;
        REP_getNetState(&words);
        return words;
      },
      [](std::int32_t* tick, std::int32_t* fraction) {
        *tick = REP_getFrameMatchTick();
        *fraction = REP_getFrameBlend() & 0xFFFF;
      },
      [](int figure, void* bones) { return REP_figurePose(figure, static_cast<Animation::PoseBuffer*>(bones)); },
      [] { return BE_frameDelta(); },
      [](bool step, SceneCamera* out) {
        if (step) System::updateDebugCamera();
        System::getDebugCameraView(&out->pitch, &out->heading, &out->roll, &out->eye[0], &out->eye[1], &out->eye[2]);
        System::getDebugCameraLens(&out->fov, nullptr, nullptr);
      },
      [] { SGRMETRICS_update(); },
      [] { SGRMETRICS_draw(); },
      [] { return BE_gameFlowState(); },
      [] { return NIS_isRunning(); },
      [] { System::initDebugCamera(); },
  };
  SCENE_setServices(&kSceneServices);
  // A transition started in a pause shows the picture grabbed before it.
  TRANSITION_setMatchPausedQuery(CHOREO_isMatchPaused);
  // The floodlights' glow is drawn by the camera's situation.
  RMPARTICLES_setCameraSituationQuery(CAM_getSituation);
  SNIPER_setCameraHooks([](std::int32_t situation, std::int32_t how) { CAM_setSituation(situation, how); },
                        [](std::int32_t index, std::int32_t value) { CAM_setParam(index, value); });
  // The line-up fits its formation with the team AI's formations and solver.
  ROSTER_setFormationSource(&FORMATION_getByListIndex);
  ROSTER_setAssignSolver(&ASSIGN_solve);
  // Its playing cost is the match's position-fit cost.
  ROSTER_setPlayingCost(&SUBS_positionCost);
  // The animation set-up registers its sequence menu with the tweak registry.
  Animation::SetTweakRegistration([](const char* path, const char* group) { Ostrel::TweakerSystem::Remove(path, group); });
  // Movies play their sound through the sound library's streams.
  AV::setMovieSound(SND_movieSound());
  // Text in the scene's textures (kit names) is drawn by the menu host's font engine.
  SGR_setTextRenderer(ZYMAUX_renderSceneText);
  // The kits' fonts join that engine's faces for the length of a match scene.
  SGR_setFontRegistry(ZYMAUX_addSceneFont, ZYMAUX_removeSceneFont);
}

void loadConfigFiles() {
  CONFIG_loadIniArchive("config.dat");
  for (const char* name : {"common.ini", "ai.ini", "sku.ini", "product.ini", "locale.ini", "user.ini"})
    CONFIG_loadIniFile(name, nullptr);
  CONFIG_bindInt("OPTIONS/DIFFICULTY_LEVEL", &g_options.difficultyLevel);
  CONFIG_bindInt("OPTIONS/VISUALINDICATORS", &g_options.visualIndicators);
  CONFIG_bindInt("OPTIONS/GAMEMODE", &g_options.gameMode);
  CONFIG_bindInt("OPTIONS/GAME_SPEED", &g_options.gameSpeed);
  CONFIG_bindInt("OPTIONS/HALF_LENGTH", &g_options.halfLength);
  CONFIG_bindInt("OPTIONS/TIMEDISPLAY", &g_options.timeDisplay);
  CONFIG_bindInt("OPTIONS/FATIGUEINDICATOR", &g_options.fatigueIndicator);
  CONFIG_bindInt("OPTIONS/RUNINDICATORS", &g_options.runIndicators);
  CONFIG_bindInt("OPTIONS/RADAR", &g_options.radar);
  CONFIG_bindInt("OPTIONS/LEAGUE_TIE_GAME", &g_options.leagueTieGame);
  CONFIG_bindInt("INTERPOLATION_OFF", &g_options.interpolationOff);
}

namespace {

// The scene fonts' files, read whole under the tag "Fonts".
void* readFontFile(const char* name, std::size_t* size) {
  std::int32_t stored = 0;
  void* block = System::loadFileWithSize("Fonts", name, 0, &stored, false);
  *size = block && stored > 0 ? static_cast<std::size_t>(stored) : 0;
  return block;
}

// The soak presets: SOAK_LOOPING wins over SOAK_NEVERENDING_GAME.
void applySoakPresets() {
  if (CONFIG_getInt("SOAK_LOOPING") == 1) {
    CONFIG_setInt("SUPER_SOAK", 1);
    CONFIG_setInt("AUTO_BUTTON_PRESSES", 1);
    CONFIG_setInt("SGR_DISABLE_PERFORMANCE_STATS", 0);
    CONFIG_setInt("SUPER_SOAK_ALL_TEAMS_STADIUMS", 1);
    CONFIG_setInt("SUPER_SOAK_ALL_TEAMS_STADIUMS_START_TEAM", 1);
    CONFIG_setInt("SUPER_SOAK_ALL_TEAMS_STADIUMS_END_TEAM", 2150);
    SPCH_setFlag(0);
  } else if (CONFIG_getInt("SOAK_NEVERENDING_GAME") == 1) {
    CONFIG_setInt("AUTO_BUTTON_PRESSES", 1);
    CONFIG_setInt("SKIP_FE", 1);
    CONFIG_setInt("STADIUM_MODEL", 13);
    CONFIG_setInt("HOME_TEAM", 1);
    CONFIG_setInt("AWAY_TEAM", 11);
    CONFIG_setInt("NEVERENDING_GAME", 1);
    SPCH_setFlag(0);
  }
}

}  // namespace

void init(int argc, const char* const* argv) {
  // Pictures named by a relative pattern go to the folder the game was started
  // in (start-up moves to the install folder).
  char launchFolder[4096] = "";
  if (!getcwd(launchFolder, sizeof launchFolder)) launchFolder[0] = 0;
  CONFIG_create();
  bootstrap(argc, argv);
  CONFIG_setInt("MEM_TOTAL_ALLOC", g_memoryBudget);
  ASYNCFILE_init(20, 0);
  CONFIG_setFileAccess(&kConfigFiles);
  CONFIG_loadIniArchive("data\\cmn\\ini.big");
  CONFIG_loadIniArchive("data\\cmn\\ini_pc.big");
  Options::instance().applyDefaults();
  loadConfigFiles();
  System::AsynchLoader::create(nullptr, 500);
  System::AsynchLoader::setResolver(resolvePath);
  System::AsynchLoader::loadIndex("data/kova.fat", 300);
  setAutoExit(CONFIG_getInt("AUTO_EXIT_ENABLED") != 0, CONFIG_getInt("AUTO_EXIT_FE_PASSES"),
              CONFIG_getInt("AUTO_EXIT_BE_PASSES"), CONFIG_getInt("AUTO_EXIT_TIMEOUT_IN_FRAMES"),
              !CONFIG_exists("AUTO_EXIT_TIMEOUT_IN_FRAMES"));
  EXCITE_setContext(TIMER_frequency());
  CONFIG_applyCommandLine(argc, argv, nullptr);
  if (System::isAutoExitOn()) System::watchWhistles();
  System::initDisplayModes();
  describeMachine();
  openGameWindow();
  // A run given "SIMRAND_SEED" draws the same platform numbers each time (a
  // career's first club interest and objectives come from them); else the clock.
  const auto stamp = CONFIG_exists("SIMRAND_SEED") ? static_cast<std::uint32_t>(CONFIG_getInt("SIMRAND_SEED"))
                                                   : static_cast<std::uint32_t>(CPU_cycles());
  MATH_seedRandom(stamp);
  MATH_seedSimRandom(stamp);
  WV_setProductId();
  // A single frame number reads as an integer key: take the value as text.
  char frames[256] = "";
  CONFIG_formatValue("SCREENSHOT_FRAMES", frames, sizeof frames);
  SGR_setScreenshotFrames(frames);
  char frontEndFrames[256] = "";
  CONFIG_formatValue("SCREENSHOT_FE_FRAMES", frontEndFrames, sizeof frontEndFrames);
  SGR_setFrontEndScreenshotFrames(frontEndFrames);
  const char* pattern = CONFIG_getString("SCREENSHOT_PATH");
  if (!pattern || !*pattern) pattern = "shot_%05d.png";
  const std::string shots = pattern[0] == '/' || !launchFolder[0] ? std::string(pattern)
                                                                   : std::string(launchFolder) + "/" + pattern;
  SGR_setScreenshotPath(shots.c_str());
  SGSM_startup();
  SCENEFONT_setReader(readFontFile);
  SCENEFONT_startup();
  DB::PELUX::ItemPool::create();
  applySoakPresets();
  SGR_showStats(CONFIG_getInt("SGR_DISABLE_PERFORMANCE_STATS") == 0 ? 1 : 0);
  System::AsynchLoader::open(100);
  EXIT_addHandler(onExit);
}

void onExit() {
  CONFIG_setFileAccess(nullptr);
  CONFIG_destroy();
  setLoadingAllowed(false);
  setFocusLost(true);
  ASYNCFILE_shutdown();
  for (int slot = 1; slot <= 15; ++slot) HEAP_destroy(slot);
  if (port::Window* window = gameWindow()) port::cursorClip(window, false);
  restoreInputMethod();
}

void exit(int status) {
  SYNCTASK_remove(focusLoop);
  removeFocusListener(onWindowFocus);
  System::restoreScreenSaver();
  EXIT_exit(status);
}

// --- Report texts ---------------------------------------------------------------------

int appendText(char* buffer, std::size_t capacity, const char* text) {
  if (!text) return 0;
  if (!buffer || capacity == 0) return -1;
  const std::size_t used = strnlen(buffer, capacity);
  const std::size_t length = std::strlen(text);
  if (used >= capacity || used + length + 1 > capacity) return -1;
  std::memcpy(buffer + used, text, length + 1);
  return 0;
}

int appendKeyValue(char* buffer, std::size_t capacity, const char* key, const char* value) {
  if (!key || !value) return -2;
  // The report quotes values with '; a quote inside would end the value and
  // let the rest pass as further keys.
  if (std::strchr(value, '\'')) return -3;
  // A pair is at most 99 characters; a longer one is refused rather than cut,
  // which would drop its closing quote.
  char pair[100];
  const int length = std::snprintf(pair, sizeof pair, "%s '%s' ", key, value);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof pair) return -1;
  return appendText(buffer, capacity, pair);
}

int appendKeyInt(char* buffer, std::size_t capacity, const char* key, std::int32_t value) {
  if (!key) return -2;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
  return appendKeyValue(buffer, capacity, key, digits);
}

int appendIndexedKeyInt(char* buffer, std::size_t capacity, std::int32_t index, const char* key, std::int32_t value) {
  if (!key) return -2;
  if (std::strlen(key) >= 30) return -1;
  char indexed[48];
  std::snprintf(indexed, sizeof indexed, "%s%d", key, static_cast<int>(index));
  return appendKeyInt(buffer, capacity, indexed, value);
}

std::uint32_t packedTime() {
  std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  return packStampTime(local.tm_sec, local.tm_min, local.tm_hour, local.tm_mday, local.tm_mon, local.tm_year);
}

}  // namespace System
