// Field data of the engine dataset: values between the engine's record buffers and the class
// library's field buffers, whole values as TACRVariant, wide memos and the BLOB streams.
//
// The class library's native forms (see DB.h) and the engine's record forms differ for dates
// and times, single and extended floats, time stamps, wide strings and integers that the
// engine keeps narrower or wider than the field class does; every such value goes through a
// scratch value on the stack, never through the heap. A calculated or look-up field lives in
// the calculated area behind the record: one not-null byte, then its native value.
//
// Native forms kept by this dataset: a wide string of a data field is a pointer to its
// zero-terminated UTF-16 text (the record's own text when read); a time stamp is the 16-byte
// SQL time stamp, in both directions.
#include <cmath>
#include <cstring>
#include <limits>

#include "VODConst.h"
#include "VODConverts.h"
#include "VODExcept.h"
#include "VODLocalEngine.h"
#include "VODMainBlobStream.h"
#include "VODMainDataSet.h"
#include "VODMemory.h"

namespace {

// Moves field values between the active record and the buffers, variants, strings and streams of
// callers. GetFieldData and SetFieldData look up the engine type of the field, then convert
// through a 16-byte scratch array or let the cursor copy directly; InternalDataConvert does the
// engine's side of the date conversions. GetFieldValue and SetFieldValue carry whole values and
// send BLOBs through a stream that they open and close on the cursor. Those BLOB paths depend on
// the cursor's CurrentRecordBuffer, which has to point at the wanted record before the stream is
// opened. FieldNo counts from 1, the engine's field index from 0.
bool IsDateTimeField(const vcl::TField* Field) {
    const vcl::TFieldType type = Field->DataType();
    return type == vcl::ftDate || type == vcl::ftTime || type == vcl::ftDateTime;
}

// Chooses between two memory layouts: true means the slot behind the record, false means a field
// that the cursor reads and writes. Reader and writer must both ask here, or they would address
// different bytes.
bool IsCalculatedSlot(const vcl::TField* Field) {
    return Field->FieldNo() < 0 || Field->FieldKind() == vcl::fkCalculated || Field->FieldKind() == vcl::fkLookup;
}

// Whether a data field of this kind keeps its wide text by reference (see the unit comment).
bool IsWideTextDataField(const vcl::TField* Field) {
    return Field->DataType() == vcl::ftWideString && !IsCalculatedSlot(Field);
}

// The engine keeps some integers in another width than the field class: an 8-bit integer in
// an Integer or Word field, an unsigned 32-bit one in a Largeint field. Those (and logical
// values of another width) are widened and narrowed through 64 bits.
bool IsWholeNumberType(TACRBaseFieldType Type) {
    return IsIntegerFieldType(Type) || Type == bftSignedInt64 || Type == bftLogical;
}

// Decides sign extension on reading and the lower limit on writing. bftLogical is not listed, so a
// one-byte logical of 0xFF widens to 255, not to -1.
bool IsSignedBaseType(TACRBaseFieldType Type) {
    return Type == bftSignedInt8 || Type == bftSignedInt16 || Type == bftSignedInt32 || Type == bftSignedInt64;
}

// Copies the bytes to the low end of a zeroed 64-bit value, which relies on little-endian order,
// then extends the sign. The single byte 0xFE gives 254 when unsigned; when signed, the upper 56
// bits are set and the result is -2.
std::int64_t ReadWhole(const std::uint8_t* Bytes, std::int32_t Size, bool Signed) {
    std::uint64_t raw = 0;
    std::memcpy(&raw, Bytes, static_cast<std::size_t>(std::min<std::int32_t>(Size, 8)));
    // Size < 8 keeps the shift below 64 bits, where it would be undefined, and Size > 0 keeps
    // Bytes[Size - 1] inside the value.
    if (Signed && Size > 0 && Size < 8 && (Bytes[Size - 1] & 0x80) != 0) raw |= ~std::uint64_t{0} << (Size * 8);
    return static_cast<std::int64_t>(raw);
}

// Keeps the low Size bytes and drops the rest without a check, so SetFieldData tests the range
// first. Writing -2 into four bytes gives FE FF FF FF.
void WriteWhole(std::uint8_t* Bytes, std::int32_t Size, std::int64_t Value) {
    const auto raw = static_cast<std::uint64_t>(Value);
    std::memcpy(Bytes, &raw, static_cast<std::size_t>(std::min<std::int32_t>(Size, 8)));
}

// The range of an engine integer of this base type and width.
void WholeRange(TACRBaseFieldType Type, std::int32_t Size, std::int64_t& Min, std::int64_t& Max) {
    // A logical value needs no limits, because SetFieldData turns every non-zero number into 1
    // before it is stored.
    if (Type == bftLogical) {
        Min = std::numeric_limits<std::int64_t>::min();
        Max = std::numeric_limits<std::int64_t>::max();
        return;
    }
    // Eight bytes need their own case, since the shifts below would overflow a signed 64-bit
    // integer.
    if (Size >= 8) {
        Min = std::numeric_limits<std::int64_t>::min();
        Max = std::numeric_limits<std::int64_t>::max();
        return;
    }
    // One signed byte gives bits = 8 and the range -128 to 127; one unsigned byte gives 0 to 255,
    // four unsigned bytes 0 to 4294967295.
    const int bits = Size * 8;
    if (IsSignedBaseType(Type)) {
        Min = -(std::int64_t{1} << (bits - 1));
        Max = (std::int64_t{1} << (bits - 1)) - 1;
    } else {
        Min = 0;
        Max = (std::int64_t{1} << bits) - 1;
    }
}

// The widest value any field buffer of this dataset hands over.
constexpr std::size_t kScratchSize = 16;

}  // namespace

