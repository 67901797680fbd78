/*
 * Makes game sounds as WAV bytes, from text recipes, from music scores or from plain files, and
 * speaks texts through espeak-ng. For a recipe, synthesiseSound parses the text, runs the named
 * generator over a buffer of doubles, closes the loop if asked, and scales the result to 16 bits;
 * Params and Noise supply the generator's settings and random numbers. readSoundSource chooses the
 * kind of source and keeps finished recipe sounds. speakText and speakTexts use long-lived helper
 * processes over sockets and fall back to a child process for each text. The helpers are
 * process-wide state, and each is started at most once.
 */
#include "tools/sfx_synth.h"

#include "tools/music_writer.h"
#include "tools/snd_writer.h"

#include <espeak-ng/speak_lib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <set>
#include <sstream>

#include "tools/fileutil.h"
#include "tools/speak_child.h"
#include "tools/snd_writer.h"

#ifndef KOVA_SPEAKER
#define KOVA_SPEAKER ""
#endif

namespace tools {
namespace {

// The rate at which the generators compute; filters, phases and lengths depend on it. Speech is
// the exception, as its rate comes back from the speaker.
constexpr int kRate = 22050;
constexpr double kPi = std::numbers::pi;

// A small generator of its own per sound (xorshift64*), so one recipe's
// seed decides its noise whatever else is made.
struct Noise {
  std::uint64_t s;
  explicit Noise(std::uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {
    // A zero state would stay zero under the shifts below and yield nothing but zeros, so it is
    // replaced.
    if (!s) s = 1;
  }
  std::uint64_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 0x2545F4914F6CDD1Dull;
  }
  // The top 53 bits are scaled by 2 to the power -53. A double holds them exactly, so the result
  // can be 0 but never reaches 1.
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }  // 0..1
  double signedUnit() { return unit() * 2.0 - 1.0; }
};

// A two-pole resonator (a band-pass around f of bandwidth bw).
struct Resonator {
  // y1 and y2 are the last two outputs. tune leaves them alone, so a filter retuned in the middle
  // of a sound goes on ringing instead of jumping to silence.
  double a1 = 0, a2 = 0, b0 = 0, y1 = 0, y2 = 0;
  void tune(double f, double bw) {
    // A positive bandwidth puts r below 1, so the ringing dies away. A bandwidth of 90 gives r of
    // about 0.987; a wider one gives a smaller r and a shorter ring.
    const double r = std::exp(-kPi * bw / kRate);
    a1 = 2.0 * r * std::cos(2.0 * kPi * f / kRate);
    a2 = r * r;
    b0 = 1.0 - r;
  }
  double run(double x) {
    const double y = b0 * x + a1 * y1 - a2 * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

struct OnePole {
  // With a = 1 the output equals the input, so a filter whose cutoff was not set changes nothing.
  double a = 1, y = 0;
  // The cutoff is held just under half the sample rate, at about 10800 Hz. At 4000 Hz a is about
  // 0.68, so each sample moves the output 68 percent of the way to the input.
  void cutoff(double f) { a = 1.0 - std::exp(-2.0 * kPi * std::min(f, kRate * 0.49) / kRate); }
  double run(double x) { return y += a * (x - y); }
};

struct Recipe {
  std::string generator;
  std::map<std::string, std::string> keys;
  int line = 0;
};

// Gives a generator typed access to a recipe's keys. check refuses unknown keys before the
// generator runs; bad numbers are found while it runs, so ok has to be asked afterwards.
class Params {
 public:
  Params(const Recipe& r, std::set<std::string> allowed) : r_(r), allowed_(std::move(allowed)) {
    // These four are read by synthesiseSound itself, so each generator accepts them without
    // listing them.
    for (const char* k : {"seed", "dur", "gain", "loop"}) allowed_.insert(k);
  }
  bool check(std::string* error) const {
    for (const auto& [k, v] : r_.keys)
      if (!allowed_.count(k)) return fail(error, "unknown key \"" + k + "\" for " + r_.generator);
    return true;
  }
  double num(const std::string& k, double fallback) {
    const auto it = r_.keys.find(k);
    if (it == r_.keys.end()) return fallback;
    char* end = nullptr;
    const double v = std::strtod(it->second.c_str(), &end);
    // The whole value has to be one finite number, so "0.5s" is bad. The key is only remembered
    // here and the value is still returned, which spares the generators an error path; with
    // several bad keys the last one read is reported.
    if (end == it->second.c_str() || *end || !std::isfinite(v)) bad_ = k;
    return v;
  }
  std::string text(const std::string& k, const std::string& fallback) const {
    const auto it = r_.keys.find(k);
    return it == r_.keys.end() ? fallback : it->second;
  }
  bool ok(std::string* error) const { return bad_.empty() || fail(error, "bad number for \"" + bad_ + "\""); }

 private:
  bool fail(std::string* error, const std::string& what) const {
    *error = "line " + std::to_string(r_.line) + ": " + what;
    return false;
  }
  // Held by reference, so the recipe must outlive this object.
  const Recipe& r_;
  std::set<std::string> allowed_;
  std::string bad_;
};

// Fractions of a sample are dropped and a negative length counts as none: 0.5 seconds give 11025
// samples.
std::size_t samplesOf(double seconds) { return static_cast<std::size_t>(std::max(0.0, seconds) * kRate); }

// A sine whose pitch falls from f0 towards f1 while its level decays, with a short burst of
// filtered noise at the start. With the defaults the pitch at 0.1 seconds is 50 + 40 * 0.368,
// about 65 Hz.
void thump(Params& p, Noise& n, std::vector<double>* out) {
  const double f0 = p.num("f0", 90), f1 = p.num("f1", 50), sweep = p.num("sweep", 0.1), decay = p.num("decay", 0.05);
  const double click = p.num("click", 0.004), clickGain = p.num("clickgain", 0.5);
  OnePole lp;
  lp.cutoff(p.num("lowpass", 4000));
  double phase = 0;
  for (std::size_t i = 0; i < out->size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double f = f1 + (f0 - f1) * std::exp(-t / std::max(sweep, 1e-4));
    // The phase is summed sample by sample because the frequency changes. Computing it as
    // frequency times time would make the wave jump whenever f moves.
    phase += 2.0 * kPi * f / kRate;
    double v = std::sin(phase) * std::exp(-t / std::max(decay, 1e-4));
    // The burst fades in a straight line and reaches zero at the end of the click. The comparison
    // also guards the division, since a click of 0 never gets inside.
    if (t < click) v += clickGain * lp.run(n.signedUnit()) * (1.0 - t / click);
    (*out)[i] = v * std::min(1.0, t / 0.001);
  }
}

// White noise through a low-pass whose cutoff may glide, then an optional high-pass, an envelope
// and optional random drops.
void noise(Params& p, Noise& n, std::vector<double>* out) {
  const double lo = p.num("lowpass", 3000), lo2 = p.num("lowpass2", lo), hi = p.num("highpass", 0);
  const double attack = p.num("attack", 0.002), decay = p.num("decay", 0), drops = p.num("drops", 0);
  OnePole lp, hp, lp2;
  hp.cutoff(std::max(hi, 1.0));
  Resonator drop;
  double dropEnv = 0;
  const double len = static_cast<double>(out->size()) / kRate;
  for (std::size_t i = 0; i < out->size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The cutoff moves in a straight line over the length of the buffer: from 3000 to 1000 it
    // stands at 2000 halfway. lowpass2 defaults to lowpass, which keeps it still.
    lp.cutoff(lo + (lo2 - lo) * (len > 0 ? t / len : 0));
    double v = lp.run(n.signedUnit());
    // hp is a low-pass as well; taking its output away leaves the part above the cutoff.
    if (hi > 0) v -= hp.run(v);
    double env = attack > 0 ? std::min(1.0, t / attack) : 1.0;
    // A decay of 0 means no decay, so the noise holds its level to the end.
    if (decay > 0) env *= std::exp(-t / decay);
    v *= env;
    if (drops > 0) {
      // drops is a mean number per second, turned into a chance per sample: 100 gives about
      // 0.0045. Each hit picks a new pitch between 2000 and 6000 Hz and a new strength.
      if (n.unit() < drops / kRate) {
        drop.tune(2000 + 4000 * n.unit(), 300);
        dropEnv = 0.5 + n.unit();
      }
      v += drop.run(dropEnv * n.signedUnit()) * 4.0;
      // The excitation halves about every 138 samples, or 6 milliseconds, so a drop is a short
      // tick. A new hit replaces the strength left from the previous one.
      dropEnv *= 0.995;
    }
    (*out)[i] = v;
  }
}

// Adds up decaying sines at multiples of f. Errors are returned without a line number, which
// synthesiseSound puts in front.
bool ring(Params& p, Noise& n, std::vector<double>* out, std::string* error) {
  const double f = p.num("f", 600), decay = p.num("decay", 0.5);
  std::vector<double> ratios;
  std::stringstream list(p.text("partials", "1"));
  for (std::string s; std::getline(list, s, ',');) {
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // Written as a negated comparison so that a value that is not a number is refused along with
    // zero and negative ones.
    if (end == s.c_str() || *end || !(v > 0)) {
      *error = "bad partial \"" + s + "\"";
      return false;
    }
    ratios.push_back(v);
  }
  std::vector<double> phase(ratios.size());
  // Random start phases keep the partials from all peaking at the same moment. They are drawn from
  // the recipe's generator, so the same seed gives the same sound.
  for (double& ph : phase) ph = n.unit() * 2.0 * kPi;
  for (std::size_t i = 0; i < out->size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The level of a partial depends on its place in the list, its decay on its ratio. With decay
    // 0.5 and partials "1,2", the second starts at half the level and falls to 1/e after 0.25
    // seconds instead of 0.5.
    double v = 0;
    for (std::size_t k = 0; k < ratios.size(); ++k) {
      // Higher partials die sooner, as in struck metal.
      v += std::sin(phase[k] + 2.0 * kPi * f * ratios[k] * t) * std::exp(-t * ratios[k] / std::max(decay, 1e-3)) /
           static_cast<double>(k + 1);
    }
    (*out)[i] = v * std::min(1.0, t / 0.0005);
  }
  return true;
}

void whistle(Params& p, Noise& n, std::vector<double>* out) {
  const double f = p.num("f", 2900), flutter = p.num("flutter", 30);
  const int blasts = std::max(1, static_cast<int>(p.num("blasts", 1)));
  const double blast = p.num("blast", 0.35), gap = p.num("gap", 0.12);
  double phase = 0;
  for (std::size_t i = 0; i < out->size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    // Blast number and time inside the blast come from the period. With the defaults the period is
    // 0.47, so t = 0.5 is blast 1 at 0.03 seconds. What follows the last blast is silence up to
    // the end of the buffer.
    const int b = static_cast<int>(t / (blast + gap));
    const double in = t - b * (blast + gap);
    if (b >= blasts || in >= blast) {
      (*out)[i] = 0;
      continue;
    }
    // The pea's trill moves the pitch and chops the level.
    const double trill = std::sin(2.0 * kPi * flutter * t);
    // The pitch swings by 3 percent either way, 2813 to 2987 Hz around 2900, at the flutter rate.
    phase += 2.0 * kPi * f * (1.0 + 0.03 * trill) / kRate;
    // Ramps of 20 milliseconds at both ends of a blast keep it from starting or stopping with a
    // click.
    const double env = std::min(1.0, in / 0.02) * std::min(1.0, (blast - in) / 0.02);
    (*out)[i] = env * (0.75 + 0.25 * trill) * (std::sin(phase) + 0.15 * std::sin(2.0 * phase) + 0.03 * n.signedUnit());
  }
}

// A letter and the centre frequencies of the two resonators that give a voice its vowel colour.
struct Vowel {
  char c;
  double f1, f2;
};
constexpr Vowel kVowels[] = {{'a', 730, 1090}, {'e', 530, 1840}, {'i', 270, 2290}, {'o', 570, 840}, {'u', 300, 870}};

const Vowel& vowel(char c) {
  for (const Vowel& v : kVowels)
    if (v.c == c) return v;
  return kVowels[0];
}

// Sums many simple voices, each a pulse train mixed with noise and sent through two vowel
// resonators in short syllables. The shape then bends the level of the whole sum, and "chant" also
// makes the voices sing the given vowels together.
bool crowd(Params& p, Noise& n, std::vector<double>* out, std::string* error) {
  const int voices = std::clamp(static_cast<int>(p.num("voices", 30)), 1, 400);
  const double pitch = p.num("pitch", 140), syll = std::max(0.03, p.num("syll", 0.2));
  const double density = std::clamp(p.num("density", 0.5), 0.05, 1.0), noiseMix = p.num("noise", 0.1);
  const double attack = std::max(0.001, p.num("attack", 0.5)), release = std::max(0.001, p.num("release", 1.0));
  const std::string shape = p.text("shape", "flat");
  const std::string vowels = p.text("vowels", "aeiou");
  // An empty list has to be refused, because the chant branch divides by the number of vowels and
  // takes the last index from it.
  if (vowels.empty() || vowels.find_first_not_of("aeiou") != std::string::npos) {
    *error = "vowels are letters of \"aeiou\"";
    return false;
  }
  if (shape != "flat" && shape != "rise" && shape != "swell" && shape != "fall" && shape != "chant") {
    *error = "unknown crowd shape \"" + shape + "\"";
    return false;
  }
  const std::size_t count = out->size();
  const double len = static_cast<double>(count) / kRate;
  std::fill(out->begin(), out->end(), 0.0);
  for (int v = 0; v < voices; ++v) {
    // The voices spread around the wanted pitch: 140 gives 98 to 182 Hz.
    const double f0 = pitch * (0.7 + 0.6 * n.unit());
    Resonator r1, r2;
    double phase = n.unit(), sylStart = 0, sylLen = 0, amp = 0, jitter = 0;
    // Each voice starts somewhere inside its talking, so the bed is full at once.
    double next = shape == "chant" ? 0.0 : n.unit() * syll * 2.0;
    for (std::size_t i = 0; i < count; ++i) {
      const double t = static_cast<double>(i) / kRate;
      if (t >= next) {
        if (shape == "chant") {
          // A chant shares the whole length evenly among its vowels: "oe" over 2 seconds gives
          // each letter one second.
          const double each = len / static_cast<double>(vowels.size());
          // The limit keeps the index on the last vowel if rounding puts the final samples just
          // past the end.
          const std::size_t k = std::min(vowels.size() - 1, static_cast<std::size_t>(t / each));
          const Vowel& w = vowel(vowels[k]);
          r1.tune(w.f1 * (0.95 + 0.1 * n.unit()), 90);
          r2.tune(w.f2 * (0.95 + 0.1 * n.unit()), 120);
          // Up to 30 milliseconds of delay for each voice and vowel, so the crowd does not start
          // like a single singer. Until then the position in the syllable is negative and the
          // voice is silent.
          sylStart = t + 0.03 * n.unit();
          sylLen = each * 0.9;
          // The next start is a multiple of the vowel length and not t plus a duration, so the
          // random delays do not add up and the voices stay together.
          next = static_cast<double>(k + 1) * each;
          amp = 0.7 + 0.3 * n.unit();
        } else {
          const Vowel& w = kVowels[static_cast<std::size_t>(n.next() % 5)];
          r1.tune(w.f1 * (0.9 + 0.2 * n.unit()), 90);
          r2.tune(w.f2 * (0.9 + 0.2 * n.unit()), 120);
          sylStart = t;
          sylLen = syll * (0.5 + n.unit());
          // Twice a random number from 0 to 1 averages 1, so the mean pause is the syllable times
          // (1 - density) / density. At density 0.5 it equals the syllable, at 0.25 it is three
          // times as long, and at 1 there is none.
          next = t + sylLen + sylLen * (1.0 - density) / density * 2.0 * n.unit();
          amp = 0.4 + 0.6 * n.unit();
        }
        jitter = 0.97 + 0.06 * n.unit();
      }
      const double in = (t - sylStart) / sylLen;
      // Half a sine wave lets a syllable rise and fall smoothly. Before a voice's first syllable
      // sylLen is 0 and the division gives infinity or no number; the range test fails for both,
      // so the level is 0.
      const double env = in >= 0 && in < 1 ? std::sin(kPi * in) : 0.0;
      phase += f0 * jitter / kRate;
      double src = noiseMix * n.signedUnit();
      // The phase counts cycles here, not radians. Each completed cycle sends one pulse into the
      // resonators, about every 157 samples at 140 Hz, and keeping the remainder holds the pitch
      // steady.
      if (phase >= 1.0) {
        phase -= 1.0;
        src += 1.0;
      }
      (*out)[i] += amp * env * (r1.run(src) + 0.6 * r2.run(src));
    }
  }
  // The shape is applied after all voices are summed; "flat" leaves the level at 1. "rise" starts
  // at 0.15 and is only at about 0.45 halfway, because of the exponent.
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double e = 1.0;
    if (shape == "rise") e = 0.15 + 0.85 * std::pow(t / len, 1.5);
    if (shape == "swell") e = std::min(1.0, t / attack) * std::min(1.0, (len - t) / release);
    if (shape == "fall") e = std::exp(-t / release) * std::min(1.0, t / 0.05);
    if (shape == "chant") e = std::min(1.0, t / 0.05) * std::min(1.0, (len - t) / 0.2);
    (*out)[i] *= e;
  }
  return true;
}

// Speaks one text in a child process of its own (tools/speak_child.h).
bool speakAlone(const std::string& text, const std::string& voice, int pitch, int wordsPerMinute,
                std::vector<std::int16_t>* out, int* rate, std::string* error) {
  speak::Answer answer;
  // A false result means there was no answer at all. Otherwise the status tells how the speaking
  // went, and a refusal still passes the rate on.
  if (!speak::inChild(text, voice, pitch, wordsPerMinute, &answer, out)) {
    *error = "the speaker could not be started";
    return false;
  }
  if (answer.status == 1) *error = "espeak-ng did not start (its data missing?)";
  else if (answer.status == 2) *error = "espeak-ng has no voice \"" + voice + "\"";
  else if (answer.status != 0) *error = "espeak-ng refused \"" + text + "\" or stopped before its answer";
  *rate = answer.rate;
  return answer.status == 0;
}

bool speech(Params& p, std::vector<double>* out, int* rate, std::string* error) {
  const std::string text = p.text("text", ""), voice = p.text("voice", "en");
  const double pitch = p.num("pitch", 50);
  if (text.empty()) {
    *error = "speech needs text=";
    return false;
  }
  std::vector<std::int16_t> spoken;
  // Speech sets its own rate and length: the buffer prepared by the caller is replaced below, and
  // the rate goes back for the WAV header.
  if (!speakAlone(text, voice, std::clamp(static_cast<int>(pitch), 0, 100), 190, &spoken, rate, error)) return false;
  // Leading and trailing silence is cut, so a call starts at once.
  std::size_t a = 0, b = spoken.size();
  while (a < b && std::abs(spoken[a]) < 328) ++a;
  while (b > a && std::abs(spoken[b - 1]) < 328) --b;
  // The limit of 328 is about one percent of full scale. If no sample reaches it the buffer ends
  // up empty, which synthesiseSound then refuses.
  out->clear();
  for (std::size_t i = a; i < b; ++i) out->push_back(spoken[i] / 32768.0);
  return true;
}

bool parse(const std::string& text, std::map<std::string, Recipe>* recipes, std::string* error) {
  std::stringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // Comments are cut before quotes are looked at, so a '#' inside a quoted value ends the line
    // too and leaves the quote unclosed.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::vector<std::string> w;
    // Words split at blanks; a value may be quoted to hold blanks (text="Man on!").
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
        ++i;
        continue;
      }
      std::string word;
      bool quoted = false;
      // Quotes only switch the meaning of blanks and are dropped, wherever in the word they stand:
      // text="Man on!" becomes the single word text=Man on!.
      for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t' && line[i] != '\r')); ++i) {
        if (line[i] == '"') quoted = !quoted;
        else word += line[i];
      }
      if (quoted) {
        *error = "line " + std::to_string(number) + ": unclosed quote";
        return false;
      }
      w.push_back(word);
    }
    if (w.empty()) continue;
    if (w[0] != "sound" || w.size() < 3) {
      *error = "line " + std::to_string(number) + ": expected: sound <name> <generator> [key=value ...]";
      return false;
    }
    Recipe r{w[2], {}, number};
    for (std::size_t i = 3; i < w.size(); ++i) {
      // The first '=' divides key from value, so a value may contain more of them. A word that
      // begins with '=' has no key and is refused.
      const auto eq = w[i].find('=');
      if (eq == std::string::npos || eq == 0) {
        *error = "line " + std::to_string(number) + ": expected key=value, not \"" + w[i] + "\"";
        return false;
      }
      // A key given twice in one recipe keeps its last value, unlike a repeated sound name, which
      // is an error.
      r.keys[w[i].substr(0, eq)] = w[i].substr(eq + 1);
    }
    if (!recipes->emplace(w[1], r).second) {
      *error = "line " + std::to_string(number) + ": sound \"" + w[1] + "\" given twice";
      return false;
    }
  }
  return true;
}

}  // namespace

