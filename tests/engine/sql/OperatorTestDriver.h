// A test driver for the query operators: an in-memory database of tables whose rows are real
// record buffers (laid out by real field definitions), and datasets over them that do what
// the operators ask of a table or query component: open by name or by sub-query text,
// create tables (temporary ones get a fresh name), insert, navigate in natural or index
// order (by sorting on the index's columns), narrow to a projection, and filter through the
// SQL engine's own expressions bound to the dataset's cursor.
//
// Every dataset counts what the tests want to see: how often Next was called on it and
// how many datasets and tables were made, so a test can tell a served result from a copy
// and an early stop from a full read. Header-only; tests register the factory with
// TFactoryScope.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "Collation.h"
#include "TestFakes.h"
#include "VODExcept.h"
#include "VODExpressionObject.h"
#include "VODRelationalAlgebra.h"

namespace opdriver {

// One cell of a fixture row: NULL, an integer or a text.
using TCell = std::variant<std::nullptr_t, long long, std::string>;
using TRow = std::vector<TCell>;

// Fields, Desc and CaseIns are column lists as text, split by FillFieldNames. Desc and CaseIns
// repeat names from Fields, and sorting matches them by exact spelling, so write them the same way
// in each list.
struct TIndex {
    std::string Name, Fields, Desc, CaseIns;
};

// Each row is a whole record buffer laid out by a TDriverCursor over Fields. Changing Fields once
// rows exist would make those buffers unreadable.
struct TTable {
    std::string Name;
    std::vector<TACRAOFieldDesc> Fields;
    std::vector<TIndex> Indexes;
    std::vector<std::vector<std::uint8_t>> Rows;
    bool Temporary = false;
};

// Table, column and index lookups by name share this comparison, except the lists in FindIndex and
// the sort flags in Rebuild, which use plain equality.
inline bool Same(const std::string& a, const std::string& b) { return os::CompareText(a, b, true) == 0; }

// A value as text for comparisons in tests: "NULL" or the value's text form.
inline std::string CellText(const TACRVariant& v) { return v.GetIsNull() ? "NULL" : v.GetDataAsString(); }

// AddTable reuses one variant for all cells, so it is cleared first and nothing of the previous
// cell remains. Integers go in as 64-bit whatever the column type; the cursor's SetFieldValue then
// writes them to the record.
inline void SetCell(TACRVariant& v, const TCell& cell) {
    v.Clear(bftUnknown);
    if (std::holds_alternative<std::nullptr_t>(cell)) v.Clear(bftSignedInt32);
    else if (auto* i = std::get_if<long long>(&cell)) v.SetDataAsSignedInt64(*i);
    else v.SetDataAsString(std::get<std::string>(cell));
}

// The cursor of a driver dataset: the field layout of its table, temporary or not.
class TDriverCursor : public testfakes::TUnusedCursor {
public:
    // The order matters: types and sizes first, then the offsets computed from them, then the
    // buffer size, which every record allocation in the driver relies on.
    TDriverCursor(const std::vector<TACRAOFieldDesc>& fields, bool temporary) : temporary_(temporary) {
        for (const TACRAOFieldDesc& field : fields) {
            TACRFieldDef* def = FieldDefs.AddCreated();
            def->Name = field.Name;
            def->SetFieldDefDataType(field.DataType, field.Size);
        }
        FieldDefs.RecalcFieldOffsets();
        RecordBufferSize = FieldDefs.GetMemoryRecordBufferSize();
        IsOpened = true;
    }
    bool IsTemporaryTable() override { return temporary_; }
    bool IsMemoryTable() override { return false; }
    // Only counted, so a test can check that an operator asked for it.
    void DisableRecordBitmap() override { ++BitmapDisabled; }
    // One thread and no sessions: the write lock a data-changing statement takes has nothing
    // to exclude.
    void LockTableIRW(std::int32_t) override {}
    void UnlockTableIRW(std::int32_t) override {}

