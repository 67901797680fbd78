/*
 * Turns a line-based text source of runs, one-player icons and formations into four binary members
 * packed in one archive. Parsing fills a TacticsIconSet and checks each line on its own; names and
 * references that cross blocks are checked later, when the members are written, so a block may use
 * a run defined further down. Writing works out each step's x from the column of the player who
 * runs it, so one run gives different bytes in different columns. The one-player icons come first,
 * then the formations, and both mark the same permission grid, which is written last. A separate
 * routine builds a small debug file with the same tag, name and count helpers.
 */
#include "tools/tacicon_writer.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "teamai/tacicon_format.h"
#include "tools/big_writer.h"
#include "tools/byte_out.h"
#include "tools/fileutil.h"

namespace tools {
namespace {

// Reads one float and then tries to read one more character, so trailing text such as the "x" in
// "1.5x" is refused. An empty text fails as well, and a failure leaves *out untouched.
bool number(const std::string& text, float* out) {
  std::istringstream in(text);
  float v = 0.0f;
  char rest = 0;
  if (!(in >> v) || (in >> rest)) return false;
  *out = v;
  return true;
}

// Goes through the float reader and refuses a fraction: "3" and "3.0" both give 3, while "2.5"
// fails.
bool integer(const std::string& text, std::int32_t* out) {
  float v = 0.0f;
  if (!number(text, &v) || v != static_cast<float>(static_cast<std::int32_t>(v))) return false;
  *out = static_cast<std::int32_t>(v);
  return true;
}

// Reads a step's x as a plain number from 0 to 1, or as a prefix with a signed offset that
// tacticsIconStepX later applies to the player's lane. "lane" may stand alone with offset 0, but
// "in" and "out" need an offset, as in "in+0.1".
bool parseX(const std::string& text, TacticsIconStepSource* s) {
  for (auto [prefix, kind] : {std::pair<const char*, int>{"lane", 1}, {"in", 2}, {"out", 3}}) {
    const std::string p(prefix);
    if (text.compare(0, p.size(), p) != 0) continue;
    const std::string rest = text.substr(p.size());
    s->xKind = kind;
    s->x = 0.0f;
    if (rest.empty()) return kind == 1;
    // The sign is required, so "lane0.1" is refused while "lane+0.1" and "lane-0.1" are read with
    // their sign.
    return (rest[0] == '+' || rest[0] == '-') && number(rest, &s->x);
  }
  s->xKind = 0;
  return number(text, &s->x) && s->x >= 0.0f && s->x <= 1.0f;
}

// The position in the list is the mode value that putStep writes to the file, so reordering the
// names changes the output.
bool parseMode(const std::string& text, std::int32_t* mode) {
  static const char* const kModes[] = {"advance", "when", "end", "hold", "stay"};
  for (std::int32_t i = 0; i < 5; ++i)
    if (text == kModes[i]) {
      *mode = i;
      return true;
    }
  return false;
}

// Accepts three shapes: key=number, a bare flag, and partner=@P/S. A valued key without '=' and a
// flag with '=' both fall through to the final refusal.
bool parseCondition(const std::string& text, TacticsIconConditionSource* c) {
  const std::size_t eq = text.find('=');
  const std::string key = text.substr(0, eq), value = eq == std::string::npos ? "" : text.substr(eq + 1);
  static const std::map<std::string, std::int32_t> kValued = {{"ball", TACICON_COND_BALL_APPROACH},
                                                              {"line", TACICON_COND_BALL_LINE},
                                                              {"timer", TACICON_COND_TIMER},
                                                              {"noback", TACICON_COND_NO_DROP_BACK}};
  static const std::map<std::string, std::int32_t> kFlags = {{"nohold", TACICON_COND_NOT_HOLDING},
                                                             {"endonball", TACICON_COND_END_ON_BALL},
                                                             {"first", TACICON_COND_FIRST_STEP},
                                                             {"onside", TACICON_COND_ONSIDE},
                                                             {"fixed", TACICON_COND_FIXED_SPEED}};
  if (auto it = kValued.find(key); it != kValued.end() && eq != std::string::npos) {
    c->type = it->second;
    return number(value, &c->value);
  }
  if (auto it = kFlags.find(key); it != kFlags.end() && eq == std::string::npos) {
    c->type = it->second;
    return true;
  }
  if (key == "partner" && value.size() > 1 && value[0] == '@') {
    // For "partner=@1/2" the value is "@1/2" with the slash at index 2, which gives participant 1
    // and step 2, both counted from 0. Three is the largest combination, hence the limit on the
    // participant; checkCombo later tests both numbers against the combination in use.
    const std::size_t slash = value.find('/');
    c->type = TACICON_COND_PARTNER;
    return slash != std::string::npos && integer(value.substr(1, slash - 1), &c->participant) &&
           integer(value.substr(slash + 1), &c->step) && c->participant >= 0 && c->participant < 3 && c->step >= 0;
  }
  return false;
}

// A column listed twice passes here and is caught by the parser when it adds the columns to the
// icon. An empty part, as in "1,,2", fails because it is not a number.
bool parseColumns(const std::string& text, std::vector<std::int32_t>* out) {
  out->clear();
  if (text == "all") {
    for (std::int32_t c = 0; c < TACICON_COLUMNS; ++c) out->push_back(c);
    return true;
  }
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    std::int32_t c = 0;
    if (!integer(part, &c) || c < 0 || c >= TACICON_COLUMNS) return false;
    out->push_back(c);
  }
  return !out->empty();
}

// Splits at the first two colons: "3:12:wide" gives column 3, icon id 12 and run "wide", and
// further colons would belong to the run name. Ids stay below 128 because the tables hold them in
// signed bytes, where -1 means no icon.
bool parseParticipant(const std::string& text, TacticsIconParticipantSource* p) {
  const std::size_t a = text.find(':'), b = a == std::string::npos ? a : text.find(':', a + 1);
  if (b == std::string::npos) return false;
  p->run = text.substr(b + 1);
  return integer(text.substr(0, a), &p->column) && integer(text.substr(a + 1, b - a - 1), &p->iconId) &&
         p->column >= 0 && p->column < TACICON_COLUMNS && p->iconId >= 0 && p->iconId < 128 && !p->run.empty();
}

// Three formation names are too long for the name field and go into the file in a shorter form;
// other names pass unchanged. The length check, the duplicate check and the writers must all use
// the mapped name.
std::string fileName(const std::string& name) {
  if (name == "4_1_2_1_2N") return "4_D_2N";
  if (name == "4_1_2_1_2A") return "4_D_2A";
  if (name == "4_1_2_1_2D") return "4_D_2D";
  return name;
}

// Copies exactly TACICON_TAG bytes with no terminator, so the text passed in must be at least that
// long.
void putTag(std::vector<std::uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + TACICON_TAG); }
// Writes one signed byte followed by three zero bytes, so 3 becomes 03 00 00 00. Only the low byte
// of n survives: 200 would read back as -56, which is why the limits elsewhere stop at 127.
void putCount(std::vector<std::uint8_t>& b, std::int32_t n) {
  b.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(n)));
  b.insert(b.end(), 3, 0);
}
// Fills the fixed-width field with spaces; a longer name would be cut to the width.
void putName(std::vector<std::uint8_t>& b, const std::string& name) {
  std::string padded = name;
  padded.resize(TACICON_NAME, ' ');
  b.insert(b.end(), padded.begin(), padded.end());
}

