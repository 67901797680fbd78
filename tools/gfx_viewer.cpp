/*
 * Runs a small demo scene in a window or offscreen. Init brings up video, heap, graphics library,
 * display, demo object, fonts and particles in that order, each step needing the ones before it,
 * and Run then pumps messages and draws until the frame count is reached or the user quits. Motion
 * depends on the frame counter and not on a clock: camera, figure and bones follow frame_ / 60,
 * and the particles advance by a fixed 1/60 s from a fixed random seed. Init may stop halfway with
 * an error; Shutdown, which the destructor also runs, releases only what was made. Matrices take
 * row vectors, so translations sit in row 3.
 */
#include "tools/gfx_viewer.h"

#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gfx/device.h"
#include "gfx/display.h"
#include "gfx/font.h"
#include "gfx/geoprimstate.h"
#include "gfx/library.h"
#include "gfx/particle.h"
#include "gfx/rendermethod.h"
#include "gfx/viewport.h"
#include "platform/big.h"
#include "platform/memory.h"
#include "platform/objload.h"
#include "port/gfxdevice.h"
#include "port/paths.h"
#include "port/window.h"
#include "tools/fileutil.h"

namespace tools {

namespace {

// Adapters that give the graphics library the heap's allocator in the signature it expects. The
// size is narrowed to a signed 32-bit number, so one request must stay below 2 GB.
void* lowAlloc(std::size_t size, const char* tag) { return MEM_alloc(tag, static_cast<std::int32_t>(size), 0); }
void lowFree(void* p, std::size_t) { MEM_free(p); }

// Accepts a decimal number only if the whole text is used up, so "12x" and "" fail. A number too
// large for long is clamped by strtol and then fails the range check, given limits inside the
// range of int. On failure *out keeps its old value.
bool parseInt(const std::string& text, int low, int high, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < low || v > high) return false;
  *out = static_cast<int>(v);
  return true;
}

constexpr float kPi = 3.14159265f;

constexpr std::uint32_t kTitleColour = 0xFF203060u, kStatusColour = 0xFF802010u;
constexpr float kGravity = -9.8f;        // metres per second squared
constexpr int kParticlesAFrame = 6;      // about 600 live at 1.2 s to 2.2 s each

// Writes the colour straight into the font's own data at byte offset kColour, so it holds for
// every later string drawn with that font.
void setFontColour(void* font, std::uint32_t colour) {
  std::memcpy(static_cast<std::uint8_t*>(font) + FONT::kColour, &colour, 4);
}

// The fountain's particles fall under gravity.
void fall(Particle* in, Particle*, std::int32_t count, ParticleSystemExtension* system) {
  // The velocity is updated first and the position then uses the new velocity. With a step of 1/60
  // s, an upward speed of 4.0 becomes about 3.837 and the particle rises by about 0.064.
  const float dt = system->StepLength();
  for (std::int32_t i = 0; i < count; ++i) {
    Particle& p = in[i];
    p.velocity[1] += kGravity * dt;
    for (int k = 0; k < 3; ++k) p.position[k] += p.velocity[k] * dt;
    p.angle += p.spin * dt;
  }
}

}  // namespace

// Builds a right-handed view matrix whose z axis points from the target back to the eye, so the
// camera looks down its own -z. The eye must not lie straight above or below the target: x would
// then have no length and the matrix would not be a rotation.
void lookAtRH(VEXL::Matrix4* m, const float eye[3], const float at[3]) {
  float z[3] = {eye[0] - at[0], eye[1] - at[1], eye[2] - at[2]};
  const auto normalise = [](float* v) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector is left as it is instead of being divided by zero.
    if (l > 0.0f)
      for (int i = 0; i < 3; ++i) v[i] /= l;
  };
  normalise(z);
  float x[3] = {z[2], 0.0f, -z[0]};  // up (0, 1, 0) x z
  normalise(x);
  // z cross x needs no normalising, because z and x are already unit vectors at right angles. For
  // eye (0, 4.5, -9) and target (0, 1, 0), x comes out as (-1, 0, 0).
  const float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
  *m = {};
  // The axes go into the columns, which is the inverse of the camera's rotation.
  for (int i = 0; i < 3; ++i) {
    m->m[i][0] = x[i];
    m->m[i][1] = y[i];
    m->m[i][2] = z[i];
  }
  // The eye's negated distance along each axis, so that the eye itself maps to the origin.
  m->m[3][0] = -(x[0] * eye[0] + x[1] * eye[1] + x[2] * eye[2]);
  m->m[3][1] = -(y[0] * eye[0] + y[1] * eye[1] + y[2] * eye[2]);
  m->m[3][2] = -(z[0] * eye[0] + z[1] * eye[1] + z[2] * eye[2]);
  m->m[3][3] = 1.0f;
}

