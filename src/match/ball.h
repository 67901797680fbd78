// The ball: one record, BallState, with its flight, its possession and its
// carried state.
//
// The ball never integrates physics in the open. Every launch (a kick, a throw,
// a placement) simulates the flight ahead into a ring of 480 predicted samples
// (ballpredict.h), and each tick the ball steps along that ring, so the ball
// that is played and every prediction of it are the same samples, on every
// machine that plays the same commands. A frame of simulated flight applies
// gravity, air drag and curve, bounces, rolling and bumpy ground, and meets the
// goal frame and nets, the pitch lines, the zones and the stadium's objects;
// what happened is written into the sample's flag word and the flight's event
// frames.
//
// Units: pitch units (48 to the yard), x across, y up (the ball's y is the
// height of its lowest point), z along the pitch; velocities in units per
// tick; headings in turns as atan2(x, z). A frame is one tick of simulated
// flight; the frames of a flight are numbered from 0, the first sample after
// the launch.
//
// Possession (who has the ball, who kicked it, how it was touched) lives in the
// same record and changes only through BALL_setOwner, BALL_releaseOwner and
// their kin below, which raise the possession events and feed the statistics.
#pragma once

#include <cstdint>

#include "platform/vecmath.h"

struct PlayerRecord;

constexpr int BALL_RING_SIZE = 480;
constexpr int BALL_DEFAULT_FRAMES = 180;
constexpr int BALL_EVENT_LIST = 20;
constexpr float BALL_RADIUS = 6.4f;
constexpr float BALL_REACH_HEIGHT = 120.0f;
constexpr float BALL_NO_HEADING = -999.9f;

// The flag word of a prediction sample.
constexpr std::uint32_t SAMPLE_OUT_OF_PITCH = 0x10;    // beyond a touch or goal line by more than the radius
constexpr std::uint32_t SAMPLE_GOAL = 0x20;            // with 0x10
constexpr std::uint32_t SAMPLE_BOUNCE = 0x40;          // ground contact
constexpr std::uint32_t SAMPLE_PENALTY_AREA = 0x80;
constexpr std::uint32_t SAMPLE_GOAL_AREA = 0x100;
constexpr std::uint32_t SAMPLE_NOT_RISING = 0x200;
constexpr std::uint32_t SAMPLE_REACH = 0x400;          // crossing the reach height, up or down
constexpr std::uint32_t SAMPLE_POST = 0x1000;
constexpr std::uint32_t SAMPLE_CROSSBAR = 0x2000;
constexpr std::uint32_t SAMPLE_OBJECT = 0x4000;        // a stadium object
constexpr std::uint32_t SAMPLE_STOP_BITS = 0xFF0000;   // caught by a net: stop kinds 1-8
constexpr std::uint32_t SAMPLE_IN_NET = 0x1000000;     // held inside a goal net
constexpr std::uint32_t SAMPLE_APEX = 0x2000000;
constexpr std::uint32_t SAMPLE_ON_GROUND = 0x4000000;  // rolling, at rest, or a hop too low to count
constexpr std::uint32_t SAMPLE_OUT_AFTER_GOAL = 0x8000000;
constexpr std::uint32_t SAMPLE_BUMP = 0x10000000;      // a bumpy-ground hop (with 0x20000000)
constexpr std::uint32_t SAMPLE_HOPPING = 0x20000000;   // in the air after a bumpy-ground hop
constexpr std::uint32_t SAMPLE_AT_REST = 0x40000000;
// Any of the frame's events (posts, bar, objects, nets).
constexpr std::uint32_t SAMPLE_EVENT_BITS = 0xFFF000;
// The stop bit of stop kind k (1-8).
constexpr std::uint32_t BALL_stopBit(int kind) { return 0x10000u << (kind - 1); }

// Ball flags.
constexpr std::uint32_t BALL_OUT_RECORDED = 0x1;      // cleared by the rules when play resumes
constexpr std::uint32_t BALL_GOAL_PREDICTED = 0x2;    // with 0x1
constexpr std::uint32_t BALL_GOAL_FOR_KICKER = 0x4;   // the goal is at the end the last kicker's team does not defend
constexpr std::uint32_t BALL_PLACED = 0x10;
constexpr std::uint32_t BALL_IN_HANDS = 0x20;
constexpr std::uint32_t BALL_LANDING_FIXED = 0x80;    // the kick fixed the landing point

// Net states.
constexpr std::int32_t NET_FREE = 0;
constexpr std::int32_t NET_LEAVING = 1;
constexpr std::int32_t NET_HELD = 2;

// Touch kinds of lastTouchKind.
constexpr std::int32_t TOUCH_ANIMATION = 30;  // throws, keeper distribution, animation-driven touches
constexpr std::int32_t TOUCH_FRAME = 64;      // the ball struck a post or the crossbar
constexpr std::int32_t TOUCH_DEFLECTION = 128;
constexpr std::int32_t TOUCH_SET_PIECE = 256;

