/*
 * Keeps one typed value in a memory block and converts, compares by hash, saves and loads it. The
 * state is a type, a block, its size, a null flag and a flag for a borrowed block; Clear resets
 * all of it, and only an owned block is freed. The typed setters pass through SetDataValue and the
 * typed getters through GetDataValue, which copy directly when the types agree and otherwise build
 * a converted block with CastToNewBuffer. Strings are stored with their terminating zero counted
 * in the size, BLOB data without it, so most length calculations here treat the two apart.
 */
#include "VODVariant.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Acrtypesroutines.h"
#include "SysUtils.h"
#include "VODCompressionStreams.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODDecUtil.h"
#include "VODExcept.h"
#include "VODMemory.h"

namespace {

// Whether `type` has a fixed in-memory size that a caller's variable holds.
bool IsFixedSizeType(TACRBaseFieldType type) {
    // Types left out here have a size that depends on their content, so GetDataSizeInMemory with a
    // length of 0 must not be used to check or copy them.
    return type != bftUnknown && type != bftBFile && !IsStringFieldType(type) && !IsBLOBFieldType(type) &&
           !IsBytesFieldType(type);
}

// A text destination or source of GetDataValue / SetDataValue is a std::string for these.
bool IsByteStringType(TACRBaseFieldType type) {
    return type == bftChar || type == bftVarchar || type == bftBlob || type == bftClob;
}

bool IsWideType(TACRBaseFieldType type) { return IsWideStringFieldType(type); }

// Bytes of a single-byte text before its first zero, within `size` bytes.
std::int32_t ByteLength(const void* data, std::int32_t size) {
    // A text that fills its block without a zero counts in full, so the search never leaves the
    // block.
    const void* zero = std::memchr(data, 0, static_cast<std::size_t>(size));
    return zero ? static_cast<std::int32_t>(static_cast<const char*>(zero) - static_cast<const char*>(data)) : size;
}

// Characters of a wide text before its first 16-bit zero, within `size` bytes.
std::int32_t WideLength(const void* data, std::int32_t size) {
    // Reading byte by byte needs no 16-bit alignment of the block. The loop requires both bytes of
    // a character to lie inside size, so 5 bytes give at most 2 characters.
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::int32_t n = 0;
    while (2 * n + 1 < size && (bytes[2 * n] != 0 || bytes[2 * n + 1] != 0)) ++n;
    return n;
}

std::u16string WideFromBytes(const void* data, std::int32_t characters) {
    // Copying bytes, not reading through a char16_t pointer, keeps an unaligned source valid.
    std::u16string text(static_cast<std::size_t>(characters), u'\0');
    std::memcpy(text.data(), data, static_cast<std::size_t>(characters) * 2);
    return text;
}

// A buffer returned by a conversion, released when it goes out of scope.
struct TemporaryBuffer {
    void* data = nullptr;
    // The buffer is released on an exception too; when the conversion itself raises, data is still
    // null and there is nothing to free.
    ~TemporaryBuffer() {
        if (data) MemoryManager.FreeAndNilMem(data);
    }
};

// BLOB data of the bytes of `text`: the bytes, then two zero bytes not counted in the size.
void* NewBlobBuffer(const void* bytes, std::size_t count, std::int32_t& size) {
    // An empty text gives a null pointer and size 0, which SetDataValue turns into a null value:
    // an empty BLOB and a null BLOB are the same here.
    size = 0;
    if (count == 0) return nullptr;
    // The block is 2 bytes longer than the reported size. For 5 bytes of data it holds 7, and the
    // copy leaves the last two at the zero AllocMem gave them.
    void* block = MemoryManager.AllocMem(static_cast<std::int64_t>(count) + 2);
    std::memcpy(block, bytes, count);
    size = static_cast<std::int32_t>(count);
    return block;
}

[[noreturn]] void DamagedItem(std::int32_t code, std::int32_t size) {
    throw EACRException(code, ErrorLInvalidDataSize, {size});
}

}  // namespace

TACRVariant::TACRVariant(TACRBaseFieldType type) : dataType_(type) {}

TACRVariant::~TACRVariant() { Clear(bftUnknown); }

