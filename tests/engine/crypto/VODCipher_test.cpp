// The cipher base: every chaining mode with its tail rule against an independent Python
// model (ref/cipher_model.py on pycryptodome), CBC and CFB-8 against openssl enc
// (ref/cipher_openssl.py), key setup, the vector rules, MACs, strings, streams, files, the
// cipher as a protection, the self test and the registry. The vectors run on every AES path
// the processor offers (its AES instructions and the portable code, CryptoPaths.h), and the
// two paths are compared over random data in every mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CryptoPaths.h"
#include "Streams.h"
#include "TestSupport.h"
#include "VODCipher.h"
#include "VODHash.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::FromHex;

// Upper-case hexadecimal as the reference tables write it, where "-" stands for no bytes.
std::string ToHex(const std::uint8_t* p, std::size_t n) {
    const std::string s = testsupport::ToHex(p, n);
    // ReadTable splits at white space, so an empty field would vanish and move all later columns;
    // the dash keeps its place.
    return s.empty() ? "-" : s;
}

std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }
// For byte strings such as the MACs that CalcMAC returns with fmtCOPY.
std::string ToHex(const std::string& s) { return ToHex(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

// Splits each line into fields at white space and drops blank lines, so every row has at least one
// field. A file that cannot be opened gives an empty table, which the callers notice by counting
// rows.
std::vector<std::vector<std::string>> ReadTable(const std::string& name) {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/ref/" + name);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<std::string> row;
        for (std::string f; fields >> f;) row.push_back(f);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

std::unique_ptr<TCipher> Make(const std::string& className) {
    TCipherClass cls = GetCipherClass(className);
    EXPECT_NE(cls, nullptr) << className;
    // An unknown name records a failure and gives an empty pointer. Otherwise the caller owns the
    // new object.
    return std::unique_ptr<TCipher>(cls ? cls->Create() : nullptr);
}

std::unique_ptr<TCipher> Keyed(const std::string& className, const Bytes& key, const Bytes* iv, TCipherMode mode) {
    auto c = Make(className);
    c->Mode = mode;
    // A null or an empty vector reaches Init as a null pointer, upon which the cipher derives its
    // own vector from the key.
    c->Init(key.data(), static_cast<int>(key.size()), iv && !iv->empty() ? iv->data() : nullptr);
    return c;
}

// Byte i is start + 7 * i modulo 256, so with start 3 the bytes run 3, 10, 17 and so on. As 7 is
// odd, they repeat only after 256 bytes, and blocks that are mixed up or coded twice show.
Bytes Sequence(int n, int start = 0) {
    Bytes b(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(start + 7 * i);
    return b;
}

// 16 bytes: exactly a Square key and the smallest AES size, while the 24-byte DES variants fill it
// up with zeros.
const Bytes kKey = FromHex("000102030405060708090A0B0C0D0E0F");

// Returns the code of the cipher exception that the call raises, or 0 when it raises nothing.
// Exceptions of other types pass through and fail the test.
int ErrorCodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ECipherException& e) {
        return e.ErrorCode;
    }
    return 0;
}

}  // namespace

// ---- against outside references --------------------------------------------------------

TEST(CipherModes, EveryModeAndTailMatchesTheIndependentModel) {
    cryptopaths::OnEveryPath([&] {
        auto rows = ReadTable("cipher_model.txt");
        int cases = 0;
        for (const auto& r : rows) {
            // These rows hold the self test outputs, which the next test reads.
            if (r[0] == "kat") continue;
            ASSERT_EQ(r.size(), 9u);
            const bool encoding = r[0] == "enc";
            const auto mode = static_cast<TCipherMode>(std::stoi(r[2]));
            // Fields in order: direction, class, mode number, key, vector, data, split point,
            // expected output and expected MAC.
            const Bytes key = FromHex(r[3]), iv = FromHex(r[4]), data = FromHex(r[5]);
            const int split = std::stoi(r[6]);
            SCOPED_TRACE(r[0] + " " + r[1] + " mode " + r[2] + " key " + r[3] + " data " + r[5]);
            auto c = Keyed(r[1], key, &iv, mode);
            // Into a separate buffer in two calls, so the chain continues across them.
            Bytes out(data.size(), 0);
            const int n = static_cast<int>(data.size());
            // The split point belongs to the reference row. A call that ends within a block
            // applies the tail rule there, so another cut could give other bytes.
            if (encoding) {
                c->EncodeBuffer(data.data(), out.data(), split);
                c->EncodeBuffer(data.data() + split, out.data() + split, n - split);
            } else {
                c->DecodeBuffer(data.data(), out.data(), split);
                c->DecodeBuffer(data.data() + split, out.data() + split, n - split);
            }
            // This relies on the MAC modes standing last in TCipherMode, from cmCTSMAC on.
            const bool macMode = mode >= cmCTSMAC;
            if (macMode) {
                // The buffer was filled with zeros above, so any byte written would show unless it
                // were zero itself.
                EXPECT_EQ(out, Bytes(data.size(), 0)) << "a MAC mode writes nothing";
            } else {
                EXPECT_EQ(ToHex(out), r[7]);
            }
            // CalcMAC has to follow both coding calls: it formats the chain state that they leave
            // and then returns the feedback to the vector.
            if (r[8] != "-") {
                EXPECT_EQ(ToHex(c->CalcMAC(fmtCOPY)), r[8]);
            }

            // The same in place: decoding keeps each ciphertext block apart before it is
            // overwritten.
            auto d = Keyed(r[1], key, &iv, mode);
            Bytes inPlace = data;
            // Each pair is an offset and a count, the same two calls as above: with 40 bytes and a
            // split at 16 they are 0, 16 and 16, 24.
            for (auto [at, count] : {std::pair{0, split}, std::pair{split, n - split}}) {
                if (encoding)
                    d->EncodeBuffer(inPlace.data() + at, inPlace.data() + at, count);
                else
                    d->DecodeBuffer(inPlace.data() + at, inPlace.data() + at, count);
            }
            if (!macMode) {
                EXPECT_EQ(ToHex(inPlace), r[7]);
            }
            ++cases;
        }
        // The counter starts again on each path, so a missing or shortened table fails on every
        // one of them.
        EXPECT_GT(cases, 900);
    });
}

TEST(CipherModes, KnownAnswersAreTheModelsSelfTestOutputs) {
    int seen = 0;
    for (const auto& r : ReadTable("cipher_model.txt")) {
        if (r[0] != "kat") continue;
        TCipherClass cls = GetCipherClass(r[1]);
        ASSERT_NE(cls, nullptr) << r[1];
        EXPECT_EQ(ToHex(cls->TestVector(), 32), r[2]) << r[1];
        ++seen;
    }
    // Eight rows against ten registered classes: the model does not cover all of them, and the
    // count makes a lost row show.
    EXPECT_EQ(seen, 8);
}

TEST(CipherModes, WholeBlockCBCAndCFB8MatchOpenssl) {
    cryptopaths::OnEveryPath([&] {
        auto rows = ReadTable("cipher_openssl.txt");
        // An assertion, because with an empty table the loop would compare nothing and pass.
        ASSERT_GT(rows.size(), 30u);
        for (const auto& r : rows) {
            SCOPED_TRACE(r[0] + " mode " + r[1] + " key " + r[2]);
            const Bytes key = FromHex(r[2]), iv = FromHex(r[3]), plain = FromHex(r[4]);
            auto c = Keyed(r[0], key, &iv, static_cast<TCipherMode>(std::stoi(r[1])));
            Bytes out(plain.size());
            c->EncodeBuffer(plain.data(), out.data(), static_cast<int>(plain.size()));
            EXPECT_EQ(ToHex(out), r[5]);
            // Encoding has moved the feedback on. Decoding must start from the vector again, or
            // the first block would come out wrong.
            c->Done();
            c->DecodeBuffer(out.data(), out.data(), static_cast<int>(out.size()));
            EXPECT_EQ(out, plain);
        }
    });
}

// ---- the chaining engine ---------------------------------------------------------------

TEST(CipherModes, TwoCallsContinueTheChainAndDoneRestartsIt) {
    // Two AES blocks, so that the cut at 16 below falls between blocks and no tail rule takes
    // part.
    const Bytes plain = Sequence(32);
    auto one = Keyed("Rijndael", kKey, nullptr, cmCTS);
    Bytes whole(32);
    one->EncodeBuffer(plain.data(), whole.data(), 32);

    auto two = Keyed("Rijndael", kKey, nullptr, cmCTS);
    Bytes parts(32);
    two->EncodeBuffer(plain.data(), parts.data(), 16);
    two->EncodeBuffer(plain.data() + 16, parts.data() + 16, 16);
    EXPECT_EQ(parts, whole);

    Bytes again(16);
    // Without Done the next call would go on from the feedback after the second block and give
    // other bytes than the first 16 of the whole.
    two->Done();
    two->EncodeBuffer(plain.data(), again.data(), 16);
    EXPECT_EQ(Bytes(whole.begin(), whole.begin() + 16), again) << "Done returns the feedback to the vector";
}

TEST(CipherModes, TwentyBytesInCTSDecodeWithAFreshObject) {
    const Bytes plain = Sequence(20, 3);
    Bytes cipher(20);
    // Twenty bytes are one block and a tail of four. The temporary object dies at the end of the
    // statement, so the decoding object shares nothing with it but key and mode.
    Keyed("Rijndael", kKey, nullptr, cmCTS)->EncodeBuffer(plain.data(), cipher.data(), 20);
    // Shows that encoding changed the data; otherwise a cipher that did nothing would pass the
    // round trip.
    EXPECT_NE(cipher, plain);
    Keyed("Rijndael", kKey, nullptr, cmCTS)->DecodeBuffer(cipher.data(), cipher.data(), 20);
    EXPECT_EQ(cipher, plain);
}

TEST(CipherModes, ECBRefusesALengthThatIsNotWholeBlocks) {
    auto c = Keyed("Rijndael", kKey, nullptr, cmECB);
    Bytes data = Sequence(20);
    const Bytes before = data;
    // Twenty bytes are one whole block and four more. Code 5 has to come before the first block is
    // touched, which the comparison with the copy checks.
    EXPECT_EQ(ErrorCodeOf([&] { c->EncodeBuffer(data.data(), data.data(), 20); }), 5);
    EXPECT_EQ(ErrorCodeOf([&] { c->DecodeBuffer(data.data(), data.data(), 20); }), 5);
    EXPECT_EQ(data, before) << "nothing is coded before the refusal";
    vcl::TMemoryStream stream;
    stream.WriteBuffer(data.data(), 20);
    // The stream call must refuse the length as a whole too, before it writes anything back.
    EXPECT_EQ(ErrorCodeOf([&] { c->EncodeStream(&stream, nullptr, -1); }), 5);
    EXPECT_EQ(Bytes(stream.Memory(), stream.Memory() + 20), before);
    // Whole blocks round-trip.
    c->EncodeBuffer(data.data(), data.data(), 16);
    // No Done is needed between the two calls, as ECB carries nothing from block to block.
    c->DecodeBuffer(data.data(), data.data(), 16);
    EXPECT_EQ(data, before);
}

TEST(CipherModes, AModeByteAboveSevenCodesNothing) {
    // A value outside the enumeration. Both calls must return without an exception and leave the
    // buffer as it was.
    auto c = Keyed("Blowfish", kKey, nullptr, static_cast<TCipherMode>(9));
    Bytes data = Sequence(24);
    const Bytes before = data;
    c->EncodeBuffer(data.data(), data.data(), 24);
    c->DecodeBuffer(data.data(), data.data(), 24);
    EXPECT_EQ(data, before);
}

TEST(CipherModes, WholeBuffersChainLikeTheClassesOwnBlockFunctions) {
    // Twofish and Square have no outside model of the modes: a buffer of many blocks coded
    // in one call must be the class's own Encode and Decode chained by the modes' rules.
    std::mt19937 rng(7);
    // The generator is seeded once, outside the lambda: every run of the test uses the same data,
    // but a second path gets other keys and texts than the first.
    cryptopaths::OnEveryPath([&] {
        for (const TCipherEntry& entry : CipherList()) {
            const int B = entry.CipherClass->BlockSize();
            // Eleven blocks are a group of eight and three more, so decoding with the AES
            // instructions passes through its grouped and its single block code.
            const int n = 11 * B;
            Bytes key(16), plain(static_cast<std::size_t>(n));
            for (auto& b : key) b = static_cast<std::uint8_t>(rng());
            for (auto& b : plain) b = static_cast<std::uint8_t>(rng());
            // The length is a whole number of blocks, so these modes run without their tail rules
            // and can be rebuilt from Encode alone.
            for (TCipherMode mode : {cmCTS, cmCBC, cmECB}) {
                SCOPED_TRACE(std::string(entry.CipherClass->ClassName()) + " mode " + std::to_string(mode));
                // A registry entry is stored as "name=description"; the part before the equals
                // sign is the name to look up.
                auto whole = Keyed(entry.Text.substr(0, entry.Text.find('=')), key, nullptr, mode);
                auto single = Keyed(entry.Text.substr(0, entry.Text.find('=')), key, nullptr, mode);
                Bytes coded(plain.size());
                whole->EncodeBuffer(plain.data(), coded.data(), n);

                // The chain starts from the vector that the object derived from its key, copied
                // here because the loop keeps its own feedback and the object's stays as it is.
                Bytes f(single->Feedback(), single->Feedback() + B), expected = plain;
                for (int at = 0; at < n; at += B) {
                    std::uint8_t* block = expected.data() + at;
                    if (mode != cmECB)
                        for (int i = 0; i < B; ++i) block[i] ^= f[static_cast<std::size_t>(i)];
                    single->Encode(block);
                    // In cmCTS the new feedback is the old one combined with the ciphertext, in
                    // cmCBC the ciphertext alone. With feedback 0F and ciphertext A5 that gives AA
                    // and A5.
                    for (int i = 0; i < B && mode != cmECB; ++i)
                        f[static_cast<std::size_t>(i)] = mode == cmCTS ? f[static_cast<std::size_t>(i)] ^ block[i] : block[i];
                }
                EXPECT_EQ(coded, expected);
                if (mode != cmECB) {
                    // Equal feedback means that a further call would continue the chain correctly,
                    // which the output alone cannot show.
                    EXPECT_EQ(Bytes(whole->Feedback(), whole->Feedback() + B), f);
                }

                // Returns the chain to the vector before decoding, which here runs in place.
                whole->Done();
                whole->DecodeBuffer(coded.data(), coded.data(), n);
                EXPECT_EQ(coded, plain);
            }
        }
    });
}

// ---- the processor's AES instructions and the portable code -----------------------------

TEST(CipherPaths, TheSwitchChoosesTheAESInstructionsOnlyWhereTheProcessorHasThem) {
    for (bool allow : {true, false}) {
        // Must exist before Init, which reads the switch. Its destructor also writes back the
        // saved value, so the change of the switch made by hand below needs no undoing.
        cryptopaths::Path path(allow);
        TCipher_Rijndael aes;
        aes.Init(kKey.data(), static_cast<int>(kKey.size()), nullptr);
        EXPECT_EQ(aes.UsesAESInstructions(), allow && TCipher_Rijndael::HasAESInstructions());
        // The path belongs to the key: changing the switch later does not move the object.
        TCipher_Rijndael::AllowAESInstructions = !allow;
        EXPECT_EQ(aes.UsesAESInstructions(), allow && TCipher_Rijndael::HasAESInstructions());
    }
}

TEST(CipherPaths, AESInstructionsAndPortableCodeGiveTheSameBytes) {
    // Without the instructions both runs would use the portable code and the comparison would
    // prove nothing.
    if (!TCipher_Rijndael::HasAESInstructions()) GTEST_SKIP() << "the processor has no AES instructions";
    // Every key length and mode, lengths around the groups of eight blocks that the
    // instructions decode side by side, apart and in place, in two calls on one object.
    std::mt19937 rng(33);
    auto random = [&](std::size_t n) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<std::uint8_t>(rng());
        return b;
    };
    for (int keyLength : {16, 24, 32}) {
        // Runs through the enumeration by number and so counts on cmCTS being its first mode and
        // cmCFBMAC its last.
        for (int m = cmCTS; m <= cmCFBMAC; ++m) {
            const auto mode = static_cast<TCipherMode>(m);
            // 112, 128 and 144 are seven, eight and nine blocks, with 127 and 129 just beside the
            // full group. 4001 is 250 blocks and one byte.
            for (int length : {1, 15, 16, 17, 112, 127, 128, 129, 144, 255, 256, 272, 4001, 4096}) {
                if (mode == cmECB && length % 16 != 0) continue;
                const Bytes key = random(static_cast<std::size_t>(keyLength)), iv = random(16);
                const Bytes data = random(static_cast<std::size_t>(length));
                // ECB takes whole blocks only, so its cut is rounded down to a multiple of 16: 144
                // splits at 64, and 16 at 0. Elsewhere a third of the length, such as 5 of 17,
                // puts a tail into the first call too.
                const int split = mode == cmECB ? length / 32 * 16 : length / 3;
                for (bool encoding : {true, false}) {
                    for (bool inPlace : {false, true}) {
                        SCOPED_TRACE("key " + std::to_string(keyLength) + " mode " + std::to_string(m) + " length " +
                                     std::to_string(length) + (encoding ? " encoding" : " decoding") +
                                     (inPlace ? " in place" : " apart"));
                        // Indexed by the path: element 1 holds the result of the instructions,
                        // element 0 that of the portable code.
                        Bytes out[2], feedback[2];
                        for (bool instructions : {true, false}) {
                            cryptopaths::Path path(instructions);
                            auto c = Keyed("Rijndael", key, &iv, mode);
                            Bytes& o = out[instructions];
                            o = inPlace ? data : Bytes(data.size());
                            // Taken after the assignment to the output, which may give the vector
                            // a new buffer. In place, source and target are then the same memory.
                            const std::uint8_t* in = inPlace ? o.data() : data.data();
                            for (auto [at, count] : {std::pair{0, split}, std::pair{split, length - split}}) {
                                if (encoding)
                                    c->EncodeBuffer(in + at, o.data() + at, count);
                                else
                                    c->DecodeBuffer(in + at, o.data() + at, count);
                            }
                            feedback[instructions].assign(c->Feedback(), c->Feedback() + 16);
                        }
                        EXPECT_EQ(out[true], out[false]);
                        // The MAC modes write no output, so for them this comparison is the one
                        // that can tell the paths apart.
                        EXPECT_EQ(feedback[true], feedback[false]);
                    }
                }
            }
        }
    }
}

