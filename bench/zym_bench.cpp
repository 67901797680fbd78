// The movie player's speed: frame steps of a movie of 500 instances in
// nested sprites, and member-table finds.
#include <benchmark/benchmark.h>

#include <string>

#include "tools/action_asm.h"
#include "tools/movie_host.h"
#include "tools/movie_source.h"
#include "tools/movie_writer.h"
#include "zym/members.h"
#include "zym/player.h"

namespace {

// 20 rows of a sprite holding 24 moving boxes, inside one holder: 500 instances.
std::string nestedMovie() {
  std::string s = "movie 855 480 33\nshape box rect 0 0 8 8 0xFF40A0FF\nsprite row\n";
  for (int f = 0; f < 8; ++f) {
    s += "  frame\n";
    for (int i = 0; i < 24; ++i) {
      const std::string depth = std::to_string(i + 1);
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

void BM_FrameStep500Instances(benchmark::State& state) {
  tools::MovieSource source;
  tools::MovieFiles files;
  std::string error;
  if (!tools::parseMovieSource(nestedMovie(), "bench", &source, &error) || !tools::writeMovie(source, &files, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  tools::MovieHost host;
  host.logDrawing = false;
  host.addMovie("bench", files.image, files.constFile);
  ZYM_init();
  ZYM_loadMovie("bench", "_level0");
  ZYM_update(0);
  for (auto _ : state) {
    ZYM_stepFrames(33);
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
    ZYM_valueRetain(v);
    ZYM_membersSet(&table, names[i].c_str(), v);
    ZYM_valueRelease(v);
  }
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ZYM_membersFind(&table, names[i & 63].c_str()));
    ++i;
  }
  ZYM_membersDestroy(&table);
  ZYM_shutdown();
}
BENCHMARK(BM_MemberFind);

// A counting loop in register 0 up to 1000: compare, branch, add, store.
void BM_ScriptArithmeticLoop(benchmark::State& state) {
  tools::MovieHost host;
  ZYM_init();
  {
    tools::ActionAsm a;
    a.integer(0).withOperands(0x87, {0}).op(0x17);  // bytes 0..20
    a.push({zymV(ZYM_newScalar(ZymValueType_Register, 0)), ZYM_newInteger(1000)});  // head at 21
    a.op(0x48).op(0x12).branch(0x9D, 28);  // Less2, Not, If past the body (ends at 40)
    a.push({zymV(ZYM_newScalar(ZymValueType_Register, 0)), ZYM_newInteger(1)}).op(0x47);
    a.withOperands(0x87, {0}).op(0x17).branch(0x99, -47);  // back to the head from 68
    const std::uint8_t* code = a.code();
    ZymScriptContext& ctx = g_zymPlayer->script;
    ZymValue* target = zymV(zymLevel(0, true));
    std::int64_t actions = 0;
    for (auto _ : state) {
      ZYM_beginStep(&ctx);
      ZYM_runActions(&ctx, code, target);
      actions += ctx.stepUsed;
    }
    if (ZYM_toInteger(ctx.registers[0]) != 1000) state.SkipWithError("the loop did not count to 1000");
    state.SetItemsProcessed(actions);
  }
  ZYM_shutdown();
}
BENCHMARK(BM_ScriptArithmeticLoop);

}  // namespace

BENCHMARK_MAIN();
