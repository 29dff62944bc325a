// The B+-tree index over the memory page manager: the key format and order, the node format
// on a page, splits, merges, key and range search, record numbers, DISTINCT, range
// estimates, navigation through the key-path cache, building an index through a cursor,
// uniqueness, and damaged nodes raising the integrity errors instead of crashing. The
// randomized runs have their own programs (ACRBTreeRandomized_test, ACRBTreeDisk_test).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ACRBTreeTestTable.h"
#include "TestSupport.h"

using testsupport::NativeErrorOf;
using namespace btreetest;

namespace {

struct IntTable {
    explicit IntTable(const std::vector<std::int32_t>& values, bool unique = false)
        : table({{"A", aftInteger, 0}}), index(OpenIndex(table, {{"A"}}, unique)) {
        for (std::int32_t v : values) {
            const std::int32_t row = table.AddRow();
            table.SetInt(row, 0, v);
            index->InsertRecord(table.At(row));
        }
    }
    TTestTable table;
    std::unique_ptr<TACRBTreeIndex> index;
};

// A scan condition on the first column over a key record buffer of the table.
struct Condition {
    Condition(TTestTable& table, TACRSearchCondition kind, std::int32_t value) : buffer(table.RecordSize(), 0) {
        SetNullFlag(false, 0, buffer.data());
        std::memcpy(buffer.data() + table.fields.GetDef(0)->MemoryOffset, &value, 4);
        c.Condition = kind;
        c.KeyBuffer = buffer.data();
        c.KeyFieldCount = 1;
    }
    std::vector<std::uint8_t> buffer;
    TACRScanSearchCondition c;
};

class TSetBitmap : public TACRVisibleRecords {
public:
    bool IsActive() const override { return active; }
    bool IsRecordVisible(const TACRRecordID& id) const override { return visible.count(id.PageNo) > 0; }
    void HideRecord(const TACRRecordID& id) override { ASSERT_EQ(visible.erase(id.PageNo), 1u); }
    bool active = true;
    std::set<std::int32_t> visible;
};

// ---- Keys ---------------------------------------------------------------------------------

TEST(BTreeKeys, PartsFollowTheColumnsAndRefuseUnknownFieldsOrMissingDefinitions) {
    TTestTable table({{"A", aftInteger, 0}, {"S", aftString, 10}});
    TACRBTreeKeyRef key;
    key.Assign(*NewDef({{"s", true, true}, {"A"}}), &table);
    ASSERT_EQ(key.GetPartCount(), 2);
    EXPECT_EQ(key.Parts[0].KeyOffset, 0);
    EXPECT_EQ(key.Parts[0].FieldNo, 1);
    EXPECT_EQ(key.Parts[0].PartSize, table.fields.GetDef(1)->MemorySize + 1);
    EXPECT_TRUE(key.Parts[0].Descending);
    EXPECT_TRUE(key.Parts[0].CaseInsensitive);
    EXPECT_EQ(key.Parts[1].KeyOffset, key.Parts[0].PartSize);
    EXPECT_EQ(key.Parts[1].PartSize, 5);
    EXPECT_EQ(key.KeySize, key.Parts[0].PartSize + 5);
    EXPECT_EQ(key.CompareCount, 2);

    EXPECT_EQ(NativeErrorOf([&] { key.Assign(*NewDef({{"B"}}), &table); }), 20043);
    EXPECT_EQ(NativeErrorOf([&] { key.Assign(*NewDef({{"A"}}), nullptr); }), 20044);
    table.withFields = false;
    EXPECT_EQ(NativeErrorOf([&] { key.Assign(*NewDef({{"A"}}), &table); }), 20045);
}

TEST(BTreeKeys, OrderByColumnWithNullsDescendingAndCase) {
    TTestTable table({{"A", aftInteger, 0}, {"B", aftInteger, 0}, {"S", aftString, 10}});
    TACRBTreeKeyRef desc, cs, ci;
    desc.Assign(*NewDef({{"A"}, {"B", true}}), &table);
    cs.Assign(*NewDef({{"S"}}), &table);
    ci.Assign(*NewDef({{"S", false, true}}), &table);
    auto key = [&](const TACRBTreeKeyRef& ref, std::int32_t row) {
        std::vector<std::uint8_t> k(static_cast<std::size_t>(ref.KeySize));
        ref.MakeKeyFromRecordBuffer(table.rows[static_cast<std::size_t>(row)].data(), k.data());
        return k;
    };
    const std::int32_t r1 = table.AddRow(), r2 = table.AddRow(), r3 = table.AddRow(), r4 = table.AddRow();
    table.SetInt(r1, 0, 1), table.SetInt(r1, 1, 5), table.SetText(r1, 2, "abc");
    table.SetInt(r2, 0, 1), table.SetInt(r2, 1, 7), table.SetText(r2, 2, "ABC");
    table.SetInt(r3, 0, 1), table.SetText(r3, 2, "abd");  // B null
    table.SetText(r4, 2, "abc");                          // A and B null

    const auto k1 = key(desc, r1), k2 = key(desc, r2), k3 = key(desc, r3), k4 = key(desc, r4);
    EXPECT_EQ(k3[5], 1) << "a null part has 1 as its first byte";
    EXPECT_EQ(k1[0], 0);
    EXPECT_LT(desc.CompareKeys(k2.data(), k1.data()), 0) << "equal A: B descending";
    EXPECT_GT(desc.CompareKeys(k3.data(), k1.data()), 0) << "a null B sorts after every B when descending";
    EXPECT_LT(desc.CompareKeys(k4.data(), k1.data()), 0) << "a null A sorts before every A";
    desc.CompareCount = 1;
    EXPECT_EQ(desc.CompareKeys(k1.data(), k2.data()), 0) << "CompareCount 1 looks at A only";

    EXPECT_NE(cs.CompareKeys(key(cs, r1).data(), key(cs, r2).data()), 0);
    EXPECT_EQ(ci.CompareKeys(key(ci, r1).data(), key(ci, r2).data()), 0);
    EXPECT_LT(ci.CompareKeys(key(ci, r1).data(), key(ci, r3).data()), 0);
}

// ---- Key paths ----------------------------------------------------------------------------

TEST(BTreeKeyPath, PercentCompareAndDepthLimit) {
    TACRKeyPath path;
    path.AddItem(7, 1, 4);
    path.AddItem(9, 3, 10);
    EXPECT_DOUBLE_EQ(path.GetApproxRecNoInPercents(), 0.325);

    TACRKeyPath shorter;
    shorter.AddItem(7, 1, 4);
    EXPECT_EQ(NativeErrorOf([&] { path.Compare(shorter); }), 20051);
    TACRKeyPath other;
    other.AddItem(7, 1, 4);
    other.AddItem(8, 3, 10);
    EXPECT_EQ(NativeErrorOf([&] { path.Compare(other); }), 20052);
    other.Items[0].EntryNo = 2;
    EXPECT_EQ(path.Compare(other), -1) << "the first differing level decides";

    TACRKeyPath deep;
    for (std::int32_t i = 0; i < BTreeMaxLevels; ++i) deep.AddItem(i, 0, 1);
    EXPECT_EQ(NativeErrorOf([&] { deep.AddItem(99, 0, 1); }), 11660);
}

// ---- Node format, splits and merges ---------------------------------------------------------

TEST(BTreeNodes, RootLeafHasTheNodeLayoutWithoutPageHeader) {
    IntTable t({42});
    TACRBTreePageHolder root = t.index->GetIndexPage(Session, t.index->GetRootPageNo());
    const std::uint8_t* b = root->GetPageBuffer();
    const std::uint8_t header[18] = {1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 5, 0, 1, 0, 0, 0};
    EXPECT_EQ(testsupport::ToHex(b, 18), testsupport::ToHex(header, 18));
    const std::uint8_t entry[11] = {0, 42, 0, 0, 0, /* record ID */ 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(testsupport::ToHex(b + 18, 11), testsupport::ToHex(entry, 11));
    root.Release();
}

TEST(BTreeNodes, RootSplitOfTwoKPlusOneGivesKAndKPlusOneUnderARootOfTwo) {
    // An entry is 5 key bytes and a 6-byte record ID: (4096 - 18) / 11 = 370 fit a page.
    std::vector<std::int32_t> values(371);
    for (std::int32_t i = 0; i < 371; ++i) values[static_cast<std::size_t>(i)] = 1000 - i;
    IntTable t(values);
    const std::int32_t rootNo = t.index->GetRootPageNo();
    TACRBTreePageHolder root = t.index->GetIndexPage(Session, rootNo);
    ASSERT_FALSE(root->GetIsLeaf());
    ASSERT_EQ(root->GetEntryCount(), 2);
    EXPECT_EQ(testsupport::ToHex(root->GetPKey(0), 5), "0000000000") << "entry 0 of a root split has a zero key";
    TACRBTreePageHolder left = t.index->GetIndexPage(Session, root->GetChildPageNo(0));
    TACRBTreePageHolder right = t.index->GetIndexPage(Session, root->GetChildPageNo(1));
    EXPECT_EQ(left->GetEntryCount(), 185);
    EXPECT_EQ(right->GetEntryCount(), 186);
    EXPECT_EQ(std::memcmp(root->GetPKey(1), right->GetPKey(0), 5), 0);
    EXPECT_EQ(left->GetRightPageNo(), right->GetPageNo());
    EXPECT_EQ(right->GetLeftPageNo(), left->GetPageNo());
    EXPECT_EQ(left->GetLeftPageNo(), -1);
    EXPECT_EQ(right->GetRightPageNo(), -1);
    EXPECT_FALSE(left->GetIsRoot());
    left.Release();
    right.Release();
    root.Release();
    EXPECT_EQ(t.index->GetRootPageNo(), rootNo) << "the root never moves";
    t.index->CheckIntegrity(Session);
    std::vector<std::int32_t> expected(371);
    for (std::int32_t i = 0; i < 371; ++i) expected[static_cast<std::size_t>(i)] = 370 - i;
    EXPECT_EQ(ForwardRows(*t.index), expected);
}

TEST(BTreeNodes, DeletingEverythingKeepsTheRootAndItsLevels) {
    std::vector<std::int32_t> values(3000);
    for (std::int32_t i = 0; i < 3000; ++i) values[static_cast<std::size_t>(i)] = i % 700;  // duplicates across leaves
    IntTable t(values);
    t.index->CheckIntegrity(Session);
    const std::int32_t rootNo = t.index->GetRootPageNo();
    for (std::int32_t row = 0; row < 3000; row += 2) t.index->DeleteRecord(t.table.At(row));
    t.index->CheckIntegrity(Session);
    EXPECT_EQ(t.index->GetEntryCount(Session), 1500);
    for (std::int32_t row = 1; row < 3000; row += 2) {
        t.index->DeleteRecord(t.table.At(row));
        if (row % 301 == 0) t.index->CheckIntegrity(Session);
    }
    t.index->CheckIntegrity(Session);
    EXPECT_EQ(t.index->GetRootPageNo(), rootNo);
    EXPECT_EQ(t.index->GetEntryCount(Session), 0);
    TACRBTreePageHolder root = t.index->GetIndexPage(Session, rootNo);
    EXPECT_FALSE(root->GetIsLeaf()) << "the tree never loses a level";
    root.Release();
    EXPECT_EQ(NativeErrorOf([&] { t.index->DeleteRecord(t.table.At(0)); }), 20027);
    // The emptied tree still takes entries.
    t.index->InsertRecord(t.table.At(5));
    EXPECT_EQ(ForwardRows(*t.index), std::vector<std::int32_t>{5});
    t.index->CheckIntegrity(Session);
}

TEST(BTreeNodes, AnIndexWhoseEntriesDoNotFitThreeToAPageIsRefused) {
    TTestTable table({{"V", aftString, 2100}, {"W", aftString, 1300}, {"X", aftString, 1351}, {"Y", aftString, 1352}});
    TACRBTreeIndex wide(&table);
    EXPECT_EQ(NativeErrorOf([&] { wide.OpenIndex(*NewDef({{"V"}})); }), 20026);
    // Three entries of (4096 - 18) / 3 = 1359 bytes fill a page exactly: a key of 1353 bytes
    // is the largest taken.
    TACRBTreeIndex largest(&table), beyond(&table);
    largest.OpenIndex(*NewDef({{"X"}}));
    EXPECT_EQ(largest.KeyRef.KeySize, 1353);
    EXPECT_EQ(NativeErrorOf([&] { beyond.OpenIndex(*NewDef({{"Y"}})); }), 20026);
    TACRBTreeIndex fits(&table);
    EXPECT_EQ(NativeErrorOf([&] { fits.OpenIndex(*NewDef({{"W"}})); }), -1);
    // Three 1307-byte entries fill a page; the tree still splits sound.
    for (std::int32_t i = 0; i < 40; ++i) {
        const std::int32_t row = table.AddRow();
        table.SetText(row, 1, std::string(1 + (i * 7) % 30, static_cast<char>('a' + i % 26)));
        fits.InsertRecord(table.At(row));
    }
    fits.CheckIntegrity(Session);
    EXPECT_EQ(fits.GetEntryCount(Session), 40);
}

// ---- Search, ranges, numbers --------------------------------------------------------------

TEST(BTreeSearch, ForwardRangeDeliversTheBoundsAndRefusesARestart) {
    IntTable t({9, 3, 7, 5, 8, 4, 6});
    Condition lower(t.table, scGreaterEqual, 5), upper(t.table, scLowerEqual, 7);
    void* info = t.index->CreateSearchInfo();
    std::vector<std::int32_t> found;
    TACRRecordID id{-1, 0};
    bool first = true;
    while (t.index->FindRecord(Session, first, true, &lower.c, &upper.c, nullptr, id, info)) {
        std::int32_t value;
        std::memcpy(&value, t.table.rows[static_cast<std::size_t>(id.PageNo)].data() + 1, 4);
        found.push_back(value);
        first = false;
    }
    EXPECT_EQ(found, (std::vector<std::int32_t>{5, 6, 7}));
    EXPECT_EQ(NativeErrorOf([&] { t.index->FindRecord(Session, true, true, &lower.c, &upper.c, nullptr, id, info); }),
              20078);
    t.index->FreeSearchInfo(info);
    EXPECT_EQ(NativeErrorOf([&] { t.index->FindRecord(Session, true, true, &lower.c, nullptr, nullptr, id, nullptr); }),
              20077);
}

TEST(BTreeSearch, BackwardScanResumingBeyondTheEndStartsAtTheLastMatch) {
    IntTable t({3, 4, 5, 6, 7, 8, 9});  // row n holds n + 3
    Condition lower(t.table, scGreaterEqual, 5), upper(t.table, scLowerEqual, 7);
    void* info = t.index->CreateSearchInfo();
    TACRRecordID id{6, 0};  // the record holding 9
    std::vector<std::int32_t> rows;
    for (bool ok = t.index->FindRecord(Session, false, false, &upper.c, &lower.c, t.table.rows[6].data(), id, info); ok;
         ok = t.index->FindRecord(Session, false, false, &upper.c, &lower.c, nullptr, id, info))
        rows.push_back(id.PageNo);
    t.index->FreeSearchInfo(info);
    EXPECT_EQ(rows, (std::vector<std::int32_t>{4, 3, 2}));
}

TEST(BTreeSearch, EqualKeysSplitAcrossLeavesAreAllFoundAndDeleted) {
    std::vector<std::int32_t> values(1200, 7);
    for (std::int32_t i = 0; i < 300; ++i) values[static_cast<std::size_t>(i)] = i % 5;
    IntTable t(values);
    Condition equal(t.table, scEqual, 7);
    void* info = t.index->CreateSearchInfo();
    TACRRecordID id{-1, 0};
    std::int32_t count = 0;
    for (bool ok = t.index->FindRecord(Session, true, true, &equal.c, nullptr, nullptr, id, info); ok;
         ok = t.index->FindRecord(Session, false, true, &equal.c, nullptr, nullptr, id, info))
        ++count;
    t.index->FreeSearchInfo(info);
    EXPECT_EQ(count, 900);
    for (std::int32_t row = 300; row < 1200; ++row) t.index->DeleteRecord(t.table.At(row));
    t.index->CheckIntegrity(Session);
    EXPECT_EQ(t.index->GetEntryCount(Session), 300);
}

TEST(BTreeSearch, UniqueIndexRefusesADuplicateAndASecondAllNullKey) {
    IntTable t({1, 2}, true);
    const std::int32_t dup = t.table.AddRow(), null1 = t.table.AddRow(), null2 = t.table.AddRow();
    t.table.SetInt(dup, 0, 2);
    EXPECT_FALSE(t.index->CanInsertRecord(Session, t.table.rows[dup].data()));
    EXPECT_TRUE(t.index->CanInsertRecord(Session, t.table.rows[null1].data()));
    t.index->InsertRecord(t.table.At(null1));
    EXPECT_FALSE(t.index->CanInsertRecord(Session, t.table.rows[null2].data())) << "two all-null keys are equal";
    EXPECT_TRUE(t.index->CanUpdateRecord(Session, t.table.rows[0].data(), t.table.rows[0].data()));
    EXPECT_FALSE(t.index->CanUpdateRecord(Session, t.table.rows[0].data(), t.table.rows[dup].data()));
    IntTable plain({1, 2});
    EXPECT_TRUE(plain.index->CanInsertRecord(Session, t.table.rows[dup].data()));
}

TEST(BTreeSearch, RecordNumbersBothWaysHonourTheBitmap) {
    IntTable t({30, 10, 20, 40});
    EXPECT_EQ(t.index->GetRecNoByRecordID(Session, {1, 0}, t.table.rows[1].data(), nullptr), 1);
    EXPECT_EQ(t.index->GetRecNoByRecordID(Session, {3, 0}, t.table.rows[3].data(), nullptr), 4);
    EXPECT_EQ(t.index->GetRecNoByRecordID(Session, {9, 0}, t.table.rows[3].data(), nullptr), -1);
    EXPECT_EQ(t.index->GetRecordIDByRecNo(Session, 3, nullptr).PageNo, 0);
    EXPECT_EQ(NativeErrorOf([&] { t.index->GetRecordIDByRecNo(Session, 5, nullptr); }), 20075);
    TSetBitmap bitmap;
    bitmap.visible = {0, 2, 3};  // row 1 (10) hidden
    EXPECT_EQ(t.index->GetRecNoByRecordID(Session, {2, 0}, t.table.rows[2].data(), &bitmap), 1);
    EXPECT_EQ(t.index->GetRecordIDByRecNo(Session, 2, &bitmap).PageNo, 0);
    bitmap.active = false;
    EXPECT_EQ(t.index->GetRecNoByRecordID(Session, {2, 0}, t.table.rows[2].data(), &bitmap), 2);

    // Across many leaves.
    std::vector<std::int32_t> many(2000);
    for (std::int32_t i = 0; i < 2000; ++i) many[static_cast<std::size_t>(i)] = 2000 - i;
    IntTable big(many);
    EXPECT_EQ(big.index->GetRecNoByRecordID(Session, {0, 0}, big.table.rows[0].data(), nullptr), 2000);
    EXPECT_EQ(big.index->GetRecordIDByRecNo(Session, 1500, nullptr).PageNo, 500);

    IntTable empty({});
    EXPECT_EQ(NativeErrorOf([&] { empty.index->GetRecordIDByRecNo(Session, 1, nullptr); }), 20074);
}

TEST(BTreeSearch, DistinctKeepsTheFirstVisibleRecordOfEachKey) {
    IntTable t({1, 1, 2, 2, 3, 2});
    TSetBitmap bitmap;
    bitmap.visible = {0, 1, 2, 3, 4};  // row 5 (2) invisible: it does not break the run
    t.index->ApplyDistinctToRecordBitmap(Session, &bitmap);
    EXPECT_EQ(bitmap.visible.size(), 3u);
    EXPECT_EQ(NativeErrorOf([&] { t.index->ApplyDistinctToRecordBitmap(Session, nullptr); }), 20076);
}

TEST(BTreeSearch, RangeEstimatesStayWithinTheRecordCount) {
    std::vector<std::int32_t> values(5000);
    for (std::int32_t i = 0; i < 5000; ++i) values[static_cast<std::size_t>(i)] = i;
    IntTable t(values);
    struct Case {
        TACRSearchCondition lowKind;
        std::int32_t low;
        TACRSearchCondition highKind;
        std::int32_t high;
        std::int64_t min, max;
    } cases[] = {
        {scGreaterEqual, 1000, scLowerEqual, 1999, 900, 1100},
        {scGreaterEqual, 0, scLowerEqual, 4999, 4900, 5000},
        {scGreater, 3000, scLower, 2000, 0, 0},  // empty range
        {scGreaterEqual, 6000, scLowerEqual, 7000, 0, 0},
    };
    for (const Case& c : cases) {
        Condition low(t.table, c.lowKind, c.low), high(t.table, c.highKind, c.high);
        const std::int64_t n = t.index->GetApproxRangeRecordCount(Session, 5000, high.c, low.c);
        EXPECT_GE(n, c.min) << c.low << ".." << c.high;
        EXPECT_LE(n, c.max) << c.low << ".." << c.high;
    }
    IntTable empty({});
    Condition any(empty.table, scGreater, 1);
    EXPECT_EQ(empty.index->GetApproxRangeRecordCount(Session, 10, any.c, any.c), 0);
}

// ---- Navigation and building ----------------------------------------------------------------

TEST(BTreeNavigation, StepsThroughTheCacheAndReportsBothEnds) {
    IntTable t({20, 10, 30});
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(t.table.RecordSize()));
    TACRNavigationInfo info;
    info.RecordBuffer = buffer.data();
    info.FromFirst = true;
    std::vector<std::int32_t> rows;
    for (;;) {
        t.index->GetRecordBuffer(Session, info);
        if (info.GetRecordResult != grrOK) break;
        rows.push_back(info.RecordID.PageNo);
        EXPECT_EQ(buffer, t.table.rows[static_cast<std::size_t>(info.RecordID.PageNo)]);
    }
    EXPECT_EQ(rows, (std::vector<std::int32_t>{1, 0, 2}));
    EXPECT_EQ(info.GetRecordResult, grrEOF);
    EXPECT_TRUE(info.FromLast);
    info.GetRecordMode = grmPrior;
    t.index->GetRecordBuffer(Session, info);
    EXPECT_EQ(info.RecordID.PageNo, 2);
    // Without a cached path the record is found by its key.
    t.index->ClearIndexCache(-1);
    t.index->GetRecordBuffer(Session, info);
    EXPECT_EQ(info.RecordID.PageNo, 0);
    t.index->GetRecordBuffer(Session, info);
    t.index->GetRecordBuffer(Session, info);
    EXPECT_EQ(info.GetRecordResult, grrBOF);
    EXPECT_TRUE(info.FromFirst);
    info.GetRecordMode = grmCurrent;
    EXPECT_EQ(NativeErrorOf([&] { t.index->GetRecordBuffer(Session, info); }), 20053);

    IntTable emptied({5});
    emptied.index->DeleteRecord(emptied.table.At(0));
    TACRNavigationInfo none;
    none.RecordBuffer = buffer.data();
    none.FromFirst = true;
    emptied.index->GetRecordBuffer(Session, none);
    EXPECT_EQ(none.GetRecordResult, grrError);
}

TEST(BTreeNavigation, EachSessionKeepsItsOwnPosition) {
    std::vector<std::int32_t> values(1000);
    for (std::int32_t i = 0; i < 1000; ++i) values[static_cast<std::size_t>(i)] = 999 - i;
    IntTable t(values);
    t.table.pages.ApplyChanges(Session);  // the other session sees applied pages only
    std::vector<std::uint8_t> buffer1(static_cast<std::size_t>(t.table.RecordSize())), buffer2 = buffer1;
    TACRNavigationInfo forward, backward;
    forward.RecordBuffer = buffer1.data();
    forward.FromFirst = true;
    backward.RecordBuffer = buffer2.data();
    backward.FromLast = true;
    backward.GetRecordMode = grmPrior;
    for (std::int32_t step = 0; step < 1000; ++step) {
        t.index->GetRecordBuffer(Session, forward);
        t.index->GetRecordBuffer(Session + 1, backward);
        ASSERT_EQ(forward.GetRecordResult, grrOK);
        ASSERT_EQ(backward.GetRecordResult, grrOK);
        ASSERT_EQ(forward.RecordID.PageNo, 999 - step);
        ASSERT_EQ(backward.RecordID.PageNo, step);
    }
    t.index->GetRecordBuffer(Session, forward);
    EXPECT_EQ(forward.GetRecordResult, grrEOF);
}

TEST(BTreeNavigation, CreateIndexReadsTheTableThroughACursorAndUpdatesMoveEntries) {
    TTestTable table({{"A", aftInteger, 0}, {"B", aftInteger, 0}});
    for (std::int32_t i = 0; i < 500; ++i) {
        const std::int32_t row = table.AddRow();
        table.SetInt(row, 0, (i * 37) % 101);
        table.SetInt(row, 1, i);
    }
    TACRBTreeIndex index(&table);
    auto defHolder = NewDef({{"A"}, {"B", true}});
    TACRIndexDef& def = *defHolder;
    index.CreateIndex(table.cursor, def);
    EXPECT_NE(def.RootPageNo, -1);
    EXPECT_EQ(def.RootPageNo, index.GetRootPageNo());
    index.CheckIntegrity(Session);
    EXPECT_EQ(index.GetEntryCount(Session), 500);

    // An update that keeps the key leaves the tree alone; one that changes it moves the entry.
    std::vector<std::uint8_t> old = table.rows[7];
    index.UpdateRecord(table.At(7), old.data());
    table.SetInt(7, 0, 1000);
    index.UpdateRecord(table.At(7), old.data());
    EXPECT_EQ(ForwardRows(index).back(), 7);
    EXPECT_EQ(NativeErrorOf([&] { index.UpdateRecord(table.At(7), old.data()); }), 20027);
    index.DropIndex(Session);
    table.pages.ApplyChanges(Session);
    EXPECT_EQ(table.pages.GetPageCount(), 0) << "dropping frees every page of the tree";
}

// ---- Damaged trees --------------------------------------------------------------------------

struct DamagedTree : IntTable {
    DamagedTree() : IntTable(Values()) {}
    static std::vector<std::int32_t> Values() {
        std::vector<std::int32_t> v(2000);
        for (std::int32_t i = 0; i < 2000; ++i) v[static_cast<std::size_t>(i)] = i;
        return v;
    }
    // Runs `damage` on child `entry` of the root.
    template <class F>
    void DamageChild(std::int32_t entry, F damage) {
        TACRBTreePageHolder root = index->GetIndexPage(Session, index->GetRootPageNo());
        TACRBTreePageHolder child = index->GetIndexPage(Session, root->GetChildPageNo(entry));
        damage(*root, *child);
        child.Release();
        root.Release();
    }
};

TEST(BTreeDamage, ADamagedChildLinkIsReportedWithTheParentAndEntry) {
    DamagedTree t;
    t.DamageChild(2, [](TACRBTreePage& root, TACRBTreePage& child) { child.SetLeftPageNo(root.GetChildPageNo(0)); });
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { t.index->CheckIntegrity(Session); }, &message), 20033);
    EXPECT_NE(message.find("PageNo=" + std::to_string(t.index->GetRootPageNo()) + " EntryNo=2"), std::string::npos)
        << message;

    DamagedTree u;
    u.DamageChild(1, [](TACRBTreePage& root, TACRBTreePage& child) { child.SetRightPageNo(root.GetChildPageNo(3)); });
    EXPECT_EQ(NativeErrorOf([&] { u.index->CheckIntegrity(Session); }), 20034);
}

