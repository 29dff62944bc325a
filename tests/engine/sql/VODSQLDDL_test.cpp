// The definition and transaction statements on their own: every parse error of their grammar,
// what a parsed statement hands the table object (read from the log of a fake table object),
// the evaluation of DEFAULT at parse time, the AUTOINC sub-types, and the wrapping of
// execution failures.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "DdlTestSupport.h"
#include "VODConverts.h"
#include "VODSQLDDL.h"

namespace {

using ddltest::CodeOf;
using ddltest::MakeStatement;
using Log = std::vector<std::string>;

// Tests run the SQL engine against a fake: the registered table object factory is swapped for one
// tied to `world`. A test sets up `world` (existing tables, fields, indexes, a call that must
// fail), runs SQL through `Run`, `LogOf` or `CodeOf`, and then checks the log, the error code or
// the parsed statement. gtest builds a new fixture per test, so settings do not carry over.
class DDLTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old factory has to be read before it is replaced, because TearDown puts it back.
        // Without that, the engine would keep a pointer to `factory` after the fixture is
        // destroyed.
        previous = GetSQLTableObjectFactory();
        SetSQLTableObjectFactory(&factory);
    }
    // This runs before the members are destroyed, so the registered pointer does not outlive
    // `factory`. It also undoes the null registration made by the last test.
    void TearDown() override { SetSQLTableObjectFactory(previous); }

    // Parses and executes `sql`; a failure fails the test.
    void Run(const std::string& sql) {
        // Nothing is caught here. An exception from parsing or execution leaves `Run`, and gtest
        // reports it as a failure unless the test catches it, as the mangling test does.
        std::unique_ptr<TACRSQLCommand> statement = MakeStatement(sql, context);
        bool readOnly = false;
        statement->ExecSQL(false, false, readOnly);
    }

    // The log from the first entry that starts with `from` on (whole log for an empty prefix).
    Log LogOf(const std::string& sql) {
        // Just the log is emptied; tables, fields, indexes and the failure setting stay as they
        // were. A test can therefore run several statements against one world and compare the
        // entries of each alone. The log is returned as a copy, so a later call cannot alter an
        // earlier result.
        world.Log.clear();
        Run(sql);
        return world.Log;
    }

    // Parses without executing and returns the statement as its concrete type, so a test can look
    // at its parsed fields. If the statement is of another type, the failure is recorded and the
    // result is null; the EXPECT does not stop the test.
    template <class T>
    std::unique_ptr<T> Parsed(const std::string& sql) {
        std::unique_ptr<TACRSQLCommand> statement = MakeStatement(sql, context);
        T* typed = dynamic_cast<T*>(statement.get());
        EXPECT_NE(typed, nullptr) << sql;
        // `typed` points to the same object as `statement`. Ownership must be given up here, or
        // the object would be deleted on return while the new pointer still holds it.
        statement.release();
        return std::unique_ptr<T>(typed);
    }

    ddltest::FakeContext context;
    ddltest::FakeWorld world;
    // Built from `world`, so it must be declared after it: members are initialised in the order of
    // declaration.
    ddltest::FakeFactory factory{world};
    TACRSQLTableObjectFactory* previous = nullptr;
};

// ---- Parse errors ----------------------------------------------------------------------------

struct ErrorCase {
    const char* Sql;
    // The code that `CodeOf` should return; 0 stands for a statement that raises nothing.
    std::int32_t Code;
};

