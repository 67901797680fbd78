/*
 * Holds the current library and its display list, and carries the library from start to end. A
 * Library must exist before Initialize, which fills the identity matrix, gives the object loader's
 * pools their constructors and symbols, and then makes the driver. Shutdown withdraws these and
 * destroys the displays before it releases the driver. The symbol tables serve both registration
 * and PublishedSize, which also answers for blocks added by name through PublishBlock.
 */
#include "gfx/library.h"

#include <cstring>

#include <initializer_list>
#include <new>

#include "gfx/device.h"
#include "gfx/deviceinfo.h"
#include "gfx/display.h"
#include "gfx/effect.h"
#include "gfx/geoprimstate.h"
#include "gfx/model.h"
#include "gfx/objcheck.h"
#include "gfx/pcode.h"
#include "gfx/rendermethod.h"
#include "gfx/tar.h"
#include "gfx/viewport.h"
#include "platform/cpu.h"
#include "platform/exit.h"

namespace VEXL {

float gIdentityMatrix[16] = {};

float RenderMethodConstants::gReflectionConstants[4] = {1.0f, -1.0f, 1.0f, 1.0f};
float RenderMethodConstants::gSkinningConstants[4] = {1.0f, 2.0f, 3.0f, 4.0f};
float RenderMethodConstants::gZeroOneTwoThree[4] = {0.0f, 1.0f, 2.0f, 3.0f};
float RenderMethodConstants::gShadowColour[4] = {1.0f, 0.01f, 0.01f, 0.01f};
float RenderMethodConstants::gShadowProjectionMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float RenderMethodConstants::gEnvMapConstants[4] = {1.0f, 0.25f, 0.5f, 0.75f};
float RenderMethodConstants::gScreenInfo[4] = {};
float RenderMethodConstants::gFogParameters[4] = {};
float RenderMethodConstants::gKitColour0[4] = {1.0f, 1.0f, 1.0f, 1.0f};
float RenderMethodConstants::gKitColour1[4] = {1.0f, 1.0f, 1.0f, 1.0f};
float RenderMethodConstants::gKitColour2[4] = {1.0f, 1.0f, 1.0f, 1.0f};
float RenderMethodConstants::gKitColour3[4] = {1.0f, 1.0f, 1.0f, 1.0f};
float RenderMethodConstants::gSkinColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
float RenderMethodConstants::gHairColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
float RenderMethodConstants::gGroundLight[4] = {1.0f, 1.0f, 1.0f, 1.0f};
float RenderMethodConstants::gCrowdColour0[4] = {1.0f, 1.0f, 1.0f, 1.0f};
float RenderMethodConstants::gCrowdColour1[4] = {1.0f, 1.0f, 1.0f, 1.0f};

namespace {

Library* g_library = nullptr;

// No size is kept with a symbol: PublishedSize derives it from the table the entry stands in, so a
// new entry must fit that table's size rule.
struct Symbol {
  const char* name;
  void* address;
};

// The leading ampersand is part of each name. Initialize and Shutdown both walk this table, so a
// new entry is registered and withdrawn without further code.
const Symbol kConstantSymbols[] = {
    {"&VEXL::RenderMethodConstants::gReflectionConstants", RenderMethodConstants::gReflectionConstants},
    {"&VEXL::RenderMethodConstants::gSkinningConstants", RenderMethodConstants::gSkinningConstants},
    {"&VEXL::RenderMethodConstants::gZeroOneTwoThree", RenderMethodConstants::gZeroOneTwoThree},
    {"&VEXL::RenderMethodConstants::gShadowColour", RenderMethodConstants::gShadowColour},
    {"&VEXL::RenderMethodConstants::gShadowProjectionMatrix", RenderMethodConstants::gShadowProjectionMatrix},
    {"&VEXL::RenderMethodConstants::gEnvMapConstants", RenderMethodConstants::gEnvMapConstants},
    {"&VEXL::RenderMethodConstants::gScreenInfo", RenderMethodConstants::gScreenInfo},
    {"&VEXL::RenderMethodConstants::gFogParameters", RenderMethodConstants::gFogParameters},
    {"&VEXL::RenderMethodConstants::gKitColour0", RenderMethodConstants::gKitColour0},
    {"&VEXL::RenderMethodConstants::gKitColour1", RenderMethodConstants::gKitColour1},
    {"&VEXL::RenderMethodConstants::gKitColour2", RenderMethodConstants::gKitColour2},
    {"&VEXL::RenderMethodConstants::gKitColour3", RenderMethodConstants::gKitColour3},
    {"&VEXL::RenderMethodConstants::gSkinColour", RenderMethodConstants::gSkinColour},
    {"&VEXL::RenderMethodConstants::gHairColour", RenderMethodConstants::gHairColour},
    {"&VEXL::RenderMethodConstants::gGroundLight", RenderMethodConstants::gGroundLight},
    {"&VEXL::RenderMethodConstants::gCrowdColour0", RenderMethodConstants::gCrowdColour0},
    {"&VEXL::RenderMethodConstants::gCrowdColour1", RenderMethodConstants::gCrowdColour1},
};

const Symbol kMatrixSymbols[] = {
    {"VEXL::ViewPort::gpProjectionMatrix", &ViewPort::gpProjectionMatrix},
    {"VEXL::ViewPort::gpViewMatrix", &ViewPort::gpViewMatrix},
    {"VEXL::ViewPort::gpModelMatrix", &ViewPort::gpModelMatrix},
    {"VEXL::ViewPort::gpModelViewMatrix", &ViewPort::gpModelViewMatrix},
    {"VEXL::ViewPort::gpViewProjectionMatrix", &ViewPort::gpViewProjectionMatrix},
    {"VEXL::ViewPort::gpModelViewProjectionMatrix", &ViewPort::gpModelViewProjectionMatrix},
};

// The loader's calls, in its shapes.
void constructTar(void* address, DynamicLoader* loader, const char*) { Constructors::TARConstructor(address, loader); }
void destroyTar(void* address) { Constructors::TARDestructor(address); }
void constructRenderMethod(void* address, DynamicLoader* loader, const char*) {
  RenderMethod::Construct(address, loader);
}
void destroyRenderMethod(void* address) { RenderMethod::Destroy(address); }
void constructModel(void* address, DynamicLoader* loader, const char*) { Model::Construct(address, loader); }
void destroyModel(void*) {}

// Run-time allocations: the size the loader keeps is the record count for
// texture records and the record's size for geometry states. The flag the
// statement texts set ("UID") is the constructors' own; the loader takes any
// record made.
void* allocGeoPrimState(const char* text, DynamicLoader* loader, std::uint32_t* size, bool* ok, const char*) {
  // Takes the constructor's flag and is then dropped; success is judged by the pointer alone.
  std::uint8_t flag = 0;
  GeoPrimState* state = GeoPrimState::CreateFromText(text, loader, &flag);
  *size = sizeof(GeoPrimState);
  *ok = state != nullptr;
  return state;
}
void releaseGeoPrimState(void* pointer, std::uint32_t) { GeoPrimState::Destroy(static_cast<GeoPrimState*>(pointer)); }

void* allocTar(const char* text, DynamicLoader* loader, std::uint32_t* size, bool* ok, const char*) {
  std::uint8_t flag = 0;
  std::uint32_t count = 0;
  void* records = Constructors::RuntimeAllocTARConstructor(text, loader, &count, &flag);
  *size = count;
  *ok = records != nullptr;
  return records;
}
// The count is the number of records that allocTar reported through size, not a number of bytes.
void releaseTar(void* pointer, std::uint32_t count) { Constructors::RuntimeAllocTARDestructor(pointer, count); }

}  // namespace

Library::Library() : settings_(this) {
  g_library = this;
  currentDisplay_ = cullingDisplay_ = nullptr;
  CPU_detectFeatures();
}

Library::~Library() {
  // A library constructed later may have become the current one, and the end of an older one must
  // not clear it.
  if (g_library == this) g_library = nullptr;
}

Library* GetLibrary() { return g_library; }

Display* Library::CreateDisplay() {
  // The memory comes from the library's hooks, so the object is built in place, and DestroyDisplay
  // pairs this with an explicit destructor call and a Free of the same size. A plain delete would
  // bypass the hooks.
  void* block = Alloc(sizeof(Display), "VEXL::Display");
  if (!block) return nullptr;
  auto* display = new (block) Display(this);
  display->next = displays_;
  displays_ = display;
  currentDisplay_ = cullingDisplay_ = display;
  return display;
}

void Library::DestroyDisplay(Display* display) {
  // The walk holds the address of the link, not the node, so the head and a later display unlink
  // in the same way. A display that is not in the list is neither destroyed nor freed.
  for (Display** link = &displays_; *link; link = &(*link)->next) {
    if (*link != display) continue;
    *link = display->next;
    if (cullingDisplay_ == display) cullingDisplay_ = nullptr;
    // A destroyed display is never left current.
    if (currentDisplay_ == display) currentDisplay_ = nullptr;
    display->~Display();
    Free(display, sizeof(Display));
    return;
  }
}

void Library::ReleaseDisplay(Display* display) {
  // Must be read before DestroyDisplay, which clears currentDisplay_ when this display was the
  // current one.
  const bool wasCurrent = currentDisplay_ == display;
  DestroyDisplay(display);
  if (!wasCurrent) return;
  // The list runs from newest to oldest, so the newest display with create result 0 becomes
  // current. If there is none, no display is current. The culling display is not replaced here.
  for (Display* d = displays_; d; d = d->next) {
    if (d->GetCreateResult() == 0) {
      currentDisplay_ = d;
      break;
    }
  }
}

void Library::SetCurrentDisplay(Display* display) { currentDisplay_ = cullingDisplay_ = display; }

// Without a library nothing is registered. A failure at the driver comes after the registrations,
// which then stay until Shutdown.
bool Initialize() {
  Library* library = GetLibrary();
  if (!library) return false;
  library->SetInitialised(true);
  // Indexes 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix, which is all zero before this
  // loop.
  for (int i = 0; i < 16; ++i) gIdentityMatrix[i] = i % 5 == 0 ? 1.0f : 0.0f;

  SymbolPool::AddConstructor(ConstructorPair(), "VEXL::TAR", constructTar, destroyTar);
  SymbolPool::AddConstructor(ConstructorPair(), "RenderMethod", constructRenderMethod, destroyRenderMethod);
  SymbolPool::AddConstructor(ConstructorPair(), "Model", constructModel, destroyModel);
  SymbolPool::AddConstructor(RuntimeAllocatorPair(), "VEXL::GeoPrimState", allocGeoPrimState, releaseGeoPrimState);
  // "VEXL::TAR" stands in both pools: the earlier pair constructs a record at a given address,
  // while this one allocates records from a text. Shutdown has to remove both.
  SymbolPool::AddConstructor(RuntimeAllocatorPair(), "VEXL::TAR", allocTar, releaseTar);
  SetObjectCheck(OBJECT_checkBeforeConstruction);
  for (const Symbol& s : kMatrixSymbols) SymbolPool::AddGlobal(s.name, s.address);
  for (const Symbol& s : kConstantSymbols) SymbolPool::AddGlobal(s.name, s.address);

  // Releases the driver of an earlier Initialize before gpDriver is overwritten.
  ReleaseDriverObject();
  gpDriver = GetDriverFactory()(port::gfx::INTERFACE_VERSION);
  if (!gpDriver) return false;
  EXIT_addHandler(VEXL_releaseDevice);
  return GetDevice() != nullptr;
}

void Shutdown() {
  SetObjectCheck(nullptr);
  for (const Symbol& s : kConstantSymbols) SymbolPool::RemoveGlobal(s.name);
  // "DataBuffer" is not among the types Initialize registers, yet it is withdrawn here with them.
  for (const char* type : {"VEXL::TAR", "RenderMethod", "Model", "DataBuffer"})
    SymbolPool::RemoveConstructor(ConstructorPair(), type);
  for (const char* type : {"VEXL::TAR", "VEXL::GeoPrimState"})
    SymbolPool::RemoveConstructor(RuntimeAllocatorPair(), type);
  GlobalSymbolPool().Destroy();
  ConstructorPair().Destroy();
  RuntimeAllocatorPair().Destroy();
  // DestroyDisplay unlinks the head each time, which is what ends the loop. The Library object
  // itself outlives Shutdown.
  if (Library* library = GetLibrary()) {
    while (Display* d = library->GetDisplays()) library->DestroyDisplay(d);
    library->SetCurrentDisplay(nullptr);
    // A caller's window the displays drew into is no longer the library's.
    ForgetDisplayWindow();
    library->SetInitialised(false);
  }
  ReleaseDriverObject();
  EXIT_removeHandler(VEXL_releaseDevice);
  ForgetDeviceInfo();
  // What the library learnt of this device goes with it.
  EFFECT_forgetCaps();
  PCODE_resetCaches();
  RenderMethod::ForgetPatchState();
}

namespace {
// A null address marks a free slot, which is why PublishBlock refuses null. The name is a copy,
// with room for 47 characters and the terminator.
struct PublishedBlock {
  char name[48];
  void* address;
  std::uint32_t bytes;
};
PublishedBlock g_published[16] = {};
}  // namespace

bool PublishBlock(const char* name, void* address, std::uint32_t bytes) {
  if (!name || !address || std::strlen(name) >= sizeof g_published[0].name) return false;
  // Frees the slot of the same name first, so a block can be published again even with all 16
  // slots taken. A seventeenth different name finds no slot and gives false.
  UnpublishBlock(name);
  for (PublishedBlock& b : g_published) {
    if (b.address) continue;
    std::memcpy(b.name, name, std::strlen(name) + 1);
    b.address = address;
    b.bytes = bytes;
    SymbolPool::AddGlobal(name, address);
    return true;
  }
  return false;
}

// Only names found in the table reach RemoveGlobal, so the name of a symbol that was never
// published as a block has no effect here.
void UnpublishBlock(const char* name) {
  if (!name) return;
  for (PublishedBlock& b : g_published)
    if (b.address && std::strcmp(b.name, name) == 0) {
      SymbolPool::RemoveGlobal(name);
      b = PublishedBlock{};
    }
}

// Matches the start of a block only; an address inside one gives 0. Published blocks are searched
// first, so for a shared address the size given to PublishBlock wins.
std::uint32_t PublishedSize(const void* address) {
  for (const PublishedBlock& b : g_published)
    if (b.address && b.address == address) return b.bytes;
  for (const Symbol& s : kMatrixSymbols)
    if (s.address == address) return sizeof(Matrix4);
  // The shadow projection matrix gives 16 floats, 64 bytes; the other entries give 4 floats, 16
  // bytes. A constant of another length needs its own case.
  for (const Symbol& s : kConstantSymbols)
    if (s.address == address)
      return s.address == RenderMethodConstants::gShadowProjectionMatrix ? sizeof(RenderMethodConstants::gShadowProjectionMatrix)
                                                                         : sizeof(RenderMethodConstants::gFogParameters);
  return 0;
}

// Compares the registered function, not just the name: if FindFirst returns some other constructor
// for "Model", the answer is false.
bool IsLibraryConstructor(const char* qualifier) {
  if (!qualifier) return false;
  bool found = false;
  void* constructor = ConstructorPair().FindFirst(qualifier, &found);
  return found && (constructor == reinterpret_cast<void*>(constructTar) ||
                   constructor == reinterpret_cast<void*>(constructRenderMethod) ||
                   constructor == reinterpret_cast<void*>(constructModel));
}

}  // namespace VEXL
