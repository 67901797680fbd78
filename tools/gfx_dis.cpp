/*
 * Turns an ELF object's render methods, plain data, textures, geoprims and models back into text.
 * Reader wraps the parsed file and makes a word either a number or an @name reference; the
 * printers get their operands through it. disassembleRenderMethods prints the methods into buffers
 * first, then adds the plain data and writes both in section and offset order, keeping a cursor
 * from which alignments are worked out. An effect must pass EFFECT_validate before EffectPrinter
 * walks it, and a program wellFormed before printOps does, since neither printer checks bounds.
 * dumpGfxObject puts a symbol list before that text and the other kinds after it.
 */
#include "tools/gfx_dis.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

#include "gfx/effect.h"
#include "gfx/model.h"
#include "gfx/pcode.h"
#include "gfx/rendermethod.h"
#include "gfx/stageblock.h"
#include "gfx/tar.h"
#include "port/gfxdevice.h"
#include "tools/elf_reader.h"
#include "tools/elf_writer.h"
#include "tools/gfx_source.h"

namespace tools {

namespace {

namespace gfx = port::gfx;

// Indexed by bits 16 to 23 of a register token; tokens() tests that field against 8 before it
// looks here, so the test and the table's length must change together.
constexpr const char* kDeclTypes[] = {"float1", "float2", "float3", "float4", "color", "ubyte4", "short2", "short4"};

std::string hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

// Small values read as signed decimals, the rest as hex: 0xFFFFFFFF gives -1, 65535 stays 65535,
// and 65536 gives 0x10000.
std::string number(std::uint32_t v) {
  const auto s = static_cast<std::int32_t>(v);
  if (s > -65536 && s < 65536) return std::to_string(s);
  return hex(v);
}

class Reader {
 public:
  // Keeps a reference, so the ElfFile must outlive the Reader.
  explicit Reader(const ElfFile& f) : f_(f) {}

  const ElfFile& File() const { return f_; }

  // A word as source: a reference where it is patched, else a number.
  std::string Operand(std::uint32_t section, std::uint32_t offset, bool* ok = nullptr) const {
    // The unpatched word still matters where there is a relocation: it is the addend of an
    // undefined symbol and an input to Target for a defined one.
    const std::uint32_t word = f_.Word(section, offset);
    const ElfRelocation* r = f_.RelocationAt(section, offset);
    if (!r) return number(word);
    if (r->symbol < f_.symbols().size()) {
      const ElfSymbol& y = f_.symbols()[r->symbol];
      if (!y.defined()) return "@" + y.fullName + (word ? "+" + std::to_string(word) : "");
    }
    // A defined target is named by the closest symbol at or before it plus the distance: offset
    // 0x48 behind a symbol at 0x40 gives @name+8.
    std::uint32_t s = 0, o = 0;
    if (f_.Target(*r, word, &s, &o)) {
      if (const ElfSymbol* y = f_.SymbolBefore(s, o))
        return "@" + y->name + (o != y->value ? "+" + std::to_string(o - y->value) : "");
    }
    if (ok) *ok = false;
    return hex(word) + " # an address no name reaches";
  }

  // Where a patched word points (false when it is not patched into the object).
  bool Pointer(std::uint32_t section, std::uint32_t offset, std::uint32_t* toSection, std::uint32_t* toOffset) const {
    const ElfRelocation* r = f_.RelocationAt(section, offset);
    return r && f_.Target(*r, f_.Word(section, offset), toSection, toOffset);
  }

  // Runs to the section's end because callers don't know the length of what they read; they find
  // its end in the words themselves. One to three odd bytes at the end are left out, and a section
  // without data gives an empty list.
  std::vector<std::uint32_t> Words(std::uint32_t section, std::uint32_t offset) const {
    std::vector<std::uint32_t> out;
    const ElfSection& s = f_.sections()[section];
    for (std::uint32_t at = offset; s.data && at + 4 <= s.size; at += 4) out.push_back(f_.Word(section, at));
    return out;
  }

