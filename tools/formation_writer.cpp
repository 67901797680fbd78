#include "tools/formation_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "teamai/formation_format.h"
#include "tools/big_writer.h"
#include "tools/byte_out.h"
#include "tools/fileutil.h"

namespace tools {
namespace {

// How far a variant moves the whole shape along the pitch.
constexpr float kAttackingShift = 160.0f;
constexpr float kDefensiveShift = -160.0f;
// How the grids follow the ball: the share of the ball's offset taken across
// and along, and the push up (with the ball) or drop (without it).
// In possession the shape follows the ball at 0.55 of its offset while the
// ball is in the own half and at 0.8 once it is in the other half, pushed up
// 500 (was 0.55 everywhere and 400): with the ball 1380 into the other half
// (half way to the goal line) the strikers (-80) stood at 1079, about 1,000
// behind a back line 500-1,300 off its goal line, and no attacker was ever
// near the offside line. Now they stand at 1524 and are held at the line (the
// zone points never pass it), the midfield (-750) at 854 and the back four
// (-1650) on the halfway line; on the centre spot the strikers stand 420 into
// the other half. Following fully and pushed 600 gave about 4.6 goals a match
// at the default length (1.1 before, 2.1 with these, 16 seeded matches).
constexpr float kAttackAcross = 0.3f, kAttackAlongOwnHalf = 0.55f, kAttackAlongOtherHalf = 0.8f, kAttackPush = 500.0f,
                kAttackSpread = 0.9f;
// Out of possession the shape follows the ball at half its offset and is
// lifted 100: a drop of 200 left the back four (-1650) 910 off their goal
// line with the ball on the centre spot and 220 off it with the ball half way
// into their half, a line so deep that nobody could stand beyond it. Lifted
// they hold 1210 (25 yards) and 520 (11 yards).
constexpr float kDefendAcross = 0.35f, kDefendAlong = 0.5f, kDefendDrop = 100.0f, kDefendSpread = 0.8f;
constexpr float kTouchMargin = 96.0f;
constexpr float kEndMargin = 200.0f;
constexpr float kKickOffClear = 544.0f;  // outside the centre circle
constexpr int kMaxOutfield = 10;
constexpr const char* kStyleWing = "Win_";
constexpr const char* kStyleLong = "Lon_";

bool parseNumber(const std::string& word, float* out) {
  char* end = nullptr;
  const double v = std::strtod(word.c_str(), &end);
  if (word.empty() || *end != 0 || !std::isfinite(v)) return false;
  *out = static_cast<float>(v);
  return true;
}

bool parseCode(const std::string& word, std::int32_t* out) {
  float v = 0.0f;
  if (!parseNumber(word, &v) || v != std::floor(v) || v < 0.0f || v > 31.0f) return false;
  *out = static_cast<std::int32_t>(v);
  return true;
}

std::int32_t positionClass(std::int32_t code) {
  if (code == 0) return 0;
  if (code <= 8) return 1;
  if (code <= 25) return 2;
  return 3;
}

std::int8_t unit(float v) {
  const float b = std::round(v / BLOCK_UNIT);
  return static_cast<std::int8_t>(std::clamp(b, -127.0f, 127.0f));
}

struct Shape {
  float hw, hl;
};

float clampX(const Shape& s, float x) { return std::clamp(x, -(s.hw - kTouchMargin), s.hw - kTouchMargin); }
float clampZ(const Shape& s, float z) { return std::clamp(z, -(s.hl - kEndMargin), s.hl - kEndMargin); }

void putPair(std::int8_t* at, float x, float z) {
  at[0] = unit(x);
  at[1] = unit(z);
}

// A point moved out of the centre circle along its own direction.
void clearOfCircle(float* x, float* z) {
  const float d = std::hypot(*x, *z);
  if (d >= kKickOffClear) return;
  if (d == 0.0f) {
    *z = -kKickOffClear;
    return;
  }
  *x *= kKickOffClear / d;
  *z *= kKickOffClear / d;
}

// One slot's block. takesKickOff: one of the two players at the centre spot
// when the own side kicks off (first: the taker).
void drawBlock(const Shape& s, std::int32_t code, float ax, float az, float shift, int kickOffRole, std::int8_t* b) {
  const std::int32_t cls = positionClass(code);
  const float hl = s.hl;
  az += shift;
  // Kick-offs: in the own half, outside the circle but for the two at the spot.
  float kx = ax * 0.8f, kz = std::min(-64.0f, az * 0.55f);
  float ox = kx, oz = kz;
  clearOfCircle(&ox, &oz);
  if (kickOffRole == 1) {
    kx = 0.0f;
    kz = -32.0f;
  } else if (kickOffRole == 2) {
    kx = ax < 0.0f ? -160.0f : 160.0f;
    kz = -64.0f;
  } else {
    clearOfCircle(&kx, &kz);
  }
  putPair(b + BLOCK_KICKOFF_OWN, clampX(s, kx), std::min(kz, -32.0f));
  putPair(b + BLOCK_KICKOFF_OTHER, clampX(s, ox), std::min(oz, -32.0f));
  // Corners: attacking the far end (corner on the -x side), defending the own end.
  float cx = 0.0f, cz = 0.0f, dx = 0.0f, dz = 0.0f;
  if (cls == 1) {
    const bool wide = std::fabs(ax) > 900.0f;
    cx = ax * 0.6f;
    cz = wide ? 300.0f : -300.0f;
    dx = ax * 0.35f;
    dz = -hl + 300.0f;
  } else if (cls == 2) {
    cx = ax * 0.7f;
    cz = hl - 1200.0f;
    dx = ax * 0.5f;
    dz = -hl + 800.0f;
  } else {
    cx = ax * 0.4f;
    cz = hl - 450.0f;
    dx = ax * 0.5f;
    dz = -300.0f;
  }
  putPair(b + BLOCK_CORNER_OWN, clampX(s, cx), clampZ(s, cz));
  putPair(b + BLOCK_CORNER_DEFEND, clampX(s, dx), clampZ(s, dz));
  // Goal kicks: spread from the own keeper's kick, pushed up for the other's.
  putPair(b + BLOCK_GOALKICK_OWN, clampX(s, ax * 0.95f), clampZ(s, az * 0.8f + 200.0f));
  putPair(b + BLOCK_GOALKICK_OTHER, clampX(s, ax * 0.9f), clampZ(s, az * 0.6f + 600.0f));
  // The grids: rows along the pitch, columns across it.
  for (int r = 0; r < BLOCK_GRID_ROWS; ++r)
    for (int c = 0; c < BLOCK_GRID_COLUMNS; ++c) {
      const float bz = -hl + static_cast<float>(r) * hl * 0.5f;
      const float bx = -s.hw + static_cast<float>(c) * s.hw * 0.5f;
      const int at = r * BLOCK_GRID_ROW_BYTES + c * 2;
      putPair(b + BLOCK_GRID_ATTACK + at, clampX(s, ax * kAttackSpread + bx * kAttackAcross),
              clampZ(s, az + bz * (bz > 0.0f ? kAttackAlongOtherHalf : kAttackAlongOwnHalf) + kAttackPush));
      putPair(b + BLOCK_GRID_DEFEND + at, clampX(s, ax * kDefendSpread + bx * kDefendAcross),
              clampZ(s, az + bz * kDefendAlong + kDefendDrop));
    }
}

std::vector<std::uint8_t> recordBytes(const FormationSet& set, const FormationSource& f, std::int32_t variant) {
  std::vector<std::uint8_t> r(FORMATION_RECORD_SIZE, 0);
  std::copy(f.name.begin(), f.name.end(), r.begin() + FORMATION_REC_NAME);
  std::copy(f.fewer.begin(), f.fewer.end(), r.begin() + FORMATION_REC_FEWER);
  const int n = static_cast<int>(f.codes.size());
  r[FORMATION_REC_SLOT_COUNT] = static_cast<std::uint8_t>(n);
  const Shape s{set.width * 0.5f, set.length * 0.5f};
  const float shift = variant == FORMATION_VARIANT_ATTACKING ? kAttackingShift
                      : variant == FORMATION_VARIANT_DEFENSIVE ? kDefensiveShift
                                                               : 0.0f;
  // The two most advanced slots (the more central first) stand at the spot at an own kick-off.
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
  auto anchor = [&](int i) { return set.positions.at(f.codes[static_cast<std::size_t>(i)]); };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const auto pa = anchor(a), pb = anchor(b);
    if (pa.second != pb.second) return pa.second > pb.second;
    return std::fabs(pa.first) < std::fabs(pb.first);
  });
  for (int i = 0; i < n; ++i) {
    const std::int32_t code = f.codes[static_cast<std::size_t>(i)];
    r[FORMATION_REC_CODES + i] = static_cast<std::uint8_t>(code);
    const int role = n > 0 && order[0] == i ? 1 : (n > 1 && order[1] == i ? 2 : 0);
    const auto [ax, az] = anchor(i);
    drawBlock(s, code, ax, az, shift, role,
              reinterpret_cast<std::int8_t*>(r.data() + FORMATION_REC_BLOCKS + i * FORMATION_BLOCK_SIZE));
  }
  return r;
}

