/*
 * Plays a text script in place of the browser pages, turning its lines into calls on the game's
 * automation object. The default factory exists only when ZEPH_SCRIPT names a script; its host
 * loads that file in createWindow, and each dispatch reads on to the next valid line, parses it
 * and applies it. Setters pass values to the game, while answers from getters are printed. When
 * the lines run out the host calls Quit once, so a script cannot leave the pages open for ever.
 * setAutomation has to come before dispatch, which does nothing without the object. Results go to
 * the log and, if ZEPH_RESULT_FILE is set, to the end of that file.
 */
#include "online/browser/zephscript.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/print.h"
#include "port/utf16.h"

namespace {

// Ties a script word to its method and to the kind of argument ZEPHSCRIPT_parseLine must find
// after it.
struct MethodName {
  const char* name;
  ZephMethod method;
  ZephArgument argument;
};

// Rows are found by name, so their order is free. A new method needs a row here, a ZephMethod
// value and a case in ZEPHSCRIPT_apply.
constexpr MethodName kMethods[] = {
    {"SetIsGameHost", ZephMethod::SetIsGameHost, ZephArgument::Number},
    {"GetLeagues", ZephMethod::GetLeagues, ZephArgument::None},
    {"GetTeams", ZephMethod::GetTeams, ZephArgument::Number},
    {"SetAudioCallback", ZephMethod::SetAudioCallback, ZephArgument::Text},
    {"SetMyPlayerId", ZephMethod::SetMyPlayerId, ZephArgument::Text},
    {"SetOpponentPlayerId", ZephMethod::SetOpponentPlayerId, ZephArgument::Text},
    {"GetPlayerIP", ZephMethod::GetPlayerIP, ZephArgument::None},
    {"SetPeerIP", ZephMethod::SetPeerIP, ZephArgument::Text},
    {"SetPeerLocalIP", ZephMethod::SetPeerLocalIP, ZephArgument::Text},
    {"GetLanguageAsString", ZephMethod::GetLanguageAsString, ZephArgument::None},
    {"GetInstallLanguageAsString", ZephMethod::GetInstallLanguageAsString, ZephArgument::None},
    {"GetMajorVersion", ZephMethod::GetMajorVersion, ZephArgument::None},
    {"GetUserDirectory", ZephMethod::GetUserDirectory, ZephArgument::None},
    {"SetUserName", ZephMethod::SetUserName, ZephArgument::Text},
    {"SetOpponentUserName", ZephMethod::SetOpponentUserName, ZephArgument::Text},
    {"SetTeamId", ZephMethod::SetTeamId, ZephArgument::Number},
    {"SetOpponentTeamId", ZephMethod::SetOpponentTeamId, ZephArgument::Number},
    {"SetLeagueId", ZephMethod::SetLeagueId, ZephArgument::Number},
    {"SetOpponentLeagueId", ZephMethod::SetOpponentLeagueId, ZephArgument::Number},
    {"Play", ZephMethod::Play, ZephArgument::None},
    {"Quit", ZephMethod::Quit, ZephArgument::None},
    {"SetZEPHGameType", ZephMethod::SetZEPHGameType, ZephArgument::Number},
    {"SetIsProPlay", ZephMethod::SetIsProPlay, ZephArgument::Number},
    {"SetHalfLength", ZephMethod::SetHalfLength, ZephArgument::Number},
    {"SetSkill", ZephMethod::SetSkill, ZephArgument::Number},
    {"SetSpeed", ZephMethod::SetSpeed, ZephArgument::Number},
    {"SetInjuries", ZephMethod::SetInjuries, ZephArgument::Number},
    {"SetBookings", ZephMethod::SetBookings, ZephArgument::Number},
};

// Compared with the length in UTF-8 bytes, before decoding.
constexpr std::size_t kMaxText = 1024;

// Decodes one sequence per pass. A stray, cut-off or malformed sequence gives one U+FFFD for its
// first byte, and reading resumes at the byte after it, so good text behind a bad byte survives.
std::u16string fromUtf8(const char* p, std::size_t n) {
  std::u16string out;
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    std::uint32_t code = 0xFFFD;
    // Number of continuation bytes the lead byte announces; 4 stands for a byte that cannot start
    // a sequence.
    std::size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
    if (extra == 0) {
      code = c;
    } else if (extra < 4 && i + extra < n) {
      // The shifted mask keeps the lead byte's data bits, 0x1F for a two-byte sequence. For C3 A9
      // that leaves 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
      code = c & (0x3F >> extra);
      bool ok = true;
      for (std::size_t k = 1; k <= extra; ++k) {
        const unsigned char d = static_cast<unsigned char>(p[i + k]);
        if ((d & 0xC0) != 0x80) ok = false;
        code = (code << 6) | (d & 0x3F);
      }
      // Surrogate values are refused too, since they would put half a pair into the UTF-16 output.
      if (!ok || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
        code = 0xFFFD;
        // Drops the announced length, so only the lead byte is consumed.
        extra = 0;
      }
    } else {
      extra = 0;
    }
    if (code >= 0x10000) {
      // Splits the code into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give D83D
      // and lower ten bits DE00.
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    i += extra + 1;
  }
  return out;
}

std::string toUtf8(const std::u16string& text) { return port::utf16ToUtf8(text.c_str(), text.size()); }

// The carriage return counts as blank, so lines ending in CR LF parse like the others.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The page's audio callback: prints each announcement.
class ScriptPageObject : public Browser::PageObject {
 public:
  bool knowsMethod(const std::u16string& name) const override { return name == u"ShowNewSong"; }
  void call(const std::u16string& name, const std::u16string& argument) override {
    PRINT_alert("ZEPH %s %s\n", toUtf8(name).c_str(), toUtf8(argument).c_str());
  }
};

// Holds the loaded lines and a pointer to the automation object, which it does not delete. One
// dispatch makes at most one call on that object.
class ScriptHost : public Browser::HostObject {
 public:
  explicit ScriptHost(std::string script) : script_(std::move(script)) {}
  void setAutomation(Browser::IGameInterface* object) override { object_ = object; }
  void shutdown() override { lines_.clear(); }
  // The window's name serves only the error message. The file is read whole at this point, so
  // later edits to it have no effect on the run, and reading starts at the first line.
  bool createWindow(const char* name, const char*, int, int, int, int) override {
    std::ifstream in(script_, std::ios::binary);
    if (!in) {
      PRINT_alert("ZEPH: cannot read the script %s for the window %s\n", script_.c_str(), name);
      return false;
    }
    lines_.clear();
    std::string line;
    while (std::getline(in, line)) lines_.push_back(line);
    next_ = 0;
    return true;
  }
  void destroyWindow(const char*) override {}
  // Returns true when it made a call and false when there is no object or nothing is left to do.
  // Blank and refused lines are passed over within the same dispatch, so a typing error costs one
  // message and does not stop the script.
  bool dispatch() override {
    if (!object_) return false;
    while (next_ < lines_.size()) {
      // The index moves on before the call is made; it then equals the line's number counted from
      // 1, as the message prints it.
      const std::string& line = lines_[next_++];
      ZephCall call;
      const ZephLine kind = ZEPHSCRIPT_parseLine(line.data(), line.size(), &call);
      if (kind == ZephLine::Blank) continue;
      if (kind != ZephLine::Call) {
        PRINT_alert("ZEPH: line %zu refused (%s): %.60s\n", next_,
                    kind == ZephLine::Unknown ? "no such method" : "bad argument", line.c_str());
        continue;
      }
      ZEPHSCRIPT_apply(*object_, call);
      return true;
    }
    // The script has ended without a play or quit request: the page quits.
    if (!ended_) {
      // Set ahead of the call, so Quit goes out once even if it leads back into dispatch.
      ended_ = true;
      PRINT_alert("ZEPH: the script ended without Play or Quit; quitting the pages\n");
      object_->Quit();
      return true;
    }
    return false;
  }

