/*
 * Parses a small text query into fixed-size buffers, runs it on the main database and writes the
 * rows as named values into a reply string. A scanner moves its cursor through the clauses in
 * grammar order and keeps the first error; after that, further reads take nothing in. Execution
 * turns equality conditions on the leading columns of the source table into a key search and joins
 * the others into one row test. The number of joined tables then picks the kind of result list,
 * which is sorted before it is written because the reply's keys carry row numbers.
 */
#include "db/querylang.h"

#include <cstdio>
#include <cstring>

#include "db/loaders.h"
#include "db/query.h"
#include "db/tables.h"
#include "platform/language.h"
#include "platform/print.h"
#include "platform/guirequests.h"

namespace {

// These words cannot be names. "sortby" and "reversedsortby" are absent, so readName returns them
// like any other word. A new operator has to be added here, in kOperators and in comparison, which
// takes an operator it does not know for "ne".
const char* const kReserved[] = {"select", "from", "join", "outerjoin", "where", "and",
                                 "lt",     "gt",   "le",   "ge",        "eq",    "ne"};
const char* const kOperators[] = {"lt", "gt", "le", "ge", "eq", "ne"};

// A fixed set of characters: unlike std::isspace it does not depend on the locale and accepts
// negative char values.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isReserved(const char* word) {
  for (const char* r : kReserved)
    if (std::strcmp(word, r) == 0) return true;
  return false;
}

struct Scanner {
  const char* start;
  const char* cursor;
  const char* error = nullptr;
  // Start of the word read last. When a caller finds that a name is one too many, the cursor is
  // already past it, so the error is placed here instead.
  const char* wordStart = nullptr;

  // The first error wins: a later failure is usually a result of it and must not move the reported
  // position.
  void fail() {
    if (!error) error = cursor;
  }
  void failAt(const char* at) {
    if (!error) error = at;
  }
  void skipSpace() {
    while (*cursor && isSpace(*cursor)) ++cursor;
  }
  // A keyword; a keyword the text does not hold leaves the cursor after the
  // part that matched, or, when optional, where it was.
  bool expect(const char* keyword, bool optional) {
    // After an error no keyword matches, so DBQUERY_parse can run on through its remaining steps
    // without testing for an error at each one.
    if (error) return false;
    const char* saved = cursor;
    skipSpace();
    for (const char* k = keyword; *k; ++k) {
      // For the text "selct a" the match of "select" stops at "ct a", and that is where the error
      // of a required keyword points.
      if (*cursor != *k) {
        if (optional) cursor = saved;
        return false;
      }
      ++cursor;
    }
    return true;
  }
  // A word of at most 31 characters; a longer one stops the parse there.
  bool readWord(char* out) {
    out[0] = 0;
    skipSpace();
    wordStart = cursor;
    while (*cursor && !isSpace(*cursor)) ++cursor;
    const std::size_t length = static_cast<std::size_t>(cursor - wordStart);
    // No word is left before the end of the text. This is not an error here; the caller decides
    // whether a word was required.
    if (length == 0) return false;
    if (length > static_cast<std::size_t>(DBQUERY_NAME_CHARS)) {
      failAt(wordStart);
      return false;
    }
    std::memcpy(out, wordStart, length);
    out[length] = 0;
    return true;
  }
  // Returns the cursor to the first character of the word before it, passing over any white space
  // in between, and stops at the start of the text.
  void backUp() {
    while (cursor > start && isSpace(cursor[-1])) --cursor;
    while (cursor > start && !isSpace(cursor[-1])) --cursor;
  }
  // A reserved word ends a list of names and is handed back for the next expect. In "select a from
  // t" the second call reads "from", steps back to its "f" and returns false, so the "from" step
  // finds it.
  bool readName(char* out) {
    if (error) {
      out[0] = 0;
      return false;
    }
    if (!readWord(out)) return false;
    if (isReserved(out)) {
      backUp();
      out[0] = 0;
      return false;
    }
    return true;
  }
  bool readOperator(char* out) {
    out[0] = 0;
    // Each try is optional and restores the cursor, so a failed one does not disturb the next.
    // With no match the output stays empty, which is what condition tests.
    for (const char* op : kOperators) {
      if (expect(op, true)) {
        std::snprintf(out, DBQUERY_NAME_CHARS + 1, "%s", op);
        return true;
      }
    }
    return false;
  }
};

