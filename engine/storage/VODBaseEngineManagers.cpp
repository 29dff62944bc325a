// The record manager base, the sequence manager and the field manager of the table layer,
// and the table object's operations that build and stream them. See VODBaseEngine.h.
#include <algorithm>
#include <cstring>
#include <random>

#include "VODBaseEngine.h"
#include "VODCompressionStreams.h"
#include "VODConst.h"
#include "VODExcept.h"

namespace {

// A pseudo-random number from 0 to 65534 for names that must be made free.
std::int32_t RandomNameSuffix() {
    // One generator per thread, seeded on its first use, so concurrent callers need no lock.
    thread_local std::mt19937 generator{std::random_device{}()};
    return std::uniform_int_distribution<std::int32_t>(0, 65534)(generator);
}

// A range test: it relies on the autoinc types standing together in the enumeration, so a new one
// must be placed between these two ends.
bool IsAutoincType(TACRAdvancedFieldType Type) { return Type >= aftAutoInc && Type <= aftAutoIncCardinal; }

bool IsBlobType(TACRBaseFieldType Type) { return Type == bftBlob || Type == bftClob || Type == bftWideClob; }

bool IsTextType(TACRBaseFieldType Type) {
    return Type == bftChar || Type == bftVarchar || Type == bftWideChar || Type == bftWideVarchar;
}

// A sequence definition's smallest stored form: name length byte, object ID, type byte,
// four int64 values and the cycled byte.
constexpr std::int64_t MinStoredSequenceSize = 1 + 4 + 1 + 4 * 8 + 1;

}  // namespace

// ---- Record manager base ----------------------------------------------------------------

bool TACRBaseRecordManager::UpdateRecord(std::uint8_t*, const TACRRecordID&, std::int32_t) { return false; }

bool TACRBaseRecordManager::DeleteRecord(TACRRecordID&, std::int32_t) { return false; }

// This body and the two after it do nothing: no bytes are read or written and the count passed to
// AddLoadedRecord stays as it was. A manager that stores records must supply loading and saving as
// a pair.
void TACRBaseRecordManager::LoadFromStream(vcl::TStream&) {}

void TACRBaseRecordManager::SaveToStream(vcl::TStream&) {}

void TACRBaseRecordManager::AddLoadedRecord(const std::uint8_t*, std::int32_t&) {}

// Shared for readers, exclusive for a writer. A successful call must be matched by one Unlock,
// which serves both modes.
void TACRBaseRecordManager::Lock(bool Exclusive) {
    if (Exclusive)
        RecordLock.WaitAndLockForWrite();
    else
        RecordLock.WaitAndLockForRead();
}

void TACRBaseRecordManager::Unlock() { RecordLock.Unlock(); }

// ---- Sequence manager -------------------------------------------------------------------

TACRBaseSequenceManager::TACRBaseSequenceManager(TACRDatabaseData* DatabaseData) : DatabaseData(DatabaseData) {}

// Throws instead of returning null, so callers such as SaveSequencesToStream can use the result
// unchecked. The lookups below use other error codes for the same failure.
TACRSequenceDef* TACRBaseSequenceManager::GetSequenceDef(std::int32_t ObjectID) {
    auto* def = static_cast<TACRSequenceDef*>(SequenceDefs.GetDefByObjectId(ObjectID));
    if (def == nullptr) throw EACRException(30013, ErrorGSequenceNotFound, {ObjectID});
    return def;
}

std::int64_t TACRBaseSequenceManager::GetNextVal(TACRBaseSession& Session, std::int32_t ObjectID) {
    auto* def = static_cast<TACRSequenceDef*>(SequenceDefs.GetDefByObjectId(ObjectID));
    if (def == nullptr) throw EACRException(30010, ErrorGSequenceNotFound, {ObjectID});
    const std::int64_t value = def->GetNextVal();
    // The value is also noted in the session under the sequence's name, which is where GetLastVal
    // looks for it.
    Session.SetSequenceValue(def->Name, value);
    return value;
}

