/*
 * Turns text requests of the form name?key=value&key=value into handler calls, and builds replies
 * and formatted strings in return. Registration fills three name tables. dataRequest and
 * gameCommand parse their text into a UrlParams, look up its name by binary search and call the
 * handler, while customControl scans its table directly by type. A data handler gets the reply
 * string to fill, and the GUI_replyAdd functions append escaped pairs to such a string through
 * addPair.
 */
#include "platform/guirequests.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/kstring_fill.h"
#include "platform/print.h"

namespace {

// Folds only ASCII letters, whatever the locale. Going through unsigned char keeps bytes from 0x80
// up positive, so they sort after ASCII.
int lowerByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u;
}

// Stops at the first difference or at the shared terminator, so a prefix sorts first: "ab" against
// "abc" gives 0 - 99.
int compareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int x = lowerByte(*a), y = lowerByte(*b);
    if (x != y || x == 0) return x - y;
  }
}

// Escapes "&", which would end a pair, and the escape characters "%" and "+". "=" passes
// unchanged; split cuts a pair at its first "=", so a value may contain more. A null text adds
// nothing.
void escapeInto(std::string& out, const char* text) {
  if (!text) return;
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '&': out += "%26"; break;
      case '%': out += "%25"; break;
      case '+': out += "%2B"; break;
      default: out.push_back(*p);
    }
  }
}

// Writes the separator only when the reply already holds text, so a reply never starts with "&".
// Key "a" with value "x&y" appends a=x%26y; a null value leaves "a=".
void addPair(System::KovaString& reply, const char* key, const char* value) {
  std::string part;
  if (reply.length() > 0) part.push_back('&');
  escapeInto(part, key);
  part.push_back('=');
  escapeInto(part, value);
  reply.append(System::KovaString(part.c_str()));
}

// The longest result, -2147483648, takes 11 characters and a terminator, which fits in 16.
std::string decimal(std::int32_t value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
  return digits;
}

std::string indexedKey(const char* key, std::int32_t index) { return std::string(key ? key : "") + decimal(index); }

// A name table: entries in registration order until the first request after
// a registration sorts them.
template <typename Handler, int Capacity>
struct Table {
  // Only the name's pointer is kept, so the string must outlive the table.
  struct Entry {
    const char* name;
    Handler handler;
  };
  Entry entries[Capacity];
  int count;
  // The value of count at the last sort. Entries are only ever added, so a difference from count
  // is enough to show that a new sort is due.
  int sortedCount;
  const char* what;

  // A full table is a fault of the build, not of the data: the program stops
  // (registrations run before main, so this stops the start-up).
  bool add(const char* name, Handler handler) {
    if (!name || !handler) return false;
    if (count >= Capacity)
      PRINT_fatal("the %s table is full (%d names): \"%s\" cannot be registered\n", what, Capacity, name);
    entries[count++] = {name, handler};
    return true;
  }

  // Must run before any binary search. It moves entries, so an index taken earlier may name
  // another entry afterwards; equal names keep their registration order.
  void sortIfChanged() {
    if (count == sortedCount) return;
    std::stable_sort(entries, entries + count,
                     [](const Entry& a, const Entry& b) { return compareNoCase(a.name, b.name) < 0; });
    sortedCount = count;
  }

  // Among names equal but for case, the entry returned is the one a midpoint reaches first, not
  // necessarily the first registered.
  Handler find(const char* name) {
    sortIfChanged();
    int lo = 0, hi = count - 1;
    while (lo <= hi) {
      const int mid = lo + (hi - lo) / 2;
      const int c = compareNoCase(entries[mid].name, name);
      if (c == 0) return entries[mid].handler;
      if (c < 0)
        lo = mid + 1;
      else
        hi = mid - 1;
    }
    return nullptr;
  }
};

// Zero-initialised before any static initialiser runs, so registrations from
// other files may come in any order.
Table<GUI::DataHandler, GUI::DATA_TABLE_CAPACITY> g_data;
Table<GUI::CommandHandler, GUI::COMMAND_TABLE_CAPACITY> g_commands;
Table<GUI::ThreeDHandler, GUI::THREED_TABLE_CAPACITY> g_threeD;

}  // namespace

