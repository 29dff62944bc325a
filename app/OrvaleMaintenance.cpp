// The main window's maintenance commands over the four databases of the program folder:
// repair, compact, backup to a folder, restore from one, and the advice on a complete backup.
// Every command closes the databases for its work and opens them again afterwards.
//
// Backup and restore never leave a half-written file under a database's name: each copy
// goes to "<name>.part" first and takes its place by a rename. A backup keeps the previous
// backup as ".old" until the new one is in place and puts it back when that fails. A restore
// first checks every backup (present, a database, the user database opening with the key
// that travels with it) and copies them all beside the current files; only then are the
// current files exchanged, and any failure puts every one of them back.
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "Cp1252Text.h"
#include "DataBases.h"
#include "DatabaseKeyFile.h"
#include "Orvale.h"
#include "Prepare.h"
#include "Services.h"

namespace {

namespace fs = std::filesystem;

// One database of the program folder: its file, the stem of its backup's names and its
// component in the data module.
struct TMaintained {
    const char* File;
    const char* BackupStem;
    std::unique_ptr<TACRDatabase> TDataModule1::*Component;
};

// The four databases in the order backup and restore take them.
const TMaintained kDatabases[] = {{"orvale.adb", "orvaleBackup", &TDataModule1::OrvaleDatabase},
                                 {"country.adb", "countryBackup", &TDataModule1::CountryGridDatabase},
                                 {"navdata.adb", "navdataBackup", &TDataModule1::NavDatabase},
                                 {"E6B.adb", "E6BBackup", &TDataModule1::E6BDatabase}};
// Repair and compact take the flight computer's database before the navigation database.
const TMaintained* const kRepaired[] = {&kDatabases[0], &kDatabases[1], &kDatabases[3], &kDatabases[2]};
// The user database's key travels with it.
const char kKeyBackup[] = "orvaleBackup.key";

bool AskWarning(const std::string& Text) {
    ui::MessageRequest request;
    request.Caption = "Warning";
    request.Text = Text;
    request.Buttons = ui::MessageButtons::YesNo;
    request.DefaultAnswer = ui::MessageAnswer::No;
    return ui::Messages().Ask(request) == ui::MessageAnswer::Yes;
}

std::string Joined(const std::string& Folder, const std::string& Name) { return (fs::path(Folder) / Name).string(); }

void RemoveQuietly(const std::string& Path) {
    std::error_code ignored;
    fs::remove(Path, ignored);
}

// Copies `From` into "<To>.part" and renames it to `To`; false (nothing left behind, `To`
// untouched) on any failure. `Private` gives the copy mode 0600.
bool CopyToTemporary(const std::string& From, const std::string& Temporary, bool Private) {
    std::error_code error;
    fs::remove(Temporary, error);
    if (error || !fs::is_regular_file(From, error)) return false;
    if (!fs::copy_file(From, Temporary, fs::copy_options::none, error) || error) {
        RemoveQuietly(Temporary);
        return false;
    }
    if (Private) ::chmod(Temporary.c_str(), 0600);
    return true;
}

// Where a restore keeps a current file meanwhile: "orvale.old" for "orvale.adb", and
// "orvale.key.old" for the key.
std::string OldName(const std::string& Target) {
    const std::size_t dot = Target.rfind('.');
    if (dot != std::string::npos && Target.compare(dot, std::string::npos, ".adb") == 0)
        return Target.substr(0, dot) + ".old";
    return Target + ".old";
}

bool Rename(const std::string& From, const std::string& To) {
    std::error_code error;
    fs::rename(From, To, error);
    return !error;
}

// Whether `Path` opens as a database of the engine (with `Key` when given).
bool OpensAsDatabase(const std::string& Path, const TDatabaseKey* Key) {
    try {
        TACRDatabase database(nullptr);
        database.SetDatabaseName("MAINTENANCECHECK");
        database.SetDatabaseFileName(Path);
        if (Key) {
            database.CryptoParams().CryptoAlgorithm = craRijndael_256;
            database.CryptoParams().CryptoMode = acmCTS;
            database.CryptoParams().SetKeySize(32);
            database.CryptoParams().SetKey(Key->data(), 32);
        }
        database.Open();
        const bool tables = !Key || database.TableExists("Properties");
        database.Close();
        return tables;
    } catch (const std::exception&) {
        return false;
    }
}

// The progress window of repair and compact: shown without being modal, bevel shown, second
// text hidden, both bars at 0.
std::unique_ptr<TPrepareForm> ShowProgressWindow() {
    auto window = std::make_unique<TPrepareForm>(MainForm);
    window->Bevel1->show();
    window->Label2->hide();
    for (QProgressBar* bar : {window->ProgressBar1, window->ProgressBar2}) {
        bar->setValue(0);
        bar->show();
    }
    window->show();
    return window;
}

TDataModule1& Module() {
    if (!DataModule1) throw vcl::Exception("The databases are not open");
    return *DataModule1;
}

}  // namespace

