/*
 * Turns tagged records in memory into filled structs: patches of a sound bank and headers of audio
 * streams. SND_tagReaderInit sets a cursor, SND_readTag moves it record by record, and the parsers
 * store values by tag over defaults set beforehand. SND_parsePatch is repeated on one reader while
 * it returns true; false means the end or a refusal, which the reader's bad flag tells apart.
 * Patches and event records point into the source bytes, which must outlive them, while a stream
 * header owns heap copies of its pitch-shift data until SND_headerRelease.
 */
#include "audio/snd_tags.h"

#include <cstring>

#include "audio/dsp_units.h"
#include "audio/snd_heap.h"
#include "audio/snd_library.h"
#include "platform/print.h"

// Stored big-endian like an envelope from a bank, so SND_patchEnvelopeSegment reads both in the
// same way.
const std::uint8_t SND_DEFAULT_ENVELOPE[8] = {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 127};

void SND_tagReaderInit(SndTagReader* r, const void* data, std::uint32_t bytes) {
  std::memset(r, 0, sizeof *r);
  r->position = static_cast<const std::uint8_t*>(data);
  r->end = r->position + bytes;
}

namespace {

// Returns false so that a caller can mark the reader, print the reason and leave in one statement.
bool refuse(SndTagReader* r, const char* what) {
  r->bad = true;
  PRINT_alert("Sound data: %s; the record is refused\n", what);
  return false;
}

// The casts keep the shifts unsigned: a first byte of 0x80 or more would not fit a signed int once
// moved up by 24.
std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// A value of exactly the size a field needs, or nothing.
const std::int8_t* curve(const SndTagReader& r) {
  // Curves are indexed with 0 to 127, so a shorter value could be read past its end; null makes
  // the voice code do without a curve.
  if (r.length < 128) {
    PRINT_alert("Sound data: a curve of %u bytes (128 needed) is ignored\n", r.length);
    return nullptr;
  }
  return reinterpret_cast<const std::int8_t*>(r.data);
}

// The place of a tag in its table is the channel number. The numbers are not contiguous, so they
// are searched and not computed: tag 148 is found at place 2 and belongs to channel 2.
constexpr int kChannelData[6] = {136, 137, 148, 149, 162, 163};
constexpr int kPitchShift[6] = {152, 153, 154, 155, 164, 165};
constexpr int kAngle[6] = {156, 157, 158, 159, 166, 167};
constexpr int kLoopOffset[6] = {26, 38, 39, 40, 41, 42};

int channelOf(const int (&tags)[6], int tag) {
  for (int i = 0; i < 6; ++i)
    if (tags[i] == tag) return i;
  return -1;
}

}  // namespace

// Loops only to skip filler. The bytes FC 07 02 01 2C give tag 7, length 2 and value 0x012C = 300,
// with the position left after the 2C.
bool SND_readTag(SndTagReader* r) {
  for (;;) {
    if (r->position >= r->end) return refuse(r, "the records end without an end tag");
    std::uint8_t b = *r->position++;
    if (b == 0xFC) continue;
    if (b == 0xFF) return false;
    r->tag = b;
    if (b == 0xFD || b == 0xFE) {
      r->data = nullptr;
      r->length = 0;
      return true;
    }
    if (r->position >= r->end) return refuse(r, "a record's length runs past its data");
    std::uint32_t length = *r->position++;
    if (length == 0xFF) {
      // The bytes left are counted before the four-byte length is read, so a record cut off inside
      // its length is refused.
      if (r->end - r->position < 4) return refuse(r, "a record's length runs past its data");
      length = be32(r->position);
      r->position += 4;
    }
    // The length is compared with the bytes left and not added to the position first; a length
    // near 4 GB could otherwise carry the pointer beyond the buffer before the test.
    if (length > static_cast<std::uint32_t>(r->end - r->position))
      return refuse(r, "a record's value runs past its data");
    r->data = r->position;
    r->length = length;
    // Longer values are reached through data and length alone.
    if (length <= 4) r->value = SND_readBigEndian(r->data, static_cast<int>(length));
    r->position += length;
    return true;
  }
}