    int BitmapDisabled = 0;

private:
    bool temporary_;
};

// Owns the tables and the counters shared by all datasets over it. It has to outlive those
// datasets, since they hold a reference to it and pointers into Tables.
class TDatabase {
public:
    // Returns the first match, or null when no table has that name.
    TTable* Find(const std::string& name) {
        for (auto& t : Tables)
            if (Same(t->Name, name)) return t.get();
        return nullptr;
    }
    // A table of `fields` holding `rows`, with `indexes`.
    TTable& AddTable(const std::string& name, const std::vector<TACRAOFieldDesc>& fields, const std::vector<TRow>& rows,
                     const std::vector<TIndex>& indexes = {}) {
        auto t = std::make_unique<TTable>();
        t->Name = name;
        t->Fields = fields;
        t->Indexes = indexes;
        // This cursor serves only to lay out the fixture rows; it is not tied to any dataset.
        TDriverCursor layout(fields, false);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(layout.RecordBufferSize));
        TACRVariant v;
        for (const TRow& row : rows) {
            // The buffer is reused from row to row, so it is zeroed first. In a row with fewer
            // cells than columns, the remaining columns keep zero bytes rather than the previous
            // row's values.
            std::fill(buffer.begin(), buffer.end(), 0);
            for (std::size_t i = 0; i < row.size(); ++i) {
                SetCell(v, row[i]);
                layout.SetFieldValue(v, static_cast<std::int32_t>(i), true, buffer.data());
            }
            t->Rows.push_back(buffer);
        }
        // Tables are held by pointer, so the returned reference stays valid when more tables are
        // added. A duplicate name is not refused here, only in TDataset::CreateTable; Find would
        // give the earlier table.
        Tables.push_back(std::move(t));
        return *Tables.back();
    }

    std::vector<std::unique_ptr<TTable>> Tables;
    // Sub-query texts and the tables that stand for their results.
    std::map<std::string, std::string> Queries;
    // Locks minus unlocks per table name: 0 after a statement means that each lock was given back.
    std::map<std::string, int> Locks;
    // Next calls on any dataset over the table, by table name.
    std::map<std::string, int> Reads;
    // Counts tables made by operators through CreateTable; fixtures added with AddTable are not
    // included.
    int TablesCreated = 0;
    int DatasetsMade = 0;
    int TemporaryCount = 0;
};

// Before Open, fields_ and indexes_ collect definitions for CreateTable; after it, table_ and
// cursor_ give access to the stored rows. order_ lists the visible rows as positions in the
// table's Rows, and pos_ is the place within order_, equal to its size at the end.
class TDataset : public TACRAODataset {
public:
    TDataset(TDatabase& db, bool query, std::string sql) : db_(db), query_(query), sql_(std::move(sql)) {
        ++db_.DatasetsMade;
    }
    // Releases the buffers and the filter if the dataset is still open; after an explicit Close
    // this does nothing.
    ~TDataset() override { Close(); }

    bool IsQuery() const override { return query_; }
    void SetDatabaseName(const std::string& name) override { DatabaseName = name; }
    void SetSessionName(const std::string& name) override { SessionName = name; }
    void SetInMemory(bool inMemory) override { InMemory = inMemory; }
    void SetTableName(const std::string& name) override { tableName_ = name; }
    void SetTemporary(bool temporary) override { temporary_ = temporary; }
    void SetRequestLive(bool live) override { RequestLive = live; }
    void AssignParams(const vcl::TParams&) override { ParamsAssigned = true; }
    std::string GetTableName() override { return tableName_; }
    bool GetTableExists() override { return !tableName_.empty() && db_.Find(tableName_); }

