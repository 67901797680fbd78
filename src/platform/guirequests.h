// The menus' requests to the game: a movie asks for data or gives a command
// by a text "name?key=value&key=value". Three name tables answer them: data
// handlers build a reply, command handlers act, 3D handlers draw a custom
// control into a screen rectangle. Handlers register from static
// initialisers (GUI_REGISTER_DATA and its kin) in any library; the sorted
// tables are sorted on the first request after a registration. A library
// whose only use is its registrations must be linked whole.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/kstring.h"

namespace GUI {

// A request split into its name and its pairs. Keys and values point into a
// private copy of the text with NULs at the separators; values are taken as
// they stand (not URL-decoded); a part without "=" has a null value.
class UrlParams {
 public:
  // Beyond these bounds a request is refused (left empty, with a message).
  static constexpr std::size_t MAX_TEXT = 65536;
  static constexpr int MAX_PARAMS = 1024;

  struct Pair {
    const char* key;
    const char* value;  // null for a part without "="
  };

  UrlParams() = default;
  explicit UrlParams(const char* request) { parse(request); }
  UrlParams(const UrlParams&) = delete;
  UrlParams& operator=(const UrlParams&) = delete;
  ~UrlParams() { clear(); }

  // Takes the request's text and splits it; false (and empty) when it is
  // null or over the bounds.
  bool parse(const char* request);
  // Splits the text held: the name ends at the first "?", each part between
  // "?" / "&" separators is a pair. A last "&" with nothing after it makes no
  // pair.
  bool split();
  void clear();

  const char* text() const { return text_.c_str(); }
  const char* name() const { return name_.c_str(); }
  int count() const { return count_; }
  const char* key(int i) const { return i >= 0 && i < count_ ? pairs_[i].key : nullptr; }
  const char* value(int i) const { return i >= 0 && i < count_ ? pairs_[i].value : nullptr; }

  // Lookups by the first key equal to the name, ignoring case.
  bool has(const char* key) const;
  // The value text; null when the key is absent or has no value.
  const char* getString(const char* key) const;
  // The decimal value (leading blanks and a sign accepted), 0 when absent.
  std::int32_t getInt(const char* key) const;
  // The same after the value's first character (as in "$123").
  std::int32_t getIntAfterFirst(const char* key) const;

 private:
  int find(const char* key) const;

  std::string text_;
  std::string name_;
  int count_ = 0;
  Pair* pairs_ = nullptr;  // at the start of block_
  void* block_ = nullptr;  // the pair array, then the split copy of the text
};

using DataHandler = void (*)(System::KovaString& reply, const UrlParams& params);
using CommandHandler = void (*)(const UrlParams& params);
using ThreeDHandler = void (*)(float x0, float y0, float x1, float y1);

constexpr int DATA_TABLE_CAPACITY = 256;
constexpr int COMMAND_TABLE_CAPACITY = 200;
constexpr int THREED_TABLE_CAPACITY = 32;

// Registration: the entry goes at the end of its table; false when the name
// or handler is null. A registration that finds its table full ends the
// program with a message naming the table and the name.
bool registerData(const char* name, DataHandler handler);
bool registerCommand(const char* name, CommandHandler handler);
bool registerThreeD(const char* name, ThreeDHandler handler);
int dataCount();
int commandCount();
int threeDCount();
// The name of entry i (in the table's current order), null beyond the count.
const char* dataName(int i);
const char* commandName(int i);
const char* threeDName(int i);

// A data request: a text without "?" is cut at its first "." (so
// "options.txt" asks for options); the handler's reply, or the empty reply
// for an unknown name.
void dataRequest(const char* text, System::KovaString& reply);
// A command: an argument holding "=" is the request's parameters, any other
// argument a parameter named like the command. Unknown names are ignored.
// True when a handler ran.
bool gameCommand(const char* name, const char* argument);
// Calls every 3D handler whose name equals the type exactly with the
// rectangle; the number called.
int customControl(const char* type, float x0, float y0, float x1, float y1);

// A text with numbered placeholders "{0}", "{1}", ... filled in turn.
class FormatString {
 public:
  FormatString() = default;
  explicit FormatString(const char* text) : text_(text ? text : "") {}

  // Replaces "{n}" (n the number of arguments filled so far) from the start
  // of the text up to the first occurrence that follows a backslash, which
  // stays with all later ones.
  FormatString& arg(const char* text);
  FormatString& arg(std::int32_t value);
  const System::KovaString& str() const { return text_; }
  const char* c_str() const { return text_.c_str(); }
  int filled() const { return filled_; }

 private:
  System::KovaString text_;
  int filled_ = 0;
};

// Registers a handler from a static initialiser.
struct DataRegistration {
  DataRegistration(const char* name, DataHandler handler) { registerData(name, handler); }
};
struct CommandRegistration {
  CommandRegistration(const char* name, CommandHandler handler) { registerCommand(name, handler); }
};
struct ThreeDRegistration {
  ThreeDRegistration(const char* name, ThreeDHandler handler) { registerThreeD(name, handler); }
};

}  // namespace GUI

// One handler may stand under several names, in one file too.
#define GUI_REGISTRATION_JOIN2(a, b) a##b
#define GUI_REGISTRATION_JOIN(a, b) GUI_REGISTRATION_JOIN2(a, b)
#define GUI_REGISTER_DATA(name, handler) \
  static const GUI::DataRegistration GUI_REGISTRATION_JOIN(guiDataRegistration_, __COUNTER__)(name, handler)
#define GUI_REGISTER_COMMAND(name, handler) \
  static const GUI::CommandRegistration GUI_REGISTRATION_JOIN(guiCommandRegistration_, __COUNTER__)(name, handler)
#define GUI_REGISTER_THREED(name, handler) \
  static const GUI::ThreeDRegistration GUI_REGISTRATION_JOIN(guiThreeDRegistration_, __COUNTER__)(name, handler)

// One argument of the formatters: a text or an integer (written in decimal).
struct GuiFormatArg {
  GuiFormatArg(const char* text) : text(text ? text : "") {}
  GuiFormatArg(const System::KovaString& text) : text(text.c_str()) {}
  GuiFormatArg(std::int32_t value);
  std::string text;
};
// Fills "{0}", then "{1}", then "{2}" of the format with the arguments.
System::KovaString GUI_format1(const char* format, const GuiFormatArg& a);
System::KovaString GUI_format2(const char* format, const GuiFormatArg& a, const GuiFormatArg& b);
System::KovaString GUI_format3(const char* format, const GuiFormatArg& a, const GuiFormatArg& b,
                               const GuiFormatArg& c);

// Escapes a reply part in place: "&", "%" and "+" become %26, %25 and %2B
// (each character of the text as it stood, once).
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
