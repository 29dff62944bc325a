// Small helpers the engine's layers share: the millisecond tick counter, the time elapsed
// between two of its readings across the counter's wrap, and names for temporary tables,
// files and objects that are unlikely to repeat within the process.
#pragma once

#include <cstdint>
#include <string>

// The system's millisecond tick count since start; wraps to 0 after about 49.7 days.
std::uint32_t aaGetTickCount();

// Milliseconds from Older to Newer, as the counter counts: when Newer is below Older the
// counter has wrapped once in between.
std::uint32_t VODGetTickCountDiff(std::uint32_t Newer, std::uint32_t Older);

// Prefix, then the decimal form of (a random number from 0 to 2147483646 XOR the tick
// count) as an unsigned 32-bit number, then "-" and the decimal id of the calling thread.
std::string GetTemporaryName(const std::string& Prefix);
