/*
 * Holds the definitions of fields, indexes and sequences in owning lists and moves them to and
 * from a stream. A list loader reads a count, bounds it by the bytes left, then lets each new
 * definition read itself; a loader must take items in exactly the order its saver wrote them,
 * since nothing in the stream marks where an item begins. The field and index lists ask every
 * definition whether it can be saved before they write a byte. A field list hands its
 * FormatVersion to each field first, because the version decides which bytes a field has. Sizes in
 * a record are derived rather than stored, and offsets exist only once RecalcFieldOffsets has run
 * over the list.
 */
#include "VODMetadata.h"

#include <algorithm>
#include <limits>
#include <typeinfo>

#include "Acrtypesroutines.h"
#include "Collation.h"
#include "VODCompressionStreams.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODExcept.h"

namespace {

// A version of 2.1 passes this threshold even when floating point rounding leaves it slightly
// below 2.1, while 2.09 does not.
constexpr double FormatVersionWithVarcharCompression = 2.099;

// Smallest stored forms, which bound the counts a loader accepts: a field is its head (5),
// types and size (6) and at least a null default value (2); an index its head and 11 bytes.
constexpr std::int32_t MinStoredFieldDefSize = 13;
constexpr std::int32_t MinStoredIndexDefSize = 16;
// An index column: length byte, at least one character, two flags.
constexpr std::int32_t MinStoredIndexColumnSize = 4;

[[noreturn]] void RangeError() { throw vcl::ERangeError("Range check error"); }
[[noreturn]] void InvalidCast() { throw vcl::EInvalidCast("Invalid class typecast"); }

// Gives the source of an Assign as the class of its target. The Assign methods call it before they
// change a member, so a source of another class raises EInvalidCast and leaves the target as it
// was.
template <class T>
const T& SourceAs(const TACRMetaObjectDef& Source) {
    const auto* typed = dynamic_cast<const T*>(&Source);
    if (typed == nullptr) InvalidCast();
    return *typed;
}

template <class T>
T* DefAs(TACRMetaObjectDef* Def) {
    // Record reads ask for field definitions per field and record: a definition of exactly
    // the asked class (the usual case) is recognised without the slower cast search.
    if (Def != nullptr && typeid(*Def) == typeid(T)) return static_cast<T*>(Def);
    // Reached for a class derived from T, which is accepted, and for a null or foreign definition,
    // for which the cast gives null and EInvalidCast is raised.
    auto* typed = dynamic_cast<T*>(Def);
    if (typed == nullptr) InvalidCast();
    return typed;
}

bool SameName(const std::string& a, const std::string& b) { return os::UpperCase(a) == os::UpperCase(b); }

// Whether a field of this storage type and declared size has a record size that fits 32
// bits. Only the text and bytes types use the declared size.
bool SizeFitsRecord(TACRBaseFieldType Type, std::int32_t Size) {
    // The strict limits leave room for one character more than the declared size: the largest wide
    // size accepted is 1073741822, and (1073741822 + 1) * 2 = 2147483646 still fits a signed
    // 32-bit integer. For the types under default the size is not looked at, so even a negative
    // one passes.
    constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
    switch (Type) {
        case bftChar:
        case bftVarchar: return Size >= 0 && Size < max;
        case bftWideChar:
        case bftWideVarchar: return Size >= 0 && Size < max / 2;
        case bftBytes:
        case bftVarBytes: return Size >= 0;
        default: return true;
    }
}

// Storage types a record can hold: every type with an in-memory size.
bool IsStorableBaseType(std::uint8_t Type) { return Type > bftUnknown && Type < bftBFile; }

}  // namespace

// A position beyond the end counts as nothing left, so the count limits computed from this never
// become negative.
std::int64_t VODStreamBytesLeft(vcl::TStream& Stream) {
    return std::max<std::int64_t>(0, Stream.Size() - Stream.Position());
}

// ---- TACRMetaObjectDef ----

void TACRMetaObjectDef::Assign(const TACRMetaObjectDef& Source) {
    Name = Source.Name;
    ObjectId = Source.ObjectId;
}

// Writes a length byte, the name without terminator, then the 4-byte id. An empty name takes 5
// bytes, which is the head size that the smallest stored forms above count on; the name "ID" takes
// 7.
void TACRMetaObjectDef::SaveHead(vcl::TStream& Stream) const {
    const auto length = static_cast<std::uint8_t>(Name.length());
    SaveDataToStream(&length, 1, Stream, 10164);
    if (length > 0) SaveDataToStream(Name.str().data(), length, Stream, 10165);
    SaveDataToStream(&ObjectId, 4, Stream, 10168);
}

void TACRMetaObjectDef::SaveToStream(vcl::TStream& Stream) const {
    // Asked before the first byte goes out, so a definition that refuses leaves the stream
    // untouched.
    CheckCanSave();
    SaveHead(Stream);
}

