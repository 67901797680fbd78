// The capability probe: what the adapter and its device can do, probed at
// every device creation and reset into one record per kind (full screen and
// windowed), with corrections for cards whose drivers claim more than they
// do. The rest of the library reads the record through VEXL::GetDevice
// instead of asking the device.
#pragma once

#include <cstddef>
#include <cstdint>

#include "port/gfxdevice.h"

namespace VEXL {

constexpr std::uint32_t kMaxDisplayModes = 256;
constexpr std::uint32_t kCandidateTextureFormats = 36;

// Quirk flag: fog distances are negated before they reach the device.
constexpr std::uint32_t QUIRK_NEGATED_FOG = 0x80;

struct DeviceModeEntry {
  std::uint32_t valid;
  std::uint32_t width;
  std::uint32_t height;
  port::gfx::Format format;
};

struct DeviceInfo {
  std::uint32_t valid;
  char description[512];
  // Vendor id in the upper 16 bits, the low 16 bits of the device id below.
  std::uint32_t cardId;
  std::uint32_t vendorId;
  std::uint32_t deviceId;
  std::uint32_t adapterOrdinal;
  port::gfx::DisplayMode currentMode;
  port::gfx::Caps caps;
  std::uint32_t quirkFlags;
  std::uint32_t modeCount;
  DeviceModeEntry modes[kMaxDisplayModes];
  // One word per candidate format: the format when the device takes it as a
  // texture on the current display format, else 0.
  port::gfx::Format textureFormats[kCandidateTextureFormats];
};

// The candidate texture formats, in the order of the record's table.
extern const port::gfx::Format kCandidateTextureFormatList[kCandidateTextureFormats];

// Probes the device into the record of its kind; the record, or null with a
// message in the buffer (when one is given) when a question fails.
DeviceInfo* ProbeDevice(port::gfx::Device* device, bool windowed, char* messages, std::size_t messageSize);
// The record of the current display's kind (making a capability device when
// the record needed does not exist yet), or null.
DeviceInfo* GetDevice();
// The record of one kind as the last probe left it (null: none), without
// making a capability device.
DeviceInfo* GetDeviceRecord(bool windowed);
// Makes a temporary device on a hidden window to probe the capabilities.
bool CreateCapsDevice(bool windowed);
// The two hardware flags, recomputed from a record after every device
// creation and reset.
void ComputeHardwareFlags(const DeviceInfo* info);
bool UseHardwareVertexShaders();
bool UseHardwareTnL();
// The adapter's video memory in bytes, 0 when it is not known.
std::uint32_t GetVideoMemory();
// Forgets both records, the flags and the video-memory size (shutdown).
void ForgetDeviceInfo();

}  // namespace VEXL
