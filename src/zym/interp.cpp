// The dispatch loop, the stacks and the run budget.
#include "zym/interp.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "port/addr32.h"
#include "zym/actions.h"
#include "zym/bytes.h"
#include "zym/display.h"
#include "zym/host.h"
#include "zym/members.h"
#include "zym/names.h"
#include "zym/objects.h"
#include "zym/player.h"

namespace {

// Goes through memcpy because operand addresses need not be aligned for a direct 32-bit load. The
// bytes are taken in the machine's own order.
std::uint32_t rdU32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
std::int32_t rdS32(const std::uint8_t* p) { return static_cast<std::int32_t>(rdU32(p)); }

ZymValue* undef() { return g_zym.undefinedValue; }

// Only raises the flag. From then on ZYM_push does nothing and the dispatch loop ends at its next
// test; the stacks stay as they are until runBudgeted cuts them back and clears the flag.
void abandon(ZymScriptContext* ctx) { ctx->abandoned = true; }

// Pushes a value just made (no references yet; freed when the push fails).
void pushNew(ZymScriptContext* ctx, ZymValue* made) {
  // A null result turns into undefined here, so an action without a usable result, such as a
  // division by zero in binary, still leaves one value on the stack.
  if (!made) made = undef();
  ZYM_valueRetain(made);
  ZYM_push(ctx, made);
  // Drops the temporary reference. After a push that worked, the stack holds its own; after a
  // refused one this was the last, and the value goes away instead of leaking.
  ZYM_valueRelease(made);
}

ZymValue* top(ZymScriptContext* ctx) { return ZYM_arg(ctx, 0); }

// The top value, retained, and popped: the caller releases it.
ZymValue* take(ZymScriptContext* ctx) {
  // On an empty stack ZYM_arg hands out undefined and ZYM_pop removes nothing, so too few operands
  // read as undefined. The retain must come before the pop, which could otherwise free the value.
  ZymValue* v = top(ctx);
  ZYM_valueRetain(v);
  ZYM_pop(ctx);
  return v;
}

bool isString(const ZymValue* v) { return zymIs(v, ZymValueType_String); }
const char* text(const ZymValue* v) { return reinterpret_cast<const ZymStringValue*>(v)->string.text; }

// Joins the text of b, the lower operand, before that of a, the top one: pushing "ab" and then
// "cd" gives "abcd". Lengths rather than terminators decide what is copied. The result is null
// when the buffer cannot be allocated, which pushNew turns into undefined.
ZymValue* concat(const ZymValue* b, const ZymValue* a) {
  ZymString sb, sa;
  ZymString_init(&sb);
  ZymString_init(&sa);
  ZYM_toText(b, &sb);
  ZYM_toText(a, &sa);
  const std::int32_t n = sb.length + sa.length;
  char* joined = static_cast<char*>(std::malloc(static_cast<std::size_t>(n) + 1));
  ZymValue* out = nullptr;
  if (joined) {
    std::memcpy(joined, sb.text, static_cast<std::size_t>(sb.length));
    std::memcpy(joined + sb.length, sa.text, static_cast<std::size_t>(sa.length));
    out = zymV(ZYM_newStringBytes(joined, n));
    std::free(joined);
  }
  ZymString_destroy(&sb);
  ZymString_destroy(&sa);
  return out;
}

// Adds as unsigned because signed overflow is undefined in C++. The sum wraps around: 2147483647 +
// 1 becomes -2147483648.
std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// The binary actions on two popped values (a the top, b below).
ZymValue* binary(std::uint8_t op, const ZymValue* a, const ZymValue* b) {
  // Both operands are converted up front, whatever the opcode; the string and integer cases
  // convert again in their own way. Since b was pushed first, it is the left operand: pushing 7
  // and then 2 makes 0x0B give 7 - 2 = 5.
  const float na = ZYM_toNumber(a), nb = ZYM_toNumber(b);
  switch (op) {
    case 0x0A: return ZYM_newNumber(nb + na);
    case 0x0B: return ZYM_newNumber(nb - na);
    case 0x0C: return ZYM_newNumber(nb * na);
    case 0x0D: return na == 0.0f ? nullptr : ZYM_newNumber(nb / na);
    // Numbers count as equal when they differ by less than 0.001, so 1.0 and 1.0005 are equal
    // here. The same tolerance serves 0x49 and 0x66.
    case 0x0E: return ZYM_newBoolean(std::fabs(na - nb) < 0.001f);
    case 0x0F: return ZYM_newBoolean(nb < na);
    case 0x10: return ZYM_newBoolean(!(na == 0.0f || nb == 0.0f));
    case 0x11: return ZYM_newBoolean(na != 0.0f || nb != 0.0f);
    // Compares the texts of both operands byte by byte, so case matters: "Ab" and "ab" differ
    // here, while 0x49 finds them equal. The lengths are tested first, which keeps memcmp within
    // both texts.
    case 0x13: {
      ZymString sa, sb;
      ZymString_init(&sa);
      ZymString_init(&sb);
      ZYM_toText(a, &sa);
      ZYM_toText(b, &sb);
      const bool same = sa.length == sb.length && std::memcmp(sa.text, sb.text, static_cast<std::size_t>(sa.length)) == 0;
      ZymString_destroy(&sa);
      ZymString_destroy(&sb);
      return ZYM_newBoolean(same);
    }
    case 0x21: return concat(b, a);
    case 0x3F: return na == 0.0f ? nullptr : ZYM_newNumber(std::fmod(nb, na));
    case 0x47:
      // One string operand is enough to turn the addition into a join: "3" and 4 give "34".
      // Without a string, two integers stay an integer and wrap on overflow; other pairs are added
      // as floats.
      if (isString(a) || isString(b)) return concat(b, a);
      if (!zymIs(a, ZymValueType_Integer) || !zymIs(b, ZymValueType_Integer)) return ZYM_newNumber(nb + na);
      return ZYM_newInteger(wrapAdd(ZYM_toInteger(b), ZYM_toInteger(a)));
    case 0x48:
      // Three orderings, tried in turn: two strings by letters without regard to case, then floats
      // when either operand is a Number, then integers. A string beside an Integer therefore ends
      // up in the integer comparison.
      if (isString(a) && isString(b)) return ZYM_newBoolean(strcasecmp(text(b), text(a)) < 0);
      if (zymIs(a, ZymValueType_Number) || zymIs(b, ZymValueType_Number)) return ZYM_newBoolean(nb < na);
      return ZYM_newBoolean(ZYM_toInteger(b) < ZYM_toInteger(a));
    case 0x49: {
      // The order of these tests matters. Two values that are not live are equal, and one alone
      // equals nothing; this has to be settled before conversion, since undefined could otherwise
      // match a value such as 0. A string never equals a boolean, whatever its text.
      const bool da = zymLive(a), db = zymLive(b);
      if (!da && !db) return ZYM_newBoolean(true);
      if (!da || !db) return ZYM_newBoolean(false);
      if (isString(a) && isString(b)) return ZYM_newBoolean(strcasecmp(text(a), text(b)) == 0);
      if ((isString(a) && zymIs(b, ZymValueType_Boolean)) || (isString(b) && zymIs(a, ZymValueType_Boolean)))
        return ZYM_newBoolean(false);
      if (zymIs(a, ZymValueType_Number) || zymIs(b, ZymValueType_Number)) return ZYM_newBoolean(std::fabs(na - nb) < 0.001f);
      return ZYM_newBoolean(ZYM_toInteger(a) == ZYM_toInteger(b));
    }
    case 0x60: return ZYM_newInteger(ZYM_toInteger(b) & ZYM_toInteger(a));
    case 0x61: return ZYM_newInteger(ZYM_toInteger(b) | ZYM_toInteger(a));
    case 0x62: return ZYM_newInteger(ZYM_toInteger(b) ^ ZYM_toInteger(a));
    case 0x63:
      // The count is cut to its low five bits, since shifting a 32-bit value by 32 or more is
      // undefined: a count of 33 shifts by 1. Shifting as unsigned keeps a set sign bit from
      // causing trouble.
      return ZYM_newInteger(static_cast<std::int32_t>(static_cast<std::uint32_t>(ZYM_toInteger(b)) << (ZYM_toInteger(a) & 31)));
    case 0x64: return ZYM_newInteger(ZYM_toInteger(b) >> (ZYM_toInteger(a) & 31));
    // Stricter than 0x49: the tags must match too, so an Integer 1 and a Number 1.0 are not equal
    // here.
    case 0x66: return ZYM_newBoolean(zymTag(a) == zymTag(b) && std::fabs(na - nb) < 0.001f);
    case 0x67:
      if (isString(a) && isString(b)) return ZYM_newBoolean(strcasecmp(text(b), text(a)) > 0);
      return ZYM_newBoolean(ZYM_toInteger(b) > ZYM_toInteger(a));
    default: return nullptr;
  }
}

// Must name the same opcodes as the cases of binary. One listed here without a case there would
// take two values and push undefined; one missing here would go to the switch of ZYM_interpret,
// which has no case for it.
bool isBinary(std::uint8_t op) {
  return (op >= 0x0A && op <= 0x11) || op == 0x13 || op == 0x21 || op == 0x3F || (op >= 0x47 && op <= 0x49) ||
         (op >= 0x60 && op <= 0x64) || op == 0x66 || op == 0x67;
}

// The end of an action list: the address after its 0 opcode.
const std::uint8_t* listEnd(const std::uint8_t* code) {
  // Walks record by record instead of searching for a 0 byte, because operands may contain zeros.
  // A negative word count marks an opcode without operands, one byte long; otherwise the record
  // ends four bytes per word after where zymOperands places the operands. Jumps are not followed.
  const std::uint8_t* p = code;
  while (*p != 0) {
    const int words = zymOperandWords(*p);
    p = words < 0 ? p + 1 : zymOperands(const_cast<std::uint8_t*>(p)) + 4 * words;
  }
  return p + 1;
}

ZymSpriteData* frameTarget(ZymValue* target) {
  return zymIsSpriteLike(target) ? zymSpriteData(reinterpret_cast<ZymDisplayObject*>(target)) : nullptr;
}

void setPlaying(ZymValue* target, bool playing) {
  // Levels are left alone, as are values that are not live, so play and stop actions have no
  // effect on them.
  if (!zymLive(target) || zymTag(target) == ZymValueType_Level) return;
  if (ZymSpriteData* s = frameTarget(target))
    s->flags = playing ? (s->flags | ZYM_SPRITE_PLAYING) : (s->flags & ~ZYM_SPRITE_PLAYING);
}

void gotoFrame(ZymValue* target, std::int32_t frame) {
  if (ZymSpriteData* s = frameTarget(target)) {
    (void)s;
    zymGotoFrame(reinterpret_cast<ZymDisplayObject*>(target), frame);
  }
}

using zym::wr32;

void trace(ZymScriptContext* ctx) {
  ZymString s;
  ZymString_init(&s);
  ZYM_toText(top(ctx), &s);
  if (g_zymHost.print) g_zymHost.print("%s", (std::string("ZymTrace: ") + s.text + "\n").c_str());
  ZymString_destroy(&s);
  ZYM_pop(ctx);
}

// Returns a copy that no longer depends on the value, so callers may pop the value and go on using
// the text.
std::string textOf(const ZymValue* v) {
  ZymString s;
  ZymString_init(&s);
  ZYM_toText(v, &s);
  std::string out(s.text, static_cast<std::size_t>(s.length));
  ZymString_destroy(&s);
  return out;
}

// The movie name of a load address: the address without its movie suffix
// (either case), or false when it has none.
bool movieName(const std::string& url, std::string* name) {
  // Four characters is the suffix alone, and the upper limit of 259 leaves a name of at most 255.
  // "menu.SWF" gives "menu". On a false return the name is not written.
  if (url.size() < 4 || url.size() > 259 || strcasecmp(url.c_str() + url.size() - 4, ".swf") != 0) return false;
  *name = url.substr(0, url.size() - 4);
  return true;
}

// Movie names become file paths under the menu folder: one that could leave
// it is refused.
void requestLoad(const std::string& name, const std::string& target) {
  if (zymSafeAddress(name.c_str())) ZYM_loadMovie(name.c_str(), target.c_str());
}

// The state of one invocation: its target, the override of With and
// SetTarget, and the end of the running With body.
struct Invocation {
  // Not retained here. For an action list the reference in ctx->targets keeps it; for a function
  // body the caller must keep it alive during the run.
  ZymValue* target;
  ZymValue* override = nullptr;  // retained
  const std::uint8_t* withEnd = nullptr;
  // Retains the new value before releasing the old one, so setting the same value again cannot
  // free it in between. Each invocation ends by setting null, which gives back the last reference.
  void setOverride(ZymValue* v) {
    ZYM_valueRetain(v);
    ZYM_valueRelease(override);
    override = v;
  }
};

// GetURL with its operand texts.
void getUrl(const char* url, const char* target) {
  std::string name;
  if (ZYM_fsCommandMatch(url))
    ZYM_fsCommand(url, target);
  else if (movieName(url, &name))
    requestLoad(name, target);
}

// GetURL2: target on top, the address below.
void getUrl2(ZymScriptContext* ctx, Invocation& inv) {
  // Borrowed from the stack, and used again further down. That is why the two pops wait until the
  // end of the function.
  ZymValue* targetValue = ZYM_arg(ctx, 0);
  std::string target = textOf(targetValue);
  const std::string url = textOf(ZYM_arg(ctx, 1));
  std::string name;
  if (ZYM_fsCommandMatch(url.c_str())) {
    ZYM_fsCommand(url.c_str(), target.c_str());
  } else if (url.empty() || movieName(url, &name)) {
    // The target text may name a variable that holds a clip. In that case its slash path replaces
    // the text, as the load request takes a path; otherwise the text goes on unchanged, for
    // example as the name of a level.
    ZymValue* named = ZYM_getVariable(inv.target, inv.override, target.c_str(), ZYM_LOOKUP_VARIABLE);
    if (zymIsDisplayObject(named)) {
      ZymString path;
      ZymString_init(&path);
      ZYM_slashTarget(reinterpret_cast<ZymDisplayObject*>(named), &path);
      target = path.text;
      ZymString_destroy(&path);
    }
    ZYM_valueRelease(named);
    requestLoad(name, target);
  } else {
    // A string names the owner and is looked up; any other value is itself the owner. The second
    // branch retains it, so that the one release below is right for both.
    ZymValue* owner = zymIs(targetValue, ZymValueType_String)
                          ? ZYM_getVariable(inv.target, inv.override, target.c_str(), ZYM_LOOKUP_VARIABLE)
                          : (ZYM_valueRetain(targetValue), targetValue);
    ZYM_loadVariables(ctx, owner, inv.override, url.c_str());
    ZYM_valueRelease(owner);
  }
  ZYM_pop(ctx);
  ZYM_pop(ctx);
}

// The frame of a Call or GotoFrame2 operand: a label (through a path) or an
// integer; -1 for anything else.
std::int32_t frameOperand(ZymValue* frame, Invocation& inv) {
  // Integers pass through unchanged, negative ones included. Callers act on 0 and above, so a
  // negative frame does nothing, just like the -1 for a missing clip.
  if (zymIs(frame, ZymValueType_Integer)) return ZYM_toInteger(frame);
  if (!isString(frame)) return -1;
  ZymString last;
  ZymString_init(&last);
  // The path decides which clip's labels are searched, and its last part is the label. The label
  // is then looked up in that clip's character, not in the invocation's target.
  ZymValue* object = ZYM_resolvePath(inv.target, inv.override, text(frame), &last);
  std::int32_t index = -1;
  if (zymIsSpriteLike(object)) {
    ZymInstanceHead* head = zymInstanceHead(reinterpret_cast<ZymDisplayObject*>(object));
    if (head) index = zymLabelFrame(head->character, last.text);
  }
  ZymString_destroy(&last);
  return index;
}

// The name of GetProperty and SetProperty by index.
const char* propertyName(std::int32_t index) {
  static const char* const kNames[] = {"_x", "_y", "_xscale", "_yscale", "_currentframe", "_totalframes",
                                       "_alpha", "_visible", "_width", "_height", "_rotation", "_target",
                                       "_framesloaded", "_name", "_droptarget", "_url", "_highquality",
                                       "_focusrect", "_soundbuftime", "_quality", "_xmouse", "_ymouse"};
  return index >= 0 && index < 22 ? kNames[index] : "";
}

bool hasMembers(ZymValue* v) { return zymIsDisplayObject(v) || ZYM_membersOf(v) != nullptr; }
bool isNumeric(ZymValue* v) { return zymIs(v, ZymValueType_Integer) || zymIs(v, ZymValueType_Number); }

// The 16-bit code units of a UTF-8 text and back.
std::u16string decodeUtf8(const char* s) {
  std::u16string out;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    std::uint32_t c = *p++;
    // The lead byte tells how many bytes follow, and the shifted mask keeps its payload bits:
    // five, four or three. E2 82 AC starts as 2, becomes 0x82 and then 0x20AC. A byte below 0xC0
    // is taken as it stands.
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more) c &= 0x3Fu >> more;
    // Stops at the first byte that is not a continuation, so a sequence cut short cannot run past
    // the terminator; the bits gathered so far are kept as the character.
    for (; more > 0 && (*p & 0xC0) == 0x80; --more) c = c << 6 | (*p++ & 0x3Fu);
    // Characters above 16 bits become a surrogate pair and count as two units in stringExtract.
    // 0x1F600 less 0x10000 is 0xF600, which gives D83D and DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// Picks one to four bytes by the size of c; the shifts bind tighter than the ors. 0xE9 becomes C3
// A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string encodeUtf8(const std::u16string& units) {
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t c = units[i];
    // Joins a high unit with the low one after it and steps over both. A half without its partner,
    // which stringExtract can leave by cutting a pair apart, is written as three bytes of its own.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    appendUtf8(out, c);
  }
  return out;
}

