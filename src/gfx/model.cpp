#include "gfx/model.h"

#include <cstring>

#include "gfx/display.h"
#include "gfx/rendermethod.h"
#include "gfx/tar.h"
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
  if (!m->geoprimCount || !list || list[0] != 0) return;
  m->ForEachGeoprim([](std::uint32_t* geoprim, std::uint32_t, std::uint32_t index) {
    if (geoprim) RenderMethod::PatchForGeoprim(at<RenderMethod>(geoprim[0]), index);
  });
}

std::uint32_t* Model::FindGroup(const char* name) {
  const std::uint32_t* names = at(groupNames);
  if (!name || !names || !groups) return nullptr;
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
  for (std::uint32_t i = symbolCount; i-- > 0;)
    if (prefix && startsWith(at<const char>(table[i].name), prefix)) return &table[i + 1];
  return table + symbolCount;
}

void Model::SetTexture(const char* slot, void* shape) {
  for (const std::uint32_t* entry = at(textureSlots); slot && entry && entry[0]; entry += 2 + entry[1]) {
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
