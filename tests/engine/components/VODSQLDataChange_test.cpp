// INSERT, UPDATE and DELETE over real in-memory tables, and SetVODVariantIntoField on the
// fields of a real table component: every storage route of a value (dates, fixed bytes,
// BLOBs and memos, large integers, the Variant route, NULL).
#include "VODSQLDataChange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DateTime.h"
#include "DmlTestSupport.h"
#include "LocalEngineTestSupport.h"
#include "TableTestSupport.h"
#include "TestSupport.h"
#include "VODMainDatabase.h"
#include "VODMainQuery.h"
#include "VODMainSQLDatasets.h"
#include "VODMainSession.h"
#include "VODMainTable.h"
#include "VODMainSQLDatasets.h"

using localtest::TableShape;
using testsupport::NativeErrorOf;

namespace {

using Strings = std::vector<std::string>;

// ---- SetVODVariantIntoField ------------------------------------------------------------

class SetVariantIntoFieldTest : public ::testing::Test {
protected:
    // Every test starts with an empty DCVALUES table and a record already being inserted, so it
    // can assign fields at once and then call Post.
    void SetUp() override {
        // Engine datasets register the SQL services when made; these tests may make none first.
        VODInstallSQLServices();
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
            .Field("Notes", aftMemo)
            .Field("Small", aftSmallint)
            .Field("Wrd", aftWord)
            .Field("Real", aftDouble);
        tabletest::CreateTable(memory, "DCVALUES", shape);
        table = std::make_unique<TACRTable>(nullptr);
        table->SetDatabaseName("MEMORY");
        table->SetTableName("DCVALUES");
        table->Open();
        table->Insert();
    }
    void TearDown() override {
        // The component is destroyed before its table is dropped, so nothing holds the table open
        // at that moment.
        table.reset();
        tabletest::DropTable(memory, "DCVALUES");
    }

    // Stores `value` into field `name` of the record being inserted, posts it, and leaves
    // the table on the stored record.
    void Store(const std::string& name, const TACRVariant& value) {
        // First finds the stored record because it is the only one in the table; a test that adds
        // more rows has to position the table itself.
        SetVODVariantIntoField(&value, table->FieldByName(name));
        table->Post();
        table->First();
    }
    vcl::TField& Field(const std::string& name) { return *table->FieldByName(name); }

    // Builds a text from byte values, so zeros inside it are kept, where a string made from a
    // plain literal would end at the first one. The cast lets values above 127, such as 0xFF, be
    // listed as ints.
    static std::string Bytes(std::initializer_list<int> bytes) {
        std::string s;
        for (int b : bytes) s.push_back(static_cast<char>(b));
        return s;
    }

