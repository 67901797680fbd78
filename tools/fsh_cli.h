// The "fsh" commands of kova-data: make, list and draw shape archives.
#pragma once

#include <string>
#include <vector>

namespace tools {

// Runs "fsh ARGS..." (args without the word "fsh"); returns the exit status:
// 0, 1 for bad input, 2 for bad arguments.
int fshCommand(const std::vector<std::string>& args);

}  // namespace tools
