// The table component over real in-memory and disk tables: opening by name (missing name,
// missing table, unknown index), choosing the index by name and by field names, the index
// fields, key search (GotoKey, GotoNearest, FindKey, FindNearest, partial keys, exclusive
// keys), ranges (inclusive and exclusive ends, partial keys, the range in force kept apart
// from the range being edited), the master-detail link, Exists, and every listed "no
// cursor" code.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DateTime.h"
#include "LocalEngineTestSupport.h"
#include "TableTestSupport.h"
#include "TestSupport.h"
#include "VODMainDatabase.h"
#include "VODMainSession.h"
#include "VODMainTable.h"

using localtest::TableShape;
using tabletest::Column;
using tabletest::DatabaseErrorOf;
using tabletest::TVisibleTable;
using testsupport::NativeErrorOf;
using vcl::Variant;

namespace {

using Strings = std::vector<std::string>;

// The fixture keeps three tables in one in-memory session: NAV for index, key and range tests, and
// ACFT with ACFTDATA as a master-detail pair. The components under test reach them by the
// session's database name, so they share the data but each has its own position, key and range.
class TableTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory.DatabaseName = "MEMORY";
        // The session is connected before the tables are made, because tabletest::CreateTable and
        // AppendRows work through it.
        memory.SetConnected(true);
        // Navigation points, deliberately not in code order; "BOR" twice in two countries.
        TableShape nav;
        nav.Field("Code", aftString, 10).Field("Country", aftString, 2).Field("Type", aftInteger).Field("Name", aftString, 30);
        // Code alone cannot be a unique key, since "BOR" is stored twice. Code with Country can,
        // which gives the two "BOR" rows a fixed order: LF before XX.
        nav.Index("Code", {"Code"});
        nav.Index("CodeCountry", {"Code", "Country"}, true);
        tabletest::CreateTable(memory, "NAV", nav);
        tabletest::AppendRows(memory, "NAV",
                              {{"LFPG", "LF", "1", "PARIS CDG"},
                               {"EDDF", "ED", "1", "FRANKFURT"},
                               {"BOR", "LF", "3", "BORDEAUX VOR"},
                               {"KOK", "EB", "3", "KOKSY VOR"},
                               {"EGLL", "EG", "1", "HEATHROW"},
                               {"BOR", "XX", "4", "BOR NDB"},
                               {"MYPT", "ZZ", "0", "USER POINT"}});
        TableShape acft;
        acft.Field("Name", aftString, 20);
        acft.Index("Name", {"Name"}, true);
        tabletest::CreateTable(memory, "ACFT", acft);
        tabletest::AppendRows(memory, "ACFT", {{"PA28"}, {"SR22"}, {"C172"}});
        TableShape data;
        // Rows are given as text, but FL and TAS are integers, so FL sorts by number. C172 gets
        // three rows, PA28 two and SR22 none; the counts in the master-detail tests (3, 2, 0 and 5
        // in all) come from this.
        data.Field("Name", aftString, 20).Field("FL", aftInteger).Field("TAS", aftInteger);
        data.Index("Name", {"Name"});
        data.Index("NameFL", {"Name", "FL"}, true);
        tabletest::CreateTable(memory, "ACFTDATA", data);
        tabletest::AppendRows(memory, "ACFTDATA",
                              {{"PA28", "50", "120"}, {"C172", "30", "105"}, {"PA28", "30", "115"},
                               {"C172", "50", "110"}, {"C172", "70", "112"}});
    }

    // The components are freed before the tables they may still have open are dropped. The ACFT
    // pair is dropped even for tests that used only NAV, because SetUp creates all three each
    // time.
    void TearDown() override {
        sources.clear();
        tables.clear();
        for (const char* name : {"NAV", "ACFT", "ACFTDATA"}) tabletest::DropTable(memory, name);
    }

    // A table component "NavTable" (or Name) on the in-memory table TableName, closed.
    TVisibleTable* NewTable(const std::string& TableName = "NAV", const std::string& Name = "NavTable") {
        // The component has no VCL owner, so the vector owns it. The raw pointer handed out stays
        // valid until TearDown clears the vector, even when later calls make the vector grow.
        tables.push_back(std::make_unique<TVisibleTable>(nullptr));
        TVisibleTable* table = tables.back().get();
        // The name matters to the tests: database errors are expected to begin with it, as in
        // "NavTable: Field index out of range".
        table->SetName(Name);
        table->SetDatabaseName("MEMORY");
        table->SetTableName(TableName);
        return table;
    }

    // The index is chosen while the table is still closed, so the first record after Open is
    // already the first in index order: with the default index that is a "BOR" row.
    TVisibleTable* OpenNav(const std::string& IndexName = "Code") {
        TVisibleTable* table = NewTable();
        table->SetIndexName(IndexName);
        table->Open();
        return table;
    }

    // The fixture owns the source, as it does the tables. Handing the detail a source of its own
    // making would leave nothing to free it.
    vcl::TDataSource* NewSource(vcl::TDataSet* DataSet) {
        sources.push_back(std::make_unique<vcl::TDataSource>(nullptr));
        sources.back()->SetDataSet(DataSet);
        return sources.back().get();
    }

    std::string Code(TACRTable& Table) { return Table.FieldByName("Code")->AsString(); }

    // Members are destroyed in reverse order of declaration, so this guard outlives the session
    // and the components declared after it.
    localtest::TemporaryDatabasesGuard temporaryDatabases;
    TACRLocalSession memory;
    // Tables are freed before their data sources (a detail leaves its master's source).
    std::vector<std::unique_ptr<vcl::TDataSource>> sources;
    std::vector<std::unique_ptr<TVisibleTable>> tables;
};

