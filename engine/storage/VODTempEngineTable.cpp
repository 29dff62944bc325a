// The temporary table data object. See VODTempEngine.h.
//
// BLOB file entry (append-only): int32 block count, int64 uncompressed size, int64 stored
// size C (the 20-byte TACRPartialTemporaryBLOBDescriptor), then the C bytes of the value's
// compressed block chain. A record's BLOB field holds the entry's offset in its low 6 bytes.
//
// Table stream: field manager, index manager (with the page manager), record manager, then
// an int64 BLOB file size B and the B bytes of the BLOB file. No header, no version.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "ACRBTree.h"
#include "VODBaseEngineRecordBuffer.h"
#include "VODCompressionStreams.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODDiskEngineRecords.h"
#include "VODEngineHelpers.h"
#include "VODExcept.h"
#include "VODTempEngine.h"
#include "VODTempEngineSortKeys.h"
#include "VODBaseEngineScopes.h"

namespace {

// With no cursor or no session the number is -2, the same one EmptyTable and LoadTableFromStream
// pass directly, so page work done without a session is applied and cancelled under one number.
std::int32_t SessionOf(const TACRCursor* Cursor) {
    return Cursor != nullptr && Cursor->Session != nullptr ? Cursor->Session->SessionId : -2;
}

std::int32_t SessionOf(const TACRBaseSession* Session) { return Session != nullptr ? Session->SessionId : -2; }

// Entry offsets fit the 6 bytes of a BLOB field's place.
constexpr std::int64_t MaxBLOBEntryOffset = (std::int64_t{1} << 48) - 1;

// Reads the low 6 bytes of the field's place, least significant byte first, and leaves out the
// marker behind them. The loop runs from the highest byte down: the bytes 2C 01 00 00 00 00 give
// 0x012C, which is offset 300. The result is never negative, because 48 bits cannot reach the sign
// of an int64. WriteBLOBFieldToRecordBuffer builds the matching bytes.
std::int64_t EntryOffsetOf(const std::uint8_t* RecordBuffer, const TACRFieldDef& Def) {
    std::uint8_t bytes[8] = {};
    std::memcpy(bytes, RecordBuffer + Def.MemoryOffset, 6);
    std::int64_t offset = 0;
    for (int i = 5; i >= 0; --i) offset = (offset << 8) | bytes[i];
    return offset;
}

}  // namespace

// ---- Life cycle -------------------------------------------------------------------------

TACRTemporaryTableData::TACRTemporaryTableData(TACRDatabaseData* DatabaseData, std::int32_t WriteBufferCapacity,
                                               std::int32_t MemoryBlockIncrement)
    : TACRTableData(DatabaseData),
      WriteBufferCapacity(WriteBufferCapacity),
      MemoryBlockIncrement(MemoryBlockIncrement),
      PageManager(new TACRTemporaryPageManager()) {
    IsMemoryTable = false;
    IsTemporaryTable = true;
}

// The order of the steps matters: emptying the table and dropping its indexes both need the page
// manager, so it is deleted last. Each step that may raise has its own guard, because an exception
// leaving a destructor would end the process, and because one failed step must not keep the later
// ones from running.
TACRTemporaryTableData::~TACRTemporaryTableData() {
    // The object is going: no cursor can keep it, so the busy checks must not stop the cleanup.
    Cursors.clear();
    try {
        EmptyTable(nullptr);
    } catch (...) {
        // Whatever could not be emptied is freed with its manager below.
    }
    try {
        DeleteAllIndexes(nullptr);
    } catch (...) {
        // Index pages left behind are freed with the page manager.
    }
    // Open indexes live on the page manager's pages: they go first.
    IndexManager.reset();
    delete SequenceManager;
    SequenceManager = nullptr;
    try {
        delete PageManager;
    } catch (...) {
        // It reports pages still allocated after freeing them; nothing is left to free.
    }
    PageManager = nullptr;
}

