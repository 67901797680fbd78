/*
 * Builds the league, team and language texts by appending to a caller's string that is emptied
 * first, so a missing database or failed allocation leaves it empty. Leagues come out straight
 * from a filtered, sorted record list. Teams are first copied out of a joined query into one
 * temporary block, then written in name order. League and team entries go through the same helper,
 * which places the separators.
 */
#include "db/lists.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "db/dbsort.h"
#include "db/loaders.h"
#include "db/query.h"
#include "platform/config.h"
#include "platform/memory.h"
#include "platform/print.h"

namespace {

namespace db = DB::PELUX;

constexpr int kLanguageChars = 32;

void appendAscii(System::KovaWString& out, const char* text) {
  System::KovaString narrow(text);
  out.append(narrow.toWide());
}

void appendEntry(System::KovaWString& out, bool first, std::int32_t id, const System::KovaWString& name) {
  char number[16];
  // The longest prefix, ";-2147483648,", takes 13 characters and a terminator, so 16 bytes hold
  // any id.
  std::snprintf(number, sizeof number, "%s%d,", first ? "" : ";", id);
  appendAscii(out, number);
  out.append(name);
}

struct TeamPair {
  std::int32_t id;
  System::KovaWString name;
};

// Names as sequences of unsigned 16-bit units, a proper prefix first.
int compareNames(const TeamPair& a, const TeamPair& b) {
  const char16_t* x = a.name.c_str();
  const char16_t* y = b.name.c_str();
  for (;; ++x, ++y) {
    if (*x != *y) return *x < *y ? -1 : 1;
    if (!*x) return 0;
  }
}


}  // namespace

void DBLIST_leagues(System::KovaWString& out) {
  out.assign(u"");
  db::Database* d = db::selectMainDatabase();
  if (!d) return;
  db::AndPredicate levels(db::GreaterEqualPredicate("level", 0), db::LessEqualPredicate("level", 5));
  db::RecordList list = d->findTable(d->whereTrue(), "leagues").select(levels);
  list.sortBy("kovasortorder");
  bool first = true;
  for (std::int32_t i = 0; i < list.size(); ++i) {
    const db::Record league = list[i];
    if (league.getInt("level") > 5) break;
    appendEntry(out, first, league.getInt("leagueid"), league.getString("_leaguename15").toWide());
    first = false;
  }
}

void DBLIST_teams(std::int32_t leagueId, System::KovaWString& out) {
  out.assign(u"");
  db::Database* d = db::selectMainDatabase();
  if (!d) return;
  db::RowList rows = db::Selection::execute(
      d->findTable(d->where(db::Condition("leagueid", 0, leagueId)), "leagueteamlinks").join("teams"),
      db::TruePredicate());
  const std::int32_t n = rows.size();
  if (n <= 0) return;
  // The pairs and one empty pair after them; the order is a permutation.
  const std::int32_t bytes = static_cast<std::int32_t>((sizeof(TeamPair) + sizeof(std::int32_t)) * (n + 1));
  void* block = MEM_alloc("DB::PELUX team list", bytes, 0);
  if (!block) {
    PRINT_alert("Team list of league %d: no memory for %d teams\n", leagueId, n);
    return;
  }
  auto* pairs = static_cast<TeamPair*>(block);
  // The index array starts right behind the n + 1 pairs, so one allocation and one MEM_free serve
  // both.
  auto* order = reinterpret_cast<std::int32_t*>(pairs + n + 1);
  // The block is raw memory: the strings must be constructed before they are assigned, and line up
  // with the n + 1 destructor calls before the block is freed.
  for (std::int32_t i = 0; i <= n; ++i) new (&pairs[i]) TeamPair{0, System::KovaWString()};
  for (std::int32_t i = 0; i < n; ++i) {
    const db::Row row = rows[i];
    pairs[i].id = row.getInt("teamid");
    pairs[i].name = row.getString("_teamname15").toWide();
    order[i] = i;
  }
  // Only indices move, the pairs stay put. Names B, A, C give the order 1, 0, 2.
  DB::PELUX::sortRange(order, n, [&](std::int32_t a, std::int32_t b) { return compareNames(pairs[a], pairs[b]); });
  for (std::int32_t i = 0; i < n; ++i) appendEntry(out, i == 0, pairs[order[i]].id, pairs[order[i]].name);
  for (std::int32_t i = 0; i <= n; ++i) pairs[i].~TeamPair();
  MEM_free(block);
}

void DBLIST_language(System::KovaWString& out) {
  char code[kLanguageChars + 1] = {};
  const char* option = CONFIG_getString("OPTIONS/TEXT_LANGUAGE");
  // Longer options are cut to 32 characters and stay terminated; a null option leaves the code
  // empty.
  if (option) std::snprintf(code, sizeof code, "%s", option);
  out.assign(u"");
  appendAscii(out, code);
}
