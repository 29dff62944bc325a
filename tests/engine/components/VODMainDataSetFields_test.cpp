// Field data of the engine dataset over a real in-memory table with one field of each kind:
// the states that allow writing, the calculated area, dates and times in their native and
// stored forms, singles through text (checked against Python's struct), extended floats,
// time stamps, narrow and wide integers, wide strings, whole BLOB values, wide memos and the
// BLOB stream component with its modified mark and field-change event.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DataSetTestSupport.h"
#include "DateTimeText.h"
#include "LocalEngineTestSupport.h"
#include "TestSupport.h"
#include "VODConverts.h"
#include "VODMainBlobStream.h"
#include "VODMemory.h"

using dstest::TCursorDataSet;
using localtest::TableShape;
using testsupport::NativeErrorOf;

namespace {

// The dataset with the set-key state reachable directly (the table component opens it
// through its key operations).
class TEditableDataSet : public TCursorDataSet {
public:
    explicit TEditableDataSet(vcl::TComponent* AOwner) : TCursorDataSet(AOwner) {}
    using vcl::TDataSet::SetState;
    // Enters the set-key state on the lookup key buffer.
    void EnterSetKey() {
        // The buffer is chosen before the state changes, so that the first field write in the
        // set-key state already has a key buffer to go to. The buffer isn't cleared here.
        keyBuffer_ = keyBuffers_[kiLookup];
        SetState(vcl::dsSetKey);
    }
};

// Field numbers of the table FIELDS, in its order.
enum Column { cKey, cDate, cTime, cWhen, cStamp, cSingle, cExtended, cTiny, cByte, cCardinal, cWide, cFlag, cMemo, cWideMemo, cRaw };

class DataSetFieldsTest : public ::testing::Test {
protected:
    // Creates the table anew for each test with two records: key 1 has the memo "abc", key 2 has
    // no memo, and neither has a wide memo.
    void SetUp() override {
        memory.DatabaseName = "MEMORY";
        memory.SetConnected(true);
        TableShape shape;
        // The order of these fields must match the enum Column, because the tests pass its values
        // as field numbers. A field added here needs its entry at the same place there.
        shape.Field("K", aftInteger)
            .Field("D", aftDate)
            .Field("T", aftTime)
            .Field("DT", aftDateTime)
            .Field("TS", aftTimeStamp)
            .Field("S", aftSingle)
            .Field("E", aftExtended)
            .Field("I8", aftShortint)
            .Field("U8", aftByte)
            .Field("U32", aftCardinal)
            .Field("W", aftWideString, 12)
            .Field("F", aftBoolean)
            .Field("M", aftMemo)
            .Field("WM", aftWideMemo)
            .Field("R", aftBlob);
        shape.Index("PK_FIELDS", {"K"}, true, true);
        dstest::CreateTable(memory, "FIELDS", shape);
        AppendWithBlobs(1, "abc", u"");
        AppendWithBlobs(2, "", u"");
    }

    // The dataset is destroyed first, so that it no longer has the table open when the table is
    // dropped.
    void TearDown() override {
        dataset.reset();
        dstest::DropTable(memory, "FIELDS");
    }

    // An empty text opens no stream at all, which leaves the BLOB null. The test of whole BLOB
    // values relies on that for record 2.
    void AppendWithBlobs(int Key, const std::string& Memo, const std::u16string& WideMemo) {
        ASSERT_EQ(dstest::AppendRecord(memory, "FIELDS",
                                       [&](TACRLocalCursor& Cursor) {
                                           localtest::SetInt(Cursor, cKey, Key);
                                           if (!Memo.empty()) {
                                               TACRStream* memo = Cursor.InternalCreateBlobStream(true, cMemo, bomWrite);
                                               memo->WriteBuffer(Memo.data(), static_cast<std::int32_t>(Memo.size()));
                                               // The stream is closed through the cursor once its
                                               // bytes are written and before the callback returns.
                                               Cursor.InternalCloseBLOB(cMemo);
                                           }
                                           if (!WideMemo.empty()) {
                                               TACRStream* wide = Cursor.InternalCreateBlobStream(true, cWideMemo, bomWrite);
                                               // WriteBuffer counts bytes, so the number of UTF-16
                                               // units is doubled.
                                               wide->WriteBuffer(WideMemo.data(), static_cast<std::int32_t>(WideMemo.size() * 2));
                                               Cursor.InternalCloseBLOB(cWideMemo);
                                           }
                                       }),
                  0);
    }

