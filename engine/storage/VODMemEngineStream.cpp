// The "ACS1" stream of an in-memory table: a 43-byte header, the table name, the object-ID
// value, then the body (sequences, fields, constraints, indexes with their pages, and the
// record part), compressed as one block when the header names an algorithm.
//
// Header: "ACS1", version (double, 4.9), record count (int64), body size before compression
// (int64, 0 when not compressed), reserved (int64, 0), compressed body size or the save's
// block size (int32), algorithm, level, name length. Record part: capacity (int32), no-gaps
// flag (1), first and last slot (int32 each), the deleted-slot bitmap, then one entry per
// live record in slot order: the record buffer, whose non-null BLOB fields hold the
// absolute position of their item in the body stream, followed by those items (block count
// int32, uncompressed size int64, stored length L int64, L bytes).
//
// A save rewrites the header at its start in every case, also after a failure, and leaves
// the stream at the end of what was written. A load that fails in the header restores the
// table's name; one that fails later destroys the table object. Every size, count, slot and
// position read is checked against the stream and the capacity before use.
#include <cstring>
#include <exception>
#include <memory>

#include "VODBaseEngineRecordBuffer.h"
#include "VODBlobStream.h"
#include "VODCompression.h"
#include "VODConst.h"
#include "VODExcept.h"
#include "VODMemEngine.h"

namespace {

// Four bytes without a terminating null, which is why it is compared with memcmp and turned into a
// string with an explicit length of 4.
constexpr char kSignature[4] = {'A', 'C', 'S', '1'};
// The bytes of a BLOB item's head: block count, uncompressed size, stored length.
constexpr std::int32_t kBLOBItemHeadSize = 20;

inline constexpr std::int32_t VODCannotCompressTableStream = 11983;
inline constexpr char ErrorLCannotCompressTableStream[] = "Cannot compress table '%s'. Algorithm = %d, Size = %d";
inline constexpr std::int32_t VODInvalidCompressedTableStream = 11984;
inline constexpr char ErrorLInvalidCompressedTableStream[] =
    "Invalid compressed table stream. Algorithm = %d, Compressed size = %d, Size = %d";

// In memory such a field holds a handle into the BLOB registry, in the stream the position of its
// item. SaveRecordToStream and LoadRecordFromStream convert between the two and must agree on
// which types count.
bool IsBlobType(TACRBaseFieldType Type) { return Type == bftBlob || Type == bftClob || Type == bftWideClob; }

template <class T>
void Put(std::uint8_t* Target, T Value) {
    // Copied bytewise because header fields are packed without alignment: the record count, for
    // instance, is an int64 at offset 12. The value keeps the byte order of the machine.
    std::memcpy(Target, &Value, sizeof(T));
}

template <class T>
T Get(const std::uint8_t* Source) {
    T value;
    std::memcpy(&value, Source, sizeof(T));
    return value;
}

// Owns a buffer that the compression dispatch allocated with malloc.
struct TMallocBuffer {
    // Stays null until a buffer is handed over. Freeing null does nothing, so a call that fails
    // before allocating needs no special case.
    void* Data = nullptr;
    ~TMallocBuffer() { std::free(Data); }
};

// Refuses a name the header cannot hold, before anything is written.
void CheckStreamTableName(const std::string& Name) {
    if (Name.empty()) throw vcl::ERangeError("Cannot save a table without a name");
    // The length is stored in one header byte, so 255 is the most it can express; a name of 256
    // characters would be recorded as length 0.
    if (Name.size() > 255) throw vcl::ERangeError("Table name '" + Name + "' is longer than 255 characters");
}

}  // namespace

// ---- Header ---------------------------------------------------------------------------