void SND_patchEnvelopeSegment(const SndPatch& p, int i, std::int32_t* ticks, std::int32_t* level) {
  const std::uint8_t* s = p.envelope + 8 * i;
  *ticks = static_cast<std::int32_t>(be32(s));
  *level = static_cast<std::int32_t>(be32(s + 4));
}

// Records may come in any order, and a repeated tag overwrites the earlier value, except for
// events, which are collected. On a bad record the patch is left partly filled.
bool SND_parsePatch(SndTagReader* r, SndPatch* p) {
  std::memset(p, 0, sizeof *p);
  p->start = r->position;
  p->velocityHigh = 127;
  p->keyHigh = 127;
  p->rootKey = 60;
  p->envelopeByte = -1;
  p->envelopeCount = 1;
  p->pan = 64;
  p->volume = 127;
  p->initialLevel = 127;
  p->unused37 = 1;
  p->channels = 1;
  p->rate = 22050;
  p->loopStart = -1;
  p->loopEnd = -1;
  p->codec = 10;
  p->envelope = SND_DEFAULT_ENVELOPE;
  std::uint32_t envelopeBytes = sizeof SND_DEFAULT_ENVELOPE;
  bool more = false;
  while (SND_readTag(r)) {
    int t = r->tag;
    std::int32_t v = r->value;
    if (t == 0xFE) {
      more = true;
      break;
    }
    int ch;
    switch (t) {
      case 1: p->velocityLow = static_cast<std::uint8_t>(v); break;
      case 2: p->velocityHigh = static_cast<std::uint8_t>(v); break;
      case 3: p->keyLow = static_cast<std::uint8_t>(v); break;
      case 4: p->keyHigh = static_cast<std::uint8_t>(v); break;
      case 6: p->priority = v; break;
      case 7: p->rootKey = v; break;
      case 8: p->envelopeByte = v; break;
      case 9: p->envelopeCount = v; break;
      case 10: p->bendRange = v; break;
      case 12: p->pan = v; break;
      case 13: p->panSpread = v; break;
      case 14: p->volume = v; break;
      case 15: p->volumeSpread = v; break;
      case 16: p->tune = static_cast<std::int16_t>(v); break;
      case 17: p->pitchSpread = static_cast<std::int16_t>(v); break;
      case 18: p->volumeCurve = curve(*r); break;
      case 19: p->send = v; break;
      // The first four event records are kept and later ones dropped, which keeps eventCount
      // within the array.
      case 20:
        if (p->eventCount < 4) p->events[p->eventCount++] = {r->data, r->length};
        break;
      case 23: p->bendCurve = curve(*r); break;
      // The size is remembered because the segment count has its own record, which may come before
      // or after this one; the two are matched after the loop.
      case 25:
        p->envelope = r->data;
        envelopeBytes = r->length;
        break;
      case 28: p->initialLevel = v; break;
      case 29: p->volumeMod = {r->data, r->length}; break;
      case 30: p->volumeModLength = v; break;
      case 31: p->volumeModStart = v; break;
      case 32: p->pitchMod = {r->data, r->length}; break;
      case 33: p->pitchModLength = v; break;
      case 34: p->pitchModDepth = static_cast<std::int16_t>(v); break;
      case 35: p->pitchModRandomStart = v; break;
      case 36: p->sharedPitchSpread = static_cast<std::int16_t>(v); break;
      case 37: p->unused37 = v; break;
      case 128: p->variant = v; break;
      case 130: p->channels = v; break;
      case 132:
        if (v != 0) p->rate = v;  // a rate of 0 would divide the voice timing later
        break;
      case 133: p->count = v; break;
      case 134: p->loopStart = v; break;
      case 135: p->loopEnd = v; break;
      case 138: p->unused138 = {r->data, r->length}; break;
      case 140: p->voiceType = static_cast<std::uint16_t>(v); break;
      case 160: p->codec = v; break;
      default:
        // Tags that exist once per channel are looked up here. Tag 39 is at place 2 of
        // kLoopOffset, so it fills loopOffset[2].
        if ((ch = channelOf(kLoopOffset, t)) >= 0) p->loopOffset[ch] = v;
        else if ((ch = channelOf(kChannelData, t)) >= 0) p->dataOffset[ch] = v;
        else if ((ch = channelOf(kPitchShift, t)) >= 0) p->pitchShift[ch] = {r->data, r->length};
        else if ((ch = channelOf(kAngle, t)) >= 0) p->angleOffset[ch] = static_cast<std::int16_t>(v);
        break;  // every other tag is read and ignored
    }
  }
  if (r->bad) return false;
  // Tables are never read past the bytes their records hold.
  if (p->envelopeCount < 0) p->envelopeCount = 0;
  // An envelope segment takes 8 bytes. A 20-byte envelope with a count of 3 is cut to 20 / 8 = 2
  // segments.
  if (static_cast<std::uint32_t>(p->envelopeCount) > envelopeBytes / 8)
    p->envelopeCount = static_cast<std::int32_t>(envelopeBytes / 8);
  // A negative or too large length becomes the size of the table. Without a length record it stays
  // 0, and the table is then not used as a modulation.
  if (p->volumeModLength < 0 || static_cast<std::uint32_t>(p->volumeModLength) > p->volumeMod.length)
    p->volumeModLength = static_cast<std::int32_t>(p->volumeMod.length);
  if (p->pitchModLength < 0 || static_cast<std::uint32_t>(p->pitchModLength) > p->pitchMod.length)
    p->pitchModLength = static_cast<std::int32_t>(p->pitchMod.length);
  return more;
}

