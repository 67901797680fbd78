// Checks of PCode blocks from files, before anything runs them.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "gfx/pcode.h"
#include "gfx/rendermethod.h"
#include "port/addr32.h"
#include "port/gfxdevice.h"

namespace VEXL {

namespace {

// The words each op needs (its operands read), op word included.
constexpr std::uint8_t kMinWords[kOpCount] = {
    1,  1, 3, 1, 11, 11, 1, 6, 3,  3,  //  0-9
    1,  1, 2, 1, 1,  1,  2, 2, 2,  3,  // 10-19
    3,  3, 1, 1, 1,  1,  1, 1, 4,  1,  // 20-29
    3,  3, 3, 1, 1,  2,  1, 3, 3,  3,  // 30-39
    1,  1, 1, 1, 1,  1,  3, 1, 1,  1,  // 40-49
    3,  2, 2, 2, 2,  2,  2, 2, 2,  2,  // 50-59
    2,  2, 2, 1, 1,  1,  1, 1, 1,  2,  // 60-69
    2,  2, 3, 3, 1,  12, 11, 2,        // 70-77
};

// Carries one block's words, the caller's extent callback and the message buffer through the
// checks. Op checks an op's shape before Operands reads its words, and the first failure stops the
// walk and supplies the message.
struct Checker {
  const std::uint32_t* words;
  std::uint32_t available;
  DataExtent extent;
  const void* context;
  char* message;
  std::size_t messageSize;

  // Returns false in all cases, so a check can end with return Fail. The format attribute counts
  // the hidden this pointer, which makes format argument 3.
  bool Fail(std::uint32_t at, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    if (message && messageSize) {
      const int n = std::snprintf(message, messageSize, "PCode word %u: ", at);
      // The detail is appended only if the prefix fitted whole; otherwise messageSize - n would
      // wrap to a huge size.
      if (n > 0 && static_cast<std::size_t>(n) < messageSize) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(message + n, messageSize - static_cast<std::size_t>(n), format, args);
        va_end(args);
      }
    }
    return false;
  }

  // An empty range passes even at address 0. Any other range needs a callback, a nonzero address
  // and at least that many bytes from the address on.
  bool Readable(std::uint32_t address, std::uint64_t bytes) const {
    if (bytes == 0) return true;
    if (!extent || address == 0) return false;
    return extent(context, address) >= bytes;
  }