void TACRMemoryTableData::SaveTableHeader(vcl::TStream& Stream, const TACRBLOBDescriptor& Descriptor) {
    CheckStreamTableName(TableName);
    // Offsets in use: signature 0, version 4, record count 12, uncompressed size 20, block count
    // 28, block size 36, algorithm 40, level 41, name length 42. Together that is 43 bytes, and
    // LoadTableHeader reads the same offsets, so a change here must be made there too.
    std::uint8_t header[VODMemoryTableStreamHeaderSize] = {};
    std::memcpy(header, kSignature, 4);
    Put<double>(header + 4, VODMemoryTableStreamVersion);
    // Without a record manager the count is 0, which matches SaveRecordManager writing no record
    // part in that case.
    Put<std::int64_t>(header + 12, RecordManager ? RecordManager->GetRecordCount() : 0);
    Put<std::int64_t>(header + 20, Descriptor.UncompressedSize);
    Put<std::int64_t>(header + 28, Descriptor.NumBlocks);
    Put<std::int32_t>(header + 36, Descriptor.BlockSize);
    header[40] = static_cast<std::uint8_t>(Descriptor.CompressionAlgorithm);
    header[41] = Descriptor.CompressionMode;
    header[42] = static_cast<std::uint8_t>(TableName.size());
    SaveDataToStream(header, VODMemoryTableStreamHeaderSize, Stream, 10156);
    SaveDataToStream(TableName.data(), static_cast<std::int32_t>(TableName.size()), Stream, 10157);
    // A table outside a database stores 0, which LoadTableHeader passes over.
    const std::int64_t objectId = MemoryDatabase != nullptr ? MemoryDatabase->GetLastObjectId() : 0;
    SaveDataToStream(&objectId, 8, Stream, 10416);
}

void TACRMemoryTableData::LoadTableHeader(vcl::TStream& Stream, TACRBLOBDescriptor& Descriptor) {
    std::uint8_t header[VODMemoryTableStreamHeaderSize];
    LoadDataFromStream(header, VODMemoryTableStreamHeaderSize, Stream, 10160);
    if (std::memcmp(header, kSignature, 4) != 0)
        throw EACRException(10161, ErrorLInvalidSignatureShould,
                            {std::string(reinterpret_cast<const char*>(header), 4), std::string(kSignature, 4)});
    const double version = Get<double>(header + 4);
    // Written this way round so that a stored NaN is refused too.
    if (!(version <= 4.9001))
        throw EACRException(10162, ErrorLInvalidVersionNumberShould, {version, VODMemoryTableStreamVersion});
    // Three lower limits that differ in the error code they report: 1.0 gives 10443, 1.01 gives
    // 10454 and 1.02 gives 10455. Versions from 1.020001 up to 4.9001 are accepted, the upper
    // margin allowing for rounding of 4.9 as a double.
    if (version < 1.0001)
        throw EACRException(10443, ErrorLInvalidVersionNumberShould, {version, VODMemoryTableStreamVersion});
    if (version < 1.010001)
        throw EACRException(10454, ErrorLInvalidVersionNumberShould, {version, VODMemoryTableStreamVersion});
    if (version < 1.020001)
        throw EACRException(10455, ErrorLInvalidVersionNumberShould, {version, VODMemoryTableStreamVersion});
    const auto recordCount = static_cast<std::int32_t>(Get<std::int64_t>(header + 12));
    if (recordCount < 0) throw EACRException(10160, ErrorLInvalidRecordCountLimit, {recordCount, 0});
    const std::uint8_t algorithm = header[40];
    // Checked on the raw byte, before it is cast to the enumeration below and selects a
    // decompressor.
    if (algorithm > acaPPM) throw EACRException(10160, ErrorLInvalidCompressedTableStream, {algorithm, 0, 0});

    std::string name(header[42], '\0');
    if (!name.empty()) LoadDataFromStream(name.data(), static_cast<std::int32_t>(name.size()), Stream, 10163);
    // The name changes before the object ID has been read, so a failure after this point leaves
    // the new name set. LoadTableFromStream puts the old one back.
    SetTableName(name);

    std::int64_t objectId = 0;
    LoadDataFromStream(&objectId, 8, Stream, 10417);
    // Object IDs are 32-bit: a larger stored value names no object this engine could give.
    if (objectId > INT32_MAX) throw EACRException(10417, ErrorLInvalidCountMaxCount, {objectId, INT32_MAX});
    // Zero and negative values are skipped without an error, as is a table that has no database.
    if (DatabaseData != nullptr && objectId > 0) DatabaseData->ReserveObjectIds(static_cast<std::int32_t>(objectId));

    // The body begins here, after the fixed header, the name and the eight bytes of the object ID.
    Descriptor.StartPosition = Stream.Position();
    // This field has two meanings: the size of the compressed body when an algorithm is named,
    // otherwise the block size the save was given.
    Descriptor.BlockSize = Get<std::int32_t>(header + 36);
    Descriptor.NumBlocks = Get<std::int64_t>(header + 28);
    Descriptor.UncompressedSize = Get<std::int64_t>(header + 20);
    Descriptor.CompressionAlgorithm = static_cast<TACRCompressionAlgorithm>(algorithm);
    Descriptor.CompressionMode = header[41];
    RecordCountToLoad = recordCount;
}

