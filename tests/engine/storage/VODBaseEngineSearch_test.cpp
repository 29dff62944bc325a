// The record search: the same condition answered through an index range (every scan case:
// the cursor's own index, no cursor index, another cursor index) and through a record-by-
// record test, from the beginning or from a start record, both directions, against the plain
// model; incompatible conditions; bitmap order with and without KeepBitmapOrder; AnyRecord;
// the record filter; sorting record IDs by index positions.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "VODBaseEngineNavigationTable.h"
#include "VODBaseEngineSearch.h"

namespace {

using namespace navtest;
using testsupport::NativeErrorOf;

// A conjunction of comparisons of A with constants. As an index would, it gives every
// comparison up to index IA (or IAD) when asked to extract, and is empty afterwards;
// otherwise it is evaluated record by record on the bound buffer (null A fails).
class TComparisons : public TACRExpression {
public:
    // An expression holds when its parts all hold, so a two-sided range such as 10 <= A < 30 is
    // written as two parts.
    struct Part {
        TACRSearchCondition kind;  // in the value's own terms: scLower means A < value
        std::int32_t value;
    };
    // ExtractTo is the object ID of the index that takes the conditions, or -1 to keep the
    // expression whole so that it is tested record by record.
    TComparisons(TNavFixture& Fixture, std::vector<Part> Parts, std::int32_t ExtractTo)
        : fixture_(Fixture), parts_(std::move(Parts)), extractTo_(ExtractTo) {}

    // Giving the conditions up is one-way: extracted_ is not reset, so an expression that has been
    // through one indexed search is empty for the next. Find and All therefore build a new one for
    // each call.
    void ExtractIndexScanConditions(TACRIndexDefs*, TACRScanSearchConditionArray& Conditions, vcl::TList&) override {
        // Nothing is added and extracted_ stays false, so IsEmpty answers false and the search has
        // to fall back on GetResult.
        if (extractTo_ == -1) return;
        const bool desc = extractTo_ == fixture_.IndexId("IAD");
        for (const Part& part : parts_) {
            TACRScanSearchCondition c;
            // The index takes conditions in terms of key order. In the descending index the values
            // below 20 come after the key 20, so A < 20 is handed over as scGreater.
            c.Condition = desc ? Mirror(part.kind) : part.kind;
            c.KeyBuffer = fixture_.KeyA(part.value);
            c.KeyFieldCount = 1;
            c.IndexID = extractTo_;
            Conditions.AddCondition(c);
        }
        extracted_ = true;
    }
    void AddNode(TACRExprNode*) override {}
    void AssignCursorBuffer(std::uint8_t* Buffer) override { buffer_ = Buffer; }
    bool GetResult() override {
        ++evaluations;
        return Holds(fixture_.Read(buffer_));
    }
    bool IsEmpty() const override { return extracted_; }

