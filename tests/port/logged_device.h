// A driver and device that write every interface call (its name and its
// number arguments, never addresses or results) to a list and hand it on to
// the back-end they wrap. Two back-ends asked the same things by the library
// give the same lists.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "port/gfxdevice.h"

namespace gltest {

namespace gfx = port::gfx;

// One list serves every wrapper in the program: the static is built on first use and shared by all
// files that include this inline function. Entries pile up across devices until someone clears
// them, so a test clears the list before bringing the library up and copies it after shutdown,
// which keeps the release entries in.
inline std::vector<std::string>& callList() {
  static std::vector<std::string> calls;
  return calls;
}

// Joins the name and the arguments with spaces: SetRenderState with 7 and 1 becomes
// "SetRenderState 7 1", and a call without arguments is just its name. The long long elements hold
// any 32-bit unsigned value unchanged, and take bools as 0 or 1; a float has to be cast by the
// caller, since braces refuse the narrowing.
inline void logCall(const char* name, std::initializer_list<long long> args = {}) {
  std::string entry = name;
  for (long long a : args) entry += " " + std::to_string(a);
  callList().push_back(entry);
}

// Each override logs first and forwards second, so a call that the back-end refuses still has its
// entry. AddRef and Release are not overridden, so reference counting leaves no trace except the
// entry made by the destructor.
class LoggedDevice final : public gfx::Device {
 public:
  // Takes over the caller's reference to the inner device without adding one, but adds its own to
  // the driver, which therefore outlives this device even if the library lets go of it first.
  LoggedDevice(gfx::Device* inner, gfx::Driver* driver) : in_(inner), driver_(driver) { driver_->AddRef(); }
  // The inner device goes before the driver reference, because that may be the last one and would
  // take the wrapped driver with it.
  ~LoggedDevice() override {
    logCall("Device released");
    in_->Release();
    driver_->Release();
  }
  gfx::Status TestCooperativeLevel() override { logCall("TestCooperativeLevel"); return in_->TestCooperativeLevel(); }
  // Answered here and not by the inner device, which would hand out its own unwrapped driver and
  // let later calls go by unlogged. The caller gets a reference of its own and has to release it.
  // A null pointer is refused after the entry is made.
  gfx::Status GetDriver(gfx::Driver** driver) override {
    logCall("GetDriver");
    if (!driver) return gfx::ERR_INVALIDCALL;
    driver_->AddRef();
    *driver = driver_;
    return gfx::OK;
  }
  gfx::Status GetCreationParameters(gfx::CreationParameters* p) override {
    logCall("GetCreationParameters");
    return in_->GetCreationParameters(p);
  }
  gfx::Status GetDeviceCaps(gfx::Caps* caps) override { logCall("GetDeviceCaps"); return in_->GetDeviceCaps(caps); }
  gfx::Status Reset(gfx::PresentParameters* p) override { logCall("Reset"); return in_->Reset(p); }
  gfx::Status Present() override { logCall("Present"); return in_->Present(); }
  // The surface is the inner device's own object, not a wrapper, so calls made on it leave no
  // entry.
  gfx::Status GetBackBuffer(std::uint32_t i, gfx::Surface** s) override {
    logCall("GetBackBuffer", {i});
    return in_->GetBackBuffer(i, s);
  }
  gfx::Status GetDepthStencilSurface(gfx::Surface** s) override {
    logCall("GetDepthStencilSurface");
    return in_->GetDepthStencilSurface(s);
  }
  gfx::Status GetGammaRamp(gfx::GammaRamp* r) override { logCall("GetGammaRamp"); return in_->GetGammaRamp(r); }
  // Textures and buffers also come back unwrapped. That is why SetTexture, SetStreamSource and
  // SetIndices can pass them on as they are.
  gfx::Status CreateTexture(std::uint32_t w, std::uint32_t h, std::uint32_t l, std::uint32_t u, gfx::Format f,
                            std::uint32_t p, gfx::Texture** t) override {
    logCall("CreateTexture", {w, h, l, u, f, p});
    return in_->CreateTexture(w, h, l, u, f, p, t);
  }
  gfx::Status CreateVertexBuffer(std::uint32_t n, std::uint32_t u, std::uint32_t fvf, std::uint32_t p,
                                 gfx::VertexBuffer** b) override {
    logCall("CreateVertexBuffer", {n, u, fvf, p});
    return in_->CreateVertexBuffer(n, u, fvf, p, b);
  }
  gfx::Status CreateIndexBuffer(std::uint32_t n, std::uint32_t u, gfx::Format f, std::uint32_t p,
                                gfx::IndexBuffer** b) override {
    logCall("CreateIndexBuffer", {n, u, f, p});
    return in_->CreateIndexBuffer(n, u, f, p, b);
  }
  gfx::Status CreateDepthStencilSurface(std::uint32_t w, std::uint32_t h, gfx::Format f, std::uint32_t m,
                                        gfx::Surface** s) override {
    logCall("CreateDepthStencilSurface", {w, h, f, m});
    return in_->CreateDepthStencilSurface(w, h, f, m, s);
  }
  // Pointers differ from run to run, so only whether each surface was given is logged, as 1 or 0.
  gfx::Status SetRenderTarget(gfx::Surface* c, gfx::Surface* d) override {
    logCall("SetRenderTarget", {c != nullptr, d != nullptr});
    return in_->SetRenderTarget(c, d);
  }
  gfx::Status BeginScene() override { logCall("BeginScene"); return in_->BeginScene(); }
  gfx::Status EndScene() override { logCall("EndScene"); return in_->EndScene(); }
  gfx::Status Clear(std::uint32_t n, const gfx::Rect* r, std::uint32_t f, std::uint32_t c, float z,
                    std::uint32_t s) override {
    // Depth is logged in whole thousandths, cut off by the cast: 1.0 gives 1000, 0.5 gives 500.
    // The colour appears as an unsigned decimal, so 0xFF6080A0 reads 4284514464. Of the rectangles
    // only the count is kept.
    logCall("Clear", {n, f, c, static_cast<long long>(z * 1000), s});
    return in_->Clear(n, r, f, c, z, s);
  }
  gfx::Status SetTransform(std::uint32_t s, const gfx::Matrix* m) override {
    // The matrix values stay out of the list, so equal lists do not prove equal transforms; the
    // same goes for materials, lights and shader constants.
    logCall("SetTransform", {s});
    return in_->SetTransform(s, m);
  }
  gfx::Status SetViewport(const gfx::Viewport* v) override {
    // A null viewport is logged as four zeros and still forwarded, leaving the verdict to the
    // back-end.
    logCall("SetViewport", {v ? v->X : 0, v ? v->Y : 0, v ? v->Width : 0, v ? v->Height : 0});
    return in_->SetViewport(v);
  }
  gfx::Status SetMaterial(const gfx::Material* m) override { logCall("SetMaterial"); return in_->SetMaterial(m); }
  gfx::Status SetLight(std::uint32_t i, const gfx::Light* l) override {
    logCall("SetLight", {i});
    return in_->SetLight(i, l);
  }
  gfx::Status LightEnable(std::uint32_t i, bool e) override {
    logCall("LightEnable", {i, e});
    return in_->LightEnable(i, e);
  }
  gfx::Status SetRenderState(std::uint32_t s, std::uint32_t v) override {
    logCall("SetRenderState", {s, v});
    return in_->SetRenderState(s, v);
  }
  gfx::Status SetTexture(std::uint32_t s, gfx::Texture* t) override {
    logCall("SetTexture", {s, t != nullptr});
    return in_->SetTexture(s, t);
  }
  gfx::Status SetTextureStageState(std::uint32_t s, std::uint32_t t, std::uint32_t v) override {
    logCall("SetTextureStageState", {s, t, v});
    return in_->SetTextureStageState(s, t, v);
  }
  gfx::Status ValidateDevice(std::uint32_t* p) override { logCall("ValidateDevice"); return in_->ValidateDevice(p); }
  gfx::Status SetPaletteEntries(std::uint32_t n, const gfx::PaletteEntry* e) override {
    logCall("SetPaletteEntries", {n});
    return in_->SetPaletteEntries(n, e);
  }
  gfx::Status SetCurrentTexturePalette(std::uint32_t n) override {
    logCall("SetCurrentTexturePalette", {n});
    return in_->SetCurrentTexturePalette(n);
  }
  gfx::Status DrawPrimitive(std::uint32_t t, std::uint32_t s, std::uint32_t n) override {
    logCall("DrawPrimitive", {t, s, n});
    return in_->DrawPrimitive(t, s, n);
  }
  gfx::Status DrawIndexedPrimitive(std::uint32_t t, std::uint32_t m, std::uint32_t v, std::uint32_t s,
                                   std::uint32_t n) override {
    logCall("DrawIndexedPrimitive", {t, m, v, s, n});
    return in_->DrawIndexedPrimitive(t, m, v, s, n);
  }
  gfx::Status DrawPrimitiveUP(std::uint32_t t, std::uint32_t n, const void* v, std::uint32_t s) override {
    // The vertex data is left out; only the numbers that describe it are compared.
    logCall("DrawPrimitiveUP", {t, n, s});
    return in_->DrawPrimitiveUP(t, n, v, s);
  }
  gfx::Status DrawIndexedPrimitiveUP(std::uint32_t t, std::uint32_t m, std::uint32_t v, std::uint32_t n,
                                     const void* i, gfx::Format f, const void* d, std::uint32_t s) override {
    logCall("DrawIndexedPrimitiveUP", {t, m, v, n, f, s});
    return in_->DrawIndexedPrimitiveUP(t, m, v, n, i, f, d, s);
  }
  gfx::Status CreateVertexShader(const std::uint32_t* d, const std::uint32_t* f, std::uint32_t* h,
                                 std::uint32_t u) override {
    logCall("CreateVertexShader", {u});
    return in_->CreateVertexShader(d, f, h, u);
  }
  gfx::Status DeleteVertexShader(std::uint32_t h) override { logCall("DeleteVertexShader"); return in_->DeleteVertexShader(h); }
  gfx::Status SetVertexShader(std::uint32_t h) override {
    // A created shader's handle is the back-end's own choice, so all of them are logged as -1; a
    // value without the handle bit, such as a vertex format code, is logged as it is. The cast
    // keeps -1 negative, as it would otherwise turn into 4294967295.
    logCall("SetVertexShader", {(h & gfx::SHADER_HANDLE_BIT) ? -1 : static_cast<long long>(h)});
    return in_->SetVertexShader(h);
  }
  gfx::Status SetVertexShaderConstant(std::uint32_t r, const void* d, std::uint32_t n) override {
    logCall("SetVertexShaderConstant", {r, n});
    return in_->SetVertexShaderConstant(r, d, n);
  }
  gfx::Status CreatePixelShader(const std::uint32_t* f, std::uint32_t* h) override {
    logCall("CreatePixelShader");
    return in_->CreatePixelShader(f, h);
  }
  gfx::Status DeletePixelShader(std::uint32_t h) override { logCall("DeletePixelShader"); return in_->DeletePixelShader(h); }
  gfx::Status SetPixelShader(std::uint32_t h) override {
    // Pixel shader handles are reduced to set (1) or none (0) for the same reason.
    logCall("SetPixelShader", {h != 0});
    return in_->SetPixelShader(h);
  }
  gfx::Status SetPixelShaderConstant(std::uint32_t r, const void* d, std::uint32_t n) override {
    logCall("SetPixelShaderConstant", {r, n});
    return in_->SetPixelShaderConstant(r, d, n);
  }
  gfx::Status SetStreamSource(std::uint32_t s, gfx::VertexBuffer* b, std::uint32_t stride) override {
    logCall("SetStreamSource", {s, b != nullptr, stride});
    return in_->SetStreamSource(s, b, stride);
  }
  gfx::Status SetIndices(gfx::IndexBuffer* b, std::uint32_t base) override {
    logCall("SetIndices", {b != nullptr, base});
    return in_->SetIndices(b, base);
  }

