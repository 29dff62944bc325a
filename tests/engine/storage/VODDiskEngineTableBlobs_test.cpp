// BLOB values in record buffers through the table object: a value written through a
// stream is held in memory, compressed block by block in a form zlib itself reads back;
// stored with its record it reads back whole (also across several blocks and after the
// database is reopened); empty writes make the field null; read streams refuse changes;
// cancelling an insert frees exactly the unwritten values.
#include <zlib.h>

#include "VODDiskEngineTableTest.h"

using testsupport::NativeErrorOf;

namespace disktable {
namespace {

class BlobTest : public TDiskTableTest {
protected:
    // A table whose BLOB is compressed with zlib in blocks of 4096 bytes.
    TACRDiskTableData& OpenCompressed(TSession& Session, TCursor& Cursor) {
        TCursor& maker = NewCursor(Session, false, "PICTURES");
        TACRFieldDefs fields;
        Fields(fields);
        fields.GetDef(2)->BLOBCompressionAlgorithm = acaZLIB;
        fields.GetDef(2)->BLOBCompressionMode = 6;
        TACRIndexDefs indexes;
        AddIndex(indexes, "PK", "ID", true);
        TACRConstraintDefs constraints;
        TableFor(maker).CreateTable(maker, fields, indexes, constraints);
        return Open(Cursor);
    }
    static std::string Text(std::size_t Size) {
        std::string text;
        for (std::size_t i = 0; text.size() < Size; ++i) text += "QNH 1013 hPa, wind " + std::to_string(i % 360) + "/12 kt. ";
        text.resize(Size);
        return text;
    }
};

}  // namespace

TEST_F(BlobTest, ACompressedValueIsHeldInBlocksZlibReadsAndReadsBackWholeAfterReopening) {
    TSession& session = Connect();
    TCursor& cursor = NewCursor(session, false, "PICTURES");
    TACRDiskTableData& table = OpenCompressed(session, cursor);
    const std::string value = Text(10000);
    Fill(table, cursor, TRow{1, "CHART", value});

    // The value block in memory: block count, size, then the chain of 20-byte headers and
    // zlib data; zlib's own inflate reads every block.
    const TACRFieldDef& def = *table.FieldManager->FieldDefs.GetDef(2);
    ASSERT_TRUE(IsBLOBModified(cursor.CurrentRecordBuffer, def));
    const std::vector<std::uint8_t>& block = TACRBLOBValueRegistry::Find(VODGetBLOBHandle(cursor.CurrentRecordBuffer, def));
    std::int32_t blocks;
    std::int64_t size;
    std::memcpy(&blocks, block.data(), 4);
    std::memcpy(&size, block.data() + 4, 8);
    EXPECT_EQ(blocks, 3);
    EXPECT_EQ(size, 10000);
    std::string inflated;
    std::size_t at = VODBLOBValueHeadSize;
    for (std::int32_t b = 0; b < blocks; ++b) {
        TACRCompressedStreamBlockHeader header;
        ASSERT_LE(at + sizeof header, block.size());
        std::memcpy(&header, block.data() + at, sizeof header);
        ASSERT_LE(at + sizeof header + static_cast<std::size_t>(header.CompressedSize), block.size());
        std::vector<Bytef> out(static_cast<std::size_t>(header.UncompressedSize));
        uLongf outSize = out.size();
        ASSERT_EQ(::uncompress(out.data(), &outSize, block.data() + at + sizeof header,
                               static_cast<uLong>(header.CompressedSize)),
                  Z_OK);
        inflated.append(reinterpret_cast<const char*>(out.data()), outSize);
        at += sizeof header + static_cast<std::size_t>(header.CompressedSize);
    }
    EXPECT_EQ(at, block.size());
    EXPECT_EQ(inflated, value);

    table.InsertRecord(cursor);
    EXPECT_FALSE(IsBLOBModified(cursor.CurrentRecordBuffer, def)) << "the stored value is referenced";
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), 0u);
    EXPECT_EQ(Current(table, cursor).Data, value);
    table.CloseTable(cursor);

    database_->DisconnectSession(session);
    sessions_.clear();
    cursors_.clear();
    database_.reset();
    TSession& reader = Connect();
    TCursor& again = NewCursor(reader, false, "PICTURES");
    TACRDiskTableData& reopened = Open(again);
    const std::vector<TRow> rows = Walk(reopened, again, "PK", true);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Data, value);
}

