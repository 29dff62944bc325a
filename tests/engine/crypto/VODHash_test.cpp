// The hash library against published vectors (RFC 1320/1321, FIPS 180/180-1, the RIPEMD
// authors' lists, RFC 2202) and against ref/hash_refs.txt, which ref/make_hash_refs.py made
// once from hashlib, pycryptodome, the openssl command and Crypto++. The vectors run on every
// SHA-1 path the processor offers (its SHA instructions and the portable code, CryptoPaths.h).
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CryptoPaths.h"
#include "Streams.h"
#include "TestSupport.h"
#include "VODHash.h"

namespace {

using testsupport::FromHexText;

// Uses the class object's one-call form without a chained protection, and lower-case digits
// because the vectors are written that way.
std::string Hex(THashClass cls, const std::string& data) { return cls->CalcAnsiString(data, nullptr, fmtHEXL); }

// A digest computed with `data` handed over in the given pieces.
std::string HexInPieces(THashClass cls, const std::string& data, const std::vector<int>& pieces) {
    // The object belongs to the unique_ptr alone and is in no chain, so no reference count is
    // involved.
    std::unique_ptr<THash> hash(cls->Create());
    // Init has to come before the first Calc, and Done before the digest is read, since Done adds
    // the padding.
    hash->Init();
    int at = 0;
    for (int n : pieces) {
        // The pieces must not add up to more than the data, as nothing here checks the range.
        hash->Calc(data.data() + at, n);
        at += n;
    }
    hash->Done();
    return hash->DigestStr(fmtHEXL);
}

std::uint32_t Digest32(THashClass cls, const std::string& data) {
    const std::string d = cls->CalcAnsiString(data, nullptr, fmtCOPY);
    // Starts at zero so that a two-byte checksum leaves the upper half clear. The expected numbers
    // hold for a little-endian machine, and a digest longer than four bytes would not fit.
    std::uint32_t v = 0;
    std::memcpy(&v, d.data(), d.size());
    return v;
}

const std::map<std::string, THashClass>& ClassesByReferenceName() {
    // A local static is built at the first call, so it does not depend on the initialisation order
    // of other globals. The keys are the words used in the reference lines.
    static const std::map<std::string, THashClass> map{
        {"md4", &THash_MD4::Class},           {"md5", &THash_MD5::Class},
        {"sha0", &THash_SHA::Class},          {"sha1", &THash_SHA1::Class},
        {"ripemd128", &THash_RipeMD128::Class}, {"ripemd160", &THash_RipeMD160::Class},
        {"ripemd256", &THash_RipeMD256::Class}, {"ripemd320", &THash_RipeMD320::Class},
        {"square", &THash_Square::Class}};
    return map;
}

std::vector<std::vector<std::string>> ReferenceLines() {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/ref/hash_refs.txt");
    std::vector<std::vector<std::string>> lines;
    std::string line;
    // If the references cannot be opened the loop does not run and the list stays empty; the
    // counts checked by the tests then reveal it.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string w; fields >> w;) words.push_back(w);
        // Blank lines are dropped, so a caller may read words[0] without checking.
        if (!words.empty()) lines.push_back(words);
    }
    return lines;
}

struct Published {
    THashClass cls;
    std::string input;
    const char* digest;
};

// These globals are initialised from top to bottom, and kEighty is cut from kDigits, so kDigits
// has to stay above it.
const std::string kDigits = "1234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890";
// 56 bytes, or 448 bits: with the marker byte and the eight length bytes this no longer fits into
// one 64-byte block, so padding needs a second one.
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const std::string kEighty = kDigits.substr(0, 80);
// Exactly 15625 blocks of 64 bytes, so the padding fills a block of its own after the data.
const std::string kMillionA(1000000, 'a');

}  // namespace