    localtest::TemporaryDatabasesGuard temporaryDatabases;
    TACRLocalSession memory;
    std::unique_ptr<TACRTable> table;
};

TEST_F(SetVariantIntoFieldTest, NoValueIsRefusedWith30359) {
    // A null pointer is an error, whereas a variant that exists but holds no value clears the
    // field, as the next test shows.
    EXPECT_EQ(NativeErrorOf([&] { SetVODVariantIntoField(nullptr, table->FieldByName("Num")); }), 30359);
}

TEST_F(SetVariantIntoFieldTest, ANullValueClearsTheFieldOfEveryKind) {
    // The fields are first filled and posted, so that the NULLs found at the end come from the
    // clearing and not from a record that was empty all along.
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
    // One null of integer type is written to integer, text, memo and boolean fields alike: the
    // type of a null value must not matter.
    TACRVariant null(bftSignedInt32);
    for (const char* name : {"Num", "Txt", "Notes", "Flag"}) SetVODVariantIntoField(&null, table->FieldByName(name));
    table->Post();
    table->First();
    for (const char* name : {"Num", "Txt", "Notes", "Flag"}) EXPECT_TRUE(Field(name).IsNull()) << name;
}

TEST_F(SetVariantIntoFieldTest, ALargeIntegerKeepsAllSixtyFourBits) {
    TACRVariant v;
    // The value is -1099511627779. Cut to 32 bits it would become -3, so a route through a plain
    // integer would show at once.
    v.SetDataAsSignedInt64(-(std::int64_t{1} << 40) - 3);
    Store("Big", v);
    EXPECT_EQ(Field("Big").AsLargeInt(), -(std::int64_t{1} << 40) - 3);
}

TEST_F(SetVariantIntoFieldTest, DatesAndTimeStampsTakeTheValueAsADateTime) {
    // A date-time counts days, with the time of day as the fraction, so date and time can simply
    // be added.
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
    // The date field drops the time of day: 13:45:10 is gone and only the 29th of February
    // remains.
    EXPECT_DOUBLE_EQ(Field("Day").AsDateTime(), vcl::EncodeDate(2024, 2, 29));
}

TEST_F(SetVariantIntoFieldTest, FixedBytesAreCutOrPaddedToTheFieldSize) {
    struct Case {
        std::string value, stored;
    };
    // The field holds 4 bytes. Two bytes are filled up with zeros, six are cut after the fourth,
    // and the zero inside the second value must not end it early.
    const std::vector<Case> cases = {
        {Bytes({1, 2}), Bytes({1, 2, 0, 0})},
        {Bytes({1, 0, 3, 4}), Bytes({1, 0, 3, 4})},
        {Bytes({9, 8, 7, 6, 5, 4}), Bytes({9, 8, 7, 6})},
    };
    for (const Case& c : cases) {
        TACRVariant v;
        // The length is passed explicitly, so zero bytes are part of the value. The const_cast is
        // there only because the parameter is a pointer to non-const data.
        v.SetData(const_cast<char*>(c.value.data()), static_cast<std::int32_t>(c.value.size()), bftBytes, true, false);
        // Each case gets a record of its own. In the first round the table is still inserting the
        // untouched record from SetUp.
        table->Insert();
        SetVODVariantIntoField(&v, table->FieldByName("Raw"));
        table->Post();
        EXPECT_EQ(Field("Raw").AsString(), c.stored) << c.value.size() << " bytes";
    }
}

TEST_F(SetVariantIntoFieldTest, BlobsAreWrittenWholeAndMemosTakeNumbersAsText) {
    // A zero in the middle and another at the end show that the length is carried along; a route
    // through zero-terminated text would keep only the first of the five bytes.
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
    // Text goes to an integer field and a number to a text field, so each value has to be
    // converted to the kind of its field.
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

// Numbers and texts of the field's own kind are stored without the variant's round trip;
// what each stores, or refuses, must be what the field's variant write gives. Each value is
// written both ways into a fresh row and the two rows compared.
TEST_F(SetVariantIntoFieldTest, NumbersAndTextsStoreAsTheFieldsVariantWriteDoes) {
    // Makes one source value of the given type: n serves the integer types, d the double, and s
    // everything else. The casts cut n to the width of the type, so a case must pass a number that
    // fits it.
    auto value = [](TACRBaseFieldType type, std::int64_t n, double d = 0, const std::string& s = "") {
        auto v = std::make_shared<TACRVariant>();
        switch (type) {
            case bftSignedInt8: v->SetDataAsSignedInt8(static_cast<std::int8_t>(n)); break;
            case bftSignedInt16: v->SetDataAsSignedInt16(static_cast<std::int16_t>(n)); break;
            case bftSignedInt32: v->SetDataAsSignedInt32(static_cast<std::int32_t>(n)); break;
            case bftSignedInt64: v->SetDataAsSignedInt64(n); break;
            case bftUnsignedInt8: v->SetDataAsUnsignedInt8(static_cast<std::uint8_t>(n)); break;
            case bftUnsignedInt16: v->SetDataAsUnsignedInt16(static_cast<std::uint16_t>(n)); break;
            case bftUnsignedInt32: v->SetDataAsUnsignedInt32(static_cast<std::uint32_t>(n)); break;
            case bftDouble: v->SetDataAsDouble(d); break;
            default: v->SetDataAsString(s); break;
        }
        return v;
    };
    struct Case {
        const char* field;
        // A shared pointer lets the cases be copied into the vector without copying the variants
        // themselves.
        std::shared_ptr<TACRVariant> value;
    };
    // The cases sit on the edges of each field: 2147483647 is the largest 32-bit integer and
    // 2147483648 one more, "exactly10!" fills the 10-character field and "longer than ten" exceeds
    // it. The magnitude 2^53 ends the range in which a double holds every integer exactly. The
    // test demands no particular result here, only the same one from both routes.
    const std::vector<Case> cases = {
        {"Num", value(bftSignedInt8, -100)},
        {"Num", value(bftSignedInt16, 30000)},
        {"Num", value(bftSignedInt32, -2147483647 - 1)},
        {"Num", value(bftSignedInt64, 2147483647)},
        {"Num", value(bftSignedInt64, 2147483648LL)},
        {"Num", value(bftUnsignedInt32, 4000000000LL)},
        {"Num", value(bftDouble, 0, 2.5)},
        {"Small", value(bftSignedInt32, -32768)},
        {"Small", value(bftSignedInt32, 32768)},
        {"Small", value(bftUnsignedInt16, 65535)},
        {"Wrd", value(bftSignedInt32, 65535)},
        {"Wrd", value(bftSignedInt8, -1)},
        {"Real", value(bftDouble, 0, -1.0e300)},
        {"Real", value(bftSignedInt64, -(std::int64_t{1} << 53))},
        {"Real", value(bftVarchar, 0, 0, "12.5")},
        {"Txt", value(bftVarchar, 0, 0, "exactly10!")},
        {"Txt", value(bftVarchar, 0, 0, "longer than ten")},
        {"Txt", value(bftVarchar, 0, 0, "")},
        {"Txt", value(bftDouble, 0, 0.25)},
    };
    // The stored text, or "refused" when the write raised.
    auto stored = [&](const Case& c, bool throughVariant) {
        // A new record for each write keeps the two routes from seeing each other's value.
        table->Insert();
        try {
            // The first route is the reference: the field's own variant write. The second is the
            // function under test.
            if (throughVariant) Field(c.field).SetValue(c.value->GetDataAsVariant());
            else SetVODVariantIntoField(c.value.get(), table->FieldByName(c.field));
        } catch (const vcl::Exception&) {
            // Cancelling drops the unfinished record, so the next call can begin a fresh one. Only
            // a refusal at the assignment counts as refused; an error from Post would leave the
            // lambda and fail the test.
            table->Cancel();
            return std::string("refused");
        }
        table->Post();
        // After Post the table stands on the stored record, so the text is what was really kept.
        // NULL has its own mark, which separates it from the empty text that one of the cases
        // writes.
        return Field(c.field).IsNull() ? std::string("<null>") : Field(c.field).AsString();
    };
    for (const Case& c : cases) {
        // The reference route runs first, and its outcome, a text or a refusal, is what the direct
        // route has to repeat.
        const std::string expected = stored(c, true);
        EXPECT_EQ(stored(c, false), expected) << c.field << " <- " << c.value->GetDataAsString();
    }
    // The cases above reach both sides of the integer fields' ranges.
    EXPECT_EQ(stored(cases[8], false), "refused");
    // Index 7 is the case of -32768 in Small and index 8 that of 32768, so a case added before
    // them shifts both numbers. These fixed results are needed because the loop would also pass if
    // both routes failed in the same way.
    EXPECT_EQ(stored(cases[7], false), "-32768");
}

// ---- Statements over real tables --------------------------------------------------------

// T: five rows (A, B, C) in no key order; U: rows to copy (A, D) with a NULL key; K: like T
// with a unique index on A.
class DataChangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Engine datasets register the SQL services when made; these tests may make none first.
        VODInstallSQLServices();
        memory.DatabaseName = "MEMORY";
        memory.SetConnected(true);
        // DCT2 is an exact twin of DCT, so one test can change the two tables by different paths
        // and compare the results.
        for (const char* name : {"DCT", "DCT2"}) {
            TableShape t;
            t.Field("A", aftInteger).Field("B", aftString, 10).Field("C", aftInteger);
            tabletest::CreateTable(memory, name, t);
            // C splits the rows into two groups: 1 for the keys 3, 5 and 4, and 2 for the keys 1
            // and 2. Many of the expected counts follow from this split.
            tabletest::AppendRows(memory, name,
                                  {{"3", "c", "1"}, {"1", "a", "2"}, {"5", "e", "1"}, {"2", "b", "2"}, {"4", "d", "1"}});
        }
        TableShape u;
        u.Field("A", aftInteger).Field("D", aftString, 10);
        tabletest::CreateTable(memory, "DCU", u);
        // The text <null> stands for a NULL when rows are appended, while rows that are read back
        // show it as NULL.
        tabletest::AppendRows(memory, "DCU", {{"1", "one"}, {"9", "nine"}, {"<null>", "nul"}});
        TableShape k;
        k.Field("A", aftInteger).Field("B", aftString, 10);
        k.Index("KA", {"A"}, false, true);
        tabletest::CreateTable(memory, "DCK", k);
        // Key 1 is taken here so that copying the row with key 1 from DCU fails as a duplicate.
        tabletest::AppendRows(memory, "DCK", {{"1", "x"}});
    }
    void TearDown() override {
        // The in-memory tables would outlive the fixture, so every name created in SetUp must also
        // appear here.
        for (const char* name : {"DCT", "DCT2", "DCU", "DCK"}) tabletest::DropTable(memory, name);
    }
    // Returns the number of rows that the whole text changed, summed over its statements.
    std::int64_t Exec(const std::string& sql) { return dmltest::Exec(context, sql); }
    static Strings Rows(const std::string& table) { return dmltest::TableRows(table); }
    std::int32_t ErrorOf(const std::string& sql, std::string* message = nullptr) {
        return NativeErrorOf([&] { Exec(sql); }, message);
    }

