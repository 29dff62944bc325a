// The engine's abstract cursor: one open table (or query result) as one dataset sees it,
// with its field, index and constraint definitions, the record buffer that field access
// works on, the current position, and the filters, range and DISTINCT settings that
// restrict what is visible. The local cursor of the database components implements the
// abstract operations over the storage engines; this base keeps only what every cursor
// shares: field data and typed field values on record buffers laid out by the field
// definitions, record and key buffer allocation, positions saved and restored, the index
// selection by name, the field rename and the tests for applied index, filter, range and
// DISTINCT. VODCopyCursors copies the visible records of one cursor into another.
//
// Field numbers. Visible numbering counts VisibleFieldDefs, whose entries carry their own
// memory offset, size and storage type and name their table field (the null bit) by
// FieldNoReference; table numbering counts FieldDefs. A field value read without copying
// refers into the record buffer and must not outlive it.
//
// Record, key and position buffers come from the engine allocator (not aligned: every
// typed access goes through memcpy). A field access that fails leaves the record buffer
// as it was.
//
// The unnamed flags and numbers of the abstract operations (Flag, Value, ...) carry
// whatever meaning the implementing cursor gives them; this base reads none of them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Classes.h"
#include "Streams.h"
#include "VODCompression.h"
#include "VODConstraints.h"
#include "VODMetadata.h"
#include "VODScanConditions.h"
#include "VODStreams.h"
#include "VODTypes.h"
#include "VODVariant.h"
#include "Variants.h"

class TACRBaseSession;
class TACRExpression;
class TACRCursor;
class TACRRecordBitmap;

// Which record GetRecordBuffer reads.
enum TACRGetRecordMode : std::uint8_t { grmCurrent = 0, grmNext = 1, grmPrior = 2 };

// How a BLOB stream of a field is opened.
enum TACRBLOBOpenMode : std::uint8_t { bomWrite = 0, bomRead = 1, bomReadWrite = 2 };

// What the cursor asks of the dataset component that owns it.
class TACRCursorDataSet {
public:
    virtual ~TACRCursorDataSet() = default;
    // Copies Cursor.GetIndexDefs() into the dataset's own index definitions and brings the
    // dataset's class-library index definitions up to date.
    virtual void UpdateIndexDefinitions(TACRCursor& Cursor) = 0;
};

// Whether the current record passes a record filter set by the dataset component.
using TACRFilterRecordCallback = std::function<bool(TACRCursor& Cursor)>;

#pragma pack(push, 1)
// A saved position, exactly as SavePosition lays it out.
struct TACRCursorPosition {
    std::uint8_t IsBOF;
    std::uint8_t IsEOF;
    TACRRecordID CurrentRecordId;
};
#pragma pack(pop)
static_assert(sizeof(TACRCursorPosition) == 8);

// Records a disk table read ahead for one cursor walking its table forward in storage
// order: the used slots after the record just read, from the same page, already in memory
// record layout. They stand for what the next steps would read only while nothing stored
// has changed since (StorageStamp) and the cursor is still where the last forward step left
// it (Current); the storage layer checks both before it hands one out, and reads ahead only
// for a step that goes on from Current. Off once a change cut a read-ahead short: a walk
// that interleaves with writes reads record by record again.
struct TACRReadAhead {
    const void* Owner = nullptr;  // the table object that read them
    std::uint64_t StorageStamp = 0;
    TACRRecordID Current{-1, 0};
    std::int32_t PageNo = -1;
    std::int32_t RecordSize = 0;
    std::size_t Next = 0;
    std::vector<std::uint16_t> Slots;
    std::vector<std::uint8_t> Records;
    // The cursor's UnreadVarcharFields the records were read under.
    std::vector<bool> Unread;
    bool Off = false;
    void Clear() {
        Owner = nullptr;
        Slots.clear();
        Next = 0;
    }
    bool HasMore() const { return Next < Slots.size(); }
};

class TACRCursor : public vcl::TObject {
public:
    // A closed cursor without buffers, index, filters or range; the definition lists empty.
    TACRCursor();
    // Releases WorkRecordBuffer; the caller frees the buffers it allocated.
    ~TACRCursor() override;
    TACRCursor(const TACRCursor&) = delete;
    TACRCursor& operator=(const TACRCursor&) = delete;

