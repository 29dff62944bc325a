// Fixtures of the route and aircraft-record tests: engine databases in a private folder
// (hand-made tables with the columns the data tool gives them, or the data tool's region
// build opened read-only), the datasets the planner is handed, and a caption that records
// what it was set to.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PlannerServices.h"
#include "RouteExpansion.h"
#include "VODMainDatabase.h"
#include "VODMainQuery.h"
#include "VODMainTable.h"

namespace route_test {

// A folder of its own, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "route_test_XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

struct Column {
    std::string Name;
    TACRAdvancedFieldType Type;
    std::int32_t Size = 0;
};

struct Index {
    std::string Name, Fields;
    bool Primary = false;
};

// One database component over a file; new (created) or existing (opened read-only).
class Database {
public:
    // A new, empty database file in `dir`.
    explicit Database(const std::string& dir) : Database(dir + "/test.adb", true) {}

    static std::unique_ptr<Database> OpenExisting(const std::string& path) {
        return std::unique_ptr<Database>(new Database(path, false));
    }

    ~Database() {
        datasets_.clear();
        database_->Close();
    }

    TACRTable& CreateTable(const std::string& name, const std::vector<Column>& columns,
                           const std::vector<Index>& indexes) {
        TACRTable& table = Table(name, false);
        for (const Column& c : columns) table.AdvFieldDefs().Add(c.Name, c.Type, c.Size, false);
        for (const Index& i : indexes)
            table.IndexDefs().Add(i.Name, i.Fields, i.Primary ? vcl::TIndexOptions{vcl::ixPrimary} : vcl::TIndexOptions{});
        table.CreateTable();
        table.Open();
        return table;
    }

    // A table component on `name`, open unless `open` is false; it lives as long as this.
    TACRTable& Table(const std::string& name, bool open = true) {
        auto table = std::make_unique<TACRTable>(nullptr);
        table->SetDatabaseName(database_->GetDatabaseName());
        table->SetTableName(name);
        if (open) table->Open();
        TACRTable& result = *table;
        datasets_.push_back(std::move(table));
        return result;
    }

    TACRQuery& Query() {
        auto query = std::make_unique<TACRQuery>(nullptr);
        query->SetDatabaseName(database_->GetDatabaseName());
        TACRQuery& result = *query;
        datasets_.push_back(std::move(query));
        return result;
    }

private:
    Database(const std::string& path, bool create) {
        static int serial = 0;
        database_ = std::make_unique<TACRDatabase>(nullptr);
        database_->SetDatabaseName("ROUTETEST" + std::to_string(++serial));
        database_->SetDatabaseFileName(path);
        if (create) {
            database_->CreateDatabase();
        } else {
            // Test programs run side by side and read the same built files.
            database_->Exclusive = false;
            database_->ReadOnly = true;
        }
        database_->Open();
    }

    std::unique_ptr<TACRDatabase> database_;
    std::vector<std::unique_ptr<TACRDataSet>> datasets_;
};

// The navigation tables with the data tool's columns and indexes.
inline TACRTable& CreateNav2000(Database& db) {
    return db.CreateTable("Nav2000",
                          {{"Code", aftString, 11}, {"Country", aftString, 3}, {"Name", aftString, 25},
                           {"Frequency", aftString, 6}, {"Latitude", aftString, 9}, {"Longitude", aftString, 10},
                           {"Variation", aftString, 6}, {"Type", aftString, 4}, {"Elevation", aftString, 5}},
                          {{"Code", "Code;Country", true}});
}
inline TACRTable& CreateAwy2000(Database& db) {
    return db.CreateTable("Awy2000",
                          {{"Awy", aftChar, 7}, {"SEQ", aftInteger}, {"Country1", aftChar, 3}, {"Code1", aftChar, 14},
                           {"Country2", aftChar, 3}, {"Code2", aftChar, 14}, {"Min", aftChar, 6}},
                          {{"AwySEQ", "Awy;SEQ", false}});
}
inline TACRTable& CreateCountryCodeName(Database& db) {
    return db.CreateTable("CountryCodeName", {{"COUNTRY_NAME", aftChar, 45}, {"COUNTRY", aftChar, 2}},
                          {{"COUNTRY", "COUNTRY", false}});
}

// A caption that keeps every text it was set to.
class RecordingCaption : public WindowCaption {
public:
    explicit RecordingCaption(std::string caption) : caption_(std::move(caption)) {}
    std::string GetCaption() const override { return caption_; }
    void SetCaption(const std::string& caption) override {
        caption_ = caption;
        history_.push_back(caption);
    }
    const std::vector<std::string>& History() const { return history_; }

private:
    std::string caption_;
    std::vector<std::string> history_;
};

// The region the data tool's CTest fixture builds (54-61 N, 9-20 E).
inline std::string RegionDir() { return std::string(TEST_BINARY_DIR) + "/tools-region"; }

}  // namespace route_test
