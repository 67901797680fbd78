// Filling the numbered placeholders "{0}", "{1}", ... of a string, shared by
// the string formatter and the menus' format strings.
#pragma once

#include "platform/kstring.h"

namespace System {

// Replaces every "{index}" of text by with, from the start up to the first
// one that follows a backslash (that one and all later ones stay).
void fillPlaceholder(KovaString& text, int index, const KovaString& with);

}  // namespace System
