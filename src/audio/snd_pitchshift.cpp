// The pitch-shift unit: changes pitch without changing length by repeating or
// dropping whole pitch periods (from the sound's period track) with a
// crossfade of one window, keeping the drift between the input consumed and
// the output made as small as it can.
#include <cmath>
#include <cstring>

#include "audio/dsp_units.h"
#include "audio/snd_mixer.h"

namespace {

enum Kind { kNoChange, kRepeat, kDrop };

struct Step {
  Kind kind;
  int period;  // P
  int consumed;
  int produced;
};

struct RuleState {
  std::uint32_t cursor;
  float drift;
};

// The period rule for the byte at the cursor; consulted only with at least 2W
// input left. The period is at most one window long, so a step never reads
// past 2W samples of input.
Step consult(const SndPitchShift* u, RuleState& s) {
  const int W = u->window;
  const int half = W / 2;
  int p = s.cursor < u->trackSize ? u->track[s.cursor] : 0;
  if (p > half) p = half;
  const int P = p + half;
  const float c = u->ratio, d = s.drift;
  const float Wf = static_cast<float>(W);
  float f = Wf + d - c * Wf;
  if (c < 1.0f) {
    float d2 = d + (2.0f * Wf - static_cast<float>(P)) - 2.0f * c * Wf;
    if (std::fabs(f) >= std::fabs(d2)) {
      s.cursor += 2;
      s.drift = d2;
      return {kDrop, P, 2 * W, 2 * W - P};
    }
  } else {
    float d2 = d + (static_cast<float>(P) + Wf) - c * Wf;
    if (std::fabs(f) >= std::fabs(d2)) {
      s.cursor += 1;
      s.drift = d2;
      return {kRepeat, P, W, P + W};
    }
  }
  s.cursor += 1;
  s.drift = f;
  return {kNoChange, 0, W, W};
}

Step nextStep(const SndPitchShift* u, RuleState& s, int inputLeft) {
  if (inputLeft < 2 * u->window) return {kNoChange, 0, u->window, u->window};
  return consult(u, s);
}

// The input as one sequence from the start of the current window: the carry
// first, then the staging buffer from the input position. Reads past what was
// pulled give silence.
struct Input {
  const SndPitchShift* u;
  const float* staging;
  int pos;
  int available;
  float at(int k) const {
    if (k < u->carryFill) return u->carry[k];
    int i = pos + k - u->carryFill;
    return i < available ? staging[i] : 0.0f;
  }
};

int process(SndUnit* unit, int count, float* a, float* b, int) {
  auto* u = reinterpret_cast<SndPitchShift*>(unit);
  const int W = u->window;
  int need = SND_pitchShiftInputNeeded(u, count);
  bool passThrough = W <= 0;
  // Past the end of its track the unit passes the input on, so the source's
  // own end still reaches the mixer.
  if (!passThrough && u->inputLeft <= 0 && u->outFill - u->outRead < count) passThrough = true;
  if (passThrough) {
    int held = W > 0 ? u->outFill - u->outRead : 0;
    int rest = count - held;
    int r = SND_unitPull(unit, rest, b, a);
    if (r <= 0) return r;
    std::memmove(b + held, a, static_cast<std::size_t>(rest) * sizeof(float));
    if (held > 0) std::memcpy(b, u->out + u->outRead, static_cast<std::size_t>(held) * sizeof(float));
    u->outRead = u->outFill;
    return count;
  }
  if (need > SND_SCRATCH_SAMPLES) need = SND_SCRATCH_SAMPLES;
  if (need > 0) {
    int r = SND_unitPull(unit, need, b, a);
    if (r <= 0) return r;
  }
  Input in{u, a, 0, need};
  int produced = 0;
  auto handOut = [&]() {
    int take = u->outFill - u->outRead;
    if (take > count - produced) take = count - produced;
    if (take > 0) std::memcpy(b + produced, u->out + u->outRead, static_cast<std::size_t>(take) * sizeof(float));
    u->outRead += take;
    produced += take;
  };
  handOut();
  bool lastRepeat = false;
  RuleState rs{u->cursor, u->drift};
  while (produced < count && u->inputLeft >= W) {
    Step st = nextStep(u, rs, u->inputLeft);
    const int P = st.period;
    float* o = u->out;
    const float Wf = static_cast<float>(W);
    switch (st.kind) {
      case kNoChange:
        for (int k = 0; k < W; ++k) o[k] = in.at(k);
        break;
      case kRepeat:
        for (int k = 0; k < P; ++k) o[k] = in.at(k);
        for (int k = 0; k < W; ++k) {
          float w = static_cast<float>(k) / Wf;
          o[P + k] = in.at(P + k) * (1.0f - w) + in.at(k) * w;
        }
        break;
      case kDrop:
        for (int k = 0; k < W; ++k) {
          float w = static_cast<float>(k) / Wf;
          o[k] = in.at(k) * (1.0f - w) + in.at(P + k) * w;
        }
        for (int k = 0; k < W - P; ++k) o[W + k] = in.at(P + W + k);
        break;
    }
    in.pos += st.consumed - u->carryFill;
    u->carryFill = 0;
    u->outFill = st.produced;
    u->outRead = 0;
    u->inputLeft -= st.consumed;
    lastRepeat = st.kind == kRepeat;
    handOut();
  }
  u->cursor = rs.cursor;
  u->drift = rs.drift;
  if (lastRepeat) {
    for (int k = 0; k < W; ++k) u->carry[k] = in.at(k);
    in.pos += W;
    u->carryFill = W;
  }
  while (produced < count && u->inputLeft > 0) {
    b[produced++] = in.at(0);
    ++in.pos;
    --u->inputLeft;
  }
  if (produced < count) std::memset(b + produced, 0, static_cast<std::size_t>(count - produced) * sizeof(float));
  return count;
}

}  // namespace

void SND_pitchShiftInit(SndPitchShift* unit, const SndPitchTrack& track) {
  std::memset(unit, 0, sizeof *unit);
  SND_unitInitHeader(&unit->header, process);
  unit->track = track.bytes;
  unit->trackSize = track.size;
  unit->cursor = 6;
  unit->streamVoice = -1;
  unit->ratio = 1.0f;
  unit->drift = 0.0f;
  unit->window = track.size >= 2 ? 2 * track.bytes[1] : 0;
  unit->inputLeft = track.size >= 6 ? SND_readBigEndian(track.bytes + 2, 4) : 0;
  if (unit->inputLeft < 0) unit->inputLeft = 0;
}

void SND_pitchShiftSetRatio(SndPitchShift* unit, int value4096) {
  float r = static_cast<float>(value4096) / 4096.0f;
  if (r < 0.5f) r = 0.5f;
  if (r > 2.0f) r = 2.0f;
  unit->ratio = r;
}

int SND_pitchShiftInputNeeded(const SndPitchShift* u, int n) {
  int wanted = n - (u->outFill - u->outRead);
  if (wanted <= 0 || u->window <= 0) return 0;
  RuleState rs{u->cursor, u->drift};
  int left = u->inputLeft;
  int input = 0;
  bool lastRepeat = false;
  while (wanted > 0 && left >= u->window) {
    Step st = nextStep(u, rs, left);
    input += st.consumed;
    wanted -= st.produced;
    left -= st.consumed;
    lastRepeat = st.kind == kRepeat;
  }
  if (wanted > 0) input += wanted < left ? wanted : left;
  if (lastRepeat) input += u->window;
  input -= u->carryFill;
  return input > 0 ? input : 0;
}
