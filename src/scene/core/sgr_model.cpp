/*
 * Holds render objects, their model slots and the loaded object images in fixed pools, and draws
 * them. Adding a model loads its image, or reuses the one already loaded from the same address,
 * and gives the slot that image's next model. Before drawing, SGR_prepareObject settles visibility
 * and level of detail; SGR_drawObjectGroup then lights and draws the chosen slots of one group.
 * Texture pages and overrides are remembered on the object, so they reach models added later and
 * can be applied again. Pool items are given back together in SGR_deleteObjects, after which
 * earlier handles must not be used.
 */
#include "scene/core/sgr_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "gfx/display.h"
#include "gfx/geoprimstate.h"
#include "gfx/lighting.h"
#include "gfx/model.h"
#include "gfx/tar.h"
#include "gfx/viewport.h"
#include "anim/vexlanim.h"
#include "platform/calllog.h"
#include "platform/memory.h"
#include "platform/objload.h"
#include "port/addr32.h"
#include "port/gfxdevice.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_drawarray.h"
#include "scene/core/sgr_textlog.h"
#include "scene/core/sgrtex.h"

namespace gfx = port::gfx;

namespace {

constexpr int kEntries = SGR_MODEL_SLOTS;
constexpr int kVariables = 512;
constexpr int kTargets = 256;
constexpr std::size_t kNameBuffer = 32768;

SgrRenderObject g_objects[SGR_OBJECTS];
std::int32_t g_objectCount = 0;
SgrModelSlot g_slots[SGR_MODEL_SLOTS];
std::int32_t g_slotCount = 0;
SgrModelEntry g_entries[kEntries];
std::int32_t g_entryCount = 0;
SgrVariable g_variables[kVariables];
std::int32_t g_variableCount = 0;
SgrTextureTarget g_targets[kTargets];
std::int32_t g_targetCount = 0;
// Full names lie here one after another, each with its terminator, and the slots point into it.
// The space is taken back only when all objects are deleted.
char g_names[kNameBuffer];
std::size_t g_namesUsed = 0;
// Each lets its "no more than" message print once until the next SGR_deleteObjects.
bool g_objectsFull = false, g_slotsFull = false;
SgrCoverageFunction g_coverage = nullptr;
// The colour pointer last given to SGR_setShadowReceiver, kept to skip repeated stencil set-up.
const float* g_shadowColour = nullptr;

// The highest byte comes first: 0x61626364 gives "abcd".
void pageIdText(std::uint32_t id, char out[5]) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(id >> (24 - 8 * i));
  out[4] = 0;
}

bool startsWith(const char* text, const char* prefix) {
  return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Symbols hold 32-bit addresses, widened here to pointers.
const char* symbolName(const VEXL::ModelSymbol* s) {
  return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(s->name));
}
void* symbolData(const VEXL::ModelSymbol* s) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(s->data)); }

// The symbols of a model whose names begin with the prefix: [first, end).
bool symbolRun(VEXL::Model* model, const char* prefix, VEXL::ModelSymbol** first, VEXL::ModelSymbol** end) {
  // The two outputs are left untouched for a null model, so callers set them to null beforehand.
  if (!model) return false;
  *first = model->FindSymbol(prefix);
  *end = model->FindLastSymbol(prefix);
  // True means at least one symbol, so callers may read *first without a further test.
  return *first < *end;
}

// The first symbol of the model with the prefix (null when none); more than
// one prints the warning.
VEXL::ModelSymbol* firstSymbol(VEXL::Model* model, const char* prefix, const char* warning, const char* name) {
  // Names inside the run are tested against the prefix again, so a symbol that lacks it is neither
  // counted nor returned. The warning serves as the format string and must hold exactly one %s,
  // for the name.
  VEXL::ModelSymbol *first = nullptr, *end = nullptr;
  if (!symbolRun(model, prefix, &first, &end)) return nullptr;
  int count = 0;
  for (VEXL::ModelSymbol* s = first; s < end; ++s)
    if (startsWith(symbolName(s), prefix)) ++count;
  if (count > 1) SGR_print(warning, name);
  for (VEXL::ModelSymbol* s = first; s < end; ++s)
    if (startsWith(symbolName(s), prefix)) return s;
  return nullptr;
}

// The bytes the loader vouches for at a symbol's data: to the end of its
// section, or a runtime allocation of the object (states made at load).
std::uint32_t dataBytes(const SgrModelEntry* entry, const void* data) {
  // Zero stands for "unknown", and callers then neither read nor write the data.
  if (!entry || !entry->loader || !data) return 0;
  std::uint32_t bytes = entry->loader->BytesFrom(data);
  if (bytes == 0 && !entry->loader->RuntimeSize(data, &bytes)) bytes = 0;
  return bytes;
}

// Every texture record listed in the slot model's texture slots, with the
// slot's name; the list is read only as far as the object's bytes reach.
template <class Visit>
void forEachTextureRecord(const SgrModelSlot* slot, Visit&& visit) {
  if (!slot || !slot->built || !slot->model) return;
  const auto* entry = reinterpret_cast<const std::uint32_t*>(static_cast<std::uintptr_t>(slot->model->textureSlots));
  // Counted in 32-bit words. It is 0 for an address the loader does not know, and the loop then
  // does not start.
  const std::uint32_t room = dataBytes(slot->entry, entry) / 4;
  // Each item is a name address, a count n and n record addresses; a zero name ends the list. An
  // item with 2 records takes 4 words, so the next one starts 4 words further on. Both header
  // words must lie within the room before they are read.
  for (std::uint32_t at = 0; entry && at + 1 < room && entry[at];) {
    const std::uint32_t n = entry[at + 1];
    if (at + 2 + n > room) return;
    const char* name = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(entry[at]));
    for (std::uint32_t k = 0; k < n; ++k)
      visit(name, reinterpret_cast<VEXL::TAR*>(static_cast<std::uintptr_t>(entry[at + 2 + k])));
    at += 2 + n;
  }
}

