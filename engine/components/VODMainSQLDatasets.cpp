// The table component behind the query operators' dataset interface.
//
// Field numbers: the operators count a table's fields as the table defines them, while the
// component counts the fields it shows, which a projection narrows and reorders. The
// adapter maps one to the other through the cursor's visible field definitions, whose
// FieldNoReference names the table field each shows.
#include "VODMainSQLDatasets.h"

#include <cstring>
#include <typeinfo>
#include <vector>

#include "Classes.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODCursor.h"
#include "VODExcept.h"
#include "VODExpressionNodes.h"
#include "VODExpressionObject.h"
#include "VODLocalEngine.h"
#include "VODMainDefs.h"
#include "VODMainSQLTableObjects.h"
#include "VODMainTable.h"
#include "VODMemory.h"
#include "VODRelationalAlgebra.h"
#include "VODTempEngine.h"

namespace {

// A record buffer of the local cursor holds the record's data, then its 6-byte ID, then
// the bookmark flag (the dataset's record buffers have the same layout).
constexpr std::int32_t kRecordIdSize = 6;

void FillList(vcl::TStringList& list, const std::vector<std::string>& items) {
    list.Clear();
    for (const std::string& item : items) list.Add(item);
}

class TACRTableAODataset : public TACRAODataset {
public:
    TACRTableAODataset() : table_(std::make_unique<TACRTable>(nullptr)) {}
    ~TACRTableAODataset() override {
        FreeAppendBuffer();
        ForgetWalk();
        FreeWalkBuffer();
        try {
            table_->Close();
        } catch (...) {
            // The component's own destructor releases what is left.
        }
    }

    bool IsQuery() const override { return false; }
    void SetDatabaseName(const std::string& name) override { table_->SetDatabaseName(name); }
    void SetSessionName(const std::string& name) override { table_->SetSessionName(name); }
    void SetInMemory(bool inMemory) override {
        table_->SetInMemory(inMemory);
        inMemory_ = inMemory;
    }
    void SetTableName(const std::string& name) override { table_->SetTableName(name); }
    void SetTemporary(bool temporary) override {
        table_->SetTemporary(temporary);
        temporary_ = temporary;
    }
    void SetRequestLive(bool) override {}
    void AssignParams(const vcl::TParams&) override {}
    std::string GetTableName() override { return table_->GetTableName(); }
    bool GetTableExists() override { return table_->GetTableExists(); }

    void ClearDefinitions() override {
        table_->FieldDefs().Clear();
        table_->AdvFieldDefs().Clear();
        table_->IndexDefs().Clear();
        table_->ForeignKeyDefs().Clear();
    }
    void AddFieldDef(const TACRAOFieldDesc& field) override {
        TACRAdvFieldDef* def = table_->AdvFieldDefs().AddFieldDef();
        def->Name = field.Name;
        def->DataType = field.DataType;
        def->Size = field.Size;
        def->BlobCompressionAlgorithm = static_cast<TCompressionAlgorithm>(field.BLOBCompressionAlgorithm);
        def->BlobCompressionMode = field.BLOBCompressionLevel;
        if (field.BLOBBlockSize > 0) def->BlobBlockSize = field.BLOBBlockSize;
    }
    void AddIndexDef(const std::string& name, const std::string& fields, const std::string& descFields,
                     const std::string& caseInsFields) override {
        vcl::TIndexDef* def = table_->IndexDefs().AddIndexDef();
        def->Name = name;
        def->Fields = fields;
        def->DescFields = descFields;
        def->CaseInsFields = caseInsFields;
    }
    std::int32_t GetIndexDefCount() override {
        if (TACRCursor* cursor = table_->GetCursor()) return cursor->IndexDefs.GetCount();
        return table_->IndexDefs().Count();
    }
    std::string GetIndexDefName(std::int32_t i) override {
        if (TACRCursor* cursor = table_->GetCursor()) return cursor->IndexDefs.GetIndexDef(i)->Name;
        return table_->IndexDefs().Items(i)->Name;
    }
    // A named result (SELECT ... INTO) replaces a table of that name: the old one is
    // deleted first, since creating a table never overwrites one.
    void CreateTable() override {
        ForgetVisibleNumbers();
        ForgetWalk();
        if (!temporary_ && table_->GetTableExists()) table_->DeleteTable(true);
        table_->CreateTable();
    }

