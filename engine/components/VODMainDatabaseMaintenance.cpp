// Database maintenance: compacting, repairing, re-encrypting (a change of settings) and
// copying a disk database. All four copy every table, one after the other, through a table
// component into a new database file, add the foreign keys again once every table is there,
// and (except a copy) let the new file take the place of the database's own.
//
// Invariants.
// - The database's own file is never given up before its replacement is complete and
//   closed: the old file steps aside under a backup name, the new file takes the name, and
//   only then is the backup deleted. A failure of any of these steps puts the old file back
//   and fails the operation.
// - A repair that failed for any table, or lost records of any, or could not add a foreign
//   key again, still puts the repaired file in place but keeps the old one as "<file>.old"
//   and fails: it never reports success for a database that lost data.
// - Compact, copy and change of settings are all or nothing: a table or foreign key that
//   cannot be copied aborts them, and the database's file stays exactly as it was.
// - The new file is made beside the database's file (a move between file systems cannot be
//   a rename), under a name reserved on disk first. A new file that does not become the
//   database's file or the requested copy is deleted on every way out, and a copy never
//   overwrites a file that exists.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Files.h"
#include "VODConst.h"
#include "VODEngineHelpers.h"
#include "VODExcept.h"
#include "VODLocalEngine.h"
#include "VODMainDatabase.h"
#include "VODMainDefs.h"
#include "VODMainTable.h"

namespace {

const char* const kLineBreak = "\r\n";
const char* const kOperationAborted = "Operation aborted";
const char* const kCannotReplaceDatabaseFile = "Cannot replace database file '%s' due to error: %s";
const char* const kCannotKeepOldDatabaseFile = "Cannot keep the old database file as '%s' due to error: %s";
const char* const kOldDatabaseFileKept =
    "Error - repair database '%s' lost data. The old database file is kept as '%s'";

bool IsFixedDatabaseName(const std::string& Name) { return Name == "MEMORY" || Name == "TEMP"; }

// The message of the exception being handled; Fallback for anything that carries none.
std::string CurrentErrorText(const std::string& Fallback = "Unknown error") {
    try {
        throw;
    } catch (const vcl::Exception& e) {
        return e.Message;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return Fallback;
    }
}

std::u16string Widen(const std::string& Ascii) { return std::u16string(Ascii.begin(), Ascii.end()); }

// A database file as the component names it (8-bit and wide) and as the system does.
struct TDatabaseFile {
    std::string Name;
    std::u16string NameW;

    std::string SystemName() const {
        if (!NameW.empty()) return os::Utf8FileName(NameW);
        if (!Name.empty()) return os::Utf8FileName(Name);
        return {};
    }
    // How messages show the file.
    std::string Display() const { return Name.empty() && !NameW.empty() ? os::Utf8FileName(NameW) : Name; }
    // The same name, followed by Suffix (in the name's own form).
    TDatabaseFile WithSuffix(const std::string& Suffix) const {
        if (!NameW.empty()) return {std::string(), NameW + Widen(Suffix)};
        return {Name + Suffix, std::u16string()};
    }
};

// A fresh name beside File, "<file>.<prefix><number>-<thread>", reserved by creating the
// file empty (never one that exists). False with the system's error in Error.
bool ReserveNameBeside(const TDatabaseFile& File, const std::string& Prefix, TDatabaseFile& Reserved,
                       std::string& Error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const TDatabaseFile candidate = File.WithSuffix("." + GetTemporaryName(Prefix));
        int error = 0;
        const int fd = os::OpenFile(candidate.SystemName(), os::faRead | os::faWrite, os::fsNone,
                                    os::TCreationDisposition::CreateNew, error);
        if (fd >= 0) {
            os::CloseFile(fd);
            Reserved = candidate;
            return true;
        }
        if (error != EEXIST) {
            Error = os::ErrorText(error);
            return false;
        }
    }
    Error = os::ErrorText(EEXIST);
    return false;
}

bool MoveFile(const std::string& From, const std::string& To, std::string& Error) {
    if (std::rename(From.c_str(), To.c_str()) == 0) return true;
    Error = os::ErrorText(errno);
    return false;
}

template <class Component>
void CloseQuietly(Component& Closable) {
    try {
        Closable.Close();
    } catch (...) {
    }
}

}  // namespace

// ---- The four operations --------------------------------------------------------------------

void TACRDatabase::CompactDatabase() {
    if (IsFixedDatabaseName(databaseName_)) throw EACRException(10740, ErrorLErrorOperationIsNotSupported);
    std::string log;
    if (!InternalRepairDatabase(false, log, false, nullptr, nullptr, std::string(), std::u16string()))
        throw EACRException(10739, ErrorLCannotCompactDatabaseFile, {TDatabaseFile{fileName_, fileNameW_}.Display(), log});
}

