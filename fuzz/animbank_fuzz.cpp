// Animation banks over arbitrary bytes. An input is a relocatable image:
//   u32 symbol offset, u32 pointer count n, n u32 offsets of pointer words,
//   then the image bytes (every pointer word holds an image offset).
// The image is placed below 4 GB against an inaccessible page and relocated;
// the bank is prepared against its bytes, and every entry the checks accept
// is played through every operation at awkward times, masked and unmasked.
#include <sys/mman.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "anim/vexlanim.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "port/addr32.h"

namespace {

constexpr std::size_t kPage = 4096;

// The image's bytes end where an inaccessible page begins; pointer words
// become addresses.
class Placed {
 public:
  Placed(const std::uint8_t* bytes, std::size_t size, const std::vector<std::uint32_t>& pointers) : size_(size) {
    const std::size_t body = (size + kPage - 1) & ~(kPage - 1);
    mapped_ = body + kPage;
    map_ = static_cast<std::uint8_t*>(port::lowAlloc(mapped_));
    if (!map_) return;
    mprotect(map_ + body, kPage, PROT_NONE);
    base_ = map_ + body - size;
    std::memcpy(base_, bytes, size);
    const std::uint32_t base32 = port::toAddr32(base_);
    for (std::uint32_t at : pointers) {
      if (at > size || size - at < 4) continue;
      std::uint32_t v;
      std::memcpy(&v, base_ + at, 4);
      v += base32;
      std::memcpy(base_ + at, &v, 4);
    }
  }
  ~Placed() {
    if (map_) port::lowFree(map_, mapped_);
  }
  std::uint8_t* base() const { return base_; }
  std::size_t size() const { return size_; }

 private:
  std::uint8_t* map_ = nullptr;
  std::uint8_t* base_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;
};

std::uint32_t read32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct Counter : VexlAnim::EventHandler {
  int fired = 0;
  void OnEvent(float, const std::uint8_t* event, void*) override { fired += event[8]; }
};

struct Any : VexlAnim::StatePredicate {
  bool Test(const std::uint8_t* record) override { return (record[0] & 1) != 0; }
};

void play(VexlAnim::Anim* a, std::vector<VexlAnim::BoneTransform>& pose, const VexlAnim::BoneMask& mask) {
  static const float kTimes[] = {0.0f, 0.25f, 1.0f, 2.75f, -0.5f, -3.5f, 7.0f, 3.0f, 1000.0f, -1e9f, NAN, 2.0f};
  Counter counter;
  VexlAnim::EventHandler* handlers[4] = {&counter, nullptr, &counter, &counter};
  const VexlAnim::EventHandlerTable table{handlers, 4};
  const std::uint32_t kind = a->Kind();
  float d = 0;
  a->GetDuration(&d);
  a->GetStatus();
  a->GetProperties();
  a->GetId();
  float previous = 0.0f;
  for (float t : kTimes) {
    a->EvaluatePose(t, pose.data(), nullptr);
    a->EvaluatePose(t, pose.data(), &mask);
    a->EvaluateAt(t, reinterpret_cast<float*>(pose.data()));
    a->FireEvents(previous, t, &table, nullptr);
    std::uint8_t record[VexlAnim::kStateRecordSize];
    a->SampleState(t, record);
    Any any;
    float found = 0;
    a->FindNextState(&any, t, &found);
    // Evaluate's output depends on the kind; a group passes one output to
    // every child, so it is played through the typed operations only.
    if (kind == VexlAnim::kEventTrack)
      a->Evaluate(previous, t, const_cast<VexlAnim::EventHandlerTable*>(&table));
    else if (kind != VexlAnim::kGroup)
      a->Evaluate(previous, t, pose.data());
    previous = t;
  }
  a->EnableRate(1);
  a->EvaluatePose(1.5f, pose.data(), nullptr);
  a->GetDuration(&d);
  a->EnableRate(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static VexlAnim::System* system = [] {
    PRINT_init();
    PRINT_setChannel(PRINT_ALERT, false);
    MEM_initDefault();
    return VexlAnim::System::Create(102400);
  }();
  if (!system || size < 8 || size > (1u << 20)) return 0;
  const std::uint32_t symbol = read32(data);
  const std::uint32_t count = read32(data + 4);
  if (count > (size - 8) / 4) return 0;
  std::vector<std::uint32_t> pointers;
  for (std::uint32_t i = 0; i < count; ++i) pointers.push_back(read32(data + 8 + 4 * i));
  const std::size_t bytes = size - 8 - 4 * count;
  if (bytes == 0 || symbol >= bytes) return 0;

  Placed placed(data + 8 + 4 * count, bytes, pointers);
  if (!placed.base()) return 0;
  auto* bank = reinterpret_cast<VexlAnim::AnimationBank*>(placed.base() + symbol);
  VexlAnim::BankExtent extent;
  extent.Add(placed.base(), placed.size());
  if (VexlAnim::PrepareBank(bank, extent)) {
    std::vector<VexlAnim::BoneTransform> pose(VexlAnim::kMaxBones);
    VexlAnim::BoneMask mask;
    mask.Fill(false);
    for (int b = 0; b < VexlAnim::kMaxBones; b += 3) mask.Set(b, true);
    const int n = VexlAnim::AnimationBank::EntryCount(bank);
    for (int i = 0; i < n; ++i) {
      VexlAnim::AnimationBank::FindIndex(bank, VexlAnim::AnimationBank::Name(bank, i));
      VexlAnim::Anim* a = system->CreateInstance(VexlAnim::AnimationBank::Entry(bank, i));
      if (!a) continue;
      play(a, pose, mask);
      system->DestroyInstance(a);
    }
    VexlAnim::ReleaseBank(bank);
  }
  // Nothing may stay behind: the pool is emptied for the next input.
  system->Reset();
  return 0;
}