    // ---- Table definition and maintenance ----
    virtual void CreateTable(TACRFieldDefs& NewFieldDefs, TACRIndexDefs& NewIndexDefs,
                             TACRConstraintDefs& NewConstraintDefs) = 0;
    virtual void DeleteTable(bool Flag) = 0;
    virtual void EmptyTable() = 0;
    virtual void RenameTable(const std::string& NewName) = 0;
    // Renames field OldName of FieldDefs (names compared case-insensitively); the new name
    // is cut to 255 characters. A missing OldName raises EACRException 30345, a NewName
    // that is already there 30346.
    virtual void RenameField(const std::string& OldName, const std::string& NewName);
    virtual void RepairTable(std::string& Log, void* Context) = 0;
    virtual void AddForeignKey(TACRConstraintDefForeignKey& ForeignKey) = 0;
    virtual void DeleteConstraint(const std::string& Name, bool Flag1, bool Flag2) = 0;
    virtual void LoadTableFromStream(vcl::TStream& Stream) = 0;
    virtual void SaveTableToStream(vcl::TStream& Stream, TACRCompressionAlgorithm CompressionAlgorithm,
                                   std::uint8_t CompressionMode, std::int32_t Value, bool Flag) = 0;
    // The SQL script that makes the table again.
    virtual std::string ExportTableToSQL(bool Flag1, bool Flag2, bool Flag3, bool Flag4, bool Flag5, bool Flag6,
                                         bool Flag7) = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual void OpenTableByFieldDefs(TACRFieldDefs& NewFieldDefs, TACRIndexDefs& NewIndexDefs,
                                      TACRConstraintDefs& NewConstraintDefs) = 0;
    // Does nothing here.
    virtual void UpdateTableDefinitions();
    virtual void CloseTable() = 0;
    virtual void InternalInitRecord(std::uint8_t* RecordBuffer, bool Flag) = 0;

    // ---- Indexes ----
    // IndexDefs.
    virtual TACRIndexDefs& GetIndexDefs();
    virtual void AddIndex(TACRIndexDef& IndexDef) = 0;
    virtual void DeleteIndex(const std::string& Name) = 0;
    virtual void DeleteAllIndexes() = 0;
    virtual std::string FindIndex(vcl::TStrings& FieldNames, vcl::TStrings& Directions, vcl::TStrings& CaseModes) = 0;
    virtual void FindOrCreateIndex(vcl::TStrings& FieldNames, vcl::TStrings& Directions,
                                   vcl::TStrings& CaseModes) = 0;

    // ---- Records ----
    virtual bool IsTemporaryTable() = 0;
    virtual bool IsMemoryTable() = 0;
    virtual bool IsRecordExists() = 0;
    virtual std::int64_t GetRecordCount() = 0;
    // Reads a record into CurrentRecordBuffer; 0 when one was read.
    virtual std::uint8_t GetRecordBuffer(TACRGetRecordMode GetRecordMode) = 0;
    virtual void SetRecNo(std::int64_t RecNo) = 0;
    virtual std::int64_t GetRecNo() = 0;
    virtual void InternalInsert() = 0;
    virtual void InternalEdit() = 0;
    virtual void InternalCancel(bool Flag) = 0;
    virtual void InternalPost(bool Flag) = 0;
    virtual void InternalDelete() = 0;
    virtual void DeleteVisibleRecords() = 0;
    virtual void UpdateVisibleRecords(vcl::TStrings& FieldNames, const std::vector<TACRVariant*>& Values,
                                      std::int32_t Value, bool Flag) = 0;
    virtual void DisableRecordBitmap() = 0;

    // ---- Filters, DISTINCT, projection, search and range ----
    virtual void ApplyDistinct(vcl::TStrings& List1, vcl::TStrings& List2, vcl::TStrings& List3) = 0;
    virtual void ApplyProjection(vcl::TStrings& List1, vcl::TStrings& List2) = 0;
    virtual void ActivateFilters(const std::string& FilterText, bool Flag1, bool Flag2) = 0;
    virtual void DeactivateFilters() = 0;
    virtual bool Locate(const std::string& KeyFields, const vcl::Variant& KeyValues, bool Flag1, bool Flag2) = 0;
    virtual bool FindKey(TACRSearchCondition SearchCondition) = 0;
    virtual void ResetRange() = 0;
    virtual void ApplyRange(std::uint8_t* StartKey, std::uint8_t* EndKey, std::int32_t Value1, std::int32_t Value2,
                            bool Flag1, bool Flag2) = 0;
    virtual void SetSQLFilter(TACRExpression* Expression) = 0;

    // ---- BLOBs ----
    // The BLOB stream of field FieldNo (numbered in FieldDefs), owned by the cursor until
    // InternalCloseBLOB (FieldNo).
    virtual TACRStream* InternalCreateBlobStream(bool Flag, std::int32_t FieldNo, TACRBLOBOpenMode OpenMode) = 0;
    virtual void InternalCloseBLOB(std::int32_t FieldNo) = 0;
    virtual void ClearBLOBStreams(bool Flag) = 0;

