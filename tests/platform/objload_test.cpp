/*
 * Builds small ELF objects in memory with the project's writer, loads them, and checks what the
 * loader and the symbol pools leave in the image, in memory and in their reports. Most loading
 * tests take the same path: an ElfWriter describes an object, write() turns it into bytes and a
 * layout, an Image copies the bytes to low memory, and a DynamicLoader patches that copy in place.
 * The fixture routes allocations, frees and reports into globals that it clears before a test and
 * checks for leaks after it. Pools and loaders must therefore be emptied while those hooks are
 * still installed.
 */
#include "platform/objload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "port/addr32.h"
#include "tools/elf_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using tools::ElfLayout;
using tools::ElfWriter;
using tools::qualifiedName;

// Reads a little-endian word byte by byte, so the offset need not be aligned. The top byte is
// widened to unsigned before the shift because 0x80 << 24 does not fit a signed int.
std::uint32_t rd32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
// The inverse of rd32: byte i gets bits 8i to 8i+7, so 0x11223344 is stored as 44 33 22 11
// whatever the host's byte order.
void wr32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Section contents from whole words: words({0, 0x10}) gives 8 bytes with 0x10 starting at offset
// 4, the offset the relocation tests then patch.
Bytes words(std::initializer_list<std::uint32_t> values) {
  Bytes b(values.size() * 4);
  std::size_t i = 0;
  for (std::uint32_t v : values) wr32(&b[4 * i++], v);
  return b;
}

// Every block the loader and the pools take, with its size and tag; a free
// must give back the size it was allocated with.
struct Block {
  std::size_t size;
  std::string tag;
};
// Blocks still held, keyed by address. An entry left here at the end of a test is a leak.
std::map<void*, Block> g_blocks;
// The history of successful allocations. Frees do not shorten it, so a test can still count a
// block that has already gone back.
std::vector<Block> g_allocations;
// Frees of a pointer that is not in g_blocks, or with a size other than the one allocated.
int g_badFrees = 0;
std::string g_failTag;  // allocations with this tag fail

// Stands in for the allocator. A refused request returns before anything is recorded, so a
// simulated failure shows up neither as a held block nor in the history.
void* recordAlloc(std::size_t size, const char* tag) {
  if (!g_failTag.empty() && g_failTag == tag) return nullptr;
  void* p = std::malloc(size);
  g_blocks[p] = Block{size, tag};
  g_allocations.push_back(Block{size, tag});
  return p;
}
// A wrong size is counted but the block is still erased and freed. One mistake thus shows up as a
// bad free and not as a leak as well.
void recordFree(void* p, std::size_t size) {
  auto it = g_blocks.find(p);
  if (it == g_blocks.end() || it->second.size != size) ++g_badFrees;
  if (it != g_blocks.end()) g_blocks.erase(it);
  std::free(p);
}
// Counts over the history, so freed blocks are included. Tag and size must both match; each match
// adds 1 through the bool.
int allocationsTagged(const std::string& tag, std::size_t size) {
  int n = 0;
  for (const Block& b : g_allocations) n += b.tag == tag && b.size == size;
  return n;
}

std::string g_report;
// Appends, so g_report holds the messages of several calls in order and tests can compare the
// whole text, including that nothing else was printed.
void captureReport(const char* text) { g_report += text; }

// Moves on by one character after a hit, so overlapping occurrences would be counted separately.
int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A written object and a copy of it in low memory, where relocations can
// address it.
class Image {
 public:
  // An empty input still asks for one byte, while size() keeps reporting 0. The copy matters
  // because loading rewrites the image: the Bytes it came from stay pristine and can fill a second
  // Image for another load.
  explicit Image(const Bytes& bytes) : size_(static_cast<std::uint32_t>(bytes.size())) {
    data_ = static_cast<std::uint8_t*>(MEM_alloc("objload test image", size_ ? size_ : 1, 0));
    if (data_ && size_) std::memcpy(data_, bytes.data(), size_);
  }
  ~Image() { MEM_free(data_); }
  // The destructor frees data_, so a copied Image would free the same block twice.
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  std::uint8_t* data() const { return data_; }
  std::uint32_t size() const { return size_; }
  // Reads the image as it stands now, after whatever patching has been done. The offset is from
  // the start of the block and is not checked against size_.
  std::uint32_t word(std::uint32_t offset) const { return rd32(data_ + offset); }
  void* at(std::uint32_t offset) const { return data_ + offset; }

 private:
  std::uint8_t* data_;
  std::uint32_t size_;
};

// The layout tells where the writer put sections, symbols and relocations, so tests can compute
// expected addresses and damage chosen fields without parsing the ELF themselves.
struct Object {
  Bytes bytes;
  ElfLayout layout;
};

// A writer error is recorded as a non-fatal failure, so the caller still gets an object and
// carries on with whatever bytes were written.
Object write(const ElfWriter& w) {
  Object o;
  std::string error;
  EXPECT_TRUE(w.write(&o.bytes, &error, &o.layout)) << error;
  return o;
}

// Shared by the pool tests and the loading tests. Its hooks are process-wide, which is why
// TearDown has to put the defaults back for tests that do not use it.
class ObjectLoader : public testing::Test {
 protected:
  void SetUp() override {
    // Heap 0 is started here unless an earlier test left it running; only the
    // heap started here is torn down again.
    ownsHeap_ = MEM_initDefault() != 0;
    // A fatal failure here skips the test body but not TearDown.
    ASSERT_NE(HEAP_get(0), nullptr);
    g_blocks.clear();
    g_allocations.clear();
    g_badFrees = 0;
    g_failTag.clear();
    g_report.clear();
    VEXL::SetAllocFunction(recordAlloc);
    VEXL::SetFreeFunction(recordFree);
    VEXL::SetReportFunction(captureReport);
  }
  // The three global pools are destroyed first, while recordFree is still installed. Their tables
  // and entries leave g_blocks that way, and what remains afterwards is a real leak. Restoring the
  // default functions before this step would free the blocks through a different function from the
  // one that allocated them.
  void TearDown() override {
    VEXL::ConstructorPair().Destroy();
    VEXL::RuntimeAllocatorPair().Destroy();
    VEXL::GlobalSymbolPool().Destroy();
    EXPECT_TRUE(g_blocks.empty()) << g_blocks.size() << " blocks left, first tagged "
                                  << (g_blocks.empty() ? "" : g_blocks.begin()->second.tag);
    EXPECT_EQ(g_badFrees, 0);
    VEXL::SetAllocFunction(nullptr);
    VEXL::SetFreeFunction(nullptr);
    VEXL::SetReportFunction(nullptr);
    // 2 is the level the report test expects to find at its start.
    VEXL::SetReportLevel(2);
    if (ownsHeap_) MEM_teardown();
  }

  bool ownsHeap_ = false;
};

// --------------------------------------------------------------------------
// Symbol pools.

using SymbolPools = ObjectLoader;

// The cases fit a step of h = h ^ (c ^ (h << 5)) starting from 0. For "ab", h is 0x61 after the
// first byte; 0x61 << 5 is 0xC20, with 0x62 that gives 0xC42, and with the old h 0xC23. For
// "\xFF\x01", h is 0xFFFFFFFF, shifted 0xFFFFFFE0, with 1 0xFFFFFFE1, and with the old h 0x1E.
TEST_F(SymbolPools, HashShiftsXorsAndSignExtendsEachByte) {
  struct Case {
    const char* name;
    std::uint32_t hash;
  } cases[] = {
      {"", 0},
      {"a", 0x61},
      {"ab", 0x61 ^ (0x62 ^ (0x61 << 5))},  // 0xC23
      {"\xFF", 0xFFFFFFFF},                 // a high byte counts as -1
      {"\xFF\x01", 0x1E},
  };
  for (const Case& c : cases) EXPECT_EQ(VEXL::SymbolPool::Hash(c.name), c.hash) << c.name;
}

