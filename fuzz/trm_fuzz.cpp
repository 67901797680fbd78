// Competition scripts and the career table from untrusted files: the input
// is checked as a script, read as the career table, and built into a season
// (as the country script of a league key) that is then played to its end.
// Every count, offset, operand and date must be checked against the bytes and
// the season's capacities: a bad script is refused, never read outside.
#include <cstdint>
#include <cstring>
#include <string>

#include "competitions/tm_control.h"
#include "competitions/tm_random.h"
#include "competitions/tm_season.h"
#include "competitions/tm_teamselect.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace {

const std::uint8_t* g_data = nullptr;
std::size_t g_size = 0;

void* loadInput(const char*, std::int32_t* size) {
  void* block = MEM_alloc("fuzz input", static_cast<std::int32_t>(g_size + 1), 0);
  if (!block) return nullptr;
  if (g_size) std::memcpy(block, g_data, g_size);
  *size = static_cast<std::int32_t>(g_size);
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TM::TmControlImpl* control = [] {
    if (MEM_initDefault() == 0) return static_cast<TM::TmControlImpl*>(nullptr);
    PRINT_setDevice(PRINT_DEVICE_CONSOLE, false);
    TM::setFileLoader(loadInput);
    // Teams in every list, so that every source has some to take.
    TM::TeamSelect* select = TM::TeamSelect::instance();
    select->setSkipBuild(true);
    for (int list = 0; list < TM::TeamSelect::LISTS; ++list) {
      std::int32_t ids[TM::TeamSelect::LIST_ROOM];
      for (int i = 0; i < TM::TeamSelect::LIST_ROOM; ++i) ids[i] = 1000 * (list + 1) + i;
      select->setList(list, TM::TeamSelect::LIST_ROOM, ids, 0);
    }
    return TM::TmControlImpl::create();
  }();
  if (!control) return 0;
  g_data = data;
  g_size = size;
  std::string error;
  TM::checkScript(data, size, "input", &error);
  TM::xTable::instance()->read(data, size, &error);
  // The first block as a league key's, the first two as a career's.
  const std::uint32_t seeds[6] = {1, 2, 3, 4, 5, 6};
  for (int mode : {1, 2}) {
    TM::TeamSelect::instance()->select(13, mode);
    control->clear();
    control->controlledCount = 1;
    control->controlled[0] = 1000;
    control->competitionCount = mode == 1 ? 1 : 2;
    control->competitions[0] = {0, 0, 0, 0};
    control->competitions[1] = {1, 0, 4, 0};
    TM::Random::instance()->seed(0, seeds);
    TM::Random::instance()->seed(1, seeds);
    TM::Season* season = TM::Season::create(control);
    if (!season) continue;
    for (int n = 0; season->currentMatch() >= 0 && n < TM::Season::MAX_MATCHES; ++n) {
      TM::Fixture f;
      std::memset(&f, 0, sizeof f);
      season->applyResult(&f, season->currentMatch(), false);
    }
    season->buildRoundIndex(0);
    std::int32_t counts[6];
    season->outlook(1000, counts);
    TM::Season::destroy(season);
  }
  return 0;
}
