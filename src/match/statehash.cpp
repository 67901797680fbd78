/*
 * Digests the state of a running match into one 64-bit value, or into one value per named part so
 * that a difference can be narrowed down. One function per record feeds chosen fields to a hasher,
 * and both entry points reuse these functions. Pointers into known tables are turned into indices
 * and function pointers into flags, since addresses can differ between runs that play the same.
 * The digest is read from the globals, so it belongs between steps, when no record is half
 * updated.
 */
#include "match/statehash.h"

#include <cstdio>
#include <cstring>

#include "anim/actor.h"
#include "match/ball.h"
#include "match/ballsim.h"
#include "match/collision.h"
#include "match/fouls.h"
#include "match/pitch.h"
#include "match/records.h"
#include "match/roster.h"
#include "match/services.h"
#include "match/rulesblock.h"
#include "match/controller.h"
#include "match/useraction.h"
#include "match/officials.h"
#include "match/difficulty.h"
#include "match/playerhelpers.h"
#include "match/stats.h"
#include "match/subs.h"
#include "platform/mathutil.h"

namespace {

using Hasher = MatchStateHasher;

// Where an attribute block points: a roster slot's bytes (side x 16 + slot), else -1.
std::int32_t attributeIndex(const std::uint8_t* attributes) {
  // Side 1, slot 3 gives 1 * 16 + 3 = 19. The addresses are compared, not the bytes, so two
  // players with equal attributes still get different indices.
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < ROSTER_SLOTS; ++i)
      if (attributes == MATCHROSTER_getSlot(side, i)->attributes) return side * ROSTER_SLOTS + i;
  // Null gives -1 and a pointer outside the roster gives -2, so the two cases stay apart in the
  // digest.
  return attributes ? -2 : -1;
}

// Replaces the pointer by side * STATS_SLOTS + slot, with the same -1 and -2 as the attribute
// index, so the entry's address never reaches the digest.
std::int32_t statisticsIndex(const PlayerStatistics* s) {
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < STATS_SLOTS; ++i)
      if (s == STATS_getEntry(side, i)) return side * STATS_SLOTS + i;
  return s ? -2 : -1;
}

// The camera focus: 0 the ball, 1 the practice target, 2 + 2i player i's body, 3 + 2i his reference; -1 other.
std::int32_t focusIndex(const float* focus) {
  // Null gives -1, and a pointer that matches none of the known points gives -2 at the end.
  if (!focus) return -1;
  if (focus == g_ball.position) return 0;
  if (focus == g_pitch.practiceTarget) return 1;
  // Player 3 gives 8 for his body and 9 for his reference. The first match wins, so if several
  // players share one address the lowest index stands for all of them.
  for (int i = 0; i < MATCH_PLAYERS; ++i) {
    if (focus == PLAYER_getPosition(&g_players[i])) return 2 + 2 * i;
    if (focus == PLAYER_getReferencePosition(&g_players[i])) return 3 + 2 * i;
  }
  return -2;
}

void hashActor(Hasher& h, Animation::KOVAActor* actor) {
  // The flag goes in before the early return, so a missing actor still leaves its mark in the
  // digest.
  h.flag(actor);
  if (!actor) return;
  const float* p = actor->BodyPosition();
  h.f32(p[0]);
  h.f32(p[1]);
  h.f32(p[2]);
  h.f32(actor->bodyHeading);
  h.f32(actor->speed);
  h.i32(actor->idleMask);
}