bool synthesiseSound(const std::string& recipes, const std::string& name, std::vector<std::uint8_t>* wav,
                     std::string* error) {
  std::map<std::string, Recipe> all;
  // The whole text is parsed for one sound, so a malformed line in another recipe fails this one
  // as well. Generator names and keys are checked for the requested recipe only.
  if (!parse(recipes, &all, error)) return false;
  const auto found = all.find(name);
  if (found == all.end()) {
    *error = "no sound \"" + name + "\" in the recipes";
    return false;
  }
  const Recipe& r = found->second;
  // The keys each generator accepts. A new generator needs an entry here and a branch in the chain
  // below, whose last branch treats whatever is left as speech.
  static const std::map<std::string, std::set<std::string>> keys = {
      {"thump", {"f0", "f1", "sweep", "decay", "click", "clickgain", "lowpass"}},
      {"noise", {"lowpass", "lowpass2", "highpass", "attack", "decay", "drops"}},
      {"ring", {"f", "partials", "decay"}},
      {"whistle", {"f", "flutter", "blasts", "blast", "gap"}},
      {"crowd", {"voices", "pitch", "syll", "density", "noise", "vowels", "shape", "attack", "release"}},
      {"speech", {"text", "voice", "pitch"}}};
  const auto known = keys.find(r.generator);
  if (known == keys.end()) {
    *error = "line " + std::to_string(r.line) + ": unknown generator \"" + r.generator + "\"";
    return false;
  }
  Params p(r, known->second);
  if (!p.check(error)) return false;
  Noise n(static_cast<std::uint64_t>(p.num("seed", 1)));
  const bool loop = p.num("loop", 0) != 0;
  const double gain = std::clamp(p.num("gain", 0.9), 0.0, 1.0), dur = p.num("dur", 0.5);
  // A loop is rendered longer than asked, and the surplus is blended into its beginning. The extra
  // is a quarter of the length, at most half a second: 1 second gets 0.25.
  const double fade = loop ? std::min(0.5, dur / 4.0) : 0.0;
  std::vector<double> s(samplesOf(dur + fade));
  int rate = kRate;
  bool ok = true;
  std::string why;
  if (r.generator == "thump") thump(p, n, &s);
  else if (r.generator == "noise") noise(p, n, &s);
  else if (r.generator == "ring") ok = ring(p, n, &s, &why);
  else if (r.generator == "whistle") whistle(p, n, &s);
  else if (r.generator == "crowd") ok = crowd(p, n, &s, &why);
  else ok = speech(p, &s, &rate, &why);
  if (!ok) {
    *error = "line " + std::to_string(r.line) + ": " + why;
    return false;
  }
  // Asked only after the generator has run, because the numbers are read and judged in there.
  if (!p.ok(error)) return false;
  if (loop) {
    // With dur 1, body is 22050 samples and f is 5512.
    const std::size_t body = samplesOf(dur), f = s.size() - body;
    for (std::size_t i = 0; i < f; ++i) {
      const double x = static_cast<double>(i) / static_cast<double>(f);
      // At i = 0 the sample is taken wholly from s[body], the one that would have followed the
      // last sample kept. The jump from the end back to the start is therefore as smooth as the
      // original sound, and the start takes over across the blend.
      s[i] = s[i] * x + s[body + i] * (1.0 - x);
    }
    s.resize(body);
  }
  if (s.empty()) {
    *error = "line " + std::to_string(r.line) + ": the sound is empty";
    return false;
  }
  double peak = 0;
  for (double v : s) peak = std::max(peak, std::fabs(v));
  // The loudest sample is brought to gain times full scale, so levels inside a generator matter
  // only relative to each other. A gain of 0.9 puts the peak at 29490. Pure silence stays silence
  // instead of dividing by zero.
  const double scale = peak > 0 ? gain * 32767.0 / peak : 0.0;
  std::vector<std::vector<std::int16_t>> channels(1, std::vector<std::int16_t>(s.size()));
  for (std::size_t i = 0; i < s.size(); ++i)
    channels[0][i] = static_cast<std::int16_t>(std::lround(std::clamp(s[i] * scale, -32767.0, 32767.0)));
  writeWav(rate, channels, wav);
  return true;
}