    localtest::TemporaryDatabasesGuard temporaryDatabases;
    // This must repeat the rows that SetUp appends, in the same order; the tests that expect no
    // change compare against it.
    const Strings original{"3|c|1", "1|a|2", "5|e|1", "2|b|2", "4|d|1"};
    TACRLocalSession memory;
    dmltest::TMemoryContext context;
};

TEST_F(DataChangeTest, InsertValuesFillColumnsByPositionOrByName) {
    // Two values for three columns: without a list they fill A and B from the left, and C stays
    // NULL.
    EXPECT_EQ(Exec("INSERT INTO DCT VALUES (6, 'f')"), 1);
    EXPECT_EQ(Exec("INSERT INTO DCT (C, A) VALUES (3, 7)"), 1);
    // The word MEMORY may stand before the table name, and the column names match in lower case as
    // well.
    EXPECT_EQ(Exec("INSERT INTO MEMORY DCT (b, a) VALUES ('h', 8)"), 1);
    Strings expected = original;
    expected.insert(expected.end(), {"6|f|NULL", "7|NULL|3", "8|h|NULL"});
    EXPECT_EQ(Rows("DCT"), expected);
}

TEST_F(DataChangeTest, InsertAndUpdateStoreNullAsNull) {
    EXPECT_EQ(Exec("INSERT INTO DCT VALUES (NULL, NULL, 0)"), 1);
    EXPECT_EQ(Rows("DCT").back(), "NULL|NULL|0");
    // The constant path (one cursor call) and the row path (a value computed per row).
    EXPECT_EQ(Exec("UPDATE DCT SET C = NULL WHERE A = 3"), 1);
    // For the row with key 1, C becomes 1 + 1 = 2, which it was before, so only the NULL in B
    // shows in the result.
    EXPECT_EQ(Exec("UPDATE DCT SET B = NULL, C = A + 1 WHERE A = 1"), 1);
    EXPECT_EQ(Rows("DCT"), (Strings{"3|c|NULL", "1|NULL|2", "5|e|1", "2|b|2", "4|d|1", "NULL|NULL|0"}));
}

