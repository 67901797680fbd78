/*
 * Simulates one spring net after the ball strikes a goal net and draws it in both goals, swapping
 * it with the static net models. RMNET_matchStart builds and settles the net; a hit then stores a
 * contact, pushes the net and starts a countdown, which RMNET_tick runs down in live play and
 * RMNET_frame in a replay. The steps mark the shared state as changed, and RMNET_render copies the
 * vertices to the draw array before drawing. RMNET_init must have found the texture and made that
 * array, otherwise the net moves but is not drawn.
 */
#include "scene/modules/rmnet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "match/ball.h"
#include "match/matchevent.h"
#include "match/pitch.h"
#include "match/records.h"
#include "platform/config.h"
#include "platform/print.h"
#include "scene/core/scene_services.h"
#include "scene/core/scenevars.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_drawarray.h"
#include "scene/core/sgr_model.h"
#include "scene/core/sgrtex.h"
#include "scene/core/sgsm_frame.h"

namespace {

constexpr int kBallHitsNet = 63;
constexpr float kActiveSeconds = 5.0f;
constexpr float kTexScale = 6.0f;

struct Module {
  std::unique_ptr<Springnet> net;
  std::vector<NetVec3> rest;  // scaled once a process, then the settled positions
  // Keeps the scaling to one time: `rest` survives from match to match, so scaling it again at the
  // next start would enlarge the net.
  bool scaled = false;
  bool disabled = false;
  float active = 0.0f;
  std::int32_t lastTick = 0, lastSubTick = 0;
  NetContact contact{};
  bool changed = false;
  // Drawing.
  void* texture = nullptr;  // "nett" of the scene's pages
  SgrDrawArray* array = nullptr;
  std::vector<float> coordinates, uvs;
  std::vector<std::uint32_t> colours;
};
Module g;

// Falls back to 2760 while the pitch has no positive half length, so the goals still have a place.
float goalLine() { return g_pitch.halfLength > 0.0f ? g_pitch.halfLength : 2760.0f; }

// Asks for a full scene update when at least one of the two switches really changes, so calling
// this every frame with the same value costs nothing more.
void setEnable(std::int32_t value) {
  WvNet* n = g_sceneVars.net;
  if (value == 0 && (n[0].bEnable != 0 || n[1].bEnable != 0)) SGSM_requestFullUpdate();
  if (value != 0 && (n[0].bEnable == 0 || n[1].bEnable == 0)) SGSM_requestFullUpdate();
  n[0].bEnable = n[1].bEnable = value;
}

void applyRecorded(const NetContact& c) {
  if (g.net) g.net->applyContact(c.position, c.velocity);
}

// Leaves lastTick and the stored contact alone; a caller that jumps in time must set lastTick
// itself.
void resetNet() {
  if (g.net) g.net->reset(g.rest);
  g.changed = true;
  g.active = 0.0f;
}

// A picture's note of the net: the largest distance of a vertex from its
// rest position and whether the spring net was drawn in the frame, then
// where points of both nets at rest came on the screen ("netpoint x y goal
// <g>", goal 0 the one at negative z): the middles of the back's and the
// roof's cells, in front of the eye.
bool g_drawnThisFrame = false;
// The frame numbers date the drawn flag and the points, so netNotes can tell values left from an
// earlier frame.
std::uint32_t g_drawnFrame = 0;
std::uint32_t g_pointsFrame = 0;
std::vector<std::array<float, 3>> g_netPoints;  // goal, x, y

// Takes 12 steps across and 4 along, for a back and a roof cell in 2 goals: at most 192 points.
void sampleNetPoints() {
  g_netPoints.clear();
  g_pointsFrame = SGR_presentedFrames();
  float view[16];
  SGR_getViewMatrix(view);
  const float gl = goalLine();
  for (int goal = 0; goal < 2; ++goal) {
    const float side = goal == 0 ? -1.0f : 1.0f;
    for (float u = -176.0f; u <= 176.0f; u += 32.0f)
      for (float w = 16.0f; w < 128.0f; w += 32.0f) {
        // A back cell (across u, up w) and a roof cell (across u, back w).
        const float back[3] = {u * 1.0763178f, w * 1.07f, side * (gl + 128.0f)};
        const float roof[3] = {u * 1.0763178f, 128.0f * 1.07f, side * (gl + w)};
        for (const float* p : {back, roof}) {
          // View-space z is negative in front of the eye; a point at or behind it has no
          // meaningful projection.
          if (p[0] * view[2] + p[1] * view[6] + p[2] * view[10] + view[14] >= 0.0f) continue;
          float screen[4];
          SGR_projectToScreen(p, screen, 1);
          g_netPoints.push_back({static_cast<float>(goal), screen[0], screen[1]});
        }
      }
  }
}

std::string netNotes() {
  if (!g.net) return {};
  float largest = 0.0f;
  const std::vector<NetVec3>& x = g.net->positions();
  for (std::size_t i = 0; i < x.size() && i < g.rest.size(); ++i) {
    const float dx = x[i].x - g.rest[i].x, dy = x[i].y - g.rest[i].y, dz = x[i].z - g.rest[i].z;
    largest = std::max(largest, std::sqrt(dx * dx + dy * dy + dz * dz));
  }
  char line[96];
  std::snprintf(line, sizeof line, "net displaced %.2f drawn %d\n", static_cast<double>(largest),
                g_drawnThisFrame && g_drawnFrame == SGR_presentedFrames() ? 1 : 0);
  std::string out = line;
  if (g_pointsFrame != SGR_presentedFrames()) return out;
  for (const auto& p : g_netPoints) {
    std::snprintf(line, sizeof line, "netpoint %.1f %.1f goal %d\n", static_cast<double>(p[1]),
                  static_cast<double>(p[2]), static_cast<int>(p[0]));
    out += line;
  }
  return out;
}

// Expands the shared vertices to one entry per triangle corner, four floats each.
void writePositions() {
  if (!g.array || !g.net) return;
  const NetModel& m = NET_model();
  const std::vector<NetVec3>& x = g.net->positions();
  SGRDA_lock(g.array);
  for (std::size_t i = 0; i < m.corners.size(); ++i) {
    const NetVec3& p = x[static_cast<std::size_t>(m.corners[i].vertex)];
    float* o = &g.coordinates[i * 4];
    o[0] = p.x;
    o[1] = p.y;
    // Depth behind the goal line is negative in the simulation but positive in the drawn array,
    // hence the sign change.
    o[2] = -p.z;
    o[3] = 1.0f;
  }
  SGRDA_unlock(g.array);
}

}  // namespace

