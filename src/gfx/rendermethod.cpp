/*
 * Turns the PCode of render methods into device buffers and per-slot program tables, and takes
 * both down again. Construct settles the effect object first, since its techniques decide which
 * program each slot gets; the first program then has its buffers made, and later ones borrow them
 * where the processing flavour agrees. Buffer addresses and ownership flags are written into the
 * op operands themselves, so the release walks need the program table and the PCode block still in
 * place. Static methods hang on one linked list, copies made without an effect object wait in a
 * queue for BuildRegistered, and loaders sit in a counted table.
 */
#include "gfx/rendermethod.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "gfx/buffers.h"
#include "gfx/device.h"
#include "gfx/deviceinfo.h"
#include "gfx/effect.h"
#include "gfx/objcheck.h"
#include "gfx/pcode.h"
#include "platform/cpu.h"
#include "platform/objload.h"
#include "port/addr32.h"

namespace VEXL {

namespace gfx = port::gfx;

// The static methods (static_methods.cpp).
bool LinkStaticMethods();

namespace {

// The static methods, linked by their next fields.
RenderMethod* g_registered = nullptr;
// Copies made before the device, built at its set-up.
std::vector<RenderMethod*>& waiting() {
  // A function-local static exists from its first use, so a copy constructed during static
  // initialisation can already be queued.
  static std::vector<RenderMethod*> list;
  return list;
}
// Loaded methods alive.
std::vector<const RenderMethod*>& loadedMethods() {
  static std::vector<const RenderMethod*> list;
  return list;
}
RenderMethod* g_lastShown = nullptr;

// Loaders that constructed methods: a record holds an index + 1.
struct LoaderEntry {
  DynamicLoader* loader;
  // Holds taken on this entry. At 0 the entry may be reused, but it is not erased, because ids in
  // use are positions in the list.
  std::uint32_t uses;
};
std::vector<LoaderEntry>& loaders() {
  static std::vector<LoaderEntry> list;
  return list;
}

// Returns the id of the loader with one more use counted, or 0 for no loader. A live entry of the
// same loader comes first, then an entry with no uses, then a new one: with uses {2, 0}, a new
// loader takes the second entry and gets id 2.
std::uint32_t holdLoader(DynamicLoader* loader) {
  if (!loader) return 0;
  auto& list = loaders();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].loader == loader && list[i].uses) {
      ++list[i].uses;
      return static_cast<std::uint32_t>(i + 1);
    }
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!list[i].uses) {
      list[i] = {loader, 1};
      return static_cast<std::uint32_t>(i + 1);
    }
  list.push_back({loader, 1});
  return static_cast<std::uint32_t>(list.size());
}

// Id 0, an id past the list and an entry without uses all give null.
DynamicLoader* loaderOf(std::uint32_t id) {
  auto& list = loaders();
  return id && id <= list.size() && list[id - 1].uses ? list[id - 1].loader : nullptr;
}

void dropLoader(std::uint32_t id) {
  auto& list = loaders();
  if (id && id <= list.size() && list[id - 1].uses) --list[id - 1].uses;
}

template <class T = std::uint32_t>
T* at(std::uint32_t address) {
  return port::fromAddr32<T>(address);
}

std::uint32_t addr(const void* p) { return p ? port::toAddr32(p) : 0; }

// Blocks behind their byte size.
void* allocSized(std::uint32_t bytes, const char* tag) {
  // The size word sits just before the pointer handed out, and the rest is zeroed. A table of 3
  // slots asks for 12 bytes, takes 16 and stores 12, from which tableSlots gets 3 again.
  auto* block = static_cast<std::uint32_t*>(Alloc(bytes + 4, tag));
  if (!block) return nullptr;
  std::memset(block, 0, bytes + 4);
  block[0] = bytes;
  return block + 1;
}

// Takes only pointers from allocSized: the word in front supplies the byte count that Free is
// given.
void freeSized(void* p) {
  if (!p) return;
  std::uint32_t* block = static_cast<std::uint32_t*>(p) - 1;
  Free(block, block[0] + 4);
}