TEST_F(SymbolPools, EntriesAreFoundExactlyAndTheFirstOfTwoNamesWins) {
  // Their values are never read; the pool stores addresses, and two distinct ones show which entry
  // answered.
  int a = 0, b = 0;
  {
    VEXL::SymbolPool pool;
    EXPECT_TRUE(g_allocations.empty());  // the table comes with the first entry
    char name[] = "Fog";
    const char* stored = pool.AddEntry(name, &a);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, name);
    name[0] = 'X';  // the pool keeps its own copy
    EXPECT_STREQ(stored, "Fog");
    EXPECT_EQ(allocationsTagged("VEXL::SymbolPool::mpSymbolTable", 256 * sizeof(void*)), 1);
    // The entry's block is 4 bytes larger than the struct: three letters and the terminator of
    // "Fog".
    EXPECT_EQ(allocationsTagged("VEXL::SymbolEntry", sizeof(VEXL::SymbolEntry) + 4), 1);

    // A name that is already present is accepted as a second entry and does not replace the first.
    // The first keeps answering Find until it is removed, and then the second comes to light.
    ASSERT_NE(pool.AddEntry("Fog", &b), nullptr);
    EXPECT_EQ(pool.Count(), 2u);
    // The flag is needed because a stored value may itself be null, as other tests here do; the
    // returned pointer alone cannot tell that from a miss.
    bool found = false;
    EXPECT_EQ(pool.Find("Fog", &found), &a);
    EXPECT_TRUE(found);
    // Neither a different case nor a prefix of a stored name counts as a match.
    pool.Find("fog", &found);
    EXPECT_FALSE(found);
    pool.Find("Fo", &found);
    EXPECT_FALSE(found);

    EXPECT_TRUE(pool.Remove("Fog"));
    EXPECT_EQ(pool.Find("Fog", &found), &b);
    EXPECT_TRUE(pool.Remove("Fog"));
    EXPECT_EQ(pool.Find("Fog", &found), nullptr);
    EXPECT_FALSE(found);
    EXPECT_FALSE(pool.Remove("Fog"));
    EXPECT_EQ(pool.Count(), 0u);

    pool.AddEntry("kept", &a);
    // Clear gives back the entries but keeps the table, whereas the destructor gives back both.
    pool.Clear();
    EXPECT_EQ(pool.Count(), 0u);
    EXPECT_EQ(g_blocks.size(), 1u);  // only the table
  }
  EXPECT_TRUE(g_blocks.empty());  // the destructor freed the table
}

TEST_F(SymbolPools, RemovingAnEntryNeverHidesOneThatProbedPastIt) {
  // Names that share a slot, and names of the last slot, whose followers wrap.
  std::map<std::uint32_t, std::vector<std::string>> bySlot;
  // Searches generated names until three fall into slot 7 and two into slot 255, so the test does
  // not depend on hand-picked collisions. Indexing the map in the condition creates the two lists
  // empty, which makes the first check valid.
  for (int i = 0; bySlot[7].size() < 3 || bySlot[255].size() < 2; ++i) {
    std::string name = "name" + std::to_string(i);
    // 256 is the capacity of a new table, and five entries do not make it grow, so the slots
    // computed here are the ones the pool uses.
    bySlot[VEXL::SymbolPool::Hash(name.c_str()) % 256].push_back(name);
  }
  const std::vector<std::string>& same = bySlot[7];
  const std::vector<std::string>& last = bySlot[255];
  VEXL::SymbolPool pool;
  int values[5];
  // The three names compete for one slot, so the second and third are stored further along the
  // probe path and can be reached only by passing the first.
  pool.AddEntry(same[0].c_str(), &values[0]);
  pool.AddEntry(same[1].c_str(), &values[1]);
  pool.AddEntry(same[2].c_str(), &values[2]);
  pool.AddEntry(last[0].c_str(), &values[3]);
  pool.AddEntry(last[1].c_str(), &values[4]);  // wraps to slot 0

  // A lookup that stops at an empty slot would lose the two later names if removal merely emptied
  // this one. The pool has to keep the path to them intact.
  EXPECT_TRUE(pool.Remove(same[0].c_str()));
  EXPECT_EQ(pool.Find(same[1].c_str(), nullptr), &values[1]);
  EXPECT_EQ(pool.Find(same[2].c_str(), nullptr), &values[2]);
  EXPECT_TRUE(pool.Remove(same[1].c_str()));
  EXPECT_EQ(pool.Find(same[2].c_str(), nullptr), &values[2]);
  // The same rule across the end of the table: the survivor's home is slot 255, but it sits past
  // the wrap.
  EXPECT_TRUE(pool.Remove(last[0].c_str()));
  EXPECT_EQ(pool.Find(last[1].c_str(), nullptr), &values[4]);
}

TEST_F(SymbolPools, TheTableDoublesWhenItsCountReachesTheCapacity) {
  VEXL::SymbolPool pool;
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("symbol_" + std::to_string(i));
  // The values 1 to 256 are made-up pointers that are never dereferenced. They start at 1 because
  // Find returns null for a miss.
  for (int i = 0; i < 255; ++i) pool.AddEntry(names[i].c_str(), reinterpret_cast<void*>(std::uintptr_t(i + 1)));
  EXPECT_EQ(pool.Capacity(), 256u);
  // The 256th entry fills the table, and the growth happens within this same call: 255 entries
  // leave the capacity at 256, 256 entries make it 512.
  pool.AddEntry(names[255].c_str(), reinterpret_cast<void*>(std::uintptr_t(256)));
  EXPECT_EQ(pool.Capacity(), 512u);
  EXPECT_EQ(pool.Count(), 256u);
  EXPECT_EQ(allocationsTagged("VEXL::SymbolPool::mpSymbolTable", 512 * sizeof(void*)), 1);
  // 256 entries and one table.
  EXPECT_EQ(g_blocks.size(), 257u);  // the old table went back
  // Entries added before the growth must still be found with their own values in the larger table.
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(pool.Find(names[i].c_str(), nullptr), reinterpret_cast<void*>(std::uintptr_t(i + 1))) << names[i];
  }
}

TEST_F(SymbolPools, AFullTableThatCannotGrowRefusesTheNextEntry) {
  VEXL::SymbolPool pool;
  std::vector<std::string> names;
  for (int i = 0; i < 258; ++i) names.push_back("s" + std::to_string(i));
  // Null is a valid value here, so the checks below rely on the found flag.
  for (int i = 0; i < 255; ++i) pool.AddEntry(names[i].c_str(), nullptr);
  // Refuses new tables but not new entries, so adding can go on until the slots run out.
  g_failTag = "VEXL::SymbolPool::mpSymbolTable";
  EXPECT_NE(pool.AddEntry(names[255].c_str(), nullptr), nullptr);  // stored; the growth failed
  EXPECT_EQ(pool.Capacity(), 256u);
  // Once the table is full, an entry that cannot be placed gives null and leaves the count at 256.
  EXPECT_EQ(pool.AddEntry(names[256].c_str(), nullptr), nullptr);  // no free slot is left
  EXPECT_EQ(pool.Count(), 256u);
  bool found = false;
  pool.Find(names[255].c_str(), &found);
  EXPECT_TRUE(found);
  // Looking up a missing name in a full table must still end, although there is no empty slot to
  // stop at.
  pool.Find(names[256].c_str(), &found);
  EXPECT_FALSE(found);
  g_failTag.clear();
  // Nothing is permanently spoiled by the failed growth: as soon as memory is available again, the
  // next entry makes the table grow and is stored.
  EXPECT_NE(pool.AddEntry(names[257].c_str(), nullptr), nullptr);
  EXPECT_EQ(pool.Capacity(), 512u);
}

