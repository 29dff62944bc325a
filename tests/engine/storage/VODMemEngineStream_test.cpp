// The "ACS1" stream of in-memory tables: round trips after deletions with BLOB values,
// compressed and not, the header's bytes (checked for the compressed body against zlib
// itself), the accepted and refused versions, the saved name read alone, absolute BLOB
// positions, the header rewritten after a failed save, the object-ID generator raised by a
// load, and loads that fail leaving no table and no value block behind.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "VODMemEngineTestTable.h"

namespace {

using testsupport::Raised;
using testsupport::StreamBytes;

template <class T>
T At(const std::vector<std::uint8_t>& Bytes, std::size_t Offset) {
    T value;
    std::memcpy(&value, Bytes.data() + Offset, sizeof(T));
    return value;
}

// A memory stream that takes only the first Limit bytes written to it.
class TLimitedStream : public vcl::TMemoryStream {
public:
    explicit TLimitedStream(std::int64_t Limit) : limit_(Limit) {}
    std::int32_t Write(const void* Buffer, std::int32_t Count) override {
        const std::int64_t room = std::max<std::int64_t>(0, limit_ - Position());
        return vcl::TMemoryStream::Write(Buffer, static_cast<std::int32_t>(std::min<std::int64_t>(Count, room)));
    }

private:
    std::int64_t limit_;
};

class StreamTest : public memtest::TMemTableFixture {
protected:
    StreamTest() : targetCursor(&targetSession) {}

    // Twelve rows in slots of ten (IDs 100..111, every third BLOB null), slots 0, 3 and 11
    // deleted: capacity 20, live slots 1 2 4 5 6 7 8 9 10.
    TACRMemoryTableData& MakeDeletedTable(bool WithBlob, const std::vector<std::string>& Index = {}) {
        TACRMemoryTableData& table = MakeTable("Flights", WithBlob, 10, Index);
        for (int i = 0; i < 12; ++i) {
            const std::string value = "blob " + std::to_string(i) + std::string(static_cast<std::size_t>(i * 37), 'x');
            Insert(table, 100 + i, "n" + std::to_string(i), WithBlob && i % 3 != 2 ? &value : nullptr);
        }
        for (std::int32_t slot : {0, 3, 11}) {
            TACRRecordID id{slot, 0};
            if (WithBlob) {
                std::vector<std::uint8_t> stored(Records(table).SlotRecord(slot),
                                                 Records(table).SlotRecord(slot) + Records(table).RecordSize);
                EXPECT_TRUE(Records(table).DeleteRecord(id, -1));
                if (!CheckNullFlag(2, stored.data()))
                    TACRBLOBValueRegistry::Release(VODGetBLOBHandle(stored.data(), *table.FieldManager->FieldDefs.GetDef(2)));
            } else {
                EXPECT_TRUE(Records(table).DeleteRecord(id, -1));
            }
        }
        return table;
    }

    TACRMemoryTableData& NewTarget(const std::string& Name = "Target") {
        targetCursor.TableName = Name;
        return *static_cast<TACRMemoryTableData*>(target.CreateTableData(targetCursor));
    }

    // Every live record of a table as (slot, position, ID, NAME, BLOB text).
    std::vector<std::string> Contents(TACRMemoryTableData& Table) {
        std::vector<std::string> rows;
        TACRMemoryRecordManager& records = Records(Table);
        const TACRFieldDef& name = *Table.FieldManager->FieldDefs.GetDef(1);
        for (std::int32_t slot = 0; slot < records.Capacity; ++slot) {
            if (!records.IsSlotLive(slot)) continue;
            const std::uint8_t* row = records.SlotRecord(slot);
            std::string text = std::to_string(slot) + " @" + std::to_string(records.GetTablePositionByRecordID(slot)) +
                               " " + std::to_string(IdOf(Table, row)) + " " +
                               std::string(reinterpret_cast<const char*>(row + name.MemoryOffset));
            if (Table.HasBLOBFields) text += " " + BlobOf(Table, row);
            rows.push_back(text);
        }
        return rows;
    }