std::uint32_t tableSlots(const RenderMethod* m) {
  const auto* table = at(m->programTable);
  return table ? table[-1] / 4 : 0;
}

// The ops of a program (and, for the listed nested ops, of their bodies).
template <class Visit>
void forEachOp(std::uint32_t* program, bool enterBodies, bool allNested, Visit&& visit) {
  if (!program) return;
  // The length counts the op word itself; the minimum of 1 keeps the walk moving past an op word
  // of length 0. The visitor may rewrite the word, but must keep its length, which is read again
  // afterwards.
  for (std::uint32_t* p = program; *p; p += std::max<std::uint32_t>(opLength(*p), 1)) {
    const std::uint32_t op = opOf(*p);
    visit(p, false);
    const bool enter = allNested ? PCODE_isNestedOp(op) : (op == 64 || op == 65);
    if (!enterBodies || !enter) continue;
    std::uint32_t* end = p + opLength(*p);
    // A body lies within the length of its nested op, so the outer step passes over it. Only one
    // level is entered: a nested op inside a body is visited, its own body is not.
    for (std::uint32_t* q = p + 1; q < end && *q; q += std::max<std::uint32_t>(opLength(*q), 1)) visit(q, true);
  }
}

// The processor forms of the palette ops.
void rewriteForProcessor(std::uint32_t* word) {
  // Op 19 becomes 20 with SSE, or 21 with only k3d set; 22, 37 and 40 shift likewise. None of the
  // results is in the tested list, so a second pass over the same program changes nothing.
  const std::uint32_t op = opOf(*word);
  if (op != 19 && op != 22 && op != 37 && op != 40) return;
  const CpuInfo* cpu = CPU_getInfo();
  if (!cpu) return;
  if (cpu->sse)
    *word = opWord(op + 1, opLength(*word));
  else if (cpu->k3d)
    *word = opWord(op + 2, opLength(*word));
}

// The length test makes sure the header has an operand before program[1] is read.
bool fixedFunctionProgram(const std::uint32_t* program) {
  return program && opOf(program[0]) == OP_HEADER && opLength(program[0]) >= 2 && program[1] != 0;
}

bool softwareFlavour(bool fixedFunction) { return BufferUsage(0, fixedFunction) & gfx::USAGE_SOFTWAREPROCESSING; }

// --- Building streams ----------------------------------------------------------------------

// Op 4: one buffer per instance, or one buffer shared by |m| entries.
bool buildStaticStream(std::uint32_t* op, bool fixedFunction) {
  const std::uint32_t stream = op[1], stride = op[2], fvf = op[3];
  const auto* data = at<const std::uint8_t>(op[6]);
  const std::uint32_t count = op[7];
  const auto m = static_cast<std::int32_t>(op[8]);
  (void)stream;
  // A positive m gives m buffers; otherwise there are |m| entries on one buffer, at least one: 3
  // and -3 both give 3 entries, 0 gives 1. Negating in 64 bits keeps the lowest 32-bit value from
  // overflowing.
  const std::uint32_t entries = m > 0 ? static_cast<std::uint32_t>(m) : std::max<std::uint32_t>(1, static_cast<std::uint32_t>(-std::int64_t{m}));
  auto* table = static_cast<std::uint32_t*>(allocSized(entries * 8, "VEXL::RenderMethod stream table"));
  if (!table) return false;
  const std::uint32_t bytes = count * stride;
  if (m > 0) {
    for (std::uint32_t k = 0; k < entries; ++k) {
      // The source holds the instances one after another: with 100 vertices of 32 bytes, instance
      // 2 starts at byte 6400. The buffer address goes into the second word of each 8-byte entry.
      VertexBuffer* b = CreateStaticVertexBuffer(bytes, stride, gfx::USAGE_WRITEONLY, fixedFunction, fvf,
                                                 data ? data + std::size_t{k} * bytes : nullptr);
      table[2 * k + 1] = addr(b);
    }
  } else {
    VertexBuffer* b = CreateStaticVertexBuffer(bytes, stride, gfx::USAGE_WRITEONLY, fixedFunction, fvf, data);
    // releaseOwnedStreams releases once per table entry, so the shared buffer needs as many
    // references as there are entries.
    if (b) b->references = entries;
    for (std::uint32_t k = 0; k < entries; ++k) table[2 * k + 1] = addr(b);
  }
  op[4] = addr(table);
  // Marks the table and its buffers as this op's own; a borrowing op has 0 here and frees nothing.
  op[9] = 1;
  return true;
}

