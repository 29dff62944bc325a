// A small dataset on a vector of rows, the cursor that the framework's tests drive. It keeps
// each row in the native record layout (per field: a not-null byte, then the value), gives
// every row a lasting id (the bookmark), and shows only the rows the filter lets through.
// Hooks let a test make the edit, post or delete fail.
//
// Record buffer: record data (recordSize_ bytes) | row id (int32) | bookmark flag (int32) |
// calculated area (CalcFieldsSize bytes).
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Collation.h"
#include "DB.h"

namespace testds {

using namespace vcl;

class TTestDataSet : public TDataSet {
public:
    explicit TTestDataSet(TComponent* owner = nullptr) : TDataSet(owner) {}
    ~TTestDataSet() override {
        Destroying();
        Close();
    }

    // Called at the start of the matching operation; may throw to make it fail.
    std::function<void()> OnInternalEdit;
    std::function<void()> OnInternalPost;
    std::function<void()> OnInternalDelete;
    bool ReadOnlyData = false;

    int StoredRows() const { return static_cast<int>(rows_.size()); }

    // The master-detail tests' detail side: show only rows whose `field` equals `value`
    // (an empty field name shows all rows); moves to the first shown row.
    void SetRange(const std::string& field, const Variant& value) {
        rangeField_ = field;
        rangeValue_ = value;
        if (Active()) First();
    }

protected:
    struct Row {
        std::int32_t id;
        std::vector<char> data;
    };

    // ---- layout ----
    int SlotSize(const TFieldDef* def) const {
        switch (def->DataType) {
            case ftString: case ftFixedChar: return def->Size + 1;
            case ftWideString: return (def->Size + 1) * 2;
            case ftSmallint: case ftWord: case ftBoolean: return 2;
            case ftInteger: case ftAutoInc: case ftDate: case ftTime: return 4;
            case ftBytes: return def->Size;
            case ftBlob: case ftMemo: case ftGraphic: case ftWideMemo: return 4;  // index into blobs_
            case ftTimeStamp: return 16;
            default: return 8;
        }
    }

    char* InfoOf(char* buffer) const { return buffer + recordSize_; }
    char* CalcAreaOf(char* buffer) const { return buffer + recordSize_ + 8; }

    // ---- the hooks ----
    char* AllocRecordBuffer() override { return new char[static_cast<std::size_t>(bufferSize_)](); }
    void FreeRecordBuffer(char*& buffer) override {
        delete[] buffer;
        buffer = nullptr;
    }
    void GetBookmarkData(char* buffer, void* data) override { std::memcpy(data, InfoOf(buffer), 4); }
    void SetBookmarkData(char* buffer, const void* data) override { std::memcpy(InfoOf(buffer), data, 4); }
    TBookmarkFlag GetBookmarkFlag(char* buffer) override {
        std::int32_t f;
        std::memcpy(&f, InfoOf(buffer) + 4, 4);
        return static_cast<TBookmarkFlag>(f);
    }
    void SetBookmarkFlag(char* buffer, TBookmarkFlag value) override {
        auto f = static_cast<std::int32_t>(value);
        std::memcpy(InfoOf(buffer) + 4, &f, 4);
    }
    int GetRecordSize() override { return recordSize_; }

    void InternalInitFieldDefs() override {}

    void InternalOpen() override {
        offsets_.clear();
        recordSize_ = 0;
        for (int i = 0; i < FieldDefs().Count(); ++i) {
            offsets_.push_back(recordSize_);
            recordSize_ += 1 + SlotSize(FieldDefs()[i]);
        }
        if (DefaultFields()) CreateFields();
        BindFields(true);
        SetBookmarkSize(4);
        bufferSize_ = recordSize_ + 8 + CalcFieldsSize();
        filterBuffer_.assign(static_cast<std::size_t>(bufferSize_), '\0');
        pos_ = -1;
        open_ = true;
    }

    void InternalClose() override {
        BindFields(false);
        if (DefaultFields()) DestroyFields();
        open_ = false;
    }

