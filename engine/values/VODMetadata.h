// A table's schema as lists of metadata definitions: fields, indexes (with their columns)
// and sequences; constraints build on the same bases (VODConstraints.h). Every definition
// and every list writes itself to a stream and reads itself back, and those stored forms
// are the table metadata of database files, memory-table streams and backups: they are a
// file format, little-endian, item by item, each item with its own native error code.
//
// The field definitions also fix the layout of a record buffer (RecalcFieldOffsets): the
// null bitmap of ceil(n / 8) bytes first, then each field at its offset, in list order,
// without alignment or padding. The memory and disk forms follow the same rule with their
// own sizes; variable-length strings and BLOBs take 6 bytes on disk.
//
// Invariants. A list owns its definitions and frees each one when it is deleted, replaced
// or cleared. A name holds at most 255 characters. Saving checks everything that could
// refuse the save (names, lengths) before it writes the first byte, so a refused save
// writes nothing. Loading trusts no count or length: each is bounded by the bytes left in
// the stream before anything is created for it, and a damaged stream is refused with the
// native code of the item that was read; the list then keeps what it appended before.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "Classes.h"
#include "Streams.h"
#include "VODCompression.h"
#include "VODRecordBuffer.h"
#include "VODTypes.h"
#include "VODVariant.h"

// A name of at most 255 single-byte characters: a longer text is cut to 255 on assignment.
class TACRShortName {
public:
    static constexpr std::size_t Capacity = 255;

    TACRShortName() = default;
    TACRShortName(std::string_view text) : text_(text.substr(0, Capacity)) {}
    TACRShortName(const char* text) : TACRShortName(std::string_view(text)) {}
    TACRShortName(const std::string& text) : TACRShortName(std::string_view(text)) {}

    const std::string& str() const { return text_; }
    operator const std::string&() const { return text_; }
    std::size_t length() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    bool operator==(const TACRShortName& other) const = default;
    bool operator==(const std::string& other) const { return text_ == other; }
    bool operator==(const char* other) const { return text_ == other; }

private:
    std::string text_;
};

// ---- Definitions ----------------------------------------------------------------------

// Base of every definition: a name and the object id the storage engines hand out.
class TACRMetaObjectDef : public vcl::TObject {
public:
    TACRMetaObjectDef() = default;
    TACRMetaObjectDef(const TACRMetaObjectDef&) = delete;
    TACRMetaObjectDef& operator=(const TACRMetaObjectDef&) = delete;

    // Copies Name and ObjectId; each kind then copies its own fields. A source of another
    // kind raises the class library's invalid-cast error.
    virtual void Assign(const TACRMetaObjectDef& Source);
    // The definition head: the name's length byte (10166), its characters (10167) and the
    // ObjectId int32 (10169); each kind then reads its own items.
    virtual void LoadFromStream(vcl::TStream& Stream);
    // The definition head (10164, 10165, 10168), then the kind's own items. Raises before
    // writing anything when the definition cannot be stored whole (CheckCanSave).
    virtual void SaveToStream(vcl::TStream& Stream) const;
    // Raises what a save would raise for the content of this definition (a name that does
    // not fit its stored form), without writing. The lists call it for every definition
    // before they write their count.
    virtual void CheckCanSave() const {}

    TACRShortName Name;
    std::int32_t ObjectId = -1;

    // Whether this is a field definition (of any field class): set by the field class
    // itself, so that the lists that are read per record tell it without asking the runtime
    // for the class.
    bool IsFieldDefinition() const { return isFieldDefinition_; }

protected:
    void SaveHead(vcl::TStream& Stream) const;
    bool isFieldDefinition_ = false;
};

// One field of a table: its types and sizes, its place in record buffers, the default value
// or the parameters of the sequence behind an autoincrement field, and how its BLOB data
// is compressed.
class TACRFieldDef : public TACRMetaObjectDef {
public:
    TACRFieldDef() { isFieldDefinition_ = true; }

    // Copies every field but FieldNoReference and FormatVersion; the default value is
    // copied into this definition's own value.
    void Assign(const TACRMetaObjectDef& Source) override;
    // The head, the type bytes and Size, then the compression group (BLOB types, and
    // variable-length strings from format 2.099 on), the autoincrement group (autoincrement
    // types) or the default value (every other type); finally RecalcInternalSizes. Type
    // bytes without an in-memory form (10187, 10188), a user type whose storage type is not
    // the stored one (10188) and sizes without a sound record size (10189) are refused.
    void LoadFromStream(vcl::TStream& Stream) override;
    void SaveToStream(vcl::TStream& Stream) const override;