TEST_F(DataChangeTest, RefusedInsertsAddNoRow) {
    struct Case {
        const char* sql;
        std::int32_t code;
    };
    // Too few and too many values for a column list share one code. More values than the table has
    // columns, and a select with fewer columns than the list, each have another.
    const Case cases[] = {
        {"INSERT INTO DCT (A) VALUES (1, 2)", 30360},
        {"INSERT INTO DCT (A, B) VALUES (1)", 30360},
        {"INSERT INTO DCT (A) VALUES (1) (2)", 30225},
        {"INSERT INTO DCT (A) VALUE (1)", 30225},
        {"INSERT INTO DCT (A)", 30213},
        {"INSERT INTO DCT (Z) VALUES (1)", 11592},
        {"INSERT INTO DCT VALUES (1, 'a', 2, 3)", 10307},
        {"INSERT INTO DCT (A, C) SELECT A FROM DCU", 30363},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ErrorOf(c.sql), c.code) << c.sql;
        // Comparing after every case shows that nothing was added, and it also means each case
        // starts from the same rows.
        EXPECT_EQ(Rows("DCT"), original) << c.sql;
    }
}

TEST_F(DataChangeTest, InsertSelectCopiesMatchingNamesOrMapsTheListByPosition) {
    // Without a column list only A exists in both tables.
    EXPECT_EQ(Exec("INSERT INTO DCT SELECT * FROM DCU"), 3);
    // With one, the select's columns go by position onto the listed ones.
    EXPECT_EQ(Exec("INSERT INTO DCT (C, B) SELECT A, D FROM DCU WHERE A = 9"), 1);
    Strings expected = original;
    expected.insert(expected.end(), {"1|NULL|NULL", "9|NULL|NULL", "NULL|NULL|NULL", "NULL|nine|9"});
    EXPECT_EQ(Rows("DCT"), expected);
}