// Empties an entry but leaves it in its place with its data address and use count. The animation
// instance goes first, because the bank it was made from lies in the image that Unload removes.
// The loader was built with placement new, so its destructor is called by hand before the memory
// is freed.
void releaseEntry(SgrModelEntry& e) {
  if (e.animation && VexlAnim::System::Get())
    VexlAnim::System::Get()->DestroyInstance(static_cast<VexlAnim::Anim*>(e.animation));
  e.animation = nullptr;
  e.animationBank = nullptr;
  if (e.loader) {
    e.loader->Unload();
    e.loader->~DynamicLoader();
    MEM_free(e.loader);
  }
  e.loader = nullptr;
  e.modelCount = 0;
  e.cursor = 0;
  e.skeleton = nullptr;
}

// Loads the object image into the entry and lists its models.
bool buildEntry(SgrModelEntry& e, void* data, std::uint32_t size) {
  // From here on a failure goes through releaseEntry, which also frees this block.
  void* block = MEM_alloc("SGSM", sizeof(DynamicLoader), 0);
  if (!block) return false;
  e.loader = new (block) DynamicLoader;
  e.data = data;
  e.size = size;
  // Banks inside the object are checked against its bytes as it loads.
  if (!VexlAnim::LoadObject(e.loader, data, size)) {
    releaseEntry(e);
    return false;
  }
  // The search position, carried from one FindSymbol call to the next.
  std::uint32_t index = 0;
  DynamicSymbol symbol;
  while (e.modelCount < SGR_ENTRY_MODELS && e.loader->FindSymbol("Model", &index, &symbol)) {
    void* address = nullptr;
    // A symbol without an address is passed over and takes no place in the list.
    if (!e.loader->GetAddr(symbol.name, "Model", &address) || !address) continue;
    e.models[e.modelCount] = static_cast<VEXL::Model*>(address);
    std::memset(e.matrices[e.modelCount], 0, sizeof e.matrices[0]);
    // Elements 0, 5, 10 and 15 are the diagonal, so each model starts with an identity matrix.
    for (int i = 0; i < 4; ++i) e.matrices[e.modelCount][5 * i] = 1.0f;
    ++e.modelCount;
  }
  for (int m = 0; m < e.modelCount; ++m) {
    VEXL::ModelSymbol *first = nullptr, *end = nullptr;
    // The skeleton comes from the first model that has a usable one. At least 12 bytes are
    // required because the bone count is read from bytes 8 to 11.
    if (!e.skeleton && symbolRun(e.models[m], "Skeleton", &first, &end) && dataBytes(&e, symbolData(first)) >= 12)
      e.skeleton = symbolData(first);
    // A bank the animation system did not prepare answers nothing.
    if (!e.animationBank && symbolRun(e.models[m], "AnimationBank", &first, &end))
      e.animationBank = symbolData(first);
  }
  return true;
}

// An image is known by its data address alone; the size is not compared. Entries that were
// released have no loader and do not match, so the same address is then loaded into a new entry.
SgrModelEntry* entryFor(void* data, std::uint32_t size) {
  for (int i = 0; i < g_entryCount; ++i)
    if (g_entries[i].loader && g_entries[i].data == data) {
      ++g_entries[i].useCount;
      return &g_entries[i];
    }
  if (g_entryCount >= kEntries) return nullptr;
  SgrModelEntry& e = g_entries[g_entryCount];
  e = SgrModelEntry{};
  if (!buildEntry(e, data, size)) return nullptr;
  e.useCount = 1;
  // Counted only after a successful load, so a failed one leaves its place free for the next
  // attempt.
  ++g_entryCount;
  return &e;
}

// Unbuilt slots and unused pages are skipped, so callers may pass any of an object's slots.
void applyPageSet(SgrModelSlot* slot, SgrPageSet* set) {
  if (!slot || !slot->built || !slot->model || !set) return;
  for (int i = 0; i < set->count; ++i) {
    SgrPage* page = set->pages[i];
    if (!page || !page->used) continue;
    char id[5];
    pageIdText(page->id, id);
    slot->model->SetTexture(id, page->shape);
  }
}

// Must follow the page sets: both set textures by id, and the later call is the one that should
// hold.
void applyOverrides(SgrRenderObject* object, SgrModelSlot* slot) {
  if (!slot->model) return;
  for (int i = 0; i < object->overrideCount; ++i) {
    char id[5];
    pageIdText(object->overrides[i].id, id);
    slot->model->SetTexture(id, object->overrides[i].texture);
  }
}

// The slot's lighting kind from its model's symbols and the renderer's switches.
void setLightingKind(SgrModelSlot* slot) {
  VEXL::Model* model = slot->model;
  slot->lightSymbol = firstSymbol(model, "IrradLight::IrradBlock",
                                  "warning: more then one IrradBlock in model '%s', using first one only\n", slot->name);
  // Kind 0 has no lighting, 1 writes a blended light record before each draw, 2 writes a scaled
  // irradiance block before each draw, and 3 and 4 light the vertices once.
  slot->lightingKind = 0;
  if (slot->lightSymbol && SGR_irradianceAllowed() && !SGR_getBakedLighting()) {
    slot->lightingKind = 2;
  } else {
    // Replaces an irradiance symbol that was found but may not be used, so such a model falls back
    // to its "Light" symbol.
    slot->lightSymbol = firstSymbol(model, "Light", "warning: more then one LightBlock in model '%s', using first one only\n",
                                    slot->name);
    if (slot->lightSymbol) slot->lightingKind = 1;
  }
  // Kind 2 needs baked lighting to be off, so only kind 1 arrives here: it becomes 4 for names
  // starting with "Ball_" and 3 for the others.
  if (SGR_getBakedLighting() && slot->lightingKind != 0) slot->lightingKind = startsWith(slot->fullName, "Ball_") ? 4 : 3;
  if (slot->lightingKind >= 3) {
    VEXL::ModelSymbol *first = nullptr, *end = nullptr;
    if (symbolRun(model, "ComputationIndex", &first, &end))
      for (VEXL::ModelSymbol* s = first; s < end; ++s) {
        if (!startsWith(symbolName(s), "ComputationIndex")) continue;
        auto* pairs = static_cast<std::uint8_t*>(symbolData(s));
        const std::uint32_t room = dataBytes(slot->entry, pairs) / 4;
        // Both the symbol's count and the bytes known to the loader limit the walk. Each item is 4
        // bytes; its first 16-bit value becomes 2 and the second stays as it is.
        for (std::uint32_t k = 0; k < s->count && k < room; ++k) {
          const std::uint16_t two = 2;
          std::memcpy(pairs + 4 * k, &two, 2);
        }
      }
  }
}

