/*
 * Lays out a goal net on a 32-unit grid once, then moves such a net through time. create copies
 * vertices and springs and works out which 3 x 3 blocks of the sparse matrices each spring
 * touches; pairs_ names the row and column of a block, and the matrix arrays share that index.
 * step fills those blocks from the current positions and velocities, has solve find the velocity
 * change, and moves the vertices with it. applyContact and reset alter positions and velocities
 * directly between steps. create has to succeed before stepping.
 */
#include "scene/modules/springnet.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/print.h"

namespace {

// Grid spacing of the model, and also the natural length create gives to a spring.
constexpr float kGrid = 32.0f;

// Fixed points are the ground outline, the front edge at z = 0 and the two upper back corners. The
// exact float comparisons work because the model's coordinates are multiples of 32, which a float
// holds exactly.
bool pinned(const NetVec3& p) {
  return p.y == 0.0f || p.z == 0.0f || (p.y == 128.0f && p.z == -128.0f && std::fabs(p.x) == 192.0f);
}

// A rope: the back's vertical corner edges and the roof's back and side edges.
bool ropeEdge(const NetVec3& a, const NetVec3& b) {
  // buildModel passes pairs one grid step apart, so these tests pick 8 edges on the two upright
  // corners, 12 along the roof's back and 8 along its sides, 28 in all.
  auto backCorner = [](const NetVec3& p) { return std::fabs(p.x) == 192.0f && p.z == -128.0f; };
  auto roofBack = [](const NetVec3& p) { return p.y == 128.0f && p.z == -128.0f; };
  auto roofSide = [](const NetVec3& p) { return p.y == 128.0f && std::fabs(p.x) == 192.0f; };
  return (backCorner(a) && backCorner(b) && a.x == b.x) || (roofBack(a) && roofBack(b)) ||
         (roofSide(a) && roofSide(b) && a.x == b.x);
}

NetModel buildModel() {
  NetModel m;
  auto add = [&](float x, float y, float z) { m.positions.push_back({x, y, z}); };
  // The ground outline runs along one side, the back and the other side. The later loops start one
  // step in, so the two back corners are added once: 5 + 12 + 4 = 21 vertices.
  for (float z = -128.0f; z <= 0.0f; z += kGrid) add(-192.0f, 0.0f, z);
  for (float x = -160.0f; x <= 192.0f; x += kGrid) add(x, 0.0f, -128.0f);
  for (float z = -96.0f; z <= 0.0f; z += kGrid) add(192.0f, 0.0f, z);
  // The roof is a full 13 x 5 sheet, 65 vertices, and includes the top edges of the back and
  // sides.
  for (float x = -192.0f; x <= 192.0f; x += kGrid)
    for (float z = -128.0f; z <= 0.0f; z += kGrid) add(x, 128.0f, z);
  // Three levels between ground and roof, with 5 + 5 + 11 vertices each. The back runs from 160 to
  // -160 because the side loops already placed its corners.
  for (float y = 32.0f; y <= 96.0f; y += kGrid) {
    for (float z = -128.0f; z <= 0.0f; z += kGrid) add(-192.0f, y, z);
    for (float z = 0.0f; z >= -128.0f; z -= kGrid) add(192.0f, y, z);
    for (float x = 160.0f; x >= -160.0f; x -= kGrid) add(x, y, -128.0f);
  }
  const int n = static_cast<int>(m.positions.size());
  for (const NetVec3& p : m.positions) m.inverseMass.push_back(pinned(p) ? 0.0f : 1.0f);
  // Finds a vertex index from its coordinates. The casts to int lose nothing on whole-number
  // coordinates, so the triangles below share the springs' vertices.
  std::map<std::tuple<int, int, int>, int> at;
  for (int i = 0; i < n; ++i)
    at[{static_cast<int>(m.positions[i].x), static_cast<int>(m.positions[i].y), static_cast<int>(m.positions[i].z)}] = i;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const NetVec3 &a = m.positions[i], &b = m.positions[j];
      // The sum of axis distances is 32 just for direct neighbours along one axis; a cell's
      // diagonal gives 64, so no diagonal springs arise.
      const float d = std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z);
      // A spring between two pinned vertices could move neither end, so it is left out.
      if (d != kGrid || (m.inverseMass[i] == 0.0f && m.inverseMass[j] == 0.0f)) continue;
      m.springs.push_back({static_cast<std::int16_t>(i), static_cast<std::int16_t>(j), ropeEdge(a, b) ? 0 : 1});
    }
  // The render mesh: two triangles a grid cell of the roof, the back and the
  // sides; (u, v) from the cell's place on its face, six repeats a unit.
  auto idx = [&](float x, float y, float z) {
    // at() throws if a cell names a corner that is not a vertex, so a change to the grid loops
    // must be matched in the cell loops.
    return static_cast<std::int16_t>(at.at({static_cast<int>(x), static_cast<int>(y), static_cast<int>(z)}));
  };
  auto cell = [&](NetVec3 p00, NetVec3 p10, NetVec3 p11, NetVec3 p01, float u0, float v0) {
    // One cell is 32 / 192 = 1/6 of a texture unit, so a cell's right edge has the same u as the
    // next cell's left edge.
    const float du = 1.0f / 6.0f, dv = 1.0f / 6.0f;
    const NetModel::Corner c00{idx(p00.x, p00.y, p00.z), u0, v0}, c10{idx(p10.x, p10.y, p10.z), u0 + du, v0},
        c11{idx(p11.x, p11.y, p11.z), u0 + du, v0 + dv}, c01{idx(p01.x, p01.y, p01.z), u0, v0 + dv};
    m.corners.insert(m.corners.end(), {c00, c10, c11, c00, c11, c01});
  };
  // 48 roof cells, 48 back cells and 32 side cells make 128 cells, or 768 corners.
  for (float x = -192.0f; x < 192.0f; x += kGrid)
    for (float z = -128.0f; z < 0.0f; z += kGrid)
      cell({x, 128, z}, {x + kGrid, 128, z}, {x + kGrid, 128, z + kGrid}, {x, 128, z + kGrid}, x / 192.0f, z / 192.0f);
  for (float x = -192.0f; x < 192.0f; x += kGrid)
    for (float y = 0.0f; y < 128.0f; y += kGrid)
      cell({x, y, -128}, {x + kGrid, y, -128}, {x + kGrid, y + kGrid, -128}, {x, y + kGrid, -128}, x / 192.0f, y / 192.0f);
  for (float side : {-192.0f, 192.0f})
    for (float z = -128.0f; z < 0.0f; z += kGrid)
      for (float y = 0.0f; y < 128.0f; y += kGrid)
        cell({side, y, z}, {side, y, z + kGrid}, {side, y + kGrid, z + kGrid}, {side, y + kGrid, z}, z / 192.0f,
             y / 192.0f);
  return m;
}

