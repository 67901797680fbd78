/*
 * Checks, relocates and links a movie image that is used in place, and puts it back into offset
 * form on unload. One walker visits the records in three passes: check proves the offsets, attach
 * turns them into 32-bit addresses and fetches the host's objects, detach undoes both. An attached
 * movie becomes ready in zymResolveImports, once the movies it imports from are ready; there
 * import slots are filled and some id fields become addresses. The lookup functions at the top
 * read address form, so they need an attached image. Movies are reference counted through their
 * first word.
 */
#include "zym/movie.h"

#include <cstdio>

#include "port/addr32.h"
#include "zym/actions.h"
#include "zym/bytes.h"
#include "zym/members.h"
#include "zym/player.h"

using zym::rd32;
using zym::wr32;

std::uint32_t zymCharacterSize(std::uint32_t kind) {
  static const std::uint32_t sizes[] = {0, 28, 60, 20, 64, 20, 12, 12, 16, 60, 56};
  return kind <= 10 ? sizes[kind] : 0;
}

std::uint32_t zymItemSize(std::uint32_t kind) {
  static const std::uint32_t sizes[] = {0, 8, 8, 64, 8, 8, 8, 4, 12};
  return kind <= 8 ? sizes[kind] : 0;
}

std::uint8_t* zymAt(std::uint32_t address) { return port::fromAddr32<std::uint8_t>(address); }
std::uint32_t zymKind(const std::uint8_t* c) { return c ? rd32(c) : 0; }
std::uint8_t* zymRootOf(const std::uint8_t* c) { return c ? zymAt(rd32(c + 4)) : nullptr; }

// Table words must be addresses here. An id outside 0 to count - 1 and an empty slot both give
// null; after zymResolveImports a slot may hold a character of another movie, whose zymRootOf
// differs from root.
std::uint8_t* zymCharacterById(const std::uint8_t* root, std::int32_t id) {
  if (!root || id < 0 || static_cast<std::uint32_t>(id) >= rd32(root + 20)) return nullptr;
  return zymAt(rd32(zymAt(rd32(root + 24)) + 4u * static_cast<std::uint32_t>(id)));
}

std::uint32_t zymFramePeriod(const std::uint8_t* root) { return root ? rd32(root + 36) : 0; }
std::int32_t zymFrameCount(const std::uint8_t* sprite) { return sprite ? zym::rdS32(sprite + 8) : 0; }

// The frame table has 8 bytes a frame, the item count and then the address of the item array, so
// frame 3 starts at byte 24. Frames count from 0, and a frame outside the sprite has no items.
std::uint32_t zymFrameItemCount(const std::uint8_t* sprite, std::int32_t frame) {
  if (!sprite || frame < 0 || frame >= zymFrameCount(sprite)) return 0;
  return rd32(zymAt(rd32(sprite + 12)) + 8u * static_cast<std::uint32_t>(frame));
}

std::uint8_t* zymFrameItem(const std::uint8_t* sprite, std::int32_t frame, std::uint32_t index) {
  if (index >= zymFrameItemCount(sprite, frame)) return nullptr;
  const std::uint8_t* entry = zymAt(rd32(sprite + 12)) + 8u * static_cast<std::uint32_t>(frame);
  return zymAt(rd32(zymAt(rd32(entry + 4)) + 4u * index));
}

ZymMemberTable* zymLabelTable(const std::uint8_t* sprite) {
  return sprite ? port::fromAddr32<ZymMemberTable>(rd32(sprite + 16)) : nullptr;
}

// Frames count from 0, so -1 can stand for a missing label. The table is the one the attach pass
// fills, and upper and lower case match.
std::int32_t zymLabelFrame(const std::uint8_t* sprite, const char* label) {
  ZymValue* v = ZYM_membersFind(zymLabelTable(sprite), label);
  return zymIs(v, ZymValueType_Integer) ? ZYM_toInteger(v) : -1;
}

namespace {

enum class Pass { Check, Attach, Detach };

// One walk over every record, list and text of an image. The check pass
// proves that each offset lies inside, that records are whole and claim their
// bytes once (so relocation never writes a word twice or into a text or a
// list it reads later); attach and detach then relocate without checks.
class Walker {
 public:
  Walker(Pass p, std::uint8_t* image, std::uint32_t imageSize) : pass(p), img(image), size(imageSize) {}
  Pass pass;
  std::uint8_t* img;
  std::uint32_t size;
  std::uint32_t base = 0;
  const std::uint8_t* cf = nullptr;  // constant file (check and attach)
  std::uint32_t csize = 0;
  ZymMovie* movie = nullptr;
  std::uint32_t counter = 0;
  std::uint32_t charCount = 0;
  std::uint8_t* claims = nullptr;  // check: one bit per image byte
  std::uint8_t* opStarts = nullptr;
  char* error = nullptr;
  std::size_t errorSize = 0;
  bool bad = false;

  bool fail(const char* format, std::uint32_t a = 0, std::uint32_t b = 0) {
    if (!bad && error && errorSize) std::snprintf(error, errorSize, format, a, b);
    bad = true;
    return false;
  }

  std::uint32_t offsetOf(const std::uint8_t* p) const { return static_cast<std::uint32_t>(p - img); }

  // The 64-bit length keeps off + length from wrapping. Offset 8 with length 4 sets bits 0 to 3 of
  // claims[1]; a second claim that touches one of those bytes fails, and a length of 0 claims
  // nothing.
  bool claim(std::uint32_t off, std::uint64_t length, const char* what) {
    if (off + length > size) return fail(what, off);
    for (std::uint64_t i = off; i < off + length; ++i) {
      if (claims[i >> 3] & (1u << (i & 7))) return fail("bytes at offset %u belong to two records", static_cast<std::uint32_t>(i));
      claims[i >> 3] |= static_cast<std::uint8_t>(1u << (i & 7));
    }
    return true;
  }