 private:
  // Owned: released once, in the destructor.
  gfx::Device* in_;
  gfx::Driver* driver_;
};

class LoggedDriver final : public gfx::Driver {
 public:
  // Takes over the caller's reference, which the destructor gives back. The inner driver must not
  // be null, so the factories test it before wrapping.
  explicit LoggedDriver(gfx::Driver* inner) : in_(inner) {}
  ~LoggedDriver() override { in_->Release(); }
  std::uint32_t GetAdapterCount() override { logCall("GetAdapterCount"); return in_->GetAdapterCount(); }
  gfx::Status GetAdapterIdentifier(std::uint32_t a, std::uint32_t f, gfx::AdapterIdentifier* id) override {
    logCall("GetAdapterIdentifier", {a, f});
    return in_->GetAdapterIdentifier(a, f, id);
  }
  // The answer is not logged, but a caller that loops over the modes makes one EnumAdapterModes
  // entry for each. Back-ends offering different numbers of modes would thus give different lists.
  std::uint32_t GetAdapterModeCount(std::uint32_t a) override {
    logCall("GetAdapterModeCount", {a});
    return in_->GetAdapterModeCount(a);
  }
  gfx::Status EnumAdapterModes(std::uint32_t a, std::uint32_t m, gfx::DisplayMode* out) override {
    logCall("EnumAdapterModes", {a, m});
    return in_->EnumAdapterModes(a, m, out);
  }
  gfx::Status GetAdapterDisplayMode(std::uint32_t a, gfx::DisplayMode* out) override {
    logCall("GetAdapterDisplayMode", {a});
    return in_->GetAdapterDisplayMode(a, out);
  }
  gfx::Status CheckDeviceType(std::uint32_t a, std::uint32_t t, gfx::Format d, gfx::Format b, bool w) override {
    logCall("CheckDeviceType", {a, t, d, b, w});
    return in_->CheckDeviceType(a, t, d, b, w);
  }
  gfx::Status CheckDeviceFormat(std::uint32_t a, std::uint32_t t, gfx::Format af, std::uint32_t u, std::uint32_t r,
                                gfx::Format f) override {
    logCall("CheckDeviceFormat", {a, t, af, u, r, f});
    return in_->CheckDeviceFormat(a, t, af, u, r, f);
  }
  gfx::Status CheckDepthStencilMatch(std::uint32_t a, std::uint32_t t, gfx::Format af, gfx::Format rf,
                                     gfx::Format df) override {
    logCall("CheckDepthStencilMatch", {a, t, af, rf, df});
    return in_->CheckDepthStencilMatch(a, t, af, rf, df);
  }
  gfx::Status CreateDevice(std::uint32_t a, std::uint32_t t, port::Window* w, std::uint32_t f,
                           gfx::PresentParameters* p, gfx::Device** d) override {
    // Logged before the attempt, so failed tries and retries count too. Missing present parameters
    // give a size of 0 by 0.
    logCall("CreateDevice", {a, t, f, p ? p->BackBufferWidth : 0, p ? p->BackBufferHeight : 0});
    gfx::Device* inner = nullptr;
    const gfx::Status s = in_->CreateDevice(a, t, w, f, p, &inner);
    // Only a successful creation is wrapped, and the wrapper takes over the new device's
    // reference. On failure the caller's pointer is left untouched and the status is passed on.
    if (s == gfx::OK) *d = new LoggedDevice(inner, this);
    return s;
  }
  gfx::Status GetVideoMemory(std::uint32_t* bytes) override { logCall("GetVideoMemory"); return in_->GetVideoMemory(bytes); }
  // Forwarded without an entry, so asking it has no effect on the comparison of lists.
  bool WantsOpenGLWindow() override { return in_->WantsOpenGLWindow(); }

 private:
  gfx::Driver* in_;
};

}  // namespace gltest
