// The movie player's speed: frame steps of a movie of 500 instances in
// nested sprites, drawing a 300-instance menu on the recording host,
// member-table finds, String split and Array sort of 1,000 elements.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tools/action_asm.h"
#include "tools/movie_host.h"
#include "tools/movie_source.h"
#include "tools/movie_writer.h"
#include "zym/builtins.h"
#include "zym/members.h"
#include "zym/objects.h"
#include "zym/names.h"
#include "zym/player.h"

namespace {

// 20 rows of a sprite holding 24 moving boxes, inside one holder: 500 instances.
std::string nestedMovie() {
  // The table places 20 rows of 24 boxes: 480 boxes and 20 row sprites. The eight frames of a row
  // keep its boxes in motion while the movie steps.
  std::string s = "movie 855 480 33\nshape box rect 0 0 8 8 0xFF40A0FF\nsprite row\n";
  for (int f = 0; f < 8; ++f) {
    s += "  frame\n";
    for (int i = 0; i < 24; ++i) {
      const std::string depth = std::to_string(i + 1);
      // Frame 0 places a box at each depth and later frames move what is there: in frame 3 the box
      // at depth 5 goes to 43, 3.
      s += f == 0 ? "    place " + depth + " box at " + std::to_string(i * 10) + " 0\n"
                  : "    move " + depth + " at " + std::to_string(i * 10 + f) + " " + std::to_string(f) + "\n";
    }
    s += "  end\n";
  }
  s += "end\nsprite table\n  frame\n";
  for (int r = 0; r < 20; ++r) s += "    place " + std::to_string(r + 1) + " row at 0 " + std::to_string(r * 12) + "\n";
  s += "  end\nend\nframe\n  place 1 table\n  place 2 box\n  place 3 box\n  place 4 box\n  place 5 box\nend\n";
  return s;
}

// Compiles a movie source, starts the player on the host and loads it into
// level 0; false (with the benchmark told why) when the source is refused.
bool startMovie(benchmark::State& state, const std::string& text, tools::MovieHost& host) {
  tools::MovieSource source;
  tools::MovieFiles files;
  std::string error;
  if (!tools::parseMovieSource(text, "bench", &source, &error) || !tools::writeMovie(source, &files, &error)) {
    // Refusal comes before ZYM_init, so a caller that gets false returns without ZYM_shutdown.
    state.SkipWithError(error.c_str());
    return false;
  }
  host.logDrawing = false;
  host.addMovie("bench", files.image, files.constFile);
  ZYM_init();
  ZYM_loadMovie("bench", "_level0");
  ZYM_update(0);
  return true;
}

void BM_FrameStep500Instances(benchmark::State& state) {
  tools::MovieHost host;
  if (!startMovie(state, nestedMovie(), host)) return;
  for (auto _ : state) {
    ZYM_stepFrames(33);
    // The host records calls, so the list is emptied each time to stop it growing with the
    // iteration count.
    host.calls.clear();
  }
  ZYM_shutdown();
}
BENCHMARK(BM_FrameStep500Instances);

void BM_MemberFind(benchmark::State& state) {
  tools::MovieHost host;
  ZYM_init();
  ZymMemberTable table;
  ZYM_membersCreate(&table, 4);
  std::string names[64];
  for (int i = 0; i < 64; ++i) {
    names[i] = "member" + std::to_string(i);
    ZymValue* v = ZYM_newInteger(i);
    // This reference covers the time until the table has the value; after the release the finds
    // rely on the table to keep it.
    ZYM_valueRetain(v);
    ZYM_membersSet(&table, names[i].c_str(), v);
    ZYM_valueRelease(v);
  }
  int i = 0;
  for (auto _ : state) {
    // The mask cycles through the 64 names, which works because 64 is a power of two: i = 70 looks
    // up member6.
    benchmark::DoNotOptimize(ZYM_membersFind(&table, names[i & 63].c_str()));
    ++i;
  }
  ZYM_membersDestroy(&table);
  ZYM_shutdown();
}
BENCHMARK(BM_MemberFind);

// Makes a push operand that names register r, so the script reads the register when it runs and
// not while the code is assembled.
ZymValue* reg(std::uint32_t r) { return zymV(ZYM_newScalar(ZymValueType_Register, r)); }
ZymValue* text(const char* t) { return zymV(ZYM_newString(t)); }

// The end of the operand block of an opcode written at position p.
std::int32_t operandEnd(std::size_t p) { return static_cast<std::int32_t>(((p + 4) & ~std::size_t{3}) + 4); }

// A counting loop in register 0 up to 1000 that also adds the count into a
// member of an object in register 1: compare, branch, member read and write,
// add, store.
void BM_ScriptArithmeticAndMemberLoop(benchmark::State& state) {
  tools::MovieHost host;
  ZYM_init();
  {
    // This copy of the loop body is never run; only its size is used, to work out the forward
    // branch before the body is written into a. The three lines that repeat it further down must
    // stay identical, or the branch lands in the wrong place.
    tools::ActionAsm body;  // starts on a 4-byte boundary, as it will in the list
    body.push({reg(1), text("n"), reg(1), text("n")}).op(0x4E);  // o, "n", o.n
    body.push({reg(0)}).op(0x47).op(0x4F);                       // o.n = o.n + r0
    body.push({reg(0), ZYM_newInteger(1)}).op(0x47).withOperands(0x87, {0}).op(0x17);
    tools::ActionAsm a;
    a.integer(0).withOperands(0x87, {0}).op(0x17);
    a.integer(0).op(0x43).withOperands(0x87, {1}).op(0x17);  // r1 = a new object
    const std::size_t head = a.size();
    a.push({reg(0), ZYM_newInteger(1000)}).op(0x48).op(0x12);  // Less2, Not
    // Position of the closing jump: the end of the forward branch's operand, plus the body. If the
    // branch sits at 41, its operand ends at 48, and a 60-byte body puts the jump at 108.
    const std::size_t jumpAt = static_cast<std::size_t>(operandEnd(a.size())) + body.size();
    // Branch offsets count from the end of the operand. Leaving the loop skips the body and the
    // jump with its operand: with the numbers above, 60 + (116 - 108) = 68, and 48 + 68 = 116 is
    // the first byte after the jump.
    a.branch(0x9D, static_cast<std::int32_t>(body.size()) + operandEnd(jumpAt) - static_cast<std::int32_t>(jumpAt));
    a.push({reg(1), text("n"), reg(1), text("n")}).op(0x4E);
    a.push({reg(0)}).op(0x47).op(0x4F);
    a.push({reg(0), ZYM_newInteger(1)}).op(0x47).withOperands(0x87, {0}).op(0x17);
    // A negative offset, back from the end of this operand to the loop test: head 20 and end 116
    // give -96.
    a.branch(0x99, static_cast<std::int32_t>(head) - operandEnd(a.size()));
    const std::uint8_t* code = a.code();
    ZymScriptContext& ctx = g_zymPlayer->script;
    ZymValue* target = zymV(zymLevel(0, true));
    std::int64_t actions = 0;
    for (auto _ : state) {
      ZYM_beginStep(&ctx);
      ZYM_runActions(&ctx, code, target);
      // Counts the actions the script step used, so the item rate is actions per second rather
      // than loops.
      actions += ctx.stepUsed;
    }
    ZymValue* sum = ZYM_membersFind(ZYM_membersOf(ctx.registers[1]), "n");
    // The script clears register 0 and makes a new object on every run, so the last run alone
    // gives the sum 0 + 1 + ... + 999 = 499500.
    if (ZYM_toInteger(ctx.registers[0]) != 1000 || ZYM_toInteger(sum) != 499500)
      state.SkipWithError("the loop did not count to 1000");
    state.SetItemsProcessed(actions);
  }
  ZYM_shutdown();
}
BENCHMARK(BM_ScriptArithmeticAndMemberLoop);

// The value of "menu.list.count": two sprites walked, a member found.
void BM_GetVariableThreeSegmentPath(benchmark::State& state) {
  tools::MovieSource source;
  tools::MovieFiles files;
  std::string error;
  const char* movie = R"(
movie 100 100 40
shape box rect 0 0 8 8 0xFF40A0FF
sprite list
  frame
    place 1 box
  end
end
sprite menu
  frame
    place 1 list name list
  end
end
frame
  place 1 menu name menu
end
)";
  if (!tools::parseMovieSource(movie, "bench", &source, &error) || !tools::writeMovie(source, &files, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  tools::MovieHost host;
  host.addMovie("bench", files.image, files.constFile);
  ZYM_init();
  ZYM_loadMovie("bench", "_level0");
  ZYM_update(0);
  ZYM_update(40);
  ZymValue* root = zymV(zymLevel(0, false));
  ZymValue* count = ZYM_newInteger(12);
  ZYM_valueRetain(count);
  // Sets the member through the same path the loop reads, so that there is something to find.
  ZYM_setVariable(root, nullptr, "menu.list.count", count, ZYM_ASSIGN);
  ZYM_valueRelease(count);
  ZymValue* first = ZYM_getVariable(root, nullptr, "menu.list.count", ZYM_LOOKUP_VARIABLE);
  const bool found = ZYM_toInteger(first) == 12;
  ZYM_valueRelease(first);
  std::uint32_t tags = 0;
  for (auto _ : state) {
    ZymValue* v = ZYM_getVariable(root, nullptr, "menu.list.count", ZYM_LOOKUP_VARIABLE);
    // Adding up the tags checks the reads at little cost: the total must be the iteration count
    // times the integer tag.
    tags += zymTag(v);
    ZYM_valueRelease(v);
  }
  if (tags != state.iterations() * ZymValueType_Integer) state.SkipWithError("a read found something else");
  if (!found) state.SkipWithError("menu.list.count was not found");
  state.SetItemsProcessed(state.iterations());
  ZYM_shutdown();
}
BENCHMARK(BM_GetVariableThreeSegmentPath);

// A menu of 300 instances: 10 rows of a sprite holding 10 buttons, 10 edit
// texts bound to variables and 10 shapes; one ZYM_render walks all of it.
void BM_Render300InstanceMenu(benchmark::State& state) {
  std::string s =
      "movie 640 480 40\nshape plate rect 0 0 40 20 0xFF304080\nshape lit rect 0 0 40 20 0xFF6080C0\n"
      "font sans \"Sans\"\n  glyph \"a\" plate 0.5\nend\nedittext field 0 0 40 10 sans 12 0xFFFFFFFF var label\n"
      "button key\n  record 1 plate\n  record 6 lit\n  record 8 plate\nend\nsprite row\n  frame\n";
  // Depths 1, 11 and 21 start the three groups, so no item takes another's place within the row.
  for (int i = 1; i <= 10; ++i) s += "    place " + std::to_string(i) + " key name b" + std::to_string(i) + "_1 at " +
                                     std::to_string(44 * i) + " 0\n";
  for (int i = 1; i <= 10; ++i) s += "    place " + std::to_string(10 + i) + " field at " + std::to_string(44 * i) + " 22\n";
  for (int i = 1; i <= 8; ++i) s += "    place " + std::to_string(20 + i) + " plate at " + std::to_string(44 * i) + " 34\n";
  // The row's action fills label, the variable the edit texts are bound to.
  s += "    action { label = 'entry' }\n  end\nend\nframe\n";
  for (int r = 1; r <= 10; ++r) s += "  place " + std::to_string(r) + " row at 0 " + std::to_string(40 * r) + "\n";
  s += "end\n";
  tools::MovieHost host;
  if (!startMovie(state, s, host)) return;
  ZYM_update(40);
  ZYM_render();
  // One drawing before timing confirms the set-up: 10 rows of 10 buttons give 100.
  if (g_zymPlayer->renderCount != 100) state.SkipWithError("the menu did not draw its 100 buttons");
  for (auto _ : state) {
    ZYM_render();
    host.calls.clear();
  }
  state.SetItemsProcessed(state.iterations());
  ZYM_shutdown();
}
BENCHMARK(BM_Render300InstanceMenu);

// Calls a built-in method of a value with one argument; the result (one
// reference) or null.
ZymValue* callMethod(ZymValue* self, const char* name, ZymValue* argument) {
  ZymScriptContext& ctx = g_zymPlayer->script;
  ZymValue* method = zymBuiltinGet(self, name);
  // The stack height before the call; whatever lies above it afterwards comes from the call and is
  // popped.
  const std::int32_t depth = ctx.valueCount;
  if (argument) ZYM_push(&ctx, argument);
  ZYM_callFunction(&ctx, self, method, argument ? 1 : 0);
  ZymValue* result = ctx.valueCount > depth ? ctx.values[ctx.valueCount - 1] : nullptr;
  // The reference is taken before the pops, since they may drop the stack's own; the caller must
  // release it.
  ZYM_valueRetain(result);
  while (ctx.valueCount > depth) ZYM_pop(&ctx);
  ZYM_valueRelease(method);
  return result;
}

void BM_StringSplit1000(benchmark::State& state) {
  tools::MovieHost host;
  ZYM_init();
  std::string joined;
  // 7919 and 1000 share no factor, so this gives each number from 0 to 999 once in a fixed
  // shuffled order: 0, 919, 838 and so on.
  for (int i = 0; i < 1000; ++i) joined += (i ? "," : "") + std::to_string(i * 7919 % 1000);
  ZymValue* textValue = zymV(ZYM_newString(joined.c_str()));
  ZymValue* comma = zymV(ZYM_newString(","));
  ZYM_valueRetain(textValue);
  ZYM_valueRetain(comma);
  std::int32_t length = 0;
  for (auto _ : state) {
    ZymValue* parts = callMethod(textValue, "split", comma);
    length = zymIs(parts, ZymValueType_Array) ? reinterpret_cast<ZymArrayValue*>(parts)->length : 0;
    ZYM_valueRelease(parts);
  }
  if (length != 1000) state.SkipWithError("split did not give 1,000 pieces");
  state.SetItemsProcessed(state.iterations() * 1000);
  ZYM_valueRelease(comma);
  ZYM_valueRelease(textValue);
  ZYM_shutdown();
}
BENCHMARK(BM_StringSplit1000);

// The default order on 1,000 texts, filled afresh in the same shuffled
// order each time.
void BM_ArraySort1000(benchmark::State& state) {
  tools::MovieHost host;
  ZYM_init();
  std::vector<ZymValue*> items;
  for (int i = 0; i < 1000; ++i) {
    items.push_back(zymV(ZYM_newString(("item" + std::to_string(i * 7919 % 1000)).c_str())));
    // These references keep the texts alive across refills, whatever the array drops when slots
    // are overwritten.
    ZYM_valueRetain(items.back());
  }
  ZymValue* array = zymNewArray();
  ZYM_valueRetain(array);
  bool ordered = true;
  for (auto _ : state) {
    // Sorting changes the array in place, so it is refilled each time; otherwise later iterations
    // would sort ordered input. The refill is part of the measured time.
    for (int i = 0; i < 1000; ++i) zymArraySet(array, i, items[static_cast<std::size_t>(i)]);
    ZymValue* result = callMethod(array, "sort", nullptr);
    ZYM_valueRelease(result);
  }
  ZymString a, b;
  ZymString_init(&a);
  ZymString_init(&b);
  for (int i = 1; i < 1000 && ordered; ++i) {
    ZYM_toText(zymArrayGet(array, i - 1), &a);
    ZYM_toText(zymArrayGet(array, i), &b);
    // The order is by characters, not by number: item10 comes before item2.
    ordered = std::string(a.text) <= std::string(b.text);
  }
  ZymString_destroy(&a);
  ZymString_destroy(&b);
  if (!ordered) state.SkipWithError("sort left the texts out of order");
  state.SetItemsProcessed(state.iterations() * 1000);
  ZYM_valueRelease(array);
  for (ZymValue* v : items) ZYM_valueRelease(v);
  ZYM_shutdown();
}
BENCHMARK(BM_ArraySort1000);

}  // namespace

BENCHMARK_MAIN();
