/*
 * Turns queued chunk items into sample blocks for one voice per stream and tracks how much of each
 * has been played. SND_streamService pulls chunks from the reader: a header sets the format and
 * starts, keeps or switches the voice, and a data chunk becomes a ring slot. The decoders call
 * nextChunk and consumed through the hooks; these only move ring counters and queue events.
 * SND_streamDeliverEvents later applies those events, returning chunks to the reader and retiring
 * finished items. A chunk has one holder at a time, so every path that takes one must either
 * release it or put it in the ring.
 */
#include "audio/snd_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/snd_decoders.h"
#include "audio/snd_heap.h"
#include "audio/snd_tags.h"
#include "audio/snd_voice.h"
#include "platform/cpu.h"
#include "platform/file.h"
#include "platform/fileio.h"
#include "platform/print.h"
#include "platform/stream.h"
#include "platform/wstr.h"

namespace {

// The first file byte is the lowest byte of each constant, so tags are compared with a
// little-endian read even for items whose data words are big-endian.
constexpr std::uint32_t kTagHeader = 0x6C484353;  // "SCHl"
constexpr std::uint32_t kTagData = 0x6C444353;    // "SCDl"
constexpr std::uint32_t kTagEnd = 0x6C454353;     // "SCEl"
// Data chunks taken in one service pass while no voice limits the count through its ring.
constexpr int kServiceBudget = 8;
constexpr int kPlayedNodesPerCall = 200;

// One data chunk as the decoders see it: the data pointers aim into the chunk itself, so the chunk
// must stay unreleased while a channel may still read its part.
struct RingSlot {
  std::uint32_t sequence;
  std::uint32_t word;  // sample count, bit 31 the data-started flag
  const std::uint8_t* data[6];
  std::int32_t bytes[6];
  void* chunk;
};

// Ring state of the playing voice. Each channel has its own read position, because channels take
// blocks independently; writing and releasing have one position for all of them.
struct StreamVoice {
  std::int32_t voice;  // handle, -1 none, -9 a failed start
  std::uint32_t sequence;
  std::int32_t released;  // blocks released
  std::int32_t taken[6];  // blocks taken per channel
  std::int32_t ringSize;
  std::int32_t readIndex[6];
  std::int32_t pending[6];
  std::int32_t writeIndex;
  std::int32_t releaseIndex;
  std::int32_t queued;  // samples handed to the voice and not yet played
  // The one channel whose consumed reports count. Without it, a stereo stream would count each
  // sample twice.
  std::int32_t reporting;
  std::int32_t channels;
  RingSlot* ring;
};

// Work put off by the decoder hooks. The stream is held as an index, not a pointer, so an event
// for a destroyed stream finds an empty slot and is skipped.
struct Event {
  std::uint16_t kind;  // 1 release a block, 0 samples played
  std::uint16_t stream;
  std::int32_t samples;
  void* chunk;
};

// One queue shared by all streams; SND_streamDeliverEvents empties it.
Event g_events[SND_STREAM_EVENTS];
int g_eventCount = 0;
std::uint32_t g_eventsDropped = 0;
// Maps a mixer channel voice to the index of the stream playing on it, -1 for none. This is how
// the hooks, which get only a bus number, find their stream.
std::int8_t g_busStream[256];
bool g_busMapReady = false;

}  // namespace

// A stream's whole state. It sits at the start of the caller's memory block, followed by its chunk
// nodes and its ring slots.
struct SndStream {
  StreamReader* buffer;
  // Nonzero when the reader belongs to the caller: it is then neither cancelled on a stop nor
  // closed on destroy.
  std::uint8_t external;
  std::uint16_t state;  // 0 idle, 1 playing, 2 format switch pending
  // Grows by 256 per queued item and forms the upper part of the chunk handle. A stop leaves it
  // alone, so a handle from before the stop does not match a newer item.
  std::int32_t counter;
  // pending is the format of the last parsed header; it becomes current when the voice can change
  // to it. A current rate of 0 means no header has been accepted yet.
  SndStreamFormat current, pending;
  SndHeader currentHeader, pendingHeader;
  SND_PLAYPARAMS params;
  SndList queued, free;
  // The item whose chunks are being fed. It can be further back than the front of the queue, which
  // is the item being heard.
  SndChunkNode* node;  // the current item
  StreamVoice voice;
};

