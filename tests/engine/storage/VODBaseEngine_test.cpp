// The table data object and its field, sequence and constraint managers, driven through a
// small concrete table over the memory page manager: record size, definition checks, object
// IDs, sequences, default and autoinc filling, the cursor list, busy checks, field renames,
// and every constraint kind checked against real record buffers.
#include "VODBaseEngine.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Streams.h"
#include "VODConverts.h"
#include "VODBaseEngineTestTable.h"

namespace {

using namespace tabletest;
using testsupport::NativeErrorOf;
using testsupport::Raised;

// A record buffer for the table, every field null.
std::vector<std::uint8_t> NullRecord(TACRTableData& Table) {
    // The table must already have its field manager, since GetRecordBufferSize raises 10131
    // without one. All bytes start at 0, so a field whose null flag is cleared later reads as 0 or
    // an empty string.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(Table.GetRecordBufferSize()), 0);
    for (std::int32_t i = 0; i < Table.FieldManager->FieldDefs.GetCount(); ++i) SetNullFlag(true, i, record.data());
    return record;
}

// Writes exactly four bytes at the field's offset and clears its null flag, so it suits four-byte
// integer fields only. A wider field would keep stale upper bytes, and a narrower one would spill
// into its neighbour. The name must exist, because the number found is used unchecked.
void SetInt32(TACRTableData& Table, std::vector<std::uint8_t>& Record, const std::string& Field, std::int32_t Value) {
    TACRFieldDefs& fields = Table.FieldManager->FieldDefs;
    const std::int32_t no = fields.GetDefNumberByName(Field);
    std::memcpy(Record.data() + fields.GetDef(no)->MemoryOffset, &Value, 4);
    SetNullFlag(false, no, Record.data());
}

// Whether Name is Base followed by a decimal number from 0 to 65534.
bool HasNumberSuffix(const std::string& Name, const std::string& Base) {
    // The length limit of five digits also keeps std::stoi below from overflowing. A bare Base is
    // refused, because callers use this to tell a numbered name from the plain one.
    if (Name.rfind(Base, 0) != 0 || Name.size() == Base.size() || Name.size() > Base.size() + 5) return false;
    const std::string digits = Name.substr(Base.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
    // Five digits can still be too large: a suffix of 65534 passes, 65535 and 99999 do not.
    return std::stoi(digits) <= 65534;
}

// ---- Record layout and definition checks ------------------------------------------------

TEST(TableData, TheRecordBufferEndsWithTheLastField) {
    TTestDatabase database;
    TTestTableData table(&database);
    // No field manager exists yet, so there is no layout to measure and the call raises instead of
    // returning 0.
    EXPECT_EQ(NativeErrorOf([&] { table.GetRecordBufferSize(); }), 10131);
    // One null-bitmap byte, a string of 198 characters (199 bytes with its zero) from
    // offset 1, so the 8-byte integer sits at offset 200.
    TACRFieldDefs fields;
    AddFields(fields, {{"NAME", aftString, 198}, {"COUNT", aftLargeint, 0}});
    table.CreateFieldManager(fields);
    ASSERT_EQ(table.FieldManager->FieldDefs.GetDef(1)->MemoryOffset, 200);
    // 200 + 8 = 208: the size is the end of the last field, with no padding or trailer behind it.
    EXPECT_EQ(table.GetRecordBufferSize(), 208);
    TTestCursor cursor;
    table.InitCursor(cursor);
    EXPECT_EQ(cursor.RecordBufferSize, 208);
}

// One refused definition set: what is wrong and the code with the name it reports.
struct DefinitionCase {
    // Compared literally with the strings in the test body to pick the defect to build in. A text
    // that matches no branch leaves the definitions valid, and the case then fails because
    // NativeErrorOf returns -1.
    const char* What;
    std::int32_t Code;
    // A part of the expected message, with the offending name in quotes where the error reports
    // one.
    const char* Reported;
};

class DefinitionChecks : public ::testing::TestWithParam<DefinitionCase> {};

// Each case starts from a valid set of fields, indexes and constraints and adds one defect. The
// three checks run in a fixed order, so a defect in the constraints also shows that the fields and
// indexes before it were accepted.
TEST_P(DefinitionChecks, RefuseWithTheirOwnCode) {
    const std::string what = GetParam().What;
    TTestDatabase database;
    TTestTableData table(&database, "Flights");
    TACRFieldDefs fields;
    TACRIndexDefs indexes;
    TACRConstraintDefs constraints;
    // In the "no fields" case the index below still names Id, but the field check raises first and
    // the index is not reached.
    if (what != "no fields") AddFields(fields, {{"Id", aftInteger, 0}, {"Name", aftString, 10}});
    if (what == "unnamed field") AddFields(fields, {{"", aftInteger, 0}});
    // Differs from "Name" only in case, so this also shows that field names are compared without
    // regard to case. The index and constraint duplicates below do the same.
    if (what == "duplicate field") AddFields(fields, {{"name", aftInteger, 0}});
    // The valid set already holds one primary index, so the "two primary indexes" case needs just
    // one more.
    AddIndexDef(indexes, "ById", {"Id"}, true, true);
    if (what == "unnamed index") AddIndexDef(indexes, "", {"Id"});
    if (what == "index without column") AddIndexDef(indexes, "Empty", {});
    if (what == "duplicate index") AddIndexDef(indexes, "BYID", {"Name"});
    if (what == "two primary indexes") AddIndexDef(indexes, "ByName", {"Name"}, true, true);
    constraints.AddNotNull();  // unnamed constraints are never duplicates
    constraints.AddNotNull();
    constraints.AddCheck()->Name = "Positive";
    if (what == "duplicate constraint") constraints.AddCheck()->Name = "POSITIVE";
    TTestCursor cursor;
    std::string message;
    const std::int32_t code = NativeErrorOf(
        [&] {
            // The first check that raises ends the lambda, so the code and message collected
            // belong to the earliest defect.
            table.CheckFieldDefinitions(fields);
            table.CheckIndexDefinitions(indexes);
            table.CheckConstraintDefinitions(constraints);
        },
        &message);
    EXPECT_EQ(code, GetParam().Code) << what;
    EXPECT_NE(message.find("table 'Flights'"), std::string::npos) << message;
    EXPECT_NE(message.find(GetParam().Reported), std::string::npos) << message;
}

// The eight codes run from 11427 to 11434 without repetition, so a check that raised with a
// neighbour's code would fail its case.
INSTANTIATE_TEST_SUITE_P(
    Table, DefinitionChecks,
    ::testing::Values(DefinitionCase{"no fields", 11429, "No fields were defined"},
                      DefinitionCase{"unnamed field", 11432, "Unnamed fields"},
                      DefinitionCase{"duplicate field", 11430, "Duplicate field name 'NAME'"},
                      DefinitionCase{"unnamed index", 11433, "Unnamed indexes"},
                      DefinitionCase{"index without column", 11434, "No fields defined in index 'Empty'"},
                      DefinitionCase{"duplicate index", 11428, "Duplicate index name 'BYID'"},
                      DefinitionCase{"two primary indexes", 11427, "multiple primary indexes"},
                      DefinitionCase{"duplicate constraint", 11431, "Duplicate constraint name 'POSITIVE'"}));

// ---- Managers, object IDs and sequences -------------------------------------------------

class TableWithAutoinc : public ::testing::Test {
protected:
    // One autoinc field is enough to make CreateTable build a sequence as well. The tests below
    // rely on the resulting numbering: fields 1 to 3, then the sequence with 4.
    void SetUp() override {
        AddFields(fields, {{"ID", aftAutoIncInteger, 0}, {"NAME", aftString, 10}, {"QTY", aftInteger, 0}});
        table.CreateTable(cursor, fields, indexes, constraints);
    }

    // Declared before the table, which is built with its address, so that the table is destroyed
    // first and can still reach its database. The session stands before the cursor for the same
    // reason.
    TTestDatabase database;
    TTestTableData table{&database};
    TTestSession session{1};
    TTestCursor cursor{&session};
    // The definitions handed to CreateTable. The tests read and change the table's own ones
    // through its managers, where the object IDs and offsets are looked up.
    TACRFieldDefs fields;
    TACRIndexDefs indexes;
    TACRConstraintDefs constraints;
};

// The order of numbering matters to code that stores these IDs: fields take theirs in list order,
// and the sequence takes the next one after the last field.
TEST_F(TableWithAutoinc, ObjectIdsComeFromTheDatabaseInListOrder) {
    const TACRFieldDefs& stored = table.FieldManager->FieldDefs;
    EXPECT_EQ(stored.GetDef(0)->ObjectId, 1);
    EXPECT_EQ(stored.GetDef(1)->ObjectId, 2);
    EXPECT_EQ(stored.GetDef(2)->ObjectId, 3);
    // The sequence of ID came next, and the field refers to it.
    ASSERT_EQ(table.SequenceManager->SequenceDefs.GetCount(), 1);
    const TACRSequenceDef* sequence = table.SequenceManager->SequenceDefs.GetDef(0);
    EXPECT_EQ(sequence->ObjectId, 4);
    // The field refers to its sequence by object ID, not by its position in the list, which would
    // be 0 here. GetNextVal and GetLastVal expect the same ID.
    EXPECT_EQ(stored.GetDef(0)->AutoincSequenceObjectId, 4);
    EXPECT_EQ(sequence->Name.str(), "$S_Autoinc$T$ID");
}

TEST_F(TableWithAutoinc, ATakenSequenceNameGetsANumberAppended) {
    // The fixture's table already owns "$S_Autoinc$T$ID", so the plain name is taken. The number
    // is not predictable, so only its form and range are checked.
    const std::string name = table.SequenceManager->GenerateSequenceName(true, "ID", "T");
    EXPECT_TRUE(HasNumberSuffix(name, "$S_Autoinc$T$ID")) << name;
    // The first argument chooses between the Autoinc and the Linked prefix. The Linked name is
    // still free and comes back without a number.
    EXPECT_EQ(table.SequenceManager->GenerateSequenceName(false, "ID", "T"), "$S_Linked$T$ID");
}

// The counter is shared by all sessions, while the last value is remembered for each one. Session
// 2 draws 1 and 2, then session 1 draws 3; afterwards GetLastVal gives 3 to session 1 and still 2
// to session 2.
TEST_F(TableWithAutoinc, TheFirstValueIsOneAndTheLastValueBelongsToTheSession) {
    const std::int32_t id = table.FieldManager->FieldDefs.GetDef(0)->AutoincSequenceObjectId;
    TTestSession other(2);
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { table.SequenceManager->GetLastVal(session, id); }, &message), 30012);
    EXPECT_NE(message.find("sequence '$S_Autoinc$T$ID'. Call GetNextVal first"), std::string::npos) << message;
    EXPECT_EQ(table.SequenceManager->GetNextVal(other, id), 1);
    EXPECT_EQ(table.SequenceManager->GetNextVal(other, id), 2);
    // Other sessions' values do not count.
    EXPECT_EQ(NativeErrorOf([&] { table.SequenceManager->GetLastVal(session, id); }), 30012);
    EXPECT_EQ(table.SequenceManager->GetNextVal(session, id), 3);
    EXPECT_EQ(table.SequenceManager->GetLastVal(session, id), 3);
    EXPECT_EQ(table.SequenceManager->GetLastVal(other, id), 2);
    // No object has ID 99. Drawing a value, asking for the last one and fetching the definition
    // each report the unknown sequence with a code of their own.
    EXPECT_EQ(NativeErrorOf([&] { table.SequenceManager->GetNextVal(session, 99); }), 30010);
    EXPECT_EQ(NativeErrorOf([&] { table.SequenceManager->GetLastVal(session, 99); }), 30011);
    EXPECT_EQ(NativeErrorOf([&] { table.SequenceManager->GetSequenceDef(99); }), 30013);
}