// ---- Opening ----

TEST_F(TableTest, OpeningByIndexNameShowsTheRecordsInIndexOrder) {
    TVisibleTable* table = OpenNav("CodeCountry");
    EXPECT_EQ(Column(*table, "Code"), (Strings{"BOR", "BOR", "EDDF", "EGLL", "KOK", "LFPG", "MYPT"}));
    // The countries show the effect of the second index field: the codes alone could not tell in
    // which order the two "BOR" rows came.
    EXPECT_EQ(Column(*table, "Country"), (Strings{"LF", "XX", "ED", "EG", "EB", "LF", "ZZ"}));
    EXPECT_EQ(table->RecordCount(), 7);
    EXPECT_EQ(table->GetIndexName(), "CodeCountry");
    EXPECT_EQ(table->GetIndexFieldNames(), "");
}

TEST_F(TableTest, OpeningRefusesAMissingNameAMissingTableAndAnUnknownIndex) {
    TVisibleTable* unnamed = NewTable("");
    EXPECT_EQ(DatabaseErrorOf([&] { unnamed->Open(); }), "NavTable: Missing TableName property");
    EXPECT_FALSE(unnamed->Active());
    EXPECT_EQ(unnamed->GetDBFlags(), 0u);

    TVisibleTable* unknownIndex = NewTable();
    unknownIndex->SetIndexName("Nope");
    std::string message;
    // NativeErrorOf returns the engine's code and also fills in the message, so the number is
    // compared exactly while the text is only searched for the name.
    EXPECT_EQ(NativeErrorOf([&] { unknownIndex->Open(); }, &message), 10325);
    EXPECT_NE(message.find("Cannot find index Nope"), std::string::npos) << message;
    EXPECT_FALSE(unknownIndex->Active());
    EXPECT_EQ(unknownIndex->GetCursor(), nullptr);

    // The directory is declared before the database and the table, so it is destroyed after both,
    // when neither uses the file any longer.
    localtest::TempDir dir;
    TACRDatabase database(nullptr);
    database.SetDatabaseName("NAVDB");
    database.SetDatabaseFileName(dir.Path() + "/nav.adb");
    database.CreateDatabase();
    TACRTable onDisk(nullptr);
    onDisk.SetDatabaseName("NAVDB");
    onDisk.SetTableName("Nav2000");
    // The disk engine reports the missing table itself (10797, naming table and database).
    EXPECT_EQ(NativeErrorOf([&] { onDisk.Open(); }, &message), 10797);
    EXPECT_NE(message.find("Nav2000"), std::string::npos) << message;
    EXPECT_FALSE(onDisk.Active());
    database.Close();
}

TEST_F(TableTest, IndexFieldNamesChooseTheIndexOverThoseFieldsBeforeAndAfterOpening) {
    // An index can be chosen by name or by its fields, and setting one clears the other. Here the
    // fields are given before opening, so the index name stays empty; the last lines of the test
    // go the opposite way.
    TVisibleTable* table = NewTable();
    table->SetIndexFieldNames("Code;Country");
    table->Open();
    EXPECT_EQ(table->GetIndexName(), "");
    EXPECT_EQ(table->GetIndexFieldNames(), "Code;Country");
    ASSERT_EQ(table->IndexFieldCount(), 2);
    EXPECT_EQ(table->IndexFields(0)->FieldName(), "Code");
    EXPECT_EQ(table->IndexFields(1)->FieldName(), "Country");
    EXPECT_EQ(Column(*table, "Country"), (Strings{"LF", "XX", "ED", "EG", "EB", "LF", "ZZ"}));

    // Two index fields make 0 and 1 the valid positions, so 2 is the first one out of range.
    EXPECT_EQ(DatabaseErrorOf([&] { table->IndexFields(2); }), "NavTable: Field index out of range");
    // Name is a field of the table, but no index is built over it. The refusal must leave the
    // earlier choice in force, which the next line checks.
    EXPECT_EQ(DatabaseErrorOf([&] { table->SetIndexFieldNames("Name"); }), "NavTable: No index for fields 'Name'");
    EXPECT_EQ(table->GetIndexFieldNames(), "Code;Country");

    table->SetIndexName("Code");
    EXPECT_EQ(table->GetIndexFieldNames(), "");
    EXPECT_EQ(table->IndexFieldCount(), 1);
}

