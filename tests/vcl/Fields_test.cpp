// The field classes on the test dataset: conversions, sizes, ranges, text, native forms.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "DateTimeText.h"
#include "TestDataSet.h"

using namespace vcl;
using testds::TTestDataSet;

namespace {

struct SettingsGuard {
    TFormatSettings saved = FormatSettings();
    ~SettingsGuard() { FormatSettings() = saved; }
};

// One open dataset with a column of every field class, positioned on an inserted record.
class FieldsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ds.SetName("Settings");
        ds.FieldDefs().Add("Text", ftString, 12);
        ds.FieldDefs().Add("Fixed", ftFixedChar, 6);
        ds.FieldDefs().Add("Small", ftSmallint);
        ds.FieldDefs().Add("Int", ftInteger);
        ds.FieldDefs().Add("Big", ftLargeint);
        ds.FieldDefs().Add("Auto", ftAutoInc);
        ds.FieldDefs().Add("Real", ftFloat);
        ds.FieldDefs().Add("Flag", ftBoolean);
        ds.FieldDefs().Add("Day", ftDate);
        ds.FieldDefs().Add("Clock", ftTime);
        ds.FieldDefs().Add("Stamp", ftDateTime);
        ds.FieldDefs().Add("Memo", ftMemo);
        ds.FieldDefs().Add("Blob", ftBlob);
        ds.FieldDefs().Add("Wide", ftWideString, 5);
        ds.FieldDefs().Add("WideMemo", ftWideMemo);
        ds.FieldDefs().Add("Raw", ftBytes, 4);
        ds.Open();
        ds.Append();
    }
    TField* F(const char* name) { return ds.FieldByName(name); }

    TTestDataSet ds;
};

}  // namespace

TEST_F(FieldsTest, DefaultFieldsFollowTheDefinitions) {
    EXPECT_TRUE(ds.DefaultFields());
    struct Case {
        const char* name;
        const char* cls;
        TFieldType type;
        int dataSize;
    } cases[] = {
        {"Text", "TStringField", ftString, 13},      {"Fixed", "TStringField", ftString, 7},
        {"Small", "TSmallintField", ftSmallint, 2}, {"Int", "TIntegerField", ftInteger, 4},
        {"Big", "TLargeintField", ftLargeint, 8},   {"Auto", "TAutoIncField", ftAutoInc, 4},
        {"Real", "TFloatField", ftFloat, 8},        {"Flag", "TBooleanField", ftBoolean, 2},
        {"Day", "TDateField", ftDate, 4},           {"Clock", "TTimeField", ftTime, 4},
        {"Stamp", "TDateTimeField", ftDateTime, 8}, {"Memo", "TMemoField", ftMemo, 0},
        {"Blob", "TBlobField", ftBlob, 0},          {"Wide", "TWideStringField", ftWideString, 12},
        {"WideMemo", "TWideMemoField", ftWideMemo, 0}, {"Raw", "TBytesField", ftBytes, 4},
    };
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        TField* f = ds.Fields()[i];
        EXPECT_EQ(f->FieldName(), cases[i].name);
        EXPECT_EQ(f->ClassName(), cases[i].cls);
        EXPECT_EQ(f->DataType(), cases[i].type);
        EXPECT_EQ(f->DataSize(), cases[i].dataSize) << cases[i].name;
        EXPECT_EQ(f->FieldNo(), i + 1);
        EXPECT_EQ(f->Index(), i);
    }
    EXPECT_TRUE(static_cast<TStringField*>(F("Fixed"))->FixedChar);
    try {
        ds.FieldByName("Missing");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message, "Settings: Field 'Missing' not found");
    }
    EXPECT_EQ(ds.FindField("missing"), nullptr);
    EXPECT_EQ(ds.FindField("TEXT"), F("Text"));
}

