// What the LAN room asks every frame with four machines in the game and a
// full chat of 50 lines: the machine list (which also services the link and
// the LAN set-up) and the chat lines; requests per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "frontend/fe_lan.h"
#include "online/gamelink/localnet.h"
#include "platform/config.h"
#include "platform/guirequests.h"
#include "platform/memory.h"
#include "platform/wstr.h"

namespace {

struct Room {
  std::unique_ptr<Comm::LocalNet> net;
};

// A host with three joined machines (their names known from their lists) and 50 chat lines.
Room* room() {
  static Room* made = [] {
    if (!HEAP_get(0) && MEM_initDefault() == 0) return static_cast<Room*>(nullptr);
    if (!CONFIG_create()) return static_cast<Room*>(nullptr);
    auto* r = new Room{std::make_unique<Comm::LocalNet>()};
    r->net->star(4);
    Comm::GameLink& host = r->net->at(0);
    FELAN_useLink(&host, nullptr);
    GUI::gameCommand("pc_game_machine_name", "pc_machine_name=Host machine");
    GUI::gameCommand("pc_game_online_startup", "1");
    for (int i = 1; i < 4; ++i) {
      std::uint8_t entry[COMM_MACHINE_ENTRY] = {};
      std::snprintf(reinterpret_cast<char*>(entry), 32, "Machine %d", i);
      BYTES_writeLE(entry + 32, 0x0A000000u + static_cast<std::uint32_t>(i), 4);
      r->net->at(i).control(34, reinterpret_cast<std::intptr_t>(entry), sizeof entry);
    }
    System::KovaString reply;
    for (int i = 0; i < 10; ++i) {
      r->net->steps(5);
      GUI::dataRequest("pc_data_network_machines", reply);
    }
    GUI::gameCommand("pc_game_network_chat_startup", "1");
    for (int i = 0; i < 50; ++i)
      GUI::gameCommand("pc_game_network_chat", ("pc_chat_message=line " + std::to_string(i)).c_str());
    return r;
  }();
  return made;
}

void ask(benchmark::State& state, const char* request) {
  if (!room()) {
    state.SkipWithError("no heap");
    return;
  }
  System::KovaString reply;
  for (auto _ : state) {
    reply.assign("");
    GUI::dataRequest(request, reply);
    benchmark::DoNotOptimize(reply.c_str());
  }
  state.counters["requests/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MachinesOfFour(benchmark::State& state) { ask(state, "pc_data_network_machines"); }
BENCHMARK(BM_MachinesOfFour);

void BM_ChatOfFiftyLines(benchmark::State& state) { ask(state, "pc_data_network_chat"); }
BENCHMARK(BM_ChatOfFiftyLines);

}  // namespace

BENCHMARK_MAIN();
