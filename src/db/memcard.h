// The save device: a folder on disk that behaves like a memory card.
//
// The save system starts an operation, then polls once per step and receives
// events, some of which it must answer (a write is acknowledged, a read is
// finished with a close). Each file operation is carried out at once through
// the synchronous file interface; the device then plays the card's event
// sequence with its messages and holding times. One device per process, main
// thread only.
//
// Writes never replace a file in place: the image is written to a scratch
// file of its own beside it, flushed to the disk and renamed over the old
// file, so a failed or interrupted write leaves the previous save intact; a
// scratch file that a crash left behind is deleted when its folder is listed. A write that
// fails is reported (write-finished event with result 5), never as success.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file.h"

namespace GUI {

// Event types.
enum MemcardEventType : std::uint32_t {
  MEMCARD_NONE = 0,
  MEMCARD_CARD_CHECKED = 1,
  MEMCARD_LOAD_FINISHED = 2,
  MEMCARD_FREE_SPACE = 3,
  MEMCARD_WRITE_FINISHED = 4,
  MEMCARD_DELETE_FINISHED = 5,
  MEMCARD_FULL_LISTING_DONE = 6,
  MEMCARD_HEADER_OPENED = 13,
  MEMCARD_CLOSED = 14,
  MEMCARD_READ_FINISHED = 18,
  MEMCARD_WRITE_DONE = 19,
  MEMCARD_LISTING_DONE = 21,
  MEMCARD_MESSAGE = 38,
  MEMCARD_FILE_FOUND = 39,
  MEMCARD_LOAD_OPENED = 40,
  MEMCARD_READY_TO_WRITE = 41,
  MEMCARD_LOAD_READ_COMPLETE = 43,
};

constexpr std::uint32_t MEMCARD_RESULT_OK = 0;
constexpr std::uint32_t MEMCARD_RESULT_FAILED = 5;

// Codes the save system posts.
constexpr std::int32_t MEMCARD_POST_ACKNOWLEDGE = 1;
constexpr std::int32_t MEMCARD_POST_CLOSE = 2;
constexpr std::int32_t MEMCARD_POST_MESSAGE_SEEN = 3;

// Message ids of the card texts.
constexpr std::int32_t MEMCARD_MESSAGE_LOADING = 2;
constexpr std::int32_t MEMCARD_MESSAGE_SAVING = 9;
constexpr std::int32_t MEMCARD_HOLD_MS = 1000;

constexpr std::size_t MEMCARD_NAME_MAX = 260;
constexpr std::size_t MEMCARD_PATH_MAX = 1024;
constexpr int MEMCARD_MESSAGE_BUFFERS = 3;
constexpr int MEMCARD_MESSAGE_UNITS = 1024;  // 2048 bytes each

struct MemcardEvent {
  std::uint32_t type;
  std::uint16_t reserved[2];
  std::uint32_t result;
  // Message id, file handle, or free bytes (low 32 bits).
  std::int32_t value;
  // Message text, or null.
  const char16_t* text;
  // File name of a found file, or null.
  const char* name;
  // Size of a found file, or the drive's size (low 32 bits); also the read
  // result of a read-finished event (bytes read, or -1).
  std::int32_t size;
  const char16_t* dialog[2];  // always null
};

// What the save system fills before it starts an operation; the file's path is
// the folder followed by the name.
struct MemcardRequest {
  char name[MEMCARD_NAME_MAX];
  std::uint32_t size;
  const char* folder;
};

// Where the save folder is (the user's save folder of the data roots); the
// program installs it. Without one, or while it gives an empty text, nothing is
// written or read.
using MemcardFolderSource = const char* (*)();
void MEMCARD_setSaveFolderSource(MemcardFolderSource source);
// The save folder, or "" when none is known.
const char* MEMCARD_saveFolder();

// Writes a whole file so that it replaces the old one only once complete.
// False with an errno value in *error when it could not.
using MemcardWriteFunction = bool (*)(const char* path, const void* data, std::size_t length, int* error);
// Installs another writer (null: the device's own); for tests.
void MEMCARD_setWriteFunction(MemcardWriteFunction write);
// The device's own writer: a scratch file beside the target, flushed and
// renamed over it; missing folders of the path are created first.
bool MEMCARD_writeFileReplacing(const char* path, const void* data, std::size_t length, int* error);
// Whether a file name is one of the writer's scratch names.
bool MEMCARD_isScratchName(const char* name);
// Creates every folder along a path (a trailing name without separator is
// taken as a file and not created).
bool MEMCARD_createFolders(const char* path);

class Memcard {
 public:
  // The device, created on first call (the save folder is taken then).
  static Memcard* get();
  // Ends the device (tests; the program keeps it for the process).
  static void destroy();

  // The card texts: a compiled string table of size bytes, kept by the caller.
  void setTexts(const void* table, std::size_t size);

  MemcardRequest& request() { return request_; }
  std::uint32_t requestSize() const { return request_.size; }

  void checkCard();
  void queryFreeSpace();
  // Listings of the request's folder; the folder text is copied.
  void listFolder();
  void listFolderFull();
  // Opens the request's file for a load; false (and a load-finished event with
  // result 5) when it does not open.
  bool openForLoad();
  void beginWrite();
  // Writes the whole image as the request's file; false when the write failed
  // (the write-finished event then carries result 5).
  bool write(const void* buffer, std::int32_t length);
  // The errno value of the last failed write, 0 after a good one.
  int lastWriteError() const { return writeError_; }
  bool openForHeaderRead(std::int32_t mode);
  // Reads at the running offset of the open file; the bytes read or -1.
  std::int32_t read(void* buffer, std::int32_t length);
  void close(std::int32_t handle);
  void remove();
  void post(std::int32_t code);

  // Advances the state machine by the milliseconds since the last poll; the
  // event, or null when there is none.
  const MemcardEvent* poll(std::int32_t milliseconds);
  // The message's card text (with "%1" taking the argument when given) in the
  // next of three rotating buffers; an empty text when there is none.
  const char16_t* formatMessage(std::int32_t id, const char16_t* argument = nullptr);

  std::int32_t state() const { return state_; }
  std::int32_t hold() const { return hold_; }
  std::int32_t openHandle() const { return handle_; }

 private:
  Memcard();
  void message(std::int32_t id);
  void path(char* out, std::size_t capacity) const;
  void closeOpenFile();
  void listingStep(bool full);

  std::int32_t handle_ = 0;
  std::int32_t readResult_ = 0;
  std::int32_t offset_ = 0;
  MemcardRequest request_ = {};
  char listFolder_[MEMCARD_PATH_MAX] = {};
  std::int32_t state_ = 0;
  std::int32_t hold_ = 0;
  MemcardEvent event_ = {};
  const void* texts_ = nullptr;
  std::size_t textsSize_ = 0;
  FileFind find_ = {0, 0, FILE_FIND_NONE, {}};
  bool searching_ = false;
  bool writeOk_ = true;
  int writeError_ = 0;
  char foundName_[MEMCARD_NAME_MAX] = {};
  char16_t messages_[MEMCARD_MESSAGE_BUFFERS][MEMCARD_MESSAGE_UNITS] = {};
  int nextMessage_ = 0;
  char saveFolder_[MEMCARD_PATH_MAX] = {};
};

}  // namespace GUI
