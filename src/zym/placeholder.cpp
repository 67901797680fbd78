/*
 * Splits menu requests into a name and key/value pairs, and builds replies in the same pair
 * syntax. The reply functions differ only in how they turn their key and value into text; each
 * ends in addPair, which separates and escapes. Parsing does not undo that escaping, so an escaped
 * value comes back still escaped. The remaining entry points record their call, do nothing, or
 * keep input words moving.
 */
#include "zym/placeholder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/calllog.h"
#include "platform/inputcmd.h"

namespace {


// Folds only A to Z, so the result does not depend on the locale. The last line demands that both
// texts end together: "key" and "KEY" match, "key" and "key1" do not.
bool equalsNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
}

// Each character is looked at once, so the percent signs it adds are not escaped again. Null gives
// an empty text, and "=" passes unchanged.
std::string escaped(const char* text) {
  std::string out;
  if (!text) return out;
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '&': out += "%26"; break;
      case '%': out += "%25"; break;
      case '+': out += "%2B"; break;
      default: out.push_back(*p);
    }
  }
  return out;
}

void addPair(System::KovaString& reply, const char* key, const char* value) {
  std::string part;
  // The separator depends on what the reply already holds. Adding key "b" with value "x&y" to
  // "a=1" gives "a=1&b=x%26y".
  if (reply.length() > 0) part.push_back('&');
  part += escaped(key);
  part.push_back('=');
  part += escaped(value);
  reply.append(System::KovaString(part.c_str()));
}

std::string indexedKey(const char* key, std::int32_t index) {
  // The longest 32-bit number, "-2147483648", needs 12 bytes with its terminator.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", static_cast<int>(index));
  return std::string(key ? key : "") + digits;
}

std::string decimal(std::int32_t value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
  return digits;
}

}  // namespace

namespace GUI {

bool UrlParams::parse(const char* request) {
  // Clearing first means every refusal below leaves the object empty. The request must therefore
  // not point into this object's own text.
  clear();
  if (!request) return false;
  // Looking one byte past the limit tells an exact fit from an overrun: 65536 bytes are accepted,
  // and 65537 means too long, however long the text really is.
  std::size_t length = strnlen(request, MAX_TEXT + 1);
  if (length > MAX_TEXT) return false;
  const char* end = request + length;
  const char* question = static_cast<const char*>(std::memchr(request, '?', length));
  const char* nameEnd = question ? question : end;
  // Pairs collect in locals and are swapped in at the end, so a refusal halfway leaves no partial
  // list.
  std::vector<std::string> keys, values;
  if (question) {
    const char* p = question + 1;
    while (p < end) {
      const char* amp = static_cast<const char*>(std::memchr(p, '&', static_cast<std::size_t>(end - p)));
      const char* pairEnd = amp ? amp : end;
      // Empty parts are skipped. "SET?a=1&&b&=x" gives three pairs: "a" with "1", "b" with an
      // empty value, and an empty key with "x".
      if (pairEnd > p) {
        if (static_cast<int>(keys.size()) >= MAX_PARAMS) return false;
        // Only the first "=" divides the pair, so "a=b=c" gives the value "b=c".
        const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<std::size_t>(pairEnd - p)));
        keys.emplace_back(p, eq ? eq : pairEnd);
        values.push_back(eq ? std::string(eq + 1, pairEnd) : std::string());
      }
      if (!amp) break;
      p = amp + 1;
    }
  }
  text_.assign(request, length);
  name_.assign(request, nameEnd);
  keys_.swap(keys);
  values_.swap(values);
  return true;
}

void UrlParams::clear() {
  text_.clear();
  name_.clear();
  keys_.clear();
  values_.clear();
}

int UrlParams::find(const char* key) const {
  if (!key) return -1;
  for (int i = 0; i < count(); ++i)
    if (equalsNoCase(keys_[i].c_str(), key)) return i;
  return -1;
}