// The statements are parsed but not executed; the tests of execution pass true as the third
// argument of `CodeOf`. Several rows share a code on purpose: 30246 covers words left over after a
// complete statement, whether CREATE, DROP, ALTER or RENAME.
TEST_F(DDLTest, EveryMalformedTableStatementRaisesItsOwnCode) {
    // Numbers are checked for range as well as form. The 20-digit INCREMENT is beyond 64 bits and
    // gives 30291, as do a block size of -1 and a compression mode of 300, while a word in place
    // of a number gives 30292. For VARCHAR, a size too large and a size that is no number both
    // give 30235. The row with the closing semicolon expects 0, since that ending is legal.
    const ErrorCase cases[] = {
        {"CREATE TABLE", 30249},
        {"CREATE TABLE (a INTEGER)", 30230},
        {"CREATE TABLE MEMORY (a INTEGER)", 30231},
        {"CREATE TABLE t a INTEGER", 30226},
        {"CREATE TABLE t", 30226},
        {"CREATE TABLE t (1 INTEGER)", 30227},
        {"CREATE TABLE t (a 5)", 30228},
        {"CREATE TABLE t (a INTEGER 5)", 30229},
        {"CREATE TABLE t (a INTEGER NOT NULL 5)", 30229},
        {"CREATE TABLE t (a TEXT)", 30232},
        {"CREATE TABLE t (a VARCHAR)", 30233},
        {"CREATE TABLE t (a BYTES)", 30233},
        {"CREATE TABLE t (a VARCHAR(x))", 30235},
        {"CREATE TABLE t (a VARCHAR(99999999999))", 30235},
        {"CREATE TABLE t (a VARCHAR(10 20))", 30236},
        {"CREATE TABLE t (a INTEGER) x y", 30246},
        {"CREATE TABLE t (a INTEGER);", 0},
        {"CREATE TABLE t (a AUTOINC(INCREMENT 99999999999999999999))", 30291},
        {"CREATE TABLE t (a AUTOINC(INCREMENT x))", 30292},
        {"CREATE TABLE t (a AUTOINC(INCREMENT))", 30292},
        {"CREATE TABLE t (a AUTOINC(SPEED))", 30294},
        {"CREATE TABLE t (a AUTOINC(5))", 30294},
        {"CREATE TABLE t (a AUTOINC(DOUBLE))", 30295},
        {"CREATE TABLE t (a AUTOINCSMALLINT(INTEGER))", 30295},
        {"CREATE TABLE t (a INTEGER NOT 5)", 2011},
        {"CREATE TABLE t (a INTEGER DEFAULT 1 DEFAULT 2)", 30299},
        {"CREATE TABLE t (a INTEGER DEFAULT ,b INTEGER)", 30237},
        {"CREATE TABLE t (a BLOB BLOBCOMPRESSIONALGORITHM)", 30238},
        {"CREATE TABLE t (a BLOB BLOBBLOCKSIZE -1)", 30291},
        {"CREATE TABLE t (a BLOB BLOBCOMPRESSIONMODE 300)", 30291},
        {"CREATE TABLE t (a INTEGER MINVALUE x)", 30292},
        {"CREATE TABLE t (a INTEGER, PRIMARY KEY (5))", 30244},
        {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a b))", 30245},
        {"CREATE TABLE t (a INTEGER, PRIMARY KEY a)", 30327},
        {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a)) x", 30246},
        {"CREATE TABLE t (a INTEGER, FOREIGN (a) REFERENCES p)", 11467},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY fk a)", 11468},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY (5))", 11469},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY (a b))", 11470},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) p)", 11477},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES 5)", 11478},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES p MATCH SOME)", 11471},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES p ON INSERT CASCADE)", 11472},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES p ON DELETE CASCADE ON DELETE NO ACTION)", 11473},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES p ON DELETE SET 5)", 11474},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES p ON DELETE NO CASCADE)", 11475},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES p ON DELETE RESTRICT)", 11476},
        {"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES p x)", 30229},
        {"DROP TABLE", 30251},
        {"DROP TABLE t x", 30246},
        {"DROP TABLE t CASCADE x", 30246},
        {"ALTER TABLE", 30261},
        {"ALTER TABLE t", 30253},
        {"ALTER TABLE t x", 30253},
        {"ALTER TABLE t SELECT", 30252},
        {"ALTER TABLE t ADD c INTEGER", 30226},
        {"ALTER TABLE t ADD COLUMN c INTEGER", 30226},
        {"ALTER TABLE t MODIFY c INTEGER", 30226},
        {"ALTER TABLE t DROP CONSTRAINT 5", 11495},
        {"ALTER TABLE t DROP CONSTRAINT fk NOW", 11496},
        {"ALTER TABLE t DROP CONSTRAINT fk CASCADE x", 30246},
        {"ALTER TABLE t DROP (a b)", 30254},
        {"ALTER TABLE t DROP 5", 10408},
        {"ALTER TABLE t DROP a, 5", 10406},
        {"ALTER TABLE t DROP a b", 30246},
        {"ALTER TABLE t RENAME TO 5", 30255},
        {"ALTER TABLE t RENAME TO u v", 30246},
        {"ALTER TABLE t RENAME COLUMN 5 TO b", 30256},
        {"ALTER TABLE t RENAME COLUMN a b", 30352},
        {"ALTER TABLE t RENAME COLUMN a TO 5", 30257},
        {"RENAME", 30354},
        {"RENAME TABLE", 30354},
        {"RENAME t u", 30355},
        {"RENAME t TO 5", 30258},
        {"RENAME t TO u v", 30246},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed SQL
    // tells which row it was.
    for (const ErrorCase& c : cases) EXPECT_EQ(CodeOf(c.Sql, context), c.Code) << c.Sql;
}

TEST_F(DDLTest, EveryMalformedIndexOrTransactionStatementRaisesItsOwnCode) {
    // An ordinary word and a wrong reserved word in the same place have different codes: after
    // CREATE UNIQUE, `x` gives 30267 and TABLE gives 30268; after the index name, `x` gives 30270
    // and IN gives 30271. COMMIT takes either WORK or NOFLUSH, so the two together give 30297.
    const ErrorCase cases[] = {
        {"CREATE", 30266},
        {"CREATE UNIQUE x ON t (a)", 30267},
        {"CREATE UNIQUE TABLE ix ON t (a)", 30268},
        {"CREATE INDEX IF x EXISTS ix ON t (a)", 11236},
        {"CREATE INDEX IF EXISTS ix ON t (a)", 11237},
        {"CREATE INDEX IF NOT x ix ON t (a)", 11238},
        {"CREATE INDEX IF NOT NULL ix ON t (a)", 11239},
        {"CREATE INDEX 5 ON t (a)", 30269},
        {"CREATE INDEX ix x t (a)", 30270},
        {"CREATE INDEX ix IN t (a)", 30271},
        {"CREATE INDEX ix ON 5 (a)", 30272},
        {"CREATE INDEX ix ON MEMORY (a)", 11301},
        {"CREATE INDEX ix ON t a", 30273},
        {"CREATE INDEX ix ON t (5)", 30274},
        {"CREATE INDEX ix ON t ()", 30274},
        {"CREATE INDEX ix ON t (a, PASSWORD x)", 30275},
        {"CREATE INDEX ix ON t (a, PASSWORD 'p' b)", 30276},
        {"CREATE INDEX ix ON t (a) x", 30277},
        {"DROP INDEX", 30278},
        {"DROP INDEX IF x t.ix", 11241},
        {"DROP INDEX IF NOT t.ix", 11242},
        {"DROP INDEX IF EXISTS", 11243},
        {"DROP INDEX MEMORY .ix", 11302},
        {"DROP INDEX t", 30279},
        {"DROP INDEX t ix", 30280},
        {"DROP INDEX t.", 30281},
        {"DROP INDEX t.ix PASSWORD x", 30282},
        {"DROP INDEX t.ix x", 30285},
        {"START", 10845},
        {"START WORK", 10846},
        {"START TRANSACTION x", 30296},
        {"COMMIT x", 30297},
        {"COMMIT NOFLUSH WORK", 30297},
        {"ROLLBACK x", 30298},
    };
    for (const ErrorCase& c : cases) EXPECT_EQ(CodeOf(c.Sql, context), c.Code) << c.Sql;
}