void TACRMetaObjectDef::LoadFromStream(vcl::TStream& Stream) {
    std::uint8_t length = 0;
    LoadDataFromStream(&length, 1, Stream, 10166);
    // The length is a single byte, so a damaged stream can make this buffer at most 255 characters
    // long.
    std::string text(length, '\0');
    if (length > 0) LoadDataFromStream(text.data(), length, Stream, 10167);
    Name = text;
    LoadDataFromStream(&ObjectId, 4, Stream, 10169);
}

// ---- TACRFieldDef ----

void TACRFieldDef::Assign(const TACRMetaObjectDef& Source) {
    const auto& source = SourceAs<TACRFieldDef>(Source);
    if (&source == this) return;
    TACRMetaObjectDef::Assign(Source);
    BaseFieldType = source.BaseFieldType;
    AdvancedFieldType = source.AdvancedFieldType;
    Size = source.Size;
    DiskSize = source.DiskSize;
    MemorySize = source.MemorySize;
    DiskOffset = source.DiskOffset;
    MemoryOffset = source.MemoryOffset;
    AutoincSequenceObjectId = source.AutoincSequenceObjectId;
    DefaultValue.Assign(source.DefaultValue, true);
    BLOBCompressionAlgorithm = source.BLOBCompressionAlgorithm;
    BLOBCompressionMode = source.BLOBCompressionMode;
    BLOBBlockSize = source.BLOBBlockSize;
    AutoincIncrement = source.AutoincIncrement;
    AutoincInitialValue = source.AutoincInitialValue;
    AutoincMinValue = source.AutoincMinValue;
    AutoincMaxValue = source.AutoincMaxValue;
    AutoincCycled = source.AutoincCycled;
}

// Decides whether the algorithm, mode and block size are part of the stored field. Saver and
// loader both ask here, so they agree only when FormatVersion is the same for both; a varchar
// field written with the group and read without it would leave the loader 6 bytes behind. BLOB
// fields have the group in every version.
bool TACRFieldDef::HasCompressionGroup() const {
    return IsBLOBFieldType(BaseFieldType) ||
           (IsVarcharFieldType(BaseFieldType) && !(FormatVersion < FormatVersionWithVarcharCompression));
}

void TACRFieldDef::SaveToStream(vcl::TStream& Stream) const {
    TACRMetaObjectDef::SaveToStream(Stream);
    SaveDataToStream(&BaseFieldType, 1, Stream, 10170);
    SaveDataToStream(&AdvancedFieldType, 1, Stream, 10171);
    SaveDataToStream(&Size, 4, Stream, 10172);
    if (HasCompressionGroup()) {
        SaveDataToStream(&BLOBCompressionAlgorithm, 1, Stream, 10175);
        SaveDataToStream(&BLOBCompressionMode, 1, Stream, 10176);
        SaveDataToStream(&BLOBBlockSize, 4, Stream, 10177);
    }
    // A field stores either its autoincrement settings or its default value. A default value set
    // on an autoincrement field is therefore not written.
    if (IsAutoincFieldType(AdvancedFieldType)) {
        SaveDataToStream(&AutoincSequenceObjectId, 4, Stream, 10178);
        SaveDataToStream(&AutoincIncrement, 8, Stream, 10685);
        SaveDataToStream(&AutoincInitialValue, 8, Stream, 10686);
        SaveDataToStream(&AutoincMinValue, 8, Stream, 10687);
        SaveDataToStream(&AutoincMaxValue, 8, Stream, 10688);
        SaveBooleanToStream(AutoincCycled, Stream, 10689);
    } else {
        DefaultValue.SaveToStream(Stream);
    }
}