// ---- key setup and the vector rules -----------------------------------------------------

TEST(CipherKeys, WithoutAVectorTheFFVectorIsEncryptedOnce) {
    auto c = Keyed("Rijndael", kKey, nullptr, cmCTS);
    Bytes expected(16, 0xFF);
    auto raw = Keyed("Rijndael", kKey, &expected, cmCTS);
    // The reference object was given a vector, so it has encrypted nothing yet. Encoding the
    // sixteen FF bytes here rebuilds what Init does by itself without a vector.
    raw->Encode(expected.data());
    EXPECT_EQ(ToHex(c->Vector(), 16), ToHex(expected));
    EXPECT_EQ(ToHex(c->Feedback(), 16), ToHex(expected));

    const Bytes iv = Sequence(16, 9);
    auto given = Keyed("Rijndael", kKey, &iv, cmCTS);
    // A vector that the caller passes is taken as it is, without the encryption.
    EXPECT_EQ(ToHex(given->Vector(), 16), ToHex(iv));

    // The object's own vector buffer as the vector: after the wipe it holds 0xFF bytes,
    // and the copy onto itself leaves them.
    auto own = Make("Rijndael");
    // The pointer is not null, so this counts as a given vector and is not encrypted either,
    // unlike the default.
    own->Init(kKey.data(), 16, own->Vector());
    EXPECT_EQ(ToHex(own->Vector(), 16), ToHex(Bytes(16, 0xFF)));
}

