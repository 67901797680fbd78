/*
 * Compiles the cut-scene sources, a script text and a shot text, into a binary script library and
 * an archive of shot archives. For scripts, parseScripts builds trees of nodes, collectShots
 * gathers names into a shared string table, and writeNode flattens each tree into a token stream
 * that refers to names by index. For shots, parseShots fills Shot records, shotBank turns one into
 * an animation bank, and shotViv packs that bank with the body animations and settings it needs.
 * buildCutsceneData runs both halves and writes its two files after both have compiled.
 */
#include "tools/cutscene_writer.h"

#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <map>
#include <memory>

#include "tools/animlist_writer.h"
#include "tools/big_writer.h"
#include "tools/byte_out.h"
#include "tools/fileutil.h"

namespace tools {
namespace {

// The whole word must be consumed, so "12x" and an empty word fail. *out is assigned even then.
bool number(const std::string& s, double* out) {
  char* end = nullptr;
  *out = std::strtod(s.c_str(), &end);
  return !s.empty() && end && *end == 0;
}

// Goes through double, so "3.0" and "1e2" are accepted as 3 and 100. NaN fails because it differs
// from its own floor, and infinities fall outside the range. *out is left alone on failure, so
// callers keep their defaults.
bool integer(const std::string& s, long lo, long hi, long* out) {
  double d;
  if (!number(s, &d) || d != std::floor(d) || d < static_cast<double>(lo) || d > static_cast<double>(hi)) return false;
  *out = static_cast<long>(d);
  return true;
}

// --- Scripts ----------------------------------------------------------------------------

struct Node {
  // 0 is a transition, 1 a shot, 99 empty, and 100 to 107 a choice of the kind at index code - 100
  // in kChoiceKinds.
  std::uint32_t code = 0;
  // The layout depends on code. A transition holds id, duration and weight in 0 to 2; a shot holds
  // start, end and weight in 1 to 3, with 0 kept for its string index; a choice holds its weight
  // in 0.
  std::int16_t ops[4] = {};
  std::string shot;  // shot leaves
  // Nodes live on the heap, so their addresses stay valid while these vectors grow. The stack of
  // open choices in parseScripts relies on that.
  std::vector<std::unique_ptr<Node>> children;
};

struct Script {
  std::string name;
  std::int16_t kind = 0, key = 0, tag = 0;
  std::vector<std::unique_ptr<Node>> roots;
};

// The position is part of the file format: index plus 100 becomes the node code, so "star" is 104.
// Reordering the entries changes what is written, and the lookup in parseScripts has their number,
// 8, written in.
const char* const kChoiceKinds[] = {"sequence", "shuffle", "weighted", "stadium",
                                    "star",     "daynight", "homeaway", "motm"};

// Statements are handled one at a time against two pieces of state: inScript, and the stack of
// open choices whose top receives new nodes. The script being filled is the last one in *scripts,
// which may hold a partial result on failure.
bool parseScripts(const std::string& text, std::vector<Script>* scripts, std::string* error) {
  std::vector<Node*> open;  // the choices being filled
  bool inScript = false;
  const bool ok = forEachStatement(text, "scripts", error, [&](const std::vector<std::string>& w, const std::string&,
                                                               int, const StatementFail& fail) {
    long a = 0, b = 0, c = 0, weight = 0;
    // A missing weight succeeds and counts as 0; one that is present but not a 16-bit integer
    // fails.
    auto weightAt = [&](std::size_t i) {
      weight = 0;
      return w.size() <= i || integer(w[i], -32768, 32767, &weight);
    };
    // Attaches to the innermost open choice, or to the script's roots when none is open. The raw
    // pointer is taken first because n is empty after the move.
    auto add = [&](std::unique_ptr<Node> n) -> Node* {
      Node* raw = n.get();
      if (open.empty())
        scripts->back().roots.push_back(std::move(n));
      else
        open.back()->children.push_back(std::move(n));
      return raw;
    };
    if (w[0] == "script") {
      if (inScript) return fail("a script inside a script");
      // Five words are refused because "tag" needs its value.
      if (w.size() != 4 && w.size() != 6) return fail("expected: script <name> <kind> <key> [tag <t>]");
      if (!integer(w[2], 1, 14, &a) || !integer(w[3], -32768, 32767, &b)) return fail("bad kind or key");
      if (w.size() == 6 && (w[4] != "tag" || !integer(w[5], -32768, 32767, &c))) return fail("bad tag");
      Script s;
      s.name = w[1];
      s.kind = static_cast<std::int16_t>(a);
      s.key = static_cast<std::int16_t>(b);
      s.tag = static_cast<std::int16_t>(c);
      scripts->push_back(std::move(s));
      inScript = true;
      return true;
    }
    if (!inScript) return fail("a statement outside a script");
    if (w[0] == "endscript") {
      // A choice left open here would collect the nodes of the next script.
      if (!open.empty()) return fail("a choice without its end");
      inScript = false;
      return true;
    }
    // Just closes the choice; its node was attached to its parent when the choice began.
    if (w[0] == "end") {
      if (open.empty()) return fail("end without a choice");
      open.pop_back();
      return true;
    }
    auto n = std::make_unique<Node>();
    if (w[0] == "shot") {
      // The word count is tested first because the later terms index w, and b <= a is reached once
      // both have been parsed. The ranges make the casts to 16 bits lossless.
      if (w.size() < 4 || w.size() > 5 || !integer(w[2], 0, 32767, &a) || !integer(w[3], 0, 32767, &b) ||
          b <= a || !weightAt(4))
        return fail("expected: shot <name> <start> <end above start> [<weight>]");
      n->code = 1;
      n->shot = w[1];
      n->ops[1] = static_cast<std::int16_t>(a);
      n->ops[2] = static_cast<std::int16_t>(b);
      n->ops[3] = static_cast<std::int16_t>(weight);
      add(std::move(n));
    } else if (w[0] == "transition") {
      if (w.size() < 3 || w.size() > 4 || !integer(w[1], 0, 32767, &a) || !integer(w[2], 0, 32767, &b) ||
          !weightAt(3))
        return fail("expected: transition <id> <duration> [<weight>]");
      n->code = 0;
      n->ops[0] = static_cast<std::int16_t>(a);
      n->ops[1] = static_cast<std::int16_t>(b);
      n->ops[2] = static_cast<std::int16_t>(weight);
      add(std::move(n));
    } else if (w[0] == "empty") {
      n->code = 99;
      add(std::move(n));
    } else if (w[0] == "choice") {
      // Stays -1 when the word matches no kind or is missing, which the next test refuses.
      int k = -1;
      for (int i = 0; i < 8; ++i)
        if (w.size() >= 2 && w[1] == kChoiceKinds[i]) k = i;
      if (k < 0 || w.size() > 3 || !weightAt(2)) return fail("expected: choice <kind> [<weight>]");
      // "choice weighted 5" becomes code 102 with ops[0] = 5.
      n->code = 100u + static_cast<std::uint32_t>(k);
      n->ops[0] = static_cast<std::int16_t>(weight);
      // add runs before the push, so the choice is attached to its parent and not to itself.
      open.push_back(add(std::move(n)));
    } else {
      return fail("unknown statement " + w[0]);
    }
    return true;
  });
  if (!ok) return false;
  // Covers an unclosed choice as well, since endscript is refused while one is open.
  if (inScript) {
    *error = "scripts: the last script has no endscript";
    return false;
  }
  return true;
}

// Writes depth first. A transition or shot is its code and four 16-bit operands, an empty node is
// the code alone, and a choice is its code, weight and child count followed by the children. The
// child count lets a reader find where a choice ends without an end marker.
void writeNode(const Node& n, std::map<std::string, int>& strings, std::vector<std::uint8_t>& b) {
  put32(b, n.code);
  if (n.code == 0 || n.code == 1) {
    std::int16_t ops[4] = {n.ops[0], n.ops[1], n.ops[2], n.ops[3]};
    // The index goes into a copy, as the node is const. at() throws for an unknown name, so
    // collectShots must have visited the same trees first.
    if (n.code == 1) ops[0] = static_cast<std::int16_t>(strings.at(n.shot));
    for (std::int16_t v : ops) put16(b, static_cast<std::uint16_t>(v));
  } else if (n.code >= 100) {
    put16(b, static_cast<std::uint16_t>(n.ops[0]));
    put16(b, static_cast<std::uint16_t>(n.children.size()));
    for (const auto& c : n.children) writeNode(*c, strings, b);
  }
}

void collectShots(const Node& n, std::vector<std::string>& order, std::map<std::string, int>& strings) {
  // emplace adds a name once and reports whether it was new. Using order.size() as the index keeps
  // the map and the list in step: strings[name] is the name's position in order.
  if (n.code == 1 && strings.emplace(n.shot, static_cast<int>(order.size())).second) order.push_back(n.shot);
  for (const auto& c : n.children) collectShots(*c, order, strings);
}

// --- Shots ------------------------------------------------------------------------------

struct Actor {
  std::string name, body;
  long sideRule = 0, bindKind = 0, param = 0, kit = 0;
  bool absolute = false, carrier = false;
  float x = 0.0f, z = 0.0f, heading = 0.0f;
  // Cards and cues, in source order.
  std::vector<AlProperty> events;
};

struct Shot {
  std::string name;
  // Becomes the segment length of each actor; parsing limits it to 32767 so that it fits 16 bits.
  long frames = 0;
  std::vector<Actor> actors;
  std::vector<AlCameraKey> camera;
  // Set by ball, kick, hold, bone and contact lines alike, so any one of them is enough to give
  // the shot a ball entry; without a ball line it is placed at zero.
  bool hasBall = false;
  // x, y, z and heading.
  float ball[4] = {};
  std::vector<AlBallKey> kicks;
  std::vector<AlProperty> ballEvents;
  std::vector<std::pair<std::string, std::string>> settings;  // word, text
};

// Wraps a body that is already encoded; the id and the time stay outside those bytes.
AlProperty raw(std::uint16_t id, std::int16_t time, const std::vector<std::uint8_t>& body) {
  AlProperty p;
  p.id = id;
  p.time = time;
  p.body = body;
  return p;
}

// Fills the last Shot in *shots between "shot" and "endshot". Card and cue lines attach to the
// actor named most recently, so their place in the text matters.
bool parseShots(const std::string& text, std::vector<Shot>* shots, std::string* error) {
  bool inShot = false;
  const bool ok = forEachStatement(text, "shots", error, [&](const std::vector<std::string>& w, const std::string&,
                                                             int, const StatementFail& fail) {
    std::vector<double> v;
    // Reads count words starting at word from into v, which is indexed from 0 again: numbers(5, 3)
    // puts w[5] in v[0]. A short line fails before any word is read, and v is complete only when
    // this returns true.
    auto numbers = [&](std::size_t from, std::size_t count) {
      v.clear();
      if (w.size() < from + count) return false;
      for (std::size_t i = from; i < from + count; ++i) {
        double d;
        if (!number(w[i], &d)) return false;
        v.push_back(d);
      }
      return true;
    };
    long a = 0;
    if (w[0] == "shot") {
      if (inShot) return fail("a shot inside a shot");
      if (w.size() != 3 || !integer(w[2], 1, 32767, &a)) return fail("expected: shot <name> <frames>");
      if (w[1].size() > 24) return fail("shot name longer than 24 characters");
      // The name becomes the shot's member name in the outer archive and the key writeShotArchive
      // searches by.
      for (const Shot& s : *shots)
        if (s.name == w[1]) return fail("shot listed twice: " + w[1]);
      Shot s;
      s.name = w[1];
      s.frames = a;
      shots->push_back(s);
      inShot = true;
      return true;
    }
    if (!inShot) return fail("a statement outside a shot");
    Shot& s = shots->back();
    if (w[0] == "endshot") {
      inShot = false;
      return true;
    }
    if (w[0] == "actor") {
      Actor act;
      // Word 4 is the body's name, so the numeric run starts at word 5.
      if (w.size() < 8 || !integer(w[2], 0, 4, &act.sideRule) || !integer(w[3], 0, 11, &act.bindKind) ||
          !numbers(5, 3))
        return fail("expected: actor <name> <side rule> <binding kind> <body> <x> <z> <heading> [options]");
      act.name = w[1];
      act.body = w[4];
      if (act.name.size() > 31) return fail("actor name longer than 31 characters");
      bool known = false;
      // Checked during parsing so that the error belongs to this statement; the animation itself
      // is fetched later in shotViv.
      for (const std::string& b : cutsceneBodyNames()) known = known || b == act.body;
      if (!known) return fail("no cut-scene body animation " + act.body);
      act.x = static_cast<float>(v[0]);
      act.z = static_cast<float>(v[1]);
      act.heading = static_cast<float>(v[2]);
      // Options may come in any order. kit and param use up the following word, hence the extra
      // ++i; a missing or out-of-range value drops through to the unknown option error.
      for (std::size_t i = 8; i < w.size(); ++i) {
        if (w[i] == "absolute") {
          act.absolute = true;
        } else if (w[i] == "carrier") {
          act.carrier = true;
        } else if (w[i] == "kit" && i + 1 < w.size() && integer(w[i + 1], 0, 2, &act.kit)) {
          ++i;
        } else if (w[i] == "param" && i + 1 < w.size() && integer(w[i + 1], -100000, 100000, &act.param)) {
          ++i;
        } else {
          return fail("unknown actor option " + w[i]);
        }
      }
      // Tested before the push: the 25th actor is accepted, the 26th refused.
      if (s.actors.size() >= 25) return fail("more than 25 actors in a shot");
      s.actors.push_back(act);
      return true;
    }
    if (w[0] == "card" || w[0] == "cue") {
      if (s.actors.empty()) return fail(w[0] + " before any actor");
      std::vector<std::uint8_t> body;
      long frame = 0;
      if (w[0] == "card") {
        long duration = 0, hand = 0;
        if (w.size() != 5 || !integer(w[1], 0, 32767, &frame) || (w[2] != "red" && w[2] != "yellow") ||
            !integer(w[3], 0, 100000, &duration) || !integer(w[4], 0, 1, &hand))
          return fail("expected: card <frame> <red|yellow> <duration> <hand 0|1>");
        put16(body, w[2] == "red" ? 0 : 1);
        put32(body, static_cast<std::uint32_t>(duration));
        put32(body, static_cast<std::uint32_t>(hand));
        s.actors.back().events.push_back(raw(36, static_cast<std::int16_t>(frame), body));
      } else {
        long type = 0, argument = 0, w1 = 0, w2 = 0;
        // The two extra words come as a pair or not at all, and are written as 0 when absent, so
        // the body keeps one size.
        if ((w.size() != 4 && w.size() != 6) || !integer(w[1], 0, 32767, &frame) || !integer(w[2], 0, 7, &type) ||
            !integer(w[3], -100000, 100000, &argument) ||
            (w.size() == 6 && (!integer(w[4], -100000, 100000, &w1) || !integer(w[5], -100000, 100000, &w2))))
          return fail("expected: cue <frame> <type 0-7> <argument> [<word> <word>]");
        put16(body, static_cast<std::uint32_t>(type));
        put32(body, static_cast<std::uint32_t>(argument));
        put32(body, static_cast<std::uint32_t>(w1));
        put32(body, static_cast<std::uint32_t>(w2));
        put32(body, 0);
        s.actors.back().events.push_back(raw(37, static_cast<std::int16_t>(frame), body));
      }
      return true;
    }
    if (w[0] == "camera") {
      if (!numbers(1, 8) || v[0] < 0 || v[0] > 32767) return fail("expected: camera <frame> <eye x y z> <target x y z> <fov> [cut]");
      const bool cut = w.size() == 10 && w[9] == "cut";
      if (w.size() != 9 && !cut) return fail("expected: camera <frame> <eye x y z> <target x y z> <fov> [cut]");
      // One line becomes eight keys at the same time, one per channel: 0 to 2 the eye, 3 to 5 the
      // target, 6 the field of view and 7 a constant 0. "camera 30 1 2 3 0 0 0 45" gives channel 1
      // the value 2 and channel 6 the value 45.
      for (int ch = 0; ch < 8; ++ch) {
        AlCameraKey k;
        k.time = static_cast<std::uint16_t>(v[0]);
        k.channel = static_cast<std::uint16_t>(ch);
        k.eventFlag = cut ? 1 : 0;
        const float value = ch < 7 ? static_cast<float>(v[1 + ch]) : 0.0f;
        k.arriving = k.leaving = value;
        s.camera.push_back(k);
      }
      return true;
    }
    if (w[0] == "ball") {
      // Takes three or four numbers. Without a heading, ball[3] keeps what it held, 0 unless an
      // earlier ball line set it.
      if (w.size() < 4 || w.size() > 5 || !numbers(1, w.size() - 1)) return fail("expected: ball <x> <y> <z> [<heading>]");
      s.hasBall = true;
      for (std::size_t i = 0; i < v.size(); ++i) s.ball[i] = static_cast<float>(v[i]);
      return true;
    }
    if (w[0] == "kick") {
      const bool ground = w.size() == 7 && w[6] == "ground";
      // Only the arrival needs the upper limit, since the start may not exceed it. Both are cut to
      // whole frames: 12.7 is stored as 12.
      if ((w.size() != 6 && !ground) || !numbers(1, 5) || v[0] < 0 || v[1] < v[0] || v[1] > 65535)
        return fail("expected: kick <frame> <arrival not before it> <distance> <heading> <height> [ground]");
      AlBallKey k;
      k.time = static_cast<std::uint16_t>(v[0]);
      k.arrival = static_cast<std::uint16_t>(v[1]);
      k.distance = static_cast<float>(v[2]);
      k.direction = static_cast<float>(v[3]);
      k.height = static_cast<float>(v[4]);
      k.path = ground ? 1 : 0;
      s.kicks.push_back(k);
      s.hasBall = true;
      return true;
    }
    if (w[0] == "hold") {
      if (w.size() != 3 || !numbers(1, 2) || v[0] < 0 || v[1] < v[0] || v[1] > 32767)
        return fail("expected: hold <from> <to>");
      std::vector<std::uint8_t> body;
      // The body carries the end frame; the start is the property's time.
      put16(body, static_cast<std::uint32_t>(v[1]));
      s.ballEvents.push_back(raw(50, static_cast<std::int16_t>(v[0]), body));
      s.hasBall = true;
      return true;
    }
    if (w[0] == "bone") {
      if (w.size() != 7 || !numbers(1, 6) || (v[0] != 53 && v[0] != 54) || v[1] < 0 || v[2] < v[1] || v[2] > 32767)
        return fail("expected: bone <53|54> <from> <to> <offset x> <offset y> <angle>");
      std::vector<std::uint8_t> body;
      put16(body, static_cast<std::uint32_t>(v[2]));
      // Fixed point with 1024 steps to the unit: 0.5 is stored as 512.
      const auto ox = static_cast<std::int16_t>(std::lround(v[3] * 1024.0));
      const auto oy = static_cast<std::int16_t>(std::lround(v[4] * 1024.0));
      // x goes in the low half, y in the high half. The casts through uint16_t stop a negative x
      // from spreading its sign bits over y: -0.5 is -512, which goes in as 0xFE00.
      put32(body, static_cast<std::uint16_t>(ox) | static_cast<std::uint32_t>(static_cast<std::uint16_t>(oy)) << 16);
      put32(body, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v[5] * 1024.0))));
      s.ballEvents.push_back(raw(static_cast<std::uint16_t>(v[0]), static_cast<std::int16_t>(v[1]), body));
      s.hasBall = true;
      return true;
    }
    if (w[0] == "contact") {
      if (w.size() != 12 || !numbers(1, 11) || (v[0] != 51 && v[0] != 52) || v[1] < 0 || v[1] > 32767)
        return fail("expected: contact <51|52> <frame> <nx ny nz> <ux uy uz> <dt> <restitution> <friction>");
      std::vector<std::uint8_t> body;
      // v[0] and v[1] are the id and the frame, so the nine floats of the body start at v[2].
      for (int i = 2; i < 11; ++i) putF(body, static_cast<float>(v[i]));
      put32(body, 0);
      put32(body, 0);
      s.ballEvents.push_back(raw(static_cast<std::uint16_t>(v[0]), static_cast<std::int16_t>(v[1]), body));
      s.hasBall = true;
      return true;
    }
    if (w[0] == "set") {
      if (w.size() < 3) return fail("expected: set <word> <values...>");
      std::string values;
      for (std::size_t i = 2; i < w.size(); ++i) {
        double d;
        if (!number(w[i], &d)) return fail("settings hold numbers only: " + w[i]);
        // Keeps the spelling of the source and adds single spaces: "set word 1 2.50" stores "1
        // 2.50" and a newline.
        values += (i > 2 ? " " : "") + w[i];
      }
      s.settings.emplace_back(w[1], values + "\n");
      return true;
    }
    return fail("unknown statement " + w[0]);
  });
  if (!ok) return false;
  if (inShot) {
    *error = "shots: the last shot has no endshot";
    return false;
  }
  return true;
}