// A step item "PINT" + record for a player in column; partners resolve to
// the combination's columns.
void putStep(std::vector<std::uint8_t>& b, const TacticsIconStepSource& s, std::int32_t column,
             const std::vector<TacticsIconParticipantSource>* combo) {
  putTag(b, "PINT");
  // The x is resolved here for the given column, so the file holds finished positions and no trace
  // of the lane, in or out form.
  putF(b, tacticsIconStepX(s, column));
  putF(b, s.z);
  put32(b, static_cast<std::uint32_t>(s.mode));
  put32(b, static_cast<std::uint32_t>(s.conditions.size()));
  for (const TacticsIconConditionSource& c : s.conditions) {
    put32(b, static_cast<std::uint32_t>(c.type));
    if (c.type == TACICON_COND_PARTNER) {
      // The source names a partner by its place in the combination, while the file wants that
      // partner's column. The index is in range because checkCombo has run first; one-player icons
      // pass no combination, and their writer refuses partner conditions before reaching this
      // point.
      const std::int32_t partner = combo ? (*combo)[static_cast<std::size_t>(c.participant)].column : -1;
      put16(b, static_cast<std::uint32_t>(partner));
      put16(b, static_cast<std::uint32_t>(c.step));
    } else {
      putF(b, c.value);
    }
  }
}