bool readSoundSource(const std::string& folder, const std::string& source, std::vector<std::uint8_t>* wav,
                     std::string* error) {
  // Tests for the prefix at position 0. "music:NAME" is a score in the music folder, "synth:NAME"
  // a recipe in sfx.txt, and anything else a file below the folder, handed on as it is.
  if (source.rfind("music:", 0) == 0) {
    // A piece of the music folder rendered from its score.
    const std::string path = folder + "/music/" + source.substr(6) + ".txt";
    std::vector<std::uint8_t> score;
    std::vector<std::vector<std::int16_t>> channels;
    if (!readFile(path, &score, error) || !renderScore(std::string(score.begin(), score.end()), path, &channels, error))
      return false;
    // Effect voices are single-channel: the two sides are mixed down.
    std::vector<std::int16_t> mono(channels[0].size());
    // The two samples are added as int, so the sum cannot overflow 16 bits before it is halved.
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<std::int16_t>((channels[0][i] + channels[1][i]) / 2);
    writeWav(MUSIC_RATE, {mono}, wav);
    return true;
  }
  if (source.rfind("synth:", 0) != 0) return readFile(folder + "/" + source, wav, error);
  std::vector<std::uint8_t> text;
  if (!readFile(folder + "/sfx.txt", &text, error)) return false;
  // Several banks share sounds; each is made once per recipe text.
  static std::mutex lock;
  static std::map<std::string, std::vector<std::uint8_t>> made;
  // The key holds the full recipe text, so a changed sfx.txt does not get a sound made from the
  // old one. The zero byte separates the text from the source name.
  const std::string recipes(text.begin(), text.end()), key = recipes + '\0' + source;
  {
    // The lock covers the lookup and, later, the insertion, but not the synthesis between them.
    // Different sounds can thus be made at the same time; two threads after the same one may both
    // make it, and the later result replaces an equal one.
    std::lock_guard<std::mutex> hold(lock);
    if (const auto it = made.find(key); it != made.end()) {
      *wav = it->second;
      return true;
    }
  }
  if (!synthesiseSound(recipes, source.substr(6), wav, error)) {
    *error = folder + "/sfx.txt: " + *error;
    return false;
  }
  std::lock_guard<std::mutex> hold(lock);
  made[key] = *wav;
  return true;
}

