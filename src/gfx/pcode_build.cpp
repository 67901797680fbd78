/*
 * Assembles render-method data as flat vectors of 32-bit words, from the inside out. Ops are
 * joined or nested into programs and programs into a block, while token lists and assignments
 * become the parts of an effect description. The functions share no state and return new vectors,
 * so the parts can be built in any order before they are put together. Word counts come from the
 * sizes of the parts, so a finished part must not be lengthened by hand afterwards. Encode is the
 * one step that checks its input and can fail.
 */
#include "gfx/pcode_build.h"

#include "gfx/effect.h"
#include "gfx/pcode.h"
#include "port/gfxdevice.h"

namespace VEXL::build {

namespace gfx = port::gfx;

// The length sits in 16 bits, so at most 65534 operands fit. Op 9 with two operands becomes
// 0x00090003.
Words Op(std::uint32_t op, const Words& operands) {
  Words w{opWord(op, static_cast<std::uint32_t>(operands.size() + 1))};
  w.insert(w.end(), operands.begin(), operands.end());
  return w;
}

// The explicit Words picks the vector overload; passing the list on as it is would call this
// function again without end.
Words Op(std::uint32_t op, std::initializer_list<std::uint32_t> operands) { return Op(op, Words(operands)); }

Words Join(std::initializer_list<Words> parts) {
  Words out;
  for (const Words& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The body is built first because the op word needs its length. Two segments of 2 words give a
// body of 2 * (2 + 1) = 6 and an op length of 7.
Words Nested(std::uint32_t op, const std::vector<Words>& segments) {
  Words body;
  for (const Words& s : segments) {
    body.insert(body.end(), s.begin(), s.end());
    body.push_back(opWord(OP_SEGMENT_END, 1));
  }
  Words out{opWord(op, static_cast<std::uint32_t>(body.size() + 1))};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Programs of 3 and 4 words give 3 + 1 + 4 + 1 + 1 = 10 words; an empty list gives a single zero
// word.
Words Block(const std::vector<Words>& programs) {
  Words out;
  for (const Words& p : programs) {
    out.insert(out.end(), p.begin(), p.end());
    out.push_back(0);
  }
  out.push_back(0);
  return out;
}

Words Declaration(std::uint32_t stream, std::initializer_list<Register> registers) {
  Words out{gfx::declStream(stream)};
  for (const Register& r : registers) out.push_back(gfx::declRegister(r.reg, r.type));
  out.push_back(gfx::DECL_END);
  return out;
}

namespace {

Words function(std::uint32_t version, const Words& body) {
  Words out{version};
  out.insert(out.end(), body.begin(), body.end());
  out.push_back(gfx::SHADER_END);
  return out;
}

// An empty token list still gives two words, the type and a count of 0.
Words counted(std::uint32_t type, const Words& tokens) {
  Words out{type, static_cast<std::uint32_t>(tokens.size())};
  out.insert(out.end(), tokens.begin(), tokens.end());
  return out;
}

void append(Words* out, const std::vector<Words>& parts) {
  for (const Words& p : parts) out->insert(out->end(), p.begin(), p.end());
}

}  // namespace

Words VertexShaderFunction(std::uint32_t major, std::uint32_t minor, const Words& body) {
  return function(gfx::vsVersion(major, minor), body);
}

Words PixelShaderFunction(std::uint32_t major, std::uint32_t minor, const Words& body) {
  return function(gfx::psVersion(major, minor), body);
}

Words TextureAssignment(std::uint32_t stage, std::uint32_t slot) { return {ETT_TEXTURE, stage, slot}; }

Words StageBlockAssignment(const TextureStageBlock& block) {
  Words out{ETT_STAGE_BLOCK};
  // Column by column: the values of all stages for one column come before the next column.
  for (std::uint32_t c = 0; c < kStageColumns; ++c)
    for (std::uint32_t s = 0; s < kStageCount; ++s) out.push_back(block.values[c][s]);
  out.push_back(static_cast<std::uint32_t>(block.lastStage));
  return out;
}

Words StateAssignment(std::uint32_t offset, std::uint32_t value) { return {ETT_STATE, offset, value}; }
Words VertexShaderAssignment(const Words& f) { return counted(ETT_VERTEX_SHADER, f); }
Words PixelShaderAssignment(const Words& f) { return counted(ETT_PIXEL_SHADER, f); }
Words VertexFormatAssignment(std::uint32_t fvf) { return counted(ETT_VERTEX_FORMAT, {fvf}); }

// The words are gathered in a local vector, so a failure leaves *out as it was.
bool Encode(const Effect& e, Words* out, std::string* error) {
  Words w{e.groups, e.unread, static_cast<std::uint32_t>(e.declaration.size())};
  w.insert(w.end(), e.declaration.begin(), e.declaration.end());
  w.push_back(static_cast<std::uint32_t>(e.techniques.size()));
  for (std::size_t t = 0; t < e.techniques.size(); ++t) {
    const Technique& tq = e.techniques[t];
    // Signed 64-bit, so that the -1 default can be told apart and the sum with b cannot wrap.
    const auto n = static_cast<std::int64_t>(tq.assignments.size());
    const std::int64_t a = tq.a < 0 ? n : tq.a;
    if (a + tq.b != n) {
      *error = "technique " + std::to_string(t) + ": the split does not add up to its assignments";
      return false;
    }
    // The total is not written, only its two parts, so a reader finds the number of assignments by
    // adding them.
    w.insert(w.end(), {tq.unread, tq.group, static_cast<std::uint32_t>(a), tq.b});
    append(&w, tq.assignments);
    w.push_back(static_cast<std::uint32_t>(tq.passes.size()));
    for (std::size_t p = 0; p < tq.passes.size(); ++p) {
      const Pass& pass = tq.passes[p];
      const auto m = static_cast<std::int64_t>(pass.assignments.size());
      // With 5 assignments the default gives a = 2, and 2 + 0 + 3 = 5 passes the check. A default
      // a together with a nonzero b fails.
      const std::int64_t pa = pass.a < 0 ? m - 3 : pass.a;
      if (m < 3 || pa < 0 || pa + pass.b + 3 != m) {
        *error = "technique " + std::to_string(t) + " pass " + std::to_string(p) +
                 ": a pass has at least 3 assignments and its split must add up";
        return false;
      }
      w.insert(w.end(), {pass.unread[0], static_cast<std::uint32_t>(pa), pass.b, pass.unread[1]});
      append(&w, pass.assignments);
    }
  }
  *out = std::move(w);
  return true;
}

}  // namespace VEXL::build
