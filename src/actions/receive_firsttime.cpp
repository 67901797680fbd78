// First-time passes and shots: the clip that meets the ball for the plan,
// playing it, and the kick at its contact tick; the automatic clearance and
// knock-on near the lines, and the receiver's dummy.
#include <algorithm>
#include <cstring>

#include "actions/receive_cpu.h"
#include "actions/receive_internal.h"
#include "actions/defence.h"
#include "actions/header.h"
#include "actions/jostle.h"
#include "actions/keeper_guard.h"
#include "actions/keeper_read.h"
#include "actions/keeper_state.h"
#include "actions/shield.h"
#include "match/useraction.h"
#include "actions/tasks.h"
#include "anim/actor_dribble.h"
#include "anim/actor_movegroup.h"
#include "anim/seq_mixer.h"
#include "match/ballpredict.h"
#include "match/kicks.h"
#include "match/matchevent.h"
#include "match/playerhelpers.h"
#include "match/roster.h"

using namespace receive;

namespace {

// Picks a touch animation whose contact tick can meet the predicted ball, starts it, and later
// turns that contact into a pass, lob or shot. RECEIVE_tryFirstTime lets the chooser fill a
// FirstTimeRequest and hands it to RECEIVE_playFirstTime, which writes clip, contact tick and
// target into the player's ReceiveState. RECEIVE_contact then kicks from that state, so the state
// must be complete before it runs. RECEIVE_kickFirstTime skips the animation and calls
// RECEIVE_contact with a temporary state of its own.
constexpr std::int32_t kTaskKeeperCharge = 23;
constexpr std::int32_t kTaskJostleTest = 48;
constexpr int kEventFirstTimeContact = 78;

void copy3(float* to, const float* from) { std::memcpy(to, from, 3 * sizeof(float)); }

bool isVolley(const Animation::Sequence* c) {
  if (!c) return false;
  return (c->category == 6 && (c->flags & 0x30u) != 0) || (c->category == 7 && (c->flags & 0x10u) != 0);
}

// A player without a side or roster slot gets 0, the same answer as a slot whose low byte is 0.
std::uint8_t footOf(const PlayerRecord* p) {
  const MatchRoster::Slot* slot = sideOf(p) >= 0 ? MATCHROSTER_findSlotOrNull(sideOf(p), p->playerId) : nullptr;
  return slot ? static_cast<std::uint8_t>(slot->mirrorByte & 0xff) : 0;
}

bool jostling(const PlayerRecord* p) { return RECEIVE_isJostling(p); }

// Tests a library clip against the ball; fills the request when it meets it.
bool tryLibrary(PlayerRecord* p, FirstTimeRequest* r, const Animation::Sequence* clip) {
  if (!clip) return false;
  // RECEIVE_clipMeetsBall reads its candidate from the request, so the clip goes in before the
  // test and comes out again on failure. The group is cleared because RECEIVE_playFirstTime looks
  // at it before the clip.
  r->clip = clip;
  r->moveGroup = nullptr;
  if (RECEIVE_clipMeetsBall(p, r)) return true;
  r->clip = nullptr;
  return false;
}

// Leaves the clip null so that RECEIVE_clipMeetsBall resolves the group's member by speed and
// heading. That also exempts groups from its ball height limit, which applies to library clips.
bool tryGroup(PlayerRecord* p, FirstTimeRequest* r, const char* name) {
  const Animation::SequenceBankEntry* e = entry(p, name);
  if (!e) return false;
  r->clip = nullptr;
  r->moveGroup = e;
  if (RECEIVE_clipMeetsBall(p, r)) return true;
  r->moveGroup = nullptr;
  return false;
}

}  // namespace

// 1024 marks a kick without a clip, as RECEIVE_kickFirstTime makes; RECEIVE_playFirstTime compares
// the result with 1 to recognise a volley.
std::int32_t RECEIVE_touchKind(const Animation::Sequence* clip) {
  if (!clip) return 1024;
  return isVolley(clip) ? 1 : 30;
}

std::int32_t RECEIVE_getTouchFlags(const Animation::Sequence* clip, std::int32_t planKind) {
  // The plan number forms the low bits and the clip's bits are ORed onto it, so the result is not
  // a pure flag set.
  std::int32_t f = planKind;
  if (!clip) return f;
  if (clip->category == 6) {
    if ((clip->flags & 0x30u) != 0) f |= 8;
    if ((clip->flags & 0xc0u) != 0) f |= 0x20;
  } else if (clip->category == 7 && (clip->flags & 0x10u) != 0) {
    f |= 8;
  }
  if (clip->bank) {
    // Matches the named entry itself or a direct member of a named list; nested lists and blend
    // sets are not searched.
    auto belongs = [&](const char* name) {
      const Animation::SequenceBankEntry* e = clip->bank->FindByName(name);
      if (!e) return false;
      if (e == clip) return true;
      if (e->GetType() == Animation::kEntrySequenceList) {
        const auto* l = static_cast<const Animation::SequenceList*>(e);
        for (int i = 0; i < l->count; ++i)
          if (l->entries[i] == clip) return true;
      }
      return false;
    };
    // RECEIVE_playFirstTime tests this 0x400 bit to replace the plan.
    if (belongs("JOG_PASS_180")) f |= 0x400;
    if (belongs("DIVE_HEADER")) f |= 0x800;
  }
  return f;
}

