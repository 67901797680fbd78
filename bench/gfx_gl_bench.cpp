// Frames per second of the OpenGL back-end at 1280 x 720, offscreen: the
// ground and 25 figures of 2,000 triangles, each skinned on the processor
// every frame, textured, lit by three lights and fogged, 1,000 particles
// moved, built and drawn each frame, and a line of text in the data set's
// small font. The figure is the demo model's, rebuilt from its source with a
// finer mesh.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "gfx/display.h"
#include "gfx/font.h"
#include "gfx/library.h"
#include "gfx/particle.h"
#include "gfx/rendermethod.h"
#include "gfx/statecache.h"
#include "gfx/viewport.h"
#include "platform/big.h"
#include "platform/memory.h"
#include "platform/objload.h"
#include "port/gfxdevice.h"
#include "port/window.h"
#include "tools/fileutil.h"
#include "tools/gfx_source.h"
#include "tools/gfx_viewer.h"

namespace {

// Draws a ground, skinned figures, particles and a line of text each frame and reports the frame
// rate. Scene holds all of it: Up builds it step by step and stops with a message at the first
// failure, and Frame draws one picture from it. fineFigureSource rewrites the demo's text before
// Up assembles and loads it. The model matrix and the bones are shared by all figures, so Frame
// sets them just before each draw. The benchmark builds one Scene and uses it for both figure
// counts.
constexpr int kRings = 21, kSegments = 50;  // 2 x 50 x 20 = 2,000 triangles
constexpr int kFigures = 25;
constexpr int kParticles = 1000;

// Adapts the argument order: the library passes size and tag, the heap takes the tag first and a
// 32-bit size. It belongs with lowFree, so that blocks go back to the heap they came from.
void* lowAlloc(std::size_t size, const char* tag) { return MEM_alloc(tag, static_cast<std::int32_t>(size), 0); }
void lowFree(void* p, std::size_t) { MEM_free(p); }

// Replaces the block that starts with `head` and ends with an "end" line.
void replaceBlock(std::string* s, const std::string& head, const std::string& block) {
  const std::size_t from = s->find(head);
  // If the head or its end line is missing, the position is npos and the text stays as it was.
  const std::size_t to = from == std::string::npos ? from : s->find("\nend\n", from);
  // The 5 is the length of the end line with both its line breaks. That line is cut out too, so
  // the new block must bring its own.
  if (to != std::string::npos) s->replace(from, to + 5 - from, block);
}

void replaceAll(std::string* s, const std::string& what, const std::string& with) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty, as that would match everywhere.
  for (std::size_t at = s->find(what); at != std::string::npos; at = s->find(what, at + with.size()))
    s->replace(at, what.size(), with);
}

// The demo source with the figure's column made of kRings rings of
// kSegments + 1 vertices, skinned by the same palette entries by height.
std::string fineFigureSource(const std::string& demo) {
  std::ostringstream v, i;
  v << "data figure_vertices\n";
  for (int r = 0; r < kRings; ++r) {
    const float y = 1.8f * static_cast<float>(r) / (kRings - 1);
    // Each quarter of the height takes one palette entry: ring 3 at 0.27 gets entry 2, ring 12 at
    // 1.08 gets entry 1.
    const int entry = y < 0.45f ? 2 : y < 0.9f ? 0 : y < 1.35f ? 1 : 4;
    // The extra vertex lies where the first one does but has texture coordinate 1 instead of 0, so
    // the last segment does not run the texture backwards.
    for (int s = 0; s <= kSegments; ++s) {
      const float a = 6.2831853f * static_cast<float>(s) / kSegments;
      const float nx = std::cos(a), nz = std::sin(a);
      // The position uses the radius 0.25, while the normal uses the plain cosine and sine and so
      // has length 1. Its height part is 0 because the wall is upright.
      v << "  u32 f:" << 0.25f * nx << " f:" << y << " f:" << 0.25f * nz << " " << entry << " f:" << nx << " f:0 f:" << nz
        << " 0xffffffff f:" << static_cast<float>(s) / kSegments << " f:" << y / 1.8f << "\n";
    }
  }
  v << "end\n";
  i << "data figure_indices\n";
  for (int r = 0; r + 1 < kRings; ++r)
    for (int s = 0; s < kSegments; ++s) {
      // b lies directly above a, one ring further on. Ring 1, segment 2 gives a = 53 and b = 104,
      // hence the triangles 53 104 54 and 54 104 105. The highest index is 1070, which fits a u16.
      const int a = r * (kSegments + 1) + s, b = a + kSegments + 1;
      i << "  u16 " << a << " " << b << " " << a + 1 << " " << a + 1 << " " << b << " " << b + 1 << "\n";
    }
  i << "end\n";
  // 21 rings of 51 make 1,071 vertices, and the 2,000 triangles need 6,000 indices.
  const int vertices = kRings * (kSegments + 1), triangles = 2 * kSegments * (kRings - 1);
  std::string s = demo;
  replaceBlock(&s, "data figure_vertices", v.str());
  replaceBlock(&s, "data figure_indices", i.str());
  // The counts stand apart from the data blocks and have to agree with them. The space after 16
  // keeps a longer number that begins with 16 from matching.
  replaceAll(&s, "@figure_vertices 16 ", "@figure_vertices " + std::to_string(vertices) + " ");
  replaceAll(&s, "@figure_indices 72", "@figure_indices " + std::to_string(triangles * 3));
  // The header carries indices, vertices and triangles, so 72 16 24 becomes 6000 1071 2000.
  replaceAll(&s, "header 72 16 24 0",
             "header " + std::to_string(triangles * 3) + " " + std::to_string(vertices) + " " +
                 std::to_string(triangles) + " 0");
  return s;
}

