/*
 * Turns commentary lines into speech on one stream. PBP_init hooks the speech library up, and
 * PBP_loadBanks picks a language, loads its event file and registers the bank headers with the
 * place of their audio. PBP_postLine posts a line to the library, which hands the parts to play to
 * PBP_onPlayPart; that queues them from the audio archive. PBP_update asks the library for more
 * when the stream runs low, and the events 168 and 169 tell the rest of the sound when a line is
 * heard and when it is over. Everything shares the record g, and PBP_init must come before the
 * banks are loaded.
 */
#include "audio/pbp.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>

#include "audio/audio_system.h"
#include "audio/spch.h"
#include "audio/streamplayer.h"
#include "match/match.h"
#include "match/matchevent.h"
#include "match/records.h"
#include "match/roster.h"
#include "platform/big.h"
#include "platform/calllog.h"
#include "platform/config.h"
#include "platform/file.h"
#include "platform/language.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "platform/timer.h"
#include "present/commentary.h"
#include "present/standin_commentary_overlay.h"

namespace {

// Ties the library's handle for a bank to the start of its audio in the audio archive. Handle -1
// marks an empty slot.
struct BankSlot {
  std::int32_t handle = -1;
  std::uint32_t offset = 0;
};

struct Pbp {
  std::int32_t on = 0;
  char language[8] = "eng";
  void* events = nullptr;
  BankSlot banks[PBP_BANKS];
  int bankCount = 0;
  // One block that takes the copied bank headers one after another; storeUsed is the next free
  // byte.
  std::uint8_t* store = nullptr;
  std::uint32_t storeUsed = 0;
  void* libraryTable = nullptr;
  char datPath[64] = "";
  // Where the silent clip starts in the audio archive, found by name while the banks load.
  std::uint32_t silence = 0;
  // PBP_update sends this to the stream on every call while not paused.
  std::int32_t target = 0;
  // Set when a part is queued and cleared near the stream's end, so 169 goes out once for a run of
  // parts.
  bool lineQueued = false;
  bool paused = false;
  Audio::StreamPlayer stream;
};
Pbp g;

// The text is formatted into a local buffer and goes no further; printMessage is the hook that
// reaches the print system.
void dropMessage(const char* format, va_list args) {
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
}

int printMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PRINT_vprint(PRINT_GENERAL, format, args);
  va_end(args);
  return 0;
}

std::uint32_t speechTime() { return TIMER_ticks(); }

int acceptAll(const std::uint32_t*) { return 1; }

bool resolve(const char* path, char* out, std::size_t capacity) {
  std::snprintf(out, capacity, "%s", path);
  const AudioFileServices& files = AUDIO_fileServices();
  // With no resolver installed the path is used as it stands.
  return !files.resolvePathInPlace || files.resolvePathInPlace(out, capacity);
}

// The event file of a language; null when it has none.
void* loadEvents(const char* code, std::int32_t* size) {
  char name[32];
  std::snprintf(name, sizeof name, "pbp_%s.evt", code);
  return AUDIO_loadLocaleFile(name, size, 1024);
}

// Tries the text language option if that language is available, or else the system's; then each
// known language until one has an event file; then "eng". g.language ends up as the code whose
// file was loaded, and the archive names are built from it, so events and banks match.
void chooseLanguageAndLoad(std::int32_t* size) {
  GUI::Language* language = GUI::Language::instance();
  const char* option = CONFIG_getString("OPTIONS/TEXT_LANGUAGE");
  const char* code = option && language->isAvailable(option) ? option : language->systemCode();
  if (code && *code) {
    std::snprintf(g.language, sizeof g.language, "%s", code);
    g.events = loadEvents(g.language, size);
  }
  for (const char* c = language->firstCode(); !g.events && c; c = language->nextCode()) {
    g.events = loadEvents(c, size);
    if (g.events) std::snprintf(g.language, sizeof g.language, "%s", c);
  }
  if (!g.events) {
    std::snprintf(g.language, sizeof g.language, "eng");
    g.events = loadEvents(g.language, size);
  }
}

