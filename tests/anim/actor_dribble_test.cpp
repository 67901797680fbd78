// The dribble against the stand-in ball: steering and replans, the touch
// choice, the reach search, a run of touches with the kicks the plans ask for,
// touch clips on turns, the stop, high balls met by traps and delayed
// touches; the touch and trap tables and their look-ups.
#include "actor_fixture.h"

namespace actortest {
namespace {

// What the two dribble callbacks have reported so far. The counters and the clip names build up
// over a test, while point, heading and tick hold just the newest plan, so a test that needs an
// older plan must copy the log before the next tick.
struct PlanLog {
  int touches = 0;
  int plans = 0;
  float point[3] = {0, 0, 0};
  float heading = 0.0f;
  int tick = 0;
  std::vector<std::string> clips;
};

// The callbacks are plain functions with no context of their own, so the log they write to is a
// function-local static. It outlives each test, and DribbleTest::SetUp has to clear it.
PlanLog& plans() {
  static PlanLog log;
  return log;
}

void onTouch(DribbleInstance*, PlayerRecord*) { ++plans().touches; }

// Overwrites the previous plan with the new one and keeps the clip's name when the plan comes with
// a clip.
void onPlan(DribbleInstance*, PlayerRecord*, const float point[3], float heading, int tick, SequenceInstance** clip) {
  PlanLog& l = plans();
  ++l.plans;
  std::memcpy(l.point, point, sizeof l.point);
  l.heading = heading;
  l.tick = tick;
  // The plan may carry no clip, or an instance of another kind; the type check must come before
  // the cast, since sequence exists on a ClipInstance.
  if (*clip && (*clip)->GetType() == kInstanceClip)
    l.clips.push_back(static_cast<ClipInstance*>(*clip)->sequence->name);
}

// Adds to ActorTest one player, one actor and the plan log. Tests either play the dribble on the
// actor through Dribble(), or hold a bare instance themselves with AddRef and Release.
class DribbleTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    plans() = PlanLog();
  }

  // An actor at the origin facing +z, dribbling from a run, the ball ahead.
  DribbleInstance* Dribble(float speed, float target, const float ball[3], const float velocity[3]) {
    // The ball is installed and set in motion before the dribble starts, because starting may
    // already plan a touch from the ball's predicted path.
    Ball().SetState(ball, velocity);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    actor_ = MakeActor(origin, 0.0f);
    player_.actor = actor_;
    // The returned pointer is borrowed: no reference is taken here, so it is good while the actor
    // goes on playing the instance. Tests must not release it.
    auto* d = NewInstance<DribbleInstance>(speed, target, 0.0f, onTouch, onPlan, &player_, bank_, &playback_);
    EXPECT_NE(d, nullptr);
    actor_->Play(d, 0.0f, 4.0f, nullptr, 0, 0);
    d->SetTargetSpeed(target);
    d->SetTargetDirection(0.0f);
    return d;
  }

  // Each pass is a full match tick of the fixture: the actor's transition pass, one step of the
  // ball, then the actor's decision pass.
  void Run(int ticks) {
    for (int t = 0; t < ticks; ++t) Tick(actor_);
  }

  // The sequence of the clip playing now, or null while a move group is running. GetCurrentChild
  // hands out a reference, which is released here; the sequence can still be returned because it
  // is an entry of the bank, not of the instance.
  const Sequence* CurrentClip(DribbleInstance* d) const {
    SequenceInstance* c = nullptr;
    d->GetCurrentChild(&c);
    const Sequence* s = c && c->GetType() == kInstanceClip ? static_cast<ClipInstance*>(c)->sequence : nullptr;
    SequenceInstance::Release(c);
    return s;
  }

  // Not freed here: MakeActor also puts the actor in the fixture's list, and TearDown destroys
  // those.
  KOVAActor* actor_ = nullptr;
  PlayerRecord player_;
};

