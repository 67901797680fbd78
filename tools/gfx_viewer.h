// The graphics viewer (kova-gfxview): the demo model of the data set drawn by
// the graphics library on the game's back-end, textured, lit and fogged, its
// figure walking a circle and nodding. It runs in a window (window mode 1, or
// 0 for full screen; F switches, Escape or closing ends) or offscreen for a
// number of frames, writing the last one to a PNG. The animation follows the
// frame number, so a run of N frames always ends on the same picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/png_io.h"

namespace VEXL {
class Display;
class Library;
struct Matrix4;
}  // namespace VEXL
class DynamicLoader;

namespace tools {

// Row-vector camera matrices, right-handed (the eye looks down its -z).
void lookAtRH(VEXL::Matrix4* m, const float eye[3], const float at[3]);
void perspectiveRH(VEXL::Matrix4* m, float fovY, float aspect, float zn, float zf);

struct ViewerOptions {
  int width = 1280, height = 720;
  int windowMode = 1;  // 1 windowed, 0 full screen
  bool offscreen = false;
  int frames = 0;      // 0: until the window closes
  std::string png;     // where the last frame goes, when given
  std::string data;    // the data folder; empty: "data" beside the executable
};

// Parses the command line (argv[0] excluded); false with a message for an
// unknown or malformed option.
bool parseViewerOptions(const std::vector<std::string>& args, ViewerOptions* options, std::string* error);

class GfxViewer {
 public:
  GfxViewer();
  ~GfxViewer();
  GfxViewer(const GfxViewer&) = delete;
  GfxViewer& operator=(const GfxViewer&) = delete;

  // Brings video, the library and the display up and loads the demo model.
  bool Init(const ViewerOptions& options, std::string* error);
  // Draws the next frame and presents it.
  void Frame();
  // Window mode 0 or 1 from the next frame on (the device is reset).
  bool SwitchWindowMode(int mode);
  // The back buffer as it stands, rows top first.
  bool Grab(RgbaImage* image);
  // Runs the options' loop: frames, window messages, the PNG. The exit code.
  int Run(std::string* error);
  void Shutdown();

  int frame() const { return frame_; }
  VEXL::Display* display() const { return display_; }

 private:
  void Draw();

  ViewerOptions options_;
  std::unique_ptr<VEXL::Library> library_;
  VEXL::Display* display_ = nullptr;
  std::unique_ptr<DynamicLoader> loader_;
  std::uint8_t* object_ = nullptr;
  bool videoUp_ = false, heapOwned_ = false;
  int frame_ = 0;
};

}  // namespace tools
