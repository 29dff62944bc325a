// Helpers of the engine dataset tests: a dataset component whose cursor is a local cursor on
// a table made beforehand, the tables themselves (in the process-wide in-memory database or
// in a disk database in a private folder), and filling them through the local cursor.
//
// TCursorDataSet stands in for the table component: its CreateHandle opens TableName of the
// database the dataset holds (selecting IndexName when set) and nothing more. A test may take
// the cursor away from an open dataset to reach the operations' "no cursor" checks, and must
// give it back before the dataset closes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LocalEngineTestSupport.h"
#include "VODExcept.h"
#include "VODLocalEngine.h"
#include "VODMainDataSet.h"
#include "VODMainDatabase.h"

namespace dstest {

class TCursorDataSet : public TACRDataSet {
public:
    explicit TCursorDataSet(vcl::TComponent* AOwner) : TACRDataSet(AOwner) {}

    std::string TableName;
    std::string IndexName;

    // The cursor of the open dataset, taken away (the dataset then behaves as one without a
    // cursor) and given back.
    TACRCursor* TakeCursor() {
        TACRCursor* cursor = cursor_;
        cursor_ = nullptr;
        return cursor;
    }
    void GiveCursor(TACRCursor* Cursor) { cursor_ = Cursor; }
    bool CursorPositioned() const { return cursorPositioned_; }
    bool RecordReady() const { return recordReady_; }
    std::uint8_t* KeyBuffer(TACRKeyIndex Index) const { return keyBuffers_[Index]; }
    const std::vector<std::uint16_t>& IndexFieldNumbers() const { return indexFields_; }
    std::int32_t KeyLength() const { return keyLength_; }

    // The protected hooks, for tests that call them directly.
    using TACRDataSet::AllocKeyBuffers;
    using TACRDataSet::AllocRecordBuffer;
    using TACRDataSet::ClearCalcFields;
    using TACRDataSet::FreeRecordBuffer;
    using TACRDataSet::GetBookmarkData;
    using TACRDataSet::GetBookmarkFlag;
    using TACRDataSet::GetRecNo;
    using TACRDataSet::GetRecord;
    using TACRDataSet::GetRecordCount;
    using TACRDataSet::GetRecordSize;
    using TACRDataSet::InitKeyBuffer;
    using TACRDataSet::InitRecord;
    using TACRDataSet::InternalFirst;
    using TACRDataSet::InternalGotoBookmark;
    using TACRDataSet::InternalInitRecord;
    using TACRDataSet::InternalLast;
    using TACRDataSet::InternalSetToRecord;
    using TACRDataSet::RecordDataLength;
    using TACRDataSet::SetBookmarkData;
    using TACRDataSet::SetBookmarkFlag;

protected:
    TACRCursor* CreateHandle() override {
        TACRLocalSession* session = GetDBHandle();
        if (!session) return nullptr;
        auto cursor = std::make_unique<TACRLocalCursor>();
        cursor->Session = session;
        cursor->TableName = TableName;
        cursor->InMemory = session->DatabaseName == "MEMORY";
        cursor->Temporary = session->DatabaseName == "TEMP";
        cursor->ReadOnly = GetReadOnly();
        cursor->RepairMode = GetRepairMode();
        TACRFieldDefs fields;
        TACRIndexDefs indexes;
        TACRConstraintDefs constraints;
        cursor->OpenTableByFieldDefs(fields, indexes, constraints);
        if (!IndexName.empty()) cursor->SetIndexName(IndexName);
        return cursor.release();
    }
};

// Creates table Name with Shape through a local session bound to DatabaseName ("MEMORY", or
// a disk database whose file is FileName), replacing an in-memory table of that name.
inline void CreateTable(TACRLocalSession& Session, const std::string& Name, localtest::TableShape& Shape) {
    auto cursor = localtest::NewCursor(Session, Name);
    cursor->CreateTable(Shape.Fields, Shape.Indexes, Shape.Constraints);
    cursor->CloseTable();
}

// Appends one record to table Name: Fill writes its fields into the cursor's current record
// buffer (table field numbers); answers the post result.
template <class Fill>
std::int32_t AppendRecord(TACRLocalSession& Session, const std::string& Name, Fill&& Write) {
    auto cursor = localtest::NewCursor(Session, Name);
    TACRFieldDefs fields;
    TACRIndexDefs indexes;
    TACRConstraintDefs constraints;
    cursor->OpenTableByFieldDefs(fields, indexes, constraints);
    localtest::RecordBuffer buffer(*cursor);
    cursor->InternalInitRecord(buffer.Get(), true);
    Write(*cursor);
    cursor->InternalInsert();
    cursor->InternalPost(true);
    return cursor->PostResult;
}

// Drops an in-memory table, whether or not it exists.
inline void DropTable(TACRLocalSession& Session, const std::string& Name) {
    auto cursor = localtest::NewCursor(Session, Name);
    try {
        cursor->DeleteTable(true);
    } catch (const EACRException&) {
    }
}

}  // namespace dstest