ZymValue* newText(const std::string& t) { return zymV(ZYM_newStringBytes(t.data(), static_cast<std::int32_t>(t.size()))); }

// StringExtract: count on top, then the 1-based index, then the text.
void stringExtract(ZymScriptContext* ctx) {
  const std::int32_t count = ZYM_toInteger(ZYM_arg(ctx, 0));
  std::int32_t index = ZYM_toInteger(ZYM_arg(ctx, 1));
  const std::u16string units = decodeUtf8(textOf(ZYM_arg(ctx, 2)).c_str());
  if (index < 1) index = 1;
  std::u16string part;
  // From here the index is zero-based. With "hello", index 2 and count 3, from is 1 and the part
  // is "ell". A negative count takes the rest of the text, and a start beyond the end gives an
  // empty part; without the size test substr would throw.
  const std::size_t from = static_cast<std::size_t>(index - 1);
  if (from < units.size()) part = count >= 0 ? units.substr(from, static_cast<std::size_t>(count)) : units.substr(from);
  for (int k = 0; k < 3; ++k) ZYM_pop(ctx);
  pushNew(ctx, newText(encodeUtf8(part)));
}

// CallFunction: the name on top, the argument count below.
void callFunctionAction(ZymScriptContext* ctx, Invocation& inv) {
  ZymValue* name = ZYM_arg(ctx, 0);
  const std::int32_t n = ZYM_toInteger(ZYM_arg(ctx, 1));
  // An array in place of a name stands for its first element.
  if (zymIs(name, ZymValueType_Array)) name = zymArrayGet(name, 0);
  ZymValue* function;
  ZymValue* self = inv.target;
  if (isString(name)) {
    ZymString last;
    ZymString_init(&last);
    // A path such as one leading into another clip is split into the object and the last name. The
    // function is looked up in that object, which also becomes self; a plain value that is already
    // a function runs with the invocation's target as self.
    ZymValue* object = ZYM_resolvePath(inv.target, inv.override, text(name), &last);
    if (object) {
      function = ZYM_getVariable(object, nullptr, last.text, ZYM_LOOKUP_VARIABLE);
      self = object;
    } else {
      function = undef();
    }
    ZymString_destroy(&last);
  } else {
    function = name;
    ZYM_valueRetain(function);
  }
  // Self and the function must outlive the two pops and the call, since the stack may hold the
  // last reference to them. The pops take just the name and the count, so the n arguments are on
  // top when ZYM_callFunction starts.
  ZYM_valueRetain(self);
  ZYM_pop(ctx);
  ZYM_pop(ctx);
  ZYM_callFunction(ctx, self, function, n);
  ZYM_valueRelease(self);
  ZYM_valueRelease(function);
}

