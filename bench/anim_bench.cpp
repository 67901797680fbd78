// The animation library: channel evaluations per second for each kind, and
// whole poses per second for the 51-bone standard skeleton (bind pose,
// rotations and translations, skinning matrices). Each kind animates a full
// skeleton's worth of channels over 64 frames; times advance by 0.37 frames
// and wrap, so most evaluations step forward one key and some restart.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "anim/vexlanim.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "tools/anim_writer.h"
#include "tools/skeleton_writer.h"

namespace {

// Builds one bank holding a synthetic animation of each kind, then times the kinds singly and two
// of them combined into a skeleton pose. World writes the sources, places the finished image in
// memory, prepares it and records a name and channel count per kind; create() uses that name to
// find the animation and make an instance. BM_ChannelKind gets the kind as its argument and
// chooses the call that suits it. Both benchmarks share the one World and destroy their own
// instances.
constexpr int kBones = 51;
constexpr int kFrames = 64;

// A slow sine of amplitude 0.4, about 57 keys to a period; the 0.7 phase step per channel keeps
// neighbouring channels from carrying equal data.
float wave(int channel, int key) { return 0.4f * std::sin(0.11f * key + 0.7f * channel); }

// The axis (0.6, 0.8, 0) has length 1 because 0.36 + 0.64 = 1, so the result is a unit quaternion.
// The halved wave is the half angle, which limits the rotation to 0.4 radians.
Quat rotation(int bone, int key) {
  const float a = 0.5f * wave(bone, key);
  return {std::sin(a) * 0.6f, std::sin(a) * 0.8f, 0.0f, std::cos(a)};
}

struct Entry {
  const char* name;
  int channels;  // channel evaluations per call
};

// One bank with an animation of each kind, the standard skeleton, a system.
struct World {
  // Owns the memory that animations points into, as skeleton does for bones, so both must live as
  // long as those pointers are used.
  std::unique_ptr<tools::PlacedImage> bank;
  std::unique_ptr<tools::PlacedImage> skeleton;
  VexlAnim::AnimationBank* animations = nullptr;
  const VexlAnim::Skeleton* bones = nullptr;
  std::map<int, Entry> entries;

