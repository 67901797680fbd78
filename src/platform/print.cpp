/*
 * Keeps a table of channels and a table of devices, each slot with its own atomic flags, and
 * carries formatted text from the one to the other. The printing calls meet in PRINT_vprint, which
 * drops a message whose channel is off and otherwise formats it once for the devices. PRINT_init
 * sets the tables up on first use through ensureInit, and the setters apply the environment again
 * after their own change. PRINT_fatal prints through the same path, then runs the exit handlers
 * and ends the process.
 */
#include "platform/print.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/exit.h"
#include "port/addr32.h"

namespace {

constexpr unsigned kOn = 1;
// Marks the channels that PRINT_KORV switches together; PRINT_init gives it to the first 14 slots
// and takes it from the rest.
constexpr unsigned kGroup = 2;

struct Channel {
  const char* name;
  std::atomic<unsigned> flags;
};

struct Device {
  const char* name;
  std::atomic<PrintDeviceFunction> function;
  std::atomic<unsigned> flags;
};

const char* const kChannelNames[14] = {"all",    "korv", "alert", "general", "memory", "connection", "graphics",
                                       "file",   "input", "system", "3d",     "font",   "codec",      "math"};

int consoleDevice(int, const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
  return 0;
}

int debuggerDevice(int, const char* text) {
  PRINT_debugOutput(text);
  return 0;
}

std::FILE* g_logFile = nullptr;

int fileLogDevice(int, const char* text) {
  std::FILE* f = g_logFile;
  // The device can be on without a file, for example when PRINT_DEVICE names it before
  // PRINTFILE_open has run.
  if (!f) return 0;
  std::size_t n = std::strlen(text);
  // A failure is reported straight to the debugger output, since printing it on a channel could
  // lead back to this device.
  if (std::fwrite(text, 1, n, f) != n || std::fflush(f) != 0) PRINT_debugOutput("PRINTFILE_print: write failed.\n");
  return 0;
}

Channel g_channels[PRINT_CHANNELS] = {};
Device g_devices[PRINT_DEVICES] = {
    {nullptr, nullptr, 0},
    {"console", consoleDevice, 0},
    {"debugger", debuggerDevice, 0},
    {"file log", fileLogDevice, 0},
    {nullptr, nullptr, 0},
    {nullptr, nullptr, 0},
    {nullptr, nullptr, 0},
    {nullptr, nullptr, 0},
};
std::atomic<bool> g_initialised{false};


void ensureInit() {
  if (!g_initialised.load(std::memory_order_relaxed)) PRINT_init();
}

// Length of the common prefix of a and b, compared without regard to case.
int commonPrefix(const char* a, const char* b) {
  int n = 0;
  while (a[n] && b[n] && std::tolower(static_cast<unsigned char>(a[n])) == std::tolower(static_cast<unsigned char>(b[n])))
    ++n;
  return n;
}

// Picks the name that shares the longest prefix with token; a tie goes to the lower slot, and no
// common letter gives -1. The token need not match to its end: "con" shares three letters with
// "connection" and two with "codec", so it picks slot 5, while "m" picks "memory" before "math".
template <class Slot>
int bestMatch(Slot* slots, int count, const char* token) {
  int best = -1, bestLen = 0;
  for (int i = 0; i < count; ++i) {
    if (!slots[i].name) continue;
    int len = commonPrefix(slots[i].name, token);
    if (len > bestLen) {
      best = i;
      bestLen = len;
    }
  }
  return best;
}

// Slots 0 and 1 stand for sets of channels, so here their own flags change only as members of
// those sets; a slot out of range is ignored.
void switchChannel(int slot, bool on) {
  auto apply = [on](Channel& c) {
    if (on)
      c.flags.fetch_or(kOn, std::memory_order_relaxed);
    else
      c.flags.fetch_and(~kOn, std::memory_order_relaxed);
  };
  if (slot == PRINT_ALL) {
    for (auto& c : g_channels) apply(c);
  } else if (slot == PRINT_KORV) {
    for (auto& c : g_channels)
      if (c.flags.load(std::memory_order_relaxed) & kGroup) apply(c);
  } else if (slot >= 0 && slot < PRINT_CHANNELS) {
    apply(g_channels[slot]);
  }
}

void switchDevice(int slot, bool on) {
  if (slot < 0 || slot >= PRINT_DEVICES) return;
  if (on)
    g_devices[slot].flags.fetch_or(kOn, std::memory_order_relaxed);
  else
    g_devices[slot].flags.fetch_and(~kOn, std::memory_order_relaxed);
}

// Applies the value of PRINT_CHANNEL (channels) or PRINT_DEVICE (devices).
void applySpecification(const char* variable, bool channels) {
  const char* value = std::getenv(variable);
  if (!value) return;
  // strtok_r writes into its text, so it gets a copy; a value longer than 255 characters is cut.
  char text[256];
  std::size_t n = 0;
  for (; value[n] && n < sizeof text - 1; ++n) text[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(value[n])));
  text[n] = 0;
  const char* separators = channels ? " ,;\t" : " ,\t";
  char* save = nullptr;
  // Tokens take effect from left to right: "all,-memory" switches all channels on and then memory
  // off. A lone "-" leaves an empty token, which matches nothing.
  for (char* token = strtok_r(text, separators, &save); token; token = strtok_r(nullptr, separators, &save)) {
    bool on = true;
    if (token[0] == '-' || (channels && token[0] == '!')) {
      on = false;
      ++token;
    }
    int slot = channels ? bestMatch(g_channels, PRINT_CHANNELS, token) : bestMatch(g_devices, PRINT_DEVICES, token);
    if (slot < 0) continue;
    if (channels)
      switchChannel(slot, on);
    else
      switchDevice(slot, on);
  }
}

}  // namespace

