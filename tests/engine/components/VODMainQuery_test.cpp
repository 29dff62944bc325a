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
    query->SQL().Add("WHERE Type = ? AND ID > ?");
    const std::string text = query->SQL().Text();
    EXPECT_NE(text.find(":VOD_MS_Param0"), std::string::npos) << text;
    EXPECT_NE(text.find(":VOD_MS_Param1"), std::string::npos) << text;
    EXPECT_LT(text.find(":VOD_MS_Param0"), text.find(":VOD_MS_Param1"));
    EXPECT_EQ(text.find('?'), std::string::npos) << "the SQL itself no longer holds placeholders";
    ASSERT_EQ(query->GetParamsCount(), 2);
    EXPECT_EQ(query->Params()[0]->Name, "VOD_MS_Param0");
    EXPECT_EQ(query->Params()[1]->Name, "VOD_MS_Param1");
    EXPECT_EQ(std::count(query->Text().begin(), query->Text().end(), '?'), 2) << "the parsed text marks both";

    query->Params()[0]->SetAsInteger(0);
    query->Params()[1]->SetAsInteger(1);
    query->Open();
    EXPECT_EQ(Rows(*query), (Strings{"CCC", "EEE"}));
}

TEST_F(QueryTest, ChangingTheTextKeepsTheValuesOfSurvivingNames) {
    TACRQuery* query = NewQuery("SELECT * FROM NAV WHERE ID = :Low OR ID = :High");
    query->ParamByName("Low")->SetAsInteger(1);
    query->ParamByName("High")->SetAsInteger(5);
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
    query->SetParamCheck(false);
    query->SQL().SetText("SELECT * FROM NAV WHERE ID = :Id");
    EXPECT_EQ(query->GetParamsCount(), 0);
    EXPECT_EQ(query->Text(), query->SQL().Text()) << "the parsed text is the text unchanged";
}

TEST_F(QueryTest, ChangingTheTextClosesAndUnpreparesTheQuery) {
    TACRQuery* query = NewQuery("SELECT * FROM NAV");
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
    query->Prepare();
    EXPECT_TRUE(query->GetPrepared());
    EXPECT_EQ(NativeErrorOf([&] { query->Open(); }), 30154);
    EXPECT_EQ(NativeErrorOf([&] { query->ExecSQL(); }), 30154);
}

TEST_F(QueryTest, ARemoteDatabaseOutsideMemoryHasNoProcessor) {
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
    EXPECT_EQ(query->GetRowsAffected(), -1);
    query->Open();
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

TEST_F(QueryTest, APreparedQueryWithoutParametersOpensAgainAfterClose) {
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
    query->UnPrepare();
    EXPECT_FALSE(query->Active());
    EXPECT_FALSE(query->GetPrepared());
    EXPECT_EQ(query->GetDBFlags(), 0u);
}

// ---- Results through the dataset ----

TEST_F(QueryTest, AResultShowsItsFieldsAndNavigates) {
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
    EXPECT_EQ(Select("SELECT Name FROM NAV WHERE ID = 3"), (Strings{"Charly"}));
}

// ---- Sub-queries ----

TEST_F(QueryTest, ASubQueryInFromIsReadThroughAQueryComponent) {
    EXPECT_EQ(Select("SELECT s.Code FROM (SELECT Code, Type FROM NAV WHERE Type = 1) s ORDER BY s.Code"),
              (Strings{"BBB", "DDD"}));
    EXPECT_EQ(Select("SELECT * FROM (SELECT Code FROM NAV WHERE ID < 3) s"), (Strings{"AAA", "BBB"}));
}

TEST_F(QueryTest, InWithASubQueryWorksInAQueryAndInATableFilter) {
    EXPECT_EQ(Select("SELECT Code FROM NAV WHERE Type IN (SELECT Type FROM TYPES WHERE Label = 'VOR') ORDER BY Code"),
              (Strings{"BBB", "DDD"}));
    EXPECT_EQ(Select("SELECT Code FROM NAV WHERE Type NOT IN (SELECT Type FROM TYPES WHERE Type > 0) ORDER BY Code"),
              (Strings{"AAA", "CCC", "EEE"}));
    EXPECT_EQ(Select("SELECT Label FROM TYPES WHERE Type = (SELECT Type FROM NAV WHERE Code = 'DDD')"),
              (Strings{"VOR"}));

    TACRTable table(nullptr);
    table.SetDatabaseName("QDB");
    table.SetTableName("NAV");
    table.SetFilter("Type IN (SELECT Type FROM TYPES WHERE Label = 'USER')");
    table.SetFiltered(true);
    table.Open();
    Strings codes;
    for (table.First(); !table.Eof(); table.Next()) codes.push_back(table.FieldByName("Code")->AsString());
    EXPECT_EQ(codes, (Strings{"AAA", "CCC", "EEE"}));
}

TEST_F(QueryTest, AScalarSubQueryWithoutRowsIsRefused) {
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
    query->GetDetailLinkFields(masterFields, detailFields);
    ASSERT_EQ(masterFields.size(), 1u);
    EXPECT_EQ(masterFields[0], master.FieldByName("Type"));
    EXPECT_TRUE(detailFields.empty()) << "the query shows no field Type";

    query->Close();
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
    EXPECT_EQ(events, (Strings{"before Q"}));
    EXPECT_FALSE(query->Active());
    EXPECT_EQ(query->GetDBFlags(), 0u);

    block = false;
    query->Open();
    EXPECT_EQ(events, (Strings{"before Q", "before Q", "after Q"}));
}

}  // namespace
