/*
 * Drives the batch loader through its public calls against real files in a temporary folder. A
 * test writes archives and an index of their members, starts the loader (create, loadIndex, open),
 * queues requests and runs loadAll, which hands each result to a callback that copies it into a
 * Recorder. The checks then compare delivery order, bytes, addresses and the number of status
 * entries left. Blocks the loader allocated stay counted there until they are released once per
 * loaded request, by name or by address. The tracker and progress functions are plain functions,
 * so they record into globals.
 */
#include "platform/asynchloader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "file_fixture.h"
#include "platform/asyncfile.h"
#include "platform/exit.h"
#include "platform/filesys.h"
#include "platform/memory.h"
#include "tools/big_writer.h"

namespace {

using filetest::Bytes;
using filetest::TempFolder;
using System::AsynchLoader;

// bytes holds the unpacked content in either case. With packed set, writeData stores a compressed
// form but still indexes the unpacked length.
struct Member {
  std::string name;
  Bytes bytes;
  bool packed = false;
};

// The position of an archive in the list given to writeData becomes its archive number in the
// index.
struct Archive {
  std::string name;
  std::vector<Member> members;
};

// What one callback saw.
struct Delivery {
  std::int32_t id;
  // Kept to compare addresses only; the block behind it may be released or overwritten before a
  // test looks.
  void* data;
  std::int32_t size;
  // Copied during the callback, so it stays valid after the block is gone. It is empty when the
  // load gave size 0.
  Bytes bytes;
};

// Its address travels through the loader as the user pointer, so a Recorder has to outlive the
// loadAll that delivers to it.
struct Recorder {
  std::vector<Delivery> seen;
  int progress = 0;

  static void callback(void* data, std::int32_t size, std::int32_t id, void* user) {
    Delivery d{id, data, size, {}};
    // A failed load arrives as a null pointer with size 0, and there is nothing to copy then.
    if (data && size > 0) d.bytes.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    static_cast<Recorder*>(user)->seen.push_back(d);
  }
  // Gives the first delivery with this id, or null if the callback never ran for it, which is how
  // tests prove that a request was dropped. The pointer leads into seen, so a later delivery may
  // invalidate it.
  const Delivery* of(std::int32_t id) const {
    for (const Delivery& d : seen)
      if (d.id == id) return &d;
    return nullptr;
  }
  std::vector<std::int32_t> order() const {
    std::vector<std::int32_t> ids;
    for (const Delivery& d : seen) ids.push_back(d.id);
    return ids;
  }
};

// The progress function takes no arguments, so it finds its Recorder here. A test must set this
// back to null before its Recorder goes out of scope.
Recorder* g_progressRecorder = nullptr;
void countProgress() {
  if (g_progressRecorder) ++g_progressRecorder->progress;
}

// Filled by the tracker lambdas, which capture nothing. SetUp empties it so that one test's names
// do not show up in the next.
struct TrackerLog {
  std::vector<std::string> archive, loose, conflicts;
};
TrackerLog g_track;

// Gives each test a temporary working directory with an empty data folder. Relative names such as
// "data/kova.fat" and "loose.bin" resolve only because of that directory change.
class AsynchLoaderTest : public filetest::AsyncFilesTest {
 protected:
  void SetUp() override {
    filetest::AsyncFilesTest::SetUp();
    // Has to come before setdirectory, or TearDown would return to the temporary folder instead of
    // the starting one.
    getdirectory(before_);
    setdirectory(tmp_.path().c_str());
    std::filesystem::create_directory(tmp_ / "data");
    g_track = TrackerLog{};
  }
  void TearDown() override {
    // Runs even when a test stopped at a failed assertion, so a batch may still be open here. The
    // loader goes before the resolver, the working directory and the base fixture it was running
    // on.
    AsynchLoader::destroy();
    AsynchLoader::setResolver(nullptr);
    setdirectory(before_);
    filetest::AsyncFilesTest::TearDown();
  }

