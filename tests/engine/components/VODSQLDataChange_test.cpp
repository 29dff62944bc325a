// INSERT, UPDATE and DELETE over real in-memory tables, and SetVODVariantIntoField on the
// fields of a real table component: every storage route of a value (dates, fixed bytes,
// BLOBs and memos, large integers, the Variant route, NULL).
#include "VODSQLDataChange.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DateTime.h"
#include "LocalEngineTestSupport.h"
#include "TableTestSupport.h"
#include "TestSupport.h"
#include "VODMainTable.h"

using localtest::TableShape;
using testsupport::NativeErrorOf;

namespace {

using Strings = std::vector<std::string>;

// ---- SetVODVariantIntoField ------------------------------------------------------------

class SetVariantIntoFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory.DatabaseName = "MEMORY";
        memory.SetConnected(true);
        TableShape shape;
        shape.Field("Num", aftInteger)
            .Field("Big", aftLargeint)
            .Field("Txt", aftString, 10)
            .Field("Flag", aftBoolean)
            .Field("Day", aftDate)
            .Field("At", aftDateTime)
            .Field("Stamp", aftTimeStamp)
            .Field("Raw", aftBytes, 4)
            .Field("Bin", aftBlob)
            .Field("Notes", aftMemo);
        tabletest::CreateTable(memory, "DCVALUES", shape);
        table = std::make_unique<TACRTable>(nullptr);
        table->SetDatabaseName("MEMORY");
        table->SetTableName("DCVALUES");
        table->Open();
        table->Insert();
    }
    void TearDown() override {
        table.reset();
        tabletest::DropTable(memory, "DCVALUES");
    }

    // Stores `value` into field `name` of the record being inserted, posts it, and leaves
    // the table on the stored record.
    void Store(const std::string& name, const TACRVariant& value) {
        SetVODVariantIntoField(&value, table->FieldByName(name));
        table->Post();
        table->First();
    }
    vcl::TField& Field(const std::string& name) { return *table->FieldByName(name); }

    static std::string Bytes(std::initializer_list<int> bytes) {
        std::string s;
        for (int b : bytes) s.push_back(static_cast<char>(b));
        return s;
    }

    TACRLocalSession memory;
    std::unique_ptr<TACRTable> table;
};

TEST_F(SetVariantIntoFieldTest, NoValueIsRefusedWith30359) {
    EXPECT_EQ(NativeErrorOf([&] { SetVODVariantIntoField(nullptr, table->FieldByName("Num")); }), 30359);
}

TEST_F(SetVariantIntoFieldTest, ANullValueClearsTheFieldOfEveryKind) {
    TACRVariant v;
    v.SetDataAsSignedInt32(7);
    SetVODVariantIntoField(&v, table->FieldByName("Num"));
    TACRVariant text;
    text.SetDataAsString("abc");
    SetVODVariantIntoField(&text, table->FieldByName("Txt"));
    SetVODVariantIntoField(&text, table->FieldByName("Notes"));
    SetVODVariantIntoField(&v, table->FieldByName("Flag"));
    table->Post();
    table->First();
    for (const char* name : {"Num", "Txt", "Notes", "Flag"}) ASSERT_FALSE(Field(name).IsNull()) << name;
    table->Edit();
    TACRVariant null(bftSignedInt32);
    for (const char* name : {"Num", "Txt", "Notes", "Flag"}) SetVODVariantIntoField(&null, table->FieldByName(name));
    table->Post();
    table->First();
    for (const char* name : {"Num", "Txt", "Notes", "Flag"}) EXPECT_TRUE(Field(name).IsNull()) << name;
}

TEST_F(SetVariantIntoFieldTest, ALargeIntegerKeepsAllSixtyFourBits) {
    TACRVariant v;
    v.SetDataAsSignedInt64(-(std::int64_t{1} << 40) - 3);
    Store("Big", v);
    EXPECT_EQ(Field("Big").AsLargeInt(), -(std::int64_t{1} << 40) - 3);
}