TEST_F(FieldsTest, StringFieldBooleansAreTAndFAndReadTtYy) {
    TField* f = F("Text");
    f->SetAsBoolean(true);
    EXPECT_EQ(f->AsString(), "T");
    f->SetAsBoolean(false);
    EXPECT_EQ(f->AsString(), "F");
    struct Case {
        const char* text;
        bool value;
    } cases[] = {{"T", true}, {"t", true}, {"Y", true}, {"yes", true}, {"True", true},
                 {"F", false}, {"N", false}, {"", false}, {"1", false}, {" T", false}};
    for (auto c : cases) {
        f->SetAsString(c.text);
        EXPECT_EQ(f->AsBoolean(), c.value) << '"' << c.text << '"';
    }
}

TEST_F(FieldsTest, StringFieldNumbersAndDatesUseTheLocale) {
    SettingsGuard guard;
    TField* f = F("Text");
    f->SetAsFloat(12.5);
    EXPECT_EQ(f->AsString(), "12.5");
    EXPECT_DOUBLE_EQ(f->AsFloat(), 12.5);
    f->SetAsInteger(-42);
    EXPECT_EQ(f->AsString(), "-42");
    EXPECT_EQ(f->AsInteger(), -42);
    f->SetAsDateTime(EncodeDate(2024, 3, 1));
    EXPECT_EQ(f->AsString(), "3/1/2024");

    FormatSettings().DecimalSeparator = ',';
    FormatSettings().DateSeparator = '.';
    FormatSettings().ShortDateFormat = "dd.MM.yyyy";
    f->SetAsFloat(12.5);
    EXPECT_EQ(f->AsString(), "12,5");
    EXPECT_DOUBLE_EQ(f->AsFloat(), 12.5);
    f->SetAsString("3.25");
    EXPECT_THROW((void)f->AsFloat(), EConvertError);  // "." is no decimal separator here
    f->SetAsDateTime(EncodeDate(2024, 3, 1));
    EXPECT_EQ(f->AsString(), "01.03.2024");
    EXPECT_DOUBLE_EQ(f->AsDateTime(), EncodeDate(2024, 3, 1));
    f->SetAsString("abc");
    try {
        (void)f->AsInteger();
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message, "'abc' is not a valid integer value");
    }
}

TEST_F(FieldsTest, StringValuesLongerThanTheSizeAreCut) {
    F("Text")->SetAsString("ABCDEFGHIJKLMNOP");
    EXPECT_EQ(F("Text")->AsString(), "ABCDEFGHIJKL");
    F("Fixed")->SetAsString("ab  ");
    EXPECT_EQ(F("Fixed")->AsString(), "ab");
    static_cast<TStringField*>(F("Fixed"))->FixedChar = false;
    EXPECT_EQ(F("Fixed")->AsString(), "ab  ");
    F("Wide")->SetAsWideString(u"\u00C5ngstr\u00F6m");
    EXPECT_EQ(F("Wide")->AsWideString(), u"\u00C5ngst");
    EXPECT_EQ(F("Wide")->AsString(), "\xC5ngst");
    EXPECT_EQ(F("Wide")->Value().VarType(), varOleStr);
}

// Long string fields: a value of the full size, and one beyond it, come back whole and cut,
// for sizes around the point where a value no longer fits a short buffer.
TEST(StringFields, LongValuesRoundTripAndAreCutAtTheirSize) {
    for (const int size : {254, 255, 256, 1000}) {
        TTestDataSet ds;
        ds.FieldDefs().Add("Long", ftString, size);
        ds.Open();
        ds.Append();
        TField* f = ds.FieldByName("Long");
        std::string full(static_cast<std::size_t>(size), 'x');
        full.front() = 'a';
        full.back() = 'z';
        f->SetAsString(full);
        EXPECT_EQ(f->AsString(), full) << size;
        f->SetAsString(full + "beyond");
        EXPECT_EQ(f->AsString(), full) << size;
        f->SetAsString("short");
        EXPECT_EQ(f->AsString(), "short") << size;
    }
}

