// Sorting a temporary table's records into an index order: the records, read afterwards in
// record-number order, come in the order of the keys (NULL first, descending columns turned
// around, equal keys in insertion order), whether they lived in memory or in the spill file,
// and a record's BLOB value moves with it. A table with indexes and an order naming no field
// are refused, and the records stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "TestSupport.h"
#include "VODBaseEngineRecordBuffer.h"
#include "VODBaseEngineTestTable.h"
#include "VODConst.h"
#include "VODTempEngine.h"

using tabletest::TTestCursor;
using tabletest::TTestSession;
using testsupport::NativeErrorOf;

namespace {

constexpr std::int32_t kId = 0;
constexpr std::int32_t kGroup = 1;
constexpr std::int32_t kValue = 2;
constexpr std::int32_t kData = 3;

// One row: ID, G (NULL when empty), V.
struct Row {
    std::int32_t Id;
    std::optional<std::int32_t> Group;
    std::int32_t Value;
};

// A temporary table ID, G, V (integers) and DATA (a BLOB holding "row <ID>"), opened by one
// cursor; MemoryRecordLimit as the table's.
class SortTable {
public:
    SortTable(std::int64_t MemoryRecordLimit, bool WithIndex) {
        table = static_cast<TACRTemporaryTableData*>(database.CreateTableData(cursor));
        table->MemoryRecordLimit = MemoryRecordLimit;
        TACRFieldDefs fields;
        tabletest::AddFields(fields, {{"ID", aftInteger, 0}, {"G", aftInteger, 0}, {"V", aftInteger, 0},
                                      {"DATA", aftBlob, 0}});
        TACRFieldDef* blob = fields.GetDef(kData);
        blob->BLOBCompressionAlgorithm = acaZLIB;
        blob->BLOBCompressionMode = 1;
        blob->BLOBBlockSize = 4096;
        TACRIndexDefs indexes;
        if (WithIndex) tabletest::AddIndexDef(indexes, "BY_V", {"V"});
        TACRConstraintDefs constraints;
        table->CreateTable(cursor, fields, indexes, constraints);
        table->OpenTable(cursor);
        cursor.CurrentRecordBuffer = cursor.AllocateRecordBuffer();
    }
    ~SortTable() { cursor.FreeRecordBuffer(cursor.CurrentRecordBuffer); }

    void SetInt(std::int32_t FieldNo, std::int32_t Value) {
        std::memcpy(cursor.CurrentRecordBuffer + Field(FieldNo).MemoryOffset, &Value, 4);
        SetNullFlag(false, FieldNo, cursor.CurrentRecordBuffer);
    }
    std::int32_t GetInt(std::int32_t FieldNo) {
        std::int32_t value = 0;
        std::memcpy(&value, cursor.CurrentRecordBuffer + Field(FieldNo).MemoryOffset, 4);
        return value;
    }

    void Insert(const Row& R) {
        std::memset(cursor.CurrentRecordBuffer, 0, static_cast<std::size_t>(cursor.RecordBufferSize));
        SetInt(kId, R.Id);
        if (R.Group) SetInt(kGroup, *R.Group);
        else SetNullFlag(true, kGroup, cursor.CurrentRecordBuffer);
        SetInt(kValue, R.Value);
        SetNullFlag(true, kData, cursor.CurrentRecordBuffer);
        const std::string text = "row " + std::to_string(R.Id);
        std::unique_ptr<TACRStream> stream(table->InternalCreateBlobStream(cursor, true, kData, bomWrite));
        stream->Write(text.data(), static_cast<std::int32_t>(text.size()));
        table->WriteBLOBFieldToRecordBuffer(cursor, kData, *stream);
        table->InsertRecord(cursor);
    }

    // The rows in record-number order, each checked to carry its own BLOB value.
    std::vector<Row> Rows() {
        std::vector<Row> rows;
        auto& records = *table->TemporaryRecords();
        for (std::int64_t n = 0; n < records.GetRecordCount(); ++n) {
            EXPECT_TRUE(records.ReadRecord(cursor.CurrentRecordBuffer, n));
            cursor.CurrentRecordId = VODTempRecordIDOf(n);
            Row row{GetInt(kId), std::nullopt, GetInt(kValue)};
            if (!CheckNullFlag(kGroup, cursor.CurrentRecordBuffer)) row.Group = GetInt(kGroup);
            std::unique_ptr<TACRStream> stream(table->InternalCreateBlobStream(cursor, false, kData, bomRead));
            std::string text(static_cast<std::size_t>(stream->Size()), '\0');
            stream->Seek(std::int64_t{0}, vcl::soBeginning);
            if (!text.empty()) stream->Read(text.data(), static_cast<std::int32_t>(text.size()));
            EXPECT_EQ(text, "row " + std::to_string(row.Id));
            rows.push_back(row);
        }
        return rows;
    }

