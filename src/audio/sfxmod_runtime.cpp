/*
 * Executes the small programs that drive effect modules each tick. A program is a list of
 * fixed-size steps that call a function on a record in the module's data area, store its result,
 * copy a word or set a constant. The functions keep their state inside their own records, so
 * values travel between them through the data area; they share only the tick length and the
 * destroyed flag. The second half describes each function's record (its size, the bytes that shape
 * it and the words it reaches elsewhere), so that a loader can check a module before it runs.
 * Function numbers tie the table, the names and the descriptions together.
 */
#include "audio/sfxmod_runtime.h"

#include <cmath>
#include <cstdint>

#include "audio/sfxmod_bytes.h"
#include "audio/sfxmod_module.h"
#include "audio/sfxmod_registry.h"
#include "audio/sfxmod_voice.h"
#include "audio/snd_heap.h"

using namespace sfx;

namespace {

float g_tick = 20.0f;
// Raised by SFXRT_markDestroyed during a call to tell the running program that its data must not
// be touched again.
bool g_destroyed = false;

// Halves to even (the default rounding mode).
std::int32_t roundf32(float x) {
  // NaN gives 0 and values beyond the range saturate, as converting them directly would be
  // undefined. 2147483520 is the largest float below 2^31. Halves go to the even side: 2.5 gives 2
  // and 3.5 gives 4.
  if (!(x == x)) return 0;
  if (x >= 2147483520.0f) return INT32_MAX;
  if (x <= -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(std::nearbyint(x));
}
// Adds as unsigned because signed overflow is undefined; INT32_MAX + 1 wraps to INT32_MIN.
std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrapMul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
// The index counts 32-bit words, so word 4 is at byte 16.
std::int32_t word(const std::uint8_t* r, int i) { return rds32(r + 4 * i); }
void setWord(std::uint8_t* r, int i, std::int32_t v) { wr32(r + 4 * i, static_cast<std::uint32_t>(v)); }

// Argument lists of the trigger-call and child-event records: with ranges,
// each argument is clamped into its pair and written back. Returns the first
// argument's offset.
std::uint32_t clampArguments(std::uint8_t* r, std::uint32_t flagsAt, std::uint32_t words) {
  const bool ranges = r[flagsAt] != 0;
  const int n = r[flagsAt + 1];
  const std::uint32_t rangeAt = flagsAt + 4;
  // The order is flag and count, ranges, control words, arguments. With flagsAt 8, one control
  // word and two ranged arguments, the ranges start at 12, the control word is at 28 and the
  // arguments start at 32.
  const std::uint32_t args = rangeAt + (ranges ? 8u * n : 0u) + 4 * words;
  if (ranges)
    for (int i = 0; i < n; ++i) {
      const std::int32_t lo = rds32(r + rangeAt + 8 * i), hi = rds32(r + rangeAt + 8 * i + 4);
      std::int32_t v = rds32(r + args + 4 * i);
      // If a pair is reversed, the upper bound has the last word.
      if (v < lo) v = lo;
      if (v > hi) v = hi;
      wr32(r + args + 4 * i, static_cast<std::uint32_t>(v));
    }
  return args;
}
// Arguments as native words for the registry.
int copyArguments(const std::uint8_t* r, std::uint32_t args, int n, std::int32_t out[255]) {
  for (int i = 0; i < n; ++i) out[i] = rds32(r + args + 4 * i);
  return n;
}

// Clears the flag as it is read, so each setting is seen once.
std::int32_t takeEndFlag(std::uint8_t* r) {
  const std::int32_t f = word(r, 4);
  setWord(r, 4, 0);
  return f;
}
std::int32_t firstParam(std::uint8_t* r) { return word(r, 5); }
std::int32_t variableValue(std::uint8_t* r) { return word(r, 6); }
std::int32_t takeWord(std::uint8_t* r) {
  const std::int32_t f = word(r, 0);
  setWord(r, 0, 0);
  return f;
}
std::int32_t endStep(std::uint8_t* r) { return SFXMOD_endStep(r); }

// The record starts with the trigger's handle, which validation may reset in place. The word just
// before the arguments decides whether it fires; the arguments are clamped and written back either
// way. The registry's result is dropped.
std::int32_t fireTrigger(std::uint8_t* r) {
  const std::uint32_t args = clampArguments(r, 8, 1);
  if (rds32(r + args - 4) != 0) {
    std::int32_t payload[255];
    const int n = copyArguments(r, args, r[9], payload);
    SFXMOD_fireTrigger(r, payload, n);
  }
  return 0;
}

std::int32_t stepCounter(std::uint8_t* r) {
  const std::int32_t lo = word(r, 0), hi = word(r, 1), in = word(r, 5);
  // An input inside the range is passed through and leaves the counter alone; one outside it
  // selects counting.
  if (lo <= in && in <= hi) return in;
  std::int32_t v = word(r, 2);
  // The counter moves only while word 4 is positive.
  if (word(r, 4) <= 0) return v;
  v = wrapAdd(v, static_cast<std::int8_t>(r[12]));
  // Passing one end lands on the other, not on the remainder: in 0 to 3, a step of 2 from 3 gives
  // 0.
  if (v > hi) v = lo;
  else if (v < lo) v = hi;
  setWord(r, 2, v);
  return v;
}

// While word 3 is zero the last draw is repeated. Base 5 and range 10 give 5 to 14.
std::int32_t randomRange(std::uint8_t* r) {
  if (word(r, 3) == 0) return word(r, 2);
  const std::uint32_t range = rd32(r + 4);
  // A range of 0 has one value, the base.
  const std::int32_t v = wrapAdd(word(r, 0), range ? static_cast<std::int32_t>(SND_random() % range) : 0);
  setWord(r, 2, v);
  return v;
}

// Draws items in random order without repeats until all have been used. Items before the position
// have been drawn in this pass; the swap below moves each new one there. The enable word lies
// elsewhere in the data, at a 16-bit offset from the record.
std::int32_t shufflePick(std::uint8_t* r) {
  const std::int32_t value = word(r, 3);
  if (rds32(r + rd16(r)) == 0) return value;
  const bool bytes = r[2] == 1;
  const int count = rd16(r + 10);
  if (count == 0) return value;
  auto item = [&](int i) { return bytes ? static_cast<std::int32_t>(r[16 + i]) : static_cast<std::int32_t>(rd16(r + 16 + 2 * i)); };
  auto put = [&](int i, std::int32_t v) {
    if (bytes) r[16 + i] = static_cast<std::uint8_t>(v);
    else wr16(r + 16 + 2 * i, static_cast<std::uint32_t>(v));
  };
  int position = rd16(r + 8);
  // The stored position may be out of range, and it is used as an index below.
  if (position >= count) position = 0;
  // r[3] is set when a pass has just ended. The last item drawn then sits at the end of the list,
  // and leaving that slot out keeps it from coming twice in a row: of four items, only slots 0 to
  // 2 can open the new pass.
  const int range = count - (r[3] ? 1 : 0) - position;
  if (range <= 0) {
    // One item: every draw returns it.
    const std::int32_t v = wrapAdd(word(r, 1), item(0));
    setWord(r, 3, v);
    return v;
  }
  const int k = position + static_cast<int>(SND_random() % static_cast<std::uint32_t>(range));
  const std::int32_t drawn = item(k);
  put(k, item(position));
  put(position, drawn);
  const std::int32_t v = wrapAdd(word(r, 1), drawn);
  setWord(r, 3, v);
  ++position;
  if (position >= count) {
    position = 0;
    r[3] = 1;
  } else {
    r[3] = 0;
  }
  wr16(r + 8, static_cast<std::uint32_t>(position));
  return v;
}

// Adds up the weights until the sum exceeds a draw from 0 to 99. With weights 50, 30 and 20, a
// draw of 65 passes 50 and stops at 80, giving base + 1. If the sum never exceeds the draw, the
// previous result stays.
std::int32_t weightedPick(std::uint8_t* r) {
  if (word(r, 4) == 0) return word(r, 3);
  const std::int32_t pick = static_cast<std::int32_t>(SND_random() % 100);
  const std::uint8_t* weights = at(rd32(r)) + 16;
  const std::int32_t count = word(r, 2);
  std::int32_t sum = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    sum += static_cast<std::int8_t>(weights[i]);
    if (sum > pick) {
      setWord(r, 3, wrapAdd(word(r, 1), i));
      break;
    }
  }
  return word(r, 3);
}

// Returns 1 once when the input enters the window in words 0 and 1, and not again until it has
// visited the window in words 2 and 3. With 10 to 20 and 0 to 5, the inputs 12, 15, 3, 11 give 1,
// 0, 0, 1.
std::int32_t windowTrigger(std::uint8_t* r) {
  const std::int32_t in = word(r, 5);
  if (word(r, 0) <= in && in <= word(r, 1)) {
    // A set r[16] means the window has fired already.
    const bool armed = r[16] != 0;
    r[16] = 1;
    r[17] = armed ? 0 : 1;
    return armed ? 0 : 1;
  }
  if (word(r, 2) <= in && in <= word(r, 3)) r[16] = 0;
  r[17] = 0;
  return 0;
}

// A nonzero word 2 restarts the timer, and a negative elapsed time means idle. With a delay of 50
// and a tick of 20, the compared times are 0, 20, 40 and 60, so it fires on the third tick after
// the restart. A delay of 0 fires at once.
std::int32_t delayTimer(std::uint8_t* r) {
  float elapsed = rdf(r);
  if (word(r, 2) != 0) {
    elapsed = 0.0f;
  } else if (elapsed < 0.0f) {
    r[4] = 0;
    return 0;
  }
  if (static_cast<float>(word(r, 3)) <= elapsed) {
    wrf(r, -1.0f);
    r[4] = 1;
    return 1;
  }
  wrf(r, elapsed + g_tick);
  r[4] = 0;
  return 0;
}

// Returns the value belonging to the first nonzero flag. With no flag set, the value chosen last
// is kept.
std::int32_t firstActive(std::uint8_t* r) {
  const std::uint8_t* flags = r + rd16(r);
  for (int i = 0; i < r[2]; ++i)
    if (rds32(flags + 4 * i) != 0) {
      setWord(r, 1, word(r, 2 + i));
      break;
    }
  return word(r, 1);
}

// A count of 0 is treated as 1. SFXRT_describeRecord uses the same rule for the record's size, so
// the two must change together.
int naryCount(const std::uint8_t* r) { return r[0] < 1 ? 1 : r[0]; }
std::int32_t anyNonZero(std::uint8_t* r) {
  for (int i = 0; i < naryCount(r); ++i)
    if (word(r, 1 + i) != 0) return 1;
  return 0;
}

// Starts segment i from the current level; a segment of no duration jumps
// to its target at once (it would divide by its duration).
void envelopeSegment(std::uint8_t* r, int i, float level) {
  const float duration = rdf(r + 24 + 8 * i), target = rdf(r + 28 + 8 * i);
  // Written as a negation so that NaN is caught as well. With no time left, the next tick moves on
  // to the following segment.
  if (!(duration > 0.0f)) {
    wrf(r + 4, 0.0f);
    wrf(r + 8, 0.0f);
    wrf(r + 12, target);
    return;
  }
  wrf(r + 4, duration);
  // The change per tick: from 0 to 1000 in 100 ms at a tick of 20 is 200.
  wrf(r + 8, (target - level) / duration * g_tick);
  wrf(r + 12, level);
}

// The gate word drives it: 1 plays from the first segment, 3 moves to the release segment, 2
// freezes level and time, and other values silence it. A start needs the previous gate to be 0, so
// going from 2 back to 1 resumes instead of restarting.
std::int32_t envelope(std::uint8_t* r) {
  const std::int32_t gate = rds32(r + rd16(r));
  const std::int8_t previous = static_cast<std::int8_t>(r[2]);
  const int count = r[16], release = rd16(r + 18);
  int index = r[3];
  float level = rdf(r + 12);
  if (gate == 1 && previous == 0) {
    index = 0;
    if (count > 0) envelopeSegment(r, 0, rdf(r + 20));
    else wrf(r + 12, 0.0f);
  } else if (gate == 3 && previous != 3 && index < release && release < count) {
    index = release;
    envelopeSegment(r, index, level);
  } else if ((gate == 1 || gate == 3) && index < count) {
    const float left = rdf(r + 4) - g_tick;
    wrf(r + 4, left);
    if (left <= 0.0f) {
      // Takes the exact target, so rounding in the per-tick steps does not carry into the next
      // segment.
      wrf(r + 12, rdf(r + 28 + 8 * index));
      ++index;
      if (index < count) envelopeSegment(r, index, rdf(r + 12));
      else wrf(r + 12, 0.0f);
    } else {
      wrf(r + 12, level + rdf(r + 8));
    }
  } else if (gate == 2) {
    // holds
  } else {
    wrf(r + 12, 0.0f);
  }
  r[3] = static_cast<std::uint8_t>(index);
  r[2] = static_cast<std::uint8_t>(gate);
  return roundf32(rdf(r + 12));
}

// Width 1 and 2 elements are signed; other type values mean 32-bit words.
std::int32_t tableElement(const std::uint8_t* t, int i) {
  switch (t[0]) {
    case 2: return static_cast<std::int16_t>(rd16(t + 16 + 2 * i));
    case 1: return static_cast<std::int8_t>(t[16 + i]);
    default: return rds32(t + 16 + 4 * i);
  }
}

std::int32_t tableLookup(std::uint8_t* r) {
  const std::int32_t in = word(r, 3);
  // An unchanged input returns the remembered result, so a change to the table's contents shows
  // only after the input changes.
  if (in == word(r, 1)) return word(r, 2);
  setWord(r, 1, in);
  const std::uint8_t* t = at(rd32(r));
  const int count = rd16(t + 2);
  const std::int32_t lo = rds32(t + 4), hi = rds32(t + 8);
  const float scale = rdf(t + 12);
  // Clamped to the table's range, and subtracted in 64 bits because hi - lo can exceed 32.
  const std::int64_t x = static_cast<std::int64_t>(in < lo ? lo : in > hi ? hi : in) - lo;
  std::int32_t out;
  if (scale == 1.0f) {
    out = tableElement(t, static_cast<int>(x < count ? x : count - 1));
  } else {
    const float h = static_cast<float>(x) * scale;
    // Subtracting a half and rounding gives the element below h. For h = 2.5 that is 2, and the
    // result lies halfway between elements 2 and 3. A whole h may land one lower, but the fraction
    // is then 1 and the value is the same.
    int i = roundf32(h - 0.5f);
    if (i < 0) i = 0;
    if (i > count - 1) i = count - 1;
    // At the last element both neighbours are the same one, so nothing past the table is read.
    const int j = i + 1 < count ? i + 1 : count - 1;
    const float a = static_cast<float>(tableElement(t, i)), b = static_cast<float>(tableElement(t, j));
    out = roundf32(a + (h - static_cast<float>(i)) * (b - a));
  }
  setWord(r, 2, out);
  return out;
}

// A ring of words starting at byte 12, with its input and its delay in milliseconds read from a
// pair elsewhere in the data.
std::int32_t delayLine(std::uint8_t* r) {
  std::uint8_t* pair = r + rd16(r);
  const int length = rd16(r + 2);
  int write = rd16(r + 4), read = rd16(r + 6);
  std::int32_t delay = rds32(pair + 4);
  if (delay != word(r, 2)) {
    setWord(r, 2, delay);
    if (delay < 0) {
      delay = 0;
      wr32(pair + 4, 0);
    }
    std::int32_t d = roundf32(static_cast<float>(delay) / g_tick);
    if (d > length - 1) d = length - 1;
    // Only a changed delay moves the write cursor. 100 ms at a tick of 20 puts it five slots ahead
    // of the read cursor; the limit of length - 1 keeps it from running round into it.
    write = read + d;
  }
  if (write >= length) write -= length;
  if (write >= length || write < 0) write = 0;
  if (read >= length) read = 0;
  // Written before the read, so a delay of 0 passes the input through in the same tick.
  wr32(r + 12 + 4 * write, rd32(pair));
  const std::int32_t out = rds32(r + 12 + 4 * read);
  // Saved without wrapping; the checks above wrap them on the next tick.
  wr16(r + 4, static_cast<std::uint32_t>(write + 1));
  wr16(r + 6, static_cast<std::uint32_t>(read + 1));
  return out;
}

// The index counts from 1, and index 1 is word 2. Anything outside 1 to r[0] gives 0.
std::int32_t selectValue(std::uint8_t* r) {
  const std::int32_t i = word(r, 1);
  return i >= 1 && i <= r[0] ? word(r, 1 + i) : 0;
}

std::int32_t route(std::uint8_t* r) {
  const int n = r[0];
  const int previous = static_cast<std::int16_t>(rd16(r + 2));
  // The old output is cleared before the new one is set, so an unchanged index keeps its output.
  // With an index out of range, the output used last goes to 0.
  if (previous >= 1 && previous <= n) setWord(r, 2 + previous, 0);
  const std::int32_t i = word(r, 1);
  if (i >= 1 && i <= n) {
    setWord(r, 2 + i, word(r, 2));
    wr16(r + 2, static_cast<std::uint32_t>(i));
  }
  // Returns the first output; the others are read from the record.
  return word(r, 3);
}

// Combines naryCount(r) operands, starting at word first, from left to right.
template <class F>
std::int32_t fold(const std::uint8_t* r, int first, F f) {
  std::int32_t v = word(r, first);
  for (int i = 1; i < naryCount(r); ++i) v = f(v, word(r, first + i));
  return v;
}
std::int32_t minOf(std::uint8_t* r) { return fold(r, 1, [](std::int32_t a, std::int32_t b) { return b < a ? b : a; }); }
std::int32_t maxOf(std::uint8_t* r) { return fold(r, 1, [](std::int32_t a, std::int32_t b) { return b > a ? b : a; }); }
std::int32_t sumOf(std::uint8_t* r) { return fold(r, 1, wrapAdd); }
// Works in floats, so a large product saturates in roundf32 instead of wrapping. Operands start at
// word 2 because the factor occupies word 1: 100 and 200 with factor 0.01 give 200.
std::int32_t productOf(std::uint8_t* r) {
  float p = static_cast<float>(word(r, 2));
  for (int i = 1; i < naryCount(r); ++i) p *= static_cast<float>(word(r, 2 + i));
  return roundf32(p * rdf(r + 4));
}
std::int32_t sub(std::uint8_t* r) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(word(r, 0)) - static_cast<std::uint32_t>(word(r, 1)));
}
std::int32_t mul(std::uint8_t* r) { return wrapMul(word(r, 0), word(r, 1)); }
std::int32_t divide(std::uint8_t* r) {
  const std::int32_t a = word(r, 0), b = word(r, 1);
  if (b == 0) return 0;
  // INT32_MIN / -1 overflows in signed arithmetic; the unsigned negation wraps back to INT32_MIN.
  if (b == -1) return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
  return a / b;
}
std::int32_t modulo(std::uint8_t* r) {
  const std::int32_t a = word(r, 0), b = word(r, 1);
  // Any number leaves remainder 0 with -1, but INT32_MIN % -1 is undefined, so it is not computed.
  if (b == 0 || b == -1) return 0;
  return a % b;
}
std::int32_t voiceStep(std::uint8_t* r) { return SFXMOD_voiceStep(r); }

