// The compiled scene loader. The image is checked whole before any word of it
// changes: every record, list, offset, count, slot and name is verified against
// the bytes at hand and each word the loader patches is claimed once (records
// that overlap would be patched twice). Only then are the patches applied.
// Run-time state (render objects, loaded files, last values) lives beside the
// image in the scene record.
#include "scene/core/sgsm_scene.h"

#include <cstdio>
#include <cstring>
#include <array>
#include <memory>
#include <vector>

#include "platform/asynchloader.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "port/addr32.h"
#include "scene/core/rendermethods.h"
#include "scene/core/sgr_model.h"
#include "scene/core/sgrtex.h"

namespace {

constexpr std::uint32_t kPassBytes = 104;
constexpr std::uint32_t kModelBytes = 80;
constexpr std::uint32_t kTexSetBytes = 24;
constexpr std::uint32_t kShapeItemBytes = 12;
constexpr std::uint32_t kSwapBytes = 20;
constexpr std::uint32_t kExtraBytes = 20;
constexpr std::uint32_t kUpdateBytes = 8;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr int kMaxArgs = 5;
constexpr int kNameChars = 64;

// A slot named "-1" or "0" is bound to one of these, so that code reading through the slot's
// address needs no case for constants.
const std::int32_t kIntMinusOne = -1;
const std::int32_t kIntZero = 0;
const float kFloatMinusOne = -1.0f;
const float kFloatZero = 0.0f;

// Chooses the resolver for a slot's name and what the names "-1" and "0" bind to: an Int or Float
// slot gets a constant's address, a Plain or Function slot gets null.
enum class SlotKind { Plain, Int, Float, Function };

// One word of the image to rewrite once the check has passed: an offset becomes base plus offset,
// a name index becomes the address bound to that name.
struct Patch {
  std::uint32_t pos;
  bool relocate;  // else bind
  SlotKind kind;
};

std::uint32_t rd(const std::uint8_t* b, std::uint32_t pos) {
  std::uint32_t v;
  std::memcpy(&v, b + pos, 4);
  return v;
}

void wr(std::uint8_t* b, std::uint32_t pos, std::uint32_t v) { std::memcpy(b + pos, &v, 4); }

// Checks an image and collects the patches it needs.
class Checker {
 public:
  // claimed_ has one flag for each byte of the image, so overlaps that are not word-aligned show
  // up too.
  Checker(const std::uint8_t* b, std::uint32_t size) : b_(b), size_(size), claimed_(size, false) {}

  std::string error;
  std::vector<Patch> patches;
  std::vector<std::uint32_t> names;  // offset of each name

  bool fail(const std::string& what) {
    if (error.empty()) error = what;
    return false;
  }
  bool word(std::uint32_t pos, const std::string& field, std::uint32_t* v) {
    // The sum is made in 64 bits: in 32, a position of 0xFFFFFFFE plus 4 would wrap to 2 and pass.
    if (std::uint64_t{pos} + 4 > size_) return fail(field + " lies outside the image");
    *v = rd(b_, pos);
    return true;
  }
  bool claim(std::uint32_t pos, const std::string& field) {
    if (std::uint64_t{pos} + 4 > size_) return fail(field + " lies outside the image");
    // Tested in full before marking. After a claim at 100, which takes bytes 100 to 103, one at
    // 102 is refused.
    for (int i = 0; i < 4; ++i)
      if (claimed_[pos + i]) return fail(field + " overlaps another record");
    for (int i = 0; i < 4; ++i) claimed_[pos + i] = true;
    return true;
  }
  // A list of count records of elem bytes at the offset word at pos.
  bool list(std::uint32_t pos, std::uint32_t count, std::uint32_t elem, const std::string& field,
            std::uint32_t* off) {
    if (!word(pos, field, off)) return false;
    // An empty list's word is neither claimed nor patched. It stays a raw offset, so readers have
    // to test the count before they use the position.
    if (count == 0) return true;
    // Three records of 104 bytes at offset 200 need an image of at least 512 bytes. Offset 0 is
    // refused because the patch step reads it as absent.
    if (*off == 0 || std::uint64_t{*off} + std::uint64_t{count} * elem > size_)
      return fail(field + " (" + std::to_string(count) + " records) lies outside the image");
    return claim(pos, field) && (patches.push_back({pos, true, SlotKind::Plain}), true);
  }
  // A NUL-terminated text at the offset word at pos.
  bool text(std::uint32_t pos, const std::string& field, std::uint32_t* off = nullptr) {
    std::uint32_t o;
    if (!word(pos, field, &o)) return false;
    if (o == 0 || o >= size_) return fail(field + " lies outside the image");
    if (!std::memchr(b_ + o, 0, size_ - o)) return fail(field + " has no terminator");
    if (off) *off = o;
    return claim(pos, field) && (patches.push_back({pos, true, SlotKind::Plain}), true);
  }
  // Looks the index up in names, so the name block has to be read before the first slot is
  // checked. The index itself is left for the patch step.
  bool slot(std::uint32_t pos, SlotKind kind, const std::string& field) {
    std::uint32_t v;
    if (!word(pos, field, &v)) return false;
    if (v != kNone && v >= names.size()) return fail(field + " names entry " + std::to_string(v) + " of " +
                                                     std::to_string(names.size()));
    return claim(pos, field) && (patches.push_back({pos, false, kind}), true);
  }
  const std::uint8_t* bytes() const { return b_; }
  bool count(std::uint32_t pos, std::uint32_t max, const std::string& field, std::uint32_t* v) {
    if (!word(pos, field, v)) return false;
    if (*v > max) return fail(field + " " + std::to_string(*v) + " is above " + std::to_string(max));
    return true;
  }

