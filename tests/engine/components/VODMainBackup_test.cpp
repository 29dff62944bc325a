// Backup and restore through the database component, on a small disk database made by the
// table components: the round trip under every kind of block stream, the stored layout
// (checked for ZLIB and BZIP blocks by python3's zlib and bz2 modules), the information
// calls, the refusals, and that an abort, a cut or a damaged backup leaves the database's
// file byte for byte and no stray file behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "LocalEngineTestSupport.h"
#include "TestSupport.h"
#include "VODMainDatabase.h"
#include "VODMemory.h"
#include "VODMainTable.h"

using testsupport::Raised;

namespace {

// Builds a two-table disk database through the table components, backs it up and restores it, and
// judges the result mainly by raw file bytes. The fixture leaves the database closed, since backup
// and restore refuse an open one. A typical test picks a stream kind with Use, keeps the file's
// bytes, backs up, changes the database and restores. The layout and damage tests read or patch
// the backup at fixed offsets: a 306-byte header, then an information block whose size is stored
// at 302, then the database's data. Progress and aborts pass through the OnProgress callback.
std::string FileBytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the bytes are written before the
// next call opens the file. Truncating matters when a cut backup replaces a longer one.
void WriteBytes(const std::string& Path, const std::string& Bytes) {
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
}

// Reads a header field in the machine's own byte order. The bytes are copied because fields lie at
// unaligned offsets such as 286, where reading through a cast pointer would be undefined. The
// caller must make sure that the whole field lies inside Bytes.
template <class T>
T Stored(const std::string& Bytes, std::size_t Offset) {
    T value{};
    std::memcpy(&value, Bytes.data() + Offset, sizeof value);
    return value;
}

// The message of the class library's exception Body raised; empty when none was raised.
template <class Body>
std::string MessageOf(Body&& body) {
    // Exceptions of other types pass through and fail the test. One with an empty message would
    // look the same as none.
    try {
        body();
    } catch (const vcl::Exception& e) {
        return e.Message;
    }
    return {};
}

// Runs a python3 program and answers what it printed.
std::string RunPython(const std::string& Program) {
    // The shell gets the program in single quotes, so the program itself must not contain any; the
    // caller writes its Python strings with double quotes.
    const std::string command = "python3 -c '" + Program + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    // The failure is returned as text, so the caller's comparison fails and shows the reason.
    if (!pipe) return "cannot start python3";
    std::string out;
    char buffer[4096];
    // A pipe can deliver its data in pieces, so reading goes on until a read returns nothing.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    // The exit status is dropped. A program that fails writes its trace to the error stream, so
    // the caller notices by the expected output not being there.
    return out;
}

// One combination of compression and encryption for the block stream; the name labels failures in
// the trace.
struct Kind {
    const char* Name;
    TCompressionAlgorithm Compression;
    TACRCryptoAlgorithm Crypto;
};
// Tests also pick entries by position: 0 is plain, 1 compressed, 3 encrypted, 4 both. New kinds
// belong at the end, or those tests silently change their subject.
const Kind kKinds[] = {
    {"plain", caNone, craNone},
    {"zlib", caZLIB, craNone},
    {"bzip", caBZIP, craNone},
    {"rijndael256", caNone, craRijndael_256},
    {"zlib+rijndael256", caZLIB, craRijndael_256},
};

class BackupTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.Path() + "/fleet.adb";
        backup = dir.Path() + "/fleet.bak";
        database = new TACRDatabase(owner.get());
        // The tables find the database by this name, so it must equal the one BuildTable sets.
        database->SetDatabaseName("BACKUPS");
        database->SetDatabaseFileName(path);
        database->CreateDatabase();
        // The order counts: the first table is the one ChangeDatabase extends, and the information
        // block lists PILOTS before NOTES.
        BuildTable("PILOTS", 40);
        BuildTable("NOTES", 300);
        // Backup refuses an open database, so the fixture hands it over closed.
        database->Close();
    }

    void TearDown() override {
        // The tables go first, while the database they work on still exists; the owner then frees
        // the database.
        tables.clear();
        owner.reset();
    }

    // ID autoinc primary key, NAME string, BODY memo of a few hundred varied bytes, so that
    // the file spans several blocks of a small block size and compresses.
    void BuildTable(const std::string& Name, int Rows) {
        // Without a component owner the unique pointer is the only one to free the table.
        auto table = std::make_unique<TACRTable>(nullptr);
        table->SetDatabaseName("BACKUPS");
        table->SetTableName(Name);
        table->AdvFieldDefs().Add("ID", aftAutoInc, 0, false);
        table->AdvFieldDefs().Add("NAME", aftString, 30, false);
        table->AdvFieldDefs().Add("BODY", aftMemo, 0, false);
        table->IndexDefs().Add("PK_" + Name, "ID", vcl::TIndexOptions{vcl::ixPrimary});
        table->CreateTable();
        table->Open();
        for (int i = 0; i < Rows; ++i) {
            std::string body;
            // The text depends on nothing but the row and the position, so it is the same in each
            // run. Row 3 gets 203 letters, and its letter at j = 2 is (21 + 4) % 26 = 25, a "z".
            for (int j = 0; j < 200 + i % 50; ++j) body += static_cast<char>('a' + (i * 7 + j * j) % 26);
            // The empty variant leaves the ID to the auto-increment field.
            table->AppendRecord({vcl::Variant(), vcl::Variant(Name + " " + std::to_string(i)), vcl::Variant(body)});
        }
        table->Close();
        // The table is kept closed but alive, so that tests can open it again and read its rows.
        tables.push_back(std::move(table));
    }

    // Sets the parameters for the backups and restores that follow; they stay in force until
    // changed again.
    void Use(const Kind& kind) {
        TACRBackupParamsEditor& params = database->BackupParams();
        params.CompressionAlgorithm = kind.Compression;
        params.BlockSize = 4096;
        params.Description = "before the \"winter\" update";
        params.CryptoParams().CryptoAlgorithm = kind.Crypto;
        params.CryptoParams().CryptoMode = acmCTS;
        // The password is set for unencrypted kinds too. There it has no effect, and the
        // information call reports that none was used.
        params.CryptoParams().SetPassword("s3cret");
    }

    // A set makes the comparison independent of the order in which the folder is listed, and a
    // leftover temporary file shows up as an extra name.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Adds a row, so that the database's file differs from the backed-up one.
    void ChangeDatabase() {
        tables.front()->Open();
        tables.front()->AppendRecord({vcl::Variant(), vcl::Variant("late"), vcl::Variant("x")});
        tables.front()->Close();
        // The database is closed as well as the table, because Restore refuses to run on an open
        // one.
        database->Close();
    }

    localtest::TempDir dir;
    std::string path, backup;
    std::unique_ptr<vcl::TComponent> owner = std::make_unique<vcl::TComponent>(nullptr);
    // Belongs to owner, which frees it; nothing else may delete it.
    TACRDatabase* database = nullptr;
    std::vector<std::unique_ptr<TACRTable>> tables;
};