TEST_F(SymbolPools, PairsShareTheirKeyAndTheGlobalPoolIsOne) {
  VEXL::SymbolPoolPair pair;
  int c = 0, d = 0;
  ASSERT_TRUE(pair.Add("Model", &c, &d));
  bool found = false;
  // One key leads to two independent values, and one Remove takes both away.
  EXPECT_EQ(pair.FindFirst("Model", &found), &c);
  EXPECT_EQ(pair.FindSecond("Model", &found), &d);
  pair.Remove("Model");
  pair.FindFirst("Model", &found);
  EXPECT_FALSE(found);
  pair.FindSecond("Model", &found);
  EXPECT_FALSE(found);
  // A pair never keeps half an entry.
  g_failTag = "VEXL::SymbolEntry";
  EXPECT_FALSE(pair.Add("Half", &c, &d));
  g_failTag.clear();
  pair.FindFirst("Half", &found);
  EXPECT_FALSE(found);
  pair.Destroy();

  // The static functions and GlobalSymbolPool() must work on the same pool, so an entry added
  // through one is looked up through the other.
  VEXL::SymbolPool::AddGlobal("gShadowColour", &c);
  EXPECT_EQ(VEXL::SymbolPool::FindGlobal("gShadowColour", &found), &c);
  EXPECT_EQ(VEXL::GlobalSymbolPool().Find("gShadowColour", nullptr), &c);
  VEXL::SymbolPool::RemoveGlobal("gShadowColour");
  VEXL::SymbolPool::FindGlobal("gShadowColour", &found);
  EXPECT_FALSE(found);
}

// --------------------------------------------------------------------------
// Reports.

TEST(ObjectLoaderReport, PrintsUpToTheVerbosityThroughTheFunctionOrTheStandardOutput) {
  // This test runs without the fixture, so it clears the text, installs the hook and restores the
  // level itself.
  g_report.clear();
  VEXL::SetReportFunction(captureReport);
  EXPECT_EQ(VEXL::GetReportLevel(), 2);
  // A message prints when its level is not above the verbosity: at 2, level 2 passes and level 3
  // is dropped.
  VEXL::Report(2, "two %d\n", 2);
  VEXL::Report(3, "three\n");
  // Even at a verbosity of -1 a level 0 message comes through, while level 1 does not.
  VEXL::SetReportLevel(-1);
  VEXL::Report(0, "zero\n");
  VEXL::Report(1, "one\n");
  VEXL::SetReportLevel(2);
  EXPECT_EQ(g_report, "two 2\nzero\n");

  // With no report function set, the text goes to the standard output, which is captured here to
  // be compared.
  VEXL::SetReportFunction(nullptr);
  testing::internal::CaptureStdout();
  VEXL::Report(0, "to the standard output %s\n", "here");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "to the standard output here\n");
}

// --------------------------------------------------------------------------
// Loading.

TEST_F(ObjectLoader, AQualifiedSymbolIsFoundByNameAndQualifierAndEnumerated) {
  ElfWriter w;
  // 16 bytes with symbols at offsets 0, 4, 8, 12 and 16; the last one sits exactly at the end.
  int data = w.addSection(".data", Bytes(16, 0));
  w.defineSymbol("plain", data, 0);
  int fog = w.defineSymbol(qualifiedName("RenderMethod", "Fog"), data, 4);
  w.defineSymbol(qualifiedName("Model", "12"), data, 8);
  w.defineSymbol(qualifiedName("VEXL::TAR", "tex"), data, 12);
  w.defineSymbol(qualifiedName("RenderMethod", "Water"), data, 16);
  Object o = write(w);
  Image image(o.bytes);
  const std::uint32_t base = o.layout.sectionOffsets[data];

  DynamicLoader loader;
  ASSERT_TRUE(loader.Load(image.data(), image.size())) << g_report;
  EXPECT_EQ(g_report, "");

  void* address = nullptr;
  EXPECT_TRUE(loader.GetAddr("Fog", "RenderMethod", &address));
  EXPECT_EQ(address, image.at(base + 4));
  EXPECT_TRUE(loader.GetAddr("tex", "VEXL::TAR", &address));
  EXPECT_EQ(address, image.at(base + 12));
  EXPECT_TRUE(loader.GetAddr("plain", "", &address));
  EXPECT_EQ(address, image.at(base));
  // Set to its own address as a marker, which shows that a failed lookup leaves the caller's
  // pointer alone.
  void* untouched = &address;
  // The qualifier is part of the match: a qualified symbol is not found with an empty or a
  // different one, nor under its encoded spelling.
  EXPECT_FALSE(loader.GetAddr("Fog", "", &untouched));
  EXPECT_FALSE(loader.GetAddr("Fog", "Model", &untouched));
  EXPECT_FALSE(loader.GetAddr("__RenderMethod:::Fog", "", &untouched));
  EXPECT_EQ(untouched, &address);
  // Unlike GetAddr, dlsym takes no qualifier and finds "Fog" by its bare name.
  EXPECT_EQ(dlsym(loader.Record(), "Fog"), image.at(base + 4));
  EXPECT_EQ(dlsym(loader.Record(), "Fo"), nullptr);

  // The string table holds the rewritten form.
  std::uint32_t nameOffset = rd32(image.data() + o.layout.symbol(fog));
  const char* text =
      reinterpret_cast<const char*>(image.data() + o.layout.sectionOffsets[o.layout.strtab] + nameOffset);
  // The length is given explicitly because the text contains zeros: "Fog" and its terminator are 4
  // bytes, the 0x7F marker 1, "RenderMethod" and its terminator 13, together 18. Name and
  // qualifier thus become two C strings within the old entry.
  EXPECT_EQ(std::string(text, 18), std::string("Fog\0\x7FRenderMethod\0", 18));

  // The index is a cursor that FindSymbol moves forward, so repeated calls with the same variable
  // list the matches one after another until one returns false.
  std::uint32_t index = 0;
  DynamicSymbol s;
  ASSERT_TRUE(loader.FindSymbol("RenderMethod", &index, &s));
  EXPECT_STREQ(s.name, "Fog");
  EXPECT_STREQ(s.qualifier, "RenderMethod");
  EXPECT_EQ(s.address, image.at(base + 4));
  EXPECT_TRUE(s.owned);
  ASSERT_TRUE(loader.FindSymbol("RenderMethod", &index, &s));
  EXPECT_STREQ(s.name, "Water");
  EXPECT_EQ(s.address, image.at(base + 16));  // a symbol may sit at its section's end
  EXPECT_FALSE(loader.FindSymbol("RenderMethod", &index, &s));
  // The assignment yields index itself, so the search starts again from the first symbol and the
  // miss is due to the lower-case r alone.
  EXPECT_FALSE(loader.FindSymbol("renderMethod", &(index = 0), &s));
  index = 0;
  EXPECT_EQ(loader.FindSymbolAddr("Model", &index), image.at(base + 8));

  // symbolIndex maps the writer's handle to the position in the symbol table, which is what
  // SymbolAt expects.
  ASSERT_TRUE(loader.SymbolAt(o.layout.symbolIndex[fog], &s));
  EXPECT_STREQ(s.name, "Fog");
  EXPECT_FALSE(loader.SymbolAt(loader.SymbolCount(), &s));
}

