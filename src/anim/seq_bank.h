// The sequence bank: the catalogue of everything an actor can play, built in
// one pass from an animlist image.
//
// Entries (sequences, ball tracks, blend sets, speed ladders, move groups,
// sequence lists, camera tracks) are addressed by a sequence handle, bank id
// << 16 | entry index (0xFFFF: no entry); the global bank has id 0. They are
// found by name through a hash table, by (type, category) with flag filters
// through the category rows, and grouped into chains of placement nodes.
//
// The image comes from disk: every count, offset and name is checked against
// its bytes, and a bank that does not fit them is refused (SequenceBank::Create
// returns null and LastError names the fault). Everything the bank holds is
// carved from one block; records that never leave memory use native pointers,
// and the data-block references of property kinds 5 and 14 are 32-bit
// addresses (the block lies in a low heap).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/containers.h"

namespace Animation {

class AnimPlaybackInterface;
class AnimHandleCache;
class SequenceBank;
class SequenceInstance;
struct BodyAnimation;
struct PoseNode;
struct StateCursor;

constexpr std::uint32_t kNoEntry = 0xFFFF;
constexpr int kBankListCapacity = 5;
constexpr int kEntryTypes = 8;

enum EntryType : std::uint32_t {
  kEntrySequence = 1,
  kEntryBallTrack = 2,
  kEntryBlendSet = 3,
  kEntrySpeedLadder = 4,
  kEntryMoveGroup = 5,
  kEntrySequenceList = 6,
  kEntryCameraTrack = 7,
};

// --- Transition records and their attached objects ---------------------------------

// The object attached to a transition record (kind 1: a clip transition, kind
// 5: a move-group transition).
class TransitionObject {
 public:
  virtual ~TransitionObject() = default;
  virtual std::uint32_t Kind() const = 0;
  // The instance that the transition starts, with one reference taken; null
  // when it makes nothing (or the pool is exhausted).
  virtual void CreateInstance(SequenceInstance** out) const = 0;
};

// Kind 1: a clip of the target sequence at rate 1.0 from the start time.
class ClipTransition final : public TransitionObject {
 public:
  std::uint32_t Kind() const override { return 1; }
  void CreateInstance(SequenceInstance** out) const override;

  std::uint16_t target = 0;
  SequenceBank* bank = nullptr;
  float startTime = 0.0f;
};

// Kind 5: starts a move group (its instance is built by the actor layer,
// actor_movegroup.cpp).
class MoveGroupInstanceData final : public TransitionObject {
 public:
  std::uint32_t Kind() const override { return 5; }
  void CreateInstance(SequenceInstance** out) const override;

  std::uint32_t target = 0;  // low 16 bits: the entry index
  SequenceBank* bank = nullptr;
  float speed = 0.0f;
  float phase = 0.0f;
  float relativeDirection = 0.0f;
};

struct TransitionRecord {
  std::uint16_t tag = 0;
  std::uint16_t target = 0;
  std::uint16_t kind = 0;
  std::uint16_t time = 0;
  std::uint16_t extra = 0;
  std::uint16_t pad = 0;
  float turn = 0.0f;
  TransitionObject* object = nullptr;
};

// --- Sequence records ---------------------------------------------------------------

// A property record: u16 id, s16 time, then the body of the id's kind in its
// memory layout (see PropertyKind).
struct SequenceProperty {
  std::uint16_t id;
  std::int16_t time;

