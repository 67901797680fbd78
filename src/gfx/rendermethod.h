// Render methods: named ways of drawing geometry (PCode programs, an effect,
// device buffers). Here only the entry points the device code and the object
// loader call; they are stand-ins (standin_rendermethod.cpp) until render
// methods are built.
#pragma once

#include <cstdint>

class DynamicLoader;

namespace VEXL {

class RenderMethod {
 public:
  // The object loader's constructor and destructor for "RenderMethod"
  // records; Construct answers the number of technique slots.
  static std::uint32_t Construct(void* record, DynamicLoader* loader);
  static void Destroy(void* record);
  // At a display's first device set-up: builds the device part of every
  // registered method and of every copy waiting for a device.
  static void BuildRegistered();
  // When a display is destroyed: Destroy on every registered method.
  static void DestroyRegistered();
};

}  // namespace VEXL