// ---- Reading and writing fields -------------------------------------------------------------------

bool TACRDataSet::GetFieldData(vcl::TField* Field, void* Buffer) {
    // False means null as well as a closed dataset or no active record, and Buffer is then not to
    // be used. Buffer may be null when the caller only wants to know whether the field has a
    // value.
    if (!Active()) return false;
    char* record = GetActiveRecordBuffer();
    if (!record) return false;
    TACRCursor& cursor = CheckCursor(10050);
    if (IsCalculatedSlot(Field)) {
        // A key buffer carries no calculated area.
        if (State() == vcl::dsSetKey) return false;
        // Seven bytes lie between the record data and the calculated area, and they begin with the
        // record id that InternalCreateBlobStreamAt reads. With 100 data bytes and Offset 5 the
        // not-null byte is at 112 and the value starts at 113. SetFieldData repeats this sum, so
        // the two must change together.
        const char* slot = record + RecordDataLength() + 7 + Field->Offset();
        const bool notNull = slot[0] != 0;
        if (notNull && Buffer) std::memcpy(Buffer, slot + 1, static_cast<std::size_t>(Field->DataSize()));
        return notNull;
    }
    const std::int32_t fieldNo = Field->FieldNo() - 1;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(record);
    // The engine's type picks the conversion, because the field class alone does not tell a single
    // or an extended from a double. An index outside the definitions gives aftUnknown, which
    // matches no case and goes on to the checks after the switch.
    const TACRAdvancedFieldType advanced = fieldNo >= 0 && fieldNo < advFieldDefs_->GetCount()
                                               ? advFieldDefs_->GetDef(fieldNo)->DataType
                                               : aftUnknown;
    alignas(16) std::uint8_t scratch[kScratchSize] = {};
    switch (advanced) {
        case aftSingle: {
            const bool notNull = cursor.GetFieldData(fieldNo, scratch, bytes);
            if (notNull && Buffer) {
                // The caller expects an eight-byte double. Copying the four stored bytes straight
                // into Buffer would leave half of it unset.
                float single;
                std::memcpy(&single, scratch, sizeof single);
                const double wide = single;
                std::memcpy(Buffer, &wide, sizeof wide);
            }
            return notNull;
        }
        case aftExtended: {
            const bool notNull = cursor.GetFieldData(fieldNo, scratch, bytes);
            if (notNull && Buffer) {
                long double extended = 0;
                // The engine keeps the ten significant bytes of the x87 extended format.
                // Presetting the variable to 0 gives the padding of the wider long double a
                // defined content; the copy needs a long double with that layout.
                std::memcpy(&extended, scratch, 10);
                const double narrow = static_cast<double>(extended);
                std::memcpy(Buffer, &narrow, sizeof narrow);
            }
            return notNull;
        }
        case aftTimeStamp: {
            const bool notNull = cursor.GetFieldData(fieldNo, scratch, bytes);
            if (notNull && Buffer) {
                TACRDateTime stored;
                std::memcpy(&stored, scratch, sizeof stored);
                // Converted here and not by InternalDataConvert, whose reading branch for
                // ftTimeStamp copies a finished SQL time stamp unchanged.
                const vcl::TSQLTimeStamp stamp = vcl::DateTimeToSQLTimeStamp(VODDateTimeToDateTime(stored));
                std::memcpy(Buffer, &stamp, sizeof stamp);
            }
            return notNull;
        }
        default:
            break;
    }
    if (IsDateTimeField(Field)) {
        const bool notNull = cursor.GetFieldData(fieldNo, scratch, bytes);
        if (notNull && Buffer) {
            vcl::TDateTime value = 0;
            // Two steps: engine form to TDateTime, then TDateTime to the class library's native
            // form. The flags differ because "native" means the engine's form in
            // InternalDataConvert but the library's form in DataConvert.
            InternalDataConvert(Field, scratch, &value, false);
            vcl::TDataSet::DataConvert(Field, &value, Buffer, true);
        }
        return notNull;
    }
    const TACRFieldDef* def = cursor.VisibleFieldDefs.GetDef(fieldNo);
    // Only a difference in width needs the detour. A signed 8-bit -5 (FB) read into a four-byte
    // Integer buffer becomes FB FF FF FF; a plain copy would fill one byte and leave three as they
    // were.
    if (IsWholeNumberType(def->BaseFieldType) && def->MemorySize != Field->DataSize()) {
        const bool notNull = cursor.GetFieldData(fieldNo, scratch, bytes);
        if (notNull && Buffer) {
            const std::int64_t value = ReadWhole(scratch, def->MemorySize, IsSignedBaseType(def->BaseFieldType));
            WriteWhole(static_cast<std::uint8_t*>(Buffer), Field->DataSize(), value);
        }
        return notNull;
    }
    // Here the cursor fills Buffer itself. For a wide string that is a pointer into the record, so
    // it must be followed, as DataConvert does, before the record buffer changes.
    return cursor.GetFieldData(fieldNo, Buffer, bytes);
}