TEST_F(TableWithAutoinc, DefaultsAndAutoincFillANewRecord) {
    TACRFieldDef* quantity = table.FieldManager->FieldDefs.GetDef(2);
    // A default of another type is stored in the field's own type.
    quantity->DefaultValue.SetDataAsSignedInt64(12);
    TACRFieldDef* name = table.FieldManager->FieldDefs.GetDef(1);
    name->DefaultValue.SetDataAsString("EDDF");
    // The defaults were put straight into the stored definitions, so the list has to be
    // recalculated before HasDefaults and the offsets are relied on.
    table.FieldManager->FieldDefs.RecalcFieldOffsets();
    ASSERT_TRUE(table.FieldManager->FieldDefs.HasDefaults);
    // The null flags must be set for the defaults to have something to fill; the checks at the end
    // of this block expect all three to be cleared.
    std::vector<std::uint8_t> record = NullRecord(table);
    table.ApplyDefaultValuesToRecordBuffer(cursor, record.data(), true);

    std::int32_t id = 0, qty = 0;
    // The value is read from the raw buffer at the field's offset, so the test sees what would be
    // stored and not a converted copy.
    std::memcpy(&id, record.data() + table.FieldManager->FieldDefs.GetDef(0)->MemoryOffset, 4);
    std::memcpy(&qty, record.data() + quantity->MemoryOffset, 4);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(qty, 12);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + name->MemoryOffset)), "EDDF");
    EXPECT_FALSE(CheckNullFlag(0, record.data()));
    EXPECT_FALSE(CheckNullFlag(1, record.data()));
    EXPECT_FALSE(CheckNullFlag(2, record.data()));

    // A default longer than the field's room is cut there and still ends with its zero.
    name->DefaultValue.SetDataAsString("EDDF-FRANKFURT-MAIN");
    std::vector<std::uint8_t> cut = NullRecord(table);
    // The room is 11 bytes, 10 characters and the zero. Filling it with 'x' makes a missing zero
    // visible, because the string read below would run on past "EDDF-FRANK". The null flag lies
    // outside this range and stays set, so the default still applies.
    std::memset(cut.data() + name->MemoryOffset, 'x', static_cast<std::size_t>(name->MemorySize));
    table.ApplyDefaultValuesToRecordBuffer(cursor, cut.data(), false);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cut.data() + name->MemoryOffset)), "EDDF-FRANK");

    // Without FillAutoinc the sequence is not touched.
    std::vector<std::uint8_t> second = NullRecord(table);
    table.ApplyDefaultValuesToRecordBuffer(cursor, second.data(), false);
    // The autoinc field stays null even though the other defaults were applied, so a caller that
    // passes false must supply the value itself.
    EXPECT_TRUE(CheckNullFlag(0, second.data()));
}

