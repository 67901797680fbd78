// The action bytecode as movie images store it: one opcode byte per action;
// an opcode with operands is followed by padding to the next multiple of 4 and
// a block of 32-bit operand words whose size the opcode fixes; opcode 0 ends
// a list. Attaching a movie relocates the operand pointers and turns the
// constant indices of Push and ConstantPool arrays into values; detaching
// undoes it byte for byte.
#pragma once

#include <cstdint>

// Operand words of an opcode (-1: the opcode has no operand block).
int zymOperandWords(std::uint8_t opcode);
// The action's name ("Push"), or null for a code this player does not know.
const char* zymOpcodeName(std::uint8_t opcode);
// The opcode of a name (case ignored), -1 when unknown.
int zymOpcodeFromName(const char* name);

constexpr std::uint32_t ZYM_FUNCTION_WORD1 = 0x98765432;
constexpr std::uint32_t ZYM_FUNCTION_WORD2 = 0x12345678;

// Walks one action list to its 0 opcode. With a constant file it attaches
// (offsets become addresses, array indices become retained values, one count
// per element); without, it detaches (values released, elements numbered from
// the counter, addresses back to offsets). The list must have passed the
// movie check.
void ZYM_relocateActions(std::uint8_t* code, std::uint8_t* imageBase, const std::uint8_t* constFile,
                         std::uint32_t* counter);
void ZYM_attachActions(std::uint8_t* code, std::uint8_t* imageBase, const std::uint8_t* constFile,
                       std::uint32_t* counter);
void ZYM_detachActions(std::uint8_t* code, std::uint8_t* imageBase, std::uint32_t* counter);

// The value made from constant-table entry index (null for an unknown kind);
// new values come with one reference.
struct ZymValue;
ZymValue* zymConstantValue(const std::uint8_t* constFile, std::uint32_t index);

// The operand block of the opcode at op: the next 4-byte boundary after it
// (images lie on 4-byte boundaries, so offsets align the same way).
inline std::uint8_t* zymOperands(std::uint8_t* op) {
  return reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(op) + 4) & ~static_cast<std::uintptr_t>(3));
}
inline std::uint32_t zymOperandOffset(std::uint32_t opOffset) { return (opOffset + 4) & ~3u; }