TEST_F(DataChangeTest, InsertSelectFromTheSameTableCopiesEachRowOnce) {
    // The count must be exactly 5: rows added by the copy must not be read again as its source, or
    // the statement would go on feeding itself.
    EXPECT_EQ(Exec("INSERT INTO DCT SELECT * FROM DCT"), 5);
    Strings expected = original;
    expected.insert(expected.end(), original.begin(), original.end());
    EXPECT_EQ(Rows("DCT"), expected);
}

TEST_F(DataChangeTest, InsertSelectWithFailingRowsRaises11350WithTheLog) {
    std::string message;
    // Renaming D to B makes both column names match those of DCK, as the copy pairs columns by
    // name when no list is given.
    EXPECT_EQ(ErrorOf("INSERT INTO DCK SELECT A, D AS B FROM DCU", &message), 11350);
    EXPECT_NE(message.find("table name = DCK"), std::string::npos) << message;
    // Rows 1 (a duplicate key) and 3 (a NULL key) are logged; the copy went on between them.
    EXPECT_NE(message.find("Record #1 was not imported"), std::string::npos) << message;
    EXPECT_NE(message.find("Record #3 was not imported"), std::string::npos) << message;
    // The statement raised an error, yet the good row between the two refused ones stays in the
    // table; the failure does not undo it.
    EXPECT_EQ(Rows("DCK"), (Strings{"1|x", "9|nine"}));
}

TEST_F(DataChangeTest, UpdateWithConstantsReportsTheRowsThatMatched) {
    // Only constants are assigned, so the value is the same for every row. The result is the
    // number of matching rows, and a condition that matches none gives 0 without an error.
    EXPECT_EQ(Exec("UPDATE DCT SET B = 'x', C = 7 WHERE C = 2"), 2);
    EXPECT_EQ(Exec("UPDATE DCT SET C = 0 WHERE A > 100"), 0);
    EXPECT_EQ(Rows("DCT"), (Strings{"3|c|1", "1|x|7", "5|e|1", "2|x|7", "4|d|1"}));
}

TEST_F(DataChangeTest, UpdateRowByRowComputesFromEachRow) {
    EXPECT_EQ(Exec("UPDATE DCT SET A = A + 1"), 5);
    // Each row grows by exactly one, so no row is visited twice although its own key changes
    // during the pass.
    EXPECT_EQ(Rows("DCT"), (Strings{"4|c|1", "2|a|2", "6|e|1", "3|b|2", "5|d|1"}));
    // Rows that leave the filtered result on the way are counted once each.
    EXPECT_EQ(Exec("UPDATE DCT SET A = A + 10 WHERE A < 4"), 2);
    EXPECT_EQ(Rows("DCT"), (Strings{"4|c|1", "12|a|2", "6|e|1", "13|b|2", "5|d|1"}));
}

TEST_F(DataChangeTest, UpdateSetsEveryColumnFromTheRowAsItWas) {
    // This swaps two columns: 3|c|1 becomes 1|c|3. If C were computed from the A just written, it
    // would keep its own value 1. Row 2|b|2 looks the same afterwards but still counts, which
    // gives 4.
    EXPECT_EQ(Exec("UPDATE DCT SET A = C, C = A WHERE B <> 'e'"), 4);
    EXPECT_EQ(Rows("DCT"), (Strings{"1|c|3", "2|a|1", "5|e|1", "2|b|2", "1|d|4"}));
}

TEST_F(DataChangeTest, UpdateOfAColumnTheTableLacksIsRefusedWith11590) {
    std::string message;
    EXPECT_EQ(ErrorOf("UPDATE DCT SET Z = 1", &message), 11590);
    EXPECT_EQ(message, "Cannot find field Z in table DCT - Native error: 11590");
    // The expression sends this statement along the row-by-row path. The unknown column has to be
    // found before the first row changes, or A would already have grown.
    EXPECT_EQ(ErrorOf("UPDATE DCT SET A = A + 1, Z = 1"), 11590);
    EXPECT_EQ(Rows("DCT"), original);
}