TEST_F(FieldsTest, IntegerFieldsCheckRangeAndText) {
    struct Case {
        const char* field;
        std::int64_t value;
        bool ok;
    } cases[] = {
        {"Small", 32767, true},  {"Small", 32768, false}, {"Small", -32768, true}, {"Small", -32769, false},
        {"Int", 2147483647, true}, {"Int", 2147483648LL, false},
        {"Big", INT64_MAX, true},
    };
    for (auto c : cases) {
        if (c.ok) {
            F(c.field)->SetAsLargeInt(c.value);
            EXPECT_EQ(F(c.field)->AsLargeInt(), c.value);
        } else {
            EXPECT_THROW(F(c.field)->SetAsLargeInt(c.value), EDatabaseError) << c.field << " " << c.value;
        }
    }
    try {
        F("Small")->SetAsInteger(40000);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message, "40000 is not a valid value for field 'Small'. The allowed range is -32768 to 32767");
    }
    auto* i = static_cast<TIntegerField*>(F("Int"));
    i->MinValue = 0;
    i->MaxValue = 100;
    EXPECT_THROW(i->SetAsInteger(101), EDatabaseError);
    i->SetAsString("77");
    EXPECT_EQ(i->AsInteger(), 77);
    EXPECT_EQ(i->Value().VarType(), varInteger);
    try {
        i->SetAsString("7x");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message, "'7x' is not a valid integer value for field 'Int'");
    }
    i->SetAsString("");
    EXPECT_TRUE(i->IsNull());
    i->SetAsFloat(2.5);  // rounds half to even
    EXPECT_EQ(i->AsInteger(), 2);
    EXPECT_THROW((void)F("Flag")->AsInteger(), EDatabaseError);
    EXPECT_EQ(F("Big")->Value().VarType(), varInt64);
}

TEST_F(FieldsTest, FloatFieldTextFollowsTheDecimalSeparator) {
    SettingsGuard guard;
    TField* f = F("Real");
    f->SetAsString("1013.25");
    EXPECT_DOUBLE_EQ(f->AsFloat(), 1013.25);
    FormatSettings().DecimalSeparator = ',';
    EXPECT_EQ(f->AsString(), "1013,25");
    f->SetAsString("0,5");
    EXPECT_DOUBLE_EQ(f->AsFloat(), 0.5);
    try {
        f->SetAsString("x");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message, "'x' is not a valid floating point value for field 'Real'");
    }
    EXPECT_EQ(f->AsInteger(), 0);  // 0.5 rounds to even
}

TEST_F(FieldsTest, BooleanFieldTextAndDisplayValues) {
    auto* b = static_cast<TBooleanField*>(F("Flag"));
    b->SetAsString("t");
    EXPECT_TRUE(b->AsBoolean());
    EXPECT_EQ(b->AsString(), "True");
    b->SetAsString("FA");
    EXPECT_FALSE(b->AsBoolean());
    EXPECT_THROW(b->SetAsString("maybe"), EDatabaseError);
    b->SetDisplayValues("Yes;No");
    EXPECT_EQ(b->AsString(), "No");
    b->SetAsString("y");
    EXPECT_EQ(b->DisplayText(), "Yes");
    std::int16_t native = 0;
    ASSERT_TRUE(b->GetData(&native));
    EXPECT_NE(native, 0);
}

