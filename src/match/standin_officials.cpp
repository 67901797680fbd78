/*
 * Creates, places and steps the actors of the referee and the linesmen, and works out where a
 * restart is taken. The referee's pointer is kept in g_rules and the linesmen's in a local array,
 * and the same helpers serve both. Creation comes first, then the reset that sets the dampers,
 * then the placing for each period; the updates only step the actors where they stand. The helpers
 * skip a null actor.
 */
#include "match/standin_officials.h"

#include "anim/actor.h"
#include "anim/seq_setup.h"
#include "match/ball.h"
#include "match/records.h"
#include "match/rulesblock.h"
#include "match/pitch.h"
#include "platform/calllog.h"

namespace {

Animation::KOVAActor* g_linesmen[MATCH_LINESMEN] = {nullptr, nullptr};

Animation::KOVAActor* makeActor(const char* tag) {
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  Animation::AnimPlaybackInterface* playback = Animation::PlaybackInterface();
  if (!bank || !playback) return nullptr;
  Animation::KOVAActor* actor = Animation::KOVAActor::Create(tag, playback, bank);
  // An actor that was made but is not valid is destroyed here, so callers get either a valid actor
  // or null.
  if (actor && !actor->Valid()) {
    Animation::KOVAActor::Destroy(actor);
    return nullptr;
  }
  return actor;
}

void settle(Animation::KOVAActor* actor, float x, float z, float heading) {
  if (!actor) return;
  const float at[3] = {x, 0.0f, z};
  actor->SetPosition(at);
  // The move target is the spot he already stands on and the desired speed is 0, so he has nowhere
  // to walk.
  actor->SetMoveTarget(at, true);
  actor->SetDesiredSpeed(0.0f);
  actor->SetHeading(heading);
}

void dampen(Animation::KOVAActor* actor) {
  if (!actor) return;
  actor->SetBodyAngleDamperParams(0.1f, 0.05f, -0.05f);
  actor->SetLeanDamperParams(0.1f, 0.05f, -0.05f);
  actor->SetMoveAngleDamperParams(0.1f, 0.05f, -0.05f);
}

void secondPass(Animation::KOVAActor* actor) {
  if (actor) actor->Update(actor->remaining, false);
}

}  // namespace

bool REFEREE_create() {
  // Releases an earlier actor through the pointer in the rules block before that block is cleared,
  // so calling create again does not leak it.
  REFEREE_destroy();
  RULES_clearBlock();
  g_rules.referee = makeActor("Animation::KOVAActor::Referee Actor");
  return g_rules.referee != nullptr;
}

void REFEREE_destroy() {
  Animation::KOVAActor::Destroy(g_rules.referee);
  g_rules.referee = nullptr;
}

void REFEREE_reset() {
  calllog::record("REFEREE_reset");
  RULES_clearBlock();
  // Set after the clear, which works on the same block.
  g_rules.firstTick = 1;
  dampen(g_rules.referee);
}

void REFEREE_setupPeriod(int periodKind) {
  calllog::recordf("REFEREE_setupPeriod %d", periodKind);
  RULES_clearBlock();
  g_rules.restartMode = periodKind == PERIOD_SHOOT_OUT ? RULES_RESTART_SHOOT_OUT : RULES_RESTART_NORMAL;
  // The period's kick-off goes to the side the period table names.
  g_matchState.phaseSide = g_periods[g_clock.periodIndex].kickOffSide;
  // About 343 units diagonally off the centre spot, on the side the phase
  // direction points away from.
  const float d = 480.0f * 5.0f / 7.0f;
  settle(g_rules.referee, d, g_matchState.phaseDirection == 1 ? -d : d, 0.5f);
}

void REFEREE_update() { secondPass(g_rules.referee); }

bool LINESMAN_create() {
  LINESMAN_destroy();
  for (Animation::KOVAActor*& actor : g_linesmen) {
    actor = makeActor("Animation::KOVAActor::Linesman");
    // A linesman made before the failure stays in the array until LINESMAN_destroy or the next
    // create releases him.
    if (!actor) return false;
  }
  return true;
}

void LINESMAN_destroy() {
  for (Animation::KOVAActor*& actor : g_linesmen) {
    Animation::KOVAActor::Destroy(actor);
    actor = nullptr;
  }
}

void LINESMAN_reset() {
  calllog::record("LINESMAN_reset");
  for (Animation::KOVAActor* actor : g_linesmen) dampen(actor);
}

void LINESMAN_startPeriod() {
  calllog::record("LINESMAN_startPeriod");
  // One on each touch line, each in the half to his right.
  settle(g_linesmen[0], -g_pitch.halfWidth - 48.0f, -g_pitch.halfLength * 0.25f, 0.25f);
  // The two spots mirror each other through the centre: with a halfLength of 800 they lie at z
  // -200 and 200, each 48 beyond his touch line.
  settle(g_linesmen[1], g_pitch.halfWidth + 48.0f, g_pitch.halfLength * 0.25f, -0.25f);
}

void LINESMAN_update() {
  calllog::record("LINESMAN_update");
  for (Animation::KOVAActor* actor : g_linesmen) secondPass(actor);
}

void LINESMAN_registerListener() {}

Animation::KOVAActor* LINESMAN_actor(int i) { return i >= 0 && i < MATCH_LINESMEN ? g_linesmen[i] : nullptr; }

void REFEREE_findRestartPosition(int kind) {
  float* spot = g_ball.restartSpot;
  const int end = g_matchState.phaseDirection != 0 ? 1 : 0;
  if (kind == 0) {
    spot[0] = spot[1] = spot[2] = 0.0f;
  } else if (kind == 4 || kind == 6) {
    // With phase direction 0, end is 0, so kind 6 takes penaltySpot[0] and kind 4 takes
    // penaltySpot[1].
    const float* penalty = g_pitch.penaltySpot[kind == 6 ? end : 1 - end];
    spot[0] = penalty[0];
    spot[1] = 0.0f;
    spot[2] = penalty[2];
  } else {
    spot[0] = g_ball.outOfPlayPosition[0];
    spot[1] = 0.0f;
    spot[2] = g_ball.outOfPlayPosition[2];
  }
  // The limit applies to every kind. With a halfWidth of 500, an x of 600 becomes 564 and -600
  // becomes -564.
  const float x = g_pitch.halfWidth + 64.0f, z = g_pitch.halfLength + 64.0f;
  spot[0] = spot[0] > x ? x : (spot[0] < -x ? -x : spot[0]);
  spot[2] = spot[2] > z ? z : (spot[2] < -z ? -z : spot[2]);
}