// CallMethod: the name on top, then the object, then the argument count.
void callMethod(ZymScriptContext* ctx, Invocation& inv) {
  ZymValue* name = ZYM_arg(ctx, 0);
  ZymValue* object = ZYM_arg(ctx, 1);
  const std::int32_t n = ZYM_toInteger(ZYM_arg(ctx, 2));
  // A call on a value that is not live still has to clear the stack: name, object, count and n
  // arguments make n + 3 entries. The second bound keeps a huge count from looping for long, and
  // undefined stands in for the result.
  if (!zymLive(object)) {
    for (std::int32_t k = 0; k < n + 3 && k < ZYM_VALUE_STACK; ++k) ZYM_pop(ctx);
    ZYM_push(ctx, undef());
    return;
  }
  ZymValue* function = ZYM_getVariable(object, nullptr, textOf(name).c_str(), ZYM_LOOKUP_MEMBER);
  ZYM_valueRetain(object);
  for (int k = 0; k < 3; ++k) ZYM_pop(ctx);
  if (ctx->targetCount >= ZYM_TARGETS) {
    abandon(ctx);
  } else {
    // The calling target is recorded on the target stack for the length of the call. The loop
    // afterwards goes back to the remembered depth, so entries a callee may have left there are
    // released as well.
    ZYM_valueRetain(inv.target);
    ctx->targets[ctx->targetCount++] = inv.target;
    const std::int32_t targets = ctx->targetCount - 1;
    ZYM_callFunction(ctx, object, function, n);
    while (ctx->targetCount > targets) ZYM_valueRelease(ctx->targets[--ctx->targetCount]);
  }
  ZYM_valueRelease(object);
  ZYM_valueRelease(function);
}

