/*
 * Turns a parsed movie source into the parts of an archive and reads such archives back to print
 * or test them. Building runs from source text through parseMovieSource to writeMovie, which fills
 * one growing byte image through Writer, then derives the constant file, sound table, pictures and
 * geometry; writeMovieArchive packs these as members under one base name. Inside the image,
 * records refer to each other by byte offset from its start, and 0 stands for an absent reference.
 * The dump half follows the same offsets, so a layout change in Writer has to be repeated in the
 * dump functions and in readSoundTable. movieCommand dispatches the command line to both halves.
 */
#include "tools/movie_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/big.h"
#include "tools/big_writer.h"
#include "tools/byte_out.h"
#include "tools/fsh_writer.h"
#include "tools/movie_host.h"
#include "tools/movie_run.h"
#include "zym/actions.h"
#include "zym/bytes.h"
#include "zym/movie.h"
#include "zym/player.h"

namespace tools {

namespace {

// Builds the image by appending. A fixed-size record or table is reserved first, whatever it
// refers to is appended behind it, and the offset is then written back into the reserved word.
// Callers hold offsets and not pointers, because each append may move img.
class Writer {
 public:
  std::vector<std::uint8_t> img;
  // Two words for each constant, kind and value, so entry n starts at byte 8 * n.
  std::vector<std::uint8_t> entries;  // constant table entries
  // Text constants wait here because their offsets in the constant file are known only once the
  // whole entry table has been laid down; writeMovie appends them and patches the entries.
  std::vector<std::pair<std::uint32_t, std::string>> constTexts;  // entry index -> text
  std::uint32_t constants = 0;
  // Set by actions() when a label is missing. Writing carries on, a later miss replaces an earlier
  // one, and writeMovie tests it once the image is complete.
  std::string error;

  std::uint32_t here() const { return static_cast<std::uint32_t>(img.size()); }
  void align() {
    while (img.size() % 4) img.push_back(0);
  }
  // Pads to a multiple of 4 and appends zeroed bytes, so a field that is not set later reads as 0,
  // that is, as absent or empty. With 21 bytes in img, reserve(8) pads to 24, returns 24 and
  // leaves 32.
  std::uint32_t reserve(std::uint32_t bytes) {
    align();
    const std::uint32_t at = here();
    img.resize(img.size() + bytes, 0);
    return at;
  }
  // Overwrites four bytes that must already exist; it does not grow img. A call such as set(x,
  // text(t)) works although text() may move the buffer, since the argument is evaluated before
  // img.data() is read here.
  void set(std::uint32_t at, std::uint32_t v) { zym::wr32(img.data() + at, v); }
  void setF(std::uint32_t at, float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    set(at, v);
  }
  // Appends the bytes with a closing 0 and no alignment. The image opens with a 16-byte header, so
  // a returned offset is never 0, and even an empty text differs from an absent one.
  std::uint32_t text(const std::string& t) {
    const std::uint32_t at = here();
    img.insert(img.end(), t.begin(), t.end());
    img.push_back(0);
    return at;
  }
  // Adds an entry on each call, without looking for an equal one, and returns its index. For kind
  // 1 the word stored here is a placeholder that writeMovie replaces with the text's offset.
  std::uint32_t constant(const MovieValue& v) {
    put32(entries, v.kind);
    put32(entries, v.word);
    if (v.kind == 1) constTexts.emplace_back(constants, v.text);
    return constants++;
  }

  // An action list at the current offset; texts and arrays follow its 0.
  std::uint32_t actions(const std::vector<MovieOp>& ops) {
    // An operand that points at a text or an array cannot be filled while the opcodes are being
    // written, as the data would land between two opcodes. It is noted here and appended after the
    // list's closing 0. The op pointer stays valid because the ops are not changed during the
    // call.
    struct Deferred {
      std::uint32_t field;
      const MovieOp* op;
      int what;  // 0 text k, 1 value array, 2 parameter names
      std::size_t index;
    };
    std::vector<Deferred> later;
    std::map<std::string, std::uint32_t> labels;
    // A jump may name a label further on, so its operand is patched after all the opcodes, nested
    // bodies included, have their offsets.
    struct Fixup {
      std::uint32_t field;
      std::string label;
      std::uint32_t base;  // 0: absolute (With)
      bool relative;
    };
    std::vector<Fixup> fixups;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bodies;  // length field, body start
    // The list starts wherever img ends, aligned or not; only the operand words inside it are
    // aligned.
    const std::uint32_t start = here();
    emitOps(ops, &later, &labels, &fixups, &bodies);
    // Closes the whole list. Function bodies get no 0 of their own, since their extent is given by
    // a byte length.
    img.push_back(0);
    // Relative distances are taken in unsigned arithmetic, so a jump backwards wraps to the two's
    // complement value: label 20 with base 48 gives 0xFFFFFFE4, which is -28. Adding it to the
    // base again yields 20.
    for (const Fixup& f : fixups) {
      auto it = labels.find(f.label);
      if (it == labels.end()) {
        error = "no label \"" + f.label + "\" in an action list";
        continue;
      }
      set(f.field, f.relative ? it->second - f.base : it->second);
    }
    for (const Deferred& d : later) {
      if (d.what == 0) {
        set(d.field, text(d.op->texts[d.index]));
      } else if (d.what == 1) {
        // The array words are constant indices, not offsets. constant() leaves img alone, so
        // nothing is appended between the array and the next deferred item.
        const std::uint32_t array = reserve(4 * static_cast<std::uint32_t>(d.op->values.size()));
        set(d.field, array);
        for (std::size_t i = 0; i < d.op->values.size(); ++i) set(array + 4 * static_cast<std::uint32_t>(i), constant(d.op->values[i]));
      } else {
        // texts[0] is the function's name, so the parameter names start at texts[1]. Entries of
        // this sort are queued only when there is at least one parameter, which keeps n above 0.
        const std::size_t n = d.op->texts.size() - 1;
        const std::uint32_t array = reserve(4 * static_cast<std::uint32_t>(n));
        set(d.field, array);
        // The pointer array is complete before the first name is appended, so its words stay
        // contiguous while the names pile up behind it.
        for (std::size_t i = 0; i < n; ++i) set(array + 4 * static_cast<std::uint32_t>(i), text(d.op->texts[i + 1]));
      }
    }
    return start;
  }

