// An assembler of action lists for tests, benchmarks and fuzz targets: the
// relocated form the interpreter runs (word-aligned operand blocks, 32-bit
// addresses of values made on the player's heap). Needs a running player.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "port/addr32.h"
#include "zym/value.h"

namespace tools {

// Pushed values are held by the assembler and released with it.
class ActionAsm {
 public:
  ~ActionAsm() {
    for (ZymValue* v : values_) ZYM_valueRelease(v);
    for (void* a : arrays_) g_zymHost.free(a);
  }
  ActionAsm& op(std::uint8_t code) {
    bytes_.push_back(code);
    return *this;
  }
  // Push of the values (the assembler holds one reference to each).
  ActionAsm& push(std::initializer_list<ZymValue*> vs) {
    auto* array = static_cast<std::uint32_t*>(zymAllocRecord(static_cast<std::uint32_t>(4 * vs.size() + 4)));
    arrays_.push_back(array);
    std::uint32_t i = 0;
    for (ZymValue* v : vs) {
      ZYM_valueRetain(v);
      values_.push_back(v);
      array[i++] = port::toAddr32(v);
    }
    return withOperands(0x96, {static_cast<std::uint32_t>(vs.size()), port::toAddr32(array)});
  }
  ActionAsm& num(float f) { return push({ZYM_newNumber(f)}); }
  ActionAsm& integer(std::int32_t i) { return push({ZYM_newInteger(i)}); }
  ActionAsm& str(const char* s) { return push({zymV(ZYM_newString(s))}); }
  ActionAsm& undef() { return push({g_zym.undefinedValue}); }
  ActionAsm& reg(std::uint32_t r) { return push({zymV(ZYM_newScalar(ZymValueType_Register, r))}); }
  // Jump or If by a byte offset from the end of its operand block.
  ActionAsm& branch(std::uint8_t code, std::int32_t offset) { return withOperands(code, {static_cast<std::uint32_t>(offset)}); }
  ActionAsm& withOperands(std::uint8_t code, std::initializer_list<std::uint32_t> words) {
    bytes_.push_back(code);
    while (bytes_.size() % 4) bytes_.push_back(0);
    for (std::uint32_t w : words)
      for (int k = 0; k < 4; ++k) bytes_.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
    return *this;
  }
  std::size_t size() const { return bytes_.size(); }
  // The list, ended by the 0 opcode, in aligned memory.
  const std::uint8_t* code() {
    words_.assign(bytes_.size() / 4 + 2, 0);
    std::memcpy(words_.data(), bytes_.data(), bytes_.size());
    return reinterpret_cast<const std::uint8_t*>(words_.data());
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint32_t> words_;
  std::vector<ZymValue*> values_;
  std::vector<void*> arrays_;
};

}  // namespace tools