// Returns a pointer into set.runs, which is valid only until that vector changes, or null when no
// run has the name.
const TacticsIconRunSource* findRun(const TacticsIconSet& set, const std::string& name) {
  for (const TacticsIconRunSource& r : set.runs)
    if (r.name == name) return &r;
  return nullptr;
}

// The table a combination writes: per column the icon id, or -1.
std::vector<std::int8_t> comboTable(const TacticsIconComboSource& c) {
  // Starts at -1 in each column and sets one byte per participant. Two participants in one column
  // would overwrite each other, so checkCombo refuses that before a table is built.
  std::vector<std::int8_t> t(TACICON_COLUMNS, -1);
  for (const TacticsIconParticipantSource& m : c.members) t[static_cast<std::size_t>(m.column)] = static_cast<std::int8_t>(m.iconId);
  return t;
}

// The reader takes the first table of the group whose byte at every
// participant's column is one of the participants' ids.
bool readAs(const std::vector<std::int8_t>& table, const TacticsIconComboSource& c) {
  // Ids are matched as a set, not column by column. With an earlier pair 1:4 and 3:7, a later pair
  // 1:7 and 3:4 finds bytes 4 and 7 in its columns, both among its own ids, so the reader would
  // stop at the earlier table. Had the later pair used column 5 instead of 3, it would find -1
  // there and not match.
  for (const TacticsIconParticipantSource& m : c.members) {
    const std::int8_t b = table[static_cast<std::size_t>(m.column)];
    bool held = false;
    for (const TacticsIconParticipantSource& o : c.members) held = held || (b >= 0 && b == o.iconId);
    if (!held) return false;
  }
  return true;
}

// Checks what the parser could not, since it needs the complete set: the runs, the icon ids and
// the partner waits of one combination. The writers rely on it to use run pointers and participant
// indexes without testing them again. Each failing return sets *why and then yields false through
// the comma operator.
bool checkCombo(const TacticsIconSet& set, const TacticsIconComboSource& c, std::size_t icons, std::string* why) {
  std::set<std::int32_t> columns, ids;
  for (const TacticsIconParticipantSource& m : c.members) {
    if (!columns.insert(m.column).second) return *why = "a combination names a column twice", false;
    if (!ids.insert(m.iconId).second) return *why = "a combination names an icon id twice", false;
    if (static_cast<std::size_t>(m.iconId) >= icons)
      return *why = "icon id " + std::to_string(m.iconId) + " has no one-player icon", false;
    const TacticsIconRunSource* run = findRun(set, m.run);
    if (!run) return *why = "unknown run " + m.run, false;
    for (const TacticsIconStepSource& s : run->steps)
      for (const TacticsIconConditionSource& k : s.conditions) {
        if (k.type != TACICON_COND_PARTNER) continue;
        if (static_cast<std::size_t>(k.participant) >= c.members.size())
          return *why = "run " + m.run + " waits for a participant the combination does not have", false;
        const TacticsIconParticipantSource& partner = c.members[static_cast<std::size_t>(k.participant)];
        // An unknown partner run leaves this null and skips the step test; the outer loop reports
        // it as an unknown run when it reaches that participant.
        const TacticsIconRunSource* other = findRun(set, partner.run);
        if (&partner == &m) return *why = "run " + m.run + " waits for itself", false;
        if (other && static_cast<std::size_t>(k.step) >= other->steps.size())
          return *why = "run " + m.run + " waits for a step its partner's run does not have", false;
      }
  }
  return true;
}

}  // namespace