  // Writes the archives below data/ and the index of all their members.
  void writeData(const std::vector<Archive>& archives) {
    // names and entries are built in step: the loop counter a is both the position in names and
    // the archive number stored with the entries.
    std::vector<std::string> names;
    std::vector<tools::FatMember> entries;
    for (std::size_t a = 0; a < archives.size(); ++a) {
      std::vector<tools::BigMember> big;
      for (const Member& m : archives[a].members) big.push_back({m.name, m.packed ? filetest::packed(m.bytes) : m.bytes});
      Bytes out;
      // writeBig reports where each member landed. The index needs these offsets because they are
      // known only once the archive is laid out.
      std::vector<std::uint32_t> offsets;
      std::string error;
      ASSERT_TRUE(tools::writeBig(tools::BigOptions{}, big, &out, &error, &offsets)) << error;
      ASSERT_TRUE(filetest::writeFile(tmp_ / ("data/" + archives[a].name), out));
      names.push_back(archives[a].name);
      for (std::size_t i = 0; i < archives[a].members.size(); ++i) {
        const Member& m = archives[a].members[i];
        // The size is that of the unpacked bytes even for a packed member; a 50,000 byte text is
        // indexed as 50,000 whatever its stored length.
        entries.push_back({m.name, static_cast<int>(a), offsets[i], static_cast<std::uint32_t>(m.bytes.size()), m.packed});
      }
    }
    Bytes index;
    std::string error;
    ASSERT_TRUE(tools::writeFat(names, entries, &index, &error)) << error;
    ASSERT_TRUE(filetest::writeFile(tmp_ / "data/kova.fat", index));
  }

  void loose(const std::string& name, const Bytes& bytes) { ASSERT_TRUE(filetest::writeFile(tmp_ / name, bytes)); }

  // Takes the loader from nothing to a batch that accepts requests, in the order the calls need. A
  // failed assertion in here ends only this helper, not the calling test. The index must have been
  // written before, unless the test wants the loader to run without one.
  static void start(int requests = 100, int statusEntries = 300, const System::AsynchLoaderTracker* tracker = nullptr) {
    ASSERT_TRUE(AsynchLoader::create(tracker, 500));
    ASSERT_TRUE(AsynchLoader::loadIndex("data/kova.fat", statusEntries));
    ASSERT_EQ(AsynchLoader::state(), AsynchLoader::kIdle);
    ASSERT_TRUE(AsynchLoader::open(requests));
    ASSERT_EQ(AsynchLoader::state(), AsynchLoader::kCollecting);
  }

  // Returns the request id, or 0 when the loader refuses. With raw set, a packed member is
  // delivered as stored, without unpacking.
  std::int32_t ask(const char* name, int pass, Recorder* r, bool raw = false) {
    return AsynchLoader::request("test", name, pass, 0, Recorder::callback, r, raw);
  }