// ---- Round trip and layout -------------------------------------------------------------------

TEST_F(BackupTest, RestoreGivesBackTheFileByteForByteUnderEveryKindOfStream) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.Name);
        Use(kind);
        const std::string original = FileBytes(path);
        std::vector<double> progress;
        std::vector<TACRDatabaseOperation> operations;
        // The callback holds references to vectors that live for one pass of the loop, so it is
        // set anew in each pass before the backup that calls it.
        database->OnProgress = [&](vcl::TComponent*, double Percent, TACRDatabaseOperation Operation, bool&) {
            progress.push_back(Percent);
            operations.push_back(Operation);
        };
        database->Backup(backup);
        // A backup with neither compression nor encryption is a straight copy without blocks, and
        // it reports no progress at all.
        const bool framed = kind.Compression != caNone || kind.Crypto != craNone;
        if (framed) {
            ASSERT_GE(progress.size(), 3u);
            EXPECT_EQ(progress.front(), 0);
            EXPECT_EQ(progress.back(), 100);
            // Equal neighbours are allowed; the percentage just must not fall.
            for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);
            EXPECT_EQ(operations.front(), dbopBackup);
        } else {
            EXPECT_TRUE(progress.empty());
        }
        // Emptied here so that the checks after the restore see no calls from the backup.
        progress.clear();
        operations.clear();

        ChangeDatabase();
        // Guards the test itself: if the change had not reached the file, the comparison after the
        // restore would prove nothing.
        ASSERT_NE(FileBytes(path), original);
        database->Restore(backup);
        EXPECT_EQ(FileBytes(path), original);
        if (framed) {
            ASSERT_GE(progress.size(), 3u);
            EXPECT_EQ(progress.front(), 0);
            EXPECT_EQ(progress.back(), 100);
            EXPECT_EQ(operations.back(), dbopRestore);
        } else {
            EXPECT_TRUE(progress.empty());
        }
        EXPECT_EQ(Files(), (std::set<std::string>{"fleet.adb", "fleet.bak"}));

        // The restored file opens with its rows.
        tables.front()->Open();
        // The changed database had 41 rows here, so 40 shows that the added one is gone.
        EXPECT_EQ(tables.front()->RecordCount(), 40);
        tables.front()->Close();
        database->Close();
    }
}

