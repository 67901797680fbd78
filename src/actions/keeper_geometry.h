// The keeper's plane geometry: headings in turns (0 along +z, growing toward
// +x, wrapped into [-0.5, 0.5)), distances, points toward points, and the
// keeper frame in which his own goal line lies at z = +half length.
#pragma once

struct PlayerRecord;
namespace Animation {
class Sequence;
}

float KEEPER_wrap(float h);
// Heading from a to b in the ground plane; 0 when they coincide.
float KEEPER_headingBetween(const float a[3], const float b[3]);
float KEEPER_distanceSquared(const float a[3], const float b[3]);
float KEEPER_groundDistance(const float a[3], const float b[3]);
// The point d along heading h from p (y kept).
void KEEPER_pointAlong(const float p[3], float d, float h, float out[3]);
// kind 0: d from a toward b; kind 1: d short of b, coming from a; kind 2: a + (b - a) d / 100.
void KEEPER_pointToward(const float a[3], const float b[3], float d, int kind, float out[3]);
// The fraction of the foot of p on a-b (0 for a point segment), and the foot.
float KEEPER_projectOnSegment(const float a[3], const float b[3], const float p[3], float out[3]);
// Ground-plane intersection of the line a1-a2 with b1-b2 (a vertical line has
// slope 1e8); false for parallel lines.
bool KEEPER_intersectLines(const float a1[3], const float a2[3], const float b1[3], const float b2[3], float out[3]);
bool KEEPER_isInRange(float v, float lo, float hi);
// A team of direction 0 sees every point mirrored (x and z negated); the
// operation is its own inverse.
void KEEPER_toKeeperFrame(const PlayerRecord* keeper, const float in[3], float out[3]);
// The clip of the keeper's bank (the global bank without an actor); null when missing.
const Animation::Sequence* KEEPER_findClip(const PlayerRecord* keeper, const char* name);

#include <cstdint>

namespace Animation {
class ActorAnimHandleList;
class SequenceInstance;
struct RootSwitch;
}
using KeeperClipEnd = Animation::SequenceInstance* (*)(Animation::ActorAnimHandleList* actor,
                                                        Animation::SequenceInstance* root, Animation::RootSwitch* sw,
                                                        std::uintptr_t data);
// Plays the clip of the bank on the keeper's actor (the end callback gets
// the keeper as its data); false when the clip is missing.
bool KEEPER_playClip(PlayerRecord* keeper, const char* name, float heading, float rate, float startTime, float blend,
                     bool mirror, KeeperClipEnd onEnd);
