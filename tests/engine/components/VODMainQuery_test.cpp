// The query component over a disk database: its text and parameters, preparation and its
// errors, the life cycle of the statement behind it, a result shown through the dataset, a
// live result editing the base table, sub-queries in FROM and in WHERE ... IN (in a query
// and in a table filter), a master dataset supplying a parameter, and the database
// component's SQL events.
#include "VODMainQuery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QueryTestSupport.h"
#include "SysUtils.h"

namespace {

using querytest::QueryTest;
using querytest::Strings;
using testsupport::NativeErrorOf;

// ---- Text and parameters ----

TEST_F(QueryTest, QuestionMarksBecomeNumberedParametersInTheirOrder) {
    TACRQuery* query = NewQuery();
    query->SQL().Add("SELECT Code FROM NAV");
    // Both markers are on this second line, so the first Add creates no parameter. They are
    // numbered from 0, left to right.
    query->SQL().Add("WHERE Type = ? AND ID > ?");
    const std::string text = query->SQL().Text();
    EXPECT_NE(text.find(":VOD_MS_Param0"), std::string::npos) << text;
    EXPECT_NE(text.find(":VOD_MS_Param1"), std::string::npos) << text;
    EXPECT_LT(text.find(":VOD_MS_Param0"), text.find(":VOD_MS_Param1"));
    EXPECT_EQ(text.find('?'), std::string::npos) << "the SQL itself no longer holds placeholders";
    ASSERT_EQ(query->GetParamsCount(), 2);
    EXPECT_EQ(query->Params()[0]->Name, "VOD_MS_Param0");
    EXPECT_EQ(query->Params()[1]->Name, "VOD_MS_Param1");
    // SQL() now holds names while Text() holds a question mark for each of them, so in the parsed
    // text only the position ties a marker to its parameter.
    EXPECT_EQ(std::count(query->Text().begin(), query->Text().end(), '?'), 2) << "the parsed text marks both";

    // Type = 0 leaves AAA, CCC and EEE with IDs 1, 3 and 5, and ID > 1 drops AAA. Values given in
    // the wrong order would select BBB and DDD.
    query->Params()[0]->SetAsInteger(0);
    query->Params()[1]->SetAsInteger(1);
    query->Open();
    EXPECT_EQ(Rows(*query), (Strings{"CCC", "EEE"}));
}

TEST_F(QueryTest, ChangingTheTextKeepsTheValuesOfSurvivingNames) {
    TACRQuery* query = NewQuery("SELECT * FROM NAV WHERE ID = :Low OR ID = :High");
    query->ParamByName("Low")->SetAsInteger(1);
    query->ParamByName("High")->SetAsInteger(5);
    // Low goes, Kind is new and High moves from index 1 to index 0. Values are carried over by
    // name, so High keeps 5; by position it would have taken the 1 of Low.
    query->SQL().SetText("SELECT * FROM NAV WHERE ID = :High OR Type = :Kind");
    ASSERT_EQ(query->GetParamsCount(), 2);
    EXPECT_EQ(query->Params()[0]->Name, "High");
    EXPECT_EQ(query->ParamByName("High")->AsInteger(), 5);
    EXPECT_TRUE(query->ParamByName("Kind")->IsNull());
    EXPECT_EQ(query->Params().FindParam("Low"), nullptr);
    EXPECT_FALSE(localtest::DatabaseErrorOf([&] { query->ParamByName("Low"); }).empty());
}

TEST_F(QueryTest, WithoutParamCheckANameAfterAColonMakesNoParameter) {
    TACRQuery* query = NewQuery();
    // The check has to be off before the text arrives, because parameters are built when the text
    // is set.
    query->SetParamCheck(false);
    query->SQL().SetText("SELECT * FROM NAV WHERE ID = :Id");
    EXPECT_EQ(query->GetParamsCount(), 0);
    EXPECT_EQ(query->Text(), query->SQL().Text()) << "the parsed text is the text unchanged";
}

TEST_F(QueryTest, ChangingTheTextClosesAndUnpreparesTheQuery) {
    TACRQuery* query = NewQuery("SELECT * FROM NAV");
    // Prepared explicitly, the query would stay prepared after a plain Close, so the unprepared
    // state seen below comes from the change of text.
    query->Prepare();
    query->Open();
    query->SQL().SetText("SELECT * FROM TYPES");
    EXPECT_FALSE(query->Active());
    EXPECT_FALSE(query->GetPrepared());
    query->Open();
    EXPECT_EQ(query->RecordCount(), 3);
}

// ---- Preparation and its errors ----

TEST_F(QueryTest, MissingTextAndAnOpenQueryAreRefusedWithTheirCodes) {
    TACRQuery* empty = NewQuery();
    // The same missing text has two codes: 30142 from Prepare itself, 20034 from Open and ExecSQL.
    EXPECT_EQ(NativeErrorOf([&] { empty->Prepare(); }), 30142);
    EXPECT_EQ(NativeErrorOf([&] { empty->Open(); }), 20034);
    EXPECT_EQ(NativeErrorOf([&] { empty->ExecSQL(); }), 20034);
    EXPECT_FALSE(empty->GetPrepared());
    EXPECT_EQ(empty->GetDBFlags(), 0u) << "a refused preparation holds no database";

    TACRQuery* open = NewQuery("SELECT * FROM NAV");
    open->Open();
    EXPECT_EQ(NativeErrorOf([&] { open->Prepare(); }), 30141);
}

TEST_F(QueryTest, AOneCharacterLineReachesTheStatementProcessor) {
    // The processor refuses "x" as a statement: the component's own checks let it through.
    TACRQuery* query = NewQuery("x");
    // A successful Prepare does not prove the statement valid. The error comes when the statement
    // is run, with the same code from Open and from ExecSQL.
    query->Prepare();
    EXPECT_TRUE(query->GetPrepared());
    EXPECT_EQ(NativeErrorOf([&] { query->Open(); }), 30154);
    EXPECT_EQ(NativeErrorOf([&] { query->ExecSQL(); }), 30154);
}

TEST_F(QueryTest, ARemoteDatabaseOutsideMemoryHasNoProcessor) {
    // The flag alone makes this disk database count as remote. It is consulted when the query
    // opens, so the same query opens once the flag is set back, with no reconnect.
    database->LocalDatabase = false;
    TACRQuery* query = NewQuery("SELECT * FROM NAV");
    EXPECT_NE(localtest::DatabaseErrorOf([&] { query->Open(); }).find("SQL processor is switched off"),
              std::string::npos);
    EXPECT_FALSE(query->Active());
    database->LocalDatabase = true;
    query->Open();
    EXPECT_EQ(query->RecordCount(), 5);
}

// ---- Life cycle ----

TEST_F(QueryTest, ClosingAQueryOpenedWithoutPrepareUnpreparesIt) {
    TACRQuery* query = NewQuery("SELECT * FROM NAV");
    // -1 means that no run has stored a count, which differs from 0 rows affected.
    EXPECT_EQ(query->GetRowsAffected(), -1);
    query->Open();
    // Open prepared the query on its own, and Close undoes just that; a preparation made by
    // calling Prepare outlives Close.
    EXPECT_TRUE(query->GetPrepared());
    query->Close();
    EXPECT_FALSE(query->GetPrepared());
    EXPECT_EQ(query->GetRowsAffected(), -1) << "a run with a result stores no count";
    EXPECT_EQ(query->GetDBFlags(), 0u);
    query->Open();
    EXPECT_EQ(query->RecordCount(), 5) << "opened again, it parses again";
}

TEST_F(QueryTest, APreparedQueryWithParametersStaysPreparedAndReopensWithNewValues) {
    TACRQuery* query = NewQuery("SELECT Code FROM NAV WHERE Type = :Kind");
    query->Prepare();
    query->ParamByName("Kind")->SetAsInteger(1);
    query->Open();
    EXPECT_EQ(Rows(*query), (Strings{"BBB", "DDD"}));
    query->Close();
    EXPECT_TRUE(query->GetPrepared());
    query->ParamByName("Kind")->SetAsInteger(0);
    query->Open();
    EXPECT_EQ(Rows(*query), (Strings{"AAA", "CCC", "EEE"}));
    query->Close();
    query->Open();
    EXPECT_EQ(Rows(*query), (Strings{"AAA", "CCC", "EEE"})) << "unchanged values run again too";
    query->Close();
    query->UnPrepare();
    EXPECT_FALSE(query->GetPrepared());
    EXPECT_EQ(query->GetDBFlags(), 0u);
}

// An aggregate over a join copies the joined rows whole, also a text column nobody reads;
// each run with new values must copy them again.
TEST_F(QueryTest, APreparedAggregateOverAJoinRunsAgainWithNewValues) {
    TACRQuery* query =
        NewQuery("SELECT COUNT(*) FROM NAV INNER JOIN TYPES ON NAV.Type = TYPES.Type WHERE TYPES.Type = :Kind");
    query->Prepare();
    // The counts follow from NAV having three rows of type 0, two of type 1 and none of type 2. An
    // empty join still gives one row, holding 0. Type 1 comes again last to show that neither the
    // larger count nor the empty run leaves anything behind.
    for (const auto& [kind, count] : std::vector<std::pair<int, std::string>>{{1, "2"}, {0, "3"}, {2, "0"}, {1, "2"}}) {
        SCOPED_TRACE(kind);
        query->ParamByName("Kind")->SetAsInteger(kind);
        query->Open();
        EXPECT_EQ(Rows(*query), (Strings{count}));
        query->Close();
    }
}

TEST_F(QueryTest, APreparedQueryWithoutParametersOpensAgainAfterClose) {
    // The type is a literal here, so no new value separates the two runs: the second Open must
    // rerun the kept statement by itself.
    TACRQuery* query = NewQuery("SELECT Code FROM NAV WHERE Type = 1");
    query->Prepare();
    query->Open();
    query->Close();
    EXPECT_TRUE(query->GetPrepared());
    query->Open();
    EXPECT_EQ(Rows(*query), (Strings{"BBB", "DDD"}));
}

TEST_F(QueryTest, UnprepareClosesAnOpenQueryFirst) {
    TACRQuery* query = NewQuery("SELECT Code FROM NAV");
    query->Prepare();
    query->Open();
    // UnPrepare is called with the result still open. The result cursor belongs to the statement,
    // so the dataset has to let go of it before the statement is freed.
    query->UnPrepare();
    EXPECT_FALSE(query->Active());
    EXPECT_FALSE(query->GetPrepared());
    EXPECT_EQ(query->GetDBFlags(), 0u);
}

// ---- Results through the dataset ----

TEST_F(QueryTest, AResultShowsItsFieldsAndNavigates) {
    // Descending order gives EEE, CCC, AAA. Open stands on EEE, Last on AAA (Alpha), Prior on CCC,
    // and Locate then searches back to EEE.
    TACRQuery* query = NewQuery("SELECT Code, Name FROM NAV WHERE Type = 0 ORDER BY Code DESC");
    query->Open();
    EXPECT_EQ(FieldNames(*query), "Code,Name");
    EXPECT_EQ(query->RecordCount(), 3);
    EXPECT_EQ(query->FieldByName("Code")->AsString(), "EEE");
    query->Last();
    EXPECT_EQ(query->FieldByName("Name")->AsString(), "Alpha");
    query->Prior();
    EXPECT_EQ(query->FieldByName("Code")->AsString(), "CCC");
    EXPECT_TRUE(query->Locate("Code", vcl::Variant("EEE"), vcl::TLocateOptions()));
    EXPECT_EQ(query->FieldByName("Name")->AsString(), "Echo");
    EXPECT_FALSE(query->CanModify()) << "a result without RequestLive is read-only";
    EXPECT_THROW(query->Edit(), vcl::EDatabaseError);
}

TEST_F(QueryTest, ALiveResultEditsTheBaseTable) {
    TACRQuery* query = NewQuery("SELECT * FROM NAV");
    query->SetRequestLive(true);
    query->Open();
    ASSERT_TRUE(query->CanModify());
    ASSERT_TRUE(query->Locate("Code", vcl::Variant("CCC"), vcl::TLocateOptions()));
    query->Edit();
    query->FieldByName("Name")->SetAsString("Charly");
    query->Post();
    query->Close();
    // A separate query reads row 3, which is CCC, so the new name must have reached the table
    // itself and not just the closed result.
    EXPECT_EQ(Select("SELECT Name FROM NAV WHERE ID = 3"), (Strings{"Charly"}));
}

// The result cursor belongs to the statement; a projection whose reopen fails must leave it
// to the statement instead of freeing it (the statement frees it again when unprepared).
TEST_F(QueryTest, AProjectionWhoseReopenFailsLeavesTheResultCursorToTheStatement) {
    TACRQuery* query = NewQuery("SELECT * FROM NAV");
    query->Open();
    vcl::TStringList fields, results;
    fields.Add("Code");
    results.Add("Code");
    // The handler is set after the first Open, so it strikes only at the reopen inside
    // ApplyProjection, when the dataset has already been closed.
    query->BeforeOpen = [](vcl::TDataSet*) { throw vcl::EDatabaseError("reopen refused"); };
    EXPECT_THROW(query->ApplyProjection(fields, results), vcl::EDatabaseError);
    EXPECT_FALSE(query->Active());
    // The handler must go before the next Open. UnPrepare is the critical step: the statement
    // frees its cursor here, which would be a second free if the failed projection had done so.
    query->BeforeOpen = nullptr;
    query->UnPrepare();
    query->Open();
    EXPECT_EQ(query->RecordCount(), 5);
}

// ---- Sub-queries ----

TEST_F(QueryTest, ASubQueryInFromIsReadThroughAQueryComponent) {
    EXPECT_EQ(Select("SELECT s.Code FROM (SELECT Code, Type FROM NAV WHERE Type = 1) s ORDER BY s.Code"),
              (Strings{"BBB", "DDD"}));
    EXPECT_EQ(Select("SELECT * FROM (SELECT Code FROM NAV WHERE ID < 3) s"), (Strings{"AAA", "BBB"}));
}

TEST_F(QueryTest, ALiveQueryOverASubQueryNarrowsTheSubQuerysResult) {
    // Served from the sub-query itself: its columns are narrowed by reopening it on the same
    // result, which must survive the reopen.
    TACRQuery* query = NewQuery("SELECT s.Name, s.Code FROM (SELECT * FROM NAV WHERE Type = 1) s");
    query->SetRequestLive(true);
    query->Open();
    EXPECT_EQ(FieldNames(*query), "Name,Code");
    EXPECT_EQ(Rows(*query), (Strings{"Bravo|BBB", "Delta|DDD"}));
    query->Close();
    // The query was not prepared explicitly, so this Open builds the sub-query and narrows it
    // afresh; both rows must be there again.
    query->Open();
    EXPECT_EQ(query->RecordCount(), 2);
}

TEST_F(QueryTest, InWithASubQueryWorksInAQueryAndInATableFilter) {
    // Label VOR is type 1, giving BBB and DDD. The NOT IN list is types 1 and 2, leaving the rows
    // of type 0. The last statement uses the sub-query as a single value: DDD has type 1, whose
    // label is VOR.
    EXPECT_EQ(Select("SELECT Code FROM NAV WHERE Type IN (SELECT Type FROM TYPES WHERE Label = 'VOR') ORDER BY Code"),
              (Strings{"BBB", "DDD"}));
    EXPECT_EQ(Select("SELECT Code FROM NAV WHERE Type NOT IN (SELECT Type FROM TYPES WHERE Type > 0) ORDER BY Code"),
              (Strings{"AAA", "CCC", "EEE"}));
    EXPECT_EQ(Select("SELECT Label FROM TYPES WHERE Type = (SELECT Type FROM NAV WHERE Code = 'DDD')"),
              (Strings{"VOR"}));

    TACRTable table(nullptr);
    table.SetDatabaseName("QDB");
    table.SetTableName("NAV");
    // The test makes no query component here: the table's filter brings its own SELECT. USER is
    // type 0, so the filter passes the same three rows as Type = 0 would.
    table.SetFilter("Type IN (SELECT Type FROM TYPES WHERE Label = 'USER')");
    table.SetFiltered(true);
    table.Open();
    Strings codes;
    for (table.First(); !table.Eof(); table.Next()) codes.push_back(table.FieldByName("Code")->AsString());
    EXPECT_EQ(codes, (Strings{"AAA", "CCC", "EEE"}));
}

TEST_F(QueryTest, AScalarSubQueryWithoutRowsIsRefused) {
    // TYPES ends at type 2, so the sub-query is empty. A comparison with = needs its value, and
    // Open fails instead of giving an empty result.
    TACRQuery* query = NewQuery("SELECT Code FROM NAV WHERE Type = (SELECT Type FROM TYPES WHERE Type > 9)");
    EXPECT_EQ(NativeErrorOf([&] { query->Open(); }), 10848);
    EXPECT_FALSE(query->Active());
}

// ---- The master dataset ----

TEST_F(QueryTest, AMasterSuppliesUnboundParametersAndRefreshesTheQuery) {
    TACRTable master(nullptr);
    master.SetDatabaseName("QDB");
    master.SetTableName("TYPES");
    vcl::TDataSource source(nullptr);
    source.SetDataSet(&master);
    master.Open();

    // The parameter is not assigned at first: it takes its value from the master field of the same
    // name, 0 while the master stands on its first record.
    TACRQuery* query = NewQuery("SELECT Code FROM NAV WHERE Type = :Type ORDER BY Code");
    query->SetDataSource(&source);
    EXPECT_EQ(query->GetDataSource(), &source);
    query->Open();
    EXPECT_EQ(Rows(*query), (Strings{"AAA", "CCC", "EEE"}));
    EXPECT_FALSE(query->ParamByName("Type")->Bound) << "a value from the master leaves the parameter unbound";

    master.Next();
    EXPECT_EQ(Rows(*query), (Strings{"BBB", "DDD"})) << "the master's move refreshes the query";
    master.Next();
    EXPECT_TRUE(Rows(*query).empty());

    std::vector<vcl::TField*> masterFields, detailFields;
    // Master fields are found by parameter name, detail fields among the query's own columns,
    // which here are just Code.
    query->GetDetailLinkFields(masterFields, detailFields);
    ASSERT_EQ(masterFields.size(), 1u);
    EXPECT_EQ(masterFields[0], master.FieldByName("Type"));
    EXPECT_TRUE(detailFields.empty()) << "the query shows no field Type";

    query->Close();
    // The master still stands on type 2, which would give no rows. BBB and DDD can come only from
    // the 1 set here, so Bound keeps the master from replacing it.
    query->ParamByName("Type")->SetAsInteger(1);
    query->ParamByName("Type")->Bound = true;
    query->Open();
    EXPECT_EQ(Rows(*query), (Strings{"BBB", "DDD"})) << "a bound parameter keeps its own value";
}

TEST_F(QueryTest, ACircularChainOfLinksIsRefused) {
    TACRQuery* first = NewQuery("SELECT * FROM TYPES");
    TACRQuery* second = NewQuery("SELECT * FROM NAV WHERE Type = :Type");
    vcl::TDataSource firstSource(nullptr), secondSource(nullptr);
    firstSource.SetDataSet(first);
    secondSource.SetDataSet(second);
    // The second query now follows the first, so linking the first to the second would close a
    // circle in which each depends on the other.
    second->SetDataSource(&firstSource);
    const std::string message = localtest::DatabaseErrorOf([&] { first->SetDataSource(&secondSource); });
    EXPECT_NE(message.find("Circular datalinks are not allowed"), std::string::npos) << message;
    EXPECT_EQ(first->GetDataSource(), nullptr);
    EXPECT_FALSE(localtest::DatabaseErrorOf([&] { first->SetDataSource(&firstSource); }).empty());
}

// ---- The database component's SQL events ----

TEST_F(QueryTest, BeforeExecuteSQLMayBlockTheRunAndAfterExecuteSQLFollowsIt) {
    std::vector<std::string> events;
    bool block = true;
    database->BeforeExecuteSQL = [&](TACRQuery* Sender, bool& Abort) {
        events.push_back("before " + Sender->Name());
        Abort = block;
    };
    database->AfterExecuteSQL = [&](TACRQuery* Sender) { events.push_back("after " + Sender->Name()); };
    TACRQuery* query = NewQuery("SELECT * FROM NAV");
    const std::string message = localtest::DatabaseErrorOf([&] { query->Open(); });
    EXPECT_EQ(message, "Q: Execute SQL script is blocked by database event");
    // A blocked run gets no after event; it also leaves the query closed and gives back its hold
    // on the database.
    EXPECT_EQ(events, (Strings{"before Q"}));
    EXPECT_FALSE(query->Active());
    EXPECT_EQ(query->GetDBFlags(), 0u);

    block = false;
    query->Open();
    EXPECT_EQ(events, (Strings{"before Q", "before Q", "after Q"}));
}

// ---- Statements end to end ----

struct SelectCase {
    const char* Sql;
    // Fields of one row are joined by a bar, so that 2|DDD is a count and a code; an empty list
    // expects no rows.
    Strings Rows;
};

// Results of SELECT statements, each in the order its ORDER BY gives.
TEST_F(QueryTest, SelectStatementsGiveTheirRows) {
    // TOP takes a row count and then an optional first row, counted from 1: TOP 2, 3 gives the
    // third and fourth rows, TOP 10, 21 gives rows 21 to 30. NOTES is empty, so its joins show
    // what each kind does with an empty side. The outer joins of TYPES and NAV give six rows: five
    // matches, and NDB, whose type 2 has no partner. COUNT(*) over the same left join is therefore
    // 6, against 5 for the inner join.
    const std::vector<SelectCase> cases = {
        {"SELECT TOP 2 Code FROM NAV ORDER BY Code", {"AAA", "BBB"}},
        {"SELECT TOP 2, 3 Code FROM NAV ORDER BY Code", {"CCC", "DDD"}},
        {"SELECT TOP 10, 21 N FROM NUMS ORDER BY N", {"21", "22", "23", "24", "25", "26", "27", "28", "29", "30"}},
        {"SELECT ID AS x FROM NAV WHERE x > 3 ORDER BY ID", {"4", "5"}},
        {"SELECT NAV.Code, TYPES.Label FROM NAV INNER JOIN TYPES ON NAV.Type = TYPES.Type ORDER BY NAV.Code",
         {"AAA|USER", "BBB|VOR", "CCC|USER", "DDD|VOR", "EEE|USER"}},
        {"SELECT TYPES.Label, NAV.Code FROM TYPES LEFT JOIN NAV ON TYPES.Type = NAV.Type "
         "ORDER BY TYPES.Label, NAV.Code",
         {"NDB|<null>", "USER|AAA", "USER|CCC", "USER|EEE", "VOR|BBB", "VOR|DDD"}},
        {"SELECT TYPES.Label, NAV.Code FROM NAV RIGHT JOIN TYPES ON NAV.Type = TYPES.Type "
         "ORDER BY TYPES.Label, NAV.Code",
         {"NDB|<null>", "USER|AAA", "USER|CCC", "USER|EEE", "VOR|BBB", "VOR|DDD"}},
        {"SELECT Code, Label FROM NAV NATURAL JOIN TYPES ORDER BY Code",
         {"AAA|USER", "BBB|VOR", "CCC|USER", "DDD|VOR", "EEE|USER"}},
        {"SELECT Code, Label FROM NAV JOIN TYPES USING (Type) WHERE Code > 'BBB' ORDER BY Code",
         {"CCC|USER", "DDD|VOR", "EEE|USER"}},
        // An empty side of each kind of join.
        {"SELECT TYPES.Label, NOTES.Note FROM TYPES INNER JOIN NOTES ON TYPES.Type = NOTES.Type", {}},
        {"SELECT TYPES.Label, NOTES.Note FROM TYPES LEFT JOIN NOTES ON TYPES.Type = NOTES.Type ORDER BY TYPES.Label",
         {"NDB|<null>", "USER|<null>", "VOR|<null>"}},
        {"SELECT NOTES.Note, TYPES.Label FROM NOTES RIGHT JOIN TYPES ON TYPES.Type = NOTES.Type "
         "ORDER BY TYPES.Label",
         {"<null>|NDB", "<null>|USER", "<null>|VOR"}},
        {"SELECT TYPES.Label, NOTES.Note FROM TYPES FULL OUTER JOIN NOTES ON TYPES.Type = NOTES.Type "
         "ORDER BY TYPES.Label",
         {"NDB|<null>", "USER|<null>", "VOR|<null>"}},
        {"SELECT NOTES.Note, TYPES.Label FROM NOTES FULL JOIN TYPES ON TYPES.Type = NOTES.Type ORDER BY TYPES.Label",
         {"<null>|NDB", "<null>|USER", "<null>|VOR"}},
        {"SELECT TYPES.Label FROM TYPES CROSS JOIN NOTES", {}},
        // A column selected twice, and named again in an expression or in a condition that
        // only the join can test.
        {"SELECT Code, Code, ID * 2 FROM NAV WHERE ID < 3 ORDER BY Code", {"AAA|AAA|2", "BBB|BBB|4"}},
        {"SELECT NAV.ID, NAV.ID, NAV.ID * 2, TYPES.Label FROM NAV INNER JOIN TYPES ON NAV.Type = TYPES.Type "
         "ORDER BY NAV.ID",
         {"1|1|2|USER", "2|2|4|VOR", "3|3|6|USER", "4|4|8|VOR", "5|5|10|USER"}},
        {"SELECT n.Code, n.Code, t.Label FROM NAV n, TYPES t WHERE n.Type = t.Type AND (n.Code = 'AAA' OR "
         "t.Label = 'VOR') ORDER BY n.Code",
         {"AAA|AAA|USER", "BBB|BBB|VOR", "DDD|DDD|VOR"}},
        {"SELECT t.Label, t.Label, t.Label || '!', n.Code FROM TYPES t LEFT JOIN NAV n ON t.Type = n.Type "
         "WHERE t.Label < 'USER' ORDER BY t.Label",
         {"NDB|NDB|NDB!|<null>"}},
        // Aggregates over a join that name few or none of its columns.
        {"SELECT COUNT(*) FROM NAV INNER JOIN TYPES ON NAV.Type = TYPES.Type", {"5"}},
        {"SELECT COUNT(*) FROM TYPES LEFT JOIN NAV ON TYPES.Type = NAV.Type", {"6"}},
        {"SELECT COUNT(*), MAX(NAV.Code) FROM NAV JOIN TYPES ON NAV.Type = TYPES.Type WHERE TYPES.Label = 'VOR'",
         {"2|DDD"}},
        // Grouping.
        {"SELECT Type, COUNT(*) AS n FROM NAV GROUP BY Type ORDER BY Type", {"0|3", "1|2"}},
        {"SELECT Type, COUNT(*) AS n FROM NAV GROUP BY Type HAVING COUNT(*) > 2", {"0|3"}},
        {"SELECT COUNT(*), MAX(Type) FROM NOTES", {"0|<null>"}},
    };
    for (const SelectCase& c : cases) {
        // The trace names the statement in a failure, and the catch turns an exception into one
        // failed case, so the remaining statements still run.
        SCOPED_TRACE(c.Sql);
        try {
            EXPECT_EQ(Select(c.Sql), c.Rows);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// Set operations compared as sorted multisets.
TEST_F(QueryTest, SetOperationsFollowTheirPrecedence) {
    // NOTES is empty, which makes precedence visible. With INTERSECT first, NOTES INTERSECT NAV is
    // empty and the union keeps 0, 1 and 2 of TYPES; with the union in parentheses the result is
    // cut to 0 and 1, the types NAV has. UNION ALL keeps all 5 + 3 = 8 rows. CORRESPONDING BY
    // (Type) combines that column alone, so ID and Label need not match.
    const std::vector<SelectCase> cases = {
        {"SELECT Type FROM NAV UNION SELECT Type FROM TYPES", {"0", "1", "2"}},
        {"SELECT Type FROM NAV UNION ALL SELECT Type FROM TYPES", {"0", "0", "0", "0", "1", "1", "1", "2"}},
        {"SELECT Type FROM TYPES MINUS SELECT Type FROM NAV", {"2"}},
        {"SELECT Type FROM TYPES EXCEPT SELECT Type FROM NAV", {"2"}},
        {"SELECT Type FROM TYPES INTERSECT SELECT Type FROM NAV", {"0", "1"}},
        // INTERSECT binds tighter: TYPES UNION (NOTES INTERSECT NAV).
        {"SELECT Type FROM TYPES UNION SELECT Type FROM NOTES INTERSECT SELECT Type FROM NAV", {"0", "1", "2"}},
        {"(SELECT Type FROM TYPES UNION SELECT Type FROM NOTES) INTERSECT SELECT Type FROM NAV", {"0", "1"}},
        {"SELECT ID, Type FROM NAV UNION CORRESPONDING BY (Type) SELECT Label, Type FROM TYPES", {"0", "1", "2"}},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.Sql);
        try {
            EXPECT_EQ(SortedSelect(c.Sql), c.Rows);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST_F(QueryTest, ColumnsOfTheSameNameFromTwoSidesAreNumbered) {
    // Joining TYPES to itself repeats both column names. The first side keeps them and the second
    // gets _1. Each type matches just itself, hence three rows.
    TACRQuery* query = NewQuery("SELECT * FROM TYPES a INNER JOIN TYPES b ON a.Type = b.Type");
    query->Open();
    EXPECT_EQ(FieldNames(*query), "Type,Label,Type_1,Label_1");
    EXPECT_EQ(query->RecordCount(), 3);
}

TEST_F(QueryTest, ANaturalJoinWithoutCommonColumnsIsRefused) {
    // NAV and NUMS share no column name, so there is nothing to join on; this is an error, not a
    // cross join.
    TACRQuery* query = NewQuery("SELECT * FROM NAV NATURAL JOIN NUMS");
    EXPECT_EQ(NativeErrorOf([&] { query->Open(); }), 10333);
}

TEST_F(QueryTest, ExecSQLOfAnUpdateOnAnUnpreparedQueryLeavesItsCount) {
    TACRQuery* query = NewQuery("UPDATE NAV SET Name = 'Zulu' WHERE Type = 0");
    EXPECT_EQ(query->GetRowsAffected(), -1);
    // ExecSQL prepares the query and unprepares it again when done. The count must outlive that:
    // rows 1, 3 and 5 have type 0, so it is 3.
    query->ExecSQL();
    EXPECT_FALSE(query->GetPrepared());
    EXPECT_EQ(query->GetRowsAffected(), 3);
    EXPECT_EQ(query->GetDBFlags(), 0u);
    EXPECT_EQ(Select("SELECT Code FROM NAV WHERE Name = 'Zulu' ORDER BY Code"), (Strings{"AAA", "CCC", "EEE"}));
}

TEST_F(QueryTest, ADeleteBeforeASelectCountsTheDeletedRows) {
    // Open runs both statements in order, so the SELECT sees NAV without BBB and DDD. A SELECT
    // stores no count, which leaves the 2 of the DELETE standing.
    TACRQuery* query = NewQuery("DELETE FROM NAV WHERE Type = 1; SELECT Code FROM NAV ORDER BY Code");
    query->Open();
    EXPECT_EQ(Rows(*query), (Strings{"AAA", "CCC", "EEE"}));
    EXPECT_EQ(query->GetRowsAffected(), 2);
}

TEST_F(QueryTest, APreparedStatementRunsAgainWithNewParameterValues) {
    TACRQuery* query = NewQuery("INSERT INTO NOTES (Type, Note) VALUES (:Type, :Note)");
    query->Prepare();
    const std::vector<std::pair<int, std::string>> notes = {{1, "first"}, {2, "second"}, {1, "third"}};
    for (const auto& [type, note] : notes) {
        query->ParamByName("Type")->SetAsInteger(type);
        query->ParamByName("Note")->SetAsString(note);
        query->ExecSQL();
        // The count belongs to the latest run, so it stays 1 and does not grow to 3.
        EXPECT_EQ(query->GetRowsAffected(), 1);
    }
    EXPECT_TRUE(query->GetPrepared());
    EXPECT_EQ(SortedSelect("SELECT Type, Note FROM NOTES"), (Strings{"1|first", "1|third", "2|second"}));
}

TEST_F(QueryTest, LastAutoincReadsTheTableThroughTheComponents) {
    localtest::TableShape shape;
    shape.Field("ID", aftAutoInc).Field("Name", aftString, 10);
    dstest::CreateTable(Session(), "AUTO", shape);
    // The nulls leave ID to be numbered by the table, giving 1 and 2. LASTAUTOINC then gives 2,
    // and 2 - 1 is type 1, labelled VOR.
    Fill("AUTO", {{"<null>", "one"}, {"<null>", "two"}});
    EXPECT_EQ(Select("SELECT Label FROM TYPES WHERE Type = LASTAUTOINC(AUTO, ID) - 1"), (Strings{"VOR"}));
}

}  // namespace
