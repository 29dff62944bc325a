// The abstract cursor's own behaviour, driven through a small cursor that keeps its rows as
// record buffers in memory and its BLOBs as byte strings. The record layout comes from real
// field definitions; the offsets the tests expect are worked out by hand from the layout
// rule (null bitmap of ceil(n / 8) bytes, then the fields in order without padding).
#include "VODCursor.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TestFakes.h"
#include "TestSupport.h"
#include "VODExcept.h"
#include "VODExpressions.h"
#include "VODMemory.h"

namespace {

using testsupport::NativeErrorOf;

// A BLOB stream that claims more bytes than it can deliver, as a damaged BLOB chain would.
class TShortBlobStream : public TACRMemoryStream {
public:
    std::int64_t Seek(std::int64_t offset, vcl::TSeekOrigin origin) override {
        if (origin == vcl::TSeekOrigin::soEnd) return 100;
        return TACRMemoryStream::Seek(offset, origin);
    }
};

// A cursor over rows held in memory. Each row is a record buffer of RecordBufferSize bytes;
// BLOB contents live beside the rows, keyed by row and table field number.
class TTestCursor : public testfakes::TBufferCursor {
public:
    explicit TTestCursor(const std::vector<Field>& fields) : TBufferCursor(fields) {
        ShowFields({});
        KeyRecordBufferSize = RecordBufferSize;
    }

    // Makes the visible fields the table fields at `numbers`, in that order; all of them
    // when `numbers` is empty.
    void ShowFields(std::vector<std::int32_t> numbers) {
        if (numbers.empty())
            for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) numbers.push_back(i);
        VisibleFieldDefs.Clear();
        for (std::int32_t number : numbers) {
            TACRFieldDef* def = VisibleFieldDefs.AddCreated();
            def->Assign(*FieldDefs.GetDef(number));
            def->FieldNoReference = number;
        }
    }

    // Appends a row built by `fill` on a fresh record buffer.
    template <class Fill>
    void AddRow(Fill fill) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(RecordBufferSize), 0);
        fill(row.data());
        rows.push_back(row);
    }

    // ---- The operations these tests drive ----

    void InternalInitRecord(std::uint8_t* RecordBuffer, bool Flag) override {
        initRecordCalls.push_back({RecordBuffer, Flag});
        std::memset(RecordBuffer, 0, static_cast<std::size_t>(RecordBufferSize));
        for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) SetNullFlag(true, i, RecordBuffer);
    }

    std::uint8_t GetRecordBuffer(TACRGetRecordMode GetRecordMode) override {
        if (GetRecordMode != grmNext) Unused("GetRecordBuffer (other than grmNext)");
        if (failReadAt >= 0 && current + 1 == failReadAt) throw EACRException(10001, "read failed");
        const std::int64_t next = IsBOF ? 0 : current + 1;
        if (next >= static_cast<std::int64_t>(rows.size())) {
            InternalLast();
            return 1;
        }
        IsBOF = false;
        current = next;
        CurrentRecordId = {static_cast<std::int32_t>(current), 0};
        std::memcpy(CurrentRecordBuffer, rows[static_cast<std::size_t>(current)].data(), rows[0].size());
        return 0;
    }

    void InternalPost(bool) override {
        if (failPostAt >= 0 && static_cast<std::int32_t>(rows.size()) == failPostAt)
            throw EACRException(10002, "post refused");
        rows.emplace_back(CurrentRecordBuffer, CurrentRecordBuffer + RecordBufferSize);
    }

    TACRStream* InternalCreateBlobStream(bool, std::int32_t FieldNo, TACRBLOBOpenMode OpenMode) override {
        EXPECT_EQ(OpenMode, bomRead);
        EXPECT_EQ(openBlob, nullptr) << "a BLOB stream was left open";
        openBlob = shortBlob ? std::make_unique<TShortBlobStream>() : std::make_unique<TACRMemoryStream>();
        const std::string& bytes = blobs[{current, FieldNo}];
        if (!bytes.empty()) openBlob->WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        openBlob->SetPosition(0);
        return openBlob.get();
    }

    void InternalCloseBLOB(std::int32_t FieldNo) override {
        closedBlobs.push_back(FieldNo);
        openBlob.reset();
    }

    bool IsTemporaryTable() override { return Temporary; }
    bool IsMemoryTable() override { return InMemory; }


    std::vector<std::vector<std::uint8_t>> rows;
    std::map<std::pair<std::int64_t, std::int32_t>, std::string> blobs;
    std::int64_t current = -1;
    std::int32_t failPostAt = -1;  // InternalPost raises when the table holds this many rows
    std::int64_t failReadAt = -1;  // GetRecordBuffer raises before reading this row
    bool shortBlob = false;
    std::unique_ptr<TACRStream> openBlob;
    std::vector<std::int32_t> closedBlobs;
    struct InitRecordCall {
        std::uint8_t* Buffer;
        bool Flag;
    };
    std::vector<InitRecordCall> initRecordCalls;
};