    // This is both the record test behind GetResult and the yardstick the tests use for their
    // expected answers. A null A is refused before the parts are looked at, so even an expression
    // without parts rejects it.
    bool Holds(const Row& row) const {
        if (!row.A) return false;
        for (const Part& part : parts_) {
            const std::int32_t a = *row.A, v = part.value;
            // The last branch takes scGreaterEqual along with every kind not named before it, so a
            // new condition kind needs a branch of its own.
            const bool ok = part.kind == scEqual         ? a == v
                            : part.kind == scLower        ? a < v
                            : part.kind == scGreater      ? a > v
                            : part.kind == scLowerEqual   ? a <= v
                                                          : a >= v;
            if (!ok) return false;
        }
        return true;
    }
    // Swaps the direction and keeps the inclusiveness: scLowerEqual becomes scGreaterEqual, not
    // scGreater. An equality reads the same in both directions and passes through the default
    // branch.
    static TACRSearchCondition Mirror(TACRSearchCondition kind) {
        switch (kind) {
            case scLower: return scGreater;
            case scGreater: return scLower;
            case scLowerEqual: return scGreaterEqual;
            case scGreaterEqual: return scLowerEqual;
            default: return kind;
        }
    }
    int evaluations = 0;

private:
    TNavFixture& fixture_;
    std::vector<Part> parts_;
    std::int32_t extractTo_;
    bool extracted_ = false;
    // Borrowed from the caller, not owned. It has to be bound through AssignCursorBuffer before
    // GetResult reads a row from it.
    std::uint8_t* buffer_ = nullptr;
};

// The helpers run one FindRecord each and translate record IDs back to row IDs through ids and
// model, which are parallel: ids[i] is the record that holds model[i]. Since 0 stands for no
// match, no row may have the ID 0.
class Search : public ::testing::Test, public TNavFixture {
protected:
    // FindRecord with the comparisons; the found ID (0: none).
    std::int32_t Find(const std::vector<TComparisons::Part>& parts, std::int32_t extractTo, bool fromBeginning,
                      bool forward, bool anyRecord = false) {
        TComparisons e(*this, parts, extractTo);
        TACRRecordID found{-1, 0};
        // Without a bitmap the search ends at one record, and its return value says whether there
        // was one.
        if (!table.FindRecord(cursor, &e, nullptr, fromBeginning, forward, found, nullptr, false, anyRecord)) return 0;
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (ids[i].PageNo == found.PageNo) return model[i].Id;
        // A record ID outside the model is a failure of its own; -1 keeps it apart from the 0 of
        // an empty answer.
        ADD_FAILURE() << "found an unknown record";
        return -1;
    }
    // Every match in view order, through a bitmap.
    std::vector<std::int32_t> All(const std::vector<TComparisons::Part>& parts, std::int32_t extractTo) {
        TComparisons e(*this, parts, extractTo);
        TACRRecordBitmap all(&table);
        TACRRecordID found{-1, 0};
        // With a bitmap to fill, the call answers false even when records match; the answer is the
        // content of the bitmap.
        EXPECT_FALSE(table.FindRecord(cursor, &e, nullptr, true, true, found, &all, true, false));
        std::vector<std::int32_t> out;
        // Record numbers in the bitmap start at 1, hence the inclusive upper bound.
        for (std::int64_t n = 1; n <= all.GetRecordCount(); ++n) {
            const TACRRecordID id = all.GetRecordIDByRecNo(n);
            for (std::size_t i = 0; i < ids.size(); ++i)
                if (ids[i].PageNo == id.PageNo) out.push_back(model[i].Id);
        }
        return out;
    }
};

using Parts = std::vector<TComparisons::Part>;

// The conditions of the plan-independence table: one-sided ranges that do and do not run
// into the null keys, two-sided ranges, equalities, and empty answers.
const Parts Queries[] = {
    {{scLower, 20}},  {{scLowerEqual, 20}}, {{scGreater, 20}},    {{scGreaterEqual, 20}},
    {{scEqual, 30}},  {{scEqual, 31}},      {{scGreaterEqual, 10}, {scLower, 30}},
    {{scGreater, 0}, {scLowerEqual, 25}},   {{scLower, -5}},      {{scLowerEqual, 100}},
};

// For each order and query the plain model gives the answer first, and each plan must then
// reproduce it as a full list, as its first and last match, and as the nearest match from each
// record.
TEST_F(Search, EveryPlanFindsWhatAPlainTestFindsInEveryOrderAndDirection) {
    InsertAll(SampleRows());
    for (Order order : {Order::Storage, Order::PK, Order::IA, Order::IAD, Order::IN}) {
        for (const Parts& parts : Queries) {
            // Used for Holds alone and not passed to a search, so it can judge rows throughout the
            // loop.
            TComparisons truth(*this, parts, -1);
            const std::vector<std::int32_t> expected =
                Expected(order, [&](const Row& row) { return truth.Holds(row); });
            // -1 tests record by record. With the order IA, the plan through IA scans the cursor's
            // own index; with Storage there is no cursor index; with IN the cursor has another
            // one.
            for (std::int32_t via : {-1, IndexId("IA"), IndexId("IAD")}) {
                // Repeated for each plan because the walk over start records below leaves the
                // cursor on a record with both end flags cleared.
                Use(order);
                const std::string what = std::string(OrderName(order)) + " via " + std::to_string(via) + " first " +
                                         std::to_string(int(parts[0].kind)) + " " + std::to_string(parts[0].value);
                EXPECT_EQ(All(parts, via), expected) << what;
                EXPECT_EQ(Find(parts, via, true, true), expected.empty() ? 0 : expected.front()) << what;
                EXPECT_EQ(Find(parts, via, true, false), expected.empty() ? 0 : expected.back()) << what;
                // From every record of the view, the nearest match on each side.
                const std::vector<std::int32_t> view = Expected(order, [](const Row&) { return true; });
                for (std::size_t at = 0; at < view.size(); ++at) {
                    cursor.CurrentRecordId = RecordIdOf(view[at]);
                    // With both flags cleared the cursor stands on a record, not before the first
                    // or after the last, so the search has a start record to go from.
                    cursor.IsBOF = cursor.IsEOF = false;
                    // The start record itself does not count even if it matches: the forward walk
                    // begins at at + 1 and the backward walk at at - 1.
                    std::int32_t next = 0, prior = 0;
                    for (std::size_t k = at + 1; k < view.size() && next == 0; ++k)
                        if (truth.Holds(this->model[At(view[k])])) next = view[k];
                    // The index is tested before it is decremented, so at = 2 visits 1 and then 0,
                    // and at = 0 visits nothing; the unsigned index does not wrap inside the body.
                    for (std::size_t k = at; k-- > 0 && prior == 0;)
                        if (truth.Holds(this->model[At(view[k])])) prior = view[k];
                    EXPECT_EQ(Find(parts, via, false, true), next) << what << " after " << view[at];
                    // The position is not set again after the forward search, so this also needs
                    // that search to have left CurrentRecordId and the flags alone.
                    EXPECT_EQ(Find(parts, via, false, false), prior) << what << " before " << view[at];
                }
            }
        }
    }
}

TEST_F(Search, IncompatibleKeyConditionsAnswerFalseWithoutReadingARecord) {
    InsertAll(SampleRows());
    for (Order order : {Order::Storage, Order::IA, Order::IN}) {
        Use(order);
        const int before = table.Records().reads;
        // No value is both above 5 and below 3, so the two conditions contradict each other before
        // any key is looked up.
        TComparisons e(*this, {{scGreater, 5}, {scLower, 3}}, IndexId("IA"));
        TACRRecordID found{-1, 0};
        EXPECT_FALSE(table.FindRecord(cursor, &e, nullptr, true, true, found, nullptr, false, false));
        // The counter is compared as well as the answer, since a scan that read records and
        // rejected them would also answer false.
        EXPECT_EQ(table.Records().reads, before) << OrderName(order);
    }
}

TEST_F(Search, RangeRecordsAreReadOnlyWhenTheRangeDoesNotSayEverything) {
    InsertAll(SampleRows());
    Use(Order::IA);
    // A range on the cursor's index that stops short of the null keys needs no record read.
    const std::vector<std::int32_t> twentyOrMore = Expected(Order::IA, [](const Row& r) { return r.A && *r.A >= 20; });
    const std::vector<std::int32_t> belowTen = Expected(Order::IA, [](const Row& r) { return r.A && *r.A < 10; });
    int before = table.Records().reads;
    // Null keys come first in IA, so a range from 20 upwards runs away from them and its keys
    // alone settle the answer.
    EXPECT_EQ(All({{scGreaterEqual, 20}}, IndexId("IA")), twentyOrMore);
    EXPECT_EQ(table.Records().reads, before);
    // An open end that runs into the null keys tests each record.
    before = table.Records().reads;
    // A < 10 has no lower bound, so the range reaches back to the null keys, which satisfy the key
    // condition but not the comparison. The record has to be read to tell them apart.
    EXPECT_EQ(All({{scLower, 10}}, IndexId("IA")), belowTen);
    EXPECT_GT(table.Records().reads, before);
}

// Both halves expect the same set of records; the flag changes their order and nothing else.
TEST_F(Search, ABitmapThroughAnotherIndexFollowsTheCursorOrderUnlessItKeepsTheRangeOrder) {
    InsertAll(SampleRows());
    const Parts range{{scGreaterEqual, 10}, {scLowerEqual, 30}};
    TComparisons truth(*this, range, -1);
    for (Order order : {Order::IN, Order::PK, Order::Storage}) {
        Use(order);
        cursor.KeepBitmapOrder = false;
        EXPECT_EQ(All(range, IndexId("IA")), Expected(order, [&](const Row& r) { return truth.Holds(r); }))
            << OrderName(order);
        cursor.KeepBitmapOrder = true;
        EXPECT_EQ(All(range, IndexId("IA")), Expected(Order::IA, [&](const Row& r) { return truth.Holds(r); }))
            << OrderName(order);
    }
    // The flag is cursor state that outlives a search, so it is put back to its value for a normal
    // search.
    cursor.KeepBitmapOrder = false;
}

TEST_F(Search, AnyRecordTakesTheFirstMatchOfTheRange) {
    InsertAll(SampleRows());
    const Parts range{{scGreaterEqual, 10}, {scLowerEqual, 30}};
    TComparisons truth(*this, range, -1);
    auto holds = [&](const Row& r) { return truth.Holds(r); };
    // The range runs in IA order; its first match (an A = 10 record) is neither the first
    // match by name ("BRAVO") nor in storage order ("KILO").
    const std::int32_t rangeFirst = Expected(Order::IA, holds).front();
    for (Order order : {Order::IN, Order::Storage}) {
        Use(order);
        const std::int32_t viewFirst = Expected(order, holds).front();
        // If the two firsts were the same record, both expectations below would pass whatever the
        // flag did.
        ASSERT_NE(viewFirst, rangeFirst);
        EXPECT_EQ(Find(range, IndexId("IA"), true, true, true), rangeFirst) << OrderName(order);
        // Without the flag the scan may not stop at the first key of the range: it has to find
        // which match comes first in the cursor's order.
        EXPECT_EQ(Find(range, IndexId("IA"), true, true, false), viewFirst) << OrderName(order);
    }
}

TEST_F(Search, TheRecordFilterJudgesEachCandidateAsTheCursorsCurrentRecord) {
    InsertAll(SampleRows());
    for (Order order : {Order::Storage, Order::IA, Order::IN}) {
        Use(order);
        // Remembered so that the test can tell the candidate's buffer from the cursor's own and
        // see the pointer put back afterwards.
        std::uint8_t* own = cursor.CurrentRecordBuffer;
        int calls = 0;
        cursor.FilterRecordCallback = [&](TACRCursor& c) {
            ++calls;
            // Candidates arrive in a different buffer, so filtering does not overwrite the record
            // the cursor stands on.
            EXPECT_NE(c.CurrentRecordBuffer, own);
            // A plain string comparison: "BRAVO" passes and "KILO" does not.
            return Read(c.CurrentRecordBuffer).Name < "H";
        };
        const Parts range{{scGreaterEqual, 10}};
        TComparisons truth(*this, range, -1);
        EXPECT_EQ(All(range, IndexId("IA")),
                  Expected(order, [&](const Row& r) { return truth.Holds(r) && r.Name < "H"; }))
            << OrderName(order);
        // The check inside the callback proves nothing if the callback is not called, so at least
        // one call is required.
        EXPECT_GT(calls, 0);
        EXPECT_EQ(cursor.CurrentRecordBuffer, own);
        // The error passes through the search unchanged, and the cursor's buffer must be restored
        // on that way out too; otherwise it would keep pointing at the buffer of the candidate.
        cursor.FilterRecordCallback = [&](TACRCursor&) -> bool { throw EACRException(4242, "refused"); };
        EXPECT_EQ(NativeErrorOf([&] { All(range, IndexId("IA")); }), 4242);
        EXPECT_EQ(cursor.CurrentRecordBuffer, own);
        // Cleared so that the throwing filter is no longer on the cursor when the next order is
        // set up.
        cursor.FilterRecordCallback = nullptr;
    }
}

TEST_F(Search, ATableWithoutRecordsFindsNothingAndABadPlanIsRefused) {
    TComparisons e(*this, {{scEqual, 1}}, -1);
    TACRRecordID found{-1, 0};
    // The table is still empty here; rows are inserted afterwards, so the refusal below cannot be
    // put down to a lack of records.
    EXPECT_FALSE(table.FindRecord(cursor, &e, nullptr, true, true, found, nullptr, false, false));
    InsertAll(SampleRows());
    TACRScanSearchConditionArray conditions;
    TACRScanRequest request;
    request.Conditions = &conditions;
    request.StartNo = 0;
    // A request with StartNo 0 and no conditions raises an error instead of answering false, which
    // would look like an empty result.
    EXPECT_EQ(NativeErrorOf([&] { table.FindRecordByScan(request); }), 10382);
}

TEST_F(Search, ThePlanSourceAnswersFromTheTablesIndexes) {
    InsertAll(SampleRows());
    // The source is tied to one session and one current record; the approximate position below is
    // that of the record given here.
    TACRTableScanPlanSource source(table, 1, RecordIdOf(1));
    EXPECT_TRUE(source.IsIndexUnique(IndexId("PK")));
    EXPECT_FALSE(source.IsIndexUnique(IndexId("IA")));
    EXPECT_EQ(source.GetRecordCount(), 12);
    // The position counts the records before this one, so the fourth row gives 3.
    EXPECT_EQ(source.GetApproximateRecNo(), 3);  // ID 1 is the fourth row stored
    TACRScanSearchCondition high;
    high.Condition = scGreaterEqual;
    high.KeyBuffer = KeyA(30);
    high.KeyFieldCount = 1;
    high.IndexID = IndexId("IA");
    // The null second condition leaves the range open at its other end: everything from A = 30
    // upwards.
    const std::int64_t estimate = source.GetApproxRangeRecordCount(12, high, nullptr);
    // The result is an estimate, so it is held to the limits of the table's 12 records and not to
    // an exact count.
    EXPECT_GE(estimate, 1);
    EXPECT_LE(estimate, 12);
    high.IndexID = 999;
    EXPECT_EQ(NativeErrorOf([&] { source.GetApproxRangeRecordCount(12, high, nullptr); }), 20058);
    // The condition still carries the unknown index ID 999; comparing reports it with a different
    // error code than estimating does.
    EXPECT_EQ(NativeErrorOf([&] { source.CompareConditions(high, high); }), 20059);
}

// ---- Sorting record IDs by index positions -------------------------------------------------

class SortByIndex : public Search {
protected:
    // Sorts the records with the given IDs (in that order) by index IN and answers the IDs.
    std::vector<std::int32_t> Sorted(const std::vector<std::int32_t>& order) {
        // Positions belong to this index: the same object creates, fills, compares and frees them.
        TACRIndex& index = *table.IndexManager->OpenIndex(IndexId("IN"));
        TACRRecordIDArray recordIds(0, 10, 100);
        std::vector<void*> positions;
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(table.GetRecordBufferSize()));
        // Each pass adds one ID and one position, so entry i of both arrays describes the same
        // record, which the sort relies on.
        for (std::int32_t id : order) {
            recordIds.Append(RecordIdOf(id));
            // One buffer serves all the records, so it must hold this record's row before
            // GetIndexPosition takes the key from it.
            Fill(buffer.data(), model[At(id)]);
            positions.push_back(index.CreateIndexPosition());
            EXPECT_TRUE(index.GetIndexPosition(1, RecordIdOf(id), buffer.data(), positions.back()));
        }
        // Sorts both arrays in place, moving each position together with its ID.
        table.SortRecordIDByIndex(recordIds, positions, IndexId("IN"));
        std::vector<std::int32_t> out;
        for (std::int32_t i = 0; i < recordIds.ItemCount(); ++i)
            for (std::size_t k = 0; k < ids.size(); ++k)
                if (ids[k].PageNo == recordIds[i].PageNo) out.push_back(model[k].Id);
        // The positions travelled with their IDs.
        for (std::size_t i = 0; i + 1 < positions.size(); ++i)
            EXPECT_LT(index.CompareRecordPositionsInIndex(positions[i], positions[i + 1]), 0);
        // Freed after the last comparison, and taken by reference because FreeIndexPosition takes
        // the pointer itself by reference.
        for (void*& p : positions) index.FreeIndexPosition(p);
        return out;
    }
};