// Takes the entry's next model into the slot and sets it up.
bool setUpSlot(SgrRenderObject* object, SgrModelSlot* slot) {
  SgrModelEntry* e = slot->entry;
  if (!e || e->cursor >= e->modelCount) return false;
  // The cursor moves on for each slot, so adding the same data three times yields the image's
  // first, second and third model.
  const int m = e->cursor++;
  slot->model = e->models[m];
  // The matrix belongs to the entry and is what the model is drawn with. It stays the identity
  // until a slot matrix is copied into it.
  slot->libraryMatrix = e->matrices[m];
  slot->skeleton = e->skeleton;
  if (!object->skeleton) object->skeleton = e->skeleton;
  const VEXL::Model* model = slot->model;
  // The largest single sphere wins; spheres are not merged. With radii 3, 5 and 4 the object keeps
  // the centre and radius of the second model. Bounds set by the caller are not touched.
  if (!object->ownBounds && model->radius > object->radius) {
    std::memcpy(object->centre, model->centre, sizeof object->centre);
    object->radius = model->radius;
    object->cullMode = 1;
  }
  // Must come before the page sets, because applyPageSet skips slots that are not built.
  slot->built = true;
  for (int i = 0; i < object->pageSetCount; ++i) applyPageSet(slot, object->pageSets[i]);
  applyOverrides(object, slot);
  setLightingKind(slot);
  slot->nameKind = SGR_nameKind(slot->fullName);
  // A newly taken model has not had its vertices lit yet.
  slot->lit = false;
  return true;
}

// Never returns null: a null name, or one that no longer fits, becomes the empty string.
const char* keepName(const char* name) {
  if (!name) name = "";
  const std::size_t n = std::strlen(name) + 1;
  if (g_namesUsed + n > kNameBuffer) return "";
  char* out = g_names + g_namesUsed;
  std::memcpy(out, name, n);
  g_namesUsed += n;
  return out;
}

// The translation is in elements 12 to 14, so the first result is x * m[0] + y * m[4] + z * m[8] +
// m[12].
void transformPoint(const float* m, const float* in, float* out) {
  for (int c = 0; c < 3; ++c) out[c] = in[0] * m[c] + in[1] * m[4 + c] + in[2] * m[8 + c] + m[12 + c];
}

VEXL::ViewPort* currentViewport() { return SGR_viewport(SGR_currentViewport()); }

// Lighting of a slot before it is drawn.
void lightSlot(SgrRenderObject* object, SgrModelSlot* slot) {
  switch (slot->lightingKind) {
    case 1: {
      float point[3] = {0, 0, 0};
      // The blend is taken at the slot matrix's translation, or at the origin when the slot has no
      // matrix.
      if (slot->matrix) std::memcpy(point, slot->matrix + 12, sizeof point);
      const float a = g_coverage ? g_coverage(point) : 1.0f;
      SgrLightRecord record;
      SGR_blendLightSets(a, &record);
      void* data = symbolData(slot->lightSymbol);
      // The record is written straight into the model's loaded data, so the room there is checked
      // first.
      if (slot->lightSymbol->count > 0 && dataBytes(slot->entry, data) >= sizeof record)
        std::memcpy(data, &record, sizeof record);
      break;
    }
    case 2: {
      SgrIrradianceBlock block;
      // Starts from the object's own block on each draw, so the scale is not applied on top of an
      // earlier result.
      SGR_scaleIrradiance(object->light, slot->nameKind, object->lightScale, &block);
      void* data = symbolData(slot->lightSymbol);
      if (slot->lightSymbol->count > 0 && dataBytes(slot->entry, data) >= sizeof block)
        std::memcpy(data, &block, sizeof block);
      break;
    }
    case 3:
    case 4: {
      // Vertex lighting is worked out once for a model; setUpSlot clears the flag when the slot
      // takes another.
      if (slot->lit) break;
      SgrLightRecord record;
      if (slot->lightingKind == 4)
        SGR_ballLightRecord(&record);
      else
        record = SGR_lightRecord();
      // The record is copied byte by byte into the library's type, which needs equal sizes.
      static_assert(sizeof(VEXL::LightSet) == sizeof(SgrLightRecord));
      VEXL::LightSet lights;
      std::memcpy(&lights, &record, sizeof lights);
      slot->model->LightVertices(&lights);
      slot->lit = true;
      break;
    }
    default: break;
  }
}

}  // namespace

// --- Objects and slots -----------------------------------------------------------------------------

