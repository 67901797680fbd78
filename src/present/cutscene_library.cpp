/*
 * Turns a script library image into descriptors, and a chosen descriptor into a play list of
 * transitions and shots. Parse bounds-checks the image and runs each record through an Expander
 * that stores nothing; expand runs the same Expander with storage behind it, and evaluate walks
 * the resulting tree to fill the list. They share g_lib, one static library with a single work
 * buffer, so expanding another descriptor overwrites the tree returned before. The functions at
 * the end keep the installed file and put off parsing until Instance is called, which must happen
 * before scripts can be fetched.
 */
#include "present/cutscene_library.h"
#include "platform/wstr.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/config.h"
#include "platform/mathutil.h"
#include "platform/print.h"

namespace Pres {
namespace {

constexpr std::size_t kFileHeader = 8;
constexpr std::size_t kRecordHeader = 12;
// With a tree header of 152 bytes this gives (32768 - 152) / 28 = 1164 nodes, and the child limit
// below 32616 / 4 = 8154.
constexpr std::int32_t kMaxNodes = static_cast<std::int32_t>((SCRIPT_WORK_BUFFER - SCRIPT_TREE_HEADER) /
                                                             SCRIPT_NODE_BYTES);
constexpr std::int32_t kMaxChildren = static_cast<std::int32_t>((SCRIPT_WORK_BUFFER - SCRIPT_TREE_HEADER) / 4);

// The cast restores the sign, so a stored 0xffff reads as -1 and the checks for negative counts
// and indices can catch it.
std::int16_t s16(const std::uint8_t* p) { return static_cast<std::int16_t>(BYTES_readLE(p, 2)); }
std::uint32_t u32(const std::uint8_t* p) { return BYTES_readLE(p, 4); }

struct Library {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::int32_t count = 0;
  std::int32_t refused = 0;
  std::int32_t stringCount = 0;
  // Pointers into the image, not copies. 0x8000 entries cover the largest count a signed 16-bit
  // field can hold, 32767, so Parse needs no upper limit on strings.
  const char* strings[0x8000] = {};
  ScriptDescriptor descriptors[SCRIPT_MAX_SCRIPTS];
  // The work buffer.
  ScriptTree tree;
  ScriptNode nodes[kMaxNodes];
  std::int32_t children[kMaxChildren];
  // The descriptor whose tree now fills the work buffer, or null when the buffer holds no usable
  // tree.
  const ScriptDescriptor* cached = nullptr;
};

Library g_lib;
char g_error[256] = "";

void setError(char* out, std::size_t size, const char* format, ...) {
  if (!out || size == 0) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(out, size, format, args);
  va_end(args);
}

// Reads a tree from a record's token stream. With out null it only measures
// and checks.
class Expander {
 public:
  // The same walk serves checking and building, so a record accepted by Parse meets the same
  // limits again when it is expanded.
  Expander(const std::uint8_t* record, std::size_t size, std::int32_t stringCount, ScriptTree* out)
      : p_(record), size_(size), strings_(stringCount), out_(out) {}

  bool run(char* error, std::size_t errorSize) {
    error_ = error;
    errorSize_ = errorSize;
    if (size_ < kRecordHeader) return fail("record shorter than its header");
    const std::int32_t roots = s16(p_ + 8);
    if (roots < 0) return fail("negative root count %d", roots);
    pos_ = kRecordHeader;
    // The running cost is 152 + 4 per root + 28 per node + 4 per child and must stay within 32768.
    budget_ = SCRIPT_TREE_HEADER + 4u * static_cast<std::uint32_t>(roots);
    if (budget_ > SCRIPT_WORK_BUFFER) return fail("%d roots do not fit the work buffer", roots);
    // Roots take the first node indices.
    nodeCount_ = roots;
    if (nodeCount_ > kMaxNodes) return fail("%d roots do not fit the work buffer", roots);
    for (std::int32_t i = 0; i < roots; ++i)
      if (!readNode(i, 0)) return false;
    // The totals are written once the whole walk has succeeded; a refused record leaves rootCount
    // at the 0 that expand set. Bytes left over after the last root are ignored.
    if (out_) {
      out_->rootCount = roots;
      out_->nodeCount = nodeCount_;
      out_->childTotal = childCount_;
    }
    return true;
  }

