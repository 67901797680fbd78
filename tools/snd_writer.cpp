/*
 * Turns WAV files and bank texts into the sound library's two containers, chunked streams and
 * banks of patches, and lists or decodes such files again. Samples pass checkChannels, become
 * codec 8 or 10 bytes, and are placed behind tag, length and value records. Record values are
 * big-endian, while the sizes and offsets of the containers are little-endian. Decoding goes
 * through the library's own parsers and decoders. Encoder state travels in an SndAdpcmHistory that
 * the caller holds, so no state is shared between calls.
 */
#include "tools/snd_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>

#include "audio/dsp_adpcm.h"
#include "audio/dsp_lpc.h"
#include "audio/snd_tags.h"
#include "tools/byte_out.h"
#include "tools/fileutil.h"
#include "tools/sfx_synth.h"

namespace tools {

namespace {

constexpr int kFrame = SND_ADPCM_FRAME_SAMPLES;
// Record tags of the data offsets, indexed by channel like the loop tags below. Both tables have
// six entries, and checkChannels keeps the channel count within them.
constexpr int kDataTags[6] = {136, 137, 148, 149, 162, 163};
constexpr int kLoopTags[6] = {26, 38, 39, 40, 41, 42};

// Big-endian, for record values; put32 and set32 serve the little-endian container fields.
void put32be(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// Keeps the low 16 bits, so negative samples come out in two's complement.
void put16be(std::vector<std::uint8_t>& b, std::int32_t v) {
  b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}

// Overwrites four bytes that must already exist; it fills in sizes and offsets that are known only
// after the data behind them is laid out.
void set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void pad4(std::vector<std::uint8_t>& b) {
  while (b.size() % 4) b.push_back(0);
}

// Limits to 16 bits and cuts fractions toward zero, so -1.9 gives -1.
std::int16_t clip16(float v) {
  // Written as a negated test so that NaN is caught as well; converting it to an integer would be
  // undefined.
  if (!(v >= -32768.0f)) return -32768;
  if (v > 32767.0f) return 32767;
  return static_cast<std::int16_t>(v);
}

// Adaptive PCM ---------------------------------------------------------------------------

constexpr float kC1[4] = {0.0f, 0.9375f, 1.796875f, 1.53125f};
// Weight of the sample before the last one, by filter; kC1 weighs the last one. Filter 0 has zero
// in both and so predicts nothing.
constexpr float kC2[4] = {0.0f, 0.0f, -0.8125f, -0.859375f};

// One way to code a frame: a header byte and then two codes to a byte, with the squared error it
// leaves.
struct Candidate {
  std::uint8_t bytes[SND_ADPCM_FRAME_BYTES];
  double error;
};

// Each code chosen to land nearest the sample, computed as the decoder does.
// The squared error only grows along the frame, so once it reaches `bound`
// (the best error so far) the candidate cannot win and is left unfinished.
Candidate tryFrame(const float* x, int filter, int shift, SndAdpcmHistory h, double bound) {
  // Starts zeroed because the codes are ORed into the bytes.
  Candidate c{};
  // Filter in the high four bits, shift in the low four: filter 2 with shift 5 gives 0x25.
  c.bytes[0] = static_cast<std::uint8_t>(filter << 4 | shift);
  // Shift 0 gives a step of 4096 and shift 12 a step of 1. With codes from -8 to 7, shift 0
  // reaches from -32768 to 28672 around the prediction.
  const float step = static_cast<float>(1 << (12 - shift));
  float p1 = h.previous, p2 = h.before;
  for (int i = 0; i < kFrame; ++i) {
    const long double predicted = static_cast<long double>(kC2[filter]) * p2 + static_cast<long double>(kC1[filter]) * p1;
    long code = std::lround(static_cast<double>((x[i] - predicted) / step));
    code = std::clamp(code, -8L, 7L);
    float y = static_cast<float>(predicted + static_cast<float>(code) * step);
    // Prefer a code that keeps the output inside 16 bits.
    while (y > 32767.0f && code > -8) y = static_cast<float>(predicted + static_cast<float>(--code) * step);
    while (y < -32768.0f && code < 7) y = static_cast<float>(predicted + static_cast<float>(++code) * step);
    // Four bits of two's complement, so -3 is stored as 13; even samples take the high half of a
    // byte.
    const std::uint8_t nibble = static_cast<std::uint8_t>(code & 15);
    c.bytes[1 + i / 2] |= static_cast<std::uint8_t>(i % 2 == 0 ? nibble << 4 : nibble);
    // The error is measured on the clipped output, while the prediction goes on from the unclipped
    // value y.
    const double e = static_cast<double>(x[i]) - clip16(y);
    c.error += e * e;
    if (c.error >= bound) return c;
    p2 = p1;
    p1 = y;
  }
  return c;
}

}  // namespace

// Appends the samples frame by frame, trying 4 filters with 13 shifts, 52 pairs, for each. *h must
// be the state the decoder has reached at this point; it is left as the state after the last
// frame, so the next call can carry on.
void encodeAdpcm(const std::int16_t* samples, int count, bool allowRaw, SndAdpcmHistory* h,
                 std::vector<std::uint8_t>* out) {
  for (int at = 0; at < count; at += kFrame) {
    // A short last frame is filled up with zeros: 30 samples make two frames, the second with 26
    // zeros. The sample count is stored elsewhere and tells the decoder where to stop.
    float x[kFrame] = {};
    double energy = 0.0;
    for (int i = 0; i < kFrame && at + i < count; ++i) {
      x[i] = samples[at + i];
      energy += static_cast<double>(x[i]) * x[i];
    }
    Candidate best{};
    // Infinity lets the first pair run to its end; each better one then lowers the bound and cuts
    // the later ones shorter.
    best.error = std::numeric_limits<double>::infinity();
    for (int f = 0; f < 4; ++f)
      for (int s = 0; s <= 12; ++s) {
        Candidate c = tryFrame(x, f, s, *h, best.error);
        // Strictly less, so the earliest pair wins a tie.
        if (c.error < best.error) best = c;
      }
    // Raw samples are stored only when the best codes lose more than 1% of the frame's energy and
    // also more than 16 per sample in squared error, 448 for 28 samples. The second test keeps
    // very quiet frames coded, where 1% of the energy is next to nothing.
    if (allowRaw && best.error > energy / 100.0 && best.error > kFrame * 16.0) {
      out->push_back(SND_ADPCM_RAW_MARK);
      // The last sample and the one before it go ahead of the frame's samples, and the same two
      // become the history below.
      put16be(*out, static_cast<std::int16_t>(x[kFrame - 1]));
      put16be(*out, static_cast<std::int16_t>(x[kFrame - 2]));
      for (float v : x) put16be(*out, static_cast<std::int16_t>(v));
      h->previous = x[kFrame - 1];
      h->before = x[kFrame - 2];
      continue;
    }
    // The history the decoder will carry on with.
    float decoded[kFrame];
    SndAdpcmBlock block{kFrame, h->previous, h->before, best.bytes, best.bytes + SND_ADPCM_FRAME_BYTES, decoded};
    // The history is taken from the decoder's own kernel run on the chosen bytes, not from the
    // values in tryFrame, so encoder and decoder cannot drift apart over many frames.
    SND_adpcmKernelPlain(&block);
    h->previous = block.previous;
    h->before = block.before;
    out->insert(out->end(), best.bytes, best.bytes + SND_ADPCM_FRAME_BYTES);
  }
}

// Records --------------------------------------------------------------------------------

SndRecord sndInt(int tag, std::int32_t v) {
  // The fewest bytes that still keep the sign: 127 fits in one, but 128 needs two (00 80), because
  // 80 alone would read back as -128.
  int n = v >= -128 && v <= 127 ? 1 : v >= -32768 && v <= 32767 ? 2 : v >= -8388608 && v <= 8388607 ? 3 : 4;
  SndRecord r{tag, {}};
  for (int k = n - 1; k >= 0; --k) r.value.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k)));
  return r;
}