// Drops the block only: size, type, null and borrowed flags keep their old values, so each caller
// must set them afterwards. A borrowed block is merely forgotten, since its owner frees it.
void TACRVariant::ReleaseBuffer() {
    if (data_ && !borrowed_) {
        // The wipe covers the whole allocated block, not just dataSize_ bytes, so the extra bytes
        // of a BLOB are included. It has to come before the block is given back.
        if (VOD_ENCRYPTED_DB_USED.load())
            std::memset(data_, 0, static_cast<std::size_t>(MemoryManager.GetMemoryBufferSize(data_)));
        MemoryManager.FreeAndNilMem(data_);
    }
    data_ = nullptr;
}

void TACRVariant::Clear(TACRBaseFieldType type) {
    // Must run before borrowed_ is reset: ReleaseBuffer reads that flag, and with it already false
    // it would free a block that belongs to another owner.
    ReleaseBuffer();
    dataType_ = type;
    dataSize_ = 0;
    borrowed_ = false;
    null_ = true;
}

void TACRVariant::CheckDataForNull() const {
    if (GetIsNull()) throw EACRException(30016, ErrorGValueIsNull);
}

// Makes room for n bytes and marks the value as not null; the caller must then fill the bytes and
// see that dataType_ fits them, as the type is not touched. A size of 0 makes the value null.
void TACRVariant::SetDataSize(std::int32_t n) {
    if (n == 0) {
        SetNull();
        return;
    }
    // Only an owned block may be resized. A borrowed one is replaced by a new block and its
    // content is not carried over.
    if (data_ && !borrowed_) {
        MemoryManager.ReallocMem(data_, n);
    } else {
        void* block = MemoryManager.GetMem(n);
        data_ = block;
        borrowed_ = false;
    }
    dataSize_ = n;
    null_ = false;
}

// Changes the type and converts the content if it can. Where Cast raises an EACRException the
// error is swallowed and the value becomes null of the new type; exceptions of other kinds reach
// the caller.
void TACRVariant::SetDataType(TACRBaseFieldType type) {
    if (GetIsNull()) {
        if (data_)
            Clear(type);
        else
            dataType_ = type;
        return;
    }
    try {
        Cast(type);
    } catch (const EACRException&) {
        Clear(type);
    }
}

void TACRVariant::Cast(TACRBaseFieldType type) {
    if (type == dataType_) return;
    if (GetIsNull()) {
        Clear(type);
        return;
    }
    // The two types of each pair share one stored form, so changing the type tag is enough. The
    // block stays as it is, and so does its borrowed state.
    const bool bothNarrow = (dataType_ == bftChar || dataType_ == bftVarchar) && (type == bftChar || type == bftVarchar);
    const bool bothWide = (dataType_ == bftWideChar || dataType_ == bftWideVarchar) &&
                          (type == bftWideChar || type == bftWideVarchar);
    if (bothNarrow || bothWide) {
        dataType_ = type;
        return;
    }
    std::int32_t size = 0;
    // The conversion reads data_ and may raise, so it comes before Clear: on failure the old value
    // is still intact. Clear also resets borrowed_, which makes the converted block an owned one.
    void* converted = CastToNewBuffer(data_, dataSize_, dataType_, type, size);
    Clear(type);
    data_ = converted;
    dataSize_ = size;
    null_ = false;
}

// With copy the value gets its own block. Without it the source's block is shared and marked as
// borrowed, so that block must stay alive for as long as this value uses it.
void TACRVariant::Assign(const TACRVariant& source, bool copy) {
    if (&source == this) return;
    if (copy && !source.GetIsNull() && data_ && !borrowed_) {
        // A value copied into again and again (a group's key, a DISTINCT row) keeps its own
        // block when the new content needs one of exactly that size; every byte of it is
        // rewritten, so nothing of the old content stays.
        const std::int64_t blockSize = source.dataSize_ + (IsBLOBFieldType(source.dataType_) ? 2 : 0);
        // For BLOB data of 10 bytes the block must measure 12, for any other type of 10 bytes
        // exactly 10.
        if (MemoryManager.GetMemoryBufferSize(data_) == blockSize) {
            // The source may be borrowing this very block, so the two areas can overlap, which
            // memcpy does not allow.
            std::memmove(data_, source.data_, static_cast<std::size_t>(source.dataSize_));
            std::memset(static_cast<std::uint8_t*>(data_) + source.dataSize_, 0,
                        static_cast<std::size_t>(blockSize - source.dataSize_));
            dataType_ = source.dataType_;
            dataSize_ = source.dataSize_;
            null_ = false;
            return;
        }
    }
    // The copy is made before this value's own block goes: the source may borrow that block.
    void* block = nullptr;
    if (copy && !source.GetIsNull()) {
        // BLOB data keeps its two trailing zero bytes, so its text can be read to a terminator.
        const std::int64_t blockSize = source.dataSize_ + (IsBLOBFieldType(source.dataType_) ? 2 : 0);
        block = MemoryManager.AllocMem(blockSize);
        std::memcpy(block, source.data_, static_cast<std::size_t>(source.dataSize_));
    }
    const TACRBaseFieldType type = source.dataType_;
    const std::int32_t size = source.dataSize_;
    const bool null = source.null_;
    const bool sourceIsNull = source.GetIsNull();
    void* shared = source.data_;
    Clear(bftUnknown);
    dataType_ = type;
    dataSize_ = size;
    null_ = null;
    borrowed_ = !copy;
    // A null source passes on its type but no block, so there is nothing borrowed even when copy
    // is false.
    if (sourceIsNull) {
        borrowed_ = false;
        return;
    }
    data_ = copy ? block : shared;
}