    void Open() override {
        ForgetVisibleNumbers();
        ForgetWalk();
        ForgetCursorInserts();
        table_->Open();
    }
    void Close() override {
        ForgetVisibleNumbers();
        ForgetWalk();
        ForgetCursorInserts();
        appending_ = false;
        appendedDirectly_ = false;
        FreeAppendBuffer();
        table_->Close();
    }
    void First() override {
        appendedDirectly_ = false;
        StopWalk();
        table_->First();
    }
    void Next() override {
        if (walking_ || CanWalk()) {
            Walk();
            return;
        }
        Settle();
        table_->Next();
    }
    bool Eof() override {
        if (walking_) return walkEof_;
        Settle();
        return table_->Eof();
    }
    std::int64_t GetRecordCount() override { return table_->RecordCount(); }
    void SetRecNo(std::int64_t recNo) override {
        appendedDirectly_ = false;
        StopWalk();
        table_->SetRecNo(static_cast<int>(recNo));
    }

    std::int32_t GetFieldCount() override { return Cursor().VisibleFieldDefs.GetCount(); }
    TACRAOFieldDesc GetFieldDesc(std::int32_t fieldNo) override {
        return VODAOFieldDescOf(*Cursor().VisibleFieldDefs.GetDef(fieldNo));
    }
    void GetFieldValue(TACRVariant& value, std::int32_t fieldNo, bool copy) override {
        if (walking_) {
            TACRCursor& cursor = Cursor();
            cursor.CurrentRecordBuffer = walkBuffer_;
            cursor.GetFieldValue(value, VisibleNumber(fieldNo), false, copy);
            return;
        }
        Settle();
        table_->GetFieldValue(value, VisibleNumber(fieldNo), copy);
    }
    void SetFieldValue(const TACRVariant& value, std::int32_t fieldNo) override {
        if (appending_) {
            Cursor().SetFieldValue(value, VisibleNumber(fieldNo), false, appendBuffer_);
            return;
        }
        table_->SetFieldValue(value, VisibleNumber(fieldNo));
    }
    // A temporary result table is filled straight through its cursor, every row built in one
    // reused record buffer: the dataset's insert state, record buffers and events do nothing
    // for a table no one shows or watches while it is filled. A table with BLOB fields (whose
    // values go through BLOB streams) or with insert events is filled through the dataset.
    // The dataset learns of the rows when it next moves; until then every other use first
    // stands it on the last row, where an insert through the dataset would have left it.
    void Insert() override {
        if (walking_) SettleWalk();
        if (!CanAppendDirectly()) {
            Settle();
            table_->Insert();
            return;
        }
        TACRCursor& cursor = Cursor();
        SizeAppendBuffer(cursor);
        cursor.InternalInitRecord(appendBuffer_, false);
        cursor.InternalInsert();
        appending_ = true;
    }
    void Post() override {
        if (insertingThroughCursor_) {
            PostThroughCursor();
            return;
        }
        if (!appending_) {
            AsEngineError([&] { table_->Post(); });
            return;
        }
        appending_ = false;
        auto& cursor = static_cast<TACRLocalCursor&>(Cursor());
        cursor.CurrentRecordBuffer = appendBuffer_;
        cursor.OldRecordBuffer = nullptr;
        try {
            cursor.InternalPost(true);
        } catch (const EACRException& e) {
            throw EACRException(e.NativeError, std::string(ErrorAErrorInsertingRecord) + e.Message);
        } catch (const std::exception& e) {
            vcl::DatabaseError(std::string(ErrorAErrorInsertingRecord) + e.what());
        }
        if (cursor.PostResult != 0) {
            if (cursor.PostNativeError != 0) throw EACRException(cursor.PostNativeError, cursor.PostMessage);
            vcl::DatabaseError(cursor.PostMessage);
        }
        appendedDirectly_ = true;
    }
    void Cancel() override {
        if (insertingThroughCursor_) {
            CancelThroughCursor();
            return;
        }
        if (appending_) {
            appending_ = false;
            return;
        }
        table_->Cancel();
    }