// Op 75: the skinned stream and the processor's copy of its coordinates.
bool buildSkinnedStream(std::uint32_t* op, bool fixedFunction, bool singleRegion, std::uint32_t instancesOverride) {
  const std::uint32_t stride = op[2], fvf = op[3];
  const auto* data = at<const std::uint8_t>(op[6]);
  const std::uint32_t count = op[7];
  const auto m = static_cast<std::int32_t>(op[8]);
  // The override lets a second program match the instance count of the buffer it could not share.
  // Without it a count of zero or less means one instance.
  const std::uint32_t instances = instancesOverride ? instancesOverride : (m > 0 ? static_cast<std::uint32_t>(m) : 1);
  DynamicVertexBuffer* b = CreateDynamicVertexBuffer(instances, count * stride, stride,
                                                     gfx::USAGE_WRITEONLY | gfx::USAGE_DYNAMIC, fixedFunction, fvf,
                                                     data, singleRegion);
  if (!b) return false;
  const bool normals = fvf & gfx::FVF_NORMAL;
  const std::uint32_t each = normals ? 32 : 16;
  const std::uint32_t bytes = instances * count * each;
  auto* copy = static_cast<std::uint8_t*>(
      allocSized(bytes, normals ? "VEXL -- Duplicate coordinate/normals buffer" : "VEXL -- Duplicate coordinate buffer"));
  // Each instance gets the same first 16 or 32 bytes of every vertex, packed without the rest of
  // the stride. With 100 vertices and normals, vertex 5 of instance 1 lands at (100 + 5) * 32 =
  // 3360.
  if (copy && data)
    for (std::uint32_t k = 0; k < instances; ++k)
      for (std::uint32_t v = 0; v < count; ++v)
        std::memcpy(copy + (std::size_t{k} * count + v) * each, data + std::size_t{v} * stride, each);
  op[4] = addr(b);
  op[9] = 1;
  op[10] = addr(copy);
  return true;
}

bool buildIndices(std::uint32_t* op, bool fixedFunction) {
  // An op that already has its buffer is left alone, so building it twice makes no second one.
  if (op[3]) return true;
  const std::uint32_t bytes = op[5] * op[1];
  IndexBuffer* b = CreateStaticIndexBuffer(bytes, at<const void>(op[4]), gfx::USAGE_WRITEONLY, fixedFunction);
  op[3] = addr(b);
  // The ownership flag follows the result: a failed creation leaves both words 0, and the release
  // walk then has nothing to destroy.
  op[2] = b ? 1 : 0;
  return b != nullptr;
}

bool programHasStaticStream(std::uint32_t* program, bool body, std::uint32_t* bodyOp) {
  bool found = false;
  // For an op inside a body only that body's ops count; for one at the top level, only the
  // top-level ops do.
  if (body) {
    std::uint32_t* end = bodyOp + opLength(*bodyOp);
    for (std::uint32_t* q = bodyOp + 1; q < end && *q; q += std::max<std::uint32_t>(opLength(*q), 1))
      found = found || opOf(*q) == OP_STATIC_STREAM;
    return found;
  }
  return PCode::HasStaticStream(program);
}

void buildFromScratch(std::uint32_t* program) {
  const bool fixed = fixedFunctionProgram(program);
  // The nested op being walked, kept because a skinned stream in its body has to look for static
  // streams there and not in the whole program.
  std::uint32_t* currentNested = nullptr;
  for (std::uint32_t* p = program; *p; p += std::max<std::uint32_t>(opLength(*p), 1)) {
    rewriteForProcessor(p);
    const std::uint32_t op = opOf(*p);
    auto build = [&](std::uint32_t* o, bool inBody) {
      switch (opOf(*o)) {
        case OP_STATIC_STREAM: buildStaticStream(o, fixed); break;
        case OP_SKINNED_STREAM:
          buildSkinnedStream(o, fixed, programHasStaticStream(program, inBody, currentNested), 0);
          break;
        case OP_STATIC_INDICES: buildIndices(o, fixed); break;
        default: break;
      }
    };
    build(p, false);
    if (op == 64 || op == 65) {
      currentNested = p;
      std::uint32_t* end = p + opLength(*p);
      for (std::uint32_t* q = p + 1; q < end && *q; q += std::max<std::uint32_t>(opLength(*q), 1)) {
        rewriteForProcessor(q);
        build(q, true);
      }
    }
  }
}

