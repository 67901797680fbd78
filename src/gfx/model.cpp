/*
 * Prepares loaded model records, draws a model together with its child models, and finds or
 * changes its named parts. The records hold 32-bit addresses, which at turns into pointers on use.
 * Draw culls first, then publishes the matrix, applies the patch list and sets the instance before
 * it executes geoprims, and finally recurses into the children. The group flags written by
 * EnableGroup decide which geoprims a later Draw executes, and the instance field selects the
 * texture record that SetTexture builds.
 */
#include "gfx/model.h"

#include <cstring>

#include "gfx/display.h"
#include "gfx/library.h"
#include "gfx/pcode.h"
#include "gfx/rendermethod.h"
#include "gfx/tar.h"
#include "gfx/viewport.h"
#include "port/addr32.h"

namespace VEXL {

namespace {

template <class T = std::uint32_t>
T* at(std::uint32_t address) {
  return port::fromAddr32<T>(address);
}

bool startsWith(const char* text, const char* prefix) {
  return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

void Model::Construct(void* record, DynamicLoader*) {
  auto* m = static_cast<Model*>(record);
  m->lastDrawnFrame = GetFrameCounter() - 5;
  const std::uint32_t* list = at(m->geoprims);
  // A header word other than 0 skips the patching.
  if (!m->geoprimCount || !list || list[0] != 0) return;
  m->ForEachGeoprim([](std::uint32_t* geoprim, std::uint32_t, std::uint32_t index) {
    if (geoprim) RenderMethod::PatchForGeoprim(at<RenderMethod>(geoprim[0]), index);
  });
}

bool Model::Draw(const Matrix4& matrix) {
  // This return and the culling one below come before the child chains, so the children are not
  // drawn either.
  if (!geoprimCount) return false;
  const Library* library = GetLibrary();
  const Display* culling = library ? library->GetCullingDisplay() : nullptr;
  const ViewPort* viewport = culling ? culling->GetCurrentViewPort() : nullptr;
  if (viewport && viewport->cullModels) {
    const float c[3] = {centre[0], centre[1], centre[2]};
    // The centre as a row vector with w = 1: the rotated centre plus the translation in row 3.
    const float world[3] = {c[0] * matrix.m[0][0] + c[1] * matrix.m[1][0] + c[2] * matrix.m[2][0] + matrix.m[3][0],
                            c[0] * matrix.m[0][1] + c[1] * matrix.m[1][1] + c[2] * matrix.m[2][1] + matrix.m[3][1],
                            c[0] * matrix.m[0][2] + c[1] * matrix.m[1][2] + c[2] * matrix.m[2][2] + matrix.m[3][2]};
    if (!viewport->TestSphere(world, radius)) return false;
  }
  lastDrawnFrame = GetFrameCounter();
  ViewPort::PublishModelMatrix(matrix);
  if (const std::uint32_t* list = at(patches)) {
    // Pair i lies at words 1 + 2i and 2 + 2i, so pair 1 is words 3 (address) and 4 (value).
    for (std::uint32_t i = 0; i < list[0]; ++i)
      if (auto* target = at(list[1 + 2 * i])) *target = list[2 + 2 * i];
  }
  // A child's Draw sets its own instance, so the parent's geoprims have to run before the chains.
  PCODE_setInstance(instance);
  ForEachGeoprim([&](std::uint32_t* geoprim, std::uint32_t group, std::uint32_t) {
    // Without groups there is a single list, for which GroupEnabled would say false; the count is
    // therefore tested first.
    if (geoprim && (!groupCount || GroupEnabled(group))) RenderMethod::ExecuteGeoprim(geoprim);
  });
  for (std::uint32_t chain = 0; chain < 3; ++chain) {
    for (Model* child = at<Model>(children[chain]); child; child = at<Model>(child->nextSibling)) {
      Matrix4 local;
      std::memcpy(local.m, child->localMatrix, sizeof local.m);
      if (chain == 0) child->Draw(matrix);
      if (chain == 1) child->Draw(local);
      if (chain == 2) child->Draw(Multiply(local, matrix));
    }
  }
  return true;
}

std::uint32_t* Model::FindGroup(const char* name) {
  const std::uint32_t* names = at(groupNames);
  if (!name || !names || !groups) return nullptr;
  // The record returned is the one GroupEnabled(g) reads; record 0 belongs to no group.
  for (std::uint32_t g = 0; g < groupCount; ++g)
    if (const char* text = at<const char>(names[g]); text && std::strcmp(text, name) == 0) return at(groups) + g + 1;
  return nullptr;
}

ModelSymbol* Model::FindSymbol(const char* prefix) {
  auto* table = at<ModelSymbol>(symbols);
  if (!table) return nullptr;
  for (std::uint32_t i = 0; i < symbolCount; ++i)
    if (prefix && startsWith(at<const char>(table[i].name), prefix)) return &table[i];
  return table + symbolCount;
}

ModelSymbol* Model::FindLastSymbol(const char* prefix) {
  auto* table = at<ModelSymbol>(symbols);
  if (!table) return nullptr;
  // Matches at entries 3 and 5 give the end 6, so the range from FindSymbol's result also holds
  // entry 4, whatever its name.
  for (std::uint32_t i = symbolCount; i-- > 0;)
    if (prefix && startsWith(at<const char>(table[i].name), prefix)) return &table[i + 1];
  return table + symbolCount;
}

void Model::SetTexture(const char* slot, void* shape) {
  for (const std::uint32_t* entry = at(textureSlots); slot && entry && entry[0]; entry += 2 + entry[1]) {
    // The walk goes on after a match, so several entries of one name are all served.
    if (std::strcmp(at<const char>(entry[0]), slot) != 0) continue;
    for (std::uint32_t k = 0; k < entry[1]; ++k) {
      auto* base = at<std::uint8_t>(entry[2 + k]);
      if (base) TAR::CreateFromShape(reinterpret_cast<TAR*>(base + std::size_t{TAR::kRecordSize} * instance), shape);
    }
  }
}

bool Model::GroupEnabled(std::uint32_t group) const {
  const auto* records = at<const std::uint8_t>(groups);
  if (!records || group >= groupCount) return false;
  std::uint16_t flag;
  // The flag of group 0 is at bytes 6 and 7.
  std::memcpy(&flag, records + 4 * (group + 1) + 2, 2);
  return flag != 0;
}

void Model::EnableGroup(std::uint32_t group, bool on) {
  auto* records = at<std::uint8_t>(groups);
  if (!records || group >= groupCount) return;
  const std::uint16_t flag = on ? 1 : 0;
  std::memcpy(records + 4 * (group + 1) + 2, &flag, 2);
}

}  // namespace VEXL