TEST_F(ObjectLoader, EveryOneOfManySymbolsIsFoundThroughTheHashChains) {
  ElfWriter w;
  int data = w.addSection(".data", Bytes(4000, 0));
  // The last symbol lies at 3996, within the 4000 bytes. With 1000 names, chains longer than one
  // entry are to be expected, and a broken link would lose some of them.
  for (int i = 0; i < 1000; ++i) w.defineSymbol("s" + std::to_string(i), data, 4 * i);
  Object o = write(w);
  Image image(o.bytes);
  DynamicLoader loader;
  ASSERT_TRUE(loader.Load(image.data(), image.size())) << g_report;
  for (int i = 0; i < 1000; ++i) {
    std::string name = "s" + std::to_string(i);
    void* address = nullptr;
    ASSERT_TRUE(loader.GetAddr(name.c_str(), "", &address)) << name;
    EXPECT_EQ(address, image.at(o.layout.sectionOffsets[data] + 4 * i)) << name;
  }
}

// An object that defines "Target" at offset 8 of its data, and one that points
// at it twice (once with an addend in place).
Object definesTarget() {
  ElfWriter w;
  int data = w.addSection(".data", Bytes(16, 0));
  w.defineSymbol("Target", data, 8);
  return write(w);
}
// Both words refer to one undefined symbol. The first starts out as 8 and the second as 0, and
// relocation adds the symbol's address to each.
Object usesTarget() {
  ElfWriter w;
  int data = w.addSection(".data", Bytes(8, 0));
  int target = w.undefinedSymbol("Target");
  w.pointTo(data, 0, target, 8);
  w.pointTo(data, 4, target);
  return write(w);
}

TEST_F(ObjectLoader, AnUndefinedSymbolResolvesAgainstAnObjectLoadedEarlier) {
  Object a = definesTarget(), b = usesTarget();
  Image imageA(a.bytes), imageB(b.bytes);
  DynamicLoader loaderA, loaderB;
  ASSERT_TRUE(loaderA.Load(imageA.data(), imageA.size())) << g_report;
  ASSERT_TRUE(loaderB.Load(imageB.data(), imageB.size())) << g_report;
  // The data section is the first one added and so has index 1; index 0 is the null section.
  const std::uint32_t target = port::toAddr32(imageA.at(a.layout.sectionOffsets[1] + 8));
  const std::uint32_t data = b.layout.sectionOffsets[1];
  EXPECT_EQ(imageB.word(data), target + 8);  // the addend in place is kept
  EXPECT_EQ(imageB.word(data + 4), target);

  std::uint32_t index = 0;
  DynamicSymbol s;
  // Walks the symbols without a qualifier until it meets "Target", since others, such as the null
  // symbol, may come before it.
  while (loaderB.FindSymbol("", &index, &s) && std::strcmp(s.name, "Target") != 0) {
  }
  EXPECT_STREQ(s.name, "Target");
  // The symbol has a usable address now but still belongs to the other object, and that is what
  // owned tells apart.
  EXPECT_FALSE(s.owned);
  EXPECT_EQ(s.address, port::fromAddr32(target));
}

TEST_F(ObjectLoader, LoadingTheTwoInTheOtherOrderReportsTheNameOnceAndFails) {
  Object a = definesTarget(), b = usesTarget();
  Image imageA(a.bytes), imageB(b.bytes);
  DynamicLoader loaderA, loaderB;
  EXPECT_FALSE(loaderB.Load(imageB.data(), imageB.size()));
  EXPECT_FALSE(loaderB.Loaded());
  // Two relocations need the name, yet it is listed once.
  EXPECT_EQ(countOf(g_report, "   Target\n"), 1) << g_report;
  EXPECT_EQ(g_report,
            "\n------------------------------------\n"
            "ERROR: DynamicLoader::Resolve - Failed to resolve the following undefined\nrelocation symbol(s):\n\n"
            "   Target\n"
            "\nPossible causes:\n"
            "    - You forgot to add the symbol to the global symbol pool before loading\n"
            "      this ELF.\n"
            "    - You forgot to provide an address if using an address callback function.\n"
            "    - You forgot to load another ELF that contains the symbol before loading\n"
            "      this ELF.\n"
            "      ie. forgot to load vexlrm.o before a model ELF.\n"
            "    - There is a problem with the ELF file\n"
            "\n------------------------------------\n");
  EXPECT_TRUE(g_blocks.empty());  // nothing of the failed object is kept

  // The same loader takes the objects in the right order afterwards.
  g_report.clear();
  // Loading changes an image in place, so the retry starts from a fresh copy of the bytes and not
  // from the one that has been through a failed load.
  Image freshB(b.bytes);
  ASSERT_TRUE(loaderA.Load(imageA.data(), imageA.size()));
  ASSERT_TRUE(loaderB.Load(freshB.data(), freshB.size())) << g_report;
  EXPECT_EQ(g_report, "");
}