    void ClearDefinitions() override {
        fields_.clear();
        indexes_.clear();
    }
    void AddFieldDef(const TACRAOFieldDesc& field) override { fields_.push_back(field); }
    void AddIndexDef(const std::string& name, const std::string& fields, const std::string& desc,
                     const std::string& caseIns) override {
        indexes_.push_back({name, fields, desc, caseIns});
    }
    // An open dataset reports the indexes of its table; a closed one reports the definitions
    // collected so far. GetIndexDefName and GetIndexDefFields choose the same way.
    std::int32_t GetIndexDefCount() override {
        return static_cast<std::int32_t>(table_ ? table_->Indexes.size() : indexes_.size());
    }
    std::string GetIndexDefName(std::int32_t i) override {
        return (table_ ? table_->Indexes : indexes_).at(static_cast<std::size_t>(i)).Name;
    }
    // Refuses an index over a column the table lacks, as the engine does.
    void CreateTable() override {
        // A temporary table replaces any name set before: the first becomes "TEMPORARY_TABLE_1".
        // Callers learn the name through GetTableName.
        if (temporary_) tableName_ = "TEMPORARY_TABLE_" + std::to_string(++db_.TemporaryCount);
        if (db_.Find(tableName_)) throw EACRException(99001, "table exists: " + tableName_);
        // Checked before the table is added, so a refused index leaves no table behind.
        for (const TIndex& index : indexes_) {
            std::vector<std::string> names;
            FillFieldNames(names, index.Fields);
            for (const std::string& n : names)
                if (FieldNumber(fields_, n) < 0) throw EACRException(99002, "index on a missing column: " + n);
        }
        // Only the table is made; the dataset stays closed until Open is called.
        db_.AddTable(tableName_, fields_, {}, indexes_).Temporary = temporary_;
        ++db_.TablesCreated;
    }

    void Open() override {
        // A query runs no SQL: its text is a key into Queries, which names the table standing for
        // the result. Unregistered text gives an empty name and so ends in 99003 below, unless a
        // table has that name.
        const std::string name = query_ ? (db_.Queries.count(sql_) ? db_.Queries[sql_] : "") : tableName_;
        table_ = db_.Find(name);
        if (!table_) throw EACRException(99003, "no such table: " + name);
        // A query result counts as temporary even when the table behind it is an ordinary fixture.
        cursor_ = std::make_unique<TDriverCursor>(table_->Fields, query_ || table_->Temporary);
        cursor_->CurrentRecordBuffer = cursor_->AllocateRecordBuffer();
        // A buffer of its own for the row being inserted, so that filling it does not disturb the
        // current record.
        insert_ = cursor_->AllocateRecordBuffer();
        projection_.clear();
        names_.clear();
        index_.clear();
        // Leaves no visible rows, so Eof is true right after Open; First has to be called before
        // reading.
        order_.clear();
        pos_ = 0;
    }
    void Close() override {
        if (!cursor_) return;
        // The filter goes before the cursor it was bound to, and both buffers are given back
        // through the cursor while it still exists.
        delete filter_;
        filter_ = nullptr;
        cursor_->SQLFilterExpression = nullptr;
        cursor_->FreeRecordBuffer(cursor_->CurrentRecordBuffer);
        cursor_->FreeRecordBuffer(insert_);
        cursor_.reset();
        table_ = nullptr;
    }
    // Works out the visible rows anew, so changes to the filter, the index or the posted rows
    // since the last call take effect here.
    void First() override {
        Rebuild();
        pos_ = 0;
        Load();
    }
    void Next() override {
        // Counted even at the end, where the position stays put. A First/Next loop over 3 rows
        // counts 3, while stopping at the first row counts 0; that difference shows an early stop.
        ++NextCalls;
        ++db_.Reads[table_->Name];
        if (pos_ < order_.size()) ++pos_;
        Load();
    }
    bool Eof() override { return pos_ >= order_.size(); }
    // Counts the rows the filter lets through, not all stored ones. The position is left as it is.
    std::int64_t GetRecordCount() override {
        Rebuild();
        return static_cast<std::int64_t>(order_.size());
    }
    void SetRecNo(std::int64_t recNo) override {
        Rebuild();
        // Record numbers start at 1 and follow the current order: 1 is position 0, the first
        // visible row.
        pos_ = static_cast<std::size_t>(recNo - 1);
        Load();
    }

