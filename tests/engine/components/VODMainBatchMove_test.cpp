// The batch move on databases the tests build with the components (a disk database, and the
// in-memory one where transactions are off): the five modes, chunked commits and per-record
// progress, the abort from the progress event, field pairing by name and by Mappings, the
// key-violation, problem and changed side tables with their counters, the parameter checks
// with their texts, a transaction that cannot start, RecordCount from the current record, and
// the navigation-database exchange that the updater runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BatchTestSupport.h"
#include "TestSupport.h"

using batchtest::DatabaseErrorOf;
using batchtest::Field;
using batchtest::Strings;
using testsupport::NativeErrorOf;

namespace {

// Holds the two table layouts shared by the tests below. Create, Move, Table, Rows and database
// come from the base fixture. Rows gives one string per record, with the values joined by ":" and
// null written as "<null>", so an expected "1:<null>:AA" checks both the values and the order of
// the fields.
class BatchMoveTest : public batchtest::BatchMoveFixture {
protected:
    // "Code" string 6, "Name" string 20, "Value" integer; primary index on Code.
    const std::vector<Field> navFields = {{"Code", aftString, 6}, {"Name", aftString, 20}, {"Value", aftInteger, 0}};

    // NumberedRows(n): "ID" 1..n with Name "n<i>".
    std::vector<Strings> NumberedRows(int Count) {
        // The ID goes in as text, because Create takes every value as a string. The loop starts at
        // 1, so a Count of 0 gives an empty table.
        std::vector<Strings> rows;
        for (int i = 1; i <= Count; ++i) rows.push_back({std::to_string(i), "n" + std::to_string(i)});
        return rows;
    }
    // The longest name a test here stores is "n2500", 5 characters, so size 10 never cuts a value
    // and no record becomes a problem record by accident.
    const std::vector<Field> numberedFields = {{"ID", aftInteger, 0}, {"Name", aftString, 10}};
};

// ---- Commits, progress and abort ------------------------------------------------------------------

TEST_F(BatchMoveTest, AMoveOf2500RecordsCommitsAfterEachThousandAndReportsEveryRecord) {
    // The source lives in memory (quick to fill); the transactions are the disk destination's.
    TACRTable* source = Create("SRC", numberedFields, "ID", NumberedRows(2500), "MEMORY");
    // The ID index only guards the destination. An append needs no active index, so no
    // SetIndexName call is made here, unlike in the update tests.
    TACRTable* destination = Create("DST", numberedFields, "ID", {});
    TACRBatchMove* move = Move(source, destination, batAppend);
    std::vector<double> progress;
    std::vector<int> outsideTransaction;
    // The size is read after push_back, so outsideTransaction collects record numbers counted from
    // 1, not indexes. The Abort argument is left untouched and the move runs to its end.
    move->OnProgress = [&](vcl::TComponent* Sender, double Progress, TACRTableOperation Operation, bool&) {
        EXPECT_EQ(Sender, move);
        EXPECT_EQ(Operation, tbopBatchAppend);
        progress.push_back(Progress);
        if (!database->GetInTransaction()) outsideTransaction.push_back(static_cast<int>(progress.size()));
    };
    move->Execute();

    EXPECT_EQ(move->GetMovedCount(), 2500);
    ASSERT_EQ(progress.size(), 2500u);
    // Each record adds 100 / 2500 = 0.04 percent: record 1 reports 0.04 and record 2500 reports
    // 100. The tolerance absorbs floating-point rounding.
    for (std::size_t i = 0; i < progress.size(); ++i) ASSERT_NEAR(progress[i], 0.04 * double(i + 1), 1e-9) << i;
    // The progress event follows each commit: only records 1000 and 2000 see no transaction.
    EXPECT_EQ(outsideTransaction, (std::vector<int>{1000, 2000}));
    // 2500 records make chunks of 1000, 1000 and 500. The last chunk never reaches the commit
    // count, so the move must commit it at its end. It must also close both tables, since it found
    // them closed.
    EXPECT_FALSE(database->GetInTransaction());
    EXPECT_FALSE(source->Active());
    EXPECT_FALSE(destination->Active());
    // The last chunk reached the file: a reopened database holds every record.
    database->Close();
    // Reading through a reopened database shows what was stored, not what the open component still
    // had in its buffers.
    database->Open();
    const Strings rows = Rows("DST");
    ASSERT_EQ(rows.size(), 2500u);
    EXPECT_EQ(rows.front(), "1:n1");
    EXPECT_EQ(rows.back(), "2500:n2500");
}

TEST_F(BatchMoveTest, AnAbortAfter1500RecordsKeepsTheCommittedThousand) {
    // The source lives in memory (quick to fill); the transactions are the disk destination's.
    TACRTable* source = Create("SRC", numberedFields, "ID", NumberedRows(2500), "MEMORY");
    TACRTable* destination = Create("DST", numberedFields, "ID", {});
    TACRBatchMove* move = Move(source, destination, batAppend);
    int calls = 0;
    // The assignment takes the result of the comparison, so Abort is written as false for calls 1
    // to 1499 and as true for call 1500. The abort ends Execute normally: an exception here would
    // fail the test.
    move->OnProgress = [&](vcl::TComponent*, double, TACRTableOperation, bool& Abort) { Abort = ++calls == 1500; };
    move->Execute();

    EXPECT_EQ(calls, 1500);
    // Of the 1500 records written, 1000 were committed as a full chunk. The other 500 were in the
    // open transaction, which the abort rolls back.
    EXPECT_EQ(Rows("DST").size(), 1000u);
    // The counter tells what the destination kept, not what was rolled back.
    EXPECT_EQ(move->GetMovedCount(), 1000);
    EXPECT_FALSE(database->GetInTransaction());
}

// ---- The five modes ---------------------------------------------------------------------------------

struct ModeCase {
    // Becomes part of the test's name, where GoogleTest accepts letters, digits and underscores
    // but no spaces.
    const char* Name;
    TACRBatchMode Mode;
    Strings SourceCodes;   // source rows "<code>" with Name "new <code>" and Value 9
    Strings Expected;      // destination afterwards, by Code
    // Counts the records that had an effect on the destination, not those read. Updating with BB
    // and CC moves 1 when CC is not in the destination.
    std::int64_t Moved;
    // Holds the destination's records as they were before the update or delete. Its size is also
    // the expected changed counter, so there is no separate field for that.
    Strings Changed;       // the changed table afterwards
};

// The fixture's helpers come through BatchMoveTest. The parameter support is added as
// WithParamInterface, because TestWithParam would bring in a second Test base class. The bool is
// true for the in-memory database.
class BatchModeTest : public BatchMoveTest, public ::testing::WithParamInterface<std::tuple<ModeCase, bool>> {};

// Runs one case on one kind of database: builds source and destination from the case, moves the
// records, then compares the destination, the two counters, the changed table and the operation
// reported with each event.
TEST_P(BatchModeTest, WritesTheDestinationAndKeepsTheChangedRecords) {
    const ModeCase& c = std::get<0>(GetParam());
    const bool inMemory = std::get<1>(GetParam());
    const std::string db = inMemory ? "MEMORY" : "BDB";
    std::vector<Strings> sourceRows;
    for (const std::string& code : c.SourceCodes) sourceRows.push_back({code, "new " + code, "9"});
    // Only the codes make the delete search match: the other fields are the destination's.
    if (c.Mode == batDelete)
        for (Strings& row : sourceRows) row = {row[0], "old " + row[0], row[0] == "AA" ? "1" : "2"};
    TACRTable* source = Create("BSRC", navFields, "Code", sourceRows, db);
    TACRTable* destination =
        Create("BDST", navFields, "Code", {{"AA", "old AA", "1"}, {"BB", "old BB", "2"}}, db);
    // batUpdate is refused when the destination has no active index. Setting it for every case
    // lets one test body serve all the modes, including the append that does not need it.
    destination->SetIndexName("PK");
    TACRBatchMove* move = Move(source, destination, c.Mode);
    // The in-memory database cannot start a transaction, so a move that kept transactions on would
    // fail there with error 10831.
    move->UseTransactions = !inMemory;
    move->ChangedTableName = "BCHANGED";
    std::vector<TACRTableOperation> operations;
    move->OnProgress = [&](vcl::TComponent*, double, TACRTableOperation Operation, bool&) {
        operations.push_back(Operation);
    };
    move->Execute();

    // Reading through PK returns the records by Code. The expected lists are therefore sorted,
    // even where the source brings CC before AA.
    EXPECT_EQ(Rows("BDST", db, "PK"), c.Expected);
    EXPECT_EQ(move->GetMovedCount(), c.Moved);
    EXPECT_EQ(move->GetChangedCount(), static_cast<std::int64_t>(c.Changed.size()));
    EXPECT_EQ(Rows("BCHANGED", db), c.Changed);
    // The array is indexed with the mode's own value, so its entries must stand in the order of
    // the TACRBatchMode values. No case uses the copy entry, but without it the delete entry would
    // be at the wrong index.
    const TACRTableOperation operation[] = {tbopBatchAppend, tbopBatchUpdate, tbopBatchAppendUpdate, tbopBatchCopy,
                                            tbopBatchDelete};
    // One event is expected per source record, whether or not it changed anything: an update with
    // XX and YY finds no key, moves 0 records and still reports twice.
    EXPECT_EQ(operations, std::vector<TACRTableOperation>(c.SourceCodes.size(), operation[c.Mode]));
}

// The destination starts with AA and BB, so these codes take the "key found" path and the others
// the "key not found" path. AppendUpdate uses both: CC is added and AA replaced, which gives 2
// moved but 1 changed.
const ModeCase kModeCases[] = {
    {"Append", batAppend, {"CC", "DD"}, {"AA:old AA:1", "BB:old BB:2", "CC:new CC:9", "DD:new DD:9"}, 2, {}},
    {"Update", batUpdate, {"BB", "CC"}, {"AA:old AA:1", "BB:new BB:9"}, 1, {"BB:old BB:2"}},
    {"UpdateWithoutAnyKeyFound", batUpdate, {"XX", "YY"}, {"AA:old AA:1", "BB:old BB:2"}, 0, {}},
    {"AppendUpdate",
     batAppendUpdate,
     {"CC", "AA"},
     {"AA:new AA:9", "BB:old BB:2", "CC:new CC:9"},
     2,
     {"AA:old AA:1"}},
    {"Delete", batDelete, {"BB", "ZZ"}, {"AA:old AA:1"}, 1, {"BB:old BB:2"}},
};

// Each of the five cases runs once with false and once with true, which gives ten tests.
INSTANTIATE_TEST_SUITE_P(Modes, BatchModeTest, ::testing::Combine(::testing::ValuesIn(kModeCases), ::testing::Bool()),
                         [](const auto& Info) {
                             // The suffix keeps the names unique, as GoogleTest requires: the
                             // append case becomes AppendOnDisk and AppendInMemory.
                             return std::string(std::get<0>(Info.param).Name) +
                                    (std::get<1>(Info.param) ? "InMemory" : "OnDisk");
                         });

TEST_F(BatchMoveTest, CopyReplacesAnExistingTableWithTheSourcesStructureAndRecordsOnly) {
    TACRTable* source = Create("SRC", navFields, "Code", {{"AA", "Alpha", "1"}, {"BB", "Bravo", "2"}});
    // This table shares no field with the source. An append into it would be refused for that
    // reason, but a copy replaces the table and does not need common fields.
    TACRTable* destination = Create("DST", {{"Other", aftInteger, 0}}, "", {{"7"}, {"8"}, {"9"}});
    TACRBatchMove* move = Move(source, destination, batCopy);
    move->Execute();
    EXPECT_EQ(move->GetMovedCount(), 2);
    EXPECT_EQ(FieldNames("DST"), (Strings{"Code", "Name", "Value"}));
    EXPECT_EQ(Rows("DST"), (Strings{"AA:Alpha:1", "BB:Bravo:2"}));
    // The source's primary index came along: a second copy of a code is refused.
    TACRTable* check = Table("DST");
    check->Open();
    check->Append();
    check->FieldByName("Code")->SetAsString("AA");
    EXPECT_THROW(check->Post(), vcl::Exception);
    // The refused Post leaves the new record pending in the component. Cancel discards it, so that
    // nothing tries to post it again when the table closes.
    check->Cancel();
}

TEST_F(BatchMoveTest, CopyWithMappingsNamesAndOrdersTheNewFieldsByTheLines) {
    TACRTable* source = Create("SRC", navFields, "", {{"AA", "Alpha", "1"}});
    TACRTable* destination = Table("DST");
    TACRBatchMove* move = Move(source, destination, batCopy);
    // A line reads destination=source, and a plain name stands for the same field on both sides.
    // Amount takes its values and type from Value. Name is in no line, so the new table does not
    // get it.
    move->Mappings().Add("Amount=Value");
    move->Mappings().Add("Code");
    move->Execute();
    EXPECT_EQ(FieldNames("DST"), (Strings{"Amount", "Code"}));
    EXPECT_EQ(Rows("DST"), (Strings{"1:AA"}));
}

TEST_F(BatchMoveTest, ACopyWhoseMappingNamesAMissingSourceFieldLeavesTheOldTable) {
    TACRTable* source = Create("SRC", navFields, "", {{"AA", "Alpha", "1"}});
    TACRTable* destination = Create("DST", {{"Other", aftInteger, 0}}, "", {{"7"}});
    TACRBatchMove* move = Move(source, destination, batCopy);
    // The first line is valid and the second is not, so the mappings must be resolved as a whole
    // before the old table is touched. Replacing the table first would lose the row "7".
    move->Mappings().Add("Code");
    move->Mappings().Add("Label=Nope");
    // The text opens with Tbl1 and not with BM: it comes from a table's field lookup, not from the
    // parameter checks of the move.
    EXPECT_EQ(DatabaseErrorOf([&] { move->Execute(); }), "Tbl1: Field 'Nope' not found");
    EXPECT_EQ(FieldNames("DST"), (Strings{"Other"}));
    EXPECT_EQ(Rows("DST"), (Strings{"7"}));
}

// ---- Field pairs --------------------------------------------------------------------------------------

TEST_F(BatchMoveTest, EachValueGoesToItsOwnFieldWhateverTheOrderAndNumberOfFields) {
    // The null Name in BB checks that a null travels as a null and does not pick up the previous
    // record's value.
    TACRTable* source = Create("SRC", navFields, "", {{"AA", "Alpha", "1"}, {"BB", "<null>", "2"}});
    // Other order, one field the source lacks, one source field missing.
    Create("DST", {{"Value", aftInteger, 0}, {"Extra", aftString, 5}, {"Code", aftString, 6}}, "", {});
    TACRBatchMove* byName = Move(source, Table("DST"), batAppend);
    byName->Execute();
    // Value and Code find their fields by name although their positions differ. Extra has no
    // source field and stays null, and the source's Name is dropped without an error.
    EXPECT_EQ(Rows("DST"), (Strings{"1:<null>:AA", "2:<null>:BB"}));

    Create("MAPPED", {{"Amount", aftInteger, 0}, {"Label", aftString, 20}, {"Code", aftString, 6}}, "", {});
    TACRBatchMove* mapped = Move(source, Table("MAPPED"), batAppend);
    // Once there are mappings, they are the complete list of pairs. Code exists on both sides but
    // is not listed, so it stays null in the expected rows.
    mapped->Mappings().Add("Label=Name");
    mapped->Mappings().Add("Amount=Value");
    mapped->Execute();
    EXPECT_EQ(Rows("MAPPED"), (Strings{"1:Alpha:<null>", "2:<null>:<null>"}));
}

TEST_F(BatchMoveTest, AnUpdateFindsTheKeyThroughItsMappedSourceField) {
    TACRTable* source = Create("SRC", {{"Ident", aftString, 6}, {"Name", aftString, 20}}, "", {{"BB", "renamed"}});
    TACRTable* destination = Create("DST", navFields, "Code", {{"AA", "a", "1"}, {"BB", "b", "2"}});
    destination->SetIndexName("PK");
    TACRBatchMove* move = Move(source, destination, batUpdate);
    // The destination's index is on Code, which the source does not have. The key value must
    // therefore be read through the pair, from Ident.
    move->Mappings().Add("Code=Ident");
    move->Mappings().Add("Name");
    move->Execute();
    EXPECT_EQ(move->GetMovedCount(), 1);
    // The update writes the paired fields and leaves the others: BB gets its new Name but keeps
    // its Value of 2.
    EXPECT_EQ(Rows("DST", "BDB", "PK"), (Strings{"AA:a:1", "BB:renamed:2"}));
}

TEST_F(BatchMoveTest, AValueSurvivesTheCopyOnlyWhenTheDestinationHoldsItWhole) {
    struct Case {
        const char* Name;
        TACRAdvancedFieldType SourceType;
        TACRAdvancedFieldType DestinationType;
        std::int32_t DestinationSize;
        const char* Value;
        bool Survives;
    };
    // Each case tests whether the value can be read back unchanged. 5000000000 is above the 32-bit
    // maximum of 2147483647 and is refused, while -7 from the same 64-bit type fits. A null loses
    // nothing in any conversion.
    const Case cases[] = {
        {"64-bit into 64-bit", aftLargeint, aftLargeint, 0, "5000000000", true},
        {"64-bit too wide for 32-bit", aftLargeint, aftInteger, 0, "5000000000", false},
        {"small 64-bit into 32-bit", aftLargeint, aftInteger, 0, "-7", true},
        {"32-bit into 64-bit", aftInteger, aftLargeint, 0, "123456", true},
        {"text cut short", aftString, aftString, 2, "abc", false},
        {"text that fits", aftString, aftString, 3, "abc", true},
        {"fraction into an integer", aftDouble, aftInteger, 0, "1.5", false},
        {"whole number into a float", aftInteger, aftDouble, 0, "42", true},
        {"digits into an integer", aftString, aftInteger, 0, "12", true},
        {"letters into an integer", aftString, aftInteger, 0, "abc", false},
        {"null into anything", aftString, aftInteger, 0, "<null>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Text fields are 20 wide in the source, so a value can only be cut on its way into the
        // destination, not when the source is filled.
        const std::int32_t sourceSize = c.SourceType == aftString ? 20 : 0;
        TACRTable* source = Create("VSRC", {{"V", c.SourceType, sourceSize}}, "", {{c.Value}}, "MEMORY");
        TACRTable* destination = Create("VDST", {{"V", c.DestinationType, c.DestinationSize}}, "", {}, "MEMORY");
        TACRBatchMove* move = Move(source, destination, batAppend);
        move->UseTransactions = false;
        // With this off, a value that does not fit is counted as a problem and the move goes on.
        // With it on, Execute would raise and the counters below could not be compared.
        move->AbortOnProblem = false;
        move->Execute();
        // The source has one record, so it ends up in exactly one of the two counters.
        EXPECT_EQ(move->GetProblemCount(), c.Survives ? 0 : 1);
        EXPECT_EQ(move->GetMovedCount(), c.Survives ? 1 : 0);
        const Strings rows = Rows("VDST", "MEMORY");
        if (c.Survives) {
            ASSERT_EQ(rows.size(), 1u);
            // Both sides are compared as text, so the integer 42 and the float 42 count as the
            // same value.
            EXPECT_EQ(rows[0], Rows("VSRC", "MEMORY")[0]);
        } else {
            EXPECT_TRUE(rows.empty());
        }
        // The next round creates tables of the same names with other field types, so both must be
        // gone by then.
        Table("VSRC", "MEMORY")->DeleteTable();
        Table("VDST", "MEMORY")->DeleteTable();
    }
}

TEST_F(BatchMoveTest, BlobValuesAreCopiedWhole) {
    // The whole 5000-character text is compared, so a shortened memo fails the test. The
    // destination lists its fields in the other order, which also checks that the memo goes to the
    // right field.
    const std::string text(5000, 'm');
    TACRTable* source = Create("SRC", {{"Code", aftString, 6}, {"Notes", aftMemo, 0}}, "", {{"AA", text}});
    TACRTable* destination = Create("DST", {{"Notes", aftMemo, 0}, {"Code", aftString, 6}}, "", {});
    TACRBatchMove* move = Move(source, destination, batAppend);
    move->Execute();
    EXPECT_EQ(move->GetMovedCount(), 1);
    EXPECT_EQ(Rows("DST"), (Strings{text + ":AA"}));
}

// ---- Refused and damaged records --------------------------------------------------------------------------

TEST_F(BatchMoveTest, ARefusedRecordAbortsTheMoveOrGoesToTheKeyViolationTable) {
    // The refused record is the second of three: one good record has already been written when it
    // fails, and one is still to come. This makes both the rollback and the continuation visible.
    TACRTable* source = Create("SRC", navFields, "", {{"CC", "c", "3"}, {"AA", "dup", "9"}, {"DD", "d", "4"}});
    TACRTable* destination = Create("DST", navFields, "Code", {{"AA", "a", "1"}});

    TACRBatchMove* strict = Move(source, destination, batAppend);
    const std::string message = DatabaseErrorOf([&] { strict->Execute(); });
    const std::string prefix = "BM: Batch move aborted due to key violation in destination table. Error message: ";
    // Searching backwards from position 0 can only match at the start, so a result of 0 means that
    // the message begins with the prefix. The engine's own reason follows, and only its presence
    // is checked.
    EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    EXPECT_GT(message.size(), prefix.size());
    // The chunk, with the record before the refused one, was rolled back.
    EXPECT_EQ(Rows("DST"), (Strings{"AA:a:1"}));
    // CC had been written before AA was refused, but it went with the rollback and must not be
    // counted.
    EXPECT_EQ(strict->GetMovedCount(), 0);
    EXPECT_FALSE(database->GetInTransaction());
    // The move closes the tables it opened also when it ends with an exception.
    EXPECT_EQ(destination->State(), vcl::dsInactive);

    TACRBatchMove* lenient = Move(source, destination, batAppend);
    lenient->AbortOnKeyViol = false;
    lenient->KeyViolTableName = "KEYVIOL";
    lenient->Execute();
    EXPECT_EQ(lenient->GetMovedCount(), 2);
    EXPECT_EQ(lenient->GetKeyViolCount(), 1);
    EXPECT_EQ(Rows("DST"), (Strings{"AA:a:1", "CC:c:3", "DD:d:4"}));
    // The side table gets the source's record with "dup" and 9, while the destination keeps its
    // own AA with "a" and 1.
    EXPECT_EQ(Rows("KEYVIOL"), (Strings{"AA:dup:9"}));

    // A second run replaces the key-violation table: now every record is refused.
    lenient->Execute();
    // CC and DD are now in the destination from the first run, so all three keys are taken. The
    // counters start again with each Execute: the result is 3, not 1 + 3.
    EXPECT_EQ(lenient->GetMovedCount(), 0);
    EXPECT_EQ(lenient->GetKeyViolCount(), 3);
    EXPECT_EQ(Rows("KEYVIOL"), (Strings{"CC:c:3", "AA:dup:9", "DD:d:4"}));
}

TEST_F(BatchMoveTest, AValueThatDoesNotSurviveAbortsTheMoveOrGoesToTheProblemTable) {
    // The destination's Name holds 4 characters: "fits" fills it exactly, and "far too long" needs
    // 12. The source's Value has no field in the destination, and that alone makes no record a
    // problem.
    TACRTable* source = Create("SRC", navFields, "", {{"AA", "fits", "1"}, {"BB", "far too long", "2"}});
    TACRTable* destination = Create("DST", {{"Code", aftString, 6}, {"Name", aftString, 4}}, "", {});

    TACRBatchMove* strict = Move(source, destination, batAppend);
    EXPECT_EQ(DatabaseErrorOf([&] { strict->Execute(); }),
              "BM: Batch move aborted due to problem with fields trimming in destination table");
    // AA fitted and was written first, so an empty table shows that the abort rolled it back.
    EXPECT_TRUE(Rows("DST").empty());

    TACRBatchMove* lenient = Move(source, destination, batAppend);
    lenient->AbortOnProblem = false;
    lenient->ProblemTableName = "PROBLEMS";
    lenient->Execute();
    EXPECT_EQ(lenient->GetMovedCount(), 1);
    EXPECT_EQ(lenient->GetProblemCount(), 1);
    EXPECT_EQ(Rows("DST"), (Strings{"AA:fits"}));
    // The problem table keeps the whole source record.
    EXPECT_EQ(FieldNames("PROBLEMS"), (Strings{"Code", "Name", "Value"}));
    // The record is kept in full, with the uncut name and the Value field the destination does not
    // have, so it could be moved again later.
    EXPECT_EQ(Rows("PROBLEMS"), (Strings{"BB:far too long:2"}));
}

// ---- Parameters and transactions -------------------------------------------------------------------------

TEST_F(BatchMoveTest, InvalidParametersAreRefusedBeforeAnythingChanges) {
    TACRTable* source = Create("SRC", navFields, "Code", {{"AA", "a", "1"}});
    // The two tables hold different codes, so a record moved by a refused call would show in the
    // row comparisons after the loop.
    TACRTable* destination = Create("DST", navFields, "Code", {{"ZZ", "z", "26"}});
    struct Case {
        const char* Name;
        std::function<void(TACRBatchMove&)> Setup;
        std::string Message;
    };
    // Each entry breaks one thing in an otherwise valid append. The names "dst" and "log" check
    // that tables are compared without regard to case, and "same table" uses a second component on
    // DST, so comparing component pointers is not enough.
    const std::vector<Case> cases = {
        {"no source", [](TACRBatchMove& m) { m.SetSource(nullptr); }, "BM: Invalid batch move parameters"},
        {"no destination", [](TACRBatchMove& m) { m.SetDestination(nullptr); }, "BM: Invalid batch move parameters"},
        {"same component", [&](TACRBatchMove& m) { m.SetSource(destination); }, "BM: Invalid batch move parameters"},
        {"same table", [&](TACRBatchMove& m) { m.SetSource(Table("DST")); }, "BM: Invalid batch move parameters"},
        {"side table is the destination", [](TACRBatchMove& m) { m.KeyViolTableName = "dst"; },
         "BM: Invalid batch move parameters"},
        {"side table is the source", [](TACRBatchMove& m) { m.ChangedTableName = "SRC"; },
         "BM: Invalid batch move parameters"},
        {"two side tables of one name",
         [](TACRBatchMove& m) {
             m.ProblemTableName = "LOG";
             m.KeyViolTableName = "log";
         },
         "BM: Invalid batch move parameters"},
        {"commit count", [](TACRBatchMove& m) { m.CommitCount = 0; }, "BM: Invalid batch move commit count"},
        {"update without index", [](TACRBatchMove& m) { m.Mode = batUpdate; },
         "BM: Invalid batch move - destination table should have active index for this mode"},
        {"mapping to a missing field", [](TACRBatchMove& m) { m.Mappings().Add("Code=Nope"); },
         "Tbl1: Field 'Nope' not found"},
    };
    for (const Case& c : cases) {
        // A new move for each case keeps the setting broken by one case from reaching the next.
        TACRBatchMove* move = Move(source, destination, batAppend);
        c.Setup(*move);
        EXPECT_EQ(DatabaseErrorOf([&] { move->Execute(); }), c.Message) << c.Name;
        // Some checks, such as the one for a missing mapped field, need the table's fields.
        // Whatever was opened for a check must be closed again when it fails.
        EXPECT_FALSE(source->Active()) << c.Name;
        EXPECT_FALSE(destination->Active()) << c.Name;
    }
    // A commit count of 0 is fine without transactions.
    TACRBatchMove* plain = Move(source, destination, batAppend);
    plain->UseTransactions = false;
    plain->CommitCount = 0;
    plain->Execute();
    EXPECT_EQ(Rows("DST"), (Strings{"ZZ:z:26", "AA:a:1"}));
    // Tables without a field in common.
    Create("OTHER", {{"Amount", aftInteger, 0}}, "", {{"5"}});
    // OTHER has just the field Amount, which DST lacks, so no pair can be formed. This counts as
    // invalid parameters and not as a move of 0 records.
    EXPECT_EQ(DatabaseErrorOf([&] { Move(Table("OTHER"), destination, batAppend)->Execute(); }),
              "BM: Invalid batch move parameters");
    EXPECT_EQ(Rows("DST").size(), 2u);
    EXPECT_EQ(FieldNames("SRC"), (Strings{"Code", "Name", "Value"}));
}

TEST_F(BatchMoveTest, ATransactionThatCannotStartFailsTheMoveBeforeAnyTableChanges) {
    // The in-memory database takes no transaction: a copy leaves the old table as it was.
    TACRTable* source = Create("MSRC", navFields, "", {{"AA", "a", "1"}}, "MEMORY");
    TACRTable* destination = Create("MDST", {{"Other", aftInteger, 0}}, "", {{"7"}}, "MEMORY");
    // UseTransactions stays at its default here, and that is what makes the in-memory move fail.
    TACRBatchMove* copy = Move(source, destination, batCopy);
    // Naming a side table makes it possible to check that none is created before the transaction
    // starts.
    copy->ProblemTableName = "MPROBLEMS";
    EXPECT_EQ(NativeErrorOf([&] { copy->Execute(); }), 10831);
    EXPECT_EQ(Rows("MDST", "MEMORY"), (Strings{"7"}));
    EXPECT_FALSE(Table("MPROBLEMS", "MEMORY")->Exists());

    // A transaction of the caller's: refused, and the caller's transaction stays open.
    TACRTable* diskSource = Create("SRC", navFields, "", {{"AA", "a", "1"}});
    TACRTable* diskDestination = Create("DST", navFields, "", {{"ZZ", "z", "26"}});
    database->StartTransaction();
    EXPECT_EQ(NativeErrorOf([&] { Move(diskSource, diskDestination, batAppend)->Execute(); }), 10814);
    // The move may end only a transaction it started itself. Committing or rolling back this one
    // would take the decision from the caller.
    EXPECT_TRUE(database->GetInTransaction());
    database->Rollback();
    EXPECT_EQ(Rows("DST"), (Strings{"ZZ:z:26"}));
}

TEST_F(BatchMoveTest, RecordCountMovesThatManyRecordsFromTheCurrentOneAndTheSourceReturns) {
    TACRTable* source = Create("SRC", numberedFields, "ID", NumberedRows(20));
    TACRTable* destination = Create("DST", numberedFields, "", {});
    source->SetIndexName("PK");
    source->Open();
    // Open stands on the first record, so moving by 4 reaches ID 5.
    source->MoveBy(4);
    ASSERT_EQ(source->FieldByName("ID")->AsInteger(), 5);
    TACRBatchMove* move = Move(source, destination, batAppend);
    // Ten records counted from ID 5 end at ID 14, the bounds of the loop that builds the expected
    // rows.
    move->RecordCount = 10;
    std::vector<double> progress;
    move->OnProgress = [&](vcl::TComponent*, double Progress, TACRTableOperation, bool&) {
        progress.push_back(Progress);
    };
    move->Execute();
    Strings expected;
    for (int i = 5; i <= 14; ++i) expected.push_back(std::to_string(i) + ":n" + std::to_string(i));
    EXPECT_EQ(Rows("DST"), expected);
    EXPECT_EQ(progress.back(), 100.0);
    // Progress is measured against RecordCount and not the table's 20 records: the first of ten
    // reports 10 percent, where 1 of 20 would give 5.
    EXPECT_EQ(progress.front(), 10.0);
    // The source was open before the move, so it stays open and returns to ID 5. In the tests that
    // pass closed tables, the move closes them again.
    EXPECT_TRUE(source->Active());
    EXPECT_EQ(source->FieldByName("ID")->AsInteger(), 5);
}

TEST_F(BatchMoveTest, TheMoveForgetsAFreedSourceOrDestination) {
    TACRBatchMove move(nullptr);
    auto source = std::make_unique<TACRTable>(nullptr);
    auto destination = std::make_unique<TACRTable>(nullptr);
    move.SetSource(source.get());
    move.SetDestination(destination.get());
    // The move holds plain pointers that it does not own. Freeing a table must clear the pointer
    // to it and leave the other one, or a later Execute would use freed memory.
    source.reset();
    EXPECT_EQ(move.GetSource(), nullptr);
    EXPECT_EQ(move.GetDestination(), destination.get());
    destination.reset();
    EXPECT_EQ(move.GetDestination(), nullptr);
}

// ---- The navigation-database exchange ----------------------------------------------------------------------

TEST_F(BatchMoveTest, TheUpdaterCarriesTheUsersOwnPointsIntoANewNavigationDatabase) {
    const std::vector<Field> nav = {{"Code", aftString, 6}, {"Country", aftString, 2}, {"Name", aftString, 20},
                                    {"Type", aftString, 4}};
    OpenDiskDatabase("OLDNAV", "navdata.adb");
    OpenDiskDatabase("NEWNAV", "NewNavdata.adb");
    // The definitions must be complete before CreateTable, and the rows go in after it. The index
    // is itself named "Code" but covers Code and Country, so SetIndexName("Code") further down
    // refers to the index and not to the field.
    auto createNav = [&](const std::string& Database, const std::vector<Strings>& Rows) {
        TACRTable* table = Table("Nav2000", Database);
        for (const Field& field : nav) table->AdvFieldDefs().Add(field.Name, field.Type, field.Size, false);
        table->IndexDefs().Add("Code", "Code;Country", vcl::TIndexOptions{vcl::ixPrimary});
        table->CreateTable();
        Fill(*table, Rows);
    };
    createNav("OLDNAV", {{"ABC", "DE", "Old VOR", "VOR"},
                         {"MYFLD", "DE", "My field", "<null>"},
                         {"HOME", "CH", "Home strip", "<null>"},
                         {"XYZ", "FR", "Old NDB", "NDB"}});
    // HOME in CH exists here too, now as a public point with a Type. MYFLD does not, so the second
    // move meets one key to update and one to append.
    createNav("NEWNAV", {{"ABC", "DE", "New VOR", "VOR"}, {"HOME", "CH", "Now public", "APT"}});
    // The user database still holds last time's copy, of another shape.
    Create("MyNav2000", {{"Stale", aftInteger, 0}}, "", {{"1"}});

    // 1: the user's own points (no Type), as the updater's query selects them, into MyNav2000.
    TACRTable* query = Table("Nav2000", "OLDNAV");
    // The filter accepts the records without a Type, which are MYFLD and HOME of the four. The
    // copy reads the source through its filter, so these two are all it moves.
    query->SetOnFilterRecord([](vcl::TDataSet* DataSet, bool& Accept) {
        Accept = DataSet->FieldByName("Type")->IsNull();
    });
    query->SetFiltered(true);
    TACRTable* myNav = Table("MyNav2000");
    TACRBatchMove* save = Move(query, myNav, batCopy);
    save->Execute();
    EXPECT_EQ(save->GetMovedCount(), 2);
    EXPECT_EQ(Rows("MyNav2000"), (Strings{"MYFLD:DE:My field:<null>", "HOME:CH:Home strip:<null>"}));

    // 2: back into the new navigation database through its primary index.
    TACRTable* newNav = Table("Nav2000", "NEWNAV");
    newNav->SetIndexName("Code");
    std::vector<double> progress;
    // The handler sits on the table and not on a move component: BatchMove called on a table must
    // pass the events on to that table's own OnProgress.
    newNav->OnProgress = [&](vcl::TComponent*, double Progress, TACRTableOperation Operation, bool&) {
        EXPECT_EQ(Operation, tbopBatchAppendUpdate);
        progress.push_back(Progress);
    };
    // BatchMove returns the number of records moved: HOME was updated and MYFLD appended. Two
    // records give the progress values 50 and 100.
    EXPECT_EQ(newNav->BatchMove(myNav, batAppendUpdate), 2);
    EXPECT_EQ(progress, (std::vector<double>{50, 100}));
    EXPECT_FALSE(newNav->Active());
    EXPECT_FALSE(myNav->Active());
    // The user's HOME replaces the public one, and its null Type replaces "APT". ABC keeps the new
    // database's name, and the old XYZ does not come back, because the filter had left it out.
    EXPECT_EQ(Rows("Nav2000", "NEWNAV", "Code"),
              (Strings{"ABC:DE:New VOR:VOR", "HOME:CH:Home strip:<null>", "MYFLD:DE:My field:<null>"}));
}

}  // namespace