 private:
  const std::uint8_t* b_;
  std::uint32_t size_;
  std::vector<bool> claimed_;
};

// Trial run with zeros at load: it shows that the conversions match the argument count and that
// the shortest result fits. Larger values can still make a name too long, so callers test the
// result again.
bool checkFormat(const char* text, int args) {
  std::int32_t zeros[kMaxArgs] = {};
  char out[kNameChars];
  return SGSM_formatName(out, sizeof out, text, zeros, args);
}

// Checks one 80-byte model record and what hangs from it: file name, arguments, part switches and
// exports. Words that are used as plain numbers later, such as the render group, are range-checked
// here and stay unpatched.
bool checkModel(Checker& c, const std::uint8_t* b, std::uint32_t r, const std::string& at) {
  std::uint32_t v, off, n;
  if (!c.word(r, at + " render group", &v)) return false;
  if (v >= static_cast<std::uint32_t>(SGR_RENDER_GROUPS)) return c.fail(at + " render group out of range");
  std::uint32_t file;
  if (!c.text(r + 4, at + " file name", &file)) return false;
  if (std::strlen(reinterpret_cast<const char*>(b + file)) >= static_cast<std::size_t>(kNameChars))
    return c.fail(at + " file name is too long");
  if (!c.slot(r + 8, SlotKind::Float, at + " near slot") || !c.slot(r + 16, SlotKind::Float, at + " far slot"))
    return false;
  if (!c.word(r + 24, at + " level-of-detail set", &v)) return false;
  if (v >= static_cast<std::uint32_t>(SGR_LOD_SETS)) return c.fail(at + " level-of-detail set out of range");
  if (!c.count(r + 32, kMaxArgs, at + " argument count", &n) || !c.list(r + 36, n, 8, at + " arguments", &off))
    return false;
  if (n > 0 && !checkFormat(reinterpret_cast<const char*>(b + file), static_cast<int>(n)))
    return c.fail(at + " file name format does not take " + std::to_string(n) + " integer arguments");
  for (std::uint32_t k = 0; k < n; ++k)
    if (!c.slot(off + 8 * k, SlotKind::Int, at + " argument " + std::to_string(k))) return false;
  if (!c.count(r + 40, 256, at + " part switch count", &n) || !c.list(r + 44, n, 12, at + " part switches", &off))
    return false;
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::string f = at + " part switch " + std::to_string(k);
    if (!c.text(off + 12 * k, f + " name") || !c.slot(off + 12 * k + 4, SlotKind::Int, f + " variable")) return false;
  }
  if (!c.count(r + 48, 256, at + " export count", &n) || !c.list(r + 52, n, 8, at + " exports", &off)) return false;
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::string f = at + " export " + std::to_string(k);
    if (!c.text(off + 8 * k, f + " name") || !c.slot(off + 8 * k + 4, SlotKind::Int, f + " slot")) return false;
  }
  return c.slot(r + 56, SlotKind::Plain, at + " matrix slot") && c.slot(r + 60, SlotKind::Plain, at + " enable slot") &&
         c.slot(r + 68, SlotKind::Plain, at + " shadow colour slot");
}

bool checkTextureSet(Checker& c, std::uint32_t r, const std::string& at) {
  std::uint32_t n, off, desc;
  if (!c.count(r, 256, at + " shape item count", &n) || !c.list(r + 4, n, kShapeItemBytes, at + " shape items", &off))
    return false;
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::string f = at + " shape item " + std::to_string(k);
    const std::uint32_t item = off + kShapeItemBytes * k;
    std::uint32_t args, argOff, name;
    if (!c.text(item, f + " name", &name) || !c.count(item + 4, kMaxArgs, f + " argument count", &args) ||
        !c.list(item + 8, args, 8, f + " arguments", &argOff))
      return false;
    const char* text = reinterpret_cast<const char*>(c.bytes() + name);
    if (std::strlen(text) >= static_cast<std::size_t>(kNameChars)) return c.fail(f + " name is too long");
    if (args > 0 && !checkFormat(text, static_cast<int>(args)))
      return c.fail(f + " name format does not take " + std::to_string(args) + " integer arguments");
    for (std::uint32_t a = 0; a < args; ++a)
      if (!c.slot(argOff + 8 * a, SlotKind::Int, f + " argument " + std::to_string(a))) return false;
  }
  // Word +4 of a swap is the variable that picks the page. Word +0 is the target's key, which
  // applySwaps passes on as a number and which is therefore not patched.
  if (!c.count(r + 8, 256, at + " texture swap count", &n) || !c.list(r + 12, n, kSwapBytes, at + " texture swaps", &off))
    return false;
  for (std::uint32_t k = 0; k < n; ++k)
    if (!c.slot(off + kSwapBytes * k + 4, SlotKind::Int, at + " texture swap " + std::to_string(k))) return false;
  // Read as a bare word first, since an offset of 0 stands for no description and text() would
  // refuse it.
  if (!c.word(r + 16, at + " page description", &desc)) return false;
  // The page set takes its name from the description's first three characters.
  if (desc != 0 && !c.text(r + 16, at + " page description", &desc)) return false;
  if (n > 0 && desc == 0) return c.fail(at + " has shape files but no page description");
  return true;
}