bool TACRDatabase::RepairDatabase(bool Deep) {
    std::string log;
    return RepairDatabase(log, Deep);
}

bool TACRDatabase::RepairDatabase(std::string& Log, bool Deep) {
    if (IsFixedDatabaseName(databaseName_)) throw EACRException(10741, ErrorLErrorOperationIsNotSupported);
    return InternalRepairDatabase(true, Log, Deep, nullptr, nullptr, std::string(), std::u16string());
}

bool TACRDatabase::ChangeDatabaseSettings(TACROptionsEditor* NewOptions, TACRCryptoParamsEditor* NewCryptoParams) {
    if (IsFixedDatabaseName(databaseName_)) throw EACRException(50029, ErrorLErrorOperationIsNotSupported);
    std::string log;
    return InternalRepairDatabase(false, log, false, NewOptions, NewCryptoParams, std::string(), std::u16string());
}

bool TACRDatabase::CopyDatabase(std::string& Log, const std::string& NewFileName,
                                const std::u16string& NewFileNameUnicode) {
    if (!LocalDatabase) vcl::DatabaseError(ErrorLErrorOperationIsNotSupported, this);
    // Without a name there is nothing to copy to; the procedure would compact in place.
    if (NewFileName.empty() && NewFileNameUnicode.empty()) {
        Log = vcl::Format(ErrorACannotCreateDatabaseFile, {std::string(), ErrorGCannotCreateFileWithBlank});
        return false;
    }
    return InternalRepairDatabase(false, Log, false, nullptr, nullptr, NewFileName, NewFileNameUnicode);
}

bool TACRDatabase::CopyDatabase(const std::string& NewFileName, const std::u16string& NewFileNameUnicode) {
    std::string log;
    return CopyDatabase(log, NewFileName, NewFileNameUnicode);
}

// ---- The procedure ----------------------------------------------------------------------------

