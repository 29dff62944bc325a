// The database components behind the SQL engine's definition and transaction interfaces: a
// table component as the short-lived table object of CREATE, DROP, ALTER and RENAME TABLE
// and of CREATE and DROP INDEX, and a database component, held open for the statement, as
// the database of START TRANSACTION, COMMIT and ROLLBACK.
//
// Invariants.
// - The table object keeps the component's definitions for creating (AdvFieldDefs, IndexDefs,
//   ForeignKeyDefs) and for restructuring (the Restructure lists) in step: every definition
//   written goes into both, so CreateTable and RestructureTable see the same table. Opening
//   the component replaces both from the table itself.
// - The database object opens its database once through the session and closes it once, in
//   its destructor, whatever happened in between.
#include "VODMainSQLTableObjects.h"

#include <memory>
#include <string>

#include "Collation.h"
#include "VODConst.h"
#include "VODExcept.h"
#include "VODMainDatabase.h"
#include "VODMainDefs.h"
#include "VODMainSession.h"
#include "VODMainTable.h"
#include "VODSQLTableObject.h"

namespace {

// Whether an index's field list ("A;B", names compared without case) names Column.
bool IndexCovers(const std::string& Fields, const std::string& Column) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = Fields.find(';', start);
        std::string field = Fields.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::size_t first = field.find_first_not_of(' ');
        const std::size_t last = field.find_last_not_of(' ');
        field = first == std::string::npos ? std::string() : field.substr(first, last - first + 1);
        if (os::CompareText(field, Column, true) == 0) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

// Target takes Source's name and type and every option Source was given.
void FillAdvFieldDef(TACRAdvFieldDef& Target, const TSQLFieldDef& Source) {
    Target.Name = Source.Name;
    Target.DataType = Source.DataType;
    if (Source.SizeGiven) Target.Size = Source.Size;
    if (Source.RequiredGiven) Target.Required = Source.Required;
    if (Source.AutoincIncrementGiven) Target.AutoincIncrement = Source.AutoincIncrement;
    if (Source.AutoincInitialValueGiven) Target.AutoincInitialValue = Source.AutoincInitialValue;
    if (Source.AutoincMinValueGiven) Target.AutoincMinValue = Source.AutoincMinValue;
    if (Source.AutoincMaxValueGiven) Target.AutoincMaxValue = Source.AutoincMaxValue;
    if (Source.AutoincCycledGiven) Target.AutoincCycled = Source.AutoincCycled;
    if (Source.BlobBlockSizeGiven) Target.BlobBlockSize = Source.BlobBlockSize;
    if (Source.BlobCompressionAlgorithmGiven)
        Target.BlobCompressionAlgorithm = ConvertVODCompressionAlgorithmToCompressionAlgorithm(Source.BlobCompressionAlgorithm);
    if (Source.BlobCompressionModeGiven) Target.BlobCompressionMode = Source.BlobCompressionMode;
    if (Source.DefaultValueGiven) Target.DefaultValue.Assign(Source.DefaultValue, true);
    if (Source.MinValueGiven) Target.MinValue.Assign(Source.MinValue, true);
    if (Source.MaxValueGiven) Target.MaxValue.Assign(Source.MaxValue, true);
}

void FillForeignKeyDef(TACRForeignKeyDef& Target, const TSQLForeignKeyDef& Source) {
    Target.Name = Source.Name;
    Target.Fields = Source.Fields;
    Target.ReferencedTableName = Source.ReferencedTableName;
    Target.MatchType = static_cast<TACRForeignKeyMatchType>(Source.MatchType);
    Target.OnDelete = static_cast<TACRForeignKeyAction>(Source.OnDelete);
    Target.OnUpdate = static_cast<TACRForeignKeyAction>(Source.OnUpdate);
}

class TACRTableSQLObject : public TACRSQLTableObject {
public:
    TACRTableSQLObject() : table_(std::make_unique<TACRTable>(nullptr)) {}
    ~TACRTableSQLObject() override {
        try {
            table_->Close();
        } catch (...) {
            // The component's own destructor releases what is left.
        }
    }

    void SetDatabaseName(const std::string& name) override { table_->SetDatabaseName(name); }
    void SetSessionName(const std::string& name) override { table_->SetSessionName(name); }
    // False keeps what the database name decided: "MEMORY" is in memory whatever is asked.
    void SetInMemory(bool inMemory) override {
        if (inMemory) table_->SetInMemory(true);
    }
    void SetTableName(const std::string& name) override { table_->SetTableName(name); }
    void SetExclusive(bool exclusive) override { table_->Exclusive = exclusive; }
    bool GetTableExists() override { return table_->GetTableExists(); }
    void Open() override { table_->Open(); }
    void Close() override { table_->Close(); }