TEST(CipherKeys, ALongKeyIsCutOrRefusedAndANegativeLengthCountsAsZero) {
    const Bytes longKey = Sequence(40);
    auto cut = Keyed("Rijndael", longKey, nullptr, cmCTS);
    auto first32 = Keyed("Rijndael", Bytes(longKey.begin(), longKey.begin() + 32), nullptr, cmCTS);
    // Without a given vector, Vector holds an encryption under the key. Equal vectors therefore
    // show that both objects were keyed alike, without looking at the schedule.
    EXPECT_EQ(ToHex(cut->Vector(), 16), ToHex(first32->Vector(), 16));

    // A global switch that turns the cutting of long keys into a refusal. It has to be off again
    // before the next Init and for the other tests, which count on the cut.
    CheckCipherKeySize = true;
    auto refused = Make("Rijndael");
    try {
        refused->Init(longKey.data(), 40, nullptr);
        ADD_FAILURE() << "a 40-byte key must be refused";
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.ErrorCode, 2);
        EXPECT_EQ(e.Message, "Length from Encryptionkey is invalid.\r\nKeysize for TCipher_Rijndael must be to 0-32 bytes");
    }
    CheckCipherKeySize = false;
    EXPECT_FALSE(refused->GetFlag(1)) << "a failed key setup leaves the object uninitialised";

    auto negative = Make("Rijndael");
    // The pointer leads to real bytes, but with a negative length none of them may enter the key;
    // the result must equal that of the empty key.
    negative->Init(longKey.data(), -5, nullptr);
    auto empty = Make("Rijndael");
    empty->Init(nullptr, 0, nullptr);
    EXPECT_EQ(ToHex(negative->Vector(), 16), ToHex(empty->Vector(), 16));
}