namespace {

SndStream* g_streams[SND_MAX_STREAMS];
int g_streamCount = 0;

// The map has to start at -1, since the zeros of static storage would name stream 0 for each bus.
void mapBuses() {
  if (g_busMapReady) return;
  std::memset(g_busStream, -1, sizeof g_busStream);
  g_busMapReady = true;
}

SndStream* streamAt(int index) {
  if (index < 0 || index >= SND_MAX_STREAMS) return nullptr;
  return g_streams[index];
}

std::uint32_t word(const std::uint8_t* p, bool bigEndian) {
  return bigEndian ? BYTES_readBE(p, 4) : BYTES_readLE(p, 4);
}

void queueEvent(int kind, int stream, std::int32_t samples, void* chunk) {
  if (g_eventCount >= SND_STREAM_EVENTS) {
    ++g_eventsDropped;  // no room: dropped and counted, never written past the queue
    return;
  }
  g_events[g_eventCount++] = {static_cast<std::uint16_t>(kind), static_cast<std::uint16_t>(stream), samples, chunk};
}

SndChunkNode* firstQueued(SndStream* s) { return reinterpret_cast<SndChunkNode*>(s->queued.head); }

// Moves a finished or abandoned item to the free list. The current pointer is cleared with it,
// because the node may soon be reused for another item.
void retire(SndStream* s, SndChunkNode* n) {
  SND_listRemove(&s->queued, &n->link);
  SND_listPushBack(&s->free, &n->link);
  if (s->node == n) s->node = nullptr;
}

// Spreads played samples over the queue from the front. With 100 unplayed in the first item and
// 500 in the second, a report of 300 takes 100 from the first and 200 from the second.
void played(SndStream* s, std::int32_t samples) {
  SndChunkNode* n = firstQueued(s);
  for (int k = 0; n && samples > 0 && k < kPlayedNodesPerCall; ++k) {
    // Read before the node can be retired, since retiring relinks it into the free list.
    auto* next = reinterpret_cast<SndChunkNode*>(n->link.next);
    const std::int32_t take = std::min(samples, n->unplayed);
    n->played += take;
    n->unplayed -= take;
    samples -= take;
    // An item leaves only when its header's full sample count has been played; one that has merely
    // run out of fed blocks stays queued for more.
    if (n->dataStarted && n->played >= n->count) retire(s, n);
    n = next;
  }
}

// The decoders' side: a channel's next block and what it played.
bool nextChunk(int bus, int channel, SndStreamChunk* out) {
  if (bus < 0 || bus > 255 || channel < 0 || channel > 5) return false;
  SndStream* s = streamAt(g_busStream[bus]);
  if (!s) return false;
  StreamVoice& v = s->voice;
  // Nothing is waiting for this channel, even if others still have blocks.
  if (v.pending[channel] <= 0) return false;
  const RingSlot& slot = v.ring[v.readIndex[channel]];
  out->data = slot.data[channel];
  out->bytes = slot.bytes[channel];
  out->word = slot.word;
  v.readIndex[channel] = (v.readIndex[channel] + 1) % v.ringSize;
  --v.pending[channel];
  ++v.taken[channel];
  // A block is done once every channel has moved past it.
  std::int32_t least = v.taken[0];
  for (int c = 1; c < v.channels; ++c) least = std::min(least, v.taken[c]);
  // The block taken last stays held, as its channel may still be decoding from it. With two
  // channels and none released, taken counts of 2 and 1 release nothing; 2 and 2 release the first
  // block.
  while (least > v.released + 1) {
    // The release goes through the event queue instead of calling the reader from here.
    // releaseIndex advances at once, so stopVoice does not hand the same chunk back a second time.
    queueEvent(1, g_busStream[bus], 0, v.ring[v.releaseIndex].chunk);
    v.releaseIndex = (v.releaseIndex + 1) % v.ringSize;
    ++v.released;
  }
  return true;
}

// Lowers the voice's sample count at once, while the per-item counts wait for the event to be
// delivered.
void consumed(int bus, int channel, int samples) {
  if (bus < 0 || bus > 255) return;
  SndStream* s = streamAt(g_busStream[bus]);
  if (!s || channel != s->voice.reporting) return;
  s->voice.queued -= samples;
  queueEvent(0, g_busStream[bus], samples, nullptr);
}

// Clears the bus entries listed in the voice's record. The low byte of a handle is the index into
// the voice table.
void unmapVoice(int handle) {
  if (handle < 0 || !g_snd.voices) return;
  const SndVoice& v = g_snd.voices[handle & 0xFF];
  for (int c = 0; c < v.channels && c < 6; ++c)
    if (v.channelVoices[c] >= 0 && v.channelVoices[c] < 256) g_busStream[v.channelVoices[c]] = -1;
}

// Stops the voice and gives back every block still held.
void stopVoice(SndStream* s) {
  StreamVoice& v = s->voice;
  if (v.voice >= 0) {
    // Unmapped before the stop, while the record is still this voice's; from here on the hooks no
    // longer find the stream through these buses.
    unmapVoice(v.voice);
    SND_voiceStop(v.voice);
  }
  // Events already queued are applied now: their chunks are past releaseIndex and would be missed
  // by the walk below, and their played samples still belong to the items in the queue.
  SND_streamDeliverEvents();
  // Chunks still in the ring are handed back to either kind of buffer: a
  // cancel does not reclaim a chunk its reader holds, so the buffer would
  // run out of items after a few stops.
  for (int k = v.releaseIndex; k != v.writeIndex; k = (k + 1) % v.ringSize)
    if (v.ring[k].chunk) STRM_releaseChunk(s->buffer, v.ring[k].chunk);
  RingSlot* ring = v.ring;
  const std::int32_t size = v.ringSize;
  // Clears all counters and positions; only the ring's memory and size survive, since they belong
  // to the stream and not to one voice.
  std::memset(&v, 0, sizeof v);
  v.ring = ring;
  v.ringSize = size;
  v.voice = -1;
}

// Starts a voice from the current format and the stored parameters, then maps its buses to this
// stream. Setter values given while no voice was running take effect here.
void startVoice(SndStream* s, int index) {
  SndLayerStart p;
  p.type = s->currentHeader.voiceType;
  p.channels = s->current.channels;
  p.priority = 101;
  p.sampleRate = s->current.rate;
  p.codec = s->current.codec;
  p.count = 0;  // a stream: the source takes its blocks through the hooks
  p.variant = s->currentHeader.variant;
  p.volume = s->params.volume;
  p.bend = s->params.bend;
  p.channelVolume = s->params.channelVolume;
  p.send = s->params.send;
  p.soundSend = s->currentHeader.send;
  p.azimuth = static_cast<std::int16_t>(s->params.azimuth);
  p.pitchFactor = s->params.pitchFactor;
  p.pitchShiftRatio = static_cast<std::int16_t>(s->params.pitchShiftRatio);
  p.lowPassHz = s->params.lowPassHz;
  p.highPassHz = s->params.highPassHz;
  p.pitchCents = s->currentHeader.tune;
  p.bendRange = s->currentHeader.bendRange;
  const int handle = SND_voiceStartLayer(p);
  StreamVoice& v = s->voice;
  v.channels = std::clamp<int>(s->current.channels, 1, 6);
  if (handle < 0) {
    v.voice = -9;  // the data stays queued and nothing plays
    s->state = 1;
    return;
  }
  v.voice = handle;
  const SndVoice& voice = g_snd.voices[handle & 0xFF];
  int highest = -1;
  for (int c = 0; c < v.channels; ++c) {
    const int bus = voice.channelVoices[c];
    if (bus < 0 || bus > 255) continue;
    g_busStream[bus] = static_cast<std::int8_t>(index);
    // The channel on the highest bus becomes the reporting one.
    if (bus > highest) {
      highest = bus;
      v.reporting = c;
    }
  }
  s->state = 1;
}

// Estimates the data rate used to turn buffered bytes into time. For codec 4 at 44100 Hz with two
// channels, r is 88200 and 88200 * 51 >> 8 gives 17571. An unlisted codec gives 0, which also
// switches off the start delay in waits.
int codecBytesPerSecond(const SndStreamFormat& f) {
  const std::int32_t r = static_cast<std::int32_t>(f.rate) * f.channels;
  switch (f.codec) {
    case 4: return r * 51 >> 8;
    case 8: return 2 * r;
    case 9: return r;
    case 10: return r * 136 >> 8;
    case 22: return r * 102 >> 8;
    case 16:
    case 23: return 8 * f.channels;
    default: return 0;
  }
}

// Whether the next item can continue on the running voice. Only what the voice is built from is
// compared; sample counts and tuning are not.
bool sameFormat(const SndStream* s) {
  return s->current.rate == s->pending.rate && s->current.channels == s->pending.channels &&
         s->current.codec == s->pending.codec && s->currentHeader.variant == s->pendingHeader.variant &&
         s->currentHeader.voiceType == s->pendingHeader.voiceType;
}

// Moves the pending header to current. Clearing the pending copy hands over ownership, so a later
// release of it cannot free what current now holds. The pending format stays, as
// SND_streamPosition reads its rate.
void takePending(SndStream* s) {
  SND_headerRelease(&s->currentHeader);
  s->current = s->pending;
  s->currentHeader = s->pendingHeader;
  std::memset(&s->pendingHeader, 0, sizeof s->pendingHeader);
}

// An item whose chunks do not fit ends here: its rest is dropped.
void endItem(SndStream* s, SndChunkNode* n, const char* why) {
  // The reader item is cancelled along with the node, so that its remaining chunks are not fed to
  // the item after it.
  PRINT_alert("Sound stream: %s; the item ends\n", why);
  if (!n) return;
  STRM_cancelItem(s->buffer, n->item);
  retire(s, n);
}

// Opens the next item: parses the header, stores its totals in the node and decides what happens
// to the voice. Returns false when the header is unusable and the item was dropped.
bool header(SndStream* s, int index, std::uint8_t* chunk, std::uint32_t size) {
  // The new item is the one after the current node. Without a current node, as after a retire, or
  // without a successor, it is the front of the queue.
  SndChunkNode* n = s->node ? reinterpret_cast<SndChunkNode*>(s->node->link.next) : firstQueued(s);
  if (!n) n = firstQueued(s);
  s->node = n;
  SndSampleInfo info{};
  bool swap = false;
  SND_headerRelease(&s->pendingHeader);
  const bool ok = size >= 8 && SND_parseStreamHeader(chunk, chunk + 8, size - 8, &s->pending, &s->pendingHeader,
                                                      &info, &swap);
  // Parsing is finished, so the chunk goes back here once for all the ways out below.
  STRM_releaseChunk(s->buffer, chunk);
  if (!ok || s->pending.rate == 0 || s->pending.channels < 1 || s->pending.channels > 6) {
    endItem(s, n, "a header chunk does not fit");
    return false;
  }
  if (n) {
    n->count = info.count;
    n->dataStarted = 0;
    n->bigEndian = swap ? 1 : 0;
    n->bytesPerSecond = codecBytesPerSecond(s->pending);
  }
  const bool voiceUp = s->voice.voice >= 0 && !SND_voiceFinished(s->voice.voice);
  // Same format: the running voice carries on and the items join without a restart. A new voice is
  // needed only if the old one has finished.
  if (s->current.rate && sameFormat(s)) {
    SND_headerRelease(&s->pendingHeader);
    if (!voiceUp) startVoice(s, index);
  } else if (s->current.rate && voiceUp) {
    // The old voice still has samples of another format to play. serviceStream reads no further
    // chunks until they are drained, then makes the switch.
    s->state = 2;
  } else {
    // First header, or the old voice is gone: the format can change at once. stopVoice comes
    // before startVoice, because it clears the ring positions and the bus mapping of the old
    // voice.
    takePending(s);
    stopVoice(s);
    startVoice(s, index);
  }
  return true;
}

// A data chunk becomes a block of the stream voice; false when it ends its item.
bool data(SndStream* s, std::uint8_t* chunk, std::uint32_t size) {
  SndChunkNode* n = s->node;
  const int channels = std::clamp<int>(s->current.channels, 1, 6);
  const bool big = n && n->bigEndian;
  // The body starts with a sample count and one offset per channel, four bytes each. For stereo
  // the table is 12 bytes, so with the 8-byte chunk head the smallest accepted chunk is 20 bytes.
  const std::uint32_t table = 4u + 4u * static_cast<std::uint32_t>(channels);
  if (!n || size < 8 + table) {
    STRM_releaseChunk(s->buffer, chunk);
    endItem(s, n, "a data chunk is shorter than its offset table");
    return false;
  }
  std::uint8_t* body = chunk + 8;
  const std::uint32_t room = size - 8 - table;
  // Bit 31 is masked off because the slot's word uses it for the data-started flag.
  const std::int32_t count = static_cast<std::int32_t>(word(body, big) & 0x7FFFFFFF);
  if (count == 0) {
    STRM_releaseChunk(s->buffer, chunk);
    return true;
  }
  RingSlot slot{};
  for (int c = 0; c < channels; ++c) {
    const std::uint32_t offset = word(body + 4 + 4 * c, big);
    // A channel's data ends where the next one's begins, and the last one's at the end of the
    // chunk. A stereo chunk of 100 bytes has room 80; offsets 0 and 40 give each channel 40 bytes.
    const std::uint32_t next = c + 1 < channels ? word(body + 8 + 4 * c, big) : room;
    // Both ends must lie inside the chunk and in order; otherwise the unsigned difference below
    // would wrap to a huge length.
    if (offset > room || next > room || next < offset) {
      STRM_releaseChunk(s->buffer, chunk);
      endItem(s, n, "a data chunk's channel offsets do not fit");
      return false;
    }
    slot.data[c] = body + table + offset;
    slot.bytes[c] = static_cast<std::int32_t>(next - offset);
  }
  StreamVoice& v = s->voice;
  // The flag is still clear for an item's first block and set for those after it, so the first
  // block can be told apart.
  slot.word = static_cast<std::uint32_t>(count) | (n->dataStarted ? 0x80000000u : 0u);
  slot.chunk = chunk;
  slot.sequence = v.sequence++;
  v.ring[v.writeIndex] = slot;
  // One block adds one pending entry to each channel, since a slot carries the data of them all.
  for (int c = 0; c < channels; ++c) ++v.pending[c];
  v.writeIndex = (v.writeIndex + 1) % v.ringSize;
  v.queued += count;
  n->unplayed += count;
  n->dataStarted = 1;
  return true;
}

// Holds an item back until enough of it is buffered. Its data rate is known only after its header,
// so the header is always read first. A negative delay holds the item for as long as it stays
// negative.
bool waits(SndStream* s) {
  SndChunkNode* n = s->node;
  if (!n || n->bytesPerSecond == 0) return false;
  if (n->startDelay < 0) return true;
  if (n->startDelay == 0) return false;
  const std::int64_t buffered = std::min<std::int32_t>(STRM_buffered(s->buffer), 4000000);
  // At 17571 bytes per second and a delay of 500 ms, 8000 buffered bytes are 455 ms and wait,
  // while 9000 are 512 ms and start. If the reader is no longer reading, the amount may never be
  // reached, so the item starts anyway.
  if (buffered * 1000 / n->bytesPerSecond < n->startDelay && STRM_state(s->buffer) == STRM_READING) return true;
  // The delay applies once: a buffer that later runs low does not pause the item again.
  n->startDelay = 0;
  return false;
}

// The slowest channel decides how full the ring is, since a slot stays in use until every channel
// has passed it.
int maxPending(const StreamVoice& v) {
  int most = 0;
  for (int c = 0; c < 6; ++c) most = std::max(most, v.pending[c]);
  return most;
}

// Feeds one stream: finishes a waiting format switch, honours the start delay, then moves chunks
// from the reader to the ring up to the budget. The caller holds the lock.
void serviceStream(SndStream* s, int index) {
  if (!s->queued.head) return;
  if (s->state == 2) {
    // The samples left are in the old format and need the old voice. The switch goes ahead once
    // they are played or the voice has ended.
    if (s->voice.queued > 0 && s->voice.voice >= 0 && !SND_voiceFinished(s->voice.voice)) return;
    takePending(s);
    stopVoice(s);
    startVoice(s, index);
  }
  if (waits(s)) return;
  int budget = kServiceBudget;
  if (s->state == 1 && s->voice.voice >= 0) {
    // One slot is kept back for the block that was taken last and is still held. A ring of 8 with
    // 5 pending accepts 2 more blocks.
    budget = s->voice.ringSize - maxPending(s->voice) - 1;
    if (budget <= 0) return;
  }
  while (budget > 0 && s->queued.head) {
    auto* chunk = static_cast<std::uint8_t*>(STRM_nextChunk(s->buffer));
    if (!chunk) return;
    const std::uint32_t tag = BYTES_readLE(chunk, 4);
    // The length is the low 24 bits of the second word, and includes the 8-byte chunk head.
    const std::uint32_t size = BYTES_readLE(chunk + 4, 4) & 0xFFFFFF;
    if (tag == kTagData) {
      // Data before any accepted header has no format to be decoded with, so it is discarded.
      if (!s->current.rate) {
        STRM_releaseChunk(s->buffer, chunk);
        continue;
      }
      if (!data(s, chunk, size)) return;
      --budget;
    } else if (tag == kTagHeader) {
      header(s, index, chunk, size);
      // Stops after a header so that the next pass checks the format switch and the new item's
      // start delay before any of its data is read.
      return;
    } else {
      STRM_releaseChunk(s->buffer, chunk);
      // An item that ends without data has no samples whose playing would retire it in played, so
      // it is retired here.
      if (tag == kTagEnd && s->node && !s->node->dataStarted) retire(s, s->node);
    }
  }
}

// Returns the stream to idle with all nodes free. The voice stops first, so the chunks in its ring
// are given back before the reader's items are cancelled.
void resetStream(SndStream* s) {
  stopVoice(s);
  if (!s->external) STRM_cancelAll(s->buffer);
  SND_headerRelease(&s->currentHeader);
  SND_headerRelease(&s->pendingHeader);
  while (SndNode* n = SND_listPopFront(&s->queued)) SND_listPushBack(&s->free, n);
  s->node = nullptr;
  s->state = 0;
  std::memset(&s->current, 0, sizeof s->current);
  std::memset(&s->pending, 0, sizeof s->pending);
}

}  // namespace