TEST_F(SortByIndex, IDsComeOutInIndexOrderWhateverTheirStartingOrder) {
    std::vector<Row> rows;
    // Many equal names so that the order of equal keys (by record) is exercised too.
    for (std::int32_t i = 1; i <= 150; ++i) rows.push_back({i, i, std::string(1, static_cast<char>('A' + i % 7))});
    InsertAll(rows);
    // The names run from A to G by i % 7, so 150 rows give 21 or 22 records for each name.
    const std::vector<std::int32_t> byName = Expected(Order::IN, [](const Row&) { return true; });
    std::vector<std::int32_t> ascending, descending;
    for (std::int32_t i = 1; i <= 150; ++i) ascending.push_back(i);
    descending.assign(ascending.rbegin(), ascending.rend());
    std::vector<std::int32_t> shuffled = ascending;
    // A fixed seed gives the same shuffle on each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 random(20261216);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    EXPECT_EQ(Sorted(ascending), byName);
    EXPECT_EQ(Sorted(descending), byName);
    EXPECT_EQ(Sorted(shuffled), byName);
    // Input that is already in order, and its exact reverse below, must come out the same as the
    // shuffled one.
    EXPECT_EQ(Sorted(byName), byName);
    std::vector<std::int32_t> reversed(byName.rbegin(), byName.rend());
    EXPECT_EQ(Sorted(reversed), byName);
    EXPECT_EQ(Sorted({}), std::vector<std::int32_t>{});
    EXPECT_EQ(Sorted({42}), std::vector<std::int32_t>{42});
    // 8 % 7 and 1 % 7 are both 1, so both rows are named B and the record alone decides which
    // comes first.
    EXPECT_EQ(Sorted({8, 1}), Expected(Order::IN, [](const Row& r) { return r.Id == 8 || r.Id == 1; }));
}

TEST_F(SortByIndex, PositionsThatDoNotMatchTheIDsAreRefused) {
    InsertAll(SampleRows());
    TACRRecordIDArray recordIds(0, 10, 100);
    recordIds.Append(RecordIdOf(1));
    recordIds.Append(RecordIdOf(2));
    std::vector<void*> positions;
    // Two IDs come with no positions at all. The sort moves the arrays in step, so unequal lengths
    // are refused with an error.
    EXPECT_EQ(NativeErrorOf([&] { table.SortRecordIDByIndex(recordIds, positions, IndexId("IN")); }), 11330);
}

}  // namespace