    void SetIndexName(const std::string& name) override {
        Settle();
        table_->SetIndexName(name);
    }
    std::string GetIndexName() override { return table_->GetIndexName(); }
    std::string FindIndex(const std::string& fields, const std::string& descFields,
                          const std::string& caseInsFields) override {
        TACRResultIndexLists lists;
        ConvertIndexFieldNamesToLists(fields, descFields, caseInsFields, lists);
        vcl::TStringList names, directions, cases;
        FillList(names, lists.Names);
        FillList(directions, lists.Directions);
        FillList(cases, lists.CaseModes);
        return table_->FindIndex(names, directions, cases);
    }
    void ApplyProjection(const std::vector<std::string>& fields, const std::vector<std::string>& names) override {
        Settle();
        ForgetVisibleNumbers();
        // The shown fields change: whether a walk may read them is asked again.
        walkCursor_ = nullptr;
        vcl::TStringList fieldList, nameList;
        FillList(fieldList, fields);
        FillList(nameList, names);
        table_->ApplyProjection(fieldList, nameList);
    }
    // A new filter changes what the table shows: a walk under the old one is left where it
    // began, and the next First reads under the new one.
    void SetSQLFilter(TACRSQLExpression* filter) override {
        StopWalk();
        table_->SetSQLFilter(filter);
    }
    TACRSQLExpression* GetSQLFilter() override {
        TACRCursor* cursor = table_->GetCursor();
        return cursor ? dynamic_cast<TACRSQLExpression*>(cursor->SQLFilterExpression) : nullptr;
    }
    TACRSQLExpression* DetachSQLFilter() override {
        StopWalk();
        TACRSQLExpression* filter = GetSQLFilter();
        if (filter) table_->GetCursor()->SQLFilterExpression = nullptr;
        return filter;
    }
    TACRCursor* GetCursor() override { return table_->GetCursor(); }
    void LockTable() override { table_->LockTable(); }
    void UnlockTable() override { table_->UnlockTable(); }

    // ---- Reading a result while it is made ----

    // Only a temporary result on disk, opened and not yet filled, is read from a stream: its
    // record IDs are the rows' places, which a later filling gives the rows again.
    bool StreamRows(TACRAORowStream* stream) override {
        auto* cursor = dynamic_cast<TACRLocalCursor*>(table_->GetCursor());
        if (!stream || !cursor || !temporary_ || inMemory_ || appending_ || !cursor->IsTemporaryTable() ||
            cursor->GetRecordCount() != 0)
            return false;
        StopWalk();
        cursor->StreamRowsFrom(*stream);
        return true;
    }

    // A walk holds its row in its own buffer, in the cursor's layout, until its next step.
    const std::uint8_t* CurrentRecord(std::int32_t fieldNo, TACRCursor*& cursor, std::int32_t& visibleNo) override {
        if (!walking_ || walkEof_ || !walkBuffer_) return nullptr;
        cursor = &Cursor();
        visibleNo = VisibleNumber(fieldNo);
        return walkBuffer_;
    }
    const std::uint8_t* CurrentRow(TACRCursor*& cursor) override {
        if (!walking_ || walkEof_ || !walkBuffer_) return nullptr;
        cursor = table_->GetCursor();
        return cursor ? walkBuffer_ : nullptr;
    }

    // ---- Ordering a filled result ----

    bool CanSortRecords() override { return temporary_ && !inMemory_; }
    // The order is described as the index the table would be given; the temporary table
    // data sorts its records by that description.
    void SortRecords(const std::string& fields, const std::string& descFields,
                     const std::string& caseInsFields) override {
        auto* cursor = dynamic_cast<TACRLocalCursor*>(table_->GetCursor());
        auto* data = cursor ? dynamic_cast<TACRTemporaryTableData*>(cursor->TableData) : nullptr;
        if (!data) throw EACRException(11300, ErrorLNilPointerOccured);
        TACRIndexDef order;
        FillVODIndexDef(order, "ORDER", fields, vcl::TIndexOptions(), caseInsFields, descFields, table_->FieldDefs(),
                        table_->AdvFieldDefs());
        data->SortRecords(order);
        appendedDirectly_ = false;
        table_->First();
    }

    // ---- Set operations and grouping ----