// Four value bytes whatever the number is, for offsets that are filled in after the layout has
// been measured.
SndRecord sndInt32(int tag, std::int32_t v) {
  SndRecord r{tag, {}};
  put32be(r.value, static_cast<std::uint32_t>(v));
  return r;
}

// A length of 0xFF is the mark for a 32-bit big-endian length after it, so a value of exactly 255
// bytes already takes the long form.
void putSndRecord(std::vector<std::uint8_t>& out, const SndRecord& r) {
  out.push_back(static_cast<std::uint8_t>(r.tag));
  if (r.value.size() < 0xFF) {
    out.push_back(static_cast<std::uint8_t>(r.value.size()));
  } else {
    out.push_back(0xFF);
    put32be(out, static_cast<std::uint32_t>(r.value.size()));
  }
  out.insert(out.end(), r.value.begin(), r.value.end());
}

namespace {

// Both writers rely on this check: channel 0 exists, the tag tables are long enough, the channels
// are equally long and their length fits an int.
bool checkChannels(const std::vector<std::vector<std::int16_t>>& channels, int codec, std::string* error) {
  if (channels.empty() || channels.size() > 6) {
    *error = "a sound needs 1 to 6 channels";
    return false;
  }
  for (const auto& c : channels)
    if (c.size() != channels[0].size() || c.size() > 0x7FFFFFF) {
      *error = "the channels of a sound differ in length";
      return false;
    }
  if (codec != 8 && codec != 10) {
    *error = "the writer makes codec 8 (16-bit PCM) or 10 (adaptive PCM), not " + std::to_string(codec);
    return false;
  }
  return true;
}

// Little-endian, unlike the raw frames of the adaptive codec.
void pcmBytes(const std::int16_t* s, std::size_t n, std::vector<std::uint8_t>* out) {
  for (std::size_t i = 0; i < n; ++i) put16(*out, static_cast<std::uint16_t>(s[i]));
}

// One patch's sample data: every channel's bytes, and the loop data offsets
// counted from channel 0's data.
struct PatchData {
  // One block of encoded bytes per channel, in channel order.
  std::vector<std::vector<std::uint8_t>> channel;
  std::vector<std::vector<std::uint8_t>> loop;  // multi-channel adaptive PCM loops only
};

PatchData sampleData(const SndPatchSource& p) {
  PatchData d;
  // A loop end below 1 means no loop. patchRecords makes the same test, and the two have to agree
  // or loop records and loop data would not match.
  const bool looped = p.loopEnd >= 1;
  for (const auto& c : p.channels) {
    std::vector<std::uint8_t> bytes;
    if (p.codec == 8) {
      pcmBytes(c.data(), c.size(), &bytes);
    } else {
      SndAdpcmHistory h;
      // A looped mono patch gets no loop data below, and refusing raw frames here keeps its frames
      // all the same size.
      encodeAdpcm(c.data(), static_cast<int>(c.size()), !(looped && p.channels.size() == 1), &h, &bytes);
    }
    d.channel.push_back(std::move(bytes));
    if (looped && p.codec == 10 && p.channels.size() > 1) {
      // The decoder restarts on its own loop data, its history that of the loop's end.
      const int start = std::clamp(p.loopStart, 0, static_cast<int>(c.size()));
      // The loop end is inclusive, hence the + 1: a loop 10-19 encodes the ten samples 10 to 19.
      // Clamping from start up keeps the length from going negative.
      const int end = std::clamp(p.loopEnd + 1, start, static_cast<int>(c.size()));
      SndAdpcmHistory h;
      // The decoder comes to the loop data straight from the loop's end, so the last two samples
      // before that point are the history; a loop ending at the first sample has only one of them.
      if (end >= 1) h.previous = c[end - 1];
      if (end >= 2) h.before = c[end - 2];
      std::vector<std::uint8_t> loop;
      encodeAdpcm(c.data() + start, end - start, true, &h, &loop);
      d.loop.push_back(std::move(loop));
    }
  }
  return d;
}

// The patch's records with the data offsets given (four bytes each, so the
// size never depends on them).
void patchRecords(const SndPatchSource& p, const std::vector<std::uint32_t>& dataAt,
                  const std::vector<std::uint32_t>& loopAt, std::vector<std::uint8_t>* out) {
  for (const SndRecord& r : p.fields) putSndRecord(*out, r);
  const int channels = static_cast<int>(p.channels.size());
  putSndRecord(*out, sndInt(130, channels));
  putSndRecord(*out, sndInt(132, p.rate));
  putSndRecord(*out, sndInt(160, p.codec));
  // Channel 0 speaks for all, as checkChannels has made sure that the lengths are equal.
  putSndRecord(*out, sndInt(133, static_cast<std::int32_t>(p.channels[0].size())));
  if (p.loopEnd >= 1) {
    putSndRecord(*out, sndInt(134, p.loopStart));
    putSndRecord(*out, sndInt(135, p.loopEnd));
  }
  for (int c = 0; c < channels; ++c) {
    // Data offsets count from the start of the bank.
    putSndRecord(*out, sndInt32(kDataTags[c], static_cast<std::int32_t>(dataAt[c])));
    // Loop offsets count from channel 0's data instead: data at 1000 and a loop at 1400 store 400.
    if (!loopAt.empty()) putSndRecord(*out, sndInt32(kLoopTags[c], static_cast<std::int32_t>(loopAt[c] - dataAt[0])));
  }
}

}  // namespace

