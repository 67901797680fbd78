/*
 * Posts sound events and sets sound variables through a fixed table of keys, each paired by index
 * with a registry handle. A binding is a small byte block: word 0 holds the instance that a post
 * returned, the words after it hold the parameters. SFXBIND_new makes the block, SFXBIND_post
 * clamps and sends, and SFXBIND_release ends the instance and can free the block. When a post or a
 * level set fails, the handle is resolved again by name and the call is repeated once, so a handle
 * may go stale between uses.
 */
#include "audio/sfxbind.h"

#include <cstring>

#include "audio/sfxmod_bytes.h"

using namespace sfx;

namespace {

struct Clamp {
  std::int32_t lo, hi;
};
constexpr Clamp kAz{0, 0xFFFF}, kDist{0, 500}, k60{0, 60}, k100{0, 100}, k2{0, 2}, k1{0, 1};

struct Key {
  const char* name;
  // Goes into the lookup key as it stands; SFXMOD_nameHash is used only for names that are not in
  // the table.
  std::uint16_t hash;
  std::int8_t params;  // -1: resolved, never posted or set
  Clamp clamp[4];
};

// The row index is the key number, so the order must match the constants in the header: rows 0 to
// 38 are events, rows 39 to 82 variables. A row inserted among the events would shift
// SFXBIND_EVENTS and the numbers of the rows after it.
const Key kKeys[SFXBIND_KEYS] = {
    {"sfx_kick", 0x6918, 3, {kAz, kDist, k100}},
    {"sfx_bounce", 0x243C, 3, {kAz, kDist, k60}},
    {"sfx_chest", 0x1E61, 3, {kAz, kDist, k60}},
    {"sfx_head", 0x7EF0, 4, {kAz, kDist, k100, k60}},
    {"sfx_catch", 0x68F9, 3, {kAz, kDist, k60}},
    {"sfx_net", 0x67FE, 3, {kAz, kDist, k60}},
    {"sfx_pass", 0x3406, 3, {kAz, kDist, k100}},
    {"sfx_post", 0x6318, 3, {kAz, kDist, k60}},
    {"sfx_punch", 0x1329, 4, {kAz, kDist, k100, k60}},
    {"sfx_slide", 0x1BD1, 2, {kAz, kDist}},
    {"sfx_trap", 0x0ECD, 3, {kAz, kDist, k60}},
    {"sfx_whistle", 0x10BC, 3, {kAz, kDist, k2}},
    {"sfx_collision", 0x37D3, 2, {kAz, kDist}},
    {"sfx_transition", 0x54A5, 1, {{0, 5}}},
    {"ducker", 0x37AA, 0, {}},
    {"pause", 0x7D7F, 0, {}},
    {"music_loadloop", 0x18A0, 0, {}},
    {"music_menu", 0x0825, -1, {}},
    {"music_highlights", 0x2589, -1, {}},
    {"crowd_ramloop", 0x0021, 0, {}},
    {"crowd_streamloop", 0x220D, 0, {}},
    {"rainloop", 0x4102, 0, {}},
    {"playercalls", 0x5296, 3, {kAz, kDist, {0, 8}}},
    {"Crowdevt_Cheer", 0x0EA6, 1, {k2}},
    {"Crowdevt_Applause", 0x1FC4, 1, {k2}},
    {"Crowdevt_Boos", 0x52B2, 1, {k2}},
    {"Crowdevt_CornerKick_Pre", 0x6F83, 0, {}},
    {"Crowdevt_CornerKick_Post", 0x37C6, 0, {}},
    {"Crowdevt_MultiplePasses", 0x0694, 0, {}},
    {"Crowdevt_Oh_Long", 0x3E33, 1, {k2}},
    {"Crowdevt_Oh_Short", 0x0E7D, 1, {k2}},
    {"Crowdevt_HomeGoal", 0x4C15, 1, {k2}},
    {"practicepitch", 0x4737, 1, {k2}},
    {"NIS_TunnelAmbience", 0x204C, 0, {}},
    {"NIS_3DCrowdCheer", 0x6AF7, 1, {k1}},
    {"NIS_3DCrowdMad", 0x15B7, 1, {k1}},
    {"NIS_PlayersArgue", 0x5628, 1, {k1}},
    {"NIS_PlayersCelebrate", 0x6573, 1, {k1}},
    {"TickerStinger", 0x5B4B, -1, {}},
    // Variables: 1 = a level setter (0..0x7FFF, the intensities 0..100), -1 never set.
    {"gMaster_volume", 0x1652, 1, {}},
    {"gPitch_sfx_master_volume", 0x5770, 1, {}},
    {"gPlayerCalls_master_volume", 0x18D4, 1, {}},
    {"gStadiumAnnouncer_master_volume", 0x7760, 1, {}},
    {"gsfx_kick_volume", 0x4022, 1, {}},
    {"gsfx_bounce_volume", 0x7CB0, 1, {}},
    {"gsfx_chest_volume", 0x1FAE, 1, {}},
    {"gsfx_head_volume", 0x7979, 1, {}},
    {"gsfx_catch_volume", 0x4987, 1, {}},
    {"gsfx_net_volume", 0x66C0, 1, {}},
    {"gsfx_pass_volume", 0x3550, 1, {}},
    {"gsfx_post_volume", 0x76D5, 1, {}},
    {"gsfx_punch_volume", 0x78EF, 1, {}},
    {"gsfx_slide_volume", 0x1A86, 1, {}},
    {"gsfx_trap_volume", 0x2A16, 1, {}},
    {"gsfx_whistle_volume", 0x0911, 1, {}},
    {"gsfx_collision_volume", 0x58CD, 1, {}},
    {"gsfx_transition_volume", 0x6077, 1, {}},
    {"gcrowd_ramloop_volume", 0x088D, 1, {}},
    {"gChant_volume", 0x1E3F, -1, {}},
    {"gMusic_loadloop_volume", 0x0719, 1, {}},
    {"gCrowd_streamloop_volume", 0x49FC, 1, {}},
    {"gMusic_menu_volume", 0x1099, -1, {}},
    {"gMusic_highlights_volume", 0x02FD, -1, {}},
    {"gCrowdevt_Cheer_volume", 0x6EE4, 1, {}},
    {"gCrowdevt_Boos_volume", 0x1533, 1, {}},
    {"gCrowdevt_Whistles_volume", 0x05FD, 1, {}},
    {"gCrowdevt_Oh_Short_volume", 0x0B7F, 1, {}},
    {"gCrowdevt_Oh_Long_volume", 0x6630, 1, {}},
    {"gCrowdevt_CornerKickPre_volume", 0x6973, 1, {}},
    {"gCrowdevt_CornerKickPost_volume", 0x74D4, 1, {}},
    {"gRain_volume", 0x1A32, 1, {}},
    {"gCrowdevt_Applause_volume", 0x2A49, 1, {}},
    {"gCrowdevt_MultiplePasses_volume", 0x1BC1, 1, {}},
    {"gCrowdloop_Intensity", 0x2C91, 1, {}},
    {"gRainloop_Intensity", 0x6C46, 1, {}},
    {"gCrowdevt_HomeGoal_volume", 0x7649, 1, {}},
    {"gPracticePitch_volume", 0x7347, 1, {}},
    {"gNIS_TunnelAmbience_volume", 0x56F4, 1, {}},
    {"gNIS_3DCrowdCheer_volume", 0x43F4, 1, {}},
    {"gNIS_PlayersArguing_volume", 0x4D19, 1, {}},
    {"gNIS_3DCrowdMad_volume", 0x5CB6, 1, {}},
    {"gNIS_PlayersCelebrate_volume", 0x3300, 1, {}},
    {"gTickerStinger_volume", 0x6340, -1, {}},
};

struct Tables {
  SfxNameKey keys[SFXBIND_KEYS];
  SfxHandle handles[SFXBIND_KEYS];
  Tables() {
    for (int i = 0; i < SFXBIND_KEYS; ++i) keys[i] = {kKeys[i].name, SFXBIND_BANK_ID, kKeys[i].hash};
  }
};
// Built on the first call, so code that runs during static initialisation also finds the names
// filled in.
Tables& tables() {
  static Tables t;
  return t;
}

std::int32_t clampTo(std::int32_t v, Clamp c) { return v < c.lo ? c.lo : v > c.hi ? c.hi : v; }

// Reads the parameters back from the binding, so a second attempt sends the same clamped values.
// The caller has already turned away keys whose params is -1.
int postOnce(SfxBinding* b, int key) {
  const int n = kKeys[key].params;
  std::int32_t params[4] = {};
  for (int i = 0; i < n; ++i) params[i] = rds32(b + 4 + 4 * i);
  std::uint32_t instance = 0;
  const int r = SFXMOD_postEventLocked(&tables().handles[key], params, n, &instance);
  wr32(b, instance);
  return r;
}

}  // namespace

