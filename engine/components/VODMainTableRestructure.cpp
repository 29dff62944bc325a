// The table component's operations that rebuild a table by copying its records: restructure
// (to the restructure definitions), repair by copy (to the same definitions, reading in
// repair mode), import from another dataset and export into another dataset.
//
// None of them raises for a failed step: each appends its message to the caller's log and
// the operation succeeds exactly when the log is unchanged at its end. Only preconditions
// (an open component, no database) raise.
//
// Invariants of the restructure and repair worker.
// - The old table is never given up before the rebuilt one holds its name: the old table is
//   renamed to a backup name, the new one takes the old name, and only then is the backup
//   deleted. A failure anywhere in that exchange renames the tables back, drops the new table
//   and is logged; the table is then exactly as before.
// - On every way out the repair mode is cleared, the new table component freed, Exclusive
//   restored and the component closed.
// - A copy into another database runs in transactions there that the worker begins, one per
//   batch of records; the last is committed before the new table closes, and on a failure
//   the open one is rolled back before the new table is dropped, so no transaction of the
//   worker's outlives it. The new table only counts once every batch is in.
#include <memory>
#include <string>

#include "VODConst.h"
#include "VODEngineHelpers.h"
#include "VODExcept.h"
#include "VODMainDefs.h"
#include "VODMainTable.h"

namespace {

const char* const kLineBreak = "\r\n";

// Records copied into another database per transaction there.
constexpr std::int32_t kRecordsPerBatch = 10000;

// The text of the exception being handled: its message, or "Unknown error" for anything
// that is not an exception of the usual class.
std::string CurrentErrorText() {
    try {
        throw;
    } catch (const vcl::Exception& e) {
        return e.Message;
    } catch (...) {
        return "Unknown error";
    }
}

// Runs Step; a raised error becomes false with its text in Error.
template <class Step>
bool Try(Step&& Run, std::string& Error) {
    try {
        Run();
        return true;
    } catch (...) {
        Error = CurrentErrorText();
        return false;
    }
}

// Closes a table and deletes it with force, ignoring errors.
void Drop(TACRTable& Table) {
    try {
        Table.Close();
    } catch (...) {
    }
    try {
        Table.DeleteTable(true);
    } catch (...) {
    }
}

void CloseQuietly(TACRTable& Table) {
    try {
        Table.Close();
    } catch (...) {
    }
}

// Every foreign key of another table that refers to Table (Table's constraint definitions
// keep one action per reference) gets a copy named "ACRFKTNP_" + its name referring to
// NewTableName. A key the referring table does not have raises 11581.
void RecreateReferencingForeignKeys(TACRTable& Table, const std::string& NewTableName) {
    for (std::int32_t i = 0; i < Table.ConstraintDefs().GetCount(); ++i) {
        const auto* action = dynamic_cast<const TACRConstraintDefForeignKeyAction*>(Table.ConstraintDefs().GetDef(i));
        if (action == nullptr || action->ConstraintType != ctFKAction) continue;
        const std::string referring = action->RelatedTable.Name.str();
        const std::string keyName = action->LinkedConstraint.Name.str();
        TACRTable table(nullptr);
        table.SetSessionName(Table.GetSessionName());
        table.SetDatabaseName(Table.GetDatabaseName());
        table.SetTableName(referring);
        table.Open();
        const TACRForeignKeyDef* key = table.ForeignKeyDefs().Find(keyName);
        if (key == nullptr) throw EACRException(11581, ErrorLCannotFindForeignKey, {keyName});
        TACRForeignKeyDef copy;
        copy.Assign(key);
        table.Close();
        copy.Name = "ACRFKTNP_" + keyName;
        copy.ReferencedTableName = NewTableName;
        table.AddForeignKey(copy);
    }
}

}  // namespace

bool TACRTable::RestructureTable(std::string& Log) { return InternalRepairOrRestructureTable(false, Log, nullptr, nullptr); }

bool TACRTable::RestructureTable() {
    std::string log;
    return RestructureTable(log);
}

