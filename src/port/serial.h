// Serial lines on POSIX terminals: opening a line in raw mode with a baud
// rate and handshaking, non-blocking reads and writes, and pseudo-terminal
// pairs that stand in for a cable or a modem in tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace port::serial {

struct LineOptions {
  int baud = 0;             // 0 keeps the line's rate
  bool rtsCtsFlow = false;  // hardware handshaking
  bool raiseRts = false;
  bool raiseDtr = true;
};

// Opens a terminal device read-write, non-blocking, never as the
// controlling terminal; -1 when it cannot be opened or is not a terminal.
int open(const char* path);
// Raw 8-bit line (8 data bits, one stop bit, no echo, no translation, no
// software flow control), the given rate and handshaking, DTR raised where
// the line has one; both queues purged. False when the terminal refuses.
bool configure(int fd, const LineOptions& options);
// Raw 8-bit mode on a line someone else configured (a modem's call): only
// the byte handling changes; both queues purged.
bool makeBinary(int fd);
// The speed constant of a baud rate; false for a rate the system lacks.
bool speedOf(int baud, unsigned* speed);
// Non-blocking read and write: bytes moved, 0 when nothing can move now,
// -1 when the line is gone (hung up or closed).
int read(int fd, void* buffer, std::size_t length);
int write(int fd, const void* buffer, std::size_t length);
// Waits up to ms for input (or for room to write when `output`); true when ready.
bool wait(int fd, int ms, bool output);
// Whether the far end still holds the line (a pseudo-terminal's other side open).
bool hungUp(int fd);
// Duplicates a descriptor (close-on-exec); -1 when it is not an open terminal.
int duplicate(int fd);
void close(int fd);

// A pseudo-terminal pair: the master descriptor (non-blocking) and the
// slave's path; the slave is set raw so that bytes pass unchanged.
struct Pty {
  int master = -1;
  char slavePath[64] = {};
};
bool openPty(Pty* pty);

}  // namespace port::serial