// Encodes each patch, measures the records, places the sample data behind them and writes the
// records again with the real offsets. On failure *out is left as it was.
bool writeSndBank(const std::vector<SndSoundSource>& sounds, std::vector<std::uint8_t>* out, std::string* error) {
  if (sounds.size() > 0xFFFF) {
    *error = "a bank holds at most 65535 sounds";
    return false;
  }
  std::vector<std::vector<PatchData>> data(sounds.size());
  for (std::size_t s = 0; s < sounds.size(); ++s)
    for (const SndPatchSource& p : sounds[s]) {
      if (!checkChannels(p.channels, p.codec, error)) {
        *error = "sound " + std::to_string(s) + ": " + *error;
        return false;
      }
      data[s].push_back(sampleData(p));
    }
  // The records' size does not depend on the offsets: lay them out once with
  // zeros, then with the offsets.
  auto layout = [&](const std::vector<std::vector<std::vector<std::uint32_t>>>& at,
                    const std::vector<std::vector<std::vector<std::uint32_t>>>& loopAt) {
    // A header of 20 bytes and a table of 4 bytes per sound. A sound without patches keeps a zero
    // entry, which bankSound reports as empty.
    std::vector<std::uint8_t> b(20 + 4 * sounds.size(), 0);
    b[6] = static_cast<std::uint8_t>(sounds.size());
    b[7] = static_cast<std::uint8_t>(sounds.size() >> 8);
    for (std::size_t s = 0; s < sounds.size(); ++s) {
      if (sounds[s].empty()) continue;
      const std::size_t entry = 20 + 4 * s;
      // Counted from the table entry itself, not from the start of the file: in a bank of two
      // sounds the records begin at 28, so the entry at 20 stores 8.
      set32(b, entry, static_cast<std::uint32_t>(b.size() - entry));
      // These four bytes precede the records, and bankSound steps over them.
      b.insert(b.end(), 4, 0);
      for (std::size_t k = 0; k < sounds[s].size(); ++k) {
        patchRecords(sounds[s][k], at[s][k], loopAt[s][k], &b);
        // 0xFE says that another patch of the same sound follows, 0xFF ends the sound.
        b.push_back(k + 1 < sounds[s].size() ? 0xFE : 0xFF);
      }
    }
    pad4(b);
    return b;
  };
  // Indexed by sound, patch and channel.
  std::vector<std::vector<std::vector<std::uint32_t>>> at(sounds.size()), loopAt(sounds.size());
  for (std::size_t s = 0; s < sounds.size(); ++s)
    for (std::size_t k = 0; k < sounds[s].size(); ++k) {
      at[s].emplace_back(sounds[s][k].channels.size(), 0);
      // Left empty for a patch without loop data, which is how patchRecords knows to write no loop
      // records.
      loopAt[s].emplace_back(data[s][k].loop.empty() ? 0 : sounds[s][k].channels.size(), 0);
    }
  // Of this first pass only the size is used: it gives the position where the sample data begins.
  std::vector<std::uint8_t> records = layout(at, loopAt);
  std::vector<std::uint8_t> samples;
  const std::size_t base = records.size();
  for (std::size_t s = 0; s < sounds.size(); ++s)
    for (std::size_t k = 0; k < sounds[s].size(); ++k) {
      const PatchData& d = data[s][k];
      for (std::size_t c = 0; c < d.channel.size(); ++c) {
        at[s][k][c] = static_cast<std::uint32_t>(base + samples.size());
        samples.insert(samples.end(), d.channel[c].begin(), d.channel[c].end());
        // Each block is padded, and the records were too, so each block of sample data starts on a
        // multiple of 4.
        pad4(samples);
      }
      for (std::size_t c = 0; c < d.loop.size(); ++c) {
        loopAt[s][k][c] = static_cast<std::uint32_t>(base + samples.size());
        samples.insert(samples.end(), d.loop[c].begin(), d.loop[c].end());
        pad4(samples);
      }
    }
  // The offsets are written as signed 32-bit values, so none may pass 0x7FFFFFFF.
  if (base + samples.size() > 0x7FFFFFFF) {
    *error = "the bank is larger than 2 GB";
    return false;
  }
  *out = layout(at, loopAt);
  // Has to be set before the samples are appended, as out->size() is still the size of header and
  // records alone. Readers add this field and the next to get the bank's size.
  set32(*out, 8, static_cast<std::uint32_t>(out->size()));
  set32(*out, 12, static_cast<std::uint32_t>(samples.size()));
  out->insert(out->end(), samples.begin(), samples.end());
  return true;
}

// Streams --------------------------------------------------------------------------------

namespace {

// The tag must have four characters. The size stored counts the 8-byte header and the padding: a
// body of 5 bytes gives a chunk of 16. Padding goes by the whole output's length, which works
// because each chunk starts on a multiple of 4.
void chunk(std::vector<std::uint8_t>* out, const char* tag, const std::vector<std::uint8_t>& body) {
  const std::size_t at = out->size();
  out->insert(out->end(), tag, tag + 4);
  put32(*out, 0);
  out->insert(out->end(), body.begin(), body.end());
  pad4(*out);
  set32(*out, at + 4, static_cast<std::uint32_t>(out->size() - at));
}

}  // namespace

