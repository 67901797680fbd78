// The game's graphics back-end: the OpenGL driver, or the recording one
// (its log off: everything up to the device runs and nothing is shown) where
// OpenGL cannot be loaded.
#include "gfx/device.h"
#include "gfx/dxt.h"
#include "gfx/shape.h"
#include "port/gl_device.h"
#include "port/recdevice.h"

namespace VEXL {

void DecodeDeviceBlock(port::gfx::Format format, const std::uint8_t* block, std::uint32_t pixels[16]) {
  const std::uint8_t type = format == port::gfx::FMT_DXT1   ? SHAPE_DXT1
                            : format <= port::gfx::FMT_DXT3 ? SHAPE_DXT3
                                                            : SHAPE_DXT5;
  SHAPE_dxtDecodeBlock(block, type, false, pixels);
}

port::gfx::Driver* DefaultDriverFactory(std::uint32_t version) {
  // Block formats on a context without S3TC go through the library's decoder.
  port::gfx::setOpenGLBlockDecoder(DecodeDeviceBlock);
  if (port::gfx::Driver* driver = port::gfx::createOpenGLDriver(version)) return driver;
  return port::gfx::createRecordingDriver(version);
}

}  // namespace VEXL
