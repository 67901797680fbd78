/*
 * Builds a network of processing units from a packed description and mixes its output into the
 * channels, and keeps the software and hardware environment records. SND_setEnvironment stores a
 * record under the lock, loads or clears the network, then refreshes the voices' sends.
 * SND_effectsLoad checks the description, makes the chosen variant's units, links them and
 * installs SND_effectsProcess as the mixer's hook. That hook pulls samples from the output nodes,
 * which draw on their inputs back to the effects bus. The network lives in g_fx, and loading
 * always clears the old one first.
 */
#include "audio/snd_effects.h"

#include <cstring>
#include <initializer_list>

#include "audio/dsp_units.h"
#include "audio/snd.h"
#include "audio/snd_heap.h"
#include "audio/snd_mixer.h"
#include "audio/snd_voice.h"
#include "platform/print.h"
#include "port/addr32.h"

namespace {

constexpr int kMaxNodes = 64;
constexpr int kLinkBytes = 12;
// Record length by node type, the record's first byte. The lengths must cover the fields makeNode
// reads: type 1 reads up to byte 7, so it takes 8.
constexpr int kNodeBytes[10] = {4, 8, 4, 4, 8, 8, 4, 8, 4, 4};

// Output slot (1..6, 0 none) of routing codes 1..6, by variant and output channels.
std::uint8_t routing(int variant, int channels, int code) {
  // A combination without a row gives 0, no output. For variant 2 on 6 channels, code 2 goes to
  // slot 4.
  static const struct {
    std::uint8_t variant, low, high, slots[6];
  } kRows[] = {{1, 1, 6, {1, 0, 0, 0, 0, 0}}, {2, 2, 2, {1, 2, 0, 0, 0, 0}}, {2, 3, 4, {1, 3, 0, 0, 0, 0}},
               {2, 5, 6, {1, 4, 0, 0, 0, 0}}, {3, 3, 3, {1, 2, 3, 0, 0, 0}}, {3, 4, 4, {1, 0, 3, 0, 0, 0}},
               {3, 5, 6, {2, 1, 4, 0, 0, 0}}, {4, 4, 4, {1, 2, 3, 4, 0, 0}}, {4, 5, 6, {1, 3, 4, 5, 0, 0}},
               {5, 5, 6, {1, 2, 3, 4, 5, 0}}, {6, 6, 6, {1, 2, 3, 4, 5, 6}}};
  if (code < 1 || code > 6) return 0;
  for (const auto& r : kRows)
    if (r.variant == variant && channels >= r.low && channels <= r.high) return r.slots[code - 1];
  return 0;
}

// Further outputs that receive output i's signal (-1 ends the list).
void fanOut(int variant, int channels, int i, int out[6]) {
  // Outputs count from 0 here, while routing's slots count from 1. Variant 2 on 6 channels fills
  // slots 1 and 4, so output 0 is copied to 1 and 2, and output 3 to 4.
  for (int k = 0; k < 6; ++k) out[k] = -1;
  auto set = [&](std::initializer_list<int> list) {
    int k = 0;
    for (int o : list) out[k++] = o;
  };
  if (variant == 1 && channels >= 2 && i == 0) {
    for (int k = 1; k < channels; ++k) out[k - 1] = k;
  } else if (variant == 2 && channels == 3 && i == 0) {
    set({1});
  } else if (variant == 2 && channels == 4 && (i == 0 || i == 2)) {
    set({i + 1});
  } else if (variant == 2 && channels >= 5 && i == 0) {
    set({1, 2});
  } else if (variant == 2 && channels >= 5 && i == 3) {
    set({4});
  } else if (variant == 3 && channels == 4 && (i == 0 || i == 2)) {
    set({i + 1});
  } else if (variant == 3 && channels >= 5 && (i == 1 || i == 3)) {
    set({i + 1});
  } else if (variant == 4 && channels >= 5 && i == 0) {
    set({1});
  }
}

// Owns the units listed in units; outputs and input merely point at some of them. Entry 0 of
// outputs stays unused, since slots run from 1 to 6.
struct Effects {
  std::uint8_t header[SND_EFFECTS_HEADER];
  int variant = 0;
  int nodeCount = 0;
  SndUnit* units[kMaxNodes] = {};
  SndUnit* outputs[7] = {};
  SndUnit* input = nullptr;
  std::uint32_t runs = 0;
};
Effects g_fx;
SndEnvironment g_env[2];

// The first byte is widened before its shift, because as a plain int it could be shifted into the
// sign bit.
std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
int be16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] << 8 | p[1]); }