// Takes a block in one of three ways: copied, borrowed, or handed over with takeOwnership. A block
// handed over must come from MemoryManager, because ReleaseBuffer frees it there. takeOwnership
// has no effect when copy is set. A null buffer or a size of 0 or less gives a null value of the
// given type.
void TACRVariant::SetData(void* buffer, std::int32_t size, TACRBaseFieldType type, bool copy, bool takeOwnership) {
    if (!buffer || size <= 0) {
        Clear(type);
        return;
    }
    if (copy) {
        if (data_ && !borrowed_ && MemoryManager.GetMemoryBufferSize(data_) == size) {
            std::memmove(data_, buffer, static_cast<std::size_t>(size));
        } else {
            // The new block is filled before Clear frees the old one, as buffer may point into the
            // old one.
            void* block = MemoryManager.GetMem(size);
            std::memcpy(block, buffer, static_cast<std::size_t>(size));
            Clear(type);
            data_ = block;
        }
        borrowed_ = false;
    } else {
        // When buffer is already this value's block, Clear would free the memory about to be kept;
        // in that case only the ownership, type and size change.
        if (buffer != data_) Clear(type);
        data_ = buffer;
        borrowed_ = !takeOwnership;
    }
    dataType_ = type;
    dataSize_ = size;
    null_ = false;
}

// Takes ownership of buffer and keeps the current type.
void TACRVariant::InternalSetBuffer(void* buffer, std::int32_t size) {
    if (buffer != data_) ReleaseBuffer();
    // The buffer is stored before its size is checked, so that Clear below frees a buffer that
    // arrives with a size of 0 or less instead of leaking it.
    data_ = buffer;
    borrowed_ = false;
    if (!buffer || size <= 0) {
        Clear(dataType_);
        return;
    }
    dataSize_ = size;
    null_ = false;
}

// Returns false for a null value and leaves address untouched. A count of -1 copies everything,
// and a larger count is cut to the stored size: with 4 bytes stored, a count of 10 writes 4 and
// leaves the other 6 as they were.
bool TACRVariant::CopyDataToAddress(void* address, std::int32_t count) const {
    if (GetIsNull()) return false;
    const std::int32_t n = (count != -1 && count < dataSize_) ? count : dataSize_;
    if (n > 0) std::memcpy(address, data_, static_cast<std::size_t>(n));
    return true;
}

void TACRVariant::SetDataValue(const void* value, TACRBaseFieldType type) {
    // A value of its own fixed-size type goes into the owned buffer in place.
    if (type == dataType_ && data_ && !borrowed_ && IsFixedSizeType(type) &&
        dataSize_ == GetDataSizeInMemory(type, 0)) {
        // The size was compared as well as the type, so the copy fits the block. A null value that
        // still holds its block becomes a value again here.
        std::memcpy(data_, value, static_cast<std::size_t>(dataSize_));
        null_ = false;
        return;
    }
    // A BLOB or untyped value takes on the type of what it is given: handed a bftVarchar text it
    // becomes bftVarchar, whereas a bftSignedInt32 value stays one and converts the text. From
    // here on the old block is released before value is read, so value must not point into it.
    if (IsBLOBFieldType(dataType_) || dataType_ == bftUnknown || dataType_ == type) {
        // The value takes the given type and data as they are.
        Clear(type);
        if (IsBLOBFieldType(type)) {
            if (IsWideType(type)) {
                const auto& text = *static_cast<const std::u16string*>(value);
                data_ = NewBlobBuffer(text.data(), text.size() * 2, dataSize_);
            } else {
                const auto& text = *static_cast<const std::string*>(value);
                data_ = NewBlobBuffer(text.data(), text.size(), dataSize_);
            }
        } else {
            AllocMemAndSetData(type, value, data_, dataSize_);
        }
    } else {
        // A fixed type converts what it is given into itself.
        Clear(dataType_);
        CastAndSetData(value, type);
    }
    // Derived from the block, so an empty BLOB text, which has no block, ends up null.
    null_ = data_ == nullptr;
    borrowed_ = false;
}

