// The graphics device interface the graphics library draws through.
//
// Three kinds of object: the driver (enumerates the adapter's modes and
// formats and creates devices), the device (render state, resources, scenes,
// draws) and the resources (surfaces, textures, vertex and index buffers).
// Every object is reference-counted: a creator or getter hands out one
// reference, Release drops it, the last one frees the object.
//
// Back-ends implement the abstract classes below: the recording back-end of
// port/recdevice.h (tests, and the game until a hardware back-end exists) and
// an OpenGL one. The numbers below are the library's own; the values that the
// library does not fix itself are listed in docs/graphics.md.
//
// Calls return a Status: OK (0) or a negative error code. Every call runs on
// the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace port {
struct Window;
}

namespace port::gfx {

using Status = std::int32_t;
using Format = std::uint32_t;

// --- Status codes -----------------------------------------------------------

constexpr Status OK = 0;
constexpr Status ERR_DEVICELOST = static_cast<Status>(0x88760868u);
constexpr Status ERR_DEVICENOTRESET = static_cast<Status>(0x88760869u);
constexpr Status ERR_FAIL = static_cast<Status>(0x88760A01u);
constexpr Status ERR_NOTAVAILABLE = static_cast<Status>(0x88760A02u);
constexpr Status ERR_INVALIDCALL = static_cast<Status>(0x88760A03u);
constexpr Status ERR_OUTOFVIDEOMEMORY = static_cast<Status>(0x88760A04u);
constexpr Status ERR_UNSUPPORTED = static_cast<Status>(0x88760A05u);

// The interface version the library asks the factory for.
constexpr std::uint32_t INTERFACE_VERSION = 220;

// --- Formats ------------------------------------------------------------------

constexpr Format FMT_UNKNOWN = 0;
constexpr Format FMT_R8G8B8 = 20;
constexpr Format FMT_A8R8G8B8 = 21;
constexpr Format FMT_X8R8G8B8 = 22;
constexpr Format FMT_R5G6B5 = 23;
constexpr Format FMT_X1R5G5B5 = 24;
constexpr Format FMT_A1R5G5B5 = 25;
constexpr Format FMT_A4R4G4B4 = 26;
constexpr Format FMT_R3G3B2 = 27;
constexpr Format FMT_A8 = 28;
constexpr Format FMT_A8R3G3B2 = 29;
constexpr Format FMT_X4R4G4B4 = 30;
constexpr Format FMT_P8 = 41;
constexpr Format FMT_A8P8 = 42;
constexpr Format FMT_L8 = 50;
constexpr Format FMT_A8L8 = 51;
constexpr Format FMT_A4L4 = 52;
constexpr Format FMT_V8U8 = 60;
constexpr Format FMT_L6V5U5 = 61;
constexpr Format FMT_X8L8V8U8 = 62;
constexpr Format FMT_Q8W8V8U8 = 63;
constexpr Format FMT_V16U16 = 64;
constexpr Format FMT_W11V11U10 = 65;
constexpr Format FMT_INDEX16 = 101;
constexpr Format FMT_INDEX32 = 102;
constexpr Format FMT_UYVY = 0x100;
constexpr Format FMT_YUY2 = 0x101;
constexpr Format FMT_DXT1 = 0x110;
constexpr Format FMT_DXT2 = 0x111;
constexpr Format FMT_DXT3 = 0x112;
constexpr Format FMT_DXT4 = 0x113;
constexpr Format FMT_DXT5 = 0x114;
constexpr Format FMT_D16_LOCKABLE = 0x120;
constexpr Format FMT_D32 = 0x121;
constexpr Format FMT_D15S1 = 0x122;
constexpr Format FMT_D24S8 = 0x123;
constexpr Format FMT_D16 = 0x124;
constexpr Format FMT_D24X8 = 0x125;
constexpr Format FMT_D24X4S4 = 0x126;

// How a format lies in memory: bytes per pixel, or for the block-compressed
// formats bytes per 4 x 4 block. 0 bytes: a format of unknown layout.
struct FormatLayout {
  std::uint32_t bytes;
  bool blocks;
};
FormatLayout formatLayout(Format format);
// The bytes of one row of a width-pixel image (one row of blocks for the
// compressed formats), and the number of such rows in a height-pixel image.
std::uint32_t formatRowBytes(Format format, std::uint32_t width);
std::uint32_t formatRowCount(Format format, std::uint32_t height);

// --- Enumerations -----------------------------------------------------------

// Device types.
constexpr std::uint32_t DEVTYPE_HAL = 1;
constexpr std::uint32_t DEVTYPE_REF = 2;
constexpr std::uint32_t DEVTYPE_SW = 3;

// Device creation flags.
constexpr std::uint32_t CREATE_SOFTWARE_VERTEXPROCESSING = 0x1;
constexpr std::uint32_t CREATE_HARDWARE_VERTEXPROCESSING = 0x2;
constexpr std::uint32_t CREATE_MIXED_VERTEXPROCESSING = 0x4;
constexpr std::uint32_t CREATE_PUREDEVICE = 0x8;

// GetAdapterIdentifier flags.
constexpr std::uint32_t ENUM_NO_WHQL_LEVEL = 0x2;

// Resource types (CheckDeviceFormat).
constexpr std::uint32_t RTYPE_SURFACE = 1;
constexpr std::uint32_t RTYPE_TEXTURE = 2;
constexpr std::uint32_t RTYPE_VERTEXBUFFER = 3;
constexpr std::uint32_t RTYPE_INDEXBUFFER = 4;

// Usage bits.
constexpr std::uint32_t USAGE_RENDERTARGET = 0x1;
constexpr std::uint32_t USAGE_DEPTHSTENCIL = 0x2;
constexpr std::uint32_t USAGE_WRITEONLY = 0x4;
constexpr std::uint32_t USAGE_DYNAMIC = 0x8;
constexpr std::uint32_t USAGE_SOFTWAREPROCESSING = 0x10;

// Memory pools.
constexpr std::uint32_t POOL_DEFAULT = 0;
constexpr std::uint32_t POOL_MANAGED = 1;
constexpr std::uint32_t POOL_SYSTEMMEM = 2;

// Lock flags.
constexpr std::uint32_t LOCK_DISCARD = 0x1;
constexpr std::uint32_t LOCK_NOOVERWRITE = 0x2;
constexpr std::uint32_t LOCK_READONLY = 0x10;
constexpr std::uint32_t LOCK_NOSYSLOCK = 0x800;

// Swap effects (present parameters).
constexpr std::uint32_t SWAPEFFECT_DISCARD = 1;
constexpr std::uint32_t SWAPEFFECT_FLIP = 2;
constexpr std::uint32_t SWAPEFFECT_COPY = 3;
constexpr std::uint32_t SWAPEFFECT_COPY_VSYNC = 4;

// Presentation intervals (present parameters and the caps' mask).
constexpr std::uint32_t PRESENT_INTERVAL_DEFAULT = 0;
constexpr std::uint32_t PRESENT_INTERVAL_ONE = 0x1;
constexpr std::uint32_t PRESENT_INTERVAL_IMMEDIATE = 0x10;

// Present flags.
constexpr std::uint32_t PRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;

// Clear flags.
constexpr std::uint32_t CLEAR_TARGET = 0x1;
constexpr std::uint32_t CLEAR_ZBUFFER = 0x2;
constexpr std::uint32_t CLEAR_STENCIL = 0x4;

// Primitive types.
constexpr std::uint32_t PT_POINTLIST = 1;
constexpr std::uint32_t PT_LINELIST = 2;
constexpr std::uint32_t PT_LINESTRIP = 3;
constexpr std::uint32_t PT_TRIANGLELIST = 4;
constexpr std::uint32_t PT_TRIANGLESTRIP = 5;
constexpr std::uint32_t PT_TRIANGLEFAN = 6;

// Render states. Float states carry the float's bit pattern.
constexpr std::uint32_t RS_ZENABLE = 7;
constexpr std::uint32_t RS_FILLMODE = 8;
constexpr std::uint32_t RS_SHADEMODE = 9;
constexpr std::uint32_t RS_ZWRITEENABLE = 14;
constexpr std::uint32_t RS_ALPHATESTENABLE = 15;
constexpr std::uint32_t RS_SRCBLEND = 19;
constexpr std::uint32_t RS_DESTBLEND = 20;
constexpr std::uint32_t RS_CULLMODE = 22;
constexpr std::uint32_t RS_ZFUNC = 23;
constexpr std::uint32_t RS_ALPHAREF = 24;
constexpr std::uint32_t RS_ALPHAFUNC = 25;
constexpr std::uint32_t RS_DITHERENABLE = 26;
constexpr std::uint32_t RS_ALPHABLENDENABLE = 27;
constexpr std::uint32_t RS_FOGENABLE = 28;
constexpr std::uint32_t RS_SPECULARENABLE = 29;
constexpr std::uint32_t RS_FOGCOLOR = 34;
constexpr std::uint32_t RS_FOGTABLEMODE = 35;
constexpr std::uint32_t RS_FOGSTART = 36;
constexpr std::uint32_t RS_FOGEND = 37;
constexpr std::uint32_t RS_FOGDENSITY = 38;
constexpr std::uint32_t RS_STENCILENABLE = 52;
constexpr std::uint32_t RS_STENCILFAIL = 53;
constexpr std::uint32_t RS_STENCILZFAIL = 54;
constexpr std::uint32_t RS_STENCILPASS = 55;
constexpr std::uint32_t RS_STENCILFUNC = 56;
constexpr std::uint32_t RS_STENCILREF = 57;
constexpr std::uint32_t RS_STENCILMASK = 58;
constexpr std::uint32_t RS_STENCILWRITEMASK = 59;
constexpr std::uint32_t RS_TEXTUREFACTOR = 60;
constexpr std::uint32_t RS_LIGHTING = 137;
constexpr std::uint32_t RS_AMBIENT = 139;
constexpr std::uint32_t RS_FOGVERTEXMODE = 140;
constexpr std::uint32_t RS_NORMALIZENORMALS = 143;
constexpr std::uint32_t RS_SOFTWAREVERTEXPROCESSING = 153;
constexpr std::uint32_t RS_PATCHEDGESTYLE = 163;
constexpr std::uint32_t RS_PATCHSEGMENTS = 164;
constexpr std::uint32_t RS_COLORWRITEENABLE = 168;
constexpr std::uint32_t RS_BLENDOP = 171;
// One past the largest render-state number.
constexpr std::uint32_t RS_COUNT = 176;

// Texture stage states.
constexpr std::uint32_t TSS_COLOROP = 1;
constexpr std::uint32_t TSS_COLORARG1 = 2;
constexpr std::uint32_t TSS_COLORARG2 = 3;
constexpr std::uint32_t TSS_ALPHAOP = 4;
constexpr std::uint32_t TSS_ALPHAARG1 = 5;
constexpr std::uint32_t TSS_ALPHAARG2 = 6;
constexpr std::uint32_t TSS_BUMPENVMAT00 = 7;
constexpr std::uint32_t TSS_BUMPENVMAT01 = 8;
constexpr std::uint32_t TSS_BUMPENVMAT10 = 9;
constexpr std::uint32_t TSS_BUMPENVMAT11 = 10;
constexpr std::uint32_t TSS_TEXCOORDINDEX = 11;
constexpr std::uint32_t TSS_ADDRESSU = 13;
constexpr std::uint32_t TSS_ADDRESSV = 14;
constexpr std::uint32_t TSS_MAGFILTER = 16;
constexpr std::uint32_t TSS_MINFILTER = 17;
constexpr std::uint32_t TSS_MIPFILTER = 18;
constexpr std::uint32_t TSS_MIPMAPLODBIAS = 19;
constexpr std::uint32_t TSS_MAXANISOTROPY = 21;
constexpr std::uint32_t TSS_BUMPENVLSCALE = 22;
constexpr std::uint32_t TSS_BUMPENVLOFFSET = 23;
constexpr std::uint32_t TSS_TEXTURETRANSFORMFLAGS = 24;
constexpr std::uint32_t TSS_ADDRESSW = 25;
constexpr std::uint32_t TSS_COLORARG0 = 26;
constexpr std::uint32_t TSS_ALPHAARG0 = 27;
constexpr std::uint32_t TSS_RESULTARG = 28;
// One past the largest texture-stage-state number; stages 0-7.
constexpr std::uint32_t TSS_COUNT = 29;
constexpr std::uint32_t MAX_STAGES = 8;

// Texture operations (TSS_COLOROP, TSS_ALPHAOP), 1 to 26. TextureOpCaps has
// bit op - 1 for each operation the device can do.
constexpr std::uint32_t TOP_DISABLE = 1;
constexpr std::uint32_t TOP_SELECTARG1 = 2;
constexpr std::uint32_t TOP_SELECTARG2 = 3;
constexpr std::uint32_t TOP_MODULATE = 4;
constexpr std::uint32_t TOP_MODULATE2X = 5;
constexpr std::uint32_t TOP_ADDSIGNED2X = 9;
constexpr std::uint32_t TOP_SUBTRACT = 10;
constexpr std::uint32_t TOP_MULTIPLYADD = 25;
constexpr std::uint32_t TOP_LERP = 26;
constexpr std::uint32_t texOpCap(std::uint32_t op) { return 1u << (op - 1); }

// Texture arguments.
constexpr std::uint32_t TA_DIFFUSE = 0;
constexpr std::uint32_t TA_CURRENT = 1;
constexpr std::uint32_t TA_TEXTURE = 2;
constexpr std::uint32_t TA_TFACTOR = 3;
constexpr std::uint32_t TA_SPECULAR = 4;
constexpr std::uint32_t TA_TEMP = 5;

// Texture address modes and filters.
constexpr std::uint32_t TADDRESS_WRAP = 1;
constexpr std::uint32_t TADDRESS_MIRROR = 2;
constexpr std::uint32_t TADDRESS_CLAMP = 3;
constexpr std::uint32_t TADDRESS_BORDER = 4;
constexpr std::uint32_t TADDRESS_CLAMPTOEDGE = 5;
constexpr std::uint32_t TEXF_NONE = 0;
constexpr std::uint32_t TEXF_POINT = 1;
constexpr std::uint32_t TEXF_LINEAR = 2;
constexpr std::uint32_t TEXF_ANISOTROPIC = 3;
constexpr std::uint32_t TEXF_GAUSSIANCUBIC = 5;

// Fill, shade and cull modes.
constexpr std::uint32_t FILL_POINT = 1;
constexpr std::uint32_t FILL_WIREFRAME = 2;
constexpr std::uint32_t FILL_SOLID = 3;
constexpr std::uint32_t SHADE_FLAT = 1;
constexpr std::uint32_t SHADE_GOURAUD = 2;
constexpr std::uint32_t SHADE_PHONG = 3;
constexpr std::uint32_t CULL_NONE = 1;
constexpr std::uint32_t CULL_CW = 2;
constexpr std::uint32_t CULL_CCW = 3;

// Compare functions 1-8 (ZCmpCaps and AlphaCmpCaps have bit v - 1 for v).
constexpr std::uint32_t CMP_NEVER = 1;
constexpr std::uint32_t CMP_LESS = 2;
constexpr std::uint32_t CMP_EQUAL = 3;
constexpr std::uint32_t CMP_LESSEQUAL = 4;
constexpr std::uint32_t CMP_GREATER = 5;
constexpr std::uint32_t CMP_NOTEQUAL = 6;
constexpr std::uint32_t CMP_GREATEREQUAL = 7;
constexpr std::uint32_t CMP_ALWAYS = 8;

// Blend factors 1-13 (SrcBlendCaps and DestBlendCaps have bit v - 1 for v).
constexpr std::uint32_t BLEND_ZERO = 1;
constexpr std::uint32_t BLEND_ONE = 2;
constexpr std::uint32_t BLEND_SRCCOLOR = 3;
constexpr std::uint32_t BLEND_INVSRCCOLOR = 4;
constexpr std::uint32_t BLEND_SRCALPHA = 5;
constexpr std::uint32_t BLEND_INVSRCALPHA = 6;
constexpr std::uint32_t BLEND_DESTALPHA = 7;
constexpr std::uint32_t BLEND_INVDESTALPHA = 8;
constexpr std::uint32_t BLEND_DESTCOLOR = 9;
constexpr std::uint32_t BLEND_INVDESTCOLOR = 10;
constexpr std::uint32_t BLEND_SRCALPHASAT = 11;
constexpr std::uint32_t BLEND_BOTHSRCALPHA = 12;
constexpr std::uint32_t BLEND_BOTHINVSRCALPHA = 13;

// Blend operations.
constexpr std::uint32_t BLENDOP_ADD = 1;
constexpr std::uint32_t BLENDOP_SUBTRACT = 2;
constexpr std::uint32_t BLENDOP_REVSUBTRACT = 3;
constexpr std::uint32_t BLENDOP_MIN = 4;
constexpr std::uint32_t BLENDOP_MAX = 5;

// Fog modes.
constexpr std::uint32_t FOG_NONE = 0;
constexpr std::uint32_t FOG_EXP = 1;
constexpr std::uint32_t FOG_EXP2 = 2;
constexpr std::uint32_t FOG_LINEAR = 3;

// Stencil operations.
constexpr std::uint32_t STENCILOP_KEEP = 1;
constexpr std::uint32_t STENCILOP_ZERO = 2;
constexpr std::uint32_t STENCILOP_REPLACE = 3;
constexpr std::uint32_t STENCILOP_INCRSAT = 4;
constexpr std::uint32_t STENCILOP_DECRSAT = 5;
constexpr std::uint32_t STENCILOP_INVERT = 6;
constexpr std::uint32_t STENCILOP_INCR = 7;
constexpr std::uint32_t STENCILOP_DECR = 8;

// Transform states.
constexpr std::uint32_t TS_WORLD = 1;
constexpr std::uint32_t TS_VIEW = 2;
constexpr std::uint32_t TS_PROJECTION = 3;
constexpr std::uint32_t TS_TEXTURE0 = 16;  // .. TS_TEXTURE0 + 7

// Light types.
constexpr std::uint32_t LIGHT_POINT = 1;
constexpr std::uint32_t LIGHT_SPOT = 2;
constexpr std::uint32_t LIGHT_DIRECTIONAL = 3;

// Vertex-format bits: one position code in bits 1-3, then the components.
constexpr std::uint32_t FVF_POSITION_MASK = 0x00E;
constexpr std::uint32_t FVF_XYZ = 0x002;
constexpr std::uint32_t FVF_XYZRHW = 0x004;
constexpr std::uint32_t FVF_XYZB1 = 0x006;
constexpr std::uint32_t FVF_XYZB2 = 0x008;
constexpr std::uint32_t FVF_XYZB3 = 0x00A;
constexpr std::uint32_t FVF_NORMAL = 0x010;
constexpr std::uint32_t FVF_DIFFUSE = 0x040;
constexpr std::uint32_t FVF_SPECULAR = 0x080;
constexpr std::uint32_t FVF_TEXCOUNT_MASK = 0xF00;
constexpr int FVF_TEXCOUNT_SHIFT = 8;
constexpr std::uint32_t FVF_TEX1 = 0x100;
constexpr std::uint32_t FVF_TEX2 = 0x200;

// Vertex-shader handles: a vertex format (the fixed-function path) or, with
// bit 31 set, a shader made by CreateVertexShader.
constexpr std::uint32_t SHADER_HANDLE_BIT = 0x80000000u;

// Vertex-shader declarations: tokens ended by DECL_END. A stream token starts
// the registers of one stream; a register token maps one input register to a
// data type read from that stream.
constexpr std::uint32_t DECL_END = 0xFFFFFFFFu;
constexpr std::uint32_t DECL_TYPE_FLOAT1 = 0;
constexpr std::uint32_t DECL_TYPE_FLOAT2 = 1;
constexpr std::uint32_t DECL_TYPE_FLOAT3 = 2;
constexpr std::uint32_t DECL_TYPE_FLOAT4 = 3;
constexpr std::uint32_t DECL_TYPE_COLOR = 4;
constexpr std::uint32_t DECL_TYPE_UBYTE4 = 5;
constexpr std::uint32_t DECL_TYPE_SHORT2 = 6;
constexpr std::uint32_t DECL_TYPE_SHORT4 = 7;
constexpr std::uint32_t declStream(std::uint32_t stream) { return 0x10000000u | (stream & 0xFFFF); }
constexpr std::uint32_t declRegister(std::uint32_t reg, std::uint32_t type) {
  return 0x20000000u | (type & 0xFF) << 16 | (reg & 0xFFFF);
}

// Shader functions: tokens ended by SHADER_END, the first one the version.
// Versions (also the caps' VertexShaderVersion and PixelShaderVersion) hold a
// kind in the upper 16 bits and major.minor in the lower: 0x0101 is 1.1.
constexpr std::uint32_t SHADER_END = 0x0000FFFFu;
constexpr std::uint32_t vsVersion(std::uint32_t major, std::uint32_t minor) {
  return 0x56530000u | (major & 0xFF) << 8 | (minor & 0xFF);
}
constexpr std::uint32_t psVersion(std::uint32_t major, std::uint32_t minor) {
  return 0x50530000u | (major & 0xFF) << 8 | (minor & 0xFF);
}
constexpr std::uint32_t shaderMajor(std::uint32_t version) { return version >> 8 & 0xFF; }

// --- Capabilities ---------------------------------------------------------------

// DevCaps.
constexpr std::uint32_t DEVCAPS_HWTRANSFORMANDLIGHT = 0x1;
constexpr std::uint32_t DEVCAPS_HWRASTERIZATION = 0x2;
constexpr std::uint32_t DEVCAPS_PUREDEVICE = 0x4;
// PrimitiveMiscCaps.
constexpr std::uint32_t PMISCCAPS_COLORWRITEENABLE = 0x1;
constexpr std::uint32_t PMISCCAPS_TSSARGTEMP = 0x2;
constexpr std::uint32_t PMISCCAPS_BLENDOP = 0x800;
// RasterCaps.
constexpr std::uint32_t PRASTERCAPS_FOGVERTEX = 0x1;
constexpr std::uint32_t PRASTERCAPS_FOGTABLE = 0x2;
constexpr std::uint32_t PRASTERCAPS_WFOG = 0x4;
constexpr std::uint32_t PRASTERCAPS_ZFOG = 0x8;

struct Caps {
  std::uint32_t DeviceType;
  std::uint32_t AdapterOrdinal;
  std::uint32_t PresentationIntervals;
  std::uint32_t DevCaps;
  std::uint32_t PrimitiveMiscCaps;
  std::uint32_t RasterCaps;
  std::uint32_t ZCmpCaps;
  std::uint32_t SrcBlendCaps;
  std::uint32_t DestBlendCaps;
  std::uint32_t AlphaCmpCaps;
  std::uint32_t TextureOpCaps;
  std::uint32_t MaxTextureWidth;
  std::uint32_t MaxTextureHeight;
  std::uint32_t MaxAnisotropy;
  float GuardBandLeft;
  float GuardBandTop;
  float GuardBandRight;
  float GuardBandBottom;
  std::uint32_t MaxTextureBlendStages;
  std::uint32_t MaxSimultaneousTextures;
  std::uint32_t MaxActiveLights;
  std::uint32_t MaxStreams;
  std::uint32_t MaxPrimitiveCount;
  std::uint32_t MaxVertexIndex;
  std::uint32_t VertexShaderVersion;
  std::uint32_t MaxVertexShaderConst;
  std::uint32_t PixelShaderVersion;
};

// --- Records ------------------------------------------------------------------

struct AdapterIdentifier {
  char Description[512];
  std::uint32_t VendorId;
  std::uint32_t DeviceId;
  std::uint32_t SubSysId;
  std::uint32_t Revision;
};

struct DisplayMode {
  std::uint32_t Width;
  std::uint32_t Height;
  std::uint32_t RefreshRate;
  std::uint32_t Format;
};

// What a device is created (and reset) with.
struct PresentParameters {
  std::uint32_t BackBufferWidth;
  std::uint32_t BackBufferHeight;
  Format BackBufferFormat;
  std::uint32_t BackBufferCount;
  std::uint32_t MultiSampleType;
  std::uint32_t SwapEffect;
  Window* DeviceWindow;
  std::uint32_t Windowed;
  std::uint32_t EnableAutoDepthStencil;
  Format AutoDepthStencilFormat;
  std::uint32_t Flags;
  std::uint32_t FullScreenRefreshRate;
  std::uint32_t PresentationInterval;
};

struct CreationParameters {
  std::uint32_t AdapterOrdinal;
  std::uint32_t DeviceType;
  Window* FocusWindow;
  std::uint32_t BehaviorFlags;
};

struct Rect {
  std::int32_t left, top, right, bottom;
};

struct SurfaceDesc {
  std::uint32_t Format;
  std::uint32_t Usage;
  std::uint32_t Pool;
  std::uint32_t Width;
  std::uint32_t Height;
};

struct LockedRect {
  std::int32_t Pitch;
  void* Bits;
};

struct BufferDesc {
  std::uint32_t Format;  // index buffers: FMT_INDEX16 or FMT_INDEX32
  std::uint32_t Usage;
  std::uint32_t Pool;
  std::uint32_t Size;
  std::uint32_t FVF;  // vertex buffers
};

struct Viewport {
  std::uint32_t X, Y, Width, Height;
  float MinZ, MaxZ;
};

struct Matrix {
  float m[4][4];
};

struct ColourValue {
  float r, g, b, a;
};

struct Vector3 {
  float x, y, z;
};

struct Material {
  ColourValue Diffuse;
  ColourValue Ambient;
  ColourValue Specular;
  ColourValue Emissive;
  float Power;
};

struct Light {
  std::uint32_t Type;
  ColourValue Diffuse;
  ColourValue Specular;
  ColourValue Ambient;
  Vector3 Position;
  Vector3 Direction;
  float Range;
  float Falloff;
  float Attenuation0, Attenuation1, Attenuation2;
  float Theta;
  float Phi;
};

struct GammaRamp {
  std::uint16_t red[256];
  std::uint16_t green[256];
  std::uint16_t blue[256];
};

struct PaletteEntry {
  std::uint8_t red, green, blue, flags;
};

// --- Objects ------------------------------------------------------------------

class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  std::uint32_t AddRef() { return ++references_; }
  // Drops one reference; the last one deletes the object. Returns what is left.
  std::uint32_t Release() {
    const std::uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::uint32_t References() const { return references_; }

 protected:
  virtual ~Object() = default;

 private:
  std::uint32_t references_ = 1;
};

class Surface : public Object {
 public:
  virtual Status GetDesc(SurfaceDesc* desc) = 0;
  // The whole surface when rect is null.
  virtual Status LockRect(LockedRect* locked, const Rect* rect, std::uint32_t flags) = 0;
  virtual Status UnlockRect() = 0;
};

class Texture : public Object {
 public:
  virtual std::uint32_t GetLevelCount() = 0;
  virtual Status GetLevelDesc(std::uint32_t level, SurfaceDesc* desc) = 0;
  virtual Status GetSurfaceLevel(std::uint32_t level, Surface** surface) = 0;
};

class VertexBuffer : public Object {
 public:
  virtual Status GetDesc(BufferDesc* desc) = 0;
  // size 0 locks from offset to the end.
  virtual Status Lock(std::uint32_t offset, std::uint32_t size, void** data, std::uint32_t flags) = 0;
  virtual Status Unlock() = 0;
};

class IndexBuffer : public Object {
 public:
  virtual Status GetDesc(BufferDesc* desc) = 0;
  virtual Status Lock(std::uint32_t offset, std::uint32_t size, void** data, std::uint32_t flags) = 0;
  virtual Status Unlock() = 0;
};

class Driver;

class Device : public Object {
 public:
  // Whether the device can draw: OK, ERR_DEVICELOST (wait), ERR_DEVICENOTRESET
  // (Reset now).
  virtual Status TestCooperativeLevel() = 0;
  virtual Status GetDriver(Driver** driver) = 0;
  virtual Status GetCreationParameters(CreationParameters* parameters) = 0;
  virtual Status GetDeviceCaps(Caps* caps) = 0;
  virtual Status Reset(PresentParameters* parameters) = 0;
  // Shows the whole back buffer.
  virtual Status Present() = 0;
  virtual Status GetBackBuffer(std::uint32_t index, Surface** surface) = 0;
  virtual Status GetDepthStencilSurface(Surface** surface) = 0;
  virtual Status GetGammaRamp(GammaRamp* ramp) = 0;

