// The table component's key buffers, key search and ranges. A key is edited in the set-key
// state, in which the dataset's active buffer is the current key buffer, so assigning an index
// field writes the key; posting commits it and any browse-mode check posts it. Searches hand
// the lookup buffer to the cursor's FindKey on the current index; ranges hand the cursor the
// two buffers of the range in force.
//
// Invariants. The cursor never keeps a pointer to a key buffer that may be edited: a search
// lends it the lookup buffer only for the call, and a range points it at the
// kiCurRangeStart / kiCurRangeEnd copies, which change only when a range is put in force or
// dropped. A key buffer's trailer (modified, exclusive, field count) follows its n bytes of
// record data.
#include <cstring>
#include <string>
#include <vector>

#include "VODConst.h"
#include "VODExcept.h"
#include "VODMainTable.h"
#include "VODScanConditions.h"

using vcl::TField;
using vcl::Variant;

namespace {

// Lends Buffer to Cursor as its search key for one FindKey and takes it back afterwards.
class TKeyLoan {
public:
    TKeyLoan(TACRCursor& Cursor, std::uint8_t* Buffer, std::int32_t FieldCount) : cursor_(Cursor) {
        cursor_.KeyBuffer = Buffer;
        cursor_.KeyFieldCount = FieldCount;
    }
    ~TKeyLoan() {
        cursor_.KeyBuffer = nullptr;
        cursor_.KeyFieldCount = 0;
    }
    TKeyLoan(const TKeyLoan&) = delete;
    TKeyLoan& operator=(const TKeyLoan&) = delete;

private:
    TACRCursor& cursor_;
};

// The cursor, or EACRException NativeError "Nil pointer occured".
TACRCursor& CursorOrRaise(TACRCursor* Cursor, std::int32_t NativeError) {
    if (Cursor == nullptr) throw EACRException(NativeError, ErrorLNilPointerOccured);
    return *Cursor;
}

}  // namespace

// ---- Key buffers ----

std::uint8_t* TACRTable::GetKeyBuffer(TACRKeyIndex KeyIndex) { return keyBuffers_[KeyIndex]; }

void TACRTable::SetKeyBuffer(TACRKeyIndex KeyIndex, bool Clear) {
    TACRCursor& cursor = CursorOrRaise(cursor_, 10286);
    CheckBrowseMode();
    keyBuffer_ = keyBuffers_[KeyIndex];
    std::memcpy(keyBuffers_[kiSave], keyBuffer_, static_cast<std::size_t>(cursor.KeyRecordBufferSize));
    if (Clear) InitKeyBuffer(keyBuffer_);
    SetState(vcl::dsSetKey);
    SetModified(KeyBufferModified(keyBuffer_));
    DataEvent(vcl::deDataSetChange, 0);
}

void TACRTable::PostKeyBuffer(bool Commit) {
    TACRCursor& cursor = CursorOrRaise(cursor_, 10288);
    DataEvent(vcl::deCheckBrowseMode, 0);
    if (Commit)
        SetKeyBufferModified(keyBuffer_, Modified());
    else
        std::memcpy(keyBuffer_, keyBuffers_[kiSave], static_cast<std::size_t>(cursor.KeyRecordBufferSize));
    SetState(vcl::dsBrowse);
    DataEvent(vcl::deDataSetChange, 0);
}

void TACRTable::CheckSetKeyMode() {
    if (State() != vcl::dsSetKey) vcl::DatabaseError("Dataset not in edit or insert mode", this);
}

void TACRTable::SetKey() { SetKeyBuffer(kiLookup, true); }

void TACRTable::EditKey() { SetKeyBuffer(kiLookup, false); }

bool TACRTable::GetKeyExclusive() {
    CursorOrRaise(cursor_, 10282);
    CheckSetKeyMode();
    return KeyBufferExclusive(keyBuffer_);
}

void TACRTable::SetKeyExclusive(bool Value) {
    CursorOrRaise(cursor_, 10283);
    CheckSetKeyMode();
    SetKeyBufferExclusive(keyBuffer_, Value);
}

std::int32_t TACRTable::GetKeyFieldCount() {
    CursorOrRaise(cursor_, 10284);
    CheckSetKeyMode();
    return KeyBufferFieldCount(keyBuffer_);
}

void TACRTable::SetKeyFieldCount(std::int32_t Value) {
    CursorOrRaise(cursor_, 10285);
    CheckSetKeyMode();
    SetKeyBufferFieldCount(keyBuffer_, Value);
}

