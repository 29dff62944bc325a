// The definition and transaction statements end to end: SQL text through the local SQL
// processor, executed on real tables of a disk database and of the in-memory database through
// the table and database components, and the result read back through table components.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "LocalEngineTestSupport.h"
#include "VODExcept.h"
#include "VODLocalSQLProcessor.h"
#include "VODMainSQLDatasets.h"
#include "VODMainDatabase.h"
#include "VODMainDefs.h"
#include "VODMainTable.h"

namespace {
// Tests read this only as the difference between two readings, so flushes made by SetUp or by
// earlier tests do not matter. It is atomic so that flushes from several threads would all be
// counted.
std::atomic<int> fsyncCalls{0};
}  // namespace

// Every flush of a file to the disk is counted: COMMIT and COMMIT NOFLUSH differ only there.
extern "C" int fsync(int fd) {
    // This definition takes the place of the C library's for calls that the linker resolves to it,
    // which is how the engine's flushes get counted.
    ++fsyncCalls;
    // The raw system call does the real flush, because calling fsync by name here would recurse
    // forever. It reports failure as fsync does, with -1 and errno set.
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

using Strings = std::vector<std::string>;

// The query the statements run for: a database name and the default session.
class QueryContext : public TACRSQLQueryContext {
public:
    explicit QueryContext(std::string databaseName) : databaseName_(std::move(databaseName)) {}
    std::string GetDatabaseName() override { return databaseName_; }
    std::string GetSessionName() override { return std::string(); }
    // The name alone decides this, and it must stay the same text as the second parameter of the
    // suite below.
    bool GetInMemory() override { return databaseName_ == "MEMORY"; }
    bool GetRequestLive() override { return false; }
    // With no parameters to offer, the statements run through this context have to carry their
    // values as literals.
    const vcl::TParams* GetParams() override { return nullptr; }
    vcl::TDataSet* GetDataSet() override { return nullptr; }

private:
    std::string databaseName_;
};

// Each test runs on a disk database ("TDB") and on the in-memory database.
class SQLDDLTest : public ::testing::TestWithParam<const char*> {
protected:
    // The disk database is created and opened for both parameter values, so a MEMORY run has it
    // too and simply leaves it unused. The file lies in this test's own temporary directory, so
    // each test begins with an empty database.
    void SetUp() override {
        // The statements reach tables through the components' services, which the first
        // engine dataset registers; these tests may run before any dataset is made.
        VODInstallSQLServices();
        database = std::make_unique<TACRDatabase>(nullptr);
        database->SetDatabaseName("TDB");
        database->SetDatabaseFileName(dir.Path() + "/ddl.adb");
        database->CreateDatabase();
        database->Open();
    }

    void TearDown() override {
        // The components go first, so none is still attached to a table when the tables are
        // dropped and the database is closed.
        tables.clear();
        // In-memory tables outlive the test: drop every one this test may have made.
        for (const char* name : {"T", "U", "V", "PARENT", "CHILD"}) {
            TACRTable table(nullptr);
            table.SetDatabaseName("MEMORY");
            table.SetTableName(name);
            // A table that cannot be dropped must neither stop the loop before the remaining names
            // nor let an exception escape from TearDown.
            try {
                if (table.GetTableExists()) table.DeleteTable(true);
            } catch (const std::exception&) {
            }
        }
        database->Close();
        database.reset();
    }

    std::string DatabaseName() const { return GetParam(); }
    bool OnDisk() const { return DatabaseName() == "TDB"; }

    // Runs every command of `sql`; failures pass on.
    void Exec(const std::string& sql) {
        // Context and processor live for one call only. A transaction begun by one Exec and ended
        // by another therefore depends on state kept by the database, not by the processor.
        QueryContext context(DatabaseName());
        TACRLocalSQLProcessor processor(context);
        processor.PrepareStatement(sql);
        processor.ExecuteQuery();
    }

    // The native code `sql` raises (0: none); Message receives its text.
    std::int32_t CodeOf(const std::string& sql, std::string* message = nullptr) {
        // Only engine exceptions are turned into a code; any other exception leaves this method
        // and fails the test. On success the message is not touched, so a variable used for
        // several calls still holds the text of the last failure.
        try {
            Exec(sql);
        } catch (const EACRException& e) {
            if (message) *message = e.Message;
            return e.NativeError;
        }
        return 0;
    }

    // A closed table component on `name` of the test's database.
    TACRTable& Table(const std::string& name) {
        // The vector owns the component until TearDown, and since it stores pointers, the returned
        // reference stays valid when later calls make the vector grow. Each call adds a new
        // component, even for a name asked for before.
        tables.push_back(std::make_unique<TACRTable>(nullptr));
        TACRTable& table = *tables.back();
        table.SetDatabaseName(DatabaseName());
        table.SetTableName(name);
        return table;
    }

    bool Exists(const std::string& name) { return Table(name).GetTableExists(); }

    // "a:b:..." of every record, read through a fresh component.
    Strings Rows(const std::string& name) {
        // Rows come in the order in which the table delivers them, with no sorting here, so
        // expected lists must follow that order. A NULL is written as <null>, which keeps it apart
        // from an empty text: a row with code KOK and no name reads "KOK:<null>".
        TACRTable& table = Table(name);
        table.Open();
        Strings rows;
        for (table.First(); !table.Eof(); table.Next()) {
            std::string row;
            for (int i = 0; i < table.FieldCount(); ++i) {
                vcl::TField* field = table.Fields()[i];
                row += (i ? ":" : "") + (field->IsNull() ? std::string("<null>") : field->AsString());
            }
            rows.push_back(row);
        }
        // Closing before the return keeps this helper from leaving a table open that the next
        // statement may rebuild, rename or drop.
        table.Close();
        return rows;
    }

    Strings FieldNames(const std::string& name) {
        TACRTable& table = Table(name);
        table.Open();
        Strings names;
        for (int i = 0; i < table.FieldCount(); ++i) names.push_back(table.Fields()[i]->FieldName());
        table.Close();
        return names;
    }

    // Appends one record with the given field texts (by field name) through a component.
    void Append(const std::string& name, const std::vector<std::pair<std::string, std::string>>& values) {
        // Fields that are not named get no assignment, so an empty list shows what the table
        // itself fills in. If Post throws, Close is skipped and the component stays as it is until
        // TearDown destroys it.
        TACRTable& table = Table(name);
        table.Open();
        table.Append();
        for (const auto& [field, text] : values) table.FieldByName(field)->SetAsString(text);
        table.Post();
        table.Close();
    }

    // The index definitions of a table: "name [fields] desc=[..] nocase=[..] primary unique".
    Strings Indexes(const std::string& name) {
        TACRTable& table = Table(name);
        table.Open();
        Strings indexes;
        for (int i = 0; i < table.IndexDefs().Count(); ++i) {
            const vcl::TIndexDef& def = *table.IndexDefs()[i];
            // A two-column unique index gives, for example, "ix [a;b] desc=[a] nocase=[b] unique".
            // Primary is written before unique, so an index with both options has one fixed
            // spelling.
            std::string text = def.Name + " [" + def.Fields + "] desc=[" + def.DescFields + "] nocase=[" +
                               def.CaseInsFields + "]";
            if (def.Options.Contains(vcl::ixPrimary)) text += " primary";
            if (def.Options.Contains(vcl::ixUnique)) text += " unique";
            indexes.push_back(text);
        }
        table.Close();
        return indexes;
    }

    // Members are destroyed in reverse order: tables, then the database, then its directory, and
    // the guard last. Keep the directory declared before the database whose file it holds.
    localtest::TemporaryDatabasesGuard temporaryDatabases;
    localtest::TempDir dir;
    std::unique_ptr<TACRDatabase> database;
    std::vector<std::unique_ptr<TACRTable>> tables;
};

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, SQLDDLTest, ::testing::Values("TDB", "MEMORY"));