// Converts value into the current type. The old content is dropped first, so if the conversion
// raises, the value is left null with its type unchanged.
void TACRVariant::CastAndSetData(const void* value, TACRBaseFieldType sourceType) {
    ReleaseBuffer();
    dataSize_ = 0;
    null_ = true;
    const void* source = value;
    std::int32_t sourceSize = -1;
    if (IsByteStringType(sourceType)) {
        const auto& text = *static_cast<const std::string*>(value);
        source = text.c_str();
        // The terminating zero counts for strings but not for BLOB types: "abc" is passed as 4
        // bytes for bftVarchar and as 3 for bftBlob. In the wide branch below the same text gives
        // 8 or 6 bytes. Other types keep -1, as no length is known for them here.
        sourceSize = static_cast<std::int32_t>(text.size()) + (IsBLOBFieldType(sourceType) ? 0 : 1);
    } else if (IsWideType(sourceType)) {
        const auto& text = *static_cast<const std::u16string*>(value);
        source = text.c_str();
        sourceSize = static_cast<std::int32_t>(text.size() + (IsBLOBFieldType(sourceType) ? 0 : 1)) * 2;
    }
    std::int32_t size = 0;
    data_ = CastToNewBuffer(source, sourceSize, sourceType, dataType_, size);
    dataSize_ = size;
    borrowed_ = false;
    null_ = false;
}

// dest must point to what type calls for: a std::string, a std::u16string, or raw memory large
// enough for the value. A null value raises 30016 before dest is touched.
void TACRVariant::GetDataValue(void* dest, TACRBaseFieldType type) const {
    CheckDataForNull();
    // Two string types of the same character width need no conversion, only a different reading of
    // the length.
    const bool sameText = IsStringFieldType(type) && IsStringFieldType(dataType_) && IsWideType(type) == IsWideType(dataType_);
    if (type != dataType_ && !sameText) {
        CastResultToType(type, dest);
        return;
    }
    if (IsByteStringType(type)) {
        auto& text = *static_cast<std::string*>(dest);
        // BLOB data may contain zeros, so its full size is taken. A string ends at its first zero:
        // a 10-byte bftChar block holding "abc" and zeros gives 3 characters.
        const std::int32_t n = IsBLOBFieldType(dataType_) ? dataSize_ : ByteLength(data_, dataSize_);
        text.assign(static_cast<const char*>(data_), static_cast<std::size_t>(n));
    } else if (IsWideType(type)) {
        const std::int32_t n = IsBLOBFieldType(dataType_) ? dataSize_ / 2 : WideLength(data_, dataSize_);
        *static_cast<std::u16string*>(dest) = WideFromBytes(data_, n);
    } else {
        // A fixed-size type writes no more than its own size. For bytes the whole stored size is
        // written, so dest must have room for dataSize_ bytes.
        CopyDataToAddress(dest, IsFixedSizeType(type) ? GetDataSizeInMemory(type, 0) : -1);
    }
}

void TACRVariant::CastResultToType(TACRBaseFieldType type, void* dest) const {
    TemporaryBuffer result;
    std::int32_t size = 0;
    result.data = CastToNewBuffer(data_, dataSize_, dataType_, type, size);
    if (IsByteStringType(type)) {
        // A converted string includes its terminator, which must not end up in the text: size 4
        // gives 3 characters, and in the wide branch size 8 gives 8 / 2 - 1 = 3.
        const std::int32_t n = IsBLOBFieldType(type) ? size : size - 1;
        static_cast<std::string*>(dest)->assign(static_cast<const char*>(result.data), static_cast<std::size_t>(n));
    } else if (IsWideType(type)) {
        const std::int32_t n = IsBLOBFieldType(type) ? size / 2 : size / 2 - 1;
        *static_cast<std::u16string*>(dest) = WideFromBytes(result.data, n);
    } else {
        std::memcpy(dest, result.data, static_cast<std::size_t>(size));
    }
}

