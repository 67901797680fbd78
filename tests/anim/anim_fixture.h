// Shared by the animation library tests: a system with its pool for each
// test, banks written with the bank writer and placed below 4 GB, pose
// buffers and the messages the library prints.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "anim/vexlanim.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "tools/anim_writer.h"
#include "tools/skeleton_writer.h"

namespace animtest {

using VexlAnim::Anim;
using VexlAnim::AnimationBank;
using VexlAnim::AnimData;
using VexlAnim::BoneMask;
using VexlAnim::BoneTransform;
using Ref = tools::AnimBankWriter::Ref;

inline std::string& captured() {
  static std::string text;
  return text;
}

// A loaded bank: its placed image and the bank symbol.
struct LoadedBank {
  std::unique_ptr<tools::PlacedImage> image;
  AnimationBank* bank = nullptr;
  const AnimData* data(Ref ref) const { return reinterpret_cast<const AnimData*>(image->at(ref)); }
};

class AnimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MEM_initDefault();  // the allocation pair's blocks come from the heaps
    captured().clear();
    PRINT_defineDevice(5, "capture", [](int, const char* t) {
      captured() += t;
      return 0;
    });
    PRINT_setDevice(5, true);
    system_ = VexlAnim::System::Create(102400);
    ASSERT_NE(system_, nullptr);
  }

  void TearDown() override {
    for (auto& b : banks_) VexlAnim::ReleaseBank(b->bank);
    banks_.clear();
    system_->Shutdown();
    system_->Destroy(1);
    PRINT_setDevice(5, false);
  }

  // Places the image and prepares its bank; the bank stays until the test ends.
  const LoadedBank& load(const tools::RelocImage& image, bool* prepared = nullptr) {
    auto b = std::make_unique<LoadedBank>();
    b->image = std::make_unique<tools::PlacedImage>(image);
    EXPECT_TRUE(b->image->ok());
    b->bank = static_cast<AnimationBank*>(b->image->symbol());
    VexlAnim::BankExtent extent;
    extent.Add(b->image->base(), b->image->size());
    const bool ok = VexlAnim::PrepareBank(b->bank, extent);
    if (prepared) *prepared = ok;
    banks_.push_back(std::move(b));
    return *banks_.back();
  }

  const LoadedBank& load(const tools::AnimBankWriter& w, bool* prepared = nullptr) {
    EXPECT_EQ(w.error(), "");
    return load(w.finish(), prepared);
  }

  // One data object in a bank of its own, and an instance of it.
  Anim* instance(tools::AnimBankWriter& w, Ref ref) {
    EXPECT_NE(ref, 0u) << w.error();
    w.add("it", ref);
    const LoadedBank& b = load(w);
    Anim* a = system_->CreateInstance(b.data(ref));
    EXPECT_NE(a, nullptr);
    return a;
  }

  void destroy(Anim* a) { system_->DestroyInstance(a); }

  VexlAnim::System* system_ = nullptr;
  std::vector<std::unique_ptr<LoadedBank>> banks_;
};

// A pose of n bones whose every float is a marker value, so untouched
// records can be told apart.
inline std::vector<BoneTransform> markedPose(int n, float marker = 77.0f) {
  std::vector<BoneTransform> pose(n);
  for (auto& r : pose) {
    float* f = reinterpret_cast<float*>(&r);
    for (int i = 0; i < VexlAnim::kPoseFloats; ++i) f[i] = marker;
  }
  return pose;
}

inline float* floats(std::vector<BoneTransform>& pose) { return reinterpret_cast<float*>(pose.data()); }

inline BoneMask maskOf(std::initializer_list<int> bones) {
  BoneMask m;
  m.Fill(false);
  for (int b : bones) m.Set(b, true);
  return m;
}

inline std::uint32_t bitsOf(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Patches little-endian fields of an image before it is placed.
inline void poke16(tools::RelocImage& image, std::uint32_t at, std::uint32_t v) {
  image.bytes[at] = static_cast<std::uint8_t>(v);
  image.bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void poke32(tools::RelocImage& image, std::uint32_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) image.bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint32_t peek32(const tools::RelocImage& image, std::uint32_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(image.bytes[at + i]) << (8 * i);
  return v;
}

}  // namespace animtest
