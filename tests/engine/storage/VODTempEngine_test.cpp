// Temporary tables: records in memory and through the spill file, navigation by record
// number, the append-only BLOB file, the table stream, the drawn table names and the table's
// end with its last cursor. Tables are made through the "TEMP" database object, driven by the
// table-layer test cursor.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "VODBaseEngineRecordBuffer.h"
#include "VODBaseEngineTestTable.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODMemory.h"
#include "VODTempEngine.h"

using tabletest::TTestCursor;
using tabletest::TTestSession;
using testsupport::NativeErrorOf;

namespace {

// Field numbers of the test tables: ID and V integers, DATA a zlib-compressed BLOB.
constexpr std::int32_t kId = 0;
constexpr std::int32_t kValue = 1;
constexpr std::int32_t kData = 2;

// DATA is added last, so its position is 2, which is what GetDef(kData) relies on; kData names no
// field in a table made without the BLOB. The block size has to be nonzero, because a table saved
// with 0 there is refused when it is loaded.
void AddTestFields(TACRFieldDefs& Defs, bool WithBLOB) {
    tabletest::AddFields(Defs, {{"ID", aftInteger, 0}, {"V", aftInteger, 0}});
    if (!WithBLOB) return;
    tabletest::AddFields(Defs, {{"DATA", aftBlob, 0}});
    TACRFieldDef* blob = Defs.GetDef(kData);
    blob->BLOBCompressionAlgorithm = acaZLIB;
    blob->BLOBCompressionMode = 1;
    blob->BLOBBlockSize = 4096;
}

// The value row n holds in V: distinct for every row, so a misplaced record is noticed.
std::int32_t ValueOf(std::int64_t n) { return static_cast<std::int32_t>(n * 7919 + 13); }

// The length varies with n, so values of different rows differ in size as well as in text: row
// 9973 ends in 73 x's (9973 % 300), row 300 in none. The result is never empty, so InsertRow with
// a text never takes the clearing branch of WriteBLOB.
std::string BLOBTextOf(std::int64_t n) {
    return "value of row " + std::to_string(n) + " " + std::string(static_cast<std::size_t>(n % 300), 'x');
}

// One temporary table of the "TEMP" database object, opened by one cursor with a record
// buffer. MemoryRecordLimit -1 keeps the limit the free memory gives.
class TempTable {
public:
    // MemoryRecordLimit is assigned before CreateTable, because the record manager that works by
    // it does not exist until the table is created. With 0 every record goes to the spill file,
    // with 100 the first hundred stay in memory.
    explicit TempTable(bool WithBLOB = false, std::int64_t MemoryRecordLimit = -1, bool WithIndex = false) {
        table = static_cast<TACRTemporaryTableData*>(database.CreateTableData(cursor));
        table->MemoryRecordLimit = MemoryRecordLimit;
        TACRFieldDefs fields;
        AddTestFields(fields, WithBLOB);
        TACRIndexDefs indexes;
        if (WithIndex) tabletest::AddIndexDef(indexes, "BY_V", {"V"});
        TACRConstraintDefs constraints;
        table->CreateTable(cursor, fields, indexes, constraints);
        Open();
    }
    // A table loaded from Saved, as a cursor that imports a table does it: the loaded table
    // is opened once it has its definitions.
    explicit TempTable(vcl::TStream& Saved) {
        table = static_cast<TACRTemporaryTableData*>(database.CreateTableData(cursor));
        table->LoadTableFromStream(cursor, Saved);
        table->InitCursor(cursor);
        Open();
    }
    // Runs once for each object: the buffer it allocates is freed by the destructor, and a second
    // call would overwrite the only pointer to the first one. Both constructors call it last, when
    // the table already has its fields.
    void Open() {
        table->OpenTable(cursor);
        cursor.CurrentRecordBuffer = cursor.AllocateRecordBuffer();
    }
    // The destructor's body runs before the members are destroyed, so the cursor can still free
    // its own buffer here. A test that sets CurrentRecordBuffer to null has to put the pointer
    // back before this point.
    ~TempTable() { cursor.FreeRecordBuffer(cursor.CurrentRecordBuffer); }

    TACRTemporaryRecordManager& Records() { return *table->TemporaryRecords(); }
    const TACRFieldDef& Field(std::int32_t FieldNo) { return *table->FieldManager->FieldDefs.GetDef(FieldNo); }

    // The value and its null flag are kept apart in the record, so both are set; a field whose
    // flag stayed on would still count as null despite its bytes. memcpy is used because
    // MemoryOffset need not be aligned for an integer.
    void SetInt(std::int32_t FieldNo, std::int32_t Value) {
        std::memcpy(cursor.CurrentRecordBuffer + Field(FieldNo).MemoryOffset, &Value, 4);
        SetNullFlag(false, FieldNo, cursor.CurrentRecordBuffer);
    }
    // Reads the bytes without looking at the null flag, so a caller that may meet a null has to
    // ask CheckNullFlag first.
    std::int32_t GetInt(std::int32_t FieldNo) {
        std::int32_t value = 0;
        std::memcpy(&value, cursor.CurrentRecordBuffer + Field(FieldNo).MemoryOffset, 4);
        return value;
    }

    // Writes Text into the BLOB field of the cursor's record through the table's stream.
    void WriteBLOB(const std::string& Text) {
        // Opened for writing, the stream starts empty whatever the field held before, so Text
        // replaces the value and is not added to it. The caller owns the stream, hence the
        // unique_ptr.
        std::unique_ptr<TACRStream> stream(table->InternalCreateBlobStream(cursor, true, kData, bomWrite));
        // An empty Text still has to touch the stream: one that was never written leaves the field
        // as it was, whereas SetSize(0) makes the field null.
        if (!Text.empty()) stream->Write(Text.data(), static_cast<std::int32_t>(Text.size()));
        else stream->SetSize(std::int64_t{0});
        // Until this call the record knows nothing of the new value. It appends the entry to the
        // table's BLOB file and stores the entry's offset in the record buffer, so it must come
        // before InsertRecord.
        table->WriteBLOBFieldToRecordBuffer(cursor, kData, *stream);
    }
    // The BLOB field of the cursor's record, read through the table's stream.
    std::string ReadBLOB() {
        // Works on the record now in the cursor's buffer, so a ReadRow or InsertRow has to come
        // first. A null field gives a stream of size 0 and thus an empty string.
        std::unique_ptr<TACRStream> stream(table->InternalCreateBlobStream(cursor, false, kData, bomRead));
        std::string text(static_cast<std::size_t>(stream->Size()), '\0');
        stream->Seek(std::int64_t{0}, vcl::soBeginning);
        if (!text.empty()) {
            EXPECT_EQ(stream->Read(text.data(), static_cast<std::int32_t>(text.size())),
                      static_cast<std::int32_t>(text.size()));
        }
        return text;
    }

    // Appends row n: ID n, V ValueOf(n), and the BLOB text when WithBLOBText.
    void InsertRow(std::int64_t n, bool WithBLOBText = false) {
        // The buffer still holds the previous row, including the offset of its BLOB value, so it
        // is cleared before the new fields are set.
        std::memset(cursor.CurrentRecordBuffer, 0, static_cast<std::size_t>(cursor.RecordBufferSize));
        SetInt(kId, static_cast<std::int32_t>(n));
        SetInt(kValue, ValueOf(n));
        if (table->HasBLOBFields) {
            // The field is null by default and WriteBLOB turns it into a value when a text is
            // wanted. Rows without a text are later recognised by this flag.
            SetNullFlag(true, kData, cursor.CurrentRecordBuffer);
            if (WithBLOBText) WriteBLOB(BLOBTextOf(n));
        }
        table->InsertRecord(cursor);
    }