// Phase runs from 0 to 1 over one period. With amplitude 100 at phase 0.75, shape 1 (square) gives
// 100, shape 2 (ramp) 75 and the default triangle 50.
std::int32_t oscillator(std::uint8_t* r) {
  const std::int32_t period = word(r, 2), amplitude = word(r, 3);
  if (period <= 0) return 0;
  float phase = rdf(r + 4);
  if (!(phase == phase)) phase = 0.0f;
  if (phase >= 1.0f) phase -= std::floor(phase);
  if (phase >= 1.0f) phase = 0.0f;
  float out;
  switch (r[0]) {
    case 0:
      // The product is formed in 64 bits because value times amplitude may not fit in 32.
      out = static_cast<float>(static_cast<std::int64_t>(SND_sineLookup(roundf32(phase * 1024.0f))) * amplitude / 65536);
      break;
    case 1: out = phase < 0.5f ? 0.0f : static_cast<float>(amplitude); break;
    case 2: out = static_cast<float>(amplitude) * phase; break;
    default:
      out = phase < 0.5f ? 2.0f * static_cast<float>(amplitude) * phase
                         : 2.0f * static_cast<float>(amplitude) * (1.0f - phase);
  }
  // The output uses the phase before this advance: a period of 1000 at a tick of 20 moves it by
  // 0.02. Going past 1 is corrected on the next call.
  wrf(r + 4, phase + g_tick / static_cast<float>(period));
  return roundf32(out);
}