// Kick flags of lastKickFlags.
constexpr std::uint32_t KICK_PASS = 0x2;
constexpr std::uint32_t KICK_SHOT = 0x2000;

struct PredictionSample {
  float point[3];  // the ball at the end of the frame
  std::uint32_t flags;
};

struct BallState {
  float sideSpin;  // as launched (curves the flight)
  float backSpin;  // slows the ball at its first full bounce
  float velocity[3];  // position minus previous position
  float groundSpeed;  // exact at a launch, then the octagonal estimate
  float apexHeight;  // -1 right after a launch until known, 0 on the ground
  std::int32_t landingFrame;  // -1 none
  std::int32_t ticksSinceLaunch;  // the ring's time origin
  std::int32_t reachFrame;  // first coming down through the reach height; -1 none
  std::int32_t launchCount;  // launches since match start
  PredictionSample ring[BALL_RING_SIZE];
  std::int32_t readSlot;  // the slot the next tick consumes
  std::int32_t writeSlot;  // the last predicted slot (-1 after a launch)
  std::int32_t freeFrames;  // slots that may still be predicted
  std::int32_t validFrames;  // predicted samples ahead of the ball
  std::int32_t launchTick;  // match frame counter at the launch
  std::int32_t simFrame;  // frames simulated since the launch
  std::int32_t firstEventFrame;  // first sample with any of 0xFFF000; -1 none
  std::int32_t netReleaseCountdown;
  std::int32_t netState;  // NET_FREE, NET_LEAVING, NET_HELD
  std::int32_t netFace;  // 1-8
  float launchPosition[3];
  float netAnchor[3];
  float netEntryPosition[3];
  // The simulation state of the flight (it survives a restart of the ring).
  float simVelocity[3];
  float simPosition[3];
  float simPrevPosition[3];
  float simAbsX, simAbsZ, simPrevAbsX, simPrevAbsZ;
  float simSideSpin;
  float simBackSpin;
  std::int32_t groundContacts;
  // Event frames, -1 until the event happens.
  std::int16_t objectHitFrame;
  std::int16_t restFrame;
  std::int16_t outOfPitchFrame;
  std::int16_t goalFrame;
  std::int16_t frameHitFrame;  // post or crossbar
  std::int16_t penaltyAreaFrame;
  std::int16_t reachCrossCount;
  std::int16_t bounceCount;
  std::int16_t apexCount;
  std::int16_t bounceFrames[BALL_EVENT_LIST];  // recorded bounces still ahead of the ball
  std::int16_t apexFrames[BALL_EVENT_LIST];
  float position[3];
  float previousPosition[3];
  float landingPoint[3];  // first landing (y = 0), or the kick's target
  float outOfPlayPosition[3];  // where the ball left play, z pushed 1 further out
  float reachPoint[3];
  float restartSpot[3];  // written by the rules and the referee
  PlayerRecord* lastKickerBySide[2];
  float radius;  // 6.4
  float travelHeading;  // kept when the ball stops
  Quat orientation;  // the ball's visual rotation
  Quat spin;  // applied per tick
  std::int32_t touchBase;
  // The re-aim of a bounce-aware pass at its first bounce (the kick solvers).
  float reaimTarget[3];
  std::int32_t reaimFrame;
  std::int32_t reaimGuard;  // the launchCount it belongs to
  // Surface and air tuning.
  float bounceCoeffXZ;
  float rollingCoeff;
  float bounceDamping;
  float nlBounceDampingSpeed;
  float lBounceDamping;
  float maxVelocityXZ;
  float maxVelocityY;
  float airResistanceXZ;
  float airResistanceY;
  float gravity;
  std::uint32_t currentFlags;  // of the sample the ball is at now
  std::int32_t possessionStartTick;
  std::int32_t outOfPlayState;  // 0 in play, 1 out, 2 held in a goal net
  std::int32_t outOfPlayKind;  // the stop kind 1-8, 0 none
  PlayerRecord* carrier;  // whose animation carries the ball
  std::int32_t lastKickType;
  std::uint32_t lastKickFlags;
  std::int32_t lastTouchKind;
  std::uint32_t flags;
  PlayerRecord* lastKicker;
  PlayerRecord* owner;
  PlayerRecord* controllingPlayer;
  PlayerRecord* lastOwner;
  PlayerRecord* previousLastOwner;
  std::int32_t lastPossessionSide;  // -1 after a restart
};

extern BallState g_ball;

// --- Events the ball raises (payloads; a player may always be none) ----------------