  // A pointer field: the target (null for none), relocated in place by the
  // attach and detach passes. The check pass proves length bytes inside and
  // claims them when claimIt is set.
  std::uint8_t* ref(std::uint8_t* field, std::uint64_t length, const char* what, bool claimIt = true,
                    bool aligned = true) {
    // The word is read before it is rewritten, and the result points into the image in all three
    // passes, so callers need not care which one runs. With base 0x10000000 the word 0x40 becomes
    // 0x10000040 on attach and 0x40 again on detach, and both return img + 0x40.
    const std::uint32_t word = rd32(field);
    if (word == 0) return nullptr;
    std::uint32_t off = word;
    if (pass == Pass::Detach) off = word - base;
    if (pass == Pass::Check) {
      if (off >= size || (aligned && (off & 3)) || off + length > size) {
        fail(what, off);
        return nullptr;
      }
      if (claimIt && !claim(off, length, what)) return nullptr;
    } else {
      wr32(field, pass == Pass::Attach ? word + base : off);
    }
    return img + off;
  }

  // A text field: NUL-terminated inside the image.
  const char* text(std::uint8_t* field, const char* what) {
    const std::uint32_t word = rd32(field);
    if (word == 0) return nullptr;
    std::uint32_t off = pass == Pass::Detach ? word - base : word;
    if (pass == Pass::Check) {
      if (off >= size) return fail(what, off), nullptr;
      std::uint32_t end = off;
      while (end < size && img[end]) ++end;
      if (end >= size) return fail("text at offset %u has no end", off), nullptr;
      // The closing NUL is claimed with the text, so "ab" takes three bytes, and two fields cannot
      // share one text.
      if (!claim(off, end - off + 1, "text at offset %u overlaps a record")) return nullptr;
    } else {
      wr32(field, pass == Pass::Attach ? word + base : off);
    }
    return reinterpret_cast<const char*>(img + off);
  }

  // Ids are only range-checked: the walk leaves them as numbers, and zymResolveImports later turns
  // those listed in forEachIdField into addresses.
  bool id(std::uint8_t* field, const char* what, bool allowMinus = false) {
    if (pass != Pass::Check) return true;
    const std::int32_t v = zym::rdS32(field);
    if (allowMinus && v == -1) return true;
    if (v < 0 || static_cast<std::uint32_t>(v) >= charCount) return fail(what, static_cast<std::uint32_t>(v));
    return true;
  }

  // An entry is 8 bytes, a kind and a value: with the table at 32, constant 5 lies at 72 and must
  // end by byte 80. The 64-bit sum keeps a huge index from wrapping back into the file. For kind 1
  // the value is the offset of a text in the constant file; the values of kinds 3 to 8 are taken
  // as they are.
  bool constantOk(std::uint32_t index) {
    const std::uint32_t table = rd32(cf + 28);
    const std::uint64_t entry = table + 8ull * index;
    if (entry + 8 > csize) return fail("constant reference %u is outside the constant table", index);
    const std::uint32_t kind = rd32(cf + entry);
    const std::uint32_t value = rd32(cf + entry + 4);
    if (kind == 1) {
      if (value >= csize) return fail("constant %u: text outside the constant file", index);
      std::uint32_t end = value;
      while (end < csize && cf[end]) ++end;
      if (end >= csize) return fail("constant %u: text without an end", index);
    } else if (kind < 3 || kind > 8) {
      return fail("constant %u has an unknown kind %u", index, kind);
    }
    return true;
  }

  void setBit(std::uint8_t* bits, std::uint32_t i, bool on) {
    if (on)
      bits[i >> 3] |= static_cast<std::uint8_t>(1u << (i & 7));
    else
      bits[i >> 3] &= static_cast<std::uint8_t>(~(1u << (i & 7)));
  }
  bool bit(const std::uint8_t* bits, std::uint32_t i) const { return bits[i >> 3] & (1u << (i & 7)); }

  // Walks a list from off in the check pass; marks (or clears) its opcode
  // starts; returns the offset of its 0 opcode, or 0 on a fault.
  std::uint32_t walkList(std::uint32_t off, bool mark, bool operands) {
    // The result 0 can mean a fault because no list starts at offset 0: a zero field means no
    // list. An opcode without operand words takes one byte; otherwise the next opcode follows the
    // last operand word.
    std::uint32_t pos = off;
    for (;;) {
      if (pos >= size) return fail("action list at offset %u runs past the image", off), 0;
      // The mark goes on before the test for 0, so the end of the list is a valid jump target as
      // well.
      setBit(opStarts, pos, mark);
      const std::uint8_t op = img[pos];
      if (op == 0) return pos;
      const int words = zymOperandWords(op);
      if (words < 0) {
        ++pos;
        continue;
      }
      const std::uint32_t w = zymOperandOffset(pos);
      if (static_cast<std::uint64_t>(w) + 4u * static_cast<std::uint32_t>(words) > size)
        return fail("action at offset %u: operands past the image", pos), 0;
      if (operands && !checkOperands(op, img + w)) return 0;
      pos = w + 4u * static_cast<std::uint32_t>(words);
    }
  }

