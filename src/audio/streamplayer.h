// The game's owner of one sound-library stream and the block it plays from.
// Three exist for the whole run (the shared stream of music and away chants,
// the home chants' stream and the commentary stream). A player whose block
// could not be had stays closed, and every operation on it does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Audio {
struct StreamPlayer {
  std::int32_t index = -1;        // the library's stream, -1 when closed
  std::uint8_t* buffer = nullptr;  // the block the stream plays from
};
}  // namespace Audio

// The path buffer of STREAMPLAYER_playFile: longer paths are cut.
constexpr int STREAMPLAYER_PATH_BYTES = 1024;

// Opens the player silent: SND_streamBufferSize(count, size) + bytes under
// "Audio::" + name. True when the stream exists.
bool STREAMPLAYER_open(Audio::StreamPlayer* player, const char* name, int count, int size, int bytes,
                       std::uint32_t flags);
void STREAMPLAYER_close(Audio::StreamPlayer* player);
bool STREAMPLAYER_isOpen(const Audio::StreamPlayer* player);
// True when nothing is queued (and when closed).
bool STREAMPLAYER_isIdle(const Audio::StreamPlayer* player);
// True when nothing is queued or the single queued item has less than ms to
// play (or has finished); false with two or more items.
bool STREAMPLAYER_nearEnd(const Audio::StreamPlayer* player, int ms);
// As nearEnd, but reads the first queued item whatever the count.
bool STREAMPLAYER_playedPast(const Audio::StreamPlayer* player, int ms);
// Queues a file (offset: the byte where its sound begins) after resolving its
// path over the data roots: the chunk handle or the library's code.
int STREAMPLAYER_playFile(Audio::StreamPlayer* player, const char* path, std::int32_t offset);
// Volume 0..127 (larger values are capped) over ms.
void STREAMPLAYER_setVolume(Audio::StreamPlayer* player, int volume, int ms);
int STREAMPLAYER_getLevel(const Audio::StreamPlayer* player);
void STREAMPLAYER_stop(Audio::StreamPlayer* player);

// The path resolver over the data roots (installed at start-up; the default
// leaves the path as it is). It works in place on a buffer of capacity bytes.
using StreamPathResolver = bool (*)(char* path, std::size_t capacity);
void STREAMPLAYER_setPathResolver(StreamPathResolver resolver);