SgrRenderObject* SGR_newObject(const char* name) {
  if (g_objectCount >= SGR_OBJECTS) {
    if (!g_objectsFull) SGR_print("SGR: no more than %d render objects; '%s' is left out\n", SGR_OBJECTS, name ? name : "");
    g_objectsFull = true;
    return nullptr;
  }
  SgrRenderObject* o = &g_objects[g_objectCount++];
  *o = SgrRenderObject{};
  // -1 means that no level has been chosen yet.
  for (SgrLodSet& s : o->lod) s.current = -1;
  o->enabled = true;
  // Mode 2 skips the sphere test, so an object without bounds counts as visible. The radius of -1
  // lets the first model with a radius of 0 or more supply the bounds.
  o->cullMode = 2;
  o->radius = -1.0f;
  o->lightScale = 1.0f;
  std::snprintf(o->name, sizeof o->name, "%s", name ? name : "");
  return o;
}

std::int32_t SGR_objectsInUse() { return g_objectCount; }
std::int32_t SGR_modelSlotsInUse() { return g_slotCount; }

void SGR_setObjectEnabled(SgrRenderObject* object, std::int32_t value) {
  if (object) object->enabled = value != 0;
}
void SGR_setObjectPoseBuffer(SgrRenderObject* object, float* buffer) {
  if (object) object->poseBuffer = buffer;
}
// The pointer is kept, so the matrix must outlive its use and later changes to it take effect.
// Without one the bounds are used untransformed.
void SGR_setObjectTransform(SgrRenderObject* object, const float* matrix) {
  if (object) object->world = matrix;
}
void SGR_setObjectBounds(SgrRenderObject* object, const float* centre, float radius) {
  if (!object) return;
  std::memcpy(object->centre, centre, sizeof object->centre);
  object->radius = radius;
  // A negative radius turns culling off. Either way, models added later no longer change the
  // bounds.
  object->cullMode = radius < 0 ? 2 : 1;
  object->ownBounds = true;
}

SgrModelSlot* SGR_addModel(SgrRenderObject* object, std::int32_t lodSet, std::int32_t group, void* data,
                           std::uint32_t size, const char* name) {
  // The limits are checked before entryFor, so a refused model neither loads an image nor adds a
  // use.
  if (!object || !data || lodSet < 0 || lodSet >= SGR_LOD_SETS || group < 0 || group >= SGR_RENDER_GROUPS) return nullptr;
  if (g_slotCount >= SGR_MODEL_SLOTS) {
    if (!g_slotsFull) SGR_print("SGR: no more than %d model slots; '%s' is left out\n", SGR_MODEL_SLOTS, name ? name : "");
    g_slotsFull = true;
    return nullptr;
  }
  if (object->modelCount >= SGR_OBJECT_MODELS) {
    SGR_print("SGR: object '%s' holds %d models; '%s' is left out\n", object->name, SGR_OBJECT_MODELS, name ? name : "");
    return nullptr;
  }
  SgrModelEntry* entry = entryFor(data, size);
  if (!entry) {
    SGR_print("SGR: model '%s' does not load\n", name ? name : "");
    return nullptr;
  }
  if (entry->cursor >= entry->modelCount) {
    SGR_print("SGR: model '%s' has no further model in its object\n", name ? name : "");
    // Gives back the use that entryFor has just counted.
    --entry->useCount;
    return nullptr;
  }
  SgrModelSlot* slot = &g_slots[g_slotCount++];
  *slot = SgrModelSlot{};
  slot->enabled = 1;
  slot->lodRange[0] = slot->lodRange[1] = -1.0f;
  slot->lodSet = lodSet;
  SgrLodSet& set = object->lod[lodSet];
  // A slot that finds its set full joins no set, and drawing passes over slots that are not their
  // set's current member.
  if (set.count < SGR_LOD_MEMBERS) set.members[set.count++] = slot;
  slot->entry = entry;
  std::snprintf(slot->name, sizeof slot->name, "%s", name ? name : "");
  // The short name may be cut to its buffer, so the tests on name prefixes use this full one.
  slot->fullName = keepName(name);
  slot->group = group;
  object->slots[object->modelCount++] = slot;
  // One bit for each group: group 3 sets bit value 8. Drawing uses the mask to leave early for
  // groups without models.
  object->groupMask |= 1u << group;
  // Cannot fail here, because the cursor was checked above.
  setUpSlot(object, slot);
  return slot;
}

SgrModelSlot* SGR_replaceModel(SgrRenderObject* object, SgrModelSlot* slot, void* data, std::uint32_t size) {
  if (!object || !slot || !slot->entry || !data) return nullptr;
  // The slot's entry is reloaded in place. releaseEntry puts the cursor back to 0, so the slot
  // takes the first model of the new image.
  SgrModelEntry& e = *slot->entry;
  const std::int32_t uses = std::max(e.useCount, 1);
  releaseEntry(e);
  if (!buildEntry(e, data, size)) {
    SGR_print("SGR: model '%s' does not load\n", slot->fullName ? slot->fullName : "");
    // Drawing, page sets and texture searches all skip a slot that is not built.
    slot->built = false;
    slot->model = nullptr;
    return nullptr;
  }
  e.useCount = uses;
  slot->built = false;
  return setUpSlot(object, slot) ? slot : nullptr;
}

void SGR_releaseModelData(SgrRenderObject*, SgrModelSlot* slot, const void* data, const char* name) {
  for (int i = 0; i < g_entryCount; ++i)
    if (g_entries[i].loader && g_entries[i].data == data) {
      // The emptied entry stays in the list and the slot still refers to it, so SGR_replaceModel
      // can load a new image into it later.
      releaseEntry(g_entries[i]);
      g_entries[i].data = data;
    }
  if (!slot) return;
  slot->built = false;
  slot->model = nullptr;
  std::snprintf(slot->name, sizeof slot->name, "%s", name ? name : "");
}