TEST(BTreeDamage, DamagedNodesRaiseInsteadOfCrashingOrLooping) {
    struct Case {
        const char* name;
        void (*damage)(TACRBTreePage& root, TACRBTreePage& child);
        std::int32_t code;
    } cases[] = {
        {"entry count beyond the page", [](TACRBTreePage&, TACRBTreePage& c) { c.SetEntryCount(4000); }, 20028},
        {"key size", [](TACRBTreePage&, TACRBTreePage& c) { c.SetKeyPrefixSize(7); }, 20028},
        {"suffixes", [](TACRBTreePage&, TACRBTreePage& c) { c.SetHasSuffixes(true); }, 20028},
        {"root flag", [](TACRBTreePage&, TACRBTreePage& c) { c.SetIsRoot(true); }, 20028},
        {"leaf at inner depth", [](TACRBTreePage&, TACRBTreePage& c) { c.SetIsLeaf(false); }, 20028},
        {"link to itself", [](TACRBTreePage&, TACRBTreePage& c) { c.SetRightPageNo(c.GetPageNo()); }, 20034},
        {"negative link", [](TACRBTreePage&, TACRBTreePage& c) { c.SetLeftPageNo(-7); }, 20033},
        {"keys out of order", [](TACRBTreePage&, TACRBTreePage& c) { c.UpdateKey(0, c.GetPKey(5)); }, 20028},
        {"separator above its subtree", [](TACRBTreePage& r, TACRBTreePage&) { r.UpdateKey(2, r.GetPKey(3)); }, 20031},
        {"child loop", [](TACRBTreePage& r, TACRBTreePage&) {
             const std::int32_t self = r.GetPageNo();
             std::memcpy(r.GetPReference(1), &self, 4);
         }, 20028},
    };
    for (const Case& c : cases) {
        DamagedTree t;
        t.DamageChild(1, c.damage);
        const std::int32_t code = NativeErrorOf([&] { t.index->CheckIntegrity(Session); });
        if (c.code == 20028)
            EXPECT_TRUE(code >= 20028 && code <= 20034) << c.name << ": " << code;
        else
            EXPECT_EQ(code, c.code) << c.name;
    }
    // A cycle in the leaf links ends the walks with an error instead of running forever.
    DamagedTree t;
    std::int32_t first = -1;
    t.DamageChild(0, [&](TACRBTreePage&, TACRBTreePage& c) { first = c.GetPageNo(); });
    t.DamageChild(2, [&](TACRBTreePage&, TACRBTreePage& c) { c.SetRightPageNo(first); });
    EXPECT_NE(NativeErrorOf([&] { t.index->GetEntryCount(Session); }), -1);
    EXPECT_NE(NativeErrorOf([&] { t.index->GetRecordIDByRecNo(Session, 1999, nullptr); }), -1);
    EXPECT_NE(NativeErrorOf([&] { ForwardRows(*t.index); }), -1);
}


}  // namespace

