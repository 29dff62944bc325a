// The engine crypto front: pages under AES against an independent model (ref/crypto_model.py:
// pycryptodome's AES, the chaining of ref/cipher_model.py and RIPEMD digests checked against
// their published vectors), every algorithm and mode back and forth, the crypto header with
// its password check, the refusal of an encrypted database opened without a password, and
// the errors for unknown algorithms and modes. Pages run on every AES path the processor
// offers (CryptoPaths.h).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CryptoPaths.h"
#include "TestSupport.h"
#include "VODCrypto.h"
#include "VODExcept.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::FromHex;

// Splits each line at whitespace and drops blank lines. An empty value cannot be written as
// nothing, because the later fields would move one place left. A file that cannot be opened gives
// an empty table rather than an error, so the caller has to check the row count.
std::vector<std::vector<std::string>> ReadTable(const std::string& name) {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/ref/" + name);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<std::string> row;
        for (std::string f; fields >> f;) row.push_back(f);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

// Repeatable test data: the same length and seed give the same bytes, so a test can rebuild its
// input instead of keeping a copy. With seed 3 the first bytes are 51, 182 and 57 (313 & 0xFF).
// The i >> 7 term stops the data from repeating every 256 bytes: byte 256 is byte 0 plus 2.
Bytes Pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 131 + seed * 17 + (i >> 7)) & 0xFF);
    return b;
}

// Sets the password, algorithm and mode only. Key, KeySize and the vector fields keep the defaults
// of TACRCryptoInfo.
TACRCryptoInfo PasswordInfo(const std::string& password, TACRCryptoAlgorithm algorithm = craRijndael_256,
                            TACRCryptoMode mode = acmCTS) {
    TACRCryptoInfo info;
    info.Password = password;
    info.CryptoAlgorithm = algorithm;
    info.CryptoMode = mode;
    return info;
}

// Views the header as raw bytes so that tests can check exact offsets: 256 random bytes, 4 of CRC,
// one each for algorithm, mode and password flag, then 5 zero bytes, 268 in all. The pointer
// refers to the caller's header, which must outlive it, so pass a named object and not a
// temporary.
const std::uint8_t* Bytes268(const TACRCryptoHeader& h) { return reinterpret_cast<const std::uint8_t*>(&h); }

TEST(VODCryptoTest, PagesMatchTheIndependentAesModel) {
    cryptopaths::OnEveryPath([&] {
        const auto rows = ReadTable("crypto_model.txt");
        // Stops a missing or shortened table from passing as a loop with nothing to check. A
        // failed ASSERT returns from this lambda only, not from the test body.
        ASSERT_EQ(rows.size(), 5u);
        for (const auto& row : rows) {
            // Row layout: algorithm, mode, password, key, key size, vector, plain bytes, expected
            // bytes. The count must hold before row[7] is read.
            ASSERT_EQ(row.size(), 8u);
            TACRCryptoInfo info;
            info.CryptoAlgorithm = static_cast<TACRCryptoAlgorithm>(std::stoi(row[0]));
            info.CryptoMode = static_cast<TACRCryptoMode>(std::stoi(row[1]));
            const Bytes password = FromHex(row[2]);
            // The password travels as hex, so it may hold spaces or bytes that are not text, which
            // the whitespace-separated table could not carry directly.
            info.Password.assign(password.begin(), password.end());
            const Bytes key = FromHex(row[3]);
            // std::copy does not check the destination, so a key in the table must not be longer
            // than info.Key. The same holds for the vector and info.InitVector below.
            std::copy(key.begin(), key.end(), info.Key.begin());
            info.KeySize = static_cast<std::uint16_t>(std::stoi(row[4]));
            const Bytes iv = FromHex(row[5]);
            // An empty vector field switches the vector off; the copy below then moves nothing.
            info.UseInitVector = !iv.empty();
            std::copy(iv.begin(), iv.end(), info.InitVector.begin());
            const Bytes plain = FromHex(row[6]);
            const Bytes expected = FromHex(row[7]);

            Bytes page = plain;
            VODEncryptBuffer(info, page.data(), static_cast<std::int32_t>(page.size()));
            EXPECT_EQ(page, expected) << "algorithm " << row[0] << " mode " << row[1] << " length " << plain.size();
            // Decrypts the page just produced, not the table's expected bytes. If only the
            // comparison above fails, the two directions still undo each other but disagree with
            // the model.
            VODDecryptBuffer(info, page.data(), static_cast<std::int32_t>(page.size()));
            EXPECT_EQ(page, plain) << "length " << plain.size();
        }
    });
}