    // ---- Autoincrement values and table locks ----
    virtual std::int64_t LastAutoincValue(std::int32_t FieldNo) = 0;
    virtual void SetLastAutoincValue(std::int64_t Value, std::int32_t FieldNo) = 0;
    virtual void LockTableForRead() = 0;
    virtual void UnlockTableForRead() = 0;
    virtual void LockTableS(std::int32_t Value) = 0;
    virtual void UnlockTableS(std::int32_t Value) = 0;
    virtual void LockTableIRW(std::int32_t Value) = 0;
    virtual void UnlockTableIRW(std::int32_t Value) = 0;
    virtual void LockTableRW(std::int32_t Value) = 0;
    virtual void UnlockTableRW(std::int32_t Value) = 0;
    virtual bool TryToLockTableS() = 0;
    virtual bool TryToUnlockTableS() = 0;
    virtual bool TryToLockTableIRW() = 0;
    virtual bool TryToUnlockTableIRW() = 0;
    virtual bool TryToLockTableRW() = 0;
    virtual bool TryToUnlockTableRW() = 0;

    // ---- What the base class does itself ----

    // Makes the index named Name (case-insensitive; an empty name selects an index without
    // a name) current: IndexName := Name, CurrentIndexId := its ObjectId, or -1 when
    // IndexDefs has no such index.
    void SetIndexName(const std::string& Name);
    // Reads one int32 per entry of VisibleFieldDefs into its FieldNoReference; a short
    // read raises EACRException 11186.
    void ReceiveFieldNoReferences(vcl::TStream& Stream);

    // Whether visible field FieldNo of RecordBuffer holds a value, handing it out into
    // Buffer as the record buffer helpers do (GetFieldData in VODRecordBuffer.h). A FieldNo
    // outside VisibleFieldDefs raises EACRException 10005; handing out a non-null value the
    // reads left out (UnreadVarcharFields) 10310.
    bool GetFieldData(std::int32_t FieldNo, void* Buffer, const std::uint8_t* RecordBuffer);
    // Stores Buffer's value in visible field FieldNo of RecordBuffer as the record buffer
    // helpers do (SetFieldData in VODRecordBuffer.h). A bad FieldNo raises 10006.
    void SetFieldData(std::int32_t FieldNo, const void* Buffer, std::uint8_t* RecordBuffer);

    // Reads field FieldNo of CurrentRecordBuffer into Value: a null field gives a null value
    // of the field's type; a BLOB field its whole content read through its BLOB stream, with
    // one zero byte after it (two for bftWideClob) counted in the data size, or a null
    // value when it is empty; any other field its MemorySize bytes, copied when CopyData,
    // else referring into the record buffer. A bad FieldNo raises 10317 (TableNumbering)
    // or 10737 (visible numbering); a failed BLOB read raises and leaves Value null. A
    // non-null field whose value the reads left out (UnreadVarcharFields) raises 10310.
    void GetFieldValue(TACRVariant& Value, std::int32_t FieldNo, bool TableNumbering, bool CopyData);
    // Writes Value into field FieldNo of RecordBuffer (CurrentRecordBuffer when null). A
    // null Value sets the null bit; otherwise Value, converted to the field's storage type,
    // goes to the field's place and the null bit is cleared. Texts are cut to the field's
    // room and always end with their terminator; other values take at most MemorySize bytes
    // and the rest of the field is zeroed. A bad FieldNo raises 10318 / 10738, a non-null
    // value for a BLOB field 11589 / 11591, a failed conversion the conversion's error; all
    // three leave the record buffer as it was, and Value is never changed.
    void SetFieldValue(const TACRVariant& Value, std::int32_t FieldNo, bool TableNumbering,
                       std::uint8_t* RecordBuffer);

    // A new zero-filled buffer of RecordBufferSize bytes, owned by the caller until
    // FreeRecordBuffer; the first call also makes WorkRecordBuffer.
    std::uint8_t* AllocateRecordBuffer();
    // Frees Buffer (the engine allocator's errors apply) and sets it to null.
    void FreeRecordBuffer(std::uint8_t*& Buffer);
    // A new zero-filled buffer of KeyRecordBufferSize bytes, freed with FreeRecordBuffer.
    std::uint8_t* AllocateKeyRecordBuffer();
    // Zeroes KeyRecordBufferSize bytes of Buffer, then InternalInitRecord (Buffer, false).
    void InternalInitKeyBuffer(std::uint8_t* Buffer);

    // Before the first record, and after the last one.
    void InternalFirst();
    void InternalLast();

    // IsBOF, IsEOF and CurrentRecordId as they are now.
    TACRCursorPosition CurrentPosition() const {
        return {static_cast<std::uint8_t>(IsBOF), static_cast<std::uint8_t>(IsEOF), CurrentRecordId};
    }
    // A new position record with IsBOF, IsEOF and CurrentRecordId, owned by the caller until
    // FreePosition.
    TACRCursorPosition* SavePosition();
    // Puts the three fields of Position back.
    void RestorePosition(const TACRCursorPosition& Position);
    // Frees Position when there is one and sets it to null.
    void FreePosition(TACRCursorPosition*& Position);

