// The table component's single-table management operations: create, delete, empty and rename
// the table, rename a field, add and drop indexes, foreign keys and constraints, repair at
// the storage level, save and load tables to and from streams and files, and the SQL script
// of the table. The database component's saving and loading of several tables, which runs
// through table components, lives here too.
//
// Invariants.
// - Every operation but the index work needs the component closed and runs on a short-lived
//   cursor of its own, exclusive whatever the component's Exclusive says, freed when the
//   operation ends. The database is held (flag 3, flag 5 for index work) only for the
//   operation's duration and given back on every way out, errors included.
// - The index work on a closed component opens the table exclusively for the call, and the
//   component's Exclusive setting comes back as it was, also after an error.
#include <memory>
#include <string>

#include "VODConst.h"
#include "VODExcept.h"
#include "VODLocalEngine.h"
#include "VODMainDefs.h"
#include "VODMainTable.h"

namespace {

// Runs Body while Flag of DataSet is set; the flag is cleared on every way out.
template <class Body>
void WhileDBFlag(TACRDataSet& DataSet, int Flag, Body&& Run) {
    DataSet.SetDBFlag(Flag, true);
    try {
        Run();
    } catch (...) {
        DataSet.SetDBFlag(Flag, false);
        throw;
    }
    DataSet.SetDBFlag(Flag, false);
}

// Runs Body while Database is taken from DataSet's session (NativeError when none comes);
// the database is given back on every way out.
template <class Body>
void WithDatabase(TACRDataSet& DataSet, std::int32_t NativeError, Body&& Run) {
    TACRDatabase* database = DataSet.OpenDatabase();
    if (database == nullptr) throw EACRException(NativeError, ErrorLNilPointerOccured);
    try {
        Run(*database);
    } catch (...) {
        DataSet.CloseDatabase(database);
        throw;
    }
    DataSet.CloseDatabase(database);
}

// The frame of the single-table operations: takes the database for the call, refuses a
// read-only database where asked, makes the operation's short-lived exclusive cursor
// (NativeError when none can be made) and runs Body on it. The cursor is freed (closing its
// table) and the database given back on every way out.
template <class Body>
void RunTableOperation(TACRTable& Table, std::int32_t NativeError, bool RefuseReadOnly, Body&& Run) {
    WhileDBFlag(Table, VODDBFlagTableWork, [&] {
        if (RefuseReadOnly && Table.GetDatabase() != nullptr && Table.GetDatabase()->ReadOnly)
            vcl::DatabaseError(ErrorAErrorDatabaseIsInReadOnly, &Table);
        std::unique_ptr<TACRCursor> cursor = Table.CreateCursor();
        if (!cursor) throw EACRException(NativeError, ErrorLErrorCannotCreateCursor);
        cursor->Session = Table.GetDBHandle();
        cursor->TableName = Table.GetTableName();
        cursor->Temporary = Table.GetTemporary();
        cursor->InMemory = Table.GetInMemory();
        cursor->ReadOnly = false;
        cursor->Exclusive = true;
        Run(*cursor);
    });
}

// The frame of the index work: FieldDefs up to date, the database held with flag 5. An open
// table works on its own cursor, which must be exclusive for a disk table (NotExclusiveError);
// a closed one is opened exclusively for the call. Exclusive comes back as it was.
template <class Body>
void RunIndexOperation(TACRTable& Table, std::int32_t NotExclusiveError, Body&& Run) {
    Table.FieldDefs().Update();
    WhileDBFlag(Table, VODDBFlagIndexWork, [&] {
        const bool wasExclusive = Table.Exclusive;
        try {
            if (Table.Active()) {
                Table.CheckBrowseMode();
                Table.UpdateCursorPos();
                TACRCursor* cursor = Table.GetCursor();
                if (!Table.GetInMemory() && !Table.GetTemporary() && !cursor->Exclusive)
                    throw EACRException(NotExclusiveError, ErrorLErrorTableIsNotOpenedIn, {Table.GetTableName()});
                Run(*cursor);
            } else {
                Table.Exclusive = true;
                std::unique_ptr<TACRCursor> handle(Table.GetHandle());
                if (!handle) throw EACRException(10916, ErrorLErrorCannotCreateCursor);
                Run(*handle);
                Table.IndexDefs().Updated = false;
            }
        } catch (...) {
            Table.Exclusive = wasExclusive;
            throw;
        }
        Table.Exclusive = wasExclusive;
    });
}

// A table component for one table of Database, made and freed by the caller.
std::unique_ptr<TACRTable> TableOf(TACRDatabase& Database, const std::string& TableName) {
    auto table = std::make_unique<TACRTable>(nullptr);
    table->SetSessionName(Database.GetSessionName());
    table->SetDatabaseName(Database.GetDatabaseName());
    table->SetTableName(TableName);
    return table;
}

}  // namespace

