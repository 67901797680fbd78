/*
 * Answers where the ball will be by reading the ring of predicted samples, and lengthens the
 * prediction when a question reaches past it. Samples are addressed by ticks ahead, where 1 is the
 * slot at readSlot, or by flight frame counted from the launch; ticksSinceLaunch ties the two
 * together. Extending runs the simulation, so a question that may extend also changes the flight
 * state in g_ball. Position, state and velocity questions pass the rest cap first, while
 * BALL_predictSample takes its number as given.
 */
#include "match/ballpredict.h"

#include <cstring>

#include "anim/actor.h"
#include "anim/actor_movegroup.h"
#include "anim/seq_setup.h"
#include "match/ball.h"
#include "match/ballsim.h"
#include "match/records.h"

namespace {

constexpr int kEventStep = 15;

void copy3(float out[3], const float in[3]) { std::memcpy(out, in, 3 * sizeof(float)); }

// The sample n ticks ahead (1 to the valid frames).
const PredictionSample& ahead(int n) { return g_ball.ring[(g_ball.readSlot + n - 1) % BALL_RING_SIZE]; }

// A sample number in the valid prediction: not behind the ball, and simulated.
bool valid(int f) { return f >= 0 && f >= g_ball.ticksSinceLaunch && f < g_ball.simFrame; }

// The rest cap: once the flight has come to rest in the prediction (or the
// ball lies still on the ground), a question beyond it answers the rest point.
int restCap(int n) {
  const BallState& b = g_ball;
  const bool still = b.velocity[0] == 0.0f && b.velocity[1] == 0.0f && b.velocity[2] == 0.0f && b.position[1] == 0.0f;
  if (!(b.restFrame != -1 && valid(b.restFrame)) && !still) return n;
  // The last sample predicted (never beyond what is predicted, should the
  // ball's ticks and the match's part, as under a script's hold).
  int cap = b.launchTick + b.simFrame - g_clock.frameCounter - 1;
  if (cap > b.validFrames) cap = b.validFrames;
  if (cap < 0) cap = 0;
  // With a launch at tick 100, 180 frames simulated and the counter at 130, the cap is 149 if that
  // many are valid, so a question for 200 becomes 149 and needs no extension.
  return n > cap ? cap : n;
}

}  // namespace

const PredictionSample* BALL_sampleOf(int f) {
  if (!valid(f)) return nullptr;
  return &g_ball.ring[(g_ball.readSlot + (f - g_ball.ticksSinceLaunch)) % BALL_RING_SIZE];
}

int BALL_extendPrediction(int n) {
  BallState& b = g_ball;
  // freeFrames limits how many slots may be written; the count is fixed before the loop because
  // each simulated frame lowers freeFrames.
  const int count = n < b.freeFrames ? n : b.freeFrames;
  for (int i = 0; i < count; ++i) {
    const int slot = (b.writeSlot + 1) % BALL_RING_SIZE;
    // The hop of the sample before carries on, but not across the ring's wrap.
    const bool hopping = b.writeSlot >= 0 && slot != 0 && (b.ring[b.writeSlot].flags & SAMPLE_HOPPING) != 0;
    BALL_simulateFrame(&b.ring[slot], hopping);
    b.writeSlot = slot;
  }
  return b.writeSlot;
}

// With readSlot at 478, 4 ticks ahead wraps to slot 1, and BALL_frameToTicksAhead turns slot 1
// back into 4.
int BALL_predictionSlot(int ticksAhead) {
  if (ticksAhead < 1 || ticksAhead > g_ball.validFrames) return -1;
  return (g_ball.readSlot + ticksAhead - 1) % BALL_RING_SIZE;
}

int BALL_frameToTicksAhead(int slot) {
  if (slot < 0 || slot >= BALL_RING_SIZE) return -1;
  const int n = (slot - g_ball.readSlot + BALL_RING_SIZE) % BALL_RING_SIZE + 1;
  return n > g_ball.validFrames ? -1 : n;
}

bool BALL_getPredictedSample(int sampleNumber, float outPoint[3], int* outTicksAhead, std::uint32_t* outFlags) {
  const PredictionSample* s = sampleNumber == -1 ? nullptr : BALL_sampleOf(sampleNumber);
  if (!s) return false;
  if (outPoint) copy3(outPoint, s->point);
  if (outTicksAhead) *outTicksAhead = sampleNumber - g_ball.ticksSinceLaunch;
  if (outFlags) *outFlags = s->flags;
  return true;
}

// Sample 0 is the ball as it is now. On failure the point still receives the current position but
// the flags stay untouched, so callers must look at the result.
int BALL_predictSample(int n, bool mayExtend, float outPoint[3], std::uint32_t* outFlags) {
  BallState& b = g_ball;
  if (n > b.validFrames && mayExtend && n <= BALL_RING_SIZE) BALL_extendPrediction(n - b.validFrames);
  if (n <= 0 || n > b.validFrames) {
    if (outPoint) copy3(outPoint, b.position);
    if (n == 0) {
      if (outFlags) *outFlags = b.currentFlags;
      return BALL_SAMPLE_READ;
    }
    return 0;
  }
  const PredictionSample& s = ahead(n);
  if (outPoint) copy3(outPoint, s.point);
  if (outFlags) *outFlags = s.flags;
  return BALL_SAMPLE_READ;
}

int BALL_predictPosition(int n, bool mayExtend, float outPoint[3]) {
  return BALL_predictSample(restCap(n), mayExtend, outPoint, nullptr);
}