 private:
  const ElfFile& f_;
};

// Each token gets a leading space, so the result can follow a keyword directly. A declaration word
// gets a symbolic name if encoding its fields again gives the very same word; otherwise it stays a
// number, so no bits are lost. With 3 in the low half and 2 in bits 16 to 23, such a word prints
// as reg:3:float3.
std::string tokens(const std::uint32_t* w, std::uint32_t n, bool declaration) {
  std::string out;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t v = w[i];
    std::string t;
    if (declaration) {
      if (v == gfx::DECL_END) t = "decl-end";
      else if (v == gfx::declStream(v & 0xFFFF)) t = "stream:" + std::to_string(v & 0xFFFF);
      else if ((v >> 16 & 0xFF) < 8 && v == gfx::declRegister(v & 0xFFFF, v >> 16 & 0xFF))
        t = "reg:" + std::to_string(v & 0xFFFF) + ":" + kDeclTypes[v >> 16 & 0xFF];
    } else if (v == gfx::SHADER_END) {
      t = "shader-end";
    } else if ((v >> 16 == 0x5653 || v >> 16 == 0x5053)) {
      // The two low bytes are the version: 0x56530101 prints as vs1.1 and 0x50530104 as ps1.4.
      t = std::string(v >> 16 == 0x5653 ? "vs" : "ps") + std::to_string(v >> 8 & 0xFF) + "." + std::to_string(v & 0xFF);
    }
    out += " " + (t.empty() ? number(v) : t);
  }
  return out;
}

// --- Effects ------------------------------------------------------------------------------

struct EffectPrinter {
  // The description's words, with at as the one cursor all methods share. Nothing here knows the
  // array's length, so the words must have been validated first.
  const std::uint32_t* w;
  std::uint32_t at = 0;
  std::ostringstream& out;

  // Callers take several words in one declaration, whose initializers run left to right. As
  // arguments of one call their order would not be fixed and fields could swap.
  std::uint32_t Next() { return w[at++]; }

  void Assignment(const std::string& indent) {
    const std::uint32_t type = Next();
    switch (type) {
      case VEXL::ETT_TEXTURE: {
        const std::uint32_t stage = Next(), slot = Next();
        out << indent << "texture " << stage << " " << slot << "\n";
        break;
      }
      case VEXL::ETT_STATE: {
        const std::uint32_t offset = Next(), value = Next();
        out << indent << "state " << offset << " " << number(value) << "\n";
        break;
      }
      case VEXL::ETT_STAGE_BLOCK: {
        const VEXL::TextureStageBlock defaults;
        // The block lies column by column: the value for stage s and column c is at c *
        // kStageCount + s, and the last-stage word follows all columns. The cursor skips the whole
        // structure at once, whatever gets printed.
        const std::uint32_t* block = w + at;
        at += sizeof(VEXL::TextureStageBlock) / 4;
        const auto last = static_cast<std::int32_t>(block[VEXL::kStageColumns * VEXL::kStageCount]);
        out << indent << "stage-block";
        if (last != defaults.lastStage) out << " last " << last;
        out << "\n";
        // Values equal to a default-constructed TextureStageBlock are left out, so the text
        // depends on those defaults: changing them changes what an omitted line means.
        for (std::uint32_t s = 0; s < VEXL::kStageCount; ++s)
          for (std::uint32_t c = 0; c < VEXL::kStageColumns; ++c)
            if (block[c * VEXL::kStageCount + s] != defaults.values[c][s])
              out << indent << "  set " << s << " " << stageColumnName(c) << " "
                  << number(block[c * VEXL::kStageCount + s]) << "\n";
        out << indent << "end\n";
        break;
      }
      default: {
        const char* name = type == VEXL::ETT_VERTEX_SHADER  ? "vertex-shader"
                           : type == VEXL::ETT_PIXEL_SHADER ? "pixel-shader"
                                                            : "vertex-format";
        // These kinds share one layout, a count and then that many tokens. A count of zero or
        // below has no tokens behind it: 0 prints "none" and -1 prints "none -1", which keeps the
        // two apart.
        const std::uint32_t n = Next();
        out << indent << name;
        if (static_cast<std::int32_t>(n) <= 0) {
          out << " none";
          if (n) out << " " << static_cast<std::int32_t>(n);
        } else {
          out << (type == VEXL::ETT_VERTEX_FORMAT ? tokens(w + at, n, false) : tokens(w + at, n, false));
          at += n;
        }
        out << "\n";
        break;
      }
    }
  }

