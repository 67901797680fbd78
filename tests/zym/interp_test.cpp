// The action interpreter on assembled action lists: stack effects, the
// conversions of the comparisons and additions, jumps, the bounded stacks and
// the run budget.
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/calllog.h"
#include "port/addr32.h"
#include "recording_host.h"
#include "tools/action_asm.h"
#include "zym/interp.h"

using namespace zymtest;
using tools::ActionAsm;

namespace {

// A player and its script context; runs act on level 0.
struct Script {
  // Declared first because members are initialised in declaration order: ctx reads g_zymPlayer and
  // target asks for level 0, and both need the running player.
  Player player;
  ZymScriptContext& ctx = g_zymPlayer->script;
  ZymValue* target = zymV(zymLevel(0, true));
  // False means the run was abandoned. The value stack is not cleared afterwards, so a test can
  // look at what the list left on it.
  bool run(ActionAsm& a) { return ZYM_runActions(&ctx, a.code(), target); }
  // The text is copied into a std::string before the ZymString is destroyed, so the result
  // outlives the buffer it came from.
  std::string topText() {
    ZymString s;
    ZymString_init(&s);
    ZYM_toText(ZYM_arg(&ctx, 0), &s);
    std::string out = s.text;
    ZymString_destroy(&s);
    return out;
  }
  // Index 0 is the top of the stack. A value that is not live reports the undefined tag without
  // its own tag being read, which lets the case tables expect an undefined result like any other.
  std::uint32_t topTag() { return zymLive(ZYM_arg(&ctx, 0)) ? zymTag(ZYM_arg(&ctx, 0)) : ZymValueType_Undefined; }
};

// The one-letter makers keep the case tables narrow. They allocate a new value on each call, so
// they may run only while a player exists.
ZymValue* n(float f) { return ZYM_newNumber(f); }
ZymValue* i(std::int32_t v) { return ZYM_newInteger(v); }
ZymValue* s(const char* t) { return zymV(ZYM_newString(t)); }
ZymValue* b(bool v) { return ZYM_newBoolean(v); }
// Hands out the shared undefined value instead of a new one. Its signature fits the maker pointers
// of the case tables, so it is listed there without a lambda.
ZymValue* u() { return g_zym.undefinedValue; }

}  // namespace

