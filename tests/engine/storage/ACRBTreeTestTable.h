// Shared by the B+-tree test programs: a table held in memory that is the index context
// (its indexes live on a memory page manager or on the disk page manager of a new database
// file), a cursor over its rows, a session, index definitions, walks in key order and the
// randomized run of inserts and deletes checked against std::sort.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ACRBTree.h"
#include "TestFakes.h"
#include "TestSupport.h"
#include "VODCursor.h"
#include "VODDiskEngine.h"
#include "VODPage.h"
#include "VODSession.h"
namespace btreetest {

inline constexpr std::int32_t Session = 1;

class TTestSession : public testfakes::TUnusedSession {
public:
    TTestSession() { SessionId = Session; }
};

class TTestTable;

// A cursor over the rows of a test table: steps forward from before the first row; the
// record ID of row n is (n, 0).
class TTableCursor : public testfakes::TUnusedCursor {
public:
    explicit TTableCursor(TTestTable& table);

    std::uint8_t GetRecordBuffer(TACRGetRecordMode GetRecordMode) override;
    bool IsTemporaryTable() override { return false; }
    bool IsMemoryTable() override { return true; }

    TTestTable& table;
    std::int64_t current = -1;
};

// A table held in memory with its field definitions and the memory page manager its indexes
// live on; it is the indexes' context.
class TTestTable : public TACRIndexContext {
public:
    struct Field {
        const char* Name;
        TACRAdvancedFieldType Type;
        std::int32_t Size;
    };

    // A table whose indexes live on the memory page manager, or with `onDisk` on the disk
    // page manager of a new database file with 4096-byte pages.
    explicit TTestTable(const std::vector<Field>& list, bool onDisk = false)
        : pageStore(MakePageStore(onDisk, filePath)), pages(*pageStore), cursor(*this) {
        for (const Field& f : list) {
            TACRFieldDef* def = fields.AddCreated();
            def->Name = f.Name;
            def->SetFieldDefDataType(f.Type, f.Size);
        }
        fields.RecalcFieldOffsets();
        cursor.Session = &session;
    }
    // The memory page manager refuses to die with pages allocated: release what is left.
    ~TTestTable() override {
        pages.ApplyChanges(Session);
        if (auto* memory = dynamic_cast<TACRMemoryPageManager*>(&pages)) {
            for (std::int32_t n = 0; n < memory->GetSlotCount(); ++n)
                if (memory->IsPageAllocated(n)) memory->RemovePage(Session, n);
            memory->ApplyChanges(Session);
        }
        pageStore.reset();
        if (!filePath.empty()) std::remove(filePath.c_str());
    }

    static std::unique_ptr<TACRPageManager> MakePageStore(bool onDisk, std::string& path) {
        if (!onDisk) return std::make_unique<TACRMemoryPageManager>();
        char name[] = "/tmp/orvale_btree_testXXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path = name;
        auto disk = std::make_unique<TACRDiskPageManager>(TACRLockParams{});
        disk->CreateAndOpenDatabase(path, u"", 4096, 8);
        return disk;
    }

    TACRPageManager& GetIndexPageManager() override { return pages; }
    TACRFieldDefs* GetTableFieldDefs() override { return withFields ? &fields : nullptr; }
    void ReadRecord(TACRNavigationInfo& Info) override {
        EXPECT_EQ(Info.GetRecordMode, grmCurrent);
        const auto& row = rows.at(static_cast<std::size_t>(Info.RecordID.PageNo));
        std::memcpy(Info.RecordBuffer, row.data(), row.size());
        Info.GetRecordResult = grrOK;
    }
    bool IsSynchronizationRequired(std::uint32_t) override { return false; }
    // What a table answers while its session holds (or not) a lock that keeps other writers
    // out; tests set it.
    std::uint64_t GetWriteLockToken(std::int32_t) override { return writeLockToken; }
    std::unique_ptr<TACRCursor> OpenTableCursor(TACRCursor& Cursor) override {
        EXPECT_EQ(Cursor.Session, &session);
        return std::make_unique<TTableCursor>(*this);
    }