  const std::uint8_t* body() const { return reinterpret_cast<const std::uint8_t*>(this) + 4; }
  // Fields by their byte offset from the record's start.
  std::uint32_t U32At(int offset) const;
  std::int32_t S32At(int offset) const { return static_cast<std::int32_t>(U32At(offset)); }
  float F32At(int offset) const;
  std::uint16_t U16At(int offset) const;
  // Kinds 5 and 14: the data-block bytes the record points at.
  const void* DataAt(int offset) const;
};

constexpr int kPropertyIds = 55;
// The kind of a property id (-1 for an id with no kind).
int PropertyKind(std::uint32_t id);
// Bytes after id and time in the file, and the whole memory record, of a kind
// (-1 for a kind without a reader).
int PropertyFileBodySize(int kind);
int PropertyMemorySize(int kind);

struct RootAdjustment {
  std::uint16_t kind;
  std::uint16_t start;  // kind 1: the s16 time
  std::uint16_t end;    // kind 1: the word
  std::uint16_t pad;
  float dx;  // kind 1: the u32 value (as bits)
  float dz;  // kind 0 only
};

struct SequenceSegment {
  const BodyAnimation* animation = nullptr;
  std::int16_t start = 0;   // S
  std::int16_t in = 0;      // a
  std::int16_t length = 0;  // b
  std::int16_t blend = 0;   // B
  float headingOffset = 0.0f;
  float rate = 1.0f;
  std::uint32_t flags = 0;      // bit 0 mirror, bit 1 marked sequence
  float turnBeforeEntry = 0.0f;  // T, computed at load
  float entryHeading = 0.0f;     // E, computed at load
};

// A resolved pose-event animation: a body animation (channel 1) or an index
// into the hand-and-face bank (channels 2, 4, 8).
struct PoseRef {
  const BodyAnimation* body = nullptr;
  std::int32_t index = -1;
  bool empty() const { return !body && index < 0; }
  bool operator==(const PoseRef& o) const { return body == o.body && index == o.index; }
};

struct PoseEvent {
  PoseRef animation;
  std::uint16_t word = 0;
  std::uint16_t start = 0;
  std::uint16_t end = 0;
  std::uint8_t channel = 0;
  float rate = 0.0f;
};

struct BallKey {
  std::uint16_t time;
  std::uint16_t arrival;
  float distance;
  float direction;
  float height;
  std::uint8_t path;
  std::uint8_t pad[3];
};

struct CameraKey {
  std::uint16_t time;
  std::uint16_t word;
  std::uint16_t channel;
  std::uint16_t eventFlag;
  float arriving;
  float leaving;
  float tangentIn;
  float tangentOut;
};

struct PlacementNode {
  std::uint16_t entry;
  std::uint16_t next;
  std::uint16_t group;
  std::uint16_t pad;
  float x, y, z;
  float heading;
};

// Where a caller resumes FindNextProperty / FindNextAdjustment.
struct PropertyCursor {
  int lastIndex = -1;
  int lastCount = 0;
};

// --- Entries --------------------------------------------------------------------------

class Sequence;

class SequenceBankEntry {
 public:
  virtual ~SequenceBankEntry() = default;
  virtual TransitionObject* GetTransition() const { return transition.object; }
  virtual std::uint32_t GetType() const = 0;
  // Sequences and blend sets write the state value of a clip playing them.
  virtual void WriteStateValue(StateCursor*, bool /*mirror*/, float /*time*/, float /*heading*/,
                               float /*parameter*/) const {}

  // The own transition's target when it is a type-1 sequence of this bank.
  const Sequence* GetTargetSequence() const;
  // The start time of the own transition's clip transition, else 0.
  float GetTransitionStartTime() const;
  std::uint32_t GetBranchListCount() const { return branchListCount; }
  std::uint32_t GetBranchCount(std::uint32_t i) const { return i < branchListCount ? branchCounts[i] : 0; }
  const TransitionRecord* GetBranch(std::uint32_t i, std::uint32_t j) const;
  float GetBranchTime(std::uint32_t i) const;
  const TransitionRecord* GetDefaultBranch() const;
  TransitionObject* GetDefaultTransition() const;

  const char* name = "";
  std::uint32_t handle = kNoEntry;
  std::uint32_t flags = 0;
  std::uint16_t category = 0;
  std::uint16_t branchListCount = 0;
  std::uint16_t* branchCounts = nullptr;
  std::uint16_t* branchFirst = nullptr;
  std::uint16_t defaultBranch = 0;
  TransitionRecord transition;
  SequenceBank* bank = nullptr;
};

class Sequence final : public SequenceBankEntry {
 public:
  std::uint32_t GetType() const override { return kEntrySequence; }
  void WriteStateValue(StateCursor* cursor, bool mirror, float time, float heading, float parameter) const override;

  // Properties and adjustments.
  const SequenceProperty* FindProperty(std::uint32_t id) const;
  const SequenceProperty* FindPropertyAfter(std::uint32_t id, float time) const;
  const SequenceProperty* FindPropertyInRange(std::uint32_t id, float from, float to) const;
  const SequenceProperty* FindNextProperty(std::uint32_t id, float minimum, int n, PropertyCursor* cursor) const;
  const RootAdjustment* FindNextAdjustment(std::uint32_t kind, float minimum, int n, PropertyCursor* cursor) const;