  char before_[FILESYS_DIRECTORY_BUFFER] = {};
};

// The requests are queued in a deliberately mixed order. Pass 1 must give m2 and m3 (first.big, by
// offset), then n1 (second.big), then the loose file; pass 2 gives m1, although it was requested
// first and lies first in its archive.
TEST_F(AsynchLoaderTest, BatchLoadsInPassArchiveAndOffsetOrder) {
  const Bytes m1 = filetest::pattern(3000, 1), m2 = filetest::pattern(20000, 2), m3 = filetest::pattern(5, 3);
  const Bytes n1 = filetest::pattern(9000, 4), l1 = filetest::pattern(777, 5);
  writeData({{"first.big", {{"m1.bin", m1}, {"m2.bin", m2}, {"m3.bin", m3}}}, {"second.big", {{"n1.bin", n1}}}});
  loose("loose.bin", l1);
  // The lambdas convert to plain function pointers because they capture nothing. The conflict
  // function joins its two names as "earlier pass > later pass" for the check below.
  System::AsynchLoaderTracker tracker{
      [](void*, const char* n) { g_track.archive.push_back(n); },
      [](void*, const char* n) { g_track.loose.push_back(n); },
      [](void*, const char* a, const char* b) { g_track.conflicts.push_back(std::string(a) + " > " + b); }, nullptr};
  start(100, 300, &tracker);

  Recorder r;
  g_progressRecorder = &r;
  // The capital letter shows that request names match the index without regard to case; the
  // tracker later reports this name as m1.bin.
  const std::int32_t idM1 = ask("M1.bin", 2, &r);      // a later pass, though first on disk
  const std::int32_t idLoose = ask("loose.bin", 1, &r);  // loose files follow the archives, in request order
  const std::int32_t idN1 = ask("n1.bin", 1, &r);
  const std::int32_t idM3 = ask("m3.bin", 1, &r);
  const std::int32_t idM2 = ask("m2.bin", 1, &r);
  for (std::int32_t id : {idM1, idLoose, idN1, idM3, idM2}) EXPECT_NE(id, 0);
  EXPECT_EQ(AsynchLoader::pendingRequests(), 5);

  AsynchLoader::loadAll(countProgress);
  g_progressRecorder = nullptr;

  EXPECT_EQ(r.order(), (std::vector<std::int32_t>{idM2, idM3, idN1, idLoose, idM1}));
  EXPECT_EQ(r.of(idM1)->bytes, m1);
  EXPECT_EQ(r.of(idM2)->bytes, m2);
  EXPECT_EQ(r.of(idM3)->bytes, m3);
  EXPECT_EQ(r.of(idN1)->bytes, n1);
  EXPECT_EQ(r.of(idLoose)->bytes, l1);
  // Once per pass run and once after each callback.
  EXPECT_EQ(r.progress, 2 + 5);
  EXPECT_EQ(AsynchLoader::state(), AsynchLoader::kCollecting);
  EXPECT_EQ(AsynchLoader::pendingRequests(), 0);

  EXPECT_EQ(g_track.archive, (std::vector<std::string>{"data/first.big|m2.bin", "data/first.big|m3.bin",
                                                       "data/second.big|n1.bin", "data/first.big|m1.bin"}));
  EXPECT_EQ(g_track.loose, std::vector<std::string>{"loose.bin"});
  // m1 lies before m2 and m3 in the same archive but is loaded in a later pass, so the read
  // position has to go back. One conflict is expected for each of the two, m3 first because it was
  // requested before m2.
  EXPECT_EQ(g_track.conflicts, (std::vector<std::string>{"data/first.big|m3.bin > data/first.big|m1.bin",
                                                         "data/first.big|m2.bin > data/first.big|m1.bin"}));

  // The blocks stay the loader's until released.
  EXPECT_EQ(AsynchLoader::buffer("m2.BIN"), r.of(idM2)->data);
  EXPECT_EQ(AsynchLoader::statusEntries(), 5);
  for (const char* name : {"m1.bin", "m2.bin", "m3.bin", "n1.bin"}) AsynchLoader::release(name);
  // A loaded block can be given back by its address as well as by its name; both ways must lower
  // the entry count.
  AsynchLoader::releaseBuffer(r.of(idLoose)->data);
  EXPECT_EQ(AsynchLoader::statusEntries(), 0);
  EXPECT_EQ(AsynchLoader::buffer("m2.bin"), nullptr);
}

// Three requests for two distinct names need two status entries and two reads. The names differ
// only in case, so sharing depends on the loader folding case before it compares them.
TEST_F(AsynchLoaderTest, SameNameTwiceLoadsOnceAndBothSeeTheSameData) {
  const Bytes bytes = filetest::pattern(12345, 7);
  writeData({{"a.big", {{"Shared.dat", bytes}, {"other.dat", Bytes(10, 1)}}}});
  System::AsynchLoaderTracker tracker{[](void*, const char* n) { g_track.archive.push_back(n); }, nullptr, nullptr,
                                      nullptr};
  start(100, 300, &tracker);
  Recorder r;
  const std::int32_t a = ask("shared.dat", 1, &r);
  const std::int32_t o = ask("other.dat", 1, &r);
  const std::int32_t b = ask("SHARED.DAT", 1, &r);
  EXPECT_EQ(AsynchLoader::statusEntries(), 2);
  AsynchLoader::loadAll(nullptr);

  ASSERT_EQ(r.seen.size(), 3u);
  // Equal addresses prove that the second request got the same block and not a second copy.
  EXPECT_EQ(r.of(a)->data, r.of(b)->data);
  EXPECT_EQ(r.of(a)->bytes, bytes);
  EXPECT_EQ(r.of(b)->bytes, bytes);
  EXPECT_NE(r.of(o), nullptr);
  EXPECT_EQ(g_track.archive, (std::vector<std::string>{"data/a.big|shared.dat", "data/a.big|other.dat"}));

  // One use per request: the block stays until both are given back.
  AsynchLoader::releaseBuffer(r.of(a)->data);
  EXPECT_EQ(AsynchLoader::buffer("shared.dat"), r.of(b)->data);
  AsynchLoader::release("shared.dat");
  EXPECT_EQ(AsynchLoader::buffer("shared.dat"), nullptr);
  // A further release finds nothing and changes nothing.
  AsynchLoader::release("shared.dat");
  AsynchLoader::release("other.dat");
  EXPECT_EQ(AsynchLoader::statusEntries(), 0);
}

// Four requests for one file, two of them in later passes and one with too small a destination.
// The same steps run for an archive member and for a loose file.
TEST_F(AsynchLoaderTest, SharedFileFillsEveryDestinationBeforeAnyCallback) {
  const Bytes bytes = filetest::pattern(5000, 8);
  writeData({{"a.big", {{"s.bin", bytes}}}});
  loose("l.bin", bytes);
  start();
  // A callback that scribbles over its data: the later requests must still
  // get the file, since each destination is filled when the file arrives.
  struct Scribbler {
    Recorder rec;
    static void callback(void* data, std::int32_t size, std::int32_t id, void* user) {
      Recorder::callback(data, size, id, &static_cast<Scribbler*>(user)->rec);
      if (data && size > 0) std::memset(data, 0xEE, static_cast<std::size_t>(size));
    }
  } s;
  for (const char* name : {"s.bin", "l.bin"}) {
    // of() returns the first match, so deliveries from the previous round must be gone before ids
    // are looked up again.
    s.rec.seen.clear();
    std::vector<std::uint8_t> first(5000), second(5000), third(5000);
    const std::int32_t a = AsynchLoader::requestInto(name, first.data(), 5000, 1, Scribbler::callback, &s);
    const std::int32_t b = AsynchLoader::request("t", name, 1, 0, Scribbler::callback, &s);
    const std::int32_t c = AsynchLoader::requestInto(name, third.data(), 5000, 3, Scribbler::callback, &s);
    // The vector has 5000 bytes but the loader is told 4999, one less than the file, so this
    // request alone must fail.
    const std::int32_t d = AsynchLoader::requestInto(name, second.data(), 4999, 2, Scribbler::callback, &s);
    AsynchLoader::loadAll(nullptr);
    ASSERT_EQ(s.rec.seen.size(), 4u) << name;
    EXPECT_EQ(s.rec.of(a)->data, first.data());
    EXPECT_EQ(s.rec.of(a)->bytes, bytes) << name;
    // The callback for a has already overwritten this buffer with 0xEE, so only the address is
    // compared for b, not the bytes.
    EXPECT_EQ(s.rec.of(b)->data, first.data());  // the entry's data is the first destination
    EXPECT_EQ(s.rec.of(c)->data, third.data());
    EXPECT_EQ(s.rec.of(c)->bytes, bytes) << name;
    // A destination too small for the file gets nothing.
    EXPECT_EQ(s.rec.of(d)->size, 0) << name;
    EXPECT_EQ(s.rec.of(d)->data, nullptr);
    // Entries of callers' buffers end with the batch.
    EXPECT_EQ(AsynchLoader::statusEntries(), 0) << name;
  }
}

// Passes 1 and 15 are the ends of the valid range, 0 and 16 the values just outside. Requests
// outside are accepted and given an id, yet loadAll drops them without a callback.
TEST_F(AsynchLoaderTest, RequestsOutsidePassesOneToFifteenAreNeverLoaded) {
  writeData({{"a.big", {{"one.bin", Bytes(100, 1)}, {"two.bin", Bytes(200, 2)}}}});
  loose("three.bin", Bytes(300, 3));
  start();
  Recorder r;
  const std::int32_t zero = ask("one.bin", 0, &r);
  const std::int32_t late = ask("three.bin", 16, &r);
  const std::int32_t fifteen = ask("two.bin", 15, &r);
  const std::int32_t one = ask("three.bin", 1, &r);  // shares the entry of the pass-16 request
  AsynchLoader::loadAll(nullptr);
  EXPECT_EQ(r.order(), (std::vector<std::int32_t>{one, fifteen}));
  EXPECT_EQ(r.of(fifteen)->bytes, Bytes(200, 2));
  EXPECT_EQ(r.of(one)->bytes, Bytes(300, 3));
  EXPECT_EQ(r.of(zero), nullptr);
  EXPECT_EQ(r.of(late), nullptr);
  EXPECT_EQ(AsynchLoader::pendingRequests(), 0);
  // The pass-0 name never got a block; its entry is gone.
  EXPECT_EQ(AsynchLoader::buffer("one.bin"), nullptr);
  EXPECT_EQ(AsynchLoader::statusEntries(), 2);
  AsynchLoader::release("two.bin");
  // One release is enough although two requests named this file: the pass-16 request was never
  // loaded and holds no use of the block.
  AsynchLoader::release("three.bin");
  EXPECT_EQ(AsynchLoader::statusEntries(), 0);
}

// A packed member needs its unpacked size plus 1,024 bytes: 50,000 + 1,024 = 51,024. The stored
// bytes go to the end of that block and are unpacked towards its start.
TEST_F(AsynchLoaderTest, PackedMemberIsReadToTheBlockEndAndUnpackedToItsStart) {
  Bytes text;
  // The changing number keeps the lines different while the rest repeats, so the text packs well
  // but not to almost nothing. The last line usually runs past 50,000, and the resize below cuts
  // it there.
  for (int i = 0; text.size() < 50000; ++i) {
    std::string line = "line " + std::to_string(i * 7919 % 10007) + " of the packed member\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  text.resize(50000);
  const Bytes stored = filetest::packed(text);
  ASSERT_LT(stored.size(), 50000u);
  // The tail check below compares the last 1,024 stored bytes, so there must be at least that
  // many.
  ASSERT_GT(stored.size(), 1024u);
  writeData({{"p.big", {{"packed.bin", text, true}, {"after.bin", Bytes(64, 9)}}}});
  start();
  EXPECT_EQ(AsynchLoader::fileSize("packed.bin"), 51024);
  EXPECT_EQ(AsynchLoader::fileSize("after.bin"), 64);

  Recorder r;
  const std::int32_t id = ask("packed.bin", 1, &r);
  const std::int32_t after = ask("after.bin", 1, &r);
  AsynchLoader::loadAll(nullptr);
  ASSERT_EQ(r.seen.size(), 2u);
  const Delivery& d = *r.of(id);
  EXPECT_EQ(d.size, 50000);
  EXPECT_EQ(d.bytes, text);
  EXPECT_EQ(r.of(after)->bytes, Bytes(64, 9));
  // The block has the slack, and its last bytes are still the tail of the
  // stored block that was read there.
  ASSERT_GE(MEM_blockSize(d.data), 51024);
  const auto* block = static_cast<const std::uint8_t*>(d.data);
  const std::size_t tail = 51024 - 50000;
  // Unpacking writes only bytes 0 to 49,999, so bytes 50,000 to 51,023 still hold the last 1,024
  // stored bytes. This fails if the input was read to a separate buffer or to another place in the
  // block.
  EXPECT_EQ(Bytes(block + 51024 - tail, block + 51024), Bytes(stored.end() - tail, stored.end()));
  AsynchLoader::release("packed.bin");
  AsynchLoader::release("after.bin");

  // Raw: the stored bytes as they are. Into a caller's buffer: always unpacked.
  Recorder raw;
  const std::int32_t rawId = ask("packed.bin", 1, &raw, true);
  Bytes into(51024);
  const std::int32_t intoId = AsynchLoader::requestInto("after.bin", into.data(), 51024, 2, Recorder::callback, &raw);
  AsynchLoader::loadAll(nullptr);
  EXPECT_EQ(raw.of(rawId)->bytes, stored);
  EXPECT_EQ(raw.of(intoId)->bytes, Bytes(64, 9));
  AsynchLoader::release("packed.bin");

  Recorder caller;
  // fileSize already includes the slack for a packed member, so its result is the right size for a
  // caller's buffer.
  Bytes buffer(static_cast<std::size_t>(AsynchLoader::fileSize("packed.bin")));
  const std::int32_t c =
      AsynchLoader::requestInto("packed.bin", buffer.data(), static_cast<std::int32_t>(buffer.size()), 1,
                                Recorder::callback, &caller);
  AsynchLoader::loadAll(nullptr);
  EXPECT_EQ(caller.of(c)->data, buffer.data());
  EXPECT_EQ(caller.of(c)->bytes, text);
  EXPECT_EQ(AsynchLoader::statusEntries(), 0);
}

// Here the layout of the previous test does not suffice. After the zeros the output has grown by
// 65,536 bytes while the input has hardly moved, and random-looking data packs to more than its
// own size.
TEST_F(AsynchLoaderTest, PackedMemberWhoseOutputWouldOvertakeItsInputStillUnpacks) {
  // Well packed at the front, unpackable at the back: unpacking in place would
  // write over stored bytes not yet read.
  Bytes data(64 * 1024, 0);
  const Bytes noise = filetest::pattern(160 * 1024, 11);
  data.insert(data.end(), noise.begin(), noise.end());
  // Stored bytes larger than the block (unpacked size + 1,024) are read aside.
  const Bytes big = filetest::pattern(200 * 1024, 12);
  ASSERT_GT(filetest::packed(big).size(), big.size() + 1024);
  writeData({{"p.big", {{"mixed.bin", data, true}, {"big.bin", big, true}}}});
  start();
  Recorder r;
  const std::int32_t a = ask("mixed.bin", 1, &r);
  const std::int32_t b = ask("big.bin", 1, &r);
  // Room for the unpacked size plus slack, which is still less than the stored size, as the
  // assertion above shows. The stored bytes of big.bin therefore do not fit into this destination
  // either.
  Bytes into(big.size() + 1024);
  const std::int32_t c = AsynchLoader::requestInto("big.bin", into.data(), static_cast<std::int32_t>(into.size()), 2,
                                                   Recorder::callback, &r);
  AsynchLoader::loadAll(nullptr);
  EXPECT_EQ(r.of(a)->size, static_cast<std::int32_t>(data.size()));
  EXPECT_TRUE(r.of(a)->bytes == data);
  EXPECT_TRUE(r.of(b)->bytes == big);
  EXPECT_TRUE(r.of(c)->bytes == big);
  AsynchLoader::release("mixed.bin");
  AsynchLoader::release("big.bin");
}

// The archive and index are built by hand, since writeData packs members itself and would store
// them intact. All four members are indexed as packed with an unpacked size of 4,000.
TEST_F(AsynchLoaderTest, DamagedPackedMembersFailWithoutOverrun) {
  const Bytes text(4000, 'x');
  Bytes stored = filetest::packed(text);
  Bytes cut(stored.begin(), stored.end() - 2);
  Bytes wrongSize = stored;  // the header claims one byte more than the index
  wrongSize[4] = static_cast<std::uint8_t>(wrongSize[4] + 1);
  std::vector<tools::BigMember> members = {
      {"notlz.bin", Bytes(300, 0x55)}, {"cut.bin", cut}, {"size.bin", wrongSize}, {"good.bin", stored}};
  Bytes archive;
  std::vector<std::uint32_t> offsets;
  std::string error;
  ASSERT_TRUE(tools::writeBig(tools::BigOptions{}, members, &archive, &error, &offsets)) << error;
  ASSERT_TRUE(filetest::writeFile(tmp_ / "data/d.big", archive));
  std::vector<tools::FatMember> entries;
  for (std::size_t i = 0; i < members.size(); ++i) entries.push_back({members[i].name, 0, offsets[i], 4000, true});
  Bytes index;
  ASSERT_TRUE(tools::writeFat({"d.big"}, entries, &index, &error)) << error;
  ASSERT_TRUE(filetest::writeFile(tmp_ / "data/kova.fat", index));
  start();

  Recorder r;
  std::vector<std::int32_t> ids;
  for (const auto& m : members) ids.push_back(ask(m.name.c_str(), 1, &r));
  Bytes into(4000 + 1024, 0);
  const std::int32_t intoId =
      AsynchLoader::requestInto("cut.bin", into.data(), static_cast<std::int32_t>(into.size()), 2, Recorder::callback, &r);
  AsynchLoader::loadAll(nullptr);
  ASSERT_EQ(r.seen.size(), 5u);
  // The first three members are the damaged ones. Each must report null and size 0 and leave no
  // block behind under its name.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.of(ids[i])->size, 0) << members[i].name;
    EXPECT_EQ(r.of(ids[i])->data, nullptr) << members[i].name;
    EXPECT_EQ(AsynchLoader::buffer(members[i].name.c_str()), nullptr);
  }
  EXPECT_EQ(r.of(ids[3])->bytes, text);
  EXPECT_EQ(r.of(intoId)->size, 0);
  AsynchLoader::release("good.bin");
  // Releasing good.bin alone brings the count to zero, so the failed loads have already given up
  // their entries.
  EXPECT_EQ(AsynchLoader::statusEntries(), 0);
}

// over.bin exists in both places with different lengths, 40 in the archive and 25 on disk, so a
// size alone tells which one was taken.
TEST_F(AsynchLoaderTest, ModeTwoLetsLooseFilesOverrideArchiveMembers) {
  writeData({{"a.big", {{"over.bin", Bytes(40, 'a')}, {"only.bin", Bytes(8, 'o')}}}});
  loose("over.bin", Bytes(25, 'L'));
  start();
  Recorder normal;
  const std::int32_t n = ask("over.bin", 1, &normal);
  AsynchLoader::loadAll(nullptr);
  EXPECT_EQ(normal.of(n)->bytes, Bytes(40, 'a'));
  EXPECT_EQ(AsynchLoader::fileSize("over.bin"), 40);
  // Leaves no block from the normal mode under this name when the same name is requested again in
  // the other mode.
  AsynchLoader::release("over.bin");

  AsynchLoader::setMode(AsynchLoader::kLooseFirst);
  EXPECT_EQ(AsynchLoader::mode(), AsynchLoader::kLooseFirst);
  EXPECT_EQ(AsynchLoader::fileSize("over.bin"), 25);
  EXPECT_EQ(AsynchLoader::fileSize("only.bin"), 8);
  Recorder two;
  const std::int32_t o = ask("over.bin", 1, &two);
  const std::int32_t k = ask("only.bin", 1, &two);  // not on disk: still the member
  AsynchLoader::loadAll(nullptr);
  EXPECT_EQ(two.of(o)->bytes, Bytes(25, 'L'));
  EXPECT_EQ(two.of(k)->bytes, Bytes(8, 'o'));
  AsynchLoader::release("over.bin");
  AsynchLoader::release("only.bin");
}

// Set by underLoose and checked at the end of its test, to prove that the loader used the resolver
// at all.
bool g_resolverCalled = false;
// Maps a name to a path below loose/ and says whether that file exists. The path is relative, so
// it depends on the working directory set by the fixture.
bool underLoose(char* out, const char* path, std::size_t capacity) {
  g_resolverCalled = true;
  std::string p = std::string("loose/") + path;
  // The terminator needs a byte too: "loose/here.txt" has 14 characters and fits only from a
  // capacity of 15.
  if (p.size() >= capacity) return false;
  std::memcpy(out, p.c_str(), p.size() + 1);
  return std::filesystem::exists(p);
}

TEST_F(AsynchLoaderTest, LooseFilesThroughTheResolverAndMissingOrEmptyGiveSizeZero) {
  // No index at all: every name is a loose file.
  std::filesystem::create_directory(tmp_ / "loose");
  ASSERT_TRUE(filetest::writeFile(tmp_ / "loose/here.txt", Bytes{'h', 'i'}));
  ASSERT_TRUE(filetest::writeFile(tmp_ / "loose/empty.txt", Bytes{}));
  AsynchLoader::setResolver(underLoose);
  start();
  EXPECT_EQ(AsynchLoader::index()->entryCount(), 0);
  // The file on disk is here.txt. Where file names are case-sensitive, this holds only if the
  // loader lower-cases the name before resolving it.
  EXPECT_TRUE(AsynchLoader::exists("HERE.txt"));
  EXPECT_FALSE(AsynchLoader::exists("gone.txt"));
  EXPECT_EQ(AsynchLoader::fileSize("here.txt"), 2);
  EXPECT_EQ(AsynchLoader::fileSize("gone.txt"), 0);
  Recorder r;
  const std::int32_t h = ask("here.txt", 1, &r);
  const std::int32_t g = ask("gone.txt", 1, &r);
  const std::int32_t e = ask("empty.txt", 1, &r);
  AsynchLoader::loadAll(nullptr);
  EXPECT_TRUE(g_resolverCalled);
  ASSERT_EQ(r.seen.size(), 3u);
  EXPECT_EQ(r.of(h)->bytes, (Bytes{'h', 'i'}));
  for (std::int32_t id : {g, e}) {
    EXPECT_EQ(r.of(id)->size, 0);
    EXPECT_EQ(r.of(id)->data, nullptr);
  }
  EXPECT_EQ(AsynchLoader::statusEntries(), 1);  // only the loaded block stays
  AsynchLoader::release("here.txt");
}

// After eight leading bytes comes an archive count of 0x7FFFFFFF with no names behind it.
// loadIndex still has to succeed, which start() asserts, and names are then looked for as loose
// files.
TEST_F(AsynchLoaderTest, DamagedIndexLeavesItEmpty) {
  ASSERT_TRUE(filetest::writeFile(tmp_ / "data/kova.fat", Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0xFF, 0xFF, 0x7F}));
  loose("x.bin", Bytes(3, 3));
  start();
  EXPECT_EQ(AsynchLoader::index()->entryCount(), 0);
  Recorder r;
  const std::int32_t x = ask("x.bin", 1, &r);
  AsynchLoader::loadAll(nullptr);
  EXPECT_EQ(r.of(x)->bytes, Bytes(3, 3));
  AsynchLoader::release("x.bin");
}

