/*
 * Runs a player's tick around his task: the outfield update calls the task, a timed callback due
 * on that frame, the distance rule at restarts and then stamina. Other entry points set detail and
 * the head's look target, or pick the idle move group and advance the actor. Move groups come from
 * a cache of entries found by name in the actor's bank, and start() turns an entry into a playing
 * instance. PLAYERANIM_init must run before a new match, because cached entries point into a bank.
 * The remainder resets players for restarts, moves control between team-mates and classifies
 * turns.
 */
#include "actions/playeranim.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "actions/keeper_guard.h"
#include "actions/keeper_state.h"
#include "actions/receive.h"
#include "actions/shield.h"
#include "actions/tasks.h"
#include "anim/actor.h"
#include "anim/actor_movegroup.h"
#include "match/ball.h"
#include "match/ballpredict.h"
#include "match/match.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/rulesblock.h"
#include "match/services.h"
#include "match/controller.h"
#include "match/stats.h"
#include "platform/config.h"
#include "platform/mathutil.h"

namespace {

constexpr std::int32_t kPhaseKickOff = 0;
constexpr std::int32_t kPhaseThrowIn = 1;
constexpr std::int32_t kPhaseFreeKick = 5;
constexpr std::int32_t kPhaseInPlay = 9;
// Ground distance from the ball beyond which a player drops to low detail; it is squared at the
// comparison to avoid a root.
constexpr float kDetailDistance = 480.0f;
constexpr float kFullSpeedShare = 0.9f;
constexpr float kRestingSpeed = 3.0f;  // the actor's movement reading at which he recovers

bool scriptHolds() { return (g_matchState.flags & MATCH_SCRIPT_HOLD) != 0; }

float groundDistanceSquared(const float* a, const float* b) {
  const float dx = b[0] - a[0], dz = b[2] - a[2];
  return dx * dx + dz * dz;
}

// The move target is set along with the position; with the position alone the actor would still
// head for his old target.
void place(PlayerRecord* p, float x, float z) {
  if (!p || !p->actor) return;
  const float at[3] = {x, 0.0f, z};
  p->actor->SetPosition(at);
  p->actor->SetMoveTarget(at, true);
}

// The period length L of the stamina model: entry 0's play length, unsigned;
// 0 when no length is set, and then nothing drains.
float staminaLength() { return static_cast<float>(static_cast<std::uint32_t>(g_periods[0].playLength)); }

// Stamina keeps a floor of 0.1 while energy may fall to 0, so the products that scale by stamina
// do not vanish. The statistics copy is refreshed here, so a change to stamina has to end with
// this call to show up there.
void keepWithinLimits(PlayerRecord* p) {
  p->stamina = p->stamina < 0.1f ? 0.1f : (p->stamina > 1.0f ? 1.0f : p->stamina);
  p->energy = p->energy < 0.0f ? 0.0f : (p->energy > 1.0f ? 1.0f : p->energy);
  if (p->statistics) p->statistics->stamina = p->stamina;
}

// The loss is proportional to present stamina and to the energy already spent. With length 100,
// stamina 0.8 and energy 0.5 it is 0.8 * 0.0002 * 0.5 = 0.00008; at full energy nothing is lost.
void drain(PlayerRecord* p) {
  const float length = staminaLength();
  if (length > 0.0f && p->energy < 1.0f) p->stamina -= p->stamina * (0.02f / length) * (1.0f - p->energy);
  keepWithinLimits(p);
}

// The move groups this layer plays and tests for every player every tick,
// looked up once per match (and again when an actor of another bank asks).
enum CachedGroup : int {
  // These values index kCachedNames and GroupCache::entries, so a new group needs its name at the
  // same place in the table, before kCachedCount.
  kPhase,
  kWalk,
  kInjuryLower,
  kInjuryUpper,
  kKeeperNoBall,  // the keeper's idle groups 0-3 follow in order
  kKeeperAggressive,
  kKeeperSet,
  kKeeperAlert,
  kKeeperWithBall,
  kPhaseForward,
  kCachedCount
};
constexpr const char* kCachedNames[kCachedCount] = {
    "PHASE_MOVEGROUP",      "PLAYER_WALK_MG",        "PLAYER_INJURY_LOWER_MG", "PLAYER_INJURY_UPPER_MG",
    "KEEPER_NO_BALL_MG",    "KEEPER_NO_BALL_AGGRESSIVE_MG", "KEEPER_NO_BALL_SET_MG", "KEEPER_ALERT_MMG",
    "KEEPER_WITH_BALL_MG",  "PHASE_FORWARD"};
// The entries belong to the one bank recorded beside them and mean nothing for an actor of another
// bank.
struct GroupCache {
  const Animation::SequenceBank* bank = nullptr;
  const Animation::SequenceBankEntry* entries[kCachedCount] = {};
};
GroupCache g_groups;
std::int32_t g_oneOnOne = 0;  // bound to ONE_ON_ONE

// A change of bank refills the whole table, so actors of two banks asked in turn cost ten name
// searches at each switch. The result can be null, which start() and isGroup() both accept.
const Animation::SequenceBankEntry* cachedGroup(const Animation::KOVAActor* a, int g) {
  if (!a || !a->bank) return nullptr;
  if (g_groups.bank != a->bank) {
    g_groups.bank = a->bank;
    for (int i = 0; i < kCachedCount; ++i) g_groups.entries[i] = a->bank->FindByName(kCachedNames[i]);
  }
  return g_groups.entries[g];
}

// The cached group a name was last found to be, by the name's address (the
// callers pass their own constants); a hit is checked against the name itself.
struct NamedGroup {
  const char* name = nullptr;
  int group = 0;
};
// A small direct-mapped table: two names whose addresses share a slot simply replace each other,
// at the cost of a new search.
NamedGroup g_namedGroups[16];

// The slot comes from the address without its low three bits: 0x1048 gives 0x209, whose low four
// bits select slot 9. The strcmp on a hit covers an address that now holds different text. Names
// outside the cached set go to the bank's own search each time, and the name must not be null.
const Animation::SequenceBankEntry* entryNamed(const Animation::KOVAActor* a, const char* name) {
  NamedGroup& kept = g_namedGroups[(reinterpret_cast<std::uintptr_t>(name) >> 3) & 15];
  if (kept.name == name && std::strcmp(kCachedNames[kept.group], name) == 0) return cachedGroup(a, kept.group);
  for (int i = 0; i < kCachedCount; ++i)
    if (std::strcmp(kCachedNames[i], name) == 0) {
      kept = NamedGroup{name, i};
      return cachedGroup(a, i);
    }
  return a && a->bank ? a->bank->FindByName(name) : nullptr;
}

bool rootIsMoveGroup(const Animation::KOVAActor* a) {
  return a && a->root && a->root->GetType() == Animation::kInstanceMoveGroup;
}

bool plays(const Animation::KOVAActor* a, const Animation::SequenceBankEntry* e) {
  return e && rootIsMoveGroup(a) && a->root->GetSequence() == e;
}

// The group the actor's root plays when the root is a move group, else null:
// asked once where several groups are tested against the same root.
const Animation::SequenceBankEntry* playedGroup(const Animation::KOVAActor* a) {
  return rootIsMoveGroup(a) ? a->root->GetSequence() : nullptr;
}
// Whether the group played (from playedGroup) is the cached group g.
bool isGroup(const Animation::KOVAActor* a, const Animation::SequenceBankEntry* played, int g) {
  // Without the check on e, a group the bank lacks (null) would match a root that is no move group
  // (also null).
  const Animation::SequenceBankEntry* e = cachedGroup(a, g);
  return e && played == e;
}

// Starts the group (or list) from the actor's present motion; false when there is none.
bool start(Animation::KOVAActor* actor, const Animation::SequenceBankEntry* e, float speed, float blendTime) {
  if (!actor || !e) return false;
  // The new instance gets the direction of movement relative to the body, and the present cycle
  // phase, so the stride carries on from where the old animation had it.
  const float relative = actor->moveHeading - actor->bodyHeading;
  Animation::SequenceInstance* instance = nullptr;
  if (e->GetType() == Animation::kEntryMoveGroup) {
    instance = Animation::NewInstance<Animation::MoveGroupInstance>(static_cast<const Animation::MoveGroup*>(e),
                                                                     relative, speed, actor->GetCyclePhase());
  } else if (e->GetType() == Animation::kEntrySequenceList) {
    instance = Animation::NewInstance<Animation::MoveGroupBlendInstance>(
        static_cast<const Animation::SequenceList*>(e), actor->playback, relative, speed, actor->GetCyclePhase());
  }
  // An entry that is neither a move group nor a sequence list leaves no instance, and the actor
  // keeps what he was playing.
  if (!instance) return false;
  // This function's own reference holds the instance through Play; the Release below gives it
  // back, leaving its life to the actor.
  instance->AddRef();
  actor->Play(instance, actor->GetFacing(), blendTime, nullptr, 0, 0);
  Animation::SequenceInstance::Release(instance);
  return true;
}
bool start(Animation::KOVAActor* actor, int g, float speed, float blendTime) {
  return start(actor, cachedGroup(actor, g), speed, blendTime);
}

// The keeper idle group (0-3) the actor plays, -1 none.
int playedKeeperIdleGroup(const Animation::KOVAActor* a, const Animation::SequenceBankEntry* played) {
  // Relies on the four idle groups being consecutive in CachedGroup, so that kKeeperNoBall + i is
  // group i.
  for (int i = 0; i < 4; ++i)
    if (isGroup(a, played, kKeeperNoBall + i)) return i;
  return -1;
}

// Brings the animation into line with keeperStance, and starts something just when the two differ.
// A settled keeper with the ball plays kKeeperWithBall, one without it plays the idle group of
// keeperIdleGroup, and an unsettled one goes back to kPhase.
void applyKeeperStance(PlayerRecord* p) {
  Animation::KOVAActor* a = p->actor;
  const bool holding = KEEPER_isHolding(p);
  const Animation::SequenceBankEntry* played = playedGroup(a);
  const int playing = playedKeeperIdleGroup(a, played);
  // Without the ball, settled is playing one of the idle groups (the keeper's
  // own idle test, by the same names).
  const bool state = holding ? BALL_isHeldByKeeper(p) : playing >= 0;
  const bool stance = p->keeperStance != 0;
  // Without the ball, agreement on being settled is not enough: if idle group 0 plays and
  // keeperIdleGroup is 2, the code goes on to change groups.
  if (stance == state && (holding || !stance || playing == p->keeperIdleGroup)) return;
  if (holding) {
    const bool withBall = isGroup(a, played, kKeeperWithBall);
    if (stance && !withBall)
      start(a, kKeeperWithBall, a->speed, 4.0f);
    else if (!stance && withBall)
      start(a, kPhase, a->speed, 4.0f);
    return;
  }
  // An index outside 0 to 3 falls back to group 0, since it would otherwise reach past the idle
  // groups in the cache.
  const int group = p->keeperIdleGroup >= 0 && p->keeperIdleGroup < 4 ? p->keeperIdleGroup : 0;
  // Task 47 blocks the start of an idle group but not the return to kPhase below.
  if (stance && p->taskId != 47) {
    if (playing != group) start(a, kKeeperNoBall + group, a->speed, 4.0f);
  } else if (!stance && playing >= 0) {
    start(a, kPhase, a->speed, 4.0f);
  }
}

// The point where the segment from a to b comes nearest to c, pushed out to
// radius r around c when it comes closer; false when it never comes closer.
bool detourAround(const float* a, const float* b, const float* c, float r, float out[3]) {
  // Also false when the nearest point is an end of the segment, as no detour between the ends
  // would help. Example in x and z: a (0, 0), b (10, 0), c (5, 1), r 4 gives t 0.5 and a nearest
  // point 1 away on the negative z side, so out is (5, -3).
  const float dx = b[0] - a[0], dz = b[2] - a[2];
  const float length2 = dx * dx + dz * dz;
  if (length2 <= 0.0f) return false;
  float t = ((c[0] - a[0]) * dx + (c[2] - a[2]) * dz) / length2;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  const float px = a[0] + t * dx - c[0], pz = a[2] + t * dz - c[2];
  const float d = std::sqrt(px * px + pz * pz);
  if (d >= r || t <= 0.0f || t >= 1.0f) return false;
  // When the segment runs straight through c there is no direction to push along, so a
  // perpendicular of the segment is used instead of dividing by zero.
  const float ux = d > 0.0f ? px / d : -dz / std::sqrt(length2), uz = d > 0.0f ? pz / d : dx / std::sqrt(length2);
  out[0] = c[0] + ux * r;
  out[1] = 0.0f;
  out[2] = c[2] + uz * r;
  return true;
}

}  // namespace

