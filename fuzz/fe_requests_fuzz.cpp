// The menus' requests from untrusted movies: the input is the parameter text
// of a request sent to every registered data and command handler, with the
// shipped database loaded, a save folder holding damaged and empty files and
// a loaded match (rosters, statistics, ten goals and ten bookings, some naming
// players or sides not in the match) and a LAN link that reaches no network in
// place, and a season of the first division running (started again whenever
// an input ended it); each handler returns. Every
// popup kind is composed too, without data and with the input's first bytes as
// its data, and every 3D view is called with the input's first bytes as its
// rectangle. The link screens' and the debugger's names run again with no
// match left to be played and on a running season (started from the shipped
// scripts, and again once it has run out). The career screens' names run
// once more on a career of club 1 and with the loaded match's home side on
// the pitch. The 3D player viewer runs once more on the recording graphics
// device: started, updated and drawn with the input as its keys and
// rectangle, then shut down.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <string>

#include "competitions/tm_control_facade.h"
#include "competitions/tm_random.h"
#include "competitions/tm_teamselect.h"
#include "db/memcard.h"
#include "db/profiles.h"
#include "db/savesys.h"
#include "frontend/fe_lan.h"
#include "frontend/fe_popups.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/stats.h"
#include "online/gamelink/localnet.h"
#include "gfx/device.h"
#include "platform/guirequests.h"
#include "port/recdevice.h"
#include "port/window.h"
#include "scene/core/sgr.h"
#include "shipped_fuzz_setup.h"

namespace {

// A save folder of this process: a damaged profile, an empty roster and a
// file of no known kind.
const char* saveFolder() {
  static char folder[] = "/tmp/kova_fe_requests_XXXXXX";
  static const bool made = [] {
    if (!mkdtemp(folder)) return false;
    // The folder goes with the process.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
    const std::string user = std::string(folder) + "/user/";
    if (mkdir(user.c_str(), 0700) != 0) return false;
    const struct {
      const char* name;
      const char* bytes;
    } files[] = {{"profile0", "damaged profile bytes"}, {"roster0", ""}, {"notes.txt", "\xff\xfe"}};
    for (const auto& f : files)
      if (std::FILE* out = std::fopen((user + f.name).c_str(), "wb")) {
        std::fputs(f.bytes, out);
        std::fclose(out);
      }
    return true;
  }();
  return made ? folder : "";
}

void loadMatch();

// The names of the link screens and the debugger, in both tables.
const char* const kCompetitionData[] = {"data_fe_debugger_check", "data_fe_debugger", "data_screen_flow",
                                        "trelis_match_save_pending", "trelis_num_free_teams",
                                        "trelis_imported_team_status"};
const char* const kCompetitionCommands[] = {"game_fe_debugger", "trelis_match_save", "save_trelis_results_file",
                                            "purge_trelis_results_file", "trelis_check_for_match_team_removal"};

// The career screens' names: team management, training, news, transfers and
// the squad lists.
const char* const kCareerData[] = {
    "data_tm_tactics", "data_tm_formation", "data_tm_sub", "data_tm_kick", "data_fe_ingame_sub",
    "data_tm_fe_tactics", "data_tm_fe_kick", "data_tm_fe_swap", "data_training_central", "data_team_train",
    "data_train_roster", "data_got_enough_players", "data_names_news", "data_ticker", "data_player_bio",
    "data_transfers", "data_club_interest", "submit_bid", "data_submit_accept", "data_cpu_bid_accept",
    "data_allow_negotiate", "data_release_accept", "data_team_bio", "data_player_swap", "data_injuries",
    "data_player_picture"};
const char* const kCareerCommands[] = {"game_tactics", "game_sub", "game_tm_kick", "game_fe_ingame_sub",
                                       "game_tm_fe_tactics", "game_tm_fe_kick", "game_fe_sub",
                                       "game_training_central", "game_team_train", "game_train_roster",
                                       "game_career_objectives", "career_transfer"};

void careerPass(const std::string& parameters) {
  TM::CompetitionControl* control = TM::CompetitionControl::instance();
  TM::Season* season = control->season();
  if (control->mode() != TM::CompetitionControl::MODE_CAREER || !season || season->currentMatch() < 0) {
    if (control->started()) control->end();
    control->setModeByName("career");
    const std::int32_t team = 1;
    control->start(13, &team, 1);
  }
  // The home side's first eleven on the pitch.
  g_teams[0].side = 0;
  g_teams[0].playerCount = 11;
  for (int i = 0; i < 11; ++i) {
    g_players[i].playerId = 100 + i;
    g_players[i].role = i;
    g_players[i].team = &g_teams[0];
    g_teams[0].players[i] = &g_players[i];
  }
  // A player bio first selects a player, so the transfer names act too.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      System::KovaString bio;
      GUI::dataRequest("data_player_bio?playerID=1&teamID=2", bio);
    }
    for (const char* name : kCareerData) {
      System::KovaString reply;
      GUI::dataRequest((std::string(name) + "?" + parameters).c_str(), reply);
    }
  }
  for (const char* name : kCareerCommands) GUI::gameCommand(name, parameters.c_str());
  g_teams[0].playerCount = 0;
}

void competitionPass(const std::string& parameters) {
  for (const char* name : kCompetitionData) {
    System::KovaString reply;
    GUI::dataRequest((std::string(name) + "?" + parameters).c_str(), reply);
  }
  for (const char* name : kCompetitionCommands) GUI::gameCommand(name, parameters.c_str());
}

