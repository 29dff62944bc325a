// The block cipher family: published vectors (FIPS 197 for AES, the NIST and Schneier
// tables for DES and Blowfish, the Square authors' vector, the Twofish paper's vectors
// through the test switch for the published subkeys), Square and Twofish against Crypto++
// (ref/cipher_cryptopp_ref.cpp), key padding and cutting, and the DES variants. AES's vectors
// run on every path the processor offers (CryptoPaths.h).
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CryptoPaths.h"
#include "TestSupport.h"
#include "VODCipher.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::FromHex;
using testsupport::ToHex;

// The raw block function: keyed with a given vector so that nothing else is encrypted.
std::unique_ptr<TCipher> Raw(TCipherClass cls, const Bytes& key) {
    std::unique_ptr<TCipher> c(cls->Create());
    const Bytes iv(static_cast<std::size_t>(cls->BlockSize()), 0);
    // The zero vector has no effect on the results, since Encode and Decode work on one bare
    // block. Passing none would make Init encrypt a default vector first.
    c->Init(key.data(), static_cast<int>(key.size()), iv.data());
    return c;
}

// Returns the ciphertext as hexadecimal and checks on a copy that Decode leads back to the
// plaintext, so each vector that goes through here tests both directions. The plaintext must be
// exactly one block of the class long.
std::string EncodeBlock(TCipherClass cls, const Bytes& key, const Bytes& plain) {
    auto c = Raw(cls, key);
    Bytes block = plain;
    c->Encode(block.data());
    Bytes back = block;
    c->Decode(back.data());
    EXPECT_EQ(back, plain) << cls->ClassName() << " Decode undoes Encode";
    return ToHex(block);
}

// Restores the published-subkeys switch however a test ends.
struct PublishedTwofish {
    PublishedTwofish() { TCipher_Twofish::PublishedSubkeys = true; }
    // The destructor writes false instead of a saved value, so a second object inside the life of
    // a first would end the first one's effect early.
    ~PublishedTwofish() { TCipher_Twofish::PublishedSubkeys = false; }
};

}  // namespace