// Returns the value this session last drew, not the sequence's current one, so numbers drawn by
// other sessions in between do not show.
std::int64_t TACRBaseSequenceManager::GetLastVal(TACRBaseSession& Session, std::int32_t ObjectID) {
    auto* def = static_cast<TACRSequenceDef*>(SequenceDefs.GetDefByObjectId(ObjectID));
    if (def == nullptr) throw EACRException(30011, ErrorGSequenceNotFound, {ObjectID});
    // The session's named objects can be of other kinds, so the cast is checked; a wrong kind and
    // a missing entry both end in the error below.
    auto* last = dynamic_cast<TACRSessionNamedObjectSequenceValue*>(Session.GetNamedObject(def->Name));
    if (last == nullptr) throw EACRException(30012, ErrorGNoSequenceLastValueInSession, {def->Name.str()});
    return last->Value;
}

TACRSequenceDef* TACRBaseSequenceManager::GetOrCreateSequenceDefByName(const std::string& Name) {
    if (TACRSequenceDef* def = SequenceDefs.GetSequenceDefByName(Name)) return def;
    // The length is checked before an ID is drawn or a definition added, so a refused name leaves
    // nothing behind.
    if (Name.size() > TACRShortName::Capacity)
        throw EACRException(11990, ErrorLNameIsTooLong, {Name, static_cast<std::int32_t>(TACRShortName::Capacity)});
    const std::int32_t id = DatabaseData->GetNewObjectId();
    // The list owns the new definition. Name and ID are set here; its remaining settings keep
    // their initial values for the caller to fill in.
    TACRSequenceDef* def = SequenceDefs.AddCreated();
    def->Name = Name;
    def->ObjectId = id;
    return def;
}

// For an autoinc field Id of table Orders the name is $S_Autoinc$Orders$Id. If that is taken, a
// number is put after the base name, as in $S_Autoinc$Orders$Id4711, and drawn anew until the name
// is free. The length is left for the caller to check.
std::string TACRBaseSequenceManager::GenerateSequenceName(bool IsAutoinc, const std::string& FieldName,
                                                          const std::string& TableName) {
    const std::string base =
        std::string("$") + (IsAutoinc ? "S_Autoinc" : "S_Linked") + "$" + TableName + "$" + FieldName;
    std::string name = base;
    while (SequenceDefs.GetDefNumberByName(name) >= 0) name = base + std::to_string(RandomNameSuffix());
    return name;
}

// ---- Field manager ----------------------------------------------------------------------

TACRBaseFieldManager::TACRBaseFieldManager(TACRTableData* TableData, TACRBaseSequenceManager* SequenceManager)
    : TableData(TableData), SequenceManager(SequenceManager) {}

void TACRBaseFieldManager::LoadFromStream(vcl::TStream& Stream) {
    // The definitions have their own version field, which must be set before they are streamed;
    // SaveToStream does the same.
    FieldDefs.FormatVersion = FormatVersion;
    FieldDefs.LoadFromStream(Stream);
    // Offsets into the record buffer are worked out again from the loaded fields, since
    // ApplyDefaultValuesToRecordBuffer writes through them.
    FieldDefs.RecalcFieldOffsets();
    if (TableData != nullptr) TableData->ReserveLoadedObjectIds(FieldDefs);
}

void TACRBaseFieldManager::SaveToStream(vcl::TStream& Stream) {
    FieldDefs.FormatVersion = FormatVersion;
    FieldDefs.SaveToStream(Stream);
}