// ---- CREATE and DROP TABLE -------------------------------------------------------------------

TEST_P(SQLDDLTest, AnAutoincKeyStartsAfterItsInitialValueAndStepsByItsIncrement) {
    // The statement writes the name as t while the helpers ask for T, so the tests also rely on
    // table names being matched without regard to case.
    Exec("CREATE TABLE t (id AUTOINC (INTEGER, INCREMENT 2, INITIALVALUE 10), "
         "name VARCHAR(20) NOT NULL DEFAULT 'x', PRIMARY KEY (id))");
    Append("T", {{"name", "EDDF"}});
    // No field is given here, so the row shows both generated values at once: the next key, 12 + 2
    // = 14, and the default 'x'.
    Append("T", {});
    Append("T", {{"name", "LFPG"}});
    // The sequence's current value starts at the initial value; each record takes the next step.
    EXPECT_EQ(Rows("T"), (Strings{"12:EDDF", "14:x", "16:LFPG"}));
    const Strings indexes = Indexes("T");
    ASSERT_EQ(indexes.size(), 1u);
    // The index name is generated, so only its beginning is compared; rfind with position 0
    // matches at the start of the text and nowhere else.
    EXPECT_EQ(indexes[0].rfind("C_PK$id", 0), 0u) << indexes[0];
    EXPECT_NE(indexes[0].find(" [id] desc=[] nocase=[] primary"), std::string::npos) << indexes[0];
}

