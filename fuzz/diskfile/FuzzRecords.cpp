// libFuzzer entry point over the record and value pages of disk tables: for every input the
// same two small tables are built on a fresh database file and applied (FuzzRecordsInput.h),
// the input's bytes are written through the page cache into their row, value and page-map
// pages and applied, and fresh record managers read the damaged tables: walks first to last
// and back with every value read, every record loaded, record numbers both ways, then a
// varchar update, a delete and an add, and the changes applied.
// Whatever the bytes, every refusal must be an EACRException: no crash, no sanitizer report,
// no endless walk. A fault the record code lets through stops the fuzzer with a message on
// stderr.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzRecordsInput.h"
#include "VODBaseEngineRecordBuffer.h"
#include "VODDiskEngine.h"
#include "VODDiskEngineRecords.h"
#include "VODExcept.h"
#include "VODPage.h"
#include "VODRecordBuffer.h"

namespace {

constexpr std::int32_t kSession = 1;

[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "record page fuzzer: %s\n", what);
    std::abort();
}

template <class Step>
void Try(Step&& step) {
    try {
        step();
    } catch (const EACRException&) {
    }
}

// One table: its fields, page-map file and record manager over the shared page manager.
struct TTable {
    TTable(TACRDiskPageManager& manager, std::int32_t id, const char* name) {
        context.PageManager = &manager;
        context.TableID = id;
        context.TableName = name;
    }
    void AddField(TACRBaseFieldType type, std::int32_t size) {
        TACRFieldDef* f = fields.AddCreated();
        f->Name = "F" + std::to_string(fields.GetCount());
        f->SetFieldDefDataType(type, size);
    }
    void Open() {
        fields.RecalcFieldOffsets();
        records = std::make_unique<TACRDiskRecordManager>(context, fields, mapFirst);
        records->ReadTablePFSMapFile(kSession);
        buffer.assign(static_cast<std::size_t>(fields.GetMemoryRecordBufferSize()), 0);
    }
    // Row n: the fixed field holds n in every byte, the varchar (if any) `text`.
    std::uint8_t* Row(std::int32_t n, const std::string& text) {
        std::fill(buffer.begin(), buffer.end(), 0);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(fields.GetDef(0)->MemorySize), static_cast<std::uint8_t>(n));
        SetFieldData(0, fields, bytes.data(), buffer.data());
        if (fields.GetCount() > 1) SetFieldData(1, fields, text.c_str(), buffer.data());
        return buffer.data();
    }

    TACRDiskTableContext context;
    TACRFieldDefs fields;
    std::int32_t mapFirst = -1;
    std::unique_ptr<TACRDiskRecordManager> records;
    std::vector<std::uint8_t> buffer;
};

std::string Text(std::int32_t n, std::size_t length) {
    std::string s(length, 'a');
    for (std::size_t i = 0; i < length; ++i) s[i] = static_cast<char>('a' + (n * 7 + i) % 26);
    return s;
}

void Build(TACRDiskPageManager& manager, TTable& shortRows, TTable& largeRows) {
    TACRSystemDirectory directory(&manager);
    directory.CreateDirectory();
    for (TTable* t : {&shortRows, &largeRows}) {
        TACRTablePFSMapFile mapFile(&manager, nullptr);
        t->mapFirst = mapFile.CreateFile(t->context.TableID);
    }
    manager.ApplyChanges(-2);
    shortRows.AddField(bftBytes, 12);
    shortRows.AddField(bftVarchar, 6000);
    shortRows.Open();
    largeRows.AddField(bftBytes, 5000);
    largeRows.Open();
    TACRRecordID id;
    for (std::int32_t n = 0; n < kRecordsShortRows; ++n) {
        // Every fifth row's varchar is null, one is 5000 characters (a chain), the rest short.
        const std::size_t length = n == 17 ? 5000 : n % 5 == 0 ? 0 : static_cast<std::size_t>(n * 3);
        shortRows.records->AddRecord(shortRows.Row(n, Text(n, length)), id, kSession);
    }
    for (std::int32_t n = 0; n < 2; ++n) largeRows.records->AddRecord(largeRows.Row(n + 1, ""), id, kSession);
    for (TTable* t : {&shortRows, &largeRows}) t->records->WriteTablePFSMapFile(kSession);
    manager.ApplyChanges(kSession);
}