// Reads what SaveToStream wrote and checks each type and the size before using it. A rejected
// value raises the same error number as the read that delivered it. FormatVersion must be set
// beforehand, and BaseFieldType must be known before HasCompressionGroup is asked.
void TACRFieldDef::LoadFromStream(vcl::TStream& Stream) {
    TACRMetaObjectDef::LoadFromStream(Stream);
    std::uint8_t baseType = 0;
    LoadDataFromStream(&baseType, 1, Stream, 10187);
    // Checked while still a plain byte, so only a type that a record can hold is ever cast to the
    // enumeration.
    if (!IsStorableBaseType(baseType)) throw EACRException(10187, ErrorGUnknownDataType, {vcl::IntToStr(baseType)});
    std::uint8_t advancedType = 0;
    LoadDataFromStream(&advancedType, 1, Stream, 10188);
    if (advancedType == aftUnknown || advancedType > aftWideMemo)
        throw EACRException(10188, ErrorGUnknownDataType, {vcl::IntToStr(advancedType)});
    // Record buffers are laid out by the storage type and values read by the user type: a
    // pair that disagrees (a Boolean stored in 8 bytes) would write past its field.
    const auto advanced = static_cast<TACRAdvancedFieldType>(advancedType);
    if (AdvancedFieldTypeToBaseFieldType(advanced) != baseType)
        throw EACRException(10188, ErrorGUnknownDataType,
                            {AftToStr(advanced) + " stored as " + BftToStr(static_cast<TACRBaseFieldType>(baseType))});
    // Both types are set only after the pair was found to agree, so a rejected pair leaves the
    // earlier types in place.
    BaseFieldType = static_cast<TACRBaseFieldType>(baseType);
    AdvancedFieldType = advanced;
    std::int32_t size = 0;
    LoadDataFromStream(&size, 4, Stream, 10189);
    // Must precede the size calculation at the end, which would otherwise work with a negative or
    // overflowing size.
    if (!SizeFitsRecord(BaseFieldType, size)) throw EACRException(10189, ErrorLInvalidDataSize, {size});
    Size = size;
    // Autoincrement fields have no default value in the stream, so without this step one left from
    // earlier use of the object would remain.
    DefaultValue.Clear(BaseFieldType);
    if (HasCompressionGroup()) {
        LoadDataFromStream(&BLOBCompressionAlgorithm, 1, Stream, 10192);
        LoadDataFromStream(&BLOBCompressionMode, 1, Stream, 10193);
        LoadDataFromStream(&BLOBBlockSize, 4, Stream, 10194);
    }
    if (IsAutoincFieldType(AdvancedFieldType)) {
        LoadDataFromStream(&AutoincSequenceObjectId, 4, Stream, 10195);
        LoadDataFromStream(&AutoincIncrement, 8, Stream, 10690);
        LoadDataFromStream(&AutoincInitialValue, 8, Stream, 10691);
        LoadDataFromStream(&AutoincMinValue, 8, Stream, 10692);
        LoadDataFromStream(&AutoincMaxValue, 8, Stream, 10693);
        LoadBooleanFromStream(AutoincCycled, Stream, 10694);
    } else {
        DefaultValue.LoadFromStream(Stream);
    }
    // Memory and disk sizes are not in the stream and follow from type and size. The offsets
    // depend on the neighbouring fields and are left to RecalcFieldOffsets of the list.
    RecalcInternalSizes();
}

// Sets the field from its user type and derives the storage type, so the two agree as
// LoadFromStream demands. The overload below goes the other way and takes the user type that
// belongs to a storage type. Both end by recomputing the sizes, but neither touches the offsets,
// so a field changed inside a list needs RecalcFieldOffsets afterwards.
void TACRFieldDef::SetFieldDefDataType(TACRAdvancedFieldType Type, std::int32_t NewSize) {
    AdvancedFieldType = Type;
    const TACRBaseFieldType base = AdvancedFieldTypeToBaseFieldType(Type);
    if (base == bftUnknown) throw EACRException(30007, ErrorGUnsuportedDataType, {AftToStr(Type)});
    BaseFieldType = base;
    Size = NewSize;
    RecalcInternalSizes();
}

void TACRFieldDef::SetFieldDefDataType(TACRBaseFieldType Type, std::int32_t NewSize) {
    BaseFieldType = Type;
    Size = NewSize;
    const TACRAdvancedFieldType advanced = BaseFieldTypeToAdvancedFieldType(Type);
    if (advanced == aftUnknown) throw EACRException(30008, ErrorGUnsuportedDataType, {BftToStr(Type)});
    AdvancedFieldType = advanced;
    RecalcInternalSizes();
}

// Must run after each change of BaseFieldType or Size, because record layouts are built from the
// two results.
void TACRFieldDef::RecalcInternalSizes() {
    if (!SizeFitsRecord(BaseFieldType, Size)) RangeError();
    MemorySize = GetDataSizeInMemory(BaseFieldType, Size);
    // A BLOB or varchar field takes a fixed 6 bytes in the disk record whatever its declared size;
    // other fields take as much as in memory. A varchar of size 10 and one of size 5000 thus have
    // the same DiskSize but different declared sizes.
    DiskSize = IsBLOBFieldType(BaseFieldType) || IsVarcharFieldType(BaseFieldType) ? 6 : MemorySize;
}

// ---- TACRIndexColumn ----

void TACRIndexColumn::SaveToStream(vcl::TStream& Stream) const {
    // The length is stored in one byte, so 255 is the longest name that can be written, and
    // LoadFromStream refuses a length of 0. The check is repeated here for a column saved without
    // its index definition.
    if (FieldName.empty() || FieldName.size() > 255) RangeError();
    const auto length = static_cast<std::uint8_t>(FieldName.size());
    SaveDataToStream(&length, 1, Stream, 10354);
    SaveDataToStream(FieldName.data(), length, Stream, 10355);
    SaveBooleanToStream(Descending, Stream, 10356);
    SaveBooleanToStream(CaseInsensitive, Stream, 10357);
}