std::int32_t RECEIVE_getShotFlags(const PlayerRecord* player, const ReceiveState* s) {
  const Animation::Sequence* c = RECEIVE_clip(s->touchClip);
  std::int32_t f = 0;
  if (c) {
    const std::uint32_t k = c->flags;
    if (c->category == 20) {
      if (footOf(player) == ((k >> 10) & 1u)) f |= 0x10;
      // For a shot, passParameter holds the side RECEIVE_playFirstTime copied from shotSide, so
      // its sign picks the bit and zero sets neither.
      if (s->passParameter > 0) f |= 0x20;
      if (s->passParameter < 0) f |= 0x40;
      if (k & 0x2000u) f |= 0x80;
      if (k & 0x40u) f |= 0x100;
      if (k & 0x20u) f |= 2;
      f |= static_cast<std::int32_t>(k & 0x200u);
    } else if (c->category == 6) {
      if (k & 0x20u) f |= 5;
      else if (k & 0x10u) f |= 4;
    } else if (c->category == 7) {
      if (k & 0x10u) f |= 4;
      if (k & 0x4u) f |= 0x200;
    }
  }
  // No branch above sets bit 8, so adding equals ORing: a category 6 clip with 0x20 gives 5, and
  // 13 on the first touch. RECEIVE_contact asks before it raises touches, so the first kick still
  // counts as zero.
  if (s->touches <= 0) f += 8;
  return f;
}

// Decides whether the candidate can reach the ball: it predicts the ball at the clip's contact
// time, works back to where the body must be, and compares the speed needed with the speed the
// player has. On success the contact, ballPoint and bodyPoint stay in the request for
// RECEIVE_playFirstTime.
bool RECEIVE_clipMeetsBall(PlayerRecord* player, FirstTimeRequest* r) {
  const ReceiveState& s = *RECEIVE_state(player);
  const Animation::Sequence* clip = r->clip;
  float dispDistance = 0.0f, dispHeading = 0.0f;
  if (!clip && r->moveGroup) {
    const Animation::SequenceBankEntry* g = r->moveGroup;
    if (g->GetType() == Animation::kEntrySequence)
      clip = static_cast<const Animation::Sequence*>(g);
    else if (g->GetType() == Animation::kEntrySequenceList || g->GetType() == Animation::kEntryBlendSet)
      clip = Animation::FindSequence(static_cast<const Animation::SequenceList*>(g), bodySpeed(player),
                                     r->relativeHeading);
  }
  if (!clip || !contactOf(clip, &r->contactStore)) return false;
  // This points into the request itself, so a copied request would still refer to the first one's
  // store.
  r->contact = &r->contactStore;
  const Animation::ContactRecord& cr = r->contactStore;
  float ball[3];
  predict(static_cast<int>(cr.time), ball);
  // The height limit of 8 applies to a library clip; a group member may meet a higher ball.
  if (r->clip && ball[1] > 8.0f) return false;
  // A volley is refused once the player has touched the ball.
  if (isVolley(clip) && s.touches >= 1) return false;
  // Property 48 supplies the travel distance and heading directly; without it the displacement is
  // taken from the clip's start up to its contact time.
  if (const Animation::SequenceProperty* p48 = clip->FindProperty(48)) {
    dispDistance = static_cast<float>(p48->U16At(8));
    dispHeading = p48->F32At(4);
  } else {
    clip->GetDisplacement(0.0f, cr.time, 0.0f, r->mirror != 0, &dispDistance, &dispHeading);
  }
  copy3(r->ballPoint, ball);
  // Where the clip must start: the ball less the contact offset, which is
  // measured from the clip's start.
  float at[3];
  along(ball, facing(player) + cr.angle, -cr.distance, at);
  at[1] = 0.0f;
  copy3(r->bodyPoint, at);
  // The clip carries the body on from its start by its own displacement:
  // the body must travel from where it is to that point by the contact, at
  // about its own speed and along its run.
  float own[3];
  along(at, facing(player) + dispHeading, dispDistance, own);
  const float dx = own[0] - body(player)[0], dz = own[2] - body(player)[2];
  // A contact at time zero would otherwise divide by zero.
  const float frames = cr.time > 0.0f ? cr.time : 1.0f;
  // The speed needed per tick: 120 units to cover before a contact at tick 20 gives 6. At a body
  // speed of 5 that lies between 2.5 and 7.5 and passes if the direction fits.
  const float n = std::hypot(dx, dz) / frames;
  const float rel = wrap(headingOf(dx, dz) - moveDirection(player));
  const float v = bodySpeed(player);
  return speedMeetsBall(n, rel, v);
}