// The op of a program with the same op number and stream index (or the
// first op 7).
std::uint32_t* matchingOp(std::uint32_t* program, std::uint32_t op, std::uint32_t stream) {
  std::uint32_t* found = nullptr;
  forEachOp(program, true, false, [&](std::uint32_t* o, bool) {
    if (found || opOf(*o) != op) return;
    // Word 1 of an index op is a factor of its byte size, not a stream, so index ops match on the
    // op number alone. The first match wins.
    if (op == OP_STATIC_INDICES || o[1] == stream) found = o;
  });
  return found;
}

// Judges the whole table by its first buffer. False, with *software untouched, when there is no
// table or that entry is empty.
bool tableFlavour(const std::uint32_t* op, bool* software) {
  const auto* table = at<const std::uint32_t>(op[4]);
  const VertexBuffer* b = table ? at<VertexBuffer>(table[1]) : nullptr;
  if (!b) return false;
  *software = b->usage & gfx::USAGE_SOFTWAREPROCESSING;
  return true;
}

void buildSharing(std::uint32_t* program, std::uint32_t* first) {
  // Several technique slots can pick the same program; the first one already has its buffers.
  if (program == first) return;
  const bool fixed = fixedFunctionProgram(program);
  // What a buffer made now for this program would be; the first program's buffers are shared only
  // if their usage agrees with it.
  const bool software = softwareFlavour(fixed);
  forEachOp(program, true, false, [&](std::uint32_t* o, bool inBody) {
    rewriteForProcessor(o);
    const std::uint32_t op = opOf(*o);
    if (op != OP_STATIC_STREAM && op != OP_SKINNED_STREAM && op != OP_STATIC_INDICES) return;
    std::uint32_t* theirs = matchingOp(first, op, o[1]);
    bool theirSoftware = false;
    bool known = false;
    if (theirs && op == OP_STATIC_STREAM) known = tableFlavour(theirs, &theirSoftware);
    if (theirs && op == OP_SKINNED_STREAM && theirs[4]) {
      known = true;
      theirSoftware = at<VertexBuffer>(theirs[4])->usage & gfx::USAGE_SOFTWAREPROCESSING;
    }
    if (theirs && op == OP_STATIC_INDICES && theirs[3]) {
      known = true;
      theirSoftware = at<IndexBuffer>(theirs[3])->usage & gfx::USAGE_SOFTWAREPROCESSING;
    }
    // Copies the addresses and sets the ownership word to 0. With the flag copied as well, the
    // release walk would free the same buffers twice.
    const auto borrow = [&] {
      if (!theirs) return;
      if (op == OP_STATIC_INDICES) {
        o[3] = theirs[3];
        o[2] = 0;
      } else {
        o[4] = theirs[4];
        o[9] = 0;
        if (op == OP_SKINNED_STREAM) o[10] = theirs[10];
      }
    };
    if (known && theirSoftware == software) {
      borrow();
      return;
    }
    // The other flavour: buffers of its own, or borrowed when they cannot be
    // made.
    bool made = false;
    switch (op) {
      case OP_STATIC_STREAM: made = buildStaticStream(o, fixed); break;
      case OP_SKINNED_STREAM: {
        const std::uint32_t instances = theirs && theirs[4] ? at<DynamicVertexBuffer>(theirs[4])->instances : 0;
        made = buildSkinnedStream(o, fixed, programHasStaticStream(program, inBody, nullptr), instances);
        break;
      }
      default: made = buildIndices(o, fixed); break;
    }
    if (!made) borrow();
  });
}