// --- The update ------------------------------------------------------------------------

void PLAYERANIM_init() {
  // Emptying the cache forces a fresh look-up, even if a new bank lies at the address of an
  // earlier one.
  g_groups = GroupCache{};
  CONFIG_bindInt("ONE_ON_ONE", &g_oneOnOne);
}

void PLAYERANIM_updateOutfield(PlayerRecord* player) {
  if (!player) return;
  const TeamRecord* team = player->team;
  const bool homeSix = team == &g_teams[0] && player->teamSlot == 6;
  // With ONE_ON_ONE set, everyone but team slot 6 is put at twice the goal line's z, well behind
  // the goal and out of play. This repeats each tick, so whatever a task did to his position is
  // undone.
  if (g_oneOnOne == 1 && g_matchState.phase == kPhaseInPlay && player->teamSlot != 6) {
    place(player, 0.0f, 2.0f * g_pitch.goalLineZ[team && team->direction != 0 ? 1 : 0]);
  } else if (g_matchTuning.debugTask != 0 && !homeSix) {
    place(player, 0.0f, 2.0f * g_pitch.goalLineZ[team && team->direction != 0 ? 1 : 0]);
    if (team && team->goalkeeper) place(team->goalkeeper, 0.0f, 2.0f * g_pitch.goalLineZ[team->direction != 0 ? 1 : 0]);
  }
  const std::int32_t practice = g_matchState.practiceMode;
  // In practice modes 5 to 10 a free kick keeps just the players on tasks 52 and 55; the others
  // are parked again each tick.
  if (practice >= 5 && practice <= 10 && g_matchState.phase == kPhaseFreeKick && player->taskId != 52 &&
      player->taskId != 55)
    PLAYER_parkOffPitch(player);
  PLAYER_clearTaskFlags(player);
  PLAYERANIM_runTask(player);
  PLAYERANIM_updateStamina(player);
}

