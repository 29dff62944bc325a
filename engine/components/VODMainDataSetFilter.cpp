// TACRDataSet: what the dataset shows and how it searches. The cursor keeps the visibility
// conditions and tests them in a fixed order for every record: the key range, the parsed
// Filter text, the SQL engine's condition, and last the OnFilterRecord callback. The dataset
// only hands the Filter text and the callback to the cursor, and asks the handler.
//
// Invariants.
// - While the dataset is open, the cursor carries the Filter condition exactly when Filtered
//   is set and Filter is not empty, and the record callback exactly when, in addition,
//   OnFilterRecord is assigned (the find operations add both for their own duration).
// - A Filter text or options that the parser refuses leave the previous text, options and
//   condition in force; the parser's error passes on.
// - OnFilterRecord sees a whole copy of the record in the filter state, and whatever it does
//   to the cursor is undone before the scan goes on. Its exceptions go to the application's
//   exception handler and never stop a scan.
// - Every search marks the cursor position unknown, so that the next relative read starts
//   from the active record again; a find operation gives the cursor its own record buffer
//   back. Locate and Lookup never reach a record that the conditions hide.
#include <cstring>

#include "VODConst.h"
#include "VODExcept.h"
#include "VODLocalEngine.h"
#include "VODMainDataSet.h"

namespace {

// Puts a cursor's record buffer back when a search that lent it another one ends.
class TCursorBufferGuard {
public:
    explicit TCursorBufferGuard(TACRCursor& Cursor) : cursor_(Cursor), saved_(Cursor.CurrentRecordBuffer) {}
    ~TCursorBufferGuard() { cursor_.CurrentRecordBuffer = saved_; }
    TCursorBufferGuard(const TCursorBufferGuard&) = delete;
    TCursorBufferGuard& operator=(const TCursorBufferGuard&) = delete;

private:
    TACRCursor& cursor_;
    std::uint8_t* saved_;
};

// A relative step fails when the record it starts from is one the conditions hide (the view
// lists only visible records): with Filtered off the active record need not pass Filter. The
// table's record search then finds the next (prior) visible record in the cursor's order
// from that record, and the cursor is put on it. Answers whether there is one.
bool SearchFromHiddenRecord(TACRCursor& Cursor, bool Forward) {
    auto* local = dynamic_cast<TACRLocalCursor*>(&Cursor);
    if (local == nullptr || local->TableData == nullptr || Cursor.IsBOF || Cursor.IsEOF) return false;
    TACRRecordID found{-1, 0};
    if (!local->TableData->FindRecord(Cursor, nullptr, nullptr, false, Forward, found, nullptr, false, false))
        return false;
    Cursor.CurrentRecordId = found;
    Cursor.IsBOF = false;
    Cursor.IsEOF = false;
    return true;
}

}  // namespace

// ---- Filter settings --------------------------------------------------------------------

// Inactive: only stores. Active: posts a pending edit, switches the cursor's conditions when
// the value changes, and moves to the first record (also when nothing changed).
void TACRDataSet::SetFiltered(bool Value) {
    if (!Active()) {
        vcl::TDataSet::SetFiltered(Value);
        return;
    }
    CheckBrowseMode();
    CheckCursor(10267);
    if (Value != Filtered()) {
        if (Value) ActivateFilters();
        else DeactivateFilters();
        vcl::TDataSet::SetFiltered(Value);
    }
    First();
}

void TACRDataSet::SetFilterText(const std::string& Value) { SetFilterData(Value, FilterOptions()); }

void TACRDataSet::SetFilterOptions(vcl::TFilterOptions Value) { SetFilterData(Filter(), Value); }