 private:
  std::string script_;
  Browser::IGameInterface* object_ = nullptr;
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  bool ended_ = false;
};

// With an empty path the results are only printed.
class ScriptResults : public Browser::ResultsObject {
 public:
  explicit ScriptResults(std::string path) : path_(std::move(path)) {}
  // The second argument is not recorded.
  void submitResult(const std::u16string& text, const std::u16string&) override {
    append("RESULT " + toUtf8(text));
  }
  void reportScore(const std::u16string& localId, std::int32_t score0, const std::u16string& opponentId,
                   std::int32_t score1, std::int32_t ending) override {
    append("SCORE " + toUtf8(localId) + " " + std::to_string(score0) + " " + toUtf8(opponentId) + " " +
           std::to_string(score1) + " " + std::to_string(ending));
  }

 private:
  // Opens and closes the file for each line, so a line is handed to the system at once. Append
  // mode keeps what earlier runs wrote.
  void append(const std::string& line) {
    PRINT_alert("ZEPH %s\n", line.c_str());
    if (path_.empty()) return;
    std::FILE* f = std::fopen(path_.c_str(), "ab");
    if (!f) {
      PRINT_alert("ZEPH: cannot write the result file %s: %s\n", path_.c_str(), std::strerror(errno));
      return;
    }
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
  std::string path_;
};

class ScriptFactory : public Browser::EngineFactory {
 public:
  // A null host stands for no script; an empty variable counts the same as an unset one.
  std::unique_ptr<Browser::HostObject> createHost() override {
    const char* script = std::getenv("ZEPH_SCRIPT");
    if (!script || !*script) return nullptr;
    return std::make_unique<ScriptHost>(script);
  }
  std::unique_ptr<Browser::ResultsObject> createResults() override {
    const char* file = std::getenv("ZEPH_RESULT_FILE");
    return std::make_unique<ScriptResults>(file ? file : "");
  }
  std::unique_ptr<Browser::ThirdObject> createThird() override { return std::make_unique<Browser::ThirdObject>(); }
};

}  // namespace

// Cuts the line at the first '#', line feed or zero byte, trims blanks, then splits off the name
// at the first blank. The cut comes first, so a text argument cannot contain '#'. The output is
// written only when the result is Call.
ZephLine ZEPHSCRIPT_parseLine(const char* line, std::size_t length, ZephCall* out) {
  std::size_t end = 0;
  while (end < length && line[end] != '#' && line[end] != '\n' && line[end] != '\0') ++end;
  std::size_t begin = 0;
  while (begin < end && blank(line[begin])) ++begin;
  while (end > begin && blank(line[end - 1])) --end;
  if (begin == end) return ZephLine::Blank;
  std::size_t nameEnd = begin;
  while (nameEnd < end && !blank(line[nameEnd])) ++nameEnd;
  const std::size_t nameLength = nameEnd - begin;
  const MethodName* found = nullptr;
  // Length and bytes must both match, so the name is case-sensitive and a mere prefix of a method
  // does not count.
  for (const MethodName& m : kMethods)
    if (std::strlen(m.name) == nameLength && std::memcmp(m.name, line + begin, nameLength) == 0) found = &m;
  if (!found) return ZephLine::Unknown;
  // Skips exactly one blank: two blanks before a name leave one at its start. Without an argument
  // this equals end, which gives an empty one.
  std::size_t arg = nameEnd < end ? nameEnd + 1 : end;
  ZephCall call;
  call.method = found->method;
  call.kind = found->argument;
  switch (found->argument) {
    case ZephArgument::None:
      // Trailing blanks are gone by now, so anything left after the name is an error: "Play now"
      // is refused.
      if (arg != end) return ZephLine::BadArgument;
      break;
    case ZephArgument::Number: {
      // The copy gives strtoll a terminated string. Eleven characters are just enough for
      // -2147483648, so a longer run of digits is refused before conversion.
      std::string digits(line + arg, end - arg);
      if (digits.empty() || digits.size() > 11) return ZephLine::BadArgument;
      char* stop = nullptr;
      errno = 0;
      const long long value = std::strtoll(digits.c_str(), &stop, 10);
      // strtoll skips leading blanks, hence the separate test of the first character. A lone "-"
      // converts nothing and leaves stop on the sign, so it is refused too; 2147483648 fails the
      // range check.
      if (*stop != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX || blank(digits[0]))
        return ZephLine::BadArgument;
      call.number = static_cast<std::int32_t>(value);
      break;
    }
    // An empty text is accepted, so a setter's name alone on a line clears the value it passes.
    case ZephArgument::Text:
      if (end - arg > kMaxText) return ZephLine::BadArgument;
      call.text = fromUtf8(line + arg, end - arg);
      break;
  }
  // A null output only checks the line.
  if (out) *out = std::move(call);
  return ZephLine::Call;
}

// Trusts the call to come from ZEPHSCRIPT_parseLine: a number method reads only the number and a
// text method only the text, without testing the kind.
void ZEPHSCRIPT_apply(Browser::IGameInterface& o, const ZephCall& c) {
  std::u16string text;
  std::int32_t number = 0;
  const char* getter = nullptr;
  switch (c.method) {
    case ZephMethod::SetIsGameHost: o.SetIsGameHost(c.number); break;
    case ZephMethod::GetLeagues: o.GetLeagues(&text); getter = "GetLeagues"; break;
    case ZephMethod::GetTeams: o.GetTeams(c.number, &text); getter = "GetTeams"; break;
    case ZephMethod::SetAudioCallback:
      // The word "none" passes a null callback; any other text, even an empty one, creates a new
      // page object.
      if (c.text == u"none") {
        o.SetAudioCallback(nullptr);
      } else {
        auto* page = new ScriptPageObject();
        o.SetAudioCallback(page);
        page->release();  // the page lets go of its own reference
      }
      break;
    case ZephMethod::SetMyPlayerId: o.SetMyPlayerId(c.text); break;
    case ZephMethod::SetOpponentPlayerId: o.SetOpponentPlayerId(c.text); break;
    case ZephMethod::GetPlayerIP: o.GetPlayerIP(&text); getter = "GetPlayerIP"; break;
    case ZephMethod::SetPeerIP: o.SetPeerIP(c.text); break;
    case ZephMethod::SetPeerLocalIP: o.SetPeerLocalIP(c.text); break;
    case ZephMethod::GetLanguageAsString: o.GetLanguageAsString(&text); getter = "GetLanguageAsString"; break;
    case ZephMethod::GetInstallLanguageAsString:
      o.GetInstallLanguageAsString(&text);
      getter = "GetInstallLanguageAsString";
      break;
    case ZephMethod::GetMajorVersion:
      o.GetMajorVersion(&number);
      text = fromUtf8(std::to_string(number).c_str(), std::to_string(number).size());
      getter = "GetMajorVersion";
      break;
    case ZephMethod::GetUserDirectory: o.GetUserDirectory(&text); getter = "GetUserDirectory"; break;
    case ZephMethod::SetUserName: o.SetUserName(c.text); break;
    case ZephMethod::SetOpponentUserName: o.SetOpponentUserName(c.text); break;
    case ZephMethod::SetTeamId: o.SetTeamId(c.number); break;
    case ZephMethod::SetOpponentTeamId: o.SetOpponentTeamId(c.number); break;
    case ZephMethod::SetLeagueId: o.SetLeagueId(c.number); break;
    case ZephMethod::SetOpponentLeagueId: o.SetOpponentLeagueId(c.number); break;
    case ZephMethod::Play: o.Play(); break;
    case ZephMethod::Quit: o.Quit(); break;
    case ZephMethod::SetZEPHGameType: o.SetZEPHGameType(c.number); break;
    case ZephMethod::SetIsProPlay: o.SetIsProPlay(c.number); break;
    case ZephMethod::SetHalfLength: o.SetHalfLength(c.number); break;
    case ZephMethod::SetSkill: o.SetSkill(c.number); break;
    case ZephMethod::SetSpeed: o.SetSpeed(c.number); break;
    case ZephMethod::SetInjuries: o.SetInjuries(c.number); break;
    case ZephMethod::SetBookings: o.SetBookings(c.number); break;
  }
  // Only getters set this name, so setters print nothing here.
  if (getter) PRINT_alert("ZEPH %s = '%s'\n", getter, toUtf8(text).c_str());
}

Browser::EngineFactory* ZEPHSCRIPT_defaultFactory() {
  const char* script = std::getenv("ZEPH_SCRIPT");
  if (!script || !*script) return nullptr;
  // Built on first use and kept until the process ends; the caller gets a borrowed pointer.
  static ScriptFactory factory;
  return &factory;
}
