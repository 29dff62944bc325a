// The temporary engine's record manager and database object. See VODTempEngine.h.
//
// Record placement: records 0 .. MaxMemoryRecords - 1 go to the memory block, which grows by
// MemoryBlockIncrement records or by half its capacity, whichever is more (a fixed step would
// move the whole block once per step, a cost that grows with the square of the result); later
// records are appended to the spill file
// through the write buffer, where the last appended record waits until the next append or
// read writes it out.
#include "VODTempEngine.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "VODCompressionStreams.h"
#include "VODConst.h"
#include "VODConverts.h"
#include "VODEngineHelpers.h"
#include "VODExcept.h"
#include "VODMemory.h"
#include "VODMetadata.h"

// Turns free memory into the number of records that may stay in memory: a tenth of FreeMemory, cut
// to the byte ceiling and to Limit. With 1,000,000 bytes free and records of 100 bytes the first
// step gives 1,000, and a Limit of 50 then brings it to 50. A negative FreeMemory counts as zero,
// a negative Limit means no limit, and a result of 0 sends every record to the spill file.
// RecordSize must be positive because it divides.
std::int32_t VODTempMaxMemoryRecords(std::int32_t RecordSize, std::int64_t FreeMemory, std::int64_t Limit) {
    std::int64_t records = std::max<std::int64_t>(FreeMemory, 0) / 10 / RecordSize;
    records = std::min(records, VODTempMaxMemoryRecordBytes / RecordSize);
    records = std::min<std::int64_t>(records, INT32_MAX);
    if (Limit >= 0) records = std::min(records, Limit);
    return static_cast<std::int32_t>(records);
}

// Splits the number so that the low 32 bits go to PageNo and the next 16 to PageItemNo. Record
// 4294967301, which is 2^32 + 5, becomes PageItemNo 1 and PageNo 5. Bits above the 48th are
// dropped, which is why AppendRecord stops at 2^48 records. PageNo turns negative from record 2^31
// on.
TACRRecordID VODTempRecordIDOf(std::int64_t RecordNo) {
    const auto bits = static_cast<std::uint64_t>(RecordNo);
    TACRRecordID id;
    id.PageNo = static_cast<std::int32_t>(static_cast<std::uint32_t>(bits & 0xFFFFFFFFu));
    id.PageItemNo = static_cast<std::uint16_t>((bits >> 32) & 0xFFFFu);
    return id;
}

// Inverse of VODTempRecordIDOf. PageNo passes through an unsigned type so that a negative value
// does not spread its sign over the PageItemNo bits: PageNo -1 with PageItemNo 0 gives 4294967295.
std::int64_t VODTempRecordNoOf(const TACRRecordID& RecordID) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(RecordID.PageItemNo) << 32) |
                                     static_cast<std::uint32_t>(RecordID.PageNo));
}

// ---- Record manager ---------------------------------------------------------------------

TACRTemporaryRecordManager::TACRTemporaryRecordManager(std::int32_t RecordSize, std::int32_t WriteBufferCapacity,
                                                       std::int32_t MemoryBlockIncrement,
                                                       std::int64_t MemoryRecordLimit)
    : RecordSize(RecordSize),
      WriteBufferCapacity(std::max(WriteBufferCapacity, 1)),
      WriteBufferSize(0),
      MemoryBlockIncrement(std::max(MemoryBlockIncrement, 1)) {
    // Must come before VODTempMaxMemoryRecords, which divides by the record size.
    if (RecordSize <= 0) throw EACRException(10124, ErrorLInvalidRecordSize0);
    RecordLock.SetOwner(this);
    // Multiplied in 64 bits so that a product too large for the 32-bit WriteBufferSize is seen and
    // refused instead of wrapping.
    const std::int64_t bytes = static_cast<std::int64_t>(this->WriteBufferCapacity) * RecordSize;
    if (bytes > INT32_MAX) throw EACRException(10124, ErrorLInvalidDataSize, {bytes});
    WriteBufferSize = static_cast<std::int32_t>(bytes);
    // This number is the border between memory and spill file for every later append, read and
    // removal, so it must not change while records exist. LoadFromStream replaces it only after
    // emptying the manager.
    MaxMemoryRecords = VODTempMaxMemoryRecords(RecordSize, MemoryManager.GetFreeMemorySize(), MemoryRecordLimit);
    // The write buffer comes with the first record that goes to the spill file: a table that
    // never spills (and one loaded from a stream, before its stored sizes are checked) sizes
    // no buffer by its record size.
}

