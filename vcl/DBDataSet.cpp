// TDataSet: states, the buffer ring, navigation, editing framing and data events.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Collation.h"
#include "DB.h"

namespace vcl {

namespace {
// Upper limit on the rows a window may hold. SetBufferCount allocates one buffer more than the row
// count, so the ring can reach 1025 entries.
constexpr int kMaxBufferCount = 1024;

// Cuts a semicolon-separated list into trimmed names and drops empty pieces, so "A; B;;" gives "A"
// and "B". The last piece sets start to size + 1, which ends the loop; an empty string yields an
// empty list.
std::vector<std::string> SplitNames(const std::string& names) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= names.size()) {
        std::size_t semi = names.find(';', start);
        if (semi == std::string::npos) semi = names.size();
        std::string name = Trim(names.substr(start, semi - start));
        if (!name.empty()) out.push_back(name);
        start = semi + 1;
    }
    return out;
}
}  // namespace

TDataSet::TDataSet(TComponent* AOwner) : TComponent(AOwner), fields_(this), fieldDefs_(this) {}

TDataSet::~TDataSet() {
    // Must come first: RemoveDataSource tests csDestroying and then leaves the buffers alone.
    Destroying();
    while (!dataSources_.empty()) RemoveDataSource(dataSources_.back());
    fields_.Clear();
}

void TDataSet::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove) {
        for (int i = 0; i < fields_.Count(); ++i) {
            // Lookup fields hold a plain pointer to another dataset, so it has to be cleared when
            // that component goes away or the next lookup would follow a dangling pointer.
            if (fields_[i]->LookupDataSet == AComponent) fields_[i]->LookupDataSet = nullptr;
        }
    }
}

// ---- state ----

void TDataSet::CheckActive() const {
    if (state_ == dsInactive) DatabaseError("Cannot perform this operation on a closed dataset", this);
}

void TDataSet::CheckInactive() {
    if (!Active()) return;
    // At design time or during an update the dataset is closed for the caller; otherwise an open
    // dataset is an error.
    if (ComponentState().Contains(csUpdating) || ComponentState().Contains(csDesigning)) Close();
    else DatabaseError("Cannot perform this operation on an open dataset", this);
}

void TDataSet::CheckCanModify() const {
    if (!CanModify()) DatabaseError("Cannot modify a read-only dataset", this);
}

// Every real state change clears modified_ and tells the data sources. Setting the current state
// again does neither, so an edit in progress keeps its modified flag.
void TDataSet::SetState(TDataSetState Value) {
    if (state_ == Value) return;
    state_ = Value;
    modified_ = false;
    DataEvent(deUpdateState, 0);
}

// Switches state without an event, for short internal work such as calculating fields. Raising
// disableCount_ keeps DataEvent from reaching the data sources meanwhile. Each call needs one
// RestoreState with the returned value, on the exception path too; modified_ goes on a stack so
// that nested calls unwind correctly.
TDataSetState TDataSet::SetTempState(TDataSetState Value) {
    TDataSetState old = state_;
    savedModified_.push_back(modified_);
    modified_ = false;
    state_ = Value;
    ++disableCount_;
    return old;
}

void TDataSet::RestoreState(TDataSetState Value) {
    state_ = Value;
    --disableCount_;
    if (!savedModified_.empty()) {
        modified_ = savedModified_.back();
        savedModified_.pop_back();
    }
}

// ---- opening and closing ----

void TDataSet::SetActive(bool Value) {
    // While the component is being read from a stream the request is ignored and the state stays
    // as it is.
    if (ComponentState().Contains(csReading)) return;
    if (Active() == Value) return;
    if (Value) {
        DoBeforeOpen();
        try {
            OpenCursor(false);
        } catch (...) {
            // If the open failed before internalOpenComplete_ was set, OpenCursorComplete takes
            // its other branch and returns the dataset to dsInactive with the cursor closed. In
            // dsOpening, completion is left for later.
            if (state_ != dsOpening) OpenCursorComplete();
            throw;
        }
        if (state_ != dsOpening) OpenCursorComplete();
    } else {
        bool destroying = ComponentState().Contains(csDestroying);
        if (!destroying) DoBeforeClose();
        // The state event goes out before CloseCursor, so data sources hear of the closing while
        // the record buffers still exist.
        SetState(dsInactive);
        CloseCursor();
        if (!destroying) DoAfterClose();
    }
}

void TDataSet::OpenCursor(bool InfoQuery) {
    // An info query loads field definitions without opening the records; InitFieldDefs uses it for
    // a closed dataset.
    if (InfoQuery) InternalInitFieldDefs();
    else if (state_ != dsOpening) DoInternalOpen();
}

void TDataSet::DoInternalOpen() {
    // Has to be read before InternalOpen, which may itself create fields and so hide that there
    // were none at the start.
    defaultFields_ = fields_.Count() == 0;
    InternalOpen();
    // Set before UpdateBufferCount, because SetBufferCount reads records into the new window only
    // when this flag is true.
    internalOpenComplete_ = true;
    UpdateBufferCount();
    // Reading the first record goes through ActivateBuffers, which clears bof_, so the flag is set
    // after the window is filled.
    bof_ = true;
}

void TDataSet::OpenCursorComplete() {
    // Finishes both outcomes of an open. Success enters dsBrowse and fires the after-open event,
    // plus after-scroll if there is a record to stand on; failure undoes whatever was opened.
    if (internalOpenComplete_) {
        SetState(dsBrowse);
        DoAfterOpen();
        if (!IsEmpty()) DoAfterScroll();
    } else {
        SetState(dsInactive);
        CloseCursor();
    }
}

void TDataSet::CloseCursor() {
    // Cleared first so that nothing during the teardown reads records. The buffers are released
    // before InternalClose.
    internalOpenComplete_ = false;
    FreeFieldBuffers();
    ClearBuffers();
    SetBufListSize(0);
    InternalClose();
    // Back to zero so that the next open sees a changed count: UpdateBufferCount asks for at least
    // 1, and SetBufferCount returns early when the count is equal, which would leave no buffers
    // allocated.
    bufferCount_ = 0;
    defaultFields_ = false;
}

