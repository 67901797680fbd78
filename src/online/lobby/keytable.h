// Keyed record tables and sorted views: the containers of the lobby's rooms,
// users, ranks and snapshots and of the buddy roster.
//
// A keyed table is a hash table with chained buckets whose nodes come from
// blocks allocated in advance; keys are integers or texts that point into the
// record itself (names compare without regard to case, blanks and bytes
// outside printable ASCII). A sorted view is an array of slots holding the
// records, which remembers whether anything changed and on request filters
// and sorts them with a stable merge sort. Neither owns the records: the
// caller allocates each one and frees it after removing it from both.
// Slots and nodes never move once allocated, so a slot pointer stays a valid
// handle while the view grows.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr const char* LOBBY_ALLOC_TAG = "System::LOBBY";

struct KeyTable;
struct ListView;
union ListSlot {
  void* record;
  ListSlot* nextFree;
};

using KeyTextCompare = int (*)(const char* a, const char* b);

// Keyed table.
KeyTable* KEYTABLE_create(int nodes, int buckets);
// 1, or -1 when no node can be had. Adding does not look for the key first.
int KEYTABLE_addText(KeyTable* table, const char* key, void* value);
int KEYTABLE_addInt(KeyTable* table, std::int32_t key, void* value);
void* KEYTABLE_findText(KeyTable* table, const char* key);
void* KEYTABLE_findInt(KeyTable* table, std::int32_t key);
// Unlinks the entry and returns its value (null when absent).
void* KEYTABLE_removeText(KeyTable* table, const char* key);
void* KEYTABLE_removeInt(KeyTable* table, std::int32_t key);
// Unlinks one entry and returns its value; null when empty.
void* KEYTABLE_takeAny(KeyTable* table);
// Frees the node blocks, the buckets and the table (not the records).
void KEYTABLE_free(KeyTable* table);
// Adds a block of n nodes (at least 1) to the free list; n or -1.
int KEYTABLE_grow(KeyTable* table, int n);
std::uint32_t KEYTABLE_hashText(const char* key, const KeyTable* table);
int KEYTABLE_compareText(const char* a, const char* b);
int KEYTABLE_count(const KeyTable* table);
int KEYTABLE_bucketCount(const KeyTable* table);
int KEYTABLE_freeNodes(const KeyTable* table);

// Sorted view. A filter keeps a record when it returns above 0; a comparator
// above 0 puts its first record after its second.
using ListFilter = int (*)(void* user1, void* user2, const void* record);
using ListComparator = int (*)(void* user, std::intptr_t value, const void* a, const void* b);

ListView* LISTVIEW_create(int firstBlock, int base, int percentage);
// The slot holding the record, or null when the view cannot grow.
ListSlot* LISTVIEW_add(ListView* view, void* record);
// Stores a new record in the slot; returns the old one (the caller's to free).
void* LISTVIEW_replace(ListView* view, ListSlot* slot, void* record);
void* LISTVIEW_record(const ListView* view, const ListSlot* slot);
// Removes the slot; its record, or null when the slot is not in the view.
void* LISTVIEW_remove(ListView* view, ListSlot* slot);
// The record of item index (filtered-out items included), else null.
void* LISTVIEW_at(const ListView* view, int index);
void LISTVIEW_setFilter(ListView* view, ListFilter filter, void* user1, void* user2);
void LISTVIEW_setOrder(ListView* view, void* user, std::intptr_t value, ListComparator comparator);
// With a non-zero flag counts a forced refresh; 1 when one is pending.
int LISTVIEW_touch(ListView* view, int flag);
// 0 nothing changed or forced; 1 only a forced refresh (no work); 2 filtered and sorted.
int LISTVIEW_refresh(ListView* view);
void LISTVIEW_setTable(ListView* view, KeyTable* table);
KeyTable* LISTVIEW_table(const ListView* view);
void LISTVIEW_free(ListView* view);
int LISTVIEW_count(const ListView* view);
int LISTVIEW_visible(const ListView* view);
// Slots allocated so far (used and free).
int LISTVIEW_slotCount(const ListView* view);

// Sorts count elements of the given size in place, keeping equal ones in order.
using SortCompare = int (*)(void* context, const void* a, const void* b);
void SORT_mergeStable(void* context, void* elements, int count, int size, SortCompare compare);

// Compares with A-Z folded to lower case; the difference of the first
// differing bytes as signed characters, 0 when equal.
int TEXT_compareNoCase(const char* a, const char* b);