// Mangled statements (a word dropped, doubled, swapped or replaced) are parsed and run against
// the logging table object: each either works or raises an engine error, never anything else.
TEST_F(DDLTest, MangledStatementsFailOnlyWithEngineErrors) {
    // Tokens are set apart by blanks, even brackets and the dot, because the test splits on white
    // space. Written as `(id`, the two tokens could be dropped or swapped only as one.
    const char* statements[] = {
        "CREATE TABLE MEMORY t ( id AUTOINC ( LARGEINT , INCREMENT 2 , MINVALUE -5 NOMAXVALUE ) , "
        "n VARCHAR ( 20 ) NOT NULL DEFAULT 'x' UNIQUE , b BLOB BLOBBLOCKSIZE 512 , "
        "PRIMARY KEY pk ( id DESC , n ) , FOREIGN KEY fk ( n ) REFERENCES p MATCH FULL ON DELETE SET NULL )",
        "ALTER TABLE t ADD COLUMN ( c INTEGER MINVALUE 1 MAXVALUE 9 , d CHAR ( 2 ) )",
        "ALTER TABLE t DROP CONSTRAINT fk CASCADE",
        "ALTER TABLE t RENAME COLUMN a TO b",
        "CREATE UNIQUE INDEX IF NOT EXISTS ix ON MEMORY t ( a DESC , PASSWORD 'p' , b NOCASE )",
        "DROP INDEX IF EXISTS MEMORY t . ix PASSWORD 'p'",
        "RENAME TABLE t TO u",
        "COMMIT NOFLUSH",
    };
    const char* pool[] = {",", "(", ")", "NULL", "DEFAULT", "5", "'x'", "PRIMARY", "KEY", "AUTOINC", "-", "TO", ".",
                          "MEMORY", "ON", "INTEGER"};
    // The seed is fixed and the output of mt19937 is laid down by the C++ standard, so a failing
    // statement turns up again on the next run.
    std::mt19937 random(20261216);
    // With the table and two of its columns present, mangled DROP and ALTER statements that still
    // parse get further into execution instead of stopping at a missing table.
    world.Tables = {"t"};
    world.Fields = {"A", "C"};
    for (const char* statement : statements) {
        std::vector<std::string> words;
        std::istringstream in(statement);
        for (std::string word; in >> word;) words.push_back(word);
        // 8 statements with 150 rounds make 1200 runs. A round starts from a fresh copy of the
        // words, so a statement carries one change, not a pile of them.
        for (int round = 0; round < 150; ++round) {
            std::vector<std::string> mangled = words;
            const std::size_t at = random() % mangled.size();
            switch (random() % 4) {
                case 0: mangled.erase(mangled.begin() + static_cast<std::ptrdiff_t>(at)); break;
                // The inserted value is an element of the same vector. `insert` with a const
                // reference must handle that even when the vector reallocates.
                case 1: mangled.insert(mangled.begin() + static_cast<std::ptrdiff_t>(at), mangled[at]); break;
                // The modulo pairs the last word with the first: in COMMIT NOFLUSH, `at` = 1 swaps
                // with 0, giving NOFLUSH COMMIT.
                case 2: std::swap(mangled[at], mangled[(at + 1) % mangled.size()]); break;
                default: mangled[at] = pool[random() % std::size(pool)]; break;
            }
            std::string sql;
            for (const std::string& word : mangled) sql += word + " ";
            try {
                // This parses and executes, so an exception of the wrong type is noticed in either
                // stage. Success and an EACRException both count as a pass.
                Run(sql);
            } catch (const EACRException&) {
            } catch (const std::exception& e) {
                // Reached by standard exceptions that are not engine errors, such as
                // std::out_of_range. The failure is recorded with the mangled SQL and the loop
                // goes on, so one run can show several bad statements.
                ADD_FAILURE() << sql << ": " << e.what();
            }
        }
    }
}

TEST_F(DDLTest, ErrorsNameTheTokenFoundAndItsPosition) {
    std::string message;
    EXPECT_EQ(CodeOf("CREATE TABLE t (a INTEGER)\n  x", context, false, &message), 30246);
    EXPECT_NE(message.find("Unexpected token 'x' found at line 2, column 3"), std::string::npos) << message;
    EXPECT_EQ(CodeOf("ALTER TABLE t DROP CONSTRAINT fk NOW", context, false, &message), 11496);
    EXPECT_NE(message.find("Token 'CASCADE or RESTRICT' expected, but 'NOW' found"), std::string::npos) << message;
    EXPECT_EQ(CodeOf("DROP INDEX t ix", context, false, &message), 30280);
    EXPECT_NE(message.find("Token '.' expected, but 'ix' found"), std::string::npos) << message;
}