TEST_F(DataChangeTest, DeleteReportsTheRowsItRemoved) {
    // Three rows have C = 1 and two are left, so the DELETE without a condition at the end reports
    // 2.
    EXPECT_EQ(Exec("DELETE FROM DCT WHERE C = 1"), 3);
    EXPECT_EQ(Rows("DCT"), (Strings{"1|a|2", "2|b|2"}));
    EXPECT_EQ(Exec("DELETE FROM DCT WHERE A = 99"), 0);
    EXPECT_EQ(Exec("DELETE FROM DCT"), 2);
    EXPECT_TRUE(Rows("DCT").empty());
}

TEST_F(DataChangeTest, RowsAffectedSumsTheStatementsOfOneText) {
    // The delete removes keys 1 and 2, the insert adds one row, and the update then meets the
    // three remaining rows and the new one: 2 + 1 + 4 = 7.
    EXPECT_EQ(Exec("DELETE FROM DCT WHERE A < 3; INSERT INTO DCT VALUES (9, 'i', 9); UPDATE DCT SET C = 5"), 2 + 1 + 4);
    EXPECT_EQ(Rows("DCT"), (Strings{"3|c|5", "5|e|5", "4|d|5", "9|i|5"}));
}

TEST_F(DataChangeTest, UpdateAndDeleteRefuseACopiedResult) {
    // An ORDER BY makes the SELECT copy the rows into a temporary table; changing that copy
    // would report rows as changed while the table stays as it was.
    std::string message;
    EXPECT_EQ(ErrorOf("DELETE FROM DCT ORDER BY B", &message), 11593);
    EXPECT_EQ(message,
              "Cannot change table DCT: the rows to change were copied into a temporary result - Native error: 11593");
    // The rule holds for UPDATE too, and the comparison after it shows that neither refused
    // statement touched a row.
    EXPECT_EQ(ErrorOf("UPDATE DCT SET C = 0 WHERE A > 1 ORDER BY B"), 11593);
    EXPECT_EQ(Rows("DCT"), original);
}

TEST_F(DataChangeTest, ReExecutionTakesNewParameterValuesForSetAndWhere) {
    // The parameters exist in two places, in the context and in the processor's own list, and run
    // sets both.
    context.Params.AddParam("a");
    context.Params.AddParam("b");
    VODInstallSQLServices();
    TACRLocalSQLProcessor processor(context);
    // The text is prepared once, and :a occurs both in SET and in WHERE, so a new value has to
    // reach both places.
    processor.PrepareStatement("UPDATE DCT SET B = :b, C = A + :a WHERE A = :a");
    auto run = [&](int a, const std::string& b) {
        context.Params.FindParam("a")->SetAsInteger(a);
        context.Params.FindParam("b")->SetAsString(b);
        // A parameter the processor does not know yet is created once; the second run finds it and
        // only replaces its value.
        for (const char* name : {"a", "b"}) {
            TACRSQLParam* p = processor.Params->GetParamByName(name);
            if (!p) {
                p = processor.Params->AddCreated();
                p->SetName(name);
            }
        }
        processor.Params->GetParamByName("a")->SetDataAsSignedInt32(a);
        processor.Params->GetParamByName("b")->SetDataAsString(b);
        // The new values are handed to the prepared statement before it is opened. Without this
        // step a second run could not be expected to see them.
        processor.UpdateParams();
        processor.OpenQuery();
        return processor.RowsAffected;
    };
    EXPECT_EQ(run(1, "p"), 1);
    // For key 2 the result is C = 2 + 2 = 4. If the second run still used the old value 1, it
    // would change the row with key 1 again and leave this one alone.
    EXPECT_EQ(run(2, "q"), 1);
    EXPECT_EQ(Rows("DCT"), (Strings{"3|c|1", "1|p|2", "5|e|1", "2|q|4", "4|d|1"}));
}

