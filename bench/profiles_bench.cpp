// The profile and controller screens' polled requests: the task list of a
// profile (80 tasks with their rewards) and one poll of the controller
// set-up's wait for a key (every scan code looked at, none down), per second.
#include <benchmark/benchmark.h>

#include "db/profiles.h"
#include "platform/config.h"
#include "platform/guirequests.h"
#include "platform/inputcmd.h"
#include "platform/memory.h"

namespace {

bool setUp() {
  static const bool ok = [] {
    if (MEM_initDefault() == 0 || !CONFIG_create()) return false;
    GUI::Profile profile;
    profile.makeDefault();
    profile.awards[27] = 1;
    GUI::ProfileManager::instance()->addProfile(profile);
    INPUTSYS_control(0, nullptr, 0);
    InputDeviceDescriptor keyboard;
    keyboard.controllerType = 1;
    return INPUTSYS_addDevice(keyboard) == 0;
  }();
  return ok;
}

void request(benchmark::State& state, const char* text) {
  if (!setUp()) {
    state.SkipWithError("no heap, configuration or input system");
    return;
  }
  System::KovaString reply;
  for (auto _ : state) {
    GUI::dataRequest(text, reply);
    benchmark::DoNotOptimize(reply.c_str());
  }
  state.counters["requests/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ProfileDetail(benchmark::State& state) { request(state, "data_profile_detail?ProfileID=1"); }
BENCHMARK(BM_ProfileDetail);

void BM_ControlMapWaiting(benchmark::State& state) { request(state, "controlmap_waiting?controllerIndex=1&index=3"); }
BENCHMARK(BM_ControlMapWaiting);

}  // namespace

BENCHMARK_MAIN();
