// The root of the graphics library: its settings, its displays, its memory
// hooks, and its start and end. Initialisation registers the constructors the
// object loader calls for the library's record types inside loaded objects,
// publishes the constant blocks and matrices that render-method programs and
// loaded objects refer to by name, and makes the graphics driver.
//
// The scene layer constructs the library, sets its slot counts, calls
// VEXL::Initialize, creates its display, and shuts the library down at the end.
#pragma once

#include <cstdint>

#include "platform/objload.h"

namespace VEXL {

class Display;

class Library {
 public:
  // The defaults; makes this the current library with no current display and
  // detects the processor's features.
  Library();
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  void SetVertexBufferSlots(std::uint32_t count) { vertexBufferSlots_ = count; }
  std::uint32_t GetVertexBufferSlots() const { return vertexBufferSlots_; }
  void SetIndexBufferSlots(std::uint32_t count) { indexBufferSlots_ = count; }
  std::uint32_t GetIndexBufferSlots() const { return indexBufferSlots_; }
  std::uint32_t GetGlyphBatchSize() const { return glyphBatchSize_; }
  // The capability record served is the windowed one.
  void PreferWindowedCaps(bool prefer) { preferWindowedCaps_ = prefer ? 1 : 0; }
  bool GetPreferWindowedCaps() const { return preferWindowedCaps_ != 0; }
  bool IsInitialised() const { return initialised_ != 0; }
  void SetInitialised(bool on) { initialised_ = on ? 1 : 0; }

  // A new display, first in the list, current and culling display; null
  // when there is no memory.
  Display* CreateDisplay();
  // Unlinks and destroys it; it stops being the culling (and current) display.
  void DestroyDisplay(Display* display);
  // As DestroyDisplay; a current display is replaced by the first of the list
  // that draws to its own back buffer.
  void ReleaseDisplay(Display* display);
  Display* GetCurrentDisplay() const { return currentDisplay_; }
  Display* GetCullingDisplay() const { return cullingDisplay_; }
  // Sets both the current and the culling display.
  void SetCurrentDisplay(Display* display);
  Display* GetDisplays() const { return displays_; }
  // The settings record: the library itself.
  Library* GetSettings() const { return settings_; }

  // The memory hooks of the library (and of the object loader): null
  // restores the defaults.
  static void SetAllocHook(AllocFunction hook) { SetAllocFunction(hook); }
  static void SetFreeHook(FreeFunction hook) { SetFreeFunction(hook); }

 private:
  Library* settings_;
  std::uint32_t vertexBufferSlots_ = 255;
  std::uint32_t indexBufferSlots_ = 255;
  std::uint32_t glyphBatchSize_ = 1024;
  std::uint8_t preferWindowedCaps_ = 0;
  Display* displays_ = nullptr;
  std::int32_t initialised_ = 0;
  Display* currentDisplay_ = nullptr;
  Display* cullingDisplay_ = nullptr;
};

// The current library, or null.
Library* GetLibrary();

// Registers the constructors and symbols and makes the driver: true when the
// driver exists and a capability record could be made.
bool Initialize();
// Releases what Initialize made: symbols, constructors, the pools, every
// display, the driver.
void Shutdown();

// Whether the constructor registered for the qualifier is the library's own
// ("VEXL::TAR", "RenderMethod", "Model").
bool IsLibraryConstructor(const char* qualifier);

// The bytes of a block the library publishes in the global symbol pool (the
// viewport matrices, the constant blocks), or 0 for any other address.
std::uint32_t PublishedSize(const void* address);
// A block of the program published under a global name with its size (the
// scene's animation buffer of skin matrices), so that objects may take it as
// slot data; a second publication of a name replaces the first, and
// Unpublish withdraws it. At most 16 blocks; false when full.
bool PublishBlock(const char* name, void* address, std::uint32_t bytes);
void UnpublishBlock(const char* name);

// The library's identity matrix (4 x 4 floats, row by row).
extern float gIdentityMatrix[16];

// The constant blocks render-method programs upload, registered under
// "&VEXL::RenderMethodConstants::" + their names.
struct RenderMethodConstants {
  static float gReflectionConstants[4];
  static float gSkinningConstants[4];
  static float gZeroOneTwoThree[4];
  static float gShadowColour[4];
  static float gShadowProjectionMatrix[16];
  static float gEnvMapConstants[4];
  static float gScreenInfo[4];
  static float gFogParameters[4];
  // The colours a model's kit parts are drawn in (as a texture factor), set
  // by the figure drawing before each figure: shirt, collar, shorts, socks.
  static float gKitColour0[4];
  static float gKitColour1[4];
  static float gKitColour2[4];
  static float gKitColour3[4];
  // The skin tone and hair colour of the figure being drawn (set with its kit colours).
  static float gSkinColour[4];
  static float gHairColour[4];
  // The colour the lit ground is drawn in (set by the scene's lighting each
  // frame) and the two crowd sections' colours (set by the stadium drawing).
  static float gGroundLight[4];
  static float gCrowdColour0[4];
  static float gCrowdColour1[4];
};

}  // namespace VEXL
