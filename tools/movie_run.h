// "kova-data movie run": plays a movie headless on the recording host and
// prints what its scripts say to the outside (traces, host commands).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct MovieRunInput {  // one line of an input script: "<frame>:move x y", "<frame>:key code state controller"
  std::int32_t frame = 0;
  bool move = false;
  std::int32_t a = 0, b = 0, c = 0;
};

// Parses an input script; false with the line at fault.
bool parseMovieRunInput(const std::string& text, std::vector<MovieRunInput>* out, std::string* error);

// Plays the archive (or the compiled source, for a ".movie" path) for frames
// frames, feeding the input before each frame; every trace and host command is
// appended to out, one line each. False when the movie could not be played.
bool runMovie(const std::string& path, std::int32_t frames, const std::vector<MovieRunInput>& input,
              std::vector<std::string>* out, std::string* error);

// The command: movie run FILE [--frames N] [--input SCRIPT].
int movieRunCommand(const std::vector<std::string>& args);

}  // namespace tools
