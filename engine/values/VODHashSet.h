// The set with which the query engine drops duplicate rows (DISTINCT, UNION): it tells
// whether a row, known by its 32-bit hash, was seen before.
//
// The hashes are spread over 2^KeySize buckets by the KeySize bits of the hash from bit
// KeyShift up. A bucket owns one block from MemoryManager holding its items in the order
// they were added, grown by BlockItems items at a time. An item is the 32-bit hash followed
// by DataSize bytes of payload. Each bucket has a directory entry: a 32-bit key word, with
// the bucket number in its top KeySize bits and, once the bucket has a block, its item count
// minus one in the low 32 - KeySize bits, then the block's address. Directory and blocks
// are accessed with memcpy (the allocator's buffers are not aligned).
//
// A 32-bit hash alone cannot tell two rows apart, so a set with a payload (a record
// identifier or the row's key) confirms every equal hash by comparing payloads: the
// caller's comparison when one is given, else the payload bytes. Only a set without
// payload takes an equal hash for an equal row.
#pragma once

#include <cstdint>
#include <functional>

#include "Classes.h"

// Whether the row behind a stored payload equals the row behind a new one; both point at
// DataSize bytes.
using TACRHashPayloadEquals = std::function<bool(const void* StoredData, const void* NewData)>;

class TACRHashArray : public vcl::TObject {
public:
    // A set of 2^KeySize empty buckets. KeySize outside 1..31 raises 11662 "Error setting
    // Key, invalid KeySize = %d. KeySize should be >= 0 and < %d"; a DataSize below 0
    // raises 11665 "Invalid data size = %d"; a KeyShift outside 0..31 raises vcl::ERangeError.
    // BlockItems below 1 is refused by the allocator on the first Append. PayloadEquals
    // (optional, only with DataSize above 0) decides whether two payloads name the same row.
    TACRHashArray(std::int32_t DataSize, std::int32_t BlockItems, std::int32_t KeyShift, std::int32_t KeySize,
                  TACRHashPayloadEquals PayloadEquals = nullptr);
    // Frees every bucket block, then the directory.
    ~TACRHashArray() override;
    TACRHashArray(const TACRHashArray&) = delete;
    TACRHashArray& operator=(const TACRHashArray&) = delete;

    // Adds Hash with DataSize bytes copied from Data (zeros when Data is null) and answers
    // true, unless an equal item is present: then false and nothing is stored. An item is
    // equal when its hash is equal and, in a set with payload, its payload names the same
    // row. Data given to a set without payload raises 11665; a bucket whose count would not
    // fit its field raises 11664 "Invalid count = %d, max count = %d". Failures of
    // MemoryManager pass through; after any failure the set is as before.
    bool Append(std::uint32_t Hash, const void* Data = nullptr);

private:
    bool SameItem(const std::uint8_t* Item, std::uint32_t Hash, const std::uint8_t* Payload) const;

    std::int32_t dataSize_;
    std::int32_t keyShift_;
    std::int32_t keySize_;
    std::int64_t itemSize_;
    std::int64_t blockBytes_;
    TACRHashPayloadEquals payloadEquals_;
    std::uint8_t* directory_ = nullptr;
};