  virtual Status CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t usage,
                               Format format, std::uint32_t pool, Texture** texture) = 0;
  virtual Status CreateVertexBuffer(std::uint32_t length, std::uint32_t usage, std::uint32_t fvf, std::uint32_t pool,
                                    VertexBuffer** buffer) = 0;
  virtual Status CreateIndexBuffer(std::uint32_t length, std::uint32_t usage, Format format, std::uint32_t pool,
                                   IndexBuffer** buffer) = 0;
  virtual Status CreateDepthStencilSurface(std::uint32_t width, std::uint32_t height, Format format,
                                           std::uint32_t multiSample, Surface** surface) = 0;
  virtual Status SetRenderTarget(Surface* colour, Surface* depth) = 0;

  virtual Status BeginScene() = 0;
  virtual Status EndScene() = 0;
  // rects: count rectangles, or the whole viewport when count is 0.
  virtual Status Clear(std::uint32_t count, const Rect* rects, std::uint32_t flags, std::uint32_t colour, float z,
                       std::uint32_t stencil) = 0;
  virtual Status SetTransform(std::uint32_t state, const Matrix* matrix) = 0;
  virtual Status SetViewport(const Viewport* viewport) = 0;
  virtual Status SetMaterial(const Material* material) = 0;
  virtual Status SetLight(std::uint32_t index, const Light* light) = 0;
  virtual Status LightEnable(std::uint32_t index, bool enable) = 0;
  virtual Status SetRenderState(std::uint32_t state, std::uint32_t value) = 0;
  virtual Status SetTexture(std::uint32_t stage, Texture* texture) = 0;
  virtual Status SetTextureStageState(std::uint32_t stage, std::uint32_t type, std::uint32_t value) = 0;
  // Whether the current state draws in one pass: passes gets their number.
  virtual Status ValidateDevice(std::uint32_t* passes) = 0;
  virtual Status SetPaletteEntries(std::uint32_t number, const PaletteEntry* entries) = 0;
  virtual Status SetCurrentTexturePalette(std::uint32_t number) = 0;

