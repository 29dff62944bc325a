// A table for the navigation and record-search tests: the test table over the memory page
// manager with the real B+-tree indexes, a record manager that also walks storage order
// (slot order), record updates and inserts that keep the cursor's bitmap as an engine does,
// and a plain model of the rows to check every answer against.
//
// The table: ID Integer (unique index "PK"), A Integer (may be null; index "IA" ascending
// and "IAD" descending), NAME String 10 (index "IN"). Rows are kept in the model in storage
// order (insertion order; slots are never reused).
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "VODBaseEngineBitmap.h"
#include "VODBaseEngineTestTable.h"
#include "VODExpressions.h"

namespace navtest {

using namespace tabletest;

// Walks the rows in slot order for grmNext / grmPrior, as a record manager walks storage.
class TOrderedRecordManager : public TTestRecordManager {
public:
    using TTestRecordManager::TTestRecordManager;

    void GetRecordBuffer(TACRNavigationInfo& Info) override {
        if (Info.GetRecordMode == grmCurrent) {
            TTestRecordManager::GetRecordBuffer(Info);
            return;
        }
        ++reads;
        const bool next = Info.GetRecordMode == grmNext;
        auto it = rows.end();
        if (next) {
            if (Info.FromFirst) it = rows.begin();
            else if (!Info.FromLast) it = rows.upper_bound(Info.RecordID.PageNo);
        } else if (!Info.FromFirst) {
            auto bound = Info.FromLast ? rows.end() : rows.lower_bound(Info.RecordID.PageNo);
            if (bound != rows.begin()) it = std::prev(bound);
        }
        if (it == rows.end()) {
            Info.GetRecordResult = next ? grrEOF : grrBOF;
            Info.FromLast = next;
            Info.FromFirst = !next;
            return;
        }
        std::memcpy(Info.RecordBuffer, it->second.data(), it->second.size());
        Info.RecordID = {it->first, 0};
        Info.FromFirst = Info.FromLast = false;
        Info.GetRecordResult = grrOK;
    }
    bool UpdateRecord(std::uint8_t* RecordBuffer, const TACRRecordID& RecordID, std::int32_t) override {
        auto it = rows.find(RecordID.PageNo);
        if (it == rows.end()) return false;
        it->second.assign(RecordBuffer, RecordBuffer + recordSize);
        return true;
    }
    std::int64_t GetApproximateRecNo(const TACRRecordID& RecordID, std::int32_t) override {
        return std::distance(rows.begin(), rows.lower_bound(RecordID.PageNo));
    }
};

// The test table with storage-order navigation, record numbers and bitmap upkeep.
class TNavTable : public TTestTableData {
public:
    using TTestTableData::TTestTableData;

    void CreateRecordManager(std::int32_t) override {
        RecordManager = std::make_unique<TOrderedRecordManager>(GetRecordBufferSize());
    }
    void InsertRecord(TACRCursor& Cursor) override {
        TACRCursorPosition* saved = Cursor.SavePosition();
        TTestTableData::InsertRecord(Cursor);
        try {
            UpdateRecordBitmapAfterInsertRecord(Cursor, *saved);
        } catch (...) {
            Cursor.FreePosition(saved);
            throw;
        }
        Cursor.FreePosition(saved);
    }
    void UpdateRecord(TACRCursor& Cursor) override {
        RecordManager->UpdateRecord(Cursor.CurrentRecordBuffer, Cursor.CurrentRecordId, SessionOf(Cursor));
        IndexManager->UpdateRecord(Cursor, Cursor.OldRecordBuffer);
        UpdateRecordBitmapAfterUpdateRecord(Cursor);
    }
    void InternalSetRecNo(TACRCursor& Cursor, std::int64_t RecNo) override {
        auto& rows = Records().rows;
        auto it = rows.begin();
        std::advance(it, RecNo - 1);
        Cursor.CurrentRecordId = {it->first, 0};
    }
    std::int64_t InternalGetRecNo(TACRCursor& Cursor) override {
        auto& rows = Records().rows;
        auto it = rows.find(Cursor.CurrentRecordId.PageNo);
        return it == rows.end() ? -1 : std::distance(rows.begin(), it) + 1;
    }
};

// One row of the model.
struct Row {
    std::int32_t Id;
    std::optional<std::int32_t> A;
    std::string Name;
};

// The orders a cursor can walk.
enum class Order { Storage, PK, IA, IAD, IN };

inline const char* OrderName(Order order) {
    switch (order) {
        case Order::Storage: return "storage";
        case Order::PK: return "PK";
        case Order::IA: return "IA";
        case Order::IAD: return "IAD";
        case Order::IN: return "IN";
    }
    return "?";
}

class TNavFixture {
public:
    // The table with the named ones of its four indexes.
    explicit TNavFixture(const std::vector<std::string>& IndexNames = {"PK", "IA", "IAD", "IN"}) {
        AddFields(fields, {{"ID", aftInteger, 0}, {"A", aftInteger, 0}, {"NAME", aftString, 10}});
        auto wanted = [&](const char* Name) {
            return std::find(IndexNames.begin(), IndexNames.end(), Name) != IndexNames.end();
        };
        if (wanted("PK")) AddIndexDef(indexes, "PK", {"ID"}, true, true);
        if (wanted("IA")) AddIndexDef(indexes, "IA", {"A"});
        if (wanted("IAD")) AddIndexDef(indexes, "IAD", {"A"})->GetIndexColumn(0).Descending = true;
        if (wanted("IN")) AddIndexDef(indexes, "IN", {"NAME"});
        table.CreateTable(cursor, fields, indexes, constraints);
        table.InitCursor(cursor);
        table.OpenTable(cursor);
        cursor.FieldDefs.Assign(table.FieldManager->FieldDefs);
        cursor.IndexDefs.Assign(table.IndexManager->IndexDefs);
        cursor.CurrentRecordBuffer = cursor.AllocateRecordBuffer();
        cursor.OldRecordBuffer = cursor.AllocateRecordBuffer();
        cursor.RecordBitmap = &bitmap;
        cursor.InternalFirst();
    }
    ~TNavFixture() {
        // The memory page manager refuses to die while index pages are still taken.
        try {
            table.DeleteAllIndexes(&cursor);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "dropping the indexes failed: " << error.what();
        }
        cursor.FreeRecordBuffer(cursor.CurrentRecordBuffer);
        cursor.FreeRecordBuffer(cursor.OldRecordBuffer);
        for (std::uint8_t*& key : keys) cursor.FreeRecordBuffer(key);
        table.CloseTable(cursor);
    }

