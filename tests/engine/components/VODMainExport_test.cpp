// The SQL script of a table and of a database: the statements a small table with every
// clause yields (a golden script), the in-memory and BLOB-first shapes, and the round trip:
// a script run through a query makes the same table with the same rows again, under either
// decimal separator.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LocalEngineTestSupport.h"
#include "SysUtils.h"
#include "TestSupport.h"
#include "VODMainDatabase.h"
#include "VODMainQuery.h"
#include "VODMainTable.h"

using testsupport::Raised;
using Strings = std::vector<std::string>;

namespace {

// Gives each test a new file database known as XDB. Queries and tables are not linked to the
// database object; they find it by that name, so it has to be open before Exec or Table is of use.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The owner component frees the database, so the raw pointer must not be deleted and is
        // invalid once TearDown has reset the owner.
        database = new TACRDatabase(owner.get());
        database->SetDatabaseName("XDB");
        database->SetDatabaseFileName(dir.Path() + "/x.adb");
        database->CreateDatabase();
        database->Open();
    }

    // The order matters: the table components go first, then the in-memory tables, and the owner
    // with its database last, so no table outlives the database it refers to.
    void TearDown() override {
        // The format settings are shared by the whole process. The round trip test changes the
        // separator, and this puts it back even when that test stops early.
        vcl::FormatSettings().DecimalSeparator = '.';
        components.clear();
        // The in-memory database lives as long as the process: a table made there goes too.
        localtest::DropMemoryTables(memoryTables);
        owner.reset();
    }

    // The query has no owner and lives only for this call, so it is freed even when the statement
    // raises.
    void Exec(const std::string& Text) {
        auto query = std::make_unique<TACRQuery>(nullptr);
        query->SetDatabaseName("XDB");
        query->SQL().SetText(Text);
        query->ExecSQL();
    }

    // Makes a new, still closed component on each call and keeps it until TearDown, so the
    // returned pointer stays valid for the whole test. Two calls with one name give two separate
    // components.
    TACRTable* Table(const std::string& Name) {
        auto table = std::make_unique<TACRTable>(nullptr);
        table->SetDatabaseName("XDB");
        table->SetTableName(Name);
        components.push_back(std::move(table));
        return static_cast<TACRTable*>(components.back().get());
    }

    // Every row of the table, each field as its type's text with its null state.
    Strings Rows(const std::string& Name) {
        // The field text goes in as hexadecimal, so no content can be mistaken for the "|" between
        // fields or for the null mark. An empty text and a null therefore give different rows.
        TACRTable* table = Table(Name);
        table->Open();
        Strings rows;
        for (table->First(); !table->Eof(); table->Next()) {
            std::string row;
            for (int i = 0; i < table->FieldCount(); ++i) {
                vcl::TField* field = table->Fields()[i];
                row += "|" + (field->IsNull() ? std::string("<null>") : testsupport::ToHex(field->AsString()));
                // A number's text may round; its bits may not differ.
                if (!field->IsNull() && (field->DataType() == vcl::ftFloat || field->DataType() == vcl::ftCurrency)) {
                    // Adds the bytes of the double as they lie in memory, so two numbers that
                    // print alike but differ in the last bit make the comparison fail.
                    const double number = field->AsFloat();
                    row += "=" + testsupport::ToHex(reinterpret_cast<const std::uint8_t*>(&number), sizeof number);
                }
            }
            rows.push_back(row);
        }
        table->Close();
        return rows;
    }

    // Asks for a full script by default. As the tests below show, the first flag gives the CREATE
    // TABLE, the fifth the INSERT statements, the sixth lets BLOB fields in and the seventh sets
    // the brackets; with the second to fourth off, no DROP and no index statement appears.
    std::string Export(const std::string& Name, bool Blobs = true, bool Brackets = true) {
        return Table(Name)->ExportTableToSQL(true, true, true, true, true, Blobs, Brackets);
    }

    // Members are destroyed in reverse order, so the guard and the directory outlive every
    // component declared below them.
    localtest::TemporaryDatabasesGuard temporaryDatabases;
    localtest::TempDir dir;
    std::unique_ptr<vcl::TComponent> owner = std::make_unique<vcl::TComponent>(nullptr);
    TACRDatabase* database = nullptr;
    // Only the smart pointers move when the vector grows; the components stay where they are, so
    // pointers handed out by Table survive later calls.
    std::vector<std::unique_ptr<vcl::TComponent>> components;
    // Names of the in-memory tables a test makes; TearDown drops what is listed here.
    std::vector<std::string> memoryTables;
};

