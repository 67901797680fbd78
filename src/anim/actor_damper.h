// Dampers: the small controllers with which an actor smooths the heading of
// its ground motion, its body heading and its sideways lean.
//
// A damper turns an error (target minus current) into this tick's step: a
// proportional term, a term on the running mean of the error and a term on
// the error's change since the last step. The angle dampers work on headings
// in turns and wrap every intermediate value; the lean damper on a plain
// number. All fields start at zero, so a damper whose gains were never set
// steps by zero.
#pragma once

namespace Animation {

struct Damper {
  float gainError;
  float gainSmoothed;
  float gainChange;
  float smoothedError;  // (4 x old + error) / 5
  float errorChange;    // error - previous error
  float previousError;

  void SetGains(float error, float smoothed, float change) {
    gainError = error;
    gainSmoothed = smoothed;
    gainChange = change;
  }
  // Clears the state; the gains stay.
  void ClearState() { smoothedError = errorChange = previousError = 0.0f; }
  // The step from current towards target (turns), clamped to +-maxStep and wrapped.
  float AngleStep(float current, float target, float maxStep);
  // The step from current towards target, not clamped.
  float LinearStep(float current, float target);
};

struct BodyAngleDamper : Damper {};
struct MoveAngleDamper : Damper {};
struct LeanDamper : Damper {};

}  // namespace Animation
