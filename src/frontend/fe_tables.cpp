/*
 * Checks the handler names for clashes and supplies small reply helpers. The check gathers the
 * names of both registered tables, folds them to lower case and sorts them, then looks for repeats
 * within a table and for names common to both. The 16-bit helpers convert to UTF-8 first and pass
 * the result to the ordinary reply builders.
 */
#include "frontend/fe_tables.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace {

std::string folded(const char* name) {
  std::string out(name ? name : "");
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a signed char can hold.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string> foldedSorted(const std::vector<const char*>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const char* n : names) out.push_back(folded(n));
  std::sort(out.begin(), out.end());
  return out;
}

// Needs sorted input, since it compares neighbours only. The look two places back reports a name
// once however often it occurs: "a", "a", "a" gives one text, at the second.
void twice(const std::vector<std::string>& sorted, const char* table, std::vector<std::string>* clashes) {
  for (std::size_t i = 1; i < sorted.size(); ++i)
    if (sorted[i] == sorted[i - 1] && (i < 2 || sorted[i - 2] != sorted[i]))
      clashes->push_back(std::string(table) + ": twice \"" + sorted[i] + "\"");
}

}  // namespace

void SYSTEM_doNothing(const GUI::UrlParams&) {}

std::vector<std::string> FE_nameClashes(const std::vector<const char*>& data,
                                        const std::vector<const char*>& commands) {
  std::vector<std::string> clashes;
  const std::vector<std::string> d = foldedSorted(data), c = foldedSorted(commands);
  twice(d, "data", &clashes);
  twice(c, "command", &clashes);
  std::vector<std::string> both;
  // Both lists must be sorted for this. A name repeated in both comes out repeatedly, so the
  // duplicates are erased before reporting.
  std::set_intersection(d.begin(), d.end(), c.begin(), c.end(), std::back_inserter(both));
  both.erase(std::unique(both.begin(), both.end()), both.end());
  for (const std::string& n : both) clashes.push_back("data and command: \"" + n + "\"");
  return clashes;
}

// Sees only what is registered so far, so it must run after the static initialisers.
std::vector<std::string> FE_tableClashes() {
  std::vector<const char*> data, commands;
  for (int i = 0; i < GUI::dataCount(); ++i) data.push_back(GUI::dataName(i));
  for (int i = 0; i < GUI::commandCount(); ++i) commands.push_back(GUI::commandName(i));
  return FE_nameClashes(data, commands);
}

System::KovaString GUI_wideToUtf8(const char16_t* text) {
  if (!text) return System::KovaString("");
  return System::KovaWString(text).toUtf8();
}

void GUI_replyAddWide(System::KovaString& reply, const System::KovaString& key, const char16_t* value) {
  GUI_replyAddStr(reply, key, GUI_wideToUtf8(value));
}

void GUI_replyAddIndexedWide(System::KovaString& reply, std::int32_t index, const char* key, const char16_t* value) {
  GUI_replyAddIndexedStr(reply, index, key, GUI_wideToUtf8(value));
}

void GUI_replyAddStrIndexed(System::KovaString& reply, std::int32_t index, const System::KovaString& key,
                            const System::KovaString& value) {
  GUI_replyAddIndexedStr(reply, index, key.c_str(), value);
}

void GUI_replyAddUByte(System::KovaString& reply, const System::KovaString& key, std::int32_t value) {
  // Narrowing wraps modulo 256: 300 is sent as 44 and -1 as 255.
  GUI_replyAddInt(reply, key, static_cast<std::int32_t>(static_cast<std::uint8_t>(value)));
}

System::KovaString GUI_prefixText(const char* text, const System::KovaString& string) {
  return System::KovaString(text ? text : "") + string;
}
