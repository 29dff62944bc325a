// A query stored in a form file and read back into a new query: its text, parameters,
// published properties and master data source, the parameter block written only when there
// is something to store, and the data block kept through a read but dropped by a change of
// the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Filer.h"
#include "QueryTestSupport.h"
#include "VODMainQuery.h"

namespace {

using querytest::QueryTest;
using querytest::Strings;

std::string Written(TACRQuery& Query, TACRQuery* Ancestor = nullptr) {
    vcl::TMemoryStream s;
    vcl::TWriter writer(s);
    writer.SetAncestor(Ancestor);
    writer.WriteComponent(Query);
    return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<std::size_t>(s.Size()));
}

std::unique_ptr<TACRQuery> ReadQuery(const std::string& Form) {
    vcl::TMemoryStream s;
    s.WriteBuffer(Form.data(), static_cast<std::int32_t>(Form.size()));
    s.SetPosition(0);
    auto query = std::make_unique<TACRQuery>(nullptr);
    vcl::ReadComponentFromStream(s, *query);
    return query;
}

bool Holds(const std::string& Form, const std::string& Bytes) { return Form.find(Bytes) != std::string::npos; }

TEST_F(QueryTest, AQueryWithTwoMarkersReadsBackWithItsParametersAndRuns) {
    TACRQuery* query = NewQuery("SELECT Code FROM NAV\nWHERE Type = ? AND ID > ?");
    query->Params()[0]->SetAsInteger(0);
    query->Params()[1]->SetAsString("1");
    query->SetRequestLive(true);

    std::unique_ptr<TACRQuery> copy = ReadQuery(Written(*query));
    EXPECT_EQ("Q", copy->Name());
    EXPECT_EQ(query->SQL().Text(), copy->SQL().Text());
    EXPECT_EQ(query->Text(), copy->Text());
    EXPECT_TRUE(copy->GetRequestLive());
    EXPECT_TRUE(copy->GetParamCheck());
    EXPECT_EQ("QDB", copy->GetDatabaseName());
    ASSERT_EQ(2, copy->GetParamsCount());
    EXPECT_EQ("VOD_MS_Param0", copy->Params()[0]->Name);
    EXPECT_EQ(vcl::ftInteger, copy->Params()[0]->DataType);
    EXPECT_EQ(vcl::varInteger, copy->Params()[0]->Value().VarType());
    EXPECT_EQ(0, copy->Params()[0]->AsInteger());
    EXPECT_EQ("VOD_MS_Param1", copy->Params()[1]->Name);
    EXPECT_EQ(vcl::ftString, copy->Params()[1]->DataType);
    EXPECT_EQ(vcl::varString, copy->Params()[1]->Value().VarType());
    EXPECT_EQ("1", copy->Params()[1]->AsString());
    EXPECT_FALSE(copy->ComponentState().Contains(vcl::csReading));

    copy->Open();
    EXPECT_EQ(Rows(*copy), (Strings{"CCC", "EEE"}));
    copy->Close();
}

TEST_F(QueryTest, TheParameterBlockIsWrittenOnlyWhenThereIsSomethingToStore) {
    TACRQuery* plain = NewQuery("SELECT * FROM NAV");
    EXPECT_FALSE(Holds(Written(*plain), "ParamData"));
    EXPECT_EQ(0, ReadQuery(Written(*plain))->GetParamsCount());

    TACRQuery* withParams = NewQuery("SELECT * FROM NAV WHERE ID = :Id");
    EXPECT_TRUE(Holds(Written(*withParams), "ParamData"));

    // Against an ancestor, only a difference is stored.
    TACRQuery* ancestor = NewQuery("SELECT * FROM NAV WHERE ID = :Id");
    EXPECT_FALSE(Holds(Written(*withParams, ancestor), "ParamData"));
    withParams->ParamByName("Id")->SetAsInteger(3);
    EXPECT_TRUE(Holds(Written(*withParams, ancestor), "ParamData"));
    EXPECT_TRUE(Holds(Written(*plain, ancestor), "ParamData")) << "no parameters differs from one";
}

// A form file of query "Q" over QDB with the given lines and a "Data" block, written by hand.
std::string FormWithData(const std::vector<std::string>& Lines, const std::string& Data) {
    vcl::TMemoryStream s;
    vcl::TWriter w(s);
    auto name = [&](const std::string& n) {
        const auto length = static_cast<std::uint8_t>(n.size());
        s.WriteBuffer(&length, 1);
        s.WriteBuffer(n.data(), length);
    };
    s.WriteBuffer("OVFF", 4);
    w.WriteString("TACRQuery");
    w.WriteString("Q");
    name("DatabaseName");
    w.WriteString("QDB");
    name("SQL");
    w.WriteListBegin();
    for (const auto& line : Lines) w.WriteString(line);
    w.WriteListEnd();
    name("Data");
    w.WriteBinary(Data.data(), static_cast<std::int64_t>(Data.size()));
    const std::uint8_t end = 0;
    s.WriteBuffer(&end, 1);
    return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<std::size_t>(s.Size()));
}