// Writes a header chunk, data chunks of at most chunkSamples samples and an end chunk. A sound of
// no samples gets no data chunks.
bool writeSndStream(const SndStreamSource& s, std::vector<std::uint8_t>* out, std::string* error) {
  if (!checkChannels(s.channels, s.codec, error)) return false;
  // encodeAdpcm fills a partial frame with zeros and carries its history on from them, so only the
  // last chunk of a stream may end inside a frame.
  if (s.chunkSamples < kFrame || s.chunkSamples % kFrame) {
    *error = "stream chunks hold a multiple of 28 samples";
    return false;
  }
  if (s.rate < 1 || s.rate > 65535) {
    *error = "a stream's rate lies in 1..65535 Hz";
    return false;
  }
  const int channels = static_cast<int>(s.channels.size());
  const int total = static_cast<int>(s.channels[0].size());
  out->clear();
  std::vector<std::uint8_t> header = {'P', 'T', 0, 0};
  putSndRecord(header, sndInt(130, channels));
  putSndRecord(header, sndInt(132, s.rate));
  putSndRecord(header, sndInt(160, s.codec));
  putSndRecord(header, sndInt(133, total));
  // The caller's records follow the writer's own here, whereas in a bank patch they come first.
  for (const SndRecord& r : s.fields) putSndRecord(header, r);
  header.push_back(0xFF);
  chunk(out, "SCHl", header);
  // One per channel and kept across the chunks, since a chunk boundary does not interrupt the
  // sound.
  std::vector<SndAdpcmHistory> history(static_cast<std::size_t>(channels));
  for (int at = 0; at < total; at += s.chunkSamples) {
    // The last chunk takes what is left: 100 samples in chunks of 56 give 56 and 44.
    const int n = std::min(s.chunkSamples, total - at);
    std::vector<std::vector<std::uint8_t>> data(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
      const std::int16_t* x = s.channels[c].data() + at;
      if (s.codec == 8) {
        pcmBytes(x, static_cast<std::size_t>(n), &data[c]);
        continue;
      }
      SndAdpcmHistory& h = history[c];
      // Only mono chunks begin with the two history values; decodeSndStream reads them back under
      // the same condition.
      if (channels == 1) {
        // The chunk carries the history in 16 bits: the encoder goes on from those.
        h.previous = clip16(std::nearbyint(h.previous));
        h.before = clip16(std::nearbyint(h.before));
        put16(data[c], static_cast<std::uint16_t>(static_cast<std::int16_t>(h.previous)));
        put16(data[c], static_cast<std::uint16_t>(static_cast<std::int16_t>(h.before)));
      }
      encodeAdpcm(x, n, true, &h, &data[c]);
    }
    std::vector<std::uint8_t> body;
    // The body is the sample count, one offset per channel and then the data. Offsets count from
    // the end of the table, so two channels of 32 bytes have 0 and 32.
    put32(body, static_cast<std::uint32_t>(n));
    std::uint32_t offset = 0;
    for (int c = 0; c < channels; ++c) {
      put32(body, offset);
      offset += static_cast<std::uint32_t>(data[c].size());
    }
    for (const auto& d : data) body.insert(body.end(), d.begin(), d.end());
    chunk(out, "SCDl", body);
  }
  chunk(out, "SCEl", {});
  return true;
}

// WAV ------------------------------------------------------------------------------------

bool readWav(const std::vector<std::uint8_t>& b, int* rate, std::vector<std::vector<std::int16_t>>* channels,
             std::string* error) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    *error = "not a WAV file";
    return false;
  }
  int format = 0, count = 0, bits = 0;
  const std::uint8_t* data = nullptr;
  std::size_t dataBytes = 0;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::uint32_t size = le32(&b[at + 4]);
    const std::uint8_t* body = &b[at + 8];
    // Compared with the bytes that remain, not by adding to at, so a huge size cannot overflow.
    // The loop condition keeps the subtraction from going below zero.
    if (size > b.size() - at - 8) {
      *error = "a WAV chunk runs past the file";
      return false;
    }
    // A format chunk under 16 bytes is passed over; format then stays 0 and the file is refused
    // below.
    if (std::memcmp(&b[at], "fmt ", 4) == 0 && size >= 16) {
      format = body[0] | body[1] << 8;
      count = body[2] | body[3] << 8;
      *rate = static_cast<int>(le32(body + 4));
      bits = body[14] | body[15] << 8;
    } else if (std::memcmp(&b[at], "data", 4) == 0) {
      // Points into the caller's buffer; the samples are copied out before the function returns.
      data = body;
      dataBytes = size;
    }
    // WAV chunks are padded to an even length that their size does not count: a 5-byte chunk takes
    // 8 + 5 + 1 = 14 bytes.
    at += 8 + size + (size & 1);
  }
  // *rate is looked at only after format has proved to be 1, so a file without a format chunk does
  // not have the caller's old value judged.
  if (format != 1 || bits != 16 || (count != 1 && count != 2) || !data || *rate < 1 || *rate > 65535) {
    *error = "the writer reads WAV files of 16-bit PCM, mono or stereo, up to 65535 Hz";
    return false;
  }
  // An incomplete frame at the end is dropped: 10 bytes of stereo hold 2 frames.
  const std::size_t frames = dataBytes / (2u * static_cast<unsigned>(count));
  channels->assign(static_cast<std::size_t>(count), std::vector<std::int16_t>(frames));
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < count; ++c) {
      // The file holds the channels interleaved, frame by frame; they are split into one vector
      // each.
      const std::uint8_t* p = data + 2 * (i * static_cast<unsigned>(count) + static_cast<unsigned>(c));
      (*channels)[c][i] = static_cast<std::int16_t>(p[0] | p[1] << 8);
    }
  return true;
}

// Expects channels of equal length, as the frame count is taken from the first. No channels at all
// give a header without data.
void writeWav(int rate, const std::vector<std::vector<std::int16_t>>& channels, std::vector<std::uint8_t>* out) {
  const auto n = static_cast<std::uint32_t>(channels.size());
  const auto frames = static_cast<std::uint32_t>(n ? channels[0].size() : 0);
  out->clear();
  const char* riff = "RIFF";
  out->insert(out->end(), riff, riff + 4);
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for
  // the data header make 36. A mono sound of 100 frames stores 236.
  put32(*out, 36 + frames * n * 2);
  const char* wave = "WAVEfmt ";
  out->insert(out->end(), wave, wave + 8);
  put32(*out, 16);
  put16(*out, 1);
  put16(*out, n);
  put32(*out, static_cast<std::uint32_t>(rate));
  // Bytes per second, followed by the bytes per frame.
  put32(*out, static_cast<std::uint32_t>(rate) * n * 2);
  put16(*out, n * 2);
  put16(*out, 16);
  const char* tag = "data";
  out->insert(out->end(), tag, tag + 4);
  put32(*out, frames * n * 2);
  for (std::uint32_t i = 0; i < frames; ++i)
    for (const auto& c : channels) put16(*out, static_cast<std::uint16_t>(c[i]));
}