namespace receive {

// Compares the needed speed n with the body speed v, r being the angle between the needed
// direction and the run. Above 11 nothing passes, and a moving player must be within 0.125 of his
// run, while one slower than 0.5 may go in any direction. At v = 8, n may lie above 4 up to 11; at
// v = 2 the 2.5 margin takes over and allows anything under 4.5; at v = 0 the bound is 3.
bool speedMeetsBall(float n, float r, float v) {
  const bool standing = v < 0.5f;
  if (!(n <= 11.0f && (std::fabs(r) <= 0.125f || standing))) return false;
  return (0.5f * v < n && n < 1.5f * v) || std::fabs(v - n) < 2.5f || (standing && n < 3.0f);
}

// Writes two or three search masks, most specific first, and returns their number; out needs room
// for three. At distance 500 the result is 0x248, 0x208, 8. At 700 with power 0.7 and no jostling
// no extra bit applies, leaving 0x48, 8.
int shotCategories(const PlayerRecord* p, float power, std::uint32_t out[3]) {
  const float goal[3] = {0.0f, 0.0f, attackedGoalZ(p)};
  const float d = distXZ(body(p), goal);
  std::uint32_t bits = 0;
  if (d > 1200.0f)
    bits = power > 0.5f ? 256u : 0u;
  else
    bits = (d < 576.0f || RECEIVE_isJostling(p) || power < 0.6f) ? 512u : 0u;
  int n = 0;
  out[n++] = bits | 0x48u;
  // Without an extra bit this mask would only repeat the final 8.
  if (bits != 0) out[n++] = bits | 8u;
  out[n++] = 8u;
  return n;
}

}  // namespace receive

// Returns -1, 0 or 1. The sign first comes from which side of the planned heading the opponent's
// first player stands on; at a wide angle to the goal one of the two sides is then replaced by 0.
float RECEIVE_chooseShotSide(PlayerRecord* player) {
  const float goalZ = attackedGoalZ(player);
  // Aims at the nearest point of the goal line between the posts, so a player directly in front of
  // the mouth gets a straight heading however far he is from its centre.
  const float b = std::clamp(body(player)[0], -g_pitch.halfGoalWidth, g_pitch.halfGoalWidth);
  const float at[3] = {b, 0.0f, goalZ};
  const float a = std::fabs(headingFrom(body(player), at));
  float s = -1.0f;
  const TeamRecord* opp = player->team ? player->team->opponent : nullptr;
  if (opp && opp->players[0] &&
      wrap(headingFrom(body(player), body(opp->players[0])) - RECEIVE_state(player)->heading) > 0.0f)
    s = 1.0f;
  // Outside the band from 0.125 to 0.375 both sides are allowed. Inside it, s is still 1 or -1, so
  // the returns below give 1 or 0 in one case and -1 or 0 in the other.
  if (a > 0.375f || a < 0.125f) return s;
  const bool right = body(player)[0] > 0.0f;
  const bool dir0 = player->team && player->team->direction == 0;
  if (right == dir0) return s > 0.0f ? s : 0.0f;
  return s < 0.0f ? s : 0.0f;
}

// Searches the shot clips by category. With test false the first clip found is accepted without
// checking that it meets the ball, and the request's contact is left unfilled.
bool RECEIVE_chooseShotClip(PlayerRecord* player, FirstTimeRequest* r, bool test) {
  const ReceiveState& s = *RECEIVE_state(player);
  bool foot = footOf(player) != 0;
  r->shotSide = RECEIVE_chooseShotSide(player);
  if ((r->shotSide > 0.5f && foot) || (r->shotSide < -0.5f && !foot)) {
    // When the side matches the player's roster foot, about half the attempts use the other foot.
    // The random number is drawn in that case alone, so moving the call changes later draws.
    if (RECEIVE_randomUnit() < 0.5f) foot = !foot;
  }
  const float goal[3] = {0.0f, 0.0f, attackedGoalZ(player)};
  const float d = distXZ(body(player), goal);
  const float speed = bodySpeed(player);
  auto search = [&](std::uint32_t bits) -> bool {
    const Animation::Sequence* c =
        Animation::FindTrapClipBySide(bits, speed, r->relativeHeading, foot, r->shotSide);
    if (!c) return false;
    if (!test) {
      r->clip = c;
      return true;
    }
    return tryLibrary(player, r, c);
  };
  const PlayerRecord* keeper = player->team && player->team->opponent ? player->team->opponent->goalkeeper : nullptr;
  if (d < 864.0f && !jostling(player) && keeper && inTask(keeper, kTaskKeeperCharge)) {
    // A pending contact gives the point where the ball will be played, which is a better measure
    // of the charging keeper's closeness than the current ball.
    const float* near = s.pendingFrame != 0 ? s.pendingPoint : g_ball.position;
    if (std::fabs(wrap(headingFrom(body(player), body(keeper)) - facing(player))) < 0.125f &&
        distXZ(body(keeper), near) < 192.0f)
      return search(40);
  }
  std::uint32_t order[3];
  const int count = shotCategories(player, s.power, order);
  for (int i = 0; i < count; ++i)
    if (search(order[i])) return true;
  return false;
}

