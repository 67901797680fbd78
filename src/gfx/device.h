// The library's graphics driver and device.
//
// The driver (the object that enumerates the adapter and creates devices) is
// made through a replaceable factory when the library initialises; the device
// is the one every display of the program draws with. Both are held here for
// the whole library; the displays create, reset and release the device.
#pragma once

#include <cstdint>

#include "port/gfxdevice.h"

namespace VEXL {

// Makes a driver of the given interface version, or null.
using DriverFactory = port::gfx::Driver* (*)(std::uint32_t version);
// Replaces the factory; null restores the game's back-end.
void SetDriverFactory(DriverFactory factory);
DriverFactory GetDriverFactory();
// The game's back-end (it installs DecodeDeviceBlock as the OpenGL
// back-end's decoder of block formats).
port::gfx::Driver* DefaultDriverFactory(std::uint32_t version);
// One 4 x 4 block of a DXT device format as 16 A8R8G8B8 pixels, by the
// library's decoder.
void DecodeDeviceBlock(port::gfx::Format format, const std::uint8_t* block, std::uint32_t pixels[16]);

// The library's driver and device (each holds one reference; null when none).
extern port::gfx::Driver* gpDriver;
extern port::gfx::Device* gpDevice;

// Drops the device's reference, and the driver's.
void ReleaseDeviceObject();
void ReleaseDriverObject();

}  // namespace VEXL

// Releases the device and the driver and removes itself from the exit
// handlers; does nothing when neither is open.
void VEXL_releaseDevice();