  // Reads strictly in stored order: three header words, the declaration tokens, the technique
  // count, then each technique with its assignments and passes. Unread words are printed when they
  // are not zero, so their values stay visible.
  void Print() {
    const std::uint32_t groups = Next(), unread = Next(), d = Next();
    out << "  effect " << groups;
    if (unread) out << " unread " << number(unread);
    out << "\n";
    if (d) out << "    declaration" << tokens(w + at, d, true) << "\n";
    at += d;
    const std::uint32_t techniques = Next();
    for (std::uint32_t t = 0; t < techniques; ++t) {
      const std::uint32_t tUnread = Next(), group = Next(), a = Next(), b = Next();
      out << "    technique " << group;
      if (tUnread) out << " unread " << number(tUnread);
      // The assignments come in two runs of a and b. With b zero the number of printed lines
      // already gives a; otherwise both counts are needed to tell where the first run ends.
      if (b != 0) out << " split " << a << " " << b;
      out << "\n";
      for (std::uint32_t i = 0; i < a + b; ++i) Assignment("      ");
      const std::uint32_t passes = Next();
      for (std::uint32_t p = 0; p < passes; ++p) {
        const std::uint32_t u0 = Next(), pa = Next(), pb = Next(), u1 = Next();
        out << "      pass";
        if (u0 || u1) out << " unread " << number(u0) << " " << number(u1);
        if (pb != 0) out << " split " << pa << " " << pb;
        out << "\n";
        // A pass holds three assignments more than its two counts say: pa = 2 and pb = 0 print
        // five. Dropping the 3 would leave the cursor in the middle of the pass.
        for (std::uint32_t i = 0; i < pa + pb + 3; ++i) Assignment("        ");
        out << "      end\n";
      }
      out << "    end\n";
    }
    out << "  end\n";
  }
};

// --- Programs ------------------------------------------------------------------------------

// Whether a program's ops lie as their lengths say, nested bodies included.
bool wellFormed(const std::vector<std::uint32_t>& w, std::size_t from, std::size_t end) {
  // Each length must be at least 1, or the walk would never advance, and must fit in what is left,
  // so the ops end exactly at end. A nested op's body starts one word behind its head and must
  // fill the rest of the op in the same way.
  for (std::size_t at = from; at < end;) {
    const std::uint32_t length = VEXL::opLength(w[at]);
    if (length == 0 || length > end - at) return false;
    if (VEXL::PCODE_isNestedOp(VEXL::opOf(w[at])) && !wellFormed(w, at + 1, at + length)) return false;
    at += length;
  }
  return true;
}

// Needs a range that wellFormed accepted. base is the section offset of w[0]; it turns a word
// index back into the offset at which Operand looks up a relocation, so word 3 is read at base +
// 12.
void printOps(const Reader& r, std::uint32_t section, std::uint32_t base, const std::vector<std::uint32_t>& w,
              std::size_t from, std::size_t end, const std::string& indent, std::ostringstream& out) {
  for (std::size_t at = from; at < end;) {
    const std::uint32_t op = VEXL::opOf(w[at]), length = VEXL::opLength(w[at]);
    if (VEXL::PCODE_isNestedOp(op)) {
      out << indent << "nested " << op << "\n";
      printOps(r, section, base, w, at + 1, at + length, indent + "  ", out);
      out << indent << "end\n";
    } else {
      out << indent << opMnemonic(op);
      for (std::size_t k = 1; k < length; ++k)
        out << " " << r.Operand(section, base + 4 * static_cast<std::uint32_t>(at + k));
      out << "\n";
    }
    at += length;
  }
}

struct MethodParts {
  // Section offsets; end lies just behind the method's effect and programs and becomes the cursor
  // for the item that follows.
  std::uint32_t programs = 0, effect = 0, end = 0;
  std::vector<std::uint32_t> pcode;  // up to the block's end
};

bool printMethod(const Reader& r, const ElfSymbol& y, std::ostringstream& out, MethodParts* parts,
                 std::set<std::uint32_t>* dataTargets, std::string* error) {
  const ElfFile& f = r.File();
  const std::uint32_t s = y.section, rec = y.value;
  std::uint32_t ps = 0, po = 0, es = 0, eo = 0;
  // Both pointers must stay in the record's own section, because everything below reads the effect
  // and the programs through s.
  if (!r.Pointer(s, rec + 0, &ps, &po) || !r.Pointer(s, rec + 8, &es, &eo) || ps != s || es != s) {
    *error = "render method " + y.name + ": its programs or effect do not lie in its section";
    return false;
  }
  out << "method " << y.name << "\n";
  std::uint32_t ns = 0, no = 0;
  if (r.Pointer(s, rec + 20, &ns, &no)) {
    out << "  parameters";
    // The name table carries no count: the first word that is not a resolvable pointer ends it.
    for (std::uint32_t at = no;; at += 4) {
      std::uint32_t ts = 0, to = 0;
      if (!r.Pointer(ns, at, &ts, &to)) break;
      out << " " << f.Text(ts, to);
    }
    out << "\n";
  }
  const auto technique = static_cast<std::int32_t>(f.Word(s, rec + 40));
  if (technique != -1) out << "  technique-parameter " << technique << "\n";
  if (const std::uint32_t shared = f.Word(s, rec + 24)) out << "  shared-streams " << shared << "\n";
  if (f.RelocationAt(s, rec + 36)) out << "  streams\n";

  const std::vector<std::uint32_t> description = r.Words(s, eo);
  std::uint32_t used = 0;
  char why[160] = "";
  // Besides guarding the printer, this yields in used how many words the effect takes, which the
  // end offset below needs.
  if (!VEXL::EFFECT_validate(description.data(), static_cast<std::uint32_t>(description.size()), &used, why,
                             sizeof why)) {
    *error = "render method " + y.name + ": effect: " + why;
    return false;
  }
  EffectPrinter{description.data(), 0, out}.Print();

  // Each program ends with a zero word, and one more zero ends the block. The scan steps by op
  // length, so a zero operand is not taken for an end; a length of 0 counts as 1 to keep it
  // moving. Ops of 3 and 2 words give end = 5, the next program would start at 6, and a zero there
  // closes the block after 28 bytes.
  const std::vector<std::uint32_t> all = r.Words(s, po);
  std::size_t at = 0;
  while (at < all.size() && all[at]) {
    std::size_t end = at;
    while (end < all.size() && all[end]) end += VEXL::opLength(all[end]) ? VEXL::opLength(all[end]) : 1;
    if (end >= all.size()) break;
    out << "  program\n";
    if (wellFormed(all, at, end)) {
      printOps(r, s, po, all, at, end, "    ", out);
      for (std::size_t k = at; k < end; ++k) {
        std::uint32_t ts = 0, to = 0;
        if (r.Pointer(s, po + 4 * static_cast<std::uint32_t>(k), &ts, &to)) dataTargets->insert(to);
      }
    } else {
      // Ops that don't add up are written as plain words, still with their references resolved.
      out << "    words";
      for (std::size_t k = at; k < end; ++k) out << " " << r.Operand(s, po + 4 * static_cast<std::uint32_t>(k));
      out << "\n";
    }
    out << "  end\n";
    at = end + 1;
  }
  if (at >= all.size()) {
    *error = "render method " + y.name + ": its PCode block has no end";
    return false;
  }
  out << "end\n";
  parts->programs = po;
  parts->effect = eo;
  // Either part may lie last, so the larger end counts. used is in words, and at + 1 takes in the
  // block's closing zero.
  parts->end = std::max(eo + 4 * used, po + 4 * static_cast<std::uint32_t>(at + 1));
  return true;
}

void printData(const Reader& r, const ElfSymbol& y, std::uint32_t size, std::uint32_t align, std::ostringstream& out) {
  out << "data " << y.name;
  if (align > 4) out << " align " << align;
  out << "\n";
  // Eight words a line, then the odd bytes: 38 bytes give lines of eight words and one word, then
  // two bytes.
  std::uint32_t at = 0;
  while (at + 4 <= size) {
    out << "  u32";
    for (int k = 0; k < 8 && at + 4 <= size; ++k, at += 4) out << " " << r.Operand(y.section, y.value + at);
    out << "\n";
  }
  if (at < size) {
    out << "  u8";
    const ElfSection& s = r.File().sections()[y.section];
    for (; at < size; ++at) out << " " << static_cast<unsigned>(s.data[y.value + at]);
    out << "\n";
  }
  out << "end\n";
}

// Finds the smallest power of two, 4 to 4096, that rounds cursor up to exactly offset: from 20 to
// 32, 4 gives 20 and 8 gives 24, so the answer is 16. If none lands there, 4 is returned and no
// alignment is printed.
std::uint32_t alignFor(std::uint32_t cursor, std::uint32_t offset) {
  for (std::uint32_t a = 4; a <= 4096; a *= 2)
    if ((cursor + a - 1) / a * a == offset) return a;
  return 4;
}

// The two tests exclude each other: one asks for a qualifier, the other for none.
bool isMethod(const ElfSymbol& y) { return y.defined() && y.qualifier == "RenderMethod"; }
bool isPlain(const ElfSymbol& y) { return y.defined() && !y.isSection() && y.qualifier.empty() && !y.name.empty(); }

}  // namespace