// Copies a bank header into the store and adds it with its audio's offset:
// false (with a message) when the store, the table or the audio member does
// not hold it.
bool addBank(const char* name, const std::uint8_t* bytes, std::uint32_t size, std::uint32_t datOffset,
             std::uint32_t datSize) {
  if (g.bankCount >= PBP_BANKS) {
    PRINT_alert("Commentary: bank %s refused: the table holds %d banks\n", name, PBP_BANKS);
    return false;
  }
  // Rounded up to a multiple of 4 so that the next header starts aligned: 13 bytes take 16.
  const std::uint32_t room = (size + 3u) & ~3u;
  // Bytes up to index 11 are read below, hence the minimum of 12. storeUsed never exceeds the
  // store, so the subtraction cannot wrap.
  if (size < 12 || room > PBP_HEADER_STORE - g.storeUsed) {
    PRINT_alert("Commentary: bank %s refused: it does not fit the %u-byte header store\n", name, PBP_HEADER_STORE);
    return false;
  }
  // Copied before the checks are done, but storeUsed moves only on success, so the next bank
  // overwrites a refused one.
  std::uint8_t* copy = g.store + g.storeUsed;
  std::memcpy(copy, bytes, size);
  // The bank's audio (all its copies) must lie inside its member of the audio archive.
  const std::uint32_t unit = (static_cast<std::uint32_t>(copy[7]) + 1) * 256;
  const std::uint32_t copies = static_cast<std::uint32_t>(copy[10] | copy[11] << 8);
  // Computed in 64 bits, since the product of three such factors can pass 32. With byte 7 at 1 the
  // unit is 512; 100 units in 3 copies make 153600 bytes. A copy count of 0 or 0xFFFF is taken as
  // one.
  const std::uint64_t extent = static_cast<std::uint64_t>(copy[8] | copy[9] << 8) * unit * (copies == 0xFFFF || copies == 0 ? 1 : copies);
  if (extent > datSize) {
    PRINT_alert("Commentary: bank %s refused: its audio runs past its member of %s\n", name, g.datPath);
    return false;
  }
  const int handle = SPCH_addBank(copy, size);
  if (handle < 0) {
    PRINT_alert("Commentary: bank %s refused: %s\n", name, SPCH_lastError());
    return false;
  }
  g.storeUsed += room;
  g.banks[g.bankCount++] = BankSlot{handle, datOffset};
  return true;
}

void unloadBanks();

// Ignores ASCII case, and both names must end together: "SILENCE.DAT" matches, "silence.dat2" does
// not.
bool isSilence(const char* name) {
  const char* silence = "silence.dat";
  for (; *name && *silence; ++name, ++silence) {
    const char c = *name >= 'A' && *name <= 'Z' ? static_cast<char>(*name + 32) : *name;
    if (c != *silence) return false;
  }
  return *name == 0 && *silence == 0;
}

// Nine characters with five leading digits, such as "01234.hdr"; the last four are not looked at.
bool playerBankName(const char* name) {
  if (std::strlen(name) != 9) return false;
  for (int i = 0; i < 5; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

// Both halves are needed: the stream drops what is already queued, the library what it still meant
// to send.
int stopAndReset() {
  STREAMPLAYER_stop(&g.stream);
  SPCH_reset();
  return 0;
}

// The lines that may cut off speech in progress; PBP_postLine applies the exceptions from
// neverInterrupts.
bool interrupting(std::int32_t line) {
  static const std::int32_t kLines[] = {2, 4, 6, 10, 16, 21, 53, 54, 56, 58, 68, 69, 71, 72, 73, 75, 84, 88, 96, 101};
  for (std::int32_t l : kLines)
    if (l == line) return true;
  return false;
}

bool neverInterrupts(std::int32_t line, std::int32_t a0, std::int32_t a1) {
  if (line == 2) return a0 == 0x100 && a1 == 0x800000;
  if (line == 21) return a0 == 1 && a1 == 0x40;
  if (line == 10) {
    static const std::int32_t kMasks[] = {2, 4, 8, 0x10, 0x800, 0x1000, 0x2000, 0x4000, 0x8000, 0x10000};
    for (std::int32_t m : kMasks)
      if (a0 == m) return true;
  }
  return false;
}

}  // namespace

void PBP_log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  dropMessage(format, args);
  va_end(args);
}