// Works on an instance that no actor plays, with no callbacks and no player, so the setters can be
// checked without a tick changing anything in between.
TEST_F(DribbleTest, TheTaskSteersItAndOnlyRealChangesReplan) {
  auto* d = NewInstance<DribbleInstance>(4.0f, 3.0f, 0.2f, nullptr, nullptr, nullptr, bank_, &playback_);
  d->AddRef();
  EXPECT_FLOAT_EQ(d->minSpeed, 5.0f) << "never below 5 from a speed";
  EXPECT_FLOAT_EQ(d->targetDirection, 0.5f);
  EXPECT_EQ(d->skillTier, 2);
  EXPECT_EQ(d->touchTier, 2);
  EXPECT_EQ(d->speedClass, 1);
  EXPECT_EQ(d->moveGroup, Group("DRIBBLE_MOVEGROUP"));
  ASSERT_NE(d->runChild, nullptr);
  // kNeverEnds stands for "none" in these three fields: no touch planned, no trap pending, no cap
  // on the speed.
  EXPECT_EQ(d->ticksToTouch, kNeverEnds);
  EXPECT_EQ(d->pendingTrapTime, kNeverEnds);
  EXPECT_EQ(d->speedCap, kNeverEnds);
  EXPECT_EQ(d->GetType(), kInstanceDribble);
  EXPECT_EQ(d->GetTimeRemaining(), kNeverEnds);
  struct Case {
    float direction;
    bool replans;
  };
  // Angles are in turns and the order matters. 4 degrees off 0.5 is ignored; 6 degrees is taken,
  // which makes the target about 0.5167. Then -0.49 is the same direction as 0.51, only 2.4
  // degrees from that target, so it is ignored although the plain numbers lie a whole turn apart.
  const Case cases[] = {{0.5f + 4.0f / 360.0f, false}, {0.5f + 6.0f / 360.0f, true}, {-0.49f, false}};
  for (const Case& c : cases) {
    float before = d->targetDirection;
    d->replan = false;
    d->SetTargetDirection(c.direction);
    EXPECT_EQ(d->replan, c.replans) << c.direction;
    // An ignored direction must leave the stored one as it was. Later requests are then still
    // measured from the last accepted direction, so a slow drift in small steps does bring a
    // replan in the end.
    EXPECT_FLOAT_EQ(d->targetDirection, c.replans ? c.direction : before);
  }
  d->replan = false;
  // Speed has a dead band too: a change of 0.0005 is dropped and the old 3.0 kept, while 0.5
  // counts as a real change.
  d->SetTargetSpeed(3.0005f);
  EXPECT_FALSE(d->replan);
  EXPECT_FLOAT_EQ(d->targetSpeed, 3.0f);
  d->SetTargetSpeed(3.5f);
  EXPECT_TRUE(d->replan);
  // Group changes replace the run child with an 8-tick cross-fade.
  MoveGroupInstance* run = d->runChild;
  d->SetDribble2Blend(0.8f);
  EXPECT_EQ(d->moveGroup, Group("DRIBBLE2_MOVEGROUP"));
  EXPECT_NE(d->runChild, run);
  EXPECT_FLOAT_EQ(d->mixer->current->duration, 8.0f);
  // The sign of the second argument picks the side, positive for left. A jostle also moves the
  // dribble to speed class 3; ending it must restore both class 1 and the group chosen by the
  // earlier blend of 0.8, not the first group.
  d->SetJostle(true, 1.0f);
  EXPECT_EQ(d->moveGroup, Group("DRIBBLE_JOSTLE_LEFT_MG"));
  EXPECT_EQ(d->speedClass, 3);
  d->SetJostle(true, -1.0f);
  EXPECT_EQ(d->moveGroup, Group("DRIBBLE_JOSTLE_RIGHT_MG"));
  d->SetJostle(false, 0.0f);
  EXPECT_EQ(d->moveGroup, Group("DRIBBLE2_MOVEGROUP"));
  EXPECT_EQ(d->speedClass, 1);
  // A clone is a plain copy of what plays most.
  d->mixer->Advance(8.0f);
  SequenceInstance* clone = nullptr;
  d->Clone(&clone);
  ASSERT_NE(clone, nullptr);
  ASSERT_NE(AsMoveGroupInstance(clone), nullptr);
  EXPECT_EQ(AsMoveGroupInstance(clone)->GetMoveGroup(), Group("DRIBBLE2_MOVEGROUP"));
  // The clone takes the speed and phase given to the constructor, 4 and 0.2, and not the raised
  // minimum speed of 5.
  EXPECT_FLOAT_EQ(clone->GetSpeed(), 4.0f);
  EXPECT_FLOAT_EQ(AsMoveGroupInstance(clone)->GetPhase(), 0.2f);
  SequenceInstance::Release(clone);
  // With the clone and the dribble released, the pool must be empty. This catches a leaked
  // reference to any run child replaced by the group changes above.
  SequenceInstance::Release(d);
  EXPECT_EQ(SequenceInstanceMemPool::Global()->InUse(), 0u);
}