// The child table below refers to P, so this statement has to run first.
const char* const kParentTable = "CREATE TABLE P (ID INTEGER, NAME VARCHAR(10), PRIMARY KEY PK_P (ID))";
// Carries one example of each clause the script writer must give back: autoincrement limits, a
// default with a quote in it, NOT NULL, value limits, BLOB settings, a primary key and a foreign
// key with its options.
const char* const kChildTable =
    "CREATE TABLE T ("
    " ID AUTOINC(INTEGER INITIALVALUE 5 INCREMENT 2 MINVALUE 3 NOMAXVALUE CYCLED),"
    " NAME VARCHAR(20) DEFAULT 'it''s' NOT NULL,"
    " QTY INTEGER MINVALUE 0 MAXVALUE 100,"
    " AT TIMESTAMP,"
    " DATA BLOB BLOBBLOCKSIZE 1024 BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6,"
    " PID INTEGER,"
    " PRIMARY KEY PK_T (ID),"
    " FOREIGN KEY FK_P (PID) REFERENCES P MATCH FULL ON DELETE CASCADE)";

// ---- The script's shape ------------------------------------------------------------------

TEST_F(ExportTest, ATableWithEveryClauseGivesTheGoldenScript) {
    Exec(kParentTable);
    Exec(kChildTable);
    Exec("CREATE UNIQUE INDEX IX ON T (NAME DESC NOCASE, QTY)");
    // The child row below has PID 1, so the parent row has to exist before it.
    Exec("INSERT INTO P VALUES (1, 'one')");
    // ID is left out and comes from the autoincrement: with an initial value of 5 and a step of 2
    // the first row gets 7, the number in the expected script.
    Exec("INSERT INTO T (NAME, QTY, AT, DATA, PID) VALUES ('a''b', 5, "
         "TODATE('3/5/2024 7:8:9:10','M/D/YYYY H24:N:S:Z'), TOBLOB('QUJD',MIME64), 1)");

    // The text need not repeat the original statement: VARCHAR comes back as STRING, while clauses
    // that were not given, such as an ON UPDATE action, are not added. Lines end in CR LF and the
    // quote in a text is doubled.
    const std::string expected =
        "DROP TABLE [T] CASCADE;\r\n"
        "CREATE TABLE [T] (\r\n"
        "\t[ID] AUTOINC(INTEGER INITIALVALUE 5 INCREMENT 2 MINVALUE 3 NOMAXVALUE CYCLED),\r\n"
        "\t[NAME] STRING(20) DEFAULT 'it''s' NOT NULL,\r\n"
        "\t[QTY] INTEGER MINVALUE 0 MAXVALUE 100,\r\n"
        "\t[AT] TIMESTAMP,\r\n"
        "\t[DATA] BLOB BLOBBLOCKSIZE 1024 BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6,\r\n"
        "\t[PID] INTEGER,\r\n"
        "PRIMARY KEY [PK_T] ([ID]),\r\n"
        "FOREIGN KEY [FK_P] ([PID]) REFERENCES [P] MATCH FULL ON DELETE CASCADE\r\n"
        ");\r\n"
        "DROP INDEX IF EXISTS [T].[IX];\r\n"
        "CREATE UNIQUE INDEX [IX] ON [T] (\r\n"
        "\t[NAME] DESC NOCASE,\r\n"
        "\t[QTY]\r\n"
        ");\r\n"
        "INSERT INTO [T] VALUES (\r\n"
        "\t7,\r\n"
        "\t'a''b',\r\n"
        "\t5,\r\n"
        "\tTODATE('3/5/2024 7:8:9:10','M/D/YYYY H24:N:S:Z'),\r\n"
        "\tTOBLOB ('QUJD',MIME64),\r\n"
        "\t1\r\n"
        ");\r\n";
    EXPECT_EQ(Export("T"), expected);

    // Without brackets, indexes, drops and BLOBs.
    const std::string plain = Table("T")->ExportTableToSQL(true, false, false, false, true, false, false);
    EXPECT_EQ(plain.substr(0, plain.find("\r\n")), "CREATE TABLE T (");
    // With the BLOB field left out the INSERT has to name its columns, or the values would no
    // longer line up with the table. The full script above includes every field and needs no such
    // list.
    EXPECT_NE(plain.find("INSERT INTO T (ID, NAME, QTY, AT, PID) VALUES (\r\n\t7,\r\n\t'a''b',"), std::string::npos)
        << plain;
    EXPECT_EQ(plain.find("DROP"), std::string::npos);
    EXPECT_EQ(plain.find("INDEX"), std::string::npos);
}