TEST_P(SQLDDLTest, AUniqueColumnGetsAGeneratedUniqueIndexThatRefusesDuplicates) {
    Exec("CREATE TABLE t (code CHAR(4) UNIQUE, name VARCHAR(30))");
    const Strings indexes = Indexes("T");
    ASSERT_EQ(indexes.size(), 1u);
    EXPECT_EQ(indexes[0].rfind("C_Unique$code", 0), 0u) << indexes[0];
    EXPECT_NE(indexes[0].find("unique"), std::string::npos) << indexes[0];
    Append("T", {{"code", "KOK"}});
    // The index refuses the second KOK inside Append. Reading the table afterwards shows that the
    // refused record left nothing behind.
    EXPECT_THROW(Append("T", {{"code", "KOK"}}), std::exception);
    EXPECT_EQ(Rows("T"), (Strings{"KOK:<null>"}));
}

TEST_P(SQLDDLTest, CreatingTwiceOrFromABadDefinitionIsWrapped) {
    Exec("CREATE TABLE t (a INTEGER)");
    std::string message;
    EXPECT_EQ(CodeOf("CREATE TABLE t (a INTEGER)", &message), 30247);
    EXPECT_NE(message.find("Cannot create table. Table 't' already exists"), std::string::npos) << message;
    // The key names a column that the definition lacks. Besides the code, the test checks that no
    // half-made table u remains.
    EXPECT_EQ(CodeOf("CREATE TABLE u (a INTEGER, PRIMARY KEY (nothere))", &message), 30248);
    EXPECT_NE(message.find("Error creating table: '"), std::string::npos) << message;
    EXPECT_FALSE(Exists("U"));
}

TEST_P(SQLDDLTest, DropTableRemovesTheTableAndIgnoresAMissingOne) {
    Exec("CREATE TABLE t (a INTEGER)");
    Exec("DROP TABLE t");
    EXPECT_FALSE(Exists("T"));
    // The second drop succeeds although the statement has no IF EXISTS. The stray word in the next
    // statement is still an error, even though the table is gone by then.
    EXPECT_EQ(CodeOf("DROP TABLE t"), 0);
    EXPECT_EQ(CodeOf("DROP TABLE t x"), 30246);
}

TEST_P(SQLDDLTest, DroppingAReferencedTableWithoutCascadeIsWrapped) {
    // One text creates both tables, and parent has to come first because child refers to it.
    Exec("CREATE TABLE parent (id INTEGER, PRIMARY KEY (id)); "
         "CREATE TABLE child (pid INTEGER, FOREIGN KEY fk_child (pid) REFERENCES parent)");
    std::string message;
    EXPECT_EQ(CodeOf("DROP TABLE parent", &message), 30250);
    EXPECT_NE(message.find("Error dropping table: '"), std::string::npos) << message;
    // The refused drop must leave the parent in place, not merely report the error.
    EXPECT_TRUE(Exists("PARENT"));
}

// ---- ALTER and RENAME TABLE ------------------------------------------------------------------

