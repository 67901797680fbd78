// Our builder of render-method words: ops and programs of a PCode block,
// vertex-shader declarations, and the techniques, passes and state
// assignments of an effect description (formats in gfx/pcode.h and
// gfx/effect.h). The static methods of the library are built with it at
// start-up, and the text assembler of the data tools encodes with it.
//
// Shader functions are kept as tokens: a version token in our encoding
// (port/gfxdevice.h), a body of our own and the end token. Nothing runs them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "gfx/stageblock.h"

namespace VEXL::build {

using Words = std::vector<std::uint32_t>;

// One op: its op word (op number, 1 + operands) and its operands.
Words Op(std::uint32_t op, std::initializer_list<std::uint32_t> operands = {});
Words Op(std::uint32_t op, const Words& operands);
// A nested pass loop (ops 64-67): one segment per pass, each ended by op 68.
Words Nested(std::uint32_t op, const std::vector<Words>& segments);
// Ops in a row.
Words Join(std::initializer_list<Words> parts);

// A block of programs: each program's ops and its zero word, then the zero
// word that ends the block.
Words Block(const std::vector<Words>& programs);

// A declaration: a stream token, register tokens, the end token.
struct Register {
  std::uint32_t reg;
  std::uint32_t type;  // port::gfx::DECL_TYPE_*
};
Words Declaration(std::uint32_t stream, std::initializer_list<Register> registers);

// A shader function: version token, body, end token.
Words VertexShaderFunction(std::uint32_t major, std::uint32_t minor, const Words& body);
Words PixelShaderFunction(std::uint32_t major, std::uint32_t minor, const Words& body);

// State assignments.
Words TextureAssignment(std::uint32_t stage, std::uint32_t slot);
Words StageBlockAssignment(const TextureStageBlock& block);
Words StateAssignment(std::uint32_t offset, std::uint32_t value);
Words VertexShaderAssignment(const Words& function);
Words PixelShaderAssignment(const Words& function);  // empty: no pixel shader
Words VertexFormatAssignment(std::uint32_t fvf);

struct Pass {
  std::vector<Words> assignments;  // at least 3
  // The words the description carries and the library does not read, and the
  // split of the count (a + b + 3 = assignments); -1: a = count - 3, b = 0.
  std::uint32_t unread[2] = {0, 0};
  std::int64_t a = -1;
  std::uint32_t b = 0;
};

struct Technique {
  std::uint32_t group = 0;
  std::vector<Words> assignments;
  std::vector<Pass> passes;
  std::uint32_t unread = 0;
  std::int64_t a = -1;  // -1: a = count, b = 0
  std::uint32_t b = 0;
};

struct Effect {
  std::uint32_t groups = 1;
  std::uint32_t unread = 0;
  Words declaration;
  std::vector<Technique> techniques;
};

// The description's words; false with a message when a pass has fewer than 3
// assignments or a split does not add up.
bool Encode(const Effect& effect, Words* out, std::string* error);

}  // namespace VEXL::build