// The table most tests use, and its memory layout worked out by hand: one null-bitmap
// byte, then ID int32 (4), NAME VARCHAR(5) (6), WNAME wide VARCHAR(3) (8), NOTE memo (8),
// WNOTE wide memo (8), AMOUNT double (8).
const std::vector<TTestCursor::Field> kFields = {
    {"ID", aftInteger, 0},     {"NAME", aftString, 5},    {"WNAME", aftWideString, 3},
    {"NOTE", aftMemo, 0},      {"WNOTE", aftWideMemo, 0}, {"AMOUNT", aftDouble, 0},
};
constexpr std::int32_t kIdOffset = 1, kNameOffset = 5, kWNameOffset = 11, kAmountOffset = 35;
constexpr std::int32_t kRecordSize = 43;
enum : std::int32_t { ID, NAME, WNAME, NOTE, WNOTE, AMOUNT };

// A record buffer from the engine allocator, released at scope end.
struct RecordBuffer {
    explicit RecordBuffer(TACRCursor& cursor) : cursor(cursor), data(cursor.AllocateRecordBuffer()) {}
    ~RecordBuffer() { cursor.FreeRecordBuffer(data); }
    std::vector<std::uint8_t> Bytes() const { return {data, data + cursor.RecordBufferSize}; }
    TACRCursor& cursor;
    std::uint8_t* data;
};

template <class T>
T ReadAt(const std::uint8_t* buffer, std::int32_t offset) {
    T value;
    std::memcpy(&value, buffer + offset, sizeof value);
    return value;
}

class CursorTest : public ::testing::Test {
protected:
    CursorTest() : cursor(kFields), record(cursor) {
        cursor.InternalInitRecord(record.data, true);  // every field null
        cursor.initRecordCalls.clear();
        cursor.CurrentRecordBuffer = record.data;
    }

    TTestCursor cursor;
    RecordBuffer record;
};

TEST_F(CursorTest, RecordLayoutFromTheFieldDefinitions) {
    EXPECT_EQ(cursor.RecordBufferSize, kRecordSize);
    EXPECT_EQ(cursor.FieldDefs.GetDef(NAME)->MemoryOffset, kNameOffset);
    EXPECT_EQ(cursor.FieldDefs.GetDef(AMOUNT)->MemoryOffset, kAmountOffset);
    // On disk the two VARCHARs and the two memos take 6 bytes each: 1 + 4 + 4 * 6 + 8.
    EXPECT_EQ(cursor.GetDiskRecordSize(), 37);
}

TEST_F(CursorTest, ValuesWrittenInOneNumberingReadBackInTheOther) {
    cursor.ShowFields({AMOUNT, ID, NAME});  // visible 0, 1, 2
    TACRVariant value;
    value.SetDataAsDouble(2.5);
    cursor.SetFieldValue(value, 0, false, nullptr);
    value.Clear(bftUnknown);
    value.SetDataAsSignedInt32(-7);
    cursor.SetFieldValue(value, ID, true, nullptr);

    EXPECT_EQ(ReadAt<double>(record.data, kAmountOffset), 2.5);
    EXPECT_EQ(ReadAt<std::int32_t>(record.data, kIdOffset), -7);
    EXPECT_EQ(record.data[0] & 0x01, 0);  // ID not null
    EXPECT_EQ(record.data[0] & 0x20, 0);  // AMOUNT not null

    TACRVariant read;
    cursor.GetFieldValue(read, AMOUNT, true, true);
    EXPECT_EQ(read.GetDataAsDouble(), 2.5);
    cursor.GetFieldValue(read, 1, false, true);
    EXPECT_EQ(read.GetDataAsSignedInt32(), -7);

    // The raw field data goes through the visible field's reference too.
    std::int32_t id = 0;
    EXPECT_TRUE(cursor.GetFieldData(1, &id, record.data));
    EXPECT_EQ(id, -7);
    EXPECT_FALSE(cursor.GetFieldData(2, nullptr, record.data));  // NAME never set: null
    cursor.SetFieldData(2, "abc", record.data);
    EXPECT_STREQ(reinterpret_cast<const char*>(record.data + kNameOffset), "abc");
}

