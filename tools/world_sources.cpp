/*
 * Turns the text files of a source folder into checked structures that a generator can use without
 * parsing anything itself. Each text is cut into lines, a line into tokens, and tokens into
 * statements made of a keyword, plain words and key=value pairs. One reader function per file then
 * checks its statements and fills its part of Sources. They all report through one Reader, which
 * keeps the first fault and returns false, so checks chain with || and stop where they fail. Files
 * are loaded so that languages, styles and countries are known before they are referred to.
 */
#include "tools/world_sources.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <set>

#include "tools/fileutil.h"

namespace tools::world {

// Searches in written order, so the first of several equal keys wins: with a=1 a=2 the result is
// 1. The pointer leads into this statement and holds only while its values stay unchanged. Null
// means the key is absent, which differs from a key with an empty text.
const std::string* Statement::find(const std::string& key) const {
  for (const auto& [k, v] : values)
    if (k == key) return &v;
  return nullptr;
}

// Counts the bytes that start a character and skips continuation bytes, whose top two bits are 10.
// The two bytes C3 A9 count as one: C3 & C0 is C0, while A9 & C0 is 80. The text is not checked
// for valid UTF-8.
int utf8Length(const std::string& text) {
  int n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

namespace {

// The carriage return counts as blank, so a file with CRLF line ends leaves no stray character on
// the last token of a line.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits one line into tokens; a token is {text, key (empty for a plain word)}.
struct Token {
  std::string key;
  std::string text;
};

// Appends the tokens of one line to out. On a fault it returns false with the reason but no place,
// because only the caller knows the file and line number; tokens found before the fault stay in
// out.
bool tokenize(const std::string& line, std::vector<Token>* out, std::string* why) {
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i >= line.size()) break;
    Token t;
    std::string text;
    // Both flags last for one token and decide whether '=' still separates key from text. Only the
    // first one outside quotes does: x=1=2 gives key x and text 1=2, and once a quote has been
    // opened a later '=' is ordinary text.
    bool quoted = false, sawEquals = false;
    while (i < line.size() && !isBlank(line[i])) {
      const char c = line[i];
      // A quote may open anywhere in a token and only protects what it encloses. The marks are
      // dropped and the pieces joined, so x="two words" gives key x and text two words, and a"b
      // c"d gives the single word ab cd.
      if (c == '"') {
        quoted = true;
        ++i;
        bool closed = false;
        while (i < line.size()) {
          if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
            text += line[i + 1];
            i += 2;
          } else if (line[i] == '"') {
            closed = true;
            ++i;
            break;
          } else {
            text += line[i++];
          }
        }
        // A quoted text cannot run over the end of its line, since the tokenizer sees one line at
        // a time.
        if (!closed) {
          *why = "a quoted text has no closing quote";
          return false;
        }
      } else if (c == '=' && !quoted && !sawEquals) {
        sawEquals = true;
        // What was gathered so far turns out to be the key, and the text starts afresh behind the
        // '='.
        t.key = text;
        text.clear();
        ++i;
        // An empty key marks a plain word, so a token such as =5 could not be told from the word 5
        // and is refused.
        if (t.key.empty()) {
          *why = "'=' without a name before it";
          return false;
        }
      } else {
        text += c;
        ++i;
      }
    }
    // The text may be empty: x= and x="" both give key x with no text, and "" alone gives an empty
    // plain word. Readers that need content must check for it.
    t.text = text;
    out->push_back(t);
  }
  return true;
}

}  // namespace

// Appends the statements of text to out. With continuations, an indented line adds its tokens to
// the statement above it; without, it begins a statement of its own with indented set, which lets
// a reader treat it as a child of the last unindented one. The name in file is used only for
// messages.
bool parseStatements(const std::string& text, const std::string& file, bool continuations,
                     std::vector<Statement>* out, std::string* error) {
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    // The piece behind the last newline is a line too. It is empty when the text ends in a newline
    // and is then skipped below.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const std::string where = file + ":" + std::to_string(n + 1) + ": ";
    std::size_t first = 0;
    while (first < line.size() && isBlank(line[first])) ++first;
    // Blank lines and comments are skipped but still counted, so reported numbers match the file.
    // They may stand between a statement and its continuation. '#' starts a comment only as the
    // first non-blank character; further on it is ordinary text. A line that gets past here yields
    // at least one token, which the use of tokens[0] below relies on.
    if (first >= line.size() || line[first] == '#') continue;
    std::vector<Token> tokens;
    std::string why;
    if (!tokenize(line, &tokens, &why)) {
      *error = where + why;
      return false;
    }
    const bool indented = first > 0;
    // Index of the first token not yet used: 1 after a keyword has been taken, 0 on a continuation
    // line, whose first token is already a word or a pair.
    std::size_t k = 0;
    if (!(continuations && indented)) {
      if (!tokens[0].key.empty()) {
        *error = where + "a line must begin with a keyword, not " + tokens[0].key + "=";
        return false;
      }
      Statement s;
      s.file = file;
      // Lines count from 1. A statement keeps the line it began on, so a fault in a value on a
      // continuation line is reported at the first line of its statement.
      s.line = static_cast<int>(n + 1);
      s.indented = indented;
      s.keyword = tokens[0].text;
      out->push_back(s);
      k = 1;
    } else if (out->empty()) {
      *error = where + "an indented line continues nothing";
      return false;
    }
    // Either the statement just added or the one being continued. Words and pairs go to separate
    // lists, so how they are mixed on a line is lost and only the order within each list remains.
    Statement& s = out->back();
    for (; k < tokens.size(); ++k) {
      if (tokens[k].key.empty())
        s.words.push_back(tokens[k].text);
      else
        s.values.emplace_back(tokens[k].key, tokens[k].text);
    }
  }
  return true;
}