// The new page manager is in place before the old one is deleted, so PageManager points at a live
// object even when that deletion raises. Open indexes use the old manager's pages, so the caller
// must have released IndexManager first, as LoadTableFromStream does.
void TACRTemporaryTableData::ReplacePageManager() {
    TACRTemporaryPageManager* old = PageManager;
    PageManager = new TACRTemporaryPageManager();
    try {
        delete old;
    } catch (...) {
        // Freed all the same; the old pages belonged to indexes that are gone.
    }
}

void TACRTemporaryTableData::ApplyPageChanges(std::int32_t SessionID) { PageManager->ApplyChanges(SessionID); }

// ---- Slots ------------------------------------------------------------------------------

TACRPageManager* TACRTemporaryTableData::GetPageManager() { return PageManager; }

// The record size comes from the field definitions, so they must be in place before this call. The
// old manager is released first: its memory block and spill file are gone when the new one looks
// at the free memory to set its limit. A changed MemoryRecordLimit takes effect only here and in
// SortRecords, not on a manager that already exists.
void TACRTemporaryTableData::CreateRecordManager(std::int32_t) {
    RecordManager.reset();
    RecordManager = std::make_unique<TACRTemporaryRecordManager>(GetRecordBufferSize(), WriteBufferCapacity,
                                                                 MemoryBlockIncrement, MemoryRecordLimit);
}

void TACRTemporaryTableData::Lock(bool) {}

void TACRTemporaryTableData::Unlock() {}

void TACRTemporaryTableData::CreateTable(TACRCursor& Cursor, TACRFieldDefs& FieldDefs, TACRIndexDefs& IndexDefs,
                                         TACRConstraintDefs& ConstraintDefs) {
    if (FieldDefs.GetCount() == 0) throw EACRException(10132, ErrorLErrorCreatingTableNoFields);
    SetTableName(Cursor.TableName);
    CheckFieldDefinitions(FieldDefs);
    CheckIndexDefinitions(IndexDefs);
    CheckConstraintDefinitions(ConstraintDefs);
    // Both foreign key kinds are refused before the first manager is made, so a refused definition
    // leaves nothing to take down. Other constraint types pass on to CreateConstraintManager.
    for (std::int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
        const TACRConstraintType type = ConstraintDefs.GetDef(i)->ConstraintType;
        if (type == ctFK || type == ctFKAction) throw EACRException(11426, ErrorLForeignKeysAreNotSupported);
    }
    CreateSequenceManager();
    CreateFieldManager(FieldDefs);
    BuildSequences();
    CreateIndexManager(&IndexDefs);
    CreateConstraintManager(ConstraintDefs);
    CreateRecordManager(SessionOf(&Cursor));
    InitCursor(Cursor);
    CreateBLOBFile();
}

// A table without BLOB fields keeps a null BLOBFile, and the BLOB methods answer that with an
// error instead of making one. EmptyTable also leaves it null, so BLOB values can be read or
// written again only after another call of this method.
void TACRTemporaryTableData::CreateBLOBFile() {
    if (!HasBLOBFields) return;
    BLOBFile = std::make_unique<TACRTemporaryStream>();
}

void TACRTemporaryTableData::DeleteBLOBFile() { BLOBFile.reset(); }

// The base class checks come first, since they may refuse by raising, and at that point the
// indexes are still whole. Dropping the indexes only records page changes for the session;
// ApplyPageChanges makes them take effect.
void TACRTemporaryTableData::DeleteTable(TACRBaseSession* Session, bool IgnoreForeignKeys, bool IgnoreOpenCursors) {
    TACRTableData::DeleteTable(Session, IgnoreForeignKeys, IgnoreOpenCursors);
    const std::int32_t session = SessionOf(Session);
    if (IndexManager && IndexManager->IndexDefs.GetCount() > 0) {
        IndexManager->DropAllIndexes(session);
        ApplyPageChanges(session);
    }
    // Cursors that still have the table open keep the object alive, though its indexes are already
    // gone. The CloseTable that takes away the last of them comes back here and frees it, unless
    // that cursor keeps the table.
    if (IgnoreOpenCursors && !Cursors.empty()) return;
    // The object must have been made with new. The destructor empties the records and the BLOB
    // file, so this method does not do it itself.
    delete this;
}