    TACRMemoryDatabaseData target;
    tabletest::TTestSession targetSession{0};
    memtest::TMemCursor targetCursor;
};

struct Compression {
    TACRCompressionAlgorithm Algorithm;
    std::uint8_t Level;
};

TEST_F(StreamTest, ATableSavedAfterDeletionsLoadsWithItsSlotsPositionsAndBlobs) {
    for (const Compression& c : std::vector<Compression>{{acaNone, 0}, {acaZLIB, 6}, {acaBZIP, 9}, {acaPPM, 2}}) {
        TACRMemoryTableData& source = MakeDeletedTable(true);
        const std::vector<std::string> before = Contents(source);
        ASSERT_EQ(before.size(), 9u);
        vcl::TMemoryStream stream;
        source.SaveTableToStream(stream, c.Algorithm, c.Level, 4096, false);
        stream.SetPosition(0);

        const std::size_t blocks = TACRBLOBValueRegistry::Count();
        TACRMemoryTableData& loaded = NewTarget();
        loaded.LoadTableFromStream(targetCursor, stream);
        EXPECT_EQ(stream.Position(), stream.Size()) << int(c.Algorithm);
        EXPECT_EQ(loaded.GetTableName(), "Flights");
        EXPECT_EQ(Contents(loaded), before) << int(c.Algorithm);
        TACRMemoryRecordManager& records = Records(loaded);
        EXPECT_EQ(records.Capacity, 20);
        EXPECT_EQ(records.FirstSlot, 1);
        EXPECT_EQ(records.LastSlot, 10);
        EXPECT_EQ(records.NoGaps, 0);
        EXPECT_EQ(loaded.InternalGetRecordCount(), 9);
        // The loaded values are blocks of their own: 6 non-null values among the 9 records.
        EXPECT_EQ(TACRBLOBValueRegistry::Count(), blocks + 6);
        // The next record still goes above the loaded ones.
        AttachCursor(loaded);
        EXPECT_EQ(Insert(loaded, 500).PageNo, 11);

        loaded.DeleteTable(nullptr, false, false);
        source.DeleteTable(nullptr, false, false);
        EXPECT_EQ(TACRBLOBValueRegistry::Count(), blocks - 6) << "the source's values are gone with it";
        EXPECT_EQ(target.GetTablesCount(), 0);
    }
}

TEST_F(StreamTest, TheHeaderHoldsTheLevelBlockSizeAndSizesOfAnUncompressedSave) {
    TACRMemoryTableData& table = MakeDeletedTable(false);
    vcl::TMemoryStream stream;
    table.SaveTableToStream(stream, acaNone, 0, 4321, false);
    const std::vector<std::uint8_t> bytes = StreamBytes(stream);
    ASSERT_GT(bytes.size(), 43u + 7u + 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "ACS1");
    EXPECT_EQ(At<double>(bytes, 4), 4.9);
    EXPECT_EQ(At<std::int64_t>(bytes, 12), 9);
    EXPECT_EQ(At<std::int64_t>(bytes, 20), 0);
    EXPECT_EQ(At<std::int64_t>(bytes, 28), 0);
    EXPECT_EQ(At<std::int32_t>(bytes, 36), 4321);
    EXPECT_EQ(bytes[40], acaNone);
    EXPECT_EQ(bytes[41], 1);
    EXPECT_EQ(bytes[42], 7);
    EXPECT_EQ(std::string(bytes.begin() + 43, bytes.begin() + 50), "Flights");
    EXPECT_EQ(At<std::int64_t>(bytes, 50), database.GetLastObjectId());
}

// The compressed body is zlib's own format: zlib's uncompress gives back exactly the body an
// uncompressed save of the same table writes after the same header.
TEST_F(StreamTest, ACompressedBodyIsTheUncompressedBodyAsZlibReadsIt) {
    TACRMemoryTableData& table = MakeDeletedTable(false);
    vcl::TMemoryStream plain, packed;
    table.SaveTableToStream(plain, acaNone, 0, 100, false);
    table.SaveTableToStream(packed, acaZLIB, 9, 100, false);
    const std::vector<std::uint8_t> p = StreamBytes(plain), z = StreamBytes(packed);
    const std::size_t bodyStart = 43 + 7 + 8;
    const std::vector<std::uint8_t> body(p.begin() + static_cast<long>(bodyStart), p.end());

    EXPECT_EQ(z[40], acaZLIB);
    EXPECT_EQ(z[41], 9);
    EXPECT_EQ(At<std::int64_t>(z, 20), static_cast<std::int64_t>(body.size()));
    // Offset 36 was rewritten with the compressed size once it was known.
    EXPECT_EQ(At<std::int32_t>(z, 36), static_cast<std::int32_t>(z.size() - bodyStart));

    std::vector<std::uint8_t> inflated(body.size() + 16);
    uLongf inflatedSize = static_cast<uLongf>(inflated.size());
    ASSERT_EQ(uncompress(inflated.data(), &inflatedSize, z.data() + bodyStart, static_cast<uLong>(z.size() - bodyStart)),
              Z_OK);
    inflated.resize(inflatedSize);
    EXPECT_EQ(inflated, body);
}

TEST_F(StreamTest, VersionsAbove1Point02UpTo4Point9LoadAndOthersAreRefused) {
    TACRMemoryTableData& table = MakeDeletedTable(false);
    vcl::TMemoryStream stream;
    table.SaveTableToStream(stream, acaNone, 0, 0, false);
    const std::vector<std::uint8_t> saved = StreamBytes(stream);
    struct Case {
        double Version;
        std::int32_t Code;  // 0: loads
    };
    const std::vector<Case> cases = {{1.03, 0},     {4.9, 0},     {1.0201, 0},  {1.02, 10455},
                                     {1.01, 10454}, {1.0, 10443}, {0.0, 10443}, {5.0, 10162},
                                     {4.91, 10162}, {std::numeric_limits<double>::quiet_NaN(), 10162}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = saved;
        std::memcpy(bytes.data() + 4, &c.Version, 8);
        vcl::TMemoryStream patched;
        testsupport::FillStream(patched, bytes);
        TACRMemoryTableData& loaded = NewTarget("Before");
        if (c.Code == 0) {
            loaded.LoadTableFromStream(targetCursor, patched);
            EXPECT_EQ(loaded.InternalGetRecordCount(), 9) << c.Version;
            loaded.DeleteTable(nullptr, false, false);
        } else {
            EXPECT_EQ(Raised([&] { loaded.LoadTableFromStream(targetCursor, patched); }).first, c.Code) << c.Version;
            // A header refusal keeps the table object and gives back its name.
            EXPECT_EQ(loaded.GetTableName(), "Before") << c.Version;
            loaded.DeleteTable(nullptr, false, false);
        }
    }
    std::vector<std::uint8_t> bytes = saved;
    bytes[3] = '2';
    vcl::TMemoryStream wrong;
    testsupport::FillStream(wrong, bytes);
    TACRMemoryTableData& loaded = NewTarget("Before");
    EXPECT_EQ(Raised([&] { loaded.LoadTableFromStream(targetCursor, wrong); }).first, 10161);
    EXPECT_EQ(loaded.GetTableName(), "Before");
}

TEST_F(StreamTest, TheSavedNameIsReadAloneAndThePositionKept) {
    TACRMemoryTableData& table = MakeTable("Route 66", false);
    vcl::TMemoryStream stream;
    const std::vector<std::uint8_t> prefix(100, 0xAB);
    stream.WriteBuffer(prefix.data(), 100);
    table.SaveTableToStream(stream, acaNone, 0, 0, false);
    const std::vector<std::uint8_t> bytes = StreamBytes(stream);
    struct Case {
        std::size_t Length;   // of the stream, from the saved bytes
        std::int64_t Start;   // position the name is read from
        const char* Name;
    };
    for (const Case& c : std::vector<Case>{{bytes.size(), 100, "Route 66"},
                                           {100 + 43 + 8, 100, "Route 66"},
                                           {100 + 43 + 7, 100, ""},
                                           {100 + 42, 100, ""},
                                           {10, 3, ""},
                                           {0, 0, ""}}) {
        vcl::TMemoryStream s;
        testsupport::FillStream(s, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(c.Length)));
        s.SetPosition(c.Start);
        EXPECT_EQ(VODGetSavedTableNameFromStream(s), c.Name) << c.Length;
        EXPECT_EQ(s.Position(), c.Start) << c.Length;
    }
}

