// The "anim" commands of kova-data: listing a sequence bank, checking a data
// set's clip library, drawing a clip's contact sheet.
#pragma once

#include <string>
#include <vector>

namespace tools {

// Their lines of the tool's help text.
extern const char kAnimHelp[];
// Runs "anim ARGS..." (the words after "anim"); returns the exit status.
int animCommand(const std::vector<std::string>& args);

}  // namespace tools