// Walks the image from the header down, names first because slots are checked against them. It
// changes nothing; the patches gather in the checker for SGSM_loadSceneFirst.
bool checkImage(Checker& c, const std::uint8_t* b, std::uint32_t size) {
  if (size < SGSM_HDR_SIZE) return c.fail("header: the image has " + std::to_string(size) + " bytes");
  std::uint32_t nameCount, namesOff, passCount, passes, groups, extraCount, extras, updateCount, updates;
  if (!c.count(SGSM_HDR_NAME_COUNT, SGSM_MAX_NAMES, "name count", &nameCount) ||
      !c.list(SGSM_HDR_NAMES, nameCount, 1, "name block", &namesOff))
    return false;
  std::uint32_t p = namesOff;
  for (std::uint32_t i = 0; i < nameCount; ++i) {
    const void* nul = p < size ? std::memchr(b + p, 0, size - p) : nullptr;
    if (!nul) return c.fail("name block: name " + std::to_string(i) + " has no terminator");
    c.names.push_back(p);
    // With "ab" at 100 and zeros at 102 to 104, the next name starts at 105. Since zeros are
    // skipped between names, an empty name cannot stand after the first.
    p = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(nul) - b) + 1;
    while (i + 1 < nameCount && p < size && b[p] == 0) ++p;  // padding
  }
  if (!c.count(SGSM_HDR_GROUPS, SGR_RENDER_GROUPS, "render group count", &groups) ||
      !c.count(SGSM_HDR_PASS_COUNT, size / kPassBytes, "pass count", &passCount) ||
      !c.list(SGSM_HDR_PASSES, passCount, kPassBytes, "pass array", &passes))
    return false;
  for (std::uint32_t i = 0; i < passCount; ++i) {
    const std::uint32_t r = passes + kPassBytes * i;
    const std::string at = "pass " + std::to_string(i);
    std::uint32_t n, off;
    // As the walks below use them: +0 load condition, +12 visibility, +20 pose buffer, +24
    // transform, +88 the argument given to the pass's methods.
    for (std::uint32_t s : {0u, 12u, 20u, 24u, 88u})
      if (!c.slot(r + s, SlotKind::Plain, at + " slot +" + std::to_string(s))) return false;
    // +72 runs once after loading, +76 draws in its render group, +84 runs at purge.
    for (std::uint32_t s : {72u, 76u, 84u})
      if (!c.slot(r + s, SlotKind::Function, at + " method slot +" + std::to_string(s))) return false;
    if (!c.slot(r + 48, SlotKind::Int, at + " slot +48") || !c.text(r + 96, at + " name")) return false;
    if (!c.count(r + 56, 256, at + " texture set count", &n) ||
        !c.list(r + 60, n, kTexSetBytes, at + " texture sets", &off))
      return false;
    for (std::uint32_t k = 0; k < n; ++k)
      if (!checkTextureSet(c, off + kTexSetBytes * k, at + " texture set " + std::to_string(k))) return false;
    if (!c.count(r + 64, SGR_OBJECT_MODELS, at + " model count", &n) ||
        !c.list(r + 68, n, kModelBytes, at + " models", &off))
      return false;
    for (std::uint32_t k = 0; k < n; ++k)
      if (!checkModel(c, b, off + kModelBytes * k, at + " model " + std::to_string(k))) return false;
  }
  if (!c.count(SGSM_HDR_EXTRA_COUNT, size / kExtraBytes, "extra record count", &extraCount) ||
      !c.list(SGSM_HDR_EXTRAS, extraCount, kExtraBytes, "extra records", &extras))
    return false;
  for (std::uint32_t i = 0; i < extraCount; ++i) {
    const std::uint32_t r = extras + kExtraBytes * i;
    const std::string at = "extra record " + std::to_string(i);
    // Each of the three offsets may be 0 for absent. Otherwise one byte of the target is checked,
    // so just its start is known to lie in the image.
    for (std::uint32_t s : {0u, 8u, 4u}) {
      std::uint32_t off;
      if (!c.word(r + s, at, &off)) return false;
      if (off != 0 && !c.list(r + s, 1, 1, at + " offset +" + std::to_string(s), &off)) return false;
    }
    if (!c.slot(r + 12, SlotKind::Int, at + " slot")) return false;
  }
  if (!c.count(SGSM_HDR_UPDATE_COUNT, size / kUpdateBytes, "update list count", &updateCount) ||
      !c.list(SGSM_HDR_UPDATES, updateCount, kUpdateBytes, "update list", &updates))
    return false;
  std::vector<bool> listed(passCount, false);
  for (std::uint32_t i = 0; i < updateCount; ++i) {
    const std::uint32_t r = updates + kUpdateBytes * i;
    const std::string at = "update entry " + std::to_string(i);
    const std::uint32_t kind = rd(b, r);
    if (kind == 0) {
      const std::uint32_t pass = rd(b, r + 4);
      if (pass >= passCount) return c.fail(at + " names pass " + std::to_string(pass));
      // A pass is made once: a second entry would make a second object and
      // load its models again over the first.
      if (listed[pass]) return c.fail(at + " names pass " + std::to_string(pass) + " twice");
      listed[pass] = true;
    } else if (!c.slot(r + 4, SlotKind::Function, at + " function")) {
      return false;
    }
  }
  return true;
}

}  // namespace

namespace SGSM {

struct Scene;

// Run-time side of one model record. The loader is given its address as the callback argument, so
// the vector that holds it must be complete before the first request and keep its size after that.
struct ModelState {
  Scene* scene = nullptr;
  int pass = 0;
  std::uint32_t rec = 0;  // offset of the model record
  SgrModelSlot* model = nullptr;
  // Freed with MEM_free when ownBuffer or fallback is set, otherwise given back to the loader.
  void* data = nullptr;
  std::int32_t dataSize = 0;
  bool ownBuffer = false;  // a record with arguments loads into its own buffer
  bool fallback = false;   // data is a copy of the built-in model
  std::int32_t bufferSize = 0;
  // A file whose name ends in "ord" comes with its relocation data, the same
  // name ending in "p"; the model is built once both have arrived.
  std::int32_t mainRequest = 0, companionRequest = 0;
  bool hasCompanion = false, mainReceived = false, companionReceived = false;
  void* mainData = nullptr;
  std::int32_t mainSize = 0;
  void* relocation = nullptr;
  char name[kNameChars] = {};
  std::int32_t lastArgs[kMaxArgs] = {};
  std::int32_t lastEnable = 0;
  std::vector<std::int32_t> lastParts;
};

// A texture set's shape files: the buffers of a load in progress, the
// created page set, each item's last argument values, each swap's last value,
// cached target and change count.
struct SetState {
  std::uint32_t rec = 0;  // offset of the texture-set record
  SgrPageSet* pages = nullptr;
  std::vector<void*> buffers;
  std::vector<std::int32_t> sizes;
  std::vector<bool> due;
  // expected stays above 0 while a load is under way, which keeps requestShapes from starting
  // another for the set.
  int expected = 0, received = 0;
  std::vector<std::array<std::int32_t, kMaxArgs>> lastArgs;
  std::vector<std::int32_t> lastSwap;
  std::vector<SgrTextureTarget*> cachedTarget;
  // 0 until a swap has been applied once; applySwaps takes the cached target from the second
  // change on.
  std::vector<std::int32_t> swapChanges;
};

// Tells onShapeLoaded which item has arrived. It is allocated singly, so its address holds when
// the scene's vector grows.
struct ShapeLoad {
  Scene* scene;
  int pass, set, item;
};

// active is set once the load condition held and the object was created; inactive passes are left
// out of updates, slots and drawing.
struct PassState {
  bool active = false;
  SgrRenderObject* object = nullptr;
  std::int32_t lastVisibility = 0;
  std::vector<ModelState> models;
  std::vector<SetState> sets;
};

// The image stays the caller's: the scene reads its patched words until it is deleted, so the
// image has to be released after SGSM_purgeScene.
struct Scene {
  std::uint8_t* image;
  std::uint32_t size;
  std::vector<PassState> passes;
  std::vector<SgsmRenderSlotView> slots;
  // True from before the first file request to the end of the second phase's post-update, so that
  // callbacks arriving in between add models rather than replace them.
  bool loadMode = false;
  bool loadsPending = false;
  std::vector<std::unique_ptr<ShapeLoad>> shapeLoads;  // freed by each post-update
  std::vector<void*> keptShapes;                       // buffers of shape files without arguments

  std::uint32_t word(std::uint32_t pos) const { return rd(image, pos); }
  // Reads a word the patch step has turned into an address. On a count, an index or an empty
  // list's offset it would give a meaningless pointer.
  template <class T = void>
  T* ptr(std::uint32_t pos) const {
    return port::fromAddr32<T>(word(pos));
  }
  // The offset of a record from its patched address.
  std::uint32_t offsetAt(std::uint32_t pos) const {
    // With the image at 0x10000000, a patched word of 0x10000200 gives offset 0x200. Positions
    // stay offsets in this way, and rd and wr add the base themselves.
    const std::uint32_t a = word(pos);
    return a == 0 ? 0 : a - port::toAddr32(image);
  }
  std::uint32_t passRecord(int i) const { return offsetAt(SGSM_HDR_PASSES) + kPassBytes * static_cast<std::uint32_t>(i); }
};

}  // namespace SGSM