// A script hold stops the task and the restart distance rule, but the timed callback and the speed
// factor still apply.
void PLAYERANIM_runTask(PlayerRecord* player) {
  if (!player) return;
  if (!scriptHolds() && player->task) player->task(player);
  // The frame is tested for equality, so a callback set for a frame already past does not fire. As
  // the task runs first, it can still set one for the present frame.
  if (player->timedCallback && player->timedCallbackFrame == g_clock.frameCounter) player->timedCallback(player);
  // taskId is read after the task has run, so if the task switched to another, the new task's flag
  // decides.
  if ((TASK_entry(player->taskId).flags & TASKF_OWN_SPEED_FACTOR) == 0 && player->actor)
    player->actor->SetSpeedFactor(0.4f);
  if (g_matchState.phase != kPhaseInPlay && !scriptHolds()) PLAYERANIM_keepAwayFromRestart(player);
}

// --- Stamina ------------------------------------------------------------------------------

void PLAYERANIM_updateStamina(PlayerRecord* player) {
  if (!player) return;
  PLAYER_updateMarkers(player);
  const float speed = player->actor ? player->actor->speed : 0.0f;
  const float top = player->actor ? player->actor->GetMaxSpeed() : 0.0f;
  // The cases are tried in order: a sprint above speed 6, then at least 90% of top speed, then
  // rest, then everything between. Someone standing still but jostling falls to the last case and
  // drains instead of recovering.
  if (RECEIVE_isSprinting(player) && speed > 6.0f) {
    drain(player);
    player->energy -= player->energy * 0.002f;
  } else if (speed >= kFullSpeedShare * top) {
    drain(player);
    player->energy -= player->energy * 0.0015f;
  } else if (!RECEIVE_isJostling(player) && speed <= kRestingSpeed) {
    PLAYERANIM_staminaEvent(player, STAMINA_RECOVER);
    // The event has already applied the limits, so leaving here skips nothing.
    return;
  } else {
    drain(player);
    player->energy -= player->energy * 0.003f;
  }
  keepWithinLimits(player);
}