    // Reads record n into the cursor's buffer through the record manager.
    TACRGetRecordResult ReadRow(std::int64_t n) {
        // With neither FromFirst nor FromLast set, grmCurrent asks for exactly the record in
        // RecordID. Reading also writes out a record still waiting in the write buffer, an effect
        // several tests use on purpose.
        TACRNavigationInfo info;
        info.GetRecordMode = grmCurrent;
        info.RecordID = VODTempRecordIDOf(n);
        info.RecordBuffer = cursor.CurrentRecordBuffer;
        Records().GetRecordBuffer(info);
        // The cursor moves only when the read succeeded; after grrError or grrEOF it keeps its
        // former record number.
        if (info.GetRecordResult == grrOK) cursor.CurrentRecordId = info.RecordID;
        return info.GetRecordResult;
    }

    // Members are destroyed in reverse order: the cursor goes first, then the session, and the
    // database with its tables last, so the cursor never outlives the table it was opened on. Keep
    // this order when adding members.
    TACRTemporaryDatabaseData database;
    TTestSession session{1};
    TTestCursor cursor{&session};
    TACRTemporaryTableData* table = nullptr;
};

}  // namespace

// ---- Record placement -------------------------------------------------------------------

TEST(TempRecordLimit, CappedAtQuarterGigabyteAndThirtyTwoBitsWhateverTheFreeMemory) {
    struct Case {
        std::int32_t recordSize;
        std::int64_t freeMemory;
        std::int64_t limit;
        std::int32_t expected;
    };
    // The result is the smallest of three figures: a tenth of the free memory, 256 MiB, both
    // divided by the record size, and the forced limit unless it is -1. For 16-byte records and
    // 1600 bytes free that is 160 / 16 = 10; with 159 bytes free the tenth is below 16 and gives
    // 0. With a terabyte free the cap gives 268435456 / 16 = 16777216.
    const Case cases[] = {
        {16, 1600, -1, 10},                                // a tenth of the free memory
        {16, 159, -1, 0},                                  // less than ten records free: all spill
        {16, std::int64_t{1} << 40, -1, (256 << 20) / 16}, // a terabyte free: still 256 MiB
        {1, INT64_MAX, -1, 256 << 20},                     // one-byte records stay inside 32 bits
        {300 << 20, INT64_MAX, -1, 0},                     // a record above the cap never fits
        {16, std::int64_t{1} << 40, 100, 100},             // a forced limit lowers it
        {16, 1600, 100, 10},                               // but never raises it
        {16, -5, -1, 0},                                   // a nonsense figure counts as none
    };
    for (const Case& c : cases)
        EXPECT_EQ(VODTempMaxMemoryRecords(c.recordSize, c.freeMemory, c.limit), c.expected)
            << c.recordSize << " " << c.freeMemory << " " << c.limit;
}

// The low 32 bits of the number become PageNo, a signed field, and the next 16 bits become
// PageItemNo. So 0xFFFFFFFF shows as PageNo -1 with item 0, and 0x100000000 as PageNo 0 with item
// 1.
TEST(TempRecordID, HoldsTheLowFortyEightBitsOfTheRecordNumber) {
    struct Case {
        std::int64_t recordNo;
        std::int32_t pageNo;
        std::uint16_t itemNo;
    };
    const Case cases[] = {{0, 0, 0},
                          {1, 1, 0},
                          {0x7FFFFFFF, 0x7FFFFFFF, 0},
                          {0xFFFFFFFFLL, -1, 0},
                          {0x100000000LL, 0, 1},
                          {0xFFFFFFFFFFFFLL, -1, 0xFFFF},
                          {0x1000000000001LL, 1, 0}};  // bits above 48 are dropped
    for (const Case& c : cases) {
        const TACRRecordID id = VODTempRecordIDOf(c.recordNo);
        EXPECT_EQ(id.PageNo, c.pageNo) << c.recordNo;
        EXPECT_EQ(id.PageItemNo, c.itemNo) << c.recordNo;
        // On the way back PageNo has to be taken as unsigned: the ID with PageNo -1 and item 0
        // must give 4294967295, not -1. Bit 48 is lost, so 0x1000000000001 comes back as 1.
        EXPECT_EQ(VODTempRecordNoOf(id), c.recordNo & 0xFFFFFFFFFFFFLL);
    }
}

// The refusal comes from the constructor, so no manager with zero-sized records can ever exist.
TEST(TempRecordManager, ZeroRecordSizeIsRefused) {
    EXPECT_EQ(NativeErrorOf([] { TACRTemporaryRecordManager manager(0, 10, 1000); }), 10124);
}

// The block grows by the increment, or by half its capacity once that is more, and never past
// the limit; the records keep their numbers across every move of the block.
TEST(TempRecordManager, MemoryBlockGrowsByTheIncrementOrHalfItsCapacityUpToTheLimit) {
    TACRTemporaryRecordManager manager(8, 10, 1000, 5200);
    std::uint8_t record[8] = {};
    TACRRecordID id{};
    // Each pair is a record count and the capacity expected once it is reached. From 1000 and 2000
    // the block grows by the increment, as half the capacity is no more than 1000. From 3000 half
    // is 1500, giving 4500; from 4500 half is 2250, and 6750 is cut to the limit of 5200. Record
    // 5201 no longer changes the block.
    const std::pair<std::int64_t, std::int32_t> steps[] = {{1, 1000},    {1000, 1000}, {1001, 2000}, {2001, 3000},
                                                           {3001, 4500}, {4501, 5200}, {5200, 5200}, {5201, 5200}};
    std::int64_t added = 0;
    // The loop only ever adds records, so the counts in steps must not go down; added carries over
    // from one step to the next.
    for (const auto& [count, capacity] : steps) {
        while (added < count) {
            // Each record holds its own number, which lets the read loop below notice a record
            // that was lost or shifted when the block moved.
            std::memcpy(record, &added, sizeof added);
            ASSERT_TRUE(manager.AddRecord(record, id, 1));
            EXPECT_EQ(VODTempRecordNoOf(id), added);
            ++added;
        }
        EXPECT_EQ(manager.GetMemoryBlockCapacity(), capacity) << count;
    }
    // Of the 5201 records 5200 fill the block. The last one has already brought the spill file
    // into being, yet still sits in the write buffer in front of it.
    EXPECT_EQ(manager.GetMemoryRecordCount(), 5200);
    ASSERT_NE(manager.GetSpillFile(), nullptr);
    EXPECT_EQ(manager.GetWriteBufferRecordCount(), 1);
    for (std::int64_t n = 0; n < added; ++n) {
        std::uint8_t back[8] = {};
        ASSERT_TRUE(manager.ReadRecord(back, n));
        std::int64_t stored = -1;
        std::memcpy(&stored, back, sizeof stored);
        ASSERT_EQ(stored, n);
    }
}

// ---- The volume: 100,000 rows through the spill file ----------------------------

class TempVolume : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(TempVolume, HundredThousandRowsThroughTheSpillFileReadBackAndRoundTripTheirStream) {
    const std::int64_t limit = GetParam();
    constexpr std::int64_t kRows = 100000;
    constexpr std::int64_t kBLOBEvery = 9973;
    TempTable t(true, limit);
    const std::int32_t recordSize = t.Records().GetRecordSize();
    // Texts go to rows 0, 9973 and so on up to 99730, which makes eleven, and to row 99999. The
    // last row needs one because it is the row still waiting in the write buffer when the checks
    // begin.
    for (std::int64_t n = 0; n < kRows; ++n) t.InsertRow(n, n % kBLOBEvery == 0 || n == kRows - 1);

    TACRTemporaryRecordManager& records = t.Records();
    EXPECT_EQ(t.table->InternalGetRecordCount(), kRows);
    EXPECT_EQ(records.GetMemoryRecordCount(), limit);
    // The last row still waits in the write buffer: the file holds all rows but it.
    ASSERT_NE(records.GetSpillFile(), nullptr);
    EXPECT_EQ(records.GetWriteBufferRecordCount(), 1);
    // With a limit of 100 the file holds 100000 - 100 - 1 = 99899 records at this point: the
    // hundred in memory never reach it, and the waiting one has not reached it yet.
    EXPECT_EQ(records.GetSpillFile()->Size(), (kRows - limit - 1) * recordSize);
    // Reading the waiting row forces it into the file: afterwards the write buffer is empty and
    // the file is longer by exactly one record.
    ASSERT_EQ(t.ReadRow(kRows - 1), grrOK);
    EXPECT_EQ(t.GetInt(kValue), ValueOf(kRows - 1));
    EXPECT_EQ(records.GetWriteBufferRecordCount(), 0);
    EXPECT_EQ(records.GetSpillFile()->Size(), (kRows - limit) * recordSize);
    EXPECT_EQ(t.ReadBLOB(), BLOBTextOf(kRows - 1));