int SND_streamRecordSize(int chunkNodes, int ringSlots) {
  if (chunkNodes < 0 || ringSlots < 0) return 0;
  return static_cast<int>(sizeof(SndStream) + static_cast<std::size_t>(chunkNodes) * sizeof(SndChunkNode) +
                          static_cast<std::size_t>(ringSlots) * sizeof(RingSlot));
}

// Bytes for a stream with its own reader: the record, up to 63 bytes lost to alignment, and the
// reader's own needs.
int SND_streamBufferSize(int chunkNodes, int ringSlots) {
  return SND_streamRecordSize(chunkNodes, ringSlots) + 64 +
         static_cast<int>(STRM_size(chunkNodes + 2, 1, 1) + STRM_MIN_RING);
}

// Builds the stream inside the caller's memory, which has to stay valid until the stream is
// destroyed. Returns the stream index, or an error code. The slot is claimed only after the last
// check, so a failed call leaves the table unchanged.
int SND_streamCreate(const SND_PLAYPARAMS* params, int chunkNodes, int ringSlots, void* memory, int memorySize,
                     StreamReader* external, bool useExternal) {
  if (!g_snd.initialised) return SND_ERR_NOT_INITIALISED;
  mapBuses();
  int index = -1;
  for (int i = 0; i < SND_MAX_STREAMS && i < g_snd.settings.streamSlots; ++i)
    if (!g_streams[i]) {
      index = i;
      break;
    }
  // A ring needs two slots at least: with one kept back, a single slot would never accept a block.
  if (index < 0 || !memory || chunkNodes < 1 || ringSlots < 2 || (useExternal && !external)) return SND_ERR_NOTHING_FREE;
  const int own = SND_streamRecordSize(chunkNodes, ringSlots);
  if (memorySize < own) return SND_ERR_NOTHING_FREE;
  auto* base = static_cast<std::uint8_t*>(memory);
  std::memset(base, 0, static_cast<std::size_t>(own));
  auto* s = new (base) SndStream{};
  auto* nodes = reinterpret_cast<SndChunkNode*>(base + sizeof(SndStream));
  SND_listInit(&s->queued);
  SND_listInit(&s->free);
  for (int i = 0; i < chunkNodes; ++i) SND_listPushBack(&s->free, &nodes[i].link);
  s->voice.ring = reinterpret_cast<RingSlot*>(nodes + chunkNodes);
  s->voice.ringSize = ringSlots;
  s->voice.voice = -1;
  if (useExternal) {
    s->buffer = external;
    s->external = 1;
  } else {
    auto at = reinterpret_cast<std::uintptr_t>(base + own);
    // Rounds up to the next multiple of 64, for example 1000 to 1024. The skipped bytes are taken
    // off the size passed to the reader.
    const std::uintptr_t aligned = (at + 63) & ~std::uintptr_t{63};
    const std::intptr_t left = static_cast<std::intptr_t>(memorySize) - static_cast<std::intptr_t>(aligned -
                               reinterpret_cast<std::uintptr_t>(base));
    if (left <= 0) return SND_ERR_NOTHING_FREE;
    s->buffer = STRM_create(chunkNodes + 2, 1, 1, reinterpret_cast<void*>(aligned), static_cast<std::size_t>(left));
    if (!s->buffer) return SND_ERR_NOTHING_FREE;
    STRM_setLowWater(s->buffer, STRM_ringSize(s->buffer) / 3);
  }
  s->params = *params;
  // The service and the decoder hooks are shared, so they are installed with the first stream and
  // removed with the last.
  if (g_streamCount++ == 0) {
    SND_addService(SND_streamService);
    g_sndStreamHooks = {nextChunk, consumed};
  }
  g_streams[index] = s;
  resetStream(s);
  return index;
}

