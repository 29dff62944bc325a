// The in-memory engine: the slot array's growth, slots never given twice, positions after
// deletions against a plain model of the live slots, navigation in slot order, the loaded
// state's checks, the MEMORY database object, and the table object's record changes, BLOB
// ownership and locks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "VODBaseEngineBitmap.h"
#include "VODMemEngineTestTable.h"

namespace {

using memtest::TMemTableFixture;
using testsupport::Raised;

// A record manager over 8-byte records holding their own number, for the storage tests.
class RecordManagerTest : public ::testing::Test {
protected:
    // The number goes in as its raw eight bytes, and Walk copies it out the same way, so a value
    // read back also shows which stored record was reached.
    std::vector<std::uint8_t> Row(std::int64_t n) {
        std::vector<std::uint8_t> row(8);
        std::memcpy(row.data(), &n, 8);
        return row;
    }
    // The ID starts as {-1, 7}, so a slot number of 0 or more in the result must have come from
    // the manager. The row is a local that is gone when Add returns, so the walks later in the
    // tests rely on the record having been copied into the array.
    TACRRecordID Add(TACRMemoryRecordManager& m, std::int64_t n) {
        std::vector<std::uint8_t> row = Row(n);
        TACRRecordID id{-1, 7};
        EXPECT_TRUE(m.AddRecord(row.data(), id, 0));
        return id;
    }
    // The ID is a local copy, so whatever DeleteRecord writes into it is lost here. A test that
    // needs the ID afterwards calls DeleteRecord itself.
    bool Delete(TACRMemoryRecordManager& m, std::int32_t slot) {
        TACRRecordID id{slot, 3};
        return m.DeleteRecord(id, 0);
    }
    // The values of the records in slot order, walked forwards (or backwards).
    std::vector<std::int64_t> Walk(TACRMemoryRecordManager& m, bool Forward) {
        // The same info is passed to GetRecordBuffer until the result is no longer grrOK. Nothing
        // in the loop clears FromFirst or FromLast or sets a position, so the walk moves on only
        // because the manager updates info itself.
        std::vector<std::int64_t> values;
        std::uint8_t buffer[8];
        TACRNavigationInfo info;
        info.FromFirst = Forward;
        info.FromLast = !Forward;
        info.GetRecordMode = Forward ? grmNext : grmPrior;
        info.RecordBuffer = buffer;
        for (m.GetRecordBuffer(info); info.GetRecordResult == grrOK; m.GetRecordBuffer(info)) {
            std::int64_t v;
            std::memcpy(&v, buffer, 8);
            values.push_back(v);
        }
        return values;
    }
};

TEST_F(RecordManagerTest, TheArrayGrowsByAllocByOnlyWhenFull) {
    struct Case {
        std::int32_t AllocBy, Inserts, Capacity;
    };
    // With a step of 3, seven inserts grow the array 3, 6, 9. The pair of 1000 and 1001 inserts
    // marks the boundary: a full array stays at 1000, and one more record takes it to 2000.
    for (const Case& c : std::vector<Case>{{1000, 1000, 1000}, {1000, 1001, 2000}, {3, 7, 9}, {1, 5, 5}, {10, 1, 10}}) {
        TACRMemoryRecordManager m(nullptr, c.AllocBy, 8);
        for (std::int32_t i = 0; i < c.Inserts; ++i) EXPECT_EQ(Add(m, i).PageNo, i);
        EXPECT_EQ(m.Capacity, c.Capacity) << c.AllocBy << " " << c.Inserts;
        EXPECT_EQ(m.GetRecordCount(), c.Inserts);
        // The bitmap size follows the slots in use and not the capacity: in the {3, 7, 9} case it
        // is 7 while the array has 9 slots.
        EXPECT_EQ(m.GetBitmapSize(), c.Inserts);
    }
}

TEST_F(RecordManagerTest, ARecordSizeOfZeroIsRefused) {
    // Raised runs the call and hands back the error it threw, with the code in first. The refusal
    // comes from the constructor, so no manager exists afterwards.
    EXPECT_EQ(Raised([] { TACRMemoryRecordManager m(nullptr, 10, 0); }).first, 10011);
}

TEST_F(RecordManagerTest, SlotsAreNeverGivenTwiceWhileRecordsRemain) {
    TACRMemoryRecordManager m(nullptr, 4, 8);
    for (int i = 0; i < 5; ++i) Add(m, i);
    // Deleting the highest record moves LastSlot down and names it in the ID...
    TACRRecordID last{4, 9};
    // DeleteRecord is called directly because the changed ID matters here: {4, 9} goes in and {3,
    // 0} comes out, naming the highest record that is left.
    ASSERT_TRUE(m.DeleteRecord(last, 0));
    EXPECT_EQ(last.PageNo, 3);
    EXPECT_EQ(last.PageItemNo, 0);
    EXPECT_EQ(m.LastSlot, 3);
    // ...but its slot is not given to the next record, nor is a deleted slot in the middle.
    EXPECT_EQ(Add(m, 5).PageNo, 5);
    ASSERT_TRUE(Delete(m, 2));
    EXPECT_EQ(Add(m, 6).PageNo, 6);
    // Slot 4 now lies between live slots, below LastSlot, yet must still count as deleted. A check
    // against FirstSlot and LastSlot alone would wrongly find a record there.
    TACRRecordID gone{4, 0};
    EXPECT_FALSE(m.IsRecordExists(gone, 0));
    // The values equal the slot numbers because 5 was stored in slot 5 and 6 in slot 6. Slots 2
    // and 4 are the gaps that both directions must step over.
    EXPECT_EQ(Walk(m, true), (std::vector<std::int64_t>{0, 1, 3, 5, 6}));
    EXPECT_EQ(Walk(m, false), (std::vector<std::int64_t>{6, 5, 3, 1, 0}));
}

TEST_F(RecordManagerTest, DeletingTheLastRecordEmptiesTheManagerAndTheNextInsertTakesSlotZero) {
    TACRMemoryRecordManager m(nullptr, 10, 8);
    for (int i = 0; i < 3; ++i) Add(m, i);
    // The order 0, 2, 1 removes the first slot, then the highest, then the one between, so
    // FirstSlot and LastSlot have met at 1 before the final delete.
    ASSERT_TRUE(Delete(m, 0));
    ASSERT_TRUE(Delete(m, 2));
    ASSERT_TRUE(Delete(m, 1));
    // Emptying gives the array back completely instead of keeping the old 10 slots, and it also
    // resets the slot numbering. This is the one case in these tests where a slot number is used
    // again after a delete.
    EXPECT_EQ(m.Capacity, 0);
    EXPECT_EQ(m.GetRecordCount(), 0);
    EXPECT_EQ(m.FirstSlot, 0);
    EXPECT_EQ(m.LastSlot, 0);
    EXPECT_EQ(m.NoGaps, 0);
    EXPECT_EQ(Add(m, 9).PageNo, 0);
    // The new array starts with one whole allocation step, just as for a new manager.
    EXPECT_EQ(m.Capacity, 10);
}

TEST_F(RecordManagerTest, RefusedDeletesChangeNothing) {
    TACRMemoryRecordManager m(nullptr, 10, 8);
    EXPECT_FALSE(Delete(m, 0));  // empty
    for (int i = 0; i < 4; ++i) Add(m, i);
    ASSERT_TRUE(Delete(m, 1));
    // Slots 4 and 9 lie inside the array of 10 but above LastSlot, which is 3, so a check against
    // the capacity alone would let them through. Slot 1 is inside the live range and is refused by
    // its deleted mark.
    for (std::int32_t slot : {1, -1, 4, 9, 1000})  // deleted, below, above the live slots, beyond capacity
        EXPECT_FALSE(Delete(m, slot)) << slot;
    EXPECT_EQ(m.GetRecordCount(), 3);
    EXPECT_EQ(Walk(m, true), (std::vector<std::int64_t>{0, 2, 3}));
}

// Positions, record numbers, existence and walks against a plain set of live slots, over a
// fixed-seed mix of inserts and deletes with a capacity that is not a multiple of eight.
TEST_F(RecordManagerTest, PositionsAfterDeletesFollowTheLiveSlots) {
    // A step of 13 makes the capacity 13, 26, 39 and so on, so the last byte of the bitmap is
    // often only partly used, where rounding mistakes would show.
    TACRMemoryRecordManager m(nullptr, 13, 8);
    std::set<std::int32_t> live;
    // The seed is fixed, so a failure comes back at the same step in the next run.
    std::mt19937 random(20261216);
    for (int step = 0; step < 1500; ++step) {
        // About two steps in three insert, so the set grows over the run while deletes keep making
        // gaps. An empty set must insert, since the remainder by live.size() below would divide by
        // zero.
        if (live.empty() || random() % 3 != 0) {
            const TACRRecordID id = Add(m, step);
            // A new slot must lie above the highest live one. With no live slots there is nothing
            // to compare against, and the numbering may start again.
            EXPECT_TRUE(live.empty() || id.PageNo > *live.rbegin());
            live.insert(id.PageNo);
        } else {
            auto it = live.begin();
            std::advance(it, static_cast<long>(random() % live.size()));
            ASSERT_TRUE(Delete(m, *it));
            live.erase(it);
        }
        // The full comparison visits each live slot and the whole array, so it runs at step 0 and
        // then after every 50 steps.
        if (step % 50 != 0) continue;
        ASSERT_EQ(m.GetRecordCount(), static_cast<std::int64_t>(live.size()));
        if (!live.empty()) {
            EXPECT_EQ(m.FirstSlot, *live.begin());
            EXPECT_EQ(m.LastSlot, *live.rbegin());
        }
        // FindRecord counts positions from 0 and GetTablePositionByRecordID from 1. With live
        // slots 1, 2 and 4, slot 4 is found at position 2 and reports position 3.
        std::int64_t position = 0;
        for (std::int32_t slot : live) {
            EXPECT_EQ(m.FindRecord(position), slot);
            EXPECT_EQ(m.GetTablePositionByRecordID(slot), position + 1);
            ++position;
        }
        // After the loop position equals the number of live records, one past the last valid
        // position, so it must give -1 just as a negative one does.
        EXPECT_EQ(m.FindRecord(position), -1);
        EXPECT_EQ(m.FindRecord(-1), -1);
        // The range runs past both ends of the array, from -2 to Capacity + 2, to show that
        // existence is checked against the bounds before the bitmap is read.
        for (std::int32_t slot = -2; slot < m.Capacity + 3; ++slot) {
            TACRRecordID id{slot, 0};
            EXPECT_EQ(m.IsRecordExists(id, 0), live.count(slot) == 1) << slot;
        }
        EXPECT_EQ(Walk(m, true).size(), live.size());
    }
    EXPECT_EQ(m.NoGaps, 0);
}

TEST_F(RecordManagerTest, WithoutDeletionsPositionAndSlotCoincide) {
    TACRMemoryRecordManager m(nullptr, 5, 8);
    for (int i = 0; i < 12; ++i) Add(m, i);
    // NoGaps is a byte flag with 255 for true. While it is set, a position and its slot are the
    // same number, so no bitmap search is needed.
    EXPECT_EQ(m.NoGaps, 255);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(m.FindRecord(i), i);
        EXPECT_EQ(m.GetTablePositionByRecordID(i), i + 1);
    }
    // Twelve records in steps of 5 make a capacity of 15. Slot 15 is outside the array and must
    // give -1, and not 16, even though there are no gaps.
    EXPECT_EQ(m.GetTablePositionByRecordID(m.Capacity), -1);
    EXPECT_EQ(m.GetTablePositionByRecordID(-1), -1);
}