void condition(Scanner& s, DbQueryText* q) {
  if (s.error) return;
  // The limit is tested before anything is read, so the spaces are skipped to make the error point
  // at the first word of the condition that is too many.
  if (q->conditionCount >= DBQUERY_MAX_CONDITIONS) {
    s.skipSpace();
    s.fail();
    return;
  }
  // The slot is filled first and counted only when it has an operator and a value; a refused
  // condition therefore stays outside conditionCount.
  const std::int32_t c = q->conditionCount;
  s.readName(q->conditionAttribute[c]);
  s.readOperator(q->conditionOperator[c]);
  s.readName(q->conditionValue[c]);
  if (q->conditionOperator[c][0] && q->conditionValue[c][0])
    ++q->conditionCount;
  else
    s.fail();
}

}  // namespace

bool DBQUERY_parse(const char* text, DbQueryText* q) {
  if (!q) return false;
  q->errorPosition = nullptr;
  // Only counts and single fields are reset. Entries of the arrays beyond their counts are left
  // undefined and must not be read.
  q->selectedCount = q->conditionCount = q->joinedCount = 0;
  q->sortAttribute[0] = 0;
  q->sortDescending = 0;
  q->source[0] = 0;
  q->joinKind = DBQUERY_NO_JOIN;
  if (!text) return false;
  Scanner s{text, text};
  char name[DBQUERY_NAME_CHARS + 1];

  // 1. The selected attributes (possibly none).
  if (!s.expect("select", false)) s.fail();
  while (s.readName(name)) {
    if (q->selectedCount >= DBQUERY_MAX_SELECTED) {
      s.failAt(s.wordStart);
      break;
    }
    std::memcpy(q->selected[q->selectedCount++], name, sizeof name);
  }
  // 2. The source table.
  if (!s.expect("from", false)) s.fail();
  if (!s.readName(q->source)) s.fail();
  // 3. Joined tables.
  if (s.expect("join", true))
    q->joinKind = DBQUERY_JOIN;
  else if (s.expect("outerjoin", true))
    q->joinKind = DBQUERY_OUTER_JOIN;
  // At least one table must follow the join word. The list then runs on until readName finds no
  // name, at a reserved word such as "where" or at the end of the text.
  if (q->joinKind != DBQUERY_NO_JOIN) {
    if (!s.readName(name)) s.fail();
    while (!s.error && name[0]) {
      if (q->joinedCount >= DBQUERY_MAX_JOINED) {
        s.failAt(s.wordStart);
        break;
      }
      std::memcpy(q->joined[q->joinedCount++], name, sizeof name);
      if (!s.readName(name)) break;
    }
  }
  // 4. Conditions, and 5. the sort that only a where clause may carry.
  if (s.expect("where", true)) {
    condition(s, q);
    while (s.expect("and", true)) condition(s, q);
    if (s.expect("sortby", true)) {
      if (!s.readName(q->sortAttribute)) s.fail();
    } else if (s.expect("reversedsortby", true)) {
      if (!s.readName(q->sortAttribute)) s.fail();
      q->sortDescending = 1;
    }
  }
  // 7. Nothing may be left.
  if (!s.error) {
    // In "select a from t sortby b" the sort has no where clause, so it is left over and the error
    // points at "sortby".
    s.skipSpace();
    if (*s.cursor) s.fail();
  }
  q->errorPosition = s.error;
  return s.error == nullptr;
}

std::int32_t DBQUERY_integer(const char* text) {
  if (!text) return 0;
  const bool negative = *text == '-';
  if (negative) ++text;
  std::int64_t value = 0;
  for (; *text; ++text) {
    if (*text < '0' || *text > '9') return 0;
    value = value * 10 + (*text - '0');
    // Tested after each digit, so the 64-bit value cannot overflow. 2147483648 passes here because
    // "-2147483648" is a valid number; without the minus sign the last test turns it into 0.
    if (value > 0x80000000LL) return 0;
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFF) return 0;
  return static_cast<std::int32_t>(value);
}