// Each branch ends with a reference of its own in result. It is needed because popping the object
// may free it together with its members, and it is given back after the push has taken another.
void getMember(ZymScriptContext* ctx) {
  ZymValue* name = ZYM_arg(ctx, 0);
  ZymValue* object = ZYM_arg(ctx, 1);
  ZymValue* result = nullptr;
  if (zymLive(name) && zymLive(object)) {
    if (zymIs(object, ZymValueType_Array) && isNumeric(name)) {
      result = zymArrayGet(object, ZYM_toInteger(name));
      // zymArrayGet lends the element, while ZYM_getVariable hands over a reference. Retaining
      // here makes both fit the single release at the end.
      ZYM_valueRetain(result);
    } else if (ZYM_isExternObject(object)) {
      char* reply = g_zymHost.getExtern ? g_zymHost.getExtern(textOf(name).c_str()) : nullptr;
      result = zymV(ZYM_newString(reply ? reply : ""));
      ZYM_valueRetain(result);
      // The reply belongs to the caller and is freed with the host's own function once its text is
      // in the new string value.
      if (reply) zym::hostFreeUnsized(reply);
    } else {
      result = ZYM_getVariable(object, nullptr, textOf(name).c_str(), ZYM_LOOKUP_MEMBER);
    }
  }
  ZYM_pop(ctx);
  ZYM_pop(ctx);
  ZYM_push(ctx, result ? result : undef());
  ZYM_valueRelease(result);
}

// Expects the value on top, then the name, then the object. An object that is no array with a
// numeric name, not the extern object and without members drops the assignment, yet the three
// values are popped in any case.
void setMember(ZymScriptContext* ctx) {
  ZymValue* value = ZYM_arg(ctx, 0);
  ZymValue* name = ZYM_arg(ctx, 1);
  ZymValue* object = ZYM_arg(ctx, 2);
  if (zymIs(object, ZymValueType_Array) && isNumeric(name)) {
    zymArraySet(object, ZYM_toInteger(name), value);
  } else if (ZYM_isExternObject(object)) {
    if (g_zymHost.setExtern) g_zymHost.setExtern(textOf(name).c_str(), textOf(value).c_str());
  } else if (hasMembers(object)) {
    ZYM_setVariable(object, nullptr, textOf(name).c_str(), value, ZYM_ASSIGN_MEMBER);
  }
  for (int k = 0; k < 3; ++k) ZYM_pop(ctx);
}

void defineFunction(ZymScriptContext* ctx, Invocation& inv, std::uint8_t* operands) {
  // The constant pool in force now is written into the record's own operand words, 16 for the
  // count and 20 for the address, before ZYM_newFunction receives the record. The code buffer must
  // therefore be writable, and a later run of the same definition overwrites both words.
  wr32(operands + 16, static_cast<std::uint32_t>(ctx->poolCount));
  wr32(operands + 20, ctx->pool ? port::toAddr32(ctx->pool) : 0);
  // The innermost activation becomes the function's scope; outside any call there is none.
  ZymValue* scope = ctx->activationCount > 0 ? ctx->activations[ctx->activationCount - 1] : nullptr;
  ZymValue* function = ZYM_newFunction(operands, scope, inv.target);
  const char* name = port::fromAddr32<const char>(rdU32(operands));
  // A named function is stored as a variable and leaves nothing on the stack. An unnamed one is an
  // expression, so its value is pushed.
  if (name && *name) {
    ZYM_valueRetain(function);
    ZYM_setVariable(inv.target, inv.override, name, function ? function : undef(), ZYM_ASSIGN);
    ZYM_valueRelease(function);
  } else {
    pushNew(ctx, function);
  }
}

