#include "VODBitArray.h"

#include <bit>
#include <cstring>

#include "VODCompressionStreams.h"
#include "VODConst.h"
#include "VODExcept.h"
#include "VODMemory.h"

namespace {

std::int64_t ByteCount(std::int64_t bits) { return (bits + 7) / 8; }

// The bits of byte `byteIndex` that belong to an array of `bitCount` bits: all ones for a
// byte wholly inside it, the low bits only for its last, partly used byte.
std::uint8_t InsideMask(std::int64_t byteIndex, std::int32_t bitCount) {
    const std::int64_t inside = bitCount - byteIndex * 8;
    return inside >= 8 ? 0xFF : static_cast<std::uint8_t>((1u << inside) - 1);
}

void RaiseBitNo(std::int32_t nativeError, std::int32_t n, std::int32_t count) {
    throw EACRException(nativeError, ErrorLInvalidBitNoNumberOfBits, {n, count});
}

}  // namespace

TACRBitsArray::~TACRBitsArray() {
    if (buffer_) MemoryManager.FreeAndNilMem(buffer_);
}

std::int32_t TACRBitsArray::CountBits(std::int32_t Bits) const {
    std::int32_t count = 0;
    const std::int64_t bytes = ByteCount(Bits);
    for (std::int64_t i = 0; i < bytes; ++i) count += std::popcount(static_cast<std::uint8_t>(buffer_[i] & InsideMask(i, Bits)));
    return count;
}

void TACRBitsArray::SetSize(std::int32_t NewBitCount) {
    if (NewBitCount < 0) throw vcl::ERangeError("Range check error");
    if (NewBitCount == 0) {
        if (buffer_) MemoryManager.FreeAndNilMem(buffer_);
        bitCount_ = 0;
        nonZeroBitCount_ = 0;
        return;
    }
    const std::int64_t bytes = ByteCount(NewBitCount);
    if (!buffer_)
        buffer_ = static_cast<std::uint8_t*>(MemoryManager.AllocMem(bytes));
    else if (bytes != ByteCount(bitCount_))
        MemoryManager.ReallocMemAndClearTail(buffer_, bytes);
    if (NewBitCount < bitCount_) {
        nonZeroBitCount_ = CountBits(NewBitCount);
    } else if (bitCount_ % 8 != 0) {
        // Bits left over from SetAllBits or a shrink would otherwise join the array
        // uncounted.
        const std::int64_t last = bitCount_ / 8;
        buffer_[last] = static_cast<std::uint8_t>(buffer_[last] & InsideMask(last, bitCount_));
    }
    bitCount_ = NewBitCount;
}

bool TACRBitsArray::GetBit(std::int32_t N) const {
    if (N < 0 || N >= bitCount_) RaiseBitNo(10394, N, bitCount_);
    return (buffer_[N / 8] >> (N % 8)) & 1;
}

void TACRBitsArray::SetBit(std::int32_t N, bool Value) {
    if (N < 0 || N >= bitCount_) RaiseBitNo(10395, N, bitCount_);
    const std::uint8_t mask = static_cast<std::uint8_t>(1u << (N % 8));
    const bool current = (buffer_[N / 8] & mask) != 0;
    if (current == Value) return;
    if (Value) {
        buffer_[N / 8] = static_cast<std::uint8_t>(buffer_[N / 8] | mask);
        ++nonZeroBitCount_;
    } else {
        buffer_[N / 8] = static_cast<std::uint8_t>(buffer_[N / 8] & ~mask);
        --nonZeroBitCount_;
    }
}

void TACRBitsArray::SetAllBits() {
    if (buffer_) std::memset(buffer_, 0xFF, static_cast<std::size_t>(ByteCount(bitCount_)));
    nonZeroBitCount_ = bitCount_;
}

bool TACRBitsArray::Find(bool Value, std::int32_t& N) const {
    const std::uint8_t skip = Value ? 0x00 : 0xFF;
    const std::int64_t bytes = ByteCount(bitCount_);
    for (std::int64_t i = 0; i < bytes; ++i) {
        if (buffer_[i] == skip) continue;
        for (std::int64_t bit = i * 8; bit < bitCount_ && bit < i * 8 + 8; ++bit) {
            if ((((buffer_[i] >> (bit % 8)) & 1) != 0) == Value) {
                N = static_cast<std::int32_t>(bit);
                return true;
            }
        }
    }
    return false;
}

std::int32_t TACRBitsArray::GetNonZeroBitCount() const { return CountBits(bitCount_); }

std::int32_t TACRBitsArray::GetBitNoByBitPosition(std::int32_t K) const {
    if (K < 0 || K >= nonZeroBitCount_) RaiseBitNo(10428, K, nonZeroBitCount_);
    if (nonZeroBitCount_ == bitCount_) return K;
    std::int32_t counted = 0;
    for (std::int64_t i = 0;; ++i) {
        if (i * 8 >= bitCount_) RaiseBitNo(10456, K, bitCount_);
        const std::uint8_t byte = static_cast<std::uint8_t>(buffer_[i] & InsideMask(i, bitCount_));
        const std::int32_t inByte = std::popcount(byte);
        if (counted + inByte <= K) {
            counted += inByte;
            continue;
        }
        for (int bit = 0;; ++bit) {
            if (((byte >> bit) & 1) == 0) continue;
            if (counted == K) return static_cast<std::int32_t>(i * 8 + bit);
            ++counted;
        }
    }
}

std::int32_t TACRBitsArray::GetBitPositionByBitNo(std::int32_t N) const {
    if (N < 0 || N >= bitCount_) RaiseBitNo(10429, N, bitCount_);
    if (nonZeroBitCount_ == bitCount_) return N;
    const std::int32_t setUpToN = CountBits(N + 1);
    return setUpToN > 0 ? setUpToN - 1 : 0;
}

void TACRBitsArray::SaveToStream(vcl::TStream& Stream) const {
    SaveDataToStream(&bitCount_, sizeof bitCount_, Stream, 10398);
    SaveDataToStream(&nonZeroBitCount_, sizeof nonZeroBitCount_, Stream, 10427);
    if (bitCount_ <= 0) return;
    if (!buffer_) throw EACRException(10399, ErrorLNilPointerOccured);
    SaveDataToStream(buffer_, static_cast<std::int32_t>(ByteCount(bitCount_)), Stream, 10400);
}

void TACRBitsArray::LoadFromStream(vcl::TStream& Stream) {
    std::int32_t bitCount = 0;
    std::int32_t storedNonZero = 0;
    LoadDataFromStream(&bitCount, sizeof bitCount, Stream, 10401);
    LoadDataFromStream(&storedNonZero, sizeof storedNonZero, Stream, 10426);
    const std::int64_t position = Stream.Position();
    const std::int64_t size = Stream.Size();
    const std::int64_t bytes = bitCount < 0 ? -1 : ByteCount(bitCount);
    if (bytes < 0 || bytes > size - position)
        throw EACRException(10402, ErrorLCannotReadFromStreamPosition, {position, size, bytes, 0});

    TACRBitsArray loaded;
    loaded.SetSize(bitCount);
    if (bitCount > 0) LoadDataFromStream(loaded.buffer_, static_cast<std::int32_t>(bytes), Stream, 10402);
    loaded.nonZeroBitCount_ = loaded.CountBits(bitCount);

    std::swap(buffer_, loaded.buffer_);
    std::swap(bitCount_, loaded.bitCount_);
    std::swap(nonZeroBitCount_, loaded.nonZeroBitCount_);
}
