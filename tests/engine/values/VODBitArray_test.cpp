#include "VODBitArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <random>
#include <vector>

#include "Streams.h"
#include "TestSupport.h"
#include "VODExcept.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::NativeErrorOf;

Bytes Stored(const TACRBitsArray& bits) {
    vcl::TMemoryStream stream;
    bits.SaveToStream(stream);
    const auto* memory = static_cast<const std::uint8_t*>(stream.Memory());
    return Bytes(memory, memory + stream.Size());
}

void LoadBytes(TACRBitsArray& bits, const Bytes& bytes) {
    vcl::TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    stream.SetPosition(0);
    bits.LoadFromStream(stream);
}

Bytes Header(std::int32_t bitCount, std::int32_t setCount) {
    Bytes bytes(8);
    std::memcpy(bytes.data(), &bitCount, 4);
    std::memcpy(bytes.data() + 4, &setCount, 4);
    return bytes;
}

TEST(BitsArray, TenBitsAreStoredAsBitCountSetCountAndTwoBytes) {
    TACRBitsArray bits;
    bits.SetSize(10);
    bits.SetAllBits();
    EXPECT_EQ(bits.NonZeroBitCount(), 10);
    EXPECT_EQ(bits.GetNonZeroBitCount(), 10);
    EXPECT_EQ(bits.GetBitNoByBitPosition(3), 3);
    EXPECT_EQ(bits.GetBitPositionByBitNo(7), 7);
    // SetAllBits fills whole bytes, so the second byte is stored as 0xFF too.
    EXPECT_EQ(Stored(bits), (Bytes{10, 0, 0, 0, 10, 0, 0, 0, 0xFF, 0xFF}));
}

