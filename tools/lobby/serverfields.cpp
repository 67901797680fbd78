/*
 * Tag-field texts are copied through zero-filled scratch buffers between C strings and
 * std::string; the name folding and millisecond clock keep no state either.
 */
#include "tools/lobby/serverfields.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <vector>

#include "online/lobby/tagfield.h"

namespace lobbysrv {

std::string lower(std::string s) {
  // tolower is undefined for negative values, which a plain char above 127 can be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::uint64_t steadyMs() {
  // Counts from an arbitrary start, so only differences between readings mean anything.
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

bool field(const char* body, const char* name, std::string* out, int capacity) {
  const char* v = TAGFIELD_find(body, name);
  if (!v) return false;
  // Measures first, so an overlong text is refused whole, not cut, and *out stays untouched: at
  // capacity 64, a need of 65 fails.
  int need = TAGFIELD_getString(v, nullptr, 0, "");
  if (need < 0 || need > capacity) return false;
  std::vector<char> text(static_cast<std::size_t>(capacity) + 1, 0);
  TAGFIELD_getString(v, text.data(), capacity + 1, "");
  *out = text.data();
  return true;
}

std::string setField(std::string record, const char* name, const std::string& value) {
  std::vector<char> buffer(record.size() + value.size() * 2 + 64, 0);
  // The terminator isn't copied; the zero fill supplies it.
  std::memcpy(buffer.data(), record.data(), record.size());
  TAGFIELD_setString(buffer.data(), static_cast<int>(buffer.size()), name, value.c_str());
  return buffer.data();
}

}  // namespace lobbysrv
