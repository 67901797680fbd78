// Glyphs laid out and batched per second: strings of the built-in font drawn
// through the library's renderer on the recording device (log off), and the
// layout alone (measuring).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/gfx_stage.h"
#include "gfx/font.h"

namespace {

const std::string kLine = "Kova 2004 - the match of the season, 2-1 after extra time";

void BM_GlyphsDrawn(benchmark::State& state) {
  benchgfx::GfxStage stage;
  FONT_setOps(FONT_rendererOps());
  void* font = stage.ready() ? FONT_initDefault() : nullptr;
  if (!font) {
    FONT_setOps(nullptr);
    state.SkipWithError("no recording display or font");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(FONT_drawString(font, 10, 10, kLine.c_str()));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kLine.size()));
  FONT_shutdownDefault();
  FONT_setOps(nullptr);
}

void BM_GlyphsMeasured(benchmark::State& state) {
  std::vector<std::uint16_t> text(kLine.begin(), kLine.end());
  text.push_back(0);
  void* font = FONT_load(FONT_defaultFontData(), FONT_defaultFontSize());
  float w = 0;
  for (auto _ : state) {
    FONT_measureStringW(font, text.data(), nullptr, nullptr, &w, nullptr);
    benchmark::DoNotOptimize(w);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kLine.size()));
}

BENCHMARK(BM_GlyphsDrawn);
BENCHMARK(BM_GlyphsMeasured);

}  // namespace

BENCHMARK_MAIN();
