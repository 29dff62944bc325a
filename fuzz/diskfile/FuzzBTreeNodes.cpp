// libFuzzer entry point over the nodes of a B+-tree index: for every input a small valid
// index (two columns, duplicate keys, several levels of 256-byte nodes) is built on a memory
// page manager, the input's bytes are written into its node pages (FuzzNodesInput.h), and the
// index is reopened over them, possibly at a wrong root. Then every reader runs on the damaged
// tree: the integrity check, first/last positions and whole walks both ways, navigation with
// record reads, key search for a record, record numbers both ways with and without a
// visibility bitmap, DISTINCT, range estimates and range scans both ways; then entries are
// deleted and inserted through the damaged nodes and the index is dropped.
// Whatever the bytes, every refusal must be an EACRException: no crash, no sanitizer report,
// no endless walk, and every page taken is given back (the change set applies afterwards).
// A fault the index lets through stops the fuzzer with a message on stderr.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ACRBTree.h"
#include "FuzzNodesInput.h"
#include "VODCursor.h"
#include "VODExcept.h"
#include "VODPage.h"

namespace {

constexpr std::int32_t kSession = 1;

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "B+-tree node fuzzer: %s\n", what);
    std::abort();
}

// A memory page manager with small pages, so that a few hundred keys make a deep tree.
class TSmallPageManager : public TACRMemoryPageManager {
public:
    TSmallPageManager() {
        PageSize = kNodesPageSize;
        PageDataSize = kNodesPageSize;
    }
};

// The index context: rows held in memory, A integer and B a 12-character text.
class TNodesTable : public TACRIndexContext {
public:
    TNodesTable() {
        TACRFieldDef* a = fields.AddCreated();
        a->Name = "A";
        a->SetFieldDefDataType(aftInteger, 0);
        TACRFieldDef* b = fields.AddCreated();
        b->Name = "B";
        b->SetFieldDefDataType(aftString, 12);
        fields.RecalcFieldOffsets();
    }
    // The page manager raises when it dies with pages allocated; the fuzzer releases them
    // all first, so a raise here is a fault and ends the program.
    ~TNodesTable() noexcept override {}

    TACRPageManager& GetIndexPageManager() override { return pages; }
    TACRFieldDefs* GetTableFieldDefs() override { return &fields; }
    // A record ID read from a damaged leaf may name no row: reported as an error result.
    void ReadRecord(TACRNavigationInfo& Info) override {
        const std::int32_t row = Info.RecordID.PageNo;
        if (row < 0 || row >= static_cast<std::int32_t>(rows.size()) || Info.RecordBuffer == nullptr) {
            Info.GetRecordResult = grrError;
            return;
        }
        std::memcpy(Info.RecordBuffer, rows[static_cast<std::size_t>(row)].data(), rows[static_cast<std::size_t>(row)].size());
        Info.GetRecordResult = grrOK;
    }
    bool IsSynchronizationRequired(std::uint32_t) override { return false; }
    std::unique_ptr<TACRCursor> OpenTableCursor(TACRCursor&) override { Fault("a table cursor was asked for"); }

    std::int32_t RecordSize() const { return fields.GetMemoryRecordBufferSize(); }
    // Row n: A = n * 7 mod 61 (duplicates), B a word chosen by n, null for every ninth row.
    std::int32_t AddRow(std::int32_t n) {
        static const char* words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf"};
        rows.emplace_back(static_cast<std::size_t>(RecordSize()), 0);
        std::uint8_t* r = rows.back().data();
        const std::int32_t a = (n * 7) % 61;
        SetNullFlag(false, 0, r);
        std::memcpy(r + fields.GetDef(0)->MemoryOffset, &a, 4);
        if (n % 9 == 0) {
            SetNullFlag(true, 1, r);
        } else {
            SetNullFlag(false, 1, r);
            std::strncpy(reinterpret_cast<char*>(r + fields.GetDef(1)->MemoryOffset), words[n % 7], 12);
        }
        return static_cast<std::int32_t>(rows.size()) - 1;
    }

    TSmallPageManager pages;
    TACRFieldDefs fields;
    std::vector<std::vector<std::uint8_t>> rows;
};

class TSetBitmap : public TACRVisibleRecords {
public:
    bool IsActive() const override { return true; }
    bool IsRecordVisible(const TACRRecordID& id) const override { return visible.count(id.PageNo) > 0; }
    void HideRecord(const TACRRecordID& id) override { visible.erase(id.PageNo); }
    std::set<std::int32_t> visible;
};