// Each row gives two operands, one opcode and the expected tag and text of the result. The tag
// matters as much as the text: 2 + 3 as integers stays an integer, while true + true becomes a
// number. Whole numbers print without a fraction, others with six decimals, hence "10" but
// "4.500000". In the "Greater truncates" row 2.9 and 2.1 both become 2, so neither is greater. In
// the shift row the count 33 is masked to 1, and 1 shifted by 1 gives 2.
TEST(ZymInterpreter, BinaryActionsConvertTheirOperandsByKind) {
  struct Case {
    const char* what;
    std::uint8_t op;
    // Operands are stored as makers, not values, because the table is built before any player
    // exists; each maker is called once its case has a Script. b is the lower operand and a the
    // top one, so Subtract with b = 10 and a = 4 gives b - a = 6.
    ZymValue* (*b)();
    ZymValue* (*a)();
    std::uint32_t tag;
    const char* text;
  } cases[] = {
      {"Equals within 0.001", 0x0E, [] { return n(1); }, [] { return n(1.0005f); }, ZymValueType_Boolean, "true"},
      {"Equals2 ignores case", 0x49, [] { return s("ABC"); }, [] { return s("abc"); }, ZymValueType_Boolean, "true"},
      {"Equals2 both undefined", 0x49, u, u, ZymValueType_Boolean, "true"},
      {"Equals2 one undefined", 0x49, u, [] { return i(0); }, ZymValueType_Boolean, "false"},
      {"Equals2 string and boolean", 0x49, [] { return s("1"); }, [] { return b(true); }, ZymValueType_Boolean, "false"},
      {"Equals2 integer and number", 0x49, [] { return i(2); }, [] { return n(2.0005f); }, ZymValueType_Boolean, "true"},
      {"StringEquals keeps case", 0x13, [] { return s("ABC"); }, [] { return s("abc"); }, ZymValueType_Boolean, "false"},
      {"StrictEquals of two texts compares numbers", 0x66, [] { return s("abc"); }, [] { return s("xyz"); }, ZymValueType_Boolean, "true"},
      {"StrictEquals integer and number", 0x66, [] { return i(1); }, [] { return n(1); }, ZymValueType_Boolean, "false"},
      {"Less2 integer and number", 0x48, [] { return i(2); }, [] { return n(2.5f); }, ZymValueType_Boolean, "true"},
      {"Less2 texts ignore case", 0x48, [] { return s("apple"); }, [] { return s("BANANA"); }, ZymValueType_Boolean, "true"},
      {"Greater truncates", 0x67, [] { return n(2.9f); }, [] { return n(2.1f); }, ZymValueType_Boolean, "false"},
      {"Add2 text joins", 0x47, [] { return s("1"); }, [] { return i(2); }, ZymValueType_String, "12"},
      {"Add2 integers", 0x47, [] { return i(2); }, [] { return i(3); }, ZymValueType_Integer, "5"},
      {"Add2 integers wrap", 0x47, [] { return i(2147483647); }, [] { return i(1); }, ZymValueType_Integer, "-2147483648"},
      {"Add2 booleans", 0x47, [] { return b(true); }, [] { return b(true); }, ZymValueType_Number, "2"},
      {"Add", 0x0A, [] { return s("4"); }, [] { return i(3); }, ZymValueType_Number, "7"},
      {"Subtract", 0x0B, [] { return n(10); }, [] { return n(4); }, ZymValueType_Number, "6"},
      {"Multiply", 0x0C, [] { return n(2.5f); }, [] { return i(4); }, ZymValueType_Number, "10"},
      {"Divide", 0x0D, [] { return n(9); }, [] { return n(2); }, ZymValueType_Number, "4.500000"},
      {"Divide by 0", 0x0D, [] { return n(9); }, [] { return n(0); }, ZymValueType_Undefined, ""},
      {"Modulo keeps the sign of b", 0x3F, [] { return n(-7); }, [] { return n(3); }, ZymValueType_Number, "-1"},
      {"Modulo by 0", 0x3F, [] { return n(7); }, [] { return i(0); }, ZymValueType_Undefined, ""},
      {"Less", 0x0F, [] { return n(1); }, [] { return n(2); }, ZymValueType_Boolean, "true"},
      {"And", 0x10, [] { return n(1); }, [] { return n(0); }, ZymValueType_Boolean, "false"},
      {"Or", 0x11, [] { return n(0); }, [] { return n(3); }, ZymValueType_Boolean, "true"},
      {"StringAdd", 0x21, [] { return s("ab"); }, [] { return i(7); }, ZymValueType_String, "ab7"},
      {"BitAnd", 0x60, [] { return i(12); }, [] { return i(10); }, ZymValueType_Integer, "8"},
      {"BitOr", 0x61, [] { return i(12); }, [] { return i(10); }, ZymValueType_Integer, "14"},
      {"BitXor", 0x62, [] { return i(12); }, [] { return i(10); }, ZymValueType_Integer, "6"},
      {"BitLShift masks the count", 0x63, [] { return i(1); }, [] { return i(33); }, ZymValueType_Integer, "2"},
      {"BitRShift is arithmetic", 0x64, [] { return i(-8); }, [] { return i(1); }, ZymValueType_Integer, "-4"},
  };
  // Every case gets its own player, so stack contents left by one case cannot reach the next.
  for (const Case& c : cases) {
    Script r;
    ActionAsm a;
    // A braced list is evaluated and pushed from left to right, which puts b below a. Swapping
    // them would turn 9 / 2 into 2 / 9.
    a.push({c.b(), c.a()}).op(c.op);
    ASSERT_TRUE(r.run(a)) << c.what;
    // Exactly one value shows that both operands were popped and one result was pushed. This holds
    // for division and modulo by 0 too, where the result is undefined but still takes a stack
    // entry.
    EXPECT_EQ(r.ctx.valueCount, 1) << c.what;
    EXPECT_EQ(r.topTag(), c.tag) << c.what;
    EXPECT_EQ(r.topText(), c.text) << c.what;
  }
}