// Feeds one player's record field by field instead of as one block of memory, which would take in
// padding and raw addresses. A new field that affects play has to be added here by hand, or a
// difference in it goes unnoticed until it changes something else.
void hashPlayer(Hasher& h, const PlayerRecord& p) {
  h.i32(p.teamSlot);
  h.i32(p.playerId);
  h.i32(p.role);
  h.i32(p.formationSlot);
  h.team(p.team);
  h.i32(statisticsIndex(p.statistics));
  h.i32(attributeIndex(p.attributes));
  h.i32s(p.cellIndex);
  h.i32(p.calledRun);
  h.f32s(p.runTarget);
  h.i32(p.runState);
  h.i32(p.runStamp);
  h.i32(p.calledRunByte);
  h.i32(p.runBudget);
  h.i32(p.ownerWord);
  h.i32(p.looseBallWord);
  h.i32(p.stickIdleTicks);
  h.player(p.challengeTarget);
  h.i32(p.challengeKind);
  h.i32(p.challengeCooldown);
  h.i32(p.substitutionRequest);
  h.f32(p.energy);
  h.f32(p.recoveryRate);
  h.f32(p.stamina);
  h.i32(p.injuryKind);
  // The task and callback are function pointers, whose addresses depend on the build and on where
  // it is loaded, so they go in as flags. Which task runs shows in taskId further down.
  h.flag(reinterpret_cast<const void*>(p.task));
  h.flag(reinterpret_cast<const void*>(p.timedCallback));
  h.i32(p.timedCallbackFrame);
  h.controller(p.controller);
  h.i32(p.handOverFrame);
  h.i32(p.handOverByte);
  h.f32s(p.stickRunVelocity);
  h.i32(p.previousTask);
  h.i32(p.taskId);
  h.i32(p.taskState);
  h.i32(p.taskSubState);
  h.i32(p.taskFrame);
  h.i32s(p.taskParameter);
  h.i32(p.throwInWord);
  // The scratch area goes in byte for byte, whatever the task keeps there. A pointer or an
  // uninitialised byte stored in it would make equal matches digest differently.
  h.bytes(p.taskScratch, sizeof p.taskScratch);
  h.i32(p.injuryTimer);
  hashActor(h, p.actor);
  h.bytes(p.bodyPartContact, sizeof p.bodyPartContact);
  h.i32(p.lookMode);
  h.i32(p.lookCountdown);
  h.i32(p.touchLaunchCount);
  h.i32(p.noTouchFrame);
  h.i32(p.nextKickFrame);
  h.word(p.flags);
  h.i32(p.pressureWord);
  h.player(p.followLink[0]);
  h.player(p.followLink[1]);
  h.player(p.lookTarget[0]);
  h.player(p.lookTarget[1]);
  h.i32(p.restartByte);
  h.i32(p.lastChallengeFrame);
  h.f32(p.teamAiRestartFloat);
  h.i32(p.teamAiRestartWord);
  h.bytes(p.positioningBytes, sizeof p.positioningBytes);
  h.i32(p.tenTickByte);
  h.i32(p.keeperStance);
  h.i32(p.keeperIdleGroup);
  h.i32(p.jostleCooldownFrame);
  h.i32(p.lastTouchedBodyPart);
  h.i32(p.shieldByte);
  h.i32(p.ballSerialWord);
  h.player(p.closingDefender);
  h.i32(p.detailByte);
  h.i32(p.holdWord);
  h.i32(p.lastKickTick);
}

// Links to players and to the opponent go through the hasher's own calls for those types. The
// players' contents are not repeated here, as MATCH_stateHash feeds every player separately.
void hashTeam(Hasher& h, const TeamRecord& t) {
  h.i32(t.side);
  h.i32(t.direction);
  h.team(t.opponent);
  for (const PlayerRecord* p : t.players) h.player(p);
  h.player(t.keyPlayer);
  h.player(t.lastDefender);
  for (const PlayerRecord* p : t.rolePicks) h.player(p);
  h.player(t.ballTouchPlayer);
  h.player(t.goalkeeper);
  h.i32(t.aiLevel);
  h.i32(t.inPossession);
  h.i32(t.playerCount);
  h.i32(t.humanCount);
  h.i32(t.injuryCount);
  h.i32(t.teamAiWord);
  h.i32(t.formationWord);
  h.i32(t.offsideWatch);
  h.i32(t.offsideWatchData);
}