void TDataSet::InitFieldDefs() {
    // An open cursor can deliver its definitions directly. Otherwise the cursor is opened for
    // information only under dsOpening, then closed, and the dataset ends in dsInactive whether or
    // not that worked.
    if (IsCursorOpen()) {
        InternalInitFieldDefs();
        return;
    }
    SetState(dsOpening);
    try {
        OpenCursor(true);
    } catch (...) {
        CloseCursor();
        SetState(dsInactive);
        throw;
    }
    CloseCursor();
    SetState(dsInactive);
}

void TDataSet::CreateFields() {
    for (int i = 0; i < fieldDefs_.Count(); ++i) {
        TFieldDef* def = fieldDefs_[i];
        if (def->DataType != ftUnknown) def->CreateField(this);
    }
}

void TDataSet::BindFields(bool Binding) {
    // Rebuilt on each call. Calculated and lookup fields are laid out one after another in their
    // own area, each taking DataSize() plus one byte: sizes 4 and 9 get offsets 0 and 5, and the
    // total becomes 15.
    calcFieldsSize_ = 0;
    for (int i = 0; i < fields_.Count(); ++i) {
        TField* f = fields_[i];
        if (!Binding) {
            // Calculated and lookup fields keep their number, as they have no column to be
            // detached from.
            if (f->fieldKind_ != fkCalculated && f->fieldKind_ != fkLookup) f->fieldNo_ = 0;
            continue;
        }
        if (f->fieldKind_ == fkCalculated || f->fieldKind_ == fkLookup) {
            f->fieldNo_ = -1;
            f->offset_ = calcFieldsSize_;
            calcFieldsSize_ += f->DataSize() + 1;
        } else {
            TFieldDef* def = fieldDefs_.Find(f->FieldName());
            // A field may be bound to a definition of its own type or to one of the listed close
            // relatives. The relation runs one way: an ftInteger field accepts an ftAutoInc
            // column, but an ftAutoInc field does not accept an ftInteger column.
            bool compatible = def->DataType == f->DataType() ||
                              (def->DataType == ftFixedChar && f->DataType() == ftString) ||
                              (def->DataType == ftAutoInc && f->DataType() == ftInteger) ||
                              (def->DataType == ftFmtMemo && f->DataType() == ftMemo) ||
                              (def->DataType == ftTypedBinary && f->DataType() == ftBlob);
            if (!compatible)
                DatabaseErrorFmt("Type mismatch for field '%s', expecting: %s actual: %s",
                                 {f->DisplayName(), FieldTypeName(f->DataType()), FieldTypeName(def->DataType)},
                                 this);
            f->fieldNo_ = def->FieldNo;
        }
    }
}

void TDataSet::DestroyFields() { fields_.Clear(); }

// ---- buffers ----

void TDataSet::SetBufListSize(int Value) {
    // Grows and shrinks at the back only, so buffers at lower indexes keep their place and
    // contents. A buffer is taken off the list before it is freed.
    auto want = static_cast<std::size_t>(Value);
    while (buffers_.size() > want) {
        char* b = buffers_.back();
        buffers_.pop_back();
        if (b != nullptr) FreeRecordBuffer(b);
    }
    while (buffers_.size() < want) buffers_.push_back(AllocRecordBuffer());
}

void TDataSet::UpdateBufferCount() {
    if (!IsCursorOpen()) return;
    // The window must satisfy the link that shows the most rows, and holds one row even when no
    // link is attached. Links wanting 1, 12 and 5 rows give 12.
    int maxCount = 1;
    for (TDataLink* link : ActiveLinks()) maxCount = std::max(maxCount, link->bufferCount_);
    SetBufferCount(maxCount);
}

// Collects the links of all attached data sources, active or not; callers that care test active_
// themselves.
std::vector<TDataLink*> TDataSet::ActiveLinks() const {
    std::vector<TDataLink*> links;
    for (TDataSource* ds : dataSources_) {
        for (TDataLink* link : ds->dataLinks_) links.push_back(link);
    }
    return links;
}

// Resizes the window and keeps the active record in it. The ring holds Value + 1 buffers: up to
// Value rows, then a spare at index recordCount_ into which the next record is read before it is
// known to exist.
void TDataSet::SetBufferCount(int Value) {
    if (Value > kMaxBufferCount) Value = kMaxBufferCount;
    if (bufferCount_ == Value) return;
    // Shrinking keeps the active record in the window: the rows before it go first.
    if (Value < bufferCount_ && recordCount_ > Value) {
        // Example: 10 rows, active row 7, new size 5. drop is 7 - 4 = 3, so three rows rotate to
        // the back, the active row becomes 4 and recordCount_ becomes min(7, 5) = 5. With active
        // row 2, drop is 0 and only rows at the end are lost.
        int drop = std::max(0, activeRecord_ - (Value - 1));
        for (int i = 0; i < drop; ++i) MoveBuffer(0, recordCount_);
        activeRecord_ -= drop;
        recordCount_ = std::min(recordCount_ - drop, Value);
        for (TDataLink* link : ActiveLinks()) {
            // The links' first visible row is an index into the same window, so it moves down by
            // the same amount, but not below 0.
            if (link->active_) link->firstRecord_ = std::max(0, link->firstRecord_ - drop);
        }
        // The rows have new indexes, so the remembered cursor index no longer names the right one.
        CursorPosChanged();
    }
    // The spare buffer at index recordCount_ must survive a resize, so keep the valid ones
    // in front and allocate or free behind them.
    SetBufListSize(Value + 1);
    bufferCount_ = Value;
    if (recordCount_ > bufferCount_) recordCount_ = bufferCount_;
    if (internalOpenComplete_) {
        // New room is filled with following records first, then with preceding ones. Records added
        // in front push existing rows to higher indexes, so the links' first row moves up by that
        // number.
        GetNextRecords();
        int added = GetPriorRecords();
        for (TDataLink* link : ActiveLinks()) {
            if (link->active_) link->firstRecord_ += added;
        }
    }
}