TEST_F(RecordManagerTest, PositioningPrimitivesAnswerAsTheirModesSay) {
    TACRMemoryRecordManager m(nullptr, 10, 8);
    for (int i = 0; i < 6; ++i) Add(m, i);
    Delete(m, 0);
    Delete(m, 3);
    Delete(m, 5);  // live: 1, 2, 4; capacity 10
    struct Case {
        const char* From;
        TACRGetRecordMode Mode;
        std::int32_t Slot;
        TACRGetRecordResult Result;
        std::int32_t SlotAfter;
    };
    // From any position the given slot need not be live: grmPrior from deleted slot 3 finds 2,
    // grmNext from -1 finds 1, and grmPrior from 100000 comes back to 4. The first position cannot
    // be combined with grmPrior, nor the last with grmNext; those answer BOF and EOF. With
    // grmCurrent the two ends give an error, since they name no record.
    const std::vector<Case> cases = {
        {"first", grmNext, -5, grrOK, 1},    {"first", grmPrior, -5, grrBOF, -5}, {"first", grmCurrent, -5, grrError, -5},
        {"last", grmPrior, -5, grrOK, 4},    {"last", grmNext, -5, grrEOF, -5},   {"last", grmCurrent, -5, grrError, -5},
        {"any", grmCurrent, 2, grrOK, 2},    {"any", grmCurrent, 3, grrError, 3}, {"any", grmCurrent, 0, grrError, 0},
        {"any", grmNext, 2, grrOK, 4},       {"any", grmNext, -1, grrOK, 1},      {"any", grmNext, 4, grrEOF, 4},
        {"any", grmNext, 9, grrEOF, 9},      {"any", grmNext, 100000, grrEOF, 100000},
        {"any", grmPrior, 4, grrOK, 2},      {"any", grmPrior, 3, grrOK, 2},      {"any", grmPrior, 1, grrBOF, 1},
        {"any", grmPrior, 0, grrBOF, 0},     {"any", grmPrior, 100000, grrOK, 4},
    };
    for (const Case& c : cases) {
        // A copy is passed because the functions take the slot by reference and overwrite it with
        // the slot found.
        std::int32_t slot = c.Slot;
        TACRGetRecordResult result = std::string(c.From) == "first"  ? m.GetRecordFromFirstPosition(c.Mode, slot)
                                     : std::string(c.From) == "last" ? m.GetRecordFromLastPosition(c.Mode, slot)
                                                                     : m.GetRecordFromAnyPosition(c.Mode, slot);
        EXPECT_EQ(result, c.Result) << c.From << " " << int(c.Mode) << " " << c.Slot;
        // SlotAfter is compared after grrOK alone, so what a failed search leaves in the slot is
        // not fixed by this test.
        if (result == grrOK) {
            EXPECT_EQ(slot, c.SlotAfter) << c.From << " " << int(c.Mode) << " " << c.Slot;
        }
    }
    TACRMemoryRecordManager empty(nullptr, 10, 8);
    TACRNavigationInfo info;
    // Starting from the first record of an empty manager must end with EOF, which is also what
    // lets Walk finish at once on an empty table.
    info.FromFirst = true;
    std::uint8_t buffer[8];
    info.RecordBuffer = buffer;
    empty.GetRecordBuffer(info);
    EXPECT_EQ(info.GetRecordResult, grrEOF);
}