    void Prior() override {
        Settle();
        table_->Prior();
    }
    // The lookup key takes each value into its field (a NULL leaves the field empty, which
    // the index matches with NULL), then the table searches its current index.
    bool GotoKeyValues(const std::vector<std::int32_t>& fieldNos, const std::vector<const TACRVariant*>& values) override {
        if (fieldNos.size() != values.size())
            throw EACRException(10338, ErrorLErrorDifferentListsLength,
                                {static_cast<std::int32_t>(fieldNos.size()), static_cast<std::int32_t>(values.size())});
        Settle();
        table_->SetKey();
        try {
            for (std::size_t k = 0; k < fieldNos.size(); ++k)
                if (!values[k]->GetIsNull()) table_->SetFieldValue(*values[k], VisibleNumber(fieldNos[k]));
        } catch (...) {
            table_->Cancel();
            throw;
        }
        return table_->GotoKey();
    }

    // ---- Editing for INSERT, UPDATE and DELETE ----

    // A field object reads the component's own record: whoever holds one reads the rows as
    // the component moves, so its walk goes through the component from now on.
    vcl::TField* FindField(const std::string& name) override {
        Settle();
        walkOff_ = true;
        return table_->FindField(name);
    }
    vcl::TField* GetField(std::int32_t i) override {
        Settle();
        walkOff_ = true;
        if (i < 0 || i >= table_->FieldCount())
            throw EACRException(10307, ErrorLInvalidFieldNumberFieldNo, {i, table_->FieldCount()});
        return table_->Fields()[i];
    }
    void Edit() override {
        Settle();
        AsEngineError([&] { table_->Edit(); });
    }
    void Delete() override {
        Settle();
        AsEngineError([&] { table_->Delete(); });
    }
    // A bookmark of this dataset is the record's ID.
    bool GotoRecordID(const TACRRecordID& recordID) override {
        Settle();
        vcl::TBookmark bookmark(sizeof(TACRRecordID));
        std::memcpy(bookmark.data(), &recordID, sizeof(TACRRecordID));
        if (!table_->BookmarkValid(bookmark)) return false;
        table_->GotoBookmark(bookmark);
        return true;
    }
    std::uint8_t* GetActiveRecordBuffer() override {
        Settle();
        walkOff_ = true;
        return reinterpret_cast<std::uint8_t*>(table_->GetActiveRecordBuffer());
    }
    bool IsBeforeUpdateRecordAssigned() override { return table_->IsBeforeUpdateRecordAssigned(); }
    bool IsAfterUpdateRecordAssigned() override { return table_->IsAfterUpdateRecordAssigned(); }
    bool IsBeforeDeleteRecordAssigned() override { return table_->IsBeforeDeleteRecordAssigned(); }
    bool IsAfterDeleteRecordAssigned() override { return table_->IsAfterDeleteRecordAssigned(); }
    // A sender that is no engine dataset cannot be named in the events; the table names itself.
    void SetEventSender(vcl::TDataSet* sender) override {
        table_->SetEventSender(dynamic_cast<TACRDataSet*>(sender));
    }
    void UpdateVisibleRecords(const std::vector<std::string>& fieldNames,
                              const std::vector<TACRVariant*>& values) override {
        Settle();
        vcl::TStringList names;
        FillList(names, fieldNames);
        table_->UpdateVisibleRecords(names, values, false);
    }
    void DeleteVisibleRecords() override {
        Settle();
        table_->DeleteVisibleRecords(false);
    }

    // ---- Inserting a row through the cursor ----

    // The record is begun as the component's Insert begins it (InitRecord, then the cursor's
    // InternalInsert) in the append buffer; the component itself stays in browse state.
    std::uint8_t* InsertThroughCursor(TACRCursor*& cursor) override {
        TACRLocalCursor* local = CursorForInserts();
        if (!local) return nullptr;
        SizeAppendBuffer(*local);
        local->InternalInitRecord(appendBuffer_, true);
        const TACRRecordID none{-1, 0xFFFF};
        const std::int32_t dataLength = local->KeyRecordBufferSize - kRecordIdSize;
        std::memcpy(appendBuffer_ + dataLength, &none, kRecordIdSize);
        appendBuffer_[dataLength + kRecordIdSize] = abfInserted;
        local->InternalInsert();
        componentBuffer_ = local->CurrentRecordBuffer;
        insertingThroughCursor_ = true;
        cursor = local;
        return appendBuffer_;
    }

private:
    // Runs a record change of the table component: a refusal by the engine (a key
    // violation, say) reaches the statement as the engine's exception with its native code,
    // not as the component's database error.
    template <class Change>
    void AsEngineError(Change&& change) {
        table_->ForgetLastChangeNativeError();
        try {
            change();
        } catch (const vcl::EDatabaseError& e) {
            const std::int32_t native = table_->LastChangeNativeError();
            if (native == 0) throw;
            throw EACRException(native, e.Message);
        }
    }

