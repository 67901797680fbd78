// The "coll" commands of kova-data: writing the stadium collision files of a
// board list, and checking and listing one file as the match reads it.
#pragma once

#include <string>
#include <vector>

namespace tools {

// Their lines of the tool's help text.
extern const char kCollHelp[];
// Runs "coll ARGS..." (the words after "coll"); returns the exit status.
int collCommand(const std::vector<std::string>& args);

}  // namespace tools