// Room for three requests and two status entries. The two limits are hit separately: c.bin needs a
// third entry, while the second b.bin could share one but would be a fourth request.
TEST_F(AsynchLoaderTest, RequestsBeyondThePoolsAreRefused) {
  writeData({{"a.big", {{"a.bin", Bytes(10, 1)}, {"b.bin", Bytes(10, 2)}, {"c.bin", Bytes(10, 3)}}}});
  start(3, 2);
  Recorder r;
  EXPECT_EQ(AsynchLoader::request("t", "a.bin", 1, 0, Recorder::callback, &r), 1);
  EXPECT_EQ(AsynchLoader::request("t", "b.bin", 1, 0, Recorder::callback, &r), 2);
  EXPECT_EQ(AsynchLoader::request("t", "c.bin", 1, 0, Recorder::callback, &r), 0);  // no status entry left
  // The id is 3, so the refused request before it used up neither a slot nor a number.
  EXPECT_EQ(AsynchLoader::request("t", "a.bin", 1, 0, Recorder::callback, &r), 3);   // shares one
  EXPECT_EQ(AsynchLoader::request("t", "b.bin", 1, 0, Recorder::callback, &r), 0);   // no request left
  EXPECT_EQ(AsynchLoader::request("t", std::string(600, 'n').c_str(), 1, 0, Recorder::callback, &r), 0);
  Bytes small(9);
  EXPECT_EQ(AsynchLoader::pendingRequests(), 3);
  AsynchLoader::loadAll(nullptr);
  EXPECT_EQ(r.seen.size(), 3u);
  AsynchLoader::release("a.bin");
  AsynchLoader::release("a.bin");
  AsynchLoader::release("b.bin");

  // A destination too small for the file is a failed load, not an overrun.
  const std::int32_t tooSmall = AsynchLoader::requestInto("c.bin", small.data(), 9, 1, Recorder::callback, &r);
  ASSERT_NE(tooSmall, 0);
  AsynchLoader::loadAll(nullptr);
  // r still holds the earlier deliveries, and of() returns the first match. The check therefore
  // also needs an id that differs from 1, 2 and 3, whose files had 10 bytes.
  EXPECT_EQ(r.of(tooSmall)->size, 0);
  EXPECT_EQ(small, Bytes(9, 0));

  // No batch, no requests.
  AsynchLoader::close();
  EXPECT_EQ(AsynchLoader::request("t", "a.bin", 1, 0, Recorder::callback, &r), 0);
  EXPECT_EQ(AsynchLoader::statusEntries(), 0);
}

