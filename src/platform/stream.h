// Stream buffers: long media fed from files or memory through one ring buffer.
//
// A stream is a sequence of chunks {tag, size} + data, the size counting the
// 8-byte header (little-endian words; sizes up to 0xFFFFFF, a larger size word
// is an 8-byte end marker). Items (file ranges or memory blocks) are queued one
// after another and play as one stream; the file system reads ahead on its
// device thread. Filters route each chunk by its tag to one of up to 16
// readers; each reader takes its chunks in order and hands them back, which
// frees ring space for further reading.
//
// In the ring the top byte of a chunk's size word carries the number of the
// reader that owns it; a chunk handed to its reader has that byte cleared. Two
// tag values are ring markers: STRM_TAG_WRAP (the next chunk is at the ring's
// start; the marker is {wrap, 8}) and STRM_TAG_CONSUMED (the space may be
// reclaimed). The end chunk of a memory item (its end tag, or an end marker)
// is stretched so that the next chunk starts 64-aligned.
//
// The stream lives in one block the caller provides: the management records,
// then the ring, 64-aligned. A reader's address is its handle; reader 1's
// handle stands for the stream. The callers' threads and the file system's
// device thread share a stream under its lock.
#pragma once

#include <cstddef>
#include <cstdint>

struct StreamReader;

constexpr std::uint32_t STRM_MAGIC = 0x4D525453;  // "STRM"
constexpr int STRM_MIN_ITEMS = 2;
constexpr int STRM_MAX_ITEMS = 256;
constexpr int STRM_MAX_FILTERS = 16;
constexpr std::size_t STRM_MIN_RING = 6144;
constexpr std::size_t STRM_RING_ALIGN = 64;
// Ring space kept free at its end (the wrap marker goes there).
constexpr std::size_t STRM_RING_RESERVE = 64;
constexpr std::uint32_t STRM_MAX_CHUNK = 0xFFFFFF;
constexpr std::uint32_t STRM_TAG_WRAP = 0xFFFFFFFFu;
constexpr std::uint32_t STRM_TAG_CONSUMED = 0xFFFFFFFEu;
constexpr std::size_t STRM_NAME_SIZE = 260;
constexpr int STRM_PRIORITY_NORMAL = 150;
constexpr int STRM_PRIORITY_URGENT = 50;
// Filter readers that drop the chunk.
constexpr int STRM_DROP = -1;
constexpr int STRM_DROP_TOO = -2;

enum StreamState : int { STRM_IDLE = 0, STRM_READING = 1, STRM_WAITING = 2 };
enum StreamItemState : int {
  STRM_ITEM_FREE = 0,
  STRM_ITEM_QUEUED = 1,
  STRM_ITEM_ACTIVE = 2,
  STRM_ITEM_READ = 3,
  STRM_ITEM_CANCELLED = 4,
};

// Bytes of management data for the counts, a multiple of 64; in a 64-aligned
// block the ring starts right after them.
std::size_t STRM_size(int items, int filters, int readers);
// Lays a stream over the block and returns reader 1's handle; null when items
// lie outside 2-256, filters outside 1-16, readers outside 1-filters, or the
// ring would be smaller than 6144 bytes. Reads are 8192 bytes for a ring of at
// least 32 KB, 4096 for 16 KB, else 2048. Every filter starts as {0, 0, 1}.
StreamReader* STRM_create(int items, int filters, int readers, void* block, std::size_t blockSize);

// Filters are numbered 1 to the count; the first whose (tag & mask) == value
// routes a chunk to its reader (1..readers, or STRM_DROP / STRM_DROP_TOO). Only
// while the stream is idle; the last filter takes only mask 0 and value 0.
bool STRM_setFilter(StreamReader* handle, int filter, std::uint32_t mask, std::uint32_t value, int reader);
void STRM_setPriorities(StreamReader* handle, int normal, int urgent);
// Switching on while a read is pending raises it to the urgent priority.
void STRM_setUrgent(StreamReader* handle, bool on);
// Below this many buffered bytes the stream is urgent (0: no mark).
void STRM_setLowWater(StreamReader* handle, std::int32_t bytes);

StreamReader* STRM_reader(StreamReader* handle, int number);
int STRM_readerNumber(const StreamReader* reader);

// Queues size bytes of a file from offset; returns the item id (slot | sequence
// << 8, never 0), or 0 when no item is free.
std::uint32_t STRM_queueFile(StreamReader* handle, const char* name, std::int32_t offset, std::int32_t size);
// Queues a memory block whose chunk with endTag ends the item. Size 0: the
// size is found by walking the chunks up to and including the end chunk (or an
// end marker); a chunk size below 8 refuses the block (returns 0).
std::uint32_t STRM_queueMemory(StreamReader* handle, const void* address, std::int32_t size, std::uint32_t endTag);

// The reader's next complete chunk (its size word now without the reader
// byte), or null. Read its words with the little-endian helpers.
void* STRM_nextChunk(StreamReader* reader);
// Gives a chunk back through the reader that took it: it is consumed and its
// bytes leave the buffered counts. Releasing a chunk twice changes nothing.
void STRM_releaseChunk(StreamReader* reader, void* chunk);

std::int32_t STRM_available(const StreamReader* reader);
std::int32_t STRM_buffered(StreamReader* handle);
std::int32_t STRM_ringSize(StreamReader* handle);
int STRM_state(StreamReader* handle);
// Idle, and nothing buffered for the reader.
bool STRM_isDone(StreamReader* reader);
// The item's state; STRM_ITEM_FREE for an id no longer in use.
int STRM_itemState(StreamReader* handle, std::uint32_t id);
// The id of the item the reader's next chunk comes from; 0 when it has none.
std::uint32_t STRM_currentItem(StreamReader* reader);

// A queued item leaves the queue; an active or read one is cancelled and its
// chunks still in the ring (and not yet taken) are consumed.
bool STRM_cancelItem(StreamReader* handle, std::uint32_t id);
void STRM_cancelAll(StreamReader* handle);
// Starts nothing new, waits (running the periodic tasks on the main thread)
// while a file operation is pending, then closes the file and the lock.
void STRM_close(StreamReader* handle);