namespace {

// One switch for each of the first SGSM_GROUP_SWITCHES groups; SGSM_renderScene draws groups
// beyond them without asking. The second load phase turns the switches on again.
bool g_groupSwitch[SGSM_GROUP_SWITCHES] = {true, true, true, true, true, true, true, true, true, true,
                                           true, true, true, true, true, true, true, true, true, true};

// An Int slot whose name did not resolve is null and counts as 0.
std::int32_t readInt(const std::int32_t* p) { return p ? *p : 0; }

// Passes the enable value and the part switches on to the model. With forced they are set whatever
// the last value was; otherwise a call is made for a changed value.
void applySwitches(SGSM::ModelState& m, bool forced) {
  SGSM::Scene& s = *m.scene;
  if (!m.model) return;
  if (const auto* enable = s.ptr<std::int32_t>(m.rec + 60)) {
    if (forced || *enable != m.lastEnable) SGR_setModelEnabled(m.model, *enable);
    m.lastEnable = *enable;
  }
  const std::uint32_t parts = s.offsetAt(m.rec + 44);
  const std::uint32_t n = s.word(m.rec + 40);
  m.lastParts.resize(n, 0);
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::int32_t v = readInt(s.ptr<std::int32_t>(parts + 12 * k + 4));
    if (forced || v != m.lastParts[k]) SGR_setModelPartVisible(m.model, s.ptr<const char>(parts + 12 * k), v);
    m.lastParts[k] = v;
  }
}

void argValues(const SGSM::Scene& s, std::uint32_t rec, std::int32_t* values, int* count) {
  *count = static_cast<int>(s.word(rec + 32));
  const std::uint32_t args = s.offsetAt(rec + 36);
  for (int k = 0; k < *count; ++k) values[k] = readInt(s.ptr<std::int32_t>(args + 8 * static_cast<std::uint32_t>(k)));
}

// Takes the arrival of a model's main file or of its relocation data, in whichever order they
// come. Once nothing more is awaited, the model is added or replaced, with the built-in geometry
// standing in for a failed file.
void onModelLoaded(void* data, std::int32_t size, std::int32_t request, void* user) {
  auto& m = *static_cast<SGSM::ModelState*>(user);
  SGSM::Scene& s = *m.scene;
  SGSM::PassState& p = s.passes[static_cast<std::size_t>(m.pass)];
  // One callback serves both requests, and the request number tells them apart. Number 0 is a
  // refused request and must not match.
  if (m.hasCompanion && request == m.companionRequest && request != 0) {
    m.companionReceived = true;
    m.relocation = data;
  } else {
    m.mainReceived = true;
    m.mainData = size >= 1 ? data : nullptr;
    m.mainSize = size;
  }
  if (m.hasCompanion && !(m.mainReceived && m.companionReceived)) return;
  // The relocation data has no further use here: the objects relocate
  // themselves when they are built.
  if (m.relocation) System::AsynchLoader::releaseBuffer(m.relocation);
  m.relocation = nullptr;
  m.hasCompanion = m.mainReceived = m.companionReceived = false;
  data = m.mainData;
  size = m.mainSize;
  m.fallback = false;
  if (!data || size < 1) {
    PRINT_print(PRINT_GRAPHICS, "SGSM: couldn't load '%s', using dummy geometery\n", m.name);
    // A failed load into the record's own buffer leaves that buffer; any
    // other record takes a block of the built-in model's size.
    const auto builtIn = static_cast<std::int32_t>(SGSM_missingGeometrySize());
    // A buffer made in requestModel has room, as it is sized for the larger of the file and the
    // built-in model.
    if (m.ownBuffer && m.data && m.bufferSize >= builtIn) {
      data = m.data;
    } else {
      if (m.data && !m.ownBuffer) System::AsynchLoader::releaseBuffer(m.data);
      data = MEM_allocTagged("SGSM", builtIn, 16, 0, 0);
      if (!data) return;
      m.fallback = true;
    }
    std::memcpy(data, SGSM_missingGeometry(), static_cast<std::size_t>(builtIn));
    size = builtIn;
  }
  m.data = data;
  m.dataSize = size;
  const bool load = s.loadMode;
  if (load || !m.model) {
    m.model = SGR_addModel(p.object, static_cast<std::int32_t>(s.word(m.rec + 24)),
                           static_cast<std::int32_t>(s.word(m.rec)), data, static_cast<std::uint32_t>(size), m.name);
  } else {
    m.model = SGR_replaceModel(p.object, m.model, data, static_cast<std::uint32_t>(size));
  }
  int n;
  argValues(s, m.rec, m.lastArgs, &n);
  applySwitches(m, load);
  // A reload ends here. Range, matrix, exports and shadow colour are set while the scene loads.
  if (!m.model || !load) return;
  const float* nearV = s.ptr<const float>(m.rec + 8);
  const float* farV = s.ptr<const float>(m.rec + 16);
  SGR_setModelLodRange(m.model, nearV ? *nearV : 0.0f, farV ? *farV : 0.0f);
  SGR_setModelMatrix(m.model, s.ptr<const float>(m.rec + 56));
  const std::uint32_t exports = s.offsetAt(m.rec + 52);
  for (std::uint32_t k = 0; k < s.word(m.rec + 48); ++k) {
    // An export runs the other way from a slot: the address of the model's own variable is stored
    // in a scene variable, where other code such as RMADBOARDS_init picks it up. A variable not
    // found, or lying out of 32-bit reach, stores 0.
    auto* target = s.ptr<std::uint32_t>(exports + 8 * k + 4);
    SgrVariable* v = SGR_findModelVariable(m.model, s.ptr<const char>(exports + 8 * k));
    void* first = v ? SGR_firstVariableData(v) : nullptr;
    if (target) *target = first && port::fitsAddr32(first) ? port::toAddr32(first) : 0;
  }
  if (const float* shadow = s.ptr<const float>(m.rec + 68)) SGR_setModelState(m.model, shadow);
}

// Asks for the relocation data of a file whose name ends in "ord".
void requestCompanion(SGSM::ModelState& m) {
  const std::size_t n = std::strlen(m.name);
  m.hasCompanion = n >= 3 && std::strcmp(m.name + n - 3, "ord") == 0;
  // Clears the arrival flags of the previous load. The main file has been requested but must not
  // have been delivered yet, or its arrival would be forgotten.
  m.mainReceived = m.companionReceived = false;
  m.mainData = m.relocation = nullptr;
  m.companionRequest = 0;
  if (!m.hasCompanion) return;
  char companion[kNameChars];
  std::snprintf(companion, sizeof companion, "%s", m.name);
  // One letter differs: "ball.ord" becomes "ball.orp".
  companion[n - 1] = 'p';
  m.companionRequest = System::AsynchLoader::request("SGSM", companion, 10, 256, onModelLoaded, &m);
  // A refused request never calls back: the model then comes without it.
  if (m.companionRequest == 0) m.hasCompanion = false;
}