    // Closes and opens the same dataset again, on its first record.
    void Reopen() {
        dataset->Close();
        dataset->Open();
        dataset->First();
    }

    // The fixture keeps the dataset and the caller gets a reference. With the index on K, First
    // lands on key 1 and Next on key 2.
    TEditableDataSet& Open() {
        dataset = std::make_unique<TEditableDataSet>(nullptr);
        dataset->SetDatabaseName("MEMORY");
        dataset->TableName = "FIELDS";
        dataset->IndexName = "PK_FIELDS";
        dataset->Open();
        dataset->First();
        return *dataset;
    }

    // The engine's value of field Column in the active record buffer.
    void Stored(TACRVariant& Value, int Column) {
        TACRCursor& cursor = *dataset->GetCursor();
        cursor.CurrentRecordBuffer = reinterpret_cast<std::uint8_t*>(dataset->ActiveBuffer());
        cursor.GetFieldValue(Value, Column, false, true);
    }

    vcl::TField* Field(const char* Name) { return dataset->FieldByName(Name); }

    // Members are destroyed in reverse order: first the dataset, then the session it works on, and
    // the guard last. Keep this order when adding members.
    localtest::TemporaryDatabasesGuard temporaryDatabases;
    TACRLocalSession memory;
    std::unique_ptr<TEditableDataSet> dataset;
};

TEST_F(DataSetFieldsTest, FieldsAreWrittenOnlyInTheWritableStates) {
    TEditableDataSet& ds = Open();
    std::string message;
    // The dataset is browsing, so the write is refused before it reaches the record, and K still
    // reads 1 below.
    EXPECT_EQ(NativeErrorOf([&] { Field("K")->SetAsInteger(5); }, &message), 10007);
    EXPECT_EQ(message, "Dataset not in edit or insert mode - Native error: 10007");
    EXPECT_EQ(Field("K")->AsInteger(), 1);

    // In the set-key state only fields of the current index take a value.
    ds.EnterSetKey();
    Field("K")->SetAsInteger(7);
    EXPECT_EQ(Field("K")->AsInteger(), 7);
    // The index PK_FIELDS consists of K alone, so K took a value above and W is refused with the
    // code for a field outside the index.
    EXPECT_EQ(NativeErrorOf([&] { Field("W")->SetAsString("x"); }, &message), 20019);
    EXPECT_EQ(message, "Field W is not in the current index - Native error: 20019");
    ds.SetState(vcl::dsBrowse);
    // The 7 went into the key buffer and not into the record, so K shows its stored value again as
    // soon as the dataset is back in browsing.
    EXPECT_EQ(Field("K")->AsInteger(), 1);

    ds.Edit();
    Field("K")->SetAsInteger(9);
    EXPECT_EQ(Field("K")->AsInteger(), 9);
    ds.Cancel();
}

TEST_F(DataSetFieldsTest, ANullWriteToACalculatedFieldClearsOnlyItsNotNullByte) {
    dataset = std::make_unique<TEditableDataSet>(nullptr);
    dataset->SetDatabaseName("MEMORY");
    dataset->TableName = "FIELDS";
    dataset->FieldDefs().Update();
    // The dataset isn't opened through Open() here, because the calculated field has to exist
    // beforehand. Fields for all the table's columns are created from the definitions, and C is
    // then added to them.
    for (int i = 0; i < dataset->FieldDefs().Count(); ++i) dataset->FieldDefs()[i]->CreateField(dataset.get());
    // The dataset is passed as the owner and so frees the field; the test must not delete it.
    auto* calc = new vcl::TFloatField(dataset.get());
    calc->SetFieldName("C");
    calc->SetFieldKind(vcl::fkCalculated);
    calc->SetDataSet(dataset.get());
    bool clear = false;
    dataset->OnCalcFields = [&](vcl::TDataSet*) {
        calc->SetAsFloat(2.5);
        // The value is set first and then cleared, so that the test can see what Clear leaves
        // behind in the slot.
        if (clear) calc->Clear();
    };
    dataset->Open();
    dataset->First();
    EXPECT_DOUBLE_EQ(calc->AsFloat(), 2.5);
    clear = true;
    dataset->Next();
    // Calculated fields lie behind the record data in the buffer. The slot is found by adding the
    // record size and the field's offset; its first byte tells whether there is a value, and the
    // eight bytes of the double follow.
    const char* slot = dataset->ActiveBuffer() + dataset->GetRecordSize() + calc->Offset();
    EXPECT_EQ(slot[0], 0);
    double data = 0;
    // Copied out with memcpy because the double starts one byte into the slot and needn't be
    // aligned. The 2.5 is still there: Clear reset the first byte and left the data as it was.
    std::memcpy(&data, slot + 1, sizeof data);
    EXPECT_DOUBLE_EQ(data, 2.5);
    EXPECT_TRUE(calc->IsNull());
}

TEST_F(DataSetFieldsTest, DatesAndTimesKeepTheirValueAndTheEngineForm) {
    TEditableDataSet& ds = Open();
    ds.Edit();
    const vcl::TDateTime newYear = vcl::EncodeDate(2000, 1, 1);
    const vcl::TDateTime afternoon = vcl::EncodeTime(13, 45, 30, 250);
    const vcl::TDateTime landing = vcl::EncodeDate(1969, 7, 20) + vcl::EncodeTime(20, 17, 40, 0);
    Field("D")->SetAsDateTime(newYear);
    Field("T")->SetAsDateTime(afternoon);
    Field("DT")->SetAsDateTime(landing);
    ds.Post();
    Reopen();

    EXPECT_DOUBLE_EQ(Field("D")->AsDateTime(), newYear);
    EXPECT_EQ(Field("D")->AsString(), vcl::DateToStr(newYear));
    // Times are stored in whole milliseconds and come back as a fraction of a day, so they are
    // compared with a tolerance. 1e-9 of a day is about 0.09 milliseconds, too little to hide an
    // error of one unit.
    EXPECT_NEAR(Field("T")->AsDateTime(), afternoon, 1e-9);
    EXPECT_NEAR(Field("DT")->AsDateTime(), landing, 1e-9);
    TACRVariant value;
    // The stored day number counts from 1 January of year 1 as day 1 (Python's toordinal).
    Stored(value, cDate);
    EXPECT_EQ(value.GetDataAsVODDate(), 730120);
    Stored(value, cTime);
    // Milliseconds since midnight: 13:45 is 825 minutes, with 30 seconds 49530 seconds, and with
    // the 250 milliseconds 49530250. The native form below gives the same number.
    EXPECT_EQ(value.GetDataAsVODTime(), ((13 * 60 + 45) * 60 + 30) * 1000 + 250);
    Stored(value, cWhen);
    EXPECT_EQ(value.GetDataAsVODDateTime().Date, 718998);
    EXPECT_EQ(value.GetDataAsVODDateTime().Time, ((20 * 60 + 17) * 60 + 40) * 1000);

    // The class library's native forms of the same values.
    std::int32_t days = 0;
    ASSERT_TRUE(Field("D")->GetData(&days));
    EXPECT_EQ(days, 730120);
    std::int32_t msecs = 0;
    ASSERT_TRUE(Field("T")->GetData(&msecs));
    EXPECT_EQ(msecs, 49530250);
    double stamp = 0;
    ASSERT_TRUE(Field("DT")->GetData(&stamp));
    // The native form of a date with time is a single double that counts milliseconds: the day
    // number times 86400000 plus the time of day, here 73060000 for 20:17:40.
    EXPECT_DOUBLE_EQ(stamp, (718998.0) * 86400000.0 + ((20 * 60 + 17) * 60 + 40) * 1000.0);
}

TEST_F(DataSetFieldsTest, TimeStampsTravelAsTheSixteenByteRecord) {
    TEditableDataSet& ds = Open();
    auto* stamp = dynamic_cast<vcl::TSQLTimeStampField*>(Field("TS"));
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(stamp->DataSize(), 16);
    ds.Edit();
    const vcl::TSQLTimeStamp written{2026, 12, 16, 15, 45, 30, 125};
    stamp->SetAsSQLTimeStamp(written);
    ds.Post();
    Reopen();
    const vcl::TSQLTimeStamp read = dynamic_cast<vcl::TSQLTimeStampField&>(*Field("TS")).AsSQLTimeStamp();
    // Compares the whole record byte by byte, so a change in any of its parts is noticed, the
    // fraction included.
    EXPECT_EQ(std::memcmp(&read, &written, sizeof read), 0);
    TACRVariant value;
    Stored(value, cStamp);
    EXPECT_EQ(value.GetDataAsVODDateTime().Date, DateToVODDate(vcl::EncodeDate(2026, 12, 16)));
    // The engine keeps the time stamp as a day number and milliseconds. 15:45:30 is 56730 seconds,
    // and the fraction 125 is added as milliseconds, which gives 56730125.
    EXPECT_EQ(value.GetDataAsVODDateTime().Time, ((15 * 60 + 45) * 60 + 30) * 1000 + 125);
    EXPECT_NEAR(Field("TS")->AsDateTime(), vcl::EncodeDate(2026, 12, 16) + vcl::EncodeTime(15, 45, 30, 125), 1e-9);
}

TEST_F(DataSetFieldsTest, ASingleStoresTheValueRoundedToFifteenDigits) {
    std::ifstream table(std::string(TEST_SOURCE_DIR) + "/ref/single_through_text.txt");
    ASSERT_TRUE(table.good());
    TEditableDataSet& ds = Open();
    ds.Edit();
    std::string line;
    int rows = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string text, doubleHex, throughText, direct;
        fields >> text >> doubleHex >> throughText >> direct;
        // The table gives the double as the hex digits of its bits. Copying the bits over avoids a
        // conversion from decimal text, which could bring in a rounding of its own.
        const std::uint64_t doubleBits = std::stoull(doubleHex, nullptr, 16);
        double value;
        std::memcpy(&value, &doubleBits, sizeof value);
        Field("S")->SetAsFloat(value);
        TACRVariant stored;
        // Read from the edit buffer without posting, so all the rows can be tried in a single edit
        // that is cancelled at the end.
        Stored(stored, cSingle);
        const float single = stored.GetDataAsSingle();
        std::uint32_t bits;
        std::memcpy(&bits, &single, sizeof bits);
        // The bits are compared and not the values, so a result that is off by the last binary
        // digit fails.
        EXPECT_EQ(bits, std::stoul(throughText, nullptr, 16)) << text;
        EXPECT_DOUBLE_EQ(Field("S")->AsFloat(), static_cast<double>(single)) << text;
        ++rows;
    }
    // Without this check an empty or shortened reference table would let the test pass after
    // comparing little or nothing.
    EXPECT_EQ(rows, 6);
    ds.Cancel();
}

