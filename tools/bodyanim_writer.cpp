/*
 * Turns float key poses into one binary animation block. Each key is first quantised to a flat row
 * of 16-bit values, so that ranges are checked and differences taken on the numbers that are
 * stored. The rows give one bit width per value, and the widths give the key size and the total
 * size. The buffer is filled only after that, so a refused source leaves *out untouched.
 */
#include "tools/bodyanim_writer.h"

#include <cmath>

namespace tools {
namespace {

// The range test is negated so that a NaN fails it too. On failure *out keeps its old value.
bool quantise(float v, float scale, std::int16_t* out) {
  float q = std::nearbyint(v * scale);
  if (!(q >= -32768.0f && q <= 32767.0f)) return false;
  *out = static_cast<std::int16_t>(q);
  return true;
}

// Bits that hold d in two's complement: 0 needs none, -1 needs one, 1 needs two (-2..1), 5 needs
// four (-8..7).
int signedWidth(std::int32_t d) {
  if (d == 0) return 0;
  for (int w = 1; w <= 16; ++w) {
    std::int32_t lo = -(1 << (w - 1)), hi = (1 << (w - 1)) - 1;
    if (d >= lo && d <= hi) return w;
  }
  return 16;
}

// Overwrites two bytes in place. Bits above 16 are dropped, which the low halves of the masks rely
// on.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

BodyKey::BodyKey() {
  for (int b = 0; b < kBodyAnimBones; ++b) {
    translation[b][0] = translation[b][1] = translation[b][2] = 0.0f;
    rotation[b][0] = rotation[b][1] = rotation[b][2] = 0.0f;
    rotation[b][3] = 1.0f;
  }
}

bool writeBodyAnimation(const BodyAnimSource& src, std::vector<std::uint8_t>* out, std::string* error) {
  if (src.keys.empty()) {
    *error = "a body animation needs a key";
    return false;
  }
  if (src.keys.size() > 0xFFFF) {
    *error = "too many keys";
    return false;
  }
  if ((src.translationMask | src.rotationMask) & ~0x3FFFFFFu) {
    *error = "a channel mask names a bone beyond the body";
    return false;
  }
  // Every key as its 16-bit values.
  std::vector<std::vector<std::int16_t>> keys;
  for (std::size_t k = 0; k < src.keys.size(); ++k) {
    const BodyKey& key = src.keys[k];
    // Slots 0 to 9 are the key's size (set at writing), 0, heading, 0, ground and body. The masked
    // channels follow from slot 10 in bone order, translations before rotations.
    std::vector<std::int16_t> v(10, 0);
    bool ok = quantise(key.heading, 1024.0f, &v[2]);
    for (int i = 0; i < 3; ++i) ok = ok && quantise(key.ground[i], 32.0f, &v[4 + i]);
    for (int i = 0; i < 3; ++i) ok = ok && quantise(key.body[i], 32.0f, &v[7 + i]);
    for (int b = 0; b < kBodyAnimBones; ++b) {
      if (!(src.translationMask >> b & 1u)) continue;
      for (int i = 0; i < 3; ++i) {
        std::int16_t q = 0;
        ok = ok && quantise(key.translation[b][i], 32.0f, &q);
        v.push_back(q);
      }
    }
    for (int b = 0; b < kBodyAnimBones; ++b) {
      if (!(src.rotationMask >> b & 1u)) continue;
      for (int i = 0; i < 4; ++i) {
        std::int16_t q = 0;
        // The cap keeps a part of 2.0 in range: 1.9999 gives 32766, while 2.0 would give 32768 and
        // be refused.
        ok = ok && quantise(key.rotation[b][i] > 1.9999f ? 1.9999f : key.rotation[b][i], 16384.0f, &q);
        v.push_back(q);
      }
    }
    if (!ok) {
      *error = "key " + std::to_string(k) + ": a value does not fit its 16-bit field";
      return false;
    }
    keys.push_back(std::move(v));
  }
  const std::size_t values = keys[0].size();  // e + 1
  const std::size_t e = values - 1;
  // Delta widths from value 10 on.
  std::vector<int> widths(values - 10, 0);
  for (std::size_t k = 1; k < keys.size(); ++k)
    for (std::size_t i = 10; i < values; ++i) {
      // The difference wraps to 16 bits. From 30000 to -30000 it is -60000, stored as 5536 in 14
      // bits; adding that to 30000 in 16 bits gives -30000 again.
      std::int32_t d = static_cast<std::int16_t>(static_cast<std::uint16_t>(keys[k][i] - keys[k - 1][i]));
      int w = signedWidth(d);
      // The widest delta of a value over the keys sets its width, so the delta keys share one
      // size.
      if (w > widths[i - 10]) widths[i - 10] = w;
    }
  std::size_t bits = 0;
  for (int w : widths) bits += static_cast<std::size_t>(w);
  const std::size_t key0Size = 2 * values;
  // Ten plain values, then the bit stream rounded up to 16-bit words: 33 bits take three words, so
  // the key has 26 bytes.
  const std::size_t keySize = src.wholeKeys ? key0Size : 20 + (bits + 15) / 16 * 2;
  const std::size_t header = 45 + widths.size();
  // Key 0 starts on a multiple of 4. The default masks give 3 + 104 widths, so the header ends at
  // 152 and needs no padding.
  const std::size_t key0 = (header + 3) / 4 * 4;
  const std::size_t total = key0 + key0Size + (keys.size() - 1) * keySize;
  if (key0 > 0xFFFF || keySize > 0xFFFF) {
    *error = "the keys are too large";
    return false;
  }
  std::vector<std::uint8_t>& b = *out;
  b.assign(total, 0);
  put16(b, 2, static_cast<std::uint32_t>(key0));
  put16(b, 6, static_cast<std::uint32_t>(keys.size()));
  b[15] = src.wholeKeys ? 0x80 : 0x00;
  put16(b, 16, static_cast<std::uint32_t>(e));
  put16(b, 28, src.translationMask);
  put16(b, 30, src.translationMask >> 16);
  put16(b, 32, src.rotationMask);
  put16(b, 34, src.rotationMask >> 16);
  for (std::size_t i = 0; i < widths.size(); ++i) b[45 + i] = static_cast<std::uint8_t>(widths[i]);
  std::size_t at = key0;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    std::vector<std::int16_t>& v = keys[k];
    bool whole = k == 0 || src.wholeKeys;
    // The size is known only now. Setting it here cannot disturb the deltas, which start at slot
    // 10.
    v[0] = static_cast<std::int16_t>(whole && k == 0 ? key0Size : keySize);
    if (whole) {
      for (std::size_t i = 0; i < values; ++i) put16(b, at + 2 * i, static_cast<std::uint16_t>(v[i]));
    } else {
      for (std::size_t i = 0; i < 10; ++i) put16(b, at + 2 * i, static_cast<std::uint16_t>(v[i]));
      // Deltas against the previous key, most significant bit first in 16-bit words.
      std::size_t bit = 0;
      const std::size_t stream = at + 20;
      for (std::size_t i = 10; i < values; ++i) {
        int w = widths[i - 10];
        if (w == 0) continue;
        std::uint32_t d = static_cast<std::uint16_t>(v[i] - keys[k - 1][i]);
        // Zero bits also advance the position; they need no write because the buffer starts
        // zeroed. Bit 18 of the stream is mask 1 << 13 of word 1.
        for (int j = w - 1; j >= 0; --j, ++bit) {
          if (!(d >> j & 1u)) continue;
          std::size_t word = stream + 2 * (bit >> 4);
          std::uint32_t cur = static_cast<std::uint32_t>(b[word] | b[word + 1] << 8);
          put16(b, word, cur | 1u << (15 - (bit & 15)));
        }
      }
    }
    at += k == 0 ? key0Size : keySize;
  }
  return true;
}

}  // namespace tools
