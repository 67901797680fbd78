/*
 * Stands in for a graphics driver without drawing: calls are checked against a Recorder's config,
 * written to its log as text lines and kept in its RecordedState. createRecordingDriver ties a
 * RecDriver to the current Recorder, CreateDevice makes a RecDevice, and that makes the surfaces,
 * textures and buffers. These objects keep a bare pointer to the Recorder, so it must outlive
 * them. Device loss is a cycle in the Recorder's coop value: Ok, Lost, NotReset and back to Ok,
 * moved on by Present or loseDevice, TestCooperativeLevel and Reset. Reset also depends on the
 * count of live default-pool resources that constructors and destructors keep.
 */
#include "port/recdevice.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "port/window.h"

namespace port::gfx {

namespace {

// Not owned. Null makes Recorder::current fall back to the process's own recorder.
Recorder* g_installed = nullptr;

// Every recording object has a name for the log.
class Named {
 public:
  // The virtual destructor also makes the class polymorphic, which Recorder::nameOf needs for its
  // dynamic_cast from Object.
  virtual ~Named() = default;
  std::string name;
};

template <class T>
bool contains(const std::vector<T>& list, const T& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The words end up in log lines, so changing one changes the recorded text. Codes without a case
// read "fail".
const char* statusText(Status s) {
  switch (s) {
    case OK: return "ok";
    case ERR_DEVICELOST: return "lost";
    case ERR_DEVICENOTRESET: return "notreset";
    case ERR_NOTAVAILABLE: return "notavailable";
    case ERR_INVALIDCALL: return "invalidcall";
    case ERR_OUTOFVIDEOMEMORY: return "outofvideomemory";
    case ERR_UNSUPPORTED: return "unsupported";
    default: return "fail";
  }
}

// --- Resources ---------------------------------------------------------------

class RecSurface final : public Surface, public Named {
 public:
  // countsAsDefault is separate from pool because texture levels and swap-chain surfaces may be in
  // the default pool without being counted one by one: the texture counts once for all its levels,
  // and the swap chain is judged by its outside references in Reset.
  RecSurface(Recorder* rec, std::uint32_t width, std::uint32_t height, Format format, std::uint32_t usage,
             std::uint32_t pool, bool countsAsDefault)
      : rec_(rec), countsAsDefault_(countsAsDefault) {
    desc_ = {format, usage, pool, width, height};
    // The padding makes rows longer than their pixels need: a row of 400 bytes with a padding of
    // 16 gives a pitch of 416, so code that steps by the pixel bytes instead of the pitch writes
    // visibly wrong data.
    pitch_ = formatRowBytes(format, width) + rec->config.pitchPadding;
    bytes_.assign(std::size_t{pitch_} * formatRowCount(format, height), 0);
    name = "surf" + std::to_string(rec->nextId());
    rec->objectMade();
    if (countsAsDefault_) rec->defaultPoolMade();
  }
  ~RecSurface() override {
    if (countsAsDefault_) rec_->defaultPoolGone();
    rec_->objectGone();
  }

  Status GetDesc(SurfaceDesc* desc) override {
    if (!desc) return ERR_INVALIDCALL;
    *desc = desc_;
    return OK;
  }

  Status LockRect(LockedRect* locked, const Rect* rect, std::uint32_t flags) override {
    // Noted before the checks, so refused locks show up in the log too.
    if (rec_->logging())
      rec_->note("LockRect %s %s 0x%x", name.c_str(), rect ? "rect" : "whole", static_cast<unsigned>(flags));
    // One lock at a time, whatever the rectangle: a second LockRect fails until UnlockRect, even
    // for a part that does not overlap.
    if (!locked || locked_ || bytes_.empty()) return ERR_INVALIDCALL;
    std::size_t offset = 0;
    if (rect) {
      // Right and bottom are exclusive, so a right edge equal to the width is allowed. Empty and
      // reversed rectangles are refused. The size is cast to signed to keep a negative edge from
      // comparing as a huge number.
      if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<std::int32_t>(desc_.Width) ||
          rect->bottom > static_cast<std::int32_t>(desc_.Height) || rect->left >= rect->right ||
          rect->top >= rect->bottom)
        return ERR_INVALIDCALL;
      const FormatLayout layout = formatLayout(desc_.Format);
      const auto left = static_cast<std::uint32_t>(rect->left), top = static_cast<std::uint32_t>(rect->top);
      // In block formats the pitch spans a row of 4x4 blocks: with pitch 416 and 16-byte blocks,
      // left 8 and top 4 give 1 * 416 + 2 * 16 = 448. Otherwise it spans a row of pixels: with 4
      // bytes each, left 10 and top 3 give 3 * 416 + 40 = 1288.
      offset = layout.blocks ? std::size_t{top / 4} * pitch_ + std::size_t{left / 4} * layout.bytes
                             : std::size_t{top} * pitch_ + std::size_t{left} * layout.bytes;
    }
    locked->Pitch = static_cast<std::int32_t>(pitch_);
    locked->Bits = bytes_.data() + offset;
    locked_ = true;
    return OK;
  }

  Status UnlockRect() override {
    if (!locked_) return ERR_INVALIDCALL;
    locked_ = false;
    return OK;
  }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  Recorder* rec_;
  bool countsAsDefault_;
  SurfaceDesc desc_{};
  std::uint32_t pitch_ = 0;
  std::vector<std::uint8_t> bytes_;
  bool locked_ = false;
};

class RecTexture final : public Texture, public Named {
 public:
  RecTexture(Recorder* rec, std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t usage,
             Format format, std::uint32_t pool)
      : rec_(rec), pool_(pool) {
    // The texture takes its id before its levels take theirs, so its number comes ahead of those
    // of its surfaces.
    name = "tex" + std::to_string(rec->nextId());
    rec->objectMade();
    if (pool_ == POOL_DEFAULT) rec->defaultPoolMade();
    std::uint32_t w = width, h = height;
    // A level count of 0 asks for the whole chain, and a larger count than the chain has is cut at
    // 1x1. An 8x2 texture gives 8x2, 4x1, 2x1 and 1x1, four levels; each side stops at 1 by itself
    // while the other goes on halving.
    for (std::uint32_t i = 0; levels == 0 || i < levels; ++i) {
      levels_.push_back(new RecSurface(rec, w, h, format, usage, pool, false));
      if (w == 1 && h == 1) break;
      w = std::max(1u, w / 2);
      h = std::max(1u, h / 2);
    }
  }
  ~RecTexture() override {
    // Drops the texture's own reference to each level. One that a caller took through
    // GetSurfaceLevel is still the caller's to release.
    for (RecSurface* s : levels_) s->Release();
    if (pool_ == POOL_DEFAULT) rec_->defaultPoolGone();
    rec_->objectGone();
  }

