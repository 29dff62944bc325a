// Shared by the planner's window tests: a private copy of the data tool's region build (the
// four databases and the key file) per test, and a way to reach its user database directly.
#pragma once

#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "DatabaseKeyFile.h"
#include "VODMainDatabase.h"
#include "VODMainTable.h"

namespace apptest {

namespace fs = std::filesystem;

inline std::string RegionDir() { return std::string(TEST_BINARY_DIR) + "/tools-region"; }

// A folder holding copies of the region's databases, removed with the object.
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
    // With its trailing "/", as the program folder is given.
    std::string Folder() const { return path_.string() + "/"; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

// The user database of a folder opened under a name of its own, for preparing and checking
// files while no module holds them.
class TUserDatabase {
public:
    explicit TUserDatabase(const TDatabaseFolder& folder) {
        database_ = std::make_unique<TACRDatabase>(nullptr);
        database_->SetDatabaseName("CHECKORVALE");
        database_->SetDatabaseFileName(folder.File("orvale.adb"));
        const TDatabaseKey key = ReadDatabaseKey(folder.File("orvale.key"));
        database_->CryptoParams().CryptoAlgorithm = craRijndael_256;
        database_->CryptoParams().CryptoMode = acmCTS;
        database_->CryptoParams().SetKeySize(32);
        database_->CryptoParams().SetKey(key.data(), 32);
        database_->Open();
    }
    ~TUserDatabase() {
        tables_.clear();
        database_->Close();
    }
    TACRTable& Table(const std::string& name, const std::string& index = "") {
        auto table = std::make_unique<TACRTable>(nullptr);
        table->SetDatabaseName("CHECKORVALE");
        table->SetTableName(name);
        if (!index.empty()) table->SetIndexName(index);
        tables_.push_back(std::move(table));
        return *tables_.back();
    }

private:
    std::unique_ptr<TACRDatabase> database_;
    std::vector<std::unique_ptr<TACRTable>> tables_;
};

// Leaves a picture of the window in the build folder for a person to look at.
inline void SavePicture(QWidget& window, const std::string& name) {
    window.grab().save(QString::fromStdString(std::string(TEST_BINARY_DIR) + "/" + name + ".png"));
}

}  // namespace apptest
