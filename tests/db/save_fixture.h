// Shared by the save tests: the heap, a scratch folder, and stand-in tables
// behind the table access of the save files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/scratch.h"
#include "db/savefile.h"
#include "db/memcard.h"
#include "platform/exit.h"
#include "platform/filesys.h"
#include "platform/memory.h"

namespace savetest {

using Bytes = std::vector<std::uint8_t>;

using scratch::pattern;
using scratch::readFile;
using scratch::TempFolder;
using scratch::writeFile;

// Tables that hold their dump image as bytes. A restore takes any image that
// starts with the table's own marker byte, so a section given to the wrong
// table is refused.
struct FakeTable {
  std::string name;
  std::uint8_t marker = 0;
  Bytes image;                   // the dump image by length
  std::uint32_t capacitySize = 0;  // imageSize by capacity
  int restores = 0;
};

class FakeTables {
 public:
  FakeTables() {
    const char* names[] = {"teamplayerlinks", "players", "teams", "specialteamplayers"};
    for (int i = 0; i < 4; ++i) {
      FakeTable& t = tables_[i];
      t.name = names[i];
      t.marker = static_cast<std::uint8_t>(0xA0 + i);
      setImage(i, 40 + 8 * i, 400 + 100 * i);
    }
    current() = this;
    GUI::SaveTableAccess access{&FakeTables::open, &FakeTables::imageSize, &FakeTables::dump, &FakeTables::restore};
    GUI::SAVE_setTableAccess(&access);
  }
  ~FakeTables() {
    GUI::SAVE_setTableAccess(nullptr);
    current() = nullptr;
  }
  FakeTables(const FakeTables&) = delete;
  FakeTables& operator=(const FakeTables&) = delete;

  FakeTable& table(int i) { return tables_[i]; }
  // A dump image of n bytes (marker first) and a capacity image size.
  void setImage(int i, std::size_t n, std::uint32_t capacity) {
    FakeTable& t = tables_[i];
    t.image = pattern(n, static_cast<std::uint32_t>(i + n));
    if (n) t.image[0] = t.marker;
    t.capacitySize = capacity;
  }
  Bytes images() const {
    Bytes all;
    for (const FakeTable& t : tables_) all.insert(all.end(), t.image.begin(), t.image.end());
    return all;
  }

 private:
  static FakeTables*& current() {
    static FakeTables* tables = nullptr;
    return tables;
  }
  static void* open(const char* name) {
    for (FakeTable& t : current()->tables_)
      if (t.name == name) return &t;
    return nullptr;
  }
  static std::uint32_t imageSize(void* table, bool byCapacity) {
    auto* t = static_cast<FakeTable*>(table);
    return byCapacity ? t->capacitySize : static_cast<std::uint32_t>(t->image.size());
  }
  static bool dump(void* table, void* destination, std::uint32_t capacity) {
    auto* t = static_cast<FakeTable*>(table);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(destination) % 4, 0u);
    if (t->image.size() > capacity) return false;
    std::memcpy(destination, t->image.data(), t->image.size());
    return true;
  }
  static bool restore(void* table, const void* source, std::uint32_t length) {
    auto* t = static_cast<FakeTable*>(table);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(source) % 4, 0u);
    const auto* bytes = static_cast<const std::uint8_t*>(source);
    if (length && bytes[0] != t->marker) return false;
    t->image.assign(bytes, bytes + length);
    ++t->restores;
    return true;
  }

  FakeTable tables_[4];
};

// Heap 0 for one test; the heap must be sound when the test ends.
class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(MEM_initDefault(), 0); }
  void TearDown() override {
    EXPECT_TRUE(MEM_checkHeap(0));
    MEM_teardown();
    EXIT_removeHandler(MEM_teardown);
  }
};

// A compiled string table whose ids are the text indexes (no id list).
inline Bytes stringTable(const std::vector<std::u16string>& texts) {
  Bytes b(16 + 16 + 4 * texts.size(), 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[12] = 1;  // one language block
  put32(16, 20);
  put32(20 + 12, static_cast<std::uint32_t>(texts.size()));
  // The block starts at 20: its string offsets at 20 + 16.
  b.resize(20 + 16 + 4 * texts.size(), 0);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::size_t at = b.size();
    put32(20 + 16 + 4 * i, static_cast<std::uint32_t>(at - 20));
    for (char16_t c : texts[i]) {
      b.push_back(static_cast<std::uint8_t>(c));
      b.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
  }
  return b;
}

// Heap 0, the file system and a scratch save folder that the save device
// takes as the user's save folder.
class SaveFolderTest : public HeapTest {
 protected:
  void SetUp() override {
    HeapTest::SetUp();
    FILESYS_init(0, 0);
    ASSERT_FALSE(tmp_.path().empty());
    folder() = tmp_.path();
    GUI::MEMCARD_setSaveFolderSource([] { return folder().c_str(); });
  }
  void TearDown() override {
    GUI::Memcard::destroy();
    GUI::MEMCARD_setSaveFolderSource(nullptr);
    GUI::MEMCARD_setWriteFunction(nullptr);
    FILESYS_shutdown();
    EXIT_removeHandler(FILESYS_shutdown);
    HeapTest::TearDown();
  }
  static std::string& folder() {
    static std::string path;
    return path;
  }
  // The user folder below the save folder, with its separator.
  std::string userFolder() const { return tmp_.path() + "/user/"; }

  TempFolder tmp_;
};

}  // namespace savetest
