// Conversion rules: parsing and evaluation.
#include "competitions/link_rules.h"

#include <cmath>
#include <limits>

#include "platform/print.h"

namespace trelis {

namespace {

struct OperationName {
  const char16_t* name;
  int operands;
};

// The position in this table is the operation number, so the rows must stay in the order of the
// Operation enum. An operand count must not exceed MAX_OPERANDS (6), because TRELIS_loadRules
// collects that many into a fixed array.
constexpr OperationName OPERATIONS[OP_COUNT] = {
    {u":+", 1},   {u":-", 1},   {u":*", 1},     {u":/", 1},     {u":=", 1},
    {u"MAX", 1},  {u"MIN", 1},  {u"IF:=", 1},   {u"IF:>=", 1},  {u"IF:<=", 1},
    {u"ENDIF", 0}, {u"MAP", 6}, {u"MAPDOB", 1}, {u"MAPVALUE", 3}, {u"SCALE", 3},
};

const std::u16string TRUE_TEXT = u"true";
const std::u16string FALSE_TEXT = u"false";

bool isNumber(const std::u16string& text) { return Trelis::classify(text) == VALUE_NUMBER; }

// The low 32 bits of a single-precision product truncated toward zero; 0 when
// it is not finite or lies beyond the 64-bit range.
std::int32_t truncatedLow32(float product) {
  if (!std::isfinite(product)) return 0;
  const double d = product;
  // The range test must come before the cast, since converting an out-of-range value to an integer
  // is undefined. The upper test uses >= because 2^63 itself does not fit, while -2^63 does.
  if (d >= 9223372036854775808.0 || d < -9223372036854775808.0) return 0;
  const auto whole = static_cast<std::int64_t>(d);
  // Bits above the low 32 are dropped, not saturated: 4294967808 (2^32 + 512) gives 512.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole)));
}

// Each step rounds to single precision before the next.
float times(float a, double b) { return static_cast<float>(static_cast<double>(a) * b); }

// As a float this is slightly under 0.01. 100 times it is about 0.99999998 in double, and the
// rounding in times() brings that to 1.0, so the later truncation gives 1 and not 0.
constexpr float ONE_HUNDREDTH = 0.01f;

std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) {
  // Unsigned arithmetic makes overflow wrap instead of being undefined: 2147483647 + 1 gives
  // -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t clampTo(std::int32_t v, std::int32_t low, std::int32_t high) {
  if (v < low) v = low;
  // The high bound is applied last, so it wins when the bounds are crossed: 5 with low 10 and high
  // 3 gives 3.
  if (v > high) v = high;
  return v;
}

// One or two units of a date part, up to a '/'.
std::u16string datePart(const std::u16string& text, std::size_t& pos) {
  // pos moves past the part and one unit after it but never past the end, so the caller may go on
  // with substr(pos). "7/12/1985" yields "7" and leaves pos at 2; the next call yields "12" and
  // leaves pos at 5.
  std::u16string part;
  if (pos < text.size()) part.push_back(text[pos++]);
  if (pos < text.size() && text[pos] != u'/') part.push_back(text[pos++]);
  if (pos < text.size()) ++pos;  // the '/' after it
  return part;
}

}  // namespace

int operationOf(std::u16string_view name, int* operandCount) {
  for (int i = 0; i < OP_COUNT; ++i) {
    if (name == OPERATIONS[i].name) {
      // The count is written only on a match; for an unknown name the caller's variable keeps its
      // value.
      if (operandCount != nullptr) *operandCount = OPERATIONS[i].operands;
      return i;
    }
  }
  return -1;
}