TEST_F(ObjectLoader, UndefinedSymbolsTryTheObjectsTheCallbackThePoolAndTheAllocatorsInThatOrder) {
  // Static so that the lambdas below can reach them without captures; a lambda with captures would
  // not convert to a plain function pointer.
  static std::uint8_t* s_callbackBlock;
  static std::uint8_t* s_runtimeBlock;
  static std::vector<std::string> s_calls;
  s_calls.clear();
  // Taken from the heap so that the addresses fit the 32-bit words the relocations patch.
  s_callbackBlock = static_cast<std::uint8_t*>(MEM_alloc("objload test", 64, 0));
  s_runtimeBlock = static_cast<std::uint8_t*>(MEM_alloc("objload test", 64, 0));
  std::uint8_t* poolBlock = static_cast<std::uint8_t*>(MEM_alloc("objload test", 64, 0));

  Object a = [] {
    ElfWriter w;
    w.defineSymbol("shared", w.addSection(".data", Bytes(8, 0)), 4);
    return write(w);
  }();
  ElfWriter w;
  int data = w.addSection(".data", Bytes(16, 0));
  int shared = w.undefinedSymbol("shared");  // known to every source
  int callback = w.undefinedSymbol("fromCallback");
  int pool = w.undefinedSymbol("fromPool");
  int runtime = w.undefinedSymbol(qualifiedName("Buffer", "RUNTIME_ALLOC::scratch"));
  w.pointTo(data, 0, shared);
  w.pointTo(data, 4, callback);
  w.pointTo(data, 8, pool);
  w.pointTo(data, 12, runtime, 2);
  Object b = write(w);

  // The pool also knows the names that earlier sources should answer, each under a different
  // offset. If the order were wrong, the patched word would show which source had answered.
  VEXL::SymbolPool::AddGlobal("shared", poolBlock + 1);
  VEXL::SymbolPool::AddGlobal("fromCallback", poolBlock + 2);
  VEXL::SymbolPool::AddGlobal("fromPool", poolBlock + 3);
  // For a runtime symbol the pair's first function allocates and the second releases. The
  // qualifier "Buffer" selects them, and the name is passed both without its RUNTIME_ALLOC::
  // prefix and in full.
  VEXL::SymbolPool::AddConstructor(
      VEXL::RuntimeAllocatorPair(), "Buffer",
      [](const char* name, DynamicLoader* loader, std::uint32_t* size, bool* ok, const char* fullName) -> void* {
        s_calls.push_back(std::string("alloc ") + name + " " + fullName + (loader ? " loader" : ""));
        *size = 64;
        *ok = true;
        return s_runtimeBlock;
      },
      [](void* pointer, std::uint32_t size) {
        s_calls.push_back(std::string("release ") + (pointer == s_runtimeBlock ? "block " : "other ") +
                          std::to_string(size));
      });
  // Returns the block even for names it does not know, so the loader must go by the found flag.
  // That is how "fromPool" still ends up at the pool's address.
  AddressCallback ask = [](const char* name, const char* qualifier, bool* found) -> void* {
    s_calls.push_back(std::string("ask ") + name + " " + qualifier);
    *found = std::strcmp(name, "shared") == 0 || std::strcmp(name, "fromCallback") == 0;
    return s_callbackBlock;
  };

  Image imageA(a.bytes), imageB(b.bytes);
  {
    DynamicLoader loaderA, loaderB;
    ASSERT_TRUE(loaderA.Load(imageA.data(), imageA.size()));
    ASSERT_TRUE(loaderB.Load(imageB.data(), imageB.size(), ask)) << g_report;
    const std::uint32_t at = b.layout.sectionOffsets[data];
    EXPECT_EQ(imageB.word(at), port::toAddr32(imageA.at(a.layout.sectionOffsets[1] + 4)));
    EXPECT_EQ(imageB.word(at + 4), port::toAddr32(s_callbackBlock));
    EXPECT_EQ(imageB.word(at + 8), port::toAddr32(poolBlock + 3));
    EXPECT_EQ(imageB.word(at + 12), port::toAddr32(s_runtimeBlock) + 2);
    // "shared" does not appear, because the object loaded earlier answered before the callback was
    // asked. The other three are all offered to the callback first, and the allocator runs only
    // for the one nobody else knew.
    EXPECT_EQ(s_calls,
              (std::vector<std::string>{"ask fromCallback ", "ask fromPool ", "ask RUNTIME_ALLOC::scratch Buffer",
                                        "alloc scratch RUNTIME_ALLOC::scratch loader"}));

    // Each resolved symbol now lies in section 1 and records its source.
    struct Expect {
      int handle;
      std::uint8_t source;
    } expects[] = {{shared, 2}, {callback, 3}, {pool, 4}, {runtime, 5}};
    // Bytes 13 and 14 to 15 of an ELF32 symbol are its st_other and st_shndx fields.
    for (const Expect& e : expects) {
      const std::uint8_t* sym = imageB.data() + b.layout.symbol(e.handle);
      EXPECT_EQ(sym[13], e.source);
      EXPECT_EQ(sym[14] | sym[15] << 8, 1);
      DynamicSymbol s;
      ASSERT_TRUE(loaderB.SymbolAt(b.layout.symbolIndex[e.handle], &s));
      EXPECT_FALSE(s.owned) << s.name;
      // The sources 2 to 5 were assigned in the order of the data words, so source 3 belongs to
      // the word at offset 4. The runtime word carries an addend of 2, which is taken off before
      // comparing.
      EXPECT_EQ(port::toAddr32(s.address), imageB.word(at + 4 * (e.source - 2)) - (e.source == 5 ? 2 : 0));
    }
    s_calls.clear();
  }
  // Destroying the loader returns the runtime block with the size of 64 that the allocator had
  // reported.
  EXPECT_EQ(s_calls, std::vector<std::string>{"release block 64"});
  MEM_free(s_callbackBlock);
  MEM_free(s_runtimeBlock);
  MEM_free(poolBlock);
}

TEST_F(ObjectLoader, TheCallbackAnswersGetAddrForNamesTheObjectLacks) {
  static int s_extra;
  // This object has no undefined symbols, so the answers below show that the loader keeps the
  // callback for lookups after the load.
  Object a = definesTarget();
  Image image(a.bytes);
  DynamicLoader loader;
  ASSERT_TRUE(
      loader.Load(image.data(), image.size(), [](const char* name, const char* qualifier, bool* found) -> void* {
        *found = std::strcmp(name, "extra") == 0 && std::strcmp(qualifier, "SHAPE") == 0;
        return &s_extra;
      }));
  void* address = nullptr;
  EXPECT_TRUE(loader.GetAddr("extra", "SHAPE", &address));
  EXPECT_EQ(address, &s_extra);
  address = nullptr;
  // The callback returns a pointer here too but clears the flag, so the address stays null.
  EXPECT_FALSE(loader.GetAddr("extra", "", &address));
  EXPECT_EQ(address, nullptr);
  EXPECT_TRUE(loader.GetAddr("Target", "", &address));
  EXPECT_EQ(address, image.at(a.layout.sectionOffsets[1] + 8));
}