std::string displayName(std::string name) {
  std::replace(name.begin(), name.end(), '_', '-');
  if (!name.empty() && (name.back() == 'A' || name.back() == 'D' || name.back() == 'N')) name.pop_back();
  return name;
}

}  // namespace

void splitFormationName(const std::string& name, std::string* base, std::int32_t* variant, std::int32_t* count) {
  *base = name;
  *variant = FORMATION_VARIANT_NORMAL;
  *count = kMaxOutfield;
  if (name == FORMATION_SMALL_SIDED) {
    base->pop_back();
    *variant = FORMATION_VARIANT_SPECIAL;
    *count = FORMATION_SMALL_SIDED_SLOTS;
    return;
  }
  const std::size_t n = name.size();
  if (n == 0) return;
  const char last = name[n - 1];
  if (n >= 2 && last >= '0' && last <= '9' && (name[n - 2] == 'M' || name[n - 2] == 'm')) {
    base->resize(n - 2);
    *variant = FORMATION_VARIANT_SPECIAL;
    *count = kMaxOutfield - (last - '0');
    return;
  }
  const char upper = static_cast<char>(last >= 'a' && last <= 'z' ? last - 32 : last);
  if (upper == 'A' || upper == 'N' || upper == 'D') {
    *variant = upper == 'A' ? FORMATION_VARIANT_ATTACKING
               : upper == 'N' ? FORMATION_VARIANT_NORMAL
                              : FORMATION_VARIANT_DEFENSIVE;
    base->pop_back();
  }
}