// Builds the entries in a fixed order: the actors, then the ball if there is one, then the camera
// if it has keys.
bool shotBank(const Shot& s, std::vector<std::uint8_t>* out, std::string* error) {
  AlBank bank;
  for (std::size_t i = 0; i < s.actors.size(); ++i) {
    const Actor& a = s.actors[i];
    AlEntry e;
    e.type = 1;
    // Uses the actor's index, not its name, so two actors with the same name still get distinct
    // entries.
    e.name = s.name + "_" + std::to_string(i);
    AlSegment seg;
    seg.animation = a.body;
    seg.length = static_cast<std::int16_t>(s.frames);
    e.segments.push_back(seg);
    e.placement.x = a.x;
    e.placement.z = a.z;
    e.placement.heading = a.heading;
    // The actor's name in the data block; its rules in the property.
    const std::uint32_t at = static_cast<std::uint32_t>(bank.data.size());
    // Appended after its offset was taken, then ended with a zero and padded to a multiple of 4. A
    // six-letter name takes 8 bytes, so the next actor's name starts 8 further on.
    for (char c : a.name) bank.data.push_back(static_cast<std::uint8_t>(c));
    bank.data.push_back(0);
    while (bank.data.size() % 4) bank.data.push_back(0);
    std::vector<AlProperty> props;
    // Carries the name as an offset into the data block, followed by the rules that go with it.
    props.push_back(AlProperty::Words(34, 0,
                                      {at, static_cast<std::uint32_t>(a.sideRule), static_cast<std::uint32_t>(a.bindKind),
                                       static_cast<std::uint32_t>(a.param)}));
    // The kit, 0 to 2, sits in the low byte with the two flags above it: kit 2 with carrier is
    // 0x202.
    props.push_back(AlProperty::Words(
        35, 0, {static_cast<std::uint32_t>(a.kit) | (a.absolute ? 0x100u : 0u) | (a.carrier ? 0x200u : 0u)}));
    for (const AlProperty& p : a.events) props.push_back(p);
    e.properties = props;
    bank.entries.push_back(e);
  }
  if (s.hasBall) {
    AlEntry e;
    e.type = 2;
    e.name = s.name + "_BALL";
    e.placement.x = s.ball[0];
    e.placement.y = s.ball[1];
    e.placement.z = s.ball[2];
    e.placement.heading = s.ball[3];
    e.ballKeys = s.kicks;
    e.ballEvents = s.ballEvents;
    bank.entries.push_back(e);
  }
  if (!s.camera.empty()) {
    AlEntry e;
    e.type = 7;
    e.name = s.name + "_CAMERA";
    e.cameraKeys = s.camera;
    bank.entries.push_back(e);
  }
  std::string why;
  if (!writeAnimlist(bank, out, &why)) {
    *error = "shot " + s.name + ": " + why;
    return false;
  }
  return true;
}