// Tries library clips first and move groups second, and returns true once one of them meets the
// ball. The search mask g comes from the plan: 8 for a shot, 16 or 4 for a pass to a point, 2
// otherwise. The 16 and 4 passes have no group to fall back on.
bool RECEIVE_chooseFirstTimeClip(PlayerRecord* player, FirstTimeRequest* r) {
  const ReceiveState& s = *RECEIVE_state(player);
  r->clip = nullptr;
  r->moveGroup = nullptr;
  r->mirror = 0;
  r->relativeHeading = wrap(s.heading - facing(player));
  PlayerRecord* next = RECEIVE_player(s.nextReceiver);
  const float d = next ? distXZ(body(player), body(next)) : distXZ(body(player), s.target);
  std::uint32_t g;
  if (s.planKind == PLAN_PASS_TO_POINT) {
    g = d < 800.0f ? 16u : 4u;
    // A known receiver overrides the planned heading, measured from the ball because that is where
    // the pass starts.
    if (next) r->relativeHeading = wrap(headingFrom(g_ball.position, body(next)) - facing(player));
  } else if (s.planKind == PLAN_SHOT) {
    g = 8u;
  } else {
    g = 2u;
  }
  if (g == 8u) {
    if (RECEIVE_chooseShotClip(player, r, true)) return true;
    r->clip = nullptr;
    r->shotSide = 0.0f;
  } else {
    // For this plan a long kick into octant 4 goes straight to the move group.
    const bool skipLibrary = s.planKind == PLAN_KICK_BY_TYPE && Animation::Octant(r->relativeHeading) == 4 && d > 500.0f;
    if (!skipLibrary) {
      const bool skilled = PLAYER_getAttributeLevel(player, 10) >= 2;
      const std::uint32_t order[3] = {g | 64u, g, g | 32u};
      // A player at level 2 or higher in attribute 10 skips the first mask. For g = 16 the order
      // is 80, 16, 48, or just 16, 48 for him.
      for (int i = skilled ? 1 : 0; i < 3; ++i) {
        const Animation::Sequence* c =
            Animation::FindTrapClip(order[i], bodySpeed(player), r->relativeHeading, player->actor->GetCyclePhase());
        if (tryLibrary(player, r, c)) return true;
      }
    }
  }
  const float v = bodySpeed(player);
  if (g == 2u) return tryGroup(player, r, v > 3.0f ? "J_PASS_CP" : "S_PASS_CP");
  if (g == 8u) {
    if (v <= 3.0f) return tryGroup(player, r, "S_SHOT_CP");
    // A moving player whose ball stays below height 8 gets no group shot; the library clips above
    // were his one chance.
    if (BALL_getMaxHeight() < 8.0f) return false;
    if (tryGroup(player, r, "J_SHOT_CP")) return true;
    if (FIELD_isInSidePenaltyArea(attackedEnd(player), body(player))) return tryGroup(player, r, "J_PASS_CP");
  }
  return false;
}

// If no clip is found the receiving task carries on as before. If playing fails, the task is
// ended, because RECEIVE_playFirstTime may already have claimed the ball and changed the plan.
bool RECEIVE_tryFirstTime(PlayerRecord* player) {
  FirstTimeRequest r{};
  if (!RECEIVE_chooseFirstTimeClip(player, &r)) return false;
  if (RECEIVE_playFirstTime(player, &r)) return true;
  RECEIVE_end(player);
  return false;
}

// Ends the receiving task of other players so that one man goes for the ball. The header partner
// and the sniper's runner keep theirs, since they take part in the same move.
void RECEIVE_claimBall(PlayerRecord* player) {
  const ReceiveState& s = *RECEIVE_state(player);
  PlayerRecord* partner = RECEIVE_player(s.headerPartner);
  PlayerRecord* runner = RECEIVE_cpu().sniperRunner();
  for (PlayerRecord& other : g_players) {
    if (&other == player || &other == partner || &other == runner || !inTask(&other, TASK_RECEIVE)) continue;
    RECEIVE_end(&other);
  }
  BALL_setControllingPlayer(player);
}

