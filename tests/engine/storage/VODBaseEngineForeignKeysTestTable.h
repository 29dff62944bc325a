// Tables for the foreign-key and bulk-change tests: the shared test table with records that
// can be walked in storage order and replaced, real B+-tree indexes over the memory page
// manager, a cursor that reaches its table object through the slots (as the local cursor
// does), partner openers over the tables of one test database, and key-equality
// expressions standing in for the SQL engine's foreign-key searches. Every search and walk
// runs through the table layer's own record search and navigation.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Collation.h"
#include "VODBaseEngineTestTable.h"
#include "VODExpressions.h"

namespace fktest {

using namespace tabletest;

// Records in slot order: first/next/prior steps in storage order, replacement in place.
class TWalkRecordManager : public TTestRecordManager {
public:
    using TTestRecordManager::TTestRecordManager;

    void GetRecordBuffer(TACRNavigationInfo& Info) override {
        if (Info.GetRecordMode == grmCurrent) return TTestRecordManager::GetRecordBuffer(Info);
        ++reads;
        auto it = rows.end();
        if (Info.GetRecordMode == grmNext) {
            it = Info.FromFirst ? rows.begin() : rows.upper_bound(Info.RecordID.PageNo);
        } else {
            auto below = Info.FromLast ? rows.end() : rows.lower_bound(Info.RecordID.PageNo);
            if (below != rows.begin()) it = std::prev(below);
        }
        if (it == rows.end()) {
            Info.GetRecordResult = Info.GetRecordMode == grmNext ? grrEOF : grrBOF;
            return;
        }
        Info.FromFirst = Info.FromLast = false;
        Info.RecordID = {it->first, 0};
        if (unreadable.count(it->first) > 0) {
            Info.GetRecordResult = grrError;
            return;
        }
        std::memcpy(Info.RecordBuffer, it->second.data(), it->second.size());
        Info.GetRecordResult = grrOK;
    }
    bool UpdateRecord(std::uint8_t* RecordBuffer, const TACRRecordID& RecordID, std::int32_t) override {
        auto it = rows.find(RecordID.PageNo);
        if (it == rows.end()) return false;
        it->second.assign(RecordBuffer, RecordBuffer + recordSize);
        return true;
    }
};

// The test table with walkable records, record updates and a count of metadata writes.
class TFKTable : public TTestTableData {
public:
    using TTestTableData::TTestTableData;
    // The B+-trees give their pages back before the page manager goes, which insists on it.
    ~TFKTable() override {
        if (IndexManager) IndexManager->EmptyAllIndexes(-2);
        pages->ApplyChanges(-2);
    }

    // Record changes apply the session's page changes afterwards, as the in-memory engine
    // does; so do the bulk changes, whatever they end with.
    void InsertRecord(TACRCursor& Cursor) override {
        Applied(Cursor, [&] { TTestTableData::InsertRecord(Cursor); });
    }
    void DeleteRecord(TACRCursor& Cursor) override {
        Applied(Cursor, [&] { TTestTableData::DeleteRecord(Cursor); });
    }
    void DeleteVisibleRecords(TACRCursor& Cursor) override {
        Applied(Cursor, [&] { TTestTableData::DeleteVisibleRecords(Cursor); });
    }
    void UpdateVisibleRecords(TACRCursor& Cursor, vcl::TStrings& Names, const std::vector<TACRVariant*>& Values,
                              bool SkipForeignKeys) override {
        Applied(Cursor, [&] { TTestTableData::UpdateVisibleRecords(Cursor, Names, Values, SkipForeignKeys); });
    }

    void CreateRecordManager(std::int32_t) override {
        RecordManager = std::make_unique<TWalkRecordManager>(GetRecordBufferSize());
    }
    void UpdateRecord(TACRCursor& Cursor) override {
        Applied(Cursor, [&] {
            IndexManager->UpdateRecord(Cursor, Cursor.OldRecordBuffer);
            RecordManager->UpdateRecord(Cursor.CurrentRecordBuffer, Cursor.CurrentRecordId, SessionOf(Cursor));
        });
    }
    void WriteMetadataChanges(std::int32_t SessionID) override { metadataWrites.push_back(SessionID); }