  virtual Status DrawPrimitive(std::uint32_t type, std::uint32_t startVertex, std::uint32_t primitiveCount) = 0;
  virtual Status DrawIndexedPrimitive(std::uint32_t type, std::uint32_t minIndex, std::uint32_t vertexCount,
                                      std::uint32_t startIndex, std::uint32_t primitiveCount) = 0;
  virtual Status DrawPrimitiveUP(std::uint32_t type, std::uint32_t primitiveCount, const void* vertices,
                                 std::uint32_t stride) = 0;
  virtual Status DrawIndexedPrimitiveUP(std::uint32_t type, std::uint32_t minIndex, std::uint32_t vertexCount,
                                        std::uint32_t primitiveCount, const void* indices, Format indexFormat,
                                        const void* vertices, std::uint32_t stride) = 0;

  // declaration: tokens ended by DECL_END; function: tokens ended by
  // SHADER_END, or null for a declaration-only shader.
  virtual Status CreateVertexShader(const std::uint32_t* declaration, const std::uint32_t* function,
                                    std::uint32_t* handle, std::uint32_t usage) = 0;
  virtual Status DeleteVertexShader(std::uint32_t handle) = 0;
  // A vertex format or a shader handle.
  virtual Status SetVertexShader(std::uint32_t handle) = 0;
  virtual Status SetVertexShaderConstant(std::uint32_t reg, const void* data, std::uint32_t count) = 0;
  virtual Status CreatePixelShader(const std::uint32_t* function, std::uint32_t* handle) = 0;
  virtual Status DeletePixelShader(std::uint32_t handle) = 0;
  virtual Status SetPixelShader(std::uint32_t handle) = 0;
  virtual Status SetPixelShaderConstant(std::uint32_t reg, const void* data, std::uint32_t count) = 0;
  virtual Status SetStreamSource(std::uint32_t stream, VertexBuffer* buffer, std::uint32_t stride) = 0;
  virtual Status SetIndices(IndexBuffer* buffer, std::uint32_t baseVertex) = 0;
};