TACRTemporaryRecordManager::~TACRTemporaryRecordManager() {
    try {
        Empty(-1);
    } catch (...) {
        // A spill file that cannot be removed cleanly must not stop the manager's end.
    }
    // Empty keeps the write buffer for reuse, so it has to be released separately here.
    if (WriteBuffer != nullptr) MemoryManager.FreeAndNilMem(WriteBuffer);
}

void TACRTemporaryRecordManager::FreeMemoryBlock() {
    if (MemoryBlock == nullptr) return;
    // Wipes the whole capacity, not just the used records, since removed records leave their bytes
    // behind. MemoryBlockCapacity must still describe the block when this runs.
    if (VOD_ENCRYPTED_DB_USED && MemoryBlockCapacity > 0)
        explicit_bzero(MemoryBlock, static_cast<std::size_t>(MemoryBlockCapacity) * RecordSize);
    MemoryManager.FreeAndNilMem(MemoryBlock);
}

// Drops all records together with the block and the spill file, and ignores its argument.
// FreeMemoryBlock has to run before the capacity is zeroed, because it takes the number of bytes
// to wipe from it. The write buffer and the limits stay for the next records.
void TACRTemporaryRecordManager::Empty(std::int32_t) {
    RecordCount = 0;
    WriteBufferRecordCount = 0;
    FreeMemoryBlock();
    MemoryRecordCount = 0;
    MemoryBlockCapacity = 0;
    SpillFile.reset();
}

// Stores a record behind the last one and returns its number as the ID. RecordCount rises only at
// the end, so an exception from growing the block or writing the file leaves the count as it was.
void TACRTemporaryRecordManager::AppendRecord(const std::uint8_t* RecordBuffer, TACRRecordID& RecordID) {
    if (RecordCount >= (std::int64_t{1} << 48)) throw EACRException(10126, ErrorLInvalidRecordNo, {RecordCount});
    // True while the block has a free slot or may still grow. Once it is full at MaxMemoryRecords,
    // records go to the spill file; with a maximum of 0 that starts with the first record.
    if (MemoryRecordCount < MemoryBlockCapacity || MemoryBlockCapacity < MaxMemoryRecords) {
        if (MemoryRecordCount >= MemoryBlockCapacity) {
            // With an increment of 100 the capacity goes 100, 200, 300, 450, 675, until
            // MaxMemoryRecords cuts the last step.
            const std::int64_t step = std::max<std::int64_t>(MemoryBlockIncrement, MemoryBlockCapacity / 2);
            const std::int32_t capacity = static_cast<std::int32_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(MemoryBlockCapacity) + step, MaxMemoryRecords));
            const std::int64_t bytes = static_cast<std::int64_t>(capacity) * RecordSize;
            if (MemoryBlock == nullptr)
                MemoryBlock = static_cast<std::uint8_t*>(MemoryManager.AllocMem(bytes));
            else
                MemoryManager.ReallocMem(MemoryBlock, bytes);
            // Set only after the allocation succeeded, so the capacity never claims more than the
            // block holds.
            MemoryBlockCapacity = capacity;
        }
        // Nothing has spilled in this branch, so RecordCount equals MemoryRecordCount and gives
        // the free slot.
        std::memcpy(MemoryBlock + RecordCount * RecordSize, RecordBuffer, static_cast<std::size_t>(RecordSize));
        ++MemoryRecordCount;
    } else {
        if (!SpillFile) SpillFile = std::make_unique<TACRTempFileStream>();
        // Writes out the record left by the previous append, so the buffer is empty again and
        // holds one record at a time whatever its capacity. It must run before RecordCount rises,
        // because the file position is worked out from that count.
        SaveTempPage();
        if (WriteBuffer == nullptr) WriteBuffer = static_cast<std::uint8_t*>(MemoryManager.AllocMem(WriteBufferSize));
        std::memcpy(WriteBuffer + static_cast<std::int64_t>(WriteBufferRecordCount) * RecordSize, RecordBuffer,
                    static_cast<std::size_t>(RecordSize));
        ++WriteBufferRecordCount;
    }
    // The count before this append is the new record's number, starting from 0.
    RecordID = VODTempRecordIDOf(RecordCount);
    ++RecordCount;
}