void TACRDataSet::SetFieldData(vcl::TField* Field, const void* Buffer) {
    switch (State()) {
        case vcl::dsEdit:
        case vcl::dsInsert:
        case vcl::dsSetKey:
        case vcl::dsCalcFields:
        case vcl::dsFilter:
        case vcl::dsNewValue:
        case vcl::dsInternalCalc:
            break;
        default:
            throw EACRException(10007, ErrorLDatasetNotInEditOrInsert);
    }
    // While a key is being built, fields with a negative number are refused, and with an index
    // applied also those outside the index. cursor_ is tested for null because CheckCursor runs
    // only further down.
    if (State() == vcl::dsSetKey &&
        (Field->FieldNo() < 0 || (cursor_ && cursor_->IsIndexApplied() && !GetIsIndexField(Field))))
        throw EACRException(20019, ErrorLFieldIsNotInTheCurrent, {Field->DisplayName()});
    // Set before validation and the range check, so it stays set when the value is then refused.
    valuesModified_ = true;
    char* record = GetActiveRecordBuffer();
    TACRCursor& cursor = CheckCursor(10051);
    if (!record) return;
    if (IsCalculatedSlot(Field)) {
        if (State() == vcl::dsSetKey) return;
        char* slot = record + RecordDataLength() + 7 + Field->Offset();
        // A null Buffer clears only the flag and leaves the old value bytes in place, so readers
        // must test the flag first.
        slot[0] = Buffer ? 1 : 0;
        if (Buffer) std::memcpy(slot + 1, Buffer, static_cast<std::size_t>(Field->DataSize()));
        DataEvent(vcl::deFieldChange, reinterpret_cast<std::intptr_t>(Field));
        return;
    }
    // Validation sees the value in the library's native form and comes before the record is
    // touched; an exception from it leaves the record as it was.
    Field->Validate(Buffer);
    const std::int32_t fieldNo = Field->FieldNo() - 1;
    auto* bytes = reinterpret_cast<std::uint8_t*>(record);
    const TACRFieldDef* def = cursor.VisibleFieldDefs.GetDef(fieldNo);
    const TACRAdvancedFieldType advanced = fieldNo < advFieldDefs_->GetCount()
                                               ? advFieldDefs_->GetDef(fieldNo)->DataType
                                               : def->AdvancedFieldType;
    alignas(16) std::uint8_t scratch[kScratchSize] = {};
    // A null Buffer skips every conversion and reaches the cursor as a null pointer, not as a
    // zeroed scratch value.
    const void* value = Buffer;
    if (Buffer) {
        if (advanced == aftSingle) {
            // Through text: the single nearest to the value as 15 significant digits show it.
            double wide;
            std::memcpy(&wide, Buffer, sizeof wide);
            const auto single = static_cast<float>(vcl::StrToFloat(vcl::FloatToStr(wide)));
            std::memcpy(scratch, &single, sizeof single);
            value = scratch;
        } else if (advanced == aftExtended) {
            double narrow;
            std::memcpy(&narrow, Buffer, sizeof narrow);
            const long double extended = narrow;
            std::memcpy(scratch, &extended, 10);
            value = scratch;
        } else if (advanced == aftTimeStamp) {
            InternalDataConvert(Field, Buffer, scratch, true);
            value = scratch;
        } else if (IsDateTimeField(Field)) {
            vcl::TDateTime dateTime = 0;
            // The reading steps in reverse: the library's native form to TDateTime, then TDateTime
            // to the engine's form.
            vcl::TDataSet::DataConvert(Field, Buffer, &dateTime, false);
            InternalDataConvert(Field, &dateTime, scratch, true);
            value = scratch;
        } else if (IsWholeNumberType(def->BaseFieldType) && def->MemorySize != Field->DataSize()) {
            // A Word buffer is the one read as unsigned, so its 65535 stays 65535 and does not
            // turn into -1.
            const std::int64_t whole = ReadWhole(static_cast<const std::uint8_t*>(Buffer), Field->DataSize(),
                                                 Field->DataType() != vcl::ftWord);
            std::int64_t min = 0;
            std::int64_t max = 0;
            // The range has to be tested before the value is narrowed: 300 for an unsigned 8-bit
            // field would otherwise be stored as its low byte, 44.
            WholeRange(def->BaseFieldType, def->MemorySize, min, max);
            if (whole < min || whole > max)
                vcl::DatabaseErrorFmt("%d is not a valid value for field '%s'. The allowed range is %d to %d",
                                      {whole, Field->DisplayName(), min, max});
            // A logical is reduced to 0 or 1 before narrowing. Cut to one byte, 256 would become 0
            // and so change from true to false.
            WriteWhole(scratch, def->MemorySize, def->BaseFieldType == bftLogical ? (whole != 0) : whole);
            value = scratch;
        }
    }
    cursor.SetFieldData(fieldNo, value, bytes);
    // Raised after the write, so that listeners read the new value. Calculating, filtering and
    // new-value access stay silent for data fields, whereas the calculated branch above notifies
    // in every state it reaches.
    if (State() != vcl::dsCalcFields && State() != vcl::dsFilter && State() != vcl::dsNewValue)
        DataEvent(vcl::deFieldChange, reinterpret_cast<std::intptr_t>(Field));
}

