// Render objects: what the scene loader makes of each pass of a compiled
// scene. An object holds up to 16 model slots built from loaded graphics
// objects, sorted by render group and grouped into level-of-detail sets; it
// is textured from texture-page sets, lit by a light block and drawn group by
// group when the scene reaches them.
//
// The library models are shared: slots built from the same object image use
// one loaded entry (use count). The pools refuse what is beyond their limits
// (a 121st object, a 513th slot) with one message each, and the caller goes
// on without it.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scene/core/sgr_object.h"

namespace VEXL {
class Model;
struct ModelSymbol;
class TAR;
}  // namespace VEXL
struct SgrPageSet;
class DynamicLoader;

constexpr int SGR_OBJECTS = 120;
constexpr int SGR_MODEL_SLOTS = 512;
constexpr int SGR_OBJECT_MODELS = 16;
constexpr int SGR_OBJECT_PAGE_SETS = 8;
constexpr int SGR_LOD_SETS = 10;
constexpr int SGR_LOD_MEMBERS = 10;
constexpr int SGR_RENDER_GROUPS = 31;
// The most models one object file holds: the figures' shadow files hold one
// for each of the four shadow directions of the 25 figure passes.
constexpr int SGR_ENTRY_MODELS = 100;
constexpr int SGR_TEXTURE_OVERRIDES = 16;

// A loaded graphics object shared by the slots built from it.
struct SgrModelEntry {
  DynamicLoader* loader;
  const void* data;  // the object image the entry was built from
  std::uint32_t size;
  std::int32_t useCount;
  VEXL::Model* models[SGR_ENTRY_MODELS];  // the object's "Model" records, in order
  float matrices[SGR_ENTRY_MODELS][16];   // the matrix each is drawn with
  std::int32_t modelCount;
  std::int32_t cursor;  // the next model a slot built from the entry takes
  const void* skeleton;
  const void* animationBank;  // the first model's "AnimationBank" symbol, or null
  void* animation;            // the running animation instance, or null
};

struct SgrModelSlot {
  char name[4];
  const char* fullName;
  std::int32_t lightingKind;  // 0 none, 1 light block, 2 irradiance, 3 baked, 4 baked ball
  std::uint8_t enabled;
  SgrModelEntry* entry;
  VEXL::Model* model;
  float* libraryMatrix;  // the entry's matrix of this model
  const float* matrix;   // copied into the library matrix before each draw
  float lodRange[2];     // near limit (upper bound), far limit (lower bound)
  std::int32_t lodSet;
  std::int32_t group;
  const float* shadowColour;
  VEXL::ModelSymbol* lightSymbol;
  std::int32_t nameKind;
  bool built;
  bool lit;  // baked lighting applied
  const void* skeleton;
};

struct SgrLodSet {
  SgrModelSlot* members[SGR_LOD_MEMBERS];
  std::int32_t count;
  std::int32_t current;
};

struct SgrTextureOverride {
  std::uint32_t id;
  void* texture;  // a shape
};

struct SgrRenderObject {
  SgrPageSet* pageSets[SGR_OBJECT_PAGE_SETS];
  std::int32_t pageSetCount;
  SgrLodSet lod[SGR_LOD_SETS];
  SgrModelSlot* slots[SGR_OBJECT_MODELS];
  std::int32_t groupFirst[SGR_RENDER_GROUPS];
  std::int32_t groupsEnd;
  std::int32_t modelCount;
  std::uint32_t groupMask;
  bool visible;
  bool enabled;
  float* poseBuffer;
  const float* world;
  const void* skeleton;
  std::int32_t cullMode;  // 1 sphere test, 2 never culled
  float centre[3];
  float radius;
  bool ownBounds;
  SgrIrradianceBlock light;
  float lightScale;
  SgrTextureOverride overrides[SGR_TEXTURE_OVERRIDES];
  std::int32_t overrideCount;
  char name[4];
};

// A texture target: the first texture record of an object's models bound to
// a slot of that name.
struct SgrTextureTarget {
  VEXL::TAR* record;
  SgrRenderObject* object;
  std::uint32_t id;
};

// A handle on a run of model symbols whose names begin alike.
struct SgrVariable {
  VEXL::ModelSymbol* first;
  VEXL::ModelSymbol* end;
  VEXL::ModelSymbol* cursor;
};

SgrRenderObject* SGR_newObject(const char* name);
std::int32_t SGR_objectsInUse();
void SGR_setObjectEnabled(SgrRenderObject* object, std::int32_t value);
void SGR_setObjectPoseBuffer(SgrRenderObject* object, float* buffer);
void SGR_setObjectTransform(SgrRenderObject* object, const float* matrix);
// A negative radius: never culled.
void SGR_setObjectBounds(SgrRenderObject* object, const float* centre, float radius);

// Builds (or shares) the library entry of the object image, which must stay
// in place, below 4 GB, until SGR_deleteObjects, and takes a slot for its next
// model. The image carries its own relocations. Null, with a message, when
// the image does not load, holds no further model or the pools are full.
SgrModelSlot* SGR_addModel(SgrRenderObject* object, std::int32_t lodSet, std::int32_t group, void* data,
                           std::uint32_t size, const char* name);
