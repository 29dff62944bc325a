// The rollback journal of the disk page manager: a process killed at random moments of a large
// apply leaves a database that reopens whole, in the state before or after the change; torn
// and damaged journals are discarded; a read-only open does not apply a journal; a clean apply
// leaves none behind and a failed write puts the old pages back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "ACRBTree.h"
#include "TestFakes.h"
#include "TestSupport.h"
#include "VODChecksum.h"
#include "VODDecUtil.h"
#include "VODDiskEngine.h"
#include "VODDiskEngineJournal.h"
#include "VODPage.h"

namespace {

using testsupport::NativeErrorOf;

constexpr std::int32_t S = 1;
constexpr std::uint16_t kPageSize = 1024;
constexpr std::uint16_t kExtent = 8;

class TSession : public testfakes::TUnusedSession {
public:
    TSession() { SessionId = S; }
};

class TRowCursor : public testfakes::TUnusedCursor {
public:
    bool IsTemporaryTable() override { return false; }
    bool IsMemoryTable() override { return false; }
};

std::string TempPath(const char* Tag) {
    char name[64];
    std::snprintf(name, sizeof name, "/tmp/orvale_journal_%s_XXXXXX", Tag);
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return name;
}

bool Exists(const std::string& Path) {
    struct stat st {};
    return ::stat(Path.c_str(), &st) == 0;
}

std::vector<char> ReadAll(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& Path, const std::vector<char>& Bytes) {
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

// Rows of one text column, row n holding the key "key-<n>" padded wide, so that a node holds
// few entries and a change of a few thousand rows touches hundreds of pages. The rows live
// in memory and are the same in every process; the index lives in a database file.
class TKeyTable : public TACRIndexContext {
public:
    explicit TKeyTable(TACRPageManager& Pages) : pages(Pages) {
        TACRFieldDef* def = fields.AddCreated();
        def->Name = "A";
        def->SetFieldDefDataType(aftString, 60);
        fields.RecalcFieldOffsets();
        cursor.Session = &session;
    }

    TACRPageManager& GetIndexPageManager() override { return pages; }
    TACRFieldDefs* GetTableFieldDefs() override { return &fields; }
    void ReadRecord(TACRNavigationInfo& Info) override {
        Row(Info.RecordID.PageNo);
        std::memcpy(Info.RecordBuffer, row.data(), row.size());
        Info.GetRecordResult = grrOK;
    }
    bool IsSynchronizationRequired(std::uint32_t) override { return false; }
    std::unique_ptr<TACRCursor> OpenTableCursor(TACRCursor&) override { return nullptr; }

    TACRCursor& At(std::int32_t N) {
        Row(N);
        cursor.CurrentRecordBuffer = row.data();
        cursor.CurrentRecordId = {N, 0};
        return cursor;
    }

    std::unique_ptr<TACRBTreeIndex> OpenIndex(std::int32_t RootPageNo) {
        auto def = std::make_unique<TACRIndexDef>();
        def->Name = "IDX";
        def->SetColumnCount(1);
        def->GetIndexColumn(0).FieldName = "A";
        def->RootPageNo = RootPageNo;
        auto index = std::make_unique<TACRBTreeIndex>(this);
        index->OpenIndex(*def);
        return index;
    }

private:
    void Row(std::int32_t N) {
        row.assign(static_cast<std::size_t>(fields.GetMemoryRecordBufferSize()), 0);
        const TACRFieldDef* def = fields.GetDef(0);
        char text[64];
        std::snprintf(text, sizeof text, "key-%07d-%040d", N, N);
        SetNullFlag(false, 0, row.data());
        std::memcpy(row.data() + def->MemoryOffset, text, std::min<std::size_t>(std::strlen(text), def->MemorySize - 1));
    }

    TACRPageManager& pages;
    TACRFieldDefs fields;
    TSession session;
    TRowCursor cursor;
    std::vector<std::uint8_t> row;
};

// The record IDs in the index, in key order.
std::vector<std::int32_t> Keys(TACRBTreeIndex& Index) {
    std::vector<std::int32_t> rows;
    TACRKeyPath path;
    for (bool ok = Index.GetFirstPosition(S, path); ok; ok = Index.GetNextPosition(S, path))
        rows.push_back(Index.GetRecordID(S, path).PageNo);
    return rows;
}

std::vector<std::int32_t> Range(std::int32_t From, std::int32_t To) {
    std::vector<std::int32_t> out;
    for (std::int32_t n = From; n < To; ++n) out.push_back(n);
    return out;
}

// The free-space maps agree with themselves and with the file: the header's page count fits
// the file's length, every map page is marked used, and for every extent the GAM bit says
// whether any of its pages is used and the SGAM bit whether all of them are.
void CheckMaps(TACRDiskPageManager& Pages) {
    Pages.LoadDBHeader(false);
    const std::int32_t count = Pages.DBHeader.PageCount;
    ASSERT_EQ(Pages.DatabaseFile.GetSize(), Pages.PagesOffset + std::int64_t{count} * kPageSize);
    const std::int32_t bits = (kPageSize - VODDiskPageHeaderSize) * 8;
    const std::int32_t perInterval = bits * kExtent;
    auto mapPage = [&](std::int32_t PageNo) {
        std::vector<std::uint8_t> page(kPageSize);
        Pages.ReadPageRegion(page.data(), PageNo, -VODDiskPageHeaderSize, kPageSize);
        return std::vector<std::uint8_t>(page.begin() + VODDiskPageHeaderSize, page.end());
    };
    std::vector<bool> used(static_cast<std::size_t>(count));
    for (std::int32_t h = 0; h < count; h += bits) {
        const std::vector<std::uint8_t> pfs = mapPage(h);
        for (std::int32_t p = h; p < std::min(count, h + bits); ++p) used[p] = CheckNullFlag(p - h, pfs.data());
        ASSERT_TRUE(used[h]) << "PFS page " << h;
    }
    // The last page of the file is in use: free pages at the end are given back.
    ASSERT_TRUE(used[count - 1]);
    for (std::int32_t start = 0; start < count; start += perInterval) {
        ASSERT_TRUE(used[start + 1] && used[start + 2]) << "GAM/SGAM pages of interval " << start;
        const std::vector<std::uint8_t> gam = mapPage(start + 1), sgam = mapPage(start + 2);
        for (std::int32_t e = start; e < std::min(count, start + perInterval); e += kExtent) {
            std::int32_t n = 0;
            for (std::int32_t p = e; p < e + kExtent; ++p) n += p < count && used[p];
            const std::int32_t bit = (e - start) / kExtent;
            ASSERT_EQ(CheckNullFlag(bit, gam.data()), n > 0) << "GAM bit of extent " << e;
            // An extent reaching past the end of the file counts as not full.
            ASSERT_EQ(CheckNullFlag(bit, sgam.data()), n == kExtent) << "SGAM bit of extent " << e;
        }
    }
}

constexpr std::int32_t kOldRows = 400;
constexpr std::int32_t kNewRows = 400;

// The change: the upper half of the old rows goes, new rows come. Built in the session's
// change set; ApplyChanges makes it.
void BuildChange(TKeyTable& Table, TACRBTreeIndex& Index) {
    for (std::int32_t n = kOldRows / 2; n < kOldRows; ++n) Index.DeleteRecord(Table.At(n));
    for (std::int32_t n = kOldRows; n < kOldRows + kNewRows; ++n) Index.InsertRecord(Table.At(n));
}

std::vector<std::int32_t> OldState() { return Range(0, kOldRows); }

std::vector<std::int32_t> NewState() {
    std::vector<std::int32_t> keys = Range(0, kOldRows / 2);
    for (std::int32_t n : Range(kOldRows, kOldRows + kNewRows)) keys.push_back(n);
    return keys;
}

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = TempPath("db");
        journal = path + "-journal";
        auto pages = std::make_unique<TACRDiskPageManager>(TACRLockParams{});
        pages->CreateAndOpenDatabase(path, u"", kPageSize, kExtent);
        TKeyTable table(*pages);
        auto index = table.OpenIndex(-1);
        for (std::int32_t n = 0; n < kOldRows; ++n) index->InsertRecord(table.At(n));
        pages->ApplyChanges(S);
        root = index->GetRootPageNo();
        index.reset();
        pages->CloseDatabase();
        baseline = ReadAll(path);
    }
    void TearDown() override {
        std::remove(path.c_str());
        std::remove(journal.c_str());
        std::remove((journal + "-unmatched").c_str());
        std::remove((journal + "-unmatched-2").c_str());
    }