// Rotates pointers without copying record data. NewIndex is the position after removal: moving 0
// to 3 in A B C S gives B C S A. activeRecord_ and currentRecord_ are not adjusted; that is up to
// the caller.
void TDataSet::MoveBuffer(int CurIndex, int NewIndex) {
    if (CurIndex == NewIndex) return;
    char* b = buffers_[static_cast<std::size_t>(CurIndex)];
    buffers_.erase(buffers_.begin() + CurIndex);
    buffers_.insert(buffers_.begin() + NewIndex, b);
}

void TDataSet::ActivateBuffers() {
    // Starts a window whose single row is the buffer at index 0. Both end flags drop, so callers
    // that know they are at an end set them again afterwards.
    recordCount_ = 1;
    activeRecord_ = 0;
    bof_ = false;
    eof_ = false;
}

// Empties the window without freeing buffers. currentRecord_ of -1 matches no row, which forces
// the next SetCurrentRecord to position the cursor; both end flags true is the mark of an empty
// dataset.
void TDataSet::ClearBuffers() {
    recordCount_ = 0;
    activeRecord_ = 0;
    currentRecord_ = -1;
    bof_ = true;
    eof_ = true;
}

char* TDataSet::ActiveBuffer() const {
    // Null only when no buffers are allocated. For an empty open dataset activeRecord_ is 0, so
    // the result is the spare buffer, not a record.
    if (buffers_.empty()) return nullptr;
    return buffers_[static_cast<std::size_t>(activeRecord_)];
}

// Moves the underlying cursor to the record a row came from. It trusts currentRecord_ and does
// nothing if that already equals Index, so code that moves the cursor by other means must call
// CursorPosChanged first. Rows flagged bfBOF or bfEOF have no record to go to, so the cursor goes
// to that end instead.
void TDataSet::SetCurrentRecord(int Index) {
    if (currentRecord_ == Index) return;
    char* b = buffers_[static_cast<std::size_t>(Index)];
    switch (GetBookmarkFlag(b)) {
        case bfCurrent:
        case bfInserted:
            InternalSetToRecord(b);
            break;
        case bfBOF:
            InternalFirst();
            break;
        case bfEOF:
            InternalLast();
            break;
    }
    currentRecord_ = Index;
}

