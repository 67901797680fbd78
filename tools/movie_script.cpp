/*
 * Compiles the text of a movie script into a list of MovieOp stack actions in three passes:
 * tokenize splits the text, Parser builds statement and expression trees by recursive descent, and
 * Generator walks the trees and appends actions. Each pass keeps its first fault, and
 * compileMovieScript reports it with the place and line. Jumps name labels that stand as entries
 * in the same list, and a function's body is a list nested in its action. Expressions leave their
 * value on the action stack, with register 0 as the one scratch place. The keys of an open for-in
 * loop also lie on that stack while its body runs, so code that leaves the loop or function early
 * has to remove them.
 */
#include "tools/movie_script.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tools {

namespace {

// ---- tokens ---------------------------------------------------------------------

enum class Tok { Name, Integer, Number, Text, Punct, End };

// A default token is the end mark. number is set for Integer and Number, text for the other kinds.
struct Token {
  Tok kind = Tok::End;
  std::string text;  // name, text contents or punctuator
  double number = 0;
  int line = 0;
};

// Longer punctuators come before their own beginnings because the first match wins: with ">" ahead
// of ">>=", the text ">>=" would split into three tokens.
const char* const kPuncts[] = {">>>=", "===", "!==", ">>>", "<<=", ">>=", "==", "!=", "<=", ">=", "&&", "||", "++",
                               "--",   "+=",  "-=",  "*=",  "/=",  "%=",  "&=", "|=", "^=", "<<", ">>", "{",  "}",
                               "(",    ")",   "[",   "]",   ";",   ",",   ".",  "+",  "-",  "*",  "/",  "%",  "<",
                               ">",    "=",   "!",   "~",   "&",   "|",   "^",  "?",  ":"};

void appendUtf8(std::string* out, std::uint32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | c >> 6));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | c >> 12));
    out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The cast matters: isalpha is undefined for a negative char, which a byte from 0x80 up can be.
bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool isNameChar(char c) { return isNameStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

// Splits the text into tokens; false with the line and fault.
bool tokenize(const std::string& s, int firstLine, std::vector<Token>* out, int* faultLine, std::string* why) {
  int line = firstLine;
  std::size_t i = 0;
  // Reports the current line, so line has to be kept up to date wherever a line break is skipped.
  auto fault = [&](const std::string& w) {
    *faultLine = line;
    *why = w;
    return false;
  };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n') {
      ++line, ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // Stops in front of the line break, which the main loop then counts.
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      while (i < s.size() && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const std::size_t end = s.find("*/", i + 2);
      if (end == std::string::npos) return fault("a comment has no end");
      // Line breaks inside the comment are counted here because the main loop does not see them.
      for (std::size_t k = i; k < end; ++k) line += s[k] == '\n';
      i = end + 2;
      continue;
    }
    Token t;
    t.line = line;
    if (isNameStart(c)) {
      std::size_t j = i;
      while (j < s.size() && isNameChar(s[j])) ++j;
      t.kind = Tok::Name;
      t.text = s.substr(i, j - i);
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      // ".5" comes here as a number; a '.' with no digit after it is left to the punctuators.
      std::size_t j = i;
      if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        j = i + 2;
        while (j < s.size() && std::isxdigit(static_cast<unsigned char>(s[j]))) ++j;
        // At least one digit and at most eight; the 10 includes the "0x".
        if (j == i + 2 || j - i > 10) return fault("bad hexadecimal number");
        t.kind = Tok::Integer;
        // The 32 bits are read as signed: 0xFFFFFFFF gives -1 and 0x80000000 gives -2147483648.
        t.number = static_cast<double>(static_cast<std::int32_t>(std::strtoul(s.c_str() + i + 2, nullptr, 16)));
      } else {
        bool real = false;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        if (j < s.size() && s[j] == '.') {
          real = true;
          ++j;
          while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        }
        if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
          real = true;
          ++j;
          if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
          // An exponent needs a digit, so "1e" and "1e+" are refused.
          if (j >= s.size() || !std::isdigit(static_cast<unsigned char>(s[j]))) return fault("bad number");
          while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        }
        t.number = std::strtod(s.substr(i, j - i).c_str(), nullptr);
        // A point, an exponent or a size beyond 32 bits makes a Number: 2147483647 is an Integer,
        // while 2147483648 and 1.0 are Numbers. The generator cares about the difference, for
        // example where a constant frame number is expected.
        t.kind = real || t.number > 2147483647.0 ? Tok::Number : Tok::Integer;
      }
      // Refuses a name glued to a number, such as "12ab" or "0x1G", instead of splitting it in
      // two.
      if (j < s.size() && isNameChar(s[j])) return fault("bad number");
      i = j;
    } else if (c == '"' || c == '\'') {
      t.kind = Tok::Text;
      std::size_t j = i + 1;
      for (;; ++j) {
        // A text has to close on its own line; a line break in it is written as an escape.
        if (j >= s.size() || s[j] == '\n') return fault("a text has no closing quote");
        if (s[j] == c) break;
        if (s[j] != '\\') {
          t.text.push_back(s[j]);
          continue;
        }
        if (++j >= s.size()) return fault("a text has no closing quote");
        const char e = s[j];
        if (e == 'n') t.text.push_back('\n');
        else if (e == 't') t.text.push_back('\t');
        else if (e == 'r') t.text.push_back('\r');
        else if (e == 'x' || e == 'u') {
          const std::size_t n = e == 'x' ? 2 : 4;
          // j stands on the 'x' or 'u', so the digits lie at j + 1 to j + n and must be inside the
          // script.
          if (j + n >= s.size()) return fault("bad escape");
          const std::string hex = s.substr(j + 1, n);
          for (char h : hex)
            if (!std::isxdigit(static_cast<unsigned char>(h))) return fault("bad escape");
          const auto code = static_cast<std::uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
          if (code == 0) return fault("a text cannot hold a NUL");
          appendUtf8(&t.text, code);
          j += n;
        } else {
          // Another escaped character stands for itself, which is how a quote or a backslash gets
          // into a text.
          t.text.push_back(e);
        }
      }
      i = j + 1;
    } else {
      t.kind = Tok::Punct;
      for (const char* p : kPuncts)
        if (s.compare(i, std::strlen(p), p) == 0) {
          t.text = p;
          break;
        }
      if (t.text.empty()) return fault(std::string("unexpected character '") + c + "'");
      i += t.text.size();
    }
    out->push_back(t);
  }
  // The list ends with this token even for an empty script. The parser relies on it: peek stops at
  // the last token, so looking ahead cannot leave the list.
  Token end;
  end.line = line;
  out->push_back(end);
  return true;
}

// ---- syntax tree -----------------------------------------------------------------

struct Stmt;

// The order of kids depends on the kind. Member holds object and key; Call the callee and then the
// arguments; New only arguments, with the class in text; Assign the target and then the value. An
// Object's kids are its values, with the keys at the same places in names. A Function keeps its
// parameters in names and its statements in body, outside kids.
struct Expr {
  enum Kind { Integer, Number, Text, True, False, Undefined, Name, Member, Call, New, Unary, Binary, Logical,
              Assign, Update, Array, Object, Function };
  Kind kind = Undefined;
  int line = 0;
  std::string text;  // name, text, operator, class name, function name
  double number = 0;
  bool prefix = false;
  int height = 1;  // of the tree below it
  std::vector<std::unique_ptr<Expr>> kids;
  std::vector<std::string> names;  // object keys, parameters
  std::unique_ptr<Stmt> body;
};

