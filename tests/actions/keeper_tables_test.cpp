// The keeper tables: the reader refuses what does not fit its bytes or its
// rules, and the shipped tables, measured from the shipped keeper clips, put
// each entry's point where the keeper's hands are at its tick.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "actions/keeper_markers.h"
#include "actions/keeper_tables.h"
#include "anim/bind_pose.h"
#include "anim/shipped_clips.h"
#include "anim/seq_bank.h"
#include "anim/seq_handlelist.h"
#include "anim/seq_poseengine.h"
#include "anim/seq_setup.h"
#include "anim/vexlanim.h"
#include "platform/exit.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "platform/objload.h"
#include "tools/body_rig.h"
#include "tools/clip_library.h"
#include "tools/keeper_tables_writer.h"

namespace {

namespace fs = std::filesystem;
namespace rig = tools::rig;
using Bytes = std::vector<std::uint8_t>;

// Gives each test a working heap, whether it makes one itself or runs on one that already exists,
// and checks the heap after the test body.
class KeeperTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A result above 0 means this call made the heap. Otherwise heap 0 must already be there, or
    // the set-up fails.
    ownsHeap_ = MEM_initDefault() > 0;
    if (!ownsHeap_) {
      ASSERT_NE(HEAP_get(0), nullptr);
    }
  }
  void TearDown() override {
    // The check comes before the early return, so a borrowed heap is checked too, and before the
    // teardown, while there is still a heap to look at.
    EXPECT_TRUE(MEM_checkHeap(0));
    if (!ownsHeap_) return;
    MEM_teardown();
    // The heap is already down here, so its exit handler must go, or the teardown would run a
    // second time at exit.
    EXIT_removeHandler(MEM_teardown);
  }
  // True only when SetUp made the heap; a borrowed heap is left standing for its owner.
  bool ownsHeap_ = false;
};

// Three saves, one no-chance dive and one interception. The saves reuse one source record, so
// fields carry over: DIVE_C keeps kind 1 from DIVE_B and only clears the step clip and resets the
// contact. The contacts run 12, 30, 12 on purpose, so the writer has to group them by slot.
tools::KeeperTablesSource smallTables() {
  tools::KeeperTablesSource s;
  tools::SaveMoveSource m;
  m.clip = "DIVE_A";
  m.endPose = "ON_LEFTSIDE";
  m.reachHeading = -0.2f;
  m.reachDistance = 120.0f;
  m.reachHeight = 40.0f;
  m.contact = 12;
  s.saves.push_back(m);
  m.clip = "DIVE_B";
  m.stepClip = "STEP";
  m.contact = 30;
  m.kind = 1;
  s.saves.push_back(m);
  m.clip = "DIVE_C";
  m.stepClip.clear();
  m.contact = 12;
  s.saves.push_back(m);
  tools::SaveMoveSource late = m;
  late.clip = "LATE";
  late.kind = 3;
  late.contact = 20;
  s.noChance.push_back(late);
  tools::FreeSaveSource f;
  f.clip = "CATCH";
  f.contactFrame = 16;
  f.flags = 0x5;
  s.freeSaves.push_back(f);
  return s;
}

// Uses EXPECT, since an ASSERT cannot stand in a function that returns a value. After a failed
// write the caller still gets whatever bytes are in the buffer.
Bytes written(const tools::KeeperTablesSource& s) {
  Bytes out;
  std::string error;
  EXPECT_TRUE(tools::writeKeeperTables(s, &out, &error)) << error;
  return out;
}

// Overwrites four bytes in place, lowest byte first. The buffer must already reach to at + 4, as
// nothing is grown here.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST_F(KeeperTablesTest, TheTablesReadBackBySlot) {
  const Bytes b = written(smallTables());
  KeeperTables::Tables* t = KeeperTables::Load(b.data(), b.size());
  ASSERT_NE(t, nullptr) << KeeperTables::LastError();
  EXPECT_EQ(t->saveCount, 3);
  // A save's slot is its contact tick. DIVE_A and DIVE_C share tick 12 and stay in source order,
  // although DIVE_B stood between them in the source.
  ASSERT_EQ(t->slots[12].count, 2);
  EXPECT_STREQ(t->slots[12].entries[0].clip, "DIVE_A");
  EXPECT_STREQ(t->slots[12].entries[1].clip, "DIVE_C");
  // An empty step clip name in the source reads back as a null pointer, which is what the users of
  // the table test for.
  EXPECT_EQ(t->slots[12].entries[0].stepClip, nullptr);
  ASSERT_EQ(t->slots[30].count, 1);
  EXPECT_STREQ(t->slots[30].entries[0].stepClip, "STEP");
  EXPECT_EQ(t->slots[30].entries[0].kind, KeeperTables::kDeflect);
  EXPECT_FLOAT_EQ(t->slots[12].entries[0].reachHeading, -0.2f);
  EXPECT_STREQ(t->slots[12].entries[0].endPose, "ON_LEFTSIDE");
  // Every slot without a save must read as empty rather than hold stray counts.
  for (int k = 0; k < KeeperTables::kSlots; ++k)
    if (k != 12 && k != 30) {
      EXPECT_EQ(t->slots[k].count, 0) << k;
    }
  ASSERT_NE(t->FindNoChance("LATE"), nullptr);
  EXPECT_EQ(t->FindNoChance("LATE")->contact, 20);
  // The no-chance dives are a list of their own: a name found among the saves is not found here.
  EXPECT_EQ(t->FindNoChance("DIVE_A"), nullptr);
  ASSERT_EQ(t->freeSaveCount, 1);
  EXPECT_EQ(t->freeSaves[0].flags, 0x5u);
  KeeperTables::Release(t);
}