int SND_streamCreateDefault(const SND_PLAYPARAMS* params, int chunkNodes, int ringSlots, void* memory,
                            int memorySize) {
  return SND_streamCreate(params, chunkNodes, ringSlots, memory, memorySize, nullptr, false);
}

namespace {

// Bytes of the chunked sound from offset of a file, up to and including its
// end chunk (or the file's last whole chunk): the platform reads a file item
// of a given size only. 0 when the file does not open or holds no chunk there.
std::int32_t fileItemBytes(const char* name, std::int32_t offset) {
  std::int32_t handle = 0;
  if (!name || offset < 0 || !FILE_open(name, FILEIO_READONLY, FILE_DEFAULT_PRIORITY, &handle)) return 0;
  std::int64_t at = offset;
  // Offsets are 32-bit for FILE_read, which bounds the walk, and the chunk limit bounds it for a
  // file of many tiny chunks.
  for (int chunks = 0; chunks < 1000000 && at <= 0x7FFFFFF0; ++chunks) {
    std::uint8_t head[8];
    if (FILE_read(handle, static_cast<std::int32_t>(at), head, 8) != 8) break;
    const std::uint32_t tag = head[0] | head[1] << 8 | head[2] << 16 | static_cast<std::uint32_t>(head[3]) << 24;
    const std::uint32_t bytes = head[4] | head[5] << 8 | head[6] << 16;
    // A chunk's length counts its own head, so a smaller value cannot be a chunk, and zero would
    // keep the walk in place.
    if (bytes < 8) break;
    at += bytes;
    if (tag == kTagEnd) break;
  }
  FILE_close(handle);
  return at - offset > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(at - offset);
}

// Shared path of the queue calls: takes a free node, gives the source to the reader, then appends
// the node. Returns a positive chunk handle or an error code.
int queueItem(int stream, int startDelayMs, const void* source, std::int32_t offset, std::int32_t size, int kind) {
  if (!g_snd.initialised) return SND_ERR_NOT_INITIALISED;
  SndStream* s = streamAt(stream);
  if (!s) return SND_ERR_HANDLE;
  // The node is taken before the item is queued: queueing can run the
  // stream's own upkeep, which may use the last free node.
  SND_lock();
  auto* n = reinterpret_cast<SndChunkNode*>(SND_listPopFront(&s->free));
  SND_unlock();
  if (!n) return SND_ERR_FULL;
  std::uint32_t item = 0;
  if (kind == 0) {
    const auto* name = static_cast<const char*>(source);
    const std::int32_t bytes = size > 0 ? size : fileItemBytes(name, offset);
    item = name && bytes > 0 ? STRM_queueFile(s->buffer, name, offset, bytes) : 0;
  }
  else if (kind == 1) item = source && size >= 0 ? STRM_queueMemory(s->buffer, source, size, kTagEnd) : 0;
  else item = static_cast<std::uint32_t>(offset);
  SND_lock();
  if (item == 0) {
    // Nothing was queued, so the unused node goes back and the stream keeps its capacity.
    SND_listPushFront(&s->free, &n->link);
    SND_unlock();
    return SND_ERR_FAILED;
  }
  std::memset(n, 0, sizeof *n);
  SND_listPushBack(&s->queued, &n->link);
  n->item = item;
  s->counter += 256;
  if (s->counter < 0) s->counter = 0;
  // The step of 256 leaves the low byte free for the stream index, which is below 32. The first
  // item on stream 3 gets 256 | 3 = 259.
  n->chunkHandle = stream | s->counter;
  n->startDelay = startDelayMs;
  SND_unlock();
  return n->chunkHandle;
}

}  // namespace