// Stores the text and options. On an open, filtered dataset a changed text or option set is
// parsed anew (a refused one brings the previous settings back and raises), and the dataset
// moves to the first record either way.
void TACRDataSet::SetFilterData(const std::string& Text, vcl::TFilterOptions Options) {
    bool changed = false;
    if (Active()) {
        CheckBrowseMode();
        CheckCursor(10266);
        changed = Text != Filter() || !(Options == FilterOptions());
    }
    const std::string oldText = Filter();
    const vcl::TFilterOptions oldOptions = FilterOptions();
    vcl::TDataSet::SetFilterText(Text);
    vcl::TDataSet::SetFilterOptions(Options);
    if (!Active() || !Filtered()) return;
    if (changed) {
        try {
            ActivateFilters();
        } catch (...) {
            vcl::TDataSet::SetFilterText(oldText);
            vcl::TDataSet::SetFilterOptions(oldOptions);
            // The previous settings were in force a moment ago, so they parse again; should
            // that fail all the same, the text's own error is the one to report.
            try {
                ActivateFilters();
            } catch (...) {
            }
            throw;
        }
    }
    First();
}

// Stores the handler. On an open dataset a handler that appears or disappears is handed to
// the cursor at once, and a filtered dataset moves to the first record.
void TACRDataSet::SetOnFilterRecord(const vcl::TFilterRecordEvent& Value) {
    if (!Active()) {
        vcl::TDataSet::SetOnFilterRecord(Value);
        return;
    }
    CheckCursor(10275);
    CheckBrowseMode();
    const bool wasAssigned = static_cast<bool>(OnFilterRecord());
    vcl::TDataSet::SetOnFilterRecord(Value);
    if (wasAssigned != static_cast<bool>(Value)) {
        if (Filtered()) ActivateFilters();
        else DeactivateFilters();
    }
    if (Filtered()) First();
}

// ---- The record filter ------------------------------------------------------------------

