#include "audio/snd_movie.h"

#include "audio/snd.h"
#include "audio/snd_library.h"
#include "audio/snd_stream.h"

namespace {

constexpr int kChunkNodes = 1;
constexpr int kRingSlots = 30;

int streamBytes() { return SND_streamRecordSize(kChunkNodes, kRingSlots); }

int createStream(StreamReader* audioRoute, void* memory, int bytes) {
  SND_PLAYPARAMS params;
  SND_playParamsDefault(&params);
  return SND_streamCreate(&params, kChunkNodes, kRingSlots, memory, bytes, audioRoute, true);
}

// The movie's whole file is the stream buffer's item; its sound chunks reach
// the stream through the audio route.
int play(int stream, std::uint32_t item) {
  return SND_streamQueueFile(stream, -1, nullptr, static_cast<std::int32_t>(item), 2);
}

bool position(int handle, std::int32_t* ms) {
  SND_STREAMPOS pos;
  if (SND_streamPosition(handle, &pos) != 0 || pos.state != 2) return false;
  *ms = pos.playedMs;
  return true;
}

// The playback is queued held (a start delay of -1); starting it clears the hold.
void setRate(int stream, int handle, int rate) {
  if (rate > 0)
    if (SndChunkNode* node = SND_streamFindChunk(handle); node && node->startDelay < 0) node->startDelay = 0;
  SND_streamSetPitch(stream, rate);
}
void destroyStream(int stream) { SND_streamDestroy(stream); }

const AV::MovieSound kSound = {SND_isInitialised, SND_lock,   SND_unlock,         streamBytes, createStream,
                               play,              position,   SND_outputLatency, setRate,     destroyStream};

}  // namespace

const AV::MovieSound* SND_movieSound() { return &kSound; }
