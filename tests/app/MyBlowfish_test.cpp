// The Blowfish file cipher component: the published Blowfish vectors through its
// little-endian halves, the key rules, block and file coding with their padding, result
// codes and progress, and the checksum against an independent Python model.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MyBlowfish.h"
#include "SysUtils.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Two digits make one byte, so "4EF9" gives 0x4E, 0xF9. A single digit left at the end is ignored.
Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Each 4-byte half reversed: the published big-endian blocks in the component's order.
Bytes SwapHalves(Bytes b) {
    // The bytes 01 23 45 67 become 67 45 23 01. Applying it twice gives the input back, and a tail
    // shorter than four bytes stays as it is.
    for (std::size_t i = 0; i + 4 <= b.size(); i += 4) std::reverse(b.begin() + i, b.begin() + i + 4);
    return b;
}

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Without the `i / 251` term the bytes would repeat every 256, and pieces of 16384 bytes would all
// look alike. With it byte 0 is 3 and byte 16384 is 68, so swapped or repeated pieces show.
Bytes Pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251 + 3);
    return b;
}

// A fresh folder per test, removed afterwards.
class Folder {
public:
    // The path carries suite and test name, so different tests do not share a folder, and
    // leftovers of an earlier run are removed first. It can be made only inside a running test,
    // since there is no current test info elsewhere.
    Folder() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::path(TEST_BINARY_DIR) / "blowfish-work" / (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Folder() {
        // The overload with an error code does not throw on a failed removal, which would end the
        // program if it left the destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

// Every vector is checked twice: as a block in memory with its halves swapped, and as two 32-bit
// words given straight to the block functions.
TEST(MyBlowfish, MatchesThePublishedVectorsWithEachHalfByteSwapped) {
    // Schneier's and Eric Young's vectors: key, plaintext, ciphertext (big-endian halves).
    const struct {
        const char *key, *plain, *cipher;
    } cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const Bytes key = FromHex(c.key);
        TMyBlowfish bf;
        // Built from iterators, so the key keeps its zero bytes. A conversion from a C string
        // would end at the first one and leave the all-zero key empty.
        bf.Setpassword(std::string(key.begin(), key.end()));

        Bytes block = SwapHalves(FromHex(c.plain));
        ASSERT_EQ(bf.Encrypt_Bin(block.data(), block.size()), TMyBlowfish::Success);
        EXPECT_EQ(block, SwapHalves(FromHex(c.cipher)));
        ASSERT_EQ(bf.Decrypt_Bin(block.data(), block.size()), TMyBlowfish::Success);
        EXPECT_EQ(block, SwapHalves(FromHex(c.plain)));

        // The halves themselves are Blowfish's left and right words.
        const Bytes plain = FromHex(c.plain), cipher = FromHex(c.cipher);
        // Joins four bytes with the highest first, so 01 23 45 67 gives 0x01234567. The casts come
        // before the shifts because a byte is promoted to a signed int, where a shift by 24 could
        // reach the sign bit.
        auto word = [](const Bytes& b, int at) {
            return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
        };
        std::uint32_t l = word(plain, 0), r = word(plain, 4);
        // Both words are passed by reference and coded in place, so `BF_De` continues with the
        // ciphertext just checked.
        bf.BF_En(l, r);
        EXPECT_EQ(l, word(cipher, 0));
        EXPECT_EQ(r, word(cipher, 4));
        bf.BF_De(l, r);
        EXPECT_EQ(l, word(plain, 0));
        EXPECT_EQ(r, word(plain, 4));
    }
}

TEST(MyBlowfish, HasNoKeyUntilAPasswordOfFourTo56CharactersIsSet) {
    Folder dir;
    WriteAll(dir / "data.txt", Pattern(20));
    std::uint8_t block[8] = {};
    // Every operation must raise the same message. One that does not is recorded as a failure and
    // the loop goes on to the next.
    auto expectUnkeyed = [&](TMyBlowfish& bf) {
        for (auto op : {std::function<void()>([&] { bf.Encrypt_Bin(block, 8); }),
                        std::function<void()>([&] { bf.Decrypt_Bin(block, 8); }),
                        std::function<void()>([&] { bf.Encrypt_File(dir / "data.txt"); }),
                        std::function<void()>([&] {
                            std::uint32_t l = 0, r = 0;
                            bf.BF_En(l, r);
                        })}) {
            try {
                op();
                ADD_FAILURE() << "an unkeyed component coded something";
            } catch (const vcl::Exception& e) {
                EXPECT_EQ(e.Message, "No Blowfish password set");
            }
        }
    };
    TMyBlowfish fresh;
    expectUnkeyed(fresh);

    // The lengths just outside the limits. A valid password is set first, so the test also shows
    // that a refused one wipes it: the password reads back empty and the component is unkeyed
    // again.
    for (std::size_t length : {3u, 57u}) {
        TMyBlowfish bf;
        bf.Setpassword("a valid password");
        EXPECT_THROW(bf.Setpassword(std::string(length, 'k')), vcl::Exception) << length;
        EXPECT_EQ(bf.Getpassword(), "");
        expectUnkeyed(bf);
    }
    // The refused `Encrypt_File` calls must not have left an output file.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"data.txt"});

    // The limits themselves are accepted. `Reset` takes away the subkeys but not the password, so
    // `Gen_Subkeys` alone makes the component usable again.
    for (std::size_t length : {4u, 56u}) {
        TMyBlowfish bf;
        bf.Setpassword(std::string(length, 'k'));
        EXPECT_EQ(bf.Encrypt_Bin(block, 8), TMyBlowfish::Success) << length;
        bf.Reset();
        EXPECT_THROW(bf.Encrypt_Bin(block, 8), vcl::Exception);
        bf.Gen_Subkeys();
        EXPECT_EQ(bf.Decrypt_Bin(block, 8), TMyBlowfish::Success);
    }
}

// 12 bytes are one block and a half. The call must refuse them before coding anything, so even the
// first whole block stays as it was.
TEST(MyBlowfish, BlocksInMemoryMustBeWhole) {
    TMyBlowfish bf;
    bf.Setpassword("secret");
    Bytes data = Pattern(12);
    const Bytes before = data;
    EXPECT_EQ(bf.Encrypt_Bin(data.data(), data.size()), TMyBlowfish::NotWholeBlocks);
    EXPECT_EQ(bf.Decrypt_Bin(data.data(), data.size()), TMyBlowfish::NotWholeBlocks);
    EXPECT_EQ(data, before);
    // No chaining: equal blocks give equal ciphertext.
    Bytes twice(16, 0x5A);
    bf.Encrypt_Bin(twice.data(), 16);
    EXPECT_TRUE(std::equal(twice.begin(), twice.begin() + 8, twice.begin() + 8));
}

// The suffix is added without a dot and replaces only the last extension: "a.b.c" gives "a.bBLW".
// A dot in a folder name does not count, while ".hidden" is all extension and leaves just the
// suffix.
TEST(MyBlowfish, OutputNamesReplaceTheFileNamesExtension) {
    const struct {
        const char *in, *out;
    } cases[] = {{"data.txt", "dataBLW"},         {"data", "dataBLW"},       {"a.b.c", "a.bBLW"},
                 {"dir.x/data", "dir.x/dataBLW"}, {"dir.x/d.y", "dir.x/dBLW"}, {"/t/.hidden", "/t/BLW"}};
    for (const auto& c : cases) EXPECT_EQ(TMyBlowfish::OutputName(c.in, "BLW"), c.out) << c.in;
}

TEST(MyBlowfish, FilesRoundTripThroughAPaddedLastBlock) {
    Folder dir;
    TMyBlowfish bf;
    bf.Setpassword("Flight plan key");
    std::vector<std::size_t> sizes;
    // 0 to 17 covers every remainder modulo 8 at least twice, including the empty file and whole
    // blocks. 40000 adds a file of 5000 whole blocks.
    for (std::size_t n = 0; n <= 17; ++n) sizes.push_back(n);
    sizes.push_back(40000);
    for (std::size_t n : sizes) {
        SCOPED_TRACE(n);
        const Bytes plain = Pattern(n);
        WriteAll(dir / "data.txt", plain);
        ASSERT_EQ(bf.Encrypt_File(dir / "data.txt"), TMyBlowfish::Success);
        const Bytes coded = ReadAll(dir / "dataBLW");
        // Padding is added even to whole blocks: 20 bytes become 24, 16 also become 24, and an
        // empty file becomes 8.
        ASSERT_EQ(coded.size(), (n / 8 + 1) * 8);
        // The last block holds the tail and the padding count in every padding byte.
        Bytes last(coded.end() - 8, coded.end());
        // The last block can be decoded by itself because the blocks are not chained.
        bf.Decrypt_Bin(last.data(), 8);
        // For 20 bytes the tail is 4 long and four bytes of value 4 follow. For 16 bytes the whole
        // block is padding, eight bytes of value 8.
        const std::size_t pad = 8 - n % 8;
        EXPECT_EQ(Bytes(last.begin() + (8 - pad), last.end()), Bytes(pad, static_cast<std::uint8_t>(pad)));

        ASSERT_EQ(bf.Decrypt_File(dir / "dataBLW"), TMyBlowfish::Success);
        EXPECT_EQ(ReadAll(dir / "dataBLWDEC"), plain);
        // The source file stays, and "DEC" is simply appended because "dataBLW" has no extension
        // to replace.
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"data.txt", "dataBLW", "dataBLWDEC"}));
    }
}