// Each BLOB item lies at the absolute stream position its record entry names: right after
// the record buffer for the first entry, after the first entry's item for the second.
TEST_F(StreamTest, BlobPositionsAreAbsoluteInTheStreamTheBodyIsWrittenTo) {
    TACRMemoryTableData& table = MakeTable("T", true);
    const std::string a = "alpha value", b = "bee";
    const TACRRecordID first = Insert(table, 1, "a", &a);
    const TACRRecordID second = Insert(table, 2, "b", &b);
    const std::int32_t size = table.GetRecordBufferSize();
    const std::int32_t offset = table.FieldManager->FieldDefs.GetDef(2)->MemoryOffset;
    vcl::TMemoryStream stream;
    const std::vector<std::uint8_t> prefix(100, 0);
    stream.WriteBuffer(prefix.data(), 100);
    table.SaveRecordToStream(Records(table).SlotRecord(first.PageNo), stream);
    table.SaveRecordToStream(Records(table).SlotRecord(second.PageNo), stream);
    const std::vector<std::uint8_t> bytes = StreamBytes(stream);

    const std::int64_t firstItem = At<std::int64_t>(bytes, 100 + static_cast<std::size_t>(offset));
    EXPECT_EQ(firstItem, 100 + size);
    EXPECT_EQ(At<std::int32_t>(bytes, static_cast<std::size_t>(firstItem)), 1);
    EXPECT_EQ(At<std::int64_t>(bytes, static_cast<std::size_t>(firstItem) + 4), 3 * static_cast<std::int64_t>(a.size()));
    EXPECT_EQ(At<std::int64_t>(bytes, static_cast<std::size_t>(firstItem) + 12), static_cast<std::int64_t>(a.size()));
    EXPECT_EQ(std::string(bytes.begin() + firstItem + 20, bytes.begin() + firstItem + 20 + static_cast<long>(a.size())), a);

    const std::int64_t secondEntry = firstItem + 20 + static_cast<std::int64_t>(a.size());
    const std::int64_t secondItem = At<std::int64_t>(bytes, static_cast<std::size_t>(secondEntry + offset));
    EXPECT_EQ(secondItem, secondEntry + size);
    EXPECT_EQ(std::string(bytes.begin() + secondItem + 20, bytes.end()), b);

    // The whole table saved behind the prefix loads from that position.
    vcl::TMemoryStream whole;
    whole.WriteBuffer(prefix.data(), 100);
    table.SaveTableToStream(whole, acaNone, 0, 0, false);
    whole.SetPosition(100);
    TACRMemoryTableData& loaded = NewTarget();
    loaded.LoadTableFromStream(targetCursor, whole);
    EXPECT_EQ(Contents(loaded), Contents(table));
}