// Recomputes each choice from the same random number and compares it with DrawTouchChoice. The
// four columns are: short touch, short knock-on, long touch, long knock-on.
TEST_F(DribbleTest, TheTouchChoiceFollowsItsTableAndTierThreeNeverKnocksOnLong) {
  auto* d = NewInstance<DribbleInstance>(4.0f, 3.0f, 0.0f, nullptr, nullptr, nullptr, bank_, &playback_);
  d->AddRef();
  // Running totals out of 10000, one row per tier. The choice is the first column whose total is
  // at least the draw: at tier 2 a draw of 4000 passes 2000 and stops at 6000, which is column 1,
  // a short knock-on.
  const int cumulative[4][4] = {
      {0, 2000, 6000, 10000}, {1000, 4000, 8000, 10000}, {2000, 6000, 9000, 10000}, {5000, 8000, 10000, 10000}};
  for (int tier = 0; tier < 4; ++tier) {
    d->SetTouchTier(tier);
    int counts[4] = {0, 0, 0, 0};
    for (int k = 0; k < 2000; ++k) {
      // The state is saved and put back around the test's own draw, so DrawTouchChoice gets the
      // same number. This holds as long as its choice rests on the first number it draws.
      SimRandomState s = MATH_getSimRandomState();
      int r = static_cast<int>(MATH_simRandom() % 10001u);
      MATH_setSimRandomState(s);
      // Just a starting value: draws run from 0 to 10000 and every row ends in 10000, so the loop
      // finds a column each time.
      int expected = 3;
      for (int i = 0; i < 4; ++i)
        if (cumulative[tier][i] >= r) {
          expected = i;
          break;
        }
      bool shortTouch = false, knockOn = false;
      d->DrawTouchChoice(&shortTouch, &knockOn);
      EXPECT_EQ(shortTouch, expected <= 1);
      EXPECT_EQ(knockOn, expected == 1 || expected == 3);
      ++counts[expected];
    }
    if (tier == 3) {
      // Row 3 reaches 10000 in its third column already, so no draw can get as far as the fourth.
      EXPECT_EQ(counts[3], 0) << "a long knock-on is never drawn at tier 3";
    }
    if (tier == 2) {
      // Column 1 of tier 2 spans 6000 - 2000 = 4000 of 10000, which is 800 of the 2000 draws. The
      // fixture seeds the generator with a fixed value, so the count repeats from run to run.
      EXPECT_NEAR(counts[1], 800, 120);
    }
  }
  SequenceInstance::Release(d);
}

TEST_F(DribbleTest, TheReachSearchSkipsTheTicksTheBallIsAlreadyInReach) {
  // A ball 10 ahead, rolling away at 8 and slowing: in reach at first, then
  // out, then caught up with by a figure running at 5.
  const float ball[3] = {0.0f, 0.0f, 10.0f}, velocity[3] = {0.0f, 0.0f, 8.0f};
  DribbleInstance* d = Dribble(5.0f, 5.0f, ball, velocity);
  d->FindReachTick();
  ASSERT_TRUE(d->reachable);
  int firstOut = -1;
  // Checks the search by brute force: walks the ticks up to the answer, notes the first one out of
  // reach, and demands that no tick between that one and the answer is within reach.
  for (int i = 0; i <= d->reachTick; ++i) {
    float b[3];
    BallPredictPosition(i, true, b);
    // In reach means that the ground distance from the figure's present place to the predicted
    // ball, less what the figure can run in i ticks, is at most 25. At tick 0 that is 10 - 0, so
    // this ball starts in reach. Dist leaves out the height.
    bool within = Dist(d->GetPosition(), b) - d->PredictRun(static_cast<float>(i)).distance <= 25.0f;
    if (!within && firstOut < 0) firstOut = i;
    if (i < d->reachTick && firstOut >= 0) {
      EXPECT_FALSE(within) << i;
    }
    if (i == d->reachTick) {
      EXPECT_TRUE(within);
    }
  }
  EXPECT_GT(firstOut, 0) << "in reach at the start";
  EXPECT_GT(d->reachTick, firstOut);
  EXPECT_FLOAT_EQ(d->GetTicksToTouch(), static_cast<float>(d->reachTick) - d->elapsed);
  // A ball at rest at the feet is never out of reach: no reach tick.
  const float still[3] = {0.0f, 0.0f, 0.0f}, feet[3] = {0.0f, 0.0f, 12.0f};
  // From 12 away the remaining distance starts below 25 and the run can only take more off it, so
  // the ball never leaves reach. The search wants a return into reach, which is why reachable is
  // false here even though the ball is close.
  Ball().SetState(feet, still);
  d->FindReachTick();
  EXPECT_FALSE(d->reachable);
}

