// A spring net: a mass-spring cloth stepped by backward Euler, whose linear
// system (symmetric 3 x 3 blocks over the vertices and springs) is solved by
// conjugate gradients, and the goal net's model it is made from. Pinned
// vertices (inverse mass 0) never move.
#pragma once

#include <cstdint>
#include <vector>

struct NetVec3 {
  float x, y, z;
};

struct NetSpringDef {
  std::int16_t a, b;
  std::int32_t type;
};

// The goal net in its own frame (x across, y up, z from -128 at the back to 0
// on the goal line): 149 vertices, their inverse masses (42 pinned), 236
// springs (28 ropes of type 0, the mesh of type 1) and the render mesh of 256
// triangles (a vertex index and (u, v) a corner).
struct NetModel {
  std::vector<NetVec3> positions;
  std::vector<float> inverseMass;
  std::vector<NetSpringDef> springs;
  struct Corner {
    std::int16_t vertex;
    float u, v;
  };
  std::vector<Corner> corners;  // 768
};
const NetModel& NET_model();

class Springnet {
 public:
  struct Spring {
    std::int16_t a, b;  // a < b
    float base;
    std::int32_t aa, ab, ba, bb;  // positions of the four blocks
    std::int32_t type;
  };
  // Symmetric 3 x 3: xx, yy, zz, yz, xz, xy.
  struct Block {
    float m[6];
  };

  bool create(const NetVec3* positions, const float* inverseMass, int count, const NetSpringDef* springs,
              int springCount, const float* stiffness, const float* restFactor, int types, float damping, float drag);
  // One implicit step of h seconds (nothing for h <= 0). Returns (dv·dv)/h + v·v.
  // A vertex that is not finite afterwards puts the net back at rest (with one
  // message) and the step returns 0.
  float step(float h);
  // Pushes the six free vertices nearest to the contact.
  void applyContact(const float position[3], const float velocity[3]);
  void reset(const std::vector<NetVec3>& rest);
  const std::vector<NetVec3>& positions() const { return x_; }
  const std::vector<NetVec3>& velocities() const { return v_; }
  int springCount() const { return static_cast<int>(springs_.size()); }
  const Spring& spring(int i) const { return springs_[static_cast<std::size_t>(i)]; }
  // The iterations the last solve took (tests).
  int lastIterations() const { return lastIterations_; }
  // Solves A dv = b by conjugate gradients over the current system (tests).
  void solve(const std::vector<NetVec3>& b, std::vector<NetVec3>* dv);
  void setSystem(const std::vector<Block>& a) { A_ = a; }
  const std::vector<std::pair<std::int16_t, std::int16_t>>& pairs() const { return pairs_; }
  void setRest(const std::vector<NetVec3>& rest) { rest_ = rest; }

 private:
  void multiply(const std::vector<Block>& blocks, const std::vector<NetVec3>& in, std::vector<NetVec3>* out) const;

  std::vector<NetVec3> x_, v_, f_;
  std::vector<float> inverseMass_;
  std::vector<Spring> springs_;
  std::vector<float> stiffness_, restFactor_;
  float drag_ = 1.0f, damping_ = 3.0f;
  NetVec3 gravity_{0.0f, -125.0f, 0.0f};
  std::vector<std::pair<std::int16_t, std::int16_t>> pairs_;  // sorted by row, then column
  std::vector<std::int32_t> diagonal_;
  std::vector<Block> dfdx_, dfdv_, A_;
  std::vector<NetVec3> rest_;
  int lastIterations_ = 0;
  bool warned_ = false;
};
