// The foul report: what the challenge code tells the referee about a contact
// (the payload of event 53, and of 24, 108 and 110 on the way), and the
// contact record the challenge code fills before it asks for one.
#pragma once

#include <cstdint>

struct PlayerRecord;

// The challenge code's record of a contact.
struct TackleContact {
  float tacklerPosition[3] = {0.0f, 0.0f, 0.0f};
  float tackledPosition[3] = {0.0f, 0.0f, 0.0f};
  float tackledFacing = 0.0f;  // turns
  float tacklerFacing = 0.0f;  // turns
  std::int32_t injuryKind = 0;  // 0 none, 1 winded, 2 injured
  std::int32_t unread[2] = {0, 0};
  // 0: forgive, 1: head-on, 2 and 3 not read by the rules.
  std::uint8_t flags[4] = {0, 0, 0, 0};
};

struct FoulReport {
  PlayerRecord* offender = nullptr;  // the challenging player
  PlayerRecord* victim = nullptr;    // the fouled player
  std::uint8_t unread[12] = {};
  float victimHeading = 0.0f;    // turns, the victim's facing at contact
  float offenderHeading = 0.0f;  // turns, the offender's facing at contact
  std::int32_t foulType = 0;     // the victim's injury kind (0 none, 1 winded, 2 injured)
  std::int32_t intent = 0;       // non-zero: a foul with intent
  std::int32_t code = 0;         // the challenge's report code
  std::uint8_t forgive = 0;      // a challenge between the two limits is no foul when set
  std::uint8_t headOn = 0;       // a challenge steeper than the foul limit is still a foul when set
  std::uint8_t spare[2] = {0, 0};
  std::int32_t announced = 0;    // 1 once the challenge code has announced the foul
  std::int32_t reserved[4] = {0, 0, 0, 0};
};

// Fills the report from the contact: the two players, the two headings, the
// intent and the forgive and head-on bytes; every other word is 0.
void RULES_makeFoulReport(PlayerRecord* victim, PlayerRecord* offender, const TackleContact* contact,
                          std::int32_t intent, FoulReport* out);
