// The updater's runs work on a private program folder: copies of the region build's databases
// and key file, opened directly by the tests to prepare and check rows.
#pragma once

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DatabaseKeyFile.h"
#include "VODMainDatabase.h"
#include "VODMainTable.h"

namespace updatertest {

namespace fs = std::filesystem;

inline std::string RegionDir() { return std::string(TEST_BINARY_DIR) + "/tools-region"; }

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string Sha256(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// "<sha256>:<bytes>" of `bytes`, as the server announces a file.
inline std::string CheckOf(const std::string& bytes) { return Sha256(bytes) + ":" + std::to_string(bytes.size()); }

// A program folder with the region's files, removed with the object.
class TProgramFolder {
public:
    TProgramFolder() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::path(TEST_BINARY_DIR) / "updater-work" / (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(path_);
        fs::create_directories(path_);
        for (const char* file : {"navdata.adb", "country.adb", "orvale.adb", "E6B.adb", "orvale.key"})
            fs::copy_file(fs::path(RegionDir()) / file, path_ / file);
        fs::permissions(path_ / "orvale.key", fs::perms::owner_read | fs::perms::owner_write);
    }
    ~TProgramFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string Folder() const { return path_.string() + "/"; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    // Names of the files in the folder.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

// One database file opened under a name of its own (the user database with its key).
class TOpenDatabase {
public:
    TOpenDatabase(const std::string& path, const TDatabaseKey* key) {
        database_ = std::make_unique<TACRDatabase>(nullptr);
        database_->SetDatabaseName("CHECK" + std::to_string(++counter_));
        database_->SetDatabaseFileName(path);
        if (key) {
            database_->CryptoParams().CryptoAlgorithm = craRijndael_256;
            database_->CryptoParams().CryptoMode = acmCTS;
            database_->CryptoParams().SetKeySize(32);
            database_->CryptoParams().SetKey(key->data(), 32);
        }
        database_->Open();
    }
    ~TOpenDatabase() {
        tables_.clear();
        database_->Close();
    }
    TACRDatabase& Database() { return *database_; }
    TACRTable& Table(const std::string& name, const std::string& index = "") {
        auto table = std::make_unique<TACRTable>(nullptr);
        table->SetDatabaseName(database_->GetDatabaseName());
        table->SetTableName(name);
        if (!index.empty()) table->SetIndexName(index);
        table->Open();
        tables_.push_back(std::move(table));
        return *tables_.back();
    }

private:
    static inline int counter_ = 0;
    std::unique_ptr<TACRDatabase> database_;
    std::vector<std::unique_ptr<TACRTable>> tables_;
};

}  // namespace updatertest