// Also runs from the destructor, possibly for a table whose creation was refused, hence the test
// for a record manager. Page changes are applied twice because they are kept per session: once for
// -2, the number of work done without a session, and once for the cursor's own session.
void TACRTemporaryTableData::EmptyTable(TACRCursor* Cursor) {
    TACRTableData::EmptyTable(Cursor);
    DeleteBLOBFile();
    if (RecordManager) RecordManager->Empty(SessionOf(Cursor));
    ApplyPageChanges(-2);
    if (Cursor != nullptr) ApplyPageChanges(SessionOf(Cursor));
}

void TACRTemporaryTableData::OpenTable(TACRCursor& Cursor) {
    SetTableName(Cursor.TableName);
    TACRTableData::OpenTable(Cursor);
}

void TACRTemporaryTableData::CloseTable(TACRCursor& Cursor) {
    TACRTableData::CloseTable(Cursor);
    // DeleteTable frees this object, so no statement that touches a member may follow this line.
    // The cursor list is empty here, so passing false for IgnoreOpenCursors cannot meet an open
    // cursor.
    if (Cursors.empty() && !Cursor.KeepTable) DeleteTable(Cursor.Session, true, false);
}

void TACRTemporaryTableData::AddIndex(TACRIndexDef& IndexDef, TACRCursor* Cursor) {
    try {
        TACRTableData::AddIndex(IndexDef, Cursor);
    } catch (...) {
        // The failed build's pages must not be applied by the session's next change.
        try {
            PageManager->CancelChanges(SessionOf(Cursor));
        } catch (...) {
            // The first error is the one to report.
        }
        throw;
    }
    ApplyPageChanges(SessionOf(Cursor));
}

std::int64_t TACRTemporaryTableData::GetBitmapRecNoByRecordID(const TACRRecordID& RecordID) {
    return VODTempRecordNoOf(RecordID);
}

// Bitmap numbers start at 0 like the record numbers, while InternalGetRecNo and InternalSetRecNo
// count from 1. The two must not be mixed.
TACRRecordID TACRTemporaryTableData::GetRecordIDByBitmapRecNo(std::int64_t RecNo) { return VODTempRecordIDOf(RecNo); }

int TACRTemporaryTableData::CompareRecordID(const TACRRecordID& A, const TACRRecordID& B) {
    // The IDs are compared as numbers and not byte by byte, because they hold the low byte first:
    // record 256 is stored as 00 01 and record 1 as 01 00, so a byte comparison would put 256
    // before 1.
    const std::int64_t a = VODTempRecordNoOf(A), b = VODTempRecordNoOf(B);
    return a == b ? 0 : (a > b ? 1 : -1);
}

// ---- Records ----------------------------------------------------------------------------

void TACRTemporaryTableData::InsertRecord(TACRCursor& Cursor) {
    TACRTemporaryRecordManager* records = TemporaryRecords();
    if (records == nullptr) throw EACRException(10134, ErrorLNilPointerOccured);
    if (Cursor.CurrentRecordBuffer == nullptr) throw EACRException(10135, ErrorLNilPointerOccured);
    const std::int32_t session = SessionOf(&Cursor);
    // Taken before anything moves the cursor. It serves two purposes: the outer catch puts the
    // cursor back with it, and the bitmap update needs to know where the cursor stood before the
    // insert.
    TACRSavedCursorPosition position(Cursor);
    try {
        TACRRecordID id{};
        // AppendRecord is used and not AddRecord, because it raises the failure; an answer of
        // false would have to be turned into an error here.
        records->AppendRecord(Cursor.CurrentRecordBuffer, id);
        // The index manager is handed nothing but the cursor, so the new ID must be in it before
        // the index entries are made.
        Cursor.CurrentRecordId = id;
        try {
            IndexManager->InsertRecord(Cursor);
            if (IndexManager->IndexDefs.GetCount() > 0) ApplyPageChanges(session);
        } catch (...) {
            try {
                // Only the newest record can be taken back, and this is the newest one because a
                // single thread uses the table. The session's page changes are then dropped, so
                // index entries naming the removed number are not applied by a later change.
                records->RemoveLastRecord();
                PageManager->CancelChanges(session);
            } catch (...) {
                // The index error is the one to report.
            }
            throw;
        }
        Cursor.IsBOF = false;
        Cursor.IsEOF = false;
        if (Cursor.RecordBitmap != nullptr && Cursor.RecordBitmap->IsActive())
            UpdateRecordBitmapAfterInsertRecord(Cursor, position.Get());
    } catch (...) {
        position.Restore();
        throw;
    }
}