TEST_P(SQLDDLTest, AlterAddDropAndModifyRebuildTheTableKeepingItsRows) {
    Exec("CREATE TABLE t (code CHAR(4), name VARCHAR(10))");
    Append("T", {{"code", "EDDF"}, {"name", "FRANKFURT"}});
    Exec("ALTER TABLE t ADD (elev INTEGER DEFAULT 364)");
    EXPECT_EQ(FieldNames("T"), (Strings{"code", "name", "elev"}));
    // The rows copied into the rebuilt table take the new column's default, as in SQL.
    EXPECT_EQ(Rows("T"), (Strings{"EDDF:FRANKFURT:364"}));
    // The column is widened before the next row goes in: "PARIS CHARLES DE GAULLE" has 23
    // characters and would not fit the original VARCHAR(10).
    Exec("ALTER TABLE t MODIFY (name VARCHAR(40))");
    Append("T", {{"code", "LFPG"}, {"name", "PARIS CHARLES DE GAULLE"}});
    Exec("ALTER TABLE t DROP elev");
    EXPECT_EQ(Rows("T"), (Strings{"EDDF:FRANKFURT", "LFPG:PARIS CHARLES DE GAULLE"}));
    std::string message;
    EXPECT_EQ(CodeOf("ALTER TABLE t ADD (code INTEGER)", &message), 30265);
    EXPECT_NE(message.find("Field by name 'code' already exists"), std::string::npos) << message;
    EXPECT_EQ(CodeOf("ALTER TABLE t MODIFY (nothere INTEGER)", &message), 30265);
    EXPECT_NE(message.find("Field 'nothere' not found"), std::string::npos) << message;
    // A column definition without parentheses is a syntax error with its own code, unlike the two
    // failures above, which share 30265 and differ in their text.
    EXPECT_EQ(CodeOf("ALTER TABLE t ADD c INTEGER"), 30226);
}

TEST_P(SQLDDLTest, AlterAddPrimaryKeyBuildsTheKeyIndex) {
    Exec("CREATE TABLE t (code CHAR(4), name VARCHAR(10))");
    Append("T", {{"code", "EDDF"}});
    // The key is built over a row that already exists, and it keeps the name given in the
    // statement instead of receiving a generated one.
    Exec("ALTER TABLE t ADD PRIMARY KEY pk_t (code)");
    EXPECT_EQ(Indexes("T"), (Strings{"pk_t [code] desc=[] nocase=[] primary"}));
    EXPECT_EQ(Rows("T"), (Strings{"EDDF:<null>"}));
}

TEST_P(SQLDDLTest, RenamingAColumnAndTheTableKeepsTheRows) {
    Exec("CREATE TABLE t (a INTEGER)");
    Append("T", {{"a", "7"}});
    Exec("ALTER TABLE t RENAME COLUMN a TO b");
    EXPECT_EQ(FieldNames("T"), (Strings{"b"}));
    Exec("RENAME TABLE t TO u");
    EXPECT_FALSE(Exists("T"));
    // Both spellings of a table rename are used in turn, t to u and then u to v. The value 7,
    // written when the column was still called a, must survive all three renames.
    Exec("ALTER TABLE u RENAME TO v");
    EXPECT_FALSE(Exists("U"));
    EXPECT_EQ(Rows("V"), (Strings{"7"}));
}

TEST_P(SQLDDLTest, ForeignKeysAreAddedAndDroppedByName) {
    Exec("CREATE TABLE parent (id INTEGER, PRIMARY KEY (id)); CREATE TABLE child (pid INTEGER)");
    Exec("ALTER TABLE child ADD FOREIGN KEY fk_child (pid) REFERENCES parent ON DELETE CASCADE");
    // The same component is opened before and after the constraint is dropped, so the second Open
    // has to load the changed definitions. It is closed in between because the ALTER statements
    // need to change that table.
    TACRTable& child = Table("CHILD");
    child.Open();
    ASSERT_EQ(child.ForeignKeyDefs().GetCount(), 1);
    EXPECT_EQ(child.ForeignKeyDefs().GetDef(0)->Name, "fk_child");
    EXPECT_EQ(child.ForeignKeyDefs().GetDef(0)->OnDelete, fkaCascade);
    child.Close();
    // NOW is not accepted after the constraint name, and since the constraint can still be dropped
    // by the next statement, the refusal removed nothing.
    EXPECT_EQ(CodeOf("ALTER TABLE child DROP CONSTRAINT fk_child NOW"), 11496);
    Exec("ALTER TABLE child DROP CONSTRAINT fk_child CASCADE");
    child.Open();
    EXPECT_EQ(child.ForeignKeyDefs().GetCount(), 0);
    child.Close();
    // This plain DROP is refused while a foreign key refers to the table, so its success shows
    // that the reference is really gone.
    Exec("DROP TABLE parent");
    EXPECT_FALSE(Exists("PARENT"));
}