  bool checkOperands(std::uint8_t op, std::uint8_t* w) {
    switch (op) {
      case 0x83:
        text(w, "URL text at offset %u");
        if (!bad) text(w + 4, "target text at offset %u");
        return !bad;
      case 0x88:
      case 0x96: {
        // A count of 0 needs no array. The product 4 * count is formed in 64 bits, so 0x40000000
        // constants ask for 4 GB and fail instead of wrapping to 0.
        const std::uint32_t count = rd32(w);
        std::uint8_t* array = ref(w + 4, 4ull * count, "constant array at offset %u");
        if (bad) return false;
        if (!array && count) return fail("action with %u constants has no array", count);
        for (std::uint32_t i = 0; i < count; ++i)
          if (!constantOk(rd32(array + 4 * i))) return false;
        return true;
      }
      case 0x8B:
      case 0x8C: text(w, "text at offset %u"); return !bad;
      case 0x94:
        if (rd32(w) == 0) return fail("With at offset %u has no end", offsetOf(w));
        return true;
      case 0x9B: {
        text(w, "function name at offset %u");
        const std::uint32_t params = rd32(w + 4);
        std::uint8_t* names = ref(w + 8, 4ull * params, "parameter names at offset %u");
        if (bad) return false;
        if (!names && params) return fail("function at offset %u has no parameter names", offsetOf(w));
        for (std::uint32_t i = 0; i < params && !bad; ++i) text(names + 4 * i, "parameter name at offset %u");
        return !bad;
      }
      default: return true;
    }
  }

  // The targets of jumps, Ifs, With ends and function bodies: opcodes of
  // the same list, not past its end.
  bool checkTargets(std::uint32_t off, std::uint32_t end) {
    std::uint32_t pos = off;
    while (pos < end) {
      const std::uint8_t op = img[pos];
      const int words = zymOperandWords(op);
      if (words < 0) {
        ++pos;
        continue;
      }
      const std::uint32_t w = zymOperandOffset(pos);
      const std::uint32_t after = w + 4u * static_cast<std::uint32_t>(words);
      std::int64_t target = -1;
      // Jumps count from the first byte after their operands, With holds an offset in the image,
      // and a function adds its body length. With after = 108 a displacement of -8 gives 100,
      // which must lie in the list and carry a mark.
      if (op == 0x99 || op == 0x9D) target = static_cast<std::int64_t>(after) + zym::rdS32(img + w);
      if (op == 0x94) target = rd32(img + w);
      if (op == 0x9B) target = static_cast<std::int64_t>(after) + rd32(img + w + 12);
      if (target != -1 && (target < off || target > end || !bit(opStarts, static_cast<std::uint32_t>(target))))
        return fail("action at offset %u jumps to %u, not an action of its list", pos, static_cast<std::uint32_t>(target));
      pos = after;
    }
    return true;
  }

  void actions(std::uint8_t* field, const char* what) {
    if (pass != Pass::Check) {
      // The relocation of the operands is left to ZYM_attachActions and ZYM_detachActions. counter
      // runs on over all lists of the image, and run stores the attach total in the root.
      std::uint8_t* code = ref(field, 0, what);
      if (!code) return;
      if (pass == Pass::Attach)
        ZYM_attachActions(code, img, cf, &counter);
      else
        ZYM_detachActions(code, img, &counter);
      return;
    }
    // A list may start at an odd offset, and its length is unknown until the 0 opcode is found, so
    // only one byte is proved here and the claim comes last.
    std::uint8_t* code = ref(field, 1, what, false, false);
    if (!code) return;
    const std::uint32_t off = offsetOf(code);
    const std::uint32_t end = walkList(off, true, true);
    if (bad) return;
    // Forward jumps need the marks of later opcodes, so the whole list is walked before its
    // targets are tested. The second walkList call then takes the marks back, leaving an empty
    // bitmap for the next list.
    checkTargets(off, end);
    walkList(off, false, false);
    if (!bad) claim(off, end - off + 1, "action list at offset %u overlaps a record");
  }

  // ---- characters ----------------------------------------------------------

  void spriteFrames(std::uint8_t* c, std::uint32_t charId) {
    const std::uint32_t frames = rd32(c + 8);
    std::uint8_t* table = ref(c + 12, 8ull * frames, "frame table at offset %u");
    if (bad || (!table && frames)) {
      if (!bad) fail("sprite %u has frames but no frame table", charId);
      return;
    }
    // The word at c + 16 is filled by attach and set back to 0 by detach, so an unloaded image
    // passes this test again.
    if (pass == Pass::Check && rd32(c + 16) != 0) {
      fail("sprite %u has a label table in the file", charId);
      return;
    }
    ZymMemberTable* labels = nullptr;
    if (pass == Pass::Attach) {
      // The label table starts with 4 slots and grows as needed. When memory runs out here the
      // movie still attaches, but without labels, and zymLabelFrame gives -1 for this sprite.
      labels = static_cast<ZymMemberTable*>(zymAllocRecord(sizeof(ZymMemberTable)));
      if (labels && !ZYM_membersCreate(labels, 2)) {
        zym::hostFree(labels, sizeof(ZymMemberTable));
        labels = nullptr;
      }
      wr32(c + 16, labels ? port::toAddr32(labels) : 0);
    }
    for (std::uint32_t f = 0; f < frames && !bad; ++f) {
      std::uint8_t* entry = table + 8 * f;
      const std::uint32_t n = rd32(entry);
      std::uint8_t* items = ref(entry + 4, 4ull * n, "item array at offset %u");
      if (bad) return;
      if (!items && n) {
        fail("frame %u has items but no item array", f);
        return;
      }
      for (std::uint32_t i = 0; i < n && !bad; ++i) item(items + 4 * i, labels, f);
    }
    if (pass == Pass::Detach) {
      ZymMemberTable* old = port::fromAddr32<ZymMemberTable>(rd32(c + 16));
      if (old) {
        ZYM_membersDestroy(old);
        zym::hostFree(old, sizeof(ZymMemberTable));
      }
      wr32(c + 16, 0);
    }
  }