TEST_F(TableWithAutoinc, AnEightByteValueInAFourByteFieldKeepsItsLowBytes) {
    TACRFieldDefs& stored = table.FieldManager->FieldDefs;
    // The next value is 0x1122334455667788. Its bytes in memory are 88 77 66 55 44 33 22 11, and a
    // four-byte field takes the first four.
    table.SequenceManager->GetSequenceDef(stored.GetDef(0)->AutoincSequenceObjectId)->CurrentValue = 0x1122334455667787LL;
    std::vector<std::uint8_t> record = NullRecord(table);
    const std::int32_t offset = stored.GetDef(0)->MemoryOffset;
    // NAME has no default here, so nothing else writes to these bytes. Copying all eight bytes of
    // the value would turn the first EE into 44.
    std::memset(record.data() + offset + 4, 0xEE, 11);  // the NAME field right behind ID
    table.ApplyDefaultValuesToRecordBuffer(cursor, record.data(), true);
    EXPECT_EQ(testsupport::ToHex(record.data() + offset, 5), "88776655EE");
}

TEST(TableData, ARecordOfATableWithoutDefaultsOrAutoincIsLeftAlone) {
    TTestDatabase database;
    TTestTableData table(&database);
    TTestSession session(1);
    TTestCursor cursor(&session);
    TACRFieldDefs fields;
    AddFields(fields, {{"A", aftInteger, 0}, {"B", aftString, 4}});
    table.CreateSequenceManager();
    table.CreateFieldManager(fields);
    // The pattern also covers the null bitmap, so a cleared flag would show up in the comparison
    // just like a changed value.
    std::vector<std::uint8_t> record(static_cast<std::size_t>(table.GetRecordBufferSize()), 0xA5);
    const std::vector<std::uint8_t> before = record;
    table.ApplyDefaultValuesToRecordBuffer(cursor, record.data(), true);
    EXPECT_EQ(record, before);
}

TEST_F(TableWithAutoinc, TheSequenceStreamReadsBackWhatWasWritten) {
    const std::int32_t id = table.FieldManager->FieldDefs.GetDef(0)->AutoincSequenceObjectId;
    // Two draws bring the counter to 2, a value that a freshly created sequence would not have
    // after loading.
    table.SequenceManager->GetNextVal(session, id);
    table.SequenceManager->GetNextVal(session, id);
    vcl::TMemoryStream stream;
    table.SaveSequencesToStream(stream);
    std::int32_t count = 0;
    // The stream begins with the number of sequences as a 32-bit integer, which the damaged stream
    // further down imitates.
    std::memcpy(&count, stream.Memory(), 4);
    EXPECT_EQ(count, 1);

    // Without emptying the list first, the checks below could pass on the definitions that were
    // there before the load.
    table.SequenceManager->SequenceDefs.Clear();
    stream.SetPosition(0);
    table.LoadSequencesFromStream(stream);
    // The stream keeps the last value handed out, not the next one, so the first draw after
    // loading gives 3 and repeats nothing.
    EXPECT_EQ(table.SequenceManager->GetSequenceDef(id)->CurrentValue, 2);
    EXPECT_EQ(table.SequenceManager->GetNextVal(session, id), 3);

    // A count the stream cannot hold is refused before anything is read.
    vcl::TMemoryStream damaged;
    // The count promises 1000 sequences, but the stream ends right behind it.
    const std::int32_t huge = 1000;
    damaged.WriteBuffer(&huge, 4);
    damaged.SetPosition(0);
    EXPECT_EQ(NativeErrorOf([&] { table.LoadSequencesFromStream(damaged); }), 10218);
}

