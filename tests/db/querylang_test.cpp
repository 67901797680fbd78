#include "db/querylang.h"

#include <string>
#include <vector>

#include "db_fixture.h"
#include "platform/guirequests.h"

namespace {

using namespace dbtest;

struct Parsed {
  bool ok;
  std::vector<std::string> selected;
  std::vector<std::string> conditions;  // "attr op value"
  std::string sort;
  int descending;
  std::string source;
  std::vector<std::string> joined;
  int joinKind;
  int errorAt;  // offset, -1 for none
};

Parsed parse(const char* text) {
  DbQueryText q;
  Parsed p{};
  p.ok = DBQUERY_parse(text, &q);
  for (int i = 0; i < q.selectedCount; ++i) p.selected.push_back(q.selected[i]);
  for (int i = 0; i < q.conditionCount; ++i)
    p.conditions.push_back(std::string(q.conditionAttribute[i]) + " " + q.conditionOperator[i] + " " +
                           q.conditionValue[i]);
  p.sort = q.sortAttribute;
  p.descending = q.sortDescending;
  p.source = q.source;
  for (int i = 0; i < q.joinedCount; ++i) p.joined.push_back(q.joined[i]);
  p.joinKind = q.joinKind;
  p.errorAt = q.errorPosition ? static_cast<int>(q.errorPosition - text) : -1;
  if (p.ok != (p.errorAt < 0)) ADD_FAILURE() << "result and error position disagree: " << text;
  return p;
}

using Names = std::vector<std::string>;

TEST(QueryLanguage, ParsesTheGrammar) {
  Parsed p = parse("select surname from players where teamid eq 7 sortby surname");
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.selected, Names{"surname"});
  EXPECT_EQ(p.conditions, Names{"teamid eq 7"});
  EXPECT_EQ(p.sort, "surname");
  EXPECT_EQ(p.descending, 0);
  EXPECT_EQ(p.source, "players");

  p = parse("  select surname,firstname  age\tfrom teamplayerlinks outerjoin players teams\n"
            "where teamid eq 1 and _age gt 20 and x ne -3 reversedsortby _overall ");
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.selected, (Names{"surname,firstname", "age"}));
  EXPECT_EQ(p.joined, (Names{"players", "teams"}));
  EXPECT_EQ(p.joinKind, DBQUERY_OUTER_JOIN);
  EXPECT_EQ(p.conditions, (Names{"teamid eq 1", "_age gt 20", "x ne -3"}));
  EXPECT_EQ(p.sort, "_overall");
  EXPECT_EQ(p.descending, 1);

  p = parse("select from players");
  EXPECT_TRUE(p.ok);
  EXPECT_TRUE(p.selected.empty());

  p = parse("select a from t join u");
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.joinKind, DBQUERY_JOIN);

  // Operators are read as keywords: the rest of the word is the value.
  EXPECT_EQ(parse("select a from t where x eq5").conditions, Names{"x eq 5"});
  EXPECT_EQ(parse("select a from t where x lte").conditions, Names{"x lt e"});
  // A missing attribute still counts when operator and value are there.
  EXPECT_EQ(parse("select a from t where eq 5").conditions, Names{" eq 5"});
}

TEST(QueryLanguage, ReportsWhereTheTextStoppedFitting) {
  struct Case {
    const char* text;
    int errorAt;
  };
  const Case cases[] = {
      {"select surname from players sortby surname", 28},  // a sort needs a where clause
      {"select a from t where x and 3", 24},               // "and" is no operator
      {"selec a from t", 5},                               // the keyword's matched part is passed
      {"select a form t", 15},                             // "form" and "t" are attributes; "from" is missing
      {"select a from", 13},                               // no source table
      {"select a from where", 14},
      {"select a from t join", 20},
      {"select a from t where x eq", 26},
      {"select a from t where x eq 1 sortby", 35},
      {"select a from t where x eq 1 junk", 29},
      {"select a from t trailing words", 16},
      {"", 0},
      {"   ", 3},
  };
  for (const Case& c : cases) {
    Parsed p = parse(c.text);
    EXPECT_FALSE(p.ok) << c.text;
    EXPECT_EQ(p.errorAt, c.errorAt) << c.text;
  }
  DbQueryText q;
  EXPECT_FALSE(DBQUERY_parse(nullptr, &q));
}

