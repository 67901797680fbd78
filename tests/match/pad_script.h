// Pad states as the input feed writes them, and the two ways a test hands one
// to a controller: as the command the feed pushes (the next tick's marker
// runs it, as in a played match) or straight into the record's current half
// (the previous state moves to the other half, as the command leaves it).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "match/aicmd.h"
#include "match/controller.h"

namespace matchtest {

// One pad state; slot 23 is the pad type (4 analogue, 3 digital).
struct Pad {
  std::int16_t v[PAD_SLOTS] = {};
  explicit Pad(std::int16_t type = 4) { v[PAD_TYPE] = type; }
  Pad& type(std::int16_t t) {
    v[PAD_TYPE] = t;
    return *this;
  }
  Pad& set(int slot, std::int16_t value) {
    v[slot] = value;
    return *this;
  }
};

inline void writePad(std::uint8_t* half, const Pad& pad) {
  for (int i = 0; i < PAD_SLOTS; ++i) {
    half[2 * i] = static_cast<std::uint8_t>(pad.v[i] & 0xFF);
    half[2 * i + 1] = static_cast<std::uint8_t>((pad.v[i] >> 8) & 0xFF);
  }
}

// Controller n's pad command as the feed pushes it: the new state in the back
// half, both halves as the payload.
inline void pushPad(int n, const Pad& pad) {
  writePad(CONTROLLER_getBackPadState(n), pad);
  ASSERT_TRUE(AICMD_push(n, CONTROLLER_get(n)->pad, PAD_BLOCK_BYTES));
}

// A pad state straight into a record's current half.
inline void feed(ControllerRecord* c, const Pad& pad) {
  CONTROLLER_flipPadState(c->index);
  writePad(c->pad[c->currentHalf], pad);
}

}  // namespace matchtest
