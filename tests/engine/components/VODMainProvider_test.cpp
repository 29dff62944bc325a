// The engine datasets as a provider's source: marked names turned into the engine's names,
// statements run with parameters while flag 10 holds the database (and released on every
// path), transactions, the update hook, and a table's default order, key fields and ranges
// from parameters; a query's table name and order from its text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QueryTestSupport.h"
#include "VODExcept.h"
#include "VODMainDatabase.h"
#include "VODMainQuery.h"
#include "VODMainTable.h"

namespace {

using querytest::QueryTest;
using querytest::Strings;

// Bit 10 of the mask that GetDBFlags returns, value 1024. The transaction test compares the whole
// mask with it, so any other flag set at that point fails the test too.
constexpr std::uint32_t kFlag10 = 1u << 10;

// Outputs are compared whole, spaces and line ends included. An @ pair turns into brackets and
// loses its inner spaces, and a closing " ;" with CR LF is added even where the input has no
// semicolon. Backquotes become brackets as well, but `T` inside @ marks is bracketed once. 'it''s'
// changes to double quotes and its doubled quote collapses, while a doubled double quote stays. An
// unclosed mark still closes its name, and a lone @ disappears.
TEST(ProviderFixNames, MarkedNamesBecomeBracketedAndEachCommandEndsItsLine) {
    struct Case {
        const char* sql;
        const char* fixed;
    } cases[] = {
        {"update @ Aircrafts @ set @ Name @ = :Name", "update [Aircrafts] set [Name] = :Name ;\r\n"},
        {"delete from @ A @ ; delete from @ B @ where @ X @ = 1",
         "delete from [A] ;\r\ndelete from [B] where [X] = 1 ;\r\n"},
        {"insert into @ T @ ( @ Name @ ) values ( 'it''s' , \"say \"\"hi\"\"\" )",
         "insert into [T] ( [Name] ) values ( \"it's\" , \"say \"\"hi\"\"\" ) ;\r\n"},
        {"select `Name` , [Odd]]Name] from @ `T` @", "select [Name] , [Odd]]Name] from [T] ;\r\n"},
        {"select * from @ T", "select * from [T] ;\r\n"},
        {"select * from @", "select * from ;\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(c.fixed, TACRDataSet::FixNames(c.sql));
    }
}

TEST_F(QueryTest, AStatementRunsWithTheGivenParametersAndReleasesTheDatabaseAfterwards) {
    TACRQuery* source = NewQuery("SELECT * FROM NAV");
    vcl::TParams given;
    // Both parameters are unnamed, so their order binds them: "Zulu" goes to :N and 0 to :T. Rows
    // 1, 3 and 5 have Type 0, hence the count of 3.
    given.CreateParam(vcl::ftString, "", vcl::ptInput)->SetAsString("Zulu");
    given.CreateParam(vcl::ftInteger, "", vcl::ptInput)->SetAsInteger(0);
    const int rows = source->PSExecuteStatement("update @ NAV @ set @ Name @ = :N where @ Type @ = :T", &given);
    EXPECT_EQ(3, rows);
    // The dataset was closed before the call, so the statement has to hand back everything it
    // took: no flag remains and the database pointer is null again.
    EXPECT_EQ(0u, source->GetDBFlags());
    EXPECT_EQ(nullptr, source->GetDatabase());
    EXPECT_EQ(Select("SELECT ID, Name FROM NAV WHERE Name = 'Zulu' ORDER BY ID"), (Strings{"1|Zulu", "3|Zulu", "5|Zulu"}));

    // A failing statement releases it as well.
    EXPECT_THROW(source->PSExecuteStatement("update @ NOSUCH @ set @ X @ = 1", nullptr), vcl::Exception);
    EXPECT_EQ(0u, source->GetDBFlags());

    // An open dataset keeps holding its database, without flag 10.
    source->Open();
    // The mask of an open dataset is saved instead of written as a number. Comparing it whole
    // after a good and a failing statement catches a flag left behind as well as a hold that was
    // dropped.
    const std::uint32_t open = source->GetDBFlags();
    EXPECT_EQ(1, source->PSExecuteStatement("delete from @ NAV @ where @ ID @ = 5", nullptr));
    EXPECT_EQ(open, source->GetDBFlags());
    EXPECT_THROW(source->PSExecuteStatement("delete from", nullptr), vcl::Exception);
    EXPECT_EQ(open, source->GetDBFlags());
    EXPECT_NE(nullptr, source->GetDatabase());
    source->Close();
}

TEST_F(QueryTest, AResultSetHolderReceivesTheOpenResultOnlyWhenTheStatementYieldsRows) {
    // This query's own text is not run here; the object serves to run other statements.
    TACRQuery* source = NewQuery("SELECT * FROM NAV");
    std::unique_ptr<vcl::TDataSet> result;
    source->PSExecuteStatement("select @ Code @ from @ NAV @ where @ ID @ < 3 order by @ ID @", nullptr, &result);
    ASSERT_NE(nullptr, result);
    EXPECT_TRUE(result->Active());
    EXPECT_EQ(Rows(*result), (Strings{"AAA", "BBB"}));
    // The hold ends with the call, although the result handed out is still open.
    EXPECT_EQ(0u, source->GetDBFlags());
    // Empties the holder, so the null check after the delete shows that a statement without rows
    // put nothing in it.
    result.reset();

    EXPECT_EQ(2, source->PSExecuteStatement("delete from @ NAV @ where @ ID @ > 3", nullptr, &result));
    EXPECT_EQ(nullptr, result);
}

TEST_F(QueryTest, ProviderTransactionsHoldTheDatabaseUntilTheyEndEvenWhenTheCommitFails) {
    TACRQuery* source = NewQuery("SELECT * FROM NAV");
    EXPECT_FALSE(source->PSInTransaction());
    source->PSStartTransaction();
    EXPECT_TRUE(source->PSInTransaction());
    EXPECT_EQ(kFlag10, source->GetDBFlags());
    source->PSExecuteStatement("delete from @ NAV @", nullptr);
    // Inside a transaction a statement must leave the hold in place. Outside one, the same call
    // ends with a mask of 0.
    EXPECT_EQ(kFlag10, source->GetDBFlags());
    // False rolls back and true commits; the five deleted rows are there again below.
    source->PSEndTransaction(false);
    EXPECT_EQ(0u, source->GetDBFlags());
    EXPECT_FALSE(source->PSInTransaction());
    EXPECT_EQ(5u, Select("SELECT ID FROM NAV").size()) << "rolled back";

    source->PSStartTransaction();
    database->Rollback();  // the commit below then finds no transaction
    EXPECT_EQ(10816, testsupport::NativeErrorOf([&] { source->PSEndTransaction(true); }));
    // The release has to happen on the throwing path too, or the dataset would keep the database
    // for a transaction that no longer exists.
    EXPECT_EQ(0u, source->GetDBFlags());
}

TEST_F(QueryTest, UpdateRecordIsAppliedOnlyWhenTheHandlerSaysSo) {
    TACRQuery* source = NewQuery("SELECT * FROM NAV");
    TACRQuery* delta = NewQuery("SELECT * FROM TYPES");
    EXPECT_FALSE(source->PSUpdateRecord(vcl::ukModify, delta)) << "no handler";
    struct Case {
        vcl::TUpdateAction action;
        bool applied;
    } cases[] = {{vcl::uaFail, false}, {vcl::uaSkip, false}, {vcl::uaAbort, false}, {vcl::uaApplied, true}};
    for (const Case& c : cases) {
        // The starting values differ from the expected ones: null, ukModify and uaApplied against
        // delta, ukDelete and uaFail. A handler that is never called therefore fails the checks.
        vcl::TDataSet* seenDelta = nullptr;
        vcl::TUpdateKind seenKind = vcl::ukModify;
        vcl::TUpdateAction initial = vcl::uaApplied;
        source->OnUpdateRecord = [&](vcl::TDataSet* DataSet, vcl::TUpdateKind Kind, vcl::TUpdateAction& Action) {
            seenDelta = DataSet;
            seenKind = Kind;
            initial = Action;
            Action = c.action;
        };
        EXPECT_EQ(c.applied, source->PSUpdateRecord(vcl::ukDelete, delta));
        EXPECT_EQ(delta, seenDelta);
        EXPECT_EQ(vcl::ukDelete, seenKind);
        // The action is already uaFail when the handler gets it, so a handler that leaves it alone
        // reports the record as not applied.
        EXPECT_EQ(vcl::uaFail, initial);
    }
}

// A table component on QDB.
std::unique_ptr<TACRTable> NewTable(const std::string& Name) {
    // With no owner component, the unique_ptr alone frees the table. It is returned closed, so a
    // test can pick an index before opening it.
    auto table = std::make_unique<TACRTable>(nullptr);
    table->SetDatabaseName("QDB");
    table->SetTableName(Name);
    return table;
}

class ProviderTableTest : public QueryTest {
protected:
    void SetUp() override {
        QueryTest::SetUp();
        NewQuery("CREATE TABLE FLIGHTS (ID INTEGER, Name VARCHAR(20), FL INTEGER, PRIMARY KEY (ID))")->ExecSQL();
        // Creation order matters: the index definition test expects the primary key, IX_FL and
        // UX_NAME_FL in that order and reads IX_FL at position 1.
        NewQuery("CREATE INDEX IX_FL ON FLIGHTS (FL DESC)")->ExecSQL();
        NewQuery("CREATE UNIQUE INDEX UX_NAME_FL ON FLIGHTS (Name, FL)")->ExecSQL();
        // Name and FL each repeat a value, but the pairs A/100, A/200 and B/100 differ, so the
        // unique index accepts them.
        for (const char* row : {"1, 'A', 100", "2, 'A', 200", "3, 'B', 100"})
            NewQuery(std::string("INSERT INTO FLIGHTS (ID, Name, FL) VALUES (") + row + ")")->ExecSQL();
        // LOOSE has an index that is not unique, the case where neither a default order nor key
        // fields are found.
        NewQuery("CREATE TABLE LOOSE (Name VARCHAR(20), FL INTEGER)")->ExecSQL();
        NewQuery("CREATE INDEX IX_LOOSE ON LOOSE (Name)")->ExecSQL();
        NewQuery("CREATE TABLE ONLYUNIQUE (Name VARCHAR(20), FL INTEGER)")->ExecSQL();
        NewQuery("CREATE UNIQUE INDEX UX_ONLY ON ONLYUNIQUE (FL)")->ExecSQL();
    }
};

TEST_F(ProviderTableTest, TheDefaultOrderFollowsTheChosenIndexElseThePrimaryElseAUniqueOne) {
    struct Case {
        const char* table;
        const char* indexName;
        const char* indexFields;
        const char* fields;  // nullptr: no order
        // A descending field is listed in both strings: IX_FL gives "FL" as field and as
        // descending field.
        const char* descFields;
    } cases[] = {
        {"FLIGHTS", "IX_FL", "", "FL", "FL"},
        {"FLIGHTS", "", "Name;FL", "Name;FL", ""},
        {"FLIGHTS", "", "", "ID", ""},
        {"ONLYUNIQUE", "", "", "FL", ""},
        {"LOOSE", "", "", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.indexName + c.indexFields);
        auto table = NewTable(c.table);
        // An empty string leaves the property untouched, so the rows without a choice test the
        // fallback.
        if (*c.indexName) table->SetIndexName(c.indexName);
        if (*c.indexFields) table->SetIndexFieldNames(c.indexFields);
        table->Open();
        std::unique_ptr<vcl::TIndexDef> order = table->PSGetDefaultOrder();
        if (c.fields == nullptr) {
            EXPECT_EQ(nullptr, order);
            continue;
        }
        ASSERT_NE(nullptr, order);
        EXPECT_EQ(c.fields, order->Fields);
        EXPECT_EQ(c.descFields, order->DescFields);
    }
}

// The closed FLIGHTS row shows that no open is needed, and NOSUCH shows that a missing table gives
// an empty string instead of an exception.
TEST_F(ProviderTableTest, KeyFieldsComeFromTheFirstUniqueIndexOfAnExistingTable) {
    struct Case {
        const char* table;
        bool open;
        const char* keys;
    } cases[] = {
        {"FLIGHTS", true, "ID"}, {"FLIGHTS", false, "ID"}, {"ONLYUNIQUE", true, "FL"},
        {"LOOSE", true, ""},     {"NOSUCH", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        auto table = NewTable(c.table);
        if (c.open) table->Open();
        EXPECT_EQ(c.keys, table->PSGetKeyFields());
        EXPECT_EQ(c.table, table->PSGetTableName());
    }
}

TEST_F(ProviderTableTest, IndexDefinitionsAreSelectedByAnyOfTheGivenOptions) {
    auto table = NewTable("FLIGHTS");
    table->Open();
    // The primary key's index has a name the engine makes; "PK" stands for it below.
    table->IndexDefs().Update();
    std::string primary;
    for (int i = 0; i < table->IndexDefs().Count(); ++i)
        if (table->IndexDefs()[i]->Options.Contains(vcl::ixPrimary)) primary = table->IndexDefs()[i]->Name;
    ASSERT_FALSE(primary.empty());
    auto names = [&](const vcl::TIndexDefs& Defs) {
        Strings found;
        for (int i = 0; i < Defs.Count(); ++i)
            found.push_back((Defs[i]->Name == primary ? "PK" : Defs[i]->Name) + ":" + Defs[i]->Fields);
        return found;
    };
    struct Case {
        // An empty set selects every index. The primary key is missing from the ixUnique row, so a
        // caller wanting all unique keys has to pass ixPrimary too.
        vcl::TIndexOptions types;
        Strings names;  // in the table's order, each with its fields
    } cases[] = {
        {{}, {"PK:ID", "IX_FL:FL", "UX_NAME_FL:Name;FL"}},
        {{vcl::ixPrimary}, {"PK:ID"}},
        {{vcl::ixUnique}, {"UX_NAME_FL:Name;FL"}},
        {{vcl::ixUnique, vcl::ixPrimary}, {"PK:ID", "UX_NAME_FL:Name;FL"}},
        {{vcl::ixExpression}, {}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<vcl::TIndexDefs> selected = table->PSGetIndexDefs(c.types);
        // No match gives an empty list, not null; null is the answer of a dataset that is no
        // table.
        ASSERT_NE(nullptr, selected);
        EXPECT_EQ(c.names, names(*selected));
    }
    // The copies carry the descending fields and belong to the caller, not to the table.
    std::unique_ptr<vcl::TIndexDefs> all = table->PSGetIndexDefs({});
    ASSERT_EQ(3, all->Count());
    EXPECT_EQ("FL", all->Items(1)->DescFields);
    EXPECT_EQ(nullptr, all->DataSet());
    EXPECT_NE(table->IndexDefs().Find("IX_FL"), all->Items(1));

    // A closed table reads its definitions for the call.
    auto closed = NewTable("ONLYUNIQUE");
    std::unique_ptr<vcl::TIndexDefs> unique = closed->PSGetIndexDefs({vcl::ixUnique});
    ASSERT_EQ(1, unique->Count());
    EXPECT_EQ("UX_ONLY", unique->Items(0)->Name);
    // A dataset that is no table has none.
    EXPECT_EQ(nullptr, NewQuery("SELECT * FROM FLIGHTS")->PSGetIndexDefs({}));
}

TEST_F(ProviderTableTest, ParametersSetARangeOnTheCurrentIndexAndNoneCancelsIt) {
    auto table = NewTable("FLIGHTS");
    table->SetIndexFieldNames("Name;FL");
    vcl::TParams unnamed;
    unnamed.CreateParam(vcl::ftString, "", vcl::ptInput)->SetAsString("A");
    unnamed.CreateParam(vcl::ftInteger, "", vcl::ptInput)->SetAsInteger(200);
    // The table was never opened, so this call opens it. Unnamed values follow the index fields:
    // "A" for Name, 200 for FL, which leaves row 2.
    table->PSSetParams(&unnamed);
    ASSERT_TRUE(table->Active());
    EXPECT_EQ(Rows(*table), (Strings{"2|A|200"}));

    vcl::TParams named;
    named.CreateParam(vcl::ftInteger, "FL", vcl::ptInput)->SetAsInteger(100);
    named.CreateParam(vcl::ftString, "Name", vcl::ptInput)->SetAsString("B");
    // Named values are matched by name, though FL comes first here. The new range replaces the old
    // one; combined with A/200 it would leave no row.
    table->PSSetParams(&named);
    EXPECT_EQ(Rows(*table), (Strings{"3|B|100"}));

    vcl::TParams none;
    table->PSSetParams(&none);
    EXPECT_EQ(Rows(*table), (Strings{"1|A|100", "2|A|200", "3|B|100"}));
}

TEST_F(QueryTest, AQueryNamesItsTableAndOrderFromItsText) {
    TACRQuery* query = NewQuery("SELECT Code, Type FROM NAV n WHERE ID > :Low ORDER BY n.Type DESC, Code");
    EXPECT_EQ("NAV", query->PSGetTableName());
    // Read while the query is still closed. The alias prefix is dropped, so n.Type becomes "Type",
    // and DESC applies to that field alone.
    std::unique_ptr<vcl::TIndexDef> order = query->PSGetDefaultOrder();
    ASSERT_NE(nullptr, order);
    EXPECT_EQ("Type;Code", order->Fields);
    EXPECT_EQ("Type", order->DescFields);
    EXPECT_EQ(nullptr, NewQuery("SELECT * FROM NAV")->PSGetDefaultOrder());

    vcl::TParams given;
    given.CreateParam(vcl::ftInteger, "Low", vcl::ptInput)->SetAsInteger(3);
    query->Open();
    query->PSSetParams(&given);
    // Unlike the table, an open query is closed by new parameters and must be reopened to use
    // them. With Low at 3, rows 4 and 5 remain, the higher Type first.
    EXPECT_FALSE(query->Active());
    EXPECT_EQ(3, query->ParamByName("Low")->AsInteger());
    query->Open();
    EXPECT_EQ(Rows(*query), (Strings{"DDD|1", "EEE|0"}));
}

}  // namespace