TEST_F(TableWithAutoinc, TheTableMetadataStreamsReadBackIntoNewManagers) {
    TACRConstraintDefs defs;
    defs.AddNotNull()->Target.Name = "NAME";
    table.CreateConstraintManager(defs);
    vcl::TMemoryStream stream;
    // Both managers write to one stream with no marker between them in this test, so loading has
    // to follow the same order: fields first, then constraints.
    table.FieldManager->SaveToStream(stream);
    table.ConstraintManager->SaveToStream(stream);

    TTestDatabase reopened;
    TTestTableData copy(&reopened, "T");
    copy.CreateSequenceManager();
    // The managers are created empty by hand, because CreateFieldManager would need a field list
    // and here the definitions come from the stream.
    copy.FieldManager = std::make_unique<TACRBaseFieldManager>(&copy, copy.SequenceManager);
    copy.ConstraintManager = std::make_unique<TACRBaseConstraintManager>(&copy);
    ASSERT_TRUE(copy.ConstraintManager->NoConstraints);
    stream.SetPosition(0);
    copy.FieldManager->LoadFromStream(stream);
    copy.ConstraintManager->LoadFromStream(stream);
    // Each loader must consume exactly what its writer produced. One byte too few in the field
    // part would already shift the constraint part.
    EXPECT_EQ(stream.Position(), stream.Size());
    ASSERT_EQ(copy.FieldManager->FieldDefs.GetCount(), 3);
    EXPECT_EQ(copy.FieldManager->FieldDefs.GetDef(2)->MemoryOffset, table.FieldManager->FieldDefs.GetDef(2)->MemoryOffset);
    EXPECT_EQ(copy.GetRecordBufferSize(), table.GetRecordBufferSize());
    EXPECT_FALSE(copy.ConstraintManager->NoConstraints);
    EXPECT_EQ(copy.ConstraintManager->ConstraintDefs.GetDef(0)->Name.str(), "$C_NotNull$T$NAME");
    // The database of the reopened table hands out no ID the loaded definitions hold.
    EXPECT_EQ(reopened.GetNewObjectId(), database.GetNewObjectId());
}

TEST_F(TableWithAutoinc, ARefusedFieldListLeavesTheTableAsItWas) {
    TACRFieldDefs duplicate;
    AddFields(duplicate, {{"A", aftInteger, 0}, {"a", aftInteger, 0}});
    // CreateFieldManager refuses duplicates by itself, with 10424 where CheckFieldDefinitions
    // reports 11430. The three old fields must survive, so the current manager may be replaced
    // only once the new list is accepted.
    EXPECT_EQ(NativeErrorOf([&] { table.CreateFieldManager(duplicate); }), 10424);
    EXPECT_EQ(table.FieldManager->FieldDefs.GetCount(), 3);
}

TEST(TableData, SequenceNamesLongerThanTheirRoomAreRefusedNotCut) {
    TTestDatabase database;
    // The generated name would be "$S_Autoinc$" with 11 characters, 240 for the table, one "$" and
    // 20 for the field, 272 in all. Cutting it could make two sequences share a name.
    TTestTableData table(&database, std::string(240, 'T'));
    TACRFieldDefs fields;
    AddFields(fields, {{"AUTOINCREMENT_NUMBER", aftAutoInc, 0}});
    table.CreateSequenceManager();
    table.CreateFieldManager(fields);
    EXPECT_EQ(NativeErrorOf([&] { table.BuildSequences(); }), 11990);
    // The refusal leaves no half-made definition in the list.
    EXPECT_EQ(table.SequenceManager->SequenceDefs.GetCount(), 0);
    EXPECT_EQ(NativeErrorOf([&] { table.SequenceManager->GetOrCreateSequenceDefByName(std::string(256, 'S')); }), 11990);
}

TEST(TableData, ABlobFieldWithoutBlockSizeIsRefused) {
    TTestDatabase database;
    TTestTableData table(&database);
    TACRFieldDefs fields;
    AddFields(fields, {{"A", aftInteger, 0}, {"PICTURE", aftBlob, 0}});
    fields.GetDef(1)->BLOBBlockSize = 0;
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { table.CreateFieldManager(fields); }, &message), 10421);
    EXPECT_NE(message.find("for field PICTURE"), std::string::npos);
    // The next ID is still 1, so the refused list used up none. The block size has to be checked
    // before any ID is drawn.
    EXPECT_EQ(database.GetNewObjectId(), 1);
    fields.GetDef(1)->BLOBBlockSize = 1024;
    table.CreateFieldManager(fields);
    EXPECT_TRUE(table.HasBLOBFields);
}

// ---- Cursors and busy checks ------------------------------------------------------------

