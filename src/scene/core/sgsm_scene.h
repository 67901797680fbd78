// Compiled scenes: the ".cs" image that lists a scene's passes (render objects
// made of models), the model files each pass loads, the render methods it
// calls and the game variables that switch passes and parts. The image is
// checked whole, then patched in place: offsets become 32-bit addresses and
// name slots the addresses their names bind to. Main thread only.
//
// Load: SGSM_loadSceneFirst inside an open loader batch (it queues the model
// files), the batch loads, SGSM_loadSceneSecond. Then every frame
// SGSM_updateScene (or SGSM_updateSceneFirst when something may need loading)
// and SGSM_renderScene; SGSM_purgeScene at the end.
#pragma once

#include <cstdint>
#include <string>

namespace SGSM {
struct Scene;
}

using SgsmResolver = void* (*)(const char* name);

constexpr int SGSM_GROUP_SWITCHES = 20;
constexpr int SGSM_MAX_NAMES = 2100;

// Header fields of the image.
enum : std::uint32_t {
  SGSM_HDR_LOADED = 52,
  SGSM_HDR_NAME_COUNT = 56,
  SGSM_HDR_NAMES = 60,
  SGSM_HDR_PASS_COUNT = 64,
  SGSM_HDR_PASSES = 68,
  SGSM_HDR_GROUPS = 72,
  SGSM_HDR_EXTRA_COUNT = 76,
  SGSM_HDR_EXTRAS = 80,
  SGSM_HDR_UPDATE_COUNT = 84,
  SGSM_HDR_UPDATES = 88,
  SGSM_HDR_SIZE = 92,
};

// Checks the image (size bytes, below 4 GB) and every record, list, offset,
// count and name in it; patches and binds it; creates the render objects and
// queues the model files into the open loader batch. Null, with the message in
// *error (naming the field) and printed, when the image is refused: nothing of
// it has been patched then.
// Method and callback slots resolve through `functions`, every other slot
// through `variables`.
SGSM::Scene* SGSM_loadSceneFirst(void* image, std::uint32_t size, SgsmResolver variables, SgsmResolver functions,
                                 std::string* error);
// After the batch has loaded: the load-time post-update, the init methods and
// the render slots.
void SGSM_loadSceneSecond(SGSM::Scene* scene);
void SGSM_updateScene(SGSM::Scene* scene);
void SGSM_updateSceneFirst(SGSM::Scene* scene);
void SGSM_renderScene(SGSM::Scene* scene);
// Calls the purge methods, releases the model files and frees the scene
// record (the image stays the caller's). Null does nothing.
void SGSM_purgeScene(SGSM::Scene* scene);
void SGSM_setGroupSwitch(std::int32_t group, bool on);

// What tests and the frame driver look at.
struct SgsmRenderSlotView {
  std::int32_t kind;   // 2 group marker, 1 render-method call, 0 model draw
  std::int32_t value;  // the group of a marker, else the pass index
};
std::int32_t SGSM_renderSlotCount(const SGSM::Scene* scene);
SgsmRenderSlotView SGSM_renderSlot(const SGSM::Scene* scene, std::int32_t index);
bool SGSM_isPassActive(const SGSM::Scene* scene, std::int32_t pass);
struct SgrRenderObject;
SgrRenderObject* SGSM_passObject(const SGSM::Scene* scene, std::int32_t pass);
struct SgrModelSlot;
SgrModelSlot* SGSM_passModel(const SGSM::Scene* scene, std::int32_t pass, std::int32_t model);

// The built-in model "missing_geometry" (an object file), drawn in place of a
// model file that cannot be loaded; written by "kova-data scene builtin".
std::uint8_t* SGSM_missingGeometry();
std::size_t SGSM_missingGeometrySize();

// Formats a model or shape file name: each conversion of the text (%d or %i,
// with an optional zero flag and width below 10) takes the next value; "%%"
// is a percent sign. False when the text has another conversion, a different
// number of conversions than values, or the result exceeds capacity.
bool SGSM_formatName(char* out, std::size_t capacity, const char* format, const std::int32_t* values,
                     int count);