// ---- Indexes ---------------------------------------------------------------------------------

TEST_P(SQLDDLTest, CreateUniqueIndexWithDirectionAndCaseFlags) {
    Exec("CREATE TABLE t (a INTEGER, b VARCHAR(10))");
    Exec("CREATE UNIQUE INDEX ix ON t (a DESC, b NOCASE)");
    EXPECT_EQ(Indexes("T"), (Strings{"ix [a;b] desc=[a] nocase=[b] unique"}));
    // With IF NOT EXISTS the taken name is no error, and the old definition over a and b stays
    // although this statement asks for b alone.
    EXPECT_EQ(CodeOf("CREATE INDEX IF NOT EXISTS ix ON t (b)"), 0);
    EXPECT_EQ(Indexes("T"), (Strings{"ix [a;b] desc=[a] nocase=[b] unique"}));
    EXPECT_NE(CodeOf("CREATE INDEX ix ON t (b)"), 0);
}

TEST_P(SQLDDLTest, DropIndexNeedsTableDotIndex) {
    Exec("CREATE TABLE t (a INTEGER); CREATE INDEX ix ON t (a)");
    // A space instead of the dot is refused, and the index must still be there afterwards.
    EXPECT_EQ(CodeOf("DROP INDEX t ix"), 30280);
    EXPECT_EQ(Indexes("T").size(), 1u);
    Exec("DROP INDEX t.ix");
    EXPECT_TRUE(Indexes("T").empty());
    EXPECT_EQ(CodeOf("DROP INDEX IF EXISTS t.ix"), 0);
    EXPECT_NE(CodeOf("DROP INDEX t.ix"), 0);
}

// ---- Transactions ------------------------------------------------------------

TEST_P(SQLDDLTest, RollbackUndoesAnInsertAndOnlyCommitWithoutNoflushFlushes) {
    Exec("CREATE TABLE t (a INTEGER)");
    // This refusal is expected on both databases, so it is checked before the in-memory case
    // leaves the test.
    EXPECT_EQ(CodeOf("START WORK"), 10846);
    if (!OnDisk()) {
        // The in-memory database has no transactions; its refusal passes unchanged.
        EXPECT_EQ(CodeOf("START TRANSACTION"), 10831);
        return;
    }
    Exec("START TRANSACTION");
    Append("T", {{"a", "1"}});
    Exec("ROLLBACK");
    EXPECT_TRUE(Rows("T").empty());
    Exec("START TRANSACTION");
    Append("T", {{"a", "2"}});
    // The reading is taken after the append, so only flushes made by the COMMIT statement itself
    // are counted.
    int before = fsyncCalls;
    Exec("COMMIT NOFLUSH");
    const int noFlushCalls = fsyncCalls - before;
    Exec("START TRANSACTION");
    Append("T", {{"a", "3"}});
    before = fsyncCalls;
    Exec("COMMIT");
    const int flushCalls = fsyncCalls - before;
    // NOFLUSH must cause no flush at all, while a plain COMMIT needs at least one; the exact
    // number is left open.
    EXPECT_EQ(noFlushCalls, 0);
    EXPECT_GT(flushCalls, 0);
    EXPECT_FALSE(database->GetInTransaction());
    // Row 1 was rolled back. Row 2 is there although its commit did not flush, since NOFLUSH gives
    // up the flush and not the commit.
    EXPECT_EQ(Rows("T"), (Strings{"2", "3"}));
}

}  // namespace