// Runs every reader and change on a table; `stepLimit` bounds each walk. Returns how many
// records the forward walk found.
std::size_t Exercise(TTable& t, std::int64_t stepLimit) {
    std::vector<TACRRecordID> ids;
    for (const bool forward : {true, false}) {
        Try([&] {
            TACRNavigationInfo info;
            info.SessionID = kSession;
            info.RecordBuffer = t.buffer.data();
            (forward ? info.FromFirst : info.FromLast) = true;
            info.GetRecordMode = forward ? grmNext : grmPrior;
            for (std::int64_t steps = 0;; ++steps) {
                t.records->GetRecordBuffer(info);
                if (info.GetRecordResult != grrOK) break;
                info.FromFirst = info.FromLast = false;
                if (forward) ids.push_back(info.RecordID);
                if (steps > stepLimit) Fault("a record walk does not end");
            }
        });
    }
    std::int64_t count = 0;
    Try([&] { count = t.records->GetRecordCount(); });
    for (const TACRRecordID& id : ids) {
        Try([&] { t.records->LoadDiskRecord(kSession, id, t.records->DiskRecordBuffer.data()); });
        Try([&] { t.records->GetRecNoByRecordID(id, kSession); });
    }
    for (const std::int64_t recNo : {std::int64_t{0}, count / 2, count - 1, count, std::int64_t{-1}})
        Try([&] { t.records->GetRecordIDByRecNo(recNo, kSession); });
    // Changes through the damaged pages: an update (a long varchar where there is one), a
    // delete and an add.
    if (!ids.empty()) {
        Try([&] { t.records->UpdateRecord(t.Row(99, Text(99, 4500)), ids[ids.size() / 2], kSession); });
        Try([&] {
            TACRRecordID id = ids.front();
            t.records->DeleteRecord(id, kSession);
        });
    }
    Try([&] {
        TACRRecordID id;
        t.records->AddRecord(t.Row(100, Text(100, 30)), id, kSession);
    });
    return ids.size();
}

bool IsTablePage(std::uint16_t type) {
    return type == PageTypeIDTableRows || type == PageTypeIDTableDataSmall || type == PageTypeIDTableDataLarge ||
           type == PageTypeIDTablePFS || type == PageTypeIDTablePFSMap;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "records_fuzz_" + std::to_string(::getpid()) + ".db";
    std::remove(path.c_str());
    TACRDiskPageManager manager{TACRLockParams{}};
    manager.CreateAndOpenDatabase(path, u"", kRecordsPageSize, 4);
    {
        TTable shortRows(manager, 7, "T"), largeRows(manager, 8, "L");
        Build(manager, shortRows, largeRows);
        shortRows.records.reset();
        largeRows.records.reset();

        // The tables' pages: rows, values and page maps.
        std::vector<std::int32_t> pages;
        const std::int32_t pageCount = manager.GetPageCount();
        for (std::int32_t n = 0; n < pageCount; ++n) {
            TACRPage* page = manager.GetPage(kSession, n);
            TACRDiskPageHeader header;
            std::memcpy(&header, page->GetPageHeader(), sizeof(header));
            manager.PutPage(page);
            if (IsTablePage(header.PageType)) pages.push_back(n);
        }
        if (pages.empty()) Fault("the intact tables have no pages");
        for (std::size_t at = 0; at + 4 <= size; at += 4) {
            TACRPage* page = manager.GetPage(kSession, pages[data[at] % pages.size()]);
            page->SetIsDirty(true);
            page->GetPageHeader()[(data[at + 1] | data[at + 2] << 8) % kRecordsPageSize] = data[at + 3];
            manager.PutPage(page);
        }
        Try([&] { manager.ApplyChanges(kSession); });
        manager.CancelChanges(kSession);

        const std::int64_t stepLimit = static_cast<std::int64_t>(pageCount + 64) * kRecordsPageSize;
        for (TTable* t : {&shortRows, &largeRows}) {
            // Undamaged tables must read back whole, or the fuzzer would test nothing.
            const std::size_t expected = t == &shortRows ? kRecordsShortRows : 2;
            Try([&] {
                t->Open();
                if (Exercise(*t, stepLimit) != expected && size < 4) Fault("the intact table does not read back");
                t->records->WriteTablePFSMapFile(kSession);
                manager.ApplyChanges(kSession);
            });
            manager.CancelChanges(kSession);
            t->records.reset();
        }
    }
    manager.CancelChanges(-2);
    manager.CloseDatabase();
    std::remove(path.c_str());
    return 0;
}
