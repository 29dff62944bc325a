// The table and index definition statements (CREATE, DROP, ALTER and RENAME TABLE, CREATE
// and DROP INDEX) and the transaction statements (START TRANSACTION, COMMIT, ROLLBACK).
//
// Each statement parses its whole command into its own fields when it is made, and acts only
// when executed: the definition statements through a short-lived table object and the
// transaction statements through the query's database object (VODSQLTableObject.h), both
// made by the factory the database components register. Nothing is cached between
// executions, so a statement kept for re-execution acts afresh each time.
//
// Invariants.
// - Parsing reads exactly the statement's grammar; a token left over afterwards raises
//   "Unexpected token", so a misspelt clause is never silently dropped.
// - A DEFAULT value is evaluated once, while parsing, and kept cast to the column's type.
// - A PASSWORD clause of the index statements is accepted and has no effect: its text is
//   never kept and never shown in a message.
// - Execution failures of CREATE, DROP and ALTER TABLE are wrapped once (30248, 30250, 30265)
//   so that the message names the failure that caused them; the table and database objects
//   are freed on every way out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VODSQLCommands.h"
#include "VODSQLTableObject.h"

// What an ALTER TABLE statement does.
enum TAlterType : std::uint8_t {
    atAdd,
    atDrop,
    atModify,
    atRenameColumn,
    atRenameTable,
    atDropConstraint,
    atAddConstraintPrimaryKey,
    atAddConstraintForeignKey,
};

// The base of the four table statements: the table, its parsed columns and constraints, and
// the parsers and definition helpers they share.
class TACRDDLTableManipulation : public TACRSQLCommand {
public:
    using TACRSQLCommand::TACRSQLCommand;

    // The end check: a token left after the statement raises 30246 "Unexpected token".
    void Parse() override;

    std::string TableName;
    TSQLFieldDefs FieldDefs;
    std::string PrimaryKeyName;
    std::vector<TACRIndexField> PrimaryKeyFields;
    std::vector<std::string> UniqueColumns;
    std::vector<TSQLForeignKeyDef> ForeignKeyDefs;

protected:
    // From the current token: [MEMORY] name (30230, after MEMORY 30231) into TableName;
    // leaves the lexer on the token after the name.
    void ParseTableName();
    // «( element {, element} )» from the current token (30226 when it is not "("): column
    // definitions, PRIMARY KEY and FOREIGN KEY constraints. Leaves the lexer after ")".
    void ParseElementList();
    // PRIMARY [KEY] [name] «( column [ASC|DESC|CASE|NOCASE ...] {, ...} )» from PRIMARY;
    // leaves the lexer after ")".
    void ParsePrimaryKeyConstraint();
    // FOREIGN KEY [name] «( columns )» REFERENCES table [MATCH ...] [ON ... action] from
    // FOREIGN; leaves the lexer on the first token after the constraint.
    void ParseForeignKeyConstraint();

    // A table object for TableName in the query's database and session, in memory when
    // asked (11300 without a registered factory).
    std::unique_ptr<TACRSQLTableObject> NewTableObject(bool inMemory);
    // With PrimaryKeyFields: a primary index named PrimaryKeyName, or a free generated name
    // "C_PK$col..." followed by a number.
    void AddPrimaryKey(TACRSQLTableObject& table);
    // Per UNIQUE column: a unique index with a free generated name "C_Unique$col..." + number.
    void AddUnique(TACRSQLTableObject& table);

private:
    void ParseColumnDefinition();
    void ParseColumnType(TSQLFieldDef& def);
    void ParseAutoincOptions(TSQLFieldDef& def);
    void ParseColumnOptions(TSQLFieldDef& def);
    void ParseDefaultValue(TSQLFieldDef& def);
    // The next token (an optional sign, then an integer) as a signed 64-bit value: 30292
    // when it is no integer, 30291 when out of range; leaves the lexer on the integer.
    std::int64_t ReadIntegerOption();
};

