// The record bitmap as the ordered list of one cursor's visible records: order and the
// sorted flag, duplicates, record numbers, placed inserts, navigation from every starting
// point, and the growth tuning before a build.
#include "VODBaseEngineBitmap.h"

#include <gtest/gtest.h>

#include "SysUtils.h"
#include "VODBaseEngineTestTable.h"

namespace {

using namespace tabletest;
using testsupport::NativeErrorOf;
using testsupport::Raised;

// The item number defaults to 0, so most tests tell records apart by page number alone; only the
// compare-order test passes items.
TACRRecordID Id(std::int32_t PageNo, std::uint16_t Item = 0) { return {PageNo, Item}; }

class RecordBitmap : public ::testing::Test {
protected:
    // Declaration order matters: the table takes a pointer to the database and the bitmap one to
    // the table, so each is built after, and destroyed before, what it points to.
    TTestDatabase database;
    TTestTableData table{&database};
    TACRRecordBitmap bitmap{&table};

    void Show(std::initializer_list<std::int32_t> ids) {
        for (std::int32_t id : ids) bitmap.ShowRecord(Id(id));
    }
    // Reads the list back through the public lookup, whose record numbers run from 1 to the count.
    // Item numbers are dropped, and an empty bitmap gives an empty vector.
    std::vector<std::int32_t> Ids() const {
        std::vector<std::int32_t> out;
        for (std::int64_t n = 1; n <= bitmap.GetRecordCount(); ++n) out.push_back(bitmap.GetRecordIDByRecNo(n).PageNo);
        return out;
    }
};

TEST_F(RecordBitmap, ShownRecordsKeepTheirOrderAndAnOutOfOrderIdClearsSorted) {
    Show({5, 7});
    EXPECT_TRUE(bitmap.RecordIDs.IsSorted);
    // 6 is appended after 7 rather than sorted into place, which is what costs the list its sorted
    // flag.
    Show({6});
    EXPECT_FALSE(bitmap.RecordIDs.IsSorted);
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{5, 7, 6}));
    // The lookup has to work on the unsorted list too: 6 is found at position 3, where it was
    // shown, not at 2, where its value would put it. An absent ID gives -1 instead of an error.
    EXPECT_EQ(bitmap.GetRecNoByRecordID(Id(6)), 3);
    EXPECT_EQ(bitmap.GetRecNoByRecordID(Id(8)), -1);
    EXPECT_TRUE(bitmap.IsRecordVisible(Id(7)));
    EXPECT_FALSE(bitmap.IsRecordVisible(Id(8)));
}

TEST_F(RecordBitmap, ADuplicateInASortedListIsRefusedAndChangesNothing) {
    Show({5});
    auto [code, message] = Raised([&] { bitmap.ShowRecord(Id(5)); });
    EXPECT_EQ(code, 11328);
    EXPECT_NE(message.find("duplicate record ID = 5 0"), std::string::npos) << message;
    EXPECT_EQ(bitmap.GetRecordCount(), 1);
}

TEST_F(RecordBitmap, IdsCompareInTheTableEnginesOrder) {
    // The memory engine numbers records by slot alone, so these two are the same record.
    bitmap.ShowRecord(Id(3, 1));
    EXPECT_EQ(NativeErrorOf([&] { bitmap.ShowRecord(Id(3, 2)); }), 11328);

    // In a disk table they are two items on one page.
    TTestTableData disk(&database, "D");
    disk.IsMemoryTable = false;
    TACRRecordBitmap diskBitmap(&disk);
    diskBitmap.ShowRecord(Id(3, 1));
    diskBitmap.ShowRecord(Id(3, 2));
    // Both items are kept, and since item 1 comes before item 2 on page 3, appending them in this
    // order leaves the list sorted.
    EXPECT_EQ(diskBitmap.GetRecordCount(), 2);
    EXPECT_TRUE(diskBitmap.RecordIDs.IsSorted);
}