// SortRecords: the keys are made once, by the key description an index over the same
// columns would use, so the order and every collation, case and NULL rule are the index's
// own. Keys of numbers, dates and times become sort words compared as plain integers; other
// keys are compared by the index's own key comparison. The records are then put into that
// order in place when all of them are in memory, else appended in that order to a new
// record manager that replaces the old one (a BLOB field holds a BLOB file offset, which
// stays valid wherever its record moves).
void TACRTemporaryTableData::SortRecords(const TACRIndexDef& Order) {
    TACRTemporaryRecordManager* records = TemporaryRecords();
    if (records == nullptr) throw EACRException(10133, ErrorLNilPointerOccured);
    // Checked before any key is made. Index entries hold record numbers, and the sort gives the
    // records new ones.
    if (IndexManager && IndexManager->IndexDefs.GetCount() > 0)
        throw EACRException(11301, ErrorLErrorOperationIsNotSupported);
    TACRBTreeKeyRef keyRef;
    keyRef.Assign(Order, IndexManager.get());
    const std::int64_t count = records->GetRecordCount();
    // Tested after Assign, so that a column naming no field is refused even when the table has no
    // records or just one to sort.
    if (count < 2) return;
    const auto recordSize = static_cast<std::size_t>(records->GetRecordSize());
    std::vector<std::uint8_t> record(recordSize);
    std::vector<std::int64_t> order;
    if (TACRTemporarySortKeys::Supports(keyRef)) {
        const TACRTemporarySortKeys sortKeys(keyRef);
        const auto width = static_cast<std::size_t>(sortKeys.WordCount());
        // One flat array, with record n's words starting at n x width. With two words per record,
        // record 3 has the words 6 and 7, and a million records take 16 MB.
        std::vector<std::uint64_t> words(static_cast<std::size_t>(count) * width);
        for (std::int64_t n = 0; n < count; ++n) {
            if (!records->ReadRecord(record.data(), n)) throw EACRException(10127, ErrorLNilPointerOccured);
            sortKeys.MakeWords(record.data(), words.data() + static_cast<std::size_t>(n) * width);
        }
        // The words are moved, not copied, so the sort can free them early; the vector here must
        // not be used afterwards.
        order = sortKeys.SortedOrder(std::move(words), count);
    } else {
        // At least one byte per key, so that each record has a place of its own in the array even
        // for a key of size 0.
        const auto keySize = static_cast<std::size_t>(std::max<std::int32_t>(keyRef.KeySize, 1));
        std::vector<std::uint8_t> keys(static_cast<std::size_t>(count) * keySize, 0);
        for (std::int64_t n = 0; n < count; ++n) {
            if (!records->ReadRecord(record.data(), n)) throw EACRException(10127, ErrorLNilPointerOccured);
            keyRef.MakeKeyFromRecordBuffer(record.data(), keys.data() + static_cast<std::size_t>(n) * keySize);
        }
        order.resize(static_cast<std::size_t>(count));
        for (std::int64_t n = 0; n < count; ++n) order[static_cast<std::size_t>(n)] = n;
        // The sort must be stable: order starts as 0, 1, 2 and so on, so records with equal keys
        // stay in insertion order. The sort words reach the same result by using the record number
        // as the last criterion.
        std::stable_sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
            return keyRef.CompareKeys(keys.data() + static_cast<std::size_t>(a) * keySize,
                                      keys.data() + static_cast<std::size_t>(b) * keySize) < 0;
        });
    }
    // Answers false without changing anything when some records are in the spill file; only then
    // is the copy below made.
    if (records->ReorderInMemory(order)) return;
    // The old manager stays in place as the source while the new one fills, so an error on the way
    // leaves the table as it was. Until the end both exist, which takes memory and spill space for
    // two sets of records.
    auto sorted = std::make_unique<TACRTemporaryRecordManager>(records->GetRecordSize(), WriteBufferCapacity,
                                                               MemoryBlockIncrement, MemoryRecordLimit);
    TACRRecordID id{};
    // The place in order becomes the new record number: with the order 2, 0, 1 the old record 2 is
    // appended first and becomes record 0.
    for (const std::int64_t n : order) {
        if (!records->ReadRecord(record.data(), n)) throw EACRException(10127, ErrorLNilPointerOccured);
        sorted->AppendRecord(record.data(), id);
    }
    // The last step, and one that cannot fail. It frees the old manager, so the pointer in records
    // is no longer valid, and a record ID a cursor took earlier may now name a different record.
    RecordManager = std::move(sorted);
}