    std::unique_ptr<TACRDiskPageManager> Open(bool ReadOnly = false, bool Exclusive = true) {
        auto pages = std::make_unique<TACRDiskPageManager>(TACRLockParams{3, 1});
        pages->OpenDatabase(path, u"", ReadOnly, Exclusive, false);
        return pages;
    }

    // The database is whole and in one of the two states; returns true for the new one. A
    // further change then goes through on it, which would fail on pages that the maps lost.
    bool CheckWhole() {
        auto pages = Open();
        CheckMaps(*pages);
        TKeyTable table(*pages);
        auto index = table.OpenIndex(root);
        index->CheckIntegrity(S);
        std::vector<std::int32_t> keys = Keys(*index);
        const bool isNew = keys == NewState();
        EXPECT_TRUE(isNew || keys == OldState()) << keys.size() << " keys";
        for (std::int32_t n = 5000; n < 5100; ++n) index->InsertRecord(table.At(n));
        pages->ApplyChanges(S);
        index->CheckIntegrity(S);
        EXPECT_EQ(Keys(*index).size(), keys.size() + 100);
        CheckMaps(*pages);
        return isNew;
    }

    // Leaves the journal that an apply cut short leaves: the old images of the header and
    // of Pages in the journal's first write, then Appended one by one as an apply appends
    // what it finds late; then every one of those pages is overwritten and the file grown by
    // four pages, as a half-done apply would; with MoveHeader the header's page count and
    // change counters move too, as the apply's header write moves them. Returns the
    // database's bytes at that point.
    std::vector<char> LeaveHotJournal(const std::vector<std::int32_t>& Pages,
                                      const std::vector<std::int32_t>& Appended = {}, bool MoveHeader = false) {
        auto pages = Open();
        TACRJournalLayout layout;
        layout.PageSize = pages->DBHeader.PageSize;
        layout.HeaderOffset = pages->HeaderOffset;
        layout.PagesOffset = pages->PagesOffset;
        {
            TACRDiskEngineJournal log(pages->DatabaseFile, layout, false);
            std::vector<std::int32_t> first{-1};
            first.insert(first.end(), Pages.begin(), Pages.end());
            log.Begin(first, {});
            for (std::int32_t n : Appended) log.Protect(n);
            std::vector<std::uint8_t> junk(kPageSize, 0xEE);
            for (std::int32_t n : first) {
                if (n >= 0) pages->DatabaseFile.WriteBuffer(junk.data(), pages->GetPageOffset(n), kPageSize, 1);
            }
            for (std::int32_t n : Appended)
                pages->DatabaseFile.WriteBuffer(junk.data(), pages->GetPageOffset(n), kPageSize, 1);
            if (MoveHeader) {
                TACRDBHeader header = pages->DBHeader;
                header.PageCount += 4;
                header.State = TACRDiskPageManager::GenerateNewState(header.State, dbstData);
                header.State = TACRDiskPageManager::GenerateNewState(header.State, dbstFreeSpaceManager);
                pages->DatabaseFile.WriteBuffer(&header, pages->HeaderOffset, sizeof header, 1);
            }
            pages->DatabaseFile.SetSize(pages->DatabaseFile.GetSize() + 4 * kPageSize);
            // The journal object dies without Finish, as in a killed process.
        }
        pages.reset();
        EXPECT_TRUE(Exists(journal));
        return ReadAll(path);
    }