    TACRCursor& Cursor() {
        TACRCursor* cursor = table_->GetCursor();
        if (!cursor) throw EACRException(10315, ErrorLNilPointerOccured);
        return *cursor;
    }
    // The first shown field that holds table field `fieldNo` (10307 when none does). Rows
    // are read and written field by field, so the answer found for each field is kept and
    // tried first next time. The shown fields change only when the table is opened, closed,
    // created or projected, which forget the kept answers; a kept answer is moreover taken
    // only for the same cursor and while its field still holds `fieldNo`.
    std::int32_t VisibleNumber(std::int32_t fieldNo) {
        TACRCursor& cursor = Cursor();
        TACRFieldDefs& visible = cursor.VisibleFieldDefs;
        const std::int32_t count = visible.GetCount();
        if (&cursor != visibleCursor_) {
            visibleCursor_ = &cursor;
            visibleNumbers_.clear();
        }
        const auto slot = static_cast<std::size_t>(fieldNo);
        if (fieldNo >= 0 && slot < visibleNumbers_.size()) {
            const std::int32_t kept = visibleNumbers_[slot];
            if (kept >= 0 && kept < count && visible.GetDef(kept)->FieldNoReference == fieldNo) return kept;
        }
        for (std::int32_t i = 0; i < count; ++i)
            if (visible.GetDef(i)->FieldNoReference == fieldNo) {
                if (slot >= visibleNumbers_.size()) visibleNumbers_.resize(slot + 1, -1);
                visibleNumbers_[slot] = i;
                return i;
            }
        throw EACRException(10307, ErrorLInvalidFieldNumberFieldNo, {fieldNo, count});
    }
    // Called whenever the table opens, closes or is made: its cursor may be another then.
    void ForgetVisibleNumbers() {
        visibleNumbers_.clear();
        visibleCursor_ = nullptr;
        castCursor_ = nullptr;
        localCursor_ = nullptr;
    }

