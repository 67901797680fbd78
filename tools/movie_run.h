// "kova-data movie run": plays a movie headless on the recording host and
// prints what its scripts say to the outside (traces, host commands).
#pragma once

#include <cstdint>
#include <map>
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
// frames, feeding the input before each frame and drawing after it; every
// trace, host command, loadVariables request, extern read or write, text
// texture made for an edit text and move of the focus ("focus PATH") is
// appended to out, one line each. A loadVariables request for an address in replies gets that text, any
// other an empty one. False when the movie could not be played.
bool runMovie(const std::string& path, std::int32_t frames, const std::vector<MovieRunInput>& input,
              std::vector<std::string>* out, std::string* error,
              const std::map<std::string, std::string>& replies = {});

// The command: movie run FILE [--frames N] [--input SCRIPT] [--reply ADDRESS=TEXT]...
int movieRunCommand(const std::vector<std::string>& args);

}  // namespace tools
