// Writer of animation banks: encoders for every channel kind of the animation
// library, from readable source values to the library's compressed layouts.
//
// A bank is written as a relocatable image: little-endian bytes, the offsets
// of the 32-bit words that hold pointers (their value is the target's offset
// in the image until the image is placed and relocated), and the offset of
// the exported symbol "AnimationBank". PlacedImage lays an image into memory
// below 4 GB and relocates it, as the object loader does with a loaded file.
//
// Every encoder returns the offset of the data object it wrote (a Ref), or 0
// with error() set when its source is inconsistent. The first 16 bytes of an
// image are never a data object, so 0 is never a valid Ref.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tools {

struct RelocImage {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> pointers;  // offsets of pointer words
  std::uint32_t symbol = 0;             // offset of the exported symbol
};

// A relocatable image copied below 4 GB with its pointers made addresses.
class PlacedImage {
 public:
  explicit PlacedImage(const RelocImage& image);
  ~PlacedImage();
  PlacedImage(const PlacedImage&) = delete;
  PlacedImage& operator=(const PlacedImage&) = delete;

  bool ok() const { return base_ != nullptr; }
  std::uint8_t* base() const { return base_; }
  std::size_t size() const { return size_; }
  void* symbol() const { return base_ ? base_ + symbol_ : nullptr; }
  // The address of an image offset.
  std::uint8_t* at(std::uint32_t offset) const { return base_ + offset; }

 private:
  std::uint8_t* base_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;
  std::uint32_t symbol_ = 0;
};

// --- Sources ------------------------------------------------------------------------------

// Signature codes of raw frames.
enum SignatureCode : std::uint32_t { kSigQuat = 0, kSigEulerDegrees = 1, kSigTranslation = 2 };

struct SignatureSource {
  std::uint16_t id = 0;
  std::vector<std::vector<std::uint32_t>> bones;  // the codes of each bone, bone 0 first
  std::vector<std::vector<float>> frames;         // each frame: the channel values in table order
};

struct EventSource {
  std::uint32_t handler = 0;
  float time = 0.0f;
  std::uint8_t payload[8] = {};
};

struct RawSource {
  std::uint16_t id = 0;
  std::vector<std::uint16_t> offsets;      // destination float offset per channel
  std::vector<std::vector<float>> frames;  // frames[f][channel]
};

struct AngleSource {
  std::uint16_t id = 0;
  std::uint16_t length = 1;       // N, in frames
  std::uint8_t flags = 0;         // 0x02 loop; 0x08/0x10/0x20/0x40 step 1/2/4/8
  std::uint8_t sampleOffset = 2;  // h
  std::vector<float> degrees;     // samples 0 .. (N-1)/step + 1
};

struct StateField {
  std::uint8_t encoding = 3;  // 0 1 bit, 1 2 bits, 2 4 bits, 3 byte, 4 u16, 5 u32, 6/7 repeat
  std::uint8_t width = 0;     // 0 8 bits, 1 16 bits, 3 32 bits, 2 nothing
  std::uint8_t offset = 0;    // destination byte
};

struct StateKey {
  float time = 0.0f;
  std::vector<std::uint32_t> values;  // one per field (repeat fields' values are ignored)
};

struct StateSource {
  std::uint16_t id = 0;
  std::uint16_t duration = 0;
  std::vector<StateField> fields;
  std::vector<StateKey> keys;  // ascending times
};

struct Property {
  std::uint16_t key = 0;
  std::uint32_t value = 0;
};

// Delta-row curves (kinds 10 to 13). Quaternion kinds read the channels four
// at a time (x, y, z, w of each quaternion) and take one offset per quaternion.
struct CurveSource {
  std::uint16_t id = 0;
  int bits = 8;                              // 4, 8 or 16
  std::vector<std::vector<float>> channels;  // channels[i][key]
  std::vector<std::uint16_t> offsets;
  std::vector<std::uint16_t> keyTimes;  // kinds 12, 13: the times of keys 1 .. N-1
};