bool TACRTable::InternalRepairOrRestructureTable(bool Repair, std::string& Log, TACRDatabase* TargetDatabase,
                                                 TACRForeignKeyDefs* TargetForeignKeyDefs) {
    CheckInactive();
    // Disk tables are neither renamed nor deleted inside a transaction: the exchange in place
    // could never finish, so nothing is begun.
    if (TargetDatabase == nullptr && !GetInMemory() && !temporary_) {
        bool inTransaction = false;
        TACRDatabase* database = OpenDatabase();
        if (database != nullptr) {
            try {
                inTransaction = database->GetInTransaction();
            } catch (...) {
                CloseDatabase(database);
                throw;
            }
            CloseDatabase(database);
        }
        if (inTransaction) throw EACRException(10838, ErrorLCannotPerformThisOperation);
    }
    const bool wasExclusive = Exclusive;
    Exclusive = true;
    const std::string startLog = Log;
    SetRepairMode(Repair);
    const std::string operation = Repair ? "repair" : "restructure";
    const std::string name = tableName_;
    auto newTable = std::make_unique<TACRTable>(nullptr);

    // Logs Format(Text) with the operation, the table name, the new table's name when the
    // text has a place for it, and the error.
    auto logFailure = [&](const char* Text, const std::string& Error, bool WithNewName) {
        if (WithNewName)
            Log += vcl::Format(Text, {operation, name, newTable->GetTableName(), Error});
        else
            Log += vcl::Format(Text, {operation, name, Error});
    };

    bool batch = false;  // the worker's own transaction on TargetDatabase is open
    auto run = [&]() -> bool {
        std::string error;
        // The new table, beside the old one under a free temporary name, or in the target
        // database under the old name.
        if (!Try(
                [&] {
                    newTable->SetSessionName(TargetDatabase ? TargetDatabase->GetSessionName() : GetSessionName());
                    newTable->SetDatabaseName(TargetDatabase ? TargetDatabase->GetDatabaseName() : GetDatabaseName());
                    if (GetInMemory()) newTable->SetInMemory(true);
                    if (temporary_) newTable->SetTemporary(true);
                    if (TargetDatabase != nullptr) {
                        newTable->SetTableName(name);
                    } else {
                        do {
                            newTable->SetTableName(GetTemporaryName("TEMP_TABLE_" + name + "_"));
                        } while (newTable->GetTableExists());
                    }
                    newTable->FieldDefs().Clear();
                    newTable->VODIndexDefs().Clear();
                    if (Repair) {
                        Open();
                        newTable->AdvFieldDefs().Assign(AdvFieldDefs());
                        IndexDefsAssign(IndexDefs(), newTable->IndexDefs());
                        if (TargetDatabase != nullptr) {
                            if (TargetForeignKeyDefs != nullptr) TargetForeignKeyDefs->Assign(&ForeignKeyDefs());
                            newTable->ForeignKeyDefs().Clear();
                        } else {
                            newTable->ForeignKeyDefs().Assign(&ForeignKeyDefs());
                        }
                        Close();
                    } else {
                        newTable->AdvFieldDefs().Assign(RestructureAdvFieldDefs());
                        IndexDefsAssign(RestructureIndexDefs(), newTable->IndexDefs());
                        newTable->ForeignKeyDefs().Assign(&RestructureForeignKeyDefs());
                    }
                    VODFixForeignKeysSelfReferences(name, newTable->GetTableName(), newTable->ForeignKeyDefs());
                },
                error)) {
            logFailure(ErrorAErrorTableFailedCannot, error, false);
            return false;
        }
        if (!Try([&] { newTable->CreateTable(); }, error)) {
            logFailure(ErrorAErrorTableFailedCannotCreate, error, true);
            return false;
        }
        // Into another database (the new file a database repair fills) the records go in
        // transactions there of kRecordsPerBatch records, the first begun before the new
        // table opens: the file is journaled and written once per batch instead of once per
        // record, and the pages a batch changes are held in memory only until it commits. The
        // old table is only read; a failure takes the open batch back and drops the new table.
        auto dropNew = [&] {
            if (batch) {
                std::string ignored;
                Try([&] { TargetDatabase->Rollback(); }, ignored);
                batch = false;
            }
            Drop(*newTable);
        };
        if (TargetDatabase != nullptr && !Try(
                [&] {
                    if (!TargetDatabase->GetInTransaction()) {
                        TargetDatabase->StartTransaction();
                        batch = true;
                    }
                },
                error)) {
            logFailure(ErrorAErrorTableFailedCannotOpen, error, true);
            Drop(*newTable);
            return false;
        }
        if (!Try([&] { newTable->Open(); }, error)) {
            logFailure(ErrorAErrorTableFailedCannotOpen, error, true);
            dropNew();
            return false;
        }
        if (!Try([&] { Open(); }, error)) {
            logFailure(ErrorAErrorTableFailedCannotOpenSource, error, false);
            CloseQuietly(*this);
            dropNew();
            return false;
        }
        if (Log == startLog) {
            std::string copyLog;
            std::int32_t batchRecords = 0;
            auto endBatch = [&] {
                if (!batch || ++batchRecords < kRecordsPerBatch) return;
                batchRecords = 0;
                TargetDatabase->Commit();
                batch = false;
                TargetDatabase->StartTransaction();
                batch = true;
            };
            if (!Try([&] { copyLog = CopyDatasets(*this, *newTable, true, Repair ? tbopRepair : tbopRestructure, endBatch); },
                     error)) {
                logFailure(ErrorAErrorTableFailedCannotCopyRecords, error, false);
                CloseQuietly(*this);
                dropNew();
                return false;
            }
            if (!copyLog.empty()) logFailure(ErrorAErrorTableFailedCannotCopy, copyLog, false);
        }
        if (Log != startLog) {
            CloseQuietly(*this);
            dropNew();
            return false;
        }
        if (TargetDatabase == nullptr && !Try([&] { RecreateReferencingForeignKeys(*this, newTable->GetTableName()); }, error)) {
            logFailure(ErrorLErrorTableFailedCannot, error, false);
            CloseQuietly(*this);
            Drop(*newTable);
            return false;
        }
        if (batch) {
            if (!Try([&] { TargetDatabase->Commit(); }, error)) {
                logFailure(ErrorAErrorTableFailedCannotCopyRecords, error, false);
                CloseQuietly(*this);
                dropNew();
                return false;
            }
            batch = false;
        }
        if (!Try([&] { newTable->Close(); }, error)) {
            logFailure(ErrorAErrorTableFailedCannotClose, error, false);
            CloseQuietly(*this);
            Drop(*newTable);
            return false;
        }
        Close();
        if (TargetDatabase != nullptr) return true;

        // The exchange: the old table steps aside under a backup name, the new one takes
        // its name, and only then is the backup deleted.
        std::string backup;
        bool oldAside = false;
        bool newInPlace = false;
        bool done = Try(
            [&] {
                do {
                    backup = GetTemporaryName("TEMP_BACKUP_" + name + "_");
                    tableName_ = backup;
                } while (GetTableExists());
                tableName_ = name;
                RenameTable(backup);
                oldAside = true;
            },
            error);
        if (!done) {
            tableName_ = name;
            logFailure(ErrorAErrorTableFailedCannotDelete, error, false);
            Drop(*newTable);
            return false;
        }
        if (!Try(
                [&] {
                    newTable->RenameTable(name);
                    newInPlace = true;
                    DeleteTable(true);
                },
                error)) {
            logFailure(newInPlace ? ErrorAErrorTableFailedCannotDelete : ErrorAErrorTableFailedCannotRename, error,
                       !newInPlace);
            std::string ignored;
            // Back as it was: the new table leaves the name, the old one takes it again.
            if (newInPlace) Try([&] { newTable->RenameTable(GetTemporaryName("TEMP_TABLE_" + name + "_")); }, ignored);
            if (newTable->GetTableName() != name) {
                Try([&] { RenameTable(name); }, ignored);
                Drop(*newTable);
            }
            tableName_ = name;
            return false;
        }
        tableName_ = name;
        return true;
    };

    bool result = false;
    try {
        result = run();
    } catch (...) {
        if (batch) {
            try {
                TargetDatabase->Rollback();
            } catch (...) {
            }
        }
        SetRepairMode(false);
        newTable.reset();
        Exclusive = wasExclusive;
        tableName_ = name;
        CloseQuietly(*this);
        throw;
    }
    SetRepairMode(false);
    newTable.reset();
    Exclusive = wasExclusive;
    CloseQuietly(*this);
    return result && Log == startLog;
}