TEST_F(TableWithAutoinc, TheWorkBufferLivesFromTheFirstOpenToTheLastClose) {
    // The work buffer is shared by the table's cursors: it appears with the first open, survives
    // as long as one cursor remains and is allocated anew after a full close.
    TTestCursor second(&session);
    table.OpenTable(cursor);
    ASSERT_NE(table.WorkRecordBuffer, nullptr);
    EXPECT_TRUE(cursor.IsOpened);
    EXPECT_EQ(cursor.tableDefinitionUpdates, 1);
    table.OpenTable(second);
    table.CloseTable(cursor);
    EXPECT_NE(table.WorkRecordBuffer, nullptr);
    table.CloseTable(second);
    EXPECT_EQ(table.WorkRecordBuffer, nullptr);
    table.OpenTable(second);
    EXPECT_NE(table.WorkRecordBuffer, nullptr);
    table.CloseTable(second);

    // This cursor has no session. Opening accepts that, but closing does not and raises 11631.
    TTestCursor orphan;
    table.OpenTable(orphan);
    EXPECT_EQ(NativeErrorOf([&] { table.CloseTable(orphan); }), 11631);
}

TEST_F(TableWithAutoinc, ClosingTheSessionsLastCursorForgetsItsKeyPaths) {
    TFakeIndexScope scope;
    TACRIndexDef byName;
    AddIndexDef(indexes, "ByName", {"NAME"});
    table.OpenTable(cursor);
    table.AddIndex(*indexes.GetIndexDef(0), &cursor);
    table.IndexManager->OpenIndex(table.IndexManager->IndexDefs.GetIndexDef(0)->ObjectId);
    TTestSession otherSession(2);
    TTestCursor sameSession(&session), otherCursor(&otherSession);
    table.OpenTable(sameSession);
    table.OpenTable(otherCursor);
    // Adding and opening the index may have left entries, and only what closing does is of
    // interest from here on.
    Store().log.clear();
    table.CloseTable(cursor);
    EXPECT_TRUE(Store().log.empty());  // session 1 still has a cursor
    // Session 2 still has the table open, yet the key paths of session 1 are cleared now. The
    // decision depends on the cursors of the closing session, not on whether the table is still in
    // use.
    table.CloseTable(sameSession);
    EXPECT_EQ(Store().log, (std::vector<std::string>{"clear 1"}));
    table.CloseTable(otherCursor);
}

TEST_F(TableWithAutoinc, BusyTablesRefuseStructureOperations) {
    table.OpenTable(cursor);
    EXPECT_EQ(NativeErrorOf([&] { table.EmptyTable(&cursor); }), 10072);
    EXPECT_EQ(NativeErrorOf([&] { table.RenameTable(&cursor, "U"); }), 10150);
    vcl::TMemoryStream stream;
    // The stream is empty, so raising 10152 also shows that the busy check comes before any
    // reading.
    EXPECT_EQ(NativeErrorOf([&] { table.LoadTableFromStream(cursor, stream); }), 10152);
    EXPECT_EQ(NativeErrorOf([&] { table.SaveTableToStream(stream, acaNone, 0, 0, false); }), 10153);
    // The last argument set to true allows saving while cursors are open; the same call with false
    // was refused just above.
    table.SaveTableToStream(stream, acaNone, 0, 0, true);
    EXPECT_EQ(table.TableName, "T");
    table.CloseTable(cursor);
    table.RenameTable(&cursor, "Routes");
    EXPECT_EQ(table.TableName, "Routes");
    // The CRC has to change together with the name. The expected value is computed from the
    // upper-case spelling, so "Routes" and "ROUTES" give the same CRC.
    EXPECT_EQ(table.TableNameCRC, GetTableNameCRC("ROUTES", false));
}

TEST_F(TableWithAutoinc, DeleteTableChecksBusyBeforeForeignKeysThenDropsThePartners) {
    TACRConstraintDefs defs;
    TACRConstraintDefForeignKey* foreignKey = defs.AddFK();
    foreignKey->Name = "FK_ROUTE";
    foreignKey->RelatedTable.Name = "Routes";
    foreignKey->LinkedConstraint.Name = "FK_ROUTE_Action";
    TACRConstraintDefForeignKeyAction* self = defs.AddFKAction();
    self->Name = "SELF_Action";
    // Written in lower case while the table is "T", so recognising the table itself must ignore
    // case. Otherwise the deletion would open a partner cursor on the very table being deleted.
    self->RelatedTable.Name = "t";  // this table itself: nothing to drop elsewhere
    self->LinkedConstraint.Name = "SELF";
    table.CreateConstraintManager(defs);

    table.OpenTable(cursor);
    // With the cursor open, the third argument decides whether the busy check (20017) applies and
    // the second whether foreign keys refuse the deletion (11481). Passing only the third as true
    // gets past the first check and reaches the second.
    EXPECT_EQ(NativeErrorOf([&] { table.DeleteTable(&session, false, false); }), 20017);
    EXPECT_EQ(NativeErrorOf([&] { table.DeleteTable(&session, false, true); }), 11481);

    std::vector<std::string> log;
    // Replaces the global opener so that the test sees which partner tables are opened. The
    // partner writes to the same log, which puts opening, deleting and closing in one sequence.
    VODPartnerCursorOpener = [&](TACRBaseSession& Session, const std::string& Name, bool InMemory) {
        log.push_back("open " + Name + (InMemory ? " memory" : "") + " session " + std::to_string(Session.SessionId));
        auto partner = std::make_unique<TTestCursor>(&Session);
        partner->log = &log;
        return std::unique_ptr<TACRCursor>(std::move(partner));
    };
    table.DeleteTable(&session, true, true);
    // The lambda holds a reference to the local log, so it must not stay installed after this test
    // returns.
    VODPartnerCursorOpener = nullptr;
    // One partner is opened for the foreign key to Routes and closed again after its action is
    // deleted. The constraint that points back at this table adds no entry.
    EXPECT_EQ(log, (std::vector<std::string>{"open Routes memory session 1", "delete FK_ROUTE_Action keep", "close"}));
    EXPECT_FALSE(table.ConstraintManager->ConstraintDefs.HasForeignKeys);
    EXPECT_FALSE(table.ConstraintManager->ConstraintDefs.HasForeignKeyActions);
    table.CloseTable(cursor);
}