void TDataSet::UpdateCursorPos() {
    // With no rows there is nothing to position on, and the cursor stays where it is.
    if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

// Reads the record after the last row into the spare buffer and takes it into the window. If the
// window is full, the first row drops out and becomes the new spare; activeRecord_ is not changed,
// so it then refers to the following record. MoveBy relies on this.
bool TDataSet::GetNextRecord() {
    TGetMode mode = gmNext;
    if (recordCount_ > 0) {
        SetCurrentRecord(recordCount_ - 1);
        // In an insert, when the active row is the last one and is flagged bfCurrent, the record
        // at the cursor is asked for instead of the next, so that it isn't skipped.
        if (state_ == dsInsert && currentRecord_ == activeRecord_ && GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
            mode = gmCurrent;
    }
    bool ok = GetRecord(buffers_[static_cast<std::size_t>(recordCount_)], mode, true) == grOK;
    if (ok) {
        if (recordCount_ == 0) {
            ActivateBuffers();
        } else if (recordCount_ < bufferCount_) {
            // The buffer just read sits at index recordCount_, so counting it makes it a row and
            // the buffer behind it the new spare.
            ++recordCount_;
        } else {
            MoveBuffer(0, recordCount_);
        }
        currentRecord_ = recordCount_ - 1;
    } else {
        // A failed read may have moved the cursor off the last row, so the remembered position is
        // dropped.
        CursorPosChanged();
    }
    return ok;
}

// Mirror of GetNextRecord at the top. The spare is rotated to index 0; with room left, the active
// index goes up with the other rows and still names the same record. In a full window the last row
// ends up as the spare and activeRecord_ stays.
bool TDataSet::GetPriorRecord() {
    if (recordCount_ > 0) SetCurrentRecord(0);
    bool ok = GetRecord(buffers_[static_cast<std::size_t>(recordCount_)], gmPrior, true) == grOK;
    if (ok) {
        if (recordCount_ == 0) {
            ActivateBuffers();
        } else {
            MoveBuffer(recordCount_, 0);
            if (recordCount_ < bufferCount_) {
                ++recordCount_;
                ++activeRecord_;
            }
        }
        currentRecord_ = 0;
    } else {
        CursorPosChanged();
    }
    return ok;
}

int TDataSet::GetNextRecords() {
    // Stops when the window is full, so this fills free rows and does not scroll any out.
    int n = 0;
    while (recordCount_ < bufferCount_ && GetNextRecord()) ++n;
    return n;
}

int TDataSet::GetPriorRecords() {
    int n = 0;
    while (recordCount_ < bufferCount_ && GetPriorRecord()) ++n;
    return n;
}

// Rebuilds the window around the record at the cursor, as needed after a post, delete, refresh or
// jump. The record is read into the spare, made the only row, and surrounded again by its
// neighbours.
void TDataSet::Resync(TResyncMode Mode) {
    char* spare = buffers_[static_cast<std::size_t>(recordCount_)];
    if (Mode.Contains(rmExact)) {
        CursorPosChanged();
        // With rmExact only that very record will do. Without it the next and then the previous
        // record are accepted, which is how the window finds a row after a delete; if none can be
        // read, the dataset is shown as empty.
        if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError("Record not found", this);
    } else if (GetRecord(spare, gmCurrent, false) != grOK && GetRecord(spare, gmNext, false) != grOK &&
               GetRecord(spare, gmPrior, false) != grOK) {
        ClearBuffers();
        DataEvent(deDataSetChange, 0);
        return;
    }
    // Number of rows wanted above the record: the middle of the window, such as 4 for 10 rows, or
    // the old active index so that it stays on the same line. This has to be read before
    // ActivateBuffers resets activeRecord_.
    int count = Mode.Contains(rmCenter) ? (bufferCount_ - 1) / 2 : activeRecord_;
    MoveBuffer(recordCount_, 0);
    ActivateBuffers();
    currentRecord_ = 0;
    try {
        while (count > 0 && GetPriorRecord()) --count;
        // Rows below are filled next. Near the end of the data they run out, and the second prior
        // pass uses the remaining room for more rows above.
        GetNextRecords();
        GetPriorRecords();
    } catch (...) {
        DataEvent(deDataSetChange, 0);
        throw;
    }
    DataEvent(deDataSetChange, 0);
}

bool TDataSet::GetCurrentRecord(char*) { return false; }

// ---- navigation ----

void TDataSet::First() {
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    // After InternalFirst, the forward fill leaves the first record at row 0 and active. bof_ is
    // set on both paths after reading, because ActivateBuffers clears it.
    try {
        InternalFirst();
        GetNextRecords();
    } catch (...) {
        bof_ = true;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    DoAfterScroll();
}

void TDataSet::Last() {
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    try {
        InternalLast();
        // Filling backwards from the end raises activeRecord_ with each added row, so the last
        // record stays the active one.
        GetPriorRecords();
    } catch (...) {
        eof_ = true;
        DataEvent(deDataSetChange, 0);
        throw;
    }
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    DoAfterScroll();
}

// Moves the active record by Distance and returns the signed number of steps made, which is
// smaller in size when an end is hit. Inside the window only the index changes; beyond it one
// record is read per step. At an end already reached, or with Distance 0, it fires before-scroll
// and returns 0.
int TDataSet::MoveBy(int Distance) {
    CheckBrowseMode();
    int result = 0;
    DoBeforeScroll();
    if ((Distance > 0 && !eof_) || (Distance < 0 && !bof_)) {
        bof_ = false;
        eof_ = false;
        int oldRecordCount = recordCount_;
        int scrollCount = 0;
        // If the number of rows changed, links need a full update; otherwise the scroll count is
        // enough. Example: five full rows, active row 3, MoveBy(3) takes one step inside the
        // window and two reads, so scrollCount is -2 and the result 3.
        auto finish = [&] {
            if (recordCount_ != oldRecordCount) DataEvent(deDataSetChange, 0);
            else DataEvent(deDataSetScroll, scrollCount);
        };
        try {
            while (Distance > 0) {
                if (activeRecord_ < recordCount_ - 1) {
                    ++activeRecord_;
                } else {
                    // Must be taken before the read, which may change recordCount_. While there is
                    // room the rows do not shift, so such a step adds nothing to the scroll count.
                    int shift = recordCount_ < bufferCount_ ? 0 : 1;
                    if (!GetNextRecord()) {
                        eof_ = true;
                        break;
                    }
                    scrollCount -= shift;
                    activeRecord_ = recordCount_ - 1;
                }
                --Distance;
                ++result;
            }
            while (Distance < 0) {
                if (activeRecord_ > 0) {
                    --activeRecord_;
                } else {
                    int shift = recordCount_ < bufferCount_ ? 0 : 1;
                    if (!GetPriorRecord()) {
                        bof_ = true;
                        break;
                    }
                    scrollCount += shift;
                    activeRecord_ = 0;
                }
                ++Distance;
                --result;
            }
        } catch (...) {
            finish();
            throw;
        }
        finish();
        DoAfterScroll();
    }
    return result;
}

void TDataSet::Refresh() {
    DoBeforeRefresh();
    CheckBrowseMode();
    // Puts the cursor on the active record so that the Resync below starts from it.
    UpdateCursorPos();
    try {
        InternalRefresh();
    } catch (...) {
        Resync({});
        throw;
    }
    Resync({});
    DoAfterRefresh();
}

void TDataSet::DisableControls() {
    // Only the outermost call records the state, so EnableControls can compare it with the state
    // at the end of all nested calls.
    if (disableCount_ == 0) {
        disableState_ = state_;
        enableEvent_ = deDataSetChange;
    }
    ++disableCount_;
}

// The last matching call sends what was held back: a state update if the state differs, then one
// enableEvent_ if the dataset was open both before and after. Surplus calls are ignored.
void TDataSet::EnableControls() {
    if (disableCount_ == 0) return;
    --disableCount_;
    if (disableCount_ == 0) {
        if (disableState_ != state_) DataEvent(deUpdateState, 0);
        if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(enableEvent_, 0);
    }
}

// ---- data events ----

void TDataSet::InternalHandleException() { ApplicationHandleException(this); }

// Central point for changes. The dataset first updates its own flags and calculated values, then
// passes the event to the data sources unless controls are disabled or it is in dsBlockRead. Info
// carries a TField pointer for deFieldChange and a row count for deDataSetScroll.
void TDataSet::DataEvent(TDataEvent Event, std::intptr_t Info) {
    switch (Event) {
        case deFieldChange: {
            auto* field = reinterpret_cast<TField*>(Info);
            // Writing a calculated or lookup field does not count as a change to the record, so it
            // does not cause a post.
            if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) modified_ = true;
            UpdateCalcFields();
            field->Change();
            break;
        }
        case dePropertyChange:
            fieldDefs_.Updated = false;
            break;
        default:
            break;
    }
    if (!ControlsDisabled() && state_ != dsBlockRead) {
        // Works on a copy because a handler may attach or detach a source, which would invalidate
        // iterators of the member list.
        std::vector<TDataSource*> sources = dataSources_;
        for (TDataSource* ds : sources) ds->DataEvent(Event, Info);
    } else if ((Event == deUpdateState && state_ == dsInactive) || Event == deLayoutChange) {
        // Held-back events are not queued. A closing or a layout change is remembered by upgrading
        // the single event that EnableControls sends.
        enableEvent_ = deLayoutChange;
    }
}

void TDataSet::AddDataSource(TDataSource* DataSource) {
    dataSources_.push_back(DataSource);
    DataSource->dataSet_ = this;
    // The window grows for the new links before they are told of the state, so enough rows are
    // buffered when they react.
    UpdateBufferCount();
    DataSource->DataEvent(deUpdateState, 0);
}

void TDataSet::RemoveDataSource(TDataSource* DataSource) {
    // Detached before the event, so that the source already sees no dataset when it handles it.
    DataSource->dataSet_ = nullptr;
    dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), DataSource), dataSources_.end());
    DataSource->DataEvent(deUpdateState, 0);
    // During destruction a resize could call buffer and record methods of a derived class whose
    // part of the object is already gone.
    if (!ComponentState().Contains(csDestroying)) UpdateBufferCount();
}