TEST(CipherKeys, InitKeyKeysFromTheRipeMD256DigestOfThePassword) {
    const std::string password = "correct horse";
    // The digest has 32 bytes, and each class takes as many from the front as its key holds:
    // Square 16, single DES 8. Blowfish could hold 56 but gets the whole digest and no more.
    const std::string digest = THash_RipeMD256::Class.CalcAnsiString(password, nullptr, fmtCOPY);
    ASSERT_EQ(digest.size(), 32u);
    const struct {
        const char* name;
        int keyBytes;
    } cases[] = {{"Rijndael", 32}, {"Twofish", 32}, {"Blowfish", 32}, {"Square", 16}, {"DES Single 8byte", 8},
                 {"DES Double 8byte", 16}, {"DES Triple 24byte", 24}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        auto byPassword = GetCipherClass(tc.name)->Create(password);
        std::unique_ptr<TCipher> owner(byPassword);
        const Bytes key(digest.begin(), digest.begin() + tc.keyBytes);
        // The object made from the password was given no mode, so equal output also shows that a
        // new cipher starts in cmCTS.
        auto byKey = Keyed(tc.name, key, nullptr, cmCTS);
        const Bytes plain = Sequence(48);
        Bytes a(48), b(48);
        byPassword->EncodeBuffer(plain.data(), a.data(), 48);
        byKey->EncodeBuffer(plain.data(), b.data(), 48);
        EXPECT_EQ(a, b);
        // Flag 0 tells keying by password from keying by raw bytes: InitKey sets it, and Init
        // alone does not.
        EXPECT_TRUE(byPassword->GetFlag(0));
        EXPECT_FALSE(byKey->GetFlag(0));
        // The hash object stays reachable through the cipher, so its digest buffer must not still
        // hold the key material.
        EXPECT_NE(ToHex(byPassword->GetHash()->DigestKey(), 32), ToHex(digest)) << "the digest does not stay in clear";
    }
}