  void item(std::uint8_t* field, ZymMemberTable* labels, std::uint32_t frame) {
    // The size of an item depends on its kind, so four bytes are proved first and the whole record
    // is claimed once the kind is known. An item listed in two frames fails that claim; relocated
    // twice, its word 0x40 would end up as 0x40 plus twice the base.
    std::uint8_t* it = ref(field, 4, "frame item at offset %u", false);
    if (bad) return;
    if (!it) {
      fail("frame %u holds an empty item", frame);
      return;
    }
    const std::uint32_t kind = rd32(it);
    if (pass == Pass::Check) {
      const std::uint32_t need = zymItemSize(kind);
      if (need == 0) {
        fail("frame item at offset %u has kind %u", offsetOf(it), kind);
        return;
      }
      if (!claim(offsetOf(it), need, "frame item at offset %u is cut off")) return;
    }
    switch (kind) {
      case 1: actions(it + 4, "action list at offset %u"); break;
      case 2: {
        const char* label = text(it + 4, "label at offset %u");
        // Frames are walked in ascending order and a store replaces an equal name, so a label used
        // in frames 2 and 7 leads to 7. The reference taken here keeps the number alive until the
        // table has its own.
        if (pass == Pass::Attach && labels && label) {
          ZymValue* index = ZYM_newInteger(static_cast<std::int32_t>(frame));
          if (index) {
            ZYM_valueRetain(index);
            ZYM_membersSet(labels, label, index);
            ZYM_valueRelease(index);
          }
        }
        break;
      }
      case 3: {
        // Bit 0x02 says that the item names a character; without it the word at it + 12 is not
        // looked at. The id stays an id in a ready movie, unlike those of button records.
        if (rd32(it + 4) & 0x02) id(it + 12, "place item: character %u outside the table");
        text(it + 52, "instance name at offset %u");
        std::uint8_t* clip = ref(it + 60, 8, "clip-action list at offset %u");
        if (bad || !clip) break;
        const std::uint32_t n = rd32(clip);
        std::uint8_t* entries = ref(clip + 4, 12ull * n, "clip actions at offset %u");
        if (bad) break;
        if (!entries && n) {
          fail("clip-action list at offset %u has no entries", offsetOf(clip));
          break;
        }
        for (std::uint32_t i = 0; i < n && !bad; ++i) actions(entries + 12 * i + 8, "clip action at offset %u");
        break;
      }
      case 6: id(it + 4, "sound item: character %u outside the table"); break;
      case 8:
        id(it + 4, "init actions: character %u outside the table");
        actions(it + 8, "init action list at offset %u");
        break;
      default: break;
    }
  }

  void button(std::uint8_t* c) {
    // These two fields are relocated but only have to point into the image; their bytes are not
    // claimed, so they may point into other records.
    ref(c + 36, 0, "button field at offset %u", false, false);
    ref(c + 40, 0, "button field at offset %u", false, false);
    const std::uint32_t records = rd32(c + 44);
    std::uint8_t* rec = ref(c + 48, 68ull * records, "button records at offset %u");
    if (!bad && !rec && records) fail("button with %u records has none", records);
    for (std::uint32_t i = 0; rec && i < records && !bad; ++i) id(rec + 68 * i + 4, "button record: character %u outside the table");
    const std::uint32_t n = rd32(c + 52);
    std::uint8_t* acts = ref(c + 56, 8ull * n, "button actions at offset %u");
    if (!bad && !acts && n) fail("button with %u actions has none", n);
    for (std::uint32_t i = 0; acts && i < n && !bad; ++i) actions(acts + 8 * i + 4, "button action at offset %u");
    std::uint8_t* sounds = ref(c + 60, 16, "button sounds at offset %u");
    // A sound word of 0 means no sound, which cannot clash with an id because character 0 is the
    // movie.
    for (int i = 0; sounds && i < 4 && !bad; ++i)
      if (rd32(sounds + 4 * i)) id(sounds + 4 * i, "button sound: character %u outside the table");
  }

