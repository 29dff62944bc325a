// Private copies of the data tool's region build (the four databases and the key file) for
// the tests of the programs' windows and forms, and database components over them: the user
// database with its installation key, the navigation and country databases without.
// Header-only; for test programs that link the engine's components and GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "VODMainDatabase.h"
#include "VODMainTable.h"

namespace regiontest {

namespace fs = std::filesystem;

inline std::string RegionDir() { return std::string(TEST_BINARY_DIR) + "/tools-region"; }

// A folder holding copies of the region's databases, named after the running test and
// removed with the object.
class TDatabaseFolder {
public:
    TDatabaseFolder() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::path(TEST_BINARY_DIR) / "app-work" / (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(path_);
        fs::create_directories(path_);
        for (const char* file : {"navdata.adb", "country.adb", "orvale.adb", "E6B.adb", "orvale.key"})
            fs::copy_file(fs::path(RegionDir()) / file, path_ / file);
        fs::permissions(path_ / "orvale.key", fs::perms::owner_read | fs::perms::owner_write);
    }
    ~TDatabaseFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TDatabaseFolder(const TDatabaseFolder&) = delete;
    TDatabaseFolder& operator=(const TDatabaseFolder&) = delete;
    // With its trailing "/", as the program folder is given.
    std::string Folder() const { return path_.string() + "/"; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// One database of a folder opened under a name of its own, with table components that live
// as long as it does. The user database ("orvale.adb") is opened with the folder's key.
class TRegionDatabase {
public:
    TRegionDatabase(const TDatabaseFolder& folder, const std::string& file, const std::string& name) {
        database_ = std::make_unique<TACRDatabase>(nullptr);
        database_->SetDatabaseName(name);
        database_->SetDatabaseFileName(folder.File(file));
        if (file == "orvale.adb") {
            std::ifstream in(folder.File("orvale.key"), std::ios::binary);
            const std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (key.size() != 32) throw std::runtime_error("the region's key file is not 32 bytes long");
            database_->CryptoParams().CryptoAlgorithm = craRijndael_256;
            database_->CryptoParams().CryptoMode = acmCTS;
            database_->CryptoParams().SetKeySize(32);
            database_->CryptoParams().SetKey(reinterpret_cast<const std::uint8_t*>(key.data()), 32);
        }
        database_->Open();
    }
    ~TRegionDatabase() {
        tables_.clear();
        database_->Close();
    }
    TRegionDatabase(const TRegionDatabase&) = delete;
    TRegionDatabase& operator=(const TRegionDatabase&) = delete;

    // A closed table component on `name` of this database.
    TACRTable& Table(const std::string& name, const std::string& index = "") {
        auto table = std::make_unique<TACRTable>(nullptr);
        table->SetDatabaseName(database_->GetDatabaseName());
        table->SetTableName(name);
        if (!index.empty()) table->SetIndexName(index);
        tables_.push_back(std::move(table));
        return *tables_.back();
    }

private:
    std::unique_ptr<TACRDatabase> database_;
    std::vector<std::unique_ptr<TACRTable>> tables_;
};

}  // namespace regiontest
