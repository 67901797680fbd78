// kova-data sfx run: loads an interface bank, hook-ups and module banks on
// the clocked output, posts events and sets variables at given times, and
// writes what was heard into a WAV file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct SfxRunAction {
  std::uint32_t ms = 0;
  bool post = true;  // else set a variable
  std::string name;
  std::vector<std::int32_t> values;  // the parameters, or the value
};
struct SfxRunSpec {
  std::string interfaceFile, hookupFile, wav;
  std::vector<std::pair<std::string, std::string>> modules;  // .abk and its stream file (or "")
  std::vector<SfxRunAction> actions;
  std::uint32_t ms = 1000;
  int rate = 22050, channels = 1;
};
// Parses "<ms>:<name>[:<v>,<v>...]".
bool parseSfxAction(const std::string& text, bool post, SfxRunAction* out);
bool runSfx(const SfxRunSpec& spec, std::string* error);

}  // namespace tools