TEST_F(BackupTest, PlainBackupHoldsTheHeaderTheInformationBlockAndTheFileUnchanged) {
    // Use is not called, so this runs on the component's default parameters, which give an
    // uncompressed and unencrypted backup.
    database->BackupParams().Description = "spring";
    const std::string original = FileBytes(path);
    database->Backup(backup);
    const std::string bytes = FileBytes(backup);

    EXPECT_EQ(bytes.substr(0, 4), "ACRB");
    // The default block size, stored right after the four signature bytes.
    EXPECT_EQ(Stored<std::int32_t>(bytes, 4), 102400);
    EXPECT_EQ(bytes[8], 0);
    EXPECT_EQ(bytes[270], 0);
    // The fields follow each other without gaps: 8 bytes at 286 lead to 294, and three 4-byte
    // numbers from there lead to 306, where the information block starts.
    EXPECT_EQ(Stored<std::int64_t>(bytes, 286), static_cast<std::int64_t>(original.size()));
    EXPECT_EQ(Stored<std::int32_t>(bytes, 294), 2);
    EXPECT_EQ(Stored<std::int32_t>(bytes, 298), 6);
    // The block holds the description, then a 4-byte length and the text for each table name: 6 +
    // (4 + 6) + (4 + 5) = 25 bytes. The database's data therefore starts at 306 + 25 = 331.
    const auto infoSize = Stored<std::int32_t>(bytes, 302);
    std::string expectedInfo = "spring";
    for (const std::string name : {"PILOTS", "NOTES"}) {
        const auto length = static_cast<std::int32_t>(name.size());
        expectedInfo.append(reinterpret_cast<const char*>(&length), 4);
        expectedInfo += name;
    }
    EXPECT_EQ(bytes.substr(306, infoSize), expectedInfo);
    EXPECT_EQ(bytes.substr(306 + infoSize), original);
    // The time is the class library's date-time of now: days since 1899-12-30.
    EXPECT_GT(Stored<double>(bytes, 278), 45000.0);
}

TEST_F(BackupTest, CompressedBlocksAreStreamsThatZlibAndBzip2Decode) {
    const std::string original = FileBytes(path);
    for (const auto& [compression, module] : {std::pair{caZLIB, "zlib"}, std::pair{caBZIP, "bz2"}}) {
        SCOPED_TRACE(module);
        // The kind is built on the spot, with the Python module's name serving as its label.
        Use({module, compression, craNone});
        database->Backup(backup);
        const std::string bytes = FileBytes(backup);
        const std::string decoded = dir.Path() + "/decoded";
        // Blocks follow the information block: int32 stored size, int32 plain size, data.
        const std::string program = std::string("import ") + module + ",struct\n" +
                                    "b=open(\"" + backup + "\",\"rb\").read()\n"
                                    "p=306+struct.unpack_from(\"<i\",b,302)[0]\n"
                                    "out=b\"\"\n"
                                    "while p<len(b):\n"
                                    " s,n=struct.unpack_from(\"<ii\",b,p)\n"
                                    " d=" + module + ".decompress(b[p+8:p+8+s])\n"
                                    " assert len(d)==n\n"
                                    " out+=d\n"
                                    " p+=8+s\n"
                                    "open(\"" + decoded + "\",\"wb\").write(out)\n"
                                    "print(\"ok\")";
        // The program walks the blocks by their stored sizes: with 1500 stored bytes the next
        // block starts 8 + 1500 = 1508 bytes further on. A stream that does not decode, or a wrong
        // plain size, stops it before it prints ok.
        ASSERT_EQ(RunPython(program), "ok\n");
        EXPECT_EQ(FileBytes(decoded), original);
        // The whole backup, header included, has to be smaller than the database, so blocks stored
        // without any gain would fail here.
        EXPECT_LT(bytes.size(), original.size());
        // Removed so that the output of the first pass cannot satisfy the check of the second.
        std::filesystem::remove(decoded);
    }
}

