/*
 * Turns the readable set-play source into two binary files, an index and an archive of packed
 * members. buildSetPlayFile drives the work: it reads the text, parses it into SetPlaySource
 * records, checks them against a lookup of sequence names, and only then writes one of the two
 * outputs. The member writer relies on that check, since it cuts over-long names without a
 * message. setPlayCommand runs the whole path once for each output with one shared lookup, so the
 * clip library is built at most once for both.
 */
#include "tools/setplay_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>

#include "teamai/setplay_format.h"
#include "tools/big_writer.h"
#include "tools/clip_library.h"
#include "tools/fileutil.h"
#include "tools/lz_writer.h"

namespace tools {
namespace {

void put32(std::vector<std::uint8_t>* b, std::uint32_t v) {
  // Lowest byte first, whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putI(std::vector<std::uint8_t>* b, std::int32_t v) { put32(b, static_cast<std::uint32_t>(v)); }
void putF(std::vector<std::uint8_t>* b, float f) {
  std::uint32_t u;
  // Copies the bit pattern of the float, where a cast would convert the value to a whole number.
  std::memcpy(&u, &f, sizeof u);
  put32(b, u);
}

int kindOf(const std::string& prefix) {
  for (int k = 0; k < SETPLAY_KINDS; ++k)
    if (prefix == kSetPlayPrefixes[k]) return k;
  // The parser takes a negative kind as a sign that the prefix is unknown.
  return -1;
}

template <class T>
bool number(const std::string& text, T* out) {
  std::istringstream in(text);
  T v{};
  // The whole word must be used up. Read as an integer, "12" passes, while "3.5" stops at the
  // point and "12x" at the letter, so both are refused. On failure *out keeps its value.
  if (!(in >> v) || !in.eof()) return false;
  *out = v;
  return true;
}

std::string label(const SetPlaySource& p) { return setPlayMemberName(p); }

}  // namespace

std::string setPlayMemberName(const SetPlaySource& play) {
  // A kind outside the table gives "?" instead of reading past it, so a name can be formed for a
  // message in that case too. In the name the level comes before the id, the reverse of the source
  // statement.
  const char* prefix = play.kind >= 0 && play.kind < SETPLAY_KINDS ? kSetPlayPrefixes[play.kind] : "?";
  return std::string(prefix) + "L" + std::to_string(play.level) + "I" + std::to_string(play.id) + ".FKS";
}

bool parseSetPlaySource(const std::string& text, const std::string& where, std::vector<SetPlaySource>* out,
                        std::string* error) {
  std::istringstream lines(text);
  std::string raw;
  int number_ = 0;
  // True between "setplay" and "end". While it is set, out->back() is the play being filled, which
  // is why groups and elements test it first; testing for a non-empty list would let a group after
  // "end" join the finished play.
  bool open = false;
  // Gives every refusal the same place prefix and returns false, so callers can write "return
  // fail(...)". Plays parsed before the bad line stay in *out.
  auto fail = [&](const std::string& why) {
    *error = where + ":" + std::to_string(number_) + ": " + why;
    return false;
  };
  while (std::getline(lines, raw)) {
    ++number_;
    const std::size_t hash = raw.find('#');
    // The cut is made before the line is split, so a '#' ends the statement even in the middle of
    // a word.
    if (hash != std::string::npos) raw.resize(hash);
    std::istringstream words(raw);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    if (w[0] == "setplay") {
      if (open) return fail("a set play is not closed by \"end\" before the next one");
      SetPlaySource p;
      p.line = number_;
      // The word count is tested first because the later operands index w. Four words state no
      // point, which leaves it at 0, 0; seven need the word "point" and two numbers.
      if ((w.size() != 4 && w.size() != 7) || (p.kind = kindOf(w[1])) < 0 || !number(w[2], &p.id) ||
          !number(w[3], &p.level) ||
          (w.size() == 7 && (w[4] != "point" || !number(w[5], &p.pointX) || !number(w[6], &p.pointZ))))
        return fail("expected: setplay <CRNR|DFK|IFK> <id> <level> [point <x> <z>]");
      if (p.id < 0 || p.id > 0xFFFF || p.level < 0)
        return fail("the id must lie in 0-65535 and the level be 0 or more");
      out->push_back(p);
      open = true;
    } else if (w[0] == "group") {
      if (!open) return fail("a group needs a set play before it");
      SetPlaySourceGroup g;
      g.line = number_;
      if (w.size() != 6 || !number(w[1], &g.roleType) || !number(w[2], &g.flip) || !number(w[3], &g.heading) ||
          !number(w[4], &g.x) || !number(w[5], &g.z) || g.roleType < 0)
        return fail("expected: group <role type> <flip 0|1> <heading> <x> <z>");
      out->back().groups.push_back(g);
    } else if (w[0] == "element") {
      // The open test comes first, so back() is not called on an empty list of plays. The element
      // then joins the group stated last.
      if (!open || out->back().groups.empty()) return fail("an element needs a group before it");
      SetPlaySourceElement e;
      e.line = number_;
      // Exactly five words are accepted, so a sequence name cannot contain blanks.
      if (w.size() != 5 || !number(w[1], &e.side) || !number(w[2], &e.skill) || !number(w[3], &e.order))
        return fail("expected: element <side> <skill selector> <order> <sequence name>");
      e.name = w[4];
      out->back().groups.back().elements.push_back(e);
    } else if (w[0] == "end") {
      if (!open) return fail("\"end\" without a set play");
      open = false;
    } else {
      return fail("unknown statement \"" + w[0] + "\"");
    }
  }
  if (open) return fail("the last set play is not closed by \"end\"");
  return true;
}

namespace {
// The finishes a receiver of a corner or an indirect free kick plays.
constexpr const char* kSetPlayFinishes[] = {"SP_B_JUMP_HEADER_FINISH", "SP_B_MID_HEADER_FINISH", "SP_B_LOW_FINISH",
                                            "B_JOSTLE_BACK", "B_JOSTLE_FRONT", "B_JOSTLE_LEFT", "B_JOSTLE_RIGHT"};
}  // namespace

bool checkSetPlays(const std::vector<SetPlaySource>& plays, const SequenceLookup& lookup, std::string* error) {
  // Remembers the key of each play already seen. The same kind and id may appear again at another
  // level, but not with all three values equal.
  std::set<std::tuple<int, int, int>> seen;
  for (const SetPlaySource& p : plays) {
    const std::string at = label(p) + " (line " + std::to_string(p.line) + "): ";
    // The comma operator stores the message first and then returns false. The refusals below use
    // the same form, and the first one ends the check.
    if (!seen.insert({p.kind, p.id, p.level}).second) return *error = at + "listed twice", false;
    if (p.groups.size() > static_cast<std::size_t>(SETPLAY_MAX_GROUPS)) return *error = at + "too many groups", false;
    int sides[2] = {0, 0};
    for (const SetPlaySourceGroup& g : p.groups) {
      for (const SetPlaySourceElement& e : g.elements) {
        ++sides[e.side == 0 ? 0 : 1];
        // The name must be shorter than its field, so that writeSetPlayMember can store it whole
        // with a terminator behind it.
        if (e.name.size() >= static_cast<std::size_t>(SETPLAY_NAME_BYTES))
          return *error = at + "the sequence name \"" + e.name + "\" needs 32 bytes or more", false;
        // An empty lookup makes each name unknown, so any play with elements is refused without
        // one.
        const SequenceCheck c = lookup ? lookup(e.name) : SequenceCheck::Unknown;
        if (c == SequenceCheck::Unknown)
          return *error = at + "the clip library has no sequence \"" + e.name + "\"", false;
        if (g.roleType == SETPLAY_ROLE_TAKER && c != SequenceCheck::WithContact)
          return *error = at + "the taker's sequence \"" + e.name + "\" has no contact point (property 27)", false;
      }
    }
    if (p.kind != SETPLAY_KIND_DIRECT) {
      // A delivery to three receivers: each option a receiver of the taking
      // side, and finishes that meet the ball.
      for (std::int32_t type = 3; type <= 5; ++type) {
        // All groups are searched, since several may share a role type; one element of side 0 in
        // any of them is enough. Role types 3, 4 and 5 are reported as receiver options 0, 1 and
        // 2.
        bool filled = false;
        for (const SetPlaySourceGroup& g : p.groups)
          for (const SetPlaySourceElement& e : g.elements) filled = filled || (g.roleType == type && e.side == 0);
        if (!filled)
          return *error = at + "receiver option " + std::to_string(type - 3) + " (role type " + std::to_string(type) +
                          ") has no receiver",
                 false;
      }
      for (const char* finish : kSetPlayFinishes)
        if (lookup && lookup(finish) != SequenceCheck::WithContact)
          return *error = at + "the finish \"" + finish + "\" has no contact point (property 27)", false;
    }
    // The counts are totals over all groups of the play, so a side may be spread over groups in
    // any way as long as the sum is right.
    for (int s = 0; s < 2; ++s)
      if (sides[s] != SETPLAY_SIDE_ELEMENTS)
        return *error = at + "side " + std::to_string(s) + " has " + std::to_string(sides[s]) +
                        " elements; a set play needs exactly ten a side",
               false;
  }
  return true;
}

// Writes a header of six words and 32 zero bytes, 56 in all, then each group as six words followed
// by its elements. An element is three words and a fixed-size name. Groups vary in length, so a
// reader needs the counts stored here to find the next one.
void writeSetPlayMember(const SetPlaySource& p, std::vector<std::uint8_t>* out) {
  out->clear();
  putI(out, p.kind);
  putI(out, p.id);
  putI(out, p.level);
  putF(out, p.pointX);
  putF(out, p.pointZ);
  putI(out, static_cast<std::int32_t>(p.groups.size()));
  out->insert(out->end(), 32, 0);
  for (const SetPlaySourceGroup& g : p.groups) {
    putI(out, g.roleType);
    putI(out, g.flip);
    putF(out, g.heading);
    putF(out, g.x);
    putF(out, g.z);
    putI(out, static_cast<std::int32_t>(g.elements.size()));
    for (const SetPlaySourceElement& e : g.elements) {
      putI(out, e.side);
      putI(out, e.skill);
      putI(out, e.order);
      char name[SETPLAY_NAME_BYTES] = {};
      // The buffer starts as zeros and at most one byte less than its size is copied, so the
      // stored name always ends in a zero and the unused bytes have a fixed value.
      std::memcpy(name, e.name.data(), std::min<std::size_t>(e.name.size(), SETPLAY_NAME_BYTES - 1));
      out->insert(out->end(), name, name + SETPLAY_NAME_BYTES);
    }
  }
}

void writeSetPlayIndex(const std::vector<SetPlaySource>& plays, std::vector<std::uint8_t>* out) {
  out->clear();
  putI(out, static_cast<std::int32_t>(plays.size()));
  // One walk over the plays for each kind groups the entries and keeps the source order within a
  // kind: plays of kinds 2, 0, 2 come out as 0, 2, 2. The count written above covers all plays, so
  // it relies on the parser having accepted known kinds only.
  for (int k = 0; k < SETPLAY_KINDS; ++k)
    for (const SetPlaySource& p : plays)
      if (p.kind == k) {
        putI(out, p.kind);
        putI(out, p.id);
        putI(out, p.level);
      }
}

bool writeSetPlayArchive(const std::vector<SetPlaySource>& plays, std::vector<std::uint8_t>* out, std::string* error) {
  std::vector<BigMember> members;
  for (const SetPlaySource& p : plays) {
    std::vector<std::uint8_t> bytes, packed;
    writeSetPlayMember(p, &bytes);
    // One member that cannot be packed ends the whole archive; writeBig is reached only with all
    // members ready. Members keep the source order, unlike the index entries.
    if (!packLz(bytes, &packed, error)) return false;
    members.push_back(BigMember{setPlayMemberName(p), std::move(packed)});
  }
  return writeBig(BigOptions{}, members, out, error);
}

bool buildSetPlayFile(const std::string& sourceFolder, const std::string& source, bool index,
                      const SequenceLookup& lookup, std::vector<std::uint8_t>* out, std::string* error) {
  std::vector<std::uint8_t> text;
  if (!readFile(sourceFolder + "/" + source, &text, error)) return false;
  std::vector<SetPlaySource> plays;
  if (!parseSetPlaySource(std::string(text.begin(), text.end()), source, &plays, error)) return false;
  // Nothing is written to *out before this check has passed, for the index as well as for the
  // archive.
  if (!checkSetPlays(plays, lookup, error)) return false;
  if (index) {
    writeSetPlayIndex(plays, out);
    return true;
  }
  return writeSetPlayArchive(plays, out, error);
}

int setPlayCommand(const std::vector<std::string>& args) {
  if (args.size() != 4 || args[0] != "write") {
    std::fprintf(stderr, "kova-data: usage: setplays write SRC INDEX ARCHIVE\n");
    return 2;
  }
  std::string error;
  std::vector<std::uint8_t> index, archive;
  const SequenceLookup lookup = clipLibraryLookup();
  // Splits at the last slash: "a/b/plays.txt" gives folder "a/b" and file "plays.txt". A bare file
  // name gets the folder ".", as buildSetPlayFile joins the two with a slash again.
  const std::size_t slash = args[1].find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : args[1].substr(0, slash);
  const std::string file = slash == std::string::npos ? args[1] : args[1].substr(slash + 1);
  // The order of the operands matters: both images are finished in memory before the first file is
  // written, so a refused source leaves both output files untouched.
  if (!buildSetPlayFile(folder, file, true, lookup, &index, &error) ||
      !buildSetPlayFile(folder, file, false, lookup, &archive, &error) || !writeFile(args[2], index, &error) ||
      !writeFile(args[3], archive, &error)) {
    std::fprintf(stderr, "kova-data: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

SequenceLookup clipLibraryLookup() {
  // Held by shared pointers because a std::function may be copied; all copies then use the same
  // library and the same build state.
  auto lib = std::make_shared<clips::Library>();
  auto built = std::make_shared<int>(0);  // 0 not yet, 1 built, -1 failed
  return [lib, built](const std::string& name) {
    // The library is built at the first question. A failed build is remembered as well, so it is
    // not tried again and each name is then reported as unknown.
    if (*built == 0) {
      std::string why;
      *built = clips::buildClipLibrary(lib.get(), &why) ? 1 : -1;
    }
    if (*built < 0) return SequenceCheck::Unknown;
    const NamedEntry* e = lib->find(name);
    // A name needs both an entry and a clip behind it to count as a sequence.
    if (!e || !lib->clipOf(name)) return SequenceCheck::Unknown;
    for (const AlProperty& p : e->entry.properties)
      if (p.id == 27) return SequenceCheck::WithContact;
    return SequenceCheck::Sequence;
  };
}

}  // namespace tools