// A save whose stream stops taking bytes in the middle of the compressed body: the error
// goes on, the stream stands at the end of what was written, and the header at the start was
// written again with the compressed size the save had reached.
TEST_F(StreamTest, AFailedSaveRewritesTheHeaderAndStandsAtTheEndOfWhatWasWritten) {
    TACRMemoryTableData& table = MakeDeletedTable(true);
    vcl::TMemoryStream full;
    table.SaveTableToStream(full, acaZLIB, 1, 777, false);
    const std::vector<std::uint8_t> complete = StreamBytes(full);

    const std::int64_t limit = 43 + 7 + 8 + 10;
    TLimitedStream stream(limit);
    EXPECT_NE(Raised([&] { table.SaveTableToStream(stream, acaZLIB, 1, 777, false); }).first, 0);
    EXPECT_EQ(stream.Position(), limit);
    const std::vector<std::uint8_t> bytes = StreamBytes(stream);
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(limit));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 43),
              std::vector<std::uint8_t>(complete.begin(), complete.begin() + 43));
    EXPECT_NE(At<std::int32_t>(bytes, 36), 777);
}

TEST_F(StreamTest, ANameTheHeaderCannotHoldIsRefusedBeforeAnythingIsWritten) {
    TACRMemoryTableData& table = MakeDeletedTable(false);
    for (const std::string& name : {std::string(), std::string(256, 'N')}) {
        table.SetTableName(name);
        vcl::TMemoryStream stream;
        EXPECT_THROW(table.SaveTableToStream(stream, acaZLIB, 1, 0, false), vcl::ERangeError) << name.size();
        EXPECT_EQ(stream.Size(), 0) << name.size();
    }
    table.SetTableName(std::string(255, 'N'));
    vcl::TMemoryStream stream;
    table.SaveTableToStream(stream, acaNone, 1, 0, false);
    EXPECT_EQ(StreamBytes(stream)[42], 255);
}

