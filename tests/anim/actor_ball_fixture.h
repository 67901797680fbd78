// A stand-in for the match core's ball, for the actor tests only: a ball that
// keeps the ball services' contract (prediction by ticks, landings, kicks to a
// point arriving after a number of ticks, passes, launches, placement, the
// kick serial) with simple physics, and records every call it is given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "anim/actor_ball.h"

namespace Animation {
class KOVAActor;
}

// The match core's player record as far as the tests need one.
struct PlayerRecord {
  Animation::KOVAActor* actor = nullptr;
  int id = 0;
};

namespace actortest {

struct BallCall {
  std::string what;  // "kick", "pass", "launch", "place", "touch", "owner"
  float point[3];
  int ticks;
  float value;
  PlayerRecord* player;
};

class StandInBall {
 public:
  static constexpr float kGravity = 0.3f;
  static constexpr float kRestitution = 0.5f;
  static constexpr float kRolling = 0.97f;
  static constexpr int kPredicted = 480;
  static constexpr std::uint32_t kAtRest = 0x4000000;

  StandInBall();
  ~StandInBall();

  // Installs the services (the actor layer then calls this ball).
  void Install();
  // One tick of flight.
  void Step();
  void SetState(const float position[3], const float velocity[3]);
  const float* Position() const { return pos_; }
  const float* Velocity() const { return vel_; }
  void SetFlags(bool ownerWanted, bool noTrapScan) {
    ownerWanted_ = ownerWanted;
    noTrapScan_ = noTrapScan;
  }
  std::uint32_t KickSerial() const { return serial_; }
  // A kick from outside (a new serial).
  void Kick(const float velocity[3]);

  std::vector<BallCall> calls;
  int Count(const std::string& what) const;

  // The service implementations.
  bool predict(int ticks, float out[3], std::uint32_t* flags) const;
  int countLandings(int ticks) const;
  static int ticksToLanding(float height, float verticalSpeed, int count);
  void kickToPoint(PlayerRecord* player, const float point[3], int ticks);
  void passToPoint(PlayerRecord* player, const float point[3], int ticks);
  void launch(float vx, float vy, float vz, const float spin[3], float heading);
  void place(const float point[3]);
  void read(Animation::BallView* out) const;
  float maxHeight() const;

 private:
  struct Sample {
    float p[3];
    float v[3];
    int landings;
    bool rest;
  };
  static void advance(Sample* s);
  void repredict();
  void setLaunch(const float v[3]);

  float pos_[3] = {0.0f, 0.0f, 0.0f};
  float vel_[3] = {0.0f, 0.0f, 0.0f};
  float launch_[3] = {0.0f, 0.0f, 0.0f};
  float spin_[3] = {0.0f, 0.0f, 0.0f};
  float heading_ = 0.0f;
  std::uint32_t serial_ = 0;
  bool ownerWanted_ = false;
  bool noTrapScan_ = false;
  std::vector<Sample> prediction_;
};

// The ball the installed services talk to.
StandInBall* CurrentBall();

}  // namespace actortest
