// The engine's growable bitmap: the storage engines keep their page maps in it. Bit n is bit
// (n mod 8) of byte (n div 8), the least significant bit first, as everywhere in the engine.
//
// Invariants: the buffer holds ceil(BitCount / 8) bytes from MemoryManager (none while the
// array is empty), and the set-bit count always equals the number of set bits among bits 0
// to BitCount - 1. Bits of the last byte beyond BitCount may be set (SetAllBits fills whole
// bytes and a shrink leaves them); they are never read as bits of the array, and a grow
// clears them before they become part of it.
//
// Stored form (little-endian): bit count (int32), set-bit count (int32), then the
// ceil(bit count / 8) bytes of the buffer when the bit count is above 0.
#pragma once

#include <cstdint>

#include "Classes.h"
#include "Streams.h"

class TACRBitsArray : public vcl::TObject {
public:
    // An empty array without a buffer.
    TACRBitsArray() = default;
    ~TACRBitsArray() override;
    TACRBitsArray(const TACRBitsArray&) = delete;
    TACRBitsArray& operator=(const TACRBitsArray&) = delete;

    // Resizes to NewBitCount bits, keeping the bits below both sizes; new bits are clear.
    // 0 releases the buffer. A shrink counts the set bits afresh. A negative count raises
    // vcl::ERangeError; allocator failures pass through and leave the array unchanged.
    void SetSize(std::int32_t NewBitCount);

    // Bit N; N outside 0..BitCount-1 raises 10394 "Invalid bit no = %d, number of bits = %d".
    bool GetBit(std::int32_t N) const;
    // Writes bit N, keeping the set-bit count; N outside 0..BitCount-1 raises 10395.
    void SetBit(std::int32_t N, bool Value);
    // Sets every bit; the set-bit count becomes BitCount.
    void SetAllBits();

    // The lowest bit number whose bit equals Value into N, and true; false (N unchanged)
    // when there is none or the array is empty.
    bool Find(bool Value, std::int32_t& N) const;

    // The number of set bits, counted afresh over the bits of the array.
    std::int32_t GetNonZeroBitCount() const;

    // The number of the (K + 1)-th set bit. K outside 0..set-bit count - 1 raises 10428
    // (K and the set-bit count put in).
    std::int32_t GetBitNoByBitPosition(std::int32_t K) const;
    // The position of bit N among the set bits, counted from 0: the number of set bits in
    // 0..N minus one, not below 0 (an unset bit gets the position of the set bit before
    // it, or 0). N outside 0..BitCount-1 raises 10429.
    std::int32_t GetBitPositionByBitNo(std::int32_t N) const;

    // Writes the stored form; failures of the stream raise 10398 (bit count), 10427 (set-bit
    // count) and 10400 (bits).
    void SaveToStream(vcl::TStream& Stream) const;
    // Replaces the array by a stored form: the bit count (10401), the set-bit count (10426)
    // and the bits (10402). A bit count below 0 or whose bytes are more than the stream has
    // left raises 10402 before anything is allocated. The set-bit count is counted afresh
    // from the bits read, so a damaged count cannot mislead the searches. On any failure
    // the array keeps its former content.
    void LoadFromStream(vcl::TStream& Stream);

    std::int32_t BitCount() const { return bitCount_; }
    // The kept count of set bits.
    std::int32_t NonZeroBitCount() const { return nonZeroBitCount_; }

private:
    std::int32_t CountBits(std::int32_t Bits) const;

    std::uint8_t* buffer_ = nullptr;
    std::int32_t bitCount_ = 0;
    std::int32_t nonZeroBitCount_ = 0;
};
