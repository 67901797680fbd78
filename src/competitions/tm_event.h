// Competition events and news: the news queue (champions, cup winners,
// qualifiers, promoted and relegated teams), the ticker of fixtures and
// results, the ring of player news, the context record of the match about to
// be played, and the injury generator.
#pragma once

#include <cstdint>
#include <string>

#include "platform/kstring.h"

namespace TM {

struct Fixture;

// News kinds.
constexpr std::int32_t NEWS_EUROPE_A = 2;
constexpr std::int32_t NEWS_EUROPE_B = 3;
constexpr std::int32_t NEWS_PROMOTED = 4;
constexpr std::int32_t NEWS_RELEGATED = 5;
constexpr std::int32_t NEWS_CHAMPION = 6;
constexpr std::int32_t NEWS_CUP_WINNER = 7;

struct NewsItem {
  std::int32_t kind, stageNumber, competition, division, teamCount;
  std::int32_t teams[32];
};

struct RingEntry {
  std::int32_t kind = 0, code = 0, id = 0, secondId = 0;
  System::KovaString text;
};

// An injury: type 0 none, 1..3 severity; category 8 is "no injury".
struct Injury {
  std::int32_t type = 4, days = 0, category = 8, kind = 38;

  // With r mod 100 > 1 nothing (type and days 0); else a category by the
  // random-injury weights, a severity, a kind of the category and its days.
  void rollRandom(bool flag);
  // A category by the match-injury weights and the given type; with type 0
  // nothing more, else a kind and its days.
  void fromMatch(bool flag, bool flag2, std::int32_t type);
  // The text offset of the kind and severity (0: nothing to tell).
  std::int32_t textOffset() const;
};
constexpr int INJURY_KINDS = 38;
constexpr int INJURY_CATEGORIES = 8;
// The name text id of an injury kind (0 outside the table).
std::int32_t injuryKindNameId(std::int32_t kind);

class Event {
 public:
  static constexpr int NEWS = 32;
  static constexpr int TICKER = 32;
  static constexpr int PLAYER_NEWS = 16;
  static constexpr int CONTEXT_BYTES = 94;
  static constexpr int CONTEXT_FIXTURE_KIND = 52;

  // The singleton ("TM::Event"), created on first use; destroy frees every
  // ring text and the object.
  static Event* instance();
  static void destroy();

  void setLocked(bool on) { locked_ = on ? 1 : 0; }
  void clearNews();
  void addTeam(std::int32_t team);
  void setCompetition(std::int32_t competition, std::int32_t stageNumber);
  void setDivision(std::int32_t division);
  void pushNews(std::int32_t kind);
  // 0 when empty; else item 0 moves to the spare item and its kind is returned.
  std::int32_t popNews();
  // The same, by the name the season screens take the queued events with.
  std::int32_t popEvent() { return popNews(); }
  std::int32_t newsCount() const { return newsCount_; }
  const NewsItem& news(int i) const { return news_[i]; }
  std::int32_t spareTeamCount() const { return spare_.teamCount; }
  std::int32_t spareTeam(int i) const { return i >= 0 && i < 32 ? spare_.teams[i] : 0; }
  const NewsItem& spare() const { return spare_; }

  void clearTicker();
  void tickerOff() { tickerOff_ = 1; }
  void tickerOn() { tickerOff_ = 0; }
  std::int32_t tickerPosition() const { return tickerPosition_; }
  const RingEntry& tickerEntry(int i) const { return ticker_[((i % TICKER) + TICKER) % TICKER]; }
  // A fixture or result of the record into the ticker, unless it is off.
  void announceFixture(const Fixture& f);
  // A player's injury into the player news (nothing for an injury without
  // text or a player the database does not hold).
  void announcePlayer(std::int32_t secondId, std::int32_t playerId, const Injury& injury);
  std::int32_t playerNewsPosition() const { return playerPosition_; }
  const RingEntry& playerNews(int i) const { return players_[((i % PLAYER_NEWS) + PLAYER_NEWS) % PLAYER_NEWS]; }

  // Replaces "{k}" by value, k counting the values applied to this text
  // before (see the .cpp); then k grows by one.
  void format(std::string* text, const std::string& value);
  void resetFormat() { formatIndex_ = 0; }

  void clearMatchContext();
  std::uint8_t* matchContext() { return context_; }
  // 1 for a league-stage fixture, else 2; only while a competition mode is set.
  void setFixtureKind(const Fixture& f, std::int32_t mode);

  void setDebugFlags(std::int32_t flags) { debugFlags_ = flags; }
  void setDebugValue(std::int32_t value) { debugValue_ = value; }
  bool debugBit(int bit) const { return (debugFlags_ >> bit) & 1; }
  std::int32_t debugValue() const { return debugValue_; }

 private:
  template <class T>
  friend T* createTagged(T*&, const char*);
  Event() = default;

  std::int32_t locked_ = 0;
  std::int32_t newsCount_ = 0;
  NewsItem news_[NEWS] = {};
  NewsItem spare_ = {};
  std::uint8_t context_[CONTEXT_BYTES] = {};
  std::int32_t tickerOff_ = 0, tickerPosition_ = 0;
  RingEntry ticker_[TICKER];
  std::int32_t playerPosition_ = 0;
  RingEntry players_[PLAYER_NEWS];
  std::int32_t debugFlags_ = 0, debugValue_ = 0;
  int formatIndex_ = 0;
};

}  // namespace TM