void RMNET_matchStart() {
  g.disabled = CONFIG_getInt("RMCONFIG_DATA/DISABLE_NET_PHYSICS") != 0;
  g.net.reset();
  g.active = 0.0f;
  g.lastTick = g_clock.frameCounter;
  g.lastSubTick = 0;
  g.contact = NetContact{};
  if (g.disabled) return;
  const NetModel& model = NET_model();
  if (!g.scaled) {
    g.rest = model.positions;
    for (NetVec3& p : g.rest) {
      p.x *= 1.0763178f;
      p.y *= 1.07f;
    }
    g.scaled = true;
  }
  const float stiffness[2] = {200.0f, 100.0f}, restFactor[2] = {-2.0f, 0.8f};
  g.net = std::make_unique<Springnet>();
  if (!g.net->create(g.rest.data(), model.inverseMass.data(), static_cast<int>(g.rest.size()), model.springs.data(),
                     static_cast<int>(model.springs.size()), stiffness, restFactor, 2, 3.0f, 1.0f)) {
    g.net.reset();
    return;
  }
  MATCHEVENT_register(kBallHitsNet, static_cast<int>(sizeof(NetStopEvent)), RMNET_onBallHitsNet);
  // Six steps, 5 seconds in total, let the net sag under its own springs before the settled shape
  // becomes the new rest. Later displacements and resets are measured from that shape.
  for (float h : {2.0f, 1.0f, 1.0f, 0.5f, 0.25f, 0.25f}) g.net->step(h);
  g.rest = g.net->positions();
  g.net->setRest(g.rest);
  g.net->reset(g.rest);
  g.changed = true;
}

void RMNET_matchEnd() { g.net.reset(); }