namespace {

// Reads statements and reports faults with their place.
class Reader {
 public:
  // The message string belongs to the caller and must outlive the reader. It has to be empty at
  // the start, because failText does not replace a message that is already there.
  explicit Reader(std::string* error) : error_(error) {}

  // Messages use the bare file name and leave out the folder. Parse faults are written straight to
  // the error string and already carry file and line.
  bool load(const std::string& folder, const char* name, bool continuations, std::vector<Statement>* out) {
    std::vector<std::uint8_t> bytes;
    std::string why;
    const std::string path = folder + "/" + name;
    if (!readFile(path, &bytes, &why)) return failText(std::string(name) + ": cannot be read (" + why + ")");
    return parseStatements(std::string(bytes.begin(), bytes.end()), name, continuations, out, error_);
  }

  bool fail(const Statement& s, const std::string& what) { return failText(s.where() + ": " + what); }
  // Keeps the first message, which is the most exact one. In readKits a fraction such as 0.2x
  // first fails in integer and then in the general complaint about the form, and only the former
  // is reported. The constant false lets callers return the call itself.
  bool failText(const std::string& what) {
    if (error_->empty()) *error_ = what;
    return false;
  }

  // Integer parsing: decimal, optional '-', within [low, high].
  bool integer(const Statement& s, const std::string& text, const std::string& what, std::int64_t low,
               std::int64_t high, std::int64_t* out) {
    if (text.empty()) return fail(s, what + ": expected a number");
    // Skips the sign. A lone "-" has no digits left and is refused on the next line; a leading '+'
    // fails as a non-digit, and leading zeros are accepted.
    std::size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return fail(s, what + ": expected a number, not \"" + text + "\"");
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') return fail(s, what + ": expected a number, not \"" + text + "\"");
      v = v * 10 + (text[i] - '0');
      // Checked after each digit so that v cannot overflow: before a step it is at most 2^40, and
      // ten times that plus 9 is far below the 64-bit limit. It also caps the size of a number
      // whatever bounds the caller gives.
      if (v > (std::int64_t{1} << 40)) return fail(s, what + ": " + text + " is too large");
    }
    if (text[0] == '-') v = -v;
    if (v < low || v > high)
      return fail(s, what + ": " + text + " lies outside " + std::to_string(low) + ".." + std::to_string(high));
    *out = v;
    return true;
  }
  // The bounds are ints, so a value that passes them fits an int and the cast loses nothing. The
  // output is written only on success.
  bool integer(const Statement& s, const std::string& text, const std::string& what, int low, int high, int* out) {
    std::int64_t v;
    if (!integer(s, text, what, std::int64_t{low}, std::int64_t{high}, &v)) return false;
    *out = static_cast<int>(v);
    return true;
  }
  // Makes a key compulsory. A key that is present with an empty text passes here.
  bool value(const Statement& s, const std::string& key, std::string* out) {
    const std::string* v = s.find(key);
    if (!v) return fail(s, "missing " + key + "=");
    *out = *v;
    return true;
  }
  // Fails when the key is missing as well as when it is no number in range. For an optional value
  // callers ask s.find first and call this only if the key is there.
  bool intValue(const Statement& s, const std::string& key, int low, int high, int* out) {
    std::string text;
    return value(s, key, &text) && integer(s, text, key, low, high, out);
  }
  // Appends to out in written order and keeps duplicates. Numbers before a faulty one have already
  // been added when it returns false.
  bool intList(const Statement& s, const std::string& text, const std::string& what, int low, int high,
               std::vector<int>* out) {
    std::size_t start = 0;
    // The comparison is <= so that an empty text or a trailing comma still yields an empty piece,
    // which integer refuses. For "1,2" start goes 0, 2, 4 and the loop ends; for "1," it reaches
    // 2, the length, and the empty rest is a fault.
    while (start <= text.size()) {
      std::size_t comma = text.find(',', start);
      if (comma == std::string::npos) comma = text.size();
      int v;
      if (!integer(s, text.substr(start, comma - start), what, low, high, &v)) return false;
      out->push_back(v);
      start = comma + 1;
    }
    return true;
  }
  bool range(const Statement& s, const std::string& text, const std::string& what, int low, int high, int* a,
             int* b) {
    // The search starts at the second character so that a leading minus belongs to the first
    // number: -5-10 splits at index 2 into -5 and 10.
    const std::size_t dash = text.find('-', 1);
    if (dash == std::string::npos) return fail(s, what + ": expected <low>-<high>, not \"" + text + "\"");
    if (!integer(s, text.substr(0, dash), what, low, high, a) || !integer(s, text.substr(dash + 1), what, low, high, b))
      return false;
    // Equal ends are allowed, so 4-4 is a range of one value.
    if (*a > *b) return fail(s, what + ": " + text + " runs backwards");
    return true;
  }
  // One name per language under the key <language><suffix>; at most maxChars
  // characters when maxChars > 0.
  bool names(const Statement& s, const std::vector<std::string>& languages, const std::string& suffix,
             int maxChars, Names* out) {
    // Every language must have a text, so later lookups by any of these codes succeed. With an
    // empty suffix the key is the code itself; with suffix 15 the code abc is looked up as abc15.
    // The limit counts characters, not bytes.
    for (const std::string& code : languages) {
      std::string text;
      if (!value(s, code + suffix, &text)) return false;
      if (text.empty()) return fail(s, code + suffix + "= is empty");
      if (maxChars > 0 && utf8Length(text) > maxChars)
        return fail(s, code + suffix + "=\"" + text + "\" is longer than " + std::to_string(maxChars) +
                           " characters");
      (*out)[code] = text;
    }
    return true;
  }
  // Demands exactly count plain words, not none. Callers put it first in their || chain, because
  // the s.words[0] and s.words[1] behind it are valid only once the count is known.
  bool noWords(const Statement& s, std::size_t count) {
    if (s.words.size() != count)
      return fail(s, s.keyword + " takes " + std::to_string(count) + " plain word(s) before its key=value pairs");
    return true;
  }