bool disassembleRenderMethods(const std::vector<std::uint8_t>& object, std::string* text, std::string* error) {
  ElfFile f;
  if (!f.Parse(object, error)) return false;
  const Reader r(f);
  // The methods and the plain data, in the order they lie.
  std::set<std::uint32_t> targets;
  // Sorted by section, then offset, with one item per place: a later symbol at the same place
  // replaces the earlier one. The pointers go into f's symbol list, so f must not change while
  // they are used.
  std::map<std::pair<std::uint32_t, std::uint32_t>, const ElfSymbol*> items;
  for (const ElfSymbol& y : f.symbols())
    if (isMethod(y)) items[{y.section, y.value}] = &y;
  std::map<const ElfSymbol*, std::string> methodTexts;
  std::map<const ElfSymbol*, MethodParts> parts;
  for (const auto& [where, y] : items) {
    std::ostringstream out;
    if (!printMethod(r, *y, out, &parts[y], &targets, error)) return false;
    methodTexts[y] = out.str();
  }
  // Added after the loop above, because that loop hands every item to printMethod.
  for (const ElfSymbol& y : f.symbols())
    if (isPlain(y)) items[{y.section, y.value}] = &y;

  std::ostringstream out;
  out << "# Render methods, as kova-data rm asm reads them.\n";
  std::uint32_t cursor = 0, section = 0;
  for (const auto& [where, y] : items) {
    // Offsets start again in each section, so the cursor must too, or alignFor would compare
    // positions of different sections.
    if (where.first != section) section = where.first, cursor = 0;
    if (isMethod(*y)) {
      out << methodTexts[y];
      cursor = parts[y].end;
    } else {
      // The nearest later symbol of whatever qualifier bounds the data, so it can't run into a
      // method or a texture.
      const ElfSymbol* next = nullptr;
      for (const ElfSymbol& z : f.symbols())
        if (z.defined() && !z.isSection() && z.section == y->section && z.value > y->value && (!next || z.value < next->value))
          next = &z;
      // Its own size, else up to the next item.
      const ElfSection& s = f.sections()[y->section];
      const std::uint32_t room = next ? next->value - y->value : s.size - y->value;
      // With 32 bytes of room, a symbol size of 20 is used as it is, while 0 or 40 gives 32.
      const std::uint32_t size = y->size && y->size <= room ? y->size : room;
      printData(r, *y, size, alignFor(cursor, y->value), out);
      cursor = y->value + size;
    }
  }
  *text = out.str();
  return true;
}