TEST_F(RecordManagerTest, ApproximateRecordNumbersStayInsideTheLiveSlots) {
    TACRMemoryRecordManager m(nullptr, 10, 8);
    TACRRecordID none{0, 0};
    // The same ID {0, 0} gives -1 while the manager is empty and 1 once slot 0 holds a record.
    EXPECT_EQ(m.GetApproximateRecNo(none, 0), -1);
    Add(m, 0);
    EXPECT_EQ(m.GetApproximateRecNo(none, 0), 1);
    for (int i = 1; i < 10; ++i) Add(m, i);
    Delete(m, 0);
    TACRRecordID below{0, 0}, first{1, 0}, last{9, 0};
    // Slot 0 has been deleted and lies below FirstSlot, which is now 1, so it has no record number
    // at all, not even an approximate one.
    EXPECT_EQ(m.GetApproximateRecNo(below, 0), -1);
    EXPECT_EQ(m.GetApproximateRecNo(first, 0), 1);
    // The true number of slot 9 is 9, since slots 1 to 9 are live. The function promises an
    // estimate, so the test holds it only to the range of 1 to the record count.
    const std::int64_t approximate = m.GetApproximateRecNo(last, 0);
    EXPECT_GE(approximate, 1);
    EXPECT_LE(approximate, 9);
}

