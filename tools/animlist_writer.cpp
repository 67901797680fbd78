#include "tools/animlist_writer.h"

#include <cstring>
#include <map>
#include <set>

namespace tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Property kinds of ids 0-54 (-1: none).
constexpr int kKinds[55] = {1, 1, 1, 5, 5, 5, 3, 8, 8, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 6, 6, 7, 6, 2, 2, 2, 2,
                            13, 3, 0, 0, 0, 11, 14, 3, 9, 10, 3, 3, 3, 3, 4, 3, 3, 8, 3, 10, 2, 13, 8, 17, 17, 9, 9};

int bodySizeOfKind(int kind) {
  switch (kind) {
    case 0: return 0;
    case 1: return 20;
    case 2: return 8;
    case 3: case 4: case 5: return 4;
    case 6: return 12;
    case 7: return 16;
    case 8: return 2;
    case 9: case 11: return 10;
    case 10: return 18;
    case 13: case 14: return 16;
    case 17: return 44;
    default: return -1;
  }
}

int memorySizeOfKind(int kind) {
  switch (kind) {
    case 0: return 4;
    case 1: case 10: return 24;
    case 2: return 12;
    case 3: case 4: case 5: case 8: return 8;
    case 6: case 9: case 11: return 16;
    case 7: case 13: case 14: return 20;
    case 17: return 48;
    default: return 0;
  }
}

class Out {
 public:
  explicit Out(Bytes* b) : b_(b) {}
  void u8(std::uint32_t v) { b_->push_back(static_cast<std::uint8_t>(v)); }
  void u16(std::uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(std::uint32_t v) {
    u16(v);
    u16(v >> 16);
  }
  void s32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void f32(float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    u32(v);
  }
  void bytes(const Bytes& v) { b_->insert(b_->end(), v.begin(), v.end()); }
  void name32(const std::string& s) {
    for (int i = 0; i < 32; ++i) u8(i < static_cast<int>(s.size()) ? static_cast<std::uint8_t>(s[i]) : 0);
  }
  std::size_t pos() const { return b_->size(); }
  void align(std::size_t start) {
    while ((b_->size() - start) % 4) u8(0);
  }

 private:
  Bytes* b_;
};

std::size_t round4(std::size_t n) { return (n + 3) / 4 * 4; }

void writeTransition(Out& o, const AlTransition& t, std::size_t* built) {
  o.f32(t.turn);
  o.u16(t.kind);
  o.u16(t.extra);
  o.u16(t.time);
  o.u16(t.target);
  o.u16(t.tag);
  o.u16(0);
  *built += 20;
  if (t.kind == 1) {
    std::size_t start = o.pos();
    o.u16(t.startTime);
    o.align(start);
    *built += 16;
  } else if (t.kind == 5) {
    o.f32(t.speed);
    o.f32(t.phase);
    o.f32(t.relativeDirection);
    *built += 24;
  }
}

bool writeProperty(Out& o, const AlProperty& p, std::size_t* built, std::string* error) {
  int size = animlistPropertyBodySize(p.id);
  if (size < 0) {
    *error = "property id " + std::to_string(p.id) + " has no kind";
    return false;
  }
  if (static_cast<int>(p.body.size()) != size) {
    *error = "property id " + std::to_string(p.id) + " needs a body of " + std::to_string(size) + " bytes";
    return false;
  }
  std::size_t start = o.pos();
  o.u16(p.id);
  o.u16(static_cast<std::uint16_t>(p.time));
  o.bytes(p.body);
  o.align(start);
  *built += 4 + static_cast<std::size_t>(memorySizeOfKind(kKinds[p.id]));
  return true;
}

}  // namespace

int animlistPropertyBodySize(std::uint16_t id) { return id < 55 ? bodySizeOfKind(kKinds[id]) : -1; }

AlProperty AlProperty::Words(std::uint16_t id, std::int16_t time, const std::vector<std::uint32_t>& words) {
  AlProperty p;
  p.id = id;
  p.time = time;
  for (std::uint32_t w : words)
    for (int i = 0; i < 4; ++i) p.body.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  return p;
}

AlProperty AlProperty::Floats(std::uint16_t id, std::int16_t time, const std::vector<float>& values) {
  std::vector<std::uint32_t> words;
  for (float f : values) {
    std::uint32_t w;
    std::memcpy(&w, &f, 4);
    words.push_back(w);
  }
  return Words(id, time, words);
}

AlProperty AlProperty::Half(std::uint16_t id, std::int16_t time, std::uint16_t value) {
  AlProperty p;
  p.id = id;
  p.time = time;
  p.body = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  return p;
}