  // Timeline and root motion (times in ticks, headings in turns).
  float GetEndTime() const;  // S + b - B of the last segment
  float GetFullEndTime() const;  // S + b of the last segment
  float EndTurn() const { return transition.turn; }
  int SegmentAt(float t) const;
  float HeadingAt(float t, bool mirror) const;
  float GetTurnBetween(float t0, float t1, bool mirror) const;
  void PositionAt(float t, bool mirror, float* x, float* y, float* z) const;
  void BodyPositionAt(float t, bool mirror, float* x, float* y, float* z) const;
  void GetDisplacement(float t0, float t1, float tHeading, bool mirror, float* distance, float* direction) const;
  void GetBodyDisplacement(float t, float tHeading, bool mirror, float* distance, float* direction) const;
  void GetOffsetAt(float t, bool mirror, float out[3]) const;
  void GetAdjustment(float t, float t0, bool mirror, float* dx, float* dz) const;
  float GetBodyHeightAt(float t) const;
  void EvaluatePose(float heading, bool mirror, float t, PoseNode* node, AnimHandleCache* caches, bool events) const;
  void EvaluateSegment(int i, float heading, bool mirror, float localTime, PoseNode* node,
                       AnimHandleCache* caches) const;
  void EvaluatePoseEvents(float t, bool mirror, PoseNode* node, AnimHandleCache* caches) const;

  const SequenceProperty* GetProperty27() const { return FindProperty(27); }
  const SequenceProperty* GetProperty21() const { return FindProperty(21); }

  std::uint8_t segmentCount = 0;
  std::uint8_t eventCount = 0;
  std::uint8_t propertyCount = 0;
  std::uint8_t adjustmentCount = 0;
  SequenceSegment* segments = nullptr;
  PoseEvent* events = nullptr;
  SequenceProperty** properties = nullptr;
  RootAdjustment** adjustments = nullptr;

 private:
  // Root turn of segment i's animation between two local times.
  float segmentTurn(int i, float l0, float l1, bool mirror) const;
  float headingAtUnclamped(float t, bool mirror) const;
  void positionAt(float t, bool mirror, float* x, float* z) const;
  float headingAt(float t, bool mirror) const;
};

class SequenceList : public SequenceBankEntry {
 public:
  std::uint32_t GetType() const override { return kEntrySequenceList; }
  std::uint8_t count = 0;
  SequenceBankEntry** entries = nullptr;
};

class SequenceBlendSet final : public SequenceList {
 public:
  std::uint32_t GetType() const override { return kEntryBlendSet; }
  TransitionObject* GetTransition() const override;
  void WriteStateValue(StateCursor* cursor, bool mirror, float time, float heading, float parameter) const override;

  // Blend-set playback (the parameter first).
  void FindPair(float p, const Sequence** lower, const Sequence** upper, float* weight) const;
  const Sequence* Pick(float p) const;
  void EvaluatePose(float p, float heading, bool mirror, float t, PoseNode* node, AnimHandleCache* caches,
                    bool events) const;
  float GetTurnBetween(float p, float t0, float t1, bool mirror) const;
  void PositionAt(float p, float t, bool mirror, float* x, float* y, float* z) const;
  void GetDisplacement(float p, float t0, float t1, bool mirror, float* distance, float* direction) const;

  const Sequence* first = nullptr;
  float minimum = 0.0f;
  float maximum = 0.0f;
};

class BallTrack final : public SequenceBankEntry {
 public:
  std::uint32_t GetType() const override { return kEntryBallTrack; }
  std::uint8_t keyCount = 0;
  std::uint8_t eventCount = 0;
  std::uint16_t word = 0;
  BallKey* keys = nullptr;
  SequenceProperty** events = nullptr;
};

// A speed ladder as read: its element entries (the actor layer derives the
// cycle lengths, speeds and order).
class SpeedLadder final : public SequenceBankEntry {
 public:
  std::uint32_t GetType() const override { return kEntrySpeedLadder; }
  struct Element {
    const Sequence* clip;
    float cycleLength;
    float speed;
  };
  std::uint8_t count = 0;
  std::uint16_t* indices = nullptr;
  Element* elements = nullptr;
  float headingOffset = 0.0f;
};

// A move group as read: centre and ranges, and its ladder entries.
class MoveGroup final : public SequenceBankEntry {
 public:
  std::uint32_t GetType() const override { return kEntryMoveGroup; }
  struct Member {
    const SpeedLadder* ladder;
    float direction;
  };
  float centre = 0.0f;
  float leftRange = 0.0f;
  float rightRange = 0.0f;
  std::uint8_t memberCount = 0;
  std::uint16_t* indices = nullptr;  // memberCount - 1 ladder entries
  Member* members = nullptr;         // memberCount
};

class CameraTrack final : public SequenceBankEntry {
 public:
  std::uint32_t GetType() const override { return kEntryCameraTrack; }
  std::uint32_t keyCount = 0;
  CameraKey* keys = nullptr;
};

// --- The bank -----------------------------------------------------------------------

class SequenceBank {
 public:
  // Builds a bank from an animlist image of size bytes in a new block tagged
  // with the given name. Null when the image does not hold a sound bank, when
  // memory cannot be had or when the bank list is full; LastError says why.
  static SequenceBank* Create(const void* image, std::size_t size, AnimPlaybackInterface* playback,
                              const char* tag = "Animation::SequenceBank");
  // Destroys the bank and frees its memory (null does nothing).
  static void Release(SequenceBank* bank);
  static const char* LastError();