  std::uint32_t GetLevelCount() override { return static_cast<std::uint32_t>(levels_.size()); }
  Status GetLevelDesc(std::uint32_t level, SurfaceDesc* desc) override {
    if (level >= levels_.size()) return ERR_INVALIDCALL;
    return levels_[level]->GetDesc(desc);
  }
  Status GetSurfaceLevel(std::uint32_t level, Surface** surface) override {
    if (!surface || level >= levels_.size()) return ERR_INVALIDCALL;
    // The caller gets a reference of its own and must release it.
    levels_[level]->AddRef();
    *surface = levels_[level];
    return OK;
  }

 private:
  Recorder* rec_;
  std::uint32_t pool_;
  std::vector<RecSurface*> levels_;
};

// Vertex and index buffers: bytes in memory behind one lock at a time.
template <class Base>
class RecBuffer final : public Base, public Named {
 public:
  // The prefix, "vb" or "ib", and the id form the name in the log. Vertex and index buffers share
  // this code and differ in their base class.
  RecBuffer(Recorder* rec, const char* prefix, const BufferDesc& desc) : rec_(rec), desc_(desc) {
    name = prefix + std::to_string(rec->nextId());
    bytes_.assign(desc.Size, 0);
    rec->objectMade();
    if (desc.Pool == POOL_DEFAULT) rec->defaultPoolMade();
  }
  ~RecBuffer() override {
    if (desc_.Pool == POOL_DEFAULT) rec_->defaultPoolGone();
    rec_->objectGone();
  }
  Status GetDesc(BufferDesc* desc) override {
    if (!desc) return ERR_INVALIDCALL;
    *desc = desc_;
    return OK;
  }
  Status Lock(std::uint32_t offset, std::uint32_t size, void** data, std::uint32_t flags) override {
    if (rec_->logging())
      rec_->note("Lock %s %u %u 0x%x", name.c_str(), static_cast<unsigned>(offset), static_cast<unsigned>(size),
                 static_cast<unsigned>(flags));
    // Written as a subtraction because offset + size could wrap around in 32 bits; the test before
    // it makes sure that Size - offset does not. In a 100-byte buffer, offset 96 with size 8 is
    // refused, as 8 is more than 4. A size of 0 passes and still gives the pointer at offset.
    if (!data || locked_ || offset > desc_.Size || size > desc_.Size - offset) return ERR_INVALIDCALL;
    *data = bytes_.data() + offset;
    locked_ = true;
    return OK;
  }
  Status Unlock() override {
    if (!locked_) return ERR_INVALIDCALL;
    locked_ = false;
    return OK;
  }

 private:
  Recorder* rec_;
  BufferDesc desc_;
  std::vector<std::uint8_t> bytes_;
  bool locked_ = false;
};

using RecVertexBuffer = RecBuffer<VertexBuffer>;
using RecIndexBuffer = RecBuffer<IndexBuffer>;

// Replaces a held reference.
template <class T>
void hold(T*& slot, T* object) {
  // The new reference is taken before the old one is dropped, so putting the same object into its
  // own slot never takes its count to zero in between. A null object just empties the slot.
  if (object) object->AddRef();
  if (slot) slot->Release();
  slot = object;
}

// Copies tokens up to and including the end token (at most limit tokens).
std::vector<std::uint32_t> copyTokens(const std::uint32_t* tokens, std::uint32_t end, std::size_t limit) {
  std::vector<std::uint32_t> out;
  // A null pointer gives an empty list, which is how CreateVertexShader stores a shader that has a
  // declaration but no function.
  if (!tokens) return out;
  for (std::size_t i = 0; i < limit; ++i) {
    out.push_back(tokens[i]);
    // The test follows the push, so the copy keeps its end token. Without an end token the copy
    // stops at limit.
    if (tokens[i] == end) break;
  }
  return out;
}

// --- Device -----------------------------------------------------------------

class RecDriver;

// Keeps the swap chain and the shader tokens itself, while bindings, render states and draw counts
// live in the Recorder. They can therefore still be read there after the device is gone, until the
// next device's constructor clears them.
class RecDevice final : public Device, public Named {
 public:
  RecDevice(Recorder* rec, Driver* driver, const CreationParameters& creation, const PresentParameters& parameters)
      : rec_(rec), driver_(driver), creation_(creation) {
    name = "device" + std::to_string(rec->nextId());
    driver_->AddRef();
    rec->objectMade();
    // Starts from an empty state. makeSwapChain has to come later, since it stores the present
    // parameters in this state.
    rec->state() = RecordedState{};
    rec->state().behaviorFlags = creation.BehaviorFlags;
    rec->coop = Recorder::Coop::Ok;
    rec->afterFailedReset = false;
    makeSwapChain(parameters);
    rec->setDevice(this);
  }
  ~RecDevice() override {
    rec_->note("Device released");
    // The bindings are references held in the Recorder's state and would outlive the device if
    // they were not dropped here.
    unbindAll();
    dropSwapChain();
    // A newer device may have registered itself meanwhile; its entry must stay.
    if (rec_->device() == this) rec_->setDevice(nullptr);
    driver_->Release();
    rec_->objectGone();
  }

  Status TestCooperativeLevel() override {
    Status s = OK;
    // The answer after a failed Reset comes once and goes ahead of coop; later calls go by coop
    // again.
    if (rec_->afterFailedReset) {
      rec_->afterFailedReset = false;
      s = rec_->config.coopAfterFailedReset;
    } else if (rec_->coop == Recorder::Coop::Lost) {
      // With two polls left the answers are lost, lost, notreset, and then notreset on each call
      // until a Reset succeeds. Polling alone never brings the device back to ok.
      if (rec_->lostPollsLeft > 0) {
        --rec_->lostPollsLeft;
        s = ERR_DEVICELOST;
      } else {
        rec_->coop = Recorder::Coop::NotReset;
        s = ERR_DEVICENOTRESET;
      }
    } else if (rec_->coop == Recorder::Coop::NotReset) {
      s = ERR_DEVICENOTRESET;
    }
    rec_->note("TestCooperativeLevel -> %s", statusText(s));
    return s;
  }

