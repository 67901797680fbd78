// The "rm" and "model" commands of kova-data: the text assembler and
// disassembler of render methods, and the model writer and its dump
// (tools/gfx_source.h, tools/gfx_dis.h).
#pragma once

#include <string>
#include <vector>

namespace tools {

// "rm asm FILE OUT", "rm dis FILE" (args without the word "rm"); the exit
// status: 0, 1 for bad input, 2 for bad arguments.
int rmCommand(const std::vector<std::string>& args);
// "model make SRC OUT", "model dump FILE".
int modelCommand(const std::vector<std::string>& args);

}  // namespace tools