// Same as AppendRecord, but any exception becomes false and its cause is lost. RecordID is then
// unchanged, as AppendRecord sets it after the steps that can fail.
bool TACRTemporaryRecordManager::AddRecord(std::uint8_t* RecordBuffer, TACRRecordID& RecordID, std::int32_t) {
    try {
        AppendRecord(RecordBuffer, RecordID);
        return true;
    } catch (...) {
        return false;
    }
}

// Takes back the latest append, wherever that record now is: in the block, in the write buffer or
// in the file. With a maximum of 100, removing from 100 records touches the block, and from 101
// the buffer or file. An empty manager is left alone.
void TACRTemporaryRecordManager::RemoveLastRecord() {
    if (RecordCount == 0) return;
    if (RecordCount <= MaxMemoryRecords)
        --MemoryRecordCount;
    else if (WriteBufferRecordCount > 0)
        --WriteBufferRecordCount;
    else
        // A read wrote it out meanwhile: the file must end with the last record again.
        SpillFile->SetSize(SpillOffset(RecordCount - 1));
    --RecordCount;
}

// Rearranges the records so that place i receives the old record Order[i]: records A, B, C with
// Order 2, 0, 1 become C, A, B. Returns false, changing nothing, once any record has spilled.
// Order has to name each record once; length and range are checked here. Record IDs are positions,
// so an ID obtained earlier refers to whichever record now stands there.
bool TACRTemporaryRecordManager::ReorderInMemory(const std::vector<std::int64_t>& Order) {
    if (RecordCount != MemoryRecordCount) return false;
    if (static_cast<std::int64_t>(Order.size()) != RecordCount)
        throw EACRException(10126, ErrorLInvalidRecordCountLimit, {static_cast<std::int64_t>(Order.size()), RecordCount});
    if (RecordCount == 0) return true;
    const auto size = static_cast<std::size_t>(RecordSize);
    // Sized by the full capacity, not the record count, so that MemoryBlockCapacity stays true for
    // the new block.
    auto* block = static_cast<std::uint8_t*>(
        MemoryManager.GetMem(static_cast<std::int64_t>(MemoryBlockCapacity) * RecordSize));
    for (std::size_t i = 0; i < Order.size(); ++i) {
        // The old block is untouched until all records are copied, so a bad entry only costs the
        // new block, which must be freed by hand before the throw.
        if (Order[i] < 0 || Order[i] >= RecordCount) {
            MemoryManager.FreeAndNilMem(block);
            throw EACRException(10127, ErrorLErrorRetreivingRecord);
        }
        std::memcpy(block + i * size, MemoryBlock + static_cast<std::size_t>(Order[i]) * size, size);
    }
    FreeMemoryBlock();
    MemoryBlock = block;
    return true;
}

// Writes pending records to the spill file. It returns at once when nothing is pending, so it may
// be called before a spill file exists.
void TACRTemporaryRecordManager::SaveTempPage() {
    if (WriteBufferRecordCount <= 0) return;
    if (WriteBufferRecordCount > WriteBufferCapacity)
        throw EACRException(10126, ErrorLInvalidRecordCountLimit, {WriteBufferRecordCount, WriteBufferCapacity});
    // Pending records are the last ones counted. With 105 records and 1 pending, the write starts
    // at the place of record 104.
    const std::int64_t target = SpillOffset(RecordCount - WriteBufferRecordCount);
    // Needed before each write because ReadRecord moves the same file position.
    SetStreamPosition(*SpillFile, target, 10128);
    const std::int32_t bytes = WriteBufferRecordCount * RecordSize;
    // A short write throws before the pending count is cleared, so the next call writes the same
    // records to the same place.
    if (SpillFile->Write(WriteBuffer, bytes) != bytes) throw EACRException(10125, ErrorLErrorWritingToStream);
    WriteBufferRecordCount = 0;
}