// ---- Saving ---------------------------------------------------------------------------

void TACRMemoryTableData::SaveTableToStream(vcl::TStream& Stream, TACRCompressionAlgorithm CompressionAlgorithm,
                                            std::uint8_t CompressionLevel, std::int32_t BlockSize,
                                            bool IgnoreOpenCursors) {
    // The lock is held from here until the header has been rewritten. Failures in this first stage
    // unlock and leave at once because the header has not been written yet; later ones must first
    // pass through the header rewrite.
    Lock(true);
    std::exception_ptr failure;
    try {
        TACRTableData::SaveTableToStream(Stream, CompressionAlgorithm, CompressionLevel, BlockSize, IgnoreOpenCursors);
        // Nothing is written for a table whose name the header cannot hold.
        CheckStreamTableName(TableName);
    } catch (...) {
        Unlock();
        throw;
    }

    // The table need not start at position 0 of the stream, so the place of the header is
    // remembered for the second write.
    const std::int64_t start = Stream.Position();
    TACRBLOBDescriptor descriptor{};
    descriptor.BlockSize = BlockSize;
    descriptor.CompressionAlgorithm = CompressionAlgorithm;
    // Level 0 becomes 1, and the same value goes into the header and to the compressor.
    descriptor.CompressionMode = CompressionLevel == 0 ? 1 : CompressionLevel;
    std::unique_ptr<TACRMemoryStream> memoryBody;
    try {
        if (CompressionAlgorithm != acaNone) memoryBody = std::make_unique<TACRMemoryStream>();
        // With compression the sections collect in memory, so BLOB positions count from 0 there.
        // Without it they go straight into the target and the positions are those of the target
        // stream, so an uncompressed table with BLOB values must be loaded from the same offset at
        // which it was saved.
        vcl::TStream& body = memoryBody ? *memoryBody : Stream;
        // A provisional header that reserves the space: the uncompressed size is still 0 and the
        // block size is the caller's.
        SaveTableHeader(Stream, descriptor);
        SaveSequencesToStream(body);
        FieldManager->FormatVersion = VODMemoryTableStreamVersion;
        FieldManager->SaveToStream(body);
        // Missing managers are created so that their sections are present in the stream, because
        // the loader reads the constraint and index sections unconditionally.
        if (!ConstraintManager) ConstraintManager = std::make_unique<TACRBaseConstraintManager>(this);
        ConstraintManager->SaveToStream(body);
        if (!IndexManager) CreateIndexManager(nullptr);
        IndexManager->SaveToStream(body);
        SaveRecordManager(body);
        if (memoryBody) {
            const std::int64_t bodySize = memoryBody->Size();
            TMallocBuffer compressed;
            std::int32_t compressedSize = 0;
            // The size test comes first, so a body beyond the 32-bit range is refused before its
            // size is narrowed for the compressor.
            if (bodySize > INT32_MAX ||
                !VODInternalCompressBuffer(CompressionAlgorithm, descriptor.CompressionMode, memoryBody->Memory(),
                                           static_cast<std::int32_t>(bodySize), compressed.Data, compressedSize))
                throw EACRException(VODCannotCompressTableStream, ErrorLCannotCompressTableStream,
                                    {TableName, static_cast<std::int32_t>(CompressionAlgorithm), bodySize});
            // Until this point the descriptor has an uncompressed size of 0. If a compressed save
            // fails earlier, the rewritten header therefore names an algorithm with body size 0,
            // which LoadTableFromStream refuses.
            descriptor.BlockSize = compressedSize;
            descriptor.UncompressedSize = bodySize;
            SaveDataToStream(compressed.Data, compressedSize, Stream, 10156);
        }
    } catch (...) {
        // Kept rather than rethrown, so that the header rewrite and the unlock below still take
        // place.
        failure = std::current_exception();
    }

    // The header is written again in every case, with the sizes the body ended up with.
    try {
        memoryBody.reset();
        const std::int64_t end = Stream.Position();
        const std::int64_t reached = Stream.Seek(start, vcl::soBeginning);
        // Writing the header at any other position would overwrite unrelated bytes, so a seek that
        // lands elsewhere ends the rewrite.
        if (reached != start) throw EACRException(10155, ErrorLCannotSetStreamPosition, {start, end, reached});
        // The name is unchanged under the lock, so this header has the same length as the first
        // and does not run into the body.
        SaveTableHeader(Stream, descriptor);
        Stream.Seek(end, vcl::soBeginning);
    } catch (...) {
        // The first failure is the one reported; an error in the rewrite is passed on only when
        // the body had been saved without one.
        if (!failure) failure = std::current_exception();
    }
    Unlock();
    if (failure) std::rethrow_exception(failure);
}