// Zeroed memory leaves destroy null unless an init sets it, and SND_effectsClear tests that
// pointer.
template <class Unit>
Unit* unit() {
  auto* u = static_cast<Unit*>(SND_heapAlloc(sizeof(Unit)));
  if (u) std::memset(u, 0, sizeof(Unit));
  return u;
}

SndUnit* makeNode(const std::uint8_t* n, int rate) {
  const int rate256 = rate * 256;
  switch (n[0]) {
    case 0: {
      auto* u = unit<SndMemorySource>();
      if (u) SND_memorySourceInit(u, nullptr);
      return &u->header;
    }
    case 1: {
      auto* u = unit<SndLowPass>();
      if (!u) return nullptr;
      SND_lowPassInit(u);
      SND_lowPassSet(u, be16(n + 4), rate, be16(n + 6));
      return &u->header;
    }
    case 2:
    case 3:
    case 4: {
      auto* u = unit<SndFir>();
      if (!u) return nullptr;
      SND_firInit(u);
      // The node's values and the rate are both scaled by 256, so their ratio is unchanged. A rate
      // of 48000 becomes 12288000, well within an int.
      if (n[0] == 2) SND_firLowPass(u, be16(n + 2) * 256, rate256);
      else if (n[0] == 3) SND_firHighPass(u, be16(n + 2) * 256, rate256);
      else SND_firBandPass(u, be16(n + 4) * 256, be16(n + 6) * 256, rate256);
      return &u->header;
    }
    case 5: {
      auto* u = unit<SndResonator>();
      if (u) SND_resonatorInit(u, be16(n + 2) * 256, rate256, be16(n + 4) * 256, be16(n + 6));
      return u ? &u->header : nullptr;
    }
    case 6: {
      auto* u = unit<SndGain>();
      if (u) SND_gainInit(u, be16(n + 2));
      return u ? &u->header : nullptr;
    }
    case 7: {
      auto* u = unit<SndAllPass>();
      if (!u) return nullptr;
      // The unit is not yet in g_fx.units, so SND_effectsClear could not reach it and it must be
      // freed here.
      if (!SND_allPassInit(u, be16(n + 2), be16(n + 4) * 256, rate256)) {
        SND_heapFree(u);
        return nullptr;
      }
      return &u->header;
    }
    case 8: {
      auto* u = unit<SndSum>();
      if (u) SND_sumInit(u);
      return u ? &u->header : nullptr;
    }
    case 9: {
      auto* u = unit<SndTee>();
      if (u) SND_teeInit(u);
      return u ? &u->header : nullptr;
    }
    default: return nullptr;
  }
}

// Clearing here lets SND_effectsLoad give up at any step: units made so far are already in
// g_fx.units, and the entries still null are skipped.
bool refuse(const char* why) {
  PRINT_alert("Effects description: %s; no effects\n", why);
  SND_effectsClear();
  return false;
}

int indexOf(const SndUnit* u) {
  for (int i = 0; i < g_fx.nodeCount; ++i)
    if (g_fx.units[i] == u) return i;
  return -1;
}

// Depth-first over the inputs: 1 on the path, 2 done. A unit that reaches
// itself would pull itself for ever.
bool acyclic(int k, std::uint8_t* colour) {
  // Meeting a node marked 2 is no loop: two units may share one input, and the second path to it
  // ends here.
  if (colour[k] == 1) return false;
  if (colour[k] == 2) return true;
  colour[k] = 1;
  for (const SndUnit* in : {g_fx.units[k]->input1, g_fx.units[k]->input2}) {
    const int i = in ? indexOf(in) : -1;
    if (i >= 0 && !acyclic(i, colour)) return false;
  }
  colour[k] = 2;
  return true;
}

void applySends() {
  for (int i = 0; i < g_snd.voiceCount; ++i) {
    if (g_snd.voices[i].state == 0) continue;
    SND_voiceComputeSend(i);
    SND_voiceApplySend(i);
  }
}

}  // namespace