  Status GetDriver(Driver** driver) override {
    rec_->note("GetDriver");
    Status s;
    // A failure planned with failCall comes before the argument checks. s has no value until
    // injected returns true, so it must not be read otherwise.
    if (rec_->injected("GetDriver", &s)) return s;
    if (!driver) return ERR_INVALIDCALL;
    driver_->AddRef();
    *driver = driver_;
    return OK;
  }

  Status GetCreationParameters(CreationParameters* parameters) override {
    rec_->note("GetCreationParameters");
    Status s;
    if (rec_->injected("GetCreationParameters", &s)) return s;
    if (!parameters) return ERR_INVALIDCALL;
    *parameters = creation_;
    return OK;
  }

  Status GetDeviceCaps(Caps* caps) override {
    rec_->note("GetDeviceCaps");
    Status s;
    if (rec_->injected("GetDeviceCaps", &s)) return s;
    if (!caps) return ERR_INVALIDCALL;
    *caps = rec_->config.caps;
    return OK;
  }

  Status Reset(PresentParameters* parameters) override;

  Status Present() override {
    const std::uint32_t n = rec_->countPresent();
    // The loss is set before the status is worked out, so the Present with the chosen number
    // already reports it. A losePresent of 0 turns this off.
    if (rec_->config.losePresent != 0 && n == rec_->config.losePresent) rec_->loseDevice(rec_->config.lostPolls);
    // NotReset reports lost as well; a Reset has to succeed before Present returns ok again.
    const Status s = rec_->coop == Recorder::Coop::Ok ? OK : ERR_DEVICELOST;
    rec_->note("Present -> %s", statusText(s));
    return s;
  }

  Status GetBackBuffer(std::uint32_t index, Surface** surface) override {
    rec_->note("GetBackBuffer %u", static_cast<unsigned>(index));
    if (!surface || index >= backBuffers_.size()) return ERR_INVALIDCALL;
    // This reference counts in swapChainReferences, so the caller has to release it before Reset.
    backBuffers_[index]->AddRef();
    *surface = backBuffers_[index];
    return OK;
  }

  Status GetDepthStencilSurface(Surface** surface) override {
    rec_->note("GetDepthStencilSurface");
    if (!surface || !depth_) return ERR_NOTAVAILABLE;
    depth_->AddRef();
    *surface = depth_;
    return OK;
  }

  Status GetGammaRamp(GammaRamp* ramp) override {
    rec_->note("GetGammaRamp");
    if (!ramp) return ERR_INVALIDCALL;
    // A straight ramp over the full 16 bits: 257 takes 0 to 0, 128 to 32896 and 255 to 65535.
    for (int i = 0; i < 256; ++i) ramp->red[i] = ramp->green[i] = ramp->blue[i] = static_cast<std::uint16_t>(i * 257);
    return OK;
  }

  Status CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t usage,
                       Format format, std::uint32_t pool, Texture** texture) override {
    Status s;
    if (rec_->injected("CreateTexture", &s)) {
      // An injected failure leaves a line with its status here; the other Create methods of this
      // class return it without one.
      rec_->note("CreateTexture %ux%u %u 0x%x %u %u -> %s", static_cast<unsigned>(width),
                 static_cast<unsigned>(height), static_cast<unsigned>(levels), static_cast<unsigned>(usage),
                 static_cast<unsigned>(format), static_cast<unsigned>(pool), statusText(s));
      return s;
    }
    // The format must have a known layout, for the level surfaces work out their sizes from it,
    // and must also be in the configured list. Refusals here write no log line.
    if (!texture || width == 0 || height == 0 || formatLayout(format).bytes == 0 ||
        !contains(rec_->config.textureFormats, format))
      return ERR_INVALIDCALL;
    // Made before the note because the line ends with the new texture's name.
    auto* t = new RecTexture(rec_, width, height, levels, usage, format, pool);
    rec_->note("CreateTexture %ux%u %u 0x%x %u %u -> %s", static_cast<unsigned>(width), static_cast<unsigned>(height),
               static_cast<unsigned>(levels), static_cast<unsigned>(usage), static_cast<unsigned>(format),
               static_cast<unsigned>(pool), t->name.c_str());
    *texture = t;
    return OK;
  }

  Status CreateVertexBuffer(std::uint32_t length, std::uint32_t usage, std::uint32_t fvf, std::uint32_t pool,
                            VertexBuffer** buffer) override {
    Status s;
    if (rec_->injected("CreateVertexBuffer", &s)) return s;
    if (!buffer || length == 0) return ERR_INVALIDCALL;
    auto* b = new RecVertexBuffer(rec_, "vb", {FMT_UNKNOWN, usage, pool, length, fvf});
    rec_->note("CreateVertexBuffer %u 0x%x 0x%x %u -> %s", static_cast<unsigned>(length),
               static_cast<unsigned>(usage), static_cast<unsigned>(fvf), static_cast<unsigned>(pool),
               b->name.c_str());
    *buffer = b;
    return OK;
  }

  Status CreateIndexBuffer(std::uint32_t length, std::uint32_t usage, Format format, std::uint32_t pool,
                           IndexBuffer** buffer) override {
    Status s;
    if (rec_->injected("CreateIndexBuffer", &s)) return s;
    if (!buffer || length == 0 || (format != FMT_INDEX16 && format != FMT_INDEX32)) return ERR_INVALIDCALL;
    auto* b = new RecIndexBuffer(rec_, "ib", {format, usage, pool, length, 0});
    rec_->note("CreateIndexBuffer %u 0x%x %u %u -> %s", static_cast<unsigned>(length), static_cast<unsigned>(usage),
               static_cast<unsigned>(format), static_cast<unsigned>(pool), b->name.c_str());
    *buffer = b;
    return OK;
  }

  Status CreateDepthStencilSurface(std::uint32_t width, std::uint32_t height, Format format, std::uint32_t,
                                   Surface** surface) override {
    Status s;
    if (rec_->injected("CreateDepthStencilSurface", &s)) return s;
    if (!surface || width == 0 || height == 0 || !contains(rec_->config.depthFormats, format))
      return ERR_INVALIDCALL;
    // Counted as a default-pool resource, so it blocks Reset until it is released. The automatic
    // depth surface made in makeSwapChain is not counted that way.
    auto* d = new RecSurface(rec_, width, height, format, USAGE_DEPTHSTENCIL, POOL_DEFAULT, true);
    rec_->note("CreateDepthStencilSurface %ux%u %u -> %s", static_cast<unsigned>(width),
               static_cast<unsigned>(height), static_cast<unsigned>(format), d->name.c_str());
    *surface = d;
    return OK;
  }