void initObject(ZymScriptContext* ctx, Invocation& inv) {
  std::int32_t n = ZYM_toInteger(top(ctx));
  ZYM_pop(ctx);
  if (n < 0) n = 0;
  ZymValue* object = ZYM_newObject(ctx, inv.target, inv.override, "Object", 0);
  for (std::int32_t k = 0; k < n && !ctx->abandoned; ++k) {
    // A count larger than what the run has pushed ends the loop early instead of looping over an
    // empty stack. Each round uses two entries, the value on top and its name below.
    if (ctx->valueCount <= ctx->base) break;
    if (ZymMemberTable* members = ZYM_membersOf(object)) ZYM_membersSet(members, textOf(ZYM_arg(ctx, 1)).c_str(), ZYM_arg(ctx, 0));
    ZYM_pop(ctx);
    ZYM_pop(ctx);
  }
  ZYM_push(ctx, object ? object : undef());
  ZYM_valueRelease(object);
}

void initArray(ZymScriptContext* ctx) {
  std::int32_t n = ZYM_toInteger(top(ctx));
  ZYM_pop(ctx);
  ZymValue* array = zymNewArray();
  ZYM_valueRetain(array);
  // The top of the stack becomes element 0, so pushing 3, 2, 1 and the count 3 gives the array 1,
  // 2, 3. A count of zero or less gives an empty array.
  for (std::int32_t k = 0; k < n && ctx->valueCount > ctx->base; ++k) {
    zymArraySet(array, k, top(ctx));
    ZYM_pop(ctx);
  }
  ZYM_push(ctx, array ? array : undef());
  ZYM_valueRelease(array);
}

void setTargetOf(Invocation& inv, const std::string& path) {
  if (path.empty()) {
    inv.setOverride(nullptr);
    return;
  }
  // Forgets the end of a surrounding With body; otherwise reaching that address would cancel the
  // target just set.
  inv.withEnd = nullptr;
  inv.setOverride(ZYM_resolveTarget(inv.target, inv.override, path.c_str()));
}

}  // namespace

// Clears the memory without releasing anything, so it fits a new context or one already emptied.
// For a context that holds values, ZYM_scriptRelease has to be used.
void ZYM_scriptReset(ZymScriptContext* ctx) {
  std::memset(ctx, 0, sizeof *ctx);
}

void ZYM_scriptRelease(ZymScriptContext* ctx) {
  for (std::int32_t i = 0; i < ctx->valueCount; ++i) ZYM_valueRelease(ctx->values[i]);
  for (std::int32_t i = 0; i < ctx->activationCount; ++i) ZYM_valueRelease(ctx->activations[i]);
  for (std::int32_t i = 0; i < ctx->targetCount; ++i) ZYM_valueRelease(ctx->targets[i]);
  for (ZymValue*& r : ctx->registers) ZYM_valueRelease(r);
  ZYM_scriptReset(ctx);
}

// Takes its own reference; the caller keeps the one it had. Once the run is abandoned, pushes are
// dropped silently, and a full stack abandons the run itself.
void ZYM_push(ZymScriptContext* ctx, ZymValue* value) {
  if (ctx->abandoned) return;
  if (ctx->valueCount >= ZYM_VALUE_STACK) {
    abandon(ctx);
    return;
  }
  // Constant and Register values are only pointers to others and are resolved here, so they never
  // lie on the stack. The register is read at the moment of the push, and changing it later does
  // not alter the pushed value. An index outside the pool or the registers gives undefined.
  if (zymIs(value, ZymValueType_Constant)) {
    const std::uint32_t i = reinterpret_cast<ZymScalarValue*>(value)->word;
    value = ctx->pool && i < static_cast<std::uint32_t>(ctx->poolCount) ? port::fromAddr32<ZymValue>(ctx->pool[i]) : undef();
  } else if (zymIs(value, ZymValueType_Register)) {
    const std::uint32_t r = reinterpret_cast<ZymScalarValue*>(value)->word;
    value = r < ZYM_REGISTERS && ctx->registers[r] ? ctx->registers[r] : undef();
  }
  if (!value) value = undef();
  ZYM_valueRetain(value);
  ctx->values[ctx->valueCount++] = value;
}

std::int32_t ZYM_pop(ZymScriptContext* ctx) {
  // Never goes below base, which protects the values that were on the stack when the current run
  // began.
  if (ctx->valueCount > ctx->base) ZYM_valueRelease(ctx->values[--ctx->valueCount]);
  return ctx->valueCount;
}

// Counts from the top: with base 2 and five values, i = 0 is slot 4, i = 2 is slot 2 and i = 3
// gives undefined. The value is borrowed and may be gone after the next pop.
ZymValue* ZYM_arg(ZymScriptContext* ctx, std::int32_t i) {
  const std::int32_t slot = ctx->valueCount - 1 - i;
  return i >= 0 && slot >= ctx->base ? ctx->values[slot] : undef();
}