// Each failure has its own code, and the folder is listed at the end to show that no decoded or
// partial file is left.
TEST(MyBlowfish, FileFailuresReturnTheirCodesAndLeaveNoOutput) {
    Folder dir;
    TMyBlowfish bf;
    bf.Setpassword("right password");

    EXPECT_EQ(bf.Encrypt_File(dir / "missing.txt"), TMyBlowfish::CannotOpenInput);
    EXPECT_EQ(bf.Decrypt_File(dir / "missing"), TMyBlowfish::CannotOpenInput);

    // An output that cannot be created keeps the earlier file of that name.
    WriteAll(dir / "data.txt", Pattern(30));
    WriteAll(dir / "dataBLW", Bytes{1, 2, 3});
    // A directory under the ".part" name keeps the output from being created. It is removed again
    // below, since the later encryption must succeed.
    fs::create_directory(dir / "dataBLW.part");
    EXPECT_EQ(bf.Encrypt_File(dir / "data.txt"), TMyBlowfish::CannotCreateOutput);
    EXPECT_EQ(ReadAll(dir / "dataBLW"), (Bytes{1, 2, 3}));
    fs::remove(dir / "dataBLW.part");

    // Encoded files hold at least one block, so an empty one is refused just like 12 or 17 bytes.
    for (std::size_t n : {0u, 12u, 17u}) {
        WriteAll(dir / "odd", Pattern(n));
        EXPECT_EQ(bf.Decrypt_File(dir / "odd"), TMyBlowfish::NotWholeBlocks) << n;
    }
    fs::remove(dir / "odd");

    ASSERT_EQ(bf.Encrypt_File(dir / "data.txt"), TMyBlowfish::Success);
    TMyBlowfish other;
    other.Setpassword("wrong password");
    // A wrong key is noticed only by the padding of the decoded last block. Passwords and data are
    // fixed, so the outcome is the same on every run.
    EXPECT_EQ(other.Decrypt_File(dir / "dataBLW"), TMyBlowfish::BadPadding);
    // A last block whose padding bytes disagree, made with the right key.
    Bytes coded = ReadAll(dir / "dataBLW");
    Bytes last(coded.end() - 8, coded.end());
    bf.Decrypt_Bin(last.data(), 8);
    // 30 bytes leave a tail of 6, so bytes 6 and 7 both hold 2. Flipping the lowest bit makes byte
    // 6 a 3 while byte 7 still says 2, so checking the count alone would not notice.
    last[6] ^= 1;
    bf.Encrypt_Bin(last.data(), 8);
    std::copy(last.begin(), last.end(), coded.end() - 8);
    WriteAll(dir / "dataBLW", coded);
    EXPECT_EQ(bf.Decrypt_File(dir / "dataBLW"), TMyBlowfish::BadPadding);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"data.txt", "dataBLW"}));
}