void PRINT_init() {
  if (g_initialised.load(std::memory_order_relaxed)) return;
  for (auto& d : g_devices) d.flags.store(0, std::memory_order_relaxed);
  g_initialised.store(true, std::memory_order_relaxed);
  for (auto& c : g_channels) c.flags.fetch_and(~kOn, std::memory_order_relaxed);
  // Slots from 4 up lose their devices, while slots 1 to 3 keep whatever function they have, even
  // one put there by PRINT_defineDevice.
  for (int i = 4; i < PRINT_DEVICES; ++i) {
    g_devices[i].name = nullptr;
    g_devices[i].function.store(nullptr, std::memory_order_relaxed);
  }
  for (int i = 0; i < PRINT_CHANNELS; ++i) {
    if (i < 14) {
      g_channels[i].name = kChannelNames[i];
      g_channels[i].flags.fetch_or(kGroup, std::memory_order_relaxed);
    } else {
      g_channels[i].name = nullptr;
      g_channels[i].flags.fetch_and(~kGroup, std::memory_order_relaxed);
    }
  }
  // Switched on before the environment is read, so that "-alert" can still switch it off.
  g_channels[PRINT_ALERT].flags.fetch_or(kOn, std::memory_order_relaxed);
  applySpecification("PRINT_CHANNEL", true);
  if (g_devices[PRINT_DEVICE_CONSOLE].function.load(std::memory_order_relaxed)) {
    switchDevice(PRINT_DEVICE_CONSOLE, true);
    applySpecification("PRINT_DEVICE", false);
  }
  port::setAddressFaultHandler([](const char* message) { PRINT_error("%s", message); });
}

bool PRINT_reset() { return g_initialised.exchange(false, std::memory_order_relaxed); }

void PRINT_vprint(int channel, const char* format, va_list args) {
  ensureInit();
  if (!PRINT_isChannelOn(channel) || !format) return;
  char buffer[PRINT_BUFFER_SIZE];
  // A va_list can be read only once, so one buffer serves all devices; text beyond 8191 characters
  // is cut off.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  for (int i = 0; i < PRINT_DEVICES; ++i) {
    PrintDeviceFunction f = g_devices[i].function.load(std::memory_order_relaxed);
    if (f && (g_devices[i].flags.load(std::memory_order_relaxed) & kOn)) f(channel, buffer);
  }
}

void PRINT_print(int channel, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PRINT_vprint(channel, format, args);
  va_end(args);
}