// A season of the first division with club 1 as the user's, unless one with
// a match left runs.
void ensureSeason() {
  TM::CompetitionControl* control = TM::CompetitionControl::instance();
  TM::Season* season = control->season();
  if (season && season->currentMatch() >= 0) return;
  if (control->started()) control->end();
  control->setModeByName("season");
  const std::int32_t team = 1;
  control->start(13, &team, 1);
}

bool openShipped() {
  static const bool ok = [] {
    if (!FUZZ_openShippedDatabase()) return false;
    TM::TeamSelect::instance()->buildTeamLeagues();
    GUI::MEMCARD_setSaveFolderSource(&saveFolder);
    GUI::GUIO_setClock([] { return 250; }, [](std::int32_t) {});
    GUI::GUIO::instance()->setUp();
    TM::setDataFolderLoader(KOVA_GAME_DATA);
    loadMatch();
    // Two loaded profiles for the profile and set-piece screens.
    for (const char* name : {"Ann", "Bo"}) {
      GUI::Profile profile;
      profile.makeDefault();
      profile.setName(name);
      GUI::ProfileManager::instance()->addProfile(profile);
    }
    // The LAN screens drive a link of their own that reaches no network: it
    // opens no socket and advertises into a table of its own.
    static Comm::LocalNet* net = new Comm::LocalNet();
    FELAN_useLink(&net->add(COMM_TYPE_LAN, 0), nullptr);
    return *saveFolder() != 0;
  }();
  return ok;
}

void loadMatch() {
  STATS_reset();
  for (int side = 0; side < 2; ++side) {
    MatchRoster::Side* s = MATCHROSTER_getSide(side);
    s->teamTextA.assign(side == 0 ? "Harbour Rovers" : "Vale Athletic");
    s->teamTextB.assign(side == 0 ? "HARB" : "VALE");
    // The away side's squad is left empty.
    for (int slot = 0; slot < ROSTER_SLOTS && side == 0; ++slot) {
      s->slots[slot].playerId = 100 + slot;
      s->slots[slot].values[0] = slot + 1;
      s->slots[slot].names[1].assign("Full Name");
      s->slots[slot].names[2].assign("Surname");
    }
  }
  for (int i = 0; i < 10; ++i) {
    GoalEntry& g = g_statistics.goalLog[g_statistics.goalCount++];
    g.flags = static_cast<std::uint8_t>(i * 37);
    g.playerId = i % 3 == 0 ? -5 : 100 + i;
    g.seconds = static_cast<std::uint16_t>(i * 7000);
    CardEntry& c = g_statistics.cardLog[g_statistics.cardCount++];
    c.flags = static_cast<std::uint8_t>(i * 53);
    c.playerId = i % 4 == 0 ? 99999 : 100 + i;
    c.seconds = static_cast<std::uint16_t>(65535 - i);
  }
  g_statistics.injuryLog[0] = InjuryEntry{7, 200, 9, 12};
  g_statistics.injuryCount = 1;
}

// The renderer on the recording back-end (no display), up for one pass
// only, so the other views keep being called without one.
bool recordingRenderer() {
  static port::gfx::Recorder recorder;
  static const bool video = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!port::videoInit()) return false;
    port::gfx::Recorder::install(&recorder);
    VEXL::SetDriverFactory(port::gfx::createRecordingDriver);
    return true;
  }();
  if (!video) return false;
  recorder.take();
  SGR_setHeadless(false);
  SGR_setWindow(nullptr);
  SGR_setWindowed(1);
  SGR_setDisplayMode(640, 480, 32, 32, 16, 1);
  SGR_init();
  return SGR_isInitialised();
}

// The 3D controls that draw or set the renderer's viewports, with the random
// rectangle inside a frame.
void viewerPass(const std::string& parameters, const float rect[4]) {
  if (!recordingRenderer()) return;
  GUI::gameCommand("game_3Dplayer_init", parameters.c_str());
  GUI::gameCommand("game_3Dplayer_update", parameters.c_str());
  SGR_beginFrame(1);
  GUI::customControl("3D_player", rect[0], rect[1], rect[2], rect[3]);
  GUI::customControl("3d_picinpic", rect[0], rect[1], rect[2], rect[3]);
  SGR_endFrame();
  GUI::gameCommand("game_3Dplayer_shutdown", "1");
  SGR_shutdown();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!openShipped()) std::abort();
  const std::string parameters(reinterpret_cast<const char*>(data), size);
  // The first input finds no competition (an empty fixture record).
  competitionPass(parameters);
  ensureSeason();
  for (int i = 0; i < GUI::dataCount(); ++i) {
    System::KovaString reply;
    GUI::dataRequest((std::string(GUI::dataName(i)) + "?" + parameters).c_str(), reply);
  }
  for (int i = 0; i < GUI::commandCount(); ++i) {
    const std::string name = GUI::commandName(i);
    // The program's own end is left alone.
    if (name == "game_exit_to_windows") continue;
    GUI::gameCommand(name.c_str(), parameters.c_str());
  }
  ensureSeason();
  competitionPass(parameters);
  careerPass(parameters);
  ensureSeason();
  // The 3D views draw nothing without a renderer, whatever the rectangle.
  float rect[4] = {};
  std::memcpy(rect, data, size < sizeof rect ? size : sizeof rect);
  for (int i = 0; i < GUI::threeDCount(); ++i) GUI::customControl(GUI::threeDName(i), rect[0], rect[1], rect[2], rect[3]);
  viewerPass(parameters, rect);
  std::int32_t words[3] = {};
  std::memcpy(words, data, size < sizeof words ? size : sizeof words);
  for (std::int32_t kind = -1; kind <= GUI::PopupManager::KINDS; ++kind) {
    GUI::PopupManager::compose(kind, nullptr);
    GUI::PopupManager::compose(kind, words);
  }
  return 0;
}