TEST_F(FieldsTest, DatesKeepTheNativeFormsAndRoundTrip) {
    TDateTime day = EncodeDate(2000, 1, 1);
    F("Day")->SetAsDateTime(day + 0.75);  // a date field keeps the day only
    EXPECT_DOUBLE_EQ(F("Day")->AsDateTime(), day);
    std::int32_t days = 0;
    ASSERT_TRUE(F("Day")->GetData(&days));
    EXPECT_EQ(days, 730120);  // 2000-01-01 counted from 0001-01-01 as day 1
    F("Clock")->SetAsDateTime(EncodeTime(13, 30, 15, 250));
    std::int32_t ms = 0;
    ASSERT_TRUE(F("Clock")->GetData(&ms));
    EXPECT_EQ(ms, ((13 * 60 + 30) * 60 + 15) * 1000 + 250);
    // Before the epoch the time of day is the fraction's absolute value.
    TDateTime negative = EncodeDate(1899, 12, 29) - EncodeTime(6, 0, 0, 0);
    F("Stamp")->SetAsDateTime(negative);
    EXPECT_NEAR(F("Stamp")->AsDateTime(), negative, 1e-9);
    F("Stamp")->SetAsDateTime(EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 59, 999));
    double msecs = 0;
    ASSERT_TRUE(F("Stamp")->GetData(&msecs));
    EXPECT_DOUBLE_EQ(msecs, (EncodeDate(2024, 2, 29) + 693594) * 86400000.0 + 86399999);
    EXPECT_EQ(F("Stamp")->AsString(), "2/29/2024 11:59:59 PM");
    static_cast<TDateTimeField*>(F("Stamp"))->DisplayFormat = "yyyy-mm-dd hh:nn";
    EXPECT_EQ(F("Stamp")->DisplayText(), "2024-02-29 23:59");
    F("Day")->SetAsString("7/4/2003");
    EXPECT_EQ(F("Day")->AsString(), "7/4/2003");
    EXPECT_EQ(F("Day")->Value().VarType(), varDate);
    EXPECT_THROW(F("Day")->SetAsString("13/45/2003"), EConvertError);
}

TEST_F(FieldsTest, BlobFieldsGoThroughTheBlobStream) {
    F("Memo")->SetAsString(std::string("line 1\r\nline\0 2", 15));
    EXPECT_EQ(F("Memo")->AsString(), std::string("line 1\r\nline\0 2", 15));
    EXPECT_EQ(F("Memo")->DisplayText(), "(MEMO)");
    EXPECT_EQ(static_cast<TBlobField*>(F("Memo"))->BlobSize(), 15);
    EXPECT_EQ(F("Blob")->DisplayText(), "(Blob)");
    F("Blob")->SetAsString("\x01\x02");
    EXPECT_EQ(F("Blob")->DisplayText(), "(BLOB)");
    F("WideMemo")->SetAsWideString(u"\u20AC 5");
    EXPECT_EQ(F("WideMemo")->AsString(), "\x80 5");
    TMemoryStream out;
    static_cast<TBlobField*>(F("Memo"))->SaveToStream(&out);
    EXPECT_EQ(out.Size(), 15);
    ds.Post();
    EXPECT_EQ(F("Memo")->AsString().size(), 15u);
    EXPECT_THROW(F("Memo")->SetAsString("outside edit"), EDatabaseError);
    ds.Edit();
    F("Memo")->Clear();
    EXPECT_TRUE(F("Memo")->IsNull());
    ds.Cancel();
    EXPECT_FALSE(F("Memo")->IsNull());
}

TEST_F(FieldsTest, BytesFieldKeepsItsFixedSize) {
    F("Raw")->SetAsString(std::string("\x00\x01\x02\x03\x04", 5));
    EXPECT_EQ(F("Raw")->AsString(), std::string("\x00\x01\x02\x03", 4));
}

TEST_F(FieldsTest, ValidationChangeAndTextEvents) {
    TField* f = F("Int");
    std::vector<std::string> log;
    f->OnValidate = [&](TField* s) {
        // During validation the field reads the value being written.
        log.push_back("validate " + s->AsString());
        if (s->AsInteger() < 0) throw EDatabaseError("negative");
    };
    f->OnChange = [&](TField* s) { log.push_back("change " + s->AsString()); };
    f->SetAsInteger(5);
    EXPECT_THROW(f->SetAsInteger(-1), EDatabaseError);
    EXPECT_EQ(f->AsInteger(), 5);
    EXPECT_EQ(log, (std::vector<std::string>{"validate 5", "change 5", "validate -1"}));
    f->OnGetText = [](TField* s, std::string& text, bool display) {
        text = (display ? "ft " : "") + std::to_string(s->AsInteger());
    };
    f->OnSetText = [](TField* s, const std::string& text) { s->SetAsInteger(std::stoi(text) * 2); };
    EXPECT_EQ(f->Text(), "5");
    EXPECT_EQ(f->DisplayText(), "ft 5");
    f->SetText("21");
    EXPECT_EQ(f->AsInteger(), 42);
}