// The first callback queues third.bin into the pass that is being loaded. It must still be
// delivered in the same loadAll, after second.bin, which was already waiting.
TEST_F(AsynchLoaderTest, CallbacksMayReleaseAndQueueWhileTheBatchLoads) {
  writeData({{"a.big", {{"first.bin", Bytes(100, 1)}, {"second.bin", Bytes(200, 2)}, {"third.bin", Bytes(50, 3)}}}});
  start();
  struct Chain {
    Recorder rec;
    std::int32_t queued = 0;
    static void callback(void* data, std::int32_t size, std::int32_t id, void* user) {
      auto* c = static_cast<Chain*>(user);
      // Recording has to come before the release, because it copies the bytes out of the block.
      Recorder::callback(data, size, id, &c->rec);
      AsynchLoader::releaseBuffer(data);  // done with it at once
      // queued doubles as the guard: once it holds an id, the later callbacks add nothing and the
      // chain ends.
      if (c->queued == 0) c->queued = AsynchLoader::request("t", "third.bin", 1, 0, callback, c);
    }
  } c;
  const std::int32_t a = AsynchLoader::request("t", "first.bin", 1, 0, Chain::callback, &c);
  const std::int32_t b = AsynchLoader::request("t", "second.bin", 1, 0, Chain::callback, &c);
  AsynchLoader::loadAll(nullptr);
  ASSERT_NE(c.queued, 0);
  EXPECT_EQ(c.rec.order(), (std::vector<std::int32_t>{a, b, c.queued}));
  EXPECT_EQ(c.rec.of(c.queued)->bytes, Bytes(50, 3));
  EXPECT_EQ(c.rec.of(b)->bytes, Bytes(200, 2));
  EXPECT_EQ(AsynchLoader::statusEntries(), 0);
}