TEST_F(CursorTest, ValueReadWithoutCopyRefersIntoTheRecord) {
    TACRVariant value;
    value.SetDataAsSignedInt32(11);
    cursor.SetFieldValue(value, ID, true, nullptr);
    TACRVariant borrowed, copied;
    cursor.GetFieldValue(borrowed, ID, true, false);
    cursor.GetFieldValue(copied, ID, true, true);
    EXPECT_EQ(borrowed.GetDataBuffer(), record.data + kIdOffset);
    EXPECT_TRUE(borrowed.IsBorrowed());
    EXPECT_NE(copied.GetDataBuffer(), record.data + kIdOffset);
    EXPECT_EQ(copied.GetDataAsSignedInt32(), 11);
}

TEST_F(CursorTest, NullFieldGivesNullValueOfItsTypeAndLeavesTheRecord) {
    SetNullFlag(true, AMOUNT, record.data);
    const double stale = 9.0;
    std::memcpy(record.data + kAmountOffset, &stale, sizeof stale);
    const auto before = record.Bytes();
    TACRVariant value;
    value.SetDataAsString("previous");
    cursor.GetFieldValue(value, AMOUNT, true, true);
    EXPECT_TRUE(value.GetIsNull());
    EXPECT_EQ(value.GetDataType(), bftDouble);
    EXPECT_EQ(record.Bytes(), before);
}

TEST_F(CursorTest, BadFieldNumbersRaiseTheirCodesAndChangeNothing) {
    cursor.ShowFields({ID, NAME});
    const auto before = record.Bytes();
    TACRVariant value;
    value.SetDataAsSignedInt32(1);
    struct Case {
        const char* what;
        std::function<void(std::int32_t)> call;
        std::int32_t count;
        std::int32_t code;
    };
    const std::vector<Case> cases = {
        {"GetFieldValue table", [&](std::int32_t n) { cursor.GetFieldValue(value, n, true, true); }, 6, 10317},
        {"GetFieldValue visible", [&](std::int32_t n) { cursor.GetFieldValue(value, n, false, true); }, 2, 10737},
        {"SetFieldValue table", [&](std::int32_t n) { cursor.SetFieldValue(value, n, true, nullptr); }, 6, 10318},
        {"SetFieldValue visible", [&](std::int32_t n) { cursor.SetFieldValue(value, n, false, nullptr); }, 2, 10738},
        {"GetFieldData", [&](std::int32_t n) { cursor.GetFieldData(n, nullptr, record.data); }, 2, 10005},
        {"SetFieldData", [&](std::int32_t n) { cursor.SetFieldData(n, nullptr, record.data); }, 2, 10006},
    };
    for (const Case& c : cases) {
        for (std::int32_t n : {c.count, -1}) {
            try {
                c.call(n);
                ADD_FAILURE() << c.what << " accepted field " << n;
            } catch (const EACRException& e) {
                EXPECT_EQ(e.NativeError, c.code) << c.what;
                EXPECT_NE(e.Message.find(vcl::Format("FieldNo = %d, FieldCount = %d", {n, c.count})), std::string::npos)
                    << e.Message;
            }
        }
    }
    EXPECT_EQ(record.Bytes(), before);
}

TEST_F(CursorTest, MissingRecordBufferIsRefused) {
    cursor.CurrentRecordBuffer = nullptr;
    TACRVariant value;
    value.SetDataAsSignedInt32(1);
    EXPECT_EQ(NativeErrorOf([&] { cursor.GetFieldValue(value, ID, true, true); }), 10003);
    EXPECT_EQ(NativeErrorOf([&] { cursor.SetFieldValue(value, ID, true, nullptr); }), 10003);
}

TEST_F(CursorTest, VisibleFieldWithAReferenceOutsideTheTableIsRefused) {
    cursor.ShowFields({ID});
    cursor.VisibleFieldDefs.GetDef(0)->FieldNoReference = 6;
    TACRVariant value;
    EXPECT_EQ(NativeErrorOf([&] { cursor.GetFieldValue(value, 0, false, true); }), 10737);
}