    // Sets the user type, derives the storage type and Size, then the record sizes. A user
    // type without a storage type raises 30007 "Unsuported data type '%s'".
    void SetFieldDefDataType(TACRAdvancedFieldType Type, std::int32_t NewSize);
    // Sets the storage type and Size, derives the user type, then the record sizes. A
    // storage type without a user type raises 30008.
    void SetFieldDefDataType(TACRBaseFieldType Type, std::int32_t NewSize);
    // MemorySize and DiskSize from the types and Size. A Size whose record size does not
    // fit 32 bits (or a negative one) raises the class library's range error.
    void RecalcInternalSizes();

    TACRBaseFieldType BaseFieldType = bftUnknown;
    TACRAdvancedFieldType AdvancedFieldType = aftUnknown;
    std::int32_t Size = 0;
    std::int32_t DiskSize = 0;
    std::int32_t MemorySize = 0;
    std::int32_t DiskOffset = 0;
    std::int32_t MemoryOffset = 0;
    std::int32_t FieldNoReference = 0;
    std::int32_t AutoincSequenceObjectId = -1;
    TACRVariant DefaultValue;
    TACRCompressionAlgorithm BLOBCompressionAlgorithm = acaNone;
    std::uint8_t BLOBCompressionMode = 0;
    std::int32_t BLOBBlockSize = DefaultBLOBBlockSize;
    std::int64_t AutoincIncrement = 1;
    std::int64_t AutoincInitialValue = 0;
    std::int64_t AutoincMinValue = 0;
    std::int64_t AutoincMaxValue = 9223372036854775807LL;
    bool AutoincCycled = false;
    // The database's format version, given by the owning list before every save and load.
    double FormatVersion = 0.0;

private:
    bool HasCompressionGroup() const;
};

// One column of an index: the field's name, its order and whether case is ignored.
class TACRIndexColumn {
public:
    // The name's length byte (10354), its characters (10355), Descending (10356) and
    // CaseInsensitive (10357). A name that is empty or longer than 255 characters raises
    // the class library's range error before anything is written.
    void SaveToStream(vcl::TStream& Stream) const;
    // The reverse (10358 to 10361); a stored name of length 0 is refused with 10358.
    void LoadFromStream(vcl::TStream& Stream);

    std::string FieldName;
    bool Descending = false;
    bool CaseInsensitive = false;
};

enum TACRIndexType : std::uint8_t { itBTree = 0, itAnotherOne = 1 };

// One index of a table: its kind, columns, uniqueness and the root page of its tree, which
// the storage engines maintain (-1 while the index holds nothing).
class TACRIndexDef : public TACRMetaObjectDef {
public:
    TACRIndexDef() = default;

    // Copies the head, IndexType, Unique, Primary, RootPageNo and every column.
    void Assign(const TACRMetaObjectDef& Source) override;
    // The head, IndexType, Unique, Primary, the column count (bounded by the bytes left,
    // else 10352), RootPageNo, then the columns in place.
    void LoadFromStream(vcl::TStream& Stream) override;
    void SaveToStream(vcl::TStream& Stream) const override;
    // Every column's name must be storable (1 to 255 characters): else the range error.
    void CheckCanSave() const override;

    std::int32_t GetColumnCount() const { return static_cast<std::int32_t>(Columns.size()); }
    // Column Index; outside the columns the class library's range error.
    TACRIndexColumn& GetIndexColumn(std::int32_t Index) const;
    // Grows with new empty columns at the end, or frees the columns from Count on.
    void SetColumnCount(std::int32_t Count);
    // Position of the first column named Name, ignoring case; -1 when there is none.
    std::int32_t FindField(const std::string& Name) const;
    // Sets the columns from three lists of equal length: Directions "DESC" makes a column
    // descending, CaseModes "NO_CASE" case-insensitive (exact, case-sensitive texts).
    // Lists of different lengths raise 10278 (directions) or 10279 (case modes).
    void AssignByNames(const vcl::TStrings& FieldNames, const vcl::TStrings& Directions,
                       const vcl::TStrings& CaseModes);

    TACRIndexType IndexType = itBTree;
    std::vector<std::unique_ptr<TACRIndexColumn>> Columns;
    bool Unique = false;
    bool Primary = false;
    std::int32_t RootPageNo = -1;
};