int SND_streamQueueFile(int stream, int startDelayMs, const char* source, std::int32_t offset, int kind) {
  return queueItem(stream, startDelayMs, source, offset, 0, kind);
}

int SND_streamQueueMemory(int stream, int startDelayMs, const void* image, std::int32_t size) {
  if (size <= 0) return SND_ERR_FAILED;  // 0 would walk the image to its end chunk
  return queueItem(stream, startDelayMs, image, 0, size, 1);
}

int SND_streamPlayFile(int stream, int startDelayMs, const char* name, std::int32_t offset) {
  return SND_streamQueueFile(stream, startDelayMs, name, offset, 0);
}

// The low byte selects the stream, and the full handle must match a queued item. A retired item
// gives null.
SndChunkNode* SND_streamFindChunk(int chunkHandle) {
  if (chunkHandle < 0) return nullptr;
  SndStream* s = streamAt(chunkHandle & 0xFF);
  if (!s) return nullptr;
  for (SndNode* n = s->queued.head; n; n = n->next)
    if (reinterpret_cast<SndChunkNode*>(n)->chunkHandle == chunkHandle) return reinterpret_cast<SndChunkNode*>(n);
  return nullptr;
}

int SND_streamStop(int stream) {
  if (!g_snd.initialised) return SND_ERR_NOT_INITIALISED;
  SndStream* s = streamAt(stream);
  if (!s) return SND_ERR_HANDLE;
  SND_lock();
  resetStream(s);
  SND_unlock();
  return 0;
}