// Packs the bank first, then the body animations, then one text member per setting.
bool shotViv(const Shot& s, std::vector<std::uint8_t>* out, std::string* error) {
  std::vector<BigMember> members;
  BigMember bnk{s.name + ".bnk", {}};
  if (!shotBank(s, &bnk.bytes, error)) return false;
  members.push_back(bnk);
  // The body animations the actors play, each once.
  for (std::size_t i = 0; i < s.actors.size(); ++i) {
    // Looks back through the earlier actors, so a body is packed at its first use. With 25 actors
    // at most, the repeated scan stays short.
    bool earlier = false;
    for (std::size_t k = 0; k < i; ++k) earlier = earlier || s.actors[k].body == s.actors[i].body;
    if (earlier) continue;
    BigMember body{s.actors[i].body, {}};
    if (!cutsceneBody(body.name, &body.bytes, error)) return false;
    members.push_back(std::move(body));
  }
  for (const auto& [word, values] : s.settings)
    members.push_back({s.name + "." + word + ".set", std::vector<std::uint8_t>(values.begin(), values.end())});
  BigOptions options;
  return writeBig(options, members, out, error);
}

}  // namespace

// The image is a header of four 16-bit words, then each script's six-word head with its token
// stream, then the zero-terminated strings in index order.
bool writeScriptLibrary(const std::string& text, std::vector<std::uint8_t>* out, std::string* error) {
  std::vector<Script> scripts;
  if (!parseScripts(text, &scripts, error)) return false;
  if (scripts.size() > 256) {
    *error = "scripts: more than 256 scripts";
    return false;
  }
  std::vector<std::string> order;
  std::map<std::string, int> strings;
  // Script names enter the table before shot names, and a shot with the same name as a script
  // shares its index. The table must be complete before the first writeNode call.
  for (const Script& s : scripts)
    if (strings.emplace(s.name, static_cast<int>(order.size())).second) order.push_back(s.name);
  for (const Script& s : scripts)
    for (const auto& r : s.roots) collectShots(*r, order, strings);
  out->clear();
  put16(*out, 0);
  put16(*out, static_cast<std::uint32_t>(scripts.size()));
  put16(*out, static_cast<std::uint32_t>(order.size()));
  put16(*out, 0);
  for (const Script& s : scripts) {
    // Built apart because its length is written in front of it.
    std::vector<std::uint8_t> stream;
    for (const auto& r : s.roots) writeNode(*r, strings, stream);
    // Keeps the length within a positive signed 16-bit value.
    if (stream.size() > 32767) {
      *error = "script " + s.name + ": token stream larger than 32767 bytes";
      return false;
    }
    put16(*out, static_cast<std::uint32_t>(strings.at(s.name)));
    put16(*out, static_cast<std::uint16_t>(s.tag));
    put16(*out, static_cast<std::uint16_t>(s.kind));
    put16(*out, static_cast<std::uint16_t>(s.key));
    put16(*out, static_cast<std::uint32_t>(s.roots.size()));
    put16(*out, static_cast<std::uint32_t>(stream.size()));
    out->insert(out->end(), stream.begin(), stream.end());
  }
  for (const std::string& s : order) {
    out->insert(out->end(), s.begin(), s.end());
    out->push_back(0);
  }
  return true;
}