void TACRIndexColumn::LoadFromStream(vcl::TStream& Stream) {
    std::uint8_t length = 0;
    LoadDataFromStream(&length, 1, Stream, 10358);
    if (length == 0) throw EACRException(10358, ErrorLInvalidDataSize, {0});
    std::string name(length, '\0');
    LoadDataFromStream(name.data(), length, Stream, 10359);
    FieldName = std::move(name);
    LoadBooleanFromStream(Descending, Stream, 10360);
    LoadBooleanFromStream(CaseInsensitive, Stream, 10361);
}

// ---- TACRIndexDef ----

void TACRIndexDef::Assign(const TACRMetaObjectDef& Source) {
    const auto& source = SourceAs<TACRIndexDef>(Source);
    if (&source == this) return;
    TACRMetaObjectDef::Assign(Source);
    IndexType = source.IndexType;
    Unique = source.Unique;
    Primary = source.Primary;
    RootPageNo = source.RootPageNo;
    // Resizing first gives every source column a counterpart here. The columns are then copied by
    // value, so the two definitions share no column object.
    SetColumnCount(source.GetColumnCount());
    for (std::int32_t i = 0; i < GetColumnCount(); ++i) {
        const TACRIndexColumn& from = source.GetIndexColumn(i);
        TACRIndexColumn& to = GetIndexColumn(i);
        to.FieldName = from.FieldName;
        to.Descending = from.Descending;
        to.CaseInsensitive = from.CaseInsensitive;
    }
}

// Applies the limits of TACRIndexColumn::SaveToStream to all columns ahead of writing; otherwise a
// bad name in the third column would be noticed with the head and two columns already in the
// stream.
void TACRIndexDef::CheckCanSave() const {
    for (const auto& column : Columns)
        if (column->FieldName.empty() || column->FieldName.size() > 255) RangeError();
}

void TACRIndexDef::SaveToStream(vcl::TStream& Stream) const {
    TACRMetaObjectDef::SaveToStream(Stream);
    SaveDataToStream(&IndexType, 1, Stream, 10344);
    SaveBooleanToStream(Unique, Stream, 10345);
    SaveBooleanToStream(Primary, Stream, 10346);
    const std::int32_t count = GetColumnCount();
    SaveDataToStream(&count, 4, Stream, 10347);
    SaveDataToStream(&RootPageNo, 4, Stream, 10348);
    for (const auto& column : Columns) column->SaveToStream(Stream);
}

// Reads the fixed part, then the columns. RootPageNo lies between the column count and the first
// column, which is why the limit for the count has to allow for it.
void TACRIndexDef::LoadFromStream(vcl::TStream& Stream) {
    TACRMetaObjectDef::LoadFromStream(Stream);
    LoadDataFromStream(&IndexType, 1, Stream, 10349);
    LoadBooleanFromStream(Unique, Stream, 10350);
    LoadBooleanFromStream(Primary, Stream, 10351);
    std::int32_t count = 0;
    LoadDataFromStream(&count, 4, Stream, 10352);
    // The 4 bytes taken off belong to RootPageNo, still unread here. With 24 bytes left, (24 - 4)
    // / 4 allows at most 5 columns. The limit keeps a damaged count from allocating columns the
    // stream cannot fill.
    const std::int64_t maxCount = std::max<std::int64_t>(0, VODStreamBytesLeft(Stream) - 4) / MinStoredIndexColumnSize;
    if (count < 0 || count > maxCount) throw EACRException(10352, ErrorLInvalidCountMaxCount, {count, maxCount});
    SetColumnCount(count);
    LoadDataFromStream(&RootPageNo, 4, Stream, 10353);
    for (auto& column : Columns) column->LoadFromStream(Stream);
}

TACRIndexColumn& TACRIndexDef::GetIndexColumn(std::int32_t Index) const {
    if (Index < 0 || Index >= GetColumnCount()) RangeError();
    return *Columns[static_cast<std::size_t>(Index)];
}

// Shrinking destroys the columns at the end. Growing keeps the present column objects and adds
// default ones; as each column is allocated on its own, references obtained from GetIndexColumn
// stay valid when the list grows.
void TACRIndexDef::SetColumnCount(std::int32_t Count) {
    if (Count < 0) RangeError();
    const auto count = static_cast<std::size_t>(Count);
    if (count < Columns.size()) {
        Columns.resize(count);
        return;
    }
    Columns.reserve(count);
    while (Columns.size() < count) Columns.push_back(std::make_unique<TACRIndexColumn>());
}

// Answers the position of the first column with this name, ignoring case, or -1.
std::int32_t TACRIndexDef::FindField(const std::string& Name) const {
    for (std::int32_t i = 0; i < GetColumnCount(); ++i)
        if (SameName(Columns[static_cast<std::size_t>(i)]->FieldName, Name)) return i;
    return -1;
}

