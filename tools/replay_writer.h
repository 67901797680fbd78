// Writer of the replay scripts "replayz.bin" (read by
// src/present/replay_script.cpp) from a readable source.
//
// The source (data-src/present/replayscripts.txt), '#' starting a comment:
//   angles <camera preset source>     the 64 angle names, in order, are the
//                                     names of the presets of that source
//                                     (the source of "replay.dat")
//   script <category 0-6>             starts a script
//   when <categories> <zones>         one condition, oldest event first: a
//                                     comma list of log categories (0-25) and
//                                     "any" or a zone mask (0x...)
//   <op> [a1] [a2]                    an instruction by name: end, seek, back,
//                                     playto, playbefore, playend, cut, focus,
//                                     speed, ramp, playfor, transition,
//                                     sketch, event. seek, playto and
//                                     playbefore take categories as a1; cut
//                                     takes a quoted angle name; speeds may be
//                                     written as factors ("0.5x" = 0x8000).
// Every script ends with "end"; at most 50 scripts, 10 conditions and 50
// instructions each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

bool writeReplayScripts(const std::string& text, const std::vector<std::string>& angleNames,
                        std::vector<std::uint8_t>* out, std::string* error);
// Reads the source below the source folder and the preset source it names.
bool buildReplayScripts(const std::string& sourceFolder, const std::string& source, std::vector<std::uint8_t>* out,
                        std::string* error);

}  // namespace tools
