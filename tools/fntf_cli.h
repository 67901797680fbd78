// The "fntf" commands of kova-data: make, dump and draw FNTF fonts.
#pragma once

#include <string>
#include <vector>

namespace tools {

// Runs "fntf ARGS..." (args without the word "fntf"); returns the exit
// status: 0, 1 for bad input, 2 for bad arguments.
int fntfCommand(const std::vector<std::string>& args);

}  // namespace tools