TEST_F(DataSetFieldsTest, NumbersOfEveryWidthKeepTheirValue) {
    TEditableDataSet& ds = Open();
    ds.Edit();
    const double third = 1.0 / 3.0;
    Field("E")->SetAsFloat(third);
    Field("I8")->SetAsInteger(-5);
    Field("U8")->SetAsInteger(200);
    // 4000000000 is above 2147483647, the largest signed 32-bit value, so the field is written and
    // read through the 64-bit accessors.
    Field("U32")->SetAsLargeInt(4000000000LL);
    Field("W")->SetAsWideString(u"\u03a9mega \u2708");
    Field("F")->SetAsBoolean(true);
    ds.Post();
    Reopen();
    EXPECT_DOUBLE_EQ(Field("E")->AsFloat(), third);
    TACRVariant stored;
    Stored(stored, cExtended);
    EXPECT_EQ(stored.GetDataSize(), 10);
    // The value was a double when it was written, so the ten-byte form holds that double widened.
    // It doesn't equal one third computed in extended precision.
    EXPECT_EQ(stored.GetDataAsExtended(), static_cast<long double>(third));
    EXPECT_EQ(Field("I8")->AsInteger(), -5);
    Stored(stored, cTiny);
    EXPECT_EQ(stored.GetDataAsSignedInt8(), -5);
    EXPECT_EQ(Field("U8")->AsInteger(), 200);
    EXPECT_EQ(Field("U32")->AsLargeInt(), 4000000000LL);
    EXPECT_EQ(Field("W")->AsWideString(), u"\u03a9mega \u2708");
    EXPECT_TRUE(Field("F")->AsBoolean());

    // Values beyond the engine's width are refused and leave the stored value.
    ds.Edit();
    // The signed byte holds -128 to 127 and the unsigned one 0 to 255, so these values lie outside
    // at both ends. Cut down to eight bits, 300 would turn into 44 and -1 into 255, which is why
    // they must be refused and not stored.
    for (auto [name, value] : {std::pair{"I8", 300}, std::pair{"I8", -129}, std::pair{"U8", 256}, std::pair{"U8", -1}})
        EXPECT_THROW(Field(name)->SetAsInteger(value), vcl::EDatabaseError) << name << " " << value;
    EXPECT_EQ(Field("I8")->AsInteger(), -5);
    EXPECT_EQ(Field("U8")->AsInteger(), 200);
    ds.Cancel();
}

