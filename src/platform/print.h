// Print channels, print devices and the fatal-error path.
//
// A message is printed on a numbered channel; when the channel is on, the
// formatted text goes to every device that is on. The environment variables
// PRINT_CHANNEL and PRINT_DEVICE switch channels and devices by name and always
// have the last word over switches made from code.
#pragma once

#include <cstdarg>

enum PrintChannel : int {
  PRINT_ALL = 0,
  PRINT_KORV = 1,
  PRINT_ALERT = 2,
  PRINT_GENERAL = 3,
  PRINT_MEMORY = 4,
  PRINT_CONNECTION = 5,
  PRINT_GRAPHICS = 6,
  PRINT_FILE = 7,
  PRINT_INPUT = 8,
  PRINT_SYSTEM = 9,
  PRINT_3D = 10,
  PRINT_FONT = 11,
  PRINT_CODEC = 12,
  PRINT_MATH = 13,
};

enum PrintDevice : int {
  PRINT_DEVICE_CONSOLE = 1,
  PRINT_DEVICE_DEBUGGER = 2,
  PRINT_DEVICE_FILELOG = 3,
};

constexpr int PRINT_CHANNELS = 64;
constexpr int PRINT_DEVICES = 8;
constexpr int PRINT_BUFFER_SIZE = 8192;
constexpr int PRINT_ERROR_BUFFER_SIZE = 512;
// The process status of a fatal error.
constexpr int PRINT_FATAL_EXIT_STATUS = 1;

using PrintDeviceFunction = int (*)(int channel, const char* text);

void PRINT_init();
bool PRINT_reset();

void PRINT_print(int channel, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PRINT_vprint(int channel, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
void PRINT_alert(const char* format, ...) __attribute__((format(printf, 1, 2)));

void PRINT_setChannel(int slot, bool on);
bool PRINT_isChannelOn(int slot);
void PRINT_nameChannel(int slot, const char* name);
const char* PRINT_channelName(int slot);

void PRINT_setDevice(int slot, bool on);
bool PRINT_isDeviceOn(int slot);
void PRINT_defineDevice(int slot, const char* name, PrintDeviceFunction function);
int PRINT_callDevice(int slot, int channel, const char* text);

bool PRINTFILE_open(const char* name);
void PRINTFILE_close();

// Writes a text to the debugger output (here: the standard error stream).
void PRINT_debugOutput(const char* text);

[[noreturn]] void PRINT_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void PRINT_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
