// Results, tables and stage progression of the season.
#include <algorithm>
#include <cstring>

#include "competitions/tm_calendar.h"
#include "competitions/tm_event.h"
#include "competitions/tm_season.h"

namespace TM {

namespace {

// The winner's side of a decided match in the season statistics.
void addWin(TeamSeasonStats* w, TeamSeasonStats* l, bool winnerHome, int wGoals, int lGoals) {
  // Called for shoot-out wins too, where wGoals and lGoals are equal, so the goals alone don't
  // tell who won.
  w->points = static_cast<std::uint16_t>(w->points + 3);
  ++w->won;
  ++w->played;
  w->goalsFor = static_cast<std::uint16_t>(w->goalsFor + wGoals);
  w->goalsAgainst = static_cast<std::uint16_t>(w->goalsAgainst + lGoals);
  if (lGoals == 0) ++w->cleanSheets;
  ++l->lost;
  ++l->played;
  l->goalsFor = static_cast<std::uint16_t>(l->goalsFor + lGoals);
  l->goalsAgainst = static_cast<std::uint16_t>(l->goalsAgainst + wGoals);
  // The winner's overall run and its run at this venue.
  auto grow = [](std::uint8_t* streak, std::uint8_t* opposite) {
    // A win after a non-win run restarts the streak at 1 and clears that run; otherwise the streak
    // grows by one.
    if (*opposite != 0) {
      *opposite = 0;
      *streak = 1;
    } else {
      ++*streak;
    }
  };
  grow(&w->winStreak, &w->nonWinRun);
  // The loser's venue run and overall run end.
  auto end = [](std::uint8_t* streak, std::uint8_t* longest, std::uint8_t* nonWin) {
    // The longest streak is brought up to date when a streak ends, so a run still going is not in
    // it yet. A streak of 4 with a longest of 3 leaves longest 4, streak 0 and non-win run 1.
    if (*streak != 0) {
      if (*streak > *longest) *longest = *streak;
      *streak = 0;
      *nonWin = 1;
    } else {
      ++*nonWin;
    }
  };
  // Venue figures go to the winner's home set and the loser's away set, or the reverse, so home
  // and away runs are kept apart from the overall ones.
  if (winnerHome) {
    w->homePoints = static_cast<std::uint16_t>(w->homePoints + 3);
    ++w->homeWon;
    ++w->homePlayed;
    w->homeGoalsFor = static_cast<std::uint16_t>(w->homeGoalsFor + wGoals);
    w->homeGoalsAgainst = static_cast<std::uint16_t>(w->homeGoalsAgainst + lGoals);
    grow(&w->homeWinStreak, &w->homeNonWinRun);
    ++l->awayLost;
    ++l->awayPlayed;
    l->awayGoalsFor = static_cast<std::uint16_t>(l->awayGoalsFor + lGoals);
    l->awayGoalsAgainst = static_cast<std::uint16_t>(l->awayGoalsAgainst + wGoals);
    end(&l->awayWinStreak, &l->longestAwayWinStreak, &l->awayNonWinRun);
  } else {
    w->awayPoints = static_cast<std::uint16_t>(w->awayPoints + 3);
    ++w->awayWon;
    ++w->awayPlayed;
    w->awayGoalsFor = static_cast<std::uint16_t>(w->awayGoalsFor + wGoals);
    w->awayGoalsAgainst = static_cast<std::uint16_t>(w->awayGoalsAgainst + lGoals);
    grow(&w->awayWinStreak, &w->awayNonWinRun);
    ++l->homeLost;
    ++l->homePlayed;
    l->homeGoalsFor = static_cast<std::uint16_t>(l->homeGoalsFor + lGoals);
    l->homeGoalsAgainst = static_cast<std::uint16_t>(l->homeGoalsAgainst + wGoals);
    end(&l->homeWinStreak, &l->longestHomeWinStreak, &l->homeNonWinRun);
  }
  end(&l->winStreak, &l->longestWinStreak, &l->nonWinRun);
}

// updateTables calls this once for each side with the goals swapped; the single point goes into
// the overall total and into that side's venue total.
void addDraw(TeamSeasonStats* s, bool home, int own, int against) {
  ++s->points;
  ++s->drawn;
  ++s->played;
  s->goalsFor = static_cast<std::uint16_t>(s->goalsFor + own);
  s->goalsAgainst = static_cast<std::uint16_t>(s->goalsAgainst + against);
  if (home) {
    ++s->homePoints;
    ++s->homeDrawn;
    ++s->homePlayed;
    s->homeGoalsFor = static_cast<std::uint16_t>(s->homeGoalsFor + own);
    s->homeGoalsAgainst = static_cast<std::uint16_t>(s->homeGoalsAgainst + against);
  } else {
    ++s->awayPoints;
    ++s->awayDrawn;
    ++s->awayPlayed;
    s->awayGoalsFor = static_cast<std::uint16_t>(s->awayGoalsFor + own);
    s->awayGoalsAgainst = static_cast<std::uint16_t>(s->awayGoalsAgainst + against);
  }
}

// The caller chooses the points and passes 1 or 0 for won, drawn and lost; exactly one of the
// three should be 1, since played grows by one per call.
void addRow(TableRow* r, int points, int won, int drawn, int lost, int gf, int ga) {
  ++r->played;
  r->points = static_cast<std::uint16_t>(r->points + points);
  r->won = static_cast<std::uint8_t>(r->won + won);
  r->drawn = static_cast<std::uint8_t>(r->drawn + drawn);
  r->lost = static_cast<std::uint8_t>(r->lost + lost);
  r->goalsFor = static_cast<std::uint16_t>(r->goalsFor + gf);
  r->goalsAgainst = static_cast<std::uint16_t>(r->goalsAgainst + ga);
}

}  // namespace

// A group id is looked up together with its competition. The first match wins, and -1 tells
// callers such as processCompleted that there is no target stage.
int Season::stageOf(int competition, int group) const {
  for (int i = 0; i < stageCount_; ++i)
    if (stages_[i].competition == competition && stages_[i].groupId == group) return i;
  return -1;
}

// Goals decide first, and penalties count only for tieMode 2. A level match under another mode
// stays a draw even when penalty figures are present.
void Season::setResultCode(SeasonMatch* m) const {
  MatchResult& r = m->r;
  if (r.awayGoals < r.homeGoals)
    r.result = RESULT_HOME;
  else if (r.homeGoals < r.awayGoals)
    r.result = RESULT_AWAY;
  else if (m->tieMode == 2 && r.homePenalties > r.awayPenalties)
    r.result = RESULT_HOME;
  else if (m->tieMode == 2 && r.awayPenalties > r.homePenalties)
    r.result = RESULT_AWAY;
  else
    r.result = RESULT_DRAW;
}

void Season::decideAggregate(SeasonMatch* m, bool drawPens) {
  // The result names the side that goes through: 0 the second leg's away
  // team, 1 its home team.
  MatchResult& r = m->r;
  // The sides changed ends between the legs, so the home team's other goals are the first leg's
  // away goals. After a 2-1 first leg, a 1-0 second leg gives home 1 + 1 and away 0 + 2, level at
  // 2.
  const int home = r.homeGoals + r.firstLegAway;
  const int away = r.awayGoals + r.firstLegHome;
  if (away != home) {
    r.result = away > home ? 0 : 1;
    return;
  }
  // Away goals break a level aggregate: the visitors' goals today against those today's home team
  // scored away in the first leg. In the 2-1 and 1-0 example that is 0 against 1, so the result is
  // 1 and the home team goes through.
  if (r.awayGoals != r.firstLegAway) {
    r.result = r.awayGoals > r.firstLegAway ? 0 : 1;
    return;
  }
  // applyResult passes false for a user's match, because the penalties were already copied from
  // the given result and must not be drawn over.
  if (drawPens) drawPenalties(&r);
  // The shoot-out winner goes through; the stored pair is the second leg's
  // home and away sides.
  r.result = r.homePenalties > r.awayPenalties ? 1 : 0;
}

// The leg fields are cleared first, so a single match, a bad index or a first leg leaves zero
// goals behind.
void Season::tieInfo(Fixture* f, std::int32_t matchIndex) {
  f->legState = 0;
  f->firstLegHome = 0;
  f->firstLegAway = 0;
  if (f->r.tieMode != 3 || matchIndex < 0 || matchIndex >= matchCount_) return;
  const SeasonMatch& m = matches_[matchIndex];
  if (m.stageIndex < 0 || m.stageIndex >= stageCount_) return;
  const Stage& s = stages_[m.stageIndex];
  // The leg follows from how far the stage has got, so this must run before recordInStage counts
  // the match. With a matchTotal of 8, counts 0 to 3 mean first leg and 4 to 7 second leg.
  f->legState = s.matchesPlayed < s.matchTotal / 2 ? 1 : 2;
  if (f->legState != 2) return;
  for (int k = 0; k < s.pairCount; ++k) {
    const Stage::Pair& p = s.pairs[k];
    // The pair was stored with the first leg's sides, so the team is looked for on both of them.
    if (p.home != f->homeTeam && p.away != f->homeTeam) continue;
    if (p.match >= 0 && p.match < matchCount_) {
      f->firstLegHome = matches_[p.match].r.homeGoals;
      f->firstLegAway = matches_[p.match].r.awayGoals;
    }
    break;
  }
}

// Group matches use their own stage's table and knockout matches get just the number of teams
// going through, which is half the field. Other kinds fall back to stage 0.
void Season::tableInfo(Fixture* f) {
  int index = 0;
  if (f->stageKind == STAGE_GROUP) {
    index = static_cast<int>(f->stageIndex);
  } else if (f->stageKind == STAGE_CUP || f->stageKind == STAGE_PAIRED) {
    if (f->stageIndex < stageCount_) f->teamsThrough = stages_[f->stageIndex].teamCount / 2;
    return;
  }
  if (index >= stageCount_) return;
  Stage& s = stages_[index];
  // Sorting refreshes order, which the loop below uses to go from position to table row.
  s.sortTable();
  f->meetings = s.meetings;
  f->teamCount = s.teamCount;
  f->teamsThrough = 0;
  for (int p = 0; p < s.teamCount; ++p) {
    const TableRow& r = s.table[s.order[p]];
    // A team id of 0 marks an empty row, which must not match a fixture whose teams are not known
    // yet.
    const bool home = r.teamId == f->homeTeam && r.teamId != 0;
    const bool away = r.teamId == f->awayTeam && r.teamId != 0;
    if (!home && !away) continue;
    if (home) {
      // Positions count from 0, so the top team gets 0.
      f->homePosition = static_cast<std::uint8_t>(p);
      f->homePlayed = r.played;
      f->homeWon = r.won;
      f->homeDrawn = r.drawn;
      f->homeLost = r.lost;
      f->homePoints = static_cast<std::uint8_t>(r.points);
    } else {
      f->awayPosition = static_cast<std::uint8_t>(p);
      f->awayPlayed = r.played;
      f->awayWon = r.won;
      f->awayDrawn = r.drawn;
      f->awayLost = r.lost;
      f->awayPoints = static_cast<std::uint8_t>(r.points);
    }
  }
}

// Settles one match and carries its effects through the season. The user's figures are taken as
// given, otherwise the match is simulated; after that the tables, the stage record, the tie winner
// and the stage progression are updated in that order, since later steps read what earlier ones
// wrote.
void Season::applyResult(Fixture* record, std::int32_t matchIndex, bool byUser) {
  if (matchIndex < 0 || matchIndex >= matchCount_) return;
  SeasonMatch& m = matches_[matchIndex];
  // The copy is needed because record is refilled from the season's match further down, which
  // would replace the given score.
  const MatchResult given = record->r;
  Fixture f;
  fillRecord(&f, m);
  tieInfo(&f, matchIndex);
  // The leg data has to be in the match before it is decided, as decideAggregate adds the
  // first-leg goals from these fields.
  m.r.legState = f.legState;
  m.r.firstLegHome = f.firstLegHome;
  m.r.firstLegAway = f.firstLegAway;
  if (byUser) {
    m.r.homeGoals = given.homeGoals;
    m.r.awayGoals = given.awayGoals;
    m.r.extraTime = given.extraTime;
    m.r.homePenalties = given.homePenalties;
    m.r.awayPenalties = given.awayPenalties;
    m.r.played = 1;
    if (m.tieMode == 3 && m.r.legState == 2)
      decideAggregate(&m, false);
    else
      setResultCode(&m);
  } else {
    simulateMatch(&m);
  }
  fillRecord(record, m);
  currentMonth_ = m.month;
  currentDay_ = m.day;
  currentYear_ = m.yearOffset;
  currentDate_ = m.date;
  // Still ahead of recordInStage, so the record shows the leg this match belonged to and not the
  // one that follows.
  tieInfo(record, matchIndex);
  updateTables(m);
  recordInStage(m, *record);
  markTieWinner(m);
  // Runs after recordInStage, because a stage is found complete by its count of played matches.
  processCompleted();
  advance(m);
}

void Season::advance(const SeasonMatch& m) {
  ++position_;
  setCurrent();
  injuryRecovery();
  const int i = teamIndex(m.homeTeam);
  // The home team's value cycles through 0, 1, 2, 3 and back to 0; the away team's is left alone.
  if (i >= 0) wear_[i] = static_cast<std::uint8_t>((wear_[i] + 1) % 4);
}

void Season::updateTables(const SeasonMatch& m) {
  if (m.stageIndex < 0 || m.stageIndex >= stageCount_) return;
  Stage& s = stages_[m.stageIndex];
  const int hi = teamIndex(m.homeTeam), ai = teamIndex(m.awayTeam);
  // League matches and all other stages are kept in two separate sets of team statistics.
  TeamSeasonStats* set = s.kind == STAGE_LEAGUE ? league_ : other_;
  const MatchResult& r = m.r;
  const int hg = r.homeGoals, ag = r.awayGoals;
  // A slot outside the stage gives no row, and then the table is skipped while the team statistics
  // are still updated.
  TableRow* hr = m.homeSlot >= 0 && m.homeSlot < STAGE_MAX_SLOTS ? &s.table[m.homeSlot] : nullptr;
  TableRow* ar = m.awaySlot >= 0 && m.awaySlot < STAGE_MAX_SLOTS ? &s.table[m.awaySlot] : nullptr;
  const bool pens = r.homePenalties != 0 || r.awayPenalties != 0;
  const bool decided = hg != ag;
  // The low byte holds the goals and the flags go into the home word only. A 2-1 after extra time
  // gives 0xC002 and 0x0001; a 1-1 with penalties 4-3 gives 0x0401 and 0x0301.
  std::uint16_t homeWord = static_cast<std::uint16_t>(hg & 0xFF), awayWord = static_cast<std::uint16_t>(ag & 0xFF);
  if (decided) {
    homeWord |= 0x8000;
    if (r.extraTime) homeWord |= 0x4000;
  } else if (pens) {
    homeWord = static_cast<std::uint16_t>(homeWord | (r.homePenalties << 8));
    awayWord = static_cast<std::uint16_t>(awayWord | (r.awayPenalties << 8));
  }
  // The stage table goes by goals alone, so a match settled on penalties gives both rows one point
  // and a draw.
  if (hr && ar) {
    if (ag < hg) {
      addRow(hr, 3, 1, 0, 0, hg, ag);
      addRow(ar, 0, 0, 0, 1, ag, hg);
    } else if (hg < ag) {
      addRow(ar, 3, 1, 0, 0, ag, hg);
      addRow(hr, 0, 0, 0, 1, hg, ag);
    } else {
      addRow(hr, 1, 0, 1, 0, hg, ag);
      addRow(ar, 1, 0, 1, 0, ag, hg);
    }
  }
  if (hi < 0 || ai < 0) return;
  TeamSeasonStats* h = &set[hi];
  TeamSeasonStats* a = &set[ai];
  // played is the index of this match here, so the words must be stored before addWin or addDraw
  // raises it. Matches past the 64th are counted but leave no words.
  if (h->played < 64) {
    h->ownWords[h->played] = homeWord;
    h->opponentWords[h->played] = awayWord;
  }
  if (a->played < 64) {
    a->ownWords[a->played] = awayWord;
    a->opponentWords[a->played] = homeWord;
  }
  // Unlike the stage table, the season statistics treat a shoot-out win as a full win.
  if (ag < hg || (!decided && pens && r.homePenalties > r.awayPenalties))
    addWin(h, a, true, hg, ag);
  else if (hg < ag || (!decided && pens))
    addWin(a, h, false, ag, hg);
  else {
    addDraw(h, true, hg, ag);
    addDraw(a, false, ag, hg);
  }
}

void Season::recordInStage(const SeasonMatch& m, const Fixture& f) {
  if (m.stageIndex < 0 || m.stageIndex >= stageCount_) return;
  Stage& s = stages_[m.stageIndex];
  if (s.matchesPlayed < s.matchTotal) ++s.matchesPlayed;
  // The index comes from pointer distance, so m must be an element of matches_ and not a copy.
  const int matchIndex = static_cast<int>(&m - matches_);
  if (s.tieMode == 3) {
    // The count already includes this match: with a matchTotal of 8, matches 1 to 4 are stored as
    // first legs, for tieInfo to find later.
    if (s.matchesPlayed <= s.matchTotal / 2 && s.pairCount < 32)
      s.pairs[s.pairCount++] = {m.homeTeam, m.awayTeam, matchIndex};
    return;
  }
  if (s.kind != STAGE_PAIRED) return;
  const int hs = m.homeSlot, as = m.awaySlot;
  if (hs < 0 || as < 0 || hs >= STAGE_MAX_SLOTS || as >= STAGE_MAX_SLOTS) return;
  // The points were just added by updateTables. If the two rows are level, the shoot-out decides,
  // and with no difference there either no winner is marked.
  if (s.table[hs].points > s.table[as].points)
    s.winners[hs] = 1;
  else if (s.table[as].points > s.table[hs].points)
    s.winners[as] = 1;
  else if (f.r.homePenalties > f.r.awayPenalties)
    s.winners[hs] = 1;
  else if (f.r.awayPenalties > f.r.homePenalties)
    s.winners[as] = 1;
}

void Season::markTieWinner(const SeasonMatch& m) {
  if (m.stageIndex < 0 || m.stageIndex >= stageCount_ || m.r.result > 1) return;
  Stage& s = stages_[m.stageIndex];
  int slot = -1;
  // In a second leg result 0 means the away side, so the away slot is the base and result 1 picks
  // the slot after it. This relies on the two teams of a tie holding neighbouring slots.
  if (m.tieMode == 3 && m.r.legState == 2)
    slot = m.awaySlot + m.r.result;
  else if (m.tieMode == 2)
    slot = s.kind == STAGE_PAIRED ? m.homeSlot + m.r.result : m.r.result;
  if (slot >= 0 && slot < STAGE_MAX_SLOTS) s.winners[slot] = 1;
}

// Matches refer to teams by slot, so the stage's slots must be filled before this copies them into
// its matches.
void Season::assignStageTeams(int stageIndex) {
  const Stage& s = stages_[stageIndex];
  for (int i = 0; i < matchCount_; ++i) {
    SeasonMatch& m = matches_[i];
    if (m.competition != s.competition || m.groupId != s.groupId) continue;
    m.homeTeam = s.slots[m.homeSlot];
    m.awayTeam = s.slots[m.awaySlot];
    m.teamsAssigned = 1;
    markUserMatches(&m);
    addTeam(m.homeTeam);
    addTeam(m.awayTeam);
  }
}

// Closes the stages whose matches are all played and sends their teams on, either straight into
// slots of later stages or, through the pools, once a whole round of groups is finished.
void Season::processCompleted() {
  for (int i = 0; i < stageCount_; ++i) {
    Stage& s = stages_[i];
    // Closing a stage changes its state, so a later call doesn't process it again.
    if (s.state != STAGE_OPEN || s.matchesPlayed != s.matchTotal) continue;
    const int c = s.competition;
    bool progressed = false;
    if (s.qualifierCount > 0) {
      s.sortTable();
      for (int q = 0; q < s.qualifierCount; ++q) {
        // In a paired stage qualifier q is the winner of the tie that starts at slot 2 * q, so q =
        // 3 looks at slot 6. Other stages take the team at a configured table position.
        const std::int32_t team = s.kind == STAGE_PAIRED ? s.pairWinner(2 * q) : s.teamAt(s.qualifierPositions[q]);
        const int t = stageOf(c, s.qualifierGroups[q]);
        if (t < 0 || team == 0) continue;
        Stage& target = stages_[t];
        const int slot = s.qualifierSlots[q];
        if (target.state != STAGE_BUILT || target.slots[slot] != 0) continue;  // taken: dropped
        target.slots[slot] = team;
        ++target.taken;
        // The target opens with the team that fills its last slot; until then the earlier
        // qualifiers just wait in their slots.
        if (!target.isFilled()) continue;
        // Shuffling has to come before assignStageTeams, which copies the slots into the matches.
        if (target.shuffle == 1) target.shuffleSlots();
        target.open();
        assignStageTeams(t);
        CompetitionProgress& pr = progress_[c];
        const int sn = s.stageNumber;
        for (int k = 0; k < matchCount_; ++k) {
          const SeasonMatch& m = matches_[k];
          if (m.competition != target.competition || m.groupId != target.groupId) continue;
          for (std::int32_t id : {m.homeTeam, m.awayTeam}) {
            bool listed = false;
            // A team appears in several matches, so the list is searched before an id is added. It
            // is kept under the finished stage's number and holds at most 32 teams.
            for (int j = 0; j < pr.participantCount[sn]; ++j) listed |= pr.participants[sn][j] == id;
            if (!listed && pr.participantCount[sn] < 32)
              pr.participants[sn][pr.participantCount[sn]++] = static_cast<std::uint16_t>(id);
          }
        }
        progressed = true;
      }
    } else if (s.kind == STAGE_LEAGUE || (s.kind == STAGE_CUP && s.roundNumber == 7)) {
      s.sortTable();
      Event* e = Event::instance();
      e->addTeam(s.teamAt(0));
      e->setCompetition(c, s.stageNumber);
      e->pushNews(s.kind == STAGE_LEAGUE ? 6 : 7);
    }
    CompetitionProgress& pr = progress_[c];
    // The count stops at 255 instead of wrapping back to 0.
    if (pr.completed[s.stageNumber] < 255) ++pr.completed[s.stageNumber];
    s.state = STAGE_COMPLETE;
    // Remembers the last completed stage that held the first controlled team; userStageLeader
    // reads it.
    if (controlledCount_ > 0 && s.contains(controlled_[0])) userStage_ = i;
    const int next = s.stageNumber + 1;
    // With four groups at this stage number the pools are used when the fourth one closes, and
    // only if that closing also filled and opened a target stage.
    if (progressed && pr.completed[s.stageNumber] == pr.groups[s.stageNumber] && next < 16) {
      for (int j = 0; j < stageCount_; ++j) {
        Stage& n = stages_[j];
        if (n.competition != c || n.stageNumber != next || n.state != STAGE_BUILT || !n.poolComplete) continue;
        // Stops at the smaller of the team and pool counts, so a short pool leaves the remaining
        // slots as they were.
        for (int k = 0; k < n.teamCount && k < n.poolSize; ++k) n.slots[k] = n.pool[k];
        assignStageTeams(j);
        n.open();
      }
    }
  }
}

// Reads stage 0 as the league. out needs room for that stage's teamCount ids, best team first;
// with no stages nothing is written and 0 is returned.
int Season::leagueOrder(std::int32_t* out) {
  if (stageCount_ == 0) return 0;
  Stage& s = stages_[0];
  s.sortTable();
  for (int p = 0; p < s.teamCount; ++p) out[p] = s.slots[s.order[p]];
  return s.teamCount;
}

void Season::standings(Standings* out) {
  // Rows past the team count, and the user's position when no controlled team is found, stay zero.
  std::memset(out, 0, sizeof *out);
  if (stageCount_ == 0) return;
  Stage& s = stages_[0];
  s.sortTable();
  out->teamCount = s.teamCount;
  for (int p = 0; p < s.teamCount; ++p) {
    const TableRow& r = s.table[s.order[p]];
    const std::int32_t team = s.slots[s.order[p]];
    if (controlledCount_ > 0 && team == controlled_[0]) out->userPosition = p;
    out->rows[p] = {team, static_cast<std::uint8_t>(p), r.won, r.drawn, r.lost, r.won, r.drawn, r.lost};
  }
}

void Season::leaguePosition(std::int32_t team, std::int32_t* position, std::int32_t* count) {
  *position = 0;
  *count = 20;
  // Without stages, or for a team that isn't in the table, the caller gets position 0 of 20.
  if (stageCount_ == 0) return;
  Stage& s = stages_[0];
  s.sortTable();
  for (int p = 0; p < s.teamCount; ++p)
    if (s.slots[s.order[p]] == team) {
      *position = p;
      *count = s.teamCount;
    }
}

std::int32_t Season::leader() {
  if (stageCount_ == 0) return 0;
  stages_[0].sortTable();
  return stages_[0].slots[stages_[0].order[0]];
}

// Depends on userStage_, which processCompleted sets; before that index is valid the answer is 0.
std::int32_t Season::userStageLeader() {
  if (userStage_ < 0 || userStage_ >= stageCount_) return 0;
  Stage& s = stages_[userStage_];
  s.sortTable();
  return s.slots[s.order[0]];
}

namespace {
// The team a decided match sends on: by the result code, or the aggregate
// result of a second leg (0 the away side, 1 the home side).
std::int32_t decidedWinner(const SeasonMatch& m) {
  if (!m.r.played || m.r.result > 1) return Season::NO_WINNER;
  if (m.tieMode == 3) {
    if (m.r.legState != 2) return Season::NO_WINNER;
    // In a second leg result 1 stands for the home side, the reverse of the plain result code used
    // below.
    return m.r.result == 1 ? m.homeTeam : m.awayTeam;
  }
  return m.r.result == RESULT_HOME ? m.homeTeam : m.awayTeam;
}
}  // namespace

std::int32_t Season::cupWinner(int competition) const {
  std::int32_t winner = NO_WINNER;
  for (int i = 0; i < matchCount_; ++i) {
    const SeasonMatch& m = matches_[i];
    if (m.competition != competition || m.roundNumber != 7 || m.stageKind != STAGE_CUP) continue;
    // Later matches overwrite earlier ones, so in a two-legged final the second leg's answer
    // replaces the first leg's NO_WINNER.
    winner = decidedWinner(m);
  }
  return winner;
}

std::int32_t Season::competitionWinner(int competition) const {
  for (int i = 0; i < matchCount_; ++i) {
    const SeasonMatch& m = matches_[i];
    if (m.competition != competition || m.roundNumber != 7 || m.stageKind != STAGE_CUP) continue;
    if (m.stageIndex < 0 || m.stageIndex >= stageCount_) continue;
    // A two-legged final counts by its second leg, the stage's later match.
    bool firstLeg = false;
    for (int j = i + 1; j < matchCount_ && m.tieMode == 3; ++j) firstLeg |= matches_[j].stageIndex == m.stageIndex;
    if (firstLeg) continue;
    const Stage& s = stages_[m.stageIndex];
    // The first round-7 cup match that passes the checks settles the answer: the team at the top
    // of its stage, once that stage is complete.
    return s.state == STAGE_COMPLETE ? s.teamAt(0) : NO_WINNER;
  }
  return NO_WINNER;
}

// Gives the range of places a team can still finish in, counted from 0: the first three counts are
// the best case and the last three the worst, each under three different margins.
void Season::outlook(std::int32_t team, std::int32_t counts[6]) {
  if (stageCount_ == 0) {
    for (int k = 0; k < 6; ++k) counts[k] = 0;
    return;
  }
  Stage& s = stages_[0];
  s.sortTable();
  const int n = s.teamCount;
  int me = 0;
  for (int p = 0; p < n; ++p)
    if (s.slots[s.order[p]] == team) me = p;
  std::int32_t points[STAGE_MAX_SLOTS], maximum[STAGE_MAX_SLOTS];
  for (int p = 0; p < n; ++p) {
    const TableRow& r = s.table[s.order[p]];
    // With 20 teams meeting twice there are 38 matches, so a team that has played 36 can still add
    // 6 points to its maximum.
    const int remaining = (n - 1) * s.meetings - r.played;
    points[p] = r.points;
    maximum[p] = r.points + 3 * remaining;
  }
  std::int32_t c[6];
  // Each count starts with all rivals and loses one per rival that passes its test.
  for (int k = 0; k < 6; ++k) c[k] = n - 1;
  // Before the team's first match the range is the whole table, from 0 to n - 1.
  if (s.table[s.order[me]].played == 0) {
    counts[0] = counts[1] = counts[2] = 0;
    counts[3] = counts[4] = counts[5] = n - 1;
    return;
  }
  for (int j = 0; j < n; ++j) {
    if (j == me) continue;
    // The first three tests rule out rivals that can't catch the team, the last three those it can
    // still overtake. With 70 points, a rival whose maximum is 76 fails all of the first three;
    // one whose maximum is 70 passes two and fails the strict one.
    const bool tests[6] = {maximum[j] < points[me] + 3, maximum[j] < points[me] + 1, maximum[j] < points[me],
                           points[j] < maximum[me] + 3, points[j] < maximum[me] + 1, points[j] < maximum[me]};
    for (int k = 0; k < 6; ++k)
      if (tests[k] && c[k] > 0) --c[k];
  }
  // The halves change places: rivals out of reach give the best place, rivals that may still catch
  // up the worst.
  counts[0] = c[3];
  counts[1] = c[4];
  counts[2] = c[5];
  counts[3] = c[0];
  counts[4] = c[1];
  counts[5] = c[2];
}

int Season::buildRoundIndex(int competition) {
  // Clears the index of all competitions, so roundResults finds entries just for the competition
  // built last.
  std::memset(rounds_, 0, sizeof rounds_);
  if (competition < 0 || competition >= MAX_COMPETITIONS) return 0;
  RoundIndex& ri = rounds_[competition];
  int lastRound = 255;
  bool open = false;
  auto add = [&](int kind, int stage, int group) {
    // Stages that would need a seventeenth entry are left out.
    if (ri.count >= 16) return;
    RoundIndex::Entry& e = ri.entries[ri.count++];
    e.kind = kind;
    e.firstStage = stage;
    e.groupCount = 1;
    e.groups[0] = group;
  };
  for (int i = 0; i < stageCount_; ++i) {
    const Stage& s = stages_[i];
    if (s.competition != competition) continue;
    if (s.kind == STAGE_LEAGUE || s.kind == STAGE_GROUP) {
      add(0, i, s.groupId);
    } else if (s.kind == STAGE_PAIRED) {
      add(1, i, s.groupId);
    } else if (s.kind == STAGE_CUP) {
      // Cup stages of one round share an entry, one group per stage. Rounds 5, 5, 6, 7 give three
      // entries with 2, 1 and 1 groups.
      if (open && s.roundNumber == lastRound && ri.count > 0) {
        RoundIndex::Entry& e = ri.entries[ri.count - 1];
        if (e.groupCount < 32) e.groups[e.groupCount++] = s.groupId;
      } else {
        add(1, i, s.groupId);
        open = true;
      }
      // Round 7 closes the run, so a following cup stage starts a new entry even if its round
      // number is the same.
      if (s.roundNumber == 7) open = false;
      lastRound = s.roundNumber;
    }
  }
  return ri.count;
}

// Needs buildRoundIndex to have run for this competition, otherwise the entry count is 0 and
// nothing is returned. At most 64 rows are written, or fewer if room is smaller.
int Season::roundResults(int competition, int entry, RoundResultRow* out, int room) const {
  if (competition < 0 || competition >= MAX_COMPETITIONS) return 0;
  const RoundIndex& ri = rounds_[competition];
  if (entry < 0 || entry >= ri.count) return 0;
  const RoundIndex::Entry& e = ri.entries[entry];
  int n = 0;
  for (int i = 0; i < matchCount_ && n < room && n < 64; ++i) {
    // Going through schedule_ lists the rows in schedule order and not in the order matches are
    // stored.
    const SeasonMatch& m = matches_[schedule_[i].match];
    if (m.competition != competition) continue;
    bool mine = false;
    for (int g = 0; g < e.groupCount; ++g) mine |= m.groupId == e.groups[g];
    if (!mine) continue;
    out[n++] = {m.r.played, m.homeTeam, m.awayTeam, m.r.homeGoals, m.r.awayGoals, m.r.extraTime, m.r.legState,
                m.r.homePenalties, m.r.awayPenalties};
  }
  return n;
}

// Either output may be null when the caller wants one set only; for an index out of range both are
// left unchanged.
void Season::teamRows(int index, TeamSeasonStats* league, TeamSeasonStats* other) const {
  if (index < 0 || index >= teamCount_) return;
  if (league) *league = league_[index];
  if (other) *other = other_[index];
}

}  // namespace TM