void TACRIndexDef::AssignByNames(const vcl::TStrings& FieldNames, const vcl::TStrings& Directions,
                                 const vcl::TStrings& CaseModes) {
    // Both length checks come before any change, so lists that do not match leave the columns as
    // they were.
    if (FieldNames.Count() != Directions.Count())
        throw EACRException(10278, ErrorLErrorDifferentListsLength, {FieldNames.Count(), Directions.Count()});
    if (FieldNames.Count() != CaseModes.Count())
        throw EACRException(10279, ErrorLErrorDifferentListsLength, {FieldNames.Count(), CaseModes.Count()});
    SetColumnCount(FieldNames.Count());
    for (int i = 0; i < FieldNames.Count(); ++i) {
        TACRIndexColumn& column = GetIndexColumn(i);
        column.FieldName = FieldNames.Get(i);
        // The texts are compared exactly, in upper case. Any other direction means ascending and
        // any other case mode means case sensitive, unlike in FindIndex, where other texts leave
        // the point open.
        column.Descending = Directions.Get(i) == "DESC";
        column.CaseInsensitive = CaseModes.Get(i) == "NO_CASE";
    }
}

// ---- TACRSequenceDef ----

void TACRSequenceDef::Assign(const TACRMetaObjectDef& Source) {
    const auto& source = SourceAs<TACRSequenceDef>(Source);
    TACRMetaObjectDef::Assign(Source);
    DataType = source.DataType;
    MinValue = source.MinValue;
    MaxValue = source.MaxValue;
    CurrentValue = source.CurrentValue;
    Increment = source.Increment;
    Cycled = source.Cycled;
}

void TACRSequenceDef::SaveToStream(vcl::TStream& Stream) const {
    TACRMetaObjectDef::SaveToStream(Stream);
    SaveDataToStream(&DataType, 1, Stream, 10206);
    SaveDataToStream(&MinValue, 8, Stream, 10207);
    SaveDataToStream(&MaxValue, 8, Stream, 10208);
    SaveDataToStream(&CurrentValue, 8, Stream, 10209);
    SaveDataToStream(&Increment, 8, Stream, 10210);
    SaveBooleanToStream(Cycled, Stream, 10211);
}

void TACRSequenceDef::LoadFromStream(vcl::TStream& Stream) {
    TACRMetaObjectDef::LoadFromStream(Stream);
    LoadDataFromStream(&DataType, 1, Stream, 10212);
    LoadDataFromStream(&MinValue, 8, Stream, 10213);
    LoadDataFromStream(&MaxValue, 8, Stream, 10214);
    LoadDataFromStream(&CurrentValue, 8, Stream, 10215);
    LoadDataFromStream(&Increment, 8, Stream, 10216);
    LoadBooleanFromStream(Cycled, Stream, 10217);
}

// Advances the sequence and answers the new value, so the first call gives CurrentValue plus
// Increment and not CurrentValue itself. With MinValue 1, MaxValue 3, Increment 1 and CurrentValue
// 3, the sum 4 exceeds 3: a cycled sequence continues with 1, another raises 30009.
std::int64_t TACRSequenceDef::GetNextVal() {
    std::int64_t next = 0;
    // Checked addition, because signed overflow is undefined in C++. When it fails, CurrentValue
    // is unchanged.
    if (__builtin_add_overflow(CurrentValue, Increment, &next)) throw vcl::EIntOverflow("Integer overflow");
    CurrentValue = next;
    if (CurrentValue > MaxValue) {
        if (!Cycled) throw EACRException(30009, ErrorGSequenceOverflow, {Name.str()});
        CurrentValue = MinValue;
    }
    return CurrentValue;
}

// ---- TACRMetaObjectDefs ----