// The lanes repeat every five columns at 0.1, 0.3, 0.5, 0.7 and 0.9. Column 8 has lane 0.7, so
// "in+0.1" gives 0.6 and "out+0.1" gives 0.8. In the middle lane the direction is 0, so in and out
// have no effect. An absolute x returns early and skips the clamp.
float tacticsIconStepX(const TacticsIconStepSource& step, std::int32_t column) {
  if (step.xKind == 0) return step.x;
  const float lane = 0.1f + 0.2f * static_cast<float>(column % 5);
  float x = lane;
  const float toMiddle = lane < 0.5f ? 1.0f : (lane > 0.5f ? -1.0f : 0.0f);
  if (step.xKind == 1) x = lane + step.x;
  if (step.xKind == 2) x = lane + toMiddle * step.x;
  if (step.xKind == 3) x = lane - toMiddle * step.x;
  // Keeps a relative x off the edges: column 4 with "out+0.1" comes to 1.0 and is held at 0.95.
  return std::clamp(x, 0.05f, 0.95f);
}

// Walks the text with one open block at a time; lines inside a block go to the last element of the
// matching vector. Entries are added to *set without clearing it, so it should arrive empty, and
// after a failure it holds what was read so far.
bool parseTacticsIconSource(const std::string& text, const std::string& where, TacticsIconSet* set,
                            std::string* error) {
  std::istringstream lines(text);
  std::string line;
  int lineNo = 0;
  enum { kTop, kRun, kSingle, kFormation } block = kTop;
  // Captures by reference, so the message carries the number of the line being read at the time of
  // the call.
  auto fail = [&](const std::string& why) {
    *error = where + ":" + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (std::getline(lines, line)) {
    ++lineNo;
    if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty()) continue;
    // Handled before the switch because it closes any kind of block. Only a run is required to
    // have content at this point.
    if (w[0] == "end") {
      if (block == kTop) return fail("end without a block");
      if (block == kRun && set->runs.back().steps.empty()) return fail("run " + set->runs.back().name + " has no steps");
      block = kTop;
      continue;
    }
    switch (block) {
      case kTop:
        if (w[0] == "run" && w.size() == 2) {
          if (findRun(*set, w[1])) return fail("run " + w[1] + " defined twice");
          set->runs.push_back({w[1], {}});
          block = kRun;
        } else if (w[0] == "single" && w.size() == 2) {
          std::int32_t id = 0;
          // Ids must follow each other from 0 because an icon's position in the vector is its id,
          // both for lookups and in the written files.
          if (!integer(w[1], &id) || id != static_cast<std::int32_t>(set->singles.size()))
            return fail("expected single " + std::to_string(set->singles.size()) + " (ids in order from 0)");
          // The highest id is 126, so there are at most 127 icons and their number still fits the
          // signed byte of putCount.
          if (id >= 127) return fail("too many one-player icons");
          set->singles.emplace_back();
          block = kSingle;
        } else if (w[0] == "formation" && w.size() >= 2) {
          TacticsIconFormationSource f;
          f.names.assign(w.begin() + 1, w.end());
          f.line = lineNo;
          // The mapped name is measured, so "4_1_2_1_2N" passes with its ten characters because it
          // is written as "4_D_2N".
          for (const std::string& n : f.names)
            if (fileName(n).size() > static_cast<std::size_t>(TACICON_NAME))
              return fail("formation name " + n + " does not fit eight characters");
          set->formations.push_back(f);
          block = kFormation;
        } else {
          return fail("expected: run <name> | single <id> | formation <name> ...");
        }
        break;
      case kRun: {
        if (w[0] != "step" || w.size() < 4) return fail("expected: step <x> <z> <mode> [<condition> ...]");
        TacticsIconStepSource s;
        if (!parseX(w[1], &s)) return fail("bad x: " + w[1]);
        if (!number(w[2], &s.z)) return fail("bad z: " + w[2]);
        if (!parseMode(w[3], &s.mode)) return fail("bad mode: " + w[3] + " (advance, when, end, hold, stay)");
        for (std::size_t i = 4; i < w.size(); ++i) {
          TacticsIconConditionSource c;
          if (!parseCondition(w[i], &c)) return fail("bad condition: " + w[i]);
          s.conditions.push_back(c);
        }
        if (s.conditions.size() > 255) return fail("more than 255 conditions");
        set->runs.back().steps.push_back(s);
        break;
      }
      case kSingle: {
        std::vector<std::int32_t> columns;
        if (w[0] != "column" || w.size() != 3 || !parseColumns(w[1], &columns))
          return fail("expected: column <c>[,<c>...] | all <run>");
        // Each column is added before the next is tested, so a repeat is found within one line
        // ("1,1") as well as across lines, such as "all" followed by a single column.
        for (std::int32_t c : columns) {
          for (const auto& [known, run] : set->singles.back())
            if (known == c) return fail("column " + std::to_string(c) + " given twice");
          set->singles.back().emplace_back(c, w[2]);
        }
        break;
      }
      case kFormation: {
        // The keyword fixes the number of participants, and the line must hold exactly that many
        // words after it.
        const std::size_t n = w[0] == "pair" ? 2 : (w[0] == "triple" ? 3 : 0);
        if (n == 0 || w.size() != n + 1) return fail("expected: pair <c>:<id>:<run> x2 | triple <c>:<id>:<run> x3");
        TacticsIconComboSource c;
        c.line = lineNo;
        for (std::size_t i = 1; i <= n; ++i) {
          TacticsIconParticipantSource p;
          if (!parseParticipant(w[i], &p)) return fail("bad participant: " + w[i] + " (column:icon id:run)");
          c.members.push_back(p);
        }
        (n == 2 ? set->formations.back().pairs : set->formations.back().triples).push_back(c);
        break;
      }
    }
  }
  if (block != kTop) return fail("the last block has no end");
  return true;
}