  World() {
    PRINT_init();
    MEM_initDefault();
    VexlAnim::System::Create(102400);
    tools::AnimBankWriter w;
    // Stores the animation and its lookup data together: create() finds it by this same name, and
    // the channel count scales the reported item rate.
    auto add = [&](int kind, const char* name, int channels, tools::AnimBankWriter::Ref ref) {
      w.add(name, ref);
      entries[kind] = {name, channels};
    };

    tools::SignatureSource sig;
    for (int b = 0; b < kBones; ++b) sig.bones.push_back({tools::kSigQuat});
    for (int f = 0; f < kFrames; ++f) {
      sig.frames.emplace_back();
      for (int b = 0; b < kBones; ++b) {
        const Quat q = rotation(b, f);
        sig.frames.back().insert(sig.frames.back().end(), {q.x, q.y, q.z, q.w});
      }
    }
    add(VexlAnim::kSignature, "k00", kBones, w.signature(sig));

    std::vector<tools::EventSource> events(kFrames);
    for (int i = 0; i < kFrames; ++i) {
      events[i].handler = 0;
      events[i].time = static_cast<float>(i);
    }
    add(VexlAnim::kEventTrack, "k01", 1, w.events(1, events));

    tools::RawSource raw;
    // Each bone takes 12 elements of the pose, with its quaternion at 4 to 7. Channel 5 is bone 1,
    // component 1, so it goes to 12 + 4 + 1 = 17.
    for (int c = 0; c < 4 * kBones; ++c) raw.offsets.push_back(static_cast<std::uint16_t>(12 * (c / 4) + 4 + c % 4));
    for (int f = 0; f < kFrames; ++f) {
      raw.frames.emplace_back();
      for (int c = 0; c < 4 * kBones; ++c) raw.frames.back().push_back(wave(c, f));
    }
    add(VexlAnim::kRawChannel, "k02", 4 * kBones, w.raw(raw));

    tools::CurveSource curve;
    curve.bits = 8;
    for (int c = 0; c < 4 * kBones; ++c) {
      curve.channels.emplace_back();
      for (int f = 0; f < kFrames; ++f) curve.channels.back().push_back(wave(c, f));
    }
    curve.offsets = raw.offsets;
    add(VexlAnim::kCurveFrame, "k10", 4 * kBones, w.curve(VexlAnim::kCurveFrame, curve));
    std::vector<std::uint16_t> quatOffsets;
    for (int b = 0; b < kBones; ++b) quatOffsets.push_back(static_cast<std::uint16_t>(12 * b + 4));
    // Copies all 204 scalar channels but replaces the offsets with one per bone, so four channels
    // in a row share a quaternion target.
    tools::CurveSource quats = curve;
    quats.offsets = quatOffsets;
    add(VexlAnim::kCurveFrameQuat, "k11", kBones, w.curve(VexlAnim::kCurveFrameQuat, quats));
    tools::CurveSource keyed = curve;
    // Starts at key 1, so 64 keys get 63 times, from 2 up to 126; key 0 has no entry.
    for (int k = 1; k < kFrames; ++k) keyed.keyTimes.push_back(static_cast<std::uint16_t>(2 * k));
    add(VexlAnim::kCurveKey, "k12", 4 * kBones, w.curve(VexlAnim::kCurveKey, keyed));
    tools::CurveSource keyedQuats = quats;
    keyedQuats.keyTimes = keyed.keyTimes;
    add(VexlAnim::kCurveKeyQuat, "k13", kBones, w.curve(VexlAnim::kCurveKeyQuat, keyedQuats));

    tools::AngleSource angle;
    angle.length = kFrames;
    angle.flags = 0x02 | 0x10;
    // 64 / 2 + 2 = 34 samples, each at most 0.4 * 90 = 36 degrees either way.
    for (int i = 0; i < kFrames / 2 + 2; ++i) angle.degrees.push_back(90.0f * wave(0, i));
    add(VexlAnim::kAngleTrack, "k14", 1, w.angle(angle));

    tools::StateSource state;
    state.duration = kFrames;
    // Five fields, so every key below must carry five values in the same order, and add is given 5
    // channels.
    state.fields = {{3, 0, 0}, {2, 0, 1}, {2, 0, 2}, {4, 1, 4}, {5, 3, 8}};
    for (int k = 0; k < kFrames; k += 4)
      state.keys.push_back({static_cast<float>(k), {std::uint32_t(k), 3, 5, 1000u + k, 70000u + k}});
    add(VexlAnim::kStateTrack, "k16", 5, w.state(state));

    tools::BlockSource quat3;
    quat3.shift = 3;
    for (int b = 0; b < kBones; ++b) {
      quat3.bones.push_back(static_cast<std::uint8_t>(b));
      quat3.channels.emplace_back();
      for (int f = 0; f < kFrames; ++f) {
        const Quat q = rotation(b, f);
        quat3.channels.back().insert(quat3.channels.back().end(), {q.x, q.y, q.z, q.w});
      }
    }
    // The reference is kept because the group further down is made from this animation too.
    const auto q3 = w.block(VexlAnim::kBlockQuat3, quat3);
    add(VexlAnim::kBlockQuat3, "k17", kBones, q3);
    // Encodes the same source as the kind before it, so a difference in speed comes from the
    // format and not from the data.
    add(VexlAnim::kBlockQuat4, "k18", kBones, w.block(VexlAnim::kBlockQuat4, quat3));
    tools::BlockSource euler;
    euler.shift = 3;
    for (int b = 0; b < kBones; ++b) {
      euler.bones.push_back(static_cast<std::uint8_t>(b));
      euler.angleA.push_back(0.1f);
      euler.angleB.push_back(-0.2f);
      // Cycles through modes 0, 1 and 2, which gives each of them 17 of the 51 bones.
      euler.modes.push_back(static_cast<std::uint8_t>(b % 3));
      euler.channels.emplace_back();
      for (int f = 0; f < kFrames; ++f) euler.channels.back().push_back(wave(b, f));
    }
    add(VexlAnim::kBlockEulerAxis, "k19", kBones, w.block(VexlAnim::kBlockEulerAxis, euler));
    tools::BlockSource vec3;
    vec3.shift = 3;
    for (int b = 0; b < kBones; ++b) {
      // The vector sits at element 8 of a bone's 12, right after the quaternion: bone 2 gets 24 +
      // 8 = 32.
      vec3.offsets.push_back(static_cast<std::uint16_t>(12 * b + 8));
      vec3.channels.emplace_back();
      for (int f = 0; f < kFrames; ++f)
        for (int x = 0; x < 3; ++x) vec3.channels.back().push_back(10.0f * wave(3 * b + x, f));
    }
    const auto v3 = w.block(VexlAnim::kBlockVec3, vec3);
    add(VexlAnim::kBlockVec3, "k20", kBones, v3);
    tools::BlockSource scalar;
    scalar.shift = 3;
    for (int c = 0; c < 3 * kBones; ++c) {
      // Three channels per bone, one per component: channel 7 is bone 2, component 1, so 24 + 8 +
      // 1 = 33.
      scalar.offsets.push_back(static_cast<std::uint16_t>(12 * (c / 3) + 8 + c % 3));
      scalar.channels.emplace_back();
      for (int f = 0; f < kFrames; ++f) scalar.channels.back().push_back(10.0f * wave(c, f));
    }
    add(VexlAnim::kBlockScalar, "k21", 3 * kBones, w.block(VexlAnim::kBlockScalar, scalar));

    tools::ScaledVec3Source translations;
    for (int b = 0; b < kBones; ++b) {
      translations.offsets.push_back(static_cast<std::uint16_t>(12 * b + 8));
      translations.channels.push_back(vec3.channels[b]);
    }
    const auto t23 = w.scaledVec3(translations);
    add(VexlAnim::kScaledVec3, "k23", kBones, t23);
    tools::HalfQuatSource half;
    half.bones = quat3.bones;
    half.channels = quat3.channels;
    add(VexlAnim::kHalfQuat, "k22", kBones, w.halfQuat(half));
    // Reuses the quaternion and vector blocks already written, so one call evaluates 51 + 51 = 102
    // channels.
    add(VexlAnim::kGroup, "k15", 2 * kBones, w.group(15, kFrames, {q3, v3}));

    tools::RelocImage image = w.finish();
    bank = std::make_unique<tools::PlacedImage>(image);
    animations = static_cast<VexlAnim::AnimationBank*>(bank->symbol());
    // The extent covers the placed image, and the bank is prepared here, before create() can hand
    // out an instance from it.
    VexlAnim::BankExtent extent;
    extent.Add(bank->base(), bank->size());
    VexlAnim::PrepareBank(animations, extent);

    tools::RelocImage skel;
    std::string error;
    tools::writeSkeleton(tools::standardSkeleton(), &skel, &error);
    skeleton = std::make_unique<tools::PlacedImage>(skel);
    bones = static_cast<const VexlAnim::Skeleton*>(skeleton->symbol());
  }