// --- Releasing -----------------------------------------------------------------------------

void releaseOwnedStreams(std::uint32_t* program) {
  forEachOp(program, true, true, [&](std::uint32_t* o, bool) {
    switch (opOf(*o)) {
      case OP_STATIC_STREAM: {
        auto* table = at<std::uint32_t>(o[4]);
        if (o[9] && table) {
          // The size word gives the entry count back: 24 bytes are 3 entries. An entry sharing one
          // buffer with others gives up one reference each time.
          const std::uint32_t entries = table[-1] / 8;
          for (std::uint32_t k = 0; k < entries; ++k) {
            VertexBuffer* b = at<VertexBuffer>(table[2 * k + 1]);
            ReleaseVertexBuffer(b, o[1]);
          }
          freeSized(table);
        }
        // Cleared for borrowed tables too, so that no op keeps an address its owner has freed and
        // a second release finds nothing.
        o[4] = 0;
        o[9] = 0;
        break;
      }
      case OP_SKINNED_STREAM:
        if (o[9]) {
          VertexBuffer* b = at<VertexBuffer>(o[4]);
          ReleaseVertexBuffer(b, o[1]);
          freeSized(at<void>(o[10]));
        }
        o[4] = o[9] = o[10] = o[11] = 0;
        break;
      case OP_STATIC_INDICES:
        if (o[2]) {
          IndexBuffer* b = at<IndexBuffer>(o[3]);
          DestroyIndexBuffer(b);
        }
        o[2] = o[3] = 0;
        break;
      default: break;
    }
  });
}

// The buffers the ops 5, 76 and 8 made while drawing.
void releaseDynamic(std::uint32_t* program) {
  // No ownership word is consulted for these ops, as their buffers are not lent to other programs
  // by buildSharing; clearing the address is what prevents a second release.
  forEachOp(program, true, true, [&](std::uint32_t* o, bool) {
    const std::uint32_t op = opOf(*o);
    if (op == OP_DYNAMIC_STREAM || op == OP_SLOT_STREAM) {
      VertexBuffer* b = at<VertexBuffer>(o[4]);
      ReleaseVertexBuffer(b, o[1]);
      o[4] = o[5] = 0;
    } else if (op == OP_DYNAMIC_INDICES) {
      IndexBuffer* b = at<IndexBuffer>(o[2]);
      DestroyIndexBuffer(b);
      o[2] = 0;
    }
  });
}

// Clears the buffer operands of a copied block, so that the copy builds and
// releases buffers of its own.
void clearBufferOperands(std::uint32_t* block) {
  for (std::uint32_t* program = block; *program;) {
    forEachOp(program, true, true, [&](std::uint32_t* o, bool) {
      switch (opOf(*o)) {
        case OP_STATIC_STREAM: o[4] = o[9] = 0; break;
        case OP_SKINNED_STREAM: o[4] = o[9] = o[10] = o[11] = 0; break;
        case OP_STATIC_INDICES: o[2] = o[3] = 0; break;
        case OP_DYNAMIC_STREAM:
        case OP_SLOT_STREAM: o[4] = o[5] = 0; break;
        case OP_DYNAMIC_INDICES: o[2] = 0; break;
        default: break;
      }
    });
    // forEachOp does not tell where it stopped, so the walk is repeated to the zero word. The next
    // program begins right after it, and a zero word there ends the block.
    std::uint32_t* p = program;
    while (*p) p += std::max<std::uint32_t>(opLength(*p), 1);
    program = p + 1;
  }
}

// Words of a block up to its end (a zero word that ends a program followed
// by another), both zero words excluded.
std::uint32_t blockWords(const std::uint32_t* block) {
  // For a program of 2 words, a zero, one of 3 words and two zeros, p stops at 7 and the result is
  // 6: both programs and the zero between them.
  const std::uint32_t* p = block;
  while (*p) {
    while (*p) p += std::max<std::uint32_t>(opLength(*p), 1);
    ++p;
  }
  return p == block ? 0 : static_cast<std::uint32_t>(p - block) - 1;
}