// Applies one event to stamina and energy and returns the stamina after limiting. An unknown kind
// changes nothing beyond the limits.
float PLAYERANIM_staminaEvent(PlayerRecord* player, std::int32_t kind) {
  if (!player) return 0.0f;
  // Indexed by kind, for kinds 1 to 4; entry 0 is a filler because recovery has its own case.
  static constexpr float kRunDrain[5] = {0.0f, 0.0015f, 0.002f, 0.15f, 0.003f};
  switch (kind) {
    case STAMINA_RECOVER:
      // Recovery scales with stamina, so a tired player regains energy more slowly: stamina 0.5
      // with a rate of 0.01 adds 0.005, against 0.01 at full stamina.
      player->energy += player->stamina * player->recoveryRate;
      break;
    case 1:
    case 2:
    case 3:
    case 4:
      drain(player);
      player->energy -= player->energy * kRunDrain[kind];
      break;
    case STAMINA_PERIOD_END:
      // The breaks after period indices 0 and 1 give back half of the energy range, later ones a
      // quarter; the limit at 1 cuts off any excess.
      player->energy += g_clock.periodIndex <= 1 ? 0.5f : 0.25f;
      break;
    case STAMINA_EXHAUSTED:
      // The drain takes stamina below 0.1 for a moment, and its own limiting lifts it back to the
      // floor.
      player->stamina = 0.1f;
      drain(player);
      player->energy = 0.0f;
      break;
    case STAMINA_WINDED:
      player->stamina -= 0.1f;
      drain(player);
      player->energy -= player->energy * 0.5f;
      break;
    case STAMINA_CLOCK_SECOND:
      // L such events take 0.08 in all, whatever the energy. The test keeps an unset length from
      // dividing by zero.
      if (staminaLength() > 0.0f) player->stamina -= 0.08f / staminaLength();
      break;
    default:
      break;
  }
  keepWithinLimits(player);
  return player->stamina;
}

