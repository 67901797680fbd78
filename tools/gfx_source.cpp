/*
 * Assembles a text of graphics statements into an ELF object held in memory. assembleGfxObject
 * splits the text into lines of words, and a Parser walks them with one cursor, at_. Data,
 * methods, shapes and texture templates go into the two sections of the Layout as they are read,
 * while geoprims and models are queued and laid out after the last line. Pointers are left as zero
 * words with a Patch beside them, so a name may be used before the statement that declares it.
 * Resolve then links the model chains and hands sections, symbols and patches to ElfWriter.
 */
#include "tools/gfx_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "gfx/effect.h"
#include "gfx/model.h"
#include "gfx/pcode.h"
#include "gfx/pcode_build.h"
#include "gfx/rendermethod.h"
#include "gfx/shape.h"
#include "gfx/stageblock.h"
#include "gfx/tar.h"
#include "port/gfxdevice.h"
#include "tools/elf_writer.h"
#include "tools/fileutil.h"
#include "tools/fsh_writer.h"
#include "tools/png_io.h"

namespace tools {

namespace {

namespace gfx = port::gfx;
using VEXL::build::Words;

// The Emit methods and Texture reserve this many zero bytes first and then set fields at fixed
// byte offsets, so a change in the layout of these records has to be followed at those offsets
// too.
constexpr std::uint32_t kMethodBytes = sizeof(VEXL::RenderMethod);
constexpr std::uint32_t kModelBytes = VEXL::Model::kRecordSize;
constexpr std::uint32_t kTemplateBytes = VEXL::TAR::kRecordSize;

struct Mnemonic {
  const char* name;
  std::uint32_t op;
};

// Read in both directions by opMnemonic and opFromMnemonic, so names and numbers both have to stay
// unique. An op that is missing here can still be written as "op N".
constexpr Mnemonic kMnemonics[] = {
    {"slot", 1},           {"vs-constants", 2},   {"static-stream", 4},     {"dynamic-stream", 5},
    {"static-indices", 7}, {"dynamic-indices", 8}, {"stage-texture", 9},    {"geometry-state", 10},
    {"vs-matrix", 12},     {"draw", 16},           {"draw-indexed", 17},     {"palette-upload", 19},
    {"palette-blend", 22}, {"palette", 28},        {"stage-texture-b", 32},  {"geometry-state-b", 33},
    {"vs-matrix-b", 35},   {"draw-counted", 47},   {"draw-indexed-counted", 48}, {"lights", 50},
    {"world", 51},         {"view", 52},           {"projection", 61},       {"world-identity-view", 62},
    {"segment-end", 68},   {"header", 69},         {"ps-matrix", 70},        {"ps-constants", 72},
    {"skinned-stream", 75}, {"slot-stream", 76},   {"texture-factor", 77},  {"texture-transform0", 53},
};

// The position in this list is the column index used in TextureStageBlock::values, so the order
// has to follow the table of the stage block.
constexpr const char* kColumns[VEXL::kStageColumns] = {
    "colorop",      "colorarg0",    "colorarg1",    "colorarg2",     "alphaop",        "alphaarg0",
    "alphaarg1",    "alphaarg2",    "resultarg",    "bumpenvmat00",  "bumpenvmat01",   "bumpenvmat10",
    "bumpenvmat11", "texcoordindex", "bumpenvlscale", "bumpenvloffset", "texturetransformflags"};

// The position is the type number given to declRegister: "float1" is 0, "color" is 4.
constexpr const char* kDeclTypes[] = {"float1", "float2", "float3", "float4", "color", "ubyte4", "short2", "short4"};

// --- Words ---------------------------------------------------------------------------------

struct Ref {
  std::string name;
  // Bytes past the start of the named symbol: @verts+8 points 8 bytes into verts.
  std::uint32_t addend = 0;
};

// A plain number, or a reference. With a reference, value stays 0 and the addend travels in the
// patch, not in the word.
struct Word {
  std::uint32_t value = 0;
  std::optional<Ref> ref;
};
using WordList = std::vector<Word>;

// Takes the signed and the unsigned 32-bit range together: -1 gives 0xFFFFFFFF, and so does
// 4294967295. A leading 0 without x is still decimal, so 010 is 10. The used count rejects
// trailing characters such as "12ab", the wide types let the range be checked before the cast, and
// the exceptions of the library calls become a plain false. On failure *out is left alone.
bool parseInteger(const std::string& s, std::uint32_t* out) {
  if (s.empty()) return false;
  try {
    std::size_t used = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      const unsigned long long v = std::stoull(s.substr(2), &used, 16);
      if (used != s.size() - 2 || v > 0xFFFFFFFFull) return false;
      *out = static_cast<std::uint32_t>(v);
      return true;
    }
    const long long v = std::stoll(s, &used, 10);
    if (used != s.size() || v < -2147483648LL || v > 0xFFFFFFFFLL) return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
  } catch (...) {
    return false;
  }
}

// Trailing characters, infinities and NaN are refused; a value too large for a float makes stof
// throw and also ends as false.
bool parseFloat(const std::string& s, float* out) {
  try {
    std::size_t used = 0;
    const float v = std::stof(s, &used);
    if (used != s.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
  } catch (...) {
    return false;
  }
}

// The bit pattern, copied with memcpy because reading a float through an integer pointer is
// undefined.
std::uint32_t floatBits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Reads forms such as vs1.1, the shortest that passes the length test. It fails without a message,
// so parseWord can go on to try the same text as another kind of word.
bool parseVersion(const std::string& s, std::uint32_t* out) {
  if (s.size() < 5 || (s.rfind("vs", 0) != 0 && s.rfind("ps", 0) != 0)) return false;
  const std::size_t dot = s.find('.');
  std::uint32_t major = 0, minor = 0;
  if (dot == std::string::npos || !parseInteger(s.substr(2, dot - 2), &major) ||
      !parseInteger(s.substr(dot + 1), &minor) || major > 255 || minor > 255)
    return false;
  *out = s[0] == 'v' ? gfx::vsVersion(major, minor) : gfx::psVersion(major, minor);
  return true;
}

// Tries the forms from the most specific to the plain integer, which comes last and gives the
// error for text that fits nothing else. The returns use the comma operator: the left side stores
// the value or message, the right side is the result.
bool parseWord(const std::string& s, Word* w, std::string* why) {
  *w = {};
  if (s[0] == '@') {
    Ref r;
    // "@verts+0x10" splits into the name verts and the addend 16. The first '+' ends the name, so
    // a name containing one cannot be referenced.
    const std::size_t plus = s.find('+');
    r.name = s.substr(1, plus == std::string::npos ? std::string::npos : plus - 1);
    if (r.name.empty() || (plus != std::string::npos && !parseInteger(s.substr(plus + 1), &r.addend))) {
      *why = "bad reference " + s;
      return false;
    }
    w->ref = r;
    return true;
  }
  if (s == "shader-end") return w->value = gfx::SHADER_END, true;
  if (s == "decl-end") return w->value = gfx::DECL_END, true;
  if (parseVersion(s, &w->value)) return true;
  if (s.rfind("f:", 0) == 0) {
    float f = 0;
    if (!parseFloat(s.substr(2), &f)) return *why = "bad float " + s, false;
    return w->value = floatBits(f), true;
  }
  if (s.rfind("stream:", 0) == 0) {
    std::uint32_t n = 0;
    if (!parseInteger(s.substr(7), &n)) return *why = "bad stream token " + s, false;
    return w->value = gfx::declStream(n), true;
  }
  // "reg:3:float2" is split at the colon after the register number, giving register 3 and type 1,
  // the position of float2 in kDeclTypes.
  if (s.rfind("reg:", 0) == 0) {
    const std::size_t colon = s.find(':', 4);
    std::uint32_t reg = 0;
    if (colon == std::string::npos || !parseInteger(s.substr(4, colon - 4), &reg))
      return *why = "bad register token " + s, false;
    const std::string type = s.substr(colon + 1);
    for (std::uint32_t t = 0; t < std::size(kDeclTypes); ++t)
      if (type == kDeclTypes[t]) return w->value = gfx::declRegister(reg, t), true;
    return *why = "unknown data type " + type, false;
  }
  if (!parseInteger(s, &w->value)) return *why = "not a number: " + s, false;
  return true;
}

// --- Lines ---------------------------------------------------------------------------------

struct Line {
  std::vector<std::string> words;
  std::string text;
  int number;
};

class Parser;

// The object as it is laid out: a data section and a shape section, symbols
// and the words to patch.
struct Layout {
  // One pointer to fill in. If targetSection is 0 or more, the target is a place already known in
  // the layout and ref is unused; otherwise ref is looked up by name in Resolve, with line kept
  // for its error message.
  struct Patch {
    int section;
    std::uint32_t offset;
    Ref ref;                    // by name, or
    int targetSection = -1;     // a place of the object
    std::uint32_t targetOffset = 0;
    int line = 0;
  };
  // What the object exports. The name may be a qualified one, so it can differ from the key in
  // names, by which the source refers to the same place.
  struct Symbol {
    std::string name;
    int section;
    std::uint32_t offset;
    std::uint32_t size;
  };
  std::vector<std::uint8_t> sections[2];
  std::vector<Patch> patches;
  std::vector<Symbol> symbols;
  struct Place {
    int section;
    std::uint32_t offset;
  };
  std::map<std::string, Place> names;
  std::map<std::string, std::string> aliases;  // local name -> undefined symbol

  std::uint32_t Size(int s) const { return static_cast<std::uint32_t>(sections[s].size()); }
  // Pads with zero bytes up to a multiple of n, which must not be 0. The alignment is that of the
  // offset in the section.
  void Align(int s, std::uint32_t n) {
    while (sections[s].size() % n) sections[s].push_back(0);
  }
  // Appends the value low byte first, whatever the byte order of the host, and returns its offset
  // so that the caller can patch the word later.
  std::uint32_t Put32(int s, std::uint32_t v) {
    const std::uint32_t at = Size(s);
    for (int i = 0; i < 4; ++i) sections[s].push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return at;
  }
  // Overwrites four bytes that must already be there; the section is not grown.
  void Set32(int s, std::uint32_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) sections[s][at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  // Keeps word and patch together: the offset of the word just written is where the reference will
  // be filled in.
  void PutWord(int s, const Word& w, int line) {
    const std::uint32_t at = Put32(s, w.value);
    if (w.ref) patches.push_back({s, at, *w.ref, -1, 0, line});
  }
  // For pointers whose target offset is already known. Offsets are passed around instead of
  // addresses because the section vectors move when they grow.
  void PointInto(int s, std::uint32_t at, int targetSection, std::uint32_t targetOffset) {
    patches.push_back({s, at, {}, targetSection, targetOffset, 0});
  }
  std::uint32_t PutText(int s, const std::string& text) {
    const std::uint32_t at = Size(s);
    sections[s].insert(sections[s].end(), text.begin(), text.end());
    sections[s].push_back(0);
    return at;
  }
};

// Indices into Layout::sections, and into sectionOf when Resolve maps them to the section numbers
// of the ELF file.
constexpr int kData = 0;
constexpr int kShapes = 1;

struct MethodSource {
  std::string name;
  std::vector<std::string> parameters;
  std::int32_t techniqueParameter = -1;
  std::uint32_t sharedStreams = 0;
  // Asks EmitMethod to store the word count of the program block in front of it and to point the
  // record at that count.
  bool streams = false;
  VEXL::build::Effect effect;
  std::vector<WordList> programs;
  int line = 0;
};

struct GeoprimSource {
  std::string name, method;
  bool header = false;
  std::uint32_t headerWords[4] = {};
  // Pairs of count and word, in source order. The header, if there is one, is kept apart and takes
  // the place before them.
  std::vector<std::pair<std::uint32_t, Word>> slots;
  int line = 0;
};

struct ModelSource {
  std::string name;
  float centre[3] = {}, radius = 0;
  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::uint32_t instance = 0;
  struct Group {
    std::string name;
    bool on = true;
    std::vector<std::string> geoprims;
  };
  std::vector<Group> groups;
  // False while the geoprims stand outside a named group. They then sit in one nameless group, and
  // the record's group count stays 0.
  bool grouped = false;
  struct Slot {
    std::string name;
    std::vector<std::string> records;
  };
  std::vector<Slot> textureSlots;
  struct Entry {
    std::string name;
    std::uint32_t count;
    Word data;
  };
  std::vector<Entry> symbols;
  // Names of child models for three separate chains, in order. They are turned into links in
  // Resolve, when all models have an offset.
  std::vector<std::string> chains[3];
  std::vector<std::pair<Word, std::uint32_t>> patches;
  bool patchPass = false;
  int line = 0;
};

// The block readers share a rule for the cursor: they are entered with at_ on their head line and
// leave it on their own "end" line, and the loop of the caller steps past it. One-line statements
// leave at_ where it was. A reader that stepped over its "end" itself would make the caller skip a
// statement.
class Parser {
 public:
  Parser(std::vector<Line> lines, std::string where, std::string folder, std::string* error)
      : lines_(std::move(lines)), where_(std::move(where)), folder_(std::move(folder)), error_(error) {}

  bool Run(std::vector<std::uint8_t>* out);

 private:
  // Reports the line under the cursor, or the last line when the text ran out before an "end". It
  // returns false so that callers can write return Fail(...). Once the cursor is past the last
  // line it no longer tells where a fault lies, which is why the Emit methods and Resolve build
  // messages from stored line numbers.
  bool Fail(const std::string& what) {
    const int n = at_ < lines_.size() ? lines_[at_].number : (lines_.empty() ? 0 : lines_.back().number);
    *error_ = where_ + ":" + std::to_string(n) + ": " + what;
    return false;
  }
  const std::vector<std::string>& W() const { return lines_[at_].words; }
  bool More() const { return at_ < lines_.size(); }
  bool AtEnd() const { return W()[0] == "end"; }

  bool ReadWords(std::size_t from, WordList* out) {
    for (std::size_t i = from; i < W().size(); ++i) {
      Word w;
      std::string why;
      if (!parseWord(W()[i], &w, &why)) return Fail(why);
      out->push_back(w);
    }
    return true;
  }
  // For places where the words end up in an encoded effect description. That is a list of bare
  // numbers without patches, so a reference would be lost there.
  bool Plain(std::size_t from, Words* out) {
    WordList list;
    if (!ReadWords(from, &list)) return false;
    for (const Word& w : list) {
      if (w.ref) return Fail("a reference is not allowed here");
      out->push_back(w.value);
    }
    return true;
  }
  bool Number(const std::string& s, std::uint32_t* v) {
    return parseInteger(s, v) ? true : Fail("not a number: " + s);
  }
  // All kinds of statements share one set of names, since a reference says nothing of the kind it
  // wants: a data block and a method cannot have the same name.
  bool NewName(const std::string& name) {
    if (name.empty() || !declared_.insert(name).second) return Fail("the name " + name + " is used twice");
    return true;
  }

  bool Data();
  bool Method();
  bool Effect(MethodSource* m);
  bool Technique(VEXL::build::Technique* t, std::uint32_t group);
  bool Pass(VEXL::build::Pass* p);
  bool Assignment(std::vector<Words>* out, bool* handled);
  bool StageBlock(Words* out);
  bool Program(WordList* out);
  bool Op(WordList* out);
  bool Shape();
  bool Texture();
  bool Geoprim();
  bool ModelBlock();

  void EmitMethod(const MethodSource& m, const Words& description);
  bool EmitGeoprim(const GeoprimSource& g);
  bool EmitModel(const ModelSource& m);
  bool Resolve(std::vector<std::uint8_t>* out);

  std::vector<Line> lines_;
  std::size_t at_ = 0;
  std::string where_, folder_;
  std::string* error_;
  std::set<std::string> declared_;
  Layout layout_;
  // Slots the programs of a method take, filled by EmitMethod and read by EmitGeoprim. A method
  // that is not in this source has no entry.
  std::map<std::string, std::uint32_t> methodSlots_;
  std::vector<GeoprimSource> geoprims_;
  std::vector<ModelSource> models_;
};

// --- Statements ----------------------------------------------------------------------------

bool Parser::Data() {
  const std::vector<std::string>& head = W();
  if (head.size() != 2 && !(head.size() == 4 && head[2] == "align")) return Fail("expected: data NAME [align N]");
  std::uint32_t align = 4;
  // A power of two has a single bit set, so N & (N - 1) is 0: 16 & 15 gives 0, while 24 & 23 gives
  // 16 and is refused. Zero is tested apart because it would pass the bit test.
  if (head.size() == 4 && (!Number(head[3], &align) || align == 0 || align > 4096 || (align & (align - 1))))
    return Fail("an alignment is a power of two up to 4096");
  const std::string name = head[1];
  if (!NewName(name)) return false;
  layout_.Align(kData, align);
  const std::uint32_t start = layout_.Size(kData);
  // The start is taken after the padding, so the padding belongs neither to the name nor to the
  // size of the symbol.
  layout_.names[name] = {kData, start};
  for (++at_; More() && !AtEnd(); ++at_) {
    const std::string& kind = W()[0];
    if (kind == "text") {
      // Works on the text of the line, not on its words: runs of spaces inside the string are
      // kept, and the cut at '#' made for the words does not apply. Blanks after the keyword are
      // dropped, and PutText adds the closing zero byte.
      const std::string& t = lines_[at_].text;
      const std::size_t p = t.find("text");
      std::string rest = t.substr(p + 4);
      while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.erase(0, 1);
      layout_.PutText(kData, rest);
      continue;
    }
    for (std::size_t i = 1; i < W().size(); ++i) {
      const std::string& s = W()[i];
      if (kind == "f32") {
        float f = 0;
        if (!parseFloat(s, &f)) return Fail("not a number: " + s);
        layout_.Put32(kData, floatBits(f));
      } else if (kind == "u32") {
        Word w;
        std::string why;
        if (!parseWord(s, &w, &why)) return Fail(why);
        layout_.PutWord(kData, w, lines_[at_].number);
      } else if (kind == "u16" || kind == "u8") {
        std::uint32_t v = 0;
        if (!Number(s, &v)) return false;
        const int bytes = kind == "u16" ? 2 : 1;
        // Numbers from parseInteger are already unsigned here, so -1 arrives as 0xFFFFFFFF and is
        // refused for u8 and u16; 255 has to be written instead.
        if (bytes == 1 ? v > 0xFF : v > 0xFFFF) return Fail("out of range: " + s);
        for (int k = 0; k < bytes; ++k) layout_.sections[kData].push_back(static_cast<std::uint8_t>(v >> (8 * k)));
      } else {
        return Fail("expected u32, u16, u8, f32 or text, not " + kind);
      }
    }
  }
  if (!More()) return Fail("data " + name + " has no end");
  // The size is known once the body has been read; nothing else is written to the data section in
  // between.
  layout_.symbols.push_back({name, kData, start, layout_.Size(kData) - start});
  return true;
}

// Collects the whole block first and emits it at its "end". The statements may therefore come in
// any order; only the programs keep theirs, and exactly one effect is required.
bool Parser::Method() {
  if (W().size() != 2) return Fail("expected: method NAME");
  MethodSource m;
  m.name = W()[1];
  m.line = lines_[at_].number;
  if (!NewName(m.name)) return false;
  bool haveEffect = false;
  for (++at_; More() && !AtEnd(); ++at_) {
    const std::string& k = W()[0];
    if (k == "parameters") {
      m.parameters.assign(W().begin() + 1, W().end());
    } else if (k == "technique-parameter" && W().size() == 2) {
      std::uint32_t v = 0;
      if (!Number(W()[1], &v)) return false;
      m.techniqueParameter = static_cast<std::int32_t>(v);
    } else if (k == "shared-streams" && W().size() == 2) {
      if (!Number(W()[1], &m.sharedStreams)) return false;
    } else if (k == "streams" && W().size() == 1) {
      m.streams = true;
    } else if (k == "effect") {
      if (haveEffect) return Fail("a second effect");
      haveEffect = true;
      if (!Effect(&m)) return false;
    } else if (k == "program" && W().size() == 1) {
      m.programs.emplace_back();
      if (!Program(&m.programs.back())) return false;
    } else {
      return Fail("unknown method statement " + k);
    }
  }
  if (!More()) return Fail("method " + m.name + " has no end");
  if (!haveEffect) return Fail("method " + m.name + " has no effect");
  // Encoding comes before EmitMethod, so an effect that cannot be encoded stops the run before a
  // record is laid out.
  Words description;
  std::string why;
  if (!VEXL::build::Encode(m.effect, &description, &why)) return Fail("method " + m.name + ": " + why);
  EmitMethod(m, description);
  return true;
}

bool Parser::Effect(MethodSource* m) {
  // A copy of the words, unlike the references in the other readers; head stays the first line of
  // the effect while the cursor moves on.
  const std::vector<std::string> head = W();
  if (head.size() != 2 && !(head.size() == 4 && head[2] == "unread")) return Fail("expected: effect GROUPS [unread W]");
  if (!Number(head[1], &m->effect.groups)) return false;
  if (head.size() == 4 && !Number(head[3], &m->effect.unread)) return false;
  for (++at_; More() && !AtEnd(); ++at_) {
    if (W()[0] == "declaration") {
      if (!Plain(1, &m->effect.declaration)) return false;
    } else if (W()[0] == "technique") {
      std::uint32_t group = 0;
      if (W().size() < 2 || !Number(W()[1], &group)) return Fail("expected: technique GROUP [unread W] [split A B]");
      m->effect.techniques.emplace_back();
      if (!Technique(&m->effect.techniques.back(), group)) return false;
    } else {
      return Fail("unknown effect statement " + W()[0]);
    }
  }
  if (!More()) return Fail("an effect has no end");
  return true;
}

// Reads the optional "unread" and "split" parts at the end of a technique or pass line, in either
// order. From index 2, "technique 0 unread 5 split 2 1" gives unread 5, a 2 and b 1; a pass has
// unreadCount 2 and takes two words after "unread". Parts that are absent leave the caller's
// defaults in place. The first split number goes through an unsigned 32-bit value, so -1 would be
// stored in a as 4294967295.
bool parseSplit(const std::vector<std::string>& w, std::size_t from, std::uint32_t* unread, std::size_t unreadCount,
                std::int64_t* a, std::uint32_t* b) {
  for (std::size_t i = from; i < w.size();) {
    if (w[i] == "unread" && i + unreadCount < w.size()) {
      for (std::size_t k = 0; k < unreadCount; ++k)
        if (!parseInteger(w[i + 1 + k], &unread[k])) return false;
      i += 1 + unreadCount;
    } else if (w[i] == "split" && i + 2 < w.size()) {
      std::uint32_t first = 0;
      if (!parseInteger(w[i + 1], &first) || !parseInteger(w[i + 2], b)) return false;
      *a = first;
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

bool Parser::Technique(VEXL::build::Technique* t, std::uint32_t group) {
  t->group = group;
  if (!parseSplit(W(), 2, &t->unread, 1, &t->a, &t->b)) return Fail("expected: technique GROUP [unread W] [split A B]");
  for (++at_; More() && !AtEnd(); ++at_) {
    if (W()[0] == "pass") {
      t->passes.emplace_back();
      if (!Pass(&t->passes.back())) return false;
      continue;
    }
    bool handled = false;
    if (!Assignment(&t->assignments, &handled)) return false;
    if (!handled) return Fail("unknown technique statement " + W()[0]);
  }
  if (!More()) return Fail("a technique has no end");
  return true;
}

bool Parser::Pass(VEXL::build::Pass* p) {
  if (!parseSplit(W(), 1, p->unread, 2, &p->a, &p->b)) return Fail("expected: pass [unread W W] [split A B]");
  for (++at_; More() && !AtEnd(); ++at_) {
    bool handled = false;
    if (!Assignment(&p->assignments, &handled)) return false;
    if (!handled) return Fail("unknown pass statement " + W()[0]);
  }
  if (!More()) return Fail("a pass has no end");
  return true;
}

// Shared by techniques and passes. The result is false for an error already reported; a statement
// it doesn't know, or one with the wrong number of words for texture and state, returns true with
// handled cleared, so the caller can name its own kind of block in the message.
bool Parser::Assignment(std::vector<Words>* out, bool* handled) {
  *handled = true;
  const std::string& k = W()[0];
  Words words;
  if (k == "texture" && W().size() == 3) {
    std::uint32_t stage = 0, slot = 0;
    if (!Number(W()[1], &stage) || !Number(W()[2], &slot)) return false;
    out->push_back(VEXL::build::TextureAssignment(stage, slot));
  } else if (k == "state" && W().size() == 3) {
    std::uint32_t offset = 0, value = 0;
    if (!Number(W()[1], &offset) || !Number(W()[2], &value)) return false;
    out->push_back(VEXL::build::StateAssignment(offset, value));
  } else if (k == "vertex-shader" || k == "pixel-shader" || k == "vertex-format") {
    const std::uint32_t type = k == "vertex-shader"   ? VEXL::ETT_VERTEX_SHADER
                               : k == "pixel-shader" ? VEXL::ETT_PIXEL_SHADER
                                                     : VEXL::ETT_VERTEX_FORMAT;
    if (W().size() >= 2 && W()[1] == "none") {
      std::uint32_t n = 0;
      if (W().size() == 3 && !Number(W()[2], &n)) return false;
      // The count is stored as written, with no words behind it. A positive count would promise
      // words that do not follow, so 0 and negative numbers are accepted and -1 is kept as
      // 0xFFFFFFFF.
      if (static_cast<std::int32_t>(n) > 0) return Fail("none takes a count of 0 or less");
      out->push_back({type, n});
    } else {
      if (!Plain(1, &words)) return false;
      if (words.empty()) return Fail(k + " needs words, or none");
      // Type, count, then the words themselves: three shader words make an assignment of five
      // words with a count of 3.
      Words a{type, static_cast<std::uint32_t>(words.size())};
      a.insert(a.end(), words.begin(), words.end());
      out->push_back(a);
    }
  } else if (k == "stage-block") {
    if (!StageBlock(&words)) return false;
    out->push_back(words);
  } else {
    *handled = false;
  }
  return true;
}

// Fills a table of columns by stages from "set" lines and encodes it at the "end". Cells that are
// not set keep what a new TextureStageBlock holds, and a cell set twice keeps the later value.
bool Parser::StageBlock(Words* out) {
  VEXL::TextureStageBlock block;
  if (W().size() == 3 && W()[1] == "last") {
    std::uint32_t last = 0;
    if (!Number(W()[2], &last)) return false;
    block.lastStage = static_cast<std::int32_t>(last);
  } else if (W().size() != 1) {
    return Fail("expected: stage-block [last N]");
  }
  for (++at_; More() && !AtEnd(); ++at_) {
    if (W()[0] != "set" || W().size() != 4) return Fail("expected: set STAGE COLUMN VALUE");
    std::uint32_t stage = 0, value = 0;
    if (!Number(W()[1], &stage) || !Number(W()[3], &value)) return false;
    if (stage >= VEXL::kStageCount) return Fail("stage " + W()[1] + " of 8");
    // The loop ends at the matching name or at kStageColumns, which means there was no match. The
    // bound is tested first, so the list is not read past its end.
    std::uint32_t column = 0;
    while (column < VEXL::kStageColumns && W()[2] != kColumns[column]) ++column;
    if (column == VEXL::kStageColumns) return Fail("unknown column " + W()[2]);
    block.values[column][stage] = value;
  }
  if (!More()) return Fail("a stage block has no end");
  *out = VEXL::build::StageBlockAssignment(block);
  return true;
}

bool Parser::Op(WordList* out) {
  const std::string& k = W()[0];
  // Appends the words as they stand, without an op word in front. The caller of this form has to
  // supply op words and lengths itself.
  if (k == "words") return ReadWords(1, out);
  std::uint32_t op = 0;
  std::size_t from = 1;
  if (k == "op") {
    if (W().size() < 2 || !Number(W()[1], &op)) return Fail("expected: op N OPERANDS...");
    from = 2;
  } else if (!opFromMnemonic(k, &op)) {
    return Fail("unknown op " + k);
  }
  // Checked for both spellings, since "op N" takes a number that has not been matched against the
  // mnemonics.
  if (op >= VEXL::kOpCount) return Fail("op " + std::to_string(op) + " is not in the table");
  WordList operands;
  if (!ReadWords(from, &operands)) return false;
  // The length in the op word counts the op word itself: three operands give 4, and an op without
  // operands gives 1.
  out->push_back({VEXL::opWord(op, static_cast<std::uint32_t>(operands.size() + 1)), {}});
  out->insert(out->end(), operands.begin(), operands.end());
  return true;
}

// Appends ops to one flat list. A nested op is gathered in a separate body first, because its op
// word comes before the body but carries the length of all of it. Bodies are read with Op alone,
// so a nested op inside another is refused as an unknown op.
bool Parser::Program(WordList* out) {
  for (++at_; More() && !AtEnd(); ++at_) {
    if (W()[0] == "nested") {
      std::uint32_t op = 0;
      if (W().size() != 2 || !Number(W()[1], &op) || !VEXL::PCODE_isNestedOp(op))
        return Fail("expected: nested 64|65|66|67");
      WordList body;
      for (++at_; More() && !AtEnd(); ++at_)
        if (!Op(&body)) return false;
      if (!More()) return Fail("a nested op has no end");
      // The length must fit in 16 bits and includes the nested op word, so a body may have at most
      // 65534 words.
      if (body.size() + 1 > 0xFFFF) return Fail("the body is too long");
      // A body made of two ops with lengths 4 and 2 has 6 words, so the nested op word gets length
      // 7 and the body follows at once.
      out->push_back({VEXL::opWord(op, static_cast<std::uint32_t>(body.size() + 1)), {}});
      out->insert(out->end(), body.begin(), body.end());
      continue;
    }
    if (!Op(out)) return false;
  }
  if (!More()) return Fail("a program has no end");
  return true;
}

bool Parser::Shape() {
  const std::vector<std::string>& w = W();
  if (w.size() != 4 && !(w.size() == 6 && w[4] == "levels")) return Fail("expected: shape CODE FILE.png TYPE [levels N]");
  if (w[1].size() != 4) return Fail("a shape code has 4 characters");
  // The path is joined to the folder of the source below; this keeps the picture beneath that
  // folder as far as the text of the path goes.
  if (!safeRelativePath(w[2])) return Fail("a picture path must be relative, with '/' and no '..': " + w[2]);
  // The name comes from the code, so a source can hold one shape for a given code, and references
  // to it are written @shape_ plus the code.
  const std::string name = "shape_" + w[1];
  if (!NewName(name)) return false;
  // The type words of the shape lists.
  FshSpec spec;
  // Builds a shape list with a single entry in memory, so that the words for type and levels are
  // read by the same parser as in the shape lists.
  std::string listText = "entry " + w[1] + "\n    image " + w[2] + "\n    type " + w[3] + "\n    metal 64 " +
                         std::string(SHAPE_METAL_TEXT) + "\n";
  if (w.size() == 6) listText += "    levels " + w[5] + "\n";
  std::string why;
  // The message starts with a position inside the small list built above. It is cut after the
  // first ": " because Fail puts the line of the shape statement in front.
  if (!parseFshList(listText, where_, &spec, &why)) return Fail(why.substr(why.find(": ") + 2));
  RgbaImage image;
  if (!readPng(folder_ + "/" + w[2], &image, &why)) return Fail(why);
  std::vector<std::uint8_t> entry;
  if (!writeFshEntry(spec.entries[0], image, &entry, &why)) return Fail(why);
  // The .shapes section is also created with an alignment of 16 in Resolve; the two together align
  // the entry in the finished object.
  layout_.Align(kShapes, 16);
  const std::uint32_t at = layout_.Size(kShapes);
  layout_.sections[kShapes].insert(layout_.sections[kShapes].end(), entry.begin(), entry.end());
  layout_.names[name] = {kShapes, at};
  layout_.symbols.push_back({qualifiedName("SHAPE", name), kShapes, at, static_cast<std::uint32_t>(entry.size())});
  return true;
}

bool Parser::Texture() {
  const std::vector<std::string>& w = W();
  // Three words and then pairs, so the count has to be odd. This also ensures that the loop below
  // finds a value after the last setting name.
  if (w.size() < 3 || w.size() % 2 == 0) return Fail("expected: texture NAME CODE [wrap-u F] [wrap-v F] [anisotropy N]");
  if (w[2].size() != 4) return Fail("a shape code has 4 characters");
  if (!NewName(w[1])) return false;
  std::uint32_t u = 1, v = 1, anisotropy = 1;
  for (std::size_t i = 3; i < w.size(); i += 2) {
    std::uint32_t* field = w[i] == "wrap-u" ? &u : w[i] == "wrap-v" ? &v : w[i] == "anisotropy" ? &anisotropy : nullptr;
    if (!field) return Fail("unknown texture setting " + w[i]);
    if (!Number(w[i + 1], field)) return false;
  }
  layout_.Align(kData, 4);
  const std::uint32_t at = layout_.Size(kData);
  layout_.sections[kData].resize(at + kTemplateBytes, 0);
  // The code is four bare characters without a closing zero. Bytes of the record that are not set
  // here stay 0, while the wrap settings and the anisotropy are written even when the source
  // leaves them at 1.
  std::memcpy(layout_.sections[kData].data() + at + 4, w[2].data(), 4);
  layout_.Set32(kData, at + 20, anisotropy);
  layout_.Set32(kData, at + 28, u);
  layout_.Set32(kData, at + 32, v);
  layout_.names[w[1]] = {kData, at};
  layout_.symbols.push_back({qualifiedName("VEXL::TAR", w[1]), kData, at, kTemplateBytes});
  return true;
}

// Only collects; the record is written by EmitGeoprim after the whole source has been read, when
// the slot counts of the methods are known.
bool Parser::Geoprim() {
  if (W().size() != 3) return Fail("expected: geoprim NAME METHOD");
  GeoprimSource g;
  g.name = W()[1];
  g.method = W()[2];
  g.line = lines_[at_].number;
  if (!NewName(g.name)) return false;
  for (++at_; More() && !AtEnd(); ++at_) {
    if (W()[0] == "header" && W().size() == 5) {
      // EmitGeoprim writes the header before the other slots. Accepting it after a slot line would
      // give a record in another order than the source shows.
      if (!g.slots.empty()) return Fail("the header is slot 0: it comes first");
      for (int i = 0; i < 4; ++i)
        if (!Number(W()[1 + i], &g.headerWords[i])) return false;
      g.header = true;
    } else if (W()[0] == "slot" && W().size() == 3) {
      std::uint32_t count = 0;
      Word w;
      std::string why;
      if (!Number(W()[1], &count)) return false;
      if (!parseWord(W()[2], &w, &why)) return Fail(why);
      g.slots.push_back({count, w});
    } else {
      return Fail("expected: header I V P R or slot COUNT WORD");
    }
  }
  if (!More()) return Fail("geoprim " + g.name + " has no end");
  geoprims_.push_back(g);
  return true;
}

bool Parser::ModelBlock() {
  if (W().size() != 2) return Fail("expected: model NAME");
  ModelSource m;
  m.name = W()[1];
  m.line = lines_[at_].number;
  if (!NewName(m.name)) return false;
  const auto floats = [&](std::size_t from, float* out, std::size_t n) {
    if (W().size() != from + n) return Fail("expected " + std::to_string(n) + " numbers");
    for (std::size_t i = 0; i < n; ++i)
      if (!parseFloat(W()[from + i], &out[i])) return Fail("not a number: " + W()[from + i]);
    return true;
  };
  for (++at_; More() && !AtEnd(); ++at_) {
    const std::string& k = W()[0];
    if (k == "sphere") {
      float s[4];
      if (!floats(1, s, 4)) return false;
      std::memcpy(m.centre, s, 12);
      m.radius = s[3];
    } else if (k == "matrix") {
      if (!floats(1, m.matrix, 16)) return false;
    } else if (k == "instance" && W().size() == 2) {
      if (!Number(W()[1], &m.instance)) return false;
    } else if (k == "group" && (W().size() == 2 || (W().size() == 3 && W()[2] == "off"))) {
      // Loose geoprims live in a nameless group that is not counted in the record. Named groups
      // after them would mix the two forms, so that order is refused.
      if (!m.grouped && !m.groups.empty()) return Fail("geoprims before the first group");
      m.grouped = true;
      m.groups.push_back({W()[1], W().size() == 2, {}});
    } else if (k == "geoprim" && W().size() == 2) {
      // The first loose geoprim opens the nameless group; later ones, or those after a "group"
      // line, join the last group.
      if (m.groups.empty()) m.groups.push_back({"", true, {}});
      m.groups.back().geoprims.push_back(W()[1]);
    } else if (k == "texture-slot" && W().size() >= 2) {
      m.textureSlots.push_back({W()[1], std::vector<std::string>(W().begin() + 2, W().end())});
    } else if (k == "symbol" && W().size() == 4) {
      ModelSource::Entry e{W()[1], 0, {}};
      std::string why;
      if (!Number(W()[2], &e.count)) return false;
      if (!parseWord(W()[3], &e.data, &why)) return Fail(why);
      m.symbols.push_back(e);
    } else if (k == "child" && W().size() == 3) {
      std::uint32_t chain = 0;
      if (!Number(W()[1], &chain) || chain > 2) return Fail("a chain is 0, 1 or 2");
      m.chains[chain].push_back(W()[2]);
    } else if (k == "patch" && W().size() == 3) {
      Word w;
      std::uint32_t value = 0;
      std::string why;
      if (!parseWord(W()[1], &w, &why)) return Fail(why);
      if (!Number(W()[2], &value)) return false;
      m.patches.push_back({w, value});
    } else if (k == "patch-pass" && W().size() == 1) {
      m.patchPass = true;
    } else {
      return Fail("unknown model statement " + k);
    }
  }
  if (!More()) return Fail("model " + m.name + " has no end");
  models_.push_back(m);
  return true;
}

// --- Layout -----------------------------------------------------------------------------------

void Parser::EmitMethod(const MethodSource& m, const Words& description) {
  // Reserves the record first, so that it stays in one piece, then appends what it points to
  // behind it: name, parameter names and their table, program block, effect description. The
  // record is filled through Set32 and PointInto with offsets, which stay valid while the section
  // grows.
  Layout& L = layout_;
  L.Align(kData, 4);
  const std::uint32_t record = L.Size(kData);
  L.sections[kData].resize(record + kMethodBytes, 0);
  L.names[m.name] = {kData, record};
  L.Set32(kData, record + 24, m.sharedStreams);
  L.Set32(kData, record + 40, static_cast<std::uint32_t>(m.techniqueParameter));
  L.PointInto(kData, record + 44, kData, L.PutText(kData, m.name));
  // The strings are written before the pointer table, as a string in the middle of it would break
  // the row of words. Their lengths vary, so the section is aligned again before words follow.
  std::vector<std::uint32_t> texts;
  for (const std::string& p : m.parameters) texts.push_back(L.PutText(kData, p));
  L.Align(kData, 4);
  if (!m.parameters.empty()) {
    L.PointInto(kData, record + 20, kData, L.Size(kData));
    for (std::uint32_t t : texts) L.PointInto(kData, L.Put32(kData, 0), kData, t);
    // A zero pointer ends the table. Without parameters there is no table, and the field at 20
    // stays 0.
    L.Put32(kData, 0);
  }
  // The programs lie one after the other, each closed by a zero word, and one more zero closes the
  // block. Programs of 5 and 3 words make 5 + 1 + 3 + 1 + 1 = 11 words; a method without programs
  // gets the single closing zero.
  WordList block;
  for (const WordList& p : m.programs) {
    block.insert(block.end(), p.begin(), p.end());
    block.push_back({});
  }
  block.push_back({});
  // The count goes directly in front of the block, so it has to be written before the block's own
  // offset is taken below. It includes the closing zeros.
  if (m.streams) L.PointInto(kData, record + 36, kData, L.Put32(kData, static_cast<std::uint32_t>(block.size())));
  L.PointInto(kData, record + 0, kData, L.Size(kData));
  for (const Word& w : block) L.PutWord(kData, w, m.line);
  L.PointInto(kData, record + 8, kData, L.Size(kData));
  for (std::uint32_t w : description) L.Put32(kData, w);
  L.symbols.push_back({qualifiedName("RenderMethod", m.name), kData, record, kMethodBytes});
  // The slots its geoprims need: the most any program takes.
  std::uint32_t slots = 0;
  for (const WordList& p : m.programs) {
    // References count as their value 0 here, which leaves the op words and lengths as they will
    // be in the object. The added zero closes the program in the same way as in the block.
    Words plain;
    for (const Word& w : p) plain.push_back(w.value);
    plain.push_back(0);
    slots = std::max(slots, VEXL::PCODE_slotCount(plain.data(), plain.data() + plain.size()));
  }
  methodSlots_[m.name] = slots;
}

// Layout of the record: reference to the method, then pairs of count and word, then the header
// words if there are any. A header with two more slots takes 4 + 3 * 8 + 16 = 44 bytes, all of it
// covered by the symbol.
bool Parser::EmitGeoprim(const GeoprimSource& g) {
  Layout& L = layout_;
  const auto method = methodSlots_.find(g.method);
  const std::uint32_t slots = static_cast<std::uint32_t>(g.slots.size()) + (g.header ? 1 : 0);
  // The header counts as a slot. If the programs take 3 slots, a header and one slot line make 2
  // and the geoprim is refused. For a method defined outside this source nothing is known about
  // the need, so the test is left out.
  if (method != methodSlots_.end() && slots < method->second) {
    *error_ = where_ + ":" + std::to_string(g.line) + ": geoprim " + g.name + " has " + std::to_string(slots) +
              " slots, its method's programs take " + std::to_string(method->second);
    return false;
  }
  L.Align(kData, 4);
  const std::uint32_t at = L.Size(kData);
  L.names[g.name] = {kData, at};
  L.PutWord(kData, {0, Ref{g.method, 0}}, g.line);
  std::uint32_t headerSlot = 0;
  // The first slot has count 0 and a pointer that can be set only after the other slots are
  // written, because the four header words lie behind them.
  if (g.header) {
    L.Put32(kData, 0);
    headerSlot = L.Put32(kData, 0);
  }
  for (const auto& [count, word] : g.slots) {
    L.Put32(kData, count);
    L.PutWord(kData, word, g.line);
  }
  if (g.header) {
    L.PointInto(kData, headerSlot, kData, L.Size(kData));
    for (std::uint32_t w : g.headerWords) L.Put32(kData, w);
  }
  L.symbols.push_back({g.name, kData, at, L.Size(kData) - at});
  return true;
}

// Fills the fixed fields, then appends the tables the record points to. Pointers and counts of
// absent parts stay 0. The child links are not set here: they may lead to models that have no
// offset yet, so Resolve adds them.
bool Parser::EmitModel(const ModelSource& m) {
  Layout& L = layout_;
  L.Align(kData, 4);
  const std::uint32_t record = L.Size(kData);
  L.sections[kData].resize(record + kModelBytes, 0);
  L.names[m.name] = {kData, record};
  for (int i = 0; i < 16; ++i) L.Set32(kData, record + 12 + 4 * i, floatBits(m.matrix[i]));
  for (int i = 0; i < 3; ++i) L.Set32(kData, record + 140 + 4 * i, floatBits(m.centre[i]));
  L.Set32(kData, record + 152, floatBits(m.radius));
  L.Set32(kData, record + 192, m.instance);
  // The nameless group is not counted, yet its geoprims are: three loose geoprims give 0 groups
  // and a geoprim count of 3.
  const std::uint32_t groups = m.grouped ? static_cast<std::uint32_t>(m.groups.size()) : 0;
  L.Set32(kData, record + 156, groups);
  std::uint32_t geoprims = 0;
  for (const auto& g : m.groups) geoprims += static_cast<std::uint32_t>(g.geoprims.size());
  L.Set32(kData, record + 200, geoprims);
  const auto text = [&](std::uint32_t field, const std::string& s) { L.PointInto(kData, field, kData, L.PutText(kData, s)); };
  if (groups) {
    std::vector<std::uint32_t> names;
    for (const auto& g : m.groups) names.push_back(L.PutText(kData, g.name));
    L.Align(kData, 4);
    L.PointInto(kData, record + 160, kData, L.Size(kData));
    for (std::uint32_t n : names) L.PointInto(kData, L.Put32(kData, 0), kData, n);
    L.PointInto(kData, record + 196, kData, L.Size(kData));
    // One extra word precedes the group flags, so the flag of group i is word i + 1. A group that
    // is on has bit 16 set, one that is "off" has 0.
    L.Put32(kData, 0);
    for (const auto& g : m.groups) L.Put32(kData, g.on ? 1u << 16 : 0);
  }
  L.Align(kData, 4);
  if (geoprims) {
    L.PointInto(kData, record + 204, kData, L.Size(kData));
    // The list starts with this word, 0 with patch-pass and 1 without, followed by a count and
    // that many references for each group. Loose geoprims have one count, that of the nameless
    // group.
    L.Put32(kData, m.patchPass ? 0 : 1);
    for (const auto& g : m.groups) {
      L.Put32(kData, static_cast<std::uint32_t>(g.geoprims.size()));
      for (const std::string& name : g.geoprims) L.PutWord(kData, {0, Ref{name, 0}}, m.line);
    }
  }
  if (!m.textureSlots.empty()) {
    L.PointInto(kData, record + 188, kData, L.Size(kData));
    // Offsets of the name pointers. The strings are written after the whole table, since a reader
    // walks the entries word by word, and the pointers are patched then.
    std::vector<std::uint32_t> fields;
    for (const auto& slot : m.textureSlots) {
      fields.push_back(L.Put32(kData, 0));
      L.Put32(kData, static_cast<std::uint32_t>(slot.records.size()));
      for (const std::string& r : slot.records) L.PutWord(kData, {0, Ref{r, 0}}, m.line);
    }
    // A zero in place of a name pointer ends the table, whose entries differ in length. The symbol
    // table below has no such end, as its entry count is in the record.
    L.Put32(kData, 0);
    for (std::size_t i = 0; i < fields.size(); ++i) text(fields[i], m.textureSlots[i].name);
    L.Align(kData, 4);
  }
  if (!m.symbols.empty()) {
    L.PointInto(kData, record + 0, kData, L.Size(kData));
    L.Set32(kData, record + 4, static_cast<std::uint32_t>(m.symbols.size()));
    std::vector<std::uint32_t> fields;
    for (const auto& e : m.symbols) {
      // Four words make an entry: name pointer, zero, count and data word.
      fields.push_back(L.Put32(kData, 0));
      L.Put32(kData, 0);
      L.Put32(kData, e.count);
      L.PutWord(kData, e.data, m.line);
    }
    for (std::size_t i = 0; i < fields.size(); ++i) text(fields[i], m.symbols[i].name);
    L.Align(kData, 4);
  }
  if (!m.patches.empty()) {
    L.PointInto(kData, record + 208, kData, L.Size(kData));
    // The count stands in the list itself, followed by pairs of address and value.
    L.Put32(kData, static_cast<std::uint32_t>(m.patches.size()));
    for (const auto& [address, value] : m.patches) {
      L.PutWord(kData, address, m.line);
      L.Put32(kData, value);
    }
  }
  L.symbols.push_back({qualifiedName("Model", m.name), kData, record, kModelBytes});
  return true;
}

bool Parser::Resolve(std::vector<std::uint8_t>* out) {
  // Chains: the parent names the first child, each child the next.
  std::set<std::string> linked;
  for (const ModelSource& m : models_) {
    for (int c = 0; c < 3; ++c) {
      std::string previous;
      for (const std::string& child : m.chains[c]) {
        const auto it = layout_.names.find(child);
        // The link to a following child is written into the record of this one, so the name must
        // belong to a model; a data block of that name would have its bytes patched.
        if (it == layout_.names.end() || !std::any_of(models_.begin(), models_.end(), [&](const ModelSource& x) {
              return x.name == child;
            })) {
          *error_ = where_ + ":" + std::to_string(m.line) + ": child " + child + " is not a model of the source";
          return false;
        }
        // A model has one field for the next child, shared by all three chains. Being in two
        // places would put two patches on that field.
        if (!linked.insert(child).second) {
          *error_ = where_ + ":" + std::to_string(m.line) + ": model " + child + " is a child twice";
          return false;
        }
        // If chain 1 of a model is a, b, then offset 168 of the model points to a, and offset 176
        // of a points to b. The last child keeps 0 there, which ends the chain.
        const std::uint32_t field = previous.empty() ? layout_.names[m.name].offset + 164 + 4 * c
                                                     : layout_.names[previous].offset + 176;
        layout_.PointInto(kData, field, kData, it->second.offset);
        previous = child;
      }
    }
  }
  ElfWriter w;
  const int data = w.addSection(".data", layout_.sections[kData], kElfProgbits, 16);
  // An empty shape section is left out. The 0 is then not used, since symbols and patches for
  // kShapes come from shape statements alone.
  const int shapes = layout_.sections[kShapes].empty() ? 0 : w.addSection(".shapes", layout_.sections[kShapes], kElfProgbits, 16);
  const int sectionOf[2] = {data, shapes};
  for (const Layout::Symbol& s : layout_.symbols) w.defineSymbol(s.name, sectionOf[s.section], s.offset, s.size);
  std::map<std::string, int> undefined;
  for (const Layout::Patch& p : layout_.patches) {
    const int section = sectionOf[p.section];
    if (p.targetSection >= 0) {
      w.pointInto(section, p.offset, sectionOf[p.targetSection], p.targetOffset);
      continue;
    }
    // Names of this source win over outside symbols. By now everything has been laid out, so the
    // order of declarations does not matter.
    const auto local = layout_.names.find(p.ref.name);
    if (local != layout_.names.end()) {
      w.pointInto(section, p.offset, sectionOf[local->second.section], local->second.offset + p.ref.addend);
      continue;
    }
    const auto alias = layout_.aliases.find(p.ref.name);
    // A name from a "state" statement stands for a longer outside symbol; a name that is not
    // declared in the source is taken as the symbol itself.
    const std::string symbol = alias != layout_.aliases.end() ? alias->second : p.ref.name;
    if (alias == layout_.aliases.end() && declared_.count(p.ref.name)) {
      *error_ = where_ + ":" + std::to_string(p.line) + ": " + p.ref.name + " cannot be referenced";
      return false;
    }
    // One undefined symbol serves all references to the same name; try_emplace tells whether it
    // still has to be created.
    auto [it, fresh] = undefined.try_emplace(symbol, 0);
    if (fresh) it->second = w.undefinedSymbol(symbol);
    w.pointTo(section, p.offset, it->second, p.ref.addend);
  }
  std::string why;
  if (!w.write(out, &why)) {
    *error_ = where_ + ": " + why;
    return false;
  }
  return true;
}

// Two phases: the loop reads all statements, then the queued geoprims and models are laid out.
// Geoprims need the slot counts of the methods, which may stand later in the text.
bool Parser::Run(std::vector<std::uint8_t>* out) {
  for (; More(); ++at_) {
    const std::string& k = W()[0];
    bool ok = true;
    if (k == "data") {
      ok = Data();
    } else if (k == "method") {
      ok = Method();
    } else if (k == "shape") {
      ok = Shape();
    } else if (k == "texture") {
      ok = Texture();
    } else if (k == "state") {
      if (W().size() != 3) return Fail("expected: state NAME TEXT");
      if (!NewName(W()[1])) return false;
      // Writes no bytes: it records that the local name means an outside symbol, which appears in
      // the object only if something refers to it.
      layout_.aliases[W()[1]] = qualifiedName("VEXL::GeoPrimState", "RUNTIME_ALLOC::" + W()[2]);
    } else if (k == "geoprim") {
      ok = Geoprim();
    } else if (k == "model") {
      ok = ModelBlock();
    } else {
      return Fail("unknown statement " + k);
    }
    if (!ok) return false;
  }
  // Geoprims and models after everything they may name.
  for (const GeoprimSource& g : geoprims_)
    if (!EmitGeoprim(g)) return false;
  for (const ModelSource& m : models_)
    if (!EmitModel(m)) return false;
  return Resolve(out);
}

}  // namespace

// For an op without a name the result is "op N", a form that Parser::Op reads back as the same
// number.
std::string opMnemonic(std::uint32_t op) {
  for (const Mnemonic& m : kMnemonics)
    if (m.op == op) return m.name;
  return "op " + std::to_string(op);
}

// Leaves *op alone when the name is unknown.
bool opFromMnemonic(const std::string& name, std::uint32_t* op) {
  for (const Mnemonic& m : kMnemonics)
    if (name == m.name) return *op = m.op, true;
  return false;
}

// An index beyond the table gives "?", which StageBlock does not accept as a column name.
const char* stageColumnName(std::uint32_t column) { return column < VEXL::kStageColumns ? kColumns[column] : "?"; }

// The words are gathered for the whole text before parsing starts, so an error in splitting it is
// reported before one in the statements. Picture paths of shapes are taken relative to folder;
// where appears in the messages.
bool assembleGfxObject(const std::string& text, const std::string& where, const std::string& folder,
                       std::vector<std::uint8_t>* out, std::string* error) {
  std::vector<Line> lines;
  const bool ok = forEachStatement(text, where, error,
                                   [&](const std::vector<std::string>& words, const std::string& line, int number,
                                       const StatementFail&) {
                                     std::vector<std::string> kept;
                                     for (const std::string& w : words) {
                                       // A comment starts at a word whose first character is '#',
                                       // and the rest of the words are dropped. A '#' inside a
                                       // word is kept, as in a#b. The full line goes along
                                       // unchanged for the "text" statement of data blocks.
                                       if (w[0] == '#') break;
                                       kept.push_back(w);
                                     }
                                     lines.push_back({kept, line, number});
                                     return true;
                                   });
  if (!ok) return false;
  return Parser(std::move(lines), where, folder, error).Run(out);
}

bool buildGfxObject(const std::string& path, std::vector<std::uint8_t>* out, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!readFile(path, &bytes, error)) return false;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  // A bare file name has an empty parent path. Without the "." the picture path would be built as
  // "/" plus the name and point to the root of the file system.
  return assembleGfxObject(std::string(bytes.begin(), bytes.end()), path, folder.empty() ? "." : folder, out, error);
}

}  // namespace tools