// SGR_chooseLod receives this pair when the object is prepared. Until it is set, both limits are
// -1.
void SGR_setModelLodRange(SgrModelSlot* slot, float nearLimit, float farLimit) {
  if (!slot) return;
  slot->lodRange[0] = nearLimit;
  slot->lodRange[1] = farLimit;
}
// The pointer is kept and its matrix copied at each draw. After a change to null the slot goes on
// with the last matrix copied.
void SGR_setModelMatrix(SgrModelSlot* slot, const float* matrix) {
  if (slot) slot->matrix = matrix;
}
void SGR_setModelEnabled(SgrModelSlot* slot, std::int32_t value) {
  if (slot) slot->enabled = value != 0 ? 1 : 0;
}

// Names are compared whole, only the first match is switched, and an unknown part is ignored. The
// setting belongs to the loaded model, so repeat the call after SGR_replaceModel.
void SGR_setModelPartVisible(SgrModelSlot* slot, const char* part, std::int32_t value) {
  if (!slot || !slot->model || !part) return;
  VEXL::Model* m = slot->model;
  const auto* names = reinterpret_cast<const std::uint32_t*>(static_cast<std::uintptr_t>(m->groupNames));
  for (std::uint32_t g = 0; names && g < m->groupCount; ++g) {
    const char* n = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(names[g]));
    if (n && std::strcmp(n, part) == 0) {
      m->EnableGroup(g, value != 0);
      return;
    }
  }
}

bool SGR_modelHasPart(const SgrModelSlot* slot, const char* part) {
  if (!slot || !slot->model || !part) return false;
  const VEXL::Model* m = slot->model;
  const auto* names = reinterpret_cast<const std::uint32_t*>(static_cast<std::uintptr_t>(m->groupNames));
  for (std::uint32_t g = 0; names && g < m->groupCount; ++g) {
    const char* n = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(names[g]));
    if (n && std::strcmp(n, part) == 0) return true;
  }
  return false;
}

// The colour pointer is stored even when the slot has no model. A non-null colour also turns depth
// writing off in the model's first state, and a later null does not turn it on again.
void SGR_setModelState(SgrModelSlot* slot, const float* shadowColour) {
  if (!slot) return;
  slot->shadowColour = shadowColour;
  if (!shadowColour || !slot->model) return;
  VEXL::ModelSymbol *first = nullptr, *end = nullptr;
  if (!symbolRun(slot->model, "State::State", &first, &end)) return;
  void* state = symbolData(first);
  if (dataBytes(slot->entry, state) >= sizeof(VEXL::GeoPrimState))
    static_cast<VEXL::GeoPrimState*>(state)->SetZWriteEnable(0);
}

// --- Variables -----------------------------------------------------------------------------------------

SgrVariable* SGR_findModelVariable(SgrModelSlot* slot, const char* name) {
  if (!slot || !slot->model || !name) return nullptr;
  VEXL::ModelSymbol *first = nullptr, *end = nullptr;
  bool found = symbolRun(slot->model, name, &first, &end);
  if (!found && std::strchr(name, '%')) {
    // The name as given is tried first. After that a pattern such as "a%dz" is tried as "a0z" to
    // "a9z", and the first one with symbols wins.
    for (int i = 0; i < 10 && !found; ++i) {
      char formatted[256];
      // The name is the model's own variable pattern: only a single integer
      // conversion is filled, anything else is taken as it stands.
      const char* percent = std::strchr(name, '%');
      const bool plain = percent && percent[1] == 'd' && !std::strchr(percent + 2, '%');
      if (plain)
        std::snprintf(formatted, sizeof formatted, "%.*s%d%s", static_cast<int>(percent - name), name, i, percent + 2);
      else
        std::snprintf(formatted, sizeof formatted, "%s", name);
      found = symbolRun(slot->model, formatted, &first, &end);
    }
  }
  if (!found) {
    SGR_print(
        "WARNING: couldn't VEXL variable '%s'! This probably means that a material is not named with an _all_XXX name.\n",
        name);
    return nullptr;
  }
  // Each successful call takes a new place in the pool, even for a name asked for before, so
  // callers should keep the handle.
  if (g_variableCount >= kVariables) return nullptr;
  SgrVariable* v = &g_variables[g_variableCount++];
  *v = {first, end, first};
  return v;
}

// Goes back to the start of the run, so a handle can be walked more than once.
void* SGR_firstVariableData(SgrVariable* handle) {
  if (!handle || handle->first >= handle->end) return nullptr;
  handle->cursor = handle->first;
  return symbolData(handle->cursor);
}

// At the last symbol the cursor does not move, so further calls go on returning null.
void* SGR_nextVariableData(SgrVariable* handle) {
  if (!handle || handle->cursor + 1 >= handle->end) return nullptr;
  return symbolData(++handle->cursor);
}

// --- Textures ---------------------------------------------------------------------------------------------

void SGR_attachTexturePages(SgrRenderObject* object, SgrPageSet* set) {
  if (!object || !set) return;
  bool listed = false;
  for (int i = 0; i < object->pageSetCount; ++i) listed |= object->pageSets[i] == set;
  if (!listed) {
    if (object->pageSetCount >= SGR_OBJECT_PAGE_SETS) {
      SGR_print("SGR: object '%s' holds %d page sets; '%s' is left out\n", object->name, SGR_OBJECT_PAGE_SETS, set->name);
      return;
    }
    object->pageSets[object->pageSetCount++] = set;
  }
  // Done for a set that was already listed too, which brings in pages that changed since it was
  // attached.
  for (int i = 0; i < object->modelCount; ++i) applyPageSet(object->slots[i], set);
}