  void character(std::uint32_t i, std::uint8_t* c, std::uint8_t* root) {
    const std::uint32_t kind = rd32(c);
    void* host = movie ? movie->hostMovie : nullptr;
    if (pass == Pass::Check) {
      if (kind == 0 || kind > 10) {
        fail("character %u has kind %u", i, kind);
        return;
      }
      if ((kind == ZYM_CHAR_MOVIE) != (i == 0)) {
        fail("character %u: only character 0 is the movie", i);
        return;
      }
      // The root was claimed by zymCheckMovie, so character 0 must not be claimed a second time.
      if (i != 0 && !claim(offsetOf(c), zymCharacterSize(kind), "character record at offset %u is cut off")) return;
    }
    // The owner word lets zymRootOf tell a movie's own characters from those its imports put in
    // the table.
    if (pass == Pass::Attach) wr32(c + 4, port::toAddr32(root));
    switch (kind) {
      case ZYM_CHAR_SHAPE:
        // Attach overwrites the word at c + 24 with the host's object, or 0 when the host gives
        // none. Detach hands the object back and writes the character's own number, so no stale
        // address stays behind.
        if (pass == Pass::Attach) {
          void* g = g_zymHost.shapeForCharacter ? g_zymHost.shapeForCharacter(host, static_cast<std::int32_t>(i)) : nullptr;
          wr32(c + 24, g ? port::toAddr32(g) : 0);
        } else if (pass == Pass::Detach) {
          if (g_zymHost.releaseShape) g_zymHost.releaseShape(zymAt(rd32(c + 24)));
          wr32(c + 24, i);
        }
        break;
      case ZYM_CHAR_EDITTEXT:
        text(c + 52, "edit text at offset %u");
        text(c + 56, "variable name at offset %u");
        break;
      case ZYM_CHAR_FONT: {
        text(c + 8, "font name at offset %u");
        const std::uint32_t glyphs = rd32(c + 12);
        std::uint8_t* table = ref(c + 16, 4ull * glyphs, "glyph table at offset %u");
        if (!bad && !table && glyphs) fail("font %u has glyphs but no table", i);
        for (std::uint32_t g = 0; table && g < glyphs && !bad; ++g) id(table + 4 * g, "glyph: character %u outside the table");
        break;
      }
      case ZYM_CHAR_BUTTON: button(c); break;
      case ZYM_CHAR_SPRITE:
      case ZYM_CHAR_MOVIE: spriteFrames(c, i); break;
      case ZYM_CHAR_SOUND:
      case ZYM_CHAR_IMAGE: {
        const bool sound = kind == ZYM_CHAR_SOUND;
        if (pass == Pass::Attach) {
          auto get = sound ? g_zymHost.soundForCharacter : g_zymHost.imageForCharacter;
          void* h = get ? get(host, static_cast<std::int32_t>(i)) : nullptr;
          wr32(c + 8, h ? port::toAddr32(h) : 0);
        } else if (pass == Pass::Detach) {
          auto release = sound ? g_zymHost.releaseSound : g_zymHost.releaseImage;
          if (release) release(zymAt(rd32(c + 8)));
          wr32(c + 8, i);
        }
        break;
      }
      case ZYM_CHAR_MORPH:
        id(c + 8, "morph: character %u outside the table");
        id(c + 12, "morph: character %u outside the table");
        break;
      case ZYM_CHAR_STATICTEXT: {
        const std::uint32_t n = rd32(c + 48);
        std::uint8_t* rec = ref(c + 52, 56ull * n, "text records at offset %u");
        if (!bad && !rec && n) fail("static text %u has records but no array", i);
        for (std::uint32_t r = 0; rec && r < n && !bad; ++r) {
          std::uint8_t* record = rec + 56 * r;
          id(record, "text record: font %u outside the table");
          ref(record + 52, 4ull * rd32(record + 48), "glyph entries at offset %u");
        }
        break;
      }
      default: break;
    }
    if (pass == Pass::Detach) wr32(c + 4, ZYM_OWNER_DETACHED);
  }

  // The import and export tables of the root.
  void imports(std::uint8_t* root) {
    const std::uint32_t n = rd32(root + 40);
    std::uint8_t* table = ref(root + 44, 16ull * n, "import table at offset %u");
    if (!bad && !table && n) fail("%u imports without a table", n);
    for (std::uint32_t i = 0; table && i < n && !bad; ++i) {
      std::uint8_t* e = table + 16 * i;
      const char* name = text(e, "import name at offset %u");
      text(e + 4, "import symbol at offset %u");
      // An import fills a table slot the file must leave empty, and its movie word must be 0. Slot
      // 0 is refused because it is the movie itself.
      if (pass == Pass::Check) {
        const std::uint32_t target = rd32(e + 8);
        if (!name || !rd32(e + 4)) {
          fail("import %u lacks a name or symbol", i);
          return;
        }
        if (target == 0 || target >= charCount) {
          fail("import %u: character %u outside the table", i, target);
          return;
        }
        const std::uint8_t* tableBytes = img + rd32(root + 24);
        if (rd32(tableBytes + 4 * target) != 0) fail("import %u: character %u is defined too", i, target);
        if (rd32(e + 12) != 0) fail("import %u holds a movie in the file", i);
      } else if (pass == Pass::Attach) {
        // The entry holds a reference on the movie until zymUnloadMovie drops it. When no movie
        // could be made the word is 0, and zymResolveImports keeps answering false.
        ZymMovie* m = zymFindOrCreateMovie(name);
        if (m) ZYM_retain(m);
        wr32(e + 12, m ? port::toAddr32(m) : 0);
      }
    }
  }

  void exports(std::uint8_t* root) {
    const std::uint32_t n = rd32(root + 48);
    std::uint8_t* table = ref(root + 52, 8ull * n, "export table at offset %u");
    if (!bad && !table && n) fail("%u exports without a table", n);
    for (std::uint32_t i = 0; table && i < n && !bad; ++i) {
      text(table + 8 * i, "export symbol at offset %u");
      id(table + 8 * i + 4, "export: character %u outside the table");
    }
  }

  // The whole image, given the root's offset (check and attach) or address.
  void run(std::uint8_t* root) {
    if (pass == Pass::Check) {
      charCount = rd32(root + 20);
      const std::uint32_t period = rd32(root + 36);
      if (period == 0 || period > ZYM_MAX_FRAME_PERIOD) {
        fail("frame period %u ms is outside 1 to %u", period, ZYM_MAX_FRAME_PERIOD);
        return;
      }
      if (charCount == 0) {
        fail("the character table is empty");
        return;
      }
      if (rd32(root + 56) != 0) fail("the constant-reference counter is %u in the file", rd32(root + 56));
    }
    counter = 0;
    std::uint8_t* table = ref(root + 24, 4ull * rd32(root + 20), "character table at offset %u");
    if (bad) return;
    if (pass == Pass::Check && (!table || rd32(table) != offsetOf(root))) {
      fail("character 0 is not the movie");
      return;
    }
    const std::uint32_t n = rd32(root + 20);
    for (std::uint32_t i = 0; i < n && !bad; ++i) {
      // An imported slot holds the address of a character in another image, so subtracting this
      // base would give a wrong pointer. It goes back to 0, as the check pass expects.
      // isImportTarget reads the import table by address, so imports must not run before this loop
      // is done.
      if (pass == Pass::Detach && isImportTarget(root, i)) {
        wr32(table + 4 * i, 0);
        continue;
      }
      std::uint8_t* c = ref(table + 4 * i, 8, "character record at offset %u", false);
      if (bad) return;
      if (c) character(i, c, root);
    }
    if (bad) return;
    imports(root);
    if (!bad) exports(root);
    if (pass == Pass::Detach) wr32(root + 56, 0);
    else if (pass == Pass::Attach) wr32(root + 56, counter);
  }