TEST(CipherKeys, TheHashClassChoosesTheDigest) {
    auto c = Make("Rijndael");
    EXPECT_EQ(c->HashClass(), &THash_RipeMD256::Class);
    c->SetHashClass(&THash_MD5::Class);
    c->InitKey("pw", nullptr);
    const std::string md5 = THash_MD5::Class.CalcAnsiString("pw", nullptr, fmtCOPY);
    // An MD5 digest has 16 bytes, so the password now gives an AES key of 16 bytes where the
    // default hash gives 32.
    auto byKey = Keyed("Rijndael", Bytes(md5.begin(), md5.end()), nullptr, cmCTS);
    EXPECT_EQ(ToHex(c->Vector(), 16), ToHex(byKey->Vector(), 16));
    // A null class brings back the default hash instead of leaving the cipher without one.
    c->SetHashClass(nullptr);
    EXPECT_EQ(c->HashClass(), DefaultHashClass());
}

TEST(CipherKeys, InitKeyInECBWorksForEveryBlockSize) {
    // The digest (32 bytes) is not a whole number of 24-byte blocks.
    auto c = Make("DES Triple 24byte");
    // Set before InitKey on purpose. ECB refuses lengths that are not whole blocks, and the digest
    // is one 24-byte block and 8 bytes, so key setup must not fail on that rule.
    c->Mode = cmECB;
    c->InitKey("secret", nullptr);
    EXPECT_TRUE(c->GetFlag(1));
    Bytes data = Sequence(48), copy = data;
    c->EncodeBuffer(data.data(), data.data(), 48);
    c->DecodeBuffer(data.data(), data.data(), 48);
    EXPECT_EQ(data, copy);
}

TEST(CipherKeys, ProtectWipesTheStateAndCodingThenRaisesNotInitialized) {
    auto c = Keyed("Blowfish", kKey, nullptr, cmCBC);
    c->Protect();
    EXPECT_FALSE(c->GetFlag(0));
    EXPECT_FALSE(c->GetFlag(1));
    // The wipe fills the vector with FF and the work buffer with zeros, so neither keeps anything
    // of the earlier key or data.
    EXPECT_EQ(ToHex(c->Vector(), 8), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(ToHex(c->Buffer(), 8), "0000000000000000");
    Bytes data(8);
    try {
        c->EncodeBuffer(data.data(), data.data(), 8);
        ADD_FAILURE();
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.ErrorCode, 3);
        EXPECT_EQ(e.Message, "TCipher_Blowfish is not initialized call Init() or InitKey() before.");
    }
    // The in-place entry point of the protection must raise the same code as EncodeBuffer.
    EXPECT_EQ(ErrorCodeOf([&] { c->CodeBuffer(data.data(), 8, paEncode); }), 3);
}

