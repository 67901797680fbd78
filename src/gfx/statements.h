// Text settings of loaded objects and of run-time records: statements of
// a name, an equals sign and comma-separated values, ended by semicolons
// ("SetFilterMode=VEXL::FM_POINT;UID;"), and the names and numbers inside them.
//
// The texts come from files: nothing here reads past the end of a text, and a
// value that cannot be read gives a report (VEXL::Report, level 0) and leaves
// the caller's default.
#pragma once

#include <cstdint>
#include <cstring>

namespace VEXL {

// An entry of a name table: a text and its length.
struct NameEntry {
  const char* text;
  std::uint32_t length;
  // Equal lengths and equal texts.
  bool Equals(const char* name, std::uint32_t nameLength) const {
    return length == nameLength && std::memcmp(text, name, length) == 0;
  }
};

// An enum name and its value.
struct NamedValue {
  NameEntry name;
  std::int32_t value;
};

template <std::uint32_t N>
constexpr NamedValue Named(const char (&text)[N], std::int32_t value) {
  return {{text, N - 1}, value};
}

// The value of the name in the table (compared whole); false when absent.
bool FindNamedValue(const NamedValue* table, std::uint32_t count, const char* name, std::int32_t* value);

// One statement of a parsed text: its name and values. The texts
// point into the parsed copy.
struct SpecStatement {
  const char* name;
  std::uint32_t valueCount;
  const char* const* values;
  // The value at index i, or null past the last.
  const char* Value(std::uint32_t i) const { return i < valueCount ? values[i] : nullptr; }
  bool Is(const char* text) const { return std::strcmp(name, text) == 0; }
};

// Numbers of statement values: a whole decimal number ("-12"), a decimal
// number with an optional fraction ("0.5"), a hexadecimal number in the form
// "0x1f". False (nothing stored) for a null text, text that is not such a
// number whole, or a number out of range.
bool ParseDecimal(const char* text, std::int32_t* value);
bool ParseFloat(const char* text, float* value);
bool ParseHex(const char* text, std::uint32_t* value);

// The boolean of a statement value: "true" is 1, anything else 0.
std::uint32_t ParseBoolean(const char* text);

}  // namespace VEXL