TEST_F(TableTest, SwitchingTheIndexReordersDropsTheRangeAndRefusesAnUnknownIndexWithoutChange) {
    TVisibleTable* table = OpenNav("Code");
    // Bounds are compared as strings: "EDDF" and "EGLL" are greater than "E" and less than "F",
    // while "BOR" and "KOK" fall outside, so two of the seven records remain.
    table->SetRange({Variant("E")}, {Variant("F")});
    ASSERT_EQ(table->RecordCount(), 2);

    // The same name again changes nothing: the range stays.
    table->SetIndexName("Code");
    EXPECT_EQ(table->RecordCount(), 2);

    // A range is made of keys of one index, so a real change of index drops it and all seven
    // records are visible again.
    table->SetIndexName("CodeCountry");
    EXPECT_EQ(table->RecordCount(), 7);
    EXPECT_EQ(Column(*table, "Country"), (Strings{"LF", "XX", "ED", "EG", "EB", "LF", "ZZ"}));

    // Moving off the first record gives the failed switch something to lose: a table that had
    // reopened or reordered itself would no longer stand on "KOK".
    table->FindKey({Variant("KOK")});
    EXPECT_EQ(NativeErrorOf([&] { table->SetIndexName("Nope"); }), 10325);
    EXPECT_EQ(table->GetIndexName(), "CodeCountry");
    EXPECT_EQ(table->IndexFieldCount(), 2);
    // The position is checked before Column walks the records again, as that walk moves the
    // cursor.
    EXPECT_EQ(Code(*table), "KOK");
    EXPECT_EQ(Column(*table, "Country"), (Strings{"LF", "XX", "ED", "EG", "EB", "LF", "ZZ"}));
}

TEST_F(TableTest, IndexNamesAndTableNamesAreReadWithoutOpeningTheTable) {
    TVisibleTable* table = NewTable();
    vcl::TStringList names;
    // The table is never opened here. The two checks after the names make sure that reading them
    // left neither an open table nor database flags behind.
    table->GetIndexNames(&names);
    EXPECT_EQ(names.Count(), 2);
    EXPECT_GE(names.IndexOf("Code"), 0);
    EXPECT_GE(names.IndexOf("CodeCountry"), 0);
    EXPECT_FALSE(table->Active());
    EXPECT_EQ(table->GetDBFlags(), 0u);

    vcl::TStringList tableNames;
    table->GetTableNames(&tableNames);
    for (const char* name : {"NAV", "ACFT", "ACFTDATA"}) EXPECT_GE(tableNames.IndexOf(name), 0) << name;
}

TEST_F(TableTest, ExistsAnswersWithoutKeepingTheDatabase) {
    localtest::TempDir dir;
    TACRDatabase database(nullptr);
    database.SetDatabaseName("NAVDB");
    database.SetDatabaseFileName(dir.Path() + "/nav.adb");
    // With the connection not kept, the database should disconnect once nobody uses it. That makes
    // GetConnected a direct test of whether Exists let go of it.
    database.SetKeepConnection(false);
    database.CreateDatabase();
    {
        // The table is made through a separate session in its own scope, disconnected before the
        // component first touches the file.
        TACRLocalSession disk;
        disk.DatabaseName = "NAVDB";
        disk.Database.DatabaseFileName = dir.Path() + "/nav.adb";
        disk.SetConnected(true);
        TableShape shape;
        shape.Field("Code", aftString, 10);
        tabletest::CreateTable(disk, "Nav2000", shape);
        disk.SetConnected(false);
    }
    TACRTable table(nullptr);
    table.SetDatabaseName("NAVDB");
    struct Case {
        std::string name;
        bool exists;
    };
    for (const Case& c : {Case{"Nav2000", true}, Case{"Awy2000", false}, Case{"", false}}) {
        // One component is reused for all the cases, so an answer remembered from the previous
        // table name would show up as a wrong result.
        table.SetTableName(c.name);
        EXPECT_EQ(table.Exists(), c.exists) << c.name;
        EXPECT_FALSE(database.GetConnected()) << c.name;
        EXPECT_EQ(table.GetDBFlags(), 0u);
    }
    table.SetTableName("Nav2000");
    // Exists must also answer while the table itself is open. Closing it afterwards removes the
    // last user, and the database disconnects.
    table.Open();
    EXPECT_TRUE(table.Exists());
    table.Close();
    EXPECT_FALSE(database.GetConnected());
}

// ---- Key search ----