// Queues the model's file: in load mode every model, later only a model whose
// arguments changed (reloaded into its own buffer).
void requestModel(SGSM::ModelState& m, bool load) {
  SGSM::Scene& s = *m.scene;
  std::int32_t values[kMaxArgs];
  int n;
  argValues(s, m.rec, values, &n);
  const char* text = s.ptr<const char>(m.rec + 4);
  // A fixed name cannot change, so the file is requested once, at load, into the loader's buffer.
  if (n == 0) {
    if (!load) return;
    std::snprintf(m.name, sizeof m.name, "%s", text);
    s.loadsPending = true;
    m.mainRequest = System::AsynchLoader::request("SGSM", m.name, 10, 0, onModelLoaded, &m);
    if (m.mainRequest != 0) requestCompanion(m);
    return;
  }
  if (!load && std::memcmp(values, m.lastArgs, sizeof(std::int32_t) * static_cast<std::size_t>(n)) == 0) return;
  char name[kNameChars];
  // lastArgs is left alone, so the next full update tries the name again.
  if (!SGSM_formatName(name, sizeof name, text, values, n)) {
    PRINT_print(PRINT_GRAPHICS, "SGSM: model name '%s' cannot be formatted\n", text);
    return;
  }
  const std::int32_t fileSize = System::AsynchLoader::fileSize(name);
  if (load) {
    // Room for the built-in model too, which takes the place of a file that
    // cannot be loaded.
    const auto builtIn = static_cast<std::int32_t>(SGSM_missingGeometrySize());
    m.bufferSize = fileSize > builtIn ? fileSize : builtIn;
    m.data = MEM_allocTagged("SGSM", m.bufferSize, 16, 0, 0);
    m.ownBuffer = m.data != nullptr;
    if (!m.data) return;
  } else {
    if (fileSize > m.bufferSize) {
      // The record's buffer was sized at load; a larger file cannot replace
      // the model in place, so the old one stays.
      PRINT_print(PRINT_GRAPHICS, "SGSM: '%s' (%d bytes) does not fit the %d bytes kept for it; model kept\n", name,
                  fileSize, m.bufferSize);
      // Noted as done, so the message and the size test do not come again until the values change
      // once more.
      std::memcpy(m.lastArgs, values, sizeof(std::int32_t) * static_cast<std::size_t>(n));
      return;
    }
    // The new file overwrites this buffer, so the model lets go of the data first. The old name is
    // still in m.name here and is replaced below.
    if (m.model) SGR_releaseModelData(s.passes[static_cast<std::size_t>(m.pass)].object, m.model, m.data, m.name);
  }
  std::snprintf(m.name, sizeof m.name, "%s", name);
  s.loadsPending = true;
  m.mainRequest = System::AsynchLoader::requestInto(m.name, m.data, m.bufferSize, 10, onModelLoaded, &m);
  if (m.mainRequest != 0) requestCompanion(m);
}

// A scene may name a shape file with its folders ("data/cmn/scene/hud.fsh")
// while the file lies in an archive whose index lists its members by their
// bare names: a name found nowhere becomes its last part when that is found.
void archiveMemberName(char* name) {
  if (!name[0] || System::AsynchLoader::exists(name)) return;
  const char* base = name;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  if (base == name || !*base || !System::AsynchLoader::exists(base)) return;
  std::memmove(name, base, std::strlen(base) + 1);
}

// Collects the files of one texture set. Earlier arrivals are just stored; the last one expected
// builds or reloads the pages from the whole set and then settles the buffers.
void onShapeLoaded(void* data, std::int32_t size, std::int32_t, void* user) {
  auto& load = *static_cast<SGSM::ShapeLoad*>(user);
  SGSM::Scene& s = *load.scene;
  SGSM::PassState& p = s.passes[static_cast<std::size_t>(load.pass)];
  SGSM::SetState& t = p.sets[static_cast<std::size_t>(load.set)];
  const auto item = static_cast<std::size_t>(load.item);
  // A failed or refused file is stored as null but still counted, as the set would otherwise wait
  // for it for good.
  t.buffers[item] = size > 0 ? data : nullptr;
  t.sizes[item] = size;
  if (++t.received < t.expected) return;
  const std::uint32_t items = s.offsetAt(t.rec + 4);
  std::vector<SgrShapeFile> files(t.buffers.size());
  for (std::size_t k = 0; k < files.size(); ++k)
    files[k] = {t.due[k] ? t.buffers[k] : nullptr, t.due[k] ? static_cast<std::size_t>(std::max(t.sizes[k], 0)) : 0u};
  if (!t.pages) {
    t.pages = SGRTEX_createPages(s.ptr<const char>(t.rec + 16), static_cast<std::int32_t>(files.size()), files.data());
    if (t.pages) SGR_attachTexturePages(p.object, t.pages);
  } else {
    SGRTEX_reloadPages(t.pages, static_cast<std::int32_t>(files.size()), files.data());
  }
  for (std::size_t k = 0; k < files.size(); ++k) {
    if (!t.due[k]) continue;
    const std::uint32_t it = items + kShapeItemBytes * static_cast<std::uint32_t>(k);
    const auto n = static_cast<int>(s.word(it + 4));
    const std::uint32_t args = s.offsetAt(it + 8);
    for (int a = 0; a < n; ++a) t.lastArgs[k][static_cast<std::size_t>(a)] = readInt(s.ptr<std::int32_t>(args + 8 * static_cast<std::uint32_t>(a)));
    // A file without arguments comes once and its buffer is kept until SGSM_purgeScene. One with
    // arguments may come again, so its buffer goes back as soon as the page set has been given it.
    if (t.buffers[k]) {
      if (n == 0) s.keptShapes.push_back(t.buffers[k]);
      else System::AsynchLoader::releaseBuffer(t.buffers[k]);
    }
    t.buffers[k] = nullptr;
    t.due[k] = false;
  }
  t.expected = t.received = 0;
}