// Plays 400 ticks with a quarter turn ordered at tick 150, and ties together the three records of
// a touch: the plan logged before it, the kick the ball received and the touch callback.
TEST_F(DribbleTest, ARunTouchesTheBallWhereItsPlansSayAndKeepsIt) {
  const float ball[3] = {0.0f, 0.0f, 20.0f}, velocity[3] = {0.0f, 0.0f, 6.0f};
  DribbleInstance* d = Dribble(5.0f, 6.0f, ball, velocity);
  std::size_t seen = 0;
  float farthest = 0.0f;
  for (int t = 0; t < 400; ++t) {
    if (t == 150) d->SetTargetDirection(0.25f);
    // The copy must be taken before the tick. A touch makes the next plan within the same tick and
    // overwrites the log, while the kick follows the plan that was in force until then.
    PlanLog before = plans();
    Tick(actor_);
    // The index runs on across ticks, so each recorded call is compared once, with the plan of its
    // own tick.
    for (; seen < Ball().calls.size(); ++seen) {
      const BallCall& c = Ball().calls[seen];
      if (c.what != "kick") continue;
      EXPECT_EQ(c.player, &player_);
      EXPECT_FLOAT_EQ(c.point[0], before.point[0]) << t;
      EXPECT_FLOAT_EQ(c.point[2], before.point[2]) << t;
      EXPECT_EQ(c.ticks, before.tick) << t;
    }
    farthest = std::fmax(farthest, Dist(actor_->BodyPosition(), Ball().Position()));
  }
  EXPECT_GE(Ball().Count("kick"), 8);
  EXPECT_EQ(plans().touches, Ball().Count("kick"));
  EXPECT_EQ(Ball().Count("touch"), plans().touches) << "every touch records kind 30";
  for (const BallCall& c : Ball().calls)
    if (c.what == "touch") {
      EXPECT_EQ(c.value, 30.0f);
    }
  EXPECT_LT(farthest, 140.0f) << "the ball stays with its player";
  EXPECT_EQ(d->touchCount, plans().touches);
  // The quarter turn was taken with touch clips of the fast class (octant 1, twice over).
  int turns = 0;
  // rfind with position 0 matches at the start of the string only, so this counts the names
  // beginning with that prefix.
  for (const std::string& c : plans().clips) turns += c.rfind("TOUCH_C2_O1", 0) == 0;
  EXPECT_GE(turns, 1);
  EXPECT_NEAR(WrapAngle(d->heading - 0.25f), 0.0f, 0.05f);
  EXPECT_TRUE(actor_->IsDribbling());
  // GetDribbleInstance hands out a reference, which has to be released or the instance would
  // outlive the actor.
  SequenceInstance* same = actor_->GetDribbleInstance();
  EXPECT_EQ(same, static_cast<SequenceInstance*>(d));
  SequenceInstance::Release(same);
}