TEST_F(TableTest, GotoNearestStandsOnTheKeyTheNextGreaterOrTheLastRecord) {
    // The two-field index lets the search use a leading part of the key. "EF" sorts after "EDDF"
    // and before "EGLL", so it lands on "EGLL"; "ZZZ" has no greater key, so the search falls back
    // to the last record, "MYPT".
    TVisibleTable* table = OpenNav("CodeCountry");
    struct Case {
        std::string key;
        bool exclusive;
        std::string code;
        std::string country;
    };
    const Case cases[] = {
        {"EGLL", false, "EGLL", "EG"},  // exact
        {"EF", false, "EGLL", "EG"},    // between two codes
        {"A", false, "BOR", "LF"},      // before all
        {"ZZZ", false, "MYPT", "ZZ"},   // after all: the last record
        {"BOR", false, "BOR", "LF"},    // the first of equal leading keys
        {"KOK", true, "LFPG", "LF"},    // exclusive: strictly greater
    };
    for (const Case& c : cases) {
        // Each case starts from the first record, so a search that failed to move would be seen in
        // all cases but those that expect "BOR".
        table->First();
        // The order is fixed: SetKey clears the key buffer and enters the state in which the key
        // can be written, then come the value, the field count and the exclusive flag, and
        // GotoNearest returns to browsing.
        table->SetKey();
        table->FieldByName("Code")->SetAsString(c.key);
        // With one field counted, Country takes no part in the comparison. The exclusive "KOK"
        // search therefore skips the KOK/EB row as a whole and stops at "LFPG".
        table->SetKeyFieldCount(1);
        table->SetKeyExclusive(c.exclusive);
        table->GotoNearest();
        EXPECT_EQ(table->State(), vcl::dsBrowse);
        EXPECT_EQ(Code(*table), c.code) << c.key;
        EXPECT_EQ(table->FieldByName("Country")->AsString(), c.country) << c.key;
    }
    // FindNearest does the same in one call and takes the field count from the number of values.
    // "EDDG" is just past "EDDF", so "EGLL" is next.
    table->FindNearest({Variant("EDDG")});
    EXPECT_EQ(Code(*table), "EGLL");
}

TEST_F(TableTest, GotoKeyThatFindsNothingKeepsTheRecordAfterBeforeScrollOnly) {
    TVisibleTable* table = OpenNav("Code");
    int before = 0, after = 0;
    // The handlers are attached after opening, so the counters see the key searches and nothing
    // from the opening itself.
    table->BeforeScroll = [&](vcl::TDataSet*) { ++before; };
    table->AfterScroll = [&](vcl::TDataSet*) { ++after; };
    ASSERT_TRUE(table->FindKey({Variant("EDDF")}));
    EXPECT_EQ(Code(*table), "EDDF");
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);

    table->SetKey();
    table->FieldByName("Code")->SetAsString("NOPE");
    EXPECT_FALSE(table->GotoKey());
    // BeforeScroll fires before the outcome is known, so it counts the failed search too.
    // AfterScroll reports an actual move and stays at 1.
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(Code(*table), "EDDF");
    // Stepping on proves that the cursor itself is still at "EDDF", not merely the field values
    // shown: the next record is "EGLL".
    table->Next();
    EXPECT_EQ(Code(*table), "EGLL");
}

TEST_F(TableTest, PartialKeysSearchTheLeadingFieldsOnlyWhenTheFieldCountSaysSo) {
    TVisibleTable* table = OpenNav("CodeCountry");
    // FindKey with one value: the key field count is 1.
    ASSERT_TRUE(table->FindKey({Variant("KOK")}));
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "KOKSY VOR");
    // Two values search both fields, which picks the second "BOR" row. One value could not tell it
    // from BOR/LF.
    ASSERT_TRUE(table->FindKey({Variant("BOR"), Variant("XX")}));
    EXPECT_EQ(table->FieldByName("Name")->AsString(), "BOR NDB");

    // SetKey with only Code assigned searches all index fields (count 0): Country is null.
    table->First();
    table->SetKey();
    table->FieldByName("Code")->SetAsString("KOK");
    EXPECT_FALSE(table->GotoKey());
    EXPECT_EQ(Code(*table), "BOR");
    // EditKey keeps the key; a field count of 1 finds it.
    table->EditKey();
    EXPECT_EQ(table->FieldByName("Code")->AsString(), "KOK");
    table->SetKeyFieldCount(1);
    EXPECT_TRUE(table->GotoKey());
    EXPECT_EQ(Code(*table), "KOK");
    // SetKey clears it.
    table->SetKey();
    EXPECT_TRUE(table->FieldByName("Code")->IsNull());
    EXPECT_EQ(table->GetKeyFieldCount(), 0);
    // Post leaves the key-editing state without searching, and no record is written.
    table->Post();
    EXPECT_EQ(table->State(), vcl::dsBrowse);
}

TEST_F(TableTest, TheKeyIsEditableOnlyInTheSetKeyStateAndOnlyInIndexFields) {
    TVisibleTable* table = OpenNav("Code");
    // The table is open here, so the refusal is about the state. On a closed table the same calls
    // raise engine codes instead, as the test of key operations without a cursor lists.
    EXPECT_EQ(DatabaseErrorOf([&] { table->GetKeyExclusive(); }), "NavTable: Dataset not in edit or insert mode");
    EXPECT_EQ(DatabaseErrorOf([&] { table->SetKeyFieldCount(1); }), "NavTable: Dataset not in edit or insert mode");
    table->SetKey();
    // While the key is edited, assigning to a field writes to the key buffer. Name is not part of
    // the index "Code", so it has no place in the key and is refused with 20019.
    EXPECT_EQ(NativeErrorOf([&] { table->FieldByName("Name")->SetAsString("X"); }), 20019);
    table->Post();
    table->SetIndexName("");
    EXPECT_EQ(DatabaseErrorOf([&] { table->FindKey({Variant("EDDF")}); }), "NavTable: No index currently active");
}