// Bank text ------------------------------------------------------------------------------

namespace {

// Takes the whole text or nothing, in decimal, 0x hexadecimal or octal. *v is written only on
// success.
bool number(const std::string& s, std::int32_t* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  // Read as 64 bits so that a number too large for 32 is seen and refused, not wrapped.
  const long long x = std::strtoll(s.c_str(), &end, 0);
  if (*end != '\0' || x < std::numeric_limits<std::int32_t>::min() || x > std::numeric_limits<std::int32_t>::max())
    return false;
  *v = static_cast<std::int32_t>(x);
  return true;
}

// Appends the numbers to *out and fails if there are none. An empty item between two separators is
// refused by number.
bool list(const std::string& s, char separator, std::vector<std::int32_t>* out) {
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, separator)) {
    std::int32_t v;
    if (!number(item, &v)) return false;
    out->push_back(v);
  }
  return !out->empty();
}

bool range(const std::string& s, std::int32_t* lo, std::int32_t* hi) {
  // The search starts at 1 so that a leading minus sign is not taken for the dash: "-5-10" gives
  // -5 and 10.
  const std::size_t dash = s.find('-', 1);
  return dash != std::string::npos && number(s.substr(0, dash), lo) && number(s.substr(dash + 1), hi);
}

// The plain integer fields by name.
struct Named {
  const char* name;
  int tag;
  // Both limits are inclusive.
  std::int32_t low, high;
};
// A plain field that becomes one integer record needs no more than a row here; patchField finds it
// by name before it tries the fields with a form of their own.
constexpr Named kNamed[] = {
    {"root", 7, 0, 127},          {"tune", 16, -32768, 32767},        {"volume", 14, 0, 127},
    {"volume-spread", 15, 0, 127}, {"pan", 12, 0, 127},               {"pan-spread", 13, 0, 127},
    {"pitch-spread", 17, 0, 32767}, {"shared-pitch-spread", 36, 0, 32767}, {"priority", 6, 0, 255},
    {"send", 19, 0, 127},         {"bend-range", 10, 0, 127},         {"initial-level", 28, 0, 127},
    {"volume-mod-start", 31, 0, 255}, {"pitch-mod-depth", 34, -32768, 32767}, {"pitch-mod-random", 35, 0, 1},
    {"voice-type", 140, 0, 0xFFFF},
};

std::vector<std::uint8_t> signedBytes(const std::vector<std::int32_t>& v) {
  std::vector<std::uint8_t> b;
  for (std::int32_t x : v) b.push_back(static_cast<std::uint8_t>(x));
  return b;
}

// Applies one field to the patch or explains in *why what it takes. Repeating a field that makes
// records adds another record, while a second codec or loop replaces the first.
bool patchField(const std::string& name, const std::string& value, SndPatchSource* p, std::string* why) {
  std::int32_t lo = 0, hi = 0;
  std::vector<std::int32_t> v;
  for (const Named& n : kNamed)
    if (name == n.name) {
      if (!number(value, &lo) || lo < n.low || lo > n.high) {
        *why = name + " takes a number in " + std::to_string(n.low) + ".." + std::to_string(n.high);
        return false;
      }
      p->fields.push_back(sndInt(n.tag, lo));
      return true;
    }
  if (name == "codec") {
    if (value != "pcm16" && value != "adpcm") {
      *why = "codec is pcm16 or adpcm";
      return false;
    }
    p->codec = value == "pcm16" ? 8 : 10;
  } else if (name == "velocity" || name == "key") {
    if (!range(value, &lo, &hi) || lo < 0 || hi > 127 || lo > hi) {
      *why = name + " takes a range <low>-<high> inside 0..127";
      return false;
    }
    // The lower bound has tag 1 or 3 and the upper bound the tag after it.
    const int tag = name == "velocity" ? 1 : 3;
    p->fields.push_back(sndInt(tag, lo));
    p->fields.push_back(sndInt(tag + 1, hi));
  } else if (name == "loop") {
    // An end of 0 is refused because sampleData and patchRecords would read it as no loop. Whether
    // the loop fits the sample is checked later, by parseSndBankText.
    if (!range(value, &lo, &hi) || lo < 0 || hi < 1 || lo > hi) {
      *why = "loop takes <start>-<end> with start <= end and end >= 1";
      return false;
    }
    p->loopStart = lo;
    p->loopEnd = hi;
  } else if (name == "envelope") {
    std::vector<std::uint8_t> b;
    std::stringstream in(value);
    std::string pair;
    int segments = 0;
    while (std::getline(in, pair, ',')) {
      std::vector<std::int32_t> tl;
      if (!list(pair, ':', &tl) || tl.size() != 2 || tl[1] < 0 || tl[1] > 127) {
        *why = "envelope takes <ticks>:<level 0..127>[,...]";
        return false;
      }
      // Eight bytes per segment, ticks and then level: "0:127,480:0" makes two segments and 16
      // bytes.
      put32be(b, static_cast<std::uint32_t>(tl[0]));
      put32be(b, static_cast<std::uint32_t>(tl[1]));
      ++segments;
    }
    // Up to 127 segments keep the count record at a single byte; the segment record may then reach
    // 1016 bytes and take putSndRecord's long length.
    if (segments == 0 || segments > 127) {
      *why = "envelope takes 1 to 127 segments";
      return false;
    }
    p->fields.push_back(sndInt(9, segments));
    p->fields.push_back({25, b});
  } else if (name == "volume-mod" || name == "pitch-mod") {
    if (!list(value, ',', &v) || v.size() > 255 ||
        std::any_of(v.begin(), v.end(), [](std::int32_t x) { return x < -128 || x > 127; })) {
      *why = name + " takes 1 to 255 values in -128..127";
      return false;
    }
    const bool volume = name == "volume-mod";
    // The values go out as one record and their number as another, with the next tag.
    p->fields.push_back({volume ? 29 : 32, signedBytes(v)});
    p->fields.push_back(sndInt(volume ? 30 : 33, static_cast<std::int32_t>(v.size())));
  } else {
    *why = "unknown patch field " + name;
    return false;
  }
  return true;
}

}  // namespace