TEST_F(DataSetFieldsTest, WholeBlobValuesEndInTwoZeroBytesAndAnEmptyBlobHasNoData) {
    TEditableDataSet& ds = Open();
    TACRVariant value;
    ds.GetFieldValue(value, cMemo);
    ASSERT_FALSE(value.GetIsNull());
    // The size counts the text alone. The two zero bytes lie behind it, so the buffer takes at
    // least 3 + 2 = 5 bytes.
    EXPECT_EQ(value.GetDataSize(), 3);
    const auto* data = static_cast<const char*>(value.GetDataBuffer());
    EXPECT_EQ(std::string(data, 3), "abc");
    EXPECT_EQ(data[3], 0);
    EXPECT_EQ(data[4], 0);
    EXPECT_GE(MemoryManager.GetMemoryBufferSize(value.GetDataBuffer()), 5);
    ds.Next();
    // The variant still holds "abc" from the first record. Reading a null BLOB into it must drop
    // that value and its buffer.
    ds.GetFieldValue(value, cMemo);
    EXPECT_TRUE(value.GetIsNull());
    EXPECT_EQ(value.GetDataBuffer(), nullptr);

    // A whole value written back through SetFieldValue, and a non-BLOB field through the cursor.
    ds.Edit();
    TACRVariant text;
    text.SetDataAsString("hello memo");
    ds.SetFieldValue(text, cMemo);
    TACRVariant key;
    key.SetDataAsSignedInt32(22);
    ds.SetFieldValue(key, cKey);
    ds.Post();
    Reopen();
    // The key changed from 2 to 22, which still sorts behind 1, so the edited record is again the
    // second one.
    ds.Next();
    EXPECT_EQ(Field("K")->AsInteger(), 22);
    EXPECT_EQ(Field("M")->AsString(), "hello memo");
    ds.GetFieldValue(value, cKey);
    EXPECT_EQ(value.GetDataAsSignedInt32(), 22);
}

