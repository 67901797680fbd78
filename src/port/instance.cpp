/*
 * Decides which copy of the program is first by locking a file, then lets later copies send it a
 * short datagram. instanceLockCreate takes the lock and binds the socket; a copy told AlreadyHeld
 * can call instanceRequestRaise with the same name, and the holder polls instanceTakeRaiseRequest.
 * The descriptors are process-wide and unguarded by a mutex, so a process holds one lock at a
 * time.
 */
#include "port/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace port {
namespace {

int g_lockFile = -1;
// Can stay -1 while the lock is held, when the channel could not be set up.
int g_socket = -1;
std::string g_socketPath;
pid_t g_owner = 0;  // the process that bound the socket (a forked child must not unlink it)
constexpr char kRaise[] = "raise";

std::string basePath(const char* name) {
  std::string base = instanceFolder() + "/";
  // Replacing slashes keeps the name a single path component: "a/b" becomes "a_b".
  for (const char* c = name ? name : ""; *c; ++c) base += (*c == '/' ? '_' : *c);
  // The temporary folder is shared between users: keep each user's names apart.
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    base += '-';
    base += std::to_string(getuid());
  }
  return base;
}

bool makeAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // The path and its terminator must both fit. A longer path is refused, since a shortened one
  // would name a different socket.
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

std::string instanceFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return runtime;
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

InstanceLock instanceLockCreate(const char* name) {
  // A repeated call succeeds whatever name it passes, and takes no second lock.
  if (g_lockFile >= 0) return InstanceLock::Created;
  const std::string base = basePath(name);
  // Close-on-exec keeps a program started from here from inheriting the descriptor, and the lock
  // with it.
  int fd = open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return InstanceLock::Failed;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved before close, which may overwrite errno.
    int err = errno;
    close(fd);
    return err == EWOULDBLOCK ? InstanceLock::AlreadyHeld : InstanceLock::Failed;
  }
  g_lockFile = fd;

  // The raise channel. Whoever holds the lock owns the socket name, so a stale
  // socket left by a copy that died is ours to replace.
  sockaddr_un addr;
  g_socketPath = base + ".sock";
  // From here on failures still return Created: the lock is held, and only raise requests are
  // lost.
  if (!makeAddress(g_socketPath, &addr)) return InstanceLock::Created;
  unlink(g_socketPath.c_str());
  int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return InstanceLock::Created;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(s);
    return InstanceLock::Created;
  }
  // Receive the sender's credentials so that only copies run by the same user are heard.
  int on = 1;
  setsockopt(s, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  g_socket = s;
  g_owner = getpid();
  return InstanceLock::Created;
}

bool instanceRequestRaise(const char* name) {
  sockaddr_un addr;
  if (!makeAddress(basePath(name) + ".sock", &addr)) return false;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Sends the 5 letters without the terminator, and does not wait if the holder's queue is full.
  bool sent = sendto(fd, kRaise, sizeof kRaise - 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), sizeof addr) ==
              static_cast<ssize_t>(sizeof kRaise - 1);
  close(fd);
  return sent;
}

bool instanceTakeRaiseRequest() {
  if (g_socket < 0) return false;
  bool asked = false;
  // Drains the queue, so several waiting requests yield a single true.
  for (;;) {
    // Larger than the 5-byte message, so a longer datagram shows a different length and is not
    // mistaken for it.
    char buffer[16];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec iov{buffer, sizeof buffer};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(g_socket, &msg, MSG_DONTWAIT);
    if (n < 0) break;
    bool sameUser = false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
        ucred cred;
        std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
        sameUser = cred.uid == getuid();
      }
    }
    if (sameUser && n == static_cast<ssize_t>(sizeof kRaise - 1) && std::memcmp(buffer, kRaise, n) == 0) asked = true;
  }
  return asked;
}

void instanceLockRelease() {
  if (g_socket >= 0) {
    close(g_socket);
    // Done while the lock is still held, so it cannot remove the socket of a new holder.
    if (g_owner == getpid()) unlink(g_socketPath.c_str());
  }
  // The lock file stays on disk; deleting it could let two copies lock different files under one
  // name.
  if (g_lockFile >= 0) close(g_lockFile);
  g_socket = g_lockFile = -1;
}

}  // namespace port