// The manager's own stream, and the loader placing records by the loaded bitmap.
TEST_F(RecordManagerTest, LoadedRecordsReturnToTheirSlotsWithACapacityNotAMultipleOfEight) {
    TACRMemoryRecordManager saved(nullptr, 10, 8);
    for (int i = 0; i < 10; ++i) Add(saved, i);
    for (std::int32_t slot : {0, 3, 4, 9}) Delete(saved, slot);  // live: 1 2 5 6 7 8
    vcl::TMemoryStream stream;
    saved.SaveToStream(stream);
    // The head is the capacity (4 bytes), NoGaps (1), FirstSlot and LastSlot (4 each), then the
    // bitmap: 10 slots need 2 bytes, where a plain 10 / 8 would give 1. Records are not written by
    // SaveToStream.
    EXPECT_EQ(stream.Size(), 4 + 1 + 4 + 4 + 2);
    // The record entries follow in a table stream; the loader checks the stream holds them.
    const std::vector<std::uint8_t> entries(6 * 8);
    stream.WriteBuffer(entries.data(), static_cast<std::int32_t>(entries.size()));
    stream.SetPosition(0);

    // The step of 1000 differs from the saved capacity on purpose: the 10 checked below can then
    // only have come from the stream.
    TACRMemoryRecordManager loaded(nullptr, 1000, 8);
    // The record count is not part of the head, so it has to be set before LoadFromStream, which
    // compares it with the bitmap and with the bytes left.
    loaded.RecordCountToLoad = 6;
    loaded.LoadFromStream(stream);
    EXPECT_EQ(loaded.Capacity, 10);
    // The same variable goes through all the calls: AddLoadedRecord takes it by reference and
    // leaves in it the slot it filled, so it must not be reset between records.
    std::int32_t slot = -1;
    std::vector<std::int32_t> slots;
    for (std::int64_t v : {1, 2, 5, 6, 7, 8}) {
        std::vector<std::uint8_t> row = Row(v);
        loaded.AddLoadedRecord(row.data(), slot);
        slots.push_back(slot);
    }
    EXPECT_EQ(slots, (std::vector<std::int32_t>{1, 2, 5, 6, 7, 8}));
    EXPECT_EQ(loaded.GetRecordCount(), 6);
    EXPECT_EQ(Walk(loaded, true), (std::vector<std::int64_t>{1, 2, 5, 6, 7, 8}));
    for (std::int32_t s : slots) EXPECT_EQ(loaded.GetTablePositionByRecordID(s), saved.GetTablePositionByRecordID(s));
    std::vector<std::uint8_t> extra = Row(99);
    // The bitmap has six live slots and all are filled, so a seventh record has no place to go and
    // is refused.
    EXPECT_EQ(Raised([&] { loaded.AddLoadedRecord(extra.data(), slot); }).first, 10847);
    // The next record still goes above the loaded ones.
    EXPECT_EQ(Add(loaded, 10).PageNo, 9);
}

// Damaged record-part heads: each is refused with the code of the item it names, before the
// arrays are allocated, and leaves the manager empty.
TEST_F(RecordManagerTest, ADamagedRecordPartIsRefusedBeforeAnythingIsAllocated) {
    struct Case {
        const char* What;
        std::int32_t Capacity;
        std::uint8_t NoGaps;
        std::int32_t First, Last;
        std::vector<std::uint8_t> Bitmap;
        std::int64_t Expected;
        std::int32_t Code;
    };
    // A set bit marks a deleted slot, lowest bit first. 0x06 deletes slots 1 and 2, so slots 0 to
    // 3 hold two records where three are expected. 0x04 deletes slot 2, which leaves the expected
    // three but contradicts the NoGaps flag. In the 1 << 30 case the bitmap alone would need 2^27
    // bytes, far more than the stream has.
    const std::vector<Case> cases = {
        {"negative capacity", -8, 0, 0, 0, {}, 1, 10449},
        {"capacity beyond the stream", 1 << 30, 0, 0, 0, {0}, 1, 10449},
        {"last slot beyond capacity", 8, 0, 0, 8, {0}, 1, 10452},
        {"first slot after last", 8, 0, 5, 2, {0}, 1, 10452},
        {"first slot deleted", 8, 0, 1, 3, {0x02}, 2, 10453},
        {"fewer live slots than records", 8, 0, 0, 3, {0x06}, 3, 10453},
        {"no gaps claimed with a gap", 8, 255, 0, 3, {0x04}, 3, 10450},
        {"records the stream cannot hold", 8, 255, 0, 1, {0x00}, 2, 10453},
    };
    for (const Case& c : cases) {
        vcl::TMemoryStream stream;
        stream.WriteBuffer(&c.Capacity, 4);
        stream.WriteBuffer(&c.NoGaps, 1);
        stream.WriteBuffer(&c.First, 4);
        stream.WriteBuffer(&c.Last, 4);
        if (!c.Bitmap.empty()) stream.WriteBuffer(c.Bitmap.data(), static_cast<std::int32_t>(c.Bitmap.size()));
        // For the other cases the expected rows of 8 bytes each are appended, so that a shortage
        // of rows cannot be the reason for the refusal. The last case has a sound head and bitmap
        // but lacks the 16 bytes its two records need.
        if (std::string(c.What) != "records the stream cannot hold") {
            std::vector<std::uint8_t> rows(static_cast<std::size_t>(c.Expected) * 8);
            stream.WriteBuffer(rows.data(), static_cast<std::int32_t>(rows.size()));
        }
        stream.SetPosition(0);
        TACRMemoryRecordManager m(nullptr, 10, 8);
        m.RecordCountToLoad = c.Expected;
        EXPECT_EQ(Raised([&] { m.LoadFromStream(stream); }).first, c.Code) << c.What;
        // A failed load must not leave the capacity from the damaged head behind, as later calls
        // would take it for the size of the arrays.
        EXPECT_EQ(m.Capacity, 0) << c.What;
        EXPECT_EQ(m.GetRecordCount(), 0) << c.What;
    }
}

// ---- The database object -----------------------------------------------------------------

TEST_F(TMemTableFixture, EverySessionOfTheMemoryDatabaseHasIdZero) {
    testfakes::TUnusedSessionOf<TACRDatabaseSession> first, second;
    // The IDs start at values other than 0, so the zeros below show that ConnectSession assigned
    // them.
    first.SessionId = 5;
    second.SessionId = 6;
    database.ConnectSession(first);
    database.ConnectSession(second);
    EXPECT_EQ(first.SessionId, 0);
    EXPECT_EQ(second.SessionId, 0);
    EXPECT_EQ(database.GetSessionsCount(), 2);
    EXPECT_EQ(database.DatabaseFileName, "MEMORY");
    EXPECT_EQ(database.PageManager, nullptr);
    // The sessions are locals and the database belongs to the fixture, which outlives them, so
    // they are disconnected before they go out of scope.
    database.DisconnectSession(first);
    database.DisconnectSession(second);
}