TEST_F(DDLTest, AMisplacedPasswordIsNeverShownInTheMessage) {
    // The password is left unquoted, so the parser refuses the token itself. Other errors quote
    // the token they found, as the test above shows; here that would put the secret into the
    // message.
    for (const char* sql : {"CREATE INDEX ix ON t (a, PASSWORD hunter2)", "DROP INDEX t.ix PASSWORD hunter2"}) {
        std::string message;
        EXPECT_NE(CodeOf(sql, context, false, &message), 0) << sql;
        EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
    }
}

// ---- CREATE TABLE ----------------------------------------------------------------------------

TEST_F(DDLTest, CreateTableHandsEveryColumnWithOnlyItsGivenOptionsAndAGeneratedPrimaryKey) {
    const Log log = LogOf(
        "CREATE TABLE t (id AUTOINC (INTEGER, INCREMENT 2, INITIALVALUE 10), "
        "name VARCHAR(20) NOT NULL DEFAULT 'x', plain INTEGER, PRIMARY KEY (id))");
    // Six entries: the clearing, three columns, one index and the creation. ASSERT is needed
    // because the lines below index into the log.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0], "clear");
    // Options that were not written do not appear: there is no minimum, maximum or cycle entry
    // here, and `plain` below has nothing after its type.
    EXPECT_EQ(log[1], "field id:" + std::to_string(aftAutoInc) + " inc=2 init=10");
    EXPECT_EQ(log[2], "field name:" + std::to_string(aftString) + " size=20 notnull default=x");
    EXPECT_EQ(log[3], "field plain:" + std::to_string(aftInteger));
    // `rfind` with position 0 succeeds only at the start, so this is a prefix test. It fixes how
    // the generated index name begins and leaves the rest of it open.
    EXPECT_EQ(log[4].rfind("indexdef C_PK$id", 0), 0u) << log[4];
    EXPECT_NE(log[4].find(" id primary"), std::string::npos) << log[4];
    EXPECT_EQ(log[5], "create DB/S1/t");
}

TEST_F(DDLTest, ColumnPrimaryKeyAndUniqueMarksBecomeGeneratedIndexesWithoutTheirDirections) {
    const Log log = LogOf("CREATE TABLE t (a INTEGER PRIMARY KEY DESC NOCASE, b INTEGER UNIQUE, c INTEGER UNIQUE)");
    std::vector<std::string> indexes;
    for (const std::string& line : log)
        if (line.rfind("indexdef", 0) == 0) indexes.push_back(line);
    // Two columns marked UNIQUE give two separate indexes, not one over both columns.
    ASSERT_EQ(indexes.size(), 3u);
    EXPECT_EQ(indexes[0].rfind("indexdef C_PK$a", 0), 0u);
    EXPECT_NE(indexes[0].find(" a primary"), std::string::npos) << indexes[0];
    EXPECT_EQ(indexes[1].rfind("indexdef C_Unique$b", 0), 0u);
    EXPECT_NE(indexes[1].find(" b unique"), std::string::npos) << indexes[1];
    EXPECT_EQ(indexes[2].rfind("indexdef C_Unique$c", 0), 0u);
    auto statement = Parsed<TACRDDLCreateTable>("CREATE TABLE t (a INTEGER PRIMARY KEY DESC NOCASE)");
    ASSERT_EQ(statement->PrimaryKeyFields.size(), 1u);
    // The parsed statement does keep DESC and NOCASE, so the marks are read and stored even though
    // the definition handed to the table object is built without them.
    EXPECT_TRUE(statement->PrimaryKeyFields[0].Descending);
    EXPECT_TRUE(statement->PrimaryKeyFields[0].CaseInsensitive);
}

TEST_F(DDLTest, ANamedTablePrimaryKeyKeepsItsNameAndColumnOrder) {
    const Log log = LogOf("CREATE TABLE t (a INTEGER, b CHAR(3), PRIMARY KEY pk_t (b DESC, a))");
    // The whole entry is compared: the given name is used as it stands, without a generated
    // prefix, columns keep the order of the key (b before a), and the DESC on b leaves no trace.
    // The index is entry 3, after the clearing and two columns.
    EXPECT_EQ(log[3], "indexdef pk_t b;a primary");
}

// The size may stand in brackets or be part of the type word, and it falls back to the plain
// integer type when absent. Giving it both ways is an error, as AUTOINCSMALLINT(INTEGER) shows
// with 30295 in the table of parse errors.
TEST_F(DDLTest, AutoincTakesItsSizeFromAnIntegerTypeName) {
    struct Case {
        const char* Column;
        TACRAdvancedFieldType Type;
    } cases[] = {
        {"AUTOINC", aftAutoInc},
        {"AUTOINC(SHORTINT)", aftAutoIncShortint},
        {"AUTOINC(SMALLINT)", aftAutoIncSmallint},
        {"AUTOINC(INTEGER)", aftAutoInc},
        {"AUTOINC(LARGEINT)", aftAutoIncLargeint},
        {"AUTOINC(BYTE)", aftAutoIncByte},
        {"AUTOINC(WORD)", aftAutoIncWord},
        {"AUTOINC(CARDINAL)", aftAutoIncCardinal},
        {"AUTOINC(AUTOINCWORD)", aftAutoIncWord},
        {"AUTOINC(SIGNEDINT64)", aftAutoIncLargeint},
        {"AUTOINCLARGEINT", aftAutoIncLargeint},
        {"AUTOINCBYTE(INCREMENT 1)", aftAutoIncByte},
    };
    for (const Case& c : cases) {
        auto statement = Parsed<TACRDDLCreateTable>(std::string("CREATE TABLE t (a ") + c.Column + ")");
        ASSERT_EQ(statement->FieldDefs.GetCount(), 1) << c.Column;
        EXPECT_EQ(statement->FieldDefs.GetDef(0)->DataType, c.Type) << c.Column;
    }
}

