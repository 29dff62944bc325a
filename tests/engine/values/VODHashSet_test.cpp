#include "VODHashSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "VODExcept.h"
#include "VODMemory.h"
#include "TestSupport.h"

using testsupport::Raised;

namespace {

TEST(HashArray, AnEqualHashIsSeenOnlyOnceAndHighBitsStillCount) {
    TACRHashArray set(0, 100, 0, 8);
    EXPECT_TRUE(set.Append(0x12345678u));
    EXPECT_FALSE(set.Append(0x12345678u));
    // Same low eight bits, so the same bucket; told apart by the rest of the hash.
    EXPECT_TRUE(set.Append(0xAB345678u));
    EXPECT_TRUE(set.Append(0x00000078u));
    EXPECT_FALSE(set.Append(0xAB345678u));
    EXPECT_FALSE(set.Append(0x00000078u));
}

TEST(HashArray, BucketsAreChosenByTheBitsFromKeyShiftUp) {
    // KeyShift 4, KeySize 2: bits 4 and 5 pick one of four buckets. Each bucket's first item
    // takes a block of its own, so a new block shows which buckets are in use.
    TACRHashArray set(0, 1, 4, 2);
    const std::int64_t before = MemoryManager.GetAllocatedSize();
    EXPECT_TRUE(set.Append(0x00));
    EXPECT_TRUE(set.Append(0x0F));  // bits below KeyShift only: still bucket 0, grows its block
    EXPECT_EQ(MemoryManager.GetAllocatedSize() - before, 8);
    EXPECT_TRUE(set.Append(0x10));
    EXPECT_TRUE(set.Append(0x20));
    EXPECT_TRUE(set.Append(0x30));
    EXPECT_EQ(MemoryManager.GetAllocatedSize() - before, 8 + 3 * 4);
    EXPECT_TRUE(set.Append(0x40));  // bit 6 lies above the bucket bits: bucket 0 again
    EXPECT_EQ(MemoryManager.GetAllocatedSize() - before, 12 + 3 * 4);
}

TEST(HashArray, BlocksGrowByBlockItemsItems) {
    struct Case {
        std::int32_t dataSize, blockItems;
        std::vector<std::int64_t> bytesAfterEachAppend;
    };
    const Case cases[] = {
        {0, 1, {4, 8, 12, 16}},
        {0, 3, {12, 12, 12, 24, 24, 24, 36}},
        {6, 2, {20, 20, 40, 40, 60}},
    };
    for (const Case& c : cases) {
        TACRHashArray set(c.dataSize, c.blockItems, 0, 1);
        const std::int64_t before = MemoryManager.GetAllocatedSize();
        std::vector<std::uint8_t> payload(static_cast<std::size_t>(c.dataSize), 0xAB);
        for (std::size_t i = 0; i < c.bytesAfterEachAppend.size(); ++i) {
            // Even hashes all fall into bucket 0.
            EXPECT_TRUE(set.Append(static_cast<std::uint32_t>(2 * i), c.dataSize > 0 ? payload.data() : nullptr));
            EXPECT_EQ(MemoryManager.GetAllocatedSize() - before, c.bytesAfterEachAppend[i])
                << "data size " << c.dataSize << ", block items " << c.blockItems << ", item " << i;
        }
    }
}

TEST(HashArray, InvalidConstructionIsRefused) {
    for (std::int32_t keySize : {0, 32, -1, 40}) {
        const auto [code, message] = Raised([&] { TACRHashArray set(0, 10, 0, keySize); });
        EXPECT_EQ(code, 11662) << keySize;
        EXPECT_NE(message.find("invalid KeySize = " + std::to_string(keySize) + ". KeySize should be >= 0 and < 32"),
                  std::string::npos)
            << message;
    }
    EXPECT_EQ(Raised([] { TACRHashArray set(-1, 10, 0, 8); }).first, 11665);
    EXPECT_THROW(TACRHashArray(0, 10, 32, 8), vcl::ERangeError);
    EXPECT_THROW(TACRHashArray(0, 10, -1, 8), vcl::ERangeError);
}

TEST(HashArray, DataForASetWithoutPayloadIsRefused) {
    TACRHashArray set(0, 10, 0, 8);
    const std::uint32_t data = 7;
    const auto [code, message] = Raised([&] { set.Append(1, &data); });
    EXPECT_EQ(code, 11665);
    EXPECT_NE(message.find("Invalid data size = 0"), std::string::npos) << message;
    EXPECT_TRUE(set.Append(1));
}

TEST(HashArray, BlockItemsBelowOneAreRefusedByTheAllocator) {
    TACRHashArray set(0, 0, 0, 8);
    EXPECT_EQ(Raised([&] { set.Append(5); }).first, 30286);
}

TEST(HashArray, EqualHashesOfDifferentRowsAreBothKept) {
    // Rows are compared by their key bytes when no comparison is given.
    TACRHashArray set(8, 4, 0, 8);
    const char first[8] = "row-one";
    const char second[8] = "row-two";
    EXPECT_TRUE(set.Append(0xDEADBEEF, first));
    EXPECT_TRUE(set.Append(0xDEADBEEF, second));
    EXPECT_FALSE(set.Append(0xDEADBEEF, first));
    EXPECT_FALSE(set.Append(0xDEADBEEF, second));
    EXPECT_TRUE(set.Append(0xDEADBEEE, first));
}

TEST(HashArray, RecordIdentifiersAreComparedThroughTheCallersRows) {
    // The payload is a row number; two numbers name the same row when the rows are equal.
    const std::vector<std::string> rows{"EDDF", "LFPG", "EDDF", "EGLL", "LFPG"};
    auto rowOf = [&](const void* data) {
        std::int32_t number;
        std::memcpy(&number, data, sizeof number);
        return rows.at(static_cast<std::size_t>(number));
    };
    TACRHashArray set(4, 2, 0, 8, [&](const void* stored, const void* added) { return rowOf(stored) == rowOf(added); });
    // A deliberately poor hash: every row collides.
    std::vector<std::int32_t> distinct;
    for (std::int32_t number = 0; number < static_cast<std::int32_t>(rows.size()); ++number)
        if (set.Append(42, &number)) distinct.push_back(number);
    EXPECT_EQ(distinct, (std::vector<std::int32_t>{0, 1, 3}));
}

TEST(HashArray, DistinctCountMatchesAnOrdinarySetOverRandomRows) {
    std::mt19937 random(1216);
    TACRHashArray set(4, 3, 0, 4);
    std::set<std::pair<std::uint32_t, std::uint32_t>> model;
    for (int i = 0; i < 5000; ++i) {
        // Few hash values and few keys, so that collisions and repeats are common.
        const std::uint32_t hash = random() % 97 * 0x01010101u;
        const std::uint32_t key = random() % 13;
        EXPECT_EQ(set.Append(hash, &key), model.insert({hash, key}).second) << i;
    }
}

TEST(HashArray, ABucketRefusesMoreItemsThanItsCountFieldHolds) {
    // KeySize 20 leaves 12 bits for the count: at most 4096 items per bucket. With a
    // payload, equal hashes can fill one bucket.
    TACRHashArray set(4, 1024, 0, 20);
    for (std::uint32_t key = 0; key < 4096; ++key) ASSERT_TRUE(set.Append(0, &key)) << key;
    const std::uint32_t extra = 4096;
    const auto [code, message] = Raised([&] { set.Append(0, &extra); });
    EXPECT_EQ(code, 11664);
    EXPECT_NE(message.find("Invalid count = 4096, max count = 4095"), std::string::npos) << message;
    const std::uint32_t present = 17;
    EXPECT_FALSE(set.Append(0, &present));
    EXPECT_EQ(Raised([&] { set.Append(1u << 20, &extra); }).first, 11664);  // bucket 0 again
    EXPECT_TRUE(set.Append(1, &extra));
}

}  // namespace