    bool IsCursorOpen() override { return open_; }
    void InternalFirst() override { pos_ = -1; }
    void InternalLast() override { pos_ = static_cast<int>(rows_.size()); }

    void InternalGotoBookmark(const void* bookmark) override {
        std::int32_t id;
        std::memcpy(&id, bookmark, 4);
        int i = IndexOfId(id);
        pos_ = i >= 0 ? i : static_cast<int>(rows_.size());
    }

    void InternalSetToRecord(char* buffer) override { InternalGotoBookmark(InfoOf(buffer)); }

    void InternalInitRecord(char* buffer) override { std::memset(buffer, 0, static_cast<std::size_t>(recordSize_)); }

    void ClearCalcFields(char* buffer) override {
        std::memset(CalcAreaOf(buffer), 0, static_cast<std::size_t>(CalcFieldsSize()));
    }

    TGetResult GetRecord(char* buffer, TGetMode mode, bool) override {
        const int n = static_cast<int>(rows_.size());
        switch (mode) {
            case gmNext:
                do {
                    ++pos_;
                } while (pos_ < n && !Visible(pos_));
                if (pos_ >= n) {
                    pos_ = n;
                    return grEOF;
                }
                break;
            case gmPrior:
                do {
                    --pos_;
                } while (pos_ >= 0 && !Visible(pos_));
                if (pos_ < 0) {
                    pos_ = -1;
                    return grBOF;
                }
                break;
            case gmCurrent:
                if (pos_ < 0) return grBOF;
                if (pos_ >= n) return grEOF;
                if (!Visible(pos_)) return grError;
                break;
        }
        const Row& row = rows_[static_cast<std::size_t>(pos_)];
        std::memcpy(buffer, row.data.data(), static_cast<std::size_t>(recordSize_));
        std::memcpy(InfoOf(buffer), &row.id, 4);
        SetBookmarkFlag(buffer, bfCurrent);
        GetCalcFields(buffer);
        return grOK;
    }

    char* ActiveRecordBuffer() {
        switch (State()) {
            case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
            case dsEdit: case dsInsert: return ActiveBuffer();
            case dsCalcFields: case dsInternalCalc: return CalcBuffer();
            case dsFilter: return filterBuffer_.data();
            default: return nullptr;
        }
    }

    bool GetFieldData(TField* field, void* buffer) override {
        char* rec = ActiveRecordBuffer();
        if (rec == nullptr) return false;
        char* slot;
        int size;
        if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
            slot = CalcAreaOf(rec) + field->Offset();
            size = field->DataSize();
        } else {
            slot = rec + offsets_[static_cast<std::size_t>(field->FieldNo() - 1)];
            size = SlotSize(FieldDefs()[field->FieldNo() - 1]);
        }
        if (slot[0] == 0) return false;
        if (buffer != nullptr) std::memcpy(buffer, slot + 1, static_cast<std::size_t>(size));
        return true;
    }