namespace GUI {

bool UrlParams::parse(const char* request) {
  clear();
  if (!request) return false;
  // The scan stops one byte past the limit, which is enough to tell an overlong text without
  // walking all of it.
  const std::size_t length = strnlen(request, MAX_TEXT + 1);
  if (length > MAX_TEXT) {
    PRINT_print(0, "GUI: a request of more than %zu bytes is refused\n", MAX_TEXT);
    return false;
  }
  text_.assign(request, length);
  return split();
}

// Rebuilds the name and pairs from text_, which stays whole because the cutting is done on a copy.
// Without a "?" the whole text is the name and there are no pairs.
bool UrlParams::split() {
  std::free(block_);
  block_ = nullptr;
  pairs_ = nullptr;
  count_ = 0;
  const std::size_t length = text_.size();
  const std::size_t question = text_.find('?');
  if (question == std::string::npos) {
    name_ = text_;
    return true;
  }
  // One pair, and one more for every "&" followed by another character.
  std::size_t pairs = 1;
  // A trailing "&" opens no pair: "a?x=1&" counts 1, while "a?x=1&&y" counts 3, the middle one
  // with an empty key. "a?" still counts 1.
  for (std::size_t i = question + 1; i + 1 < length; ++i)
    if (text_[i] == '&') ++pairs;
  if (pairs > static_cast<std::size_t>(MAX_PARAMS)) {
    PRINT_print(0, "GUI: a request of more than %d pairs is refused\n", MAX_PARAMS);
    text_.clear();
    name_.clear();
    return false;
  }
  // One block holds the Pair array, first for its alignment, and then the text the pairs point
  // into, so a single free releases both. The extra byte is for the terminator.
  block_ = std::malloc(pairs * sizeof(Pair) + length + 1);
  if (!block_) throw std::bad_alloc();
  pairs_ = static_cast<Pair*>(block_);
  char* copy = static_cast<char*>(block_) + pairs * sizeof(Pair);
  std::memcpy(copy, text_.data(), length);
  copy[length] = 0;
  name_.assign(text_, 0, question);
  char* p = copy + question + 1;
  char* const end = copy + length;
  copy[question] = 0;
  for (std::size_t i = 0; i < pairs; ++i) {
    // For the last part this is end itself, and the zero written there lands on the copy's
    // terminator.
    char* partEnd = std::find(p, end, '&');
    *partEnd = 0;
    // Only the first "=" splits, so "k=a=b" has the value "a=b".
    char* eq = std::find(p, partEnd, '=');
    if (eq != partEnd) {
      *eq = 0;
      pairs_[i] = {p, eq + 1};
    } else {
      // A key without "=" gets a null value, whereas "k=" gets an empty one.
      pairs_[i] = {p, nullptr};
    }
    p = partEnd < end ? partEnd + 1 : end;
  }
  // Set only once the pairs are filled, so a failed allocation leaves the count at 0.
  count_ = static_cast<int>(pairs);
  return true;
}

void UrlParams::clear() {
  std::free(block_);
  block_ = nullptr;
  pairs_ = nullptr;
  count_ = 0;
  text_.clear();
  name_.clear();
}

// Ignores case; when a key is repeated, the first pair wins.
int UrlParams::find(const char* key) const {
  if (!key) return -1;
  for (int i = 0; i < count_; ++i)
    if (compareNoCase(pairs_[i].key, key) == 0) return i;
  return -1;
}

bool UrlParams::has(const char* key) const { return find(key) >= 0; }

// Null means either that the key is absent or that it came without "="; has tells the two apart.
// The pointer leads into block_ and dies with the next parse or clear.
const char* UrlParams::getString(const char* key) const {
  const int i = find(key);
  return i >= 0 ? pairs_[i].value : nullptr;
}

// Reads leading digits as strtol does: "12abc" gives 12, and a missing key or a text without a
// number gives 0.
std::int32_t UrlParams::getInt(const char* key) const {
  const char* value = getString(key);
  return value ? static_cast<std::int32_t>(std::strtol(value, nullptr, 10)) : 0;
}

// Skips one character whatever it is, so "x12" gives 12 but "12" gives 2. The test for an empty
// value keeps the read from starting past the terminator.
std::int32_t UrlParams::getIntAfterFirst(const char* key) const {
  const char* value = getString(key);
  if (!value || !*value) return 0;
  return static_cast<std::int32_t>(std::strtol(value + 1, nullptr, 10));
}

bool registerData(const char* name, DataHandler handler) {
  // Set before add, which prints it when the table is full; until then the zero-initialised table
  // has a null here.
  g_data.what = "data";
  return g_data.add(name, handler);
}
bool registerCommand(const char* name, CommandHandler handler) {
  g_commands.what = "command";
  return g_commands.add(name, handler);
}
bool registerThreeD(const char* name, ThreeDHandler handler) {
  g_threeD.what = "3D";
  return g_threeD.add(name, handler);
}
int dataCount() { return g_data.count; }
int commandCount() { return g_commands.count; }
int threeDCount() { return g_threeD.count; }
// The index follows the table's current order, which the first lookup after a registration may
// change.
const char* dataName(int i) { return i >= 0 && i < g_data.count ? g_data.entries[i].name : nullptr; }
const char* commandName(int i) { return i >= 0 && i < g_commands.count ? g_commands.entries[i].name : nullptr; }
const char* threeDName(int i) { return i >= 0 && i < g_threeD.count ? g_threeD.entries[i].name : nullptr; }

void dataRequest(const char* text, System::KovaString& reply) {
  reply.assign("");
  if (!text) return;
  // Keeps one byte beyond the limit, so an overlong text still measures as too long instead of
  // passing as a shortened request.
  std::string request(text, strnlen(text, UrlParams::MAX_TEXT + 1));
  if (request.find('?') == std::string::npos) {
    const std::size_t dot = request.find('.');
    // Without parameters, only the part before the first dot names the handler: "shop.gold" asks
    // for "shop". With a "?" present, dots stay, as in "shop?x=1.5".
    if (dot != std::string::npos) request.resize(dot);
  }
  UrlParams params(request.c_str());
  if (DataHandler handler = g_data.find(params.name())) handler(reply, params);
}

// A bare argument is passed under the command's own name: "buy" with "5" becomes "buy?buy=5",
// while "item=5" becomes "buy?item=5". The result tells only whether a handler was found.
bool gameCommand(const char* name, const char* argument) {
  if (!name) return false;
  const char* arg = argument ? argument : "";
  std::string request = name;
  request += '?';
  if (!std::strchr(arg, '=')) {
    request += name;
    request += '=';
  }
  request += arg;
  UrlParams params(request.c_str());
  CommandHandler handler = g_commands.find(params.name());
  if (!handler) return false;
  handler(params);
  return true;
}

// Calls every entry whose name matches exactly, case included, in registration order, since this
// table is never sorted. Returns how many were called.
int customControl(const char* type, float x0, float y0, float x1, float y1) {
  if (!type) return 0;
  int called = 0;
  for (int i = 0; i < g_threeD.count; ++i)
    if (std::strcmp(g_threeD.entries[i].name, type) == 0) {
      g_threeD.entries[i].handler(x0, y0, x1, y1);
      ++called;
    }
  return called;
}

// filled_ tells fillPlaceholder how many arguments went before, so chained calls must come in
// argument order. Null counts as an empty argument.
FormatString& FormatString::arg(const char* text) {
  System::fillPlaceholder(text_, filled_, System::KovaString(text ? text : ""));
  ++filled_;
  return *this;
}

FormatString& FormatString::arg(std::int32_t value) { return arg(decimal(value).c_str()); }

}  // namespace GUI

// Numbers become text here, so the GUI_format functions handle only strings.
GuiFormatArg::GuiFormatArg(std::int32_t value) : text(decimal(value)) {}

System::KovaString GUI_format1(const char* format, const GuiFormatArg& a) {
  return GUI::FormatString(format).arg(a.text.c_str()).str();
}
System::KovaString GUI_format2(const char* format, const GuiFormatArg& a, const GuiFormatArg& b) {
  return GUI::FormatString(format).arg(a.text.c_str()).arg(b.text.c_str()).str();
}
System::KovaString GUI_format3(const char* format, const GuiFormatArg& a, const GuiFormatArg& b,
                               const GuiFormatArg& c) {
  return GUI::FormatString(format).arg(a.text.c_str()).arg(b.text.c_str()).arg(c.text.c_str()).str();
}

// Not for values bound for the GUI_replyAdd functions, which escape by themselves: a second pass
// turns "%26" into "%2526".
void GUI_urlEscape(System::KovaString& text) {
  std::string out;
  escapeInto(out, text.c_str());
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
// The index goes after the key: key "name" with index 2 and value "x" appends name2=x.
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