// A scan condition on column A over a record buffer of the table.
struct TCondition {
    TCondition(TNodesTable& table, TACRSearchCondition kind, std::int32_t value)
        : buffer(static_cast<std::size_t>(table.RecordSize()), 0) {
        SetNullFlag(false, 0, buffer.data());
        std::memcpy(buffer.data() + table.fields.GetDef(0)->MemoryOffset, &value, 4);
        c.Condition = kind;
        c.KeyBuffer = buffer.data();
        c.KeyFieldCount = 1;
    }
    std::vector<std::uint8_t> buffer;
    TACRScanSearchCondition c;
};

template <class Step>
void Try(Step&& step) {
    try {
        step();
    } catch (const EACRException&) {
    }
}

std::unique_ptr<TACRIndexDef> NodesIndexDef() {
    auto def = std::make_unique<TACRIndexDef>();
    def->Name = "IDX";
    def->SetColumnCount(2);
    def->GetIndexColumn(0).FieldName = "A";
    def->GetIndexColumn(1).FieldName = "B";
    def->GetIndexColumn(1).Descending = true;
    def->GetIndexColumn(1).CaseInsensitive = true;
    return def;
}

// Inserts a row's entry (or deletes it) with the key its record buffer makes.
void ChangeEntry(TACRBTreeIndex& index, TNodesTable& table, std::int32_t row, bool insert) {
    std::vector<std::uint8_t> key(static_cast<std::size_t>(index.KeyRef.KeySize));
    index.KeyRef.MakeKeyFromRecordBuffer(table.rows[static_cast<std::size_t>(row)].data(), key.data());
    if (insert)
        index.InsertEntry(kSession, key.data(), TACRRecordID{row, 0});
    else
        index.DeleteEntry(kSession, key.data(), TACRRecordID{row, 0});
}

