// The LAN room's chat list and the saved screen texts.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "db/memcard.h"
#include "frontend/fe_lan.h"
#include "frontend/fe_tables.h"
#include "online/gamelink/gamelink.h"
#include "platform/checksum.h"
#include "platform/print.h"
#include "platform/timer.h"
#include "platform/wstr.h"

namespace GUI {

// The lines that came over the link and this machine's own (on the host),
// oldest first; the oldest goes when a line arrives with the list full.
class ChatMessageList {
 public:
  // Each field has one byte more than the longest text it takes, so a full name or message still
  // ends in a terminator.
  struct Line {
    char name[FELAN_NAME_CHARS + 1];
    char text[FELAN_CHAT_TEXT + 1];
  };
  // The lines form a ring: first_ is the oldest and the next free place is count_ steps on. With
  // first_ = 0 and 50 lines, first_ becomes 1 and count_ 49, and the new line goes to (1 + 49) %
  // 50 = 0, where the oldest stood.
  void add(const char* name, std::size_t nameLength, const char* text, std::size_t textLength) {
    if (count_ >= FELAN_CHAT_LINES) {
      first_ = (first_ + 1) % FELAN_CHAT_LINES;
      --count_;
    }
    Line& line = lines_[(first_ + count_) % FELAN_CHAT_LINES];
    // A reused place still holds its old line; zeroing it also supplies the terminators the copies
    // below do not write.
    std::memset(&line, 0, sizeof line);
    std::memcpy(line.name, name, std::min<std::size_t>(nameLength, FELAN_NAME_CHARS));
    std::memcpy(line.text, text, std::min<std::size_t>(textLength, FELAN_CHAT_TEXT));
    ++count_;
  }
  // Resetting the indices is enough, as add zeroes a place before filling it.
  void clear() { first_ = count_ = 0; }
  int count() const { return count_; }
  // Index 0 is the oldest line; the caller keeps i below count(), which is not checked here.
  const Line& at(int i) const { return lines_[(first_ + i) % FELAN_CHAT_LINES]; }

 private:
  Line lines_[FELAN_CHAT_LINES] = {};
  int first_ = 0;
  int count_ = 0;
};

}  // namespace GUI