TEST_F(StreamTest, LoadingRaisesTheObjectIdGeneratorToTheSavedValue) {
    database.ReserveObjectIds(5000);
    TACRMemoryTableData& table = MakeDeletedTable(false);
    const std::int64_t saved = database.GetLastObjectId();
    ASSERT_GT(saved, 5000);
    vcl::TMemoryStream stream;
    table.SaveTableToStream(stream, acaNone, 0, 0, false);
    stream.SetPosition(0);
    EXPECT_LT(target.GetLastObjectId(), 10);
    NewTarget().LoadTableFromStream(targetCursor, stream);
    EXPECT_EQ(target.GetLastObjectId(), saved);
    EXPECT_GT(target.GetNewObjectId(), saved);
}

TEST_F(StreamTest, ATableWithoutRecordsWritesNoRecordPart) {
    TACRMemoryTableData& fresh = MakeTable("Same", false, 10);
    vcl::TMemoryStream never;
    fresh.SaveTableToStream(never, acaNone, 0, 0, false);
    fresh.DeleteTable(nullptr, false, false);

    // Another table of the same name that held records and lost them all.
    TACRMemoryTableData& emptied = MakeTable("Same", false, 10);
    for (int i = 0; i < 3; ++i) Insert(emptied, i);
    for (std::int32_t slot : {0, 1, 2}) {
        TACRRecordID id{slot, 0};
        ASSERT_TRUE(Records(emptied).DeleteRecord(id, -1));
    }
    vcl::TMemoryStream stream;
    emptied.SaveTableToStream(stream, acaNone, 0, 0, false);
    EXPECT_EQ(stream.Size(), never.Size());
    stream.SetPosition(0);
    TACRMemoryTableData& loaded = NewTarget();
    loaded.LoadTableFromStream(targetCursor, stream);
    EXPECT_EQ(loaded.InternalGetRecordCount(), 0);
    EXPECT_EQ(loaded.FieldManager->FieldDefs.GetCount(), 2);
}

// Cut streams and damaged bytes: the load is refused, the half-loaded table object is gone
// from the database, and no BLOB value block of it is left.
TEST_F(StreamTest, AFailedLoadLeavesNoTableAndNoValueBlockBehind) {
    TACRMemoryTableData& table = MakeDeletedTable(true);
    for (const Compression& c : std::vector<Compression>{{acaNone, 0}, {acaZLIB, 6}}) {
        vcl::TMemoryStream stream;
        table.SaveTableToStream(stream, c.Algorithm, c.Level, 0, false);
        const std::vector<std::uint8_t> bytes = StreamBytes(stream);
        struct Damage {
            const char* What;
            std::size_t Cut;        // stream length kept
            std::size_t FlipAt;     // byte inverted (0: none)
        };
        const std::vector<Damage> damages = {
            {"cut in the last BLOB item", bytes.size() - 5, 0},
            {"cut after the header", 43 + 7 + 8 + 3, 0},
            {"compressed body damaged", bytes.size(), bytes.size() - 9},
            {"record count raised", bytes.size(), 12},
        };
        for (const Damage& d : damages) {
            std::vector<std::uint8_t> damaged(bytes.begin(), bytes.begin() + static_cast<long>(d.Cut));
            if (d.FlipAt != 0) damaged[d.FlipAt] = static_cast<std::uint8_t>(damaged[d.FlipAt] ^ 0x5A);
            vcl::TMemoryStream s;
            testsupport::FillStream(s, damaged);
            const std::size_t blocks = TACRBLOBValueRegistry::Count();
            TACRMemoryTableData& loaded = NewTarget();
            bool refused = false;
            try {
                loaded.LoadTableFromStream(targetCursor, s);
            } catch (const vcl::Exception&) {
                refused = true;
            }
            if (target.GetTablesCount() == 1) {
                // Refused in the header (or, for a flipped byte the body survives, not at
                // all): the table object stays, under its old name when refused.
                if (refused) {
                    EXPECT_EQ(loaded.GetTableName(), "Target") << d.What;
                }
                loaded.DeleteTable(nullptr, false, false);
            }
            EXPECT_EQ(TACRBLOBValueRegistry::Count(), blocks) << c.Algorithm << " " << d.What;
            if (c.Algorithm != acaNone || std::string(d.What) != "compressed body damaged") {
                EXPECT_TRUE(refused) << c.Algorithm << " " << d.What;
            }
        }
    }
}