bool writeShotArchives(const std::string& text, std::vector<std::uint8_t>* out, std::string* error) {
  std::vector<Shot> shots;
  if (!parseShots(text, &shots, error)) return false;
  std::vector<BigMember> members;
  for (const Shot& s : shots) {
    // Each shot is a complete archive in its own right, stored as one member of the outer one.
    BigMember m{s.name + ".viv", {}};
    if (!shotViv(s, &m.bytes, error)) return false;
    members.push_back(std::move(m));
  }
  BigOptions options;
  return writeBig(options, members, out, error);
}

bool writeShotArchive(const std::string& text, const std::string& shot, std::vector<std::uint8_t>* out,
                      std::string* error) {
  std::vector<Shot> shots;
  // The whole text is parsed, so a mistake in another shot also makes this call fail.
  if (!parseShots(text, &shots, error)) return false;
  for (const Shot& s : shots)
    if (s.name == shot) return shotViv(s, out, error);
  *error = "no shot " + shot;
  return false;
}

bool buildCutsceneData(const std::string& sourceFolder, const std::string& dataFolder, std::string* error,
                       std::vector<std::string>* written) {
  std::vector<std::uint8_t> scripts, shots, bin, big;
  const std::string from = sourceFolder + "/present/cutscenes/";
  // A source folder without cut-scenes (a test's) writes none.
  if (!std::filesystem::exists(from + "scripts.txt")) return true;
  if (!readFile(from + "scripts.txt", &scripts, error) || !readFile(from + "shots.txt", &shots, error)) return false;
  // Both results are compiled in memory before either file is written, so an error in the sources
  // leaves the existing files alone. If the second write fails, the first file has already been
  // replaced.
  if (!writeScriptLibrary(std::string(scripts.begin(), scripts.end()), &bin, error)) return false;
  if (!writeShotArchives(std::string(shots.begin(), shots.end()), &big, error)) return false;
  const std::string binPath = dataFolder + "/cmn/be/script.bin";
  const std::string bigPath = dataFolder + "/cmn/be/script.big";
  if (!writeFile(binPath, bin, error) || !writeFile(bigPath, big, error)) return false;
  // Optional: the caller may pass null. The paths are added after both writes have succeeded.
  if (written) {
    written->push_back(binPath);
    written->push_back(bigPath);
  }
  return true;
}

}  // namespace tools
