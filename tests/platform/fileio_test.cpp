/*
 * Checks the two layers beneath the file system against real files in a temporary folder. The
 * first tests take the port calls, which turn backslashed paths of any letter case into names on
 * disk, search folders, and open or delete files. The fixture tests then drive the handle table,
 * placed in memory that the test supplies, for disk, mapped and memory files, with their rules on
 * size, seeking and writing. The last test covers the process-wide settings and puts the old ones
 * back. The path tests need a disk that tells upper from lower case.
 */
#include "platform/fileio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "file_fixture.h"
#include "port/fileio.h"

namespace {

using filetest::Bytes;
using filetest::TempFolder;

// ---- path translation and the other port calls ----

TEST(PortPath, BackslashesAndLetterCaseNameOneFile) {
  TempFolder tmp;
  ASSERT_FALSE(tmp.path().empty());
  ASSERT_EQ(mkdir((tmp / "Data").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((tmp / "Data/Cmn").c_str(), 0755), 0);
  ASSERT_TRUE(filetest::writeFile(tmp / "Data/Cmn/INI.big", Bytes{1, 2, 3}));

  struct Case {
    std::string in;
    std::string out;
  };
  // Each part found on disk takes the disk's spelling, while a trailing slash, . and .. are kept
  // and not resolved. So data\.\cmn\..\CMN\ini.big becomes Data/./Cmn/../Cmn/INI.big.
  const Case cases[] = {
      {tmp.path() + "\\Data\\Cmn\\INI.big", tmp / "Data/Cmn/INI.big"},
      {tmp.path() + "\\data\\cmn\\ini.big", tmp / "Data/Cmn/INI.big"},
      {tmp.path() + "/DATA/CMN/ini.BIG", tmp / "Data/Cmn/INI.big"},
      {tmp.path() + "\\data\\cmn\\", tmp / "Data/Cmn/"},
      // A missing file keeps its own name in the folder found for it...
      {tmp.path() + "\\DATA\\cmn\\New.Txt", tmp / "Data/Cmn/New.Txt"},
      // ...and nothing below a missing folder is looked up.
      {tmp.path() + "\\data\\Gone\\cmn\\x", tmp / "Data/Gone/cmn/x"},
      {tmp.path() + "\\data\\.\\cmn\\..\\CMN\\ini.big", tmp / "Data/./Cmn/../Cmn/INI.big"},
      {"", ""},
  };
  for (const auto& c : cases) {
    char out[port::kPathMax];
    ASSERT_TRUE(port::translatePath(c.in.c_str(), out, sizeof out)) << c.in;
    EXPECT_EQ(std::string(out), c.out) << c.in;
  }

  // The translated names open the one file.
  int fd = port::fileOpen((tmp.path() + "\\DATA\\CMN\\Ini.Big").c_str(), false, port::OpenMode::Existing, false);
  // The open was given the untranslated name, so it has to do the lookup itself.
  ASSERT_GE(fd, 0);
  EXPECT_EQ(port::fileSize(fd), 3);
  port::fileClose(fd);
}

TEST(PortPath, RelativePathsAndAmbiguousNames) {
  TempFolder tmp;
  // Neither file is spelled a.txt, the name asked for below, so no exact match can settle the
  // choice.
  ASSERT_TRUE(filetest::writeFile(tmp / "a.TXT", Bytes{1}));
  ASSERT_TRUE(filetest::writeFile(tmp / "A.txt", Bytes{2, 2}));
  char out[port::kPathMax];
  // Of two names that differ only in case, the byte-wise smallest is taken,
  // whatever order the folder lists them in.
  ASSERT_TRUE(port::translatePath((tmp.path() + "\\a.txt").c_str(), out, sizeof out));
  // A is 65 and a is 97, so A.txt comes before a.TXT.
  EXPECT_EQ(std::string(out), tmp / "A.txt");

  // The current directory belongs to the whole process, so it is saved here and put back at the
  // end for the tests that follow.
  char previous[port::kPathMax];
  ASSERT_TRUE(port::getCurrentDirectory(previous, sizeof previous, nullptr));
  ASSERT_TRUE(port::setCurrentDirectory(tmp.path().c_str()));
  ASSERT_TRUE(port::translatePath("A.TXT", out, sizeof out));
  // A relative path stays relative: no folder is put in front, and the ./ of the next case is
  // kept.
  EXPECT_STREQ(out, "A.txt");
  ASSERT_TRUE(port::translatePath(".\\a.Txt", out, sizeof out));
  EXPECT_STREQ(out, "./A.txt");
  ASSERT_TRUE(port::setCurrentDirectory(previous));
}

TEST(PortPath, TooLongAndBadArguments) {
  char small[8];
  // Ten characters and a terminator do not fit in 8 bytes. The output is emptied instead of
  // holding a cut path, which could name another file.
  EXPECT_FALSE(port::translatePath("abcdefghij", small, sizeof small));
  EXPECT_EQ(port::fileError(), ENAMETOOLONG);
  EXPECT_STREQ(small, "");
  // Here the output buffer is large enough, so the refusal comes from the limit on the path
  // itself.
  std::string huge(port::kPathMax + 10, 'x');
  std::vector<char> big(huge.size() + 16);
  EXPECT_FALSE(port::translatePath(huge.c_str(), big.data(), big.size()));
  EXPECT_FALSE(port::translatePath("a", nullptr, 10));

  char cwd[4];
  std::size_t length = 0;
  // The length is reported although the call fails. The test has to run in a folder whose path
  // does not fit in 4 bytes.
  EXPECT_FALSE(port::getCurrentDirectory(cwd, sizeof cwd, &length));
  EXPECT_GT(length, 0u);
}

TEST(PortFind, PatternsMatchWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // A star may stand for nothing, but a question mark needs one character, so i?i.* refuses
  // ii.big. The pattern *.* also takes names without a dot, as on Windows.
  const Case cases[] = {
      {"*", "anything", true},      {"*.*", "noextension", true}, {"*.big", "INI.BIG", true},
      {"*.big", "ini.bigx", false}, {"i?i.*", "ini.big", true},   {"i?i.*", "ii.big", false},
      {"*a*b*", "xxAyyBzz", true},  {"*a*b*", "xxByyAzz", false}, {"", "", true},
      {"abc", "ABC", true},         {"abc", "abcd", false},       {"a*", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(port::matchPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(PortFind, ListsInNameOrderWithAttributes) {
  TempFolder tmp;
  ASSERT_EQ(mkdir((tmp / "Sub").c_str(), 0755), 0);
  // A folder whose name fits the pattern, to show that folders are listed along with files.
  ASSERT_EQ(mkdir((tmp / "Sub/Dir.txt").c_str(), 0755), 0);
  ASSERT_TRUE(filetest::writeFile(tmp / "Sub/b.TXT", Bytes(10)));
  ASSERT_TRUE(filetest::writeFile(tmp / "Sub/a.txt", Bytes(3)));
  ASSERT_TRUE(filetest::writeFile(tmp / "Sub/c.dat", Bytes(1)));

  port::FindData d;
  port::DirectorySearch* s = port::findFirst((tmp.path() + "\\sub\\*.Txt").c_str(), &d);
  ASSERT_NE(s, nullptr);
  // The first match comes from findFirst itself, so the list starts with it and the loop adds the
  // others.
  std::vector<std::string> names{d.name};
  EXPECT_EQ(d.size, 3u);
  EXPECT_EQ(d.attributes & port::kAttrDirectory, 0u);
  while (port::findNext(s, &d)) {
    names.emplace_back(d.name);
    if (names.back() == "Dir.txt") {
      EXPECT_NE(d.attributes & port::kAttrDirectory, 0u);
    }
    if (names.back() == "b.TXT") {
      EXPECT_EQ(d.size, 10u);
    }
  }
  port::findClose(s);
  // The order ignores case: by bytes, Dir.txt would come first, since D is 68 and a is 97. This
  // check also proves that the two conditional checks in the loop were reached.
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.TXT", "Dir.txt"}));

  // No match, a missing folder and a path with no pattern all give null, and then there is no
  // search to close.
  EXPECT_EQ(port::findFirst((tmp.path() + "/Sub/*.none").c_str(), &d), nullptr);
  EXPECT_EQ(port::findFirst((tmp.path() + "/Missing/*").c_str(), &d), nullptr);
  EXPECT_EQ(port::findFirst((tmp.path() + "/Sub/").c_str(), &d), nullptr);
}

TEST(PortMisc, DeleteAndFreeSpace) {
  TempFolder tmp;
  ASSERT_TRUE(filetest::writeFile(tmp / "Gone.bin", Bytes(5)));
  EXPECT_TRUE(port::fileDelete((tmp.path() + "\\gone.BIN").c_str()));
  EXPECT_FALSE(port::fileDelete((tmp.path() + "\\gone.BIN").c_str()));
  EXPECT_EQ(port::fileError(), ENOENT);
  EXPECT_GT(port::freeSpace(tmp.path().c_str()), 0u);
  // A result of 0 can therefore also mean that the path does not exist.
  EXPECT_EQ(port::freeSpace((tmp.path() + "/no/such/folder").c_str()), 0u);
}

TEST(PortOpen, RefusesFoldersAndNonRegularFiles) {
  TempFolder tmp;
  // POSIX lets a folder be opened for reading, so this refusal needs a check of its own.
  EXPECT_LT(port::fileOpen(tmp.path().c_str(), false, port::OpenMode::Existing, false), 0);
  EXPECT_EQ(port::fileError(), EISDIR);
  // A plain open of a pipe for reading waits for a writer, and there is none here, so the call
  // must refuse it without waiting.
  ASSERT_EQ(mkfifo((tmp / "pipe").c_str(), 0600), 0);
  EXPECT_LT(port::fileOpen((tmp / "pipe").c_str(), false, port::OpenMode::Existing, false), 0);
}

// ---- the back-end table ----

class FileioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The division rounds down and the extra unit covers the remainder: with 16-byte units, 1000
    // bytes give 62 + 1 units, or 1008 bytes. Units of max_align_t keep the table aligned. The
    // vector must not be resized after the init, as that could move the table.
    table_.resize(FILEIO_tableBytes(FILEIO_DEFAULT_FILES) / sizeof(std::max_align_t) + 1);
    FILEIO_init(table_.data(), FILEIO_DEFAULT_FILES);
    ASSERT_FALSE(tmp_.path().empty());
  }
  // Closes whatever a test left open, while the table's memory still exists.
  void TearDown() override { FILEIO_closeall(); }

  std::int32_t size(std::int32_t h) {
    std::int32_t s = -1;
    EXPECT_EQ(FILEIO_info(h, nullptr, &s), 1);
    return s;
  }

  TempFolder tmp_;
  std::vector<std::max_align_t> table_;
};

TEST_F(FileioTest, HandlesCountDownFromMinusOneAndTheTableHoldsSixtyFour) {
  std::string path = tmp_.make("f.bin", Bytes(10));
  std::int32_t h[FILEIO_DEFAULT_FILES];
  for (int i = 0; i < FILEIO_DEFAULT_FILES; ++i) {
    ASSERT_TRUE(FILEIO_open(path.c_str(), FILEIO_READONLY, &h[i])) << i;
    // Entry i has handle -1 - i, so 0 is never a handle and can stand for none.
    EXPECT_EQ(h[i], -1 - i);
  }
  std::int32_t extra = 123;
  EXPECT_FALSE(FILEIO_open(path.c_str(), FILEIO_READONLY, &extra));
  EXPECT_EQ(extra, 0);
  // Memory files take entries from the same table as disk files, so a full table refuses them too.
  EXPECT_EQ(FILEIO_openmemory(path.data(), 4, 0, &extra), 0);
  EXPECT_EQ(extra, 0);

  // A freed entry is the next one handed out.
  EXPECT_EQ(FILEIO_close(h[5]), 1);
  EXPECT_EQ(FILEIO_openmemory(path.data(), 4, 0, &extra), 1);
  // Entry 5 was freed, and -1 - 5 = -6.
  EXPECT_EQ(extra, -6);
  EXPECT_TRUE(FILEIO_ismemory(extra));
  EXPECT_FALSE(FILEIO_ismemory(h[0]));
}

TEST_F(FileioTest, CallsOnHandlesNotInUseFailWithBadHandle) {
  std::string path = tmp_.make("f.bin", Bytes(10));
  std::int32_t closed;
  ASSERT_TRUE(FILEIO_open(path.c_str(), FILEIO_READONLY, &closed));
  ASSERT_EQ(FILEIO_close(closed), 1);
  char buffer[4];
  // Covers values that are not negative, a closed entry, one never used, the first past the table
  // at -65, and INT32_MIN, which overflows when negated.
  for (std::int32_t h : {0, 1, closed, -2, -FILEIO_DEFAULT_FILES - 1, INT32_MIN}) {
    // Reset in each round, so the EBADF below cannot be left over from the handle before.
    FILEIO_seterror(0);
    EXPECT_EQ(FILEIO_read(h, buffer, 4), 0) << h;
    EXPECT_EQ(FILEIO_lasterror(), EBADF) << h;
    EXPECT_EQ(FILEIO_write(h, buffer, 4), 0) << h;
    EXPECT_EQ(FILEIO_seek(h, 0), 0) << h;
    EXPECT_EQ(FILEIO_close(h), 0) << h;
    EXPECT_EQ(FILEIO_info(h, nullptr, nullptr), 0) << h;
    EXPECT_EQ(FILEIO_stoptransfer(h), 0) << h;
    EXPECT_EQ(FILEIO_base(h), nullptr) << h;
  }
}

TEST_F(FileioTest, MemoryFileReadsStopAtTheSizeAndSeeksClamp) {
  Bytes data = filetest::pattern(10000);
  std::int32_t h;
  ASSERT_EQ(FILEIO_openmemory(data.data(), 10000, 3, &h), 1);
  EXPECT_EQ(FILEIO_drive(h), 3);
  // The handle works on the caller's own bytes, not on a copy, so they have to outlive its use.
  EXPECT_EQ(FILEIO_base(h), data.data());

  Bytes out(4096, 0xEE);
  ASSERT_EQ(FILEIO_seek(h, 9000), 1);
  EXPECT_EQ(FILEIO_read(h, out.data(), 4096), 1000);
  EXPECT_EQ(0, std::memcmp(out.data(), data.data() + 9000, 1000));
  EXPECT_EQ(out[1000], 0xEE);
  EXPECT_EQ(FILEIO_tell(h), 10000);
  EXPECT_EQ(FILEIO_read(h, out.data(), 10), 0);

  // Seeking outside the file still succeeds: 20000 is pulled back to the end at 10000, and -5 to
  // 0.
  ASSERT_EQ(FILEIO_seek(h, 20000), 1);
  EXPECT_EQ(FILEIO_tell(h), 10000);
  ASSERT_EQ(FILEIO_seek(h, -5), 1);
  EXPECT_EQ(FILEIO_tell(h), 0);

  // A read across several 8 KB units.
  Bytes all(12000);
  // Starts at 0, where the clamped seek above left the pointer, and stops at the size although
  // 12000 bytes were asked for.
  EXPECT_EQ(FILEIO_read(h, all.data(), 12000), 10000);
  EXPECT_EQ(0, std::memcmp(all.data(), data.data(), 10000));
  EXPECT_EQ(FILEIO_cutseek(h, 0), 0);  // not for memory files
}

TEST_F(FileioTest, DiskFilesGrowWhenWrittenPastTheEnd) {
  Bytes data = filetest::pattern(20000);
  std::string path = tmp_.make("grow.bin", data);
  std::int32_t h;
  ASSERT_TRUE(FILEIO_open(path.c_str(), 0, &h));
  EXPECT_EQ(size(h), 20000);
  Bytes back(20000);
  EXPECT_EQ(FILEIO_read(h, back.data(), 30000), 20000);
  EXPECT_EQ(back, data);

  Bytes more = filetest::pattern(100, 2);
  ASSERT_EQ(FILEIO_seek(h, 20000), 1);
  EXPECT_EQ(FILEIO_write(h, more.data(), 100), 100);
  EXPECT_EQ(size(h), 20100);
  EXPECT_EQ(FILEIO_tell(h), 20100);
  // The seek stops at the new end, 20100, so moving the pointer alone neither grows the file nor
  // leaves a gap.
  ASSERT_EQ(FILEIO_seek(h, 50000), 1);
  EXPECT_EQ(FILEIO_tell(h), 20100);
  EXPECT_EQ(FILEIO_close(h), 1);

  Bytes file = filetest::readFile(path);
  ASSERT_EQ(file.size(), 20100u);
  EXPECT_EQ(0, std::memcmp(file.data() + 20000, more.data(), 100));
}

TEST_F(FileioTest, MappedFilesReadAndWriteInPlaceButNeverGrow) {
  Bytes data = filetest::pattern(9000);
  std::string path = tmp_.make("map.bin", data);
  std::int32_t h;
  ASSERT_TRUE(FILEIO_open(path.c_str(), FILEIO_MAPPED, &h));
  auto* base = static_cast<std::uint8_t*>(FILEIO_base(h));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(0, std::memcmp(base, data.data(), 9000));
  std::uint32_t flags = 0;
  EXPECT_EQ(FILEIO_info(h, &flags, nullptr), 1);
  EXPECT_EQ(flags, FILEIO_MAPPED);

  Bytes patch = filetest::pattern(200, 3);
  ASSERT_EQ(FILEIO_seek(h, 8900), 1);
  // From 8900 there is room for 100 bytes before the fixed size of 9000, so half of the patch is
  // dropped and the count says so.
  EXPECT_EQ(FILEIO_write(h, patch.data(), 200), 100);
  EXPECT_EQ(size(h), 9000);
  EXPECT_EQ(0, std::memcmp(base + 8900, patch.data(), 100));
  EXPECT_EQ(FILEIO_cutseek(h, 0), 0);  // not for mapped files
  EXPECT_EQ(FILEIO_close(h), 1);
  Bytes file = filetest::readFile(path);
  ASSERT_EQ(file.size(), 9000u);
  EXPECT_EQ(0, std::memcmp(file.data() + 8900, patch.data(), 100));
}

TEST_F(FileioTest, FailedMappingLeavesTheFileOpenUnmapped) {
  std::string path = tmp_.make("empty.bin", Bytes{});
  std::int32_t h = 0;
  // An empty file cannot be mapped, since POSIX refuses a mapping of length 0. The open reports
  // false but still hands out a handle, so a caller has to look at the handle and not just at the
  // result, and close it.
  EXPECT_FALSE(FILEIO_open(path.c_str(), FILEIO_READONLY | FILEIO_MAPPED, &h));
  ASSERT_EQ(h, -1);
  std::uint32_t flags = 0;
  EXPECT_EQ(FILEIO_info(h, &flags, nullptr), 1);
  EXPECT_EQ(flags, FILEIO_READONLY);
  EXPECT_EQ(FILEIO_base(h), nullptr);
  EXPECT_EQ(FILEIO_close(h), 1);
}

TEST_F(FileioTest, OpenDispositions) {
  std::string existing = tmp_.make("exists.bin", Bytes(50, 7));
  std::string missing = tmp_ / "missing.bin";
  struct Case {
    std::uint32_t flags;
    bool onExisting;  // opens the existing file
    std::int32_t sizeAfter;  // size seen after opening it
    bool onMissing;   // opens (creates) the missing one
  };
  // Create alone insists on a new file, truncate alone on an existing one, and both together
  // accept either and leave it empty.
  const Case cases[] = {
      {0, true, 50, false},
      {FILEIO_READONLY, true, 50, false},
      {FILEIO_CREATE, false, 0, true},
      {FILEIO_CREATE | FILEIO_TRUNCATE, true, 0, true},
      {FILEIO_TRUNCATE, true, 0, false},
  };
  for (const auto& c : cases) {
    // Each case starts from the same state, since earlier ones may have emptied the first file or
    // created the second.
    filetest::writeFile(existing, Bytes(50, 7));
    unlink(missing.c_str());
    std::int32_t h = 0;
    EXPECT_EQ(FILEIO_open(existing.c_str(), c.flags, &h), c.onExisting) << c.flags;
    if (h) {
      EXPECT_EQ(size(h), c.sizeAfter) << c.flags;
      FILEIO_close(h);
    }
    EXPECT_EQ(FILEIO_open(missing.c_str(), c.flags, &h), c.onMissing) << c.flags;
    // Works because a failed open sets the handle to 0. Otherwise it would still hold the one
    // closed above.
    if (h) FILEIO_close(h);
    // Looks at the disk as well, so an open that fails but leaves a new file behind is caught.
    EXPECT_EQ(access(missing.c_str(), F_OK) == 0, c.onMissing) << c.flags;
  }
}

TEST_F(FileioTest, ReadOnlyFilesAreNotWritten) {
  std::string path = tmp_.make("ro.bin", Bytes(100, 1));
  for (std::uint32_t flags : {FILEIO_READONLY, FILEIO_READONLY | FILEIO_MAPPED}) {
    std::int32_t h;
    ASSERT_TRUE(FILEIO_open(path.c_str(), flags, &h));
    Bytes patch(10, 9);
    EXPECT_EQ(FILEIO_write(h, patch.data(), 10), 0);
    FILEIO_close(h);
  }
  EXPECT_EQ(filetest::readFile(path), Bytes(100, 1));
}

TEST_F(FileioTest, RawReadsAreNotCutAtTheSize) {
  Bytes data = filetest::pattern(3000);
  std::string path = tmp_.make("raw.bin", data);
  std::int32_t h;
  ASSERT_TRUE(FILEIO_open(path.c_str(), FILEIO_READONLY | FILEIO_RAW, &h));
  Bytes out(4096);
  // The request runs 1096 bytes past the end. The count and the pointer follow the 3000 bytes that
  // arrived, not the 4096 asked for.
  EXPECT_EQ(FILEIO_read(h, out.data(), 4096), 3000);
  EXPECT_EQ(0, std::memcmp(out.data(), data.data(), 3000));
  EXPECT_EQ(FILEIO_tell(h), 3000);
  FILEIO_close(h);
}

TEST_F(FileioTest, CutSeekEndsTheFileAtThePointer) {
  std::string path = tmp_.make("cut.bin", filetest::pattern(100));
  std::int32_t h;
  ASSERT_TRUE(FILEIO_open(path.c_str(), 0, &h));
  ASSERT_EQ(FILEIO_seek(h, 40), 1);
  // The cut comes first, at the pointer, and the move second. The file shrinks from 100 to 40
  // bytes, and the target 70 is then held to 40.
  EXPECT_EQ(FILEIO_cutseek(h, 70), 1);
  EXPECT_EQ(size(h), 40);
  EXPECT_EQ(FILEIO_tell(h), 40);  // the target lies past the new end
  // The pointer is at 40, so this cut changes nothing, and then it moves to 10. The file keeps its
  // 40 bytes, as the last check shows.
  ASSERT_EQ(FILEIO_cutseek(h, 10), 1);
  EXPECT_EQ(FILEIO_tell(h), 10);
  FILEIO_close(h);
  EXPECT_EQ(filetest::readFile(path).size(), 40u);
}

TEST_F(FileioTest, DeleteFreeSpaceAndDrives) {
  std::string path = tmp_.make("del.bin", Bytes(1));
  // A path with a drive letter and a path to an archive member both give drive 0.
  EXPECT_EQ(FILEIO_drivepath("C:\\data\\x"), 0);
  EXPECT_EQ(FILEIO_drivepath("a.big|b"), 0);
  EXPECT_TRUE(FILEIO_delete(path.c_str()));
  EXPECT_FALSE(FILEIO_delete(path.c_str()));
  EXPECT_GT(FILEIO_freespace(tmp_.path().c_str()), 0u);
}

TEST(FileioSettings, FolderIsNormalisedAndShortBlocksClearFirst) {
  // The settings are shared by the process, so they are read first and restored at the end. The
  // size field is filled in before each call and says how much of the block counts.
  FileSettings saved{};
  saved.size = sizeof saved;
  FILEIO_getsettings(&saved);

  FileSettings s{};
  s.size = sizeof s;
  std::strcpy(s.cacheFolder, "c:\\cache");
  std::strcpy(s.cacheSecondFolder, "d:\\second");
  FILEIO_setsettings(&s);
  FileSettings out{};
  out.size = sizeof out;
  FILEIO_getsettings(&out);
  // The first folder gets a capital drive letter and a closing backslash, the second just the
  // capital.
  EXPECT_STREQ(out.cacheFolder, "C:\\cache\\");
  EXPECT_STREQ(out.cacheSecondFolder, "D:\\second");

  // A block that ends before the folders clears them.
  FileSettings shortBlock{};
  // The size ends right where the first folder begins, so neither folder counts as supplied.
  shortBlock.size = offsetof(FileSettings, cacheFolder);
  FILEIO_setsettings(&shortBlock);
  FILEIO_getsettings(&out);
  EXPECT_STREQ(out.cacheFolder, "");
  EXPECT_STREQ(out.cacheSecondFolder, "");

  FILEIO_setsettings(&saved);
}

}  // namespace