// Writes the default values into a record buffer and, when FillAutoinc is set, draws the autoinc
// numbers. Fields with neither keep their bytes and null flags.
void TACRBaseFieldManager::ApplyDefaultValuesToRecordBuffer(TACRBaseSession& Session, std::uint8_t* RecordBuffer,
                                                            bool FillAutoinc) {
    if (!FieldDefs.HasDefaults && !FieldDefs.HasAutoinc) return;
    for (std::int32_t i = 0; i < FieldDefs.GetCount(); ++i) {
        TACRFieldDef* field = FieldDefs.GetDef(i);
        std::uint8_t* target = RecordBuffer + field->MemoryOffset;
        // A BLOB field holds a reference to its value, which a default cannot stand for.
        if (!field->DefaultValue.GetIsNull() && !IsBlobType(field->BaseFieldType)) {
            TACRVariant value;
            // The default is copied into a local value, so the cast below changes the copy and not
            // the field's definition.
            value.Assign(field->DefaultValue, true);
            if (value.GetDataType() != field->BaseFieldType) value.Cast(field->BaseFieldType);
            const std::int32_t size = std::min(value.GetDataSize(), field->MemorySize);
            // The whole field is cleared first, so a short value leaves no old bytes behind it: 5
            // bytes in a field of 21 are followed by 16 zeros.
            std::memset(target, 0, static_cast<std::size_t>(field->MemorySize));
            value.CopyDataToAddress(target, size);
            // A text cut to the field's room still ends with its terminator.
            if (IsTextType(field->BaseFieldType) && size == field->MemorySize) {
                // Wide characters take two bytes. A field of 11 bytes filled to the end has byte
                // 10 cleared, a wide one of 22 bytes has bytes 20 and 21 cleared.
                const std::int32_t terminator =
                    field->BaseFieldType == bftWideChar || field->BaseFieldType == bftWideVarchar ? 2 : 1;
                std::memset(target + field->MemorySize - terminator, 0, static_cast<std::size_t>(terminator));
            }
            SetNullFlag(false, i, RecordBuffer);
        }
        // Comes after the default, so a drawn number replaces it. The draw advances the sequence
        // even if the record is not stored afterwards.
        if (FillAutoinc && IsAutoincType(field->AdvancedFieldType)) {
            const std::int64_t value = SequenceManager->GetNextVal(Session, field->AutoincSequenceObjectId);
            std::uint8_t bytes[8];
            // Lowest byte first, whatever the machine's byte order: 258 becomes 2, 1, 0, 0 and so
            // on. A field shorter than 8 bytes can therefore take the leading bytes and still hold
            // the low part of the number.
            for (int b = 0; b < 8; ++b) bytes[b] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * b));
            std::memcpy(target, bytes, static_cast<std::size_t>(std::min<std::int32_t>(field->MemorySize, 8)));
            SetNullFlag(false, i, RecordBuffer);
        }
    }
}

// ---- Table object: building and streaming the managers ----------------------------------

void TACRTableData::CreateFieldManager(TACRFieldDefs& NewFieldDefs) {
    for (std::int32_t i = 0; i < NewFieldDefs.GetCount(); ++i) {
        const TACRFieldDef* field = NewFieldDefs.GetDef(i);
        // A BLOB field needs a block size other than zero. The check runs before anything is
        // changed.
        if (IsBlobType(field->BaseFieldType) && field->BLOBBlockSize == 0)
            throw EACRException(10421, ErrorLBLOBBlockSizeShouldBe0, {field->Name.str()});
    }
    // The new manager is complete before it replaces the old one, so a refused list (two
    // fields of one name) leaves the table as it was.
    auto manager = std::make_unique<TACRBaseFieldManager>(this, SequenceManager);
    // Works on the caller's list before the copy is made, so both lists carry the same object IDs.
    FillDefsByObjectId(NewFieldDefs);
    manager->FieldDefs.Assign(NewFieldDefs);
    manager->FieldDefs.RecalcFieldOffsets();
    bool hasBLOBFields = false;
    for (std::int32_t i = 0; i < manager->FieldDefs.GetCount(); ++i)
        if (IsBlobType(manager->FieldDefs.GetDef(i)->BaseFieldType)) hasBLOBFields = true;
    FieldManager = std::move(manager);
    // Set together with the new manager, after the steps that can refuse the list, so the flag and
    // the fields agree.
    HasBLOBFields = hasBLOBFields;
}