TEST_F(TableWithAutoinc, RenameFieldRefusesWhatWouldBreakTheTable) {
    TFakeIndexScope scope;
    AddIndexDef(indexes, "ByName", {"Name"});
    table.AddIndex(*indexes.GetIndexDef(0), &cursor);
    EXPECT_EQ(NativeErrorOf([&] { table.RenameField(&cursor, "MISSING", "X"); }), 30343);
    // "id" collides with "ID", so the new name is compared without regard to case as well.
    EXPECT_EQ(NativeErrorOf([&] { table.RenameField(&cursor, "QTY", "id"); }), 30344);
    // The index is not open; its definition is enough.
    table.IndexManager->OpenIndexes.clear();
    std::string message;
    EXPECT_EQ(NativeErrorOf([&] { table.RenameField(&cursor, "name", "TITLE"); }, &message), 11489);
    EXPECT_NE(message.find("index 'ByName'"), std::string::npos) << message;
    EXPECT_EQ(NativeErrorOf([&] { table.RenameField(&cursor, "QTY", std::string(256, 'Q')); }), 11992);
    // No index uses QTY, so this rename goes through. The field keeps its place in the list at
    // position 2.
    table.RenameField(&cursor, "qty", "AMOUNT");
    EXPECT_EQ(table.FieldManager->FieldDefs.GetDef(2)->Name.str(), "AMOUNT");
}

TEST_F(TableWithAutoinc, SlotsOfOtherTableLayerPartsRefuseInsteadOfGuessing) {
    EXPECT_EQ(NativeErrorOf([&] { table.GetRecordBuffer(cursor, grmNext); }), VODNotSupportedByTableLayer);
    // Cancelling an insert in a table without BLOB fields has nothing to free.
    EXPECT_EQ(NativeErrorOf([&] { table.CancelRecord(cursor, true); }), -1);
    // Read locks are counted, not just flagged: two locks and one unlock leave 1, and the table
    // counts as locked until each lock has its unlock.
    table.LockTableForRead(1);
    table.LockTableForRead(1);
    table.UnlockTableForRead(1);
    EXPECT_EQ(table.ReadLockCount, 1);
}

TEST(TableData, ATableLeavesItsDatabaseWhenItDies) {
    TTestDatabase database;
    TTestCursor cursor;
    cursor.TableName = "Legs";
    // The database finds or creates the table by the cursor's TableName, so changing that name is
    // enough to reach a second table with the same cursor.
    auto* legs = static_cast<TTestTableData*>(database.FindOrCreateTableData(cursor));
    cursor.TableName = "Routes";
    database.FindOrCreateTableData(cursor);
    ASSERT_EQ(database.GetTablesCount(), 2);
    EXPECT_EQ(database.FindTableData(cursor)->GetTableName(), "Routes");
    // The destructor takes the table off the database's list. A table that stayed listed would
    // leave a dangling pointer for the next lookup.
    delete legs;
    EXPECT_EQ(database.GetTablesCount(), 1);
    // Freeing all tables at once: each leaves without taking the list a second time.
    database.DeleteAllTables();
    EXPECT_EQ(database.GetTablesCount(), 0);
}

// ---- Constraints ------------------------------------------------------------------------

class TableWithConstraints : public ::testing::Test {
protected:
    // The table starts with no constraints of its own; each test adds those it needs, either
    // directly or through an index.
    void SetUp() override {
        AddFields(fields, {{"ID", aftInteger, 0}, {"CODE", aftInteger, 0}, {"ALT", aftInteger, 0}});
        table.CreateTable(cursor, fields, indexes, constraints);
    }

    // Makes the constraints of `defs` the table's.
    void Constrain(TACRConstraintDefs& defs) { table.CreateConstraintManager(defs); }
    // Checks a buffer without storing it, so one record can be changed and checked again. The
    // result is the code raised, or -1 if every constraint accepts the record. An update passes
    // IsInsert as false together with the old record.
    std::int32_t Check(const std::vector<std::uint8_t>& record, bool IsInsert = true,
                       const std::vector<std::uint8_t>* old = nullptr, std::string* message = nullptr) {
        return NativeErrorOf(
            [&] {
                table.CheckConstraints(&cursor, 1, record.data(), old ? old->data() : nullptr, IsInsert, {-1, 0},
                                       false);
            },
            message);
    }
    // The cursor keeps a pointer to the caller's bytes, so the record must stay alive and must not
    // be resized while the cursor may use it.
    void Insert(std::vector<std::uint8_t>& record) {
        cursor.CurrentRecordBuffer = record.data();
        table.InsertRecord(cursor);
    }

    TTestDatabase database;
    TTestTableData table{&database};
    TTestSession session{1};
    TTestCursor cursor{&session};
    TACRFieldDefs fields;
    TACRIndexDefs indexes;
    TACRConstraintDefs constraints;
    TFakeIndexScope scope;
};

TEST_F(TableWithConstraints, NotNullRefusesANullField) {
    TACRConstraintDefs defs;
    // Given in lower case on purpose for the message below: the generated constraint name keeps
    // this spelling, while the message shows the field as it is defined, 'CODE'.
    defs.AddNotNull()->Target.Name = "code";
    Constrain(defs);
    std::vector<std::uint8_t> record = NullRecord(table);
    std::string message;
    EXPECT_EQ(Check(record, true, nullptr, &message), 30026);
    EXPECT_NE(message.find("Constraint '$C_NotNull$T$code' violated. Value in field 'CODE' cannot be null"),
              std::string::npos)
        << message;
    // The value bytes were 0 before as well. Only the cleared null flag makes the difference, so 0
    // is a valid value for NOT NULL.
    SetInt32(table, record, "CODE", 0);
    EXPECT_EQ(Check(record), -1);
}