  // Appends the opcodes and their operand words, calling itself for function bodies, and leaves
  // notes for actions() to resolve. It is a template because Deferred and Fixup are local to
  // actions() and cannot be named here.
  template <class L, class B, class F, class D>
  void emitOps(const std::vector<MovieOp>& ops, D* later, L* labels, F* fixups, B* bodies) {
    for (const MovieOp& op : ops) {
      // A label takes no bytes; it stands for the offset of whatever is emitted next. One map
      // serves the list and its nested bodies, so a name used twice ends up at its last position
      // for all jumps to it.
      if (op.isLabel) {
        (*labels)[op.label] = here();
        continue;
      }
      img.push_back(op.code);
      // A negative count means the opcode is a lone byte. Otherwise the operands start at the next
      // multiple of 4 after the opcode: an opcode at 41 or at 43 has its operands at 44. The
      // padding depends on the absolute position, so a finished list cannot be moved by an odd
      // number of bytes.
      const int words = zymOperandWords(op.code);
      if (words < 0) continue;
      const std::uint32_t w = reserve(4 * static_cast<std::uint32_t>(words));
      // The first byte after the operands, from which relative jumps and a function's body length
      // are counted.
      const std::uint32_t after = here();
      switch (op.code) {
        case 0x83:
          later->push_back({w, &op, 0, 0});
          later->push_back({w + 4, &op, 0, 1});
          break;
        case 0x88:
        case 0x96:
          set(w, static_cast<std::uint32_t>(op.values.size()));
          // With no values the array offset stays 0 beside a count of 0.
          if (!op.values.empty()) later->push_back({w + 4, &op, 1, 0});
          break;
        case 0x8B:
        case 0x8C: later->push_back({w, &op, 0, 0}); break;
        // This operand receives the label's offset in the image itself, unlike the two jumps
        // below, which store a distance from the end of their operands.
        case 0x94: fixups->push_back({w, op.label, 0, false}); break;
        case 0x99:
        case 0x9D: fixups->push_back({w, op.label, after, true}); break;
        case 0x81:
        case 0x87:
        case 0x9F: set(w, static_cast<std::uint32_t>(op.number)); break;
        // Six operand words: name, parameter count, parameter array, body length, and two fixed
        // words. The op needs at least its name in texts. The body follows the operands directly,
        // and its length is patched once it has been emitted: operands ending at 64 and a body
        // ending at 90 give 26.
        case 0x9B: {
          later->push_back({w, &op, 0, 0});
          set(w + 4, static_cast<std::uint32_t>(op.texts.size() - 1));
          if (op.texts.size() > 1) later->push_back({w + 8, &op, 2, 0});
          set(w + 16, ZYM_FUNCTION_WORD1);
          set(w + 20, ZYM_FUNCTION_WORD2);
          emitOps(op.body, later, labels, fixups, bodies);
          set(w + 12, here() - after);
          break;
        }
        default: break;
      }
    }
  }

  // Fills the button record already reserved at the given offset and appends its record table,
  // action table and sound block behind it. A table that would be empty leaves its offset at 0.
  void button(std::uint32_t at, const MovieCharacter& c, const MovieSource& source) {
    // The hit bounds: what the shapes of the hit-test records cover, in the
    // records' own coordinates.
    float hit[4] = {0, 0, 0, 0};
    bool any = false;
    for (const MovieButtonRecord& rec : c.records) {
      const auto id = static_cast<std::size_t>(rec.character);
      // Bit 8 of states marks a hit-test record. Records whose character is not a shape add
      // nothing to the bounds, and a negative id turns into a huge unsigned value that the size
      // test rejects.
      if (!(rec.states & 8) || id >= source.characters.size() || source.characters[id].kind != ZYM_CHAR_SHAPE) continue;
      const float* b = source.characters[id].shape.bounds;
      // The first shape is taken as it is, so the initial zeros do not enter the union; after that
      // the first two values shrink and the last two grow. Bounds {0, 0, 10, 10} and {5, -5, 20,
      // 8} give {0, -5, 20, 10}. Without a hit-test shape the bounds stay all zero.
      for (int k = 0; k < 4; ++k) hit[k] = !any ? b[k] : k < 2 ? std::min(hit[k], b[k]) : std::max(hit[k], b[k]);
      any = true;
    }
    for (int k = 0; k < 4; ++k) setF(at + 12 + 4 * static_cast<std::uint32_t>(k), hit[k]);
    const auto records = static_cast<std::uint32_t>(c.records.size());
    set(at + 44, records);
    if (records) {
      // Each record takes 68 bytes: the states byte at 0, the character at 4, the matrix at 12 and
      // four ones at 36. The words not set here keep their zeros.
      const std::uint32_t r = reserve(68 * records);
      set(at + 48, r);
      for (std::uint32_t i = 0; i < records; ++i) {
        const MovieButtonRecord& rec = c.records[i];
        const std::uint32_t e = r + 68 * i;
        img[e] = static_cast<std::uint8_t>(rec.states);
        set(e + 4, static_cast<std::uint32_t>(rec.character));
        for (int k = 0; k < 6; ++k) setF(e + 12 + 4 * static_cast<std::uint32_t>(k), rec.matrix[k]);
        for (int k = 0; k < 4; ++k) setF(e + 36 + 4 * static_cast<std::uint32_t>(k), 1.0f);
      }
    }
    const auto n = static_cast<std::uint32_t>(c.buttonActions.size());
    set(at + 52, n);
    if (n) {
      // The table of pairs is reserved whole before the first list is written, because actions()
      // appends and would otherwise split it.
      const std::uint32_t t = reserve(8 * n);
      set(at + 56, t);
      for (std::uint32_t i = 0; i < n; ++i) {
        set(t + 8 * i, c.buttonActions[i].conditions);
        set(t + 8 * i + 4, actions(c.buttonActions[i].actions));
      }
    }
    // The offset at 60 doubles as the flag for sounds: dumpButton prints the four words only if it
    // is not 0.
    if (c.hasSounds) {
      const std::uint32_t t = reserve(16);
      set(at + 60, t);
      for (std::uint32_t k = 0; k < 4; ++k) set(t + 4 * k, static_cast<std::uint32_t>(c.sounds[k]));
    }
  }

  // Writes the bounds, matrix and record count, then one block of 56-byte records, followed by the
  // glyph arrays of the records in order.
  void staticText(std::uint32_t at, const MovieCharacter& c) {
    for (int k = 0; k < 4; ++k) setF(at + 8 + 4 * static_cast<std::uint32_t>(k), c.bounds[k]);
    for (int k = 0; k < 6; ++k) setF(at + 24 + 4 * static_cast<std::uint32_t>(k), c.matrix[k]);
    const auto n = static_cast<std::uint32_t>(c.textRecords.size());
    set(at + 48, n);
    if (!n) return;
    const std::uint32_t records = reserve(56 * n);
    set(at + 52, records);
    for (std::uint32_t r = 0; r < n; ++r) {
      const MovieTextRecord& t = c.textRecords[r];
      const std::uint32_t e = records + 56 * r;
      set(e, static_cast<std::uint32_t>(t.font));
      // The colour as multipliers alpha, red, green, blue; offsets 0.
      for (std::uint32_t k = 0; k < 4; ++k) setF(e + 4 + 4 * k, static_cast<float>((t.colour >> (24 - 8 * k)) & 0xFF) / 255.0f);
      setF(e + 36, t.x);
      setF(e + 40, t.y);
      setF(e + 44, t.height);
      const auto glyphs = static_cast<std::uint32_t>(t.glyphs.size());
      set(e + 48, glyphs);
      if (!glyphs) continue;
      const std::uint32_t g = reserve(4 * glyphs);
      set(e + 52, g);
      // Each glyph packs into one word, the glyph number in the low half and the advance in the
      // high half. Both are cut to 16 bits unsigned first, so that a negative value cannot spread
      // its sign into the other half: glyph 5 with advance -20 gives 0xFFEC0005. dumpText reads
      // both halves back as signed.
      for (std::uint32_t i = 0; i < glyphs; ++i)
        set(g + 4 * i, static_cast<std::uint16_t>(t.glyphs[i]) | static_cast<std::uint32_t>(static_cast<std::uint16_t>(t.advances[i])) << 16);
    }
  }

