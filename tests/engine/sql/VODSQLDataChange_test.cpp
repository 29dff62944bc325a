// The grammar of INSERT, UPDATE and DELETE: every refusal of a malformed statement with its
// native code (and, for a few, the whole message with the token's position), the rewriting
// of UPDATE and DELETE into the SELECT of their rows, and the refusal of a value that is not
// there. Statements are only parsed here, over the operator test driver's tables; their
// execution on real tables is tested with the database components.
#include "VODSQLDataChange.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "OperatorTestDriver.h"
#include "TestSupport.h"
#include "VODLocalSQLProcessor.h"

using testsupport::NativeErrorOf;

namespace {

class TContext : public TACRSQLQueryContext {
public:
    std::string GetDatabaseName() override { return "DB"; }
    std::string GetSessionName() override { return "S"; }
    bool GetInMemory() override { return false; }
    bool GetRequestLive() override { return false; }
    const vcl::TParams* GetParams() override { return nullptr; }
    vcl::TDataSet* GetDataSet() override { return nullptr; }
};

class DataChangeGrammarTest : public ::testing::Test {
protected:
    DataChangeGrammarTest() {
        scope.db.AddTable("T", {{"A", aftInteger, 0}, {"B", aftString, 10}}, {{1LL, std::string("a")}});
    }

    // The native code of opening `sql` (-1 when nothing is raised), and its message.
    std::int32_t ErrorOf(const std::string& sql, std::string* message = nullptr) {
        return NativeErrorOf(
            [&] {
                TACRLocalSQLProcessor processor(context);
                processor.PrepareStatement(sql);
                processor.OpenQuery();
            },
            message);
    }

    // The statement `sql` parsed by `factory`, not executed.
    template <class Statement>
    std::unique_ptr<Statement> Parsed(const std::string& sql,
                                      std::unique_ptr<TACRSQLCommand> (*factory)(TACRLexer&, TACRSQLQueryContext&)) {
        TACRLexer lexer(sql, nullptr);
        EXPECT_TRUE(lexer.GetNextCommand());
        std::unique_ptr<TACRSQLCommand> command = factory(lexer, context);
        return std::unique_ptr<Statement>(dynamic_cast<Statement*>(command.release()));
    }

    opdriver::TFactoryScope scope;
    TContext context;
};

TEST_F(DataChangeGrammarTest, MalformedStatementsAreRefusedWithTheirCodes) {
    struct Case {
        const char* sql;
        std::int32_t code;
    };
    const Case cases[] = {
        // INSERT
        {"INSERT", 30205},
        {"INSERT T", 30206},
        {"INSERT INTO", 30205},
        {"INSERT INTO 5", 30207},
        {"INSERT INTO MEMORY 5", 30208},
        {"INSERT INTO T", 30209},
        {"INSERT INTO T PASSWORD x", 30210},
        {"INSERT INTO T PASSWORD 'x'", 30211},
        {"INSERT INTO T (5)", 2156},
        {"INSERT INTO T (A B)", 30212},
        {"INSERT INTO T (A)", 30213},
        {"INSERT INTO T (A) VALUES 1", 30214},
        {"INSERT INTO T (A) VALUES (,)", 30357},
        {"INSERT INTO T VALUES (1 2)", 30380},
        {"INSERT INTO T (A) VALUES (1, 2)", 30360},
        {"INSERT INTO T (A, B) VALUES (1)", 30360},
        {"INSERT INTO T (A) VALUES (1) WHERE A = 1", 30225},
        {"INSERT INTO T (A) SET A = 1", 30225},
        {"INSERT INTO T SELECT * FROM T x y", 30225},
        // UPDATE
        {"UPDATE", 30161},
        {"UPDATE 5", 30217},
        {"UPDATE MEMORY 5", 30218},
        {"UPDATE T PASSWORD x", 30219},
        {"UPDATE T A = 1", 30220},
        {"UPDATE T SET A 1", 30221},
        {"UPDATE T SET A = 1 B = 2", 30222},
        {"UPDATE T SET A = 1,", 30223},
        {"UPDATE T SET A = , B = 1", 30375},
        {"UPDATE T SET A = 1 WHERE A = 1 B", 30368},
        // DELETE
        {"DELETE", 30224},
        {"DELETE T", 30184},
        {"DELETE FROM T x y", 30369},
        {"DELETE FROM T WHERE A = 1 ORDER A", 30188},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.sql), c.code) << c.sql;
    // Nothing was written on the way.
    EXPECT_EQ(scope.db.Find("T")->Rows.size(), 1u);
}

