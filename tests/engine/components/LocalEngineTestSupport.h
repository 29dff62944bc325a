// Helpers of the local engine tests: a private folder for database files, removed with
// everything in it at the end of a test, and the file names of the database objects in the
// registry, in list order.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DB.h"
#include "VODBaseEngineDatabase.h"
#include "VODComponentServices.h"
#include "VODLocalEngine.h"
#include "VODMainSession.h"
#include "VODMainTable.h"

namespace localtest {

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/vod_local_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made) path_ = made;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Frees, when it goes, the temporary databases that the default session made for datasets
// naming a database that no component declares ("MEMORY", or "TEMP" for a query's result
// tables). The session keeps them connected after their last dataset closes, so without this
// a later test of the same program that declares a component of that name is refused it. A
// fixture declares it as its first member, so that it goes after the fixture's datasets.
class TemporaryDatabasesGuard {
public:
    TemporaryDatabasesGuard() = default;
    ~TemporaryDatabasesGuard() {
        if (TACRSession* session = DefaultSession()) session->DropConnections();
    }
    TemporaryDatabasesGuard(const TemporaryDatabasesGuard&) = delete;
    TemporaryDatabasesGuard& operator=(const TemporaryDatabasesGuard&) = delete;
};

// Drops the named tables of the process-wide in-memory database, which outlives every test;
// a table already gone is no error.
inline void DropMemoryTables(const std::vector<std::string>& Names) {
    for (const std::string& name : Names) {
        TACRTable drop(nullptr);
        drop.SetDatabaseName("MEMORY");
        drop.SetTableName(name);
        try {
            drop.DeleteTable(true);
        } catch (const vcl::Exception&) {
        }
    }
}

inline std::vector<std::string> RegistryNames() {
    std::vector<std::string> names;
    TACRList* list = VODDBDataList().LockList();
    for (std::int32_t i = 0; i < list->Count(); ++i)
        names.push_back(static_cast<TACRDatabaseData*>(list->GetItem(i))->DatabaseFileName);
    VODDBDataList().UnlockList();
    return names;
}

// The definitions of a table: fields from (name, type, size) triples, indexes and
// constraints added by the tests.
struct TableShape {
    TACRFieldDefs Fields;
    TACRIndexDefs Indexes;
    TACRConstraintDefs Constraints;

    TableShape& Field(const std::string& Name, TACRAdvancedFieldType Type, std::int32_t Size = 0) {
        TACRFieldDef* def = Fields.AddCreated();
        def->Name = Name;
        def->SetFieldDefDataType(Type, Size);
        return *this;
    }
    // An index over Columns; a primary one brings its PRIMARY KEY constraint, as the
    // components' definition conversion does.
    TableShape& Index(const std::string& Name, const std::vector<std::string>& Columns, bool Unique = false,
                      bool Primary = false) {
        TACRIndexDef* def = Indexes.AddCreated();
        def->Name = Name;
        def->Unique = Unique || Primary;
        def->Primary = Primary;
        def->SetColumnCount(static_cast<std::int32_t>(Columns.size()));
        for (std::size_t i = 0; i < Columns.size(); ++i)
            def->GetIndexColumn(static_cast<std::int32_t>(i)).FieldName = Columns[i];
        if (Primary) {
            TACRConstraintDefPrimary* pk = Constraints.AddPK();
            pk->Name = Name;
            pk->Target.Name = Name;
            for (const std::string& column : Columns) pk->Columns.push_back({column, 0});
        }
        return *this;
    }
};

// A cursor of Session on TableName; in-memory and temporary as the database name says.
inline std::unique_ptr<TACRLocalCursor> NewCursor(TACRLocalSession& Session, const std::string& TableName) {
    auto cursor = std::make_unique<TACRLocalCursor>();
    cursor->Session = &Session;
    cursor->TableName = TableName;
    cursor->InMemory = Session.DatabaseName == "MEMORY";
    cursor->Temporary = Session.DatabaseName == "TEMP";
    return cursor;
}

// Owns a record buffer of a cursor and makes it the cursor's current one.
class RecordBuffer {
public:
    explicit RecordBuffer(TACRLocalCursor& Cursor) : cursor_(Cursor), buffer_(Cursor.AllocateRecordBuffer()) {
        Cursor.CurrentRecordBuffer = buffer_;
    }
    ~RecordBuffer() {
        if (cursor_.CurrentRecordBuffer == buffer_) cursor_.CurrentRecordBuffer = nullptr;
        cursor_.FreeRecordBuffer(buffer_);
    }
    RecordBuffer(const RecordBuffer&) = delete;
    RecordBuffer& operator=(const RecordBuffer&) = delete;
    std::uint8_t* Get() const { return buffer_; }

private:
    TACRLocalCursor& cursor_;
    std::uint8_t* buffer_;
};

// Field values of the current record buffer by table field number.
inline void SetInt(TACRLocalCursor& Cursor, std::int32_t FieldNo, std::int32_t Value) {
    TACRVariant v;
    v.SetDataAsSignedInt32(Value);
    Cursor.SetFieldValue(v, FieldNo, true, nullptr);
}
inline void SetText(TACRLocalCursor& Cursor, std::int32_t FieldNo, const std::string& Value) {
    TACRVariant v;
    v.SetDataAsString(Value);
    Cursor.SetFieldValue(v, FieldNo, true, nullptr);
}
inline std::string Text(TACRLocalCursor& Cursor, std::int32_t FieldNo) {
    TACRVariant v;
    Cursor.GetFieldValue(v, FieldNo, true, true);
    if (v.GetIsNull()) return "<null>";
    std::string text = v.GetDataAsString();
    // A BLOB value comes with its terminator counted in.
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// Inserts one record (defaults and autoinc applied) with the given texts in the named table
// fields; returns the post result code.
inline std::int32_t InsertRecord(TACRLocalCursor& Cursor, const std::vector<std::pair<std::int32_t, std::string>>& Texts) {
    RecordBuffer buffer(Cursor);
    Cursor.InternalInitRecord(buffer.Get(), true);
    for (const auto& [fieldNo, text] : Texts) SetText(Cursor, fieldNo, text);
    Cursor.InternalInsert();
    Cursor.InternalPost(true);
    return Cursor.PostResult;
}

// The message of the class library's database error that Body raises ("" and a test failure
// when it raises none).
template <class Body>
std::string DatabaseErrorOf(Body&& body) {
    try {
        body();
    } catch (const vcl::EDatabaseError& e) {
        return e.Message;
    }
    ADD_FAILURE() << "no EDatabaseError";
    return "";
}

// Every record of an open dataset from its first, in its current order, as one text each:
// the fields' display texts joined by `separator`, "<null>" for a null value.
inline std::vector<std::string> RecordTexts(vcl::TDataSet& dataSet, const std::string& separator = ":") {
    std::vector<std::string> rows;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
        std::string row;
        for (int i = 0; i < dataSet.FieldCount(); ++i) {
            vcl::TField* field = dataSet.Fields()[i];
            if (i > 0) row += separator;
            row += field->IsNull() ? std::string("<null>") : field->AsString();
        }
        rows.push_back(row);
    }
    return rows;
}

}  // namespace localtest
