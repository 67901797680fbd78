// Loaded models: the library's view of a model record inside a loaded
// object: geoprims grouped into switchable groups, texture slots, a symbol
// table, child models and a bounding sphere.
//
// The record is 224 bytes of 32-bit words at fixed offsets; its pointer
// fields are 32-bit addresses into the object (the loader relocates them).
// Construction happens once, at load.
#pragma once

#include <cstdint>

class DynamicLoader;

namespace VEXL {

struct Matrix4;
struct LightSet;

// An entry of a model's symbol table.
struct ModelSymbol {
  std::uint32_t name;  // 32-bit address of the text
  std::uint32_t unused;
  std::uint32_t count;
  std::uint32_t data;
};

class Model {
 public:
  static constexpr std::uint32_t kRecordSize = 224;

  // The object loader's constructor for "Model" records: the last drawn
  // frame is set 5 frames back; unless the geoprim list's header word says
  // otherwise, each geoprim is shown in order to its render method's model
  // patch. An object whose graphics records do not check out is refused
  // before anything of it is built.
  static void Construct(void* record, DynamicLoader* loader);

  // Draws the model with the model matrix: culled by the culling display's
  // viewport when it culls models; publishes the model matrices, writes the
  // patch list, executes every geoprim of every enabled group, then draws
  // the three child chains. False when nothing is drawn.
  bool Draw(const Matrix4& model);
  // Lights the vertices of every geoprim of every enabled group once on the
  // processor; false as soon as one geoprim cannot be lit.
  bool LightVertices(const LightSet* lights);

  // The group record of the named group, or null.
  std::uint32_t* FindGroup(const char* name);
  // The first entry whose name begins with the prefix; the end of the table
  // when none does.
  ModelSymbol* FindSymbol(const char* prefix);
  // The entry just after the last one whose name begins with the prefix; the
  // end of the table when none does. With FindSymbol it bounds the matches.
  ModelSymbol* FindLastSymbol(const char* prefix);
  // Builds the texture of every record listed under the slot name (the
  // instance's record of an instanced model) from the shape.
  void SetTexture(const char* slot, void* shape);
  // Whether the group (0-based) is drawn.
  bool GroupEnabled(std::uint32_t group) const;
  void EnableGroup(std::uint32_t group, bool on);
  // Every geoprim of the list in order, with its group and its index within
  // the group's list.
  template <class Visit>
  void ForEachGeoprim(Visit&& visit) const;

  std::uint32_t symbols;      // 0: ModelSymbol entries
  std::uint32_t symbolCount;  // 4
  std::uint32_t reserved8;    // 8
  float localMatrix[16];      // 12
  std::uint32_t reserved76[16];
  float centre[3];  // 140
  float radius;     // 152
  std::uint32_t groupCount;  // 156
  std::uint32_t groupNames;  // 160: one text address per group
  // 164, 168, 172: the first child of the chains drawn with the parent's
  // matrix, with each child's own local matrix, and with the child's local
  // matrix times the parent's.
  std::uint32_t children[3];
  std::uint32_t nextSibling;  // 176
  std::uint32_t reserved180[2];
  std::uint32_t textureSlots;  // 188: {name, count n, n records}, ended by a null name
  std::uint32_t instance;      // 192
  std::uint32_t groups;        // 196: 4-byte records from index 1; enable flag in the word at byte 2
  std::uint32_t geoprimCount;  // 200
  std::uint32_t geoprims;      // 204: header word, then per group {count, geoprims}
  std::uint32_t patches;       // 208: {count, count pairs of (address, value)}
  std::uint32_t reserved212[2];
  std::uint32_t lastDrawnFrame;  // 220
};

static_assert(sizeof(Model) == Model::kRecordSize);

template <class Visit>
void Model::ForEachGeoprim(Visit&& visit) const {
  if (!geoprimCount || !geoprims) return;
  const auto* at = reinterpret_cast<const std::uint32_t*>(static_cast<std::uintptr_t>(geoprims)) + 1;
  const std::uint32_t lists = groupCount ? groupCount : 1;
  for (std::uint32_t g = 0; g < lists; ++g) {
    const std::uint32_t n = *at++;
    for (std::uint32_t i = 0; i < n; ++i)
      visit(reinterpret_cast<std::uint32_t*>(static_cast<std::uintptr_t>(at[i])), g, i);
    at += n;
  }
}

}  // namespace VEXL