TEST_F(QueryTest, TheDataBlockIsKeptThroughAReadAndDroppedByATextChange) {
    const std::string data("\x00\x01zz\x00\xff", 6);
    const std::string stored = std::string("\x0b\x06\x00\x00\x00", 5) + data;  // vaBinary, length, bytes

    std::unique_ptr<TACRQuery> first = ReadQuery(FormWithData({"SELECT Code FROM NAV", "WHERE ID = ?"}, data));
    // The marker read from the form is rewritten, but the text read creates no parameter.
    EXPECT_NE(std::string::npos, first->SQL().Text().find(":VOD_MS_Param0"));
    EXPECT_EQ(0, first->GetParamsCount());
    const std::string again = Written(*first);
    EXPECT_TRUE(Holds(again, stored));
    std::unique_ptr<TACRQuery> second = ReadQuery(again);
    EXPECT_TRUE(Holds(Written(*second), stored));

    second->SQL().SetText("SELECT Name FROM NAV");
    const std::string changed = Written(*second);
    EXPECT_FALSE(Holds(changed, std::string("\x04" "Data", 5))) << "no property named Data";
    EXPECT_FALSE(Holds(changed, stored));
    EXPECT_TRUE(Holds(changed, "SELECT Name FROM NAV"));
}

TEST_F(QueryTest, TheMasterDataSourceIsStoredByNameAndFoundAgainBesideTheQuery) {
    // A form: the master table and its data source, owned by the form.
    vcl::TComponent form(nullptr);
    auto* master = new TACRTable(&form);
    master->SetName("Types");
    master->SetDatabaseName("QDB");
    master->SetTableName("TYPES");
    auto* source = new vcl::TDataSource(&form);
    source->SetName("TypesSource");
    source->SetDataSet(master);

    TACRQuery* query = NewQuery("SELECT Code FROM NAV WHERE Type = :Type");
    query->SetDataSource(source);
    const std::string stored = Written(*query);
    EXPECT_TRUE(Holds(stored, std::string("\x0a" "DataSource\x07\x0b\x00\x00\x00" "TypesSource", 27)));
    query->SetDataSource(nullptr);
    EXPECT_FALSE(Holds(Written(*query), "DataSource")) << "none is not stored";

    vcl::TMemoryStream s;
    s.WriteBuffer(stored.data(), static_cast<std::int32_t>(stored.size()));
    s.SetPosition(0);
    auto* copy = new TACRQuery(&form);
    vcl::ReadComponentFromStream(s, *copy);
    ASSERT_EQ(source, copy->GetDataSource());
    // The master's current record gives the parameter: type 0, then type 1.
    master->Open();
    copy->Open();
    EXPECT_EQ(Rows(*copy), (Strings{"AAA", "CCC", "EEE"}));
    copy->Close();
    master->Next();
    copy->Open();
    EXPECT_EQ(Rows(*copy), (Strings{"BBB", "DDD"}));
    copy->Close();
    master->Close();

    // Read where no such data source stands: without an owner, or beside a component of
    // that name that is no data source.
    EXPECT_THROW(ReadQuery(stored), vcl::EReadError);
    vcl::TComponent other(nullptr);
    auto* impostor = new TACRTable(&other);
    impostor->SetName("TypesSource");
    vcl::TMemoryStream again;
    again.WriteBuffer(stored.data(), static_cast<std::int32_t>(stored.size()));
    again.SetPosition(0);
    auto* stray = new TACRQuery(&other);
    EXPECT_THROW(vcl::ReadComponentFromStream(again, *stray), vcl::EReadError);
    EXPECT_EQ(nullptr, stray->GetDataSource());

    // A data source without a name cannot be stored.
    vcl::TDataSource unnamed(nullptr);
    query->SetDataSource(&unnamed);
    EXPECT_THROW(Written(*query), vcl::EWriteError);
    query->SetDataSource(nullptr);
}

TEST_F(QueryTest, AParameterBlockThatIsNotACollectionIsRefused) {
    TACRQuery* query = NewQuery("SELECT * FROM NAV WHERE ID = :Id");
    std::string form = Written(*query);
    const std::size_t at = form.find("ParamData");
    ASSERT_NE(std::string::npos, at);
    form[at + 9] = 0x07;  // vaString in place of vaCollection
    EXPECT_THROW(ReadQuery(form), vcl::EReadError);
}

}  // namespace
