// Writer of the competition scripts (".trm", one per country and "euro.trm")
// and of the career table "career.trm", from readable sources in
// data-src/comp/.
//
// A competition-script source starts with "script" and holds one statement a
// line, '#' starting a comment. Blocks come in index order:
//   block <index>                       a competition block
//     note <v>                          header op 1
//     outcome <position> <code> <type>  end-of-season triple (op 43)
//     stage                             a stage; its operations by name:
//       group <id>  kind league|group|cup|paired  number <stage number>
//       take-teams <v>  teams <n>  tie-mode <v>  round <v>  meetings <v>
//       pool-target <v>  shuffle <v>  pool <v>  reserved <a> <b> <c>  spare <v>
//       tie-breaks <rule> ...           (6 goal difference, 1 goals scored)
//       qualifier <position> <target group> <target slot>
//       source <list> <type> <count>
//       match <home slot> <away slot> <yyyy-mm-dd>
//       roundrobin <teams> meetings=<m> start=<yyyy-mm-dd> weekday=<w> [every=<days>]
//     groups first=<group id> count=<n> size=<teams> list=<l> meetings=<m>
//            start=<date> weekday=<w> [every=<days>] target=<first knockout group>
//            [tie-breaks=<r>,<r>]
//     knockout first=<group id> number=<first stage number> teams=<n>
//              (entrants=<list>:<count>[,...] | from=groups) tie-mode=<v>
//              two-legged=none|semi|all start=<date> weekday=<w> every=<days>
//   end                                 (closes a stage; optional)
// Dates lie in 2003 (year offset 0) or 2004 (1); a statement with weekday=
// checks that its start date falls on that weekday (0 Monday .. 6 Sunday).
// roundrobin pairs the stage's slots by the circle method, one round per
// every= days (7 by default), each later meeting with home and away swapped.
// groups makes `count` group stages (kind group, stage number 0) of `size`
// teams from list `list` in order; each sends its winner to knockout tie
// g (slot 0) and its runner-up to tie g+1 (slot 1). knockout makes one stage
// per tie (kind cup, two slots), its winner sent on to the next round; the
// final has round number 7, the other rounds their index; two-legged rounds
// have tie mode 3 (second leg a week later, slots swapped).
//
// A career-table source starts with "career":
//   money <8 values>  row3 <3 values> (6 times)  row6 <6 values> (6 times)
//   entry <index> <value>  (0..19)  word <value> (8 times)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Either kind of source, by its first statement.
bool writeTrm(const std::string& source, std::vector<std::uint8_t>* out, std::string* error);
bool writeTrmScript(const std::string& source, std::vector<std::uint8_t>* out, std::string* error);
bool writeCareerTable(const std::string& source, std::vector<std::uint8_t>* out, std::string* error);
// A readable listing of a script's blocks, stages and matches; false when the
// bytes are not a sound script (the reason in error).
bool dumpTrmScript(const std::vector<std::uint8_t>& bytes, const std::string& name, std::string* out,
                   std::string* error);

// kova-data trm make SRC OUT | dump FILE | check DATA
int trmCommand(const std::vector<std::string>& args);
extern const char* const kTrmHelp;

}  // namespace tools