void TACRTemporaryTableData::DeleteRecord(TACRCursor&) {
    throw EACRException(11301, ErrorLErrorOperationIsNotSupported);
}

void TACRTemporaryTableData::UpdateRecord(TACRCursor&) {
    throw EACRException(11301, ErrorLErrorOperationIsNotSupported);
}

void TACRTemporaryTableData::DeleteVisibleRecords(TACRCursor&) {
    throw EACRException(11301, ErrorLErrorOperationIsNotSupported);
}

void TACRTemporaryTableData::InternalSetRecNo(TACRCursor& Cursor, std::int64_t RecNo) {
    if (!RecordManager) throw EACRException(10136, ErrorLNilPointerOccured);
    // RecNo counts from 1 and the ID from 0: 5 gives record 4, while 1, 0 and negative numbers
    // give record 0. There is no upper bound here, so a number beyond the record count, or any
    // number on an empty table, gives an ID that names no record.
    Cursor.CurrentRecordId = VODTempRecordIDOf(RecNo <= 1 ? 0 : RecNo - 1);
}

std::int64_t TACRTemporaryTableData::InternalGetRecNo(TACRCursor& Cursor) {
    if (!RecordManager) throw EACRException(10137, ErrorLNilPointerOccured);
    return VODTempRecordNoOf(Cursor.CurrentRecordId) + 1;
}

std::int64_t TACRTemporaryTableData::InternalGetRecordCount() {
    if (!RecordManager) throw EACRException(10133, ErrorLNilPointerOccured);
    return RecordManager->GetRecordCount();
}

// ---- BLOB values ------------------------------------------------------------------------

const TACRFieldDef& TACRTemporaryTableData::BLOBFieldDef(std::int32_t FieldNo, std::int32_t NativeError) const {
    // Without a field manager the count is 0, so every field number is refused. With 3 fields the
    // numbers 0 to 2 pass. The caller supplies the error code, so that reading and writing report
    // their own, and a field that is no BLOB gets the same error as a number out of range.
    const std::int32_t count = FieldManager ? FieldManager->FieldDefs.GetCount() : 0;
    if (FieldNo < 0 || FieldNo >= count)
        throw EACRException(NativeError, ErrorLInvalidFieldNumberFieldNo, {FieldNo, count});
    const TACRFieldDef* def = FieldManager->FieldDefs.GetDef(FieldNo);
    if (!IsBLOBFieldType(def->BaseFieldType))
        throw EACRException(NativeError, ErrorLInvalidFieldNumberFieldNo, {FieldNo, count});
    return *def;
}

