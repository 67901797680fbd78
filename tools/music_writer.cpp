/*
 * Turns text scores into 16-bit stereo sound and gathers it, with a song list and a chant table,
 * as files for the game's data. A score is parsed into instruments and tracks, mixed in floating
 * point, levelled to its own gain and handed to the stream writer. Finished streams can be kept in
 * a cache folder under a hash of the score text. The data writer parses its whole list before it
 * renders a stem, and a chant has to be listed before a statement names it. A separate command
 * converts the WAV files of the current folder with the same stream writer.
 */
#include "tools/music_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <numbers>
#include <set>
#include <sstream>

#include "tools/db_writer.h"
#include "tools/fileutil.h"
#include "tools/snd_writer.h"

namespace tools {
namespace {

// Bumped whenever the renderer's output changes, so that cached renders of
// an older renderer are never used.
constexpr const char* kRenderVersion = "music-render-2";
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A 32-bit xorshift generator. A zero state would give zeros for ever, so seed 0 is swapped for a
// fixed non-zero one. The same seed and the same order of calls give the same numbers, which makes
// a render repeatable.
struct Rng {
  std::uint32_t s;
  explicit Rng(std::uint32_t seed) : s(seed ? seed : 0x9E3779B9u) {}
  std::uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  // Takes the upper 24 of the 32 bits and divides by 2^24, so the result can be 0 but stays below
  // 1.
  double unit() { return static_cast<double>(next() >> 8) / 16777216.0; }  // 0..1
  double signedUnit() { return unit() * 2.0 - 1.0; }
};

// The first four kinds go through renderTone one pitch at a time; Drums and Chorus have renderers
// of their own.
enum class Kind { Sine, Square, Saw, Bell, Drums, Chorus };

// Times are in seconds, sustain is a fraction of the peak level, and pan runs from -1 (left) to 1
// (right). The defaults hold for keys the score leaves out.
struct Instrument {
  Kind kind = Kind::Sine;
  double attack = 0.01, decay = 0.1, sustain = 0.7, release = 0.1, gain = 0.5, pan = 0.0;
  int voices = 12;
  double detune = 12.0;  // cents
  std::string vowels = "a";
  double clap = 0.0;     // beats between claps
  double index = 3.0;    // the bell's modulation depth
};

// A note without pitches is a rest: it makes no sound but still moves the track on by its beats.
struct Note {
  std::vector<int> pitches;  // semitones from C0, or drum letters as negative codes
  double beats = 1.0;
};

// The notes are one pass of a pattern, which render repeats until the bars are filled.
struct Track {
  std::string instrument;
  std::vector<Note> notes;
  int line = 0;
};

// The initial values stand for statements a score leaves out. Instruments are looked up by name
// from the tracks.
struct Score {
  double tempo = 120.0;
  int key = 0;
  int bars = 8;
  std::uint32_t seed = 1;
  double gain = 0.8;
  bool loop = false;
  std::map<std::string, Instrument> instruments;
  std::vector<Track> tracks;
};

// Negative codes let drums share the pitch list with semitones: render plays them on a drum
// instrument and skips them on the others.
constexpr int kKick = -1, kSnare = -2, kHat = -3;

// The whole text has to be a number: strtod stops at the "x" of "4x", so the end check refuses it.
// Texts such as "inf" or "nan" do parse and are refused by the finite check.
bool parseNumber(const std::string& s, double* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = std::strtod(s.c_str(), &end);
  return end && *end == 0 && std::isfinite(*v);
}

// Semitones above C. Lower-case letters give -1, which leaves "k", "s" and "h" free for drums and
// "b" for the flat sign.
int noteLetter(char c) {
  switch (c) {
    case 'C': return 0;
    case 'D': return 2;
    case 'E': return 4;
    case 'F': return 5;
    case 'G': return 7;
    case 'A': return 9;
    case 'B': return 11;
    default: return -1;
  }
}

// "C", "F#", "Bb" (with an octave after it when octave is wanted).
bool parsePitch(const std::string& s, bool octave, int* semitones) {
  if (s.size() == 1 && !octave) {
    const int n = noteLetter(s[0]);
    *semitones = n;
    return n >= 0;
  }
  // A pitched note needs a letter and an octave digit, so a single character here can only be a
  // drum.
  if (octave && s.size() == 1) {
    if (s == "k") return *semitones = kKick, true;
    if (s == "s") return *semitones = kSnare, true;
    if (s == "h") return *semitones = kHat, true;
    return false;
  }
  if (s.empty()) return false;
  int n = noteLetter(s[0]);
  if (n < 0) return false;
  std::size_t at = 1;
  if (at < s.size() && s[at] == '#') ++n, ++at;
  else if (at < s.size() && s[at] == 'b') --n, ++at;
  // A key name wraps into 0 to 11: "Cb" gives (-1 + 12) % 12 = 11 and "B#" gives 24 % 12 = 0.
  if (!octave) {
    *semitones = (n + 12) % 12;
    return at == s.size();
  }
  // Exactly one digit from 0 to 8 has to end the text. "F#3" gives 6 + 12 * 3 = 42.
  if (at + 1 != s.size() || s[at] < '0' || s[at] > '8') return false;
  *semitones = n + 12 * (s[at] - '0');
  return true;
}

// Statements are checked as they are read, so an instrument has to stand before the tracks that
// use it. Of a setting given twice the later one wins, while a second instrument of the same name
// is an error.
bool parseScore(const std::string& text, const std::string& where, Score* score, std::string* error) {
  return forEachStatement(text, where, error,
                          [&](const std::vector<std::string>& w, const std::string&, int number,
                              const StatementFail& fail) {
    double v = 0;
    if (w[0] == "tempo" || w[0] == "bars" || w[0] == "seed" || w[0] == "gain" || w[0] == "loop") {
      if (w.size() != 2 || !parseNumber(w[1], &v)) return fail("expected: " + w[0] + " <number>");
      if (w[0] == "tempo") {
        if (v < 20 || v > 300) return fail("a tempo is 20 to 300 beats a minute");
        score->tempo = v;
      } else if (w[0] == "bars") {
        if (v < 1 || v > 400) return fail("a piece has 1 to 400 bars");
        score->bars = static_cast<int>(v);
      } else if (w[0] == "seed") {
        score->seed = static_cast<std::uint32_t>(v);
      } else if (w[0] == "gain") {
        if (v <= 0 || v > 1) return fail("a gain is above 0 and at most 1");
        score->gain = v;
      } else {
        score->loop = v != 0;
      }
      return true;
    }
    // The key is a transposition: "key D" stores 2, and render adds 2 semitones to the pitched
    // notes of melodic and chorus tracks.
    if (w[0] == "key") {
      if (w.size() != 2 || !parsePitch(w[1], false, &score->key)) return fail("expected: key <note name>");
      return true;
    }
    if (w[0] == "instrument") {
      if (w.size() < 3) return fail("expected: instrument <name> <kind> [key=value ...]");
      Instrument in;
      static const std::map<std::string, Kind> kinds = {{"sine", Kind::Sine},   {"square", Kind::Square},
                                                        {"saw", Kind::Saw},     {"bell", Kind::Bell},
                                                        {"drums", Kind::Drums}, {"chorus", Kind::Chorus}};
      const auto k = kinds.find(w[2]);
      if (k == kinds.end()) return fail("unknown instrument kind: " + w[2]);
      in.kind = k->second;
      for (std::size_t i = 3; i < w.size(); ++i) {
        const std::size_t eq = w[i].find('=');
        if (eq == std::string::npos) return fail("expected key=value: " + w[i]);
        const std::string key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
        // The one key with a text value, so it is taken before the number check. Each letter is
        // the vowel of one chorus note, in turn.
        if (key == "vowels") {
          if (value.empty() || value.find_first_not_of("aeiou") != std::string::npos)
            return fail("vowels are letters of aeiou");
          in.vowels = value;
          continue;
        }
        if (!parseNumber(value, &v)) return fail("bad number: " + w[i]);
        // Attack, decay and release are divisors in envelope, hence the floor of a millisecond.
        // Most values out of range are pulled to the nearest limit rather than refused.
        if (key == "attack") in.attack = std::max(v, 0.001);
        else if (key == "decay") in.decay = std::max(v, 0.001);
        else if (key == "sustain") in.sustain = std::clamp(v, 0.0, 1.0);
        else if (key == "release") in.release = std::max(v, 0.001);
        else if (key == "gain") in.gain = std::clamp(v, 0.0, 4.0);
        else if (key == "pan") in.pan = std::clamp(v, -1.0, 1.0);
        else if (key == "voices") {
          // At least one voice is needed, because renderChorusNote divides by the square root of
          // the count.
          if (v < 1 || v > 64) return fail("a chorus has 1 to 64 voices");
          in.voices = static_cast<int>(v);
        } else if (key == "detune") in.detune = std::clamp(v, 0.0, 100.0);
        else if (key == "clap") in.clap = std::max(v, 0.0);
        else if (key == "index") in.index = std::clamp(v, 0.0, 20.0);
        else return fail("unknown key: " + key);
      }
      // emplace leaves an existing entry alone and reports it in second, so a repeated name is
      // noticed without a separate lookup.
      if (!score->instruments.emplace(w[1], in).second) return fail("instrument given twice: " + w[1]);
      return true;
    }
    if (w[0] == "track") {
      if (w.size() < 3) return fail("expected: track <instrument> <note> ...");
      if (!score->instruments.count(w[1])) return fail("unknown instrument: " + w[1]);
      Track t{w[1], {}, number};
      for (std::size_t i = 2; i < w.size(); ++i) {
        // The length follows the last colon: "C4+E4:2" is a chord of two pitches held for 2 beats.
        // Beats have to be above 0, since render's repeat loop moves forward by them.
        const std::size_t colon = w[i].rfind(':');
        Note n;
        if (colon == std::string::npos || !parseNumber(w[i].substr(colon + 1), &n.beats) || n.beats <= 0 ||
            n.beats > 64)
          return fail("a note is <pitch>:<beats>: " + w[i]);
        const std::string pitches = w[i].substr(0, colon);
        // "r" leaves the pitch list empty, which render takes as a rest.
        if (pitches != "r") {
          std::stringstream parts(pitches);
          for (std::string p; std::getline(parts, p, '+');) {
            int semis = 0;
            if (!parsePitch(p, true, &semis)) return fail("bad pitch: " + p);
            n.pitches.push_back(semis);
          }
        }
        t.notes.push_back(n);
      }
      score->tracks.push_back(std::move(t));
      return true;
    }
    return fail("unknown statement: " + w[0]);
  });
}

// The constant is C0 in Hz, and 12 semitones double it. A4 is 9 + 12 * 4 = 57 semitones, which
// gives 440 Hz.
double frequency(int semitones) { return 16.351597831287414 * std::pow(2.0, semitones / 12.0); }

// Straight-line attack, decay, sustain and release, at t seconds into a note held for held
// seconds.
double envelope(const Instrument& in, double t, double held) {
  double level;
  if (t < in.attack) level = t / in.attack;
  else if (t < in.attack + in.decay) level = 1.0 - (1.0 - in.sustain) * (t - in.attack) / in.decay;
  else level = in.sustain;
  // The release starts from the level reached at held, not from sustain, so a note shorter than
  // its attack ends without a jump. With attack 0.1 and held 0.05 it falls from 0.5 to 0 over the
  // release time.
  if (t >= held) {
    const double atRelease = t - held;
    const double heldLevel = held < in.attack ? held / in.attack
                             : held < in.attack + in.decay
                                 ? 1.0 - (1.0 - in.sustain) * (held - in.attack) / in.decay
                                 : in.sustain;
    level = heldLevel * std::max(0.0, 1.0 - atRelease / in.release);
  }
  return level;
}

// A two-pole resonator (a band-pass around f).
struct Resonator {
  // y1 and y2 are the last two outputs. Each signal needs a resonator of its own, as sharing one
  // would mix their histories.
  double b0 = 0, a1 = 0, a2 = 0, y1 = 0, y2 = 0;
  // The bandwidth sets the pole radius and f its angle. A positive bandwidth keeps r below 1, so
  // the ringing dies away; a narrower band brings r nearer to 1 and rings longer. It leaves y1 and
  // y2 as they are.
  void set(double f, double bandwidth) {
    const double r = std::exp(-std::numbers::pi * bandwidth / MUSIC_RATE);
    a1 = 2.0 * r * std::cos(kTwoPi * f / MUSIC_RATE);
    a2 = -r * r;
    b0 = 1.0 - r;
  }
  double step(double x) {
    const double y = b0 * x + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// The two formant frequencies in Hz. "a" has no case of its own and takes the default.
void vowelFormants(char v, double* f1, double* f2) {
  switch (v) {
    case 'e': *f1 = 480, *f2 = 1850; break;
    case 'i': *f1 = 320, *f2 = 2250; break;
    case 'o': *f1 = 520, *f2 = 900; break;
    case 'u': *f1 = 360, *f2 = 780; break;
    default: *f1 = 760, *f2 = 1250; break;
  }
}

using Stereo = std::vector<double>[2];

// Equal-power panning: pan -1 to 1 becomes an angle of 0 to a quarter turn, so the squares of both
// gains add up to 1. At pan 0 each side gets about 0.707 of the sample.
void addSample(Stereo& out, std::size_t at, double v, double pan) {
  // Notes near the end can ring on past the mix, and what lies beyond it is dropped here, so
  // callers need not shorten them.
  if (at >= out[0].size()) return;
  const double angle = (pan + 1.0) * std::numbers::pi / 4.0;
  out[0][at] += v * std::cos(angle);
  out[1][at] += v * std::sin(angle);
}

// A hit lasts 0.4 seconds whatever the note's beats. Snare and hat draw one random number per
// sample and the kick none, so changing a drum shifts the random numbers of everything rendered
// after it.
void renderDrum(Stereo& out, std::size_t start, int drum, const Instrument& in, Rng& rng) {
  const std::size_t n = static_cast<std::size_t>(0.4 * MUSIC_RATE);
  double phase = 0, low = 0, prev = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / MUSIC_RATE;
    double v = 0;
    if (drum == kKick) {
      // The kick's pitch drops from 155 Hz towards 45 Hz and is at about 50 Hz after 0.1 s. The
      // phase is summed step by step, so the sliding pitch makes no jumps in the wave.
      const double f = 45.0 + 110.0 * std::exp(-t * 30.0);
      phase += kTwoPi * f / MUSIC_RATE;
      v = std::sin(phase) * std::exp(-t * 9.0);
    } else if (drum == kSnare) {
      phase += kTwoPi * 190.0 / MUSIC_RATE;
      const double noise = rng.signedUnit();
      // A one-pole low-pass takes the hiss off the noise before the 190 Hz tone is added.
      low += 0.5 * (noise - low);
      v = (0.6 * low + 0.3 * std::sin(phase)) * std::exp(-t * 18.0);
    } else {
      const double noise = rng.signedUnit();
      // The difference of neighbouring noise samples weakens the lows, which leaves the hat thin
      // and bright.
      v = (noise - prev) * 0.5 * std::exp(-t * 60.0);
      prev = noise;
    }
    addSample(out, start + i, v * in.gain, in.pan);
  }
}

// Noise through a band around 1100 Hz, shaped by the bursts. It draws one random number per
// sample, in the silent gaps too.
void renderClap(Stereo& out, std::size_t start, double gain, double pan, Rng& rng) {
  const std::size_t n = static_cast<std::size_t>(0.12 * MUSIC_RATE);
  Resonator band;
  band.set(1100.0, 600.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / MUSIC_RATE;
    // A few hands a little apart: bursts at 0, 8, 16 ms, then the tail.
    const double bursts = (t < 0.004 || (t > 0.008 && t < 0.011) || (t > 0.016 && t < 0.019)) ? 1.0 : 0.0;
    // The larger of burst and tail counts, so the tail does not add to the third burst. The tail
    // starts at 0.7 and is near 0.02 when the 0.12 s are over.
    const double shape = std::max(bursts, std::exp(-(t - 0.016) * 35.0) * (t > 0.016 ? 0.7 : 0.0));
    addSample(out, start + i, band.step(rng.signedUnit()) * shape * gain * 4.0, pan);
  }
}

// A tone of one pitch on a melodic instrument, from start for held seconds
// plus the release.
void renderTone(Stereo& out, std::size_t start, double held, double f, const Instrument& in) {
  const std::size_t n = static_cast<std::size_t>((held + in.release) * MUSIC_RATE);
  double phase = 0, mod = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / MUSIC_RATE;
    // The phase counts whole cycles and is wrapped to 0 to 1, so it keeps its precision on long
    // notes and serves directly as the saw's ramp.
    phase += f / MUSIC_RATE;
    phase -= std::floor(phase);
    double v = 0;
    switch (in.kind) {
      case Kind::Sine: v = std::sin(kTwoPi * phase); break;
      // tanh flattens the enlarged sine into a square with rounded edges, which has weaker high
      // harmonics than a hard one.
      case Kind::Square: v = std::tanh(4.0 * std::sin(kTwoPi * phase)) * 0.6; break;
      case Kind::Saw: v = (2.0 * phase - 1.0) * 0.6; break;
      case Kind::Bell: {
        // The modulator runs at 3.5 times the pitch, and that uneven ratio gives the clangy
        // partials of a bell. Its depth fades with e^(-4t): an index of 3 is about 0.4 after half
        // a second, so the tone gets purer as it rings.
        mod += 3.5 * f / MUSIC_RATE;
        mod -= std::floor(mod);
        v = std::sin(kTwoPi * phase + in.index * std::exp(-t * 4.0) * std::sin(kTwoPi * mod));
        break;
      }
      default: break;
    }
    addSample(out, start + i, v * envelope(in, t, held) * in.gain, in.pan);
  }
}

// The crowd chorus: voices singers, each slightly off the pitch and in time,
// through the two formants of the vowel.
void renderChorusNote(Stereo& out, std::size_t start, double held, const std::vector<int>& pitches, char vowel,
                      const Instrument& in, Rng& rng) {
  const std::size_t n = static_cast<std::size_t>((held + in.release) * MUSIC_RATE);
  // The voices are summed per side first and filtered afterwards, so one pair of formant filters
  // per side serves any number of voices.
  std::vector<double> left(n, 0.0), right(n, 0.0);
  for (int v = 0; v < in.voices; ++v) {
    // Voices are dealt round the chord: 12 voices on 3 pitches give 4 to each.
    const int p = pitches[static_cast<std::size_t>(v) % pitches.size()];
    const double cents = rng.signedUnit() * in.detune;
    // Men and women an octave apart, most of the crowd low.
    const double f = frequency(p) * std::pow(2.0, cents / 1200.0) * (v % 4 == 3 ? 2.0 : 1.0);
    const double lag = rng.unit() * 0.06;
    const double vibRate = 4.5 + rng.unit() * 2.0, vibDepth = 0.004 + rng.unit() * 0.006;
    const double pan = rng.signedUnit() * 0.8;
    // The same pan law as addSample, worked out once because a voice keeps its place for the whole
    // note.
    const double angle = (pan + 1.0) * std::numbers::pi / 4.0;
    const double gl = std::cos(angle), gr = std::sin(angle);
    double phase = rng.unit();
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / MUSIC_RATE - lag;
      if (t < 0) continue;
      phase += f * (1.0 + vibDepth * std::sin(kTwoPi * vibRate * t)) / MUSIC_RATE;
      phase -= std::floor(phase);
      // A buzzy source: a saw softened by its own square.
      const double s = (2.0 * phase - 1.0) * envelope(in, t, held - lag);
      left[i] += s * gl;
      right[i] += s * gr;
    }
  }
  double f1 = 0, f2 = 0;
  vowelFormants(vowel, &f1, &f2);
  // Voices with unrelated phases add in power rather than amplitude, so dividing by the square
  // root of their number keeps the loudness about level as voices change.
  const double norm = in.gain * 3.0 / std::sqrt(static_cast<double>(in.voices));
  std::vector<double>* sides[2] = {&left, &right};
  for (int c = 0; c < 2; ++c) {
    // Declared inside the loop so that each side starts with empty filters.
    Resonator r1, r2;
    r1.set(f1, 110.0);
    r2.set(f2, 160.0);
    // A crowd heard across a stadium: its highs are dulled (two poles at 1.2 kHz).
    double low1 = 0, low2 = 0;
    const double k = 1.0 - std::exp(-kTwoPi * 1200.0 / MUSIC_RATE);
    for (std::size_t i = 0; i < n; ++i) {
      const double x = (*sides[c])[i];
      const double y = r1.step(x) + 0.6 * r2.step(x) + 0.05 * x;
      low1 += k * (y - low1);
      low2 += k * (low1 - low2);
      // Adds to the mix directly, with the bounds check of addSample, since the panning was done
      // per voice.
      if (start + i < out[c].size()) out[c][start + i] += low2 * norm;
    }
  }
}

// Mixes the tracks one after the other, then closes the loop or keeps the tail, and scales last.
// On a silent piece it sets error and leaves channels untouched.
bool render(const Score& score, std::vector<std::vector<std::int16_t>>* channels, std::string* error) {
  const double secondsPerBeat = 60.0 / score.tempo;
  // A bar is 4 beats: 8 bars at tempo 120 are 32 beats of 0.5 s, or 16 s.
  const double beats = 4.0 * score.bars;
  const std::size_t length = static_cast<std::size_t>(beats * secondsPerBeat * MUSIC_RATE);
  // Two seconds past the last bar for notes that are still ringing.
  const std::size_t tail = static_cast<std::size_t>(2.0 * MUSIC_RATE);
  Stereo mix;
  mix[0].assign(length + tail, 0.0);
  mix[1].assign(length + tail, 0.0);
  // One generator serves all tracks in order, so an edit to an early track can change the chorus,
  // snare or claps of later ones.
  Rng rng(score.seed);
  for (const Track& t : score.tracks) {
    const Instrument& in = score.instruments.at(t.instrument);
    double total = 0;
    for (const Note& n : t.notes) total += n.beats;
    // With no beats to move on by, the loop below would never end.
    if (total <= 0) continue;
    // Counts the sung notes over all repeats of the pattern, so the vowels need not line up with
    // it; rests use none up.
    std::size_t vowel = 0;
    for (double at = 0; at < beats;) {
      for (const Note& n : t.notes) {
        // The last repeat is cut where the bars end. A note that starts before that still rings
        // into the tail.
        if (at >= beats) break;
        const std::size_t start = static_cast<std::size_t>(at * secondsPerBeat * MUSIC_RATE);
        // A note sounds for 92 percent of its time, so repeated notes stay apart: one beat at
        // tempo 120 is held 0.46 s of 0.5 s.
        const double held = n.beats * secondsPerBeat * 0.92;
        if (!n.pitches.empty()) {
          if (in.kind == Kind::Drums) {
            for (int p : n.pitches)
              if (p < 0) renderDrum(mix, start, p, in, rng);
          } else if (in.kind == Kind::Chorus) {
            std::vector<int> moved;
            for (int p : n.pitches)
              if (p >= 0) moved.push_back(p + score.key);
            if (!moved.empty())
              renderChorusNote(mix, start, held, moved, in.vowels[vowel++ % in.vowels.size()], in, rng);
          } else {
            for (int p : n.pitches)
              if (p >= 0) renderTone(mix, start, held, frequency(p + score.key), in);
          }
        }
        at += n.beats;
      }
    }
    // Claps keep to their own grid from beat 0, whatever the notes and rests of the track.
    if (in.kind == Kind::Chorus && in.clap > 0)
      for (double at = 0; at < beats; at += in.clap)
        renderClap(mix, static_cast<std::size_t>(at * secondsPerBeat * MUSIC_RATE), in.gain, in.pan, rng);
  }
  std::size_t outLength = length;
  if (score.loop) {
    // The ring-out past the end is laid over the start, and a short fade of
    // the last samples into the first removes any step at the seam.
    for (int c = 0; c < 2; ++c)
      for (std::size_t i = 0; i < tail; ++i) mix[c][i] += mix[c][length + i];
    // A quarter of a second, or a quarter of the piece if that is shorter, so the fade fits in the
    // piece.
    const std::size_t fade = std::min<std::size_t>(MUSIC_RATE / 4, length / 4);
    // The faded samples leave the end and live on only in the blend at the start, so a looped
    // piece is shorter by the fade.
    outLength = length - fade;
    for (int c = 0; c < 2; ++c)
      for (std::size_t i = 0; i < fade; ++i) {
        const double w = static_cast<double>(i) / static_cast<double>(fade);
        // At i = 0 the weight is 0, so the first sample is exactly the one that followed the last
        // sample kept, and the wave runs on across the seam.
        mix[c][i] = mix[c][i] * w + mix[c][outLength + i] * (1.0 - w);
      }
  } else {
    outLength = length + tail;
  }
  // One peak for both sides, as scaling each side alone would shift the stereo image.
  double peak = 0;
  for (int c = 0; c < 2; ++c)
    for (std::size_t i = 0; i < outLength; ++i) peak = std::max(peak, std::fabs(mix[c][i]));
  // Also keeps the division below from dividing by zero.
  if (peak <= 0) {
    *error = "the piece is silent";
    return false;
  }
  // The loudest sample lands on gain * 32767, about 26214 at the default 0.8. One louder note
  // therefore lowers the rest of the piece.
  const double scale = score.gain * 32767.0 / peak;
  channels->assign(2, std::vector<std::int16_t>(outLength));
  for (int c = 0; c < 2; ++c)
    for (std::size_t i = 0; i < outLength; ++i)
      (*channels)[static_cast<std::size_t>(c)][i] =
          static_cast<std::int16_t>(std::lround(std::clamp(mix[c][i] * scale, -32767.0, 32767.0)));
  return true;
}

// The 64-bit FNV-1a hash, used only to name cache files. Another hash would leave the existing
// entries unfound.
std::uint64_t fnv64(const std::string& s) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Eleven characters and a closing zero fill the 12-byte stem fields. The narrow alphabet keeps
// commas, quotes and path separators out of names that go into lists and file paths.
bool validStem(const std::string& s) {
  return !s.empty() && s.size() <= 11 &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// The last byte of the field is always 0, so a width of 12 holds at most 11 characters and longer
// text is cut. The caller has to have sized out for the whole field.
void putText(std::vector<std::uint8_t>& out, std::size_t at, const std::string& s, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i)
    out[at + i] = i < s.size() && i + 1 < width ? static_cast<std::uint8_t>(s[i]) : std::uint8_t{0};
}

// Lowest byte first, whatever the byte order of the machine; only the given number of low bytes is
// stored.
void putLe(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Words of a list line, with "..." quoted words kept whole.
std::vector<std::string> quotedWords(const std::string& line) {
  std::vector<std::string> w;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    if (line[i] == '"') {
      const std::size_t end = line.find('"', i + 1);
      // An unclosed quote gives an empty list, which writeMusicData reports as unbalanced quotes.
      if (end == std::string::npos) return {};
      w.push_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      const std::size_t start = i;
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
      w.push_back(line.substr(start, i - start));
    }
  }
  return w;
}

// An empty text gives no parts, while "a,,b" gives an empty part in the middle.
std::vector<std::string> splitComma(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string p; std::getline(in, p, ',');) out.push_back(p);
  return out;
}