// Conversions to integer do not fail: NaN gives 0 and 1e12 is clamped to 2147483647. Adding 1 to
// the integer 2147483647 wraps instead of clamping, while the text "1" is incremented as a number.
// The random rows use only arguments whose one possible result is 0, so the test stays
// deterministic.
TEST(ZymInterpreter, UnaryActionsAndRegisters) {
  struct Case {
    const char* what;
    ZymValue* (*v)();
    std::uint8_t op;
    std::uint32_t tag;
    const char* text;
  } cases[] = {
      {"Not", [] { return n(0); }, 0x12, ZymValueType_Boolean, "true"},
      {"ToInteger of NaN", [] { return n(std::nanf("")); }, 0x18, ZymValueType_Integer, "0"},
      {"ToInteger beyond range", [] { return n(1e12f); }, 0x18, ZymValueType_Integer, "2147483647"},
      {"ToNumber keeps an integer", [] { return i(4); }, 0x4A, ZymValueType_Integer, "4"},
      {"ToNumber of a text", [] { return s("2.5"); }, 0x4A, ZymValueType_Number, "2.500000"},
      {"ToString", [] { return b(false); }, 0x4B, ZymValueType_String, "false"},
      {"Increment integer wraps", [] { return i(2147483647); }, 0x50, ZymValueType_Integer, "-2147483648"},
      {"Increment text", [] { return s("1"); }, 0x50, ZymValueType_Number, "2"},
      {"Decrement", [] { return i(0); }, 0x51, ZymValueType_Integer, "-1"},
      {"RandomNumber of undefined", u, 0x30, ZymValueType_Integer, "0"},
      {"RandomNumber of 0", [] { return i(0); }, 0x30, ZymValueType_Integer, "0"},
      {"RandomNumber of 1", [] { return i(1); }, 0x30, ZymValueType_Integer, "0"},
  };
  for (const Case& c : cases) {
    Script r;
    ActionAsm a;
    a.push({c.v()}).op(c.op);
    ASSERT_TRUE(r.run(a)) << c.what;
    EXPECT_EQ(r.ctx.valueCount, 1) << c.what;
    EXPECT_EQ(r.topTag(), c.tag) << c.what;
    EXPECT_EQ(r.topText(), c.text) << c.what;
  }
  // StoreRegister keeps the stack; a register push reads it back; PushDuplicate and Pop.
  Script r;
  ActionAsm a;
  // 42 is pushed, stored in register 2 and then popped, so the 42 seen later can only come from
  // the register.
  a.integer(42).withOperands(0x87, {2}).op(0x17);
  // A register-tagged scalar names a register, and pushing it puts that register's content on the
  // stack. Register 3 was never set, so the stack becomes 42, undefined; the duplicate then adds a
  // second undefined, which makes three values.
  a.push({zymV(ZYM_newScalar(ZymValueType_Register, 2)), zymV(ZYM_newScalar(ZymValueType_Register, 3))});
  a.op(0x4C);
  ASSERT_TRUE(r.run(a));
  ASSERT_EQ(r.ctx.valueCount, 3);
  EXPECT_EQ(ZYM_toInteger(r.ctx.values[0]), 42);
  EXPECT_FALSE(zymLive(r.ctx.values[1]));  // an unset register
  EXPECT_FALSE(zymLive(r.ctx.values[2]));
}