TEST_F(DataSetFieldsTest, WideMemosHoldUtf16Text) {
    TEditableDataSet& ds = Open();
    EXPECT_TRUE(ds.IsWideMemoField(Field("WM")));
    EXPECT_FALSE(ds.IsWideMemoField(Field("M")));
    try {
        ds.GetWideMemoField(Field("M"));
        ADD_FAILURE() << "no error";
    } catch (const vcl::EDatabaseError& e) {
        EXPECT_EQ(e.Message, "Field M is not a wide memo field");
    }
    // Nothing was written to this field, and a null wide memo reads as an empty string.
    EXPECT_EQ(ds.GetWideMemoField(Field("WM")), u"");
    ds.Edit();
    const std::u16string text = u"Z\u00fcrich \u2192 \u65e5\u672c";
    ds.SetWideMemoField(Field("WM"), text);
    ds.Post();
    Reopen();
    EXPECT_EQ(ds.GetWideMemoField(Field("WM")), text);
    // The stored bytes are the UTF-16 code units, two bytes each.
    TACRVariant value;
    ds.GetFieldValue(value, cWideMemo);
    // The text has 11 UTF-16 units, so 22 bytes are stored. The size leaves out the closing zero
    // bytes here too.
    ASSERT_EQ(value.GetDataSize(), static_cast<std::int32_t>(text.size() * 2));
    EXPECT_EQ(std::memcmp(value.GetDataBuffer(), text.data(), text.size() * 2), 0);
    ds.Edit();
    ds.SetWideMemoField(Field("WM"), u"");
    EXPECT_EQ(ds.GetWideMemoField(Field("WM")), u"");
    ds.Cancel();
}

TEST_F(DataSetFieldsTest, BlobStreamRefusals) {
    TEditableDataSet& ds = Open();
    std::string message;
    // Writing outside the edit and insert states.
    EXPECT_EQ(NativeErrorOf([&] { std::unique_ptr<vcl::TStream>(ds.CreateBlobStream(Field("M"), vcl::bmWrite)); },
                            &message),
              10111);
    EXPECT_EQ(message, "Dataset not in edit or insert mode - Native error: 10111");
    // Reading is allowed anywhere.
    std::unique_ptr<vcl::TStream> reader(ds.CreateBlobStream(Field("M"), vcl::bmRead));
    EXPECT_EQ(reader->Size(), 3);
    // The read stream is released before the dataset's mode is changed for the next checks.
    reader.reset();
    // A read-only dataset refuses writing streams, through the dataset and directly.
    ds.SetReadOnly(true);
    // The dataset is also outside the edit state here, yet the code isn't 10111 as above: the
    // read-only check comes first. Going through the dataset gives 10107, and constructing the
    // stream directly gives 10106, so the code tells which check refused.
    EXPECT_EQ(NativeErrorOf([&] { std::unique_ptr<vcl::TStream>(ds.CreateBlobStream(Field("M"), vcl::bmReadWrite)); }),
              10107);
    EXPECT_EQ(NativeErrorOf([&] { TACRBlobStream stream(Field("M"), vcl::bmWrite); }, &message), 10106);
    EXPECT_EQ(message, "Dataset is in read only mode - Native error: 10106");
    ds.SetReadOnly(false);
    // A field that belongs to no engine dataset.
    vcl::TMemoField loose(nullptr);
    EXPECT_EQ(NativeErrorOf([&] { TACRBlobStream stream(&loose, vcl::bmRead); }, &message), 11633);
    EXPECT_EQ(message, "The dataset object is not TACRdataset compatible - Native error: 11633");
}

