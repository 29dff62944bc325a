// Planning a scan: the merge table of key conditions checked against the sets of keys the
// conditions select (every kind pair, comparison sign and column count), the examples of
// merging and duplicates, null keys outside every range, and the choice of the range with
// its cost rule.
#include "VODScanConditions.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "VODExpressions.h"

namespace {

// Keys are vectors of ints; the comparison is lexicographic over the leading columns.
using Key = std::vector<int>;

std::int32_t CompareKeys(const Key& a, const Key& b, std::int32_t columns) {
    for (std::int32_t i = 0; i < columns; ++i) {
        if (a[static_cast<std::size_t>(i)] != b[static_cast<std::size_t>(i)])
            return a[static_cast<std::size_t>(i)] < b[static_cast<std::size_t>(i)] ? -1 : 1;
    }
    return 0;
}

const TACRKeyComparer Comparer = [](std::int32_t, const void* a, const void* b, std::int32_t columns) {
    return CompareKeys(*static_cast<const Key*>(a), *static_cast<const Key*>(b), columns);
};

TACRScanSearchCondition KeyCondition(TACRSearchCondition kind, Key* key, std::int32_t columns,
                                     std::int32_t index = 1) {
    TACRScanSearchCondition c;
    c.Condition = kind;
    c.KeyBuffer = key;
    c.KeyFieldCount = columns;
    c.IndexID = index;
    return c;
}

// The records (two columns, 0..8 each) a condition selects: record key compared with the
// condition's key over its columns.
std::set<std::pair<int, int>> Selected(TACRSearchCondition kind, const Key& key, std::int32_t columns) {
    std::set<std::pair<int, int>> out;
    for (int x = 0; x <= 8; ++x)
        for (int y = 0; y <= 8; ++y)
            if (IsKeyConditionSatisfied(kind, CompareKeys({x, y}, key, columns), false)) out.insert({x, y});
    return out;
}

TEST(ScanPlanning, EveryMergeOutcomeSelectsWhatBothConditionsSelect) {
    // Keys on even values leave records between them, so a "keep both" that hides an empty
    // intersection would show.
    const std::vector<Key> keys = {{2, 2}, {2, 4}, {4, 2}, {4, 4}, {6, 6}};
    const TACRSearchCondition kinds[] = {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual};
    int merged = 0, incompatible = 0, kept = 0;
    for (TACRSearchCondition ka : kinds)
        for (TACRSearchCondition kb : kinds)
            for (Key a : keys)
                for (Key b : keys)
                    for (std::int32_t ca = 1; ca <= 2; ++ca)
                        for (std::int32_t cb = 1; cb <= 2; ++cb) {
                            const auto sa = Selected(ka, a, ca), sb = Selected(kb, b, cb);
                            std::set<std::pair<int, int>> both;
                            for (const auto& r : sa)
                                if (sb.count(r)) both.insert(r);
                            TACRScanSearchCondition A = KeyCondition(ka, &a, ca);
                            const TACRScanSearchCondition B = KeyCondition(kb, &b, cb);
                            bool inc = false, mer = false;
                            MergeAndCheckSearchConditionsCompatibility(A, B, inc, mer, Comparer);
                            const std::string where = std::to_string(ka) + "/" + std::to_string(kb) + " a=" +
                                                      std::to_string(a[0]) + "," + std::to_string(a[1]) + "/" +
                                                      std::to_string(ca) + " b=" + std::to_string(b[0]) + "," +
                                                      std::to_string(b[1]) + "/" + std::to_string(cb);
                            if (inc) {
                                ++incompatible;
                                EXPECT_TRUE(both.empty()) << where;
                            } else if (mer) {
                                ++merged;
                                EXPECT_EQ(Selected(A.Condition, *static_cast<Key*>(A.KeyBuffer), A.KeyFieldCount),
                                          both)
                                    << where;
                            } else {
                                ++kept;
                                // With one column each, an empty intersection is always found.
                                if (ca == 1 && cb == 1) {
                                    EXPECT_FALSE(both.empty()) << where;
                                }
                            }
                        }
    EXPECT_GT(merged, 0);
    EXPECT_GT(incompatible, 0);
    EXPECT_GT(kept, 0);
}

TEST(ScanPlanning, MergeTableCornerCases) {
    // A > 5 with A < 3 is incompatible; A >= 5 with A <= 5 is A = 5.
    EXPECT_EQ(MergeOutcome(scGreater, scLower, 1, 1, 1), mgIncompatible);
    EXPECT_EQ(MergeOutcome(scGreaterEqual, scLowerEqual, 0, 1, 1), mgMoreEqual);
    EXPECT_EQ(MergeOutcome(scGreaterEqual, scLowerEqual, 0, 1, 2), mgKeep);
    EXPECT_EQ(MergeOutcome(scEqual, scLowerEqual, 0, 2, 1), mgA);
    EXPECT_EQ(MergeOutcome(scEqual, scLowerEqual, 0, 1, 2), mgKeep);
    EXPECT_EQ(MergeOutcome(scLower, scLower, 0, 1, 2), mgFewer);
    EXPECT_EQ(MergeOutcome(scNone, scLower, 0, 1, 1), mgKeep);
    // x = (2) with (x, y) < (2, 2): records (2, 0) and (2, 1) satisfy both.
    EXPECT_EQ(MergeOutcome(scEqual, scLower, 0, 1, 2), mgKeep);
    EXPECT_EQ(MergeOutcome(scEqual, scLower, 0, 2, 1), mgIncompatible);
    EXPECT_EQ(MergeOutcome(scGreater, scEqual, 0, 2, 1), mgKeep);
}

TEST(ScanPlanning, OptimizingMergesPerIndexAndDropsDuplicates) {
    Key five{5, 0}, three{3, 0}, seven{7, 0};
    {
        TACRScanSearchConditionArray list;
        list.AddCondition(KeyCondition(scGreater, &five, 1));
        list.AddCondition(KeyCondition(scLower, &three, 1));
        bool incompatible = false;
        OptimizeSearchConditions(list, incompatible, Comparer);
        EXPECT_TRUE(incompatible);
        EXPECT_EQ(list.Count(), 2);  // left as it was
    }
    {
        TACRScanSearchConditionArray list;
        list.AddCondition(KeyCondition(scGreaterEqual, &five, 1));
        list.AddCondition(KeyCondition(scLowerEqual, &five, 1));
        bool incompatible = true;
        OptimizeSearchConditions(list, incompatible, Comparer);
        EXPECT_FALSE(incompatible);
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list[0].Condition, scEqual);
        EXPECT_EQ(list[0].KeyBuffer, &five);
    }
    {
        // Two equal conditions leave one; another index is kept apart; the expressions
        // come last.
        struct TExpression : TACRExpression {
            void ExtractIndexScanConditions(TACRIndexDefs*, TACRScanSearchConditionArray&, vcl::TList&) override {}
            void AddNode(TACRExprNode*) override {}
        } expression;
        Key fiveAgain{5, 9};
        TACRScanSearchConditionArray list;
        list.AddExpression(&expression);
        list.AddCondition(KeyCondition(scLower, &seven, 1, 2));
        list.AddCondition(KeyCondition(scEqual, &five, 1));
        list.AddCondition(KeyCondition(scEqual, &fiveAgain, 1));
        bool incompatible = true;
        OptimizeSearchConditions(list, incompatible, Comparer);
        EXPECT_FALSE(incompatible);
        ASSERT_EQ(list.Count(), 3);
        EXPECT_EQ(list[0].IndexID, 2);
        EXPECT_EQ(list[1].Condition, scEqual);
        EXPECT_EQ(list[2].Expression, &expression);
    }
    {
        // An expression that proves itself impossible ends the planning.
        struct TImpossible : TACRExpression {
            void ExtractIndexScanConditions(TACRIndexDefs*, TACRScanSearchConditionArray&, vcl::TList&) override {}
            void AddNode(TACRExprNode*) override {}
            bool IsIncompatible() override { return true; }
        } impossible;
        TACRScanSearchConditionArray list;
        list.AddExpression(&impossible);
        bool incompatible = false;
        OptimizeSearchConditions(list, incompatible, Comparer);
        EXPECT_TRUE(incompatible);
    }
}

