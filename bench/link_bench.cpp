// Link records read and converted per second: a team file of one club and 40
// players, every record read into a field list and run through a set of
// conversion rules of the kind the import uses.
#include <benchmark/benchmark.h>

#include "competitions/link_rules.h"

namespace {

// Builds a team file in memory once, loads the rules once, and then times only the reading and
// converting. Each pass starts a new Reader on the same text, takes a section name, reads that
// record's fields into one list and applies the rules into another. A pass covers 41 records: one
// team and 40 players.
Trelis::Text teamFile() {
  Trelis::Writer w;
  w.init();
  w.writeLine(std::string_view("TEAM"));
  w.writeField(u"teamid", u"12");
  w.writeField(u"name", u"\"Harbour Town\"");
  w.endSection();
  for (int p = 0; p < 40; ++p) {
    w.writeLine(std::string_view("PLAYER"));
    w.writeField(u"playerid", Trelis::decimal(500 + p));
    w.writeField(u"surname", u"\"Venn\"");
    w.writeField(u"born", u"05/11/1979");
    w.writeField(u"position", Trelis::decimal(p % 4));
    for (const char16_t* skill : {u"finishing", u"passing", u"tackling", u"pace", u"stamina", u"handling"}) {
      // Ratings stay within 1 to 20: player 3 gets 1 + 21 % 20 = 2 for all six skills.
      w.writeField(skill, Trelis::decimal(1 + (p * 7) % 20));
    }
    w.endSection();
  }
  w.finish();
  return w.result();
}

// The first column is matched with the lower-case name passed to apply, not with the upper-case
// section name in the file. Keep the tempvalue1 line above the overall line, which uses its
// result.
const char16_t* RULES =
    u"// ratings of 1 to 20 onto skills of 0 to 100\r\n"
    u"team\tteamname\t:=\tname\r\n"
    u"player\tsurname\t:=\tsurname\r\n"
    u"player\tbirthdate\tMAPDOB\tborn\r\n"
    u"player\tfinishing\t:=\tfinishing\tMAP\t1\t99\t100\t0\t20\t0\t:=\tfinishing\t:*\t1\r\n"
    u"player\ttempvalue1\t:=\tfinishing\t:+\tpassing\t:+\ttackling\t:/\t3\r\n"
    u"player\toverall\t:=\ttempvalue1\tSCALE\t1\t99\t400\r\n"
    u"player\tpreferredposition1\t:=\tposition\tIF:=\t0\tMAPVALUE\tposition\t\"0\"\t0\tENDIF\r\n";

void BM_LinkTeamFileThroughRules(benchmark::State& state) {
  const Trelis::Text file = teamFile();
  Trelis::Reader rulesReader;
  rulesReader.init(RULES);
  Trelis::RuleList rules;
  TRELIS_loadRules(rulesReader, rules);
  std::int64_t records = 0;
  for (auto _ : state) {
    Trelis::Reader r;
    r.init(file);
    while (!r.atEnd()) {
      const Trelis::Text section = r.readField();
      // An empty name ends the pass, so that it is not converted as a player.
      if (section.empty()) break;
      Trelis::FieldList in;
      TRELIS_readRecord(r, in);
      Trelis::FieldList out;
      rules.apply(section == u"TEAM" ? u"team" : u"player", in, out);
      benchmark::DoNotOptimize(out.count());
      ++records;
    }
  }
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LinkTeamFileThroughRules);

}  // namespace

BENCHMARK_MAIN();
