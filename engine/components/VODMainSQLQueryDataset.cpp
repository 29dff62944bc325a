// The query component behind the SQL engine: a sub-query in FROM as an operator dataset,
// and the expression services (scalar, IN and EXISTS sub-queries, the table LASTAUTOINC
// reads) that expression nodes reach through TACRExpressionServices.
//
// Field numbers: an operator numbers a sub-query's columns as they were when it opened. A
// scan served from the sub-query may narrow and rename its columns afterwards (a
// projection reopens the query on the same cursor), so the adapter remembers, per column
// at opening, the cursor field it showed, and finds that field among the columns shown now.
//
// Sub-queries of expressions are prepared when the node is built and run once, when the
// node first needs the result type or value; the query then stays open for the node's
// IN searches until the node frees it.
#include <memory>
#include <string>
#include <vector>

#include "VODConst.h"
#include "VODCursor.h"
#include "VODExcept.h"
#include "VODExpressionNodes.h"
#include "VODExpressionObject.h"
#include "VODMainQuery.h"
#include "VODMainSQLDatasets.h"
#include "VODMainTable.h"

namespace {

[[noreturn]] void RefuseForQuery() { throw EACRException(11300, ErrorLNilPointerOccured); }

class TACRQueryAODataset : public TACRAODataset {
public:
    explicit TACRQueryAODataset(const std::string& sqlText) : query_(std::make_unique<TACRQuery>(nullptr)) {
        query_->SQL().SetText(sqlText);
    }
    ~TACRQueryAODataset() override {
        try {
            query_->Close();
        } catch (...) {
            // The component's own destructor releases what is left.
        }
    }

    bool IsQuery() const override { return true; }
    void SetDatabaseName(const std::string& name) override { query_->SetDatabaseName(name); }
    void SetSessionName(const std::string& name) override { query_->SetSessionName(name); }
    void SetInMemory(bool inMemory) override {
        // SetInMemory(false) would keep the name "MEMORY" a true value set before.
        if (inMemory) query_->SetInMemory(true);
    }
    void SetTableName(const std::string&) override { RefuseForQuery(); }
    void SetTemporary(bool) override { RefuseForQuery(); }
    void SetRequestLive(bool live) override { query_->SetRequestLive(live); }
    void AssignParams(const vcl::TParams& params) override { query_->Params().Assign(&params); }
    std::string GetTableName() override { return std::string(); }
    bool GetTableExists() override { return false; }

    void ClearDefinitions() override { RefuseForQuery(); }
    void AddFieldDef(const TACRAOFieldDesc&) override { RefuseForQuery(); }
    void AddIndexDef(const std::string&, const std::string&, const std::string&, const std::string&) override {
        RefuseForQuery();
    }
    std::int32_t GetIndexDefCount() override {
        TACRCursor* cursor = query_->GetCursor();
        return cursor ? cursor->GetIndexDefs().GetCount() : 0;
    }
    std::string GetIndexDefName(std::int32_t i) override { return Cursor().GetIndexDefs().GetIndexDef(i)->Name; }
    void CreateTable() override { RefuseForQuery(); }

    void Open() override {
        query_->Open();
        const TACRFieldDefs& visible = Cursor().VisibleFieldDefs;
        openedFields_.clear();
        for (std::int32_t i = 0; i < visible.GetCount(); ++i) openedFields_.push_back(visible.GetDef(i)->FieldNoReference);
    }
    void Close() override { query_->Close(); }
    void First() override { query_->First(); }
    void Next() override { query_->Next(); }
    bool Eof() override { return query_->Eof(); }
    std::int64_t GetRecordCount() override { return query_->RecordCount(); }
    void SetRecNo(std::int64_t recNo) override { query_->SetRecNo(static_cast<int>(recNo)); }

    std::int32_t GetFieldCount() override { return Cursor().VisibleFieldDefs.GetCount(); }
    TACRAOFieldDesc GetFieldDesc(std::int32_t fieldNo) override {
        return VODAOFieldDescOf(*Cursor().VisibleFieldDefs.GetDef(fieldNo));
    }
    void GetFieldValue(TACRVariant& value, std::int32_t fieldNo, bool copy) override {
        query_->GetFieldValue(value, ShownNumber(fieldNo), copy);
    }
    void SetFieldValue(const TACRVariant& value, std::int32_t fieldNo) override {
        query_->SetFieldValue(value, ShownNumber(fieldNo));
    }
    void Insert() override { query_->Insert(); }
    void Post() override { query_->Post(); }
    void Cancel() override { query_->Cancel(); }

