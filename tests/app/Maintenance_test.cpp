// The maintenance commands on a copy of the region's databases: backup into a folder (twice,
// and without one of the files), restore from it with every refused backup changing nothing,
// repair recording the system's language, and the tables open again after every command.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "AppTestSupport.h"
#include "DataBases.h"
#include "Orvale.h"
#include "Prepare.h"
#include "ScriptedServices.h"

namespace {

namespace fs = std::filesystem;
using apptest::TDatabaseFolder;

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so a comparison
// says something only when the files are known to exist.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Directory order is unspecified, hence the sort. It goes by byte value, so capitals come first:
// "E6BBackup.adb" stands before "countryBackup.adb" in the expected lists.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

const char kFolderTitle[] = "Select backup drive and directory";
const char* const kFiles[] = {"orvale.adb", "country.adb", "navdata.adb", "E6B.adb", "orvale.key"};

// Member order matters: `folder` comes first because the services, the module and the backup path
// are made from it, and it is destroyed last, after the module working on its files. The backup
// folder lies inside the database folder.
struct TMaintenanceFixture {
    TDatabaseFolder folder;
    scripted::TScriptedServices services{folder.Folder()};
    std::unique_ptr<TDataModule1> module = TDataModule1::Create(folder.Folder());
    TMainForm main;
    std::string backup = folder.File("backup");

