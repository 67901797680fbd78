/*
 * Decides whether a tackle hurts a player and puts the result into effect. INJURY_roll only reads
 * the two players and draws random numbers, so nothing changes on them until its kind, type and
 * severity go to INJURY_start. That one checks the option and the per-side limit, marks the player
 * and moves him to his ground task.
 */
#include "match/injury.h"

#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/playerhelpers.h"
#include "match/records.h"
#include "match/services.h"
#include "match/stats.h"
#include "platform/config.h"
#include "platform/mathutil.h"

namespace {

constexpr std::int32_t kTaskOnTheGround = 6;
constexpr int kEventInjury = 14;

// More than a sixth of the length from the centre toward the goal he defends.
bool inOwnDefensiveThird(const PlayerRecord* p) {
  const float z = PLAYER_getPosition(p)[2];
  const float third = g_pitch.length / 6.0f;
  return p->team && p->team->direction == 0 ? z < -third : z > third;
}

}  // namespace

std::int32_t INJURY_roll(const PlayerRecord* tackler, const PlayerRecord* victim, std::int32_t* type,
                         std::int32_t* severity) {
  // The excluded cases return before any random number is drawn; how many are drawn later depends
  // on the outcome and on which pointers are given.
  if (!victim || victim->role == 0 || (tackler && tackler->role == 0)) return INJURY_NONE;
  if (inOwnDefensiveThird(victim) || (victim->flags & PLAYER_INJURED) != 0) return INJURY_NONE;
  const std::int32_t percentage = CONFIG_getInt("INJURY_PERCENTAGE");
  if (static_cast<std::int32_t>(MATH_simRandom() % 100u) >= percentage) return INJURY_NONE;
  const auto r = static_cast<float>(MATH_simRandom() % 100u);
  // With a chance of 60 and energy 0.5 the limit is 30: draws 0 to 29 wind him, 30 to 99 injure
  // him, so low energy makes an injury likelier.
  const float winding = static_cast<float>(CONFIG_getInt("INJURY_CHANCE_OF_WINDING")) * victim->energy;
  const std::int32_t kind = r < winding ? INJURY_WINDED : INJURY_INJURED;
  if (type) *type = MATH_simRandom() % 100u > 81u ? 1 : 0;
  if (severity) {
    const std::uint32_t s = MATH_simRandom() % 100u;
    *severity = s < 5u ? 3 : (s < 25u ? 2 : 1);
  }
  return kind;
}

void INJURY_start(std::int32_t kind, PlayerRecord* victim, std::int32_t type, std::int32_t severity) {
  if (!victim || !victim->team || CONFIG_getInt("OPTIONS/INJURIES") == 0) return;
  // The limit stops winded spells too, though only injuries raise the count.
  if ((victim->flags & PLAYER_INJURED) != 0 || victim->team->injuryCount >= INJURY_MAX_PER_SIDE) return;
  const MatchTaskServices& tasks = MATCH_tasks();
  victim->injuryKind = kind;
  if (kind == INJURY_WINDED) {
    tasks.staminaEvent(victim, 7);
  } else if (kind == INJURY_INJURED) {
    victim->team->injuryCount += 1;
    victim->flags |= PLAYER_INJURED;
    PLAYER_applySpeeds(victim);
    tasks.feedbackToController(victim, 5, 0.0f, 25);
    victim->substitutionRequest = 0;
    if (PlayerStatistics* s = victim->statistics) {
      s->injurySeverity = static_cast<std::uint8_t>(severity);
      s->injuryType = static_cast<std::uint8_t>(type);
    }
    // The event data is the pointer itself, not a copy of the record.
    PlayerRecord* payload = victim;
    MATCHEVENT_broadcast(kEventInjury, &payload, static_cast<int>(sizeof payload));
    STATS_logInjury(victim, severity);
  }
  tasks.endTask(victim);
  tasks.setTask(victim, kTaskOnTheGround, false, false, kind, 0);
}