// The fixed team ids of the leagues source, in their order.
bool fixedTeams(const std::string& leagues, std::vector<std::int32_t>* teams, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!readFile(leagues, &bytes, error)) return false;
  std::stringstream in(std::string(bytes.begin(), bytes.end()));
  std::set<std::int32_t> seen;
  for (std::string line; std::getline(in, line);) {
    // Only lines that begin with "league" and carry a fixed= list count; the list ends at the next
    // blank or tab.
    const std::size_t at = line.find(" fixed=");
    if (line.rfind("league", 0) != 0 || at == std::string::npos) continue;
    std::string list = line.substr(at + 7);
    list = list.substr(0, list.find_first_of(" \t"));
    // A team listed in several leagues keeps its first place. The order matters, since stems are
    // dealt out by position.
    for (const std::string& id : splitComma(list))
      if (!id.empty() && seen.insert(std::stoi(id)).second) teams->push_back(std::stoi(id));
  }
  return true;
}

// Gives -1 when the table lacks the column; callers test for that before they index a row.
int column(const DbTable& t, const char* name) {
  for (std::size_t c = 0; c < t.columns.size(); ++c)
    if (t.columns[c].name == name) return static_cast<int>(c);
  return -1;
}

// The star players of the teams, in team order and then link order.
std::vector<std::int32_t> starPlayers(const std::vector<DbTable>& tables, const std::vector<std::int32_t>& teams) {
  // Stars and links are both gathered before they are matched, so the two tables may come in
  // either order.
  std::set<std::int64_t> stars;
  std::map<std::int64_t, std::vector<std::int64_t>> byTeam;
  for (const DbTable& t : tables) {
    if (t.name == "players") {
      const int id = column(t, "playerid"), star = column(t, "starplayer");
      if (id < 0 || star < 0) continue;
      for (const auto& row : t.rows)
        if (row[static_cast<std::size_t>(star)].i) stars.insert(row[static_cast<std::size_t>(id)].i);
    } else if (t.name == "teamplayerlinks") {
      const int team = column(t, "teamid"), player = column(t, "playerid");
      if (team < 0 || player < 0) continue;
      for (const auto& row : t.rows)
        byTeam[row[static_cast<std::size_t>(team)].i].push_back(row[static_cast<std::size_t>(player)].i);
    }
  }
  std::vector<std::int32_t> out;
  std::set<std::int64_t> added;
  // A player linked to several of the teams is given once, at the first of them.
  for (std::int32_t team : teams)
    for (std::int64_t p : byTeam[team])
      if (stars.count(p) && added.insert(p).second) out.push_back(static_cast<std::int32_t>(p));
  return out;
}

}  // namespace

