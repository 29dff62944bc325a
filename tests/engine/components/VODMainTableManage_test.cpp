// Table management through the table component, on a disk database that the tests build with
// the components (and on the in-memory database where only it can serve): create, delete,
// empty, rename, fields, indexes, foreign keys, import and export with their type
// adjustments, stream and file save and load, the restructure worker with its log texts, and
// repair both by copy and at the storage level on a table damaged on purpose.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../../vcl/TestDataSet.h"
#include "LocalEngineTestSupport.h"
#include "TestSupport.h"
#include "TmgmtTestSupport.h"
#include "VODMainDatabase.h"
#include "VODMainDefs.h"
#include "VODMainTable.h"

using testsupport::NativeErrorOf;
using Strings = std::vector<std::string>;

namespace {

using localtest::DatabaseErrorOf;

// Counts matches that do not overlap, since the search goes on behind the last match: "aa" occurs
// twice in "aaaa". Part must not be empty, or the search would find the same place again and never
// end.
std::size_t Occurrences(const std::string& Text, const std::string& Part) {
    std::size_t count = 0;
    for (std::size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + Part.size())) ++count;
    return count;
}

// Each test gets a new disk database "TDB" in a directory of its own. Table makes the components,
// CreateProps the usual table, and Rows and TableNames read back what an operation left behind,
// without relying on the component that did the work.
class TableManageTest : public ::testing::Test {
protected:
    // The file has to be created before it can be opened. The last check makes sure of the engine
    // handle that TableNames uses.
    void SetUp() override {
        database = new TACRDatabase(owner.get());
        database->SetDatabaseName("TDB");
        database->SetDatabaseFileName(dir.Path() + "/t.adb");
        database->CreateDatabase();
        database->Open();
        ASSERT_NE(database->GetHandle(), nullptr);
    }

    // The table components go first because they work on the databases. Freeing the owner then
    // frees TDB and any further database a test created with the same owner.
    void TearDown() override {
        tables.clear();
        owner.reset();
    }

    // A closed table component "Name" on table TableName of the disk database (or of
    // DatabaseName).
    TACRTable* Table(const std::string& TableName, const std::string& DatabaseName = "TDB") {
        // The fixture keeps the component until TearDown. The returned pointer stays valid when
        // the vector grows, because only the unique_ptr moves, not the table.
        tables.push_back(std::make_unique<TACRTable>(nullptr));
        TACRTable* table = tables.back().get();
        // The number is the order of creation within the test, and the expected error texts
        // contain it ("Tbl2: ..."). Rows and CreateProps make components as well, so one more call
        // early in a test shifts the names after it.
        table->SetName("Tbl" + std::to_string(tables.size()));
        table->SetDatabaseName(DatabaseName);
        table->SetTableName(TableName);
        return table;
    }

    // Properties-like table PROPS (ID autoinc primary key, Name string 20, Value integer)
    // made through the component, with Rows rows "name<i>", i * 10.
    // With Pad, a fixed char field "Pad" of 200 follows, so that few records fill a page.
    TACRTable* CreateProps(int Rows, const std::string& DatabaseName = "TDB", bool Pad = false) {
        // Answers the component closed, so that a test can go on with operations that refuse an
        // open table.
        TACRTable* props = Table("PROPS", DatabaseName);
        props->AdvFieldDefs().Add("ID", aftAutoInc, 0, false);
        props->AdvFieldDefs().Add("Name", aftString, 20, false);
        props->AdvFieldDefs().Add("Value", aftInteger, 0, false);
        if (Pad) props->AdvFieldDefs().Add("Pad", aftChar, 200, false);
        props->IndexDefs().Add("PK_PROPS", "ID", vcl::TIndexOptions{vcl::ixPrimary});
        props->CreateTable();
        props->Open();
        for (int i = 1; i <= Rows; ++i) {
            // ID is not set; the autoincrement gives 1, 2, 3 and so on. The third row is therefore
            // 3, "name3", 30, or "3:name3:30" as Rows shows it.
            props->Append();
            props->FieldByName("Name")->SetAsString("name" + std::to_string(i));
            props->FieldByName("Value")->SetAsInteger(i * 10);
            props->Post();
        }
        props->Close();
        return props;
    }

    // "ID:Name:Value..." of every record of a table, read through a fresh component.
    Strings Rows(const std::string& TableName, const std::string& DatabaseName = "TDB") {
        TACRTable* table = Table(TableName, DatabaseName);
        table->Open();
        Strings rows = localtest::RecordTexts(*table);
        table->Close();
        return rows;
    }

    // Asks the engine through the database handle, not a component, so temporary tables left
    // behind by a restructure or repair show up too. The database must be open.
    std::set<std::string> TableNames() { return tmgmttest::TableNames(*database->GetHandle()); }