// ---- Information ------------------------------------------------------------------------------

TEST_F(BackupTest, InformationGivesDescriptionAndTablesOnlyWithTheRightKey) {
    for (const Kind& kind : {kKinds[0], kKinds[4]}) {
        SCOPED_TRACE(kind.Name);
        Use(kind);
        database->Backup(backup);
        const bool encrypted = kind.Crypto != craNone;

        vcl::TStringList names;
        // The call must replace what the list holds: a count of 3 below would mean that this entry
        // survived.
        names.Add("stale");
        TACRBackupInfo info;
        database->GetBackupInfo(backup, &names, info);
        EXPECT_EQ(info.Description, "before the \"winter\" update");
        EXPECT_EQ(names.Count(), 2);
        EXPECT_EQ(names[0], "PILOTS");
        EXPECT_EQ(names[1], "NOTES");
        EXPECT_EQ(info.TableCount, 2);
        EXPECT_EQ(info.DatabaseSize, static_cast<std::int64_t>(std::filesystem::file_size(path)));
        EXPECT_EQ(info.Encrypted, encrypted);
        EXPECT_EQ(info.PasswordUsed, encrypted);
        EXPECT_TRUE(database->IsDeroduvadBackupFileCryptoParamsValid(backup));
        // The rest tries a wrong key, which has no meaning for a backup without encryption.
        if (!encrypted) continue;

        database->BackupParams().CryptoParams().SetPassword("wrong");
        vcl::TStringList untouched;
        untouched.Add("kept");
        TACRBackupInfo partial;
        partial.Description = "kept";
        // A wrong key raises nothing here. The two flags are still filled in, while the
        // description and the name list keep what the caller put there, so a caller cannot take
        // the lack of an error as proof of a full answer.
        database->GetBackupInfo(backup, &untouched, partial);
        EXPECT_TRUE(partial.Encrypted);
        EXPECT_TRUE(partial.PasswordUsed);
        EXPECT_EQ(partial.Description, "kept");
        EXPECT_EQ(partial.TableCount, 0);
        EXPECT_EQ(untouched.Count(), 1);
        EXPECT_FALSE(database->IsDeroduvadBackupFileCryptoParamsValid(backup));

        const std::string before = FileBytes(path);
        // Restore, unlike the information call, does raise on a wrong key, and it does so with the
        // database's file unchanged.
        EXPECT_EQ(MessageOf([&] { database->Restore(backup); }),
                  "Error - invalid crypto parameters for the backup file");
        EXPECT_EQ(FileBytes(path), before);
        // The key check uses the header's algorithm and mode, not the parameters' current ones.
        database->BackupParams().CryptoParams().CryptoAlgorithm = craBlowfish;
        database->BackupParams().CryptoParams().CryptoMode = acmCBC;
        database->BackupParams().CryptoParams().SetPassword("s3cret");
        EXPECT_TRUE(database->IsDeroduvadBackupFileCryptoParamsValid(backup));
        ChangeDatabase();
        database->Restore(backup);
        // The information was read before the change, so this is the size of the backed-up file
        // and not of the longer-lived one.
        EXPECT_EQ(FileBytes(path).size(), static_cast<std::size_t>(info.DatabaseSize));
    }
}

TEST_F(BackupTest, ABackupFileNeedsTheSignatureAndTheWholeHeader) {
    // Apart from the signature the header is zeros and is still accepted, so the check looks at no
    // more than the first four bytes and the length. At 305 bytes it fails by one; bytes after the
    // header do no harm.
    std::string header(306, '\0');
    std::memcpy(header.data(), "ACRB", 4);
    const struct {
        std::string Bytes;
        bool Expected;
    } cases[] = {
        {header.substr(0, 305), false},
        {header, true},
        {header + "more", true},
        {"ACRX" + header.substr(4), false},
    };
    for (const auto& c : cases) {
        WriteBytes(backup, c.Bytes);
        EXPECT_EQ(database->IsDeroduvadBackupFile(backup), c.Expected) << c.Bytes.size();
    }
    // A missing file and an empty name both answer false instead of raising, so callers need no
    // check of their own first.
    EXPECT_FALSE(database->IsDeroduvadBackupFile(dir.Path() + "/missing.bak"));
    EXPECT_FALSE(database->IsDeroduvadBackupFile(""));
}

// ---- Refusals ---------------------------------------------------------------------------------