// --- Execution ----------------------------------------------------------------------------------

namespace {

namespace db = DB::PELUX;

// The predicate built here is a temporary, so the caller gets a clone. It must destroy that clone
// and must expect null.
db::Predicate* comparison(const char* op, const char* name, std::int32_t value) {
  if (std::strcmp(op, "lt") == 0) return db::LessPredicate(name, value).clone();
  if (std::strcmp(op, "gt") == 0) return db::GreaterPredicate(name, value).clone();
  if (std::strcmp(op, "le") == 0) return db::LessEqualPredicate(name, value).clone();
  if (std::strcmp(op, "ge") == 0) return db::GreaterEqualPredicate(name, value).clone();
  if (std::strcmp(op, "eq") == 0) return db::EqualPredicate(name, value).clone();
  return db::NotEqualPredicate(name, value).clone();
}

// How a selected attribute is read, worked out once per request from the
// result list's tables.
struct Column {
  // The index counts only for Position and Plain; cellText deals with the other two kinds before
  // it uses it.
  enum Kind { Virtual, Missing, Position, Plain } kind;
  int index;  // over the row's tables, in join order
};

template <int N>
Column columnOf(const db::HandleList<N>& list, const char* name) {
  if (name[0] == '_') return {Column::Virtual, 0};
  bool found = false;
  for (int t = 0; t < N && !found; ++t) found = db::TableDef(list.definition(t)).findColumn(name) >= 0;
  if (!found) return {Column::Missing, 0};
  const int index = db::columnIndexOf(list.definitions(), N, name);
  // The test finds "position" anywhere in the name, so each such column is shown as the text its
  // number stands for.
  return {std::strstr(name, "position") ? Column::Position : Column::Plain, index};
}

// The text of one selected attribute of a row: a virtual attribute's text,
// nothing for a column no table has, "-" for the missing partner of an outer
// join, a position as its text id, else the value.
template <int N>
System::KovaString cellText(const db::RowView<N>& row, const Column& column, const char* name) {
  switch (column.kind) {
    case Column::Virtual:
      return row.getString(name);
    case Column::Missing:
      return System::KovaString("");
    default:
      break;
  }
  if (row.isNull(column.index)) return System::KovaString("-");
  if (column.kind == Column::Position) return GUI::Language::tokenText(row.intAt(column.index));
  return row.stringAt(column.index);
}

template <int N>
void writeRows(const db::HandleList<N>& list, const DbQueryText& q, System::KovaString& reply) {
  GUI_replyAddNamedInt(reply, "num_results", list.size());
  Column columns[DBQUERY_MAX_SELECTED];
  for (std::int32_t i = 0; i < q.selectedCount; ++i) columns[i] = columnOf(list, q.selected[i]);
  for (std::int32_t r = 0; r < list.size(); ++r) {
    const db::RowView<N> row = list[r];
    for (std::int32_t i = 0; i < q.selectedCount; ++i) {
      char key[32];
      // The attribute comes before the row, both from 0: the second attribute of the first row is
      // "d1_0".
      std::snprintf(key, sizeof key, "d%d_%d", i, r);
      GUI_replyAddNamedStr(reply, key, cellText(row, columns[i], q.selected[i]));
    }
  }
}

}  // namespace