// The symbol is absolute, which makes its address exact and the results independent of where the
// image lies. Types 0, 1 and 3 load without changing the word. For type 5, 0x0001 + 0x1234 gives
// 0x1235 in the low half, and 0xFFFF + 1 gives 0 with the upper 0xABCD untouched.
TEST_F(ObjectLoader, RelocationTypesPatchTheWordInPlaceOrFailTheLoad) {
  struct Case {
    std::uint32_t type;
    std::uint32_t word;
    std::uint32_t address;
    bool loads;
    std::uint32_t patched;
    const char* message;
  } cases[] = {
      {0, 0x11223344, 0x1000, true, 0x11223344, ""},
      {1, 0x11223344, 0x1000, true, 0x11223344, ""},
      {3, 0x11223344, 0x1000, true, 0x11223344, ""},
      {2, 0x10, 0x1000, true, 0x1010, ""},                // the addend is the word in place
      {2, 0xFFFFFFF0, 0x20, true, 0x10, ""},              // and wraps
      {5, 0xABCD0001, 0x12345678, true, 0xABCD1235, ""},  // high half added to the low 16 bits
      {5, 0xABCDFFFF, 0x00010000, true, 0xABCD0000, ""},  // the carry stays out of the high bits
      {6, 0xABCD0010, 0x12345678, true, 0xABCD5688, ""},  // low half
      {6, 0x0000FFFF, 0x00000002, true, 0x00000001, ""},
      {7, 0, 0x1000, false, 0, "dlopen: Cannot deal with GP relative relocations. Aborting\n"},
      {12, 0, 0x1000, false, 0, "dlopen: Cannot deal with GP relative relocations. Aborting\n"},
      {8, 0, 0x1000, false, 0, "dlopen: Cannot deal with MIPS_LITERAL relocation yet\n"},
      {9, 0, 0x1000, false, 0, "dlopen: Cannot deal with MIPS_GOT16 relocation yet\n"},
      {13, 0, 0x1000, false, 0, "dlopen: Cannot deal with relocation type 13 yet\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    g_report.clear();
    ElfWriter w;
    int data = w.addSection(".data", words({0, c.word}));
    w.addRelocation(data, 4, w.defineAbsolute("value", c.address), c.type);
    Object o = write(w);
    Image image(o.bytes);
    DynamicLoader loader;
    EXPECT_EQ(loader.Load(image.data(), image.size()), c.loads);
    // Compared in full in both directions: a case that loads must report nothing.
    EXPECT_EQ(g_report, c.message);
    // A refused load makes no promise about the word, so it is checked only after a successful
    // one.
    if (c.loads) {
      EXPECT_EQ(image.word(o.layout.sectionOffsets[data] + 4), c.patched);
    }
  }
}

TEST_F(ObjectLoader, AJumpIsPatchedWithinItsRegionAndRefusedOutsideIt) {
  ElfWriter w;
  // The low 26 bits of a jump hold a word index, here 3, and the bits above them hold the
  // operation, which patching must preserve.
  int text = w.addSection(".text", words({0x0C000003, 0, 0, 0}));
  int there = w.defineSymbol("there", text, 12);
  w.addRelocation(text, 0, there, tools::kRelJump26);
  Object o = write(w);
  Image image(o.bytes);
  DynamicLoader loader;
  ASSERT_TRUE(loader.Load(image.data(), image.size())) << g_report;
  // The word's own index (3 words) is added to the symbol's address.
  std::uint32_t target = port::toAddr32(image.at(o.layout.sectionOffsets[text] + 12)) + 12;
  // The address is stored as a word index, so it is shifted right by 2 and cut to 26 bits beneath
  // the operation bits.
  EXPECT_EQ(image.word(o.layout.sectionOffsets[text]), 0x0C000000u | ((target >> 2) & 0x3FFFFFF));

  ElfWriter far;
  int farText = far.addSection(".text", words({0x0C000000}));
  // A 26-bit word index spans 256 MB and the top four address bits come from the jump's own
  // location, so 0xF0000000 is out of reach from an image in low memory.
  far.addRelocation(farText, 0, far.defineAbsolute("far", 0xF0000000), tools::kRelJump26);
  Object f = write(far);
  Image farImage(f.bytes);
  g_report.clear();
  DynamicLoader farLoader;
  EXPECT_FALSE(farLoader.Load(farImage.data(), farImage.size()));
  // The text must start the report. It is compared only up to "vs." because what follows varies
  // with the image's address.
  EXPECT_EQ(
      g_report.find("dlopen: Result of patching jmp instruction is outside of range of possible jump. (f0000000 vs. "),
      0u)
      << g_report;
}

TEST_F(ObjectLoader, DamagedObjectsFailTheLoadAndLeaveNothingBehind) {
  // A good object: data with a pointer to its own symbol and one to a global.
  static int s_global;
  // Section 1 is the data, section 2 its relocations, and the symbol table has three entries: the
  // null symbol, "Self" and "global". The expected messages below count on these numbers.
  auto good = [](bool withNobits) {
    ElfWriter w;
    int data = w.addSection(".data", Bytes(16, 0));
    int self = w.defineSymbol(qualifiedName("RenderMethod", "Self"), data, 4);
    w.pointTo(data, 0, self);
    w.pointTo(data, 8, w.undefinedSymbol("global"));
    if (withNobits) w.addNobits(".bss", 16);
    return write(w);
  };
  struct Case {
    const char* what;
    // Edits one field of a good object through the layout. In a section header, offset 4 is the
    // type, 16 the file offset, 20 the size and 28 the section that relocations apply to; in the
    // ELF header, 32 locates the section headers and 48 counts them. Some values sit just past a
    // limit, such as a 4-byte patch at 14 of 16 bytes; others, such as 0xFFFFFFFE, would wrap
    // round to a small number if 4 were added in 32 bits.
    void (*damage)(Bytes& b, const ElfLayout& l);
    // Matched as a part of the report, so a case may give just the telling words.
    const char* message;
  } cases[] = {
      {"a section past the image", [](Bytes& b, const ElfLayout& l) { wr32(&b[l.sectionHeader(1) + 20], l.fileSize); },
       "dlopen: Section 1 lies outside the image. Aborting\n"},
      {"a section offset past the image",
       [](Bytes& b, const ElfLayout& l) { wr32(&b[l.sectionHeader(l.strtab) + 16], 0xFFFFFFF0); },
       "lies outside the image"},
      {"section headers past the image", [](Bytes& b, const ElfLayout& l) { wr32(&b[32], l.fileSize - 8); },
       "dlopen: The section headers lie outside the image. Aborting\n"},
      {"an image too short for its header", [](Bytes& b, const ElfLayout&) { b.resize(40); },
       "dlopen: The image is too short for an ELF header. Aborting\n"},
      {"a relocation outside its section", [](Bytes& b, const ElfLayout& l) { wr32(&b[l.relocation(1, 1)], 14); },
       "dlopen: Relocation 1 of section 2 lies outside section 1. Aborting\n"},
      {"a relocation offset far past its section",
       [](Bytes& b, const ElfLayout& l) { wr32(&b[l.relocation(1, 0)], 0xFFFFFFFE); }, "lies outside section 1"},
      {"a symbol index past the table",
       [](Bytes& b, const ElfLayout& l) { wr32(&b[l.relocation(1, 0) + 4], 3u << 8 | 2); },
       "dlopen: Relocation 0 of section 2 names symbol 3 of a table of 3. Aborting\n"},
      {"a symbol past its section", [](Bytes& b, const ElfLayout& l) { wr32(&b[l.symbol(1) + 4], 17); },
       "lies outside its section"},
      {"a symbol in a section past the table",
       [](Bytes& b, const ElfLayout& l) { b[l.symbol(1) + 14] = static_cast<std::uint8_t>(l.sectionCount); },
       "Failed to resolve"},
      {"relocations of a section without data",
       [](Bytes& b, const ElfLayout& l) { wr32(&b[l.sectionHeader(2) + 28], 0); },
       "dlopen: Relocation section 2 patches section 0, which holds no data. Aborting\n"},
      {"no symbol table", [](Bytes& b, const ElfLayout& l) { wr32(&b[l.sectionHeader(l.symtab) + 4], 1); },
       "dlopen: Failed to find a symbol table. Aborting\n"},
      {"relocations with addends", [](Bytes& b, const ElfLayout& l) { wr32(&b[l.sectionHeader(2) + 4], 4); },
       "dlopen: non empty SHT_RELA section seen. Not supported.\n"},
      {"no sections", [](Bytes& b, const ElfLayout&) { b[48] = b[49] = 0; },
       "dlopen: Failed to find a symbol table. Aborting\n"},
  };
  static int s_constructed;
  VEXL::SymbolPool::AddConstructor(
      VEXL::ConstructorPair(), "RenderMethod", [](void*, DynamicLoader*, const char*) { ++s_constructed; }, nullptr);
  VEXL::SymbolPool::AddGlobal("global", &s_global);
  // The constructor and global entries stay registered throughout, so a failed load has to bring
  // the count back to this number and not to zero.
  std::size_t poolBlocks = g_blocks.size();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_report.clear();
    s_constructed = 0;
    Object o = good(false);
    c.damage(o.bytes, o.layout);
    Image image(o.bytes);
    DynamicLoader loader;
    EXPECT_FALSE(loader.Load(image.data(), image.size()));
    EXPECT_NE(g_report.find(c.message), std::string::npos) << g_report;
    // A load that fails must not have run a constructor, because the object it would have set up
    // is being dropped.
    EXPECT_EQ(s_constructed, 0);
    EXPECT_FALSE(loader.Loaded());
    EXPECT_EQ(g_blocks.size(), poolBlocks);
    // The loader is free for the next object.
    Object fine = good(false);
    Image fineImage(fine.bytes);
    // The same loader then takes an undamaged object, which proves that the failure left no state
    // behind, and exactly one constructor runs.
    EXPECT_TRUE(loader.Load(fineImage.data(), fineImage.size())) << g_report;
    EXPECT_EQ(s_constructed, 1);
  }

  // A section without file bytes but with a size has nowhere to live.
  g_report.clear();
  Object nobits = good(true);
  Image image(nobits.bytes);
  DynamicLoader loader;
  EXPECT_FALSE(loader.Load(image.data(), image.size()));
  EXPECT_EQ(g_report, "dlopen: SHT_NOBITS section with data seen. Not supported.\n");
}