void releaseDevicePart(RenderMethod* m, bool dynamicToo) {
  // The slot count and the programs come from the table, so callers must run this before they free
  // it.
  const std::uint32_t slots = tableSlots(m);
  auto* table = at(m->programTable);
  for (std::uint32_t i = 0; i < slots && dynamicToo; ++i) releaseDynamic(at(table[i]));
  if (m->streamBlock && !m->sharedStreams) {
    for (std::uint32_t i = 0; i < slots; ++i) releaseOwnedStreams(at(table[i]));
    m->streamBlock = 0;
  }
}

// Program table and streams of a method whose effect object exists.
void buildProgramTable(RenderMethod* m, DynamicLoader* loader) {
  ETTObject* effect = m->Effect();
  const std::uint32_t n = effect ? effect->SlotCount() : 0;
  auto* table = static_cast<std::uint32_t*>(allocSized(4 * n, "Pcode to Use"));
  m->programTable = addr(table);
  if (!table) return;
  auto* programs = at(m->programs);
  std::uint32_t* first = nullptr;
  for (std::uint32_t i = 0; i < n && programs; ++i) {
    const std::int32_t c = effect->GetTechniqueForSlot(i);
    // A slot whose technique is negative keeps the null entry that the zeroed table gave it.
    if (table[i] || c < 0) continue;
    auto* program = const_cast<std::uint32_t*>(PCode::FindProgram(c, programs));
    table[i] = addr(program);
    // The entry holds an address inside the loaded object, so the loader is told where that
    // address is stored.
    if (loader) loader->AddPatchAddress(&table[i]);
    if (!m->sharedStreams && m->streamBlock && program) {
      // Only a program that was found can become the first; the later ones take it as the source
      // to borrow from.
      if (!first) {
        first = program;
        buildFromScratch(program);
      } else {
        buildSharing(program, first);
      }
    }
  }
}

void forget(std::vector<const RenderMethod*>& list, const RenderMethod* m) {
  list.erase(std::remove(list.begin(), list.end(), m), list.end());
}

}  // namespace

// --- Programs --------------------------------------------------------------------------------

bool PCODE_isClosingOp(std::uint32_t op) { return op == 16 || op == 17 || op == 47 || op == 48 || (op >= 64 && op <= 67); }

// Counts closing ops, not zero words. Behind each one the walk also steps over the following word:
// with a 2-word header, a 2-word op 16 and a zero, program 1 is at word 5. Without end, n must be
// within the block, since nothing else stops the walk.
const std::uint32_t* PCode::FindProgram(std::int32_t n, const std::uint32_t* block, const std::uint32_t* end) {
  if (n < 0 || !block) return nullptr;
  const std::uint32_t* p = block;
  for (std::int32_t counted = 0; counted < n;) {
    if (end && p >= end) return nullptr;
    if (PCODE_isClosingOp(opOf(*p))) {
      p += std::max<std::uint32_t>(opLength(*p), 1);
      ++counted;
      if (end && p >= end) return nullptr;
    }
    p += *p ? std::max<std::uint32_t>(opLength(*p), 1) : 1;
  }
  return end && p >= end ? nullptr : p;
}

// Looks at top-level ops only; a static stream within a nested body is stepped over. Null gives
// false.
bool PCode::HasStaticStream(const std::uint32_t* program) {
  for (const std::uint32_t* p = program; p && *p; p += std::max<std::uint32_t>(opLength(*p), 1))
    if (opOf(*p) == OP_STATIC_STREAM) return true;
  return false;
}

// --- Methods --------------------------------------------------------------------------------

RenderMethod::RenderMethod(const std::uint32_t* pcode, const std::uint32_t* description, ETTObject* effect,
                           const std::uint32_t* names, std::uint32_t shared, const char* methodName)
    : programs(addr(pcode)),
      effectDescription(addr(description)),
      effectObject(addr(effect)),
      next(addr(g_registered)),
      parameterNames(addr(names)),
      sharedStreams(shared),
      name(addr(methodName)) {
  // next took the old head in the initialiser list, before this line replaces it, so the list runs
  // from the newest method to the oldest.
  g_registered = this;
}

