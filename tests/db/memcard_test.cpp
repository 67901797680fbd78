/*
 * Drives the Memcard state machine as a caller would and checks the files it leaves in a real
 * folder. A test fills the request through aim, starts an operation, then advances time by calling
 * poll with a step in milliseconds; a poll gives one event or null. The bytes themselves move in
 * separate write and read calls between polls, and posts such as acknowledge or close let the
 * sequence go on. The aim call comes before the operation that uses it.
 */
#include "db/memcard.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "save_fixture.h"

namespace {

using savetest::Bytes;
using namespace GUI;

// The events of n polls, one type per poll (0 for none).
std::vector<std::uint32_t> pollTypes(Memcard* card, int n, std::int32_t ms) {
  std::vector<std::uint32_t> types;
  for (int i = 0; i < n; ++i) {
    const MemcardEvent* e = card->poll(ms);
    // A quiet poll is recorded as 0 rather than skipped, so the list has n entries and its
    // positions show at which step an event came.
    types.push_back(e ? e->type : 0);
  }
  return types;
}

class MemcardTest : public savetest::SaveFolderTest {
 protected:
  Memcard* card() {
    Memcard* c = Memcard::get();
    return c;
  }
  // The name is copied into the request's fixed array, cut to fit, but the folder goes in as a
  // bare pointer. The text is therefore stored in the fixture first; callers pass temporaries such
  // as userFolder() + "deeper/" that end with the call.
  void aim(const std::string& folder, const char* name, std::uint32_t size = 0) {
    folderText_ = folder;
    MemcardRequest& r = card()->request();
    std::snprintf(r.name, sizeof r.name, "%s", name);
    r.size = size;
    r.folder = folderText_.c_str();
  }
  // Backs the folder pointer in the request, so it has to stay unchanged until the operation is
  // over. The next aim replaces it and sets the pointer anew.
  std::string folderText_;
};

// With polls 500 ms apart: message 9, ready, write-done until acknowledged,
// a quiet poll while the hold runs out, message 9 again, write finished. The
// write also creates the missing folders.
TEST_F(MemcardTest, WriteSequenceAndHolds) {
  const Bytes image = savetest::pattern(5000, 1);
  aim(userFolder() + "deeper/", "profile0", 5000);
  Memcard* c = card();
  c->beginWrite();
  const MemcardEvent* e = c->poll(500);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, MEMCARD_MESSAGE);
  EXPECT_EQ(e->value, MEMCARD_MESSAGE_SAVING);
  // Read right after the message is raised, so the full hold is left: 1000 ms, or two steps of
  // 500.
  EXPECT_EQ(c->hold(), 1000);
  e = c->poll(500);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, MEMCARD_READY_TO_WRITE);
  EXPECT_TRUE(c->write(image.data(), static_cast<std::int32_t>(image.size())));
  // Polled twice to show that write-done repeats and is not a one-time event; the acknowledge is
  // what ends it.
  EXPECT_EQ(pollTypes(c, 2, 500), (std::vector<std::uint32_t>{MEMCARD_WRITE_DONE, MEMCARD_WRITE_DONE}));
  c->post(MEMCARD_POST_ACKNOWLEDGE);
  EXPECT_EQ(pollTypes(c, 1, 500), (std::vector<std::uint32_t>{0}));  // hold now below 0
  EXPECT_EQ(pollTypes(c, 1, 500), (std::vector<std::uint32_t>{MEMCARD_MESSAGE}));
  e = c->poll(500);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, MEMCARD_WRITE_FINISHED);
  EXPECT_EQ(e->result, MEMCARD_RESULT_OK);
  // The resting states run the last message's hold out and then stay quiet.
  EXPECT_EQ(pollTypes(c, 4, 500), (std::vector<std::uint32_t>{0, 0, 0, 0}));
  // Read after four more polls, 2000 ms, so 30 is where the sequence rests and not a state it
  // passes through.
  EXPECT_EQ(c->state(), 30);
  EXPECT_EQ(savetest::readFile(userFolder() + "deeper/profile0"), image);
}