  // Serves sprites and the root movie alike, since both keep the frame count at 8 and the frame
  // table at 12. Each table entry is an item count and the offset of an array of item offsets.
  void frames(std::uint32_t record, const MovieCharacter& c) {
    const auto n = static_cast<std::uint32_t>(c.frames.size());
    set(record + 8, n);
    if (!n) return;
    const std::uint32_t table = reserve(8 * n);
    set(record + 12, table);
    for (std::uint32_t f = 0; f < n; ++f) {
      const auto& items = c.frames[f].items;
      set(table + 8 * f, static_cast<std::uint32_t>(items.size()));
      // An empty frame still has its table entry, so frame numbers stay equal to table positions.
      if (items.empty()) continue;
      // This array is reserved before any item is written, because item() appends records, texts
      // and action lists of varying length.
      const std::uint32_t array = reserve(4 * static_cast<std::uint32_t>(items.size()));
      set(table + 8 * f + 4, array);
      for (std::size_t i = 0; i < items.size(); ++i) set(array + 4 * static_cast<std::uint32_t>(i), item(items[i]));
    }
  }

  // Reserves the record for the item's kind, then appends what it refers to and returns the
  // record's offset. A kind without a case below gets nothing but its kind word.
  std::uint32_t item(const MovieItem& it) {
    const std::uint32_t at = reserve(zymItemSize(it.kind));
    set(at, it.kind);
    switch (it.kind) {
      case 1: set(at + 4, actions(it.actions)); break;
      case 2: set(at + 4, text(it.text)); break;
      case 3: {
        set(at + 4, it.flags);
        set(at + 8, static_cast<std::uint32_t>(it.depth));
        set(at + 12, static_cast<std::uint32_t>(it.character));
        for (int k = 0; k < 6; ++k) setF(at + 16 + 4 * static_cast<std::uint32_t>(k), it.matrix[k]);
        set(at + 40, it.colourMult);
        set(at + 44, it.colourAdd);
        setF(at + 48, it.ratio);
        // Flag 0x20 says the placement has a name. Without it the word at 52 stays 0, which is
        // what dumpFrames tests.
        if (it.flags & 0x20) set(at + 52, text(it.text));
        set(at + 56, static_cast<std::uint32_t>(it.clipDepth));
        if (!it.clipActions.empty()) {
          // Clip actions hang off a two-word block, count and array offset, so that the place
          // record needs a single word for them.
          const std::uint32_t list = reserve(8);
          set(at + 60, list);
          set(list, static_cast<std::uint32_t>(it.clipActions.size()));
          // Twelve bytes for each handler: flags, key and the offset of its action list. The lists
          // follow the complete array.
          const std::uint32_t entries12 = reserve(12 * static_cast<std::uint32_t>(it.clipActions.size()));
          set(list + 4, entries12);
          for (std::size_t k = 0; k < it.clipActions.size(); ++k) {
            const std::uint32_t e = entries12 + 12 * static_cast<std::uint32_t>(k);
            set(e, it.clipActions[k].flags);
            set(e + 4, it.clipActions[k].key);
            set(e + 8, actions(it.clipActions[k].actions));
          }
        }
        break;
      }
      case 4: set(at + 4, static_cast<std::uint32_t>(it.depth)); break;
      case 5: set(at + 4, it.colour); break;
      case 6: set(at + 4, static_cast<std::uint32_t>(it.character)); break;
      case 8:
        set(at + 4, static_cast<std::uint32_t>(it.character));
        set(at + 8, actions(it.actions));
        break;
      default: break;
    }
    return at;
  }
};

// Replaces the contents of out. Failure to open is the one error reported; an empty file succeeds
// and leaves out empty.
bool readFile(const std::string& path, std::vector<std::uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

// Writes a count and then 12 bytes for each sound character: a zero handle, the character's index
// and a running number. Sounds at characters 3 and 7 give a count of 2 and the entries {0, 3, 0}
// and {0, 7, 1}, 28 bytes in all. Without sounds the table is still 4 bytes long.
void writeSoundTable(const MovieSource& source, std::vector<std::uint8_t>* out) {
  out->clear();
  std::uint32_t count = 0;
  // Holds the place of the count, which is known after the loop.
  put32(*out, 0);
  for (std::size_t i = 0; i < source.characters.size(); ++i) {
    if (source.characters[i].kind != ZYM_CHAR_SOUND) continue;
    put32(*out, 0);  // the bank handle, written when the host looks the sound up
    put32(*out, static_cast<std::uint32_t>(i));
    put32(*out, count++);
  }
  zym::wr32(out->data(), count);
}

// Lays out the image first and touches out only when that has succeeded; the pictures and geometry
// come last and can still fail with out partly filled. Character 0 has to be the movie itself, as
// its record is the root the rest hangs from.
bool writeMovie(const MovieSource& source, MovieFiles* out, std::string* error) {
  Writer w;
  const auto count = static_cast<std::uint32_t>(source.characters.size());
  if (count == 0 || source.characters[0].kind != 9) {
    if (error) *error = "the source has no movie";
    return false;
  }
  // Sixteen bytes of header: the tag, a 1, the image size patched in at 8 at the end, and a zero
  // word.
  w.img.resize(16, 0);
  std::memcpy(w.img.data(), "ZYMI", 4);
  w.set(4, 1);
  // The root record and the character table go in before any character, so their offsets are fixed
  // and each character can be entered in the table as it is written.
  const std::uint32_t root = w.reserve(zymCharacterSize(ZYM_CHAR_MOVIE));
  const std::uint32_t table = w.reserve(4 * count);
  w.set(root, ZYM_CHAR_MOVIE);
  w.set(root + 4, ZYM_OWNER_DETACHED);
  w.set(root + 20, count);
  w.set(root + 24, table);
  w.set(root + 28, source.width);
  w.set(root + 32, source.height);
  w.set(root + 36, source.period);
  // Slot 0 refers to the root, so the loop below adds just the frames for character 0 and reserves
  // no second record.
  w.set(table, root);
  for (std::uint32_t i = 0; i < count; ++i) {
    const MovieCharacter& c = source.characters[i];
    // The table slot stays 0, and dumpMovie prints such a character as an import.
    if (c.kind == 0) continue;  // import target: filled when the exporter is ready
    std::uint32_t at = root;
    if (i != 0) {
      at = w.reserve(zymCharacterSize(c.kind));
      w.set(table + 4 * i, at);
      w.set(at, c.kind);
      w.set(at + 4, ZYM_OWNER_DETACHED);
    }
    switch (c.kind) {
      case ZYM_CHAR_SHAPE:
        for (int k = 0; k < 4; ++k) w.setF(at + 8 + 4 * static_cast<std::uint32_t>(k), c.shape.bounds[k]);
        // Shapes, sounds and images carry their own index in the character table.
        // writeMoviePictures names the picture entries by the same number, so characters cannot be
        // renumbered in one place alone.
        w.set(at + 24, i);
        break;
      case ZYM_CHAR_SOUND:
      case ZYM_CHAR_IMAGE: w.set(at + 8, i); break;
      case ZYM_CHAR_BUTTON: w.button(at, c, source); break;
      case ZYM_CHAR_EDITTEXT:
        for (int k = 0; k < 4; ++k) w.setF(at + 8 + 4 * static_cast<std::uint32_t>(k), c.bounds[k]);
        w.set(at + 24, static_cast<std::uint32_t>(c.font));
        w.set(at + 28, c.align);
        w.set(at + 32, c.colour);
        w.setF(at + 36, c.size);
        w.set(at + 44, c.wrap ? 1 : 0);
        w.set(at + 52, w.text(c.text));
        w.set(at + 56, w.text(c.variable));  // empty: not bound
        break;
      case ZYM_CHAR_FONT: {
        w.set(at + 8, w.text(c.family));
        const auto n = static_cast<std::uint32_t>(c.glyphs.size());
        w.set(at + 12, n);
        if (n) {
          // Maps each glyph position to the character index of the shape that draws it.
          const std::uint32_t t = w.reserve(4 * n);
          w.set(at + 16, t);
          for (std::uint32_t g = 0; g < n; ++g) w.set(t + 4 * g, static_cast<std::uint32_t>(c.glyphs[g].shape));
        }
        break;
      }
      case ZYM_CHAR_MORPH:
        w.set(at + 8, static_cast<std::uint32_t>(c.morphStart));
        w.set(at + 12, static_cast<std::uint32_t>(c.morphEnd));
        break;
      case ZYM_CHAR_STATICTEXT: w.staticText(at, c); break;
      case ZYM_CHAR_SPRITE:
      case ZYM_CHAR_MOVIE: w.frames(at, c); break;
      default: break;
    }
  }
  if (!source.imports.empty()) {
    // Sixteen bytes for each import: movie name, symbol, the character slot to fill, and a word
    // left at 0. The table is reserved whole because the names are appended as the loop runs.
    const std::uint32_t t = w.reserve(16 * static_cast<std::uint32_t>(source.imports.size()));
    w.set(root + 40, static_cast<std::uint32_t>(source.imports.size()));
    w.set(root + 44, t);
    for (std::size_t i = 0; i < source.imports.size(); ++i) {
      const std::uint32_t e = t + 16 * static_cast<std::uint32_t>(i);
      w.set(e, w.text(source.imports[i].movie));
      w.set(e + 4, w.text(source.imports[i].symbol));
      w.set(e + 8, static_cast<std::uint32_t>(source.imports[i].character));
    }
  }
  if (!source.exports.empty()) {
    // Exports need just the symbol and the character, so 8 bytes each.
    const std::uint32_t t = w.reserve(8 * static_cast<std::uint32_t>(source.exports.size()));
    w.set(root + 48, static_cast<std::uint32_t>(source.exports.size()));
    w.set(root + 52, t);
    for (std::size_t i = 0; i < source.exports.size(); ++i) {
      const std::uint32_t e = t + 8 * static_cast<std::uint32_t>(i);
      w.set(e, w.text(source.exports[i].symbol));
      w.set(e + 4, static_cast<std::uint32_t>(source.exports[i].character));
    }
  }
  // Pads before the size is taken, so the size stored in the header is a multiple of 4 and matches
  // the length of the image.
  w.align();
  w.set(8, w.here());
  if (!w.error.empty()) {
    if (error) *error = w.error;
    return false;
  }
  // The constant file.
  std::vector<std::uint8_t>& cf = out->constFile;
  cf.clear();
  // The constant file has a 32-byte header: the root record's offset stands at 20, the number of
  // constants at 24 and the table's offset at 28. dumpMovie and constantText read these same
  // positions.
  cf.insert(cf.end(), {'Z', 'Y', 'M', 'C'});
  put32(cf, 1);
  put32(cf, 0);
  put32(cf, 0);
  put32(cf, 0);
  put32(cf, root);
  put32(cf, w.constants);
  // The table's offset equals the header's length, so a word added to the header means raising
  // this number too.
  put32(cf, 32);
  const std::size_t tableAt = cf.size();
  cf.insert(cf.end(), w.entries.begin(), w.entries.end());
  for (const auto& [index, t] : w.constTexts) {
    // Text offsets count from the start of the constant file. The word for constant 3 is at 32 + 8
    // * 3 + 4 = 60. Texts go behind the table, so patching one entry does not shift another.
    zym::wr32(cf.data() + tableAt + 8 * index + 4, static_cast<std::uint32_t>(cf.size()));
    cf.insert(cf.end(), t.begin(), t.end());
    cf.push_back(0);
  }
  out->image = std::move(w.img);
  writeSoundTable(source, &out->soundTable);
  // A copy, because writeMoviePictures records each picture's size in the characters and the
  // source is const here. The geometry is then written from the copy, which holds those sizes, so
  // the pictures have to come first.
  MovieSource pictured = source;
  if (!writeMoviePictures(&pictured, &out->shapes, error)) return false;
  std::uint32_t hash = 2166136261u;  // FNV-1a of the image
  for (std::uint8_t b : out->image) hash = (hash ^ b) * 16777619u;
  // One letter, eight hex digits and an underscore make 10 characters, which fit with the closing
  // 0. The prefix depends on the image bytes alone, so building the same image again gives the
  // same prefix.
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "m%08x_", static_cast<unsigned>(hash));
  return writeMovieGeometry(pictured, &out->geometry, error, prefix);
}

// Collects the pictures of the image characters into one container and stores their sizes in
// source. A failure is described through error, which must point to a string.
bool writeMoviePictures(MovieSource* source, std::vector<std::uint8_t>* out, std::string* error) {
  out->clear();
  FshSpec spec;
  std::vector<RgbaImage> pictures;
  for (std::size_t id = 0; id < source->characters.size(); ++id) {
    MovieCharacter& c = source->characters[id];
    if (c.kind != ZYM_CHAR_IMAGE || (c.picture.empty() && c.sheet.pixels.empty())) continue;
    if (id > 9999) return *error = "image " + c.name + ": an entry name holds 4 digits at most", false;
    // Pixels already held in the sheet take precedence; the file is looked for and decoded only
    // when the sheet is empty.
    RgbaImage picture = c.sheet;
    std::string why;
    // A path starting with a slash is used as it stands, any other is taken relative to the folder
    // of the source text.
    const std::string path = c.picture.empty() || c.picture[0] == '/' ? c.picture : source->folder + "/" + c.picture;
    // Passing an error code makes the file test return false where it would otherwise throw.
    std::error_code ec;
    if (c.sheet.pixels.empty() && !std::filesystem::is_regular_file(path, ec))
      return *error = "image " + c.name + ": no picture file " + path, false;
    if (c.sheet.pixels.empty() && !readPng(path, &picture, &why)) return *error = "image " + c.name + ": " + why, false;
    // These are the sizes before padding; the padded sizes below go into the container alone.
    c.pictureWidth = picture.width;
    c.pictureHeight = picture.height;
    // The smallest power of two that is at least n, and not below 2: 1 gives 2, 64 stays 64 and 65
    // gives 128.
    const auto side = [](int n) {
      int p = 2;
      while (p < n) p *= 2;
      return p;
    };
    RgbaImage padded;
    padded.width = side(picture.width);
    padded.height = side(picture.height);
    padded.pixels.assign(static_cast<std::size_t>(padded.width) * static_cast<std::size_t>(padded.height) * 4, 0);
    // Copies row by row because the two row lengths differ. For a 100 by 50 picture in a 128 by 64
    // field, row 1 moves from byte 400 to byte 512; the columns and rows beyond the picture stay
    // zero.
    for (int y = 0; y < picture.height; ++y)
      std::memcpy(&padded.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(padded.width) * 4],
                  &picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) * 4],
                  static_cast<std::size_t>(picture.width) * 4);
    FshEntrySpec entry;
    // The character index is the entry's name, which is why ids above 9999 were refused above.
    entry.name = std::to_string(id);
    entry.image = c.picture.empty() ? c.name : c.picture;
    entry.metalSize = 64;  // the texture records keep their device texture there
    spec.entries.push_back(entry);
    pictures.push_back(std::move(padded));
  }
  for (const MovieCharacter& c : source->characters)
    if (c.kind == ZYM_CHAR_SHAPE && c.shape.form == "bitmap" &&
        source->characters[static_cast<std::size_t>(c.shape.image)].picture.empty())
      return *error = "shape " + c.name + ": its image has no picture", false;
  // A movie without pictures succeeds with out empty, and writeMovieArchive then leaves the .fsh
  // member out.
  return spec.entries.empty() || writeFsh(spec, pictures, out, error);
}