  bool isImportTarget(const std::uint8_t* root, std::uint32_t id) const {
    const std::uint32_t n = rd32(root + 40);
    const std::uint8_t* table = zymAt(rd32(root + 44));
    for (std::uint32_t i = 0; table && i < n; ++i)
      if (rd32(table + 16 * i + 8) == id) return true;
    return false;
  }
};

// ---- places that place themselves --------------------------------------------

// The characters a sprite or button places (file form), as ids.
template <class Fn>
void forEachPlaced(const std::uint8_t* img, const std::uint8_t* c, Fn fn) {
  // Reads words as offsets and tests no bounds, so the check walk must have accepted the image
  // first. A character placed several times is reported several times.
  const std::uint32_t kind = rd32(c);
  if (kind == ZYM_CHAR_BUTTON) {
    const std::uint32_t n = rd32(c + 44);
    const std::uint8_t* rec = img + rd32(c + 48);
    for (std::uint32_t i = 0; n && i < n; ++i) fn(rd32(rec + 68 * i + 4));
    return;
  }
  if (kind != ZYM_CHAR_SPRITE) return;
  const std::uint32_t frames = rd32(c + 8);
  const std::uint8_t* table = img + rd32(c + 12);
  for (std::uint32_t f = 0; f < frames; ++f) {
    const std::uint32_t n = rd32(table + 8 * f);
    const std::uint8_t* items = img + rd32(table + 8 * f + 4);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint8_t* it = img + rd32(items + 4 * i);
      if (rd32(it) == 3 && (rd32(it + 4) & 0x02)) fn(rd32(it + 12));
    }
  }
}

// Kahn's order over the sprites and buttons: what remains unordered lies on
// a cycle. Returns the id of such a character, or -1.
std::int64_t findSelfPlacing(const std::uint8_t* img, const std::uint8_t* root) {
  const std::uint32_t n = rd32(root + 20);
  const std::uint8_t* table = img + rd32(root + 24);
  // The counts are not cleared here, so zymAllocRecord has to return zeroed memory. An id enters
  // the queue once, when its count is 0, so n places are enough.
  auto* indegree = static_cast<std::uint32_t*>(zymAllocRecord(4 * n));
  auto* queue = static_cast<std::uint32_t*>(zymAllocRecord(4 * n));
  std::int64_t result = -1;
  if (indegree && queue) {
    auto record = [&](std::uint32_t id) -> const std::uint8_t* {
      const std::uint32_t off = id < n ? rd32(table + 4 * id) : 0;
      return off ? img + off : nullptr;
    };
    auto placesKind = [&](std::uint32_t id) {
      const std::uint8_t* r = record(id);
      return r && (rd32(r) == ZYM_CHAR_SPRITE || rd32(r) == ZYM_CHAR_BUTTON);
    };
    for (std::uint32_t i = 1; i < n; ++i)
      if (const std::uint8_t* r = record(i))
        forEachPlaced(img, r, [&](std::uint32_t to) {
          if (placesKind(to)) ++indegree[to];
        });
    std::uint32_t head = 0, tail = 0;
    for (std::uint32_t i = 0; i < n; ++i)
      if (indegree[i] == 0) queue[tail++] = i;
    // Taking a character out lowers the count of what it places, as often as it was raised above.
    // If sprite 3 places button 5 and 5 places 3, both stay at 1, neither is queued, and the
    // answer is 3.
    while (head < tail) {
      const std::uint32_t u = queue[head++];
      if (u == 0) continue;
      if (const std::uint8_t* r = record(u))
        forEachPlaced(img, r, [&](std::uint32_t to) {
          if (placesKind(to) && --indegree[to] == 0) queue[tail++] = to;
        });
    }
    for (std::uint32_t i = 0; i < n && result < 0; ++i)
      if (indegree[i]) result = i;
  } else {
    // Without memory the answer is 0, so zymCheckMovie refuses the movie instead of passing it
    // unproved.
    result = 0;
  }
  zym::hostFree(indegree, 4 * n);
  zym::hostFree(queue, 4 * n);
  return result;
}

}  // namespace