TEST_F(BackupTest, RefusalsNameTheirCause) {
    TACRBackupInfo info;
    // Each operation has its own code for a missing name, and it is raised only when the 8-bit and
    // the wide name are both empty.
    EXPECT_EQ(Raised([&] { database->Backup("", u""); }).first, 11745);
    EXPECT_EQ(Raised([&] { database->Restore("", u""); }).first, 11746);
    EXPECT_EQ(Raised([&] { database->GetBackupInfo("", nullptr, info); }).first, 11747);
    const std::string missing = dir.Path() + "/missing.bak";
    EXPECT_EQ(MessageOf([&] { database->Restore(missing); }), "Error - backup file does not exists");
    EXPECT_EQ(MessageOf([&] { database->GetBackupInfo(missing, nullptr, info); }),
              "Error - backup file does not exists");
    // One byte short of a header and without the signature, so the refusal does not depend on
    // later fields.
    WriteBytes(backup, std::string(305, 'A'));
    EXPECT_EQ(MessageOf([&] { database->Restore(backup); }), "Error - invalid backup file");

    database->Open();
    EXPECT_EQ(MessageOf([&] { database->Backup(backup); }),
              "Cannot perform this operation on an open database");
    // The backup file is still the invalid one written above, yet the message speaks of the open
    // database: that check comes before any look at the file.
    EXPECT_EQ(MessageOf([&] { database->Restore(backup); }),
              "Cannot perform this operation on an open database");
    database->Close();

    database->LocalDatabase = false;
    EXPECT_EQ(MessageOf([&] { database->Backup(backup); }), "Error - operation is not supported");
    EXPECT_EQ(MessageOf([&] { database->Restore(backup); }), "Error - operation is not supported");
    // Set back so that the fixture takes down the database in the state in which it made it.
    database->LocalDatabase = true;
}

TEST_F(BackupTest, TheWideNameServesWhenTheEightBitOneIsEmpty) {
    // Widens character by character, which is correct as long as the path holds ASCII characters
    // only.
    const std::u16string wide = std::u16string(backup.begin(), backup.end());
    database->Backup("", wide);
    EXPECT_TRUE(database->IsDeroduvadBackupFile("", wide));
    const std::string original = FileBytes(path);
    ChangeDatabase();
    database->Restore("", wide);
    EXPECT_EQ(FileBytes(path), original);
}

// ---- Aborts and damage -------------------------------------------------------------------------

TEST_F(BackupTest, AnAbortLeavesNoBackupAndTheOldDatabase) {
    // A compressed kind is needed, because a plain backup makes no progress calls and could not be
    // aborted this way.
    Use(kKinds[1]);
    database->Backup(backup);
    const std::string good = FileBytes(backup);
    ChangeDatabase();
    const std::string current = FileBytes(path);

    // Aborted at the second progress call of each direction.
    int calls = 0;
    // The first call passes and the second sets Abort. The counter is shared by the three
    // operations, so it has to return to 0 before each of them.
    database->OnProgress = [&](vcl::TComponent*, double, TACRDatabaseOperation, bool& Abort) { Abort = ++calls == 2; };
    const std::string other = dir.Path() + "/other.bak";
    database->Backup(other);
    EXPECT_FALSE(std::filesystem::exists(other));
    calls = 0;
    // Aborting over an existing backup must keep the earlier one, so the good file may not be
    // overwritten while the new one is incomplete.
    database->Backup(backup);
    EXPECT_EQ(FileBytes(backup), good);
    calls = 0;
    // An abort ends the call without an exception, so the file's bytes are the evidence that
    // nothing was restored.
    database->Restore(backup);
    EXPECT_EQ(FileBytes(path), current);
    EXPECT_EQ(Files(), (std::set<std::string>{"fleet.adb", "fleet.bak"}));
}