// Overwrites the pitchShift pointers without freeing them, so a header that still holds copies has
// to go through SND_headerRelease first.
void SND_headerDefaults(SndHeader* h) {
  std::memset(h, 0, sizeof *h);
  h->volume = 127;
  h->pan = 64;
}

namespace {

// The stream format, and the plain layout's angles for the channel count.
void setFormat(SndStreamFormat* format, SndHeader* h, std::int32_t rate, std::int32_t channels, std::int32_t codec) {
  format->rate = static_cast<std::uint16_t>(rate);
  format->channels = static_cast<std::uint8_t>(channels);
  format->codec = static_cast<std::uint8_t>(codec);
  // A channel count outside 1 to 6 takes row 1, which keeps the lookup inside the table.
  int row = channels >= 1 && channels <= 6 ? channels : 1;
  for (int i = 0; i < 6; ++i) h->angles[i] = g_snd.channelLayouts[row][i];
}

// The tags both header kinds take: format, sample count and event records.
struct HeaderFormat {
  std::int32_t channels = 1, rate, codec = 10;
  int events = 0;
};
// Returns whether the tag was one of the shared ones, so that readPt tries its own tags only on
// the rest. Event pointers refer to the source bytes.
bool commonTag(const SndTagReader& r, HeaderFormat* f, SndHeader* h, SndSampleInfo* info) {
  switch (r.tag) {
    case 130: f->channels = r.value; return true;
    case 132:
      // The format keeps the rate's 16 bits (a 2-byte 44100 reads as negative),
      // and a rate of 0 would divide the stream timing later: a value whose 16
      // bits are 0 leaves the kind's default.
      if ((r.value & 0xFFFF) != 0) f->rate = r.value & 0xFFFF;
      return true;
    case 160: f->codec = r.value; return true;
    case 133: info->count = r.value; return true;
    case 20:
      if (f->events < 4) {
        h->events[f->events] = r.data;
        h->eventLength[f->events++] = r.length;
      }
      return true;
    default: return false;
  }
}

bool readGstr(const std::uint8_t* header, std::uint32_t bytes, SndStreamFormat* format, SndHeader* h,
              SndSampleInfo* info) {
  // The records start after the first 8 bytes, and the caller has checked that there are that
  // many.
  SndTagReader r;
  SND_tagReaderInit(&r, header + 8, bytes - 8);
  HeaderFormat f;
  f.rate = 48000;
  while (SND_readTag(&r) && r.tag != 0xFE) commonTag(r, &f, h, info);
  if (r.bad) return false;
  // Set after the loop because these are fixed for this kind of header. The type 0x04 passes the
  // mask test in SND_parseStreamHeader, so the base is recorded.
  h->voiceType = 0x04;
  h->variant = 2;
  setFormat(format, h, f.rate, f.channels, f.codec);
  return true;
}

bool readPt(const std::uint8_t* header, std::uint32_t bytes, SndStreamFormat* format, SndHeader* h,
            SndSampleInfo* info) {
  SndTagReader r;
  SND_tagReaderInit(&r, header + 4, bytes - 4);
  HeaderFormat f;
  f.rate = 22050;
  // Angle records are held back here: setFormat overwrites h->angles with the layout row, and the
  // channel count that picks the row may come after them.
  std::int16_t offsets[6] = {};
  while (SND_readTag(&r) && r.tag != 0xFE) {
    if (commonTag(r, &f, h, info)) continue;
    int t = r.tag, ch;
    switch (t) {
      case 16: h->tune = static_cast<std::int16_t>(r.value); break;
      case 6: h->tag6 = static_cast<std::int8_t>(r.value); break;
      case 19: h->send = static_cast<std::uint8_t>(r.value); break;
      case 10: h->bendRange = static_cast<std::uint8_t>(r.value); break;
      case 128: h->variant = static_cast<std::uint8_t>(r.value); break;
      case 140: h->voiceType = static_cast<std::uint16_t>(r.value); break;
      default:
        if ((ch = channelOf(kChannelData, t)) >= 0) {
          info->offset[ch] = static_cast<std::uint32_t>(r.value);
        } else if ((ch = channelOf(kAngle, t)) >= 0) {
          offsets[ch] = static_cast<std::int16_t>(r.value);
        } else if ((ch = channelOf(kPitchShift, t)) >= 0 && r.length > 0) {
          // A repeated record for the same channel replaces the earlier copy, which would
          // otherwise leak. If the allocation fails the header is still accepted, with a null
          // pointer and length 0 for that channel.
          SND_heapFree(h->pitchShift[ch]);
          h->pitchShift[ch] = SND_heapAlloc(r.length);
          h->pitchShiftLength[ch] = h->pitchShift[ch] ? r.length : 0;
          if (h->pitchShift[ch]) std::memcpy(h->pitchShift[ch], r.data, r.length);
        }
        break;
    }
  }
  // Copies made before the bad record are given back, so a refused header owns nothing.
  if (r.bad) {
    SND_headerRelease(h);
    return false;
  }
  setFormat(format, h, f.rate, f.channels, f.codec);
  // The sum is an angle in 65536ths of a turn and wraps: 24576 + 16384 = 40960 is stored as
  // -24576.
  for (int i = 0; i < 6; ++i) h->angles[i] = static_cast<std::int16_t>(h->angles[i] + offsets[i]);
  return true;
}

}  // namespace