TEST(CipherFamily, PublishedVectors) {
    // The path is set before the lambda runs, and EncodeBlock creates and keys a fresh object for
    // every row, so each AES key is set up under the path being tested.
    cryptopaths::OnEveryPath([&] {
        const struct {
            TCipherClass cls;
            const char* key;
            const char* plain;
            const char* cipher;
        } cases[] = {
            // FIPS 197, appendix C.
            {&TCipher_Rijndael::Class, "000102030405060708090A0B0C0D0E0F", "00112233445566778899AABBCCDDEEFF",
             "69C4E0D86A7B0430D8CDB78070B4C55A"},
            {&TCipher_Rijndael::Class, "000102030405060708090A0B0C0D0E0F1011121314151617",
             "00112233445566778899AABBCCDDEEFF", "DDA97CA4864CDFE06EAF70A0EC0D7191"},
            {&TCipher_Rijndael::Class, "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
             "00112233445566778899AABBCCDDEEFF", "8EA2B7CA516745BFEAFC49904B496089"},
            // DES: the textbook example, FIPS 81 and the NIST variable-plaintext table.
            {&TCipher_1DES::Class, "133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
            {&TCipher_1DES::Class, "0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
            {&TCipher_1DES::Class, "0101010101010101", "95F8A5E5DD31D900", "8000000000000000"},
            {&TCipher_1DES::Class, "0000000000000000", "0000000000000000", "8CA64DE9C1B123A7"},
            {&TCipher_1DES::Class, "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "7359B2163E4EDC58"},
            {&TCipher_1DES::Class, "3000000000000000", "1000000000000001", "958E6E627A05557B"},
            // Blowfish: Schneier's vectors.
            {&TCipher_Blowfish::Class, "0000000000000000", "0000000000000000", "4EF997456198DD78"},
            {&TCipher_Blowfish::Class, "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
            {&TCipher_Blowfish::Class, "3000000000000000", "1000000000000001", "7D856F9A613063F2"},
            {&TCipher_Blowfish::Class, "1111111111111111", "1111111111111111", "2466DD878B963C9D"},
            {&TCipher_Blowfish::Class, "FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
            {&TCipher_Blowfish::Class, "F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
            {&TCipher_Blowfish::Class, "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210",
             "05044B62FA52D080"},
            // Square: the authors' reference vector.
            {&TCipher_Square::Class, "000102030405060708090A0B0C0D0E0F", "000102030405060708090A0B0C0D0E0F",
             "7C3491D94994E70F0EC2E7A5CCB5A14F"},
        };
        // The length of the key text decides the key size: 32, 48 and 64 digits give AES keys of
        // 16, 24 and 32 bytes, and the Blowfish row "F0" is a key of a single byte.
        for (const auto& tc : cases)
            EXPECT_EQ(EncodeBlock(tc.cls, FromHex(tc.key), FromHex(tc.plain)), tc.cipher) << tc.cls->ClassName() << " " << tc.key;
    });
}

TEST(CipherFamily, TwofishMeetsThePublishedVectorsOnlyWithThePublishedSubkeys) {
    const struct {
        const char* key;
        const char* cipher;
    } cases[] = {
        {"00000000000000000000000000000000", "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
        {"0123456789ABCDEFFEDCBA98765432100011223344556677", "CFD1D2E5A9BE9CDF501F13B892BD2248"},
        {"0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF", "37527BE0052334B89F0CFCCAE87CFA20"},
    };
    const Bytes zero(16, 0);
    {
        // The inner block ends the switch before the second loop. Were it still on there, the same
        // keys would give the published ciphertexts again and the inequality checks would fail.
        PublishedTwofish published;
        for (const auto& tc : cases) EXPECT_EQ(EncodeBlock(&TCipher_Twofish::Class, FromHex(tc.key), zero), tc.cipher);
        EXPECT_FALSE(TCipher_Twofish::Class.SelfTest()) << "the known answer belongs to the engine's subkeys";
    }
    // EncodeBlock still checks the round trip here, so the engine's own subkeys are shown to
    // decode what they encode, besides giving different ciphertexts.
    for (const auto& tc : cases) EXPECT_NE(EncodeBlock(&TCipher_Twofish::Class, FromHex(tc.key), zero), tc.cipher);
    EXPECT_TRUE(TCipher_Twofish::Class.SelfTest());
}

TEST(CipherFamily, SquareAndPublishedTwofishMatchCryptopp) {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/ref/cipher_cryptopp.txt");
    // The switch must be on before the first row is keyed, because the Twofish rows come from a
    // library that uses the published subkeys. It belongs to Twofish and leaves Square alone.
    PublishedTwofish published;
    int rows = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string name, key, plain, cipher;
        // Lines with fewer than four fields, such as blank ones, are passed over. Fields end at
        // white space, so a registry name containing spaces could not stand in this table.
        if (!(f >> name >> key >> plain >> cipher)) continue;
        EXPECT_EQ(EncodeBlock(GetCipherClass(name), FromHex(key), FromHex(plain)), cipher) << name << " " << key;
        ++rows;
    }
    // The exact count makes the test fail when the table is not found or is cut short; the loop
    // alone would then pass without comparing anything.
    EXPECT_EQ(rows, 20);
}

TEST(CipherFamily, ContextsOfTheFamilyTable) {
    const struct {
        TCipherClass cls;
        int block, key, user;
        const TClassInfo* parent;
    } cases[] = {
        {&TCipher_Blowfish::Class, 8, 56, 4168, &TCipher::Class},
        {&TCipher_Twofish::Class, 16, 32, 4256, &TCipher::Class},
        {&TCipher_Square::Class, 16, 16, 288, &TCipher::Class},
        {&TCipher_Rijndael::Class, 16, 32, 480, &TCipher::Class},
        {&TCipher_1DES::Class, 8, 8, 256, &TCipher::Class},
        {&TCipher_2DES::Class, 8, 16, 512, &TCipher_1DES::Class},
        {&TCipher_3DES::Class, 8, 24, 768, &TCipher_1DES::Class},
        {&TCipher_2DDES::Class, 16, 16, 512, &TCipher_2DES::Class},
        {&TCipher_3DDES::Class, 16, 24, 768, &TCipher_3DES::Class},
        {&TCipher_3TDES::Class, 24, 24, 768, &TCipher_3DES::Class},
    };
    for (const auto& tc : cases) {
        int block = 0, key = 0, user = 0;
        // GetContext returns its three sizes through the references. In the DES rows the last one
        // grows by 256 for every 8 key bytes: 256, 512 and 768. The wide variants double or triple
        // the block but keep the key and context sizes of their parent.
        tc.cls->GetContext(block, key, user);
        EXPECT_EQ(block, tc.block) << tc.cls->ClassName();
        EXPECT_EQ(key, tc.key) << tc.cls->ClassName();
        EXPECT_EQ(user, tc.user) << tc.cls->ClassName();
        EXPECT_EQ(tc.cls->ClassParent(), tc.parent) << tc.cls->ClassName();
        std::unique_ptr<TCipher> object(tc.cls->Create());
        EXPECT_EQ(object->ClassType(), tc.cls);
        EXPECT_EQ(object->BufSize(), tc.block);
    }
}

TEST(CipherFamily, RijndaelRoundsFollowTheKeyLength) {
    cryptopaths::OnEveryPath([&] {
        // 40 bytes, 8 more than the largest AES key, so that the cut at 32 can be tested as well.
        const Bytes key = FromHex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F2021222324252627");
        auto prefix = [&](int n) { return Bytes(key.begin(), key.begin() + n); };
        const struct {
            int length, rounds;
        } cases[] = {{1, 10}, {16, 10}, {17, 12}, {20, 12}, {24, 12}, {25, 14}, {32, 14}, {40, 14}};
        // Up to 16 key bytes give 10 rounds, 17 to 24 give 12, and from 25 on there are 14. The
        // lengths in the table sit on both sides of each limit.
        for (const auto& tc : cases) {
            TCipher_Rijndael aes;
            aes.Init(key.data(), tc.length, nullptr);
            EXPECT_EQ(aes.Rounds(), tc.rounds) << tc.length;
        }

        const Bytes plain(16, 0x5A);
        // A 20-byte key falls between two AES sizes and is filled up with four zero bytes to 24,
        // so both keys must encrypt alike.
        Bytes padded = prefix(20);
        padded.resize(24, 0);
        EXPECT_EQ(EncodeBlock(&TCipher_Rijndael::Class, prefix(20), plain), EncodeBlock(&TCipher_Rijndael::Class, padded, plain));
        // Bytes 32 to 39 of the long key must have no influence.
        EXPECT_EQ(EncodeBlock(&TCipher_Rijndael::Class, prefix(40), plain),
                  EncodeBlock(&TCipher_Rijndael::Class, prefix(32), plain));
    });
}

TEST(CipherFamily, ShortKeysAreZeroPadded) {
    const Bytes plain = FromHex("0123456789ABCDEFFEDCBA9876543210FFEEDDCCBBAA9988");
    const struct {
        TCipherClass cls;
        int shortLength, paddedLength;
    } cases[] = {
        {&TCipher_1DES::Class, 3, 8},      {&TCipher_2DES::Class, 11, 16},   {&TCipher_3DES::Class, 17, 24},
        {&TCipher_3TDES::Class, 20, 24},   {&TCipher_Twofish::Class, 20, 24}, {&TCipher_Twofish::Class, 5, 16},
        {&TCipher_Square::Class, 5, 16},   {&TCipher_Rijndael::Class, 7, 16},
    };
    // DES variants pad to their full key size, while Twofish pads to the next size it knows: 5
    // bytes become 16 and 20 become 24. Blowfish has no row, since its schedule repeats a short
    // key instead of padding it.
    for (const auto& tc : cases) {
        Bytes key = FromHex("A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4E5F60718");
        key.resize(static_cast<std::size_t>(tc.shortLength));
        Bytes padded = key;
        padded.resize(static_cast<std::size_t>(tc.paddedLength), 0);
        // The plaintext has 24 bytes, the widest block in the table, and is cut to 8 or 16 for the
        // other classes.
        const Bytes block(plain.begin(), plain.begin() + tc.cls->BlockSize());
        EXPECT_EQ(EncodeBlock(tc.cls, key, block), EncodeBlock(tc.cls, padded, block))
            << tc.cls->ClassName() << " " << tc.shortLength;
    }
}

TEST(CipherFamily, DESIgnoresParityBitsAndEDEWithEqualKeysIsSingleDES) {
    const Bytes plain = FromHex("0123456789ABCDEF");
    const Bytes key = FromHex("133457799BBCDFF1");
    Bytes flipped = key;
    // The lowest bit of each key byte is the parity bit, which the DES key schedule drops: 13
    // becomes 12 here and the ciphertext stays the same.
    for (auto& b : flipped) b ^= 1;
    EXPECT_EQ(EncodeBlock(&TCipher_1DES::Class, flipped, plain), "85E813540F0AB405");

    Bytes twice = key;
    twice.insert(twice.end(), key.begin(), key.end());
    // Double DES encrypts with the first key, decrypts with the second and encrypts with the first
    // again. With equal keys the middle step undoes the first, which leaves one single encryption.
    EXPECT_EQ(EncodeBlock(&TCipher_2DES::Class, twice, plain), "85E813540F0AB405");
    Bytes thrice = twice;
    thrice.insert(thrice.end(), key.begin(), key.end());
    EXPECT_EQ(EncodeBlock(&TCipher_3DES::Class, thrice, plain), "85E813540F0AB405");
}

TEST(CipherFamily, WideDESVariantsRunEachStageOnEveryPartAndExchangeWordsOneAndTwo) {
    // With one key throughout every stage is the same single DES, so the result is DES on
    // each 8-byte part with the exchanges between the stages; written out here.
    const Bytes key = FromHex("133457799BBCDFF1");
    // Three copies make the 24 key bytes that both variants take, 8 for each stage.
    Bytes keys = key;
    keys.insert(keys.end(), key.begin(), key.end());
    keys.insert(keys.end(), key.begin(), key.end());
    auto des = Raw(&TCipher_1DES::Class, key);
    auto stage = [&](Bytes& b, bool encrypt) {
        for (std::size_t p = 0; p < b.size(); p += 8) encrypt ? des->Encode(b.data() + p) : des->Decode(b.data() + p);
    };
    // Exchanges bytes 4 to 7 with bytes 8 to 11, the second half of the first part with the first
    // half of the second. In a 24-byte block the third part is not moved.
    auto swap12 = [](Bytes& b) { std::swap_ranges(b.begin() + 4, b.begin() + 8, b.begin() + 8); };
    for (TCipherClass cls : {&TCipher_3DDES::Class, &TCipher_3TDES::Class}) {
        Bytes block(static_cast<std::size_t>(cls->BlockSize()));
        // 17 is odd, so the bytes of a block all differ (3, 20, 37 and so on, modulo 256) and a
        // wrong exchange cannot go unnoticed.
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(17 * i + 3);
        Bytes expected = block;
        // Encrypt, exchange, decrypt, exchange, encrypt. Without the exchanges the decryption
        // would cancel the first stage, and the result would be plain DES on each part.
        stage(expected, true);
        swap12(expected);
        stage(expected, false);
        swap12(expected);
        stage(expected, true);
        EXPECT_EQ(EncodeBlock(cls, keys, block), ToHex(expected)) << cls->ClassName();
    }
}

TEST(CipherFamily, BlowfishRefusesAnEmptyRawKey) {
    std::unique_ptr<TCipher> c(TCipher_Blowfish::Class.Create());
    try {
        c->Init(nullptr, 0, nullptr);
        ADD_FAILURE() << "an empty Blowfish key has no schedule";
    } catch (const ECipherException& e) {
        // The same code that a key of refused length raises.
        EXPECT_EQ(e.ErrorCode, 2);
    }
    // Flag 1 marks a keyed object, so a failed Init must leave it off.
    EXPECT_FALSE(c->GetFlag(1));
}

TEST(CipherFamily, SquareReproducesTheSquareHashCheckValue) {
    // The Square hash of "abc" is one encryption of its padded block under the initial
    // chaining value, with byte j of the block XORed into the low byte of word j.
    const Bytes key = FromHex("0123456789ABCDEFFEDCBA9876543210");
    // The message bytes 61 62 63, the end mark 80, and the length of 24 bits as hexadecimal 18 in
    // byte 8.
    Bytes block = FromHex("61626380000000001800000000000000");
    // Encoding works in place, and the exclusive-or afterwards needs the original block, hence the
    // copy.
    Bytes digest = block;
    Raw(&TCipher_Square::Class, key)->Encode(digest.data());
    // Bytes 0, 4, 8 and 12 of the result are combined with 61, 62, 63 and 80.
    for (int j = 0; j < 4; ++j) digest[static_cast<std::size_t>(4 * j)] ^= block[static_cast<std::size_t>(j)];
    EXPECT_EQ(ToHex(digest), "06F9002A0587311B04CD59833E9CC9DF");
}
