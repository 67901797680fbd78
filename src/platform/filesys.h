// The file-system core: devices, file operations and the open archives.
//
// A device is a worker thread with a queue of file operations taken from a
// fixed pool. A caller queues an op, then waits for it, polls it or installs a
// callback that the device thread calls when the op is done; in every case the
// op is finally completed once (FILESYS_completeop), which hands back its
// result and returns the record to the pool.
//
// Devices are chosen by drive. Paths have no drive letters here, so every path
// and every archive member is served by device 0; an op on an open handle
// goes to the device the back-end keeps for the handle. The other devices
// (32 in all) serve ops queued on them by number; each starts on first use.
//
// Open archives are BIG archives mapped into memory whose members are opened
// like files, by paths of the form archive "|" member.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr int FILESYS_DEVICES = 32;
constexpr int FILESYS_DEFAULT_OPS = 64;
constexpr std::size_t FILESYS_ARCHIVE_PATH = 260;

// Op types.
enum FileOpType : std::int32_t {
  FILEOP_OPEN = 0,
  FILEOP_CLOSE = 1,
  FILEOP_READ = 2,
  FILEOP_WRITE = 3,
  FILEOP_SIZE = 4,
  FILEOP_CUTSEEK = 5,
  FILEOP_EXISTS = 6,
  FILEOP_DELETE = 7,
  FILEOP_MARKER = 8,
  FILEOP_OPENARCHIVE = 9,
  FILEOP_CLOSEARCHIVE = 10,
};

// Op flags.
constexpr std::uint32_t FILEOP_OWNS_PATH = 0x1;
constexpr std::uint32_t FILEOP_CANCELLED = 0x2;
constexpr std::uint32_t FILEOP_HAS_CALLBACK = 0x4;
constexpr std::uint32_t FILEOP_CALLBACK_RAN = 0x8;

// Op status.
constexpr int FILESYS_PENDING = 0;
constexpr int FILESYS_DONE = 1;
constexpr int FILESYS_CANCELLED = -1;
constexpr int FILESYS_FAILED = -2;
constexpr int FILESYS_UNKNOWN = -3;

// An op id: the device index in bits 0-4, the device's sequence number in
// bits 5-28; 0 is no op.
using FileOpId = std::int32_t;

using FileOpCallback = void (*)(FileOpId id, int status, void* user);

struct FileOp {
  FileOp* next;
  std::atomic<FileOpId> id;
  std::int32_t type;
  std::atomic<std::uint32_t> flags;
  std::atomic<std::int8_t> status;
  std::uint8_t priority;
  std::int32_t error;
  std::int32_t handle;
  void* user;
  FileOpCallback callback;
  std::int32_t position;  // read/write position; open flags; size or exists result
  std::int32_t length;    // byte count, then bytes moved; target position of a cut and seek
  void* buffer;           // data, path copy, or archive record
};

// An open archive. Records never leave memory.
struct FileArchive {
  FileArchive* next;
  std::int32_t id;  // -1, -2, ...
  std::int32_t device;
  std::int32_t handle;
  void* address;
  char path[FILESYS_ARCHIVE_PATH];
};

// Sets the file system up once (0 counts take 64 files and 64 ops); later
// calls do nothing until FILESYS_shutdown.
void FILESYS_init(int fileCount, int opCount);
// Closes the archives, stops the devices, closes every file and releases the
// memory (also an exit handler).
void FILESYS_shutdown();
bool FILESYS_initialised();
// Bytes FILESYS_init allocates for those counts.
std::size_t FILESYS_blocksize(int fileCount, int opCount);

FileOp* FILE_allocateop(std::int32_t type, int priority, void* user, int device);
FileOpId FILE_queueop(FileOp* op);

FileOpId FILE_queueopen(const char* path, std::uint32_t openFlags, int priority, void* user);
FileOpId FILE_queueclose(std::int32_t handle, int priority, void* user);
FileOpId FILE_queueread(std::int32_t handle, std::int32_t position, void* buffer, std::int32_t length, int priority,
                        void* user);
FileOpId FILE_queuewrite(std::int32_t handle, std::int32_t position, const void* buffer, std::int32_t length,
                         int priority, void* user);
FileOpId FILE_queuesize(std::int32_t handle, int priority, void* user);
FileOpId FILE_queueseek(std::int32_t handle, std::int32_t position, int priority, void* user);
FileOpId FILE_queueexists(const char* path, int priority, void* user);
FileOpId FILE_queuedelete(const char* path, int priority, void* user);
FileOpId FILE_queuemarker(int device, int priority, void* user);
FileOpId FILE_queueopenarchive(const char* path, std::uint32_t allocFlags, int priority, void* user);
// 0 when no open archive has that id.
FileOpId FILE_queueclosearchive(std::int32_t archiveId, int priority, void* user);

int FILESYS_opstatus(FileOpId id);
int FILESYS_waitop(FileOpId id);
std::int32_t FILESYS_completeop(FileOpId id);
void FILESYS_callbackop(FileOpId id, FileOpCallback callback);
void FILESYS_cancelop(FileOpId id);
FileOpId FILESYS_reprioritise(FileOpId id, int priority);

using FileAtomicFunction = std::int32_t (*)(int priority, void* arguments);
std::int32_t FILESYS_atomic(FileAtomicFunction function, int device, int priority, void* arguments);

int FILE_devicepath(const char* path);

void setdirectory(const char* path);
constexpr std::size_t FILESYS_DIRECTORY_BUFFER = 511;
// buffer holds FILESYS_DIRECTORY_BUFFER bytes.
void getdirectory(char* buffer);

// Queries the system itself does not use.
std::int32_t FILESYS_operror(FileOpId id);
// The op's device index, or -1 when no such op is known.
int FILESYS_opknown(FileOpId id);
void* FILESYS_opuser(FileOpId id);
void* FILESYS_archiveaddress(std::int32_t archiveId);
// Opens, sizes and closes at once on the caller's thread; true when the file
// (or archive member) exists.
bool FILESYS_existsize(const char* path, std::int32_t* size);