TEST_F(RecordBitmap, RecordNumbersOutsideTheListAreRefusedWithTheZeroBasedItemNumber) {
    Show({4, 9});
    std::string message;
    // Valid record numbers here are 1 and 2. The error reports the number less one, so 0 appears
    // as -1 and 3 as 2.
    EXPECT_EQ(NativeErrorOf([&] { bitmap.GetRecordIDByRecNo(0); }, &message), 11326);
    EXPECT_NE(message.find("ItemNo = -1, ItemCount = 2"), std::string::npos) << message;
    EXPECT_EQ(NativeErrorOf([&] { bitmap.GetRecordIDByRecNo(3); }, &message), 11326);
    EXPECT_NE(message.find("ItemNo = 2, ItemCount = 2"), std::string::npos) << message;
    EXPECT_EQ(bitmap.GetRecordIDByRecNo(2).PageNo, 9);
}

TEST_F(RecordBitmap, HidingRemovesARecordAndItCanBeShownAgain) {
    Show({2, 4, 6});
    // Hiding an ID that is not in the list raises an error and removes nothing.
    EXPECT_EQ(NativeErrorOf([&] { bitmap.HideRecord(Id(5)); }), 11327);
    // With 6 gone the list ends in 4, so showing 6 again extends it in ascending order and the
    // sorted flag survives.
    bitmap.HideRecord(Id(6));
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{2, 4}));
    // The last record hidden and shown again is no duplicate.
    bitmap.ShowRecord(Id(6));
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{2, 4, 6}));
    EXPECT_TRUE(bitmap.RecordIDs.IsSorted);
}

TEST_F(RecordBitmap, PlacedInsertsGoWhereTheyAreToldAndMarkTheListUnsorted) {
    Show({10, 20});
    // The second ID is the record to insert after; the two flags ask for the front or the end
    // instead, and then the zero ID passed here need not be in the list. The list grows from 10,
    // 20 to 10, 15, 20, then gains 1 in front and 30 at the end.
    bitmap.InsertVisibleRecord(Id(15), Id(10), false, false);
    bitmap.InsertVisibleRecord(Id(1), Id(0), true, false);
    bitmap.InsertVisibleRecord(Id(30), Id(0), false, true);
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{1, 10, 15, 20, 30}));
    // The IDs happen to be ascending, yet the flag is cleared: a placed insert gives up the sorted
    // state whatever the values are.
    EXPECT_FALSE(bitmap.RecordIDs.IsSorted);
    // Without either flag the record to insert after must exist; 99 does not, so the insert fails
    // and the count stays at 5.
    EXPECT_EQ(NativeErrorOf([&] { bitmap.InsertVisibleRecord(Id(40), Id(99), false, false); }), 11332);
    EXPECT_EQ(bitmap.GetRecordCount(), 5);
}

TEST_F(RecordBitmap, DeactivatingEmptiesTheListAndMarksItSorted) {
    bitmap.SetActive(true);
    // Showing 1 after 3 clears the sorted flag first, so finding it set at the end shows that
    // deactivating resets it.
    Show({3, 1});
    bitmap.SetActive(false);
    EXPECT_EQ(bitmap.GetRecordCount(), 0);
    EXPECT_TRUE(bitmap.RecordIDs.IsSorted);
    EXPECT_FALSE(bitmap.IsActive());
}

TEST(RecordBitmapConstruction, ANullTableIsRefused) {
    EXPECT_EQ(NativeErrorOf([] { TACRRecordBitmap bitmap(nullptr); }), 10425);
}

// One navigation step: start, mode, and what comes back. Start 0 is before the first
// record, -1 after the last, otherwise the record ID the step starts from.
struct NavigationCase {
    // An inactive bitmap answers grrError even when it holds records.
    bool Active;
    std::vector<std::int32_t> List;
    std::int32_t Start;
    TACRGetRecordMode Mode;
    TACRGetRecordResult Result;
    std::int32_t Reached;  // the record ID on grrOK
};

class RecordBitmapNavigation : public RecordBitmap, public ::testing::WithParamInterface<NavigationCase> {};

