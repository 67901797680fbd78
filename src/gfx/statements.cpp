/*
 * Looks names up in constant tables and turns statement values into numbers. A null text counts as
 * a failed lookup, a failed parse or false. The lookup and the number parsers write their result
 * only on success, so a caller can preset a default and ignore the return value.
 */
#include "gfx/statements.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace VEXL {

bool FindNamedValue(const NamedValue* table, std::uint32_t count, const char* name, std::int32_t* value) {
  if (!name) return false;
  const auto length = static_cast<std::uint32_t>(std::strlen(name));
  for (std::uint32_t i = 0; i < count; ++i) {
    if (table[i].name.Equals(name, length)) {
      *value = table[i].value;
      return true;
    }
  }
  return false;
}

bool ParseDecimal(const char* text, std::int32_t* value) {
  if (!text || !*text) return false;
  // strtol reports overflow only through errno and never clears it, so a leftover ERANGE would
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // "12px" stops at the p and fails; the INT32 tests catch 3000000000 where long has 64 bits.
  if (*end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<std::int32_t>(v);
  return true;
}

bool ParseFloat(const char* text, float* value) {
  if (!text || !*text) return false;
  // Decimal only: digits, an optional sign, point and fraction.
  const char* p = text;
  if (*p == '+' || *p == '-') ++p;
  bool digits = false, point = false;
  for (; *p; ++p) {
    if (*p >= '0' && *p <= '9')
      digits = true;
    else if (*p == '.' && !point)
      point = true;
    else
      return false;
  }
  if (!digits) return false;
  // The scan has already refused exponents, "inf" and hexadecimal forms, which strtof would
  // accept.
  const float v = std::strtof(text, nullptr);
  if (!std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool ParseHex(const char* text, std::uint32_t* value) {
  if (!text || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') || !text[2]) return false;
  std::uint64_t v = 0;
  for (const char* p = text + 2; *p; ++p) {
    int d;
    if (*p >= '0' && *p <= '9')
      d = *p - '0';
    else if (*p >= 'a' && *p <= 'f')
      d = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F')
      d = *p - 'A' + 10;
    else
      return false;
    v = v * 16 + static_cast<std::uint64_t>(d);
    // Tested after each digit, so v cannot wrap: "0x100000000" fails at its ninth digit.
    if (v > UINT32_MAX) return false;
  }
  *value = static_cast<std::uint32_t>(v);
  return true;
}

std::uint32_t ParseBoolean(const char* text) { return text && std::strcmp(text, "true") == 0 ? 1 : 0; }

}  // namespace VEXL
