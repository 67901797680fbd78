// Body animations from untrusted members: the check must refuse what does not
// fit the bytes, and an animation it accepts must decode and sample every key,
// forwards, backwards and mirrored, without reading past its member.
#include <cstdint>
#include <cstring>
#include <memory>

#include "anim/seq_poseengine.h"
#include "platform/memory.h"
#include "platform/print.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace Animation;
  static bool ready = [] {
    MEM_initDefault();
    return true;
  }();
  (void)ready;
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  if (!MOPoseEngine::CheckBodyAnimation(copy.get(), size, nullptr, nullptr)) return 0;
  MOPoseEngine engine;
  if (!engine.Init(2, 2, 2, 0)) return 0;
  if (engine.RegisterAnimation("FUZZ", copy.get(), size)) {
    PoseRef ref;
    ref.body = engine.FindAnimation("FUZZ");
    ChannelNode* node = engine.CreateChannelNode(1, ref);
    PoseBuffer pose{};
    const float times[] = {0.0f, 3.0f, 9.5f, 400.0f, 2.0f, -1.0f, 1e9f};
    for (float t : times) {
      engine.SampleBody(node->instance, t, 0.3f, t > 5.0f, &pose);
      float out[3];
      engine.GetRootHeading(ref.body, t < 3.0f, t);
      engine.GetGroundPosition(ref.body, true, t, out);
      engine.GetBodyPosition(ref.body, false, t, out);
    }
    engine.ReleaseChannelNode(node);
  }
  engine.Shutdown();
  return 0;
}
