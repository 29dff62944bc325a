// An index range whose open end runs into the null keys of its index: every match and no
// record with a null key, in both directions, while the records are read only to find the
// boundary of the null keys (a scan that meets them first), or up to the first null key (a
// scan that meets them last), never all the way through the range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "VODBaseEngineNavigationTable.h"
#include "VODBaseEngineSearch.h"

namespace {

using namespace navtest;

// «A < Bound» given up whole to index IA as one key condition; evaluated on the bound buffer
// when it is not extracted.
class TBelow : public TACRExpression {
public:
    TBelow(TNavFixture& Fixture, std::int32_t Bound) : fixture_(Fixture), bound_(Bound) {}
    void ExtractIndexScanConditions(TACRIndexDefs*, TACRScanSearchConditionArray& Conditions, vcl::TList&) override {
        TACRScanSearchCondition c;
        c.Condition = scLower;
        c.KeyBuffer = fixture_.KeyA(bound_);
        c.KeyFieldCount = 1;
        c.IndexID = fixture_.IndexId("IA");
        Conditions.AddCondition(c);
        extracted_ = true;
    }
    void AddNode(TACRExprNode*) override {}
    void AssignCursorBuffer(std::uint8_t* Buffer) override { buffer_ = Buffer; }
    bool GetResult() override {
        const Row row = fixture_.Read(buffer_);
        return row.A && *row.A < bound_;
    }
    bool IsEmpty() const override { return extracted_; }

private:
    TNavFixture& fixture_;
    std::int32_t bound_;
    bool extracted_ = false;
    std::uint8_t* buffer_ = nullptr;
};

class SearchNullKeys : public ::testing::Test, public TNavFixture {
protected:
    void SetUp() override {
        std::vector<Row> rows;
        for (std::int32_t id = 1; id <= 240; ++id) {
            // Every twentieth row has no A; the others spread over 0..199.
            if (id % 20 == 0)
                rows.push_back({id, std::nullopt, "N"});
            else
                rows.push_back({id, (id * 37) % 200, "V"});
        }
        InsertAll(rows);
        Use(Order::Storage);
    }
    // The IDs of the records of the range «A < Bound», gathered in a bitmap scanning in one
    // direction; Reads: the records read meanwhile.
    std::vector<std::int32_t> Matches(std::int32_t Bound, bool Forward, int& Reads) {
        TBelow e(*this, Bound);
        TACRRecordBitmap shown(&table);
        TACRRecordID found{-1, 0};
        const int before = table.Records().reads;
        EXPECT_FALSE(table.FindRecord(cursor, &e, nullptr, true, Forward, found, &shown, true, false));
        Reads = table.Records().reads - before;
        std::vector<std::int32_t> out;
        for (std::int64_t n = 1; n <= shown.GetRecordCount(); ++n) {
            const TACRRecordID id = shown.GetRecordIDByRecNo(n);
            for (std::size_t i = 0; i < ids.size(); ++i)
                if (ids[i].PageNo == id.PageNo) out.push_back(model[i].Id);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(SearchNullKeys, AnOpenEndStopsReadingAtTheNullKeyBoundary) {
    const int nulls = 12;
    for (std::int32_t bound : {150, 40, 1, 0}) {
        std::vector<std::int32_t> expected;
        for (const Row& row : model)
            if (row.A && *row.A < bound) expected.push_back(row.Id);
        std::sort(expected.begin(), expected.end());
        const std::int32_t inRange = static_cast<std::int32_t>(expected.size());
        // Forward the null keys come first: each is read and refused, then the first
        // non-null key ends the reading.
        int reads = 0;
        EXPECT_EQ(Matches(bound, true, reads), expected) << "forward, A < " << bound;
        EXPECT_LE(reads, nulls + 1) << "forward, A < " << bound;
        // Backward they come last: the first null key ends the scan.
        EXPECT_EQ(Matches(bound, false, reads), expected) << "backward, A < " << bound;
        EXPECT_LE(reads, inRange + 1) << "backward, A < " << bound;
    }
}

}  // namespace