// Block-delta kinds (17 to 21). channels[i] holds V values per key, key-major:
// V = 1 (21), 3 (20), 4 (17, 18: a quaternion), 1 (19: the angle about the
// channel's axis, radians).
struct BlockSource {
  std::uint16_t id = 0;
  int shift = 2;                        // keys per block: 2^shift
  std::vector<std::uint16_t> keyTimes;  // empty: one key per frame
  std::vector<std::vector<float>> channels;
  std::vector<std::uint16_t> offsets;          // 20, 21: destination per channel
  std::vector<std::uint8_t> bones;             // 17, 18, 19: bone per channel
  std::vector<float> angleA, angleB;           // 19: the fixed angles (radians)
  std::vector<std::uint8_t> modes;             // 19: 0 x, 1 y, 2 z animated
  std::vector<std::uint16_t> constantOffsets;  // 20, 21
  std::vector<std::uint8_t> constantBones;     // 17, 18
  std::vector<std::vector<float>> constants;   // 1, 3 or 4 values each
};

// Kind 22: rotations as truncated floats, channels[i] = 4 values per key.
struct HalfQuatSource {
  std::uint16_t id = 0;
  std::vector<std::uint16_t> keyTimes;
  std::vector<std::uint8_t> bones;
  std::vector<std::vector<float>> channels;
  std::vector<std::uint8_t> constantBones;
  std::vector<std::vector<float>> constants;
  std::uint32_t properties = 0;  // Ref of a property table, or 0
  std::uint32_t companion = 0;   // Ref of a kind-23 object with the same keys, or 0
};

// Kind 23: three-component channels as scaled 16-bit integers, channels[i] = 3 values per key.
struct ScaledVec3Source {
  std::uint16_t id = 0;
  std::vector<std::uint16_t> keyTimes;
  std::vector<std::uint16_t> offsets;
  std::vector<std::vector<float>> channels;
  std::vector<std::uint16_t> constantOffsets;
  std::vector<std::vector<float>> constants;
  std::uint32_t properties = 0;
};

// --- Writer ----------------------------------------------------------------------------------

class AnimBankWriter {
 public:
  using Ref = std::uint32_t;

  AnimBankWriter();

  Ref signature(const SignatureSource& s);
  Ref events(std::uint16_t id, const std::vector<EventSource>& events);
  Ref raw(const RawSource& s);
  Ref angle(const AngleSource& s);
  Ref state(const StateSource& s);
  Ref properties(std::vector<Property> entries);
  Ref group(std::uint16_t id, std::uint16_t duration, const std::vector<Ref>& children, Ref properties = 0);
  // kind: 10, 11, 12 or 13.
  Ref curve(int kind, const CurveSource& s);
  // kind: 17 to 21.
  Ref block(int kind, const BlockSource& s);
  Ref halfQuat(const HalfQuatSource& s);
  Ref scaledVec3(const ScaledVec3Source& s);

  // A bank entry; names are sorted when the bank is written.
  void add(const std::string& name, Ref data);
  // The bank (symbol "AnimationBank") after every object written so far.
  RelocImage finish(std::uint32_t kindWord = 0) const;

  const std::string& error() const { return error_; }

 private:
  Ref fail(const std::string& message);

  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint32_t> pointers_;
  std::vector<std::pair<std::string, Ref>> entries_;
  std::string error_;

  friend class ImageOut;
};

// The symbol of a bank in an object: "AnimationBank" qualified by the type
// "AnimationBank", whose constructor the animation system registers.
extern const char* const kAnimBankSymbol;
// The symbol of a skeleton in an object (no qualifier).
extern const char* const kSkeletonSymbol;

// A relocatable object (ELF) of an image: its bytes as one data section, its
// pointers as relocations against that section, and the image's symbol under
// the given name. False with a message when the object cannot be written.
bool writeAnimObject(const RelocImage& image, const std::string& symbol, std::vector<std::uint8_t>* out,
                     std::string* error);

// The stored byte of an angle sample in degrees.
std::uint8_t angleSample(float degrees);
// The 16-bit truncated float nearest to v (|v| < 2).
std::uint16_t truncatedFloat(float v);

}  // namespace tools