    // Posts the record begun by InsertThroughCursor as the component's InternalPost posts an
    // insert without record events, and reports a refusal as Post does through the component
    // (AsEngineError): with the engine's native code when there is one. A refused record
    // stays begun, as a refused Post leaves the insert state, until Cancel.
    void PostThroughCursor() {
        auto& cursor = static_cast<TACRLocalCursor&>(Cursor());
        cursor.CurrentRecordBuffer = appendBuffer_;
        cursor.OldRecordBuffer = nullptr;
        bool refused = false;
        std::int32_t native = 0;
        std::string message;
        try {
            cursor.InternalPost(true);
        } catch (const std::exception& e) {
            refused = true;
            const auto* engine = dynamic_cast<const EACRException*>(&e);
            native = engine ? engine->NativeError : 0;
            message = std::string(ErrorAErrorInsertingRecord) + e.what();
        }
        if (!refused && cursor.PostResult != 0) {
            refused = true;
            native = cursor.PostNativeError;
            message = cursor.PostMessage;
        }
        cursor.OldRecordBuffer = nullptr;
        cursor.CurrentRecordBuffer = componentBuffer_;
        if (refused) {
            if (native != 0) throw EACRException(native, message);
            vcl::DatabaseError(message);
        }
        insertingThroughCursor_ = false;
        insertedThroughCursor_ = true;
    }
    // Gives the begun record up as the component's InternalCancel gives up an insert.
    void CancelThroughCursor() {
        insertingThroughCursor_ = false;
        insertedThroughCursor_ = true;
        TACRCursor& cursor = Cursor();
        cursor.OldRecordBuffer = nullptr;
        cursor.CurrentRecordBuffer = appendBuffer_;
        try {
            cursor.InternalCancel(true);
        } catch (...) {
            cursor.CurrentRecordBuffer = componentBuffer_;
            throw;
        }
        cursor.CurrentRecordBuffer = componentBuffer_;
    }
    // The local cursor when a record may be inserted through it (see InsertThroughCursor):
    // the component idle in browse state and free to change the table, and no event that
    // its insert would fire assigned. What depends on the open table alone is found once
    // per cursor.
    TACRLocalCursor* CursorForInserts() {
        if (temporary_ || walking_ || appending_ || appendedDirectly_ || insertingThroughCursor_ ||
            table_->State() != vcl::dsBrowse || !table_->CanModify() || table_->IsBeforeInsertRecordAssigned() ||
            table_->IsAfterInsertRecordAssigned())
            return nullptr;
        const vcl::TDataSet& events = *table_;
        if (events.BeforeInsert || events.AfterInsert || events.OnNewRecord || events.BeforePost || events.AfterPost ||
            events.OnPostError || events.BeforeCancel || events.AfterCancel || events.BeforeScroll ||
            events.AfterScroll || events.OnCalcFields)
            return nullptr;
        TACRCursor* current = table_->GetCursor();
        if (current != insertCursor_) {
            insertCursor_ = current;
            insertLocal_ = InsertableLocalCursor(current);
        }
        return insertLocal_;
    }
    // The part of CursorForInserts that stays while the table is open: a table (no
    // temporary result) of the local cursor itself without BLOB fields, calculated fields or
    // a master table, whose fields have no OnValidate or OnChange event, and whose fields'
    // engine types are the ones the component converts its field values by.
    TACRLocalCursor* InsertableLocalCursor(TACRCursor* current) {
        if (!current || typeid(*current) != typeid(TACRLocalCursor)) return nullptr;
        auto* local = static_cast<TACRLocalCursor*>(current);
        if (!local->TableData || local->TableData->IsTemporaryTable || local->TableData->HasBLOBFields ||
            table_->CalcFieldsSize() != 0 || !table_->GetMasterFields().empty())
            return nullptr;
        for (std::int32_t i = 0; i < table_->FieldCount(); ++i) {
            const vcl::TField* field = table_->Fields()[i];
            if (field->OnValidate || field->OnChange || field->FieldKind() != vcl::fkData) return nullptr;
        }
        TACRAdvFieldDefs& advanced = table_->AdvFieldDefs();
        const std::int32_t count = local->VisibleFieldDefs.GetCount();
        for (std::int32_t i = 0; i < count; ++i) {
            const TACRAdvancedFieldType engineType = local->VisibleFieldDefs.GetDef(i)->AdvancedFieldType;
            if (i < advanced.GetCount() && advanced.GetDef(i)->DataType != engineType) return nullptr;
        }
        return local;
    }
    // Called when the table opens or closes: the cursor and what it allowed go. A record
    // still begun is dropped with the table; the cursor no longer names its buffer.
    void ForgetCursorInserts() {
        if (insertingThroughCursor_)
            if (TACRCursor* cursor = table_->GetCursor()) cursor->CurrentRecordBuffer = componentBuffer_;
        insertingThroughCursor_ = false;
        insertedThroughCursor_ = false;
        insertCursor_ = nullptr;
        insertLocal_ = nullptr;
        componentBuffer_ = nullptr;
    }

    void SizeAppendBuffer(const TACRCursor& cursor) {
        if (appendBuffer_ && appendBufferSize_ == cursor.RecordBufferSize) return;
        FreeAppendBuffer();
        appendBuffer_ = static_cast<std::uint8_t*>(MemoryManager.AllocMem(cursor.RecordBufferSize));
        appendBufferSize_ = cursor.RecordBufferSize;
    }

    // A temporary table of the local engine without BLOB fields and without insert events.
    bool CanAppendDirectly() {
        if (!temporary_ || table_->IsBeforeInsertRecordAssigned() || table_->IsAfterInsertRecordAssigned())
            return false;
        // The cursor's class is asked once per cursor: rows are appended one by one.
        TACRCursor* current = table_->GetCursor();
        if (current != castCursor_) {
            castCursor_ = current;
            localCursor_ = dynamic_cast<TACRLocalCursor*>(current);
        }
        TACRLocalCursor* cursor = localCursor_;
        return cursor && cursor->TableData && cursor->TableData->IsTemporaryTable && !cursor->TableData->HasBLOBFields;
    }