    std::int32_t RecordSize() const { return fields.GetMemoryRecordBufferSize(); }
    // A new row; null fields where the value is missing.
    std::int32_t AddRow() {
        rows.emplace_back(static_cast<std::size_t>(RecordSize()), 0);
        for (std::int32_t i = 0; i < fields.GetCount(); ++i) SetNullFlag(true, i, rows.back().data());
        return static_cast<std::int32_t>(rows.size()) - 1;
    }
    void SetInt(std::int32_t row, std::int32_t field, std::int32_t value) {
        std::uint8_t* r = rows[static_cast<std::size_t>(row)].data();
        SetNullFlag(false, field, r);
        std::memcpy(r + fields.GetDef(field)->MemoryOffset, &value, 4);
    }
    void SetText(std::int32_t row, std::int32_t field, const std::string& text) {
        std::uint8_t* r = rows[static_cast<std::size_t>(row)].data();
        const TACRFieldDef* def = fields.GetDef(field);
        SetNullFlag(false, field, r);
        std::memset(r + def->MemoryOffset, 0, static_cast<std::size_t>(def->MemorySize));
        std::memcpy(r + def->MemoryOffset, text.data(), std::min<std::size_t>(text.size(), def->MemorySize - 1));
    }
    void SetNull(std::int32_t row, std::int32_t field) { SetNullFlag(true, field, rows[static_cast<std::size_t>(row)].data()); }
    TACRCursor& At(std::int32_t row) {
        cursor.CurrentRecordBuffer = rows[static_cast<std::size_t>(row)].data();
        cursor.CurrentRecordId = {row, 0};
        return cursor;
    }