int BALL_predictState(int n, bool mayExtend, float outPoint[3], std::uint32_t* outFlags) {
  return BALL_predictSample(restCap(n), mayExtend, outPoint, outFlags);
}

int BALL_predictVelocity(int n, bool mayExtend, float outVelocity[3]) {
  n = restCap(n);
  if (n == 0) {
    copy3(outVelocity, g_ball.velocity);
    return BALL_SAMPLE_READ;
  }
  float at[3], before[3];
  if (BALL_predictSample(n, mayExtend, at, nullptr) != BALL_SAMPLE_READ) {
    outVelocity[0] = outVelocity[1] = outVelocity[2] = 0.0f;
    return 0;
  }
  // For n = 1 this reads sample 0, the current position, so the difference is the move of the
  // coming tick.
  BALL_predictSample(n - 1, false, before, nullptr);
  for (int i = 0; i < 3; ++i) outVelocity[i] = at[i] - before[i];
  return BALL_SAMPLE_READ;
}

bool BALL_findNextApexHeight(int n, bool mayExtend, float* outHeight) {
  float at[3];
  std::uint32_t flags = 0;
  if (BALL_predictSample(n, mayExtend, at, &flags) != BALL_SAMPLE_READ) return false;
  const float h0 = at[1];
  *outHeight = h0;
  int down = 0;
  for (int k = n < 1 ? 1 : n; k <= g_ball.validFrames; ++k) {
    const PredictionSample& s = ahead(k);
    if ((s.flags & SAMPLE_APEX) != 0) {
      *outHeight = s.point[1] > h0 ? s.point[1] : h0;
      return true;
    }
    // A bounce adds 1 and a ground sample 2, so the search passes one bounce to find the apex
    // after it, and ends at the second bounce or the first ground sample; the height at n then
    // stands.
    down += ((s.flags & SAMPLE_BOUNCE) != 0 ? 1 : 0) + ((s.flags & SAMPLE_ON_GROUND) != 0 ? 2 : 0);
    if (down > 1) break;
  }
  return true;
}

// A dry run of the vertical motion alone, with the flight's damping and gravity, that leaves the
// ring untouched. Returns the frame of the wanted contact, or of an earlier one that stops the
// ball, and 480 when neither comes.
int BALL_countFramesToBounce(float height, float vy, int count) {
  const BallState& b = g_ball;
  float y = height, v = vy;
  int contacts = 0;
  for (int frame = 1; frame <= BALL_RING_SIZE; ++frame) {
    y += v;
    if (y < 0.0f) {
      y = 0.0f;
      const float a = v < 0.0f ? -v : v;
      float factor = b.lBounceDamping;
      if (a > b.nlBounceDampingSpeed) {
        const float r = a / (a + b.bounceDamping);
        factor = r * r;
      }
      v = -factor * v;
      if (v < 0.05f) v = 0.0f;
      if (++contacts >= count || v == 0.0f) return frame;
    }
    v = v - b.airResistanceY * v + b.gravity;
  }
  return BALL_RING_SIZE;
}

int BALL_getEventFrame(int kind) {
  if (kind != BALL_EVENT_LANDING && kind != BALL_EVENT_REACH) return -1;
  const std::int32_t* frame = kind == BALL_EVENT_LANDING ? &g_ball.landingFrame : &g_ball.reachFrame;
  while (*frame == -1) {
    const int before = g_ball.simFrame;
    BALL_extendPrediction(kEventStep);
    // A short step means the free slots have run out, so the result stays -1 unless this last step
    // found the event.
    if (g_ball.simFrame - before < kEventStep) break;
  }
  return *frame;
}

const float* BALL_getLandingPoint(int kind) {
  if (kind != BALL_EVENT_LANDING && kind != BALL_EVENT_REACH) return nullptr;
  BALL_getEventFrame(kind);
  return kind == BALL_EVENT_LANDING ? g_ball.landingPoint : g_ball.reachPoint;
}

// These three look only at what is already simulated, and valid drops an event the ball has
// passed.
bool BALL_isGoalPredicted() { return g_ball.goalFrame != -1 && valid(g_ball.goalFrame); }
bool BALL_isOutOfPlayPredicted() { return g_ball.outOfPitchFrame != -1 && valid(g_ball.outOfPitchFrame); }
bool BALL_isPenaltyAreaEntryPredicted() { return g_ball.penaltyAreaFrame != -1 && valid(g_ball.penaltyAreaFrame); }

// Adds the listed bounces to touchBase: 30 ticks after the launch, a ticksAhead of 5 counts
// bounces in frames up to 34.
int BALL_countTouchesBefore(int ticksAhead) {
  int n = g_ball.touchBase;
  for (int i = 0; i < g_ball.bounceCount; ++i)
    if (g_ball.bounceFrames[i] < ticksAhead + g_ball.ticksSinceLaunch) ++n;
  return n;
}

// Judged by the animation, not by the owner or the hands flag: the actor's root must be playing
// the very move group the bank holds under this name.
bool BALL_isHeldByKeeper(const PlayerRecord* player) {
  if (!player || !player->actor || !player->actor->root) return false;
  Animation::SequenceBank* bank = Animation::GlobalSequenceBank();
  const Animation::SequenceBankEntry* group = bank ? bank->FindByName("KEEPER_WITH_BALL_MG") : nullptr;
  if (!group || group->GetType() != Animation::kEntryMoveGroup) return false;
  const Animation::MoveGroupInstanceBase* m = Animation::AsMoveGroupInstance(player->actor->root);
  return m && static_cast<const Animation::SequenceBankEntry*>(m->GetMoveGroup()) == group;
}