void PLAYERANIM_staminaEventTeam(TeamRecord* team, std::int32_t kind) {
  if (!team) return;
  // Empty slots need no test, as the event ignores a null player.
  for (int i = 0; i < team->playerCount && i < TEAM_PLAYERS; ++i) PLAYERANIM_staminaEvent(team->players[i], kind);
}

// --- Detail and looks ----------------------------------------------------------------------

void PLAYERANIM_updateDetail(PlayerRecord* player) {
  if (!player || !player->actor) return;
  Animation::KOVAActor* a = player->actor;
  const std::uint32_t flags = TASK_entry(player->taskId).flags;
  // The flags of the current task decide three separate things: full detail whatever the distance,
  // no new look target, and no head tracking.
  const float* at = PLAYER_getPosition(player);
  if ((flags & TASKF_FULL_DETAIL) == 0)
    a->lowDetail = groundDistanceSquared(at, g_ball.position) > kDetailDistance * kDetailDistance ? 1 : 0;
  else
    a->lowDetail = 0;
  float look[3];
  if ((flags & TASKF_NO_LOOK_AT) == 0 && PLAYERANIM_chooseLookTarget(player, look)) a->LookAt(look);
  if ((flags & TASKF_NO_HEAD_TRACKING) == 0) {
    a->lookEnabled = true;
    PLAYER_setSituationFlags(player);
  } else {
    a->lookEnabled = false;
  }
  // In play, a player within 480 units (230400 is 480 squared) of the ball's landing point stops
  // looking. This comes last so that it overrides the setting just made from the task flags.
  if (g_matchState.phase == kPhaseInPlay) {
    const float* landing = BALL_getLandingPoint(1);
    if (landing && groundDistanceSquared(at, landing) < 230400.0f) a->lookEnabled = false;
  }
}

// Writes a point to look at, or returns false for none, in which case out must not be used. The
// ball's owner looks to a team-mate and everyone looks to the restart spot out of play; otherwise
// a random mode holds for a while.
bool PLAYERANIM_chooseLookTarget(PlayerRecord* player, float out[3]) {
  if (!player || g_clock.periodKind == PERIOD_SHOOT_OUT) return false;
  const float* from = nullptr;
  float height = -1.0f;
  if (g_ball.owner == player) {
    from = PLAYER_getPosition(PLAYER_chooseLookTeammate(player));
    height = 48.0f;
  } else if (g_matchState.phase != kPhaseInPlay) {
    from = g_ball.restartSpot;
  } else {
    player->lookCountdown -= 1;
    // A new mode is drawn from 0 to 6 and kept for about 50 to 99 calls. Mode 0 has no case below
    // and means no target. Both draws use the simulation's random generator, so adding or dropping
    // one shifts the numbers that follow.
    if (player->lookCountdown <= 1) {
      player->lookCountdown = 50 + static_cast<std::int32_t>(MATH_simRandom() % 50u);
      player->lookMode = static_cast<std::int32_t>(MATH_simRandom() % 7u);
    }
    std::int32_t mode = player->lookMode;
    // Modes 5 and 6 use lookTarget[0] and [1]; with an empty slot the ball or its landing point
    // serves instead.
    if ((mode == 5 || mode == 6) && !player->lookTarget[mode - 5]) mode = 2;
    switch (mode) {
      case 1:
        from = g_ball.position;
        break;
      case 2: {
        const float* landing = BALL_getLandingPoint(1);
        // The landing point counts just while the ball is off the ground; at height 0 the ball
        // itself is the target.
        from = g_ball.position[1] > 0.0f && landing ? landing : g_ball.position;
        break;
      }
      case 3:
      case 4: {
        const float* at = PLAYER_getPosition(player);
        // Within 720 units of the pitch's edge he takes no sideways look, and the zero countdown
        // makes the next call draw another mode.
        if (std::fabs(at[0]) >= g_pitch.halfWidth - 720.0f || std::fabs(at[2]) >= g_pitch.halfLength - 720.0f) {
          player->lookCountdown = 0;
          return false;
        }
        // A quarter turn to either side of his heading.
        const float h = (player->actor ? player->actor->GetFacing() : 0.0f) + (mode == 3 ? 0.25f : -0.25f);
        float sine = 0.0f, cosine = 0.0f;
        MATH_sinCosRev(h, &sine, &cosine);
        // A point 480 units away along that heading, with sine on x and cosine on z, so heading 0
        // faces positive z.
        out[0] = at[0] + 480.0f * sine;
        out[1] = at[1];
        out[2] = at[2] + 480.0f * cosine;
        if (out[1] < 80.0f) out[1] = 80.0f;
        return true;
      }
      case 5:
      case 6:
        from = PLAYER_getPosition(player->lookTarget[mode - 5]);
        break;
      default:
        return false;
    }
  }
  if (!from) return false;
  std::memcpy(out, from, 3 * sizeof(float));
  if (height >= 0.0f) out[1] = height;
  // Targets on the ground are raised to height 80, which keeps the head from tipping down to the
  // turf.
  if (out[1] < 80.0f) out[1] = 80.0f;
  return true;
}