TEST_F(CursorTest, TextsAreCutToTheFieldsRoomAndAlwaysTerminated) {
    struct Case {
        std::string text;
        const char expected[6];  // the field's six bytes
    };
    const Case cases[] = {
        {"ABCDEFGH", {'A', 'B', 'C', 'D', 'E', 0}},
        {"ABCDE", {'A', 'B', 'C', 'D', 'E', 0}},
        {"AB", {'A', 'B', 0, 0, 0, 0}},  // after the longer texts: nothing of them is left
    };
    TACRVariant value;
    for (const Case& c : cases) {
        value.Clear(bftUnknown);
        value.SetDataAsString(c.text);
        cursor.SetFieldValue(value, NAME, true, nullptr);
        EXPECT_EQ(std::memcmp(record.data + kNameOffset, c.expected, 6), 0) << c.text;
    }

    value.Clear(bftUnknown);
    value.SetDataAsWideString(u"WXYZ");
    cursor.SetFieldValue(value, WNAME, true, nullptr);
    const char16_t expected[4] = {u'W', u'X', u'Y', 0};
    EXPECT_EQ(std::memcmp(record.data + kWNameOffset, expected, sizeof expected), 0);
    TACRVariant read;
    cursor.GetFieldValue(read, WNAME, true, true);
    EXPECT_EQ(read.GetDataAsWideString(), u"WXY");
}

TEST_F(CursorTest, ValuesAreConvertedToTheFieldsTypeWithoutChangingTheCallersValue) {
    TACRVariant text;
    text.SetDataAsString("123");
    cursor.SetFieldValue(text, ID, true, nullptr);
    EXPECT_EQ(ReadAt<std::int32_t>(record.data, kIdOffset), 123);
    EXPECT_EQ(text.GetDataType(), bftVarchar);
    EXPECT_EQ(text.GetDataAsString(), "123");

    TACRVariant number;
    number.SetDataAsSignedInt32(42);
    cursor.SetFieldValue(number, NAME, true, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(record.data + kNameOffset), "42");

    // A value that does not convert leaves the record as it was, null bit included.
    SetNullFlag(true, ID, record.data);
    const auto before = record.Bytes();
    TACRVariant bad;
    bad.SetDataAsString("abc");
    EXPECT_THROW(cursor.SetFieldValue(bad, ID, true, nullptr), EACRException);
    EXPECT_EQ(record.Bytes(), before);
    EXPECT_EQ(bad.GetDataAsString(), "abc");
}

TEST_F(CursorTest, NullValueSetsTheNullBitOnly) {
    TACRVariant value;
    value.SetDataAsSignedInt32(5);
    cursor.SetFieldValue(value, ID, true, nullptr);
    TACRVariant null(bftSignedInt32);
    cursor.SetFieldValue(null, ID, true, nullptr);
    EXPECT_TRUE(CheckNullFlag(ID, record.data));
    EXPECT_EQ(ReadAt<std::int32_t>(record.data, kIdOffset), 5);
    // The same for a BLOB field, which takes no other value here.
    cursor.SetFieldValue(null, NOTE, true, nullptr);
    EXPECT_TRUE(CheckNullFlag(NOTE, record.data));
}

TEST_F(CursorTest, RefusedBlobWriteChangesNothing) {
    cursor.TableName = "Notes";
    cursor.ShowFields({ID, NOTE});
    TACRVariant value;
    value.SetDataAsString("text");
    for (bool nullBefore : {true, false}) {
        SetNullFlag(nullBefore, NOTE, record.data);
        const auto before = record.Bytes();
        for (bool table : {true, false}) {
            const std::int32_t fieldNo = table ? NOTE : 1;
            try {
                cursor.SetFieldValue(value, fieldNo, table, nullptr);
                ADD_FAILURE() << "BLOB write accepted";
            } catch (const EACRException& e) {
                EXPECT_EQ(e.NativeError, table ? 11589 : 11591);
                EXPECT_NE(e.Message.find(vcl::Format(
                              "Setting blob field value is not allowed in this method, FieldNo = %d, TableName = Notes",
                              {fieldNo})),
                          std::string::npos)
                    << e.Message;
            }
            EXPECT_EQ(record.Bytes(), before);
        }
    }
}

