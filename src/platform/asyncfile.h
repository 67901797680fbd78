// The asynchronous file interface: whole-file loads and reads that do not
// block the caller.
//
// A request is a chain of file-system ops driven by their completion callbacks
// on the device thread: open, size, allocate, reads of 8 KB, close. The caller
// gets a handle at once and later polls it, installs a finish callback, or
// releases it (which waits if need be and hands the data over). Requests come
// from a fixed pool. A handle is (sequence << 8) | slot; every valid handle is
// at least 256, and a reused slot gets a new handle.
//
// The first op of a request is queued at priority 100 and every later one at
// 99, so requests under way finish before new ones start on the same device.
#pragma once

#include <cstdint>

constexpr int ASYNCFILE_MAX_REQUESTS = 256;
constexpr int ASYNCFILE_DEFAULT_REQUESTS = 20;

using AsyncFileCallback = void (*)(std::int32_t handle);

void ASYNCFILE_init(int count, std::uint32_t allocFlags);
// Cancels every request, waits until none has an op in flight and lets the
// pool go.
void ASYNCFILE_shutdown();

// Loads a whole file into a new block ("ASYNCFILEBUF", allocated with allocFlags).
std::int32_t ASYNCFILE_load(const char* path, std::uint32_t allocFlags);
// Reads the first size bytes of a file (fewer when it is shorter) into buffer.
std::int32_t ASYNCFILE_loadat(const char* path, void* buffer, std::int32_t size);
// Reads from a file already open in the file system, leaving it open.
std::int32_t ASYNCFILE_read(std::int32_t file, std::int32_t position, void* buffer, std::int32_t size);

// Installs the finish callback; called at once when the request has finished.
void ASYNCFILE_setcallback(std::int32_t handle, AsyncFileCallback callback);
// -1 unknown handle, 0 running, 1 finished.
int ASYNCFILE_status(std::int32_t handle);
// Waits for the request, hands over its data and size and frees it: 1, or -1
// (data null, size 0) for an unknown or cancelled request. The block of a
// whole-file load now belongs to the caller.
int ASYNCFILE_release(std::int32_t handle, void** data, std::int32_t* size);
// 1, or -1 for an unknown or already cancelled request.
int ASYNCFILE_cancel(std::int32_t handle);