// The folder is fixed when the program is built. Without it the result is empty, which turns the
// cache off in renderScoreStream.
std::string defaultMusicCache() {
#ifdef KOVA_MUSIC_CACHE
  return KOVA_MUSIC_CACHE;
#else
  return {};
#endif
}

bool renderScore(const std::string& text, const std::string& where, std::vector<std::vector<std::int16_t>>* channels,
                 std::string* error) {
  Score score;
  if (!parseScore(text, where, &score, error)) return false;
  // render knows no file name, so where is put in front of its message here; parseScore is given
  // where itself.
  if (!render(score, channels, error)) {
    *error = where + ": " + *error;
    return false;
  }
  return true;
}

bool renderScoreStream(const std::string& text, const std::string& where, const std::string& cacheFolder,
                       std::vector<std::uint8_t>* stream, std::string* error) {
  std::string cached;
  if (!cacheFolder.empty()) {
    // The name is the hash of version and text as 16 hex digits, so an edited score misses the
    // cache while equal scores share an entry. Entries are finished streams, so a change in what
    // writeSndStream puts out needs a new kRenderVersion too.
    char name[40];
    std::snprintf(name, sizeof name, "%016llx.asf",
                  static_cast<unsigned long long>(fnv64(std::string(kRenderVersion) + '\0' + text)));
    cached = cacheFolder + "/" + name;
    std::string ignored;
    // An entry that cannot be read is no error: the score is rendered as if it were missing.
    if (std::filesystem::exists(cached) && readFile(cached, stream, &ignored)) return true;
  }
  SndStreamSource source;
  if (!renderScore(text, where, &source.channels, error)) return false;
  if (!writeSndStream(source, stream, error)) {
    *error = where + ": " + *error;
    return false;
  }
  std::string ignored;
  if (!cached.empty()) writeFile(cached, *stream, &ignored);  // a cache that cannot be written is no error
  return true;
}