// Returns false for a number outside the table, but throws when the number is valid and its bytes
// cannot be had.
bool TACRTemporaryRecordManager::ReadRecord(std::uint8_t* Buffer, std::int64_t RecordNo) {
    if (RecordNo < 0 || RecordNo >= RecordCount) return false;
    if (RecordNo < MaxMemoryRecords) {
        if (MemoryBlock == nullptr || RecordNo >= MemoryRecordCount || Buffer == nullptr)
            throw EACRException(10127, ErrorLErrorRetreivingRecord);
        std::memcpy(Buffer, MemoryBlock + RecordNo * RecordSize, static_cast<std::size_t>(RecordSize));
        return true;
    }
    if (!SpillFile) throw EACRException(10127, ErrorLErrorRetreivingRecord);
    // The wanted record may still be waiting in the write buffer, as when it is read straight
    // after its append.
    SaveTempPage();
    const std::int64_t position = SpillOffset(RecordNo);
    SetStreamPosition(*SpillFile, position, 10129);
    const std::int32_t read = SpillFile->Read(Buffer, RecordSize);
    if (read != RecordSize)
        throw EACRException(10130, ErrorLCannotReadFromStreamPosition,
                            {position, SpillFile->Size(), RecordSize, read});
    return true;
}

// Record numbers run without gaps from 0 to RecordCount - 1, so a range check is enough.
bool TACRTemporaryRecordManager::IsRecordExists(TACRRecordID& RecordID, std::int32_t) {
    const std::int64_t n = VODTempRecordNoOf(RecordID);
    return n >= 0 && n < RecordCount;
}

// The position is exact here and counts from 1: record 0 gives 1. An ID past the end gives -1.
std::int64_t TACRTemporaryRecordManager::GetApproximateRecNo(const TACRRecordID& RecordID, std::int32_t) {
    const std::int64_t n = VODTempRecordNoOf(RecordID);
    return n < RecordCount ? n + 1 : -1;
}

// Stands before the first record, so there is no current one and grmCurrent is an error. Relies on
// GetRecordBuffer having ruled out an empty table.
TACRGetRecordResult TACRTemporaryRecordManager::GetRecordFromFirstPosition(TACRGetRecordMode Mode,
                                                                          std::int64_t& RecordNo) {
    switch (Mode) {
        case grmNext:
            RecordNo = 0;
            return grrOK;
        case grmPrior:
            return grrBOF;
        default:
            return grrError;
    }
}

// Stands behind the last record. On an empty table grmPrior would yield record -1, which
// GetRecordBuffer prevents by returning earlier.
TACRGetRecordResult TACRTemporaryRecordManager::GetRecordFromLastPosition(TACRGetRecordMode Mode,
                                                                         std::int64_t& RecordNo) {
    switch (Mode) {
        case grmNext:
            return grrEOF;
        case grmPrior:
            RecordNo = RecordCount - 1;
            return grrOK;
        default:
            return grrError;
    }
}

// Moves RecordNo only when the result is grrOK. With 5 records, grmNext from record 4 gives grrEOF
// and leaves 4 in place.
TACRGetRecordResult TACRTemporaryRecordManager::GetRecordFromAnyPosition(TACRGetRecordMode Mode,
                                                                        std::int64_t& RecordNo) {
    switch (Mode) {
        case grmCurrent:
            return RecordNo >= 0 && RecordNo < RecordCount ? grrOK : grrError;
        case grmNext:
            if (RecordNo >= RecordCount - 1) return grrEOF;
            ++RecordNo;
            return grrOK;
        case grmPrior:
            if (RecordNo <= 0) return grrBOF;
            --RecordNo;
            return grrOK;
    }
    return grrError;
}

// Moves by one step from Info's position and reads the record found there. FromFirst and FromLast
// are cleared once a step succeeds, so the next call continues from RecordID; if the step hits an
// end they stay set. An empty table gives grrEOF in every mode.
void TACRTemporaryRecordManager::GetRecordBuffer(TACRNavigationInfo& Info) {
    if (RecordCount == 0) {
        Info.GetRecordResult = grrEOF;
        return;
    }
    std::int64_t n = VODTempRecordNoOf(Info.RecordID);
    TACRGetRecordResult result;
    if (Info.FromFirst) {
        result = GetRecordFromFirstPosition(Info.GetRecordMode, n);
        if (result == grrOK) Info.FromFirst = false;
    } else if (Info.FromLast) {
        result = GetRecordFromLastPosition(Info.GetRecordMode, n);
        if (result == grrOK) Info.FromLast = false;
    } else {
        result = GetRecordFromAnyPosition(Info.GetRecordMode, n);
    }
    if (result == grrOK) {
        // Catches a number that is still out of range after the step: grmPrior from record 9 of 5
        // arrives at 8, which ReadRecord refuses.
        if (!ReadRecord(Info.RecordBuffer, n)) result = grrError;
        Info.RecordID = VODTempRecordIDOf(n);
    }
    Info.GetRecordResult = result;
}

