#include "port/instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace port {
namespace {

int g_lockSocket = -1;
constexpr char kRaise[] = "raise";

// The abstract address "\0kova-instance/<uid>/<name>"; returns its length.
socklen_t makeAddress(const char* name, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  int n = std::snprintf(addr->sun_path + 1, sizeof addr->sun_path - 1, "kova-instance/%u/%s",
                        static_cast<unsigned>(getuid()), name ? name : "");
  if (n < 0) n = 0;
  if (static_cast<std::size_t>(n) > sizeof addr->sun_path - 2) n = sizeof addr->sun_path - 2;
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

}  // namespace

InstanceLock instanceLockCreate(const char* name) {
  if (g_lockSocket >= 0) return InstanceLock::Created;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return InstanceLock::Failed;
  sockaddr_un addr;
  socklen_t len = makeAddress(name, &addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    int err = errno;
    close(fd);
    return err == EADDRINUSE ? InstanceLock::AlreadyHeld : InstanceLock::Failed;
  }
  // Receive the sender's credentials so that only copies run by the same user are heard.
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  g_lockSocket = fd;
  return InstanceLock::Created;
}

bool instanceRequestRaise(const char* name) {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr;
  socklen_t len = makeAddress(name, &addr);
  bool sent = sendto(fd, kRaise, sizeof kRaise - 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), len) ==
              static_cast<ssize_t>(sizeof kRaise - 1);
  close(fd);
  return sent;
}

bool instanceTakeRaiseRequest() {
  if (g_lockSocket < 0) return false;
  bool asked = false;
  for (;;) {
    char buffer[16];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec iov{buffer, sizeof buffer};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(g_lockSocket, &msg, MSG_DONTWAIT);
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
  if (g_lockSocket >= 0) close(g_lockSocket);
  g_lockSocket = -1;
}

}  // namespace port