TEST(BitsArray, EmptyArrayIsStoredWithoutBits) {
    TACRBitsArray bits;
    EXPECT_EQ(Stored(bits), (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
    std::int32_t n = 42;
    EXPECT_FALSE(bits.Find(true, n));
    EXPECT_FALSE(bits.Find(false, n));
    EXPECT_EQ(n, 42);
}

TEST(BitsArray, SetBitsAreNumberedLeastSignificantFirstAndCountedByPosition) {
    TACRBitsArray bits;
    bits.SetSize(12);
    for (int n : {1, 4, 9}) bits.SetBit(n, true);
    EXPECT_EQ(Stored(bits), (Bytes{12, 0, 0, 0, 3, 0, 0, 0, 0x12, 0x02}));

    struct Case {
        std::int32_t k, bitNo;
    };
    for (const Case c : {Case{0, 1}, Case{1, 4}, Case{2, 9}}) EXPECT_EQ(bits.GetBitNoByBitPosition(c.k), c.bitNo) << c.k;
    EXPECT_EQ(NativeErrorOf([&] { bits.GetBitNoByBitPosition(3); }), 10428);
    EXPECT_EQ(NativeErrorOf([&] { bits.GetBitNoByBitPosition(-1); }), 10428);

    struct Position {
        std::int32_t n, position;
    };
    for (const Position p : {Position{9, 2}, Position{5, 1}, Position{0, 0}, Position{1, 0}, Position{4, 1}, Position{11, 2}})
        EXPECT_EQ(bits.GetBitPositionByBitNo(p.n), p.position) << p.n;
    EXPECT_EQ(NativeErrorOf([&] { bits.GetBitPositionByBitNo(12); }), 10429);
}

TEST(BitsArray, BitNumbersOutsideTheArrayAreRefused) {
    TACRBitsArray bits;
    bits.SetSize(8);
    for (std::int32_t n : {8, -1, 1000}) {
        EXPECT_EQ(NativeErrorOf([&] { bits.GetBit(n); }), 10394) << n;
        EXPECT_EQ(NativeErrorOf([&] { bits.SetBit(n, true); }), 10395) << n;
        EXPECT_EQ(NativeErrorOf([&] { bits.GetBitPositionByBitNo(n); }), 10429) << n;
    }
    try {
        bits.GetBit(8);
    } catch (const EACRException& e) {
        EXPECT_NE(e.Message.find("Invalid bit no = 8, number of bits = 8"), std::string::npos) << e.Message;
    }
    EXPECT_EQ(bits.NonZeroBitCount(), 0);
    EXPECT_THROW(bits.SetSize(-1), vcl::ERangeError);
}

TEST(BitsArray, ResizingToZeroAndBackGivesClearBits) {
    TACRBitsArray bits;
    bits.SetSize(16);
    bits.SetAllBits();
    bits.SetSize(0);
    EXPECT_EQ(bits.NonZeroBitCount(), 0);
    bits.SetSize(16);
    EXPECT_EQ(bits.NonZeroBitCount(), 0);
    for (int n = 0; n < 16; ++n) EXPECT_FALSE(bits.GetBit(n)) << n;
}

TEST(BitsArray, GrowingNeverRevealsBitsLeftBeyondTheOldEnd) {
    // SetAllBits fills the last byte whole, and a shrink leaves the bits it cut off; a later
    // grow must not let those bits reappear uncounted.
    TACRBitsArray filled;
    filled.SetSize(10);
    filled.SetAllBits();
    filled.SetSize(16);
    EXPECT_EQ(filled.NonZeroBitCount(), 10);
    EXPECT_EQ(filled.GetNonZeroBitCount(), 10);
    for (int n = 10; n < 16; ++n) EXPECT_FALSE(filled.GetBit(n)) << n;

    TACRBitsArray shrunk;
    shrunk.SetSize(16);
    shrunk.SetBit(12, true);
    shrunk.SetBit(3, true);
    shrunk.SetSize(10);
    EXPECT_EQ(shrunk.NonZeroBitCount(), 1);
    shrunk.SetSize(16);
    EXPECT_FALSE(shrunk.GetBit(12));
    shrunk.SetBit(12, false);
    EXPECT_EQ(shrunk.NonZeroBitCount(), 1);
    std::int32_t n = -1;
    ASSERT_TRUE(shrunk.Find(true, n));
    EXPECT_EQ(n, 3);
}

TEST(BitsArray, RandomOperationsAgreeWithAPlainBoolModel) {
    std::mt19937 random(20261216);
    TACRBitsArray bits;
    std::vector<bool> model;
    for (int step = 0; step < 4000; ++step) {
        const int action = static_cast<int>(random() % 100);
        if (action < 3) {
            const auto size = static_cast<std::int32_t>(random() % 200);
            bits.SetSize(size);
            model.resize(static_cast<std::size_t>(size), false);
        } else if (action < 4) {
            bits.SetAllBits();
            model.assign(model.size(), true);
        } else if (!model.empty()) {
            const auto n = static_cast<std::int32_t>(random() % model.size());
            const bool value = random() % 3 == 0;
            bits.SetBit(n, value);
            model[static_cast<std::size_t>(n)] = value;
        }

        std::int32_t setCount = 0;
        std::vector<std::int32_t> setBits;
        for (std::size_t i = 0; i < model.size(); ++i)
            if (model[i]) setBits.push_back(static_cast<std::int32_t>(i));
        setCount = static_cast<std::int32_t>(setBits.size());
        ASSERT_EQ(bits.BitCount(), static_cast<std::int32_t>(model.size()));
        ASSERT_EQ(bits.NonZeroBitCount(), setCount) << step;
        ASSERT_EQ(bits.GetNonZeroBitCount(), setCount) << step;
        for (bool value : {true, false}) {
            std::int32_t found = -1;
            const auto expected = std::find(model.begin(), model.end(), value);
            ASSERT_EQ(bits.Find(value, found), expected != model.end());
            if (expected != model.end()) {
                ASSERT_EQ(found, expected - model.begin());
            }
        }
        if (step % 50 == 0) {
            for (std::int32_t k = 0; k < setCount; ++k) ASSERT_EQ(bits.GetBitNoByBitPosition(k), setBits[k]);
            std::int32_t seen = 0;
            for (std::int32_t i = 0; i < bits.BitCount(); ++i) {
                if (model[static_cast<std::size_t>(i)]) ++seen;
                ASSERT_EQ(bits.GetBitPositionByBitNo(i), seen > 0 ? seen - 1 : 0);
            }
            TACRBitsArray copy;
            vcl::TMemoryStream stream;
            bits.SaveToStream(stream);
            stream.SetPosition(0);
            copy.LoadFromStream(stream);
            ASSERT_EQ(stream.Position(), stream.Size());
            ASSERT_EQ(copy.BitCount(), bits.BitCount());
            ASSERT_EQ(copy.NonZeroBitCount(), setCount);
            for (std::int32_t i = 0; i < bits.BitCount(); ++i) ASSERT_EQ(copy.GetBit(i), bits.GetBit(i));
        }
    }
}

TEST(BitsArray, StoredFormsMatchAnIndependentPythonPacking) {
    std::ifstream table(TEST_SOURCE_DIR "/ref/bitarray_forms.txt");
    ASSERT_TRUE(table) << "ref/bitarray_forms.txt is missing";
    std::string line;
    int rows = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::int32_t bitCount = 0;
        std::string listed, hex;
        fields >> bitCount >> listed >> hex;
        const Bytes expected = testsupport::FromHex(hex);
        std::vector<std::int32_t> setBits;
        if (listed != "-") {
            std::istringstream numbers(listed);
            for (std::string n; std::getline(numbers, n, ',');) setBits.push_back(std::stoi(n));
        }

        TACRBitsArray built;
        built.SetSize(bitCount);
        for (std::int32_t n : setBits) built.SetBit(n, true);
        EXPECT_EQ(Stored(built), expected) << line;

        TACRBitsArray loaded;
        LoadBytes(loaded, expected);
        EXPECT_EQ(loaded.NonZeroBitCount(), static_cast<std::int32_t>(setBits.size())) << line;
        for (std::size_t k = 0; k < setBits.size(); ++k)
            EXPECT_EQ(loaded.GetBitNoByBitPosition(static_cast<std::int32_t>(k)), setBits[k]) << line;
        ++rows;
    }
    EXPECT_EQ(rows, 48);
}

TEST(BitsArray, LoadingTakesTheBitsAndCountsThemAfresh) {
    TACRBitsArray bits;
    Bytes stored = Header(12, 7);  // a damaged set-bit count
    stored.insert(stored.end(), {0x12, 0x02});
    LoadBytes(bits, stored);
    EXPECT_EQ(bits.BitCount(), 12);
    EXPECT_EQ(bits.NonZeroBitCount(), 3);
    EXPECT_EQ(bits.GetBitNoByBitPosition(2), 9);
    EXPECT_EQ(NativeErrorOf([&] { bits.GetBitNoByBitPosition(3); }), 10428);
}

TEST(BitsArray, DamagedStreamsAreRefusedAndLeaveTheArrayAsItWas) {
    struct Case {
        const char* what;
        Bytes stored;
        std::int32_t code;
    };
    Bytes countBeyondBytes = Header(17, 0);
    countBeyondBytes.insert(countBeyondBytes.end(), {1, 2});
    Bytes hugeCount = Header(0x7FFFFFFF, 0);
    const Case cases[] = {
        {"short bit count", Bytes{5, 0}, 10401},
        {"short set-bit count", Bytes{8, 0, 0, 0, 1}, 10426},
        {"negative bit count", Header(-8, 0), 10402},
        {"bits beyond the bytes left", countBeyondBytes, 10402},
        {"huge bit count", hugeCount, 10402},
    };
    for (const Case& c : cases) {
        TACRBitsArray bits;
        bits.SetSize(9);
        bits.SetBit(8, true);
        EXPECT_EQ(NativeErrorOf([&] { LoadBytes(bits, c.stored); }), c.code) << c.what;
        EXPECT_EQ(bits.BitCount(), 9) << c.what;
        EXPECT_EQ(bits.NonZeroBitCount(), 1) << c.what;
        EXPECT_TRUE(bits.GetBit(8)) << c.what;
    }
}

TEST(BitsArray, SavingToAFullStreamNamesTheItem) {
    // A stream that takes only the first `room` bytes.
    class TLimitedStream : public vcl::TMemoryStream {
    public:
        explicit TLimitedStream(std::int64_t room) : room_(room) {}
        std::int32_t Write(const void* buffer, std::int32_t count) override {
            const auto allowed = static_cast<std::int32_t>(std::min<std::int64_t>(count, room_ - Position()));
            return allowed > 0 ? vcl::TMemoryStream::Write(buffer, allowed) : 0;
        }

    private:
        std::int64_t room_;
    };
    TACRBitsArray bits;
    bits.SetSize(20);
    for (const auto& [room, code] : {std::pair{2, 10398}, std::pair{6, 10427}, std::pair{9, 10400}}) {
        TLimitedStream stream(room);
        EXPECT_EQ(NativeErrorOf([&] { bits.SaveToStream(stream); }), code) << room;
    }
}

}  // namespace