bool UrlParams::has(const char* key) const { return find(key) >= 0; }

// The pointer belongs to this object and lasts until the next parse or clear. Null means the key
// is absent; a key without a value gives an empty text.
const char* UrlParams::getString(const char* key) const {
  int i = find(key);
  return i >= 0 ? values_[i].c_str() : nullptr;
}

std::int32_t UrlParams::getInt(const char* key) const {
  const char* value = getString(key);
  // Reading stops at the first character that is not a digit, so "12abc" gives 12 and "abc" gives
  // 0.
  return value ? static_cast<std::int32_t>(std::strtol(value, nullptr, 10)) : 0;
}

std::int32_t UrlParams::getIntAfterFirst(const char* key) const {
  const char* value = getString(key);
  // An empty value has no first character to skip; without this test the read would start beyond
  // its terminator.
  if (!value || !*value) return 0;
  return static_cast<std::int32_t>(std::strtol(value + 1, nullptr, 10));
}

}  // namespace GUI

void GUI_loadPreloadedComponents() { calllog::record("GUI_loadPreloadedComponents"); }
// The reply builders escape by themselves, so text passed through here first is escaped twice: "&"
// becomes "%26" and then "%2526".
void GUI_urlEscape(System::KovaString& text) {
  std::string out = escaped(text.c_str());
  text.assign(out.c_str());
}

void GUI_replyAdd(System::KovaString& reply, const System::KovaString& key, const char* value) {
  addPair(reply, key.c_str(), value);
}
void GUI_replyAddStr(System::KovaString& reply, const System::KovaString& key, const System::KovaString& value) {
  addPair(reply, key.c_str(), value.c_str());
}
void GUI_replyAddInt(System::KovaString& reply, const System::KovaString& key, std::int32_t value) {
  addPair(reply, key.c_str(), decimal(value).c_str());
}
void GUI_replyAddNamed(System::KovaString& reply, const char* key, const char* value) { addPair(reply, key, value); }
void GUI_replyAddNamedStr(System::KovaString& reply, const char* key, const System::KovaString& value) {
  addPair(reply, key, value.c_str());
}
void GUI_replyAddNamedInt(System::KovaString& reply, const char* key, std::int32_t value) {
  addPair(reply, key, decimal(value).c_str());
}
// The index joins the key before escaping, so key "item" with index 3 is written as "item3".
void GUI_replyAddIndexed(System::KovaString& reply, std::int32_t index, const char* key, const char* value) {
  addPair(reply, indexedKey(key, index).c_str(), value);
}
void GUI_replyAddIndexedStr(System::KovaString& reply, std::int32_t index, const char* key,
                            const System::KovaString& value) {
  addPair(reply, indexedKey(key, index).c_str(), value.c_str());
}
void GUI_replyAddIndexedInt(System::KovaString& reply, std::int32_t index, const char* key, std::int32_t value) {
  addPair(reply, indexedKey(key, index).c_str(), decimal(value).c_str());
}

void ZYMINTEGRATION_Frame(std::int32_t milliseconds) { calllog::recordf("ZYMINTEGRATION_Frame %d", milliseconds); }
void ZYMINTEGRATION_Init(std::int32_t mode) { calllog::recordf("ZYMINTEGRATION_Init %d", mode); }
void ZYMINTEGRATION_Render(std::int32_t) {}
void ZYMINTEGRATION_Shutdown() { calllog::record("ZYMINTEGRATION_Shutdown"); }
// No movie turns input into events yet, but each new input word is taken and
// released as the menus do, so that the input system goes on fetching records
// (an unreleased word holds the front end's fetches, and the game link then
// stops the sampling).
void ZYMINTEGRATION_Update(std::int32_t) {
  // The second call is made only when the first answers nonzero, so nothing is released unless a
  // word was taken.
  if (INPUTSYS_control(3, nullptr, 0) != 0) INPUTSYS_control(4, nullptr, 0);
}