void RMNET_onBallHitsNet(int, const void* payload) {
  if (!g.net || !payload || g.disabled) return;
  // The match's net-stop payload is the ball's position and the stop kind; the
  // ball's velocity (per tick) is that of the ball record in this tick.
  NetStopEvent e;
  // The payload is an untyped pointer, so it is copied out rather than read through a cast.
  std::memcpy(&e, payload, sizeof e);
  float v[3] = {g_ball.velocity[0], g_ball.velocity[1], g_ball.velocity[2]};
  const float* p = e.position;
  const float gl = goalLine();
  NetContact c{};
  // Both goals map onto one net frame, with x mirrored for the goal at negative z. With a goal
  // line of 2760, a ball at z = 2800 or z = -2800 gives -40, that is 40 units into the net.
  if (p[2] < 0.0f) {
    c.position[0] = -p[0];
    c.position[2] = p[2] + gl;
    v[0] = -v[0];
  } else {
    c.position[0] = p[0];
    c.position[2] = gl - p[2];
    v[2] = -v[2];
  }
  c.position[1] = p[1];
  // A velocity that is not finite counts as 0, but a position that is not finite drops the hit
  // before the stored contact is touched.
  for (int k = 0; k < 3; ++k) c.velocity[k] = std::isfinite(v[k]) ? std::clamp(v[k], -50.0f, 50.0f) : 0.0f;
  for (int k = 0; k < 3; ++k)
    if (!std::isfinite(c.position[k])) return;
  c.tick = g_clock.frameCounter;
  g.contact = c;
  // The net is not reset first, so a second hit adds to the shape the first one left.
  applyRecorded(c);
  g.active = kActiveSeconds;
  g.changed = true;
  setEnable(0);
}

void RMNET_tick(std::int32_t tick) {
  if (!g.net) return;
  // Three ticks give 0.05 s. The lower bound keeps the step positive when the tick repeats or goes
  // back, the upper one limits a gap to 30 ticks.
  const float dt = std::clamp(static_cast<float>(tick - g.lastTick) / 60.0f, 1.0f / 60.0f, 0.5f);
  g.lastTick = tick;
  g.lastSubTick = 0;
  if (g.active > 0.0f) {
    g.net->step(dt);
    g.active -= dt;
    g.changed = true;
    // The static nets come back with the match's tick, drawn or not, so the
    // scene block a replay file saves shows them back in every run.
    if (g.active <= 0.0f) setEnable(1);
  }
}

void RMNET_frame() {
  if (g.disabled || !g.net) {
    setEnable(1);
    return;
  }
  const SceneServices& s = SCENE_services();
  if (!(s.replayPlaying && s.replayPlaying())) {
    // Live play: the static nets stand while the spring net is at rest.
    if (g.active <= 0.0f) setEnable(1);
    return;
  }
  // A replay moves the net again from the contact its snapshot recorded.
  const std::uint32_t* words = s.netState ? s.netState() : nullptr;
  if (!words) return;
  NetContact rec;
  std::memcpy(&rec, words, sizeof rec);
  std::int32_t now = 0, sub = 0;
  if (s.replayClock) s.replayClock(&now, &sub);
  // The static nets stay off while a replay has a recorded contact, even with the spring net at
  // rest.
  setEnable(0);
  if (now < rec.tick) {
    resetNet();
    g.lastTick = now = rec.tick;
  }
  if (now < g.lastTick) {
    resetNet();
    // One tick before the contact makes the test below apply it again, and the net then catches
    // up. With the contact at 1000, a jump back from 1200 to 1090 and equal sub-ticks, dt is 1.5
    // s, stepped as 1.0 and 0.5, leaving 3.5 s active.
    g.lastTick = rec.tick - 1;
  }
  if (now - g.lastTick > 600) {
    resetNet();
    // With lastTick level with the clock, the contact is not applied again and the net stays at
    // rest.
    g.lastTick = now;
  }
  if (g.lastTick < rec.tick) {
    applyRecorded(rec);
    g.active = kActiveSeconds;
    g.lastTick = rec.tick;
  }
  if (g.active > 0.0f) {
    // A tick has 65536 sub-ticks. Going from tick 10, sub 49152 to tick 11, sub 16384 gives -0.5 +
    // 1 = half a tick, so a falling sub-tick is normal.
    float dt = static_cast<float>(sub - g.lastSubTick) / (65536.0f * 60.0f) +
               static_cast<float>(now - g.lastTick) / 60.0f;
    g.active -= dt;
    while (dt > 1.0f) {
      g.net->step(1.0f);
      dt -= 1.0f;
    }
    g.net->step(dt);
    g.changed = true;
  }
  g.lastSubTick = sub;
  g.lastTick = now;
}