void SGR_setTextureTarget(SgrRenderObject* object, std::uint32_t id, void* texture) {
  if (!object) return;
  // An id already present gets its texture replaced; otherwise i ends at the count and a new place
  // is needed. With no place left the call has no effect, on the models either.
  int i = 0;
  while (i < object->overrideCount && object->overrides[i].id != id) ++i;
  if (i == object->overrideCount) {
    if (object->overrideCount >= SGR_TEXTURE_OVERRIDES) return;
    ++object->overrideCount;
  }
  object->overrides[i] = {id, texture};
  char name[5];
  pageIdText(id, name);
  for (int s = 0; s < object->modelCount; ++s)
    if (object->slots[s]->built && object->slots[s]->model) object->slots[s]->model->SetTexture(name, texture);
}

// A handle is returned even when nothing matches. Its record is then null, and
// SGR_setTargetTexture ignores it.
SgrTextureTarget* SGR_findTextureTarget(SgrRenderObject* object, std::uint32_t id) {
  if (!object || g_targetCount >= kTargets) return nullptr;
  char name[5];
  pageIdText(id, name);
  SgrTextureTarget* t = &g_targets[g_targetCount++];
  *t = {nullptr, nullptr, id};
  int found = 0;
  for (int s = 0; s < object->modelCount; ++s)
    forEachTextureRecord(object->slots[s], [&](const char* slotName, VEXL::TAR* record) {
      // Only matching names reach the counter. With three matches the handle keeps the first, and
      // found ends at 3 and causes the warning.
      if (std::strcmp(slotName, name) != 0 || found++ > 0) return;
      t->record = record;
      t->object = object;
    });
  if (found > 1) SGR_print("warning: more then one TAR references target '%s', using first TAR only\n", name);
  if (found == 0) SGR_print("warning: no TAR of target '%s' could be found in object '%s'\n", name, object->name);
  return t;
}

void SGR_setTargetTexture(SgrTextureTarget* target, void* texture) {
  // The record lies in the loaded model, so the handle goes stale once that model is released or
  // replaced.
  if (!target || !target->record) return;
  VEXL::TAR::CreateFromShape(target->record, texture);
}

void SGR_reapplyTexturePages() {
  for (int o = 0; o < g_objectCount; ++o) {
    SgrRenderObject* object = &g_objects[o];
    for (int s = 0; s < object->modelCount; ++s) {
      // Page sets go first and overrides second, as in setUpSlot, so an override still wins for
      // its id.
      for (int p = 0; p < object->pageSetCount; ++p) applyPageSet(object->slots[s], object->pageSets[p]);
      if (object->slots[s]->built) applyOverrides(object, object->slots[s]);
    }
  }
  // Draw arrays have texture records of their own, which the loop above does not reach.
  SGRDA_rebindTextures();
}

void SGR_refreshTexture(SgrRenderObject* object, void* shape) {
  if (!object || !shape) return;
  for (int s = 0; s < object->modelCount; ++s)
    forEachTextureRecord(object->slots[s], [shape](const char*, VEXL::TAR* record) {
      // Several records may use the same shape, so the walk does not stop at the first.
      if (record && VEXL::TAR::GetShape(record) == shape) VEXL::TAR::UploadWithPalette(record);
    });
}

// --- Groups, lights and levels of detail --------------------------------------------------------------

void SGR_sortObjectModels(SgrRenderObject* object) {
  if (!object) return;
  // A stable sort keeps the order of adding within a group. The level-of-detail sets hold slot
  // pointers, so moving the slots does not disturb them.
  std::stable_sort(object->slots, object->slots + object->modelCount,
                   [](const SgrModelSlot* a, const SgrModelSlot* b) { return a->group < b->group; });
  for (int g = 0; g < SGR_RENDER_GROUPS; ++g) {
    // Finds the first slot whose group is g or higher. Slots of groups 0, 0 and 2 give firsts of
    // 0, 2 and 2, so the empty group 1 begins where group 2 does.
    int i = 0;
    while (i < object->modelCount && object->slots[i]->group < g) ++i;
    object->groupFirst[g] = i;
  }
  object->groupsEnd = object->modelCount;
}

void SGR_setObjectLights(SgrRenderObject* object, const SgrIrradianceBlock* block, float lightScale) {
  if (!object || !block) return;
  // The block is copied, so the caller may change or drop its own afterwards.
  object->light = *block;
  object->lightScale = lightScale;
}

SgrPageSet* SGR_getObjectPageSet(SgrRenderObject* object, std::int32_t index) {
  return object && index >= 0 && index < object->pageSetCount ? object->pageSets[index] : nullptr;
}

SgrPageSet* SGR_findPageSetWithTexture(SgrRenderObject* object, std::uint32_t id) {
  if (!object) return nullptr;
  for (int i = 0; i < object->pageSetCount; ++i)
    if (SGRTEX_getTexture(object->pageSets[i], id)) return object->pageSets[i];
  return nullptr;
}

std::int32_t SGR_getChosenLod(const SgrRenderObject* object, std::int32_t set) {
  if (!object || set < 0 || set >= SGR_LOD_SETS || object->lod[set].count == 0) return -1;
  return object->lod[set].current;
}

// The limits are compared for exact equality, so pass the same values that went to
// SGR_setModelLodRange. The result is an index within the set, as from SGR_getChosenLod.
std::int32_t SGR_findLodByRange(const SgrRenderObject* object, float nearLimit, float farLimit, std::int32_t set) {
  if (!object || set < 0 || set >= SGR_LOD_SETS) return -1;
  const SgrLodSet& s = object->lod[set];
  for (int i = 0; i < s.count; ++i)
    if (s.members[i]->lodRange[0] == nearLimit && s.members[i]->lodRange[1] == farLimit) return i;
  return -1;
}

bool SGR_isSphereVisible(const float* centre, float radius) {
  const VEXL::ViewPort* v = currentViewport();
  // Without a viewport everything counts as visible.
  return !v || v->TestSphere(centre, radius);
}