// The order matters: the stream is stopped while it is still registered, taken out of the table
// under the lock, and only then is its own reader closed. The memory block stays with the caller.
int SND_streamDestroy(int stream) {
  if (!g_snd.initialised) return SND_ERR_NOT_INITIALISED;
  SndStream* s = streamAt(stream);
  if (!s) return SND_ERR_HANDLE;
  SND_streamStop(stream);
  SND_lock();
  if (--g_streamCount == 0) {
    SND_removeService(SND_streamService);
    g_sndStreamHooks = {nullptr, nullptr};
  }
  g_streams[stream] = nullptr;
  SND_unlock();
  if (!s->external) STRM_close(s->buffer);
  s->~SndStream();
  return 0;
}

void SND_streamDestroyAll() {
  for (int i = 0; i < SND_MAX_STREAMS; ++i)
    if (g_streams[i]) SND_streamDestroy(i);
}

// The buffered time comes from the samples handed to the voice, so 22050 at 44100 Hz are 500 ms.
// When that is 0, it is estimated from the reader's bytes and the first item's data rate.
int SND_streamStatus(int stream, SND_STREAMSTATUS* out) {
  if (out) std::memset(out, 0, sizeof *out);
  if (!g_snd.initialised) return SND_ERR_NOT_INITIALISED;
  SndStream* s = streamAt(stream);
  if (!s || !out) return SND_ERR_HANDLE;
  for (SndNode* n = s->queued.head; n; n = n->next) ++out->queued;
  SndChunkNode* first = firstQueued(s);
  if (!first) return 0;
  out->firstChunk = first->chunkHandle;
  if (s->current.rate) out->bufferedMs = static_cast<std::int32_t>(std::int64_t{s->voice.queued} * 1000 / s->current.rate);
  if (out->bufferedMs == 0 && first->bytesPerSecond)
    out->bufferedMs = static_cast<std::int32_t>(std::int64_t{std::min<std::int32_t>(STRM_buffered(s->buffer), 4000000)} *
                                                1000 / first->bytesPerSecond);
  return 0;
}

