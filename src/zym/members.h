// Member tables: the named members of every script object and display
// object. Open addressing over 2^n slots of {key, value}, keys matched without
// regard to ASCII case; a removed member leaves the "undefKey" tombstone.
#pragma once

#include <cstdint>

#include "zym/value.h"

// The hash of a name: lowered bytes and the terminating NUL, h = h * 33 + c.
std::uint32_t zymNameHash(const char* name);
bool zymNamesEqual(const char* a, const char* b);  // ASCII case ignored

// Allocates 2^exponent empty slots; false when memory ran out.
bool ZYM_membersCreate(ZymMemberTable* table, std::uint32_t exponent);
// Releases every live key and value and frees the slots.
void ZYM_membersDestroy(ZymMemberTable* table);
ZymValue* ZYM_membersFind(const ZymMemberTable* table, const char* name);
// Sets (a null value removes) the member; the table holds the only reference
// to the key it makes. False when the member could not be stored.
bool ZYM_membersSet(ZymMemberTable* table, const char* name, ZymValue* value);
bool ZYM_membersSetKey(ZymMemberTable* table, ZymValue* key, ZymValue* value);
void ZYM_membersRemove(ZymMemberTable* table, const char* name);
// Live slots (keys that are neither empty nor the tombstone), in slot order.
ZymMemberSlot* ZYM_membersFirst(const ZymMemberTable* table);
ZymMemberSlot* ZYM_membersNext(const ZymMemberTable* table, ZymMemberSlot* slot);
std::uint32_t ZYM_membersCapacity(const ZymMemberTable* table);
// The member table of a value (null for scalars, levels and dead values).
ZymMemberTable* ZYM_membersOf(ZymValue* value);
// The text of a key value.
const char* zymKeyText(const ZymValue* key);