bool TACRDatabase::InternalRepairDatabase(bool Repair, std::string& Log, bool Deep, TACROptionsEditor* NewOptions,
                                          TACRCryptoParamsEditor* NewCryptoParams, const std::string& NewFileName,
                                          const std::u16string& NewFileNameUnicode) {
    TACRDatabaseOperation operation = Repair ? dbopRepair : dbopCompact;
    if (NewOptions != nullptr || NewCryptoParams != nullptr) operation = dbopChangeDatabaseSettings;
    const bool copy = !NewFileName.empty() || !NewFileNameUnicode.empty();
    if (copy) operation = dbopCopy;
    const bool deep = Deep && operation == dbopRepair;

    Log.clear();
    CheckClosed();
    if (!Exclusive && operation != dbopCopy)
        throw EACRException(10743, ErrorLDatabaseIsNotOpenedInExclusive, {databaseName_});

    const TDatabaseFile own{fileName_, fileNameW_};
    TDatabaseFile target;
    if (copy) target = NewFileName.empty() ? TDatabaseFile{std::string(), NewFileNameUnicode}
                                           : TDatabaseFile{NewFileName, std::u16string()};

    auto newDatabase = std::make_unique<TACRDatabase>(nullptr);
    newDatabase->SetSessionName(sessionName_);
    newDatabase->SetDatabaseName(GetTemporaryName("TempDatabase"));
    newDatabase->Exclusive = true;
    // Whether the new file exists on disk by our hand, and so must go when it does not
    // become the database's file or the copy.
    bool targetMade = false;
    auto dropTarget = [&] {
        CloseQuietly(*newDatabase);
        if (targetMade) std::remove(target.SystemName().c_str());
        targetMade = false;
    };

    auto abort = [&] {
        Log += kLineBreak;
        Log += kOperationAborted;
        dropTarget();
        CloseQuietly(*this);
        return false;
    };

    try {
        // The database first: the new file takes its options and encryption as the file
        // itself has them, not as the component held them before it was opened.
        try {
            Open();
            if (handle_ == nullptr) vcl::DatabaseError(ErrorADatabaseIsNotOpened, this);
        } catch (...) {
            Log += vcl::Format(ErrorACannotOpenDatabaseFile, {own.Display(), CurrentErrorText()});
            return false;
        }

        std::string error;
        if (copy) {
            // A copy never takes the place of a file that exists, least of all the database's own.
            if (os::FileExists(target.SystemName())) {
                Log += vcl::Format(ErrorACannotCreateDatabaseFile, {target.Display(), os::ErrorText(EEXIST)});
                CloseQuietly(*this);
                return false;
            }
        } else if (!ReserveNameBeside(own, "VOD", target, error)) {
            Log += vcl::Format(ErrorACannotCreateDatabaseFile, {own.Display() + ".VOD", error});
            CloseQuietly(*this);
            return false;
        } else {
            targetMade = true;
        }

        if (!target.NameW.empty())
            newDatabase->SetDatabaseFileNameUnicode(target.NameW);
        else
            newDatabase->SetDatabaseFileName(target.Name);
        newDatabase->LockParams().Assign(&LockParams());
        newDatabase->Options().Assign(operation == dbopChangeDatabaseSettings && NewOptions != nullptr
                                          ? static_cast<vcl::TPersistent*>(NewOptions)
                                          : &Options());
        newDatabase->CryptoParams().Assign(operation == dbopChangeDatabaseSettings && NewCryptoParams != nullptr
                                               ? static_cast<vcl::TPersistent*>(NewCryptoParams)
                                               : &CryptoParams());
        try {
            newDatabase->CreateDatabase();
            targetMade = true;
        } catch (...) {
            Log += vcl::Format(ErrorACannotCreateDatabaseFile, {target.Display(), CurrentErrorText()});
            dropTarget();
            CloseQuietly(*this);
            return false;
        }

        vcl::TStringList tableNames;
        try {
            GetTablesList(&tableNames);
        } catch (...) {
            Log += vcl::Format(ErrorACannotGetTableNamesList, {own.Display(), CurrentErrorText()});
            dropTarget();
            return false;
        }

        bool abortRequested = false;
        DoOnProgress(0, operation, abortRequested);
        if (abortRequested) return abort();

        try {
            newDatabase->Open();
        } catch (...) {
            Log += vcl::Format(ErrorACannotOpenDatabaseFile, {target.Display(), CurrentErrorText()});
            dropTarget();
            return false;
        }

        // Tables that failed or lost records on the way (repair only; the others abort).
        bool dataLost = false;
        const std::int32_t count = tableNames.Count();
        std::vector<std::unique_ptr<TACRForeignKeyDefs>> foreignKeys(static_cast<std::size_t>(count));
        if (count > 0) {
            TACRTable table(nullptr);
            table.Exclusive = true;
            table.SetSessionName(sessionName_);
            table.SetDatabaseName(databaseName_);

            // Copies table I into the new file and collects its foreign keys; false when the
            // table did not reach the new file. Problems are logged, never raised.
            auto copyTable = [&](std::int32_t I, TACRForeignKeyDefs& Keys) {
                const std::string name = tableNames.Get(I);
                if (deep) {
                    // The copy from the data pages leaves the foreign keys out (their partners
                    // may not be in the new file yet); they are added with the others below.
                    try {
                        table.Open();
                        Keys.Assign(&table.ForeignKeyDefs());
                        table.Close();
                    } catch (...) {
                        Log += vcl::Format(ErrorAErrorTableFailedCannotOpenSource,
                                           {std::string("repair"), name, CurrentErrorText()});
                        CloseQuietly(table);
                        return false;
                    }
                }
                try {
                    return deep ? table.RepairTable(Log, true, newDatabase.get())
                                : table.InternalRepairOrRestructureTable(true, Log, newDatabase.get(), &Keys);
                } catch (...) {
                    Log += vcl::Format(ErrorAErrorTableFailedCannotCopyRecords,
                                       {std::string("repair"), name, CurrentErrorText()});
                    CloseQuietly(table);
                    return false;
                }
            };

            // The table copies report to the database's handler with the table as Sender;
            // an abort there stops the whole operation, not only the copy of that table.
            bool tableAborted = false;
            for (std::int32_t i = 0; i < count; ++i) {
                table.OnProgress = [this, &tableAborted](vcl::TComponent* Sender, double Progress,
                                                         TACRTableOperation TableOperation, bool& Abort) {
                    if (OnTableProgress) OnTableProgress(Sender, Progress, TableOperation, Abort);
                    if (Abort) tableAborted = true;
                };
                table.Close();
                table.SetTableName(tableNames.Get(i));
                auto& keys = foreignKeys[static_cast<std::size_t>(i)];
                keys = std::make_unique<TACRForeignKeyDefs>();
                const std::string before = Log;
                const bool copied = copyTable(i, *keys);
                if (tableAborted) {
                    CloseQuietly(table);
                    return abort();
                }
                // A table that did not reach the new file takes its foreign keys with it.
                if (!copied) keys->Clear();
                // Anything logged for a table (records that could not be read or inserted)
                // means it did not come across whole.
                if (!copied || Log != before) {
                    if (operation != dbopRepair) {
                        CloseQuietly(table);
                        return abort();
                    }
                    dataLost = true;
                }
                DoOnProgress(static_cast<double>(i + 1) * 100.0 / count, operation, abortRequested);
                if (abortRequested) {
                    CloseQuietly(table);
                    return abort();
                }
            }
            table.Close();
        }

        for (std::int32_t i = 0; i < count; ++i) {
            const TACRForeignKeyDefs& keys = *foreignKeys[static_cast<std::size_t>(i)];
            if (keys.GetCount() == 0) continue;
            TACRTable table(nullptr);
            table.SetSessionName(newDatabase->GetSessionName());
            table.SetDatabaseName(newDatabase->GetDatabaseName());
            table.SetTableName(tableNames.Get(i));
            for (std::int32_t k = 0; k < keys.GetCount(); ++k) {
                const TACRForeignKeyDef* key = keys.GetDef(k);
                try {
                    table.AddForeignKey(*key);
                } catch (...) {
                    Log += vcl::Format(ErrorACannotAddForeignKeyToTable,
                                       {key->Name, tableNames.Get(i), CurrentErrorText(std::string())});
                    // A file without one of the database's foreign keys is no faithful copy.
                    if (operation != dbopRepair) return abort();
                    dataLost = true;
                }
            }
        }

        try {
            newDatabase->Close();
        } catch (...) {
            Log += vcl::Format(ErrorACannotCloseDatabaseFile, {target.Display(), CurrentErrorText()});
            dropTarget();
            return false;
        }
        try {
            Close();
        } catch (...) {
            Log += vcl::Format(ErrorACannotCloseDatabaseFile, {own.Display(), CurrentErrorText()});
            dropTarget();
            return false;
        }

        if (operation != dbopCopy) {
            const std::string ownPath = own.SystemName();
            const std::string newPath = target.SystemName();
            if (dataLost) {
                // The repaired file takes the place; the old one stays beside it for whatever
                // can still be got out of it.
                const TDatabaseFile old = own.WithSuffix(".old");
                const std::string oldPath = old.SystemName();
                if (os::FileExists(oldPath)) {
                    Log += vcl::Format(kCannotKeepOldDatabaseFile, {old.Display(), os::ErrorText(EEXIST)});
                    dropTarget();
                    return false;
                }
                if (!MoveFile(ownPath, oldPath, error)) {
                    Log += vcl::Format(kCannotKeepOldDatabaseFile, {old.Display(), error});
                    dropTarget();
                    return false;
                }
                if (!MoveFile(newPath, ownPath, error)) {
                    Log += vcl::Format(kCannotReplaceDatabaseFile, {own.Display(), error});
                    std::string ignored;
                    if (!MoveFile(oldPath, ownPath, ignored))
                        Log += vcl::Format(kCannotReplaceDatabaseFile, {own.Display(), ignored});
                    dropTarget();
                    return false;
                }
                targetMade = false;
                Log += vcl::Format(kOldDatabaseFileKept, {own.Display(), old.Display()});
                Log += kLineBreak;
                return false;
            }
            TDatabaseFile backup;
            if (!ReserveNameBeside(own, "VODOLD", backup, error) ||
                !MoveFile(ownPath, backup.SystemName(), error)) {
                if (!backup.SystemName().empty()) std::remove(backup.SystemName().c_str());
                Log += vcl::Format(kCannotReplaceDatabaseFile, {own.Display(), error});
                dropTarget();
                return false;
            }
            const std::string backupPath = backup.SystemName();
            if (!MoveFile(newPath, ownPath, error)) {
                Log += vcl::Format(kCannotReplaceDatabaseFile, {own.Display(), error});
                std::string again;
                if (!MoveFile(backupPath, ownPath, again))
                    Log += vcl::Format(kCannotReplaceDatabaseFile, {own.Display(), again});
                dropTarget();
                return false;
            }
            targetMade = false;
            if (std::remove(backupPath.c_str()) != 0) {
                // The old file comes back over the new one: the call fails as a whole.
                Log += vcl::Format(kCannotReplaceDatabaseFile, {own.Display(), os::ErrorText(errno)});
                if (!MoveFile(backupPath, ownPath, error))
                    Log += vcl::Format(kCannotReplaceDatabaseFile, {own.Display(), error});
                return false;
            }
        }
        targetMade = false;

        DoOnProgress(100, operation, abortRequested);
        return true;
    } catch (...) {
        // What escapes (a progress handler's own error, say) ends like an abort: the
        // database's file as it was, closed, and no new file behind.
        dropTarget();
        CloseQuietly(*this);
        throw;
    }
}