// Maps view depth to 0..1 after the divide by w, which is -z here. With zn 0.5 and zf 200, a point
// at z = -0.5 gives 0.50125 - 0.50125 = 0, and one at z = -200 gives 200 / 200 = 1. zn and zf must
// differ and aspect must not be zero.
void perspectiveRH(VEXL::Matrix4* m, float fovY, float aspect, float zn, float zf) {
  const float ys = 1.0f / std::tan(fovY / 2);
  *m = {};
  m->m[0][0] = ys / aspect;
  m->m[1][1] = ys;
  m->m[2][2] = zf / (zn - zf);
  m->m[2][3] = -1.0f;
  m->m[3][2] = zn * zf / (zn - zf);
}

bool parseViewerOptions(const std::vector<std::string>& args, ViewerOptions* o, std::string* error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    // Steps i onto the value, so the loop does not read it again as an option. Call it once per
    // option, and only after hasValue is known to be true.
    const auto value = [&]() -> const std::string& { return args[++i]; };
    if (a == "--offscreen") {
      o->offscreen = true;
    } else if (a == "--frames" && hasValue) {
      if (!parseInt(value(), 1, 1000000, &o->frames)) return *error = "--frames takes 1 to 1000000", false;
    } else if (a == "--png" && hasValue) {
      o->png = value();
    } else if (a == "--data" && hasValue) {
      o->data = value();
    } else if (a == "--size" && hasValue) {
      const std::string& s = value();
      // "640x480" splits at index 3 into "640" and "480". A second x stays in the height text and
      // makes parseInt refuse it.
      const std::size_t x = s.find('x');
      if (x == std::string::npos || !parseInt(s.substr(0, x), 16, 4096, &o->width) ||
          !parseInt(s.substr(x + 1), 16, 4096, &o->height))
        return *error = "--size takes WIDTHxHEIGHT, 16 to 4096 each", false;
    } else if (a == "--window-mode" && hasValue) {
      if (!parseInt(value(), 0, 1, &o->windowMode)) return *error = "--window-mode takes 0 or 1", false;
    } else {
      *error = "unknown option " + a +
               " (options: --offscreen, --frames N, --png OUT, --data DIR, --size WxH, --window-mode 0|1)";
      return false;
    }
  }
  // With frames at 0, Run ends only on a close, quit or Escape message, and an offscreen run has
  // no user to send one.
  if (o->offscreen && o->frames == 0) return *error = "--offscreen needs --frames", false;
  return true;
}

GfxViewer::GfxViewer() = default;
GfxViewer::~GfxViewer() { Shutdown(); }