    // Members are destroyed from the bottom up, so the directory goes only after the tables and
    // databases that have files in it.
    localtest::TemporaryDatabasesGuard temporaryDatabases;
    localtest::TempDir dir;
    std::unique_ptr<vcl::TComponent> owner = std::make_unique<vcl::TComponent>(nullptr);
    TACRDatabase* database = nullptr;
    std::vector<std::unique_ptr<TACRTable>> tables;
};

// ---- Create, delete, empty, rename ---------------------------------------------------------------

TEST_F(TableManageTest, CreateTableTakesTheEngineDefinitionsOverTheClassLibraryOnes) {
    // Both lists describe a field A, as a string of 5 and as an integer. The engine's list wins,
    // and CreateTable rewrites FieldDefs from it: two entries, with A as an integer.
    TACRTable* table = Table("T");
    table->FieldDefs().Add("A", vcl::ftString, 5);
    table->AdvFieldDefs().Add("A", aftInteger, 0, true);
    table->AdvFieldDefs().Add("B", aftString, 12, false);
    table->CreateTable();
    EXPECT_EQ(table->FieldDefs().Count(), 2);
    EXPECT_EQ(table->FieldDefs()[0]->DataType, vcl::ftInteger);
    table->Open();
    ASSERT_EQ(table->FieldCount(), 2);
    EXPECT_EQ(table->FieldByName("A")->DataType(), vcl::ftInteger);
    EXPECT_EQ(table->FieldByName("B")->Size(), 12);
    // The required field refuses a record without it.
    table->Append();
    table->FieldByName("B")->SetAsString("x");
    EXPECT_THROW(table->Post(), vcl::EDatabaseError);
    // The refused record is still being edited after the failed Post; Cancel discards it.
    table->Cancel();
    table->Close();
    EXPECT_EQ(TableNames(), std::set<std::string>{"T"});
}

// The expected texts depend on the order of components: CreateProps makes Tbl1, open is Tbl2, Rows
// takes Tbl3, the table without a name is Tbl4, the two "NOPE" tables are Tbl5 and Tbl6, and the
// one on the read-only database is Tbl7.
TEST_F(TableManageTest, TheSingleTableOperationsCheckTheirPreconditions) {
    CreateProps(2);
    TACRTable* open = Table("PROPS");
    open->Open();
    EXPECT_EQ(DatabaseErrorOf([&] { open->DeleteTable(); }),
              "Tbl2: Cannot perform this operation on an open dataset");
    EXPECT_EQ(DatabaseErrorOf([&] { open->EmptyTable(); }),
              "Tbl2: Cannot perform this operation on an open dataset");
    EXPECT_EQ(DatabaseErrorOf([&] { open->RenameTable("X"); }),
              "Tbl2: Cannot perform this operation on an open dataset");
    open->Close();
    // None of the three refused operations may have touched the table.
    EXPECT_EQ(Rows("PROPS").size(), 2u);

    EXPECT_EQ(DatabaseErrorOf([&] { Table("")->CreateTable(); }), "Tbl4: Missing TableName property");
    // A missing table: the storage engine's own refusal comes through.
    std::string message;
    // Deleting and emptying a missing table give different codes but texts that start alike.
    // Finding the text at position 0 with rfind is a test for the beginning only.
    EXPECT_EQ(NativeErrorOf([&] { Table("NOPE")->DeleteTable(); }, &message), 10780);
    EXPECT_EQ(message.rfind("Table 'NOPE' does not exist", 0), 0u) << message;
    EXPECT_EQ(NativeErrorOf([&] { Table("NOPE")->EmptyTable(); }, &message), 10797);
    EXPECT_EQ(message.rfind("Table 'NOPE' does not exist", 0), 0u) << message;

    database->ReadOnly = true;
    EXPECT_EQ(DatabaseErrorOf([&] { Table("PROPS")->EmptyTable(); }), "Tbl7: Error - database is in read only mode");
    // Switched back at once, as the database is still in use.
    database->ReadOnly = false;
    // Every operation gave the database back.
    for (const auto& table : tables) EXPECT_EQ(table->GetDBFlags(), 0u);
}

TEST_F(TableManageTest, EmptyTableWaitsUntilNoOtherComponentHasTheTableOpen) {
    CreateProps(3);
    TACRTable* report = Table("PROPS");
    report->Open();
    TACRTable* writer = Table("PROPS");
    // With Exclusive set, emptying needs the table for itself. It fails while report has it open
    // and works as soon as report is closed.
    writer->Exclusive = true;
    EXPECT_EQ(NativeErrorOf([&] { writer->EmptyTable(); }), 10785);
    // The refused call must leave the open table usable and its three records in place.
    EXPECT_EQ(report->RecordCount(), 3);
    report->Close();
    writer->EmptyTable();
    writer->Exclusive = false;
    EXPECT_TRUE(Rows("PROPS").empty());
}