void TACRTable::CreateTable() {
    CheckInactive();
    CheckBlankTableName();
    RunTableOperation(*this, 10919, true, [&](TACRCursor& Cursor) {
        Cursor.MemoryTableAllocBy = MemoryTableAllocBy;
        Cursor.KeepTable = true;
        // Persistent data fields describe columns too.
        if (!DefaultFields()) {
            for (int i = 0; i < FieldCount(); ++i) {
                vcl::TField* field = Fields()[i];
                if (field->FieldKind() != vcl::fkData || FieldDefs().IndexOf(field->FieldName()) >= 0) continue;
                FieldDefs().Add(field->FieldName(), field->DataType(), field->Size(), field->Required);
            }
        }
        // The engine-level definitions win when both exist.
        if (AdvFieldDefs().GetCount() == 0)
            ConvertFieldDefsToAdvFieldDefs(FieldDefs(), AdvFieldDefs());
        else
            ConvertAdvFieldDefsToFieldDefs(AdvFieldDefs(), FieldDefs());
        if (IndexDefs().Count() > 0)
            ConvertIndexDefsToVODIndexDefs(IndexDefs(), VODIndexDefs(), FieldDefs(), AdvFieldDefs());
        ConvertAdvFieldDefsToVODFieldDefs(AdvFieldDefs(), VODFieldDefs(), VODIndexDefs(), ConstraintDefs(),
                                          temporary_);
        VODConvertForeignKeyDefsToConstraintDefs(ForeignKeyDefs(), ConstraintDefs());
        Cursor.CreateTable(VODFieldDefs(), VODIndexDefs(), ConstraintDefs());
        // A temporary table is named by the engine.
        if (temporary_) tableName_ = Cursor.TableName;
    });
}

void TACRTable::DeleteTable(bool Force) {
    CheckInactive();
    CheckBlankTableName();
    RunTableOperation(*this, 10920, true, [&](TACRCursor& Cursor) { Cursor.DeleteTable(Force); });
}

void TACRTable::EmptyTable() {
    CheckInactive();
    RunTableOperation(*this, 10921, true, [&](TACRCursor& Cursor) { Cursor.EmptyTable(); });
}

void TACRTable::RenameTable(const std::string& NewTableName) {
    CheckInactive();
    RunTableOperation(*this, 10922, true, [&](TACRCursor& Cursor) { Cursor.RenameTable(NewTableName); });
    tableName_ = NewTableName;
}

void TACRTable::RenameField(const std::string& OldFieldName, const std::string& NewFieldName) {
    CheckInactive();
    RunTableOperation(*this, 10959, false, [&](TACRCursor& Cursor) { Cursor.RenameField(OldFieldName, NewFieldName); });
}

void TACRTable::AddForeignKey(const TACRForeignKeyDef& ForeignKey) {
    CheckInactive();
    RunTableOperation(*this, 11580, false, [&](TACRCursor& Cursor) {
        if (!GetTableExists()) vcl::DatabaseErrorFmt(ErrorLTableDoesNotExist, {tableName_}, this);
        TACRConstraintDefForeignKey constraint;
        VODConvertForeignKeyDefToConstraintDef(ForeignKey, constraint);
        TACRFieldDefs noFields;
        TACRIndexDefs noIndexes;
        TACRConstraintDefs noConstraints;
        Cursor.OpenTableByFieldDefs(noFields, noIndexes, noConstraints);
        Cursor.InternalInitFieldDefs();
        Cursor.AddForeignKey(constraint);
    });
}

