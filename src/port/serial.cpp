/*
 * Wraps terminal descriptors in calls that report failure through their return value and keep no
 * state between them. A line comes from open() and then goes through configure() or makeBinary(),
 * which share one raw setup and purge both queues, so bytes that arrived earlier are lost. read()
 * and write() move what fits at the moment; wait() and hungUp() ask poll() about the same
 * descriptor. The caller owns each descriptor handed out and returns it through close().
 */
#include "port/serial.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace port::serial {

namespace {

struct Rate {
  int baud;
  speed_t speed;
};
constexpr Rate kRates[] = {{300, B300},       {1200, B1200},     {2400, B2400},     {4800, B4800},
                           {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
                           {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};

// CLOCAL lets the line work without a carrier signal, and VMIN and VTIME at zero make a read
// return at once with whatever is queued, even nothing.
void raw(termios* t) {
  cfmakeraw(t);
  t->c_cflag |= CLOCAL | CREAD;
  t->c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB);
  t->c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  t->c_cc[VMIN] = 0;
  t->c_cc[VTIME] = 0;
}

}  // namespace

int open(const char* path) {
  if (!path || !*path) return -1;
  int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (!isatty(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool speedOf(int baud, unsigned* speed) {
  for (const Rate& r : kRates)
    if (r.baud == baud) {
      *speed = r.speed;
      return true;
    }
  return false;
}

bool configure(int fd, const LineOptions& options) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  raw(&t);
  if (options.rtsCtsFlow) t.c_cflag |= CRTSCTS;
  else t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
  unsigned speed = 0;
  // A rate missing from kRates is passed over like 0: the line keeps the speed it had and
  // configure() still goes on.
  if (options.baud && speedOf(options.baud, &speed)) cfsetspeed(&t, speed);
  if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
  // Modem lines: a pseudo-terminal has none and refuses, which is fine.
  int bits = (options.raiseDtr ? TIOCM_DTR : 0) | (options.raiseRts ? TIOCM_RTS : 0);
  if (bits) ioctl(fd, TIOCMBIS, &bits);
  tcflush(fd, TCIOFLUSH);
  return true;
}

bool makeBinary(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return false;
  raw(&t);
  if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
  tcflush(fd, TCIOFLUSH);
  return true;
}

int read(int fd, void* buffer, std::size_t length) {
  if (fd < 0) return -1;
  ssize_t n = ::read(fd, buffer, length);
  if (n > 0) return static_cast<int>(n);
  // With VMIN at zero an empty queue also reads as zero bytes, so 0 does not prove that the far
  // end is there; hungUp() answers that.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  // End of file or EIO: the other side of the line is gone.
  return n == 0 ? 0 : -1;
}

int write(int fd, const void* buffer, std::size_t length) {
  if (fd < 0) return -1;
  ssize_t n = ::write(fd, buffer, length);
  if (n >= 0) return static_cast<int>(n);
  if (errno == EAGAIN || errno == EINTR) return 0;
  return -1;
}

bool wait(int fd, int ms, bool output) {
  pollfd p{fd, static_cast<short>(POLLIN | (output ? POLLOUT : 0)), 0};
  int n = poll(&p, 1, ms);
  // A hangup alone wakes poll() but is not readiness, so it gives false before ms has passed.
  return n > 0 && (p.revents & (POLLIN | POLLOUT));
}

bool hungUp(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

int duplicate(int fd) {
  if (fd < 0 || !isatty(fd)) return -1;
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return -1;
  int flags = fcntl(copy, F_GETFL);
  // O_NONBLOCK belongs to the open file description that both descriptors share, so setting it
  // here changes the original as well.
  if (flags >= 0) fcntl(copy, F_SETFL, flags | O_NONBLOCK);
  return copy;
}

void close(int fd) {
  if (fd >= 0) ::close(fd);
}

bool openPty(Pty* pty) {
  int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m < 0) return false;
  if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, pty->slavePath, sizeof pty->slavePath) != 0) {
    ::close(m);
    return false;
  }
  termios t{};
  if (tcgetattr(m, &t) == 0) {
    raw(&t);
    tcsetattr(m, TCSANOW, &t);
  }
  pty->master = m;
  return true;
}

}  // namespace port::serial