TEST_F(TableManageTest, DeleteAndRenameTablesAndFields) {
    CreateProps(2);
    TACRTable* props = Table("PROPS");
    // Renaming also changes the component's own table name, so the calls that follow work on
    // SETTINGS without setting it again.
    props->RenameTable("SETTINGS");
    EXPECT_EQ(props->GetTableName(), "SETTINGS");
    EXPECT_EQ(TableNames(), std::set<std::string>{"SETTINGS"});
    props->RenameField("Value", "Amount");
    props->Open();
    EXPECT_NE(props->FindField("Amount"), nullptr);
    EXPECT_EQ(props->FindField("Value"), nullptr);
    // The field is renamed together with its data: the first record still has 1 * 10 in it.
    EXPECT_EQ(props->FieldByName("Amount")->AsInteger(), 10);
    props->Close();
    props->DeleteTable();
    EXPECT_TRUE(TableNames().empty());
}

// ---- Indexes ---------------------------------------------------------------------------------------

TEST_F(TableManageTest, AddIndexOnAClosedTableOpensItExclusivelyForTheCallOnly) {
    CreateProps(3);
    TACRTable* props = Table("PROPS");
    props->AddIndex("ByName", "Name", vcl::TIndexOptions{vcl::ixDescending});
    // AddIndex needs the table exclusively and sets that up by itself; afterwards the component is
    // as before, shared and closed.
    EXPECT_FALSE(props->Exclusive);
    EXPECT_FALSE(props->Active());
    // Reading through the new index proves that it was built over the existing rows. It is
    // descending, so name3 comes first.
    props->SetIndexName("ByName");
    props->Open();
    Strings names;
    for (props->First(); !props->Eof(); props->Next()) names.push_back(props->FieldByName("Name")->AsString());
    EXPECT_EQ(names, (Strings{"name3", "name2", "name1"}));
    props->Close();

    // An existing name is refused by the storage engine; the setting still comes back.
    EXPECT_THROW(props->AddIndex("ByName", "Value", vcl::TIndexOptions{}), EACRException);
    EXPECT_FALSE(props->Exclusive);
    // Cleared before the index is deleted, so the component does not go on naming an index that is
    // gone.
    props->SetIndexName("");
    props->DeleteIndex("ByName");
    // The definitions are read again from the table, because deleting is checked on what is stored
    // and not on an old list.
    props->IndexDefs().Update();
    EXPECT_EQ(props->IndexDefs().IndexOf("ByName"), -1);
    EXPECT_EQ(props->IndexDefs().IndexOf("PK_PROPS"), 0);
    // This takes the primary key index too, which deleting by name had left in place.
    props->DeleteAllIndexes();
    props->IndexDefs().Update();
    EXPECT_EQ(props->IndexDefs().Count(), 0);
}

TEST_F(TableManageTest, IndexWorkRefusesBadArgumentsAndAnOpenSharedDiskTable) {
    CreateProps(1);
    TACRTable* shared = Table("PROPS");
    shared->Open();
    // On a table that is open but shared, each of the three operations is refused with a code of
    // its own.
    struct Case {
        const char* Name;
        std::function<void()> Run;
        std::int32_t Code;
    } cases[] = {
        {"add", [&] { shared->AddIndex("I", "Name", {}); }, 11617},
        {"delete", [&] { shared->DeleteIndex("PK_PROPS"); }, 11618},
        {"delete all", [&] { shared->DeleteAllIndexes(); }, 11619},
    };
    for (const Case& c : cases) EXPECT_EQ(NativeErrorOf(c.Run), c.Code) << c.Name;
    shared->Close();

    TACRTable* closed = Table("PROPS");
    // The name is refused first with one code, an empty field list with another. A refused call
    // must not leave the component exclusive.
    EXPECT_EQ(NativeErrorOf([&] { closed->AddIndex("", "Name", {}); }), 20046);
    EXPECT_EQ(NativeErrorOf([&] { closed->AddIndex("I", "", {}); }), 20047);
    EXPECT_FALSE(closed->Exclusive);

    // Opened exclusively, the open table takes the index at once.
    TACRTable* exclusive = Table("PROPS");
    // Exclusive has to be set before the table is opened.
    exclusive->Exclusive = true;
    exclusive->Open();
    exclusive->AddIndex("ByValue", "Value", {});
    // The new index is listed without a call to Update, and the table stays open.
    EXPECT_GE(exclusive->IndexDefs().IndexOf("ByValue"), 0);
    EXPECT_TRUE(exclusive->Active());
    exclusive->Close();
}

