// A table component walking a disk table larger than its page cache: forward and back in
// index order, bookmarks, key searches and a filtered view all show what the rows hold when
// the cache keeps a single page; and a table of a second session sees at its next read what
// the first committed, though its read lock keeps what it read while nothing moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "LocalEngineTestSupport.h"
#include "VODDiskEngineDatabase.h"
#include "VODMainDatabase.h"
#include "VODMainTable.h"

namespace {

constexpr std::int32_t kRows = 300;

std::string CodeOf(std::int32_t Key) {
    char text[16];
    std::snprintf(text, sizeof text, "P%05d", Key);
    return text;
}
std::string NameOf(std::int32_t Key) { return "POINT " + std::to_string(Key * 7919 % 1009); }

class TableWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        database = new TACRDatabase(owner.get());
        database->SetDatabaseName("WALKDB");
        database->SetDatabaseFileName(dir.Path() + "/walk.adb");
        database->CreateDatabase();
        database->Open();
        ASSERT_NE(database->GetHandle(), nullptr);
        localtest::TableShape shape;
        shape.Field("Code", aftString, 12).Field("Name", aftString, 30).Field("Lat", aftDouble);
        shape.Index("Code", {"Code"}, true);
        auto cursor = localtest::NewCursor(*database->GetHandle(), "Points");
        cursor->CreateTable(shape.Fields, shape.Indexes, shape.Constraints);
        cursor->CloseTable();
        // Inserted in shuffled order, so that index order and file order differ.
        std::vector<std::int32_t> keys(kRows);
        std::iota(keys.begin(), keys.end(), 1);
        std::shuffle(keys.begin(), keys.end(), std::mt19937(5));
        std::unique_ptr<TACRTable> writer = NewTable();
        writer->Open();
        for (std::int32_t key : keys) Append(*writer, key);
        writer->Close();
    }
    void TearDown() override { owner.reset(); }

    std::unique_ptr<TACRTable> NewTable(TACRDatabase* Database = nullptr) {
        auto table = std::make_unique<TACRTable>(nullptr);
        table->SetDatabaseName((Database ? Database : database)->GetDatabaseName());
        table->SetTableName("Points");
        table->SetIndexName("Code");
        return table;
    }
    static void Append(TACRTable& Table, std::int32_t Key) {
        Table.Append();
        Table.FieldByName("Code")->SetAsString(CodeOf(Key));
        Table.FieldByName("Name")->SetAsString(NameOf(Key));
        Table.FieldByName("Lat")->SetAsFloat(Key * 0.5);
        Table.Post();
    }
    TACRDiskPageManager& Pages() {
        auto* data = dynamic_cast<TACRDiskDatabaseData*>(database->GetHandle()->FindDatabaseData());
        EXPECT_NE(data, nullptr);
        return *data->GetDiskPageManager();
    }
    // "code name" of every record from the current one on, forward or back.
    static std::vector<std::string> Rows(TACRTable& Table, bool Forward) {
        std::vector<std::string> rows;
        while (Forward ? !Table.Eof() : !Table.Bof()) {
            rows.push_back(Table.FieldByName("Code")->AsString() + " " + Table.FieldByName("Name")->AsString());
            Forward ? Table.Next() : Table.Prior();
        }
        return rows;
    }
    static std::vector<std::string> Expected(std::int32_t From, std::int32_t To) {
        std::vector<std::string> rows;
        for (std::int32_t key = From; key <= To; ++key) rows.push_back(CodeOf(key) + " " + NameOf(key));
        return rows;
    }

    localtest::TempDir dir;
    std::unique_ptr<vcl::TComponent> owner = std::make_unique<vcl::TComponent>(nullptr);
    TACRDatabase* database = nullptr;
};

}  // namespace

