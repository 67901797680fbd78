// Bringing the animation system up and down: the animation set (skeleton and
// hand-and-face bank of the match archive), the pose engine and its playback
// interface, the global sequence bank from animlist.bin, the instance pool,
// the phase move-group data, the slop buffer and the sequence menu.
//
// The archive and animlist.bin come from disk: a member or bank that does not
// fit its bytes fails the set-up with a message on the alert channel, and
// everything built so far is taken down again (the globals stay null).
#pragma once

#include <cstddef>
#include <cstdint>

#include "anim/seq_bank.h"
#include "anim/vexlanim.h"

class DynamicLoader;

namespace Animation {

class AnimPlaybackInterface;
class MOPoseEngine;
class MoveGroupInstanceData;

constexpr const char* kAnimlistPath = "data/cmn/be/animlist.bin";

// The name look-ups of the hand-and-face bank.
class BankLookup {
 public:
  void SetBank(const VexlAnim::AnimationBank* bank) { bank_ = bank; }
  int Count() const;
  const VexlAnim::AnimData* FindAnimation(const char* name) const;
  const VexlAnim::AnimData* GetAnimation(int index) const;
  const char* NameAt(int index) const;
  int FindIndex(const char* name) const;
  std::uint32_t KindWord() const;

 private:
  const VexlAnim::AnimationBank* bank_ = nullptr;
};

// The animation set: loaded once per process, kept across set-ups.
struct MOVexlAnim {
  DynamicLoader* skeletonLoader;
  DynamicLoader* bankLoader;
  const VexlAnim::Skeleton* skeleton;
  VexlAnim::AnimationBank* bank;
  BankLookup lookup;
  VexlAnim::BoneMask sets[2];  // 0: the face bones, 1: the hand bones
  // The objects' own copies of the members (relocated in place).
  std::uint8_t* skeletonImage;
  std::uint8_t* bankImage;

  // Clears the set, then adds every listed bone and each bone whose parent chain reaches one.
  void BuildBoneSet(int set, int first, int last);
};

struct SequenceMenuItem {
  SequenceBankEntry* entry;
  const char* name;
};

// archive: the loaded image of "moai.viv" of archiveSize bytes. False (with a
// message) when the set-up failed; the system is then down.
bool InitAnimationData(const void* archive, std::size_t archiveSize, std::uint32_t allocFlags,
                       const char* animlistPath = kAnimlistPath);
// The shell's form: the archive is a heap block whose size the heap knows.
bool InitAnimationData(const void* archive, std::uint32_t allocFlags);
void ShutdownAnimationData();
void DestroyAnimationSet();
// The message of the last set-up that failed.
const char* AnimationSetupError();

// Fetches entry index & 0xFFFF of the global bank when it is a sequence.
Sequence* GetGlobalSequence(std::uint32_t index);

// The globals (null while the system is down).
SequenceBank* GlobalSequenceBank();
MOPoseEngine* PoseEngine();
AnimPlaybackInterface* PlaybackInterface();
MOVexlAnim* AnimationSet();
MoveGroupInstanceData* PhaseMoveGroupData();
const SequenceMenuItem* SequenceMenu(int* count, int* selected);

// The developer tools' tweak registry, which the set-up tells about the
// sequence menu's variable (path, group). Start-up installs it; without it the
// registration does nothing.
constexpr const char* kSequenceTweakPath = "presentation/sequences";
constexpr const char* kSequenceTweakGroup = "Sequences";
using TweakRegistration = void (*)(const char* path, const char* group);
void SetTweakRegistration(TweakRegistration registration);

}  // namespace Animation
