// Built-in members of display objects: their properties in user units
// ("_x", "_alpha", "_rotation" ...), the edit-text members, the frame methods
// and attachMovie; the user-property record that keeps position, scale,
// rotation and alpha once a script touches them; and the clip-event handler
// flags that assignments of handler names keep current.
#pragma once

#include <cstdint>

#include "zym/display.h"
#include "zym/value.h"

// A built-in member read (names matched exactly); one reference for the
// caller, or null when the name is no built-in of that kind.
ZymValue* zymDisplayGet(ZymDisplayObject* object, const char* name);
// A built-in assignment (names matched without regard to case); true when
// the assignment was taken.
bool zymDisplaySet(ZymDisplayObject* object, const char* name, ZymValue* value);
// The user-property record (12 floats: x, y, x scale, y scale, -, -,
// rotation, alpha, red, green, blue offsets, visibility), made from the
// transform when missing; null when memory ran out.
float* zymUserProperties(ZymDisplayObject* object);
// Sets user property i and recomposes the transform from the record.
void zymSetUserProperty(ZymDisplayObject* object, int i, float value);
// Releases the cached method values (made again on the next use).
void zymReleaseMethodCache();

// Keeps the handler flags of a sprite or movie (and the mask of a button)
// when a member of a handler name is set or removed.
void zymUpdateHandlerFlags(const char* name, ZymValue* object, bool removal);