// ---- Import and export ----

bool TACRTable::ImportTable(vcl::TDataSet* Source, std::string& Log) {
    const std::string startLog = Log;
    CheckInactive();
    IndexDefs().Clear();
    VODIndexDefs().Clear();
    FieldDefs().Clear();
    AdvFieldDefs().Clear();
    ForeignKeyDefs().Clear();
    if (auto* engine = dynamic_cast<TACRDataSet*>(Source)) {
        AdvFieldDefs().Assign(engine->AdvFieldDefs());
        IndexDefsAssign(engine->IndexDefs(), IndexDefs());
        ForeignKeyDefs().Assign(&engine->ForeignKeyDefs());
    } else {
        Source->FieldDefs().Update();
        FieldDefs().Assign(&Source->FieldDefs());
        // What the engine stores differently from other databases.
        for (int i = 0; i < FieldDefs().Count(); ++i) {
            vcl::TFieldDef* def = FieldDefs()[i];
            switch (def->DataType) {
                case vcl::ftString: def->DataType = vcl::ftFixedChar; break;
                case vcl::ftWideString: def->Size *= 2; break;
                case vcl::ftOraBlob: def->DataType = vcl::ftBlob; break;
                case vcl::ftOraClob: def->DataType = vcl::ftMemo; break;
                default: break;
            }
        }
    }
    std::string error;
    if (!Try([&] { CreateTable(); }, error)) {
        Log += vcl::Format(ErrorAErrorImportingTableCannot, {error});
        return false;
    }
    Open();
    try {
        if (cursor_ == nullptr) throw EACRException(10259, ErrorLNilPointerOccured);
        const std::string copyLog = CopyDatasets(*Source, *this, false, tbopImport);
        if (!copyLog.empty()) Log += vcl::Format(ErrorLErrorImportingTableCannot, {copyLog});
        // A temporary table outlives this component's cursor.
        cursor_->KeepTable = true;
    } catch (...) {
        CloseQuietly(*this);
        throw;
    }
    Close();
    return Log == startLog;
}

