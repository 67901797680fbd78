// The keeper's clip markers: the frames at which a throw, roll or punt lets
// the ball go and at which a punt drops it from the hands. The kick-off,
// throw-in and penalty tasks read the release frame too.
#pragma once

namespace Animation {
class Sequence;
}

// The frame of property 12, else of property 1, else 0 (also for no clip).
int KEEPER_getReleaseFrame(const Animation::Sequence* clip);
// The frame of property 18, else of property 0, else of property 25; -1 when
// the clip has none of them (no drop).
int KEEPER_getDropFrame(const Animation::Sequence* clip);