    std::vector<std::int32_t> metadataWrites;

private:
    template <class Body>
    void Applied(TACRCursor& Cursor, Body&& Work) {
        try {
            Work();
        } catch (...) {
            pages->ApplyChanges(SessionOf(Cursor));
            throw;
        }
        pages->ApplyChanges(SessionOf(Cursor));
    }
};

// A cursor open on one table, working through the table object's slots.
class TFKCursor : public TTestCursor {
public:
    TFKCursor(TACRTableData& Table, TACRBaseSession* OwnSession) : TTestCursor(OwnSession), table(Table) {
        TableName = Table.TableName;
        RefreshDefinitions();
        Table.InitCursor(*this);
        CurrentRecordBuffer = AllocateRecordBuffer();
        bitmap = std::make_unique<TACRRecordBitmap>(&Table);
        RecordBitmap = bitmap.get();
        Table.OpenTable(*this);
        InternalFirst();
    }
    ~TFKCursor() override {
        if (IsOpened) table.CloseTable(*this);
        if (CurrentRecordBuffer != nullptr) FreeRecordBuffer(CurrentRecordBuffer);
        RecordBitmap = nullptr;
    }

    // The table's field and index definitions, visible fields in table order.
    void RefreshDefinitions() {
        FieldDefs.Assign(table.FieldManager->FieldDefs);
        VisibleFieldDefs.Assign(table.FieldManager->FieldDefs);
        for (std::int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i) VisibleFieldDefs.GetDef(i)->FieldNoReference = i;
        IndexDefs.Assign(table.IndexManager->IndexDefs);
    }

    void CloseTable() override {
        if (log) log->push_back("close " + TableName);
        if (IsOpened) table.CloseTable(*this);
        IsOpened = false;
    }
    std::uint8_t GetRecordBuffer(TACRGetRecordMode Mode) override { return table.GetRecordBuffer(*this, Mode); }
    std::int64_t GetRecordCount() override { return table.GetRecordCount(*this, false); }
    void SetSQLFilter(TACRExpression* Expression) override {
        SQLFilterExpression = Expression;
        bitmap->SetActive(false);
    }
    void DeleteVisibleRecords() override { table.DeleteVisibleRecords(*this); }
    void UpdateVisibleRecords(vcl::TStrings& Names, const std::vector<TACRVariant*>& Values, std::int32_t,
                              bool SkipForeignKeys) override {
        table.UpdateVisibleRecords(*this, Names, Values, SkipForeignKeys);
    }
    void DeleteConstraint(const std::string& Name, bool IgnoreReferences, bool KeepPartner) override {
        if (log) log->push_back("delete " + Name + " in " + TableName);
        table.DeleteConstraint(*this, Name, IgnoreReferences, KeepPartner);
    }

    TACRTableData& table;
    std::unique_ptr<TACRRecordBitmap> bitmap;
};

// Equality of int32 fields of a record with fixed values; a null field matches nothing.
// Stands in for the SQL engine's foreign-key expressions.
class TKeyExpression : public TACRExpression {
public:
    struct Part {
        std::int32_t Offset;
        std::int32_t FieldNo;
        std::int32_t Value;
    };

    void ExtractIndexScanConditions(TACRIndexDefs*, TACRScanSearchConditionArray&, vcl::TList&) override {}
    void AddNode(TACRExprNode*) override { ADD_FAILURE() << "AddNode is not modelled"; }
    void AssignCursorBuffer(std::uint8_t* Buffer) override { buffer = Buffer; }
    bool GetResult() override {
        for (const Part& part : parts) {
            if (CheckNullFlag(part.FieldNo, buffer)) return false;
            std::int32_t value = 0;
            std::memcpy(&value, buffer + part.Offset, 4);
            if (value != part.Value) return false;
        }
        return true;
    }
    bool IsEmpty() const override { return parts.empty(); }