bool GfxViewer::Init(const ViewerOptions& options, std::string* error) {
  options_ = options;
  // The variable must be set before videoInit, since SDL reads it when its video part starts.
  if (options.offscreen) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (!port::videoInit()) return *error = "video cannot start", false;
  videoUp_ = true;
  // Remembers whether this call started the heap, so that Shutdown tears down only a heap the
  // viewer owns.
  heapOwned_ = MEM_initDefault() != 0;
  // The allocators are in place before the library is created, so that its memory comes from the
  // heap started above.
  VEXL::SetAllocFunction(lowAlloc);
  VEXL::SetFreeFunction(lowFree);
  library_ = std::make_unique<VEXL::Library>();
  if (!VEXL::Initialize()) return *error = "the graphics library cannot start", false;
  display_ = library_->CreateDisplay();
  display_->SetTargetSize(static_cast<float>(options.width), static_cast<float>(options.height));
  display_->SetColourBits(32);
  display_->SetDepthBits(24);
  display_->SetWaitForVSync(!options.offscreen);
  display_->SetWindowMode(options.windowMode);
  display_->SetWindowName("kova-gfxview");
  if (display_->InitDevice() != 1) return *error = "the display cannot start", false;
  display_->SetFog(true, port::gfx::FOG_NONE, port::gfx::FOG_LINEAR, 8.0f, 40.0f, 1.0f);

  const std::string data = options.data.empty() ? port::executableFolder() + "/data" : options.data;
  std::vector<std::uint8_t> file;
  if (!readFile(data + "/cmn/gfx/demo.o", &file, error)) return false;
  object_ = static_cast<std::uint8_t*>(MEM_alloc("demo object", static_cast<std::int32_t>(file.size()), 0));
  if (!object_) return *error = "no memory for the demo model", false;
  std::memcpy(object_, file.data(), file.size());
  loader_ = std::make_unique<DynamicLoader>();
  // The geoprims and bones found later through loader_ come from this object, so object_ has to
  // stay allocated until the loader is unloaded.
  if (!loader_->Load(object_, static_cast<std::uint32_t>(file.size())))
    return *error = "the demo model does not load", false;
  if (!LoadFonts(data, error)) return false;

  viewport_ = display_->CreateViewPort();
  if (!viewport_) return *error = "no viewport", false;
  viewport_->SetRect(0, 0, static_cast<float>(options.width), static_cast<float>(options.height), 0, 1);
  particles_ = std::make_unique<ParticleSystem>();
  if (!particles_->Init(2048)) return *error = "no memory for the particles", false;
  particles_->SetUpdateFunction(fall);
  // Blended over the scene and hidden behind the box, without writing depth.
  VEXL::GeoPrimState state = particles_->State();
  state.SetAlphaBlendMode(1);
  state.SetDepthTestMethod(port::gfx::CMP_LESSEQUAL);
  state.SetZWriteEnable(0);
  // state is a local copy, so the three changes count only once it is handed back.
  particles_->SetState(state);
  // A fixed seed makes the drops start from the same random sequence on every run.
  random_ = 20041u;
  return true;
}

// Copies the whole archive to the heap and loads the title font from its place inside that copy.
// The copy must therefore outlive titleFont_, and Shutdown releases the font first.
bool GfxViewer::LoadFonts(const std::string& data, std::string* error) {
  std::vector<std::uint8_t> file;
  if (!readFile(data + "/cmn/gfx/fonts.big", &file, error)) return false;
  std::uint32_t offset = 0, size = 0;
  if (!BIG_findEntry(file.data(), file.size(), "large.fnt", 0, &offset, &size))
    return *error = "fonts.big holds no large.fnt", false;
  fonts_ = static_cast<std::uint8_t*>(MEM_alloc("viewer fonts", static_cast<std::int32_t>(file.size()), 0));
  if (!fonts_) return *error = "no memory for the fonts", false;
  std::memcpy(fonts_, file.data(), file.size());
  FONT_setOps(FONT_rendererOps());
  titleFont_ = FONT_load(fonts_ + offset, size);
  if (!titleFont_) return *error = "large.fnt does not load", false;
  builtInFont_ = FONT_initDefault();
  if (!builtInFont_) return *error = "the built-in font does not load", false;
  setFontColour(titleFont_, kTitleColour);
  // The built-in font's own colour is saved before it is overwritten, so that Shutdown can put it
  // back.
  std::memcpy(&builtInColour_, static_cast<const std::uint8_t*>(builtInFont_) + FONT::kColour, 4);
  setFontColour(builtInFont_, kStatusColour);
  return true;
}

// Six drops a frame from the top of the box, up and outwards.
void GfxViewer::EmitParticles() {
  const auto unit = [this] {
    // A linear congruential step that relies on unsigned wrap at 32 bits. The shift drops the weak
    // low bits and leaves 24, which a float holds exactly, so the result reaches 0 but stays below
    // 1.
    random_ = random_ * 1664525u + 1013904223u;
    return static_cast<float>(random_ >> 8) / 16777216.0f;  // 0..1
  };
  for (int n = 0; n < kParticlesAFrame; ++n) {
    const std::int32_t i = particles_->Spawn(1.2f + unit());
    // No particle was available, so the rest of this frame's drops are skipped; the next frame
    // tries again.
    if (i < 0) return;
    Particle& p = particles_->Particles()[i];
    const float a = unit() * 2.0f * kPi, out = 0.6f + 0.8f * unit();
    p.position[0] = 0.0f;
    p.position[1] = 2.1f;
    p.position[2] = 0.0f;
    p.velocity[0] = out * std::cos(a);
    p.velocity[1] = 4.0f + 1.5f * unit();
    p.velocity[2] = out * std::sin(a);
    p.angle = unit() * 256.0f;
    p.spin = 200.0f * (unit() - 0.5f);
    p.startSize = 0.18f;
    p.endSize = 0.06f;
    p.startColour = 0xFFFFA020u;
    p.endColour = 0x002060FFu;
  }
}