TEST_F(BackupTest, ACutOrDamagedBackupLeavesTheOldDatabase) {
    for (const Kind& kind : {kKinds[0], kKinds[1], kKinds[3]}) {
        SCOPED_TRACE(kind.Name);
        Use(kind);
        database->Backup(backup);
        const std::string good = FileBytes(backup);
        ChangeDatabase();
        const std::string current = FileBytes(path);
        // The first byte after the information block; in a plain backup the database's own bytes
        // begin here.
        const auto infoEnd = 306 + Stored<std::int32_t>(good, 302);

        // These three change nothing but the length, so they apply to encrypted backups as well.
        std::vector<std::pair<std::string, std::string>> damaged = {
            {"cut by one byte", good.substr(0, good.size() - 1)},
            {"cut by half", good.substr(0, good.size() / 2)},
            {"longer", good + "x"},
        };
        if (kind.Crypto == craNone) {
            std::string size = good;
            // Flips the lowest bit of the stored database size, so it is wrong by exactly one
            // byte.
            size[286] ^= 1;
            damaged.emplace_back("database size", size);
            std::string blockSize = good;
            std::memset(&blockSize[4], 0, 4);
            damaged.emplace_back("block size", blockSize);
            std::string signature = good;
            signature[infoEnd + 1] ^= 0x40;
            // Added for the plain kind only. With compression the same offset falls into the
            // stored size of the first block and not into the database's signature.
            if (kind.Compression == caNone) damaged.emplace_back("database signature", signature);
        }
        for (const auto& [what, bytes] : damaged) {
            SCOPED_TRACE(what);
            WriteBytes(backup, bytes);
            // Any message will do, since the different kinds of damage may be noticed by different
            // checks.
            EXPECT_NE(MessageOf([&] { database->Restore(backup); }), "");
            // The file must equal the changed database with its extra row, not the state that was
            // backed up.
            EXPECT_EQ(FileBytes(path), current);
            EXPECT_EQ(Files(), (std::set<std::string>{"fleet.adb", "fleet.bak"}));
        }
    }
}

// A block size of nearly 2 GB in the header of a valid backup (found by the fuzzer): the
// kinds whose blocks do not depend on it restore the same file without a buffer beyond the
// database's size.
TEST_F(BackupTest, AHugeBlockSizeInTheHeaderAsksForNoHugeBuffer) {
    const std::string original = FileBytes(path);
    for (const Kind& kind : kKinds) {
        if (kind.Crypto != craNone) continue;  // encrypted pieces are cut by the block size
        SCOPED_TRACE(kind.Name);
        Use(kind);
        database->Backup(backup);
        std::string bytes = FileBytes(backup);
        const std::int32_t huge = 0x7FFF0000;
        std::memcpy(&bytes[4], &huge, 4);
        WriteBytes(backup, bytes);
        ChangeDatabase();
        const std::int64_t limit = MemoryManager.Limit;
        // Leaves 64 MiB, 67108864 bytes, above what is in use now. A buffer of the claimed block
        // size, 2147418112 bytes, would exceed that and make the restore fail.
        MemoryManager.Limit = MemoryManager.GetAllocatedSize() + (std::int64_t{64} << 20);
        EXPECT_EQ(MessageOf([&] { database->Restore(backup); }), "");
        // The limit holds for the whole process, so it is put back before anything else runs.
        MemoryManager.Limit = limit;
        // Compared as a plain truth value, so a failure does not print two whole database files.
        EXPECT_TRUE(FileBytes(path) == original);
    }
}

TEST_F(BackupTest, EveryStoredSizeOfTheInformationBlockIsChecked) {
    database->Backup(backup);
    const std::string good = FileBytes(backup);
    // With an empty description this is (4 + 6) + (4 + 5) = 19 bytes, so the case one past the
    // block asks for a description of 20.
    const auto infoSize = Stored<std::int32_t>(good, 302);
    // Each case overwrites one 4-byte number in an otherwise good backup. The last one shows that
    // the names must fill the block exactly: with a count of 1 they end after 10 of the 19 bytes.
    const struct {
        const char* What;
        std::size_t Offset;
        std::int32_t Value;
    } cases[] = {
        {"table count beyond the block", 294, 1000000},
        {"negative table count", 294, -1},
        {"description beyond the block", 298, infoSize + 1},
        {"negative description", 298, -5},
        {"block beyond the file", 302, 0x7FFFFFF0},
        {"negative block", 302, -1},
        {"name length beyond the block", 306 + 0, 0},  // the description is empty: first name length
        {"one table fewer", 294, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        std::string bytes = good;
        std::int32_t value = c.Value;
        // This case takes the block's size as its name length. A name of 19 bytes cannot fit, as
        // the length field itself has already used 4 of the 19.
        if (c.Offset == 306) value = infoSize;
        std::memcpy(&bytes[c.Offset], &value, 4);
        WriteBytes(backup, bytes);
        vcl::TStringList names;
        TACRBackupInfo info;
        EXPECT_EQ(MessageOf([&] { database->GetBackupInfo(backup, &names, info); }),
                  "Error - invalid backup file");
    }
}

}  // namespace