 private:
  bool fail(const char* format, ...) {
    if (error_ && errorSize_ > 0) {
      va_list args;
      va_start(args, format);
      std::vsnprintf(error_, errorSize_, format, args);
      va_end(args);
    }
    return false;
  }
  // pos_ never passes size_, because each advance is checked first; the subtraction therefore
  // cannot wrap, whereas pos_ + n might.
  bool need(std::size_t n) { return n <= size_ - pos_; }
  bool take(std::uint32_t bytes) {
    budget_ += bytes;
    return budget_ <= SCRIPT_WORK_BUFFER;
  }

  // Reads one token and, for a choice, its whole subtree, depth first. Roots are at depth 0, so
  // depth 32 is still accepted and 33 is refused, which bounds the recursion here and in
  // evaluateNode.
  bool readNode(std::int32_t index, int depth) {
    if (depth > SCRIPT_MAX_DEPTH) return fail("nesting deeper than %d", SCRIPT_MAX_DEPTH);
    if (!take(SCRIPT_NODE_BYTES)) return fail("tree does not fit the 0x8000-byte work buffer");
    if (!need(4)) return fail("token stream ends inside a token at byte %zu", pos_);
    const std::uint32_t code = u32(p_ + pos_);
    pos_ += 4;
    ScriptNode node{};
    // An unknown code keeps this type: it consumes just its four bytes, still costs a node in the
    // budget, and plays nothing.
    node.type = 3;
    node.item.shotNumber = -1;
    if (code == 0 || code == 1) {
      if (!need(8)) return fail("token stream ends inside a leaf at byte %zu", pos_);
      const std::uint8_t* q = p_ + pos_;
      node.type = static_cast<std::int32_t>(code);
      node.item.type = static_cast<std::int32_t>(code);
      node.item.a = s16(q);
      node.item.b = s16(q + 2);
      node.item.c = s16(q + 4);
      node.item.d = s16(q + 6);
      if (code == 1) {
        if (node.item.a < 0 || node.item.a >= strings_)
          return fail("shot name index %d outside the %d strings", node.item.a, strings_);
        // Numbered in stream order over the whole tree, before any choice is made, so the number
        // does not depend on which branches get played.
        node.item.shotNumber = shots_++;
      }
      pos_ += 8;
    } else if (code >= 100 && code <= 107) {
      if (!need(4)) return fail("token stream ends inside a choice at byte %zu", pos_);
      node.type = 2;
      node.choiceKind = static_cast<std::int32_t>(code - 100);
      node.choiceWeight = s16(p_ + pos_);
      const std::int32_t n = s16(p_ + pos_ + 2);
      pos_ += 4;
      if (n < 0) return fail("negative child count %d", n);
      // Every child takes at least its 4-byte code.
      if (static_cast<std::size_t>(n) * 4 > size_ - pos_) return fail("%d children do not fit the record", n);
      if (!take(4u * static_cast<std::uint32_t>(n))) return fail("tree does not fit the 0x8000-byte work buffer");
      if (nodeCount_ + n > kMaxNodes || childCount_ + n > kMaxChildren)
        return fail("tree does not fit the 0x8000-byte work buffer");
      node.firstChild = childCount_;
      node.childCount = n;
      // The block of indices is reserved before descending, so siblings stay together in both
      // tables. If a choice takes nodes 5 and 6 and node 5 is itself a choice of three, those
      // three become 7, 8 and 9.
      const std::int32_t first = nodeCount_;
      nodeCount_ += n;
      childCount_ += n;
      for (std::int32_t i = 0; i < n; ++i) {
        if (out_) out_->children[node.firstChild + i] = first + i;
        if (!readNode(first + i, depth + 1)) return false;
      }
    }
    if (out_) out_->nodes[index] = node;
    return true;
  }