// Without open() the loader stays idle, and loadNow works from that state. The second argument
// decides who owns the block: false leaves it with the loader, true hands it to the caller, who
// frees it with MEM_free.
TEST_F(AsynchLoaderTest, LoadNowAndProvidedPools) {
  writeData({{"a.big", {{"now.bin", Bytes(33, 4)}}}});
  ASSERT_TRUE(AsynchLoader::create(nullptr, 500));
  ASSERT_TRUE(AsynchLoader::loadIndex("data/kova.fat", 300));
  void* kept = AsynchLoader::loadNow("NOW.bin", false, 0);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(kept), static_cast<std::uint8_t*>(kept) + 33), Bytes(33, 4));
  EXPECT_EQ(AsynchLoader::state(), AsynchLoader::kIdle);
  EXPECT_EQ(AsynchLoader::buffer("now.bin"), kept);
  AsynchLoader::releaseBuffer(kept);
  EXPECT_EQ(AsynchLoader::statusEntries(), 0);

  void* mine = AsynchLoader::loadNow("now.bin", true, 0);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(AsynchLoader::statusEntries(), 0);  // the block is the caller's
  EXPECT_TRUE(MEM_free(mine));
  EXPECT_EQ(AsynchLoader::loadNow("absent.bin", false, 0), nullptr);

  // A batch over the caller's memory; loadNow is refused while it holds requests.
  std::vector<std::uint64_t> memory((AsynchLoader::poolBytes(2) + 7) / 8);
  // One byte too few is refused, and the refusal must leave the loader able to open properly on
  // the next line.
  EXPECT_FALSE(AsynchLoader::open(2, memory.data(), AsynchLoader::poolBytes(2) - 1));
  ASSERT_TRUE(AsynchLoader::open(2, memory.data(), AsynchLoader::poolBytes(2)));
  Recorder r;
  ASSERT_NE(AsynchLoader::request("t", "now.bin", 1, 0, Recorder::callback, &r), 0);
  EXPECT_EQ(AsynchLoader::loadNow("now.bin", false, 0), nullptr);
  AsynchLoader::loadAll(nullptr);
  EXPECT_EQ(r.seen.at(0).bytes, Bytes(33, 4));
  // The vector dies with the test body, before TearDown runs, so the batch that lives in it must
  // be closed here.
  AsynchLoader::close();
  EXPECT_EQ(AsynchLoader::state(), AsynchLoader::kIdle);
  EXPECT_EQ(AsynchLoader::statusEntries(), 1);  // the loaded block outlives its batch
}

}  // namespace