// Follows one touch clip from its first tick to the kick and back into the run.
TEST_F(DribbleTest, ATouchClipMeetsTheBallAtItsContactTick) {
  const float ball[3] = {0.0f, 0.0f, 20.0f}, velocity[3] = {0.0f, 0.0f, 6.0f};
  DribbleInstance* d = Dribble(5.0f, 6.0f, ball, velocity);
  Run(60);
  d->SetTargetDirection(0.25f);
  const Sequence* clip = nullptr;
  // The clip starts when the plan calls for it, not when the direction is ordered, so this waits
  // up to 60 ticks and stops on the tick the clip becomes current.
  for (int t = 0; t < 60 && !clip; ++t) {
    Tick(actor_);
    clip = CurrentClip(d);
  }
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->category, 20);
  ContactRecord contact;
  ASSERT_TRUE(ReadContact(clip, &contact));
  EXPECT_FLOAT_EQ(d->ticksToTouch, contact.time);
  // The clip is chosen to turn the figure by the planned angle, so its own direction must equal
  // the planned heading less the present one.
  EXPECT_NEAR(WrapAngle(d->plannedHeading - d->heading), DirectionAngle(clip), 1e-5f);
  int kicks = Ball().Count("kick");
  int ticks = static_cast<int>(contact.time);
  // Stops one tick short of the contact to show that there is no early kick; the single tick after
  // it must bring exactly one.
  for (int t = 0; t < ticks - 1; ++t) Tick(actor_);
  EXPECT_EQ(Ball().Count("kick"), kicks);
  Tick(actor_);
  EXPECT_EQ(Ball().Count("kick"), kicks + 1) << "the touch comes at the contact tick";
  // The foot has the ball: the ball lies about the clip's reach from the figure.
  EXPECT_LT(Dist(actor_->BodyPosition(), Ball().Position()), 40.0f);
  // After the clip the run goes on.
  Run(20);
  EXPECT_NE(d->runChild, nullptr);
  EXPECT_EQ(d->touchClip, nullptr);
}

TEST_F(DribbleTest, SlowingDownEndsInTheStopClipWhichPlacesTheBall) {
  const float ball[3] = {0.0f, 0.0f, 20.0f}, velocity[3] = {0.0f, 0.0f, 5.0f};
  DribbleInstance* d = Dribble(4.5f, 4.5f, ball, velocity);
  Run(40);
  d->SetTargetSpeed(0.0f);
  // Wait for a tick without a planned touch, then roll the ball slowly just ahead.
  for (int t = 0; t < 60 && d->ticksToTouch < kNeverEnds; ++t) Tick(actor_);
  // The stop below is expected from a tick with no touch planned, so the test gives up here if the
  // wait ran out.
  ASSERT_EQ(d->ticksToTouch, kNeverEnds);
  const float* p = actor_->BodyPosition();
  // The ball goes 15 ahead of the figure along its heading. Headings are in turns, with 0 facing
  // +z, so x takes the sine and z the cosine.
  const float near[3] = {p[0] + 15.0f * MATH_sinRev(d->heading), 0.0f, p[2] + 15.0f * MATH_cosRev(d->heading)};
  const float slow[3] = {0.5f * MATH_sinRev(d->heading), 0.0f, 0.5f * MATH_cosRev(d->heading)};
  Ball().SetState(near, slow);
  Tick(actor_);
  const Sequence* stop = GetDribbleClips().slowToStand;
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(CurrentClip(d), stop);
  EXPECT_TRUE(d->stopping);
  EXPECT_FLOAT_EQ(d->minSpeed, 0.0f);
  int places = Ball().Count("place");
  Run(static_cast<int>(d->ticksToTouch));
  EXPECT_EQ(Ball().Count("place"), places + 1) << "the ball is put at rest at the touch";
  EXPECT_LT(actor_->body->GetSpeed(), 3.0f) << "the figure is slowing to a stand";
  EXPECT_LT(Length2D(Ball().Velocity()[0], Ball().Velocity()[2]), 1e-6f);
}

