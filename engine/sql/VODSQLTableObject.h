// What the table and index definition statements and the transaction statements need of the
// database components: a short-lived table object that is given definitions and then
// creates, deletes, rebuilds or renames its table, and the database a query runs on, which
// starts, commits and rolls back transactions. The components live above the SQL engine, so
// the statements reach them only through these interfaces and the factory the components
// register (SetSQLTableObjectFactory); without a factory a statement raises 11300.
//
// The parsed definitions travel as the SQL engine's own classes (TSQLFieldDef,
// TSQLForeignKeyDef). A column definition carries a "given" flag per option: only the options
// the statement wrote reach the table, the others keep the table's defaults (or, for a
// modified column, the values the column had).
//
// Invariants: a table object's definitions are the ones its table is created from (before it
// has been opened) or rebuilt to by RestructureTable (once opened, when they start as the
// table's own). Errors of the components pass through unchanged; wrapping them is the
// statements' business.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "VODCompression.h"
#include "VODTypes.h"
#include "VODVariant.h"

// One column of an index or primary key as written: its name and its two flags.
struct TACRIndexField {
    std::string Name;
    bool Descending = false;
    bool CaseInsensitive = false;
};

// One parsed column definition. Each option has a value and a flag saying whether it was
// written; Name and DataType are always given.
class TSQLFieldDef {
public:
    TSQLFieldDef() = default;
    TSQLFieldDef(const TSQLFieldDef&) = delete;
    TSQLFieldDef& operator=(const TSQLFieldDef&) = delete;

    std::string Name;
    TACRAdvancedFieldType DataType = aftUnknown;

    std::int32_t Size = 0;
    bool SizeGiven = false;
    bool Required = false;
    bool RequiredGiven = false;
    std::int64_t AutoincIncrement = 1;
    bool AutoincIncrementGiven = false;
    std::int64_t AutoincInitialValue = 0;
    bool AutoincInitialValueGiven = false;
    // 0 means no lowest value.
    std::int64_t AutoincMinValue = 0;
    bool AutoincMinValueGiven = false;
    // The largest int64 means no highest value.
    std::int64_t AutoincMaxValue = std::numeric_limits<std::int64_t>::max();
    bool AutoincMaxValueGiven = false;
    bool AutoincCycled = false;
    bool AutoincCycledGiven = false;
    std::int32_t BlobBlockSize = 0;
    bool BlobBlockSizeGiven = false;
    TACRCompressionAlgorithm BlobCompressionAlgorithm = acaNone;
    bool BlobCompressionAlgorithmGiven = false;
    std::uint8_t BlobCompressionMode = 0;
    bool BlobCompressionModeGiven = false;
    // Null for DEFAULT NULL.
    TACRVariant DefaultValue;
    bool DefaultValueGiven = false;
    // Null for NOMINVALUE / NOMAXVALUE.
    TACRVariant MinValue;
    bool MinValueGiven = false;
    TACRVariant MaxValue;
    bool MaxValueGiven = false;

    // PRIMARY KEY / UNIQUE written on the column.
    bool PrimaryKey = false;
    bool Unique = false;
};

// The parsed column definitions of one statement, in order; owns them.
class TSQLFieldDefs {
public:
    // Appends a new, empty definition and returns it.
    TSQLFieldDef* AddCreated() {
        items_.push_back(std::make_unique<TSQLFieldDef>());
        return items_.back().get();
    }
    std::int32_t GetCount() const { return static_cast<std::int32_t>(items_.size()); }
    // The definition at i (0 <= i < GetCount()).
    TSQLFieldDef* GetDef(std::int32_t i) const { return items_.at(static_cast<std::size_t>(i)).get(); }

private:
    std::vector<std::unique_ptr<TSQLFieldDef>> items_;
};

// The match type and the actions of a foreign key, numbered as the components number them.
enum TSQLForeignKeyMatchType : std::uint8_t { sfkmtDefault = 0, sfkmtFull = 1, sfkmtPartial = 2 };
enum TSQLForeignKeyAction : std::uint8_t {
    sfkaDefault = 0,
    sfkaCascade = 1,
    sfkaSetNull = 2,
    sfkaSetDefault = 3,
    sfkaNoAction = 4,
};