// ---- Record manager stream --------------------------------------------------------------

void TACRTemporaryRecordManager::SaveToStream(vcl::TStream& Stream) {
    // The write buffer itself is not saved, so a pending record must reach the spill file before
    // its size is taken below.
    SaveTempPage();
    // The order and widths of these fields are the stream format, and LoadFromStream reads them in
    // the same sequence. Change both together.
    SaveDataToStream(&RecordSize, 4, Stream, 11215);
    SaveDataToStream(&RecordCount, 8, Stream, 11216);
    SaveDataToStream(&WriteBufferCapacity, 4, Stream, 11208);
    SaveDataToStream(&WriteBufferSize, 4, Stream, 11209);
    SaveDataToStream(&MemoryRecordCount, 4, Stream, 11210);
    SaveDataToStream(&MemoryBlockCapacity, 4, Stream, 11211);
    SaveDataToStream(&MaxMemoryRecords, 4, Stream, 11212);
    SaveDataToStream(&MemoryBlockIncrement, 4, Stream, 11213);
    // At most VODTempMaxMemoryRecordBytes: one item fits the stream interface's 32 bits.
    if (MemoryBlockCapacity > 0 && MemoryRecordCount > 0)
        SaveDataToStream(MemoryBlock, MemoryRecordCount * RecordSize, Stream, 11214);
    // The file counts only if records lie beyond the memory part, since it may outlive them after
    // removals. The size is written even when 0, because loading always reads it.
    const std::int64_t spillSize = MaxMemoryRecords < RecordCount && SpillFile ? SpillFile->Size() : 0;
    SaveDataToStream(&spillSize, 8, Stream, 11226);
    if (spillSize > 0) {
        // The copy leaves the destination's position where it was.
        SpillFile->SaveToStream(Stream);
        Stream.Seek(spillSize, vcl::soCurrent);
    }
}