// The image and constant file go in regardless, the other parts only if they hold bytes. The
// suffixes matter to readers: readSoundTable looks for the base name followed by _lut.
bool writeMovieArchive(const std::string& base, const MovieFiles& files, std::vector<std::uint8_t>* out,
                       std::string* error) {
  BigOptions options;
  options.memberAlign = 16;  // the host reads the image and the shapes in place
  std::vector<BigMember> members = {{base + ".zym", files.image}, {base + ".const", files.constFile}};
  if (!files.geometry.empty()) members.push_back({base + ".o", files.geometry});
  if (!files.soundTable.empty()) members.push_back({base + "_lut", files.soundTable});
  if (!files.shapes.empty()) members.push_back({base + ".fsh", files.shapes});
  return writeBig(options, members, out, error);
}

bool buildMovieArchive(const std::string& sourcePath, const std::string& base, std::vector<std::uint8_t>* out,
                       std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!readFile(sourcePath, &bytes)) {
    if (error) *error = "cannot read " + sourcePath;
    return false;
  }
  return buildMovieArchiveFromText(std::string(bytes.begin(), bytes.end()), sourcePath, base, out, error);
}

// Builds from text already in memory. The source path is not opened here; it goes to the parser
// and supplies the folder for picture files.
bool buildMovieArchiveFromText(const std::string& text, const std::string& sourcePath, const std::string& base,
                               std::vector<std::uint8_t>* out, std::string* error) {
  MovieSource source;
  MovieFiles files;
  const std::size_t slash = sourcePath.find_last_of('/');
  // "a/b.txt" gives "a" and "b.txt" gives ".". For "/b.txt" the folder is empty, and the slash
  // added before a picture name still makes a path from the root.
  source.folder = slash == std::string::npos ? "." : sourcePath.substr(0, slash);
  // Each stage runs only if the one before it succeeded, so error keeps the message of the first
  // failure.
  return parseMovieSource(text, sourcePath, &source, error) && writeMovie(source, &files, error) &&
         writeMovieArchive(base, files, out, error);
}

}  // namespace tools

