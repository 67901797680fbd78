// The lobby's small modules at the sizes the online screens meet: tag-field
// finds and puts on a 2 KB record, keyed-table adds and finds with 5,000 user
// names, and MD5 throughput in MB/s.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "online/lobby/digest.h"
#include "online/lobby/keytable.h"
#include "online/lobby/tagfield.h"
#include "platform/memory.h"

namespace {

// Times three lobby building blocks apart from each other: tag fields edited in a text record, a
// table keyed by user name, and MD5 over one megabyte. Records, users and lookup names are
// prepared before the timed loops, so the loops hold mostly the calls under test. The table is
// given pointers into the user vector, which therefore must not grow or die while the table is in
// use.
constexpr int kRecordBytes = 2048;
constexpr int kUsers = 5000;

// A record of about 2 KB: 80 fields of mixed kinds, as a lobby reply holds.
std::vector<char> makeRecord() {
  // The 512 spare bytes leave the setters room to lengthen fields in place. Filling stops once the
  // text reaches 2008 characters.
  std::vector<char> r(kRecordBytes + 512, '\0');
  for (int i = 0; std::strlen(r.data()) < kRecordBytes - 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "FIELD%02d", i);
    // The kinds rotate: FIELD00 is a number, FIELD01 a string, FIELD02 an address, FIELD03 a
    // number again.
    if (i % 3 == 0)
      TAGFIELD_setInt(r.data(), static_cast<int>(r.size()), name, i * 977);
    else if (i % 3 == 1)
      TAGFIELD_setString(r.data(), static_cast<int>(r.size()), name, "a value with blanks");
    else
      TAGFIELD_setAddress(r.data(), static_cast<int>(r.size()), name, 0x0A000000u + i);
  }
  return r;
}

void BM_TagFieldFind(benchmark::State& state) {
  std::vector<char> r = makeRecord();
  int n = 0;
  for (auto _ : state) {
    char name[16];
    // Cycles through the first 60 names, so the finds reach different depths of the record and two
    // of three land on a field not written as a number.
    std::snprintf(name, sizeof name, "FIELD%02d", n++ % 60);
    benchmark::DoNotOptimize(TAGFIELD_getInt(TAGFIELD_find(r.data(), name), 0));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TagFieldFind);

void BM_TagFieldPut(benchmark::State& state) {
  std::vector<char> r = makeRecord();
  int n = 0;
  for (auto _ : state) {
    char name[16];
    std::snprintf(name, sizeof name, "FIELD%02d", n % 60);
    // Alternating lengths: every put moves the record's tail.
    benchmark::DoNotOptimize(TAGFIELD_setInt(r.data(), static_cast<int>(r.size()), name, (n++ & 1) ? 7 : 70000));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TagFieldPut);

struct User {
  char name[32];
};

std::vector<User> makeUsers() {
  std::vector<User> users(kUsers);
  // The letter cycles through the alphabet: user 27 is "Player 27_b".
  for (int i = 0; i < kUsers; ++i) std::snprintf(users[i].name, sizeof users[i].name, "Player %d_%c", i, 'a' + i % 26);
  return users;
}

void BM_KeyTableAdd(benchmark::State& state) {
  MEM_initDefault();
  std::vector<User> users = makeUsers();
  for (auto _ : state) {
    // Creating and freeing the table are inside the timed loop, so their cost is spread over the
    // 5,000 adds.
    KeyTable* t = KEYTABLE_create(1, 1024);
    for (User& u : users) KEYTABLE_addText(t, u.name, &u);
    KEYTABLE_free(t);
  }
  state.SetItemsProcessed(state.iterations() * kUsers);
}
BENCHMARK(BM_KeyTableAdd);

void BM_KeyTableFind(benchmark::State& state) {
  MEM_initDefault();
  std::vector<User> users = makeUsers();
  KeyTable* t = KEYTABLE_create(1, 1024);
  for (User& u : users) KEYTABLE_addText(t, u.name, &u);
  // Looked up as another client would type them: other case, blanks dropped.
  std::vector<std::string> asked;
  for (const User& u : users) {
    std::string s;
    // "Player 27_b" is asked for as "PLAYER27_B"; 32 is the distance between lower and upper case
    // in ASCII.
    for (const char* p = u.name; *p; ++p)
      if (*p != ' ') s += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
    asked.push_back(s);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(KEYTABLE_findText(t, asked[i].c_str()));
    i = (i + 1) % asked.size();
  }
  state.SetItemsProcessed(state.iterations());
  KEYTABLE_free(t);
}
BENCHMARK(BM_KeyTableFind);

void BM_MD5(benchmark::State& state) {
  std::vector<std::uint8_t> data(1 << 20);
  // i * 131 alone repeats every 256 bytes; adding i >> 8 makes neighbouring blocks differ.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
  for (auto _ : state) {
    MD5Context ctx;
    // A fresh start for each pass, so every digest covers exactly the one megabyte.
    MD5_init(&ctx);
    MD5_update(&ctx, data.data(), static_cast<int>(data.size()));
    std::uint8_t digest[16];
    MD5_finalHex(&ctx, digest, 16);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_MD5);

}  // namespace

BENCHMARK_MAIN();