    void SetIndexName(const std::string&) override { RefuseForQuery(); }
    std::string GetIndexName() override {
        TACRCursor* cursor = query_->GetCursor();
        return cursor ? cursor->IndexName : std::string();
    }
    std::string FindIndex(const std::string&, const std::string&, const std::string&) override {
        return std::string();
    }
    void ApplyProjection(const std::vector<std::string>& fields, const std::vector<std::string>& names) override {
        vcl::TStringList fieldList, nameList;
        for (const std::string& field : fields) fieldList.Add(field);
        for (const std::string& name : names) nameList.Add(name);
        query_->ApplyProjection(fieldList, nameList);
    }
    void SetSQLFilter(TACRSQLExpression* filter) override { query_->SetSQLFilter(filter); }
    TACRSQLExpression* GetSQLFilter() override {
        TACRCursor* cursor = query_->GetCursor();
        return cursor ? dynamic_cast<TACRSQLExpression*>(cursor->SQLFilterExpression) : nullptr;
    }
    TACRSQLExpression* DetachSQLFilter() override {
        TACRSQLExpression* filter = GetSQLFilter();
        if (filter) query_->GetCursor()->SQLFilterExpression = nullptr;
        return filter;
    }
    TACRCursor* GetCursor() override { return query_->GetCursor(); }
    void LockTable() override { query_->LockTable(); }
    void UnlockTable() override { query_->UnlockTable(); }

    // What the join and the set operations read of a source besides the basics.
    void GetIndexDefFields(std::int32_t i, std::string& fields, std::string& caseInsFields,
                           bool& caseInsensitive) override {
        caseInsensitive = false;
        VODAOIndexColumnsOf(Cursor().GetIndexDefs().GetIndexDef(i), fields, caseInsFields);
    }
    TACRRecordID GetRecordID() override {
        TACRRecordID id{-1, 0};
        query_->GetCurrentRecordID(id);
        return id;
    }
    void Prior() override { query_->Prior(); }
    vcl::TField* FindField(const std::string& name) override { return query_->FindField(name); }
    vcl::TField* GetField(std::int32_t i) override {
        if (i < 0 || i >= query_->FieldCount())
            throw EACRException(10307, ErrorLInvalidFieldNumberFieldNo, {i, query_->FieldCount()});
        return query_->Fields()[i];
    }

private:
    TACRCursor& Cursor() {
        TACRCursor* cursor = query_->GetCursor();
        if (!cursor) throw EACRException(10315, ErrorLNilPointerOccured);
        return *cursor;
    }
    // The column shown now that holds column `fieldNo` of the opening (10307 when none).
    std::int32_t ShownNumber(std::int32_t fieldNo) {
        TACRFieldDefs& visible = Cursor().VisibleFieldDefs;
        if (fieldNo >= 0 && fieldNo < static_cast<std::int32_t>(openedFields_.size())) {
            const std::int32_t reference = openedFields_[static_cast<std::size_t>(fieldNo)];
            if (fieldNo < visible.GetCount() && visible.GetDef(fieldNo)->FieldNoReference == reference) return fieldNo;
            for (std::int32_t i = 0; i < visible.GetCount(); ++i)
                if (visible.GetDef(i)->FieldNoReference == reference) return i;
        }
        throw EACRException(10307, ErrorLInvalidFieldNumberFieldNo, {fieldNo, visible.GetCount()});
    }

    std::unique_ptr<TACRQuery> query_;
    std::vector<std::int32_t> openedFields_;
};

// ---- Expression services ----

// A SELECT of an expression, prepared at once and run when first needed.
class TACRQuerySubQuery : public TACRSubQuery {
public:
    TACRQuerySubQuery(const std::string& sqlText, bool inMemory, const std::string& databaseName,
                      const std::string& sessionName)
        : query_(std::make_unique<TACRQuery>(nullptr)) {
        query_->SQL().SetText(sqlText);
        query_->SetDatabaseName(databaseName);
        query_->SetSessionName(sessionName);
        if (inMemory) query_->SetInMemory(true);
        query_->Prepare();
    }