TEST_F(DribbleTest, AHighBallAfterATrapIsMetByAChestTrapInTheSlowClass) {
  // From the ground trap (it leaves at 3: class 0) with the ball dropping from 80.
  const float ball[3] = {0.0f, 80.0f, 40.0f}, still[3] = {0.0f, 0.0f, 0.0f};
  Ball().SetState(ball, still);
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  actor_ = MakeActor(origin, 0.0f);
  player_.actor = actor_;
  const Sequence* trap = GetDribbleClips().groundTrap;
  ASSERT_NE(trap, nullptr);
  // This constructor takes a clip instead of a speed and a target: the dribble carries on from
  // that clip, and its speed class comes from the speed at which the clip leaves.
  auto* d = NewInstance<DribbleInstance>(nullptr, trap, onTouch, onPlan, &player_, bank_, &playback_);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->speedClass, 0);
  EXPECT_EQ(d->touchSequence, trap);
  actor_->Play(d, 0.0f, 4.0f, nullptr, 0, 0);  // starts: plans with the touch choice
  EXPECT_EQ(plans().plans, 1);
  EXPECT_TRUE(d->highBall);
  EXPECT_EQ(d->pendingTrapClip, GetDribbleClips().chestTrap);
  ContactRecord chest;
  ReadContact(d->pendingTrapClip, &chest);
  // The chest clip has to start ahead of the touch by its own contact time, so that its contact
  // falls on the tick planned for the ball.
  EXPECT_FLOAT_EQ(d->pendingTrapTime, static_cast<float>(d->touchTick) + d->ticksToTouch - chest.time);
  EXPECT_FLOAT_EQ(d->minSpeed, 0.0f) << "class 0 with a trap pending";
  EXPECT_FLOAT_EQ(d->speedCap, d->plannedSpeed);
  // The chest trap starts when its time comes, and at its contact the ball is put at rest.
  int wait = static_cast<int>(d->pendingTrapTime);
  // pendingTrapClip is cleared once the clip starts, which ends the loop; the extra tick allows
  // for the fraction lost when the wait was cut to an integer.
  for (int t = 0; t < wait + 1 && d->pendingTrapClip; ++t) Tick(actor_);
  EXPECT_EQ(CurrentClip(d), GetDribbleClips().chestTrap);
  EXPECT_TRUE(d->stopping);
  int places = Ball().Count("place");
  for (int t = 0; t < static_cast<int>(chest.time); ++t) Tick(actor_);
  EXPECT_EQ(Ball().Count("place"), places + 1);
}

// Goes through the four touch tiers with a ball dropping from 90. The choice drawn for the plan
// decides whether the touch waits for the first or the second landing.
TEST_F(DribbleTest, AHighBallInARunIsTouchedWhenItLandsAsTheChoiceSays) {
  const Sequence* clip = Seq("TOUCH_C1_O0_A");  // leaves at 4.5: class 1
  for (int tier = 0; tier < 4; ++tier) {
    const float ball[3] = {0.0f, 90.0f, 60.0f}, velocity[3] = {0.0f, 0.5f, 1.0f};
    Ball().SetState(ball, velocity);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    KOVAActor* a = MakeActor(origin, 0.0f);
    auto* d = NewInstance<DribbleInstance>(nullptr, clip, onTouch, onPlan, nullptr, bank_, &playback_);
    ASSERT_NE(d, nullptr);
    // The tier selects the row of the choice table, so it must be set before both the trial draw
    // and the plan made by Play.
    d->touchTier = tier;
    // The draw the plan will make.
    SimRandomState s = MATH_getSimRandomState();
    // Draws the choice in advance and then puts the random state back, so Play repeats it. A
    // change that makes the plan draw another number first would break this agreement.
    bool shortTouch = false, knockOn = false;
    d->DrawTouchChoice(&shortTouch, &knockOn);
    MATH_setSimRandomState(s);
    a->Play(d, 0.0f, 4.0f, nullptr, 0, 0);
    EXPECT_TRUE(d->highBall);
    EXPECT_EQ(d->pendingTrapClip, nullptr);
    EXPECT_EQ(d->delayedTouch, !shortTouch) << tier;
    EXPECT_EQ(d->knockOn, knockOn) << tier;
    // A short touch is taken from the first landing on, a long one from the second. Knock-ons are
    // left out of the check below.
    int landing = StandInBall::ticksToLanding(90.0f, 0.5f, shortTouch ? 1 : 2);
    if (!knockOn) {
      EXPECT_GE(d->touchTick, landing) << tier;
    }
    // The touch is a pass to the touch point.
    int passes = Ball().Count("pass");
    for (int t = 0; t < 30 && Ball().Count("pass") == passes; ++t) Tick(a);
    ASSERT_EQ(Ball().Count("pass"), passes + 1);
    const BallCall* pass = nullptr;
    // Calls pile up over the four tiers, so the last pass in the list is the one just made.
    for (const BallCall& c : Ball().calls)
      if (c.what == "pass") pass = &c;
    EXPECT_FLOAT_EQ(pass->point[2], d->touchPoint[2]);
    EXPECT_EQ(pass->ticks, d->touchTick);
  }
}

