// Compiled scenes from untrusted bytes, through both load phases with the
// game's binding table: a refused image must be left as it came; an accepted
// one loads (its model files are missing, so no model is built), updates and
// purges inside its bytes. The renderer's objects are cleared every run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/asyncfile.h"
#include "platform/asynchloader.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "scene/core/sgr_model.h"
#include "scene/core/sgsm_binding.h"
#include "scene/core/sgsm_scene.h"

namespace {

bool nothingOnDisk(char*, const char*, std::size_t) { return false; }

void setUp() {
  static bool done = [] {
    if (MEM_initDefault() == 0) std::abort();
    FILESYS_init(0, 0);
    ASYNCFILE_init(ASYNCFILE_DEFAULT_REQUESTS, 0);
    System::AsynchLoader::setResolver(nothingOnDisk);
    if (!System::AsynchLoader::create(nullptr, 500) || !System::AsynchLoader::loadIndex("no-index.fat", 300))
      std::abort();
    for (int c = 0; c < PRINT_CHANNELS; ++c) PRINT_setChannel(c, false);
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  setUp();
  if (size == 0 || size > (1u << 20)) return 0;
  auto* image = static_cast<std::uint8_t*>(MEM_alloc("fuzz scene", static_cast<std::int32_t>(size), 0));
  if (!image) return 0;
  std::memcpy(image, data, size);
  if (!SGSM_buildBindingHash() || !System::AsynchLoader::open(350)) std::abort();
  std::string error;
  SGSM::Scene* scene =
      SGSM_loadSceneFirst(image, static_cast<std::uint32_t>(size), SGSM_resolveVariable, SGSM_resolveFunction, &error);
  if (!scene && std::memcmp(image, data, size) != 0) std::abort();  // a refused image was patched
  System::AsynchLoader::loadAll(nullptr);
  System::AsynchLoader::close();
  SGSM_freeBindingHash();
  if (scene) {
    SGSM_loadSceneSecond(scene);
    SGSM_updateScene(scene);
    SGSM_updateSceneFirst(scene);
  }
  SGR_deleteObjects();
  SGSM_purgeScene(scene);
  MEM_free(image);
  return 0;
}