// A bitmap that leaves slots below FirstSlot unmarked names no record there: the records go
// to FirstSlot and on, and a load cut short gives back every value block it had made.
TEST_F(StreamTest, RecordsLoadFromTheFirstSlotEvenWhenTheBitmapLeavesLowerSlotsUnmarked) {
    TACRMemoryTableData& table = MakeDeletedTable(true);
    const std::vector<std::string> before = Contents(table);
    vcl::TMemoryStream stream;
    table.SaveTableToStream(stream, acaNone, 0, 0, false);
    std::vector<std::uint8_t> bytes = StreamBytes(stream);
    // The record part: capacity 20, flag 0, first slot 1, last slot 10, then the bitmap.
    const std::vector<std::uint8_t> head = {20, 0, 0, 0, 0, 1, 0, 0, 0, 10, 0, 0, 0};
    const auto at = std::search(bytes.begin(), bytes.end(), head.begin(), head.end());
    ASSERT_NE(at, bytes.end());
    const std::size_t bitmap = static_cast<std::size_t>(at - bytes.begin()) + head.size();
    ASSERT_EQ(bytes[bitmap] & 1, 1);
    bytes[bitmap] = static_cast<std::uint8_t>(bytes[bitmap] & ~1);

    vcl::TMemoryStream whole;
    testsupport::FillStream(whole, bytes);
    TACRMemoryTableData& loaded = NewTarget();
    loaded.LoadTableFromStream(targetCursor, whole);
    EXPECT_EQ(Contents(loaded), before);
    loaded.DeleteTable(nullptr, false, false);

    const std::size_t blocks = TACRBLOBValueRegistry::Count();
    vcl::TMemoryStream cut;
    testsupport::FillStream(cut, std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 30));
    TACRMemoryTableData& partial = NewTarget();
    EXPECT_NE(Raised([&] { partial.LoadTableFromStream(targetCursor, cut); }).first, 0);
    EXPECT_EQ(target.GetTablesCount(), 0);
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), blocks);
}

// Indexes travel with their pages: after a round trip the index walks the records in key
// order, and a table saved without records loads with its index defined and empty.
TEST_F(StreamTest, IndexesKeepTheirEntriesAcrossARoundTrip) {
    TACRMemoryTableData& table = MakeTable("Indexed", false, 10, {"ID"});
    for (int id : {50, 10, 40, 20, 30}) Insert(table, id);
    const std::int32_t indexId = table.IndexManager->IndexDefs.GetIndexDef(0)->ObjectId;
    vcl::TMemoryStream stream;
    table.SaveTableToStream(stream, acaZLIB, 1, 0, false);
    stream.SetPosition(0);
    TACRMemoryTableData& loaded = NewTarget();
    loaded.LoadTableFromStream(targetCursor, stream);
    ASSERT_EQ(loaded.IndexManager->IndexDefs.GetCount(), 1);
    EXPECT_EQ(loaded.IndexManager->IndexDefs.GetIndexDef(0)->ObjectId, indexId);

    std::vector<std::int32_t> ids;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(loaded.GetRecordBufferSize()));
    TACRNavigationInfo info;
    info.IndexID = indexId;
    info.FromFirst = true;
    info.GetRecordMode = grmNext;
    info.RecordBuffer = buffer.data();
    for (loaded.IndexManager->GetRecordBuffer(0, info); info.GetRecordResult == grrOK;
         loaded.IndexManager->GetRecordBuffer(0, info))
        ids.push_back(IdOf(loaded, buffer.data()));
    EXPECT_EQ(ids, (std::vector<std::int32_t>{10, 20, 30, 40, 50}));

    TACRMemoryTableData& empty = MakeTable("NoRows", false, 10, {"ID"});
    vcl::TMemoryStream none;
    empty.SaveTableToStream(none, acaNone, 0, 0, false);
    none.SetPosition(0);
    TACRMemoryTableData& loadedEmpty = NewTarget("Other");
    loadedEmpty.LoadTableFromStream(targetCursor, none);
    EXPECT_EQ(loadedEmpty.InternalGetRecordCount(), 0);
    ASSERT_EQ(loadedEmpty.IndexManager->IndexDefs.GetCount(), 1);
    TACRNavigationInfo first;
    first.IndexID = loadedEmpty.IndexManager->IndexDefs.GetIndexDef(0)->ObjectId;
    first.FromFirst = true;
    first.GetRecordMode = grmNext;
    first.RecordBuffer = buffer.data();
    loadedEmpty.IndexManager->GetRecordBuffer(0, first);
    EXPECT_NE(first.GetRecordResult, grrOK);
}

