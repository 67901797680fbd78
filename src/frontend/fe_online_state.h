// The state word that every polled request of the online and LAN screens
// shares: 0 idle (the next poll starts afresh), 1 waiting. A screen that
// starts a polled request resets it first; a request that ends returns it to 0.
#pragma once

#include <cstdint>

std::int32_t& FE_onlinePollState();
