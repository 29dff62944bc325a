// The engine dataset's core: its properties, the database it holds through the database
// flags, the opening and closing of its cursor, the definitions read from the cursor, record
// and key buffers, navigation, record numbers and bookmarks, and the small engine operations
// that the SQL engine and the table component call. Field data and BLOBs are in
// VODMainDataSetFields.cpp; filtering, searching and editing in their own files.
//
// The one cursor is shared by every buffer of the ring, so each relative read first puts it
// back on the record of the dataset's current buffer (GetRecord), unless an operation left
// it exactly where the read must start (the cursor-positioned flag). Reads go straight into
// the framework's buffers: a move copies no record and allocates nothing.
#include "VODMainDataSet.h"

#include <cstring>

#include "Collation.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODExcept.h"
#include "VODExpressions.h"
#include "VODLocalEngine.h"
#include "VODMainSQLDatasets.h"
#include "VODMemory.h"

namespace {

// Offsets inside the trailer of a record buffer and a key buffer (after n bytes of data).
constexpr std::int32_t kRecordIdSize = 6;
constexpr std::int32_t kBookmarkFlagOffset = 6;
constexpr std::int32_t kKeyModifiedOffset = 0;
constexpr std::int32_t kKeyExclusiveOffset = 1;
constexpr std::int32_t kKeyFieldCountOffset = 2;

constexpr std::int32_t kLargestRecordSize = 65535;
constexpr std::int32_t kPageSizeLimit = 65495;
constexpr std::int32_t kPageHeaderSize = 40;

bool SameText(const std::string& A, const std::string& B) { return os::CompareText(A, B, true) == 0; }

}  // namespace

// ---- Construction --------------------------------------------------------------------------------

TACRDataSet::TACRDataSet(vcl::TComponent* AOwner)
    : vcl::TDataSet(AOwner),
      constraintDefs_(std::make_unique<TACRConstraintDefs>()),
      indexDefs_(std::make_unique<vcl::TIndexDefs>(this)),
      vodFieldDefs_(std::make_unique<TACRFieldDefs>()),
      vodIndexDefs_(std::make_unique<TACRIndexDefs>()),
      advFieldDefs_(std::make_unique<TACRAdvFieldDefs>()),
      foreignKeyDefs_(std::make_unique<TACRForeignKeyDefs>()),
      restructureIndexDefs_(std::make_unique<vcl::TIndexDefs>(this)),
      restructureAdvFieldDefs_(std::make_unique<TACRAdvFieldDefs>()),
      restructureForeignKeyDefs_(std::make_unique<TACRForeignKeyDefs>()) {
    SetBookmarkSize(VODBookmarkSize);
    // Filters and queries of every engine dataset may hold sub-queries.
    VODInstallSQLServices();
    if (AOwner && AOwner->ComponentState().Contains(vcl::csDesigning)) IsDesignMode = true;
    if (VODDatasets) VODDatasets->Add(static_cast<TACRDataSet*>(this));
}

TACRDataSet::~TACRDataSet() {
    Destroying();
    if (oldRecordBuffer_) MemoryManager.FreeAndNilMem(oldRecordBuffer_);
    try {
        Close();
    } catch (...) {
        // A destructor cannot report; the close below releases what is left.
    }
    if (cursor_) {
        try {
            FreeKeyBuffers();
        } catch (...) {
        }
        DestroyHandle();
    }
    if (borrowedCursor_ && borrowedCursor_ != cursor_) delete borrowedCursor_;
    borrowedCursor_ = nullptr;
    for (int flag = 0; flag < 16; ++flag) {
        try {
            SetDBFlag(flag, false);
        } catch (...) {
        }
    }
    FreeOldNewFieldValues();
    if (VODDatasets) VODDatasets->Remove(static_cast<TACRDataSet*>(this));
}

// ---- Properties ----------------------------------------------------------------------------------

std::string TACRDataSet::GetCurrentVersion() const { return VODGetCurrentVersion(); }

void TACRDataSet::SetDatabaseName(const std::string& Value) {
    if (ComponentState().Contains(vcl::csReading) || ComponentState().Contains(vcl::csLoading)) {
        databaseName_ = Value;
        return;
    }
    if (Value == databaseName_) return;
    CheckInactive();
    if (database_) vcl::DatabaseError(ErrorLCannotPerformThisOperationOnAn, this);
    databaseName_ = Value;
    inMemory_ = SameText(Value, "MEMORY");
    DataEvent(vcl::dePropertyChange, 0);
}

void TACRDataSet::SetSessionName(const std::string& Value) {
    CheckInactive();
    sessionName_ = Value;
    DataEvent(vcl::dePropertyChange, 0);
}

void TACRDataSet::SetInMemory(bool Value) {
    CheckInactive();
    inMemory_ = Value;
    if (Value) databaseName_ = "MEMORY";
}

