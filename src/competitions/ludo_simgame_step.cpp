// The simulated manager-mode match's step: timed events, set-piece takers,
// goals with their kind, scorer and assist, minutes and ratings, and the
// result table (see ludo_simgame.h).
#include <cmath>
#include <new>
#include <vector>

#include "competitions/ldm_player.h"
#include "competitions/ldm_teammanager.h"
#include "competitions/ludo_data.h"
#include "competitions/ludo_simgame.h"
#include "platform/mathutil.h"
#include "platform/memory.h"

namespace LUDO {

namespace {

using Side = LudoSimGameDetail;

// Goal passes end once every event is used; a pass bound keeps a run whose
// chances are all 0 percent finite as well.
constexpr int MAX_GOAL_PASSES = 1000;

// Draws 0 to 99, the range the percent limits and the event tables below are used with.
std::int32_t draw100() { return static_cast<std::int32_t>(MATH_random() % 100); }
// n must be above 0, since the modulo would otherwise divide by zero; callers check that their
// list holds someone first.
std::int32_t drawBelow(std::int32_t n) { return static_cast<std::int32_t>(MATH_random() % static_cast<std::uint32_t>(n)); }

LudoData* data() { return LudoData::instance(); }

// The table only settles which band of the match the event falls in; pickMinute then chooses the
// minute from that band.
std::int32_t minuteFrom(int table) {
  return pickMinute(minuteBand(data()->eventMinute(table, draw100()).minute));
}

std::int32_t ceilInt(float x) { return static_cast<std::int32_t>(std::ceil(x)); }

// The conversion factor of a side: an opponent's strength 1 of 0 counts as 1.
float conversion(const Side& s) {
  // The random part runs from 0.3 to 0.5. With a draw of 50 it is 0.4, and strengths of 70 against
  // 50 make the factor 0.4 * 1.4 = 0.56.
  const float r = static_cast<float>(MATH_random() % 101) * 0.01f * 0.2f + 0.3f;
  std::int32_t against = s.opponent->strength[1];
  if (against == 0) against = 1;
  return r * (static_cast<float>(s.strength[7]) / static_cast<float>(against));
}

// Rounds up, so even a small factor converts one event of a list that is not empty: factor 0.56 on
// 5 events gives 2.8, hence 3.
std::int32_t convertedCount(const Side& s, std::int32_t count) {
  std::int32_t c = ceilInt(conversion(s) * static_cast<float>(count));
  if (c < 0) c = 0;
  return c > count ? count : c;  // never more than the list holds
}

// A player of the side by id, null when the team has no player of that id.
LDM::Player* exactPlayer(const Side& s, std::int32_t id) {
  if (id <= 0) return nullptr;
  LDM::Player* p = s.player(id);
  // The id is compared again because the lookup's answer is accepted only when it is the very
  // player asked for.
  return p && p->playerId() == id ? p : nullptr;
}

// The last player (lowest key) of the entries on the pitch at t, 0 when none.
std::int32_t lastOnPitch(const Side& s, std::int32_t t, int key) {
  PlayerSpan span;
  for (const PlayerEntry& e : s.entry)
    if (e.playerId != 0 && s.onPitch(e.playerId, t)) span.push(exactPlayer(s, e.playerId));
  if (span.count() == 0) return 0;
  span.sort(key);
  return span.at(span.count() - 1)->playerId();
}

// A taker of 0 means none is named. The named taker is used only while he is on the pitch at t;
// otherwise the choice falls to lastOnPitch with the key given for this kind of kick.
std::int32_t takerOr(const Side& s, std::int32_t taker, std::int32_t t, int key) {
  if (taker != 0 && s.onPitch(taker, t)) return taker;
  return lastOnPitch(s, t, key);
}

// A scorer from the lines, X excluded, with the limits (a, b); -1 when none.
std::int32_t chooseScorer(const Side& s, std::int32_t x, std::int32_t t, std::int32_t a, std::int32_t b) {
  // Each list holds the candidates of one group at minute t: r for group 0, m for group 1, f for
  // group 2. x is removed first, so whoever took the kick or gave the pass cannot also score from
  // it.
  std::int32_t r[STARTERS], m[STARTERS], f[STARTERS];
  std::int32_t nr = s.groupCandidates(0, t, r), nm = s.groupCandidates(1, t, m), nf = s.groupCandidates(2, t, f);
  removeFromList(x, r, &nr);
  removeFromList(x, m, &nm);
  removeFromList(x, f, &nf);
  const std::int32_t d = draw100();
  const std::int32_t* list = nullptr;
  std::int32_t n = 0;
  // With limits 45 and 80 a draw of 30 picks group 2, 60 picks group 1 and 90 picks group 0. An
  // empty group passes the draw on: 30 without group 2 still lies below 80 and takes group 1. The
  // last two branches ignore the draw, so -1 comes back only when all three lists are empty.
  if (nf > 0 && d < a) list = f, n = nf;
  else if (nm > 0 && d < b) list = m, n = nm;
  else if (nr > 0) list = r, n = nr;
  else if (nf > 0) list = f, n = nf;
  else if (nm > 0) list = m, n = nm;
  if (!list) return -1;
  return list[drawBelow(n)];
}

// A failed allocation leaves an empty list. Later loops run up to count, so the event kind drops
// out of the match instead of being written through a missing buffer.
void allocate(EventList* l, const char* tag, std::int32_t n) {
  if (!l->allocate(tag, n)) l->count = 0;
}

// A passer for a cross or a through ball at minute t.
std::int32_t passer(const Side& s, std::int32_t t, int groupA, int groupB, std::int32_t limitL, std::int32_t limitA) {
  // Three candidates compete: l, the last player on the pitch by key 6, and a and b, drawn from
  // the two groups. 0 marks a candidate that does not exist.
  const std::int32_t l = lastOnPitch(s, t, 6);
  std::int32_t ga[STARTERS], gb[STARTERS];
  const int na = s.groupCandidates(groupA, t, ga);
  const std::int32_t a = na > 0 ? ga[drawBelow(na)] : 0;
  const int nb = s.groupCandidates(groupB, t, gb);
  const std::int32_t b = nb > 0 ? gb[drawBelow(nb)] : 0;
  const std::int32_t d = draw100();
  // The first limit is inclusive, the second exclusive. With 29 and 80, draws 0 to 29 take l, 30
  // to 79 take a and the other 20 take b. When the drawn candidate is missing the later lines try
  // the others, and -1 is left only when there is none.
  if (l && d <= limitL) return l;
  if (a && d < limitA) return a;
  if (b) return b;
  if (l) return l;
  if (a) return a;
  return -1;
}

// Gives the minute of the first entry for this player. Absence is -1 and not 0, so callers test
// for >= 0.
std::int32_t minuteOf(const EventList& l, std::int32_t id) {
  for (std::int32_t i = 0; i < l.count; ++i)
    if (l[i].player == id) return l[i].minute;
  return -1;
}

// Comes first among the steps: the players off, the substitutions and the minutes of yellow cards
// are all derived from this list.
void stepInjuries(Side& s) {
  SimdataBase* sd = s.simdata;
  allocate(&s.injuries, "LUDO::SIMGAME injured", sd->injuredCount);
  for (std::int32_t i = 0; i < s.injuries.count; ++i) {
    s.injuries[i].player = sd->injured[i];
    s.injuries[i].minute = minuteFrom(MINUTES_INJURY);
  }
}

// Counts from the minute the player came on: on at 60 and off at 75 gives 15. A minute before he
// came on, or a player without an entry, changes nothing.
void playedUntil(Side& s, std::int32_t id, std::int32_t minute) {
  PlayerEntry* e = s.entryOf(id);
  if (e && minute >= e->minuteOn) e->minutesPlayed = minute - e->minuteOn;
}

// Every injured player leaves at the minute of his injury. With at most three injuries one more
// starter may leave as well, picked from the last five of the sorted span.
void stepPlayersOff(Side& s) {
  const std::int32_t injured = s.injuries.count;
  std::int32_t extra = 0, extraMinute = -1;
  if (injured <= 3) {
    LDM::Team* team = s.manager ? s.manager->team() : nullptr;
    PlayerSpan span;
    // An injured player is off already: taken off twice he would bring on a
    // second substitute and leave his side with twelve. A player who is sent
    // off is not replaced either.
    for (int i = 0; team && i < STARTERS; ++i) {
      LDM::Player* p = team->playerAt(i);
      if (!p || minuteOf(s.injuries, p->playerId()) >= 0) continue;
      const PlayerEntry* e = s.entryOf(p->playerId(), true);
      // Reads the card count of the entry, because the reds list is filled only by a later step.
      if (e && e->red > 0) continue;
      span.push(p);
    }
    if (span.count() > 0) {
      span.sort(2);
      const int low = span.count() < 5 ? span.count() : 5;
      // Draws among the last low places: with 10 players low is 5 and the index runs from 5 to 9;
      // with 3 players it runs from 0 to 2.
      LDM::Player* p = span.at(span.count() - low + drawBelow(low));
      extra = p->playerId();
      // Stamina is added to the draw, so the table is read with values above 99 too: a draw of 40
      // and stamina 70 look up 110.
      extraMinute = pickMinute(minuteBand(data()->playerOutMinute(draw100() + p->attribute("stamina"))));
    }
  }
  allocate(&s.playersOff, "LUDO::SIMGAME player out", injured + (extra ? 1 : 0));
  std::int32_t n = 0;
  // Injuries are copied first and the extra player is appended after them, so when substitutes run
  // out the injured have been served before him.
  for (std::int32_t i = 0; i < injured && n < s.playersOff.count; ++i, ++n) {
    s.playersOff[n].player = s.injuries[i].player;
    s.playersOff[n].minute = s.injuries[i].minute;
    playedUntil(s, s.injuries[i].player, s.injuries[i].minute);
  }
  if (extra && n < s.playersOff.count) {
    s.playersOff[n].player = extra;
    s.playersOff[n].minute = extraMinute;
    playedUntil(s, extra, extraMinute);
    ++n;
  }
  // The count is cut to the entries really written, since stepSubstitutions goes through all of
  // them.
  s.playersOff.count = n;
}

// Pairs each player off, in list order, with a free substitute who comes on in the same minute. It
// ends early when no substitute is left.
void stepSubstitutions(Side& s) {
  allocate(&s.subs, "LUDO::SIMGAME player out", s.playersOff.count);
  std::int32_t made = 0;
  for (std::int32_t i = 0; i < s.playersOff.count && made < s.subs.count; ++i) {
    std::int32_t free[ENTRIES];
    // Asked for again in each round, because the bringOn of the round before has used up one of
    // the substitutes.
    const int nfree = s.freeSubstitutes(free);
    if (nfree == 0) break;
    const PlayerEntry* off = s.entryOf(s.playersOff[i].player, true);
    if (!off) continue;  // not among the starting eleven: not replaced
    PlayerFilterList list;
    list.clear();
    for (int k = 0; k < nfree; ++k) list.add(exactPlayer(s, free[k]));
    list.setFilter(off->category);
    LDM::Player* chosen = nullptr;
    // The filters are tried in the order 0, 1, 2 against the category of the player leaving, and
    // the first that keeps anybody decides. Several kept players are sorted by key 3 and the last
    // one is taken.
    for (int kind : {0, 1, 2}) {
      const int kept = list.filter(kind);
      if (kept == 0) continue;
      if (kept == 1) {
        chosen = list.filtered(0);
      } else {
        PlayerSpan span;
        for (int k = 0; k < kept; ++k) span.push(list.filtered(k));
        span.sort(3);
        chosen = span.at(span.count() - 1);
      }
      break;
    }
    // No filter kept anybody, so the category is given up and the last of all free substitutes by
    // key 3 comes on.
    if (!chosen) {
      PlayerSpan span;
      for (int k = 0; k < nfree; ++k) span.push(exactPlayer(s, free[k]));
      if (span.count() == 0) continue;
      span.sort(3);
      chosen = span.at(span.count() - 1);
    }
    s.subs[made].player = chosen->playerId();
    s.subs[made].minute = s.playersOff[i].minute;
    ++made;
    s.bringOn(chosen->playerId(), s.playersOff[i].player, s.playersOff[i].minute);
  }
  // A player off may have gone without a replacement, so the list shrinks to the substitutions
  // made.
  s.subs.count = made;
}

// The ids stand in at most three places and a 0 ends them early. Each player sent off has his
// playing time cut at the minute of the card.
void stepReds(Side& s) {
  std::int32_t n = 0;
  while (n < 3 && s.simdata->red[n] != 0) ++n;
  allocate(&s.reds, "LUDO::SIMGAME red card", n);
  for (std::int32_t i = 0; i < s.reds.count; ++i) {
    s.reds[i].player = s.simdata->red[i];
    s.reds[i].minute = minuteFrom(MINUTES_CARD);
    playedUntil(s, s.reds[i].player, s.reds[i].minute);
  }
}

void stepYellows(Side& s) {
  std::int32_t n = 0;
  while (n < 3 && s.simdata->yellow[n] != 0) ++n;
  allocate(&s.yellows, "LUDO::SIMGAME yellow card", n);
  for (std::int32_t i = 0; i < s.yellows.count; ++i) {
    const std::int32_t id = s.simdata->yellow[i];
    // A booked player may have left the match already. The three lists are searched in this order,
    // and the first that knows him gives the minute he left.
    std::int32_t before = minuteOf(s.injuries, id);
    if (before < 0) before = minuteOf(s.playersOff, id);
    if (before < 0) before = minuteOf(s.reds, id);
    std::int32_t band;
    if (before >= 0) {
      // The card goes one band before the one he left in: left in band 3, booked in band 2. Band 0
      // has nothing before it and is kept.
      band = minuteBand(before) - 1;
      if (band < 0) band = 0;
    } else {
      band = minuteBand(data()->cardMinute(draw100()));
    }
    s.yellows[i].player = id;
    s.yellows[i].minute = pickMinute(band);
  }
}

// Estimates a side's fouls: the weaker the starters are in the four attributes, the more fouls. A
// mean of 70 and r = 2 give 3 - 2 + 30 * 0.4 = 13. Each call draws anew, so two calls for the same
// side may differ.
std::int32_t foulBase(const Side& s) {
  std::int32_t sum = 0;
  for (int i = 0; i < STARTERS; ++i) {
    const std::int32_t id = s.entry[i].playerId;
    if (id == 0) continue;
    const float v = static_cast<float>(s.attribute(id, "marking") + s.attribute(id, "tackling") +
                                       s.attribute(id, "stamina") + s.attribute(id, "anticipation"));
    sum += LDM::roundToInt(v * 0.25f);
  }
  // Divides by 11 even when starter places are empty. Such a place adds 0, which lowers the mean
  // and raises the number of fouls.
  const std::int32_t a = LDM::roundToInt(static_cast<float>(static_cast<double>(sum) / 11.0));
  const std::int32_t r = static_cast<std::int32_t>(MATH_random() % 7);
  const std::int32_t base = LDM::roundToInt(static_cast<float>(3 - r) + static_cast<float>(100 - a) * 0.4f);
  return base < 0 ? 0 : base;
}

void setPieceMinutes(EventList* l, int table) {
  for (std::int32_t i = 0; i < l->count; ++i) (*l)[i].minute = minuteFrom(table);
}

void crossLike(Side& s, EventList* l, const char* tag, std::int32_t f, std::int32_t b) {
  // The surplus of f over b, or 1 without a surplus, moves by -2 to 2 and is then held within 1 to
  // 10. For 75 against 70 that is 3 to 7; for 60 against 70 it is 1 to 3.
  std::int32_t count = (b < f ? f - b : 1) + static_cast<std::int32_t>(MATH_random() % 5) - 2;
  if (count < 1) count = 1;
  if (count > 10) count = 10;
  allocate(l, tag, count);
  l->converted = convertedCount(s, l->count);
}

// Collects the minutes of all attempts that can become goals: every penalty and direct kick, but
// only the first converted entries of the other lists. stepGoals draws on the same entries, so a
// goal's minute is found again among the shots. The sum that sizes the shots in step() must name
// the same lists.
void fillShotMinutes(Side& s) {
  std::int32_t n = 0;
  auto take = [&](const EventList& l, std::int32_t k) {
    for (std::int32_t i = 0; i < k && i < l.count && n < s.shots.count; ++i) s.shots[n++].minute = l[i].minute;
  };
  take(s.penalties, s.penalties.count);
  take(s.indirectKicks, s.indirectKicks.converted);
  take(s.corners, s.corners.converted);
  take(s.crosses, s.crosses.converted);
  take(s.throughs, s.throughs.converted);
  take(s.directKicks, s.directKicks.count);
}

struct GoalEvent {
  EventList* list;
  std::int32_t count;  // the entries that may score
  int kind;
};

// The chance in percent. A penalty is worth 70 whoever takes it. Longballs of 80 give 16 for kinds
// 2 and 3 and 20 for 4 and 5. A direct kick with shot power 80 and accuracy 70 gives (40 + 70) *
// 0.2 = 22.
std::int32_t goalChance(const Side& s, int kind, std::int32_t owner) {
  switch (kind) {
    case 0: return 70;
    case 2:
    case 3: return LDM::roundToInt(static_cast<float>(s.attribute(owner, "longballs")) * 0.2f);
    case 4:
    case 5: return LDM::roundToInt(static_cast<float>(s.attribute(owner, "longballs")) * 0.25f);
    default: {
      const float v = static_cast<float>(s.attribute(owner, "shotpower")) * 0.5f +
                      static_cast<float>(s.attribute(owner, "shotaccuracy"));
      return LDM::roundToInt(v * 0.2f);
    }
  }
}

// The number of goals is fixed beforehand in simdata; this step only finds an event for each. The
// lists are walked again and again until all goals have one, the events are used up or the pass
// bound is reached.
void stepGoals(Side& s) {
  allocate(&s.goals, "LUDO::SIMGAME goal", s.simdata->goalCount);
  for (std::int32_t i = 0; i < s.goals.count; ++i) {
    // Kind 6 marks a goal that no event has claimed. It stays on goals left over at the end, and
    // stepScorers then gives them no scorer.
    s.goals[i].kind = 6;
    s.goals[i].extra = 10;
  }
  const GoalEvent events[6] = {{&s.penalties, s.penalties.count, 0},
                               {&s.indirectKicks, s.indirectKicks.converted, 2},
                               {&s.corners, s.corners.converted, 3},
                               {&s.crosses, s.crosses.converted, 4},
                               {&s.throughs, s.throughs.converted, 5},
                               {&s.directKicks, s.directKicks.count, 1}};
  // One flag for each event that may score, so that a single event never yields two goals.
  std::vector<std::vector<bool>> used(6);
  std::int32_t unused = 0;
  for (int k = 0; k < 6; ++k) {
    used[k].assign(static_cast<std::size_t>(events[k].count), false);
    unused += events[k].count;
  }
  std::int32_t open = 0;
  for (int pass = 0; open < s.goals.count && unused > 0 && pass < MAX_GOAL_PASSES; ++pass)
    for (int k = 0; k < 6 && open < s.goals.count; ++k)
      for (std::int32_t i = 0; i < events[k].count && open < s.goals.count; ++i) {
        if (used[k][static_cast<std::size_t>(i)]) continue;
        const EventEntry& ev = (*events[k].list)[i];
        // Written before the draw is known. When the draw fails, the next event tried overwrites
        // it, because open has not moved on.
        s.goals[open].minute = ev.minute;
        if (goalChance(s, events[k].kind, ev.player) >= draw100()) {
          used[k][static_cast<std::size_t>(i)] = true;
          --unused;
          s.goals[open].kind = events[k].kind;
          ++open;
        }
      }
}

// Names the player behind each foul from those on the pitch at its minute. Draws below 20 go to
// group 2, below 60 to group 1 and the rest to group 0, with the same way round empty groups as in
// chooseScorer.
void stepFoulCommitters(Side& s) {
  for (std::int32_t i = 0; i < s.fouls.count; ++i) {
    const std::int32_t t = s.fouls[i].minute;
    std::int32_t r[STARTERS], m[STARTERS], f[STARTERS];
    const int nr = s.groupCandidates(0, t, r), nm = s.groupCandidates(1, t, m), nf = s.groupCandidates(2, t, f);
    const std::int32_t d = draw100();
    const std::int32_t* list = nullptr;
    int n = 0;
    if (nf > 0 && d < 20) list = f, n = nf;
    else if (nm > 0 && d < 60) list = m, n = nm;
    else if (nr > 0) list = r, n = nr;
    else if (nf > 0) list = f, n = nf;
    else if (nm > 0) list = m, n = nm;
    // Nobody is on the pitch in any of the groups; the foul keeps its minute and the player stays
    // as it was.
    if (!list) continue;
    std::int32_t w[STARTERS];
    std::int32_t sum = 0;
    for (int k = 0; k < n; ++k) {
      w[k] = LDM::roundToInt(static_cast<float>(s.attribute(list[k], "marking") + s.attribute(list[k], "tackling")) * 0.5f);
      sum += w[k];
    }
    const float mean = static_cast<float>(sum) / static_cast<float>(n);
    const std::int32_t d2 = draw100();
    std::int32_t who = -1;
    if (mean > 0.0f) {
      std::int32_t running = 0;
      for (int k = 0; k < n && who < 0; ++k) {
        running += LDM::roundToInt(static_cast<float>(w[k]) * (1.0f / mean));
        if (running > d2) who = list[k];
      }
    }
    // The mean was 0 or the running sum never passed the draw: everyone in the group is then
    // equally likely, so the foul still gets a player.
    if (who < 0) who = list[drawBelow(n)];
    s.fouls[i].player = who;
  }
}

// Penalties and direct kicks are scored by their taker. For the other kinds the taker or passer is
// excluded and a scorer is chosen from the groups. Needs the owners of all event lists, so it runs
// after takers and passers are set.
void stepScorers(Side& s) {
  for (std::int32_t i = 0; i < s.goals.count; ++i) {
    EventEntry& g = s.goals[i];
    const std::int32_t t = g.minute;
    std::int32_t scorer = -1;
    switch (g.kind) {
      case 0: scorer = s.penalties.ownerAt(t); break;
      case 1: scorer = s.directKicks.ownerAt(t); break;
      case 2: scorer = chooseScorer(s, s.indirectKicks.ownerAt(t), t, 45, 80); break;
      case 3: scorer = chooseScorer(s, s.corners.ownerAt(t), t, 45, 80); break;
      case 4: scorer = chooseScorer(s, s.crosses.ownerAt(t), t, 50, 90); break;
      case 5: scorer = chooseScorer(s, s.throughs.ownerAt(t), t, 50, 90); break;
      default: break;
    }
    // Brings an owner of 0 and a missing choice to the same -1, so later steps need only test for
    // > 0.
    g.player = scorer > 0 ? scorer : -1;
  }
}

void stepAssists(Side& s) {
  allocate(&s.assists, "LUDO::SIMGAME assist", s.goals.count);
  for (std::int32_t i = 0; i < s.assists.count; ++i) {
    const EventEntry& g = s.goals[i];
    EventEntry& a = s.assists[i];
    switch (g.kind) {
      case 0:
      // -2 says that this kind of goal has no assist, unlike the -1 used where no player was
      // found.
      case 1: a.player = -2, a.minute = g.minute; break;
      case 2: a.player = s.indirectKicks.ownerAt(g.minute), a.minute = g.minute; break;
      case 3: a.player = s.corners.ownerAt(g.minute), a.minute = g.minute; break;
      case 4: a.player = s.crosses.ownerAt(g.minute), a.minute = g.minute; break;
      // The owner credited here is the one stepScorers excluded, so a player never assists his own
      // goal.
      case 5: a.player = s.throughs.ownerAt(g.minute), a.minute = g.minute; break;
      default: break;
    }
  }
}

// Gives a shot the scorer of a goal in the same minute, then the taker of a penalty or direct
// kick. Failing these, the first list with an event in that minute excludes its owner and
// chooseScorer picks the player.
void stepShotOwners(Side& s) {
  for (std::int32_t i = 0; i < s.shots.count; ++i) {
    const std::int32_t t = s.shots[i].minute;
    std::int32_t owner = -1;
    for (std::int32_t g = 0; g < s.goals.count && owner < 0; ++g)
      if (s.goals[g].minute == t && s.goals[g].player > 0) owner = s.goals[g].player;
    if (owner < 0 && s.penalties.ownerAt(t) != 0) owner = s.penalties.ownerAt(t);
    if (owner < 0 && s.directKicks.ownerAt(t) != 0) owner = s.directKicks.ownerAt(t);
    if (owner < 0)
      for (const EventList* l : {&s.indirectKicks, &s.corners, &s.crosses, &s.throughs}) {
        const std::int32_t x = l->ownerAt(t);
        if (x == 0) continue;
        owner = chooseScorer(s, x, t, 45, 80);
        break;
      }
    s.shots[i].player = owner;
  }
}

// Rates a player by his overall value against the mean of the first player in his zone on each
// side, ten minutes after he came on. Nine minutes or fewer leave the rating at 0.
void stepRatings(Side& s) {
  for (PlayerEntry& e : s.entry) {
    e.rating = 0.0f;
    if (e.playerId == 0 || e.minutesPlayed <= 9) continue;
    LDM::Player* p = exactPlayer(s, e.playerId);
    const std::int32_t c = p ? p->overall() : 0;
    std::int32_t mine = 0, theirs = 0;
    const int k1 = s.firstInZone(e.homeZone, e.minuteOn + 10, &mine);
    const int k2 = s.opponent->firstInZone(e.homeZone, e.minuteOn + 10, &theirs);
    std::int32_t o1 = 0, o2 = 0;
    if (k1) {
      LDM::Player* q = exactPlayer(s, mine);
      o1 = q ? q->overall() : 0;
    }
    if (k2) {
      LDM::Player* q = exactPlayer(*s.opponent, theirs);
      o2 = q ? q->overall() : 0;
    }
    // Nobody to compare with, or comparisons worth 0: the player is measured
    // against himself.
    const std::int32_t m = k1 + k2 > 0 ? (o1 + o2) / (k1 + k2) : 0;
    // Equal players get 6. An overall of 80 against a mean of 76 gives 6.32, rounded up to 7,
    // before the random bonus is added.
    const std::int32_t first = m == 0 ? 6 : ceilInt(static_cast<float>(c) / static_cast<float>(m) * 6.0f);
    e.rating = static_cast<float>(first) + data()->ratingBonus(draw100());
  }
}

}  // namespace

// 2 fouls give 1 direct kick, 12 give 5, none give 0.
std::int32_t directFreeKicks(std::int32_t fouls) { return fouls <= 0 ? 0 : fouls / 3 + 1; }

// Each phase runs for both sides before the next begins, because many phases read the opponent's
// results. Counts come first, then minutes, then players, since who is on the pitch depends on the
// minute; goals, scorers, assists and ratings build on these. Moving a phase also changes the
// order in which random numbers are used.
void SimGameMatch::step() {
  LDM::ValueMemo memo;  // the step writes no row a player value comes from
  // A match that cannot be simulated still writes its result table, so that readers find valid
  // records.
  if (!usable()) {
    fillResults();
    return;
  }
  Side* sides[2] = {home_, away_};
  for (Side* s : sides) stepInjuries(*s);
  for (Side* s : sides) stepPlayersOff(*s);
  for (Side* s : sides) stepSubstitutions(*s);
  for (Side* s : sides) stepReds(*s);
  for (Side* s : sides) stepYellows(*s);
  for (Side* s : sides) s->foulCount = foulBase(*s) + s->reds.count;
  for (Side* s : sides) {
    const std::int32_t sum = foulBase(*s) + s->yellows.count;
    s->cautionFoulCount = sum == 0 ? 0 : sum / 3 + 1;
  }
  for (Side* s : sides) s->penaltiesConceded = data()->penaltyCount(draw100());
  for (Side* s : sides) allocate(&s->offsides, "LUDO::SIMGAME offside", data()->offsideCount(draw100()));
  for (Side* s : sides) allocate(&s->directKicks, "LUDO::SIMGAME fk direct", directFreeKicks(s->opponent->foulCount));
  for (Side* s : sides) {
    const Side& o = *s->opponent;
    // The opponent's fouls not already taken as direct kicks, plus his caution fouls and offsides.
    // With 12 fouls, 5 direct kicks, 5 caution fouls and 3 offsides that is 5 + 12 - 5 + 3 = 15.
    std::int32_t n = o.cautionFoulCount + o.foulCount - s->directKicks.count + o.offsides.count;
    allocate(&s->indirectKicks, "LUDO::SIMGAME fk indirect", n < 0 ? 0 : n);
    s->indirectKicks.converted = convertedCount(*s, s->indirectKicks.count);
  }
  for (Side* s : sides) {
    const std::int32_t* a = s->strength;
    const std::int32_t* o = s->opponent->strength;
    crossLike(*s, &s->corners, "LUDO::SIMGAME ck", (a[6] + a[7] + a[8]) / 3, (o[0] + o[1] + o[2]) / 3);
  }
  for (Side* s : sides) {
    const std::int32_t* a = s->strength;
    const std::int32_t* o = s->opponent->strength;
    crossLike(*s, &s->crosses, "LUDO::SIMGAME cross", (a[8] + a[5] + a[6] + a[3]) / 4, (o[0] + o[3] + o[2] + o[5]) / 4);
  }
  for (Side* s : sides) {
    const std::int32_t* a = s->strength;
    const std::int32_t* o = s->opponent->strength;
    crossLike(*s, &s->throughs, "LUDO::SIMGAME through direct", (a[7] + a[5] + a[4] + a[3]) / 4,
              (o[3] + o[4] + o[5] + o[1]) / 4);
  }
  for (Side* s : sides) allocate(&s->penalties, "LUDO::SIMGAME pk", s->opponent->penaltiesConceded);
  for (Side* s : sides)
    allocate(&s->shots, "LUDO::SIMGAME shot",
             s->crosses.converted + s->corners.converted + s->throughs.converted + s->indirectKicks.converted +
                 s->directKicks.count + s->penalties.count);
  for (Side* s : sides) {
    const Side& o = *s->opponent;
    // Counts back from the kicks the opponent was given. Those caused by offsides and cards take
    // their minutes from those lists, so only the rest need a foul entry: 15 indirect and 5 direct
    // less 3 offsides and 1 yellow leave 16.
    const std::int32_t n =
        o.indirectKicks.count + o.directKicks.count - s->offsides.count - s->yellows.count - s->reds.count;
    allocate(&s->fouls, "LUDO::SIMGAME foul", n < 0 ? 0 : n);
    setPieceMinutes(&s->fouls, MINUTES_FOUL);
  }
  for (Side* s : sides) setPieceMinutes(&s->offsides, MINUTES_OFFSIDE);
  for (Side* s : sides) setPieceMinutes(&s->penalties, MINUTES_PENALTY);
  for (Side* s : sides) {
    const Side& o = *s->opponent;
    // The first m direct kicks take the minutes of the opponent's fouls, the remaining ones those
    // of his red cards. Both lists must have their minutes by now.
    std::int32_t m = s->directKicks.count - o.reds.count;
    if (m < 0) m = 0;
    for (std::int32_t i = 0; i < s->directKicks.count; ++i) {
      if (i < m) {
        if (i < o.fouls.count) s->directKicks[i].minute = o.fouls[i].minute;
      } else if (i - m < o.reds.count) {
        s->directKicks[i].minute = o.reds[i - m].minute;
      }
    }
  }
  for (Side* s : sides) {
    const Side& o = *s->opponent;
    std::int32_t m = s->indirectKicks.count - o.offsides.count - o.yellows.count;
    if (m < 0) m = 0;
    // Indirect kicks go on in the foul list where the direct kicks stopped: with 5 direct kicks
    // and no red card they start at foul 5, so no foul gives two kicks.
    const std::int32_t from = s->directKicks.count - o.reds.count;
    for (std::int32_t i = 0; i < s->indirectKicks.count; ++i) {
      if (i < m) {
        const std::int32_t k = from + i;
        if (k >= 0 && k < o.fouls.count) s->indirectKicks[i].minute = o.fouls[k].minute;
        continue;
      }
      // The tail of the list belongs first to the opponent's yellow cards and then to his
      // offsides.
      const std::int32_t j = i - m;
      if (j < o.yellows.count) s->indirectKicks[i].minute = o.yellows[j].minute;
      else if (j - o.yellows.count < o.offsides.count) s->indirectKicks[i].minute = o.offsides[j - o.yellows.count].minute;
    }
  }
  for (Side* s : sides) setPieceMinutes(&s->corners, MINUTES_CORNER);
  for (Side* s : sides) setPieceMinutes(&s->crosses, MINUTES_CROSS);
  for (Side* s : sides) setPieceMinutes(&s->throughs, MINUTES_THROUGH);
  for (Side* s : sides) fillShotMinutes(*s);
  for (Side* s : sides)
    for (std::int32_t i = 0; i < s->penalties.count; ++i)
      s->penalties[i].player = takerOr(*s, s->manager->taker(3), s->penalties[i].minute, 7);
  for (Side* s : sides)
    for (std::int32_t i = 0; i < s->directKicks.count; ++i)
      s->directKicks[i].player = takerOr(*s, s->manager->taker(2), s->directKicks[i].minute, 4);
  for (Side* s : sides)
    for (std::int32_t i = 0; i < s->indirectKicks.count; ++i)
      s->indirectKicks[i].player = takerOr(*s, s->manager->taker(2), s->indirectKicks[i].minute, 4);
  for (Side* s : sides)
    for (std::int32_t i = 0; i < s->corners.count; ++i) {
      // Each corner tosses a coin between the two corner takers in slots 0 and 1.
      const int slot = (MATH_random() & 1u) == 0 ? 1 : 0;
      s->corners[i].player = takerOr(*s, s->manager->taker(slot), s->corners[i].minute, 6);
    }
  for (Side* s : sides)
    for (std::int32_t i = 0; i < s->crosses.count; ++i)
      s->crosses[i].player = passer(*s, s->crosses[i].minute, 3, 4, 29, 80);
  for (Side* s : sides)
    for (std::int32_t i = 0; i < s->throughs.count; ++i)
      s->throughs[i].player = passer(*s, s->throughs[i].minute, 5, 6, 39, 90);
  for (Side* s : sides) stepGoals(*s);
  for (Side* s : sides) stepFoulCommitters(*s);
  for (Side* s : sides) stepScorers(*s);
  for (Side* s : sides) stepAssists(*s);
  for (Side* s : sides) stepShotOwners(*s);
  const std::int32_t length = matchLength();
  for (Side* s : sides)
    for (PlayerEntry& e : s->entry)
      if (e.playerId != 0 && e.minutesPlayed == 0) e.minutesPlayed = length - e.minuteOn > 0 ? length - e.minuteOn : 0;
  stepRatings(*home_);
  stepRatings(*away_);
  fillResults();
}

void SimGameMatch::fillResults() {
  // The records are allocated once and reused by later calls. When the allocation fails results_
  // stays null and nothing is written.
  if (!results_) {
    void* p = MEM_alloc("LUDO::SimGameMatch results", static_cast<std::int32_t>(sizeof(ResultRecord)) * RESULT_RECORDS, 0);
    if (!p) return;
    results_ = static_cast<ResultRecord*>(p);
    // MEM_alloc hands out raw memory, so each record is constructed in place before its fields are
    // used.
    for (int i = 0; i < RESULT_RECORDS; ++i) new (&results_[i]) ResultRecord();
  }
  ResultRecord& score = results_[RESULT_SCORE];
  score.rows = 1;
  score.columns = 4;
  score.values[0] = static_cast<float>(home_ && prepared_ ? home_->goals.count : 0);
  score.values[1] = static_cast<float>(away_ && prepared_ ? away_->goals.count : 0);
  score.values[2] = static_cast<float>(extraTime_);
  score.values[3] = static_cast<float>(matchLength());
  LudoSimGameDetail* sides[2] = {home_, away_};
  for (int k = 0; k < 2; ++k) {
    // Home and away are reached by adding k, so the away constants must directly follow the home
    // ones.
    ResultRecord& goals = results_[RESULT_HOME_GOALS + k];
    ResultRecord& players = results_[RESULT_HOME_PLAYERS + k];
    // Cleared before the check below, so a side that is missing or not prepared shows no rows from
    // an earlier fill.
    goals.rows = 0;
    goals.columns = 4;
    players.rows = 0;
    players.columns = 7;
    const LudoSimGameDetail* s = sides[k];
    if (!s || !prepared_) continue;
    // Goals beyond MAX_ROWS are left out of the table, though the score record still counts them.
    for (std::int32_t i = 0; i < s->goals.count && i < ResultRecord::MAX_ROWS; ++i) {
      float* row = &goals.values[i * 4];
      row[0] = static_cast<float>(s->goals[i].minute);
      row[1] = static_cast<float>(s->goals[i].kind);
      row[2] = static_cast<float>(s->goals[i].player);
      row[3] = static_cast<float>(i < s->assists.count ? s->assists[i].player : -1);
      goals.rows = i + 1;
    }
    // Empty entries get a row too, so the row number equals the entry number.
    for (int i = 0; i < ENTRIES; ++i) {
      const PlayerEntry& e = s->entry[i];
      float* row = &players.values[i * 7];
      bool injured = false;
      for (std::int32_t j = 0; j < s->injuries.count; ++j) injured = injured || s->injuries[j].player == e.playerId;
      row[0] = static_cast<float>(e.playerId);
      row[1] = static_cast<float>(e.minuteOn);
      row[2] = static_cast<float>(e.minutesPlayed);
      row[3] = e.rating;
      row[4] = static_cast<float>(e.yellow);
      row[5] = static_cast<float>(e.red);
      // The id test keeps an empty entry, whose id is 0, from matching an injury without a player.
      row[6] = injured && e.playerId != 0 ? 1.0f : 0.0f;
    }
    players.rows = ENTRIES;
  }
}

}  // namespace LUDO