  // The lookup throws for a kind the constructor did not add, so the benchmark's argument range
  // has to match the entries.
  VexlAnim::Anim* create(int kind) const {
    const auto& e = entries.at(kind);
    return VexlAnim::System::Get()->CreateInstance(
        VexlAnim::AnimationBank::Entry(animations, VexlAnim::AnimationBank::FindIndex(animations, e.name)));
  }
};

World& world() {
  static World w;
  return w;
}

// Gives the event track a handler to call; the events were written with handler 0, the only slot
// in the table that BM_ChannelKind builds.
struct Sink : VexlAnim::EventHandler {
  int count = 0;
  void OnEvent(float, const std::uint8_t*, void*) override { ++count; }
};

void BM_ChannelKind(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  World& w = world();
  VexlAnim::Anim* a = w.create(kind);
  if (!a) {
    state.SkipWithError("no instance");
    return;
  }
  float duration = 0;
  // An animation that reports no duration wraps at 64 frames.
  if (!a->GetDuration(&duration)) duration = kFrames;
  std::vector<VexlAnim::BoneTransform> pose(kBones);
  // Fills every element first, since a kind may write only the rotation or only the translation of
  // a bone.
  VexlAnim::Skeleton::BindPose(w.bones, pose.data(), nullptr);
  Sink sink;
  VexlAnim::EventHandler* handlers[1] = {&sink};
  const VexlAnim::EventHandlerTable table{handlers, 1};
  std::uint8_t record[VexlAnim::kStateRecordSize];
  float angle = 0;
  float t = 0.0f;
  for (auto _ : state) {
    // Keeps the previous time for the calls that take an interval. After a wrap it is the larger
    // of the two: with 64 frames, 63.90 is followed by 0.27.
    const float from = t;
    t += 0.37f;
    if (t >= duration) t -= duration;
    switch (kind) {
      case VexlAnim::kEventTrack:
        a->FireEvents(from, t, &table, nullptr);
        break;
      case VexlAnim::kStateTrack:
        a->SampleState(t, record);
        break;
      case VexlAnim::kAngleTrack:
        a->Evaluate(from, t, &angle);
        break;
      case VexlAnim::kRawChannel:
        a->Evaluate(from, t, pose.data());
        break;
      default:
        a->EvaluatePose(t, pose.data(), nullptr);
        break;
    }
    benchmark::DoNotOptimize(pose.data());
  }
  // Counts channels and not calls, so kinds with 1 and with 204 channels can be compared per
  // evaluation.
  state.SetItemsProcessed(state.iterations() * w.entries.at(kind).channels);
  state.SetLabel(std::to_string(w.entries.at(kind).channels) + " channels");
  VexlAnim::System::Get()->DestroyInstance(a);
}

// Leaves out 3 to 9, which have no entry in World. A new kind needs both an add there and a place
// in these ranges.
BENCHMARK(BM_ChannelKind)->DenseRange(0, 2)->DenseRange(10, 23);

// A whole pose of the standard skeleton: bind pose, block rotations and
// translations for every bone, then the skinning matrices.
void BM_SkeletonPose(benchmark::State& state) {
  World& w = world();
  VexlAnim::Anim* rotations = w.create(VexlAnim::kBlockQuat3);
  VexlAnim::Anim* translations = w.create(VexlAnim::kBlockVec3);
  std::vector<VexlAnim::BoneTransform> pose(kBones);
  std::vector<Mat4> skin(kBones);
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.37f;
    if (t >= kFrames) t -= kFrames;
    // Has to come first, as it would overwrite the evaluated channels; it runs in every iteration
    // and is part of the measured cost.
    VexlAnim::Skeleton::BindPose(w.bones, pose.data(), nullptr);
    rotations->EvaluatePose(t, pose.data(), nullptr);
    translations->EvaluatePose(t, pose.data(), nullptr);
    VexlAnim::Skeleton::SkinMatrices(w.bones, pose.data(), skin.data(), nullptr);
    benchmark::DoNotOptimize(skin.data());
  }
  // One item is a whole pose here, unlike the channel items of BM_ChannelKind.
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("poses");
  VexlAnim::System::Get()->DestroyInstance(rotations);
  VexlAnim::System::Get()->DestroyInstance(translations);
}

BENCHMARK(BM_SkeletonPose);

}  // namespace

BENCHMARK_MAIN();
