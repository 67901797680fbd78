#include "platform/input_placeholder.h"

#include "shell/calllog.h"

namespace {
std::int32_t g_mode = 0;
constexpr int kMachines = 4;
constexpr int kPads = 8;
std::int32_t g_sides[kMachines][kPads] = {
    {2, 2, 2, 2, 2, 2, 2, 2}, {2, 2, 2, 2, 2, 2, 2, 2}, {2, 2, 2, 2, 2, 2, 2, 2}, {2, 2, 2, 2, 2, 2, 2, 2}};
}  // namespace

std::intptr_t INPUTSYS_control(std::int32_t command, void*, std::intptr_t value) {
  calllog::recordf("INPUTSYS_control %d", command);
  if (command == 8) g_mode = static_cast<std::int32_t>(value);
  return 0;
}
std::int32_t INPUTSYS_mode() { return g_mode; }

std::int32_t INPUTSEL_addPad(std::int32_t machine, std::int32_t side, std::int32_t pad) {
  calllog::recordf("INPUTSEL_addPad %d %d %d", machine, side, pad);
  if (machine < 0 || machine >= kMachines || pad < 0 || pad >= kPads || side < 0 || side > 1) return 0;
  g_sides[machine][pad] = side;
  return pad;
}

void INPUTSEL_removeAllPad() {
  calllog::record("INPUTSEL_removeAllPad");
  for (auto& machine : g_sides)
    for (std::int32_t& side : machine) side = 2;
}

std::int32_t INPUTSEL_padSideOnMachine(std::int32_t machine, std::int32_t pad) {
  if (machine < 0 || machine >= kMachines || pad < 0 || pad >= kPads) return 2;
  return g_sides[machine][pad];
}
