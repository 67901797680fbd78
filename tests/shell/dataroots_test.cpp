/*
 * Checks how a relative file name is matched against an install, a CD and a user folder, and how
 * the file found is then loaded, unpacked or refused. The fixture builds the three folders in the
 * test process; the child body calls start() to bring up the services and the roots, then runs its
 * checks. A child reports only through its exit status, 0 for success and 3 from CHECK, while the
 * parent keeps the folders and removes them afterwards. The directory test needs no roots and runs
 * in the test process itself.
 */
#include "shell/dataroots.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/environment.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "platform/timer.h"
#include "port/paths.h"
#include "tools/lz_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void writeBytes(const fs::path& path, const Bytes& bytes) {
  // An output stream does not create folders, and its state is not checked here, so a missing
  // parent would lose the file silently.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
void writeText(const fs::path& path, const std::string& text) { writeBytes(path, Bytes(text.begin(), text.end())); }

// The roots are process-wide (they also set the current directory), so each
// scenario runs in a child process and reports the first failed check.
class DataRootsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    root_ = fs::path(testing::TempDir()) / ("kova_roots_" + std::to_string(getpid()));
    fs::remove_all(root_);
    install_ = root_ / "install";
    cd_ = root_ / "cd";
    user_ = root_ / "documents" / "Kova 2004";
    // both.txt lies in two roots to show the search order; cd.txt and user.txt each lie in one
    // root, so finding them proves that root is searched.
    writeText(install_ / "both.txt", "install");
    writeText(cd_ / "both.txt", "cd");
    writeText(cd_ / "cd.txt", "cd");
    writeText(user_ / "user.txt", "user");
    setenv("XDG_DATA_HOME", (root_ / "documents").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Heap, timer and file system, then the roots with the given configuration.
  void start(bool withCd) {
    // The two strings are set before initDataRoots, because the roots it picks depend on them.
    CONFIG_create();
    CONFIG_setString("INSTALL DIR", install_.c_str());
    if (withCd) CONFIG_setString("CD DRIVE", cd_.c_str());
    MEM_initDefault();
    TIMER_init(0);
    FILESYS_init(0, 0);
    System::initDataRoots();
  }

  scratch::SavedEnvironment env_{"XDG_DATA_HOME"};
  fs::path root_, install_, cd_, user_;
};