using Block = Springnet::Block;

// Runs over the length of a, so b must be at least as long.
float dot(const std::vector<NetVec3>& a, const std::vector<NetVec3>& b) {
  float s = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i].x * b[i].x + a[i].y * b[i].y + a[i].z * b[i].z;
  return s;
}

// Multiplies by the full symmetric matrix, reading each off-diagonal number twice.
NetVec3 apply(const Block& k, const NetVec3& v) {
  const float* m = k.m;  // xx, yy, zz, yz, xz, xy
  return {m[0] * v.x + m[5] * v.y + m[4] * v.z, m[5] * v.x + m[1] * v.y + m[3] * v.z,
          m[4] * v.x + m[3] * v.y + m[2] * v.z};
}

void addScaled(Block* out, const Block& k, float s) {
  for (int i = 0; i < 6; ++i) out->m[i] += s * k.m[i];
}

}  // namespace

const NetModel& NET_model() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const NetModel model = buildModel();
  return model;
}

// Copies its input, so the caller's arrays may go afterwards. The first check leaves an existing
// net untouched, but a bad spring is found after the vertices have been replaced; after a false
// result the net needs a successful create before use.
bool Springnet::create(const NetVec3* positions, const float* inverseMass, int count, const NetSpringDef* springs,
                       int springCount, const float* stiffness, const float* restFactor, int types, float damping,
                       float drag) {
  // Vertex indices are stored in 16 signed bits, hence the limit of 0x7FFF.
  if (!positions || !inverseMass || count <= 0 || count > 0x7FFF || springCount < 0 || types <= 0) return false;
  x_.assign(positions, positions + count);
  rest_ = x_;
  v_.assign(static_cast<std::size_t>(count), NetVec3{0, 0, 0});
  f_.assign(static_cast<std::size_t>(count), NetVec3{0, 0, 0});
  inverseMass_.assign(inverseMass, inverseMass + count);
  stiffness_.assign(stiffness, stiffness + types);
  restFactor_.assign(restFactor, restFactor + types);
  damping_ = damping;
  drag_ = drag;
  springs_.clear();
  for (int i = 0; i < springCount; ++i) {
    const NetSpringDef& d = springs[i];
    if (d.a < 0 || d.b < 0 || d.a >= count || d.b >= count || d.a == d.b || d.type < 0 || d.type >= types) return false;
    // The smaller index goes first. The base length is the grid spacing whatever the given
    // positions are, so a rest factor of 0.5 means a rest length of 16.
    springs_.push_back({std::min(d.a, d.b), std::max(d.a, d.b), kGrid, 0, 0, 0, 0, d.type});
  }
  std::sort(springs_.begin(), springs_.end(),
            [](const Spring& p, const Spring& q) { return p.a != q.a ? p.a < q.a : p.b < q.b; });
  pairs_.clear();
  // Pairing each vertex with itself guarantees a diagonal block in its row, even for a vertex
  // without springs.
  for (int i = 0; i < count; ++i) pairs_.push_back({static_cast<std::int16_t>(i), static_cast<std::int16_t>(i)});
  for (const Spring& s : springs_) {
    pairs_.push_back({s.a, s.b});
    pairs_.push_back({s.b, s.a});
  }
  // Sorting puts a row's blocks side by side with rising columns, which the walk in find depends
  // on.
  std::sort(pairs_.begin(), pairs_.end());
  diagonal_.assign(static_cast<std::size_t>(count), 0);
  for (std::size_t p = 0; p < pairs_.size(); ++p)
    if (pairs_[p].first == pairs_[p].second) diagonal_[static_cast<std::size_t>(pairs_[p].first)] = static_cast<std::int32_t>(p);
  // Each block of a spring: from the row's diagonal, walk to the column.
  auto find = [&](std::int16_t row, std::int16_t column) {
    // With columns 2, 5 and 9 in row 5, looking for 9 takes one step up from the diagonal. The
    // walk ends because both directions of the spring were added above. Two springs on the same
    // vertices reach the same entry, and its duplicate stays zero, so products still come out
    // right.
    std::int32_t p = diagonal_[static_cast<std::size_t>(row)];
    const int dir = column > row ? 1 : -1;
    while (pairs_[static_cast<std::size_t>(p)].second != column) p += dir;
    return p;
  };
  for (Spring& s : springs_) {
    s.aa = find(s.a, s.a);
    s.ab = find(s.a, s.b);
    s.ba = find(s.b, s.a);
    s.bb = find(s.b, s.b);
  }
  dfdx_.assign(pairs_.size(), Block{});
  dfdv_.assign(pairs_.size(), Block{});
  A_.assign(pairs_.size(), Block{});
  return true;
}