// A null player stands for the referee, whose actor is merely advanced. For a player the group is
// chosen first and the actor advanced after, so a newly started group already moves in this tick.
void PLAYERANIM_updateIdle(PlayerRecord* player) {
  if (!player) {
    if (Animation::KOVAActor* referee = g_rules.referee) referee->Update(referee->remaining, false);
    return;
  }
  if ((player->flags & 0x100u) != 0 || !player->actor) return;
  Animation::KOVAActor* a = player->actor;
  if (rootIsMoveGroup(a)) {
    const std::uint8_t type = player->statistics ? player->statistics->injuryType : 0;
    // Injury type 0, also taken when there are no statistics, selects the lower-body limp and
    // other types the upper-body one.
    const int injuryWalk = type == 0 ? kInjuryLower : kInjuryUpper;
    const Animation::SequenceBankEntry* played = a->root->GetSequence();
    const bool walking = isGroup(a, played, kWalk) || isGroup(a, played, kPhase);
    const bool limping = isGroup(a, played, kInjuryLower) || isGroup(a, played, kInjuryUpper);
    if ((player->flags & PLAYER_INJURED) != 0) {
      if (walking && !isGroup(a, played, injuryWalk)) start(a, injuryWalk, a->speed, 4.0f);
    } else if (limping) {
      // The injury flag is gone but a limp still plays, so he goes back to the walk.
      start(a, kWalk, a->speed, 4.0f);
    }
    // The root is asked again because a start above may have replaced it.
    if (player->role == 0 && rootIsMoveGroup(a)) applyKeeperStance(player);
  }
  a->Update(a->remaining, false);
  if ((player->flags & 0x200u) != 0) a->SetDesiredSpeed(0.0f);
}

// --- Restarts ------------------------------------------------------------------------------

void PLAYER_resetForRestart(PlayerRecord* player, const float* position, std::int32_t kind, bool full) {
  if (!player) return;
  float at[3];
  if (position) {
    at[0] = position[0];
    at[2] = position[2];
  } else {
    MATCH_teamQueries().getTargetPosition(kind, player, at);
  }
  at[1] = 0.0f;
  if (Animation::KOVAActor* a = player->actor) {
    a->SetPosition(at);
    // The previous position is moved too, so that the jump is not read as movement over one frame.
    std::memcpy(a->previousPosition, at, sizeof at);
    a->SetMoveTarget(at, true);
    a->SetHeading(PLAYER_getHeadingToBall(player));
  }
  // A callback still to come is about to be dropped, so the arm is lowered here; this has to
  // precede the clearing of the two fields.
  if (player->timedCallback && player->timedCallbackFrame > g_clock.frameCounter) MATCH_teamQueries().lowerArm(player);
  player->timedCallback = nullptr;
  player->timedCallbackFrame = -1;
  player->lastTouchedBodyPart = -1;
  // A frame far in the past, since 0 would look recent while the frame counter is still low.
  player->nextKickFrame = player->lastChallengeFrame = -1000;
  player->stickIdleTicks = player->taskFrame = player->injuryTimer = player->noTouchFrame = 0;
  player->shieldByte = 0;
  player->substitutionRequest = player->challengeCooldown = player->jostleCooldownFrame = 0;
  player->flags &= ~(PLAYER_NOT_A_TEAMMATE_CHOICE | PLAYER_SET_PIECE_GROUP | PLAYER_RESTART_0x08 |
                     PLAYER_WALKING_TO_RESTART);
  player->flags |= PLAYER_TASK_SWITCHED;
  if (full) {
    player->flags &= ~PLAYER_INJURED;
    player->injuryKind = 0;
    PLAYER_applySpeeds(player);
  }
  // At period index 0 the injury is cleared and stamina set up even when the reset is not a full
  // one.
  if (player->attributes && g_clock.periodIndex == 0) {
    player->flags &= ~PLAYER_INJURED;
    player->injuryKind = 0;
    PLAYER_initStamina(player);
  }
  // Set after PLAYER_initStamina, so full energy holds whatever that call left behind.
  player->energy = 1.0f;
  std::memset(player->bodyPartContact, 1, sizeof player->bodyPartContact);
  player->lookTarget[0] = player->lookTarget[1] = nullptr;
  player->restartByte = 1;
  player->teamAiRestartFloat = 0.0f;
  player->teamAiRestartWord = 0;
  player->positioningBytes[0] = 0;
  player->positioningBytes[1] = 1;
  player->tenTickByte = 10;
  player->keeperStance = 0;
  player->keeperIdleGroup = 0;
  player->calledRunByte = 0;
  player->calledRun = 0;
  PLAYER_setTask(player, TASK_DEFAULT, false, false, 0, 0);
  if (Animation::KOVAActor* a = player->actor) {
    a->ResetToWalk(true);
    if (CONFIG_getInt("DISABLE_HEAD_TRACKING") != 0) a->lookDisabled = true;
  }
}