// ---- dump and check ------------------------------------------------------------

namespace tools {

namespace {

using zym::rd32;

// Returns 1 so that a command can print its message and give its exit code in one statement.
int movieFail(const std::string& why) {
  std::fprintf(stderr, "kova-data: %s\n", why.c_str());
  return 1;
}

// Formats one constant for the dump. The index is not tested here: it has to lie inside the table
// of a constant file that has passed the check.
std::string constantText(const std::vector<std::uint8_t>& cf, std::uint32_t index) {
  const std::uint32_t table = rd32(cf.data() + 28);
  const std::uint8_t* e = cf.data() + table + 8 * index;
  const std::uint32_t kind = rd32(e), word = rd32(e + 4);
  char text[64];
  switch (kind) {
    case 1: return "\"" + std::string(reinterpret_cast<const char*>(cf.data() + word)) + "\"";
    case 3: return "undefined";
    case 4: std::snprintf(text, sizeof text, "r:%u", word); return text;
    case 5: return word ? "true" : "false";
    case 6: {
      // The word holds the bits of a float, so they are copied over, not converted as a number.
      float f;
      std::memcpy(&f, &word, 4);
      std::snprintf(text, sizeof text, "%g", static_cast<double>(f));
      return text;
    }
    case 7: std::snprintf(text, sizeof text, "%d", static_cast<int>(word)); return text;
    case 8: std::snprintf(text, sizeof text, "c:%u", word); return text;
    default: return "?";
  }
}

// The second and third words of a table entry: the character's index and its number among the
// sounds.
struct SoundEntry {
  std::uint32_t character, index;
};

// The sound lookup table of an archive, checked against its (file) image:
// every entry names a sound character with a bank handle of 0, and every
// sound character has an entry. An archive without sounds may lack it.
bool readSoundTable(const std::vector<std::uint8_t>& archive, const std::string& base, const std::vector<std::uint8_t>& img,
                    std::uint32_t root, std::vector<SoundEntry>* out, std::string* error) {
  const std::uint32_t count = rd32(img.data() + root + 20), table = rd32(img.data() + root + 24);
  std::uint32_t sounds = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t c = rd32(img.data() + table + 4 * i);
    // An import has offset 0 in the table and must be skipped before its kind is read, or the
    // image header would be taken for a character.
    sounds += c && rd32(img.data() + c) == ZYM_CHAR_SOUND;
  }
  std::uint32_t offset = 0, size = 0;
  const std::string member = base + "_lut";
  // The end of the member is computed in 64 bits, so a large offset plus size cannot wrap around
  // and pass.
  if (!BIG_findEntry(archive.data(), archive.size(), member.c_str(), 0, &offset, &size) ||
      static_cast<std::uint64_t>(offset) + size > archive.size()) {
    if (sounds == 0) return true;
    return *error = "no member " + member + " for its " + std::to_string(sounds) + " sounds", false;
  }
  const std::uint8_t* lut = archive.data() + offset;
  // The length is tested before the count is read, and the size must then match exactly: 2 entries
  // need 4 + 24 = 28 bytes. The product is formed in 64 bits so that a huge count cannot wrap to a
  // fitting size.
  if (size < 4 || (size - 4) / 12 < rd32(lut) || size != 4 + 12ull * rd32(lut))
    return *error = member + " does not hold its count of entries", false;
  for (std::uint32_t i = 0; i < rd32(lut); ++i) {
    const std::uint8_t* e = lut + 4 + 12 * i;
    const std::uint32_t id = rd32(e + 4);
    // An id beyond the character table becomes offset 0 and is refused by the same test as an
    // import slot.
    const std::uint32_t c = id < count ? rd32(img.data() + table + 4 * id) : 0;
    if (rd32(e) != 0 || !c || rd32(img.data() + c) != ZYM_CHAR_SOUND)
      return *error = member + ": entry " + std::to_string(i) + " names no sound character", false;
    out->push_back({id, rd32(e + 8)});
  }
  // Compares the total held in out, so the caller has to pass it in empty.
  if (out->size() != sounds) return *error = member + " has no entry for every sound", false;
  return true;
}

// Prints one action list of a checked file image.
void dumpActions(const std::vector<std::uint8_t>& img, const std::vector<std::uint8_t>& cf, std::uint32_t off,
                 const char* indent) {
  std::uint32_t pos = off;
  for (;;) {
    const std::uint8_t op = img[pos];
    const char* name = zymOpcodeName(op);
    std::printf("%s%6u  %s", indent, pos, name ? name : "?");
    if (op == 0) {
      std::printf("\n");
      return;
    }
    const int words = zymOperandWords(op);
    if (words < 0) {
      std::printf("\n");
      ++pos;
      continue;
    }
    // Finds the aligned operand words from the opcode's position, the counterpart of the padding
    // that emitOps adds.
    const std::uint32_t w = zymOperandOffset(pos);
    const std::uint32_t after = w + 4u * static_cast<std::uint32_t>(words);
    auto text = [&](std::uint32_t at) {
      const std::uint32_t o = rd32(img.data() + at);
      // Offset 0 is an absent text and prints as null without quotes, so it can be told from an
      // empty one.
      return o ? "\"" + std::string(reinterpret_cast<const char*>(img.data() + o)) + "\"" : std::string("null");
    };
    switch (op) {
      case 0x83: std::printf(" %s %s", text(w).c_str(), text(w + 4).c_str()); break;
      case 0x88:
      case 0x96: {
        const std::uint32_t n = rd32(img.data() + w), array = rd32(img.data() + w + 4);
        for (std::uint32_t i = 0; i < n; ++i) std::printf(" %s", constantText(cf, rd32(img.data() + array + 4 * i)).c_str());
        break;
      }
      case 0x8B:
      case 0x8C: std::printf(" %s", text(w).c_str()); break;
      case 0x94: std::printf(" -> %u", rd32(img.data() + w)); break;
      case 0x99:
      // Shows the target as an offset in the image, so it can be matched with the numbers at the
      // start of the lines. The unsigned sum undoes the wrap of a backward jump: 48 + 0xFFFFFFE4
      // gives 20.
      case 0x9D: std::printf(" -> %d", static_cast<int>(after + rd32(img.data() + w))); break;
      case 0x9B: {
        std::printf(" %s (", text(w).c_str());
        const std::uint32_t n = rd32(img.data() + w + 4), names = rd32(img.data() + w + 8);
        for (std::uint32_t i = 0; i < n; ++i) std::printf("%s%s", i ? " " : "", text(names + 4 * i).c_str());
        std::printf(") body %u bytes", rd32(img.data() + w + 12));
        break;
      }
      default: std::printf(" %d", static_cast<int>(rd32(img.data() + w)));
    }
    std::printf("\n");
    // For a function this is the first byte of its body, so the body's ops print in line after it
    // at the same indent. The printed byte length tells where the body ends.
    pos = after;
  }
}

// Walks the frame table of a sprite or of the root, whose records agree in these two fields, and
// prints the items of each frame in stored order.
void dumpFrames(const std::vector<std::uint8_t>& img, const std::vector<std::uint8_t>& cf, std::uint32_t c) {
  const std::uint32_t frames = rd32(img.data() + c + 8), table = rd32(img.data() + c + 12);
  for (std::uint32_t f = 0; f < frames; ++f) {
    const std::uint32_t n = rd32(img.data() + table + 8 * f), items = rd32(img.data() + table + 8 * f + 4);
    std::printf("  frame %u: %u items\n", f, n);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint8_t* it = img.data() + rd32(img.data() + items + 4 * i);
      const std::uint32_t kind = rd32(it);
      switch (kind) {
        case 1:
          std::printf("    action\n");
          dumpActions(img, cf, rd32(it + 4), "      ");
          break;
        case 2: std::printf("    label \"%s\"\n", reinterpret_cast<const char*>(img.data() + rd32(it + 4))); break;
        case 3: {
          float m[6];
          for (int k = 0; k < 6; ++k) m[k] = zym::rdF32(it + 16 + 4 * k);
          std::printf("    place flags 0x%02x depth %d character %d matrix %g %g %g %g %g %g clip %d", rd32(it + 4),
                      static_cast<int>(rd32(it + 8)), static_cast<int>(rd32(it + 12)), m[0], m[1], m[2], m[3], m[4],
                      m[5], static_cast<int>(rd32(it + 56)));
          if (rd32(it + 52)) std::printf(" name \"%s\"", reinterpret_cast<const char*>(img.data() + rd32(it + 52)));
          std::printf("\n");
          if (const std::uint32_t clip = rd32(it + 60)) {
            const std::uint32_t count = rd32(img.data() + clip), entries = rd32(img.data() + clip + 4);
            for (std::uint32_t k = 0; k < count; ++k) {
              const std::uint8_t* e = img.data() + entries + 12 * k;
              std::printf("      on 0x%x key %u\n", rd32(e), rd32(e + 4));
              dumpActions(img, cf, rd32(e + 8), "        ");
            }
          }
          break;
        }
        case 4: std::printf("    remove depth %d\n", static_cast<int>(rd32(it + 4))); break;
        case 5: std::printf("    background 0x%08x\n", rd32(it + 4)); break;
        case 6: std::printf("    sound %u\n", rd32(it + 4)); break;
        case 8:
          std::printf("    initaction %u\n", rd32(it + 4));
          dumpActions(img, cf, rd32(it + 8), "      ");
          break;
        default: std::printf("    item kind %u\n", kind);
      }
    }
  }
}