TEST_F(CursorTest, BlobValuesCarryTheirTrailingZeroBytes) {
    cursor.current = 0;
    cursor.blobs[{0, NOTE}] = "hello";
    cursor.blobs[{0, WNOTE}] = std::string("a\0b\0c\0", 6);
    SetNullFlag(false, NOTE, record.data);
    SetNullFlag(false, WNOTE, record.data);
    TACRVariant value;
    cursor.GetFieldValue(value, NOTE, true, true);
    EXPECT_EQ(value.GetDataType(), bftClob);
    ASSERT_EQ(value.GetDataSize(), 6);
    EXPECT_EQ(std::memcmp(value.GetDataBuffer(), "hello", 6), 0);

    cursor.ShowFields({WNOTE});
    cursor.GetFieldValue(value, 0, false, true);
    EXPECT_EQ(value.GetDataType(), bftWideClob);
    ASSERT_EQ(value.GetDataSize(), 8);
    EXPECT_EQ(std::memcmp(value.GetDataBuffer(), "a\0b\0c\0\0\0", 8), 0);
    EXPECT_EQ(cursor.closedBlobs, (std::vector<std::int32_t>{NOTE, WNOTE}));  // table numbers
}

TEST_F(CursorTest, EmptyBlobGivesNullValueOfItsType) {
    cursor.current = 0;
    SetNullFlag(false, NOTE, record.data);
    TACRVariant value;
    value.SetDataAsSignedInt32(3);
    cursor.GetFieldValue(value, NOTE, true, true);
    EXPECT_TRUE(value.GetIsNull());
    EXPECT_EQ(value.GetDataType(), bftClob);
    EXPECT_EQ(cursor.closedBlobs.size(), 1u);
}

TEST_F(CursorTest, FailedBlobReadClosesTheStreamAndLeavesTheValueNull) {
    cursor.current = 0;
    cursor.blobs[{0, NOTE}] = "abc";
    cursor.shortBlob = true;  // claims 100 bytes, holds 3
    SetNullFlag(false, NOTE, record.data);
    TACRVariant value;
    value.SetDataAsString("previous");
    EXPECT_THROW(cursor.GetFieldValue(value, NOTE, true, true), vcl::EReadError);
    EXPECT_EQ(cursor.closedBlobs, std::vector<std::int32_t>{NOTE});
    EXPECT_TRUE(value.GetIsNull());
}

TEST_F(CursorTest, RestoredPositionIsTheSavedOne) {
    cursor.IsBOF = false;
    cursor.IsEOF = true;
    cursor.CurrentRecordId = {0x01020304, 0xA0B0};
    TACRCursorPosition* position = cursor.SavePosition();
    // The record as it is kept: IsBOF byte, IsEOF byte, page number, item number.
    const std::uint8_t expected[8] = {0, 1, 0x04, 0x03, 0x02, 0x01, 0xB0, 0xA0};
    EXPECT_EQ(std::memcmp(position, expected, 8), 0);

    cursor.InternalFirst();
    cursor.CurrentRecordId = {7, 1};
    EXPECT_TRUE(cursor.IsBOF);
    EXPECT_FALSE(cursor.IsEOF);
    cursor.RestorePosition(*position);
    EXPECT_FALSE(cursor.IsBOF);
    EXPECT_TRUE(cursor.IsEOF);
    EXPECT_EQ(cursor.CurrentRecordId.PageNo, 0x01020304);
    EXPECT_EQ(cursor.CurrentRecordId.PageItemNo, 0xA0B0);

    cursor.FreePosition(position);
    EXPECT_EQ(position, nullptr);
    cursor.FreePosition(position);  // none: nothing to do
}

TEST_F(CursorTest, IndexSelectedByNameIgnoringCase) {
    const std::pair<const char*, std::int32_t> indexes[] = {{"ByName", 21}, {"ByCode", 22}};
    for (const auto& [name, id] : indexes) {
        TACRIndexDef* index = cursor.IndexDefs.AddCreated();
        index->Name = name;
        index->ObjectId = id;
    }
    struct Case {
        const char* name;
        std::int32_t id;
    };
    const Case cases[] = {{"ByCode", 22}, {"BYNAME", 21}, {"Missing", -1}, {"", -1}};
    for (const Case& c : cases) {
        cursor.SetIndexName(c.name);
        EXPECT_EQ(cursor.CurrentIndexId, c.id) << c.name;
        EXPECT_EQ(cursor.IndexName, c.name);
        EXPECT_EQ(cursor.IsIndexApplied(), c.id != -1);
    }
    TACRIndexDef* unnamed = cursor.IndexDefs.AddCreated();
    unnamed->ObjectId = 23;
    cursor.SetIndexName("");
    EXPECT_EQ(cursor.CurrentIndexId, 23);
    EXPECT_EQ(&cursor.GetIndexDefs(), &cursor.IndexDefs);
}