// ---- MACs and byte strings -------------------------------------------------------------

TEST(CipherMAC, MACModesReturnEmptyStringsAndCalcMACFormatsTheState) {
    auto c = Keyed("Rijndael", kKey, nullptr, cmCBCMAC);
    // In a MAC mode the message only moves the chain state, from which CalcMAC then makes its
    // text.
    EXPECT_EQ(c->EncodeAnsiString("the message"), "");
    const std::string mac = c->CalcMAC(fmtHEX);
    EXPECT_EQ(mac.size(), 32u);

    // CalcMAC resets the chain, so a second format needs a second object that has read the same
    // message.
    auto raw = Keyed("Rijndael", kKey, nullptr, cmCBCMAC);
    raw->EncodeAnsiString("the message");
    // fmtCOPY returns the 16 raw bytes, and their hexadecimal form must be the 32 characters that
    // fmtHEX gave.
    EXPECT_EQ(ToHex(raw->CalcMAC(fmtCOPY)), mac);
    EXPECT_EQ(ToHex(c->Feedback(), 16), ToHex(c->Vector(), 16)) << "CalcMAC ends with Done";
}

TEST(CipherMAC, OFBAndECBCannotProduceAMAC) {
    for (TCipherMode mode : {cmOFB, cmECB}) {
        // No data is coded first: the mode alone is enough for the refusal with code 4.
        auto c = Keyed("Square", kKey, nullptr, mode);
        try {
            c->CalcMAC(fmtHEX);
            ADD_FAILURE();
        } catch (const ECipherException& e) {
            EXPECT_EQ(e.ErrorCode, 4);
            EXPECT_EQ(e.Message,
                      "Invalid Ciphermode selected to produce a MAC.\r\n"
                      "Please use Modes cmCBC, cmCTS, cmCFB, cmCBCMAC, cmCFBMAC or cmCTSMAC for CalcMAC.");
        }
    }
}

TEST(CipherStrings, AnsiStringsKeepTheirLengthAndRoundTrip) {
    // The explicit length keeps the zero byte and the word after it; without it the string would
    // end after 22 characters. 27 bytes are one Twofish block and a tail of 11.
    const std::string text = std::string("plain text with a tail\0zero", 27);
    // ECB is left out because it would refuse the 27 bytes.
    for (TCipherMode mode : {cmCTS, cmCBC, cmCFB, cmOFB}) {
        const std::string coded = Keyed("Twofish", kKey, nullptr, mode)->EncodeAnsiString(text);
        EXPECT_EQ(coded.size(), text.size());
        EXPECT_NE(coded, text);
        EXPECT_EQ(Keyed("Twofish", kKey, nullptr, mode)->DecodeAnsiString(coded), text);
    }
}

// ---- the cipher as a protection --------------------------------------------------------

TEST(CipherProtection, CodeBufferEncodesAndDecodesInPlaceEachRunFromTheVector) {
    auto c = Keyed("Rijndael", kKey, nullptr, cmCBC);
    Bytes data = Sequence(40), expected(40);
    Keyed("Rijndael", kKey, nullptr, cmCBC)->EncodeBuffer(data.data(), expected.data(), 40);
    const Bytes plain = data;
    // The output goes to a temporary buffer that lives until the end of the statement, so the data
    // stays plain for the call below.
    c->EncodeBuffer(data.data(), Bytes(40).data(), 40);  // leaves the chain moved on
    c->CodeBuffer(data.data(), 40, paEncode);
    EXPECT_EQ(data, expected) << "CodeInit returns the feedback to the vector";
    // Decoding too starts from the vector, although the call before has moved the chain on.
    c->CodeBuffer(data.data(), 40, paDecode);
    EXPECT_EQ(data, plain);

    const std::string text = "a byte string through the protection's text form";
    const std::string base64 = c->CodeAnsiString(text, paEncode, fmtMIME64);
    // Taking the Base64 form off must leave exactly the bytes that a fresh cipher makes of the
    // text.
    EXPECT_EQ(FormatToStr(base64, fmtMIME64), Keyed("Rijndael", kKey, nullptr, cmCBC)->EncodeAnsiString(text));
    EXPECT_EQ(c->CodeAnsiString(base64, paDecode, fmtMIME64), text);
}

TEST(CipherProtection, AChainedCipherCodesAfterTheOtherOnEncodeAndBeforeOnDecode) {
    auto* inner = new TCipher_Blowfish();
    inner->Init(kKey.data(), 16, nullptr);
    TCipher_Rijndael outer(std::string(), inner);
    outer.Init(kKey.data(), 16, nullptr);
    // 32 bytes are whole blocks for both ciphers, four of Blowfish and two of Rijndael, so no tail
    // rule comes in.
    Bytes data = Sequence(32);
    const Bytes plain = data;
    outer.CodeBuffer(data.data(), 32, paEncode);

    Bytes expected = plain;
    // Blowfish first, then Rijndael over its result. Both are keyed with the same bytes, but the
    // two orders give different ciphertexts, so the comparison settles which one runs.
    Keyed("Blowfish", kKey, nullptr, cmCTS)->EncodeBuffer(expected.data(), expected.data(), 32);
    Keyed("Rijndael", kKey, nullptr, cmCTS)->EncodeBuffer(expected.data(), expected.data(), 32);
    EXPECT_EQ(data, expected);
    // Decoding has to go the other way round: Rijndael is undone first, then Blowfish, each from
    // its own vector.
    outer.CodeBuffer(data.data(), 32, paDecode);
    EXPECT_EQ(data, plain);
}

