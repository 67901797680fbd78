/*
 * Brings the animation system up in a fixed chain and takes it down again, holding the results in
 * file-level globals that the accessors at the end hand out. Set-up runs from the animation set
 * through the pose engine and playback interface to the global bank, the instance pool, the actor
 * tables, the move-group data and the menu, since later steps use what earlier ones built. A step
 * that fails records a message and returns false, which stops the chain and triggers a full
 * shutdown. The animation set is the exception: once loaded it outlives shutdowns until
 * DestroyAnimationSet frees it.
 */
#include "anim/seq_setup.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "anim/actor_movegroup.h"
#include "anim/actor_tables.h"
#include "anim/seq_instance.h"
#include "anim/seq_poseengine.h"
#include "platform/big.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/objload.h"
#include "platform/print.h"
#include "platform/calllog.h"

namespace Animation {
namespace {

constexpr int kBodyAnimationCount = 950;
constexpr int kDecodeInstances = 150;
constexpr int kPoseBuffers = 25;
constexpr std::uint32_t kInstancePoolItems = 200;
constexpr std::uint32_t kLibraryPoolBytes = 256 * 1024;
constexpr std::uint32_t kMenuFlags = 1u << 19 | 1u << 20 | 1u << 21;
constexpr std::uint16_t kMenuCategory = 12;

// Apart from g_set, g_tweaks and g_error, these are reset by ShutdownAnimationData.
SequenceBank* g_bank = nullptr;
MOPoseEngine* g_engine = nullptr;
AnimPlaybackInterface* g_playback = nullptr;
MOVexlAnim* g_set = nullptr;
MoveGroupInstanceData* g_phase = nullptr;
void* g_slop = nullptr;
SequenceMenuItem* g_menu = nullptr;
int g_menuCount = 0;
int g_menuSelected = -1;
TweakRegistration g_tweaks = nullptr;
char g_error[320] = "";

// Returns false in every case, so a caller can report and leave with one "return fail(...)".
// Messages longer than 319 characters are cut. Text from other modules is passed through "%s" so
// that a percent sign in it is not read as a format.
bool fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(g_error, sizeof g_error, format, args);
  va_end(args);
  PRINT_alert("Animation: %s\n", g_error);
  return false;
}

// Pairs a heap block with placement new; null means the heap had no room and no constructor ran.
// Release the result with unmake, which runs the destructor before freeing the block.
template <class T, class... Args>
T* make(const char* tag, Args&&... args) {
  void* at = MEM_alloc(tag, static_cast<std::int32_t>(sizeof(T)), 0);
  return at ? new (at) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void unmake(T* p) {
  if (!p) return;
  p->~T();
  MEM_free(p);
}

// Copies an archive member into a block of its own and loads it as an object
// (banks through the animation library, which checks them against the bytes).
bool loadObject(const void* archive, std::size_t archiveSize, const char* member, const char* symbol,
                const char* qualifier, DynamicLoader** loader, std::uint8_t** image, void** address,
                std::uint32_t* imageSize) {
  // Each result goes to the caller's pointer as soon as it exists, so after a failure halfway the
  // caller still owns the image and loader and must free them.
  std::uint32_t offset = 0, size = 0;
  if (!BIG_findEntry(archive, archiveSize, member, 0, &offset, &size))
    return fail("the animation archive holds no \"%s\"", member);
  *image = static_cast<std::uint8_t*>(MEM_allocTagged("Animation::MOVexlAnim", static_cast<std::int32_t>(size + 1), 16, 0, 0));
  if (!*image) return fail("no memory for \"%s\"", member);
  std::memcpy(*image, static_cast<const std::uint8_t*>(archive) + offset, size);
  *imageSize = size;
  *loader = make<DynamicLoader>("Animation::MOVexlAnim");
  if (!*loader) return fail("no memory for the loader of \"%s\"", member);
  // An empty qualifier selects the plain loader, as for the skeleton; otherwise the animation
  // library loads the object.
  bool loaded = qualifier[0] ? VexlAnim::LoadObject(*loader, *image, size, nullptr, kPoseBones)
                              : (*loader)->Load(*image, size);
  if (!loaded) return fail("\"%s\" is not a loadable object", member);
  if (!(*loader)->GetAddr(symbol, qualifier, address) || !*address)
    return fail("\"%s\" does not define \"%s\"", member, symbol);
  return true;
}

// Accepts a partly built set, relying on the zero fill in LoadAnimationSet to mark what was never
// made. The bank goes first because it lies inside the loaded object, whose loader and image are
// freed after it.
void freeSet(MOVexlAnim* set) {
  if (!set) return;
  if (set->bank) VexlAnim::ReleaseBank(set->bank);
  unmake(set->bankLoader);
  unmake(set->skeletonLoader);
  if (set->bankImage) MEM_free(set->bankImage);
  if (set->skeletonImage) MEM_free(set->skeletonImage);
  MEM_free(set);
}

bool LoadAnimationSet(const void* archive, std::size_t archiveSize) {
  // A set from an earlier set-up is reused as it is, even if this call brings a different archive.
  if (g_set) return true;
  if (!VexlAnim::System::Get() && !VexlAnim::System::Create(kLibraryPoolBytes))
    return fail("no animation library system");
  auto* set = static_cast<MOVexlAnim*>(MEM_alloc("Animation::MOVexlAnim", static_cast<std::int32_t>(sizeof(MOVexlAnim)), 0));
  if (!set) return fail("no memory for the animation set");
  // Zeroing first lets freeSet tell missing parts from present ones; the lookup is then
  // constructed in place over the zeros.
  std::memset(static_cast<void*>(set), 0, sizeof *set);
  new (&set->lookup) BankLookup();
  void* skeleton = nullptr;
  void* bank = nullptr;
  std::uint32_t skeletonSize = 0, bankSize = 0;
  bool ok = loadObject(archive, archiveSize, "!skel.o", "Skeleton", "", &set->skeletonLoader, &set->skeletonImage,
                       &skeleton, &skeletonSize) &&
            loadObject(archive, archiveSize, "!vexl", "AnimationBank", "AnimationBank", &set->bankLoader,
                       &set->bankImage, &bank, &bankSize);
  if (ok) {
    // Each extent covers one image, the byte range that the checks below hold the object's
    // contents to.
    VexlAnim::BankExtent skeletonExtent, bankExtent;
    skeletonExtent.Add(set->skeletonImage, skeletonSize);
    bankExtent.Add(set->bankImage, bankSize);
    set->skeleton = static_cast<const VexlAnim::Skeleton*>(skeleton);
    // Validation comes before BoneCount, so the count is read only from a skeleton that fits its
    // bytes. set->bank is assigned only after PrepareBank succeeds, so freeSet never releases an
    // unprepared bank.
    if (!VexlAnim::Skeleton::Validate(set->skeleton, skeletonExtent))
      ok = fail("the skeleton of \"!skel.o\" does not fit its object");
    else if (VexlAnim::Skeleton::BoneCount(set->skeleton) < kPoseBones)
      ok = fail("the skeleton has %d bones, the pose needs %d", VexlAnim::Skeleton::BoneCount(set->skeleton),
                kPoseBones);
    else if (!VexlAnim::PrepareBank(static_cast<VexlAnim::AnimationBank*>(bank), bankExtent, kPoseBones))
      ok = fail("the hand-and-face bank of \"!vexl\" is damaged");
    else
      set->bank = static_cast<VexlAnim::AnimationBank*>(bank);
  }
  if (!ok) {
    freeSet(set);
    return false;
  }
  set->lookup.SetBank(set->bank);
  // Bones 0 to 25 are the body's (kBodyBones is 26), so the face range starts right after them.
  set->BuildBoneSet(0, 26, 40);
  set->BuildBoneSet(1, 41, 45);
  g_set = set;
  return true;
}

// On failure g_engine may stay set, and InitAnimationData's shutdown clears it. The archive is
// registered before InitPoseBuffers because that call poses the buffers from a registered
// animation.
bool CreatePoseEngine(const void* archive, std::size_t archiveSize, std::uint32_t flags) {
  g_engine = make<MOPoseEngine>("Animation::MOPoseEngine");
  if (!g_engine || !g_engine->Init(kBodyAnimationCount, kDecodeInstances, kPoseBuffers, flags))
    return fail("no memory for the pose engine");
  if (!g_engine->RegisterArchive(archive, archiveSize)) return fail("%s", MOPoseEngine::LastError());
  // The engine receives pointers into g_set, so the set has to outlive the engine.
  g_engine->SetHandFaceBank(g_set->bank, &g_set->sets[0], &g_set->sets[1]);
  PoseBone bind[kPoseBones];
  VexlAnim::Skeleton::BindPose(g_set->skeleton, bind, nullptr);
  g_engine->InitPoseBuffers(bind, kPoseBones);
  g_engine->LoadDefaultPoses();
  g_playback = make<AnimPlaybackInterface>("Animation::AnimPlaybackInterface", g_engine);
  if (!g_playback) return fail("no memory for the playback interface");
  return true;
}

bool LoadGlobalBank(const char* path) {
  if (!path || FILE_exists(path) <= 0) return fail("\"%s\" is missing", path ? path : "");
  std::int32_t size = FILE_size(path, false);
  if (size <= 0) return fail("\"%s\" is empty or unreadable", path);
  void* image = MEM_allocTagged("Animation", size, 256, 0, 0);
  if (!image) return fail("no memory for \"%s\"", path);
  // A short read counts as a failure, so the bank is never built from a partly filled image.
  if (FILE_loadat(path, image, size) != size) {
    MEM_free(image);
    return fail("\"%s\" could not be read", path);
  }
  g_bank = SequenceBank::Create(image, static_cast<std::size_t>(size), g_playback, "Animation::Global SequenceBank");
  // The image is freed whether or not Create succeeded, so the bank must not depend on these bytes
  // afterwards.
  MEM_free(image);
  if (!g_bank) return fail("\"%s\": %s", path, SequenceBank::LastError());
  return true;
}

// Searches the bank twice with the same filter, first to size the array and then to fill it. The
// items borrow entry and name pointers from g_bank, so the menu is valid only as long as the bank
// is.
bool BuildSequenceMenu() {
  int count = 0;
  for (SequenceBankEntry* e = g_bank->FindFirst(kEntrySequence, kMenuCategory, kMenuFlags, false); e;
       e = g_bank->FindNext())
    ++count;
  g_menuCount = 0;
  g_menuSelected = -1;
  if (count > 0) {
    g_menu = static_cast<SequenceMenuItem*>(MEM_alloc("Animation::Ostrel sequence menu",
                                                      static_cast<std::int32_t>(sizeof(SequenceMenuItem) * count), 0));
    if (!g_menu) return fail("no memory for the sequence menu");
    // The count test keeps the second search within the array sized by the first.
    for (SequenceBankEntry* e = g_bank->FindFirst(kEntrySequence, kMenuCategory, kMenuFlags, false);
         e && g_menuCount < count; e = g_bank->FindNext())
      g_menu[g_menuCount++] = {e, e->name};
  }
  if (g_tweaks) g_tweaks(kSequenceTweakPath, kSequenceTweakGroup);
  // An empty menu leaves the selection at -1 and is not an error.
  if (g_menuCount > 0) g_menuSelected = 0;
  return true;
}

}  // namespace

// Must be called before InitAnimationData to have an effect on that set-up, since the registration
// is invoked while the menu is built. It stays installed across shutdowns.
void SetTweakRegistration(TweakRegistration registration) { g_tweaks = registration; }

// --- Bank look-ups ---------------------------------------------------------------------------

int BankLookup::Count() const { return bank_ ? VexlAnim::AnimationBank::EntryCount(bank_) : 0; }
// Null when no bank is set or the name is not found; the -1 from FindIndex never reaches
// GetAnimation.
const VexlAnim::AnimData* BankLookup::FindAnimation(const char* name) const {
  int i = FindIndex(name);
  return i >= 0 ? GetAnimation(i) : nullptr;
}
const VexlAnim::AnimData* BankLookup::GetAnimation(int index) const {
  return bank_ ? VexlAnim::AnimationBank::Entry(bank_, index) : nullptr;
}
const char* BankLookup::NameAt(int index) const {
  return bank_ ? VexlAnim::AnimationBank::Name(bank_, index) : nullptr;
}
int BankLookup::FindIndex(const char* name) const {
  return bank_ && name ? VexlAnim::AnimationBank::FindIndex(bank_, name) : -1;
}
std::uint32_t BankLookup::KindWord() const { return bank_ ? VexlAnim::AnimationBank::KindWord(bank_) : 0; }

// Needs the skeleton in place. Each bone walks up its parents, itself included, until it meets the
// range. For example, with range 26 to 40, a bone 48 whose parent is 30 fails on 48, matches on 30
// and is added; a chain that reaches -1 without a match leaves the bone out.
void MOVexlAnim::BuildBoneSet(int which, int first, int last) {
  VexlAnim::BoneMask& mask = sets[which];
  mask.Fill(false);
  const int n = VexlAnim::Skeleton::BoneCount(skeleton);
  for (int b = 0; b < n; ++b) {
    // Parents precede their children, so every chain ends.
    for (int at = b; at >= 0; at = VexlAnim::Skeleton::Parent(skeleton, at)) {
      if (at >= first && at <= last) {
        mask.Set(b, true);
        break;
      }
    }
  }
}

// --- Set-up and shutdown ----------------------------------------------------------------------

const char* AnimationSetupError() { return g_error; }

bool InitAnimationData(const void* archive, std::size_t archiveSize, std::uint32_t allocFlags,
                       const char* animlistPath) {
  calllog::record("Animation::InitAnimationData");
  g_error[0] = 0;
  // A running system is taken down before the archive is checked, so even a call with a null
  // archive ends the previous set-up.
  if (g_bank || g_engine) ShutdownAnimationData();
  if (!archive || archiveSize == 0) return fail("no animation archive (moai.viv); the animation system stays down");
  bool ok = LoadAnimationSet(archive, archiveSize) && CreatePoseEngine(archive, archiveSize, allocFlags);
  if (ok) {
    ResetBankList();
    ok = LoadGlobalBank(animlistPath);
  }
  if (ok && !CreateSequenceInstancePool(kInstancePoolItems)) ok = fail("no memory for the instance pool");
  if (ok && !BuildActorTables(g_bank)) ok = fail("%s", ActorTablesError());
  if (ok) {
    bool found = false;
    SequenceBankEntry* group = g_bank->FindByName("PHASE_MOVEGROUP", &found);
    g_phase = make<MoveGroupInstanceData>("Animation::MoveGroupInstanceData");
    if (!g_phase) {
      ok = fail("no memory for the phase move-group data");
    } else {
      // The low 16 bits of the handle are the entry index: 0x00030012 would give 0x12, entry 18. A
      // bank without this entry still sets up, with kNoEntry as the target.
      g_phase->target = found ? group->handle & 0xFFFF : kNoEntry;
      g_phase->bank = g_bank;
      g_phase->speed = 6.0f;
      g_phase->phase = 0.0f;
      g_phase->relativeDirection = 0.0f;
    }
  }
  if (ok) {
    g_slop = MEM_alloc("Animation::AnimationSlopBuffer", 100, 0);
    if (!g_slop) ok = fail("no memory for the slop buffer");
  }
  if (ok) ok = BuildSequenceMenu();
  if (!ok) {
    // The message is saved around the shutdown so that AnimationSetupError reports the original
    // cause whatever the teardown does.
    char why[sizeof g_error];
    std::memcpy(why, g_error, sizeof why);
    ShutdownAnimationData();
    std::memcpy(g_error, why, sizeof why);
  }
  return ok;
}

// A null archive or a block size that is not positive becomes size 0, which the full form refuses
// with its "no animation archive" message.
bool InitAnimationData(const void* archive, std::uint32_t allocFlags) {
  std::int32_t size = archive ? MEM_blockSize(archive) : 0;
  return InitAnimationData(archive, size > 0 ? static_cast<std::size_t>(size) : 0, allocFlags, kAnimlistPath);
}

// Also runs after a set-up that stopped partway, so each step must cope with something never
// built. Users go before what they use: the bank was created with the playback interface, and that
// interface points at the engine. g_set is left alone for the next set-up.
void ShutdownAnimationData() {
  calllog::record("Animation::ShutdownAnimationData");
  FreeActorTables();
  ReleaseLocomotion();
  SequenceBank::Release(g_bank);
  g_bank = nullptr;
  unmake(g_playback);
  g_playback = nullptr;
  if (g_engine) g_engine->Shutdown();
  unmake(g_engine);
  g_engine = nullptr;
  unmake(g_phase);
  g_phase = nullptr;
  if (g_slop) MEM_free(g_slop);
  g_slop = nullptr;
  DestroySequenceInstancePool();
  if (g_menu) MEM_free(g_menu);
  g_menu = nullptr;
  g_menuCount = 0;
  g_menuSelected = -1;
  SetCurrentPlayback(nullptr);
}

// Call it after ShutdownAnimationData, because a live engine still points at the set's bank and
// bone masks. Without a set it does nothing.
void DestroyAnimationSet() {
  calllog::record("Animation::DestroyAnimationSet");
  freeSet(g_set);
  g_set = nullptr;
}

Sequence* GetGlobalSequence(std::uint32_t index) { return g_bank ? g_bank->GetSequence(index & 0xFFFF) : nullptr; }

SequenceBank* GlobalSequenceBank() { return g_bank; }
MOPoseEngine* PoseEngine() { return g_engine; }
AnimPlaybackInterface* PlaybackInterface() { return g_playback; }
MOVexlAnim* AnimationSet() { return g_set; }
MoveGroupInstanceData* PhaseMoveGroupData() { return g_phase; }

// Either out pointer may be null. The result is null when the menu is empty, and a returned array
// lasts until the next shutdown.
const SequenceMenuItem* SequenceMenu(int* count, int* selected) {
  if (count) *count = g_menuCount;
  if (selected) *selected = g_menuSelected;
  return g_menu;
}

}  // namespace Animation
