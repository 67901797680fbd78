// Graphics objects for the tests: sources of render methods, geoprims and
// models assembled with the data tools' writer, loaded from low memory
// through the object loader, on a display of the recording back-end.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gfx/buffers.h"
#include "gfx/model.h"
#include "gfx/rendermethod.h"
#include "gfx_fixture.h"
#include "platform/memory.h"
#include "platform/objload.h"
#include "tools/gfx_source.h"

namespace gfxtest {

inline std::vector<std::uint8_t> assemble(const std::string& source) {
  std::vector<std::uint8_t> out;
  std::string error;
  EXPECT_TRUE(tools::assembleGfxObject(source, "test", KOVA_DATA_SRC "/gfx", &out, &error)) << error;
  return out;
}

// An object file in low memory and its loader.
class LoadedObject {
 public:
  LoadedObject() = default;
  LoadedObject(const LoadedObject&) = delete;
  LoadedObject& operator=(const LoadedObject&) = delete;
  ~LoadedObject() { Unload(); }

  bool Load(const std::vector<std::uint8_t>& file) {
    Unload();
    size_ = static_cast<std::uint32_t>(file.size());
    image_ = static_cast<std::uint8_t*>(MEM_alloc("test object", static_cast<std::int32_t>(size_), 0));
    if (!image_) return false;
    std::memcpy(image_, file.data(), size_);
    return loader.Load(image_, size_);
  }
  void Unload() {
    loader.Unload();
    if (image_) MEM_free(image_);
    image_ = nullptr;
  }
  // The address of a defined symbol (any qualifier given), or null.
  template <class T = void>
  T* Find(const char* name, const char* qualifier = "") {
    void* a = nullptr;
    return loader.GetAddr(name, qualifier, &a) ? static_cast<T*>(a) : nullptr;
  }
  std::uint32_t* Geoprim(const char* name) { return Find<std::uint32_t>(name); }
  VEXL::RenderMethod* Method(const char* name) { return Find<VEXL::RenderMethod>(name, "RenderMethod"); }
  VEXL::Model* Model(const char* name) { return Find<VEXL::Model>(name, "Model"); }

  DynamicLoader loader;

 private:
  std::uint8_t* image_ = nullptr;
  std::uint32_t size_ = 0;
};

// A display of the decided profile (or of the caps a test sets before
// Ready) whose device set-up has run.
class GfxObjects : public Gfx {
 protected:
  VEXL::Display* Ready(std::int32_t mode = 3) {
    display = makeDisplay(mode);
    EXPECT_EQ(display->InitDevice(), 1);
    rec->take();
    calllog::take();
    return display;
  }
  VEXL::Display* display = nullptr;
};

}  // namespace gfxtest