constexpr int EVENT_BALL_TAKEN = 27;
constexpr int EVENT_BALL_LET_GO = 28;
constexpr int EVENT_BALL_LET_GO_RULES = 50;
constexpr int EVENT_BALL_OUT = 55;
constexpr int EVENT_POST_HIT = 59;
constexpr int EVENT_CROSSBAR_HIT = 60;
constexpr int EVENT_BALL_BOUNCE = 62;
constexpr int EVENT_NET_STOP = 63;
constexpr int EVENT_NET_CAUGHT = 64;
constexpr int EVENT_POSSESSION_SIDE = 85;
constexpr int EVENT_THROUGH_ON_GOAL = 98;
constexpr int EVENT_THROUGH_ON_GOAL_END = 99;

// 27, 28, 50.
struct BallPlayerEvent {
  PlayerRecord* player;
};
// 85: zone flags 0x400 the new owner stands in the third his team defends,
// 0x800 (without 0x400) the previous owner stood in his own team's third,
// 0x1000 in play.
struct PossessionSideEvent {
  PlayerRecord* player;
  std::int32_t side;
  float position[3];
  std::uint32_t zoneFlags;
};
// 98.
struct ThroughOnGoalEvent {
  PlayerRecord* player;
  std::int32_t side;
};
// 55: the last owner, else the first team's goalkeeper, who may not exist.
struct BallOutEvent {
  PlayerRecord* player;
  float position[3];
};
// 59, 60: the last kicker of the last possessing side, -1 and none when unknown.
struct FrameHitEvent {
  std::int32_t side;
  PlayerRecord* player;
};
// 62.
struct BallBounceEvent {
  float position[3];
  PlayerRecord* lastOwner;
  float speed;
  float velocity[3];
};
// 63 (64 follows with no payload of its own).
struct NetStopEvent {
  float position[3];
  std::int32_t kind;
};

// --- State and flight --------------------------------------------------------------

// Clears the record (match initialisation).
void BALL_clear();
// Copies the tuning that match initialisation reads (speed limits, air, gravity).
void BALL_readMatchTuning();
// Match start: clears the attach and air-override state, the re-aim block, the
// launch count, the hands bit and the owners; radius 6.4; loads the surface
// tuning of the weather ("RAIN_" keys when "OPTIONS/WEATHER" is 1); builds the
// tables the ball needs.
void BALL_init();
float BALL_getRadius();
// The larger of the current height and the height at the next apex.
float BALL_getMaxHeight();
// Starts a flight from the current position. maxFrames -1 (any negative)
// predicts 180 frames, more than 480 predicts 480. headingTarget is the heading
// (turns) a spinless lofted ball curves toward, BALL_NO_HEADING for none.
void BALL_launch(float vx, float vy, float vz, float sideSpin, float backSpin, int maxFrames, float headingTarget);
// Puts the ball at rest on the point (placed, no spin, no kicker, in play) and
// launches it from there; the carrier stays only with keepCarrier.
void BALL_place(const float point[3], bool keepCarrier);
// While a cut-scene holds the ball (the tick then skips the ball step): its
// position, velocity, speed and spin as the cut-scene's ball model has them.
void BALL_setScriptState(const float position[3], const float velocity[3], float speed, float spin);
void BALL_setHeldFlag(bool on);
// Special free kicks: air and gravity for the flights that follow, until the
// override is withdrawn or the first event of a flight restores the tuning.
void BALL_setAirOverride(float airY, float airXZ, float gravity);
void BALL_clearAirOverride();
void BALL_restoreAirTuning();
// The velocity of the last launch (zero after a placement): the actor reads it.
const float* BALL_getLaunchVelocity();
// The per-tick step (the match tick, unless a script owns the ball).
void BALL_tick();
// The restart reset of every period start.
void BALL_resetForRestart();
// The carried ball, each tick before the ball against players: a carrier's
// clip holds the ball on a bone (properties 53 and 54, or the keeper's
// with-ball group); when nobody carries it, the ball against players runs.
void BALL_updateCarried();
// Attaches the ball to the bone of the player's actor at the offset (bone
// frame), the carrier kept.
void BALL_attachToBone(PlayerRecord* player, const float offset[3], int bone);
// True when the carried-ball step attached the ball in this tick.
bool BALL_attachedThisTick();

// --- Possession --------------------------------------------------------------------

// Gives the ball to the player (null only updates the hands flag and raises 27);
// inHands bit 0 sets the hands flag.
void BALL_setOwner(PlayerRecord* player, int inHands);
// The owner lets the ball go; true when the player was the owner.
bool BALL_releaseOwner(PlayerRecord* player, bool clearTeamPossession);
void BALL_setControllingPlayer(PlayerRecord* player);
// The owner becomes the carrier (his animation carries the ball).
void BALL_markCarrier(PlayerRecord* player);
void BALL_setLastKicker(PlayerRecord* player, std::uint32_t kickFlags);
std::int32_t BALL_setLastTouchKind(std::int32_t kind);
std::int32_t BALL_getLastTouchKind();

// The actor's ball services, filled with the functions above (match set-up).
void BALL_installActorServices();
void BALL_removeActorServices();
