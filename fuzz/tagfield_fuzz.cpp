// Tag-field records from peers: a random record goes through every reader at
// every field value and at every byte, then fields cut from the same input are
// put, merged and deleted in a buffer of exactly its capacity. The input is
// "record", a NUL, then the text the writers use (field, name, format).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "online/lobby/tagfield.h"

namespace {

void readAll(const char* v) {
  TAGFIELD_getInt(v, 1);
  TAGFIELD_getFlags(v, 1);
  TAGFIELD_getAddress(v, 1);
  TAGFIELD_getCode(v, 1);
  TAGFIELD_getTime(v, 1);  // a default of 0 would read the clock: not replayable
  char small[7];
  int n = TAGFIELD_getString(v, small, sizeof small, "d");
  if (n < -1 || n >= static_cast<int>(sizeof small)) std::abort();
  int whole = TAGFIELD_getString(v, nullptr, 0, "d");
  std::vector<char> fit(static_cast<std::size_t>(whole > 0 ? whole + 1 : 1));
  if (whole >= 0 && TAGFIELD_getString(v, fit.data(), static_cast<int>(fit.size()), "d") != whole) std::abort();
  for (int i = 0; i < 4; ++i) TAGFIELD_getListItem(v, small, sizeof small, "d", i, ',');
  std::uint8_t hex[5];
  n = TAGFIELD_getHex(v, hex, sizeof hex);
  if (n > static_cast<int>(sizeof hex)) std::abort();
  TAGFIELD_getHex(v, nullptr, 0);
  std::vector<std::uint8_t> packed(19);
  for (const char* format : {"ll", "l*", "b2w3s#x=a4l", "16sw*", "llllllllllllllll"})
    if (TAGFIELD_unpack(packed.data(), v, static_cast<int>(packed.size()), format) > static_cast<int>(packed.size()))
      std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  std::size_t cut = strnlen(bytes, size);
  std::string record(bytes, cut);
  std::string rest = cut < size ? std::string(bytes + cut + 1, size - cut - 1) : std::string();
  const char* r = record.c_str();

  static const char* const names[] = {"NAME", "A", "PERS", "ADDR", "TIME", "x"};
  for (const char* name : names) readAll(TAGFIELD_find(r, name));
  for (std::size_t i = 0; i < record.size() && i < 512; ++i) readAll(r + i);
  readAll(nullptr);

  // Writers into a buffer of exactly its capacity: the sanitizer sees any byte past it.
  int capacity = static_cast<int>(record.size()) + 1 + static_cast<int>(rest.size() % 64);
  std::vector<char> buffer(static_cast<std::size_t>(capacity));
  std::memcpy(buffer.data(), r, record.size() + 1);
  const std::string before(buffer.data());
  std::string field = rest.substr(0, rest.find('\n'));
  int put = TAGFIELD_put(buffer.data(), capacity, field.c_str());
  if (put < 0 && before != buffer.data()) std::abort();  // refused: unchanged
  TAGFIELD_merge(buffer.data(), capacity, rest.c_str());
  std::string name = field.substr(0, field.find('='));
  TAGFIELD_setString(buffer.data(), capacity, name.c_str(), rest.c_str());
  TAGFIELD_setMasked(buffer.data(), capacity, "PASS", name.c_str(), field.c_str());
  TAGFIELD_setHex(buffer.data(), capacity, "H", data, static_cast<int>(size % 32));
  TAGFIELD_setInt(buffer.data(), capacity, name.c_str(), static_cast<int>(size));
  TAGFIELD_setFlags(buffer.data(), capacity, "F", static_cast<std::uint32_t>(size * 2654435761u));
  TAGFIELD_setCode(buffer.data(), capacity, "C", static_cast<std::uint32_t>(size * 40503u));
  TAGFIELD_setAddress(buffer.data(), capacity, "ADDR", static_cast<std::uint32_t>(size));
  readAll(TAGFIELD_find(buffer.data(), name.c_str()));
  TAGFIELD_delete(buffer.data(), name.c_str());
  if (std::strlen(buffer.data()) >= static_cast<std::size_t>(capacity)) std::abort();
  return 0;
}