bool RECEIVE_playFirstTime(PlayerRecord* player, FirstTimeRequest* r) {
  // Checked before the ball is claimed, so this failure leaves the other receivers untouched.
  if (!player->actor || !r->contact) return false;
  ReceiveState& s = *RECEIVE_state(player);
  RECEIVE_claimBall(player);
  Animation::KOVAActor* a = player->actor;
  // IsDribbling is what makes the cast of the root valid. The clone takes over with no blend, and
  // the touch then blends in from it over 6 ticks.
  if (a->IsDribbling()) {
    Animation::SequenceInstance* copy = nullptr;
    static_cast<Animation::DribbleInstance*>(a->root)->Clone(&copy);
    if (copy) {
      a->Play(copy, facing(player), 0.0f, nullptr, 0, 0);
      Animation::SequenceInstance::Release(copy);
    }
  }
  Animation::SequenceInstance* instance = nullptr;
  const Animation::Sequence* touch = r->clip;
  if (r->moveGroup && r->moveGroup->GetType() != Animation::kEntrySequence) {
    const auto* list = static_cast<const Animation::SequenceList*>(r->moveGroup);
    instance = Animation::NewInstance<Animation::MoveGroupMemberInstance>(list, bodySpeed(player), r->relativeHeading,
                                                                         1.0f, 0.0f, false);
    // Uses the same list and the same inputs as the ball test, so the recorded touch is the member
    // whose contact was measured.
    touch = Animation::FindSequence(list, bodySpeed(player), r->relativeHeading);
  } else {
    if (!touch && r->moveGroup) touch = static_cast<const Animation::Sequence*>(r->moveGroup);
    if (touch) instance = Animation::NewInstance<Animation::ClipInstance>(touch, 1.0f, 0.0f, r->mirror != 0);
    // A library clip from JOG_PASS_180 changes the plan into a kick by type, 450 units along the
    // planned heading in 60 frames, and drops the receiver kind so that no receiver target is
    // prepared.
    if (r->clip && RECEIVE_getTouchFlags(r->clip, 0) & 0x400) {
      s.planKind = PLAN_KICK_BY_TYPE;
      s.nextReceiverKind = 0;
      along(body(player), s.heading, 450.0f, s.target);
      s.frames = 60;
    }
  }
  if (!instance) return false;
  s.touchClip = RECEIVE_clipRef(touch);
  playRoot(player, instance, 6.0f);
  // Read after the root has started; when it is set, no contact tick or pending receiver is
  // recorded and the caller ends the task.
  if (s.abortFirstTime) return false;
  const float cf = r->contact->time;
  RECEIVE_setPendingReceiver(player, now() + static_cast<std::int32_t>(cf), r->ballPoint);
  correctOnto(player, r->bodyPoint, cf);
  // The contact time is truncated just as in the ball prediction, so tick and ballPoint agree: at
  // tick 1000 a contact time of 12.6 gives 1012.
  s.contactTick = now() + static_cast<std::int32_t>(cf);
  player->taskSubState = RECEIVE_FIRST_TIME;
  player->taskFrame = 0;
  s.planLocked = 1;
  // For a shot this field carries the side, whose sign RECEIVE_getShotFlags reads at contact.
  if (s.planKind == PLAN_SHOT) s.passParameter = r->shotSide;
  const bool volley = RECEIVE_touchKind(touch) == 1;
  if (s.planKind != PLAN_SHOT && s.nextReceiver == 0) RECEIVE_pickNextReceiver(player, static_cast<std::int32_t>(cf));
  // Cleared before the choice below, which may set it again.
  s.receiverLost = 0;
  // A chosen receiver gets a prepared target. Without one, a volley plans its own kick and other
  // touches try to start a marking run; if that fails, receiverLost tells RECEIVE_contact to look
  // for a team-mate once the ball is away.
  if (s.nextReceiverKind != 0 && s.planKind != PLAN_SHOT) {
    RECEIVE_prepareTarget(player, &s);
  } else if (s.planKind == PLAN_PASS_TO_POINT || s.planKind == PLAN_KICK_BY_TYPE) {
    if (volley)
      RECEIVE_planVolleyKick(player, &s);
    else if (!RECEIVE_startMarkingRun(player, &s, false))
      s.receiverLost = 1;
  }
  return true;
}

// Chooses the team-mate nearest the target, after making sure the target is not too close. If none
// is near enough the receiver fields stay as they are.
void RECEIVE_pickNextReceiver(PlayerRecord* player, std::int32_t contactFrames) {
  ReceiveState& s = *RECEIVE_state(player);
  float k[3];
  predict(contactFrames, k);
  // A target under 336 from the ball's predicted contact point is moved out to 336 along the
  // heading, and the frames are worked out again to match.
  if (distXZ(s.target, k) < 336.0f) {
    along(k, s.heading, 336.0f, s.target);
    s.frames = RECEIVE_passFrames(336.0f, k);
  }
  if (!player->team) return;
  PlayerRecord* q = nullptr;
  float c = 0.0f;
  for (int i = 0; i < player->team->playerCount; ++i) {
    PlayerRecord* m = player->team->players[i];
    if (!m || m == player) continue;
    const float d = distXZ(body(m), s.target);
    if (!q || d < c) {
      q = m;
      c = d;
    }
  }
  if (!q) return;
  const bool faces = std::fabs(wrap(headingFrom(body(q), s.target) - facing(q))) < 0.2f;
  // A team-mate within 0.2 of facing the target may be up to 240 away, another up to 160. One at
  // 200 is therefore taken only if he faces it.
  if (c < (faces ? 240.0f : 160.0f)) {
    s.nextReceiver = RECEIVE_ref(q);
    s.nextReceiverKind = 2;
  }
}