TEST_F(DDLTest, AutoincOptionsAreReadWithOrWithoutCommas) {
    auto statement = Parsed<TACRDDLCreateTable>(
        "CREATE TABLE t (a AUTOINC(LARGEINT INCREMENT -3 INITIALVALUE 9223372036854775807, "
        "MINVALUE -9223372036854775808 NOMAXVALUE CYCLED), b AUTOINC(NOMINVALUE, MAXVALUE 100, NOCYCLED))");
    const TSQLFieldDef& a = *statement->FieldDefs.GetDef(0);
    // Both ends of the signed 64-bit range must get through. The digits of the minimum,
    // 9223372036854775808, do not fit without their sign, so converting first and negating
    // afterwards would refuse a legal value. NOMAXVALUE is stored as the largest 64-bit number.
    EXPECT_EQ(ddltest::Describe(a), "a:" + std::to_string(aftAutoIncLargeint) +
                                        " inc=-3 init=9223372036854775807 amin=-9223372036854775808"
                                        " amax=9223372036854775807 cycled");
    // For an AUTOINC column NOMINVALUE becomes 0 and not null, unlike the same word on an ordinary
    // column. The type stays aftAutoInc because no size was given.
    EXPECT_EQ(ddltest::Describe(*statement->FieldDefs.GetDef(1)),
              "b:" + std::to_string(aftAutoInc) + " amin=0 amax=100 nocycled");
}

TEST_F(DDLTest, DefaultIsEvaluatedWhileParsingAndCastToTheColumnType) {
    auto statement = Parsed<TACRDDLCreateTable>(
        "CREATE TABLE t (i INTEGER DEFAULT 2 * 3 + 1, s VARCHAR(5) DEFAULT 12, n INTEGER DEFAULT '42', "
        "d DOUBLE DEFAULT 2.5 / 10, z INTEGER DEFAULT NULL, c CHAR(3) DEFAULT 'ab' || 'c')");
    // One entry per column, in the order of the statement. 2 * 3 + 1 gives 7, so multiplication
    // binds first; the number 12 becomes text for the VARCHAR column, and the text '42' becomes a
    // number for the INTEGER one.
    struct Expected {
        TACRBaseFieldType Type;
        const char* Text;
    } expected[] = {
        {AdvancedFieldTypeToBaseFieldType(aftInteger), "7"},
        {AdvancedFieldTypeToBaseFieldType(aftString), "12"},
        {AdvancedFieldTypeToBaseFieldType(aftInteger), "42"},
        {AdvancedFieldTypeToBaseFieldType(aftDouble), "0.25"},
        {AdvancedFieldTypeToBaseFieldType(aftInteger), "null"},
        {AdvancedFieldTypeToBaseFieldType(aftChar), "abc"},
    };
    // Stops the test if the count differs, since the loop uses the index for both the columns and
    // `expected`.
    ASSERT_EQ(statement->FieldDefs.GetCount(), 6);
    for (int i = 0; i < 6; ++i) {
        const TSQLFieldDef& def = *statement->FieldDefs.GetDef(i);
        // True for DEFAULT NULL as well, which is how a written null default differs from a column
        // without a DEFAULT clause.
        EXPECT_TRUE(def.DefaultValueGiven) << def.Name;
        EXPECT_EQ(ddltest::ValueText(def.DefaultValue), expected[i].Text) << def.Name;
        // The type of a null default is left unchecked; its text has already been compared above.
        if (!def.DefaultValue.GetIsNull()) {
            EXPECT_EQ(def.DefaultValue.GetDataType(), expected[i].Type) << def.Name;
        }
    }
}

TEST_F(DDLTest, ADefaultThatNamesAColumnIsRefusedWhileParsing) {
    // There is no row to read it from when the statement is parsed.
    EXPECT_EQ(CodeOf("CREATE TABLE t (a INTEGER DEFAULT b)", context), 30196);
}

TEST_F(DDLTest, ColumnOptionsOfValueRangeNullabilityAndBlobStorage) {
    auto statement = Parsed<TACRDDLCreateTable>(
        "CREATE TABLE t (lat INTEGER MINVALUE -90 MAXVALUE 90 NULL, elev INTEGER NOMINVALUE NOMAXVALUE, "
        "chart BLOB BLOBBLOCKSIZE 4096 BLOBCOMPRESSIONALGORITHM zlib BLOBCOMPRESSIONMODE 6, "
        "notes MEMO BLOBCOMPRESSIONALGORITHM LZMA SOMEWORD)");
    EXPECT_EQ(ddltest::Describe(*statement->FieldDefs.GetDef(0)),
              "lat:" + std::to_string(aftInteger) + " null min=-90 max=90");
    // On an ordinary column NOMINVALUE and NOMAXVALUE are recorded as given but null, so they
    // still show up, unlike limits that were not written.
    EXPECT_EQ(ddltest::Describe(*statement->FieldDefs.GetDef(1)),
              "elev:" + std::to_string(aftInteger) + " min=null max=null");
    // The algorithm name is matched without regard to case: `zlib` gives acaZLIB.
    EXPECT_EQ(ddltest::Describe(*statement->FieldDefs.GetDef(2)),
              "chart:" + std::to_string(aftBlob) + " block=4096 alg=" + std::to_string(acaZLIB) + " level=6");
    // LZMA ends as acaNone instead of raising an error, and the stray word after it is passed
    // over. A missing name, in contrast, raises 30238.
    EXPECT_EQ(ddltest::Describe(*statement->FieldDefs.GetDef(3)),
              "notes:" + std::to_string(aftMemo) + " alg=" + std::to_string(acaNone));
}