TEST_F(KeeperTablesTest, DamagedFilesAreRefused) {
  const Bytes good = written(smallTables());
  // Byte offsets of the blocks in the file: the header, the slot records of 8 bytes each, four
  // save entries (three saves, then the no-chance dive), then the interception rows. Adding a move
  // to smallTables shifts the later ones, so the factor 4 must follow.
  const std::size_t slots = KeeperTables::kHeaderBytes;
  const std::size_t entries = slots + 8 * KeeperTables::kSlots;
  const std::size_t frees = entries + KeeperTables::kSaveEntryBytes * 4;
  // The damage is done to a copy of a good file; the message is a part of the error text that the
  // reader must give for it.
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* message;
  };
  // In a slot record the first word is the index of its first entry and the second its count. In a
  // save entry the clip name offset is at 20, the kind at 32 and the contact at 48. Contact 13 is
  // within 3 to 79, yet it is refused because the entry is listed under slot 12.
  const Case cases[] = {
      {"magic", [](Bytes& b) { b[0] = 'X'; }, "not a keeper table"},
      {"version", [](Bytes& b) { put32(b, 4, 2); }, "version"},
      {"slot count", [](Bytes& b) { put32(b, 8, 81); }, "slots"},
      {"cut short", [](Bytes& b) { b.erase(b.end() - 4, b.end()); }, "do not fit"},
      {"one byte more", [](Bytes& b) { b.push_back(0); }, "do not fit"},
      {"huge count", [](Bytes& b) { put32(b, 12, 0xFFFFFFF0u); }, "do not fit"},
      {"slot out of order", [&](Bytes& b) { put32(b, slots + 8 * 12, 1); }, "out of order"},
      {"slot past the entries", [&](Bytes& b) { put32(b, slots + 8 * 30 + 4, 5); }, "out of order"},
      {"name outside the block", [&](Bytes& b) { put32(b, entries + 20, 100000); }, "name offset"},
      {"contact under 3", [&](Bytes& b) { put32(b, entries + 48, 2); }, "3 to 79"},
      {"contact at 80", [&](Bytes& b) { put32(b, entries + 48, 80); }, "3 to 79"},
      {"entry in another slot", [&](Bytes& b) { put32(b, entries + 48, 13); }, "lies in slot"},
      {"no-chance contact", [&](Bytes& b) { put32(b, entries + KeeperTables::kSaveEntryBytes * 3 + 48, 0); }, "3 to 79"},
      {"interception contact", [&](Bytes& b) { put32(b, frees + 28, 95); }, "3 to 79"},
      {"unknown kind", [&](Bytes& b) { put32(b, entries + 32, 7); }, "unknown kind"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that only one thing is wrong at a time.
    Bytes b = good;
    c.damage(b);
    EXPECT_EQ(KeeperTables::Load(b.data(), b.size()), nullptr) << c.what;
    // The text shows that the intended rule refused the file, and not some other check that
    // happened to fail first.
    EXPECT_NE(std::string(KeeperTables::LastError()).find(c.message), std::string::npos)
        << c.what << ": " << KeeperTables::LastError();
  }
  EXPECT_EQ(KeeperTables::Load(nullptr, 0), nullptr);
  // The writer refuses contacts the reader would refuse.
  tools::KeeperTablesSource s = smallTables();
  // One past the highest contact allowed, 79. The error must name the clip, so that the faulty
  // source row can be found.
  s.saves[0].contact = 80;
  Bytes out;
  std::string error;
  EXPECT_FALSE(tools::writeKeeperTables(s, &out, &error));
  EXPECT_NE(error.find("DIVE_A"), std::string::npos);
}

