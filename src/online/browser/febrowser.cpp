/*
 * Runs a session in which an outside browser engine shows the online pages and the pages drive the
 * game through an automation object. FEBROWSER_run makes the engine, lends it the object and pumps
 * until a page's call changes the state in the Session, which the object and the loop share. Calls
 * from the pages mostly store a text or setting and hand it on to the matchmaking glue or the
 * match settings. A play request leaves the engine up, so that results can be sent through it
 * after the match; a quit releases it. Hooks and factory are set from outside and are looked up
 * when needed, so they must be in place before the run.
 */
#include "online/browser/febrowser.h"

#include <cstdlib>
#include <cstring>

#include "db/lists.h"
#include "online/browser/mmglue.h"
#include "online/browser/zephscript.h"
#include "online/gamelink/gamelink.h"
#include "platform/config.h"
#include "platform/print.h"

namespace Browser {

namespace {

BrowserServices g_services;
EngineFactory* g_factory = nullptr;

// All three objects exist or none does: up turns true only after the last one is made, and a
// failure on the way undoes the earlier ones.
struct Engine {
  std::unique_ptr<HostObject> host;
  std::unique_ptr<ResultsObject> results;
  std::unique_ptr<ThirdObject> third;
  bool up = false;
};
Engine g_engine;

Session* g_session = nullptr;  // the running session, for the song announcement
std::u16string g_lastSong;
bool g_songKnown = false;

// Widens byte by byte, with no decoding of multi-byte text. The step through unsigned char stops
// sign extension: byte 0xE9 becomes 0x00E9, where a signed char would give 0xFFE9. Null gives an
// empty text.
std::u16string widen(const char* text) {
  std::u16string out;
  for (; text && *text; ++text) out += static_cast<char16_t>(static_cast<unsigned char>(*text));
  return out;
}

void log(const char* text) { PRINT_print(PRINT_CONNECTION, "%s", text); }

// A factory that was set wins over the default; the result may still be null, which
// FEBROWSER_createEngine takes as no engine.
EngineFactory* factory() {
  if (g_factory) return g_factory;
  return ZEPHSCRIPT_defaultFactory();
}

}  // namespace

void FEBROWSER_setServices(const BrowserServices& services) { g_services = services; }
void FEBROWSER_setFactory(EngineFactory* f) { g_factory = f; }
const std::u16string& FEBROWSER_lastSongAnnounced() { return g_lastSong; }

// --- The automation object ------------------------------------------------------------

CFEBGameInterface::CFEBGameInterface() { log("CFEBGameInterface::CFEBGameInterface()\n"); }
CFEBGameInterface::~CFEBGameInterface() { log("CFEBGameInterface::~CFEBGameInterface()\n"); }

// The session is borrowed, not owned. Null detaches the object, after which the calls that need a
// session do nothing but still answer S_OK.
void CFEBGameInterface::SetGame(Session* session) {
  log("CFEBGameInterface::SetGame()\n");
  session_ = session;
}

std::int32_t CFEBGameInterface::SetIsGameHost(std::int32_t bHost) {
  log("CFEBGameInterface::SetIsGameHost()\n");
  // Only -1 counts as true here: a plain 1 leaves host_ false, while MM_setHost gets the number as
  // it came.
  host_ = bHost == VARIANT_TRUE;
  MM_setHost(bHost);
  return S_OK;
}

std::int32_t CFEBGameInterface::GetLeagues(std::u16string* pVal) {
  log("CFEBGameInterface::GetLeagues()\n");
  System::KovaWString list;
  DBLIST_leagues(list);
  texts_[kLeagues] = list.c_str();
  // Caps the league list at 4096 16-bit units, wherever in an entry that falls; a null pVal still
  // refreshes the stored text.
  if (texts_[kLeagues].size() > 4096) texts_[kLeagues].resize(4096);
  if (pVal) *pVal = texts_[kLeagues];
  return S_OK;
}

std::int32_t CFEBGameInterface::GetTeams(std::int32_t leagueId, std::u16string* pVal) {
  log("CFEBGameInterface::GetTeams()\n");
  System::KovaWString list;
  DBLIST_teams(leagueId, list);
  texts_[kTeams] = list.c_str();
  if (pVal) *pVal = texts_[kTeams];
  return S_OK;
}

std::int32_t CFEBGameInterface::SetAudioCallback(PageObject* callback) {
  log("CFEBGameInterface::SetAudioCallback()\n");
  // The session holds one reference to the page's object until it is
  // replaced or the session ends.
  if (!session_) return S_OK;
  // The new reference is taken before the old one is dropped. If the page sets the same object
  // again while ours is the last reference, the count goes 1, 2, 1; the other order would reach 0
  // and delete it. Null just clears the callback.
  if (callback) callback->addRef();
  if (session_->audioCallback) session_->audioCallback->release();
  session_->audioCallback = callback;
  return S_OK;
}

std::int32_t CFEBGameInterface::SetMyPlayerId(const std::u16string& myIdStr) {
  texts_[kMyId] = myIdStr;
  MM_setLocalPlayerZEPHID(myIdStr);
  return S_OK;
}

std::int32_t CFEBGameInterface::SetOpponentPlayerId(const std::u16string& oppoIdStr) {
  texts_[kOpponentId] = oppoIdStr;
  MM_setPeerPlayerZEPHID(oppoIdStr);
  return S_OK;
}

std::int32_t CFEBGameInterface::GetPlayerIP(std::u16string* myIPAdress) {
  log("CFEBGameInterface::GetPlayerIP()\n");
  char address[1025] = {};
  COMM_control(43, reinterpret_cast<std::intptr_t>(address), 0);
  // Ends the text at the last byte whatever the call wrote, since widen reads up to a zero. If
  // nothing is written, the zeroed buffer gives an empty text.
  address[1024] = 0;
  texts_[kMyIP] = widen(address);
  if (myIPAdress) *myIPAdress = texts_[kMyIP];
  return S_OK;
}

std::int32_t CFEBGameInterface::SetPeerIP(const std::u16string& peerIP) {
  log("CFEBGameInterface::SetPeerIP()\n");
  MM_setPeerIP(peerIP);
  texts_[kPeerIP] = peerIP;
  return S_OK;
}

std::int32_t CFEBGameInterface::SetPeerLocalIP(const std::u16string& peerLocalIP) {
  log("CFEBGameInterface::SetPeerLocalIP()\n");
  MM_setPeerLocalIP(peerLocalIP);
  texts_[kPeerLocalIP] = peerLocalIP;
  return S_OK;
}

std::int32_t CFEBGameInterface::GetLanguageAsString(std::u16string* strLang) {
  log("CFEBGameInterface::GetLanguage()\n");
  System::KovaWString language;
  DBLIST_language(language);
  texts_[kLanguage] = language.c_str();
  if (strLang) *strLang = texts_[kLanguage];
  return S_OK;
}

std::int32_t CFEBGameInterface::GetInstallLanguageAsString(std::u16string* out) {
  const char* iso = CONFIG_exists("ISO_TYPE") ? CONFIG_getString("ISO_TYPE") : nullptr;
  // A missing or empty ISO_TYPE becomes "eng".
  std::string value = iso && *iso ? iso : "eng";
  const char* video = CONFIG_exists("VIDEO_ENCODE") ? CONFIG_getString("VIDEO_ENCODE") : nullptr;
  // ISO_TYPE is compared without regard to case but VIDEO_ENCODE exactly: "EN_UK" with "n" gives
  // "na", while "EN_UK" with any other value, or none, is passed on unchanged.
  if (strcasecmp(value.c_str(), "en_uk") == 0 && video && std::strcmp(video, "n") == 0) value = "na";
  texts_[kInstallLanguage] = widen(value.c_str());
  if (out) *out = texts_[kInstallLanguage];
  return S_OK;
}

std::int32_t CFEBGameInterface::GetMajorVersion(std::int32_t* iVersion) {
  if (iVersion) *iVersion = CONFIG_getInt("PATCH_VERSION");
  return S_OK;
}

std::int32_t CFEBGameInterface::GetUserDirectory(std::u16string*) { return S_OK; }

std::int32_t CFEBGameInterface::SetUserName(const std::u16string& name) {
  log("CFEBGameInterface::SetUserName()\n");
  MM_setLocalName(name);
  texts_[kUserName] = name;
  return S_OK;
}

std::int32_t CFEBGameInterface::SetOpponentUserName(const std::u16string& name) {
  log("CFEBGameInterface::SetOpponentUserName()\n");
  MM_setOpponentName(name);
  texts_[kOpponentName] = name;
  return S_OK;
}

std::int32_t CFEBGameInterface::SetTeamId(std::int32_t iTeamID) {
  team_ = iTeamID;
  MM_matchTeams().team = iTeamID;
  return S_OK;
}
std::int32_t CFEBGameInterface::SetOpponentTeamId(std::int32_t team) {
  opponentTeam_ = team;
  MM_matchTeams().opponentTeam = team;
  return S_OK;
}
std::int32_t CFEBGameInterface::SetLeagueId(std::int32_t iLeagueID) {
  MM_matchTeams().league = iLeagueID;
  return S_OK;
}
std::int32_t CFEBGameInterface::SetOpponentLeagueId(std::int32_t league) {
  MM_matchTeams().opponentLeague = league;
  return S_OK;
}

std::int32_t CFEBGameInterface::Play() {
  log("CFEBGameInterface::Play()\n");
  if (!session_) return S_OK;
  // Leaving SESSION_RUNNING is what ends the loop in FEBROWSER_run, which then returns true
  // because the state is SESSION_PLAY.
  session_->state = SESSION_PLAY;
  MM_requestPlay();
  return S_OK;
}

std::int32_t CFEBGameInterface::Quit() {
  log("CFEBGameInterface::Quit()\n");
  if (session_) session_->state = SESSION_QUIT;
  return S_OK;
}

std::int32_t CFEBGameInterface::SetZEPHGameType(std::int32_t typeEnum) {
  MM_matchTeams().gameType = typeEnum;
  return S_OK;
}

std::int32_t CFEBGameInterface::SetIsProPlay(std::int32_t bOn) {
  log("CFEBGameInterface::SetIsProPlay()\n");
  // Values other than 0 and 1 are ignored and the previous setting is sent again: a 2 after a 1
  // still sends 1.
  if (bOn == 0 || bOn == 1) proPlay_ = bOn;
  MM_setProPlay(proPlay_);
  return S_OK;
}

std::int32_t CFEBGameInterface::SetHalfLength(std::int32_t iLength) {
  MM_matchTeams().halfLength = iLength;
  return S_OK;
}
std::int32_t CFEBGameInterface::SetSkill(std::int32_t iSkill) {
  MM_matchTeams().skill = iSkill;
  return S_OK;
}
std::int32_t CFEBGameInterface::SetSpeed(std::int32_t iSpeed) {
  MM_matchTeams().speed = iSpeed;
  return S_OK;
}
std::int32_t CFEBGameInterface::SetInjuries(std::int32_t bInjury) {
  // Folds any nonzero value to 1, so the pages' true of -1 is stored as 1; SetBookings does the
  // same.
  MM_matchTeams().injuries = bInjury ? 1 : 0;
  return S_OK;
}
std::int32_t CFEBGameInterface::SetBookings(std::int32_t bBookings) {
  MM_matchTeams().bookings = bBookings ? 1 : 0;
  return S_OK;
}

std::int32_t CFEBGameInterface::Disconnect() {
  log("CFEBGameInterface::Disconnect()\n");
  return S_OK;
}
std::int32_t CFEBGameInterface::Ready() {
  log("CFEBGameInterface::Ready()\n");
  // Ends the session with the same state as Play, but without calling MM_requestPlay.
  if (session_) session_->state = SESSION_PLAY;
  return S_OK;
}
std::int32_t CFEBGameInterface::PlaySFX() {
  log("CFEBGameInterface::PlaySFX()\n");
  return S_OK;
}

}  // namespace Browser

