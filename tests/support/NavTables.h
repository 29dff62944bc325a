// For the forms' tests of the navigation-point windows: a private copy of the data tool's
// region navigation and country databases (one per test, removed with the object), their
// Nav2000 and CountryCodeName tables opened as the data module opens them, and a fake main
// window that hands them out as "Nav" and "Country".
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "FakeMainWindow.h"
#include "VODMainDatabase.h"
#include "VODMainTable.h"

namespace navtest {

namespace fs = std::filesystem;

class TNavTables {
public:
    TNavTables() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::path(TEST_BINARY_DIR) / "forms-work" / (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(path_);
        fs::create_directories(path_);
        for (const char* file : {"navdata.adb", "country.adb"})
            fs::copy_file(fs::path(TEST_BINARY_DIR) / "tools-region" / file, path_ / file);
        navDatabase_ = Database("FORMSNAV", "navdata.adb");
        countryDatabase_ = Database("FORMSCOUNTRY", "country.adb");
        Nav = Table("FORMSNAV", "Nav2000", "");
        Country = Table("FORMSCOUNTRY", "CountryCodeName", "COUNTRY_NAME");
        Nav->Open();
        Country->Open();
        Main.Tables["Nav"] = Nav.get();
        Main.Tables["Country"] = Country.get();
    }
    ~TNavTables() {
        Nav.reset();
        Country.reset();
        navDatabase_->Close();
        countryDatabase_->Close();
        navDatabase_.reset();
        countryDatabase_.reset();
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }

    std::unique_ptr<TACRTable> Nav, Country;
    fake::TMainWindow Main;

private:
    std::unique_ptr<TACRDatabase> Database(const std::string& name, const std::string& file) {
        auto database = std::make_unique<TACRDatabase>(nullptr);
        database->SetDatabaseName(name);
        database->SetDatabaseFileName((path_ / file).string());
        database->Open();
        return database;
    }
    static std::unique_ptr<TACRTable> Table(const std::string& database, const std::string& name,
                                            const std::string& index) {
        auto table = std::make_unique<TACRTable>(nullptr);
        table->SetDatabaseName(database);
        table->SetTableName(name);
        if (!index.empty()) table->SetIndexName(index);
        return table;
    }

    fs::path path_;
    std::unique_ptr<TACRDatabase> navDatabase_, countryDatabase_;
};

}  // namespace navtest