// The returned stream works on its own copy of the value's compressed bytes. Writing to it
// therefore changes neither the BLOB file nor the record until WriteBLOBFieldToRecordBuffer stores
// the result.
TACRStream* TACRTemporaryTableData::InternalCreateBlobStream(TACRCursor& Cursor, bool ForWriting,
                                                             std::int32_t FieldNo, TACRBLOBOpenMode OpenMode) {
    if (!BLOBFile) throw EACRException(10140, ErrorLNilPointerOccured);
    const TACRFieldDef& def = BLOBFieldDef(FieldNo, 10140);
    // Describes an empty value compressed as the field definition says. The block count and the
    // size are filled in below only when a stored value is loaded.
    TACRBLOBDescriptor descriptor{};
    descriptor.BlockSize = def.BLOBBlockSize;
    descriptor.NumBlocks = 0;
    descriptor.UncompressedSize = 0;
    descriptor.StartPosition = 0;
    descriptor.CompressionAlgorithm = def.BLOBCompressionAlgorithm;
    descriptor.CompressionMode = def.BLOBCompressionMode;
    auto stored = std::make_unique<TACRTemporaryStream>();

    const std::uint8_t* buffer = Cursor.CurrentRecordBuffer;
    // Stored bytes are loaded only for reading a field that is not null. Opening for writing
    // starts from an empty value, since the new one replaces the old one whole.
    const bool existing = !ForWriting && OpenMode != bomWrite && buffer != nullptr && !CheckNullFlag(FieldNo, buffer);
    if (existing) {
        const std::int64_t fileSize = BLOBFile->Size();
        const std::int64_t offset = EntryOffsetOf(buffer, def);
        const auto headSize = static_cast<std::int64_t>(sizeof(TACRPartialTemporaryBLOBDescriptor));
        // Written as a subtraction so that a file shorter than the 20-byte head gives a negative
        // limit and refuses every offset. With a file of 100 bytes, offset 80 still passes and 81
        // does not.
        if (offset > fileSize - headSize)
            throw EACRException(10141, ErrorLCannotSetStreamPosition, {offset, BLOBFile->Position(), fileSize});
        SetStreamPosition(*BLOBFile, offset, 10141);
        TACRPartialTemporaryBLOBDescriptor head{};
        const std::int32_t read = BLOBFile->Read(&head, sizeof(head));
        if (read != headSize)
            throw EACRException(10142, ErrorLCannotReadFromStreamPosition, {offset, fileSize, headSize, read});
        const std::int64_t left = fileSize - offset - headSize;
        // The sizes come from the file and are checked before they are used. In a file of 100
        // bytes an entry at offset 40 has 40 bytes left behind its head, so a stored size of 41 is
        // refused before anything is copied.
        if (head.FirstWord < 0 || head.Length < 0 || head.StoredSize < 0 || head.StoredSize > left)
            throw EACRException(10142, ErrorLCannotReadFromStreamPosition,
                                {offset + headSize, fileSize, head.StoredSize, left});
        if (head.StoredSize > 0) stored->LoadFromStreamWithPosition(*BLOBFile, offset + headSize, head.StoredSize);
        stored->Seek(std::int64_t{0}, vcl::soBeginning);
        descriptor.NumBlocks = head.FirstWord;
        descriptor.UncompressedSize = head.Length;
    }
    // The compressed stream works on the stored stream through a reference, so both must live
    // equally long. Moving the two pointers into the returned object keeps the streams at their
    // addresses, and the reference stays valid.
    auto value = std::make_unique<TACRCompressedBLOBStream>(*stored, descriptor, !existing, false);
    return new TACRLocalBLOBStream(std::move(stored), std::move(value), &Cursor, OpenMode, FieldNo);
}