// Requests the shape files of a pass's texture sets: in load mode every named
// file, later those whose argument values changed.
void requestShapes(SGSM::Scene& s, int pass, bool load) {
  SGSM::PassState& p = s.passes[static_cast<std::size_t>(pass)];
  for (std::size_t k = 0; k < p.sets.size(); ++k) {
    SGSM::SetState& t = p.sets[k];
    const std::uint32_t n = s.word(t.rec), items = s.offsetAt(t.rec + 4);
    if (t.expected > 0) continue;  // a load of this set is still on its way
    // Two passes over the items: the total has to stand before the first request, because a
    // refused one calls onShapeLoaded at once. With three due and the first refused, received is 1
    // of 3 and the set goes on waiting.
    int dueCount = 0;
    for (std::uint32_t j = 0; j < n; ++j) {
      const std::uint32_t it = items + kShapeItemBytes * j;
      const auto argCount = static_cast<int>(s.word(it + 4));
      std::int32_t values[kMaxArgs] = {};
      const std::uint32_t args = s.offsetAt(it + 8);
      for (int a = 0; a < argCount; ++a) values[a] = readInt(s.ptr<std::int32_t>(args + 8 * static_cast<std::uint32_t>(a)));
      bool due = load;
      if (!load && argCount > 0)
        due = std::memcmp(values, t.lastArgs[j].data(), sizeof(std::int32_t) * static_cast<std::size_t>(argCount)) != 0;
      t.due[j] = due;
      dueCount += due;
    }
    if (dueCount == 0) continue;
    t.expected = dueCount;
    t.received = 0;
    for (std::uint32_t j = 0; j < n; ++j) {
      if (!t.due[j]) continue;
      const std::uint32_t it = items + kShapeItemBytes * j;
      const auto argCount = static_cast<int>(s.word(it + 4));
      std::int32_t values[kMaxArgs] = {};
      const std::uint32_t args = s.offsetAt(it + 8);
      for (int a = 0; a < argCount; ++a) values[a] = readInt(s.ptr<std::int32_t>(args + 8 * static_cast<std::uint32_t>(a)));
      char name[kNameChars];
      if (!SGSM_formatName(name, sizeof name, s.ptr<const char>(it), values, argCount)) name[0] = '\0';
      archiveMemberName(name);
      s.loadsPending = true;
      s.shapeLoads.push_back(std::make_unique<SGSM::ShapeLoad>(
          SGSM::ShapeLoad{&s, pass, static_cast<int>(k), static_cast<int>(j)}));
      if (System::AsynchLoader::request("SGSM", name, 10, argCount > 0 ? 1280u : 1024u, onShapeLoaded,
                                        s.shapeLoads.back().get()) == 0)
        onShapeLoaded(nullptr, 0, 0, s.shapeLoads.back().get());  // refused: counts as arrived empty
    }
  }
}

// Texture swaps of an active pass whose variable changed.
void applySwaps(SGSM::Scene& s, SGSM::PassState& p) {
  for (SGSM::SetState& t : p.sets) {
    const std::uint32_t n = s.word(t.rec + 8), swaps = s.offsetAt(t.rec + 12);
    for (std::uint32_t j = 0; j < n; ++j) {
      const std::uint32_t w = swaps + kSwapBytes * j;
      const std::int32_t value = readInt(s.ptr<std::int32_t>(w + 4));
      // lastSwap starts at 0, so a variable that is 0 from the beginning changes no texture.
      if (value == t.lastSwap[j]) continue;
      SgrPage* page = t.pages ? SGRTEX_getTexture(t.pages, static_cast<std::uint32_t>(value)) : nullptr;
      void* texture = page ? page->shape : nullptr;
      const std::uint32_t target = s.word(w);
      // For values 3, 5, 7 in turn, the first change goes by key through SGR_setTextureTarget, the
      // second looks the target up and keeps it, and the third uses the kept one. A lookup that
      // fails is tried again at the next change.
      if (t.swapChanges[j] >= 1) {
        if (!t.cachedTarget[j]) t.cachedTarget[j] = SGR_findTextureTarget(p.object, target);
        if (t.cachedTarget[j]) SGR_setTargetTexture(t.cachedTarget[j], texture);
      } else {
        SGR_setTextureTarget(p.object, target, texture);
      }
      t.lastSwap[j] = value;
      ++t.swapChanges[j];
    }
  }
}

enum class Walk { Load, Frame, Full };

// Goes through the update list in its order. Load creates the passes' objects and requests their
// files; Full looks for changed visibility and arguments; Frame alters nothing and leaves switches
// and swaps to postUpdate.
void updateWalk(SGSM::Scene& s, Walk mode) {
  const std::uint32_t list = s.offsetAt(SGSM_HDR_UPDATES);
  for (std::uint32_t i = 0; i < s.word(SGSM_HDR_UPDATE_COUNT); ++i) {
    const std::uint32_t e = list + kUpdateBytes * i;
    if (s.word(e) != 0) {
      // A callback entry runs in both load phases, here before the files are in and again from
      // postUpdate.
      if (mode == Walk::Load)
        if (auto fn = reinterpret_cast<SgsmCallback>(s.ptr(e + 4))) fn();
      continue;
    }
    const int pass = static_cast<int>(s.word(e + 4));
    SGSM::PassState& p = s.passes[static_cast<std::size_t>(pass)];
    const std::uint32_t r = s.passRecord(pass);
    if (mode == Walk::Load) {
      // The condition is tested once, at load: a pass is made when the variable equals word +4 or
      // when there is no variable. A later change does not create or drop it.
      const auto* cond = s.ptr<const std::int32_t>(r);
      if (cond && *cond != static_cast<std::int32_t>(s.word(r + 4))) continue;
      p.object = SGR_newObject(s.ptr<const char>(r + 96));
      if (!p.object) continue;
      p.active = true;
      wr(s.image, r + 8, 1);
      if (s.word(r + 28) != 0) {
        float bounds[4];
        std::memcpy(bounds, s.image + r + 32, sizeof bounds);
        SGR_setObjectBounds(p.object, bounds, bounds[3]);
      }
      SGR_setObjectPoseBuffer(p.object, s.ptr<float>(r + 20));
      SGR_setObjectTransform(p.object, s.ptr<const float>(r + 24));
    }
    if (!p.active) continue;
    // Between full updates the object's own flag may lag behind the variable; SGSM_renderScene
    // reads the variable itself through passHidden.
    if (mode != Walk::Frame) {
      if (const auto* vis = s.ptr<const std::int32_t>(r + 12)) {
        if (mode == Walk::Load || *vis != p.lastVisibility) SGR_setObjectEnabled(p.object, *vis);
        p.lastVisibility = *vis;
      }
    }
    if (mode == Walk::Frame) continue;
    requestShapes(s, pass, mode == Walk::Load);
    for (SGSM::ModelState& m : p.models) requestModel(m, mode == Walk::Load);
  }
}