// If holds its condition in exprs and one or two branches in kids. For holds the start and the
// body in kids, and the condition and the step in exprs, either of which may be null. Var keeps
// names and exprs in step, with null for a name without a value. Target has its path in text.
struct Stmt {
  enum Kind { Block, ExprStmt, Var, If, While, Do, For, ForIn, Break, Continue, Return, Function, With, Target, Empty };
  Kind kind = Empty;
  int line = 0;
  std::vector<std::unique_ptr<Stmt>> kids;
  std::vector<std::unique_ptr<Expr>> exprs;
  std::vector<std::string> names;
  std::string text;
  bool declares = false;  // for (var k in o)
};

using ExprP = std::unique_ptr<Expr>;
using StmtP = std::unique_ptr<Stmt>;

// These words cannot name variables, functions or parameters. "this" is not among them: it is
// compiled as a plain variable look-up. After '.' and as object keys the reserved words are
// allowed.
const char* const kReserved[] = {"var", "if", "else", "while", "do", "for", "in", "break", "continue", "return",
                                 "function", "with", "new", "delete", "true", "false", "null", "undefined",
                                 "typeof", "instanceof", "void", "switch", "case", "default"};

bool reserved(const std::string& w) {
  for (const char* r : kReserved)
    if (w == r) return true;
  return false;
}

class Parser {
 public:
  // Keeps a reference only, so the token list must outlive the parser.
  Parser(const std::vector<Token>& t) : t_(t) {}
  int faultLine = 0;
  std::string why;

  bool program(std::vector<StmtP>* out) {
    while (peek().kind != Tok::End) {
      StmtP s = statement();
      if (!s) return false;
      out->push_back(std::move(s));
    }
    return true;
  }

 private:
  const std::vector<Token>& t_;
  std::size_t pos_ = 0;

  const Token& peek(std::size_t ahead = 0) const { return t_[std::min(pos_ + ahead, t_.size() - 1)]; }
  // Does not move past the end token, so repeated calls there are harmless.
  const Token& next() { return t_[pos_ < t_.size() - 1 ? pos_++ : pos_]; }
  bool is(const char* p, std::size_t ahead = 0) const {
    const Token& k = peek(ahead);
    return k.kind == Tok::Punct && k.text == p;
  }
  bool word(const char* w, std::size_t ahead = 0) const {
    const Token& k = peek(ahead);
    return k.kind == Tok::Name && k.text == w;
  }
  bool accept(const char* p) {
    if (!is(p)) return false;
    ++pos_;
    return true;
  }
  // Only the first fault is kept, since callers that give up may report again on the way out. The
  // null result converts to either kind of tree pointer, so a failing method can return it
  // directly.
  std::nullptr_t fail(const std::string& w) {
    if (why.empty()) {
      faultLine = peek().line;
      why = w;
    }
    return nullptr;
  }
  std::string shown() const {
    const Token& k = peek();
    if (k.kind == Tok::End) return "the end of the script";
    if (k.kind == Tok::Text) return "a text";
    if (k.kind == Tok::Integer || k.kind == Tok::Number) return "a number";
    return "'" + k.text + "'";
  }
  bool expect(const char* p) {
    if (accept(p)) return true;
    fail(std::string("expected '") + p + "' but found " + shown());
    return false;
  }
  // A statement ends with ';', before '}', at the end, or at a line break.
  bool endStatement() {
    // Only the ';' is consumed; a '}' is left for the enclosing block.
    if (accept(";") || is("}") || peek().kind == Tok::End) return true;
    // Compares the next token's line with that of the last one taken, so "a = 1" and "b = 2" on
    // two lines need no ';', while on one line they are refused.
    if (pos_ > 0 && peek().line > t_[pos_ - 1].line) return true;
    fail("expected ';' but found " + shown());
    return false;
  }
  bool name(std::string* out) {
    if (peek().kind != Tok::Name || reserved(peek().text)) {
      fail("expected a name but found " + shown());
      return false;
    }
    *out = next().text;
    return true;
  }

  StmtP make(Stmt::Kind k) {
    auto s = std::make_unique<Stmt>();
    s->kind = k;
    // The line is that of the current token, so a node has to be made before its first word is
    // skipped to carry the right line.
    s->line = peek().line;
    return s;
  }
  ExprP make(Expr::Kind k, int line) {
    auto e = std::make_unique<Expr>();
    e->kind = k;
    e->line = line;
    return e;
  }

  StmtP block() {
    StmtP s = make(Stmt::Block);
    if (!expect("{")) return nullptr;
    while (!is("}")) {
      if (peek().kind == Tok::End) return fail("a block has no closing '}'");
      StmtP k = statement();
      if (!k) return nullptr;
      s->kids.push_back(std::move(k));
    }
    ++pos_;
    return s;
  }

  StmtP varList() {
    StmtP s = make(Stmt::Var);
    ++pos_;  // var
    do {
      std::string n;
      if (!name(&n)) return nullptr;
      s->names.push_back(n);
      // Stays null for a name without a value, but is still pushed so that names and exprs keep
      // the same length.
      ExprP init;
      if (accept("=") && !(init = assignment())) return nullptr;
      s->exprs.push_back(std::move(init));
    } while (accept(","));
    return s;
  }

  bool condition(StmtP& s) {
    if (!expect("(")) return false;
    ExprP c = expression();
    if (!c || !expect(")")) return false;
    s->exprs.push_back(std::move(c));
    return true;
  }

  bool body(StmtP& s) {
    StmtP b = statement();
    if (!b) return false;
    s->kids.push_back(std::move(b));
    return true;
  }

  StmtP functionStatement() {
    StmtP s = make(Stmt::Function);
    ExprP f = function(true);
    if (!f) return nullptr;
    s->exprs.push_back(std::move(f));
    return s;
  }

  // Nesting deeper than this is refused (the parser recurses per level), and
  // so are expression trees higher than kMaxHeight (chains of operators,
  // members and calls, which the generator walks recursively).
  static constexpr int kMaxDepth = 256;
  static constexpr int kMaxHeight = 1000;

  std::nullptr_t tooDeep() { return fail("the script nests deeper than " + std::to_string(kMaxDepth) + " levels"); }

  // A node with its kids: its height, refused when too high.
  ExprP done(ExprP e) {
    // A leaf has height 1, so "a" is 1, "a + b" is 2 and "a + b + c" is 3. Chains like this are
    // read by a loop and do not add to depth_, so this is the check that bounds them. Function
    // bodies are not in kids and do not count.
    for (const ExprP& k : e->kids) e->height = std::max(e->height, k->height + 1);
    if (e->height > kMaxHeight) return fail("an expression is more than " + std::to_string(kMaxHeight) + " levels high");
    return e;
  }
  int depth_ = 0;
  // Counts one level for as long as it is in scope, so that early returns also count back down.
  // statement, assignment and unary each take one; a pair of parentheses costs two, as its content
  // passes through the last two.
  struct Deeper {
    int& depth;
    explicit Deeper(int& d) : depth(++d) {}
    ~Deeper() { --depth; }
  };