void RECEIVE_broadcastFirstTouch(PlayerRecord* player);

// Carries out the kick and hands the ball on: take ownership, kick by plan, release, stamp the
// launch count, direct the next receiver, end this player's task, then broadcast the event. The
// later steps depend on the ball already being on its new path.
void RECEIVE_contact(PlayerRecord* player, ReceiveState* st) {
  ReceiveState& s = *st;
  const Animation::Sequence* touch = RECEIVE_clip(s.touchClip);
  const std::int32_t touchKind = RECEIVE_touchKind(touch);
  const std::int32_t touchFlags = RECEIVE_getTouchFlags(touch, s.planKind);
  // False for the temporary state of RECEIVE_kickFirstTime, which therefore skips the first-touch
  // broadcast and the partner's stamp.
  const bool receiving = inTask(player, TASK_RECEIVE) && st == RECEIVE_state(player);
  if (receiving && s.touches == 0) RECEIVE_broadcastFirstTouch(player);
  // Taking the ball for the kick forgets the side's intended receiver; the
  // pass played at this touch is still aimed at him (the offside snapshot
  // reads him when the ball leaves).
  TeamRecord* team = player->team;
  PlayerRecord* intended = team && s.planKind != PLAN_SHOT ? team->ballTouchPlayer : nullptr;
  BALL_setOwner(player, 0);
  // Put back only if taking ownership cleared it, so a newly set intended receiver is not
  // overwritten.
  if (intended && intended != player && !team->ballTouchPlayer) team->ballTouchPlayer = intended;
  PlayerRecord* next = RECEIVE_player(s.nextReceiver);
  std::uint32_t decision = 0;
  if (s.useKickSpec) {
    BallContact c{};
    copy3(c.point, g_ball.position);
    copy3(c.normal, s.kickSpec.normal);
    for (int i = 0; i < 3; ++i) c.surfaceVelocity[i] = s.kickSpec.direction[i];
    c.speedScale = s.kickSpec.speedScale;
    c.friction = s.kickSpec.friction;
    c.bounciness = s.kickSpec.bounciness;
    c.targetHeading = s.heading;
    const bool solved = BALL_kickWithSpin(player, c);
    if (solved) {
      BALL_setLastTouchKind(touchKind);
      // A volley plays the pass of plan 1 or 2 on: it counts as a pass like
      // the ordered kicks below.
      BALL_setLastKicker(player, KICK_PASS);
    }
    bool keep = solved;
    // The kick has changed the ball's path, so a receiver with a known contact needs a new meeting
    // point. This must come after the kick for the prediction to follow the new path.
    if (solved && inTask(next, TASK_RECEIVE) && RECEIVE_state(next)->hasContact) {
      ReceiveState& ns = *RECEIVE_state(next);
      float at[3];
      std::int32_t frame = 0;
      keep = RECEIVE_findContactFrame(body(next), &ns.contact, at, &frame, 500);
      if (keep) {
        // The tick at which the receiver's clip must start. At tick 1000, meeting the ball in 40
        // frames with a contact time of 12 gives 1028; meeting it in 10 gives 998, which is
        // already past, so the receiver is dropped.
        ns.contactTick = frame + now() - static_cast<std::int32_t>(ns.contact.time);
        keep = ns.contactTick >= now();
      }
    }
    // An unsolved kick or an unreachable meeting ends the receiver's task and marks him lost,
    // which triggers the search for a team-mate below.
    if (!keep) {
      if (inTask(next, TASK_RECEIVE)) RECEIVE_end(next);
      s.nextReceiver = 0;
      next = nullptr;
      s.receiverLost = 1;
    }
  } else if (s.planKind == PLAN_KICK_BY_TYPE) {
    BALL_kickByType(player, s.target, s.frames, 0.0f, KICK_PASS);
    BALL_setLastTouchKind(touchKind);
    BALL_shootAtGoal(player, 0.0f, SHOT_MODE_LOB);
  } else if (s.planKind == PLAN_PASS_TO_POINT) {
    BALL_passToPoint(player, s.target, s.frames, s.passParameter, 1, false, false);
    BALL_setLastTouchKind(touchKind);
    BALL_shootAtGoal(player, 0.0f, 1);
  } else if (s.planKind == PLAN_SHOT) {
    Animation::ContactRecord cr{};
    // The aim follows the clip's contact angle from the player's facing; without a contact record
    // the planned heading stands in.
    const float aim = contactOf(touch, &cr) ? wrap(facing(player) + cr.angle) : s.heading;
    decision = RECEIVE_cpu().decideShot(player, s.heading, s.power,
                                        static_cast<std::uint32_t>(RECEIVE_getShotFlags(player, &s)), aim);
    BALL_setLastTouchKind(touchKind);
    const std::int32_t angle = KEEPER_classifyShotAngle(player);
    if (angle == 0) decision |= 4u;
    if (angle == 2) decision |= 0x10u;
    RECEIVE_cpu().setDecisionFlags(&decision, player);
  }
  BALL_releaseOwner(player, false);
  // The count is read after the kick and release, and the partner and next receiver get theirs
  // from the same ball, so their stamps refer to this launch.
  player->touchLaunchCount = g_ball.launchCount;
  if (receiving) {
    PlayerRecord* partner = RECEIVE_player(s.headerPartner);
    if (inTask(partner, TASK_RECEIVE)) RECEIVE_state(partner)->launchStamp = g_ball.launchCount;
  }
  // Cleared after the partner has been stamped, as the reference is needed for that.
  s.headerPartner = 0;
  ++s.touches;
  s.launchStamp = g_ball.launchCount;
  BALL_setControllingPlayer(next);
  // A lost receiver is replaced by whoever the team AI finds near the target. He starts with 0
  // frames for a pass to a point and with the planned frames for other kicks.
  if (s.receiverLost) {
    PlayerRecord* r = next ? next : RECEIVE_cpu().findReceiverNear(player, s.target, s.frames);
    if (r && r != player) RECEIVE_start(r, s.planKind == PLAN_PASS_TO_POINT ? 0 : s.frames);
  } else if (inTask(next, TASK_RECEIVE)) {
    ReceiveState& ns = *RECEIVE_state(next);
    ns.launchStamp = g_ball.launchCount;
    // contactTick is the start of the receiver's clip, so the contact time is added back to get
    // the meeting tick: 1028 plus 12 gives 1040.
    const std::int32_t at = ns.contactTick + (ns.hasContact ? static_cast<std::int32_t>(ns.contact.time) : 0);
    RECEIVE_setPendingReceiver(next, at, s.target);
    next->touchLaunchCount = g_ball.launchCount;
    RECEIVE_refreshPartner(next);
  } else if (inTask(next, kTaskJostleTest) && next->taskSubState == 2) {
    SHIELD_startTrap(next, s.target, s.frames);
  }
  s.nextReceiver = 0;
  // Copied out because the event is built after RECEIVE_end has closed the task that may own this
  // state.
  const float power = s.power;
  RECEIVE_end(player);
  FirstTimeEvent e{};
  e.player = player;
  // A keeper's throw to a receiver reports 512 in place of the clip and plan flags.
  e.touchFlags = isKeeper(player) && KEEPER_getThrowToReceiver(player) ? 512 : touchFlags;
  // Power becomes a whole percentage, rounded down and held between 0 and 100.
  e.power = std::clamp(static_cast<std::int32_t>(power * 100.0f), 0, 100);
  e.decisionFlags = decision;
  e.side = sideOf(player);
  copy3(e.position, g_ball.position);
  MATCHEVENT_broadcast(kEventFirstTimeContact, &e, sizeof e);
  if (player->calledRunByte) USERACTION_startRun(player);
}