bool SGR_testObjectVisibility(const SgrRenderObject* object, float* metric) {
  if (metric) *metric = -1.0f;
  if (!object || !object->enabled || object->modelCount == 0) return false;
  // The metric stays at -1 here, although the object is visible.
  if (object->cullMode == 2) return true;
  float centre[3];
  if (object->world)
    transformPoint(object->world, object->centre, centre);
  else
    std::memcpy(centre, object->centre, sizeof centre);
  // Only the centre was transformed; the radius is used as it is. A radius of 0 is not tested
  // against the view.
  if (object->radius > 0 && !SGR_isSphereVisible(centre, object->radius)) return false;
  if (metric) *metric = SGR_lodMetric(centre, nullptr);
  return true;
}

bool SGR_isObjectVisible(const SgrRenderObject* object) { return SGR_testObjectVisibility(object, nullptr); }

// Must run before SGR_drawObjectGroup, which reads the visibility and current levels set here. A
// hidden object returns early and keeps its earlier levels.
bool SGR_prepareObject(SgrRenderObject* object) {
  if (!object) return false;
  float metric = -1.0f;
  object->visible = SGR_testObjectVisibility(object, &metric);
  if (!object->visible) return false;
  for (SgrLodSet& set : object->lod) {
    if (set.count == 0) continue;
    float ranges[SGR_LOD_MEMBERS][2];
    for (int i = 0; i < set.count; ++i) {
      ranges[i][0] = set.members[i]->lodRange[0];
      ranges[i][1] = set.members[i]->lodRange[1];
    }
    // The previous choice is passed in along with the ranges.
    set.current = SGR_chooseLod(ranges, set.count, set.current, metric);
  }
  return true;
}

void SGR_drawObjectGroup(SgrRenderObject* object, std::int32_t group) {
  if (!object || !object->visible || group < 0 || group >= SGR_RENDER_GROUPS) return;
  if (!(object->groupMask & 1u << group)) return;
  // Remembers the pose copied during this call, so slots sharing it do not copy it again. It
  // starts as null each time because the animation buffer is shared between objects.
  const float* uploaded = nullptr;
  const float* previousShadow = nullptr;
  // Forces the receiver to be set for the first slot drawn, even when its colour is null and so
  // equals previousShadow.
  bool first = true;
  for (int i = 0; i < object->modelCount; ++i) {
    SgrModelSlot* slot = object->slots[i];
    if (slot->group != group || !slot->enabled || !slot->built || !slot->model) continue;
    const SgrLodSet& set = object->lod[slot->lodSet];
    // Of each level-of-detail set, only the current member is drawn.
    if (set.current < 0 || set.members[set.current] != slot) continue;
    if (slot->skeleton && object->poseBuffer && object->poseBuffer != uploaded) {
      std::uint32_t bones = 0;
      std::memcpy(&bones, static_cast<const std::uint8_t*>(slot->skeleton) + 8, 4);
      // The cap keeps the copy within the animation buffer. Each matrix takes 64 bytes, so 30
      // bones copy 1920.
      bones = std::min<std::uint32_t>(bones, SGR_ANIMATION_MATRICES);
      if (float* buffer = SGR_getAnimationBuffer()) std::memcpy(buffer, object->poseBuffer, bones * 64u);
      uploaded = object->poseBuffer;
    }
    if (slot->matrix) std::memcpy(slot->libraryMatrix, slot->matrix, 64);
    if (first || slot->shadowColour != previousShadow) SGR_setShadowReceiver(slot->shadowColour);
    first = false;
    previousShadow = slot->shadowColour;
    lightSlot(object, slot);
    VEXL::Matrix4 m;
    std::memcpy(&m, slot->libraryMatrix, sizeof m);
    slot->model->Draw(m);
  }
  // Switches the stencil test off again, so that it does not affect what is drawn next.
  if (!first) SGR_setShadowReceiver(nullptr);
}

void SGR_setShadowReceiver(const float* colour) {
  VEXL::Display* d = SGR_display();
  // Pointers are compared, not colour values. A null colour is never skipped, so asking for "off"
  // always reaches the display when there is one.
  if (colour == g_shadowColour && colour) return;
  g_shadowColour = colour;
  if (!d) return;
  if (colour && SGR_stencilBits() > 0) {
    calllog::record("SGR_setShadowReceiver");
    // A pixel passes only while its masked stencil bit is not 1, and passing sets the bit to 1.
    // Overlapping triangles therefore shade each pixel once.
    d->SetStencilFunc(gfx::CMP_NOTEQUAL);
    d->SetStencilRef(1);
    d->SetStencilPassOp(gfx::STENCILOP_REPLACE);
    d->SetStencilFailOp(gfx::STENCILOP_KEEP);
    d->SetStencilZFailOp(gfx::STENCILOP_KEEP);
    d->SetStencilMask(1);
    d->SetStencilWriteMask(1);
    d->SetStencilEnable(1);
    SGR_setShadowColour(colour);
  } else {
    d->SetStencilEnable(0);
  }
}

// Stays in force when the objects are deleted. With null, lightSlot uses a coverage of 1.
void SGR_setCoverageFunction(SgrCoverageFunction function) { g_coverage = function; }

// --- Skeletons and model animation ----------------------------------------------------------------------

namespace {
const VexlAnim::Skeleton* skeletonOf(const SgrRenderObject* object) {
  return object ? static_cast<const VexlAnim::Skeleton*>(object->skeleton) : nullptr;
}
}  // namespace

void SGR_computeSkinMatrices(const SgrRenderObject* object, const void* pose, float* out) {
  // Without a skeleton, a pose or an output the call does nothing and leaves the output as it was;
  // the two functions below follow the same rule.
  if (const VexlAnim::Skeleton* s = skeletonOf(object); s && pose && out)
    VexlAnim::Skeleton::SkinMatrices(s, static_cast<const VexlAnim::BoneTransform*>(pose), reinterpret_cast<Mat4*>(out),
                                     nullptr);
}