std::u16string action::evaluate(const std::u16string& current,
                                const std::array<std::u16string, MAX_OPERANDS>& op) const {
  using Trelis::decimal;
  using Trelis::intMeaning;
  const std::int32_t c = intMeaning(current);
  switch (operation) {
    case OP_ADD:
      // When the current value is not a number there is nothing to add to, so the operand's text
      // becomes the result as it stands. With current "12" and operand "5" the result is "17".
      return isNumber(current) ? decimal(wrappingAdd(c, intMeaning(op[0]))) : op[0];
    case OP_SUB:
      return isNumber(current)
                 ? decimal(static_cast<std::int32_t>(static_cast<std::uint32_t>(c) -
                                                     static_cast<std::uint32_t>(intMeaning(op[0]))))
                 : op[0];
    case OP_DIV: {
      const std::int32_t d = intMeaning(op[0]);
      if (!isNumber(current) || c == 0 || d == 0) return u"0";
      // The quotient 2147483648 does not fit in 32 bits and the division would be undefined, so
      // the result is held at the maximum.
      if (c == std::numeric_limits<std::int32_t>::min() && d == -1) {
        return decimal(std::numeric_limits<std::int32_t>::max());
      }
      return decimal(c / d);
    }
    case OP_SET:
      return op[0];
    case OP_IF_EQ:
      // Equality is decided on the text, not the value: "07" and "7" are not equal here, and a
      // current value that is not a number gives false.
      return isNumber(current) && current == op[0] ? TRUE_TEXT : FALSE_TEXT;
    case OP_IF_GE:
      return current == op[0] || c >= intMeaning(op[0]) ? TRUE_TEXT : FALSE_TEXT;
    case OP_IF_LE:
      return current == op[0] || c <= intMeaning(op[0]) ? TRUE_TEXT : FALSE_TEXT;
    case OP_ENDIF:
      return current;
    case OP_MAP: {
      std::int64_t v[MAX_OPERANDS];
      // Widened to 64 bits so that the differences of two operands below cannot overflow.
      for (int i = 0; i < MAX_OPERANDS; ++i) v[i] = intMeaning(op[i]);
      std::int32_t t = 0;
      // An empty source range would divide by zero; t then stays 0 and the current value is only
      // clamped.
      if (v[4] != v[3]) {
        // Operands 0, 100, 50, 0, 20, 4 give 100 / 20 = 5, times 50 = 250, times 0.01 = 2.5, times
        // 4 = 10. A current value of 30 becomes 40, within the limits 0 and 100 of the first two
        // operands.
        float q = static_cast<float>(static_cast<double>(v[1] - v[0]) / static_cast<double>(v[4] - v[3]));
        q = times(q, static_cast<double>(v[2]));
        q = times(q, static_cast<double>(ONE_HUNDREDTH));
        q = times(q, static_cast<double>(v[5]));
        t = truncatedLow32(q);
      }
      const auto a = static_cast<std::int32_t>(v[0]);
      const auto b = static_cast<std::int32_t>(v[1]);
      return decimal(clampTo(wrappingAdd(c, t), a, b));
    }
    case OP_MAPDOB: {
      std::size_t pos = 0;
      const std::u16string x = datePart(op[0], pos);
      const std::u16string y = datePart(op[0], pos);
      const std::u16string z = op[0].substr(pos);
      // The first two parts change places: "7/12/1985" becomes "12/7/1985".
      return decimal(intMeaning(y)) + u"/" + decimal(intMeaning(x)) + u"/" + decimal(intMeaning(z));
    }
    case OP_MAPVALUE:
      // The test is between the first two operands, not against the target. Without a match the
      // target keeps its value, so several of these rules in a row act as a lookup table.
      return op[0] == op[1] ? op[2] : current;
    case OP_SCALE: {
      // Adds a percentage of the value to itself: 100 with a third operand of 10 gives 100 + 10 =
      // 110, which limits of 0 and 105 cut to 105.
      float p = times(static_cast<float>(c), static_cast<double>(ONE_HUNDREDTH));
      p = times(p, static_cast<double>(intMeaning(op[2])));
      return decimal(clampTo(wrappingAdd(c, truncatedLow32(p)), intMeaning(op[0]), intMeaning(op[1])));
    }
    default:  // ":*", "MAX" and "MIN" clear the target
      return std::u16string();
  }
}

}  // namespace trelis

