// Keyed tables and sorted views under random sequences: each input byte is an
// operation on a table of user names (with blanks, case and bytes outside
// printable ASCII, so different texts make one key) and on the view beside
// it. A plain model of what should be there checks every answer.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "online/lobby/keytable.h"
#include "platform/memory.h"

namespace {

struct Record {
  char name[24];
  std::int32_t id;
  ListSlot* slot;
};

// The key a name stands for: printable bytes without blanks, upper-cased.
std::string keyOf(const char* name) {
  std::string k;
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c > 0x20 && c < 0x7F) k += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  return k;
}

int byName(void*, std::intptr_t, const void* a, const void* b) {
  return KEYTABLE_compareText(static_cast<const Record*>(a)->name, static_cast<const Record*>(b)->name);
}
int oddIds(void*, void*, const void* r) { return static_cast<const Record*>(r)->id & 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool heap = MEM_initDefault() > 0 || HEAP_get(0);
  if (!heap) std::abort();
  if (size > 2048) return 0;
  static const char* const stems[] = {"Tavo 10", "tavo10", "TAVO\t10", "Ana", " a n a", "ANA\x7F", "Riko", "ri\xC3" "ko", "", " "};
  KeyTable* table = KEYTABLE_create(data && size ? data[0] % 4 : 0, 3);
  ListView* view = LISTVIEW_create(2, 3, size % 2 ? 50 : 0);
  if (!table || !view) std::abort();
  std::vector<Record*> records;
  std::multimap<std::string, Record*> byKey;
  std::map<std::int32_t, Record*> byId;
  std::int32_t nextId = 0;

  for (std::size_t i = 1; i + 1 < size; i += 2) {
    std::uint8_t op = data[i], arg = data[i + 1];
    const char* stem = stems[arg % 10];
    switch (op % 8) {
      case 0: {  // add a user under his name, if the name is free, and show him
        if (byKey.count(keyOf(stem))) break;
        auto* r = new Record{};
        std::snprintf(r->name, sizeof r->name, "%s", stem);
        r->id = nextId++;
        if (KEYTABLE_addText(table, r->name, r) != 1) std::abort();
        r->slot = LISTVIEW_add(view, r);
        if (!r->slot) std::abort();
        records.push_back(r);
        byKey.emplace(keyOf(stem), r);
        break;
      }
      case 1: {  // find by a name that may differ in case and blanks
        auto* found = static_cast<Record*>(KEYTABLE_findText(table, stem));
        auto it = byKey.find(keyOf(stem));
        if ((found != nullptr) != (it != byKey.end())) std::abort();
        if (found && KEYTABLE_compareText(found->name, stem) != 0) std::abort();
        break;
      }
      case 2: {  // remove by name, from the table and the view
        auto* r = static_cast<Record*>(KEYTABLE_removeText(table, stem));
        auto it = byKey.find(keyOf(stem));
        if ((r != nullptr) != (it != byKey.end())) std::abort();
        if (!r) break;
        byKey.erase(it);
        if (LISTVIEW_remove(view, r->slot) != r) std::abort();
        records.erase(std::find(records.begin(), records.end(), r));
        delete r;
        break;
      }
      case 3: {  // integer keys beside the names
        std::int32_t key = static_cast<std::int8_t>(arg) * 1000003;
        if (byId.count(key)) {
          if (KEYTABLE_findInt(table, key) != byId[key]) std::abort();
          if (KEYTABLE_removeInt(table, key) != byId[key]) std::abort();
          byId.erase(key);
        } else if (!records.empty()) {
          Record* r = records[arg % records.size()];
          if (KEYTABLE_addInt(table, key, r) != 1) std::abort();
          byId[key] = r;
        }
        break;
      }
      case 4:
        LISTVIEW_setOrder(view, nullptr, arg, arg & 1 ? byName : nullptr);
        break;
      case 5:
        LISTVIEW_setFilter(view, arg & 1 ? oddIds : nullptr, nullptr, nullptr);
        break;
      case 6: {
        int r = LISTVIEW_refresh(view);
        if (r < 0 || r > 2) std::abort();
        if (LISTVIEW_visible(view) > LISTVIEW_count(view)) std::abort();
        break;
      }
      default: {
        LISTVIEW_touch(view, arg & 1);
        if (LISTVIEW_at(view, arg) && arg >= LISTVIEW_count(view)) std::abort();
        break;
      }
    }
    if (KEYTABLE_count(table) != static_cast<int>(byKey.size() + byId.size())) std::abort();
    if (LISTVIEW_count(view) != static_cast<int>(records.size())) std::abort();
  }
  // Empty the table the way the lobby does, then free everything.
  while (KEYTABLE_takeAny(table)) {
  }
  if (KEYTABLE_count(table) != 0) std::abort();
  for (Record* r : records) delete r;
  KEYTABLE_free(table);
  LISTVIEW_free(view);
  return 0;
}