  const std::uint8_t* p_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::int32_t strings_;
  ScriptTree* out_;
  char* error_ = nullptr;
  std::size_t errorSize_ = 0;
  std::uint32_t budget_ = 0;
  std::int32_t nodeCount_ = 0;
  std::int32_t childCount_ = 0;
  std::int32_t shots_ = 0;
};

bool disabled() { return CONFIG_getInt("DISABLE_NIS") == 1; }

// n must not be 0. Callers see to it: chooseAmong returns early, the shuffle passes i + 1 and the
// weighted choice raises its total to at least 1.
std::uint32_t draw(std::uint32_t n) { return MATH_simRandom() % n; }

}  // namespace

// Each node type keeps its weight in a different field, since c is the end frame in a shot.
// Depending on the parent's choice kind the value is a probability share, a stadium or star number
// to match, or a zero/non-zero flag.
std::int32_t ScriptNode::weight() const {
  if (type == 1) return item.d;
  if (type == 0) return item.c;
  if (type == 2) return choiceWeight;
  return 0;
}

bool SCRIPT_checkRecord(const std::uint8_t* record, std::size_t size, std::int32_t stringCount, char* error,
                        std::size_t errorSize) {
  Expander check(record, size, stringCount, nullptr);
  return check.run(error, errorSize);
}

// --- Evaluation ---------------------------------------------------------------------

void ScriptTree::append(const ScriptItem& item) {
  if (playCount < SCRIPT_PLAY_LIST) playList[playCount++] = item;
}

// Picks evenly among the children whose weight is zero, or among those whose weight is not. The
// first pass counts candidates, the second counts pick down to the drawn one; with no candidate
// nothing is played and no number is drawn.
void ScriptTree::chooseAmong(const ScriptNode& node, bool wantZero, const ScriptContext& context) {
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < node.childCount; ++i)
    if ((child(node, i).weight() == 0) == wantZero) ++n;
  if (n == 0) return;
  std::int32_t pick = static_cast<std::int32_t>(draw(static_cast<std::uint32_t>(n)));
  for (std::int32_t i = 0; i < node.childCount; ++i) {
    const ScriptNode& c = child(node, i);
    if ((c.weight() == 0) != wantZero) continue;
    if (pick-- == 0) {
      evaluateNode(c, context);
      return;
    }
  }
}

void ScriptTree::evaluateNode(const ScriptNode& node, const ScriptContext& context) {
  if (node.type == 0 || node.type == 1) {
    append(node.item);
    return;
  }
  if (node.type != 2) return;
  switch (node.choiceKind) {
    case 0:
      for (std::int32_t i = 0; i < node.childCount; ++i) evaluateNode(child(node, i), context);
      break;
    case 1: {
      // Plays the children in random order by inserting each index at a random place among those
      // before it. Draws of 0, 0 and 1 give 0, then 1 0, then 1 2 0. The array is capped because
      // each nested shuffle puts another one on the stack; children past the first 1024 are left
      // out.
      std::int32_t order[kMaxChildren > 1024 ? 1024 : kMaxChildren];
      const std::int32_t n = node.childCount < 1024 ? node.childCount : 1024;
      for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t at = static_cast<std::int32_t>(draw(static_cast<std::uint32_t>(i + 1)));
        for (std::int32_t j = i; j > at; --j) order[j] = order[j - 1];
        order[at] = i;
      }
      for (std::int32_t i = 0; i < n; ++i) evaluateNode(child(node, order[i]), context);
      break;
    }
    case 2: {
      std::int64_t total = 0;
      for (std::int32_t i = 0; i < node.childCount; ++i) total += child(node, i).weight();
      // With all weights zero the total becomes 1 and r is 0; no weight exceeds it, so nothing
      // plays.
      if (total < 1) total = 1;
      std::int64_t r = draw(static_cast<std::uint32_t>(total));
      for (std::int32_t i = 0; i < node.childCount; ++i) {
        const std::int32_t w = child(node, i).weight();
        // Weights 3, 0 and 5 with r = 4: 3 is not above 4, so r drops to 1; 0 is passed over; 5 is
        // above 1 and the third child plays.
        if (w > r) {
          evaluateNode(child(node, i), context);
          break;
        }
        r -= w;
      }
      break;
    }
    case 3: {
      const ScriptNode* chosen = nullptr;
      for (std::int32_t i = 0; i < node.childCount && !chosen; ++i)
        if (child(node, i).weight() == context.stadium) chosen = &child(node, i);
      // Without an exact match a zero-weight child is the default; the loop does not stop early,
      // so the last such child wins.
      if (!chosen)
        for (std::int32_t i = 0; i < node.childCount; ++i)
          if (child(node, i).weight() == 0) chosen = &child(node, i);
      if (chosen) evaluateNode(*chosen, context);
      break;
    }
    case 4: {
      if (!context.hasFocus) break;
      for (std::int32_t i = 0; i < node.childCount; ++i)
        if (child(node, i).weight() == context.focusStar) {
          evaluateNode(child(node, i), context);
          break;
        }
      break;
    }
    case 5:
      // Zero-weight children belong to day matches, the others to night matches.
      chooseAmong(node, !context.night, context);
      break;
    case 6: {
      // Without a focus player, side 0 counts as chosen unless it trails, so a level score picks
      // from the zero-weight children too.
      const bool home = context.hasFocus ? context.focusSide == 0 : !context.side0Trails;
      chooseAmong(node, home, context);
      break;
    }
    case 7: {
      if (!context.manOfMatchOnPitch) break;
      // A level match, or a focus side that did not win, selects the zero-weight children; a
      // winning focus side selects the others.
      const bool m = context.winningSide == 2 || context.focusSide != context.winningSide;
      chooseAmong(node, m, context);
      break;
    }
    default:
      break;
  }
}

