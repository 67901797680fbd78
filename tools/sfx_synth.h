// The sound synthesiser: every sound of the effect archive is made from a
// short recipe, so the data set needs no recorded audio and repeats byte for
// byte. Recipes live in a text ("sfx.txt" beside the module sources), one a
// line, '#' starting a comment:
//   sound <name> <generator> [key=value ...]
// Every generator takes seed= (its own noise generator), dur= (seconds),
// gain= (the peak, 0..1, the sound normalised to it) and loop=1 (the end is
// cross-faded into the start, so the sound loops without a seam). Output is
// 16-bit mono at 22050 Hz, or espeak-ng's own rate for speech.
//   thump    f0 f1 sweep decay click clickgain lowpass: a falling sine under a
//            click of noise (kicks, bounces, chests, heads, catches ...)
//   noise    lowpass lowpass2 highpass attack decay drops: filtered noise with
//            an attack and an exponential decay, its low-pass swept from
//            lowpass to lowpass2; drops= adds that many droplets a second
//   ring     f partials=<ratio>,... decay: struck metal partials
//   whistle  f flutter blasts blast gap: a pea whistle's blasts, its pitch and
//            level trilled at the flutter rate, with its second harmonic
//   crowd    voices pitch syll density noise vowels shape attack release: many
//            voices of pulses through two vowel formants, each talking in
//            syllables; shape: flat, rise (a growing murmur), swell (a roar
//            that rises and falls), fall, or chant (all voices sing the
//            vowels in turn, one per syllable of dur/len(vowels))
//   speech   text voice pitch: spoken by espeak-ng with the named voice
// A name given twice, an unknown generator or key, or a bad number is
// refused with the line's number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// The named sound of a recipe text as WAV file bytes.
bool synthesiseSound(const std::string& recipes, const std::string& name, std::vector<std::uint8_t>* wav,
                     std::string* error);
// A sound source of a bank text or module source: "synth:<name>" is made
// from <folder>/sfx.txt, "music:<stem>" rendered from the score
// <folder>/music/<stem>.txt (mixed down to one channel), anything else is read as a WAV file below folder.
bool readSoundSource(const std::string& folder, const std::string& source, std::vector<std::uint8_t>* wav,
                     std::string* error);

// Speaks a text with espeak-ng in a fresh child process (the speaker keeps
// state between texts), at its native rate: 16-bit mono samples, untrimmed.
bool speakText(const std::string& text, const std::string& voice, int pitch, int wordsPerMinute,
               std::vector<std::int16_t>* samples, int* rate, std::string* error);
// Many texts, two at a time when the helper is there; the same samples as
// speakText gives for each.
struct SpeechRequest {
  std::string text, voice;
  int pitch = 50, wordsPerMinute = 175;
};
bool speakTexts(const std::vector<SpeechRequest>& requests, std::vector<std::vector<std::int16_t>>* samples,
                std::vector<int>* rates, std::string* error);

}  // namespace tools