// Moves the current value towards the target, with word 5 as a speed factor in units of 1/4096.
// From 0 to 1000 in 200 ms at a tick of 20, a factor of 4096 moves 100 per tick.
std::int32_t slew(std::uint8_t* r) {
  const std::int32_t target = word(r, 6), time = word(r, 4);
  float current = rdf(r);
  if (current == static_cast<float>(target)) return target;
  // The rate is worked out again only when target or time changes; recomputing it each tick from
  // the shrinking distance would make the approach slow down.
  if (target != word(r, 2) || time != word(r, 3)) {
    setWord(r, 2, target);
    setWord(r, 3, time);
    if (time <= 0) {
      wrf(r, static_cast<float>(target));
      return target;
    }
    wrf(r + 4, (static_cast<float>(target) - current) / static_cast<float>(time) * g_tick / 4096.0f);
  }
  const float rate = rdf(r + 4);
  current += static_cast<float>(word(r, 5)) * rate;
  // The sign of the rate tells which side of the target is too far, so the value stops exactly on
  // it.
  if ((rate > 0.0f && current > static_cast<float>(target)) || (rate < 0.0f && current < static_cast<float>(target)))
    current = static_cast<float>(target);
  wrf(r, current);
  return roundf32(current);
}

// The cap is word 1 and the operands start at word 2. The sum wraps before it is compared, so the
// cap does not catch an overflow.
std::int32_t sumCapped(std::uint8_t* r) {
  const std::int32_t s = fold(r, 2, wrapAdd);
  return s < word(r, 1) ? s : word(r, 1);
}
std::int32_t diffFloored(std::uint8_t* r) {
  const std::int32_t d = static_cast<std::int32_t>(static_cast<std::uint32_t>(word(r, 1)) - static_cast<std::uint32_t>(word(r, 2)));
  return d > word(r, 0) ? d : word(r, 0);
}
std::int32_t mulCapped(std::uint8_t* r) {
  const std::int32_t p = wrapMul(word(r, 1), word(r, 2));
  return p < word(r, 0) ? p : word(r, 0);
}
std::int32_t min2(std::uint8_t* r) { return word(r, 0) < word(r, 1) ? word(r, 0) : word(r, 1); }
std::int32_t max2(std::uint8_t* r) { return word(r, 0) > word(r, 1) ? word(r, 0) : word(r, 1); }
std::int32_t scale2(std::uint8_t* r) {
  return roundf32(static_cast<float>(word(r, 2)) * static_cast<float>(word(r, 1)) * rdf(r));
}
std::int32_t add(std::uint8_t* r) { return wrapAdd(word(r, 0), word(r, 1)); }
// The byte is cleared as it is read, so each firing is reported once.
std::int32_t takeFired(std::uint8_t* r) {
  const std::int32_t f = r[25];
  r[25] = 0;
  return f;
}