void TACRMemoryTableData::SaveRecordManager(vcl::TStream& Stream) {
    // An empty table has no record part at all, not even a capacity or bitmap. LoadRecordManager
    // mirrors this by returning when the header's count is 0.
    if (!RecordManager || RecordManager->GetRecordCount() == 0) return;
    TACRMemoryRecordManager& records = Records();
    records.SaveToStream(Stream);
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(records.RecordSize));
    TACRNavigationInfo info;
    info.GetRecordMode = grmNext;
    info.FromFirst = true;
    info.RecordBuffer = scratch.data();
    // The same navigation info goes into each call, starting from the first record. The walk ends
    // at the first result other than grrOK.
    for (records.GetRecordBuffer(info); info.GetRecordResult == grrOK; records.GetRecordBuffer(info))
        SaveRecordToStream(scratch.data(), Stream);
}

void TACRMemoryTableData::SaveRecordToStream(const std::uint8_t* RecordBuffer, vcl::TStream& Stream) {
    const std::int32_t recordSize = GetRecordBufferSize();
    if (!HasBLOBFields) {
        SaveDataToStream(RecordBuffer, recordSize, Stream, 10200);
        return;
    }
    struct TItem {
        std::uint8_t Head[kBLOBItemHeadSize];
        const std::vector<std::uint8_t>* Block;
    };
    // Works on a copy, since BLOB handles are about to be replaced by stream positions and the
    // caller's buffer must keep its handles.
    std::vector<std::uint8_t> record(RecordBuffer, RecordBuffer + recordSize);
    std::vector<TItem> items;
    // Positions are computed before anything is written. With a 100-byte record at 1000 and two
    // BLOBs of 50 and 10 stored bytes, the items land at 1100 and 1100 + 20 + 50 = 1170, and the
    // next record starts at 1170 + 20 + 10 = 1200.
    std::int64_t position = Stream.Position() + recordSize;
    const TACRFieldDefs& fields = FieldManager->FieldDefs;
    for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
        const TACRFieldDef& def = *fields.GetDef(i);
        if (!IsBlobType(def.BaseFieldType) || CheckNullFlag(i, RecordBuffer)) continue;
        const std::uint32_t handle = VODGetBLOBHandle(RecordBuffer, def);
        // A field that is not null must have a registered value, so handle 0 is refused before the
        // record is written.
        if (handle == 0) throw EACRException(10196, ErrorLNilPointerOccured);
        const std::vector<std::uint8_t>& block = TACRBLOBValueRegistry::Find(handle);
        const std::int64_t stored = static_cast<std::int64_t>(block.size()) - VODBLOBValueHeadSize;
        if (stored < 0 || stored > INT32_MAX) throw EACRException(10196, ErrorLNilPointerOccured);
        TItem item{};
        std::memcpy(item.Head, block.data(), VODBLOBValueHeadSize);
        // The stored length sits at offset 12, behind the block count (4 bytes) and the
        // uncompressed size (8 bytes) copied from the block.
        Put<std::int64_t>(item.Head + 12, stored);
        // Only the address is kept, so the registry's block must not move or be released before
        // the write loop below is done.
        item.Block = &block;
        items.push_back(item);
        Put<std::int64_t>(record.data() + def.MemoryOffset, position);
        position += kBLOBItemHeadSize + stored;
    }
    SaveDataToStream(record.data(), recordSize, Stream, 10197);
    // The items must follow the record directly and in this order, because the positions already
    // written into the record assume it.
    for (const TItem& item : items) {
        SaveDataToStream(item.Head, kBLOBItemHeadSize, Stream, 10198);
        SaveDataToStream(item.Block->data() + VODBLOBValueHeadSize,
                         static_cast<std::int32_t>(item.Block->size()) - VODBLOBValueHeadSize, Stream, 10199);
    }
}