// Rebuilds the slot's entry from a new image and sets the slot up again.
SgrModelSlot* SGR_replaceModel(SgrRenderObject* object, SgrModelSlot* slot, void* data, std::uint32_t size);
// Unloads the entry built from the image (keeping its place) before the image
// is reloaded; the slot's name is reset.
void SGR_releaseModelData(SgrRenderObject* object, SgrModelSlot* slot, const void* data, const char* name);
std::int32_t SGR_modelSlotsInUse();

void SGR_setModelLodRange(SgrModelSlot* slot, float nearLimit, float farLimit);
void SGR_setModelMatrix(SgrModelSlot* slot, const float* matrix);
void SGR_setModelEnabled(SgrModelSlot* slot, std::int32_t value);
void SGR_setModelPartVisible(SgrModelSlot* slot, const char* part, std::int32_t value);
// Whether the slot's model has a part (a group) of that name.
bool SGR_modelHasPart(const SgrModelSlot* slot, const char* part);
// A shadow colour (4 floats): the model's state block stops writing depth.
void SGR_setModelState(SgrModelSlot* slot, const float* shadowColour);

SgrVariable* SGR_findModelVariable(SgrModelSlot* slot, const char* name);
void* SGR_firstVariableData(SgrVariable* handle);
void* SGR_nextVariableData(SgrVariable* handle);

void SGR_attachTexturePages(SgrRenderObject* object, SgrPageSet* set);
void SGR_setTextureTarget(SgrRenderObject* object, std::uint32_t id, void* texture);
SgrTextureTarget* SGR_findTextureTarget(SgrRenderObject* object, std::uint32_t id);
void SGR_setTargetTexture(SgrTextureTarget* target, void* texture);
// Every object's page sets and overrides bound again (pages moved).
void SGR_reapplyTexturePages();
// Texture records of the object's models made from the shape upload again.
void SGR_refreshTexture(SgrRenderObject* object, void* shape);

void SGR_sortObjectModels(SgrRenderObject* object);
void SGR_setObjectLights(SgrRenderObject* object, const SgrIrradianceBlock* block, float lightScale);
SgrPageSet* SGR_getObjectPageSet(SgrRenderObject* object, std::int32_t index);
SgrPageSet* SGR_findPageSetWithTexture(SgrRenderObject* object, std::uint32_t id);
std::int32_t SGR_getChosenLod(const SgrRenderObject* object, std::int32_t set);
std::int32_t SGR_findLodByRange(const SgrRenderObject* object, float nearLimit, float farLimit, std::int32_t set);

bool SGR_isSphereVisible(const float* centre, float radius);
bool SGR_isObjectVisible(const SgrRenderObject* object);
// Visibility without the level-of-detail choice; the metric when visible.
bool SGR_testObjectVisibility(const SgrRenderObject* object, float* metric);
// Visibility and the level-of-detail choice of the frame.
bool SGR_prepareObject(SgrRenderObject* object);
void SGR_drawObjectGroup(SgrRenderObject* object, std::int32_t group);

// The stencil test of shadow models: with a colour (and stencil bits) draw
// where the stencil is not 1 and mark it, the colour as "gShadowColour";
// null turns it off.
void SGR_setShadowReceiver(const float* colour);

// The bone count of the object's skeleton (the first model's that has one).
std::int32_t SGR_getBoneCount(const SgrRenderObject* object);
void SGR_setBoneCount(SgrRenderObject* object, std::int32_t n);

// The skeleton operations on the object's skeleton (the first model's that
// has one), `bones` matrices of 16 floats each: the skin matrices of a pose
// (48-byte bone records), each bone's model matrix (its local matrix times its
// parent's, in bone order), and model matrices into skin matrices (times each
// bone's inverse bind matrix). Nothing without a skeleton.
void SGR_computeSkinMatrices(const SgrRenderObject* object, const void* pose, float* out);
void SGR_computeBoneMatrices(const SgrRenderObject* object, const void* pose, float* out);
void SGR_bonesToSkinMatrices(const SgrRenderObject* object, const float* in, float* out);

// Model animation (the corner and small flags): starts the named animation
// (null: the bank's first) of the first model of the object whose library
// model has an animation bank and holds that name; 1 when started.
std::int32_t SGR_startModelAnimation(SgrRenderObject* object, const char* name);
// Evaluates the first running animation at the time (frames) into the scene
// pose buffer, builds the skin matrices in the animation buffer and copies
// the skeleton's bones of them into the object's pose buffer.
void SGR_evaluateModelAnimation(SgrRenderObject* object, float time);
// The running animation's length in frames, 0 when none runs.
float SGR_getModelAnimationLength(const SgrRenderObject* object);

// For the light kind's blend factor: the lighting module's coverage at a
// point of the pitch (1 when none is installed).
using SgrCoverageFunction = float (*)(const float* point);
void SGR_setCoverageFunction(SgrCoverageFunction function);