// Adds the song list, the chant table and then one stream per song and chant to out. If a render
// fails, the files added before it stay in out.
bool writeMusicData(const std::string& folder, const std::string& leagues, const std::vector<DbTable>& tables,
                    const std::string& cacheFolder, std::vector<MusicFile>* out, std::string* error) {
  const std::string listPath = folder + "/music.txt";
  std::vector<std::uint8_t> bytes;
  if (!readFile(listPath, &bytes, error)) return false;
  struct Song {
    std::string stem, artist, title, album, country;
    std::int32_t number;
  };
  // The type says what key is: 1 a team id, 2 a group number, 3 a player id.
  struct Record {
    std::int32_t key;
    std::int16_t type, category;
    std::string stem;
  };
  std::vector<Song> songs;
  std::vector<std::string> chants;
  // Player records are kept apart so that they follow all others in the table, wherever the player
  // statement stands.
  std::vector<Record> records, playerRecords;
  std::vector<std::int32_t> teams;
  // The leagues file is read at the first team or player statement, so a list without them does
  // not need it.
  bool teamsRead = false;
  const std::string text(bytes.begin(), bytes.end());
  const bool ok = forEachStatement(text, listPath, error,
                                   [&](const std::vector<std::string>&, const std::string& line, int,
                                       const StatementFail& fail) {
    // The line is split again here, because the texts of a song may hold blanks inside their
    // quotes.
    const std::vector<std::string> w = quotedWords(line);
    if (w.empty()) return fail("unbalanced quotes");
    // Looks only at the chants listed so far, so a chant line has to come before the statements
    // that use its stem.
    auto stemsOf = [&](const std::string& list, std::vector<std::string>* stems) {
      *stems = splitComma(list);
      for (const std::string& s : *stems)
        if (std::find(chants.begin(), chants.end(), s) == chants.end()) return fail("not a chant listed before: " + s);
      return !stems->empty() || fail("no stems");
    };
    auto readTeams = [&]() {
      if (teamsRead) return true;
      teamsRead = true;
      std::string why;
      if (!fixedTeams(leagues, &teams, &why)) return fail(why);
      return true;
    };
    if (w[0] == "song") {
      if (w.size() != 7) return fail("expected: song <stem> \"artist\" \"title\" \"album\" \"country\" <number>");
      if (!validStem(w[1])) return fail("a stem is 1 to 11 letters, digits or '_': " + w[1]);
      // One below the field widths of 40 and 12, so putText cuts nothing.
      if (w[2].size() > 39 || w[3].size() > 39 || w[4].size() > 39 || w[5].size() > 11)
        return fail("a song text is too long (39 characters, 11 for the country)");
      songs.push_back({w[1], w[2], w[3], w[4], w[5], std::stoi(w[6])});
      return true;
    }
    if (w[0] == "chant") {
      if (w.size() != 2 || !validStem(w[1])) return fail("expected: chant <stem of at most 11 characters>");
      chants.push_back(w[1]);
      return true;
    }
    if (w[0] == "group") {
      int first = 0, last = 0, category = 0;
      std::vector<std::string> stems;
      if (w.size() != 4 || std::sscanf(w[1].c_str(), "%d-%d", &first, &last) != 2 || first < 0 || last < first ||
          std::sscanf(w[2].c_str(), "%d", &category) != 1 || category < 0 || category > 15)
        return fail("expected: group <first>-<last> <category 0-15> <stems>");
      if (!stemsOf(w[3], &stems)) return false;
      // Stems are dealt by the group number itself, not by its place in the range: with 3 stems,
      // group 4 takes the second, as 4 % 3 = 1.
      for (int g = first; g <= last; ++g)
        records.push_back({g, 2, static_cast<std::int16_t>(category), stems[static_cast<std::size_t>(g) % stems.size()]});
      return true;
    }
    if (w[0] == "team") {
      int category = 0;
      std::vector<std::string> stems;
      if (w.size() != 3 || std::sscanf(w[1].c_str(), "%d", &category) != 1 || category < 0 || category > 15)
        return fail("expected: team <category 0-15> <stems>");
      if (!stemsOf(w[2], &stems) || !readTeams()) return false;
      // Teams have no running number, so here the stem follows the position in the leagues source;
      // a reordered source gives teams other chants.
      for (std::size_t k = 0; k < teams.size(); ++k)
        records.push_back({teams[k], 1, static_cast<std::int16_t>(category), stems[k % stems.size()]});
      return true;
    }
    if (w[0] == "player") {
      std::vector<std::string> stems;
      if (w.size() != 2) return fail("expected: player <stems>");
      if (!stemsOf(w[1], &stems) || !readTeams()) return false;
      const std::vector<std::int32_t> stars = starPlayers(tables, teams);
      for (std::size_t k = 0; k < stars.size(); ++k)
        playerRecords.push_back({stars[k], 3, 13, stems[k % stems.size()]});
      return true;
    }
    return fail("unknown statement: " + w[0]);
  });
  if (!ok) return false;

  // One song takes 12 + 40 + 40 + 40 + 12 + 4 = 148 bytes. The offsets below have to add up to
  // this size.
  std::vector<std::uint8_t> list(songs.size() * 148, 0);
  for (std::size_t i = 0; i < songs.size(); ++i) {
    const Song& s = songs[i];
    const std::size_t at = i * 148;
    putText(list, at, s.stem, 12);
    putText(list, at + 12, s.artist, 40);
    putText(list, at + 52, s.title, 40);
    putText(list, at + 92, s.album, 40);
    putText(list, at + 132, s.country, 12);
    putLe(list, at + 144, static_cast<std::uint32_t>(s.number), 4);
  }
  out->push_back({"audio/music/songlist.bin", std::move(list)});
  records.insert(records.end(), playerRecords.begin(), playerRecords.end());
  // One record takes 4 + 2 + 2 + 12 = 20 bytes.
  std::vector<std::uint8_t> table(records.size() * 20, 0);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::size_t at = i * 20;
    putLe(table, at, static_cast<std::uint32_t>(records[i].key), 4);
    putLe(table, at + 4, static_cast<std::uint16_t>(records[i].type), 2);
    putLe(table, at + 6, static_cast<std::uint16_t>(records[i].category), 2);
    putText(table, at + 8, records[i].stem, 12);
  }
  out->push_back({"audio/chants/chants.bin", std::move(table)});

  // The score lies beside the list as "<stem>.txt"; its path also names it in error messages.
  auto renderFile = [&](const std::string& stem, const std::string& target) {
    std::vector<std::uint8_t> score, stream;
    const std::string path = folder + "/" + stem + ".txt";
    if (!readFile(path, &score, error)) return false;
    if (!renderScoreStream(std::string(score.begin(), score.end()), path, cacheFolder, &stream, error)) return false;
    out->push_back({target + stem + ".asf", std::move(stream)});
    return true;
  };
  for (const Song& s : songs)
    if (!renderFile(s.stem, "audio/music/")) return false;
  for (const std::string& c : chants)
    if (!renderFile(c, "audio/chants/")) return false;
  return true;
}

