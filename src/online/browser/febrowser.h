// The online service's pages: an outside browser engine shows them in place
// of the menus and they drive the game through the automation object
// (IGameInterface). The engine is three objects behind a factory; no engine
// ships on this platform, so without a test script the engine cannot be
// made and the game stays in its own menus.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Browser {

constexpr std::int32_t S_OK = 0;
// The automation "true" of the pages' booleans.
constexpr std::int32_t VARIANT_TRUE = -1;

// An object of the page (the audio callback): counted references, and
// methods looked up by name.
class PageObject {
 public:
  virtual ~PageObject() = default;
  void addRef() { ++refs_; }
  void release() {
    if (--refs_ == 0) delete this;
  }
  std::int32_t refs() const { return refs_; }
  virtual bool knowsMethod(const std::u16string& name) const = 0;
  virtual void call(const std::u16string& name, const std::u16string& argument) = 0;

 private:
  std::int32_t refs_ = 1;
};

class IGameInterface;

// The engine's three objects.
class HostObject {
 public:
  virtual ~HostObject() = default;
  virtual void setAutomation(IGameInterface* object) = 0;
  virtual void shutdown() = 0;
  virtual bool createWindow(const char* name, const char* page, int x, int y, int width, int height) = 0;
  virtual void destroyWindow(const char* name) = 0;
  // The page's waiting events (its calls of the automation object); false
  // when none waited.
  virtual bool dispatch() = 0;
};

class ResultsObject {
 public:
  virtual ~ResultsObject() = default;
  virtual void submitResult(const std::u16string& text, const std::u16string& extra) = 0;
  virtual void reportScore(const std::u16string& localId, std::int32_t score0, const std::u16string& opponentId,
                           std::int32_t score1, std::int32_t ending) = 0;
};

class ThirdObject {
 public:
  virtual ~ThirdObject() = default;
};

// Makes the objects; a null result is a failure to create that object.
class EngineFactory {
 public:
  virtual ~EngineFactory() = default;
  virtual std::unique_ptr<HostObject> createHost() = 0;
  virtual std::unique_ptr<ResultsObject> createResults() = 0;
  virtual std::unique_ptr<ThirdObject> createThird() = 0;
};

struct Session;

// The automation interface the pages call. Texts are 16-bit; every method
// answers S_OK.
class IGameInterface {
 public:
  virtual ~IGameInterface() = default;
  virtual std::int32_t SetIsGameHost(std::int32_t bHost) = 0;
  virtual std::int32_t GetLeagues(std::u16string* pVal) = 0;
  virtual std::int32_t GetTeams(std::int32_t leagueId, std::u16string* pVal) = 0;
  virtual std::int32_t SetAudioCallback(PageObject* callback) = 0;
  virtual std::int32_t SetMyPlayerId(const std::u16string& myIdStr) = 0;
  virtual std::int32_t SetOpponentPlayerId(const std::u16string& oppoIdStr) = 0;
  virtual std::int32_t GetPlayerIP(std::u16string* myIPAdress) = 0;
  virtual std::int32_t SetPeerIP(const std::u16string& peerIP) = 0;
  virtual std::int32_t SetPeerLocalIP(const std::u16string& peerLocalIP) = 0;
  virtual std::int32_t GetLanguageAsString(std::u16string* strLang) = 0;
  virtual std::int32_t GetInstallLanguageAsString(std::u16string* out) = 0;
  virtual std::int32_t GetMajorVersion(std::int32_t* iVersion) = 0;
  virtual std::int32_t GetUserDirectory(std::u16string* out) = 0;
  virtual std::int32_t SetUserName(const std::u16string& name) = 0;
  virtual std::int32_t SetOpponentUserName(const std::u16string& name) = 0;
  virtual std::int32_t SetTeamId(std::int32_t iTeamID) = 0;
  virtual std::int32_t SetOpponentTeamId(std::int32_t team) = 0;
  virtual std::int32_t SetLeagueId(std::int32_t iLeagueID) = 0;
  virtual std::int32_t SetOpponentLeagueId(std::int32_t league) = 0;
  virtual std::int32_t Play() = 0;
  virtual std::int32_t Quit() = 0;
  virtual std::int32_t SetZEPHGameType(std::int32_t typeEnum) = 0;
  virtual std::int32_t SetIsProPlay(std::int32_t bOn) = 0;
  virtual std::int32_t SetHalfLength(std::int32_t iLength) = 0;
  virtual std::int32_t SetSkill(std::int32_t iSkill) = 0;
  virtual std::int32_t SetSpeed(std::int32_t iSpeed) = 0;
  virtual std::int32_t SetInjuries(std::int32_t bInjury) = 0;
  virtual std::int32_t SetBookings(std::int32_t bBookings) = 0;
  // Not offered to the pages.
  virtual std::int32_t Disconnect() = 0;
  virtual std::int32_t Ready() = 0;
  virtual std::int32_t PlaySFX() = 0;
};

// Session states.
constexpr std::int32_t SESSION_CREATED = 1;
constexpr std::int32_t SESSION_RUNNING = 2;
constexpr std::int32_t SESSION_PLAY = 3;
constexpr std::int32_t SESSION_QUIT = 6;