TEST_F(TMemTableFixture, NewTablesTakeTheCursorsNameAndAllocationStep) {
    TACRMemoryTableData& plain = MakeTable("Plain", false);
    EXPECT_EQ(plain.AllocBy, VODDefaultMemoryTableAllocBy);
    EXPECT_TRUE(plain.IsMemoryTable);
    EXPECT_FALSE(plain.IsTemporaryTable);
    TACRMemoryTableData& small = MakeTable("Small", false, 7);
    EXPECT_EQ(small.AllocBy, 7);
    Insert(small, 1);
    // The step given to MakeTable reaches the record manager: the first insert allocates 7 slots
    // at once.
    EXPECT_EQ(Records(small).Capacity, 7);
    EXPECT_EQ(small.GetTableName(), "Small");
    // Table names are matched without regard to case, so "SMALL" finds the table named "Small".
    EXPECT_TRUE(database.TableExists("SMALL"));
    EXPECT_EQ(database.GetTablesCount(), 2);
}

TEST_F(TMemTableFixture, CreatingATableWithoutFieldsIsRefused) {
    cursor.TableName = "T";
    auto* table = static_cast<TACRMemoryTableData*>(database.CreateTableData(cursor));
    TACRFieldDefs fields;
    TACRIndexDefs indexes;
    TACRConstraintDefs constraints;
    // The table object already exists at this point; it is CreateTable that refuses the empty
    // field list.
    EXPECT_EQ(Raised([&] { table->CreateTable(cursor, fields, indexes, constraints); }).first, 10025);
}

TEST_F(TMemTableFixture, RenamingOntoAnotherMemoryTableIsRefusedButDiskNamesAreFree) {
    TACRMemoryTableData& a = MakeTable("A", false);
    MakeTable("B", false);
    tabletest::TTestDatabase disk;
    tabletest::TTestCursor diskCursor;
    diskCursor.TableName = "OnDisk";
    disk.CreateTableData(diskCursor);
    // The clash is found although the case differs, and the check below shows that the refused
    // rename kept the old name.
    EXPECT_EQ(Raised([&] { a.RenameTable(nullptr, "b"); }).first, 11491);
    EXPECT_EQ(a.GetTableName(), "A");
    a.RenameTable(nullptr, "OnDisk");
    EXPECT_EQ(a.GetTableName(), "OnDisk");
    EXPECT_TRUE(database.TableExists("ONDISK"));
}

TEST_F(TMemTableFixture, DeleteTableDestroysTheObjectAndLeavesTheDatabase) {
    TACRMemoryTableData& table = MakeTable("Gone", true);
    const std::string blob = "picture";
    // The registry counts the value blocks of the whole process, so the tests take a starting
    // count and compare against it instead of expecting fixed numbers.
    const std::size_t blocks = TACRBLOBValueRegistry::Count();
    Insert(table, 1, "x", &blob);
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), blocks + 1);
    table.DeleteTable(nullptr, false, false);
    // DeleteTable has destroyed the object, so the reference table is dead from here on, and the
    // cursor must drop its pointer before the fixture uses it again.
    cursor.table = nullptr;
    EXPECT_EQ(database.GetTablesCount(), 0);
    EXPECT_FALSE(database.TableExists("Gone"));
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), blocks);
}

// ---- Record numbers through the table object -------------------------------------------

TEST_F(TMemTableFixture, RecordNumbersSkipDeletedSlots) {
    TACRMemoryTableData& table = MakeTable("T", false);
    for (int id = 10; id < 13; ++id) Insert(table, id);
    TACRMemoryRecordManager& records = Records(table);
    TACRRecordID second{1, 0};
    // Deleting through the manager bypasses the table object, so a gap appears in the middle
    // without the cursor being moved.
    ASSERT_TRUE(records.DeleteRecord(second, -1));
    // Record 2 is now the former third record, in slot 2.
    table.InternalSetRecNo(cursor, 2);
    EXPECT_EQ(cursor.CurrentRecordId.PageNo, 2);
    EXPECT_EQ(table.InternalGetRecNo(cursor), 2);
    table.InternalSetRecNo(cursor, 1);
    EXPECT_EQ(cursor.CurrentRecordId.PageNo, 0);
    // A number beyond the records leaves the cursor where it is.
    table.InternalSetRecNo(cursor, 3);
    EXPECT_EQ(cursor.CurrentRecordId.PageNo, 0);
    EXPECT_EQ(table.InternalGetRecordCount(), 2);
    // The conversion is plain arithmetic and does not ask whether the record exists: this table
    // has only three slots, yet 7 is answered.
    EXPECT_EQ(table.GetBitmapRecNoByRecordID({7, 0}), 7);
    // Only the low 32 bits are kept: 0x100000005 is 2^32 + 5 and becomes slot 5.
    EXPECT_EQ(table.GetRecordIDByBitmapRecNo(0x100000005LL).PageNo, 5);
    struct Case {
        std::int32_t A, B;
        int Order;
    };
    // The item numbers 9 and 1 differ in each pair, yet {3, 9} and {3, 1} compare as equal, so the
    // order rests on PageNo alone.
    for (const Case& c : std::vector<Case>{{1, 2, -1}, {2, 1, 1}, {3, 3, 0}})
        EXPECT_EQ(table.CompareRecordID({c.A, 9}, {c.B, 1}), c.Order);
}

