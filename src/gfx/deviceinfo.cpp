/*
 * Asks the device and its driver what they can do, corrects the answers for listed cards and keeps
 * them in two static records, one per kind. A record counts as present only while its pointer is
 * set, which ProbeDevice does as its last step. GetDevice picks the record that suits the
 * preference or the current display, and turns to CreateCapsDevice when the one it needs first is
 * missing. The hardware flags live apart from the records and change only through
 * ComputeHardwareFlags and ForgetDeviceInfo.
 */
#include "gfx/deviceinfo.h"

#include <cstdio>
#include <cstring>

#include "gfx/device.h"
#include "gfx/display.h"
#include "gfx/library.h"
#include "port/window.h"

namespace VEXL {

namespace gfx = port::gfx;

const gfx::Format kCandidateTextureFormatList[kCandidateTextureFormats] = {
    gfx::FMT_R8G8B8,   gfx::FMT_A8R8G8B8,  gfx::FMT_X8R8G8B8,  gfx::FMT_R5G6B5,   gfx::FMT_X1R5G5B5, gfx::FMT_A1R5G5B5,
    gfx::FMT_A4R4G4B4, gfx::FMT_R3G3B2,    gfx::FMT_A8,        gfx::FMT_A8R3G3B2, gfx::FMT_X4R4G4B4, gfx::FMT_A8P8,
    gfx::FMT_P8,       gfx::FMT_L8,        gfx::FMT_A8L8,      gfx::FMT_A4L4,     gfx::FMT_V8U8,     gfx::FMT_L6V5U5,
    gfx::FMT_X8L8V8U8, gfx::FMT_Q8W8V8U8,  gfx::FMT_V16U16,    gfx::FMT_W11V11U10, gfx::FMT_UYVY,    gfx::FMT_YUY2,
    gfx::FMT_DXT1,     gfx::FMT_DXT2,      gfx::FMT_DXT3,      gfx::FMT_DXT4,     gfx::FMT_DXT5,     gfx::FMT_D16_LOCKABLE,
    gfx::FMT_D32,      gfx::FMT_D15S1,     gfx::FMT_D24S8,     gfx::FMT_D16,      gfx::FMT_D24X8,    gfx::FMT_D24X4S4};

namespace {

// Static storage: a returned pointer keeps its address, but the next probe of the same kind wipes
// and rewrites what it points to.
DeviceInfo g_records[2];  // full screen, windowed
DeviceInfo* g_fullRecord = nullptr;
DeviceInfo* g_windowedRecord = nullptr;
DeviceInfo* g_currentRecord = nullptr;
bool g_hardwareVertexShaders = false;
bool g_hardwareTnL = false;
// -1: not asked yet.
std::int64_t g_videoMemory = -1;

constexpr char kCapsClass[] = "VEXL PC Caps Retrieval";

// Packs ids the way ProbeDevice builds cardId, so the two compare directly: card(0x1002, 0x4742)
// gives 0x10024742. The device id must fit in 16 bits or it would spill into the vendor half.
constexpr std::uint32_t card(std::uint32_t vendor, std::uint32_t device) { return vendor << 16 | device; }

enum class Quirk { SingleTextureNoWFog, SingleTexture, NoFogTableNoWFog, NoWFog, NoGuardBand };

// Cards whose drivers claim more than they do: the first entry holding the
// card id applies.
struct QuirkEntry {
  // Both ends are inclusive, and a single card repeats its id. The range 0x474D to 0x4751 covers
  // five device ids.
  std::uint32_t first, last;
  Quirk quirk;
};

constexpr QuirkEntry kQuirks[] = {
    {card(0x1002, 0x4742), card(0x1002, 0x4742), Quirk::SingleTextureNoWFog},
    {card(0x1002, 0x4744), card(0x1002, 0x4744), Quirk::SingleTextureNoWFog},
    {card(0x1002, 0x4749), card(0x1002, 0x4749), Quirk::SingleTextureNoWFog},
    {card(0x1002, 0x474D), card(0x1002, 0x4751), Quirk::SingleTextureNoWFog},
    {card(0x1002, 0x4C42), card(0x1002, 0x4C42), Quirk::SingleTextureNoWFog},
    {card(0x1002, 0x4C44), card(0x1002, 0x4C44), Quirk::SingleTextureNoWFog},
    {card(0x1002, 0x4C47), card(0x1002, 0x4C47), Quirk::SingleTextureNoWFog},
    {card(0x1002, 0x4C49), card(0x1002, 0x4C53), Quirk::SingleTextureNoWFog},
    {card(0x104C, 0x3D07), card(0x104C, 0x3D07), Quirk::SingleTextureNoWFog},
    {card(0x3D3D, 0x0009), card(0x3D3D, 0x0009), Quirk::SingleTextureNoWFog},
    {card(0x12D2, 0x0018), card(0x12D2, 0x0019), Quirk::SingleTextureNoWFog},
    {card(0x003D, 0x00D1), card(0x003D, 0x00D1), Quirk::SingleTexture},
    {card(0x110B, 0x0004), card(0x110B, 0x0004), Quirk::SingleTexture},
    {card(0x5333, 0x5631), card(0x5333, 0x5631), Quirk::SingleTexture},
    {card(0x5333, 0x883D), card(0x5333, 0x883D), Quirk::SingleTexture},
    {card(0x5333, 0x8A01), card(0x5333, 0x8A01), Quirk::SingleTexture},
    {card(0x8086, 0x7800), card(0x8086, 0x7800), Quirk::SingleTexture},
    {card(0x1033, 0x002A), card(0x1033, 0x002A), Quirk::SingleTexture},
    {card(0x1033, 0x0046), card(0x1033, 0x0046), Quirk::SingleTexture},
    {card(0x121A, 0x0001), card(0x121A, 0x0001), Quirk::SingleTexture},
    {card(0x1002, 0x5144), card(0x1002, 0x5144), Quirk::NoFogTableNoWFog},
    {card(0x1002, 0x5157), card(0x1002, 0x5157), Quirk::NoFogTableNoWFog},
    {card(0x1002, 0x5041), card(0x1002, 0x50FE), Quirk::NoWFog},
    {card(0x1002, 0x5241), card(0x1002, 0x52FE), Quirk::NoWFog},
    {card(0x1002, 0x5341), card(0x1002, 0x53FE), Quirk::NoWFog},
    {card(0x5333, 0x9102), card(0x5333, 0x9102), Quirk::NoGuardBand},
};

// Cards whose vertex shaders are not used even on a pure device.
constexpr std::uint32_t kSoftwareShaderCards[] = {card(0x1002, 0x4C57), card(0x1002, 0x5157), card(0x104A, 0x0010),
                                                  card(0x10DE, 0x0171), card(0x5333, 0x9102), card(0x1039, 0x0330)};

// Edits the copied caps in the record, not the device, so only code that reads the record sees the
// corrections. The fog flag is set ahead of the table search because the search returns at its
// first match.
void applyQuirks(DeviceInfo* info) {
  if (info->vendorId == 0x10DE && info->deviceId >= 0x100) info->quirkFlags |= QUIRK_NEGATED_FOG;
  for (const QuirkEntry& q : kQuirks) {
    if (info->cardId < q.first || info->cardId > q.last) continue;
    gfx::Caps& c = info->caps;
    switch (q.quirk) {
      case Quirk::SingleTextureNoWFog:
        c.MaxSimultaneousTextures = 1;
        c.RasterCaps &= ~gfx::PRASTERCAPS_WFOG;
        break;
      case Quirk::SingleTexture: c.MaxSimultaneousTextures = 1; break;
      case Quirk::NoFogTableNoWFog: c.RasterCaps &= ~(gfx::PRASTERCAPS_FOGTABLE | gfx::PRASTERCAPS_WFOG); break;
      case Quirk::NoWFog: c.RasterCaps &= ~gfx::PRASTERCAPS_WFOG; break;
      case Quirk::NoGuardBand: c.GuardBandLeft = c.GuardBandTop = c.GuardBandRight = c.GuardBandBottom = 0.0f; break;
    }
    return;
  }
}

// The format must hold exactly one unsigned conversion, for the status. Returning null here lets
// ProbeDevice report and leave in one statement.
DeviceInfo* fail(char* messages, std::size_t size, const char* format, gfx::Status status) {
  if (messages && size) std::snprintf(messages, size, format, static_cast<unsigned>(status));
  return nullptr;
}

}  // namespace

DeviceInfo* ProbeDevice(gfx::Device* device, bool windowed, char* messages, std::size_t size) {
  DeviceInfo& info = g_records[windowed ? 1 : 0];
  DeviceInfo*& record = windowed ? g_windowedRecord : g_fullRecord;
  // The zeroing matters beyond tidiness: applyQuirks ORs into quirkFlags and the mode loop counts
  // up from modeCount. Clearing the pointer next means a probe that fails also withdraws the
  // record of an earlier success.
  std::memset(&info, 0, sizeof info);
  record = nullptr;
  if (!device) {
    if (messages && size) std::snprintf(messages, size, "pDevice is NULL\n");
    return nullptr;
  }
  gfx::Driver* driver = nullptr;
  // Hands over a driver reference, so each exit from here on has to release it until the format
  // checks are done.
  gfx::Status s = device->GetDriver(&driver);
  if (s != gfx::OK) return fail(messages, size, "Device GetDriver failed: err = 0x%x\n", s);
  gfx::CreationParameters creation{};
  s = device->GetCreationParameters(&creation);
  if (s != gfx::OK) {
    driver->Release();
    return fail(messages, size, "Device GetCreationParameters failed: err = 0x%x\n", s);
  }
  gfx::AdapterIdentifier id{};
  s = driver->GetAdapterIdentifier(creation.AdapterOrdinal, gfx::ENUM_NO_WHQL_LEVEL, &id);
  if (s != gfx::OK) {
    driver->Release();
    return fail(messages, size, "Driver GetAdapterIdentifier failed: err = 0x%x\n", s);
  }
  // Copies the full size of the record's field, then overwrites the last byte so that the text is
  // terminated even when the source fills all of it.
  std::memcpy(info.description, id.Description, sizeof info.description);
  info.description[sizeof info.description - 1] = '\0';
  info.vendorId = id.VendorId;
  info.deviceId = id.DeviceId;
  info.cardId = id.VendorId << 16 | (id.DeviceId & 0xFFFF);
  info.adapterOrdinal = creation.AdapterOrdinal;

  const std::uint32_t modes = driver->GetAdapterModeCount(creation.AdapterOrdinal);
  // Entries alike in width, height and format are stored once: three such entries take one slot.
  // The limit counts stored modes, not modes looked at, and a mode that cannot be read is passed
  // over.
  for (std::uint32_t i = 0; i < modes && info.modeCount < kMaxDisplayModes; ++i) {
    gfx::DisplayMode m{};
    if (driver->EnumAdapterModes(creation.AdapterOrdinal, i, &m) != gfx::OK) continue;
    bool known = false;
    for (std::uint32_t k = 0; k < info.modeCount && !known; ++k)
      known = info.modes[k].width == m.Width && info.modes[k].height == m.Height && info.modes[k].format == m.Format;
    if (!known) info.modes[info.modeCount++] = {1, m.Width, m.Height, m.Format};
  }

  // Has to precede the loop, which tests each candidate against currentMode.Format.
  driver->GetAdapterDisplayMode(creation.AdapterOrdinal, &info.currentMode);
  for (std::uint32_t i = 0; i < kCandidateTextureFormats; ++i) {
    const gfx::Format f = kCandidateTextureFormatList[i];
    info.textureFormats[i] = driver->CheckDeviceFormat(creation.AdapterOrdinal, gfx::DEVTYPE_HAL,
                                                       info.currentMode.Format, 0, gfx::RTYPE_TEXTURE,
                                                       f) == gfx::OK
                                 ? f
                                 : 0;
  }
  // Last use of the driver; the failure exit below therefore has nothing to release.
  driver->Release();
  s = device->GetDeviceCaps(&info.caps);
  if (s != gfx::OK) return fail(messages, size, "Device GetDeviceCaps failed: err = 0x%x\n", s);
  applyQuirks(&info);
  info.valid = 1;
  // Published only after the corrections, so a reader never gets a record with the driver's raw
  // claims.
  record = &info;
  return record;
}

DeviceInfo* GetDeviceRecord(bool windowed) { return windowed ? g_windowedRecord : g_fullRecord; }

// Works in two steps: first it makes sure the record of the preferred kind exists, then it chooses
// the answer. The two kinds can differ, so the answer may be null even though the first step
// succeeded.
DeviceInfo* GetDevice() {
  // Asked once, as soon as there is a driver. A failure is stored as 0, which also stops further
  // asking until ForgetDeviceInfo; the 64-bit type leaves room for -1 beside every 32-bit size.
  if (g_videoMemory < 0 && gpDriver) {
    std::uint32_t bytes = 0;
    g_videoMemory = gpDriver->GetVideoMemory(&bytes) == gfx::OK ? bytes : 0;
  }
  Library* library = GetLibrary();
  const bool preferWindowed = library && library->GetPreferWindowedCaps();
  DeviceInfo* needed = preferWindowed ? g_windowedRecord : g_fullRecord;
  // The local pointer is stale once a capability device has been made, so the answer below is read
  // from the globals again.
  if (!needed && !CreateCapsDevice(preferWindowed)) {
    g_currentRecord = nullptr;
    return nullptr;
  }
  DeviceInfo* answer = g_fullRecord;
  // The windowed preference outranks the current display's mode.
  if (preferWindowed) {
    answer = g_windowedRecord;
  } else if (const Display* display = library ? library->GetCurrentDisplay() : nullptr; gpDevice && display) {
    const std::int32_t mode = display->GetWindowMode();
    // Modes 1 and 3 give the windowed record, 0 and 2 the full-screen one, and anything outside 0
    // to 3 gives null. Without a device or a current display the full-screen record stands.
    answer = mode == 1 || mode == 3 ? g_windowedRecord : mode > 3 || mode < 0 ? nullptr : g_fullRecord;
  }
  g_currentRecord = answer;
  return answer;
}

bool CreateCapsDevice(bool windowed) {
  Library* library = GetLibrary();
  if (!library || !gpDriver || !port::videoRunning()) return false;
  // The capability display would reset the live device to its own settings
  // and release it with itself: with a device up, the record stays missing.
  if (gpDevice) return false;
  Display* display = library->CreateDisplay();
  if (!display) return false;
  display->SetColourBits(16);
  display->SetDepthBits(16);
  display->SetTargetSize(640.0f, 480.0f);
  // Remembered so that the class is unregistered at the end only if this call registered it.
  const bool registered = RegisterWindowClass(kCapsClass);
  port::WindowDesc desc;
  desc.title = kCapsClass;
  desc.width = desc.height = 100;
  desc.visible = false;
  desc.opengl = gpDriver->WantsOpenGLWindow();
  port::Window* window = port::windowCreate(desc);
  bool made = false;
  if (window) {
    display->SetExternalWindow(&window);
    // Must agree with the mapping in GetDevice, where 3 counts as windowed and 2 as full screen.
    display->SetWindowMode(windowed ? 3 : 2);
    made = display->OpenCallersWindow(true);
  }
  // Everything made here goes again, whether the device could be made or not.
  library->ReleaseDisplay(display);
  // The display is released before its window is destroyed, and the remembered display window is
  // dropped first if it is this one, so that it does not outlive the handle.
  if (GetDisplayWindow() == window) ForgetDisplayWindow();
  if (window) port::windowDestroy(window);
  if (registered) UnregisterWindowClass(kCapsClass);
  return made;
}

void ComputeHardwareFlags(const DeviceInfo* info) {
  if (!info) return;
  const std::uint32_t caps = info->caps.DevCaps;
  constexpr std::uint32_t kPure =
      gfx::DEVCAPS_HWRASTERIZATION | gfx::DEVCAPS_HWTRANSFORMANDLIGHT | gfx::DEVCAPS_PUREDEVICE;
  // Comparing with the whole mask demands all three bits; a plain non-zero test would pass with
  // just one. A listed card is refused even then, and an unlisted one also needs a vertex shader
  // version with a non-zero major part.
  if ((caps & kPure) == kPure) {
    bool listed = false;
    for (std::uint32_t c : kSoftwareShaderCards) listed = listed || c == info->cardId;
    if (listed)
      g_hardwareVertexShaders = false;
    else if (gfx::shaderMajor(info->caps.VertexShaderVersion) != 0)
      g_hardwareVertexShaders = true;
  }
  constexpr std::uint32_t kTnL = gfx::DEVCAPS_HWRASTERIZATION | gfx::DEVCAPS_HWTRANSFORMANDLIGHT;
  // Needs only two of the three bits above, so a device without the pure bit can still have
  // hardware transform and lighting.
  g_hardwareTnL = (caps & kTnL) == kTnL;
}

bool UseHardwareVertexShaders() { return g_hardwareVertexShaders; }
bool UseHardwareTnL() { return g_hardwareTnL; }

// Folds "not asked yet" and "asked but failed" into 0. The size becomes known only through a
// GetDevice call made while a driver exists.
std::uint32_t GetVideoMemory() { return g_videoMemory > 0 ? static_cast<std::uint32_t>(g_videoMemory) : 0; }

// Clears the pointers, not the records' storage, which the next probe zeroes itself. Setting the
// size to -1 makes the next GetDevice ask the driver again.
void ForgetDeviceInfo() {
  g_fullRecord = g_windowedRecord = g_currentRecord = nullptr;
  g_hardwareVertexShaders = g_hardwareTnL = false;
  g_videoMemory = -1;
}

}  // namespace VEXL