void GfxViewer::Draw() {
  port::gfx::Device* device = VEXL::gpDevice;
  if (!device) return;
  // Time comes from the frame number, so frame 120 is drawn for t = 2 s however long the frames
  // really took.
  const float t = static_cast<float>(frame_) / 60.0f;
  // The camera circles slowly above the scene.
  const float eye[3] = {9.0f * std::sin(t * 0.2f), 4.5f, -9.0f * std::cos(t * 0.2f)}, at[3] = {0.0f, 1.0f, 0.0f};
  VEXL::ViewPort::gpModelMatrix.SetIdentity();
  VEXL::Matrix4 view;
  lookAtRH(&view, eye, at);
  viewport_->SetViewMatrix(view);
  perspectiveRH(&viewport_->projection, 0.8f, static_cast<float>(options_.width) / static_cast<float>(options_.height),
                0.5f, 200.0f);
  // The head nods, the torso sways.
  void* bones = nullptr;
  if (loader_->GetAddr("figure_bones", "", &bones)) {
    auto* b = static_cast<float*>(bones);
    // The matrices lie 16 floats apart, so 16 + 11 is float 11 of the second and 32 + 7 is float 7
    // of the third. The values are written into the loaded object as absolute numbers and not
    // added up, so the pose cannot drift.
    b[16 + 11] = 0.05f + 0.08f * std::sin(t * 4.0f);
    b[32 + 7] = 0.02f + 0.03f * std::sin(t * 8.0f);
    b[32 + 11] = 0.15f + 0.12f * std::sin(t * 4.0f + 1.0f);
  }
  // The viewport publishes its view and projection and begins the scene.
  viewport_->Begin();
  device->Clear(0, nullptr, port::gfx::CLEAR_TARGET | port::gfx::CLEAR_ZBUFFER, 0xFFFFFFFFu, 1.0f, 0);
  // The figure comes last because it changes the shared model matrix and the loop does not restore
  // it; ground and box rely on the identity set at the top of Draw.
  for (const char* name : {"ground", "box", "figure"}) {
    void* geoprim = nullptr;
    if (!loader_->GetAddr(name, "", &geoprim)) continue;
    if (!std::strcmp(name, "figure")) {
      // Walking a circle of radius 3 around the box, facing along it.
      const float a = t * 0.8f + kPi, c = std::cos(a), s = std::sin(a);
      VEXL::Matrix4& m = VEXL::ViewPort::gpModelMatrix;
      m.SetIdentity();
      // Row 0 is the direction of travel, (c, 0, -s), so the model's +x axis leads. At t = 0 the
      // angle is pi: the figure stands at (0, 0, -3) and heads towards -x.
      m.m[0][0] = c;
      m.m[0][2] = -s;
      m.m[2][0] = s;
      m.m[2][2] = c;
      m.m[3][0] = 3.0f * s;
      m.m[3][2] = 3.0f * c;
      m.m[3][1] = 0.1f * std::fabs(std::sin(t * 8.0f));
    }
    VEXL::RenderMethod::ExecuteGeoprim(static_cast<std::uint32_t*>(geoprim));
  }
  // Emitting before advancing lets new drops take their first step in the frame that creates them.
  EmitParticles();
  particles_->Advance(1.0f / 60.0f);
  particles_->Draw();
  FONT_drawString(titleFont_, 24.0f, 16.0f, "kova-gfxview");
  char status[96];
  std::snprintf(status, sizeof status, "frame %d  %dx%d  particles %d", frame_, options_.width, options_.height,
                static_cast<int>(particles_->LiveCount()));
  FONT_drawString(builtInFont_, 24.0f, static_cast<float>(options_.height - 24), status);
  viewport_->End();
}