void TACRTable::SetKeyFields(TACRKeyIndex KeyIndex, const std::vector<Variant>& Values) {
    CursorOrRaise(cursor_, 10289);
    if (indexFieldCount_ == 0) vcl::DatabaseError("No index currently active", this);
    const vcl::TDataSetState saved = SetTempState(vcl::dsSetKey);
    try {
        keyBuffer_ = InitKeyBuffer(keyBuffers_[KeyIndex]);
        for (std::size_t i = 0; i < Values.size(); ++i) GetIndexField(static_cast<std::int32_t>(i))->SetValue(Values[i]);
        SetKeyBufferFieldCount(keyBuffer_, static_cast<std::int32_t>(Values.size()));
        SetKeyBufferModified(keyBuffer_, Modified());
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
}

void TACRTable::Post() {
    vcl::TDataSet::Post();
    if (State() == vcl::dsSetKey) PostKeyBuffer(true);
}

void TACRTable::Cancel() {
    if (State() == vcl::dsSetKey) {
        PostKeyBuffer(false);
        return;
    }
    TACRDataSet::Cancel();
}

// ---- Key search ----

bool TACRTable::GotoKey() {
    TACRCursor& cursor = CursorOrRaise(cursor_, 10290);
    CheckBrowseMode();
    DoBeforeScroll();
    CursorPosChanged();
    std::uint8_t* key = keyBuffers_[kiLookup];
    const std::int32_t count = KeyBufferFieldCount(key);
    bool found = false;
    {
        TKeyLoan loan(cursor, key, count == 0 ? indexFieldCount_ : count);
        found = cursor.FindKey(scEqual);
    }
    if (!found) return false;
    Resync({vcl::rmExact, vcl::rmCenter});
    DoAfterScroll();
    return true;
}

void TACRTable::GotoNearest() {
    TACRCursor& cursor = CursorOrRaise(cursor_, 10291);
    CheckBrowseMode();
    CursorPosChanged();
    std::uint8_t* key = keyBuffers_[kiLookup];
    const std::int32_t count = KeyBufferFieldCount(key);
    bool found = false;
    {
        TKeyLoan loan(cursor, key, count == 0 ? indexFieldCount_ : count);
        found = cursor.FindKey(KeyBufferExclusive(key) ? scGreater : scGreaterEqual);
    }
    if (!found) Last();
    Resync({vcl::rmCenter});
}

bool TACRTable::FindKey(const std::vector<Variant>& Values) {
    CheckBrowseMode();
    SetKeyFields(kiLookup, Values);
    return GotoKey();
}

void TACRTable::FindNearest(const std::vector<Variant>& Values) {
    CheckBrowseMode();
    SetKeyFields(kiLookup, Values);
    GotoNearest();
}

// ---- Ranges ----

void TACRTable::SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }

void TACRTable::SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }

void TACRTable::EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }

void TACRTable::EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }

void TACRTable::SetRange(const std::vector<Variant>& StartValues, const std::vector<Variant>& EndValues) {
    CheckBrowseMode();
    SetKeyFields(kiRangeStart, StartValues);
    SetKeyFields(kiRangeEnd, EndValues);
    ApplyRange();
}

void TACRTable::ApplyRange() {
    CheckBrowseMode();
    if (SetCursorRange()) First();
}

bool TACRTable::SetCursorRange() {
    TACRCursor& cursor = CursorOrRaise(cursor_, 10296);
    const auto size = static_cast<std::size_t>(cursor.KeyRecordBufferSize);
    std::uint8_t* start = keyBuffers_[kiRangeStart];
    std::uint8_t* end = keyBuffers_[kiRangeEnd];
    std::uint8_t* currentStart = keyBuffers_[kiCurRangeStart];
    std::uint8_t* currentEnd = keyBuffers_[kiCurRangeEnd];
    if (std::memcmp(start, currentStart, size) == 0 && std::memcmp(end, currentEnd, size) == 0) return false;
    std::memcpy(currentStart, start, size);
    std::memcpy(currentEnd, end, size);
    const std::int32_t startCount = KeyBufferFieldCount(currentStart);
    const std::int32_t endCount = KeyBufferFieldCount(currentEnd);
    // The cursor reads the range in force, never the buffers being edited.
    cursor.ApplyRange(currentStart, currentEnd, startCount == 0 ? indexFieldCount_ : startCount,
                      endCount == 0 ? indexFieldCount_ : endCount, KeyBufferExclusive(currentStart),
                      KeyBufferExclusive(currentEnd));
    return true;
}

void TACRTable::CancelRange() {
    CheckBrowseMode();
    UpdateCursorPos();
    if (ResetCursorRange()) Resync({});
}

// ---- Master-detail ranges ----

void TACRTable::SetLinkRanges(const std::vector<TField*>& MasterFields) {
    TACRCursor& cursor = CursorOrRaise(cursor_, 10299);
    const vcl::TDataSetState saved = SetTempState(vcl::dsSetKey);
    try {
        keyBuffer_ = InitKeyBuffer(keyBuffers_[kiRangeStart]);
        SetKeyBufferModified(keyBuffer_, true);
        for (std::size_t i = 0; i < MasterFields.size(); ++i) {
            TField* master = MasterFields[i];
            TField* indexField = GetIndexField(static_cast<std::int32_t>(i));
            if (master->IsNull())
                indexField->Clear();
            else if (master->DataType() == vcl::ftLargeint)
                indexField->SetAsLargeInt(master->AsLargeInt());
            else
                indexField->Assign(master);
        }
        SetKeyBufferFieldCount(keyBuffer_, static_cast<std::int32_t>(MasterFields.size()));
    } catch (...) {
        RestoreState(saved);
        throw;
    }
    RestoreState(saved);
    std::memcpy(keyBuffers_[kiRangeEnd], keyBuffers_[kiRangeStart], static_cast<std::size_t>(cursor.KeyRecordBufferSize));
}
