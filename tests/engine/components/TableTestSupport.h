// Helpers of the table component tests: tables made and filled through a local session of
// the process-wide in-memory database (so that the table component under test only reads
// them), and a table component that shows its protected key buffers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LocalEngineTestSupport.h"
#include "VODExcept.h"
#include "VODLocalEngine.h"
#include "VODMainTable.h"

namespace tabletest {

// A table component with its key buffers in view.
class TVisibleTable : public TACRTable {
public:
    explicit TVisibleTable(vcl::TComponent* AOwner) : TACRTable(AOwner) {}
    std::uint8_t* KeyBuffer(TACRKeyIndex Index) { return GetKeyBuffer(Index); }
    std::int32_t KeyBufferSize() const { return cursor_ ? cursor_->KeyRecordBufferSize : 0; }
};

// Creates table Name with Shape through Session (an in-memory table of that name is replaced).
inline void CreateTable(TACRLocalSession& Session, const std::string& Name, localtest::TableShape& Shape) {
    auto cursor = localtest::NewCursor(Session, Name);
    cursor->CreateTable(Shape.Fields, Shape.Indexes, Shape.Constraints);
    cursor->CloseTable();
}

// One value per table field: text, or null for "<null>".
using Row = std::vector<std::string>;

// Appends Rows to table Name through one cursor of Session, each value set by text.
inline void AppendRows(TACRLocalSession& Session, const std::string& Name, const std::vector<Row>& Rows) {
    auto cursor = localtest::NewCursor(Session, Name);
    TACRFieldDefs fields;
    TACRIndexDefs indexes;
    TACRConstraintDefs constraints;
    cursor->OpenTableByFieldDefs(fields, indexes, constraints);
    for (const Row& row : Rows) {
        localtest::RecordBuffer buffer(*cursor);
        cursor->InternalInitRecord(buffer.Get(), true);
        for (std::size_t i = 0; i < row.size(); ++i)
            if (row[i] != "<null>") localtest::SetText(*cursor, static_cast<std::int32_t>(i), row[i]);
        cursor->InternalInsert();
        cursor->InternalPost(true);
        ASSERT_EQ(cursor->PostResult, 0) << cursor->PostMessage;
    }
    cursor->CloseTable();
}

// Drops an in-memory table, whether or not it exists.
inline void DropTable(TACRLocalSession& Session, const std::string& Name) {
    auto cursor = localtest::NewCursor(Session, Name);
    try {
        cursor->DeleteTable(true);
    } catch (const EACRException&) {
    }
}

// The values of field FieldName of every record from the current one to the end, then back
// on the record the walk started from.
inline std::vector<std::string> ColumnFromHere(vcl::TDataSet& DataSet, const std::string& FieldName) {
    std::vector<std::string> values;
    const vcl::TBookmark start = DataSet.GetBookmark();
    for (; !DataSet.Eof(); DataSet.Next()) values.push_back(DataSet.FieldByName(FieldName)->AsString());
    if (!start.empty()) DataSet.GotoBookmark(start);
    return values;
}

// The values of field FieldName of every visible record, from the first.
inline std::vector<std::string> Column(vcl::TDataSet& DataSet, const std::string& FieldName) {
    DataSet.First();
    std::vector<std::string> values;
    for (; !DataSet.Eof(); DataSet.Next()) values.push_back(DataSet.FieldByName(FieldName)->AsString());
    return values;
}

using localtest::DatabaseErrorOf;

}  // namespace tabletest