TEST_F(DataChangeGrammarTest, RefusalsNameTheTokenAndItsPlace) {
    struct Case {
        const char* sql;
        const char* message;
    };
    const Case cases[] = {
        {"INSERT T", "Token 'INTO' expected, but 'T' found at line 1, column 8 - Native error: 30206"},
        {"INSERT INTO T (A)\n  VALUES (1) junk", "Unexpected token 'junk' found at line 2, column 14 - Native error: 30225"},
        {"INSERT INTO T (A) VALUES (1, 2)", "INSERT names 1 columns but gives 2 values - Native error: 30360"},
        {"UPDATE T SET A = 1,", "Unexpected end of SQL command found at line 1, column 19 - Native error: 30223"},
        {"UPDATE T A = 1", "Token 'SET' expected, but 'A' found at line 1, column 10 - Native error: 30220"},
        {"DELETE FROM T x\ny", "Unexpected token 'y' found at line 2, column 1 - Native error: 30369"},
    };
    for (const Case& c : cases) {
        std::string message;
        ErrorOf(c.sql, &message);
        EXPECT_EQ(message, c.message) << c.sql;
    }
}

TEST_F(DataChangeGrammarTest, InsertKeepsItsTargetColumnsAndValues) {
    auto insert = Parsed<TACRSQLInsert>("INSERT INTO MEMORY T PASSWORD 'pw' (b, [A]) VALUES ('x', 1 + 2)",
                                        VODNewInsertCommand);
    ASSERT_TRUE(insert);
    EXPECT_TRUE(insert->IntoMemory);
    EXPECT_EQ(insert->TableName, "T");
    EXPECT_EQ(insert->Password, "pw");
    EXPECT_EQ(insert->ColumnNames, (std::vector<std::string>{"b", "A"}));
    ASSERT_EQ(insert->Values.size(), 2u);
    EXPECT_EQ(insert->Values[1]->GetValue(true)->GetDataAsSignedInt32(), 3);
    EXPECT_FALSE(insert->SelectCmd);
}

TEST_F(DataChangeGrammarTest, UpdateAndDeleteReadTheirRowsThroughASelectOfTheTable) {
    auto update = Parsed<TACRSQLUpdate>("UPDATE MEMORY T SET A = A + 1, B = 'z' WHERE A > 0 AND B = 'a'",
                                        VODNewUpdateCommand);
    ASSERT_TRUE(update && update->SelectCmd);
    EXPECT_EQ(update->TableName, "T");
    EXPECT_EQ(update->ColumnNames, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(update->SelectCmd->AllFields);
    ASSERT_EQ(update->SelectCmd->TableRefs.size(), 1u);
    EXPECT_EQ(update->SelectCmd->TableRefs[0]->TableName, "T");
    EXPECT_TRUE(update->SelectCmd->TableRefs[0]->InMemory);
    EXPECT_TRUE(update->SelectCmd->WhereExpr);

    auto all = Parsed<TACRSQLUpdate>("UPDATE T SET B = NULL", VODNewUpdateCommand);
    ASSERT_TRUE(all && all->SelectCmd);
    EXPECT_FALSE(all->SelectCmd->WhereExpr);
    EXPECT_TRUE(all->Values[0]->IsNullConst());

    auto remove = Parsed<TACRSQLDelete>("DELETE FROM T WHERE A = 1", VODNewDeleteCommand);
    ASSERT_TRUE(remove && remove->SelectCmd);
    EXPECT_TRUE(remove->SelectCmd->AllFields);
    EXPECT_EQ(remove->SelectCmd->TableRefs[0]->TableName, "T");
    EXPECT_TRUE(remove->SelectCmd->WhereExpr);
}

TEST_F(DataChangeGrammarTest, ASubQueryThatCannotBeMadeIsAClearError) {
    // No expression services are registered here: the sub-query of the condition cannot be
    // made, and the parse fails cleanly (the operand of IN is freed once).
    EXPECT_EQ(ErrorOf("DELETE FROM T WHERE A IN (SELECT A FROM T)"), 11300);
}

TEST(SetVODVariantIntoField, NoValueIsRefusedWith30359) {
    EXPECT_EQ(NativeErrorOf([] { SetVODVariantIntoField(nullptr, nullptr); }), 30359);
}

}  // namespace