  // Reads the image into this (zeroed) bank; false on a fault.
  bool Load(const void* image, std::size_t size, AnimPlaybackInterface* playback);
  // Removes the bank from the bank list and frees the block and the name table.
  void Destroy();

  static bool ResolveHandle(std::uint32_t handle, SequenceBankEntry** entry);
  SequenceBankEntry* FindByName(const char* name) const;
  SequenceBankEntry* FindByName(const char* name, bool* found) const;
  SequenceBankEntry* Entry(std::uint32_t index) const { return index < count ? entries[index] : nullptr; }
  Sequence* GetSequence(std::uint32_t index) const;
  MoveGroup* GetMoveGroup(std::uint32_t index) const;

  SequenceBankEntry* FindFirst(std::uint32_t type, std::int32_t category, std::int32_t mask, bool exact);
  SequenceBankEntry* FindNext();
  SequenceBankEntry* Find(std::uint32_t type, std::int32_t category, std::int32_t mask, bool exact);

  std::uint32_t GetLinkCount(const SequenceBankEntry* entry) const;
  std::uint32_t GetLinkedEntry(const SequenceBankEntry* entry, std::uint32_t i) const;
  std::uint32_t GetFirstLink(std::uint32_t handle) const;
  std::uint32_t GetLinkPosition(std::uint32_t handle) const;
  void GetEntryPosition(const SequenceBankEntry* entry, float* x, float* y, float* z) const;
  float GetEntryHeading(const SequenceBankEntry* entry) const;
  void GetEntryOffset(const SequenceBankEntry* a, const SequenceBankEntry* b, float* distance,
                      float* direction) const;
  float GetEntryHeadingDelta(const SequenceBankEntry* a, const SequenceBankEntry* b) const;

  std::uint32_t id = 0;
  std::uint32_t count = 0;  // N
  std::uint8_t* data = nullptr;
  char* names = nullptr;
  System::HASHTABLE* nameTable = nullptr;
  std::uint32_t categoryCount = 0;  // W
  std::int32_t* rows[kEntryTypes] = {};
  std::uint32_t branchCount = 0;  // M
  TransitionRecord** branches = nullptr;
  PlacementNode* nodes = nullptr;
  SequenceBankEntry** entries = nullptr;

  struct Query {
    std::uint32_t type = 0;
    std::int32_t category = 0;
    std::int32_t mask = 0;
    bool exact = false;
    std::int32_t last = -1;  // index of the last result, -1 for none
  } query;

  std::uint8_t* block = nullptr;  // the one block everything is carved from
  std::size_t blockSize = 0;
  std::uint32_t headerWord = 0;
  std::uint32_t nameBytes = 0;  // A
  std::uint32_t dataBytes = 0;  // B

 private:
  const PlacementNode* nodeOf(const SequenceBankEntry* entry) const;
};

// The bank list and the id counter.
void ResetBankList();
int BankListCount();
SequenceBank* BankListAt(int i);
// The playback interface given to the last bank built.
AnimPlaybackInterface* CurrentPlayback();
void SetCurrentPlayback(AnimPlaybackInterface* playback);
// Root headings and positions of sequences are kept by their arguments; a
// bank loaded or destroyed, or an animation registered or dropped, makes the
// kept ones stale (a sequence or animation may come back at an old address).
void ForgetRootFigures();

// Angle helpers (turns). WrapAngle brings an angle into [-0.5, 0.5); it is
// inline because the animation layer wraps several angles per player and tick.
inline float WrapAngle(float a) {
  // Inside a turn the remainder is the angle itself (fmod would return it).
  float r = a > -1.0f && a < 1.0f ? a : std::fmod(a, 1.0f);
  if (r >= 0.5f) r -= 1.0f;
  if (r < -0.5f) r += 1.0f;
  return r;
}
float WrapPhase(float p);

}  // namespace Animation
