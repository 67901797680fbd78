// Speech frames for the linear-prediction decoder, packed field by field:
// the tests and the benchmark build their frames with it. There is no
// encoder: the fields are the caller's.
#pragma once

#include <cstdint>
#include <vector>

namespace tools::lpc {

// Bits least significant first, as the decoder reads them.
struct Bits {
  std::vector<std::uint8_t> bytes;
  int used = 0;
  void put(std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i, ++used) {
      if (used % 8 == 0) bytes.push_back(0);
      bytes.back() = static_cast<std::uint8_t>(bytes.back() | ((v >> i) & 1) << (used % 8));
    }
  }
  void ones(int n) { put((1u << n) - 1, n); }
  void align() { used = static_cast<int>(bytes.size()) * 8; }
  void byte(std::uint8_t b) {
    align();
    bytes.push_back(b);
    used += 8;
  }
  void be16(int v) {
    byte(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
    byte(static_cast<std::uint8_t>(v));
  }
};

// Stream header: half rate, T (threshold 32 - T), G (first gain (G + 1) x 8), S.
inline void header(Bits& b, int halfRate, int t, int g = 0, int s = 0) {
  b.put(halfRate, 1);
  b.put(t, 4);
  b.put(g, 4);
  b.put(s, 6);
}

// Coefficient indices; index 32 (and 16 of the 5-bit ones) is coefficient 0.
inline void coefficients(Bits& b, int first, int rest6 = 32, int rest5 = 16) {
  b.put(first, 6);
  for (int k = 1; k < 4; ++k) b.put(rest6, 6);
  for (int k = 0; k < 8; ++k) b.put(rest5, 5);
}

inline void subframe(Bits& b, int lag, int pitch, int gain) {
  b.put(lag, 8);
  b.put(pitch, 4);
  b.put(gain, 6);
}

// The entropy code of a value, from the table in use; returns the next table.
inline int entropyValue(Bits& b, int table, int v) {
  const int m = v < 0 ? -v : v;
  const int sign = v > 0;
  if (table == 0) {
    if (v == 0) b.put(0, 2);
    else if (v == -1) b.put(2, 2);  // 0, 1
    else if (v == 1) b.put(1, 2);   // 1, 0
    else if (m <= 6) {
      b.ones(m);
      b.put(0, 1);
      b.put(sign, 1);
      return 1;
    } else {
      b.ones(7);
      b.put(0, 1);
      b.ones(m - 7);
      b.put(0, 1);
      b.put(sign, 1);
      return 1;
    }
    return 0;
  }
  if (v == 0) {
    b.put(0, 2);
    return 0;
  }
  if (m == 1) {
    b.put(2, 2);  // 0, 1
    b.put(sign, 1);
    return 0;
  }
  if (m <= 6) b.ones(m - 1);
  else {
    b.ones(6);
    b.put(0, 1);
    b.ones(m - 7);
  }
  b.put(0, 1);
  b.put(sign, 1);
  return 1;
}

inline int zeroRun(Bits& b, int table, int r) {
  b.ones(table == 0 ? 8 : 7);
  b.put(r, 6);
  return 0;
}

inline void simple(Bits& b, int v) {
  if (v == 0) b.put(0, 1);
  else b.put(v > 0 ? 3 : 1, 2);  // 1, then 1 for +2 or 0 for -2
}

}  // namespace tools::lpc