    std::int32_t IndexId(const std::string& Name) const {
        const TACRIndexDef* def = table.IndexManager->IndexDefs.GetIndexDefByName(Name);
        return def != nullptr ? def->ObjectId : -1;
    }
    std::int32_t IndexOf(Order order) const {
        switch (order) {
            case Order::Storage: return -1;
            case Order::PK: return IndexId("PK");
            case Order::IA: return IndexId("IA");
            case Order::IAD: return IndexId("IAD");
            case Order::IN: return IndexId("IN");
        }
        return -1;
    }
    void Use(Order order) {
        cursor.CurrentIndexId = IndexOf(order);
        bitmap.SetActive(false);
        cursor.InternalFirst();
    }

    // Writes a row into Buffer.
    void Fill(std::uint8_t* Buffer, const Row& row) const {
        const TACRFieldDefs& defs = table.FieldManager->FieldDefs;
        std::memset(Buffer, 0, static_cast<std::size_t>(table.GetRecordBufferSize()));
        std::memcpy(Buffer + defs.GetDef(0)->MemoryOffset, &row.Id, 4);
        if (row.A) std::memcpy(Buffer + defs.GetDef(1)->MemoryOffset, &*row.A, 4);
        SetNullFlag(!row.A.has_value(), 1, Buffer);
        std::strncpy(reinterpret_cast<char*>(Buffer + defs.GetDef(2)->MemoryOffset), row.Name.c_str(), 10);
    }
    Row Read(const std::uint8_t* Buffer) const {
        const TACRFieldDefs& defs = table.FieldManager->FieldDefs;
        Row row{0, std::nullopt, ""};
        std::memcpy(&row.Id, Buffer + defs.GetDef(0)->MemoryOffset, 4);
        if (!CheckNullFlag(1, Buffer)) {
            std::int32_t a = 0;
            std::memcpy(&a, Buffer + defs.GetDef(1)->MemoryOffset, 4);
            row.A = a;
        }
        row.Name = reinterpret_cast<const char*>(Buffer + defs.GetDef(2)->MemoryOffset);
        return row;
    }
    std::int32_t CurrentId() const { return Read(cursor.CurrentRecordBuffer).Id; }

    // Stores a row through the table (as an engine's insert) and in the model.
    TACRRecordID Insert(const Row& row) {
        Fill(cursor.CurrentRecordBuffer, row);
        table.InsertRecord(cursor);
        model.push_back(row);
        ids.push_back(cursor.CurrentRecordId);
        return ids.back();
    }
    void InsertAll(const std::vector<Row>& rows) {
        for (const Row& row : rows) Insert(row);
        cursor.InternalFirst();
    }
    // Changes the stored row with ID Id to `row` through the table, the cursor standing on it.
    void Update(std::int32_t Id, const Row& row) {
        const std::size_t at = At(Id);
        cursor.CurrentRecordId = ids[at];
        cursor.IsBOF = cursor.IsEOF = false;
        Fill(cursor.OldRecordBuffer, model[at]);
        Fill(cursor.CurrentRecordBuffer, row);
        model[at] = row;
        table.UpdateRecord(cursor);
    }
    std::size_t At(std::int32_t Id) const {
        for (std::size_t i = 0; i < model.size(); ++i)
            if (model[i].Id == Id) return i;
        ADD_FAILURE() << "no row " << Id;
        return 0;
    }
    TACRRecordID RecordIdOf(std::int32_t Id) const { return ids[At(Id)]; }