// Particles bounce on the ground under gravity.
void bounce(Particle* in, Particle*, std::int32_t count, ParticleSystemExtension* system) {
  const float dt = system->StepLength();
  for (std::int32_t i = 0; i < count; ++i) {
    Particle& p = in[i];
    // Speed changes before position, so the new speed already moves the particle in this step. At
    // a step of 1/60 it drops by about 0.163.
    p.velocity[1] -= 9.8f * dt;
    for (int k = 0; k < 3; ++k) p.position[k] += p.velocity[k] * dt;
    if (p.position[1] < 0.0f) {
      // Mirrors the particle at the ground: a height of -0.02 becomes 0.02. The speed is turned
      // round without loss, so the bouncing does not die down.
      p.position[1] = -p.position[1];
      p.velocity[1] = -p.velocity[1];
    }
    p.angle += p.spin * dt;
  }
}

// The ground, figure and bones pointers are addresses the loader gave for the object, so that
// block must stay in place while frames are drawn. The font archive must not be resized either, as
// the font pointer leads into it.
struct Scene {
  std::unique_ptr<VEXL::Library> library;
  VEXL::Display* display = nullptr;
  std::uint8_t* object = nullptr;
  DynamicLoader loader;
  void* ground = nullptr;
  void* figure = nullptr;
  float* bones = nullptr;
  VEXL::ViewPort* viewport = nullptr;
  std::unique_ptr<ParticleSystem> particles;
  std::vector<std::uint8_t> fonts;  // the font archive; the text's font lives in it
  void* font = nullptr;
  int frame = 0;