void TACRTemporaryTableData::WriteBLOBFieldToRecordBuffer(TACRCursor& Cursor, std::int32_t FieldNo,
                                                          TACRStream& Stream) {
    if (!BLOBFile) throw EACRException(10144, ErrorLNilPointerOccured);
    // An unchanged value leaves the field pointing at the entry it already has, so nothing is
    // appended.
    if (!Stream.Modified) return;
    auto* blob = dynamic_cast<TACRLocalBLOBStream*>(&Stream);
    if (blob == nullptr || Cursor.CurrentRecordBuffer == nullptr)
        throw EACRException(10144, ErrorLNilPointerOccured);
    const TACRFieldDef& def = BLOBFieldDef(FieldNo, 10144);
    std::uint8_t* buffer = Cursor.CurrentRecordBuffer;
    const TACRBLOBDescriptor& value = blob->GetInner().Descriptor();
    // An empty value gets no entry at all: the field becomes null, and an entry it pointed at
    // before stays in the file unused.
    if (value.UncompressedSize == 0) {
        VODClearBLOBFieldInRecordBuffer(buffer, FieldNo, def);
        return;
    }
    vcl::TStream& stored = blob->GetData();
    TACRPartialTemporaryBLOBDescriptor head{};
    // The entry head keeps the block count in 32 bits, so a larger count is refused instead of
    // being cut down.
    if (value.NumBlocks > INT32_MAX) throw EACRException(10145, ErrorLInvalidCountMaxCount, {value.NumBlocks, INT32_MAX});
    head.FirstWord = static_cast<std::int32_t>(value.NumBlocks);
    head.Length = value.UncompressedSize;
    head.StoredSize = stored.Size();

    // The end of the file is the place of the new entry. For a file of 1000 bytes and 300 stored
    // bytes, the head takes 1000 to 1019, the value 1020 to 1319, and the field will hold 1000.
    const std::int64_t offset = BLOBFile->Size();
    if (offset > MaxBLOBEntryOffset) throw EACRException(10145, ErrorLInvalidDataSize, {offset});
    try {
        // Growing through the size lets the BLOB file move from memory to its temporary file.
        BLOBFile->SetSize(offset + static_cast<std::int64_t>(sizeof(head)) + head.StoredSize);
        SetStreamPosition(*BLOBFile, offset, 10422);
        const std::int32_t written = BLOBFile->Write(&head, sizeof(head));
        if (written != static_cast<std::int32_t>(sizeof(head)))
            throw EACRException(10145, ErrorLCannotWriteToStreamPosition,
                                {offset, BLOBFile->Size(), static_cast<std::int32_t>(sizeof(head)), written});
        if (head.StoredSize > 0) {
            // The position of the stored stream is wherever its last use left it, so it goes back
            // to the start. The BLOB file already stands right behind the head, where the value
            // belongs.
            stored.Seek(std::int64_t{0}, vcl::soBeginning);
            BLOBFile->CopyFrom(stored, head.StoredSize);
        }
    } catch (...) {
        // A partly written entry is cut off again: entries never hold half a value.
        try {
            BLOBFile->SetSize(offset);
        } catch (...) {
            // The first error is the one to report.
        }
        throw;
    }
    // The field is changed only after the whole entry is written, so on a failure it still points
    // at its earlier value. The low byte goes first: offset 1000 is 0x03E8 and becomes E8 03 00 00
    // 00 00, which EntryOffsetOf reads back.
    std::uint8_t reference[6];
    for (int i = 0; i < 6; ++i) reference[i] = static_cast<std::uint8_t>(offset >> (8 * i));
    VODSetBLOBReferenceInRecordBuffer(buffer, FieldNo, def, reference);
}

void TACRTemporaryTableData::ClearBLOBFieldInRecordBuffer(std::uint8_t*&, std::int32_t) {}

// ---- Table stream -----------------------------------------------------------------------

void TACRTemporaryTableData::SaveTableToStream(vcl::TStream& Stream, TACRCompressionAlgorithm CompressionAlgorithm,
                                               std::uint8_t CompressionLevel, std::int32_t BlockSize,
                                               bool IgnoreOpenCursors) {
    TACRTableData::SaveTableToStream(Stream, CompressionAlgorithm, CompressionLevel, BlockSize, IgnoreOpenCursors);
    if (!FieldManager || !IndexManager || !RecordManager) throw EACRException(10153, ErrorLNilPointerOccured);
    FieldManager->SaveToStream(Stream);
    IndexManager->SaveToStream(Stream);
    RecordManager->SaveToStream(Stream);
    // The size is written even when it is 0, because LoadTableFromStream expects these 8 bytes for
    // every table.
    const std::int64_t blobSize = BLOBFile ? BLOBFile->Size() : 0;
    SaveDataToStream(&blobSize, 8, Stream, 11194);
    if (blobSize > 0) {
        // The copy leaves the destination's position where it was.
        BLOBFile->SaveToStream(Stream);
    }
    // This is the end of the whole stream, which is also the end of this table only when nothing
    // lies behind it in the stream.
    Stream.Seek(std::int64_t{0}, vcl::soEnd);
}

