/*
 * Checks the random generators' seeding, output order, saved states, stream format and coding by
 * comparing byte sequences. Generators built from the same seed and size act as twins: if both
 * give the same bytes after an operation on one of them, that operation left its position and
 * contents intact. Each draw advances the generator, so the order of draws matters and twins must
 * be drawn in equal amounts. State text is decoded from MIME64, altered and encoded again to reach
 * particular rejection paths.
 */
#include "VODRng.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Streams.h"

namespace {

// Consumes n bytes from r, so two calls on one generator give successive parts of its sequence. n
// must not be negative, because the cast would turn it into a huge size.
std::vector<std::uint8_t> Draw(TRandom& r, int n) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n));
    r.Buffer(out.data(), n);
    return out;
}

// Re-encodes a state after changing its bytes, with a valid check word, so that only the
// generator's own consistency checks can refuse it.
std::string Resign(std::string bytes) {
    // The last four bytes are the check word and then the flag word. The checksum covers what
    // precedes both, and the flag word keeps its value.
    const std::size_t check = bytes.size() - 4;
    std::uint16_t word = static_cast<std::uint16_t>(~CRC16(0xFFFF, bytes.data(), static_cast<int>(check)));
    std::memcpy(bytes.data() + check, &word, 2);
    return StrToFormat(bytes, fmtMIME64);
}

}  // namespace

TEST(RandomLFSR, SizePicksTheLargestRowNotAboveTheRequest) {
    struct Case {
        // 100 falls back to 96 and 33 to 32, while 5000 is capped at 2032. Requests below the
        // smallest row, such as 20, 0 or -5, get 128 instead. The last index counts bytes: 128 / 8
        // - 1 = 15.
        int asked, size;
    } cases[] = {{2032, 2032}, {100, 96}, {20, 128}, {0, 128}, {-5, 128}, {5000, 2032}, {128, 128}, {33, 32}};
    for (const auto& c : cases) {
        TRandom_LFSR r("", c.asked, false, nullptr);
        EXPECT_EQ(c.size, r.Size()) << c.asked;
        EXPECT_EQ(c.size / 8 - 1, r.LastIndex()) << c.asked;
    }
    // The base generator ignores the requested size and reports 32.
    TRandom base("", 2032, false, nullptr);
    EXPECT_EQ(32, base.Size());
}

TEST(RandomLFSR, SameSeedSameSequenceAndTheClockMakesThemDiffer) {
    for (int size : {32, 128, 2032}) {
        TRandom_LFSR a("secret", size, false, nullptr), b("secret", size, false, nullptr), c("other", size, false, nullptr);
        // 300 bytes exceed the 254 bytes (2032 / 8) of the largest size, so the comparison goes
        // beyond one pass for every size.
        auto x = Draw(a, 300);
        EXPECT_EQ(x, Draw(b, 300));
        EXPECT_NE(x, Draw(c, 300));
    }
    TRandom a("secret", 32, false, nullptr), b("secret", 32, false, nullptr);
    EXPECT_EQ(Draw(a, 64), Draw(b, 64));
    // Both have the same empty seed and are created back to back, yet their output must still
    // differ.
    TRandom_LFSR t1("", 128, true, nullptr), t2("", 128, true, nullptr);
    EXPECT_NE(Draw(t1, 32), Draw(t2, 32));
}

TEST(RandomLFSR, BufferFillsFromTheLastByteBackwards) {
    TRandom_LFSR a("k", 128, false, nullptr), b("k", 128, false, nullptr);
    auto whole = Draw(a, 10);
    // The first single byte drawn from b matches whole[9] and the tenth matches whole[0]. Filling
    // in one call or byte by byte therefore uses the same sequence, only stored in reverse.
    for (int i = 9; i >= 0; --i) EXPECT_EQ(whole[static_cast<std::size_t>(i)], Draw(b, 1)[0]) << i;
    EXPECT_EQ(10, a.Count());
}