// next and programTable stay 0: a copy does not join the registered list, and Construct makes it a
// table that points into its own block.
RenderMethod::RenderMethod(RenderMethod& source)
    : effectDescription(source.effectDescription),
      effectObject(source.effectObject),
      parameterNames(source.parameterNames),
      sharedStreams(source.sharedStreams),
      copy(1),
      parent(addr(&source)),
      streamBlock(source.streamBlock),
      techniqueParameter(source.techniqueParameter),
      name(source.name),
      loader(0) {
  const auto* from = at<const std::uint32_t>(source.programs);
  if (from) {
    const std::uint32_t words = blockWords(from);
    // The 8 extra bytes, zeroed by allocSized, are the two end words that blockWords leaves out: 6
    // words need 32 bytes.
    auto* block = static_cast<std::uint32_t*>(
        allocSized(4 * words + 8, "VEXL::RenderMethod(RenderMethod &parent) allocating PCode block"));
    if (block) {
      std::memcpy(block, from, 4 * std::size_t{words});
      // The copied operands still name the source's buffers, ownership flags included; they must
      // be cleared before anything builds or releases through them.
      clearBufferOperands(block);
      programs = addr(block);
    }
  }
  // The copy counts its own use of the loader, which Release gives back.
  loader = holdLoader(loaderOf(source.loader));
  if (source.effectObject)
    Construct(this, nullptr);
  else
    waiting().push_back(this);
}

ETTObject* RenderMethod::Effect() const { return at<ETTObject>(effectObject); }
const char* RenderMethod::Name() const { return at<const char>(name); }
std::uint32_t RenderMethod::TechniqueSlots() const { return tableSlots(this); }

// A slot beyond the table gives null, as does any slot while there is no table.
const std::uint32_t* RenderMethod::Program(std::uint32_t slot) const {
  return slot < tableSlots(this) ? at<const std::uint32_t>(at(programTable)[slot]) : nullptr;
}

// Each program is measured on its own, from its first op to its zero word, and the largest count
// wins; the programs are not added up.
std::uint32_t RenderMethod::SlotCount() const {
  const auto* block = at<const std::uint32_t>(programs);
  std::uint32_t most = 0;
  for (const std::uint32_t* p = block; p && *p;) {
    const std::uint32_t* end = p;
    while (*end) end += std::max<std::uint32_t>(opLength(*end), 1);
    most = std::max(most, PCODE_slotCount(p, end));
    p = end + 1;
  }
  return most;
}

std::uint32_t RenderMethod::Construct(void* record, DynamicLoader* loader) {
  auto* m = static_cast<RenderMethod*>(record);
  if (loader) {
    m->loader = holdLoader(loader);
    loadedMethods().push_back(m);
  }
  RenderMethod* parentMethod = at<RenderMethod>(m->parent);
  if (parentMethod && !m->sharedStreams) {
    // A copy may be reached before its parent has been built, so the parent is constructed first
    // and its effect object then inherited.
    if (!parentMethod->effectObject) Construct(parentMethod, nullptr);
    m->effectObject = parentMethod->effectObject;
  } else if (!m->effectObject) {
    const auto* description = at<const std::uint32_t>(m->effectDescription);
    // A loaded description is limited to the words the loader reports from there on, 400 bytes
    // being 100 words; without a loader there is no practical limit.
    const std::uint32_t available = loader ? loader->BytesFrom(description) / 4 : 0xFFFFFFFFu;
    m->effectObject = addr(ETTObject::Create(description, available));
  }
  // An existing table is kept, so constructing a finished method again does not build its buffers
  // twice.
  if (!m->programTable) buildProgramTable(m, loader);
  return tableSlots(m);
}

void RenderMethod::Destroy(void* record) {
  auto* m = static_cast<RenderMethod*>(record);
  if (!m) return;
  // Comes first because it walks the program table, which is freed below.
  releaseDevicePart(m, true);
  // A method with a parent does not destroy the effect object here. The PCode block is not freed
  // either, as only copies allocate theirs.
  if (!m->parent) ETTObject::Destroy(m->Effect());
  m->effectObject = 0;
  freeSized(at(m->programTable));
  m->programTable = 0;
  dropLoader(m->loader);
  m->loader = 0;
  forget(loadedMethods(), m);
  OBJECT_forgetReports(m);
  if (g_lastShown == m) g_lastShown = nullptr;
}