void TACRTemporaryTableData::LoadTableFromStream(TACRCursor& Cursor, vcl::TStream& Stream) {
    TACRTableData::LoadTableFromStream(Cursor, Stream);
    std::string name;
    // Names are drawn until the database has no table of that name. Without a database object the
    // first one is taken.
    do name = GetTemporaryName(VODTemporaryTableNamePrefix);
    while (DatabaseData != nullptr && DatabaseData->TableExists(name));
    SetTableName(name);
    Cursor.TableName = name;

    // A table that held data before gives it up: the loaded stream replaces everything.
    DeleteBLOBFile();
    // From here on the old contents are being given up, so an error later in the load does not
    // bring them back. The index manager goes before the page manager is replaced, because its
    // indexes live on those pages.
    RecordManager.reset();
    if (IndexManager) {
        IndexManager->DropAllIndexes(-2);
        ApplyPageChanges(-2);
        IndexManager.reset();
    }
    ReplacePageManager();

    if (SequenceManager == nullptr) CreateSequenceManager();
    // Loaded into a local object first, so that FieldManager is set only once every BLOB field has
    // passed the check of its block size.
    auto fields = std::make_unique<TACRBaseFieldManager>(this, SequenceManager);
    fields->LoadFromStream(Stream);
    bool hasBLOBFields = false;
    for (std::int32_t i = 0; i < fields->FieldDefs.GetCount(); ++i) {
        const TACRFieldDef* def = fields->FieldDefs.GetDef(i);
        if (!IsBLOBFieldType(def->BaseFieldType)) continue;
        hasBLOBFields = true;
        if (def->BLOBBlockSize <= 0) throw EACRException(11333, ErrorLBLOBBlockSizeShouldBe0, {def->Name.str()});
    }
    FieldManager = std::move(fields);
    HasBLOBFields = hasBLOBFields;
    // The table stream carries no constraints, so a loaded table starts with an empty constraint
    // manager.
    ConstraintManager = std::make_unique<TACRBaseConstraintManager>(this);
    IndexManager = std::make_unique<TACRBaseIndexManager>(this);
    IndexManager->LoadFromStream(Stream);
    // Needs the loaded field definitions for the record size. The new manager is empty, as
    // LoadFromStream demands, and the record size in the stream must match its own.
    CreateRecordManager(SessionOf(&Cursor));
    RecordManager->LoadFromStream(Stream);

    std::int64_t blobSize = 0;
    LoadDataFromStream(&blobSize, 8, Stream, 11195);
    const std::int64_t left = VODStreamBytesLeft(Stream);
    // A size read from the stream is compared with the bytes really left before anything is
    // loaded: 50 with only 40 left is refused.
    if (blobSize < 0 || blobSize > left) throw EACRException(11195, ErrorLInvalidStreamSizeShould, {blobSize, left});
    // Without BLOB fields CreateBLOBFile makes no file, so a size above 0 would lead to a null
    // pointer below.
    if (blobSize > 0 && !HasBLOBFields) throw EACRException(11195, ErrorLInvalidStreamSizeShould, {blobSize, 0});
    // Called for a size of 0 too, so that a table with BLOB fields can take new values after the
    // load.
    CreateBLOBFile();
    if (blobSize > 0) {
        BLOBFile->LoadFromStreamWithPosition(Stream, Stream.Position(), blobSize);
        // Setting the size moves a BLOB file beyond the memory limit into its temporary file.
        BLOBFile->SetSize(blobSize);
        // Steps over the BLOB bytes, so that the stream stands behind the table when the load
        // ends.
        Stream.Seek(blobSize, vcl::soCurrent);
    }
}