// Follows the chain from a source to its dataset, to that dataset's own source and so on, to
// detect a circular link. The step limit of 1000 ends the walk if the chain loops without
// containing this dataset.
bool TDataSet::IsLinkedTo(TDataSource* ADataSource) const {
    int guard = 0;
    while (ADataSource != nullptr && guard++ < 1000) {
        TDataSet* ds = ADataSource->DataSet();
        if (ds == nullptr) break;
        if (ds == this) return true;
        ADataSource = ds->DataSource();
    }
    return false;
}

// ---- calculated fields ----

void TDataSet::InitRecord(char* Buffer) {
    InternalInitRecord(Buffer);
    ClearCalcFields(Buffer);
    // The default for a new row. Insert and Append replace it with bfBOF or bfEOF where the row
    // has no neighbouring record to refer to.
    SetBookmarkFlag(Buffer, bfInserted);
}

void TDataSet::ClearCalcFields(char*) {}

void TDataSet::GetCalcFields(char* Buffer) {
    // Nothing to do without calculated fields unless a handler is set. The temporary state also
    // protects modified_: values the handler assigns leave the record's flag as it was.
    if (calcFieldsSize_ <= 0 && !OnCalcFields) return;
    TDataSetState saved = SetTempState(dsCalcFields);
    try {
        CalculateFields(Buffer);
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
}

// Lookup values are computed before the handler runs, so OnCalcFields can use them. In
// dsInternalCalc neither the clearing nor the lookups take place.
void TDataSet::CalculateFields(char* Buffer) {
    calcBuffer_ = Buffer;
    if (state_ != dsInternalCalc) {
        ClearCalcFields(calcBuffer_);
        for (int i = 0; i < fields_.Count(); ++i) {
            if (fields_[i]->FieldKind() == fkLookup) fields_[i]->CalcLookupValue();
        }
    }
    DoOnCalcFields();
}

void TDataSet::DoOnCalcFields() { Fire(OnCalcFields); }

void TDataSet::UpdateCalcFields() {
    // Leaving out dsCalcFields prevents recursion: an assignment in OnCalcFields raises
    // deFieldChange, which leads back here.
    if (state_ != dsSetKey && state_ != dsCalcFields && state_ != dsFilter && state_ != dsNewValue &&
        state_ != dsInternalCalc && AutoCalcFields && calcFieldsSize_ > 0)
        GetCalcFields(ActiveBuffer());
}

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord); }

// ---- editing ----

void TDataSet::CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent) {
    // Runs the operation until it succeeds or the error handler gives up. The action starts as
    // daFail, so without a handler the error goes to the caller; an action other than daFail or
    // daAbort leads to another try, with the cursor positioned again first.
    for (;;) {
        try {
            UpdateCursorPos();
            Operation();
            return;
        } catch (EDatabaseError& e) {
            TDataAction action = daFail;
            if (ErrorEvent) ErrorEvent(this, e, action);
            if (action == daFail) throw;
            if (action == daAbort) Abort();
        }
    }
}

void TDataSet::UpdateRecord() {
    if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey)
        DatabaseError("Dataset not in edit or insert mode", this);
    // Asks the data sources to write edits still held in controls into the fields.
    DataEvent(deUpdateRecord, 0);
}

void TDataSet::CheckBrowseMode() {
    CheckActive();
    DataEvent(deCheckBrowseMode, 0);
    switch (state_) {
        case dsEdit:
        case dsInsert:
            // Must come before modified_ is tested, as it can bring in a pending control edit that
            // sets the flag. A changed record is then posted and an untouched one cancelled.
            UpdateRecord();
            if (modified_) Post();
            else Cancel();
            break;
        case dsSetKey:
            Post();
            break;
        default:
            break;
    }
}

void TDataSet::BeginInsertAppend() {
    // The order matters: a pending edit is settled first, then write access is checked, and only
    // then do the events fire, so a read-only dataset raises no before-insert.
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeInsert();
    DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
    SetState(dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        // If OnNewRecord fails, the new row is given up: back to dsBrowse, with the window read
        // again from the cursor.
        UpdateCursorPos();
        FreeFieldBuffers();
        SetState(dsBrowse);
        Resync({});
        throw;
    }
    // Defaults assigned in OnNewRecord set the flag through deFieldChange. Clearing it means that
    // a new row the user never touched is cancelled, not posted, by CheckBrowseMode.
    modified_ = false;
    DataEvent(deDataSetChange, 0);
    DoAfterInsert();
    DoAfterScroll();
}

// Opens a new row at the active position, in front of the current record. The spare buffer is
// rotated in: rows A B C with B active become A, new, B, C, and the active index now names the new
// row.
void TDataSet::Insert() {
    BeginInsertAppend();
    // Taken before the buffers move, while the active buffer is still the old record. It is empty
    // if the dataset is.
    TBookmark oldCurrent = GetBookmark();
    MoveBuffer(recordCount_, activeRecord_);
    char* buffer = ActiveBuffer();
    InitRecord(buffer);
    if (recordCount_ == 0) SetBookmarkFlag(buffer, bfBOF);
    else if (!oldCurrent.empty()) SetBookmarkData(buffer, oldCurrent.data());
    // In a full window the count stays, and the last row, now at index recordCount_, serves as the
    // spare.
    if (recordCount_ < bufferCount_) ++recordCount_;
    InternalInsert();
    EndInsertAppend();
}

// Builds a window with the new row at the bottom. Flagged bfEOF, it makes SetCurrentRecord go to
// the end of the data, from where GetPriorRecords fills the rows above and moves the active index
// along with the new row.
void TDataSet::Append() {
    BeginInsertAppend();
    ClearBuffers();
    char* buffer = buffers_[0];
    InitRecord(buffer);
    SetBookmarkFlag(buffer, bfEOF);
    recordCount_ = 1;
    bof_ = false;
    GetPriorRecords();
    InternalInsert();
    EndInsertAppend();
}