  // The operands of one op at word `at` of a program with `slots` slots.
  bool Operands(std::uint32_t at, std::uint32_t slots) {
    const std::uint32_t* o = words + at;
    const std::uint32_t op = opOf(*o), length = opLength(*o);
    // Must come first: the cases below read operands up to the minimum for their op.
    if (length < kMinWords[op]) return Fail(at, "op %u has %u words, it needs %u", op, length, kMinWords[op]);
    const auto slot = [&](std::uint32_t index) {
      return slots == 0 || index < slots ? true : Fail(at, "op %u names slot %u of %u", op, index, slots);
    };
    // Adds in 64 bits, so a first register near 2^32 cannot wrap to a small one. The end is
    // exclusive and may equal the register limit.
    const auto vertexRegisters = [&](std::uint64_t first, std::uint64_t count) {
      return first + count <= kVertexConstantRegisters
                 ? true
                 : Fail(at, "op %u writes vertex constants %llu to %llu", op, static_cast<unsigned long long>(first),
                        static_cast<unsigned long long>(first + count));
    };
    const auto pixelRegisters = [&](std::uint64_t first, std::uint64_t count) {
      return first + count <= kPixelConstantRegisters
                 ? true
                 : Fail(at, "op %u writes pixel constants %llu to %llu", op, static_cast<unsigned long long>(first),
                        static_cast<unsigned long long>(first + count));
    };
    const auto stream = [&](std::uint32_t s) {
      return s < kStreams ? true : Fail(at, "op %u names stream %u", op, s);
    };
    const auto zero = [&](std::initializer_list<std::uint32_t> operands) {
      for (std::uint32_t k : operands)
        if (o[k]) return Fail(at, "op %u: operand %u is filled at construction and must be 0", op, k);
      return true;
    };
    switch (op) {
      // These ops cover o[2] / 4 registers, so 10 gives 2. Ops 19 to 21 and 37 to 39 below cover
      // four registers for each whole 4 in o[2], so 10 gives 8.
      case 2: case 30: case 31: case 46: return vertexRegisters(o[1], o[2] / 4);
      case 12: case 35: return vertexRegisters(o[1], 4);
      case 19: case 20: case 21: case 37: case 38: case 39: return vertexRegisters(o[1], o[2] / 4 * 4);
      case 70: case 71: return pixelRegisters(o[1], 4);
      case 72: case 73: return pixelRegisters(o[1], o[2] / 4);
      case 9: case 32: return o[1] < 8 ? true : Fail(at, "op %u names texture stage %u", op, o[1]);
      case 16: case 17: case 18:
        return length == 2 ? true : Fail(at, "op %u must take 2 words, not %u", op, length);
      case 50: case 51: case 52: case 53: case 54: case 55: case 56: case 57: case 58: case 59: case 60: case 61:
      case 62: case 77:
        return slot(o[1]);
      case 4: {
        if (!stream(o[1]) || !zero({4, 9})) return false;
        const auto m = static_cast<std::int32_t>(o[8]);
        if (o[2] == 0) return Fail(at, "op 4 with stride 0");
        if (m > 65536 || m < -65536) return Fail(at, "op 4 with %d instances", m);
        // Only a positive instance count multiplies the data that must be readable: 3 instances of
        // 100 vertices at stride 32 need 9600 bytes, while 0 or -3 need the 3200 of one copy.
        const std::uint64_t copies = m > 0 ? static_cast<std::uint64_t>(m) : 1;
        if (!Readable(o[6], copies * o[2] * o[7]))
          return Fail(at, "op 4: %u vertices of %u bytes do not lie in the object", o[7], o[2]);
        return true;
      }
      case 75: {
        if (!stream(o[1]) || !zero({4, 9, 10, 11})) return false;
        const auto m = static_cast<std::int32_t>(o[8]);
        // The palette index sits in bytes 12 to 15 of a vertex, so a stride of at least 16 keeps
        // that read inside its own vertex.
        const std::uint32_t least = (o[3] & port::gfx::FVF_NORMAL) ? 32 : 16;
        if (o[2] < least) return Fail(at, "op 75: stride %u, a skinned vertex takes %u", o[2], least);
        if (m > 65536 || m < -65536) return Fail(at, "op 75 with %d instances", m);
        // Has to pass before the loop below, which reads every vertex from memory.
        if (!Readable(o[6], std::uint64_t{o[2]} * o[7]))
          return Fail(at, "op 75: %u vertices of %u bytes do not lie in the object", o[7], o[2]);
        for (std::uint32_t v = 0; v < o[7]; ++v) {
          const auto* vertex = port::fromAddr32<const std::uint8_t>(o[6] + v * o[2]);
          std::uint32_t index;
          // Copied out because the stride need not be a multiple of 4, so the index may be
          // unaligned.
          std::memcpy(&index, vertex + 12, 4);
          if (index >= kPaletteMatrices) return Fail(at, "op 75: vertex %u names palette matrix %u", v, index);
        }
        return true;
      }
      case 5: case 76:
        if (!stream(o[1]) || !zero({4, 5})) return false;
        if (o[2] == 0) return Fail(at, "op %u with stride 0", op);
        return op == 76 ? slot(o[10]) : true;
      case 7:
        if (!zero({2, 3})) return false;
        if (o[1] != 2) return Fail(at, "op 7: indices of %u bytes (only 16-bit indices)", o[1]);
        // Multiplied in 64 bits, so 2^31 indices count as 2^32 bytes rather than 0.
        if (!Readable(o[4], std::uint64_t{o[5]} * 2)) return Fail(at, "op 7: %u indices do not lie in the object", o[5]);
        return true;
      case 8:
        if (!zero({2})) return false;
        return o[1] == 2 ? true : Fail(at, "op 8: indices of %u bytes (only 16-bit indices)", o[1]);
      default: return true;
    }
  }