// The shipped tables through the real set-up: the keeper's hands meet each
// entry's point at its tick, the move played as the save task plays it: the
// step clip from the keeper's position along his facing, then the save clip
// from where the step leaves him.
class ShippedKeeperTables : public KeeperTablesTest {
 protected:
  void SetUp() override {
    KeeperTablesTest::SetUp();
    // The process id keeps test processes running side by side out of each other's files.
    dir_ = fs::path(testing::TempDir()) / ("kova_keeper_" + std::to_string(getpid()));
    ASSERT_TRUE(shipped_.Up(dir_)) << Animation::AnimationSetupError();
    tables_ = KeeperTables::LoadFile((dir_ / "keeper.bin").string().c_str());
    ASSERT_NE(tables_, nullptr) << KeeperTables::LastError();
    // Each cache gets its own bit as its mask: 1, 2, 4 and so on.
    for (int i = 0; i < Animation::kActorCaches; ++i) caches_[i].Init(Animation::PlaybackInterface(), 1 << i);
  }
  void TearDown() override {
    // Everything that lives on the heap goes before the base TearDown, which checks the heap and
    // may take it down. The caches and tables are dropped while the animation system is still up.
    for (auto& c : caches_) c.Clear();
    KeeperTables::Release(tables_);
    shipped_.Down();
    if (VexlAnim::System* s = VexlAnim::System::Get()) {
      s->Shutdown();
      s->Destroy(1);
    }
    VEXL::ConstructorPair().Destroy();
    Animation::ResetBankList();
    Animation::SetCurrentPlayback(nullptr);
    // With an error code, a directory that cannot be removed does not throw out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
    KeeperTablesTest::TearDown();
  }

  // The bank holds other kinds of entry under names too, so the type is checked before the cast.
  // An unknown name or another kind gives null.
  const Animation::Sequence* sequence(const char* name) {
    Animation::SequenceBankEntry* e = Animation::GlobalSequenceBank()->FindByName(name);
    return e && e->GetType() == Animation::kEntrySequence ? static_cast<const Animation::Sequence*>(e) : nullptr;
  }

  // The centre of the keeper's hands at a tick of the move.
  void hands(const KeeperTables::SaveMove& m, float out[3]) {
    float at[3] = {0.0f, 0.0f, 0.0f}, heading = 0.0f;
    // The contact counts from the start of the whole move, so the step clip's length comes off to
    // get the save clip's own time. With contact 30 and a step of 12 ticks, the save clip is read
    // at tick 18.
    int t = m.contact;
    if (m.stepClip) {
      const Animation::Sequence* step = sequence(m.stepClip);
      ASSERT_NE(step, nullptr) << m.stepClip;
      const float end = step->GetEndTime();
      step->PositionAt(end, false, &at[0], &at[1], &at[2]);
      heading = step->HeadingAt(end, false);
      t -= static_cast<int>(std::lround(end));
    }
    const Animation::Sequence* save = sequence(m.clip);
    ASSERT_NE(save, nullptr) << m.clip;
    // The save clip from the step's end: its pose at its own time t, at the
    // step's end heading, its root moved along that heading.
    Animation::PoseNode* node = Animation::PlaybackInterface()->TakePoseNode(nullptr);
    save->EvaluatePose(heading, false, static_cast<float>(t), node, caches_, false);
    Animation::PoseBuffer pose{};
    // The bones start from the bind pose, and the clip's node is then evaluated over it.
    for (int b = 0; b < Animation::kPoseBones; ++b) pose.bones[b] = animtest::StandardBindPose()[static_cast<std::size_t>(b)];
    Animation::PoseEngine()->EvaluatePoseNode(node, &pose, false, 0.0f);
    // The node was taken from the playback's pool and must be given back once the pose has been
    // worked out.
    Animation::PlaybackInterface()->ReleasePoseNode(node);
    float local[3];
    save->PositionAt(static_cast<float>(t), false, &local[0], &local[1], &local[2]);
    // Headings are fractions of a full turn, 0 along +z. At 0.25 the cosine is 0 and the sine 1,
    // so 10 forward in the clip becomes 10 along +x.
    const float c = std::cos(2.0f * rig::kPi * heading), s = std::sin(2.0f * rig::kPi * heading);
    const float position[3] = {at[0] + local[0] * c + local[2] * s, 0.0f, at[2] - local[0] * s + local[2] * c};
    // The palms: 4 below each wrist in its frame (x down the hand).
    const float palm[3] = {4.0f, 0.0f, 0.0f};
    float left[3], right[3];
    Animation::PoseEngine()->GetBoneWorldPosition(&pose, rig::kHandL, position, palm, left, nullptr);
    Animation::PoseEngine()->GetBoneWorldPosition(&pose, rig::kHandR, position, palm, right, nullptr);
    // The point compared with the table is midway between the two palms.
    for (int i = 0; i < 3; ++i) out[i] = 0.5f * (left[i] + right[i]);
  }