    // Bytes of a disk record: DiskOffset + DiskSize of the last field. No fields raise
    // EACRException 11625.
    std::int32_t GetDiskRecordSize();

    bool IsIndexApplied() const { return CurrentIndexId != -1; }
    bool IsDistinctApplied() const { return DistinctFieldCount > 0; }
    bool IsFilterApplied() const {
        return FilterExpression != nullptr || SQLFilterExpression != nullptr || FilterRecordCallback != nullptr;
    }
    bool IsRangeApplied() const { return RangeStartKey != nullptr || RangeEndKey != nullptr; }
    bool IsViewRestricted() const { return IsFilterApplied() || IsRangeApplied() || IsDistinctApplied(); }

    // Hands this cursor to its dataset's UpdateIndexDefinitions, when it has a dataset. The
    // storage engines call it on every cursor of a table whose indexes changed.
    void UpdateIndexDefinitions();

    // ---- State ----

    std::string TableName;
    std::string IndexName;
    std::int32_t CurrentIndexId = -1;
    TACRBaseSession* Session = nullptr;
    bool IsOpened = false;
    std::uint8_t* WorkRecordBuffer = nullptr;
    std::uint8_t* CurrentRecordBuffer = nullptr;
    TACRConstraintDefs ConstraintDefs;
    TACRFieldDefs FieldDefs;
    TACRFieldDefs VisibleFieldDefs;
    TACRIndexDefs IndexDefs;
    std::int32_t RecordBufferSize = 0;
    std::int32_t KeyRecordBufferSize = 0;
    // Expressions of the SQL engine, not owned here.
    TACRExpression* FilterExpression = nullptr;
    TACRExpression* SQLFilterExpression = nullptr;
    TACRFilterRecordCallback FilterRecordCallback;
    // Key buffers of an applied range, owned by the implementing cursor.
    std::uint8_t* RangeStartKey = nullptr;
    std::uint8_t* RangeEndKey = nullptr;
    std::int32_t DistinctFieldCount = 0;
    TACRRecordID CurrentRecordId{-1, 0};
    bool IsBOF = false;
    bool IsEOF = false;
    TACRCursorDataSet* DataSet = nullptr;
    std::int32_t MemoryTableAllocBy = 0;
    bool ReadOnly = false;
    bool Exclusive = false;
    bool InMemory = false;
    bool Temporary = false;
    // A temporary table is not deleted when this cursor, the last one on it, closes it (a
    // short-lived cursor that created or imported a table for another one sets it).
    bool KeepTable = false;
    // The record as it was before the current edit; owned by the implementing cursor.
    std::uint8_t* OldRecordBuffer = nullptr;
    // FindKey's key: a record buffer holding the key fields, and how many leading columns of
    // the current index take part (0: all). Owned by the implementing cursor.
    std::uint8_t* KeyBuffer = nullptr;
    std::int32_t KeyFieldCount = 0;
    // An applied range: whether each bound excludes its own key, and how many leading
    // columns of the current index each bound compares (0: all).
    bool RangeStartExclusive = false;
    bool RangeEndExclusive = false;
    std::int32_t RangeStartFieldCount = 0;
    std::int32_t RangeEndFieldCount = 0;
    // The visible records of a restricted view in view order, kept up to date by the table
    // layer; made and freed by the implementing cursor (a storage-layer object).
    TACRRecordBitmap* RecordBitmap = nullptr;
    // Set by the join on its lookup cursor: a bitmap built through an index range keeps the
    // range's order instead of the cursor's order.
    bool KeepBitmapOrder = false;
    // Table fields (FieldDefs numbering, true = left out) whose varchar values a disk
    // table's record read leaves out of CurrentRecordBuffer: such a field holds an empty,
    // not-null text instead of its value. Set only by the SQL engine, on the read-only source
    // of a scan whose statement provably never reads those fields; empty (nothing left out)
    // for every other cursor, and cleared when the table closes.
    std::vector<bool> UnreadVarcharFields;
    // Kept by the storage layer; see TACRReadAhead.
    TACRReadAhead ReadAhead;
};

// Copies every visible record of Source into Destination, field by field between visible
// fields of the same name (case-insensitive), posting each record. Returns the error log,
// empty when everything was copied: a cursor that is not open, a field that could not be
// copied (the field is skipped and the copy goes on) and a failed post (which ends the
// copy) each add an entry "Error copying cursors: " CR LF detail, entries separated by
// CR LF. Both cursors get their own CurrentRecordBuffer back whatever happens. A missing
// cursor raises EACRException 11671 (Source) or 11672 (Destination).
std::string VODCopyCursors(TACRCursor* Source, TACRCursor* Destination);