void TACRDataSet::DataConvert(vcl::TField* Field, const void* Source, void* Dest, bool ToNative) {
    if (IsWideTextDataField(Field)) {
        if (ToNative) {
            // Only the pointer is stored, not the text, so the source string must stay alive and
            // unchanged for as long as Dest is in use.
            const char16_t* text = static_cast<const std::u16string*>(Source)->c_str();
            std::memcpy(Dest, &text, sizeof text);
        } else {
            const char16_t* text = nullptr;
            std::memcpy(&text, Source, sizeof text);
            auto* target = static_cast<std::u16string*>(Dest);
            if (!text) {
                target->clear();
                return;
            }
            // The record's text ends with its terminator within the field's room; record
            // buffers are not aligned, so each unit is copied out.
            const auto* units = reinterpret_cast<const unsigned char*>(text);
            // Size counts UTF-16 units, so Size 20 allows at most 20 units or 40 bytes. The limit
            // ends the loop even when no terminator is found.
            const auto room = static_cast<std::size_t>(std::max(Field->Size(), 0));
            target->clear();
            for (std::size_t i = 0; i < room; ++i) {
                char16_t unit;
                std::memcpy(&unit, units + i * 2, sizeof unit);
                if (unit == 0) break;
                target->push_back(unit);
            }
        }
        return;
    }
    // GetFieldData and SetFieldData already exchange the 16-byte form, so both directions are a
    // plain copy and the base conversion is bypassed.
    if (Field->DataType() == vcl::ftTimeStamp) {
        std::memcpy(Dest, Source, sizeof(vcl::TSQLTimeStamp));
        return;
    }
    vcl::TDataSet::DataConvert(Field, Source, Dest, ToNative);
}