// Manages one child event, whose instance address is kept at byte 8. The last two words before the
// arguments control it: the second ends the child and wins over the first, which posts one if none
// is running. While the first is zero, a running child gets the current parameters. Returns the
// child's reference count, or 0 without a child.
std::int32_t childEvent(std::uint8_t* r) {
  const std::uint32_t args = clampArguments(r, 12, 2);
  std::uint32_t child = rd32(r + 8);
  if (rds32(r + args - 4) != 0) {
    if (child) SFXMOD_endInstanceLocked(child);
    wr32(r + 8, 0);
    return 0;
  }
  std::int32_t params[255];
  const int n = copyArguments(r, args, r[13], params);
  if (rds32(r + args - 8) != 0 && !child) {
    std::uint32_t posted = 0;
    // If posting fails the address stays 0, so the next tick tries again while the control word is
    // set.
    if (SFXMOD_postEvent(r, params, n, &posted) == 0) wr32(r + 8, posted);
  } else if (rds32(r + args - 8) == 0 && child) {
    SFXMOD_updateParams(child, params, n);
  }
  child = rd32(r + 8);
  if (!child) return 0;
  std::int32_t count = 0;
  SFXMOD_refCount(child, &count);
  return count;
}

std::int32_t setVariable(std::uint8_t* r) {
  const std::int32_t in = word(r, 5);
  // Compares the raw input, not the clamped value. A steady input therefore writes once and does
  // not overwrite later changes made by others.
  if (in == word(r, 4)) return 0;
  setWord(r, 4, in);
  std::int32_t v = in;
  if (v < word(r, 2)) v = word(r, 2);
  if (v > word(r, 3)) v = word(r, 3);
  SFXMOD_setVariable(r, &v);
  return 0;
}

}  // namespace