using namespace Browser;

// --- The engine -----------------------------------------------------------------------

bool FEBROWSER_createEngine() {
  // An engine kept from an earlier session that ended in play is used again instead of being made
  // twice.
  if (g_engine.up) return true;
  EngineFactory* f = factory();
  if (!f) return false;
  g_engine.host = f->createHost();
  if (!g_engine.host) return false;
  g_engine.results = f->createResults();
  if (!g_engine.results) {
    g_engine.host.reset();
    return false;
  }
  g_engine.third = f->createThird();
  if (!g_engine.third) {
    g_engine.results.reset();
    g_engine.host.reset();
    return false;
  }
  g_engine.up = true;
  return true;
}

void FEBROWSER_releaseEngine() {
  // Releases in the reverse order of creation. Calling it with no engine made changes nothing.
  g_engine.third.reset();
  g_engine.results.reset();
  g_engine.host.reset();
  g_engine.up = false;
}

bool FEBROWSER_engineUp() { return g_engine.up; }

bool FEBROWSER_run() {
  Session session;
  // On the heap because release deletes the object at count 0. It starts with one reference, the
  // one given back at the end of this function.
  auto* object = new CFEBGameInterface();
  session.object = object;
  object->SetGame(&session);
  // Must come before the loop, which runs only in this state.
  session.state = SESSION_RUNNING;
  if (g_services.startMusic) g_services.startMusic();
  bool shown = false;
  if (!FEBROWSER_createEngine()) {
    PRINT_alert("The online service's pages cannot be shown: no browser engine; back to the menus\n");
  } else {
    g_engine.host->setAutomation(object);
    const char* relative = "data/zeph2/kova/main/zephMain.html";
    // Without a hook the relative name itself is the page. An empty path from the hook means the
    // page is missing, and no window is tried.
    const std::string page = g_services.resolvePage ? g_services.resolvePage(relative) : std::string(relative);
    if (page.empty() || !g_engine.host->createWindow("MAIN", page.c_str(), 0, 0, 640, 480)) {
      PRINT_alert("The online service's pages cannot be shown: no page %s; back to the menus\n", relative);
      FEBROWSER_releaseEngine();
    } else {
      shown = true;
    }
  }
  if (shown) {
    // Points at a local variable, so it is set only for the length of the loop and cleared before
    // the session goes away.
    g_session = &session;
    // An unset hook counts as an active front end. If the front end goes inactive first, the state
    // is still SESSION_RUNNING and the result is false.
    while (session.state == SESSION_RUNNING && (!g_services.isFrontEndActive || g_services.isFrontEndActive()))
      FEBROWSER_pump(&session);
    g_session = nullptr;
    g_engine.host->destroyWindow("MAIN");
    // Takes the object away from the host before this function drops its reference to it below.
    g_engine.host->setAutomation(nullptr);
    g_engine.host->shutdown();
    // After a play request the results object is wanted after the match.
    if (session.state == SESSION_QUIT) FEBROWSER_releaseEngine();
  }
  const bool play = shown && session.state == SESSION_PLAY;
  if (session.audioCallback) session.audioCallback->release();
  session.audioCallback = nullptr;
  // If someone else still holds a reference, the object outlives this call; detaching keeps it
  // from using the ended session.
  object->SetGame(nullptr);
  object->release();
  return play;
}