// The report has one line for each of the five section types 5, 6, 7, 10 and 11, with 5 and 6
// sharing the same text. Type 0x70000006, an empty section of type 4 and a section without file
// bytes of size 0 pass silently. Even the line that speaks of aborting does not stop the load.
TEST_F(ObjectLoader, SectionsTheLoaderDoesNotUseAreReportedAndLoadingGoesOn) {
  ElfWriter w;
  int data = w.addSection(".data", Bytes(8, 0));
  w.defineSymbol("here", data, 0);
  w.addSection(".hash", Bytes(8, 0), 5);
  w.addSection(".dynamic", Bytes(8, 0), 6);
  w.addSection(".note", Bytes(8, 0), 7);
  w.addSection(".shlib", Bytes(8, 0), 10);
  w.addSection(".dynsym", Bytes(16, 0), 11);
  w.addSection(".reginfo", Bytes(24, 0), 0x70000006);
  w.addSection(".rela.empty", Bytes(), 4);
  w.addNobits(".bss", 0);
  Object o = write(w);
  Image image(o.bytes);
  DynamicLoader loader;
  EXPECT_TRUE(loader.Load(image.data(), image.size()));
  EXPECT_EQ(g_report,
            "dlopen: SHT_HASH section seen. Not supported.\n"
            "dlopen: SHT_HASH section seen. Not supported.\n"
            "Unknown section type 7 (section 4). Aborting dynamic loading.\n"
            "dlopen: SHT_SHLIB section seen. Not supported.\n"
            "dlopen: SHT_DYNSYM section seen. Not supported.\n");
  void* address = nullptr;
  EXPECT_TRUE(loader.GetAddr("here", "", &address));
}

// Constructors and destructors record their calls here.
std::vector<std::string> g_calls;
// The loader last passed to a constructor, compared with the one doing the load.
DynamicLoader* g_constructingLoader;

TEST_F(ObjectLoader, RenderMethodsAreConstructedFirstAndDestroyedLast) {
  g_calls.clear();
  auto constructor = [](void* address, DynamicLoader* loader, const char* name) {
    // The address is recorded as decimal text, the same form that at() produces below, so whole
    // call lists can be compared.
    g_calls.push_back(std::string("make ") + name + " " + std::to_string(reinterpret_cast<std::uintptr_t>(address)));
    g_constructingLoader = loader;
  };
  VEXL::SymbolPool::AddConstructor(VEXL::ConstructorPair(), "RenderMethod", constructor, [](void* address) {
    g_calls.push_back("free render method " + std::to_string(reinterpret_cast<std::uintptr_t>(address)));
  });
  VEXL::SymbolPool::AddConstructor(VEXL::ConstructorPair(), "Model", constructor, [](void* address) {
    g_calls.push_back("free model " + std::to_string(reinterpret_cast<std::uintptr_t>(address)));
  });
  VEXL::SymbolPool::AddConstructor(VEXL::ConstructorPair(), "Texture", constructor, nullptr);  // nothing to undo
  static int s_outside;
  VEXL::SymbolPool::AddGlobal("outside", &s_outside);

  ElfWriter w;
  int data = w.addSection(".data", Bytes(32, 0));
  w.defineSymbol(qualifiedName("Model", "a"), data, 0);
  w.defineSymbol(qualifiedName("RenderMethod", "r1"), data, 4);
  w.defineSymbol(qualifiedName("Texture", "t"), data, 8);
  w.defineSymbol(qualifiedName("RenderMethod", "r2"), data, 12);
  w.defineSymbol("plain", data, 16);
  // Typed but defined elsewhere: not this object's to construct.
  w.pointTo(data, 20, w.undefinedSymbol(qualifiedName("Model", "outside")));
  Object o = write(w);
  Image image(o.bytes);
  auto at = [&](std::uint32_t offset) {
    return std::to_string(reinterpret_cast<std::uintptr_t>(image.at(o.layout.sectionOffsets[data] + offset)));
  };
  {
    DynamicLoader loader;
    ASSERT_TRUE(loader.Load(image.data(), image.size())) << g_report;
    EXPECT_EQ(g_constructingLoader, &loader);
    // Render methods come first, in symbol order, although "a" precedes them in the table; the
    // remaining typed symbols follow in symbol order. "plain" has no qualifier and is not
    // constructed.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"make r1 " + at(4), "make r2 " + at(12), "make a " + at(0),
                                                 "make t " + at(8)}));
    // Two pointers for each of the four constructed symbols, with the texture counted although it
    // has no destructor.
    EXPECT_EQ(allocationsTagged("VEXL::dynamic destructor list", 4 * 2 * sizeof(void*)), 1);
    g_calls.clear();
  }
  // Destruction runs backwards through r1, r2, a, t. The texture has nothing to call, so the model
  // goes first and then r2 and r1, which leaves the render methods in place while the model is
  // torn down.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"free model " + at(0), "free render method " + at(12),
                                               "free render method " + at(4)}));
}

TEST_F(ObjectLoader, ATypedSymbolWithAnAbsoluteAddressIsRefused) {
  static int s_constructed;
  VEXL::SymbolPool::AddConstructor(
      VEXL::ConstructorPair(), "RenderMethod", [](void*, DynamicLoader*, const char*) { ++s_constructed; }, nullptr);
  ElfWriter w;
  // A perfectly good typed symbol placed before the bad one. That it is not constructed either
  // shows that the addresses are checked before the first constructor runs.
  w.defineSymbol(qualifiedName("RenderMethod", "inside"), w.addSection(".data", Bytes(8, 0)), 0);
  w.defineAbsolute(qualifiedName("RenderMethod", "anywhere"), 0x1234);
  w.defineAbsolute("number", 0x1234);
  Object o = write(w);
  Image image(o.bytes);
  DynamicLoader loader;
  EXPECT_FALSE(loader.Load(image.data(), image.size()));
  EXPECT_EQ(s_constructed, 0);
  EXPECT_EQ(g_report, "dlopen: Symbol anywhere of type RenderMethod does not lie in the object. Aborting\n");

  // Without a constructor an absolute symbol is just a number.
  VEXL::SymbolPool::RemoveConstructor(VEXL::ConstructorPair(), "RenderMethod");
  Image again(o.bytes);
  ASSERT_TRUE(loader.Load(again.data(), again.size()));
  void* address = nullptr;
  EXPECT_TRUE(loader.GetAddr("number", "", &address));
  EXPECT_EQ(address, reinterpret_cast<void*>(0x1234));
}