void TACRDataSet::SetIndexDefs(const vcl::TIndexDefs& Defs) { IndexDefsAssign(Defs, *indexDefs_); }

bool TACRDataSet::FieldDefsStored() { return storeDefs_ && FieldDefs().Count() > 0; }

bool TACRDataSet::IndexDefsStored() const { return storeDefs_ && indexDefs_->Count() > 0; }

void TACRDataSet::IndexDefsAssign(const vcl::TIndexDefs& Source, vcl::TIndexDefs& Target) {
    if (&Source == &Target) return;
    Target.Assign(&Source);
    for (int i = 0; i < Source.Count() && i < Target.Count(); ++i) {
        if (!Source[i]->CaseInsFields.empty()) Target[i]->CaseInsFields = Source[i]->CaseInsFields;
        if (!Source[i]->DescFields.empty()) Target[i]->DescFields = Source[i]->DescFields;
    }
}

// ---- Database and session -------------------------------------------------------------------------

TACRDatabase* TACRDataSet::OpenDatabase() {
    if (!Sessions) throw EACRException(20007, ErrorADatabaseEngineIsNotInitialized);
    TACRSession* session = Sessions->GetSessionByName(sessionName_);
    return session->DoOpenDatabase(databaseName_, Owner());
}

void TACRDataSet::CloseDatabase(TACRDatabase* Database) {
    if (!Database) return;
    if (TACRSession* session = Database->GetSession()) session->CloseDatabase(Database);
}

void TACRDataSet::CheckDBSessionName() {
    if (sessionName_.empty() || databaseName_.empty() || !Sessions) return;
    TACRSession* session = Sessions->FindSession(sessionName_);
    if (!session || session->FindDatabase(databaseName_)) return;
    TACRSession* fallback = DefaultSession();
    if (!fallback || fallback == session) return;
    TACRDatabase* database = fallback->FindDatabase(databaseName_);
    // A closed database re-binds to the session its own name gives; an open one keeps it.
    if (database && !database->GetConnected()) database->SetSessionName(database->GetSessionName());
}

TACRSession* TACRDataSet::GetDBSession() const {
    if (database_ && database_->GetSession()) return database_->GetSession();
    if (Sessions)
        if (TACRSession* session = Sessions->FindSession(sessionName_)) return session;
    return DefaultSession();
}

TACRLocalSession* TACRDataSet::GetDBHandle() const { return database_ ? database_->GetHandle() : nullptr; }

void TACRDataSet::SetDBFlag(int Flag, bool Value) {
    if (Flag < 0 || Flag > 15) return;
    const std::uint32_t bit = 1u << Flag;
    if (Value) {
        if (dbFlags_ & bit) return;
        if (dbFlags_ != 0) {
            dbFlags_ |= bit;
            return;
        }
        CheckDBSessionName();
        TACRDatabase* database = OpenDatabase();
        if (!database) {
            if (OwnerBeingCreated()) return;
            throw EACRException(11245, ErrorLCannotOpenDatabase, {databaseName_});
        }
        database->AddDataSet(this);
        database_ = database;
        dbFlags_ |= bit;
        return;
    }
    if (!(dbFlags_ & bit)) return;
    dbFlags_ &= ~bit;
    if (dbFlags_ != 0 || !database_) return;
    TACRDatabase* database = database_;
    database_ = nullptr;
    database->RemoveDataSet(this);
    CloseDatabase(database);
}

void TACRDataSet::Disconnect() { Close(); }

// ---- Opening and closing ------------------------------------------------------------------------

TACRLocalCursor* TACRDataSet::GetLocalCursor() const { return dynamic_cast<TACRLocalCursor*>(cursor_); }

void TACRDataSet::SetActive(bool Value) {
    if (!Value && (State() == vcl::dsEdit || State() == vcl::dsInsert)) InternalCancel();
    vcl::TDataSet::SetActive(Value);
}

void TACRDataSet::OpenCursor(bool InfoQuery) {
    cursorPositioned_ = false;
    SetDBFlag(VODDBFlagOpenCursor, true);
    if (!database_) return;
    if (database_->ReadOnly) readOnly_ = true;
    if (!cursor_) cursor_ = borrowedCursor_ ? borrowedCursor_ : CreateHandle();
    if (cursor_) {
        vcl::TDataSet::OpenCursor(InfoQuery);
        return;
    }
    if (!OwnerBeingCreated()) throw EACRException(20001, ErrorLErrorCreatingTableHandle);
}