    // A key buffer (a cursor record buffer) holding A = a, freed with the fixture.
    std::uint8_t* KeyA(std::optional<std::int32_t> a) {
        keys.push_back(cursor.AllocateRecordBuffer());
        Fill(keys.back(), Row{0, a, ""});
        return keys.back();
    }
    std::uint8_t* KeyName(const std::string& name) {
        keys.push_back(cursor.AllocateRecordBuffer());
        Fill(keys.back(), Row{0, std::nullopt, name});
        return keys.back();
    }

    // The model's IDs of the rows `pass` accepts, in the order `order` walks them. Records
    // with equal keys keep the order the B+-tree gave them (read straight from the index,
    // after checking that its keys ascend as the model says).
    std::vector<std::int32_t> Expected(Order order, const std::function<bool(const Row&)>& pass) {
        std::vector<std::int32_t> all;
        if (order == Order::Storage || order == Order::PK) {
            for (const Row& row : model) all.push_back(row.Id);
            if (order == Order::PK) std::sort(all.begin(), all.end());
        } else {
            all = IndexOrder(order);
        }
        std::vector<std::int32_t> out;
        for (std::int32_t id : all)
            if (pass(model[At(id)])) out.push_back(id);
        return out;
    }

    // Every record in the key order of the index, straight from the index; fails the test when
    // the keys do not ascend as the model orders them (nulls first, last under DESC) or a row
    // is missing.
    std::vector<std::int32_t> IndexOrder(Order order) {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(table.GetRecordBufferSize()));
        TACRNavigationInfo info;
        info.GetRecordMode = grmNext;
        info.IndexID = IndexOf(order);
        info.RecordBuffer = buffer.data();
        info.FromFirst = true;
        std::vector<std::int32_t> out;
        while (out.size() <= model.size()) {
            table.IndexManager->GetRecordBuffer(1, info);
            if (info.GetRecordResult != grrOK) break;
            out.push_back(Read(buffer.data()).Id);
        }
        EXPECT_EQ(out.size(), model.size()) << OrderName(order);
        auto notAfter = [&](const Row& x, const Row& y) {
            if (order == Order::IN) return x.Name <= y.Name;
            if (x.A == y.A) return true;
            const bool less = !x.A ? true : (!y.A ? false : *x.A < *y.A);
            return order == Order::IAD ? !less : less;
        };
        for (std::size_t i = 0; i + 1 < out.size(); ++i)
            EXPECT_TRUE(notAfter(model[At(out[i])], model[At(out[i + 1])]))
                << OrderName(order) << ": " << out[i] << " before " << out[i + 1];
        return out;
    }

    // The IDs the cursor walks from BOF forward (or from EOF backward) through the slot.
    std::vector<std::int32_t> Walk(bool Forward = true) {
        if (Forward) cursor.InternalFirst();
        else cursor.InternalLast();
        std::vector<std::int32_t> out;
        while (table.GetRecordBuffer(cursor, Forward ? grmNext : grmPrior) == grrOK) {
            out.push_back(CurrentId());
            if (out.size() > model.size() + 1) break;
        }
        if (!Forward) std::reverse(out.begin(), out.end());
        return out;
    }

    TTestDatabase database;
    TNavTable table{&database};
    TTestSession session{1};
    TTestCursor cursor{&session};
    TACRRecordBitmap bitmap{&table};
    TACRFieldDefs fields;
    TACRIndexDefs indexes;
    TACRConstraintDefs constraints;
    std::vector<Row> model;
    std::vector<TACRRecordID> ids;
    std::vector<std::uint8_t*> keys;
};

// Twelve rows in storage order: IDs out of order, duplicate and null A values, names that
// order differently from both.
inline std::vector<Row> SampleRows() {
    return {{7, 30, "KILO"},  {3, std::nullopt, "ALFA"}, {12, 10, "MIKE"}, {1, 20, "ECHO"},
            {9, 30, "BRAVO"}, {5, std::nullopt, "XRAY"}, {2, -5, "GOLF"},  {11, 20, "DELTA"},
            {4, 40, "ZULU"},  {8, 10, "HOTEL"},         {6, 0, "CHARLIE"}, {10, 25, "JULIET"}};
}

}  // namespace navtest