void TMainForm::RepareDatabases1Click() {
    if (!AskWarning("This operation may take up to five minutes or more.\nDo you really want to proceed?")) return;
    TDataModule1& module = Module();
    auto progress = ShowProgressWindow();
    module.CloseForMaintenance();
    std::string failures;
    for (const TMaintained* entry : kRepaired) {
        TACRDatabase* database = (module.*entry->Component).get();
        const std::string file = entry->File;
        progress->Label1->setText(ui::ToQString("Reparing " + file));
        progress->repaint();
        if (database == module.OrvaleDatabase.get()) module.SetOrvaleKey();
        std::string log;
        bool repaired = false;
        try {
            repaired = database->RepairDatabase(log, false);
        } catch (const std::exception& e) {
            log += e.what();
        }
        if (!repaired) failures += file + ":\n" + log + "\n";
        if (database == module.OrvaleDatabase.get()) module.SetOrvaleKey();
        repaint();
        progress->ProgressBar1->setValue(0);
        progress->ProgressBar2->setValue(0);
    }
    module.ReopenAfterMaintenance();
    // The locale is recorded only for databases that were all rebuilt under it.
    if (failures.empty()) {
        module.Properties->First();
        module.Properties->Edit();
        module.Properties->FieldByName("Locale")->SetAsString(TDataModule1::GetSystemLocaleName());
        module.Properties->Post();
    } else {
        ui::ShowError("Error", "The databases could not all be repaired.\n" + failures);
    }
}

void TMainForm::CompactDatabases1Click() {
    if (!AskWarning("This operation may take up to five minutes or more.\nDo you really want to proceed?")) return;
    TDataModule1& module = Module();
    auto progress = ShowProgressWindow();
    module.CloseForMaintenance();
    try {
        for (const TMaintained* entry : kRepaired) {
            TACRDatabase* database = (module.*entry->Component).get();
            progress->ProgressBar1->setValue(0);
            progress->ProgressBar2->setValue(0);
            progress->Label1->setText(ui::ToQString(std::string("Compacting ") + entry->File));
            progress->repaint();
            database->CompactDatabase();
            if (database == module.OrvaleDatabase.get()) module.SetOrvaleKey();
        }
    } catch (...) {
        module.ReopenAfterMaintenance();
        throw;
    }
    module.ReopenAfterMaintenance();
}

void TMainForm::Backup1Click() {
    TDataModule1& module = Module();
    module.CloseForMaintenance();
    const std::optional<std::string> chosen = ui::Dialogs().BrowseFolder("Select backup drive and directory", "/");
    if (chosen) {
        const std::string& folder = *chosen;
        const std::string program = module.ProgramFolder();
        std::vector<std::string> oldBackups;
        // The key file goes first, so a user database backup never stands without its key.
        const auto backUp = [&](const std::string& source, const std::string& target, const std::string& old,
                                bool isPrivate) {
            const std::string temporary = target + ".part";
            if (!CopyToTemporary(source, temporary, isPrivate)) return false;
            const bool hadBackup = fs::exists(target);
            if (hadBackup) {
                RemoveQuietly(old);
                if (!Rename(target, old)) {
                    RemoveQuietly(temporary);
                    return false;
                }
            }
            if (!Rename(temporary, target)) {
                RemoveQuietly(temporary);
                if (hadBackup) Rename(old, target);
                return false;
            }
            if (hadBackup) oldBackups.push_back(old);
            return true;
        };
        for (const TMaintained& database : kDatabases) {
            const std::string stem = database.BackupStem;
            const std::string target = Joined(folder, stem + ".adb");
            const bool isUser = stem == "orvaleBackup";
            bool copied = !isUser || backUp(program + KeyFileName, Joined(folder, kKeyBackup),
                                             Joined(folder, "orvaleBackup.key.old"), true);
            copied = copied && backUp(program + database.File, target, Joined(folder, stem + ".old"), false);
            if (!copied) ui::ShowError("Error", std::string("Failed to copy ") + database.File + " to " + target);
        }
        for (const std::string& old : oldBackups) RemoveQuietly(old);
        ui::ShowError("Complete", "The backup process is completed!");
    }
    module.ReopenAfterMaintenance();
}