// These tests look at the type alone, so they answer for a null value as well.
bool TACRVariant::IsNumericDataType() const { return IsNumericFieldType(dataType_); }
bool TACRVariant::IsIntegerDataType() const { return IsIntegerFieldType(dataType_); }
bool TACRVariant::IsStringDataType() const { return IsStringFieldType(dataType_); }
bool TACRVariant::IsWideStringDataType() const { return IsWideStringFieldType(dataType_); }
bool TACRVariant::IsBlobDataType() const { return IsBLOBFieldType(dataType_); }
bool TACRVariant::IsDateTimeDataType() const { return IsDateTimeFieldType(dataType_); }

// Characters for strings, but bytes for BLOB types, wide ones included. The BLOB test comes first,
// so a null BLOB gives its size and not the -1 that null strings and other types give.
std::int32_t TACRVariant::StrLen() const {
    if (IsBLOBFieldType(dataType_)) return dataSize_;
    if (!IsStringFieldType(dataType_) || GetIsNull()) return -1;
    return IsWideType(dataType_) ? WideLength(data_, dataSize_) : ByteLength(data_, dataSize_);
}

// The length in bytes of the content that counts: strings stop before their first zero, so a
// terminator or zero padding is left out. Wide "abc" stored in 8 bytes gives 6.
std::int32_t TACRVariant::GetBinaryLength() const {
    if (GetIsNull()) return 0;
    if (IsStringFieldType(dataType_) && !IsBLOBFieldType(dataType_))
        return IsWideType(dataType_) ? 2 * WideLength(data_, dataSize_) : ByteLength(data_, dataSize_);
    return dataSize_;
}

// Hashes GetBinaryLength bytes, so the same text has the same hash in a bftChar padded with zeros
// and in a bftVarchar. Numbers are hashed in their stored form, 4 bytes for an int32 and 8 for an
// int64, so values to be matched by hash need the same type.
std::uint32_t TACRVariant::GetBinaryHash() const {
    if (GetIsNull()) return VOD_NULL_HASH;
    return CRC32(VOD_FIELD_HASH_BASE, data_, GetBinaryLength());
}

// Writes the type byte, a null marker, and for a value also its size and data. A null takes 2
// bytes, an int32 takes 1 + 1 + 4 + 4 = 10. The two zero bytes behind BLOB data lie outside
// dataSize_ and are not written.
void TACRVariant::SaveToStream(vcl::TStream& stream) const {
    const auto type = static_cast<std::uint8_t>(dataType_);
    SaveDataToStream(&type, 1, stream, 10179);
    const bool isNull = GetIsNull();
    const std::uint8_t marker = isNull ? 255 : 0;
    SaveDataToStream(&marker, 1, stream, 10180);
    if (isNull) return;
    SaveDataToStream(&dataSize_, 4, stream, 10181);
    SaveDataToStream(data_, dataSize_, stream, 10182);
}

void TACRVariant::LoadFromStream(vcl::TStream& stream) {
    std::uint8_t type = 0;
    LoadDataFromStream(&type, 1, stream, 10183);
    // An unknown type byte is refused before Clear, so the value still has its earlier content;
    // any later failure leaves it null with the stored type.
    if (type > bftBFile) throw EACRException(10183, ErrorGUnknownDataType, {vcl::IntToStr(type)});
    const auto storedType = static_cast<TACRBaseFieldType>(type);
    Clear(storedType);
    std::uint8_t marker = 0;
    LoadDataFromStream(&marker, 1, stream, 10184);
    // Any marker other than 0 is read as null, although saving writes only 255.
    if (marker != 0) return;

    std::int32_t size = 0;
    LoadDataFromStream(&size, 4, stream, 10185);
    const std::int64_t left = stream.Size() - stream.Position();
    // The size is checked against the bytes left before it is used for an allocation, so a damaged
    // size cannot request more memory than the stream has data.
    if (size < 1 || size > left) DamagedItem(10185, size);
    // Later code copies fixed types by their type's size, so a stored size that differs, such as 3
    // for an int32, is refused.
    if (IsFixedSizeType(storedType) && size != GetDataSizeInMemory(storedType, 0)) DamagedItem(10185, size);
    const bool wideText = storedType == bftWideChar || storedType == bftWideVarchar;
    // At least one whole 16-bit unit is required, which also keeps the index size - 2 used below
    // inside the block.
    if (wideText && (size < 2 || size % 2 != 0)) DamagedItem(10185, size);

    void* block = MemoryManager.GetMem(size);
    // The block belongs to the value before it is filled. If the read raises, the null flag set by
    // Clear still stands and the block is freed with the value.
    data_ = block;
    dataSize_ = size;
    LoadDataFromStream(data_, size, stream, 10186);
    const auto* bytes = static_cast<const unsigned char*>(data_);
    const bool narrowText = storedType == bftChar || storedType == bftVarchar;
    // Strings must end in a zero of their own width, because CastResultToType and the casts count
    // on a stored terminator; the last byte is checked for narrow text and the last two for wide
    // text.
    if ((narrowText && bytes[size - 1] != 0) || (wideText && (bytes[size - 1] != 0 || bytes[size - 2] != 0))) {
        Clear(storedType);
        DamagedItem(10186, size);
    }
    null_ = false;
}