  StmtP statement() {
    Deeper deeper(depth_);
    if (depth_ > kMaxDepth) return tooDeep();
    const Token& k = peek();
    // A '{' that starts a statement is read as a block, so an object literal can only stand inside
    // an expression.
    if (is("{")) return block();
    if (accept(";")) return make(Stmt::Empty);
    if (k.kind == Tok::Name) {
      const std::string& w = k.text;
      if (w == "var") {
        StmtP s = varList();
        return s && endStatement() ? std::move(s) : nullptr;
      }
      if (w == "if") {
        StmtP s = make(Stmt::If);
        ++pos_;
        if (!condition(s) || !body(s)) return nullptr;
        // The inner statement is read first, so an "else" goes to the nearest "if" that has none.
        if (word("else")) {
          ++pos_;
          if (!body(s)) return nullptr;
        }
        return s;
      }
      if (w == "while") {
        StmtP s = make(Stmt::While);
        ++pos_;
        return condition(s) && body(s) ? std::move(s) : nullptr;
      }
      if (w == "do") {
        StmtP s = make(Stmt::Do);
        ++pos_;
        if (!body(s)) return nullptr;
        if (!word("while")) return fail("expected 'while' after the body of 'do'");
        ++pos_;
        return condition(s) && endStatement() ? std::move(s) : nullptr;
      }
      if (w == "for") return forStatement();
      if (w == "break" || w == "continue") {
        StmtP s = make(w == "break" ? Stmt::Break : Stmt::Continue);
        ++pos_;
        return endStatement() ? std::move(s) : nullptr;
      }
      if (w == "return") {
        StmtP s = make(Stmt::Return);
        ++pos_;
        // The value must begin on the line of "return"; otherwise the statement ends there and the
        // next line is a statement of its own.
        if (!is(";") && !is("}") && peek().kind != Tok::End && peek().line == s->line) {
          ExprP e = expression();
          if (!e) return nullptr;
          s->exprs.push_back(std::move(e));
        }
        return endStatement() ? std::move(s) : nullptr;
      }
      // Without a name after it, "function" falls through to the expression below and makes a
      // function value.
      if (w == "function" && peek(1).kind == Tok::Name) return functionStatement();
      if (w == "with") {
        StmtP s = make(Stmt::With);
        ++pos_;
        return condition(s) && body(s) ? std::move(s) : nullptr;
      }
      // "target" is special only in front of a quoted text, so it can still name a variable, as in
      // target = 5.
      if (w == "target" && peek(1).kind == Tok::Text) {
        StmtP s = make(Stmt::Target);
        ++pos_;
        s->text = next().text;
        return body(s) ? std::move(s) : nullptr;
      }
      if (w == "switch") return fail("'switch' is not supported");
    }
    StmtP s = make(Stmt::ExprStmt);
    ExprP e = expression();
    if (!e || !endStatement()) return nullptr;
    s->exprs.push_back(std::move(e));
    return s;
  }

  StmtP forStatement() {
    const int line = peek().line;
    ++pos_;
    if (!expect("(")) return nullptr;
    // for (var k in o) and for (k in o)
    const bool declares = word("var");
    // Looks ahead past an optional "var" for a name followed by "in": declares counts as 0 or 1 in
    // the distances. Nothing has been consumed yet, so a plain "for" can still be read from the
    // same place.
    if (peek(declares).kind == Tok::Name && word("in", declares + 1)) {
      StmtP s = make(Stmt::ForIn);
      s->line = line;
      s->declares = declares;
      pos_ += declares;
      std::string n;
      if (!name(&n)) return nullptr;
      s->names.push_back(n);
      ++pos_;  // in
      ExprP o = expression();
      if (!o || !expect(")")) return nullptr;
      s->exprs.push_back(std::move(o));
      return body(s) ? std::move(s) : nullptr;
    }
    StmtP s = make(Stmt::For);
    s->line = line;
    // The start is kept as a statement of its own, Empty when left out, so the generator can run
    // it like any other.
    StmtP init = make(Stmt::Empty);
    if (declares) {
      if (!(init = varList())) return nullptr;
    } else if (!is(";")) {
      init = make(Stmt::ExprStmt);
      ExprP e = expression();
      if (!e) return nullptr;
      init->exprs.push_back(std::move(e));
    }
    s->kids.push_back(std::move(init));
    // varList and expression leave the ';' in place; here it is required, and a line break does
    // not replace it.
    if (!expect(";")) return nullptr;
    ExprP cond, update;
    if (!is(";") && !(cond = expression())) return nullptr;
    if (!expect(";")) return nullptr;
    if (!is(")") && !(update = expression())) return nullptr;
    if (!expect(")")) return nullptr;
    // A condition or step that was left out is stored as null, and the generator tests for that.
    s->exprs.push_back(std::move(cond));
    s->exprs.push_back(std::move(update));
    return body(s) ? std::move(s) : nullptr;
  }

  // function [NAME] (params) { body }
  ExprP function(bool named) {
    ExprP f = make(Expr::Function, peek().line);
    ++pos_;  // function
    if (named && !name(&f->text)) return nullptr;
    // The generator tells the two forms apart by the name alone: an action with a name leaves
    // nothing on the stack, one without leaves the function. A named function used as a value
    // would upset the stack, so it is refused.
    if (!named && peek().kind == Tok::Name) return fail("a function value has no name");
    if (!expect("(")) return nullptr;
    if (!is(")")) {
      do {
        std::string p;
        if (!name(&p)) return nullptr;
        f->names.push_back(p);
      } while (accept(","));
    }
    if (!expect(")")) return nullptr;
    if (!(f->body = block())) return nullptr;
    return f;
  }

  // ---- expressions, loosest first ----

  ExprP expression() { return assignment(); }