// ---- Record changes and BLOB ownership --------------------------------------------------

TEST_F(TMemTableFixture, AnUpdateReleasesTheStoredValuesItReplacesOrNullsAndKeepsTheOthers) {
    TACRMemoryTableData& table = MakeTable("T", true);
    const std::size_t blocks = TACRBLOBValueRegistry::Count();
    const std::string first = "first", second = "second";
    const TACRRecordID id = Insert(table, 1, "a", &first);
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), blocks + 1);
    // Field 2 is the BLOB field added by MakeTable's second argument; the same index is used below
    // to set the value and the null flag.
    const TACRFieldDef& blobDef = *table.FieldManager->FieldDefs.GetDef(2);
    // The inserted buffer now refers to the stored value, marked stored.
    EXPECT_FALSE(IsBLOBModified(cursor.CurrentRecordBuffer, blobDef));
    EXPECT_EQ(BlobOf(table, Records(table).SlotRecord(id.PageNo)), "first");

    // Unchanged value: the one stored block stays.
    table.UpdateRecord(cursor);
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), blocks + 1);
    EXPECT_EQ(BlobOf(table, Records(table).SlotRecord(id.PageNo)), "first");

    // A new value replaces the stored one, which is released.
    VODSetBLOBValueInRecordBuffer(cursor.CurrentRecordBuffer, 2, blobDef, memtest::ValueBlock(second));
    // Until the update both blocks exist: the stored record owns the old one and the buffer
    // carries the new one.
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), blocks + 2);
    table.UpdateRecord(cursor);
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), blocks + 1);
    EXPECT_EQ(BlobOf(table, Records(table).SlotRecord(id.PageNo)), "second");
    EXPECT_FALSE(IsBLOBModified(cursor.CurrentRecordBuffer, blobDef));

    // Null releases it.
    SetNullFlag(true, 2, cursor.CurrentRecordBuffer);
    table.UpdateRecord(cursor);
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), blocks);
    EXPECT_EQ(BlobOf(table, Records(table).SlotRecord(id.PageNo)), "<null>");
}

TEST_F(TMemTableFixture, UpdatingARecordThatIsGoneIsRefusedAndReleasesNothing) {
    TACRMemoryTableData& table = MakeTable("T", true);
    const std::string value = "v";
    Insert(table, 1, "a", &value);
    const std::size_t blocks = TACRBLOBValueRegistry::Count();
    // Slot 5 was not filled, so the update must stop before it touches any value: the block of the
    // one real record is still counted afterwards.
    cursor.CurrentRecordId = {5, 0};
    EXPECT_EQ(Raised([&] { table.UpdateRecord(cursor); }).first, 11981);
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), blocks);
}

TEST_F(TMemTableFixture, EmptyingTheTableReleasesEveryStoredValue) {
    TACRMemoryTableData& table = MakeTable("T", true, 3);
    const std::size_t blocks = TACRBLOBValueRegistry::Count();
    for (int i = 0; i < 7; ++i) {
        const std::string value = "value " + std::to_string(i);
        Insert(table, i, "n", i % 3 == 0 ? nullptr : &value);
    }
    // Of the seven records those with i = 0, 3 and 6 have a null BLOB, which leaves four blocks.
    // Emptying must pass over the null ones.
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), blocks + 4);
    table.EmptyTable(&cursor);
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), blocks);
    EXPECT_EQ(table.InternalGetRecordCount(), 0);
    EXPECT_EQ(Records(table).Capacity, 0);
    EXPECT_EQ(Insert(table, 9).PageNo, 0);
}

// The cursor moves to the next record, or at the end to the prior one; the last record
// leaves it before the first.
TEST_F(TMemTableFixture, DeletingMovesTheCursorToTheNeighbour) {
    TACRMemoryTableData& table = MakeTable("T", false);
    for (int id = 1; id <= 4; ++id) Insert(table, id);
    struct Step {
        std::int32_t Slot;          // deleted
        std::int32_t Neighbour;     // the cursor's record afterwards (-1: BOF)
    };
    // Trace of the slots 0 to 3: deleting 1 moves to 2; deleting 3, the highest, falls back to 2;
    // deleting 0 goes forward over the gap at 1 to 2; deleting 2 leaves no record, so the cursor
    // ends at BOF.
    for (const Step& step : std::vector<Step>{{1, 2}, {3, 2}, {0, 2}, {2, -1}}) {
        cursor.CurrentRecordId = {step.Slot, 0};
        // The flags are cleared before each delete, so what is checked afterwards was set by that
        // delete.
        cursor.IsBOF = cursor.IsEOF = false;
        table.DeleteRecord(cursor);
        if (step.Neighbour < 0) {
            EXPECT_TRUE(cursor.IsBOF);
        } else {
            EXPECT_FALSE(cursor.IsBOF);
            EXPECT_EQ(cursor.CurrentRecordId.PageNo, step.Neighbour) << step.Slot;
        }
        EXPECT_FALSE(cursor.IsEOF);
    }
    EXPECT_EQ(table.InternalGetRecordCount(), 0);
    EXPECT_EQ(Insert(table, 5).PageNo, 0);
}

TEST_F(TMemTableFixture, AfterDeletingTheFirstOfThreeRecordOneIsTheFormerSecond) {
    TACRMemoryTableData& table = MakeTable("T", false);
    for (int id = 10; id < 13; ++id) Insert(table, id);
    cursor.CurrentRecordId = {0, 0};
    table.DeleteRecord(cursor);
    // The record number is turned into a slot at the time of the call, so 1 now means slot 1,
    // which holds the ID 11. The read that follows is needed because the test looks at the buffer
    // and not at the position.
    table.LockedSetRecNo(cursor, 1);
    ASSERT_EQ(table.GetRecordBuffer(cursor, grmCurrent), grrOK);
    EXPECT_EQ(IdOf(table, cursor.CurrentRecordBuffer), 11);
    cursor.CurrentRecordId = {2, 0};
    EXPECT_EQ(table.LockedGetRecNo(cursor), 2);
    EXPECT_EQ(table.LockedGetRecordCount(cursor, false), 2);
}