TEST_F(TableWithConstraints, CheckBoundsCompareAsTypedValues) {
    TACRConstraintDefs defs;
    TACRConstraintDefCheck* check = defs.AddCheck();
    check->Target.Name = "ALT";
    // The bounds have different integer types, and neither has to match the field's type for the
    // comparison to work.
    check->MinValue.SetDataAsSignedInt32(10);
    check->MaxValue.SetDataAsSignedInt64(45000);
    defs.AddNotNull()->Target.Name = "ALT";
    Constrain(defs);
    std::vector<std::uint8_t> record = NullRecord(table);
    // A null value passes the CHECK; the NOT NULL behind it refuses it.
    EXPECT_EQ(Check(record), 30026);
    // Both bounds are inclusive. The values also tell typed comparison from others: as text, 9
    // would exceed 45000 and give 30030, and so would -1 taken as unsigned. As raw bytes, 1000 (E8
    // 03) would sort above 45000 (C8 AF) and be refused.
    struct {
        std::int32_t Value;
        std::int32_t Code;
    } cases[] = {{10, -1}, {9, 30029}, {-1, 30029}, {45000, -1}, {45001, 30030}, {1000, -1}};
    for (const auto& c : cases) {
        SetInt32(table, record, "ALT", c.Value);
        std::string message;
        EXPECT_EQ(Check(record, true, nullptr, &message), c.Code) << c.Value;
        if (c.Code == 30029) {
            EXPECT_NE(message.find("Value in field 'ALT' cannot be lower then '10'"), std::string::npos) << message;
        }
    }
}

TEST_F(TableWithConstraints, APrimaryKeyReportsANullColumnBeforeLookingForDuplicates) {
    AddIndexDef(indexes, "PK_T", {"ID"}, true, true);
    table.AddIndex(*indexes.GetIndexDef(0), &cursor);
    // Adding the primary index created the constraint, with no call to CreateConstraintManager in
    // this test.
    ASSERT_FALSE(table.ConstraintManager->NoConstraints);
    std::vector<std::uint8_t> first = NullRecord(table);
    SetInt32(table, first, "ID", 7);
    // A stored record is needed because unique checks are skipped for an empty table, which would
    // hide a lookup made too early.
    Insert(first);
    Store().canInsertCalls = 0;
    std::vector<std::uint8_t> record = NullRecord(table);
    std::string message;
    EXPECT_EQ(Check(record, true, nullptr, &message), 30330);
    EXPECT_NE(message.find("Constraint 'PK_T' violated. Value in field 'ID' cannot be null"), std::string::npos)
        << message;
    // The null column is found from the record alone, before the index is asked whether the key
    // may be inserted.
    EXPECT_EQ(Store().canInsertCalls, 0);
    SetInt32(table, record, "ID", 7);
    EXPECT_EQ(Check(record), 30319);
    SetInt32(table, record, "ID", 8);
    EXPECT_EQ(Check(record), -1);
}

TEST_F(TableWithConstraints, UniqueChecksSkipAnEmptyTableAndAnUnchangedKey) {
    AddIndexDef(indexes, "U_CODE", {"CODE"}, true);
    table.AddIndex(*indexes.GetIndexDef(0), &cursor);
    std::vector<std::uint8_t> record = NullRecord(table);
    SetInt32(table, record, "CODE", 3);
    Store().canInsertCalls = 0;
    // An empty table cannot hold a duplicate, so the index is not asked at all.
    EXPECT_EQ(Check(record), -1);
    EXPECT_EQ(Store().canInsertCalls, 0);

    Insert(record);
    std::vector<std::uint8_t> same = record;
    std::string message;
    EXPECT_EQ(Check(same, true, nullptr, &message), 30320);
    EXPECT_NE(message.find("Constraint unique 'U_CODE' violated"), std::string::npos) << message;
    // An update that keeps the key is no duplicate of itself.
    SetInt32(table, same, "ALT", 99);
    // Key column CODE is 3 in both the old and the new record and only ALT differs. Without
    // comparing the two, the index would find the record's own key and report 30320.
    EXPECT_EQ(Check(same, false, &record), -1);
}

TEST_F(TableWithConstraints, UnnamedConstraintsGetGeneratedNamesMadeFreeByANumber) {
    TACRConstraintDefs defs;
    // Both definitions lead to the same generated name. The first one gets it plain, the second
    // gets a number appended, so names stay unique within the table.
    defs.AddNotNull()->Target.Name = "CODE";
    defs.AddNotNull()->Target.Name = "CODE";
    defs.AddCheck()->Target.Name = "ALT";
    defs.AddFK()->RelatedTable.Name = "Other";
    Constrain(defs);
    const TACRConstraintDefs& stored = table.ConstraintManager->ConstraintDefs;
    EXPECT_EQ(stored.GetDef(0)->Name.str(), "$C_NotNull$T$CODE");
    EXPECT_TRUE(HasNumberSuffix(stored.GetDef(1)->Name.str(), "$C_NotNull$T$CODE")) << stored.GetDef(1)->Name.str();
    EXPECT_EQ(stored.GetDef(2)->Name.str(), "$C_Check$T$ALT");
    EXPECT_EQ(stored.GetDef(3)->Name.str().rfind("FOREIGN_KEY_", 0), 0u);
    // Every definition received an object ID and, where it names a field, the field's.
    EXPECT_EQ(static_cast<const TACRConstraintDefNotNull*>(stored.GetDef(0))->Target.ObjectId,
              table.FieldManager->FieldDefs.GetDef(1)->ObjectId);
    // For a NOT NULL constraint this pair carries the name of the table that owns it.
    EXPECT_EQ(static_cast<const TACRConstraintDefNotNull*>(stored.GetDef(0))->ReservedPair1.Name.str(), "T");
    // Later definitions receive higher IDs. Only the order is checked, not the exact numbers.
    EXPECT_GT(stored.GetDef(3)->ObjectId, stored.GetDef(0)->ObjectId);
}