const std::uint8_t* ZYM_interpret(ZymScriptContext* ctx, const std::uint8_t* code, ZymValue* target,
                                  std::int32_t length) {
  if (ctx->abandoned) return code;
  // A negative length means an action list, ended by its 0 opcode; otherwise code is a function
  // body of that many bytes. A list records its target on the target stack, whereas a body has to
  // leave one value as its result.
  const bool list = length < 0;
  if (list) {
    if (ctx->targetCount >= ZYM_TARGETS) {
      abandon(ctx);
      return code;
    }
    ZYM_valueRetain(target);
    ctx->targets[ctx->targetCount++] = target;
  }
  Invocation inv{target};
  const std::uint8_t* end = list ? listEnd(code) : code + length;
  const std::uint8_t* pc = code;
  bool returned = false;
  while (!ctx->abandoned && !returned) {
    // Tested before the fetch, so the first action after the body already runs without the
    // override.
    if (inv.withEnd && pc == inv.withEnd) {
      inv.setOverride(nullptr);
      inv.withEnd = nullptr;
    }
    // Also catches jumps out of the code, since 0x99 and 0x9D add any signed offset. A body that
    // gets here without a return action yields undefined as its result.
    if (pc < code || pc >= end) {  // left its list (or a body ran to its end)
      if (!list) ZYM_push(ctx, undef());
      break;
    }
    const std::uint8_t* op = pc;
    const std::uint8_t opcode = *pc++;
    if (opcode == 0) {
      if (!list) ZYM_push(ctx, undef());
      break;
    }
    // Every action costs one from both budgets: the one of this run and the one shared by all runs
    // since ZYM_beginStep. Nested calls use the same counters, so neither endless loops nor
    // endless recursion can hold up the player.
    if (--ctx->budget < 0 || ++ctx->stepUsed > ZYM_STEP_BUDGET) {
      abandon(ctx);
      break;
    }
    const int words = zymOperandWords(opcode);
    std::uint8_t* operands = words < 0 ? const_cast<std::uint8_t*>(pc) : zymOperands(const_cast<std::uint8_t*>(op));
    const std::uint8_t* next = words < 0 ? pc : operands + 4 * words;
    if (isBinary(opcode)) {
      ZymValue* a = take(ctx);
      ZymValue* b = take(ctx);
      pushNew(ctx, binary(opcode, a, b));
      ZYM_valueRelease(a);
      ZYM_valueRelease(b);
      // Skips the assignment of next to pc at the bottom of the loop. This works as long as binary
      // opcodes have no operands, since pc is already behind the opcode byte.
      continue;
    }
    switch (opcode) {
      case 0x04:
      case 0x05:
        if (ZymSpriteData* s = frameTarget(target)) gotoFrame(target, s->currentFrame + (opcode == 0x04 ? 1 : -1));
        setPlaying(target, false);
        break;
      case 0x06: setPlaying(target, true); break;
      case 0x07: setPlaying(target, false); break;
      case 0x12: {
        const bool zero = ZYM_toNumber(top(ctx)) == 0.0f;
        ZYM_pop(ctx);
        pushNew(ctx, ZYM_newBoolean(zero));
        break;
      }
      case 0x15: stringExtract(ctx); break;
      case 0x17: ZYM_pop(ctx); break;
      case 0x18: {
        const std::int32_t v = ZYM_toInteger(top(ctx));
        ZYM_pop(ctx);
        pushNew(ctx, ZYM_newInteger(v));
        break;
      }
      case 0x1C: {
        // A name that is not live stays on the stack and serves as the result itself.
        if (!zymLive(top(ctx))) break;
        ZymValue* v = ZYM_getVariable(target, inv.override, textOf(top(ctx)).c_str(), ZYM_LOOKUP_VARIABLE);
        ZYM_pop(ctx);
        ZYM_push(ctx, v);
        ZYM_valueRelease(v);
        break;
      }
      case 0x1D:
        ZYM_setVariable(target, inv.override, textOf(ZYM_arg(ctx, 1)).c_str(), top(ctx), ZYM_ASSIGN);
        ZYM_pop(ctx);
        ZYM_pop(ctx);
        break;
      case 0x20:
        setTargetOf(inv, textOf(top(ctx)));
        ZYM_pop(ctx);
        break;
      case 0x22: {
        ZymValue* object = ZYM_valueToTarget(target, inv.override, ZYM_arg(ctx, 1));
        ZymValue* v = object ? ZYM_getVariable(object, nullptr, propertyName(ZYM_toInteger(top(ctx))), ZYM_LOOKUP_MEMBER)
                             : nullptr;
        ZYM_pop(ctx);
        ZYM_pop(ctx);
        ZYM_push(ctx, v ? v : undef());
        ZYM_valueRelease(v);
        break;
      }
      case 0x23: {
        ZymValue* object = ZYM_valueToTarget(target, inv.override, ZYM_arg(ctx, 2));
        if (object)
          ZYM_setVariable(object, nullptr, propertyName(ZYM_toInteger(ZYM_arg(ctx, 1))), top(ctx), ZYM_ASSIGN_MEMBER);
        for (int k = 0; k < 3; ++k) ZYM_pop(ctx);
        break;
      }
      case 0x24:
        ZYM_duplicateSprite(ctx, target, inv.override, ZYM_arg(ctx, 2), ZYM_arg(ctx, 1), ZYM_toInteger(top(ctx)));
        for (int k = 0; k < 3; ++k) ZYM_pop(ctx);
        break;
      case 0x25: {
        ZymValue* object = ZYM_valueToTarget(target, inv.override, top(ctx));
        // An object without a parent is not removed, so this action cannot take away the root of a
        // display tree.
        if (zymIsDisplayObject(object) && reinterpret_cast<ZymDisplayObject*>(object)->parent)
          ZYM_removeObject(reinterpret_cast<ZymDisplayObject*>(object));
        ZYM_pop(ctx);
        break;
      }
      case 0x26: trace(ctx); break;
      case 0x30: {
        ZymValue* t = top(ctx);
        std::int32_t result = 0;
        if (zymLive(t)) {
          const std::uint32_t n = static_cast<std::uint32_t>(ZYM_toInteger(t));
          // The result lies in 0 to n - 1, so 5 gives 0 to 4. The test for zero avoids a modulo by
          // zero. As n is unsigned, a negative operand acts as a very large bound.
          if (n != 0) result = static_cast<std::int32_t>(ZYM_randomNext() % n);
        }
        ZYM_pop(ctx);
        pushNew(ctx, ZYM_newInteger(result));
        break;
      }
      case 0x33: {
        ZymValue* t = top(ctx);
        ZymValue* r = nullptr;
        if (zymLive(t)) {
          std::string one;
          // Keeps the low 16 bits as one code unit, so 0x10041 gives "A".
          appendUtf8(one, static_cast<std::uint32_t>(ZYM_toInteger(t)) & 0xFFFF);
          r = newText(one);
        }
        ZYM_pop(ctx);
        pushNew(ctx, r);
        break;
      }
      case 0x34: pushNew(ctx, ZYM_newInteger(static_cast<std::int32_t>(g_zymMovieClock))); break;
      case 0x3A: {
        ZymValue* object = ZYM_arg(ctx, 1);
        if (hasMembers(object)) ZYM_setVariable(object, nullptr, textOf(top(ctx)).c_str(), nullptr, ZYM_ASSIGN);
        ZYM_pop(ctx);
        ZYM_pop(ctx);
        // The result is 1 even when the object has no members and nothing was done.
        pushNew(ctx, ZYM_newInteger(1));
        break;
      }
      case 0x3B:
        ZYM_setVariable(target, inv.override, textOf(top(ctx)).c_str(), nullptr, ZYM_ASSIGN);
        ZYM_pop(ctx);
        pushNew(ctx, ZYM_newInteger(1));
        break;
      case 0x3C:
        ZYM_setVariable(target, inv.override, textOf(ZYM_arg(ctx, 1)).c_str(), top(ctx), ZYM_DEFINE);
        ZYM_pop(ctx);
        ZYM_pop(ctx);
        break;
      case 0x3D: callFunctionAction(ctx, inv); break;
      // Pushes nothing: the value on top of the stack is what the caller finds as the result.
      case 0x3E: returned = true; break;
      case 0x40: {
        const std::string name = textOf(top(ctx));
        const std::int32_t n = ZYM_toInteger(ZYM_arg(ctx, 1));
        ZYM_pop(ctx);
        ZYM_pop(ctx);
        ZymValue* object = ZYM_newObject(ctx, target, inv.override, name.c_str(), n);
        ZYM_push(ctx, object ? object : undef());
        ZYM_valueRelease(object);
        break;
      }
      case 0x41: {
        const std::string name = textOf(top(ctx));
        // Defines the variable only when no live local of that name is found, so declaring it a
        // second time keeps its value.
        ZymValue* v = ZYM_getVariable(target, inv.override, name.c_str(), ZYM_LOOKUP_LOCALTEST);
        if (!zymLive(v)) ZYM_setVariable(target, inv.override, name.c_str(), undef(), ZYM_DEFINE);
        ZYM_valueRelease(v);
        ZYM_pop(ctx);
        break;
      }
      case 0x42: initArray(ctx); break;
      case 0x43: initObject(ctx, inv); break;
      case 0x45: {
        ZymValue* object = ZYM_valueToTarget(target, inv.override, top(ctx));
        ZymValue* r = nullptr;
        // Three outcomes: the dot path for a display object, an empty string for another value,
        // and undefined when nothing was found, as r then stays null for pushNew.
        if (zymIsDisplayObject(object)) {
          ZymString path;
          ZymString_init(&path);
          ZYM_dotTarget(reinterpret_cast<ZymDisplayObject*>(object), &path);
          r = zymV(ZYM_newStringBytes(path.text, path.length));
          ZymString_destroy(&path);
        } else if (object) {
          r = zymV(ZYM_newString(""));
        }
        ZYM_pop(ctx);
        pushNew(ctx, r);
        break;
      }
      case 0x46:
      case 0x55: ZYM_enumerate(ctx, target, inv.override); break;
      case 0x4A: {
        ZymValue* t = top(ctx);
        // A value that is numeric already stays as it is. Converting an Integer to a Number would
        // change how later additions and comparisons treat it.
        if (zymIs(t, ZymValueType_Number) || zymIs(t, ZymValueType_Integer)) break;
        const float v = ZYM_toNumber(t);
        ZYM_pop(ctx);
        pushNew(ctx, ZYM_newNumber(v));
        break;
      }
      case 0x4B: {
        ZymValue* t = top(ctx);
        if (isString(t)) break;
        ZymString s;
        ZymString_init(&s);
        ZYM_toText(t, &s);
        ZYM_pop(ctx);
        pushNew(ctx, zymV(ZYM_newStringBytes(s.text, s.length)));
        ZymString_destroy(&s);
        break;
      }
      case 0x4C: ZYM_push(ctx, top(ctx)); break;
      case 0x4E: getMember(ctx); break;
      case 0x4F: setMember(ctx); break;
      case 0x50:
      case 0x51: {
        ZymValue* t = top(ctx);
        const int d = opcode == 0x50 ? 1 : -1;
        // Integers stay integers and wrap at the limits; anything else is converted to a float
        // first.
        ZymValue* r = zymIs(t, ZymValueType_Integer) ? ZYM_newInteger(wrapAdd(ZYM_toInteger(t), d))
                                                     : ZYM_newNumber(ZYM_toNumber(t) + static_cast<float>(d));
        ZYM_pop(ctx);
        pushNew(ctx, r);
        break;
      }
      case 0x52: callMethod(ctx, inv); break;
      case 0x81:
        gotoFrame(target, static_cast<std::int32_t>(rdU32(operands)));
        setPlaying(target, false);
        break;
      case 0x87: {
        const std::uint32_t r = rdU32(operands);
        if (r < ZYM_REGISTERS) {
          ZymValue* v = top(ctx);
          // Retained before the old content is released, as both may be the same value. The value
          // also stays on the stack; storing it in a register does not pop it.
          ZYM_valueRetain(v);
          ZYM_valueRelease(ctx->registers[r]);
          ctx->registers[r] = v;
        }
        break;
      }
      case 0x83:
        getUrl(port::fromAddr32<const char>(rdU32(operands)), port::fromAddr32<const char>(rdU32(operands + 4)));
        break;
      case 0x8B: setTargetOf(inv, port::fromAddr32<const char>(rdU32(operands))); break;
      case 0x94: {
        ZymValue* object = top(ctx);
        const std::uint8_t* bodyEnd = port::fromAddr32<const std::uint8_t>(rdU32(operands));
        // Without a live object the whole body is skipped by moving next to its end. When the
        // object is live but leads to no target, the body runs with the override unchanged.
        if (!zymLive(object)) {
          next = bodyEnd;
          inv.setOverride(nullptr);
          inv.withEnd = nullptr;
        } else if (ZymValue* found = ZYM_valueToTarget(target, nullptr, object)) {
          inv.setOverride(found);
          inv.withEnd = bodyEnd;
        }
        ZYM_pop(ctx);
        break;
      }
      case 0x9A: getUrl2(ctx, inv); break;
      case 0x88:
        // The pool stays in the context and is used by later pushes of Constant values and by
        // function definitions, until another action of this kind replaces it. The items are not
        // copied.
        ctx->poolCount = static_cast<std::int32_t>(rdU32(operands));
        ctx->pool = port::fromAddr32<std::uint32_t>(rdU32(operands + 4));
        break;
      case 0x96: {
        const std::uint32_t n = rdU32(operands);
        const std::uint32_t* items = port::fromAddr32<std::uint32_t>(rdU32(operands + 4));
        // Items go through ZYM_push, which replaces Constant and Register items by what they refer
        // to. A full stack abandons the run and ends the loop.
        for (std::uint32_t i = 0; i < n && !ctx->abandoned; ++i) ZYM_push(ctx, port::fromAddr32<ZymValue>(items[i]));
        break;
      }
      // The offset counts from the action after this one: with next at 100, an offset of -20
      // continues at 80. A target outside the code is caught at the top of the loop.
      case 0x99: next = next + rdS32(operands); break;
      case 0x9B:
        defineFunction(ctx, inv, operands);
        // The body lies right behind the 24 bytes of operands, and the word at 12 is its length.
        // Passing over it keeps the body from running at its definition.
        next = operands + 24 + rdU32(operands + 12);
        break;
      case 0x9D: {
        const bool jump = ZYM_toInteger(top(ctx)) != 0;
        ZYM_pop(ctx);
        if (jump) next = next + rdS32(operands);
        break;
      }
      case 0x9E: {
        const std::int32_t frame = frameOperand(top(ctx), inv);
        ZYM_pop(ctx);
        if (frame >= 0 && zymIsSpriteLike(target)) zymRunFrameActionsNow(reinterpret_cast<ZymDisplayObject*>(target), frame);
        break;
      }
      case 0x9F: {
        // Borrowed from the stack; frameOperand still reads its text, so the pop comes last. When
        // no frame is found, the playing state is left alone too.
        ZymValue* f = top(ctx);
        const std::int32_t frame = frameOperand(f, inv);
        if (frame >= 0) {
          gotoFrame(target, frame);
          setPlaying(target, rdU32(operands) != 0);
        }
        ZYM_pop(ctx);
        break;
      }
      default: break;  // not executed: only its own bytes are passed
    }
    pc = next;
  }
  // Also reached when a run is abandoned or returns inside a With body, so the override's
  // reference is given back on every way out of the loop.
  inv.setOverride(nullptr);
  if (list) ZYM_valueRelease(ctx->targets[--ctx->targetCount]);
  return pc;
}