    // Adds "Field = Value" over the field of Fields named Field.
    void Add(const TACRFieldDefs& Fields, const std::string& Field, std::int32_t Value) {
        const std::int32_t no = Fields.GetDefNumberByName(Field);
        parts.push_back({Fields.GetDef(no)->MemoryOffset, no, Value});
    }

    std::vector<Part> parts;
    std::uint8_t* buffer = nullptr;
};

// The value of an int32 field of a cursor's current record, or false when null.
inline bool ReadInt(TACRCursor& Cursor, const std::string& Field, std::int32_t& Value) {
    const std::int32_t no = Cursor.FieldDefs.GetDefNumberByName(Field);
    if (CheckNullFlag(no, Cursor.CurrentRecordBuffer)) return false;
    std::memcpy(&Value, Cursor.CurrentRecordBuffer + Cursor.FieldDefs.GetDef(no)->MemoryOffset, 4);
    return true;
}

// Installs the partner openers and key expressions over the tables of one test, and takes
// them away again. Openings are counted and logged ("open <table> shared|exclusive").
class TForeignKeyWorld {
public:
    TForeignKeyWorld() {
        VODIndexFactory = nullptr;
        VODPartnerCursorOpener = [this](TACRBaseSession& Session, const std::string& Name, bool) {
            return Open(Session, Name, "exclusive");
        };
        VODSharedPartnerCursorOpener = [this](TACRBaseSession& Session, const std::string& Name, bool) {
            return Open(Session, Name, "shared");
        };
        // A key of a table referencing itself reaches it through a second cursor on the table.
        VODTableCursorOpener = [this](TACRTableData& Table, TACRCursor& Cursor) -> std::unique_ptr<TACRCursor> {
            log.push_back("second cursor on " + Table.TableName);
            auto cursor = std::make_unique<TFKCursor>(Table, Cursor.Session);
            cursor->log = &log;
            return cursor;
        };
        VODForeignKeyExpressions.Check = [](TACRCursor& Master, TACRCursor& Detail,
                                            const TACRConstraintDefForeignKeyAction& Key,
                                            const TACRIndexDef& Primary) -> std::unique_ptr<TACRExpression> {
            auto expression = std::make_unique<TKeyExpression>();
            for (std::size_t i = 0; i < Key.Columns.size(); ++i) {
                const std::int32_t no = Detail.FieldDefs.GetDefNumberByObjectId(Key.Columns[i].ObjectId);
                std::int32_t value = 0;
                if (!ReadInt(Detail, Detail.FieldDefs.GetDef(no)->Name, value)) continue;
                expression->Add(Master.FieldDefs, Primary.GetIndexColumn(static_cast<std::int32_t>(i)).FieldName, value);
            }
            return expression;
        };
        VODForeignKeyExpressions.ActionFilter = [](TACRCursor& Detail, TACRCursor& Master,
                                                   const TACRConstraintDefForeignKeyAction& Action,
                                                   const TACRIndexDef& Primary) -> std::unique_ptr<TACRExpression> {
            auto expression = std::make_unique<TKeyExpression>();
            for (std::size_t i = 0; i < Action.Columns.size(); ++i) {
                std::int32_t value = 0;
                if (!ReadInt(Master, Primary.GetIndexColumn(static_cast<std::int32_t>(i)).FieldName, value)) continue;
                expression->Add(Detail.FieldDefs, Action.Columns[i].Name, value);
            }
            return expression;
        };
    }
    ~TForeignKeyWorld() {
        VODPartnerCursorOpener = nullptr;
        VODSharedPartnerCursorOpener = nullptr;
        VODTableCursorOpener = nullptr;
        VODForeignKeyExpressions = {};
    }