// Kicks at once without playing a clip. The zeroed state has no touch clip, so the touch kind is
// 1024, and its power is reported as 0. A given receiver gets a prepared target; without one a
// marking run is tried and its result does not affect the kick.
void RECEIVE_kickFirstTime(PlayerRecord* kicker, const float target[3], std::int32_t frames, PlayerRecord* next,
                           std::int32_t planKind) {
  if (!kicker || !target) return;
  ReceiveState s{};
  copy3(s.target, target);
  copy3(s.targetCopy, target);
  s.heading = headingFrom(g_ball.position, target);
  s.frames = s.framesCopy = frames;
  s.planKind = planKind;
  s.nextReceiver = RECEIVE_ref(next);
  s.contactTick = now();
  if (next) {
    s.nextReceiverKind = 2;
    RECEIVE_prepareTarget(kicker, &s);
  } else {
    s.nextReceiverKind = 0;
    RECEIVE_startMarkingRun(kicker, &s, false);
  }
  RECEIVE_contact(kicker, &s);
}

// Steps along the ball's path until it comes within the contact distance or starts to move away,
// measuring horizontally. True does not prove that the ball comes within reach: one that leaves
// from the start yields its closest frame. It fails when a prediction is missing or the limit is
// reached while the ball is still approaching.
bool RECEIVE_findContactFrame(const float position[3], const Animation::ContactRecord* contact, float outPoint[3],
                              std::int32_t* outFrame, std::int32_t limit) {
  if (!contact) return false;
  float previous[3] = {0.0f, 0.0f, 0.0f};
  // Negative means there is no earlier frame yet, which keeps frame 0 from being compared with
  // one.
  float previousDistance = -1.0f;
  for (int f = 0; f < limit && f <= BALL_RING_SIZE; ++f) {
    float at[3];
    std::uint32_t flags = 0;
    if (f > 0 && BALL_predictState(f, true, at, &flags) != BALL_SAMPLE_READ) return false;
    if (f == 0) copy3(at, g_ball.position);
    const float d = distXZ(position, at);
    if (d <= contact->distance || (previousDistance >= 0.0f && d > previousDistance)) {
      // Takes whichever of the two frames lies nearer the contact distance. With a distance of 30,
      // samples of 33 then 20 choose the earlier frame, and 50 then 25 the later.
      const bool usePrevious = previousDistance >= 0.0f &&
                               std::fabs(previousDistance - contact->distance) < std::fabs(d - contact->distance);
      if (outPoint) copy3(outPoint, usePrevious ? previous : at);
      if (outFrame) *outFrame = usePrevious ? f - 1 : f;
      return true;
    }
    copy3(previous, at);
    previousDistance = d;
  }
  return false;
}