// The same run of statements as SQLite makes it (ref/make_data_change_reference.py): each
// statement's count of changed rows and the table's rows after it, compared as sets.
TEST_F(DataChangeTest, ARunOfStatementsEndsAsSQLiteEndsIt) {
    // DCU is rebuilt with other rows than SetUp gives it: no NULL key, and a key 3 that DCT has as
    // well. The reference counts belong to these rows.
    TableShape u;
    u.Field("A", aftInteger).Field("D", aftString, 10);
    tabletest::DropTable(memory, "DCU");
    tabletest::CreateTable(memory, "DCU", u);
    tabletest::AppendRows(memory, "DCU", {{"1", "one"}, {"9", "nine"}, {"3", "three"}});

    std::ifstream reference(std::string(TEST_SOURCE_DIR) + "/ref/data_change_reference.txt");
    ASSERT_TRUE(reference) << "ref/data_change_reference.txt";
    struct Step {
        std::string sql;
        std::int64_t rows = 0;
        Strings table;
    };
    std::vector<Step> steps;
    for (std::string line; std::getline(reference, line);) {
        // A "sql: " line opens a step, and the "rows: " and "DCT: " lines after it belong to that
        // step, so the file has to begin with a statement. Lines with any other beginning are
        // skipped.
        if (line.rfind("sql: ", 0) == 0) steps.push_back({line.substr(5), 0, {}});
        else if (line.rfind("rows: ", 0) == 0) steps.back().rows = std::stoll(line.substr(6));
        else if (line.rfind("DCT: ", 0) == 0) steps.back().table.push_back(line.substr(5));
    }
    // The fixed count catches a cut or wrongly read reference file, which would otherwise let the
    // loop pass with fewer steps or none.
    ASSERT_EQ(steps.size(), 14u);
    for (const Step& step : steps) {
        const std::string& sql = step.sql;
        // All steps work on the same table and each builds on the one before, so after a first
        // mismatch the later ones are likely to differ too.
        EXPECT_EQ(Exec(sql), step.rows) << sql;
        Strings rows = Rows("DCT");
        // Only the engine's rows are sorted here, so the reference must list its rows in the same
        // plain text order.
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, step.table) << sql;
    }
}

// Through the query component, as the programs run their SQL.
class DataChangeQueryTest : public DataChangeTest {
protected:
    // Each statement gets a query component of its own, so nothing but the table carries over from
    // one to the next. The count is read after ExecSQL and before the query is destroyed.
    std::int32_t Run(const std::string& sql) {
        TACRQuery query(nullptr);
        query.SetDatabaseName("MEMORY");
        query.SQL().SetText(sql);
        query.ExecSQL();
        return query.RowsAffected();
    }
};

TEST_F(DataChangeQueryTest, StatementsRunThroughTheQueryComponent) {
    EXPECT_EQ(Run("INSERT INTO DCT (A, B) VALUES (6, 'f')"), 1);
    // Only the row just inserted has a NULL in C, hence the count of 1.
    EXPECT_EQ(Run("UPDATE DCT SET C = 0 WHERE C IS NULL"), 1);
    // DCU holds the keys 1, 9 and NULL, and of these DCT has only 1. The NULL in the list matches
    // no row and causes no error.
    EXPECT_EQ(Run("UPDATE DCT SET C = C * 10 WHERE A IN (SELECT A FROM DCU)"), 1);
    // Key 1 goes because of the subquery and key 6 because of the second condition.
    EXPECT_EQ(Run("DELETE FROM DCT WHERE A IN (SELECT A FROM DCU) OR A = 6"), 2);
    EXPECT_EQ(Rows("DCT"), (Strings{"3|c|1", "5|e|1", "2|b|2", "4|d|1"}));
}

TEST_F(DataChangeQueryTest, ParametersOfTheQueryReachTheStatement) {
    TACRQuery query(nullptr);
    query.SetDatabaseName("MEMORY");
    // The text is set once and run twice with new values. :a appears twice but is set by name
    // once, so 7 gives both the key 7 and 7 * 2 = 14.
    query.SQL().SetText("INSERT INTO DCT VALUES (:a, :b, :a * 2)");
    for (const auto& [a, b] : std::vector<std::pair<int, std::string>>{{7, "g"}, {8, "h"}}) {
        query.ParamByName("a")->SetAsInteger(a);
        query.ParamByName("b")->SetAsString(b);
        query.ExecSQL();
        EXPECT_EQ(query.RowsAffected(), 1);
    }
    Strings expected = original;
    expected.insert(expected.end(), {"7|g|14", "8|h|16"});
    EXPECT_EQ(Rows("DCT"), expected);
}