    // After rows appended straight through the cursor: the dataset stands on the last row.
    // After rows inserted through the cursor into a table the component's buffers may show
    // records the cursor has left: it stands on the first row.
    void Settle() {
        if (walking_) SettleWalk();
        if (insertedThroughCursor_) {
            insertedThroughCursor_ = false;
            table_->First();
        }
        if (!appendedDirectly_) return;
        appendedDirectly_ = false;
        table_->Last();
    }

    // A read-only walk forward steps the cursor itself, into a record buffer of its own: the
    // component's record buffers, calculated fields and scroll events do nothing for a table
    // the operators only read field by field. It is taken only for a table in browse state
    // without BLOB fields, calculated fields or scroll events, and never again (until the
    // table closes) once the component's own record was asked for. The component learns
    // where the walk stands when it is next used otherwise (SettleWalk).
    bool CanWalk() {
        if (walkOff_ || appending_ || appendedDirectly_ || !table_->Active() || table_->State() != vcl::dsBrowse ||
            table_->Eof() || table_->CalcFieldsSize() != 0 || table_->BeforeScroll || table_->AfterScroll ||
            table_->OnCalcFields)
            return false;
        TACRCursor& cursor = Cursor();
        if (walkCursor_ != &cursor) {
            walkCursor_ = &cursor;
            walkable_ = true;
            for (std::int32_t i = 0; i < cursor.VisibleFieldDefs.GetCount(); ++i)
                if (IsBLOBFieldType(cursor.VisibleFieldDefs.GetDef(i)->AdvancedFieldType)) walkable_ = false;
        }
        if (!walkable_) return false;
        TACRRecordID id{-1, 0};
        table_->GetCurrentRecordID(id);
        if (id.PageNo < 0) return false;
        if (!walkBuffer_ || walkBufferSize_ != cursor.RecordBufferSize) {
            FreeWalkBuffer();
            walkBuffer_ = static_cast<std::uint8_t*>(MemoryManager.AllocMem(cursor.RecordBufferSize));
            walkBufferSize_ = cursor.RecordBufferSize;
        }
        std::memcpy(walkBuffer_, table_->GetActiveRecordBuffer(), static_cast<std::size_t>(walkBufferSize_));
        cursor.CurrentRecordId = id;
        cursor.IsBOF = false;
        cursor.IsEOF = false;
        walking_ = true;
        walkEof_ = false;
        return true;
    }
    void Walk() {
        if (walkEof_) return;
        TACRCursor& cursor = Cursor();
        cursor.CurrentRecordBuffer = walkBuffer_;
        const std::uint8_t result = cursor.GetRecordBuffer(grmNext);
        if (result == 0) return;
        if (result == 2) {
            walkEof_ = true;
            return;
        }
        if (result == 1) return;
        throw EACRException(10026, ErrorLCannotRetreiveRecord);
    }
    // Stands the component on the record the walk stands on (past the last one at its end).
    void SettleWalk() {
        const TACRRecordID id = Cursor().CurrentRecordId;
        const bool atEnd = walkEof_;
        StopWalk();
        vcl::TBookmark bookmark(sizeof(TACRRecordID));
        std::memcpy(bookmark.data(), &id, sizeof(TACRRecordID));
        table_->GotoBookmark(bookmark);
        if (atEnd) table_->Next();
    }
    // Ends a walk without moving the component: the cursor reads into the component's own
    // buffers again, and the component's next read stands it where the component stands.
    void StopWalk() {
        if (!walking_) return;
        walking_ = false;
        walkEof_ = false;
        if (TACRCursor* cursor = table_->GetCursor())
            cursor->CurrentRecordBuffer = reinterpret_cast<std::uint8_t*>(table_->GetActiveRecordBuffer());
    }
    void ForgetWalk() {
        StopWalk();
        walkOff_ = false;
        walkCursor_ = nullptr;
    }
    void FreeWalkBuffer() {
        if (walkBuffer_) MemoryManager.FreeAndNilMem(walkBuffer_);
        walkBufferSize_ = 0;
    }
    void FreeAppendBuffer() {
        if (appendBuffer_) MemoryManager.FreeAndNilMem(appendBuffer_);
    }