// A gtest expectation that fails in a child is recorded in the child's memory, where the parent
// never sees it. The exit status 3 does reach the parent and fails ExitedWithCode(0).
#define CHECK(cond)                                            \
  do {                                                         \
    if (!(cond)) {                                             \
      std::fprintf(stderr, "failed: %s (line %d)\n", #cond, __LINE__); \
      std::_Exit(3);                                           \
    }                                                          \
  } while (0)

// Returns the path text even when nothing was found. Comparisons may read the flag in the same
// condition, since && evaluates the call on its left first.
std::string resolved(const char* path, bool* found = nullptr) {
  char out[System::RESOLVED_CAPACITY];
  bool f = System::resolvePath(out, path, sizeof out);
  if (found) *found = f;
  return out;
}

TEST_F(DataRootsTest, RelativePathsAreSearchedInstallCdUser) {
  auto body = [&] {
    start(true);
    bool found = false;
    // The install root is made the current directory: a path that exists there is used as it is.
    CHECK(resolved("both.txt", &found) == "both.txt" && found);
    CHECK(resolved("cd.txt", &found) == cd_.string() + "/cd.txt" && found);
    CHECK(resolved("user.txt", &found) == user_.string() + "/user.txt" && found);
    // A miss still yields a path, in the user folder, so only the flag tells it from a hit.
    CHECK(resolved("missing.txt", &found) == user_.string() + "/missing.txt" && !found);
    // A name with a bar comes back unchanged and counts as found, although the fixture makes no
    // such archive.
    CHECK(resolved("data/x.big|member", &found) == "data/x.big|member" && found);
    CHECK(resolved("/an/absolute/path", &found) == "/an/absolute/path" && found);
    CHECK(System::fileExists("cd.txt") && !System::fileExists("missing.txt"));
    CHECK(System::fileSize("user.txt") == 4);
    CHECK(std::string(System::getSaveFolder()) == user_.string());
    std::_Exit(0);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

// Without "CD DRIVE" an "INSTALL DIR" is not taken: the install root stays the
// executable's folder and there is no CD root.
TEST_F(DataRootsTest, InstallDirCountsOnlyWithACdDrive) {
  auto body = [&] {
    start(false);
    CHECK(std::string(System::installRoot()) != install_.string() + "/");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    CHECK(std::string(System::installRoot()).rfind(port::executableFolder(), 0) == 0);
    CHECK(std::string(System::cdRoot()).empty());
    bool found = true;
    // The file exists in both fixture folders, but neither is a root here, so the name falls
    // through to the user folder.
    CHECK(resolved("both.txt", &found) == user_.string() + "/both.txt" && !found);
    std::_Exit(0);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

TEST_F(DataRootsTest, LoadsIntoBuffersAndUnpacksOnRequest) {
  Bytes plain(5000);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i % 7);
  writeText(install_ / "ten.bin", "0123456789");
  auto body = [&] {
    start(true);
    Bytes packed;
    std::string error;
    CHECK(tools::packLz(plain, &packed, &error));  // the packer's tables come from the heap
    writeBytes(install_ / "packed.bin", packed);
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    // Ten bytes do not fit in nine: the load returns 0 instead of a shortened file, and the first
    // byte keeps its filler.
    CHECK(System::loadFileInto("ten.bin", buffer, 9) == 0 && buffer[0] == '#');
    CHECK(System::loadFileInto("ten.bin", buffer, 10) == 10 && std::memcmp(buffer, "0123456789", 10) == 0);

    std::int32_t stored = 0;
    // The heap block has the unpacked size, 5000, while stored receives the size of the packed
    // file.
    auto* unpacked = static_cast<std::uint8_t*>(System::loadFileWithSize("Test", "packed.bin", 0, &stored, true));
    CHECK(unpacked && MEM_blockSize(unpacked) == 5000 && std::memcmp(unpacked, plain.data(), 5000) == 0);
    CHECK(stored == static_cast<std::int32_t>(packed.size()));
    auto* raw = static_cast<std::uint8_t*>(System::loadFile("Test", "packed.bin", 0, false));
    CHECK(raw && MEM_blockSize(raw) == static_cast<std::int32_t>(packed.size()) &&
          std::memcmp(raw, packed.data(), packed.size()) == 0);
    // Into a caller's buffer the unpacked data must fit.
    std::vector<std::uint8_t> small(4999), fits(5000);
    // One byte short of 5000 gives null; an exact fit returns the caller's own pointer, which must
    // not go to MEM_free.
    CHECK(!System::loadFileEx("Test", "packed.bin", small.data(), small.size(), 0, true));
    CHECK(System::loadFileEx("Test", "packed.bin", fits.data(), fits.size(), 0, true) == fits.data());
    CHECK(std::memcmp(fits.data(), plain.data(), 5000) == 0);
    CHECK(!System::loadFile("Test", "missing.bin", 0, false));
    MEM_free(unpacked);
    MEM_free(raw);
    // Once loading is no longer allowed (shutdown), loads give nothing.
    System::setLoadingAllowed(false);
    // This file loaded earlier in the same child, so the null can only come from the switch.
    CHECK(!System::loadFile("Test", "ten.bin", 0, false));
    std::_Exit(0);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

TEST_F(DataRootsTest, CreateDirectoryPathMakesEveryFolder) {
  fs::path deep = root_ / "a" / "b" / "c";
  // With the trailing slash the last folder, c, must be created as well.
  EXPECT_TRUE(System::createDirectoryPath((deep.string() + "/").c_str()));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(System::createDirectoryPath(deep.c_str()));  // existing folders are no error
}

}  // namespace