// A button's hit bounds, records, actions and sounds.
void dumpButton(const std::vector<std::uint8_t>& img, const std::vector<std::uint8_t>& cf, std::uint32_t c) {
  const std::uint8_t* b = img.data() + c;
  std::printf("  hit %g %g %g %g\n", zym::rdF32(b + 12), zym::rdF32(b + 16), zym::rdF32(b + 20), zym::rdF32(b + 24));
  for (std::uint32_t i = 0; i < rd32(b + 44); ++i) {
    const std::uint8_t* r = img.data() + rd32(b + 48) + 68 * i;
    // The floats at 28 and 32 are the last two of the six matrix values that start at 12, which
    // place the record.
    std::printf("  record states 0x%x character %u at %g %g\n", r[0], rd32(r + 4), zym::rdF32(r + 28), zym::rdF32(r + 32));
  }
  for (std::uint32_t i = 0; i < rd32(b + 52); ++i) {
    const std::uint8_t* a = img.data() + rd32(b + 56) + 8 * i;
    // The condition word holds event bits in its low 9 bits and a key in the next 7: 0x4201 prints
    // as event 0x001 and key 33.
    std::printf("  on 0x%03x key %u\n", rd32(a) & 0x1FF, rd32(a) >> 9 & 0x7F);
    dumpActions(img, cf, rd32(a + 4), "    ");
  }
  if (const std::uint32_t sounds = rd32(b + 60))
    std::printf("  sounds %u %u %u %u\n", rd32(img.data() + sounds), rd32(img.data() + sounds + 4),
                rd32(img.data() + sounds + 8), rd32(img.data() + sounds + 12));
}

