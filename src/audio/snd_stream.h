// Streams: queues of chunked sound files (or chunk images in memory) played
// through one voice, read in the background by a platform stream buffer. The
// service (on the main thread, under the lock) feeds data chunks into the
// stream voice's ring of blocks; the stream sources of the decoders take the
// blocks channel by channel on the mixer thread and report what they played
// through events, delivered after every mix slice.
#pragma once

#include <cstdint>

#include "audio/snd.h"
#include "audio/snd_heap.h"

struct StreamReader;
struct SndStream;

constexpr int SND_MAX_STREAMS = 32;
constexpr int SND_STREAM_EVENTS = 96;

// A queued item.
struct SndChunkNode {
  SndNode link;
  std::uint32_t item;  // the stream buffer's item id
  std::int32_t chunkHandle;
  std::int32_t bytesPerSecond;
  std::int32_t played;
  std::int32_t count;     // samples of the item
  std::int32_t unplayed;  // handed to the voice and not yet played
  std::int32_t startDelay;
  std::uint8_t dataStarted;
  std::uint8_t bigEndian;
};

int SND_streamRecordSize(int chunkNodes, int ringSlots);
int SND_streamBufferSize(int chunkNodes, int ringSlots);
int SND_streamCreate(const SND_PLAYPARAMS* params, int chunkNodes, int ringSlots, void* memory, int memorySize,
                     StreamReader* external, bool useExternal);
int SND_streamCreateDefault(const SND_PLAYPARAMS* params, int chunkNodes, int ringSlots, void* memory,
                            int memorySize);
// kind 0: a file from offset; 1: a chunk image in memory (up to its "SCEl");
// other: offset is an item the caller queued on the external stream buffer.
int SND_streamQueueFile(int stream, int startDelayMs, const char* source, std::int32_t offset, int kind);
// A chunk image of known size (bytes read from outside): nothing past it is read.
int SND_streamQueueMemory(int stream, int startDelayMs, const void* image, std::int32_t size);
int SND_streamPlayFile(int stream, int startDelayMs, const char* name, std::int32_t offset);
SndChunkNode* SND_streamFindChunk(int chunkHandle);
int SND_streamStop(int stream);
int SND_streamDestroy(int stream);
void SND_streamDestroyAll();
int SND_streamStatus(int stream, SND_STREAMSTATUS* out);
int SND_streamPosition(int chunkHandle, SND_STREAMPOS* out);
int SND_streamSetVolume(int stream, int rampMs, int volume);
int SND_streamSetVolumeNow(int stream, int volume);
int SND_streamSetPitch(int stream, int factor);
// ratio: 4096 = 1.0, clamped to 0.5..2.0.
int SND_streamSetPitchShift(int stream, int ratio);
int SND_streamSetPan(int stream, int azimuth, int elevation);
// level 0..127 on send index 0 (the voice's only send).
int SND_streamSetSend(int stream, int index, int level);
// Cutoffs in Hz, 0..65535: low-pass at or above half the output rate and high-pass 0 mean no unit.
int SND_streamSetLowPass(int stream, int hz);
int SND_streamSetHighPass(int stream, int hz);
// 0..127, a further factor on the voice's speaker gains.
int SND_streamSetChannelVolume(int stream, int volume);
int SND_streamGetLevel(int stream);

// The service the first stream adds to the library's service list.
void SND_streamService();
// Delivers the stream voices' pending events (the output calls it after every mix slice).
void SND_streamDeliverEvents();
// Events dropped because the queue was full since the library started.
std::uint32_t SND_streamEventsDropped();
// Whether any stream buffer is still reading (the clocked output waits for it).
bool SND_streamReading();
// The stream voice's free ring slots: ring size - the largest pending count - 1.
int SND_streamFreeSlots(int stream);
// The voice handle a stream plays on (-1 none, -9 a failed start).
int SND_streamVoiceHandle(int stream);
// Forgets every stream (the library stops).
void SND_streamReset();