// Replaces the contents with those of a saved stream. The header is read into locals and checked
// before Empty, so a bad header leaves the present records alone. A failure after that point
// leaves the manager empty.
void TACRTemporaryRecordManager::LoadFromStream(vcl::TStream& Stream) {
    std::int32_t recordSize = 0, writeCapacity = 0, writeSize = 0, memoryCount = 0, memoryCapacity = 0,
                 maxMemory = 0, increment = 0;
    std::int64_t recordCount = 0;
    LoadDataFromStream(&recordSize, 4, Stream, 11217);
    LoadDataFromStream(&recordCount, 8, Stream, 11218);
    LoadDataFromStream(&writeCapacity, 4, Stream, 11219);
    LoadDataFromStream(&writeSize, 4, Stream, 11220);
    LoadDataFromStream(&memoryCount, 4, Stream, 11221);
    LoadDataFromStream(&memoryCapacity, 4, Stream, 11222);
    LoadDataFromStream(&maxMemory, 4, Stream, 11223);
    LoadDataFromStream(&increment, 4, Stream, 11224);

    // The stored record size is the table's: the field definitions loaded just before fix it.
    if (recordSize != RecordSize) throw EACRException(11217, ErrorLInvalidDataSize, {recordSize});
    if (recordCount < 0 || recordCount >= (std::int64_t{1} << 48))
        throw EACRException(11218, ErrorLInvalidRecordNo, {recordCount});
    if (writeCapacity < 1 || static_cast<std::int64_t>(writeCapacity) * RecordSize > INT32_MAX)
        throw EACRException(11219, ErrorLInvalidCountMaxCount, {writeCapacity, INT32_MAX / RecordSize});
    // The check above already proved that this product fits 32 bits.
    if (writeSize != writeCapacity * RecordSize)
        throw EACRException(11220, ErrorLInvalidStreamSizeShould, {writeSize, writeCapacity * RecordSize});
    // Unlimited free memory and no limit leave only the byte ceiling, so a stream saved where more
    // memory was free still loads here.
    const std::int32_t cap = VODTempMaxMemoryRecords(RecordSize, INT64_MAX, -1);
    if (maxMemory < 0 || maxMemory > cap) throw EACRException(11223, ErrorLInvalidCountMaxCount, {maxMemory, cap});
    // Memory fills first, so the stored count can have just one value: 150 records with a maximum
    // of 100 mean 100 in memory and 50 in the spill part.
    const std::int64_t inMemory = std::min<std::int64_t>(recordCount, maxMemory);
    if (memoryCount != inMemory) throw EACRException(11221, ErrorLInvalidCountMaxCount, {memoryCount, inMemory});
    if (memoryCapacity < memoryCount || memoryCapacity > maxMemory || (memoryCapacity == 0) != (memoryCount == 0))
        throw EACRException(11222, ErrorLInvalidCountMaxCount, {memoryCapacity, maxMemory});
    if (increment < 1) throw EACRException(11224, ErrorLInvalidCountMaxCount, {increment, INT32_MAX});
    const std::int64_t memoryBytes = static_cast<std::int64_t>(memoryCount) * RecordSize;
    // Compared before allocating, so a false count cannot ask for more memory than the stream can
    // fill.
    if (memoryBytes > VODStreamBytesLeft(Stream))
        throw EACRException(11225, ErrorLInvalidStreamSizeShould, {VODStreamBytesLeft(Stream), memoryBytes});

    Empty(-1);
    try {
        // Only the records are allocated: the block grows again by the increment on the next
        // append, so a damaged capacity cannot make this allocate more than the stream holds.
        if (memoryCount > 0) {
            MemoryBlock = static_cast<std::uint8_t*>(MemoryManager.AllocMem(memoryBytes));
            // A capacity below the maximum occurs only when nothing has spilled, so the next
            // append still finds the right branch.
            MemoryBlockCapacity = memoryCount;
            LoadDataFromStream(MemoryBlock, static_cast<std::int32_t>(memoryBytes), Stream, 11225);
            MemoryRecordCount = memoryCount;
        }
        // The old buffer has the wrong size for the new capacity. The next append that spills
        // allocates another.
        if (writeCapacity != WriteBufferCapacity) {
            if (WriteBuffer != nullptr) MemoryManager.FreeAndNilMem(WriteBuffer);
            WriteBufferCapacity = writeCapacity;
            WriteBufferSize = writeSize;
        }
        MaxMemoryRecords = maxMemory;
        MemoryBlockIncrement = increment;

        std::int64_t spillSize = 0;
        LoadDataFromStream(&spillSize, 8, Stream, 11227);
        // Has to match exactly: 150 records with a maximum of 100 and 20 bytes each need 1,000
        // bytes.
        const std::int64_t expected = recordCount > maxMemory ? (recordCount - maxMemory) * RecordSize : 0;
        if (spillSize != expected || spillSize > VODStreamBytesLeft(Stream))
            throw EACRException(11227, ErrorLInvalidStreamSizeShould, {spillSize, expected});
        if (spillSize > 0) {
            SpillFile = std::make_unique<TACRTempFileStream>();
            SpillFile->LoadFromStreamWithPosition(Stream, Stream.Position(), spillSize);
            Stream.Seek(spillSize, vcl::soCurrent);
        }
    } catch (...) {
        Empty(-1);
        throw;
    }
    // Set last, so the manager counts no records until all their bytes have arrived.
    RecordCount = recordCount;
}

// ---- Database object --------------------------------------------------------------------

TACRTemporaryDatabaseData::TACRTemporaryDatabaseData() { DatabaseFileName = "TEMP"; }

// Gives a name without checking that it is free; CreateTableData asks again until one is.
std::string TACRTemporaryDatabaseData::NextCandidateName() { return GetTemporaryName(VODTemporaryTableNamePrefix); }

// Creates a table under an unused temporary name and tells the cursor that name. The lock spans
// the search and AddTableData, so no other holder of it can take the name in between.
TACRDatabaseTable* TACRTemporaryDatabaseData::CreateTableData(TACRCursor& Cursor) {
    auto table = std::make_unique<TACRTemporaryTableData>(this, VODTempWriteBufferCapacity, VODTempMemoryBlockIncrement);
    TACRDatabaseDataLock lock(*this, true);
    for (;;) {
        table->SetTableName(NextCandidateName());
        const bool taken = std::any_of(Tables.begin(), Tables.end(), [&](TACRDatabaseTable* other) {
            // Compares name checksums, not the names, so a different name with the same checksum
            // is also passed over.
            return other != nullptr && GetTableNameCRC(other->GetTableName(), true) == table->TableNameCRC;
        });
        if (!taken) break;
    }
    Cursor.TableName = table->TableName;
    AddTableData(table.get());
    // The smart pointer owns the table until it is registered, so an exception before this line
    // destroys it.
    return table.release();
}