// Edit texts, fonts, morphs and static texts of a checked file image.
void dumpText(const std::vector<std::uint8_t>& img, std::uint32_t c, std::uint32_t kind) {
  const std::uint8_t* r = img.data() + c;
  auto text = [&](std::uint32_t at) { return std::string(reinterpret_cast<const char*>(img.data() + at)); };
  auto bounds = [&](std::uint32_t at) {
    std::printf("  bounds %g %g %g %g\n", zym::rdF32(r + at), zym::rdF32(r + at + 4), zym::rdF32(r + at + 8), zym::rdF32(r + at + 12));
  };
  if (kind == ZYM_CHAR_EDITTEXT) {
    bounds(8);
    static const char* aligns[] = {"left", "right", "centre"};
    const std::uint32_t align = rd32(r + 28);
    std::printf("  font %u size %g colour 0x%08x align %s%s\n", rd32(r + 24), zym::rdF32(r + 36), rd32(r + 32),
                align < 3 ? aligns[align] : "?", rd32(r + 44) ? " wrap" : "");
    // The temporary strings live until the end of the full expression, so the pointers from
    // c_str() stay valid while printf runs.
    std::printf("  text \"%s\" var \"%s\"\n", rd32(r + 52) ? text(rd32(r + 52)).c_str() : "",
                rd32(r + 56) ? text(rd32(r + 56)).c_str() : "");
  } else if (kind == ZYM_CHAR_FONT) {
    std::printf("  family \"%s\" glyphs", rd32(r + 8) ? text(rd32(r + 8)).c_str() : "");
    for (std::uint32_t g = 0; g < rd32(r + 12); ++g) std::printf(" %u", rd32(img.data() + rd32(r + 16) + 4 * g));
    std::printf("\n");
  } else if (kind == ZYM_CHAR_MORPH) {
    std::printf("  from %u to %u\n", rd32(r + 8), rd32(r + 12));
  } else if (kind == ZYM_CHAR_STATICTEXT) {
    bounds(8);
    std::printf("  matrix");
    for (int k = 0; k < 6; ++k) std::printf(" %g", zym::rdF32(r + 24 + 4 * k));
    std::printf("\n");
    for (std::uint32_t i = 0; i < rd32(r + 48); ++i) {
      const std::uint8_t* t = img.data() + rd32(r + 52) + 56 * i;
      std::printf("  text font %u at %g %g height %g colour %g %g %g %g glyphs", rd32(t), zym::rdF32(t + 36),
                  zym::rdF32(t + 40), zym::rdF32(t + 44), zym::rdF32(t + 4), zym::rdF32(t + 8), zym::rdF32(t + 12),
                  zym::rdF32(t + 16));
      for (std::uint32_t g = 0; g < rd32(t + 48); ++g) {
        const std::uint8_t* e = img.data() + rd32(t + 52) + 4 * g;
        // Each half is joined from its bytes and then cast to 16 bits signed, which brings
        // negative advances back: the bytes 05 00 EC FF print as 5/-20.
        std::printf(" %d/%d", static_cast<std::int16_t>(e[0] | e[1] << 8), static_cast<std::int16_t>(e[2] | e[3] << 8));
      }
      std::printf("\n");
    }
  }
}