void ScriptTree::evaluate(const ScriptContext& context) {
  // Restarting the list lets a cached tree be evaluated again with a new context.
  playCount = 0;
  for (std::int32_t i = 0; i < rootCount; ++i) evaluateNode(nodes[i], context);
}

// --- Expansion ----------------------------------------------------------------------

ScriptTree* ScriptDescriptor::expand() {
  if (g_lib.cached == this) return &g_lib.tree;
  ScriptTree& t = g_lib.tree;
  t = ScriptTree{};
  t.kind = kind;
  t.key = key;
  t.tag = tag;
  t.nodes = g_lib.nodes;
  t.children = g_lib.children;
  Expander expander(record, static_cast<std::size_t>(size), g_lib.stringCount, &t);
  char error[160];
  if (!expander.run(error, sizeof error)) {
    // The old tree is already overwritten, so the cache must be emptied or its former owner would
    // be handed this half-built one.
    g_lib.cached = nullptr;
    PRINT_alert("Script: \"%s\" refused: %s\n", g_lib.stringCount > nameIndex && nameIndex >= 0
                                                    ? g_lib.strings[nameIndex] : "BAD VALUE", error);
    return nullptr;
  }
  ++playCount;
  g_lib.cached = this;
  return &t;
}

// --- The library --------------------------------------------------------------------

bool ScriptLibrary::Parse(const void* data, std::size_t size) {
  Library& l = g_lib;
  // Clearing first means a refused file leaves an empty library, not the previous one.
  l.data = nullptr;
  l.size = 0;
  l.count = 0;
  l.refused = 0;
  l.stringCount = 0;
  l.cached = nullptr;
  g_error[0] = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (!bytes || size < kFileHeader) {
    setError(g_error, sizeof g_error, "script library shorter than its 8-byte header");
    return false;
  }
  const std::int32_t scripts = s16(bytes + 2);
  const std::int32_t strings = s16(bytes + 4);
  if (scripts < 0 || strings < 0) {
    setError(g_error, sizeof g_error, "script library counts negative (%d scripts, %d strings)", scripts, strings);
    return false;
  }
  if (scripts > SCRIPT_MAX_SCRIPTS) {
    setError(g_error, sizeof g_error, "script library holds %d scripts, more than %d", scripts, SCRIPT_MAX_SCRIPTS);
    return false;
  }
  std::size_t pos = kFileHeader;
  struct Span {
    std::size_t at, bytes;
  } spans[SCRIPT_MAX_SCRIPTS];
  // The string table starts where the last record ends, so the records are measured first and
  // checked once the strings are known.
  for (std::int32_t i = 0; i < scripts; ++i) {
    if (size - pos < kRecordHeader) {
      setError(g_error, sizeof g_error, "script %d: record header outside the file", i);
      return false;
    }
    const std::int32_t stream = s16(bytes + pos + 10);
    if (stream < 0 || static_cast<std::size_t>(stream) > size - pos - kRecordHeader) {
      setError(g_error, sizeof g_error, "script %d: %d stream bytes outside the file", i, stream);
      return false;
    }
    spans[i] = {pos, kRecordHeader + static_cast<std::size_t>(stream)};
    pos += spans[i].bytes;
  }
  for (std::int32_t i = 0; i < strings; ++i) {
    const void* end = std::memchr(bytes + pos, 0, size - pos);
    if (!end) {
      setError(g_error, sizeof g_error, "string %d of %d not terminated inside the file", i, strings);
      return false;
    }
    l.strings[i] = reinterpret_cast<const char*>(bytes + pos);
    pos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - bytes) + 1;
  }
  l.data = bytes;
  l.size = size;
  l.stringCount = strings;
  for (std::int32_t i = 0; i < scripts; ++i) {
    const std::uint8_t* r = bytes + spans[i].at;
    char error[160];
    if (!SCRIPT_checkRecord(r, spans[i].bytes, strings, error, sizeof error)) {
      const std::int32_t name = s16(r);
      PRINT_alert("Script: script %d (\"%s\") refused: %s\n", i,
                  name >= 0 && name < strings ? l.strings[name] : "BAD VALUE", error);
      ++l.refused;
      continue;
    }
    // Accepted scripts are packed together: if script 1 of three is refused, script 2 of the file
    // gets library index 1.
    ScriptDescriptor& d = l.descriptors[l.count++];
    d = ScriptDescriptor{};
    d.record = r;
    d.nameIndex = s16(r);
    d.tag = s16(r + 2);
    d.kind = s16(r + 4);
    d.key = s16(r + 6);
    d.rootCount = s16(r + 8);
    d.size = static_cast<std::int32_t>(spans[i].bytes);
  }
  return true;
}

