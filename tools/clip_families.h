// The motion families of the clip library (tools/clip_library.h) and the
// helpers they share.
#pragma once

#include <string>
#include <vector>

#include "tools/clip_library.h"
#include "tools/clip_poses.h"

namespace tools::clips {

// --- Families, in the order the library is built ------------------------------------------

void addHandFacePoses(Library& lib);
void addLocomotion(Library& lib);       // cycles, ladders and move groups
void addStartsAndTurns(Library& lib);   // category 1
void addStandsAndIdles(Library& lib);   // stands, idles (category 21), re-entry markers (18)
void addDribbleTouches(Library& lib);   // category 20 touches, the dribble's stop and traps
void addTraps(Library& lib);            // receiving: traps, trap lists, TRAP_STAND and its branches
void addKicks(Library& lib);            // passes, lofts, shots, chips, volleys, the _CP lists
void addHeaders(Library& lib);          // headers, diving headers, two-player headers
void addShielding(Library& lib);        // shielding, jostles, skills (29, 30)
void addTackles(Library& lib);          // tackles, strips, slides, blocks, challenges (22)
void addFallsAndReactions(Library& lib);  // falls and hit reactions (28), stoppage reactions (12)
void addRestarts(Library& lib);         // kick-offs, throw-ins, penalties
void addSetPieces(Library& lib);        // set-play stands, finishes, walls, pushes, feints (10, 25)
void addSetPlayRoles(Library& lib);     // the set plays' role sequences and the shooter's kick chain
void addKeepers(Library& lib);          // keeper groups, steps, saves, get-ups, distribution, smothers
void addOfficials(Library& lib);        // referee and linesman signals

// --- Shared helpers ------------------------------------------------------------------------

inline ClipRef ref(const Body* b, bool mirror = false, float rate = 1.0f) { return ClipRef{b, mirror, rate}; }

// A motion of keyed poses along a path.
Motion keyed(const std::string& name, int ticks, const PoseTrack& poses, const RootPath& root);

// Where a foot's instep is at a tick, and the ball's centre just beyond it
// along a ground heading (clip frame).
void footAt(const ClipRef& c, float t, int side, float out[3]);
void ballAtFoot(const ClipRef& c, float t, int side, float heading, float out[3]);
// The ball's centre at the forehead, and between the hands.
void ballAtHead(const ClipRef& c, float t, float out[3]);
void ballInHands(const ClipRef& c, float t, float out[3]);
// The root's ground point and heading at a tick.
void rootAt(const ClipRef& c, float t, float ground[3], float* heading);
// A hold of the ball in the right hand (54, bone 17) over a range of ticks:
// the offset of the ball between the hands at the range's start.
AlProperty holdInHands(const ClipRef& c, int from, int to);

// The root path of a run that turns by `turns` around a tick while its speed
// dips from v0 to vTurn and recovers to v1, the turn rate kept below what a
// player's grip allows (lateral acceleration under 0.3 units per tick²).
RootPath turningPath(float v0, float vTurn, float v1, float turns, float turnAt, float ticks);
// The ticks such a turn takes.
float turnDuration(float vTurn, float turns);

// The shortest signed difference of two headings (turns).
float wrapTurn(float a);

}  // namespace tools::clips
