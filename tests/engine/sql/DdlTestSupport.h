// Fixtures of the definition and transaction statement tests: a query context with fixed
// answers, a table-object factory whose objects write every call into a shared log (and fail
// on request), and a helper that makes the statement of a command the way the processor
// would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Collation.h"
#include "SysUtils.h"
#include "VODExcept.h"
#include "VODLexer.h"
#include "VODSQLCommands.h"
#include "VODSQLDDL.h"
#include "VODSQLTableObject.h"

namespace ddltest {

// The answers come from public fields, so a test changes DatabaseName, SessionName or InMemory
// before it makes a statement. Parameters and dataset are null here, so a statement that needs
// either can't be tested with this context.
class FakeContext : public TACRSQLQueryContext {
public:
    std::string GetDatabaseName() override { return DatabaseName; }
    std::string GetSessionName() override { return SessionName; }
    bool GetInMemory() override { return InMemory; }
    bool GetRequestLive() override { return false; }
    const vcl::TParams* GetParams() override { return nullptr; }
    vcl::TDataSet* GetDataSet() override { return nullptr; }

    std::string DatabaseName = "DB";
    std::string SessionName = "S1";
    bool InMemory = false;
};

// A value as the log shows it: "null", or its text.
inline std::string ValueText(const TACRVariant& value) { return value.GetIsNull() ? "null" : value.GetDataAsString(); }

// A column definition as the log shows it: name:type(size) and each given option.
inline std::string Describe(const TSQLFieldDef& def) {
    // DataType is written as its number, and options follow in the fixed order below, whatever
    // order the SQL gave them in. A column ID of type number 3 with a size of 20 and a NOT NULL
    // option reads "ID:3 size=20 notnull".
    std::string text = def.Name + ":" + std::to_string(def.DataType);
    if (def.SizeGiven) text += " size=" + std::to_string(def.Size);
    // Three states are kept apart: " notnull", " null", and no text at all when the statement said
    // nothing about it.
    if (def.RequiredGiven) text += def.Required ? " notnull" : " null";
    if (def.AutoincIncrementGiven) text += " inc=" + std::to_string(def.AutoincIncrement);
    if (def.AutoincInitialValueGiven) text += " init=" + std::to_string(def.AutoincInitialValue);
    if (def.AutoincMinValueGiven) text += " amin=" + std::to_string(def.AutoincMinValue);
    if (def.AutoincMaxValueGiven) text += " amax=" + std::to_string(def.AutoincMaxValue);
    if (def.AutoincCycledGiven) text += def.AutoincCycled ? " cycled" : " nocycled";
    if (def.BlobBlockSizeGiven) text += " block=" + std::to_string(def.BlobBlockSize);
    if (def.BlobCompressionAlgorithmGiven) text += " alg=" + std::to_string(def.BlobCompressionAlgorithm);
    if (def.BlobCompressionModeGiven) text += " level=" + std::to_string(def.BlobCompressionMode);
    if (def.DefaultValueGiven) text += " default=" + ValueText(def.DefaultValue);
    if (def.MinValueGiven) text += " min=" + ValueText(def.MinValue);
    if (def.MaxValueGiven) text += " max=" + ValueText(def.MaxValue);
    return text;
}

// Match type and the two actions appear as enum numbers, so expected texts in tests change if
// those enums are renumbered.
inline std::string Describe(const TSQLForeignKeyDef& key) {
    return key.Name + " (" + key.Fields + ") -> " + key.ReferencedTableName + " match=" +
           std::to_string(key.MatchType) + " upd=" + std::to_string(key.OnUpdate) + " del=" +
           std::to_string(key.OnDelete);
}

// What the fake objects know and do: the tables and indexes that exist, the operation that
// fails, and the log of every call.
struct FakeWorld {
    // Looked up with the exact spelling given to SetTableName, unlike fields and indexes.
    std::set<std::string> Tables;    // existing tables
    // Write these names in upper case: lookups convert the asked name with os::UpperCase before
    // searching, so an entry "Id" would not be found.
    std::set<std::string> Fields;    // fields of the table once opened
    std::set<std::string> Indexes;   // index names of the table once opened
    // Only "open", "create", "delete" and "addindex" are checked against this; other values have
    // no effect.
    std::string FailOn;              // the operation that raises 99001 "boom"
    // When false, RestructureTable reports failure through its result and RestructureLog instead
    // of raising.
    bool RestructureResult = true;
    std::string RestructureLog = "copy failed";
    // One log for all objects made over this world, so it also shows the order of calls across
    // different objects.
    std::vector<std::string> Log;

