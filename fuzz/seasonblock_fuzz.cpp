// Season blocks from untrusted save files: every count, index, kind, team
// list and table image of a block is checked before anything changes; a bad
// block is refused with the running competition left as it was, a good one
// is played on for a few matches and saved again.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "competitions/tm_control_facade.h"
#include "competitions/tm_random.h"
#include "db/loaders.h"
#include "platform/config.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace {

// "data\cmn\fe\x.trm" from the data set the build wrote.
void* loadData(const char* path, std::int32_t* size) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p.rfind("data/", 0) != 0) return nullptr;
  std::FILE* f = std::fopen((std::string(KOVA_GAME_DATA) + "/" + p.substr(5)).c_str(), "rb");
  if (!f) return nullptr;
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  void* block = MEM_alloc("fuzz file", static_cast<std::int32_t>(bytes.size() + 1), 0);
  if (!block) return nullptr;
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  *size = static_cast<std::int32_t>(bytes.size());
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TM::CompetitionControl* control = []() -> TM::CompetitionControl* {
    if (MEM_initDefault() == 0) return nullptr;
    PRINT_setDevice(PRINT_DEVICE_CONSOLE, false);
    CONFIG_create();
    FILESYS_init(0, 0);
    CONFIG_setString("DB_NAME", KOVA_GAME_DATA "/cmn/kova.db");
    DB::PELUX::setLanguage(KOVA_GAME_DATA "/cmn/fe/eng.db");
    TM::setFileLoader(loadData);
    TM::CompetitionControl* c = TM::CompetitionControl::instance();
    c->setModeByName("season");
    const std::int32_t team = 1;
    c->start(13, &team, 1);
    return c;
  }();
  if (!control) return 0;
  // The bytes as they come (any other size is refused) and laid into a block.
  TM::SeasonBlock::read(data, static_cast<std::uint32_t>(size));
  std::vector<std::uint8_t> block(TM::SeasonBlock::SIZE, 0);
  std::memcpy(block.data(), data, size < block.size() ? size : block.size());
  if (!TM::SeasonBlock::read(block.data(), TM::SeasonBlock::SIZE)) return 0;
  for (int i = 0; i < 3; ++i) {
    TM::Fixture f;
    if (!control->simulateNext(&f, INT32_MAX)) break;
  }
  std::vector<std::uint8_t> again(TM::SeasonBlock::SIZE, 0);
  if (!TM::SeasonBlock::write(again.data(), TM::SeasonBlock::SIZE)) __builtin_trap();
  return 0;
}