// A function's position is its number in the programs and in the switch of SFXRT_describeRecord,
// so new entries must not shift the old ones.
const SfxRuntimeFn SFXRT_table[SFXRT_FUNCTIONS] = {
    takeEndFlag, firstParam, variableValue, takeWord,    endStep,     fireTrigger, stepCounter, randomRange,
    shufflePick, weightedPick, windowTrigger, delayTimer, firstActive, anyNonZero, envelope,   tableLookup,
    delayLine,   selectValue, route,        minOf,       maxOf,       productOf,   sumOf,       sub,
    mul,         divide,      modulo,       voiceStep,   oscillator,  slew,        sumCapped,   diffFloored,
    mulCapped,   min2,        max2,         scale2,      add,         takeFired,   childEvent,  setVariable};

// Same order as SFXRT_table; a few names differ from their C++ functions, such as "div" and
// "select".
const char* const SFXRT_names[SFXRT_FUNCTIONS] = {
    "takeEndFlag", "firstParam",  "variableValue", "takeWord",    "endStep",    "fireTrigger", "stepCounter",
    "randomRange", "shufflePick", "weightedPick",  "windowTrigger", "delayTimer", "firstActive", "anyNonZero",
    "envelope",    "tableLookup", "delayLine",     "select",      "route",      "minOf",       "maxOf",
    "productOf",   "sumOf",       "sub",           "mul",         "div",        "mod",         "voiceStep",
    "oscillator",  "slew",        "sumCapped",     "diffFloored", "mulCapped",  "min2",        "max2",
    "scale2",      "add",         "takeFired",     "childEvent",  "setVariable"};