// One turn of the loop: the waiting page events, then the audio, then a check for a new song. The
// last two also run when no engine is up.
void FEBROWSER_pump(Session* session) {
  if (g_engine.up) {
    while (g_engine.host->dispatch()) {
      if (g_services.runPeriodicTasks) g_services.runPeriodicTasks();
      // A page call may just have ended the session, so events still waiting are left alone.
      // Without a session, one event at most is handled per turn.
      if (!session || session->state != SESSION_RUNNING) break;
    }
  }
  if (g_services.updateAudio) g_services.updateAudio();
  std::u16string artist, title, album;
  if (g_services.song && g_services.song(&artist, &title, &album)) {
    // The joined text is the song's identity, so a change of artist, title or album alone counts
    // as a new song. Artist A, title B and album C give "A::B::C".
    const std::u16string song = artist + u"::" + title + u"::" + album;
    if (!g_songKnown || song != g_lastSong) {
      g_lastSong = song;
      g_songKnown = true;
      FEBROWSER_showNewSong(artist, title, album);
    }
  }
}

void FEBROWSER_showNewSong(const std::u16string& artist, const std::u16string& title, const std::u16string& album) {
  // Outside the loop of FEBROWSER_run there is no session and so no one to tell. The page's object
  // may also lack the method, hence the lookup before the call.
  PageObject* callback = g_session ? g_session->audioCallback : nullptr;
  if (!callback || !callback->knowsMethod(u"ShowNewSong")) return;
  callback->call(u"ShowNewSong", artist + u"::" + title + u"::" + album);
}

void FEBROWSER_submitResult(const std::u16string& text) {
  // Works after a match only because FEBROWSER_run keeps the engine when the session ends in play.
  if (!g_engine.up) {
    PRINT_alert("FEBROWSER_submitResult: no browser engine\n");
    return;
  }
  g_engine.results->submitResult(text, u"");
}

void FEBROWSER_reportScore(const std::u16string& localId, std::int32_t score0, const std::u16string& opponentId,
                           std::int32_t score1, std::int32_t ending) {
  // Unlike FEBROWSER_submitResult, a missing engine is passed over without a console line.
  if (!g_engine.up) return;
  g_engine.results->reportScore(localId, score0, opponentId, score1, ending);
}