class CFEBGameInterface;

// One run of the pages.
struct Session {
  std::int32_t state = SESSION_CREATED;
  CFEBGameInterface* object = nullptr;  // one reference held
  PageObject* audioCallback = nullptr;  // one reference held, released with the session
};

// The game's automation object.
class CFEBGameInterface : public IGameInterface {
 public:
  CFEBGameInterface();
  ~CFEBGameInterface() override;
  void addRef() { ++refs_; }
  void release() {
    if (--refs_ == 0) delete this;
  }
  void SetGame(Session* session);

  std::int32_t SetIsGameHost(std::int32_t bHost) override;
  std::int32_t GetLeagues(std::u16string* pVal) override;
  std::int32_t GetTeams(std::int32_t leagueId, std::u16string* pVal) override;
  std::int32_t SetAudioCallback(PageObject* callback) override;
  std::int32_t SetMyPlayerId(const std::u16string& myIdStr) override;
  std::int32_t SetOpponentPlayerId(const std::u16string& oppoIdStr) override;
  std::int32_t GetPlayerIP(std::u16string* myIPAdress) override;
  std::int32_t SetPeerIP(const std::u16string& peerIP) override;
  std::int32_t SetPeerLocalIP(const std::u16string& peerLocalIP) override;
  std::int32_t GetLanguageAsString(std::u16string* strLang) override;
  std::int32_t GetInstallLanguageAsString(std::u16string* out) override;
  std::int32_t GetMajorVersion(std::int32_t* iVersion) override;
  std::int32_t GetUserDirectory(std::u16string* out) override;
  std::int32_t SetUserName(const std::u16string& name) override;
  std::int32_t SetOpponentUserName(const std::u16string& name) override;
  std::int32_t SetTeamId(std::int32_t iTeamID) override;
  std::int32_t SetOpponentTeamId(std::int32_t team) override;
  std::int32_t SetLeagueId(std::int32_t iLeagueID) override;
  std::int32_t SetOpponentLeagueId(std::int32_t league) override;
  std::int32_t Play() override;
  std::int32_t Quit() override;
  std::int32_t SetZEPHGameType(std::int32_t typeEnum) override;
  std::int32_t SetIsProPlay(std::int32_t bOn) override;
  std::int32_t SetHalfLength(std::int32_t iLength) override;
  std::int32_t SetSkill(std::int32_t iSkill) override;
  std::int32_t SetSpeed(std::int32_t iSpeed) override;
  std::int32_t SetInjuries(std::int32_t bInjury) override;
  std::int32_t SetBookings(std::int32_t bBookings) override;
  std::int32_t Disconnect() override;
  std::int32_t Ready() override;
  std::int32_t PlaySFX() override;

  bool isHost() const { return host_; }
  std::int32_t proPlay() const { return proPlay_; }

 private:
  enum Text { kLeagues, kTeams, kMyId, kOpponentId, kMyIP, kPeerIP, kPeerLocalIP, kLanguage, kInstallLanguage,
              kUserDirectory, kUserName, kOpponentName, kSpare, kTextCount };
  std::int32_t refs_ = 1;
  Session* session_ = nullptr;
  std::u16string texts_[kTextCount];
  bool host_ = false;
  std::int32_t proPlay_ = 0;
  std::int32_t team_ = 0, opponentTeam_ = 0;
};

// What the host loop needs of the rest of the game; unset hooks do nothing.
struct BrowserServices {
  void (*runPeriodicTasks)() = nullptr;
  void (*updateAudio)() = nullptr;
  bool (*isFrontEndActive)() = nullptr;
  // Starts the jukebox when no music plays.
  void (*startMusic)() = nullptr;
  // The playing song's artist, title and album; false when none plays.
  bool (*song)(std::u16string* artist, std::u16string* title, std::u16string* album) = nullptr;
  // The page's full path from its data-relative name; empty when missing.
  std::string (*resolvePage)(const char* relative) = nullptr;
};
void FEBROWSER_setServices(const BrowserServices& services);

// The factory the engine is made with; null restores the default, which
// makes the scripted test engine when ZEPH_SCRIPT names a script and
// nothing otherwise.
void FEBROWSER_setFactory(EngineFactory* factory);

// The page last announced to the audio callback (tests).
const std::u16string& FEBROWSER_lastSongAnnounced();

}  // namespace Browser

bool FEBROWSER_createEngine();
void FEBROWSER_releaseEngine();
bool FEBROWSER_engineUp();
// Runs the pages until they ask to play (true) or quit (false); also false
// when the pages cannot be shown (a console line says why).
bool FEBROWSER_run();
void FEBROWSER_pump(Browser::Session* session);
void FEBROWSER_showNewSong(const std::u16string& artist, const std::u16string& title, const std::u16string& album);
void FEBROWSER_submitResult(const std::u16string& text);
// On the host: the local and the opponent's ids, both sides' scores and the
// ending code as given (the caller adds one to the match's).
void FEBROWSER_reportScore(const std::u16string& localId, std::int32_t score0, const std::u16string& opponentId,
                           std::int32_t score1, std::int32_t ending);