  Status SetRenderTarget(Surface* colour, Surface* depth) override {
    rec_->note("SetRenderTarget %s %s", Recorder::nameOf(colour).c_str(), Recorder::nameOf(depth).c_str());
    // The surfaces are named in the log but not kept: no reference is taken, and later calls do
    // not look at them.
    return colour ? OK : ERR_INVALIDCALL;
  }

  Status BeginScene() override {
    rec_->note("BeginScene");
    // Scenes do not nest. The flag is part of the recorded state, so a successful Reset ends an
    // open scene too.
    if (rec_->state().inScene) return ERR_INVALIDCALL;
    rec_->state().inScene = true;
    return OK;
  }

  Status EndScene() override {
    rec_->note("EndScene");
    if (!rec_->state().inScene) return ERR_INVALIDCALL;
    rec_->state().inScene = false;
    return OK;
  }

  Status Clear(std::uint32_t count, const Rect*, std::uint32_t flags, std::uint32_t colour, float z,
               std::uint32_t stencil) override {
    rec_->note("Clear %u 0x%x 0x%08x %g %u", static_cast<unsigned>(count), static_cast<unsigned>(flags),
               static_cast<unsigned>(colour), static_cast<double>(z), static_cast<unsigned>(stencil));
    // depth_ exists only if the present parameters asked for an automatic depth surface; clearing
    // colour alone needs none.
    if ((flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) && !depth_) return ERR_INVALIDCALL;
    return OK;
  }

  Status SetTransform(std::uint32_t state, const Matrix* matrix) override {
    rec_->note("SetTransform %u", static_cast<unsigned>(state));
    if (!matrix) return ERR_INVALIDCALL;
    rec_->state().transforms[state] = *matrix;
    return OK;
  }

  Status SetViewport(const Viewport* viewport) override {
    // Checked before the note, unlike in most setters here, because the note reads the viewport's
    // fields. A null viewport therefore leaves no line.
    if (!viewport) return ERR_INVALIDCALL;
    rec_->note("SetViewport %u %u %u %u", static_cast<unsigned>(viewport->X), static_cast<unsigned>(viewport->Y),
               static_cast<unsigned>(viewport->Width), static_cast<unsigned>(viewport->Height));
    rec_->state().viewport = *viewport;
    return OK;
  }

  Status SetMaterial(const Material* material) override {
    rec_->note("SetMaterial");
    if (!material) return ERR_INVALIDCALL;
    rec_->state().material = *material;
    rec_->state().materialSet = true;
    return OK;
  }

  Status SetLight(std::uint32_t index, const Light* light) override {
    rec_->note("SetLight %u", static_cast<unsigned>(index));
    if (!light) return ERR_INVALIDCALL;
    rec_->state().lights[index] = *light;
    return OK;
  }

  Status LightEnable(std::uint32_t index, bool enable) override {
    rec_->note("LightEnable %u %d", static_cast<unsigned>(index), enable ? 1 : 0);
    // Enabling needs no earlier SetLight; the two maps are filled independently.
    rec_->state().lightsEnabled[index] = enable;
    return OK;
  }

  Status SetRenderState(std::uint32_t state, std::uint32_t value) override {
    rec_->note("SetRenderState %u %u", static_cast<unsigned>(state), static_cast<unsigned>(value));
    // The line is already written, so a state out of range shows in the log but not in the
    // recorded states.
    if (state >= RS_COUNT) return ERR_INVALIDCALL;
    rec_->state().renderStates[state] = value;
    return OK;
  }

  Status SetTexture(std::uint32_t stage, Texture* texture) override {
    rec_->note("SetTexture %u %s", static_cast<unsigned>(stage), Recorder::nameOf(texture).c_str());
    if (stage >= MAX_STAGES) return ERR_INVALIDCALL;
    // The state holds a reference. A default-pool texture that is still bound stays alive after
    // its owner releases it, and Reset, which counts before it unbinds, then refuses. Unbind with
    // a null texture first.
    hold(rec_->state().textures[stage], texture);
    return OK;
  }

  Status SetTextureStageState(std::uint32_t stage, std::uint32_t type, std::uint32_t value) override {
    rec_->note("SetTextureStageState %u %u %u", static_cast<unsigned>(stage), static_cast<unsigned>(type),
               static_cast<unsigned>(value));
    if (stage >= MAX_STAGES || type >= TSS_COUNT) return ERR_INVALIDCALL;
    rec_->state().stageStates[{stage, type}] = value;
    return OK;
  }

  Status ValidateDevice(std::uint32_t* passes) override {
    // The first match decides: a lost device, then an injected status, then a bound shader. The
    // empty branch is right as it stands, since injected has written s. On each of these failures
    // the pass count stays 0, and it is still written to the caller.
    Status s = OK;
    std::uint32_t n = 0;
    const RecordedState& st = rec_->state();
    if (rec_->coop != Recorder::Coop::Ok)
      s = ERR_DEVICELOST;
    else if (rec_->injected("ValidateDevice", &s))
      ;
    else if ((st.vertexShader & SHADER_HANDLE_BIT) || st.pixelShader != 0)
      s = ERR_UNSUPPORTED;  // shaders are kept, never run
    else
      n = rec_->config.validatePasses;
    if (passes) *passes = n;
    rec_->note("ValidateDevice -> %s %u", statusText(s), static_cast<unsigned>(n));
    return s;
  }

  Status SetPaletteEntries(std::uint32_t number, const PaletteEntry* entries) override {
    rec_->note("SetPaletteEntries %u", static_cast<unsigned>(number));
    if (!entries) return ERR_INVALIDCALL;
    // Copies 256 entries, so the caller must pass at least that many.
    rec_->state().palettes[number].assign(entries, entries + 256);
    return OK;
  }

  Status SetCurrentTexturePalette(std::uint32_t number) override {
    rec_->note("SetCurrentTexturePalette %u", static_cast<unsigned>(number));
    // A palette must have been set with SetPaletteEntries before it can be chosen.
    if (!rec_->state().palettes.count(number)) return ERR_INVALIDCALL;
    rec_->state().currentPalette = number;
    return OK;
  }

  Status DrawPrimitive(std::uint32_t type, std::uint32_t startVertex, std::uint32_t primitiveCount) override {
    rec_->note("DrawPrimitive %u %u %u", static_cast<unsigned>(type), static_cast<unsigned>(startVertex),
               static_cast<unsigned>(primitiveCount));
    return countDraw(type, primitiveCount);
  }