void PLAYER_refreshSpeeds(PlayerRecord* player) { PLAYER_applySpeeds(player); }

namespace {
// A point kept clear of a spot on a line (a throw-in, a corner) that would lie
// past that line is mirrored about the spot back onto the pitch.
void backOnPitch(const float spot[3], float point[3]) {
  // With a half width of 100 and the spot at 100, a point at 110 becomes 2 * 100 - 110 = 90. This
  // counts on the spot lying on the line, or the mirror image could still be outside.
  if (std::fabs(point[0]) > g_pitch.halfWidth) point[0] = 2.0f * spot[0] - point[0];
  if (std::fabs(point[2]) > g_pitch.halfLength) point[2] = 2.0f * spot[2] - point[2];
}
}  // namespace

// Corrects the move target rather than the position: a target too near the restart spot is pushed
// out, and one whose path cuts through the circle gets a detour. It runs after the task, so it has
// the last word on the target.
void PLAYERANIM_keepAwayFromRestart(PlayerRecord* player) {
  if (!player || !player->actor || !player->team || (g_matchState.flags & MATCH_DEAD_BALL) == 0) return;
  const std::int32_t phase = g_matchState.phase;
  const std::int32_t direction = player->team->direction;
  const float* at = PLAYER_getPosition(player);
  // Direction 0 attacks towards positive z, any other direction towards negative z.
  const bool inAttackedHalf = direction == 0 ? at[2] > 0.0f : at[2] < 0.0f;
  if (phase == kPhaseKickOff && inAttackedHalf) return;
  float target[3];
  std::memcpy(target, player->actor->GetMoveTarget(), sizeof target);
  // These phases are governed by the penalty area instead of a circle; goalkeepers and the penalty
  // takers' tasks 13 and 14 are exempt.
  if (phase == 3 || phase == 4 || phase == 6) {
    if (player->role != 0 && player->taskId != 13 && player->taskId != 14) {
      FIELD_keepTargetOutOfPenaltyArea(g_ball.position[2] >= 0.0f ? 1 : 0, at, target);
      player->actor->SetMoveTarget(target, player->actor->arriveMode);
    }
    return;
  }
  const bool phaseSide = MATCH_playerSide(player) == g_matchState.phaseSide;
  // The side that has the restart may come close, except for its players on TASK_BASE at a
  // kick-off.
  if (phaseSide && !(phase == kPhaseKickOff && player->taskId == TASK_BASE)) return;
  if (player->taskId == 55) return;
  float r = phase == kPhaseThrowIn ? 192.0f : (phase == kPhaseKickOff ? g_pitch.centreCircleRadius : 480.0f);
  if ((g_matchState.flags & MATCH_RESTART_SET_UP) != 0) r += 32.0f;
  const float* spot = g_ball.restartSpot;
  const float dx = target[0] - spot[0], dz = target[2] - spot[2];
  const float d = std::sqrt(dx * dx + dz * dz);
  if (d < r) {
    // The extra 48 puts the new target clear of the limit, so the next tick does not correct it
    // again. With r 480 and a target 240 from the spot, it moves out to 528 in the same direction.
    const float k = r + 48.0f;
    target[0] = d > 0.0f ? spot[0] + dx / d * k : spot[0];
    // A target exactly on the spot gives no direction, so he is sent along z towards the goal his
    // team defends.
    target[2] = d > 0.0f ? spot[2] + dz / d * k : spot[2] + (direction == 0 ? -k : k);
    backOnPitch(spot, target);
    player->actor->SetMoveTarget(target, player->actor->arriveMode);
    MATCH_teamQueries().runToTarget(player, 3.0f);
    return;
  }
  float around[3];
  // The target itself is far enough away, but the straight way to it may still cross the circle;
  // he is then led past its edge, and later ticks work out the way afresh.
  if (detourAround(at, target, spot, r, around)) {
    backOnPitch(spot, around);
    player->actor->SetMoveTarget(around, player->actor->arriveMode);
  }
}

// --- Control switches, feedback, turns -------------------------------------------------------