void SFXRT_setTick(float ms) { g_tick = ms; }
float SFXRT_tick() { return g_tick; }
void SFXRT_markDestroyed() { g_destroyed = true; }

void SFXRT_run(const std::uint8_t* p, std::uint8_t* data) {
  // Saved and restored because a called function can reach listeners that run another program; the
  // inner run's flag must not stop the outer one.
  const bool outer = g_destroyed;
  g_destroyed = false;
  std::int32_t kept = 0;
  // Offsets are added to data as they are, so they must lie inside it, and the program must end
  // with an opcode other than the four handled here.
  for (;; p += SFXRT_STEP_BYTES) {
    const std::uint8_t op = p[0];
    const std::uint32_t a = rd16(p + 2);
    if (op == SFXOP_CALL) {
      kept = SFXRT_table[p[1] % SFXRT_FUNCTIONS](data + a);
      // Leaves before anything else in the data area is read or written.
      if (g_destroyed) break;
    } else if (op == SFXOP_STORE) {
      wr32(data + a, static_cast<std::uint32_t>(kept));
    } else if (op == SFXOP_MOVE) {
      // The source is a full 32-bit offset, the destination only 16 bits.
      wr32(data + a, rd32(data + rd32(p + 4)));
    } else if (op == SFXOP_SET) {
      wr32(data + a, rd32(p + 4));
    } else {
      break;
    }
  }
  g_destroyed = outer;
}