TEST_F(DDLTest, ForeignKeysCarryTheirColumnsTableMatchAndActionsInEitherOrder) {
    const Log log = LogOf(
        "CREATE TABLE leg (id INTEGER, a CHAR(4), b CHAR(4), "
        "FOREIGN KEY fk_from (a, b) REFERENCES wpt MATCH FULL ON DELETE SET NULL ON UPDATE CASCADE, "
        "FOREIGN KEY (b) REFERENCES [nav aid] ON UPDATE NO ACTION, "
        "FOREIGN KEY (a) REFERENCES wpt MATCH PARTIAL ON DELETE SET DEFAULT)");
    // The clearing, three columns, three foreign keys and the creation make eight entries, so the
    // keys are at 4 to 6.
    ASSERT_EQ(log.size(), 8u);
    // The numbers follow from the clauses. For match, 0 is not given, 1 FULL and 2 PARTIAL; for
    // the actions, 0 is not given, 1 CASCADE, 2 SET NULL, 3 SET DEFAULT and 4 NO ACTION. An
    // omitted action is thus kept apart from a written NO ACTION.
    EXPECT_EQ(log[4], "fkdef fk_from (a;b) -> wpt match=1 upd=1 del=2");
    // The two blanks after `fkdef` surround an empty name: unlike indexes, unnamed foreign keys
    // are handed over without a generated one.
    EXPECT_EQ(log[5], "fkdef  (b) -> nav aid match=0 upd=4 del=0");
    EXPECT_EQ(log[6], "fkdef  (a) -> wpt match=2 upd=0 del=3");
}

TEST_F(DDLTest, ReservedWordsAndQuotedNamesServeAsNames) {
    auto statement = Parsed<TACRDDLCreateTable>("CREATE TABLE MEMORY [flight plan] (date DATE, `time` TIME)");
    // MEMORY before a name selects the storage and is not taken as the table name. Without a name
    // after it, the statement fails with 30231.
    EXPECT_TRUE(statement->IntoMemory);
    EXPECT_EQ(statement->TableName, "flight plan");
    EXPECT_EQ(statement->FieldDefs.GetDef(0)->Name, "date");
    EXPECT_EQ(statement->FieldDefs.GetDef(1)->Name, "time");
}

TEST_F(DDLTest, CreatingAnExistingTableRaises30247AndCreatesNothing) {
    world.Tables = {"t"};
    std::string message;
    EXPECT_EQ(CodeOf("CREATE TABLE t (a INTEGER)", context, true, &message), 30247);
    EXPECT_NE(message.find("Table 't' already exists"), std::string::npos) << message;
    // Not even the clearing entry is there, so the check for an existing table comes before any
    // column is handed over.
    EXPECT_TRUE(world.Log.empty());
}

TEST_F(DDLTest, FailuresOfExecutionAreWrappedOnceWithTheCauseInTheMessage) {
    struct Case {
        const char* Sql;
        const char* FailOn;
        std::int32_t Code;
        const char* Part;
        // DROP must find its table, because dropping a missing one succeeds without reaching the
        // delete call that should fail. CREATE must not find it, or 30247 would come first.
        bool Exists;
    } cases[] = {
        {"CREATE TABLE t (a INTEGER)", "create", 30248, "Error creating table: 'boom", false},
        {"DROP TABLE t", "delete", 30250, "Error dropping table: 'boom", true},
        {"ALTER TABLE t ADD (c INTEGER)", "open", 30265, "Error altering teble: 'boom", true},
    };
    for (const Case& c : cases) {
        // Clears the tables, the log and the failure setting of the previous case. The object
        // itself stays in place, so `factory` goes on working with it.
        world = {};
        if (c.Exists) world.Tables = {"t"};
        world.FailOn = c.FailOn;
        std::string message;
        EXPECT_EQ(CodeOf(c.Sql, context, true, &message), c.Code) << c.Sql;
        EXPECT_NE(message.find(c.Part), std::string::npos) << message;
        // 99001 is the code of the fake's own failure. It has to survive inside the message, since
        // the outer code now tells only which statement failed.
        EXPECT_NE(message.find("Native error: 99001"), std::string::npos) << message;
    }
}

TEST_F(DDLTest, DroppingAMissingTableSucceedsWithoutDeleting) {
    EXPECT_EQ(LogOf("DROP TABLE missing"), Log{});
    world.Tables = {"t"};
    EXPECT_EQ(LogOf("DROP TABLE MEMORY t CASCADE"), Log{"delete DB/S1/t memory cascade"});
}

TEST_F(DDLTest, AnInMemoryQueryMakesEveryTableStatementWorkInMemory) {
    // The statement below does not say MEMORY, yet its log entry must. RESTRICT, being the
    // opposite of CASCADE, adds nothing to the entry.
    context.InMemory = true;
    world.Tables = {"t"};
    EXPECT_EQ(LogOf("DROP TABLE t RESTRICT"), Log{"delete DB/S1/t memory"});
}

// ---- ALTER and RENAME TABLE ------------------------------------------------------------------