// A record manager that refuses to delete while told to.
class TRefusingRecordManager : public TACRMemoryRecordManager {
public:
    using TACRMemoryRecordManager::TACRMemoryRecordManager;
    bool DeleteRecord(TACRRecordID& RecordID, std::int32_t SessionID) override {
        // While refuse is set the base class is not called at all, so the record and its slot stay
        // exactly as they were.
        return !refuse && TACRMemoryRecordManager::DeleteRecord(RecordID, SessionID);
    }
    bool refuse = false;
};

class TRefusingTable : public TACRMemoryTableData {
public:
    using TACRMemoryTableData::TACRMemoryTableData;
    void CreateRecordManager(std::int32_t) override {
        // The table's own manager is replaced by the refusing one, built with the same step and
        // record size. The static_cast to TRefusingRecordManager in the test below is valid only
        // because of this override.
        RecordManager = std::make_unique<TRefusingRecordManager>(this, AllocBy, GetRecordBufferSize());
    }
};

// The stored record owns its BLOB values: a delete that is refused leaves them in place, one
// that succeeds releases them.
TEST_F(TMemTableFixture, BlobValuesAreReleasedOnlyOnceTheDeleteSucceeded) {
    cursor.TableName = "R";
    auto* table = new TRefusingTable(&database, 10);
    table->SetTableName("R");
    database.AddTableData(table);
    TACRFieldDefs fields;
    memtest::AddTestFields(fields, true);
    TACRIndexDefs indexes;
    TACRConstraintDefs constraints;
    table->CreateTable(cursor, fields, indexes, constraints);
    AttachCursor(*table);
    // The same text is stored for both records, but each insert makes its own block, so deleting
    // one record must leave the other's value counted.
    const std::string picture = "picture";
    const TACRRecordID id = Insert(*table, 1, "a", &picture);
    Insert(*table, 2, "b", &picture);
    const std::size_t blocks = TACRBLOBValueRegistry::Count();

    auto& records = static_cast<TRefusingRecordManager&>(*table->RecordManager);
    records.refuse = true;
    // The cursor stands on the second record after the inserts, so it is pointed back at the first
    // one, whose value is checked.
    cursor.CurrentRecordId = id;
    EXPECT_EQ(Raised([&] { table->DeleteRecord(cursor); }).first, 11982);
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), blocks);
    EXPECT_EQ(BlobOf(*table, records.SlotRecord(id.PageNo)), "picture");

    records.refuse = false;
    // The position is set again so that the second attempt deletes the same record, whatever the
    // refused one did to the cursor.
    cursor.CurrentRecordId = id;
    table->DeleteRecord(cursor);
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), blocks - 1);
    EXPECT_EQ(table->InternalGetRecordCount(), 1);
}

TEST_F(TMemTableFixture, DeletingEveryVisibleRecordEmptiesTheTableAtOnce) {
    TACRMemoryTableData& table = MakeTable("T", true);
    const std::size_t blocks = TACRBLOBValueRegistry::Count();
    const std::string value = "v";
    for (int id = 0; id < 5; ++id) Insert(table, id, "n", &value);
    // EOF is set beforehand so that the final checks show the flags being changed: an emptied
    // table leaves the cursor at BOF and no longer at EOF.
    cursor.IsEOF = true;
    table.DeleteVisibleRecords(cursor);
    EXPECT_EQ(table.InternalGetRecordCount(), 0);
    EXPECT_EQ(TACRBLOBValueRegistry::Count(), blocks);
    EXPECT_TRUE(cursor.IsBOF);
    EXPECT_FALSE(cursor.IsEOF);
}

TEST_F(TMemTableFixture, ABitmapCountAboveTheRecordsIsRefused) {
    TACRMemoryTableData& table = MakeTable("T", false);
    Insert(table, 1);
    TACRRecordBitmap bitmap(&table);
    bitmap.SetActive(true);
    // The bitmap now shows two records, slots 0 and 5, while the table holds one. The count of 2
    // against 1 is what gets refused, before anything is deleted.
    bitmap.ShowRecord({0, 0});
    bitmap.ShowRecord({5, 0});
    cursor.RecordBitmap = &bitmap;
    EXPECT_EQ(Raised([&] { table.DeleteVisibleRecords(cursor); }).first, 11311);
    // The bitmap is a local and goes away at the end of the test, while the cursor lives on in the
    // fixture, so the pointer must be taken out.
    cursor.RecordBitmap = nullptr;
    EXPECT_EQ(table.InternalGetRecordCount(), 1);
}

// ---- Locks ----------------------------------------------------------------------------

// A table that counts its exclusive locks.
class TCountingTable : public TACRMemoryTableData {
public:
    using TACRMemoryTableData::TACRMemoryTableData;
    void Lock(bool Exclusive) override {
        // Shared locks are passed on without being counted. The real lock is still taken, so the
        // calls under test behave as they do on an ordinary table.
        if (Exclusive) ++exclusive;
        TACRMemoryTableData::Lock(Exclusive);
    }
    int exclusive = 0;
};