namespace {

// Random damage to the stored nodes of a tree: every read, walk, search and change must end
// either in a result or in an engine error, never in a crash, a hang or a wild read (the
// sanitizers watch). The damage is undone after each round, so one tree serves all rounds.
TEST(BTreeDamage, RandomlyDamagedNodesNeverCrash) {
    std::vector<std::int32_t> values(2500);
    for (std::int32_t i = 0; i < 2500; ++i) values[static_cast<std::size_t>(i)] = (i * 7919) % 1000;
    IntTable t(values);
    t.table.pages.ApplyChanges(Session);
    auto& memory = dynamic_cast<TACRMemoryPageManager&>(t.table.pages);
    std::vector<std::int32_t> allocated;
    for (std::int32_t n = 0; n < memory.GetSlotCount(); ++n)
        if (memory.IsPageAllocated(n)) allocated.push_back(n);
    std::mt19937 random(77);
    Condition from(t.table, scGreaterEqual, 200), to(t.table, scLowerEqual, 300);
    std::int32_t errors = 0;
    for (std::int32_t round = 0; round < 300; ++round) {
        const std::int32_t pageNo = allocated[random() % allocated.size()];
        std::uint8_t* slot = memory.GetSlot(pageNo);
        const std::vector<std::uint8_t> saved(slot, slot + memory.GetPageSize());
        const std::int32_t flips = 1 + static_cast<std::int32_t>(random() % 4);
        for (std::int32_t f = 0; f < flips; ++f) {
            // Half of the damage hits the node header, the rest anywhere on the page.
            const std::uint32_t at = random() % 2 ? random() % 18 : random() % memory.GetPageSize();
            slot[at] = static_cast<std::uint8_t>(random());
        }
        auto attempt = [&](auto action) {
            try {
                action();
            } catch (const EACRException&) {
                ++errors;
            }
        };
        attempt([&] { t.index->CheckIntegrity(Session); });
        attempt([&] { ForwardRows(*t.index); });
        attempt([&] { BackwardRows(*t.index); });
        attempt([&] { t.index->GetEntryCount(Session); });
        attempt([&] { t.index->GetRecordIDByRecNo(Session, 1 + static_cast<std::int64_t>(random() % 2500), nullptr); });
        attempt([&] { t.index->GetRecNoByRecordID(Session, {5, 0}, t.table.rows[5].data(), nullptr); });
        attempt([&] { t.index->GetApproxRangeRecordCount(Session, 2500, from.c, to.c); });
        attempt([&] {
            void* info = t.index->CreateSearchInfo();
            TACRRecordID id{-1, 0};
            try {
                for (bool ok = t.index->FindRecord(Session, true, true, &from.c, &to.c, nullptr, id, info); ok;
                     ok = t.index->FindRecord(Session, false, true, &from.c, &to.c, nullptr, id, info)) {
                }
            } catch (...) {
                t.index->FreeSearchInfo(info);
                throw;
            }
            t.index->FreeSearchInfo(info);
        });
        std::memcpy(slot, saved.data(), saved.size());
    }
    EXPECT_GT(errors, 0);
    t.index->CheckIntegrity(Session);
}

// Changes through damaged nodes: inserts and deletes either work or raise, and the pages
// taken are always given back (the change set can be applied afterwards).
TEST(BTreeDamage, ChangesThroughDamagedNodesGiveEveryPageBack) {
    std::mt19937 random(99);
    for (std::int32_t round = 0; round < 40; ++round) {
        std::vector<std::int32_t> values(800);
        for (std::int32_t i = 0; i < 800; ++i) values[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(random() % 300);
        IntTable t(values);
        t.table.pages.ApplyChanges(Session);
        auto& memory = dynamic_cast<TACRMemoryPageManager&>(t.table.pages);
        std::vector<std::int32_t> allocated;
        for (std::int32_t n = 0; n < memory.GetSlotCount(); ++n)
            if (memory.IsPageAllocated(n)) allocated.push_back(n);
        std::uint8_t* slot = memory.GetSlot(allocated[random() % allocated.size()]);
        for (std::int32_t f = 0; f < 3; ++f) slot[random() % 64] = static_cast<std::uint8_t>(random());
        for (std::int32_t op = 0; op < 300; ++op) {
            try {
                const std::int32_t row = static_cast<std::int32_t>(random() % 800);
                if (random() % 2) {
                    t.index->DeleteRecord(t.table.At(row));
                } else {
                    const std::int32_t added = t.table.AddRow();
                    t.table.SetInt(added, 0, static_cast<std::int32_t>(random() % 300));
                    t.index->InsertRecord(t.table.At(added));
                }
            } catch (const EACRException&) {
            }
        }
        EXPECT_EQ(NativeErrorOf([&] { t.table.pages.ApplyChanges(Session); }), -1) << "round " << round;
    }
}

}  // namespace