const SfxNameKey& SFXBIND_key(int key) { return tables().keys[key]; }
SfxHandle& SFXBIND_handle(int key) { return tables().handles[key]; }

int SFXBIND_find(const char* name) {
  for (int i = 0; i < SFXBIND_KEYS; ++i)
    if (std::strcmp(kKeys[i].name, name) == 0) return i;
  return -1;
}

std::uint16_t SFXBIND_hash(const char* name) {
  const int k = SFXBIND_find(name);
  return k >= 0 ? kKeys[k].hash : SFXMOD_nameHash(name);
}

// One word for the instance and one for each parameter: 3 parameters give 4 + 12 = 16 bytes. An
// event without parameters still gets 8.
int SFXBIND_bindingBytes(int key) {
  if (key < 0 || key >= SFXBIND_EVENTS || kKeys[key].params < 0) return 0;
  return kKeys[key].params == 0 ? 8 : 4 + 4 * kKeys[key].params;
}

int SFXBIND_resolveAll() {
  // OR keeps a failure visible: one negative code among zeros leaves the result non-zero, and the
  // loop still goes on to the other keys.
  int all = 0;
  for (int i = 0; i < SFXBIND_KEYS; ++i)
    all |= i < SFXBIND_EVENTS ? SFXMOD_resolveEventLocked(&tables().handles[i], tables().keys[i])
                              : SFXMOD_resolveVariableLocked(&tables().handles[i], tables().keys[i]);
  return all;
}