void PBP_init(Audio::ModuleAllocator* allocator, std::uint32_t seed) {
  calllog::record("PBP_init");
  // A new run of the audio starts unpaused with nothing queued.
  g.paused = false;
  g.lineQueued = false;
  g.on = CONFIG_getInt("SPEECH");
  if (!g.on) return;
  const int rate = SPCH_dataRate(22050, 16, 1);
  // The hooks are in place before SPCH_init, so that messages and time are available from its
  // first call.
  SpchHostHooks* host = SPCH_getHostHooks();
  host->log = PBP_log;
  host->print = printMessage;
  host->time = speechTime;
  SPCH_setAllocator(allocator);
  // The seed is reduced to 0 to 999: 12345 becomes 345.
  SPCH_init(PBP_onPlayPart, seed % 1000, rate);
  SPCH_setAcceptHook(acceptAll);
  STREAMPLAYER_open(&g.stream, "PBP Stream", 64, 300, 204800, 0);
}

void PBP_shutdown() {
  calllog::record("PBP_shutdown");
  if (!g.on) return;
  // Must run while g.on is set, since unloadBanks returns at once otherwise, and before the
  // library it calls is shut down.
  unloadBanks();
  STREAMPLAYER_close(&g.stream);
  SPCH_shutdown();
  g.on = 0;
}

bool PBP_enabled() { return g.on != 0; }

void PBP_loadBanks() {
  calllog::record("PBP_loadBanks");
  if (!g.on) return;
  // Lets the function be called again for a new match or language without leaking the earlier
  // banks.
  unloadBanks();
  std::int32_t eventsSize = 0;
  chooseLanguageAndLoad(&eventsSize);
  if (g.events && !SPCH_loadEvents(g.events, static_cast<std::uint32_t>(eventsSize), 0)) {
    PRINT_alert("Commentary: pbp_%s.evt refused: %s\n", g.language, SPCH_lastError());
    // Cleared after a refusal, so that unloadBanks does not ask the library to unload events it
    // never accepted.
    MEM_free(g.events);
    g.events = nullptr;
  }
  for (BankSlot& b : g.banks) b = BankSlot{};
  g.bankCount = 0;
  g.libraryTable = MEM_alloc("Audio::Speech Bank Ptrs", SPCH_bankTableBytes(PBP_BANKS), 1024);
  g.store = static_cast<std::uint8_t*>(MEM_alloc("Audio::Speech Bank Ptrs", static_cast<std::int32_t>(PBP_HEADER_STORE), 1024));
  g.storeUsed = 0;
  if (!g.libraryTable || !g.store) return;
  SPCH_setBankTable(PBP_BANKS, g.libraryTable);

  char name[32];
  std::snprintf(name, sizeof name, "hdr_%s.big", g.language);
  std::int32_t hdrSize = 0;
  auto* hdr = static_cast<std::uint8_t*>(AUDIO_loadLocaleFile(name, &hdrSize, 256));
  std::snprintf(g.datPath, sizeof g.datPath, "data/locale/dat_%s.big", g.language);
  char resolved[512];
  void* dat = nullptr;
  std::int32_t datSize = 0;
  if (resolve(g.datPath, resolved, sizeof resolved)) {
    // Only the head of the archive is read into memory. The parts themselves are streamed later
    // from g.datPath.
    dat = FILE_loadheader(resolved, 256);
    datSize = dat ? FILE_size(resolved, false) : 0;
    // The directory lies in the block that was read; the members beyond it.
    if (dat && BIG_headerLength(dat, static_cast<std::size_t>(datSize)) == 0) {
      MEM_free(dat);
      dat = nullptr;
    }
  }
  if (!hdr || !dat) {
    PRINT_alert("Commentary: no bank headers or bank audio for \"%s\"\n", g.language);
  } else {
    const std::size_t hs = static_cast<std::size_t>(hdrSize), ds = static_cast<std::size_t>(datSize);
    // General banks: member i of both archives, until the first player bank.
    for (int i = 0;; ++i) {
      std::uint32_t offset = 0, size = 0, datOffset = 0, datLength = 0;
      const char* member = BIG_findEntry(hdr, hs, nullptr, i, &offset, &size);
      if (!member || playerBankName(member)) break;
      const char* audio = BIG_findEntry(dat, ds, nullptr, i, &datOffset, &datLength);
      if (!audio) {
        PRINT_alert("Commentary: bank %s has no audio member %d\n", member, i);
        continue;
      }
      addBank(member, hdr + offset, size, datOffset, datLength);
      // Judged by the audio member's name, and kept whether or not the bank was accepted.
      if (isSilence(audio)) g.silence = datOffset;
    }
    // A player who appears twice in the rosters gets his bank loaded once.
    std::set<std::int32_t> handled;
    for (int side = 0; side < 2; ++side) {
      const MatchRoster::Side* s = MATCHROSTER_getSide(side);
      if (!s) continue;
      for (const MatchRoster::Slot& slot : s->slots) {
        // Ids outside 0 to 99999 cannot be written in five digits. Id 1234 looks for "01234.hdr"
        // and "01234.dat".
        if (slot.playerId < 0 || slot.playerId > 99999 || !handled.insert(slot.playerId).second) continue;
        char bank[16], audio[16];
        std::snprintf(bank, sizeof bank, "%05d.hdr", static_cast<int>(slot.playerId));
        std::snprintf(audio, sizeof audio, "%05d.dat", static_cast<int>(slot.playerId));
        std::uint32_t offset = 0, size = 0, datOffset = 0, datLength = 0;
        // A player without a recorded bank is passed over without a message.
        if (!BIG_findEntry(hdr, hs, bank, 0, &offset, &size)) continue;
        if (!BIG_findEntry(dat, ds, audio, 0, &datOffset, &datLength)) continue;
        addBank(bank, hdr + offset, size, datOffset, datLength);
      }
    }
  }
  // The accepted headers live on in g.store, so both archive blocks can go.
  if (hdr) MEM_free(hdr);
  if (dat) MEM_free(dat);
}