TEST_F(TableTest, KeyOperationsWithoutACursorRaiseTheirOwnCodes) {
    TVisibleTable* table = NewTable();
    vcl::TStringList a, b, c;
    struct Case {
        const char* name;
        std::int32_t code;
        std::function<void()> run;
    };
    // The component is named but never opened, so each call fails for want of a cursor. SetKey,
    // EditKey and SetRangeStart share 10286; the other calls have a code apiece, which tells
    // callers which operation was tried.
    const Case cases[] = {
        {"SetKey", 10286, [&] { table->SetKey(); }},
        {"EditKey", 10286, [&] { table->EditKey(); }},
        {"SetRangeStart", 10286, [&] { table->SetRangeStart(); }},
        {"GetKeyExclusive", 10282, [&] { table->GetKeyExclusive(); }},
        {"SetKeyExclusive", 10283, [&] { table->SetKeyExclusive(true); }},
        {"GetKeyFieldCount", 10284, [&] { table->GetKeyFieldCount(); }},
        {"SetKeyFieldCount", 10285, [&] { table->SetKeyFieldCount(1); }},
        {"GotoKey", 10290, [&] { table->GotoKey(); }},
        {"GotoNearest", 10291, [&] { table->GotoNearest(); }},
        {"FindIndex", 11382, [&] { table->FindIndex(a, b, c); }},
        {"FindOrCreateIndex", 11391, [&] { table->FindOrCreateIndex(a, b, c); }},
        {"ApplyDistinct", 11392, [&] { table->ApplyDistinct(a, b, c); }},
        {"LastAutoincValue", 11997, [&] { table->LastAutoincValue(0); }},
    };
    for (const Case& c : cases) EXPECT_EQ(NativeErrorOf(c.run), c.code) << c.name;
}

// ---- Ranges ----

TEST_F(TableTest, RangesAdmitTheKeysBetweenTheirEnds) {
    TVisibleTable* table = OpenNav("CodeCountry");
    // One value on a two-field index bounds the leading field only. Both "BOR" rows are admitted
    // along with "EDDF" and "EGLL", four in all.
    table->SetRange({Variant("BOR")}, {Variant("EGLL")});
    EXPECT_EQ(Column(*table, "Code"), (Strings{"BOR", "BOR", "EDDF", "EGLL"}));
    EXPECT_EQ(table->RecordCount(), 4);

    // Exclusive ends leave their own keys out.
    table->SetRangeStart();
    table->FieldByName("Code")->SetAsString("BOR");
    // Without a count of 1 the unassigned Country would take part as null. With it, the exclusive
    // start leaves out both "BOR" rows, whatever their country.
    table->SetKeyFieldCount(1);
    table->SetKeyExclusive(true);
    table->SetRangeEnd();
    table->FieldByName("Code")->SetAsString("EGLL");
    table->SetKeyFieldCount(1);
    table->SetKeyExclusive(true);
    table->ApplyRange();
    EXPECT_EQ(Column(*table, "Code"), (Strings{"EDDF"}));

    // Both fields at the start, one at the end.
    table->SetRange({Variant("BOR"), Variant("XX")}, {Variant("KOK")});
    EXPECT_EQ(Column(*table, "Name"), (Strings{"BOR NDB", "FRANKFURT", "HEATHROW", "KOKSY VOR"}));

    // A key search looks only among the records of the range.
    EXPECT_FALSE(table->FindKey({Variant("MYPT")}));
    EXPECT_TRUE(table->FindKey({Variant("EGLL")}));

    table->CancelRange();
    EXPECT_EQ(table->RecordCount(), 7);
    EXPECT_TRUE(table->FindKey({Variant("MYPT")}));
}

TEST_F(TableTest, ApplyingTheSameRangeAgainKeepsTheRecord) {
    TVisibleTable* table = OpenNav("Code");
    // "LFPG" is longer than the bound "L" and so sorts after it, which makes "KOK" the last record
    // of the range.
    table->SetRange({Variant("B")}, {Variant("L")});
    EXPECT_EQ(Code(*table), "BOR");
    // The cursor is moved away from the first record, since a range applied anew would jump back
    // to "BOR" and give itself away.
    table->Last();
    EXPECT_EQ(Code(*table), "KOK");
    table->ApplyRange();
    EXPECT_EQ(Code(*table), "KOK");
    // A different range moves to its first record.
    table->SetRange({Variant("C")}, {Variant("L")});
    EXPECT_EQ(Code(*table), "EDDF");
}