// --- The dump --------------------------------------------------------------------------

namespace {

std::string floats(const ElfFile& f, std::uint32_t s, std::uint32_t at, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    float v;
    const std::uint32_t w = f.Word(s, at + 4 * i);
    // Copies the bits, since reading the word through a float pointer would break the aliasing
    // rules. %g keeps six significant digits, so the output is for reading, not for exact
    // rebuilding.
    std::memcpy(&v, &w, 4);
    char b[32];
    std::snprintf(b, sizeof b, " %g", static_cast<double>(v));
    out += b;
  }
  return out;
}

void dumpModel(const Reader& r, const ElfSymbol& y, std::ostringstream& out) {
  const ElfFile& f = r.File();
  const std::uint32_t s = y.section, rec = y.value;
  out << "model " << y.name << "\n";
  out << "  sphere" << floats(f, s, rec + 140, 4) << "\n";
  out << "  instance " << f.Word(s, rec + 192) << "\n";
  const std::uint32_t groups = f.Word(s, rec + 156), geoprims = f.Word(s, rec + 200);
  std::uint32_t ls = 0, lo = 0;
  if (r.Pointer(s, rec + 204, &ls, &lo)) {
    out << "  # geoprim list header " << f.Word(ls, lo)
        << (f.Word(ls, lo) ? " (the model patch does not run)" : " (the model patch runs)") << "\n";
    // Behind the header word each group has a count and that many geoprim words, with no gap: a
    // group of 3 moves at on by 16 bytes. The groups must therefore be walked in order.
    std::uint32_t at = lo + 4;
    std::uint32_t ns = 0, no = 0, gs = 0, go = 0;
    const bool named = r.Pointer(s, rec + 160, &ns, &no);
    const bool records = r.Pointer(s, rec + 196, &gs, &go);
    // A model with no groups still has one list, printed without a group line.
    for (std::uint32_t g = 0; g < (groups ? groups : 1); ++g) {
      if (groups) {
        std::uint32_t ts = 0, to = 0;
        const std::string name = named && r.Pointer(ns, no + 4 * g, &ts, &to) ? f.Text(ts, to) : "?";
        // The state words start one place late, so group 0 reads the second word; a nonzero upper
        // half means on.
        const bool on = records && (f.Word(gs, go + 4 * (g + 1)) >> 16) != 0;
        out << "  group " << name << (on ? "" : " off") << "\n";
      }
      const std::uint32_t n = f.Word(ls, at);
      for (std::uint32_t i = 0; i < n; ++i) out << "    geoprim " << r.Operand(ls, at + 4 + 4 * i).substr(1) << "\n";
      at += 4 + 4 * n;
    }
  }
  out << "  # " << geoprims << " geoprims\n";
  std::uint32_t ts = 0, to = 0;
  if (r.Pointer(s, rec + 188, &ts, &to)) {
    // Entries vary in length: a name word, a count, then that many references. Two references make
    // 16 bytes, and a zero name word ends the table. substr(1) drops the @ that Operand puts
    // before a name.
    for (std::uint32_t at = to; f.Word(ts, at); at += 8 + 4 * f.Word(ts, at + 4)) {
      std::uint32_t xs = 0, xo = 0;
      out << "  texture-slot " << (r.Pointer(ts, at, &xs, &xo) ? f.Text(xs, xo) : "?");
      for (std::uint32_t k = 0; k < f.Word(ts, at + 4); ++k) out << " " << r.Operand(ts, at + 8 + 4 * k).substr(1);
      out << "\n";
    }
  }
  std::uint32_t ss = 0, so = 0;
  if (r.Pointer(s, rec + 0, &ss, &so)) {
    // Entries are 16 bytes: the name pointer at 0, a number at 8 and an operand at 12.
    for (std::uint32_t i = 0; i < f.Word(s, rec + 4); ++i) {
      std::uint32_t xs = 0, xo = 0;
      const std::uint32_t e = so + 16 * i;
      out << "  symbol " << (r.Pointer(ss, e, &xs, &xo) ? f.Text(xs, xo) : "?") << " " << f.Word(ss, e + 8) << " "
          << r.Operand(ss, e + 12) << "\n";
    }
  }
  // Three separate chains: each starts at its own link in the model's record and goes on through
  // the link at offset 176 of each child, until a link doesn't resolve.
  for (int c = 0; c < 3; ++c)
    for (std::uint32_t cs = s, co = rec + 164 + 4 * c, ms = 0, mo = 0; r.Pointer(cs, co, &ms, &mo);
         cs = ms, co = mo + 176) {
      const ElfSymbol* child = f.SymbolAt(ms, mo);
      out << "  child " << c << " " << (child ? child->name : "?") << "\n";
    }
  // A count, then pairs of 8 bytes, the place to patch and its value, so pair 1 starts at pto +
  // 12.
  std::uint32_t pts = 0, pto = 0;
  if (r.Pointer(s, rec + 208, &pts, &pto))
    for (std::uint32_t i = 0; i < f.Word(pts, pto); ++i)
      out << "  patch " << r.Operand(pts, pto + 4 + 8 * i) << " " << number(f.Word(pts, pto + 8 + 8 * i)) << "\n";
  out << "end\n";
}