void SGR_computeBoneMatrices(const SgrRenderObject* object, const void* pose, float* out) {
  if (const VexlAnim::Skeleton* s = skeletonOf(object); s && pose && out)
    VexlAnim::Skeleton::ModelMatrices(s, static_cast<const VexlAnim::BoneTransform*>(pose),
                                      reinterpret_cast<Mat4*>(out), nullptr);
}

void SGR_bonesToSkinMatrices(const SgrRenderObject* object, const float* in, float* out) {
  if (const VexlAnim::Skeleton* s = skeletonOf(object); s && in && out)
    VexlAnim::Skeleton::SkinFromModel(s, reinterpret_cast<const Mat4*>(in), reinterpret_cast<Mat4*>(out), nullptr);
}

std::int32_t SGR_startModelAnimation(SgrRenderObject* object, const char* name) {
  VexlAnim::System* system = object ? SGR_animationSystem() : nullptr;
  if (!object || !system) return 0;
  for (int i = 0; i < object->modelCount; ++i) {
    SgrModelEntry* e = object->slots[i]->entry;
    if (!e || !e->animationBank) continue;
    const auto* bank = static_cast<const VexlAnim::AnimationBank*>(e->animationBank);
    // No name means the bank's first animation. A name the bank lacks gives a negative index, and
    // the search moves on to the next slot.
    const int index = name ? VexlAnim::AnimationBank::FindIndex(bank, name) : 0;
    const VexlAnim::AnimData* data = index >= 0 ? VexlAnim::AnimationBank::Entry(bank, index) : nullptr;
    if (!data) continue;
    // An entry holds one instance, so the old one is destroyed before it is replaced. Objects that
    // use the same loaded image share it.
    if (e->animation) system->DestroyInstance(static_cast<VexlAnim::Anim*>(e->animation));
    e->animation = system->CreateInstance(data);
    return e->animation ? 1 : 0;
  }
  return 0;
}

// Evaluates the first entry that has a running animation and then stops. The pose and animation
// buffers are shared work space, so the result is also copied to the object's own pose buffer,
// from which SGR_drawObjectGroup takes it.
void SGR_evaluateModelAnimation(SgrRenderObject* object, float time) {
  if (!object) return;
  for (int i = 0; i < object->modelCount; ++i) {
    SgrModelEntry* e = object->slots[i]->entry;
    if (!e || !e->animation) continue;
    auto* pose = reinterpret_cast<VexlAnim::BoneTransform*>(SGR_getPoseBuffer());
    auto* matrices = reinterpret_cast<Mat4*>(SGR_getAnimationBuffer());
    const auto* skeleton = static_cast<const VexlAnim::Skeleton*>(e->skeleton);
    if (!pose || !matrices || !skeleton) return;
    // The pose buffer holds 128 bone records, the animation buffer 128 matrices.
    const int bones = VexlAnim::Skeleton::BoneCount(skeleton);
    if (bones < 1 || bones > SGR_ANIMATION_MATRICES) return;
    // Fills the whole pose first, so a bone the animation does not write keeps its bind transform.
    VexlAnim::Skeleton::BindPose(skeleton, pose, nullptr);
    static_cast<VexlAnim::Anim*>(e->animation)->EvaluatePose(time, pose, nullptr);
    VexlAnim::Skeleton::SkinMatrices(skeleton, pose, matrices, nullptr);
    if (object->poseBuffer) std::memcpy(object->poseBuffer, matrices, static_cast<std::size_t>(bones) * 64u);
    return;
  }
}

// The length comes from the running instance, so the result is 0 until SGR_startModelAnimation has
// succeeded.
float SGR_getModelAnimationLength(const SgrRenderObject* object) {
  if (!object) return 0.0f;
  for (int i = 0; i < object->modelCount; ++i) {
    const SgrModelEntry* e = object->slots[i]->entry;
    float frames = 0.0f;
    if (e && e->animation && static_cast<VexlAnim::Anim*>(e->animation)->GetDuration(&frames)) return frames;
  }
  return 0.0f;
}

// The word after the skeleton's 8-byte header holds its bone count.
std::int32_t SGR_getBoneCount(const SgrRenderObject* object) {
  if (!object || !object->skeleton) return 0;
  std::int32_t n = 0;
  std::memcpy(&n, static_cast<const std::uint8_t*>(object->skeleton) + 8, 4);
  return n;
}

// Writes into the loaded skeleton itself, so other objects using the same image see the new count
// too. It decides how many matrices SGR_drawObjectGroup copies, up to its cap.
void SGR_setBoneCount(SgrRenderObject* object, std::int32_t n) {
  if (!object || !object->skeleton) return;
  std::memcpy(static_cast<std::uint8_t*>(const_cast<void*>(object->skeleton)) + 8, &n, 4);
}

// --- Deletion --------------------------------------------------------------------------------------------------

void SGR_deleteObjects() {
  // Must run while g_entryCount still holds the old number, or the images and animations would not
  // be released.
  for (int i = 0; i < g_entryCount; ++i) releaseEntry(g_entries[i]);
  g_entryCount = 0;
  const std::int32_t objects = g_objectCount;
  // Resetting the counters is enough for the pools, since each item is overwritten when it is
  // handed out again.
  g_objectCount = 0;
  g_slotCount = 0;
  g_variableCount = 0;
  g_targetCount = 0;
  g_namesUsed = 0;
  g_objectsFull = g_slotsFull = false;
  // Forgotten so that the next colour sets up the stencil in full, even if it has the same address
  // as before.
  g_shadowColour = nullptr;
  // The draw arrays release their texture records before the texture pages are freed.
  SGRDA_freeAll();
  SGRTEX_freeAll();
  SGR_flushTextureCache();
  SGR_clearFog();
  SGR_print("SGR: Deleted %d objects\n", objects);
}