    const TACRFieldDef& Field(std::int32_t FieldNo) { return *table->FieldManager->FieldDefs.GetDef(FieldNo); }

    TACRTemporaryDatabaseData database;
    TTestSession session{1};
    TTestCursor cursor{&session};
    TACRTemporaryTableData* table = nullptr;
};

// An order over the named columns; those in Descending run from high to low.
std::unique_ptr<TACRIndexDef> Order(const std::vector<std::string>& Columns,
                                    const std::vector<std::string>& Descending = {}) {
    TACRIndexDefs defs;
    TACRIndexDef* def = tabletest::AddIndexDef(defs, "ORDER", Columns);
    for (std::int32_t i = 0; i < def->GetColumnCount(); ++i) {
        TACRIndexColumn& column = def->GetIndexColumn(i);
        column.Descending = std::find(Descending.begin(), Descending.end(), column.FieldName) != Descending.end();
    }
    auto order = std::make_unique<TACRIndexDef>();
    order->Assign(*def);
    return order;
}

// 60 rows: G cycles through 4 values with a NULL every fifth row, V through 7 (ties), IDs in
// a scrambled order.
std::vector<Row> TestRows() {
    std::vector<Row> rows;
    for (std::int32_t n = 0; n < 60; ++n) {
        Row row{(n * 37) % 61, std::nullopt, (n * 5) % 7};
        if (n % 5 != 0) row.Group = n % 4;
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::int32_t> Ids(const std::vector<Row>& Rows) {
    std::vector<std::int32_t> ids;
    for (const Row& row : Rows) ids.push_back(row.Id);
    return ids;
}

TEST(TempTableSort, RecordsFollowTheKeysInMemoryAndInTheSpillFile) {
    // G ascending (NULL first), then V descending; equal keys keep their insertion order.
    auto expected = TestRows();
    std::stable_sort(expected.begin(), expected.end(), [](const Row& a, const Row& b) {
        const auto ga = a.Group ? std::make_tuple(1, *a.Group) : std::make_tuple(0, 0);
        const auto gb = b.Group ? std::make_tuple(1, *b.Group) : std::make_tuple(0, 0);
        if (ga != gb) return ga < gb;
        return a.Value > b.Value;
    });
    for (const std::int64_t limit : {std::int64_t{-1}, std::int64_t{7}}) {
        SCOPED_TRACE(limit);
        SortTable t(limit, false);
        for (const Row& row : TestRows()) t.Insert(row);
        t.table->SortRecords(*Order({"G", "V"}, {"V"}));
        EXPECT_EQ(Ids(t.Rows()), Ids(expected));
        EXPECT_EQ(t.table->TemporaryRecords()->GetRecordCount(), 60);
        EXPECT_EQ(t.table->TemporaryRecords()->GetSpillFile() != nullptr, limit >= 0);
    }
}

TEST(TempTableSort, EqualKeysKeepTheirInsertionOrder) {
    SortTable t(3, false);
    for (const Row& row : TestRows()) t.Insert(row);
    t.table->SortRecords(*Order({"V"}));
    auto expected = TestRows();
    std::stable_sort(expected.begin(), expected.end(), [](const Row& a, const Row& b) { return a.Value < b.Value; });
    EXPECT_EQ(Ids(t.Rows()), Ids(expected));
}

TEST(TempTableSort, RefusalsLeaveTheRecordsAsTheyWere) {
    {
        SortTable t(-1, true);
        for (const Row& row : TestRows()) t.Insert(row);
        EXPECT_EQ(NativeErrorOf([&] { t.table->SortRecords(*Order({"V"})); }), 11301);
        EXPECT_EQ(Ids(t.Rows()), Ids(TestRows()));
    }
    SortTable t(5, false);
    for (const Row& row : TestRows()) t.Insert(row);
    EXPECT_EQ(NativeErrorOf([&] { t.table->SortRecords(*Order({"NOSUCH"})); }), 20043);
    EXPECT_EQ(Ids(t.Rows()), Ids(TestRows()));
}

TEST(TempTableSort, EmptyAndSingleRecordTablesStayAsTheyAre) {
    SortTable empty(-1, false);
    empty.table->SortRecords(*Order({"V"}));
    EXPECT_TRUE(empty.Rows().empty());
    SortTable one(-1, false);
    one.Insert({9, 1, 2});
    one.table->SortRecords(*Order({"V"}));
    EXPECT_EQ(Ids(one.Rows()), std::vector<std::int32_t>{9});
}

}  // namespace