// With record events the rows are changed one by one through the table component, which
// names the query as the events' sender; the rows come out as the one-call path leaves them.
class DataChangeEventsTest : public DataChangeTest {
protected:
    void SetUp() override {
        // Engine datasets register the SQL services when made; these tests may make none first.
        VODInstallSQLServices();
        DataChangeTest::SetUp();
        // The session's component of the in-memory database, which the tables find.
        database = DefaultSession()->OpenDatabase("MEMORY");
        sender = std::make_unique<TACRTable>(nullptr);
        // The context keeps a plain pointer, so sender has to live as long as statements run. Only
        // its identity matters: the handlers compare its address and never use it as a table.
        context.Sender = sender.get();
    }
    void TearDown() override {
        // The handlers refer to this fixture's members, while the database component belongs to
        // the session. They are cleared first so that none can be called once the fixture is gone.
        database->AfterInsertRecord = nullptr;
        database->AfterUpdateRecord = nullptr;
        database->BeforeDeleteRecord = nullptr;
        DefaultSession()->CloseDatabase(database);
        // The tables are dropped last, when no handler can react to it any more.
        DataChangeTest::TearDown();
    }
    TACRDatabase* database = nullptr;
    std::unique_ptr<TACRTable> sender;
    std::vector<std::string> events;
};

TEST_F(DataChangeEventsTest, UpdateRowByRowMatchesTheOneCallPath) {
    // This runs before a handler is assigned and so takes the one-call path on the twin table,
    // which gives the result to compare with.
    EXPECT_EQ(Exec("UPDATE DCT2 SET B = 'z', C = 9 WHERE A >= 3"), 3);
    database->AfterUpdateRecord = [&](TACRDataSet* Sender, const std::string& Table, const TACRArrayOfTACRVariant& Old,
                                      const TACRArrayOfTACRVariant& New) {
        EXPECT_EQ(Sender, sender.get());
        // Joins the old key with the new C, so the first row gives DCT:3->9. That proves the
        // handler receives the values from before and after the change in the right order.
        events.push_back(Table + ":" + Old[0]->GetDataAsString() + "->" + New[2]->GetDataAsString());
    };
    EXPECT_EQ(Exec("UPDATE DCT SET B = 'z', C = 9 WHERE A >= 3"), 3);
    EXPECT_EQ(Rows("DCT"), Rows("DCT2"));
    // The events come in the order of the rows in the table, 3, 5, 4, and not in key order.
    EXPECT_EQ(events, (Strings{"DCT:3->9", "DCT:5->9", "DCT:4->9"}));
}

TEST_F(DataChangeEventsTest, InsertNamesTheQueryAsSender) {
    database->AfterInsertRecord = [&](TACRDataSet* Sender, const std::string& Table,
                                      const TACRArrayOfTACRVariant& Values) {
        EXPECT_EQ(Sender, sender.get());
        events.push_back(Table + ":" + Values[0]->GetDataAsString());
    };
    EXPECT_EQ(Exec("INSERT INTO DCT VALUES (6, 'f', 2)"), 1);
    // Rows copied by a select raise the event too, with the same sender, so both forms of INSERT
    // are covered.
    EXPECT_EQ(Exec("INSERT INTO DCT (A) SELECT A FROM DCU WHERE A = 9"), 1);
    EXPECT_EQ(events, (Strings{"DCT:6", "DCT:9"}));
}

TEST_F(DataChangeEventsTest, DeleteRowByRowNamesTheQueryAsSender) {
    // The handler runs before the row is removed, so its values can still be read. It leaves the
    // last argument alone, and the delete goes on.
    database->BeforeDeleteRecord = [&](TACRDataSet* Sender, const std::string& Table,
                                       const TACRArrayOfTACRVariant& Values, bool&) {
        EXPECT_EQ(Sender, sender.get());
        events.push_back(Table + ":" + Values[0]->GetDataAsString());
    };
    EXPECT_EQ(Exec("DELETE FROM DCT WHERE C = 1"), 3);
    EXPECT_EQ(Rows("DCT"), (Strings{"1|a|2", "2|b|2"}));
    EXPECT_EQ(events, (Strings{"DCT:3", "DCT:5", "DCT:4"}));
}

TEST_F(DataChangeEventsTest, ABlockedDeleteStopsTheStatement) {
    // Setting Abort refuses one row, the one with key 5, which is the second of the three that
    // match.
    database->BeforeDeleteRecord = [&](TACRDataSet*, const std::string&, const TACRArrayOfTACRVariant& Values,
                                       bool& Abort) { Abort = Values[0]->GetDataAsSignedInt32() == 5; };
    EXPECT_THROW(Exec("DELETE FROM DCT WHERE C = 1"), vcl::EDatabaseError);
    // Key 3 was deleted before the refusal and stays deleted, key 5 is kept, and key 4 is never
    // reached. The statement stops where it is and does not undo its earlier work.
    EXPECT_EQ(Rows("DCT"), (Strings{"1|a|2", "5|e|1", "2|b|2", "4|d|1"}));
}

}  // namespace
