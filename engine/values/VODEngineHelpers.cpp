#include "VODEngineHelpers.h"

#include <random>
#include <sys/syscall.h>
#include <unistd.h>

#include "Ticks.h"

std::uint32_t aaGetTickCount() { return os::GetTickCount(); }

std::uint32_t VODGetTickCountDiff(std::uint32_t Newer, std::uint32_t Older) {
    if (Newer >= Older) return Newer - Older;
    return (0xFFFFFFFFu - Older) + 1u + Newer;
}

std::string GetTemporaryName(const std::string& Prefix) {
    // One generator per thread, seeded from the system, so threads need no lock and two
    // processes started in the same millisecond still draw different numbers.
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::uint32_t> draw(0, 2147483646u);
    const std::uint32_t number = draw(generator) ^ aaGetTickCount();
    const auto threadId = static_cast<long>(syscall(SYS_gettid));
    return Prefix + std::to_string(number) + "-" + std::to_string(threadId);
}