// ---- Foreign keys (the in-memory database) -----------------------------------------------------------

TEST_F(TableManageTest, ForeignKeysAreAddedToAndDroppedFromAnExistingTable) {
    TACRTable* master = Table("FKMASTER", "MEMORY");
    master->AdvFieldDefs().Add("ID", aftInteger, 0, true);
    master->IndexDefs().Add("PK_M", "ID", vcl::TIndexOptions{vcl::ixPrimary});
    master->CreateTable();
    TACRTable* detail = Table("FKDETAIL", "MEMORY");
    detail->AdvFieldDefs().Add("N", aftInteger, 0, false);
    detail->AdvFieldDefs().Add("MID", aftInteger, 0, false);
    detail->CreateTable();

    // The definition names the field of the detail and the referenced table but no referenced
    // field; the master's only index is its primary key on ID.
    TACRForeignKeyDef key;
    key.Name = "FK_D";
    key.Fields = "MID";
    key.ReferencedTableName = "FKMASTER";
    // The third component of this test, hence "Tbl3".
    EXPECT_EQ(DatabaseErrorOf([&] { Table("NOPE", "MEMORY")->AddForeignKey(key); }),
              "Tbl3: Table 'NOPE' does not exist");
    detail->AddForeignKey(key);
    detail->Open();
    ASSERT_EQ(detail->ForeignKeyDefs().GetCount(), 1);
    EXPECT_EQ(detail->ForeignKeyDefs().GetDef(0)->ReferencedTableName, "FKMASTER");
    // A detail without its master is refused.
    detail->Append();
    detail->FieldByName("N")->SetAsInteger(1);
    // FKMASTER has no rows at all, so 99, like any other number, has no master.
    detail->FieldByName("MID")->SetAsInteger(99);
    EXPECT_THROW(detail->Post(), vcl::EDatabaseError);
    detail->Cancel();
    detail->Close();
    // The constraint is removed by the name it was added under; opening the table again shows that
    // it is gone from the stored structure.
    detail->DeleteConstraint("FK_D", false);
    detail->Open();
    EXPECT_EQ(detail->ForeignKeyDefs().GetCount(), 0);
    detail->Close();
    detail->DeleteTable(true);
    master->DeleteTable(true);
}

// A restructure builds a new table and puts it in the place of the old one, so a foreign key
// pointing at the old one could be lost or end up on a temporary name. This test checks that
// neither happens.
TEST_F(TableManageTest, RestructuringAReferencedTableKeepsTheForeignKeysOfOtherTables) {
    TACRTable* master = Table("FKMASTER", "MEMORY");
    master->AdvFieldDefs().Add("ID", aftInteger, 0, true);
    master->IndexDefs().Add("PK_M", "ID", vcl::TIndexOptions{vcl::ixPrimary});
    master->CreateTable();
    master->Open();
    master->AppendRecord({vcl::Variant(1)});
    master->Close();
    TACRTable* detail = Table("FKDETAIL", "MEMORY");
    detail->AdvFieldDefs().Add("MID", aftInteger, 0, false);
    detail->CreateTable();
    TACRForeignKeyDef key;
    key.Name = "FK_D";
    key.Fields = "MID";
    key.ReferencedTableName = "FKMASTER";
    detail->AddForeignKey(key);

    // Opening the table fills RestructureAdvFieldDefs with its present fields, to which the new
    // one is then added. A component that was never opened cannot restructure, as the "never
    // opened" case further down shows.
    master->Open();
    master->Close();
    master->RestructureAdvFieldDefs().Add("Note", aftString, 10, false);
    std::string log;
    EXPECT_TRUE(master->RestructureTable(log)) << log;
    // The single record keeps its ID, and the added field is null in it.
    EXPECT_EQ(Rows("FKMASTER", "MEMORY"), (Strings{"1:<null>"}));
    vcl::TStringList names;
    master->GetTableNames(&names);
    EXPECT_GE(names.IndexOf("FKMASTER"), 0);
    // The copy is made under a name starting with "TEMP_TABLE_"; no such table may remain.
    for (int i = 0; i < names.Count(); ++i) EXPECT_EQ(names.Get(i).rfind("TEMP_", 0), std::string::npos) << names.Get(i);
    // The detail still refers to the master under its name and still checks it.
    detail->Open();
    bool refersToMaster = false;
    // Looks through all the keys, as only the reference to FKMASTER matters here and not its
    // position.
    for (int i = 0; i < detail->ForeignKeyDefs().GetCount(); ++i)
        refersToMaster |= detail->ForeignKeyDefs().GetDef(i)->ReferencedTableName == "FKMASTER";
    EXPECT_TRUE(refersToMaster);
    // The key is still enforced: 1 is in the master and is accepted, 2 is not and is refused.
    detail->AppendRecord({vcl::Variant(1)});
    detail->Append();
    detail->FieldByName("MID")->SetAsInteger(2);
    EXPECT_THROW(detail->Post(), vcl::EDatabaseError);
    detail->Cancel();
    detail->Close();
    // A referenced table goes only with force.
    EXPECT_EQ(NativeErrorOf([&] { master->DeleteTable(false); }), 11481);
    master->DeleteTable(true);
    EXPECT_FALSE(master->GetTableExists());
    detail->DeleteTable(true);
}