    // Another append leaves the new last row waiting again; saving writes it out first.
    t.InsertRow(kRows, true);
    EXPECT_EQ(records.GetWriteBufferRecordCount(), 1);

    vcl::TMemoryStream saved;
    t.table->SaveTableToStream(saved, acaNone, 0, 0, true);
    // Bytes placed behind the table show that loading stops exactly at the table's end. A load
    // that read too much or too little would leave the stream at the wrong place, and the read
    // below would not return this text.
    const std::string trailer = "after the table";
    saved.Write(trailer.data(), static_cast<std::int32_t>(trailer.size()));
    saved.Seek(std::int64_t{0}, vcl::soBeginning);

    TempTable loaded(saved);
    std::string tail(trailer.size(), '\0');
    ASSERT_EQ(saved.Read(tail.data(), static_cast<std::int32_t>(tail.size())), static_cast<std::int32_t>(tail.size()));
    EXPECT_EQ(tail, trailer);
    EXPECT_EQ(loaded.table->InternalGetRecordCount(), kRows + 1);
    // The loaded table is registered in its own database, and the cursor has to carry the same
    // name as the table, or the two could not be matched later.
    EXPECT_EQ(loaded.cursor.TableName, loaded.table->TableName);

    // Every row forward, in the order and with the values it was written.
    TACRNavigationInfo info;
    // The same info serves the whole walk. FromFirst is set for the first step only; a successful
    // read clears it and puts the found number into RecordID, from which the next grmNext goes on.
    // If the flag stayed set, record 0 would be read again and again.
    info.FromFirst = true;
    info.GetRecordMode = grmNext;
    info.RecordBuffer = loaded.cursor.CurrentRecordBuffer;
    std::int64_t seen = 0;
    for (;; ++seen) {
        loaded.Records().GetRecordBuffer(info);
        if (info.GetRecordResult != grrOK) break;
        ASSERT_EQ(VODTempRecordNoOf(info.RecordID), seen);
        ASSERT_EQ(loaded.GetInt(kId), static_cast<std::int32_t>(seen));
        ASSERT_EQ(loaded.GetInt(kValue), ValueOf(seen));
        // Rows 99999 and 100000 both carry a text, the first as the last row of the fill loop and
        // the second from the append made before saving, so the condition takes everything from
        // kRows - 1 on.
        const bool hasBLOB = seen % kBLOBEvery == 0 || seen >= kRows - 1;
        ASSERT_EQ(CheckNullFlag(kData, loaded.cursor.CurrentRecordBuffer), !hasBLOB) << seen;
        if (hasBLOB) {
            // This loop goes straight to the record manager, which does not move the cursor, so
            // the record number is handed over here as ReadRow would do it.
            loaded.cursor.CurrentRecordId = info.RecordID;
            ASSERT_EQ(loaded.ReadBLOB(), BLOBTextOf(seen));
        }
    }
    // The walk must end because the data ended. A read error in the middle would also leave the
    // loop, but with another result and a smaller count.
    EXPECT_EQ(info.GetRecordResult, grrEOF);
    EXPECT_EQ(seen, kRows + 1);
}

// With 0 every row passes through the spill file; with 100 the rows are split, and the walk
// crosses from memory into the file at row 100.
INSTANTIATE_TEST_SUITE_P(MemoryLimits, TempVolume, ::testing::Values(0, 100));

// ---- The spill file ---------------------------------------------------------------------

TEST(TempSpillFile, IsAPrivateFileRemovedWhenTheTableIsEmptied) {
    // A limit of 0 makes the very first row need a spill file, so two rows are enough to have one.
    TempTable t(false, 0);
    t.InsertRow(0);
    t.InsertRow(1);
    TACRTempFileStream* spill = t.Records().GetSpillFile();
    ASSERT_NE(spill, nullptr);
    // The name is copied because the stream that owns it is gone after EmptyTable, and the name is
    // still needed to see that the file itself has disappeared.
    const std::string name = spill->FileName();
    struct stat info {};
    ASSERT_EQ(stat(name.c_str(), &info), 0);
    // The mask removes the file type bits from st_mode; what remains must be read and write for
    // the owner and nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Emptying needs the table closed by its datasets; this cursor keeps it alive meanwhile.
    t.cursor.KeepTable = true;
    t.table->CloseTable(t.cursor);
    t.table->EmptyTable(nullptr);
    EXPECT_EQ(t.Records().GetSpillFile(), nullptr);
    // stat answers nonzero for a path that does not exist, which shows the file was removed from
    // the disk and not merely closed.
    EXPECT_NE(stat(name.c_str(), &info), 0);
    EXPECT_EQ(t.table->InternalGetRecordCount(), 0);
}

TEST(TempSpillFile, IsEncryptedWhileAnEncryptedDatabaseIsInUse) {
    for (const bool encrypted : {false, true}) {
        // This is a global switch, not a setting of the table, so it is set before the table
        // exists and turned off after the inner block has destroyed the table.
        VOD_ENCRYPTED_DB_USED = encrypted;
        {
            TempTable t(false, 0);
            for (std::int64_t n = 0; n < 50; ++n) t.InsertRow(n);
            ASSERT_EQ(t.ReadRow(49), grrOK);  // writes the waiting row
            TACRTempFileStream* spill = t.Records().GetSpillFile();
            ASSERT_NE(spill, nullptr);
            EXPECT_EQ(spill->Encrypts(), encrypted);
            spill->Seek(std::int64_t{0}, vcl::soBeginning);
            ASSERT_EQ(t.ReadRow(0), grrOK);  // reaching the file writes its cached block
            // The file is opened a second time by its name, past the spill stream, to see the
            // bytes as they lie on disk. Reading them through the stream would give the plain
            // records in both cases.
            std::ifstream file(spill->FileName(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            ASSERT_FALSE(bytes.empty());
            // Row 17 holds 17 * 7919 + 13 = 134636. Its four bytes, laid out as SetInt stores
            // them, must be found in the plain file and must not be found in the encrypted one.
            const std::int32_t marker = ValueOf(17);
            const std::string plain(reinterpret_cast<const char*>(&marker), 4);
            EXPECT_EQ(bytes.find(plain) != std::string::npos, !encrypted);
            // Reading back goes through the key either way.
            ASSERT_EQ(t.ReadRow(17), grrOK);
            EXPECT_EQ(t.GetInt(kValue), ValueOf(17));
        }
        VOD_ENCRYPTED_DB_USED = false;
    }
}

TEST(TempSpillFile, ASpillFileShorterThanItsRecordsIsAClearError) {
    TempTable t(false, 0);
    for (std::int64_t n = 0; n < 4; ++n) t.InsertRow(n);
    // Writes the waiting fourth record first, so that the cut below falls on a file holding all
    // four records and no pending write can lengthen it again.
    ASSERT_EQ(t.ReadRow(3), grrOK);
    // Three records less one byte remain: records 0 and 1 are whole, record 2 lacks its last byte
    // and record 3 is gone. Reading record 2 must therefore fail on the number of bytes read.
    t.Records().GetSpillFile()->SetSize(std::int64_t{3} * t.Records().GetRecordSize() - 1);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { t.ReadRow(2); }, &message), 10130);
    EXPECT_NE(message.find("Bytes Read"), std::string::npos) << message;
    // The failed read must not spoil the manager: a record in front of the cut is still readable
    // afterwards.
    ASSERT_EQ(t.ReadRow(1), grrOK);
    EXPECT_EQ(t.GetInt(kValue), ValueOf(1));
}

// ---- Navigation ---------------------------------------------------------------------------

