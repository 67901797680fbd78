/*
 * Pairs a sound-library stream with the memory block it plays from, and turns most of the
 * library's failure codes into plain answers. Opening allocates the block and creates the stream
 * in it; files are then queued by path, and the idle and position tests tell how far playback has
 * come. Both index and buffer must be set for these operations to reach the library; without them
 * the tests answer as if playback were over.
 */
#include "audio/streamplayer.h"

#include <cstdio>
#include <cstring>

#include "audio/snd.h"
#include "audio/snd_stream.h"
#include "platform/memory.h"

namespace {

StreamPathResolver g_resolver = nullptr;

bool open(const Audio::StreamPlayer* p) { return p && p->index >= 0 && p->buffer; }

struct Locked {
  Locked() { SND_lock(); }
  ~Locked() { SND_unlock(); }
};

// The position test shared by nearEnd and playedPast.
bool pastPosition(int chunk, int ms) {
  // A failed lookup becomes state 3 and so counts as past. This covers a chunk that has gone since
  // the caller read its status, as the lock is released in between. In state 2 the time left
  // decides: with ms 500, 499 left is past and 500 is not.
  SND_STREAMPOS pos{};
  {
    Locked lock;
    if (SND_streamPosition(chunk, &pos) < 0) pos.state = 3;
  }
  if (pos.state == 3) return true;
  if (pos.state != 2) return false;
  return pos.leftMs < ms;
}

}  // namespace

void STREAMPLAYER_setPathResolver(StreamPathResolver resolver) { g_resolver = resolver; }

bool STREAMPLAYER_open(Audio::StreamPlayer* player, const char* name, int count, int size, int bytes,
                       std::uint32_t flags) {
  if (!player) return false;
  // Reset before the size check, so that a refused open leaves the player closed. An open player
  // must be closed first, since its index and block are overwritten here.
  player->index = -1;
  player->buffer = nullptr;
  // Summed in 64 bits, so that the total can be checked against the 32-bit allocation size before
  // the cast.
  const std::int64_t total = static_cast<std::int64_t>(SND_streamBufferSize(count, size)) + bytes;
  if (total <= 0 || total > 0x7FFFFFFF) return false;
  char tag[96];
  std::snprintf(tag, sizeof tag, "Audio::%s", name ? name : "");
  auto* block = static_cast<std::uint8_t*>(MEM_allocTagged(tag, static_cast<std::int32_t>(total), 16, 0, flags));
  // The library writes its stream records into the block at once: without one
  // the player stays closed.
  if (!block) return false;
  SND_PLAYPARAMS params;
  SND_playParamsDefault(&params);
  params.volume = 0;
  params.send = 127;
  player->buffer = block;
  player->index = SND_streamCreateDefault(&params, count, size, block, static_cast<int>(total));
  if (player->index >= 0) {
    Locked lock;
    SND_streamSetVolume(player->index, 0, 0);
  }
  return player->index >= 0;
}

void STREAMPLAYER_close(Audio::StreamPlayer* player) {
  if (!player) return;
  // The stream goes before the block it plays from. The two are tested separately, because a
  // failed create leaves a block with a negative index.
  if (player->index >= 0) SND_streamDestroy(player->index);
  player->index = -1;
  if (player->buffer) MEM_free(player->buffer);
  player->buffer = nullptr;
}

bool STREAMPLAYER_isOpen(const Audio::StreamPlayer* player) { return open(player); }

bool STREAMPLAYER_isIdle(const Audio::StreamPlayer* player) {
  if (!open(player)) return true;
  SND_STREAMSTATUS status{};
  Locked lock;
  if (SND_streamStatus(player->index, &status) < 0) return true;
  return status.queued == 0;
}

bool STREAMPLAYER_nearEnd(const Audio::StreamPlayer* player, int ms) {
  if (!open(player)) return true;
  SND_STREAMSTATUS status{};
  {
    Locked lock;
    if (SND_streamStatus(player->index, &status) < 0) return true;
  }
  if (status.queued == 0) return true;
  if (status.queued > 1) return false;
  return pastPosition(status.firstChunk, ms);
}

bool STREAMPLAYER_playedPast(const Audio::StreamPlayer* player, int ms) {
  if (!open(player)) return true;
  SND_STREAMSTATUS status{};
  {
    Locked lock;
    if (SND_streamStatus(player->index, &status) < 0) return true;
  }
  if (status.queued == 0) return true;
  return pastPosition(status.firstChunk, ms);
}

int STREAMPLAYER_playFile(Audio::StreamPlayer* player, const char* path, std::int32_t offset) {
  if (!open(player)) return SND_ERR_HANDLE;
  char resolved[STREAMPLAYER_PATH_BYTES];
  std::snprintf(resolved, sizeof resolved, "%s", path ? path : "");
  if (g_resolver) g_resolver(resolved, sizeof resolved);
  // Ends the string again whatever the resolver wrote; its return value is not used.
  resolved[sizeof resolved - 1] = 0;
  Locked lock;
  return SND_streamPlayFile(player->index, 0, resolved, offset);
}

void STREAMPLAYER_setVolume(Audio::StreamPlayer* player, int volume, int ms) {
  if (!open(player)) return;
  if (volume > 127) volume = 127;
  Locked lock;
  // The library takes the time before the volume, the reverse of this function's order.
  SND_streamSetVolume(player->index, ms, volume);
}

int STREAMPLAYER_getLevel(const Audio::StreamPlayer* player) {
  if (!open(player)) return 0;
  Locked lock;
  const int level = SND_streamGetLevel(player->index);
  return level < 0 ? 0 : level;
}

void STREAMPLAYER_stop(Audio::StreamPlayer* player) {
  if (!open(player)) return;
  SND_streamStop(player->index);
}