    void SetFieldData(TField* field, const void* buffer) override {
        TDataSetState st = State();
        if (st != dsEdit && st != dsInsert && st != dsSetKey && st != dsCalcFields && st != dsFilter &&
            st != dsNewValue && st != dsInternalCalc)
            DatabaseError("Dataset not in edit or insert mode", this);
        char* rec = ActiveRecordBuffer();
        char* slot;
        int size;
        bool calculated = field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup;
        if (calculated) {
            slot = CalcAreaOf(rec) + field->Offset();
            size = field->DataSize();
        } else {
            field->Validate(buffer);
            slot = rec + offsets_[static_cast<std::size_t>(field->FieldNo() - 1)];
            size = SlotSize(FieldDefs()[field->FieldNo() - 1]);
        }
        slot[0] = buffer != nullptr ? 1 : 0;
        if (buffer != nullptr) std::memcpy(slot + 1, buffer, static_cast<std::size_t>(size));
        if (st != dsCalcFields && st != dsFilter && st != dsNewValue) DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(field));
    }

    void InternalEdit() override {
        if (OnInternalEdit) OnInternalEdit();
    }

    void InternalPost() override {
        if (OnInternalPost) OnInternalPost();
        if (State() == dsInsert) {
            AddRow(ActiveBuffer(), GetBookmarkFlag(ActiveBuffer()) == bfEOF);
        } else {
            std::int32_t id;
            std::memcpy(&id, InfoOf(ActiveBuffer()), 4);
            int i = IndexOfId(id);
            rows_[static_cast<std::size_t>(i)].data.assign(ActiveBuffer(), ActiveBuffer() + recordSize_);
            pos_ = i;
        }
    }

    void InternalAddRecord(char* buffer, bool append) override {
        if (OnInternalPost) OnInternalPost();
        AddRow(buffer, append);
    }

    void InternalDelete() override {
        if (OnInternalDelete) OnInternalDelete();
        rows_.erase(rows_.begin() + pos_);
    }

    bool GetCanModify() const override { return !ReadOnlyData; }

    int GetRecordCount() const override {
        int count = 0;
        auto* self = const_cast<TTestDataSet*>(this);
        for (int i = 0; i < static_cast<int>(rows_.size()); ++i) count += self->Visible(i) ? 1 : 0;
        return count;
    }

    int GetRecNo() const override {
        if (State() == dsInsert || IsEmpty()) return -1;
        std::int32_t id;
        std::memcpy(&id, InfoOf(ActiveBuffer()), 4);
        int i = IndexOfId(id);
        int n = 0;
        auto* self = const_cast<TTestDataSet*>(this);
        for (int k = 0; k <= i; ++k) n += self->Visible(k) ? 1 : 0;
        return n;
    }

public:
    bool BookmarkValid(const TBookmark& bookmark) override {
        if (bookmark.size() < 4) return false;
        std::int32_t id;
        std::memcpy(&id, bookmark.data(), 4);
        return IndexOfId(id) >= 0;
    }

    int CompareBookmarks(const TBookmark& a, const TBookmark& b) override {
        if (a.empty() && b.empty()) return 0;
        if (b.empty()) return -1;
        if (a.empty()) return 1;
        std::int32_t ia, ib;
        std::memcpy(&ia, a.data(), 4);
        std::memcpy(&ib, b.data(), 4);
        int pa = IndexOfId(ia), pb = IndexOfId(ib);
        return pa == pb ? 0 : (pa > pb ? 1 : -1);
    }

    // The filter: OnFilterRecord, and a Filter text of the form "<field> = '<text>'" whose
    // comparison follows FilterOptions (a trailing "*" matches any rest unless
    // foNoPartialCompare).
    void SetFiltered(bool value) override {
        if (Active()) CheckBrowseMode();
        TDataSet::SetFiltered(value);
        if (Active()) First();
    }
    void SetFilterText(const std::string& value) override {
        if (Active()) CheckBrowseMode();
        TDataSet::SetFilterText(value);
        if (Active() && Filtered()) First();
    }
    void SetFilterOptions(TFilterOptions value) override {
        if (Active()) CheckBrowseMode();
        TDataSet::SetFilterOptions(value);
        if (Active() && Filtered()) First();
    }
    void SetOnFilterRecord(const TFilterRecordEvent& value) override {
        if (Active()) CheckBrowseMode();
        TDataSet::SetOnFilterRecord(value);
        if (Active() && Filtered()) First();
    }

protected:
    bool FindRecord(bool restart, bool goForward) override {
        CheckBrowseMode();
        DoBeforeScroll();
        SetFound(false);
        UpdateCursorPos();
        CursorPosChanged();
        forceFilter_ = true;
        char* buffer = TempBuffer();
        TGetResult r;
        if (goForward) {
            if (restart) InternalFirst();
            r = GetRecord(buffer, gmNext, true);
        } else {
            if (restart) InternalLast();
            r = GetRecord(buffer, gmPrior, true);
        }
        forceFilter_ = false;
        if (r == grOK) {
            Resync({rmExact, rmCenter});
            SetFound(true);
            DoAfterScroll();
        }
        return Found();
    }

    TStream* CreateBlobStream(TField* field, TBlobStreamMode mode) override;

