// Stand-in for the game's graphics back-end until the hardware one exists:
// the game draws on the recording back-end (its log off), so everything up
// to the device runs and nothing is shown.
#include "gfx/device.h"
#include "port/recdevice.h"

namespace VEXL {

port::gfx::Driver* DefaultDriverFactory(std::uint32_t version) { return port::gfx::createRecordingDriver(version); }

}  // namespace VEXL
