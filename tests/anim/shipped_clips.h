// The game's clip library for tests through the real set-up: built once per
// test program, written into a folder and brought up with InitAnimationData.
#pragma once

#include <cstring>
#include <filesystem>
#include <string>

#include "anim/seq_setup.h"
#include "common/scratch.h"
#include "platform/exit.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "tools/clip_library.h"

namespace animtest {

inline const tools::clips::ClipLibraryFiles& ShippedClipLibrary() {
  static tools::clips::ClipLibraryFiles files;
  static bool built = false;
  if (!built) {
    std::string error;
    EXPECT_TRUE(tools::clips::buildClipLibrary(&files, &error)) << error;
    built = true;
  }
  return files;
}

// The animation system up on the shipped library, its files in a folder
// (cmn/be of a data set: animlist.bin, keeper.bin); down again at Down.
class ShippedAnimation {
 public:
  bool Up(const std::filesystem::path& dir) {
    const auto& files = ShippedClipLibrary();
    FILESYS_init(0, 0);
    filesys_ = true;
    if (!scratch::writeFile((dir / "animlist.bin").string(), files.set.animlist) ||
        !scratch::writeFile((dir / "keeper.bin").string(), files.keeperTables))
      return false;
    archive_ = MEM_alloc("test moai.viv", static_cast<std::int32_t>(files.set.moai.size()), 0);
    if (!archive_) return false;
    std::memcpy(archive_, files.set.moai.data(), files.set.moai.size());
    return Animation::InitAnimationData(archive_, files.set.moai.size(), 0, (dir / "animlist.bin").string().c_str());
  }
  void Down() {
    Animation::ShutdownAnimationData();
    Animation::DestroyAnimationSet();
    if (archive_) MEM_free(archive_);
    archive_ = nullptr;
    if (filesys_) {
      FILESYS_shutdown();
      EXIT_removeHandler(FILESYS_shutdown);
      filesys_ = false;
    }
  }

 private:
  void* archive_ = nullptr;
  bool filesys_ = false;
};

}  // namespace animtest