TEST_F(CursorTest, RenameField) {
    cursor.RenameField("name", std::string(300, 'N'));
    EXPECT_EQ(cursor.FieldDefs.GetDef(NAME)->Name.str(), std::string(255, 'N'));
    try {
        cursor.RenameField("Missing", "Other");
        ADD_FAILURE();
    } catch (const EACRException& e) {
        EXPECT_EQ(e.NativeError, 30345);
        EXPECT_EQ(e.Message.rfind("Field 'Missing' not found", 0), 0u) << e.Message;
    }
    try {
        cursor.RenameField("ID", "amount");
        ADD_FAILURE();
    } catch (const EACRException& e) {
        EXPECT_EQ(e.NativeError, 30346);
        EXPECT_EQ(e.Message.rfind("Cannot rename field 'ID'. Field 'amount' already exists", 0), 0u) << e.Message;
    }
    EXPECT_EQ(cursor.FieldDefs.GetDef(ID)->Name.str(), "ID");
}

TEST_F(CursorTest, FieldReferencesReadFromAStream) {
    cursor.ShowFields({ID, NAME, NOTE});
    vcl::TMemoryStream stream;
    const std::int32_t references[] = {5, 0, 3};
    stream.WriteBuffer(references, sizeof references);
    stream.SetPosition(0);
    cursor.ReceiveFieldNoReferences(stream);
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(cursor.VisibleFieldDefs.GetDef(i)->FieldNoReference, references[i]);

    stream.SetPosition(4);
    EXPECT_EQ(NativeErrorOf([&] { cursor.ReceiveFieldNoReferences(stream); }), 11186);
}

TEST(CursorWithoutFields, DiskRecordSizeIsRefused) {
    TTestCursor cursor({});
    try {
        cursor.GetDiskRecordSize();
        ADD_FAILURE();
    } catch (const EACRException& e) {
        EXPECT_EQ(e.NativeError, 11625);
        EXPECT_EQ(e.Message.rfind("Error creating table - no fields were specified", 0), 0u);
    }
}

TEST_F(CursorTest, BuffersComeFromTheEngineAllocator) {
    std::uint8_t* work = cursor.WorkRecordBuffer;  // made with the fixture's first buffer
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(MemoryManager.GetMemoryBufferSize(work), kRecordSize);
    std::uint8_t* second = cursor.AllocateRecordBuffer();
    EXPECT_EQ(cursor.WorkRecordBuffer, work);
    EXPECT_EQ(MemoryManager.GetMemoryBufferSize(second), kRecordSize);
    cursor.FreeRecordBuffer(second);
    EXPECT_EQ(second, nullptr);

    // A key buffer is zeroed over its own size, then initialised by the implementation.
    cursor.KeyRecordBufferSize = kRecordSize;
    std::uint8_t* key = cursor.AllocateKeyRecordBuffer();
    EXPECT_EQ(MemoryManager.GetMemoryBufferSize(key), kRecordSize);
    std::memset(key, 0xFF, kRecordSize);
    cursor.InternalInitKeyBuffer(key);
    ASSERT_EQ(cursor.initRecordCalls.size(), 1u);
    EXPECT_EQ(cursor.initRecordCalls[0].Buffer, key);
    EXPECT_FALSE(cursor.initRecordCalls[0].Flag);
    cursor.FreeRecordBuffer(key);
}