void TACRMetaObjectDefs::IndexOutOfBounds(std::int32_t Index) {
    throw vcl::EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

void TACRMetaObjectDefs::Add(std::unique_ptr<TACRMetaObjectDef> Def) { items_.push_back(std::move(Def)); }

// Each concrete list overrides this to append a definition of its own class and answer it, still
// owned by the list. Assign depends on it, so a list without an override can copy only an empty
// source.
TACRMetaObjectDef* TACRMetaObjectDefs::InternalAddCreated() {
    throw EACRException(30339, ErrorGTheMethodNotOverridedIn, {std::string("InternalAddCreated"), ClassName()});
}

// Reads an item count and refuses one that the rest of the stream cannot hold. The bytes left are
// taken after the count itself was read: with 130 left and a smallest item of 13, at most 10 items
// are accepted. A MinStoredSize of 0 turns this limit off, and only negative counts are refused.
std::int32_t TACRMetaObjectDefs::LoadBoundedCount(vcl::TStream& Stream, std::int32_t MinStoredSize) {
    std::int32_t count = 0;
    LoadDataFromStream(&count, 4, Stream, 10159);
    const std::int64_t maxCount = MinStoredSize > 0 ? VODStreamBytesLeft(Stream) / MinStoredSize
                                                    : std::numeric_limits<std::int32_t>::max();
    if (count < 0 || count > maxCount) throw EACRException(10159, ErrorLInvalidCountMaxCount, {count, maxCount});
    return count;
}

// Reads the count alone and leaves the list empty, with the number in LoadedCount. The field and
// index lists replace this with loaders that also read the items.
void TACRMetaObjectDefs::LoadFromStream(vcl::TStream& Stream) {
    Clear();
    LoadedCount = LoadBoundedCount(Stream, 0);
}

void TACRMetaObjectDefs::CheckAllCanSave() const {
    for (const auto& def : items_) def->CheckCanSave();
}

void TACRMetaObjectDefs::SaveToStream(vcl::TStream& Stream) const {
    const std::int32_t count = GetCount();
    SaveDataToStream(&count, 4, Stream, 10158);
}

// Replaces the content with copies made by this list's own class. The name is looked up among the
// copies made so far, ignoring case, so a source holding both "Id" and "ID" raises 10424 at the
// second, with the earlier copies already in the list.
void TACRMetaObjectDefs::Assign(const TACRMetaObjectDefs& Source) {
    if (&Source == this) return;
    Clear();
    for (const auto& def : Source.items_) {
        if (GetDefNumberByName(def->Name) != -1) throw EACRException(10424, ErrorLDuplicateFieldName, {def->Name.str()});
        InternalAddCreated()->Assign(*def);
    }
}

void TACRMetaObjectDefs::Delete(std::int32_t Index) {
    CheckIndex(Index);
    items_.erase(items_.begin() + Index);
}

void TACRMetaObjectDefs::Insert(std::int32_t Index, std::unique_ptr<TACRMetaObjectDef> Def) {
    // An index equal to the count is allowed and appends; any other must name an existing
    // position.
    if (Index != GetCount()) CheckIndex(Index);
    items_.insert(items_.begin() + Index, std::move(Def));
}

// NewIndex is the position the definition has afterwards. Moving 0 to 2 in A, B, C, D first leaves
// B, C, D and then gives B, C, A, D. For the last position the shortened list is appended to,
// which is why checking both indexes against the full count is enough.
void TACRMetaObjectDefs::Move(std::int32_t CurIndex, std::int32_t NewIndex) {
    if (CurIndex == NewIndex) return;
    CheckIndex(CurIndex);
    CheckIndex(NewIndex);
    std::unique_ptr<TACRMetaObjectDef> def = std::move(items_[static_cast<std::size_t>(CurIndex)]);
    items_.erase(items_.begin() + CurIndex);
    items_.insert(items_.begin() + NewIndex, std::move(def));
}

void TACRMetaObjectDefs::Clear() {
    while (GetCount() > 0) Delete(0);
}

void TACRMetaObjectDefs::SetDef(std::int32_t Index, std::unique_ptr<TACRMetaObjectDef> Def) {
    CheckIndex(Index);
    // The definition formerly at this position is destroyed, so pointers to it become invalid.
    items_[static_cast<std::size_t>(Index)] = std::move(Def);
}

// Linear search ignoring case; the wanted name is converted once, outside the loop. The first
// match wins and -1 means none, which the lookups by name turn into a null pointer.
std::int32_t TACRMetaObjectDefs::GetDefNumberByName(const std::string& Name) const {
    const std::string wanted = os::UpperCase(Name);
    for (std::int32_t i = 0; i < GetCount(); ++i)
        if (os::UpperCase(items_[static_cast<std::size_t>(i)]->Name.str()) == wanted) return i;
    return -1;
}

TACRMetaObjectDef* TACRMetaObjectDefs::GetDefByName(const std::string& Name) const {
    const std::int32_t i = GetDefNumberByName(Name);
    return i < 0 ? nullptr : items_[static_cast<std::size_t>(i)].get();
}

std::int32_t TACRMetaObjectDefs::GetDefNumberByObjectId(std::int32_t Id) const {
    for (std::int32_t i = 0; i < GetCount(); ++i)
        if (items_[static_cast<std::size_t>(i)]->ObjectId == Id) return i;
    return -1;
}

TACRMetaObjectDef* TACRMetaObjectDefs::GetDefByObjectId(std::int32_t Id) const {
    const std::int32_t i = GetDefNumberByObjectId(Id);
    return i < 0 ? nullptr : items_[static_cast<std::size_t>(i)].get();
}

// ---- TACRFieldDefs ----

TACRMetaObjectDef* TACRFieldDefs::InternalAddCreated() {
    auto def = std::make_unique<TACRFieldDef>();
    TACRFieldDef* created = def.get();
    Add(std::move(def));
    return created;
}

// The static cast is valid because InternalAddCreated just above creates exactly this class. The
// list keeps ownership of the answer.
TACRFieldDef* TACRFieldDefs::AddCreated() { return static_cast<TACRFieldDef*>(InternalAddCreated()); }

TACRFieldDef* TACRFieldDefs::FieldDefOf(TACRMetaObjectDef* def) { return DefAs<TACRFieldDef>(def); }

void TACRFieldDefs::SetDef(std::int32_t Index, std::unique_ptr<TACRFieldDef> Def) {
    TACRMetaObjectDefs::SetDef(Index, std::move(Def));
}

TACRFieldDef* TACRFieldDefs::GetFieldDefByName(const std::string& Name) const {
    const std::int32_t i = GetDefNumberByName(Name);
    return i < 0 ? nullptr : GetDef(i);
}

void TACRFieldDefs::SaveToStream(vcl::TStream& Stream) const {
    CheckAllCanSave();
    TACRMetaObjectDefs::SaveToStream(Stream);
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        TACRFieldDef* def = GetDef(i);
        // The definition's own version is overwritten even though the method is const; it must
        // equal the list's version, or HasCompressionGroup could choose a layout that a reader of
        // this version does not expect.
        def->FormatVersion = FormatVersion;
        def->SaveToStream(Stream);
    }
}