// ---------------------------------------------------------------------------
// Record descriptions for the loader.

namespace {

// Collects one record's description and gives the reason when a check fails.
struct Describer {
  const std::uint8_t* data;
  std::uint32_t size, off;
  SfxRecordInfo* out;
  const char** why;
  const std::uint8_t* r() const { return data + off; }
  // Subtracts from size instead of adding to off, so a huge byte count cannot wrap round and pass.
  bool fits(std::uint32_t bytes) const { return off <= size && bytes <= size - off; }
  // Marks bytes such as counts, offsets, addresses and handles, which determine the record's
  // layout or what it refers to.
  void fixed(std::int64_t o, std::uint32_t n) { out->fixed.push_back({o, n, false}); }
  bool extent(std::uint32_t bytes) {
    out->extent = bytes;
    if (!fits(bytes)) {
      *why = "its record runs past the data area";
      return false;
    }
    return true;
  }
  // A word range named by a 16-bit offset from the record's start.
  bool indirect(std::uint32_t rel, std::uint32_t bytes, bool written, const char* what) {
    // Added in 64 bits so that the sum cannot wrap.
    if (static_cast<std::uint64_t>(off) + rel + bytes > size) {
      *why = what;
      return false;
    }
    out->indirect.push_back({static_cast<std::int64_t>(rel), bytes, written});
    return true;
  }
};

}  // namespace

// Returns the size of a lookup table, or 0 if its header does not hold. Only the 16 header bytes
// are compared with available here, so the caller compares the returned size.
std::uint32_t SFXRT_lookupTableBytes(const std::uint8_t* t, std::uint32_t available) {
  if (available < 16) return 0;
  const std::uint32_t count = rd16(t + 2);
  const std::int64_t lo = rds32(t + 4), hi = rds32(t + 8);
  const float scale = rdf(t + 12);
  // The negated test refuses a NaN scale too.
  if (count == 0 || lo > hi || !(scale >= 0.0f) || std::isinf(scale)) return 0;
  const std::uint32_t width = t[0] == 2 ? 2 : t[0] == 1 ? 1 : 4;
  // The table must hold every index its range reaches.
  std::int64_t need;
  if (scale == 1.0f) {
    need = hi - lo + 1;
  } else {
    // Finds the highest index as tableLookup does. A range of 0 to 10 at scale 0.25 gives 2.5 -
    // 0.5 = 2, so three elements are needed; at scale 1 it would be eleven.
    const double last = std::nearbyint(static_cast<double>(static_cast<float>(hi - lo) * scale - 0.5f));
    need = static_cast<std::int64_t>(last < 0 ? 0 : last) + 1;
  }
  if (need > count) return 0;
  return 16 + count * width;
}