void hashMatchState(Hasher& h, const MatchState& m) {
  h.i32(m.phase);
  h.i32(m.subPhase);
  h.i32(m.outcomePhase);
  h.i32(m.previousPhase);
  h.i32(m.phaseStartFrame);
  h.i32(m.tickParity);
  h.i32(m.practiceScene);
  h.i32(m.practiceMode);
  h.i32(m.practicePlayers);
  h.i32(m.practiceCpuPlayers);
  h.i32(m.practiceAttemptFrame);
  h.i32(m.phaseDirection);
  h.i32(m.phaseSide);
  h.i32(m.lastPossessingSide);
  h.i32s(m.goalReplay);
  h.i32(m.possessionTicks);
  h.i32(m.periodOutcome);
  h.i32(m.resultSide);
  h.word(m.flags);
  h.controller(m.storedController);
  for (const PlayerRecord* p : {m.ownGoalPlayer, m.scorer, m.restartKicker, m.focusPlayer, m.stickTarget,
                                m.lastTouchPlayer, m.shootOutTaker, m.previousShootOutTaker, m.throwInTaker,
                                m.penaltyTaker})
    h.player(p);
  // The focus is a bare float pointer, so it is turned into a number that says what it points at.
  h.i32(focusIndex(m.cameraFocus));
  h.i32(m.aimCursorReset);
  h.i32(m.aimCursorMode);
  h.f32s(m.aimCursor);
  h.controller(m.aimCursorController);
  h.player(m.restartTaker);
  h.player(m.restartReceiver);
  h.i32s(m.setPiece);
  h.word(m.lastRandom);
  h.i32(m.restartControl);
  h.f32(m.offsideLine);
  // The pending receiver is fed member by member, and its fields go in whether or not active is
  // set. Values left over from an earlier pass therefore count too.
  h.i32(m.pendingReceiver.active);
  h.i32(m.pendingReceiver.arrivalFrame);
  h.f32s(m.pendingReceiver.arrival);
  h.player(m.pendingReceiver.receiver);
  h.word(m.pendingReceiver.setTick);
  h.f32(m.temperature);
  h.f32s(m.sideTemperature);
  h.i32s(m.directorWords);
  h.i32(m.cpuAiWord);
  h.i32(m.setPlayFrame);
  h.i32(m.practiceSetupDone);
}

// The ball: the record without the ring (the samples follow from the
// simulation state), the next sample and the last one predicted, and the
// state kept beside it. The orientation is only shown, never played.
void hashBall(Hasher& h) {
  const BallState& b = g_ball;
  h.f32(b.sideSpin);
  h.f32(b.backSpin);
  h.f32s(b.velocity);
  h.f32(b.groundSpeed);
  h.f32(b.apexHeight);
  // A braced list in a range-for needs a single element type, so the fields are grouped by type:
  // 32-bit words here, then points, 16-bit words, floats and players. A field of another type has
  // to go into its matching group.
  for (std::int32_t v : {b.landingFrame, b.ticksSinceLaunch, b.reachFrame, b.launchCount, b.readSlot, b.writeSlot,
                         b.freeFrames, b.validFrames, b.launchTick, b.simFrame, b.firstEventFrame,
                         b.netReleaseCountdown, b.netState, b.netFace, b.groundContacts, b.touchBase, b.reaimFrame,
                         b.reaimGuard, b.possessionStartTick, b.outOfPlayState, b.outOfPlayKind, b.lastKickType,
                         b.lastTouchKind, b.lastPossessionSide})
    h.i32(v);
  // The arrays decay to pointers here and lose their length, so the inner loop relies on each of
  // them holding at least three floats.
  for (const float* v : {b.launchPosition, b.netAnchor, b.netEntryPosition, b.simVelocity, b.simPosition,
                         b.simPrevPosition, b.position, b.previousPosition, b.landingPoint, b.outOfPlayPosition,
                         b.reachPoint, b.restartSpot, b.reaimTarget})
    for (int i = 0; i < 3; ++i) h.f32(v[i]);
  h.f32(b.simSideSpin);
  h.f32(b.simBackSpin);
  for (std::int16_t v : {b.objectHitFrame, b.restFrame, b.outOfPitchFrame, b.goalFrame, b.frameHitFrame,
                         b.penaltyAreaFrame, b.reachCrossCount, b.bounceCount, b.apexCount})
    h.i32(v);
  // Both lists go in at full length, regardless of bounceCount and apexCount, so entries beyond
  // the counts also affect the digest.
  for (int i = 0; i < BALL_EVENT_LIST; ++i) {
    h.i32(b.bounceFrames[i]);
    h.i32(b.apexFrames[i]);
  }
  for (float v : {b.travelHeading, b.bounceCoeffXZ, b.rollingCoeff, b.bounceDamping, b.nlBounceDampingSpeed,
                  b.lBounceDamping, b.maxVelocityXZ, b.maxVelocityY, b.airResistanceXZ, b.airResistanceY, b.gravity})
    h.f32(v);
  h.word(b.currentFlags);
  h.word(b.lastKickFlags);
  h.word(b.flags);
  for (const PlayerRecord* p : {b.lastKickerBySide[0], b.lastKickerBySide[1], b.carrier, b.lastKicker, b.owner,
                                b.controllingPlayer, b.lastOwner, b.previousLastOwner})
    h.player(p);
  // The read slot holds a sample only while validFrames is above 0; otherwise -1 takes its place
  // and is skipped. An empty ring thus feeds only the sample at the write slot.
  for (int slot : {b.validFrames > 0 ? b.readSlot : -1, b.writeSlot})
    if (slot >= 0) {
      for (float v : b.ring[slot].point) h.f32(v);
      h.word(b.ring[slot].flags);
    }
  const BallModule& m = g_ballModule;
  // Packs three booleans into one word: an override requested and a ball attached this tick, with
  // nothing applied, give 1 + 4 = 5.
  h.i32((m.airOverrideRequested ? 1 : 0) | (m.airOverrideApplied ? 2 : 0) | (m.attachedThisTick ? 4 : 0));
  h.player(m.previousCarrier);
  h.word(m.lastSimFlags);
}