// The hook is taken out before the units are freed, so that it no longer leads to them. Resetting
// g_fx also sets the run count back to 0.
void SND_effectsClear() {
  SndMixer* m = g_sndMixer;
  if (m) {
    m->effectsHook = nullptr;
    m->effectsActive = 0;
    if (m->effectsBus) std::memset(m->effectsBus, 0, 256 * sizeof(float));
  }
  for (int i = 0; i < g_fx.nodeCount; ++i) {
    SndUnit* u = g_fx.units[i];
    if (!u) continue;
    if (u->destroy) u->destroy(u);
    SND_heapFree(u);
  }
  g_fx = Effects{};
}

bool SND_effectsLoad(int rate, const std::uint8_t* d, std::uint32_t size) {
  SND_effectsClear();
  if (!d || size < SND_EFFECTS_HEADER) return refuse("shorter than its header");
  std::memcpy(g_fx.header, d, SND_EFFECTS_HEADER);
  int nodes[7] = {}, links[7] = {};
  for (int v = 1; v <= 6; ++v) {
    const std::uint32_t n = be32(d + 8 + 4 * (v - 1));
    const std::uint32_t l = be32(d + 32 + 4 * (v - 1));
    if (n > kMaxNodes || l > kMaxNodes * 2) return refuse("a variant has too many nodes or links");
    nodes[v] = static_cast<int>(n);
    links[v] = static_cast<int>(l);
  }
  const int channels = g_snd.outputs;
  // Takes the largest variant with nodes that does not exceed the output count: with 6 outputs and
  // nodes for 2 and 4, it is 4. With none it ends at 0, and no network is built.
  int variant = channels;
  while (variant > 0 && nodes[variant] == 0) --variant;
  std::uint32_t at = SND_EFFECTS_HEADER;
  const std::uint8_t* chosenNodes = nullptr;
  const std::uint8_t* chosenLinks = nullptr;
  // Records vary in length, so a variant's place is found by walking those before it. The variants
  // not chosen are checked too.
  for (int v = 1; v <= 6; ++v) {
    if (v == variant) chosenNodes = d + at;
    for (int k = 0; k < nodes[v]; ++k) {
      if (at >= size || d[at] > 9) return refuse("a node lies outside it or has an unknown type");
      const int length = kNodeBytes[d[at]];
      if (size - at < static_cast<std::uint32_t>(length)) return refuse("a node runs past its end");
      at += static_cast<std::uint32_t>(length);
    }
    if (v == variant) chosenLinks = d + at;
    // Dividing the bytes left avoids a product that could pass the end: 30 bytes hold 2 links, so
    // 3 are refused.
    if ((size - at) / kLinkBytes < static_cast<std::uint32_t>(links[v])) return refuse("the links run past its end");
    at += static_cast<std::uint32_t>(links[v]) * kLinkBytes;
  }
  SndMixer* m = g_sndMixer;
  if (!m) return refuse("no mixer");
  g_fx.variant = variant;
  if (variant > 0) {
    const std::uint8_t* n = chosenNodes;
    g_fx.nodeCount = nodes[variant];
    for (int k = 0; k < g_fx.nodeCount; ++k) {
      SndUnit* u = makeNode(n, rate);
      if (!u) return refuse("the library heap cannot hold its units");
      g_fx.units[k] = u;
      if (n[0] == 0 && !g_fx.input) g_fx.input = u;
      if (n[1] != 0) {
        int main = n[1];
        // Here the byte holds two routing codes, so one node can feed two outputs: 0x12 gives main
        // 1 and second 2.
        if (n[0] == 9 && d[2] > 10) {
          main = n[1] >> 4;
          const std::uint8_t second = routing(variant, channels, n[1] & 15);
          if (second) g_fx.outputs[second] = u;
        }
        const std::uint8_t slot = routing(variant, channels, main);
        if (slot) g_fx.outputs[slot] = u;
      }
      n += kNodeBytes[n[0]];
    }
    for (int k = 0; k < links[variant]; ++k) {
      const std::uint8_t* l = chosenLinks + k * kLinkBytes;
      const std::uint32_t from = be32(l), to = be32(l + 4);
      if (from >= static_cast<std::uint32_t>(g_fx.nodeCount) || to >= static_cast<std::uint32_t>(g_fx.nodeCount) ||
          SND_chainLink(g_fx.units[from], g_fx.units[to], l[8], l[9]) < 0)
        return refuse("a link names no node or a taken input");
    }
    // Checked once all links are in place. The marks are shared between the starting nodes, so
    // finished parts are not walked again.
    std::uint8_t colour[kMaxNodes] = {};
    for (int k = 0; k < g_fx.nodeCount; ++k)
      if (!acyclic(k, colour)) return refuse("its links form a loop");
  }
  // Starts at the limit, so SND_effectsProcess returns early until the counter is lowered.
  m->effectsIdle = SND_EFFECTS_IDLE_BLOCKS;
  std::memset(m->effectsBus, 0, 256 * sizeof(float));
  m->effectsHook = SND_effectsProcess;
  m->effectsActive = 1;
  return true;
}