// ---- streams and files -----------------------------------------------------------------

TEST(CipherStreams, StreamsAreCodedIn4096BytePiecesInPlace) {
    // 24-byte blocks: 4096 is no multiple of them, so each piece ends with a tail.
    const Bytes plain = Sequence(10000, 1);
    vcl::TMemoryStream stream;
    stream.WriteBuffer(plain.data(), 10000);
    std::vector<std::pair<int, int>> progress;
    // A global callback that refers to a local vector, so it must be cleared before this test
    // returns.
    Progress = [&](TProtection*, int current, int maximal) { progress.emplace_back(current, maximal); };
    // With -1 the whole stream is coded although writing has left its position at the end, as the
    // progress steps from 0 to 10000 show.
    Keyed("DES Triple 24byte", kKey, nullptr, cmCTS)->EncodeStream(&stream, nullptr, -1);
    Progress = nullptr;

    auto pieces = Keyed("DES Triple 24byte", kKey, nullptr, cmCTS);
    Bytes expected = plain;
    // One object codes all the pieces, so the chain runs on across them. 4096 bytes are 170 blocks
    // and 16 bytes, and the last piece of 1808 is 75 blocks and 8 bytes.
    for (int at = 0; at < 10000; at += 4096) pieces->EncodeBuffer(expected.data() + at, expected.data() + at, std::min(4096, 10000 - at));
    EXPECT_EQ(Bytes(stream.Memory(), stream.Memory() + 10000), expected);
    // One report before each piece with the bytes done so far, one at the full length, and a
    // closing pair of zeros.
    const std::vector<std::pair<int, int>> steps = {{0, 10000}, {4096, 10000}, {8192, 10000}, {10000, 10000}, {0, 0}};
    EXPECT_EQ(progress, steps);

    vcl::TMemoryStream out;
    // Here an explicit length is passed, and the position is first set to the start of the
    // ciphertext.
    stream.SetPosition(0);
    Keyed("DES Triple 24byte", kKey, nullptr, cmCTS)->DecodeStream(&stream, &out, 10000);
    EXPECT_EQ(Bytes(out.Memory(), out.Memory() + 10000), plain);
}

TEST(CipherStreams, AMACModeOnlyReadsTheStream) {
    const Bytes plain = Sequence(5000);
    vcl::TMemoryStream stream;
    stream.WriteBuffer(plain.data(), 5000);
    auto c = Keyed("Rijndael", kKey, nullptr, cmCTSMAC);
    c->EncodeStream(&stream, nullptr, -1);
    EXPECT_EQ(Bytes(stream.Memory(), stream.Memory() + 5000), plain);
    auto direct = Keyed("Rijndael", kKey, nullptr, cmCTSMAC);
    // A MAC mode writes nothing, so the output pointer may be null. The cuts follow the pieces of
    // the stream, 4096 and 904 bytes.
    direct->EncodeBuffer(plain.data(), nullptr, 4096);
    direct->EncodeBuffer(plain.data() + 4096, nullptr, 904);
    EXPECT_EQ(c->CalcMAC(fmtHEX), direct->CalcMAC(fmtHEX));
}

