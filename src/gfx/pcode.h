// PCode: the op words of render-method programs and the op table that turns
// them into device calls.
//
// An op word holds the op number (0-77) in its upper 16 bits and in its lower
// 16 bits the number of words the op takes, op word included. A program is a
// run of ops ended by a zero word; a block is a run of programs ended by one
// more zero word. Ops 64-67 carry a nested body, one segment per pass, each
// segment ended by op 68.
//
// The operand words of the stream ops (a 32-bit address where an operand
// names memory):
//   op 4  stream, stride, format, buffer table, -, vertex data, vertex count,
//         instance count, owner flag, -
//   op 5, 76  stream, stride, format, buffer, capacity, -, -, -, -, slot (76)
//   op 7  index size, owner flag, index buffer, index data, index count
//   op 8  index size, index buffer
//   op 75 stream, stride, format, dynamic buffer, -, vertex data, vertex
//         count, instance count, owner flag, coordinate duplicate, base vertex
// Buffer operands are 0 in stored programs: construction and the op handlers
// fill them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VEXL {

class TAR;
class GeoPrimState;
class ETTObject;

constexpr std::uint32_t kOpCount = 78;

enum PCodeOp : std::uint32_t {
  OP_NOP = 0,
  OP_SLOT = 1,
  OP_VS_CONSTANTS = 2,
  OP_STATIC_STREAM = 4,
  OP_DYNAMIC_STREAM = 5,
  OP_STATIC_INDICES = 7,
  OP_DYNAMIC_INDICES = 8,
  OP_STAGE_TEXTURE = 9,
  OP_GEOMETRY_STATE = 10,
  OP_VS_MATRIX = 12,
  OP_DRAW = 16,
  OP_DRAW_INDEXED = 17,
  OP_DRAW_INDEXED_B = 18,
  OP_PALETTE_UPLOAD = 19,
  OP_PALETTE_UPLOAD_SSE = 20,
  OP_PALETTE_UPLOAD_3DNOW = 21,
  OP_PALETTE_BLEND = 22,
  OP_PALETTE_BLEND_SSE = 23,
  OP_PALETTE_BLEND_3DNOW = 24,
  OP_PALETTE = 28,
  OP_VS_CONSTANTS_B = 30,
  OP_VS_CONSTANTS_C = 31,
  OP_STAGE_TEXTURE_B = 32,
  OP_GEOMETRY_STATE_B = 33,
  OP_VS_MATRIX_B = 35,
  OP_PALETTE_UPLOAD_B = 37,
  OP_PALETTE_UPLOAD_B_SSE = 38,
  OP_PALETTE_UPLOAD_B_3DNOW = 39,
  OP_PALETTE_BLEND_B = 40,
  OP_PALETTE_BLEND_B_SSE = 41,
  OP_PALETTE_BLEND_B_3DNOW = 42,
  OP_VS_CONSTANTS_D = 46,
  OP_DRAW_COUNTED = 47,
  OP_DRAW_INDEXED_COUNTED = 48,
  OP_DRAW_INDEXED_COUNTED_B = 49,
  OP_LIGHTS = 50,
  OP_WORLD = 51,
  OP_VIEW = 52,
  OP_TEXTURE_TRANSFORM0 = 53,  // .. 60
  OP_PROJECTION = 61,
  OP_WORLD_IDENTITY_VIEW = 62,
  OP_NESTED_DRAW = 64,
  OP_NESTED_DRAW_INDEXED = 65,
  OP_NESTED_DRAW_COUNTED = 66,
  OP_NESTED_DRAW_INDEXED_COUNTED = 67,
  OP_SEGMENT_END = 68,
  OP_HEADER = 69,
  OP_PS_MATRIX = 70,
  OP_PS_MATRIX_B = 71,
  OP_PS_CONSTANTS = 72,
  OP_PS_CONSTANTS_B = 73,
  OP_SKINNED_STREAM = 75,
  OP_SLOT_STREAM = 76,
  OP_TEXTURE_FACTOR = 77,
};

constexpr std::uint32_t opWord(std::uint32_t op, std::uint32_t words) { return op << 16 | (words & 0xFFFF); }
constexpr std::uint32_t opOf(std::uint32_t word) { return word >> 16; }
constexpr std::uint32_t opLength(std::uint32_t word) { return word & 0xFFFF; }

// The ops that close a program (FindProgram counts programs by them).
bool PCODE_isClosingOp(std::uint32_t op);
// The nested pass loops.
inline bool PCODE_isNestedOp(std::uint32_t op) { return op >= 64 && op <= 67; }

// Limits of the operands that name registers, stages and streams.
constexpr std::uint32_t kVertexConstantRegisters = 96;
constexpr std::uint32_t kPixelConstantRegisters = 8;
constexpr std::uint32_t kStreams = 16;
constexpr std::uint32_t kPaletteMatrices = 128;
constexpr std::uint32_t kLightSetFloats = 28;

// A primitive header (what slot 0 of a geoprim points at).
struct PrimitiveHeader {
  std::uint32_t indexCount;
  std::uint32_t vertexCount;
  std::uint32_t primitiveCount;
  std::uint32_t dataResident;
};

// One parameter slot of a geoprim: a count or flag and a 32-bit address.
struct ParameterSlot {
  std::uint32_t count;
  std::uint32_t pointer;
};

// --- Checking programs from files -----------------------------------------------------

// Checks a PCode block of `available` words that must hold `programs`
// programs: every op inside the block and the op table, no op of length 0,
// nested bodies inside their op, operands in range (stages, streams,
// registers, slots below `slots` when that is not 0), the buffer operands 0,
// and the block ended by two zero words. On success *blockWords receives the
// block's length. False with a message naming the program, the word and the
// fault. `dataBytes` (may be null) says how many bytes follow an address the
// ops read vertex and index data from (0: not readable).
using DataExtent = std::uint32_t (*)(const void* context, std::uint32_t address);
bool PCODE_validate(const std::uint32_t* words, std::uint32_t available, std::uint32_t programs, std::uint32_t slots,
                    DataExtent dataBytes, const void* context, std::uint32_t* blockWords, char* message,
                    std::size_t messageSize);

// The number of parameter slots a program's ops take (ops after the header).
std::uint32_t PCODE_slotCount(const std::uint32_t* program, const std::uint32_t* end);

// --- The execution state the op handlers and the effect techniques share ------------------

// The eight texture records the programs bind to texture stages (ops 9 and
// 32); the technique assignments of type 3 apply them.
extern TAR* gStageTextures[8];
void PCODE_clearStageTextures();
// The instance of instanced streams the drawn model uses (0 for draw arrays).
void PCODE_setInstance(std::uint32_t instance);
std::uint32_t PCODE_getInstance();
// Forgets that the device holds the identity view and projection of op 62
// (another path set its transforms).
void PCODE_clearIdentityView();
// Forgets the library's fog and projection caches of the program header (at
// library shutdown).
void PCODE_resetCaches();

}  // namespace VEXL