TEST(ScanPlanning, NullKeysAnswerNoComparison) {
    for (TACRSearchCondition kind : {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual})
        for (int c : {-1, 0, 1}) EXPECT_FALSE(IsKeyConditionSatisfied(kind, c, true));
    EXPECT_TRUE(IsKeyConditionSatisfied(scLowerEqual, 0, false));
    EXPECT_FALSE(IsKeyConditionSatisfied(scNone, 0, false));
}

// A table of `total` records whose indexes answer fixed estimates.
class TPlanSource : public TACRScanPlanSource {
public:
    bool IsIndexUnique(std::int32_t id) override { return id == uniqueIndex; }
    std::int64_t GetRecordCount() override { return total; }
    std::int64_t GetApproximateRecNo() override { return startRecNo; }
    std::int64_t GetApproxRangeRecordCount(std::int64_t, const TACRScanSearchCondition& first,
                                           const TACRScanSearchCondition*) override {
        return estimates.at(first.IndexID);
    }
    std::int32_t CompareConditions(const TACRScanSearchCondition& a, const TACRScanSearchCondition& b) override {
        return CompareKeys(*static_cast<Key*>(a.KeyBuffer), *static_cast<Key*>(b.KeyBuffer), 1);
    }
    std::int64_t total = 100;
    std::int64_t startRecNo = 0;
    std::int32_t uniqueIndex = -1;
    std::map<std::int32_t, std::int64_t> estimates;
};

