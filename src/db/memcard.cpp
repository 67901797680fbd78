/*
 * Runs save, load, delete, listing and free-space requests as a numbered state machine. An
 * operation does its file work at once where it has any and stores the outcome and a state number;
 * poll() then turns that state into at most one event per call and picks the next state. A save or
 * load needs the caller as well: write() or read() supplies the data and post() moves the sequence
 * on. The operations share one request, one open file, one running offset and one hold timer, so
 * they must not overlap. Finished sequences come to rest in state 30.
 */
#include "db/memcard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/file.h"
#include "platform/fileio.h"
#include "platform/print.h"
#include "platform/wstr.h"
#include "port/fileio.h"
#include "port/paths.h"

namespace GUI {

namespace {

// The device writes a save under a scratch name of its own before renaming it:
// ".kova-save." + the file's name + ".partial". A scratch file is never listed
// as a save; one left behind by a crash is deleted when its folder is listed.
constexpr char kScratchPrefix[] = ".kova-save";
constexpr char kScratchSuffix[] = ".partial";

MemcardFolderSource g_folderSource = nullptr;
MemcardWriteFunction g_write = nullptr;

// Raw storage, so the device is built on the first get() and not at program start, and needs no
// heap.
alignas(Memcard) unsigned char g_storage[sizeof(Memcard)];
Memcard* g_device = nullptr;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// write() may take only part of the data, so the loop advances by what was accepted. A signal
// (EINTR) just repeats the call, while a result of 0 becomes EIO, as retrying it could loop
// forever.
bool writeAll(int fd, const std::uint8_t* data, std::size_t length, int* error) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    if (n == 0) {
      *error = EIO;
      return false;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void MEMCARD_setSaveFolderSource(MemcardFolderSource source) { g_folderSource = source; }

const char* MEMCARD_saveFolder() {
  const char* folder = g_folderSource ? g_folderSource() : nullptr;
  return folder ? folder : "";
}

void MEMCARD_setWriteFunction(MemcardWriteFunction write) { g_write = write; }

bool MEMCARD_isScratchName(const char* name) {
  if (!name) return false;
  const std::size_t length = std::strlen(name), prefix = sizeof kScratchPrefix - 1, suffix = sizeof kScratchSuffix - 1;
  // The length test keeps prefix and suffix from sharing characters: they take 10 and 8, so the
  // shortest match has 18.
  return length >= prefix + suffix && std::strncmp(name, kScratchPrefix, prefix) == 0 &&
         std::strcmp(name + length - suffix, kScratchSuffix) == 0;
}

bool MEMCARD_createFolders(const char* path) {
  if (!path || !*path) return false;
  char partial[MEMCARD_PATH_MAX];
  const std::size_t length = std::strlen(path);
  if (length >= sizeof partial) return false;
  // Starting at 1 skips a leading separator. For "a/b/c.sav" this creates "a", then "a/b", and
  // stops at the end of the text.
  for (std::size_t i = 1; i <= length; ++i) {
    if (i == length || isSeparator(path[i])) {
      if (i == length) break;  // the last part is the file's name
      std::memcpy(partial, path, i);
      partial[i] = 0;
      // A doubled separator, as in "a//b", would only name the folder just handled again.
      if (isSeparator(partial[i - 1])) continue;
      if (!port::makeDirectory(partial)) return false;
    }
  }
  return true;
}

// Order matters here: write, fsync, close, rename. Syncing before the rename keeps the final name
// from pointing at data that has not reached the disk after a power loss. Callers may pass a null
// error pointer, and null data is accepted when the length is 0.
bool MEMCARD_writeFileReplacing(const char* gamePath, const void* data, std::size_t length, int* error) {
  int localError = 0;
  if (!error) error = &localError;
  *error = 0;
  if (!gamePath || (!data && length)) {
    *error = EINVAL;
    return false;
  }
  if (!MEMCARD_createFolders(gamePath)) {
    *error = errno ? errno : EACCES;
    return false;
  }
  char path[port::kPathMax];
  if (!port::translatePath(gamePath, path, sizeof path)) {
    *error = ENAMETOOLONG;
    return false;
  }
  std::string folder(path);
  const std::size_t slash = folder.find_last_of('/');
  const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
  // A slash at position 0 means the root folder, so one character is kept instead of an empty
  // text.
  folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash ? slash : 1);
  // The scratch file shares the target's folder because rename cannot cross file systems.
  // "/saves/a.sav" is written as "/saves/.kova-save.a.sav.partial".
  const std::string scratch = folder + "/" + kScratchPrefix + "." + name + kScratchSuffix;

  const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  bool ok = writeAll(fd, static_cast<const std::uint8_t*>(data), length, error);
  if (ok && ::fsync(fd) != 0) {
    *error = errno;
    ok = false;
  }
  // close runs whatever happened before, but its error counts only if nothing failed earlier, so
  // the first errno is the one reported.
  if (::close(fd) != 0 && ok) {
    *error = errno;
    ok = false;
  }
  if (ok && ::rename(scratch.c_str(), path) != 0) {
    *error = errno;
    ok = false;
  }
  if (!ok) {
    ::unlink(scratch.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new file is already in place by now, so a folder that cannot be opened or synced does not
  // turn the result into a failure.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// The folder is copied once, so its source must be installed before the first get(). The copy
// serves the free-space query only; file operations use the request's folder.
Memcard::Memcard() {
  std::snprintf(saveFolder_, sizeof saveFolder_, "%s", MEMCARD_saveFolder());
}

Memcard* Memcard::get() {
  if (!g_device) g_device = new (g_storage) Memcard();
  return g_device;
}

// The destructor closes nothing itself, so the open file and a running search are released first.
// A later get() builds a fresh device.
void Memcard::destroy() {
  if (!g_device) return;
  g_device->closeOpenFile();
  if (g_device->searching_) FILE_findClose(&g_device->find_);
  g_device->~Memcard();
  g_device = nullptr;
}

void Memcard::setTexts(const void* table, std::size_t size) {
  texts_ = table;
  textsSize_ = table ? size : 0;
}

// No separator is put between the two parts, so the folder text must end with one.
void Memcard::path(char* out, std::size_t capacity) const {
  std::snprintf(out, capacity, "%s%s", request_.folder ? request_.folder : "", request_.name);
}

void Memcard::closeOpenFile() {
  if (handle_) {
    FILE_close(handle_);
    handle_ = 0;
  }
}

// Restarts the hold timer at 1000 ms, which later states count down before they move on.
void Memcard::message(std::int32_t id) {
  event_.type = MEMCARD_MESSAGE;
  event_.value = id;
  event_.text = formatMessage(id);
  hold_ = MEMCARD_HOLD_MS;
}

// The buffers rotate, so a returned text is overwritten by the third call after it. Without an
// argument a "%1" stays in the text as it is.
const char16_t* Memcard::formatMessage(std::int32_t id, const char16_t* argument) {
  char16_t* out = messages_[nextMessage_];
  nextMessage_ = (nextMessage_ + 1) % MEMCARD_MESSAGE_BUFFERS;
  out[0] = 0;
  const char16_t* text = texts_ ? STRTAB_lookup(texts_, textsSize_, id) : nullptr;
  if (!text) return out;
  // "%1" takes the argument; the result is cut to the buffer.
  int n = 0;
  for (int i = 0; text[i] && n < MEMCARD_MESSAGE_UNITS - 1; ++i) {
    if (argument && text[i] == u'%' && text[i + 1] == u'1') {
      for (int k = 0; argument[k] && n < MEMCARD_MESSAGE_UNITS - 1; ++k) out[n++] = argument[k];
      // Together with the loop's own step this passes over both characters of "%1".
      ++i;
      continue;
    }
    out[n++] = text[i];
  }
  out[n] = 0;
  return out;
}

void Memcard::checkCard() { state_ = 26; }

void Memcard::queryFreeSpace() { state_ = 29; }

// Ends a search still running from an earlier listing, then only records the folder. The search
// itself starts at the next poll, and the copy lets the request change meanwhile.
void Memcard::listFolder() {
  if (searching_) FILE_findClose(&find_);
  std::snprintf(listFolder_, sizeof listFolder_, "%s", request_.folder ? request_.folder : "");
  searching_ = false;
  state_ = 27;
}

void Memcard::listFolderFull() {
  if (searching_) FILE_findClose(&find_);
  std::snprintf(listFolder_, sizeof listFolder_, "%s", request_.folder ? request_.folder : "");
  searching_ = false;
  state_ = 28;
}

// An empty folder counts as a failed open. Both outcomes are reported through poll(): state 9
// starts the load sequence, state 15 ends it with a failure.
bool Memcard::openForLoad() {
  closeOpenFile();
  offset_ = 0;
  char p[MEMCARD_PATH_MAX];
  path(p, sizeof p);
  std::int32_t h = 0;
  if (request_.folder && *request_.folder && FILE_open(p, FILEIO_READONLY, FILE_DEFAULT_PRIORITY, &h)) {
    handle_ = h;
    state_ = 9;
    return true;
  }
  state_ = 15;
  return false;
}

void Memcard::beginWrite() {
  char p[MEMCARD_PATH_MAX];
  path(p, sizeof p);
  offset_ = 0;
  // Starts as failed, so a sequence acknowledged without a successful write() does not finish as a
  // good save.
  writeOk_ = false;
  writeError_ = 0;
  state_ = FILE_exists(p) ? 2 : 1;
}

// Meant to follow the ready-to-write event. The file is finished when this returns; the states
// after 4 only play out the messages and report the stored result.
bool Memcard::write(const void* buffer, std::int32_t length) {
  char p[MEMCARD_PATH_MAX];
  path(p, sizeof p);
  int error = 0;
  if (!request_.folder || !*request_.folder || !*request_.name || length < 0) {
    error = ENOENT;
    writeOk_ = false;
  } else {
    MemcardWriteFunction writer = g_write ? g_write : MEMCARD_writeFileReplacing;
    writeOk_ = writer(p, buffer, static_cast<std::size_t>(length), &error);
  }
  // A writer that fails without giving an error is recorded as EIO, so 0 keeps meaning success.
  writeError_ = writeOk_ ? 0 : (error ? error : EIO);
  if (writeOk_) {
    offset_ = length;
  } else {
    PRINT_alert("Save device: writing %s failed: %s\n", p, std::strerror(writeError_));
  }
  state_ = 4;
  return writeOk_;
}

bool Memcard::openForHeaderRead(std::int32_t mode) {
  closeOpenFile();
  offset_ = 0;
  std::uint32_t flags = 0;
  // Mode 1 reads, modes 2 and 3 empty the file on opening, and other modes pass no flags.
  if (mode == 1) flags = FILEIO_READONLY;
  else if (mode == 2 || mode == 3) flags = FILEIO_TRUNCATE;
  char p[MEMCARD_PATH_MAX];
  path(p, sizeof p);
  std::int32_t h = 0;
  if (request_.folder && *request_.folder && FILE_open(p, flags, FILE_DEFAULT_PRIORITY, &h)) {
    handle_ = h;
    state_ = 23;
    return true;
  }
  state_ = 22;
  return false;
}

std::int32_t Memcard::read(void* buffer, std::int32_t length) {
  if (!handle_ || !buffer || length < 0) {
    readResult_ = -1;
  } else {
    readResult_ = FILE_read(handle_, offset_, buffer, length);
    // Only a successful read moves the offset, so successive calls walk through the file and a
    // failed one can be repeated at the same place.
    if (readResult_ > 0) offset_ += readResult_;
  }
  state_ = 11;
  return readResult_;
}

// A handle other than the open one closes nothing, yet the closed event still follows.
void Memcard::close(std::int32_t handle) {
  if (handle && handle == handle_) closeOpenFile();
  state_ = 24;
}

void Memcard::remove() {
  char p[MEMCARD_PATH_MAX];
  path(p, sizeof p);
  const bool deleted = request_.folder && *request_.folder && FILE_delete(p);
  state_ = deleted ? 17 : 20;
}

// Acknowledging ends the repeated write-done event, and closing ends the repeated read-finished
// one. Other codes are ignored.
void Memcard::post(std::int32_t code) {
  if (code == MEMCARD_POST_ACKNOWLEDGE) {
    state_ = 5;
  } else if (code == MEMCARD_POST_CLOSE) {
    closeOpenFile();
    state_ = 12;
  }
}

// Reports one file per call and leaves the state alone, so each poll brings the next file until
// the search runs out.
void Memcard::listingStep(bool full) {
  FileFind* find = &find_;
  bool found;
  if (!searching_) {
    char pattern[MEMCARD_PATH_MAX + 2];
    std::snprintf(pattern, sizeof pattern, "%s*", listFolder_);
    found = listFolder_[0] && FILE_findFirst(pattern, find);
    searching_ = found;
  } else {
    found = FILE_findNext(find);
  }
  // Folders are not files of the card; scratch files that a write left behind
  // when the program ended in its middle are cleared away.
  while (found && ((find->attributes & FILE_ATTRIBUTE_DIRECTORY) || MEMCARD_isScratchName(find->name))) {
    if (!(find->attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      char leftover[MEMCARD_PATH_MAX + sizeof find->name];
      // A path that would be cut to fit is skipped, as the shortened name could belong to another
      // file.
      if (std::snprintf(leftover, sizeof leftover, "%s%s", listFolder_, find->name) < static_cast<int>(sizeof leftover))
        FILE_delete(leftover);
    }
    found = FILE_findNext(find);
  }
  if (found) {
    std::snprintf(foundName_, sizeof foundName_, "%s", find->name);
    event_.type = MEMCARD_FILE_FOUND;
    event_.name = foundName_;
    event_.size = static_cast<std::int32_t>(find->size);
    return;
  }
  if (searching_) FILE_findClose(find);
  searching_ = false;
  event_.type = full ? MEMCARD_FULL_LISTING_DONE : MEMCARD_LISTING_DONE;
  state_ = 30;
}

// The event is cleared on each call, so a returned pointer holds its contents only until the next
// poll.
const MemcardEvent* Memcard::poll(std::int32_t t) {
  event_ = MemcardEvent{};
  // A save runs through 1 or 2, 3, 4, 5, 6, 8 and 30, a load through 9 to 14 and then 30. States 4
  // and 11 repeat their event until post() moves them on.
  switch (state_) {
    case 1:
    case 2:
      message(MEMCARD_MESSAGE_SAVING);
      state_ = 3;
      break;
    case 3:
      hold_ -= t;
      event_.type = MEMCARD_READY_TO_WRITE;
      state_ = 4;
      break;
    case 4:
      hold_ -= t;
      event_.type = MEMCARD_WRITE_DONE;
      break;
    case 5:
      hold_ -= t;
      // The time spent in states 3 and 4 counts too. With polls of 16 ms, 62 of them bring 1000
      // down to 8 and the 63rd gives -8, which moves on.
      if (hold_ < 0) state_ = 6;
      break;
    case 6:
      message(MEMCARD_MESSAGE_SAVING);
      state_ = 8;
      break;
    case 8:
      event_.type = MEMCARD_WRITE_FINISHED;
      event_.result = writeOk_ ? MEMCARD_RESULT_OK : MEMCARD_RESULT_FAILED;
      event_.value = writeError_;
      state_ = 30;
      break;
    case 9:
      message(MEMCARD_MESSAGE_LOADING);
      state_ = 10;
      break;
    case 10:
      hold_ -= t;
      event_.type = MEMCARD_LOAD_OPENED;
      state_ = 11;
      break;
    case 11:
      hold_ -= t;
      event_.type = MEMCARD_READ_FINISHED;
      event_.size = readResult_;
      break;
    case 12:
      hold_ -= t;
      event_.type = MEMCARD_LOAD_READ_COMPLETE;
      state_ = 13;
      break;
    case 13:
      hold_ -= t;
      if (hold_ < 0) state_ = 14;
      break;
    case 14:
      event_.type = MEMCARD_LOAD_FINISHED;
      state_ = 30;
      break;
    case 15:
      // The file did not open: the load ends at once with nothing read.
      event_.type = MEMCARD_LOAD_FINISHED;
      event_.result = MEMCARD_RESULT_FAILED;
      state_ = 30;
      break;
    case 17:
    case 20:
      hold_ -= t;
      // Turns 17 into 18 (deleted) or 20 into 21 (failed). remove() sets no hold of its own, so
      // only time left from an earlier message delays this.
      if (hold_ < 0) state_ = state_ + 1;
      break;
    case 18:
      event_.type = MEMCARD_DELETE_FINISHED;
      state_ = 30;
      break;
    case 21:
      event_.type = MEMCARD_DELETE_FINISHED;
      event_.result = MEMCARD_RESULT_FAILED;
      state_ = 30;
      break;
    case 22:
      event_.type = MEMCARD_HEADER_OPENED;
      event_.result = MEMCARD_RESULT_FAILED;
      state_ = 30;
      break;
    case 23:
      event_.type = MEMCARD_HEADER_OPENED;
      event_.value = handle_;
      state_ = 30;
      break;
    case 24:
      event_.type = MEMCARD_CLOSED;
      state_ = 30;
      break;
    case 26:
      event_.type = MEMCARD_CARD_CHECKED;
      state_ = 30;
      break;
    case 27:
    case 28:
      listingStep(state_ == 28);
      break;
    case 29: {
      std::uint64_t total = 0, free = 0;
      const char* folder = saveFolder_[0] ? saveFolder_ : ".";
      event_.type = MEMCARD_FREE_SPACE;
      if (port::diskSpace(folder, &total, &free)) {
        // Only the low 32 bits survive: 5 GiB free is reported as 1 GiB, and 3 GiB comes out
        // negative.
        event_.value = static_cast<std::int32_t>(static_cast<std::uint32_t>(free));
        event_.size = static_cast<std::int32_t>(static_cast<std::uint32_t>(total));
      } else {
        event_.result = MEMCARD_RESULT_FAILED;
      }
      state_ = 30;
      break;
    }
    case 30:
      // A message's hold may outlast its sequence; state 31 runs it down and returns here. No
      // events are sent meanwhile.
      if (hold_ > 0) {
        hold_ -= t;
        state_ = 31;
      }
      break;
    case 31:
      hold_ -= t;
      if (hold_ < 0) state_ = 30;
      break;
    default:
      break;
  }
  return event_.type ? &event_ : nullptr;
}

}  // namespace GUI
