// The in-match popups (see fe_popups.h): the manager's queue, the two
// requests of the caption movie, and the providers of the 22 kinds.
#include "frontend/fe_popups.h"

#include <cstdio>
#include <cstring>

#include "audio/audio_system.h"
#include "frontend/fe_tables.h"
#include "frontend/fe_text.h"
#include "match/match.h"
#include "match/matchevent.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/stats.h"
#include "platform/config.h"
#include "platform/language.h"
#include "platform/print.h"
#include "present/crowd_rating.h"
#include "present/director.h"
#include "scene/core/sgr.h"
#include "teamai/teammanager.h"
#include "zym/player.h"

namespace GUI {

namespace {
// Wraps a ring index from the last slot back to 0: with RING at 16, 14 gives 15 and 15 gives 0. A
// fresh ring's tail of 16 also gives 0, so the first push lands in the slot where head already
// stands.
int advance(int index) { return index + 1 >= PopupManager::RING ? 0 : index + 1; }
}  // namespace

PopupManager::PopupManager() = default;

PopupManager& PopupManager::instance() {
  static PopupManager manager;
  return manager;
}

// Goes through instance(), which builds the manager on first use, so it works from static
// initialisers in any order. A later call for the same kind replaces the earlier provider.
bool PopupManager::install(std::int32_t kind, PopupProvider provider) {
  if (kind < 0 || kind >= KINDS) return false;
  instance().providers_[kind] = provider;
  return true;
}

// A kind outside the range, or one without a provider, yields an empty text, which show takes as
// nothing to show.
System::KovaString PopupManager::compose(std::int32_t kind, const void* data) {
  System::KovaString text;
  PopupManager& m = instance();
  if (kind >= 0 && kind < KINDS && m.providers_[kind]) m.providers_[kind](text, kind, data);
  return text;
}

// The box's shapes need the graphics library: without a display (a headless
// run) the box shows without its movie, and the director closes it.
void PopupManager::load(std::int32_t kind) {
  // The callers set current_ before coming here, because the movie gets its text from there
  // through "data_popup".
  if (SGR_isInitialised()) ZYM_loadMovie(FE_POPUP_MOVIE, FE_POPUP_LEVEL);
  // Set with or without a display, so isShowing answers true in a headless run too and later
  // popups queue behind this one.
  currentKind_ = kind;
}

void PopupManager::show(std::int32_t kind, const void* data) {
  // A missing "POPUP" setting counts as on; only an explicit 0 turns the popups off.
  if (CONFIG_exists("POPUP") && CONFIG_getInt("POPUP") == 0) return;
  if (CONFIG_getInt("PRACTICE_MODE") != 0) return;
  System::KovaString text = compose(kind, data);
  // This test has to come before the two keys below are added, since with them no text would be
  // empty and a provider could no longer decline by writing nothing.
  if (text.length() == 0) return;
  GUI_replyAddNamed(text, "side3", "pause/cup");
  GUI_replyAddNamedStr(text, "title2", MATCHROSTER_getTable()->competitionName);
  PopupManager& m = instance();
  // An idle manager takes the text straight into current_ and never touches the rings; they only
  // hold boxes waiting behind one on screen.
  if (m.currentKind_ == NONE) {
    // While the match is halted the text is kept but nothing is shown.
    m.current_ = text;
    // Only load sets currentKind_, so skipping it leaves the manager idle: isShowing stays false
    // and the next show replaces current_ instead of queueing.
    if (!CHOREO_isMatchPaused()) m.load(kind);
    return;
  }
  // Makes room by moving both heads past the oldest entry. The dropped text needs no clearing,
  // because in a full ring the push below lands on that very slot: with head 3 and tail 2, head
  // becomes 4 and the new entry goes into slot 3.
  if (m.kindRing_.count >= RING) {
    m.kindRing_.head = advance(m.kindRing_.head);
    m.textRing_.head = advance(m.textRing_.head);
    --m.kindRing_.count;
    --m.textRing_.count;
    // Reported once until beginMatch clears the flag, so a long run of events doesn't flood the
    // log.
    if (!m.overflowReported_) {
      PRINT_debugOutput("popups: sixteen are waiting; the oldest waiting one is dropped\n");
      m.overflowReported_ = true;
    }
  }
  // The tail names the slot written last, so it advances before the write, while head names the
  // oldest waiting slot. Kinds and texts sit in separate rings that must move in step; if one
  // moved alone, texts would be paired with the wrong kinds.
  m.kindRing_.tail = advance(m.kindRing_.tail);
  m.kinds_[m.kindRing_.tail] = kind;
  ++m.kindRing_.count;
  m.textRing_.tail = advance(m.textRing_.tail);
  m.texts_[m.textRing_.tail] = text;
  ++m.textRing_.count;
}

bool PopupManager::isShowing() { return instance().currentKind_ != NONE; }

// Closes the current box, then takes the oldest waiting entry. It may be called with nothing on
// screen or nothing waiting. The "game_popup" request and reset both come through here.
void PopupManager::next() {
  PopupManager& m = instance();
  if (m.currentKind_ != NONE && SGR_isInitialised()) ZYM_loadMovie("", FE_POPUP_LEVEL);
  // Cleared before the empty-queue return, so that isShowing turns false even when no box follows.
  m.currentKind_ = NONE;
  if (m.kindRing_.count <= 0) return;
  // The text is taken out before its slot is emptied, and current_ is filled before load starts
  // the movie that reads it.
  m.current_ = m.texts_[m.textRing_.head];
  m.texts_[m.textRing_.head].assign("");
  m.textRing_.head = advance(m.textRing_.head);
  --m.textRing_.count;
  // Read the kind before moving the head; afterwards the index would name the next waiting entry.
  const std::int32_t kind = m.kinds_[m.kindRing_.head];
  m.kindRing_.head = advance(m.kindRing_.head);
  --m.kindRing_.count;
  if (!CHOREO_isMatchPaused()) m.load(kind);
}

// The rings are emptied before next is called, so next finds nothing waiting and only closes the
// box. The other way round it would bring up a waiting popup over the menu. The kinds need no
// clearing, as a count of 0 makes their slots unused.
void PopupManager::reset() {
  PopupManager& m = instance();
  m.kindRing_ = Ring{};
  m.textRing_ = Ring{};
  for (System::KovaString& text : m.texts_) text.assign("");
  next();
}

// Only re-arms the overflow message; waiting boxes and the one on screen stay as they are.
void PopupManager::beginMatch() { instance().overflowReported_ = false; }

// Closing a box doesn't clear current_, so this still gives the last text until another popup
// replaces it. The reference is to the manager's own string, whose content changes with the next
// popup.
const System::KovaString& PopupManager::currentText() { return instance().current_; }
std::int32_t PopupManager::currentKind() { return instance().currentKind_; }
// Either ring's count would do, since both are always changed together.
int PopupManager::waitingCount() { return instance().kindRing_.count; }

}  // namespace GUI