TEST(TempNavigation, AnEmptyTableAnswersEndOfDataInEveryModeAndHasNoRecords) {
    TempTable t;
    // Nine combinations are tried: each mode from the given record, from before the first and from
    // behind the last. In a table with records some of them answer grrBOF or grrError; an empty
    // one has a single answer, so callers need only one test for it.
    for (const TACRGetRecordMode mode : {grmCurrent, grmNext, grmPrior})
        for (const int position : {0, 1, 2}) {
            TACRNavigationInfo info;
            info.GetRecordMode = mode;
            info.FromFirst = position == 1;
            info.FromLast = position == 2;
            info.RecordID = VODTempRecordIDOf(0);
            info.RecordBuffer = t.cursor.CurrentRecordBuffer;
            t.Records().GetRecordBuffer(info);
            EXPECT_EQ(info.GetRecordResult, grrEOF) << int(mode) << " " << position;
        }
    for (const std::int64_t n : {0LL, 1LL, 0xFFFFFFFFLL}) {
        TACRRecordID id = VODTempRecordIDOf(n);
        EXPECT_FALSE(t.Records().IsRecordExists(id, 1));
        // -1 marks a record that does not exist. Existing records are counted from 1, so the two
        // cannot be confused.
        EXPECT_EQ(t.Records().GetApproximateRecNo(id, 1), -1);
    }
}

TEST(TempNavigation, StepsByRecordNumberFromEachStartingPosition) {
    TempTable t(false, 2);  // records 0 and 1 in memory, 2 in the spill file
    // With this split "next 1" steps from memory into the spill file and "prior 2" steps back, so
    // both crossings are covered.
    for (std::int64_t n = 0; n < 3; ++n) t.InsertRow(n);
    struct Case {
        const char* name;
        bool fromFirst, fromLast;
        std::int64_t start;
        TACRGetRecordMode mode;
        TACRGetRecordResult result;
        std::int64_t recordNo;  // when grrOK
    };
    // FromFirst stands before record 0 and FromLast behind record 2, and in both cases start plays
    // no part. Hence "first next" finds 0, "first prior" answers grrBOF, and grmCurrent is an
    // error because no record lies at either place. A start beyond the data is an error too, not a
    // step to the nearest record, as "prior far" shows.
    const Case cases[] = {
        {"first next", true, false, 0, grmNext, grrOK, 0},
        {"first prior", true, false, 0, grmPrior, grrBOF, -1},
        {"first current", true, false, 0, grmCurrent, grrError, -1},
        {"last prior", false, true, 0, grmPrior, grrOK, 2},
        {"last next", false, true, 0, grmNext, grrEOF, -1},
        {"last current", false, true, 0, grmCurrent, grrError, -1},
        {"current 1", false, false, 1, grmCurrent, grrOK, 1},
        {"current 3", false, false, 3, grmCurrent, grrError, -1},
        {"next 1", false, false, 1, grmNext, grrOK, 2},
        {"next 2", false, false, 2, grmNext, grrEOF, -1},
        {"prior 2", false, false, 2, grmPrior, grrOK, 1},
        {"prior 0", false, false, 0, grmPrior, grrBOF, -1},
        {"prior far", false, false, 0xFFFFFFFFLL, grmPrior, grrError, -1},
    };
    for (const Case& c : cases) {
        TACRNavigationInfo info;
        info.FromFirst = c.fromFirst;
        info.FromLast = c.fromLast;
        info.RecordID = VODTempRecordIDOf(c.start);
        info.GetRecordMode = c.mode;
        info.RecordBuffer = t.cursor.CurrentRecordBuffer;
        t.Records().GetRecordBuffer(info);
        EXPECT_EQ(info.GetRecordResult, c.result) << c.name;
        if (c.result != grrOK) continue;
        EXPECT_EQ(VODTempRecordNoOf(info.RecordID), c.recordNo) << c.name;
        EXPECT_EQ(t.GetInt(kValue), ValueOf(c.recordNo)) << c.name;
        // Both flags must be cleared by a successful read, since callers pass the same info again
        // to go on from the record just found.
        EXPECT_FALSE(info.FromFirst || info.FromLast) << c.name;
    }
}

TEST(TempNavigation, RecordNumbersOfTheCursorAndTheBitmap) {
    TempTable t;
    for (std::int64_t n = 0; n < 5; ++n) t.InsertRow(n);
    // The first number is a position counted from 1, the second the record number counted from 0:
    // position 5 is record 4. Anything below 1 goes to the first record, so after setting -3 the
    // cursor reports position 1.
    const std::pair<std::int64_t, std::int64_t> setRecNo[] = {{-3, 0}, {0, 0}, {1, 0}, {2, 1}, {5, 4}};
    for (const auto& [recNo, recordNo] : setRecNo) {
        t.table->InternalSetRecNo(t.cursor, recNo);
        EXPECT_EQ(VODTempRecordNoOf(t.cursor.CurrentRecordId), recordNo) << recNo;
        EXPECT_EQ(t.table->InternalGetRecNo(t.cursor), recordNo + 1) << recNo;
    }
    // This number does not fit in 32 bits: it is stored as PageNo 2 and PageItemNo 1. The bitmap
    // functions must carry both halves, or it would come back as 2.
    const TACRRecordID big = VODTempRecordIDOf(0x100000002LL);
    EXPECT_EQ(t.table->GetBitmapRecNoByRecordID(big), 0x100000002LL);
    EXPECT_EQ(VODTempRecordNoOf(t.table->GetRecordIDByBitmapRecNo(0x100000002LL)), 0x100000002LL);
    // Compared as numbers, not as their two halves.
    EXPECT_EQ(t.table->CompareRecordID(big, VODTempRecordIDOf(0xFFFFFFFFLL)), 1);
    EXPECT_EQ(t.table->CompareRecordID(VODTempRecordIDOf(3), VODTempRecordIDOf(4)), -1);
    EXPECT_EQ(t.table->CompareRecordID(big, big), 0);
    TACRRecordID last = VODTempRecordIDOf(4);
    EXPECT_EQ(t.Records().GetApproximateRecNo(last, 1), 5);
    EXPECT_TRUE(t.Records().IsRecordExists(last, 1));
}

// Records of a temporary table can be added but not changed or deleted one by one; all three calls
// fail with the same code, and the final count shows that nothing was removed before the refusal.
TEST(TempTableRecords, ChangesOfSingleOrVisibleRecordsAreRefused) {
    TempTable t;
    t.InsertRow(0);
    EXPECT_EQ(NativeErrorOf([&] { t.table->UpdateRecord(t.cursor); }), 11301);
    EXPECT_EQ(NativeErrorOf([&] { t.table->DeleteRecord(t.cursor); }), 11301);
    EXPECT_EQ(NativeErrorOf([&] { t.table->DeleteVisibleRecords(t.cursor); }), 11301);
    EXPECT_EQ(t.table->InternalGetRecordCount(), 1);
}

TEST(TempTableRecords, AnInsertJoinsTheCursorsActiveBitmapOnly) {
    for (const bool active : {false, true}) {
        TempTable t;
        TACRRecordBitmap bitmap(t.table);
        bitmap.SetActive(active);
        t.cursor.RecordBitmap = &bitmap;
        for (std::int64_t n = 0; n < 3; ++n) t.InsertRow(n);
        EXPECT_EQ(VODTempRecordNoOf(t.cursor.CurrentRecordId), 2);
        EXPECT_FALSE(t.cursor.IsBOF || t.cursor.IsEOF);
        // An inactive bitmap must stay empty even though it is attached to the cursor. The bitmap
        // counts its entries from 1 while record numbers begin at 0, hence n + 1 against n in the
        // loop below.
        ASSERT_EQ(bitmap.GetRecordCount(), active ? 3 : 0);
        for (std::int64_t n = 0; active && n < 3; ++n)
            EXPECT_EQ(VODTempRecordNoOf(bitmap.GetRecordIDByRecNo(n + 1)), n);
        // The bitmap is declared after the table and so is destroyed before it. The pointer is
        // cleared to keep the cursor from holding a destroyed bitmap while the table is taken
        // down.
        t.cursor.RecordBitmap = nullptr;
    }
}