void TACRDataSet::InternalOpen() {
    if (!cursor_) return;
    try {
        SetBookmarkSize(VODBookmarkSize);
        FieldDefs().Updated = false;
        FieldDefs().Update();
        GetIndexInfo();
        if (oldRecordBuffer_) cursor_->FreeRecordBuffer(oldRecordBuffer_);
        if (DefaultFields()) CreateFields();
        BindFields(true);
        cursor_->DataSet = this;
    } catch (...) {
        DestroyHandle();
        throw;
    }
    if (CalcFieldsSize() > 0) cursor_->RecordBufferSize += CalcFieldsSize();
    if (Filtered())
        ActivateFilters();
    else
        DeactivateFilters();
    AllocKeyBuffers();
    ResetCursorRange();
    PrepareCursor();
    recordReady_ = false;
    cursor_->InternalFirst();
}

void TACRDataSet::InternalInitFieldDefs() {
    FieldDefs().Clear();
    if (!cursor_) return;
    GetTableDefinitions(*cursor_);
    CreateOldNewFieldValues();
}

void TACRDataSet::GetTableDefinitions(TACRCursor& Cursor) {
    vodFieldDefs_->Assign(Cursor.FieldDefs);
    ConvertVODFieldDefsToFieldDefs(Cursor.VisibleFieldDefs, Cursor.ConstraintDefs, FieldDefs());
    ConvertVODFieldDefsToAdvFieldDefs(Cursor.VisibleFieldDefs, Cursor.FieldDefs, Cursor.ConstraintDefs, *advFieldDefs_);
    ConvertConstraintDefsToForeignKeyDefs(Cursor.ConstraintDefs, *foreignKeyDefs_);
    UpdateIndexDefinitions(Cursor);
    constraintDefs_->Assign(Cursor.ConstraintDefs);
    restructureAdvFieldDefs_->Assign(*advFieldDefs_);
    restructureForeignKeyDefs_->Assign(foreignKeyDefs_.get());
    FieldDefs().Updated = true;
    indexDefs_->Updated = true;
}

void TACRDataSet::UpdateIndexDefinitions(TACRCursor& Cursor) {
    vodIndexDefs_->Assign(Cursor.GetIndexDefs());
    ConvertVODIndexDefsToIndexDefs(*vodIndexDefs_, *indexDefs_);
    IndexDefsAssign(*indexDefs_, *restructureIndexDefs_);
    indexDefs_->Updated = true;
}

void TACRDataSet::GetIndexInfo() {
    indexFields_.clear();
    indexFieldCount_ = 0;
    keyLength_ = 0;
    if (!cursor_ || cursor_->IndexName.empty()) return;
    const TACRIndexDef* index = cursor_->GetIndexDefs().GetIndexDefByName(cursor_->IndexName);
    if (!index) throw EACRException(10325, ErrorLCannotFindIndex, {cursor_->IndexName});
    const TACRFieldDefs& visible = cursor_->VisibleFieldDefs;
    for (std::int32_t i = 0; i < index->GetColumnCount(); ++i) {
        const std::int32_t no = visible.GetDefNumberByName(index->GetIndexColumn(i).FieldName);
        if (no < 0) continue;
        indexFields_.push_back(static_cast<std::uint16_t>(no + 1));
        keyLength_ += visible.GetDef(no)->MemorySize;
    }
    indexFieldCount_ = static_cast<std::int32_t>(indexFields_.size());
}

void TACRDataSet::SwitchToIndex(const std::string& IndexName) {
    ResetCursorRange();
    UpdateCursorPos();
    if (cursor_) {
        cursor_->DisableRecordBitmap();
        cursor_->SetIndexName(IndexName);
    }
    indexFields_.clear();
    GetIndexInfo();
}

bool TACRDataSet::ResetCursorRange() {
    TACRCursor& cursor = CheckCursor(10287);
    if (cursor.SQLFilterExpression) return false;
    bool reset = false;
    std::uint8_t* start = keyBuffers_[kiCurRangeStart];
    std::uint8_t* end = keyBuffers_[kiCurRangeEnd];
    if (start && end && (KeyBufferModified(start) || KeyBufferModified(end))) {
        InitKeyBuffer(start);
        InitKeyBuffer(end);
        reset = true;
    }
    cursor.ResetRange();
    return reset;
}

void TACRDataSet::InternalClose() {
    FreeOldNewFieldValues();
    if (cursor_) {
        if (oldRecordBuffer_) cursor_->FreeRecordBuffer(oldRecordBuffer_);
        FreeKeyBuffers();
    }
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    indexFields_.clear();
    indexFieldCount_ = 0;
    keyLength_ = 0;
    projected_ = false;
}

void TACRDataSet::CloseCursor() {
    cursorPositioned_ = false;
    try {
        vcl::TDataSet::CloseCursor();
    } catch (...) {
        DestroyHandle();
        SetDBFlag(VODDBFlagOpenCursor, false);
        throw;
    }
    DestroyHandle();
    SetDBFlag(VODDBFlagOpenCursor, false);
    advFieldDefs_->Clear();
    vodIndexDefs_->Clear();
}

