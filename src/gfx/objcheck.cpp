/*
 * Decides whether the graphics records of a loaded object can be built and drawn, by following the
 * addresses, counts and programs in them before a constructor runs. OBJECT_checkBeforeConstruction
 * runs one Check through OBJECT_check. Check::Run sorts the symbols into maps by address, then
 * examines render methods, models and texture records in that order, because geoprims rely on
 * facts gathered from the methods. On the way the checks note the byte ranges in use, which Apart
 * compares at the end. The first failure writes its message and stops the run. Separately,
 * OBJECT_reportOnce and OBJECT_forgetReports share a set of reports already made.
 */
#include "gfx/objcheck.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gfx/effect.h"
#include "gfx/geoprimstate.h"
#include "gfx/library.h"
#include "gfx/model.h"
#include "gfx/pcode.h"
#include "gfx/rendermethod.h"
#include "gfx/shape.h"
#include "gfx/tar.h"
#include "platform/objload.h"
#include "port/addr32.h"

namespace VEXL {

namespace {

constexpr std::uint32_t kMethodBytes = sizeof(RenderMethod);
constexpr std::uint32_t kLightSetBytes = kLightSetFloats * 4;
constexpr std::uint32_t kMatrixBytes = 64;

// Has the form of the callback that PCODE_validate takes, with the loader passed through as the
// context; Bytes uses it too.
std::uint32_t extentOf(const void* context, std::uint32_t address) {
  return static_cast<const DynamicLoader*>(context)->BytesFrom(port::fromAddr32<const void>(address));
}

// Meant for one Run per object: the maps and ranges fill up during the run and are not cleared.
class Check {
 public:
  Check(const DynamicLoader* loader, char* message, std::size_t size) : l_(loader), text_(message), size_(size) {}

  bool Run() {
    DynamicSymbol s;
    // The whole symbol table is read before any record is examined, since a model may link to a
    // model, and a geoprim to a texture record, that comes later in it.
    for (std::uint32_t i = 0; l_->SymbolAt(i, &s); ++i) {
      if (!s.owned) {
        // What the object's undefined symbols were resolved to, and the
        // bytes the library knows to lie there.
        if (s.address) externals_[port::toAddr32(s.address)] = {ExternalSize(s), s.qualifier};
        continue;
      }
      // A symbol without an address is filed under 0, which In refuses when the record is
      // examined.
      const std::uint32_t a = s.address ? port::toAddr32(s.address) : 0;
      std::map<std::uint32_t, std::string>* kind = std::strcmp(s.qualifier, "RenderMethod") == 0 ? &methods_
                                                   : std::strcmp(s.qualifier, "Model") == 0    ? &models_
                                                   : std::strcmp(s.qualifier, "VEXL::TAR") == 0 ? &tars_
                                                                                                : nullptr;
      if (!kind) continue;
      // Each record is built once and destroyed once: two symbols may not
      // name one record.
      if (methods_.count(a) || models_.count(a) || tars_.count(a)) {
        where_ = std::string(s.qualifier) + " " + s.name;
        return Fail("another record lies at its place");
      }
      (*kind)[a] = s.name;
    }
    // Methods come first: Geoprim needs the slot counts and program starts that Method stores in
    // facts_.
    for (const auto& [a, name] : methods_)
      if (!Method(a, name)) return false;
    for (const auto& [a, name] : models_)
      if (!ModelRecord(a, name)) return false;
    for (const auto& [a, name] : tars_)
      if (!Template(a, name)) return false;
    // Chains follows the links of the models without testing them, so it may run only after
    // ModelRecord has accepted all of them. Apart needs the complete list of ranges.
    return Chains() && Apart();
  }