// ToNative true goes from the library's value to the engine's stored form, false the other way.
// The field class's type selects the branch, and a type that is not listed leaves Dest untouched.
void TACRDataSet::InternalDataConvert(vcl::TField* Field, const void* Source, void* Dest, bool ToNative) {
    switch (Field->DataType()) {
        case vcl::ftDate:
        case vcl::ftTime: {
            if (ToNative) {
                vcl::TDateTime value;
                std::memcpy(&value, Source, sizeof value);
                const std::int32_t stored =
                    Field->DataType() == vcl::ftDate ? DateToVODDate(value) : TimeToVODTime(value);
                std::memcpy(Dest, &stored, sizeof stored);
            } else {
                std::int32_t stored;
                std::memcpy(&stored, Source, sizeof stored);
                const vcl::TDateTime value =
                    Field->DataType() == vcl::ftDate ? VODDateToDate(stored) : VODTimeToTime(stored);
                std::memcpy(Dest, &value, sizeof value);
            }
            break;
        }
        case vcl::ftDateTime: {
            if (ToNative) {
                vcl::TDateTime value;
                std::memcpy(&value, Source, sizeof value);
                const TACRDateTime stored = DateTimeToVODDateTime(value);
                std::memcpy(Dest, &stored, sizeof stored);
            } else {
                TACRDateTime stored;
                std::memcpy(&stored, Source, sizeof stored);
                const vcl::TDateTime value = VODDateTimeToDateTime(stored);
                std::memcpy(Dest, &value, sizeof value);
            }
            break;
        }
        case vcl::ftTimeStamp: {
            if (ToNative) {
                vcl::TSQLTimeStamp stamp;
                std::memcpy(&stamp, Source, sizeof stamp);
                const TACRDateTime stored = DateTimeToVODDateTime(vcl::SQLTimeStampToDateTime(stamp));
                std::memcpy(Dest, &stored, sizeof stored);
            } else {
                // GetFieldData has converted the stored value by itself, so Source is taken to be
                // an SQL time stamp already.
                std::memcpy(Dest, Source, sizeof(vcl::TSQLTimeStamp));
            }
            break;
        }
        default:
            break;
    }
}

// indexFields_ holds numbers that count from 1, so they are compared with FieldNo without the
// usual subtraction. Zero and negative numbers never match.
bool TACRDataSet::GetIsIndexField(vcl::TField* Field) const {
    const int fieldNo = Field->FieldNo();
    if (fieldNo <= 0) return false;
    for (std::uint16_t indexField : indexFields_)
        if (indexField == fieldNo) return true;
    return false;
}

// ---- Whole values ----------------------------------------------------------------------------------