void SFXBIND_resetHandles() {
  for (SfxHandle& h : tables().handles) SFXMOD_initHandle(&h);
}

SfxBinding* SFXBIND_new(int bytes) {
  Audio::ModuleAllocator* a = nullptr;
  SFXMOD_lock();
  SfxBinding* b = nullptr;
  if (SFXMOD_getAllocator(&a) == 0 && bytes >= 4) b = static_cast<SfxBinding*>(a->allocate(static_cast<std::uint32_t>(bytes), 4, -1));
  if (b) {
    port::toAddr32(b + bytes);
    // Parameters that a first post leaves out are therefore sent as 0.
    std::memset(b, 0, static_cast<std::size_t>(bytes));
  }
  SFXMOD_unlock();
  return b;
}

// Values beyond the key's count are dropped and the rest are clamped: for sfx_kick a second value
// of 700 is stored as 500. The instance word is overwritten, so release a binding before posting
// it again, or its earlier instance can no longer be ended through it.
SfxBinding* SFXBIND_post(SfxBinding* b, int key, std::initializer_list<std::int32_t> params) {
  if (!b || key < 0 || key >= SFXBIND_EVENTS || kKeys[key].params < 0) return b;
  const int n = kKeys[key].params;
  int i = 0;
  for (std::int32_t v : params) {
    if (i >= n) break;
    wr32(b + 4 + 4 * i, static_cast<std::uint32_t>(clampTo(v, kKeys[key].clamp[i])));
    ++i;
  }
  if (postOnce(b, key) < 0) {
    SFXMOD_resolveEventLocked(&tables().handles[key], tables().keys[key]);
    postOnce(b, key);
  }
  return b;
}

// With flags 0 the block stays usable for another post, its instance word now 0. With bit 0 set
// the returned pointer refers to freed memory and must not be read.
SfxBinding* SFXBIND_release(SfxBinding* b, int flags) {
  if (!b) return b;
  if (rd32(b)) SFXMOD_endInstanceLocked(rd32(b));
  wr32(b, 0);
  if (flags & 1) {
    Audio::ModuleAllocator* a = nullptr;
    SFXMOD_lock();
    if (SFXMOD_getAllocator(&a) == 0) a->free(b);
    SFXMOD_unlock();
  }
  return b;
}

std::uint32_t SFXBIND_instance(const SfxBinding* b) { return rd32(b); }
std::int32_t SFXBIND_param(const SfxBinding* b, int i) { return rds32(b + 4 + 4 * i); }

int SFXBIND_setLevel(int key, std::int32_t value) {
  if (key < SFXBIND_EVENTS || key >= SFXBIND_KEYS || kKeys[key].params < 0) return SFXMOD_ERR_NOT_FOUND;
  // Row 74 is gRainloop_Intensity. The two intensities stop at 100, the other variables at 0x7FFF:
  // 40000 becomes 32767, an intensity of 150 becomes 100.
  const bool intensity = key == SFXBIND_CROWDLOOP_INTENSITY || key == 74;
  const std::int32_t v = clampTo(value, intensity ? Clamp{0, 100} : Clamp{0, 0x7FFF});
  if (SFXMOD_setVariableLocked(&tables().handles[key], &v) >= 0) return 0;
  SFXMOD_resolveVariableLocked(&tables().handles[key], tables().keys[key]);
  return SFXMOD_setVariableLocked(&tables().handles[key], &v);
}

// SFXBIND_post returns the binding even when the post failed, so the release frees the block in
// both cases. Events that are never posted have a size of 0 and stop here.
void SFXBIND_oneShot(int key, std::initializer_list<std::int32_t> params) {
  const int bytes = SFXBIND_bindingBytes(key);
  if (!bytes) return;
  if (SfxBinding* b = SFXBIND_new(bytes)) SFXBIND_release(SFXBIND_post(b, key, params), 1);
}