// Progress counts coded bytes. The 20 bytes of plain text are padded to 24, which gives 0, 8, 16
// and 24, or with `Turbo` only the first and last values.
TEST(MyBlowfish, ProgressReportsEveryBlockUnlessTurbo) {
    Folder dir;
    WriteAll(dir / "data.txt", Pattern(20));
    for (bool turbo : {false, true}) {
        SCOPED_TRACE(turbo);
        TMyBlowfish bf;
        bf.Setpassword("progress");
        bf.Turbo = turbo;
        std::vector<std::int64_t> seen;
        bf.OnProgressChange = [&](vcl::TObject* sender, std::int64_t& total) {
            EXPECT_EQ(sender, &bf);
            seen.push_back(total);
        };
        ASSERT_EQ(bf.Encrypt_File(dir / "data.txt"), TMyBlowfish::Success);
        EXPECT_EQ(seen, turbo ? (std::vector<std::int64_t>{0, 24}) : (std::vector<std::int64_t>{0, 8, 16, 24}));
        seen.clear();
        // 24 bytes: two blocks and the padded last one.
        ASSERT_EQ(bf.Decrypt_File(dir / "dataBLW"), TMyBlowfish::Success);
        EXPECT_EQ(seen, turbo ? (std::vector<std::int64_t>{0, 24}) : (std::vector<std::int64_t>{0, 8, 16, 24}));
    }
}