void RMNET_copyState(std::uint32_t net[7]) {
  // The recorder's seven words must match the contact's size exactly. A replay never writes
  // g.contact, so this is the last live hit.
  static_assert(sizeof(NetContact) == 28);
  std::memcpy(net, &g.contact, sizeof g.contact);
}

const Springnet* RMNET_net() { return g.net.get(); }
const NetContact& RMNET_contact() { return g.contact; }
float RMNET_activeTime() { return g.active; }
bool RMNET_disabled() { return g.disabled; }

void RMNET_init(SgrRenderObject* object, void*) {
  if (g.disabled) return;
  SGR_addShotNotes(netNotes);
  g.texture = nullptr;
  // Walks the object's page sets until one holds the texture or the sets run out.
  for (int i = 0; object && !g.texture; ++i) {
    SgrPageSet* set = SGR_getObjectPageSet(object, i);
    if (!set) break;
    if (SgrPage* page = SGRTEX_getTexture(set, 0x6E657474u)) g.texture = page->shape;  // "nett"
  }
  if (!g.texture) PRINT_alert("RMNET: the scene's pages hold no net texture 'nett'; the spring net is not drawn\n");
  const NetModel& m = NET_model();
  const std::size_t n = m.corners.size();
  g.coordinates.assign(n * 4, 0.0f);
  g.uvs.assign(n * 4, 1.0f);
  g.colours.assign(n, 0xFFFFFFFFu);
  for (std::size_t i = 0; i < n; ++i) {
    g.uvs[i * 4] = m.corners[i].u * kTexScale;
    g.uvs[i * 4 + 1] = m.corners[i].v * kTexScale;
  }
  // writePositions later writes only to the coordinate vector, so the vectors must keep their size
  // and storage while the array is in use.
  g.array = g.texture ? SGRDA_createTextured(g.texture, g.uvs.data(), g.coordinates.data(), g.colours.data()) : nullptr;
  if (!g.array) return;
  SGRDA_setPrimType(g.array, 1);
  SGRDA_setBlendMode(g.array, 0);
  SGRDA_setAlphaTest(g.array, 1);
  SGRDA_setAlphaRef(g.array, 16);
  SGRDA_setCount(g.array, static_cast<std::int32_t>(n / 3));
  // The coordinates start as zeros; this makes the first render fill them in.
  g.changed = true;
}

void RMNET_render(SgrRenderObject*, void*) {
  if (!g.net) return;
  if (g.changed) {
    writePositions();
    g.changed = false;
  }
  // Sampled before the early returns, so the notes have points even while the static nets are
  // shown.
  sampleNetPoints();
  const WvNet* n = g_sceneVars.net;
  if (n[0].bEnable == 1 && n[1].bEnable == 1) return;
  if (!g.array) return;
  const float gl = goalLine();
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, gl, 1};
  const float centre[3] = {0.0f, 0.0f, gl};
  bool drawn = false;
  if (SGR_isSphereVisible(centre, 240.0f)) SGRDA_draw(g.array, m), drawn = true;
  // A half turn about the vertical axis: x and z are negated, matching the mirrored x of a contact
  // in that goal.
  const float far[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, -gl, 1};
  const float centre2[3] = {0.0f, 0.0f, -gl};
  if (SGR_isSphereVisible(centre2, 240.0f)) SGRDA_draw(g.array, far), drawn = true;
  g_drawnThisFrame = drawn;
  g_drawnFrame = SGR_presentedFrames();
}

void RMNET_purge(SgrRenderObject*, void*) {
  // Drops the pointer without freeing; the simulation goes on, and writePositions and the drawing
  // skip a null array.
  g.array = nullptr;  // the draw arrays go together at scene shutdown
  g.texture = nullptr;
}