void DBQUERY_execute(const char* text, System::KovaString& reply) {
  reply.assign("");
  DbQueryText q;
  if (!DBQUERY_parse(text, &q)) {
    GUI_replyAddNamedInt(reply, "failed", 1);
    GUI_replyAddNamed(reply, "at", q.errorPosition ? q.errorPosition : "");
    return;
  }
  // The parser accepts one joined table more than can be run, so the limit is tested again here.
  if (q.joinedCount > 3) {
    // At most four tables are read together: nothing is selected.
    PRINT_alert("Query: %d joined tables; at most 3 can be joined\n", q.joinedCount);
    return;
  }
  db::Database* d = db::selectMainDatabase();
  if (!d) {
    GUI_replyAddNamedInt(reply, "num_results", 0);
    return;
  }
  // Equality conditions on the source table's integer columns, taken in
  // column order, narrow its key; only an unbroken run from the first key
  // column does (a gap would search records out of key order), and every
  // other condition is a test of the rows.
  bool used[DBQUERY_MAX_CONDITIONS] = {};
  db::Condition chain;
  // A source table without a definition leaves the chain empty, and the conditions all become row
  // tests.
  const db::Handle definition = d->tableDefinition(q.source);
  if (definition != db::NO_RECORD) {
    const db::TableDef def(definition);
    for (int column = 0; column < def.intCount(); ++column) {
      const db::String columnName = def.columnName(column);
      // The first unused equality is taken. If a is the first column, "a eq 1 and a eq 2" puts 1
      // into the chain and leaves 2 as a row test, so no row passes.
      int found = -1;
      for (int c = 0; c < q.conditionCount && found < 0; ++c)
        if (!used[c] && std::strcmp(q.conditionOperator[c], "eq") == 0 &&
            std::strcmp(q.conditionAttribute[c], columnName.c_str()) == 0)
          found = c;
      if (found < 0) break;
      used[found] = true;
      chain = db::Condition::andAlso(
          chain, db::Condition(q.conditionAttribute[found], column, DBQUERY_integer(q.conditionValue[found])));
    }
  }
  // Starting from a test that is true for any row spares the loop a special first case and gives
  // the selection a predicate even without conditions.
  db::Predicate* predicate = db::TruePredicate().clone();
  for (int c = 0; c < q.conditionCount && predicate; ++c) {
    if (used[c]) continue;
    db::Predicate* test =
        comparison(q.conditionOperator[c], q.conditionAttribute[c], DBQUERY_integer(q.conditionValue[c]));
    // Both operands are destroyed right below, so the clone has to stand on its own. If a step
    // gives null, predicate becomes null too, which ends the loop and leads to the alert.
    db::Predicate* both = test ? db::AndPredicate(*predicate, *test).clone() : nullptr;
    if (test) test->destroy();
    predicate->destroy();
    predicate = both;
  }
  if (!predicate) {
    PRINT_alert("Query: no memory for its tests\n");
    GUI_replyAddNamedInt(reply, "num_results", 0);
    return;
  }
  const db::TableRef table = d->findTable(d->where(chain), q.source);
  const bool outer = q.joinKind == DBQUERY_OUTER_JOIN;
  const char* sort = q.sortAttribute[0] ? q.sortAttribute : nullptr;
  // The count is at most 3 here, so the default case is three joined tables. The chain narrows the
  // source table; the predicate is handed over with the finished join.
  switch (q.joinedCount) {
    case 0: {
      db::RecordList list = table.select(*predicate);
      if (sort) list.sortBy(sort, q.sortDescending != 0);
      writeRows(list, q, reply);
      break;
    }
    case 1: {
      db::RowList list =
          db::Selection::execute(outer ? table.outerJoin(q.joined[0]) : table.join(q.joined[0]), *predicate);
      if (sort) list.sortBy(sort, q.sortDescending != 0);
      writeRows(list, q, reply);
      break;
    }
    case 2: {
      db::RowList3 list = db::Selection3::execute(
          outer ? table.outerJoin3(q.joined[0], q.joined[1]) : table.join3(q.joined[0], q.joined[1]), *predicate);
      if (sort) list.sortBy(sort, q.sortDescending != 0);
      writeRows(list, q, reply);
      break;
    }
    default: {
      db::RowList4 list = db::Selection4::execute(
          outer ? table.outerJoin3Keyed(q.joined[0], q.joined[1], q.joined[2])
                : table.join3Keyed(q.joined[0], q.joined[1], q.joined[2]),
          *predicate);
      if (sort) list.sortBy(sort, q.sortDescending != 0);
      writeRows(list, q, reply);
      break;
    }
  }
  // Released after the switch, when the lists selected with it have already gone out of scope.
  predicate->destroy();
}

void DBQUERY_answer(const GUI::UrlParams& params, System::KovaString& reply) {
  const char* q = params.getString("q");
  DBQUERY_execute(q ? q : "", reply);
}
