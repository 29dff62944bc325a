// The SELECT statement and the set operations: how each clause is read (and refused), and
// the rows the built operator tree answers over the operator test driver's tables.
#include "VODSQLSelect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "StmtTestSupport.h"
#include "TestSupport.h"
#include "VODConst.h"

namespace {

using namespace stmttest;
using testsupport::NativeErrorOf;

// Returns the SELECT block of a command that consists of just one. The type check uses EXPECT
// because the ASSERT macros need a void function, so a mismatch does not stop the call: callers
// must pass a command whose root is a single SELECT. The reference points into the command's tree,
// which must outlive it.
TACRSQLSelect& OnlySelect(TACRSQLUnion& command) {
    EXPECT_EQ(command.Root->ExprType, qetSelect);
    return *command.Root->Select;
}

// ---- Parsing ----

TEST(SQLSelectParse, ClausesAreReadInto) {
    TStatementFixture f;
    auto command = f.Parse(
        "SELECT DISTINCT TOP 10, 21 A AS X, T.B, C + 1 Y, U.* INTO MEMORY M FROM T, MEMORY DB2.U AS V "
        "PASSWORD 'pw' WHERE X > 1 GROUP BY A, T.B HAVING COUNT(*) > 0 ORDER BY 2 DESC NOCASE, T.A ASC, Y");
    TACRSQLSelect& s = OnlySelect(*command);
    EXPECT_TRUE(s.Distinct);
    // TOP takes the row count first and then the number of the first row, so TOP 10, 21 asks for
    // ten rows from row 21 on.
    EXPECT_EQ(s.TopRowCount, 10);
    EXPECT_EQ(s.TopFirstRow, 21);
    ASSERT_EQ(s.SelectList.Count(), 4);
    const auto& items = s.SelectList.Items;
    // A pseudonym may follow AS, as here, or stand directly after the item, as in C + 1 Y below.
    EXPECT_EQ(items[0].ColumnName, "A");
    EXPECT_EQ(items[0].Pseudonym, "X");
    EXPECT_FALSE(items[0].IsExpression);
    EXPECT_EQ(items[0].Expression, nullptr) << "a plain column keeps no expression";
    EXPECT_EQ(items[1].TableName, "T");
    EXPECT_EQ(items[1].ColumnName, "B");
    EXPECT_TRUE(items[2].IsExpression);
    EXPECT_NE(items[2].Expression, nullptr);
    EXPECT_EQ(items[2].Pseudonym, "Y");
    EXPECT_TRUE(items[3].AllColumns);
    EXPECT_EQ(items[3].TableName, "U");
    EXPECT_TRUE(s.IntoMemory);
    EXPECT_EQ(s.IntoTableName, "M");
    ASSERT_EQ(s.TableRefs.size(), 2u);
    EXPECT_EQ(s.TableRefs[0]->TableName, "T");
    // T is written without a database, so DB and S come from the surroundings of the query. The
    // second entry names DB2 itself and overrides that.
    EXPECT_EQ(s.TableRefs[0]->DatabaseName, "DB");
    EXPECT_EQ(s.TableRefs[0]->SessionName, "S");
    EXPECT_FALSE(s.TableRefs[0]->InMemory);
    const TACRTableReference& v = *s.TableRefs[1];
    EXPECT_EQ(v.DatabaseName, "DB2");
    EXPECT_EQ(v.TableName, "U");
    EXPECT_EQ(v.Alias, "V");
    EXPECT_EQ(v.Password, "pw");
    EXPECT_TRUE(v.InMemory);
    ASSERT_EQ(s.GroupByFields.Count(), 2);
    EXPECT_EQ(s.GroupByFields.Items[1].TableName, "T");
    EXPECT_EQ(s.GroupByFields.Items[1].ColumnName, "B");
    ASSERT_NE(s.WhereExpr, nullptr);
    ASSERT_NE(s.HavingExpr, nullptr);
    ASSERT_EQ(s.SortSpecs.size(), 3u);
    // A number in ORDER BY is kept as a column position and is not turned into a name while
    // parsing. DESC and NOCASE are separate flags of the same sort item, so both can be set.
    EXPECT_EQ(s.SortSpecs[0].ColumnNo, 2);
    EXPECT_TRUE(s.SortSpecs[0].Descending);
    EXPECT_TRUE(s.SortSpecs[0].CaseInsensitive);
    EXPECT_EQ(s.SortSpecs[1].TableName, "T");
    EXPECT_EQ(s.SortSpecs[1].ColumnName, "A");
    EXPECT_FALSE(s.SortSpecs[1].Descending);
    EXPECT_EQ(s.SortSpecs[2].ColumnName, "Y");
    // The single SELECT block's INTO is the command's.
    EXPECT_EQ(command->IntoTableName, "M");
    EXPECT_TRUE(command->IntoMemory);
}

// The join written last is the outermost node, so the test starts with the FULL JOIN and follows
// Left back through the text: CROSS, LEFT OUTER, then NATURAL, whose two sides are the plain
// tables T and U.
TEST(SQLSelectParse, JoinsNestToTheLeft) {
    TStatementFixture f;
    auto command = f.Parse(
        "SELECT * FROM T NATURAL JOIN U LEFT OUTER JOIN N ON N.I = T.A CROSS JOIN (T X) FULL JOIN U W USING (A, D)");
    TACRSQLSelect& s = OnlySelect(*command);
    // Joins are folded into one entry of the FROM list; only a comma starts another.
    ASSERT_EQ(s.TableRefs.size(), 1u);
    const TACRTableReference* r = s.TableRefs[0].get();
    ASSERT_EQ(r->TableType, attJoinedTable);
    EXPECT_EQ(r->JoinType, ajtFullOuter);
    ASSERT_NE(r->Columns, nullptr);
    EXPECT_EQ(*r->Columns, (std::vector<std::string>{"A", "D"}));
    EXPECT_EQ(r->Right->Alias, "W");
    r = r->Left.get();
    EXPECT_EQ(r->JoinType, ajtCross);
    EXPECT_EQ(r->Right->TableName, "T");
    EXPECT_EQ(r->Right->Alias, "X") << "a parenthesised entry";
    r = r->Left.get();
    EXPECT_EQ(r->JoinType, ajtLeftOuter);
    EXPECT_NE(r->Condition, nullptr);
    r = r->Left.get();
    EXPECT_EQ(r->JoinType, ajtInner);
    // NATURAL is a flag on an inner join and not a join type of its own.
    EXPECT_TRUE(r->Natural);
    EXPECT_EQ(r->Left->TableName, "T");
    EXPECT_EQ(r->Right->TableName, "U");
    EXPECT_EQ(r->Left->TableType, attTable);
}

// A sub-query in FROM runs the text written between its parentheses, quotes, brackets,
// spacing and parameters as they stand.
TEST(SQLSelectParse, SubQueryKeepsItsOriginalText) {
    TStatementFixture f;
    f.context.Params.AddParam("P")->SetAsInteger(1);
    auto command = f.Parse("SELECT * FROM ( SELECT  [A b], \"C\" FROM T WHERE B = 'it''s'  AND A > :P ) AS S");
    const TACRTableReference& r = *OnlySelect(*command).TableRefs[0];
    EXPECT_EQ(r.TableType, attSubQuery);
    // The blanks just inside the parentheses are dropped, but the double blanks within the text
    // and the doubled quote in 'it''s' stay, so the text can be parsed again with the same
    // meaning.
    EXPECT_EQ(r.SubQuerySQL, "SELECT  [A b], \"C\" FROM T WHERE B = 'it''s'  AND A > :P");
    EXPECT_EQ(r.Alias, "S");
    ASSERT_NE(r.SubQueryParams, nullptr);
    EXPECT_EQ(r.SubQueryParams->Count(), 1);
}

// INTERSECT binds tighter than UNION wherever it stands, and operations of equal rank group to the
// left. A EXCEPT B MINUS C is therefore (A EXCEPT B) MINUS C, and MINUS gives the same node type
// as EXCEPT. Parentheses change the grouping but leave no node behind, so a doubly wrapped SELECT
// is still a single leaf.
TEST(SQLSelectParse, SetOperationsBindAndAssociate) {
    TStatementFixture f;
    struct Case {
        const char* sql;
        const char* shape;  // the tree, S for a leaf
    };
    const std::vector<Case> cases = {
        {"SELECT A FROM T UNION SELECT A FROM U INTERSECT SELECT A FROM N", "U(S,I(S,S))"},
        {"SELECT A FROM T INTERSECT SELECT A FROM U UNION SELECT A FROM N", "U(I(S,S),S)"},
        {"SELECT A FROM T EXCEPT SELECT A FROM U MINUS SELECT A FROM N", "E(E(S,S),S)"},
        {"(SELECT A FROM T UNION SELECT A FROM U) INTERSECT SELECT A FROM N", "I(U(S,S),S)"},
        {"(SELECT A FROM T) UNION (SELECT A FROM U)", "U(S,S)"},
        {"((SELECT A FROM T))", "S"},
    };
    // Writes the tree as text, so that a wrong grouping can be read straight from the failure
    // message. It is a std::function because the lambda calls itself by name, which an auto
    // variable does not allow in its own initializer. A leaf without its SELECT gives a question
    // mark and so cannot match an expected shape.
    std::function<std::string(const TACRQueryExprNode&)> shape = [&](const TACRQueryExprNode& n) -> std::string {
        switch (n.ExprType) {
        case qetSelect: return n.Select ? "S" : "?";
        case qetUnion: return "U(" + shape(*n.Left) + "," + shape(*n.Right) + ")";
        case qetExcept: return "E(" + shape(*n.Left) + "," + shape(*n.Right) + ")";
        case qetIntersect: return "I(" + shape(*n.Left) + "," + shape(*n.Right) + ")";
        }
        return "?";
    };
    for (const Case& c : cases) EXPECT_EQ(shape(*f.Parse(c.sql)->Root), c.shape) << c.sql;
}

TEST(SQLSelectParse, SetQuantifiersAndIntoOfAUnion) {
    TStatementFixture f;
    auto command = f.Parse("SELECT A INTO X FROM T UNION ALL CORRESPONDING BY (A, B) SELECT A FROM U");
    const TACRQueryExprNode& root = *command->Root;
    EXPECT_TRUE(root.All);
    EXPECT_TRUE(root.Corresponding);
    ASSERT_NE(root.CorrespondingColumns, nullptr);
    EXPECT_EQ(*root.CorrespondingColumns, (std::vector<std::string>{"A", "B"}));
    // INTO stays recorded on the block that wrote it, even though the command does not take it
    // over.
    EXPECT_EQ(root.Left->Select->IntoTableName, "X");
    EXPECT_TRUE(command->IntoTableName.empty()) << "INTO takes effect only for a single SELECT block";
    auto plain = f.Parse("SELECT A FROM T UNION CORRESPONDING SELECT A FROM U");
    EXPECT_FALSE(plain->Root->All);
    EXPECT_TRUE(plain->Root->Corresponding);
    // A null list means CORRESPONDING was written without BY, which differs from a list of named
    // columns.
    EXPECT_EQ(plain->Root->CorrespondingColumns, nullptr);
}

TEST(SQLSelectParse, RefusalsCarryTheirCodes) {
    TStatementFixture f;
    struct Case {
        const char* sql;
        int code;
    };
    // Several cases depend on a bare word being read as a name first. In SELECT A B C FROM T, B
    // becomes the pseudonym of A, so C stands where FROM is expected and gives 30184. In FROM T
    // WHER A = 1, WHER becomes the alias of T, so the complaint is about A, as a leftover token,
    // with 30190. A TOP count of 99999999999 is refused with the same code as a word in its place.
    const std::vector<Case> cases = {
        {"SELECT", 30161},
        {"SELECT TOP x * FROM T", 30158},
        {"SELECT TOP 99999999999 * FROM T", 30158},
        {"SELECT TOP 1, x * FROM T", 30159},
        {"SELECT A AS 1 FROM T", 30162},
        {"SELECT A, FROM T", 30160},
        {"SELECT * INTO 1 FROM T", 30165},
        {"SELECT * INTO D.,X FROM T", 30166},
        {"SELECT 1", 30184},
        {"SELECT A B C FROM T", 30184},
        {"SELECT * FROM", 30161},
        {"SELECT * FROM 1", 30180},
        {"SELECT * FROM T, 1", 30181},
        {"SELECT * FROM T INTO V", 11337},
        {"SELECT * FROM T WHERE A = 1 INTO V", 11337},
        {"SELECT * FROM T GROUP A", 30185},
        {"SELECT * FROM T GROUP BY A + 1", 10409},
        {"SELECT * FROM T GROUP BY A, 1", 10410},
        {"SELECT * FROM T ORDER A", 30188},
        {"SELECT * FROM T ORDER BY ,", 30187},
        {"SELECT * FROM T ORDER BY A, ,", 30189},
        {"SELECT * FROM T ORDER BY T.,", 30186},
        {"SELECT * FROM T ORDER BY INDEX ,", 11244},
        {"SELECT * FROM (SELECT * FROM T)", 11658},
        {"SELECT * FROM (SELECT) S", 11656},
        {"SELECT * FROM (SELECT * FROM T) AS 1", 11659},
        {"SELECT * FROM (1)", 30179},
        {"SELECT * FROM T CROSS U", 30168},
        {"SELECT * FROM T NATURAL U", 30169},
        {"SELECT * FROM T INNER U", 30170},
        {"SELECT * FROM T LEFT U", 30171},
        {"SELECT * FROM T RIGHT U", 30172},
        {"SELECT * FROM T FULL U", 30173},
        {"SELECT * FROM T LEFT OUTER U", 30174},
        {"SELECT * FROM T LEFT OUTER WHERE", 30175},
        {"SELECT * FROM T JOIN 1", 30176},
        {"SELECT * FROM T JOIN U USING A", 30167},
        {"SELECT * FROM T AS 1", 30177},
        {"SELECT * FROM T PASSWORD x", 30178},
        {"SELECT A FROM T UNION U", 30194},
        {"SELECT A FROM T UNION CORRESPONDING BY A", 30193},
        {"SELECT A FROM T UNION CORRESPONDING BY (1)", 10408},
        {"SELECT A FROM T UNION CORRESPONDING BY (A, )", 10406},
        {"SELECT A FROM T UNION ALL", 30161},
        // Tokens after the statement are refused, not taken as something else.
        {"SELECT * FROM T WHER A = 1", 30190},
        {"SELECT * FROM T X Y", 30190},
        {"SELECT * FROM T ORDER BY A DESC ASC", 30190},
        {"(SELECT A FROM T) X", 30190},
    };
    for (const Case& c : cases) EXPECT_EQ(NativeErrorOf([&] { f.Parse(c.sql); }), c.code) << c.sql;
}

TEST(SQLSelectParse, MessagesNameTheTokenAndPlace) {
    TStatementFixture f;
    try {
        f.Parse("SELECT *\nFROM T WHER A = 1");
        FAIL() << "accepted";
    } catch (const EACRException& e) {
        // WHER is accepted as the alias of T, so the first token that does not fit is A, at column
        // 13 of the second line. The line count restarts the column after the newline.
        EXPECT_NE(std::string(e.Message).find("Unexpected token 'A' found at line 2, column 13"), std::string::npos)
            << e.Message;
    }
    try {
        f.Parse("SELECT 1");
        FAIL() << "accepted";
    } catch (const EACRException& e) {
        EXPECT_NE(std::string(e.Message).find("Token 'FROM' expected"), std::string::npos) << e.Message;
    }
}

// ---- Rows ----

struct RowCase {
    const char* sql;
    // The expected rows in order, each with its fields joined by a bar: 3|c|1 is A = 3, B = c, C =
    // 1.
    TRows rows;
};

// Runs the cases on one shared fixture, so a case must not leave changes that a later one would
// see. Rows are compared in sequence, which makes the order part of each expectation.
void ExpectRows(TStatementFixture& f, const std::vector<RowCase>& cases) {
    for (const RowCase& c : cases) {
        TRows rows;
        try {
            rows = f.Query(c.sql);
        } catch (const std::exception& e) {
            // An exception is recorded as a failure of this case alone, and the remaining cases
            // still run.
            ADD_FAILURE() << c.sql << ": " << e.what();
            continue;
        }
        EXPECT_EQ(rows, c.rows) << c.sql;
    }
}

// T is stored in the order 3, 1, 5, 2, 4, so a sort that did nothing would show. TOP counts after
// sorting: TOP 2 with A descending gives 5 and 4. NOCASE matters for column B: descending without
// it, the capitals would come last, as e, c, b, D, A, instead of e, D, c, b, A. A pseudonym can be
// used in WHERE as well as in ORDER BY.
TEST(SQLSelectRows, SingleTableQueries) {
    TStatementFixture f;
    // The key is the exact text of the sub-query in the last case; changing one means changing the
    // other.
    f.db().Queries["SELECT A FROM T"] = "T";
    std::vector<std::string> n21to30;
    for (int i = 21; i <= 30; ++i) n21to30.push_back(std::to_string(i));
    ExpectRows(f, {
                      {"SELECT * FROM T", {"3|c|1", "1|A|2", "5|e|1", "2|b|2", "4|D|1"}},
                      {"SELECT ALL A FROM T WHERE C = 2", {"1", "2"}},
                      {"SELECT TOP 10, 21 * FROM N", n21to30},
                      {"SELECT TOP 2 A FROM T ORDER BY A DESC", {"5", "4"}},
                      {"SELECT A AS X FROM T WHERE X > 3", {"5", "4"}},
                      {"SELECT A X FROM T WHERE X < 3 ORDER BY X", {"1", "2"}},
                      {"SELECT B FROM T ORDER BY 1 DESC NOCASE", {"e", "D", "c", "b", "A"}},
                      {"SELECT * FROM T ORDER BY 2 DESC NOCASE", {"5|e|1", "4|D|1", "3|c|1", "2|b|2", "1|A|2"}},
                      {"SELECT A, A * 10 AS Z FROM T WHERE A <= 2 ORDER BY A", {"1|10", "2|20"}},
                      {"SELECT DISTINCT C FROM T ORDER BY C", {"1", "2"}},
                      // A column sorted again adds nothing: the first direction decides.
                      {"SELECT A FROM T ORDER BY A, A DESC", {"1", "2", "3", "4", "5"}},
                      {"SELECT C, A FROM T ORDER BY C DESC, A, 1, A DESC", {"2|1", "2|2", "1|3", "1|4", "1|5"}},
                      {"SELECT A FROM T ORDER BY INDEX IDX_A", {"1", "2", "3", "4", "5"}},
                      {"SELECT S.A FROM (SELECT A FROM T) S WHERE S.A > 4", {"5"}},
                  });
}

TEST(SQLSelectRows, IntoWritesTheResultIntoATableOfTheQuerysDatabase) {
    TStatementFixture f;
    f.Query("SELECT A, B INTO V FROM T WHERE A > 3");
    opdriver::TTable* v = f.db().Find("V");
    // Stops here when the table was not made, since the next line dereferences it.
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Rows.size(), 2u);
    EXPECT_EQ(f.Query("SELECT * FROM V ORDER BY A"), (TRows{"4|D", "5|e"}));
}