namespace {

// An index that refuses one key on insert after reading the new record back, as a tree
// comparing keys would: the read writes the waiting record out of the write buffer.
class RefusingIndex : public tabletest::TFakeIndex {
public:
    using TFakeIndex::TFakeIndex;
    // Only the key of row 2, 2 * 7919 + 13 = 15851, is refused; other keys go on to the fake
    // index.
    void InsertRecord(TACRCursor& Cursor) override {
        std::int32_t key = 0;
        if (KeyOf(Cursor.CurrentRecordBuffer, key) && key == ValueOf(2)) {
            // The record is read back into a buffer of its own, so the cursor's current record is
            // not overwritten in the middle of its insert.
            std::vector<std::uint8_t> record(static_cast<std::size_t>(Cursor.RecordBufferSize));
            TACRNavigationInfo info;
            info.RecordID = Cursor.CurrentRecordId;
            info.RecordBuffer = record.data();
            // After this read the new record is no longer only in the write buffer but in the
            // spill file, so undoing the insert has to take it back from there as well.
            IndexManager->ReadRecord(info);
            EXPECT_EQ(info.GetRecordResult, grrOK);
            throw EACRException(1, "index refused");
        }
        TFakeIndex::InsertRecord(Cursor);
    }
};

}  // namespace

TEST(TempTableRecords, AnInsertTheIndexRefusesLeavesNoRecordBehind) {
    tabletest::TFakeIndexScope scope;
    VODIndexFactory = [](TACRBaseIndexManager& Manager) { return std::make_unique<RefusingIndex>(&Manager); };
    // With -1 the refused record lies in the memory block, with 0 it has reached the spill file;
    // both ways of taking it back are run.
    for (const std::int64_t limit : {-1, 0}) {
        TempTable t(false, limit, true);
        t.InsertRow(0);
        t.InsertRow(1);
        EXPECT_EQ(NativeErrorOf([&] { t.InsertRow(2); }), 1) << limit;
        EXPECT_EQ(t.table->InternalGetRecordCount(), 2) << limit;
        // The cursor had already been given number 2 for the new record, since the index read it
        // back by that number. After the refusal it must stand on record 1 again.
        EXPECT_EQ(VODTempRecordNoOf(t.cursor.CurrentRecordId), 1) << limit;
        {
            // Saved right away, the table holds the two records, also when the refused one
            // had reached the spill file.
            vcl::TMemoryStream saved;
            t.table->SaveTableToStream(saved, acaNone, 0, 0, true);
            saved.Seek(std::int64_t{0}, vcl::soBeginning);
            TempTable loaded(saved);
            EXPECT_EQ(loaded.table->InternalGetRecordCount(), 2) << limit;
        }
        // Row 3 takes over number 2, the number of the refused record, so record numbers stay
        // without gaps. That is why the loop expects ID 3 at position 2 and an error for position
        // 3.
        t.InsertRow(3);
        EXPECT_EQ(VODTempRecordNoOf(t.cursor.CurrentRecordId), 2) << limit;
        for (std::int64_t n = 0; n < 3; ++n) {
            ASSERT_EQ(t.ReadRow(n), grrOK) << limit;
            EXPECT_EQ(t.GetInt(kId), n < 2 ? n : 3) << limit;
        }
        EXPECT_EQ(t.ReadRow(3), grrError) << limit;
    }
}

TEST(TempTableRecords, InsertWithoutRecordBufferIsRefused) {
    TempTable t;
    // The pointer is kept and put back after the check, because the destructor of TempTable frees
    // whatever the cursor holds at the end.
    std::uint8_t* buffer = t.cursor.CurrentRecordBuffer;
    t.cursor.CurrentRecordBuffer = nullptr;
    EXPECT_EQ(NativeErrorOf([&] { t.table->InsertRecord(t.cursor); }), 10135);
    t.cursor.CurrentRecordBuffer = buffer;
    EXPECT_EQ(t.table->InternalGetRecordCount(), 0);
}

// ---- Creating tables ----------------------------------------------------------------------

TEST(TempCreateTable, NoFieldsOrAForeignKeyAreRefused) {
    TACRTemporaryDatabaseData database;
    TTestSession session(1);
    TTestCursor cursor(&session);
    auto* table = static_cast<TACRTemporaryTableData*>(database.CreateTableData(cursor));
    TACRFieldDefs none;
    TACRIndexDefs indexes;
    TACRConstraintDefs constraints;
    EXPECT_EQ(NativeErrorOf([&] { table->CreateTable(cursor, none, indexes, constraints); }), 10132);

    TACRFieldDefs fields;
    AddTestFields(fields, false);
    auto foreignKey = std::make_unique<TACRConstraintDefForeignKey>();
    foreignKey->Name = "FK";
    constraints.Add(std::move(foreignKey));
    EXPECT_EQ(NativeErrorOf([&] { table->CreateTable(cursor, fields, indexes, constraints); }), 11426);
    // Both refusals come before anything is built, so the table is left without managers. The
    // calls below must then report an error of their own, each with its own code, where they would
    // otherwise go through a null pointer.
    EXPECT_EQ(table->RecordManager, nullptr);
    EXPECT_EQ(table->FieldManager, nullptr);
    EXPECT_EQ(NativeErrorOf([&] { table->InternalGetRecordCount(); }), 10133);
    EXPECT_EQ(NativeErrorOf([&] { table->InternalGetRecNo(cursor); }), 10137);
    EXPECT_EQ(NativeErrorOf([&] { table->InternalSetRecNo(cursor, 1); }), 10136);
    EXPECT_EQ(NativeErrorOf([&] { table->InsertRecord(cursor); }), 10134);
}

// ---- Names and life ---------------------------------------------------------------------

namespace {

// A "TEMP" database whose candidate names come from a script, then from the engine.
class ScriptedNamesDatabase : public TACRTemporaryDatabaseData {
public:
    std::vector<std::string> script;
    std::vector<std::string> asked;

protected:
    // Names are taken from the front of the script, and the engine's own candidate is used once
    // the script is empty. Each name handed out is noted in asked, so a test sees the rejected
    // candidates as well as the one finally used.
    std::string NextCandidateName() override {
        std::string name = TACRTemporaryDatabaseData::NextCandidateName();
        if (!script.empty()) {
            name = script.front();
            script.erase(script.begin());
        }
        asked.push_back(name);
        return name;
    }
};

}  // namespace

TEST(TempTableNames, CandidatesWhoseNameCRCIsTakenAreSkipped) {
    // Two pairs of names with equal name CRCs, found with zlib (ref/temp_name_collisions.py).
    std::ifstream in(TEST_SOURCE_DIR "/ref/temp_name_collisions.txt");
    // The file holds two groups of three words: a name, a second name with the same CRC, and that
    // CRC in hexadecimal, which is why it is parsed with base 16 below.
    std::string a1, b1, crc1, a2, b2, crc2;
    ASSERT_TRUE(in >> a1 >> b1 >> crc1 >> a2 >> b2 >> crc2);
    // These checks come first because the rest proves nothing unless the pairs really collide
    // under the engine's own CRC function.
    ASSERT_EQ(GetTableNameCRC(a1, true), GetTableNameCRC(b1, true));
    ASSERT_EQ(GetTableNameCRC(a2, true), GetTableNameCRC(b2, true));
    ASSERT_EQ(GetTableNameCRC(a1, true), std::stoul(crc1, nullptr, 16));

    ScriptedNamesDatabase database;
    TTestSession session(1);
    TTestCursor first(&session), second(&session), third(&session);
    database.script = {a1, a2};
    database.CreateTableData(first);
    database.CreateTableData(second);
    EXPECT_EQ(first.TableName, a1);
    EXPECT_EQ(second.TableName, a2);

    database.script = {b1, b2, "TEMPORARY_TABLE_1"};
    // The first two tables have already left a1 and a2 in the list, so it is emptied to show only
    // the candidates asked for the third table.
    database.asked.clear();
    auto* table = static_cast<TACRTemporaryTableData*>(database.CreateTableData(third));
    // b1 and b2 are new names, but their CRCs belong to a1 and a2, so both are passed over and a
    // third candidate is requested. Comparing names alone would have accepted b1.
    EXPECT_EQ(database.asked, (std::vector<std::string>{b1, b2, "TEMPORARY_TABLE_1"}));
    EXPECT_EQ(third.TableName, "TEMPORARY_TABLE_1");
    EXPECT_EQ(table->TableName, "TEMPORARY_TABLE_1");
    EXPECT_EQ(database.GetTablesCount(), 3);

    // The engine's own names carry the prefix.
    TTestCursor fourth(&session);
    database.CreateTableData(fourth);
    // rfind with position 0 can match only at the very start, so a result of 0 means that the name
    // begins with the prefix.
    EXPECT_EQ(fourth.TableName.rfind(VODTemporaryTableNamePrefix, 0), 0u);
}