void TACRTableData::CreateSequenceManager() {
    delete SequenceManager;
    // The table owns this plain pointer. It is cleared between delete and new so that a failed
    // allocation does not leave it pointing at freed memory.
    SequenceManager = nullptr;
    SequenceManager = new TACRBaseSequenceManager(DatabaseData);
    // The field manager borrows the pointer to draw autoinc numbers and must be given the new one.
    if (FieldManager) FieldManager->SequenceManager = SequenceManager;
}

// Makes one sequence for each autoinc field from the field's settings. The field manager and the
// sequence manager must both exist beforehand.
void TACRTableData::BuildSequences() {
    TACRFieldDefs& fields = FieldManager->FieldDefs;
    for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
        TACRFieldDef* field = fields.GetDef(i);
        if (!IsAutoincType(field->AdvancedFieldType)) continue;
        const std::string name = SequenceManager->GenerateSequenceName(true, field->Name, TableName);
        // The generated name joins table and field names and may outgrow the limit even when both
        // fit. This is checked before an ID is used up.
        if (name.size() > TACRShortName::Capacity)
            throw EACRException(11990, ErrorLNameIsTooLong, {name, static_cast<std::int32_t>(TACRShortName::Capacity)});
        const std::int32_t id = DatabaseData->GetNewObjectId();
        TACRSequenceDef* sequence = SequenceManager->SequenceDefs.AddCreated();
        sequence->Name = name;
        sequence->ObjectId = id;
        sequence->DataType = field->BaseFieldType;
        sequence->MinValue = field->AutoincMinValue;
        sequence->MaxValue = field->AutoincMaxValue;
        sequence->CurrentValue = field->AutoincInitialValue;
        sequence->Increment = field->AutoincIncrement;
        sequence->Cycled = field->AutoincCycled;
        // This link is how drawing a number and saving the sequences find the way from field to
        // sequence.
        field->AutoincSequenceObjectId = id;
    }
}

void TACRTableData::SaveSequencesToStream(vcl::TStream& Stream) {
    // The distinct sequences of the autoinc fields in field order: the count written is the
    // number of definitions that follow, so that loading reads exactly those.
    std::vector<TACRSequenceDef*> sequences;
    const TACRFieldDefs& fields = FieldManager->FieldDefs;
    for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
        const TACRFieldDef* field = fields.GetDef(i);
        if (!IsAutoincType(field->AdvancedFieldType)) continue;
        // A field whose sequence is missing throws here, before the first byte is written.
        TACRSequenceDef* sequence = SequenceManager->GetSequenceDef(field->AutoincSequenceObjectId);
        if (std::find(sequences.begin(), sequences.end(), sequence) == sequences.end()) sequences.push_back(sequence);
    }
    // The sequences are checked before the count goes out, so a refusal leaves the stream as it
    // was.
    for (TACRSequenceDef* sequence : sequences) sequence->CheckCanSave();
    const auto count = static_cast<std::int32_t>(sequences.size());
    SaveDataToStream(&count, 4, Stream, 10205);
    for (TACRSequenceDef* sequence : sequences) sequence->SaveToStream(Stream);
}

void TACRTableData::LoadSequencesFromStream(vcl::TStream& Stream) {
    // Loading replaces the present sequences, and they are gone even if the count below is
    // refused.
    SequenceManager->SequenceDefs.Clear();
    std::int32_t count = 0;
    LoadDataFromStream(&count, 4, Stream, 10218);
    // Limits the count by what the rest of the stream could hold at 39 bytes or more per sequence.
    // With 100 bytes left the limit is 2, so a damaged count of 3 is refused before definitions
    // are created for it.
    const std::int64_t maxCount = VODStreamBytesLeft(Stream) / MinStoredSequenceSize;
    if (count < 0 || count > maxCount) throw EACRException(10218, ErrorLInvalidCountMaxCount, {count, maxCount});
    for (std::int32_t i = 0; i < count; ++i) SequenceManager->SequenceDefs.AddCreated()->LoadFromStream(Stream);
    ReserveLoadedObjectIds(SequenceManager->SequenceDefs);
}