    // An empty projection means that every table column is visible.
    std::int32_t GetFieldCount() override {
        return static_cast<std::int32_t>(projection_.empty() ? table_->Fields.size() : projection_.size());
    }
    // Here i is a place in the projection. With projection columns {2, 0} named {X, Y}, field 0 is
    // table column 2 described under the name X.
    TACRAOFieldDesc GetFieldDesc(std::int32_t i) override {
        if (projection_.empty()) return table_->Fields.at(static_cast<std::size_t>(i));
        TACRAOFieldDesc d = table_->Fields.at(static_cast<std::size_t>(projection_.at(static_cast<std::size_t>(i))));
        d.Name = names_.at(static_cast<std::size_t>(i));
        return d;
    }
    // Unlike GetFieldDesc, fieldNo is the column number in the table, not the place in the
    // projection.
    void GetFieldValue(TACRVariant& value, std::int32_t fieldNo, bool copy) override {
        cursor_->GetFieldValue(value, fieldNo, true, copy);
    }
    // Writes to the insert buffer while GetFieldValue reads the current record, so a value set
    // here can't be read back before the row is posted and reached.
    void SetFieldValue(const TACRVariant& value, std::int32_t fieldNo) override {
        cursor_->SetFieldValue(value, fieldNo, true, insert_);
    }
    // Zeroes the buffer so that values from the previously posted row don't carry over into
    // columns left unset.
    void Insert() override { std::fill(insert_, insert_ + cursor_->RecordBufferSize, 0); }
    // Appends a copy of the insert buffer to the table. order_ is not touched, so the new row
    // becomes visible at the next rebuild, for instance through First.
    void Post() override {
        table_->Rows.emplace_back(insert_, insert_ + cursor_->RecordBufferSize);
        ++Posts;
    }
    // Nothing to undo: stored rows change only in Post, and the next Insert zeroes the buffer.
    void Cancel() override {}

    // Takes effect at the next rebuild. An unknown name is accepted here and raises 99005 there.
    void SetIndexName(const std::string& name) override { index_ = name; }
    std::string GetIndexName() override { return index_; }
    std::string FindIndex(const std::string& fields, const std::string& desc, const std::string& caseIns) override {
        auto list = [](const std::string& text) {
            std::vector<std::string> names;
            FillFieldNames(names, text);
            return names;
        };
        // All three lists must agree in names, spelling and order: an index over A then B is not
        // found when asking for B then A. No match gives an empty string.
        for (const TIndex& index : table_->Indexes)
            if (list(index.Fields) == list(fields) && list(index.Desc) == list(desc) &&
                list(index.CaseIns) == list(caseIns))
                return index.Name;
        return "";
    }
    void ApplyProjection(const std::vector<std::string>& fields, const std::vector<std::string>& names) override {
        // Collected in a local list first, so that a missing column raises 99004 with the old
        // projection still in place.
        std::vector<std::int32_t> projection;
        for (const std::string& f : fields) {
            const std::int32_t n = FieldNumber(table_->Fields, f);
            if (n < 0) throw EACRException(99004, "projection of a missing column: " + f);
            projection.push_back(n);
        }
        projection_ = projection;
        names_ = names;
        ++Projections;
    }
    void SetSQLFilter(TACRSQLExpression* filter) override {
        // The dataset takes ownership and deletes the filter it replaces; the comparison keeps it
        // from deleting a filter that is set again. The dataset must be open, and null removes the
        // filter.
        if (filter_ != filter) delete filter_;
        filter_ = filter;
        cursor_->SQLFilterExpression = filter;
        if (filter) filter->AssignCursor(cursor_.get());
    }
    TACRSQLExpression* GetSQLFilter() override { return filter_; }
    // Hands ownership back to the caller. Clearing filter_ here is what keeps Close from deleting
    // the expression later.
    TACRSQLExpression* DetachSQLFilter() override {
        TACRSQLExpression* filter = filter_;
        filter_ = nullptr;
        if (cursor_) cursor_->SQLFilterExpression = nullptr;
        return filter;
    }
    // Owned by the dataset and valid until Close; null while closed.
    TACRCursor* GetCursor() override { return cursor_.get(); }
    void LockTable() override { ++db_.Locks[table_->Name]; }
    void UnlockTable() override { --db_.Locks[table_->Name]; }