    // Callers write their log entry first, so the failing operation is still the last line of the
    // log. An empty FailOn matches no operation.
    void Maybe(const std::string& operation) {
        if (operation == FailOn) throw EACRException(99001, "boom");
    }
};

// Each object keeps its own copy of field and index names, while existing tables, failure settings
// and the log come from the world. The world is held by reference and has to outlive the object.
class FakeTableObject : public TACRSQLTableObject {
public:
    explicit FakeTableObject(FakeWorld& world) : world_(world) {}

    void SetDatabaseName(const std::string& name) override { database_ = name; }
    void SetSessionName(const std::string& name) override { session_ = name; }
    void SetInMemory(bool inMemory) override { memory_ = inMemory; }
    void SetTableName(const std::string& name) override { table_ = name; }
    void SetExclusive(bool exclusive) override { exclusive_ = exclusive; }
    bool GetTableExists() override { return world_.Tables.count(table_) > 0; }
    // Logs, then may fail, then loads the names. After a raised "open" the object still has the
    // names it held before. Whether the table exists is not checked here; that is what
    // GetTableExists answers.
    void Open() override {
        world_.Log.push_back("open " + Where() + (exclusive_ ? " exclusive" : ""));
        world_.Maybe("open");
        // Copies, so that adding or dropping fields on this object leaves the world as the test
        // set it up for the next Open.
        fields_ = world_.Fields;
        indexes_ = world_.Indexes;
    }
    void Close() override { world_.Log.push_back("close"); }

    void ClearDefinitions() override {
        world_.Log.push_back("clear");
        fields_.clear();
        indexes_.clear();
    }
    bool FieldDefExists(const std::string& name) override { return fields_.count(os::UpperCase(name)) > 0; }
    void AddFieldDef(const TSQLFieldDef& def) override {
        world_.Log.push_back("field " + Describe(def));
        // Stored in upper case to match the lookup in FieldDefExists; adding a name that is
        // already there leaves the set unchanged but is still logged.
        fields_.insert(os::UpperCase(def.Name));
    }
    // An unknown field gives false and no log entry, so a "modify" line in the log proves that the
    // field was found.
    bool ModifyFieldDef(const TSQLFieldDef& def) override {
        if (!FieldDefExists(def.Name)) return false;
        world_.Log.push_back("modify " + Describe(def));
        return true;
    }
    // The log entry comes before the check, so a drop of a missing field shows up in the log and
    // then raises 30349.
    void DeleteFieldDef(const std::string& name) override {
        world_.Log.push_back("dropfield " + name);
        if (fields_.erase(os::UpperCase(name)) == 0) throw EACRException(30349, "Field '" + name + "' not found");
    }
    bool IndexDefExists(const std::string& name) override { return indexes_.count(os::UpperCase(name)) > 0; }
    void AddIndexDef(const std::string& name, const std::string& fields, bool primary, bool unique) override {
        world_.Log.push_back("indexdef " + name + " " + fields + (primary ? " primary" : "") + (unique ? " unique" : ""));
        indexes_.insert(os::UpperCase(name));
    }
    void AddForeignKeyDef(const TSQLForeignKeyDef& def) override { world_.Log.push_back("fkdef " + Describe(def)); }

    // Only logged: the name is not added to world_.Tables, so GetTableExists keeps giving the
    // answer the test prepared. DeleteTable likewise leaves that set alone.
    void CreateTable() override {
        world_.Log.push_back("create " + Where());
        world_.Maybe("create");
    }
    void DeleteTable(bool cascade) override {
        world_.Log.push_back("delete " + Where() + (cascade ? " cascade" : ""));
        world_.Maybe("delete");
    }
    // On failure the text is appended, so whatever the caller already had in its log stays in
    // front.
    bool RestructureTable(std::string& log) override {
        world_.Log.push_back("restructure");
        if (!world_.RestructureResult) log += world_.RestructureLog;
        return world_.RestructureResult;
    }
    void RenameTable(const std::string& newName) override { world_.Log.push_back("renametable " + newName); }
    void RenameField(const std::string& oldName, const std::string& newName) override {
        world_.Log.push_back("renamefield " + oldName + " " + newName);
    }
    void AddForeignKey(const TSQLForeignKeyDef& def) override { world_.Log.push_back("addfk " + Describe(def)); }
    void DeleteConstraint(const std::string& name, bool cascade) override {
        world_.Log.push_back("dropconstraint " + name + (cascade ? " cascade" : ""));
    }
    void AddIndex(const std::string& name, const std::string& fields, bool unique, const std::string& descFields,
                  const std::string& caseInsFields) override {
        world_.Log.push_back("addindex " + name + " [" + fields + "]" + (unique ? " unique" : "") + " desc=[" +
                             descFields + "] nocase=[" + caseInsFields + "]");
        world_.Maybe("addindex");
    }
    void DeleteIndex(const std::string& name) override { world_.Log.push_back("deleteindex " + name); }

private:
    // "DB/S1/T" and "memory" when in memory.
    std::string Where() const { return database_ + "/" + session_ + "/" + table_ + (memory_ ? " memory" : ""); }

