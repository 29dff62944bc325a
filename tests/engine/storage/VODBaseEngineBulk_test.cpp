// Bulk delete and update of the records a cursor sees, over a table with a primary and a
// unique B+-tree index: a filtered cursor changes exactly its view, an unfiltered one the
// whole table; refusals come before anything is read; the first failure stops the walk and
// leaves earlier records changed; an unreadable record is reported with its place.
#include "VODBaseEngine.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "VODBaseEngineForeignKeysTestTable.h"

namespace {

using namespace fktest;
using testsupport::NativeErrorOf;

std::vector<std::int32_t> Column(const std::vector<std::map<std::string, std::int32_t>>& Rows,
                                 const std::string& Field) {
    std::vector<std::int32_t> values;
    for (const auto& row : Rows) values.push_back(row.count(Field) ? row.at(Field) : -1);
    return values;
}

// FIXES (ID primary key, CODE unique, ALT): fixes 1..4 with codes 11..14, altitudes 100.
class Bulk : public ::testing::Test {
protected:
    void SetUp() override {
        fixes = &world.AddTable("FIXES", {{"ID", aftInteger, 0}, {"CODE", aftInteger, 0}, {"ALT", aftInteger, 0}},
                                {{"ID"}}, {{"BY_CODE", {"CODE"}}});
        cursor = std::make_unique<TFKCursor>(*fixes, &world.session);
        for (std::int32_t id = 1; id <= 4; ++id) world.Insert(*cursor, {{"ID", id}, {"CODE", 10 + id}, {"ALT", 100}});
    }
    // Shows the cursor only the records whose Field equals Value.
    void Filter(const std::string& Field, std::int32_t Value) {
        filter = std::make_unique<TKeyExpression>();
        filter->Add(cursor->FieldDefs, Field, Value);
        cursor->SetSQLFilter(filter.get());
    }
    // Sets the named fields of every visible record.
    std::int32_t Update(const std::vector<std::pair<std::string, std::int32_t>>& Values, std::string* Message = nullptr) {
        vcl::TStringList names;
        std::vector<std::unique_ptr<TACRVariant>> owned;
        std::vector<TACRVariant*> values;
        for (const auto& [name, value] : Values) {
            names.Add(name);
            owned.push_back(std::make_unique<TACRVariant>(bftSignedInt32));
            owned.back()->SetDataAsSignedInt32(value);
            values.push_back(owned.back().get());
        }
        return NativeErrorOf([&] { cursor->UpdateVisibleRecords(names, values, 0, false); }, Message);
    }
    std::vector<std::int32_t> Ids() { return Column(world.Rows("FIXES"), "ID"); }

    TForeignKeyWorld world;
    TFKTable* fixes = nullptr;
    std::unique_ptr<TFKCursor> cursor;
    std::unique_ptr<TKeyExpression> filter;
};

TEST_F(Bulk, AFilteredCursorDeletesExactlyItsViewAndTheIndexesFollow) {
    Filter("ALT", 100);
    world.Insert(*cursor, {{"ID", 5}, {"CODE", 15}, {"ALT", 900}});
    cursor->SetSQLFilter(filter.get());
    cursor->DeleteVisibleRecords();
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{5}));
    EXPECT_FALSE(cursor->IsBOF);
    EXPECT_FALSE(cursor->IsEOF);
    // The unique index forgot the deleted codes: they can be stored again; 15 cannot.
    world.Insert(*cursor, {{"ID", 1}, {"CODE", 11}, {"ALT", 100}});
    EXPECT_EQ(NativeErrorOf([&] { world.Insert(*cursor, {{"ID", 6}, {"CODE", 15}}); }), 30320);
}

TEST_F(Bulk, AnUnfilteredCursorDeletesEveryRecord) {
    cursor->DeleteVisibleRecords();
    EXPECT_TRUE(Ids().empty());
    EXPECT_EQ(fixes->InternalGetRecordCount(), 0);
    world.Insert(*cursor, {{"ID", 4}, {"CODE", 14}});
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{4}));
}

