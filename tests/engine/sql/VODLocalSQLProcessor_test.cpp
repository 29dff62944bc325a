// The local SQL processor over the operator test driver: the dispatch of commands by their
// first words, several statements in one text, re-execution with parameters without parsing
// again, and the return to a fresh parse after a failure.
#include "VODLocalSQLProcessor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StmtTestSupport.h"
#include "TestSupport.h"
#include "VODConst.h"
#include "VODCursor.h"

namespace {

using namespace stmttest;
using testsupport::NativeErrorOf;

// Opens the text with a processor of its own and returns the native error code. Preparing stands
// outside the guarded call, so an error raised there would escape and fail the test instead of
// being taken for one of opening.
std::int32_t OpenError(TStatementFixture& f, const std::string& sql, std::string* message = nullptr) {
    TACRLocalSQLProcessor processor(f.context);
    processor.PrepareStatement(sql);
    return NativeErrorOf([&] { processor.OpenQuery(); }, message);
}

TEST(LocalSQLProcessor, FirstWordsThatNameNoStatementAreRefused) {
    TStatementFixture f;
    struct Case {
        const char* sql;
        int code;
        const char* token;  // the token the message names, or "" for an end-of-command message
    };
    // CREATE, DROP and ALTER have a pair of codes each: one for a wrong second word, the next for
    // a missing one. As a first word, a reserved word that starts no statement gives 30153, and
    // any other token gives 30154. The quoted 'SELECT' falls under the latter, since a string is
    // not the reserved word.
    const std::vector<Case> cases = {
        {"CREATE VIEW v", 30147, "VIEW"},
        {"CREATE", 30148, ""},
        {"DROP SEQUENCE s", 30149, "SEQUENCE"},
        {"DROP", 30150, ""},
        {"ALTER INDEX i", 30151, "INDEX"},
        {"ALTER", 30152, ""},
        {"RENAME", 30353, ""},
        {"GRANT ALL", 30153, "GRANT"},
        {"WHERE a = 1", 30153, "WHERE"},
        {"frobnicate t", 30154, "frobnicate"},
        {"'SELECT'", 30154, "SELECT"},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(OpenError(f, c.sql, &message), c.code) << c.sql;
        const std::string expected = *c.token ? std::string("but '") + c.token + "' found at line 1"
                                              : std::string("Unexpected end of SQL command found at line 1");
        EXPECT_NE(message.find(expected), std::string::npos) << c.sql << ": " << message;
    }
}

// A statement of a unit not built yet reaches its factory, which refuses clearly.
TEST(LocalSQLProcessor, StatementsOfOtherUnitsAreMadeByTheirFactories) {
    TStatementFixture f;
    for (const char* sql : {"INSERT INTO T VALUES (1)", "UPDATE T SET A = 1", "DELETE FROM T", "CREATE TABLE X (A INTEGER)",
                            "CREATE UNIQUE INDEX I ON T (A)", "CREATE INDEX I ON T (A)", "DROP TABLE T", "DROP INDEX T.I",
                            "ALTER TABLE T DROP A", "RENAME T TO X", "RENAME TABLE T TO X", "START TRANSACTION",
                            "COMMIT WORK", "ROLLBACK"}) {
        std::string message;
        const std::int32_t code = OpenError(f, sql, &message);
        // Only the codes of the dispatch itself are ruled out: 30146, 30147 to 30154, and 30353
        // for RENAME. An error from further on is accepted, because it shows that the first words
        // were understood.
        EXPECT_NE(code, 30146) << sql;
        EXPECT_TRUE(code < 30147 || code > 30154) << sql << ": " << message;
        EXPECT_NE(code, 30353) << sql;
    }
}

TEST(LocalSQLProcessor, SelectAndParenthesisedSelectAnswerTheirRows) {
    TStatementFixture f;
    // There is no ORDER BY, yet rows are compared in sequence, so the order 5 before 4 in which
    // the table yields them is part of the expectation.
    EXPECT_EQ(f.Query("SELECT A FROM T WHERE A > 3"), (TRows{"5", "4"}));
    EXPECT_EQ(f.Query("(SELECT A FROM T WHERE A > 3)"), (TRows{"5", "4"}));
    // A text holding only a comment contains no command, so opening it is not an error but gives
    // no result.
    EXPECT_EQ(f.Query("  -- nothing but a comment\n"), (TRows{"<no result>"}));
}

// Each command runs in turn; the result is the last one's, moved to its first row, and read
// only unless a live result of the base table itself was asked for.
TEST(LocalSQLProcessor, SeveralStatementsRunInTurn) {
    TStatementFixture f;
    TACRLocalSQLProcessor processor(f.context);
    // The first command stores rows 1 and 2 in V and the second reads them back, so the test
    // passes only if the commands run in order and the second sees the table made by the first.
    // The last semicolon must not add an empty third command, which would have no result to
    // return.
    processor.PrepareStatement("SELECT A INTO V FROM T WHERE A < 3; SELECT * FROM V ORDER BY A;");
    TACRCursor* cursor = processor.OpenQuery();
    ASSERT_NE(cursor, nullptr);
    EXPECT_TRUE(cursor->IsBOF);
    EXPECT_TRUE(cursor->ReadOnly);
    EXPECT_TRUE(processor.ReadOnly);
    EXPECT_FALSE(processor.NeedsParsing);
    EXPECT_EQ(processor.RowsAffected, 0);
    EXPECT_EQ(TStatementFixture::ResultRows(processor), (TRows{"1", "2"}));
    EXPECT_EQ(processor.Commands, nullptr) << "statements are kept only for a query with parameters";

    TACRLocalSQLProcessor live(f.context);
    // The request has to be set before OpenQuery, which decides whether the result can be the
    // table itself.
    live.RequestLive = true;
    live.PrepareStatement("SELECT * FROM T WHERE A > 4");
    cursor = live.OpenQuery();
    ASSERT_NE(cursor, nullptr);
    EXPECT_FALSE(live.ReadOnly) << "the result is the table itself, filtered";
    EXPECT_FALSE(cursor->ReadOnly);
    EXPECT_EQ(TStatementFixture::ResultRows(live), (TRows{"5|e|1"}));
}

// With parameters the statements stay: a later opening re-binds changed values and runs the
// same statement objects again, without parsing.
TEST(LocalSQLProcessor, ReopeningWithParametersRerunsTheKeptStatements) {
    TStatementFixture f;
    TACRLocalSQLProcessor processor(f.context);
    processor.PrepareStatement("SELECT A FROM T WHERE A >= :P ORDER BY A");
    f.SetParam(processor, "P", 4);
    processor.OpenQuery();
    EXPECT_EQ(TStatementFixture::ResultRows(processor), (TRows{"4", "5"}));
    ASSERT_NE(processor.Commands, nullptr);
    ASSERT_EQ(processor.Commands->size(), 1u);
    // The address is remembered to tell a statement that was kept from one parsed anew. The
    // processor still owns the object.
    TACRSQLCommand* kept = processor.Commands->front().get();
    EXPECT_EQ(processor.CurrentCommand, nullptr);

    f.SetParam(processor, "P", 2);
    // No new PrepareStatement is made between the openings; only the value of P goes from 4 to 2,
    // which adds the rows 2 and 3.
    processor.OpenQuery();
    EXPECT_TRUE(processor.ParamsChanged);
    EXPECT_EQ(processor.Commands->front().get(), kept) << "not parsed again";
    EXPECT_EQ(TStatementFixture::ResultRows(processor), (TRows{"2", "3", "4", "5"}));

    processor.OpenQuery();
    // ParamsChanged speaks of the latest opening only, so it falls back to false when P still
    // holds 2.
    EXPECT_FALSE(processor.ParamsChanged);
    EXPECT_EQ(TStatementFixture::ResultRows(processor), (TRows{"2", "3", "4", "5"})) << "unchanged values run again";
}

TEST(LocalSQLProcessor, AFailureFreesTheStatementsAndTheNextOpeningParsesAfresh) {
    TStatementFixture f;
    TACRLocalSQLProcessor processor(f.context);
    processor.PrepareStatement("SELECT A FROM T WHERE A = :P; SELECT * FROM W");
    f.SetParam(processor, "P", 1);
    // The first statement is valid; the failure comes from the second, as there is no table W yet.
    // The statements of the whole text are dropped, not just the failing one.
    EXPECT_EQ(NativeErrorOf([&] { processor.OpenQuery(); }), 10303);
    EXPECT_TRUE(processor.NeedsParsing);
    EXPECT_EQ(processor.Commands, nullptr);
    EXPECT_EQ(processor.CurrentCommand, nullptr);

    // Once W exists, the same processor opens without being prepared or given P again, so text and
    // parameters must outlive the failure. The single row 7 comes from the last statement.
    f.db().AddTable("W", {{"X", aftInteger, 0}}, {{7LL}});
    ASSERT_NE(processor.OpenQuery(), nullptr);
    EXPECT_FALSE(processor.NeedsParsing);
    EXPECT_EQ(TStatementFixture::ResultRows(processor), (TRows{"7"}));
}

}  // namespace