TEST(VODCryptoTest, EveryAlgorithmAndModeDecryptsWhatItEncrypted) {
    cryptopaths::OnEveryPath([&] {
        // Walks the enumerators by number, so the first and last named here must stay the ends of
        // the range for a new cipher to be covered.
        for (int algorithm = craRijndael_128; algorithm <= craDES_Triple_24; ++algorithm) {
            for (int mode = 0; mode <= 4; ++mode) {
                for (bool withPassword : {true, false}) {
                    TACRCryptoInfo info;
                    info.CryptoAlgorithm = static_cast<TACRCryptoAlgorithm>(algorithm);
                    info.CryptoMode = static_cast<TACRCryptoMode>(mode);
                    if (withPassword) {
                        info.Password = "Squawk 7000";
                    } else {
                        const Bytes key = Pattern(VODCryptoKeyBytes, 3);
                        std::copy(key.begin(), key.end(), info.Key.begin());
                        info.KeySize = VODCryptoKeyBytes;
                    }
                    // cmECB (mode 4) codes whole blocks only; 24 bytes are whole blocks of every
                    // cipher of the family.
                    const std::size_t length = mode == 4 ? 24 * 20 : 1001;
                    const Bytes plain = Pattern(length, static_cast<unsigned>(algorithm));
                    Bytes data = plain;
                    VODEncryptBuffer(info, data.data(), static_cast<std::int32_t>(data.size()));
                    EXPECT_NE(data, plain) << algorithm << "/" << mode;
                    // Encrypts the same input a second time; chaining state left over from the
                    // first call would change the result.
                    Bytes again = plain;
                    VODEncryptBuffer(info, again.data(), static_cast<std::int32_t>(again.size()));
                    EXPECT_EQ(again, data) << "every buffer starts its chaining afresh: " << algorithm << "/" << mode;
                    VODDecryptBuffer(info, data.data(), static_cast<std::int32_t>(data.size()));
                    EXPECT_EQ(data, plain) << algorithm << "/" << mode << (withPassword ? " password" : " key");
                }
            }
        }
    });
}

TEST(VODCryptoTest, TheVectorAndTheKeyBothDecide) {
    TACRCryptoInfo info = PasswordInfo("Mountain wave", craRijndael_256, acmCBC);
    const Bytes plain = Pattern(4096, 9);
    Bytes noVector = plain;
    VODEncryptBuffer(info, noVector.data(), 4096);

    info.UseInitVector = true;
    info.InitVector.fill(0xFF);
    Bytes allOnes = plain;
    VODEncryptBuffer(info, allOnes.data(), 4096);
    EXPECT_EQ(allOnes, noVector) << "without a vector the chaining starts from 0xFF bytes";

    // One flipped bit is enough: in CBC the vector enters the first block, and each encrypted
    // block feeds the next.
    info.InitVector[0] = 0xFE;
    Bytes other = plain;
    VODEncryptBuffer(info, other.data(), 4096);
    EXPECT_NE(other, noVector);

    TACRCryptoInfo wrong = PasswordInfo("Mountain wove", craRijndael_256, acmCBC);
    Bytes wrongBytes = noVector;
    VODDecryptBuffer(wrong, wrongBytes.data(), 4096);
    // Decryption alone cannot tell a caller that the password was wrong; VODIsKeyValid is what
    // answers that.
    EXPECT_NE(wrongBytes, plain) << "a wrong password gives wrong bytes, not an error";
}