// The outputs are cleared first and filled as the checks proceed, so after a failure they may hold
// partial data and must not be used.
bool writeTacticsIconMembers(const TacticsIconSet& set, std::vector<std::uint8_t>* single,
                             std::vector<std::uint8_t>* multi, std::vector<std::uint8_t>* relations,
                             std::vector<std::uint8_t>* permissions, std::string* error) {
  single->clear();
  multi->clear();
  relations->clear();
  permissions->clear();
  const std::size_t icons = set.singles.size();
  if (icons == 0) return *error = "no one-player icons", false;
  // One row per icon id and one flag per column, set both by the one-player icons and by the
  // combinations.
  std::vector<std::vector<std::uint8_t>> allowed(icons, std::vector<std::uint8_t>(TACICON_COLUMNS, 0));

  // "sicndata.bin": per icon its table, then one run record per column it has.
  for (std::size_t id = 0; id < icons; ++id) {
    // The table maps a column to the index of its run record, or -1. An icon given for columns 7
    // and 2 gets table[2] = 0 and table[7] = 1.
    std::vector<std::int8_t> table(TACICON_COLUMNS, -1);
    std::vector<std::uint8_t> records;
    std::int8_t next = 0;
    // Going through the columns in ascending order, whatever order the source has, keeps the
    // record order in step with the indexes in the table.
    for (std::int32_t column = 0; column < TACICON_COLUMNS; ++column)
      for (const auto& [c, name] : set.singles[id]) {
        if (c != column) continue;
        const TacticsIconRunSource* run = findRun(set, name);
        if (!run) return *error = "single " + std::to_string(id) + ": unknown run " + name, false;
        // A lone player has no combination to look a partner up in, so such a run can serve only
        // in pairs and triples.
        for (const TacticsIconStepSource& s : run->steps)
          for (const TacticsIconConditionSource& k : s.conditions)
            if (k.type == TACICON_COND_PARTNER)
              return *error = "single " + std::to_string(id) + ": run " + name + " waits for a partner", false;
        table[static_cast<std::size_t>(column)] = next++;
        allowed[id][static_cast<std::size_t>(column)] = 1;
        putTag(records, "POSI");
        putCount(records, static_cast<std::int32_t>(run->steps.size()));
        for (const TacticsIconStepSource& s : run->steps) putStep(records, s, column, nullptr);
      }
    putTag(*single, "ICON");
    single->insert(single->end(), table.begin(), table.end());
    single->insert(single->end(), records.begin(), records.end());
  }

  // "micndata.bin" and "iconrela.bin", per formation name.
  std::set<std::string> names;
  // Each formation block is checked once and then written once for every name it lists, so all its
  // names share the same combinations.
  for (const TacticsIconFormationSource& f : set.formations) {
    const std::string at = "formation line " + std::to_string(f.line) + ": ";
    if (set.requireGroups && (f.pairs.empty() || f.triples.empty()))
      return *error = at + "needs at least one pair and one triple", false;
    for (const auto* group : {&f.pairs, &f.triples})
      for (std::size_t i = 0; i < group->size(); ++i) {
        const TacticsIconComboSource& c = (*group)[i];
        std::string why;
        if (!checkCombo(set, c, icons, &why)) return *error = at + "line " + std::to_string(c.line) + ": " + why, false;
        // Compares only with earlier combinations of the same group, since the reader searches one
        // group and takes the first match. Source order therefore matters: swapping two lines can
        // change whether this test passes.
        for (std::size_t j = 0; j < i; ++j)
          if (readAs(comboTable((*group)[j]), c))
            return *error = at + "line " + std::to_string(c.line) + ": it would be read as the combination of line " +
                            std::to_string((*group)[j].line),
                   false;
        // A combination also grants its icon in that column, even where the one-player icon has no
        // run for it.
        for (const TacticsIconParticipantSource& m : c.members)
          allowed[static_cast<std::size_t>(m.iconId)][static_cast<std::size_t>(m.column)] = 1;
      }
    for (const std::string& dbName : f.names) {
      const std::string name = fileName(dbName);
      // Names are compared after mapping, so "4_1_2_1_2N" and "4_D_2N" clash, even across
      // formation blocks.
      if (!names.insert(name).second) return *error = at + name + " listed twice", false;
      putName(*multi, name);
      for (const auto* group : {&f.pairs, &f.triples}) {
        // An empty group leaves out its tag too, while the relations member still records a count
        // of 0 for it.
        if (group->empty()) continue;
        putTag(*multi, group == &f.pairs ? "DBLE" : "TRPL");
        for (const TacticsIconComboSource& c : *group) {
          const std::vector<std::int8_t> table = comboTable(c);
          putTag(*multi, "ICON");
          multi->insert(multi->end(), table.begin(), table.end());
          for (const TacticsIconParticipantSource& m : c.members) {
            // Not null, because checkCombo found this run above.
            const TacticsIconRunSource* run = findRun(set, m.run);
            putTag(*multi, "ACTI");
            putCount(*multi, m.iconId);
            putCount(*multi, static_cast<std::int32_t>(run->steps.size()));
            for (const TacticsIconStepSource& s : run->steps) putStep(*multi, s, m.column, &c.members);
          }
        }
      }
      if (f.pairs.size() > 127 || f.triples.size() > 127) return *error = at + "more than 127 combinations", false;
      // A formation's entry is its name, the two counts, then a column and icon id for each
      // participant, pairs first. With 2 pairs and 1 triple that makes 2*2 + 3 = 7 such entries,
      // so the counts are needed to find where the next name starts.
      putName(*relations, name);
      putCount(*relations, static_cast<std::int32_t>(f.pairs.size()));
      putCount(*relations, static_cast<std::int32_t>(f.triples.size()));
      for (const auto* group : {&f.pairs, &f.triples})
        for (const TacticsIconComboSource& c : *group)
          for (const TacticsIconParticipantSource& m : c.members) {
            put32(*relations, static_cast<std::uint32_t>(m.column));
            put32(*relations, static_cast<std::uint32_t>(m.iconId));
          }
    }
  }

  // "iconperm.bin": per icon id the columns that may take it.
  putCount(*permissions, static_cast<std::int32_t>(icons));
  // The rows carry no id of their own; their order gives it.
  for (const std::vector<std::uint8_t>& row : allowed) {
    putTag(*permissions, "ICON");
    permissions->insert(permissions->end(), row.begin(), row.end());
  }
  return true;
}

