/*
 * Lays a scene description out as one byte image whose records refer to each other and to their
 * texts by offset. writeCompiledScene walks the passes twice: the first walk turns variable and
 * method names into slot numbers through Writer and checks the limits, the second appends records
 * and texts and patches the numbers in. The slot tables of the first walk run parallel to the
 * source vectors, so both walks must use the same indexes for passes, texture sets and models. The
 * image grows as it is filled, so the code holds offsets into it, not pointers.
 */
#include "tools/scene_writer.h"

#include <cstring>
#include <map>

#include "tools/byte_out.h"

namespace tools {
namespace {

constexpr std::uint32_t kHeader = 92;
// Record sizes in bytes, used as the stride between neighbouring records, so field offsets patched
// further down must stay inside them. The last pass field written lies at 96 and ends at 100,
// within these 104 bytes.
constexpr std::uint32_t kPass = 104;
constexpr std::uint32_t kModel = 80;

class Writer {
 public:
  // The slot value of a name: its index in the name block, -1 for none.
  std::uint32_t slot(const std::string& name) {
    // An unnamed slot gets all ones and takes no place in the name block, so it does not count
    // toward the name limit.
    if (name.empty()) return 0xFFFFFFFFu;
    auto it = index_.find(name);
    if (it != index_.end()) return it->second;
    // Numbers follow first use: asking for "a", "b" and "a" again gives 0, 1 and 0.
    const auto i = static_cast<std::uint32_t>(names_.size());
    names_.push_back(name);
    index_[name] = i;
    return i;
  }
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
  std::map<std::string, std::uint32_t> index_;
};

// Appends zeroed room for n bytes (4-aligned) and returns its offset.
std::uint32_t reserve(std::vector<std::uint8_t>& b, std::size_t n) {
  while (b.size() % 4) b.push_back(0);
  // The offset is taken after the padding: with 93 bytes in the image and n = 5, three zeros are
  // added, 96 is returned and the image ends at 101.
  const auto at = static_cast<std::uint32_t>(b.size());
  b.resize(b.size() + n, 0);
  return at;
}

std::uint32_t putText(std::vector<std::uint8_t>& b, const std::string& s) {
  // The extra byte is the terminator, already zero because reserve clears its room. An empty text
  // therefore still takes one byte and has an offset of its own.
  const std::uint32_t at = reserve(b, s.size() + 1);
  std::memcpy(b.data() + at, s.data(), s.size());
  return at;
}

}  // namespace

bool writeCompiledScene(const SceneSource& source, std::vector<std::uint8_t>* out, std::string* error) {
  Writer names;
  // Slot indexes first, so that the name block can go in front of the records.
  struct ModelSlots {
    std::uint32_t nearS, farS, matrix, enable, shadow;
    std::vector<std::uint32_t> args, parts, exports;
  };
  struct SetSlots {
    std::vector<std::vector<std::uint32_t>> shapeArgs;
    std::vector<std::uint32_t> swaps;
  };
  struct PassSlots {
    std::uint32_t cond, vis, pose, matrix, init, render, purge, arg;
    std::vector<ModelSlots> models;
    std::vector<SetSlots> sets;
  };
  std::vector<PassSlots> ps;
  for (const ScenePassSource& p : source.passes) {
    // A braced list is evaluated from left to right, so this order decides the numbers that new
    // names get. Reordering the fields would renumber the slots of the image.
    PassSlots s{names.slot(p.condition), names.slot(p.visibility), names.slot(p.pose), names.slot(p.matrix),
                names.slot(p.init),      names.slot(p.render),     names.slot(p.purge), names.slot(p.argument),
                {},                      {}};
    for (const SceneTextureSetSource& t : p.textureSets) {
      SetSlots ss;
      for (const SceneShapeItem& item : t.shapes) {
        if (item.args.size() > 5) {
          *error = "shape '" + item.file + "' has more than 5 arguments";
          return false;
        }
        std::vector<std::uint32_t> args;
        for (const std::string& a : item.args) args.push_back(names.slot(a));
        // Pushed even when the shape has no arguments, since shapeArgs is read back by the shape's
        // index.
        ss.shapeArgs.push_back(std::move(args));
      }
      for (const SceneTextureSwap& w : t.swaps) ss.swaps.push_back(names.slot(w.variable));
      s.sets.push_back(std::move(ss));
    }
    for (const SceneModelSource& m : p.models) {
      if (m.args.size() > 5) {
        *error = "model '" + m.file + "' has more than 5 arguments";
        return false;
      }
      ModelSlots ms{names.slot(m.nearVar), names.slot(m.farVar), names.slot(m.matrix), names.slot(m.enable),
                    names.slot(m.shadowColour), {}, {}, {}};
      for (const std::string& a : m.args) ms.args.push_back(names.slot(a));
      for (const ScenePartSwitch& sw : m.parts) ms.parts.push_back(names.slot(sw.variable));
      for (const SceneExport& e : m.exports) ms.exports.push_back(names.slot(e.slot));
      s.models.push_back(std::move(ms));
    }
    ps.push_back(std::move(s));
  }
  std::vector<std::uint32_t> updateSlots;
  // Callback names must have their slots before the name block is counted and written. A pass
  // entry gets a 0 that only keeps the indexes parallel to source.updates; it is not read later.
  for (const SceneUpdateSource& u : source.updates) updateSlots.push_back(u.pass < 0 ? names.slot(u.callback) : 0);
  // Counts distinct names, not uses: 2100 pass and 2101 are refused.
  if (names.names().size() > 2100) {
    *error = "more than 2100 names";
    return false;
  }

  // The output is first touched here, after the last check that can fail, so a refused scene
  // leaves the caller's vector as it was.
  std::vector<std::uint8_t>& b = *out;
  b.assign(kHeader, 0);
  patch32(b, 56, static_cast<std::uint32_t>(names.names().size()));
  std::uint32_t at = reserve(b, 0);
  patch32(b, 60, at);
  // Each name is written with its terminator and no offset is stored for it. Its position in the
  // sequence is what matches it to its slot number, so the order of names() must be kept.
  for (const std::string& n : names.names()) b.insert(b.end(), n.c_str(), n.c_str() + n.size() + 1);
  // All pass records are reserved in one run before any text or sub-record is appended, which
  // keeps them a fixed stride apart: pass 2 lies at passes + 208.
  const std::uint32_t passes = reserve(b, kPass * source.passes.size());
  patch32(b, 64, static_cast<std::uint32_t>(source.passes.size()));
  patch32(b, 68, passes);
  patch32(b, 72, static_cast<std::uint32_t>(source.groups));

  for (std::size_t i = 0; i < source.passes.size(); ++i) {
    const ScenePassSource& p = source.passes[i];
    const PassSlots& s = ps[i];
    const std::uint32_t r = passes + static_cast<std::uint32_t>(i) * kPass;
    patch32(b, r + 0, s.cond);
    patch32(b, r + 4, static_cast<std::uint32_t>(p.conditionValue));
    patch32(b, r + 12, s.vis);
    patch32(b, r + 20, s.pose);
    patch32(b, r + 24, s.matrix);
    patch32(b, r + 28, p.cull ? 1 : 0);
    for (int k = 0; k < 3; ++k) patchF(b, r + 32 + 4 * k, p.centre[k]);
    patchF(b, r + 44, p.radius);
    patch32(b, r + 48, 0xFFFFFFFFu);
    patch32(b, r + 72, s.init);
    patch32(b, r + 76, s.render);
    patch32(b, r + 80, static_cast<std::uint32_t>(p.renderGroup));
    patch32(b, r + 84, s.purge);
    patch32(b, r + 88, s.arg);
    // putText grows the image before patch32 runs, as arguments are evaluated before the call. The
    // record stays reachable because r is an offset.
    patch32(b, r + 96, putText(b, p.name));
    // Without texture sets the count and the offset both keep the zeros that reserve left. The
    // other optional lists below follow the same rule.
    if (!p.textureSets.empty()) {
      const std::uint32_t sets = reserve(b, 24 * p.textureSets.size());
      patch32(b, r + 56, static_cast<std::uint32_t>(p.textureSets.size()));
      patch32(b, r + 60, sets);
      for (std::size_t k = 0; k < p.textureSets.size(); ++k) {
        const SceneTextureSetSource& t = p.textureSets[k];
        const SetSlots& ss = s.sets[k];
        const std::uint32_t tr = sets + static_cast<std::uint32_t>(k) * 24;
        if (!t.shapes.empty()) {
          const std::uint32_t items = reserve(b, 12 * t.shapes.size());
          patch32(b, tr + 0, static_cast<std::uint32_t>(t.shapes.size()));
          patch32(b, tr + 4, items);
          for (std::size_t j = 0; j < t.shapes.size(); ++j) {
            const std::uint32_t it = items + static_cast<std::uint32_t>(j) * 12;
            // The item records were reserved as a block beforehand, so their texts and argument
            // lists land behind the whole block and not between two items.
            patch32(b, it + 0, putText(b, t.shapes[j].file));
            if (ss.shapeArgs[j].empty()) continue;
            const std::uint32_t a = reserve(b, 8 * ss.shapeArgs[j].size());
            // An argument entry is 8 bytes wide; its slot goes into the first four and the rest
            // stays zero.
            for (std::size_t n = 0; n < ss.shapeArgs[j].size(); ++n) patch32(b, a + 8 * n, ss.shapeArgs[j][n]);
            patch32(b, it + 4, static_cast<std::uint32_t>(ss.shapeArgs[j].size()));
            patch32(b, it + 8, a);
          }
        }
        if (!t.swaps.empty()) {
          const std::uint32_t swaps = reserve(b, 20 * t.swaps.size());
          patch32(b, tr + 8, static_cast<std::uint32_t>(t.swaps.size()));
          patch32(b, tr + 12, swaps);
          for (std::size_t j = 0; j < t.swaps.size(); ++j) {
            // The first character ends up in the highest byte: "tex1" gives 0x74657831. A shorter
            // target is filled with zero bytes at the low end, so "ab" gives 0x61620000, and
            // characters past the fourth are ignored.
            std::uint32_t id = 0;
            for (std::size_t c = 0; c < 4; ++c)
              id = id << 8 | (c < t.swaps[j].target.size() ? static_cast<std::uint8_t>(t.swaps[j].target[c]) : 0u);
            patch32(b, swaps + 20 * static_cast<std::uint32_t>(j), id);
            patch32(b, swaps + 20 * static_cast<std::uint32_t>(j) + 4, ss.swaps[j]);
          }
        }
        // The description is a text of at least four bytes.
        std::string d = t.description;
        while (d.size() < 3) d.push_back('_');
        // Three characters and the terminator make the four bytes, so a description "a" is stored
        // as "a__".
        patch32(b, tr + 16, putText(b, d));
      }
    }
    // Models are the last part of a pass, so leaving the iteration here loses nothing. A field
    // added after them would have to be written before this line.
    if (p.models.empty()) continue;
    const std::uint32_t models = reserve(b, kModel * p.models.size());
    patch32(b, r + 64, static_cast<std::uint32_t>(p.models.size()));
    patch32(b, r + 68, models);
    for (std::size_t k = 0; k < p.models.size(); ++k) {
      const SceneModelSource& m = p.models[k];
      const ModelSlots& ms = s.models[k];
      const std::uint32_t mr = models + static_cast<std::uint32_t>(k) * kModel;
      patch32(b, mr + 0, static_cast<std::uint32_t>(m.group));
      patch32(b, mr + 4, putText(b, m.file));
      patch32(b, mr + 8, ms.nearS);
      patch32(b, mr + 16, ms.farS);
      patch32(b, mr + 24, static_cast<std::uint32_t>(m.lodSet));
      patch32(b, mr + 56, ms.matrix);
      patch32(b, mr + 60, ms.enable);
      patch32(b, mr + 68, ms.shadow);
      if (!m.args.empty()) {
        const std::uint32_t a = reserve(b, 8 * m.args.size());
        for (std::size_t j = 0; j < m.args.size(); ++j) patch32(b, a + 8 * j, ms.args[j]);
        patch32(b, mr + 32, static_cast<std::uint32_t>(m.args.size()));
        patch32(b, mr + 36, a);
      }
      if (!m.parts.empty()) {
        const std::uint32_t a = reserve(b, 12 * m.parts.size());
        for (std::size_t j = 0; j < m.parts.size(); ++j) {
          // Part entries are 12 bytes: text offset, slot, and a last word left at zero. Export
          // entries below have the same first two words but are only 8 bytes wide.
          patch32(b, a + 12 * j + 4, ms.parts[j]);
          patch32(b, a + 12 * j, putText(b, m.parts[j].part));
        }
        patch32(b, mr + 40, static_cast<std::uint32_t>(m.parts.size()));
        patch32(b, mr + 44, a);
      }
      if (!m.exports.empty()) {
        const std::uint32_t a = reserve(b, 8 * m.exports.size());
        for (std::size_t j = 0; j < m.exports.size(); ++j) {
          patch32(b, a + 8 * j + 4, ms.exports[j]);
          patch32(b, a + 8 * j, putText(b, m.exports[j].modelVariable));
        }
        patch32(b, mr + 48, static_cast<std::uint32_t>(m.exports.size()));
        patch32(b, mr + 52, a);
      }
    }
  }

  // Each entry is a tag and a number: tag 0 with a pass index, or tag 1 with the slot of a
  // callback. Two passes and no update list give {0,0} and {0,1}.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> updates;
  if (source.updates.empty()) {
    for (std::size_t i = 0; i < source.passes.size(); ++i) updates.push_back({0, static_cast<std::uint32_t>(i)});
  } else {
    for (std::size_t i = 0; i < source.updates.size(); ++i) {
      const SceneUpdateSource& u = source.updates[i];
      updates.push_back(u.pass < 0 ? std::make_pair(1u, updateSlots[i])
                                   : std::make_pair(0u, static_cast<std::uint32_t>(u.pass)));
    }
  }
  const std::uint32_t list = reserve(b, 8 * updates.size());
  for (std::size_t i = 0; i < updates.size(); ++i) {
    patch32(b, list + 8 * i, updates[i].first);
    patch32(b, list + 8 * i + 4, updates[i].second);
  }
  patch32(b, 84, static_cast<std::uint32_t>(updates.size()));
  patch32(b, 88, list);
  reserve(b, 0);
  return true;
}

}  // namespace tools