    // ---- For the tests ----

    // The visible rows from the first, "a|b" per row, in the dataset's order.
    std::vector<std::string> Rows() {
        // Goes through the public navigation, so it moves the position and adds to NextCalls and
        // Reads. A test that checks those counts should take them before calling this.
        std::vector<std::string> rows;
        TACRVariant v;
        for (First(); !Eof(); Next()) {
            std::string row;
            for (std::int32_t i = 0; i < GetFieldCount(); ++i) {
                // Maps the visible place to the table column, since GetFieldValue expects the
                // latter.
                GetFieldValue(v, projection_.empty() ? i : projection_[static_cast<std::size_t>(i)], true);
                row += (i ? "|" : "") + CellText(v);
            }
            rows.push_back(row);
        }
        return rows;
    }
    std::vector<std::string> FieldNames() {
        std::vector<std::string> names;
        for (std::int32_t i = 0; i < GetFieldCount(); ++i) names.push_back(GetFieldDesc(i).Name);
        return names;
    }
    // Null unless the dataset is open.
    TTable* Table() { return table_; }
    TDriverCursor* DriverCursor() { return cursor_.get(); }

    std::string DatabaseName, SessionName;
    bool InMemory = false;
    bool RequestLive = false;
    bool ParamsAssigned = false;
    int NextCalls = 0;
    int Posts = 0;
    int Projections = 0;

private:
    // Gives the column's place in the list, or -1 when it is missing; callers turn that into their
    // own error where it matters.
    static std::int32_t FieldNumber(const std::vector<TACRAOFieldDesc>& fields, const std::string& name) {
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (Same(fields[i].Name, name)) return static_cast<std::int32_t>(i);
        return -1;
    }
    // At the end nothing is copied, so the record buffer keeps the row loaded last.
    void Load() {
        if (pos_ < order_.size()) {
            const auto& row = table_->Rows[order_[pos_]];
            std::copy(row.begin(), row.end(), cursor_->CurrentRecordBuffer);
        }
    }
    // The visible rows: those the filter lets through, in the current index's order.
    void Rebuild() {
        order_.clear();
        for (std::size_t r = 0; r < table_->Rows.size(); ++r) {
            if (filter_ && !filter_->IsEmpty()) {
                // The filter reads its columns from the cursor's record buffer, so each candidate
                // row is copied there first. That overwrites the current record, which is why
                // First and SetRecNo call Load afterwards.
                std::copy(table_->Rows[r].begin(), table_->Rows[r].end(), cursor_->CurrentRecordBuffer);
                filter_->AssignCursorBuffer(cursor_->CurrentRecordBuffer);
                if (!filter_->GetResult()) continue;
            }
            order_.push_back(r);
        }
        // Without an index the rows stay in the order in which they were stored.
        if (index_.empty()) return;
        const TIndex* index = nullptr;
        for (const TIndex& i : table_->Indexes)
            if (Same(i.Name, index_)) index = &i;
        if (!index) throw EACRException(99005, "no such index: " + index_);
        std::vector<std::string> names, desc, caseIns;
        FillFieldNames(names, index->Fields);
        FillFieldNames(desc, index->Desc);
        FillFieldNames(caseIns, index->CaseIns);
        auto in = [](const std::vector<std::string>& list, const std::string& n) {
            return std::find(list.begin(), list.end(), n) != list.end();
        };
        TDriverCursor& c = *cursor_;
        // For sorting, the cursor is pointed directly at stored rows instead of copying each one.
        // The pointer has to be put back afterwards: Load writes through it and Close frees it,
        // and stored rows belong to the table.
        std::uint8_t* saved = c.CurrentRecordBuffer;
        auto value = [&](std::size_t r, std::int32_t f, TACRVariant& v) {
            c.CurrentRecordBuffer = table_->Rows[r].data();
            c.GetFieldValue(v, f, true, true);
        };
        // Stable, so rows with equal keys stay in stored order and results are repeatable.
        std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
            TACRVariant va, vb;
            for (const std::string& n : names) {
                const std::int32_t f = FieldNumber(table_->Fields, n);
                value(a, f, va);
                value(b, f, vb);
                const bool ci = in(caseIns, n);
                int cmp;
                // NULL sorts before any value and equals another NULL. For a descending column the
                // sign is turned below, which puts NULL last.
                if (va.GetIsNull() || vb.GetIsNull()) cmp = va.GetIsNull() == vb.GetIsNull() ? 0 : (va.GetIsNull() ? -1 : 1);
                else {
                    const TACRCompareResult r = va.Compare(vb, false, ci, false);
                    // Any result other than equal or lower counts as greater.
                    cmp = r == cmprEqual ? 0 : r == cmprLower ? -1 : 1;
                }
                if (in(desc, n)) cmp = -cmp;
                // The first column that differs decides; later index columns matter only for ties.
                if (cmp != 0) return cmp < 0;
            }
            return false;
        });
        c.CurrentRecordBuffer = saved;
    }

    TDatabase& db_;
    bool query_;
    std::string sql_;
    std::string tableName_;
    bool temporary_ = false;
    // Definitions gathered for CreateTable; an open dataset uses those of table_ instead.
    std::vector<TACRAOFieldDesc> fields_;
    std::vector<TIndex> indexes_;
    // Points into the database, which owns the table; null while closed.
    TTable* table_ = nullptr;
    std::unique_ptr<TDriverCursor> cursor_;
    std::uint8_t* insert_ = nullptr;
    // Owned by this dataset until it is replaced, detached or closed.
    TACRSQLExpression* filter_ = nullptr;
    std::vector<std::int32_t> projection_;
    std::vector<std::string> names_;
    std::string index_;
    std::vector<std::size_t> order_;
    std::size_t pos_ = 0;