void hashClock(Hasher& h, const ClockBlock& c) {
  for (std::int32_t v : {c.playLength, c.totalSeconds, c.elapsedSeconds, c.stoppageAllowance, c.subSecondTicks,
                         c.frameCounter, c.ticksThisStep, c.stepAccumulator, c.stoppagePool, c.stoppageWarmUp,
                         c.throwInCountdown, c.taskCountdown, c.busyUntilFrame, c.periodKind, c.periodIndex})
    h.i32(v);
  h.word(c.flags);
  // The whole period table goes in, not just the current period, so a difference in a later period
  // shows before that period is played.
  for (const PeriodEntry& e : g_periods)
    for (std::int32_t v : {e.nominalMinutes, e.kind, e.playLength, e.direction, e.kickOffSide}) h.i32(v);
  h.i32(g_nextPeriod);
}

// The players' task state as the task library digests it.
void hashTasks(Hasher& h) {
  const std::uint64_t tasks = MATCH_playerTasks().taskStateHash();
  // The hasher takes 32-bit words, so a 64-bit digest goes in as its low half and then its high
  // half: 0x0000000200000001 feeds 1, then 2.
  h.word(static_cast<std::uint32_t>(tasks));
  h.word(static_cast<std::uint32_t>(tasks >> 32));
  // The tactics icons' runs, when a team AI with them is installed.
  if (const auto icons = MATCH_team().tacticsIconStateHash) {
    const std::uint64_t v = icons();
    if (v != 0) h.word(static_cast<std::uint32_t>(v));
    if (v != 0) h.word(static_cast<std::uint32_t>(v >> 32));
  }
}

// The team AI's own records as it digests them.
void hashTeamAi(Hasher& h) {
  // Unlike the icon hook, aiStateHash is called without a check, so a team AI must have set it
  // before the match is hashed.
  const std::uint64_t v = MATCH_team().aiStateHash();
  h.word(static_cast<std::uint32_t>(v));
  h.word(static_cast<std::uint32_t>(v >> 32));
}

// The rules block, the foul and offside records, the linesmen and the officials' actors.
void hashRules(Hasher& h) {
  const RulesBlock& r = g_rules;
  for (std::int32_t v : {r.restartMode, r.lastOutKind, r.lastOutSide, r.state, r.step, r.firstTick, r.pendingAction,
                         r.sendingOffPending, r.busy, r.timeUpAnnounced, r.scoringSide, r.endAtOnce, r.nextPeriodSide,
                         r.kickOffWord, r.pendingDecision, r.deferredClockTicks, r.savedScores[0], r.savedScores[1]})
    h.i32(v);
  h.f32s(r.refereeBallPoint);
  h.f32s(r.refereeTarget);
  h.f32(r.refereeDistanceLast);
  h.f32(r.refereeDistanceNow);
  h.player(g_foulRecord.offender);
  h.player(g_foulRecord.victim);
  h.f32s(g_foulRecord.spot);
  for (std::int32_t v : {g_foulRecord.foulType, g_foulRecord.card, g_foulRecord.dangerous}) h.i32(v);
  for (std::int32_t v : {g_foulRecord.secondYellow, g_foulRecord.penalty, g_foulRecord.frame, g_foulRecord.intent,
                         g_foulRecord.straightRed})
    h.i32(v);
  for (int i = 0; i < OFFSIDE_RECORDS; ++i) {
    // The record is dereferenced without a check, so RULES_offsideRecord has to return one for
    // each index below OFFSIDE_RECORDS.
    const OffsideRecord* o = RULES_offsideRecord(i);
    h.player(o->player);
    h.i32(o->marginal);
    h.f32s(o->position);
  }
  for (const LinesmanRecord& l : g_linesmen)
    for (std::int32_t v : {l.state, l.signalled, l.nextCountFrame, l.counter}) h.i32(v);
  h.word(r.ticksInState);
  // Only a flag for the function pointer; the numeric state and step were fed with the words
  // above.
  h.flag(reinterpret_cast<const void*>(r.stateFunction));
  h.i32(r.dangerousFreeKick);
  hashActor(h, r.referee);
  for (int i = 0; i < MATCH_LINESMEN; ++i) hashActor(h, LINESMAN_actor(i));
}