TEST(ZymInterpreter, SkippedOpcodesPassOneByteAndIfTruncatesItsCondition) {
  Script r;
  ActionAsm a;
  // 0x14 and 0x44 touch neither the stack nor the next action.
  a.str("abc").op(0x14).op(0x44);
  // If 0.5 does not jump: "kept" is pushed; If 1 jumps over the next push.
  ActionAsm probe;
  // Measures one text push in bytes, for use as the jump distance. This relies on a text push
  // having the same size whatever its text is.
  probe.str("x");
  const std::int32_t pushSize = static_cast<std::int32_t>(probe.size());
  // The condition 0.5 truncates to 0, so control falls through to the push of "kept". The next
  // condition is 1 and its distance is counted from the end of the branch, so it lands just behind
  // the push of "skipped".
  a.num(0.5f).branch(0x9D, pushSize);
  a.str("kept");
  a.num(1).branch(0x9D, pushSize);
  a.str("skipped");
  ASSERT_TRUE(r.run(a));
  // The two values are "abc" and "kept". Both conditions were consumed by their branches, and the
  // two skipped opcodes left "abc" where it was.
  ASSERT_EQ(r.ctx.valueCount, 2);
  EXPECT_EQ(r.topText(), "kept");
}

TEST(ZymInterpreter, TraceAndFrameActionsOnTheTarget) {
  Script r;
  ActionAsm a;
  // Undefined is traced as an empty text, so the first line has nothing between the prefix and the
  // newline. Each trace consumes its value, which leaves the stack empty.
  a.undef().op(0x26).str("hello").op(0x26);
  ASSERT_TRUE(r.run(a));
  EXPECT_EQ(r.ctx.valueCount, 0);
  const auto printed = r.player.printed();
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_NE(printed[0].find("ZymTrace: \n"), std::string::npos) << printed[0];
  EXPECT_NE(printed[1].find("ZymTrace: hello\n"), std::string::npos) << printed[1];
}

TEST(ZymInterpreter, PopsAndArgumentsStopAtTheRunsOwnValues) {
  Script r;
  // A caller's value below the run: the run's pops never reach it.
  ZYM_push(&r.ctx, u());
  // The stack now holds two values of the caller, undefined and "caller", which the run must treat
  // as the floor of its own stack.
  ZymValue* callerValue = s("caller");
  ZYM_push(&r.ctx, callerValue);
  ActionAsm a;
  // Three pops are more than the caller has values, so a missing floor check would empty the
  // stack. The addition then finds only its own 1 and counts the missing operand as 0.
  a.op(0x17).op(0x17).op(0x17).num(1).op(0x0A);  // Add of 1 and nothing
  ASSERT_TRUE(r.run(a));
  // Two values of the caller plus the sum 1. The middle one is still the text "caller", which
  // converts to the integer 0.
  ASSERT_EQ(r.ctx.valueCount, 3);
  EXPECT_EQ(r.topText(), "1");
  EXPECT_EQ(ZYM_toInteger(r.ctx.values[1]), 0);
  // Raising the base to 2 leaves only values[2] to the invocation. Argument 0 is that value, and
  // argument 1 would be values[1], below the base, so it reads as undefined.
  r.ctx.base = 2;
  EXPECT_FALSE(zymLive(ZYM_arg(&r.ctx, 1)));  // below the invocation's values
  EXPECT_EQ(r.topText(), "1");
}

TEST(ZymInterpreter, EndlessLoopsAndStackOverflowAreAbandonedWithTheStacksRestored) {
  Script r;
  // Stands for a caller's value: an abandoned run must drop what it pushed itself but leave this
  // one in place.
  ZymValue* keep = s("keep");
  ZYM_push(&r.ctx, keep);
  ActionAsm loop;
  loop.str("v");
  // Branch distances count from the end of the branch, which takes 8 bytes here. Going back over
  // the branch and the push before it therefore needs the push's size plus 8, and each pass adds
  // one more "v".
  loop.branch(0x99, -static_cast<std::int32_t>(loop.size()) - 8);  // back to the push: overflows the stack
  ActionAsm endless;
  // A distance of -8 leads back to the start of this same branch, so the list loops without
  // touching the stack and only the run budget can end it.
  endless.branch(0x99, -8);
  // Taken after both lists are built, so that what building them allocated is part of the baseline
  // and a difference can only come from the runs.
  const std::int64_t liveBefore = r.player.host.liveBytes;
  for (ActionAsm* a : {&endless, &loop}) {
    EXPECT_FALSE(r.run(*a));
    ASSERT_EQ(r.ctx.valueCount, 1);
    EXPECT_EQ(r.topText(), "keep");
    // The target stack is unwound along with the value stack; otherwise the next run would begin
    // with leftover targets.
    EXPECT_EQ(r.ctx.targetCount, 0);
  }
  EXPECT_EQ(r.player.host.liveBytes, liveBefore);
  std::size_t messages = 0;
  for (const std::string& line : r.player.printed()) messages += line.find("script budget exceeded at") != std::string::npos;
  // Two runs were abandoned but one line is expected, so an overflowing stack must not add a
  // budget line of its own.
  EXPECT_EQ(messages, 1u);
  // After an abandoned run the next one runs normally.
  ActionAsm ok;
  ok.integer(7).op(0x26);
  EXPECT_TRUE(r.run(ok));
  EXPECT_NE(r.player.printed().back().find("ZymTrace: 7"), std::string::npos);
}