TEST_F(BlobTest, EmptyWritesNullReadsAndReadOnlyStreamsBehaveAsValuesShould) {
    TSession& session = Connect();
    CreateFlights(session);
    TCursor& cursor = NewCursor(session);
    TACRDiskTableData& table = Open(cursor);
    Fill(table, cursor, TRow{1, "ONE", "held"});
    const TACRFieldDef& def = *table.FieldManager->FieldDefs.GetDef(2);
    ASSERT_EQ(TACRBLOBValueRegistry::Count(), 1u);

    // An empty write frees the held value and leaves the field null.
    {
        std::unique_ptr<TACRStream> empty(table.InternalCreateBlobStream(cursor, true, 2, bomWrite));
        empty->Modified = true;
        table.WriteBLOBFieldToRecordBuffer(cursor, 2, *empty);
    }
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), 0u);
    EXPECT_TRUE(CheckNullFlag(2, cursor.CurrentRecordBuffer));
    // A null field reads as an empty stream, as a write stream would start.
    std::unique_ptr<TACRStream> nothing(table.InternalCreateBlobStream(cursor, false, 2, bomRead));
    EXPECT_EQ(nothing->Size(), 0);
    EXPECT_EQ(NativeErrorOf([&] { nothing->WriteBuffer("x", 1); }), 10115);
    EXPECT_EQ(NativeErrorOf([&] { nothing->SetSize(std::int64_t{4}); }), 10116);
    // An unmodified stream writes nothing back.
    {
        std::unique_ptr<TACRStream> untouched(table.InternalCreateBlobStream(cursor, true, 2, bomReadWrite));
        table.WriteBLOBFieldToRecordBuffer(cursor, 2, *untouched);
    }
    EXPECT_TRUE(CheckNullFlag(2, cursor.CurrentRecordBuffer));

    // A stored value read for changing: the new value is held, the stored one stays until
    // the record is stored again.
    Fill(table, cursor, TRow{2, "TWO", "stored"});
    table.InsertRecord(cursor);
    const TACRRecordID stored = cursor.CurrentRecordId;
    {
        std::unique_ptr<TACRStream> stream(table.InternalCreateBlobStream(cursor, true, 2, bomReadWrite));
        EXPECT_EQ(stream->Size(), 6);
        stream->Seek(std::int64_t{0}, vcl::soEnd);
        stream->WriteBuffer(" and more", 9);
        table.WriteBLOBFieldToRecordBuffer(cursor, 2, *stream);
    }
    EXPECT_TRUE(IsBLOBModified(cursor.CurrentRecordBuffer, def));
    table.EditRecord(cursor);
    table.UpdateRecord(cursor);
    ASSERT_TRUE(Read(table, cursor, stored));
    EXPECT_EQ(Current(table, cursor).Data, "stored and more");
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), 0u);
}

TEST_F(BlobTest, CancellingAnInsertFreesEveryUnwrittenValueAndNothingElse) {
    TSession& session = Connect();
    CreateFlights(session);
    TCursor& cursor = NewCursor(session);
    TACRDiskTableData& table = Open(cursor);
    TCursor& other = NewCursor(session);
    Open(other);
    Fill(table, other, TRow{9, "KEEP", "another cursor's value"});
    Fill(table, cursor, TRow{1, "DROP", "unwritten"});
    ASSERT_EQ(TACRBLOBValueRegistry::Count(), 2u);
    table.CancelRecord(cursor, true);
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), 1u);
    EXPECT_TRUE(CheckNullFlag(2, cursor.CurrentRecordBuffer));
    EXPECT_EQ(Current(table, other).Data, "another cursor's value");
    table.CancelRecord(other, true);
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), 0u);
}

}  // namespace disktable