public:
    // ---- Added for the join: index columns and record IDs (the row's place in its table) ----
    void GetIndexDefFields(std::int32_t i, std::string& fields, std::string& caseInsFields,
                           bool& caseInsensitive) override {
        const TIndex& index = (table_ ? table_->Indexes : indexes_).at(static_cast<std::size_t>(i));
        fields = index.Fields;
        caseInsFields = index.CaseIns;
        // Case handling is reported per column through caseInsFields, so this flag for the whole
        // index stays false.
        caseInsensitive = false;
    }
    TACRRecordID GetRecordID() override {
        if (pos_ >= order_.size()) throw EACRException(99006, "no current record");
        // The ID is the row's place in the table, not in the current order: with order_ {2, 0, 1}
        // and pos_ 1 it is 0. It therefore stays the same under another index or filter.
        return TACRRecordID{static_cast<std::int32_t>(order_[pos_]), 0};
    }

    // ---- Set operations and grouping ----
public:
    // From the end, the last record.
    void Prior() override {
        ++PriorCalls;
        // With 3 rows, the end is position 3 and one step back gives 2, the last row. On the first
        // row the position stays and the same record is loaded again.
        if (pos_ > 0) --pos_;
        Load();
    }
    // As the engine's key search: the current index must be over exactly `fieldNos` (else
    // 99006); NULL matches NULL; text compares with case.
    bool GotoKeyValues(const std::vector<std::int32_t>& fieldNos, const std::vector<const TACRVariant*>& values) override {
        ++KeySearches;
        const TIndex* index = nullptr;
        for (const TIndex& i : table_->Indexes)
            if (!index_.empty() && Same(i.Name, index_)) index = &i;
        std::vector<std::string> names;
        if (index) FillFieldNames(names, index->Fields);
        std::vector<std::int32_t> indexed, given(fieldNos);
        for (const std::string& n : names) indexed.push_back(FieldNumber(table_->Fields, n));
        // Both sides are sorted and repeats in the request dropped, so the order of the key
        // columns does not matter: an index over columns 2 and 0 accepts fieldNos {0, 2, 0}.
        std::sort(indexed.begin(), indexed.end());
        std::sort(given.begin(), given.end());
        given.erase(std::unique(given.begin(), given.end()), given.end());
        // The number of values is compared with fieldNos as given, repeats included, because
        // values[k] belongs to fieldNos[k].
        if (!index || indexed != given || values.size() != fieldNos.size())
            throw EACRException(99006, "key search off the current index");
        // Makes the search see rows posted since the last rebuild and skip those the filter hides.
        Rebuild();
        TDriverCursor& c = *cursor_;
        std::uint8_t* saved = c.CurrentRecordBuffer;
        TACRVariant v;
        // A plain walk in index order, so with several matches the first one in that order becomes
        // current.
        for (std::size_t p = 0; p < order_.size(); ++p) {
            c.CurrentRecordBuffer = table_->Rows[order_[p]].data();
            bool equal = true;
            for (std::size_t k = 0; k < fieldNos.size() && equal; ++k) {
                c.GetFieldValue(v, fieldNos[k], true, true);
                const TACRVariant& key = *values[k];
                equal = v.GetIsNull() || key.GetIsNull() ? v.GetIsNull() && key.GetIsNull()
                                                         : v.Compare(key, false, false, false) == cmprEqual;
            }
            if (equal) {
                // Put back before Load, which copies the found row into the buffer the cursor
                // points at.
                c.CurrentRecordBuffer = saved;
                pos_ = p;
                Load();
                return true;
            }
        }
        // Not found: the position keeps its value, and the cursor points at its own buffer again.
        c.CurrentRecordBuffer = saved;
        return false;
    }
    int PriorCalls = 0;
    int KeySearches = 0;
};