    std::unique_ptr<TACRTable> table_;
    bool temporary_ = false;
    bool inMemory_ = false;
    // The row being appended straight through the cursor (see Insert).
    bool appending_ = false;
    bool appendedDirectly_ = false;
    std::uint8_t* appendBuffer_ = nullptr;
    std::int32_t appendBufferSize_ = 0;
    // The walk that steps the cursor directly (see CanWalk).
    bool walking_ = false;
    bool walkEof_ = false;
    bool walkOff_ = false;
    bool walkable_ = false;
    const TACRCursor* walkCursor_ = nullptr;
    std::uint8_t* walkBuffer_ = nullptr;
    std::int32_t walkBufferSize_ = 0;
    // The record begun by InsertThroughCursor, in appendBuffer_, and whether rows were
    // inserted so since the component last moved (see Settle).
    bool insertingThroughCursor_ = false;
    bool insertedThroughCursor_ = false;
    // The cursor's record buffer of the component while a record is inserted through it.
    std::uint8_t* componentBuffer_ = nullptr;
    // CursorForInserts' answer for insertCursor_ (null: none may be inserted through).
    const TACRCursor* insertCursor_ = nullptr;
    TACRLocalCursor* insertLocal_ = nullptr;
    // VisibleNumber's answers by table field number (-1 unknown), for visibleCursor_.
    std::vector<std::int32_t> visibleNumbers_;
    const TACRCursor* visibleCursor_ = nullptr;
    // CanAppendDirectly's cast of castCursor_.
    const TACRCursor* castCursor_ = nullptr;
    TACRLocalCursor* localCursor_ = nullptr;

public:
    // ---- Added for the join: the open table's index columns and the current record's ID ----
    void GetIndexDefFields(std::int32_t i, std::string& fields, std::string& caseInsFields,
                           bool& caseInsensitive) override {
        caseInsensitive = false;
        VODAOIndexColumnsOf(Cursor().IndexDefs.GetIndexDef(i), fields, caseInsFields);
    }
    TACRRecordID GetRecordID() override {
        if (walking_) return Cursor().CurrentRecordId;
        Settle();
        TACRRecordID id{-1, 0};
        table_->GetCurrentRecordID(id);
        return id;
    }
};

class TACRComponentsAODatasetFactory : public TACRAODatasetFactory {
public:
    std::unique_ptr<TACRAODataset> CreateTable() override { return VODNewTableAODataset(); }
    std::unique_ptr<TACRAODataset> CreateQuery(const std::string& sqlText) override {
        return VODNewQueryAODataset(sqlText);
    }
};

}  // namespace

std::unique_ptr<TACRAODataset> VODNewTableAODataset() { return std::make_unique<TACRTableAODataset>(); }

TACRAOFieldDesc VODAOFieldDescOf(const TACRFieldDef& def) {
    TACRAOFieldDesc field;
    field.Name = def.Name;
    field.DataType = def.AdvancedFieldType;
    field.Size = def.Size;
    field.BLOBCompressionAlgorithm = static_cast<std::uint8_t>(def.BLOBCompressionAlgorithm);
    field.BLOBCompressionLevel = def.BLOBCompressionMode;
    field.BLOBBlockSize = def.BLOBBlockSize;
    return field;
}

void VODAOIndexColumnsOf(const TACRIndexDef* def, std::string& fields, std::string& caseInsFields) {
    fields.clear();
    caseInsFields.clear();
    if (!def) return;
    for (std::int32_t c = 0; c < def->GetColumnCount(); ++c) {
        const TACRIndexColumn& column = def->GetIndexColumn(c);
        fields += (c ? ";" : "") + column.FieldName;
        if (column.CaseInsensitive) caseInsFields += (caseInsFields.empty() ? "" : ";") + column.FieldName;
    }
}

void VODInstallSQLServices() {
    static TACRComponentsAODatasetFactory factory;
    if (!GetAODatasetFactory()) SetAODatasetFactory(&factory);
    if (!GetExpressionServices()) SetExpressionServices(&VODComponentExpressionServices());
    VODInstallSQLTableObjects();
}
