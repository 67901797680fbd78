// Writer of the sound library's data: stream files and sample banks, from
// WAV files (16-bit PCM, mono or stereo) and, for a bank, a short text.
//
// Stream file: a "SCHl" header chunk ("PT", two zero bytes, tagged records:
// channels, rate, codec, sample count, then any extra records, 0xFF), "SCDl"
// data chunks {sample count, one offset per channel counted from the end of
// the offset table, the channels' data} and a "SCEl" end chunk; chunks are
// little-endian and padded to four bytes. The data of a one-channel adaptive
// PCM stream begins in every chunk with the decoder's history (two
// little-endian 16-bit values); a stream of more channels keeps its history
// across chunks. Codec 8 is 16-bit PCM, codec 10 the four-bit adaptive PCM.
//
// Sample bank: the header (sound count at byte 6, two sizes at 8 and 12 whose
// sum is the bank's size), the sound table from byte 20 (offsets relative to
// each entry, 0 for no sound), each sound (four zero bytes, its patches in the
// tagged encoding, each ended by 0xFE, the last by 0xFF), then the sample data
// (frames only for adaptive PCM; a looped one-channel sample uses compressed
// frames only, so that its loop frame lies at a fixed offset).
//
// Bank text: '#' starts a comment;
//   sound <number>                   the sounds in rising order
//     patch <wav file> [field=value ...]
// fields: codec=pcm16|adpcm (adpcm), velocity=<lo>-<hi>, key=<lo>-<hi>,
// root=<key>, tune=<cents>, volume=<0..127>, volume-spread=, pan=<0..127>,
// pan-spread=, pitch-spread=<cents>, shared-pitch-spread=<cents>,
// priority=<0..255>, send=<0..127>, bend-range=<semitones>,
// envelope=<ticks>:<level>[,...], initial-level=<0..127>,
// volume-mod=<v>[,...], volume-mod-start=<n>, pitch-mod=<v>[,...],
// pitch-mod-depth=<cents>, pitch-mod-random=0|1, loop=<start>-<end>,
// voice-type=<type word>. Wav paths are relative to the text's folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct SndRecord {
  int tag;
  std::vector<std::uint8_t> value;
};
// An integer record in the fewest bytes that read back as the value (1 to 3
// bytes are sign-extended by the reader).
SndRecord sndInt(int tag, std::int32_t value);
// A record of exactly four bytes.
SndRecord sndInt32(int tag, std::int32_t value);
// Appends the record (a length byte, or 0xFF and four big-endian bytes).
void putSndRecord(std::vector<std::uint8_t>& out, const SndRecord& record);

struct SndPatchSource {
  std::vector<SndRecord> fields;  // written as they stand, before the sample records
  int codec = 10;                 // 8 or 10
  int rate = 22050;
  int loopStart = -1, loopEnd = -1;
  std::vector<std::vector<std::int16_t>> channels;  // equal lengths, 1 to 6
};
using SndSoundSource = std::vector<SndPatchSource>;  // no patch: no sound

bool writeSndBank(const std::vector<SndSoundSource>& sounds, std::vector<std::uint8_t>* out, std::string* error);

struct SndStreamSource {
  int codec = 10;  // 8 or 10
  int rate = 22050;
  int chunkSamples = 28 * 256;  // a multiple of 28
  std::vector<SndRecord> fields;
  std::vector<std::vector<std::int16_t>> channels;
};
bool writeSndStream(const SndStreamSource& stream, std::vector<std::uint8_t>* out, std::string* error);

// The adaptive PCM encoder: 28 samples a frame (the last padded with zeros),
// each frame's filter and shift chosen by least error, decoding what it
// writes; a raw frame where no compressed one comes within 20 dB of the
// frame (when allowed). The history is the decoder's, carried on.
struct SndAdpcmHistory {
  float previous = 0.0f, before = 0.0f;
};
void encodeAdpcm(const std::int16_t* samples, int count, bool allowRaw, SndAdpcmHistory* history,
                 std::vector<std::uint8_t>* out);

// WAV files of 16-bit PCM, one or two channels.
bool readWav(const std::vector<std::uint8_t>& bytes, int* rate, std::vector<std::vector<std::int16_t>>* channels,
             std::string* error);
void writeWav(int rate, const std::vector<std::vector<std::int16_t>>& channels, std::vector<std::uint8_t>* out);

bool parseSndBankText(const std::string& text, const std::string& folder, std::vector<SndSoundSource>* sounds,
                      std::string* error);

// Offline decoding: every sample of a stream file, or the sample data of one
// bank sound's first patch, clipped to 16 bits.
bool decodeSndStream(const std::vector<std::uint8_t>& file, int* rate, std::vector<std::vector<std::int16_t>>* channels,
                     std::string* error);
bool decodeSndBankSound(const std::vector<std::uint8_t>& bank, int sound, int* rate,
                        std::vector<std::vector<std::int16_t>>* channels, std::string* error);
// Headers and patches as text.
bool dumpSnd(const std::vector<std::uint8_t>& file, std::string* text, std::string* error);

// A stream file from a .wav source (adaptive PCM), a bank from a .txt source.
bool buildSound(const std::string& source, std::vector<std::uint8_t>* out, std::string* error);

// kova-data snd make|dump|wav ...
int sndCommand(const std::vector<std::string>& args);
// snd play: 0, 1 on failure, -1 for bad arguments.
int sndPlay(const std::vector<std::string>& args);

}  // namespace tools