TEST_F(ObjectLoader, ASplitImageIsReadFromBothBlocks) {
  ElfWriter w;
  int head = w.addSection(".head", Bytes(40, 0));
  int tail = w.addSection(".tail", Bytes(64, 0));
  w.defineSymbol("inHead", head, 4);
  // Each section points into the other, so both patches cross the split: one from the first block
  // into the second, the other back.
  int inTail = w.defineSymbol("inTail", tail, 8);
  w.pointTo(head, 0, inTail, 1);
  w.pointInto(tail, 0, head, 4);
  Bytes first, second;
  ElfLayout l;
  std::string error;
  const std::uint32_t split = 96;
  ASSERT_TRUE(w.writeSplit(split, &first, &second, &error, &l)) << error;
  // The split must fall between the two sections, or the offsets computed below would refer to the
  // wrong block.
  ASSERT_LT(l.sectionOffsets[head], split);
  ASSERT_GE(l.sectionOffsets[tail], split);

  Image a(first), b(second);
  // Offsets in the layout count from the start of the whole file, so the split is subtracted to
  // get a position in the second block.
  const std::uint32_t headAt = l.sectionOffsets[head], tailAt = l.sectionOffsets[tail] - split;
  {
    DynamicLoader loader;
    // The last argument defers relocation until Resolve. Symbol addresses are available at once,
    // as the lookups below show before anything is patched.
    ASSERT_TRUE(loader.LoadSplit(a.data(), split, b.data(), b.size(), true)) << g_report;
    EXPECT_EQ(a.word(headAt), 1u);  // deferred: nothing patched yet
    void* address = nullptr;
    EXPECT_TRUE(loader.GetAddr("inTail", "", &address));
    EXPECT_EQ(address, b.at(tailAt + 8));
    EXPECT_TRUE(loader.GetAddr("inHead", "", &address));
    EXPECT_EQ(address, a.at(headAt + 4));

    ASSERT_TRUE(loader.Resolve());
    EXPECT_EQ(a.word(headAt), port::toAddr32(b.at(tailAt + 8)) + 1);
    EXPECT_EQ(b.word(tailAt), port::toAddr32(a.at(headAt + 4)));
    // The addend lives in the word that gets patched, so a second pass would add the address
    // again. The repeated call must succeed without touching the image.
    EXPECT_TRUE(loader.Resolve());  // once only
    EXPECT_EQ(a.word(headAt), port::toAddr32(b.at(tailAt + 8)) + 1);
  }

  // A section that straddles the split cannot be read.
  Bytes whole;
  ASSERT_TRUE(w.write(&whole, &error, &l));
  // Eight bytes into the tail section, so that its data begins in one block and ends in the other.
  std::uint32_t cut = l.sectionOffsets[tail] + 8;
  Image c(Bytes(whole.begin(), whole.begin() + cut)), d(Bytes(whole.begin() + cut, whole.end()));
  DynamicLoader loader;
  EXPECT_FALSE(loader.LoadSplit(c.data(), cut, d.data(), d.size(), false));
  EXPECT_EQ(g_report, "dlopen: Section 2 lies outside the image. Aborting\n");
}

TEST_F(ObjectLoader, UnloadingForgetsTheObjectAndALoaderHoldsOneAtATime) {
  Object a = definesTarget(), b = usesTarget();
  Image imageA(a.bytes), imageB(b.bytes), imageB2(b.bytes);
  DynamicLoader loaderA, loaderB;
  ASSERT_TRUE(loaderA.Load(imageA.data(), imageA.size()));
  // The second object is refused and the first stays loaded, which is why loaderB can still
  // resolve "Target" below.
  EXPECT_FALSE(loaderA.Load(imageB.data(), imageB.size()));
  EXPECT_EQ(g_report, "DynamicLoader::Load - the loader already holds an object\n");
  ASSERT_TRUE(loaderB.Load(imageB.data(), imageB.size()));
  loaderB.Unload();
  loaderA.Unload();
  // The loader's record can still be queried after unloading but no longer finds the name.
  EXPECT_EQ(dlsym(loaderA.Record(), "Target"), nullptr);
  g_report.clear();
  // A third copy, because the second was patched by its successful load. With the defining object
  // unloaded, the reference is unresolved again.
  EXPECT_FALSE(loaderB.Load(imageB2.data(), imageB2.size()));
  EXPECT_EQ(countOf(g_report, "   Target\n"), 1);
}

TEST_F(ObjectLoader, ThePatchListStartsAt64AndDoubles) {
  Object a = definesTarget();
  Image image(a.bytes);
  DynamicLoader loader;
  ASSERT_TRUE(loader.Load(image.data(), image.size()));
  int values[65];
  // The first 64 addresses fill the initial list and the 65th makes it grow to 128. Addresses 0
  // and 64, checked below, confirm that the old contents and their order survive the move.
  for (int i = 0; i < 65; ++i) ASSERT_TRUE(loader.AddPatchAddress(&values[i]));
  EXPECT_EQ(allocationsTagged("DynamicLoader::AddPatchAddress", 64 * sizeof(void*)), 1);
  EXPECT_EQ(allocationsTagged("DynamicLoader::AddPatchAddress", 128 * sizeof(void*)), 1);
  EXPECT_EQ(loader.PatchAddressCount(), 65u);
  EXPECT_EQ(loader.PatchAddressAt(0), &values[0]);
  EXPECT_EQ(loader.PatchAddressAt(64), &values[64]);
}

TEST_F(ObjectLoader, TheIndexIsTakenUnderItsTags) {
  Object a = definesTarget();  // the null symbol and "Target"
  Image image(a.bytes);
  DynamicLoader loader;
  ASSERT_TRUE(loader.Load(image.data(), image.size()));
  const std::uint32_t symbols = loader.SymbolCount();
  EXPECT_EQ(symbols, 2u);
  // The index is two blocks: 4 bytes for each symbol, here 8, and one byte for each symbol, here
  // 2.
  EXPECT_EQ(allocationsTagged("VEXL::dynamic symbols", symbols * sizeof(std::int32_t)), 1);
  EXPECT_EQ(allocationsTagged("VEXL::dynamic symbols 2", symbols), 1);
}

TEST_F(ObjectLoader, ByDefaultTheBlocksComeFromTheHeapsUnderTheirTags) {
  static std::vector<std::string> s_tags;
  s_tags.clear();
  // Passing null puts the default functions back, so in this test the blocks bypass g_blocks and
  // are observed through the heap's own hooks.
  VEXL::SetAllocFunction(nullptr);
  VEXL::SetFreeFunction(nullptr);
  MEM_setHooks(
      [](const MemHookRecord* r) {
        if (r->tag) s_tags.push_back(r->tag);
      },
      nullptr, nullptr, nullptr);
  // Measured before the image is allocated, since that comes from a heap as well.
  const std::int32_t freeBefore = MEM_totalFree(0);
  {
    Object a = definesTarget();
    Image image(a.bytes);
    DynamicLoader loader;
    ASSERT_TRUE(loader.Load(image.data(), image.size()));
    VEXL::SymbolPool::AddGlobal("x", nullptr);
    // The pool outlives the loader, so its entry and table must be given back here for the free
    // total to match again.
    VEXL::GlobalSymbolPool().Destroy();
  }
  MEM_setHooks(nullptr, nullptr, nullptr, nullptr);
  for (const char* tag :
       {"VEXL::dynamic symbols", "VEXL::dynamic symbols 2", "VEXL::SymbolEntry", "VEXL::SymbolPool::mpSymbolTable"}) {
    EXPECT_NE(std::find(s_tags.begin(), s_tags.end(), tag), s_tags.end()) << tag;
  }
  EXPECT_EQ(MEM_totalFree(0), freeBefore);  // all of it went back
}

}  // namespace