// Each condition names a column that cannot be used where it stands: Q exists in no table, A is
// tested by HAVING without being grouped, and N.I appears in the ON of a join that N is not part
// of. Dropping such a condition would silently return too many rows, so the query must fail.
TEST(SQLSelectRows, AnUnusableConditionIsRefusedNotDropped) {
    TStatementFixture f;
    EXPECT_EQ(NativeErrorOf([&] { f.Query("SELECT A FROM T WHERE Q > 1"); }), 30144);
    EXPECT_EQ(NativeErrorOf([&] { f.Query("SELECT A FROM T HAVING A > 1"); }), 30144);
    EXPECT_EQ(NativeErrorOf([&] { f.Query("SELECT T.A FROM T JOIN U ON T.A = U.A AND N.I = 1, N"); }), 30144);
}

// Whole commands, from single tables through joins, grouping and set operations, against
// SQLite's answers for the same tables (ref/make_statement_reference.py).
TEST(SQLSelectRows, CommandsMatchSQLite) {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/ref/statement_reference.txt");
    struct Case {
        bool ordered;
        std::string sql;
        TRows rows;
    };
    std::vector<Case> cases;
    std::string line;
    while (std::getline(in, line)) {
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. Any other line is a result row.
        if (line.rfind("CASE ", 0) == 0) {
            // For a line "CASE ordered SELECT A", the search from 5 finds the blank at 12: the 7
            // characters before it are the mode, and the SQL starts at 13.
            const std::size_t space = line.find(' ', 5);
            cases.push_back({line.substr(5, space - 5) == "ordered", line.substr(space + 1), {}});
        } else if (!cases.empty()) {
            // Rows belong to the latest header; lines before the first header are skipped. An
            // empty line counts as a row with empty text.
            cases.back().rows.push_back(line);
        }
    }
    // A reference file that cannot be opened yields no lines, and without this check the test
    // would pass having compared nothing.
    ASSERT_GE(cases.size(), 40u);
    for (Case& c : cases) {
        // A new fixture for each command keeps one command's changes out of the next.
        TStatementFixture f;
        TRows rows;
        try {
            rows = f.Query(c.sql);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.sql << ": " << e.what();
            continue;
        }
        // Without a promised order, both sides are sorted as text before comparing. Duplicates
        // survive sorting, so a row returned too often still fails.
        if (!c.ordered) {
            std::sort(rows.begin(), rows.end());
            std::sort(c.rows.begin(), c.rows.end());
        }
        EXPECT_EQ(rows, c.rows) << c.sql;
    }
}

// INTO takes effect only for a command of one SELECT block.
TEST(SQLSelectRows, IntoInAUnionWritesNothing) {
    TStatementFixture f;
    TRows rows = f.Query("SELECT A INTO X FROM T UNION SELECT A FROM U WHERE A = 9");
    std::sort(rows.begin(), rows.end());
    // T gives 1 to 5 and U adds 9. The full answer shows that the query ran normally, so the
    // missing table X is due to INTO being ignored and not to a failure.
    EXPECT_EQ(rows, (TRows{"1", "2", "3", "4", "5", "9"}));
    EXPECT_EQ(f.db().Find("X"), nullptr);
}

}  // namespace