TEST(TempTableLife, TheLastCursorDeletesTheTableUnlessItKeepsIt) {
    for (const bool keep : {false, true}) {
        TACRTemporaryDatabaseData database;
        TTestSession session(1);
        TTestCursor creator(&session), reader(&session);
        auto* table = static_cast<TACRTemporaryTableData*>(database.CreateTableData(creator));
        TACRFieldDefs fields;
        AddTestFields(fields, true);
        TACRIndexDefs indexes;
        tabletest::AddIndexDef(indexes, "BY_V", {"V"});
        TACRConstraintDefs constraints;
        table->CreateTable(creator, fields, indexes, constraints);
        table->OpenTable(creator);
        // The second cursor takes the table's name, so both cursors are open on one table and the
        // close of the creator is not the last one.
        reader.TableName = creator.TableName;
        table->OpenTable(reader);

        table->CloseTable(creator);
        EXPECT_TRUE(database.TableExists(creator.TableName));
        // KeepTable counts at the moment the last cursor closes, so it has to be set before that
        // call; it is set on the reader because the reader closes last.
        reader.KeepTable = keep;
        // When keep is false this call removes the table from the database, so the table pointer
        // must not be used afterwards; the checks below ask the database instead.
        table->CloseTable(reader);
        EXPECT_EQ(database.TableExists(creator.TableName), keep) << keep;
        EXPECT_EQ(database.GetTablesCount(), keep ? 1 : 0);
    }
}

// ---- BLOB values ------------------------------------------------------------------------

TEST(TempBLOBFile, WritingAFieldAgainAppendsAnEntryAndThePreviousStaysIntact) {
    TempTable t(true);
    TACRTemporaryStream& file = *t.table->BLOBFile;
    SetNullFlag(true, kData, t.cursor.CurrentRecordBuffer);
    t.WriteBLOB("first value");
    // The file was empty before, so its size now is the length of the first entry, head included.
    const std::int64_t afterFirst = file.Size();
    std::vector<std::uint8_t> firstEntry(static_cast<std::size_t>(afterFirst));
    file.Seek(std::int64_t{0}, vcl::soBeginning);
    ASSERT_EQ(file.Read(firstEntry.data(), static_cast<std::int32_t>(afterFirst)), afterFirst);
    // The entry head: one block, 11 bytes, then the stored size of what follows.
    std::int32_t blocks = 0;
    std::int64_t size = 0, stored = 0;
    // The head takes 20 bytes: the block count at 0 (4 bytes), the value's size at 4 (8 bytes) and
    // the stored size at 12 (8 bytes). "first value" is 11 bytes and fits in one block of 4096,
    // and the stored size covers the rest of the file, its length less 20.
    std::memcpy(&blocks, firstEntry.data(), 4);
    std::memcpy(&size, firstEntry.data() + 4, 8);
    std::memcpy(&stored, firstEntry.data() + 12, 8);
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(size, 11);
    EXPECT_EQ(stored, afterFirst - 20);
    EXPECT_FALSE(IsBLOBModified(t.cursor.CurrentRecordBuffer, t.Field(kData)));

    t.WriteBLOB("second, longer value");
    EXPECT_GT(file.Size(), afterFirst);
    std::vector<std::uint8_t> again(static_cast<std::size_t>(afterFirst));
    file.Seek(std::int64_t{0}, vcl::soBeginning);
    ASSERT_EQ(file.Read(again.data(), static_cast<std::int32_t>(afterFirst)), afterFirst);
    // Equal bytes show that the second write was appended behind the first entry. A record
    // inserted with the earlier offset would therefore still read its old value.
    EXPECT_EQ(again, firstEntry);
    EXPECT_EQ(t.ReadBLOB(), "second, longer value");

    // A stream that was not written changes nothing; an emptied one makes the field null.
    const std::int64_t before = file.Size();
    {
        std::unique_ptr<TACRStream> untouched(t.table->InternalCreateBlobStream(t.cursor, false, kData, bomRead));
        t.table->WriteBLOBFieldToRecordBuffer(t.cursor, kData, *untouched);
    }
    EXPECT_EQ(file.Size(), before);
    EXPECT_EQ(t.ReadBLOB(), "second, longer value");
    // Emptying the value only sets the record's null flag. The file keeps its size, as entries
    // already written stay in it.
    t.WriteBLOB("");
    EXPECT_TRUE(CheckNullFlag(kData, t.cursor.CurrentRecordBuffer));
    EXPECT_EQ(file.Size(), before);
    EXPECT_EQ(t.ReadBLOB(), "");
}

TEST(TempBLOBFile, ANullFieldOrAWriterOpensAnEmptyValue) {
    TempTable t(true);
    t.InsertRow(0, true);
    // Each pair has just one of the two signs of writing, the flag or the mode. Either alone is
    // enough to start with an empty value, although the row does hold a text.
    for (const auto& [forWriting, mode] : {std::pair{true, bomRead}, std::pair{false, bomWrite}}) {
        std::unique_ptr<TACRStream> stream(t.table->InternalCreateBlobStream(t.cursor, forWriting, kData, mode));
        EXPECT_EQ(stream->Size(), 0);
    }
    SetNullFlag(true, kData, t.cursor.CurrentRecordBuffer);
    EXPECT_EQ(t.ReadBLOB(), "");
}

TEST(TempBLOBFile, ADamagedEntryOffsetOrHeadIsRefused) {
    TempTable t(true);
    t.InsertRow(0, true);
    const std::int64_t fileSize = t.table->BLOBFile->Size();
    std::uint8_t* place = t.cursor.CurrentRecordBuffer + t.Field(kData).MemoryOffset;
    // The record keeps the entry's offset in six bytes, so only the low six bytes of the number
    // are copied; the largest offset that can be stored is 0xFFFFFFFFFFFF, tried below.
    const auto setOffset = [&](std::int64_t offset) { std::memcpy(place, &offset, 6); };
    setOffset(fileSize);
    EXPECT_EQ(NativeErrorOf([&] { t.ReadBLOB(); }), 10141);
    setOffset(0xFFFFFFFFFFFFLL);
    EXPECT_EQ(NativeErrorOf([&] { t.ReadBLOB(); }), 10141);
    // 19 bytes are left behind this offset, one fewer than the 20-byte head needs, so it is
    // refused just like an offset at or beyond the end of the file.
    setOffset(fileSize - 19);
    EXPECT_EQ(NativeErrorOf([&] { t.ReadBLOB(); }), 10141);
    // A stored size beyond the file.
    setOffset(0);
    // Byte 12 of the entry is its stored size. The whole file size is too much there, since 20
    // bytes of the file are already taken by the head. The offset is good again at 0, where the
    // only entry begins, so this time the size is at fault and the code differs.
    const std::int64_t tooLong = fileSize;
    t.table->BLOBFile->Seek(std::int64_t{12}, vcl::soBeginning);
    t.table->BLOBFile->Write(&tooLong, 8);
    EXPECT_EQ(NativeErrorOf([&] { t.ReadBLOB(); }), 10142);
}