// ---- Typed accessors ----

template <class T>
T TACRVariant::ReadAs(TACRBaseFieldType type) const {
    // T must be at least as large as the stored form of type, since GetDataValue writes straight
    // into it. A null value raises 30016 there, so the numeric and date getters have no result for
    // null.
    T value{};
    GetDataValue(&value, type);
    return value;
}

// The type named in each of these setters describes the argument. Whether the value takes that
// type or converts to its own is decided in SetDataValue.
void TACRVariant::SetDataAsSignedInt8(std::int8_t value) { SetDataValue(&value, bftSignedInt8); }
void TACRVariant::SetDataAsSignedInt16(std::int16_t value) { SetDataValue(&value, bftSignedInt16); }
void TACRVariant::SetDataAsSignedInt32(std::int32_t value) { SetDataValue(&value, bftSignedInt32); }
void TACRVariant::SetDataAsSignedInt64(std::int64_t value) { SetDataValue(&value, bftSignedInt64); }
void TACRVariant::SetDataAsUnsignedInt8(std::uint8_t value) { SetDataValue(&value, bftUnsignedInt8); }
void TACRVariant::SetDataAsUnsignedInt16(std::uint16_t value) { SetDataValue(&value, bftUnsignedInt16); }
void TACRVariant::SetDataAsUnsignedInt32(std::uint32_t value) { SetDataValue(&value, bftUnsignedInt32); }
void TACRVariant::SetDataAsString(const std::string& value) { SetDataValue(&value, bftVarchar); }
void TACRVariant::SetDataAsWideString(const std::u16string& value) { SetDataValue(&value, bftWideVarchar); }
void TACRVariant::SetDataAsSingle(float value) { SetDataValue(&value, bftSingle); }
void TACRVariant::SetDataAsDouble(double value) { SetDataValue(&value, bftDouble); }
void TACRVariant::SetDataAsExtended(long double value) {
    // The size of long double differs between platforms, so the value goes through a fixed 10-byte
    // form, and GetDataAsExtended reads it back the same way.
    unsigned char stored[10];
    StoreExtended(value, stored);
    SetDataValue(stored, bftExtended);
}
void TACRVariant::SetDataAsVODDate(std::int32_t value) { SetDataValue(&value, bftDate); }
void TACRVariant::SetDataAsVODTime(std::int32_t value) { SetDataValue(&value, bftTime); }
void TACRVariant::SetDataAsVODDateTime(const TACRDateTime& value) { SetDataValue(&value, bftDateTime); }
void TACRVariant::SetDataAsBoolean(std::uint16_t value) { SetDataValue(&value, bftLogical); }
void TACRVariant::SetDataAsCurrency(double value) { SetDataValue(&value, bftCurrency); }
void TACRVariant::SetDataAsTDate(vcl::TDateTime value) { SetDataAsVODDate(DateToVODDate(value)); }
void TACRVariant::SetDataAsTTime(vcl::TDateTime value) { SetDataAsVODTime(TimeToVODTime(value)); }
void TACRVariant::SetDataAsTDateTime(vcl::TDateTime value) { SetDataAsVODDateTime(DateTimeToVODDateTime(value)); }