void hashControllers(Hasher& h) {
  for (const ControllerRecord& c : g_controllers) {
    h.i32(c.currentHalf);
    // Takes the whole two-dimensional pad array as one run of bytes, starting at its first
    // element.
    h.bytes(&c.pad[0][0], sizeof c.pad);
    h.i32(c.context);
    h.player(c.player);
    h.i32(c.overrideUntil);
    for (float f : {c.overrideHeading, c.stickMagnitude, c.stickHeading, c.rawStickHeading, c.aimHeading,
                    c.aimTarget, c.previousAimTarget})
      h.f32(f);
    h.i32(c.aimTargetFrame);
    // The armed power-ups: whether armed, the hold and the accumulators.
    const ButtonTracker* t = BUTTONTRACKER_get(c.index);
    // A controller without a tracker adds nothing here, because t is tested in the loop condition
    // before its count is read.
    for (int i = 0; t && i < t->count; ++i) {
      const ButtonTrackerEntry& e = t->entries[i];
      h.i32(e.skipOnce);
      h.flag(reinterpret_cast<const void*>(e.handler));
      h.flag(reinterpret_cast<const void*>(e.action));
      h.player(e.player);
      h.i32(e.holdTicks);
      h.i32(e.previousValue);
      for (std::int64_t v : e.params) {
        h.word(static_cast<std::uint32_t>(v));
        // The cast to unsigned makes the shift independent of the sign: -1 feeds 0xFFFFFFFF for
        // both halves.
        h.word(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32));
      }
    }
  }
  for (const PowerGauge& g : g_powerGauges) {
    h.i32(g.shown);
    h.player(g.lastKicker);
    h.i32(g.lastKickFrame);
    for (float f : {g.level, g.lastKickPower, g.displayValue}) h.f32(f);
    h.i32(g.displayLatched);
    h.i32(g.kind);
  }
  h.player(g_setPieceAim.aimingPlayer);
  for (float f : {g_setPieceAim.aimHeading, g_setPieceAim.curl, g_setPieceAim.aimGauge, g_setPieceAim.gaugeScale})
    h.f32(f);
}

// The decision timers, the statistics that play reads, the shoot-out, the
// substitutions and the difficulty factors.
void hashStatistics(Hasher& h) {
  // Only the statistics listed here go in, so one that should count as match state has to be added
  // by hand.
  h.i32s(g_decisionTimers);
  for (std::uint32_t g : g_statistics.scores) h.word(g);
  // The goal log the keepers' save roll recalls.
  h.i32(g_statistics.goalCount);
  // Bounded by the count and by the size of the log. Slots not yet used are left out, and goals
  // beyond the log still show through goalCount, which was fed in full.
  for (std::int32_t i = 0; i < g_statistics.goalCount && i < STATS_GOAL_LOG; ++i) {
    const GoalEntry& e = g_statistics.goalLog[i];
    h.i32(e.tick);
    for (float f : e.position) h.f32(f);
  }
  for (const SideStatistics& side : g_statistics.sides) {
    h.i32(side.flags);
    for (const PlayerStatistics& s : side.players) {
      h.f32(s.stamina);
      h.i32(s.injuryType);
      h.i32(s.injurySeverity);
      h.i32(s.flags);
    }
  }
  const ShootOutRecord& so = g_statistics.shootOut;
  for (const auto& side : so.results) h.i32s(side);
  for (std::int32_t v : {so.goals[0], so.goals[1], so.remaining[0], so.remaining[1], so.takerIndex[0],
                         so.takerIndex[1], so.round, so.firstSide, so.flags, so.resultSide})
    h.i32(v);
  h.i32(g_statistics.kickCount);
  h.i32(g_cardShownPending);
  h.i32s(g_substitutions.remaining);
  h.i32(g_substitutions.pending);
  // Each queue slot goes in, active or not. The cast gives active the same type as the other three
  // values, as the braced list requires.
  for (const SubstitutionRequest& e : g_substitutions.queue)
    for (std::int32_t v : {static_cast<std::int32_t>(e.active), e.side, e.outId, e.inId}) h.i32(v);
  h.f32s(g_difficulty.sideFactor);
}