TEST(CipherFiles, FilesAreCodedIntoANewFileOrInPlace) {
    const std::string dir = ::testing::TempDir();
    const std::string source = dir + "/cipher_source.bin", dest = dir + "/cipher_dest.bin";
    const Bytes plain = Sequence(6000, 5);
    {
        // The braces close each file, and so flush it, before the cipher opens it.
        std::ofstream f(source, std::ios::binary);
        f.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
    }
    {
        std::ofstream f(dest, std::ios::binary);
        f << std::string(9000, 'x');  // longer than the result: cut at the end
    }
    Keyed("Square", kKey, nullptr, cmCBC)->EncodeFile(source, dest);
    auto read = [](const std::string& name) {
        std::ifstream f(name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    };
    Bytes expected = plain;
    // Files go through in the same 4096-byte pieces as streams: 4096 and 1904 bytes make up the
    // 6000, on one chain.
    auto pieces = Keyed("Square", kKey, nullptr, cmCBC);
    pieces->EncodeBuffer(expected.data(), expected.data(), 4096);
    pieces->EncodeBuffer(expected.data() + 4096, expected.data() + 4096, 1904);
    // Comparing the whole file also shows that nothing is left of the 9000 old bytes.
    EXPECT_EQ(read(dest), expected);
    EXPECT_EQ(read(source), plain);

    Keyed("Square", kKey, nullptr, cmCBC)->DecodeFile(dest, "  ");
    EXPECT_EQ(read(dest), plain) << "a blank destination codes in place";
    std::remove(source.c_str());
    std::remove(dest.c_str());
}

// ---- self test and registry ------------------------------------------------------------

TEST(CipherRegistry, EveryClassPassesItsSelfTestOnlyWhileTheStartCheckHolds) {
    cryptopaths::OnEveryPath([&] {
        ASSERT_EQ(CipherList().size(), 10u);
        for (const auto& entry : CipherList()) EXPECT_TRUE(entry.CipherClass->SelfTest()) << entry.CipherClass->ClassName();
        // The global result of the start check. While it is false every self test must fail,
        // however well the cipher works. The checks in between do not leave the function, so the
        // line that sets it back is reached.
        InitTestIsOk = false;
        for (const auto& entry : CipherList()) EXPECT_FALSE(entry.CipherClass->SelfTest()) << entry.CipherClass->ClassName();
        InitTestIsOk = true;
        EXPECT_FALSE(TCipher::Class.SelfTest()) << "the abstract base codes nothing";
    });
}

TEST(CipherRegistry, NamesAndOrderAtStart) {
    const std::vector<std::pair<std::string, TCipherClass>> expected = {
        {"Blowfish", &TCipher_Blowfish::Class},
        {"Square", &TCipher_Square::Class},
        {"Twofish", &TCipher_Twofish::Class},
        {"DES Single 8byte", &TCipher_1DES::Class},
        {"DES Double 8byte", &TCipher_2DES::Class},
        {"DES Double 16byte", &TCipher_2DDES::Class},
        {"DES Triple 8byte", &TCipher_3DES::Class},
        {"DES Triple 16byte", &TCipher_3DDES::Class},
        {"DES Triple 24byte", &TCipher_3TDES::Class},
        {"Rijndael", &TCipher_Rijndael::Class},
    };
    // The order counts as well as the names. Tests that change the registry must therefore put it
    // back as it was.
    EXPECT_EQ(CipherNames(), expected);
    // An entry without a description still ends in the equals sign.
    EXPECT_EQ(CipherList()[3].Text, "DES Single 8byte=");
}

TEST(CipherRegistry, GetCipherClassLooksUpShortClassNamesThenEntryNames) {
    const struct {
        const char* name;
        TCipherClass expected;
    } cases[] = {
        {"Rijndael", &TCipher_Rijndael::Class},     {"TCipher_Rijndael", &TCipher_Rijndael::Class},
        {"rIJNDAEL", &TCipher_Rijndael::Class},     {"DES Triple 24byte", &TCipher_3TDES::Class},
        {"des triple 24BYTE", &TCipher_3TDES::Class}, {"3TDES", &TCipher_3TDES::Class},
        {"Anything_Blowfish", &TCipher_Blowfish::Class}, {"Serpent", nullptr},
        {"", nullptr},
    };
    // Case does not matter, and whatever stands before the underscore is not compared, so
    // "Anything_Blowfish" finds Blowfish just as "TCipher_Rijndael" finds Rijndael. An unknown or
    // empty name gives null.
    for (const auto& tc : cases) EXPECT_EQ(GetCipherClass(tc.name), tc.expected) << tc.name;
    EXPECT_EQ(GetCipherName(&TCipher_3DDES::Class), "DES Triple 16byte");
}

TEST(CipherRegistry, RegisteringAgainReplacesInPlaceAndUnregisterRemoves) {
    EXPECT_FALSE(RegisterCipher(nullptr, "x", "y"));
    // The class is registered already, so its entry is rewritten at index 1 with the blanks around
    // the name removed; no second entry appears.
    EXPECT_TRUE(RegisterCipher(&TCipher_Square::Class, "  My Square ", "described"));
    EXPECT_EQ(CipherList()[1].Text, "My Square=described");
    EXPECT_EQ(GetCipherClass("my square"), &TCipher_Square::Class);
    EXPECT_TRUE(UnregisterCipher(&TCipher_Square::Class));
    // False tells the caller that there was nothing to remove.
    EXPECT_FALSE(UnregisterCipher(&TCipher_Square::Class));
    EXPECT_EQ(GetCipherClass("Square"), nullptr);
    EXPECT_EQ(GetCipherName(&TCipher_Square::Class), "Square") << "the short class name when not registered";
    // An empty name is replaced by the short class name. After the removal this is a new entry, so
    // it goes to the end of the list.
    EXPECT_TRUE(RegisterCipher(&TCipher_Square::Class, "", ""));
    EXPECT_EQ(CipherList().back().Text, "Square=");
    // Back to the start order for the other tests.
    UnregisterCipher(&TCipher_Square::Class);
    // With Square removed, this copies everything behind Blowfish. The copy is needed because the
    // loop below takes the same entries out of the list.
    std::vector<TCipherEntry> rest(CipherList().begin() + 1, CipherList().end());
    for (const auto& e : rest) UnregisterCipher(e.CipherClass);
    // Only Blowfish is left now, so Square lands at index 1 again and the others follow in their
    // old order.
    RegisterCipher(&TCipher_Square::Class, "", "");
    for (const auto& e : rest) RegisterCipher(e.CipherClass, e.Text.substr(0, e.Text.find('=')), "");
    EXPECT_EQ(CipherList()[1].CipherClass, &TCipher_Square::Class);
}

TEST(CipherRegistry, DefaultCipherClassFallsBackToBlowfish) {
    EXPECT_EQ(DefaultCipherClass(), &TCipher_Blowfish::Class);
    SetDefaultCipherClass(&TCipher_Rijndael::Class);
    EXPECT_EQ(DefaultCipherClass(), &TCipher_Rijndael::Class);
    // Null restores the fallback and also leaves the global default as the other tests expect it.
    SetDefaultCipherClass(nullptr);
    EXPECT_EQ(DefaultCipherClass(), &TCipher_Blowfish::Class);
}