// Reads statement by statement; a patch belongs to the sound line last seen. After a failure
// *sounds holds what was read up to then.
bool parseSndBankText(const std::string& text, const std::string& folder, std::vector<SndSoundSource>* sounds,
                      std::string* error) {
  sounds->clear();
  return forEachStatement(text, "bank", error, [&](const std::vector<std::string>& w, const std::string&, int,
                                                   const StatementFail& fail) {
    if (w[0] == "sound") {
      std::int32_t n;
      // The number must not be below the sounds so far, so after sound 3 the next may be 4 or
      // more. The limit 0xFFFE keeps the count within the 65535 that writeSndBank accepts.
      if (w.size() != 2 || !number(w[1], &n) || n < static_cast<std::int32_t>(sounds->size()) || n > 0xFFFE)
        return fail("expected: sound <number>, the numbers rising");
      // Numbers left out become empty sounds: sound 0 followed by sound 3 leaves 1 and 2 without
      // patches.
      sounds->resize(static_cast<std::size_t>(n) + 1);
      return true;
    }
    if (w[0] != "patch" || w.size() < 2) return fail("expected: sound <number> or patch <wav> [field=value ...]");
    if (sounds->empty()) return fail("a patch needs a sound line before it");
    // Checked before anything is read, as the path is then looked up from the bank text's folder.
    if (!safeRelativePath(w[1])) return fail("wav path must be relative, with '/' and no '..': " + w[1]);
    SndPatchSource p;
    std::vector<std::uint8_t> wav;
    std::string why;
    if (!readSoundSource(folder, w[1], &wav, &why) || !readWav(wav, &p.rate, &p.channels, &why))
      return fail(w[1] + ": " + why);
    for (std::size_t i = 2; i < w.size(); ++i) {
      const std::size_t eq = w[i].find('=');
      if (eq == std::string::npos) return fail("expected field=value: " + w[i]);
      if (!patchField(w[i].substr(0, eq), w[i].substr(eq + 1), &p, &why)) return fail(why);
    }
    // Tested after all the fields are in. The end is inclusive, so the last one allowed for 100
    // samples is 99.
    if (p.loopEnd >= static_cast<std::int32_t>(p.channels[0].size()))
      return fail("the loop ends past the sample's " + std::to_string(p.channels[0].size()) + " samples");
    sounds->back().push_back(std::move(p));
    return true;
  });
}

// Offline decoding -----------------------------------------------------------------------

namespace {

// Decodes count samples of one channel's data of the codec.
bool decodeChannel(int codec, const std::uint8_t* data, std::size_t bytes, std::int32_t count, bool history,
                   bool multiChannel, std::vector<std::int16_t>* out, std::string* error) {
  // Room for the count asked for; a decoder may give fewer, and only those are appended.
  std::vector<float> f(static_cast<std::size_t>(std::max(count, 0)));
  int got = 0;
  if (codec == 8) {
    got = static_cast<int>(std::min<std::size_t>(bytes / 2, f.size()));
    for (int i = 0; i < got; ++i) f[i] = static_cast<std::int16_t>(data[2 * i] | data[2 * i + 1] << 8);
  } else if (codec == 10) {
    SndAdpcmDecoder d;
    SND_adpcmDecoderInit(&d, 0);
    if (history) {
      // Data too short for the two history values adds no samples and is not an error.
      if (bytes < 4) return true;
      SND_adpcmDecoderSetHistory(&d, static_cast<std::int16_t>(data[0] | data[1] << 8),
                                 static_cast<std::int16_t>(data[2] | data[3] << 8));
      data += 4;
      bytes -= 4;
    }
    SND_adpcmDecoderStart(&d, data, static_cast<std::int32_t>(bytes), count);
    got = SND_adpcmDecoderRead(&d, f.data(), count);
  } else if (codec == 4 || codec == 22) {
    SndLpcDecoder d;
    SND_lpcDecoderInit(&d);
    SND_lpcDecoderSetMode(&d, multiChannel ? 1 : 0);
    d.headerFlag = 1;
    SND_lpcDecoderStart(&d, data, static_cast<std::int32_t>(bytes), count);
    float* p = f.data();
    got = SND_lpcDecoderRead(&d, &p, count);
  } else {
    *error = "codec " + std::to_string(codec) + " has no decoder";
    return false;
  }
  // Appended, so the chunks of a stream join up in the caller's vector.
  for (int i = 0; i < got; ++i) out->push_back(clip16(f[i]));
  return true;
}

struct Chunk {
  // The fifth byte stays zero and ends the tag, which the callers compare with strcmp.
  char tag[5];
  // Points into the file's bytes, which must outlive the list.
  const std::uint8_t* body;
  std::uint32_t size;  // of the body
};

// Splits a stream file into its chunks. Fewer than 8 bytes left at the end are ignored.
bool chunks(const std::vector<std::uint8_t>& file, std::vector<Chunk>* out, std::string* error) {
  for (std::size_t at = 0; at + 8 <= file.size();) {
    const std::uint32_t size = le32(&file[at + 4]);
    // The size includes the 8 header bytes. A smaller one would wrap the body size below zero, and
    // a size of 0 would keep the loop in place.
    if (size < 8 || size > file.size() - at) {
      *error = "a chunk at byte " + std::to_string(at) + " has a bad size";
      return false;
    }
    Chunk c{};
    std::memcpy(c.tag, &file[at], 4);
    c.body = &file[at + 8];
    c.size = size - 8;
    out->push_back(c);
    at += size;
  }
  return true;
}

// swap comes from the stream header and selects big-endian.
std::uint32_t word(const std::uint8_t* p, bool swap) {
  return swap ? static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
                    static_cast<std::uint32_t>(p[2]) << 8 | p[3]
              : le32(p);
}

bool isStream(const std::vector<std::uint8_t>& file) { return file.size() >= 4 && std::memcmp(file.data(), "SCHl", 4) == 0; }

// The records of bank sound `sound` after its four unread bytes.
bool bankSound(const std::vector<std::uint8_t>& bank, int sound, SndTagReader* r, std::string* error) {
  if (bank.size() < 20) {
    *error = "a bank is at least 20 bytes";
    return false;
  }
  // The bank ends where its header says or where the file does, whichever comes first. The sum is
  // made in 64 bits, as two 32-bit sizes can overflow 32.
  const std::uint64_t size = std::min<std::uint64_t>(bank.size(), static_cast<std::uint64_t>(le32(&bank[8])) + le32(&bank[12]));
  const int count = bank[6] | bank[7] << 8;
  const std::uint64_t entry = 20 + 4ull * static_cast<unsigned>(sound);
  if (sound < 0 || sound >= count || entry + 4 > size) {
    *error = "the bank has no sound " + std::to_string(sound);
    return false;
  }
  const std::uint32_t offset = le32(&bank[entry]);
  // Offsets count from the table entry, and at least one byte of records must follow the four
  // skipped ones.
  if (offset == 0 || entry + offset + 4 >= size) {
    *error = "sound " + std::to_string(sound) + " is empty or lies outside the bank";
    return false;
  }
  SND_tagReaderInit(r, bank.data() + entry + offset + 4, static_cast<std::uint32_t>(size - entry - offset - 4));
  return true;
}

}  // namespace

