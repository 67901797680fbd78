// The front end's database query language:
//
//   select ATTR... from TABLE [join|outerjoin TABLE...]
//          [where ATTR OP VALUE [and ATTR OP VALUE]... [sortby|reversedsortby ATTR]]
//
// with OP one of lt gt le ge eq ne. Words are runs of characters between
// white space; a name is any word that is not a reserved word ("select",
// "from", "join", "outerjoin", "where", "and" or an operator). The parser
// scans the text without allocating and either fills the query record or
// reports where the text stopped making sense.
#pragma once

#include <cstdint>

#include "platform/kstring.h"

namespace GUI {
class UrlParams;
}

constexpr int DBQUERY_NAME_CHARS = 31;
constexpr int DBQUERY_MAX_SELECTED = 32;
constexpr int DBQUERY_MAX_CONDITIONS = 8;
constexpr int DBQUERY_MAX_JOINED = 4;

enum DbQueryJoin : std::int32_t { DBQUERY_NO_JOIN = 0, DBQUERY_JOIN = 1, DBQUERY_OUTER_JOIN = 2 };

struct DbQueryText {
  // Where parsing stopped (a pointer into the parsed text), or null.
  const char* errorPosition;
  char selected[DBQUERY_MAX_SELECTED][DBQUERY_NAME_CHARS + 1];
  std::int32_t selectedCount;
  char conditionAttribute[DBQUERY_MAX_CONDITIONS][DBQUERY_NAME_CHARS + 1];
  char conditionOperator[DBQUERY_MAX_CONDITIONS][DBQUERY_NAME_CHARS + 1];
  char conditionValue[DBQUERY_MAX_CONDITIONS][DBQUERY_NAME_CHARS + 1];
  std::int32_t conditionCount;
  char sortAttribute[DBQUERY_NAME_CHARS + 1];
  std::int32_t sortDescending;
  char source[DBQUERY_NAME_CHARS + 1];
  char joined[DBQUERY_MAX_JOINED][DBQUERY_NAME_CHARS + 1];
  std::int32_t joinedCount;
  std::int32_t joinKind;
};

// Parses a text; true when it fits the grammar. A word longer than 31
// characters, or a 33rd attribute, 9th condition or 5th joined table, stops
// the parse at that word.
bool DBQUERY_parse(const char* text, DbQueryText* query);

// An optional "-" and decimal digits; anything else (and a value outside 32
// bits) is 0.
std::int32_t DBQUERY_integer(const char* text);

// Runs a query on the main database and writes the reply: "num_results" and,
// for row r and selected attribute i, "d<i>_<r>" with the attribute's text; a
// text that does not parse gives "failed=1&at=" and the text from the error.
void DBQUERY_execute(const char* text, System::KovaString& reply);
// The front end's database_query request: its parameter "q".
void DBQUERY_answer(const GUI::UrlParams& params, System::KovaString& reply);
