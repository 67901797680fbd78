// Conversion rules: the table that turns the fields of a link record (a team,
// a player, a match) into the output fields that become database columns and
// match options.
//
// A rule line is: kind TAB target TAB action [TAB action ...], an action being
// an operation name and its operands. Comment lines begin with "//".
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "competitions/link_file.h"

namespace trelis {

enum Operation : std::int32_t {
  OP_ADD = 0,       // ":+"
  OP_SUB = 1,       // ":-"
  OP_MUL = 2,       // ":*" (clears the target)
  OP_DIV = 3,       // ":/"
  OP_SET = 4,       // ":="
  OP_MAX = 5,       // "MAX" (clears the target)
  OP_MIN = 6,       // "MIN" (clears the target)
  OP_IF_EQ = 7,     // "IF:="
  OP_IF_GE = 8,     // "IF:>="
  OP_IF_LE = 9,     // "IF:<="
  OP_ENDIF = 10,    // "ENDIF"
  OP_MAP = 11,      // "MAP"
  OP_MAPDOB = 12,   // "MAPDOB"
  OP_MAPVALUE = 13, // "MAPVALUE"
  OP_SCALE = 14,    // "SCALE"
  OP_COUNT = 15,
};

// Operand kinds: literals by the class they were written in, or a field name.
enum OperandKind : std::int32_t {
  OPERAND_NUMBER = 0,
  OPERAND_QUOTED = 1,
  OPERAND_DATE = 2,
  OPERAND_NAME = 3,
};

// The operation of that name and its operand count; -1 when unknown.
int operationOf(std::u16string_view name, int* operandCount);

// One rule.
struct action {
  static constexpr int MAX_OPERANDS = 6;
  std::u16string kind;
  std::u16string target;
  std::int32_t operation = OP_SET;
  std::int32_t operandCount = 0;
  std::array<std::u16string, MAX_OPERANDS> operands;
  std::array<std::int32_t, MAX_OPERANDS> operandKinds{};

  // The operation's result from the target's current value and the operand
  // values.
  std::u16string evaluate(const std::u16string& current,
                          const std::array<std::u16string, MAX_OPERANDS>& values) const;
};

}  // namespace trelis

namespace Trelis {

class RuleList {
 public:
  static constexpr int CAPACITY = 400;

  // Appends a rule; -1 when the name is no operation or the list is full.
  int add(std::u16string_view kind, std::u16string_view target, std::u16string_view operation);
  // Stores the operand (quotes removed, kind from its class); the rule's new
  // operand count.
  int addOperand(int index, std::u16string_view text);
  // Evaluates every rule of the kind over one record's inputs into the
  // (empty) output list, in list order.
  void apply(std::u16string_view kind, const FieldList& in, FieldList& out) const;
  int count() const { return static_cast<int>(rules_.size()); }
  const trelis::action& at(int i) const { return *rules_[i]; }
  void destroy() { rules_.clear(); }

 private:
  std::vector<std::unique_ptr<trelis::action>> rules_;
};

}  // namespace Trelis

// Parses a whole rules text into the list. Returns false, with a printed
// message, when the text holds more rules than the list does: the rules up to
// the capacity stay and the rest of the text is not read.
bool TRELIS_loadRules(Trelis::Reader& reader, Trelis::RuleList& rules);
