#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include <string>

#include "port/instance.h"

namespace {

std::string uniqueName(const char* what) { return std::string("test-") + what + "-" + std::to_string(getpid()); }

TEST(SingleInstance, FirstCopyRunsSecondAsksItToRaise) {
  const std::string name = uniqueName("raise");
  EXPECT_FALSE(System::checkSingleInstance(name.c_str(), false));
  EXPECT_FALSE(System::takeRaiseRequest());

  // A second copy (here: a child process) finds the lock held, asks the first
  // to come to the front, and ends with status 0 through the exit path.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    port::instanceLockRelease();  // the child must not inherit the first copy's lock
    System::checkSingleInstance(name.c_str(), true);
    _exit(42);  // not reached when the lock is held
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  EXPECT_TRUE(System::takeRaiseRequest());
  EXPECT_FALSE(System::takeRaiseRequest());  // one request, taken once
  port::instanceLockRelease();
}

TEST(SingleInstance, HeldLockWithoutExitReturnsTrue) {
  const std::string name = uniqueName("noexit");
  ASSERT_FALSE(System::checkSingleInstance(name.c_str(), false));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    port::instanceLockRelease();
    _exit(System::checkSingleInstance(name.c_str(), false) ? 7 : 8);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 7);
  port::instanceLockRelease();

  // Once released, the name is free again.
  pid_t again = fork();
  ASSERT_GE(again, 0);
  if (again == 0) _exit(System::checkSingleInstance(name.c_str(), false) ? 7 : 8);
  ASSERT_EQ(waitpid(again, &status, 0), again);
  EXPECT_EQ(WEXITSTATUS(status), 8);
}

TEST(SingleInstance, RequestsNeedAHolderAndAreTakenOnce) {
  const std::string name = uniqueName("once");
  ASSERT_EQ(port::instanceLockCreate(name.c_str()), port::InstanceLock::Created);
  EXPECT_FALSE(port::instanceTakeRaiseRequest());
  EXPECT_TRUE(port::instanceRequestRaise(name.c_str()));
  EXPECT_TRUE(port::instanceRequestRaise(name.c_str()));
  EXPECT_TRUE(port::instanceTakeRaiseRequest());
  EXPECT_FALSE(port::instanceTakeRaiseRequest());
  port::instanceLockRelease();
  EXPECT_FALSE(port::instanceRequestRaise(name.c_str()));  // nobody holds it now
}

TEST(SingleInstance, OtherUsersAndOtherTextsAreIgnored) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to send as another user";
  const std::string name = uniqueName("users");
  ASSERT_EQ(port::instanceLockCreate(name.c_str()), port::InstanceLock::Created);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = port::instanceFolder() + "/" + name + (std::getenv("XDG_RUNTIME_DIR") ? "" : "-0") + ".sock";
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  socklen_t len = sizeof addr;
  // Let the other user reach the socket; the holder must still refuse it.
  chmod(path.c_str(), 0777);
  auto sendAs = [&](uid_t uid, const char* text) {
    pid_t child = fork();
    if (child == 0) {
      if (uid != 0 && setuid(uid) != 0) _exit(3);
      int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
      ssize_t sent = sendto(fd, text, std::strlen(text), 0, reinterpret_cast<sockaddr*>(&addr), len);
      _exit(sent > 0 ? 0 : 4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(sendAs(65534, "raise"), 0);
  EXPECT_FALSE(port::instanceTakeRaiseRequest());
  ASSERT_EQ(sendAs(0, "something else"), 0);
  EXPECT_FALSE(port::instanceTakeRaiseRequest());
  ASSERT_EQ(sendAs(0, "raise"), 0);
  EXPECT_TRUE(port::instanceTakeRaiseRequest());
  port::instanceLockRelease();
}

}  // namespace