TEST_F(MemcardTest, RewriteReplacesTheWholeFileAndLeavesNoScratchFile) {
  aim(userFolder(), "roster1");
  Memcard* c = card();
  // The second image is much shorter than the first. If the old file were overwritten in place,
  // 8900 old bytes would remain after the new 100.
  const Bytes first = savetest::pattern(9000, 2), second = savetest::pattern(100, 3);
  c->beginWrite();
  // Written without waiting for the ready event: the write is accepted straight after beginWrite,
  // and the next beginWrite needs no acknowledge of this one.
  EXPECT_TRUE(c->write(first.data(), 9000));
  c->beginWrite();
  EXPECT_TRUE(c->write(second.data(), 100));
  EXPECT_EQ(savetest::readFile(userFolder() + "roster1"), second);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(userFolder()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"roster1"});
}

// A write that fails is reported as failed, and the old file stays whole.
TEST_F(MemcardTest, FailedWriteIsReportedAndKeepsTheOldFile) {
  const Bytes old = savetest::pattern(300, 4);
  ASSERT_TRUE(savetest::writeFile(userFolder() + "career0", old));
  aim(userFolder(), "career0");
  Memcard* c = card();
  // Stands in for the real file writer. It touches no file and reports a full disk, so the failure
  // path runs without filling one.
  MEMCARD_setWriteFunction([](const char*, const void*, std::size_t, int* error) {
    *error = ENOSPC;
    return false;
  });
  c->beginWrite();
  const Bytes image = savetest::pattern(600, 5);
  EXPECT_FALSE(c->write(image.data(), 600));
  EXPECT_EQ(c->lastWriteError(), ENOSPC);
  c->post(MEMCARD_POST_ACKNOWLEDGE);
  const MemcardEvent* e = nullptr;
  // At most ten polls of 400 ms, so a sequence that gets stuck fails the test instead of hanging
  // it. Quiet polls give null, hence the check of e before its type.
  for (int i = 0; i < 10 && !(e && e->type == MEMCARD_WRITE_FINISHED); ++i) e = c->poll(400);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, MEMCARD_WRITE_FINISHED);
  EXPECT_EQ(e->result, MEMCARD_RESULT_FAILED);
  // For a failed write the finish event carries the errno value, the same one lastWriteError
  // gives.
  EXPECT_EQ(e->value, ENOSPC);
  EXPECT_EQ(savetest::readFile(userFolder() + "career0"), old);
}

// A folder that is a regular file cannot be written into, whatever the
// permissions (root's included); the file in its way stays as it was.
TEST_F(MemcardTest, WriterRefusesAFolderItCannotWrite) {
  const std::string blocker = userFolder() + "blocker";
  ASSERT_TRUE(savetest::writeFile(blocker, {1, 2, 3}));
  const Bytes image(50, 7);
  // The first path has the blocker as its direct parent; the second also needs a folder created
  // below it. Both have to end in the same error.
  for (const std::string& path : {blocker + "/profile0", blocker + "/deeper/profile0"}) {
    SCOPED_TRACE(path);
    int error = 0;
    EXPECT_FALSE(MEMCARD_writeFileReplacing(path.c_str(), image.data(), image.size(), &error));
    EXPECT_EQ(error, ENOTDIR);
  }
  EXPECT_EQ(savetest::readFile(blocker), (Bytes{1, 2, 3}));
}