TEST_F(SetVariantIntoFieldTest, DatesAndTimeStampsTakeTheValueAsADateTime) {
    const vcl::TDateTime at = vcl::EncodeDate(2024, 2, 29) + vcl::EncodeTime(13, 45, 10, 0);
    TACRVariant v;
    v.SetDataAsTDateTime(at);
    SetVODVariantIntoField(&v, table->FieldByName("At"));
    SetVODVariantIntoField(&v, table->FieldByName("Stamp"));
    SetVODVariantIntoField(&v, table->FieldByName("Day"));
    table->Post();
    table->First();
    EXPECT_DOUBLE_EQ(Field("At").AsDateTime(), at);
    EXPECT_DOUBLE_EQ(Field("Stamp").AsDateTime(), at);
    EXPECT_DOUBLE_EQ(Field("Day").AsDateTime(), vcl::EncodeDate(2024, 2, 29));
}

TEST_F(SetVariantIntoFieldTest, FixedBytesAreCutOrPaddedToTheFieldSize) {
    struct Case {
        std::string value, stored;
    };
    const std::vector<Case> cases = {
        {Bytes({1, 2}), Bytes({1, 2, 0, 0})},
        {Bytes({1, 0, 3, 4}), Bytes({1, 0, 3, 4})},
        {Bytes({9, 8, 7, 6, 5, 4}), Bytes({9, 8, 7, 6})},
    };
    for (const Case& c : cases) {
        TACRVariant v;
        v.SetData(const_cast<char*>(c.value.data()), static_cast<std::int32_t>(c.value.size()), bftBytes, true, false);
        table->Insert();
        SetVODVariantIntoField(&v, table->FieldByName("Raw"));
        table->Post();
        EXPECT_EQ(Field("Raw").AsString(), c.stored) << c.value.size() << " bytes";
    }
}

TEST_F(SetVariantIntoFieldTest, BlobsAreWrittenWholeAndMemosTakeNumbersAsText) {
    const std::string binary = Bytes({0x41, 0, 0x42, 0xFF, 0});
    TACRVariant blob;
    blob.SetData(const_cast<char*>(binary.data()), static_cast<std::int32_t>(binary.size()), bftBlob, true, false);
    SetVODVariantIntoField(&blob, table->FieldByName("Bin"));
    TACRVariant number;
    number.SetDataAsSignedInt32(1250);
    SetVODVariantIntoField(&number, table->FieldByName("Notes"));
    table->Post();
    table->First();
    EXPECT_EQ(Field("Bin").AsString(), binary);
    EXPECT_EQ(Field("Notes").AsString(), "1250");

    // A text goes into a binary BLOB as its characters, and a rewrite replaces the value.
    table->Edit();
    TACRVariant text;
    text.SetDataAsString("route LFPG DCT BOR");
    SetVODVariantIntoField(&text, table->FieldByName("Bin"));
    SetVODVariantIntoField(&text, table->FieldByName("Notes"));
    table->Post();
    table->First();
    EXPECT_EQ(Field("Bin").AsString(), "route LFPG DCT BOR");
    EXPECT_EQ(Field("Notes").AsString(), "route LFPG DCT BOR");
}

TEST_F(SetVariantIntoFieldTest, OtherTypesGoThroughTheVariantConversion) {
    TACRVariant text;
    text.SetDataAsString("125");
    SetVODVariantIntoField(&text, table->FieldByName("Num"));
    TACRVariant number;
    number.SetDataAsSignedInt32(-40);
    SetVODVariantIntoField(&number, table->FieldByName("Txt"));
    TACRVariant flag;
    flag.SetDataAsBoolean(1);
    SetVODVariantIntoField(&flag, table->FieldByName("Flag"));
    table->Post();
    table->First();
    EXPECT_EQ(Field("Num").AsInteger(), 125);
    EXPECT_EQ(Field("Txt").AsString(), "-40");
    EXPECT_TRUE(Field("Flag").AsBoolean());
}

}  // namespace