bool TACRTable::ImportTable(vcl::TDataSet* Source) {
    std::string log;
    return ImportTable(Source, log);
}

bool TACRTable::ExportTable(vcl::TDataSet* Target, const std::function<void()>& CreateProcedure, std::string& Log) {
    const std::string startLog = Log;
    Target->Close();
    const bool wasActive = Active();
    vcl::TBookmark bookmark;
    if (wasActive) bookmark = GetBookmark();
    Close();
    Open();
    if (cursor_ == nullptr) throw EACRException(10262, ErrorLNilPointerOccured);

    auto finish = [&](bool Result) {
        if (!wasActive) {
            Close();
        } else if (!bookmark.empty() && BookmarkValid(bookmark)) {
            GotoBookmark(bookmark);
        }
        return Result && Log == startLog;
    };

    if (auto* engine = dynamic_cast<TACRDataSet*>(Target))
        engine->AdvFieldDefs().Assign(AdvFieldDefs());
    else
        Target->FieldDefs().Assign(&FieldDefs());
    std::string error;
    if (!Try([&] { CreateProcedure(); }, error)) {
        Log += vcl::Format(ErrorAErrorExportingTableCannot, {error});
        return finish(false);
    }
    if (!Try([&] { Target->Open(); }, error)) {
        Log += vcl::Format(ErrorAErrorExportingTableCannotOpen, {error});
        return finish(false);
    }
    const std::string copyLog = CopyDatasets(*this, *Target, true, tbopExport);
    if (!copyLog.empty()) Log += vcl::Format(ErrorAErrorExportingTableCannotCopy, {copyLog});
    return finish(true);
}

bool TACRTable::ExportTable(vcl::TDataSet* Target, const std::function<void()>& CreateProcedure) {
    std::string log;
    return ExportTable(Target, CreateProcedure, log);
}