// ---- Import and export ----------------------------------------------------------------------------------

TEST_F(TableManageTest, ImportFromAnEngineTableCopiesItsStructureAndRecords) {
    CreateProps(4);
    TACRTable* source = Table("PROPS");
    source->Open();
    TACRTable* copy = Table("COPY");
    // Text already in the log must survive, and a successful import adds nothing to it.
    std::string log = "before\r\n";
    EXPECT_TRUE(copy->ImportTable(source, log));
    EXPECT_EQ(log, "before\r\n");
    EXPECT_FALSE(copy->Active());
    EXPECT_EQ(Rows("COPY"), Rows("PROPS"));
    copy->Open();
    // Indexes are copied along with the fields, under their own names.
    EXPECT_GE(copy->IndexDefs().IndexOf("PK_PROPS"), 0);
    // The autoincrement continues after the imported keys.
    copy->Append();
    copy->FieldByName("Name")->SetAsString("new");
    copy->Post();
    // Four records came over with the keys 1 to 4, so the next one is 5.
    EXPECT_EQ(copy->FieldByName("ID")->AsInteger(), 5);
    copy->Close();
}

// The source is a dataset of the class library, not an engine table, so its field types have to be
// turned into the engine's.
TEST_F(TableManageTest, ImportFromAnotherDatasetAdjustsTheFieldTypes) {
    testds::TTestDataSet source;
    source.FieldDefs().Add("Code", vcl::ftString, 20);
    source.FieldDefs().Add("Wide", vcl::ftWideString, 8);
    source.FieldDefs().Add("N", vcl::ftInteger);
    source.Open();
    // The second record has a null in Wide, which must arrive as a null and not as an empty
    // string.
    source.AppendRecord({vcl::Variant("LFPG"), vcl::Variant("w"), vcl::Variant(1)});
    source.AppendRecord({vcl::Variant("EDDF"), vcl::Variant(), vcl::Variant(2)});

    TACRTable* imported = Table("IMP");
    std::string log;
    EXPECT_TRUE(imported->ImportTable(&source, log)) << log;
    imported->Open();
    // The plain string field arrives as fixed char with its size of 20 unchanged, while the wide
    // string of 8 gets the size 16.
    EXPECT_EQ(imported->FieldDefs().Find("Code")->DataType, vcl::ftFixedChar);
    EXPECT_EQ(imported->FieldDefs().Find("Code")->Size, 20);
    EXPECT_EQ(imported->FieldDefs().Find("Wide")->Size, 16);
    imported->Close();
    EXPECT_EQ(Rows("IMP"), (Strings{"LFPG:w:1", "EDDF:<null>:2"}));
}

TEST_F(TableManageTest, ExportCopiesIntoANewTableAndLeavesTheSourceWhereItWas) {
    CreateProps(5);
    TACRTable* source = Table("PROPS");
    source->Open();
    // First and two steps on put the source on its third record, name3. It must be there again
    // after the export, which has to read the whole table.
    source->First();
    source->Next();
    source->Next();
    TACRTable* target = Table("EXPORTED");
    std::string log;
    // ExportTable leaves the creation to the callback. The target has no definitions of its own
    // here, so they must be filled in from the source before the callback runs.
    EXPECT_TRUE(source->ExportTable(target, [&] { target->CreateTable(); }, log)) << log;
    EXPECT_TRUE(source->Active());
    EXPECT_EQ(source->FieldByName("Name")->AsString(), "name3");
    source->Close();
    target->Close();
    EXPECT_EQ(Rows("EXPORTED"), Rows("PROPS"));

    // A target that cannot be made: the log says so and the source is closed again.
    TACRTable* again = Table("PROPS");
    TACRTable* unnamed = Table("");
    std::string failed;
    // Creating a table without a name raises an error inside the callback. ExportTable catches it,
    // writes it to the log and answers false. The source was not open before the call, so it is
    // closed afterwards.
    EXPECT_FALSE(again->ExportTable(unnamed, [&] { unnamed->CreateTable(); }, failed));
    EXPECT_EQ(failed.rfind("Error exporting table. Cannot create table due to error: ", 0), 0u) << failed;
    EXPECT_FALSE(again->Active());
}

