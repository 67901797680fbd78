// The keeper's clip markers: the frames at which a throw, roll or punt lets
// the ball go and at which a punt drops it from the hands. The kick-off,
// throw-in and penalty tasks read the release frame too. And the spin kick of
// a clip's kick record, which keeper saves, penalties and tackles strike with.
#pragma once

struct BallContact;

namespace Animation {
class Sequence;
struct SequenceProperty;
}

// The frame of property 12, else of property 1, else 0 (also for no clip).
int KEEPER_getReleaseFrame(const Animation::Sequence* clip);
// The frame of property 18, else of property 0, else of property 25; -1 when
// the clip has none of them (no drop).
int KEEPER_getDropFrame(const Animation::Sequence* clip);
// Fills a contact from a clip's kick record (properties 51 and 52: the
// surface normal at byte 12, its velocity at 24, bounciness at 40, friction at
// 44), turned from the clip's frame by the cosine and sine of the player's
// heading, x flipped for a mirrored clip; speed scale 1, no target heading.
// The contact point is the caller's.
void KEEPER_kickRecordContact(const Animation::SequenceProperty* record, float cosHeading, float sinHeading,
                              bool mirror, BallContact* contact);