// Returns 2 for wrong arguments, 1 if a file failed and 0 otherwise. A failed file does not stop
// the ones after it.
int asfCommand(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0] != "import") {
    std::fprintf(stderr, "expected: asf import (in the folder of the tunes)\n");
    return 2;
  }
  int failed = 0;
  std::error_code ec;
  // The names are collected before anything is written, because the new .asf files land in the
  // folder being listed. Sorting makes the order the same on each run.
  std::vector<std::filesystem::path> sources;
  for (const auto& e : std::filesystem::directory_iterator(".", ec))
    if (e.is_regular_file(ec)) sources.push_back(e.path());
  std::sort(sources.begin(), sources.end());
  for (const std::filesystem::path& p : sources) {
    std::string ext = p.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".mp3") {
      std::fprintf(stderr, "%s: MP3 is not decoded; the file is kept\n", p.filename().string().c_str());
      ++failed;
      continue;
    }
    if (ext != ".wav") continue;
    std::vector<std::uint8_t> bytes, stream;
    std::string error;
    SndStreamSource source;
    std::filesystem::path out = p;
    out.replace_extension(".asf");
    // The steps run in order and stop at the first failure, so error holds the message of the step
    // that failed and nothing is written after a bad read or conversion.
    if (!readFile(p.string(), &bytes, &error) || !readWav(bytes, &source.rate, &source.channels, &error) ||
        !writeSndStream(source, &stream, &error) || !writeFile(out.string(), stream, &error)) {
      std::fprintf(stderr, "%s: %s\n", p.filename().string().c_str(), error.c_str());
      ++failed;
      continue;
    }
    std::printf("%s -> %s\n", p.filename().string().c_str(), out.filename().string().c_str());
  }
  return failed ? 1 : 0;
}

}  // namespace tools