    TMaintenanceFixture() { fs::create_directory(backup); }
    // Goes to the first record before reading, so the answer does not depend on where a command
    // left the table.
    std::string Stored(const char* field) {
        module->Properties->First();
        return module->Properties->FieldByName(field)->AsString();
    }
    // The record must be put into edit state before the field is set, and `Post` is what stores
    // the change.
    void Store(const char* field, const std::string& value) {
        module->Properties->First();
        module->Properties->Edit();
        module->Properties->FieldByName(field)->SetAsString(value);
        module->Properties->Post();
    }
    // The dialog's answer and the closing message are scripted before the command runs, because
    // the command asks for them while it is running.
    void Backup() {
        services.Dialogs.ExpectFolder(kFolderTitle, backup);
        services.Messages.Expect("Complete", "The backup process is completed!");
        main.Backup1Click();
    }
    // The eight tables the commands open again, and the flight computer's database closed.
    void ExpectReopened() {
        for (TACRTable* table : {module->Route.get(), module->Aircraft.get(), module->AcftStations.get(),
                                 module->AcftEnvelope.get(), module->AircraftData.get(), module->Country.get(),
                                 module->Properties.get(), module->Nav.get()})
            EXPECT_TRUE(table->Active()) << table->GetTableName();
        EXPECT_FALSE(module->E6BDatabase->GetConnected());
    }
    // Takes the bytes of the files in `kFiles`, keyed by name. Callers close the databases first
    // and reopen them afterwards, so that open tables do not affect what is compared.
    std::map<std::string, std::string> ProgramFiles() {
        std::map<std::string, std::string> files;
        for (const char* file : kFiles) files[file] = ReadFile(folder.File(file));
        return files;
    }
};

// The second backup goes into a folder that already holds the first, and must replace its files
// without leaving any others.
TEST(Maintenance, BackupsReplaceTheLastOneAndCarryTheKey) {
    TMaintenanceFixture f;
    f.Backup();
    const std::vector<std::string> backups = {"E6BBackup.adb", "countryBackup.adb", "navdataBackup.adb",
                                              "orvaleBackup.adb", "orvaleBackup.key"};
    EXPECT_EQ(Names(f.backup), backups);
    f.ExpectReopened();

    // This change makes the user database differ from the first backup, so a second backup that
    // left the old file in place would fail the byte comparison below.
    f.Store("Aircraft", "Changed since");
    f.Backup();
    EXPECT_EQ(Names(f.backup), backups) << "the first backups are gone, no .old remains";
    f.module->CloseForMaintenance();
    for (const auto& [file, backup] : {std::pair{"orvale.adb", "orvaleBackup.adb"}, {"navdata.adb", "navdataBackup.adb"},
                                       {"orvale.key", "orvaleBackup.key"}})
        EXPECT_EQ(ReadFile(f.folder.File(file)), ReadFile(f.backup + "/" + backup)) << file;
    // `struct` is needed because `stat` is also the name of the function. The mask drops the file
    // type bits, leaving 0600: the key's copy may be read and written by its owner only.
    struct stat info {};
    ASSERT_EQ(::stat((f.backup + "/orvaleBackup.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    f.module->ReopenAfterMaintenance();
}

// A file that cannot be copied costs one error message and does not stop the command: the
// completion message still follows, and only "E6BBackup.adb" is absent from the folder.
TEST(Maintenance, AMissingDatabaseIsReportedAndTheOthersAreBackedUp) {
    TMaintenanceFixture f;
    fs::remove(f.folder.File("E6B.adb"));
    f.services.Dialogs.ExpectFolder(kFolderTitle, f.backup);
    f.services.Messages.Expect("Error", "Failed to copy E6B.adb to " + f.backup + "/E6BBackup.adb");
    f.services.Messages.Expect("Complete", "The backup process is completed!");
    f.main.Backup1Click();
    EXPECT_EQ(Names(f.backup), (std::vector<std::string>{"countryBackup.adb", "navdataBackup.adb", "orvaleBackup.adb",
                                                          "orvaleBackup.key"}));
    f.ExpectReopened();
}

// `std::nullopt` stands for a cancelled dialog. Backup asks for the folder at once, while restore
// first wants its warning answered with Yes. Both must reopen the tables, and no completion
// message is scripted.
TEST(Maintenance, ACancelledFolderDialogOpensTheTablesAgain) {
    TMaintenanceFixture f;
    f.services.Dialogs.ExpectFolder(kFolderTitle, std::nullopt);
    f.main.Backup1Click();
    f.ExpectReopened();
    f.services.Messages.Expect("Warning", "Do you really want to restore all databases?", ui::MessageAnswer::Yes);
    f.services.Dialogs.ExpectFolder(kFolderTitle, std::nullopt);
    f.main.Restore1Click();
    f.ExpectReopened();
    EXPECT_TRUE(Names(f.backup).empty());
}

// The backup holds "Before the backup" and the live table is changed afterwards, so reading the
// earlier text again shows that the stored file really came back.
TEST(Maintenance, RestoreBringsTheBackupBack) {
    TMaintenanceFixture f;
    f.Store("Aircraft", "Before the backup");
    f.Backup();
    f.Store("Aircraft", "After the backup");
    f.services.Messages.Expect("Warning", "Do you really want to restore all databases?", ui::MessageAnswer::Yes);
    f.services.Dialogs.ExpectFolder(kFolderTitle, f.backup);
    f.services.Messages.Expect("Complete", "The restore process is completed!");
    f.main.Restore1Click();
    f.ExpectReopened();
    EXPECT_EQ(f.Stored("Aircraft"), "Before the backup");
    // A finished restore must leave neither ".old" nor ".part" names beside the databases.
    for (const std::string& name : Names(f.folder.Folder()))
        EXPECT_TRUE(name.find(".old") == std::string::npos && name.find(".part") == std::string::npos) << name;
}

// Each case spoils a good backup or the database folder, then expects the error naming the right
// pair of files and the program's files byte for byte as they were.
TEST(Maintenance, ARefusedOrBrokenRestoreChangesNothing) {
    struct Case {
        const char* what;
        // Runs after the backup is made and before the program's files are recorded.
        std::function<void(TMaintenanceFixture&)> spoil;
        const char* file;    // named in the message
        const char* backup;
    };
    const Case cases[] = {
        {"a user backup that is no database",
         [](TMaintenanceFixture& f) { std::ofstream(f.backup + "/orvaleBackup.adb", std::ios::binary) << "not a database"; },
         "orvale.adb", "orvaleBackup.adb"},
        {"a user backup with another key",
         [](TMaintenanceFixture& f) { std::ofstream(f.backup + "/orvaleBackup.key", std::ios::binary) << std::string(32, 'k'); },
         "orvale.adb", "orvaleBackup.adb"},
        {"a missing flight computer backup", [](TMaintenanceFixture& f) { fs::remove(f.backup + "/E6BBackup.adb"); },
         "E6B.adb", "E6BBackup.adb"},
        // The navigation database's copy cannot be made: the key, user and country copies
        // are made by then and must go again.
        {"a copy that fails half-way",
         [](TMaintenanceFixture& f) {
             // A directory in the place of the ".part" file keeps a plain file from being created
             // there, and the entry inside it keeps a simple remove from clearing the way.
             fs::create_directories(f.folder.File("navdata.adb.part") + "/in-the-way");
         },
         "navdata.adb", "navdataBackup.adb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case, so that one case's damage cannot reach the next.
        TMaintenanceFixture f;
        f.Store("Aircraft", "Before the backup");
        f.Backup();
        f.Store("Aircraft", "After the backup");
        c.spoil(f);
        // The reference bytes are taken with the databases closed, just as after the restore, so
        // that both sides of the comparison are read in the same state.
        f.module->CloseForMaintenance();
        const auto before = f.ProgramFiles();
        f.module->ReopenAfterMaintenance();
        f.services.Messages.Expect("Warning", "Do you really want to restore all databases?", ui::MessageAnswer::Yes);
        f.services.Dialogs.ExpectFolder(kFolderTitle, f.backup);
        f.services.Messages.Expect("Error", std::string("Failed to restore ") + c.file + " from " + f.backup + "/" +
                                                c.backup);
        f.main.Restore1Click();
        f.ExpectReopened();
        EXPECT_EQ(f.Stored("Aircraft"), "After the backup");
        f.module->CloseForMaintenance();
        EXPECT_EQ(f.ProgramFiles(), before);
        f.module->ReopenAfterMaintenance();
        // "navdata.adb.part" is allowed because the last case put it there itself. Other leftovers
        // mean that the copies already made were not cleared away.
        for (const std::string& name : Names(f.folder.Folder()))
            EXPECT_TRUE(name.find(".old") == std::string::npos &&
                        (name.find(".part") == std::string::npos || name == "navdata.adb.part"))
                << name;
    }
}

// The stored "Klingon" differs from the system's "English", which shows whether a command wrote
// the language: repair must, compact must not.
TEST(Maintenance, RepairRecordsTheSystemsLanguageAndCompactKeepsIt) {
    TMaintenanceFixture f;
    f.Store("Locale", "Klingon");
    f.services.Locale.Language = "English";
    // Answering No must leave the record alone, so "Klingon" is still there afterwards.
    f.services.Messages.Expect("Warning", "This operation may take up to five minutes or more.\nDo you really want to proceed?",
                               ui::MessageAnswer::No);
    f.main.RepareDatabases1Click();
    EXPECT_EQ(f.Stored("Locale"), "Klingon");

    f.services.Messages.Expect("Warning", "This operation may take up to five minutes or more.\nDo you really want to proceed?",
                               ui::MessageAnswer::Yes);
    f.main.RepareDatabases1Click();
    f.ExpectReopened();
    EXPECT_EQ(f.Stored("Locale"), "English");
    EXPECT_EQ(PrepareForm, nullptr) << "the progress window is gone";

    // Repair has just stored "English", so the odd value is put back. Otherwise a compact that
    // recorded the language would give the same result as one that kept it.
    f.Store("Locale", "Klingon");
    f.services.Messages.Expect("Warning", "This operation may take up to five minutes or more.\nDo you really want to proceed?",
                               ui::MessageAnswer::Yes);
    f.main.CompactDatabases1Click();
    f.ExpectReopened();
    EXPECT_EQ(f.Stored("Locale"), "Klingon");
}

}  // namespace