TEST_F(TableTest, EditingTheNextRangeLeavesTheRangeInForceUntilApplied) {
    TVisibleTable* table = OpenNav("Code");
    table->SetRange({Variant("E")}, {Variant("F")});
    ASSERT_EQ(Column(*table, "Code"), (Strings{"EDDF", "EGLL"}));

    table->SetRangeStart();
    table->FieldByName("Code")->SetAsString("A");
    table->SetRangeEnd();
    table->FieldByName("Code")->SetAsString("Z");
    // Post stores both edited ends in their buffers but does not apply them. The records shown
    // still follow the range from "E" to "F".
    table->Post();
    // Refresh makes the cursor read its visible records anew.
    table->Refresh();
    EXPECT_EQ(Column(*table, "Code"), (Strings{"EDDF", "EGLL"}));
    EXPECT_EQ(table->RecordCount(), 2);

    // EditRangeStart keeps the edited start; Cancel puts back what the buffer held.
    table->EditRangeStart();
    EXPECT_EQ(table->FieldByName("Code")->AsString(), "A");
    table->FieldByName("Code")->SetAsString("M");
    // Cancel discards "M" and restores the start as it was when this edit began, so the posted "A"
    // survives.
    table->Cancel();
    EXPECT_EQ(table->State(), vcl::dsBrowse);
    table->EditRangeStart();
    EXPECT_EQ(table->FieldByName("Code")->AsString(), "A");
    table->Post();

    // The pending ends "A" and "Z" now come into force and take in all seven codes.
    table->ApplyRange();
    EXPECT_EQ(table->RecordCount(), 7);
}

// ---- Master-detail ----

class MasterDetailTest : public TableTest {
protected:
    // The link is complete before either table opens, and the master opens first, so the detail
    // finds a current master record at once. The master's index puts "C172" first, then "PA28" and
    // "SR22".
    void SetUp() override {
        TableTest::SetUp();
        master = NewTable("ACFT", "Aircrafts");
        master->SetIndexName("Name");
        detail = NewTable("ACFTDATA", "Acftdata");
        // The linked field must lead the detail's index, because the link shows the detail rows as
        // a range of that index. FL then orders the rows of one aircraft.
        detail->SetIndexName("NameFL");
        detail->SetMasterSource(NewSource(master));
        detail->SetMasterFields("Name");
        master->Open();
        detail->Open();
    }

    // The walk starts at the first record and leaves the detail at its end, so a test that cares
    // about the detail's position has to check it before calling this.
    Strings DetailRows() {
        Strings rows;
        for (detail->First(); !detail->Eof(); detail->Next())
            rows.push_back(detail->FieldByName("Name")->AsString() + "/" + detail->FieldByName("FL")->AsString());
        return rows;
    }

    // Both pointers refer to components owned by the base fixture's vector, so its TearDown frees
    // them.
    TVisibleTable* master = nullptr;
    TVisibleTable* detail = nullptr;
};

TEST_F(MasterDetailTest, TheDetailFollowsTheMastersRecord) {
    ASSERT_EQ(master->FieldByName("Name")->AsString(), "C172");
    EXPECT_EQ(DetailRows(), (Strings{"C172/30", "C172/50", "C172/70"}));
    EXPECT_EQ(detail->RecordCount(), 3);

    // The detail is put on its last row, FL 70, before the master moves. Finding it at FL 30
    // afterwards shows that it was repositioned.
    detail->Last();
    master->Next();
    ASSERT_EQ(master->FieldByName("Name")->AsString(), "PA28");
    // The detail moved to its first record of the new master.
    EXPECT_EQ(detail->FieldByName("FL")->AsInteger(), 30);
    EXPECT_EQ(DetailRows(), (Strings{"PA28/30", "PA28/50"}));

    // "SR22" has no rows in ACFTDATA, so the linked detail must be empty rather than keep the rows
    // of "PA28".
    master->Next();
    ASSERT_EQ(master->FieldByName("Name")->AsString(), "SR22");
    EXPECT_TRUE(detail->IsEmpty());
    EXPECT_EQ(detail->RecordCount(), 0);

    master->First();
    EXPECT_EQ(DetailRows(), (Strings{"C172/30", "C172/50", "C172/70"}));
}

TEST_F(MasterDetailTest, ClosingTheMasterShowsAllDetailRecordsAndReopeningLinksAgain) {
    // With no open master there is no key to restrict by, so the detail shows all 3 + 2 rows. On
    // reopening, the master stands on "C172" again and the three rows return.
    master->Close();
    EXPECT_EQ(detail->RecordCount(), 5);
    EXPECT_EQ(DetailRows(), (Strings{"C172/30", "C172/50", "C172/70", "PA28/30", "PA28/50"}));
    master->Open();
    EXPECT_EQ(DetailRows(), (Strings{"C172/30", "C172/50", "C172/70"}));
}

TEST_F(MasterDetailTest, AnIndexChangeOnTheDetailKeepsTheMasterRange) {
    master->Next();
    // A range set by hand is lost when the index changes, but the one that comes from the master
    // has to be rebuilt on the new index. Losing it would show five records instead of two.
    detail->SetIndexName("Name");
    EXPECT_EQ(detail->RecordCount(), 2);
    for (const std::string& name : Column(*detail, "Name")) EXPECT_EQ(name, "PA28");
}