private:
    friend class TTestBlobStream;

    int IndexOfId(std::int32_t id) const {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i].id == id) return static_cast<int>(i);
        }
        return -1;
    }

    void AddRow(char* buffer, bool append) {
        Row row{nextId_++, std::vector<char>(buffer, buffer + recordSize_)};
        int at = append ? static_cast<int>(rows_.size()) : std::clamp(pos_, 0, static_cast<int>(rows_.size()));
        rows_.insert(rows_.begin() + at, row);
        pos_ = at;
    }

    bool MatchesFilterText() {
        const std::string& text = Filter();
        std::size_t eq = text.find('=');
        if (eq == std::string::npos) return true;
        std::string name = Trim(text.substr(0, eq));
        std::string value = Trim(text.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
        std::string actual = FieldByName(name)->AsString();
        bool ignoreCase = FilterOptions().Contains(foCaseInsensitive);
        if (!value.empty() && value.back() == '*' && !FilterOptions().Contains(foNoPartialCompare)) {
            value.pop_back();
            actual = actual.substr(0, value.size());
        }
        return os::CompareText(actual, value, ignoreCase) == 0 && (ignoreCase || actual == value);
    }

    bool Visible(int index) {
        bool filtering = Filtered() || forceFilter_;
        if (!filtering && rangeField_.empty()) return true;
        const Row& row = rows_[static_cast<std::size_t>(index)];
        std::memcpy(filterBuffer_.data(), row.data.data(), static_cast<std::size_t>(recordSize_));
        TDataSetState saved = SetTempState(dsFilter);
        bool accept = true;
        try {
            if (!rangeField_.empty()) accept = FieldByName(rangeField_)->Value() == rangeValue_;
            if (accept && filtering) accept = MatchesFilterText();
            if (accept && filtering && OnFilterRecord()) OnFilterRecord()(this, accept);
        } catch (...) {
            RestoreState(saved);
            throw;
        }
        RestoreState(saved);
        return accept;
    }

    std::vector<Row> rows_;
    std::vector<int> offsets_;
    std::vector<char> filterBuffer_;
    std::int32_t nextId_ = 1;
    int pos_ = -1;
    int recordSize_ = 0;
    int bufferSize_ = 0;
    bool open_ = false;
    bool forceFilter_ = false;
    std::string rangeField_;
    Variant rangeValue_;

public:
    // BLOB values live here; a record holds the index of its value.
    std::vector<std::string> blobs_;
};

// A BLOB stream over a memory copy of the value; a writing stream stores its content as a
// new value of the field when it is deleted (so Cancel restores the old one).
class TTestBlobStream : public TMemoryStream {
public:
    TTestBlobStream(TTestDataSet* ds, TField* field, TBlobStreamMode mode) : ds_(ds), field_(field), mode_(mode) {
        std::int32_t index = -1;
        if (mode != bmWrite && field->GetData(&index) && index >= 0) {
            const std::string& value = ds->blobs_[static_cast<std::size_t>(index)];
            if (!value.empty()) WriteBuffer(value.data(), static_cast<std::int32_t>(value.size()));
            SetPosition(0);
        }
    }
    ~TTestBlobStream() override {
        if (mode_ == bmRead) return;
        std::string value(static_cast<std::size_t>(Size()), '\0');
        SetPosition(0);
        if (!value.empty()) ReadBuffer(value.data(), static_cast<std::int32_t>(value.size()));
        ds_->blobs_.push_back(value);
        auto index = static_cast<std::int32_t>(ds_->blobs_.size() - 1);
        field_->SetData(value.empty() ? nullptr : &index);
    }

private:
    TTestDataSet* ds_;
    TField* field_;
    TBlobStreamMode mode_;
};

inline TStream* TTestDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
    if (mode != bmRead && State() != dsEdit && State() != dsInsert)
        DatabaseError("Dataset not in edit or insert mode", this);
    return new TTestBlobStream(this, field, mode);
}

}  // namespace testds