  // One op and, for a nested op, its body.
  bool Op(std::uint32_t at, std::uint32_t end, std::uint32_t slots) {
    const std::uint32_t w = words[at];
    const std::uint32_t op = opOf(w), length = opLength(w);
    // Has to precede Operands, which uses op as an index into kMinWords.
    if (op >= kOpCount) return Fail(at, "op %u is not in the table", op);
    // A length of 0 would keep a walk that steps by the length on the same word forever.
    if (length == 0) return Fail(at, "op %u has length 0", op);
    // Walks that step over op 0 by one word must agree with those that step
    // by the length (the model patch walks a block that way).
    if (op == 0 && length != 1) return Fail(at, "op 0 of %u words", length);
    // The callers keep at below end, so the subtraction cannot wrap. Past this line all words of
    // the op lie inside its program.
    if (length > end - at) return Fail(at, "op %u of %u words runs past its block", op, length);
    if (!Operands(at, slots)) return false;
    if (!PCODE_isNestedOp(op)) return true;
    // The length of a nested op covers its body, which starts right after the op word. The
    // caller's walk steps over it whole, so its ops are checked here.
    for (std::uint32_t q = at + 1; q < at + length;) {
      const std::uint32_t b = words[q];
      if (b == 0) return Fail(q, "a zero word inside the body of op %u", op);
      if (PCODE_isNestedOp(opOf(b))) return Fail(q, "op %u nested in the body of op %u", opOf(b), op);
      if (opOf(b) >= kOpCount) return Fail(q, "op %u is not in the table", opOf(b));
      if (opLength(b) == 0) return Fail(q, "op %u has length 0", opOf(b));
      if (opOf(b) == 0 && opLength(b) != 1) return Fail(q, "op 0 of %u words", opLength(b));
      if (opLength(b) > at + length - q) return Fail(q, "op %u runs past the body of op %u", opOf(b), op);
      if (!Operands(q, slots)) return false;
      q += opLength(b);
    }
    return true;
  }
};

}  // namespace

// Counts top-level ops, a nested op once with its body, and returns one less: three ops give 2
// slots, numbered 0 and 1, and one op or none gives 0.
std::uint32_t PCODE_slotCount(const std::uint32_t* program, const std::uint32_t* end) {
  std::uint32_t ops = 0;
  for (const std::uint32_t* p = program; p < end && *p; p += std::max<std::uint32_t>(opLength(*p), 1)) ++ops;
  return ops ? ops - 1 : 0;
}

// A block is a run of programs, each closed by a zero word, then one more zero word. On success
// blockWords, if given, receives the size with both final zeros; on failure it is left untouched.
bool PCODE_validate(const std::uint32_t* words, std::uint32_t available, std::uint32_t programs, std::uint32_t,
                    DataExtent dataBytes, const void* context, std::uint32_t* blockWords, char* message,
                    std::size_t messageSize) {
  Checker c{words, available, dataBytes, context, message, messageSize};
  if (!words) return c.Fail(0, "no PCode block");
  // Programs up to the zero word after the last one.
  std::uint32_t at = 0;
  for (std::uint32_t program = 0;; ++program) {
    if (at >= available) return c.Fail(at, "the block has no end (two zero words)");
    if (words[at] == 0) {
      // An empty block is two zero words too.
      if (at == 0 && (available < 2 || words[1] != 0)) return c.Fail(0, "the block has no end (two zero words)");
      // Steps to the second zero, so that an empty block counts 2 words. After a program at is
      // already there: a single program of 3 words leaves at on 4, which makes a block of 5 words.
      if (at == 0) ++at;
      break;
    }
    // The program's end first: slot operands are checked against its slots.
    std::uint32_t end = at;
    while (end < available && words[end]) {
      const std::uint32_t length = opLength(words[end]);
      if (length == 0) return c.Fail(end, "op %u has length 0", opOf(words[end]));
      if (length > available - end) return c.Fail(end, "op %u runs past its block", opOf(words[end]));
      end += length;
    }
    if (end >= available) return c.Fail(at, "program %u has no end", program);
    const std::uint32_t slots = PCODE_slotCount(words + at, words + end);
    for (std::uint32_t q = at; q < end; q += opLength(words[q]))
      if (!c.Op(q, end, slots)) return false;
    at = end + 1;
  }
  const std::uint32_t blockEnd = at + 1;
  // Every technique's program is found inside the block.
  for (std::uint32_t n = 0; n < programs; ++n)
    if (!PCode::FindProgram(static_cast<std::int32_t>(n), words, words + blockEnd))
      return c.Fail(0, "the block holds no program %u of %u", n, programs);
  if (blockWords) *blockWords = blockEnd;
  return true;
}

}  // namespace VEXL
