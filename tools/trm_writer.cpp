/*
 * Compiles text sources into the binary competition scripts and career tables, and lists or checks
 * finished scripts. writeTrm looks at the first word to choose the writer. For a script,
 * ScriptBuilder gathers blocks and stages statement by statement, and its finish() encodes them
 * only at the end, when counts, slot limits and block offsets are known. The groups and knockout
 * statements expand into many stages linked by group numbers. Operation codes stand as plain
 * numbers here and have to agree with what TM::Script reads, which the dump and check commands go
 * through.
 */
#include "tools/trm_writer.h"

#include <cstdio>
#include <array>
#include <map>
#include <sstream>

#include "competitions/tm_calendar.h"
#include "competitions/tm_script.h"
#include "competitions/tm_teamselect.h"
#include "tools/fileutil.h"

namespace tools {

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Date {
  int day = 0, month = 0, year = 2003;  // day and month 0-based
};

// The %c after the day catches trailing text: "2003-08-16x" converts four items instead of three
// and is refused. The month is tested before monthLength uses it. 2003-08-16 becomes day 15, month
// 7, year 2003; *d is left alone on failure.
bool parseDate(const std::string& text, Date* d) {
  int y = 0, m = 0, dd = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%d%c", &y, &m, &dd, &tail) != 3) return false;
  if (y < 2003 || y > 2004 || m < 1 || m > 12 || dd < 1 || dd > TM::monthLength(m - 1, y)) return false;
  *d = {dd - 1, m - 1, y};
  return true;
}

// Steps the calendar one day at a time, so month ends and the leap day come from CalendarCursor.
// It moves forward only: n of 0 or less returns the same date.
Date addDays(Date d, int n) {
  TM::CalendarCursor c;
  c.set(d.day, d.month, d.year);
  for (int i = 0; i < n; ++i) c.step();
  return {c.day, c.month, c.year};
}

// The same numbering serves the weekday= check and the weekday byte of each match, so the two
// cannot disagree.
int weekdayOf(const Date& d) {
  TM::CalendarCursor c;
  c.set(d.day, d.month, d.year);
  return c.weekday();
}

// home and away are slot numbers within the stage, not team ids.
struct Entry {
  int home, away;
  Date date;
};

// ops holds operations already encoded, in source order. The other members wait for finish(): the
// triples because their count precedes them, the matches because their slots are compared with
// teams. teams stays -1 until it is set, so a stage with matches but no team count is refused.
struct StageSource {
  Bytes ops;
  int teams = -1;
  std::vector<Entry> matches;
  // Qualifier and source triples, written as one operation each.
  std::vector<std::array<int, 3>> qualifiers, sources;
};

struct BlockSource {
  Bytes header;
  std::vector<StageSource> stages;
};

// key=value words of a statement.
bool options(const std::vector<std::string>& w, std::size_t from, std::map<std::string, std::string>* out,
             std::string* bad) {
  // Splits at the first '=', so a later one belongs to the value; a word without a key is refused
  // and handed back in bad. When a key is repeated, the last value wins.
  for (std::size_t i = from; i < w.size(); ++i) {
    const std::size_t eq = w[i].find('=');
    if (eq == std::string::npos || eq == 0) {
      *bad = w[i];
      return false;
    }
    (*out)[w[i].substr(0, eq)] = w[i].substr(eq + 1);
  }
  return true;
}

// Empty text fails, which is how a missing option is noticed: reading an absent key from the
// option map yields an empty string. *out keeps its former value on failure.
bool number(const std::string& text, int lo, int hi, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != 0 || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

// Plays the teams by the circle method, so that each pair meets once per meeting. Four teams give
// the rounds 0-3 and 2-1, then 3-1 and 0-2, then 2-3 and 1-0. Five teams are handled as six, with
// slot 5 as the bye: five rounds of two matches, one team resting in each.
void roundRobin(StageSource* s, int n, int meetings, Date start, int every) {
  const int teams = n % 2 ? n + 1 : n;  // an odd count plays against a bye
  std::vector<int> ring(static_cast<std::size_t>(teams));
  for (int i = 0; i < teams; ++i) ring[static_cast<std::size_t>(i)] = i;
  int round = 0;
  // round runs on across the meetings, so the second meeting starts one interval after the first
  // one's last round. Four teams meeting twice every 14 days play their last round 70 days after
  // the start.
  for (int meet = 0; meet < meetings; ++meet) {
    for (int r = 0; r < teams - 1; ++r, ++round) {
      // The circle: slot teams-1 stays, the others turn one place a round.
      std::vector<int> at(static_cast<std::size_t>(teams));
      at[static_cast<std::size_t>(teams - 1)] = teams - 1;
      for (int i = 0; i < teams - 1; ++i) at[static_cast<std::size_t>(i)] = (i + r) % (teams - 1);
      const Date date = addDays(start, round * every);
      for (int k = 0; k < teams / 2; ++k) {
        int a = at[static_cast<std::size_t>(k)], b = at[static_cast<std::size_t>(teams - 1 - k)];
        // Pair 0 contains the fixed slot, which would otherwise always be away; swapping by round
        // alternates it. The other pairs swap by their place in the circle.
        if (k == 0 ? r % 2 == 1 : k % 2 == 1) std::swap(a, b);
        // Every second meeting is the return fixture with home and away exchanged.
        if (meet % 2 == 1) std::swap(a, b);
        // A slot at or above n is the bye, so its opponent has no match this round.
        if (a >= n || b >= n) continue;
        s->matches.push_back({a, b, date});
      }
    }
  }
}

// Works in two phases: statement() is called once per source line and adds to the last block or
// the open stage, then finish() encodes everything. stage_ points into the last block's stage
// vector, which may move its elements when it grows, so each place that adds a stage takes the
// pointer anew. Code added here must do the same.
class ScriptBuilder {
 public:
  bool statement(const std::vector<std::string>& w, const StatementFail& fail) {
    const std::string& op = w[0];
    if (op == "block") {
      int i = 0;
      if (w.size() != 2 || !number(w[1], 0, 255, &i)) return fail("expected: block <index>");
      if (i != static_cast<int>(blocks_.size())) return fail("blocks must come in index order from 0");
      blocks_.emplace_back();
      // A stage of the previous block must not receive this block's statements.
      stage_ = nullptr;
      return true;
    }
    if (blocks_.empty()) return fail("a statement before the first block");
    BlockSource& b = blocks_.back();
    if (op == "note") {
      int v = 0;
      if (w.size() != 2 || !number(w[1], 0, 255, &v)) return fail("expected: note <v>");
      // Notes go straight into the block header as operation 1 and its value, and so come before
      // the outcomes in the encoded block.
      b.header.insert(b.header.end(), {1, static_cast<std::uint8_t>(v)});
      return true;
    }
    if (op == "outcome") {
      int p = 0, c = 0, t = 0;
      if (w.size() != 4 || !number(w[1], 0, 255, &p) || !number(w[2], 0, 255, &c) || !number(w[3], 0, 255, &t))
        return fail("expected: outcome <position> <code> <type>");
      // Triples are collected per block and written by finish() as one operation, so the outcome
      // lines need not be adjacent.
      outcomes_[blocks_.size() - 1].push_back({static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(c),
                                               static_cast<std::uint8_t>(t)});
      if (outcomes_[blocks_.size() - 1].size() > 12) return fail("more than 12 outcome triples");
      return true;
    }
    if (op == "stage") {
      if (w.size() != 1) return fail("expected: stage");
      b.stages.emplace_back();
      stage_ = &b.stages.back();
      return true;
    }
    if (op == "end") {
      // With no stage open, stage operations are refused until the next "stage".
      stage_ = nullptr;
      return true;
    }
    // These two open and close stages of their own, so they need no "stage" before them, and they
    // leave none open behind them.
    if (op == "groups") return groups(w, fail);
    if (op == "knockout") return knockout(w, fail);
    if (!stage_) return fail("'" + op + "' outside a stage");
    return stageOp(w, fail);
  }

  // Encodes each block on its own first, since the offset table in front needs their lengths. out
  // is not touched until all blocks have passed their checks.
  bool finish(Bytes* out, std::string* error) {
    std::vector<Bytes> encoded;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      Bytes e = blocks_[i].header;
      // Indexing the map adds an empty list for a block without outcomes, which then writes no
      // operation 43.
      const auto& outcomes = outcomes_[i];
      if (!outcomes.empty()) {
        e.push_back(43);
        e.push_back(static_cast<std::uint8_t>(outcomes.size()));
        for (const auto& o : outcomes) e.insert(e.end(), o.begin(), o.end());
      }
      if (blocks_[i].stages.size() > TM::SCRIPT_MAX_STAGES) return failBlock(i, "more than 100 stages", error);
      // Operation 32 carries the number of stages and a zero byte, and closes the block's header
      // part.
      e.push_back(32);
      e.push_back(static_cast<std::uint8_t>(blocks_[i].stages.size()));
      e.push_back(0);
      for (const StageSource& s : blocks_[i].stages) {
        e.insert(e.end(), s.ops.begin(), s.ops.end());
        // Qualifiers go out under code 13 and sources under 41, each as code, count and triples.
        // An empty list is left out altogether.
        for (int code : {13, 41}) {
          const auto& t = code == 13 ? s.qualifiers : s.sources;
          if (t.empty()) continue;
          e.push_back(static_cast<std::uint8_t>(code));
          e.push_back(static_cast<std::uint8_t>(t.size()));
          for (const auto& row : t)
            for (int v : row) e.push_back(static_cast<std::uint8_t>(v));
        }
        // Operation 8 opens the match list, which runs to the 0xFE that ends the stage. Slots are
        // at most 63, so the first byte of a match cannot equal that end mark.
        e.push_back(8);
        // Eight bytes a match: home, away, two zeros, weekday, day, month and year. The day is
        // stored from 1 but the month from 0, and the year counts from 2003, so 2004-02-29 ends in
        // 29, 1, 1.
        for (const Entry& m : s.matches) {
          if (m.home < 0 || m.away < 0 || m.home >= s.teams || m.away >= s.teams)
            return failBlock(i, "a match names a slot beyond the stage's teams", error);
          e.insert(e.end(), {static_cast<std::uint8_t>(m.home), static_cast<std::uint8_t>(m.away), 0, 0,
                             static_cast<std::uint8_t>(weekdayOf(m.date)), static_cast<std::uint8_t>(m.date.day + 1),
                             static_cast<std::uint8_t>(m.date.month), static_cast<std::uint8_t>(m.date.year - 2003)});
        }
        e.push_back(0xFE);
      }
      e.push_back(0xFF);
      // The limit covers the whole block, with its header and the closing 0xFF.
      if (e.size() > static_cast<std::size_t>(TM::SCRIPT_MAX_BLOCK)) return failBlock(i, "longer than 5003 bytes", error);
      encoded.push_back(std::move(e));
    }
    out->clear();
    out->push_back(static_cast<std::uint8_t>(blocks_.size()));
    out->insert(out->end(), {0, 0, 0});
    // Offsets count from the start of the file, past four header bytes and two bytes per block.
    // With two blocks the first starts at 8; if it is 300 bytes long, the second starts at 308,
    // stored high byte first as 1, 52.
    std::size_t offset = 4 + 2 * blocks_.size();
    for (const Bytes& e : encoded) {
      out->push_back(static_cast<std::uint8_t>(offset >> 8));
      out->push_back(static_cast<std::uint8_t>(offset));
      offset += e.size();
    }
    for (const Bytes& e : encoded) out->insert(out->end(), e.begin(), e.end());
    // This limit also keeps each offset within its two bytes. On this failure out already holds
    // the oversized script.
    if (out->size() > static_cast<std::size_t>(TM::SCRIPT_MAX_FILE)) {
      *error = "the script is larger than 32768 bytes";
      return false;
    }
    return true;
  }

 private:
  static bool failBlock(std::size_t i, const char* what, std::string* error) {
    *error = "block " + std::to_string(i) + ": " + what;
    return false;
  }

  // Appends an operation code and its operands, or further operands alone. Each value keeps only
  // its low eight bits.
  static void op(StageSource* s, std::initializer_list<int> bytes) {
    for (int v : bytes) s->ops.push_back(static_cast<std::uint8_t>(v));
  }

  bool stageOp(const std::vector<std::string>& w, const StatementFail& fail) {
    // Operations that take one byte, by statement word. groups and knockout write several of these
    // codes directly, so a changed code has to be changed there as well.
    static const std::map<std::string, int> kSingle = {
        {"group", 0},  {"number", 7},      {"take-teams", 9}, {"teams", 12},  {"tie-mode", 14}, {"round", 17},
        {"spare", 19}, {"meetings", 20},   {"pool-target", 26}, {"shuffle", 37}, {"pool", 42}};
    const std::string& name = w[0];
    const auto single = kSingle.find(name);
    if (single != kSingle.end()) {
      int v = 0;
      if (w.size() != 2 || !number(w[1], 0, 255, &v)) return fail("expected: " + name + " <0-255>");
      // The count is encoded like the others but also remembered, for the slot check in finish().
      if (name == "teams") {
        if (v > TM::STAGE_MAX_SLOTS) return fail("more than 64 teams");
        stage_->teams = v;
      }
      op(stage_, {single->second, v});
      return true;
    }
    if (name == "kind") {
      static const std::map<std::string, int> kKinds = {{"league", 2}, {"group", 3}, {"cup", 4}, {"paired", 5}};
      const auto k = w.size() == 2 ? kKinds.find(w[1]) : kKinds.end();
      if (k == kKinds.end()) return fail("expected: kind league|group|cup|paired");
      op(stage_, {5, k->second});
      return true;
    }
    if (name == "reserved") {
      int a = 0, b = 0, c = 0;
      if (w.size() != 4 || !number(w[1], 0, 255, &a) || !number(w[2], 0, 255, &b) || !number(w[3], 0, 255, &c))
        return fail("expected: reserved <a> <b> <c>");
      op(stage_, {11, a, b, c});
      return true;
    }
    if (name == "tie-breaks") {
      if (w.size() < 2 || w.size() > 11) return fail("expected: tie-breaks <rule> ... (at most 10)");
      // The rule count goes before the rules. The words after the statement name number 1 to 10
      // here.
      op(stage_, {15, static_cast<int>(w.size() - 1)});
      for (std::size_t i = 1; i < w.size(); ++i) {
        int v = 0;
        if (!number(w[i], 0, 255, &v)) return fail("a tie-break rule is a byte");
        op(stage_, {v});
      }
      return true;
    }
    // Triples are set aside instead of being encoded at once, so other operations may stand
    // between them; their source order is kept. A stage takes at most 32 qualifiers and 10
    // sources.
    if (name == "qualifier" || name == "source") {
      int a = 0, b = 0, c = 0;
      if (w.size() != 4 || !number(w[1], 0, 255, &a) || !number(w[2], 0, 255, &b) || !number(w[3], 0, 255, &c))
        return fail("expected: " + name + " <a> <b> <c>");
      auto& list = name == "qualifier" ? stage_->qualifiers : stage_->sources;
      if (list.size() >= (name == "qualifier" ? 32u : 10u)) return fail("too many " + name + " triples");
      list.push_back({a, b, c});
      return true;
    }
    if (name == "match") {
      int h = 0, a = 0;
      Date d;
      // Only the general slot range is tested here. The comparison with the stage's own team count
      // waits for finish(), because "teams" may follow the matches.
      if (w.size() != 4 || !number(w[1], 0, 63, &h) || !number(w[2], 0, 63, &a) || !parseDate(w[3], &d))
        return fail("expected: match <home slot> <away slot> <yyyy-mm-dd> (2003 or 2004)");
      stage_->matches.push_back({h, a, d});
      return true;
    }
    // Adds matches only: the stage still needs its own "teams" statement, or finish() refuses
    // them.
    if (name == "roundrobin") {
      int n = 0;
      std::map<std::string, std::string> o;
      std::string bad;
      if (w.size() < 2 || !number(w[1], 2, 64, &n)) return fail("expected: roundrobin <teams> meetings= start= weekday=");
      if (!options(w, 2, &o, &bad)) return fail("not a key=value word: " + bad);
      int meetings = 0, weekday = 0, every = 7;
      Date start;
      // The first three options are required, as an absent one reads as an empty string and fails.
      // every may be left out and then stays at 7, but a value that is given must be valid.
      if (!number(o["meetings"], 1, 8, &meetings) || !parseDate(o["start"], &start) ||
          !number(o["weekday"], 0, 6, &weekday) || (o.count("every") && !number(o["every"], 1, 60, &every)))
        return fail("roundrobin needs meetings=<1-8> start=<yyyy-mm-dd> weekday=<0-6> [every=<days>]");
      // The weekday is a cross-check on the typed date and does not move it. Later rounds may fall
      // on other weekdays when every is not a multiple of 7; each match gets the weekday of its
      // own date.
      if (weekdayOf(start) != weekday) return fail("the start date " + o["start"] + " is not on weekday " + o["weekday"]);
      roundRobin(stage_, n, meetings, start, every);
      return checkDates(*stage_, fail);
    }
    return fail("unknown stage operation '" + name + "'");
  }

  // An upper limit is enough, because start dates lie in 2003 or 2004 and the generated dates only
  // move forward. The year byte is thus 0 or 1.
  static bool checkDates(const StageSource& s, const StatementFail& fail) {
    for (const Entry& e : s.matches)
      if (e.date.year > 2004) return fail("the matches run past the end of 2004");
    return true;
  }

  // Expands one line into count stages of size teams each, every one with its own round robin on
  // the same dates. The stages get consecutive group numbers from first, and their qualifier
  // triples point at the groups from target onward.
  bool groups(const std::vector<std::string>& w, const StatementFail& fail) {
    std::map<std::string, std::string> o;
    std::string bad;
    if (!options(w, 1, &o, &bad)) return fail("not a key=value word: " + bad);
    int first = 0, count = 0, size = 0, list = 0, meetings = 0, weekday = 0, every = 14, target = 0;
    Date start;
    if (!number(o["first"], 0, 255, &first) || !number(o["count"], 1, 32, &count) || !number(o["size"], 2, 16, &size) ||
        !number(o["list"], 0, 7, &list) || !number(o["meetings"], 1, 4, &meetings) || !parseDate(o["start"], &start) ||
        !number(o["weekday"], 0, 6, &weekday) || !number(o["target"], 0, 255, &target) ||
        (o.count("every") && !number(o["every"], 1, 60, &every)))
      return fail("groups needs first= count= size= list= meetings= start= weekday= target= [every=] [tie-breaks=]");
    if (weekdayOf(start) != weekday) return fail("the start date is not on the weekday");
    BlockSource& b = blocks_.back();
    for (int g = 0; g < count; ++g) {
      b.stages.emplace_back();
      stage_ = &b.stages.back();
      // In the words of the stage statements: group, kind group, number 0, teams, take-teams 1 and
      // meetings.
      op(stage_, {0, first + g, 5, 3, 7, 0, 12, size, 9, 1, 20, meetings});
      if (o.count("tie-breaks")) {
        std::vector<int> rules;
        std::stringstream in(o["tie-breaks"]);
        std::string r;
        while (std::getline(in, r, ',')) {
          int v = 0;
          if (!number(r, 0, 255, &v)) return fail("tie-breaks=<rule>,<rule>");
          rules.push_back(v);
        }
        op(stage_, {15, static_cast<int>(rules.size())});
        for (int v : rules) op(stage_, {v});
      }
      // Set by hand, since the team count was encoded directly and not through the "teams"
      // statement.
      stage_->teams = size;
      // Each group takes its own run of the list: with size 4, groups 0, 1 and 2 start at 3, 7 and
      // 11 and take four entries each.
      stage_->sources = {{list, 3 + size * g, size}};
      // The second triple is shifted by one group and wraps around. With target 20 and count 4,
      // group 0 points at 20 and 21 and group 3 at 23 and 20, so a group's two triples lead to
      // different stages unless count is 1.
      stage_->qualifiers = {{0, target + g, 0}, {1, target + (g + 1) % count, 1}};
      roundRobin(stage_, size, meetings, start, every);
      if (!checkDates(*stage_, fail)) return false;
    }
    stage_ = nullptr;
    return true;
  }

  // Builds the whole bracket, one two-team stage per tie, with group numbers running on from round
  // to round. Eight teams with first=10 give groups 10 to 13, then 14 and 15, then the final 16.
  bool knockout(const std::vector<std::string>& w, const StatementFail& fail) {
    std::map<std::string, std::string> o;
    std::string bad;
    if (!options(w, 1, &o, &bad)) return fail("not a key=value word: " + bad);
    int first = 0, stageNumber = 0, teams = 0, tieMode = 0, weekday = 0, every = 0;
    Date start;
    if (!number(o["first"], 0, 255, &first) || !number(o["number"], 0, 15, &stageNumber) ||
        !number(o["teams"], 2, 64, &teams) || !number(o["tie-mode"], 1, 4, &tieMode) ||
        !parseDate(o["start"], &start) || !number(o["weekday"], 0, 6, &weekday) || !number(o["every"], 7, 90, &every))
      return fail("knockout needs first= number= teams= tie-mode= start= weekday= every= and entrants= or from=groups");
    // Halving the field each round must end at exactly one tie, which only a power of two does.
    if (teams & (teams - 1)) return fail("a knockout's teams are a power of two");
    if (weekdayOf(start) != weekday) return fail("the start date is not on the weekday");
    const std::string legs = o.count("two-legged") ? o["two-legged"] : "none";
    if (legs != "none" && legs != "semi" && legs != "all") return fail("two-legged=none|semi|all");
    // The entrants in order: (list, position) pairs.
    std::vector<std::array<int, 2>> entrants;
    // When entrants= is given, from= is not looked at. With from=groups the first round gets no
    // source triples; its slots are named by the qualifiers of a groups statement, whose target=
    // has to equal first= here.
    if (o.count("entrants")) {
      std::stringstream in(o["entrants"]);
      std::string part;
      while (std::getline(in, part, ',')) {
        const std::size_t colon = part.find(':');
        int list = 0, count = 0;
        if (colon == std::string::npos || !number(part.substr(0, colon), 0, 7, &list) ||
            !number(part.substr(colon + 1), 1, 100, &count))
          return fail("entrants=<list>:<count>,...");
        // Writes each list out by position: 1:2,3:2 becomes (1,0), (1,1), (3,0), (3,1). Neighbours
        // form a tie, so the order of the entrants decides the first-round pairings.
        for (int k = 0; k < count; ++k) entrants.push_back({list, k});
      }
      if (static_cast<int>(entrants.size()) != teams) return fail("the entrants do not make the knockout's teams");
    } else if (o["from"] != "groups") {
      return fail("a knockout takes entrants= or from=groups");
    }
    BlockSource& b = blocks_.back();
    int rounds = 0;
    while ((1 << rounds) < teams) ++rounds;
    int group = first;
    Date date = start;
    for (int r = 0; r < rounds; ++r) {
      // Eight teams give 4, 2 and 1 ties.
      const int ties = teams >> (r + 1);
      const bool final = r == rounds - 1;
      // The final is always a single match, even with two-legged=all; "semi" picks the round that
      // has two ties.
      const bool twoLegs = !final && (legs == "all" || (legs == "semi" && ties == 2));
      const int nextFirst = group + ties;
      for (int t = 0; t < ties; ++t) {
        b.stages.emplace_back();
        stage_ = &b.stages.back();
        // Codes 0, 5, 7, 12, 14 and 17 are group, kind, number, teams, tie-mode and round.
        // Two-legged ties use tie mode 3 whatever tie-mode= says, and the final carries round 7
        // however many rounds came before it.
        op(stage_, {0, group + t, 5, 4, 7, stageNumber + r, 12, 2, 14, twoLegs ? 3 : tieMode, 17, final ? 7 : r});
        stage_->teams = 2;
        // Only the first round draws on lists; later rounds are reached through the qualifier
        // triples of the round before.
        if (r == 0 && !entrants.empty()) {
          op(stage_, {9, 1});
          const auto& a = entrants[static_cast<std::size_t>(2 * t)];
          const auto& c = entrants[static_cast<std::size_t>(2 * t + 1)];
          stage_->sources = {{a[0], 3 + a[1], 1}, {c[0], 3 + c[1], 1}};
        }
        // Ties 2t and 2t+1 lead to the same next stage, as its slots 0 and 1. In the bracket of
        // eight from group 10, tie 3 (group 13) points at 14 + 3 / 2 = 15, slot 1.
        if (!final) stage_->qualifiers = {{0, nextFirst + t / 2, t % 2}};
        stage_->matches.push_back({0, 1, date});
        // The second leg swaps the slots and comes a week later. Since every is at least 7, it
        // falls no later than the next round's first leg.
        if (twoLegs) stage_->matches.push_back({1, 0, addDays(date, 7)});
        if (!checkDates(*stage_, fail)) return false;
      }
      group = nextFirst;
      date = addDays(date, every);
    }
    // The generated stages are complete; a following stage operation has to open a stage of its
    // own.
    stage_ = nullptr;
    return true;
  }

  std::vector<BlockSource> blocks_;
  // Outcome triples by block index, kept out of the block header so that they can be counted
  // before they are written.
  std::map<std::size_t, std::vector<std::array<std::uint8_t, 3>>> outcomes_;
  // The stage that takes the next operation, or null when none is open.
  StageSource* stage_ = nullptr;
};

// The words of a statement before a trailing '#' comment.
std::vector<std::string> uncomment(const std::vector<std::string>& w) {
  std::vector<std::string> out;
  for (const std::string& word : w) {
    // Only a word that begins with '#' starts a comment; one inside a word stays part of it.
    if (word[0] == '#') break;
    out.push_back(word);
  }
  return out;
}

// Skips blank lines and comment lines. *word may be overwritten even when the result is false, so
// it counts only on true.
bool firstWord(const std::string& source, std::string* word) {
  std::istringstream lines(source);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    if ((words >> *word) && (*word)[0] != '#') return true;
  }
  return false;
}