// The record's fixed room: a longer word or one list item too many stops the
// parse at that word, never writing past the record.
TEST(QueryLanguage, WordsAndListsAreBounded) {
  std::string attrs;
  for (int i = 0; i < 32; ++i) attrs += "a" + std::to_string(i) + " ";
  Parsed p = parse(("select " + attrs + "from t").c_str());
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.selected.size(), 32u);
  const std::string over = "select " + attrs + "extra from t";
  p = parse(over.c_str());
  EXPECT_EQ(p.errorAt, static_cast<int>(over.find("extra")));
  EXPECT_EQ(p.selected.size(), 32u);

  const std::string name31(31, 'n'), name32(32, 'n');
  EXPECT_TRUE(parse(("select " + name31 + " from t").c_str()).ok);
  const std::string longWord = "select a from " + name32;
  EXPECT_EQ(parse(longWord.c_str()).errorAt, 14);

  std::string where = "select a from t where x eq 1";
  for (int i = 0; i < 7; ++i) where += " and x eq 1";
  EXPECT_TRUE(parse(where.c_str()).ok);
  const std::string nine = where + " and y eq 2";
  p = parse(nine.c_str());
  EXPECT_EQ(p.conditions.size(), 8u);
  EXPECT_EQ(p.errorAt, static_cast<int>(nine.rfind("y eq 2")));

  EXPECT_TRUE(parse("select a from t join b c d e").ok);
  p = parse("select a from t join b c d e f");
  EXPECT_EQ(p.errorAt, 29);
  EXPECT_EQ(p.joined.size(), 4u);
}

TEST(QueryLanguage, IntegersOfTexts) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"0", 0},          {"42", 42}, {"-17", -17}, {"", 0},           {"-", 0},
      {"12a", 0},        {"+5", 0},  {" 5", 0},    {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1}, {"2147483648", 0}, {"99999999999999999999", 0},
  };
  for (auto [text, value] : cases) EXPECT_EQ(DBQUERY_integer(text), value) << text;
  EXPECT_EQ(DBQUERY_integer(nullptr), 0);
}

class QueryRun : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    openImage(image(squadTables()));
  }
  std::string run(const char* text) {
    System::KovaString reply;
    DBQUERY_execute(text, reply);
    return reply.c_str();
  }
};

TEST_F(QueryRun, AnswersRowsOfOneTableAndOfJoins) {
  EXPECT_EQ(run("select surname passing from players where passing ge 70 sortby passing"),
            "num_results=3&d0_0=Dahl&d1_0=70&d0_1=Falk&d1_1=80&d0_2=Lind&d1_2=90");
  EXPECT_EQ(run("select surname from players where passing ge 70 reversedsortby passing"),
            "num_results=3&d0_0=Lind&d0_1=Falk&d0_2=Dahl");
  // Position attributes answer their text reference.
  EXPECT_EQ(run("select preferredposition1 from players where playerid eq 12"), "num_results=1&d0_0=$627");
  EXPECT_EQ(run("select preferredposition1 from players where playerid eq 10"), "num_results=1&d0_0=$609");
  // A join; an outer join answers "-" for the missing partner.
  EXPECT_EQ(run("select playerid surname from teamplayerlinks join players where teamid eq 1"),
            "num_results=2&d0_0=10&d1_0=Lind&d0_1=11&d1_1=Berg");
  EXPECT_EQ(run("select playerid surname from teamplayerlinks outerjoin players where teamid eq 1"),
            "num_results=3&d0_0=10&d1_0=Lind&d0_1=11&d1_1=Berg&d0_2=99&d1_2=-");
  // An equality on the second key column alone still selects exactly.
  EXPECT_EQ(run("select teamid from teamplayerlinks where playerid eq 13"), "num_results=1&d0_0=2");
  EXPECT_EQ(run("select teamid jerseynumber from teamplayerlinks where jerseynumber eq 9 and teamid eq 2"),
            "num_results=1&d0_0=2&d1_0=9");
  EXPECT_EQ(run("select surname from nosuchtable"), "num_results=0");
  // A text that does not parse answers where it stopped; the reply is escaped.
  EXPECT_EQ(run("select surname from players sortby a&b"), "failed=1&at=sortby a%26b");

  System::KovaString reply;
  DBQUERY_answer(GUI::UrlParams("database_query?q=select surname from players where playerid eq 11"), reply);
  EXPECT_STREQ(reply.c_str(), "num_results=1&d0_0=Berg");
}