// Asks OnFilterRecord about Buffer (a record as the cursor's scan reads it: record data only)
// in the filter state. The handler sees a copy in a whole record buffer of the dataset's own,
// with its calculated fields computed, so that field reads (calculated fields, BLOBs) stay
// inside the buffer; what the handler does to the cursor (a BLOB read repositions it) is
// undone, since the scan that asks goes on from where it stood.
bool TACRDataSet::InternalFilterRecord(char* Buffer) {
    const bool applied = IsOnFilterRecordApplied() || (findFiltersActive_ && OnFilterRecord());
    if (!applied || Buffer == nullptr) return true;
    const std::int32_t n = RecordDataLength();
    std::vector<char> record(static_cast<std::size_t>(GetRecordSize() + CalcFieldsSize()), '\0');
    std::memcpy(record.data(), Buffer, static_cast<std::size_t>(n));
    const TACRRecordID none{-1, 0xFFFF};
    std::memcpy(record.data() + n, &none.PageNo, 4);
    std::memcpy(record.data() + n + 4, &none.PageItemNo, 2);

    // The cursor that asks (the dataset's own, whenever a scan runs).
    TACRCursor* const cursor = cursor_;
    std::uint8_t* const cursorBuffer = cursor ? cursor->CurrentRecordBuffer : nullptr;
    const TACRRecordID cursorRecord = cursor ? cursor->CurrentRecordId : TACRRecordID{-1, 0};
    const bool cursorBOF = cursor && cursor->IsBOF, cursorEOF = cursor && cursor->IsEOF;
    char* const savedFilterBuffer = filterBuffer_;
    auto restore = [&] {
        filterBuffer_ = savedFilterBuffer;
        if (!cursor) return;
        cursor->CurrentRecordBuffer = cursorBuffer;
        cursor->CurrentRecordId = cursorRecord;
        cursor->IsBOF = cursorBOF;
        cursor->IsEOF = cursorEOF;
    };
    bool accept = true;
    try {
        if (CalcFieldsSize() > 0) GetCalcFields(record.data());
        const vcl::TDataSetState savedState = SetTempState(vcl::dsFilter);
        filterBuffer_ = record.data();
        try {
            OnFilterRecord()(this, accept);
        } catch (...) {
            try {
                InternalHandleException();
            } catch (...) {
                RestoreState(savedState);
                throw;
            }
        }
        RestoreState(savedState);
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return accept;
}

// ---- Find operations --------------------------------------------------------------------

// Reads, from the first (last) record or from the active one, the next (prior) record that
// Filter and OnFilterRecord let through, whether or not Filtered is set, and makes it the
// active record. False leaves the active record where it was.
bool TACRDataSet::FindRecord(bool Restart, bool GoForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    SetFound(false);
    TACRCursor& cursor = CheckCursor(10268);
    UpdateCursorPos();
    CursorPosChanged();
    const bool temporaryFilters = !Filtered();
    if (temporaryFilters) {
        findFiltersActive_ = true;
        try {
            ActivateFilters();
        } catch (...) {
            findFiltersActive_ = false;
            DeactivateFilters();
            throw;
        }
    }
    bool read = false;
    char* scratch = nullptr;
    try {
        TCursorBufferGuard bufferGuard(cursor);
        scratch = AllocRecordBuffer();
        if (Restart) {
            if (GoForward) InternalFirst();
            else InternalLast();
        }
        const vcl::TGetResult result = GetRecord(scratch, GoForward ? vcl::gmNext : vcl::gmPrior, false);
        read = result == vcl::grOK;
        if (result == vcl::grError) read = SearchFromHiddenRecord(cursor, GoForward);
    } catch (...) {
        if (scratch != nullptr) FreeRecordBuffer(scratch);
        if (temporaryFilters) {
            findFiltersActive_ = false;
            DeactivateFilters();
        }
        throw;
    }
    FreeRecordBuffer(scratch);
    if (temporaryFilters) {
        findFiltersActive_ = false;
        DeactivateFilters();
    }
    if (read) {
        Resync({vcl::rmExact, vcl::rmCenter});
        SetFound(true);
        DoAfterScroll();
    }
    return Found();
}

// ---- Locate and Lookup ------------------------------------------------------------------

// Asks the cursor for the first visible record, in the current order, whose KeyFields equal
// KeyValues. Found: the cursor stands on it and the spare buffer of the ring holds it. Not
// found: the cursor's position is as it was. Different counts of names and values: 30112.
bool TACRDataSet::LocateRecord(const std::string& KeyFields, const vcl::Variant& KeyValues,
                               vcl::TLocateOptions Options) {
    TACRCursor& cursor = CheckCursor(10271);
    CheckBrowseMode();
    CursorPosChanged();
    char* const scratch = TempBuffer();
    char* const savedFilterBuffer = filterBuffer_;
    const vcl::TDataSetState savedState = SetTempState(vcl::dsFilter);
    filterBuffer_ = scratch;
    cursor.CurrentRecordBuffer = reinterpret_cast<std::uint8_t*>(scratch);
    bool found = false;
    try {
        found = cursor.Locate(KeyFields, KeyValues, Options.Contains(vcl::loCaseInsensitive),
                              Options.Contains(vcl::loPartialKey));
    } catch (...) {
        filterBuffer_ = savedFilterBuffer;
        RestoreState(savedState);
        throw;
    }
    filterBuffer_ = savedFilterBuffer;
    RestoreState(savedState);
    return found;
}

// BeforeScroll always; the located record becomes the active one with AfterScroll, else
// nothing changes and AfterScroll does not fire.
bool TACRDataSet::Locate(const std::string& KeyFields, const vcl::Variant& KeyValues, vcl::TLocateOptions Options) {
    DoBeforeScroll();
    const bool found = LocateRecord(KeyFields, KeyValues, Options);
    if (found) {
        Resync({vcl::rmExact, vcl::rmCenter});
        DoAfterScroll();
    }
    return found;
}

// The ResultFields value (an array for several names) of the first record that Locate
// without options would find, its calculated fields computed; Null when none. The active
// record stays, and the cursor goes back to it.
vcl::Variant TACRDataSet::Lookup(const std::string& KeyFields, const vcl::Variant& KeyValues,
                                 const std::string& ResultFields) {
    vcl::Variant result = vcl::Variant::Null();
    if (LocateRecord(KeyFields, KeyValues, {})) {
        const vcl::TDataSetState savedState = SetTempState(vcl::dsCalcFields);
        try {
            CalculateFields(TempBuffer());
            result = FieldValues(ResultFields);
        } catch (...) {
            RestoreState(savedState);
            CursorPosChanged();
            throw;
        }
        RestoreState(savedState);
    }
    CursorPosChanged();
    UpdateCursorPos();
    return result;
}