  fs::path dir_;
  animtest::ShippedAnimation shipped_;
  KeeperTables::Tables* tables_ = nullptr;
  Animation::AnimHandleCache caches_[Animation::kActorCaches];
};

TEST_F(ShippedKeeperTables, EveryEntrysHandsMeetItsPointAtItsTick) {
  // The tables' shape: moves for every tick from 3 to 62, the sixteen
  // no-chance dives, the 66 interception rows.
  for (int k = KeeperTables::kMinContact; k <= 62; ++k) EXPECT_GT(tables_->slots[k].count, 0) << "slot " << k;
  EXPECT_EQ(tables_->noChanceCount, 16);
  EXPECT_EQ(tables_->freeSaveCount, 66);
  // Rebuilds the entry's point from its polar form and measures how far the hands are from it in
  // all three axes.
  auto check = [&](const KeeperTables::SaveMove& m) {
    float at[3];
    hands(m, at);
    const float a = 2.0f * rig::kPi * m.reachHeading;
    // Heading 0 points along +z, and a negative one to -x: -0.25 at distance 120 gives x = -120, z
    // = 0. The ball's radius lifts the stored height to the ball's centre, which is where the
    // hands should be.
    const float point[3] = {m.reachDistance * std::sin(a), m.reachHeight + rig::kBallRadius,
                            m.reachDistance * std::cos(a)};
    const float miss = std::sqrt((at[0] - point[0]) * (at[0] - point[0]) + (at[1] - point[1]) * (at[1] - point[1]) +
                                 (at[2] - point[2]) * (at[2] - point[2]));
    // The stored height is the ball's lowest point, never below the ground.
    const float tol = m.reachHeight == 0.0f ? 6.0f : 1.5f;
    // At height 0 the hands may really be lower than the stored point, hence 6 there against 1.5
    // elsewhere.
    EXPECT_LT(miss, tol) << m.clip << (m.stepClip ? std::string(" after ") + m.stepClip : std::string()) << " at tick "
                         << m.contact;
  };
  for (int i = 0; i < tables_->saveCount; ++i) check(tables_->saves[i]);
  for (int i = 0; i < tables_->noChanceCount; ++i) check(tables_->noChance[i]);
  // Interceptions: the hands at the row's point at its contact frame.
  for (int i = 0; i < tables_->freeSaveCount; ++i) {
    const KeeperTables::FreeSave& f = tables_->freeSaves[i];
    if (!(f.flags & 0x1)) continue;  // taken at the feet
    // The row is recast as a save move so that the same check serves. Zeroing leaves stepClip
    // null, so the clip plays alone from the origin at heading 0.
    KeeperTables::SaveMove m{};
    m.clip = f.clip;
    m.contact = f.contactFrame;
    m.reachHeading = f.reachHeading;
    m.reachDistance = f.reachDistance;
    m.reachHeight = f.height;
    check(m);
  }
}

}  // namespace

// The distribution markers on the shipped clips: every throw, roll and punt
// lets go of the ball inside its clip, and a punt drops it before it strikes.
TEST_F(ShippedKeeperTables, ThrowsAndPuntsCarryTheirReleaseAndDropMarkers) {
  for (const char* name : {"KEEPER_THROW_FWD", "KEEPER_ROLL_FWD", "KEEPER_THROW_FWD_LOW", "KI_THROW_IN"}) {
    const Animation::Sequence* clip = sequence(name);
    ASSERT_NE(clip, nullptr) << name;
    const int release = KEEPER_getReleaseFrame(clip);
    // A release frame of 0 is the answer for a clip without the marker, so it must be above 0 to
    // prove that the marker is there.
    EXPECT_GT(release, 0) << name;
    EXPECT_LT(release, clip->GetFullEndTime()) << name;
  }
  for (const char* name : {"KEEPER_STAND_SIDE_PUNT_FWD_HARD", "KEEPER_JOG_PUNT_FWD_HARD"}) {
    const Animation::Sequence* clip = sequence(name);
    ASSERT_NE(clip, nullptr) << name;
    const int drop = KEEPER_getDropFrame(clip);
    // Here the answer for a missing marker is -1, so a drop on frame 0 still counts as one.
    EXPECT_GE(drop, 0) << name;
    EXPECT_LT(drop, KEEPER_getReleaseFrame(clip)) << name;
  }
  // A standing clip has neither marker.
  const Animation::Sequence* stand = sequence("M_STAND");
  ASSERT_NE(stand, nullptr);
  EXPECT_EQ(KEEPER_getReleaseFrame(stand), 0);
  EXPECT_EQ(KEEPER_getDropFrame(stand), -1);
  // A null clip gives the same answers as a clip without markers, so callers may pass on a failed
  // lookup.
  EXPECT_EQ(KEEPER_getReleaseFrame(nullptr), 0);
  EXPECT_EQ(KEEPER_getDropFrame(nullptr), -1);
}