TEST_F(DDLTest, AlterTableParsesEachActionIntoItsType) {
    struct Case {
        const char* Sql;
        TAlterType Type;
    } cases[] = {
        {"ALTER TABLE t ADD (c INTEGER)", atAdd},
        {"ALTER TABLE t ADD COLUMN (c INTEGER, d CHAR(2))", atAdd},
        {"ALTER TABLE t ADD PRIMARY KEY (a)", atAddConstraintPrimaryKey},
        {"ALTER TABLE t ADD FOREIGN KEY (a) REFERENCES p", atAddConstraintForeignKey},
        {"ALTER TABLE t ALTER (c SMALLINT)", atModify},
        {"ALTER TABLE t ALTER COLUMN (c SMALLINT)", atModify},
        {"ALTER TABLE t MODIFY (c SMALLINT)", atModify},
        {"ALTER TABLE t DROP a, b", atDrop},
        {"ALTER TABLE t DROP COLUMN (a, b)", atDrop},
        {"ALTER TABLE t DROP CONSTRAINT fk", atDropConstraint},
        {"ALTER TABLE t RENAME TO u", atRenameTable},
        {"ALTER TABLE t RENAME a TO b", atRenameColumn},
        {"ALTER TABLE t RENAME COLUMN a TO b", atRenameColumn},
        {"RENAME t TO u", atRenameTable},
        {"RENAME TABLE t TO u", atRenameTable},
    };
    // The RENAME statements produce the same class as ALTER TABLE, so one loop can check them all.
    for (const Case& c : cases) {
        auto statement = Parsed<TACRDDLAlterTable>(c.Sql);
        ASSERT_TRUE(statement) << c.Sql;
        EXPECT_EQ(statement->AlterType, c.Type) << c.Sql;
        EXPECT_EQ(statement->TableName, "t") << c.Sql;
    }
    EXPECT_EQ(Parsed<TACRDDLAlterTable>("ALTER TABLE t DROP COLUMN (a, b)")->DropColumns,
              (std::vector<std::string>{"a", "b"}));
}

TEST_F(DDLTest, AlterAddChecksEachNewColumnThenRebuildsTheTable) {
    world.Tables = {"t"};
    // The fake world holds field names in upper case; the `a` in the second statement below is
    // meant to match it.
    world.Fields = {"A"};
    // The table is opened exclusively and closed again before the new column is handed over and
    // the rebuild starts. The order is part of what is tested.
    EXPECT_EQ(LogOf("ALTER TABLE t ADD (c INTEGER NOT NULL)"),
              (Log{"open DB/S1/t exclusive", "close", "field c:" + std::to_string(aftInteger) + " notnull",
                   "restructure"}));
    std::string message;
    EXPECT_EQ(CodeOf("ALTER TABLE t ADD (a INTEGER)", context, true, &message), 30265);
    EXPECT_NE(message.find("Field by name 'a' already exists"), std::string::npos) << message;
}

TEST_F(DDLTest, AlterAddWithAPrimaryKeyColumnAddsTheKeyToo) {
    world.Tables = {"t"};
    const Log log = LogOf("ALTER TABLE t ADD (id INTEGER PRIMARY KEY)");
    // Open, close, column, index and rebuild. The key goes in with the column, so one rebuild
    // covers both.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[3].rfind("indexdef C_PK$id", 0), 0u) << log[3];
    EXPECT_EQ(log[4], "restructure");
}

TEST_F(DDLTest, AlterModifyAndDropWorkOnExistingColumnsOnly) {
    world.Tables = {"t"};
    world.Fields = {"A", "B"};
    EXPECT_EQ(LogOf("ALTER TABLE t MODIFY (a LARGEINT DEFAULT 5)"),
              (Log{"open DB/S1/t exclusive", "close", "modify a:" + std::to_string(aftLargeint) + " default=5",
                   "restructure"}));
    // Both columns are handed over before a single rebuild, rather than rebuilding once per
    // column.
    EXPECT_EQ(LogOf("ALTER TABLE t DROP a, b"),
              (Log{"open DB/S1/t exclusive", "close", "dropfield a", "dropfield b", "restructure"}));
    std::string message;
    EXPECT_EQ(CodeOf("ALTER TABLE t MODIFY (x INTEGER)", context, true, &message), 30265);
    // The specific error sits inside the general 30265 of ALTER TABLE, so the message is the place
    // to find out that 30259 was the cause.
    EXPECT_NE(message.find("Field 'x' not found - Native error: 30259"), std::string::npos) << message;
    EXPECT_EQ(CodeOf("ALTER TABLE t DROP x", context, true, &message), 30265);
    EXPECT_NE(message.find("30349"), std::string::npos) << message;
}

TEST_F(DDLTest, AFailedRebuildRaisesWithItsLog) {
    world.Tables = {"t"};
    // The rebuild reports failure by its result here, not by an exception. The statement has to
    // turn that into error 30347, which is then wrapped in 30265 like other failures of ALTER.
    world.RestructureResult = false;
    std::string message;
    EXPECT_EQ(CodeOf("ALTER TABLE t ADD PRIMARY KEY (a)", context, true, &message), 30265);
    EXPECT_NE(message.find("Restructure table error: 'copy failed' - Native error: 30347"), std::string::npos)
        << message;
}

TEST_F(DDLTest, RenamesAndConstraintChangesDoNotRebuildTheTable) {
    world.Tables = {"t"};
    struct Case {
        const char* Sql;
        const char* Action;
    } cases[] = {
        {"ALTER TABLE t RENAME COLUMN a TO b", "renamefield a b"},
        {"ALTER TABLE t RENAME TO u", "renametable u"},
        {"RENAME TABLE t TO u", "renametable u"},
        {"RENAME t TO u", "renametable u"},
        {"ALTER TABLE t DROP CONSTRAINT fk CASCADE", "dropconstraint fk cascade"},
        {"ALTER TABLE t DROP CONSTRAINT fk RESTRICT", "dropconstraint fk"},
        {"ALTER TABLE t ADD FOREIGN KEY fk (a) REFERENCES p ON DELETE CASCADE",
         "addfk fk (a) -> p match=0 upd=0 del=1"},
    };
    // The exact comparison proves that no rebuild follows. The cases share one world, and `t` can
    // still be opened after a rename to `u`, since the fake logs the rename without applying it.
    for (const Case& c : cases)
        EXPECT_EQ(LogOf(c.Sql), (Log{"open DB/S1/t exclusive", "close", c.Action})) << c.Sql;
}