// High byte first. Going through the unsigned type gives negative values their two's complement
// bytes: -2 becomes FF FF FF FE.
void put32(Bytes* out, std::int32_t v) {
  const std::uint32_t u = static_cast<std::uint32_t>(v);
  out->insert(out->end(), {static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
                           static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)});
}

}  // namespace

bool writeTrmScript(const std::string& source, std::vector<std::uint8_t>* out, std::string* error) {
  ScriptBuilder b;
  bool first = true;
  const bool ok = forEachStatement(source, "script", error, [&](const std::vector<std::string>& all, const std::string&,
                                                                 int, const StatementFail& fail) {
    const std::vector<std::string> w = uncomment(all);
    if (first) {
      first = false;
      // The first statement must be the keyword alone; it chooses the format and is not passed to
      // the builder.
      if (w.size() != 1 || w[0] != "script") return fail("a competition script source starts with 'script'");
      return true;
    }
    return b.statement(w, fail);
  });
  // Nothing is encoded unless all statements were accepted.
  return ok && b.finish(out, error);
}

bool writeCareerTable(const std::string& source, std::vector<std::uint8_t>* out, std::string* error) {
  std::vector<std::int32_t> money;
  std::vector<std::vector<std::int32_t>> rows3, rows6;
  std::map<int, int> entries;
  std::vector<int> words;
  bool first = true;
  const bool ok = forEachStatement(source, "career", error, [&](const std::vector<std::string>& all, const std::string&,
                                                                 int, const StatementFail& fail) {
    const std::vector<std::string> w = uncomment(all);
    if (first) {
      first = false;
      if (w.size() != 1 || w[0] != "career") return fail("a career-table source starts with 'career'");
      return true;
    }
    // Appends exactly n numbers from the statement, refusing a line with more or fewer words. The
    // limits fit a signed 32-bit value.
    auto values = [&](std::size_t n, std::vector<std::int32_t>* into) {
      if (w.size() != n + 1) return false;
      for (std::size_t i = 1; i <= n; ++i) {
        int v = 0;
        if (!number(w[i], -2000000000, 2000000000, &v)) return false;
        into->push_back(v);
      }
      return true;
    };
    if (w[0] == "money") return values(8, &money) || fail("expected: money <8 values>");
    if (w[0] == "row3") {
      // The row is created first so that values() has a vector to fill; a seventh row fails the
      // size test before any of its numbers are read.
      rows3.emplace_back();
      return (rows3.size() <= 6 && values(3, &rows3.back())) || fail("expected: row3 <3 values> (6 rows)");
    }
    if (w[0] == "row6") {
      rows6.emplace_back();
      return (rows6.size() <= 6 && values(6, &rows6.back())) || fail("expected: row6 <6 values> (6 rows)");
    }
    if (w[0] == "entry") {
      int i = 0, v = 0;
      // Entries may come in any order, but an index given twice is refused.
      if (w.size() != 3 || !number(w[1], 0, 19, &i) || !number(w[2], -128, 127, &v) || entries.count(i))
        return fail("expected: entry <0-19, once each> <-128..127>");
      entries[i] = v;
      return true;
    }
    if (w[0] == "word") {
      int v = 0;
      if (w.size() != 2 || !number(w[1], 0, 65535, &v) || words.size() >= 8) return fail("expected: word <0-65535> (8 at most)");
      words.push_back(v);
      return true;
    }
    return fail("unknown statement '" + w[0] + "'");
  });
  if (!ok) return false;
  // Twenty distinct indices within 0 to 19 mean that none is missing. A second money line would
  // bring its list to 16 values and is caught here as well.
  if (money.size() != 8 || rows3.size() != 6 || rows6.size() != 6 || entries.size() != 20 || words.size() != 8) {
    *error = "career: needs money (8 values), 6 row3, 6 row6, entries 0-19 and 8 words";
    return false;
  }
  out->clear();
  // Each section starts with two bytes: the number of items or rows, then the row length, or 0 for
  // a flat list. The complete table is 294 bytes long.
  out->insert(out->end(), {8, 0});
  for (std::int32_t v : money) put32(out, v);
  out->insert(out->end(), {6, 3});
  for (const auto& r : rows3)
    for (std::int32_t v : r) put32(out, v);
  out->insert(out->end(), {6, 6});
  for (const auto& r : rows6)
    for (std::int32_t v : r) put32(out, v);
  out->insert(out->end(), {20, 0});
  // The map runs in index order whatever the source order was. Negative values are stored as two's
  // complement bytes, -1 as 255.
  for (const auto& [i, v] : entries) out->push_back(static_cast<std::uint8_t>(v));
  out->insert(out->end(), {8, 0});
  for (int v : words) out->insert(out->end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
  return true;
}

bool writeTrm(const std::string& source, std::vector<std::uint8_t>* out, std::string* error) {
  std::string word;
  if (!firstWord(source, &word)) {
    *error = "an empty source";
    return false;
  }
  if (word == "script") return writeTrmScript(source, out, error);
  if (word == "career") return writeCareerTable(source, out, error);
  *error = "a source starts with 'script' or 'career'";
  return false;
}

// The script is checked before it is loaded, so the listing starts only from accepted bytes.
// Reading then follows the file: select a block, read its header, then each stage followed by its
// matches until readMatch returns false.
bool dumpTrmScript(const std::vector<std::uint8_t>& bytes, const std::string& name, std::string* out,
                   std::string* error) {
  if (!TM::checkScript(bytes.data(), bytes.size(), name.c_str(), error)) return false;
  TM::Script s;
  s.loadBytes(bytes.data(), bytes.size(), name.c_str());
  std::ostringstream text;
  static const char* kKinds[6] = {"?", "?", "league", "group", "cup", "paired"};
  for (int b = 0; b < s.blockCount(); ++b) {
    TM::CompetitionHeader h;
    s.selectBlock(b);
    s.readHeader(&h);
    text << "block " << b << ": " << h.outcomeCount << " outcomes\n";
    for (int k = 0; k < h.outcomeCount; ++k)
      text << "  outcome " << int(h.outcomes[k].position) << " " << int(h.outcomes[k].code) << " "
           << int(h.outcomes[k].type) << "\n";
    TM::Stage st;
    while (s.readStage(&st)) {
      int matches = 0;
      TM::ScriptMatch m;
      std::string first, last;
      while (s.readMatch(&m)) {
        char date[16];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", 2003 + m.yearOffset, m.month + 1, m.day + 1);
        // These are the first and last matches in stored order, which need not be the earliest and
        // latest dates.
        if (matches++ == 0) first = date;
        last = date;
      }
      // The int() casts make byte-sized fields print as numbers rather than characters, and the
      // kind is tested before it indexes the six names.
      text << "  stage group " << int(st.groupId) << " " << (st.kind < 6 ? kKinds[st.kind] : "?") << " number "
           << int(st.stageNumber) << " round " << int(st.roundNumber) << " teams " << int(st.teamCount)
           << " tie-mode " << int(st.tieMode) << " sources " << int(st.sourceCount) << " qualifiers "
           << int(st.qualifierCount) << " matches " << matches;
      if (matches) text << " " << first << ".." << last;
      text << "\n";
    }
  }
  *out = text.str();
  return true;
}

const char* const kTrmHelp =
    "  trm make SRC OUT       write a competition script or career table from its source\n"
    "  trm dump FILE          list a competition script's blocks and stages\n"
    "  trm check DATA         check every script of DATA/cmn/fe against the competition keys\n";

// Returns 0 on success, 1 when the work or the check fails and 2 when the words fit none of the
// three commands.
int trmCommand(const std::vector<std::string>& a) {
  std::string error;
  if (a.size() == 3 && a[0] == "make") {
    Bytes text, out;
    // The || chain stops at the first failure, so the output file is written only after the source
    // has compiled in full.
    if (!readFile(a[1], &text, &error) || !writeTrm(std::string(text.begin(), text.end()), &out, &error) ||
        !writeFile(a[2], out, &error)) {
      std::fprintf(stderr, "kova-data: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (a.size() == 2 && a[0] == "dump") {
    Bytes bytes;
    std::string text;
    if (!readFile(a[1], &bytes, &error) || !dumpTrmScript(bytes, a[1], &text, &error)) {
      std::fprintf(stderr, "kova-data: %s\n", error.c_str());
      return 1;
    }
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  if (a.size() == 2 && a[0] == "check") {
    // Every key of the competition table needs its country's file with a
    // sound block of that index.
    int bad = 0;
    for (int i = 0; i < TM::competitionRowCount(); ++i) {
      const TM::CompetitionRow* row = TM::competitionRowAt(i);
      const char* name = TM::scriptFileName(row->country);
      std::string path = name;
      for (char& c : path)
        if (c == '\\') c = '/';
      // The table's file names use backslashes, turned into slashes above. The first five
      // characters are cut off and the folder given on the command line takes their place.
      path = a[1] + "/" + path.substr(5);
      Bytes bytes;
      std::string why;
      TM::Script s;
      // The order matters: the bytes are checked before they are loaded, and the block index is
      // compared only once a script is loaded.
      if (!readFile(path, &bytes, &why) || !TM::checkScript(bytes.data(), bytes.size(), path.c_str(), &why) ||
          !s.loadBytes(bytes.data(), bytes.size(), path.c_str()) || row->block >= s.blockCount()) {
        // A block index beyond the script sets no message of its own, so one is made here.
        if (why.empty()) why = path + ": no block " + std::to_string(row->block);
        std::printf("key %d: %s\n", row->key, why.c_str());
        ++bad;
      }
    }
    std::printf("%d of %d competition keys without a sound script block\n", bad, TM::competitionRowCount());
    return bad ? 1 : 0;
  }
  std::fprintf(stderr, "kova-data: expected: trm make SRC OUT | trm dump FILE | trm check DATA\n");
  return 2;
}

}  // namespace tools
