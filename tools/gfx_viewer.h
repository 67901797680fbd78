// The graphics viewer (kova-gfxview): the demo model of the data set drawn by
// the graphics library on the game's back-end, textured, lit and fogged, its
// figure walking a circle and nodding, a fountain of particles over the box,
// a title in the data set's large font and a status line in the built-in
// 8 x 8 font. It runs in a window (window mode 1, or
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
class ViewPort;
struct Matrix4;
}  // namespace VEXL
class DynamicLoader;
class ParticleSystem;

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
  bool LoadFonts(const std::string& data, std::string* error);
  void EmitParticles();

  ViewerOptions options_;
  std::unique_ptr<VEXL::Library> library_;
  VEXL::Display* display_ = nullptr;
  std::unique_ptr<DynamicLoader> loader_;
  std::uint8_t* object_ = nullptr;
  VEXL::ViewPort* viewport_ = nullptr;
  std::uint8_t* fonts_ = nullptr;   // the font archive; the title font lives in it
  void* titleFont_ = nullptr;       // "large.fnt"
  void* builtInFont_ = nullptr;
  std::uint32_t builtInColour_ = 0;  // the built-in font's colour before the viewer's, put back at the end
  std::unique_ptr<ParticleSystem> particles_;
  std::uint32_t random_ = 1;        // the fountain's own generator, seeded at Init
  bool videoUp_ = false, heapOwned_ = false;
  int frame_ = 0;
};

}  // namespace tools