    void ClearDefinitions() override {
        table_->FieldDefs().Clear();
        table_->AdvFieldDefs().Clear();
        table_->RestructureAdvFieldDefs().Clear();
        table_->IndexDefs().Clear();
        table_->RestructureIndexDefs().Clear();
        table_->VODIndexDefs().Clear();
        table_->ForeignKeyDefs().Clear();
        table_->RestructureForeignKeyDefs().Clear();
    }
    bool FieldDefExists(const std::string& name) override {
        return table_->RestructureAdvFieldDefs().Find(name) != nullptr || table_->AdvFieldDefs().Find(name) != nullptr;
    }
    void AddFieldDef(const TSQLFieldDef& def) override {
        FillAdvFieldDef(*table_->AdvFieldDefs().AddFieldDef(), def);
        FillAdvFieldDef(*table_->RestructureAdvFieldDefs().AddFieldDef(), def);
    }
    bool ModifyFieldDef(const TSQLFieldDef& def) override {
        TACRAdvFieldDef* current = table_->AdvFieldDefs().Find(def.Name);
        TACRAdvFieldDef* rebuilt = table_->RestructureAdvFieldDefs().Find(def.Name);
        if (current == nullptr && rebuilt == nullptr) return false;
        if (current != nullptr) FillAdvFieldDef(*current, def);
        if (rebuilt != nullptr) FillAdvFieldDef(*rebuilt, def);
        return true;
    }
    // A dropped column takes the indexes over it along: the rebuilt table could not keep them.
    void DeleteFieldDef(const std::string& name) override {
        table_->RestructureAdvFieldDefs().DeleteFieldDef(name);
        if (table_->AdvFieldDefs().Find(name) != nullptr) table_->AdvFieldDefs().DeleteFieldDef(name);
        vcl::TIndexDefs& indexes = table_->RestructureIndexDefs();
        for (int i = indexes.Count() - 1; i >= 0; --i)
            if (IndexCovers(indexes[i]->Fields, name)) indexes.Delete(i);
    }
    bool IndexDefExists(const std::string& name) override {
        return table_->IndexDefs().IndexOf(name) >= 0 || table_->RestructureIndexDefs().IndexOf(name) >= 0;
    }
    void AddIndexDef(const std::string& name, const std::string& fields, bool primary, bool unique) override {
        vcl::TIndexOptions options;
        if (primary) options.Include(vcl::ixPrimary);
        if (unique) options.Include(vcl::ixUnique);
        table_->IndexDefs().Add(name, fields, options);
        table_->RestructureIndexDefs().Add(name, fields, options);
    }
    void AddForeignKeyDef(const TSQLForeignKeyDef& def) override {
        FillForeignKeyDef(*table_->ForeignKeyDefs().AddForeignKeyDef(), def);
        FillForeignKeyDef(*table_->RestructureForeignKeyDefs().AddForeignKeyDef(), def);
    }

    void CreateTable() override { table_->CreateTable(); }
    void DeleteTable(bool cascade) override { table_->DeleteTable(cascade); }
    bool RestructureTable(std::string& log) override { return table_->RestructureTable(log); }
    void RenameTable(const std::string& newName) override { table_->RenameTable(newName); }
    void RenameField(const std::string& oldName, const std::string& newName) override {
        table_->RenameField(oldName, newName);
    }
    void AddForeignKey(const TSQLForeignKeyDef& def) override {
        TACRForeignKeyDef key;
        FillForeignKeyDef(key, def);
        table_->AddForeignKey(key);
    }
    void DeleteConstraint(const std::string& name, bool cascade) override { table_->DeleteConstraint(name, cascade); }
    void AddIndex(const std::string& name, const std::string& fields, bool unique, const std::string& descFields,
                  const std::string& caseInsFields) override {
        vcl::TIndexOptions options;
        if (unique) options.Include(vcl::ixUnique);
        table_->AddIndex(name, fields, options, descFields, caseInsFields);
    }
    void DeleteIndex(const std::string& name) override { table_->DeleteIndex(name); }

private:
    std::unique_ptr<TACRTable> table_;
};

class TACRDatabaseSQLObject : public TACRSQLDatabaseObject {
public:
    // Opens the database through its session; 20007 before the engine starts, 11245 when the
    // database cannot be opened.
    TACRDatabaseSQLObject(const std::string& databaseName, const std::string& sessionName) {
        if (!Sessions) throw EACRException(20007, ErrorADatabaseEngineIsNotInitialized);
        TACRSession* session = Sessions->GetSessionByName(sessionName);
        database_ = session->DoOpenDatabase(databaseName, nullptr);
        if (database_ == nullptr) throw EACRException(11245, ErrorLCannotOpenDatabase, {databaseName});
    }
    ~TACRDatabaseSQLObject() override {
        try {
            if (TACRSession* session = database_->GetSession()) session->CloseDatabase(database_);
        } catch (...) {
            // Closing only gives back one open; nothing is lost when it fails.
        }
    }
    TACRDatabaseSQLObject(const TACRDatabaseSQLObject&) = delete;
    TACRDatabaseSQLObject& operator=(const TACRDatabaseSQLObject&) = delete;

    void StartTransaction() override { database_->StartTransaction(); }
    void Commit(bool flush) override { database_->Commit(flush); }
    void Rollback() override { database_->Rollback(); }

private:
    TACRDatabase* database_ = nullptr;
};

class TACRComponentsSQLTableObjectFactory : public TACRSQLTableObjectFactory {
public:
    std::unique_ptr<TACRSQLTableObject> CreateTableObject() override { return std::make_unique<TACRTableSQLObject>(); }
    std::unique_ptr<TACRSQLDatabaseObject> CreateDatabaseObject(const std::string& databaseName,
                                                                const std::string& sessionName) override {
        return std::make_unique<TACRDatabaseSQLObject>(databaseName, sessionName);
    }
};

}  // namespace

void VODInstallSQLTableObjects() {
    static TACRComponentsSQLTableObjectFactory factory;
    SetSQLTableObjectFactory(&factory);
}