TEST_F(DataSetFieldsTest, BlobStreamsMarkTheFieldAndSendTheChangeEventOnlyForAWrite) {
    TEditableDataSet& ds = Open();
    auto* memo = dynamic_cast<vcl::TBlobField*>(Field("M"));
    ASSERT_NE(memo, nullptr);
    int changes = 0;
    memo->OnChange = [&](vcl::TField*) { ++changes; };
    // A read stream: no event.
    delete ds.CreateBlobStream(memo, vcl::bmRead);
    EXPECT_EQ(changes, 0);

    ds.Edit();
    // Writing 0 bytes changes nothing.
    {
        std::unique_ptr<vcl::TStream> stream(ds.CreateBlobStream(memo, vcl::bmReadWrite));
        // A read-write stream opens on the existing value, and a write of no bytes doesn't count
        // as a change. So there is no event, no mark, and "abc" stays.
        EXPECT_EQ(stream->Write("x", 0), 0);
    }
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(memo->Modified);
    EXPECT_EQ(memo->AsString(), "abc");
    // Write mode empties the value even when nothing is written.
    delete ds.CreateBlobStream(memo, vcl::bmWrite);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(memo->Modified);
    EXPECT_EQ(memo->AsString(), "");
    // A write, read back in the same edit and after the post.
    memo->Modified = false;
    {
        std::unique_ptr<vcl::TStream> stream(ds.CreateBlobStream(memo, vcl::bmWrite));
        stream->WriteBuffer("flight plan", 11);
        // The event isn't sent by the write but when the stream is destroyed. The count is
        // therefore still 1 inside the block and 2 right after it.
        EXPECT_EQ(changes, 1);
    }
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(memo->Modified);
    EXPECT_EQ(memo->AsString(), "flight plan");
    // Truncating a read-write stream at its position keeps the head.
    {
        std::unique_ptr<vcl::TStream> stream(ds.CreateBlobStream(memo, vcl::bmReadWrite));
        // Position 6 is just behind "flight" in "flight plan", so truncating there cuts off the
        // space and the second word.
        stream->Seek(std::int64_t{6}, vcl::soBeginning);
        static_cast<TACRBlobStream*>(stream.get())->Truncate();
    }
    EXPECT_EQ(changes, 3);
    ds.Post();
    Reopen();
    EXPECT_EQ(Field("M")->AsString(), "flight");
}

TEST_F(DataSetFieldsTest, AnErrorOfTheChangeEventGoesToTheApplicationHandler) {
    TEditableDataSet& ds = Open();
    std::vector<std::string> handled;
    // The handler is set for the whole application and refers to a local list, so it has to be
    // taken out again before the test ends.
    vcl::SetApplicationExceptionHandler([&](vcl::TObject*, std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            handled.push_back(e.what());
        }
    });
    Field("M")->OnChange = [](vcl::TField*) { throw vcl::Exception("refused by the handler"); };
    ds.Edit();
    // The change event runs while the stream is being destroyed at the end of this block. Its
    // exception has to be passed to the application handler, because one that leaves a destructor
    // would normally end the program.
    EXPECT_NO_THROW({
        std::unique_ptr<vcl::TStream> stream(ds.CreateBlobStream(Field("M"), vcl::bmWrite));
        stream->WriteBuffer("x", 1);
    });
    vcl::SetApplicationExceptionHandler(nullptr);
    EXPECT_EQ(handled, std::vector<std::string>{"refused by the handler"});
    // The write stands although the event handler threw: the event comes after the value has been
    // changed and can't take it back.
    EXPECT_EQ(Field("M")->AsString(), "x");
    ds.Cancel();
}

}  // namespace
