// Navigation over a table with B+-tree indexes: walking every order both ways, filtered and
// ranged views through the record bitmap, record counts and record numbers, Locate and
// FindKey, and the bitmap's upkeep after inserts, updates and key changes. Every answer is
// checked against the plain model of the rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "VODBaseEngineNavigationTable.h"

namespace {

using namespace navtest;
using testsupport::NativeErrorOf;

const Order AllOrders[] = {Order::Storage, Order::PK, Order::IA, Order::IAD, Order::IN};

bool Any(const Row&) { return true; }

// A dataset filter on the current record: A present and even.
bool EvenA(const Row& row) { return row.A && *row.A % 2 == 0; }

// TNavFixture's constructor creates the table with its four indexes and its destructor drops them,
// so each test starts with empty rows and an empty model.
class Navigation : public ::testing::Test, public TNavFixture {
protected:
    // The callback judges whatever row is in the cursor's buffer, so the engine has to load a
    // record before asking. The bitmap is switched off because its contents were built for the
    // previous filter; it is rebuilt when the view is next needed.
    void FilterEvenA() {
        cursor.FilterRecordCallback = [this](TACRCursor& c) { return EvenA(Read(c.CurrentRecordBuffer)); };
        bitmap.SetActive(false);
    }
};

TEST_F(Navigation, AnEmptyTableAnswersEOFForEveryMode) {
    for (TACRGetRecordMode mode : {grmCurrent, grmNext, grmPrior}) {
        cursor.InternalFirst();
        // An empty table answers EOF even when asked for the prior record, where a table with rows
        // would answer BOF.
        EXPECT_EQ(table.GetRecordBuffer(cursor, mode), grrEOF) << int(mode);
    }
    FilterEvenA();
    EXPECT_EQ(table.GetRecordBuffer(cursor, grmNext), grrEOF);
    EXPECT_EQ(table.GetRecordCount(cursor, false), 0);
    EXPECT_EQ(table.GetRecNo(cursor), -1);
    table.SetRecNo(cursor, 3);  // nothing to land on
    EXPECT_TRUE(cursor.IsBOF);
}

TEST_F(Navigation, EveryOrderIsWalkedBothWaysAndEndsAtBOFAndEOF) {
    InsertAll(SampleRows());
    for (Order order : AllOrders) {
        Use(order);
        EXPECT_EQ(Walk(true), Expected(order, Any)) << OrderName(order);
        EXPECT_TRUE(cursor.IsEOF) << OrderName(order);
        // Walk reverses what it collected going backward, so the same expected list serves both
        // directions.
        EXPECT_EQ(Walk(false), Expected(order, Any)) << OrderName(order);
        EXPECT_TRUE(cursor.IsBOF) << OrderName(order);
        // Nothing lies before the first record.
        EXPECT_EQ(table.GetRecordBuffer(cursor, grmPrior), grrBOF) << OrderName(order);
    }
}

TEST_F(Navigation, FilteredAndRangedViewsShowExactlyTheVisibleRecordsInViewOrder) {
    InsertAll(SampleRows());
    struct Case {
        Order order;
        std::optional<std::int32_t> from, to;  // range bounds on A (IA / IAD only)
        bool startExclusive, endExclusive, filter;
    };
    // Bounds follow the order of the index, so under IAD the start is the larger value. From 10 to
    // 30 on IA shows seven rows when inclusive; when exclusive it leaves the A values 20, 20 and
    // 25.
    const Case cases[] = {
        {Order::Storage, {}, {}, false, false, true}, {Order::IN, {}, {}, false, false, true},
        {Order::IA, 10, 30, false, false, false},     {Order::IA, 10, 30, true, true, false},
        {Order::IA, {}, 20, false, false, false},     {Order::IA, {}, 20, false, true, true},
        {Order::IA, 20, {}, false, false, true},      {Order::IAD, 30, 10, false, false, false},
        {Order::IAD, {}, 20, false, false, false},    {Order::IAD, 25, {}, true, false, true},
    };
    for (const Case& c : cases) {
        // Use switches the bitmap off, so the new filter and range below are not answered from the
        // previous case's view.
        Use(c.order);
        // Removes what an earlier case may have set; FilterEvenA puts the filter back for the
        // cases that want it.
        cursor.FilterRecordCallback = nullptr;
        cursor.RangeStartKey = c.from ? KeyA(c.from) : nullptr;
        cursor.RangeEndKey = c.to ? KeyA(c.to) : nullptr;
        cursor.RangeStartExclusive = c.startExclusive;
        cursor.RangeEndExclusive = c.endExclusive;
        if (c.filter) FilterEvenA();
        const bool desc = c.order == Order::IAD;
        auto visible = [&](const Row& row) {
            if (c.filter && !EvenA(row)) return false;
            if (!c.from && !c.to) return true;
            if (!row.A) return false;  // a null key is in no range
            const std::int32_t a = *row.A;
            // Under a descending index "past the start" means smaller. For IAD from 25 exclusive,
            // 20 is in and 25 is out; with the even filter on top, five rows remain: 20, 20, 10,
            // 10 and 0.
            auto after = [&](std::int32_t bound, bool exclusive) {  // at or past a start bound in index order
                return desc ? (exclusive ? a < bound : a <= bound) : (exclusive ? a > bound : a >= bound);
            };
            auto before = [&](std::int32_t bound, bool exclusive) {
                return desc ? (exclusive ? a > bound : a >= bound) : (exclusive ? a < bound : a <= bound);
            };
            return (!c.from || after(*c.from, c.startExclusive)) && (!c.to || before(*c.to, c.endExclusive));
        };
        const std::vector<std::int32_t> expected = Expected(c.order, visible);
        const std::string what = std::string(OrderName(c.order)) + " from " + (c.from ? std::to_string(*c.from) : "-") +
                                 " to " + (c.to ? std::to_string(*c.to) : "-");
        EXPECT_EQ(Walk(true), expected) << what;
        EXPECT_EQ(Walk(false), expected) << what;
        EXPECT_EQ(table.GetRecordCount(cursor, false), static_cast<std::int64_t>(expected.size())) << what;
        // Each case has a filter or a range, and such a view is served through the bitmap.
        EXPECT_TRUE(bitmap.IsActive()) << what;
    }
    // The key buffers belong to the fixture, which frees them while the cursor still exists, so
    // the cursor must not keep pointing at them.
    cursor.RangeStartKey = cursor.RangeEndKey = nullptr;
}

TEST_F(Navigation, RecordNumbersFollowTheViewAndNumbersBeyondTheEndsLandOnTheEnds) {
    InsertAll(SampleRows());
    for (bool filtered : {false, true}) {
        for (Order order : AllOrders) {
            Use(order);
            cursor.FilterRecordCallback = nullptr;
            if (filtered) FilterEvenA();
            const std::vector<std::int32_t> expected = Expected(order, filtered ? EvenA : Any);
            const auto count = static_cast<std::int64_t>(expected.size());
            const std::string what = std::string(OrderName(order)) + (filtered ? " filtered" : "");
            // Stops here on a mismatch, because the loop below indexes the expected list by record
            // number.
            ASSERT_EQ(table.GetRecordCount(cursor, false), count) << what;
            // The cursor stands before the first record, on no row, so it has no number.
            EXPECT_EQ(table.GetRecNo(cursor), -1) << what;  // at BOF
            for (std::int64_t n = 1; n <= count; ++n) {
                table.SetRecNo(cursor, n);
                EXPECT_FALSE(cursor.IsBOF || cursor.IsEOF);
                ASSERT_EQ(table.GetRecordBuffer(cursor, grmCurrent), grrOK) << what << " " << n;
                // Record numbers start at 1 and the list at 0. Unfiltered there are 12 numbers;
                // filtered there are 8, since the two nulls, -5 and 25 drop out.
                EXPECT_EQ(CurrentId(), expected[static_cast<std::size_t>(n - 1)]) << what << " " << n;
                EXPECT_EQ(table.GetRecNo(cursor), n) << what;
            }
            // The large values catch arithmetic that is too narrow: cut to 32 bits, 2^40 would
            // become 0 and land on the first record instead of the last. Adding one to the maximum
            // would overflow.
            for (std::int64_t beyond : {count + 1, std::int64_t{1} << 40, std::numeric_limits<std::int64_t>::max()}) {
                table.SetRecNo(cursor, beyond);
                EXPECT_EQ(table.GetRecNo(cursor), count) << what << " " << beyond;
            }
            table.SetRecNo(cursor, 0);
            EXPECT_EQ(table.GetRecNo(cursor), 1) << what;
            // This moves past the last record, not onto it, so there is again no number.
            cursor.InternalLast();
            EXPECT_EQ(table.GetRecNo(cursor), -1) << what;
        }
    }
}

TEST_F(Navigation, FindKeyFindsTheFirstKeyThatCompares) {
    InsertAll(SampleRows());
    Use(Order::IA);
    struct Case {
        TACRSearchCondition kind;
        std::int32_t key;
        std::int32_t found;  // ID, 0: none
    };
    // A: -5(2) 0(6) 10(8,12) 20(11,1) 25(10) 30(9,7) 40(4), a new equal key before the older
    // ones; the nulls (3, 5) compare with nothing.
    const Case cases[] = {{scEqual, 20, 11},      {scEqual, 21, 0},        {scGreaterEqual, 20, 11},
                          {scGreaterEqual, 21, 10}, {scGreater, 20, 10},   {scGreater, 40, 0},
                          {scLower, 10, 2},         {scLowerEqual, -6, 0}, {scGreaterEqual, -100, 2}};
    for (const Case& c : cases) {
        // Starts from BOF each time, so that a search without a match can be recognised by the
        // flag still being set.
        cursor.InternalFirst();
        cursor.KeyBuffer = KeyA(c.key);
        cursor.KeyFieldCount = 1;
        const bool found = table.FindKey(cursor, c.kind);
        EXPECT_EQ(found, c.found != 0) << int(c.kind) << " " << c.key;
        if (c.found != 0) {
            EXPECT_FALSE(cursor.IsBOF);
            // Compares record ids, not the buffer, so the test asks nothing about whether FindKey
            // also loads the row.
            EXPECT_EQ(cursor.CurrentRecordId.PageNo, RecordIdOf(c.found).PageNo) << int(c.kind) << " " << c.key;
        } else {
            EXPECT_TRUE(cursor.IsBOF);  // the position is kept
        }
    }
    // The cursor must let go of the key before the fixture frees its buffer.
    cursor.KeyBuffer = nullptr;
}

// An expression condition over the bound record buffer, evaluated by a routine.
class TRowExpression : public TACRExpression {
public:
    // Keeps a reference to the fixture, which must therefore outlive the expression, and needs it
    // to decode the row.
    TRowExpression(TNavFixture& Fixture, std::function<bool(const Row&)> Test)
        : fixture_(Fixture), test_(std::move(Test)) {}
    // Offers no conditions that an index scan could use, so a match has to be found by evaluating
    // the records.
    void ExtractIndexScanConditions(TACRIndexDefs*, TACRScanSearchConditionArray&, vcl::TList&) override {}
    void AddNode(TACRExprNode*) override {}
    // Keeps the pointer, not a copy, so GetResult sees whichever row is in the buffer at that
    // moment. It has to be called before GetResult, as the pointer starts out null.
    void AssignCursorBuffer(std::uint8_t* Buffer) override { buffer_ = Buffer; }
    bool GetResult() override { return test_(fixture_.Read(buffer_)); }
    bool IsEmpty() const override { return false; }

private:
    TNavFixture& fixture_;
    std::function<bool(const Row&)> test_;
    std::uint8_t* buffer_ = nullptr;
};

TEST_F(Navigation, LocateReadsTheFirstMatchInViewOrderOrKeepsThePosition) {
    InsertAll(SampleRows());
    EXPECT_EQ(NativeErrorOf([&] { table.Locate(cursor, nullptr); }), 11375);
    for (Order order : AllOrders) {
        Use(order);
        // Accepts the A values 20, 20 and 25. The first match depends on the order: ID 1 in
        // storage and PK order, 11 by IA and by name, and 10 by IAD, where 25 comes first.
        TRowExpression twenties(*this, [](const Row& row) { return row.A && *row.A >= 20 && *row.A < 30; });
        ASSERT_TRUE(table.Locate(cursor, &twenties)) << OrderName(order);
        EXPECT_EQ(CurrentId(), Expected(order, [](const Row& row) { return row.A && *row.A >= 20 && *row.A < 30; })[0])
            << OrderName(order);
        // The failed search below runs through the whole view, and the cursor must come back to
        // this record with neither end flag set.
        const TACRRecordID before = cursor.CurrentRecordId;
        TRowExpression none(*this, [](const Row& row) { return row.Name == "NOBODY"; });
        EXPECT_FALSE(table.Locate(cursor, &none));
        EXPECT_EQ(cursor.CurrentRecordId.PageNo, before.PageNo);
        EXPECT_FALSE(cursor.IsBOF || cursor.IsEOF);
    }
}

TEST_F(Navigation, AnInsertThatFailsTheFilterLeavesTheCursorWhereItWas) {
    InsertAll(SampleRows());
    Use(Order::IA);
    FilterEvenA();
    ASSERT_EQ(table.GetRecordBuffer(cursor, grmNext), grrOK);
    ASSERT_EQ(table.GetRecordBuffer(cursor, grmNext), grrOK);
    // The view by IA begins with A = 0 (ID 6), followed by 10 (ID 8), so the cursor stands on ID
    // 8.
    const std::int32_t standing = CurrentId();
    const TACRRecordID standingId = cursor.CurrentRecordId;
    Insert({20, 15, "ODD"});
    EXPECT_EQ(cursor.CurrentRecordId.PageNo, standingId.PageNo);
    // Insert wrote the new row into the cursor's buffer, so restoring the record id alone would
    // leave the buffer showing ID 20.
    EXPECT_EQ(CurrentId(), standing);  // read again
    EXPECT_EQ(Walk(true), Expected(Order::IA, EvenA));
}

TEST_F(Navigation, VisibleInsertsTakeTheirPlaceInIndexOrderAndAtTheEndWithoutIndex) {
    InsertAll(SampleRows());
    for (Order order : {Order::IA, Order::IAD, Order::IN, Order::Storage}) {
        Use(order);
        FilterEvenA();
        // Walking first builds the bitmap, so the inserts below exercise its upkeep; without this
        // the view would simply be built afterwards with the new rows in it.
        ASSERT_EQ(Walk(true), Expected(order, EvenA));  // the bitmap is active now
        // The model grows by three rows a round, so the ids run 112 to 114, then 115 to 117, and
        // do not collide.
        const std::int32_t id = 100 + static_cast<std::int32_t>(model.size());
        // The three rows aim at the middle, the front and the end of the view by A as well as by
        // name. In storage order they all belong at the end, in the order inserted.
        Insert({id, 22, "FOXTROT"});
        Insert({id + 1, -10, "AAA"});
        Insert({id + 2, 50, "ZZZ"});
        // The bitmap was kept up to date, not dropped and left to be rebuilt by the walk.
        EXPECT_TRUE(bitmap.IsActive());
        EXPECT_EQ(Walk(true), Expected(order, EvenA)) << OrderName(order);
        EXPECT_EQ(table.GetRecordCount(cursor, false), static_cast<std::int64_t>(Expected(order, EvenA).size()));
    }
}

TEST_F(Navigation, AKeyChangeMovesTheRecordInsideTheFilteredView) {
    InsertAll(SampleRows());
    Use(Order::IA);
    FilterEvenA();
    ASSERT_EQ(Walk(true), Expected(Order::IA, EvenA));
    Update(6, {6, 36, "CHARLIE"});   // from the front to between 30 and 40
    Update(4, {4, -8, "ZULU"});      // from the end to the front
    Update(12, {12, 10, "MIKE2"});   // a change outside the key keeps its place
    EXPECT_TRUE(bitmap.IsActive());
    // The view was 6, 8, 12, 11, 1, 9, 7, 4. ID 4 now leads with -8 and ID 6 closes with 36, while
    // ID 12 keeps its place because only its name changed.
    EXPECT_EQ(Walk(true), Expected(Order::IA, EvenA));
    EXPECT_EQ(Walk(false), Expected(Order::IA, EvenA));
}

TEST_F(Navigation, AnUpdateThatFailsTheFilterMovesTheCursorToItsNeighbour) {
    InsertAll(SampleRows());
    Use(Order::IA);
    FilterEvenA();
    std::vector<std::int32_t> view = Expected(Order::IA, EvenA);
    ASSERT_EQ(Walk(true), view);
    // In the middle: the cursor moves to the next visible record.
    const std::int32_t middle = view[2];
    Update(middle, {middle, 11, "ODD"});
    EXPECT_EQ(CurrentId(), view[3]);
    // The next record, ID 11, was fourth and moves up to third because the updated one has left
    // the view.
    EXPECT_EQ(table.GetRecNo(cursor), 3);
    // At the end: there is no next one, so the prior one.
    view = Expected(Order::IA, EvenA);
    const std::int32_t last = view.back();
    Update(last, {last, 13, "ODD"});
    // ID 4 was last, so the cursor falls back to ID 7, which is now the last visible record.
    EXPECT_EQ(CurrentId(), view[view.size() - 2]);
    EXPECT_FALSE(cursor.IsEOF || cursor.IsBOF);
    EXPECT_EQ(Walk(true), Expected(Order::IA, EvenA));
    EXPECT_EQ(table.GetRecordCount(cursor, false), static_cast<std::int64_t>(Expected(Order::IA, EvenA).size()));
}

TEST_F(Navigation, MissingManagersAndBuffersAreRefused) {
    TACRNavigationInfo info;
    // The record manager is in place here, so the refusal comes from the info, which has been
    // given no record buffer.
    EXPECT_EQ(NativeErrorOf([&] { table.InternalGetRecordBuffer(1, info); }), 10016);
    FilterEvenA();
    InsertAll({{1, 2, "A"}});
    cursor.RecordBitmap = nullptr;
    // A filtered view is read through the bitmap, so a cursor that has a filter but no bitmap is
    // refused.
    EXPECT_EQ(NativeErrorOf([&] { table.GetRecordBuffer(cursor, grmNext); }), 11376);
    cursor.RecordBitmap = &bitmap;
    auto records = std::move(table.RecordManager);
    // The same info as above now gives a different code, so the missing manager is noticed before
    // the missing buffer.
    EXPECT_EQ(NativeErrorOf([&] { table.InternalGetRecordBuffer(1, info); }), 10015);
    // The manager has to be put back, because the fixture's destructor still works with the table.
    table.RecordManager = std::move(records);
}

}  // namespace