// ---- Streams and files (in-memory tables) -------------------------------------------------------------------

TEST_F(TableManageTest, SavedTablesLoadBackUnderTheirOwnNames) {
    TACRTable* props = CreateProps(3, "MEMORY");
    const Strings before = Rows("PROPS", "MEMORY");
    vcl::TMemoryStream stream;
    props->SaveTableToStream(stream, caZLIB, 6, 0);
    // With the table gone, the rows read later can only come from the stream.
    props->DeleteTable(true);
    // Saving leaves the stream positioned at its end, so it is rewound before loading.
    stream.Seek(std::int64_t{0}, vcl::soBeginning);
    // The name set here is only a start: loading takes the name from the stream and gives it to
    // the component, which from then on works on PROPS.
    TACRTable* loader = Table("SOMETHING ELSE", "MEMORY");
    loader->LoadTableFromStream(stream);
    EXPECT_EQ(loader->GetTableName(), "PROPS");
    EXPECT_EQ(Rows("PROPS", "MEMORY"), before);

    // The file forms, and all tables of the database at once.
    const std::string file = dir.Path() + "/props.tbl";
    loader->SaveTableToFile(file);
    loader->DeleteTable(true);
    // Loading needs no table name either, since the file has it.
    Table("", "MEMORY")->LoadTableFromFile(file);
    EXPECT_EQ(Rows("PROPS", "MEMORY"), before);

    const std::string all = dir.Path() + "/all.tbl";
    vcl::TStringList names;
    names.Add("PROPS");
    // The list chooses the tables to save; the file is loaded back as a whole and makes its tables
    // by their stored names.
    loader->SaveTablesToFile(&names, all);
    loader->DeleteTable(true);
    loader->LoadAllTablesFromFile(all);
    EXPECT_EQ(Rows("PROPS", "MEMORY"), before);
    loader->DeleteTable(true);

    // A stream whose table count it cannot hold is refused.
    vcl::TMemoryStream bad;
    // The stream holds nothing but this count, so it promises 1000 tables and ends right after it.
    const std::int32_t count = 1000;
    bad.WriteBuffer(&count, sizeof count);
    bad.Seek(std::int64_t{0}, vcl::soBeginning);
    EXPECT_THROW(loader->LoadAllTablesFromStream(bad), vcl::EReadError);
}

// ---- Restructure ---------------------------------------------------------------------------------------------

TEST_F(TableManageTest, RestructureWithAnAddedStringFieldKeepsTheRowsAndTheName) {
    CreateProps(3);
    TACRTable* props = Table("PROPS");
    props->Open();
    props->Close();
    props->RestructureAdvFieldDefs().Add("Locale", aftString, 50, false);
    std::vector<double> progress;
    // Records each report so that the first and the last value can be checked; the last parameter,
    // used in the next test, lets a handler abort the work.
    props->OnProgress = [&](vcl::TObject*, double Progress, TACRTableOperation Operation, bool&) {
        EXPECT_EQ(Operation, tbopRestructure);
        progress.push_back(Progress);
    };
    std::string log;
    EXPECT_TRUE(props->RestructureTable(log)) << log;
    EXPECT_EQ(log, "");
    EXPECT_FALSE(props->Active());
    EXPECT_FALSE(props->Exclusive);
    // Asserted, because front and back need at least one report.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_EQ(progress.back(), 100.0);
    // The work is done on a temporary table; at the end only one table, under the old name, may be
    // left.
    EXPECT_EQ(TableNames(), std::set<std::string>{"PROPS"});
    EXPECT_EQ(Rows("PROPS"), (Strings{"1:name1:10:<null>", "2:name2:20:<null>", "3:name3:30:<null>"}));
    // Opening again fills the restructure definitions with the new structure.
    props->Open();
    // The three old fields and Locale.
    EXPECT_EQ(props->RestructureAdvFieldDefs().GetCount(), 4);
    props->Append();
    props->FieldByName("Name")->SetAsString("new");
    props->Post();
    // The sequence is carried over to the new table: after the keys 1 to 3 comes 4.
    EXPECT_EQ(props->FieldByName("ID")->AsInteger(), 4);
    props->Close();
}