std::int8_t TACRVariant::GetDataAsSignedInt8() const { return ReadAs<std::int8_t>(bftSignedInt8); }
std::int16_t TACRVariant::GetDataAsSignedInt16() const { return ReadAs<std::int16_t>(bftSignedInt16); }
std::int32_t TACRVariant::GetDataAsSignedInt32() const { return ReadAs<std::int32_t>(bftSignedInt32); }
std::int64_t TACRVariant::GetDataAsSignedInt64() const { return ReadAs<std::int64_t>(bftSignedInt64); }
std::uint8_t TACRVariant::GetDataAsUnsignedInt8() const { return ReadAs<std::uint8_t>(bftUnsignedInt8); }
std::uint16_t TACRVariant::GetDataAsUnsignedInt16() const { return ReadAs<std::uint16_t>(bftUnsignedInt16); }
std::uint32_t TACRVariant::GetDataAsUnsignedInt32() const { return ReadAs<std::uint32_t>(bftUnsignedInt32); }
// Unlike the numeric getters, the two text getters return an empty text for null, so a caller that
// must tell null from empty has to test for null first.
std::string TACRVariant::GetDataAsString() const {
    std::string text;
    if (!GetIsNull()) GetDataValue(&text, bftVarchar);
    return text;
}
std::u16string TACRVariant::GetDataAsWideString() const {
    std::u16string text;
    if (!GetIsNull()) GetDataValue(&text, bftWideVarchar);
    return text;
}
float TACRVariant::GetDataAsSingle() const { return ReadAs<float>(bftSingle); }
double TACRVariant::GetDataAsDouble() const { return ReadAs<double>(bftDouble); }
long double TACRVariant::GetDataAsExtended() const {
    unsigned char stored[10];
    GetDataValue(stored, bftExtended);
    return LoadExtended(stored);
}
std::int32_t TACRVariant::GetDataAsVODDate() const { return ReadAs<std::int32_t>(bftDate); }
std::int32_t TACRVariant::GetDataAsVODTime() const { return ReadAs<std::int32_t>(bftTime); }
TACRDateTime TACRVariant::GetDataAsVODDateTime() const { return ReadAs<TACRDateTime>(bftDateTime); }
std::uint16_t TACRVariant::GetDataAsBoolean() const { return ReadAs<std::uint16_t>(bftLogical); }
double TACRVariant::GetDataAsCurrency() const { return ReadAs<double>(bftCurrency); }
vcl::TDateTime TACRVariant::GetDataAsTDate() const { return VODDateToDate(GetDataAsVODDate()); }
vcl::TDateTime TACRVariant::GetDataAsTTime() const { return VODTimeToTime(GetDataAsVODTime()); }
vcl::TDateTime TACRVariant::GetDataAsTDateTime() const { return VODDateTimeToDateTime(GetDataAsVODDateTime()); }

// ---- Class-library Variants ----

void TACRVariant::SetDataAsVariant(const vcl::Variant& value) {
    // Most kinds go through the typed setters, so a value with a fixed type of its own converts
    // what it receives. An array of bytes is the exception: it replaces the type.
    const vcl::TVarType code = value.VarType();
    switch (code) {
        case vcl::varNull: SetNull(); return;
        case vcl::varSmallint: SetDataAsSignedInt16(static_cast<std::int16_t>(value.AsInteger())); return;
        case vcl::varInteger: SetDataAsSignedInt32(value.AsInteger()); return;
        case vcl::varSingle: {
            const double d = value.AsDouble();
            // A finite double beyond the float range raises, for example 1e39 against a maximum of
            // about 3.4e38. Infinities and NaN pass, as float can represent them.
            if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
                throw vcl::EOverflow("Floating point overflow");
            SetDataAsSingle(static_cast<float>(d));
            return;
        }
        case vcl::varDouble: SetDataAsDouble(value.AsDouble()); return;
        case vcl::varCurrency: SetDataAsCurrency(value.AsDouble()); return;
        case vcl::varDate: SetDataAsTDateTime(value.AsDateTime()); return;
        case vcl::varOleStr: SetDataAsWideString(value.AsWideString()); return;
        // True is stored with all 16 bits set; GetDataAsVariant reads any nonzero value as true.
        case vcl::varBoolean: SetDataAsBoolean(value.AsBoolean() ? 0xFFFF : 0); return;
        case vcl::varShortInt: SetDataAsSignedInt8(static_cast<std::int8_t>(value.AsInteger())); return;
        case vcl::varByte: SetDataAsUnsignedInt8(static_cast<std::uint8_t>(value.AsInteger())); return;
        case vcl::varWord: SetDataAsUnsignedInt16(static_cast<std::uint16_t>(value.AsInteger())); return;
        // Read as 64 bits because values above 2147483647 do not fit the signed 32-bit accessor.
        case vcl::varLongWord: SetDataAsUnsignedInt32(static_cast<std::uint32_t>(value.AsInt64())); return;
        case vcl::varInt64: SetDataAsSignedInt64(value.AsInt64()); return;
        default: break;
    }
    if (code >= vcl::varString && code <= vcl::varString + 31) {
        SetDataAsString(value.AsString());
        return;
    }
    // An array of bytes: our Variant holds it as an array whose items are all bytes.
    if (value.IsArray()) {
        bool bytes = true;
        for (int i = 0; i < value.ArrayCount() && bytes; ++i) bytes = value[i].VarType() == vcl::varByte;
        if (bytes) {
            // An empty array passes the test above with a count of 0: the value becomes null, the
            // copy loop does not run, and the type is still set to bftBytes.
            SetDataSize(value.ArrayCount());
            dataType_ = bftBytes;
            auto* target = static_cast<std::uint8_t*>(data_);
            for (int i = 0; i < value.ArrayCount(); ++i) target[i] = static_cast<std::uint8_t>(value[i].AsInteger());
            return;
        }
    }
    // An array with a single item that is not a byte ends here too.
    throw EACRException(30113, ErrorGUnsupportedVariantType, {vcl::IntToStr(code)});
}