// Every dataset made here shares one database. A query's text is not checked at this point;
// unknown text raises when the dataset is opened.
class TFactory : public TACRAODatasetFactory {
public:
    explicit TFactory(TDatabase& db) : db_(db) {}
    std::unique_ptr<TACRAODataset> CreateTable() override { return std::make_unique<TDataset>(db_, false, ""); }
    std::unique_ptr<TACRAODataset> CreateQuery(const std::string& sql) override {
        return std::make_unique<TDataset>(db_, true, sql);
    }

private:
    TDatabase& db_;
};

// Registers a driver factory over its own database for the lifetime of the scope.
struct TFactoryScope {
    // Ending the scope registers null rather than the previous factory, so scopes should not be
    // nested. Datasets made through it have to be gone before it ends, since they refer to db.
    TFactoryScope() : factory(db) { SetAODatasetFactory(&factory); }
    ~TFactoryScope() { SetAODatasetFactory(nullptr); }
    // Declared before factory, which takes a reference to it in the constructor.
    TDatabase db;
    TFactory factory;
};

// Gives tests access to the counters and Rows of a dataset an operator returned. A null pointer or
// a dataset of another class raises std::logic_error, so the reference is usable whenever this
// returns.
inline TDataset& Driver(TACRAODataset* dataset) {
    auto* d = dynamic_cast<TDataset*>(dataset);
    if (!d) throw std::logic_error("not a driver dataset");
    return *d;
}

}  // namespace opdriver