void Springnet::multiply(const std::vector<Block>& blocks, const std::vector<NetVec3>& in,
                         std::vector<NetVec3>* out) const {
  // Clears the output before reading the input, so the two must be different vectors.
  out->assign(in.size(), NetVec3{0, 0, 0});
  for (std::size_t p = 0; p < pairs_.size(); ++p) {
    const NetVec3 r = apply(blocks[p], in[static_cast<std::size_t>(pairs_[p].second)]);
    NetVec3& o = (*out)[static_cast<std::size_t>(pairs_[p].first)];
    o.x += r.x;
    o.y += r.y;
    o.z += r.z;
  }
}

// Starts from dv = 0 and stops once the squared residual is down to 1% of its start, a tenth in
// length, or after 100 rounds. A zero b ends at once with dv = 0. The method needs a symmetric
// system: pinned rows drop out because b is zero there, and the free vertices must share one
// inverse mass, as the goal net's do.
void Springnet::solve(const std::vector<NetVec3>& b, std::vector<NetVec3>* dv) {
  const std::size_t n = b.size();
  dv->assign(n, NetVec3{0, 0, 0});
  std::vector<NetVec3> r = b, d = b, q;
  float delta = dot(r, r);
  const float delta0 = delta;
  int it = 0;
  for (; it < 100 && delta > 0.01f * delta0; ++it) {
    multiply(A_, d, &q);
    const float dq = dot(d, q);
    // A converged or degenerate system: nothing more to gain.
    if (dq == 0.0f || !std::isfinite(dq)) break;
    const float alpha = delta / dq;
    for (std::size_t i = 0; i < n; ++i) {
      (*dv)[i].x += alpha * d[i].x;
      (*dv)[i].y += alpha * d[i].y;
      (*dv)[i].z += alpha * d[i].z;
      r[i].x -= alpha * q[i].x;
      r[i].y -= alpha * q[i].y;
      r[i].z -= alpha * q[i].z;
    }
    const float next = dot(r, r);
    if (delta == 0.0f) break;
    // The new direction keeps a share of the old one, so progress already made along earlier
    // directions is not undone.
    const float beta = next / delta;
    for (std::size_t i = 0; i < n; ++i) {
      d[i].x = r[i].x + beta * d[i].x;
      d[i].y = r[i].y + beta * d[i].y;
      d[i].z = r[i].z + beta * d[i].z;
    }
    delta = next;
  }
  lastIterations_ = it;
}