TEST_F(TableManageTest, AFailedRestructureLogsAndLeavesTheTableAsItWas) {
    CreateProps(3);
    const Strings before = Rows("PROPS");
    // Detail is a text to be found anywhere in the log. Cases that leave it out have the empty
    // text, which is found in any log.
    struct Case {
        const char* Name;
        std::function<void(TACRTable&)> Prepare;
        const char* LogStart;
        const char* Detail = "";
    } cases[] = {
        {"never opened", [](TACRTable&) {},
         "Error - restructure table 'PROPS' failed. Cannot create temporary table 'TEMP_TABLE_PROPS_"},
        {"rows the new structure refuses",
         [](TACRTable& T) {
             T.Open();
             T.Close();
             // The field is required, but the old rows have no value for it, so the copy is
             // refused although the temporary table could be made.
             T.RestructureAdvFieldDefs().Add("Locale", aftString, 50, true);
         },
         "Error - restructure table 'PROPS' failed. Cannot copy data due to error: \r\n"},
        {"aborted by the progress handler",
         [](TACRTable& T) {
             T.Open();
             T.Close();
             // The first report is 0 and passes; the abort comes with the first progress above it,
             // when the copy is under way.
             T.OnProgress = [](vcl::TObject*, double Progress, TACRTableOperation, bool& Abort) {
                 Abort = Progress > 0;
             };
         },
         "Error - restructure table 'PROPS' failed. Cannot copy data due to error: \r\n", "Operation aborted"},
    };
    for (const Case& c : cases) {
        // A new component for each case, so that no definitions or handler are left over from the
        // case before.
        TACRTable* props = Table("PROPS");
        c.Prepare(*props);
        // Nine characters with the line end, so the new message must start at position 9, directly
        // behind the earlier text.
        std::string log = "earlier\r\n";
        EXPECT_FALSE(props->RestructureTable(log)) << c.Name;
        EXPECT_EQ(log.rfind("earlier\r\n", 0), 0u);
        EXPECT_EQ(log.find(c.LogStart), 9u) << c.Name << ": " << log;
        EXPECT_NE(log.find(c.Detail), std::string::npos) << c.Name << ": " << log;
        EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
        EXPECT_FALSE(props->Active());
        // Whatever the step that failed, the temporary table is removed and the old table stays in
        // place with its rows.
        EXPECT_EQ(TableNames(), std::set<std::string>{"PROPS"}) << c.Name;
        EXPECT_EQ(Rows("PROPS"), before) << c.Name;
    }
}

TEST_F(TableManageTest, RestructureInsideATransactionIsRefusedBeforeAnythingChanges) {
    CreateProps(2);
    TACRTable* props = Table("PROPS");
    props->Open();
    props->Close();
    props->RestructureAdvFieldDefs().Add("Locale", aftString, 50, false);
    database->StartTransaction();
    std::string log;
    // This refusal is an exception with a code, not an answer of false with a text, so the log
    // stays empty.
    EXPECT_EQ(NativeErrorOf([&] { props->RestructureTable(log); }), 10838);
    // The refused call leaves the transaction open, and the test ends it itself.
    database->Rollback();
    EXPECT_EQ(log, "");
    EXPECT_EQ(TableNames(), std::set<std::string>{"PROPS"});
    EXPECT_EQ(Rows("PROPS").size(), 2u);
}

// ---- Repair --------------------------------------------------------------------------------------------------------

TEST_F(TableManageTest, RepairByCopyRebuildsAnIntactTableInPlaceOrIntoAnotherDatabase) {
    CreateProps(6);
    const Strings before = Rows("PROPS");
    std::string log;
    // False asks for the repair by copy, true for the one at the storage level. Without a database
    // the rebuilt table replaces the old one under its name.
    EXPECT_TRUE(Table("PROPS")->RepairTable(log, false, nullptr)) << log;
    EXPECT_EQ(TableNames(), std::set<std::string>{"PROPS"});
    EXPECT_EQ(Rows("PROPS"), before);

    // Freed by the fixture's owner in TearDown, like TDB.
    auto* other = new TACRDatabase(owner.get());
    other->SetDatabaseName("OTHER");
    other->SetDatabaseFileName(dir.Path() + "/other.adb");
    other->CreateDatabase();
    other->Open();
    EXPECT_TRUE(Table("PROPS")->RepairTable(log, false, other)) << log;
    EXPECT_EQ(log, "");
    EXPECT_EQ(Rows("PROPS", "OTHER"), before);
    // With a target database the copy goes there and the source table stays as it is.
    EXPECT_EQ(Rows("PROPS"), before);
}