    std::string path, journal;
    std::int32_t root = -1;
    std::vector<char> baseline;
};

TEST_F(JournalTest, ACleanApplyLeavesNoJournalAndTheNewState) {
    {
        auto pages = Open();
        TKeyTable table(*pages);
        auto index = table.OpenIndex(root);
        BuildChange(table, *index);
        pages->ApplyChanges(S, true);
        EXPECT_FALSE(Exists(journal));
        EXPECT_EQ(Keys(*index), NewState());
    }
    EXPECT_TRUE(CheckWhole());
}

// A process killed at random moments of a large apply (journal written, pages written,
// released pages given back, file cut, journal removed) leaves the old or the new state.
TEST_F(JournalTest, AProcessKilledDuringAnApplyLeavesTheOldOrTheNewState) {
    // A child builds the change, says so through a pipe and applies it. Without a kill it
    // sends the apply's duration after that, which sets the window of the kills.
    auto startChild = [&](int (&ready)[2]) {
        EXPECT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        if (child != 0) {
            close(ready[1]);
            return child;
        }
        close(ready[0]);
        {
            auto pages = Open();
            TKeyTable table(*pages);
            auto index = table.OpenIndex(root);
            BuildChange(table, *index);
            const char go = 1;
            if (write(ready[1], &go, 1) != 1) _exit(2);
            const auto start = std::chrono::steady_clock::now();
            pages->ApplyChanges(S);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (write(ready[1], &seconds, sizeof seconds) != sizeof seconds) _exit(2);
        }
        _exit(0);
    };
    double applySeconds = 0;
    {
        WriteAll(path, baseline);
        int ready[2];
        const pid_t child = startChild(ready);
        ASSERT_GT(child, 0);
        char go = 0;
        ASSERT_EQ(read(ready[0], &go, 1), 1);
        ASSERT_EQ(read(ready[0], &applySeconds, sizeof applySeconds), static_cast<ssize_t>(sizeof applySeconds));
        close(ready[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_TRUE(CheckWhole());
    }
    std::mt19937 random(20261216);
    // From the signal: over the whole apply and a little beyond. From the journal's
    // appearance: over the part of the apply that writes the database, a small share of it.
    std::uniform_real_distribution<double> delay(0.0, applySeconds * 1.2);
    std::uniform_real_distribution<double> journalDelay(0.0, applySeconds * 0.2);
    int oldStates = 0, newStates = 0, journalsFound = 0;
    for (int run = 0; run < 30; ++run) {
        WriteAll(path, baseline);
        int ready[2];
        const pid_t child = startChild(ready);
        ASSERT_GT(child, 0);
        char go = 0;
        const bool started = read(ready[0], &go, 1) == 1;
        close(ready[0]);
        // Every other run waits until the journal is there, so that the kills do not all
        // land before it on a slow machine; the wait ends too when the child is gone.
        int status = 0;
        bool ended = false;
        const bool fromJournal = run % 2 == 1;
        if (started && fromJournal) {
            while (!Exists(journal)) {
                if (waitpid(child, &status, WNOHANG) == child) {
                    ended = true;
                    break;
                }
            }
        }
        const double seconds = fromJournal ? journalDelay(random) : delay(random);
        if (started && !ended) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        ASSERT_TRUE(started) << "the child failed before its apply";
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
        if (Exists(journal)) ++journalsFound;
        (CheckWhole() ? newStates : oldStates)++;
        EXPECT_FALSE(Exists(journal));
        if (HasFatalFailure()) return;
    }
    RecordProperty("old", oldStates);
    RecordProperty("new", newStates);
    RecordProperty("journals", journalsFound);
    // The kills must have hit applies in progress, else this test proved nothing.
    EXPECT_GT(journalsFound, 0) << "old " << oldStates << ", new " << newStates;
}

}  // namespace

namespace {

TEST_F(JournalTest, OpeningWithAJournalLeftBehindPutsTheOldBytesBack) {
    const std::vector<char> damaged = LeaveHotJournal({4, 5, 9}, {12, 13}, true);
    ASSERT_NE(damaged, baseline);
    Open().reset();
    EXPECT_FALSE(Exists(journal));
    EXPECT_EQ(ReadAll(path), baseline);
    EXPECT_FALSE(CheckWhole());
}

// A journal whose first write does not verify was cut short before the database was touched:
// it is discarded and nothing of it is applied. Images appended after the first write are
// applied up to the first one that does not verify.
TEST_F(JournalTest, TornJournalsAreDiscardedNotApplied) {
    struct Case {
        const char* name;
        // What is done to the journal's bytes (head 44 bytes, then records of 12 + size).
        void (*damage)(std::vector<char>&);
    };
    // The journal of pages 4, 5 and 9: the head, the header region's record (12 + 298 bytes),
    // then one record of 12 + 1024 bytes per page.
    constexpr int page4 = 44 + 12 + 298, page5 = page4 + 12 + 1024, page9 = page5 + 12 + 1024;
    const Case cases[] = {
        {"empty", [](std::vector<char>& j) { j.clear(); }},
        {"head cut short", [](std::vector<char>& j) { j.resize(30); }},
        {"images cut short", [](std::vector<char>& j) { j.resize(page9 + 12 + 500); }},
        {"first page image", [](std::vector<char>& j) { j[page4 + 12 + 700] ^= 0x40; }},
        {"page number of an image", [](std::vector<char>& j) { j[page5] ^= 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(path, baseline);
        const std::vector<char> damaged = LeaveHotJournal({4, 5, 9});
        std::vector<char> bytes = ReadAll(journal);
        c.damage(bytes);
        WriteAll(journal, bytes);
        Open().reset();
        EXPECT_FALSE(Exists(journal));
        EXPECT_EQ(ReadAll(path), damaged);
    }
}

// Sets the old length a journal's head states, with the head's checksum made right again.
void StateOldLength(std::vector<char>& Journal, std::int64_t Length) {
    std::memcpy(Journal.data() + 24, &Length, 8);
    const std::uint32_t crc = CRC32(0, Journal.data(), 40);
    std::memcpy(Journal.data() + 40, &crc, 4);
}

// A journal that is not this engine's, or not written for this database as it stands, is
// never applied nor deleted: it is moved aside under a free name and the open reports it; the
// database keeps every byte, and the next open goes through.
TEST_F(JournalTest, AJournalNotWrittenForTheDatabaseIsSetAsideNotApplied) {
    // A sound journal of a database created apart, with larger extents.
    std::vector<char> othersJournal;
    {
        const std::string mine = path;
        path = TempPath("other");
        journal = path + "-journal";
        TACRDiskPageManager other(TACRLockParams{});
        other.CreateAndOpenDatabase(path, u"", kPageSize, 2 * kExtent);
        other.ExtendFile(16);
        other.CloseDatabase();
        LeaveHotJournal({4, 5, 9});
        othersJournal = ReadAll(journal);
        TearDown();
        path = mine;
        journal = path + "-journal";
    }
    // A sound journal of this database two changes ago.
    std::vector<char> staleJournal;
    {
        LeaveHotJournal({4, 5, 9});
        staleJournal = ReadAll(journal);
        std::remove(journal.c_str());
        WriteAll(path, baseline);
        auto pages = Open();
        TKeyTable table(*pages);
        auto index = table.OpenIndex(root);
        for (std::int32_t round = 0; round < 2; ++round) {
            for (std::int32_t n = 6000 + round * 10; n < 6010 + round * 10; ++n) index->InsertRecord(table.At(n));
            pages->ApplyChanges(S);
        }
    }
    const std::vector<char> changedTwice = ReadAll(path);

    struct Case {
        const char* name;
        const std::vector<char>* database;  // the file's bytes before the open; null: a half-done apply's
        std::vector<char> (*journal)(std::vector<char> Hot, const std::vector<char>& Other,
                                     const std::vector<char>& Stale);
        const char* reason;
    };
    const Case cases[] = {
        {"not a journal", nullptr,
         [](std::vector<char> j, const std::vector<char>&, const std::vector<char>&) {
             j[0] = 'X';
             return j;
         },
         "not a rollback journal"},
        {"head checksum", nullptr,
         [](std::vector<char> j, const std::vector<char>&, const std::vector<char>&) {
             j[24] ^= 1;
             return j;
         },
         "not a rollback journal"},
        {"old length of 2^40 bytes", nullptr,
         [](std::vector<char> j, const std::vector<char>&, const std::vector<char>&) {
             StateOldLength(j, std::int64_t{1} << 40);
             return j;
         },
         "old length"},
        {"old length of 298 bytes, the header region alone", nullptr,
         [](std::vector<char> j, const std::vector<char>&, const std::vector<char>&) {
             StateOldLength(j, 298);
             return j;
         },
         "old length"},
        {"old length of 298 bytes, a journal of the header alone", nullptr,
         [](std::vector<char> j, const std::vector<char>&, const std::vector<char>&) {
             j.resize(44 + 12 + 298);
             const std::uint32_t count = 1;
             std::memcpy(j.data() + 32, &count, 4);
             StateOldLength(j, 298);
             return j;
         },
         "old length"},
        {"another database's", nullptr,
         [](std::vector<char>, const std::vector<char>& other, const std::vector<char>&) { return other; },
         "another database"},
        {"this database's, two changes ago", &changedTwice,
         [](std::vector<char>, const std::vector<char>&, const std::vector<char>& stale) { return stale; },
         "changed since"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(path, baseline);
        std::vector<char> hot = LeaveHotJournal({4, 5, 9}, {}, true);
        const std::vector<char> before = c.database != nullptr ? *c.database : hot;
        WriteAll(path, before);
        const std::vector<char> foreign = c.journal(ReadAll(journal), othersJournal, staleJournal);
        WriteAll(journal, foreign);

        // A read-only open reports it and leaves it where it is.
        EXPECT_EQ(NativeErrorOf([&] { Open(true); }), VODJournalMismatch);
        EXPECT_EQ(ReadAll(journal), foreign);

        std::string message;
        EXPECT_EQ(NativeErrorOf([&] { Open(); }, &message), VODJournalMismatch);
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_NE(message.find(journal + "-unmatched"), std::string::npos) << message;
        EXPECT_EQ(ReadAll(path), before);
        EXPECT_FALSE(Exists(journal));
        EXPECT_EQ(ReadAll(journal + "-unmatched"), foreign);
        EXPECT_EQ(NativeErrorOf([&] { Open(); }), -1);
        std::remove((journal + "-unmatched").c_str());
    }
}

// Journals set aside one after another keep their own names: none replaces another.
TEST_F(JournalTest, ASetAsideJournalNeverReplacesAnEarlierOne) {
    std::vector<std::vector<char>> kept;
    for (std::int64_t length : {std::int64_t{1} << 40, std::int64_t{298}}) {
        WriteAll(path, baseline);
        LeaveHotJournal({4});
        std::vector<char> bytes = ReadAll(journal);
        StateOldLength(bytes, length);
        WriteAll(journal, bytes);
        EXPECT_EQ(NativeErrorOf([&] { Open(); }), VODJournalMismatch);
        kept.push_back(bytes);
    }
    EXPECT_EQ(ReadAll(journal + "-unmatched"), kept[0]);
    EXPECT_EQ(ReadAll(journal + "-unmatched-2"), kept[1]);
}

// The journal's checksums are the standard CRC-32 in the engine's form (no inversion), as
// zlib computes it: the head's over its first 40 bytes, each image's from the journal's salt
// over its page number, size and bytes. A journal written on one of the checksum's paths is
// applied on the other, as one left by an older build (zlib's code alone) is by this one.
TEST_F(JournalTest, TheJournalsChecksumsAreTheEnginesCRC32) {
    auto crc32 = [](std::uint32_t Crc, const std::uint8_t* Data, std::size_t Size) {
        return ~static_cast<std::uint32_t>(::crc32_z(~Crc & 0xFFFFFFFFu, Data, Size));
    };
    for (const bool writtenWithInstructions : {true, false}) {
        SCOPED_TRACE(writtenWithInstructions ? "written with the carry-less multiply" : "written on the portable path");
        VODCRC32AllowInstructions(writtenWithInstructions);
        WriteAll(path, baseline);
        std::remove(journal.c_str());
        const std::vector<char> damaged = LeaveHotJournal({4, 5});
        const std::vector<char> bytes = ReadAll(journal);
        ASSERT_GE(bytes.size(), 44u + 12u);
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        auto u32 = [&](std::size_t At) {
            std::uint32_t v = 0;
            std::memcpy(&v, data + At, 4);
            return v;
        };
        EXPECT_EQ(u32(40), crc32(0, data, 40));
        const std::uint32_t salt = u32(36);
        std::size_t at = 44;
        int records = 0;
        while (at + 12 <= bytes.size()) {
            const std::uint32_t size = u32(at + 4);
            ASSERT_LE(at + 12 + size, bytes.size());
            EXPECT_EQ(u32(at + 8), crc32(crc32(salt, data + at, 8), data + at + 12, size)) << at;
            at += 12 + size;
            ++records;
        }
        EXPECT_EQ(records, 3) << "the header region's image and pages 4 and 5";

        VODCRC32AllowInstructions(!writtenWithInstructions);
        ASSERT_NE(damaged, baseline);
        Open().reset();
        VODCRC32AllowInstructions(true);
        EXPECT_FALSE(Exists(journal));
        EXPECT_EQ(ReadAll(path), baseline);
    }
}

TEST_F(JournalTest, AnAppendedImageThatDoesNotVerifyEndsTheRollBack) {
    LeaveHotJournal({4}, {7, 8});
    std::vector<char> bytes = ReadAll(journal);
    // The last record (page 8) is damaged; page 7 before it verifies.
    bytes[bytes.size() - 10] ^= 1;
    WriteAll(journal, bytes);
    auto pages = Open();
    std::vector<char> now = ReadAll(path);
    auto pageBytes = [&](const std::vector<char>& File, std::int32_t N) {
        const auto at = pages->GetPageOffset(N);
        return std::vector<char>(File.begin() + at, File.begin() + at + kPageSize);
    };
    EXPECT_EQ(now.size(), baseline.size());
    EXPECT_EQ(pageBytes(now, 4), pageBytes(baseline, 4));
    EXPECT_EQ(pageBytes(now, 7), pageBytes(baseline, 7));
    EXPECT_EQ(pageBytes(now, 8), std::vector<char>(kPageSize, '\xEE'));
}

TEST_F(JournalTest, AReadOnlyOpenRefusesAJournalItCannotApply) {
    const std::vector<char> damaged = LeaveHotJournal({4, 5});
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { Open(true); }, &message), VODJournalNeedsRecovery);
    EXPECT_NE(message.find("-journal"), std::string::npos) << message;
    EXPECT_TRUE(Exists(journal));
    EXPECT_EQ(ReadAll(path), damaged);
    // A torn journal does not stop a read-only open, and stays for a writer to remove.
    std::vector<char> bytes = ReadAll(journal);
    bytes.resize(20);
    WriteAll(journal, bytes);
    EXPECT_EQ(NativeErrorOf([&] { Open(true); }), -1);
    EXPECT_TRUE(Exists(journal));
}

TEST_F(JournalTest, AJournalOfAnotherProgramsLiveApplyIsNotRolledBack) {
    LeaveHotJournal({4});
    auto applying = std::make_unique<TACRDiskPageManager>(TACRLockParams{3, 1});
    bool readOnly = false;
    // The applying open skips recovery only because the journal lock is taken after it.
    std::vector<char> saved = ReadAll(journal);
    std::remove(journal.c_str());
    applying->OpenDatabase(path, u"", readOnly, false, false);
    WriteAll(journal, saved);
    ASSERT_TRUE(applying->DatabaseFile.LockByte(VODJournalLockOffset, 1, true));
    EXPECT_EQ(NativeErrorOf([&] { Open(false, false); }), VODJournalInUse);
    EXPECT_TRUE(Exists(journal));
    applying.reset();
}

TEST_F(JournalTest, CreatingADatabaseDiscardsAJournalOfTheFileItReplaces) {
    LeaveHotJournal({4});
    TACRDiskPageManager pages{TACRLockParams{}};
    pages.CreateAndOpenDatabase(path, u"", kPageSize, kExtent);
    EXPECT_FALSE(Exists(journal));
}

// A page store whose page writes fail from the Nth on, as a full disk would.
class TFailingDisk : public TACRDiskPageManager {
public:
    TFailingDisk() : TACRDiskPageManager(TACRLockParams{3, 1}) {}
    void InternalWritePage(TACRPage& Page) override {
        if (failAt >= 0 && writes++ >= failAt) throw EACRException(30380, "disk full");
        TACRDiskPageManager::InternalWritePage(Page);
    }
    int failAt = -1;
    int writes = 0;
};

TEST_F(JournalTest, AFailedWritePutsTheOldPagesBackAndKeepsTheChangeSet) {
    {
        TFailingDisk pages;
        bool readOnly = false;
        pages.OpenDatabase(path, u"", readOnly, true, false);
        TKeyTable table(pages);
        auto index = table.OpenIndex(root);
        BuildChange(table, *index);
        // The file as the apply begins: with the build's map pages and header written.
        pages.WriteBehind();
        const std::vector<char> before = ReadAll(path);
        pages.failAt = 40;
        EXPECT_EQ(NativeErrorOf([&] { pages.ApplyChanges(S); }), 30380);
        EXPECT_EQ(pages.writes, 41);
        // Every byte is back, except in the pages the change allocated: nothing refers to
        // them, and their old content is not kept.
        const std::vector<char> after = ReadAll(path);
        ASSERT_EQ(after.size(), before.size());
        std::set<std::int32_t> fresh;
        const TACRSessionPageInfo* info = pages.FindSessionInfo(S);
        ASSERT_NE(info, nullptr);
        for (std::int32_t i = 0; i < info->AddedPages.ItemCount(); ++i) fresh.insert(info->AddedPages[i]);
        EXPECT_FALSE(fresh.empty());
        for (std::size_t i = 0; i < after.size(); ++i) {
            const auto pageNo = static_cast<std::int32_t>((static_cast<std::int64_t>(i) - pages.PagesOffset) / kPageSize);
            if (static_cast<std::int64_t>(i) >= pages.PagesOffset && fresh.count(pageNo)) continue;
            ASSERT_EQ(after[i], before[i]) << "byte " << i << " (page " << pageNo << ")";
        }
        // The journal the build began (its allocations) stays until an apply finishes.
        EXPECT_TRUE(Exists(journal));
        // The set is whole: the apply goes through once the disk takes writes again.
        pages.failAt = -1;
        pages.ApplyChanges(S);
        EXPECT_EQ(Keys(*index), NewState());
        EXPECT_FALSE(Exists(journal));
    }
    EXPECT_TRUE(CheckWhole());
}

}  // namespace

namespace {

// The pages marked used in the PFS pages.
std::set<std::int32_t> UsedPages(TACRDiskPageManager& Pages) {
    Pages.LoadDBHeader(false);
    const std::int32_t count = Pages.DBHeader.PageCount;
    const std::int32_t bits = (kPageSize - VODDiskPageHeaderSize) * 8;
    std::set<std::int32_t> used;
    std::vector<std::uint8_t> pfs(kPageSize - VODDiskPageHeaderSize);
    for (std::int32_t h = 0; h < count; h += bits) {
        Pages.ReadPageRegion(pfs.data(), h, 0, static_cast<std::int32_t>(pfs.size()));
        for (std::int32_t p = h; p < std::min(count, h + bits); ++p)
            if (CheckNullFlag(p - h, pfs.data())) used.insert(p);
    }
    return used;
}

// The pages the file's structures reach: the map pages of every map interval and every node
// of the index, found on the paths from its root to each of its keys.
std::set<std::int32_t> ReachablePages(TACRDiskPageManager& Pages, TACRBTreeIndex& Index) {
    Pages.LoadDBHeader(false);
    const std::int32_t count = Pages.DBHeader.PageCount;
    const std::int32_t bits = (kPageSize - VODDiskPageHeaderSize) * 8;
    std::set<std::int32_t> reached;
    for (std::int32_t h = 0; h < count; h += bits) reached.insert(h);
    for (std::int32_t start = 0; start < count; start += bits * kExtent) reached.insert({start + 1, start + 2});
    TACRKeyPath path;
    for (bool ok = Index.GetFirstPosition(S, path); ok; ok = Index.GetNextPosition(S, path))
        for (std::int32_t level = 0; level < path.ItemCount; ++level) reached.insert(path.Items[level].PageNo);
    return reached;
}

// A process killed while its change is being built (pages allocated in the maps and the file
// grown, nothing applied) leaves no page marked used that no structure reaches: the next
// open gives them back. Killed by its own exit and by SIGKILL, with the file open exclusively
// (the build's journal rolls the maps back) and shared (the allocation log names the pages).
TEST_F(JournalTest, AProcessKilledInsideAnOpenChangeLeaksNoPages) {
    {
        auto pages = Open();
        TKeyTable table(*pages);
        auto index = table.OpenIndex(root);
        ASSERT_EQ(UsedPages(*pages), ReachablePages(*pages, *index));
    }
    for (const auto& [sigkill, exclusive] : {std::pair{false, true}, std::pair{true, true}, std::pair{false, false},
                                             std::pair{true, false}}) {
        SCOPED_TRACE(std::string(sigkill ? "SIGKILL" : "_exit") + (exclusive ? ", exclusive" : ", shared"));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto pages = Open(false, exclusive);
            TKeyTable table(*pages);
            auto index = table.OpenIndex(root);
            for (std::int32_t n = 5000; n < 5000 + kNewRows; ++n) index->InsertRecord(table.At(n));
            if (sigkill) ::raise(SIGKILL);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(sigkill ? WIFSIGNALED(status) : WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

        auto pages = Open(false, exclusive);
        TKeyTable table(*pages);
        auto index = table.OpenIndex(root);
        EXPECT_EQ(Keys(*index), OldState());
        const std::set<std::int32_t> used = UsedPages(*pages), reached = ReachablePages(*pages, *index);
        std::vector<std::int32_t> leaked;
        std::set_difference(used.begin(), used.end(), reached.begin(), reached.end(), std::back_inserter(leaked));
        EXPECT_TRUE(leaked.empty()) << leaked.size() << " pages marked used that nothing reaches, the first "
                                    << (leaked.empty() ? -1 : leaked.front());
        EXPECT_EQ(used, reached);
        CheckMaps(*pages);
    }
}

// An exclusive open writes its free-space maps and header behind: a change it applied is in
// the file whole however the process ends afterwards, and the pages a later change allocated
// (their maps held back, or written into the build's journal) leak nothing.
TEST_F(JournalTest, AnExclusiveOpenKilledAfterAnApplyKeepsTheChangeAndLeaksNothingAllocatedLater) {
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto pages = Open(false, true);
        TKeyTable table(*pages);
        auto index = table.OpenIndex(root);
        BuildChange(table, *index);
        const std::int32_t newRoot = index->GetRootPageNo();
        index.reset();
        pages->ApplyChanges(S);
        if (write(result[1], &newRoot, sizeof newRoot) != sizeof newRoot) _exit(2);
        index = table.OpenIndex(newRoot);
        for (std::int32_t n = 9000; n < 9000 + kNewRows; ++n) index->InsertRecord(table.At(n));
        ::raise(SIGKILL);
    }
    close(result[1]);
    std::int32_t newRoot = -1;
    ASSERT_EQ(read(result[0], &newRoot, sizeof newRoot), static_cast<ssize_t>(sizeof newRoot));
    close(result[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;

    auto pages = Open(false, true);
    TKeyTable table(*pages);
    auto index = table.OpenIndex(newRoot);
    EXPECT_EQ(Keys(*index), NewState());
    EXPECT_EQ(UsedPages(*pages), ReachablePages(*pages, *index));
    CheckMaps(*pages);
}

// The allocation log of an open that is alive is left alone: another program opening the
// file meanwhile frees none of its pages, and once it applies, every page it allocated is
// used and reached.
TEST_F(JournalTest, AnotherOpenLeavesTheAllocationsOfALiveOpenAlone) {
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char byte = 1;
        auto pages = Open(false, false);
        TKeyTable table(*pages);
        auto index = table.OpenIndex(root);
        for (std::int32_t n = 5000; n < 5000 + kNewRows; ++n) index->InsertRecord(table.At(n));
        if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1) _exit(2);
        const std::int32_t newRoot = index->GetRootPageNo();
        index.reset();
        pages->ApplyChanges(S);
        pages.reset();
        _exit(write(ready[1], &newRoot, sizeof newRoot) == sizeof newRoot ? 0 : 2);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    {
        auto pages = Open(false, false);
        TKeyTable table(*pages);
        auto index = table.OpenIndex(root);
        EXPECT_EQ(Keys(*index), OldState()) << "nothing of the live change is applied yet";
    }
    ASSERT_EQ(write(go[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::int32_t newRoot = -1;
    ASSERT_EQ(read(ready[0], &newRoot, sizeof newRoot), static_cast<ssize_t>(sizeof newRoot));
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);

    auto pages = Open(false, false);
    TKeyTable table(*pages);
    auto index = table.OpenIndex(newRoot);
    EXPECT_EQ(Keys(*index).size(), OldState().size() + kNewRows);
    EXPECT_EQ(UsedPages(*pages), ReachablePages(*pages, *index));
    CheckMaps(*pages);
}

}  // namespace

namespace {

// A large journal goes out in pieces, the head first, stating how many images follow: cut at
// any point of its first write (after the head, at the end of a piece, one byte short of the
// end) it is torn and discarded, so a kill while the old images of a large change are being
// written never has part of them put back; whole, it is applied.
TEST_F(JournalTest, AJournalWrittenInPiecesIsAppliedOnlyWhole) {
    // Pages enough for several pieces: 1,200 pages of 1,036-byte records, over a megabyte.
    std::vector<std::int32_t> written;
    {
        auto pages = Open();
        for (int i = 0; i < 1200; ++i) {
            TACRPage* page = pages->AddPage(S);
            std::memset(page->GetPageData(), i % 251, static_cast<std::size_t>(kPageSize - VODDiskPageHeaderSize));
            written.push_back(page->PageNo);
            pages->PutPage(page);
        }
        pages->ApplyChanges(S);
    }
    const std::vector<char> before = ReadAll(path);
    std::vector<char> whole;
    std::int64_t pagesOffset = 0;
    {
        auto pages = Open();
        pagesOffset = pages->PagesOffset;
        TACRJournalLayout layout;
        layout.PageSize = kPageSize;
        layout.HeaderOffset = pages->HeaderOffset;
        layout.PagesOffset = pages->PagesOffset;
        std::vector<std::int32_t> imaged{-1};
        imaged.insert(imaged.end(), written.begin(), written.end());
        TACRDiskEngineJournal begun(pages->DatabaseFile, layout, false);
        begun.Begin(imaged, {});
        whole = ReadAll(journal);
        // Left open: the journal stays on disk, as after a kill.
    }
    ASSERT_GT(whole.size(), std::size_t{1} << 20);
    std::uint32_t count = 0;
    std::memcpy(&count, whole.data() + 32, 4);
    EXPECT_EQ(count, written.size() + 1) << "the head states every image of the first write";

    // What the apply would have done to the database: a page overwritten.
    std::vector<char> changed = before;
    const std::int64_t target = pagesOffset + std::int64_t{written[700]} * kPageSize + 100;
    std::memset(changed.data() + target, 0x5A, 500);

    const std::size_t record = 12 + kPageSize;
    const std::size_t headerRecord = 12 + static_cast<std::size_t>(pagesOffset);
    for (const std::size_t cut : {std::size_t{44}, 44 + headerRecord + 253 * record, 44 + headerRecord + 254 * record,
                                  whole.size() / 2, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        WriteAll(path, changed);
        WriteAll(journal, std::vector<char>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        Open().reset();
        EXPECT_FALSE(Exists(journal));
        EXPECT_EQ(ReadAll(path), changed) << "a torn journal is not applied";
    }
    WriteAll(path, changed);
    WriteAll(journal, whole);
    Open().reset();
    EXPECT_FALSE(Exists(journal));
    EXPECT_EQ(ReadAll(path), before);
}

}  // namespace