TEST_F(TableWalkTest, AOnePageCacheWalksSearchesAndFiltersRight) {
    Pages().SetCacheCapacity(1);
    std::unique_ptr<TACRTable> table = NewTable();
    table->Open();
    EXPECT_EQ(table->RecordCount(), kRows);
    EXPECT_EQ(Rows(*table, true), Expected(1, kRows));
    table->Last();
    std::vector<std::string> back = Rows(*table, false);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, Expected(1, kRows));

    // A bookmark taken mid-walk leads back to its record after the walk went on to the end.
    table->First();
    table->MoveBy(99);
    const vcl::TBookmark mark = table->GetBookmark();
    EXPECT_EQ(table->FieldByName("Code")->AsString(), CodeOf(100));
    table->Last();
    table->GotoBookmark(mark);
    EXPECT_EQ(table->FieldByName("Code")->AsString(), CodeOf(100));
    table->Next();
    EXPECT_EQ(table->FieldByName("Code")->AsString(), CodeOf(101));

    for (const std::int32_t key : {1, kRows, 150, 7}) {
        ASSERT_TRUE(table->FindKey({vcl::Variant(CodeOf(key))})) << key;
        EXPECT_EQ(table->FieldByName("Name")->AsString(), NameOf(key));
        EXPECT_DOUBLE_EQ(table->FieldByName("Lat")->AsFloat(), key * 0.5);
    }
    EXPECT_FALSE(table->FindKey({vcl::Variant(CodeOf(kRows + 1))}));

    // Every seventh record passes the filter, in index order both ways.
    table->SetOnFilterRecord([](vcl::TDataSet* DataSet, bool& Accept) {
        Accept = std::stoi(DataSet->FieldByName("Code")->AsString().substr(1)) % 7 == 0;
    });
    table->SetFiltered(true);
    std::vector<std::string> sevenths;
    for (std::int32_t key = 7; key <= kRows; key += 7) sevenths.push_back(CodeOf(key) + " " + NameOf(key));
    table->First();
    EXPECT_EQ(Rows(*table, true), sevenths);
    table->Last();
    back = Rows(*table, false);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, sevenths);
    table->Close();
    EXPECT_LE(Pages().CachedPageCount(), 1);
}

TEST_F(TableWalkTest, ASecondSessionsTableSeesWhatTheFirstCommitted) {
    auto* second = new TACRDatabase(owner.get());
    second->SetDatabaseName("WALKDB2");
    second->SetDatabaseFileName(dir.Path() + "/walk.adb");
    second->Open();
    ASSERT_NE(second->GetHandle(), database->GetHandle());
    std::unique_ptr<TACRTable> reader = NewTable(second);
    reader->Open();
    EXPECT_EQ(Rows(*reader, true), Expected(1, kRows));
    reader->First();
    EXPECT_EQ(Rows(*reader, true), Expected(1, kRows)) << "nothing moved: the same rows again";

    std::unique_ptr<TACRTable> writer = NewTable();
    writer->Open();
    Append(*writer, kRows + 1);
    ASSERT_TRUE(writer->FindKey({vcl::Variant(CodeOf(1))}));
    writer->Delete();
    reader->Refresh();
    reader->First();
    EXPECT_EQ(Rows(*reader, true), Expected(2, kRows + 1));
    EXPECT_EQ(reader->RecordCount(), kRows);

    database->StartTransaction();
    Append(*writer, kRows + 2);
    database->Rollback();
    reader->Refresh();
    reader->First();
    EXPECT_EQ(Rows(*reader, true), Expected(2, kRows + 1)) << "a rolled-back insert never shows";
    writer->Close();
    reader->Close();
}

// Deleting the current record again and again through a filtered view leaves the next shown
// record current each time, until none is left: every shown record goes, the others stay.
TEST_F(TableWalkTest, DeletingInALoopThroughAFilteredViewRemovesEveryShownRecord) {
    struct Case {
        const char* index;
        bool byEvent;
    };
    for (const Case& c : {Case{"Code", false}, Case{"Code", true}, Case{"", false}, Case{"", true}}) {
        SCOPED_TRACE(std::string("index '") + c.index + "', " + (c.byEvent ? "event filter" : "filter text"));
        {
            std::unique_ptr<TACRTable> writer = NewTable();
            writer->EmptyTable();
            writer->Open();
            // Shuffled, so that file order and index order differ.
            std::vector<std::int32_t> keys(kRows);
            std::iota(keys.begin(), keys.end(), 1);
            std::shuffle(keys.begin(), keys.end(), std::mt19937(11));
            for (std::int32_t key : keys) Append(*writer, key);
            writer->Close();
        }
        std::unique_ptr<TACRTable> table = NewTable();
        table->SetIndexName(c.index);
        if (c.byEvent)
            table->SetOnFilterRecord([](vcl::TDataSet* DataSet, bool& Accept) {
                Accept = DataSet->FieldByName("Lat")->AsFloat() > 20;
            });
        else
            table->SetFilter("Lat > 20");
        table->SetFiltered(true);
        table->Open();
        ASSERT_EQ(table->RecordCount(), kRows - 40);
        std::int32_t deleted = 0;
        table->First();
        while (!table->Eof() && deleted <= kRows) {
            ASSERT_GT(table->FieldByName("Lat")->AsFloat(), 20);
            table->Delete();
            ++deleted;
        }
        EXPECT_EQ(deleted, kRows - 40);
        EXPECT_EQ(table->RecordCount(), 0);
        table->SetFiltered(false);
        table->SetIndexName("Code");
        table->First();
        EXPECT_EQ(Rows(*table, true), Expected(1, 40));
        table->Close();
    }
}