TEST_F(ExportTest, AnInMemoryTableIsNamedWithMemory) {
    // Registered before the table is made, so TearDown drops it even if a later step raises.
    memoryTables.push_back("T");
    Exec("CREATE TABLE MEMORY T (A INTEGER)");
    TACRTable* table = Table("T");
    // The table was created with the MEMORY keyword, so the component is marked as in-memory
    // before it is asked for the script.
    table->SetInMemory(true);
    const std::string bracketed = table->ExportTableToSQL(true, false, false, false, false, false, true);
    // The word MEMORY stands outside the brackets, which enclose the name only.
    EXPECT_EQ(bracketed, "CREATE TABLE MEMORY [T] (\r\n\t[A] INTEGER\r\n);\r\n");
    const std::string plain = table->ExportTableToSQL(true, false, false, false, false, false, false);
    EXPECT_EQ(plain, "CREATE TABLE MEMORY T (\r\n\tA INTEGER\r\n);\r\n");
}

// Here the skipped field is the very first one. The column list and the values must then begin
// with A, without a stray comma in front.
TEST_F(ExportTest, WithoutBlobsABlobFirstTableListsTheOtherFieldsInOrder) {
    Exec("CREATE TABLE B (DOC BLOB, A INTEGER, NAME VARCHAR(5))");
    Exec("INSERT INTO B VALUES (TOBLOB('QUJD',MIME64), 7, 'x')");
    // Only the fifth flag is on, so the script consists of the INSERT alone.
    const std::string script = Table("B")->ExportTableToSQL(false, false, false, false, true, false, false);
    EXPECT_EQ(script, "INSERT INTO B (A, NAME) VALUES (\r\n\t7,\r\n\t'x'\r\n);\r\n");
}

// The row is written through the field objects, which take UTF-16 text directly, and not through
// an SQL text.
TEST_F(ExportTest, AWideTextWithoutAWindows1252FormIsRefusedNamingTableAndField) {
    Exec("CREATE TABLE W (ID INTEGER, LABEL WIDESTRING(10))");
    TACRTable* table = Table("W");
    table->Open();
    table->Append();
    table->FieldByName("ID")->SetAsInteger(1);
    table->FieldByName("LABEL")->SetAsWideString(u"\u20ac \u0416");  // the euro sign has a form, the Cyrillic letter none
    table->Post();
    table->Close();
    const auto [code, message] = Raised([&] { Export("W"); });
    // A single character without a form is enough to refuse the whole export; it is not replaced
    // or dropped. The message quotes the field and the table so that the user can find the text.
    EXPECT_EQ(code, 11395);
    EXPECT_NE(message.find("'LABEL'"), std::string::npos) << message;
    EXPECT_NE(message.find("'W'"), std::string::npos) << message;
}

// ---- Round trip ----------------------------------------------------------------------------