TEST_F(CursorTest, AppliedRestrictions) {
    EXPECT_FALSE(cursor.IsViewRestricted());
    // Only the presence of an expression counts.
    struct FakeExpression : TACRExpression {
        void ExtractIndexScanConditions(TACRIndexDefs*, TACRScanSearchConditionArray&, vcl::TList&) override {}
        void AddNode(TACRExprNode*) override {}
    } expression;
    std::uint8_t key[1] = {0};
    struct Case {
        const char* what;
        std::function<void(TTestCursor&)> apply;
        bool filter, range, distinct;
    };
    const std::vector<Case> cases = {
        {"filter expression", [&](TTestCursor& c) { c.FilterExpression = &expression; }, true, false, false},
        {"SQL filter", [&](TTestCursor& c) { c.SQLFilterExpression = &expression; }, true, false, false},
        {"callback", [](TTestCursor& c) { c.FilterRecordCallback = [](TACRCursor&) { return true; }; }, true, false, false},
        {"range start", [&](TTestCursor& c) { c.RangeStartKey = key; }, false, true, false},
        {"range end", [&](TTestCursor& c) { c.RangeEndKey = key; }, false, true, false},
        {"distinct", [](TTestCursor& c) { c.DistinctFieldCount = 1; }, false, false, true},
    };
    for (const Case& c : cases) {
        TTestCursor fresh(kFields);
        c.apply(fresh);
        EXPECT_EQ(fresh.IsFilterApplied(), c.filter) << c.what;
        EXPECT_EQ(fresh.IsRangeApplied(), c.range) << c.what;
        EXPECT_EQ(fresh.IsDistinctApplied(), c.distinct) << c.what;
        EXPECT_TRUE(fresh.IsViewRestricted()) << c.what;
        EXPECT_FALSE(fresh.IsIndexApplied()) << c.what;
    }
}

TEST_F(CursorTest, IndexDefinitionsGoToTheDataSet) {
    struct FakeDataSet : TACRCursorDataSet {
        void UpdateIndexDefinitions(TACRCursor& Cursor) override { updated.push_back(&Cursor); }
        std::vector<TACRCursor*> updated;
    } dataSet;
    cursor.UpdateIndexDefinitions();  // no dataset: nothing happens
    cursor.DataSet = &dataSet;
    cursor.UpdateIndexDefinitions();
    EXPECT_EQ(dataSet.updated, std::vector<TACRCursor*>{&cursor});
}

// ---- Copying cursors ----

// Tables with the visible fields (A, B, C) and (A, C); A and C differ in type between them.
class CopyCursorsTest : public ::testing::Test {
protected:
    CopyCursorsTest()
        : source({{"A", aftInteger, 0}, {"B", aftString, 10}, {"C", aftString, 10}}),
          destination({{"c", aftString, 4}, {"X", aftDouble, 0}, {"a", aftLargeint, 0}}) {
        destination.ShowFields({2, 0});  // visible: a, c
        const std::pair<std::int32_t, const char*> rows[] = {{1, "one"}, {2, "second"}, {3, nullptr}};
        for (const auto& [a, c] : rows) {
            source.AddRow([&](std::uint8_t* row) {
                TACRVariant value;
                value.SetDataAsSignedInt32(a);
                SetRow(source, row, 0, value);
                value.Clear(bftUnknown);
                value.SetDataAsString("b");
                SetRow(source, row, 1, value);
                value.Clear(bftUnknown);
                if (c != nullptr) value.SetDataAsString(c);
                SetRow(source, row, 2, value);
            });
        }
    }

    static void SetRow(TTestCursor& cursor, std::uint8_t* row, std::int32_t field, const TACRVariant& value) {
        cursor.SetFieldValue(value, field, true, row);
    }

    // Field `field` (table numbering) of the destination's row `row`.
    TACRVariant& Read(std::size_t row, std::int32_t field) {
        destination.CurrentRecordBuffer = destination.rows[row].data();
        destination.GetFieldValue(value_, field, true, true);
        destination.CurrentRecordBuffer = nullptr;
        return value_;
    }

    TTestCursor source;
    TTestCursor destination;
    TACRVariant value_;
};

TEST_F(CopyCursorsTest, FieldsOfTheSameNameAreCopiedRecordByRecord) {
    std::uint8_t own[1];
    source.CurrentRecordBuffer = own;
    destination.CurrentRecordBuffer = nullptr;
    EXPECT_EQ(VODCopyCursors(&source, &destination), "");
    EXPECT_EQ(source.CurrentRecordBuffer, own);
    EXPECT_EQ(destination.CurrentRecordBuffer, nullptr);

    ASSERT_EQ(destination.rows.size(), 3u);
    EXPECT_EQ(Read(0, 2).GetDataAsSignedInt64(), 1);
    EXPECT_EQ(Read(0, 0).GetDataAsString(), "one");
    EXPECT_EQ(Read(1, 0).GetDataAsString(), "seco");  // cut to the destination's room
    EXPECT_EQ(Read(2, 2).GetDataAsSignedInt64(), 3);
    EXPECT_TRUE(Read(2, 0).GetIsNull());
    for (std::size_t row = 0; row < 3; ++row) EXPECT_TRUE(Read(row, 1).GetIsNull()) << row;  // X: not in the source
    for (const auto& call : destination.initRecordCalls) EXPECT_TRUE(call.Flag);
}