// How a null comes out depends on the type: text types and bftBlob give an empty text, numbers,
// dates and logicals raise 30016, bytes give an unassigned Variant, and types without a case give
// Null.
vcl::Variant TACRVariant::GetDataAsVariant() const {
    switch (dataType_) {
        case bftChar:
        case bftVarchar:
        case bftBlob: return vcl::Variant(GetDataAsString());
        case bftWideChar:
        case bftWideVarchar: return vcl::Variant(GetDataAsWideString());
        case bftSignedInt8: return vcl::Variant::OfInteger(GetDataAsSignedInt8(), vcl::varShortInt);
        case bftSignedInt16: return vcl::Variant::OfInteger(GetDataAsSignedInt16(), vcl::varSmallint);
        case bftSignedInt32: return vcl::Variant::OfInteger(GetDataAsSignedInt32(), vcl::varInteger);
        case bftUnsignedInt8: return vcl::Variant::OfInteger(GetDataAsUnsignedInt8(), vcl::varByte);
        case bftUnsignedInt16: return vcl::Variant::OfInteger(GetDataAsUnsignedInt16(), vcl::varWord);
        case bftUnsignedInt32: return vcl::Variant::OfInteger(GetDataAsUnsignedInt32(), vcl::varLongWord);
        case bftSignedInt64: return vcl::Variant::OfInteger(GetDataAsSignedInt64(), vcl::varInt64);
        // These four types all come out as varDouble, so the Variant no longer tells which one it
        // was, and an extended value is reduced to double precision.
        case bftSingle:
        case bftDouble:
        case bftExtended:
        case bftCurrency: return vcl::Variant::OfFloat(GetDataAsDouble(), vcl::varDouble);
        // Dates and times alone come out as plain doubles; only bftDateTime produces a date
        // Variant.
        case bftDate: return vcl::Variant::OfFloat(GetDataAsTDate(), vcl::varDouble);
        case bftTime: return vcl::Variant::OfFloat(GetDataAsTTime(), vcl::varDouble);
        case bftDateTime: return vcl::Variant::OfDate(GetDataAsTDateTime());
        case bftLogical: return vcl::Variant(GetDataAsBoolean() != 0);
        case bftBytes: {
            if (GetIsNull()) return vcl::Variant();
            // One varByte item per byte is the form SetDataAsVariant recognises, so bytes survive
            // the way there and back.
            std::vector<vcl::Variant> items;
            items.reserve(static_cast<std::size_t>(dataSize_));
            const auto* bytes = static_cast<const std::uint8_t*>(data_);
            for (std::int32_t i = 0; i < dataSize_; ++i) items.push_back(vcl::Variant::OfInteger(bytes[i], vcl::varByte));
            return vcl::Variant::Array(std::move(items));
        }
        default:
            // Null is tested first, so a type without a case, such as bftClob, raises 30114 only
            // when it holds data.
            if (GetIsNull()) return vcl::Variant::Null();
            throw EACRException(30114, ErrorGUnsupportedVariantType, {BftToStr(dataType_)});
    }
}