  bool Up(std::string* error) {
    // The last argument 1 replaces a driver that the environment already names.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // The comma expression stores the message and then returns false; the later failures use the
    // same form.
    if (!port::videoInit()) return *error = "no video", false;
    MEM_initDefault();
    // Set before the library is created, so that its blocks come from this heap from the start.
    // The heap itself must be up by then.
    VEXL::SetAllocFunction(lowAlloc);
    VEXL::SetFreeFunction(lowFree);
    library = std::make_unique<VEXL::Library>();
    if (!VEXL::Initialize()) return *error = "no graphics library", false;
    display = library->CreateDisplay();
    display->SetTargetSize(1280, 720);
    display->SetColourBits(32);
    display->SetDepthBits(24);
    // Waiting for the screen would cap the measured rate at its refresh rate.
    display->SetWaitForVSync(false);
    display->SetWindowMode(1);
    if (display->InitDevice() != 1) return *error = "no display", false;
    // Linear fog from 8 to 40 units, so it is half way at 24. The camera stands about 15 units
    // from the middle of the figures.
    display->SetFog(true, port::gfx::FOG_NONE, port::gfx::FOG_LINEAR, 8.0f, 40.0f, 1.0f);
    std::vector<std::uint8_t> text, file;
    if (!tools::readFile(KOVA_DATA_SRC "/gfx/demo.txt", &text, error)) return false;
    const std::string source = fineFigureSource(std::string(text.begin(), text.end()));
    if (!tools::assembleGfxObject(source, "bench", KOVA_DATA_SRC "/gfx", &file, error)) return false;
    // The assembled bytes are in a local vector that ends with this function, so they are copied
    // to a block that outlives it.
    object = static_cast<std::uint8_t*>(MEM_alloc("bench object", static_cast<std::int32_t>(file.size()), 0));
    std::memcpy(object, file.data(), file.size());
    if (!loader.Load(object, static_cast<std::uint32_t>(file.size()))) return *error = "the object does not load", false;
    void* b = nullptr;
    if (!loader.GetAddr("ground", "", &ground) || !loader.GetAddr("figure", "", &figure) ||
        !loader.GetAddr("figure_bones", "", &b))
      return *error = "the object lacks the ground or the figure", false;
    bones = static_cast<float*>(b);
    // Lights 1 and 2 beside the method's own light 0 (the display enables 0-2).
    port::gfx::Light fill{};
    fill.Type = port::gfx::LIGHT_DIRECTIONAL;
    fill.Diffuse = {0.3f, 0.3f, 0.5f, 1};
    fill.Direction = {1, -0.5f, 0.5f};
    port::gfx::Light point{};
    point.Type = port::gfx::LIGHT_POINT;
    point.Diffuse = {0.8f, 0.6f, 0.2f, 1};
    point.Position = {0, 4, 0};
    point.Range = 30;
    point.Attenuation1 = 0.2f;
    VEXL::gpDevice->SetLight(1, &fill);
    VEXL::gpDevice->SetLight(2, &point);

    viewport = display->CreateViewPort();
    viewport->SetRect(0, 0, 1280, 720, 0, 1);
    tools::perspectiveRH(&viewport->projection, 0.8f, 1280.0f / 720.0f, 0.5f, 200.0f);
    // 1,000 particles that live through the run, spread over the figures.
    particles = std::make_unique<ParticleSystem>();
    if (!particles->Init(kParticles)) return *error = "no particles", false;
    particles->SetUpdateFunction(bounce);
    // This is a copy, so the changes reach the particles only through SetState below.
    VEXL::GeoPrimState state = particles->State();
    state.SetAlphaBlendMode(1);
    state.SetDepthTestMethod(port::gfx::CMP_LESSEQUAL);
    // Particles are tested against the depth of the figures but do not write their own, so blended
    // particles do not cut holes in each other.
    state.SetZWriteEnable(0);
    particles->SetState(state);
    // The fixed seed gives every run the same spread of particles. The multiplication below wraps
    // at 32 bits, which the generator relies on.
    std::uint32_t random = 2004u;
    const auto unit = [&random] {
      random = random * 1664525u + 1013904223u;
      // The upper 24 bits divided by 2 to the 24th. A float holds such a value exactly, so the
      // result can be 0 but stays below 1.
      return static_cast<float>(random >> 8) / 16777216.0f;  // 0..1
    };
    for (int n = 0; n < kParticles; ++n) {
      // Spawn returns the index of the new particle. Init was asked for kParticles, as many as
      // this loop spawns.
      Particle& p = particles->Particles()[particles->Spawn(1.0e6f)];
      // Across the ground the particles start between -5 and 5, and their heights lie between 0
      // and 3.
      p.position[0] = 10.0f * (unit() - 0.5f);
      p.position[1] = 3.0f * unit();
      p.position[2] = 10.0f * (unit() - 0.5f);
      p.velocity[0] = unit() - 0.5f;
      p.velocity[2] = unit() - 0.5f;
      p.spin = 200.0f * (unit() - 0.5f);
      // Start and end are equal, so size and colour do not change with age.
      p.startSize = p.endSize = 0.15f;
      p.startColour = p.endColour = 0xC0FFA020u;
    }
    if (!tools::readFile(KOVA_GAME_DIR "/data/cmn/gfx/fonts.big", &fonts, error)) return false;
    std::uint32_t offset = 0, size = 0;
    if (!BIG_findEntry(fonts.data(), fonts.size(), "small.fnt", 0, &offset, &size))
      return *error = "fonts.big holds no small.fnt", false;
    FONT_setOps(FONT_rendererOps());
    font = FONT_load(fonts.data() + offset, size);
    if (!font) return *error = "small.fnt does not load", false;
    const std::uint32_t colour = 0xFF202020u;
    // The colour is written into the loaded font's own bytes; memcpy does so without needing an
    // aligned address.
    std::memcpy(static_cast<std::uint8_t*>(font) + FONT::kColour, &colour, 4);
    return true;
  }