// State 0 means no data fed yet, 1 fed but behind another item, 2 at the front, and 3 no longer
// queued. With 11025 of 44100 samples played at 44100 Hz, playedMs is 250 and leftMs 750.
int SND_streamPosition(int chunkHandle, SND_STREAMPOS* out) {
  if (out) std::memset(out, 0, sizeof *out);
  if (!g_snd.initialised) return SND_ERR_NOT_INITIALISED;
  if (chunkHandle < 0 || !streamAt(chunkHandle & 0xFF) || !out) return SND_ERR_HANDLE;
  SndStream* s = streamAt(chunkHandle & 0xFF);
  SndChunkNode* n = SND_streamFindChunk(chunkHandle);
  if (!n) {
    out->state = 3;
    return 0;
  }
  if (!n->dataStarted) return 0;
  const bool first = n == firstQueued(s);
  // Only the front item is sure to use the current format; one behind it may still be waiting for
  // a format switch.
  const int rate = first ? s->current.rate : s->pending.rate;
  out->state = first ? 2 : 1;
  if (rate <= 0) return 0;
  out->playedMs = static_cast<std::int32_t>(std::int64_t{n->played} * 1000 / rate);
  out->leftMs = static_cast<std::int32_t>(std::int64_t{n->count - n->played} * 1000 / rate);
  out->pendingMs = static_cast<std::int32_t>(std::int64_t{n->unplayed} * 1000 / rate);
  return 0;
}

namespace {
// Common frame of the parameter calls: checks the stream, then runs the change under the lock.
// Each change is stored in params for later voices and, if a voice is running, passed to it as
// well.
template <class Apply>
int setter(int stream, Apply apply) {
  if (!g_snd.initialised) return SND_ERR_NOT_INITIALISED;
  SndStream* s = streamAt(stream);
  if (!s) return SND_ERR_HANDLE;
  SND_lock();
  apply(s);
  SND_unlock();
  return 0;
}
}  // namespace

int SND_streamSetVolume(int stream, int rampMs, int volume) {
  return setter(stream, [&](SndStream* s) {
    s->params.volume = static_cast<std::uint8_t>(std::clamp(volume, 0, 127));
    // The ramp is counted in steps of 10 ms, at least one: 250 ms gives 25, and 5 ms gives 1
    // instead of 0.
    if (s->voice.voice >= 0) SND_voiceRampVolume(s->voice.voice, std::max(rampMs / 10, 1), s->params.volume);
  });
}