TEST_F(DribbleTest, TouchAndTrapTablesAnswerTheirKeys) {
  int touches = 0, traps = 0;
  const KeyedClip* touch = TouchTable(&touches);
  const KeyedClip* trap = TrapTable(&traps);
  EXPECT_EQ(touches, 30);
  EXPECT_EQ(traps, touches + 2) << "every touch is a ball contact too, and the two traps";
  // Equal keys are allowed and sit side by side; the look-ups below answer with the first of such
  // a run.
  for (int i = 1; i < touches; ++i) EXPECT_LE(touch[i - 1].key, touch[i].key);
  for (int i = 1; i < traps; ++i) EXPECT_LE(trap[i - 1].key, trap[i].key);
  struct Case {
    bool knockOn;
    int cls;
    float angle, phase;
    const char* expected;
  };
  // The angle in turns times eight gives the octant, counted round from 0: 0.125 is octant 1 and
  // -0.25 is -2, hence 6. Phase 0 finds the A clips, 0.2 and 0.4 the B clips. The last two cases
  // have no clip under their key and must give null, not a neighbour.
  const Case cases[] = {
      {false, 2, 0.125f, 0.0f, "TOUCH_C2_O1_A"}, {false, 2, 0.125f, 0.4f, "TOUCH_C2_O1_B"},
      {false, 1, -0.25f, 0.4f, "TOUCH_C1_O6_B"}, {false, 3, 0.25f, 0.0f, "TOUCH_C3_O2_A"},
      {true, 2, 0.0f, 0.0f, "TOUCH_KO_O0_A"},    {false, 1, 0.5f, 0.2f, "TOUCH_C1_O4_B"},
      {false, 2, 0.25f, 0.0f, nullptr},          {false, 0, 0.0f, 0.0f, nullptr},
  };
  for (const Case& c : cases) {
    const Sequence* s = FindTouchClip(c.knockOn, c.cls, c.angle, c.phase);
    if (c.expected)
      EXPECT_EQ(s, Seq(c.expected)) << c.expected;
    else
      EXPECT_EQ(s, nullptr);
  }
  EXPECT_EQ(FindTrapClip(0x4, 3.0f, 0.0f, 0.0f), GetDribbleClips().chestTrap) << "the first of equal keys";
  EXPECT_EQ(FindTrapClip(0x4, 2.0f, 0.0f, 0.0f), nullptr) << "slower than 3 is another key";
  // Touches of classes 1 and 2 share a trap key; the first in the bank answers.
  EXPECT_EQ(FindTrapClip(0x2, 7.0f, 0.125f, 0.4f), Seq("TOUCH_C1_O1_B"));
  EXPECT_EQ(FindTrapClip(0x2, 4.5f, 0.125f, 0.0f), Seq("TOUCH_C1_O1_A"));
  EXPECT_NE(GetDribbleClips().slowToStand, nullptr);
}