TEST_F(MasterDetailTest, ANewDetailRecordStartsWithTheMastersKey) {
    master->Next();
    ASSERT_EQ(master->FieldByName("Name")->AsString(), "PA28");
    // Append copies the linked field from the master's current record. FL is in the index but not
    // among the master fields, so it starts as null.
    detail->Append();
    EXPECT_EQ(detail->FieldByName("Name")->AsString(), "PA28");
    EXPECT_TRUE(detail->FieldByName("FL")->IsNull());
    // PA28 has rows for 30 and 50 only, so 70 makes a new Name and FL pair and the row is
    // accepted.
    detail->FieldByName("FL")->SetAsInteger(70);
    detail->FieldByName("TAS")->SetAsInteger(125);
    detail->Post();
    EXPECT_EQ(DetailRows(), (Strings{"PA28/30", "PA28/50", "PA28/70"}));
    // Returning to "C172" checks that the new row joined PA28's rows alone.
    master->Prior();
    EXPECT_EQ(DetailRows(), (Strings{"C172/30", "C172/50", "C172/70"}));
}

TEST_F(MasterDetailTest, CircularLinksAreRefused) {
    // The detail already depends on the master, so this source would close a loop of two tables.
    // The second attempt is the shortest loop, a table linked to itself. In both cases the refused
    // source must not be stored.
    vcl::TDataSource* detailSource = NewSource(detail);
    EXPECT_EQ(DatabaseErrorOf([&] { master->SetMasterSource(detailSource); }),
              "Aircrafts: Circular datalinks are not allowed");
    EXPECT_EQ(master->MasterSource(), nullptr);
    vcl::TDataSource* own = NewSource(master);
    EXPECT_EQ(DatabaseErrorOf([&] { master->SetMasterSource(own); }), "Aircrafts: Circular datalinks are not allowed");
    EXPECT_EQ(master->MasterSource(), nullptr);
}

}  // namespace

// ---- End to end: a navigation database built through the components ----

namespace {

// The serial day number of 2026-12-16 (days since 1899-12-30), from Python's
// datetime.date arithmetic.
constexpr double kSerial20261216 = 46372;

// This fixture works on a database file and, unlike TableTest, builds its tables through the
// component's own field and index definitions. The tests never open the database themselves; they
// leave that to the tables.
class NavigationDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        database = std::make_unique<TACRDatabase>(nullptr);
        database->SetDatabaseName("NAVDATA");
        database->SetDatabaseFileName(dir.Path() + "/navdata.adb");
        database->CreateDatabase();
    }
    // Teardown runs from user to used: the tables go first, then the data source linking them,
    // then the database. The directory, declared first, is removed last of all.
    void TearDown() override {
        tables.clear();
        source.reset();
        database.reset();
    }

    // Each call makes a new component, even for a table name used before, so the test can read
    // data back with no state left from the writer.
    TACRTable* Table(const std::string& TableName) {
        tables.push_back(std::make_unique<TACRTable>(nullptr));
        TACRTable* table = tables.back().get();
        table->SetName(TableName + "Table");
        table->SetDatabaseName("NAVDATA");
        table->SetTableName(TableName);
        return table;
    }

    localtest::TempDir dir;
    std::unique_ptr<TACRDatabase> database;
    std::unique_ptr<vcl::TDataSource> source;
    std::vector<std::unique_ptr<TACRTable>> tables;
};