TEST_F(TMemTableFixture, TheLockedSlotsTakeTheTableLockAndTheOthersDoNot) {
    cursor.TableName = "L";
    auto* table = new TCountingTable(&database, 10);
    table->SetTableName("L");
    database.AddTableData(table);
    TACRFieldDefs fields;
    memtest::AddTestFields(fields, false);
    TACRIndexDefs indexes;
    TACRConstraintDefs constraints;
    table->CreateTable(cursor, fields, indexes, constraints);
    AttachCursor(*table);
    Insert(*table, 1);

    struct Case {
        const char* Slot;
        bool Locks;
        std::function<void()> Call;
    };
    // The cases run in this order on one table and one cursor, so each sees what the earlier ones
    // left. That is why UnlockTableForRead follows LockTableForRead, OpenTable follows CloseTable,
    // and the calls that delete records come last.
    const std::vector<Case> cases = {
        {"IsRecordExists", true, [&] { table->IsRecordExists(cursor); }},
        {"CheckConstraints", true,
         [&] { table->CheckConstraints(&cursor, 0, cursor.CurrentRecordBuffer, nullptr, true, {0, 0}, false); }},
        {"ApplyDefaultValuesToRecordBuffer", true,
         [&] { table->ApplyDefaultValuesToRecordBuffer(cursor, cursor.CurrentRecordBuffer, false); }},
        {"EmptyIndex", true, [&] { table->EmptyIndex(1, 0); }},
        {"EmptyAllIndexes", true, [&] { table->EmptyAllIndexes(0); }},
        {"DeleteAllIndexes", true, [&] { table->DeleteAllIndexes(&cursor); }},
        {"InsertRecord", true, [&] { table->InsertRecord(cursor); }},
        {"UpdateRecord", true, [&] { table->UpdateRecord(cursor); }},
        {"SetLastAutoincValue", true, [&] { table->SetLastAutoincValue(5, 0, &cursor); }},
        {"InternalGetRecordCount", false, [&] { table->InternalGetRecordCount(); }},
        {"InternalSetRecNo", false, [&] { table->InternalSetRecNo(cursor, 1); }},
        {"InternalGetRecNo", false, [&] { table->InternalGetRecNo(cursor); }},
        {"CompareRecordID", false, [&] { table->CompareRecordID({1, 0}, {2, 0}); }},
        {"GetBitmapRecNoByRecordID", false, [&] { table->GetBitmapRecNoByRecordID({1, 0}); }},
        {"LockTableForRead", false, [&] { table->LockTableForRead(0); }},
        {"UnlockTableForRead", false, [&] { table->UnlockTableForRead(0); }},
        {"RenameTable", false, [&] { table->RenameTable(&cursor, "L2"); }},
        {"GetRecordBuffer", true, [&] { table->GetRecordBuffer(cursor, grmCurrent); }},
        {"FindRecord", true,
         [&] {
             TACRRecordID found{-1, 0};
             // At BOF the search starts before the first record, so the result does not depend on
             // where the earlier cases left the cursor.
             cursor.IsBOF = true;
             table->FindRecord(cursor, nullptr, nullptr, true, true, found, nullptr, false, false);
         }},
        {"FindRecord with the table locked", false,
         [&] {
             TACRRecordID found{-1, 0};
             cursor.IsBOF = true;
             // The arguments differ from the case above in the second to last flag alone: true
             // says the caller already holds the table lock, so no exclusive lock may be taken
             // here.
             table->FindRecord(cursor, nullptr, nullptr, true, true, found, nullptr, true, false);
         }},
        {"LockedGetRecordCount", true, [&] { table->LockedGetRecordCount(cursor, false); }},
        {"LockedSetRecNo", true, [&] { table->LockedSetRecNo(cursor, 1); }},
        {"LockedGetRecNo", true, [&] { table->LockedGetRecNo(cursor); }},
        {"GetRecordCount through the table layer's slot", false,
         [&] { static_cast<TACRTableData&>(*table).GetRecordCount(cursor, false); }},
        {"SetRecNo through the table layer's slot", false,
         [&] { static_cast<TACRTableData&>(*table).SetRecNo(cursor, 1); }},
        {"GetRecNo through the table layer's slot", false,
         [&] { static_cast<TACRTableData&>(*table).GetRecNo(cursor); }},
        {"LastAutoincValue", true, [&] { table->LastAutoincValue(0, &session); }},
        {"AddIndex", true,
         [&] {
             // Whether the index can be built does not matter. The lock must be taken before the
             // definition is looked at, so an error about the column still leaves the count above
             // zero.
             TACRIndexDef def;
             def.Name = "BY_MISSING";
             def.SetColumnCount(1);
             def.GetIndexColumn(0).FieldName = "MISSING";
             table->AddIndex(def, &cursor);
         }},
        {"DeleteConstraint", true, [&] { table->DeleteConstraint(cursor, "NO_SUCH_CONSTRAINT", false, false); }},
        {"UpdateVisibleRecords", true,
         [&] {
             // Empty lists of names and values give the update nothing to change, and the lock
             // must be taken all the same.
             vcl::TStringList names;
             table->UpdateVisibleRecords(cursor, names, {}, false);
         }},
        // The cursor list has its own lock: opening and closing do not wait for the table.
        {"CloseTable", false, [&] { table->CloseTable(cursor); }},
        {"OpenTable", false, [&] { table->OpenTable(cursor); }},
        {"DeleteRecord", true, [&] { table->DeleteRecord(cursor); }},
        {"DeleteVisibleRecords", true, [&] { table->DeleteVisibleRecords(cursor); }},
    };
    for (const Case& c : cases) {
        // The setup and the previous case have taken locks too, so the counter starts at zero for
        // each call.
        table->exclusive = 0;
        try {
            c.Call();
        } catch (const EACRException&) {
            // Only the lock is looked at here; a refusal after it still counts.
        }
        // A call may lock more than once through the methods it uses, so the test asks whether
        // there was any exclusive lock and not how many.
        EXPECT_EQ(table->exclusive > 0, c.Locks) << c.Slot;
    }
}

}  // namespace
