// The tactics-icon editor's handlers (tactics_icon_*): the parts tests and
// the benchmark reach.
#pragma once

#include <cstdint>

#include "platform/guirequests.h"

// An icon's state at its slot: 0 off (no icon, or its bit off), 2 permitted
// at the slot's position, 1 switched on but not permitted (icon 12 then 0).
std::int32_t FE_iconState(std::int32_t iconId, bool switchedOn, bool permitted);
// "POSssICONii" for each member (two or three), joined by "=".
System::KovaString FE_iconConnectionText(int members, const std::int32_t slot[], const std::int32_t icon[]);

struct FeIconSlots {
  std::int32_t icon[10][4];
  std::int32_t state[10][4];
  std::int32_t count[10];  // icons whose state is not 0
};
// The ten slots of the request's club and players ("team", "player0".."player9"),
// also set as the checker's slots.
FeIconSlots FE_iconSlots(const GUI::UrlParams& params);