  Status DrawIndexedPrimitive(std::uint32_t type, std::uint32_t minIndex, std::uint32_t vertexCount,
                              std::uint32_t startIndex, std::uint32_t primitiveCount) override {
    rec_->note("DrawIndexedPrimitive %u %u %u %u %u", static_cast<unsigned>(type), static_cast<unsigned>(minIndex),
               static_cast<unsigned>(vertexCount), static_cast<unsigned>(startIndex),
               static_cast<unsigned>(primitiveCount));
    return countDraw(type, primitiveCount);
  }

  Status DrawPrimitiveUP(std::uint32_t type, std::uint32_t primitiveCount, const void* vertices,
                         std::uint32_t stride) override {
    rec_->note("DrawPrimitiveUP %u %u %u", static_cast<unsigned>(type), static_cast<unsigned>(primitiveCount),
               static_cast<unsigned>(stride));
    if (!vertices) return ERR_INVALIDCALL;
    // A draw from memory leaves stream 0 empty (and, indexed, the indices).
    hold<VertexBuffer>(rec_->state().streams[0], nullptr);
    return countDraw(type, primitiveCount);
  }

  Status DrawIndexedPrimitiveUP(std::uint32_t type, std::uint32_t minIndex, std::uint32_t vertexCount,
                                std::uint32_t primitiveCount, const void* indices, Format indexFormat,
                                const void* vertices, std::uint32_t stride) override {
    rec_->note("DrawIndexedPrimitiveUP %u %u %u %u %u %u", static_cast<unsigned>(type),
               static_cast<unsigned>(minIndex), static_cast<unsigned>(vertexCount),
               static_cast<unsigned>(primitiveCount), static_cast<unsigned>(indexFormat),
               static_cast<unsigned>(stride));
    if (!indices || !vertices) return ERR_INVALIDCALL;
    // Both bindings go, so a later DrawIndexedPrimitive needs SetStreamSource and SetIndices again
    // if the state is to show its buffers.
    hold<VertexBuffer>(rec_->state().streams[0], nullptr);
    hold<IndexBuffer>(rec_->state().indices, nullptr);
    return countDraw(type, primitiveCount);
  }

  Status CreateVertexShader(const std::uint32_t* declaration, const std::uint32_t* function, std::uint32_t* handle,
                            std::uint32_t usage) override {
    Status s;
    if (rec_->injected("CreateVertexShader", &s)) return s;
    if (!declaration || !handle) return ERR_INVALIDCALL;
    // The bit marks handles that were created here. SetVertexShader looks those up and takes any
    // value without the bit unchecked. Pixel shader handles are plain ids without the bit, and 0
    // unbinds them.
    const std::uint32_t h = SHADER_HANDLE_BIT | rec_->nextId();
    vertexShaders_[h] = {copyTokens(declaration, DECL_END, 4096), copyTokens(function, SHADER_END, 65536)};
    rec_->note("CreateVertexShader 0x%x -> 0x%x", static_cast<unsigned>(usage), static_cast<unsigned>(h));
    *handle = h;
    return OK;
  }

  Status DeleteVertexShader(std::uint32_t handle) override {
    rec_->note("DeleteVertexShader 0x%x", static_cast<unsigned>(handle));
    return vertexShaders_.erase(handle) ? OK : ERR_INVALIDCALL;
  }

  Status SetVertexShader(std::uint32_t handle) override {
    rec_->note("SetVertexShader 0x%x", static_cast<unsigned>(handle));
    if ((handle & SHADER_HANDLE_BIT) && !vertexShaders_.count(handle)) return ERR_INVALIDCALL;
    rec_->state().vertexShader = handle;
    return OK;
  }

  Status SetVertexShaderConstant(std::uint32_t reg, const void* data, std::uint32_t count) override {
    rec_->note("SetVertexShaderConstant %u %u", static_cast<unsigned>(reg), static_cast<unsigned>(count));
    // Constants are logged by register and count; their values are not kept.
    return data ? OK : ERR_INVALIDCALL;
  }

  Status CreatePixelShader(const std::uint32_t* function, std::uint32_t* handle) override {
    Status s;
    if (rec_->injected("CreatePixelShader", &s)) return s;
    if (!function || !handle) return ERR_INVALIDCALL;
    const std::uint32_t h = rec_->nextId();
    pixelShaders_[h] = copyTokens(function, SHADER_END, 65536);
    rec_->note("CreatePixelShader -> 0x%x", static_cast<unsigned>(h));
    *handle = h;
    return OK;
  }

  Status DeletePixelShader(std::uint32_t handle) override {
    rec_->note("DeletePixelShader 0x%x", static_cast<unsigned>(handle));
    return pixelShaders_.erase(handle) ? OK : ERR_INVALIDCALL;
  }

  Status SetPixelShader(std::uint32_t handle) override {
    rec_->note("SetPixelShader 0x%x", static_cast<unsigned>(handle));
    if (handle != 0 && !pixelShaders_.count(handle)) return ERR_INVALIDCALL;
    rec_->state().pixelShader = handle;
    return OK;
  }

  Status SetPixelShaderConstant(std::uint32_t reg, const void* data, std::uint32_t count) override {
    rec_->note("SetPixelShaderConstant %u %u", static_cast<unsigned>(reg), static_cast<unsigned>(count));
    return data ? OK : ERR_INVALIDCALL;
  }

  Status SetStreamSource(std::uint32_t stream, VertexBuffer* buffer, std::uint32_t stride) override {
    rec_->note("SetStreamSource %u %s %u", static_cast<unsigned>(stream), Recorder::nameOf(buffer).c_str(),
               static_cast<unsigned>(stride));
    // The same 16 that recordingDefaultCaps reports as MaxStreams.
    if (stream >= 16) return ERR_INVALIDCALL;
    // A null buffer unbinds the stream, and the stride is stored all the same.
    hold(rec_->state().streams[stream], buffer);
    rec_->state().strides[stream] = stride;
    return OK;
  }

  Status SetIndices(IndexBuffer* buffer, std::uint32_t baseVertex) override {
    rec_->note("SetIndices %s %u", Recorder::nameOf(buffer).c_str(), static_cast<unsigned>(baseVertex));
    hold(rec_->state().indices, buffer);
    rec_->state().baseVertex = baseVertex;
    return OK;
  }

