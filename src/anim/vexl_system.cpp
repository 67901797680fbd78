// The system object, the animation pool, the kind factory and the records of
// prepared banks.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "anim/vexl_internal.h"
#include "platform/objload.h"
#include "platform/print.h"

namespace VexlAnim {

using namespace bytes;

namespace {

constexpr const char* kPoolTag = "VEXLAnim Memory Pool";
constexpr const char* kSystemTag = "VEXLAnim System";
constexpr const char* kBankTag = "VEXLAnim Bank";
// The qualifier of bank symbols, for which the loader calls PrepareBank.
constexpr const char* kBankType = "AnimationBank";

// Work buffers keep their class in a header in front of the payload; 8 bytes
// so that payloads stay aligned for the native pointers some buffers hold.
constexpr std::uint32_t kHeader = 8;
// Alloc refuses sizes from 4096 up, so size / 16 stays within 0..255 and can index classLists
// without a further check.
constexpr int kClasses = 256;

// A group within groups deeper than this is refused (and with it cycles).
constexpr int kMaxDepth = 16;

// One data object of a prepared bank, with its embedded object for kinds 22 and 23.
struct Member {
  const std::uint8_t* data;
  // Null until makeEmbedded runs, and null again after the pool is emptied. The object sits in a
  // pool block and belongs to the bank's record, not to whoever asks CreateInstance for it.
  Anim* embedded;
};

// Header and members share one VEXL::Alloc block, which is why size is kept: VEXL::Free wants the
// byte count back. Records form a singly linked list starting at g.banks, newest first.
struct BankRecord {
  BankRecord* next;
  const AnimationBank* bank;
  std::uint32_t size;  // bytes of this record with its members
  std::uint32_t count;
  std::uintptr_t low, high;  // address range of the members
  Member* members;           // count entries right after the record, sorted by address
};

struct Module {
  System* system = nullptr;
  void* marker = nullptr;
  std::uint8_t* block = nullptr;
  std::uint32_t capacity = 0;
  // The next unused byte of the block. It moves forward only, until Reset or Shutdown; freed
  // blocks go to the lists below and are reused from there.
  std::uint8_t* carve = nullptr;
  void* kindLists[kKindCount] = {};
  void* classLists[kClasses] = {};
  BankRecord* banks = nullptr;
  // The bytes of the object LoadObject is loading, for the constructor hook.
  const void* loading = nullptr;
  std::uint32_t loadingSize = 0;
  int loadingBones = kMaxBones;
};

Module g;

// A free block carries the link to the next one in its own first bytes, so the lists need no
// memory of their own. Whatever the block held there is lost once it is freed.
void* loadLink(const void* block) {
  void* next;
  std::memcpy(&next, block, sizeof next);
  return next;
}

void storeLink(void* block, void* next) { std::memcpy(block, &next, sizeof next); }

// Adds 7 and clears the low three bits: 9 becomes 16, while 16 stays 16.
std::uint32_t roundUp8(std::uint32_t n) { return (n + 7u) & ~7u; }

// The kinds are split over three families. A size of 0 passes the question on to the next family,
// and 0 from all three means that the kind has no runtime object.
std::uint32_t objectSize(std::uint32_t kind) {
  if (std::uint32_t s = detail::basicKindSize(kind)) return roundUp8(s);
  if (std::uint32_t s = detail::curveKindSize(kind)) return roundUp8(s);
  if (std::uint32_t s = detail::blockKindSize(kind)) return roundUp8(s);
  return 0;
}

// Carves n bytes, or reports the pool full.
std::uint8_t* carve(std::uint32_t n) {
  const std::uint32_t used = static_cast<std::uint32_t>(g.carve - g.block);
  // Compares with the remainder instead of adding n to used, so a huge n cannot wrap around. With
  // a capacity of 1000 and 990 used, a request for 16 is refused because only 10 bytes are left.
  if (!g.block || n > g.capacity - used) {
    PRINT_alert("VexlAnim: the animation pool is full (%u bytes wanted, %u of %u free)\n", n,
                g.block ? g.capacity - used : 0u, g.capacity);
    return nullptr;
  }
  std::uint8_t* p = g.carve;
  g.carve += n;
  return p;
}

// A range test only: it tells that the address lies in the carved part, not that it is the start
// of a block or that the block is in use.
bool inPool(const void* p) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return g.block && b >= g.block && b < g.carve;
}

// --- Bank records ---------------------------------------------------------------------------

const Member* findMember(const std::uint8_t* data) {
  const auto a = reinterpret_cast<std::uintptr_t>(data);
  for (const BankRecord* r = g.banks; r; r = r->next) {
    if (a < r->low || a > r->high) continue;
    const Member* first = r->members;
    const Member* last = r->members + r->count;
    const Member* m = std::lower_bound(first, last, data, [](const Member& x, const std::uint8_t* d) {
      return reinterpret_cast<std::uintptr_t>(x.data) < reinterpret_cast<std::uintptr_t>(d);
    });
    // lower_bound gives the first member at or after the address, so an address between two
    // members, such as the inside of a data object, is sorted out here.
    if (m != last && m->data == data) return m;
  }
  return nullptr;
}

// Gives the insertion position, which can be the end or a different object. The caller has to
// compare both before using the result.
Member* findMemberIn(BankRecord* r, const std::uint8_t* data) {
  return const_cast<Member*>(
      std::lower_bound(r->members, r->members + r->count, data, [](const Member& x, const std::uint8_t* d) {
        return reinterpret_cast<std::uintptr_t>(x.data) < reinterpret_cast<std::uintptr_t>(d);
      }));
}

BankRecord* findRecord(const AnimationBank* bank) {
  for (BankRecord* r = g.banks; r; r = r->next)
    if (r->bank == bank) return r;
  return nullptr;
}

// Makes the embedded objects of a record's kind-22 and kind-23 members (those
// still missing) and links each rotation object to its companion.
void makeEmbedded(BankRecord* r) {
  for (std::uint32_t i = 0; i < r->count; ++i) {
    Member& m = r->members[i];
    const std::uint16_t kind = u16(m.data);
    if ((kind == kHalfQuat || kind == kScaledVec3) && !m.embedded) {
      // Stays null without a system or when the pool is full. CreateInstance then returns null for
      // this data, until a later Reset tries again.
      m.embedded = g.system ? g.system->Construct(kind) : nullptr;
      if (m.embedded) m.embedded->Bind(reinterpret_cast<const AnimData*>(m.data));
    }
  }
  // A separate pass, because members are sorted by address and a companion may come after its
  // rotation object. All embedded objects have to exist before any are linked.
  for (std::uint32_t i = 0; i < r->count; ++i) {
    Member& m = r->members[i];
    if (u16(m.data) != kHalfQuat || !m.embedded) continue;
    const std::uint8_t* companion = ptr(m.data + 16);
    Anim* c = nullptr;
    if (companion) {
      Member* cm = findMemberIn(r, companion);
      if (cm != r->members + r->count && cm->data == companion) c = cm->embedded;
    }
    detail::linkCompanion(m.embedded, c);
  }
}

// Drops the pointers without running destructors, since the pool memory under the objects is being
// given up as a whole. Clearing them also matters to makeEmbedded, which skips members that
// already have an object.
void forgetEmbedded() {
  for (BankRecord* r = g.banks; r; r = r->next)
    for (std::uint32_t i = 0; i < r->count; ++i) r->members[i].embedded = nullptr;
}

// Runs the one-time preparation of a data object: kind 0 reports unknown
// signature codes, a group prepares its children last first.
void prepareData(const std::uint8_t* d) {
  switch (u16(d)) {
    case kSignature:
      detail::reportSignatureCodes(d);
      break;
    case kGroup: {
      const int c = u16(d + 8);
      for (int i = c - 1; i >= 0; --i) prepareData(ptr(d + 12 + 4 * i));
      break;
    }
    default:
      break;
  }
}

struct Collect {
  Member* members;
  std::uint32_t count;
  std::uint32_t capacity;
};

void countVisit(void* context, const std::uint8_t*) { ++static_cast<Collect*>(context)->count; }

void storeVisit(void* context, const std::uint8_t* data) {
  auto* c = static_cast<Collect*>(context);
  // The array was sized by the first walk. Should the second walk visit more, for instance because
  // its result table could not be allocated and shared objects are met again, the surplus is
  // dropped instead of written past the end.
  if (c->count < c->capacity) c->members[c->count++] = {data, nullptr};
}

}  // namespace