// Second half of an update: applies switches and swaps to what has been loaded. It frees the
// ShapeLoad records, so the shape files have to have arrived before it runs.
void postUpdate(SGSM::Scene& s) {
  const bool load = s.loadMode;
  s.shapeLoads.clear();
  const std::uint32_t list = s.offsetAt(SGSM_HDR_UPDATES);
  for (std::uint32_t i = 0; i < s.word(SGSM_HDR_UPDATE_COUNT); ++i) {
    const std::uint32_t e = list + kUpdateBytes * i;
    if (s.word(e) != 0) {
      if (load)
        if (auto fn = reinterpret_cast<SgsmCallback>(s.ptr(e + 4))) fn();
      continue;
    }
    const int pass = static_cast<int>(s.word(e + 4));
    SGSM::PassState& p = s.passes[static_cast<std::size_t>(pass)];
    if (!p.active) continue;
    for (SGSM::ModelState& m : p.models) applySwitches(m, load);
    applySwaps(s, p);
    const std::uint32_t r = s.passRecord(pass);
    // The init method runs once, after the pass's models and swaps are in place.
    if (load)
      if (auto init = reinterpret_cast<SgsmRenderMethod>(s.ptr(r + 72))) init(p.object, s.ptr(r + 88));
  }
  s.loadsPending = false;
}

// Flattens the drawing order into a list of group headers (kind 2), render methods (1) and model
// groups (0). Two groups and one pass with models in both and a render method in group 1 give
// {2,0}, {0,0}, {2,1}, {1,0}, {0,0}.
void allocRenderSlots(SGSM::Scene& s) {
  const auto groups = static_cast<std::int32_t>(s.word(SGSM_HDR_GROUPS));
  const std::size_t potential = static_cast<std::size_t>(groups) + s.passes.size() * static_cast<std::size_t>(groups + 2);
  s.slots.clear();
  for (std::int32_t g = 0; g < groups; ++g) {
    s.slots.push_back({2, g});
    for (std::size_t i = 0; i < s.passes.size(); ++i) {
      if (!s.passes[i].active) continue;
      const std::uint32_t r = s.passRecord(static_cast<int>(i));
      if (s.word(r + 76) != 0 && static_cast<std::int32_t>(s.word(r + 80)) == g)
        s.slots.push_back({1, static_cast<std::int32_t>(i)});
      // One slot per pass and group is enough, as SGR_drawObjectGroup is called for the group as a
      // whole.
      for (const SGSM::ModelState& m : s.passes[i].models)
        if (static_cast<std::int32_t>(s.word(m.rec)) == g) {
          s.slots.push_back({0, static_cast<std::int32_t>(i)});
          break;
        }
    }
  }
  s.slots.shrink_to_fit();
  PRINT_print(PRINT_GRAPHICS, "SGSM: allocated %d render slots out of a potential %d\n",
              static_cast<int>(s.slots.size()), static_cast<int>(potential));
  for (SGSM::PassState& p : s.passes)
    if (p.active) SGR_sortObjectModels(p.object);
}

// Read from the variable at each call, so hiding takes effect in the same frame. A pass without a
// visibility slot is shown.
bool passHidden(const SGSM::Scene& s, int pass) {
  const auto* vis = s.ptr<const std::int32_t>(s.passRecord(pass) + 12);
  return vis && *vis == 0;
}

}  // namespace

// Small printf for file names: it takes %d, %i and %% with an optional zero and a one-digit width,
// and refuses other conversions. Exactly count values must be used. On false, out may hold part of
// a name without a terminator.
bool SGSM_formatName(char* out, std::size_t capacity, const char* format, const std::int32_t* values, int count) {
  std::size_t n = 0;
  int used = 0;
  auto put = [&](const char* t, std::size_t len) {
    // The >= keeps a byte for the terminator: a capacity of 64 takes 63 characters.
    if (n + len >= capacity) return false;
    std::memcpy(out + n, t, len);
    n += len;
    return true;
  };
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      if (!put(p, 1)) return false;
      continue;
    }
    // A percent sign at the very end leaves p on the terminator, which fails the test for d and i
    // below, so the loop does not run past the text.
    ++p;
    if (*p == '%') {
      if (!put("%", 1)) return false;
      continue;
    }
    const bool zero = *p == '0';
    if (zero) ++p;
    int width = 0;
    // "%02d" with 7 gives "07" and "%2d" gives " 7"; "%12d" is refused because the 2 is not a
    // conversion.
    if (*p >= '1' && *p <= '9') width = *p++ - '0';
    if ((*p != 'd' && *p != 'i') || used >= count) return false;
    // The longest result is an 11-character number, as the width is at most 9.
    char digits[24];
    const int len = std::snprintf(digits, sizeof digits, zero ? "%0*d" : "%*d", width, values[used++]);
    if (!put(digits, static_cast<std::size_t>(len))) return false;
  }
  if (used != count || capacity == 0) return false;
  out[n] = '\0';
  return true;
}

// Checks the image, patches it, builds the run-time records and queues the files the scene needs.
// A refused image is left unchanged, with the reason in error. The scene can be drawn once the
// loader has run and SGSM_loadSceneSecond has followed.
SGSM::Scene* SGSM_loadSceneFirst(void* image, std::uint32_t size, SgsmResolver variables, SgsmResolver functions,
                                 std::string* error) {
  auto* b = static_cast<std::uint8_t*>(image);
  Checker c(b, size);
  // Patched words are 32 bits wide, so the whole image has to lie where such an address can reach.
  if (!b || !port::fitsAddr32(b, size)) c.fail("the image does not lie below 4 GB");
  else checkImage(c, b, size);
  if (!c.error.empty()) {
    PRINT_print(PRINT_GRAPHICS, "SGSM: scene refused: %s\n", c.error.c_str());
    if (error) *error = c.error;
    return nullptr;
  }
  const std::uint32_t base = port::toAddr32(b);
  for (const Patch& p : c.patches) {
    const std::uint32_t v = rd(b, p.pos);
    if (p.relocate) {
      if (v != 0) wr(b, p.pos, base + v);
      continue;
    }
    const void* bound = nullptr;
    const char* name = v == kNone ? nullptr : reinterpret_cast<const char*>(b + c.names[v]);
    const bool none = !name || std::strcmp(name, "-1") == 0;
    const bool zero = name && std::strcmp(name, "0") == 0;
    if (none || zero) {
      if (p.kind == SlotKind::Int) bound = none ? &kIntMinusOne : &kIntZero;
      if (p.kind == SlotKind::Float) bound = none ? &kFloatMinusOne : &kFloatZero;
    } else {
      const SgsmResolver resolver = p.kind == SlotKind::Function ? functions : variables;
      bound = resolver ? resolver(name) : nullptr;
    }
    // Unresolved names become null too, and the scene still loads; readers take that as 0, as not
    // given or as no method.
    wr(b, p.pos, bound ? port::toAddr32(bound) : 0);
  }
  wr(b, SGSM_HDR_LOADED, 1);

  auto* s = new SGSM::Scene{b, size, {}, {}, false, false, {}, {}};
  s->passes.resize(rd(b, SGSM_HDR_PASS_COUNT));
  // Completed for every pass before the walk below, since requests pass on the addresses of these
  // records.
  for (std::size_t i = 0; i < s->passes.size(); ++i) {
    const std::uint32_t r = s->passRecord(static_cast<int>(i));
    const std::uint32_t models = s->offsetAt(r + 68);
    for (std::uint32_t k = 0; k < s->word(r + 64); ++k)
    {
      SGSM::ModelState m;
      m.scene = s;
      m.pass = static_cast<int>(i);
      m.rec = models + kModelBytes * k;
      s->passes[i].models.push_back(m);
    }
    const std::uint32_t sets = s->offsetAt(r + 60);
    for (std::uint32_t k = 0; k < s->word(r + 56); ++k) {
      SGSM::SetState t;
      t.rec = sets + kTexSetBytes * k;
      const std::size_t items = s->word(t.rec), swaps = s->word(t.rec + 8);
      t.buffers.assign(items, nullptr);
      t.sizes.assign(items, 0);
      t.due.assign(items, false);
      t.lastArgs.assign(items, {});
      t.lastSwap.assign(swaps, 0);
      t.cachedTarget.assign(swaps, nullptr);
      t.swapChanges.assign(swaps, 0);
      s->passes[i].sets.push_back(std::move(t));
    }
  }
  // Stays set after the return, until SGSM_loadSceneSecond, because the loader's callbacks arrive
  // in between.
  s->loadMode = true;
  updateWalk(*s, Walk::Load);
  return s;
}