// Four entries that differ only in the foot and side bits show the order of preference when
// several traps fit the same request.
TEST_F(DribbleTest, TrapsBySidePreferTheFootAndThenTheSide) {
  const std::uint32_t foot = 1u << 10, negate = 1u << 11, left = 1u << 12, right = 1u << 13;
  tools::AlBank source = ActorBankSource([&](tools::AlBank& bank) {
    auto add = [&](const char* name, std::uint32_t flags) {
      bank.entries.push_back(SeqEntry(name, "SHOTLO", 24, 20, 0x8 | flags));
    };
    add("SIDE_PLAIN", 0);                   // side 0, bit 10 clear
    add("SIDE_FOOT_RIGHT", foot | right);   // side +1
    add("SIDE_FOOT_LEFT", foot | left);     // side -1
    add("SIDE_NEG_RIGHT", negate | right);  // side -1 (negated), bit 10 clear
  });
  SequenceBank* bank = LoadBank(source);
  // Building again replaces the tables that SetUp made from the default bank, so the look-ups from
  // here on return entries of this bank.
  ASSERT_TRUE(BuildActorTables(bank));
  auto named = [&](const char* n) { return static_cast<const Sequence*>(bank->FindByName(n)); };
  EXPECT_FLOAT_EQ(TrapClipSide(named("SIDE_PLAIN")), 0.0f);
  EXPECT_FLOAT_EQ(TrapClipSide(named("SIDE_FOOT_RIGHT")), 1.0f);
  EXPECT_FLOAT_EQ(TrapClipSide(named("SIDE_FOOT_LEFT")), -1.0f);
  // The negate bit flips the sign given by the right bit, so +1 becomes -1.
  EXPECT_FLOAT_EQ(TrapClipSide(named("SIDE_NEG_RIGHT")), -1.0f);
  struct Case {
    bool mirror;
    float side;
    const char* expected;
  };
  // mirror asks for entries with bit 10 set. In the second case SIDE_NEG_RIGHT also has side -1
  // but lacks the bit, so SIDE_FOOT_LEFT wins; in the third the same two compete with mirror off,
  // and the result is the other way round.
  const Case cases[] = {
      {true, 1.0f, "SIDE_FOOT_RIGHT"},   // the foot and the side: kept
      {true, -1.0f, "SIDE_FOOT_LEFT"},   // the foot first, then the side among the feet
      {false, -1.0f, "SIDE_NEG_RIGHT"},  // no foot bit: the side decides
      {false, 0.0f, "SIDE_PLAIN"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindTrapClipBySide(0x8, 0.0f, 0.0f, c.mirror, c.side), named(c.expected)) << c.expected;
  EXPECT_EQ(FindTrapClipBySide(0x10, 0.0f, 0.0f, false, 0.0f), nullptr);
}

// Adds many entries of each kind to show that the tables have no small fixed limit and drop
// nothing.
TEST_F(DribbleTest, TablesHoldEveryQualifyingEntryOfALargeBank) {
  tools::AlBank source = ActorBankSource([](tools::AlBank& bank) {
    for (int i = 0; i < 70; ++i) {
      tools::AlEntry e = SeqEntry("MANY_TOUCH_" + std::to_string(i), "SHOTLO", 24, 20, 0x2);
      e.properties = {tools::AlProperty::Words(27, 6, {0, 20})};
      bank.entries.push_back(e);
    }
    for (int i = 0; i < 100; ++i)
      bank.entries.push_back(SeqEntry("MANY_TRAP_" + std::to_string(i), "SHOTLO", 24, 20, 0x8));
    for (int i = 0; i < 45; ++i)
      bank.entries.push_back(SeqEntry("MANY_TURN_" + std::to_string(i), "TURN", 32, 1, 0x100000));
    for (int i = 0; i < 30; ++i) {
      tools::AlEntry e = SeqEntry("MANY_IDLE_" + std::to_string(i), "STAND", 32, 21, 0x4);
      e.properties = {tools::AlProperty::Words(38, 0, {1})};
      bank.entries.push_back(e);
    }
  });
  SequenceBank* bank = LoadBank(source);
  ASSERT_TRUE(BuildActorTables(bank)) << ActorTablesError();
  int touches = 0, traps = 0, turns = 0, idles = 0;
  TouchTable(&touches);
  TrapTable(&traps);
  StartTurnTable(&turns);
  IdleTable(&idles);
  EXPECT_EQ(touches, 30 + 70);
  // The added touches count as traps as well: the 32 of the default bank, 70 touches and 100 plain
  // traps make 202.
  EXPECT_EQ(traps, 32 + 70 + 100);
  EXPECT_EQ(turns, 10 + 45);
  EXPECT_EQ(idles, 4 + 30);
  // The hundred added traps share one key, so the first of them in the bank must answer; sorting
  // may not reorder equal keys.
  EXPECT_EQ(FindTrapClip(0x8, 0.0f, 0.0f, 0.0f), bank->FindByName("MANY_TRAP_0"));
}

}  // namespace
}  // namespace actortest