// Plays the ball away without an order from the player. In front of his own goal this is a long
// clearance; near a line, or when forced, it is a short knock-on towards the desired heading.
// Keepers and players over 160 from the ball's position in 8 ticks are left alone.
void RECEIVE_autoFirstTime(PlayerRecord* player, bool force) {
  if (!inTask(player, TASK_RECEIVE) || isKeeper(player)) return;
  float p8[3], p30[3];
  predict(8, p8);
  predict(30, p30);
  if (distXZ(body(player), p8) > 160.0f) return;
  ReceiveState& s = *RECEIVE_state(player);
  const float e0 = wrap(s.desiredHeading - facing(player));
  const bool own = FIELD_isInSidePenaltyArea(ownGoalZ(player) > 0.0f ? 1 : 0, g_ball.position);
  const float H = BALL_getMaxHeight();
  const float goalLine = ownGoalZ(player);
  // The zone reaches 144 beyond the goal's half-width on either side and 144 from the goal line.
  // The clearance goes 1600 units towards the touchline on the ball's own side, and here force
  // plays no part.
  if (std::fabs(p8[0]) < g_pitch.halfGoalWidth + 144.0f && std::fabs(p8[2] - goalLine) < 144.0f) {
    const int dir = player->team && player->team->direction != 0 ? 1 : 0;
    const float aim[3] = {p8[0] >= 0.0f ? g_pitch.halfWidth : -g_pitch.halfWidth, 0.0f, g_pitch.endThirdZ[dir]};
    float target[3];
    along(p8, headingFrom(p8, aim), 1600.0f, target);
    target[1] = 0.0f;
    const std::int32_t frames = RECEIVE_lobFrames(g_ball.position, target);
    s.planSet = 0;
    RECEIVE_expectPass(player, target, frames, 0, nullptr, 0);
    return;
  }
  const bool nearLine = std::fabs(std::fabs(p8[0]) - g_pitch.halfWidth) < 48.0f ||
                        std::fabs(std::fabs(p8[2]) - g_pitch.halfLength) < 48.0f;
  // The knock-on needs a ball that rises above 16, a place outside the own penalty area and a turn
  // of more than 0.25. A line counts as near within 48.
  if (H > 16.0f && !own && std::fabs(e0) > 0.25f && (force || nearLine)) {
    // Limits the turn: a wish of 0.45 becomes 0.375, while -0.3 stays.
    const float e = std::clamp(e0, -0.375f, 0.375f);
    float target[3];
    along(p8, facing(player) + e, 320.0f, target);
    s.planSet = 0;
    RECEIVE_notifyPass(player, target, 60, nullptr, 0);
  }
}

// Queues a feint as the next clip of the running dribble. The side follows the sign of the heading
// relative to the ball, and a closing defender selects the explode variants.
void RECEIVE_playFeint(PlayerRecord* player, float heading) {
  if (!inTask(player, TASK_RECEIVE) || RECEIVE_isJostling(player)) return;
  ReceiveState& s = *RECEIVE_state(player);
  if (now() <= s.feintBlockedUntil) return;
  const float d = wrap(heading - PLAYER_getHeadingToBall(player));
  const bool explode = s.closingDefender != 0;
  const char* name = d > 0.0f ? (explode ? "FAKE_RIGHTFAR_EXPLODE" : "FAKE_RIGHTFAR")
                              : (explode ? "FAKE_LEFTFAR_EXPLODE" : "FAKE_LEFTFAR");
  // The named entry is only the starting point; the clip played is its link number 1, and without
  // that link there is no feint.
  const Animation::Sequence* clip = linked(player, entry(player, name), 1);
  // The dribble test must come before the cast of the root below.
  if (!clip || !player->actor || !player->actor->IsDribbling()) return;
  auto* d0 = static_cast<Animation::DribbleInstance*>(player->actor->root);
  d0->SetNextClip(clip);
  // Blocks another feint for the clip's length. Started at tick 1000 with an end time of 24.5, it
  // blocks up to and including 1024.
  s.feintBlockedUntil = now() + static_cast<std::int32_t>(clip->GetEndTime());
}