 private:
  // The draw methods end here after their own checks. The range test relies on the primitive types
  // running without a gap from PT_POINTLIST to PT_TRIANGLEFAN. Two draws of 10 and 5 primitives
  // add 2 to draws and 15 to primitives.
  Status countDraw(std::uint32_t type, std::uint32_t primitives) {
    if (type < PT_POINTLIST || type > PT_TRIANGLEFAN) return ERR_INVALIDCALL;
    if (rec_->coop != Recorder::Coop::Ok) return OK;  // a lost device draws nothing, silently
    ++rec_->state().draws;
    rec_->state().primitives += primitives;
    return OK;
  }

  void makeSwapChain(const PresentParameters& p) {
    std::uint32_t w = p.BackBufferWidth, h = p.BackBufferHeight;
    // A windowed size of 0 takes the window's, each side by itself: 0x480 in an 800x600 window
    // becomes 800x480. A window side of 0 counts as 1, so the surfaces never come out empty from
    // that.
    if (p.Windowed && (w == 0 || h == 0)) {
      int ww = 0, wh = 0;
      windowSize(p.DeviceWindow, &ww, &wh);
      if (w == 0) w = static_cast<std::uint32_t>(std::max(1, ww));
      if (h == 0) h = static_cast<std::uint32_t>(std::max(1, wh));
    }
    // A count of 0 still gives one back buffer.
    const std::uint32_t count = std::max(1u, p.BackBufferCount);
    for (std::uint32_t i = 0; i < count; ++i)
      backBuffers_.push_back(new RecSurface(rec_, w, h, p.BackBufferFormat, USAGE_RENDERTARGET, POOL_DEFAULT, false));
    if (p.EnableAutoDepthStencil)
      depth_ = new RecSurface(rec_, w, h, p.AutoDepthStencilFormat, USAGE_DEPTHSTENCIL, POOL_DEFAULT, false);
    // Stored as asked for: a size of 0 stays 0 here even though the surfaces took the window's.
    rec_->state().parameters = p;
  }

  void dropSwapChain() {
    for (RecSurface* s : backBuffers_) s->Release();
    // Emptied as well as released, because Reset fills the same members again through
    // makeSwapChain.
    backBuffers_.clear();
    if (depth_) depth_->Release();
    depth_ = nullptr;
  }

  void unbindAll() {
    RecordedState& st = rec_->state();
    // Taken by reference, so that hold clears the slot in the state and not a copy of the pointer.
    for (Texture*& t : st.textures) hold<Texture>(t, nullptr);
    for (VertexBuffer*& b : st.streams) hold<VertexBuffer>(b, nullptr);
    hold<IndexBuffer>(st.indices, nullptr);
  }

  // References the caller still holds on the swap chain's surfaces.
  int swapChainReferences() const {
    int n = 0;
    // One reference of each surface is the device's own. A back buffer fetched twice and not
    // released has 3 and adds 2.
    for (const RecSurface* s : backBuffers_) n += static_cast<int>(s->References()) - 1;
    if (depth_) n += static_cast<int>(depth_->References()) - 1;
    return n;
  }

  Recorder* rec_;
  Driver* driver_;
  CreationParameters creation_;
  std::vector<RecSurface*> backBuffers_;
  RecSurface* depth_ = nullptr;
  // By handle: the declaration tokens first, the function tokens second.
  std::map<std::uint32_t, std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>> vertexShaders_;
  std::map<std::uint32_t, std::vector<std::uint32_t>> pixelShaders_;
};

Status RecDevice::Reset(PresentParameters* parameters) {
  Status s = OK;
  // The branch is empty because injected has already put the status into s. An injected status
  // thus goes ahead of all the checks below.
  if (rec_->injected("Reset", &s)) {
  } else if (!parameters) {
    s = ERR_INVALIDCALL;
  } else if (rec_->coop == Recorder::Coop::Lost && rec_->lostPollsLeft > 0) {
    s = ERR_DEVICELOST;
  } else if (rec_->defaultPoolAlive() > 0 || swapChainReferences() > 0) {
    rec_->note("Reset refused: %d default-pool resources, %d swap-chain references alive", rec_->defaultPoolAlive(),
               swapChainReferences());
    s = ERR_INVALIDCALL;
  }
  rec_->note("Reset -> %s", statusText(s));
  if (s == ERR_DEVICELOST) return s;  // still lost: nothing changes
  if (s != OK) {
    // Any failure but lost leaves the device needing a Reset, even if it was fine before, and
    // makes the next TestCooperativeLevel return config.coopAfterFailedReset.
    rec_->coop = Recorder::Coop::NotReset;
    rec_->afterFailedReset = true;
    return s;
  }
  // Has to come before the state is replaced: the assignment below overwrites bare pointers and
  // would lose the references behind them.
  unbindAll();
  dropSwapChain();
  // The behaviour flags belong to CreateDevice and are not among the present parameters, so they
  // are carried over by hand. All other recorded state, draw counts included, starts afresh.
  const std::uint32_t flags = rec_->state().behaviorFlags;
  rec_->state() = RecordedState{};
  rec_->state().behaviorFlags = flags;
  makeSwapChain(*parameters);
  rec_->coop = Recorder::Coop::Ok;
  rec_->lostPollsLeft = 0;
  return OK;
}

// --- Driver -----------------------------------------------------------------

class RecDriver final : public Driver, public Named {
 public:
  explicit RecDriver(Recorder* rec) : rec_(rec) {
    name = "driver" + std::to_string(rec->nextId());
    rec->objectMade();
  }
  ~RecDriver() override {
    rec_->note("Driver released");
    rec_->objectGone();
  }

  std::uint32_t GetAdapterCount() override { return 1; }

  Status GetAdapterIdentifier(std::uint32_t adapter, std::uint32_t flags, AdapterIdentifier* id) override {
    rec_->note("GetAdapterIdentifier %u 0x%x", static_cast<unsigned>(adapter), static_cast<unsigned>(flags));
    Status s;
    if (rec_->injected("GetAdapterIdentifier", &s)) return s;
    if (adapter != 0 || !id) return ERR_INVALIDCALL;
    *id = {};
    // A description longer than the field is cut and still terminated.
    std::snprintf(id->Description, sizeof id->Description, "%s", rec_->config.description.c_str());
    id->VendorId = rec_->config.vendorId;
    id->DeviceId = rec_->config.deviceId;
    return OK;
  }

  std::uint32_t GetAdapterModeCount(std::uint32_t adapter) override {
    // Another adapter has no modes, which agrees with EnumAdapterModes refusing it. Neither of
    // these two calls is logged.
    return adapter == 0 ? static_cast<std::uint32_t>(rec_->config.modes.size()) : 0;
  }

