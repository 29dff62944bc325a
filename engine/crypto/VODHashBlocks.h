// Block buffering and length padding shared by the block hashes (the MD4 line and Square).
// A hash keeps one block buffer and a running byte count; the count modulo the block size
// is how many bytes of a partial block the buffer holds. Whole blocks of the caller's data
// go to the compression straight from the caller's memory, so the buffer keeps what was
// last placed in it (the Square hash mixes that in).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

// Feeds DataSize bytes at Data through Buffer (BlockSize bytes) into Transform, one whole
// block at a time, and adds them to Count. A null Data or a size of zero or less adds
// nothing.
template <class TTransform>
void VODHashBlockFeed(std::uint8_t* Buffer, int BlockSize, std::uint64_t& Count, const void* Data, int DataSize,
                      TTransform Transform) {
    if (!Data || DataSize <= 0) return;
    const std::uint8_t* p = static_cast<const std::uint8_t*>(Data);
    int left = DataSize;
    const int index = static_cast<int>(Count % static_cast<std::uint64_t>(BlockSize));
    Count += static_cast<std::uint64_t>(DataSize);
    if (index > 0) {
        const int take = std::min(BlockSize - index, left);
        std::memcpy(Buffer + index, p, static_cast<std::size_t>(take));
        p += take;
        left -= take;
        if (index + take < BlockSize) return;
        Transform(Buffer);
    }
    for (; left >= BlockSize; p += BlockSize, left -= BlockSize) Transform(p);
    if (left > 0) std::memcpy(Buffer, p, static_cast<std::size_t>(left));
}

// Closes the message: appends 0x80, zeros up to the last eight bytes of a block (taking
// one more block when those are already reached) and the 64-bit bit length of Count
// (`BigEndian`: most significant byte first), runs the last block through Transform and
// clears Buffer.
template <class TTransform>
void VODHashBlockPad(std::uint8_t* Buffer, int BlockSize, std::uint64_t Count, bool BigEndian, TTransform Transform) {
    const int lengthAt = BlockSize - 8;
    int index = static_cast<int>(Count % static_cast<std::uint64_t>(BlockSize));
    Buffer[index++] = 0x80;
    if (index > lengthAt) {
        std::memset(Buffer + index, 0, static_cast<std::size_t>(BlockSize - index));
        Transform(Buffer);
        index = 0;
    }
    std::memset(Buffer + index, 0, static_cast<std::size_t>(lengthAt - index));
    const std::uint64_t bits = Count * 8;
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t b = static_cast<std::uint8_t>(bits >> (8 * i));
        Buffer[BigEndian ? BlockSize - 1 - i : lengthAt + i] = b;
    }
    Transform(Buffer);
    std::memset(Buffer, 0, static_cast<std::size_t>(BlockSize));
}