void TACRDataSet::GetFieldValue(TACRVariant& Value, int FieldIndex, bool CopyData) {
    TACRCursor& cursor = CheckCursor(10315);
    // Must come before the stream is opened, since InternalCreateBlobStreamAt takes the record id
    // from this buffer.
    cursor.CurrentRecordBuffer = reinterpret_cast<std::uint8_t*>(GetActiveRecordBuffer());
    const TACRAdvancedFieldType advanced = FieldIndex >= 0 && FieldIndex < advFieldDefs_->GetCount()
                                               ? advFieldDefs_->GetDef(FieldIndex)->DataType
                                               : aftUnknown;
    if (!IsBLOBFieldType(advanced)) {
        cursor.GetFieldValue(Value, FieldIndex, false, CopyData);
        return;
    }
    // Gives Value the BLOB's base type at once. When there is no stream or its size is 0, Value is
    // returned just as this call leaves it.
    Value.Clear(AdvancedFieldTypeToBaseFieldType(advanced));
    TACRStream* stream = InternalCreateBlobStreamAt(FieldIndex, vcl::bmRead);
    if (!stream) return;
    void* block = nullptr;
    try {
        const std::int64_t size = stream->Size();
        // Leaves room for the two extra bytes within a 32-bit size, so the largest accepted BLOB
        // has 2147483645 bytes.
        if (size > std::numeric_limits<std::int32_t>::max() - 2)
            throw EACRException(10315, ErrorLInvalidFieldNumberFieldNo, {FieldIndex, advFieldDefs_->GetCount()});
        if (size > 0) {
            block = MemoryManager.GetMem(size + 2);
            stream->SetPosition(0);
            stream->ReadBuffer(block, static_cast<std::int32_t>(size));
            // Two zero bytes end both 8-bit and UTF-16 text. They are not counted in the size
            // given to Value.
            std::memset(static_cast<char*>(block) + size, 0, 2);
            Value.SetData(block, static_cast<std::int32_t>(size), Value.GetDataType(), false, true);
            // Value owns the block from here on; clearing the pointer keeps the handler below from
            // freeing it. If SetData raises, the block is still freed there.
            block = nullptr;
        }
    } catch (...) {
        if (block) MemoryManager.FreeAndNilMem(block);
        cursor.InternalCloseBLOB(FieldIndex);
        throw;
    }
    cursor.InternalCloseBLOB(FieldIndex);
}

void TACRDataSet::SetFieldValue(const TACRVariant& Value, int FieldIndex) {
    TACRCursor& cursor = CheckCursor(10316);
    cursor.CurrentRecordBuffer = reinterpret_cast<std::uint8_t*>(GetActiveRecordBuffer());
    const TACRAdvancedFieldType advanced = FieldIndex >= 0 && FieldIndex < advFieldDefs_->GetCount()
                                               ? advFieldDefs_->GetDef(FieldIndex)->DataType
                                               : aftUnknown;
    // A null value goes to the cursor even for a BLOB field, without opening a stream.
    if (!IsBLOBFieldType(advanced) || Value.GetIsNull()) {
        cursor.SetFieldValue(Value, FieldIndex, false, nullptr);
        return;
    }
    // Works out the bytes to write, which for text can be fewer than the buffer holds. A wide
    // string of 5 units gives 10 bytes, other strings and BLOB types use StrLen as a byte count,
    // and the remaining types keep their full data size.
    std::int64_t size = Value.GetDataSize();
    if (Value.IsWideStringDataType() && !Value.IsBlobDataType())
        size = static_cast<std::int64_t>(Value.StrLen()) * 2;
    else if (Value.IsStringDataType() || Value.IsBlobDataType())
        size = Value.StrLen();
    // Never more than Value's own buffer holds, so the write below cannot read past its end.
    size = std::clamp<std::int64_t>(size, 0, Value.GetDataSize());
    TACRStream* stream = InternalCreateBlobStreamAt(FieldIndex, vcl::bmWrite);
    if (!stream) throw EACRException(10316, ErrorLNilPointerOccured);
    try {
        // Emptied first, because 10 bytes written over a stored 100 would otherwise keep the last
        // 90 of the old value.
        stream->SetSize(std::int64_t{0});
        if (size > 0) stream->WriteBuffer(Value.GetDataBuffer(), static_cast<std::int32_t>(size));
        // Set even when nothing was written, so that emptying a BLOB counts as a change too.
        stream->Modified = true;
    } catch (...) {
        cursor.InternalCloseBLOB(FieldIndex);
        throw;
    }
    cursor.InternalCloseBLOB(FieldIndex);
}

// ---- Wide memos ------------------------------------------------------------------------------------

bool TACRDataSet::IsWideMemoField(vcl::TField* Field) {
    TACRCursor& cursor = CheckCursor(11233);
    const std::int32_t fieldNo = Field->FieldNo() - 1;
    const std::int32_t count = cursor.VisibleFieldDefs.GetCount();
    // A calculated field with a negative number raises here and is not answered with false.
    if (fieldNo < 0 || fieldNo >= count) throw EACRException(11234, ErrorLInvalidFieldNumberFieldNo, {fieldNo, count});
    return cursor.VisibleFieldDefs.GetDef(fieldNo)->AdvancedFieldType == aftWideMemo;
}