    // A new table of the test database, owned by it, with the given definitions.
    TFKTable& AddTable(const std::string& Name, const std::vector<FieldShape>& Fields,
                       const std::vector<std::vector<std::string>>& PrimaryKey = {},
                       const std::vector<std::pair<std::string, std::vector<std::string>>>& UniqueKeys = {},
                       const std::function<void(TACRConstraintDefs&)>& AddConstraints = {}) {
        auto* table = new TFKTable(&database, Name);
        database.AddTableData(table);
        TACRFieldDefs fields;
        AddFields(fields, Fields);
        TACRIndexDefs indexes;
        for (const auto& columns : PrimaryKey) AddIndexDef(indexes, "PK_" + Name, columns, true, true);
        for (const auto& [indexName, columns] : UniqueKeys) AddIndexDef(indexes, indexName, columns, true);
        TACRConstraintDefs constraints;
        if (AddConstraints) AddConstraints(constraints);
        TTestCursor creator(&session);
        table->CreateTable(creator, fields, indexes, constraints);
        for (std::int32_t i = 0; i < indexes.GetCount(); ++i)
            table->ConstraintManager->AddConstraintFromIndex(*table->IndexManager->IndexDefs.GetIndexDef(i));
        tables[Name] = table;
        return *table;
    }

    // Stores a record of int32 values through Cursor (fields not named stay null), after the
    // table's constraint check as an engine runs it.
    void Insert(TFKCursor& Cursor, const std::vector<std::pair<std::string, std::int32_t>>& Values) {
        TACRFieldDefs& fields = Cursor.FieldDefs;
        std::memset(Cursor.CurrentRecordBuffer, 0, static_cast<std::size_t>(Cursor.RecordBufferSize));
        for (std::int32_t i = 0; i < fields.GetCount(); ++i) SetNullFlag(true, i, Cursor.CurrentRecordBuffer);
        for (const auto& [name, value] : Values) {
            const std::int32_t no = fields.GetDefNumberByName(name);
            std::memcpy(Cursor.CurrentRecordBuffer + fields.GetDef(no)->MemoryOffset, &value, 4);
            SetNullFlag(false, no, Cursor.CurrentRecordBuffer);
        }
        Cursor.table.CheckConstraints(&Cursor, session.SessionId, Cursor.CurrentRecordBuffer, nullptr, true, {-1, 0},
                                      false);
        Cursor.table.InsertRecord(Cursor);
    }

    // The rows of a table as (field -> value or absent when null) maps, in slot order.
    std::vector<std::map<std::string, std::int32_t>> Rows(const std::string& Table) {
        TFKTable& table = *tables.at(Table);
        std::vector<std::map<std::string, std::int32_t>> rows;
        const TACRFieldDefs& fields = table.FieldManager->FieldDefs;
        for (const auto& [slot, bytes] : table.Records().rows) {
            std::map<std::string, std::int32_t> row;
            for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
                if (CheckNullFlag(i, bytes.data())) continue;
                std::int32_t value = 0;
                std::memcpy(&value, bytes.data() + fields.GetDef(i)->MemoryOffset, 4);
                row[fields.GetDef(i)->Name] = value;
            }
            rows.push_back(row);
        }
        return rows;
    }

    TTestDatabase database;
    TTestSession session{1};
    std::map<std::string, TFKTable*> tables;
    std::vector<std::string> log;

private:
    std::unique_ptr<TACRCursor> Open(TACRBaseSession& Session, const std::string& Name, const char* How) {
        log.push_back(std::string("open ") + Name + " " + How);
        auto it = tables.find(Name);
        if (it == tables.end()) {
            for (auto& [name, table] : tables)
                if (os::UpperCase(name) == os::UpperCase(Name)) it = tables.find(name);
        }
        if (it == tables.end()) throw EACRException(10154, "Table not found, table name = %s", {Name});
        auto cursor = std::make_unique<TFKCursor>(*it->second, &Session);
        cursor->log = &log;
        return cursor;
    }
};

}  // namespace fktest
