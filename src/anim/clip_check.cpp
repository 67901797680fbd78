/*
 * Tests a sequence bank for the named clips and properties, and for the keys that searches by
 * category and flags end on. CheckClipLibrary makes one Checker and hands it to a row of passes:
 * first the fixed table and the keeper names built from patterns, then the checks of speeds,
 * branches, pairs and searches. What a pass finds lacking goes through Checker::gap, which counts
 * it by kind and gives the text to the sink. The bank is only read. Missing or mistyped names in
 * the table are reported by Checker::need, so later passes that look up the same names return
 * without a word.
 */
#include "anim/clip_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "anim/actor_movegroup.h"
#include "anim/actor_tables.h"
#include "anim/seq_instance.h"
#include "anim/seq_setup.h"
#include "platform/print.h"

namespace Animation {
namespace {

// Maps a property id to its bit in a Need mask. Only ids 0 to 63 have a bit, and the 64-bit base
// is needed because ids such as 45 and 51 lie past bit 31. P(27) | P(28) gives 0x18000000.
constexpr std::uint64_t P(int id) { return std::uint64_t{1} << id; }

// What a required entry must carry beyond its type and properties.
enum Extra : std::uint32_t {
  kLinked = 1u << 0,        // a placement chain of at least two members (partner, mirror, answer)
  kLinked3 = 1u << 1,       // ... of at least three
  kBranch = 1u << 2,        // a branch list with a record
  kOwnGroup = 1u << 3,      // its own transition starts a move group (an exit step)
  kShort14 = 1u << 4,       // at most 14 ticks long
  // On a sequence row the clip itself must carry one of the two properties. On a blend set row the
  // bit is read only together with kMembers42, and then for each member.
  kHold = 1u << 5,          // the ball in a hand (property 53 or 54)
  kTakeBall = 1u << 6,      // a kick record (52) or the ball in a hand (53, 54)
  // This bit and kGroupList make need() cast the entry to a SequenceList, so they belong only on
  // rows of type kEntrySequenceList.
  kBlendList = 1u << 7,     // a list of blend sets whose members carry 42, 27 and 21 (or 20)
  kGroupList = 1u << 8,     // a list of move groups
  kTrapBranches = 1u << 9,  // branch lists with the receiving traps and headers of category 6
  // Makes need() cast the entry to a SequenceBlendSet, so it belongs only on rows of type
  // kEntryBlendSet.
  kMembers42 = 1u << 10,    // a blend set whose members carry 42
  kRelease = 1u << 11,      // a release frame (12, else 1)
  kPunt = 1u << 12,         // hand and foot points (0 and 1) and a drop frame (18, 0 or 25)
};

// One row of the table. The type must match exactly. The property mask is read for sequences only,
// so rows of other types leave it 0.
struct Need {
  const char* name;
  std::uint8_t type;
  std::uint64_t properties;
  std::uint32_t extras;
};

const std::uint64_t kContact = P(27);
const std::uint64_t kTackle = P(27) | P(28) | P(45);

// CheckClipLibrary hands each row to Checker::need in this order, which is also the order of the
// messages. Some names here are looked up again by later passes, for conditions that a row cannot
// express.
const Need kNeeds[] = {
    // The actor and the animation set-up.
    {"PHASE_MOVEGROUP", kEntryMoveGroup, 0, 0},
    {"PLAYER_WALK_MG", kEntryMoveGroup, 0, 0},
    {"M_STAND", kEntrySequence, P(4) | P(5), 0},  // the jostle opportunity asks both
    {"DEFAULT_IDLE", kEntrySequence, 0, 0},
    // The dribble, the trap instance and the running traps.
    {"DRIBBLE_MOVEGROUP", kEntryMoveGroup, 0, 0},
    {"DRIBBLE2_MOVEGROUP", kEntryMoveGroup, 0, 0},
    {"DRIBBLE_JOSTLE_LEFT_MG", kEntryMoveGroup, 0, 0},
    {"DRIBBLE_JOSTLE_RIGHT_MG", kEntryMoveGroup, 0, 0},
    {"SLOW_DRIBBLE_TO_STAND", kEntrySequence, kContact, 0},
    {"S_TRAP_FOOT_FROM_CHEST_0", kEntrySequence, kContact, kOwnGroup},
    {"S_TRAP_FOOT_FROM_GROUND_0", kEntrySequence, kContact, kOwnGroup},
    {"J_TRAP_CP", kEntrySequenceList, 0, kBlendList},
    {"J_FOOT_TRAP_0_CLOSE", kEntrySequence, kContact, 0},
    {"PLAYER_MARKING_MG", kEntryMoveGroup, 0, 0},
    // Outfield move groups.
    {"PHASE_FORWARD", kEntryMoveGroup, 0, 0},
    {"PLAYER_ARM_UP_MG", kEntryMoveGroup, 0, 0},
    {"PLAYER_INJURY_LOWER_MG", kEntryMoveGroup, 0, 0},
    {"PLAYER_INJURY_UPPER_MG", kEntryMoveGroup, 0, 0},
    {"SHIELD_MG", kEntryMoveGroup, 0, 0},
    {"JOSTLE_TEST_MG", kEntryMoveGroup, 0, 0},
    {"TACKLE_JOSTLE_RIGHT_MG", kEntryMoveGroup, 0, 0},
    {"TACKLE_JOSTLE_LEFT_MG", kEntryMoveGroup, 0, 0},
    {"FREEKICK_MG", kEntryMoveGroup, 0, 0},
    {"CORNER_KICK_MG", kEntryMoveGroup, 0, 0},
    {"ORGANIC_DEFENSE_MMG", kEntrySequenceList, 0, kGroupList},
    // Kick-off and throw-in.
    {"KICKOFF_01", kEntrySequence, P(27) | P(28), kLinked},
    {"KICKOFF_01_2", kEntrySequence, 0, kLinked},
    {"FK_STAND", kEntrySequence, kContact, 0},
    {"THROW_IN_COMP", kEntryBlendSet, 0, kMembers42 | kHold},
    {"M_STAND_WBALL", kEntrySequence, 0, kHold},
    {"KI_THROW_IN", kEntrySequence, P(12), kHold},
    // The penalty taker.
    {"PK_HARD_LF_L", kEntrySequence, P(1) | P(12), 0},
    {"PK_HARD_LF_R", kEntrySequence, P(1) | P(12), 0},
    {"PK_SOFT_LF_L", kEntrySequence, P(1) | P(12), 0},
    {"PK_SOFT_LF_R", kEntrySequence, P(1) | P(12), 0},
    // Receiving.
    {"TRAP_STAND", kEntrySequence, 0, kTrapBranches},
    {"S_TRAP_CP", kEntrySequenceList, 0, kBlendList},
    {"J_PASS_CP", kEntrySequenceList, 0, kBlendList},
    {"S_PASS_CP", kEntrySequenceList, 0, kBlendList},
    {"J_SHOT_CP", kEntrySequenceList, 0, kBlendList},
    {"S_SHOT_CP", kEntrySequenceList, 0, kBlendList},
    {"S_2PW_PASS_CP", kEntrySequenceList, 0, kBlendList},
    {"S_2PL_PASS_CP", kEntrySequenceList, 0, kBlendList},
    {"J_FOOT_TRAP_45", kEntrySequence, kContact, kLinked | kOwnGroup},
    {"J_FOOT_TRAP_90", kEntrySequence, kContact, kLinked | kOwnGroup},
    {"J_FOOT_TRAP_135", kEntrySequence, kContact, kLinked | kOwnGroup},
    {"J_FOOT_TRAP_0", kEntrySequence, kContact, 0},
    {"S_TRAP_0R", kEntrySequence, kContact, 0},
    {"2PLAYER_HEADER_JOSTLE", kEntrySequence, kContact, kLinked},
    {"DIVE_HEADER", kEntrySequence, kContact, kLinked},
    {"FAKE_RIGHTFAR", kEntrySequence, 0, kLinked},
    {"FAKE_LEFTFAR", kEntrySequence, 0, kLinked},
    {"FAKE_RIGHTFAR_EXPLODE", kEntrySequence, 0, kLinked},
    {"FAKE_LEFTFAR_EXPLODE", kEntrySequence, 0, kLinked},
    // Shielding.
    {"SHIELD_TRAP", kEntrySequence, kContact, kLinked},
    {"SHIELD_PASS_FWD", kEntrySequence, kContact, kLinked},
    {"SHIELD_PASS_BACK", kEntrySequence, kContact, kLinked},
    {"SHIELD_PASS_LEFT", kEntrySequence, kContact, kLinked},
    {"SHIELD_PASS_RIGHT", kEntrySequence, kContact, kLinked},
    {"SHIELD_TURN_180R", kEntrySequence, P(27) | P(28), 0},
    {"SHIELD_TURN_180L", kEntrySequence, P(27) | P(28), 0},
    {"SHIELD_TURN_90R", kEntrySequence, P(27) | P(28), 0},
    {"SHIELD_TURN_90L", kEntrySequence, P(27) | P(28), 0},
    {"SHIELD_WALK_0", kEntrySequence, P(28), 0},
    {"SHIELD_WALK_180", kEntrySequence, P(28), 0},
    {"SHIELD_WALK_90R", kEntrySequence, P(28), 0},
    {"SHIELD_WALK_90L", kEntrySequence, P(28), 0},
    {"SHIELD_TACKLE_5", kEntrySequence, P(27) | P(52), 0},
    {"SHIELD_TACKLE_5_2", kEntrySequence, 0, 0},
    {"SHIELD_TACKLE_FAIL", kEntrySequence, 0, 0},
    {"SHIELD_TACKLE_FAIL_2", kEntrySequence, 0, 0},
    // Tackles, blocks and jostles.
    {"SLIDETACKLE_0L", kEntrySequence, kTackle, kBranch},
    {"SLIDETACKLE_90L", kEntrySequence, kTackle, kBranch},
    {"SLIDETACKLE_180L", kEntrySequence, kTackle, kBranch},
    {"STRIP_0L_SUCCESS", kEntrySequence, kTackle, kBranch | kHold},
    {"STRIP_90L_SUCCESS", kEntrySequence, kTackle, kBranch | kHold},
    {"STRIP_180L_SUCCESSFUL", kEntrySequence, kTackle, kBranch | kHold},
    {"JOSTLE_CONS_SWEEP_LEFT_JOG", kEntrySequence, P(27) | P(28), kBranch},
    {"JOSTLE_CONS_BACKPEDAL_FWD_JOG", kEntrySequence, P(27) | P(28), kBranch},
    {"STUPID_TACKLE_MISS", kEntrySequence, P(27) | P(28), kBranch},
    {"TACKLER_FALL", kEntrySequence, 0, 0},
    {"TACKLER_FALL_LOW_IMPACT", kEntrySequence, 0, 0},
    {"DEFEND_BLOCK_CENTER_HIGH", kEntrySequence, 0, 0},
    {"DEFEND_BLOCK_CENTER_LOW", kEntrySequence, 0, 0},
    {"DEFEND_BLOCK_LEFT", kEntrySequence, 0, 0},
    {"DEFEND_BLOCK_RIGHT", kEntrySequence, 0, 0},
    {"JOSTLE_AUTO_TACKLE_RIGHT_EVEN", kEntrySequence, 0, kOwnGroup | kShort14},
    {"JOSTLE_AUTO_TACKLE_RIGHT_EVEN_2", kEntrySequence, 0, 0},
    {"JOSTLE_CONS_TACKLE_LEFT", kEntrySequence, P(27) | P(14), kLinked | kTakeBall},
    {"JOSTLE_CONS_TACKLE_RIGHT", kEntrySequence, P(27) | P(14), kLinked | kTakeBall},
    {"JOSTLE_CONS_TACKLE_FOUL_LEFT", kEntrySequence, P(27) | P(14), kLinked},
    {"JOSTLE_CONS_TACKLE_FOUL_RIGHT", kEntrySequence, P(27) | P(14), kLinked},
    {"JOSTLE_AGGR_TACKLE_LEFT", kEntrySequence, P(27) | P(14), kLinked | kTakeBall},
    {"JOSTLE_AGGR_TACKLE_RIGHT", kEntrySequence, P(27) | P(14), kLinked | kTakeBall},
    {"JOSTLE_AGGR_TACKLE_FOUL_LEFT", kEntrySequence, P(27) | P(14), kLinked},
    {"JOSTLE_AGGR_TACKLE_FOUL_RIGHT", kEntrySequence, P(27) | P(14), kLinked},
    {"JOSTLE_CONS_TACKLE_LEFT_2", kEntrySequence, 0, kBranch | kLinked},
    {"JOSTLE_CONS_TACKLE_RIGHT_2", kEntrySequence, 0, kBranch | kLinked},
    {"JOSTLE_CONS_TACKLE_FOUL_LEFT_2", kEntrySequence, 0, kBranch | kLinked},
    {"JOSTLE_CONS_TACKLE_FOUL_RIGHT_2", kEntrySequence, 0, kBranch | kLinked},
    {"JOSTLE_AGGR_TACKLE_LEFT_2", kEntrySequence, 0, kBranch | kLinked},
    {"JOSTLE_AGGR_TACKLE_RIGHT_2", kEntrySequence, 0, kBranch | kLinked},
    {"JOSTLE_AGGR_TACKLE_FOUL_LEFT_2", kEntrySequence, 0, kBranch | kLinked},
    {"JOSTLE_AGGR_TACKLE_FOUL_RIGHT_2", kEntrySequence, 0, kBranch | kLinked},
    // Set pieces and set plays.
    {"SP_KICKOFF_DEFFK_STAND", kEntrySequence, P(27) | P(21), 0},
    {"SP_KICKOFF_DEFFK_ISF_PASS", kEntrySequence, P(27) | P(21), 0},
    {"SP_KICKOFF_DEFFK_ISF_MED", kEntrySequence, P(27) | P(21), 0},
    {"SP_KICKOFF_DEFFK_ISF_LONG", kEntrySequence, P(27) | P(21), 0},
    {"CORNER_KICK_STAND", kEntrySequence, 0, 0},
    {"SP_STAND_DEFENDER", kEntrySequence, 0, 0},
    {"SP_STAND_ATTACKER", kEntrySequence, 0, 0},
    {"B_JOSTLE_BACK", kEntrySequence, kContact, kLinked | kBranch},
    {"B_JOSTLE_FRONT", kEntrySequence, kContact, kLinked | kBranch},
    {"B_JOSTLE_LEFT", kEntrySequence, kContact, kLinked | kBranch},
    {"B_JOSTLE_RIGHT", kEntrySequence, kContact, kLinked | kBranch},
    {"SP_B_JUMP_HEADER_FINISH", kEntrySequence, P(27) | P(51), kLinked3 | kBranch},
    {"SP_B_MID_HEADER_FINISH", kEntrySequence, P(27) | P(51), kLinked3 | kBranch},
    {"SP_B_LOW_FINISH", kEntrySequence, P(27) | P(51), kLinked3 | kBranch},
    {"SP_WALL_JUMP", kEntrySequence, 0, 0},
    {"SP_WALL_LEFT", kEntrySequence, 0, 0},
    {"RUN_PUSHOFF", kEntrySequence, 0, kLinked},
    {"RUN_PUSHOFF_45L", kEntrySequence, 0, kLinked},
    // Keeper stances and distribution.
    {"KEEPER_NO_BALL_MG", kEntryMoveGroup, 0, 0},
    {"KEEPER_NO_BALL_AGGRESSIVE_MG", kEntryMoveGroup, 0, 0},
    {"KEEPER_NO_BALL_SET_MG", kEntryMoveGroup, 0, 0},
    {"KEEPER_WITH_BALL_MG", kEntryMoveGroup, 0, 0},
    {"G_STAND", kEntryMoveGroup, 0, 0},
    {"KEEPER_ALERT_MMG", kEntrySequenceList, 0, kGroupList},
    {"GOALIE_FREE_NOHANDS", kEntrySequence, 0, 0},
    {"KEEPER_TURN_RIGHT_THROW_FWD", kEntrySequence, 0, kRelease | kHold},
    {"KEEPER_THROW_FWD", kEntrySequence, 0, kRelease | kHold},
    {"KEEPER_THROW_HIGH_NO_TRANSLATION", kEntrySequence, 0, kRelease | kHold},
    {"KEEPER_TURN_LEFT_THROW_LOW", kEntrySequence, 0, kRelease | kHold},
    {"KEEPER_TURN_RIGHT_THROW_LOW", kEntrySequence, 0, kRelease | kHold},
    {"KEEPER_THROW_FWD_LOW", kEntrySequence, 0, kRelease | kHold},
    {"KEEPER_TURN_LEFT_ROLL_FWD", kEntrySequence, 0, kRelease | kHold},
    {"KEEPER_TURN_RIGHT_ROLL_FWD", kEntrySequence, 0, kRelease | kHold},
    {"KEEPER_ROLL_FWD", kEntrySequence, 0, kRelease | kHold},
    {"KEEPER_THROW_FWD_LOW_TOP_OF_BOX", kEntrySequence, 0, kRelease | kHold},
    {"KEEPER_STAND_SIDE_PUNT_FWD_HARD", kEntrySequence, 0, kRelease | kHold | kPunt},
    {"KEEPER_JOG_PUNT_FWD_HARD", kEntrySequence, 0, kRelease | kHold | kPunt},
    {"KEEPER_STAND_TOP_OF_18_SIDE_PUNT_FWD_HARD", kEntrySequence, 0, kRelease | kHold | kPunt},
    // Officials.
    {"REF_WHISTLEHALF", kEntrySequence, 0, 0},
    {"REF_FOULCALL", kEntrySequence, 0, 0},
    {"REF_ADVANTAGE", kEntrySequence, 0, 0},
    {"LN_POINT_LT", kEntrySequence, 0, 0},
    {"LN_SWITCH_HAND_POINT_RT", kEntrySequence, 0, 0},
    {"LN_FLAG_UP_FROM_LT", kEntrySequence, 0, 0},
    {"LN_FLAG_POINT_DOWN", kEntrySequence, 0, 0},
};

// The checker's state: the bank and where the gaps go.
struct Checker {
  // Borrowed for one check. It may be null only while nothing but gap() is called, since find()
  // and need() go through it.
  const SequenceBank* bank;
  // May be null; gaps are then counted without being shown to anyone.
  ClipGapSink sink;
  void* context;
  ClipCheckResult result;

