// The music writer: the menu songs, the loading bed and the crowd's chants,
// rendered from readable scores into stereo adaptive-PCM stream files at
// 22050 Hz, with the song list and the chant table that name them.
//
// Score text ('#' starts a comment), one statement a line:
//   tempo <beats a minute>            bars of four beats
//   key <C|C#|Db|D ... B>             every pitch is moved up from C by it
//   bars <n>                          the piece's length
//   seed <n>                          the noise and detune generator's seed
//   gain <0..1>                       the mix is normalised to this peak
//   loop 1                            the end is cross-faded into the start
//   instrument <name> <kind> [attack= decay= sustain= release= gain= pan=
//              voices= detune= vowels= clap= index=]
//       kind: sine, square, saw, bell (two-operator FM, index= its depth),
//       drums (noise and sine drums: k kick, s snare, h hat as pitches),
//       chorus (voices= detuned singers through the formants of vowels=
//       letters of "aeiou", one vowel a note in turn, clap= claps every so
//       many beats, 0 none); times in seconds, pan -1 (left) to 1 (right)
//   track <instrument> <note> ...     repeated to the end of the piece; a note
//       is <pitch>[+<pitch>...]:<beats>, "r:<beats>" a rest, a pitch a name
//       and octave (C4, F#3, Bb2) or a drum letter
//
// The music folder's list "music.txt":
//   song <stem> "<artist>" "<title>" "<album>" "<country text>" <country number>
//   chant <stem>                      a chant score <stem>.txt
//   group <first>-<last> <category> <stem>[,<stem>...]
//                                     voice-group chants, group g takes stem
//                                     g modulo the stems' count
//   team <category> <stem>[,<stem>...]  a chant of this category for every
//                                     fixed team of the leagues source, team
//                                     k taking stem k modulo the count
//   player <stem>[,<stem>...]         the player section: a chant for every
//                                     star player of those teams
// Stems are at most 11 characters of letters, digits and '_'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct DbTable;

constexpr int MUSIC_RATE = 22050;

// Renders a score: two channels of equal length at MUSIC_RATE.
bool renderScore(const std::string& text, const std::string& where, std::vector<std::vector<std::int16_t>>* channels,
                 std::string* error);
// A score as a stream file (adaptive PCM), through the render cache folder
// (empty: no cache).
bool renderScoreStream(const std::string& text, const std::string& where, const std::string& cacheFolder,
                       std::vector<std::uint8_t>* stream, std::string* error);

struct MusicFile {
  std::string path;  // below the data folder
  std::vector<std::uint8_t> bytes;
};
// Every file of the music folder's list: the song list, the songs, the chant
// table and the chants. leagues: the leagues source (its fixed team ids);
// tables: the world's main database (its star players).
bool writeMusicData(const std::string& folder, const std::string& leagues, const std::vector<DbTable>& tables,
                    const std::string& cacheFolder, std::vector<MusicFile>* out, std::string* error);

// The render cache's folder of the build.
std::string defaultMusicCache();

// kova-data asf import: in the current folder, every WAV file (16-bit PCM)
// becomes a stream file of the same name with the extension ".asf"; an MP3
// file is reported and kept. 0 when every source converted, 1 otherwise.
int asfCommand(const std::vector<std::string>& args);

}  // namespace tools
