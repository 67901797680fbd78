// Geometry the caller produces every frame.
//
// ImmediateBatch collects vertices one at a time (homogeneous positions,
// divided by w as they come) in processor memory and draws them with one
// user-pointer draw when the primitive type changes, the batch fills up or
// the caller ends a strip. It has a coloured mode (position and colour, 16
// bytes a vertex) and a textured mode (position, colour, texture coordinate,
// 24 bytes). Strips and fans that fill the batch continue in the next one.
//
// DrawArray wraps one geoprim of a render method: the caller hands it data
// by parameter name and draws it with vertex and index counts, through a
// small dynamic model of its own with the model matrix the caller sets.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/geoprimstate.h"
#include "gfx/pcode.h"
#include "gfx/stageblock.h"
#include "gfx/viewport.h"

namespace VEXL {

class TAR;

class ImmediateBatch {
 public:
  static constexpr std::uint32_t kCapacity = 16384;
  static constexpr std::uint32_t kColouredStride = 16;
  static constexpr std::uint32_t kTexturedStride = 24;

  ImmediateBatch() = default;
  ~ImmediateBatch();
  ImmediateBatch(const ImmediateBatch&) = delete;
  ImmediateBatch& operator=(const ImmediateBatch&) = delete;

  // Allocate the vertex memory and set the mode's state: false without memory.
  bool InitColoured();
  bool InitTextured();
  void SetPrimTypeColoured(std::uint32_t type) { SetPrimType(type, false); }
  void SetPrimTypeTextured(std::uint32_t type) { SetPrimType(type, true); }
  // Copies the state and puts the batch's primitive type back into it.
  void SetState(const GeoPrimState& state);
  // Flushes, then draws with the texture record (textured mode).
  void SetTexture(TAR* texture);
  void SetMatrix(const Matrix4& world) { world_ = world; }
  void AddVertexColoured(float x, float y, float z, float w, std::uint32_t colour);
  void AddVertexTextured(float x, float y, float z, float w, std::uint32_t colour, float u, float v, float q);
  // The end of a primitive: strips and fans (and coloured line lists) are
  // drawn now, as is a batch that has no room for another triangle.
  void EndColoured();
  void EndTextured();
  void FlushColoured() { Flush(false); }
  void FlushTextured() { Flush(true); }
  // Frees the vertex memory.
  void DestroyTextured() { Destroy(); }
  void Destroy();

  std::uint32_t GetPrimType() const { return primitiveType_; }
  std::uint32_t GetCount() const { return count_; }
  const void* GetVertices() const { return memory_; }
  const GeoPrimState& GetState() const { return state_; }

  // The texture-stage blocks of the two modes.
  static const TextureStageBlock& ColouredStages();
  static const TextureStageBlock& TexturedStages();

 private:
  void SetPrimType(std::uint32_t type, bool textured);
  bool Init(bool textured);
  void Flush(bool textured);
  void AfterAppend(bool textured);
  std::uint32_t Stride(bool textured) const { return textured ? kTexturedStride : kColouredStride; }

  std::uint32_t primitiveType_ = 1;
  GeoPrimState state_;
  std::uint8_t* memory_ = nullptr;
  std::uint32_t count_ = 0;
  Matrix4 world_{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  TAR* texture_ = nullptr;
  std::uint32_t memoryBytes_ = 0;
};

// The model a draw array draws through: its matrix and its geoprims.
class DynamicModel {
 public:
  DynamicModel();
  ~DynamicModel();
  DynamicModel(const DynamicModel&) = delete;
  DynamicModel& operator=(const DynamicModel&) = delete;

  bool Add(std::uint32_t* geoprim);
  // Publishes the matrix as the model matrix and executes every geoprim
  // with instance 0.
  void Draw();

  Matrix4 matrix;

 private:
  std::uint32_t** list_ = nullptr;
  std::uint32_t count_ = 0;
  std::uint32_t capacity_ = 0;
};

class DrawArray {
 public:
  static constexpr std::uint32_t kCapacity = 16384;

  DrawArray();
  ~DrawArray();
  DrawArray(const DrawArray&) = delete;
  DrawArray& operator=(const DrawArray&) = delete;

  // Wraps a geoprim parameter block (in memory below 4 GB): remembers each
  // slot's pointer and count under its parameter name. False without memory
  // or method.
  bool Init(std::uint32_t* geoprim);
  // 1 point list, 2 line list, 3 line strip, 4 triangle list, 5 triangle
  // strip: the capacity + 1; anything else is refused (0) and the previous
  // type stays.
  std::uint32_t SetPrimType(std::uint32_t type);
  // The index of the name among the method's parameter names, or -1.
  std::int32_t FindParameter(const char* name) const;
  bool SetHeaderParameter(const char* name);
  bool SetIndexParameter(const char* name);
  // Stores data (below 4 GB) as the parameter's pointer and, unless
  // deferred, in the block's slot with count 1. A name the method lacks is
  // refused (false).
  bool SetParameter(const char* name, const void* data, bool deferred = false);
  void SetKeepCounts(bool keep) { keepCounts_ = keep ? 1 : 0; }
  void BeginEdit() {
    editing_ = 1;
    dataChanged_ = 1;
  }
  void EndEdit() { editing_ = 0; }
  void SetMatrix(const Matrix4& matrix);
  // Draws with the counts (each at most the capacity); false while editing.
  bool Draw(std::uint32_t vertexCount, std::uint32_t indexCount);

  std::uint32_t GetPrimType() const { return primitiveType_; }
  std::uint32_t GetCarry() const { return carry_; }
  const PrimitiveHeader& GetHeader() const { return *header_; }

 private:
  std::uint32_t primitiveType_ = 4;
  DynamicModel* model_ = nullptr;
  std::uint32_t* geoprim_ = nullptr;
  ParameterSlot* userVarData_ = nullptr;  // "mUserVarData"
  std::uint32_t parameterCount_ = 0;
  std::uint32_t vertexCount_ = 0;
  std::uint32_t indexCount_ = 0;
  std::uint32_t capacity_ = kCapacity;
  std::uint32_t capacityMinusCarry_ = kCapacity;
  std::int32_t headerSlot_ = -1;
  std::int32_t indexSlot_ = -1;
  std::uint32_t carry_ = 0;
  std::uint8_t editing_ = 0;
  std::uint8_t dataChanged_ = 1;
  std::uint8_t keepCounts_ = 0;
  PrimitiveHeader* header_ = nullptr;  // below 4 GB: slots point at it
};

// One batch and one draw array, made and destroyed together.
class ImmediateBatchPair {
 public:
  ImmediateBatchPair() = default;
  void Destroy() { batch.Destroy(); }

  ImmediateBatch batch;
  DrawArray array;
};

}  // namespace VEXL