// One parsed foreign key: the referencing columns (names joined with ";") and the table they
// refer to.
struct TSQLForeignKeyDef {
    std::string Name;
    std::string Fields;
    std::string ReferencedTableName;
    TSQLForeignKeyMatchType MatchType = sfkmtDefault;
    TSQLForeignKeyAction OnUpdate = sfkaDefault;
    TSQLForeignKeyAction OnDelete = sfkaDefault;
};

// A table component for the duration of one statement.
class TACRSQLTableObject {
public:
    virtual ~TACRSQLTableObject() = default;

    // ---- Settings (on a closed object) ----

    virtual void SetDatabaseName(const std::string& name) = 0;
    virtual void SetSessionName(const std::string& name) = 0;
    // True: a table of the process-wide "MEMORY" database.
    virtual void SetInMemory(bool inMemory) = 0;
    virtual void SetTableName(const std::string& name) = 0;
    // Open the table for exclusive use.
    virtual void SetExclusive(bool exclusive) = 0;
    // Whether the table exists (false for an empty name).
    virtual bool GetTableExists() = 0;
    // Opening reads the table's definitions into the object (see the file comment).
    virtual void Open() = 0;
    virtual void Close() = 0;

    // ---- Definitions ----

    // Forgets every field, index and foreign-key definition.
    virtual void ClearDefinitions() = 0;
    // Whether a field definition has this name (case ignored).
    virtual bool FieldDefExists(const std::string& name) = 0;
    // Appends a field named def.Name of def.DataType with each given option.
    virtual void AddFieldDef(const TSQLFieldDef& def) = 0;
    // The field definition named def.Name takes def.DataType and each given option; false
    // (and nothing changed) when there is none.
    virtual bool ModifyFieldDef(const TSQLFieldDef& def) = 0;
    // Removes the field definition; none of that name raises 30349.
    virtual void DeleteFieldDef(const std::string& name) = 0;
    // Whether an index definition has this name (case ignored).
    virtual bool IndexDefExists(const std::string& name) = 0;
    // An index definition over `fields` (names joined with ";"), primary or unique.
    virtual void AddIndexDef(const std::string& name, const std::string& fields, bool primary, bool unique) = 0;
    // A foreign key for the table to be created.
    virtual void AddForeignKeyDef(const TSQLForeignKeyDef& def) = 0;

    // ---- Operations on the table ----

    // Creates the table from the definitions.
    virtual void CreateTable() = 0;
    // Deletes the table; cascade also while other tables' foreign keys refer to it.
    virtual void DeleteTable(bool cascade) = 0;
    // Rebuilds the table to the definitions; failures are appended to `log`. True when the
    // table was rebuilt.
    virtual bool RestructureTable(std::string& log) = 0;
    virtual void RenameTable(const std::string& newName) = 0;
    virtual void RenameField(const std::string& oldName, const std::string& newName) = 0;
    virtual void AddForeignKey(const TSQLForeignKeyDef& def) = 0;
    virtual void DeleteConstraint(const std::string& name, bool cascade) = 0;
    // An index over `fields`; the descending and case-insensitive lists name a subset of
    // them (all lists joined with ";").
    virtual void AddIndex(const std::string& name, const std::string& fields, bool unique,
                          const std::string& descFields, const std::string& caseInsFields) = 0;
    // Deletes the index; one the table does not have fails.
    virtual void DeleteIndex(const std::string& name) = 0;
};

// The database component a query runs on, held for the object's life.
class TACRSQLDatabaseObject {
public:
    virtual ~TACRSQLDatabaseObject() = default;
    virtual void StartTransaction() = 0;
    // Flush: the database files are also flushed to the disk.
    virtual void Commit(bool flush) = 0;
    virtual void Rollback() = 0;
};

// Makes the objects above. The database components register one for the process.
class TACRSQLTableObjectFactory {
public:
    virtual ~TACRSQLTableObjectFactory() = default;
    // A new, closed table object without settings.
    virtual std::unique_ptr<TACRSQLTableObject> CreateTableObject() = 0;
    // The database of that name in that session (empty: the default session), opened.
    virtual std::unique_ptr<TACRSQLDatabaseObject> CreateDatabaseObject(const std::string& databaseName,
                                                                        const std::string& sessionName) = 0;
};

// Registers the factory (borrowed; null removes it) and answers the registered one.
void SetSQLTableObjectFactory(TACRSQLTableObjectFactory* factory);
TACRSQLTableObjectFactory* GetSQLTableObjectFactory();
// The registered factory; none raises 11300.
TACRSQLTableObjectFactory& RequireSQLTableObjectFactory();
