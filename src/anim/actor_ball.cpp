/*
 * Forwards the animation layer's ball and player calls to a table of function pointers, kept here
 * as one copy. SetBallServices fills or clears the copy and the installed flag together, and the
 * forwarders test that flag and then their own entry, so a table with some entries left null still
 * serves the others. Where nothing can be called, results come back as zero, false or null and
 * commands do nothing.
 */
#include "anim/actor_ball.h"

#include <cstring>

#include "anim/actor.h"
#include "anim/seq_mixer.h"

namespace Animation {
namespace {

BallServices g_services;
bool g_installed = false;

void zero3(float out[3]) { out[0] = out[1] = out[2] = 0.0f; }

}  // namespace

void SetBallServices(const BallServices* services) {
  if (services) {
    g_services = *services;
    g_installed = true;
  } else {
    std::memset(&g_services, 0, sizeof g_services);
    g_installed = false;
  }
}

const BallServices* GetBallServices() { return g_installed ? &g_services : nullptr; }

bool BallPredictPosition(int ticks, bool extend, float out[3]) {
  // Zeroed before the test, so a caller that ignores the result reads zeros rather than stale
  // values when no service runs.
  zero3(out);
  return g_installed && g_services.predictPosition && g_services.predictPosition(ticks, extend, out);
}

bool BallPredictState(int ticks, bool extend, float out[3], std::uint32_t* flags) {
  zero3(out);
  if (flags) *flags = 0;
  // Takes the flag word when the caller passes null, so the service gets a pointer it can write
  // through.
  std::uint32_t scratch = 0;
  return g_installed && g_services.predictState &&
         g_services.predictState(ticks, extend, out, flags ? flags : &scratch);
}

int BallCountLandings(int ticks) {
  return g_installed && g_services.countLandings ? g_services.countLandings(ticks) : 0;
}

int BallTicksToLanding(float height, float verticalSpeed, int count) {
  return g_installed && g_services.ticksToLanding ? g_services.ticksToLanding(height, verticalSpeed, count) : 0;
}

void BallKickToPoint(PlayerRecord* player, const float point[3], int ticks, int flags) {
  if (g_installed && g_services.kickToPoint) g_services.kickToPoint(player, point, ticks, flags);
}

void BallPassToPoint(PlayerRecord* player, const float point[3], int ticks, int a, int b, bool delayed, int c) {
  if (g_installed && g_services.passToPoint) g_services.passToPoint(player, point, ticks, a, b, delayed, c);
}

void BallLaunch(float vx, float vy, float vz, const float spin[3], float heading) {
  if (g_installed && g_services.launch) g_services.launch(vx, vy, vz, spin, heading);
}

void BallPlace(const float point[3], bool keepOwner) {
  if (g_installed && g_services.place) g_services.place(point, keepOwner);
}

void BallSetLastTouchKind(int kind) {
  if (g_installed && g_services.setLastTouchKind) g_services.setLastTouchKind(kind);
}

void BallSetOwner(PlayerRecord* player, int flags) {
  if (g_installed && g_services.setOwner) g_services.setOwner(player, flags);
}

float BALL_getMaxHeight() { return g_installed && g_services.getMaxHeight ? g_services.getMaxHeight() : 0.0f; }

BallView BallRead() {
  BallView v;
  // Cleared first, so without a reader the ball seems to rest at the origin with no launch speed.
  std::memset(&v, 0, sizeof v);
  if (g_installed && g_services.read) g_services.read(&v);
  return v;
}

float GetPlayerSpeed(PlayerRecord* player) {
  if (!player || !g_installed || !g_services.actorOf) return 0.0f;
  KOVAActor* actor = g_services.actorOf(player);
  return actor && actor->body ? actor->body->GetSpeed() : 0.0f;
}

}  // namespace Animation
