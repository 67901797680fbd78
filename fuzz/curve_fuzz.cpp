// Curve texts over arbitrary bytes. A text that parses must survive the record
// and the text forms: encode, decode, write and parse again give the same
// count, interpolation and stored points.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/config.h"
#include "platform/curve.h"
#include "platform/print.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool sameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    PRINT_init();
    PRINT_setChannel(PRINT_ALERT, false);
    return CONFIG_create();
  }();
  if (!ready || size > 65536) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);

  Curve curve;
  bool parsed = CURVE_parseText(text.c_str(), &curve);
  // The store's converter agrees with the parser (one key, reused storage).
  check(CURVE_fromText("FUZZ/CURVE", text.c_str()) == (parsed ? 1 : 0));
  if (!parsed) return 0;
  check(curve.numPoints >= 0 && curve.numPoints <= CURVE_MAX_POINTS);

  unsigned char record[CURVE_RECORD_SIZE];
  CURVE_encode(&curve, record);
  Curve back;
  check(CURVE_decode(record, sizeof record, &back));
  check(back.numPoints == curve.numPoints && back.interpolation == curve.interpolation);

  char written[4096];
  check(CURVE_writeText(&back, written, sizeof written));
  char stored[4096];
  check(CURVE_toText("FUZZ/CURVE", stored, sizeof stored));
  check(std::strcmp(stored, written) == 0);

  // Written with the store's scalars; a text with [0 1 0 1] reads back unscaled.
  Curve again;
  check(CURVE_parseText(written, &again));
  check(again.numPoints == curve.numPoints && again.interpolation == curve.interpolation);
  if (curve.scalars[0] == 0 && curve.scalars[1] == 1 && curve.scalars[2] == 0 && curve.scalars[3] == 1 &&
      curve.interpolation == CURVE_LINEAR) {
    char exact[64];
    for (int i = 0; i < curve.numPoints; ++i) {
      // "%f" keeps six decimals: compare through the same printing and scaling.
      std::snprintf(exact, sizeof exact, "%f", static_cast<double>(curve.points[i].x));
      check(sameFloat(again.points[i].x, 0.0f + 1.0f * std::strtof(exact, nullptr)));
    }
  }
  return 0;
}