// To be called once at the start of each player step. Without it the step budget stays used up and
// runBudgeted refuses every further run.
void ZYM_beginStep(ZymScriptContext* ctx) {
  ctx->stepUsed = 0;
  ctx->stepReported = false;
}

namespace {

// A run started from outside: the budget is set, and an abandoned run has
// its stacks put back and says so once.
template <class Body>
bool runBudgeted(ZymScriptContext* ctx, ZymValue* target, Body body) {
  // Once the step budget is gone, a run is refused before it touches the context. The message
  // appears once until ZYM_beginStep clears the mark.
  if (ctx->stepUsed >= ZYM_STEP_BUDGET) {
    if (!ctx->stepReported && g_zymHost.print) g_zymHost.print("%s", "script step budget exceeded: rest of the queue dropped\n");
    ctx->stepReported = true;
    return false;
  }
  // Remembers the depths before the run. Raising base to the current depth hides the values
  // already there from ZYM_pop and ZYM_arg while the body runs.
  const std::int32_t values = ctx->valueCount, activations = ctx->activationCount, targets = ctx->targetCount;
  const std::int32_t base = ctx->base, poolCount = ctx->poolCount;
  std::uint32_t* const pool = ctx->pool;
  ctx->base = values;
  ctx->budget = ZYM_RUN_BUDGET;
  ctx->abandoned = false;
  body();
  const bool ok = !ctx->abandoned;
  if (!ok) {
    while (ctx->valueCount > values) ZYM_valueRelease(ctx->values[--ctx->valueCount]);
    while (ctx->activationCount > activations) ZYM_valueRelease(ctx->activations[--ctx->activationCount]);
    while (ctx->targetCount > targets) ZYM_valueRelease(ctx->targets[--ctx->targetCount]);
    ctx->poolCount = poolCount;
    ctx->pool = pool;
    // Unlike stepReported, this mark is not cleared by ZYM_beginStep, so a context reports it once
    // until it is reset.
    if (!ctx->budgetReported) {  // over budget, or a stack would overflow
      ZymString path;
      ZymString_init(&path);
      ZYM_toText(target, &path);
      if (g_zymHost.print) g_zymHost.print("%s", (std::string("script budget exceeded at ") + path.text + "\n").c_str());
      ZymString_destroy(&path);
      ctx->budgetReported = true;
    }
    // Must be cleared, because ZYM_push and ZYM_interpret do nothing while it is set.
    ctx->abandoned = false;
  }
  ctx->base = base;
  return ok;
}

}  // namespace