// A sequence: the values an autoincrement field or a NEXT VALUE takes.
class TACRSequenceDef : public TACRMetaObjectDef {
public:
    TACRSequenceDef() = default;

    // Copies the head, DataType, the four values and Cycled.
    void Assign(const TACRMetaObjectDef& Source) override;
    // The head, then DataType, MinValue, MaxValue, CurrentValue, Increment, Cycled
    // (codes 10206 to 10211 saving, 10212 to 10217 loading).
    void LoadFromStream(vcl::TStream& Stream) override;
    void SaveToStream(vcl::TStream& Stream) const override;
    // Advances CurrentValue by Increment and returns it. A sum beyond 64 bits raises the
    // class library's integer overflow. Past MaxValue a cycled sequence restarts at
    // MinValue; any other raises 30009 "Sequence '%s' overflow" and keeps the value past
    // the maximum.
    virtual std::int64_t GetNextVal();

    TACRBaseFieldType DataType = bftUnsignedInt32;
    std::int64_t MinValue = 0;
    std::int64_t MaxValue = 4294967295LL;
    std::int64_t CurrentValue = 0;
    std::int64_t Increment = 1;
    bool Cycled = true;
};

// ---- Lists ----------------------------------------------------------------------------

// Base of every definition list: an ordered list that owns its definitions.
class TACRMetaObjectDefs : public vcl::TObject {
public:
    TACRMetaObjectDefs() = default;
    TACRMetaObjectDefs(const TACRMetaObjectDefs&) = delete;
    TACRMetaObjectDefs& operator=(const TACRMetaObjectDefs&) = delete;
    ~TACRMetaObjectDefs() override = default;

    std::int32_t GetCount() const { return static_cast<std::int32_t>(items_.size()); }
    // Appends Def; the list owns it from now on.
    virtual void Add(std::unique_ptr<TACRMetaObjectDef> Def);
    // A new definition of the list's kind, appended. The base raises 30339 "The method '%s'
    // not overrided in class '%s'".
    virtual TACRMetaObjectDef* InternalAddCreated();
    // Clears the list and reads the count (10159) into LoadedCount; a negative count is
    // refused with 10159.
    virtual void LoadFromStream(vcl::TStream& Stream);
    // Writes GetCount as int32 (10158).
    virtual void SaveToStream(vcl::TStream& Stream) const;
    // Clears the list, then adds a copy of each source definition in order. A name already
    // in the list (ignoring case) raises 10424 "Duplicate field name %s"; the list keeps
    // the copies made before. Assigning a list to itself changes nothing.
    virtual void Assign(const TACRMetaObjectDefs& Source);
    // Frees the definition at Index and removes it.
    virtual void Delete(std::int32_t Index);
    // Inserts Def at Index (0 to GetCount), taking ownership.
    virtual void Insert(std::int32_t Index, std::unique_ptr<TACRMetaObjectDef> Def);
    virtual void Move(std::int32_t CurIndex, std::int32_t NewIndex);
    virtual void Clear();

    // A position outside the list raises the class library's list-index error. Records are
    // read and written field by field through this, so it stays inline.
    TACRMetaObjectDef* GetDef(std::int32_t Index) const {
        CheckIndex(Index);
        return items_[static_cast<std::size_t>(Index)].get();
    }
    // Frees the definition at Index and puts Def (owned from now on) in its place.
    void SetDef(std::int32_t Index, std::unique_ptr<TACRMetaObjectDef> Def);
    // First position whose Name equals Name once both are upper-cased; else -1.
    std::int32_t GetDefNumberByName(const std::string& Name) const;
    TACRMetaObjectDef* GetDefByName(const std::string& Name) const;
    std::int32_t GetDefNumberByObjectId(std::int32_t Id) const;
    TACRMetaObjectDef* GetDefByObjectId(std::int32_t Id) const;

    std::int32_t LoadedCount = 0;

protected:
    // The count as LoadFromStream reads it, refused with 10159 when negative or when that
    // many definitions of at least MinStoredSize bytes each cannot follow in the stream.
    std::int32_t LoadBoundedCount(vcl::TStream& Stream, std::int32_t MinStoredSize);
    // Every definition's CheckCanSave, in order.
    void CheckAllCanSave() const;
    void CheckIndex(std::int32_t Index) const {
        if (Index < 0 || static_cast<std::size_t>(Index) >= items_.size()) IndexOutOfBounds(Index);
    }
    [[noreturn]] static void IndexOutOfBounds(std::int32_t Index);