TEST_F(Bulk, AnUpdateSetsTheNamedFieldsOfTheViewOnly) {
    Filter("CODE", 12);
    EXPECT_EQ(Update({{"ALT", 3500}, {"CODE", 22}}), -1);
    EXPECT_EQ(Column(world.Rows("FIXES"), "ALT"), (std::vector<std::int32_t>{100, 3500, 100, 100}));
    EXPECT_EQ(Column(world.Rows("FIXES"), "CODE"), (std::vector<std::int32_t>{11, 22, 13, 14}));
    // The unique index moved the entry: 12 is free again, 22 is taken.
    world.Insert(*cursor, {{"ID", 7}, {"CODE", 12}});
    EXPECT_EQ(NativeErrorOf([&] { world.Insert(*cursor, {{"ID", 8}, {"CODE", 22}}); }), 30320);
}

TEST_F(Bulk, CountsAndNamesAreCheckedBeforeAnyRecordIsRead) {
    const int readsBefore = fixes->Records().reads;
    vcl::TStringList names;
    names.Add("ALT");
    names.Add("CODE");
    TACRVariant value(bftSignedInt32);
    value.SetDataAsSignedInt32(1);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { cursor->UpdateVisibleRecords(names, {&value}, 0, false); }, &message), 11448);
    EXPECT_EQ(message, "Invalid item number - ItemNo = 1, ItemCount = 2 - Native error: 11448");
    vcl::TStringList none;
    EXPECT_EQ(NativeErrorOf([&] { cursor->UpdateVisibleRecords(none, {}, 0, false); }), 11448);
    EXPECT_EQ(fixes->Records().reads, readsBefore);

    EXPECT_EQ(Update({{"HEIGHT", 1}}, &message), 11447);
    EXPECT_EQ(message, "Cannot find field HEIGHT in table FIXES - Native error: 11447");
    EXPECT_EQ(Column(world.Rows("FIXES"), "ALT"), (std::vector<std::int32_t>{100, 100, 100, 100}));
}

TEST_F(Bulk, AViolationStopsTheWalkAndEarlierRecordsStayChanged) {
    // Every code becomes 11: the first record keeps its own code and changes its altitude,
    // the second collides with it.
    std::uint8_t* const callersOld = cursor->OldRecordBuffer;
    std::string message;
    EXPECT_EQ(Update({{"ALT", 200}, {"CODE", 11}}, &message), 30320) << message;
    EXPECT_EQ(Column(world.Rows("FIXES"), "ALT"), (std::vector<std::int32_t>{200, 100, 100, 100}));
    EXPECT_EQ(Column(world.Rows("FIXES"), "CODE"), (std::vector<std::int32_t>{11, 12, 13, 14}));
    EXPECT_EQ(cursor->OldRecordBuffer, callersOld) << "the cursor gets its own old-record buffer back";
}

TEST_F(Bulk, AnUnreadableRecordIsReportedWithItsPlace) {
    fixes->Records().unreadable.insert(3);
    std::string message;
    EXPECT_EQ(Update({{"ALT", 200}}, &message), 11449);
    EXPECT_EQ(message,
              "Error - cannot load record (PageNo = 3, PageItemNo = 0) in table 'FIXES' - Native error: 11449");
    EXPECT_EQ(Column(world.Rows("FIXES"), "ALT"), (std::vector<std::int32_t>{200, 200, 100, 100}));

    EXPECT_EQ(NativeErrorOf([&] { cursor->DeleteVisibleRecords(); }, &message), 11466);
    EXPECT_EQ(Ids(), (std::vector<std::int32_t>{3, 4}));
    // Through a bitmap the same record is just as unreadable.
    Filter("ALT", 100);
    fixes->Records().unreadable.clear();
    cursor->GetRecordCount();
    fixes->Records().unreadable.insert(3);
    EXPECT_EQ(NativeErrorOf([&] { cursor->DeleteVisibleRecords(); }), 11466);
}

}  // namespace