int SND_streamSetVolumeNow(int stream, int volume) {
  return setter(stream, [&](SndStream* s) {
    s->params.volume = static_cast<std::uint8_t>(std::clamp(volume, 0, 127));
    if (s->voice.voice >= 0) SND_voiceSetVolume(s->voice.voice, s->params.volume);
  });
}

int SND_streamSetPitch(int stream, int factor) {
  return setter(stream, [&](SndStream* s) {
    s->params.pitchFactor = static_cast<std::uint16_t>(std::clamp(factor, 0, 0x4000));
    if (s->voice.voice >= 0) SND_voiceSetPitch(s->voice.voice, s->params.pitchFactor);
  });
}

int SND_streamSetPitchShift(int stream, int ratio) {
  return setter(stream, [&](SndStream* s) {
    s->params.pitchShiftRatio = static_cast<std::uint16_t>(std::clamp(ratio, 0x800, 0x2000));
    if (s->voice.voice >= 0) SND_voiceChangePitchShift(s->voice.voice, s->params.pitchShiftRatio);
  });
}

int SND_streamSetPan(int stream, int azimuth, int elevation) {
  return setter(stream, [&](SndStream* s) {
    s->params.azimuth = static_cast<std::uint16_t>(azimuth);
    s->params.elevation = static_cast<std::uint16_t>(elevation);
    if (s->voice.voice >= 0) SND_voiceSetPan(s->voice.voice, azimuth, elevation);
  });
}

// A voice has one effect send: other indices are accepted and change nothing.
int SND_streamSetSend(int stream, int index, int level) {
  return setter(stream, [&](SndStream* s) {
    if (index != 0) return;
    s->params.send = static_cast<std::uint8_t>(std::clamp(level, 0, 127));
    if (s->voice.voice >= 0) SND_voiceSetSend(s->voice.voice, 0, s->params.send);
  });
}

// A cutoff at or above half the output rate removes the voice's low-pass unit.
int SND_streamSetLowPass(int stream, int hz) {
  return setter(stream, [&](SndStream* s) {
    s->params.lowPassHz = static_cast<std::uint16_t>(std::clamp(hz, 0, 0xFFFF));
    if (s->voice.voice >= 0) SND_voiceChangeLowPass(s->voice.voice, s->params.lowPassHz);
  });
}

// 0 Hz removes the voice's high-pass unit.
int SND_streamSetHighPass(int stream, int hz) {
  return setter(stream, [&](SndStream* s) {
    s->params.highPassHz = static_cast<std::uint16_t>(std::clamp(hz, 0, 0xFFFF));
    if (s->voice.voice >= 0) SND_voiceChangeHighPass(s->voice.voice, s->params.highPassHz);
  });
}

int SND_streamSetChannelVolume(int stream, int volume) {
  return setter(stream, [&](SndStream* s) {
    s->params.channelVolume = static_cast<std::uint8_t>(std::clamp(volume, 0, 127));
    if (s->voice.voice >= 0) SND_voiceSetChannelVolume(s->voice.voice, s->params.channelVolume);
  });
}

// Asks the running voice first; without one, or if the voice reports an error, the stored volume
// is the answer.
int SND_streamGetLevel(int stream) {
  if (!g_snd.initialised) return SND_ERR_NOT_INITIALISED;
  SndStream* s = streamAt(stream);
  if (!s) return SND_ERR_HANDLE;
  if (s->voice.voice >= 0) {
    const int level = SND_voiceGetVolume(s->voice.voice);
    if (level >= 0) return level;
  }
  return s->params.volume;
}

void SND_streamService() {
  SND_lock();
  for (int i = 0; i < SND_MAX_STREAMS; ++i)
    if (g_streams[i]) serviceStream(g_streams[i], i);
  SND_unlock();
}

// Applies the queued events in order, so chunks go back to the reader and played counts reach the
// items.
void SND_streamDeliverEvents() {
  const int count = g_eventCount;
  g_eventCount = 0;
  for (int i = 0; i < count; ++i) {
    const Event& e = g_events[i];
    SndStream* s = streamAt(e.stream);
    if (!s) continue;
    if (e.kind == 1) STRM_releaseChunk(s->buffer, e.chunk);
    else played(s, e.samples);
  }
}

std::uint32_t SND_streamEventsDropped() { return g_eventsDropped; }

bool SND_streamReading() {
  // Streams on a caller's reader are left out, so only readers owned by streams can make this
  // true.
  for (SndStream* s : g_streams)
    if (s && !s->external && STRM_state(s->buffer) == STRM_READING) return true;
  return false;
}

int SND_streamFreeSlots(int stream) {
  SndStream* s = streamAt(stream);
  return s ? s->voice.ringSize - maxPending(s->voice) - 1 : SND_ERR_HANDLE;
}

int SND_streamVoiceHandle(int stream) {
  SndStream* s = streamAt(stream);
  return s ? s->voice.voice : SND_ERR_HANDLE;
}

// Has to run while the library still counts as initialised, since SND_streamDestroy otherwise
// returns early and leaves the streams in the table. The counters are cleared last, because
// stopping streams delivers events.
void SND_streamReset() {
  SND_streamDestroyAll();
  g_eventCount = 0;
  g_eventsDropped = 0;
}