// To be called once the queued files are in: the forced switches and the init methods need the
// models, and the render slots need to know which passes are active.
void SGSM_loadSceneSecond(SGSM::Scene* scene) {
  if (!scene) return;
  scene->loadMode = true;
  postUpdate(*scene);
  scene->loadMode = false;
  allocRenderSlots(*scene);
  PRINT_print(PRINT_GRAPHICS, "SGSM: initialized scene\n");
  for (bool& on : g_groupSwitch) on = true;
}

void SGSM_updateScene(SGSM::Scene* scene) {
  if (!scene) return;
  updateWalk(*scene, Walk::Frame);
  postUpdate(*scene);
}

void SGSM_updateSceneFirst(SGSM::Scene* scene) {
  if (!scene) return;
  // A batch that this call opened is loaded and closed here, before postUpdate sets switches and
  // swaps on the new data.
  const bool opened = System::AsynchLoader::open(100);
  updateWalk(*scene, Walk::Full);
  if (opened) {
    System::AsynchLoader::loadAll(nullptr);
    System::AsynchLoader::close();
  }
  postUpdate(*scene);
}

void SGSM_renderScene(SGSM::Scene* scene) {
  if (!scene) return;
  // Visible objects are prepared together before the first draw, so an object drawn in several
  // groups is prepared once.
  for (std::size_t i = 0; i < scene->passes.size(); ++i)
    if (scene->passes[i].active && !passHidden(*scene, static_cast<int>(i))) SGR_prepareObject(scene->passes[i].object);
  std::int32_t group = 0;
  for (const SgsmRenderSlotView& slot : scene->slots) {
    if (slot.kind == 2) {
      group = slot.value;
      continue;
    }
    if (group < SGSM_GROUP_SWITCHES && !g_groupSwitch[group]) continue;
    if (passHidden(*scene, slot.value)) continue;
    SGSM::PassState& p = scene->passes[static_cast<std::size_t>(slot.value)];
    const std::uint32_t r = scene->passRecord(slot.value);
    if (slot.kind == 0) SGR_drawObjectGroup(p.object, group);
    else if (auto fn = reinterpret_cast<SgsmRenderMethod>(scene->ptr(r + 76))) fn(p.object, scene->ptr(r + 88));
  }
}

// Runs the purge methods while the model data is still there, then frees the data and the scene.
// The image is left to the caller.
void SGSM_purgeScene(SGSM::Scene* scene) {
  if (!scene) return;
  for (void* b : scene->keptShapes) System::AsynchLoader::releaseBuffer(b);
  scene->keptShapes.clear();
  for (std::size_t i = 0; i < scene->passes.size(); ++i) {
    SGSM::PassState& p = scene->passes[i];
    if (!p.active) continue;
    const std::uint32_t r = scene->passRecord(static_cast<int>(i));
    if (auto purge = reinterpret_cast<SgsmRenderMethod>(scene->ptr(r + 84))) purge(p.object, scene->ptr(r + 88));
  }
  for (SGSM::PassState& p : scene->passes)
    for (SGSM::ModelState& m : p.models) {
      if (m.ownBuffer || m.fallback) MEM_free(m.data);
      else if (m.data) System::AsynchLoader::releaseBuffer(m.data);
      m.data = nullptr;
    }
  delete scene;
  PRINT_print(PRINT_GRAPHICS, "SGSM: purged scene\n");
}

void SGSM_setGroupSwitch(std::int32_t group, bool on) {
  if (group >= 0 && group < SGSM_GROUP_SWITCHES) g_groupSwitch[group] = on;
}

std::int32_t SGSM_renderSlotCount(const SGSM::Scene* scene) {
  return scene ? static_cast<std::int32_t>(scene->slots.size()) : 0;
}

SgsmRenderSlotView SGSM_renderSlot(const SGSM::Scene* scene, std::int32_t index) {
  if (!scene || index < 0 || index >= static_cast<std::int32_t>(scene->slots.size())) return {-1, -1};
  return scene->slots[static_cast<std::size_t>(index)];
}

bool SGSM_isPassActive(const SGSM::Scene* scene, std::int32_t pass) {
  return scene && pass >= 0 && pass < static_cast<std::int32_t>(scene->passes.size()) &&
         scene->passes[static_cast<std::size_t>(pass)].active;
}

SgrRenderObject* SGSM_passObject(const SGSM::Scene* scene, std::int32_t pass) {
  return SGSM_isPassActive(scene, pass) ? scene->passes[static_cast<std::size_t>(pass)].object : nullptr;
}

// Null also for a model whose file was refused or has not arrived yet.
SgrModelSlot* SGSM_passModel(const SGSM::Scene* scene, std::int32_t pass, std::int32_t model) {
  if (!SGSM_isPassActive(scene, pass)) return nullptr;
  const auto& models = scene->passes[static_cast<std::size_t>(pass)].models;
  return model >= 0 && model < static_cast<std::int32_t>(models.size()) ? models[static_cast<std::size_t>(model)].model
                                                                         : nullptr;
}