TEST(HashVectors, DigestsEqualThePublishedVectors) {
    cryptopaths::OnEveryPath([&] {
        const Published cases[] = {
            // RFC 1320
            {&THash_MD4::Class, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
            {&THash_MD4::Class, "a", "bde52cb31de33e46245e05fbdbd6fb24"},
            {&THash_MD4::Class, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
            {&THash_MD4::Class, "message digest", "d9130a8164549fe818874806e1c7014b"},
            {&THash_MD4::Class, "abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
            {&THash_MD4::Class, kAlnum, "043f8582f241db351ce627e153e7f0e4"},
            {&THash_MD4::Class, kEighty, "e33b4ddc9c38f2199c3e7b164fcc0536"},
            // RFC 1321
            {&THash_MD5::Class, "", "d41d8cd98f00b204e9800998ecf8427e"},
            {&THash_MD5::Class, "a", "0cc175b9c0f1b6a831c399e269772661"},
            {&THash_MD5::Class, "abc", "900150983cd24fb0d6963f7d28e17f72"},
            {&THash_MD5::Class, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
            {&THash_MD5::Class, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
            {&THash_MD5::Class, kAlnum, "d174ab98d277d9f5a5611c2c9f419d9f"},
            {&THash_MD5::Class, kEighty, "57edf4a22be3c955ac49da2e2107b67a"},
            // FIPS 180 (SHA-0) and FIPS 180-1 (SHA-1)
            {&THash_SHA::Class, "abc", "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880"},
            {&THash_SHA::Class, k448, "d2516ee1acfa5baf33dfc1c471e438449ef134c8"},
            {&THash_SHA::Class, kMillionA, "3232affa48628a26653b5aaa44541fd90d690603"},
            {&THash_SHA1::Class, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
            {&THash_SHA1::Class, k448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
            {&THash_SHA1::Class, kMillionA, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
            // The RIPEMD authors' lists
            {&THash_RipeMD128::Class, "", "cdf26213a150dc3ecb610f18f6b38b46"},
            {&THash_RipeMD128::Class, "a", "86be7afa339d0fc7cfc785e72f578d33"},
            {&THash_RipeMD128::Class, "abc", "c14a12199c66e4ba84636b0f69144c77"},
            {&THash_RipeMD128::Class, "message digest", "9e327b3d6e523062afc1132d7df9d1b8"},
            {&THash_RipeMD128::Class, "abcdefghijklmnopqrstuvwxyz", "fd2aa607f71dc8f510714922b371834e"},
            {&THash_RipeMD128::Class, k448, "a1aa0689d0fafa2ddc22e88b49133a06"},
            {&THash_RipeMD128::Class, kAlnum, "d1e959eb179c911faea4624c60c5c702"},
            {&THash_RipeMD128::Class, kEighty, "3f45ef194732c2dbb2c4a2c769795fa3"},
            {&THash_RipeMD128::Class, kMillionA, "4a7f5723f954eba1216c9d8f6320431f"},
            {&THash_RipeMD160::Class, "", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
            {&THash_RipeMD160::Class, "a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
            {&THash_RipeMD160::Class, "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
            {&THash_RipeMD160::Class, "message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
            {&THash_RipeMD160::Class, "abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
            {&THash_RipeMD160::Class, k448, "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
            {&THash_RipeMD160::Class, kAlnum, "b0e20b6e3116640286ed3a87a5713079b21f5189"},
            {&THash_RipeMD160::Class, kEighty, "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
            {&THash_RipeMD160::Class, kMillionA, "52783243c1697bdbe16d37f97f68f08325dc1528"},
            {&THash_RipeMD256::Class, "", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
            {&THash_RipeMD256::Class, "a", "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
            {&THash_RipeMD256::Class, "abc", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
            {&THash_RipeMD256::Class, "message digest",
             "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
            {&THash_RipeMD256::Class, kEighty, "06fdcc7a409548aaf91368c06a6275b553e3f099bf0ea4edfd6778df89a890dd"},
            {&THash_RipeMD320::Class, "",
             "22d65d5661536cdc75c1fdf5c6de7b41b9f27325ebc61e8557177d705a0ec880151c3a32a00899b8"},
            {&THash_RipeMD320::Class, "a",
             "ce78850638f92658a5a585097579926dda667a5716562cfcf6fbe77f63542f99b04705d6970dff5d"},
            {&THash_RipeMD320::Class, "abc",
             "de4c01b3054f8930a79d09ae738e92301e5a17085beffdc1b8d116713e74f82fa942d64cdbc4682d"},
            {&THash_RipeMD320::Class, "message digest",
             "3a8e28502ed45d422f68844f9dd316e7b98533fa3f2a91d29f84d425c88d6b4eff727df66a7c0197"},
            {&THash_RipeMD320::Class, kEighty,
             "557888af5f6d8ed62ab66945c6d2a0a47ecd5341e915eb8fea1d0524955f825dc717e4a008ab2d42"},
        };
        // EXPECT lets the loop go on after a mismatch, so one run shows all classes and inputs
        // that differ.
        for (const Published& c : cases)
            EXPECT_EQ(Hex(c.cls, c.input), c.digest) << c.cls->ClassName() << " over " << c.input.size() << " bytes";
    });
}

TEST(HashVectors, DigestsEqualTheReferencesWholeAndInPieces) {
    cryptopaths::OnEveryPath([&] {
        std::string input;
        int checked = 0;
        for (const auto& words : ReferenceLines()) {
            // An input line carries the bytes for the digest lines that follow it, up to the next
            // input line, so their order matters.
            if (words[0] == "input") {
                input = FromHexText(words[1]);
                continue;
            }
            // Plain digest lines have two words, a name and a digest. The square and HMAC lines
            // carry more and are handled by tests of their own.
            if (words.size() != 2) continue;
            // at() throws for a name that is not in the map, so an unknown kind of two-word line
            // fails the test and is not skipped.
            THashClass cls = ClassesByReferenceName().at(words[0]);
            EXPECT_EQ(Hex(cls, input), words[1]) << words[0] << " over " << input.size() << " bytes";
            // Split off one byte, so that every later block is completed in the buffer.
            if (input.size() > 1) {
                const int n = static_cast<int>(input.size());
                // The digest must equal the one from a single call: how the data is divided may
                // not matter for these classes.
                EXPECT_EQ(HexInPieces(cls, input, {1, n - 1}), words[1]) << words[0] << " in pieces";
            }
            ++checked;
        }
        // The counter is local to the lambda, so the minimum applies to each path separately and
        // an empty reference list cannot pass.
        EXPECT_GT(checked, 200);
    });
}

TEST(HashVectors, CheckedByteCountsIncludeEveryPaddingBoundary) {
    std::vector<std::size_t> sizes;
    for (const auto& words : ReferenceLines())
        if (words[0] == "input") sizes.push_back(FromHexText(words[1]).size());
    // With 64-byte blocks, 55 bytes plus the marker and the eight length bytes fill one block
    // exactly, and 56 spill into the next. 119 and 120 are the same limit one block later, while
    // 63, 64, 65 and 128 surround full blocks.
    for (std::size_t boundary : {0u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u})
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), boundary), sizes.end()) << boundary;
}

TEST(HashVectors, SHA1InstructionsAndPortableCodeGiveTheSameDigests) {
    // The skip leaves the whole test, including the SHA-0 check at its end.
    if (!THash_SHA1::HasSHAInstructions()) GTEST_SKIP() << "the processor has no SHA instructions";
    std::mt19937 rng(33);
    std::string data(4096 + 300, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    // Lengths go up by one to 300 and then by 1024: 1324, 2348, 3372 and 4396, which is the full
    // 4096 + 300. Short inputs cover the block limits, long ones several blocks in one call.
    for (int size = 0; size <= 4096 + 300; size += size < 300 ? 1 : 1024) {
        const std::string input = data.substr(0, static_cast<std::size_t>(size));
        std::string digest[2];
        for (bool instructions : {true, false}) {
            // The path object has to exist while the digest is computed, which is why it stands in
            // the loop body before the call.
            cryptopaths::Path path(instructions);
            // The bool serves as an index: 1 for the instructions, 0 for the portable code. The
            // two pieces always add up to size; for a size of 2 they are 0 and 2, so an empty
            // first piece occurs too.
            digest[instructions] = HexInPieces(&THash_SHA1::Class, input, {size / 3, size - size / 3});
        }
        // Compares the two paths with each other and needs no stored digest, so any length can be
        // tried.
        EXPECT_EQ(digest[true], digest[false]) << size << " bytes";
    }
    // SHA-0 has no such instructions: the switch leaves it on the portable code.
    cryptopaths::Path path(true);
    EXPECT_EQ(Hex(&THash_SHA::Class, "abc"), "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880");
}

TEST(SquareHash, AbcGivesTheCheckValue) {
    EXPECT_EQ(THash_Square::Class.CalcAnsiString("abc", nullptr, fmtHEX), "06F9002A0587311B04CD59833E9CC9DF");
}

TEST(SquareHash, DigestDependsOnHowTheInputIsSplitAsTheReferenceModelSays) {
    int checked = 0;
    for (const auto& words : ReferenceLines()) {
        // A square line has four words: the name, the data in hex, the comma-separated piece sizes
        // and the expected digest.
        if (words[0] != "square") continue;
        const std::string data = FromHexText(words[1]);
        std::vector<int> pieces;
        std::stringstream list(words[2]);
        // The second word list is cut at its commas, so "5,11" becomes the pieces 5 and 11.
        for (std::string n; std::getline(list, n, ',');) pieces.push_back(std::stoi(n));
        EXPECT_EQ(HexInPieces(&THash_Square::Class, data, pieces), words[3]) << words[1] << " in " << words[2];
        ++checked;
    }
    // Guards against a reference list without square lines, for which the loop would check
    // nothing.
    EXPECT_GT(checked, 20);
    // The same 16 bytes whole and as 5 + 11: whole, the block is transformed straight from
    // the caller's data while the buffer still holds zeros.
    std::string block;
    for (int i = 0; i < 16; ++i) block += static_cast<char>(i);
    // The difference is intended and pinned here: for this class the same bytes must be handed
    // over in the same pieces to get the same digest.
    EXPECT_NE(HexInPieces(&THash_Square::Class, block, {16}), HexInPieces(&THash_Square::Class, block, {5, 11}));
}

TEST(Checksums, GiveTheirCheckValues) {
    // The digest has two bytes, so Digest32 gives a value whose upper half is zero.
    EXPECT_EQ(Digest32(&THash_XOR16::Class, "abc"), 0x8822u);
    EXPECT_EQ(Digest32(&THash_XOR32::Class, "abc"), 0x00006F42u);
    EXPECT_EQ(Digest32(&THash_XOR32::Class, "abcd"), 0x000C2843u);
    EXPECT_EQ(Digest32(&THash_CRC32::Class, "abc"), 0x352441C2u);
    // This class includes the initial ones and the final inversion, so it gives the standard value
    // directly. The free function CRC32 leaves both to its caller.
    EXPECT_EQ(Digest32(&THash_CRC32::Class, "123456789"), 0xCBF43926u);
    EXPECT_EQ(Digest32(&THash_CRC16_CCITT::Class, "123456789"), 0xA69Du);
    EXPECT_EQ(Digest32(&THash_CRC16_CCITT::Class, "abc"), 0xD278u);
    // The same value as CRC16(0, ...) gives for this text, so the class and the function agree on
    // start value and bit order.
    EXPECT_EQ(Digest32(&Thash_CRC16_Standard::Class, "123456789"), 0xBB3Du);
    EXPECT_EQ(THash_XOR16::Class.DigestKeySize(), 2);
    EXPECT_EQ(THash_CRC32::Class.DigestKeySize(), 4);
}

TEST(Checksums, CRC32HashIsZlibsCrc32) {
    std::string data;
    std::uint32_t seed = 12345;
    for (int n = 0; n < 3000; ++n) {
        seed = seed * 1103515245u + 12345u;
        data += static_cast<char>(seed >> 24);
        // Checks the growing data at n = 0, 499, 998 and so on up to 2994, and at the last step.
        // As n starts at 0, the lengths are 1, 500, 999 up to 2995, and 3000.
        if (n % 499 == 0 || n == 2999) {
            // Starting from 0 lets zlib add its own inversions, which gives the standard CRC-32
            // the class is meant to match.
            const uLong expected = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
            EXPECT_EQ(Digest32(&THash_CRC32::Class, data), expected) << data.size();
        }
    }
}

TEST(HashLife, DoneDoesNotResetAndCalcContinuesFromTheFinishedState) {
    THash_MD5 hash;
    hash.Init();
    hash.Calc("abc", 3);
    hash.Done();
    const std::string first = hash.DigestStr(fmtHEXL);
    EXPECT_EQ(first, "900150983cd24fb0d6963f7d28e17f72");
    // Reading the digest does not alter the state, so it can be fetched again, also in another
    // format.
    EXPECT_EQ(hash.DigestStr(fmtHEXL), first);  // stays readable
    // A second Done without Init pads and transforms the finished state once more, so the digest
    // changes. A caller must call Init before reusing the object.
    hash.Done();
    const std::string second = hash.DigestStr(fmtHEXL);
    EXPECT_NE(second, first);
    EXPECT_NE(second, Hex(&THash_MD5::Class, "abc"));
    hash.Init();
    hash.Calc("abc", 3);
    // Neither an empty piece nor a null pointer may change the state or the length that goes into
    // the padding, so the digest below must equal the first one.
    hash.Calc("abc", 0);
    hash.Calc(nullptr, 5);
    hash.Done();
    EXPECT_EQ(hash.DigestStr(fmtHEXL), first);
}

TEST(HashLife, DigestStrWritesTheRequestedFormat) {
    THash_MD5 hash;
    hash.Init();
    hash.Calc("abc", 3);
    hash.Done();
    EXPECT_EQ(hash.DigestStr(fmtHEX), "900150983CD24FB0D6963F7D28E17F72");
    // fmtCOPY returns the 16 raw bytes, which may include zeros, so the result has to be handled
    // as a string with a length.
    EXPECT_EQ(hash.DigestStr(fmtCOPY), FromHexText("900150983cd24fb0d6963f7d28e17f72"));
    // 16 bytes are five groups of three and one left over, which gives 24 characters ending in two
    // padding signs.
    EXPECT_EQ(hash.DigestStr(fmtMIME64), "kAFQmDzST7DWlj99KOF/cg==");
}

TEST(HashLife, SelfTestPassesForEveryRegisteredClassAndFailsWithoutTheStartCheck) {
    cryptopaths::OnEveryPath([&] {
        for (const THashEntry& entry : HashList()) EXPECT_TRUE(entry.HashClass->SelfTest()) << entry.Text;
        // SelfTest has to fail when the start-up check did not pass, even though the digests
        // themselves are still right.
        InitTestIsOk = false;
        for (const THashEntry& entry : HashList()) EXPECT_FALSE(entry.HashClass->SelfTest()) << entry.Text;
        // Must be set back inside the lambda: the next path begins by expecting success. The
        // checks are EXPECT, so a failure does not jump over this line.
        InitTestIsOk = true;
    });
}

TEST(HashLife, SelfTestExpectationsAreTheReferenceDigestsOfTheTestBuffer) {
    // The test buffer is copied with a length of 32 because it is binary and a zero byte would end
    // a C string early.
    const std::string buffer(reinterpret_cast<const char*>(GetTestVector()), 32);
    std::string input;
    int checked = 0;
    for (const auto& words : ReferenceLines()) {
        if (words[0] == "input") input = FromHexText(words[1]);
        // Only the two-word digest lines below an input equal to the test buffer count. The input
        // line itself has two words as well, so it is excluded by name.
        if (input != buffer || words.size() != 2 || words[0] == "input") continue;
        THashClass cls = ClassesByReferenceName().at(words[0]);
        // TestVector points to raw bytes without a length, so the class's own digest size says how
        // many to convert.
        EXPECT_EQ(StrToFormat(cls->TestVector(), cls->DigestKeySize(), fmtHEXL), words[1]) << words[0];
        ++checked;
    }
    // One line for each two-word name in the map: MD4, MD5, SHA-0, SHA-1 and the four RIPEMD
    // sizes. Square is absent because its lines have four words.
    EXPECT_EQ(checked, 8);
}

// ---- Keyed hashes --------------------------------------------------------------------

namespace {

// A null digest means that the case has no expectation for that algorithm. It is needed where MD5
// and SHA-1 are tested with keys of different lengths.
struct HmacCase {
    std::string key;
    std::string data;
    const char* md5;
    const char* sha1;
};

// A digest of `data` under HMAC with `key`; the MAC dies with the temporary hash.
std::string Hmac(THashClass cls, const std::string& key, const std::string& data) {
    // A new MAC is made for each call and handed over to the hash, so the caller must not delete
    // it.
    return cls->CalcAnsiString(data, new TMAC_RFC2104(key), fmtHEXL);
}

}  // namespace

TEST(Hmac, EqualsTheVectorsOfRfc2202) {
    cryptopaths::OnEveryPath([&] {
        std::string key25;
        // Builds the key 01 02 up to 19 in hex, 25 bytes that are all different, so a wrong byte
        // order in the key would show.
        for (int i = 1; i <= 25; ++i) key25 += static_cast<char>(i);
        // The keys lie on both sides of the 64-byte block: those of 16, 20 and 25 bytes are padded
        // with zeros, and those of 80 bytes are hashed first and replaced by their digest, as RFC
        // 2104 prescribes.
        const HmacCase cases[] = {
            {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d", nullptr},
            {std::string(20, '\x0b'), "Hi There", nullptr, "b617318655057264e28bc0b6fb378c8ef146be00"},
            {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738",
             "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
            {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6", nullptr},
            {std::string(20, '\xaa'), std::string(50, '\xdd'), nullptr, "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
            {key25, std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79", "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
            {std::string(16, '\x0c'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c", nullptr},
            {std::string(20, '\x0c'), "Test With Truncation", nullptr, "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
            {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
             "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd", "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
            {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
             "6f630fad67cda0ee1fb1f562db3aa53e", "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        };
        for (const HmacCase& c : cases) {
            if (c.md5) {
                EXPECT_EQ(Hmac(&THash_MD5::Class, c.key, c.data), c.md5) << c.data;
            }
            if (c.sha1) {
                EXPECT_EQ(Hmac(&THash_SHA1::Class, c.key, c.data), c.sha1) << c.data;
            }
        }
    });
}

TEST(Hmac, EqualsPythonsHmacForKeysAroundThePadBlock) {
    cryptopaths::OnEveryPath([&] {
        const std::map<std::string, THashClass> classes{
            {"hmac-md5", &THash_MD5::Class}, {"hmac-sha1", &THash_SHA1::Class}, {"hmac-ripemd160", &THash_RipeMD160::Class}};
        int checked = 0;
        for (const auto& words : ReferenceLines()) {
            auto it = classes.find(words[0]);
            // Other reference lines are passed over. An HMAC under a name missing from the map
            // would be skipped too, which the exact count below brings to light.
            if (it == classes.end()) continue;
            const std::string key = FromHexText(words[1]);
            // The words are the name, the key, the data and the expected digest, with key and data
            // in hex.
            EXPECT_EQ(Hmac(it->second, key, FromHexText(words[2])), words[3]) << words[0] << " key of " << key.size();
            ++checked;
        }
        // Counted afresh for each path; adding reference lines for these names means raising the
        // number.
        EXPECT_EQ(checked, 15);
    });
}

TEST(Hmac, EmptyPasswordGivesThePlainDigest) {
    // An empty password turns the keying off completely. The result is the MD5 of abc itself and
    // not an HMAC computed with a block of zeros as its key.
    EXPECT_EQ(Hmac(&THash_MD5::Class, "", "abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Hmac, ChainedMacKeysEveryRunOfTheHashObject) {
    THash_MD5 hash(new TMAC_RFC2104("Jefe"));
    // The second round shows that finishing a run leaves the MAC usable: Init must apply the key
    // again, and nothing of the first run may remain.
    for (int run = 0; run < 2; ++run) {
        hash.Init();
        hash.Calc("what do ya want for nothing?", 28);
        hash.Done();
        EXPECT_EQ(hash.DigestStr(fmtHEXL), "750c783e6ab0b503eaa86e310a5db738");
    }
}

TEST(Mac, KeysTheChainingValueWithThePasswordDigest) {
    // TMAC XORs the raw digest of the password into the fresh chaining value.
    const std::string keyed = THash_MD5::Class.CalcAnsiString("data", new TMAC("secret"), fmtHEXL);
    THash_MD5 model;
    // Init comes first because it sets the chaining value; called after the XOR it would wipe the
    // key out.
    model.Init();
    const std::string p = THash_MD5::Class.CalcAnsiString("secret", nullptr, fmtCOPY);
    // DigestKey gives access to the chaining value itself, so XORing in place changes the state
    // from which Calc continues. The 16 bytes are the size of an MD5 digest.
    XORBuffers(model.DigestKey(), p.data(), 16, model.DigestKey());
    model.Calc("data", 4);
    model.Done();
    EXPECT_EQ(keyed, model.DigestStr(fmtHEXL));
    // Makes sure that the key had an effect: if neither side applied it, the comparison above
    // would hold as well.
    EXPECT_NE(keyed, Hex(&THash_MD5::Class, "data"));
}

TEST(Mac, ChainedCipherlikeProtectionScramblesTheFinishedDigest) {
    // Any protection but a MAC codes the finished digest with paScramble: a chained MD5
    // overwrites the first 16 bytes of a SHA-1 digest with their MD5.
    const std::string plain = THash_SHA1::Class.CalcAnsiString("abc", nullptr, fmtCOPY);
    // A SHA-1 digest has 20 bytes and MD5 gives 16, so the scrambling needs two pieces, of 16 and
    // 4 bytes.
    const std::string scrambled = THash_SHA1::Class.CalcAnsiString("abc", new THash_MD5(), fmtCOPY);
    EXPECT_EQ(scrambled.substr(0, 16), THash_MD5::Class.CalcAnsiString(plain.substr(0, 16), nullptr, fmtCOPY));
    // Only asserts that the last four bytes changed; their values are not pinned here.
    EXPECT_NE(scrambled.substr(16), plain.substr(16));
}

// ---- A hash as a protection ----------------------------------------------------------

TEST(HashProtection, EncodeXorsWithTheChainOfDigestsAndDecodeUndoesIt) {
    // 50 bytes are three full MD5 digests and two bytes more, so a short last piece is coded too.
    std::string data(50, '\0');
    for (int i = 0; i < 50; ++i) data[static_cast<std::size_t>(i)] = static_cast<char>(i * 7);
    std::string coded = data;
    THash_MD5 encoder;
    encoder.CodeBuffer(coded.data(), 50, paEncode);
    // The first key block is the MD5 of the initial chaining value.
    const std::string k1 = THash_MD5::Class.CalcAnsiString(FromHexText("0123456789abcdeffedcba9876543210"), nullptr, fmtCOPY);
    // Only the first 16 bytes are compared with a key derived independently. The later key blocks
    // are covered by the round trip below.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(static_cast<std::uint8_t>(coded[static_cast<std::size_t>(i)]),
                  static_cast<std::uint8_t>(data[static_cast<std::size_t>(i)] ^ k1[static_cast<std::size_t>(i)]));
    // A new object starts from the same initial state as the encoder, so it produces the same key
    // blocks and the XOR cancels.
    THash_MD5 decoder;
    decoder.CodeBuffer(coded.data(), 50, paDecode);
    EXPECT_EQ(coded, data);
}

TEST(HashProtection, ScrambleOverwritesEachPieceWithADigest) {
    std::string data(16, 'x');
    THash_RipeMD160 hash;
    hash.CodeBuffer(data.data(), 16, paScramble);
    // The piece is shorter than the 20-byte digest, so only the first 16 digest bytes find room.
    // The expected digest is taken over the original text, before the overwrite.
    EXPECT_EQ(data, THash_RipeMD160::Class.CalcAnsiString(std::string(16, 'x'), nullptr, fmtCOPY).substr(0, 16));
}

TEST(HashProtection, CalcActionHashesWithoutWritingAndLeavesTheDigest) {
    std::string data = "message digest";
    THash_MD4 hash;
    hash.CodeBuffer(data.data(), static_cast<int>(data.size()), paCalc);
    EXPECT_EQ(data, "message digest");
    // The buffer run has already called Init and Done, so the digest can be read at once.
    EXPECT_EQ(hash.DigestStr(fmtHEXL), "d9130a8164549fe818874806e1c7014b");
    // The result is the input abc in hex and not its digest; the digest has to be read from the
    // object.
    EXPECT_EQ(hash.CodeAnsiString("abc", paCalc, fmtHEX), "616263");
}

TEST(HashProtection, ActionsOutsideTheSetLeaveTheBuffer) {
    std::string data = "unchanged";
    THash_MD5 hash;
    hash.Actions.Exclude(paScramble);
    // An excluded action raises no error. The call returns with the data as it was, so a caller
    // does not learn that nothing was coded.
    hash.CodeBuffer(data.data(), static_cast<int>(data.size()), paScramble);
    EXPECT_EQ(data, "unchanged");
}

TEST(HashProtection, ChecksumWithoutDigestBytesCodesNothing) {
    std::string data = "abc";
    // The base checksum has a digest of zero bytes. Coding in steps of the digest size would never
    // advance, so both actions have to stop before such a loop.
    TChecksum checksum;
    checksum.CodeBuffer(data.data(), 3, paEncode);
    checksum.CodeBuffer(data.data(), 3, paScramble);
    EXPECT_EQ(data, "abc");
}

// ---- Streams and files ---------------------------------------------------------------

TEST(HashStreams, StreamIsHashedWholeOrFromItsPositionWithProgress) {
    std::string data(10000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
    vcl::TMemoryStream stream;
    stream.WriteBuffer(data.data(), static_cast<int>(data.size()));
    std::vector<std::pair<int, int>> calls;
    Progress = [&](TProtection*, int current, int maximal) { calls.push_back({current, maximal}); };
    // A size of -1 rewinds: the position is at the end after writing, yet the digest covers all
    // 10000 bytes.
    EXPECT_EQ(THash_SHA1::Class.CalcStream(&stream, -1, nullptr, fmtHEXL), Hex(&THash_SHA1::Class, data));
    // Cleared here because the lambda refers to the local vector, and because the later calls
    // should not add to the recorded list.
    Progress = nullptr;
    // The pieces are 4096, 4096 and 1808 bytes, with a closing {0, 0} report.
    const std::vector<std::pair<int, int>> expected{{0, 10000}, {4096, 10000}, {8192, 10000}, {10000, 10000}, {0, 0}};
    EXPECT_EQ(calls, expected);

    stream.SetPosition(100);
    // A positive size starts at the current position, so bytes 100 to 149 are hashed.
    EXPECT_EQ(THash_SHA1::Class.CalcStream(&stream, 50, nullptr, fmtHEXL), Hex(&THash_SHA1::Class, data.substr(100, 50)));
    // A missing stream counts as empty input and gives the digest of zero bytes, not an error or
    // an empty text.
    EXPECT_EQ(THash_SHA1::Class.CalcStream(nullptr, 10, nullptr, fmtHEXL), Hex(&THash_SHA1::Class, ""));
    // A stream that ends early ends the hash there.
    stream.SetPosition(9990);
    // Ten bytes remain of the 500 requested, and the digest equals that of those ten.
    EXPECT_EQ(THash_SHA1::Class.CalcStream(&stream, 500, nullptr, fmtHEXL), Hex(&THash_SHA1::Class, data.substr(9990)));
}

TEST(HashStreams, FileIsHashedWhole) {
    // mkstemp writes the generated name into this array, so it must be writable. It also creates
    // the file, which avoids a clash with another process.
    char path[] = "/tmp/vodhash_test_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string data = "message digest";
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
    EXPECT_EQ(THash_MD5::Class.CalcFile(path, nullptr, fmtHEXL), "f96b697d7cb7938d525a2f31aaf161d0");
    // Removed before the last check on purpose: the same path now names a missing file and has to
    // raise the open error.
    std::remove(path);
    EXPECT_THROW(THash_MD5::Class.CalcFile(path, nullptr, fmtHEXL), vcl::EFOpenError);
}

// ---- Registry ------------------------------------------------------------------------

TEST(HashRegistry, StartsWithTheFourteenClassesInOrder) {
    // An entry's text is its name, an equals sign and its group. The order is part of the check,
    // since other tests address entries by index.
    const std::vector<std::string> expected{
        "Message Digest 4=Hash",        "Message Digest 5=Hash",        "Secure Hash Algorithm=Hash",
        "Secure Hash Algorithm 1=Hash", "Ripe Message Digest 128=Hash", "Ripe Message Digest 160=Hash",
        "Ripe Message Digest 256=Hash", "Ripe Message Digest 320=Hash", "Square=Hash",
        "XOR-16=Checksum",              "XOR-32=Checksum",              "CRC-16 CCITT=Checksum",
        "CRC-16 Standard=Checksum",     "CRC-32=Checksum"};
    std::vector<std::string> texts;
    for (const THashEntry& entry : HashList()) texts.push_back(entry.Text);
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(HashList()[12].HashClass, &Thash_CRC16_Standard::Class);
    // HashNames follows the same order as HashList but gives the name without the group.
    EXPECT_EQ(HashNames()[12], std::make_pair(std::string("CRC-16 Standard"), &Thash_CRC16_Standard::Class));
    // The lower-case h belongs to the class name itself, and the comparison respects letter case.
    EXPECT_STREQ(Thash_CRC16_Standard::Class.ClassName(), "Thash_CRC16_Standard");
}

TEST(HashRegistry, GetHashClassMatchesShortClassNamesThenEntryNames) {
    // Letter case does not matter, and a class is found by short name, full class name or entry
    // name. CRC16_CCITT finds nothing while THash_CRC16_CCITT does, so leaving out the prefix does
    // not work for a name with a second underscore.
    const std::pair<const char*, THashClass> cases[] = {
        {"MD5", &THash_MD5::Class},
        {"md5", &THash_MD5::Class},
        {"THash_MD5", &THash_MD5::Class},
        {"Message Digest 5", &THash_MD5::Class},
        {"message digest 5", &THash_MD5::Class},
        {"CRC16_CCITT", nullptr},
        {"THash_CRC16_CCITT", &THash_CRC16_CCITT::Class},
        {"Thash_CRC16_Standard", &Thash_CRC16_Standard::Class},
        {"RipeMD256", &THash_RipeMD256::Class},
        {"CRC-32", &THash_CRC32::Class},
        {"Whirlpool", nullptr},
        {"", nullptr},
    };
    for (const auto& [name, cls] : cases) EXPECT_EQ(GetHashClass(name), cls) << name;
}

TEST(HashRegistry, GetHashNameGivesTheEntryNameOrTheShortClassName) {
    EXPECT_EQ(GetHashName(&THash_SHA1::Class), "Secure Hash Algorithm 1");
    // TChecksum is not registered, so there is no entry name to return. Its class name has no
    // underscore and comes back whole, with the T.
    EXPECT_EQ(GetHashName(&TChecksum::Class), "TChecksum");
    EXPECT_EQ(GetHashName(nullptr), "");
}

TEST(HashRegistry, RegisteringAgainReplacesTheEntryInPlace) {
    EXPECT_FALSE(RegisterHash(nullptr, "x", "y"));
    // A blank name is replaced by one made from the class, here MD5. The class is already
    // registered, so its entry at index 1 is changed and none is added.
    EXPECT_TRUE(RegisterHash(&THash_MD5::Class, "  ", "Digest"));
    EXPECT_EQ(HashList()[1].Text, "MD5=Digest");
    EXPECT_EQ(HashList().size(), 14u);
    // Blanks around the name are trimmed. This also restores the original entry, which other tests
    // expect in the shared registry.
    EXPECT_TRUE(RegisterHash(&THash_MD5::Class, " Message Digest 5 ", "Hash"));
    EXPECT_EQ(HashList()[1].Text, "Message Digest 5=Hash");

    // A class not yet in the list goes to the end. The name made from TChecksum drops the T here,
    // unlike the result of GetHashName.
    EXPECT_TRUE(RegisterHash(&TChecksum::Class, "", "Checksum"));
    EXPECT_EQ(HashList().back().Text, "Checksum=Checksum");
    EXPECT_TRUE(UnregisterHash(&TChecksum::Class));
    // The entry is already gone, so the second call reports false and removes nothing else.
    EXPECT_FALSE(UnregisterHash(&TChecksum::Class));
    EXPECT_EQ(HashList().size(), 14u);
}

TEST(HashRegistry, DefaultHashClassFallsBackToRipeMD256) {
    EXPECT_EQ(DefaultHashClass(), &THash_RipeMD256::Class);
    SetDefaultHashClass(&THash_SHA1::Class);
    EXPECT_EQ(DefaultHashClass(), &THash_SHA1::Class);
    // A null class does not leave the default unset but selects RipeMD256 again, which also undoes
    // this test's change to the global.
    SetDefaultHashClass(nullptr);
    EXPECT_EQ(DefaultHashClass(), &THash_RipeMD256::Class);
}

TEST(HashRegistry, ClassesKeepTheirLineage) {
    // The relations follow the library's class records, not the kinship of the algorithms, so
    // SHA-1 counts as a RipeMD160 and CRC-32 as an XOR32.
    EXPECT_TRUE(THash_SHA1::Class.InheritsFrom(&THash_RipeMD160::Class));
    EXPECT_TRUE(THash_CRC32::Class.InheritsFrom(&THash_XOR32::Class));
    EXPECT_FALSE(THash_Square::Class.InheritsFrom(&THash_MD4::Class));
    EXPECT_TRUE(TMAC_RFC2104::Class.InheritsFrom(&TProtection::Class));
    THash_RipeMD320 hash;
    // The question is put to an object this time: its class record is followed upwards until MD4
    // is found.
    EXPECT_TRUE(IsObject(&hash, &THash_MD4::Class));
    EXPECT_EQ(hash.DigestKeySize(), 40);
}