namespace {

// Trees with joins, grouping and set operations run again with new values as well.
TEST(LocalSQLProcessor, ReopeningRerunsJoinsGroupsAndSetOperations) {
    struct Case {
        const char* sql;
        TRows first;   // P = 3
        TRows second;  // P = 1
    };
    // The expected rows follow from P. In the UNION, P = 3 takes 4 and 5 from T and 1 from U; P =
    // 1 takes 2 to 5 from T and nothing from U. As :P stands there twice, both places must receive
    // the new value. In the grouping, counts left over from the first run would spoil the second:
    // "1|2" has to become "1|3", not a sum of both.
    const std::vector<Case> cases = {
        {"SELECT T.A, U.D FROM T, U WHERE T.A = U.A AND T.A >= :P ORDER BY U.D", {"3|drei", "3|three"},
         {"3|drei", "1|one", "3|three"}},
        {"SELECT T.A, U.D FROM T LEFT JOIN U ON T.A = U.A WHERE T.A <= :P ORDER BY T.A, U.D",
         {"1|one", "2|NULL", "3|drei", "3|three"}, {"1|one"}},
        {"SELECT C, COUNT(*) FROM T WHERE A > :P GROUP BY C ORDER BY C", {"1|2"}, {"1|3", "2|1"}},
        {"SELECT A FROM T WHERE A > :P UNION SELECT A FROM U WHERE A < :P ORDER BY A", {"1", "4", "5"},
         {"2", "3", "4", "5"}},
    };
    for (const Case& c : cases) {
        // Each case has a fixture and processor of its own, so nothing but the first opening with
        // P = 3 can influence the second.
        TStatementFixture f;
        TACRLocalSQLProcessor processor(f.context);
        processor.PrepareStatement(c.sql);
        f.SetParam(processor, "P", 3);
        // An exception is turned into a failure that names the statement, and the loop goes on to
        // the remaining cases.
        try {
            processor.OpenQuery();
            EXPECT_EQ(TStatementFixture::ResultRows(processor), c.first) << c.sql;
            f.SetParam(processor, "P", 1);
            processor.OpenQuery();
            EXPECT_EQ(TStatementFixture::ResultRows(processor), c.second) << c.sql;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.sql << ": " << e.what();
        }
    }
}

}  // namespace