void GfxViewer::Frame() {
  Draw();
  ++frame_;
  display_->Present();
}

// Setting the mode is not enough: the device is initialised again to apply it. False before Init
// has made a display, for a mode other than 0 or 1, or when the device does not start.
bool GfxViewer::SwitchWindowMode(int mode) {
  if (!display_ || mode < 0 || mode > 1) return false;
  display_->SetWindowMode(mode);
  return display_->InitDevice() == 1;
}

bool GfxViewer::Grab(RgbaImage* image) {
  if (!display_) return false;
  const int w = options_.width, h = options_.height;
  // Four bytes a pixel at the size given in the options; the factors are widened first so the
  // product is not computed in int.
  std::vector<std::uint8_t> block(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u);
  if (!display_->GrabBackBufferInto(block.data())) return false;
  image->resize(w, h);
  for (std::size_t i = 0; i < block.size(); i += 4) {
    // The back buffer holds blue, green, red and a fourth byte, so bytes 10 20 30 00 become 30 20
    // 10 FF. The fourth byte is replaced to make the picture opaque.
    image->pixels[i] = block[i + 2];
    image->pixels[i + 1] = block[i + 1];
    image->pixels[i + 2] = block[i];
    image->pixels[i + 3] = 255;
  }
  return true;
}

// Returns 0 when the frames are done or the user quits, and 1 when the picture cannot be made.
// Quitting before the last frame writes no picture and still returns 0.
int GfxViewer::Run(std::string* error) {
  bool quit = false;
  while (!quit && (options_.frames == 0 || frame_ < options_.frames)) {
    port::Message m;
    // The queue is emptied before each frame, so input does not lag behind the drawing.
    while (port::peekMessage(&m)) {
      if (m.id == port::MSG_QUIT || m.id == port::MSG_CLOSE) quit = true;
      if (m.id == port::MSG_KEYDOWN && m.wParam == port::VKEY_ESCAPE) quit = true;
      if (m.id == port::MSG_KEYDOWN && m.wParam == 'F') SwitchWindowMode(display_->GetWindowMode() == 1 ? 0 : 1);
      if (m.id != port::MSG_CLOSE) port::dispatchMessage(m);
    }
    if (quit) break;
    // The last frame stays in the back buffer for the picture: drawn, grabbed, then shown.
    if (!options_.png.empty() && options_.frames != 0 && frame_ + 1 == options_.frames) {
      Draw();
      RgbaImage image;
      if (!Grab(&image) || !writePng(options_.png, image, error)) {
        // Grab gives no message of its own, so one is supplied here; this relies on the caller
        // passing in an empty string.
        if (error->empty()) *error = "the back buffer cannot be read";
        return 1;
      }
      ++frame_;
      display_->Present();
      break;
    }
    Frame();
  }
  return 0;
}

// Undoes Init largely in reverse, so that each part goes before the memory or library it uses.
// Pointers and flags are cleared on the way, which makes a second call, or one after a failed
// Init, skip what is already gone.
void GfxViewer::Shutdown() {
  particles_.reset();
  if (viewport_ && display_) display_->DestroyViewPort(viewport_);
  viewport_ = nullptr;
  if (titleFont_) FONT_release(titleFont_);
  titleFont_ = nullptr;
  if (builtInFont_) {
    setFontColour(builtInFont_, builtInColour_);
    FONT_shutdownDefault();
  }
  builtInFont_ = nullptr;
  FONT_setOps(nullptr);
  if (fonts_) MEM_free(fonts_);
  fonts_ = nullptr;
  // Unloading comes before object_ is freed, because the loader worked on that memory.
  if (loader_) loader_->Unload();
  loader_.reset();
  if (object_) MEM_free(object_);
  object_ = nullptr;
  if (library_) {
    VEXL::Shutdown();
    library_.reset();
  }
  display_ = nullptr;
  // The allocators are removed only after the library is down, since it may still free memory
  // through them.
  VEXL::SetAllocFunction(nullptr);
  VEXL::SetFreeFunction(nullptr);
  // Comes after the last MEM_free, as the blocks above belong to this heap.
  if (heapOwned_) MEM_teardown();
  heapOwned_ = false;
  if (videoUp_) port::videoQuit();
  videoUp_ = false;
}

}  // namespace tools
