// Graphics objects from untrusted bytes, through the object loader and the
// library's own constructors: an object the checks pass must construct, draw
// every geoprim of its models on the recording device and unload, all inside
// its bytes; one they refuse must leave nothing built.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gfx/buffers.h"
#include "gfx/model.h"
#include "gfx/rendermethod.h"
#include "gfx/tar.h"
#include "gfx_fuzz_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  gfxfuzz::display();
  if (size == 0 || size > (1u << 20)) return 0;
  auto* image = static_cast<std::uint8_t*>(MEM_alloc("fuzz object", static_cast<std::int32_t>(size), 0));
  if (!image) return 0;
  std::memcpy(image, data, size);
  const std::uint32_t buffersBefore = VEXL::BufferManager::LiveVertexBuffers();
  {
    DynamicLoader loader;
    if (loader.Load(image, static_cast<std::uint32_t>(size))) {
      std::uint32_t index = 0;
      DynamicSymbol s;
      while (loader.FindSymbol("Model", &index, &s)) {
        if (!s.owned || !s.address) continue;
        const auto* model = static_cast<const VEXL::Model*>(s.address);
        model->ForEachGeoprim([](std::uint32_t* geoprim, std::uint32_t, std::uint32_t) {
          VEXL::RenderMethod::ExecuteGeoprim(geoprim);
        });
      }
    } else if (VEXL::BufferManager::LiveVertexBuffers() != buffersBefore) {
      std::abort();  // a refused object built something
    }
    loader.Unload();
  }
  if (VEXL::BufferManager::LiveVertexBuffers() != buffersBefore || VEXL::TAR_liveMetalBinParts() != 0) std::abort();
  MEM_free(image);
  return 0;
}
