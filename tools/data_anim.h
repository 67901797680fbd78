// The animation part of the data set: the match archive "cmn/be/moai.viv" and
// the global sequence bank "cmn/be/animlist.bin" below the data folder, both
// generated (see moai_builder.h).
#pragma once

#include <string>
#include <vector>

namespace tools {

// written (when given) receives the paths of the files written. False with a
// message in error.
bool buildAnimationData(const std::string& dataFolder, std::string* error, std::vector<std::string>* written);

}  // namespace tools