// The writer fills the members' byte vectors in place, so the addresses passed must match the
// names set above them.
bool writeTacticsIconArchive(const TacticsIconSet& set, std::vector<std::uint8_t>* out, std::string* error) {
  std::vector<BigMember> members(4);
  members[0].name = TACICON_SINGLE_MEMBER;
  members[1].name = TACICON_MULTI_MEMBER;
  members[2].name = TACICON_RELATION_MEMBER;
  members[3].name = TACICON_PERMISSION_MEMBER;
  if (!writeTacticsIconMembers(set, &members[0].bytes, &members[1].bytes, &members[2].bytes, &members[3].bytes,
                               error))
    return false;
  return writeBig(BigOptions{}, members, out, error);
}

// Reads, parses and writes in turn, stopping at the first failure. Parse errors already carry the
// source name and line, so only the writer's errors get the name added here.
bool buildTacticsIconArchive(const std::string& sourceFolder, const std::string& source,
                             std::vector<std::uint8_t>* out, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!readFile(sourceFolder + "/" + source, &bytes, error)) return false;
  TacticsIconSet set;
  if (!parseTacticsIconSource(std::string(bytes.begin(), bytes.end()), source, &set, error)) return false;
  std::string why;
  if (!writeTacticsIconArchive(set, out, &why)) {
    *error = source + ": " + why;
    return false;
  }
  return true;
}

// Expects four icons in the order of the tags. Names are mapped and padded as in the formation
// member, but an overlong one is cut instead of refused.
std::vector<std::uint8_t> writeTacticsIconDebugFile(const std::string& formation,
                                                    const TacticsIconDebugIcon icons[4]) {
  std::vector<std::uint8_t> b;
  putName(b, fileName(formation).substr(0, TACICON_NAME));
  static const char* const kTags[4] = {"UUUU", "RRRR", "DDDD", "LLLL"};
  for (int j = 0; j < 4; ++j) {
    putTag(b, kTags[j]);
    putCount(b, static_cast<std::int32_t>(icons[j].participants.size()));
    for (const auto& [position, id] : icons[j].participants) {
      std::string name = position;
      // Padded or cut to the width of a tag, so the entries have a fixed size and can be stepped
      // through by the count.
      name.resize(TACICON_TAG, ' ');
      b.insert(b.end(), name.begin(), name.end());
      putCount(b, id);
    }
  }
  return b;
}

}  // namespace tools