TEST_F(MemcardTest, LoadSequenceReadsAtTheRunningOffset) {
  const Bytes file = savetest::pattern(20000, 6);
  ASSERT_TRUE(savetest::writeFile(userFolder() + "replay2", file));
  aim(userFolder(), "replay2");
  Memcard* c = card();
  ASSERT_TRUE(c->openForLoad());
  EXPECT_EQ(pollTypes(c, 1, 100), (std::vector<std::uint32_t>{MEMCARD_MESSAGE}));
  EXPECT_EQ(pollTypes(c, 1, 100), (std::vector<std::uint32_t>{MEMCARD_LOAD_OPENED}));
  // Split in two parts, 92 and 19908 bytes. Joined, they equal the file only if the second read
  // goes on at offset 92 rather than at the start.
  Bytes head(92), rest(file.size() - 92);
  EXPECT_EQ(c->read(head.data(), 92), 92);
  const MemcardEvent* e = c->poll(100);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, MEMCARD_READ_FINISHED);
  EXPECT_EQ(e->size, 92);
  EXPECT_EQ(c->read(rest.data(), static_cast<std::int32_t>(rest.size())), static_cast<std::int32_t>(rest.size()));
  head.insert(head.end(), rest.begin(), rest.end());
  EXPECT_EQ(head, file);
  c->post(MEMCARD_POST_CLOSE);
  // Checked before the next poll: the post itself closes the file, and 0 means that no handle is
  // open.
  EXPECT_EQ(c->openHandle(), 0);
  std::vector<std::uint32_t> types = pollTypes(c, 20, 100);
  EXPECT_EQ(types.front(), MEMCARD_LOAD_READ_COMPLETE);
  int finished = 0;
  // Adds 1 for a match and 0 otherwise. Twenty polls must show the finish event exactly once, so
  // it does not repeat as write-done does.
  for (std::uint32_t t : types) finished += t == MEMCARD_LOAD_FINISHED;
  EXPECT_EQ(finished, 1);

  // A file that does not open ends the load at once.
  aim(userFolder(), "replay9");
  EXPECT_FALSE(c->openForLoad());
  e = c->poll(100);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, MEMCARD_LOAD_FINISHED);
  EXPECT_EQ(e->result, MEMCARD_RESULT_FAILED);
}

TEST_F(MemcardTest, HeaderReadDeleteAndCheck) {
  ASSERT_TRUE(savetest::writeFile(userFolder() + "profile3", savetest::pattern(200, 8)));
  aim(userFolder(), "profile3");
  Memcard* c = card();
  ASSERT_TRUE(c->openForHeaderRead(1));
  const MemcardEvent* e = c->poll(10);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, MEMCARD_HEADER_OPENED);
  EXPECT_EQ(e->result, MEMCARD_RESULT_OK);
  // The event's value is the handle. Valid handles are negative here, so a test for less than zero
  // must not be taken as a failure.
  const std::int32_t handle = e->value;
  EXPECT_LT(handle, 0);
  Bytes head(92);
  EXPECT_EQ(c->read(head.data(), 92), 92);
  c->post(MEMCARD_POST_CLOSE);
  c->close(handle);  // already closed by the post: harmless
  e = c->poll(10);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, MEMCARD_CLOSED);

  c->remove();
  // Thirty polls of 100 ms let the delete run to its end; the last one being quiet shows that its
  // events have stopped.
  EXPECT_EQ(pollTypes(c, 30, 100).back(), 0u);
  EXPECT_FALSE(std::filesystem::exists(userFolder() + "profile3"));
  c->remove();  // gone now: the delete fails
  const MemcardEvent* last = nullptr;
  // Stops at the first event of any kind, so this also checks that no message comes before the
  // failed result.
  for (int i = 0; i < 30 && !last; ++i) last = c->poll(100);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->type, MEMCARD_DELETE_FINISHED);
  EXPECT_EQ(last->result, MEMCARD_RESULT_FAILED);

  aim(userFolder(), "nothing");
  EXPECT_FALSE(c->openForHeaderRead(1));
  e = c->poll(10);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->result, MEMCARD_RESULT_FAILED);

  c->checkCard();
  EXPECT_EQ(pollTypes(c, 2, 10), (std::vector<std::uint32_t>{MEMCARD_CARD_CHECKED, 0}));
  c->queryFreeSpace();
  e = c->poll(10);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, MEMCARD_FREE_SPACE);
  // The amount itself is not checked, since it depends on the disk the test runs on.
  EXPECT_EQ(e->result, MEMCARD_RESULT_OK);
}