TEST(TempBLOBFile, AfterEmptyingTheTableHasNoBLOBFile) {
    TempTable t(true);
    t.InsertRow(0, true);
    t.cursor.KeepTable = true;
    t.table->CloseTable(t.cursor);
    t.table->EmptyTable(nullptr);
    EXPECT_EQ(t.table->BLOBFile, nullptr);
    // The delete matters only if the call should return a stream after all; with the expected
    // error nothing has been created for the caller.
    EXPECT_EQ(NativeErrorOf([&] { delete t.table->InternalCreateBlobStream(t.cursor, true, kData, bomWrite); }), 10140);
    TACRMemoryStream stream;
    // An unmodified stream is ignored without an error, so the mark is needed to get as far as the
    // missing BLOB file.
    stream.Modified = true;
    EXPECT_EQ(NativeErrorOf([&] { t.table->WriteBLOBFieldToRecordBuffer(t.cursor, kData, stream); }), 10144);
}

TEST(TempBLOBFile, ABLOBFileBeyondAMegabyteMovesToATemporaryFile) {
    TempTable t(true);
    // Stored plainly, each value adds its own size to the file: two pass the memory limit.
    t.table->FieldManager->FieldDefs.GetDef(kData)->BLOBCompressionAlgorithm = acaNone;
    SetNullFlag(true, kData, t.cursor.CurrentRecordBuffer);
    // One value of 600000 bytes stays below a megabyte (1048576) and two make 1200000, so the move
    // to a file falls exactly on the second write.
    std::string big(600000, '\0');
    std::uint32_t x = 12345;
    for (char& c : big) {
        // A simple generator gives the same bytes on each run; unsigned overflow wraps by
        // definition. The top byte is taken because the low bits of such a sequence repeat after a
        // short period.
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    t.WriteBLOB(big);
    t.table->InsertRecord(t.cursor);
    EXPECT_TRUE(t.table->BLOBFile->InMemory());
    // The second value differs from the first in one byte, so the final read also shows that the
    // newer entry is returned, after the file's content has moved.
    big[0] = 'B';
    t.WriteBLOB(big);
    EXPECT_FALSE(t.table->BLOBFile->InMemory());
    EXPECT_EQ(t.ReadBLOB(), big);
}

// ---- Table stream with an index ---------------------------------------------------------

TEST(TempTableStream, AnIndexAndItsPagesComeBackWithTheTable) {
    TempTable t(false, 100, true);
    // Values inserted out of order, so that key order differs from record order.
    for (std::int64_t n = 0; n < 3000; ++n) t.InsertRow((n * 1237) % 3000);
    vcl::TMemoryStream saved;
    t.table->SaveTableToStream(saved, acaNone, 0, 0, true);
    saved.Seek(std::int64_t{0}, vcl::soBeginning);

    TempTable loaded(saved);
    ASSERT_EQ(loaded.table->IndexManager->IndexDefs.GetCount(), 1);
    TACRNavigationInfo info;
    info.SessionID = 1;
    // The index is addressed by the object ID found in the loaded definitions, so the walk depends
    // on the definitions and the index pages having come back together.
    info.IndexID = loaded.table->IndexManager->IndexDefs.GetIndexDef(0)->ObjectId;
    info.FromFirst = true;
    info.GetRecordMode = grmNext;
    info.RecordBuffer = loaded.cursor.CurrentRecordBuffer;
    std::int32_t previous = INT32_MIN;
    std::int64_t count = 0;
    for (;; ++count) {
        loaded.table->IndexManager->GetRecordBuffer(1, info);
        if (info.GetRecordResult != grrOK) break;
        const std::int32_t value = loaded.GetInt(kValue);
        ASSERT_GE(value, previous);
        // V can be computed from ID, so this check shows that the index entry leads to its own
        // record and not merely to one that happens to fit the order.
        ASSERT_EQ(value, ValueOf(loaded.GetInt(kId)));
        previous = value;
    }
    EXPECT_EQ(count, 3000);
}

TEST(TempTableStream, ABLOBFieldWithoutBlockSizeOrAShortBLOBFileIsRefused) {
    TempTable t(true);
    t.InsertRow(0, true);
    vcl::TMemoryStream good;
    t.table->SaveTableToStream(good, acaNone, 0, 0, true);
    // The good bytes are taken before the definition is changed below, because the cut stream must
    // differ from a valid one only in its missing end.
    const std::vector<std::uint8_t> bytes = testsupport::StreamBytes(good);
    t.table->FieldManager->FieldDefs.GetDef(kData)->BLOBBlockSize = 0;
    vcl::TMemoryStream noBlockSize;
    t.table->SaveTableToStream(noBlockSize, acaNone, 0, 0, true);
    vcl::TMemoryStream cut;
    // A single missing byte is enough: the BLOB file then has less than its announced size, and
    // the load must refuse it instead of accepting a shortened file.
    testsupport::FillStream(cut, std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 1));

    const std::pair<vcl::TMemoryStream*, std::int32_t> cases[] = {{&noBlockSize, 11333}, {&cut, 11195}};
    for (const auto& [stream, code] : cases) {
        TACRTemporaryDatabaseData database;
        TTestSession session(1);
        TTestCursor cursor(&session);
        TACRDatabaseTable* table = database.CreateTableData(cursor);
        stream->Seek(std::int64_t{0}, vcl::soBeginning);
        EXPECT_EQ(NativeErrorOf([&] { static_cast<TACRTemporaryTableData*>(table)->LoadTableFromStream(cursor, *stream); }),
                  code);
        // The half-loaded table goes with its database, its spill file and pages freed.
    }
}

// ---- Damaged record manager streams -----------------------------------------------------

TEST(TempTableStream, DamagedRecordManagerItemsAreRefusedWithTheirLoadCodes) {
    // With a limit of 3 the five records below split into three in memory and two in the spill
    // file, so the stream contains both kinds.
    TACRTemporaryRecordManager source(8, 10, 1000, 3);
    std::uint8_t record[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    TACRRecordID id{};
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(source.AddRecord(record, id, 1));
    vcl::TMemoryStream good;
    source.SaveToStream(good);
    const std::vector<std::uint8_t> bytes = testsupport::StreamBytes(good);
    // The stream is a head of 36 bytes, three records of 8 bytes from memory, the spill size in 8
    // bytes and two spilled records, 84 bytes in all. The spill size thus starts at 36 + 24 = 60,
    // the offset used in the cases below.
    ASSERT_EQ(bytes.size(), 36u + 3 * 8 + 8 + 2 * 8);

    struct Case {
        const char* name;
        std::size_t offset;   // where the damage goes
        std::int64_t value;   // written there
        int width;            // bytes of it
        std::int32_t code;
    };
    // Each value breaks one rule while the rest stays valid. A write size of 81 exceeds 10 records
    // of 8 bytes; a spill size of 8 is too small for two records. A maximum of 4 in memory fits by
    // itself, but five records would then have four in memory where the stream stores three. A
    // count of 1 << 48 is the first that a record ID cannot hold.
    const Case cases[] = {
        {"record size", 0, 9, 4, 11217},
        {"negative count", 4, -1, 8, 11218},
        {"count beyond 48 bits", 4, std::int64_t{1} << 48, 8, 11218},
        {"write capacity 0", 12, 0, 4, 11219},
        {"write size", 16, 81, 4, 11220},
        {"memory count", 20, 2, 4, 11221},
        {"memory capacity below count", 24, 2, 4, 11222},
        {"max memory above the cap", 28, INT32_MAX, 4, 11223},
        {"max memory moves records", 28, 4, 4, 11221},
        {"increment 0", 32, 0, 4, 11224},
        {"spill size", 60, 8, 8, 11227},
        {"huge spill size", 60, INT64_MAX / 2, 8, 11227},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> damaged = bytes;
        std::memcpy(damaged.data() + c.offset, &c.value, static_cast<std::size_t>(c.width));
        vcl::TMemoryStream stream;
        testsupport::FillStream(stream, damaged);
        stream.Seek(std::int64_t{0}, vcl::soBeginning);
        TACRTemporaryRecordManager target(8, 10, 1000);
        EXPECT_EQ(NativeErrorOf([&] { target.LoadFromStream(stream); }), c.code) << c.name;
        // A refused load must leave the manager empty and without a spill file, whichever item was
        // damaged.
        EXPECT_EQ(target.GetRecordCount(), 0) << c.name;
        EXPECT_EQ(target.GetSpillFile(), nullptr) << c.name;
    }
    // Cut short anywhere: a short read, never a partial table.
    for (std::size_t cut : {std::size_t{3}, std::size_t{30}, std::size_t{40}, bytes.size() - 1}) {
        vcl::TMemoryStream stream;
        testsupport::FillStream(stream, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + cut));
        stream.Seek(std::int64_t{0}, vcl::soBeginning);
        TACRTemporaryRecordManager target(8, 10, 1000);
        // NativeErrorOf gives -1 when nothing is thrown, so any error is accepted here. The cuts
        // fall in the record size, later in the head, among the records from memory and in the
        // last spilled record.
        EXPECT_NE(NativeErrorOf([&] { target.LoadFromStream(stream); }), -1) << cut;
        EXPECT_EQ(target.GetRecordCount(), 0) << cut;
    }
    // The undamaged stream loads and reads back.
    vcl::TMemoryStream stream;
    testsupport::FillStream(stream, bytes);
    stream.Seek(std::int64_t{0}, vcl::soBeginning);
    TACRTemporaryRecordManager target(8, 10, 1000);
    target.LoadFromStream(stream);
    EXPECT_EQ(target.GetRecordCount(), 5);
    std::uint8_t back[8] = {};
    // Record 4 is the second of the two spilled ones, so reading it shows that the spill part came
    // back in place. A number behind the last record is answered with false, not with an error.
    ASSERT_TRUE(target.ReadRecord(back, 4));
    EXPECT_EQ(std::memcmp(back, record, 8), 0);
    EXPECT_FALSE(target.ReadRecord(back, 5));
}

