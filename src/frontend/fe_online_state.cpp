/*
 * Holds the one shared poll state, which callers change by reference.
 */
#include "frontend/fe_online_state.h"

std::int32_t& FE_onlinePollState() {
  static std::int32_t state = 0;
  return state;
}