// Into another database the copy commits there batch by batch (10,000 records each); a copy
// that fails in its second batch, after the first was committed, leaves no table and no
// open transaction there, and the old table whole.
TEST_F(TableManageTest, ARepairIntoAnotherDatabaseFailingInALaterBatchLeavesNothingBehind) {
    constexpr int kRows = 12000;
    TACRTable* props = CreateProps(0);
    props->Open();
    // One transaction covers the 12,000 inserts. The null in each record leaves the ID to the
    // autoincrement.
    database->StartTransaction();
    for (int i = 1; i <= kRows; ++i)
        props->AppendRecord({vcl::Variant(), vcl::Variant("name" + std::to_string(i)), vcl::Variant(i * 10)});
    database->Commit();
    props->Close();
    const Strings before = Rows("PROPS");
    ASSERT_EQ(before.size(), static_cast<std::size_t>(kRows));

    auto* other = new TACRDatabase(owner.get());
    other->SetDatabaseName("OTHER");
    other->SetDatabaseFileName(dir.Path() + "/other.adb");
    other->CreateDatabase();
    other->Open();
    TACRTable* source = Table("PROPS");
    double reached = 0;
    source->OnProgress = [&](vcl::TComponent*, double Progress, TACRTableOperation, bool&) {
        reached = Progress;
        // 90 percent of 12,000 is 10,800 records, past the first batch of 10,000 and inside the
        // second. The exception must not leave RepairTable: it ends in the log, and the call
        // answers false.
        if (Progress >= 90) throw vcl::Exception("stopped half-way");
    };
    std::string log;
    EXPECT_FALSE(source->RepairTable(log, false, other));
    EXPECT_GE(reached, 90.0);
    EXPECT_NE(log.find("stopped half-way"), std::string::npos) << log;
    // The second batch was still uncommitted when the copy failed, and its transaction must be
    // closed.
    EXPECT_FALSE(other->GetInTransaction());
    EXPECT_TRUE(tmgmttest::TableNames(*other->GetHandle()).empty()) << "the new table is dropped";
    EXPECT_EQ(Rows("PROPS"), before);

    // The same copy without the failure: every record, and the sequence after the last.
    source->OnProgress = nullptr;
    // Still holds the text of the failed run.
    log.clear();
    EXPECT_TRUE(source->RepairTable(log, false, other)) << log;
    EXPECT_FALSE(other->GetInTransaction());
    EXPECT_EQ(Rows("PROPS", "OTHER"), before);
    TACRTable* copy = Table("PROPS", "OTHER");
    copy->Open();
    copy->AppendRecord({vcl::Variant(), vcl::Variant("next"), vcl::Variant(0)});
    // The sequence in the new database goes on after the last copied key: 12,001.
    EXPECT_EQ(copy->FieldByName("ID")->AsInteger(), kRows + 1);
    copy->Close();
}

TEST_F(TableManageTest, ADamagedTableIsRepairedAtTheStorageLevelButNotByCopy) {
    // With the 200-character Pad field the 100 records take several pages, so there is a second
    // one to damage.
    CreateProps(100, "TDB", true);
    // Read before the damage; afterwards the table can no longer be read in full.
    const Strings before = Rows("PROPS");
    // The callback closes the database for the helper, and the test opens it again below. The
    // result is the number of records that go with the page, from which the expected row count is
    // worked out.
    const std::size_t lost = tmgmttest::DamageSecondRecordPage(*database->GetHandle(), dir.Path() + "/t.adb", "PROPS",
                                                               [&] { database->Close(); });
    ASSERT_GT(lost, 0u);
    database->Open();

    // The copy through the dataset stops at the damage: nothing is replaced.
    std::string log;
    EXPECT_FALSE(Table("PROPS")->RepairTable(log, false, nullptr));
    EXPECT_EQ(log.rfind("Error - repair table 'PROPS' failed. Cannot copy data due to error: \r\n", 0), 0u) << log;
    // The temporary copy is gone and the damaged table is still there, which the second repair
    // needs.
    EXPECT_EQ(TableNames(), std::set<std::string>{"PROPS"});

    std::string storageLog;
    // This repair succeeds although records are lost; the loss is told in the log, once for the
    // one damaged page.
    EXPECT_TRUE(Table("PROPS")->RepairTable(storageLog, true, nullptr));
    EXPECT_EQ(Occurrences(storageLog, "Cannot get records from first, table: PROPS\r\n"), 1u) << storageLog;
    EXPECT_EQ(TableNames(), std::set<std::string>{"PROPS"});
    const Strings after = Rows("PROPS");
    // Exactly the records of the damaged page are missing: if it held 30 of the 100, 70 are left.
    EXPECT_EQ(after.size(), before.size() - lost);
    // The surviving rows must be unchanged, so each has to match one of the rows read before the
    // damage.
    for (const std::string& row : after) EXPECT_NE(std::find(before.begin(), before.end(), row), before.end()) << row;
}

}  // namespace