  Status EnumAdapterModes(std::uint32_t adapter, std::uint32_t mode, DisplayMode* out) override {
    if (adapter != 0 || !out || mode >= rec_->config.modes.size()) return ERR_INVALIDCALL;
    *out = rec_->config.modes[mode];
    return OK;
  }

  Status GetAdapterDisplayMode(std::uint32_t adapter, DisplayMode* out) override {
    rec_->note("GetAdapterDisplayMode %u", static_cast<unsigned>(adapter));
    if (adapter != 0 || !out) return ERR_INVALIDCALL;
    *out = rec_->config.desktop;
    return OK;
  }

  Status CheckDeviceType(std::uint32_t adapter, std::uint32_t deviceType, Format displayFormat,
                         Format backBufferFormat, bool windowed) override {
    // The pair of display and back-buffer format must be configured. In a window the display
    // format must also be the desktop's, since a window cannot change the mode.
    Status s = OK;
    if (adapter != 0 || deviceType != DEVTYPE_HAL)
      s = ERR_INVALIDCALL;
    else if (!contains(rec_->config.displayPairs, std::make_pair(displayFormat, backBufferFormat)) ||
             (windowed && displayFormat != rec_->config.desktop.Format))
      s = ERR_NOTAVAILABLE;
    rec_->note("CheckDeviceType %u %u %d -> %s", static_cast<unsigned>(displayFormat),
               static_cast<unsigned>(backBufferFormat), windowed ? 1 : 0, statusText(s));
    return s;
  }

  Status CheckDeviceFormat(std::uint32_t adapter, std::uint32_t deviceType, Format, std::uint32_t usage,
                           std::uint32_t resourceType, Format format) override {
    // Stays in force for resource types that neither branch handles. The depth branch also accepts
    // depthMismatches, formats that exist but, unless listed in depthFormats too, fail
    // CheckDepthStencilMatch and device creation. This catches a caller that skips the match
    // check.
    Status s = ERR_NOTAVAILABLE;
    if (adapter != 0 || deviceType != DEVTYPE_HAL)
      s = ERR_INVALIDCALL;
    else if ((usage & USAGE_DEPTHSTENCIL) && resourceType == RTYPE_SURFACE)
      s = contains(rec_->config.depthFormats, format) || contains(rec_->config.depthMismatches, format)
              ? OK
              : ERR_NOTAVAILABLE;
    else if (resourceType == RTYPE_TEXTURE)
      s = contains(rec_->config.textureFormats, format) ? OK : ERR_NOTAVAILABLE;
    rec_->note("CheckDeviceFormat 0x%x %u %u -> %s", static_cast<unsigned>(usage),
               static_cast<unsigned>(resourceType), static_cast<unsigned>(format), statusText(s));
    return s;
  }

  Status CheckDepthStencilMatch(std::uint32_t adapter, std::uint32_t deviceType, Format, Format,
                                Format depthFormat) override {
    Status s = OK;
    if (adapter != 0 || deviceType != DEVTYPE_HAL)
      s = ERR_INVALIDCALL;
    else if (!contains(rec_->config.depthFormats, depthFormat))
      s = ERR_NOTAVAILABLE;
    rec_->note("CheckDepthStencilMatch %u -> %s", static_cast<unsigned>(depthFormat), statusText(s));
    return s;
  }

  Status CreateDevice(std::uint32_t adapter, std::uint32_t deviceType, Window* window, std::uint32_t behaviorFlags,
                      PresentParameters* p, Device** device) override {
    Status s = OK;
    const RecordingConfig& c = rec_->config;
    // The checks run in this order and the first failure decides the status. The third branch and
    // those after it read p, which the null test in the second has made valid by then.
    if (rec_->injected("CreateDevice", &s)) {
    } else if (adapter != 0 || deviceType != DEVTYPE_HAL || !window || !p || !device) {
      s = ERR_INVALIDCALL;
    } else if (p->EnableAutoDepthStencil && !contains(c.depthFormats, p->AutoDepthStencilFormat)) {
      s = ERR_NOTAVAILABLE;
    } else if (p->PresentationInterval != PRESENT_INTERVAL_DEFAULT &&
               (c.caps.PresentationIntervals & p->PresentationInterval) == 0) {
      s = ERR_INVALIDCALL;
    } else if (!backBufferAccepted(*p)) {
      s = ERR_NOTAVAILABLE;
    }
    // Logged for failures too, when window and p may be null, hence the tests in the arguments.
    rec_->note("CreateDevice %u %s 0x%x %ux%u %u %s -> %s", static_cast<unsigned>(adapter),
               window ? "window" : "null", static_cast<unsigned>(behaviorFlags),
               p ? static_cast<unsigned>(p->BackBufferWidth) : 0u, p ? static_cast<unsigned>(p->BackBufferHeight) : 0u,
               p ? static_cast<unsigned>(p->BackBufferFormat) : 0u, p && p->Windowed ? "windowed" : "fullscreen",
               statusText(s));
    if (s != OK) return s;
    *device = new RecDevice(rec_, this, {adapter, deviceType, window, behaviorFlags}, *p);
    return OK;
  }

  Status GetVideoMemory(std::uint32_t* bytes) override {
    rec_->note("GetVideoMemory");
    Status s;
    if (rec_->injected("GetVideoMemory", &s)) return s;
    if (!bytes) return ERR_INVALIDCALL;
    *bytes = rec_->config.videoMemory;
    return OK;
  }

  bool WantsOpenGLWindow() override { return rec_->config.openglWindow; }

 private:
  bool backBufferAccepted(const PresentParameters& p) const {
    const RecordingConfig& c = rec_->config;
    // A window needs a pair whose display side is the desktop format, and may have any size. Full
    // screen takes any pair with this back-buffer format, but the size must be that of a listed
    // mode: with the default modes 800x600 passes and 800x500 does not. The mode's own format is
    // not compared.
    for (const auto& [display, back] : c.displayPairs) {
      if (back != p.BackBufferFormat) continue;
      if (p.Windowed ? display == c.desktop.Format : true) {
        if (p.Windowed) return true;
        // Full screen takes one of the adapter's modes.
        for (const DisplayMode& m : c.modes)
          if (m.Width == p.BackBufferWidth && m.Height == p.BackBufferHeight) return true;
      }
    }
    return false;
  }

  Recorder* rec_;
};

}  // namespace

// --- Recorder -----------------------------------------------------------------