 private:
  std::string* error_;
};

// Settings may come in any order, each exactly once. The set of seen keywords serves both to
// refuse repeats and to find what is missing at the end.
bool readSettings(Reader& r, const std::vector<Statement>& list, Settings* out) {
  std::set<std::string> seen;
  for (const Statement& s : list) {
    if (!seen.insert(s.keyword).second) return r.fail(s, s.keyword + " is given twice");
    if (s.keyword == "seed") {
      std::int64_t v;
      if (!r.noWords(s, 1) || !r.integer(s, s.words[0], "seed", 0, std::int64_t{1} << 40, &v)) return false;
      out->seed = static_cast<std::uint64_t>(v);
    } else if (s.keyword == "today") {
      if (!r.noWords(s, 3) || !r.integer(s, s.words[0], "day", 1, 31, &out->day) ||
          !r.integer(s, s.words[1], "month", 1, 12, &out->month) ||
          !r.integer(s, s.words[2], "year", 1900, 2100, &out->year))
        return false;
    } else if (s.keyword == "club-squad") {
      // The smallest squad just read is the lower bound for the largest, which works because ||
      // evaluates from left to right. 18 and 25 pass; 25 and 18 fail as outside 25..40.
      if (!r.noWords(s, 2) || !r.integer(s, s.words[0], "smallest squad", 16, 40, &out->clubSquadMin) ||
          !r.integer(s, s.words[1], "largest squad", out->clubSquadMin, 40, &out->clubSquadMax))
        return false;
    } else if (s.keyword == "national-squad") {
      if (!r.noWords(s, 1) || !r.integer(s, s.words[0], "national squad", 16, 40, &out->nationalSquad)) return false;
    } else if (s.keyword == "languages") {
      if (s.words.empty()) return r.fail(s, "languages needs at least one code");
      for (const std::string& code : s.words) {
        // The fixed length of three letters also keeps keys apart: a code with the suffix 15 has
        // five characters and can never equal another code.
        if (code.size() != 3 || !std::all_of(code.begin(), code.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
          return r.fail(s, "language code \"" + code + "\" is not three lower-case letters");
        if (std::find(out->languages.begin(), out->languages.end(), code) != out->languages.end())
          return r.fail(s, "language " + code + " is listed twice");
        out->languages.push_back(code);
      }
    } else {
      return r.fail(s, "unknown setting " + s.keyword);
    }
  }
  // Reports the first missing setting in this order. There is no statement to blame, so the
  // message names only the file.
  for (const char* need : {"seed", "today", "club-squad", "national-squad", "languages"})
    if (!seen.count(need)) return r.failText(std::string("world.txt: missing ") + need);
  return true;
}

// An unindented statement opens a table and the indented ones below it are its columns, so the
// file must be parsed without continuations. Tables and columns keep the order of the file.
bool readSchema(Reader& r, const std::vector<Statement>& list, std::vector<SchemaTable>* out) {
  std::set<std::string> tables;
  for (const Statement& s : list) {
    if (!s.indented) {
      if (s.keyword != "table") return r.fail(s, "expected: table <name> <main|language>");
      if (s.words.size() != 2 || !s.values.empty()) return r.fail(s, "expected: table <name> <main|language>");
      if (s.words[1] != "main" && s.words[1] != "language")
        return r.fail(s, "database \"" + s.words[1] + "\" is neither main nor language");
      if (!tables.insert(s.words[0]).second) return r.fail(s, "table " + s.words[0] + " is defined twice");
      SchemaTable t;
      t.name = s.words[0];
      t.language = s.words[1] == "language";
      // Kept because the check for a key column runs after the loop, when the statement is no
      // longer at hand.
      t.line = s.line;
      out->push_back(t);
      continue;
    }
    if (out->empty()) return r.fail(s, "a column needs a table line before it");
    SchemaTable& t = out->back();
    DbColumn c;
    c.name = s.keyword;
    const std::string kind = s.words.empty() ? "" : s.words[0];
    if (kind == "int" || kind == "float" || kind == "text") {
      if (s.words.size() != 1 || !s.values.empty()) return r.fail(s, "expected: <column> " + kind);
      c.kind = kind == "int" ? DbKind::Int : kind == "float" ? DbKind::Float : DbKind::Text;
    } else if (kind == "packed") {
      int low, high;
      if (s.words.size() != 3 || !s.values.empty()) return r.fail(s, "expected: <column> packed <min> <max>");
      // The bounds may be any int, negative ones included; whether the range can be packed is
      // decided below by its width.
      if (!r.integer(s, s.words[1], "minimum", std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                     &low) ||
          !r.integer(s, s.words[2], "maximum", std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                     &high))
        return false;
      c.kind = DbKind::Packed;
      c.min = low;
      c.max = high;
      // A width of 0 is taken as a range that does not fit a packed column.
      if (dbPackedWidth(low, high) == 0) return r.fail(s, "the range " + s.words[1] + ".." + s.words[2] + " cannot be packed");
    } else {
      return r.fail(s, "column " + c.name + ": kind must be int, float, text or packed");
    }
    // Compares with all earlier columns of the table. An Int column after one of another kind is
    // refused, so the key columns always form one block at the front.
    for (const DbColumn& other : t.columns) {
      if (other.name == c.name) return r.fail(s, "table " + t.name + ": column " + c.name + " is defined twice");
      if (c.kind == DbKind::Int && other.kind != DbKind::Int)
        return r.fail(s, "table " + t.name + ": key column " + c.name + " must come before the other columns");
    }
    t.columns.push_back(c);
  }
  // A table is complete only when the next one starts or the file ends, so this check waits for
  // the end. As keys stand first, looking at the first column is enough.
  for (const SchemaTable& t : *out) {
    if (t.columns.empty() || t.columns[0].kind != DbKind::Int)
      return r.failText("schema.txt:" + std::to_string(t.line) + ": table " + t.name + " has no key column");
  }
  return true;
}

bool readCountries(Reader& r, const std::vector<Statement>& list, const Settings& settings,
                   std::vector<Country>* out) {
  // Country ids and national team ids must each be unique; the two are counted separately, so a
  // country and a team may share a number.
  std::set<int> ids, teams;
  for (const Statement& s : list) {
    if (s.keyword != "country") return r.fail(s, "unknown statement " + s.keyword);
    Country c;
    if (!r.noWords(s, 1) || !r.integer(s, s.words[0], "country id", 1, 255, &c.id) ||
        !r.value(s, "code", &c.code) || !r.value(s, "style", &c.style) ||
        !r.intValue(s, "national", 1, 200999, &c.nationalTeam) || !r.names(s, settings.languages, "", 0, &c.names))
      return false;
    if (!ids.insert(c.id).second) return r.fail(s, "country " + s.words[0] + " is listed twice");
    if (!teams.insert(c.nationalTeam).second) return r.fail(s, "national team id is used twice");
    // Each statement either adds exactly one country or ends the reading. readSources relies on
    // this when it pairs countries with statements by index.
    out->push_back(c);
  }
  if (out->empty()) return r.failText("countries.txt: no country");
  return true;
}

// Reads three sorts of league: those of a country, international ones and links. The national
// teams' league and link leagues leave the loop early, because they must not name teams; the rest
// need a team count and a quality range.
bool readLeagues(Reader& r, const std::vector<Statement>& list, const Settings& settings,
                 const std::vector<Country>& countries, std::vector<League>* out) {
  std::set<int> ids;
  bool national = false;
  for (const Statement& s : list) {
    if (s.keyword != "league") return r.fail(s, "unknown statement " + s.keyword);
    League l;
    // The place is stored as text, since the statements are gone once readSources returns and a
    // later fault may still have to name the line.
    l.where = s.where();
    std::string country;
    if (!r.noWords(s, 1) || !r.integer(s, s.words[0], "league id", 0, 1000000, &l.id) ||
        !r.value(s, "country", &country) || !r.intValue(s, "level", 0, 7, &l.level) ||
        !r.intValue(s, "order", 0, 1023, &l.order) || !r.names(s, settings.languages, "", 0, &l.names) ||
        !r.names(s, settings.languages, "15", 15, &l.shortNames))
      return false;
    if (!ids.insert(l.id).second) return r.fail(s, "league " + s.words[0] + " is listed twice");
    // country= holds one of two words or a country id. Anything else must parse as a number and be
    // listed in countries.txt, which is why the countries are read first.
    if (country == "international") {
      l.kind = League::Kind::International;
    } else if (country == "link") {
      l.kind = League::Kind::Link;
    } else {
      if (!r.integer(s, country, "country", 1, 255, &l.country)) return false;
      if (std::none_of(countries.begin(), countries.end(), [&](const Country& c) { return c.id == l.country; }))
        return r.fail(s, "country " + country + " is not in countries.txt");
    }
    const std::string* nat = s.find("national");
    // Absent means no. Any value but yes is refused on the next line instead of being taken for
    // no, so a misspelling cannot pass unnoticed.
    l.national = nat && *nat == "yes";
    if (nat && !l.national) return r.fail(s, "national= must be yes when given");
    if (l.national) {
      if (l.kind != League::Kind::International) return r.fail(s, "only an international league holds national teams");
      if (national) return r.fail(s, "a second league of national teams");
      national = true;
      if (s.find("teams") || s.find("fixed") || s.find("nations"))
        return r.fail(s, "the national teams' league takes its teams from countries.txt");
      out->push_back(l);
      continue;
    }
    if (l.kind == League::Kind::Link) {
      if (s.find("teams") || s.find("fixed")) return r.fail(s, "a link league starts without teams");
      out->push_back(l);
      continue;
    }
    std::string text;
    if (!r.intValue(s, "teams", 2, 40, &l.teams) || !r.value(s, "quality", &text) ||
        !r.range(s, text, "quality", 1, 99, &l.qualityLow, &l.qualityHigh))
      return false;
    // The fixed teams are optional and count towards the total: teams=20 with three ids passes,
    // teams=2 with three ids does not.
    if (const std::string* fixed = s.find("fixed"))
      if (!r.intList(s, *fixed, "fixed team", 1, 200999, &l.fixed)) return false;
    if (static_cast<int>(l.fixed.size()) > l.teams) return r.fail(s, "more fixed teams than teams");
    if (l.kind == League::Kind::International) {
      const std::string* nations = s.find("nations");
      if (!nations) return r.fail(s, "an international league of clubs needs nations=");
      if (!r.intList(s, *nations, "nation", 1, 255, &l.nations)) return false;
      // The bounds 1..255 only show that the number could be a country id; this shows that the
      // country exists.
      for (int n : l.nations)
        if (std::none_of(countries.begin(), countries.end(), [&](const Country& c) { return c.id == n; }))
          return r.fail(s, "nation " + std::to_string(n) + " is not in countries.txt");
    }
    out->push_back(l);
  }
  return true;
}

// Built like the schema: a style line, then indented lines that each fill one syllable list of
// that style. It too needs parsing without continuations.
bool readStyles(Reader& r, const std::vector<Statement>& list, std::vector<NameStyle>* out) {
  for (const Statement& s : list) {
    if (!s.indented) {
      if (s.keyword != "style" || s.words.size() != 1 || !s.values.empty())
        return r.fail(s, "expected: style <name>");
      for (const NameStyle& other : *out)
        if (other.name == s.words[0]) return r.fail(s, "style " + s.words[0] + " is defined twice");
      NameStyle st;
      st.name = s.words[0];
      out->push_back(st);
      continue;
    }
    if (out->empty()) return r.fail(s, "syllables need a style line before them");
    NameStyle& st = out->back();
    // Maps the keyword to the list it fills, with null for an unknown one. A new list needs a line
    // here and, if it is compulsory, an entry in the check at the end.
    std::vector<std::string>* list2 = s.keyword == "first"      ? &st.first
                                      : s.keyword == "first-end" ? &st.firstEnd
                                      : s.keyword == "last"      ? &st.last
                                      : s.keyword == "last-mid"  ? &st.lastMid
                                      : s.keyword == "last-end"  ? &st.lastEnd
                                      : s.keyword == "town"      ? &st.town
                                      : s.keyword == "town-end"  ? &st.townEnd
                                      : s.keyword == "club"      ? &st.clubs
                                                                 : nullptr;
    if (!list2) return r.fail(s, "unknown syllable list " + s.keyword);
    // A line that was accepted has added at least one entry, even if only an empty syllable, so a
    // list with content has already been given.
    if (!list2->empty()) return r.fail(s, s.keyword + " is given twice for style " + st.name);
    if (s.words.empty() || !s.values.empty()) return r.fail(s, s.keyword + " needs words");
    for (const std::string& w : s.words) {
      if (s.keyword == "club" && w.find("{town}") == std::string::npos)
        return r.fail(s, "club pattern \"" + w + "\" has no {town}");
      // A single dash stands for the empty syllable, so a name part can be left out: the words "a
      // - o" store a, nothing and o.
      list2->push_back(w == "-" ? "" : w);
    }
  }
  for (NameStyle& st : *out) {
    // last-mid is the one list that may be missing. It then gets a single empty syllable, so code
    // that picks from it always finds an entry.
    if (st.lastMid.empty()) st.lastMid.push_back("");
    for (const auto* l : {&st.first, &st.firstEnd, &st.last, &st.lastEnd, &st.town, &st.townEnd, &st.clubs})
      if (l->empty()) return r.failText("names.txt: style " + st.name + " lacks a syllable list");
  }
  return true;
}

// Leaves g untouched when the name is unknown.
bool groupOf(const std::string& name, Group* g) {
  if (name == "keeper") *g = Group::Keeper;
  else if (name == "defender") *g = Group::Defender;
  else if (name == "midfielder") *g = Group::Midfielder;
  else if (name == "forward") *g = Group::Forward;
  else return false;
  return true;
}

// Statements may come in any order. Checks that need the whole file, such as a role for every
// group, follow after the loop.
bool readSquads(Reader& r, const std::vector<Statement>& list, SquadRules* out) {
  bool squad = false, lineup = false;
  std::set<int> codes;
  for (const Statement& s : list) {
    if (s.keyword == "squad") {
      if (squad) return r.fail(s, "squad is given twice");
      squad = true;
      // Keepers are a plain number, while the other groups give shares. Entry 0 of shares, and
      // likewise of lineup, is not set here.
      if (!r.noWords(s, 0) || !r.intValue(s, "keepers", 1, 5, &out->keepers) ||
          !r.intValue(s, "defenders", 1, 100, &out->shares[1]) ||
          !r.intValue(s, "midfielders", 1, 100, &out->shares[2]) ||
          !r.intValue(s, "forwards", 1, 100, &out->shares[3]))
        return false;
    } else if (s.keyword == "lineup") {
      if (lineup) return r.fail(s, "lineup is given twice");
      lineup = true;
      if (!r.noWords(s, 0) || !r.intValue(s, "defenders", 1, 10, &out->lineup[1]) ||
          !r.intValue(s, "midfielders", 1, 10, &out->lineup[2]) || !r.intValue(s, "forwards", 1, 10, &out->lineup[3]))
        return false;
      // The eleventh player is the keeper: 4, 4 and 2 pass, 4, 4 and 3 make eleven and fail.
      if (out->lineup[1] + out->lineup[2] + out->lineup[3] != 10) return r.fail(s, "the line-up needs ten outfield players");
    } else if (s.keyword == "role") {
      Role role;
      std::string group;
      if (!r.noWords(s, 1) || !r.integer(s, s.words[0], "position code", 0, 31, &role.code) ||
          !r.value(s, "group", &group) || !r.intValue(s, "weight", 1, 1000, &role.weight))
        return false;
      if (!groupOf(group, &role.group)) return r.fail(s, "unknown group " + group);
      // Holds both ways: code 0 with another group is refused, and so is a keeper with another
      // code.
      if ((role.code == 0) != (role.group == Group::Keeper)) return r.fail(s, "position 0 and only it is the keeper's");
      if (!codes.insert(role.code).second) return r.fail(s, "role " + s.words[0] + " is given twice");
      if (const std::string* left = s.find("left")) role.left = *left == "yes";
      if (const std::string* also = s.find("also"))
        if (!r.intList(s, *also, "second position", 0, 31, &role.also)) return false;
      out->roles.push_back(role);
    } else if (s.keyword == "profile") {
      Group g;
      if (s.words.size() != 1 || !groupOf(s.words[0], &g)) return r.fail(s, "expected: profile <group> <skill>=<offset>...");
      if (!out->profiles[static_cast<int>(g)].empty()) return r.fail(s, "profile " + s.words[0] + " is given twice");
      // Each pair is a skill name and its signed offset. The names are not checked here, and for a
      // name repeated on the line the last offset stands.
      for (const auto& [skill, text] : s.values) {
        int v;
        if (!r.integer(s, text, skill, -100, 100, &v)) return false;
        out->profiles[static_cast<int>(g)][skill] = v;
      }
    } else {
      return r.fail(s, "unknown statement " + s.keyword);
    }
  }
  if (!squad || !lineup) return r.failText("players.txt: squad and lineup are needed");
  // Reads the group as an index, so it covers exactly the values 0 to GROUPS - 1.
  for (int g = 0; g < GROUPS; ++g)
    if (std::none_of(out->roles.begin(), out->roles.end(), [&](const Role& x) { return static_cast<int>(x.group) == g; }))
      return r.failText("players.txt: a group has no role");
  // Done after the loop so that a role may name a second position whose own role line comes
  // further down.
  for (const Role& role : out->roles)
    for (int a : role.also)
      if (!codes.count(a)) return r.failText("players.txt: role " + std::to_string(role.code) + " names position " +
                                             std::to_string(a) + ", which has no role");
  return true;
}

// Order matters in this file: a colour must be defined above the lines that use it, because ids
// holds only the colours read so far.
bool readKits(Reader& r, const std::vector<Statement>& list, KitRules* out) {
  std::set<int> ids;
  for (const Statement& s : list) {
    if (s.keyword == "colour") {
      Colour c;
      if (s.words.size() != 6 || !s.values.empty())
        return r.fail(s, "expected: colour <id> <red> <green> <blue> <name> <dark|light>");
      if (!r.integer(s, s.words[0], "colour id", 1, 63, &c.id) || !r.integer(s, s.words[1], "red", 0, 255, &c.red) ||
          !r.integer(s, s.words[2], "green", 0, 255, &c.green) || !r.integer(s, s.words[3], "blue", 0, 255, &c.blue))
        return false;
      if (s.words[5] != "dark" && s.words[5] != "light") return r.fail(s, "a colour is dark or light");
      c.dark = s.words[5] == "dark";
      if (!ids.insert(c.id).second) return r.fail(s, "colour " + s.words[0] + " is listed twice");
      out->colours.push_back(c);
    } else if (s.keyword == "team-colours" || s.keyword == "away-colours") {
      // Both keywords share the code and differ only in the list they fill. The order of the ids
      // is kept, and a further line with the same keyword adds to the list.
      std::vector<int>& to = s.keyword == "team-colours" ? out->teamColours : out->awayColours;
      if (s.words.size() < 2) return r.fail(s, s.keyword + " needs at least two colours");
      for (const std::string& w : s.words) {
        int id;
        if (!r.integer(s, w, "colour", 1, 63, &id)) return false;
        if (!ids.count(id)) return r.fail(s, "colour " + w + " is not defined before");
        to.push_back(id);
      }
    } else if (s.keyword == "kit") {
      for (const auto& [k, v] : s.values) {
        // The point decides the type, not the value: 3 goes to the whole numbers and 3.0 to the
        // fractions. A key that is repeated within one of these maps takes the last value.
        if (v.find('.') == std::string::npos) {
          int n;
          if (!r.integer(s, v, k, -1000000, 1000000, &n)) return false;
          out->fixedInts[k] = n;
          continue;
        }
        // A fraction: digits, one point, digits.
        const std::size_t dot = v.find('.');
        int whole, fraction;
        const std::string tail = v.substr(dot + 1);
        // At most six digits may follow the point, which keeps the fraction within 999999. Both
        // sides need digits, so .5 and 5. are refused.
        if (tail.empty() || tail.size() > 6 || !r.integer(s, v.substr(0, dot), k, 0, 1000, &whole) ||
            !r.integer(s, tail, k, 0, 999999, &fraction))
          return r.fail(s, k + ": expected a number such as 0.25, not \"" + v + "\"");
        double scale = 1.0;
        // The scale comes from the number of digits, so zeros behind the point count. For 1.05 the
        // tail is 05, the fraction 5 and the scale 100, which gives 1 + 0.05; 1.5 has scale 10 and
        // gives 1 + 0.5.
        for (std::size_t i = 0; i < tail.size(); ++i) scale *= 10.0;
        out->fixedFloats[k] = static_cast<float>(whole + fraction / scale);
      }
    } else if (s.keyword == "away-contrast") {
      if (s.words.size() != 1 || !s.values.empty()) return r.fail(s, "expected: away-contrast <distance>");
      if (!r.integer(s, s.words[0], "away contrast", 0, 441, &out->awayContrast)) return false;
    } else if (s.keyword == "referee-kit") {
      RefereeKit k;
      if (s.words.size() != 5 || !s.values.empty())
        return r.fail(s, "expected: referee-kit <kit id> <shirt> <second> <shorts> <socks>");
      if (!r.integer(s, s.words[0], "referee kit id", 6000, 6999, &k.id)) return false;
      // Word 0 is the kit id, so the four colours are words 1 to 4 and the index is shifted by
      // one.
      for (int c = 0; c < 4; ++c) {
        if (!r.integer(s, s.words[c + 1], "colour", 1, 63, &k.colours[c])) return false;
        if (!ids.count(k.colours[c])) return r.fail(s, "colour " + s.words[c + 1] + " is not defined before");
      }
      for (const RefereeKit& other : out->refereeKits)
        if (other.id == k.id) return r.fail(s, "referee kit " + s.words[0] + " is listed twice");
      out->refereeKits.push_back(k);
    } else if (s.keyword == "kit-choice") {
      for (const auto& [k, v] : s.values) {
        int a, b;
        if (!r.range(s, v, k, 0, 100000, &a, &b)) return false;
        // Keeps both ends of the range as given: a value of 2-7 is stored as {2, 7}.
        out->choices[k] = {a, b};
      }
    } else {
      return r.fail(s, "unknown statement " + s.keyword);
    }
  }
  if (out->teamColours.empty() || out->awayColours.empty())
    return r.failText("kits.txt: team-colours and away-colours are needed");
  return true;
}

bool readFormations(Reader& r, const std::vector<Statement>& list, std::vector<Formation>* out) {
  std::set<int> ids;
  std::set<std::string> names;
  // Sum of the weights, needed only to see that at least one is not zero. Ids are unique within
  // 0..63, so given weights add up to at most 64 * 1000 and cannot overflow.
  int weights = 0;
  for (const Statement& s : list) {
    if (s.keyword != "formation" || s.words.size() != 2) return r.fail(s, "expected: formation <id> <name> [weight=<n>]");
    Formation f;
    if (!r.integer(s, s.words[0], "formation id", 0, 63, &f.id)) return false;
    f.name = s.words[1];
    // Without weight= the formation keeps the value its type starts with.
    if (s.find("weight") && !r.intValue(s, "weight", 0, 1000, &f.weight)) return false;
    if (!ids.insert(f.id).second) return r.fail(s, "formation id " + s.words[0] + " is used twice");
    if (!names.insert(f.name).second) return r.fail(s, "formation " + f.name + " is listed twice");
    weights += f.weight;
    out->push_back(f);
  }
  // An empty file ends here too, as its sum is 0.
  if (weights == 0) return r.failText("formations.txt: no formation has a weight");
  return true;
}

bool readStadiums(Reader& r, const std::vector<Statement>& list, const Settings& settings, std::vector<Stadium>* out) {
  std::set<int> ids;
  for (const Statement& s : list) {
    if (s.keyword != "stadium") return r.fail(s, "unknown statement " + s.keyword);
    Stadium st;
    st.where = s.where();
    if (!r.noWords(s, 1) || !r.integer(s, s.words[0], "stadium id", 0, 63, &st.id) ||
        !r.intValue(s, "type", 0, 1, &st.type) || !r.intValue(s, "capacity", 0, 131071, &st.capacity) ||
        !r.intValue(s, "built", 1850, 2050, &st.built) || !r.names(s, settings.languages, "", 0, &st.names))
      return false;
    // Optional. Since a given id is at least 1, a home of 0 can mean that the stadium has no home
    // team, as the test below takes it.
    if (s.find("home") && !r.intValue(s, "home", 1, 200999, &st.home)) return false;
    if (!ids.insert(st.id).second) return r.fail(s, "stadium " + s.words[0] + " is listed twice");
    // The {town} mark needs a home team to supply the town, so it is refused without one, in
    // whichever language it appears.
    for (const auto& [code, name] : st.names)
      if (!st.home && name.find("{town}") != std::string::npos)
        return r.fail(s, "a stadium without a home team has no {town}");
    out->push_back(st);
  }
  return true;
}

bool readTexts(Reader& r, const std::vector<Statement>& list, const Settings& settings, std::vector<Text>* out) {
  std::set<std::int32_t> ids;
  for (const Statement& s : list) {
    if (s.keyword != "text") return r.fail(s, "unknown statement " + s.keyword);
    Text t;
    std::int64_t id;
    if (!r.noWords(s, 1) || !r.integer(s, s.words[0], "text id", 0, 9999999, &id) ||
        !r.names(s, settings.languages, "", 0, &t.texts))
      return false;
    t.id = static_cast<std::int32_t>(id);
    if (!ids.insert(t.id).second) return r.fail(s, "text " + s.words[0] + " is listed twice");
    // The call to names made sure that no language is missing; this is the reverse check. Together
    // they make the keys of a text exactly the languages of world.txt, so a misspelt code is
    // reported.
    for (const auto& [k, v] : s.values)
      if (!t.texts.count(k)) return r.fail(s, "text " + s.words[0] + ": " + k + " is not a language of world.txt");
    out->push_back(t);
  }
  return true;
}

}  // namespace

// Fills out step by step and stops at the first fault, so after false it holds only part of the
// data. The readers append to its lists without clearing them, so out must be fresh: a second run
// into the same object would find its languages listed twice.
bool readSources(const std::string& folder, Sources* out, std::string* error) {
  // Needed because Reader writes a message only into an empty string; an old one would hide the
  // real fault.
  error->clear();
  Reader r(error);
  std::vector<Statement> world, schema, countries, leagues, names, players, kits, formations, stadiums, texts;
  // This file and the next two are parsed without continuations, so indentation is kept as a mark
  // on the statement. The remaining files pass true and may spread a long statement over several
  // indented lines.
  if (!r.load(folder, "world.txt", false, &world) || !readSettings(r, world, &out->settings)) return false;
  if (!r.load(folder, "schema.txt", false, &schema) || !readSchema(r, schema, &out->schema)) return false;
  if (!r.load(folder, "names.txt", false, &names) || !readStyles(r, names, &out->styles)) return false;
  if (!r.load(folder, "countries.txt", true, &countries) ||
      !readCountries(r, countries, out->settings, &out->countries))
    return false;
  // Checked here, where both countries and styles are known. The index i fits both lists because
  // readCountries adds one country per statement, so the message can name the right line.
  for (std::size_t i = 0; i < out->countries.size(); ++i) {
    const Country& c = out->countries[i];
    if (std::none_of(out->styles.begin(), out->styles.end(), [&](const NameStyle& st) { return st.name == c.style; }))
      return r.fail(countries[i], "style " + c.style + " is not in names.txt");
  }
  // Needs the languages for the names and the countries for the references, so both must have been
  // read by now.
  if (!r.load(folder, "leagues.txt", true, &leagues) ||
      !readLeagues(r, leagues, out->settings, out->countries, &out->leagues))
    return false;
  if (!r.load(folder, "players.txt", true, &players) || !readSquads(r, players, &out->squads)) return false;
  if (!r.load(folder, "kits.txt", true, &kits) || !readKits(r, kits, &out->kits)) return false;
  if (!r.load(folder, "formations.txt", true, &formations) || !readFormations(r, formations, &out->formations))
    return false;
  if (!r.load(folder, "stadiums.txt", true, &stadiums) ||
      !readStadiums(r, stadiums, out->settings, &out->stadiums))
    return false;
  if (!r.load(folder, "texts.txt", true, &texts) || !readTexts(r, texts, out->settings, &out->texts)) return false;
  return true;
}

}  // namespace tools::world