namespace {

// --- The caption movie's requests ------------------------------------------------------

void gamePopup(const GUI::UrlParams&) { GUI::PopupManager::next(); }
FE_COMMAND("game_popup", gamePopup);

// The stored text is already a full list of keys and values, so it becomes the whole reply.
void dataPopup(System::KovaString& reply, const GUI::UrlParams&) { reply = GUI::PopupManager::currentText(); }
FE_DATA("data_popup", dataPopup);

// --- What the providers read ---------------------------------------------------------------

System::KovaString text(std::int32_t id) { return GUI::Language::instance()->getText(id); }
System::KovaString number(std::int32_t value) { return System::KovaString::fromInt(value); }

bool validSide(std::int32_t side) { return side == 0 || side == 1; }
std::int32_t rosterLevel() { return MATCHROSTER_getTable()->levelFlag; }
const System::KovaString& longName(int side) { return MATCHROSTER_getSide(side)->teamTextA; }
System::KovaString leagueId(int side) { return number(MATCHROSTER_getSide(side)->leagueId); }

// The full name of a player given by id on a side (the side's first slot for
// an id not in it).
const System::KovaString& nameById(int side, std::int32_t playerId) {
  return MATCHROSTER_findSlot(side, playerId)->names[1];
}
// A slot outside the roster falls back to slot 0, so a bad index gives a wrong name rather than a
// read past the table.
const System::KovaString& nameBySlot(int side, int slot) {
  return MATCHROSTER_getSlot(side, slot >= 0 && slot < ROSTER_SLOTS ? slot : 0)->names[1];
}

// A player without a team counts as side 0, which keeps the result usable as an index into
// two-element arrays.
int sideOf(const PlayerRecord* player) { return player->team && player->team->side == 1 ? 1 : 0; }

// The six keys every provider writes, in order.
struct Box {
  // Stays 0 in the providers that don't set it, such as score, goal and card; the pre-match ones
  // take it from the roster.
  std::int32_t level = 0;
  System::KovaString title1, text1, text2, side1, side2;
};
// Writes all six keys even when a text is empty, so the movie gets the same set of keys from every
// provider that fills a Box.
void write(System::KovaString& result, const Box& box) {
  GUI_replyAddNamedInt(result, "level", box.level);
  GUI_replyAddNamedStr(result, "title1", box.title1);
  GUI_replyAddNamedStr(result, "text1", box.text1);
  GUI_replyAddNamedStr(result, "text2", box.text2);
  GUI_replyAddNamedStr(result, "side1", box.side1);
  GUI_replyAddNamedStr(result, "side2", box.side2);
}
// The side fields carry one of three things: league ids as decimal text here, "none" for both from
// noSides, or a mark for one side from markSide.
void leagueSides(Box& box) {
  box.side1 = leagueId(0);
  box.side2 = leagueId(1);
}
void noSides(Box& box) {
  box.side1.assign("none");
  box.side2.assign("none");
}
// "1" for the side the popup is about, the word for the other.
void markSide(Box& box, int side, const char* other) {
  (side == 0 ? box.side1 : box.side2).assign("1");
  (side == 0 ? box.side2 : box.side1).assign(other);
}

// --- Providers ------------------------------------------------------------------------------

void speechInfo(System::KovaString& result, std::int32_t, const void*) {
  const char* language = CONFIG_exists("OPTIONS/TEXT_LANGUAGE") ? CONFIG_getString("OPTIONS/TEXT_LANGUAGE") : nullptr;
  const char* speech = AUDIO_getSpeechLanguage();
  // The box appears only when the text language and the speech language are the same. In all other
  // cases, including an unset option, the result stays empty and show drops the popup.
  if (!language || !speech || std::strcmp(language, speech) != 0) return;
  Box box;
  box.level = rosterLevel();
  box.title1 = text(8644);
  box.text1 = text(8645);
  box.text2 = text(8646);
  noSides(box);
  write(result, box);
}

// The score and date are fixed texts; only the level, the title and the league ids are looked up.
void sampleResult(System::KovaString& result, std::int32_t, const void*) {
  Box box;
  box.level = rosterLevel();
  box.title1 = text(8671);
  box.text1.assign("3 - 1");
  box.text2.assign("July 12, 2002");
  leagueSides(box);
  write(result, box);
}

void teams(System::KovaString& result, std::int32_t, const void*) {
  Box box;
  box.level = rosterLevel();
  // Having no competition isn't enough for the friendly title: with "IS_ONLINE_FLOW" at 4 the
  // ordinary one is used.
  const bool friendly = TEAM_competitionId() == TEAM_NO_COMPETITION && CONFIG_getInt("IS_ONLINE_FLOW") != 4;
  box.title1 = text(friendly ? 8679 : 8647);
  box.text1 = longName(0);
  box.text2 = longName(1);
  leagueSides(box);
  write(result, box);
}

// "3. Name W D L  P" from the side's competition record.
System::KovaString standingLine(int side) {
  const MatchRoster::Side::Competition& c = MATCHROSTER_getSide(side)->competition;
  return number(c.tablePosition) + System::KovaString(". ") + longName(side) + System::KovaString(" ") +
         GUI_languageInts3(5037, c.won, c.drawn, c.lost) + System::KovaString("  ") +
         GUI_languageString(8678, c.points);
}

void leagueStanding(System::KovaString& result, std::int32_t, const void*) {
  Box box;
  box.level = rosterLevel();
  box.title1 = text(10086);
  box.text1 = standingLine(0);
  box.text2 = standingLine(1);
  leagueSides(box);
  write(result, box);
}

void cupTie(System::KovaString& result, std::int32_t, const void*) {
  Box box;
  // Fixed at 1 here, where the other pre-match boxes use the roster's level flag.
  box.level = 1;
  switch (CONFIG_getInt("OPTIONS/ROUNDTYPE")) {
    case 6: box.title1 = text(10280); break;
    case 7: box.title1 = text(10281); break;
    case 8: box.title1 = text(8636); break;
    default: box.title1 = text(10279); break;
  }
  // Leg 0 leaves the second line empty. Leg 1 adds the first leg's result: goals of 2 and 1 give
  // text 10282 followed by " 2 - 1". Any other value falls back to the two team names.
  switch (CONFIG_getInt("OPTIONS/LEG")) {
    case 0:
      box.text1 = text(10283);
      break;
    case 1:
      box.text1 = text(10284);
      box.text2 = GUI_formatInts2(text(10282) + System::KovaString(" {0} - {1}"),
                                  MATCHROSTER_getSide(0)->firstLegGoals, MATCHROSTER_getSide(1)->firstLegGoals);
      break;
    default:
      box.text1 = longName(0);
      box.text2 = longName(1);
      break;
  }
  leagueSides(box);
  write(result, box);
}

void score(System::KovaString& result, std::int32_t, const void*) {
  std::int32_t seconds = 0, stoppage = 0;
  MATCH_getClock(&seconds, &stoppage);
  // A negative clock would print minus signs in the minutes and seconds, so it is shown as 00:00.
  if (seconds < 0) seconds = 0;
  char clock[32];
  // Minutes run on past the hour and may take three digits: 3905 seconds gives "65:05" and 7200
  // gives "120:00".
  std::snprintf(clock, sizeof clock, "%02d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
  Box box;
  box.title1.assign(clock);
  box.text1 = GUI_languageInts2(1190, static_cast<std::int32_t>(g_statistics.scores[0]),
                                static_cast<std::int32_t>(g_statistics.scores[1]));
  leagueSides(box);
  write(result, box);
}

// The texts of a player's n-th goal of the match: 8737 + n names the number.
constexpr std::int32_t kGoalNumberTexts = 10;

void goal(System::KovaString& result, std::int32_t, const void*) {
  // A count beyond the log's capacity has no entry to read, so the popup is dropped instead of
  // indexing past the array.
  if (g_statistics.goalCount <= 0 || g_statistics.goalCount > STATS_GOAL_LOG) return;
  const GoalEntry& entry = g_statistics.goalLog[g_statistics.goalCount - 1];
  const bool ownGoal = (entry.flags & GOAL_OWN) != 0;
  // For an own goal the box is about the player who put the ball in, so the name and the marked
  // side are those of that player's team.
  const PlayerRecord* player = ownGoal ? g_matchState.ownGoalPlayer : g_matchState.scorer;
  if (!player) {
    // One key is enough to make the result non-empty, so show still raises a box here, unlike the
    // bare return above.
    GUI_replyAddNamedInt(result, "level", 0);
    return;
  }
  const int side = sideOf(player);
  Box box;
  if (ownGoal) {
    box.title1 = text(6416);
  } else if (g_clock.periodKind == PERIOD_GOLDEN_GOAL) {
    box.title1 = text(6);
  } else {
    // Reached only for goals that are neither own goals nor golden goals. Without a statistics
    // entry the count is 0 and the first-goal title is used. A third goal has its own title except
    // in a shoot-out, where it is numbered like the others: 2 picks text 8739, and from 10 on it
    // stays at 8747.
    const PlayerStatistics* stats = STATS_getEntry(side, MATCHROSTER_findSlotIndex(side, player->playerId));
    const std::int32_t n = stats ? stats->goals : 0;
    if (n <= 1)
      box.title1 = text(6405);
    else if (n == 3 && g_clock.periodKind != PERIOD_SHOOT_OUT)
      box.title1 = text(7300);
    else
      box.title1 = GUI_languageText1(6403, text(8737 + (n < kGoalNumberTexts ? n : kGoalNumberTexts)));
  }
  box.text1 = nameById(side, player->playerId);
  box.text2 = GUI_minuteString(entry.seconds);
  if (entry.flags & GOAL_PENALTY) box.text2 = box.text2 + System::KovaString(" / ") + text(5335);
  markSide(box, side, "none");
  write(result, box);
}

void card(System::KovaString& result, std::int32_t, const void*) {
  const std::int32_t count = g_statistics.cardCount;
  // The count is checked first, so the log is indexed only within its bounds. An entry with player
  // id 0 is treated like a missing one.
  if (count <= 0 || count > STATS_CARD_LOG || g_statistics.cardLog[count - 1].playerId == 0) {
    result.assign("level=0&title1=Card&text1=can't disply popup");
    return;
  }
  const CardEntry& entry = g_statistics.cardLog[count - 1];
  // Bit 0 of the flags is the side and bit 1 a red card: flags of 3 mean side 1 and red, flags of
  // 0 mean side 0 and yellow.
  const int side = entry.flags & 1;
  const bool red = (entry.flags & 2) != 0;
  Box box;
  box.title1 = text(red ? 6423 : 8711);
  box.text1 = nameById(side, entry.playerId);
  box.text2 = GUI_minuteString(entry.seconds);
  // The colour travels in the field of the side not booked, so a red card for side 0 gives side1
  // "1" and side2 "red".
  markSide(box, side, red ? "red" : "yellow");
  write(result, box);
}

void injury(System::KovaString& result, std::int32_t, const void*) {
  const std::int32_t count = g_statistics.injuryCount;
  if (count <= 0 || count > STATS_INJURY_LOG) {
    result.assign("level=0&title1=Injury&text1=There's no injury&text2= ");
    return;
  }
  const InjuryEntry& entry = g_statistics.injuryLog[count - 1];
  const int side = entry.side == 1 ? 1 : 0;
  // Clamped to 1..3 because it indexes the three-entry table below and offsets the title id. A
  // severity of 9 becomes 3, giving title 10296 and word 10293.
  const std::int32_t severity = entry.severity < 1 ? 1 : entry.severity > 3 ? 3 : entry.severity;
  static const std::int32_t kSeverityText[3] = {10298, 6397, 10293};
  Box box;
  box.title1 = text(10293 + severity);
  box.text1 = nameBySlot(side, entry.slot);
  box.text2 = text(10297) + System::KovaString(" ") + text(kSeverityText[severity - 1]);
  markSide(box, side, "injury");
  write(result, box);
}

// The substitution's words: side, the player leaving, the one coming on.
void substitution(System::KovaString& result, std::int32_t kind, const void* data) {
  // Kinds 9 and 10 are the only ones that read the data passed to show; without it there is no
  // popup.
  if (!data) return;
  const std::int32_t words[3] = {MATCHEVENT_payloadWord(data, 0), MATCHEVENT_payloadWord(data, 1),
                                 MATCHEVENT_payloadWord(data, 2)};
  if (!validSide(words[0])) return;
  Box box;
  box.title1 = text(6397);
  // Each half of a substitution has its own kind: 9 names the player leaving, 10 the one coming
  // on, each with its own second line.
  box.text1 = nameById(words[0], kind == 9 ? words[1] : words[2]);
  box.text2 = text(kind == 9 ? 5740 : 5742);
  noSides(box);
  write(result, box);
}

void penalty(System::KovaString& result, std::int32_t, const void*) {
  const PlayerRecord* taker = g_matchState.penaltyTaker;
  if (!taker) {
    result.assign("level=0&title1=Penaltyshot&text1=can't disply popup");
    return;
  }
  const int side = sideOf(taker);
  Box box;
  box.title1 = text(10299);
  box.text1 = text(10300);
  box.text2 = longName(side);
  markSide(box, side, "none");
  write(result, box);
}

System::KovaString keeperName(int side) {
  const PlayerRecord* keeper = g_teams[side].goalkeeper;
  // A side may have no goalkeeper set; the name line is then empty and the rest of the box is
  // still written.
  return keeper ? nameById(side, keeper->playerId) : System::KovaString("");
}

void keeperSaves(System::KovaString& result, std::int32_t, const void*) {
  int side = g_matchState.phaseSide == 1 ? 1 : 0;
  // In phase 2 the keeper in question is the one opposite phaseSide: a phaseSide of 1 then shows
  // side 0's saves, while in any other phase it shows side 1's.
  if (g_matchState.phase == 2) side = 1 - side;
  Box box;
  box.title1 = text(8712);
  box.text1 = keeperName(side);
  box.text2 = GUI_languageString(7312, g_statistics.sides[side].saves);
  markSide(box, side, "none");
  write(result, box);
}

// Home value, label, away value in the row's pattern.
void comparison(System::KovaString& result, const char* pattern, std::int32_t home, std::int32_t label,
                std::int32_t away, const System::KovaString& second) {
  Box box;
  box.title1 = text(8712);
  // The label comes in as a text id and is looked up here. The pattern holds the spacing and any
  // percent signs, so callers pass bare numbers.
  box.text1 = GUI_formatIntTextInt(System::KovaString(pattern), home, text(label), away);
  box.text2 = second;
  leagueSides(box);
  write(result, box);
}

void shots(System::KovaString& result, std::int32_t, const void*) {
  const SideStatistics* s = g_statistics.sides;
  // The first line compares all shots and the second, built with the same pattern, those on
  // target.
  comparison(result, "{0}   {1}    {2}", s[0].shots, 1128, s[1].shots,
             GUI_formatIntTextInt(System::KovaString("{0}   {1}    {2}"), s[0].shotsOnTarget, text(1127),
                                  s[1].shotsOnTarget));
}

void corners(System::KovaString& result, std::int32_t, const void*) {
  comparison(result, "{0}    {1}    {2}", g_statistics.sides[0].corners, 6400, g_statistics.sides[1].corners,
             System::KovaString(""));
}

void possession(System::KovaString& result, std::int32_t, const void*) {
  comparison(result, "{0}%    {1}    {2}%", STATS_getPossessionPercent(0), 6392, STATS_getPossessionPercent(1),
             System::KovaString(""));
}

void passing(System::KovaString& result, std::int32_t, const void*) {
  comparison(result, "{0}%    {1}    {2}%", STATS_getPassPercent(0), 8669, STATS_getPassPercent(1),
             System::KovaString(""));
}

void sideShort(System::KovaString& result, std::int32_t, const void*) {
  Box box;
  box.title1 = text(8942);
  // Only side 0 is asked about: if it is short the text names side 1, otherwise side 0. The popup
  // therefore makes sense only while one of the two sides is short.
  box.text1 = GUI_languageText1(7314, longName(STATS_isSideShort(0) ? 1 : 0));
  noSides(box);
  write(result, box);
}

void sideKeeperSaves(System::KovaString& result, std::int32_t kind, const void*) {
  // Kinds 17 and 18 share this provider and differ only in the side, 0 and 1.
  const int side = kind == 18 ? 1 : 0;
  Box box;
  box.title1 = text(6421);
  box.text1 = keeperName(side);
  box.text2 = GUI_languageString(7312, g_statistics.sides[side].saves);
  markSide(box, side, "none");
  write(result, box);
}

void manOfTheMatch(System::KovaString& result, std::int32_t, const void*) {
  int side = 0, slot = 0;
  // With no player chosen the result stays empty and no box appears. The side is checked before it
  // is used to index the roster; nameBySlot guards the slot itself.
  if (!RATING_getManOfTheMatch(&side, &slot) || !validSide(side)) return;
  Box box;
  box.title1 = text(6420);
  box.text1 = nameBySlot(side, slot);
  markSide(box, side, "none");
  write(result, box);
}

void title(System::KovaString& result, std::int32_t, const void*) {
  Box box;
  box.title1 = text(6391);
  noSides(box);
  write(result, box);
}

// The providers install in kind order, one static initialiser each.
struct Install {
  // The return value is ignored, so a kind outside the range would just leave its provider out
  // without notice.
  Install(std::int32_t kind, GUI::PopupProvider provider) { GUI::PopupManager::install(kind, provider); }
};
const Install kInstall0(0, speechInfo);
const Install kInstall1(1, sampleResult);
const Install kInstall2(2, teams);
const Install kInstall3(3, leagueStanding);
const Install kInstall4(4, cupTie);
const Install kInstall5(5, score);
const Install kInstall6(6, goal);
const Install kInstall7(7, card);
const Install kInstall8(8, injury);
// One function may serve several kinds, as here and for 17 and 18; compose passes the kind on so
// that the provider can tell them apart.
const Install kInstall9(9, substitution);
const Install kInstall10(10, substitution);
const Install kInstall11(11, penalty);
const Install kInstall12(12, keeperSaves);
const Install kInstall13(13, shots);
const Install kInstall14(14, corners);
const Install kInstall15(15, possession);
const Install kInstall16(16, sideShort);
const Install kInstall17(17, sideKeeperSaves);
const Install kInstall18(18, sideKeeperSaves);
const Install kInstall19(19, manOfTheMatch);
const Install kInstall20(20, passing);
const Install kInstall21(21, title);

}  // namespace