// Besides the budget of a single run there is one for the whole frame step, shared by the runs in
// it. Once it is used up, further runs are refused until the next step begins.
TEST(ZymInterpreter, TheFrameStepBudgetDropsTheRestOfTheQueue) {
  Script r;
  ActionAsm endless;
  endless.branch(0x99, -8);
  ZYM_beginStep(&r.ctx);
  // Ten runs of 100,000 actions use 1,000,000 in one step. Their results are ignored, since each
  // is expected to be abandoned.
  for (int k = 0; k < 10; ++k) r.run(endless);  // ten runs of 100,000 actions
  ActionAsm ok;
  ok.integer(1).op(0x26);
  // The list is only a push and a trace, so its own length cannot be the reason for the refusal:
  // the step has nothing left.
  EXPECT_FALSE(r.run(ok));
  // Beginning a new step refills the budget, and the very same list now runs.
  ZYM_beginStep(&r.ctx);
  EXPECT_TRUE(r.run(ok));
}

// A piece without "=" ends the reading, so in "a=1&b&c=3" the pair c=3 is never reached. In a
// value "+" becomes a space and %21 becomes "!", while a "%" without two hex digits behind it
// stays as it is. A piece with several "=" splits at the last one: "n=v=w" gives "n=v" and "w".
TEST(ZymInterpreter, VariableRepliesSplitAndDecode) {
  Player p;
  struct Case {
    const char* reply;
    std::vector<std::string> pairs;
  } cases[] = {
      {"a=1&b&c=3", {"a", "1"}},
      {"x=a+b%21", {"x", "a b!"}},
      {"k=50%&m=%4", {"k", "50%", "m", "%4"}},
      {"n=v=w", {"n=v", "w"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    ZymString name, value;
    ZymString_init(&name);
    ZymString_init(&value);
    for (const char* pos = c.reply; pos && *pos;) {
      pos = ZYM_nextVariablePair(pos, &name, &value);
      // Null means that no pair was read, so name and value must not be used. After the last good
      // pair the returned position has to point at the closing NUL instead, or that pair would be
      // dropped here.
      if (!pos) break;
      got.push_back(name.text);
      got.push_back(value.text);
    }
    ZymString_destroy(&name);
    ZymString_destroy(&value);
    EXPECT_EQ(got, c.pairs) << c.reply;
  }
  // The command prefix is compared with regard to case, unlike names of members and labels.
  EXPECT_TRUE(ZYM_fsCommandMatch("FSCommand:quit"));
  EXPECT_FALSE(ZYM_fsCommandMatch("FSCOMMAND:quit"));
}

TEST(ZymInterpreter, AddressesReachCommandsAndMovieLoadsButNeverLeaveTheMenuFolder) {
  Script r;
  // Texts of GetURL's operands live in low memory like the movie image.
  auto lowText = [](const char* t) {
    // The block includes the closing NUL. It belongs to the test, which frees it through the host
    // after the run.
    auto* p = static_cast<char*>(zymAllocRecord(static_cast<std::uint32_t>(std::strlen(t) + 1)));
    std::memcpy(p, t, std::strlen(t) + 1);
    return p;
  };
  std::vector<char*> texts;
  ActionAsm a;
  for (const char* url : {"FSCommand:quit", "FSCOMMAND:quit"}) {
    texts.push_back(lowText(url));
    texts.push_back(lowText("1"));
    // The operands are two 32-bit addresses, the url and then its target text. That is why the
    // texts cannot be ordinary string literals, whose addresses may not fit.
    a.withOperands(0x83, {port::toAddr32(texts[texts.size() - 2]), port::toAddr32(texts.back())});
  }
  struct Load {
    const char* url;
    const char* target;
  } loads[] = {{"FSCommand:save", "slot2"}, {"menu.SWF", "_level1"}, {"", "_level1"}, {"notes.txt", "_level1"},
               {"../secret.swf", "_level1"}, {"/etc/x.swf", "_level1"}, {"c:x.swf", "_level1"},
               {"a\\..\\b.swf", "_level1"}, {"..x/b.swf", "_level1"}};
  // The url is pushed first and the target ends on top; the action takes both, so the stack is
  // empty after the run.
  for (const Load& l : loads) a.push({s(l.url), s(l.target)}).op(0x9A);
  calllog::enable(true);
  calllog::clear();
  ASSERT_TRUE(r.run(a));
  // The log is emptied into a local copy before logging is switched off, so later tests start with
  // logging disabled.
  const std::vector<std::string> logged = calllog::take();
  calllog::enable(false);
  EXPECT_EQ(r.ctx.valueCount, 0);
  std::vector<std::string> commands, refused;
  for (const std::string& c : r.player.host.calls) {
    if (c.rfind("fscommand ", 0) == 0) commands.push_back(c);
    if (c.find("refused") != std::string::npos) refused.push_back(c);
  }
  // Both ways of giving an address, as operands and from the stack, reach the same command path.
  // "FSCOMMAND:quit" differs in case and yields no command.
  EXPECT_EQ(commands, (std::vector<std::string>{"fscommand quit 1", "fscommand save slot2"}));
  // The four are the address with a leading "..", the one with a leading slash, the one with a
  // drive letter and the one with ".." between backslashes. "notes.txt" is not among them: it
  // causes neither a refusal nor a load.
  EXPECT_EQ(refused.size(), 4u);
  std::vector<std::string> requests;
  for (const std::string& c : logged)
    if (c.rfind("ZYM_loadMovie", 0) == 0) requests.push_back(c);
  // The extension is matched without case and removed, so "menu.SWF" requests "menu". An empty
  // address is passed on as an empty name. "..x/b.swf" is allowed because ".." counts only as a
  // whole folder name.
  EXPECT_EQ(requests, (std::vector<std::string>{"ZYM_loadMovie menu", "ZYM_loadMovie \"\"", "ZYM_loadMovie ..x/b"}));
  for (char* t : texts) g_zymHost.free(t);
}

TEST(ZymInterpreter, AMovieStuckInAnEndlessLoopIsStoppedAndPlaysOn) {
  Player p;
  p.add("stuck",
        "movie 100 100 40\n"
        "frame\n  action\n    top:\n    Jump top\n  end\nend\n"
        "frame\n  action\n    Push \"alive\"\n    Trace\n  end\nend\n"
        "frame\n  action\n    Stop\n  end\nend\n");
  p.load("stuck");
  // Each update advances by one frame period of 40 ms, and four of them cover the three frames.
  for (int i = 0; i < 4; ++i) ZYM_update(40);
  std::vector<std::string> lines;
  for (const std::string& c : p.printed())
    if (c.find("budget") != std::string::npos || c.find("ZymTrace") != std::string::npos) lines.push_back(c);
  // One budget line and one trace. The Stop in the last frame matters: if the movie wrapped round
  // to its first frame, the endless loop would be reported again.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("script budget exceeded at _level0"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("ZymTrace: alive"), std::string::npos) << lines[1];
  EXPECT_EQ(g_zymPlayer->script.valueCount, 0);
}