void TDataSet::Edit() {
    if (state_ == dsEdit || state_ == dsInsert) return;
    // With no record to edit, editing turns into an insert.
    if (recordCount_ == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    CheckCanModify();
    DoBeforeEdit();
    // The state changes only after InternalEdit succeeds, so a refused edit leaves the dataset
    // browsing.
    CheckOperation([this] { InternalEdit(); }, OnEditError);
    GetCalcFields(ActiveBuffer());
    SetState(dsEdit);
    DataEvent(deRecordChange, 0);
    DoAfterEdit();
}

// Writes the active record. If InternalPost fails for good, the exception leaves before the state
// or buffers are touched, and the user can correct the values and post again. UpdateRecord raises
// an error outside the editing states.
void TDataSet::Post() {
    UpdateRecord();
    if (state_ != dsEdit && state_ != dsInsert) return;
    DataEvent(deCheckBrowseMode, 0);
    DoBeforePost();
    CheckOperation([this] { InternalPost(); }, OnPostError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    // The written record may now sort elsewhere or be gone from view, so the window is rebuilt
    // from the cursor, accepting a neighbour.
    Resync({});
    DoAfterPost();
}

void TDataSet::Cancel() {
    if (state_ != dsEdit && state_ != dsInsert) return;
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeCancel();
    // Read before the state changes. Cancelling an insert moves to another record and so fires
    // scroll events; cancelling an edit stays on the same one.
    bool scrollEvents = state_ == dsInsert;
    if (scrollEvents) DoBeforeScroll();
    UpdateCursorPos();
    InternalCancel();
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync({});
    DoAfterCancel();
    if (scrollEvents) DoAfterScroll();
}

void TDataSet::Delete() {
    CheckActive();
    // An inserted row isn't stored yet, so deleting it means cancelling it.
    if (state_ == dsInsert || state_ == dsSetKey) {
        Cancel();
        return;
    }
    if (recordCount_ == 0) DatabaseError("Cannot perform this operation on an empty dataset", this);
    DataEvent(deCheckBrowseMode, 0);
    DoBeforeDelete();
    DoBeforeScroll();
    CheckOperation([this] { InternalDelete(); }, OnDeleteError);
    FreeFieldBuffers();
    SetState(dsBrowse);
    // The loose mode picks the record at the cursor, else the next, else the previous; after the
    // last one is deleted the window becomes empty.
    Resync({});
    DoAfterDelete();
    DoAfterScroll();
}

void TDataSet::SetFields(const std::vector<Variant>& Values) {
    if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey)
        DatabaseError("Dataset not in edit or insert mode", this);
    // Values go to fields by position and extra values are ignored. An empty Variant skips its
    // field, so {1, empty, 3} sets the first and third; a Null is assigned.
    for (std::size_t i = 0; i < Values.size() && static_cast<int>(i) < fields_.Count(); ++i) {
        TField* f = fields_[static_cast<int>(i)];
        if (Values[i].IsEmpty()) continue;
        f->SetValue(Values[i]);
    }
}

void TDataSet::ClearFields() {
    if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey)
        DatabaseError("Dataset not in edit or insert mode", this);
    DataEvent(deCheckBrowseMode, 0);
    FreeFieldBuffers();
    // Calls InternalInitRecord instead of InitRecord, which would also mark the row bfInserted and
    // lose its link to the existing record.
    InternalInitRecord(ActiveBuffer());
    if (state_ != dsSetKey) GetCalcFields(ActiveBuffer());
    DataEvent(deRecordChange, 0);
}

// Adds a complete record in one step through InternalAddRecord. Unlike Insert followed by Post, it
// does not fire OnNewRecord, and a failure discards the row and returns to dsBrowse.
void TDataSet::InsertOrAppendRecord(const std::vector<Variant>& Values, bool Append) {
    BeginInsertAppend();
    if (!Append) UpdateCursorPos();
    TBookmark oldCurrent = Append ? TBookmark() : GetBookmark();
    // The spare becomes the active row even when appending; bfEOF tells where the record belongs,
    // and the Resync at the end puts the window right.
    MoveBuffer(recordCount_, activeRecord_);
    char* buffer = ActiveBuffer();
    InitRecord(buffer);
    if (Append) SetBookmarkFlag(buffer, bfEOF);
    else if (recordCount_ == 0) SetBookmarkFlag(buffer, bfBOF);
    else if (!oldCurrent.empty()) SetBookmarkData(buffer, oldCurrent.data());
    if (recordCount_ < bufferCount_) ++recordCount_;
    SetState(dsInsert);
    try {
        SetFields(Values);
        DoBeforePost();
        CheckOperation([this, buffer, Append] { InternalAddRecord(buffer, Append); }, OnPostError);
    } catch (...) {
        FreeFieldBuffers();
        SetState(dsBrowse);
        Resync({});
        throw;
    }
    FreeFieldBuffers();
    SetState(dsBrowse);
    Resync({});
    DoAfterPost();
}

void TDataSet::InsertRecord(const std::vector<Variant>& Values) { InsertOrAppendRecord(Values, false); }
void TDataSet::AppendRecord(const std::vector<Variant>& Values) { InsertOrAppendRecord(Values, true); }

// ---- bookmarks ----

