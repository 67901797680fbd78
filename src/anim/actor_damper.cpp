/*
 * Computes one control step from the error and updates the stored state on the way, so each call
 * counts as one tick of history.
 */
#include "anim/actor_damper.h"

#include "anim/seq_bank.h"

namespace Animation {

float Damper::AngleStep(float current, float target, float maxStep) {
  float error = WrapAngle(target - current);
  // A mean of 0 with an error of 0.1 gives 0.02, then 0.036 if the error stays.
  smoothedError = WrapAngle((4.0f * smoothedError + error) * 0.2f);
  errorChange = WrapAngle(error - previousError);
  previousError = error;
  float step = errorChange * gainChange + smoothedError * gainSmoothed + error * gainError;
  if (step > maxStep) step = maxStep;
  if (step < -maxStep) step = -maxStep;
  return WrapAngle(step);
}

float Damper::LinearStep(float current, float target) {
  float error = target - current;
  smoothedError = (4.0f * smoothedError + error) * 0.2f;
  errorChange = error - previousError;
  previousError = error;
  return smoothedError * gainSmoothed + errorChange * gainChange + error * gainError;
}

}  // namespace Animation