bool ZYM_runActions(ZymScriptContext* ctx, const std::uint8_t* code, ZymValue* target) {
  return runBudgeted(ctx, target, [&] { ZYM_interpret(ctx, code, target, -1); });
}

bool ZYM_runCall(ZymScriptContext* ctx, ZymValue* self, ZymValue* function, std::int32_t n, ZymValue** result) {
  // Used just for the report of an abandoned run, where the function's definer says more about the
  // place than self does.
  ZymValue* where = zymIs(function, ZymValueType_Function) ? reinterpret_cast<ZymFunctionValue*>(function)->definer : self;
  return runBudgeted(ctx, where, [&] {
    // The n arguments are already on the stack, so this is the depth once they are consumed. A
    // value above it after the call is the result.
    const std::int32_t depth = ctx->valueCount - n;
    ZYM_callFunction(ctx, self, function, n);
    if (!ctx->abandoned && ctx->valueCount > depth) {
      if (result) {
        *result = ctx->values[ctx->valueCount - 1];
        // The caller gets a reference of its own and has to release it. When the run is refused or
        // abandoned, result is not written, so it should be set to null beforehand.
        ZYM_valueRetain(*result);
      }
      ZYM_pop(ctx);
    }
  });
}

// The prefix is ten characters long and case matters.
bool ZYM_fsCommandMatch(const char* url) { return url && std::strncmp(url, "FSCommand:", 10) == 0; }

bool ZYM_fsCommand(const char* url, const char* argument) {
  // Skips the prefix without testing it, so ZYM_fsCommandMatch must have accepted the address:
  // "FSCommand:quit" passes "quit" to the host.
  if (g_zymHost.fscommand) g_zymHost.fscommand(url + 10, argument ? argument : "");
  return true;
}

void ZYM_urlDecode(ZymString* s) {
  std::string out;
  out.reserve(static_cast<std::size_t>(s->length));
  for (std::int32_t i = 0; i < s->length; ++i) {
    const char c = s->text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < s->length) {
      const char hex[3] = {s->text[i + 1], s->text[i + 2], 0};
      out += static_cast<char>(std::strtoul(hex, nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  // Assigned once the loop is done, as the loop still reads from the old text.
  ZymString_assignBytes(s, out.data(), static_cast<std::int32_t>(out.size()));
}

// Meant to be called in a loop with the returned position. For "x=1&y=2" the first call gives x
// and 1 and returns the address of "y=2", the second returns the terminator, and the third finds
// no pair and returns null. A segment without an equals sign gives null as well, leaving name and
// value untouched.
const char* ZYM_nextVariablePair(const char* pos, ZymString* name, ZymString* value) {
  const char* stop = pos;
  const char* eq = nullptr;
  while (*stop && *stop != '&') {
    if (*stop == '=') eq = stop;
    ++stop;
  }
  if (!eq) return nullptr;
  ZymString_assignBytes(name, pos, static_cast<std::int32_t>(eq - pos));
  ZymString_assignBytes(value, eq + 1, static_cast<std::int32_t>(stop - eq - 1));
  // Decoding comes after the split, so an encoded "%26" or "%3D" inside a value is not taken for a
  // separator.
  ZYM_urlDecode(name);
  ZYM_urlDecode(value);
  return *stop ? stop + 1 : stop;
}