bool SND_parseStreamHeader(const std::uint8_t* base, const std::uint8_t* header, std::uint32_t bytes,
                           SndStreamFormat* format, SndHeader* h, SndSampleInfo* info, bool* swap) {
  SND_headerDefaults(h);
  std::memset(info, 0, sizeof *info);
  *format = {22050, 1, 10};
  // The size is tested before the compare, and 8 is also what readGstr skips, so its bytes - 8
  // cannot go below zero.
  bool gstr = bytes >= 8 && std::memcmp(header, "GSTR", 4) == 0;
  *swap = gstr;
  bool ok;
  if (gstr) {
    format->rate = 48000;
    ok = readGstr(header, bytes, format, h, info);
  } else if (bytes >= 4) {
    ok = readPt(header, bytes, format, h, info);
  } else {
    PRINT_alert("Sound data: a stream header of %u bytes is refused\n", bytes);
    ok = false;
  }
  // The base is kept for a type of 0 or one with a bit of 0x14 set; for other types it stays null
  // and the offsets have nothing to count from.
  if (ok && (h->voiceType == 0 || (h->voiceType & 0x14))) info->base = base;
  return ok;
}

// Pointers and lengths are cleared along with the memory, so a later release or a replacing record
// does not free a copy twice.
void SND_headerRelease(SndHeader* h) {
  for (int i = 0; i < 6; ++i) {
    SND_heapFree(h->pitchShift[i]);
    h->pitchShift[i] = nullptr;
    h->pitchShiftLength[i] = 0;
  }
}