std::int32_t PLAYERANIM_findSwitchTarget(PlayerRecord* player, bool handOver) {
  if (!player || !player->team) return 2;
  const std::int32_t phase = g_matchState.phase;
  if (g_ball.owner == player || (phase == 3 && player->role == 0)) return 0;
  PlayerRecord* candidate = nullptr;
  float heading = 0.0f;
  bool stick = false;
  if (g_matchState.restartTaker && phase >= 1 && phase <= 3) {
    if (CONTROLLER_getRunHeading(player->controller, &heading)) {
      candidate = PLAYER_pickTeammateByHeading(PLAYER_getPosition(player), player, heading, player->team, 5, 0.0f);
      stick = true;
    }
  } else if (g_ball.owner && g_ball.owner->team == player->team &&
             CONTROLLER_getRunHeading(player->controller, &heading)) {
    candidate = PLAYER_pickTeammateByHeading(PLAYER_getPosition(g_ball.owner), player, heading, player->team, 0, 0.0f);
    stick = true;
  }
  // The stick picked out the player himself, so there is nothing to switch to.
  if (stick && candidate == player) return 2;
  if (!candidate) {
    if (phase == kPhaseInPlay) return MATCH_teamQueries().switchControlToBest(player, 0, 1.0f) ? 1 : 0;
    // The team-mates without a controller, nearest the centre spot first (in a
    // free kick: within the player's set-piece group, in slot order after his).
    float bestScore = 0.0f;
    const TeamRecord* team = player->team;
    for (int i = 0; i < team->playerCount && i < TEAM_PLAYERS; ++i) {
      PlayerRecord* c = team->players[i];
      if (!c || c == player || c->role == 0 || c->controller) continue;
      float score = 0.0f;
      if (phase == kPhaseFreeKick) {
        if ((c->flags & PLAYER_SET_PIECE_GROUP) != (player->flags & PLAYER_SET_PIECE_GROUP)) continue;
        // Slots count on from his own and wrap at 11: for slot 9, slot 10 scores 1 and slot 2
        // scores 4, so repeated switches walk through the group in turn.
        score = static_cast<float>((c->teamSlot - player->teamSlot + 11) % 11);
      } else {
        const float* p = PLAYER_getPosition(c);
        score = std::sqrt(p[0] * p[0] + p[2] * p[2]);
      }
      // The strict comparison leaves a tie with the earlier slot.
      if (!candidate || score < bestScore) {
        candidate = c;
        bestScore = score;
      }
    }
    if (!candidate) return 2;
  }
  if (handOver) {
    // The receiver's role moves along with control, or the restart would still point to the player
    // who gave it up.
    if (g_matchState.restartReceiver == player) g_matchState.restartReceiver = candidate;
    PLAYER_handOverControl(player, candidate, true, 0);
  }
  return 1;
}

void PLAYERANIM_feedbackToController(PlayerRecord* player, std::int32_t strength, float heading,
                                     std::int32_t duration) {
  if (!player || !player->controller) return;
  const float facing = player->actor ? player->actor->GetFacing() : 0.0f;
  // The heading is passed relative to the way the player faces, wrapped so that a difference
  // across the turn's end stays small.
  CONTROLLER_vibrate(player->controller, strength, Animation::WrapAngle(heading - facing), duration);
}

// Angles are in revolutions: under an eighth of a turn is 0 (ahead), over three eighths is 1
// (behind), and between them 2 or 3 by the turn's sign. Facing 0.9 with target 0.1 differs by
// -0.8, which wraps to 0.2 and gives 2. The other player takes precedence over the heading; with
// neither, the target is heading 0.
std::int32_t PLAYERANIM_classifyTurn(const PlayerRecord* player, const PlayerRecord* other, const float* heading) {
  if (!player) return 0;
  float target = 0.0f;
  if (other)
    target = PLAYER_getHeadingToPoint(player, PLAYER_getPosition(other));
  else if (heading)
    target = *heading;
  const float turn = Animation::WrapAngle(target - (player->actor ? player->actor->GetFacing() : 0.0f));
  const float size = std::fabs(turn);
  if (size < 0.125f) return 0;
  if (size > 0.375f) return 1;
  return turn > 0.0f ? 2 : 3;
}

float PLAYERANIM_runSpeed(const PlayerRecord* player) {
  return player && player->actor ? PLAYER_scaleByBallProximity(player, player->actor->GetMaxSpeed()) : 0.0f;
}

// --- Move groups -----------------------------------------------------------------------------

bool PLAYERANIM_playMoveGroup(Animation::KOVAActor* actor, const char* name, float speed, float blendTime) {
  return start(actor, entryNamed(actor, name), speed, blendTime);
}

bool PLAYERANIM_isPlaying(const Animation::KOVAActor* actor, const char* name) {
  // Only a move group at the root can be playing one: no look-up otherwise.
  return rootIsMoveGroup(actor) && plays(actor, entryNamed(actor, name));
}
