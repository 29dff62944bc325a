// A database inside a program file: the program with the database behind it still runs as
// before and the database opens from it with the same rows; removing the database gives the
// program back byte for byte; a plain database file is refused and kept; the checks before.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "QueryTestSupport.h"
#include "VODExcept.h"

namespace {

using querytest::QueryTest;
using querytest::Strings;
using testsupport::NativeErrorOf;

std::string ReadAll(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& Path, const std::string& Bytes) {
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out << Bytes;
}

// A small program: a shell script that prints a line and ends with exit code 7 before the
// shell reaches anything appended to it.
const std::string kProgram = "#!/bin/sh\necho \"planner $1\"\nexit 7\n";

// The program's output and exit code.
std::pair<std::string, int> RunProgram(const std::string& Program) {
    FILE* pipe = ::popen((Program + " ok 2>&1").c_str(), "r");
    if (!pipe) return {"", -1};
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = ::pclose(pipe);
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST_F(QueryTest, AProgramWithTheDatabaseBehindItRunsAsBeforeAndOpensWithTheSameRows) {
    const Strings rows = Select("SELECT ID, Code, Name FROM NAV ORDER BY ID");
    const std::string program = dir.Path() + "/planner";
    const std::string withDatabase = dir.Path() + "/planner-db";
    WriteAll(program, kProgram);
    ASSERT_EQ(0, ::chmod(program.c_str(), 0750));
    const std::string databaseFile = dir.Path() + "/q.adb";
    const std::string databaseBytes = ReadAll(databaseFile);

    database->Close();
    database->MakeExeDatabase(program, withDatabase);
    EXPECT_EQ(kProgram + databaseBytes, ReadAll(withDatabase));
    struct stat st {};
    ASSERT_EQ(0, ::stat(withDatabase.c_str(), &st));
    EXPECT_EQ(0750u, st.st_mode & 07777);
    EXPECT_EQ(RunProgram(program), RunProgram(withDatabase));
    EXPECT_EQ((std::pair<std::string, int>{"planner ok\n", 7}), RunProgram(withDatabase));

    database->SetDatabaseFileName(withDatabase);
    EXPECT_TRUE(database->IsDeroduvadDatabaseFile());
    database->Open();
    EXPECT_EQ(rows, Select("SELECT ID, Code, Name FROM NAV ORDER BY ID"));
    database->Close();

    database->RemoveDatabaseFromExe();
    EXPECT_EQ(kProgram, ReadAll(withDatabase));
    EXPECT_FALSE(database->IsDeroduvadDatabaseFile());

    // A plain database file has no program in front: refused, and kept as it was.
    database->SetDatabaseFileName(databaseFile);
    EXPECT_THROW(database->RemoveDatabaseFromExe(), vcl::Exception);
    EXPECT_EQ(databaseBytes, ReadAll(databaseFile));
}

TEST_F(QueryTest, ADatabaseInAProgramNeedsItsFileExclusiveUseAndAClosedDatabase) {
    const std::string program = dir.Path() + "/planner";
    WriteAll(program, kProgram);
    EXPECT_THROW(database->MakeExeDatabase(program, dir.Path() + "/x"), vcl::EDatabaseError) << "open";
    EXPECT_THROW(database->RemoveDatabaseFromExe(), vcl::EDatabaseError) << "open";
    database->Close();

    struct Case {
        const char* what;
        bool exists;
        bool exclusive;
        int make;
        int remove;
    } cases[] = {{"missing file", false, true, 11286, 11297}, {"shared use", true, false, 11287, 11299}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        database->SetDatabaseFileName(c.exists ? dir.Path() + "/q.adb" : dir.Path() + "/none.adb");
        database->Exclusive = c.exclusive;
        EXPECT_EQ(c.make, NativeErrorOf([&] { database->MakeExeDatabase(program, dir.Path() + "/x"); }));
        EXPECT_EQ(c.remove, NativeErrorOf([&] { database->RemoveDatabaseFromExe(); }));
    }
    EXPECT_FALSE(std::ifstream(dir.Path() + "/x").good()) << "nothing was written";
}

}  // namespace
