// Conversion rules: parsing rule lines, the operations and the conditional
// blocks, evaluated over one record.
#include <gtest/gtest.h>

#include <string>

#include "competitions/link_rules.h"

namespace {

using Trelis::Text;

Trelis::RuleList load(const Text& text) {
  Trelis::Reader r;
  r.init(text);
  Trelis::RuleList rules;
  EXPECT_TRUE(TRELIS_loadRules(r, rules));
  return rules;
}

// Applies the rules of kind "player" to the inputs given as key TAB value lines.
Trelis::FieldList run(const Text& rules, const Text& inputs) {
  Trelis::RuleList list = load(rules);
  Trelis::Reader r;
  r.init(inputs);
  Trelis::FieldList in;
  TRELIS_readRecord(r, in);
  Trelis::FieldList out;
  list.apply(u"player", in, out);
  return out;
}

TEST(LinkRules, ParsingLines) {
  Trelis::RuleList rules = load(
      u"// comment\tplayer\tx\t:=\t1\r\n"
      u"\r\n"
      u"player\toverall\t:=\trating\t:+\t5\r\n"      // two rules on one line
      u"player\tonly\r\n"                            // kind and target: nothing
      u"team\tkit\tMAPVALUE\tcolour\t\"red\"\t3\r\n"
      u"match\ttie\t:=\t1\tBOGUS\t:=\t2\r\n"          // an unknown name ends the line
      u"match\tcut\t:=\t1\tMAP\t1\t2\r\n"             // MAP cut short adds nothing
      u"player\tdob\tMAPDOB\t05/11/1979\tENDIF\r\n");
  ASSERT_EQ(rules.count(), 7);
  struct Expect {
    const char16_t* kind;
    const char16_t* target;
    int op;
    int operands;
  };
  const Expect expect[] = {
      {u"player", u"overall", trelis::OP_SET, 1}, {u"player", u"overall", trelis::OP_ADD, 1},
      {u"team", u"kit", trelis::OP_MAPVALUE, 3},  {u"match", u"tie", trelis::OP_SET, 1},
      {u"match", u"cut", trelis::OP_SET, 1},      {u"player", u"dob", trelis::OP_MAPDOB, 1},
      {u"player", u"dob", trelis::OP_ENDIF, 0},
  };
  for (int i = 0; i < rules.count(); ++i) {
    EXPECT_EQ(rules.at(i).kind, expect[i].kind) << i;
    EXPECT_EQ(rules.at(i).target, expect[i].target) << i;
    EXPECT_EQ(rules.at(i).operation, expect[i].op) << i;
    EXPECT_EQ(rules.at(i).operandCount, expect[i].operands) << i;
  }
  const trelis::action& kit = rules.at(2);
  EXPECT_EQ(kit.operandKinds[0], trelis::OPERAND_NAME);
  EXPECT_EQ(kit.operands[1], u"red");
  EXPECT_EQ(kit.operandKinds[1], trelis::OPERAND_QUOTED);
  EXPECT_EQ(kit.operandKinds[2], trelis::OPERAND_NUMBER);
  EXPECT_EQ(rules.at(5).operandKinds[0], trelis::OPERAND_DATE);
}

TEST(LinkRules, A401stRuleRefusesTheRestOfTheFile) {
  Text text;
  for (int i = 0; i < 401; ++i) text += u"player\tt\t:+\t1\r\n";
  Trelis::Reader r;
  r.init(text);
  Trelis::RuleList rules;
  EXPECT_FALSE(TRELIS_loadRules(r, rules));
  EXPECT_EQ(rules.count(), Trelis::RuleList::CAPACITY);
}

TEST(LinkRules, Operations) {
  struct Case {
    const char16_t* rules;  // rules of kind "player" on target "t"
    const char16_t* expected;
  };
  const Case cases[] = {
      {u":=\trating\t:+\t5", u"75"},           // input rating = 70
      {u":+\t5", u"5"},                         // on an empty target: the operand
      {u":=\t7\t:-\t9", u"-2"},
      {u":=\t7\t:-\t-1", u"7"},  // "-1" written bare names a field, here an empty one
      {u":=\t7\t:/\t0", u"0"},
      {u":=\t7\t:/\t2", u"3"},
      {u":=\t-7\t:/\t2", u"0"},                 // -7 is a word, not a number
      {u":=\t2147483647\t:+\t1", u"-2147483648"},
      {u":=\t2147483648\t:/\t\"-1\"", u"2147483647"},  // the quotient without a 32-bit value
      {u":=\t7\t:*\t2", u""},
      {u":=\t7\tMAX\t2", u""},
      {u":=\t10\tMAP\t0\t100\t50\t0\t100\t100", u"60"},
      {u":=\t10\tMAP\t20\t100\t50\t5\t5\t100", u"20"},   // equal fourth and fifth: raised to a
      {u":=\t150\tMAP\t0\t100\t50\t5\t5\t100", u"100"},  // and lowered to b
      {u":=\t80\tSCALE\t1\t99\t10", u"87"},
      {u":=\t50\tSCALE\t1\t99\t10", u"55"},
      {u":=\t80\tSCALE\t1\t85\t10", u"85"},
      {u":=\t200\tSCALE\t1\t99\t0", u"99"},
      {u"MAPDOB\t05/11/1979", u"11/5/1979"},
      {u"MAPDOB\t\"1/2\"", u"2/1/0"},
      {u"MAPDOB\t\"/\"", u"0/0/0"},
      {u":=\t3\tMAPVALUE\tfoot\t\"left\"\t9", u"9"},    // input foot = left
      {u":=\t3\tMAPVALUE\tfoot\tright\t9", u"3"},        // "right" names no field: empty
      {u":=\trating\tIF:=\t70\t:=\t1\tENDIF", u"1"},
      {u":=\t\"abc\"\tIF:=\t\"abc\"\t:=\t1\tENDIF", u"abc"},  // not a number: false
      {u":=\t\"abc\"\tIF:>=\t\"abc\"\t:=\t1\tENDIF", u"1"},   // equal texts
      {u":=\t5\tIF:<=\t4\t:=\t1\tENDIF\t:+\t1", u"6"},     // skipped, then runs again
  };
  for (const Case& c : cases) {
    const Text rules = Text(u"player\tt\t") + c.rules + u"\r\n";
    Trelis::FieldList out = run(rules, u"rating\t70\r\nfoot\tleft\r\nEND");
    EXPECT_EQ(out.value(u"t"), c.expected) << Trelis::narrow(c.rules);
  }
}

TEST(LinkRules, NestedBlocksAndScratchFields) {
  Trelis::FieldList out = run(
      u"player\ttempvalue1\t:=\trating\t:+\t10\r\n"
      u"player\ta\t:=\t1\r\n"
      u"player\ta\tIF:=\t2\r\n"                   // false
      u"player\tb\t:=\t1\r\n"
      u"player\ta\tIF:=\t1\r\n"                   // nested in the skipped block
      u"player\tb\t:=\t2\r\n"
      u"player\ta\tENDIF\r\n"                      // does not end the outer block
      u"player\tb\t:=\t3\r\n"
      u"player\ta\tENDIF\r\n"
      u"player\tc\t:=\ttempvalue1\r\n"
      u"team\tc\t:=\t99\r\n",
      u"rating\t70\r\nEND");
  EXPECT_EQ(out.value(u"b"), u"");
  EXPECT_EQ(out.value(u"c"), u"80");
  ASSERT_EQ(out.count(), 4);  // tempvalue1, a, b, c in the order of the rules
  EXPECT_EQ(out.nameAt(0), u"tempvalue1");
  EXPECT_TRUE(out.isReservedAt(0));
  EXPECT_FALSE(out.isReservedAt(3));
  EXPECT_TRUE(out.isEmptyAt(2));
}

}  // namespace
