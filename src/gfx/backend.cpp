// The game's graphics back-end: the OpenGL driver, or the recording one
// (its log off: everything up to the device runs and nothing is shown) where
// OpenGL cannot be loaded.
#include "gfx/device.h"
#include "port/gl_device.h"
#include "port/recdevice.h"

namespace VEXL {

port::gfx::Driver* DefaultDriverFactory(std::uint32_t version) {
  if (port::gfx::Driver* driver = port::gfx::createOpenGLDriver(version)) return driver;
  return port::gfx::createRecordingDriver(version);
}

}  // namespace VEXL