float Springnet::step(float h) {
  // The negated test also turns away an h that is not a number.
  if (!(h > 0.0f) || x_.empty()) return 0.0f;
  const std::size_t n = x_.size();
  // Springs add into shared blocks below, so last step's sums must go first.
  std::fill(dfdx_.begin(), dfdx_.end(), Block{});
  std::fill(dfdv_.begin(), dfdv_.end(), Block{});
  for (std::size_t i = 0; i < n; ++i) {
    f_[i] = {gravity_.x - drag_ * v_[i].x, gravity_.y - drag_ * v_[i].y, gravity_.z - drag_ * v_[i].z};
    Block& d = dfdv_[static_cast<std::size_t>(diagonal_[i])];
    // The drag force is -drag * v, so its derivative is -drag on the diagonal.
    d.m[0] -= drag_;
    d.m[1] -= drag_;
    d.m[2] -= drag_;
  }
  for (const Spring& s : springs_) {
    const NetVec3 &xa = x_[static_cast<std::size_t>(s.a)], &xb = x_[static_cast<std::size_t>(s.b)];
    const NetVec3 e{xa.x - xb.x, xa.y - xb.y, xa.z - xb.z};
    const float L = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
    if (!(L > 1e-6f)) continue;  // two vertices on one point: no direction to pull along
    const NetVec3 u{e.x / L, e.y / L, e.z / L};
    const NetVec3 &va = v_[static_cast<std::size_t>(s.a)], &vb = v_[static_cast<std::size_t>(s.b)];
    // The speed at which the spring lengthens, positive when its ends move apart.
    const float w = (va.x - vb.x) * u.x + (va.y - vb.y) * u.y + (va.z - vb.z) * u.z;
    const float k = stiffness_[static_cast<std::size_t>(s.type)];
    const float r = restFactor_[static_cast<std::size_t>(s.type)] * s.base;
    // Positive F pushes the ends apart. With stiffness 10, rest length 32, L = 40 and w = 0, F is
    // -80 and draws a towards b.
    const float F = k * (r - L) - damping_ * w;
    f_[static_cast<std::size_t>(s.a)].x += F * u.x;
    f_[static_cast<std::size_t>(s.a)].y += F * u.y;
    f_[static_cast<std::size_t>(s.a)].z += F * u.z;
    f_[static_cast<std::size_t>(s.b)].x -= F * u.x;
    f_[static_cast<std::size_t>(s.b)].y -= F * u.y;
    f_[static_cast<std::size_t>(s.b)].z -= F * u.z;
    // N = u uT; K = k (I - (r/L)(I - N)) + d (w/L)(I - N); D = d N.
    const Block N{{u.x * u.x, u.y * u.y, u.z * u.z, u.y * u.z, u.x * u.z, u.x * u.y}};
    const Block I{{1, 1, 1, 0, 0, 0}};
    Block IN;
    for (int c = 0; c < 6; ++c) IN.m[c] = I.m[c] - N.m[c];
    Block K, D;
    for (int c = 0; c < 6; ++c) {
      // K is minus the derivative of a's force by a's position. The change of w as the spring
      // turns is left out; that term is not symmetric in general and would not fit a Block. At
      // rest length with w = 0, K is k N, stiff along the spring alone.
      K.m[c] = k * (I.m[c] - (r / L) * IN.m[c]) + damping_ * (w / L) * IN.m[c];
      D.m[c] = damping_ * N.m[c];
    }
    addScaled(&dfdx_[static_cast<std::size_t>(s.aa)], K, -1.0f);
    addScaled(&dfdx_[static_cast<std::size_t>(s.bb)], K, -1.0f);
    addScaled(&dfdx_[static_cast<std::size_t>(s.ab)], K, 1.0f);
    addScaled(&dfdx_[static_cast<std::size_t>(s.ba)], K, 1.0f);
    addScaled(&dfdv_[static_cast<std::size_t>(s.aa)], D, -1.0f);
    addScaled(&dfdv_[static_cast<std::size_t>(s.bb)], D, -1.0f);
    addScaled(&dfdv_[static_cast<std::size_t>(s.ab)], D, 1.0f);
    addScaled(&dfdv_[static_cast<std::size_t>(s.ba)], D, 1.0f);
  }
  // Builds A = I - h W dfdv - h * h W dfdx, where W is the row's inverse mass. A pinned row has W
  // = 0 and stays the identity. This replaces a matrix given through setSystem.
  for (std::size_t p = 0; p < pairs_.size(); ++p) {
    Block& a = A_[p];
    a = pairs_[p].first == pairs_[p].second ? Block{{1, 1, 1, 0, 0, 0}} : Block{};
    const float im = inverseMass_[static_cast<std::size_t>(pairs_[p].first)];
    addScaled(&a, dfdv_[p], -h * im);
    addScaled(&a, dfdx_[p], -h * h * im);
  }
  std::vector<NetVec3> dxv, b(n), dv;
  multiply(dfdx_, v_, &dxv);
  for (std::size_t i = 0; i < n; ++i) {
    // A pinned vertex gets a zero right side, so its velocity change is zero.
    const float s = h * inverseMass_[i];
    b[i] = {s * (f_[i].x + h * dxv[i].x), s * (f_[i].y + h * dxv[i].y), s * (f_[i].z + h * dxv[i].z)};
  }
  solve(b, &dv);
  bool finite = true;
  for (std::size_t i = 0; i < n; ++i) {
    v_[i].x += dv[i].x;
    v_[i].y += dv[i].y;
    v_[i].z += dv[i].z;
    // Positions move with the velocity just updated, as backward Euler requires; the old velocity
    // would not match the system solved above.
    x_[i].x += h * v_[i].x;
    x_[i].y += h * v_[i].y;
    x_[i].z += h * v_[i].z;
    finite = finite && std::isfinite(x_[i].x) && std::isfinite(x_[i].y) && std::isfinite(x_[i].z);
  }
  if (!finite) {
    if (!warned_) PRINT_alert("net: a vertex left the numbers; the net is put back at rest\n");
    warned_ = true;
    reset(rest_);
    return 0.0f;
  }
  return dot(dv, dv) / h + dot(v_, v_);
}

