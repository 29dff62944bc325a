// UPDATE and DELETE on the engine against SQLite, on a disk database and on the in-memory
// one: every path by which the rows of a statement are changed (the one-call path, row by row
// through the live result because a value is an expression or because record events are
// assigned, and the record-by-record walk a foreign-key action forces) must change each
// matching row exactly once, report as many rows as SQLite does, and leave the same table.
// The rows change keys of the index the WHERE walks, grow and shrink text values (a disk
// record may move), and hold NULL keys inside and outside the ranges.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SqldiffTestSupport.h"
#include "VODMainDatabase.h"
#include "VODMainSQLDatasets.h"
#include "VODMainSession.h"
#include "VODMainTable.h"

namespace {

using namespace sqldiff;

enum class TStore { Disk, Memory };

class UpdateDeleteDifferentialTest : public ::testing::TestWithParam<TStore> {
protected:
    void SetUp() override {
        VODInstallSQLServices();
        sqlite_ = std::make_unique<SqliteSide>(dir_.Path() + "/reference.db");
        sqlite_->Run("PRAGMA foreign_keys=ON");
        if (GetParam() == TStore::Disk) {
            disk_ = std::make_unique<EngineSide>("UPDDB", dir_.Path());
            databaseName_ = "UPDDB";
            database_ = &disk_->Database();
        } else {
            databaseName_ = "MEMORY";
            database_ = DefaultSession()->OpenDatabase("MEMORY");
        }
        Both("CREATE TABLE upd_t (id INTEGER, n INTEGER, s VARCHAR(40), PRIMARY KEY (id))");
        Both("CREATE INDEX ix_upd_t_n ON upd_t (n)");
        for (int id = 1; id <= 300; ++id) {
            // Every ninth row has no n; s runs from short to long texts.
            const std::string n = id % 9 == 0 ? "NULL" : std::to_string(id % 41);
            Both("INSERT INTO upd_t VALUES (" + std::to_string(id) + ", " + n + ", '" +
                 std::string(static_cast<std::size_t>(1 + id % 7), static_cast<char>('a' + id % 26)) + "')");
        }
    }
    void TearDown() override {
        database_->BeforeDeleteRecord = nullptr;
        database_->AfterDeleteRecord = nullptr;
        database_->AfterUpdateRecord = nullptr;
        // DROP TABLE refuses a table with foreign keys; the in-memory database outlives the test,
        // so its tables go by force.
        for (const char* name : {"upd_d", "upd_m", "upd_t"}) {
            TACRTable table(nullptr);
            table.SetDatabaseName(databaseName_);
            table.SetTableName(name);
            try {
                table.DeleteTable(true);
            } catch (const vcl::Exception&) {
            }
        }
        if (GetParam() == TStore::Memory) DefaultSession()->CloseDatabase(database_);
        disk_.reset();
        sqlite_.reset();
    }

    // Runs a definition or an insert on both sides; it must succeed on both.
    void Both(const std::string& Sql) {
        const Outcome engine = RunOnEngine(databaseName_, Sql);
        ASSERT_TRUE(engine.Ok) << Sql << ": " << engine.Error;
        const Outcome reference = sqlite_->Run(Sql);
        ASSERT_TRUE(reference.Ok) << Sql << ": " << reference.Error;
    }

    // Runs a change on both sides and compares the affected-row counts and then the table.
    void Change(const std::string& Sql, const std::string& Table = "upd_t") {
        const Outcome engine = RunOnEngine(databaseName_, Sql);
        const Outcome reference = sqlite_->Run(Sql);
        EXPECT_EQ(Difference(engine, reference, false), "") << Sql;
        Contents(Table, Sql);
    }
    void Contents(const std::string& Table, const std::string& After) {
        const std::string sql = "SELECT * FROM " + Table + " ORDER BY id";
        EXPECT_EQ(Difference(RunOnEngine(databaseName_, sql), sqlite_->Run(sql), true), "")
            << Table << " after " << After;
    }