TEST_P(RecordBitmapNavigation, StepsAsTheListOrderSays) {
    const NavigationCase& c = GetParam();
    for (std::int32_t id : c.List) bitmap.ShowRecord(Id(id));
    // The list is filled before this call, so activating must keep what is already there.
    // Deactivating empties it, which is why the inactive case shows its records again: its error
    // then cannot come from an empty list.
    bitmap.SetActive(c.Active);
    if (!c.Active)
        for (std::int32_t id : c.List) bitmap.ShowRecord(Id(id));
    TACRNavigationInfo info;
    info.GetRecordMode = c.Mode;
    info.FromFirst = c.Start == 0;
    info.FromLast = c.Start == -1;
    // 77 is in none of the lists, so a step from either end succeeds only if the FromFirst or
    // FromLast flag takes precedence over the record ID.
    info.RecordID = Id(c.Start > 0 ? c.Start : 77);
    // Preset to success, so an expected error, BOF or EOF must have been written by GetRecord
    // itself.
    info.GetRecordResult = grrOK;
    bitmap.GetRecord(info);
    EXPECT_EQ(info.GetRecordResult, c.Result);
    if (c.Result == grrOK) {
        EXPECT_EQ(info.RecordID.PageNo, c.Reached);
    }
}

// The list 5, 7, 6 is deliberately out of order: next from 7 is 6, not EOF, and prior from 7 is 5.
// An empty active list gives EOF even for grmCurrent, while grmCurrent before the first or after
// the last record is an error, as is starting from the absent 8.
INSTANTIATE_TEST_SUITE_P(
    AllStarts, RecordBitmapNavigation,
    ::testing::Values(NavigationCase{false, {5, 7, 6}, 0, grmNext, grrError, 0},
                      NavigationCase{true, {}, 0, grmNext, grrEOF, 0},
                      NavigationCase{true, {}, 5, grmCurrent, grrEOF, 0},
                      NavigationCase{true, {5, 7, 6}, 0, grmCurrent, grrError, 0},
                      NavigationCase{true, {5, 7, 6}, 0, grmNext, grrOK, 5},
                      NavigationCase{true, {5, 7, 6}, 0, grmPrior, grrBOF, 0},
                      NavigationCase{true, {5, 7, 6}, -1, grmCurrent, grrError, 0},
                      NavigationCase{true, {5, 7, 6}, -1, grmNext, grrEOF, 0},
                      NavigationCase{true, {5, 7, 6}, -1, grmPrior, grrOK, 6},
                      NavigationCase{true, {5, 7, 6}, 8, grmNext, grrError, 0},
                      NavigationCase{true, {5, 7, 6}, 7, grmCurrent, grrOK, 7},
                      NavigationCase{true, {5, 7, 6}, 7, grmNext, grrOK, 6},
                      NavigationCase{true, {5, 7, 6}, 6, grmNext, grrEOF, 0},
                      NavigationCase{true, {5, 7, 6}, 7, grmPrior, grrOK, 5},
                      NavigationCase{true, {5, 7, 6}, 5, grmPrior, grrBOF, 0}));

// The growth a bitmap takes before a build, by the table's record count.
struct ActivationCase {
    std::int64_t RecordCount;
    std::int32_t Step;
    std::int32_t MaxStep;
};

class RecordBitmapActivation : public RecordBitmap, public ::testing::WithParamInterface<ActivationCase> {};

// A tenth of the count becomes the maximum step and a hundredth of that the step: 25000 records
// give 2500 and 25. For 50 records the tenth is 5 and the step stays at 10; for 0 or 9 the tenth
// is 0 and the pair is 10 and 1000.
TEST_P(RecordBitmapActivation, GrowthFollowsATenthOfTheRecordCount) {
    table.recordCount = GetParam().RecordCount;
    bitmap.PrepareBitmapForActivation();
    EXPECT_EQ(bitmap.RecordIDs.GrowStep(), GetParam().Step);
    EXPECT_EQ(bitmap.RecordIDs.MaxStep(), GetParam().MaxStep);
}

INSTANTIATE_TEST_SUITE_P(Counts, RecordBitmapActivation,
                         ::testing::Values(ActivationCase{50, 10, 5}, ActivationCase{0, 10, 1000},
                                           ActivationCase{9, 10, 1000}, ActivationCase{25000, 25, 2500},
                                           ActivationCase{1000000, 1000, 100000}));

TEST_F(RecordBitmap, ATenthOfTheRecordCountBeyond32BitsIsARangeError) {
    // A tenth of this is 2147483648, one more than a signed 32-bit integer holds, so the smallest
    // overflowing tenth must raise an error rather than wrap to a negative step.
    table.recordCount = 10LL * 2147483648LL;
    EXPECT_THROW(bitmap.PrepareBitmapForActivation(), vcl::ERangeError);
}

}  // namespace