class Driver : public Object {
 public:
  virtual std::uint32_t GetAdapterCount() = 0;
  virtual Status GetAdapterIdentifier(std::uint32_t adapter, std::uint32_t flags, AdapterIdentifier* identifier) = 0;
  virtual std::uint32_t GetAdapterModeCount(std::uint32_t adapter) = 0;
  virtual Status EnumAdapterModes(std::uint32_t adapter, std::uint32_t mode, DisplayMode* out) = 0;
  virtual Status GetAdapterDisplayMode(std::uint32_t adapter, DisplayMode* out) = 0;
  // Whether a display of one format can show back buffers of the other.
  virtual Status CheckDeviceType(std::uint32_t adapter, std::uint32_t deviceType, Format displayFormat,
                                 Format backBufferFormat, bool windowed) = 0;
  virtual Status CheckDeviceFormat(std::uint32_t adapter, std::uint32_t deviceType, Format adapterFormat,
                                   std::uint32_t usage, std::uint32_t resourceType, Format format) = 0;
  virtual Status CheckDepthStencilMatch(std::uint32_t adapter, std::uint32_t deviceType, Format adapterFormat,
                                        Format renderTargetFormat, Format depthFormat) = 0;
  virtual Status CreateDevice(std::uint32_t adapter, std::uint32_t deviceType, Window* window,
                              std::uint32_t behaviorFlags, PresentParameters* parameters, Device** device) = 0;
  // The adapter's whole video memory in bytes.
  virtual Status GetVideoMemory(std::uint32_t* bytes) = 0;
  // Whether the devices draw into windows made for OpenGL.
  virtual bool WantsOpenGLWindow() = 0;
};

// Fills a rectangle of a surface from pixels of the surface's own format
// (rows pitch bytes apart). rect null: the whole surface. An error when the
// formats differ, the rectangle lies outside the surface or the lock fails.
Status LoadSurfaceFromMemory(Surface* surface, const Rect* rect, const void* pixels, Format format,
                             std::uint32_t pitch);

}  // namespace port::gfx