namespace {

// The speaker helper of the build (KOVA_SPEAKER), started once: each text is
// still spoken by a fresh process, a child of that small helper.
struct Speaker {
  // Set at the first attempt and not cleared, not even by stopSpeaker. A helper that could not
  // start or has failed is not started again in this process.
  bool tried = false;
  int socket = -1;
  pid_t pid = -1;
};
// Two helpers, so that two texts are spoken at a time.
Speaker g_speakers[2];
// The name for the first helper. startSpeaker and stopSpeaker have a parameter of the same name
// that hides it, so inside them it means whichever helper was passed.
Speaker& g_speaker = g_speakers[0];

bool sendAll(int fd, const void* data, std::size_t bytes) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (bytes) {
    // A stream socket may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
    // far end into an error return where the signal would end this process.
    const ssize_t n = ::send(fd, p, bytes, MSG_NOSIGNAL);
    if (n <= 0) return false;
    p += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

bool receiveAll(int fd, void* data, std::size_t bytes) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (bytes) {
    const ssize_t n = ::recv(fd, p, bytes, 0);
    // Zero means the far end has closed. A partly received block counts as a failure, so callers
    // get all the bytes or false.
    if (n <= 0) return false;
    p += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

bool startSpeaker(Speaker& g_speaker = g_speakers[0]) {
  if (g_speaker.tried) return g_speaker.socket >= 0;
  g_speaker.tried = true;
  const std::string path = KOVA_SPEAKER;
  if (path.empty() || ::access(path.c_str(), X_OK) != 0) return false;
  int fds[2];
  // One connected pair serves both directions: the child gets its end as standard input and as
  // standard output, so requests and answers share the socket.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (child == 0) {
    ::dup2(fds[1], 0);
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // The helper's end was closed just above in this process. Kept open here, it would stop recv
  // from reporting the end of the stream when the helper exits.
  g_speaker.socket = fds[0];
  g_speaker.pid = child;
  return true;
}

void stopSpeaker(Speaker& g_speaker = g_speakers[0]) {
  if (g_speaker.socket >= 0) ::close(g_speaker.socket);
  // Collects the exit status so that no zombie process remains. This blocks until the helper has
  // ended.
  if (g_speaker.pid > 0) ::waitpid(g_speaker.pid, nullptr, 0);
  g_speaker.socket = -1;
  g_speaker.pid = -1;
}

bool sendRequest(Speaker& sp, const std::string& text, const std::string& voice, int pitch, int wordsPerMinute) {
  const std::uint32_t textBytes = static_cast<std::uint32_t>(text.size()),
                      voiceBytes = static_cast<std::uint32_t>(voice.size());
  const std::int32_t settings[2] = {pitch, wordsPerMinute};
  // Each text is preceded by its length, and the two settings follow last. "Man on!" with voice
  // "en" is 4 + 7 + 4 + 2 + 8 = 25 bytes. Order and sizes are a contract with the helper, with
  // integers in the machine's own byte order.
  return sendAll(sp.socket, &textBytes, 4) && sendAll(sp.socket, text.data(), text.size()) &&
         sendAll(sp.socket, &voiceBytes, 4) && sendAll(sp.socket, voice.data(), voice.size()) &&
         sendAll(sp.socket, settings, sizeof settings);
}

// 1 spoken, 0 refused (error set), -1 the helper failed.
int receiveAnswer(Speaker& sp, const std::string& text, const std::string& voice, std::vector<std::int16_t>* out,
                  int* rate, std::string* error) {
  // Status, sample rate and number of samples, followed by that many 16-bit samples.
  std::int32_t head[3] = {0, 0, 0};
  if (!receiveAll(sp.socket, head, sizeof head) || head[2] < 0) {
    // After a broken answer the position in the stream is unknown and later answers could not be
    // told apart, so the helper is given up.
    stopSpeaker(sp);
    return -1;
  }
  out->resize(static_cast<std::size_t>(head[2]));
  if (head[2] > 0 && !receiveAll(sp.socket, out->data(), out->size() * sizeof(std::int16_t))) {
    stopSpeaker(sp);
    return -1;
  }
  if (head[0] == 1) *error = "espeak-ng did not start (its data missing?)";
  else if (head[0] == 2) *error = "espeak-ng has no voice \"" + voice + "\"";
  else if (head[0] != 0) *error = "espeak-ng refused \"" + text + "\"";
  *rate = head[1];
  // A refusal is a complete answer: the stream is still in step and the helper stays in use.
  return head[0] == 0 ? 1 : 0;
}

// 1 spoken, 0 refused (error set), -1 the helper is not there or failed.
int speakThroughHelper(const std::string& text, const std::string& voice, int pitch, int wordsPerMinute,
                       std::vector<std::int16_t>* out, int* rate, std::string* error) {
  if (!startSpeaker()) return -1;
  if (!sendRequest(g_speaker, text, voice, pitch, wordsPerMinute)) {
    stopSpeaker();
    return -1;
  }
  return receiveAnswer(g_speaker, text, voice, out, rate, error);
}

}  // namespace

bool speakText(const std::string& text, const std::string& voice, int pitch, int wordsPerMinute,
               std::vector<std::int16_t>* samples, int* rate, std::string* error) {
  const int helped = speakThroughHelper(text, voice, pitch, wordsPerMinute, samples, rate, error);
  // A refusal is final, because the error already says why. Only -1, no helper or a broken one,
  // leads to the slower child process below.
  if (helped >= 0) return helped == 1;
  return speakAlone(text, voice, pitch, wordsPerMinute, samples, rate, error);
}

bool speakTexts(const std::vector<SpeechRequest>& requests, std::vector<std::vector<std::int16_t>>* samples,
                std::vector<int>* rates, std::string* error) {
  samples->assign(requests.size(), {});
  // A rate of 0 marks a request as not yet spoken; the one-at-a-time loop at the end uses it to
  // skip finished ones.
  rates->assign(requests.size(), 0);
  const bool both = startSpeaker(g_speakers[0]) && startSpeaker(g_speakers[1]);
  std::size_t next = 0;
  if (both) {
    // Each helper holds one request at a time; answers come back in order.
    std::size_t pending[2] = {SIZE_MAX, SIZE_MAX};
    auto feed = [&](int k) {
      // Running out of requests is not a failure: the helper simply stays idle, with SIZE_MAX as
      // its pending mark.
      if (next >= requests.size()) return true;
      const SpeechRequest& r = requests[next];
      if (!sendRequest(g_speakers[k], r.text, r.voice, r.pitch, r.wordsPerMinute)) return false;
      pending[k] = next++;
      return true;
    };
    bool ok = feed(0) && feed(1);
    // Takes turns between the helpers and waits for the answer of the one whose turn it is. With
    // three requests, helper 0 gets number 0 and helper 1 number 1; once answer 0 is in, helper 0
    // gets number 2. Each result is stored under its request's index, so the order of the output
    // does not depend on the helpers.
    for (int k = 0; ok && (pending[0] != SIZE_MAX || pending[1] != SIZE_MAX); k ^= 1) {
      if (pending[k] == SIZE_MAX) continue;
      const std::size_t i = pending[k];
      pending[k] = SIZE_MAX;
      const int got = receiveAnswer(g_speakers[k], requests[i].text, requests[i].voice, &(*samples)[i], &(*rates)[i], error);
      if (got == 0) return false;
      if (got < 0 || !feed(k)) ok = false;
    }
    if (ok) return true;
    // A helper failed: what it held is spoken again below, one at a time.
    for (std::size_t i = 0; i < requests.size(); ++i)
      if ((*rates)[i] == 0) {
        next = i;
        break;
      }
  }
  // Without two working helpers next is still 0, and this loop speaks the whole list.
  for (std::size_t i = next; i < requests.size(); ++i) {
    if ((*rates)[i] != 0) continue;
    const SpeechRequest& r = requests[i];
    if (!speakText(r.text, r.voice, r.pitch, r.wordsPerMinute, &(*samples)[i], &(*rates)[i], error)) return false;
  }
  return true;
}

}  // namespace tools