bool zymCheckMovie(const std::uint8_t* image, std::uint32_t imageSize, const std::uint8_t* constFile,
                   std::uint32_t constSize, char* error, std::size_t errorSize) {
  Walker w(Pass::Check, const_cast<std::uint8_t*>(image), imageSize);
  w.cf = constFile;
  w.csize = constSize;
  w.error = error;
  w.errorSize = errorSize;
  if (!image || !constFile) return w.fail("no image or constant file");
  if (reinterpret_cast<std::uintptr_t>(image) & 3) return w.fail("the image does not lie on a 4-byte boundary");
  const auto a = reinterpret_cast<std::uintptr_t>(image), b = reinterpret_cast<std::uintptr_t>(constFile);
  // The ranges are half-open: an image of 50 bytes at 100 and a constant file at 150 do not
  // overlap. Attach rewrites the image while the constant file is still in use.
  if (a < b + constSize && b < a + imageSize) return w.fail("the image and the constant file overlap");
  if (constSize < 32) return w.fail("the constant file has %u bytes, fewer than its header", constSize);
  const std::uint32_t rootOff = rd32(constFile + 20);
  const std::uint32_t tableOff = rd32(constFile + 28);
  if (tableOff > constSize || (tableOff & 3)) return w.fail("constant table at offset %u is outside", tableOff);
  if (rootOff & 3 || static_cast<std::uint64_t>(rootOff) + zymCharacterSize(ZYM_CHAR_MOVIE) > imageSize)
    return w.fail("the movie record at offset %u is outside the image", rootOff);
  if (rd32(image + rootOff) != ZYM_CHAR_MOVIE) return w.fail("the record at offset %u is no movie", rootOff);
  // One bit for each image byte; the + 1 covers a remainder, so 20 bytes get 3.
  const std::uint32_t bitmapBytes = imageSize / 8 + 1;
  w.claims = static_cast<std::uint8_t*>(zymAllocRecord(bitmapBytes));
  w.opStarts = static_cast<std::uint8_t*>(zymAllocRecord(bitmapBytes));
  if (!w.claims || !w.opStarts) {
    w.fail("no memory to check the movie");
  } else if (w.claim(rootOff, zymCharacterSize(ZYM_CHAR_MOVIE), "movie record at offset %u")) {
    w.run(w.img + rootOff);
  }
  zym::hostFree(w.claims, bitmapBytes);
  zym::hostFree(w.opStarts, bitmapBytes);
  if (w.bad) return false;
  const std::int64_t cycle = findSelfPlacing(image, image + rootOff);
  if (cycle >= 0) return w.fail("character %u places itself through its children", static_cast<std::uint32_t>(cycle));
  return true;
}

// Both outcomes drop one reference on the movie, which may destroy it, so a caller must hold
// another to use it afterwards. On refusal the constant file and the host's movie are released
// once data was given; on success the host's movie is kept until ZYM_destroy. The image must stay
// in place while loaded, because its words are absolute addresses.
bool ZYM_attachMovie(ZymMovie* movie, void* image, std::uint32_t imageSize, void* constFile, std::uint32_t constSize,
                     void* hostMovie) {
  if (!movie) return false;
  char fault[200] = "no data";
  if (image && !port::fitsAddr32(image, imageSize)) std::snprintf(fault, sizeof fault, "the image lies above 4 GB");
  const bool ok = image && constFile && g_zymInitialised && port::fitsAddr32(image, imageSize) &&
                  zymCheckMovie(static_cast<std::uint8_t*>(image), imageSize, static_cast<std::uint8_t*>(constFile),
                                constSize, fault, sizeof fault);
  if (!ok) {
    zym::hostPrint("movie \"%s\" refused: %s\n", movie->name.text, fault);
    movie->state = ZYM_MOVIE_REFUSED;
    if (image || constFile) {
      if (constFile && g_zymHost.releaseConst) g_zymHost.releaseConst(constFile);
      if (hostMovie && g_zymHost.releaseMovie) g_zymHost.releaseMovie(hostMovie);
    }
    zymReleaseMovieRef(movie);
    return false;
  }
  auto* img = static_cast<std::uint8_t*>(image);
  auto* cf = static_cast<std::uint8_t*>(constFile);
  movie->state = ZYM_MOVIE_ATTACHED;
  movie->hostMovie = hostMovie;
  Walker w(Pass::Attach, img, imageSize);
  w.base = port::toAddr32(img);
  w.cf = cf;
  w.csize = constSize;
  w.movie = movie;
  // The root offset comes from the constant file, which is released after the walk; nothing below
  // reads it again.
  std::uint8_t* root = img + rd32(cf + 20);
  w.run(root);
  movie->image = img;
  movie->imageSize = imageSize;
  movie->root = root;
  if (g_zymHost.releaseConst) g_zymHost.releaseConst(constFile);
  zymReleaseMovieRef(movie);
  return true;
}

namespace {

// The fields that hold character ids in the file and addresses once the
// movie is ready: font glyphs, button records and sounds, morph shapes.
template <class Fn>
void forEachIdField(std::uint8_t* root, Fn fn) {
  // fn gets the field and whether 0 in it means none. The character table must be in address form.
  // Imported characters are passed over because their fields belong to the movie that owns them.
  const std::uint32_t n = rd32(root + 20);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint8_t* c = zymCharacterById(root, static_cast<std::int32_t>(i));
    if (!c || zymRootOf(c) != root) continue;  // empty or imported
    switch (rd32(c)) {
      case ZYM_CHAR_FONT: {
        std::uint8_t* t = zymAt(rd32(c + 16));
        for (std::uint32_t g = 0; t && g < rd32(c + 12); ++g) fn(t + 4 * g, false);
        break;
      }
      case ZYM_CHAR_BUTTON: {
        std::uint8_t* rec = zymAt(rd32(c + 48));
        for (std::uint32_t r = 0; rec && r < rd32(c + 44); ++r) fn(rec + 68 * r + 4, false);
        std::uint8_t* sounds = zymAt(rd32(c + 60));
        for (int s = 0; sounds && s < 4; ++s) fn(sounds + 4 * s, true);
        break;
      }
      case ZYM_CHAR_MORPH:
        fn(c + 8, false);
        fn(c + 12, false);
        break;
      default: break;
    }
  }
}

}  // namespace

