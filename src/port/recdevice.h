// The recording graphics back-end.
//
// A driver and device of port/gfxdevice.h that draw nothing: buffers,
// textures and surfaces live in memory, every state set is held, and every
// call is written to a log with its arguments ("SetRenderState 14 1",
// "SetTexture 0 tex3", "Present -> lost"). The adapter, its modes, formats
// and capabilities come from a configuration, and failures can be injected:
// device creation, Reset, a device lost at a chosen present, the answers of
// TestCooperativeLevel, the passes ValidateDevice reports.
//
// The driver the factory makes (createRecordingDriver) records into the
// installed Recorder; without one, into a process-wide recorder whose log is
// off (the game runs on it until it has a hardware back-end).
//
// Like the devices it stands for, it is strict where a hardware device is:
// Reset is refused while default-pool resources or extra references to the
// swap chain's surfaces are alive, a depth clear needs a depth buffer, scenes
// do not nest, locks stay inside their resource.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "port/gfxdevice.h"

namespace port::gfx {

// The capabilities of both back-ends by default: hardware rasterisation and
// transform and lighting, no pure device, no shaders (version 0), 8 stages,
// textures and lights, every fog mode and w-fog, colour-write masks, blend
// operations, the temporary texture register, compare functions 1-8, blend
// factors 1-13 and texture operations 1-26 without 17, 22 and 23.
Caps recordingDefaultCaps();

struct RecordingConfig {
  RecordingConfig();

  // The adapter.
  std::string description = "Recording adapter";
  std::uint32_t vendorId = 0;
  std::uint32_t deviceId = 0;
  std::vector<DisplayMode> modes;
  DisplayMode desktop{1024, 768, 60, FMT_X8R8G8B8};
  std::uint32_t videoMemory = 128u << 20;
  bool openglWindow = false;
  Caps caps;

  // Formats: display and back-buffer pairs CheckDeviceType accepts (windowed,
  // the display must be the desktop's format); depth-stencil formats; depth
  // formats that pass the format check but not CheckDepthStencilMatch;
  // texture formats.
  std::vector<std::pair<Format, Format>> displayPairs;
  std::vector<Format> depthFormats;
  std::vector<Format> depthMismatches;
  std::vector<Format> textureFormats;
  // Bytes added to every row a lock hands out (a pitch wider than the row).
  std::uint32_t pitchPadding = 0;

  // Device loss: the device is lost at this present (1 = the first present
  // of the process's recorder, 0 = never); once lost, TestCooperativeLevel
  // answers ERR_DEVICELOST lostPolls times and then ERR_DEVICENOTRESET until
  // a Reset succeeds.
  std::uint32_t losePresent = 0;
  std::uint32_t lostPolls = 1;
  // After a failed Reset the next TestCooperativeLevel answers this.
  Status coopAfterFailedReset = ERR_DEVICENOTRESET;
  // The passes ValidateDevice reports for a state it accepts.
  std::uint32_t validatePasses = 1;

  // Whether calls are written to the log.
  bool log = true;
};

// The state the last device created holds.
struct RecordedState {
  std::map<std::uint32_t, std::uint32_t> renderStates;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> stageStates;  // (stage, type)
  std::map<std::uint32_t, bool> lightsEnabled;
  std::map<std::uint32_t, Light> lights;
  std::map<std::uint32_t, Matrix> transforms;
  std::map<std::uint32_t, std::vector<PaletteEntry>> palettes;
  Material material{};
  bool materialSet = false;
  Viewport viewport{};
  std::uint32_t vertexShader = 0;
  std::uint32_t pixelShader = 0;
  std::uint32_t currentPalette = 0xFFFFFFFFu;
  Texture* textures[MAX_STAGES] = {};
  VertexBuffer* streams[16] = {};
  std::uint32_t strides[16] = {};
  IndexBuffer* indices = nullptr;
  std::uint32_t baseVertex = 0;
  bool inScene = false;
  std::uint32_t draws = 0;
  std::uint32_t primitives = 0;
  std::uint32_t behaviorFlags = 0;
  PresentParameters parameters{};
};

class Recorder {
 public:
  explicit Recorder(RecordingConfig config = {});
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // The recorder new drivers record into; null installs the process's own.
  static Recorder* current();
  static void install(Recorder* recorder);

  RecordingConfig config;

  // The log, oldest first; take() empties it.
  const std::vector<std::string>& log() const { return log_; }
  std::vector<std::string> take();
  // Every entry is also handed to the sink (null: none), so that a test can
  // merge the device's calls with its own record of the library's calls.
  void setSink(void (*sink)(const char* entry)) { sink_ = sink; }

  // The next `times` calls of the named operation ("CreateDevice", "Reset",
  // "GetDriver", ...) fail with `status`; times < 0: every call.
  void failCall(const std::string& name, int times = 1, Status status = ERR_FAIL);
  void clearFailures() { failures_.clear(); }
  // Loses the device now: ERR_DEVICELOST for `polls` cooperative-level
  // questions, then ERR_DEVICENOTRESET.
  void loseDevice(std::uint32_t polls);

  // The state of the last device created (kept after its release).
  RecordedState& state() { return state_; }
  std::uint32_t renderState(std::uint32_t state, std::uint32_t unset = 0xDEADBEEFu) const;
  std::uint32_t stageState(std::uint32_t stage, std::uint32_t type, std::uint32_t unset = 0xDEADBEEFu) const;
  // The device alive, or null.
  Device* device() const { return device_; }
  std::uint32_t presents() const { return presents_; }
  // Objects of this recorder still alive (drivers, devices, resources).
  int liveObjects() const { return live_; }
  // A name for an object in the log: "tex3", "vb1", ..., "null".
  static std::string nameOf(const Object* object);

  // --- For the recording objects ---
  bool logging() const { return config.log || sink_; }
  void note(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Whether the call is to fail, and with what.
  bool injected(const char* call, Status* status);
  std::uint32_t nextId() { return ++ids_; }
  void objectMade() { ++live_; }
  void objectGone() { --live_; }
  void defaultPoolMade() { ++defaultPool_; }
  void defaultPoolGone() { --defaultPool_; }
  int defaultPoolAlive() const { return defaultPool_; }
  void setDevice(Device* device) { device_ = device; }
  std::uint32_t countPresent() { return ++presents_; }

  enum class Coop { Ok, Lost, NotReset };
  Coop coop = Coop::Ok;
  std::uint32_t lostPollsLeft = 0;
  bool afterFailedReset = false;

 private:
  struct Failure {
    int times;
    Status status;
  };
  std::vector<std::string> log_;
  void (*sink_)(const char*) = nullptr;
  std::map<std::string, Failure> failures_;
  RecordedState state_;
  Device* device_ = nullptr;
  std::uint32_t presents_ = 0;
  std::uint32_t ids_ = 0;
  int live_ = 0;
  int defaultPool_ = 0;
};

// A recording driver (version must be INTERFACE_VERSION, else null), made
// for the current recorder.
Driver* createRecordingDriver(std::uint32_t version);

}  // namespace port::gfx