void PBP_unloadBanks() {
  calllog::record("PBP_unloadBanks");
  unloadBanks();
}

namespace {
// The order matters: banks leave the library first, then it lets go of the table, and only then is
// the memory behind them freed. The events follow the same rule. Empty slots are skipped, so a
// second call does no harm.
void unloadBanks() {
  if (!g.on) return;
  for (BankSlot& b : g.banks) {
    if (b.handle != -1) SPCH_removeBank(b.handle);
    b = BankSlot{};
  }
  g.bankCount = 0;
  SPCH_releaseBankTable();
  if (g.libraryTable) MEM_free(g.libraryTable);
  if (g.store) MEM_free(g.store);
  g.libraryTable = nullptr;
  g.store = nullptr;
  g.storeUsed = 0;
  if (g.events) {
    SPCH_unloadEvents(g.events, 0);
    MEM_free(g.events);
    g.events = nullptr;
  }
}
}  // namespace

void PBP_onPlayPart(const SpchPlayRecord* record) {
  if (!g.on || !record) return;
  const std::int32_t handle = static_cast<std::int32_t>(record->bank);
  int entry = -1;
  // The usual case, where the handle equals the slot index. The scan below finds a bank whose slot
  // moved because an earlier one was refused or removed.
  if (handle >= 0 && handle < PBP_BANKS && g.banks[handle].handle == handle) entry = handle;
  for (int i = 0; i < g.bankCount && entry < 0; ++i)
    if (g.banks[i].handle == handle) entry = i;
  if (entry < 0) {
    PRINT_alert("Commentary: a part of bank %d, which the table does not hold, is skipped\n", static_cast<int>(handle));
    return;
  }
  const std::uint32_t line = record->eventId & 0xFFFF;
  if (line == 83) {
    STREAMPLAYER_playFile(&g.stream, g.datPath, static_cast<std::int32_t>(g.silence));
    COMMENTARY_noteLine();
  }
  // Both offsets count in bytes of the archive: a bank at 4096 and a part at 512 play from 4608.
  STREAMPLAYER_playFile(&g.stream, g.datPath, static_cast<std::int32_t>(g.banks[entry].offset + record->offset));
  if (line != 94) STREAMPLAYER_playFile(&g.stream, g.datPath, static_cast<std::int32_t>(g.silence));
  g.lineQueued = true;
  // Sent only when the stream can be heard, so a muted commentary does not lower the music.
  if (STREAMPLAYER_getLevel(&g.stream) > 0) MATCHEVENT_broadcast(168);
}