    FakeWorld& world_;
    std::string database_, session_, table_;
    bool memory_ = false;
    bool exclusive_ = false;
    std::set<std::string> fields_, indexes_;
};

// Transactions are logged with the "database/session" text fixed at construction, so a test can
// see which session each call went to.
class FakeDatabaseObject : public TACRSQLDatabaseObject {
public:
    FakeDatabaseObject(FakeWorld& world, std::string where) : world_(world), where_(std::move(where)) {}
    void StartTransaction() override { world_.Log.push_back("start " + where_); }
    // Both values of flush are spelled out, so a test can check the one that was passed.
    void Commit(bool flush) override { world_.Log.push_back("commit " + where_ + (flush ? " flush" : " noflush")); }
    void Rollback() override { world_.Log.push_back("rollback " + where_); }

private:
    FakeWorld& world_;
    std::string where_;
};

// Makes a fresh object per call, all sharing one world; state kept in one table object is not seen
// by the next, but the log is.
class FakeFactory : public TACRSQLTableObjectFactory {
public:
    explicit FakeFactory(FakeWorld& world) : world_(world) {}
    std::unique_ptr<TACRSQLTableObject> CreateTableObject() override {
        return std::make_unique<FakeTableObject>(world_);
    }
    std::unique_ptr<TACRSQLDatabaseObject> CreateDatabaseObject(const std::string& databaseName,
                                                                const std::string& sessionName) override {
        return std::make_unique<FakeDatabaseObject>(world_, databaseName + "/" + sessionName);
    }

private:
    FakeWorld& world_;
};

// The statement of the first command of `sql`, made by the factory the processor would use
// for its first words, and parsed.
inline std::unique_ptr<TACRSQLCommand> MakeStatement(const std::string& sql, TACRSQLQueryContext& context) {
    // The lexer ends when this function returns, so a statement has to take everything it needs
    // from it while being made. ExecSQL in CodeOf runs after that point.
    TACRLexer lexer(sql, nullptr);
    if (!lexer.GetNextCommand()) throw EACRException(30146, "Blank SQL command");
    TToken first, second;
    lexer.GetCurrentToken(first);
    lexer.LookNextToken(second);
    // The second word matters only for CREATE and DROP: TABLE picks the table statement, and any
    // other word goes to the index statement, which then has to deal with it.
    switch (first.ReservedWord) {
        case rwCREATE:
            return IsReservedWord(second, rwTABLE) ? VODNewCreateTableCommand(lexer, context)
                                                   : VODNewCreateIndexCommand(lexer, context);
        case rwDROP:
            return IsReservedWord(second, rwTABLE) ? VODNewDropTableCommand(lexer, context)
                                                   : VODNewDropIndexCommand(lexer, context);
        case rwALTER: return VODNewAlterTableCommand(lexer, context);
        case rwRENAME: return VODNewRenameTableCommand(lexer, context);
        case rwSTART: return VODNewStartTransactionCommand(lexer, context);
        case rwCOMMIT: return VODNewCommitCommand(lexer, context);
        case rwROLLBACK: return VODNewRollbackCommand(lexer, context);
        default: throw EACRException(30153, "not a definition statement: " + sql);
    }
}

// The native code raised while making (and, with Execute, running) the statement; 0 when
// nothing was raised. Message receives the text.
inline std::int32_t CodeOf(const std::string& sql, TACRSQLQueryContext& context, bool execute = false,
                           std::string* message = nullptr) {
    // Making the statement is inside the try, so parse errors and execution errors both come back
    // as codes. Exceptions other than EACRException pass through to the test.
    try {
        std::unique_ptr<TACRSQLCommand> statement = MakeStatement(sql, context);
        if (execute) {
            bool readOnly = false;
            statement->ExecSQL(false, false, readOnly);
        }
    } catch (const EACRException& e) {
        // Written only when something was raised; otherwise the caller's text keeps its old
        // content.
        if (message) *message = e.Message;
        return e.NativeError;
    }
    return 0;
}

}  // namespace ddltest