// Decodes the first item of the file: it stops at an end chunk or at a second header. Chunks
// before the header and chunks of other kinds are passed over.
bool decodeSndStream(const std::vector<std::uint8_t>& file, int* rate, std::vector<std::vector<std::int16_t>>* channels,
                     std::string* error) {
  std::vector<Chunk> list;
  if (!chunks(file, &list, error)) return false;
  SndStreamFormat format{};
  bool swap = false, haveHeader = false;
  channels->clear();
  for (const Chunk& c : list) {
    if (std::strcmp(c.tag, "SCHl") == 0) {
      if (haveHeader) break;  // the next item
      SndHeader header;
      SndSampleInfo info;
      if (!SND_parseStreamHeader(nullptr, c.body, c.size, &format, &header, &info, &swap)) {
        *error = "the stream header is refused";
        return false;
      }
      // Only the format is needed from here on.
      SND_headerRelease(&header);
      haveHeader = true;
      *rate = format.rate;
      // The clamped count sizes the offset table below, so a header with 0 channels still gives
      // one.
      channels->assign(std::clamp<int>(format.channels, 1, 6), {});
    } else if (std::strcmp(c.tag, "SCDl") == 0 && haveHeader) {
      const int n = static_cast<int>(channels->size());
      // The whole table must be there before any of its entries is read.
      if (c.size < 4u + 4u * static_cast<unsigned>(n)) {
        *error = "a data chunk is shorter than its offset table";
        return false;
      }
      // The top bit is not counted as part of the number; dumpSnd masks it in the same way.
      const auto count = static_cast<std::int32_t>(word(c.body, swap) & 0x7FFFFFFF);
      const std::uint32_t table = 4u + 4u * static_cast<unsigned>(n);
      for (int k = 0; k < n; ++k) {
        const std::uint32_t offset = word(c.body + 4 + 4 * k, swap);
        if (offset > c.size - table) {
          *error = "a data chunk's channel offset lies outside it";
          return false;
        }
        // A channel's data runs to the next channel's offset, and the last one's to the end of the
        // chunk: offsets 0 and 32 in 70 bytes of data give 32 and 38.
        const std::uint32_t next = k + 1 < n ? std::min(word(c.body + 8 + 4 * k, swap), c.size - table) : c.size - table;
        // Offsets that go backwards give an empty channel; the plain subtraction would wrap to a
        // huge length.
        const std::size_t bytes = next > offset ? next - offset : 0;
        if (!decodeChannel(format.codec, c.body + table + offset, bytes, count, format.codec == 10 && n == 1, n > 1,
                           &(*channels)[k], error))
          return false;
      }
    } else if (std::strcmp(c.tag, "SCEl") == 0 && haveHeader) {
      break;
    }
  }
  if (!haveHeader) {
    *error = "no stream header";
    return false;
  }
  return true;
}

// Decodes the sound's first patch only.
bool decodeSndBankSound(const std::vector<std::uint8_t>& bank, int sound, int* rate,
                        std::vector<std::vector<std::int16_t>>* channels, std::string* error) {
  SndTagReader r;
  if (!bankSound(bank, sound, &r, error)) return false;
  SndPatch p;
  SND_parsePatch(&r, &p);
  if (r.bad) {
    *error = "the sound's first patch is refused";
    return false;
  }
  const std::uint64_t size = std::min<std::uint64_t>(bank.size(), static_cast<std::uint64_t>(le32(&bank[8])) + le32(&bank[12]));
  *rate = p.rate;
  const int n = std::clamp(p.channels, 1, 6);
  channels->assign(static_cast<std::size_t>(n), {});
  for (int c = 0; c < n; ++c) {
    // Taken as unsigned, a negative offset becomes 2^31 or more and fails the test against the
    // size.
    const std::uint32_t at = static_cast<std::uint32_t>(p.dataOffset[c]);
    if (at >= size) {
      *error = "the sample data lies outside the bank";
      return false;
    }
    // Everything up to the end of the bank is offered, as the records do not give a byte length;
    // the sample count ends the decoding.
    if (!decodeChannel(p.codec, bank.data() + at, size - at, p.count, false, n > 1, &(*channels)[c], error))
      return false;
  }
  return true;
}

namespace {

void describePatch(const SndPatch& p, const std::uint8_t* bank, std::ostringstream& o) {
  std::int32_t ticks, level;
  // The int() casts make byte-sized fields print as numbers instead of characters.
  o << "    velocity " << int(p.velocityLow) << "-" << int(p.velocityHigh) << " key " << int(p.keyLow) << "-"
    << int(p.keyHigh) << " root " << p.rootKey << " tune " << p.tune << " volume " << p.volume << " (spread "
    << p.volumeSpread << ") pan " << p.pan << " (spread " << p.panSpread << ") pitch spread " << p.pitchSpread
    << " shared " << p.sharedPitchSpread << " priority " << p.priority << " send " << p.send << "\n";
  o << "    codec " << p.codec << " rate " << p.rate << " channels " << p.channels << " samples " << p.count
    << " loop " << p.loopStart << ".." << p.loopEnd << " voice type 0x" << std::hex << p.voiceType << std::dec
    << " data";
  // Clamped as in decodeSndBankSound, so a bad channel count does not index outside the offsets.
  for (int c = 0; c < std::clamp(p.channels, 1, 6); ++c) o << " " << p.dataOffset[c];
  o << "\n    envelope from " << p.initialLevel << ":";
  for (int k = 0; k < p.envelopeCount; ++k) {
    SND_patchEnvelopeSegment(p, k, &ticks, &level);
    o << " " << ticks << ":" << level;
  }
  o << "; volume modulation " << p.volumeModLength << " (start below " << p.volumeModStart << "), pitch modulation "
    << p.pitchModLength << " depth " << p.pitchModDepth << (p.pitchModRandomStart ? " random start" : "") << "\n";
  (void)bank;
}

}  // namespace

