// How the zlib and bzip2 wrappers grow their output buffers. The expected size they are
// given often comes from stored bytes, so it is only a hint: the first buffer is at most
// kFirstStep bytes, each growth at least doubles it (so copying stays linear in the output),
// and a limit, when one is set, is never passed: the buffer ends exactly at the limit and
// a stream that would give more fails the call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

class TDecompressBudget {
public:
    static constexpr std::int64_t kFirstStep = 1 << 20;

    // Estimate: the first size wanted; Increment: the least growth; Limit: the most output
    // allowed, 0 for none (then the 32-bit range is the bound).
    TDecompressBudget(std::int64_t Estimate, std::int64_t Increment, std::int32_t Limit)
        : estimate_(Estimate),
          increment_(Increment),
          ceiling_(Limit > 0 ? Limit : std::numeric_limits<std::int32_t>::max()),
          limited_(Limit > 0) {}

    // The size of the first buffer, 1 or more.
    std::int64_t First() const { return std::max<std::int64_t>(1, std::min({estimate_, kFirstStep, ceiling_})); }
    // The size after the buffer of Size bytes is full; Size itself when it may not grow.
    std::int64_t Next(std::int64_t Size) const {
        return std::min(ceiling_, std::max(Size * 2, Size + increment_));
    }
    // True when the caller set a limit (a full buffer at the ceiling may still be the end).
    bool Limited() const { return limited_; }

private:
    std::int64_t estimate_;
    std::int64_t increment_;
    std::int64_t ceiling_;
    bool limited_;
};