bool TDataSet::BookmarkAvailable() const {
    // A bookmark exists only for a row read from the data. An inserted row, or one flagged bfBOF
    // or bfEOF, has none.
    return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() &&
           const_cast<TDataSet*>(this)->GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() const {
    // Callers recognise a missing bookmark by its empty vector; GotoBookmark ignores such a value.
    if (!BookmarkAvailable()) return TBookmark();
    TBookmark b(static_cast<std::size_t>(bookmarkSize_));
    const_cast<TDataSet*>(this)->GetBookmarkData(ActiveBuffer(), b.data());
    return b;
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
    if (Bookmark.empty()) return;
    CheckBrowseMode();
    DoBeforeScroll();
    InternalGotoBookmark(Bookmark.data());
    // The exact mode raises an error if the bookmarked record can't be read, instead of settling
    // on a neighbour.
    Resync({rmExact, rmCenter});
    DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

int TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) { return 0; }

// ---- field data ----

bool TDataSet::GetFieldData(TField*, void*) { return false; }

bool TDataSet::GetFieldData(TField* Field, void* Buffer, bool NativeFormat) {
    // A null Buffer asks just whether the field has a value, so no conversion is needed.
    if (NativeFormat || Buffer == nullptr) return GetFieldData(Field, Buffer);
    // At least 8 bytes, since a date and time is converted as a double of that size. A null field
    // leaves the caller's buffer untouched.
    std::vector<char> native(static_cast<std::size_t>(std::max(Field->DataSize(), 8)), '\0');
    bool notNull = GetFieldData(Field, native.data());
    if (notNull) DataConvert(Field, native.data(), Buffer, false);
    return notNull;
}

void TDataSet::SetFieldData(TField*, const void*) {}

void TDataSet::SetFieldData(TField* Field, const void* Buffer, bool NativeFormat) {
    // A null Buffer is passed straight on, as there is no value to convert.
    if (NativeFormat || Buffer == nullptr) {
        SetFieldData(Field, Buffer);
        return;
    }
    std::vector<char> native(static_cast<std::size_t>(std::max(Field->DataSize(), 8)), '\0');
    DataConvert(Field, Buffer, native.data(), true);
    SetFieldData(Field, native.data());
}

// Translates between program values and the record's layout. Dates are stored as a day number,
// times as milliseconds and date-times as a double counting milliseconds; wide strings become
// fixed, zero-terminated arrays. Values are copied with memcpy, so the buffers need no particular
// alignment.
void TDataSet::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
    constexpr double msPerDay = MSecsPerDay;
    switch (Field->DataType()) {
        case ftDate:
        case ftTime:
        case ftDateTime: {
            if (ToNative) {
                TDateTime dt;
                std::memcpy(&dt, Source, sizeof dt);
                // In a TDateTime the fraction is the time of day whatever the sign of the date:
                // -1.25 is day -1 at 06:00. Hence trunc and fabs, which give -1 and 21600000 ms.
                double whole = std::trunc(dt);
                double ms = std::round(std::fabs(dt - whole) * msPerDay);
                TDateTimeRec rec{};
                if (Field->DataType() == ftDate) {
                    rec.Date = static_cast<std::int32_t>(whole) + DateDelta;
                    std::memcpy(Dest, &rec.Date, 4);
                } else if (Field->DataType() == ftTime) {
                    rec.Time = static_cast<std::int32_t>(ms);
                    std::memcpy(Dest, &rec.Time, 4);
                } else {
                    rec.DateTime = (whole + DateDelta) * msPerDay + ms;
                    std::memcpy(Dest, &rec.DateTime, 8);
                }
            } else {
                TDateTime dt;
                if (Field->DataType() == ftDate) {
                    std::int32_t days;
                    std::memcpy(&days, Source, 4);
                    dt = static_cast<double>(days) - DateDelta;
                } else if (Field->DataType() == ftTime) {
                    std::int32_t ms;
                    std::memcpy(&ms, Source, 4);
                    dt = ms / msPerDay;
                } else {
                    double msecs;
                    std::memcpy(&msecs, Source, 8);
                    double days = std::floor(msecs / msPerDay);
                    double time = (msecs - days * msPerDay) / msPerDay;
                    double date = days - DateDelta;
                    // Puts the fraction back on the side the sign demands: day -1 with time 0.25
                    // must give -1.25, where plain addition would give -0.75.
                    dt = date < 0 ? date - time : date + time;
                }
                std::memcpy(Dest, &dt, sizeof dt);
            }
            break;
        }
        case ftWideString: {
            auto units = static_cast<std::size_t>(Field->Size());
            if (ToNative) {
                const auto* s = static_cast<const std::u16string*>(Source);
                // Size counts UTF-16 units and longer text is cut to it. The terminator follows
                // the last unit, so Dest needs room for Size + 1 units.
                std::size_t n = std::min(s->size(), units);
                std::memcpy(Dest, s->data(), n * 2);
                char16_t zero = 0;
                std::memcpy(static_cast<char*>(Dest) + n * 2, &zero, 2);
            } else {
                const auto* p = static_cast<const char*>(Source);
                std::u16string s;
                for (std::size_t i = 0; i < units; ++i) {
                    char16_t c;
                    std::memcpy(&c, p + i * 2, 2);
                    // A text that fills the whole field is ended by the unit limit, a shorter one
                    // by its zero.
                    if (c == 0) break;
                    s += c;
                }
                *static_cast<std::u16string*>(Dest) = s;
            }
            break;
        }
        default:
            std::memcpy(Dest, Source, static_cast<std::size_t>(Field->DataSize()));
            break;
    }
}

TStream* TDataSet::CreateBlobStream(TField*, TBlobStreamMode) {
    DatabaseError("Cannot perform this operation on a dataset without BLOB support", this);
}

void TDataSet::CloseBlob(TField*) {}

// ---- field lists and values ----

void TDataSet::GetFieldList(std::vector<TField*>& List, const std::string& FieldNames) const {
    // Appends in the order of the names and does not clear List first.
    for (const std::string& name : SplitNames(FieldNames)) List.push_back(FieldByName(name));
}

void TDataSet::GetFieldNames(TStrings& List) {
    List.BeginUpdate();
    List.Clear();
    if (fields_.Count() > 0) {
        for (int i = 0; i < fields_.Count(); ++i) List.Add(fields_[i]->FieldName());
    } else {
        try {
            // With no field objects the names come from the definitions, which may have to be
            // loaded first. EndUpdate is called on the failing path too, to match BeginUpdate.
            fieldDefs_.Update();
        } catch (...) {
            List.EndUpdate();
            throw;
        }
        for (int i = 0; i < fieldDefs_.Count(); ++i) List.Add(fieldDefs_[i]->Name);
    }
    List.EndUpdate();
}

// One name gives the plain value, several give an array in the order of the names, the form
// LocateRecord accepts as key values.
Variant TDataSet::FieldValues(const std::string& FieldNames) const {
    std::vector<TField*> list;
    GetFieldList(list, FieldNames);
    if (list.size() == 1) return list[0]->Value();
    std::vector<Variant> values;
    for (TField* f : list) values.push_back(f->Value());
    return Variant::Array(values);
}