void dumpGeoprim(const Reader& r, const ElfSymbol& y, const ElfSymbol& method, std::uint32_t slots,
                 std::ostringstream& out) {
  const ElfFile& f = r.File();
  out << "geoprim " << y.name << " " << method.name << "\n";
  for (std::uint32_t k = 0; k < slots; ++k) {
    // The first word of a geoprim is its method pointer; the 8-byte slots follow, so slot 2 starts
    // at offset 20.
    const std::uint32_t at = y.value + 4 + 8 * k;
    std::uint32_t hs = 0, ho = 0;
    // A first slot that points at a place without a symbol of its own is shown by its four words,
    // as a name plus distance would say little. If a symbol lies there, it prints like the other
    // slots.
    if (k == 0 && r.Pointer(y.section, at + 4, &hs, &ho) && !f.SymbolAt(hs, ho)) {
      out << "  header " << f.Word(hs, ho) << " " << f.Word(hs, ho + 4) << " " << f.Word(hs, ho + 8) << " "
          << f.Word(hs, ho + 12) << "\n";
      continue;
    }
    out << "  slot " << f.Word(y.section, at) << " " << r.Operand(y.section, at + 4) << "\n";
  }
  out << "end\n";
}

}  // namespace

bool dumpGfxObject(const std::vector<std::uint8_t>& object, std::string* text, std::string* error) {
  ElfFile f;
  if (!f.Parse(object, error)) return false;
  const Reader r(f);
  std::ostringstream out;
  out << "# Symbols: qualifier, name, section, offset (or undefined)\n";
  for (const ElfSymbol& y : f.symbols()) {
    if (y.isSection() || y.fullName.empty()) continue;
    out << "#   " << (y.qualifier.empty() ? "-" : y.qualifier) << " " << y.name;
    if (y.defined())
      out << " " << f.sections()[y.section].name << " " << hex(y.value) << "\n";
    else
      out << " undefined\n";
  }
  std::string methods;
  // Parses the object again on its own. A failure here ends the dump with text left as it was.
  if (!disassembleRenderMethods(object, &methods, error)) return false;
  out << methods;
  for (const ElfSymbol& y : f.symbols()) {
    if (!y.defined() || y.qualifier != "VEXL::TAR") continue;
    const std::uint32_t at = y.value;
    out << "texture " << y.name << " " << f.Text(y.section, at + 4).substr(0, 4) << " wrap-u " << f.Word(y.section, at + 28)
        << " wrap-v " << f.Word(y.section, at + 32) << " anisotropy " << f.Word(y.section, at + 20) << "\n";
  }
  for (const ElfSymbol& y : f.symbols()) {
    if (!isPlain(y)) continue;
    std::uint32_t ms = 0, mo = 0;
    // Geoprims have no qualifier of their own; they are known by a first word that points exactly
    // at a render method.
    if (!r.Pointer(y.section, y.value, &ms, &mo)) continue;
    const ElfSymbol* method = f.SymbolAt(ms, mo);
    if (!method || method->qualifier != "RenderMethod") continue;
    std::uint32_t ps = 0, po = 0;
    // One geoprim serves all programs of its method, so the largest need counts: programs using 3
    // and 5 slots give 5. The scan must split programs the same way as printMethod. Without a
    // program pointer the count stays 0 and no slots are printed.
    std::uint32_t slots = 0;
    if (r.Pointer(ms, mo, &ps, &po)) {
      const std::vector<std::uint32_t> w = r.Words(ps, po);
      for (std::size_t at = 0; at < w.size() && w[at];) {
        std::size_t end = at;
        while (end < w.size() && w[end]) end += VEXL::opLength(w[end]) ? VEXL::opLength(w[end]) : 1;
        if (end >= w.size()) break;
        slots = std::max(slots, VEXL::PCODE_slotCount(w.data() + at, w.data() + end));
        at = end + 1;
      }
    }
    dumpGeoprim(r, y, *method, slots, out);
  }
  for (const ElfSymbol& y : f.symbols())
    if (y.defined() && y.qualifier == "Model") dumpModel(r, y, out);
  *text = out.str();
  return true;
}

}  // namespace tools