// Feeds the complete state of both generators, so one extra random draw shows at once, even before
// its result has changed anything on the pitch.
void hashRandom(Hasher& h) {
  const SimRandomState sim = MATH_getSimRandomState();
  for (std::uint32_t w : sim.w) h.word(w);
  h.word(sim.last);
  const RandomState general = MATH_getRandomState();
  for (std::uint32_t v : general.v) h.word(v);
  h.word(general.seed);
}

}  // namespace

// The sequence of calls is part of the value: moving, adding or dropping one gives other digests
// for the same match. Values are therefore comparable only between builds that feed the same
// fields in the same order.
std::uint64_t MATCH_stateHash() {
  Hasher h;
  for (const PlayerRecord& p : g_players) hashPlayer(h, p);
  for (const TeamRecord& t : g_teams) hashTeam(h, t);
  hashMatchState(h, g_matchState);
  hashClock(h, g_clock);
  hashBall(h);
  hashTasks(h);
  hashTeamAi(h);
  h.word(MATCH_presentation().presentationDigest());
  h.word(MATCH_presentation().commentaryDigest());
  // The collision object count and load state go only into this full digest. Two matches can
  // therefore differ here while all the parts of MATCH_stateHashParts agree.
  h.i32(g_pitch.collisionObjectCount);
  h.i32(static_cast<std::int32_t>(FIELD_collisionLoadState()));

  hashRules(h);
  hashControllers(h);
  hashStatistics(h);
  hashRandom(h);
  return h.value();
}

// Gives each part a fresh hasher, so a difference in one part does not spread into those after it.
// The parts are written in a fixed order until capacity is reached and the rest are dropped
// without a sign: a capacity of 3 yields player0, player1 and player2. The result is the number
// written, and out must have room for capacity entries.
int MATCH_stateHashParts(StateHashPart* out, int capacity) {
  int n = 0;
  auto put = [&](const char* name, auto&& fill) {
    if (n >= capacity) return;
    Hasher h;
    fill(h);
    // Copies at most 15 characters of the name, so the shared name buffer can be reused for the
    // next part.
    std::snprintf(out[n].name, sizeof out[n].name, "%.15s", name);
    out[n].hash = h.value();
    ++n;
  };
  char name[24];
  for (int i = 0; i < MATCH_PLAYERS; ++i) {
    std::snprintf(name, sizeof name, "player%d", i);
    put(name, [i](Hasher& h) { hashPlayer(h, g_players[i]); });
  }
  for (int i = 0; i < MATCH_SIDES; ++i) {
    std::snprintf(name, sizeof name, "team%d", i);
    put(name, [i](Hasher& h) { hashTeam(h, g_teams[i]); });
  }
  put("matchstate", [](Hasher& h) { hashMatchState(h, g_matchState); });
  put("clock", [](Hasher& h) { hashClock(h, g_clock); });
  put("ball", [](Hasher& h) { hashBall(h); });
  put("tasks", [](Hasher& h) { hashTasks(h); });
  put("teamai", [](Hasher& h) { hashTeamAi(h); });
  put("presentation", [](Hasher& h) { h.word(MATCH_presentation().presentationDigest()); });
  put("commentary", [](Hasher& h) { h.word(MATCH_presentation().commentaryDigest()); });
  put("rules", [](Hasher& h) { hashRules(h); });
  put("controllers", [](Hasher& h) { hashControllers(h); });
  put("statistics", [](Hasher& h) { hashStatistics(h); });
  put("random", [](Hasher& h) { hashRandom(h); });
  return n;
}