bool parseFormationSource(const std::string& text, const std::string& where, FormationSet* set, std::string* error) {
  *set = FormationSet{};
  std::set<std::string> seen;
  return forEachStatement(text, where, error, [&](const std::vector<std::string>& w, const std::string&, int number,
                                                  const StatementFail& fail) {
    if (w[0] == "pitch") {
      if (w.size() != 3 || !parseNumber(w[1], &set->width) || !parseNumber(w[2], &set->length) ||
          set->width <= 0.0f || set->length <= 0.0f)
        return fail("expected: pitch <width> <length>");
      return true;
    }
    if (w[0] == "names") {
      if (w.size() != 2 || !safeRelativePath(w[1])) return fail("expected: names <relative file>");
      set->namesFile = w[1];
      return true;
    }
    if (w[0] == "position") {
      std::int32_t code = 0;
      float x = 0.0f, z = 0.0f;
      if (w.size() != 4 || !parseCode(w[1], &code) || !parseNumber(w[2], &x) || !parseNumber(w[3], &z))
        return fail("expected: position <code 0-31> <x> <z>");
      if (!set->positions.emplace(code, std::make_pair(x, z)).second) return fail("position listed twice: " + w[1]);
      return true;
    }
    if (w[0] == "formation") {
      if (w.size() < 3) return fail("expected: formation <name> <fewer|-> <codes>");
      FormationSource f;
      f.name = w[1];
      f.fewer = w[2] == "-" ? "" : w[2];
      f.line = number;
      if (f.name.empty() || f.name.size() >= FORMATION_NAME_SIZE || f.fewer.size() >= FORMATION_NAME_SIZE)
        return fail("a formation name has 1 to 11 characters");
      if (!seen.insert(f.name).second) return fail("formation listed twice: " + f.name);
      for (std::size_t i = 3; i < w.size(); ++i) {
        std::int32_t code = 0;
        if (!parseCode(w[i], &code) || code == 0) return fail("an outfield position code is 1 to 31: " + w[i]);
        f.codes.push_back(code);
      }
      if (f.codes.empty() || f.codes.size() > kMaxOutfield) return fail("a formation has 1 to 10 outfield slots");
      set->formations.push_back(f);
      return true;
    }
    return fail("unknown statement " + w[0]);
  });
}

bool parseFormationNames(const std::string& text, const std::string& where, std::vector<std::string>* names,
                         std::string* error) {
  std::map<int, std::string> byId;
  names->clear();
  const bool ok = forEachStatement(text, where, error, [&](const std::vector<std::string>& w, const std::string&, int,
                                                          const StatementFail& fail) {
    if (w[0] != "formation") return true;
    float id = 0.0f;
    if (w.size() < 3 || !parseNumber(w[1], &id) || id < 0.0f) return fail("expected: formation <id> <name>");
    if (!byId.emplace(static_cast<int>(id), w[2]).second) return fail("formation id listed twice");
    return true;
  });
  for (const auto& [id, name] : byId) names->push_back(name);
  return ok;
}