    std::vector<std::unique_ptr<TACRMetaObjectDef>> items_;
};

// The fields of a table in order, and the record buffer layout they fix. The record-buffer
// helpers (GetFieldData, SetFieldData) read the layout through TACRRecordLayout.
class TACRFieldDefs : public TACRMetaObjectDefs, public TACRRecordLayout {
public:
    TACRMetaObjectDef* InternalAddCreated() override;
    TACRFieldDef* AddCreated();
    // The count, then each field, given the list's FormatVersion first. Offsets are not
    // recomputed: the caller calls RecalcFieldOffsets.
    void LoadFromStream(vcl::TStream& Stream) override;
    void SaveToStream(vcl::TStream& Stream) const override;

    // A position outside the list, or a definition that is not a field, raises. A field
    // definition (the usual case) is taken without the slower cast search.
    TACRFieldDef* GetDef(std::int32_t Index) const {
        TACRMetaObjectDef* def = TACRMetaObjectDefs::GetDef(Index);
        if (def != nullptr && def->IsFieldDefinition()) return static_cast<TACRFieldDef*>(def);
        return FieldDefOf(def);
    }
    void SetDef(std::int32_t Index, std::unique_ptr<TACRFieldDef> Def);
    TACRFieldDef* GetFieldDefByName(const std::string& Name) const;

    // Lays the fields out after the null bitmap in list order, in the memory and the disk
    // form, and sets the three Has... flags. A record beyond 32 bits raises the class
    // library's range error.
    void RecalcFieldOffsets();
    // The null bitmap plus every field's MemorySize.
    std::int32_t GetMemoryRecordBufferSize() const;

    std::int32_t GetRecordFieldCount() const override { return GetCount(); }
    TACRRecordField GetRecordField(std::int32_t FieldNo) const override;

    bool HasBLOBOrVarchar = false;
    bool HasAutoinc = false;
    bool HasDefaults = false;
    double FormatVersion = 0.0;

private:
    // `def` as a field definition; anything else raises the class library's cast error.
    static TACRFieldDef* FieldDefOf(TACRMetaObjectDef* def);
};

// The indexes of a table.
class TACRIndexDefs : public TACRMetaObjectDefs {
public:
    TACRMetaObjectDef* InternalAddCreated() override;
    TACRIndexDef* AddCreated();
    // The count (10159, through the base), then that many index definitions.
    void LoadFromStream(vcl::TStream& Stream) override;
    // The count with its own code 10343, then each index definition.
    void SaveToStream(vcl::TStream& Stream) const override;

    virtual TACRIndexDef* GetIndexDef(std::int32_t Index) const;
    virtual void SetIndexDef(std::int32_t Index, std::unique_ptr<TACRIndexDef> Def);
    TACRIndexDef* GetIndexDefByName(const std::string& Name) const;

    // The ObjectId of the first index whose leading columns match the lists (names ignoring
    // case; "ASC"/"DESC" and "CASE"/"NO_CASE" demand the column's flags, other texts
    // nothing); -1 when none does. A missing list raises 10389, 10390 or 10391; lists of
    // different lengths 10276 (directions) or 10277 (case modes).
    std::int32_t FindIndex(const vcl::TStrings* FieldNames, const vcl::TStrings* Directions,
                           const vcl::TStrings* CaseModes) const;
    bool IsIndexExists(const vcl::TStrings* FieldNames, const vcl::TStrings* Directions,
                       const vcl::TStrings* CaseModes) const;
    // The first index marked Primary, or null.
    TACRIndexDef* FindPrimaryIndex() const;
};

// The sequences of a database. The list stores its count alone; the storage engines store
// the sequences one by one.
class TACRSequenceDefs : public TACRMetaObjectDefs {
public:
    TACRMetaObjectDef* InternalAddCreated() override;
    TACRSequenceDef* AddCreated();

    TACRSequenceDef* GetDef(std::int32_t Index) const;
    void SetDef(std::int32_t Index, std::unique_ptr<TACRSequenceDef> Def);
    TACRSequenceDef* GetSequenceDefByName(const std::string& Name) const;
};

// Bytes left between the stream's position and its end (0 when the position is past it).
std::int64_t VODStreamBytesLeft(vcl::TStream& Stream);