void TACRTable::DeleteConstraint(const std::string& Name, bool Flag) {
    CheckInactive();
    RunTableOperation(*this, 11579, false, [&](TACRCursor& Cursor) {
        if (!GetTableExists()) vcl::DatabaseErrorFmt(ErrorLTableDoesNotExist, {tableName_}, this);
        TACRFieldDefs noFields;
        TACRIndexDefs noIndexes;
        TACRConstraintDefs noConstraints;
        Cursor.OpenTableByFieldDefs(noFields, noIndexes, noConstraints);
        Cursor.InternalInitFieldDefs();
        Cursor.DeleteConstraint(Name, Flag, false);
    });
}

// ---- Indexes ----

void TACRTable::AddIndex(const std::string& Name, const std::string& Fields, vcl::TIndexOptions Options,
                         const std::string& DescFields, const std::string& CaseInsFields) {
    RunIndexOperation(*this, 11617, [&](TACRCursor& Cursor) {
        if (Name.empty()) throw EACRException(20046, ErrorAInvalidIndexName, {std::string()});
        if (Fields.empty()) throw EACRException(20047, ErrorACannotFindIndexField, {std::string()});
        TACRIndexDef def;
        FillVODIndexDef(def, Name, Fields, Options, CaseInsFields, DescFields, FieldDefs(), AdvFieldDefs());
        Cursor.AddIndex(def);
    });
}

void TACRTable::DeleteIndex(const std::string& Name) {
    RunIndexOperation(*this, 11618, [&](TACRCursor& Cursor) { Cursor.DeleteIndex(Name); });
}

void TACRTable::DeleteAllIndexes() {
    RunIndexOperation(*this, 11619, [&](TACRCursor& Cursor) {
        Cursor.DeleteAllIndexes();
        IndexDefs().Updated = false;
    });
}

// ---- Storage-level repair ----

bool TACRTable::RepairTable(std::string& Log, bool StorageLevel, TACRDatabase* TargetDatabase) {
    if (!StorageLevel) return InternalRepairOrRestructureTable(true, Log, TargetDatabase, nullptr);
    CheckInactive();
    CheckBlankTableName();
    bool result = false;
    RunTableOperation(*this, 11166, false, [&](TACRCursor& Cursor) {
        auto* local = dynamic_cast<TACRLocalCursor*>(&Cursor);
        if (local == nullptr) throw EACRException(11166, ErrorLErrorCannotCreateCursor);
        TACRBaseSession* target = TargetDatabase != nullptr ? TargetDatabase->GetHandle() : nullptr;
        result = local->RepairTable(Log, target);
    });
    return result;
}

bool TACRTable::RepairTable(bool StorageLevel) {
    std::string log;
    return RepairTable(log, StorageLevel, nullptr);
}

// ---- Streams and files ----

void TACRTable::LoadTableFromStream(vcl::TStream& Stream) {
    CheckInactive();
    RunTableOperation(*this, 10923, false, [&](TACRCursor& Cursor) {
        Cursor.LoadTableFromStream(Stream);
        tableName_ = Cursor.TableName;
    });
}

void TACRTable::LoadTableFromFile(const std::string& FileName) {
    vcl::TFileStream stream(FileName, vcl::fmOpenRead | vcl::fmShareDenyWrite);
    LoadTableFromStream(stream);
}

void TACRTable::SaveTableToStream(vcl::TStream& Stream, TCompressionAlgorithm CompressionAlgorithm,
                                  std::uint8_t CompressionMode, std::int32_t BlockSize) {
    CheckInactive();
    RunTableOperation(*this, 10924, false, [&](TACRCursor& Cursor) {
        Cursor.SaveTableToStream(Stream, ConvertCompressionAlgorithmToVODCompressionAlgorithm(CompressionAlgorithm),
                                 CompressionMode, BlockSize, false);
    });
}