const char* ScriptLibrary::LastError() { return g_error; }

void ScriptLibrary::Shutdown() {
  g_lib.data = nullptr;
  g_lib.size = 0;
  g_lib.count = 0;
  g_lib.refused = 0;
  g_lib.stringCount = 0;
  g_lib.cached = nullptr;
}

// The setting is read on each call and hides the scripts without unloading them; name and string
// do not consult it.
std::int32_t ScriptLibrary::count() { return disabled() ? 0 : g_lib.count; }

ScriptDescriptor* ScriptLibrary::get(std::int32_t i) {
  if (disabled() || i < 0 || i >= g_lib.count) return nullptr;
  return &g_lib.descriptors[i];
}

const char* ScriptLibrary::name(std::int32_t i) {
  if (i < 0 || i >= g_lib.count) return "BAD VALUE";
  const std::int32_t n = g_lib.descriptors[i].nameIndex;
  if (n < 0 || n >= g_lib.stringCount) return "BAD VALUE";
  return g_lib.strings[n];
}

const char* ScriptLibrary::string(std::int32_t i) {
  return i >= 0 && i < g_lib.stringCount ? g_lib.strings[i] : nullptr;
}

std::int32_t ScriptLibrary::refusedCount() { return g_lib.refused; }

}  // namespace Pres

namespace {
const void* g_libraryFile = nullptr;
std::size_t g_libraryFileSize = 0;
bool g_libraryMade = false;
}  // namespace

void NIS_setLibraryFile(const void* data, std::size_t size) {
  g_libraryFile = data;
  g_libraryFileSize = size;
  g_libraryMade = false;
  Pres::ScriptLibrary::Shutdown();
}

Animation::ScriptLibrary* Animation::ScriptLibrary::Instance() {
  static Animation::ScriptLibrary library;
  if (!g_libraryMade) {
    // Set before parsing, so a missing or refused file is reported once and not retried until
    // Release or a new file clears the flag. The returned pointer is not null even then; the
    // library is simply empty.
    g_libraryMade = true;
    if (!g_libraryFile) {
      PRINT_alert("Script: no \"data/cmn/be/script.bin\"; no cut-scene plays\n");
    } else if (!Pres::ScriptLibrary::Parse(g_libraryFile, g_libraryFileSize)) {
      PRINT_alert("Script: \"data/cmn/be/script.bin\" refused: %s\n", Pres::ScriptLibrary::LastError());
    }
  }
  return &library;
}

void Animation::ScriptLibrary::Release() {
  Pres::ScriptLibrary::Shutdown();
  g_libraryMade = false;
}
