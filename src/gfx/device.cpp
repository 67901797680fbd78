/*
 * Keeps the global driver, device and driver factory; the release path drops the device before the
 * driver that made it and nulls each pointer, so a repeated call finds no object left to release.
 */
#include "gfx/device.h"

#include "gfx/statecache.h"
#include "platform/exit.h"

namespace VEXL {

port::gfx::Driver* gpDriver = nullptr;
port::gfx::Device* gpDevice = nullptr;

namespace {
DriverFactory g_factory = nullptr;
}

void SetDriverFactory(DriverFactory factory) { g_factory = factory; }

DriverFactory GetDriverFactory() { return g_factory ? g_factory : DefaultDriverFactory; }

void ReleaseDeviceObject() {
  if (gpDevice) gpDevice->Release();
  gpDevice = nullptr;
  STATE_forgetHeldBindings();
}

void ReleaseDriverObject() {
  if (gpDriver) gpDriver->Release();
  gpDriver = nullptr;
}

}  // namespace VEXL

void VEXL_releaseDevice() {
  VEXL::ReleaseDeviceObject();
  VEXL::ReleaseDriverObject();
  EXIT_removeHandler(VEXL_releaseDevice);
}