TEST_F(MemcardTest, ListingGivesFilesInNameOrderWithoutFolders) {
  Memcard* c = card();
  aim(userFolder() + "empty/", "");
  std::filesystem::create_directories(userFolder() + "empty");
  c->listFolderFull();
  EXPECT_EQ(pollTypes(c, 1, 10), (std::vector<std::uint32_t>{MEMCARD_FULL_LISTING_DONE}));

  // Created against name order, and beside a folder with a save-like name, so a listing that kept
  // creation order or let folders through would fail.
  ASSERT_TRUE(savetest::writeFile(userFolder() + "roster0", Bytes(10, 1)));
  ASSERT_TRUE(savetest::writeFile(userFolder() + "profile1", Bytes(33, 1)));
  std::filesystem::create_directories(userFolder() + "profile2");
  aim(userFolder(), "");
  c->listFolder();
  std::vector<std::string> names;
  std::vector<std::int32_t> sizes;
  for (int i = 0; i < 10; ++i) {
    const MemcardEvent* e = c->poll(10);
    ASSERT_NE(e, nullptr);
    if (e->type == MEMCARD_LISTING_DONE) break;
    ASSERT_EQ(e->type, MEMCARD_FILE_FOUND);
    // Name and size are copied out before the next poll, so the lists do not depend on how long an
    // event stays valid.
    names.push_back(e->name);
    sizes.push_back(e->size);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"profile1", "roster0"}));
  EXPECT_EQ(sizes, (std::vector<std::int32_t>{33, 10}));

  // The scratch files of writes cut short by a crash (one per save file, and
  // the single name of earlier versions) are not saves: the listing clears
  // them away.
  for (const char* leftover : {".kova-save.roster0.partial", ".kova-save.profile1.partial", ".kova-save.partial"})
    ASSERT_TRUE(savetest::writeFile(userFolder() + leftover, Bytes(7, 1)));
  c->listFolderFull();
  EXPECT_EQ(pollTypes(c, 3, 10),
            (std::vector<std::uint32_t>{MEMCARD_FILE_FOUND, MEMCARD_FILE_FOUND, MEMCARD_FULL_LISTING_DONE}));
  names.clear();
  for (const auto& entry : std::filesystem::directory_iterator(userFolder()))
    names.push_back(entry.path().filename().string());
  // directory_iterator gives entries in no set order, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"empty", "profile1", "profile2", "roster0"}));

  // A folder that does not exist lists nothing.
  aim(userFolder() + "missing/", "");
  c->listFolder();
  EXPECT_EQ(pollTypes(c, 1, 10), (std::vector<std::uint32_t>{MEMCARD_LISTING_DONE}));
}

TEST_F(MemcardTest, MessagesRotateThroughThreeBuffers) {
  const Bytes table = savetest::stringTable({u"zero", u"one %1", u"Loading...", u"three"});
  Memcard* c = card();
  c->setTexts(table.data(), table.size());
  const char16_t* a = c->formatMessage(0);
  const char16_t* b = c->formatMessage(1, u"slot A");
  const char16_t* d = c->formatMessage(3);
  // The texts are compared after all three calls, which shows that none of them overwrote another.
  // The fourth call reuses the first buffer, so a caller can hold three texts at a time.
  EXPECT_EQ(std::u16string(a), u"zero");
  EXPECT_EQ(std::u16string(b), u"one slot A");
  EXPECT_EQ(std::u16string(d), u"three");
  const char16_t* e = c->formatMessage(2);
  EXPECT_EQ(e, a);
  EXPECT_EQ(std::u16string(a), u"Loading...");
  // An index past the four texts gives an empty string and not null, so the result can be used
  // unchecked.
  EXPECT_EQ(std::u16string(c->formatMessage(77)), u"");
  c->setTexts(nullptr, 0);
  EXPECT_EQ(std::u16string(c->formatMessage(0)), u"");
}

}  // namespace
