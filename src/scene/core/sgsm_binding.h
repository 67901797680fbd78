// The scene binding table: the fixed, ordered list of names a compiled scene
// may use, each with the address of a scene variable (g_sceneVars), a render
// method or a load callback. While a scene loads, a hash of the table resolves
// the scene's names; the hash exists from SGSM_buildBindingHash to
// SGSM_freeBindingHash. Main thread only.
#pragma once

#include <cstdint>

namespace SGSM {
struct Binding {
  const char* name;
  void* address;
};
}  // namespace SGSM

constexpr int SGSM_BINDINGS = 1870;

// The table in its fixed order (SGSM_BINDINGS entries).
const SGSM::Binding* SGSM_bindingTable();

// Creates the hash and inserts every entry in table order (a later entry of
// the same name replaces an earlier one). False when the memory cannot be had.
bool SGSM_buildBindingHash();
void SGSM_freeBindingHash();
bool SGSM_bindingHashBuilt();
// The address a name binds to. Names are case-sensitive and compared whole (a
// name that merely shares a hash with a table name does not bind). An unknown
// name, or a lookup without the hash, prints
// "WARNING: couldn't bind '%s' to a variable!\n" and gives null.
void* SGSM_resolveBinding(const char* name);
// The same for a slot of one kind: a variable slot binds only a scene
// variable and a method or callback slot only a function, so that a scene
// cannot have the game call data or write into code. A name of the other kind
// warns as an unknown one does.
void* SGSM_resolveVariable(const char* name);
void* SGSM_resolveFunction(const char* name);
bool SGSM_isBindingFunction(std::int32_t index);
