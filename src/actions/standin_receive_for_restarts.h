// Stand-in for the receiving calls the kick-off and throw-in tasks make, until
// receiving is built: the first-time kick of a kicker outside the receiving
// task is a plain ground kick to the target in the frames, and the kick-off
// partner's trap starts nothing (he plays on in the base task). Replaced by the
// receiving issue.
#pragma once

#include <cstdint>

struct PlayerRecord;

namespace Animation {
class Sequence;
class SequenceInstance;
}

void RECEIVE_kickFirstTime(PlayerRecord* kicker, const float target[3], std::int32_t frames, PlayerRecord* nextReceiver,
                           std::int32_t planKind);
void RECEIVE_startThrowInTrap(Animation::SequenceInstance** out, PlayerRecord* player, const Animation::Sequence* clip);