bool writeFormationArchive(const FormationSet& set, const std::vector<std::string>& requiredNames,
                           std::vector<std::uint8_t>* out, std::string* error) {
  auto fail = [&](const std::string& why) {
    *error = why;
    return false;
  };
  if (set.width <= 0.0f || set.length <= 0.0f) return fail("the source names no pitch");
  if (set.formations.size() > static_cast<std::size_t>(FORMATION_INDEX_MAX))
    return fail("more than " + std::to_string(FORMATION_INDEX_MAX) + " formations");
  if (requiredNames.size() > 60) return fail("more than 60 formation names in the database");
  std::map<std::string, const FormationSource*> byName;
  for (const FormationSource& f : set.formations) byName[f.name] = &f;
  std::set<std::string> display;
  for (std::size_t i = 0; i < requiredNames.size(); ++i) {
    if (!byName.count(requiredNames[i])) return fail("no formation record for the database name " + requiredNames[i]);
    if (i > 0) display.insert(displayName(requiredNames[i]));
  }
  if (display.size() > 20) return fail("more than 20 display names");
  std::set<char> firsts;
  for (const std::string& n : requiredNames)
    if (!n.empty()) firsts.insert(n[0]);
  for (char c : firsts)
    for (const char* style : {kStyleWing, kStyleLong})
      for (char v : {'N', 'A', 'D'}) {
        const std::string name = std::string(style) + c + v;
        if (!byName.count(name)) return fail("no style formation " + name);
      }
  // Every name must resolve to its own record: the base, variant, key and
  // slot count of the lookup must be unique and match the record.
  std::set<std::string> keys;
  int baseNames = 0;
  for (const FormationSource& f : set.formations) {
    std::string base;
    std::int32_t variant = 0, count = 0;
    splitFormationName(f.name, &base, &variant, &count);
    const auto n = static_cast<std::int32_t>(f.codes.size());
    if (n != count)
      return fail(f.name + ": its name asks for " + std::to_string(count) + " outfield slots, it has " +
                  std::to_string(n));
    if (!keys.insert(base + "/" + std::to_string(variant) + "/" + std::to_string(count)).second)
      return fail(f.name + ": another formation is looked up by the same name");
    for (std::int32_t code : f.codes)
      if (!set.positions.count(code)) return fail(f.name + ": no position for code " + std::to_string(code));
    if (!f.fewer.empty()) {
      auto it = byName.find(f.fewer);
      if (it == byName.end()) return fail(f.name + ": unknown one-player-fewer formation " + f.fewer);
      if (it->second->codes.size() + 1 != f.codes.size())
        return fail(f.name + ": " + f.fewer + " does not have one outfield slot fewer");
    }
    if (n == kMaxOutfield && f.name.find('N') != std::string::npos) ++baseNames;
  }
  if (baseNames > 35) return fail("more than 35 base names");

  std::vector<BigMember> members;
  BigMember index{FORMATION_INDEX_MEMBER, {}};
  put32(index.bytes, 0);
  put32(index.bytes, static_cast<std::uint32_t>(set.formations.size()));
  for (const FormationSource& f : set.formations) {
    std::string base;
    std::int32_t variant = 0, count = 0;
    splitFormationName(f.name, &base, &variant, &count);
    std::vector<std::uint8_t> entry(FORMATION_INDEX_ENTRY, 0);
    const std::string member = f.name + ".frm";
    std::copy(member.begin(), member.end(), entry.begin() + FORMATION_ENTRY_MEMBER);
    std::copy(base.begin(), base.end(), entry.begin() + FORMATION_ENTRY_BASE);
    entry[FORMATION_ENTRY_VARIANT] = static_cast<std::uint8_t>(variant);
    index.bytes.insert(index.bytes.end(), entry.begin(), entry.end());
    members.push_back({member, recordBytes(set, f, variant)});
  }
  members.insert(members.begin(), std::move(index));
  BigOptions options;
  return writeBig(options, members, out, error);
}

bool buildFormationArchive(const std::string& sourceFolder, const std::string& source, std::vector<std::uint8_t>* out,
                           std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!readFile(sourceFolder + "/" + source, &bytes, error)) return false;
  FormationSet set;
  if (!parseFormationSource(std::string(bytes.begin(), bytes.end()), source, &set, error)) return false;
  std::vector<std::string> names;
  if (!set.namesFile.empty()) {
    std::vector<std::uint8_t> list;
    if (!readFile(sourceFolder + "/" + set.namesFile, &list, error)) return false;
    if (!parseFormationNames(std::string(list.begin(), list.end()), set.namesFile, &names, error)) return false;
  }
  std::string why;
  if (!writeFormationArchive(set, names, out, &why)) {
    *error = source + ": " + why;
    return false;
  }
  return true;
}

}  // namespace tools