void TACRTable::SaveTableToFile(const std::string& FileName, TCompressionAlgorithm CompressionAlgorithm,
                                std::uint8_t CompressionMode, std::int32_t BlockSize) {
    vcl::TFileStream stream(FileName, vcl::fmCreate);
    SaveTableToStream(stream, CompressionAlgorithm, CompressionMode, BlockSize);
}

void TACRTable::LoadAllTablesFromStream(vcl::TStream& Stream) {
    CheckInactive();
    WithDatabase(*this, 11341, [&](TACRDatabase& Database) { Database.LoadAllTablesFromStream(Stream); });
}

void TACRTable::LoadAllTablesFromFile(const std::string& FileName) {
    vcl::TFileStream stream(FileName, vcl::fmOpenRead | vcl::fmShareDenyWrite);
    LoadAllTablesFromStream(stream);
}

void TACRTable::SaveTablesToStream(vcl::TStrings* TableNames, vcl::TStream& Stream,
                                   TCompressionAlgorithm CompressionAlgorithm, std::uint8_t CompressionMode,
                                   std::int32_t BlockSize) {
    CheckInactive();
    WithDatabase(*this, 11608, [&](TACRDatabase& Database) {
        Database.SaveTablesToStream(TableNames, Stream, CompressionAlgorithm, CompressionMode, BlockSize);
    });
}

void TACRTable::SaveTablesToFile(vcl::TStrings* TableNames, const std::string& FileName,
                                 TCompressionAlgorithm CompressionAlgorithm, std::uint8_t CompressionMode,
                                 std::int32_t BlockSize) {
    vcl::TFileStream stream(FileName, vcl::fmCreate);
    SaveTablesToStream(TableNames, stream, CompressionAlgorithm, CompressionMode, BlockSize);
}

void TACRTable::SaveAllTablesToStream(vcl::TStream& Stream, TCompressionAlgorithm CompressionAlgorithm,
                                      std::uint8_t CompressionMode, std::int32_t BlockSize) {
    CheckInactive();
    WithDatabase(*this, 11340, [&](TACRDatabase& Database) {
        Database.SaveAllTablesToStream(Stream, CompressionAlgorithm, CompressionMode, BlockSize);
    });
}

void TACRTable::SaveAllTablesToFile(const std::string& FileName, TCompressionAlgorithm CompressionAlgorithm,
                                    std::uint8_t CompressionMode, std::int32_t BlockSize) {
    vcl::TFileStream stream(FileName, vcl::fmCreate);
    SaveAllTablesToStream(stream, CompressionAlgorithm, CompressionMode, BlockSize);
}

// ---- The database's saving and loading of several tables ----

void TACRDatabase::SaveTablesToStream(vcl::TStrings* Tables, vcl::TStream& Stream,
                                      TCompressionAlgorithm CompressionAlgorithm, std::uint8_t CompressionMode,
                                      std::int32_t BlockSize) {
    if (Tables == nullptr) throw EACRException(11609, ErrorLNilPointerOccured);
    const std::int32_t count = Tables->Count();
    Stream.WriteBuffer(&count, sizeof count);
    for (int i = 0; i < count; ++i)
        TableOf(*this, Tables->Get(i))->SaveTableToStream(Stream, CompressionAlgorithm, CompressionMode, BlockSize);
}

void TACRDatabase::SaveAllTablesToStream(vcl::TStream& Stream, TCompressionAlgorithm CompressionAlgorithm,
                                         std::uint8_t CompressionMode, std::int32_t BlockSize) {
    vcl::TStringList tables;
    GetTablesList(&tables);
    SaveTablesToStream(&tables, Stream, CompressionAlgorithm, CompressionMode, BlockSize);
}

void TACRDatabase::LoadAllTablesFromStream(vcl::TStream& Stream) {
    std::int32_t count = 0;
    Stream.ReadBuffer(&count, sizeof count);
    // Every saved table takes at least its count of bytes: a count beyond what is left
    // cannot be a saved set of tables.
    if (count < 0 || count > Stream.Size() - Stream.Position()) throw vcl::EReadError("Stream read error");
    for (std::int32_t i = 0; i < count; ++i) TableOf(*this, std::string())->LoadTableFromStream(Stream);
}