TEST_F(CopyCursorsTest, FieldThatCannotBeCopiedIsSkippedAndReported) {
    // The destination's A is an integer; the source's A becomes a text that is no number.
    destination.FieldDefs.GetDef(2)->Name = "B";
    destination.ShowFields({2, 0});  // visible: B (int64), c
    const std::string log = VODCopyCursors(&source, &destination);
    ASSERT_EQ(destination.rows.size(), 3u);
    EXPECT_EQ(Read(1, 0).GetDataAsString(), "seco");
    EXPECT_TRUE(Read(1, 2).GetIsNull());
    const std::string head = "Error copying cursors: \r\n";
    std::size_t entries = 0;
    for (std::size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) ++entries;
    EXPECT_EQ(entries, 3u) << log;
    EXPECT_EQ(log.rfind(head + "Record 1, field B skipped: ", 0), 0u) << log;
    EXPECT_NE(log.find("\r\n" + head + "Record 3, field B skipped: "), std::string::npos) << log;
}

TEST_F(CopyCursorsTest, FailedPostEndsTheCopy) {
    destination.failPostAt = 1;
    const std::string log = VODCopyCursors(&source, &destination);
    EXPECT_EQ(destination.rows.size(), 1u);
    EXPECT_EQ(log.rfind("Error copying cursors: \r\npost refused", 0), 0u) << log;
    EXPECT_EQ(destination.CurrentRecordBuffer, nullptr);
}

TEST_F(CopyCursorsTest, FailedReadRaisesAndGivesTheBuffersBack) {
    std::uint8_t own[1];
    destination.CurrentRecordBuffer = own;
    source.failReadAt = 1;
    EXPECT_EQ(NativeErrorOf([&] { VODCopyCursors(&source, &destination); }), 10001);
    EXPECT_EQ(destination.CurrentRecordBuffer, own);
    EXPECT_EQ(source.CurrentRecordBuffer, nullptr);
    EXPECT_EQ(destination.rows.size(), 1u);
}

TEST_F(CopyCursorsTest, CursorsThatAreNotOpenAreReportedInTheLog) {
    source.IsOpened = false;
    source.TableName = "Src";
    source.InMemory = true;
    EXPECT_EQ(VODCopyCursors(&source, &destination),
              "Error copying cursors: \r\nError copying cursors - source cursor is not opened. TableName = Src, "
              "InMemory = True, Temporary = False.");
    source.IsOpened = true;
    destination.IsOpened = false;
    destination.TableName = "Dst";
    destination.Temporary = true;
    EXPECT_EQ(VODCopyCursors(&source, &destination),
              "Error copying cursors: \r\nError copying cursors - destination cursor is not opened. TableName = Dst, "
              "InMemory = False, Temporary = True.");
    EXPECT_TRUE(destination.rows.empty());
}

TEST_F(CopyCursorsTest, MissingCursorsRaise) {
    EXPECT_EQ(NativeErrorOf([&] { VODCopyCursors(nullptr, &destination); }), 11671);
    EXPECT_EQ(NativeErrorOf([&] { VODCopyCursors(&source, nullptr); }), 11672);
}

}  // namespace

TEST(TestFakesTest, AnOperationAFakeDoesNotModelFailsTheTestAndThrows) {
    testfakes::TUnusedCursor cursor;
    EXPECT_NONFATAL_FAILURE(EXPECT_THROW(cursor.EmptyTable(), std::logic_error),
                            "cursor::EmptyTable is not modelled by this test fake");
    fakes::TRefusingCursor bare;
    fakes::RefusalHook = nullptr;  // a benchmark's or fuzzer's fake only throws
    EXPECT_THROW(bare.EmptyTable(), std::logic_error);
    fakes::RefusalHook = &testfakes::FailUnused;
}