    std::string filePath;
    std::unique_ptr<TACRPageManager> pageStore;
    TACRPageManager& pages;
    TACRFieldDefs fields;
    std::vector<std::vector<std::uint8_t>> rows;
    TTestSession session;
    TTableCursor cursor;
    bool withFields = true;
    std::uint64_t writeLockToken = 0;
};

inline TTableCursor::TTableCursor(TTestTable& table) : table(table) {
    Session = &table.session;
    RecordBufferSize = table.RecordSize();
    IsOpened = true;
}

inline std::uint8_t TTableCursor::GetRecordBuffer(TACRGetRecordMode GetRecordMode) {
    if (GetRecordMode != grmNext) Unused("GetRecordBuffer (other than grmNext)");
    if (current + 1 >= static_cast<std::int64_t>(table.rows.size())) return grrEOF;
    ++current;
    CurrentRecordId = {static_cast<std::int32_t>(current), 0};
    const auto& row = table.rows[static_cast<std::size_t>(current)];
    std::memcpy(CurrentRecordBuffer, row.data(), row.size());
    return grrOK;
}

struct Column {
    const char* Name;
    bool Descending = false;
    bool CaseInsensitive = false;
};

inline std::unique_ptr<TACRIndexDef> NewDef(const std::vector<Column>& columns, bool unique = false) {
    auto def = std::make_unique<TACRIndexDef>();
    def->Name = "IDX";
    def->Unique = unique;
    def->SetColumnCount(static_cast<std::int32_t>(columns.size()));
    for (std::size_t i = 0; i < columns.size(); ++i) {
        TACRIndexColumn& c = def->GetIndexColumn(static_cast<std::int32_t>(i));
        c.FieldName = columns[i].Name;
        c.Descending = columns[i].Descending;
        c.CaseInsensitive = columns[i].CaseInsensitive;
    }
    return def;
}


inline std::unique_ptr<TACRBTreeIndex> OpenIndex(TTestTable& table, const std::vector<Column>& columns, bool unique = false) {
    auto index = std::make_unique<TACRBTreeIndex>(&table);
    index->OpenIndex(*NewDef(columns, unique));
    return index;
}

// The record IDs (row numbers) in key order, walking forward from the first position.
inline std::vector<std::int32_t> ForwardRows(TACRBTreeIndex& index) {
    std::vector<std::int32_t> rows;
    TACRKeyPath path;
    for (bool ok = index.GetFirstPosition(Session, path); ok; ok = index.GetNextPosition(Session, path))
        rows.push_back(index.GetRecordID(Session, path).PageNo);
    return rows;
}

inline std::vector<std::int32_t> BackwardRows(TACRBTreeIndex& index) {
    std::vector<std::int32_t> rows;
    TACRKeyPath path;
    for (bool ok = index.GetLastPosition(Session, path); ok; ok = index.GetPriorPosition(Session, path))
        rows.push_back(index.GetRecordID(Session, path).PageNo);
    std::reverse(rows.begin(), rows.end());
    return rows;
}

// Inserts and deletes with duplicates and nulls on (A ascending, B descending); A is a wide
// text column (textSize) so that nodes hold few entries and the tree is at least minDepth
// levels deep, which makes merges cross parents. The size swings between largest and a
// twelfth of it. After every 1,000 operations the whole tree is
// checked, the forward walk must equal std::sort by the same comparator, and the backward
// walk must agree with it.
inline void RunRandomized(bool onDisk, std::int32_t textSize, std::int32_t operations, std::int32_t largest,
                          std::int32_t minDepth) {
    TTestTable table({{"A", aftString, textSize}, {"B", aftInteger, 0}}, onDisk);
    auto index = OpenIndex(table, {{"A"}, {"B", true}});
    const TACRBTreeKeyRef& keyRef = index->KeyRef;
    static const char* words[] = {"alpha", "Bravo", "charlie", "delta", "Echo", "foxtrot", "golf", "hotel",
                                  "india", "Juliett", "kilo", "lima", "mike", "November", "oscar", "papa"};
    std::mt19937 random(20240521);
    std::vector<std::int32_t> live;  // rows in the index
    std::vector<std::vector<std::uint8_t>> keys;  // the key of every row
    auto keyOf = [&](std::int32_t row) -> const std::vector<std::uint8_t>& { return keys[static_cast<std::size_t>(row)]; };
    std::int32_t checks = 0, depth = 0;
    for (std::int32_t op = 1; op <= operations; ++op) {
        // The target size swings between 300 and 4,000 entries, so the tree grows and shrinks.
        const std::int32_t phase = (op / (operations / 8)) % 2;
        const std::int32_t target = phase == 0 ? largest : largest / 12;
        const bool insert = live.empty() || static_cast<std::int32_t>(random() % 1000) <
                                                (static_cast<std::int32_t>(live.size()) < target ? 700 : 300);
        if (insert) {
            const std::int32_t row = table.AddRow();
            if (random() % 10 != 0) table.SetText(row, 0, words[random() % 16]);
            if (random() % 10 != 0) table.SetInt(row, 1, static_cast<std::int32_t>(random() % 40) - 5);
            index->InsertRecord(table.At(row));
            live.push_back(row);
            keys.emplace_back(static_cast<std::size_t>(keyRef.KeySize));
            keyRef.MakeKeyFromRecordBuffer(table.rows.back().data(), keys.back().data());
        } else {
            const std::size_t at = random() % live.size();
            index->DeleteRecord(table.At(live[at]));
            live[at] = live.back();
            live.pop_back();
        }
        if (op % 1000 != 0) continue;
        ++checks;
        index->CheckIntegrity(Session);
        const std::vector<std::int32_t> forward = ForwardRows(*index);
        ASSERT_EQ(forward.size(), live.size()) << "after " << op << " operations";
        // Keys in walk order equal the sorted keys; the entries are exactly the live rows.
        std::vector<std::int32_t> expected = live;
        std::sort(expected.begin(), expected.end(), [&](std::int32_t a, std::int32_t b) {
            return keyRef.CompareKeys(keyOf(a).data(), keyOf(b).data()) < 0;
        });
        for (std::size_t i = 0; i < forward.size(); ++i)
            ASSERT_EQ(keyRef.CompareKeys(keyOf(forward[i]).data(), keyOf(expected[i]).data()), 0)
                << "at " << i << ", op " << op;
        std::vector<std::int32_t> a = forward, b = live;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        ASSERT_EQ(a, b);
        ASSERT_EQ(BackwardRows(*index), forward);
        TACRKeyPath path;
        if (index->GetFirstPosition(Session, path)) depth = std::max(depth, path.ItemCount);
        table.pages.ApplyChanges(Session);
    }
    EXPECT_EQ(checks, operations / 1000);
    EXPECT_GE(depth, minDepth) << "merges must have crossed parents";
}

}  // namespace btreetest