 private:
  // Returns false so that a check can fail and return in one statement. The format is argument 2
  // for the attribute because the implicit object counts as argument 1.
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (text_ && size_) {
      const int n = std::snprintf(text_, size_, "%s: ", where_.c_str());
      // The detail is appended only if the prefix fitted; otherwise n is the length it would have
      // had, and text_ + n would lie past the buffer.
      if (n > 0 && static_cast<std::size_t>(n) < size_) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text_ + n, size_ - static_cast<std::size_t>(n), format, args);
        va_end(args);
      }
    }
    return false;
  }

  std::uint32_t Bytes(std::uint32_t address) const { return extentOf(l_, address); }
  // Words inside the object: aligned, with the bytes after them.
  bool In(std::uint32_t address, std::uint64_t bytes) const {
    // Sizes are 64-bit because callers multiply counts read from the object: 8 * 0x20000001 would
    // wrap to 8 in 32 bits and pass.
    return address && address % 4 == 0 && Bytes(address) >= bytes;
  }
  // Null, inside the object with the bytes, or outside it at exactly what one
  // of its undefined symbols was resolved to (another object, the global
  // pool, a run-time allocation), whose size the library trusts.
  bool InsideFits(std::uint32_t address, std::uint64_t bytes, std::uint32_t align = 4) const {
    if (!address) return true;
    if (!l_->Holds(port::fromAddr32<const void>(address))) {
      const auto it = externals_.find(address);
      // An outside address has to equal a resolved symbol's address exactly; one pointing into the
      // middle of such a block is refused. Its alignment is not tested.
      return it != externals_.end() && it->second.bytes >= bytes;
    }
    return address % align == 0 && Bytes(address) >= bytes;
  }

  // Run-time geometry states and texture-record arrays by their allocation,
  // the library's published blocks by their size; nothing else is known.
  std::uint64_t ExternalSize(const DynamicSymbol& s) const {
    std::uint32_t size = 0;
    if (l_->RuntimeSize(s.address, &size)) {
      if (std::strcmp(s.qualifier, "VEXL::GeoPrimState") == 0) return sizeof(GeoPrimState);
      // For texture records the loader's size is a count of records, so it is multiplied by the
      // record size.
      if (std::strcmp(s.qualifier, "VEXL::TAR") == 0) return std::uint64_t{TAR::kRecordSize} * size;
      // With 0 bytes known, any use that needs at least one byte is refused by InsideFits.
      return 0;
    }
    return PublishedSize(s.address);
  }
  bool Text(std::uint32_t address) const {
    const std::uint32_t n = Bytes(address);
    // The terminating zero has to lie within the object's bytes, so that later string comparisons
    // end inside it.
    return n && std::memchr(port::fromAddr32<const void>(address), 0, n);
  }
  const std::uint32_t* Words(std::uint32_t address) const { return port::fromAddr32<const std::uint32_t>(address); }

  // --- Render methods ---

  struct MethodFacts {
    std::uint32_t slots = 0;     // the most any program takes
    std::uint32_t minSlots = 0;  // the fewest
    std::vector<const std::uint32_t*> starts;  // where its techniques' programs start
  };

  bool Method(std::uint32_t a, const std::string& name) {
    where_ = "render method " + name;
    if (!In(a, kMethodBytes)) return Fail("the record does not lie in the object");
    const auto* m = port::fromAddr32<const RenderMethod>(a);
    if (m->programTable || m->effectObject || m->copy || m->parent || m->loader)
      return Fail("fields filled at construction are not 0");
    if (m->name && !Text(m->name)) return Fail("its name does not lie in the object");
    if (m->parameterNames) {
      std::uint32_t at = m->parameterNames;
      for (;; at += 4) {
        if (!In(at, 4)) return Fail("its parameter names leave the object");
        // The word is known to lie in the object before it is read, so a list without its closing
        // null ends in a refusal and not in a read past the end.
        const std::uint32_t text = Words(at)[0];
        if (!text) break;
        if (!Text(text)) return Fail("a parameter name does not lie in the object");
      }
      // The length includes the closing null: after two names at is 8 bytes on, which makes 12
      // bytes.
      Note(m->parameterNames, at + 4 - m->parameterNames, where_ + "'s parameter names");
    }
    if (!In(m->effectDescription, 12)) return Fail("its effect description does not lie in the object");
    char why[160] = "";
    const std::uint32_t* d = Words(m->effectDescription);
    std::uint32_t used = 0;
    if (!EFFECT_validate(d, Bytes(m->effectDescription) / 4, &used, why, sizeof why)) return Fail("effect: %s", why);
    // The place of the technique count depends on d[2]: with d[2] = 4 it is word 7. It is read
    // only once EFFECT_validate has accepted the description.
    const std::uint32_t techniques = d[3 + d[2]];
    if (!In(m->programs, 8)) return Fail("its PCode block does not lie in the object");
    std::uint32_t words = 0;
    if (!PCODE_validate(Words(m->programs), Bytes(m->programs) / 4, techniques, 0, extentOf, l_, &words, why,
                        sizeof why))
      return Fail("%s", why);
    // The ranges are noted after both validators have run, since these supply the lengths used and
    // words.
    Note(a, kMethodBytes, where_);
    Note(m->programs, std::uint64_t{4} * words, where_ + "'s programs");
    Note(m->effectDescription, std::uint64_t{4} * used, where_ + "'s effect");
    MethodFacts f;
    bool first = true;
    const std::uint32_t* block = Words(m->programs);
    // Programs follow one another, each closed by a zero word; a zero where a program would begin
    // ends the block. The steps by opLength rely on PCODE_validate having accepted the block.
    for (const std::uint32_t* p = block; *p;) {
      const std::uint32_t* end = p;
      while (*end) end += opLength(*end);
      const std::uint32_t n = PCODE_slotCount(p, end);
      f.slots = std::max(f.slots, n);
      f.minSlots = first ? n : std::min(f.minSlots, n);
      first = false;
      p = end + 1;
    }
    // The slot must exist whichever program is chosen, hence the comparison with the fewest slots.
    // With programs of 3 and 5 slots, parameter 3 is refused although the longer one has it. A
    // negative value means there is no such parameter.
    if (m->techniqueParameter >= 0 && static_cast<std::uint32_t>(m->techniqueParameter) >= f.minSlots)
      return Fail("technique parameter %d names no slot of its programs", m->techniqueParameter);
    // A technique's program starts where the program look-up stops, which
    // need not be after a zero word: the slots follow from there.
    for (std::uint32_t c = 0; c < techniques; ++c)
      f.starts.push_back(PCode::FindProgram(static_cast<std::int32_t>(c), block, block + words));
    facts_[a] = f;
    return true;
  }

  // --- Models ---

  bool ModelRecord(std::uint32_t a, const std::string& name) {
    where_ = "model " + name;
    if (!In(a, Model::kRecordSize)) return Fail("the record does not lie in the object");
    Note(a, Model::kRecordSize, where_);
    const auto* md = port::fromAddr32<const Model>(a);
    if (md->symbolCount) {
      // An entry is four words, 16 bytes, with the address of its name first; that is why the loop
      // below reads word 4 * i.
      if (!In(md->symbols, std::uint64_t{16} * md->symbolCount)) return Fail("its symbol table leaves the object");
      Note(md->symbols, std::uint64_t{16} * md->symbolCount, where_ + "'s symbol table");
      for (std::uint32_t i = 0; i < md->symbolCount; ++i)
        if (!Text(Words(md->symbols)[4 * i])) return Fail("symbol %u has no name in the object", i);
    }
    if (md->groupCount) {
      if (md->groupCount > 65536) return Fail("%u groups", md->groupCount);
      if (!In(md->groupNames, std::uint64_t{4} * md->groupCount)) return Fail("its group names leave the object");
      Note(md->groupNames, std::uint64_t{4} * md->groupCount, where_ + "'s group names");
      for (std::uint32_t g = 0; g < md->groupCount; ++g)
        if (!Text(Words(md->groupNames)[g])) return Fail("group %u has no name in the object", g);
      // One record more than there are groups, because group g uses record g + 1.
      if (!In(md->groups, std::uint64_t{4} * (md->groupCount + 1))) return Fail("its group records leave the object");
      Note(md->groups, std::uint64_t{4} * (md->groupCount + 1), where_ + "'s group records");
    }
    if (!TextureSlots(md)) return false;
    if (md->patches) {
      // The count word must be known to lie in the object before it can be used to size the rest
      // of the list.
      if (!In(md->patches, 4)) return Fail("its patch list leaves the object");
      const std::uint32_t n = Words(md->patches)[0];
      if (!In(md->patches, 4 + std::uint64_t{8} * n)) return Fail("its patch list leaves the object");
      // Model::Draw stores a word at these addresses on drawing, so a null or outside target is
      // refused.
      for (std::uint32_t i = 0; i < n; ++i)
        if (!In(Words(md->patches)[1 + 2 * i], 4)) return Fail("patch %u writes outside the object", i);
      Note(md->patches, 4 + std::uint64_t{8} * n, where_ + "'s patch list");
    }
    // A model without geoprims returns from Draw at once, so its list is not looked at.
    if (md->geoprimCount && !Geoprims(md)) return false;
    for (std::uint32_t link : {md->children[0], md->children[1], md->children[2], md->nextSibling})
      if (link && !models_.count(link)) return Fail("a child or sibling is not a model of the object");
    return true;
  }

  bool TextureSlots(const Model* md) {
    if (!md->textureSlots) return true;
    for (std::uint32_t at = md->textureSlots;;) {
      if (!In(at, 4)) return Fail("its texture-slot table leaves the object");
      const std::uint32_t* e = Words(at);
      if (!e[0]) {
        Note(md->textureSlots, at + 4 - md->textureSlots, where_ + "'s texture slots");
        return true;
      }
      if (!In(at, 8) || !In(at, 8 + std::uint64_t{4} * e[1])) return Fail("its texture-slot table leaves the object");
      if (!Text(e[0])) return Fail("a texture slot has no name in the object");
      for (std::uint32_t k = 0; k < e[1]; ++k) {
        // The same address SetTexture computes, worked out in 64 bits so that a large instance
        // cannot wrap round to a valid place.
        const std::uint64_t record = std::uint64_t{e[2 + k]} + std::uint64_t{TAR::kRecordSize} * md->instance;
        if (!e[2 + k] || record > 0xFFFFFFFFu || !In(static_cast<std::uint32_t>(record), TAR::kRecordSize))
          return Fail("a texture record of slot '%s' does not lie in the object", port::fromAddr32<const char>(e[0]));
      }
      // Past the name, the count and the records: an entry with 3 records takes 8 + 12 = 20 bytes.
      at += 8 + 4 * e[1];
    }
  }

  bool Geoprims(const Model* md) {
    std::uint32_t at = md->geoprims;
    if (!In(at, 4)) return Fail("its geoprim list leaves the object");
    at += 4;
    // Mirrors Model::ForEachGeoprim: after the header word comes one list per group, or a single
    // list when there are no groups.
    const std::uint32_t lists = md->groupCount ? md->groupCount : 1;
    std::uint64_t total = 0;
    for (std::uint32_t g = 0; g < lists; ++g) {
      if (!In(at, 4)) return Fail("its geoprim list leaves the object");
      const std::uint32_t n = Words(at)[0];
      if (!In(at, 4 + std::uint64_t{4} * n)) return Fail("its geoprim list leaves the object");
      for (std::uint32_t i = 0; i < n; ++i)
        if (!Geoprim(Words(at)[1 + i], md->instance, g, i)) return false;
      total += n;
      // A list of 3 geoprims takes 16 bytes, its count word included.
      at += 4 + 4 * n;
    }
    // ForEachGeoprim visits what the lists hold and uses geoprimCount only as a test for 0, so the
    // two have to agree.
    if (total != md->geoprimCount) return Fail("its list holds %llu geoprims, its count says %u",
                                               static_cast<unsigned long long>(total), md->geoprimCount);
    Note(md->geoprims, at - md->geoprims, where_ + "'s geoprim list");
    return true;
  }

  bool Geoprim(std::uint32_t block, std::uint32_t instance, std::uint32_t group, std::uint32_t index) {
    if (!In(block, 4)) return Fail("geoprim %u of list %u does not lie in the object", index, group);
    const std::uint32_t method = Words(block)[0];
    const RenderMethod* m = port::fromAddr32<const RenderMethod>(method);
    std::uint32_t slots = 0;
    std::vector<const std::uint32_t*> starts;
    // A method of this object is not constructed yet, so its facts come from Method; any other
    // must already be known to the library and can be asked itself.
    if (auto it = facts_.find(method); it != facts_.end()) {
      slots = it->second.slots;
      starts = it->second.starts;
    } else if (m && RenderMethod::IsKnown(m)) {
      slots = m->SlotCount();
      for (std::uint32_t i = 0; i < m->TechniqueSlots(); ++i) starts.push_back(m->Program(i));
    } else {
      return Fail("geoprim %u of list %u names no render method", index, group);
    }
    // The block must have room for the longest program, whichever technique is chosen when it is
    // drawn. A slot is 8 bytes and the first follows the method's address.
    if (!In(block, 4 + std::uint64_t{8} * slots))
      return Fail("geoprim %u of list %u: %u slots do not lie in the object", index, group, slots);
    char name[32];
    std::snprintf(name, sizeof name, "the geoprim at 0x%x", block);
    Note(block, 4 + std::uint64_t{8} * slots, name);
    const auto* slot = reinterpret_cast<const ParameterSlot*>(Words(block) + 1);
    // Without slots there is no slot 0 to read, so the count is tested first.
    if (slots && !InsideFits(slot[0].pointer, sizeof(PrimitiveHeader)))
      return Fail("geoprim %u of list %u: its primitive header leaves the object", index, group);
    if (m->techniqueParameter >= 0 && !InsideFits(slot[m->techniqueParameter].pointer, 2, 2))
      return Fail("geoprim %u of list %u: its technique index leaves the object", index, group);
    // The data each op reads through its slot.
    // Each op with the slot it runs with: the program's first op and the op
    // after it both with slot 0, then one slot per op.
    const auto data = [&](const std::uint32_t* o, std::uint32_t k) {
      // An op beyond the last slot has no slot of its own and so nothing to check here.
      if (k >= slots) return true;
      if (!SlotData(o, slot, slot[k], instance)) return false;
      // Some ops carry further ops in their own words. Those run with the slot of the op around
      // them, so they are checked against the same one.
      if (PCODE_isNestedOp(opOf(*o)))
        for (const std::uint32_t* q = o + 1; q < o + opLength(*o); q += opLength(*q))
          if (!SlotData(q, slot, slot[k], instance)) return false;
      return true;
    };
    for (const std::uint32_t* p : starts) {
      if (!p || !*p) continue;
      if (!data(p, 0)) return Fail("geoprim %u of list %u: slot 0: %s", index, group, why_);
      std::uint32_t k = 0;
      // k starts at 0 again for the second op: ops A, B and C run with slots 0, 0 and 1.
      for (const std::uint32_t* o = p + opLength(*p); *o; o += opLength(*o), ++k)
        if (!data(o, k)) return Fail("geoprim %u of list %u: slot %u: %s", index, group, k, why_);
    }
    return true;
  }

  bool Need(std::uint32_t address, std::uint64_t bytes, const char* what, std::uint32_t align = 4) {
    if (InsideFits(address, bytes, align)) return true;
    // The failing item is only remembered here; Geoprim adds the geoprim, list and slot to the
    // message.
    why_ = what;
    return false;
  }

  // Tells whether the data an op uses lies where it may. s is the slot the op runs with; slots is
  // the whole array, for ops that name another slot in one of their words. A null pointer passes,
  // as in InsideFits.
  bool SlotData(const std::uint32_t* o, const ParameterSlot* slots, const ParameterSlot& s, std::uint32_t instance) {
    const std::uint32_t op = opOf(*o);
    switch (op) {
      // Word 2 counts 4-byte values: 8 of them need 32 bytes.
      case 2: case 30: case 31: case 46: case 72: case 73: return Need(s.pointer, std::uint64_t{o[2]} * 4, "constants");
      case 12: case 35: case 70: case 71: return Need(s.pointer, kMatrixBytes, "a matrix");
      // The slot gives the number of vertices and word 2 the bytes of one: 100 vertices of 32
      // bytes need 3200. An alignment of 1 accepts any address.
      case 5: return Need(s.pointer, std::uint64_t{s.count} * o[2], "vertices", 1);
      case 8: return Need(s.pointer, std::uint64_t{s.count} * o[1], "indices", 1);
      case 28: return Need(s.pointer, std::uint64_t{s.count} * 16, "palette entries");
      case 19: case 20: case 21: case 22: case 23: case 24: case 37: case 38: case 39: case 40: case 41: case 42:
        return Need(s.pointer, std::uint64_t{s.count} * kMatrixBytes, "bone matrices");
      case 9: case 32: {
        // The instance's record is applied and its stage written: inside
        // the object it must be one of its texture records; outside it, a
        // run-time array of texture records that holds the instance's.
        if (!s.pointer) return true;
        if (!l_->Holds(port::fromAddr32<const void>(s.pointer))) {
          const auto it = externals_.find(s.pointer);
          if (it != externals_.end() && it->second.qualifier == "VEXL::TAR" && it->second.bytes >= TAR::kRecordSize &&
              it->second.bytes >= std::uint64_t{o[2]} * instance + TAR::kRecordSize)
            return true;
          why_ = "a texture stage bound outside the object";
          return false;
        }
        // Instance 0 (drawn alone) and the model's instance.
        for (const std::uint64_t k : {std::uint64_t{0}, std::uint64_t{instance}}) {
          const std::uint64_t record = std::uint64_t{s.pointer} + std::uint64_t{o[2]} * k;
          // The address has to be the start of a texture record of the object, since only those
          // are examined by Template.
          if (record > 0xFFFFFFFFu || !tars_.count(static_cast<std::uint32_t>(record))) {
            why_ = "a texture stage bound to what is not a texture record";
            return false;
          }
        }
        return true;
      }
      case 10: case 33: {
        // Effect passes write into the state: one of the object's (apart
        // from everything else) or one made for it at load.
        if (l_->Holds(port::fromAddr32<const void>(s.pointer))) {
          // Several geoprims may use one state: they note the same range with the same text, which
          // Apart merges into one.
          Note(s.pointer, sizeof(GeoPrimState), "a geometry state");
        } else if (const auto it = externals_.find(s.pointer);
                   s.pointer && (it == externals_.end() || it->second.qualifier != "VEXL::GeoPrimState")) {
          why_ = "a geometry state that is none";
          return false;
        }
        // For a state inside the object this is the test of its size and alignment.
        return Need(s.pointer, sizeof(GeoPrimState), "a geometry state");
      }
      // This op and those below it read through the slot named in one of their own words, not
      // through the one they run with.
      case 50: return Need(slots[o[1]].pointer, kLightSetBytes, "a light set");
      case 51: case 52: case 53: case 54: case 55: case 56: case 57: case 58: case 59: case 60: case 61: case 62:
        return Need(slots[o[1]].pointer, kMatrixBytes, "a matrix");
      case 77: return Need(slots[o[1]].pointer, 16, "a colour");
      case 76: return Need(slots[o[10]].pointer, std::uint64_t{slots[o[10]].count} * o[2], "vertices", 1);
      // Other ops are accepted without a look at their slot's data.
      default: return true;
    }
  }

  // --- Texture-record templates ---

  bool Template(std::uint32_t a, const std::string& name) {
    where_ = "texture record " + name;
    if (!In(a, TAR::kRecordSize)) return Fail("the template does not lie in the object");
    Note(a, TAR::kRecordSize, where_);
    const char* code = port::fromAddr32<const char>(a + 4);
    void* shape = TAR_findShape(code, l_);
    // A template that finds no shape, or one from the global pool, passes here and adds no shape
    // range.
    if (!shape || TAR_isGlobalShape(code, shape)) return true;
    // Not the global pool's: one of the object's own, whole.
    const std::uint32_t bytes = l_->Holds(shape) ? l_->BytesFrom(shape) : 0;
    char why[160] = "";
    if (!bytes) return Fail("its shape does not lie in the object's data");
    if (!SHAPE_validateEntry(shape, bytes, why, sizeof why)) return Fail("its shape: %s", why);
    // The distance from the first block to the end of the farthest one. Blocks of 64 bytes at
    // offset 0 and 32 bytes at offset 64 give 96.
    std::uint64_t span = 0;
    for (const void* b = shape; b; b = SHAPE_nextBlock(b))
      span = std::max<std::uint64_t>(span, static_cast<const std::uint8_t*>(b) - static_cast<const std::uint8_t*>(shape) +
                                                SHAPE_getBlockSize(b));
    Note(port::toAddr32(shape), span, "shape " + std::string(port::fromAddr32<const char>(a + 4), 4));
    return true;
  }

  // --- What construction and drawing write ---

  // Records, programs, descriptions and shapes are written in place (by the
  // constructors, the op handlers, the texture records' metal bins): no two
  // of them may share bytes. A shape shown by two templates is one range.
  struct Range {
    // end is exclusive, so ranges that merely touch do not overlap.
    std::uint32_t start, end;
    std::string what;
  };
  void Note(std::uint32_t start, std::uint64_t bytes, const std::string& what) {
    // The sum is formed in 64 bits and cut off at the highest 32-bit address; a wrapped end would
    // lie before its start and hide an overlap.
    ranges_.push_back({start, static_cast<std::uint32_t>(std::min<std::uint64_t>(start + bytes, 0xFFFFFFFFu)), what});
  }
  bool Apart() {
    std::sort(ranges_.begin(), ranges_.end(), [](const Range& a, const Range& b) {
      return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    // Removes entries equal in place and text. Two different things at the same place both stay
    // and fail below.
    ranges_.erase(std::unique(ranges_.begin(), ranges_.end(),
                              [](const Range& a, const Range& b) {
                                return a.start == b.start && a.end == b.end && a.what == b.what;
                              }),
                  ranges_.end());
    for (std::size_t i = 0; i < ranges_.size(); ++i) {
      // Looking at the neighbour is enough: the ranges are sorted by start, and as long as no
      // overlap has been found the previous one also has the farthest end.
      if (i > 0 && ranges_[i].start < ranges_[i - 1].end) {
        where_ = ranges_[i].what;
        return Fail("it shares bytes with %s", ranges_[i - 1].what.c_str());
      }
      if (l_->OverlapsSymbols(port::fromAddr32<const void>(ranges_[i].start), ranges_[i].end - ranges_[i].start)) {
        where_ = ranges_[i].what;
        return Fail("it shares bytes with the object's symbols");
      }
    }
    return true;
  }

  // --- Child chains ---

  bool Chains() {
    std::map<std::uint32_t, int> colour;  // 0 unseen, 1 on the path, 2 done
    // A depth-first walk with its own stack, so that a long chain of siblings does not deepen the
    // call stack. The number beside a model is the next of its four links to follow.
    std::vector<std::pair<std::uint32_t, int>> stack;
    for (const auto& [root, name] : models_) {
      if (colour[root]) continue;
      stack.push_back({root, 0});
      colour[root] = 1;
      while (!stack.empty()) {
        // These references point into stack, and push_back may move its contents. The link index
        // is therefore advanced before the push, and neither name is used after it.
        auto& [node, edge] = stack.back();
        const auto* md = port::fromAddr32<const Model>(node);
        const std::uint32_t links[4] = {md->children[0], md->children[1], md->children[2], md->nextSibling};
        // All links are followed, so the model is done; meeting it again by another way is no
        // loop.
        if (edge == 4) {
          colour[node] = 2;
          stack.pop_back();
          continue;
        }
        const std::uint32_t next = links[edge++];
        if (!next) continue;
        // The model is still on the current path, so Model::Draw would never come to an end. If A
        // has the child B and B the sibling A, the second sight of A finds colour 1.
        if (colour[next] == 1) {
          where_ = "model " + models_[next];
          return Fail("its child chains loop");
        }
        if (colour[next] == 0) {
          colour[next] = 1;
          stack.push_back({next, 0});
        }
      }
    }
    return true;
  }

  const DynamicLoader* l_;
  // The caller's buffer; it may be null, and then failures are told by the result alone.
  char* text_;
  std::size_t size_;
  // What is being examined at the moment; Fail puts it in front of the message, so a check sets it
  // before it can fail.
  std::string where_ = "object";
  const char* why_ = "";
  // From a record's address to its symbol's name, filled by Run before the first check.
  std::map<std::uint32_t, std::string> methods_, models_, tars_;
  // Holds only methods that passed Method; Geoprim looks them up by the address in its first word.
  std::map<std::uint32_t, MethodFacts> facts_;
  std::vector<Range> ranges_;
  struct External {
    std::uint64_t bytes;
    std::string qualifier;
  };
  std::map<std::uint32_t, External> externals_;
};

bool hasLibraryRecords(const DynamicLoader* loader) {
  DynamicSymbol s;
  for (std::uint32_t i = 0; loader->SymbolAt(i, &s); ++i)
    if (s.owned && IsLibraryConstructor(s.qualifier)) return true;
  return false;
}

std::set<std::pair<const void*, int>>& reported() {
  static std::set<std::pair<const void*, int>> set;
  return set;
}

}  // namespace