TEST(ScanPlanning, ARangeIsUsedOnlyWhenItsSquareDoesNotExceedAPlainScan) {
    Key low{3}, high{9};
    TACRScanSearchConditionArray list;
    list.AddCondition(KeyCondition(scLower, &high, 1, 2));
    list.AddCondition(KeyCondition(scGreater, &low, 1, 2));
    TPlanSource source;
    std::int32_t start = -1, end = -1;
    // Ordered by index 1 over 100 records: a range of 11 on index 2 costs 121 > 100.
    source.estimates[2] = 11;
    // Any index still serves, its two bounds closing the range.
    ASSERT_TRUE(ChooseScanConditions(source, list, 1, true, start, end));
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 0);
    EXPECT_FALSE(ChooseScanConditionsWithMinRangeRecordCount(source, list, 1, start, end));
    source.estimates[2] = 10;
    ASSERT_TRUE(ChooseScanConditions(source, list, 1, true, start, end));
    // A forward scan starts at the lower bound, a backward one at the upper bound.
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 0);
    ASSERT_TRUE(ChooseScanConditions(source, list, 1, false, start, end));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 1);
    // Without a cursor index the cost is the remaining records divided by 5: 20 -> 4 * 4 <= 20.
    source.estimates[2] = 4;
    EXPECT_TRUE(ChooseScanConditionsWithMinRangeRecordCount(source, list, -1, start, end));
    source.estimates[2] = 5;
    EXPECT_FALSE(ChooseScanConditionsWithMinRangeRecordCount(source, list, -1, start, end));
}

// Whichever strategy chooses the range: by any index (estimates too wide to pay), or by the
// smallest estimate.
TEST(ScanPlanning, OnlyABoundOfTheOtherSideOfItsIndexClosesARange) {
    for (const std::int64_t estimate : {60, 2}) {
        SCOPED_TRACE(estimate);
        Key low{3}, high{9}, other{5};
        TPlanSource source;
        source.estimates = {{2, estimate}, {4, estimate}};
        struct Case {
            std::vector<TACRScanSearchCondition> Conditions;
            std::int32_t Start, End;
        };
        const std::vector<Case> cases = {
            // Lower then upper, upper then lower (a descending index), both on index 2.
            {{KeyCondition(scGreaterEqual, &low, 1, 2), KeyCondition(scLowerEqual, &high, 1, 2)}, 0, 1},
            {{KeyCondition(scLowerEqual, &high, 1, 2), KeyCondition(scGreaterEqual, &low, 1, 2)}, 1, 0},
            // Two bounds of one side, an equality beside a bound (either order), or another
            // index: no end. The range would not test the other condition on its keys.
            {{KeyCondition(scGreater, &low, 1, 2), KeyCondition(scGreaterEqual, &other, 1, 2)}, 0, -1},
            {{KeyCondition(scEqual, &other, 1, 2), KeyCondition(scLowerEqual, &high, 1, 2)}, 0, -1},
            {{KeyCondition(scLowerEqual, &high, 1, 2), KeyCondition(scEqual, &other, 1, 2)}, 0, -1},
            {{KeyCondition(scGreaterEqual, &low, 1, 2), KeyCondition(scLowerEqual, &high, 1, 4)}, 0, -1},
        };
        for (std::size_t i = 0; i < cases.size(); ++i) {
            TACRScanSearchConditionArray list;
            for (const TACRScanSearchCondition& c : cases[i].Conditions) list.AddCondition(c);
            std::int32_t start = -1, end = -1;
            ASSERT_TRUE(ChooseScanConditions(source, list, -1, true, start, end)) << i;
            EXPECT_EQ(start, cases[i].Start) << i;
            EXPECT_EQ(end, cases[i].End) << i;
        }
    }
}

TEST(ScanPlanning, AUniqueEqualityWinsOverASmallerRange) {
    Key seven{7}, low{1};
    TACRScanSearchConditionArray list;
    list.AddCondition(KeyCondition(scGreater, &low, 1, 2));
    list.AddCondition(KeyCondition(scEqual, &seven, 1, 3));
    TPlanSource source;
    source.uniqueIndex = 3;
    source.estimates = {{2, 1}, {3, 50}};
    std::int32_t start = -1, end = -1;
    ASSERT_TRUE(ChooseScanConditions(source, list, -1, true, start, end));
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, -1);
    // Only expression conditions: no index range.
    struct TExpression : TACRExpression {
        void ExtractIndexScanConditions(TACRIndexDefs*, TACRScanSearchConditionArray&, vcl::TList&) override {}
        void AddNode(TACRExprNode*) override {}
    } expression;
    TACRScanSearchConditionArray onlyExpressions;
    onlyExpressions.AddExpression(&expression);
    EXPECT_FALSE(ChooseScanConditions(source, onlyExpressions, -1, true, start, end));
    EXPECT_EQ(start, -1);
}

}  // namespace