void TACRDataSet::DestroyHandle() {
    if (!cursor_) return;
    if (cursor_ != borrowedCursor_) {
        if (TACRLocalCursor* local = GetLocalCursor()) local->ProjectionInForce = false;
        if (cursor_->DataSet == this) cursor_->DataSet = nullptr;
        delete cursor_;
    }
    cursor_ = nullptr;
}

// ---- Record and key buffers ----------------------------------------------------------------------

std::int32_t TACRDataSet::RecordDataLength() const {
    return cursor_ ? cursor_->KeyRecordBufferSize - kRecordIdSize : 0;
}

char* TACRDataSet::AllocRecordBuffer() {
    return reinterpret_cast<char*>(CheckCursor(10052).AllocateRecordBuffer());
}

void TACRDataSet::FreeRecordBuffer(char*& Buffer) {
    TACRCursor& cursor = CheckCursor(10053);
    auto* buffer = reinterpret_cast<std::uint8_t*>(Buffer);
    if (cursor.CurrentRecordBuffer == buffer) cursor.CurrentRecordBuffer = nullptr;
    cursor.FreeRecordBuffer(buffer);
    Buffer = nullptr;
}

void TACRDataSet::InternalInitRecord(char* Buffer) {
    CheckCursor(10054).InternalInitRecord(reinterpret_cast<std::uint8_t*>(Buffer), true);
}

void TACRDataSet::InitRecord(char* Buffer) {
    vcl::TDataSet::InitRecord(Buffer);
    const std::int32_t n = RecordDataLength();
    const TACRRecordID none{-1, 0xFFFF};
    std::memcpy(Buffer + n, &none, kRecordIdSize);
    Buffer[n + kBookmarkFlagOffset] = static_cast<char>(abfInserted);
}

int TACRDataSet::GetRecordSize() {
    CheckCursor(10055);
    const std::int32_t size = RecordDataLength() + kRecordIdSize + 1;
    if (size > kLargestRecordSize)
        throw vcl::ERangeError(vcl::Format("Record size %d is too large", {size}));
    return size;
}