  void Frame(int figures) {
    port::gfx::Device* device = VEXL::gpDevice;
    // Time moves by 1/60 per frame whatever the real speed, so frame 60 shows the same pose on a
    // slow and a fast machine.
    const float t = static_cast<float>(frame++) / 60.0f;
    const float eye[3] = {0.0f, 6.0f, -14.0f}, at[3] = {0.0f, 0.5f, 0.0f};
    // The figures leave their last position in this shared matrix, so it is reset before the
    // ground is drawn.
    VEXL::ViewPort::gpModelMatrix.SetIdentity();
    VEXL::Matrix4 view;
    tools::lookAtRH(&view, eye, at);
    viewport->SetViewMatrix(view);
    // Reset in every frame, so the triangle count read after the loop is that of one frame.
    STATE_resetStatistics();
    viewport->Begin();
    device->Clear(0, nullptr, port::gfx::CLEAR_TARGET | port::gfx::CLEAR_ZBUFFER, 0xFFFFFFFFu, 1.0f, 0);
    VEXL::RenderMethod::ExecuteGeoprim(static_cast<std::uint32_t*>(ground));
    for (int f = 0; f < figures; ++f) {
      // Each figure nods at its own phase: its bones change, so its skin is redone.
      bones[16 + 11] = 0.05f + 0.08f * std::sin(t * 4.0f + static_cast<float>(f));
      // A matrix takes 16 floats, so these two lines change element 11 of matrices 1 and 2. The
      // added 1.0 shifts the second movement against the first.
      bones[32 + 11] = 0.15f + 0.12f * std::sin(t * 4.0f + static_cast<float>(f) + 1.0f);
      VEXL::Matrix4& m = VEXL::ViewPort::gpModelMatrix;
      m.SetIdentity();
      // The figures stand in a centred grid of 5 by 5 with 2.2 units between them. Figure 7 is in
      // column 2 and row 1, so x is 0 and z is -2.2.
      m.m[3][0] = static_cast<float>(f % 5 - 2) * 2.2f;
      m.m[3][2] = static_cast<float>(f / 5 - 2) * 2.2f;
      VEXL::RenderMethod::ExecuteGeoprim(static_cast<std::uint32_t*>(figure));
    }
    if (figures) {
      particles->Advance(1.0f / 60.0f);
      particles->Draw();
      char text[80];
      // The frame number was already raised above, so the first picture shows 1.
      std::snprintf(text, sizeof text, "Frame %d: %d figures of 2,000 triangles, %d particles", frame, figures,
                    static_cast<int>(particles->LiveCount()));
      FONT_drawString(font, 16.0f, 16.0f, text);
    }
    viewport->End();
    display->Present();
  }
};

void BM_OpenGLFrame(benchmark::State& state) {
  // Static, because the function is called again for each argument and run length. A failed setup
  // is kept as null and not tried again.
  static Scene* scene = [] {
    auto* s = new Scene;
    std::string error;
    if (!s->Up(&error)) {
      std::fprintf(stderr, "gfx_gl_bench: %s\n", error.c_str());
      return static_cast<Scene*>(nullptr);
    }
    return s;
  }();
  if (!scene) {
    state.SkipWithError("the OpenGL scene cannot be set up");
    return;
  }
  const int figures = static_cast<int>(state.range(0));
  for (int i = 0; i < 5; ++i) scene->Frame(figures);  // programs made, buffers filled
  for (auto _ : state) scene->Frame(figures);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["triangles"] = VEXL_statPrimitives();  // of the last frame, as the library counted them
}
// The scene, and the ground alone (the cost of the clear, the ground's pixels
// and the present; no particles, no text).
BENCHMARK(BM_OpenGLFrame)->Arg(kFigures)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