void Springnet::applyContact(const float position[3], const float velocity[3]) {
  // The six free vertices nearest to the contact, a tie after the one taken first.
  std::vector<std::pair<float, int>> order;
  for (std::size_t i = 0; i < x_.size(); ++i) {
    // Pinned vertices are skipped, since a push would shift them for good.
    if (inverseMass_[i] == 0.0f) continue;
    const float dx = x_[i].x - position[0], dy = x_[i].y - position[1], dz = x_[i].z - position[2];
    order.push_back({dx * dx + dy * dy + dz * dz, static_cast<int>(i)});
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const std::pair<float, int>& p, const std::pair<float, int>& q) { return p.first < q.first; });
  for (int k = 0; k < 6 && k < static_cast<int>(order.size()); ++k) {
    // Weights fall from 1 to 1/6. For a velocity of 6 along x, the third nearest vertex has weight
    // 4/6, so it moves by 4 at once and gains a speed of 40.
    const float w = static_cast<float>(6 - k) / 6.0f;
    NetVec3& x = x_[static_cast<std::size_t>(order[static_cast<std::size_t>(k)].second)];
    NetVec3& v = v_[static_cast<std::size_t>(order[static_cast<std::size_t>(k)].second)];
    x.x += velocity[0] * w;
    x.y += velocity[1] * w;
    x.z += velocity[2] * w;
    v.x += 10.0f * velocity[0] * w;
    v.y += 10.0f * velocity[1] * w;
    v.z += 10.0f * velocity[2] * w;
  }
}

void Springnet::reset(const std::vector<NetVec3>& rest) {
  // A list of another length leaves the positions alone and just stops the motion, so setRest
  // needs one entry per vertex for step's recovery to work.
  if (rest.size() == x_.size()) x_ = rest;
  std::fill(v_.begin(), v_.end(), NetVec3{0, 0, 0});
}