// The lines that tests/app/checksum_model.py prints for the given files.
std::vector<std::string> ModelOutput(const std::vector<std::string>& files) {
    std::string command = "python3 " + std::string(TEST_SOURCE_DIR) + "/checksum_model.py";
    // Each path is put in single quotes, so the shell keeps blanks together. The path itself must
    // not contain a single quote.
    for (const std::string& f : files) command += " '" + f + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    // A non-zero status means that the script or python3 itself failed. The text read so far is
    // dropped, and the caller notices by the number of lines.
    if (pclose(pipe) != 0) return {};
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(MyBlowfish, ChecksumTableAndFilesEqualThePythonModel) {
    Folder dir;
    const Bytes big = Pattern(40000);
    WriteAll(dir / "big", big);
    WriteAll(dir / "digits", Bytes{'1', '2', '3', '4', '5', '6', '7', '8', '9'});
    WriteAll(dir / "empty", {});
    const auto model = ModelOutput({dir / "big", dir / "digits", dir / "empty"});
    // One line for the table and one for each of the three files.
    ASSERT_EQ(model.size(), 4u) << "python3 and tests/app/checksum_model.py are needed";

    TMyBlowfish bf;
    std::ostringstream table;
    // The entries are joined as lower-case hex without leading zeros, separated by single blanks,
    // because the whole line is compared as text with the model's.
    for (int i = 0; i < 256; ++i) table << (i ? " " : "") << std::hex << bf.CRC16_Table()[i];
    EXPECT_EQ(table.str(), model[0]);

    // The file is read in pieces of 16384 bytes; the sum equals one pass over all bytes.
    EXPECT_EQ(std::to_string(bf.CRC16_File(dir / "big")), model[1]);
    // 40000 bytes are read as two full pieces and one of 7232, so the running sum must be carried
    // from piece to piece.
    EXPECT_EQ(bf.CRC16_File(dir / "big"), bf.CRC16_Calc(0, big.data(), big.size()));
    // The first result is the start value for the rest. The cut at 1000 shows that the position of
    // the split does not matter.
    EXPECT_EQ(bf.CRC16_Calc(bf.CRC16_Calc(0, big.data(), 1000), big.data() + 1000, big.size() - 1000),
              bf.CRC16_File(dir / "big"));
    EXPECT_EQ(std::to_string(bf.CRC16_File(dir / "digits")), model[2]);
    // With no bytes to add, the start value 0 is the result.
    EXPECT_EQ(bf.CRC16_File(dir / "empty"), 0u);

    EXPECT_THROW(bf.CRC16_File(dir / "missing"), vcl::Exception);
    // On Linux a directory can be opened for reading, but reading from it fails. That must raise
    // as well, rather than pass for an empty file with sum 0.
    fs::create_directory(dir / "folder");
    EXPECT_THROW(bf.CRC16_File(dir / "folder"), vcl::Exception);
}

}  // namespace