TEST_F(TableWithConstraints, GeneratedNamesLongerThanTheirRoomAreRefused) {
    // "$C_NotNull$" with 11 characters, 250 for the table, one "$" and 4 for CODE make 266, more
    // than the name can hold.
    TTestTableData longTable(&database, std::string(250, 'L'));
    TACRFieldDefs longFields;
    AddFields(longFields, {{"CODE", aftInteger, 0}});
    longTable.CreateFieldManager(longFields);
    TACRConstraintDefs defs;
    defs.AddNotNull()->Target.Name = "CODE";
    EXPECT_EQ(NativeErrorOf([&] { longTable.CreateConstraintManager(defs); }), 11991);
}

// Primary and unique constraints look up their target among the indexes, CHECK constraints and
// foreign key columns among the fields. A name that is not found raises a code specific to the
// kind of constraint.
TEST_F(TableWithConstraints, NamesAreResolvedOrRefused) {
    struct {
        std::function<void(TACRConstraintDefs&)> Make;
        std::int32_t Code;
    } cases[] = {
        {[](TACRConstraintDefs& d) { d.AddPK()->Target.Name = "NO_SUCH_INDEX"; }, 30325},
        {[](TACRConstraintDefs& d) { d.AddUnique()->Target.Name = "NO_SUCH_INDEX"; }, 30326},
        {[](TACRConstraintDefs& d) { d.AddCheck()->Target.Name = "NOPE"; }, 30027},
        {[](TACRConstraintDefs& d) {
             TACRConstraintDefForeignKey* fk = d.AddFK();
             fk->Name = "FK";
             // The second value is the column's object ID. It is given as 0 here, and the column
             // has to be found by its name.
             fk->Columns.push_back({"NOPE", 0});
         },
         11419},
    };
    for (auto& c : cases) {
        TACRConstraintDefs defs;
        c.Make(defs);
        EXPECT_EQ(NativeErrorOf([&] { table.CreateConstraintManager(defs); }), c.Code);
    }
}

TEST_F(TableWithConstraints, DroppingAnIndexDropsItsConstraint) {
    AddIndexDef(indexes, "PK_T", {"ID"}, true, true);
    AddIndexDef(indexes, "BY_ALT", {"ALT"});
    table.AddIndex(*indexes.GetIndexDef(0), &cursor);
    table.AddIndex(*indexes.GetIndexDef(1), &cursor);
    // Two indexes were added but only the primary one brings a constraint; BY_ALT is neither
    // unique nor primary.
    ASSERT_EQ(table.ConstraintManager->ConstraintDefs.GetCount(), 1);
    const auto* primary = static_cast<const TACRConstraintDefPrimary*>(table.ConstraintManager->ConstraintDefs.GetDef(0));
    EXPECT_EQ(primary->ConstraintType, ctPK);
    EXPECT_EQ(primary->Name.str(), "PK_T");
    // The constraint is tied to its index by object ID, which is how deleting the index finds the
    // constraint to remove.
    EXPECT_EQ(primary->Target.ObjectId, indexes.GetIndexDef(0)->ObjectId);
    ASSERT_EQ(primary->Columns.size(), 1u);
    EXPECT_EQ(primary->Columns[0].ObjectId, table.FieldManager->FieldDefs.GetDef(0)->ObjectId);
    table.DeleteIndex(indexes.GetIndexDef(0)->ObjectId, &cursor);
    EXPECT_EQ(table.ConstraintManager->ConstraintDefs.GetCount(), 0);
    // The flag has to follow the list back to empty, or later record checks would still treat the
    // table as constrained.
    EXPECT_TRUE(table.ConstraintManager->NoConstraints);
}

TEST_F(TableWithConstraints, TemporaryTablesDeriveNoConstraintsFromIndexes) {
    cursor.Temporary = true;
    AddIndexDef(indexes, "PK_T", {"ID"}, true, true);
    table.AddIndex(*indexes.GetIndexDef(0), &cursor);
    // Either outcome is accepted: no constraint manager at all, or one without definitions.
    EXPECT_TRUE(!table.ConstraintManager || table.ConstraintManager->ConstraintDefs.GetCount() == 0);
}

TEST_F(TableWithConstraints, AForeignKeyActionIsNamedAfterItsKeyUnlessThatNameIsTaken) {
    TACRConstraintDefForeignKey foreignKey;
    foreignKey.Name = "FK_LEG";
    foreignKey.ObjectId = 42;
    foreignKey.OnDelete = cfkaCascade;
    foreignKey.Columns.push_back({"ROUTE_ID", 9});
    // The action is the counterpart kept in the referenced table. It takes the key's rules and
    // columns, and the last two arguments name the table that holds the key.
    TACRConstraintDefForeignKeyAction* first = table.CreateForeignKeyAction(foreignKey, "Legs", 3);
    EXPECT_EQ(first->Name.str(), "FK_LEG_Action");
    EXPECT_EQ(first->RelatedTable.Name.str(), "Legs");
    EXPECT_EQ(first->RelatedTable.ObjectId, 3);
    EXPECT_EQ(first->LinkedConstraint.ObjectId, 42);
    EXPECT_EQ(first->OnDelete, cfkaCascade);
    ASSERT_EQ(first->Columns.size(), 1u);
    EXPECT_TRUE(table.ConstraintManager->ConstraintDefs.HasForeignKeyActions);
    // The same key a second time finds "FK_LEG_Action" taken, so the new name continues with an
    // underscore and a further part. Only the beginning is checked, because that part is not
    // fixed.
    TACRConstraintDefForeignKeyAction* second = table.CreateForeignKeyAction(foreignKey, "Legs", 3);
    EXPECT_EQ(second->Name.str().rfind("FK_LEG_Action_", 0), 0u) << second->Name.str();
}

}  // namespace