  ExprP assignment() {
    Deeper deeper(depth_);
    if (depth_ > kMaxDepth) return tooDeep();
    // The left side is read as an ordinary expression first and only then tested for being
    // something that can be assigned to.
    ExprP left = binary(0);
    if (!left) return nullptr;
    if (is("?")) return fail("'?:' is not supported");
    static const char* const ops[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>=", ">>>="};
    for (const char* op : ops) {
      if (!is(op)) continue;
      if (left->kind != Expr::Name && left->kind != Expr::Member) return fail("cannot assign to this");
      if (std::strcmp(op, ">>>=") == 0) return fail("'>>>=' is not supported");
      ExprP a = make(Expr::Assign, peek().line);
      ++pos_;
      a->text = op;
      // Calling itself for the right side groups to the right: a = b = 3 assigns b first and then
      // a.
      ExprP right = assignment();
      if (!right) return nullptr;
      a->kids.push_back(std::move(left));
      a->kids.push_back(std::move(right));
      return done(std::move(a));
    }
    return left;
  }

  // Binary operators by level: ||, &&, |, ^, &, equality, relational, shift,
  // additive, multiplicative.
  ExprP binary(int level) {
    // The index is the binding strength, loosest first. Levels 0 and 1 become Logical nodes
    // because their right side may be skipped at run time; the others become Binary nodes.
    static const std::vector<std::vector<const char*>> levels = {
        {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!=", "===", "!=="}, {"<", ">", "<=", ">="},
        {"<<", ">>", ">>>"}, {"+", "-"}, {"*", "/", "%"}};
    if (level == static_cast<int>(levels.size())) return unary();
    ExprP left = binary(level + 1);
    while (left) {
      const char* found = nullptr;
      for (const char* op : levels[static_cast<std::size_t>(level)])
        if (is(op)) found = op;
      if (!found && word("instanceof")) return fail("'instanceof' is not supported");
      if (!found) break;
      if (std::strcmp(found, ">>>") == 0) return fail("'>>>' is not supported");
      ExprP b = make(level < 2 ? Expr::Logical : Expr::Binary, peek().line);
      ++pos_;
      b->text = found;
      // The right operand is read one level tighter and the loop takes the next operator, which
      // groups to the left: 10 - 3 - 2 becomes (10 - 3) - 2.
      ExprP right = binary(level + 1);
      if (!right) return nullptr;
      b->kids.push_back(std::move(left));
      b->kids.push_back(std::move(right));
      left = done(std::move(b));
    }
    return left;
  }

  ExprP unary() {
    Deeper deeper(depth_);
    if (depth_ > kMaxDepth) return tooDeep();
    const int line = peek().line;
    for (const char* op : {"!", "-", "+", "~"}) {
      if (!is(op)) continue;
      ++pos_;
      ExprP a = unary();
      if (!a) return nullptr;
      // A minus before a literal is folded into it, so -5 is one Integer and not a subtraction.
      // Zero turns into a Number first, because an integer has no negative zero.
      if (std::strcmp(op, "-") == 0 && (a->kind == Expr::Integer || a->kind == Expr::Number)) {
        if (a->kind == Expr::Integer && a->number == 0) a->kind = Expr::Number;  // -0
        a->number = -a->number;
        return a;
      }
      ExprP u = make(Expr::Unary, line);
      u->text = op;
      u->kids.push_back(std::move(a));
      return done(std::move(u));
    }
    if (is("++") || is("--")) {
      ExprP u = make(Expr::Update, line);
      u->text = next().text;
      u->prefix = true;
      ExprP a = unary();
      if (!a) return nullptr;
      if (a->kind != Expr::Name && a->kind != Expr::Member) return fail("'" + u->text + "' needs a name or a member");
      u->kids.push_back(std::move(a));
      return done(std::move(u));
    }
    if (word("delete")) {
      ++pos_;
      ExprP a = unary();
      if (!a) return nullptr;
      if (a->kind != Expr::Name && a->kind != Expr::Member) return fail("'delete' needs a name or a member");
      ExprP u = make(Expr::Unary, line);
      u->text = "delete";
      u->kids.push_back(std::move(a));
      return done(std::move(u));
    }
    if (word("typeof") || word("void")) return fail("'" + peek().text + "' is not supported");
    ExprP e = postfix();
    // The operator must stand on the line of its operand. A "++" at the start of the next line
    // belongs to the statement there.
    if (e && (is("++") || is("--")) && peek().line == t_[pos_ - 1].line) {
      if (e->kind != Expr::Name && e->kind != Expr::Member) return fail("'" + peek().text + "' needs a name or a member");
      ExprP u = make(Expr::Update, peek().line);
      u->text = next().text;
      u->kids.push_back(std::move(e));
      return done(std::move(u));
    }
    return e;
  }

  // Values separated by commas up to close, appended to the kids of into.
  bool list(Expr* into, const char* close) {
    // After a comma another value is required, so a trailing comma is refused.
    if (!is(close)) {
      do {
        ExprP a = assignment();
        if (!a) return false;
        into->kids.push_back(std::move(a));
      } while (accept(","));
    }
    return expect(close);
  }

  bool arguments(Expr* call) { return expect("(") && list(call, ")"); }

  ExprP postfix() {
    // Each turn wraps what has been read so far, so a.b(c)[d] becomes a Member of a Call of a
    // Member.
    ExprP e = primary();
    while (e) {
      const int line = peek().line;
      if (accept(".")) {
        if (peek().kind != Tok::Name) return fail("expected a member name after '.'");
        ExprP m = make(Expr::Member, line);
        ExprP key = make(Expr::Text, line);
        // The name becomes a Text node, so o.x and o["x"] build the same tree. Reserved words are
        // accepted here.
        key->text = next().text;
        m->kids.push_back(std::move(e));
        m->kids.push_back(std::move(key));
        e = done(std::move(m));
      } else if (accept("[")) {
        ExprP m = make(Expr::Member, line);
        ExprP key = expression();
        if (!key || !expect("]")) return nullptr;
        m->kids.push_back(std::move(e));
        m->kids.push_back(std::move(key));
        e = done(std::move(m));
      } else if (is("(")) {
        // Lines are not compared here: a '(' that opens the next line continues the expression as
        // a call.
        ExprP c = make(Expr::Call, line);
        c->kids.push_back(std::move(e));
        if (!arguments(c.get())) return nullptr;
        e = done(std::move(c));
      } else {
        break;
      }
    }
    return e;
  }

  ExprP primary() {
    const Token& k = peek();
    const int line = k.line;
    switch (k.kind) {
      case Tok::Integer:
      case Tok::Number: {
        ExprP e = make(k.kind == Tok::Integer ? Expr::Integer : Expr::Number, line);
        e->number = next().number;
        return e;
      }
      case Tok::Text: {
        ExprP e = make(Expr::Text, line);
        e->text = next().text;
        return e;
      }
      case Tok::End: return fail("the script ends inside an expression");
      case Tok::Punct: break;
      case Tok::Name: {
        const std::string w = k.text;
        if (w == "true" || w == "false") {
          ++pos_;
          return make(w == "true" ? Expr::True : Expr::False, line);
        }
        // Both words make the same node, so a script cannot tell null from undefined.
        if (w == "null" || w == "undefined") {
          ++pos_;
          return make(Expr::Undefined, line);
        }
        if (w == "function") return function(false);
        if (w == "new") {
          ++pos_;
          ExprP n = make(Expr::New, line);
          if (!name(&n->text)) return nullptr;
          if (is(".")) return fail("'new' takes a class name");
          // The parentheses are optional. A '.' or '[' after them is taken by postfix, which works
          // on the finished New node.
          if (is("(") && !arguments(n.get())) return nullptr;
          return done(std::move(n));
        }
        if (reserved(w) && w != "this") return fail("unexpected '" + w + "'");
        ExprP e = make(Expr::Name, line);
        e->text = next().text;
        return e;
      }
    }
    if (accept("(")) {
      ExprP e = expression();
      return e && expect(")") ? std::move(e) : nullptr;
    }
    if (accept("[")) {
      ExprP a = make(Expr::Array, line);
      return list(a.get(), "]") ? done(std::move(a)) : nullptr;
    }
    if (accept("{")) {
      ExprP o = make(Expr::Object, line);
      if (!is("}")) {
        do {
          const Token& key = peek();
          if (key.kind != Tok::Name && key.kind != Tok::Text && key.kind != Tok::Integer)
            return fail("expected a member name but found " + shown());
          // A number used as a key turns into decimal text: 0x10 gives "16".
          o->names.push_back(key.kind == Tok::Integer ? std::to_string(static_cast<std::int64_t>(key.number)) : key.text);
          ++pos_;
          if (!expect(":")) return nullptr;
          ExprP v = assignment();
          if (!v) return nullptr;
          o->kids.push_back(std::move(v));
        } while (accept(","));
      }
      return expect("}") ? done(std::move(o)) : nullptr;
    }
    return fail("unexpected " + shown());
  }
};

// ---- code ---------------------------------------------------------------------

enum : std::uint8_t {
  // These numbers go out unchanged in MovieOp::code.
  kNextFrame = 0x04, kPrevFrame = 0x05, kPlay = 0x06, kStop = 0x07, kSubtract = 0x0B, kMultiply = 0x0C,
  kDivide = 0x0D, kNot = 0x12, kStringExtract = 0x15, kPop = 0x17, kToInteger = 0x18, kGetVariable = 0x1C,
  kSetVariable = 0x1D, kStringAdd = 0x21, kClone = 0x24, kRemoveSprite = 0x25, kTrace = 0x26, kRandom = 0x30,
  kAsciiToChar = 0x33, kGetTime = 0x34, kDelete = 0x3A, kDelete2 = 0x3B, kDefineLocal = 0x3C,
  kCallFunction = 0x3D, kReturn = 0x3E, kModulo = 0x3F, kNewObject = 0x40, kDefineLocal2 = 0x41,
  kInitArray = 0x42, kInitObject = 0x43, kTargetPath = 0x45, kAdd2 = 0x47, kLess2 = 0x48, kEquals2 = 0x49,
  kToNumber = 0x4A, kToString = 0x4B, kDuplicate = 0x4C, kGetMember = 0x4E, kSetMember = 0x4F,
  kIncrement = 0x50, kDecrement = 0x51, kCallMethod = 0x52, kEnumerate2 = 0x55, kBitAnd = 0x60, kBitOr = 0x61,
  kBitXor = 0x62, kBitLShift = 0x63, kBitRShift = 0x64, kStrictEquals = 0x66, kGotoFrame = 0x81, kGetURL = 0x83,
  kStoreRegister = 0x87, kSetTarget = 0x8B, kWith = 0x94, kPush = 0x96, kJump = 0x99, kGetURL2 = 0x9A,
  kDefineFunction = 0x9B, kIf = 0x9D, kCall = 0x9E, kGotoFrame2 = 0x9F,
};

// The action of a binary operator (compound assignments use the same).
std::uint8_t arithmetic(const std::string& op) {
  // The result 0 means "not an arithmetic operator". binary and boolean use that to pick out the
  // comparisons, so an operator added here is no longer treated as one.
  static const struct {
    const char* op;
    std::uint8_t code;
  } table[] = {{"+", kAdd2},    {"-", kSubtract}, {"*", kMultiply}, {"/", kDivide},     {"%", kModulo},
               {"&", kBitAnd},  {"|", kBitOr},    {"^", kBitXor},   {"<<", kBitLShift}, {">>", kBitRShift}};
  for (const auto& t : table)
    if (op == t.op) return t.code;
  return 0;
}

class Generator {
 public:
  Generator(const std::string& where) : where_(where) {}
  std::string error;

  // Appends to out without clearing it. After a fault out may already hold some of the actions and
  // should not be used.
  bool program(const std::vector<StmtP>& statements, std::vector<MovieOp>* out) {
    out_ = out;
    exit_ = label();
    for (const StmtP& s : statements) statement(*s);
    // The label behind the last action is where a "return" outside a function jumps.
    place(exit_);
    return error.empty();
  }

 private:
  // What "break" and "continue" need to know about the innermost loop around them.
  struct Loop {
    std::string breakTo, continueTo;
    bool forIn;
    int scopes;  // with and target blocks open around the loop
  };
  std::string where_;
  std::vector<MovieOp>* out_ = nullptr;
  int labels_ = 0;
  std::vector<Loop> loops_;
  int forIns_ = 0;  // for-in loops open in the current function (their keys are on the stack)
  int scopes_ = 0;  // with and target blocks open in the current function
  bool inFunction_ = false;
  std::string exit_;

  void fail(int line, const std::string& why) {
    // The first fault stays. statement and value do nothing once it is set, so the walk runs out
    // quickly without being unwound.
    if (error.empty()) error = where_ + ":" + std::to_string(line) + ": " + why;
  }

  // The count is not reset for function bodies, so a label is unique among the nested lists of one
  // Generator too.
  std::string label() { return "$" + std::to_string(++labels_); }
  void place(const std::string& name) {
    MovieOp op;
    op.isLabel = true;
    op.label = name;
    out_->push_back(op);
  }
  void op(std::uint8_t code) {
    MovieOp o;
    o.code = code;
    out_->push_back(o);
  }
  void branch(std::uint8_t code, const std::string& to) {
    MovieOp o;
    // The target is given by name and may be placed later in the list.
    o.code = code;
    o.label = to;
    out_->push_back(o);
  }
  void withNumber(std::uint8_t code, std::int32_t n) {
    MovieOp o;
    o.code = code;
    o.number = n;
    out_->push_back(o);
  }
  void withTexts(std::uint8_t code, std::vector<std::string> texts) {
    MovieOp o;
    o.code = code;
    o.texts = std::move(texts);
    out_->push_back(o);
  }
  // Values go into the previous Push when it is the last action.
  void push(const MovieValue& v) {
    // A label ends the current Push even when a Push stands before it: values added to that one
    // would be skipped by a jump to the label.
    if (out_->empty() || out_->back().isLabel || out_->back().code != kPush) op(kPush);
    out_->back().values.push_back(v);
  }
  void pushText(const std::string& t) {
    MovieValue v;
    v.kind = 1;
    v.text = t;
    push(v);
  }
  // The word holds the bits of the signed value, so -1 is stored as 0xFFFFFFFF.
  void pushInteger(std::int32_t i) { push({7, static_cast<std::uint32_t>(i), {}}); }
  void pushNumber(double d) {
    // Numbers are stored in single precision, so a literal with more digits is rounded. The copy
    // below takes over the bits and not the value.
    const float f = static_cast<float>(d);
    MovieValue v{6, 0, {}};
    std::memcpy(&v.word, &f, 4);
    push(v);
  }
  void pushUndefined() { push({3, 0, {}}); }
  void pushRegister0() { push({4, 0, {}}); }

  // ---- statements ----

  void statement(const Stmt& s) {
    if (!error.empty()) return;
    switch (s.kind) {
      case Stmt::Empty: break;
      case Stmt::Block:
        for (const StmtP& k : s.kids) statement(*k);
        break;
      case Stmt::ExprStmt: effect(*s.exprs[0]); break;
      case Stmt::Var:
        for (std::size_t i = 0; i < s.names.size(); ++i) {
          // The name goes below the value. Without a value a different action is used, which takes
          // only the name.
          pushText(s.names[i]);
          if (s.exprs[i]) {
            value(*s.exprs[i]);
            op(kDefineLocal);
          } else {
            op(kDefineLocal2);
          }
        }
        break;
      case Stmt::If: {
        const std::string otherwise = label();
        // The condition jumps over the first branch when false. With an "else", the first branch
        // ends in a jump past the second.
        branchUnless(*s.exprs[0], otherwise);
        statement(*s.kids[0]);
        if (s.kids.size() > 1) {
          const std::string end = label();
          branch(kJump, end);
          place(otherwise);
          statement(*s.kids[1]);
          place(end);
        } else {
          place(otherwise);
        }
        break;
      }
      case Stmt::While: {
        const std::string top = label(), end = label();
        place(top);
        branchUnless(*s.exprs[0], end);
        // "continue" goes to top, where the condition is tested again. The current scope count is
        // passed so that a "break" can tell whether it leaves a with or target block.
        loop({end, top, false, scopes_}, *s.kids[0]);
        branch(kJump, top);
        place(end);
        break;
      }
      case Stmt::Do: {
        const std::string top = label(), next = label(), end = label();
        place(top);
        loop({end, next, false, scopes_}, *s.kids[0]);
        // "continue" lands here, in front of the condition, so the test is still made before
        // another turn.
        place(next);
        branchIf(*s.exprs[0], top);
        place(end);
        break;
      }
      case Stmt::For: {
        const std::string top = label(), next = label(), end = label();
        statement(*s.kids[0]);
        place(top);
        if (s.exprs[0]) branchUnless(*s.exprs[0], end);
        loop({end, next, false, scopes_}, *s.kids[1]);
        // "continue" lands before the step, so in for (i = 0; i < 3; ++i) it still counts i up.
        place(next);
        if (s.exprs[1]) effect(*s.exprs[1]);
        branch(kJump, top);
        place(end);
        break;
      }
      case Stmt::ForIn: forIn(s); break;
      case Stmt::Break:
      case Stmt::Continue: {
        // The list is empty at the start of each function body, so a "break" cannot reach a loop
        // outside the function.
        if (loops_.empty()) return fail(s.line, s.kind == Stmt::Break ? "'break' outside a loop" : "'continue' outside a loop");
        const Loop& l = loops_.back();
        if (scopes_ > l.scopes) withTexts(kSetTarget, {""});  // leaving a with or target block
        branch(kJump, s.kind == Stmt::Break ? l.breakTo : l.continueTo);
        break;
      }
      case Stmt::Return: doReturn(s); break;
      case Stmt::Function: function(*s.exprs[0]); break;
      case Stmt::With: {
        const std::string end = label();
        value(*s.exprs[0]);
        // The action carries the label of its end, which is placed right behind the body.
        branch(kWith, end);
        ++scopes_;
        statement(*s.kids[0]);
        --scopes_;
        place(end);
        break;
      }
      case Stmt::Target:
        withTexts(kSetTarget, {s.text});
        ++scopes_;
        statement(*s.kids[0]);
        --scopes_;
        withTexts(kSetTarget, {""});
        break;
    }
  }

  void loop(const Loop& l, const Stmt& body) {
    loops_.push_back(l);
    statement(body);
    loops_.pop_back();
  }

  // The enumerated keys lie on the stack above an undefined end marker; each
  // turn stores the next one in register 0 and ends at the marker.
  void forIn(const Stmt& s) {
    const std::string top = label(), drop = label(), end = label();
    value(*s.exprs[0]);
    op(kEnumerate2);
    place(top);
    // Storing keeps the key on the stack, and the comparison below then takes it off, so each turn
    // uses up one key. The marker is taken off in the same way, so the jump to end leaves the
    // stack as it was before the loop.
    withNumber(kStoreRegister, 0);
    pushUndefined();
    op(kEquals2);
    branch(kIf, end);
    pushText(s.names[0]);
    // The key is copied into the variable before the body runs, so the body may use register 0 for
    // its own values.
    pushRegister0();
    op(s.declares ? kDefineLocal : kSetVariable);
    // Counted only around the body, because that is where a "return" would find keys still on the
    // stack.
    ++forIns_;
    loop({drop, top, true, scopes_}, *s.kids[0]);
    --forIns_;
    branch(kJump, top);
    place(drop);  // break: drop the keys left
    // With keys "a" and "b", a "break" in the turn of "a" leaves "b" and the marker: the first
    // pass removes "b" and repeats, the second removes the marker and falls through to end.
    dropKeys(drop);
    place(end);
  }

  // Pops keys up to and with the end marker, looping at again.
  void dropKeys(const std::string& again) {
    // Each pass takes one entry. The comparison is true only at the marker, and Not turns it round
    // so that the jump back is taken for the others.
    pushUndefined();
    op(kEquals2);
    op(kNot);
    branch(kIf, again);
  }

  void doReturn(const Stmt& s) {
    if (!inFunction_) {
      if (!s.exprs.empty()) return fail(s.line, "'return' with a value outside a function");
      // Every for-in loop around the statement has its own marker, so the keys are dropped once
      // per loop, innermost first.
      for (int i = 0; i < forIns_; ++i) {
        const std::string again = label();
        place(again);
        dropKeys(again);
      }
      branch(kJump, exit_);
      return;
    }
    // A function that returns without a value still leaves undefined for the caller.
    if (s.exprs.empty()) pushUndefined();
    else value(*s.exprs[0]);
    if (forIns_ > 0) {
      // The result lies above the keys, so it is moved to register 0, the keys are removed, and it
      // is pushed back. dropKeys does not touch the register.
      withNumber(kStoreRegister, 0);
      op(kPop);
      for (int i = 0; i < forIns_; ++i) {
        const std::string again = label();
        place(again);
        dropKeys(again);
      }
      pushRegister0();
    }
    op(kReturn);
  }

  // DefineFunction with its body; an anonymous one leaves the function.
  void function(const Expr& f) {
    // texts holds the function's name, which may be empty, followed by its parameters. The action
    // is emitted where the function stands in the script and is not moved to the front.
    MovieOp d;
    d.code = kDefineFunction;
    d.texts.push_back(f.text);
    for (const std::string& p : f.names) d.texts.push_back(p);
    out_->push_back(d);
    std::vector<MovieOp>* outer = out_;
    std::vector<Loop> loops;
    loops.swap(loops_);
    const int forIns = forIns_, scopes = scopes_;
    const bool inFunction = inFunction_;
    // The body starts afresh: open loops and scopes outside it do not concern a "break" or
    // "return" inside. The saved values are put back afterwards.
    forIns_ = scopes_ = 0;
    inFunction_ = true;
    std::vector<MovieOp> body;
    out_ = &body;
    statement(*f.body);
    out_ = outer;
    // The body was written to its own list, so the last action outside is still the DefineFunction
    // added above.
    out_->back().body = std::move(body);
    loops.swap(loops_);
    forIns_ = forIns, scopes_ = scopes;
    inFunction_ = inFunction;
  }

  // ---- conditions ----

  static bool boolean(const Expr& e) {
    // True for expressions whose result is already a boolean. && and || are left out, because they
    // give back one of their operands, which may be of another type.
    if (e.kind == Expr::True || e.kind == Expr::False) return true;
    if (e.kind == Expr::Unary && e.text == "!") return true;
    return e.kind == Expr::Binary && !arithmetic(e.text);
  }
  // Jumps when e is false (Not takes any value to a boolean).
  void branchUnless(const Expr& e, const std::string& to) {
    // The If action jumps when its value is true, so the condition is reversed first. That Not
    // also makes a boolean of any value, so no further conversion is needed.
    value(e);
    op(kNot);
    branch(kIf, to);
  }
  void branchIf(const Expr& e, const std::string& to) {
    value(e);
    // Two Nots turn a value into a boolean with the same meaning: 5 becomes false and then true.
    if (!boolean(e)) {
      op(kNot);
      op(kNot);
    }
    branch(kIf, to);
  }

  // ---- expressions ----

  static bool pure(const Expr& e) {
    // Tells whether an expression can be run twice without side effects in the script's own code.
    // Compound assignments and "++" name their target twice, once to read and once to write, so
    // a[i++] += 1 would count i up twice.
    switch (e.kind) {
      case Expr::Integer:
      case Expr::Number:
      case Expr::Text:
      case Expr::True:
      case Expr::False:
      case Expr::Undefined:
      case Expr::Name: return true;
      case Expr::Member: return pure(*e.kids[0]) && pure(*e.kids[1]);
      default: return false;
    }
  }

  // An expression whose value is not wanted.
  void effect(const Expr& e) {
    // These three can be generated without leaving a value, which saves storing it only to pop it.
    // The stack is left as it was found.
    if (e.kind == Expr::Call) return call(e, false);
    if (e.kind == Expr::Assign) return assign(e, false);
    if (e.kind == Expr::Update) return update(e, false);
    value(e);
    op(kPop);
  }

  void key(const Expr& k) {
    if (k.kind == Expr::Text) pushText(k.text);
    else value(k);
  }

  // Leaves the value of e on the stack.
  void value(const Expr& e) {
    // After a fault nothing more is generated; the stack balance no longer matters, since the
    // result is discarded.
    if (!error.empty()) return;
    switch (e.kind) {
      case Expr::Integer: pushInteger(static_cast<std::int32_t>(e.number)); break;
      case Expr::Number: pushNumber(e.number); break;
      case Expr::Text: pushText(e.text); break;
      case Expr::True:
      case Expr::False: push({5, e.kind == Expr::True ? 1u : 0u, {}}); break;
      case Expr::Undefined: pushUndefined(); break;
      case Expr::Name:
        pushText(e.text);
        op(kGetVariable);
        break;
      case Expr::Member:
        value(*e.kids[0]);
        key(*e.kids[1]);
        op(kGetMember);
        break;
      case Expr::Call: call(e, true); break;
      case Expr::New:
        // New has no callee among its kids, so the arguments start at 0.
        arguments(e, 0);
        pushText(e.text);
        op(kNewObject);
        break;
      case Expr::Unary: unary(e); break;
      case Expr::Binary: binary(e); break;
      case Expr::Logical: {
        // a && b: a when it is false, else b; a || b: a when it is true, else b.
        const std::string end = label();
        value(*e.kids[0]);
        // The test works on a copy, so the left value is still there as the result when the jump
        // is taken. For 0 || "x" the two Nots give false, the jump is not taken, 0 is popped and
        // "x" is the result.
        op(kDuplicate);
        op(kNot);
        if (e.text == "||") op(kNot);
        branch(kIf, end);
        op(kPop);
        value(*e.kids[1]);
        place(end);
        break;
      }
      case Expr::Assign: assign(e, true); break;
      case Expr::Update: update(e, true); break;
      case Expr::Array:
        // Elements go from last to first, so that the first ends up nearest the top, under the
        // count: [7, 8, 9] pushes 9, 8, 7, 3. They are also evaluated in that order.
        for (std::size_t i = e.kids.size(); i-- > 0;) value(*e.kids[i]);
        pushInteger(static_cast<std::int32_t>(e.kids.size()));
        op(kInitArray);
        break;
      case Expr::Object:
        for (std::size_t i = 0; i < e.kids.size(); ++i) {
          // Unlike array elements, the pairs go in the order of the script, each key below its
          // value, with the number of pairs on top.
          pushText(e.names[i]);
          value(*e.kids[i]);
        }
        pushInteger(static_cast<std::int32_t>(e.kids.size()));
        op(kInitObject);
        break;
      case Expr::Function: function(e); break;
    }
  }

  void unary(const Expr& e) {
    const Expr& a = *e.kids[0];
    if (e.text == "delete") {
      // A member is deleted by object and key, a variable by its name alone.
      if (a.kind == Expr::Member) {
        value(*a.kids[0]);
        key(*a.kids[1]);
        op(kDelete);
      } else {
        pushText(a.text);
        op(kDelete2);
      }
      return;
    }
    if (e.text == "-") {
      // There is no negate action in use here: -x is compiled as 0 - x.
      pushInteger(0);
      value(a);
      op(kSubtract);
      return;
    }
    value(a);
    if (e.text == "!") op(kNot);
    if (e.text == "+") op(kToNumber);
    if (e.text == "~") {
      // Flipping against all ones gives the complement: 5 ^ -1 is -6, the same as ~5.
      pushInteger(-1);
      op(kBitXor);
    }
  }

  void binary(const Expr& e) {
    const Expr& a = *e.kids[0];
    const Expr& b = *e.kids[1];
    const std::string& o = e.text;
    if (const std::uint8_t code = arithmetic(o)) {
      value(a);
      value(b);
      op(code);
      return;
    }
    // Comparisons: Less2 gives b < a for the values (b, a) on the stack.
    const bool swapped = o == ">" || o == "<=";
    // a > b is compiled as b < a, and a <= b as the reverse of b < a. For these two the right
    // operand is therefore evaluated first, so in f() > g() the call of g runs before that of f.
    value(swapped ? b : a);
    value(swapped ? a : b);
    if (o == "<" || o == ">" || o == "<=" || o == ">=") op(kLess2);
    if (o == "==" || o == "!=") op(kEquals2);
    if (o == "===" || o == "!==") op(kStrictEquals);
    // Operators without an action of their own are the reverse of another: a >= b is Not(a < b),
    // and a != b is Not(a == b).
    if (o == "<=" || o == ">=" || o == "!=" || o == "!==") op(kNot);
  }

  // Arguments from the last to the first, then their count; returns the count.
  void arguments(const Expr& call, std::size_t first) {
    // f(1, 2) pushes 2, 1 and then the count 2. Arguments are therefore evaluated from right to
    // left. first is 1 for a call, whose kid 0 is the callee, and 0 for New.
    for (std::size_t i = call.kids.size(); i-- > first;) value(*call.kids[i]);
    pushInteger(static_cast<std::int32_t>(call.kids.size() - first));
  }

  void assign(const Expr& e, bool want) {
    const Expr& target = *e.kids[0];
    const Expr& v = *e.kids[1];
    const bool compound = e.text != "=";
    if (target.kind == Expr::Name) {
      // The place to store to goes on the stack first, below the value. x += 2 becomes the name
      // "x", the current value of x, 2, Add2 and the store.
      pushText(target.text);
      if (compound) value(target);
    } else {
      // The object and key are evaluated again to read the old value, so they must not contain
      // calls or assignments.
      if (compound && !pure(target)) return fail(e.line, "the object and key of '" + e.text + "' must be names or constants");
      value(*target.kids[0]);
      key(*target.kids[1]);
      if (compound) value(target);
    }
    value(v);
    // Cuts the '=' off the operator: "<<=" looks up "<<".
    if (compound) op(arithmetic(e.text.substr(0, e.text.size() - 1)));
    store(target, want);
  }

  // Stores the top into the target below it; with want the value stays.
  void store(const Expr& target, bool want) {
    // The storing action takes the value off the stack, so a copy goes to register 0 first and is
    // pushed back afterwards. This is what makes a = b = 3 work.
    if (want) withNumber(kStoreRegister, 0);
    op(target.kind == Expr::Name ? kSetVariable : kSetMember);
    if (want) pushRegister0();
  }

  // Lays out the target as assign does, then its current value. With want the expression's result
  // is left on top; without it nothing is left.
  void update(const Expr& e, bool want) {
    const Expr& target = *e.kids[0];
    if (target.kind == Expr::Member && !pure(target))
      return fail(e.line, "the object and key of '" + e.text + "' must be names or constants");
    if (target.kind == Expr::Name) {
      pushText(target.text);
    } else {
      value(*target.kids[0]);
      key(*target.kids[1]);
    }
    value(target);
    // In y = x++ with x at 5, register 0 keeps 5 while 6 is stored, and 5 is pushed at the end.
    // store is then told not to keep its value, which would overwrite the register.
    const bool old = want && !e.prefix;  // the value before the change
    if (old) withNumber(kStoreRegister, 0);
    op(e.text == "++" ? kIncrement : kDecrement);
    store(target, want && !old);
    if (old) pushRegister0();
  }

  // ---- calls ----

  void call(const Expr& e, bool want) {
    const Expr& callee = *e.kids[0];
    if (callee.kind == Expr::Name) {
      int produces = -1;
      // Built-in names are tried first, so a script's own function of the same name is not reached
      // by a plain call.
      if (builtin(callee.text, e, &produces)) {
        if (!error.empty()) return;
        // Brings the stack to what the caller expects: an action without a result gets undefined
        // when a value is wanted, and an unwanted result is dropped.
        if (want && !produces) pushUndefined();
        if (!want && produces) op(kPop);
        return;
      }
      arguments(e, 1);
      pushText(callee.text);
      op(kCallFunction);
    } else if (callee.kind == Expr::Member) {
      arguments(e, 1);
      value(*callee.kids[0]);
      key(*callee.kids[1]);
      op(kCallMethod);
    } else {
      arguments(e, 1);
      // For any other callee, such as a function value in parentheses, its value goes where the
      // name would be.
      value(callee);
      op(kCallFunction);
    }
    if (!want) op(kPop);
  }

  bool count(const Expr& e, std::size_t least, std::size_t most) {
    // Kid 0 is the callee and does not count as an argument.
    const std::size_t n = e.kids.size() - 1;
    if (n >= least && n <= most) return true;
    const std::string& name = e.kids[0]->text;
    fail(e.line, "'" + name + "' takes " + std::to_string(least) +
                     (most != least ? " to " + std::to_string(most) : "") + " argument" + (most == 1 ? "" : "s"));
    return false;
  }

  static bool literal(const Expr* e) { return e && e->kind == Expr::Text; }

  // A built-in function: true when name is one; produces tells whether it
  // leaves a value.
  bool builtin(const std::string& name, const Expr& e, int* produces) {
    // Counts from the first argument and gives null behind the last, which literal accepts.
    const auto arg = [&](std::size_t i) -> const Expr* { return i + 1 < e.kids.size() ? e.kids[i + 1].get() : nullptr; };
    struct Simple {
      const char* name;
      std::size_t args;
      std::uint8_t code;
      bool produces;
    };
    // Functions that map to a single action. args is the exact number of arguments, and produces
    // tells whether the action leaves a result.
    static const Simple simple[] = {
        {"trace", 1, kTrace, false},           {"play", 0, kPlay, false},
        {"stop", 0, kStop, false},             {"nextFrame", 0, kNextFrame, false},
        {"prevFrame", 0, kPrevFrame, false},   {"random", 1, kRandom, true},
        {"getTimer", 0, kGetTime, true},       {"int", 1, kToInteger, true},
        {"String", 1, kToString, true},        {"Number", 1, kToNumber, true},
        {"chr", 1, kAsciiToChar, true},        {"substring", 3, kStringExtract, true},
        {"duplicateMovieClip", 3, kClone, false}, {"removeMovieClip", 1, kRemoveSprite, false},
        {"targetPath", 1, kTargetPath, true},
        {"get", 1, kGetVariable, true},        {"loadMovie", 2, kGetURL2, false},
        {"loadVariables", 2, kGetURL2, false},
    };
    for (const Simple& s : simple) {
      if (name != s.name) continue;
      *produces = s.produces;
      // A wrong count still returns true: the name is a built-in, and the fault already set keeps
      // call from generating anything else.
      if (!count(e, s.args, s.args)) return true;
      // Arguments go from first to last with no count, unlike those of an ordinary call.
      for (std::size_t i = 0; i < s.args; ++i) value(*arg(i));
      op(s.code);
      return true;
    }
    *produces = 0;
    if (name == "getURL" || name == "fscommand") {
      if (!count(e, 1, 2)) return true;
      const bool command = name == "fscommand";
      const std::string prefix = command ? "FSCommand:" : "";
      // When the texts are known, one action holds both: fscommand("quit") gives "FSCommand:quit"
      // and an empty text. Otherwise they are built on the stack at run time.
      if (literal(arg(0)) && (!arg(1) || literal(arg(1)))) {
        withTexts(kGetURL, {prefix + arg(0)->text, arg(1) ? arg(1)->text : ""});
        return true;
      }
      // The prefix goes on first, so that joining puts it in front of the command.
      if (command) pushText(prefix);
      value(*arg(0));
      if (command) op(kStringAdd);
      if (arg(1)) value(*arg(1));
      else pushText("");
      op(kGetURL2);
      return true;
    }
    if (name == "call") {  // a constant frame counts from 1, as in gotoAndPlay; the action takes an index from 0
      if (!count(e, 1, 1)) return true;
      const Expr& f = *arg(0);
      if (f.kind == Expr::Integer) {
        if (f.number < 1) return fail(e.line, "frames count from 1"), true;
        pushInteger(static_cast<std::int32_t>(f.number) - 1);
      } else {
        value(f);
      }
      op(kCall);
      return true;
    }
    if (name == "gotoAndPlay" || name == "gotoAndStop") {
      if (!count(e, 1, 1)) return true;
      const bool play = name == "gotoAndPlay";
      const Expr& f = *arg(0);
      if (f.kind == Expr::Integer) {
        if (f.number < 1) return fail(e.line, "frames count from 1"), true;
        // gotoAndPlay(5) gives index 4 followed by Play; gotoAndStop(5) gives index 4 alone.
        withNumber(kGotoFrame, static_cast<std::int32_t>(f.number) - 1);
        if (play) op(kPlay);
      } else if (f.kind == Expr::Text) {
        pushText(f.text);
        // A text is a frame's label; the number passed says whether to play on from there.
        withNumber(kGotoFrame2, play ? 1 : 0);
      } else {
        // A frame known only when it runs: the target's own method.
        value(f);
        // Builds this.gotoAndPlay(f) or this.gotoAndStop(f): the argument, the count 1, the object
        // and the method name. The result is popped so that this way, like the two above, leaves
        // nothing on the stack.
        pushInteger(1);
        pushText("this");
        op(kGetVariable);
        pushText(name);
        op(kCallMethod);
        op(kPop);
      }
      return true;
    }
    return false;
  }
};

}  // namespace

bool compileMovieScript(const std::string& text, const std::string& where, int firstLine, std::vector<MovieOp>* out,
                        std::string* error) {
  // Filled completely before parsing starts, and it must stay unchanged while the parser holds its
  // reference.
  std::vector<Token> tokens;
  int line = 0;
  std::string why;
  if (!tokenize(text, firstLine, &tokens, &line, &why)) {
    if (error) *error = where + ":" + std::to_string(line) + ": " + why;
    return false;
  }
  Parser p(tokens);
  std::vector<StmtP> program;
  if (!p.program(&program)) {
    if (error) *error = where + ":" + std::to_string(p.faultLine) + ": " + p.why;
    return false;
  }
  Generator g(where);
  // The generator's message already carries the place and the line, so it is passed on as it is.
  if (!g.program(program, out)) {
    if (error) *error = g.error;
    return false;
  }
  return true;
}

}  // namespace tools