void TDataSet::SetFieldValues(const std::string& FieldNames, const Variant& Value) {
    std::vector<TField*> list;
    GetFieldList(list, FieldNames);
    // A single field also accepts an array, whose element 0 is then used. For several fields Value
    // needs an element for each.
    if (list.size() == 1 && !Value.IsArray()) {
        list[0]->SetValue(Value);
        return;
    }
    for (std::size_t i = 0; i < list.size(); ++i) list[i]->SetValue(Value[static_cast<int>(i)]);
}

// ---- filters and searches ----

void TDataSet::SetFiltered(bool Value) { filtered_ = Value; }
// Like its neighbours, this only stores the setting; the window is neither read again nor moved.
void TDataSet::SetFilterText(const std::string& Value) { filterText_ = Value; }
void TDataSet::SetFilterOptions(TFilterOptions Value) { filterOptions_ = Value; }
void TDataSet::SetOnFilterRecord(const TFilterRecordEvent& Value) { onFilterRecord_ = Value; }
bool TDataSet::FindRecord(bool, bool) { return false; }

// True if every key field of the current record equals its key value. The comparison ends at the
// first difference.
bool TDataSet::MatchesKey(const std::vector<TField*>& Fields, const Variant& KeyValues, TLocateOptions Options) {
    for (std::size_t i = 0; i < Fields.size(); ++i) {
        TField* f = Fields[i];
        const Variant& key = Fields.size() == 1 && !KeyValues.IsArray() ? KeyValues : KeyValues[static_cast<int>(i)];
        // A Null or empty key matches a null field and nothing else.
        if (key.IsNull() || key.IsEmpty()) {
            if (!f->IsNull()) return false;
            continue;
        }
        if (f->IsNull()) return false;
        bool text = f->DataType() == ftString || f->DataType() == ftFixedChar || f->DataType() == ftWideString ||
                    f->DataType() == ftMemo || f->DataType() == ftWideMemo;
        if (text) {
            std::u16string value = f->AsWideString();
            std::u16string wanted = key.AsWideString();
            // For a partial match the field is cut to the key's length, so "Smithson" is compared
            // as "Smith" for that key.
            if (Options.Contains(loPartialKey) && value.size() > wanted.size()) value.resize(wanted.size());
            // A case-sensitive match must also be equal unit by unit, since CompareText alone may
            // treat different strings as equal.
            if (os::CompareText(value, wanted, Options.Contains(loCaseInsensitive)) != 0 ||
                (!Options.Contains(loCaseInsensitive) && value != wanted))
                return false;
            continue;
        }
        Variant value = f->Value();
        // The key is converted to the field's type, so a key "12" can match the integer 12. A key
        // that can't be converted is no match, not an error.
        try {
            if (VarAsType(key, value.VarType()) != value) return false;
        } catch (const EVariantError&) {
            return false;
        } catch (const EConvertError&) {
            return false;
        }
    }
    return true;
}

// Scans from the first record for a match. SyncCursor leaves the cursor on the record found;
// Result, if given, receives the result fields. Pending edits are posted or cancelled first by
// CheckBrowseMode.
bool TDataSet::LocateRecord(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options,
                            bool SyncCursor, Variant* Result, const std::string& ResultFields) {
    CheckBrowseMode();
    std::vector<TField*> fields;
    GetFieldList(fields, KeyFields);
    int valueCount = KeyValues.IsArray() ? KeyValues.ArrayCount() : 1;
    // Several fields need exactly as many values; a single field takes a plain value or an array
    // of one, which is unwrapped below.
    if (fields.size() > 1 ? valueCount != static_cast<int>(fields.size()) : (KeyValues.IsArray() && valueCount != 1))
        DatabaseErrorFmt("Count of key fields (%d) not equal count of key values (%d)",
                         {static_cast<int>(fields.size()), valueCount}, this);
    Variant key = fields.size() == 1 && KeyValues.IsArray() ? KeyValues[0] : KeyValues;
    // The scan moves the cursor behind the window's back, so the remembered row is invalidated.
    CursorPosChanged();
    // The scan reads each record into the spare buffer and compares it in the calc-fields
    // state, in which fields read the buffer being calculated.
    char* buffer = buffers_[static_cast<std::size_t>(recordCount_)];
    bool found = false;
    InternalFirst();
    while (!found && GetRecord(buffer, gmNext, true) == grOK) {
        // Entered per record, so GetRecord runs in the normal state. The state and calcBuffer_ are
        // put back on both paths, or later field reads would come from the spare buffer.
        TDataSetState saved = SetTempState(dsCalcFields);
        char* savedCalc = calcBuffer_;
        calcBuffer_ = buffer;
        try {
            found = MatchesKey(fields, key, Options);
            // The values have to be taken now, while fields still read the matching record.
            if (found && Result != nullptr) *Result = FieldValues(ResultFields);
        } catch (...) {
            calcBuffer_ = savedCalc;
            RestoreState(saved);
            throw;
        }
        calcBuffer_ = savedCalc;
        RestoreState(saved);
    }
    // Returns the cursor to the active record. The rows were not touched, as the scan used only
    // the spare.
    if (!found || !SyncCursor) {
        CursorPosChanged();
        UpdateCursorPos();
    }
    return found;
}

bool TDataSet::Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) {
    DoBeforeScroll();
    bool found = LocateRecord(KeyFields, KeyValues, Options, true, nullptr, std::string());
    if (found) {
        // The cursor stands on the match, so the window is rebuilt with that record in the middle.
        // Without a match the window stays as it was.
        Resync({rmExact, rmCenter});
        DoAfterScroll();
    }
    return found;
}

// Returns values of the first match, or Null if there is none, without leaving the active record.
// It fires no scroll events itself, though a pending edit is still settled by LocateRecord.
Variant TDataSet::Lookup(const std::string& KeyFields, const Variant& KeyValues, const std::string& ResultFields) {
    Variant result = Variant::Null();
    LocateRecord(KeyFields, KeyValues, {}, false, &result, ResultFields);
    return result;
}

}  // namespace vcl