TEST_F(ExportTest, TheScriptMakesTheSameTableAndRowsAgainUnderEitherDecimalSeparator) {
    Exec(kParentTable);
    Exec(kChildTable);
    Exec("CREATE INDEX IX_QTY ON T (QTY)");
    // One column for each of thirteen types, so that each has to survive being written as a
    // literal and read back.
    Exec("CREATE TABLE V (K INTEGER, S VARCHAR(40), WS WIDESTRING(10), F DOUBLE, SG SINGLE, C CURRENCY, "
         "L LARGEINT, BO BOOLEAN, D DATE, TI TIME, TS TIMESTAMP, M MEMO, BL BLOB, PRIMARY KEY PK_V (K))");
    Exec("INSERT INTO P VALUES (1, 'one')");
    Exec("INSERT INTO P VALUES (2, NULL)");
    Exec("INSERT INTO T (NAME, QTY, AT, DATA, PID) VALUES ('x', 1, NULL, NULL, 1)");
    Exec("INSERT INTO T (NAME, QTY, AT, DATA, PID) VALUES ('y''z', NULL, "
         "TODATE('12/31/1999 23:59:59:999','M/D/YYYY H24:N:S:Z'), TOBLOB('AAEAAgA=',MIME64), 2)");
    // The values are chosen to be hard to write exactly: 0.1 has no exact binary form, and the
    // large integer is one above the smallest 64-bit value.
    Exec("INSERT INTO V (K, F, SG, C, L, BO) VALUES (1, 0.1, 0.1, 12.34, -9223372036854775807, TRUE)");
    // Adds a very large double, a leap day, a time with milliseconds and a date far back in 1776.
    Exec("INSERT INTO V (K, F, D, TI, TS, BO) VALUES (2, 1e300, TODATE('2/29/2024','M/D/YYYY'), "
         "TODATE('1/1/2000 13:14:15:16','M/D/YYYY H24:N:S:Z'), TODATE('7/4/1776 1:2:3:4','M/D/YYYY H24:N:S:Z'), FALSE)");
    Exec("INSERT INTO V (K, F, M, BL) VALUES (3, -2.5e-300, 'memo', TOBLOB('',MIME64))");
    TACRTable* v = Table("V");
    v->Open();
    v->Locate("K", vcl::Variant(1), {});
    v->Edit();
    // A line break and a quote inside a value are the two things that could break up a script,
    // whose own lines end in the same characters.
    v->FieldByName("S")->SetAsString("line one\r\nit's");
    v->Post();
    v->Locate("K", vcl::Variant(3), {});
    v->Edit();
    v->FieldByName("WS")->SetAsWideString(u"\u20acuro");
    v->Post();
    v->Close();

    // With a comma as separator, a number written by local rules as 0,1 would read as two values
    // in an INSERT. The script therefore has to come out the same way under both settings.
    for (const char separator : {'.', ','}) {
        SCOPED_TRACE(std::string("decimal separator ") + separator);
        vcl::FormatSettings().DecimalSeparator = separator;
        for (const std::string name : {"P", "T", "V"}) {
            SCOPED_TRACE(name);
            // Rows, script and structure are all taken before the script runs, because it starts
            // by dropping the table.
            const Strings before = Rows(name);
            const std::string script = Export(name);
            // The definition without rows, compared separately below, so that a lost clause is
            // noticed even if the rows come back right.
            const std::string structure = Table(name)->ExportTableToSQL(true, false, true, false, false, false, true);
            if (name == "P") Exec("DELETE FROM T");  // the parent goes only without its children
            Exec(script);
            // The rows are compared as a list, so their order has to be the same as well.
            EXPECT_EQ(Rows(name), before);
            EXPECT_EQ(Table(name)->ExportTableToSQL(true, false, true, false, false, false, true), structure);
            if (name == "P") {
                // T was emptied for the sake of P. It is made anew and filled with the same two
                // rows, so its own pass, next in the loop, starts from real data and a key to the
                // new P.
                Exec("DROP TABLE T");
                Exec(kChildTable);
                Exec("CREATE INDEX IX_QTY ON T (QTY)");
                Exec("INSERT INTO T (NAME, QTY, AT, DATA, PID) VALUES ('x', 1, NULL, NULL, 1)");
                Exec("INSERT INTO T (NAME, QTY, AT, DATA, PID) VALUES ('y''z', NULL, "
                     "TODATE('12/31/1999 23:59:59:999','M/D/YYYY H24:N:S:Z'), TOBLOB('AAEAAgA=',MIME64), 2)");
            }
        }
    }
    // The empty BLOB came back NULL; the BLOB with zero bytes whole.
    const Strings rows = Rows("V");
    // Has to stop the test on failure, since the next checks index into the rows.
    ASSERT_EQ(rows.size(), 3u);
    // BL is the last column, so what follows the last "|" in the row with K = 3 is its state.
    EXPECT_EQ(rows[2].substr(rows[2].rfind('|')), "|<null>") << rows[2];
    // 1e300 went through the script whole.
    const double big = 1e300;
    // Builds the same "=" and hexadecimal bytes that Rows adds for a double, and looks for them in
    // the row with K = 2.
    EXPECT_NE(rows[1].find("=" + testsupport::ToHex(reinterpret_cast<const std::uint8_t*>(&big), sizeof big)),
              std::string::npos)
        << rows[1];
}

TEST_F(ExportTest, TheDatabaseScriptJoinsTheTableScriptsWithALineBreak) {
    Exec(kParentTable);
    Exec("CREATE TABLE Q (A INTEGER)");
    Exec("INSERT INTO Q VALUES (3)");
    // Both table scripts are taken while the database is open and serve as the expected parts.
    const std::string p = Export("P", true, false), q = Export("Q", true, false);
    database->Close();
    // The export works on a closed database and leaves it closed. Each table script already ends
    // in a line break, so the extra one shows as an empty line between the two.
    EXPECT_EQ(database->ExportDatabaseToSQL(true, true, true, true, true, true, false), p + "\r\n" + q);
    EXPECT_FALSE(database->GetConnected());
}

}  // namespace
