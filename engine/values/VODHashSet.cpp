/*
 * Keeps a set of 32-bit hashes, optionally with a payload of fixed size, in buckets chosen by bits
 * of the hash. The constructor builds a directory of 2 to the power KeySize entries; Append picks
 * an entry, searches its block for an equal item and adds the new one at the end if there is none.
 * The object owns the directory and the blocks, which the destructor frees.
 */
#include "VODHashSet.h"

#include <cstring>
#include <vector>

#include "SysUtils.h"
#include "VODConst.h"
#include "VODExcept.h"
#include "VODMemory.h"

namespace {

// A directory entry: the key word, then the address of the bucket's block.
constexpr std::int64_t EntrySize = sizeof(std::uint32_t) + sizeof(std::uint8_t*);

std::uint32_t ReadKeyWord(const std::uint8_t* entry) {
    std::uint32_t keyWord;
    std::memcpy(&keyWord, entry, sizeof keyWord);
    return keyWord;
}

// Entries are packed, 12 bytes apart with 8-byte pointers, so the address may be unaligned and is
// copied out instead of dereferenced.
std::uint8_t* ReadBlock(const std::uint8_t* entry) {
    std::uint8_t* block;
    std::memcpy(&block, entry + sizeof(std::uint32_t), sizeof block);
    return block;
}

void WriteEntry(std::uint8_t* entry, std::uint32_t keyWord, std::uint8_t* block) {
    std::memcpy(entry, &keyWord, sizeof keyWord);
    std::memcpy(entry + sizeof keyWord, &block, sizeof block);
}

}  // namespace

TACRHashArray::TACRHashArray(std::int32_t DataSize, std::int32_t BlockItems, std::int32_t KeyShift,
                             std::int32_t KeySize, TACRHashPayloadEquals PayloadEquals)
    : dataSize_(DataSize), keyShift_(KeyShift), keySize_(KeySize), payloadEquals_(std::move(PayloadEquals)) {
    // The checks precede the allocation, because a constructor that throws gets no destructor
    // call.
    if (KeySize < 1 || KeySize >= VOD_MAX_HASH_KEY_SIZE)
        throw EACRException(11662, ErrorLErrorSettingKeyInvalid, {KeySize, VOD_MAX_HASH_KEY_SIZE});
    if (DataSize < 0) throw EACRException(11665, ErrorLInvalidDataSize, {DataSize});
    if (KeyShift < 0 || KeyShift >= VOD_MAX_HASH_KEY_SIZE) throw vcl::ERangeError("Range check error");
    itemSize_ = VOD_HASH_VALUE_SIZE + static_cast<std::int64_t>(DataSize);
    blockBytes_ = static_cast<std::int64_t>(BlockItems) * itemSize_;

    const std::uint32_t buckets = 1u << KeySize;
    directory_ = static_cast<std::uint8_t*>(MemoryManager.AllocMem(static_cast<std::int64_t>(buckets) * EntrySize));
    // The top KeySize bits hold the bucket number: with KeySize 4, bucket 2 starts as 0x20000000.
    for (std::uint32_t bucket = 0; bucket < buckets; ++bucket)
        WriteEntry(directory_ + bucket * EntrySize, bucket << (32 - KeySize), nullptr);
}

TACRHashArray::~TACRHashArray() {
    const std::uint32_t buckets = 1u << keySize_;
    for (std::uint32_t bucket = 0; bucket < buckets; ++bucket) {
        std::uint8_t* block = ReadBlock(directory_ + bucket * EntrySize);
        if (block) MemoryManager.FreeAndNilMem(block);
    }
    MemoryManager.FreeAndNilMem(directory_);
}

// A custom comparison runs only when the hashes match, so payloads it would call equal still
// differ under different hashes.
bool TACRHashArray::SameItem(const std::uint8_t* Item, std::uint32_t Hash, const std::uint8_t* Payload) const {
    std::uint32_t stored;
    std::memcpy(&stored, Item, sizeof stored);
    if (stored != Hash) return false;
    if (dataSize_ == 0) return true;
    const std::uint8_t* storedPayload = Item + VOD_HASH_VALUE_SIZE;
    if (payloadEquals_) return payloadEquals_(storedPayload, Payload);
    return std::memcmp(storedPayload, Payload, static_cast<std::size_t>(dataSize_)) == 0;
}

bool TACRHashArray::Append(std::uint32_t Hash, const void* Data) {
    if (Data && dataSize_ <= 0) throw EACRException(11665, ErrorLInvalidDataSize, {dataSize_});
    // Null data with a payload size is compared and stored as zeros.
    std::vector<std::uint8_t> payload(static_cast<std::size_t>(dataSize_), 0);
    if (Data && dataSize_ > 0) std::memcpy(payload.data(), Data, payload.size());

    const std::uint32_t bucketMask = (1u << keySize_) - 1;
    const std::uint32_t countMask = 0xFFFFFFFFu >> keySize_;
    // With KeySize 4 and KeyShift 8, hash 0x1234 shifts to 0x12 and is masked to bucket 2.
    const std::uint32_t bucket = (Hash >> keyShift_) & bucketMask;
    std::uint8_t* entry = directory_ + static_cast<std::int64_t>(bucket) * EntrySize;
    const std::uint32_t keyWord = ReadKeyWord(entry);
    std::uint8_t* block = ReadBlock(entry);

    std::int64_t items = 0;
    if (!block) {
        block = static_cast<std::uint8_t*>(MemoryManager.GetMem(blockBytes_));
    } else {
        // The low bits hold the count minus one, so 0 means one item; a null block marks the empty
        // bucket.
        items = static_cast<std::int64_t>(keyWord & countMask) + 1;
        for (std::int64_t i = 0; i < items; ++i)
            if (SameItem(block + i * itemSize_, Hash, payload.data())) return false;
        // Follows the search, so a duplicate in a full bucket returns false instead of raising.
        if (items > static_cast<std::int64_t>(countMask))
            throw EACRException(11664, ErrorLInvalidCountMaxCount, {items, static_cast<std::int64_t>(countMask)});
        const std::int64_t blockSize = MemoryManager.GetMemoryBufferSize(block);
        if (blockSize < (items + 1) * itemSize_) MemoryManager.ReallocMem(block, blockSize + blockBytes_);
    }

    std::uint8_t* item = block + items * itemSize_;
    std::memcpy(item, &Hash, sizeof Hash);
    if (dataSize_ > 0) std::memcpy(item + VOD_HASH_VALUE_SIZE, payload.data(), payload.size());
    // Here items is the count before the append, which equals the new count minus one. The address
    // is written again because growing may have moved the block.
    WriteEntry(entry, (keyWord & ~countMask) | static_cast<std::uint32_t>(items), block);
    return true;
}