namespace Trelis {

int RuleList::add(std::u16string_view kind, std::u16string_view target, std::u16string_view operation) {
  const int op = trelis::operationOf(operation, nullptr);
  if (op < 0 || count() >= CAPACITY) return -1;
  auto rule = std::make_unique<trelis::action>();
  rule->kind.assign(kind);
  rule->target.assign(target);
  rule->operation = op;
  rules_.push_back(std::move(rule));
  return count() - 1;
}

int RuleList::addOperand(int index, std::u16string_view text) {
  if (index < 0 || index >= count()) return 0;
  trelis::action& rule = *rules_[index];
  if (rule.operandCount >= trelis::action::MAX_OPERANDS) return rule.operandCount;
  std::u16string stored;
  for (char16_t c : text) {
    if (c != u'"') stored.push_back(c);
  }
  std::int32_t kind = trelis::OPERAND_NAME;
  // The class is taken from the text as written, because the stored copy has lost the quotes that
  // mark a quoted literal.
  switch (classify(text)) {
    case trelis::VALUE_NUMBER: kind = trelis::OPERAND_NUMBER; break;
    case trelis::VALUE_QUOTED: kind = trelis::OPERAND_QUOTED; break;
    case trelis::VALUE_DATE: kind = trelis::OPERAND_DATE; break;
    default: break;
  }
  rule.operands[rule.operandCount] = std::move(stored);
  rule.operandKinds[rule.operandCount] = kind;
  return ++rule.operandCount;
}

void RuleList::apply(std::u16string_view kind, const FieldList& in, FieldList& out) const {
  for (const auto& rule : rules_) {
    // Targets are added before evaluation starts, so one whose rules are all skipped by a false IF
    // still appears in the output, empty.
    if (rule->kind == kind) out.add(rule->target, u"");
  }
  bool active = true;
  int depth = 0;
  // The depth at which an ENDIF switches rules back on. After a false outer IF it is 0; a nested
  // IF raises depth to 2 without changing it, so the inner ENDIF (depth 1) leaves rules off and
  // the outer one (depth 0) turns them on.
  int resumeDepth = 0;
  for (const auto& rule : rules_) {
    if (rule->kind != kind) continue;
    // Read afresh for each rule, so a rule sees what earlier rules wrote and list order matters.
    const Text current = out.value(rule->target);
    std::array<Text, trelis::action::MAX_OPERANDS> values;
    for (int i = 0; i < rule->operandCount; ++i) {
      if (rule->operandKinds[i] != trelis::OPERAND_NAME) {
        values[i] = rule->operands[i];
      } else if (in.indexOf(rule->operands[i]) >= 0) {
        // An input field hides an output field of the same name; the output is consulted only when
        // the input has none.
        values[i] = in.value(rule->operands[i]);
      } else {
        values[i] = out.value(rule->operands[i]);
      }
    }
    const Text result = rule->evaluate(current, values);
    switch (rule->operation) {
      case trelis::OP_IF_EQ:
      case trelis::OP_IF_GE:
      case trelis::OP_IF_LE:
        ++depth;
        // Inside a skipped block only the depth is counted; the nested condition's result is
        // ignored.
        if (active) {
          resumeDepth = depth - 1;
          active = result == u"true";
        }
        break;
      case trelis::OP_ENDIF:
        --depth;
        if (depth == resumeDepth) active = true;
        break;
      default:
        if (active) out.setValue(rule->target, result);
        break;
    }
  }
  for (const char16_t* scratch : {u"tempvalue1", u"tempvalue2", u"tempvalue3", u"tempvalue4"}) {
    out.setReserved(scratch, 1);
  }
}

}  // namespace Trelis

// Each action on a line becomes a rule of its own with the line's kind and target. A line with
// ":=" and one operand, then ":+" and one operand, gives two rules that run in that order on the
// same target.
bool TRELIS_loadRules(Trelis::Reader& reader, Trelis::RuleList& rules) {
  while (!reader.atEnd()) {
    if (!reader.atComment()) {
      Trelis::Text kind;
      Trelis::Text target;
      if (!reader.atLineEnd()) kind = reader.readField();
      if (!reader.atLineEnd()) target = reader.readField();
      while (!reader.atLineEnd() && !reader.atEnd()) {
        const Trelis::Text name = reader.readField();
        int needed = 0;
        if (trelis::operationOf(name, &needed) < 0) break;  // the rest of the line is not used
        std::array<Trelis::Text, trelis::action::MAX_OPERANDS> operands;
        int have = 0;
        while (have < needed && !reader.atLineEnd() && !reader.atEnd()) operands[have++] = reader.readField();
        // Only the incomplete action is dropped; rules already added from this line stay.
        if (have < needed) break;  // cut short by the line end
        const int index = rules.add(kind, target, name);
        // The name was checked above, so a refusal here can only mean the list is full.
        if (index < 0) {
          PRINT_print(PRINT_GENERAL, "conversion rules: more than %d rules; the rest of the file is refused\n",
                      Trelis::RuleList::CAPACITY);
          return false;
        }
        for (int i = 0; i < have; ++i) rules.addOperand(index, operands[i]);
      }
    }
    // Reached for comments, finished lines and lines given up early alike, so each round moves on
    // to the next line.
    reader.skipLine();
  }
  return true;
}