TEST_F(NavigationDatabaseTest, PointsAircraftDatesAndBlobsRoundTripThroughTheComponents) {
    // Navigation points with an index on "Code", a date and a BLOB.
    TACRTable* nav = Table("Nav2000");
    nav->FieldDefs().Add("Code", vcl::ftString, 10);
    nav->FieldDefs().Add("Country", vcl::ftString, 2);
    nav->FieldDefs().Add("Type", vcl::ftInteger);
    nav->FieldDefs().Add("Name", vcl::ftString, 30);
    nav->FieldDefs().Add("Updated", vcl::ftDate);
    nav->FieldDefs().Add("Chart", vcl::ftBlob);
    nav->IndexDefs().Add("Code", "Code", {});
    // CreateTable builds the table from the definitions added so far, so fields and indexes have
    // to be defined before it.
    nav->CreateTable();
    nav->SetIndexName("Code");
    nav->Open();
    struct Point {
        const char* code;
        const char* country;
        int type;
        const char* name;
    };
    const Point points[] = {{"LFPG", "LF", 1, "PARIS CDG"}, {"HOME", "", 0, "MY FIELD"},   {"KOK", "EB", 3, "KOKSY"},
                            {"EDDF", "ED", 1, "FRANKFURT"}, {"WPT1", "", 0, "MY WAYPOINT"}, {"BOR", "LF", 3, "BORDEAUX"}};
    for (const Point& p : points) {
        nav->Append();
        nav->FieldByName("Code")->SetAsString(p.code);
        nav->FieldByName("Country")->SetAsString(p.country);
        nav->FieldByName("Type")->SetAsInteger(p.type);
        nav->FieldByName("Name")->SetAsString(p.name);
        nav->Post();
    }
    // A binary BLOB with zero bytes in it and a date on one point.
    std::string chart(3000, '\0');
    // Since 37 is odd, i * 37 modulo 256 passes through all 256 byte values before repeating. The
    // very first byte is zero, so anything treating the BLOB as a zero-terminated string would
    // lose it all; twelve of the 3000 bytes are zero.
    for (std::size_t i = 0; i < chart.size(); ++i) chart[i] = static_cast<char>((i * 37) % 256);
    // Edit changes the current record, which after the loop is the last one appended, "BOR". The
    // search moves to the point that is to get the date and the BLOB.
    ASSERT_TRUE(nav->FindKey({Variant("KOK")}));
    nav->Edit();
    nav->FieldByName("Updated")->SetAsDateTime(vcl::EncodeDate(2026, 12, 16));
    nav->FieldByName("Chart")->SetAsString(chart);
    nav->Post();
    // The writer is closed before the check, so the values compared below come from the stored
    // table and not from its buffers.
    nav->Close();

    // Read back through a fresh component, by index.
    TACRTable* reader = Table("Nav2000");
    reader->SetIndexName("Code");
    reader->Open();
    EXPECT_EQ(Column(*reader, "Code"), (Strings{"BOR", "EDDF", "HOME", "KOK", "LFPG", "WPT1"}));
    // Two of the six points have type 0. RecordCount follows the filter, going from 6 to 2 and
    // back, and the filtered rows keep index order.
    reader->SetFilter("Type = 0");
    reader->SetFiltered(true);
    EXPECT_EQ(reader->RecordCount(), 2);
    EXPECT_EQ(Column(*reader, "Code"), (Strings{"HOME", "WPT1"}));
    reader->SetFiltered(false);
    EXPECT_EQ(reader->RecordCount(), 6);
    ASSERT_TRUE(reader->FindKey({Variant("KOK")}));
    EXPECT_EQ(reader->FieldByName("Name")->AsString(), "KOKSY");
    EXPECT_DOUBLE_EQ(reader->FieldByName("Updated")->AsDateTime(), kSerial20261216);
    EXPECT_EQ(reader->FieldByName("Chart")->AsString(), chart);
    reader->SetKey();
    // The index has a single field, so no field count is needed. No code begins with "F"; the next
    // one after "EDDF" is "HOME".
    reader->FieldByName("Code")->SetAsString("F");
    reader->GotoNearest();
    EXPECT_EQ(reader->FieldByName("Code")->AsString(), "HOME");
    reader->Close();

    // An aircraft and its performance rows, linked by "Name".
    TACRTable* aircraft = Table("Aircrafts");
    aircraft->FieldDefs().Add("Name", vcl::ftString, 20);
    aircraft->IndexDefs().Add("Name", "Name", {vcl::ixPrimary});
    aircraft->CreateTable();
    TACRTable* perf = Table("Acftdata");
    perf->FieldDefs().Add("Name", vcl::ftString, 20);
    perf->FieldDefs().Add("FL", vcl::ftInteger);
    perf->FieldDefs().Add("TAS", vcl::ftInteger);
    // The index called "Name" covers Name and FL here. Linking through Name alone still works, as
    // it is the leading field, and FL keeps the rows of an aircraft apart.
    perf->IndexDefs().Add("Name", "Name;FL", {vcl::ixUnique});
    perf->CreateTable();
    aircraft->SetIndexName("Name");
    aircraft->Open();
    for (const char* name : {"PA28", "C172"}) aircraft->AppendRecord({Variant(name)});
    source = std::make_unique<vcl::TDataSource>(nullptr);
    source->SetDataSet(aircraft);
    perf->SetIndexName("Name");
    perf->SetMasterSource(source.get());
    perf->SetMasterFields("Name");
    perf->Open();
    for (const char* name : {"C172", "PA28"}) {
        // The master must stand on the right aircraft before rows are added, because the loop
        // below never sets Name: Append takes it from the master.
        ASSERT_TRUE(aircraft->FindKey({Variant(name)}));
        for (int fl : {30, 50}) {
            perf->Append();
            perf->FieldByName("FL")->SetAsInteger(fl);
            // The speeds differ by aircraft, so rows under the wrong master would be noticed: C172
            // gets 30 + 70 = 100 and 50 + 70 = 120, PA28 gets 110 and 130.
            perf->FieldByName("TAS")->SetAsInteger(fl + (name[0] == 'C' ? 70 : 80));
            perf->Post();
        }
    }
    // The loop ended on "PA28", so going back to "C172" makes the detail follow the master once
    // more before its rows are compared.
    ASSERT_TRUE(aircraft->FindKey({Variant("C172")}));
    EXPECT_EQ(Column(*perf, "TAS"), (Strings{"100", "120"}));
    // Closing the master lifts the restriction on disk tables as well, so all four performance
    // rows appear, ordered by name.
    aircraft->Close();
    EXPECT_EQ(Column(*perf, "Name"), (Strings{"C172", "C172", "PA28", "PA28"}));
    perf->Close();
}

}  // namespace