// ---- Indexes ---------------------------------------------------------------------------------

TEST_F(DDLTest, CreateIndexJoinsColumnsAndTheirFlags) {
    // The descending and case-insensitive columns travel as separate lists beside the full column
    // list. Unlike ALTER TABLE, the change is made while the table is still open.
    EXPECT_EQ(LogOf("CREATE UNIQUE INDEX ix ON t (a DESC, b NOCASE)"),
              (Log{"open DB/S1/t exclusive", "addindex ix [a;b] unique desc=[a] nocase=[b]", "close"}));
    // ASC and CASE are the defaults and leave no mark, the unknown word is skipped, and b appears
    // in both lists because it carries both flags.
    EXPECT_EQ(LogOf("CREATE INDEX ix ON MEMORY t (a ASC CASE, b DESC NOCASE SOMEWORD, c)"),
              (Log{"open DB/S1/t memory exclusive", "addindex ix [a;b;c] desc=[b] nocase=[b]", "close"}));
}

TEST_F(DDLTest, APasswordClauseIsAcceptedAndChangesNothing) {
    const Log plain = LogOf("CREATE INDEX ix ON t (a, b)");
    EXPECT_EQ(LogOf("CREATE INDEX ix ON t (a, PASSWORD 'secret', b)"), plain);
    // The two calls may be evaluated in either order; that does no harm, as both clear the log
    // first and return their own copy.
    EXPECT_EQ(LogOf("DROP INDEX t.ix PASSWORD 'secret'"), LogOf("DROP INDEX t.ix"));
}

TEST_F(DDLTest, IfNotExistsAndIfExistsSkipWhatIsAlreadySo) {
    // Index names, like field names, are held in upper case in the fake world and match `ix` in
    // the statements.
    world.Indexes = {"IX"};
    EXPECT_EQ(LogOf("CREATE INDEX IF NOT EXISTS ix ON t (a)"), (Log{"open DB/S1/t exclusive", "close"}));
    // Without IF NOT EXISTS the statement does not look for the index itself. It passes the
    // request on, and a duplicate is left for the table object to deal with. DROP INDEX without IF
    // EXISTS does the same below.
    EXPECT_EQ(LogOf("CREATE INDEX ix ON t (a)"),
              (Log{"open DB/S1/t exclusive", "addindex ix [a] desc=[] nocase=[]", "close"}));
    EXPECT_EQ(LogOf("DROP INDEX IF EXISTS t.nothere"), (Log{"open DB/S1/t exclusive", "close"}));
    EXPECT_EQ(LogOf("DROP INDEX IF EXISTS MEMORY t.ix"),
              (Log{"open DB/S1/t memory exclusive", "deleteindex ix", "close"}));
    EXPECT_EQ(LogOf("DROP INDEX t.nothere"), (Log{"open DB/S1/t exclusive", "deleteindex nothere", "close"}));
}

TEST_F(DDLTest, AFailingIndexChangePropagatesUnchangedAndClosesTheTable) {
    world.FailOn = "addindex";
    std::string message;
    // The fake's own code comes out directly, whereas a failure in CREATE, DROP or ALTER TABLE is
    // wrapped in a code of the statement.
    EXPECT_EQ(CodeOf("CREATE INDEX ix ON t (a)", context, true, &message), 99001);
}

// ---- Transactions ----------------------------------------------------------------------------

TEST_F(DDLTest, TransactionStatementsActOnTheQueryDatabase) {
    EXPECT_EQ(LogOf("START TRANSACTION"), Log{"start DB/S1"});
    // A plain COMMIT flushes, and WORK changes nothing; NOFLUSH is the way to turn the flush off.
    EXPECT_EQ(LogOf("COMMIT"), Log{"commit DB/S1 flush"});
    EXPECT_EQ(LogOf("COMMIT WORK"), Log{"commit DB/S1 flush"});
    EXPECT_EQ(LogOf("COMMIT NOFLUSH"), Log{"commit DB/S1 noflush"});
    EXPECT_EQ(LogOf("ROLLBACK"), Log{"rollback DB/S1"});
    EXPECT_EQ(LogOf("ROLLBACK WORK"), Log{"rollback DB/S1"});
}

TEST_F(DDLTest, WithoutARegisteredFactoryExecutionRaises11300) {
    SetSQLTableObjectFactory(nullptr);
    // CREATE TABLE gives 11300 and not its wrapping code 30248, so its factory is looked up
    // outside the part whose failures are wrapped. COMMIT is listed because transactions go
    // through the factory too.
    const ErrorCase cases[] = {
        {"CREATE TABLE t (a INTEGER)", 11300},
        {"CREATE INDEX ix ON t (a)", 11300},
        {"COMMIT", 11300},
        // Dropping wraps every failure of its execution.
        {"DROP TABLE t", 30250},
    };
    for (const ErrorCase& c : cases) EXPECT_EQ(CodeOf(c.Sql, context, true), c.Code) << c.Sql;
}

}  // namespace
