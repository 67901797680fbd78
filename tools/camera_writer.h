// Writer of the camera preset files ("camera.dat", "replay.dat") from a
// readable source, and the "camera" commands of kova-data.
//
// The source holds one statement a line ('#' starts a comment; a name is
// written in double quotes; angles are in degrees):
//   offset "<name>" <K> <eye abs 0|1> <eye x y z> <target abs 0|1> <target x y z> <roll> <fov> <near> <far>
//   framed "<name>" <K> <eye abs 0|1> <eye x y z> <vertical third 2|3|-1> <horizontal third 0|1|-1>
//          <framing 0|1> <framing width> <roll> <fov> <near> <far>
//   grid "<name>" <K> <absolute 0|1> <nx> <nz>
//     x <nx ascending breakpoints>
//     z <nz ascending breakpoints>
//     key <eye x y z> <target x y z> <roll> <fov> <near> <far>     (nx * nz lines, row by row)
// Eye and target are in pitch units (48 to the yard); relative eyes are
// offsets from the focus point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct CameraPresetSource {
  std::string name;
  std::int32_t type = 0;
  std::int32_t kValue = 0;
  std::int32_t eyeAbsolute = 0, targetAbsolute = 0;
  float eye[3] = {}, target[3] = {};
  float rollDeg = 0, fovDeg = 0, nearPlane = 0, farPlane = 0;
  std::int32_t verticalCode = -1, horizontalCode = -1, framing = 0;
  float framingWidth = 0;
  std::int32_t absolute = 0, nx = 0, nz = 0;
  std::vector<float> xs, zs;
  std::vector<std::vector<float>> keys;  // ten values each; angles in degrees
  int line = 0;
};

// Splits a source line into words: blanks separate them, a double-quoted run
// is one word, '#' starts a comment. False for an unterminated quote.
bool splitSourceWords(const std::string& line, std::vector<std::string>* words);

bool parseCameraSource(const std::string& text, const std::string& where, std::vector<CameraPresetSource>* out,
                       std::string* error);
// The file: refuses a name over 63 characters, two names of one hash (or the
// same name twice), a grid without cells or with breakpoints out of order, and
// key values outside the 16-bit range.
bool writeCameraPresets(const std::vector<CameraPresetSource>& presets, std::vector<std::uint8_t>* out,
                        std::string* error);
bool buildCameraPresets(const std::string& sourcePath, std::vector<std::uint8_t>* out, std::string* error);

extern const char kCameraHelp[];
// Runs "camera ARGS..." (the words after "camera"); returns the exit status.
int cameraCommand(const std::vector<std::string>& args);

}  // namespace tools