// ---- Loading --------------------------------------------------------------------------

void TACRMemoryTableData::LoadTableFromStream(TACRCursor& Cursor, vcl::TStream& Stream) {
    // Loading has two stages. Up to the decompressed body, a failure unlocks and keeps the table
    // object; from the sections onward, it deletes the table.
    Lock(true);
    const std::string oldName = Cursor.TableName;
    std::unique_ptr<TACRMemoryStream> decompressed;
    try {
        TACRTableData::LoadTableFromStream(Cursor, Stream);
        // Whatever the object held goes first, read through the definitions it was stored
        // under.
        InternalEmptyTable();
        RecordManager.reset();
        // Comes before the field manager, which is constructed with the sequence manager.
        CreateSequenceManager();
        auto fields = std::make_unique<TACRBaseFieldManager>(this, SequenceManager);
        fields->FormatVersion = VODMemoryTableStreamVersion;
        FieldManager = std::move(fields);
        IndexManager = std::make_unique<TACRBaseIndexManager>(this);
        if (!ConstraintManager) ConstraintManager = std::make_unique<TACRBaseConstraintManager>(this);

        TACRBLOBDescriptor descriptor{};
        try {
            LoadTableHeader(Stream, descriptor);
            if (descriptor.CompressionAlgorithm != acaNone) {
                const std::int32_t compressedSize = descriptor.BlockSize;
                const std::int64_t bodySize = descriptor.UncompressedSize;
                // Both sizes are checked before any memory is taken, so a damaged header cannot
                // ask for more compressed bytes than the stream still has.
                if (compressedSize <= 0 || compressedSize > VODStreamBytesLeft(Stream) || bodySize <= 0 ||
                    bodySize > INT32_MAX)
                    throw EACRException(VODInvalidCompressedTableStream, ErrorLInvalidCompressedTableStream,
                                        {static_cast<std::int32_t>(descriptor.CompressionAlgorithm), compressedSize,
                                         bodySize});
                std::vector<std::uint8_t> compressed(static_cast<std::size_t>(compressedSize));
                LoadDataFromStream(compressed.data(), compressedSize, Stream, VODInvalidCompressedTableStream);
                TMallocBuffer plain;
                std::int32_t plainSize = static_cast<std::int32_t>(bodySize);
                if (!VODInternalDecompressBuffer(descriptor.CompressionAlgorithm, compressed.data(), compressedSize,
                                                 plainSize, plain.Data) ||
                    plainSize != bodySize)
                    throw EACRException(VODInvalidCompressedTableStream, ErrorLInvalidCompressedTableStream,
                                        {static_cast<std::int32_t>(descriptor.CompressionAlgorithm), compressedSize,
                                         bodySize});
                decompressed = std::make_unique<TACRMemoryStream>();
                SaveDataToStream(plain.Data, plainSize, *decompressed, VODInvalidCompressedTableStream);
                // Reading starts at 0, the origin from which the BLOB positions were counted when
                // the body was collected in memory.
                decompressed->Seek(std::int64_t{0}, vcl::soBeginning);
            }
        } catch (...) {
            // Only the name is put back. The old rows and definitions were already dropped above.
            SetTableName(oldName);
            throw;
        }
    } catch (...) {
        Unlock();
        throw;
    }

    std::exception_ptr failure;
    try {
        vcl::TStream& body = decompressed ? *decompressed : Stream;
        // The sections carry no directory, so they must be read in exactly the order
        // SaveTableToStream writes them.
        LoadSequencesFromStream(body);
        FieldManager->LoadFromStream(body);
        ConstraintManager->LoadFromStream(body);
        IndexManager->LoadFromStream(body);
        // Worked out from the loaded definitions before any record is read, because
        // LoadRecordFromStream uses it to decide whether buffers contain positions to convert.
        HasBLOBFields = false;
        const TACRFieldDefs& fields = FieldManager->FieldDefs;
        for (std::int32_t i = 0; i < fields.GetCount(); ++i)
            if (IsBlobType(fields.GetDef(i)->BaseFieldType)) HasBLOBFields = true;
        CreateRecordManager(-2);
        LoadRecordManager(body);
    } catch (...) {
        failure = std::current_exception();
    }
    decompressed.reset();
    // Must come before DeleteTable, which destroys this object. After that call only the local
    // exception pointer may still be used.
    Unlock();
    if (failure) {
        // A partly loaded table is not left behind. No session is handed over: the
        // partners named by a damaged stream's foreign keys are not this load's to change.
        DeleteTable(nullptr, true, false);
        std::rethrow_exception(failure);
    }
}