TEST(VODCryptoTest, NoEncryptionTouchesNothing) {
    TACRCryptoInfo none = PasswordInfo("anything", craNone);
    const Bytes plain = Pattern(333, 1);
    Bytes data = plain;
    VODEncryptBuffer(none, data.data(), 333);
    EXPECT_EQ(data, plain);
    VODDecryptBuffer(none, data.data(), 333);
    EXPECT_EQ(data, plain);

    const TACRCryptoHeader header = VODCreateCryptoHeader(none);
    // Without encryption the header is entirely zero, with no random bytes, and it still counts as
    // valid for the same parameters.
    EXPECT_EQ(std::vector<std::uint8_t>(Bytes268(header), Bytes268(header) + 268), Bytes(268, 0));
    EXPECT_TRUE(VODIsKeyValid(header, none));
}

TEST(VODCryptoTest, HeaderHoldsItsFieldsAndProvesThePassword) {
    const TACRCryptoInfo info = PasswordInfo("Cumulonimbus over the ridge", craRijndael_256, acmCFB);
    const TACRCryptoHeader header = VODCreateCryptoHeader(info);
    const std::uint8_t* raw = Bytes268(header);
    EXPECT_EQ(raw[260], craRijndael_256);
    EXPECT_EQ(raw[261], acmCFB);
    EXPECT_EQ(raw[262], 1);
    EXPECT_EQ(Bytes(raw + 263, raw + 268), Bytes(5, 0));

    // The stored CRC is that of the random bytes before encryption, little-endian at 256.
    std::uint8_t random[256];
    // Buffers are coded in place, so the random bytes are copied out first to leave the header
    // intact for the checks below.
    std::memcpy(random, raw, 256);
    VODDecryptBuffer(info, random, 256);
    const std::uint32_t crc = VODCountCRC(0, random, 256);
    // Taking the bytes by shifts fixes the expected order whatever the byte order of the machine;
    // a memcpy of crc would follow the host.
    const std::uint8_t crcBytes[4] = {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8),
                                      static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 24)};
    EXPECT_EQ(Bytes(raw + 256, raw + 260), Bytes(crcBytes, crcBytes + 4));

    const TACRCryptoHeader before = header;
    EXPECT_TRUE(VODIsKeyValid(header, info));
    // The password differs only in the case of its last letter.
    EXPECT_FALSE(VODIsKeyValid(header, PasswordInfo("Cumulonimbus over the ridgE", craRijndael_256, acmCFB)));
    EXPECT_FALSE(VODIsKeyValid(header, PasswordInfo("Cumulonimbus over the ridge", craRijndael_256, acmCTS)))
        << "the info's own mode is used, not the header's";
    EXPECT_EQ(std::memcmp(&before, &header, sizeof header), 0) << "the check leaves the header alone";

    // Two headers for the same parameters differ: their random bytes are fresh each time.
    const TACRCryptoHeader second = VODCreateCryptoHeader(info);
    // The password, algorithm and mode are equal, so a difference here comes from the random part.
    // Equal headers by chance would need 256 matching random bytes.
    EXPECT_NE(std::memcmp(second.RandomData, header.RandomData, 256), 0);
}

TEST(VODCryptoTest, HeaderWithRawKeyAndVectorRefusesAnotherVector) {
    TACRCryptoInfo info;
    info.CryptoAlgorithm = craBlowfish;
    info.CryptoMode = acmCBC;
    // 56 bytes is the longest key Blowfish takes.
    const Bytes key = Pattern(56, 5);
    std::copy(key.begin(), key.end(), info.Key.begin());
    info.KeySize = 56;
    info.UseInitVector = true;
    const Bytes iv = Pattern(32, 6);
    std::copy(iv.begin(), iv.end(), info.InitVector.begin());

    const TACRCryptoHeader header = VODCreateCryptoHeader(info);
    EXPECT_EQ(header.PasswordUsed, 0);
    EXPECT_TRUE(VODIsKeyValid(header, info));
    TACRCryptoInfo otherVector = info;
    // Byte 3 lies inside Blowfish's 8-byte block, so it takes part in the chaining. In CBC
    // decryption a changed vector alters only the first block, and the check must notice even
    // that.
    otherVector.InitVector[3] ^= 1;
    EXPECT_FALSE(VODIsKeyValid(header, otherVector));
    TACRCryptoInfo otherKey = info;
    // Changes the last of the 56 key bytes, which shows that the key is used to its full length.
    otherKey.Key[55] ^= 1;
    EXPECT_FALSE(VODIsKeyValid(header, otherKey));
}