    vcl::TParams& GetParams() override { return query_->Params(); }
    void Open() override { query_->Open(); }
    void Close() override { query_->Close(); }
    std::int64_t GetRecordCount() override { return Opened().RecordCount(); }
    bool Eof() override { return Opened().Eof(); }
    TACRAdvancedFieldType GetFirstFieldType() override { return FirstField().AdvancedFieldType; }
    std::int32_t GetFirstFieldSize() override { return FirstField().Size; }
    std::string GetFirstFieldName() override { return FirstField().Name; }
    void GetFirstFieldValue(TACRVariant& value) override {
        TACRQuery& query = Opened();
        query.First();
        TACRVariant read;
        query.GetFieldValue(read, 0);
        value.Assign(read, true);
    }
    bool Locate(const std::string& fieldName, const vcl::Variant& value) override {
        return Opened().Locate(fieldName, value, vcl::TLocateOptions());
    }
    bool ReadFirstColumn(std::deque<TACRVariant>& values) override {
        TACRQuery& query = Opened();
        TACRVariant read;
        for (query.First(); !query.Eof(); query.Next()) {
            query.GetFieldValue(read, 0);
            values.emplace_back();
            values.back().Assign(read, true);
        }
        return true;
    }

private:
    // The query, opened (it runs once, on first need).
    TACRQuery& Opened() {
        if (!query_->Active()) query_->Open();
        return *query_;
    }
    // The first result column (30283 for a result without columns).
    const TACRFieldDef& FirstField() {
        TACRCursor* cursor = Opened().GetCursor();
        if (!cursor || cursor->VisibleFieldDefs.GetCount() == 0)
            throw EACRException(30283, ErrorGCannotDetermineExpression);
        return *cursor->VisibleFieldDefs.GetDef(0);
    }

    std::unique_ptr<TACRQuery> query_;
};

// A table opened read-only for LASTAUTOINC.
class TACRTableAutoincTable : public TACRAutoincTable {
public:
    TACRTableAutoincTable(const std::string& databaseName, const std::string& sessionName,
                          const std::string& tableName, bool inMemory)
        : table_(std::make_unique<TACRTable>(nullptr)) {
        table_->SetDatabaseName(databaseName);
        table_->SetSessionName(sessionName);
        if (inMemory) table_->SetInMemory(true);
        table_->SetTableName(tableName);
        table_->SetReadOnly(true);
        table_->Open();
    }
    ~TACRTableAutoincTable() override {
        try {
            table_->Close();
        } catch (...) {
            // The component's own destructor releases what is left.
        }
    }

    TACRAdvancedFieldType GetFieldType(const std::string& fieldName) override {
        const TACRAdvFieldDef* def = table_->AdvFieldDefs().Find(fieldName);
        return def ? def->DataType : aftUnknown;
    }
    std::int64_t LastAutoincValue(const std::string& fieldName) override { return table_->LastAutoincValue(fieldName); }

private:
    std::unique_ptr<TACRTable> table_;
};

class TACRComponentExpressionServices : public TACRExpressionServices {
public:
    std::unique_ptr<TACRSubQuery> CreateSubQuery(const std::string& sqlText, bool inMemory,
                                                 const std::string& databaseName,
                                                 const std::string& sessionName) override {
        return std::make_unique<TACRQuerySubQuery>(sqlText, inMemory, databaseName, sessionName);
    }
    std::unique_ptr<TACRAutoincTable> OpenAutoincTable(const std::string& databaseName, const std::string& sessionName,
                                                       const std::string& tableName, bool inMemory) override {
        return std::make_unique<TACRTableAutoincTable>(databaseName, sessionName, tableName, inMemory);
    }
};

}  // namespace

std::unique_ptr<TACRAODataset> VODNewQueryAODataset(const std::string& sqlText) {
    return std::make_unique<TACRQueryAODataset>(sqlText);
}

TACRExpressionServices& VODComponentExpressionServices() {
    static TACRComponentExpressionServices services;
    return services;
}