TEST(RandomGenerators, StateMovesToASecondGenerator) {
    TRandom_LFSR a("one", 2032, false, nullptr), b("two", 128, false, nullptr);
    // Moves a away from its starting position, so the state has to carry the position as well as
    // the contents.
    Draw(a, 77);
    b.SetState(a.GetState());
    // The loaded state replaces the size too: b was built with 128.
    EXPECT_EQ(2032, b.Size());
    EXPECT_EQ(Draw(a, 500), Draw(b, 500));

    TRandom c("one", 32, false, nullptr), d("two", 32, false, nullptr);
    Draw(c, 5);
    d.SetState(c.GetState());
    EXPECT_EQ(Draw(c, 40), Draw(d, 40));
    EXPECT_EQ(22u, FormatToStr(c.GetState(), fmtMIME64).size());
    EXPECT_EQ(282u, FormatToStr(a.GetState(), fmtMIME64).size());
}

TEST(RandomGenerators, DamagedOrForeignStatesAreRefusedAndChangeNothing) {
    TRandom_LFSR a("one", 128, false, nullptr), b("two", 128, false, nullptr), twin("two", 128, false, nullptr);
    const std::string bytes = FormatToStr(a.GetState(), fmtMIME64);

    std::vector<std::string> bad;
    std::string flag = bytes;
    flag.back() = 0x02;  // flag word 0x0200
    bad.push_back(StrToFormat(flag, fmtMIME64));
    std::string body = bytes;
    body[10] ^= 0x40;  // caught by the check word
    bad.push_back(StrToFormat(body, fmtMIME64));
    bad.push_back(StrToFormat(bytes.substr(0, 100), fmtMIME64));
    std::string position = bytes;
    std::int32_t outside = 99;
    // Puts 99 in the position field, beyond the last index 15 of a 128 generator. Resign then
    // makes the check word match, so the range check has to reject it.
    std::memcpy(position.data() + 6 + 256 + 8, &outside, 4);
    bad.push_back(Resign(position));
    bad.push_back("not base64 at all!");
    TRandom base("x", 32, false, nullptr);
    // Intact in itself, but written by the base class, whose state has a different layout and
    // length.
    bad.push_back(base.GetState());

    for (const auto& text : bad) {
        try {
            b.SetState(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const ERandom& e) {
            EXPECT_EQ("Invalid Random Data detected.", e.Message);
        }
    }
    // twin never saw a bad state, so equal output shows that none of the refused attempts altered
    // b, even partly.
    EXPECT_EQ(Draw(twin, 64), Draw(b, 64));
}

TEST(RandomGenerators, ProtectedStatesNeedTheirProtection) {
    // Two separate objects with the same seed, so that b's protection can undo what a's applied.
    auto* key1 = new TRandom("key", 32, false, nullptr);
    auto* key2 = new TRandom("key", 32, false, nullptr);
    TRandom_LFSR a("one", 128, false, key1), b("two", 128, false, key2), plain("two", 128, false, nullptr);
    const std::string state = a.GetState();
    // The last byte is the high half of the flag word, so a protected state carries 0x0100.
    EXPECT_EQ(0x01, static_cast<unsigned char>(FormatToStr(state, fmtMIME64).back()));
    try {
        plain.SetState(state);
        ADD_FAILURE();
    } catch (const ERandom& e) {
        EXPECT_EQ("Random Data are protected.", e.Message);
    }
    b.SetState(state);
    EXPECT_EQ(Draw(a, 64), Draw(b, 64));
}

// A positive bound gives 0 to 6 inclusive, seven values; a negative one gives -6 to 6, thirteen
// values. With 2000 draws of each, a missing value would point to a range error rather than
// chance, and the fixed seed makes the result repeatable.
TEST(RandomGenerators, IntStaysInItsRange) {
    TRandom_LFSR r("range", 128, false, nullptr);
    std::set<int> positive, symmetric;
    for (int i = 0; i < 2000; ++i) {
        int v = r.Int(6);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 6);
        positive.insert(v);
        int w = r.Int(-6);
        ASSERT_GE(w, -6);
        ASSERT_LE(w, 6);
        symmetric.insert(w);
    }
    EXPECT_EQ(7u, positive.size());
    EXPECT_EQ(13u, symmetric.size());
}