void TACRMemoryTableData::LoadRecordManager(vcl::TStream& Stream) {
    if (RecordCountToLoad <= 0) return;
    TACRMemoryRecordManager& records = Records();
    records.RecordCountToLoad = RecordCountToLoad;
    // Reads the capacity, flag, slots and bitmap, leaving the stream at the first record entry.
    records.LoadFromStream(Stream);
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(records.RecordSize));
    std::int32_t slot = -1;
    for (std::int64_t n = 0; n < RecordCountToLoad; ++n) {
        LoadRecordFromStream(scratch.data(), Stream);
        // LoadRecordFromStream cleans up after its own failures. Once it has returned, the buffer
        // holds live handles, and if the record cannot be added nobody else would release them.
        try {
            records.AddLoadedRecord(scratch.data(), slot);
        } catch (...) {
            ReleaseStoredBLOBValues(scratch.data());
            throw;
        }
    }
}

void TACRMemoryTableData::LoadRecordFromStream(std::uint8_t* RecordBuffer, vcl::TStream& Stream) {
    const std::int32_t recordSize = GetRecordBufferSize();
    // At this point BLOB fields still hold stream positions, which the loop below replaces by
    // handles one field at a time. Since items are stored in field order, the stream ends up
    // behind the last item, where the next record begins.
    LoadDataFromStream(RecordBuffer, recordSize, Stream, 10201);
    if (!HasBLOBFields) return;
    const TACRFieldDefs& fields = FieldManager->FieldDefs;
    // Declared outside the try so that the handler can tell converted fields from unconverted
    // ones.
    std::int32_t done = 0;
    try {
        for (; done < fields.GetCount(); ++done) {
            const TACRFieldDef& def = *fields.GetDef(done);
            if (!IsBlobType(def.BaseFieldType) || CheckNullFlag(done, RecordBuffer)) continue;
            const auto position = Get<std::int64_t>(RecordBuffer + def.MemoryOffset);
            // The head size is subtracted from the stream size rather than added to the position,
            // which could overflow for a huge stored value. In a stream shorter than 20 bytes the
            // limit is negative and no position passes.
            if (position < 0 || position > Stream.Size() - kBLOBItemHeadSize)
                throw EACRException(10202, ErrorLCannotSetStreamPosition, {position, Stream.Position(), Stream.Size()});
            SetStreamPosition(Stream, position, 10202);
            std::uint8_t head[kBLOBItemHeadSize];
            LoadDataFromStream(head, kBLOBItemHeadSize, Stream, 10203);
            const auto stored = Get<std::int64_t>(head + 12);
            // The length is checked before the block is allocated. The last limit keeps length
            // plus head within 32 bits.
            if (stored < 0 || stored > VODStreamBytesLeft(Stream) || stored > INT32_MAX - VODBLOBValueHeadSize)
                throw EACRException(10204, ErrorLCannotReadFromStreamPosition,
                                    {Stream.Position(), Stream.Size(), stored, std::int64_t{0}});
            // The registry's layout is the block head followed directly by the data; the item's
            // stored length is dropped, as the vector's size carries it. SaveRecordToStream relies
            // on this layout.
            std::vector<std::uint8_t> block(static_cast<std::size_t>(stored + VODBLOBValueHeadSize));
            std::memcpy(block.data(), head, VODBLOBValueHeadSize);
            if (stored > 0)
                LoadDataFromStream(block.data() + VODBLOBValueHeadSize, static_cast<std::int32_t>(stored), Stream, 10204);
            const std::uint32_t handle = TACRBLOBValueRegistry::Register(std::move(block));
            // The whole field is cleared first, since the handle covers only 4 bytes and would
            // leave the upper half of the 8-byte position behind it.
            std::memset(RecordBuffer + def.MemoryOffset, 0, static_cast<std::size_t>(def.MemorySize));
            std::memcpy(RecordBuffer + def.MemoryOffset, &handle, 4);
            SetBLOBModified(false, RecordBuffer, def);
        }
    } catch (...) {
        // The fields before `done` hold blocks of this record; the rest still hold stream
        // positions, which must never be taken for handles.
        for (std::int32_t i = 0; i < fields.GetCount(); ++i) {
            const TACRFieldDef& def = *fields.GetDef(i);
            if (!IsBlobType(def.BaseFieldType) || CheckNullFlag(i, RecordBuffer)) continue;
            // If fields 1, 3 and 5 are BLOBs and field 3 fails, the block of field 1 is released,
            // while 3 and 5 have none to release. All three end up null, so nothing later reads a
            // stale handle or position from the buffer.
            if (i < done) TACRBLOBValueRegistry::Release(VODGetBLOBHandle(RecordBuffer, def));
            SetNullFlag(true, i, RecordBuffer);
        }
        throw;
    }
}

// ---- Reading the name only ------------------------------------------------------------

std::string VODGetSavedTableNameFromStream(vcl::TStream& Stream) {
    // Lets a caller look at the name and then load from the same place. Signature and version are
    // not examined, so a returned name does not mean that the table can be loaded.
    const std::int64_t position = Stream.Position();
    std::string name;
    try {
        std::uint8_t header[VODMemoryTableStreamHeaderSize];
        LoadDataFromStream(header, VODMemoryTableStreamHeaderSize, Stream, 11723);
        // Filled separately from the result, so a name that breaks off halfway is not returned in
        // part.
        std::string read(header[42], '\0');
        if (!read.empty()) LoadDataFromStream(read.data(), static_cast<std::int32_t>(read.size()), Stream, 11724);
        name = std::move(read);
    } catch (...) {
        // Read errors are swallowed: an empty result stands for a failed read as well as for a
        // stored name of length 0.
        name.clear();
    }
    // Runs after success and failure alike. It lies outside the try, so an exception from this
    // seek does reach the caller.
    Stream.Seek(position, vcl::soBeginning);
    return name;
}