void PBP_update() {
  if (!g.on) return;
  // The library is serviced only when the stream is within 500 of its end, which keeps new parts
  // from piling up behind the current one.
  if (STREAMPLAYER_nearEnd(&g.stream, 500)) {
    if (g.lineQueued) {
      MATCHEVENT_broadcast(169);
      g.lineQueued = false;
    }
    SPCH_service(0);
  }
  if (!g.paused) {
    STREAMPLAYER_setVolume(&g.stream, g.target, 0);
  } else if (g.lineQueued && STREAMPLAYER_getLevel(&g.stream) == 0) {
    STREAMPLAYER_stop(&g.stream);
  }
}

void PBP_resume() {
  if (!g.on) return;
  // With bit 0x8 of the clock flags set, the speech already in the stream plays on. The library is
  // reset either way.
  if (!(g_clock.flags & 0x8)) STREAMPLAYER_stop(&g.stream);
  SPCH_reset();
  STREAMPLAYER_setVolume(&g.stream, g.target, 0);
  g.paused = false;
}

// Takes effect at the next PBP_update, or at PBP_resume if paused.
void PBP_setTargetVolume(std::int32_t volume) { g.target = volume; }
// Hold only lasts while paused is set: otherwise the next PBP_update puts the target volume back.
void PBP_fadeOut(std::int32_t ms) {
  if (g.on) STREAMPLAYER_setVolume(&g.stream, 0, ms);
}
void PBP_setPaused(bool paused) { g.paused = paused; }
void PBP_matchReset() {
  g.lineQueued = false;
  if (g.on) STREAMPLAYER_stop(&g.stream);
}
bool PBP_lineQueued() { return g.lineQueued; }
bool PBP_paused() { return g.paused; }
std::int32_t PBP_level() { return g.on ? STREAMPLAYER_getLevel(&g.stream) : 0; }
const char* PBP_language() { return g.language; }

void PBP_postLine(std::int32_t line, int count, const std::int32_t* arguments) {
  // No commentary in game modes 1 and 15, nor while the match mode word is nonzero.
  if (!g.on || CONFIG_getInt("OPTIONS/GAMEMODE") == 15 || CONFIG_getInt("OPTIONS/GAMEMODE") == 1 ||
      MATCH_modeWord() != 0)
    return;
  if (count < 0 || !arguments) count = 0;
  std::uint8_t high = 0, low = 0;
  // The two bytes identify the loaded event file and become part of the event id, so the post
  // refers to that file's lines.
  SPCH_getEventFileId(g.events, &high, &low);
  const std::uint32_t id = SPCH_makeEventId(high, low, static_cast<std::uint16_t>(line));
  // Zeroed, so the tests on the first two words below read 0 when a line brings fewer arguments.
  std::int32_t words[PBP_LINE_WORDS] = {};
  const int copied = count < PBP_LINE_WORDS ? count : PBP_LINE_WORDS;
  for (int i = 0; i < copied; ++i) words[i] = arguments[i];
  if (line == 1 && words[0] == 1 && (words[1] == 0x1000 || words[1] == 0x2000)) {
    stopAndReset();
  } else if (interrupting(line)) {
    // Speech played past 1100 is allowed to finish, and only what the library still holds is
    // dropped. Earlier than that the stream is cut too, unless the line is one of the exceptions.
    if (STREAMPLAYER_playedPast(&g.stream, 1100)) SPCH_reset();
    else if (!neverInterrupts(line, words[0], words[1])) stopAndReset();
  }
  // Posts the number copied, so arguments beyond PBP_LINE_WORDS are dropped.
  SPCH_post(id, copied, words);
}

void PBP_speechSink(std::int32_t line, int count, const std::int32_t* arguments) {
  PBP_postLine(line, count, arguments);
  // A name call is committed when its line is handed over, whatever is heard.
  COMMENTARY_onPhraseStart();
}

Audio::StreamPlayer* PBP_stream() { return &g.stream; }
int PBP_bankTableCount() { return g.bankCount; }
// Returned in 64 bits so that -1 for an unknown handle cannot be mistaken for a 32-bit offset.
std::int64_t PBP_bankOffset(int handle) {
  for (int i = 0; i < g.bankCount; ++i)
    if (g.banks[i].handle == handle) return g.banks[i].offset;
  return -1;
}
const char* PBP_datPath() { return g.datPath; }
