// The OpenGL back-end of the graphics device interface (port/gfxdevice.h).
//
// A driver and device that draw with an OpenGL 3.3 core context on the
// display's window (a port::window window made for OpenGL). The device draws
// into a framebuffer of the back buffer's size; Present blits it into the
// window, letterboxed, and swaps. The fixed-function pipeline is generated
// GLSL (port/gl_shaders.h), one program per distinct state. The device
// answers the decided capability profile (port::gfx::recordingDefaultCaps and
// the formats and modes of RecordingConfig), so the library takes the same
// paths on it as on the recording back-end. It is never lost.
//
// Bad arguments (a lock, fill or upload beyond a resource, an unknown format,
// a draw reading past its buffers) give ERR_FAIL or ERR_INVALIDCALL before
// anything reaches OpenGL.
#pragma once

#include <cstdint>
#include <string>

#include "port/gfxdevice.h"

namespace port::gfx {

// The OpenGL driver (version must be INTERFACE_VERSION); null when video is
// down or OpenGL cannot be loaded.
Driver* createOpenGLDriver(std::uint32_t version);

// Debug output: devices made while it is on have a debug context, and every
// error OpenGL reports is counted (and written to standard error).
void setOpenGLDebug(bool on);
std::uint32_t openGLErrorCount();
std::string openGLLastError();

// Where the context has no S3TC, block formats (DXT1-5) are decoded on the
// processor by a decoder that start-up installs (the library's own): it
// writes a 4 x 4 block's 16 pixels as A8R8G8B8 words, rows top first. Without
// one such textures are refused at creation. `always` decodes even where S3TC
// is present (tests compare the two).
using BlockDecoder = void (*)(Format format, const std::uint8_t* block, std::uint32_t pixels[16]);
void setOpenGLBlockDecoder(BlockDecoder decoder, bool always = false);

// What the last OpenGL device found: the renderer and version strings and
// whether clip control and S3TC are present.
struct OpenGLInfo {
  std::string renderer;
  std::string version;
  bool clipControl = false;
  bool s3tc = false;
};
const OpenGLInfo& openGLInfo();

// Counters of the current OpenGL device since its creation: programs
// generated (distinct fixed-function states) and draws sent.
struct OpenGLCounters {
  std::uint32_t programs = 0;
  std::uint32_t draws = 0;
  std::uint32_t primitives = 0;
};
OpenGLCounters openGLCounters();

}  // namespace port::gfx