// An encrypted database opened without a password must be refused, while a database that is
// not encrypted opens whatever the session asks for.
TEST(VODCryptoTest, EncryptedHeaderRefusesParametersWithoutEncryption) {
    const TACRCryptoHeader encrypted = VODCreateCryptoHeader(PasswordInfo("Final approach"));
    EXPECT_FALSE(VODIsKeyValid(encrypted, TACRCryptoInfo{}));
    EXPECT_FALSE(VODIsKeyValid(encrypted, PasswordInfo("Final approach", craNone)));

    const TACRCryptoHeader plain = VODCreateCryptoHeader(TACRCryptoInfo{});
    // The reverse case is accepted: the header decides that nothing is encrypted, and the password
    // offered is not held against it.
    EXPECT_TRUE(VODIsKeyValid(plain, PasswordInfo("Final approach")));
    EXPECT_TRUE(VODIsKeyValid(plain, TACRCryptoInfo{}));
}

TEST(VODCryptoTest, UnknownAlgorithmOrModeRaisesItsNativeCode) {
    struct Case {
        int algorithm, mode;
        bool encrypt;
        std::int32_t native;
        const char* message;
    };
    // Encryption and decryption report the same fault under different native codes, 10699 against
    // 10700 for the algorithm and 10701 against 10702 for the mode. The row with 255 and 9 has
    // both values wrong and expects the algorithm's error, which fixes the order of the two
    // checks.
    const Case cases[] = {
        {13, 0, true, 10699, "Error - unknown crypto algorithm = 13"},
        {13, 0, false, 10700, "Error - unknown crypto algorithm = 13"},
        {255, 9, true, 10699, "Error - unknown crypto algorithm = 255"},
        {craRijndael_256, 5, true, 10701, "Error - unknown crypto mode = 5"},
        {craRijndael_256, 5, false, 10702, "Error - unknown crypto mode = 5"},
    };
    for (const Case& c : cases) {
        TACRCryptoInfo info = PasswordInfo("x");
        info.CryptoAlgorithm = static_cast<TACRCryptoAlgorithm>(c.algorithm);
        info.CryptoMode = static_cast<TACRCryptoMode>(c.mode);
        Bytes data = Pattern(32, 0);
        try {
            if (c.encrypt)
                VODEncryptBuffer(info, data.data(), 32);
            else
                VODDecryptBuffer(info, data.data(), 32);
            // Reached only when the call returns normally; without it a missing exception would
            // pass unnoticed.
            ADD_FAILURE() << "no exception for " << c.algorithm << "/" << c.mode;
        } catch (const EACRException& e) {
            EXPECT_EQ(e.NativeError, c.native);
            // Looks for the text inside the message, so the exception may put more around it.
            EXPECT_NE(e.Message.find(c.message), std::string::npos) << e.Message;
        }
        EXPECT_EQ(data, Pattern(32, 0)) << "nothing is coded before the parameters are accepted";
    }
}

TEST(VODCryptoTest, RandomBuffersAreFreshAndCrcContinues) {
    Bytes a(64), b(64);
    VODGenerateRandomBuffer(a.data(), 64);
    VODGenerateRandomBuffer(b.data(), 64);
    EXPECT_NE(a, b);
    EXPECT_NE(a, Bytes(64, 0));

    EXPECT_EQ(VODCountCRC(0, "abc", 3), 0xCA6598D0u);  // the common CRC-32 of "abc" without inversions
    // The result of one call is the starting value of the next, so data may be fed in pieces: "ab"
    // then "c" equals "abc".
    EXPECT_EQ(VODCountCRC(VODCountCRC(0, "ab", 2), "c", 1), 0xCA6598D0u);
    // A length of zero returns the starting value unchanged, and a null pointer is accepted with
    // it.
    EXPECT_EQ(VODCountCRC(0x1234u, nullptr, 0), 0x1234u);
}

TEST(VODCryptoTest, DefaultPasswordIsASettingWithItsBuiltInValue) {
    // Reads the current value of the setting, so a test in the same process that changes it must
    // put it back.
    EXPECT_EQ(VODDefaultPassword, "XKTpuzzlexy");
    EXPECT_EQ(std::string(VODBuiltInDefaultPassword).size(), 11u);
}

}  // namespace