// CREATE TABLE [MEMORY] name «( elements )».
class TACRDDLCreateTable : public TACRDDLTableManipulation {
public:
    using TACRDDLTableManipulation::TACRDDLTableManipulation;
    void Parse() override;
    // An existing table raises 30247; any failure while creating raises 30248 with its text.
    void ExecSQL(bool wantCursor, bool requestLive, bool& readOnly) override;
};

// DROP TABLE [MEMORY] name [CASCADE | RESTRICT].
class TACRDDLDropTable : public TACRDDLTableManipulation {
public:
    using TACRDDLTableManipulation::TACRDDLTableManipulation;
    void Parse() override;
    // Deletes the table when it exists (a missing table is no error); a failure raises 30250.
    void ExecSQL(bool wantCursor, bool requestLive, bool& readOnly) override;

    bool Cascade = false;
};

// ALTER TABLE [MEMORY] name ADD | ALTER | MODIFY | DROP | RENAME ...
class TACRDDLAlterTable : public TACRDDLTableManipulation {
public:
    using TACRDDLTableManipulation::TACRDDLTableManipulation;
    void Parse() override;
    // Loads the table's definitions, applies the change and, for column and primary-key
    // changes, rebuilds the table (a failed rebuild raises 30347 with its log). Any failure
    // raises 30265 with its text.
    void ExecSQL(bool wantCursor, bool requestLive, bool& readOnly) override;

    TAlterType AlterType = atAdd;
    std::vector<std::string> DropColumns;
    std::vector<std::string> OldColumnNames;
    std::vector<std::string> NewColumnNames;
    std::string NewTableName;
    std::string ConstraintName;
    bool Cascade = false;

protected:
    // From the token after TO: the new table name (`code` when it is no name); leaves the
    // lexer after it.
    void ParseNewTableName(std::int32_t code);
};

// RENAME [TABLE] old TO new; executed as ALTER TABLE old RENAME TO new.
class TACRDDLRenameTable : public TACRDDLAlterTable {
public:
    using TACRDDLAlterTable::TACRDDLAlterTable;
    void Parse() override;
};

// CREATE [UNIQUE] INDEX [IF NOT EXISTS] name ON [MEMORY] table «( column [flags] {, ...} )».
class TACRDDLCreateIndex : public TACRSQLCommand {
public:
    using TACRSQLCommand::TACRSQLCommand;
    void Parse() override;
    // Opens the table exclusively and adds the index, unless IfNotExists and it exists.
    void ExecSQL(bool wantCursor, bool requestLive, bool& readOnly) override;

    bool Unique = false;
    bool IfNotExists = false;
    std::string IndexName;
    std::string TableName;
    std::vector<TACRIndexField> IndexFields;
};

// DROP INDEX [IF EXISTS] [MEMORY] table.index [PASSWORD 'text'].
class TACRDDLDropIndex : public TACRSQLCommand {
public:
    using TACRSQLCommand::TACRSQLCommand;
    void Parse() override;
    // Opens the table exclusively and deletes the index, unless IfExists and it is missing.
    void ExecSQL(bool wantCursor, bool requestLive, bool& readOnly) override;

    bool IfExists = false;
    std::string TableName;
    std::string IndexName;
};

// START TRANSACTION.
class TACRStartTransaction : public TACRSQLCommand {
public:
    using TACRSQLCommand::TACRSQLCommand;
    void Parse() override;
    void ExecSQL(bool wantCursor, bool requestLive, bool& readOnly) override;
};

// COMMIT [NOFLUSH | WORK]: without NOFLUSH the database files are flushed too.
class TACRCommit : public TACRSQLCommand {
public:
    using TACRSQLCommand::TACRSQLCommand;
    void Parse() override;
    void ExecSQL(bool wantCursor, bool requestLive, bool& readOnly) override;

    bool Flush = true;
};

// ROLLBACK [WORK].
class TACRRollback : public TACRSQLCommand {
public:
    using TACRSQLCommand::TACRSQLCommand;
    void Parse() override;
    void ExecSQL(bool wantCursor, bool requestLive, bool& readOnly) override;
};
