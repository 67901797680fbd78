// Stand-ins for the front end's menu integration that the shell calls, until
// it exists (the player core is zym/player.h, its host layer
// ZymAuxVEXLKORV/). No menu is shown. Two pieces are real because other code relies
// on their results: the request parser GUI::UrlParams (the options object
// applies its snapshots through it) and the reply builders with their escape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kstring.h"

namespace GUI {

// A request "NAME?key=value&key=value" split into its name and its pairs.
// Keys and values are taken as they stand (not URL-decoded). A request longer than
// MAX_TEXT bytes or with more than MAX_PARAMS pairs is refused (left empty).
class UrlParams {
 public:
  static constexpr std::size_t MAX_TEXT = 65536;
  static constexpr int MAX_PARAMS = 1024;

  UrlParams() = default;
  explicit UrlParams(const char* request) { parse(request); }

  // Splits the request; false (and empty) when it is null or over the bounds.
  bool parse(const char* request);
  void clear();

  const char* text() const { return text_.c_str(); }
  const char* name() const { return name_.c_str(); }
  int count() const { return static_cast<int>(keys_.size()); }
  const char* key(int i) const { return i >= 0 && i < count() ? keys_[i].c_str() : nullptr; }
  const char* value(int i) const { return i >= 0 && i < count() ? values_[i].c_str() : nullptr; }

  // Lookups by the first key equal to the name, ignoring case.
  bool has(const char* key) const;
  const char* getString(const char* key) const;
  // The decimal value (leading blanks and a sign accepted), 0 when absent.
  std::int32_t getInt(const char* key) const;
  // The same after the value's first character (as in "$123").
  std::int32_t getIntAfterFirst(const char* key) const;

 private:
  int find(const char* key) const;

  std::string text_;
  std::string name_;
  std::vector<std::string> keys_;
  std::vector<std::string> values_;
};

}  // namespace GUI

void GUI_loadPreloadedComponents();

// Escapes a reply part in place: "&", "%" and "+" become %26, %25 and %2B.
void GUI_urlEscape(System::KovaString& text);
// Reply builders: "&" (unless the reply is empty), the key, "=", the value;
// key and value escaped. The indexed forms put the decimal index after the key.
void GUI_replyAdd(System::KovaString& reply, const System::KovaString& key, const char* value);
void GUI_replyAddStr(System::KovaString& reply, const System::KovaString& key, const System::KovaString& value);
void GUI_replyAddInt(System::KovaString& reply, const System::KovaString& key, std::int32_t value);
void GUI_replyAddNamed(System::KovaString& reply, const char* key, const char* value);
void GUI_replyAddNamedStr(System::KovaString& reply, const char* key, const System::KovaString& value);
void GUI_replyAddNamedInt(System::KovaString& reply, const char* key, std::int32_t value);
void GUI_replyAddIndexed(System::KovaString& reply, std::int32_t index, const char* key, const char* value);
void GUI_replyAddIndexedStr(System::KovaString& reply, std::int32_t index, const char* key,
                            const System::KovaString& value);
void GUI_replyAddIndexedInt(System::KovaString& reply, std::int32_t index, const char* key, std::int32_t value);

void ZYMINTEGRATION_Frame(std::int32_t milliseconds);
void ZYMINTEGRATION_Init(std::int32_t mode);
void ZYMINTEGRATION_Render(std::int32_t mode);
void ZYMINTEGRATION_Shutdown();
void ZYMINTEGRATION_Update(std::int32_t milliseconds);