namespace {

// Owned here from chatStartup to chatShutdown; null means the chat is off, and the other functions
// test for that.
GUI::ChatMessageList* g_chat = nullptr;
std::string g_fileName;

std::int32_t collectTask(std::int32_t, std::int32_t) {
  FELANCHAT_collect();
  return 0;
}

void chatStartup(const GUI::UrlParams&) {
  // A repeated start-up keeps the lines already collected and does not add the task a second time.
  if (g_chat) return;
  g_chat = new GUI::ChatMessageList();
  SYNCTASK_add(collectTask, -1, 0);
}
FE_COMMAND("pc_game_network_chat_startup", chatStartup);

void chatShutdown(const GUI::UrlParams&) {
  if (!g_chat) return;
  // The task goes before the list it fills is deleted.
  SYNCTASK_remove(collectTask);
  delete g_chat;
  g_chat = nullptr;
}
FE_COMMAND("pc_game_network_chat_shutdown", chatShutdown);

// Without a list (before the start-up) the chat commands do nothing and the
// list answers no line.
void chatClear(const GUI::UrlParams&) {
  if (g_chat) g_chat->clear();
}
FE_COMMAND("pc_game_network_chat_clear", chatClear);

void chatSend(const GUI::UrlParams& params) {
  if (!g_chat) return;
  const char* text = params.getString("pc_chat_message");
  if (!text) text = "";
  const std::size_t length = strnlen(text, FELAN_CHAT_TEXT);
  const char* name = FELAN_machineNameCopy();
  std::uint8_t block[FELAN_CHAT_BLOCK] = {};
  // The zeroed block pads the name to 33 bytes, so the text begins at offset 33 whatever the
  // name's length; the text "hi" makes a block of 35 bytes.
  std::memcpy(block, name, strnlen(name, FELAN_NAME_CHARS));
  std::memcpy(block + FELAN_NAME_CHARS + 1, text, length);
  Comm::GameLink& link = FELAN_link();
  link.control(32, reinterpret_cast<std::intptr_t>(block), static_cast<std::intptr_t>(FELAN_NAME_CHARS + 1 + length));
  // The host adds its line here because its own post is not handed back to it by the collector.
  // Other machines add nothing now and see their line when the host relays it.
  if (link.control(12, 0, 0)) g_chat->add(name, std::strlen(name), text, length);
}
FE_COMMAND("pc_game_network_chat", chatSend);

void chatLines(System::KovaString& reply, const GUI::UrlParams&) {
  const int n = g_chat ? g_chat->count() : 0;
  for (int i = 0; i < n; ++i) {
    GUI_replyAddIndexed(reply, i + 1, "pc_machine_name", g_chat->at(i).name);
    GUI_replyAddIndexed(reply, i + 1, "pc_chat_message", g_chat->at(i).text);
  }
  GUI_replyAddNamedInt(reply, "pc_chat_num", n);
}
FE_DATA("pc_data_network_chat", chatLines);

// --- Saved screen texts ----------------------------------------------------------

void setFileName(const GUI::UrlParams& params) {
  const char* name = params.getString("pc_file_name");
  // A refused name is stored as well; savedTextPath applies the rule again, so saving and loading
  // both report 0 until a good name is set.
  g_fileName = name ? name : "";
  if (!FELAN_isPlainFileName(g_fileName.c_str()))
    PRINT_alert("pc_game_file: the name '%.40s' is not a plain file name; nothing is saved or loaded\n",
                g_fileName.c_str());
}
FE_COMMAND("pc_game_file", setFileName);

// The file's path in the save folder, or empty when the name is refused or no
// save folder is known.
std::string savedTextPath() {
  const char* folder = GUI::MEMCARD_saveFolder();
  if (!FELAN_isPlainFileName(g_fileName.c_str()) || !folder || !*folder) return std::string();
  std::string path = folder;
  // The separator is added only where the folder lacks one.
  if (path.back() != '/') path += '/';
  return path + g_fileName;
}

void saveText(System::KovaString& reply, const GUI::UrlParams& params) {
  const char* request = params.text();
  const char* mark = std::strchr(request, '?');
  // Everything after the first '?' is kept exactly as sent. A request without parameters saves an
  // empty text, which is a valid file.
  const char* text = mark ? mark + 1 : "";
  const std::size_t length = std::strlen(text);
  const std::string path = savedTextPath();
  bool saved = false;
  // A text over the limit is not cut: the status is 0 and a file saved earlier stays as it was.
  if (!path.empty() && length <= FELAN_SAVED_TEXT_MAX) {
    const std::vector<std::uint8_t> file = FELAN_savedTextFile(text, length);
    int error = 0;
    saved = GUI::MEMCARD_writeFileReplacing(path.c_str(), file.data(), file.size(), &error);
  }
  GUI_replyAddNamedInt(reply, "pc_save_status", saved ? 1 : 0);
}
FE_DATA("pc_data_file_save", saveText);

void loadText(System::KovaString& reply, const GUI::UrlParams&) {
  const std::string path = savedTextPath();
  if (path.empty()) {
    GUI_replyAddNamedInt(reply, "pc_load_status", 0);
    return;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    // Nothing saved yet: a success without keys.
    GUI_replyAddNamedInt(reply, "pc_load_status", 1);
    return;
  }
  // One byte more than the largest file tells a file too long.
  std::vector<std::uint8_t> bytes(8 + FELAN_SAVED_TEXT_MAX + 1);
  // A short read is normal; the checks work with the number of bytes really read.
  const std::size_t size = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  std::vector<char> text;
  if (!FELAN_readSavedText(bytes.data(), size, &text)) {
    GUI_replyAddNamedInt(reply, "pc_load_status", 0);
    return;
  }
  // The saved parameters go back as they were sent, still escaped.
  reply = System::KovaString(text.data());
  // Added after the assignment above, which replaces the whole reply and would wipe out a status
  // set earlier.
  GUI_replyAddNamedInt(reply, "pc_load_status", 1);
}
FE_DATA("pc_data_file_load", loadText);

}  // namespace