TEST(RandomGenerators, StreamFormRoundTripsAndRefusesAnotherClass) {
    TRandom_LFSR a("one", 2032, false, nullptr), b("two", 2032, false, nullptr), twin("two", 2032, false, nullptr);
    Draw(a, 3);
    vcl::TMemoryStream stream;
    a.SaveToStream(stream);
    std::string text(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size()));
    ASSERT_EQ("LFSR", text.substr(0, 4));
    EXPECT_EQ("\r\n", text.substr(8, 2));
    // The header is ten bytes: a four-letter name, four hexadecimal digits and a line break. The
    // digits give the length of everything after it, including the line breaks within the text.
    EXPECT_EQ(static_cast<std::size_t>(std::stoi(text.substr(4, 4), nullptr, 16)), text.size() - 10);
    EXPECT_EQ("\r\n", text.substr(10 + 64, 2));  // broken every 64 characters

    stream.SetPosition(0);
    b.LoadFromStream(stream);
    EXPECT_EQ(Draw(a, 100), Draw(b, 100));

    TRandom base("x", 32, false, nullptr);
    vcl::TMemoryStream other;
    base.SaveToStream(other);
    EXPECT_EQ("Random", std::string(reinterpret_cast<const char*>(other.Memory()), 6));
    other.SetPosition(0);
    TRandom_LFSR c("two", 2032, false, nullptr);
    // The name does not match, so loading stops with the silent abort exception before c is
    // changed, as the twin comparison confirms.
    EXPECT_THROW(c.LoadFromStream(other), vcl::EAbort);
    EXPECT_EQ(Draw(twin, 64), Draw(c, 64));
}

// Every cut of a saved state raises the generator's own error and leaves the generator as
// it was; only text that starts like another generator's is left alone silently.
TEST(RandomGenerators, TruncatedStreamRaisesTheGeneratorsOwnError) {
    TRandom_LFSR a("one", 128, false, nullptr);
    vcl::TMemoryStream saved;
    a.SaveToStream(saved);
    const std::string whole(reinterpret_cast<const char*>(saved.Memory()), static_cast<std::size_t>(saved.Size()));
    // Cut 0 gives an empty stream, and cuts 1 to 3 end inside the name "LFSR". These too must
    // count as damaged data, not as another generator's.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        TRandom_LFSR b("two", 128, false, nullptr), twin("two", 128, false, nullptr);
        vcl::TMemoryStream stream;
        if (cut > 0) stream.WriteBuffer(whole.data(), static_cast<std::int32_t>(cut));
        stream.SetPosition(0);
        try {
            b.LoadFromStream(stream);
            ADD_FAILURE() << "cut at " << cut << ": nothing raised";
        } catch (const ERandom& e) {
            EXPECT_EQ(std::string(sInvalidRandomStream), e.Message) << "cut at " << cut;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "cut at " << cut << ": " << e.what();
        }
        EXPECT_EQ(Draw(twin, 16), Draw(b, 16)) << "cut at " << cut;
    }
    vcl::TMemoryStream foreign;
    // Just as short as a cut header, but "R" already differs from "L", so the mismatch takes
    // precedence over the missing length.
    foreign.WriteBuffer("Ran", 3);
    foreign.SetPosition(0);
    TRandom_LFSR c("two", 128, false, nullptr);
    EXPECT_THROW(c.LoadFromStream(foreign), vcl::EAbort);
}

TEST(RandomGenerators, CodingTwiceFromTheSameSeedRestoresTheData) {
    const std::string original = "The engine's random generator as a protection.";
    std::string data = original;
    TRandom_LFSR r("pass", 128, false, nullptr);
    r.CodeBuffer(data.data(), static_cast<int>(data.size()), paEncode);
    EXPECT_NE(original, data);
    // Nothing is reseeded between the calls, so decoding works only if CodeBuffer starts from the
    // same point each time.
    r.CodeBuffer(data.data(), static_cast<int>(data.size()), paDecode);
    EXPECT_EQ(original, data);
    // paCalc runs over the buffer but must leave its bytes unchanged.
    r.CodeBuffer(data.data(), static_cast<int>(data.size()), paCalc);
    EXPECT_EQ(original, data);
}

TEST(RandomGenerators, SharedGeneratorIsOneObject) {
    EXPECT_EQ(&RND(), &RND());
    EXPECT_EQ(128, RND().Size());
}