void TACRFieldDefs::LoadFromStream(vcl::TStream& Stream) {
    Clear();
    LoadedCount = LoadBoundedCount(Stream, MinStoredFieldDefSize);
    for (std::int32_t i = 0; i < LoadedCount; ++i) {
        auto def = std::make_unique<TACRFieldDef>();
        def->FormatVersion = FormatVersion;
        def->LoadFromStream(Stream);
        // Added only once fully read, so after a failure the list holds just the complete
        // definitions before it, while LoadedCount already has the announced number.
        Add(std::move(def));
    }
}

// Lays the fields out one after another, for memory and disk separately, and renews the three
// flags. Must run again after fields are added, removed, moved or resized, because GetRecordField
// passes the stored offsets on unchecked.
void TACRFieldDefs::RecalcFieldOffsets() {
    HasBLOBOrVarchar = false;
    HasAutoinc = false;
    HasDefaults = false;
    // Each record starts with one bit per field, rounded up to whole bytes: 8 fields need 1 byte,
    // 9 need 2. With 9 fields and a first MemorySize of 4, the first field is at 2 and the second
    // at 6.
    const std::int64_t bitmap = (GetCount() + 7) / 8;
    std::int64_t memory = bitmap;
    std::int64_t disk = bitmap;
    constexpr std::int64_t limit = std::numeric_limits<std::int32_t>::max();
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        TACRFieldDef* def = GetDef(i);
        if (IsBLOBFieldType(def->BaseFieldType) || IsVarcharFieldType(def->BaseFieldType)) HasBLOBOrVarchar = true;
        if (IsAutoincFieldType(def->AdvancedFieldType)) HasAutoinc = true;
        if (!def->DefaultValue.GetIsNull()) HasDefaults = true;
        def->MemoryOffset = static_cast<std::int32_t>(memory);
        def->DiskOffset = static_cast<std::int32_t>(disk);
        memory += def->MemorySize;
        disk += def->DiskSize;
        // The sums are kept in 64 bits and tested after every field, so the next offset cast to 32
        // bits cannot be cut off.
        if (memory > limit || disk > limit) RangeError();
    }
}

// Computes the size from the bitmap and the MemorySize values alone, so it needs no offsets; it
// equals the end of the last field as RecalcFieldOffsets places it.
std::int32_t TACRFieldDefs::GetMemoryRecordBufferSize() const {
    std::int64_t size = (GetCount() + 7) / 8;
    for (std::int32_t i = 0; i < GetCount(); ++i) size += GetDef(i)->MemorySize;
    if (size > std::numeric_limits<std::int32_t>::max()) RangeError();
    return static_cast<std::int32_t>(size);
}

TACRRecordField TACRFieldDefs::GetRecordField(std::int32_t FieldNo) const {
    const TACRFieldDef* def = GetDef(FieldNo);
    return {def->BaseFieldType, def->MemoryOffset, def->MemorySize};
}

// ---- TACRIndexDefs ----

TACRMetaObjectDef* TACRIndexDefs::InternalAddCreated() {
    auto def = std::make_unique<TACRIndexDef>();
    TACRIndexDef* created = def.get();
    Add(std::move(def));
    return created;
}

TACRIndexDef* TACRIndexDefs::AddCreated() { return static_cast<TACRIndexDef*>(InternalAddCreated()); }

TACRIndexDef* TACRIndexDefs::GetIndexDef(std::int32_t Index) const {
    return DefAs<TACRIndexDef>(TACRMetaObjectDefs::GetDef(Index));
}

void TACRIndexDefs::SetIndexDef(std::int32_t Index, std::unique_ptr<TACRIndexDef> Def) {
    TACRMetaObjectDefs::SetDef(Index, std::move(Def));
}