void TMainForm::Restore1Click() {
    TDataModule1& module = Module();
    module.CloseForMaintenance();
    std::optional<std::string> chosen;
    if (AskWarning("Do you really want to restore all databases?"))
        chosen = ui::Dialogs().BrowseFolder("Select backup drive and directory", "/");
    if (chosen) RestoreFrom(*chosen);
    module.ReopenAfterMaintenance();
}

void TMainForm::RestoreFrom(const std::string& Folder) {
    const std::string program = Module().ProgramFolder();
    const auto failed = [&](const TMaintained& database) {
        ui::ShowError("Error", std::string("Failed to restore ") + database.File + " from " +
                                   Joined(Folder, std::string(database.BackupStem) + ".adb"));
    };
    // 1: every backup is checked; the user database opens with the key beside it (or, for a
    // backup made before keys travelled with it, the installed key).
    const std::string keyBackup = Joined(Folder, kKeyBackup);
    const bool keyTravelled = fs::exists(keyBackup);
    TDatabaseKey key{};
    try {
        key = ReadDatabaseKey(keyTravelled ? keyBackup : program + KeyFileName);
    } catch (const std::exception&) {
        failed(kDatabases[0]);
        return;
    }
    for (const TMaintained& database : kDatabases) {
        const bool isUser = std::string(database.File) == "orvale.adb";
        if (!OpensAsDatabase(Joined(Folder, std::string(database.BackupStem) + ".adb"), isUser ? &key : nullptr)) {
            failed(database);
            return;
        }
    }
    // 2: copies beside the current files; a failure removes them and changes nothing.
    struct TStep {
        std::string Source, Target;
        bool Private;
        const TMaintained* Database;
    };
    std::vector<TStep> steps;
    if (keyTravelled) steps.push_back({keyBackup, program + KeyFileName, true, &kDatabases[0]});
    for (const TMaintained& database : kDatabases)
        steps.push_back({Joined(Folder, std::string(database.BackupStem) + ".adb"), program + database.File, false,
                         &database});
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!CopyToTemporary(steps[i].Source, steps[i].Target + ".part", steps[i].Private)) {
            for (std::size_t j = 0; j < i; ++j) RemoveQuietly(steps[j].Target + ".part");
            failed(*steps[i].Database);
            return;
        }
    }
    // 3: the exchange; the current files wait as ".old" and come back on any failure.
    std::vector<std::size_t> exchanged;
    std::vector<bool> hadFile(steps.size(), false);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string& target = steps[i].Target;
        const std::string old = OldName(target);
        hadFile[i] = fs::exists(target);
        bool done = true;
        if (hadFile[i]) {
            RemoveQuietly(old);
            done = Rename(target, old);
        }
        done = done && Rename(target + ".part", target);
        if (!done) {
            if (hadFile[i]) Rename(old, target);
            for (auto it = exchanged.rbegin(); it != exchanged.rend(); ++it) {
                const std::string& back = steps[*it].Target;
                if (hadFile[*it]) Rename(OldName(back), back);
            }
            for (const TStep& step : steps) RemoveQuietly(step.Target + ".part");
            failed(*steps[i].Database);
            return;
        }
        exchanged.push_back(i);
    }
    for (std::size_t i : exchanged)
        if (hadFile[i]) RemoveQuietly(OldName(steps[i].Target));
    ui::ShowError("Complete", "The restore process is completed!");
}

void TMainForm::CompleteBackup1Click() {
    ui::ShowError("Complete Backup!",
                  "When ORVALE 4 runs from a removable drive, make a complete backup by copying the whole drive to a "
                  "safe place, for example a folder on your computer.\n\nKeep that copy for recovering your data; run "
                  "the program from the drive itself, not from the copy.");
}