std::u16string TACRDataSet::GetWideMemoField(vcl::TField* Field) {
    if (!IsWideMemoField(Field)) vcl::DatabaseErrorFmt(ErrorLFieldIsNotAWideMemoField, {Field->DisplayName()});
    std::unique_ptr<TACRBlobStream> stream;
    try {
        stream = std::make_unique<TACRBlobStream>(Field, vcl::bmRead);
    } catch (const std::exception&) {
        // A stream that cannot be opened gives the same empty text as a memo without content.
        return std::u16string();
    }
    const std::int64_t size = stream->Size();
    if (size <= 0) return std::u16string();
    if (size > std::numeric_limits<std::int32_t>::max() - 2) throw EACRException(11234, ErrorLInvalidRecordSize0);
    // Rounds an odd byte count up: 7 bytes give 4 units, and the zeroed spare bytes of the buffer
    // below supply the missing half. Zero units at the end are trimmed before the text is
    // returned.
    std::u16string text(static_cast<std::size_t>(size + 1) / 2, u'\0');
    std::vector<char> bytes(static_cast<std::size_t>(size) + 2, '\0');
    stream->ReadBuffer(bytes.data(), static_cast<std::int32_t>(size));
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    while (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
}

void TACRDataSet::SetWideMemoField(vcl::TField* Field, const std::u16string& Text) {
    if (!IsWideMemoField(Field)) vcl::DatabaseErrorFmt(ErrorLFieldIsNotAWideMemoField, {Field->DisplayName()});
    TACRBlobStream stream(Field, vcl::bmWrite);
    // The size is given in bytes, two for each unit, and no terminator is written. The stream is
    // closed by its destructor when the method returns.
    if (!Text.empty()) stream.WriteBuffer(Text.data(), static_cast<std::int32_t>(Text.size() * 2));
}

// ---- BLOB streams ----------------------------------------------------------------------------------

vcl::TStream* TACRDataSet::CreateBlobStream(vcl::TField* Field, vcl::TBlobStreamMode Mode) {
    if (Mode != vcl::bmRead && readOnly_) throw EACRException(10107, ErrorLDatasetIsInReadOnlyMode);
    auto* stream = new TACRBlobStream(Field, Mode);
    // The caller owns the returned stream. The flag is set only after construction, so a stream
    // that fails to open does not mark the record as changed.
    if (Mode != vcl::bmRead) valuesModified_ = true;
    return stream;
}

TACRStream* TACRDataSet::InternalCreateBlobStream(vcl::TField* Field, vcl::TBlobStreamMode Mode) {
    return InternalCreateBlobStreamAt(Field->FieldNo() - 1, Mode);
}

TACRStream* TACRDataSet::InternalCreateBlobStreamAt(int FieldIndex, vcl::TBlobStreamMode Mode) {
    // Checked before the cursor is touched, so a refused write leaves its position alone. Reading
    // is allowed in every state.
    if (Mode != vcl::bmRead && State() != vcl::dsEdit && State() != vcl::dsInsert)
        throw EACRException(10111, ErrorLDatasetNotInEditOrInsert);
    TACRCursor& cursor = CheckCursor(10108);
    const TACRBLOBOpenMode mode = Mode == vcl::bmWrite ? bomWrite : Mode == vcl::bmReadWrite ? bomReadWrite : bomRead;
    // Without a record buffer there is no record id to read, so the cursor is asked in the same
    // way as for a record being inserted.
    if (!cursor.CurrentRecordBuffer) return cursor.InternalCreateBlobStream(true, FieldIndex, mode);
    // Puts the cursor on the record in the buffer, whose id follows directly after the record
    // data. It is copied bytewise because that place need not be aligned. BOF and EOF are cleared
    // because the cursor now stands on a record.
    std::memcpy(&cursor.CurrentRecordId, cursor.CurrentRecordBuffer + RecordDataLength(), sizeof(TACRRecordID));
    cursor.IsBOF = false;
    cursor.IsEOF = false;
    return cursor.InternalCreateBlobStream(State() == vcl::dsInsert, FieldIndex, mode);
}

void TACRDataSet::CloseBlob(vcl::TField* Field) {
    TACRCursor& cursor = CheckCursor(10108);
    // Without an active record the cursor keeps the buffer it already has, and the BLOB is closed
    // against that one.
    if (char* record = GetActiveRecordBuffer()) cursor.CurrentRecordBuffer = reinterpret_cast<std::uint8_t*>(record);
    cursor.InternalCloseBLOB(Field->FieldNo() - 1);
}