TACRIndexDef* TACRIndexDefs::GetIndexDefByName(const std::string& Name) const {
    const std::int32_t i = GetDefNumberByName(Name);
    return i < 0 ? nullptr : GetIndexDef(i);
}

void TACRIndexDefs::SaveToStream(vcl::TStream& Stream) const {
    // All definitions are checked before the count is written, so a refusal cannot leave a list in
    // the stream with fewer items than announced.
    CheckAllCanSave();
    const std::int32_t count = GetCount();
    SaveDataToStream(&count, 4, Stream, 10343);
    for (const auto& def : items_) def->SaveToStream(Stream);
}

void TACRIndexDefs::LoadFromStream(vcl::TStream& Stream) {
    Clear();
    LoadedCount = LoadBoundedCount(Stream, MinStoredIndexDefSize);
    for (std::int32_t i = 0; i < LoadedCount; ++i) {
        auto def = std::make_unique<TACRIndexDef>();
        def->LoadFromStream(Stream);
        Add(std::move(def));
    }
}

// Answers the ObjectId of the first index whose leading columns match the request in order, or -1.
// An index on A, B, C serves a request for A, B but not one for B, C. An empty request matches the
// first index in the list.
std::int32_t TACRIndexDefs::FindIndex(const vcl::TStrings* FieldNames, const vcl::TStrings* Directions,
                                      const vcl::TStrings* CaseModes) const {
    if (FieldNames == nullptr) throw EACRException(10389, ErrorLNilPointerOccured);
    if (Directions == nullptr) throw EACRException(10390, ErrorLNilPointerOccured);
    if (CaseModes == nullptr) throw EACRException(10391, ErrorLNilPointerOccured);
    const int k = FieldNames->Count();
    if (k != Directions->Count()) throw EACRException(10276, ErrorLErrorDifferentListsLength, {k, Directions->Count()});
    if (k != CaseModes->Count()) throw EACRException(10277, ErrorLErrorDifferentListsLength, {k, CaseModes->Count()});
    for (std::int32_t d = 0; d < GetCount(); ++d) {
        const TACRIndexDef* index = GetIndexDef(d);
        if (index->GetColumnCount() < k) continue;
        bool matches = true;
        for (int i = 0; i < k && matches; ++i) {
            const TACRIndexColumn& column = index->GetIndexColumn(i);
            const std::string direction = Directions->Get(i);
            const std::string caseMode = CaseModes->Get(i);
            // Only the exact texts ASC, DESC, CASE and NO_CASE restrict the match; with any other
            // text the column's flag may have either value. A request for Name with DESC passes
            // over an ascending Name column and goes on to the next index.
            matches = SameName(column.FieldName, FieldNames->Get(i)) &&
                      !(direction == "ASC" && column.Descending) && !(direction == "DESC" && !column.Descending) &&
                      !(caseMode == "CASE" && column.CaseInsensitive) &&
                      !(caseMode == "NO_CASE" && !column.CaseInsensitive);
        }
        if (matches) return index->ObjectId;
    }
    return -1;
}

bool TACRIndexDefs::IsIndexExists(const vcl::TStrings* FieldNames, const vcl::TStrings* Directions,
                                  const vcl::TStrings* CaseModes) const {
    return FindIndex(FieldNames, Directions, CaseModes) != -1;
}

// The first index marked primary is answered, still owned by the list, or null when there is none.
TACRIndexDef* TACRIndexDefs::FindPrimaryIndex() const {
    for (std::int32_t i = 0; i < GetCount(); ++i)
        if (GetIndexDef(i)->Primary) return GetIndexDef(i);
    return nullptr;
}

// ---- TACRSequenceDefs ----

TACRMetaObjectDef* TACRSequenceDefs::InternalAddCreated() {
    auto def = std::make_unique<TACRSequenceDef>();
    TACRSequenceDef* created = def.get();
    Add(std::move(def));
    return created;
}

TACRSequenceDef* TACRSequenceDefs::AddCreated() { return static_cast<TACRSequenceDef*>(InternalAddCreated()); }

// Raises EInvalidCast if the definition at this position is not a sequence, so callers never get a
// null pointer from here.
TACRSequenceDef* TACRSequenceDefs::GetDef(std::int32_t Index) const {
    return DefAs<TACRSequenceDef>(TACRMetaObjectDefs::GetDef(Index));
}

void TACRSequenceDefs::SetDef(std::int32_t Index, std::unique_ptr<TACRSequenceDef> Def) {
    TACRMetaObjectDefs::SetDef(Index, std::move(Def));
}

TACRSequenceDef* TACRSequenceDefs::GetSequenceDefByName(const std::string& Name) const {
    const std::int32_t i = GetDefNumberByName(Name);
    return i < 0 ? nullptr : GetDef(i);
}