// An object that is not loaded is refused without a message; the buffer then keeps what it held.
bool OBJECT_check(const DynamicLoader* loader, char* message, std::size_t messageSize) {
  if (!loader || !loader->Loaded()) return false;
  return Check(loader, message, messageSize).Run();
}

bool OBJECT_checkBeforeConstruction(const DynamicLoader* loader) {
  // An object without graphics records has nothing to check here and goes ahead.
  if (!loader || !hasLibraryRecords(loader)) return true;
  char why[256] = "";
  if (OBJECT_check(loader, why, sizeof why)) return true;
  Report(0, "ERROR: a graphics object is refused, nothing of it is built: %s\n", why);
  return false;
}

void OBJECT_reportOnce(const void* method, int kind, const char* format, ...) {
  // insert reports whether the pair is new, so the test and the marking are one step. A later
  // report of the same kind for the method is dropped even if its text differs.
  if (!reported().insert({method, kind}).second) return;
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text goes through "%s", so a percent sign in it is not taken for a format.
  Report(0, "%s", text);
}

// Lets kinds 0 and 1 be reported again for this address. Another kind would stay marked, so a new
// one has to be added here.
void OBJECT_forgetReports(const void* method) {
  auto& set = reported();
  set.erase({method, 0});
  set.erase({method, 1});
}

}  // namespace VEXL