// Values written through the table's BLOB streams (zlib-compressed blocks) are stored by
// the in-memory table, travel through a saved stream and read back whole from the loaded
// table, as a dataset reads them.
TEST_F(StreamTest, BlobValuesWrittenThroughTheirStreamsReadBackAfterARoundTrip) {
    cursor.TableName = "Pictures";
    auto& table = *static_cast<TACRMemoryTableData*>(database.CreateTableData(cursor));
    TACRFieldDefs fields;
    memtest::AddTestFields(fields, true);
    fields.GetDef(2)->BLOBCompressionAlgorithm = acaZLIB;
    fields.GetDef(2)->BLOBCompressionMode = 6;
    TACRIndexDefs indexes;
    TACRConstraintDefs constraints;
    table.CreateTable(cursor, fields, indexes, constraints);
    AttachCursor(table);
    std::vector<std::string> values;
    for (int i = 0; i < 3; ++i) {
        std::string value;
        for (int n = 0; n < 2000 * (i + 1); ++n) value += static_cast<char>('a' + (n * 7 + i) % 26);
        values.push_back(value);
        std::memset(cursor.CurrentRecordBuffer, 0, static_cast<std::size_t>(cursor.RecordBufferSize));
        SetField(table, 0, &i, 4);
        {
            std::unique_ptr<TACRStream> blob(table.InternalCreateBlobStream(cursor, true, 2, bomWrite));
            blob->WriteBuffer(value.data(), static_cast<std::int32_t>(value.size()));
            table.WriteBLOBFieldToRecordBuffer(cursor, 2, *blob);
        }
        table.InsertRecord(cursor);
    }
    vcl::TMemoryStream stream;
    table.SaveTableToStream(stream, acaNone, 0, 0, false);
    stream.SetPosition(0);
    TACRMemoryTableData& loaded = NewTarget();
    loaded.LoadTableFromStream(targetCursor, stream);
    AttachCursor(loaded);
    for (int i = 0; i < 3; ++i) {
        std::memcpy(cursor.CurrentRecordBuffer, Records(loaded).SlotRecord(i), static_cast<std::size_t>(cursor.RecordBufferSize));
        std::unique_ptr<TACRStream> blob(loaded.InternalCreateBlobStream(cursor, false, 2, bomRead));
        std::string read(static_cast<std::size_t>(blob->Size()), '\0');
        blob->ReadBuffer(read.data(), static_cast<std::int32_t>(read.size()));
        EXPECT_EQ(read, values[static_cast<std::size_t>(i)]) << i;
    }
}

}  // namespace

namespace {

// A field whose storage type disagrees with its user type is refused when the table's
// definitions load, before any record is laid out by them.
TEST_F(StreamTest, AFieldWhoseTypesDisagreeIsRefused) {
    TACRMemoryTableData& table = MakeDeletedTable(false);
    vcl::TMemoryStream stream;
    table.SaveTableToStream(stream, acaNone, 0, 0, false);
    const std::vector<std::uint8_t> bytes = StreamBytes(stream);
    // The definition of NAME: its length byte and characters, its ObjectId, then the types.
    const std::vector<std::uint8_t> name{4, 'N', 'A', 'M', 'E'};
    const auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    ASSERT_NE(at, bytes.end());
    const std::size_t types = static_cast<std::size_t>(at - bytes.begin()) + name.size() + 4;
    ASSERT_EQ(bytes[types], bftVarchar);
    ASSERT_EQ(bytes[types + 1], aftString);
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {{bftSignedInt64, aftBoolean}, {bftVarchar, aftWideString}};
    for (const auto& [base, advanced] : cases) {
        std::vector<std::uint8_t> damaged = bytes;
        damaged[types] = base;
        damaged[types + 1] = advanced;
        vcl::TMemoryStream s;
        testsupport::FillStream(s, damaged);
        s.Seek(std::int64_t{0}, vcl::soBeginning);
        TACRMemoryTableData& loaded = NewTarget();
        EXPECT_EQ(testsupport::NativeErrorOf([&] { loaded.LoadTableFromStream(targetCursor, s); }), 10188)
            << static_cast<int>(base) << " " << static_cast<int>(advanced);
        if (target.GetTablesCount() == 1) loaded.DeleteTable(nullptr, false, false);
    }
}

}  // namespace
