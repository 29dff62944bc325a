// libFuzzer entry point over the files the database components read. A backup is asked for
// its information and restored over a small database; a form file is read into a new query
// beside a master data source.
// Whatever the bytes: an answer or the engine's own exception, never a crash or a sanitizer
// report, and a refused restore leaves the database file byte for byte with no stray file
// beside it.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "Filer.h"
#include "FuzzComponentInput.h"
#include "VODMainDatabase.h"
#include "VODMainQuery.h"

namespace {

std::string ReadAll(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t FileCount(const std::string& Folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Folder)) ++n;
    return n;
}

// A private folder with a small database "fuzz.adb" and the component that restores over it.
struct Workspace {
    std::string folder;
    std::string databaseFile;
    std::string backupFile;
    std::unique_ptr<TACRDatabase> database;

    Workspace() {
        char pattern[] = "/tmp/vod_fuzz_components_XXXXXX";
        if (::mkdtemp(pattern) == nullptr) std::abort();
        folder = pattern;
        databaseFile = folder + "/fuzz.adb";
        backupFile = folder + "/input.bak";
        database = std::make_unique<TACRDatabase>(nullptr);
        database->SetDatabaseName("FUZZ");
        database->SetDatabaseFileName(databaseFile);
        database->CreateDatabase();
        database->Close();
        database->BackupParams().CryptoParams().SetPassword(kFuzzBackupPassword);
    }
};

Workspace& Space() {
    static Workspace* space = new Workspace;
    return *space;
}

void Backup(const std::uint8_t* data, std::size_t size) {
    Workspace& space = Space();
    {
        std::ofstream out(space.backupFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        space.database->IsDeroduvadBackupFile(space.backupFile);
        vcl::TStringList tables;
        TACRBackupInfo info;
        space.database->GetBackupInfo(space.backupFile, &tables, info);
    } catch (const vcl::Exception&) {
    }
    const std::string before = ReadAll(space.databaseFile);
    const std::size_t files = FileCount(space.folder);
    try {
        space.database->Restore(space.backupFile);
    } catch (const vcl::Exception&) {
        if (ReadAll(space.databaseFile) != before) std::abort();
    }
    if (FileCount(space.folder) != files) std::abort();
    std::filesystem::remove(space.backupFile);
}

// The form a query is read into: it holds the master data source a stored query may name.
vcl::TComponent& Form() {
    static vcl::TComponent* form = [] {
        auto* owner = new vcl::TComponent(nullptr);
        auto* source = new vcl::TDataSource(owner);
        source->SetName(kFuzzMasterSource);
        return owner;
    }();
    return *form;
}

void FormFile(const std::uint8_t* data, std::size_t size) {
    vcl::TMemoryStream stream;
    if (size > 0) stream.WriteBuffer(data, static_cast<std::int32_t>(size));
    stream.SetPosition(0);
    std::unique_ptr<TACRQuery> query = std::make_unique<TACRQuery>(&Form());
    try {
        vcl::ReadComponentFromStream(stream, *query);
    } catch (const vcl::Exception&) {
        return;
    }
    // What was read must write again.
    vcl::TMemoryStream again;
    vcl::WriteComponentToStream(again, *query);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    if ((data[0] & 1) == kFuzzBackupFile)
        Backup(data + 1, size - 1);
    else
        FormFile(data + 1, size - 1);
    return 0;
}