// Each case mirrors how its function reads the record, so a changed layout has to be changed in
// both places. False comes with a reason in why.
bool SFXRT_describeRecord(int fn, const std::uint8_t* data, std::uint32_t size, std::uint32_t off, SfxRecordInfo* out,
                          const char** why) {
  *out = SfxRecordInfo{};
  Describer d{data, size, off, out, why};
  // Makes sure that the leading bytes are there before a count is read from them; on failure
  // d.extent sets the reason.
  auto need = [&](std::uint32_t bytes) { return d.fits(bytes) ? true : d.extent(bytes); };
  switch (fn) {
    case 0: return d.extent(20);
    case 1: return d.extent(24);
    case 2: return d.extent(28);
    case 3: return d.extent(4);
    case 4: return d.extent(16);
    case 5:
    case 38: {
      const std::uint32_t flags = fn == 5 ? 8 : 12;
      if (!need(flags + 2)) return false;
      const std::uint32_t n = d.r()[flags + 1];
      // The same sum as in clampArguments, plus the arguments: function 5 with two ranged
      // arguments takes 8 + 4 + 16 + 4 + 8 = 40 bytes. Function 38 has two control words instead
      // of one.
      const std::uint32_t bytes = flags + 4 + (d.r()[flags] ? 8 * n : 0) + (fn == 5 ? 4 : 8) + 4 * n;
      d.fixed(0, 8);
      d.fixed(flags, 4);
      if (fn == 38) d.fixed(8, 4);
      return d.extent(bytes);
    }
    case 6: return d.extent(24);
    case 7: return d.extent(16);
    case 8: {
      if (!need(16)) return false;
      const std::uint32_t count = rd16(d.r() + 10), width = d.r()[2] == 1 ? 1 : 2;
      d.fixed(0, 4);
      d.fixed(10, 2);
      return d.extent(16 + count * width) && d.indirect(rd16(d.r()), 4, false, "its enable word lies outside");
    }
    case 9:
      d.fixed(0, 4);
      d.fixed(8, 4);
      // Word 0 holds the address of the weights, not plain data.
      out->addressWord = 0;
      return d.extent(20);
    case 10: return d.extent(24);
    case 11: return d.extent(16);
    case 12: {
      if (!need(8)) return false;
      const std::uint32_t n = d.r()[2];
      d.fixed(0, 4);
      return d.extent(8 + 4 * n) && d.indirect(rd16(d.r()), 4 * n, false, "its flag words lie outside");
    }
    case 13:
    case 19:
    case 20:
    case 22:
    case 21:
    case 30: {
      if (!need(4)) return false;
      // Repeats the minimum of one operand from naryCount.
      const std::uint32_t n = d.r()[0] < 1 ? 1 : d.r()[0];
      d.fixed(0, 4);
      // Functions 21 and 30 have one more word, the factor or the cap, ahead of their operands.
      return d.extent((fn == 21 || fn == 30 ? 8 : 4) + 4 * n);
    }
    case 14: {
      if (!need(24)) return false;
      const std::uint32_t count = d.r()[16];
      d.fixed(0, 2);
      d.fixed(16, 4);
      return d.extent(24 + 8 * count) && d.indirect(rd16(d.r()), 4, false, "its gate word lies outside");
    }
    case 15:
      d.fixed(0, 4);
      out->addressWord = 0;
      return d.extent(16);
    case 16: {
      if (!need(12)) return false;
      const std::uint32_t length = rd16(d.r() + 2);
      // delayLine writes slot 0 at the very least, so an empty ring would put that word outside
      // the record.
      if (length == 0) {
        *why = "its delay ring has no room";
        return false;
      }
      d.fixed(0, 4);
      // Marked as written because delayLine replaces a negative delay in the pair with 0.
      return d.extent(12 + 4 * length) && d.indirect(rd16(d.r()), 8, true, "its input pair lies outside");
    }
    case 17: {
      if (!need(8)) return false;
      d.fixed(0, 4);
      return d.extent(8 + 4u * d.r()[0]);
    }
    case 18: {
      if (!need(8)) return false;
      // Only the count is fixed; route itself rewrites bytes 2 and 3 with the last index.
      d.fixed(0, 1);
      return d.extent(12 + 4u * d.r()[0]);
    }
    case 23: case 24: case 25: case 26: case 33: case 34: case 36: return d.extent(8);
    case 27: return d.extent(0x1C);  // the loader checks voice nodes against the class's list
    case 28: return d.extent(16);
    case 29: return d.extent(28);
    case 31: case 32: case 35: return d.extent(12);
    case 37: return d.extent(28);
    case 39:
      // The first eight bytes are the variable's handle.
      d.fixed(0, 8);
      return d.extent(24);
    default:
      *why = "unknown function";
      return false;
  }
}