bool writeAnimlist(const AlBank& bank, std::vector<std::uint8_t>* out, std::string* error) {
  const std::size_t n = bank.entries.size();
  auto fail = [&](std::size_t i, const std::string& why) {
    *error = "entry " + std::to_string(i) + (i < n ? " \"" + bank.entries[i].name + "\"" : "") + ": " + why;
    return false;
  };
  if (n > 0xFFFF) return fail(n, "more entries than a handle addresses");
  if (bank.branches.size() > 0xFFFF) {
    *error = "more branch records than an index addresses";
    return false;
  }
  // Names, order and references.
  std::string names;
  std::vector<std::uint32_t> nameOffsets;
  std::set<std::string> seen;
  std::vector<std::int32_t> rows(8 * static_cast<std::size_t>(bank.categories), -1);
  for (std::size_t i = 0; i < n; ++i) {
    const AlEntry& e = bank.entries[i];
    if (e.name.empty() || e.name.find('\0') != std::string::npos) return fail(i, "an entry needs a name");
    if (!seen.insert(e.name).second) return fail(i, "the name is used twice");
    if (e.type < 1 || e.type > 7) return fail(i, "unknown entry type");
    if (e.category >= bank.categories) return fail(i, "the category does not fit the columns");
    if (i > 0) {
      const AlEntry& p = bank.entries[i - 1];
      if (e.type < p.type || (e.type == p.type && e.category < p.category))
        return fail(i, "entries must be grouped by type, then category");
    }
    std::int32_t& row = rows[e.type * bank.categories + e.category];
    if (row < 0) row = static_cast<std::int32_t>(i);
    nameOffsets.push_back(static_cast<std::uint32_t>(names.size()));
    names += e.name;
    names.push_back('\0');
    if (e.type == 1 && e.segments.empty()) return fail(i, "a sequence needs a segment");
    if ((e.type == 3 || e.type == 6) && e.members.size() > 255) return fail(i, "a list holds at most 255 entries");
    if (e.type == 3 || e.type == 6)
      for (std::uint16_t m : e.members)
        if (m >= i) return fail(i, "a list may name earlier entries only");
    if ((e.type == 4 || e.type == 5) && e.members.size() > (e.type == 5 ? 254u : 255u))
      return fail(i, "too many members");
    if (e.segments.size() > 255 || e.events.size() > 255 || e.properties.size() > 255 || e.adjustments.size() > 255 ||
        e.ballKeys.size() > 255 || e.ballEvents.size() > 255)
      return fail(i, "a count does not fit its byte");
    for (const AlSegment& s : e.segments)
      if (s.animation.size() > 31) return fail(i, "a segment's animation name exceeds 31 characters");
    for (const AlPoseEvent& ev : e.events)
      if (ev.name.size() > 31) return fail(i, "a pose event's name exceeds 31 characters");
    if (e.placement.next != 0xFFFF && e.placement.next >= n) return fail(i, "the next placement node is not an entry");
    if (e.placement.group != 0xFFFF && e.placement.group >= n) return fail(i, "the group node is not an entry");
  }

  Bytes body;
  Out o(&body);
  std::size_t built = 0;
  for (std::int32_t r : rows) o.s32(r);
  for (const AlTransition& t : bank.branches) writeTransition(o, t, &built);
  for (std::size_t i = 0; i < n; ++i) {
    const AlPlacement& p = bank.entries[i].placement;
    o.u16(static_cast<std::uint32_t>(i));
    o.u16(p.next);
    o.u16(p.group == 0xFFFF ? static_cast<std::uint32_t>(i) : p.group);
    o.f32(p.x);
    o.f32(p.y);
    o.f32(p.z);
    o.f32(p.heading);
    o.u16(0);
    built += 24;
  }
  static const std::size_t kObjectSize[8] = {0, 80, 72, 76, 88, 616, 64, 64};
  for (std::size_t i = 0; i < n; ++i) {
    const AlEntry& e = bank.entries[i];
    o.u32(e.type);
    built += kObjectSize[e.type];
    o.u32(nameOffsets[i]);
    o.u32(e.flags);
    o.u16(e.category);
    o.u16(static_cast<std::uint32_t>(e.branchLists.size()));
    std::size_t start = o.pos();
    for (const auto& b : e.branchLists) o.u16(b.first);
    for (const auto& b : e.branchLists) o.u16(b.second);
    o.u16(e.defaultBranch);
    o.align(start);
    built += 2 * round4(2 * e.branchLists.size());
    writeTransition(o, e.transition, &built);
    switch (e.type) {
      case 1: {
        o.u8(static_cast<std::uint32_t>(e.segments.size()));
        o.u8(static_cast<std::uint32_t>(e.events.size()));
        o.u8(static_cast<std::uint32_t>(e.properties.size()));
        o.u8(static_cast<std::uint32_t>(e.adjustments.size()));
        for (const AlSegment& s : e.segments) {
          o.name32(s.animation);
          o.u16(static_cast<std::uint16_t>(s.start));
          o.u16(static_cast<std::uint16_t>(s.in));
          o.u16(static_cast<std::uint16_t>(s.length));
          o.u16(static_cast<std::uint16_t>(s.blend));
          o.f32(s.headingOffset);
          o.f32(s.rate);
          o.u32(s.flags);
          built += 32;
        }
        for (const AlPoseEvent& ev : e.events) {
          o.name32(ev.name);
          o.u8(ev.channel);
          o.u16(ev.word);
          o.u16(ev.start);
          o.u16(ev.end);
          o.f32(ev.rate);
          o.u8(0);
          built += 16;
        }
        for (const AlProperty& p : e.properties) {
          if (!writeProperty(o, p, &built, error)) return fail(i, *error);
          built += 4;
        }
        for (const AlAdjustment& a : e.adjustments) {
          std::size_t at = o.pos();
          o.u16(a.kind);
          if (a.kind == 0) {
            o.u16(a.start);
            o.u16(a.end);
            o.f32(a.dx);
            o.f32(a.dz);
            built += 4 + 16;
          } else if (a.kind == 1) {
            o.u16(a.start);
            o.u16(a.end);
            o.u32(a.value);
            built += 4 + 12;
          } else {
            return fail(i, "unknown root-adjustment kind");
          }
          o.align(at);
        }
        break;
      }
      case 2: {
        std::size_t at = o.pos();
        o.u8(static_cast<std::uint32_t>(e.ballKeys.size()));
        o.u8(static_cast<std::uint32_t>(e.ballEvents.size()));
        o.u16(e.ballWord);
        o.align(at);
        for (const AlBallKey& k : e.ballKeys) {
          o.u16(k.time);
          o.u16(k.arrival);
          o.f32(k.distance);
          o.f32(k.direction);
          o.f32(k.height);
          o.u32(k.path);
          built += 20;
        }
        for (const AlProperty& p : e.ballEvents) {
          if (!writeProperty(o, p, &built, error)) return fail(i, *error);
          built += 4;
        }
        break;
      }
      case 3:
      case 6: {
        std::size_t at = o.pos();
        o.u8(static_cast<std::uint32_t>(e.members.size()));
        o.align(at);
        for (std::uint16_t m : e.members) {
          o.u16(m);
          o.u16(0);
          built += 4;
        }
        break;
      }
      case 4:
        o.u8(static_cast<std::uint32_t>(e.members.size()));
        o.u8(0);
        o.u16(0);
        for (std::uint16_t m : e.members) {
          o.u16(m);
          o.u16(0);
        }
        break;
      case 5:
        o.f32(e.centre);
        o.f32(e.leftRange);
        o.f32(e.rightRange);
        o.u8(static_cast<std::uint32_t>(e.members.size() + 1));
        o.u8(0);
        o.u16(0);
        for (std::uint16_t m : e.members) {
          o.u16(m);
          o.u16(0);
        }
        break;
      case 7:
        o.u32(static_cast<std::uint32_t>(e.cameraKeys.size()));
        for (const AlCameraKey& k : e.cameraKeys) {
          o.u16(k.time);
          o.u16(k.word);
          o.u16(k.channel);
          o.u16(k.eventFlag);
          o.f32(k.arriving);
          o.f32(k.leaving);
          o.f32(k.tangentIn);
          o.f32(k.tangentOut);
          built += 24;
        }
        break;
      default:
        break;
    }
  }

  out->clear();
  Out h(out);
  h.u32(bank.version);
  h.u32(static_cast<std::uint32_t>(n));
  h.u32(bank.categories);
  h.u32(static_cast<std::uint32_t>(bank.branches.size()));
  h.u32(static_cast<std::uint32_t>(names.size()));
  h.u32(static_cast<std::uint32_t>(bank.data.size()));
  h.u32(static_cast<std::uint32_t>(built));
  out->insert(out->end(), names.begin(), names.end());
  out->insert(out->end(), bank.data.begin(), bank.data.end());
  out->insert(out->end(), body.begin(), body.end());
  return true;
}

}  // namespace tools