Caps recordingDefaultCaps() {
  // Zeroed first, so a capability not named below reads as 0.
  Caps c{};
  c.DeviceType = DEVTYPE_HAL;
  c.PresentationIntervals = PRESENT_INTERVAL_ONE | PRESENT_INTERVAL_IMMEDIATE;
  c.DevCaps = DEVCAPS_HWRASTERIZATION | DEVCAPS_HWTRANSFORMANDLIGHT;
  c.PrimitiveMiscCaps = PMISCCAPS_COLORWRITEENABLE | PMISCCAPS_TSSARGTEMP | PMISCCAPS_BLENDOP;
  c.RasterCaps = PRASTERCAPS_FOGVERTEX | PRASTERCAPS_FOGTABLE | PRASTERCAPS_WFOG | PRASTERCAPS_ZFOG;
  c.ZCmpCaps = c.AlphaCmpCaps = 0xFF;
  c.SrcBlendCaps = c.DestBlendCaps = 0x1FFF;
  // The low 26 bits, less those that texOpCap gives for 17, 22 and 23.
  c.TextureOpCaps = 0x3FFFFFFu & ~(texOpCap(17) | texOpCap(22) | texOpCap(23));
  c.MaxTextureWidth = c.MaxTextureHeight = 2048;
  c.MaxAnisotropy = 8;
  c.GuardBandLeft = c.GuardBandTop = -4096.0f;
  c.GuardBandRight = c.GuardBandBottom = 4096.0f;
  c.MaxTextureBlendStages = 8;
  c.MaxSimultaneousTextures = 8;
  c.MaxActiveLights = 8;
  c.MaxStreams = 16;
  c.MaxPrimitiveCount = 0xFFFFF;
  c.MaxVertexIndex = 0xFFFFFF;
  // No shader versions are offered, in line with ValidateDevice, which refuses a state with a
  // created shader bound.
  c.VertexShaderVersion = vsVersion(0, 0);
  c.PixelShaderVersion = psVersion(0, 0);
  return c;
}

RecordingConfig::RecordingConfig() : caps(recordingDefaultCaps()) {
  // Gives six modes, the sizes running inside each format: indices 0 to 2 are X8R8G8B8 and 3 to 5
  // are R5G6B5, so index 4 is 800x600 in R5G6B5.
  for (Format f : {FMT_X8R8G8B8, FMT_R5G6B5})
    for (const auto& [w, h] : {std::pair{640u, 480u}, std::pair{800u, 600u}, std::pair{1024u, 768u}})
      modes.push_back({w, h, 60, f});
  // Display format first, back-buffer format second.
  displayPairs = {{FMT_X8R8G8B8, FMT_X8R8G8B8},
                  {FMT_X8R8G8B8, FMT_A8R8G8B8},
                  {FMT_A8R8G8B8, FMT_A8R8G8B8},
                  {FMT_R5G6B5, FMT_R5G6B5}};
  depthFormats = {FMT_D16, FMT_D24X8, FMT_D24S8, FMT_D32};
  textureFormats = {FMT_DXT1, FMT_DXT3,     FMT_DXT5, FMT_A8,       FMT_V8U8,    FMT_A4R4G4B4,
                    FMT_R5G6B5, FMT_P8,     FMT_A8R8G8B8, FMT_A1R5G5B5, FMT_R8G8B8};
}

Recorder::Recorder(RecordingConfig c) : config(std::move(c)) {}

Recorder::~Recorder() {
  // Leaves another recorder alone that was installed in the meantime.
  if (g_installed == this) g_installed = nullptr;
}

Recorder* Recorder::current() {
  // Looked up when a driver is created. Objects keep the recorder they were made with, so
  // installing another one later does not redirect them.
  if (g_installed) return g_installed;
  // The process's own: never destroyed, its log off.
  static Recorder* own = [] {
    RecordingConfig c;
    c.log = false;
    return new Recorder(c);
  }();
  return own;
}

void Recorder::install(Recorder* recorder) { g_installed = recorder; }

std::vector<std::string> Recorder::take() {
  std::vector<std::string> out;
  // The swap leaves the log empty, so each call returns the lines written since the one before.
  out.swap(log_);
  return out;
}

// A positive count fails that many calls, a negative one fails them until it is removed, and 0
// removes the entry. Naming a call again replaces its earlier plan.
void Recorder::failCall(const std::string& name, int times, Status status) {
  if (times == 0)
    failures_.erase(name);
  else
    failures_[name] = {times, status};
}

bool Recorder::injected(const char* call, Status* status) {
  if (failures_.empty()) return false;
  auto it = failures_.find(call);
  if (it == failures_.end()) return false;
  *status = it->second.status;
  // The status is copied out first, because erasing invalidates the iterator. With a count of 2,
  // two calls fail and the third goes through. A negative count is never lowered.
  if (it->second.times > 0 && --it->second.times == 0) failures_.erase(it);
  return true;
}

// polls is how many times TestCooperativeLevel answers lost before it turns to notreset; Reset
// fails with lost for as long as any are left.
void Recorder::loseDevice(std::uint32_t polls) {
  coop = Coop::Lost;
  lostPollsLeft = polls;
  note("(device lost)");
}

// Returns the caller's own value for a state that was never set, which keeps "not set" apart from
// a stored 0.
std::uint32_t Recorder::renderState(std::uint32_t s, std::uint32_t unset) const {
  auto it = state_.renderStates.find(s);
  return it == state_.renderStates.end() ? unset : it->second;
}

std::uint32_t Recorder::stageState(std::uint32_t stage, std::uint32_t type, std::uint32_t unset) const {
  auto it = state_.stageStates.find({stage, type});
  return it == state_.stageStates.end() ? unset : it->second;
}

std::string Recorder::nameOf(const Object* object) {
  if (!object) return "null";
  // A cross-cast between two bases of the recording classes. An object made by another
  // implementation has no Named part and reads "foreign".
  const auto* named = dynamic_cast<const Named*>(object);
  return named ? named->name : "foreign";
}

// The arguments go through a variadic list, which converts nothing to fit the format; that is why
// callers cast to unsigned or double. Text beyond 511 characters is cut. The log and the sink each
// get the line on their own terms, so a sink also works with the log off.
void Recorder::note(const char* format, ...) {
  if (!logging()) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (config.log) log_.emplace_back(text);
  if (sink_) sink_(text);
}

Driver* createRecordingDriver(std::uint32_t version) {
  // A version mismatch returns null and leaves no line in the log.
  if (version != INTERFACE_VERSION) return nullptr;
  Recorder* rec = Recorder::current();
  rec->note("CreateDriver %u", static_cast<unsigned>(version));
  return new RecDriver(rec);
}

}  // namespace port::gfx
