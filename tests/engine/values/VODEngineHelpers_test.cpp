/*
 * Checks the tick counter helpers and the temporary name generator. Differences are compared with
 * 64-bit arithmetic, while the live counter and the names are tested by bounds and by form, since
 * their exact values vary between runs. SplitName takes a generated name apart so that its number
 * and thread id can be checked separately.
 */
#include "VODEngineHelpers.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(TickCountDiff, CountsAcrossTheCountersWrap) {
    struct Case {
        std::uint32_t newer, older, elapsed;
    };
    // The first case crosses the wrap: 2 ticks from 0xFFFFFFFE to 0 and 5 more make 7. A newer
    // value one below the older counts as almost a full turn.
    for (const Case c : {Case{5, 0xFFFFFFFEu, 7}, Case{10, 3, 7}, Case{0, 0xFFFFFFFFu, 1}, Case{1234, 1234, 0},
                         Case{0xFFFFFFFFu, 0, 0xFFFFFFFFu}, Case{0, 1, 0xFFFFFFFFu}})
        EXPECT_EQ(VODGetTickCountDiff(c.newer, c.older), c.elapsed) << c.newer << " - " << c.older;

    // Any pair agrees with arithmetic modulo 2^32 done in 64 bits.
    std::mt19937 random(49);
    for (int i = 0; i < 10000; ++i) {
        const std::uint32_t newer = random(), older = random();
        // Adding 2^32 before subtracting keeps the unsigned sum from going below zero.
        const std::uint64_t expected = (std::uint64_t{newer} + (std::uint64_t{1} << 32) - older) % (std::uint64_t{1} << 32);
        ASSERT_EQ(VODGetTickCountDiff(newer, older), expected);
    }
}

TEST(TickCount, AdvancesInMilliseconds) {
    const std::uint32_t start = aaGetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::uint32_t elapsed = VODGetTickCountDiff(aaGetTickCount(), start);
    // The bound is one below the sleep time to allow for a tick lost to rounding.
    EXPECT_GE(elapsed, 19u);
    EXPECT_LT(elapsed, 60000u);
}

// Splits "<prefix><digits>-<digits>" into its two numbers; false for any other form.
bool SplitName(const std::string& name, const std::string& prefix, std::uint64_t& number, long& thread) {
    if (name.rfind(prefix, 0) != 0) return false;
    const std::string rest = name.substr(prefix.size());
    const auto dash = rest.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == rest.size()) return false;
    const std::string first = rest.substr(0, dash), second = rest.substr(dash + 1);
    auto digits = [](const std::string& s) { return s.find_first_not_of("0123456789") == std::string::npos; };
    // Ten digits are enough for 4294967295, and the limit keeps stoull within range.
    if (!digits(first) || !digits(second) || first.size() > 10) return false;
    number = std::stoull(first);
    thread = std::stol(second);
    return true;
}

TEST(TemporaryName, IsThePrefixANumberADashAndTheThreadId) {
    std::set<std::string> names;
    for (int i = 0; i < 200; ++i) {
        const std::string name = GetTemporaryName("T");
        std::uint64_t number = 0;
        long thread = 0;
        ASSERT_TRUE(SplitName(name, "T", number, thread)) << name;
        EXPECT_LE(number, 0xFFFFFFFFull) << name;
        EXPECT_EQ(thread, static_cast<long>(syscall(SYS_gettid))) << name;
        names.insert(name);
    }
    // Up to nine repeats among 200 names are tolerated, so uniqueness is not promised.
    EXPECT_GT(names.size(), 190u);

    std::string other;
    long otherThread = 0;
    std::thread([&] {
        other = GetTemporaryName("VOD");
        otherThread = static_cast<long>(syscall(SYS_gettid));
    }).join();
    // The join above has finished, so both captured values can be read without a lock.
    std::uint64_t number = 0;
    long thread = 0;
    ASSERT_TRUE(SplitName(other, "VOD", number, thread)) << other;
    EXPECT_EQ(thread, otherThread);
    EXPECT_NE(thread, static_cast<long>(syscall(SYS_gettid)));
}

}  // namespace
