// A hash of the whole simulation state: the match records, the ball, the
// rules block, the controllers, every actor's position and both random
// generators. Pointers enter as indices (a player's index, a team's side, a
// controller's number), so two processes that play one match from one seed
// give one sequence of hashes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "match/controller.h"
#include "match/records.h"

std::uint64_t MATCH_stateHash();

// The state in parts, to say where two runs part: each player's record (with
// his actor), each team, the match state, the clock, the ball, the players'
// task state, the presentation's and the commentary's digests and the two
// generators, each hashed alone. Fills at most capacity entries and returns
// how many there are (MATCH_STATE_HASH_PARTS).
struct StateHashPart {
  char name[16];
  std::uint64_t hash;
};
constexpr int MATCH_STATE_HASH_PARTS = 22 + 2 + 11;
int MATCH_stateHashParts(StateHashPart* out, int capacity);

// The hash's own mixing (64-bit FNV-1a over little-endian words), for the
// subsystems above the match that digest their records into it.
class MatchStateHasher {
 public:
  void word(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void i32(std::int32_t v) { word(static_cast<std::uint32_t>(v)); }
  void f32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    word(bits);
  }
  template <std::size_t N>
  void f32s(const float (&v)[N]) {
    for (float f : v) f32(f);
  }
  template <std::size_t N>
  void i32s(const std::int32_t (&v)[N]) {
    for (std::int32_t x : v) i32(x);
  }
  void f32s(const float* v, int n) {
    for (int i = 0; i < n; ++i) f32(v[i]);
  }
  // A text with its terminator; null as an all-ones word.
  void text(const char* t) {
    if (!t) {
      word(0xFFFFFFFFu);
      return;
    }
    for (; *t; ++t) byte(static_cast<std::uint8_t>(*t));
    byte(0);
  }
  void bytes(const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) byte(p[i]);
  }
  void player(const PlayerRecord* p) { i32(MATCH_playerIndex(p)); }
  void team(const TeamRecord* t) { i32(MATCH_teamIndex(t)); }
  void controller(const ControllerRecord* c) {
    i32(c ? static_cast<std::int32_t>(c - g_controllers) : -1);
  }
  void flag(const void* p) { i32(p ? 1 : 0); }
  std::uint64_t value() const { return h_; }

  void byte(std::uint8_t b) { h_ = (h_ ^ b) * 1099511628211ull; }

 private:
  std::uint64_t h_ = 1469598103934665603ull;
};