// No placement cycle can pass through an import: a movie becomes ready only
// after every movie it imports from, so the characters an import brings in
// never lead back into the importer, and the check at attach (no sprite or
// button of a movie places itself through its own characters) covers the
// resolved movie too.
bool zymResolveImports(ZymMovie* movie) {
  if (!movie || movie->state != ZYM_MOVIE_ATTACHED) return false;
  std::uint8_t* root = movie->root;
  const std::uint32_t n = rd32(root + 40);
  std::uint8_t* imports = zymAt(rd32(root + 44));
  // All imports are tested before anything is changed, so a false result leaves the movie as it
  // was and the call can be repeated.
  for (std::uint32_t i = 0; i < n; ++i) {
    auto* from = port::fromAddr32<ZymMovie>(rd32(imports + 16 * i + 12));
    if (!from || from->state != ZYM_MOVIE_READY) return false;
  }
  movie->state = ZYM_MOVIE_READY;
  std::uint8_t* table = zymAt(rd32(root + 24));
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint8_t* e = imports + 16 * i;
    auto* from = port::fromAddr32<ZymMovie>(rd32(e + 12));
    const char* symbol = reinterpret_cast<const char*>(zymAt(rd32(e + 4)));
    std::uint8_t* found = nullptr;
    const std::uint32_t exports = rd32(from->root + 48);
    std::uint8_t* et = zymAt(rd32(from->root + 52));
    // Symbols match exactly, case included, and the first match wins. The exporter is ready, so a
    // symbol may name a character it imported itself, and that character is passed on. An unknown
    // symbol leaves the slot at 0, and the movie still becomes ready.
    for (std::uint32_t k = 0; et && k < exports && !found; ++k)
      if (std::strcmp(reinterpret_cast<const char*>(zymAt(rd32(et + 8 * k))), symbol) == 0)
        found = zymCharacterById(from->root, zym::rdS32(et + 8 * k + 4));
    wr32(table + 4 * rd32(e + 8), found ? port::toAddr32(found) : 0);
  }
  // Runs after the slots are filled, so an id that names an import gets the address of the foreign
  // character. Id 12 becomes the address in slot 12; a sound word of 0 stays 0.
  forEachIdField(root, [&](std::uint8_t* field, bool zeroIsNone) {
    const std::int32_t id = zym::rdS32(field);
    if (zeroIsNone && id == 0) return;
    std::uint8_t* c = zymCharacterById(root, id);
    wr32(field, c ? port::toAddr32(c) : 0);
  });
  const std::uint32_t count = rd32(root + 20);
  // Only the movie's own images are bound here; an imported one was bound when its own movie
  // became ready.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t* c = zymCharacterById(root, static_cast<std::int32_t>(i));
    if (c && zymRootOf(c) == root && rd32(c) == ZYM_CHAR_IMAGE && g_zymHost.bindImage)
      g_zymHost.bindImage(movie->hostMovie, static_cast<std::int32_t>(i), zymAt(rd32(c + 8)));
  }
  return true;
}

void zymUnloadMovie(ZymMovie* movie) {
  if (!movie || !movie->image || movie->state < ZYM_MOVIE_ATTACHED) return;
  std::uint8_t* root = movie->root;
  // A movie that was only attached still has ids in these fields. In a ready one the addresses are
  // searched in the character table, so the table must still be in address form. The owner words
  // of imported characters are read here as well, so the exporting movies must still exist.
  if (movie->state == ZYM_MOVIE_READY) {
    const std::uint32_t count = rd32(root + 20);
    forEachIdField(root, [&](std::uint8_t* field, bool zeroIsNone) {
      const std::uint32_t address = rd32(field);
      if (zeroIsNone && address == 0) return;
      std::int32_t id = -1;
      for (std::uint32_t i = 0; i < count && id < 0; ++i)
        if (port::toAddr32(zymCharacterById(root, static_cast<std::int32_t>(i))) == address && address)
          id = static_cast<std::int32_t>(i);
      wr32(field, static_cast<std::uint32_t>(id));
    });
  }
  // Imports release their movies before the tables go back to offsets.
  const std::uint32_t n = rd32(root + 40);
  // The pointer is taken before the walk, which turns root + 44 back into an offset. The bytes do
  // not move, and the walk leaves the movie word of each entry alone, so the loop below can still
  // use it.
  std::uint8_t* imports = zymAt(rd32(root + 44));
  Walker w(Pass::Detach, movie->image, movie->imageSize);
  w.base = port::toAddr32(movie->image);
  w.movie = movie;
  w.run(root);
  for (std::uint32_t i = 0; imports && i < n; ++i) {
    std::uint8_t* e = imports + 16 * i;
    auto* from = port::fromAddr32<ZymMovie>(rd32(e + 12));
    // The word is cleared first, since dropping the reference may destroy the exporting movie and,
    // through its own imports, others.
    wr32(e + 12, 0);
    zymReleaseMovieRef(from);
  }
  movie->state = ZYM_MOVIE_REQUESTED;
  movie->image = nullptr;
  movie->root = nullptr;
}

// The count has to be the first 32-bit word of the object. Null gives 0.
std::uint32_t ZYM_retain(void* object) {
  auto* count = static_cast<std::uint32_t*>(object);
  return count ? ++*count : 0;
}

std::uint32_t ZYM_release(void* object) {
  auto* count = static_cast<std::uint32_t*>(object);
  return count ? --*count : 0;
}

void zymReleaseMovieRef(ZymMovie* movie) {
  // ZYM_release gives 0 for null as well as for the last reference, hence the separate test.
  if (movie && ZYM_release(movie) == 0) ZYM_destroy(movie);
}

void ZYM_destroy(void* object) {
  auto* movie = static_cast<ZymMovie*>(object);
  if (!movie) return;
  zymUnlinkMovie(movie);
  // Both values are read before the unload, which sets image to null. The host's movie is released
  // after it, because the detach walk still hands shapes, sounds and images back to the host. A
  // movie without an image leaves the host's movie alone: on refusal ZYM_attachMovie has released
  // it already.
  const bool loaded = movie->image != nullptr;
  void* host = movie->hostMovie;
  zymUnloadMovie(movie);
  if (loaded && host && g_zymHost.releaseMovie) g_zymHost.releaseMovie(host);
  ZymString_destroy(&movie->name);
  zym::hostFree(movie, sizeof(ZymMovie));
}