// Lists the chunks of a stream or the sounds and patches of a bank, without decoding samples.
// *text is set only on success.
bool dumpSnd(const std::vector<std::uint8_t>& file, std::string* text, std::string* error) {
  std::ostringstream o;
  if (isStream(file)) {
    std::vector<Chunk> list;
    if (!chunks(file, &list, error)) return false;
    // Kept across the chunks: the header sets it, and the sample counts of the data chunks after
    // it are read with it.
    bool swap = false;
    for (const Chunk& c : list) {
      o << c.tag << " " << c.size + 8 << " bytes";
      if (std::strcmp(c.tag, "SCHl") == 0) {
        SndStreamFormat format;
        SndHeader header;
        SndSampleInfo info;
        if (SND_parseStreamHeader(nullptr, c.body, c.size, &format, &header, &info, &swap)) {
          o << ": " << (swap ? "GSTR" : "PT") << " rate " << format.rate << " channels " << int(format.channels)
            << " codec " << int(format.codec) << " samples " << info.count;
          SND_headerRelease(&header);
        } else {
          o << ": refused";
        }
      } else if (std::strcmp(c.tag, "SCDl") == 0 && c.size >= 4) {
        o << ": " << (word(c.body, swap) & 0x7FFFFFFF) << " samples";
      }
      o << "\n";
    }
  } else {
    if (file.size() < 20) {
      *error = "neither a stream file nor a bank";
      return false;
    }
    const int count = file[6] | file[7] << 8;
    o << "bank of " << count << " sounds, " << (static_cast<std::uint64_t>(le32(&file[8])) + le32(&file[12]))
      << " bytes\n";
    for (int s = 0; s < count; ++s) {
      SndTagReader r;
      std::string why;
      // An empty or damaged sound is listed with the reason, and the listing goes on with the
      // next.
      if (!bankSound(file, s, &r, &why)) {
        o << "sound " << s << ": " << why << "\n";
        continue;
      }
      o << "sound " << s << "\n";
      bool more = true;
      for (int k = 0; more; ++k) {
        SndPatch p;
        // The result says whether another patch follows, but r.bad has to be tested first, as p is
        // not to be printed after a failed parse.
        more = SND_parsePatch(&r, &p);
        if (r.bad) {
          o << "  patch " << k << ": refused\n";
          break;
        }
        o << "  patch " << k << "\n";
        describePatch(p, file.data(), o);
      }
    }
  }
  *text = o.str();
  return true;
}

// A .wav source, with the extension in lower case, becomes a stream with the codec SndStreamSource
// has by default; any other file is read as bank text.
bool buildSound(const std::string& source, std::vector<std::uint8_t>* out, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!readFile(source, &bytes, error)) return false;
  const std::string ext = std::filesystem::path(source).extension().string();
  if (ext == ".wav") {
    SndStreamSource s;
    return readWav(bytes, &s.rate, &s.channels, error) && writeSndStream(s, out, error);
  }
  std::vector<SndSoundSource> sounds;
  // The WAV paths of a bank text are relative to the folder the text is in.
  const std::string folder = std::filesystem::path(source).parent_path().string();
  return parseSndBankText(std::string(bytes.begin(), bytes.end()), folder.empty() ? "." : folder, &sounds, error) &&
         writeSndBank(sounds, out, error);
}

// Returns 0 on success, 1 after printing *error* and 2 with the usage text. A branch that fails at
// its work drops out of the chain to the shared error message; wrong arguments jump to the usage.
int sndCommand(const std::vector<std::string>& a) {
  std::string error;
  std::vector<std::uint8_t> in, out;
  const std::size_t n = a.size();
  if (n >= 1 && a[0] == "play") {
    const int r = sndPlay(a);
    if (r >= 0) return r;
    goto usage;
  } else if (n >= 3 && a[0] == "make") {
    // make [--pcm16] SOURCE OUT
    const bool pcm = a[1] == "--pcm16";
    // Makes sure that source and output are both there, with the option or without.
    if (n != (pcm ? 4u : 3u)) goto usage;
    const std::string& source = a[pcm ? 2 : 1];
    bool ok;
    // Does not go through buildSound, since the codec has to be changed first; with --pcm16 the
    // source is therefore a WAV file and not a bank text.
    if (pcm) {
      SndStreamSource s;
      s.codec = 8;
      ok = readFile(source, &in, &error) && readWav(in, &s.rate, &s.channels, &error) &&
           writeSndStream(s, &out, &error);
    } else {
      ok = buildSound(source, &out, &error);
    }
    if (ok && writeFile(a[n - 1], out, &error)) return 0;
  } else if (n == 2 && a[0] == "dump") {
    std::string text;
    if (readFile(a[1], &in, &error) && dumpSnd(in, &text, &error)) {
      std::fputs(text.c_str(), stdout);
      return 0;
    }
  } else if ((n == 3 || n == 4) && a[0] == "wav") {
    // wav FILE OUT.wav [SOUND]
    int rate = 0;
    std::vector<std::vector<std::int16_t>> channels;
    std::int32_t sound = 0;
    bool ok = readFile(a[1], &in, &error);
    if (ok && isStream(in)) {
      // A sound number makes sense only for a bank, so for a stream the decoding is skipped and
      // the message set below.
      ok = n == 3 && decodeSndStream(in, &rate, &channels, &error);
      if (n != 3) error = "a stream file takes no sound number";
    } else if (ok) {
      // Without a number the bank's sound 0 is decoded.
      ok = (n == 3 || number(a[3], &sound)) && decodeSndBankSound(in, sound, &rate, &channels, &error);
    }
    if (ok) {
      writeWav(rate, channels, &out);
      if (writeFile(a[2], out, &error)) return 0;
    }
  } else {
    goto usage;
  }
  std::fprintf(stderr, "kova-data snd: %s\n", error.c_str());
  return 1;
usage:
  std::fprintf(stderr,
               "usage: kova-data snd make [--pcm16] SOURCE.wav|BANK.txt OUT\n"
               "       kova-data snd dump FILE\n"
               "       kova-data snd wav FILE OUT.wav [SOUND]\n"
               "       kova-data snd play FILE... [--wav OUT] [--seconds N] [--rate R] [--channels C]\n");
  return 2;
}

}  // namespace tools