void TACRDataSet::ClearCalcFields(char* Buffer) {
    CheckCursor(10040);
    if (!Buffer) throw EACRException(10039, ErrorLNilPointerOccured);
    if (CalcFieldsSize() > 0)
        std::memset(Buffer + RecordDataLength() + kRecordIdSize + 1, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

void TACRDataSet::AllocKeyBuffers() {
    TACRCursor& cursor = CheckCursor(10281);
    FreeKeyBuffers();
    try {
        for (std::uint8_t*& buffer : keyBuffers_) {
            buffer = cursor.AllocateKeyRecordBuffer();
            InitKeyBuffer(buffer);
        }
    } catch (...) {
        FreeKeyBuffers();
        throw;
    }
}

void TACRDataSet::FreeKeyBuffers() {
    for (std::uint8_t*& buffer : keyBuffers_)
        if (buffer) MemoryManager.FreeAndNilMem(buffer);
    keyBuffer_ = nullptr;
}

std::uint8_t* TACRDataSet::InitKeyBuffer(std::uint8_t* Buffer) {
    CheckCursor(10280).InternalInitKeyBuffer(Buffer);
    return Buffer;
}

bool TACRDataSet::KeyBufferModified(const std::uint8_t* Buffer) const {
    return Buffer[RecordDataLength() + kKeyModifiedOffset] != 0;
}

void TACRDataSet::SetKeyBufferModified(std::uint8_t* Buffer, bool Value) const {
    Buffer[RecordDataLength() + kKeyModifiedOffset] = Value ? 1 : 0;
}

bool TACRDataSet::KeyBufferExclusive(const std::uint8_t* Buffer) const {
    return Buffer[RecordDataLength() + kKeyExclusiveOffset] != 0;
}

void TACRDataSet::SetKeyBufferExclusive(std::uint8_t* Buffer, bool Value) const {
    Buffer[RecordDataLength() + kKeyExclusiveOffset] = Value ? 1 : 0;
}

std::int32_t TACRDataSet::KeyBufferFieldCount(const std::uint8_t* Buffer) const {
    std::int32_t count;
    std::memcpy(&count, Buffer + RecordDataLength() + kKeyFieldCountOffset, sizeof count);
    return count;
}

void TACRDataSet::SetKeyBufferFieldCount(std::uint8_t* Buffer, std::int32_t Value) const {
    std::memcpy(Buffer + RecordDataLength() + kKeyFieldCountOffset, &Value, sizeof Value);
}

char* TACRDataSet::GetActiveRecordBuffer() const {
    switch (State()) {
        case vcl::dsBrowse:
            return IsEmpty() ? nullptr : ActiveBuffer();
        case vcl::dsEdit:
        case vcl::dsInsert:
            return ActiveBuffer();
        case vcl::dsSetKey:
            return reinterpret_cast<char*>(keyBuffer_);
        case vcl::dsCalcFields:
            return CalcBuffer();
        case vcl::dsFilter:
            return filterBuffer_;
        default:
            return nullptr;
    }
}

// ---- Reading records ------------------------------------------------------------------------------

vcl::TGetResult TACRDataSet::GetRecord(char* Buffer, vcl::TGetMode GetMode, bool DoCheck) {
    TACRCursor& cursor = CheckCursor(10041);
    const TACRGetRecordMode mode = GetMode == vcl::gmCurrent ? grmCurrent : GetMode == vcl::gmNext ? grmNext : grmPrior;
    auto* buffer = reinterpret_cast<std::uint8_t*>(Buffer);
    const std::int32_t n = RecordDataLength();
    bool copied = false;
    if (recordReady_ && mode == grmCurrent && cursor.CurrentRecordBuffer) {
        if (cursor.CurrentRecordBuffer != buffer)
            std::memcpy(buffer, cursor.CurrentRecordBuffer, static_cast<std::size_t>(n + kRecordIdSize + 1));
        copied = true;
    }
    cursor.CurrentRecordBuffer = buffer;
    if (!cursorPositioned_ && !copied && !cursor.IsBOF && !cursor.IsEOF && Active() && ActiveBuffer()) {
        const int current = CurrentRecord();
        if (current >= 0 && current < RecordCountInBuffers()) {
            const char* shown = Buffers(current);
            if (shown != Buffer && shown[n + kBookmarkFlagOffset] == static_cast<char>(abfCurrent))
                cursor.CurrentRecordId = BufferRecordID(shown);
        }
    }
    std::uint8_t result = 0;
    if (!copied) result = cursor.GetRecordBuffer(mode);
    recordReady_ = false;
    cursorPositioned_ = false;
    switch (result) {
        case 0:
            ClearCalcFields(Buffer);
            GetCalcFields(Buffer);
            std::memcpy(Buffer + n, &cursor.CurrentRecordId, kRecordIdSize);
            Buffer[n + kBookmarkFlagOffset] = static_cast<char>(abfCurrent);
            return vcl::grOK;
        case 1:
            return vcl::grBOF;
        case 2:
            return vcl::grEOF;
        default:
            if (DoCheck) throw EACRException(10026, ErrorLCannotRetreiveRecord);
            return vcl::grError;
    }
}

bool TACRDataSet::GetCurrentRecord(char* Buffer) {
    if (!cursor_ || IsEmpty() || !Buffer) return false;
    if (GetBookmarkFlag(ActiveBuffer()) != vcl::bfCurrent) return false;
    CursorPosChanged();
    UpdateCursorPos();
    std::uint8_t* saved = cursor_->CurrentRecordBuffer;
    cursor_->CurrentRecordBuffer = reinterpret_cast<std::uint8_t*>(Buffer);
    bool read = false;
    try {
        read = cursor_->GetRecordBuffer(grmCurrent) == 0;
    } catch (...) {
        cursor_->CurrentRecordBuffer = saved;
        throw;
    }
    cursor_->CurrentRecordBuffer = saved;
    return read;
}

void TACRDataSet::InternalFirst() { CheckCursor(10044).InternalFirst(); }

void TACRDataSet::InternalLast() { CheckCursor(10045).InternalLast(); }

void TACRDataSet::InternalSetToRecord(char* Buffer) {
    const std::int32_t n = RecordDataLength();
    CheckCursor(10046);
    if (!Buffer) throw EACRException(10047, ErrorLNilPointerOccured);
    InternalGotoBookmark(Buffer + n);
}

void TACRDataSet::InternalGotoBookmark(const void* Bookmark) {
    TACRCursor& cursor = CheckCursor(10038);
    if (!Bookmark) throw EACRException(10037, ErrorLNilPointerOccured);
    std::memcpy(&cursor.CurrentRecordId, Bookmark, kRecordIdSize);
    cursor.IsBOF = false;
    cursor.IsEOF = false;
}

int TACRDataSet::GetRecordCount() const {
    if (!Active()) return 0;
    return static_cast<int>(static_cast<std::uint32_t>(CheckCursor(10056).GetRecordCount()));
}

int TACRDataSet::GetRecNo() const {
    if (State() == vcl::dsInsert) return -1;
    TACRCursor& cursor = CheckCursor(10043);
    char* buffer = GetActiveRecordBuffer();
    if (!buffer) return -1;
    cursor.CurrentRecordBuffer = reinterpret_cast<std::uint8_t*>(buffer);
    cursor.IsBOF = false;
    cursor.IsEOF = false;
    cursor.CurrentRecordId = BufferRecordID(buffer);
    return static_cast<int>(static_cast<std::uint32_t>(cursor.GetRecNo()));
}

void TACRDataSet::SetRecNo(int Value) {
    if (Value <= 0) throw EACRException(11622, ErrorLInvalidValueForSetRecNo, {Value});
    TACRCursor& cursor = CheckCursor(10042);
    DoBeforeScroll();
    cursor.SetRecNo(Value);
    cursorPositioned_ = true;
    Resync({vcl::rmCenter});
    DoAfterScroll();
}

void TACRDataSet::InternalRefresh() {
    cursorPositioned_ = false;
    recordReady_ = false;
    if (!Active()) return;
    DataEvent(vcl::deDataSetChange, 0);
    DeactivateFilters();
    if (Filtered()) ActivateFilters();
    TACRCursor& cursor = CheckCursor(10041);
    // The resync that follows reads the record found here, not the one it had shown.
    cursorPositioned_ = true;
    if (cursor.CurrentRecordBuffer && !cursor.IsBOF && !cursor.IsEOF) {
        if (cursor.IsRecordExists()) {
            // Still stored: itself, or (hidden now) its neighbours.
            if (cursor.GetRecordBuffer(grmCurrent) == 0 || cursor.GetRecordBuffer(grmNext) == 0 ||
                cursor.GetRecordBuffer(grmPrior) == 0)
                return;
        } else if (cursor.IsIndexApplied()) {
            // Gone: an index finds its place by the key the buffer still holds.
            if (FindNearestToLostRecord(cursor)) return;
        } else if (cursor.GetRecordBuffer(grmNext) == 0 || cursor.GetRecordBuffer(grmPrior) == 0) {
            return;
        }
    }
    cursorPositioned_ = false;
    InternalFirst();
}

bool TACRDataSet::FindNearestToLostRecord(TACRCursor& Cursor) {
    // An index cannot step from an entry that is gone; the record buffer still holds the
    // lost record's key, so search the index for the first key at or after it.
    std::uint8_t* savedKey = Cursor.KeyBuffer;
    const std::int32_t savedCount = Cursor.KeyFieldCount;
    Cursor.KeyBuffer = Cursor.CurrentRecordBuffer;
    Cursor.KeyFieldCount = 0;
    bool found = false;
    try {
        found = Cursor.FindKey(scGreaterEqual);
    } catch (...) {
        Cursor.KeyBuffer = savedKey;
        Cursor.KeyFieldCount = savedCount;
        throw;
    }
    Cursor.KeyBuffer = savedKey;
    Cursor.KeyFieldCount = savedCount;
    if (found && Cursor.GetRecordBuffer(grmCurrent) == 0) return true;
    Cursor.InternalLast();
    return Cursor.GetRecordBuffer(grmPrior) == 0;
}

void TACRDataSet::GetCurrentRecordID(TACRRecordID& RecordID) {
    TACRCursor& cursor = CheckCursor(11352);
    const char* buffer = GetActiveRecordBuffer();
    RecordID = buffer ? BufferRecordID(buffer) : cursor.CurrentRecordId;
}

void TACRDataSet::GotoCurrent(TACRDataSet* Other) {
    if (!Active() || !Other || !Other->Active() || !cursor_ || !Other->cursor_)
        vcl::DatabaseError(ErrorLErrorInGoToCurrentTables);
    TACRCursor& mine = *cursor_;
    TACRCursor& theirs = *Other->cursor_;
    if (GetTableNameCRC(databaseName_, true) != GetTableNameCRC(Other->databaseName_, true) ||
        GetTableNameCRC(mine.TableName, true) != GetTableNameCRC(theirs.TableName, true) ||
        mine.Temporary != theirs.Temporary || mine.InMemory != theirs.InMemory)
        vcl::DatabaseError(ErrorLErrorInGoToCurrentTablesAre);
    // The other dataset's cursor may stand on any buffer of its ring: put it on its record.
    Other->CursorPosChanged();
    Other->UpdateCursorPos();
    mine.IsBOF = theirs.IsBOF;
    mine.IsEOF = theirs.IsEOF;
    mine.CurrentRecordId = theirs.CurrentRecordId;
    DoBeforeScroll();
    Resync({vcl::rmExact, vcl::rmCenter});
    DoAfterScroll();
}

// ---- Bookmarks -------------------------------------------------------------------------------------

void TACRDataSet::GetBookmarkData(char* Buffer, void* Data) {
    CheckCursor(10036);
    if (!Buffer) throw EACRException(10034, ErrorLNilPointerOccured);
    if (!Data) throw EACRException(10035, ErrorLNilPointerOccured);
    std::memcpy(Data, Buffer + RecordDataLength(), kRecordIdSize);
}

void TACRDataSet::SetBookmarkData(char* Buffer, const void* Data) {
    CheckCursor(10058);
    if (!Buffer) throw EACRException(10061, ErrorLNilPointerOccured);
    if (!Data) return;
    std::memcpy(Buffer + RecordDataLength(), Data, kRecordIdSize);
}

vcl::TBookmarkFlag TACRDataSet::GetBookmarkFlag(char* Buffer) {
    CheckCursor(10060);
    if (!Buffer) throw EACRException(10059, ErrorLNilPointerOccured);
    switch (static_cast<std::uint8_t>(Buffer[RecordDataLength() + kBookmarkFlagOffset])) {
        case abfBOF:
            return vcl::bfBOF;
        case abfEOF:
            return vcl::bfEOF;
        case abfInserted:
            return vcl::bfInserted;
        default:
            return vcl::bfCurrent;
    }
}

void TACRDataSet::SetBookmarkFlag(char* Buffer, vcl::TBookmarkFlag Value) {
    CheckCursor(10057);
    if (!Buffer) return;
    const int flag = static_cast<int>(Value);
    if (flag < 0 || flag > 3) return;
    Buffer[RecordDataLength() + kBookmarkFlagOffset] = static_cast<char>(flag);
}

bool TACRDataSet::BookmarkValid(const vcl::TBookmark& Bookmark) {
    if (Bookmark.empty()) return false;
    TACRCursor& cursor = CheckCursor(10064);
    if (Bookmark.size() < static_cast<std::size_t>(kRecordIdSize)) return false;
    TACRCursorPosition* saved = cursor.SavePosition();
    bool exists = false;
    try {
        std::memcpy(&cursor.CurrentRecordId, Bookmark.data(), kRecordIdSize);
        cursor.IsBOF = false;
        cursor.IsEOF = false;
        exists = cursor.IsRecordExists();
    } catch (...) {
        cursor.RestorePosition(*saved);
        cursor.FreePosition(saved);
        throw;
    }
    cursor.RestorePosition(*saved);
    cursor.FreePosition(saved);
    return exists;
}

int TACRDataSet::CompareBookmarks(const vcl::TBookmark& Bookmark1, const vcl::TBookmark& Bookmark2) {
    if (Bookmark1.empty() && Bookmark2.empty()) return 0;
    if (Bookmark2.empty()) return -1;
    if (Bookmark1.empty()) return 1;
    TACRCursor& cursor = CheckCursor(10063);
    TACRCursorPosition* saved = cursor.SavePosition();
    std::uint8_t* savedBuffer = cursor.CurrentRecordBuffer;
    std::uint8_t* scratch = nullptr;
    auto restore = [&] {
        cursor.RestorePosition(*saved);
        cursor.FreePosition(saved);
        cursor.CurrentRecordBuffer = savedBuffer;
        if (scratch) cursor.FreeRecordBuffer(scratch);
    };
    auto recordNumber = [&](const vcl::TBookmark& Bookmark) -> std::int64_t {
        if (!BookmarkValid(Bookmark)) return -1;
        std::memcpy(&cursor.CurrentRecordId, Bookmark.data(), kRecordIdSize);
        cursor.IsBOF = false;
        cursor.IsEOF = false;
        return cursor.GetRecNo();
    };
    std::int64_t first = 0;
    std::int64_t second = 0;
    try {
        scratch = cursor.AllocateRecordBuffer();
        cursor.CurrentRecordBuffer = scratch;
        first = recordNumber(Bookmark1);
        second = recordNumber(Bookmark2);
    } catch (...) {
        restore();
        throw;
    }
    restore();
    if (first == second) return 0;
    return first > second ? 1 : -1;
}

// ---- Filters: what opening and refreshing need ----------------------------------------------------

void TACRDataSet::ActivateFilters() {
    TACRCursor& cursor = CheckCursor(10269);
    if (!Filter().empty())
        cursor.ActivateFilters(Filter(), FilterOptions().Contains(vcl::foCaseInsensitive),
                               !FilterOptions().Contains(vcl::foNoPartialCompare));
    else
        cursor.DeactivateFilters();
    if (OnFilterRecord())
        cursor.FilterRecordCallback = [this](TACRCursor& Cursor) {
            return InternalFilterRecord(reinterpret_cast<char*>(Cursor.CurrentRecordBuffer));
        };
    else
        cursor.FilterRecordCallback = nullptr;
    cursor.DisableRecordBitmap();
}

void TACRDataSet::DeactivateFilters() {
    TACRCursor& cursor = CheckCursor(10270);
    cursor.DeactivateFilters();
    if (cursor.FilterRecordCallback) {
        cursor.FilterRecordCallback = nullptr;
        cursor.DisableRecordBitmap();
    }
}

bool TACRDataSet::IsOnFilterRecordApplied() const { return Filtered() && static_cast<bool>(OnFilterRecord()); }

// ---- Old and new values -----------------------------------------------------------------------------

void TACRDataSet::CreateOldNewFieldValues() {
    FreeOldNewFieldValues();
    const std::int32_t count = advFieldDefs_->GetCount();
    oldFieldValues_.reserve(static_cast<std::size_t>(count));
    newFieldValues_.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        oldFieldValues_.push_back(new TACRVariant());
        newFieldValues_.push_back(new TACRVariant());
    }
}

void TACRDataSet::FreeOldNewFieldValues() {
    for (TACRVariant* value : oldFieldValues_) delete value;
    for (TACRVariant* value : newFieldValues_) delete value;
    oldFieldValues_.clear();
    newFieldValues_.clear();
}

void TACRDataSet::ClearValues(TACRArrayOfTACRVariant& Values) {
    for (TACRVariant* value : Values)
        if (value) value->Clear(value->GetDataType());
}

// ---- Engine operations ------------------------------------------------------------------------------

void TACRDataSet::SetSQLFilter(TACRExpression* Expression) {
    if (!cursor_) {
        delete Expression;
        throw EACRException(10300, ErrorLNilPointerOccured);
    }
    cursor_->SetSQLFilter(Expression);
}

void TACRDataSet::ApplyProjection(vcl::TStrings& FieldNames, vcl::TStrings& ResultNames) {
    TACRCursor& cursor = CheckCursor(10320);
    if (FieldNames.Count() == advFieldDefs_->GetCount() && ResultNames.Count() == FieldNames.Count()) {
        bool same = true;
        for (int i = 0; i < FieldNames.Count() && same; ++i)
            same = advFieldDefs_->GetDef(i)->Name == ResultNames.Get(i);
        if (same) return;
    }
    cursor.ApplyProjection(FieldNames, ResultNames);
    TACRLocalCursor* local = GetLocalCursor();
    if (local) local->ProjectionInForce = true;
    borrowedCursor_ = &cursor;
    try {
        Close();
        Open();
    } catch (...) {
        // A reopen that failed leaves the dataset closed; the cursor on loan is let go as
        // the dataset lets go of its own handle: freed by a table, handed back to the
        // statement that owns it by a query.
        TACRCursor* loaned = borrowedCursor_;
        borrowedCursor_ = nullptr;
        // (With a cursor on loan the open takes no other handle: cursor_ is it or null.)
        cursor_ = loaned;
        DestroyHandle();
        throw;
    }
    borrowedCursor_ = nullptr;
    projected_ = true;
}

bool TACRDataSet::IsRangeApplied() const { return CheckCursor(10298).IsRangeApplied(); }

bool TACRDataSet::IsDistinctApplied() const { return CheckCursor(10326).IsDistinctApplied(); }

bool TACRDataSet::IsIndexApplied() const { return CheckCursor(10381).IsIndexApplied(); }

void TACRDataSet::LockTable() {
    CheckActive();
    CheckCursor(10041).LockTableForRead();
}

void TACRDataSet::UnlockTable() {
    CheckActive();
    CheckCursor(10041).UnlockTableForRead();
}

std::int32_t TACRDataSet::GetDiskRecordSize() {
    if (!Active()) throw EACRException(11627, ErrorLDatasetIsNotOpened);
    const std::int32_t size = CheckCursor(11628).GetDiskRecordSize();
    if (size <= 0) throw EACRException(11629, ErrorLInvalidRecordSize0);
    return size;
}

std::int32_t TACRDataSet::GetOptimalPageSize() {
    if (!Active()) throw EACRException(11623, ErrorLDatasetIsNotOpened);
    const std::int32_t size = CheckCursor(11624).GetDiskRecordSize();
    if (size <= 0) throw EACRException(11626, ErrorLInvalidRecordSize0);
    if (size > kPageSizeLimit) return size + kPageHeaderSize;
    return kPageSizeLimit / size * size + kPageHeaderSize;
}

void TACRDataSet::SetLastAutoincValue(std::int32_t FieldIndex, std::int64_t Value) {
    CheckCursor(10041).SetLastAutoincValue(Value, FieldIndex);
}

void TACRDataSet::InternalHandleException() { vcl::TDataSet::InternalHandleException(); }

// ---- Helpers ------------------------------------------------------------------------------------------

TACRCursor& TACRDataSet::CheckCursor(std::int32_t NativeError) const {
    if (!cursor_) throw EACRException(NativeError, ErrorLNilPointerOccured);
    return *cursor_;
}

bool TACRDataSet::OwnerBeingCreated() const { return Owner() && Owner()->ComponentState().Contains(vcl::csLoading); }

TACRRecordID TACRDataSet::BufferRecordID(const char* Buffer) const {
    TACRRecordID id;
    std::memcpy(&id, Buffer + RecordDataLength(), kRecordIdSize);
    return id;
}