void RenderMethod::Release() {
  if (!copy) return;
  releaseDevicePart(this, true);
  // An effect object the copy made for itself (it shares its streams) is its
  // own to destroy; the parent's stays.
  const RenderMethod* from = at<RenderMethod>(parent);
  // The comparison reads the parent's record, so a copy has to be released while its parent is
  // intact: Destroy sets the parent's effectObject to 0, and an inherited object would then pass
  // for the copy's own.
  if (effectObject && (!from || effectObject != from->effectObject)) ETTObject::Destroy(Effect());
  effectObject = 0;
  // A copy still waiting for the device must leave the queue, or BuildRegistered would construct a
  // released method.
  auto& list = waiting();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  // The block goes only after the device part, since its operands hold the addresses of the
  // buffers.
  freeSized(at(programs));
  programs = 0;
  freeSized(at(programTable));
  programTable = 0;
  dropLoader(loader);
  loader = 0;
  OBJECT_forgetReports(this);
  if (g_lastShown == this) g_lastShown = nullptr;
}

void RenderMethod::BuildRegistered() {
  // Linking comes first so that the walk below meets the static methods; they are built before the
  // copies, which may take their effect objects.
  LinkStaticMethods();
  for (RenderMethod* m = g_registered; m; m = at<RenderMethod>(m->next)) Construct(m, nullptr);
  std::vector<RenderMethod*> copies;
  // Swapping empties the queue before the building starts, so each waiting copy is taken once and
  // a copy queued meanwhile goes into the fresh list.
  copies.swap(waiting());
  for (RenderMethod* m : copies) Construct(m, nullptr);
}

void RenderMethod::DestroyRegistered() {
  // Destroy leaves next alone, so the walk can go on and the methods stay registered.
  for (RenderMethod* m = g_registered; m; m = at<RenderMethod>(m->next)) Destroy(m);
}

RenderMethod* RenderMethod::FindRegistered(const char* wanted) {
  // Linking here lets a name be found before any device set-up. Among equal names the one
  // registered last is returned.
  LinkStaticMethods();
  for (RenderMethod* m = g_registered; m; m = at<RenderMethod>(m->next))
    if (wanted && m->Name() && std::strcmp(m->Name(), wanted) == 0) return m;
  return nullptr;
}

// Compares addresses without reading through the argument. Copies are on neither list and give
// false.
bool RenderMethod::IsKnown(const void* method) {
  for (const RenderMethod* m = g_registered; m; m = at<RenderMethod>(m->next))
    if (m == method) return true;
  const auto& list = loadedMethods();
  return std::find(list.begin(), list.end(), method) != list.end();
}

bool RenderMethod::PatchForGeoprim(RenderMethod* method, std::uint32_t index) {
  // The first showing only remembers the method. For A, A, B, A just the second call can patch, as
  // the others each follow a different method.
  if (method != g_lastShown) {
    g_lastShown = method;
    return true;
  }
  // Index 0 does not patch, even when the method is the one shown last.
  if (index == 0 || !method) return true;
  auto* p = at(method->programs);
  // Two zero words in a row end the block; a single one only separates programs.
  while (p && !(p[0] == 0 && p[1] == 0)) {
    const std::uint32_t op = opOf(*p);
    // Keeps the length, so later ops stay where they are. The change is made in the method's own
    // block and therefore holds for every later use of it.
    if (op == 2 || op == 10 || op == 12) *p = opWord(OP_SLOT, opLength(*p));
    // These three advance by a fixed two words, whatever length their op word carries.
    if (op == 16 || op == 17 || op == 18)
      p += 2;
    else if (op == 0)
      p += 1;
    else
      p += std::max<std::uint32_t>(opLength(*p), 1);
  }
  return true;
}

// After this the next call only remembers its method again, so no run carries over from before.
void RenderMethod::ForgetPatchState() { g_lastShown = nullptr; }

}  // namespace VEXL