TEST_F(FieldsTest, AssignCopiesValuesAndNulls) {
    F("Text")->SetAsString("123");
    F("Int")->Assign(F("Text"));
    EXPECT_EQ(F("Int")->AsInteger(), 123);
    F("Real")->Assign(F("Small"));  // null
    EXPECT_TRUE(F("Real")->IsNull());
    F("Text")->SetValue(Variant::Null());
    EXPECT_TRUE(F("Text")->IsNull());
    EXPECT_EQ(F("Text")->AsString(), "");
    EXPECT_TRUE(F("Text")->Value().IsNull());
}

TEST(FieldDefs, DefinitionsAndIndexesAreFoundAndCopied) {
    TTestDataSet ds;
    ds.SetName("Aircrafts");
    ds.FieldDefs().Add("Name", ftString, 20, true);
    ds.FieldDefs().Add("FL", ftInteger);
    EXPECT_THROW(ds.FieldDefs().Add("name", ftInteger), EDatabaseError);
    EXPECT_EQ(ds.FieldDefs().Find("fl")->FieldNo, 2);
    EXPECT_TRUE(ds.FieldDefs()[0]->Required());
    try {
        ds.FieldDefs().Find("Speed");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message, "Aircrafts: Field 'Speed' not found");
    }
    TFieldDefs copy(nullptr);
    copy.Assign(&ds.FieldDefs());
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy[1]->Name, "FL");

    TIndexDefs indexes(&ds);
    indexes.Add("", "Name", {ixPrimary, ixUnique});
    indexes.Add("ByNameFL", "Name;FL", {});
    indexes.Add("Desc", "FL", {ixDescending});
    indexes.Add("Code", "Code;Country", {ixCaseInsensitive});
    EXPECT_EQ(indexes.FindIndexForFields("name;fl")->Name, "ByNameFL");
    EXPECT_EQ(indexes.FindIndexForFields("Name")->Name, "");
    EXPECT_EQ(indexes.FindIndexForFields("Code")->Name, "Code");  // leading fields of an index
    EXPECT_EQ(indexes.GetIndexForFields("Name", true), nullptr);
    EXPECT_EQ(indexes.GetIndexForFields("Cod", false), nullptr);  // not a whole field
    try {
        indexes.FindIndexForFields("FL");  // only a descending index has it
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message, "Aircrafts: No index for fields 'FL'");
    }
    indexes[3]->DescFields = "Country";
    TIndexDefs other(nullptr);
    other.Assign(&indexes);
    EXPECT_EQ(other.Find("code")->DescFields, "Country");
    EXPECT_TRUE(other[0]->Options.Contains(ixUnique));
    EXPECT_THROW(other.Find("none"), EDatabaseError);
}

TEST(FieldDefs, PersistentFieldMustMatchItsDefinition) {
    TTestDataSet ds;
    ds.FieldDefs().Add("Code", ftString, 4);
    auto* wrong = new TIntegerField(&ds);
    wrong->SetFieldName("Code");
    wrong->SetDataSet(&ds);
    try {
        ds.Open();
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message, "Type mismatch for field 'Code', expecting: Integer actual: String");
    }
    EXPECT_FALSE(ds.Active());
    delete wrong;
    EXPECT_EQ(ds.FieldCount(), 0);
    ds.Open();
    EXPECT_TRUE(ds.DefaultFields());
    ds.Close();
    EXPECT_EQ(ds.FieldCount(), 0);  // default fields go with the cursor
}