    localtest::TemporaryDatabasesGuard temporaryDatabases_;
    localtest::TempDir dir_;
    std::unique_ptr<SqliteSide> sqlite_;
    std::unique_ptr<EngineSide> disk_;
    std::string databaseName_;
    TACRDatabase* database_ = nullptr;
};

// Values computed from the row: the statement walks the live result row by row, and the rows
// it changes move within (or out of) the index range it walks.
TEST_P(UpdateDeleteDifferentialTest, RowByRowUpdatesChangeEveryMatchingRowOnce) {
    for (const char* sql : {
             "UPDATE upd_t SET n = n + 1 WHERE n > 5",
             "UPDATE upd_t SET n = n - 1 WHERE n < 20",
             "UPDATE upd_t SET n = n + 3 WHERE n BETWEEN 10 AND 30",
             "UPDATE upd_t SET n = id WHERE n >= 12 AND n <= 14",
             "UPDATE upd_t SET s = s || 'xxxxxxxxxxxxxxxxxx' WHERE n BETWEEN 3 AND 9",
             "UPDATE upd_t SET s = SUBSTRING(s, 1, 2), n = n * 2 WHERE id > 250",
             "UPDATE upd_t SET n = n + 1",
             "UPDATE upd_t SET n = id WHERE n IS NULL",
         })
        Change(sql);
}

// A disk update keeps a text value it does not change where it is stored and stores the
// others anew: texts set to themselves, to a prefix, to a longer text, to NULL and back, with
// rows deleted and added between, read back also after the database is opened again.
TEST_P(UpdateDeleteDifferentialTest, UpdatesKeepOrReplaceTextValuesAsTheyChange) {
    for (const char* sql : {
             "UPDATE upd_t SET s = s WHERE n < 10",
             "UPDATE upd_t SET n = n + 1, s = s WHERE id > 100",
             "UPDATE upd_t SET s = SUBSTRING(s, 1, 1) WHERE n BETWEEN 10 AND 20",
             "UPDATE upd_t SET s = s || 'q' WHERE id < 40",
             "UPDATE upd_t SET s = NULL WHERE n = 7",
             "DELETE FROM upd_t WHERE n BETWEEN 30 AND 33",
             "UPDATE upd_t SET s = 'back' WHERE s IS NULL",
             "UPDATE upd_t SET n = 0 WHERE s = 'back'",
         })
        Change(sql);
    for (int id = 301; id <= 340; ++id)
        Both("INSERT INTO upd_t VALUES (" + std::to_string(id) + ", " + std::to_string(id % 13) + ", 'new" +
             std::to_string(id) + "')");
    Change("UPDATE upd_t SET s = s, n = n * 3 WHERE id > 290");
    if (GetParam() == TStore::Disk) {
        database_->Close();
        database_->Open();
    }
    Contents("upd_t", "opening the database again");
}

// Constants go through the one-call path; the same counts and rows.
TEST_P(UpdateDeleteDifferentialTest, OneCallUpdatesAndDeletesMatchSQLite) {
    for (const char* sql : {
             "UPDATE upd_t SET s = 'a much longer text than before' WHERE n BETWEEN 4 AND 8",
             "UPDATE upd_t SET n = 7 WHERE n > 30",
             "UPDATE upd_t SET n = NULL WHERE n < 3",
             "UPDATE upd_t SET s = 'z' WHERE id < 100",
             "DELETE FROM upd_t WHERE n BETWEEN 10 AND 12",
             "DELETE FROM upd_t WHERE n > 35",
             "DELETE FROM upd_t WHERE n < 2",
             "DELETE FROM upd_t WHERE s = 'z'",
             "UPDATE upd_t SET s = 'q'",
             "DELETE FROM upd_t",
         })
        Change(sql);
}

// Record events make the statement change and delete row by row through the result.
TEST_P(UpdateDeleteDifferentialTest, StatementsWithRecordEventsChangeEveryMatchingRowOnce) {
    int deleted = 0;
    int updated = 0;
    database_->BeforeDeleteRecord = [&](TACRDataSet*, const std::string&, const TACRArrayOfTACRVariant&, bool&) {
        ++deleted;
    };
    database_->AfterUpdateRecord = [&](TACRDataSet*, const std::string&, const TACRArrayOfTACRVariant&,
                                       const TACRArrayOfTACRVariant&) { ++updated; };
    Change("UPDATE upd_t SET n = 40 WHERE n BETWEEN 20 AND 25");
    Change("UPDATE upd_t SET s = 'grown well beyond its old size' WHERE n < 6");
    Change("DELETE FROM upd_t WHERE n > 30");
    Change("DELETE FROM upd_t WHERE s = 'grown well beyond its old size'");
    Change("DELETE FROM upd_t WHERE id % 2 = 0");
    const Outcome left = sqlite_->Run("SELECT COUNT(*) FROM upd_t");
    EXPECT_EQ(deleted, 300 - std::stoi(left.Rows.at(0).at(0)));
    EXPECT_GT(updated, 0);
    Change("DELETE FROM upd_t");
    EXPECT_EQ(deleted, 300);
}

// A master table with a cascading delete deletes record by record, also when nothing
// restricts the view, and takes its detail rows along.
TEST_P(UpdateDeleteDifferentialTest, DeletesWithCascadingForeignKeysRemoveEveryRow) {
    Both("CREATE TABLE upd_m (id INTEGER, k INTEGER, PRIMARY KEY (id))");
    Both("CREATE TABLE upd_d (id INTEGER, m INTEGER, PRIMARY KEY (id), "
         "FOREIGN KEY (m) REFERENCES upd_m ON DELETE CASCADE)");
    for (int id = 1; id <= 60; ++id)
        Both("INSERT INTO upd_m VALUES (" + std::to_string(id) + ", " + std::to_string(id % 5) + ")");
    for (int id = 1; id <= 60; ++id)
        Both("INSERT INTO upd_d VALUES (" + std::to_string(id) + ", " + std::to_string(1 + id % 30) + ")");
    Change("DELETE FROM upd_m WHERE k = 3", "upd_m");
    Contents("upd_d", "the cascade");
    Change("UPDATE upd_m SET k = 9 WHERE k = 1", "upd_m");
    Change("DELETE FROM upd_m", "upd_m");
    Contents("upd_d", "the cascade");
}

INSTANTIATE_TEST_SUITE_P(Stores, UpdateDeleteDifferentialTest, ::testing::Values(TStore::Disk, TStore::Memory),
                         [](const ::testing::TestParamInfo<TStore>& Info) {
                             return Info.param == TStore::Disk ? std::string("Disk") : std::string("Memory");
                         });

}  // namespace