// ---- Hostile table streams --------------------------------------------------------------

namespace {

constexpr std::int32_t kWideSize = 4'000'000;

// The stream of an empty temporary table whose records are kWideSize bytes wide: a few
// hundred bytes that describe megabytes per record.
std::vector<std::uint8_t> WideEmptyTableStream() {
    // The table is created and saved but never opened, and no record buffer is allocated for it,
    // so producing the stream needs no memory of the record's width here.
    TACRTemporaryDatabaseData database;
    TTestSession session(1);
    TTestCursor cursor(&session);
    auto* table = static_cast<TACRTemporaryTableData*>(database.CreateTableData(cursor));
    TACRFieldDefs fields;
    tabletest::AddFields(fields, {{"ID", aftInteger, 0}, {"WIDE", aftChar, kWideSize}});
    TACRIndexDefs indexes;
    TACRConstraintDefs constraints;
    table->CreateTable(cursor, fields, indexes, constraints);
    vcl::TMemoryStream saved;
    table->SaveTableToStream(saved, acaNone, 0, 0, true);
    return testsupport::StreamBytes(saved);
}

// Where a definition's stored name (its length byte, then its characters) starts in Bytes.
std::size_t NameAt(const std::vector<std::uint8_t>& Bytes, const std::string& Name) {
    // The length byte is searched together with the letters, so "ID" is looked for as 2, 'I', 'D'
    // and is not mistaken for the same letters inside a longer name.
    std::vector<std::uint8_t> stored{static_cast<std::uint8_t>(Name.size())};
    stored.insert(stored.end(), Name.begin(), Name.end());
    const auto at = std::search(Bytes.begin(), Bytes.end(), stored.begin(), stored.end());
    EXPECT_NE(at, Bytes.end()) << Name;
    return static_cast<std::size_t>(at - Bytes.begin());
}

// Loads Bytes as a table of a fresh "TEMP" database; -1 or the load's native error.
std::int32_t LoadTableStream(const std::vector<std::uint8_t>& Bytes) {
    // Database, session and cursor are made anew for each call and destroyed on return, so a load
    // that fails halfway has no effect on the next one.
    TACRTemporaryDatabaseData database;
    TTestSession session(1);
    TTestCursor cursor(&session);
    auto* table = static_cast<TACRTemporaryTableData*>(database.CreateTableData(cursor));
    vcl::TMemoryStream stream;
    testsupport::FillStream(stream, Bytes);
    stream.Seek(std::int64_t{0}, vcl::soBeginning);
    return NativeErrorOf([&] { table->LoadTableFromStream(cursor, stream); });
}

}  // namespace

// The stored sizes are checked against what the stream holds before a buffer is sized by
// them: loading a table that holds no record allocates nothing by its record width.
TEST(TempTableStream, ALoadSizesNoBufferByTheRecordWidthBeforeRecordsArrive) {
    const std::vector<std::uint8_t> bytes = WideEmptyTableStream();
    ASSERT_LT(bytes.size(), 1000u);
    // Measured before the database and its table exist, so everything the load allocates and still
    // holds is counted in the difference below.
    const std::int64_t before = MemoryManager.GetAllocatedSize();
    {
        TACRTemporaryDatabaseData database;
        TTestSession session(1);
        TTestCursor cursor(&session);
        auto* table = static_cast<TACRTemporaryTableData*>(database.CreateTableData(cursor));
        vcl::TMemoryStream stream;
        testsupport::FillStream(stream, bytes);
        stream.Seek(std::int64_t{0}, vcl::soBeginning);
        table->LoadTableFromStream(cursor, stream);
        EXPECT_EQ(table->TemporaryRecords()->GetRecordCount(), 0);
        // A single buffer as wide as a record would take at least kWideSize bytes, so staying
        // below that figure shows that none is held.
        EXPECT_LT(MemoryManager.GetAllocatedSize() - before, kWideSize);
    }
    // A stored record width that is not the definitions' is refused.
    std::vector<std::uint8_t> other = bytes;
    // The field's Size follows its name, ObjectId and two type bytes.
    const std::size_t size = NameAt(other, "WIDE") + 5 + 4 + 2;
    std::int32_t stored = 0;
    std::memcpy(&stored, other.data() + size, 4);
    // Confirms that the computed offset really points at the field's size; otherwise the change
    // below would damage some other item and the expected code would mean nothing.
    ASSERT_EQ(stored, kWideSize);
    // The definition now describes a record about half as wide as the size kept with the records.
    // The load compares the two and refuses with the same code as a damaged record size.
    stored = kWideSize / 2;
    std::memcpy(other.data() + size, &stored, 4);
    EXPECT_EQ(LoadTableStream(other), 11217);
}

// A field whose storage type disagrees with its user type is refused when the table's
// definitions load: a Boolean stored in 8 bytes, a Char stored as an Integer.
TEST(TempTableStream, AFieldWhoseTypesDisagreeIsRefused) {
    const std::vector<std::uint8_t> bytes = WideEmptyTableStream();
    const std::size_t id = NameAt(bytes, "ID"), wide = NameAt(bytes, "WIDE");
    struct Case {
        const char* name;
        std::size_t types;  // offset of the storage type byte, the user type after it
        std::uint8_t base, advanced;
    };
    // The type bytes follow the stored name and a 4-byte ObjectId. For "ID" the name takes 1 + 2
    // bytes, so they start 7 bytes after its beginning; for "WIDE" it takes 1 + 4, so they start 9
    // bytes after.
    const Case cases[] = {
        {"a Boolean stored in 8 bytes", id + 3 + 4, bftSignedInt64, aftBoolean},
        {"a Char stored as an Integer", wide + 5 + 4, bftSignedInt32, aftChar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> damaged = bytes;
        damaged[c.types] = c.base;
        damaged[c.types + 1] = c.advanced;
        EXPECT_EQ(LoadTableStream(damaged), 10188);
    }
    // The untouched bytes load without an error, so the refusals above are due to the changed type
    // bytes alone.
    EXPECT_EQ(LoadTableStream(bytes), -1);
}