// The squad tables and a line-up table whose positions run past the bench.
class QueryCells : public QueryRun {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    std::vector<DbTable> tables = squadTables();
    DbTable slots{"slots", {intCol("teamid"), intCol("playerid"), packedCol("position", 0, 63)}, {}};
    slots.rows = {{1, 10, 5}, {1, 11, 40}, {1, 14, 32}, {2, 12, 0}};
    tables.push_back(slots);
    openImage(image(tables));
  }
};

TEST_F(QueryCells, AnswersEachQueryShape) {
  const std::pair<const char*, const char*> cases[] = {
      // Every record of a table without a where clause; no columns: the count alone.
      {"select teamname from teams", "num_results=3&d0_0=Ravens&d0_1=Herons&d0_2=Kites"},
      {"select from teams", "num_results=3"},
      // A sort needs a where clause.
      {"select teamname from teams sortby teamname", "failed=1&at=sortby teamname"},
      // Positions as text ids: bench and beyond all read 633.
      {"select playerid position from slots where teamid eq 1",
       "num_results=3&d0_0=10&d1_0=$605&d0_1=11&d1_1=$633&d0_2=14&d1_2=$632"},
      // A key condition and a condition on another column both narrow, alone and joined.
      {"select playerid from teamplayerlinks where teamid eq 1 and jerseynumber gt 5",
       "num_results=2&d0_0=10&d0_1=99"},
      {"select surname from teamplayerlinks join players where teamid eq 1 and passing lt 70",
       "num_results=1&d0_0=Berg"},
      {"select teamid from teamplayerlinks where teamid eq 1 and playerid eq 11", "num_results=1&d0_0=1"},
      // Three tables, the outer partner missing for player 99.
      {"select playerid teamname surname from teamplayerlinks outerjoin teams players where teamid eq 1",
       "num_results=3&d0_0=10&d1_0=Ravens&d2_0=Lind&d0_1=11&d1_1=Ravens&d2_1=Berg&d0_2=99&d1_2=Ravens&d2_2=-"},
      // A column no table has is an empty cell, "position" in its name or not; a
      // virtual attribute is read as one even with "position" in its name.
      {"select nosuch position surname from players where playerid eq 10",
       "num_results=1&d0_0=&d1_0=&d2_0=Lind"},
      {"select _positionx from players where playerid eq 10", "num_results=1&d0_0="},
      // Four joined tables select nothing at all.
      {"select teamid from teamplayerlinks join teams players teams players", ""},
  };
  for (auto [query, expected] : cases) EXPECT_EQ(run(query), expected) << query;
}

// Past the query record's room the reply is the refusal from the word that
// did not fit, escaped like every value.
TEST_F(QueryCells, RefusesQueriesBeyondTheRecordsRoom) {
  std::string columns;
  for (int i = 0; i < 33; ++i) columns += "c" + std::to_string(i) + " ";
  std::string where = " where teamid eq 1";
  for (int i = 0; i < 8; ++i) where += " and teamid eq 1";
  const std::string word32(32, 'w');
  const std::pair<std::string, std::string> cases[] = {
      {"select " + columns + "from teams", "failed=1&at=c32 from teams"},
      {"select teamid from teams" + where, "failed=1&at=teamid eq 1"},
      {"select teamid from teams join a b c d e", "failed=1&at=e"},
      {"select " + word32 + " from teams", "failed=1&at=" + word32 + " from teams"},
      {"select a from teams where x eq 1 junk%+&", "failed=1&at=junk%25%2B%26"},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(run(query.c_str()), expected) << query;
}

}  // namespace