// Prints the whole archive as text and returns an exit code. The sound table is read last, so a
// fault there is reported after the rest has been printed.
int dumpMovie(const std::string& path) {
  std::vector<std::uint8_t> archive;
  if (!readFile(path, &archive)) return movieFail("cannot read " + path);
  MovieHost host;  // the check allocates through the player's host block
  std::string error;
  if (!host.addArchive(path, archive, &error)) return movieFail(error);
  MovieFiles f;
  f.image = host.find(path)->image;
  f.constFile = host.find(path)->constFile;
  char fault[200];
  // Has to come before any reading of the image: the dump functions follow offsets and counts
  // without testing them against its size.
  if (!zymCheckMovie(f.image.data(), static_cast<std::uint32_t>(f.image.size()), f.constFile.data(),
                     static_cast<std::uint32_t>(f.constFile.size()), fault, sizeof fault))
    return movieFail(path + ": " + fault);
  const std::vector<std::uint8_t>& img = f.image;
  const std::uint32_t root = rd32(f.constFile.data() + 20);
  const std::uint32_t count = rd32(img.data() + root + 20), table = rd32(img.data() + root + 24);
  std::printf("movie %u x %u, %u ms a frame, %u characters\n", rd32(img.data() + root + 28), rd32(img.data() + root + 32),
              rd32(img.data() + root + 36), count);
  // Indexed directly by a character's kind, so the order of the names has to follow the kind
  // numbers.
  static const char* kinds[] = {"?", "shape", "edittext", "font", "button", "sprite", "sound", "image", "morph", "movie", "statictext"};
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t c = rd32(img.data() + table + 4 * i);
    if (!c) {
      std::printf("character %u: (import)\n", i);
      continue;
    }
    const std::uint32_t kind = rd32(img.data() + c);
    std::printf("character %u: %s\n", i, kinds[kind]);
    if (kind == ZYM_CHAR_SHAPE)
      std::printf("  bounds %g %g %g %g\n", zym::rdF32(img.data() + c + 8), zym::rdF32(img.data() + c + 12),
                  zym::rdF32(img.data() + c + 16), zym::rdF32(img.data() + c + 20));
    if (kind == ZYM_CHAR_SPRITE || kind == ZYM_CHAR_MOVIE) dumpFrames(img, f.constFile, c);
    if (kind == ZYM_CHAR_BUTTON) dumpButton(img, f.constFile, c);
    dumpText(img, c, kind);
  }
  for (std::uint32_t i = 0; i < rd32(img.data() + root + 40); ++i) {
    const std::uint8_t* e = img.data() + rd32(img.data() + root + 44) + 16 * i;
    std::printf("import \"%s\" \"%s\" -> character %u\n", reinterpret_cast<const char*>(img.data() + rd32(e)),
                reinterpret_cast<const char*>(img.data() + rd32(e + 4)), rd32(e + 8));
  }
  for (std::uint32_t i = 0; i < rd32(img.data() + root + 48); ++i) {
    const std::uint8_t* e = img.data() + rd32(img.data() + root + 52) + 8 * i;
    std::printf("export \"%s\" character %u\n", reinterpret_cast<const char*>(img.data() + rd32(e)), rd32(e + 4));
  }
  // An upper limit, not the number of constants: the bytes after the table's start also include
  // the texts behind it. The loop below stops at the smaller of this and the declared count.
  const std::uint32_t constants = (static_cast<std::uint32_t>(f.constFile.size()) - rd32(f.constFile.data() + 28)) / 8;
  const std::uint32_t declared = rd32(f.constFile.data() + 24);
  std::printf("constants: %u\n", declared);
  for (std::uint32_t i = 0; i < declared && i < constants; ++i) std::printf("  %u: %s\n", i, constantText(f.constFile, i).c_str());
  std::vector<SoundEntry> sounds;
  if (!readSoundTable(archive, movieBaseName(path), img, root, &sounds, &error)) return movieFail(path + ": " + error);
  std::printf("sounds: %zu\n", sounds.size());
  for (const SoundEntry& e : sounds) std::printf("  character %u: bank sound %u\n", e.character, e.index);
  return 0;
}

}  // namespace

// Plays the movie in the player for the given number of frames, unloads it and requires the image
// to be byte for byte what the host served. This shows that whatever the player writes into the
// image while running is undone on unloading. The outcome is put in report in either case.
bool checkMovieArchive(const std::string& path, const std::vector<std::uint8_t>& archive, int frames, std::string* report) {
  MovieHost host;
  host.logDrawing = false;
  std::string error;
  if (!host.addArchive(path, archive, &error)) return *report = error, false;
  if (!ZYM_init()) return *report = "the player did not start", false;
  ZymMovie* movie = nullptr;
  ZYM_registerMovie(&movie, path.c_str());
  ZYM_loadMovie(path.c_str(), "_level0");
  ZYM_update(0);
  ZymDisplayObject* level0 = zymLevel(0, false);
  if (!movie || !zymIs(zymV(level0), ZymValueType_Movie)) {
    std::string why = "the movie was not placed";
    // Adds the logged calls that begin with "print" to the message, so what the movie or player
    // printed is part of the reason.
    for (const std::string& c : host.calls)
      if (c.rfind("print", 0) == 0) why += "; " + c;
    ZYM_releaseMovie(movie);
    return *report = why, false;
  }
  for (int i = 0; i < frames; ++i) {
    // Advances time by exactly one frame period of the movie, so each pass stands for one frame.
    ZYM_update(static_cast<std::int32_t>(zymFramePeriod(movie->root)));
    ZYM_render();
  }
  ZYM_loadMovie("", "_level0");
  ZYM_update(0);
  // The address and size are noted before unloading and the bytes compared after it, while the
  // movie has yet to be released. The comparison thus sees the state that unloading leaves behind.
  const std::uint8_t* image = movie->image;
  const std::uint32_t size = movie->imageSize;
  zymUnloadMovie(movie);
  const bool same = image && std::vector<std::uint8_t>(image, image + size) == host.find(path)->image;
  ZYM_releaseMovie(movie);
  if (!same) return *report = "the image differs after unloading", false;
  std::vector<SoundEntry> sounds;
  const auto* served = host.find(path);
  // The sound table is judged against the served image, whose root offset stands at 20 in the
  // constant file. On failure report already holds the message.
  if (!readSoundTable(archive, movieBaseName(path), served->image, rd32(served->constFile.data() + 20), &sounds, report))
    return false;
  *report = "image unchanged";
  return true;
}

// Returns the process exit code, 0 for success and 1 for a failure found here. A known word with
// the wrong number of arguments falls through to the usage message.
int movieCommand(const std::vector<std::string>& a) {
  const std::size_t n = a.size();
  if (n == 3 && a[0] == "make") {
    std::vector<std::uint8_t> out;
    std::string error;
    // Member names come from the output path, and dump and check derive the base name from the
    // path they are given in the same way.
    if (!buildMovieArchive(a[1], movieBaseName(a[2]), &out, &error)) return movieFail(error);
    std::ofstream file(a[2], std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return file ? 0 : movieFail("cannot write " + a[2]);
  }
  if (n == 2 && a[0] == "dump") return dumpMovie(a[1]);
  if (n == 2 && a[0] == "check") {
    std::vector<std::uint8_t> archive;
    if (!readFile(a[1], &archive)) return movieFail("cannot read " + a[1]);
    std::string report;
    const bool ok = checkMovieArchive(a[1], archive, 10, &report);
    std::printf("%s: %s\n", a[1].c_str(), report.c_str());
    return ok ? 0 : 1;
  }
  if (n >= 2 && a[0] == "run") return movieRunCommand(a);
  return movieFail("expected: movie make SRC OUT.big | movie dump FILE.big | movie check FILE.big | movie run FILE");
}

}  // namespace tools