// --- Data objects and property tables ------------------------------------------------------

std::uint16_t AnimData::KindOf(const AnimData* data) { return u16(reinterpret_cast<const std::uint8_t*>(data)); }

std::uint16_t AnimData::IdOf(const AnimData* data) { return u16(reinterpret_cast<const std::uint8_t*>(data) + 2); }

// Binary search over the ascending keys; *value is left untouched when the key is absent. Entry i
// has its key at byte 4 + 8i and its value at 8 + 8i, so entry 2 is read at 20 and 24. An empty
// table starts with hi = -1 and skips the loop.
bool PropertyTable::Find(const PropertyTable* table, std::uint16_t key, std::uint32_t* value) {
  if (!table) return false;
  const auto* t = reinterpret_cast<const std::uint8_t*>(table);
  int lo = 0, hi = static_cast<int>(u32(t)) - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const std::uint16_t k = u16(t + 4 + 8 * mid);
    if (k == key) {
      *value = u32(t + 8 + 8 * mid);
      return true;
    }
    if (k < key)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return false;
}

// --- Banks ----------------------------------------------------------------------------------

namespace {

const std::uint8_t* bankBytes(const AnimationBank* b) { return reinterpret_cast<const std::uint8_t*>(b); }

}  // namespace

// The search relies on the names being in strcmp order. Among equal names any one may be returned,
// and an index found here can still belong to a refused entry, for which Entry gives null.
int AnimationBank::FindIndex(const AnimationBank* bank, const char* name) {
  if (!bank || !name || !findRecord(bank)) return -1;
  const std::uint8_t* b = bankBytes(bank);
  const std::uint8_t* names = ptr(b + 16);
  int lo = 0, hi = static_cast<int>(u32(b + 4)) - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int cmp = std::strcmp(reinterpret_cast<const char*>(ptr(names + 4 * mid)), name);
    if (cmp == 0) return mid;
    if (cmp < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return -1;
}

// Zero stands both for an empty bank and for one that was not prepared. Entry and Name lean on
// this: with a count of 0, no index passes their range test, so no byte of an unprepared bank is
// read.
int AnimationBank::EntryCount(const AnimationBank* bank) {
  return bank && findRecord(bank) ? static_cast<int>(u32(bankBytes(bank) + 4)) : 0;
}

std::uint32_t AnimationBank::KindWord(const AnimationBank* bank) {
  return bank && findRecord(bank) ? u32(bankBytes(bank) + 8) : 0;
}

const AnimData* AnimationBank::Entry(const AnimationBank* bank, int index) {
  if (index < 0 || index >= EntryCount(bank)) return nullptr;
  const std::uint8_t* d = ptr(ptr(bankBytes(bank) + 12) + 4 * index);
  return findMember(d) ? reinterpret_cast<const AnimData*>(d) : nullptr;
}

const char* AnimationBank::Name(const AnimationBank* bank, int index) {
  if (index < 0 || index >= EntryCount(bank)) return nullptr;
  return reinterpret_cast<const char*>(ptr(ptr(bankBytes(bank) + 16) + 4 * index));
}

// --- Data checks ----------------------------------------------------------------------------

namespace detail {

Checker::~Checker() { VEXL::Free(results_, sizeof(Result) * capacity_); }

// Returns the slot holding d, or the empty slot where d would go, so callers must look at data.
// The probe ends because remember keeps at least half of the slots empty, and the mask works
// because the capacity is 1024 doubled some number of times.
Checker::Result* Checker::find(const std::uint8_t* d) {
  if (!capacity_) return nullptr;
  const auto a = reinterpret_cast<std::uintptr_t>(d);
  std::uint32_t i = static_cast<std::uint32_t>((a >> 2) * 2654435761u) & (capacity_ - 1);
  while (results_[i].data && results_[i].data != d) i = (i + 1) & (capacity_ - 1);
  return &results_[i];
}

void Checker::remember(const std::uint8_t* d, bool sound, int depth) {
  // Keeps the table at most half full: 1024 slots take 512 objects, and the next one doubles the
  // table. Slots depend on the capacity, so the old results are inserted afresh and not copied
  // across in place.
  if (2 * (used_ + 1) > capacity_) {
    // Grow (or start); without memory the walk goes on unremembered.
    const std::uint32_t bigger = capacity_ ? 2 * capacity_ : 1024;
    auto* table = static_cast<Result*>(VEXL::Alloc(sizeof(Result) * bigger, "VEXLAnim bank check"));
    if (!table) return;
    // The start values match no depth that data looks up, which is 0 to 16: none is <= -1 and none
    // is >= 17. A new slot therefore answers neither way.
    for (std::uint32_t i = 0; i < bigger; ++i) table[i] = {nullptr, -1, kMaxDepth + 1};
    Result* old = results_;
    const std::uint32_t oldCapacity = capacity_;
    results_ = table;
    capacity_ = bigger;
    for (std::uint32_t i = 0; i < oldCapacity; ++i)
      if (old[i].data) *find(old[i].data) = old[i];
    VEXL::Free(old, sizeof(Result) * oldCapacity);
  }
  Result* r = find(d);
  if (!r->data) {
    *r = {d, -1, kMaxDepth + 1};
    ++used_;
  }
  // Depth counts the groups above an object, so being sound at one depth covers shallower ones,
  // and a refusal covers deeper ones. After sound at 3 and refused at 5, depth 4 is still open and
  // is walked again.
  if (sound && depth > r->ok) r->ok = depth;
  if (!sound && depth < r->bad) r->bad = depth;
}

bool Checker::data(const std::uint8_t* d, int depth) {
  // Refusals made here are not remembered for d itself. The failure reaches the enclosing object,
  // which is remembered as refused at its own depth.
  if (depth > kMaxDepth || !spend(1)) return false;
  if (const Result* r = find(d); r && r->data) {
    if (depth <= r->ok) return true;
    if (depth >= r->bad) return false;
  }
  // The kind and id must be readable before the switch looks at the kind.
  if (!has(d, 4)) return false;
  bool ok;
  switch (u16(d)) {
    case kSignature:
    case kEventTrack:
    case kRawChannel:
    case kAngleTrack:
    case kGroup:
    case kStateTrack:
      ok = checkBasicKind(*this, d, depth);
      break;
    case kCurveFrame:
    case kCurveFrameQuat:
    case kCurveKey:
    case kCurveKeyQuat:
    case kHalfQuat:
    case kScaledVec3:
      ok = checkCurveKind(*this, d, depth);
      break;
    case kBlockQuat3:
    case kBlockQuat4:
    case kBlockEulerAxis:
    case kBlockVec3:
    case kBlockScalar:
      ok = checkBlockKind(*this, d);
      break;
    default:
      ok = false;  // reserved kinds carry no data
      break;
  }
  remember(d, ok, depth);
  // Runs after the children were checked, so they are visited before their group. A remembered
  // answer returns earlier without a visit, but an object found sound at depth 1 and met again at
  // depth 3 is walked and visited twice; PrepareBank removes such duplicates.
  if (ok && visit_) visit_(context_, d);
  return ok;
}

// For n keys only n - 1 times are stored, and they must rise strictly from above 0. With n = 4,
// the times 5, 9, 12 pass, while 5, 9, 9 fail at the last one. A null pointer or a single key
// needs no times.
bool checkKeyTimes(Checker& c, const std::uint8_t* times, int n) {
  if (!times || n <= 1) return true;
  if (!c.has(times, 2ull * (n - 1)) || !c.spend(static_cast<std::uint64_t>(n))) return false;
  int previous = 0;
  for (int i = 0; i < n - 1; ++i) {
    const int t = u16(times + 2 * i);
    if (t <= previous) return false;
    previous = t;
  }
  return true;
}

// The count has to be readable before it can size the second test. The product is formed in 64
// bits, so a huge count cannot wrap to a small size; 3 entries need 4 + 24 = 28 bytes.
bool checkProperties(const Checker& c, const std::uint8_t* table) {
  return !table || (c.has(table, 4) && c.has(table, 4 + 8ull * u32(table)));
}

// Each offset is the first of width floats, and the last of them must still fall inside the pose.
// With 2 bones there are 24 floats, so for width 4 offset 20 passes and 21 is refused.
bool checkOffsets(Checker& c, const std::uint8_t* p, std::uint32_t count, int width) {
  if (count == 0) return true;
  if (!c.has(p, 2ull * count) || !c.spend(count)) return false;
  for (std::uint32_t i = 0; i < count; ++i)
    if (u16(p + 2 * i) + width > c.bones() * kPoseFloats) return false;
  return true;
}

bool checkBones(Checker& c, const std::uint8_t* p, std::uint32_t count) {
  if (count == 0) return true;
  if (!c.has(p, count) || !c.spend(count)) return false;
  for (std::uint32_t i = 0; i < count; ++i)
    if (p[i] >= c.bones()) return false;
  return true;
}

// --- Pool as the kinds use it ---------------------------------------------------------------

void* poolAlloc(std::uint32_t size) { return g.system ? g.system->Alloc(size) : nullptr; }

void poolFree(void* payload) {
  if (g.system) g.system->Free(payload);
}

Anim* createInstance(const AnimData* data) { return g.system ? g.system->CreateInstance(data) : nullptr; }

void destroyInstance(Anim* object) {
  if (g.system) g.system->DestroyInstance(object);
}

}  // namespace detail

bool PrepareBank(AnimationBank* bank, const BankExtent& extent, int bones) {
  if (bones < 1 || bones > kMaxBones) bones = kMaxBones;
  const std::uint8_t* b = bankBytes(bank);
  if (!b || !extent.Contains(b, 20)) {
    PRINT_alert("VexlAnim: the animation bank lies outside its object\n");
    return false;
  }
  // A bank has at most one record. Preparing it again succeeds at once, without a new check and
  // without regard to the extent or bones passed this time.
  if (findRecord(bank)) return true;
  const std::uint32_t n = u32(b + 4);
  const std::uint8_t* entries = ptr(b + 12);
  const std::uint8_t* names = ptr(b + 16);
  // The count is bounded first and the pointers tested before their ranges. An empty bank passes
  // without any tables.
  bool headerOk =
      n < (1u << 24) &&
      (n == 0 || (entries && names && extent.Contains(entries, 4ull * n) && extent.Contains(names, 4ull * n)));
  for (std::uint32_t i = 0; headerOk && i < n; ++i) {
    const std::uint8_t* s = ptr(names + 4 * i);
    // The name must end inside the object.
    std::uint64_t len = 0;
    while (s && extent.Contains(s + len, 1) && s[len]) ++len;
    // The loop above stops at the terminator or at the edge of the extent; this repeats the range
    // test to tell the two apart.
    headerOk = s && extent.Contains(s + len, 1);
  }
  if (!headerOk) {
    PRINT_alert("VexlAnim: the animation bank's entry table is damaged; the bank is not used\n");
    return false;
  }

  // First walk: check every entry and count the objects it reaches.
  Collect collect{nullptr, 0, 0};
  detail::Checker counter(extent, bones, countVisit, &collect);
  // Every object found sound becomes a member, also one met under an entry
  // that is refused for its own damage.
  for (std::uint32_t i = n; i-- > 0;) {
    const std::uint8_t* d = ptr(entries + 4 * i);
    if (!counter.data(d, 0)) {
      PRINT_alert("VexlAnim: animation \"%s\" is damaged and is left out\n",
                  reinterpret_cast<const char*>(ptr(names + 4 * i)));
    }
  }

  // Second walk: collect, sort, drop duplicates.
  const std::uint64_t bytes64 = sizeof(BankRecord) + sizeof(Member) * static_cast<std::uint64_t>(collect.count);
  if (bytes64 > 0x7FFFFFFF) {
    PRINT_alert("VexlAnim: the animation bank is too large\n");
    return false;
  }
  const auto size = static_cast<std::uint32_t>(bytes64);
  auto* record = static_cast<BankRecord*>(VEXL::Alloc(size, kBankTag));
  if (!record) {
    PRINT_alert("VexlAnim: no memory for the animation bank's record (%u bytes)\n", size);
    return false;
  }
  record->next = nullptr;
  record->bank = bank;
  record->members = reinterpret_cast<Member*>(record + 1);
  record->size = size;
  Collect store{record->members, 0, collect.count};
  detail::Checker storer(extent, bones, storeVisit, &store);
  // Same order and same checks as the first walk, so the visits match the count taken there. The
  // results are ignored because damaged entries have already been reported.
  for (std::uint32_t i = n; i-- > 0;) storer.data(ptr(entries + 4 * i), 0);
  // findMember and findMemberIn search by halves and need this order; std::unique below needs
  // equal addresses side by side.
  std::sort(record->members, record->members + store.count, [](const Member& x, const Member& y) {
    return reinterpret_cast<std::uintptr_t>(x.data) < reinterpret_cast<std::uintptr_t>(y.data);
  });
  record->count =
      static_cast<std::uint32_t>(std::unique(record->members, record->members + store.count,
                                             [](const Member& x, const Member& y) { return x.data == y.data; }) -
                                 record->members);
  // An empty record gets low 1 and high 0, a range that holds no address: 0 lies below low and
  // anything else above high. findMember then passes over it.
  record->low = record->count ? reinterpret_cast<std::uintptr_t>(record->members[0].data) : 1;
  record->high = record->count ? reinterpret_cast<std::uintptr_t>(record->members[record->count - 1].data) : 0;
  // The record must be in the list before the loop below, because findMember looks only through
  // g.banks.
  record->next = g.banks;
  g.banks = record;

  for (std::uint32_t i = n; i-- > 0;) {
    const std::uint8_t* d = ptr(entries + 4 * i);
    if (findMember(d)) prepareData(d);
  }
  // Without a system the embedded objects stay null here. A later System::Create reaches
  // makeEmbedded through Init and Reset and supplies them.
  makeEmbedded(record);
  return true;
}

void ReleaseBank(AnimationBank* bank) {
  // Walks the addresses of the links instead of the records, so unhooking the first record and a
  // later one is the same assignment.
  for (BankRecord** link = &g.banks; *link; link = &(*link)->next) {
    BankRecord* r = *link;
    if (r->bank != bank) continue;
    *link = r->next;
    for (std::uint32_t i = 0; i < r->count; ++i) {
      Anim* e = r->members[i].embedded;
      if (!e) continue;
      // Read before the destructor ends the object; FreeObject needs the kind to choose the list.
      const std::uint32_t kind = e->Kind();
      e->~Anim();
      if (g.system) g.system->FreeObject(kind, e);
    }
    VEXL::Free(r, r->size);
    return;
  }
}

// --- Load hooks -----------------------------------------------------------------------------

namespace {

// The loader's constructor for "AnimationBank" symbols: the bank is checked
// against the bytes of the object being loaded.
void constructBank(void* address, DynamicLoader*, const char*) {
  BankExtent extent;
  // g.loading is set only while LoadObject runs, so a bank constructed at another time stops here
  // and gets no record.
  if (!g.loading || !extent.Add(g.loading, g.loadingSize) || !extent.Contains(address, 20)) {
    PRINT_alert(
        "VexlAnim: an animation bank was loaded without its object's bytes (VexlAnim::LoadObject); "
        "it is not used\n");
    return;
  }
  PrepareBank(static_cast<AnimationBank*>(address), extent, g.loadingBones);
}

void destroyBank(void* address) { ReleaseBank(static_cast<AnimationBank*>(address)); }

}  // namespace

bool LoadObject(DynamicLoader* loader, void* image, std::uint32_t size, AddressCallback callback, int bones) {
  // The outer values are put back afterwards, so a LoadObject call made from within another load
  // leaves the outer object's bytes in place for its remaining banks.
  const void* outer = g.loading;
  const std::uint32_t outerSize = g.loadingSize;
  const int outerBones = g.loadingBones;
  g.loading = image;
  g.loadingSize = size;
  g.loadingBones = bones;
  const bool ok = loader->Load(image, size, callback);
  g.loading = outer;
  g.loadingSize = outerSize;
  g.loadingBones = outerBones;
  return ok;
}

// --- System ---------------------------------------------------------------------------------

System* System::Create(std::uint32_t capacity, std::uint32_t) {
  void* memory = VEXL::Alloc(sizeof(System), kSystemTag);
  if (!memory) {
    PRINT_alert("VexlAnim: no memory for the animation system\n");
    return nullptr;
  }
  System* s = new (memory) System();
  // The old system goes before the new one registers its hook, since Destroy on the current system
  // also removes the constructor for this symbol type.
  if (g.system && g.system != s) g.system->Destroy(1);
  g.system = s;
  // The result is not passed on: when the pool cannot be allocated, Create still returns the
  // system, and later allocations report a full pool and give null.
  s->Init(capacity);
  g.marker = VEXL::Alloc(1, kSystemTag);
  VEXL::SymbolPool::RemoveConstructor(VEXL::ConstructorPair(), kBankType);
  if (!VEXL::SymbolPool::AddConstructor(VEXL::ConstructorPair(), kBankType, constructBank, destroyBank))
    PRINT_alert("VexlAnim: the animation bank hook could not be registered with the loader\n");
  return s;
}

System* System::Get() { return g.system; }

void System::Destroy(std::uint32_t flags) {
  // Module state is cleared only by the current system; destroying one that has already been
  // replaced leaves the hook and marker of its successor alone.
  if (g.system == this) {
    g.system = nullptr;
    VEXL::Free(g.marker, 1);
    g.marker = nullptr;
    VEXL::SymbolPool::RemoveConstructor(VEXL::ConstructorPair(), kBankType);
  }
  if (flags & 1u) {
    this->~System();
    VEXL::Free(this, sizeof(System));
  }
}

bool System::Init(std::uint32_t capacity) {
  if (g.block) Shutdown();
  g.block = static_cast<std::uint8_t*>(VEXL::Alloc(capacity, kPoolTag));
  g.capacity = g.block ? capacity : 0;
  if (!g.block) PRINT_alert("VexlAnim: no memory for the animation pool (%u bytes)\n", capacity);
  Reset();
  return g.block != nullptr;
}

// Bank records survive with their embedded pointers cleared, so banks need no new preparation: the
// next Init makes their objects again through Reset.
void System::Shutdown() {
  forgetEmbedded();
  VEXL::Free(g.block, g.capacity);
  g.block = nullptr;
  g.capacity = 0;
  g.carve = nullptr;
  std::fill(std::begin(g.kindLists), std::end(g.kindLists), nullptr);
  std::fill(std::begin(g.classLists), std::end(g.classLists), nullptr);
}

// Counts carved bytes, not bytes in use. Freed blocks waiting on a list still count, so the figure
// does not drop on Free, and Alloc may succeed from a list even when BytesFree is near 0.
int System::BytesUsed() const { return static_cast<int>(g.carve - g.block); }

int System::BytesFree() const { return static_cast<int>(g.capacity) - BytesUsed(); }

void* System::Alloc(std::uint32_t size) {
  if (size >= kMaxWorkBuffer) {
    PRINT_alert("VexlAnim: a work buffer of %u bytes is larger than the pool serves (at most %u)\n", size,
                kMaxWorkBuffer - 1);
    return nullptr;
  }
  // Sizes 32 to 47 share class 2 and get 48 bytes of payload, or 56 carved with the header. A size
  // of 0 gets the 16 bytes of class 0.
  const std::uint32_t c = size / 16;
  if (void* head = g.classLists[c]) {
    // A reused block still has its class in the header, so nothing is written there. The payload
    // is not cleared and begins with the old link.
    g.classLists[c] = loadLink(head);
    return head;
  }
  std::uint8_t* p = carve(kHeader + 16 * c + 16);
  if (!p) return nullptr;
  putU32(p, c);
  putU32(p + 4, 0);
  return p + kHeader;
}

void System::Free(void* payload) {
  if (!payload) return;
  auto* p = static_cast<std::uint8_t*>(payload);
  if (!inPool(p - kHeader)) {
    PRINT_alert("VexlAnim: Free of a block that is not the pool's\n");
    return;
  }
  // The class written when the block was carved tells which list it goes back to, so callers need
  // not pass the size. It is range-checked before it indexes the lists.
  const std::uint32_t c = u32(p - kHeader);
  if (c >= kClasses) {
    PRINT_alert("VexlAnim: Free of a damaged pool block\n");
    return;
  }
  storeLink(p, g.classLists[c]);
  g.classLists[c] = p;
}

void* System::AllocObject(std::uint32_t kind) {
  const std::uint32_t k = kind & 0xFFFFu;
  const std::uint32_t size = k < kKindCount ? objectSize(k) : 0;
  if (!size) {
    PRINT_alert("VexlAnim: no runtime object for kind %u\n", k);
    return nullptr;
  }
  // A fresh block is put on the empty list with a null link and taken off again just below, so new
  // and reused blocks leave by the same path.
  if (!g.kindLists[k]) {
    std::uint8_t* p = carve(size);
    if (!p) return nullptr;
    storeLink(p, nullptr);
    g.kindLists[k] = p;
  }
  void* head = g.kindLists[k];
  g.kindLists[k] = loadLink(head);
  return head;
}

// The object's destructor must have run before this, because the link overwrites the start of the
// block. The kind must be the one the block was carved for, or a later object could receive a
// block of the wrong size.
void System::FreeObject(std::uint32_t kind, void* block) {
  const std::uint32_t k = kind & 0xFFFFu;
  if (!block || k >= kKindCount) return;
  storeLink(block, g.kindLists[k]);
  g.kindLists[k] = block;
}

Anim* System::CreateInstance(const AnimData* data) {
  const auto* d = reinterpret_cast<const std::uint8_t*>(data);
  const Member* m = d ? findMember(d) : nullptr;
  if (!m) {
    PRINT_alert("VexlAnim: animation data that no prepared bank holds\n");
    return nullptr;
  }
  const std::uint16_t kind = u16(d);
  // All callers asking for the same data share this one object, and binding it again affects
  // whoever already holds it.
  if (kind == kHalfQuat || kind == kScaledVec3) {
    if (m->embedded) m->embedded->Bind(data);
    return m->embedded;
  }
  Anim* a = Construct(kind);
  // A failed Bind may already have taken some work buffers; DestroyInstance runs the destructor,
  // which hands them back, and then returns the block.
  if (a && !a->Bind(data)) {
    DestroyInstance(a);
    a = nullptr;
  }
  return a;
}

Anim* System::Construct(std::uint32_t kind) {
  const std::uint32_t k = kind & 0xFFFFu;
  void* block = AllocObject(k);
  if (!block) return nullptr;
  // Null from one family means the kind is not its own and the next is tried. If none accepts it,
  // the block returns to its list.
  if (Anim* a = detail::constructBasicKind(k, block)) return a;
  if (Anim* a = detail::constructCurveKind(k, block)) return a;
  if (Anim* a = detail::constructBlockKind(k, block)) return a;
  FreeObject(k, block);
  return nullptr;
}

void System::DestroyInstance(Anim* object) {
  if (!object) return;
  const std::uint32_t kind = object->Kind();
  // These objects belong to their bank's record and may be in use elsewhere, so the call leaves
  // them alone; ReleaseBank destroys them.
  if (kind == kHalfQuat || kind == kScaledVec3) return;
  object->~Anim();
  FreeObject(kind, object);
}

// No destructors run, so pointers to instances and buffers handed out earlier must not be used or
// freed afterwards. The order matters: the lists and embedded pointers are cleared first, then
// makeEmbedded carves new objects from the start of the block.
void System::Reset() {
  g.carve = g.block;
  std::fill(std::begin(g.kindLists), std::end(g.kindLists), nullptr);
  std::fill(std::begin(g.classLists), std::end(g.classLists), nullptr);
  forgetEmbedded();
  for (BankRecord* r = g.banks; r; r = r->next) makeEmbedded(r);
}

}  // namespace VexlAnim