void FELANCHAT_collect() {
  if (!g_chat) return;
  Comm::GameLink& link = FELAN_link();
  // At most as many blocks as may wait.
  for (int pass = 0; pass < 64; ++pass) {
    // Remembered so that a take that returns no sender can still be recognised as having removed a
    // block.
    const std::int32_t waiting = link.counts().infos;
    if (waiting == 0) return;
    std::uint8_t block[FELAN_CHAT_BLOCK + 1] = {};
    const std::intptr_t from = link.control(33, reinterpret_cast<std::intptr_t>(block), FELAN_CHAT_BLOCK);
    if (!from) {
      // The host's own post answers nothing (the host added its line itself
      // and the take sent it on); otherwise only other blocks wait.
      if (link.counts().infos < waiting) continue;
      return;
    }
    // Limits the reported length to what the buffer was offered, since the text's bounds are
    // worked out from it.
    const int length = std::min(link.lastBlockLength(), FELAN_CHAT_BLOCK);
    // A block of 33 bytes or fewer has a name at most and no text, so it is dropped and the next
    // one is taken.
    if (length <= FELAN_NAME_CHARS + 1) continue;
    const auto* name = reinterpret_cast<const char*>(block);
    const auto* text = reinterpret_cast<const char*>(block + FELAN_NAME_CHARS + 1);
    // The text carries no terminator on the link, so its end comes from the block's length: 35
    // bytes leave at most 2 for the text.
    g_chat->add(name, strnlen(name, FELAN_NAME_CHARS), text,
                strnlen(text, static_cast<std::size_t>(length - FELAN_NAME_CHARS - 1)));
  }
}

bool FELAN_isPlainFileName(const char* name) {
  if (!name) return false;
  const std::size_t length = std::strlen(name);
  // Refusing a leading dot also rules out "." and "..", and the character list below has no path
  // separators, so the name stays inside the save folder.
  if (length < 1 || length > FELAN_FILE_NAME_MAX || name[0] == '.') return false;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = name[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::vector<std::uint8_t> FELAN_savedTextFile(const char* text, std::size_t length) {
  std::vector<std::uint8_t> file(8 + length);
  // The length is written before the check word because the check word covers it: a text of 5
  // bytes gives a file of 13, with the CRC taken over the 9 bytes from offset 4.
  BYTES_writeLE(file.data() + 4, static_cast<std::uint32_t>(length), 4);
  if (length) std::memcpy(file.data() + 8, text, length);
  BYTES_writeLE(file.data(), CRC_crc16(file.data() + 4, 4 + length, CRC_SEED), 4);
  return file;
}

bool FELAN_readSavedText(const std::uint8_t* bytes, std::size_t size, std::vector<char>* text) {
  // The eight header bytes must be there before either field is read.
  if (!bytes || size < 8) return false;
  const std::uint64_t length = BYTES_readLE(bytes + 4, 4);
  // The length is checked against the limit and the bytes at hand before the CRC runs over it;
  // held in 64 bits, length + 8 cannot wrap.
  if (length > FELAN_SAVED_TEXT_MAX || length + 8 > size) return false;
  if (BYTES_readLE(bytes, 4) != CRC_crc16(bytes + 4, static_cast<std::size_t>(4 + length), CRC_SEED)) return false;
  // A null text asks for the check alone.
  if (text) {
    text->assign(bytes + 8, bytes + 8 + length);
    // The added terminator is not part of the stored length; loadText needs it to read the result
    // as a C string.
    text->push_back('\0');
  }
  return true;
}