void SND_effectsProcess(int frames) {
  SndMixer* m = g_sndMixer;
  if (!m) return;
  if (++m->effectsIdle >= SND_EFFECTS_IDLE_BLOCKS) return;
  if (g_fx.variant > 0 && g_fx.nodeCount > 0) {
    ++g_fx.runs;
    // makeNode gave this source no buffer, so it is pointed at the bus again before each run.
    if (g_fx.input) SND_memorySourceInit(reinterpret_cast<SndMemorySource*>(g_fx.input), m->effectsBus);
    const int channels = m->channels;
    bool served[SND_MAX_OUTPUTS] = {};
    for (int i = 0; i < channels && i < 6; ++i) {
      SndUnit* node = g_fx.outputs[i + 1];
      // An output already filled by fanOut does not run its own node as well.
      if (served[i] || !node) continue;
      if (node->process(node, frames, m->scratchA, m->scratchB, i + 1) <= 0) continue;
      SND_mixPlain(frames, 1.0f, m->scratchB, m->accum[i]);
      served[i] = true;
      int more[6];
      fanOut(g_fx.variant, channels, i, more);
      for (int k = 0; k < 6 && more[k] >= 0; ++k)
        if (more[k] < channels) {
          SND_mixPlain(frames, 1.0f, m->scratchB, m->accum[more[k]]);
          served[more[k]] = true;
        }
    }
  }
  // Emptied after use so that this block's sound is not fed in again with the next.
  std::memset(m->effectsBus, 0, static_cast<std::size_t>(frames) * sizeof(float));
}

int SND_effectsVariant() { return g_fx.variant; }
std::uint32_t SND_effectsRuns() { return g_fx.runs; }

const SndEnvironment& SND_environment(bool hardware) { return g_env[hardware ? 1 : 0]; }

int SND_setEnvironment(std::uint32_t mask, int send, int kind, std::uint32_t data, std::uint32_t extra) {
  if (!g_snd.initialised) return SND_ERR_NOT_INITIALISED;
  if (mask & 7) return SND_ERR_HANDLE;
  bool software = mask & SND_ENV_SOFTWARE;
  bool hardware = mask & (SND_ENV_HARDWARE | 0x100);
  // Bits 0x08 to 0x100 make up 0x1F8. With none of them set both environments change, while a mask
  // of 0x08 alone changes neither.
  if (!(mask & 0x1F8)) software = hardware = true;
  // Kind 0 forces the level to 0; otherwise it is held to 0..127, so 200 becomes 127.
  const auto level = static_cast<std::uint8_t>(kind == 0 ? 0 : send < 0 ? 0 : send > 127 ? 127 : send);
  SND_lock();
  if (software) {
    g_env[0] = {static_cast<std::uint16_t>(kind), level, data, extra};
    if (kind == 1 && data)
      SND_effectsLoad(g_snd.settings.outputRate, port::fromAddr32<const std::uint8_t>(data), extra);
    else
      SND_effectsClear();
    g_snd.environmentSend[0] = level;
  }
  if (hardware) {
    // No reverb property set here: the record is kept for a device that has one.
    g_env[1] = {static_cast<std::uint16_t>(kind), level, data, extra};
    g_snd.environmentSend[1] = level;
  }
  // Comes after the new levels are stored, so that the voices' sends are worked out with them in
  // place.
  applySends();
  SND_unlock();
  return 0;
}