// Runs every reader and change on the index; `stepLimit` bounds each walk, since no walk
// over a tree of that many pages can be longer.
void Exercise(TACRBTreeIndex& index, TNodesTable& table, std::int64_t stepLimit) {
    Try([&] { index.CheckIntegrity(kSession); });
    for (const bool forward : {true, false}) {
        Try([&] {
            TACRKeyPath path;
            std::int64_t steps = 0;
            bool ok = forward ? index.GetFirstPosition(kSession, path) : index.GetLastPosition(kSession, path);
            for (; ok; ok = forward ? index.GetNextPosition(kSession, path) : index.GetPriorPosition(kSession, path)) {
                index.GetRecordID(kSession, path);
                path.GetApproxRecNoInPercents();
                if (++steps > stepLimit) Fault("a position walk does not end");
            }
        });
        Try([&] {
            std::vector<std::uint8_t> buffer(static_cast<std::size_t>(table.RecordSize()));
            TACRNavigationInfo info;
            info.SessionID = kSession;
            info.RecordBuffer = buffer.data();
            info.GetRecordMode = forward ? grmNext : grmPrior;
            info.FromFirst = forward;
            info.FromLast = !forward;
            for (std::int64_t steps = 0;; ++steps) {
                index.GetRecordBuffer(kSession, info);
                if (info.GetRecordResult != grrOK) break;
                info.FromFirst = info.FromLast = false;
                if (steps > stepLimit) Fault("a record navigation does not end");
            }
        });
    }
    std::int64_t count = 0;
    Try([&] { count = index.GetEntryCount(kSession); });
    for (const std::int64_t recNo : {std::int64_t{1}, count / 2 + 1, count, count + 1})
        Try([&] { index.GetRecordIDByRecNo(kSession, recNo, nullptr); });
    TSetBitmap bitmap;
    for (std::int32_t row = 0; row < static_cast<std::int32_t>(table.rows.size()); row += 2) bitmap.visible.insert(row);
    Try([&] { index.GetRecordIDByRecNo(kSession, 7, &bitmap); });
    for (const std::int32_t row : {0, 5, 150, kNodesRowCount - 1}) {
        const std::uint8_t* buffer = table.rows[static_cast<std::size_t>(row)].data();
        Try([&] { index.GetRecNoByRecordID(kSession, {row, 0}, buffer, nullptr); });
        Try([&] { index.GetRecNoByRecordID(kSession, {row, 0}, buffer, &bitmap); });
        Try([&] { index.CanInsertRecord(kSession, buffer); });
    }
    Try([&] {
        void* first = index.CreateIndexPosition();
        void* second = index.CreateIndexPosition();
        try {
            const bool a = index.GetIndexPosition(kSession, {3, 0}, table.rows[3].data(), first);
            const bool b = index.GetIndexPosition(kSession, {200, 0}, table.rows[200].data(), second);
            if (a && b) index.CompareRecordPositionsInIndex(first, second);
        } catch (...) {
            index.FreeIndexPosition(first);
            index.FreeIndexPosition(second);
            throw;
        }
        index.FreeIndexPosition(first);
        index.FreeIndexPosition(second);
    });
    Try([&] { index.ApplyDistinctToRecordBitmap(kSession, &bitmap); });
    TCondition from(table, scGreaterEqual, 10), to(table, scLowerEqual, 40), equal(table, scEqual, 21);
    Try([&] { index.GetApproxRangeRecordCount(kSession, kNodesRowCount, from.c, to.c); });
    for (const bool forward : {true, false}) {
        for (const TCondition* end : {&to, &equal}) {
            Try([&] {
                void* info = index.CreateSearchInfo();
                TACRRecordID id{-1, 0};
                std::int64_t steps = 0;
                try {
                    const TACRScanSearchCondition* start = end == &equal ? &equal.c : &from.c;
                    for (bool ok = index.FindRecord(kSession, true, forward, start, &end->c, nullptr, id, info); ok;
                         ok = index.FindRecord(kSession, false, forward, start, &end->c, nullptr, id, info))
                        if (++steps > stepLimit) Fault("a range scan does not end");
                } catch (...) {
                    index.FreeSearchInfo(info);
                    throw;
                }
                index.FreeSearchInfo(info);
            });
        }
    }
    // Changes through the damaged nodes: some entries go, new ones come.
    for (std::int32_t row = 0; row < 24; ++row) Try([&] { ChangeEntry(index, table, row * 11, false); });
    for (std::int32_t n = 0; n < 24; ++n) {
        const std::int32_t row = table.AddRow(kNodesRowCount + n * 5);
        Try([&] { ChangeEntry(index, table, row, true); });
    }
    Try([&] { index.CheckIntegrity(kSession); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    TNodesTable table;
    std::vector<std::int32_t> allocated;
    {
        TACRBTreeIndex builder(&table);
        builder.OpenIndex(*NodesIndexDef());
        for (std::int32_t n = 0; n < kNodesRowCount; ++n) ChangeEntry(builder, table, table.AddRow(n), true);
        table.pages.ApplyChanges(kSession);
        const std::int32_t root = builder.GetRootPageNo();
        for (std::int32_t n = 0; n < table.pages.GetSlotCount(); ++n)
            if (table.pages.IsPageAllocated(n)) allocated.push_back(n);

        TACRIndexDef def;
        def.Assign(*builder.IndexDef);
        def.RootPageNo = data[0] < kNodesOwnRoot ? root : static_cast<std::int32_t>(data[0] - kNodesOwnRoot) - 2;
        for (std::size_t at = 1; at + 3 <= size; at += 3) {
            const std::int32_t pageNo = allocated[data[at] % allocated.size()];
            table.pages.GetSlot(pageNo)[data[at + 1] % kNodesPageSize] = data[at + 2];
        }

        TACRBTreeIndex index(&table);
        try {
            index.OpenIndex(def);
            Exercise(index, table, static_cast<std::int64_t>(allocated.size() + 64) * kNodesPageSize);
            Try([&] { index.DropIndex(kSession); });
        } catch (const EACRException&) {
        }
        index.ClearIndexCache(-1);
    }
    // Every page the index took must have been given back: the changes apply.
    try {
        table.pages.ApplyChanges(kSession);
    } catch (const EACRException& e) {
        std::fprintf(stderr, "%d %s\n", e.NativeError, e.Message.c_str());
        Fault("the changes made through a damaged tree do not apply");
    }
    // The memory page manager refuses to die with pages allocated.
    for (std::int32_t n = 0; n < table.pages.GetSlotCount(); ++n)
        if (table.pages.IsPageAllocated(n)) table.pages.RemovePage(kSession, n);
    table.pages.ApplyChanges(kSession);
    return 0;
}