void PRINT_alert(const char* format, ...) {
  va_list args;
  va_start(args, format);
  PRINT_vprint(PRINT_ALERT, format, args);
  va_end(args);
}

void PRINT_setChannel(int slot, bool on) {
  ensureInit();
  switchChannel(slot, on);
  applySpecification("PRINT_CHANNEL", true);
}

bool PRINT_isChannelOn(int slot) {
  ensureInit();
  if (slot < 0 || slot >= PRINT_CHANNELS) return false;
  return g_channels[slot].flags.load(std::memory_order_relaxed) & kOn;
}

void PRINT_nameChannel(int slot, const char* name) {
  ensureInit();
  if (slot < 0 || slot >= PRINT_CHANNELS) return;
  // Only the pointer is kept, so the string must live as long as the slot uses it.
  g_channels[slot].name = name;
  applySpecification("PRINT_CHANNEL", true);
}

const char* PRINT_channelName(int slot) {
  ensureInit();
  return slot >= 0 && slot < PRINT_CHANNELS ? g_channels[slot].name : nullptr;
}

void PRINT_setDevice(int slot, bool on) {
  ensureInit();
  if (slot < 0 || slot >= PRINT_DEVICES || !g_devices[slot].function.load(std::memory_order_relaxed)) return;
  switchDevice(slot, on);
  applySpecification("PRINT_DEVICE", false);
}

bool PRINT_isDeviceOn(int slot) {
  ensureInit();
  if (slot < 0 || slot >= PRINT_DEVICES) return false;
  return g_devices[slot].flags.load(std::memory_order_relaxed) & kOn;
}

// Leaves the slot's flag alone: a device put into an off slot stays silent until PRINT_setDevice
// or PRINT_DEVICE switches it on.
void PRINT_defineDevice(int slot, const char* name, PrintDeviceFunction function) {
  ensureInit();
  if (slot < 0 || slot >= PRINT_DEVICES) return;
  g_devices[slot].name = name;
  g_devices[slot].function.store(function, std::memory_order_relaxed);
  applySpecification("PRINT_DEVICE", false);
}

int PRINT_callDevice(int slot, int channel, const char* text) {
  ensureInit();
  if (slot < 0 || slot >= PRINT_DEVICES) return 0;
  PrintDeviceFunction f = g_devices[slot].function.load(std::memory_order_relaxed);
  return f ? f(channel, text) : 0;
}

bool PRINTFILE_open(const char* name) {
  ensureInit();
  std::FILE* f = name ? std::fopen(name, "w+") : nullptr;
  if (!f) {
    char text[PRINT_ERROR_BUFFER_SIZE];
    std::snprintf(text, sizeof text, "Failed to open %s for writing.\n", name ? name : "(null)");
    PRINT_debugOutput(text);
    return false;
  }
  // The new file is already open here, so a failed open leaves the old log running. Closing must
  // come before g_logFile changes, or it would close the new file.
  PRINTFILE_close();
  g_logFile = f;
  EXIT_addHandler(PRINTFILE_close);
  PRINT_setDevice(PRINT_DEVICE_FILELOG, true);
  return true;
}

void PRINTFILE_close() {
  if (g_logFile) {
    std::fclose(g_logFile);
    g_logFile = nullptr;
  }
  // Uses switchDevice so that the environment is not applied again, which could switch the device
  // back on with no file.
  switchDevice(PRINT_DEVICE_FILELOG, false);
}

void PRINT_debugOutput(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

void PRINT_error(const char* format, ...) {
  char text[PRINT_ERROR_BUFFER_SIZE] = "";
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
  PRINT_fatal("%s", text);
}

void PRINT_fatal(const char* format, ...) {
  char text[PRINT_ERROR_BUFFER_SIZE] = "";
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
  // Printed before the exit handlers run, since PRINTFILE_close is among them once a log has been
  // opened.
  PRINT_alert("ERROR: %s", text);
  EXIT_runHandlers();
  // A fatal error is a failure: the process status says so.
  EXIT_terminate(PRINT_FATAL_EXIT_STATUS);
}