  // The attribute lets the compiler check the arguments against the format. Its positions are 3
  // and 4, not 2 and 3, because the hidden object pointer of a member function counts as the first
  // parameter.
  void gap(ClipGap kind, const char* format, ...) __attribute__((format(printf, 3, 4)));

  const SequenceBankEntry* find(const char* name) const { return bank->FindByName(name); }
  // Tests only that the property is there, not its value. The clip must not be null and the id
  // must not be negative.
  bool has(const Sequence* s, int id) const { return s->FindProperty(static_cast<std::uint32_t>(id)) != nullptr; }
  void need(const char* name, std::uint8_t type, std::uint64_t properties, std::uint32_t extras);
  bool blendSetMember(const char* list, const Sequence* s);
};

// Writes the text into a local buffer of 256 bytes; vsnprintf cuts longer text and still ends it
// with a null. The buffer is gone once gap() returns, so a sink that wants to keep the message has
// to copy it.
void Checker::gap(ClipGap kind, const char* format, ...) {
  char message[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (kind == ClipGap::kRequired) ++result.required;
  if (kind == ClipGap::kSearch) ++result.search;
  if (kind == ClipGap::kLimit) ++result.limit;
  if (sink) sink(context, kind, message);
}

// The names stand in the order of the entry type numbers and must be kept in step with them. The
// type can come from the bank's data, so a number of 8 or more yields "?" instead of an index past
// the table.
const char* typeName(std::uint32_t type) {
  static const char* const kNames[] = {"?",        "sequence", "ball track",    "blend set",
                                       "speed ladder", "move group", "sequence list", "camera track"};
  return type < 8 ? kNames[type] : "?";
}

// Gives at most one gap for a member, however many of the properties it lacks. Either 21 or 20
// will do for the direction.
bool Checker::blendSetMember(const char* list, const Sequence* s) {
  if (!has(s, 42) || !has(s, 27) || !(has(s, 21) || has(s, 20))) {
    gap(ClipGap::kRequired, "%s: member \"%s\" lacks its blend value (42), contact (27) or direction (21)", list,
        s->name);
    return false;
  }
  return true;
}

// A missing name or a wrong type gives one gap and ends the check, because the casts below rely on
// the type. After that each unmet condition is a gap of its own: J_FOOT_TRAP_45 without contact,
// links and a move-group step counts three times.
void Checker::need(const char* name, std::uint8_t type, std::uint64_t properties, std::uint32_t extras) {
  const SequenceBankEntry* e = find(name);
  if (!e) {
    gap(ClipGap::kRequired, "missing %s \"%s\"", typeName(type), name);
    return;
  }
  if (e->GetType() != type) {
    gap(ClipGap::kRequired, "\"%s\" is a %s, not a %s", name, typeName(e->GetType()), typeName(type));
    return;
  }
  if (type == kEntryMoveGroup) {
    const auto* g = static_cast<const MoveGroup*>(e);
    if (g->members && !GroupUsable(g)) gap(ClipGap::kRequired, "move group \"%s\" has an empty member", name);
    if (g->memberCount < 2) gap(ClipGap::kRequired, "move group \"%s\" has fewer than two ladders", name);
  }
  if (type == kEntrySequence) {
    const auto* s = static_cast<const Sequence*>(e);
    // Walks the mask bit by bit, so each missing property gets its own message. For the mask of
    // 27, 28 and 45, a clip that carries only 27 gives two gaps, for 28 and 45.
    for (int id = 0; id < 64; ++id)
      if ((properties >> id & 1u) && !has(s, id)) gap(ClipGap::kRequired, "\"%s\" has no property %d", name, id);
    if ((extras & kHold) && !has(s, 53) && !has(s, 54))
      gap(ClipGap::kRequired, "\"%s\" does not hold the ball (property 53 or 54)", name);
    if ((extras & kTakeBall) && !has(s, 52) && !has(s, 53) && !has(s, 54))
      gap(ClipGap::kRequired, "\"%s\" neither kicks (52) nor takes the ball (53, 54)", name);
    if ((extras & kRelease) && !has(s, 12) && !has(s, 1))
      gap(ClipGap::kRequired, "\"%s\" has no release frame (12 or 1)", name);
    // Both points are needed, while either 18 or 25 serves as the drop frame. A clip that passes
    // here carries property 1 and so meets kRelease as well.
    if ((extras & kPunt) && (!has(s, 0) || !has(s, 1) || (!has(s, 18) && !has(s, 25))))
      gap(ClipGap::kRequired, "\"%s\" lacks its hand and foot points (0, 1) or drop frame (18)", name);
    // The comparison is strict: a clip of exactly 14 ticks passes.
    if ((extras & kShort14) && s->GetEndTime() > 14.0f)
      gap(ClipGap::kRequired, "\"%s\" lasts %.0f ticks, more than 14", name, static_cast<double>(s->GetEndTime()));
    for (int k = 0; k < s->segmentCount; ++k)
      if (!s->segments[k].animation) gap(ClipGap::kRequired, "\"%s\": segment %d names no body animation", name, k);
    // An event on channel 1 may have an empty animation name; on any other channel an empty name
    // is a gap.
    for (int k = 0; k < s->eventCount; ++k)
      if (s->events[k].channel != 1 && s->events[k].animation.empty())
        gap(ClipGap::kRequired, "\"%s\": pose event %d names no hand or face pose", name, k);
  }
  // From here on the conditions stand outside the blocks for one type. They work through the
  // common entry or the bank, so a row of another type could ask for them too.
  if ((extras & kOwnGroup) && !OwnMoveGroupTransition(e))
    gap(ClipGap::kRequired, "\"%s\" has no move-group step as its own transition", name);
  // When a row sets both link bits the stricter one decides. SP_B_JUMP_HEADER_FINISH asks for
  // three, so a link count of 2 is a gap there, while it is enough for B_JOSTLE_BACK.
  if ((extras & (kLinked | kLinked3)) && bank->GetLinkCount(e) < ((extras & kLinked3) ? 3u : 2u))
    gap(ClipGap::kRequired, "\"%s\" has %u linked entries, needs %u", name, bank->GetLinkCount(e),
        (extras & kLinked3) ? 3u : 2u);
  // One record in one of the lists is enough. Only index 0 of each list is asked, which relies on
  // GetBranch giving null for an empty list.
  if (extras & kBranch) {
    bool any = false;
    for (std::uint32_t i = 0; i < e->GetBranchListCount(); ++i) any = any || e->GetBranch(i, 0);
    if (!any) gap(ClipGap::kRequired, "\"%s\" has no branch", name);
  }
  if (extras & (kBlendList | kGroupList)) {
    const auto* list = static_cast<const SequenceList*>(e);
    if (list->count == 0) gap(ClipGap::kRequired, "list \"%s\" is empty", name);
    for (int i = 0; i < list->count; ++i) {
      const SequenceBankEntry* m = list->entries[i];
      // If a row set both list bits, blend sets would be the type asked for.
      const std::uint32_t want = (extras & kBlendList) ? kEntryBlendSet : kEntryMoveGroup;
      // The index is reported because the member may be null and have no name to show. Going on to
      // the next member also keeps the cast below from meeting an entry of another type.
      if (!m || m->GetType() != want) {
        gap(ClipGap::kRequired, "list \"%s\": member %d is not a %s", name, i, typeName(want));
        continue;
      }
      if (want == kEntryBlendSet) {
        const auto* set = static_cast<const SequenceBlendSet*>(m);
        // Only sequences are looked at here; an empty slot or a member of another type is passed
        // over.
        for (int k = 0; k < set->count; ++k)
          if (set->entries[k] && set->entries[k]->GetType() == kEntrySequence)
            blendSetMember(name, static_cast<const Sequence*>(set->entries[k]));
      }
    }
  }
  if (extras & kMembers42) {
    const auto* set = static_cast<const SequenceBlendSet*>(e);
    if (set->count < 2) gap(ClipGap::kRequired, "blend set \"%s\" has fewer than two members", name);
    // Stricter than the blend lists above: an empty slot or a member that is not a sequence is a
    // gap here.
    for (int k = 0; k < set->count; ++k) {
      // The cast comes before the type is known. Until the test below has confirmed a sequence,
      // the pointer may be used for GetType only, so the order of the conditions in that test
      // matters.
      const auto* s = static_cast<const Sequence*>(set->entries[k]);
      if (!s || s->GetType() != kEntrySequence || !has(s, 42))
        gap(ClipGap::kRequired, "blend set \"%s\": member %d has no blend value (42)", name, k);
      else if ((extras & kHold) && !has(s, 53) && !has(s, 54))
        gap(ClipGap::kRequired, "blend set \"%s\": \"%s\" does not hold the ball", name, s->name);
    }
  }
}

// --- Keepers ------------------------------------------------------------------------------

void keeperNeeds(Checker& c) {
  // One buffer serves all the names built below. That works because need() has finished with the
  // name, and gap() has formatted its message, before the next snprintf overwrites it. A name
  // longer than 63 characters would be cut and then looked up in its cut form.
  char name[64];
  // Numbers whose names end in SL and SR: 1 gives KEEPER_SAVE_1_LEFT_SL and
  // KEEPER_SAVE_1_RIGHT_SR. Numbers 2, 6, 7, 12 and 27 have other endings and are spelled out in
  // the next loop.
  const int saves[] = {1, 3, 4, 10, 11, 13, 14, 15, 16, 21, 22, 23, 24, 25, 26};
  for (int n : saves) {
    std::snprintf(name, sizeof name, "KEEPER_SAVE_%d_LEFT_SL", n);
    c.need(name, kEntrySequence, P(25), kHold);
    std::snprintf(name, sizeof name, "KEEPER_SAVE_%d_RIGHT_SR", n);
    c.need(name, kEntrySequence, P(25), kHold);
  }
  for (const char* s : {"KEEPER_SAVE_2_S", "KEEPER_SAVE_6_F", "KEEPER_SAVE_7_LEFT_F", "KEEPER_SAVE_7_RIGHT_F",
                        "KEEPER_SAVE_12_LEFT_F", "KEEPER_SAVE_12_RIGHT_F", "KEEPER_SAVE_27_LEFT_B",
                        "KEEPER_SAVE_27_RIGHT_B"})
    c.need(s, kEntrySequence, P(25), kHold);
  // Deflection clips that share a pair of endings, one for the left name and one for the right.
  struct Group {
    const char* left;
    const char* right;
    int numbers[16];
    // Must equal the number of values given. The slots after them are 0, and counting one in would
    // ask for a KEEPER_DEFLECT_0 clip. The longest row fills all 16 slots.
    int count;
  };
  // The rows hold 50 different numbers, 1 to 55 without 7, 11, 12, 19 and 26, and so ask for 100
  // clips. The row LF, RF with 28 gives KEEPER_DEFLECT_28_LEFT_LF and KEEPER_DEFLECT_28_RIGHT_RF.
  static const Group kDeflects[] = {
      {"SL", "SR", {1, 10, 24}, 3},
      {"L", "R", {2, 3, 4, 8, 9, 13, 16, 20, 21, 22, 27, 35, 36}, 13},
      {"FL", "FR", {5, 40, 41, 42, 43, 44, 45, 46, 48, 49, 50, 51, 52, 53, 54, 55}, 16},
      {"FS", "FS", {6, 47}, 2},
      {"S", "S", {14, 15, 17, 18, 23, 25}, 6},
      {"LF", "RF", {28, 38}, 2},
      {"SF", "SF", {29, 30, 31, 32, 33, 34, 37}, 7},
      {"F", "F", {39}, 1},
  };
  for (const Group& g : kDeflects)
    for (int i = 0; i < g.count; ++i) {
      std::snprintf(name, sizeof name, "KEEPER_DEFLECT_%d_LEFT_%s", g.numbers[i], g.left);
      c.need(name, kEntrySequence, P(25) | P(51), 0);
      std::snprintf(name, sizeof name, "KEEPER_DEFLECT_%d_RIGHT_%s", g.numbers[i], g.right);
      c.need(name, kEntrySequence, P(25) | P(51), 0);
    }
  // These names have no underscore before the number, unlike the saves and deflections:
  // KEEPER_MISS1_LEFT_NOSCORE_SL.
  for (int n = 1; n <= 18; ++n) {
    std::snprintf(name, sizeof name, "KEEPER_MISS%d_LEFT_NOSCORE_SL", n);
    c.need(name, kEntrySequence, P(25), 0);
    std::snprintf(name, sizeof name, "KEEPER_MISS%d_RIGHT_NOSCORE_SR", n);
    c.need(name, kEntrySequence, P(25), 0);
  }
  // Number 5 is not asked for, and 8 and 9 have one clip each without a side, named after the
  // loop.
  for (int n : {1, 2, 3, 4, 6, 7}) {
    std::snprintf(name, sizeof name, "KEEPER_NOCHANCE%d_LEFT_SL", n);
    c.need(name, kEntrySequence, P(25), 0);
    std::snprintf(name, sizeof name, "KEEPER_NOCHANCE%d_RIGHT_SR", n);
    c.need(name, kEntrySequence, P(25), 0);
  }
  c.need("KEEPER_NOCHANCE8_F", kEntrySequence, P(25), 0);
  c.need("KEEPER_NOCHANCE9_F", kEntrySequence, P(25), 0);
  const char stances[] = "SLRFB";
  // Asks for all 25 ordered pairs, a letter with itself included, from KEEPER_MV_SS to
  // KEEPER_MV_BB. The bound is 5 because the array's sixth character is the closing null.
  for (int a = 0; a < 5; ++a)
    for (int b = 0; b < 5; ++b) {
      std::snprintf(name, sizeof name, "KEEPER_MV_%c%c", stances[a], stances[b]);
      c.need(name, kEntrySequence, 0, 0);
    }
  for (int n : {2, 4, 6, 8}) {
    std::snprintf(name, sizeof name, "GOALIE_MOVE_SS%d", n);
    c.need(name, kEntrySequence, 0, 0);
  }
  // Four poses with twelve endings each make 48 clips. STANDING with STAND gives
  // GETUP_STANDING_STAND.
  for (const char* pose : {"ON_LEFTSIDE", "ON_RIGHTSIDE", "STANDING", "ALLFOURS"})
    for (const char* suffix : {"CELEB", "CELEB_180", "UPSET", "STAND_RELAX", "STAND", "STAND_45L", "STAND_45R",
                               "STAND_90L", "STAND_90R", "STAND_135L", "STAND_135R", "STAND_180"}) {
      std::snprintf(name, sizeof name, "GETUP_%s_%s", pose, suffix);
      c.need(name, kEntrySequence, 0, 0);
    }
  // Interceptions: catches hold the ball, the high moves deflect it.
  const int free[] = {1, 2, 3, 5, 6, 7, 8, 9};
  // The side text carries the ending too, so 1 gives KEEPER_FREESAVE1_LEFT_L and
  // KEEPER_FREESAVE1_RIGHT_R.
  for (int n : free)
    for (const char* side : {"LEFT_L", "RIGHT_R"}) {
      std::snprintf(name, sizeof name, "KEEPER_FREESAVE%d_%s", n, side);
      c.need(name, kEntrySequence, 0, kHold);
    }
  // The same pattern with the ending B; 17 is not among the numbers.
  const int freeB[] = {10, 11, 12, 13, 14, 15, 16, 18, 19};
  for (int n : freeB)
    for (const char* side : {"LEFT_B", "RIGHT_B"}) {
      std::snprintf(name, sizeof name, "KEEPER_FREESAVE%d_%s", n, side);
      c.need(name, kEntrySequence, 0, kHold);
    }
  for (const char* s : {"KEEPER_FREESAVE11_LEFT_CLOSE", "KEEPER_FREESAVE11_RIGHT_CLOSE", "KEEPER_FREESAVE30",
                        "KEEPER_FREESAVE31"})
    c.need(s, kEntrySequence, 0, kHold);
  for (int n : {21, 22, 23, 25})
    for (const char* side : {"LEFT_F", "RIGHT_F"}) {
      std::snprintf(name, sizeof name, "KEEPER_FREESAVE%d_%s", n, side);
      c.need(name, kEntrySequence, 0, kHold);
    }
  // Here the group letter stands directly after FREESAVE, as in KEEPER_FREESAVEB_1_BACK. These 16
  // clips need property 51 instead of the ball in a hand.
  for (const char* group : {"B", "C"})
    for (int n : {1, 2})
      for (const char* dir : {"BACK", "LEFT", "RIGHT", "FWD"}) {
        std::snprintf(name, sizeof name, "KEEPER_FREESAVE%s_%d_%s", group, n, dir);
        c.need(name, kEntrySequence, P(51), 0);
      }
  // The penalty keeper: blocks deflect, the beaten dives carry where the ball passes.
  for (const char* zone : {"AA", "BB", "CC", "DD", "EE"})
    for (const char* n : {"", "_1", "_2"}) {
      // The empty ending gives the plain name, such as PK_AA_BLOCK, beside PK_AA_BLOCK_1 and
      // PK_AA_BLOCK_2.
      std::snprintf(name, sizeof name, "PK_%s_BLOCK%s", zone, n);
      c.need(name, kEntrySequence, P(51), 0);
    }
  for (const char* pair : {"AA", "BB", "CC", "DD", "EE", "AB", "BA", "DE", "ED", "LC", "LR", "CL", "CR", "RL", "RC"}) {
    std::snprintf(name, sizeof name, "PK_%s_MISS", pair);
    c.need(name, kEntrySequence, P(27), 0);
  }
}

// --- Searches -----------------------------------------------------------------------------

constexpr std::uint32_t kBallCategory = 20;

// Reads the speed and phase of the move group that the clip's default branch starts. Without such
// a transition both are 0, so the clip is filed under the keys of a standing player.
float transitionSpeed(const Sequence* s, float* phase) {
  const MoveGroupInstanceData* m = MoveGroupTransitionOf(s->GetDefaultBranch());
  *phase = m ? m->phase : 0.0f;
  return m ? m->speed : 0.0f;
}

// The dribble's touch keys and the library's keys of the flag words its
// searches end on.
void ballSearches(Checker& c) {
  // Marks which touch keys some clip in the bank provides. The index is masked with 0xFF both when
  // filling and when asking, so it stays inside the 256 slots and the two sides agree.
  bool touch[256] = {};
  int touches = 0, traps = 0;
  // Library keys by flag word: bit 4 speed >= 3, bits 1-3 octant, bit 0 phase.
  const std::uint32_t words[] = {0x02, 0x04, 0x10, 0x08, 0x28};
  // The row is the index in words, the column the low five bits of the key; the bits above them
  // hold the flag word. A key of 87 is word 0x02 (87 >> 5 is 2) and column 23: speed bit set,
  // octant 3, phase bit set.
  bool library[5][32] = {};
  for (std::uint32_t i = 0; i < c.bank->count; ++i) {
    const Sequence* s = c.bank->GetSequence(i);
    if (!s || s->category != kBallCategory) continue;
    float phase;
    const float speed = transitionSpeed(s, &phase);
    // Flag 0x2 is also part of the mask 30 tested below, so a touch counts as a library clip as
    // well. The two tests are not alternatives.
    if ((s->flags & 0x2) && s->FindProperty(27)) {
      ++touches;
      // Flag 0x80 puts a clip in class 3 whatever its speed. Flag 0x20, the knock-on, goes before
      // it: the key then takes class 1.
      const int cls = (s->flags & 0x80) ? 3 : DribbleSpeedClass(speed);
      touch[TouchKey((s->flags & 0x20) != 0, (s->flags & 0x20) ? 1 : cls, DirectionAngle(s), phase) & 0xFF] = true;
    }
    // The mask 30 covers the flags 0x02, 0x04, 0x08 and 0x10. A clip with one of them counts
    // towards the capacity even if its flag word matches none of the five.
    if (s->flags & 30) {
      ++traps;
      const std::uint32_t key = TrapKey(s->flags, speed, DirectionAngle(s), phase);
      for (int w = 0; w < 5; ++w)
        if ((key >> 5) == words[w]) library[w][key & 31] = true;
    }
  }
  // Exactly as many clips as the table holds is still accepted; the same goes for the two other
  // capacity tests.
  if (touches > kTouchTableCapacity)
    c.gap(ClipGap::kLimit, "%d dribble touches (category 20, flag 0x2, property 27), the table holds %d", touches,
          kTouchTableCapacity);
  if (traps > kTrapTableCapacity)
    c.gap(ClipGap::kLimit, "%d library clips (category 20, flags 0x1E), the table holds %d", traps,
          kTrapTableCapacity);
  // The dribble asks class 1 in every octant (also as a knock-on), class 2
  // in octants 1, 4, 7 and the jostle class 3 in octants 0, 2, 6.
  struct Ask {
    bool knockOn;
    int cls;
    int octants[8];
    // Bounds the loop below. The octants after it are filled with 0 and must not be read as a
    // request for octant 0.
    int count;
  };
  static const Ask kAsks[] = {{false, 1, {0, 1, 2, 3, 4, 5, 6, 7}, 8},
                              {true, 1, {0, 1, 2, 3, 4, 5, 6, 7}, 8},
                              {false, 2, {1, 4, 7}, 3},
                              {false, 3, {0, 2, 6}, 3}};
  for (const Ask& a : kAsks)
    for (int i = 0; i < a.count; ++i)
      for (int window = 0; window < 2; ++window) {
        // Direction in turns: octant 6 is asked as 0.75. The key is built by the same TouchKey
        // that filled the table, with phase 0.4 standing for inside the window and 0 for outside.
        const float angle = static_cast<float>(a.octants[i]) / 8.0f;
        if (!touch[TouchKey(a.knockOn, a.cls, angle, window ? 0.4f : 0.0f) & 0xFF])
          c.gap(ClipGap::kSearch, "no dribble touch%s of speed class %d, octant %d, %s the phase window",
                a.knockOn ? " (knock-on)" : "", a.cls, a.octants[i], window ? "in" : "outside");
      }
  for (int w = 0; w < 5; ++w)
    for (int key = 0; key < 32; ++key) {
      // Takes the key apart as it was built. Key 23 is a runner, octant 3, in the window; key 6 is
      // a standing player in octant 3. Each flag word is thus asked for 24 keys, 16 for a runner
      // and 8 for a standing player.
      const bool fast = key & 16;
      if (!fast && (key & 1)) continue;  // the phase bit is set only from speed 3 up
      if (!library[w][key])
        c.gap(ClipGap::kSearch, "no library clip of flags 0x%X for %s, octant %d%s", words[w],
              fast ? "a runner" : "a standing player", (key >> 1) & 7,
              fast ? ((key & 1) ? ", in the phase window" : ", outside the phase window") : "");
    }
}

// Tests the capacity only; a bank without any such clip gives no gap here.
void startTurnSearch(Checker& c) {
  int n = 0;
  for (std::uint32_t i = 0; i < c.bank->count; ++i) {
    const Sequence* s = c.bank->GetSequence(i);
    if (s && s->category == 1 && (s->flags & 0x100000)) ++n;
  }
  if (n > kStartTurnTableCapacity)
    c.gap(ClipGap::kLimit, "%d start and turn clips (category 1, flag 0x100000), the table holds %d", n,
          kStartTurnTableCapacity);
}

// The receiving traps by turn (flags 4) in every octant, and the headers and
// volleys of the shot plans (flags 16, 32, 64).
void trapStandBranches(Checker& c) {
  const SequenceBankEntry* e = c.find("TRAP_STAND");
  if (!e || e->GetType() != kEntrySequence) return;
  bool octant[8] = {};
  // Index k stands for flag 16 << k, so 0, 1 and 2 are the flags 16, 32 and 64.
  bool aerial[3] = {};
  for (std::uint32_t l = 0; l < e->GetBranchListCount(); ++l)
    for (std::uint32_t j = 0; j < e->GetBranchCount(l); ++j) {
      const TransitionRecord* r = e->GetBranch(l, j);
      // A record whose target is not a sequence, or a missing record, is dropped by the null test
      // below.
      const Sequence* s = r ? c.bank->GetSequence(r->target) : nullptr;
      if (!s || s->category != 6) continue;
      // An incomplete clip is reported and then left out of the coverage. If it was the only one
      // for its octant, a second gap follows for that octant.
      if (!s->FindProperty(27) || !s->FindProperty(21)) {
        c.gap(ClipGap::kRequired, "TRAP_STAND branch \"%s\" lacks its contact (27) or direction (21)", s->name);
        continue;
      }
      // One clip can fill an octant and several of the aerial flags at once.
      if (s->flags & 4) octant[Octant(DirectionAngle(s))] = true;
      for (int k = 0; k < 3; ++k)
        if (s->flags & (16u << k)) aerial[k] = true;
    }
  for (int o = 0; o < 8; ++o)
    if (!octant[o]) c.gap(ClipGap::kSearch, "TRAP_STAND has no ground trap (category 6, flags 4) for octant %d", o);
  // A missing header or volley is a required gap, while a missing octant above is only a search
  // gap, which alertSink does not print.
  for (int k = 0; k < 3; ++k)
    if (!aerial[k]) c.gap(ClipGap::kRequired, "TRAP_STAND has no header or volley of flags %d", 16 << k);
}

// The two-player header groups: every member is a pair clip (flag 0x80) in a
// placement chain, since the header's partner plays the chain's other role.
void pairHeaderGroups(Checker& c) {
  for (const char* name : {"S_2PW_PASS_CP", "S_2PL_PASS_CP"}) {
    const SequenceBankEntry* e = c.find(name);
    // This and the type tests below skip quietly, since need() has already looked at both lists
    // through kBlendList.
    if (!e || e->GetType() != kEntrySequenceList) continue;
    const auto* list = static_cast<const SequenceList*>(e);
    for (int i = 0; i < list->count; ++i) {
      const SequenceBankEntry* m = list->entries[i];
      if (!m || m->GetType() != kEntryBlendSet) continue;
      const auto* set = static_cast<const SequenceBlendSet*>(m);
      for (int k = 0; k < set->count; ++k) {
        const SequenceBankEntry* member = set->entries[k];
        if (!member || member->GetType() != kEntrySequence) continue;
        const auto* s = static_cast<const Sequence*>(member);
        // A clip without the flag and without a partner still gives only one gap.
        if (!(s->flags & 0x80u) || c.bank->GetLinkCount(s) < 2u)
          c.gap(ClipGap::kRequired, "%s: \"%s\" is no pair clip (flag 0x80) linked to the partner's role", name,
                s->name);
      }
    }
  }
}

// Stoppage reactions: every flag word the reaction task asks for.
void reactionSearch(Checker& c) {
  static const std::uint32_t kWords[] = {0x400000,  0x201000,  0x40200,   0x80200,   0x100200,  0x4040200, 0x4080200,
                                         0x4100200, 0x2010000, 0x2010001, 0x2010002, 0x2010004, 0x2010008, 0x800000,
                                         0x200,     0x1000000, 0xa00,     0x1800,    0x110,     0x120,     0x140};
  for (std::uint32_t word : kWords) {
    bool found = false;
    for (std::uint32_t i = 0; i < c.bank->count && !found; ++i) {
      const Sequence* s = c.bank->GetSequence(i);
      // All bits of the word must be set, while further bits do no harm, so one clip can answer
      // several words: a clip with the flags 0x2010001 also answers 0x2010000.
      found = s && s->category == 12 && (s->flags & word) == word;
    }
    if (!found) c.gap(ClipGap::kSearch, "no stoppage reaction (category 12) with the flags 0x%X", word);
  }
}

// Category searches that take any clip of the category with the property they read.
void categorySearches(Checker& c) {
  struct Ask {
    std::uint16_t category;
    std::uint32_t flag;  // 0: any
    // 0 means that no property is asked for, so property 0 itself cannot be requested here.
    int property;
    const char* what;
  };
  static const Ask kAsks[] = {
      {17, 0, 27, "keeper smother"},
      {21, 0, 38, "idle"},
      {22, 0x200, 27, "challenge clip"},
      {28, 1, 20, "clean fall"},
      {28, 0x80, 20, "foul fall"},
      {28, 2, 20, "stumble"},
      {28, 4, 20, "light lower-body injury"},
      {28, 8, 20, "heavy lower-body injury"},
      {28, 16, 20, "light upper-body injury"},
      {28, 32, 20, "heavy upper-body injury"},
      {28, 64, 20, "tackled fall"},
      {28, 256, 20, "fouled fall"},
      {29, 0, 46, "dribble skill"},
      {30, 0, 27, "shielding stick move"},
      {10, 1, 21, "set-play push"},
      {10, 2, 21, "set-play turn away"},
      {25, 1, 0, "set-play feint"},
  };
  for (const Ask& a : kAsks) {
    bool found = false;
    for (std::uint32_t i = 0; i < c.bank->count && !found; ++i) {
      const Sequence* s = c.bank->GetSequence(i);
      // A single common bit satisfies the flag test, unlike in reactionSearch, where the whole
      // word must be present. The flags in this table are single bits, so for them both tests
      // would agree.
      found = s && s->category == a.category && (a.flag == 0 || (s->flags & a.flag)) &&
              (a.property == 0 || s->FindProperty(static_cast<std::uint32_t>(a.property)));
    }
    if (!found)
      c.gap(ClipGap::kSearch, "no %s (category %u%s) with property %d", a.what, a.category,
            a.flag ? ", with its flag" : "", a.property);
  }
}

// The top speeds the actor and the trap instance rely on.
void topSpeeds(Checker& c) {
  // Leaves the output untouched and returns false when the group is missing, of another type or
  // not usable. The members are tested before MoveGroupMaxSpeed walks them.
  auto top = [&](const char* name, float* out) {
    const SequenceBankEntry* e = c.find(name);
    if (!e || e->GetType() != kEntryMoveGroup) return false;
    const auto* g = static_cast<const MoveGroup*>(e);
    if (!g->members || !GroupUsable(g)) return false;
    *out = MoveGroupMaxSpeed(g, 0.0f);
    return true;
  };
  // The zeros matter: if PHASE_MOVEGROUP could not be read, fast stays 0 and the comparison with
  // the walk group below is skipped.
  float fast = 0.0f, walk = 0.0f, marking = 0.0f;
  if (top("PHASE_MOVEGROUP", &fast) && fast < 9.0f)
    c.gap(ClipGap::kRequired, "PHASE_MOVEGROUP runs forward at %.2f, the actor's top speed is 9",
          static_cast<double>(fast));
  // 7 is the value that the speed limit and speed ceiling of TrapInstance start with. A top speed
  // of exactly 7 passes.
  if (top("PLAYER_MARKING_MG", &marking) && marking < 7.0f)
    c.gap(ClipGap::kRequired, "PLAYER_MARKING_MG runs forward at %.2f, the trap instance needs 7",
          static_cast<double>(marking));
  // Must come after the read of PHASE_MOVEGROUP, which fills fast. Equal speeds are a gap too: 9.4
  // against 9.4 is reported.
  if (top("PLAYER_WALK_MG", &walk) && fast > 0.0f && walk >= fast)
    c.gap(ClipGap::kRequired, "PLAYER_WALK_MG is not slower than PHASE_MOVEGROUP");
}

// Prints required and limit gaps. Search gaps are left out of the alerts but remain in the counts
// of the result.
void alertSink(void*, ClipGap kind, const char* message) {
  if (kind != ClipGap::kSearch) PRINT_alert("Animation: %s\n", message);
}

}  // namespace

// The sink is called during the check, once for each gap, and gets the context back unchanged. A
// null bank is itself one required gap and ends the check before a pass can use the pointer.
ClipCheckResult CheckClipLibrary(const SequenceBank* bank, ClipGapSink sink, void* context) {
  // The values follow the order of Checker's fields, and the empty braces start the counters
  // afresh for each check.
  Checker c{bank, sink, context, {}};
  if (!bank) {
    c.gap(ClipGap::kRequired, "no sequence bank");
    return c.result;
  }
  for (const Need& n : kNeeds) c.need(n.name, n.type, n.properties, n.extras);
  keeperNeeds(c);
  topSpeeds(c);
  trapStandBranches(c);
  pairHeaderGroups(c);
  ballSearches(c);
  startTurnSearch(c);
  reactionSearch(c);
  categorySearches(c);
  return c.result;
}

// Nothing is kept between calls: each one runs all the passes over the global bank again, prints
// its alerts anew and lets the result judge from its counts.
bool CheckGlobalClipLibrary() {
  return CheckClipLibrary(GlobalSequenceBank(), alertSink, nullptr).MatchCanStart();
}

}  // namespace Animation
