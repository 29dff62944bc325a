// Database maintenance through the database component, on disk databases that the tests
// build with the table components: a three-table "fleet" (pilots with a name index, flights
// referring to pilots by a foreign key, notes with memos). Compacting, repairing (by copy
// and from the data pages, on an intact file and on one whose record page the test
// overwrites), changing page size and encryption, and copying; the progress figures, the
// refusals with their codes, aborts, and that the database's file is replaced only when the
// new one is complete, is never lost, and is kept as "<file>.old" when a repair lost data.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Files.h"
#include "LocalEngineTestSupport.h"
#include "TestSupport.h"
#include "TmgmtTestSupport.h"
#include "VODMainDatabase.h"
#include "VODMainDefs.h"
#include "VODMainTable.h"

using testsupport::Raised;
using Strings = std::vector<std::string>;

namespace {

// Each char becomes one char16_t unit with no decoding, so the result is right for ASCII input
// alone. The multibyte characters of a UTF-8 name would come out as separate wrong units, which is
// why the tests widen just the folder path and write accented names as u"" literals.
std::u16string Widen(const std::string& Ascii) { return std::u16string(Ascii.begin(), Ascii.end()); }

// A file that cannot be opened gives an empty string, not an error, so two unreadable files
// compare as equal. The tests that compare bytes therefore also check the folder listing or the
// file's contents.
std::string FileBytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Tables find their database by its name and not by a pointer, so one test can have several
// database components on the same file under different names, such as FLEET and AFTER, and choose
// between them when it makes a table.
class MaintenanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.Path() + "/fleet.adb";
        database = NewDatabase(path, "FLEET");
        database->CreateDatabase();
    }

    // Tables go first because they work through the databases that the owner frees. After the
    // reset the raw pointer in database dangles, so nothing may use it from here on.
    void TearDown() override {
        tables.clear();
        owner.reset();
    }

    // The component belongs to owner, which deletes it in TearDown. Callers hold a plain pointer
    // and must not delete it, and may ignore the result altogether when they reach the database by
    // name.
    TACRDatabase* NewDatabase(const std::string& FileName, const std::string& Name) {
        auto* made = new TACRDatabase(owner.get());
        made->SetDatabaseName(Name);
        made->SetDatabaseFileName(FileName);
        return made;
    }

    // Each call makes a new component with no owner, held by the tables vector until TearDown. The
    // returned pointer stays valid when the vector grows, because the vector moves the unique_ptr
    // objects and not the tables themselves.
    TACRTable* Table(const std::string& TableName, const std::string& DatabaseName = "FLEET") {
        tables.push_back(std::make_unique<TACRTable>(nullptr));
        TACRTable* table = tables.back().get();
        table->SetDatabaseName(DatabaseName);
        table->SetTableName(TableName);
        return table;
    }

    // PILOTS (ID autoinc primary key, NAME string 20 with index IX_NAME), FLIGHTS (ID autoinc
    // primary key, PILOT integer referring to PILOTS, PAD char 200 so that a few records fill
    // a page), NOTES (ID integer primary key, BODY memo). Pilot 3 and every fifth flight are
    // deleted again, so keys have gaps and pages hold free space. The database is closed.
    void BuildFleet() {
        // PILOTS has to exist before FLIGHTS, whose foreign key refers to it.
        TACRTable* pilots = Table("PILOTS");
        pilots->AdvFieldDefs().Add("ID", aftAutoInc, 0, false);
        pilots->AdvFieldDefs().Add("NAME", aftString, 20, false);
        pilots->IndexDefs().Add("PK_PILOTS", "ID", vcl::TIndexOptions{vcl::ixPrimary});
        pilots->IndexDefs().Add("IX_NAME", "NAME", vcl::TIndexOptions{});
        pilots->CreateTable();
        pilots->Open();
        // The empty Variant leaves the ID to the autoinc field. Names run against the IDs: ID 1 is
        // "pilot 8" and ID 8 is "pilot 1". Primary order and name order therefore differ, and a
        // lost or ignored IX_NAME shows up in the first record.
        for (int i = 1; i <= 8; ++i) pilots->AppendRecord({vcl::Variant(), vcl::Variant("pilot " + std::to_string(9 - i))});
        pilots->First();
        // Two steps on from the first record is the third one, ID 3, named "pilot 6".
        pilots->MoveBy(2);
        pilots->Delete();
        pilots->Close();

        TACRTable* flights = Table("FLIGHTS");
        flights->AdvFieldDefs().Add("ID", aftAutoInc, 0, false);
        flights->AdvFieldDefs().Add("PILOT", aftInteger, 0, false);
        flights->AdvFieldDefs().Add("PAD", aftChar, 200, false);
        flights->IndexDefs().Add("PK_FLIGHTS", "ID", vcl::TIndexOptions{vcl::ixPrimary});
        flights->CreateTable();
        TACRForeignKeyDef key;
        key.Name = "FK_PILOT";
        key.Fields = "PILOT";
        key.ReferencedTableName = "PILOTS";
        // The key is added while FLIGHTS is still empty, so the records appended below are entered
        // with the constraint already in place.
        flights->AddForeignKey(key);
        flights->Open();
        // These are the pilot IDs left after the deletion, without 3. The index i % 7 cycles
        // through them: flight 1 gets pilot 2, flight 6 gets pilot 8 and flight 7 gets pilot 1.
        const int pilotIds[] = {1, 2, 4, 5, 6, 7, 8};
        for (int i = 1; i <= 120; ++i)
            flights->AppendRecord({vcl::Variant(), vcl::Variant(pilotIds[i % 7]), vcl::Variant("leg " + std::to_string(i))});
        // Deleting makes the following record current, so Next is called just when nothing was
        // deleted; calling it after a Delete as well would skip a record. Of 120 flights the 24
        // with an ID divisible by 5 go, which leaves 96, and the highest remaining ID is 119.
        for (flights->First(); !flights->Eof();) {
            if (flights->FieldByName("ID")->AsInteger() % 5 == 0)
                flights->Delete();
            else
                flights->Next();
        }
        flights->Close();

        TACRTable* notes = Table("NOTES");
        notes->AdvFieldDefs().Add("ID", aftInteger, 0, true);
        notes->AdvFieldDefs().Add("BODY", aftMemo, 0, false);
        notes->IndexDefs().Add("PK_NOTES", "ID", vcl::TIndexOptions{vcl::ixPrimary});
        notes->CreateTable();
        notes->Open();
        // The memos grow from 300 characters of 'b' to 1500 characters of 'f'. Different lengths
        // and letters make a truncated or swapped memo visible when rows are compared.
        for (int i = 1; i <= 5; ++i)
            notes->AppendRecord({vcl::Variant(i), vcl::Variant(std::string(300 * i, static_cast<char>('a' + i)))});
        notes->Close();
        // Compaction and repair refuse an open database, so the fixture hands it over closed.
        database->Close();
    }

    // "v1:v2:..." of every record of a table in its primary order, through a fresh component.
    Strings Rows(const std::string& TableName, const std::string& DatabaseName = "FLEET") {
        TACRTable* table = Table(TableName, DatabaseName);
        table->Open();
        Strings rows;
        for (table->First(); !table->Eof(); table->Next()) {
            std::string row;
            for (int i = 0; i < table->FieldCount(); ++i) {
                vcl::TField* field = table->Fields()[i];
                // A null is written as "<null>" so that it cannot be mistaken for an empty string
                // when the rows before and after an operation are compared.
                row += (i > 0 ? ":" : "") + (field->IsNull() ? std::string("<null>") : field->AsString());
            }
            rows.push_back(row);
        }
        table->Close();
        return rows;
    }

    // The contents of all three tables as text. The defaulted comparison checks them member by
    // member, including the order of the rows, so one EXPECT_EQ covers the whole database.
    struct Fleet {
        Strings Pilots, Flights, Notes;
        bool operator==(const Fleet&) const = default;
    };
    // Opening the tables can leave the database component connected. Tests that go on to a
    // maintenance call close it after reading.
    Fleet ReadFleet(const std::string& DatabaseName = "FLEET") {
        return {Rows("PILOTS", DatabaseName), Rows("FLIGHTS", DatabaseName), Rows("NOTES", DatabaseName)};
    }

    // The file names in the test's folder.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Overwrites the second distinct record page of TableName with garbage; answers how many
    // records lived on it.
    std::size_t DamageRecordPage(const std::string& TableName) {
        // The helper works on the handle of an open database, while the damage is done to the file
        // itself. Closing is left to the callback, so the helper decides when the engine lets go
        // of the file.
        database->Open();
        return tmgmttest::DamageSecondRecordPage(*database->GetHandle(), path, TableName, [&] { database->Close(); });
    }

    // Declared first and so destroyed last: the folder outlives the components whose files are in
    // it, even if TearDown did not run.
    localtest::TempDir dir;
    std::string path;
    std::unique_ptr<vcl::TComponent> owner = std::make_unique<vcl::TComponent>(nullptr);
    TACRDatabase* database = nullptr;
    std::vector<std::unique_ptr<TACRTable>> tables;
};

// ---- Compaction ------------------------------------------------------------------------------------------------

TEST_F(MaintenanceTest, CompactingKeepsEveryRowIndexAndForeignKeyAndDropsTheFreePages) {
    BuildFleet();
    const Fleet before = ReadFleet();
    database->Open();
    const std::int32_t freeBefore = database->GetFreePageCount();
    database->Close();
    // Taken after the close, so the size is that of the file at rest and can be compared with the
    // compacted one.
    const auto sizeBefore = std::filesystem::file_size(path);

    std::vector<std::pair<double, TACRDatabaseOperation>> progress;
    std::set<std::pair<std::string, TACRTableOperation>> tableProgress;
    database->OnProgress = [&](vcl::TComponent* Sender, double Progress, TACRDatabaseOperation Operation, bool&) {
        EXPECT_EQ(Sender, database);
        progress.emplace_back(Progress, Operation);
    };
    // ASSERT_NE returns from the enclosing function on failure, which works here because the
    // lambda returns void. The set folds the repeated events of one table into a single entry,
    // since their number depends on the copy and is not checked.
    database->OnTableProgress = [&](vcl::TComponent* Sender, double, TACRTableOperation Operation, bool&) {
        auto* table = dynamic_cast<TACRTable*>(Sender);
        ASSERT_NE(table, nullptr);
        tableProgress.emplace(table->GetTableName(), Operation);
    };
    database->CompactDatabase();

    EXPECT_FALSE(database->GetConnected());
    ASSERT_EQ(progress.size(), 5u);
    // Three tables give five events: one at the start, one after each table at 33.3, 66.7 and 100,
    // and a closing 100. The thirds are not exact in binary, hence the comparison with a
    // tolerance.
    const double expected[] = {0, 100.0 / 3, 200.0 / 3, 100, 100};
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_NEAR(progress[i].first, expected[i], 1e-9) << i;
        EXPECT_EQ(progress[i].second, dbopCompact);
    }
    // At table level the copying reports itself as tbopRepair even though the database operation
    // is dbopCompact. A handler that must tell the two apart has to look at the database event.
    EXPECT_EQ(tableProgress, (std::set<std::pair<std::string, TACRTableOperation>>{
                                 {"FLIGHTS", tbopRepair}, {"NOTES", tbopRepair}, {"PILOTS", tbopRepair}}));
    EXPECT_EQ(Files(), std::set<std::string>{"fleet.adb"});
    EXPECT_LT(std::filesystem::file_size(path), sizeBefore);

    // A component that never saw the file opens it with everything in place.
    TACRDatabase* reopened = NewDatabase(path, "AFTER");
    reopened->Open();
    EXPECT_LE(reopened->GetFreePageCount(), freeBefore);
    EXPECT_EQ(ReadFleet("AFTER"), before);
    vcl::TStringList indexes;
    Table("PILOTS", "AFTER")->GetIndexNames(&indexes);
    EXPECT_GE(indexes.IndexOf("IX_NAME"), 0);
    EXPECT_GE(indexes.IndexOf("PK_PILOTS"), 0);
    // The name index orders the pilots by name.
    TACRTable* byName = Table("PILOTS", "AFTER");
    byName->SetIndexName("IX_NAME");
    byName->Open();
    byName->First();
    // "pilot 1" has the highest ID, 8. In primary order the first record would be "pilot 8", so
    // this result can come just from the name index.
    EXPECT_EQ(byName->FieldByName("NAME")->AsString(), "pilot 1");
    byName->Close();
    // The foreign key still refuses a flight of a pilot who does not exist, and new keys
    // continue after the highest copied one.
    TACRTable* flights = Table("FLIGHTS", "AFTER");
    flights->Open();
    ASSERT_EQ(flights->ForeignKeyDefs().GetCount(), 1);
    EXPECT_EQ(flights->ForeignKeyDefs().GetDef(0)->ReferencedTableName, "PILOTS");
    flights->Append();
    // Pilot 3 was deleted in BuildFleet, so no record in PILOTS matches.
    flights->FieldByName("PILOT")->SetAsInteger(3);
    EXPECT_THROW(flights->Post(), vcl::EDatabaseError);
    // The refused record is still being edited after the failed Post. Cancel drops it so that the
    // next append starts clean.
    flights->Cancel();
    flights->AppendRecord({vcl::Variant(), vcl::Variant(1), vcl::Variant("new leg")});
    // Both 120 and 121 would pass: flight 120 was deleted before compaction, and the test leaves
    // open whether its number is used again. What must not happen is a clash with the copied keys,
    // which end at 119.
    EXPECT_GT(flights->FieldByName("ID")->AsInteger(), 119);
    flights->Close();
}

TEST_F(MaintenanceTest, ADatabaseWithoutTablesGetsANewEmptyFile) {
    std::vector<double> progress;
    database->OnProgress = [&](vcl::TComponent*, double Progress, TACRDatabaseOperation, bool&) {
        progress.push_back(Progress);
    };
    // The contents of an empty database say nothing about whether it was rewritten, so the
    // identity of the file is compared: a different one proves that a new file took the old one's
    // place.
    const auto identity = os::FileIdentity(path);
    database->CompactDatabase();
    EXPECT_EQ(progress, (std::vector<double>{0, 100}));
    EXPECT_NE(os::FileIdentity(path), identity);
    vcl::TStringList names;
    database->GetTablesList(&names);
    EXPECT_EQ(names.Count(), 0);
    EXPECT_EQ(Files(), std::set<std::string>{"fleet.adb"});
}

TEST_F(MaintenanceTest, CompactingKeepsThePageSizeOfTheFileNotOfAFreshComponent) {
    TACRDatabase* big = NewDatabase(dir.Path() + "/big.adb", "BIG");
    big->Options().SetPageSize(16384);
    big->CreateDatabase();
    TACRTable* table = Table("T", "BIG");
    table->AdvFieldDefs().Add("A", aftInteger, 0, false);
    table->CreateTable();
    big->Close();

    TACRDatabase* fresh = NewDatabase(dir.Path() + "/big.adb", "FRESH");
    // If the default page size were 16384 too, the test would pass even with the file's own size
    // ignored, so this stops it first.
    ASSERT_NE(fresh->Options().GetPageSize(), 16384);
    fresh->CompactDatabase();
    TACRDatabase* probe = NewDatabase(dir.Path() + "/big.adb", "PROBE");
    probe->Open();
    EXPECT_EQ(probe->Options().GetPageSize(), 16384);
}

// ---- Aborts ----------------------------------------------------------------------------------------------------

// Where the progress handler stops the operation: the database's file stays byte for byte as
// it was and no new file is left behind.
struct AbortCase {
    const char* Name;
    // The first event whose progress reaches this value triggers the stop. A value of 0 catches
    // the very first event, and 1 lets that one pass and catches the next, at 33.3 after the first
    // of three tables.
    double AbortAt;
    bool Throw;
    // Chooses which event carries the stop: the database's own progress, or the progress inside
    // the copy of a single table, where a partly filled table has to be discarded as well.
    bool FromTableProgress = false;
};

class AbortTest : public MaintenanceTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(AbortTest, LeavesTheDatabaseFileUnchanged) {
    BuildFleet();
    const std::string bytes = FileBytes(path);
    // Shared by both handlers. Either it raises, or it sets the Abort flag that the engine reads
    // after the handler returns, so both ways of stopping are tried at the same points.
    auto stop = [&](double Progress, bool& Abort) {
        if (Progress < GetParam().AbortAt) return;
        if (GetParam().Throw) throw vcl::Exception("handler failed");
        Abort = true;
    };
    if (GetParam().FromTableProgress)
        database->OnTableProgress = [&](vcl::TComponent*, double Progress, TACRTableOperation, bool& Abort) {
            stop(Progress, Abort);
        };
    else
        database->OnProgress = [&](vcl::TComponent*, double Progress, TACRDatabaseOperation, bool& Abort) {
            stop(Progress, Abort);
        };
    if (GetParam().Throw) {
        // A descendant of vcl::Exception satisfies this too, so the test does not settle whether
        // the handler's exception arrives unchanged or wrapped in another one.
        EXPECT_THROW(database->CompactDatabase(), vcl::Exception);
    } else {
        auto [code, message] = Raised([&] { database->CompactDatabase(); });
        EXPECT_EQ(code, 10739);
        // Searching backwards from position 0 can match nowhere but at the start, so this is a
        // starts-with test. The error log that follows the prefix is checked separately.
        EXPECT_EQ(message.rfind("Cannot compact database file '" + path +
                                    "', repair database is recommended. Error log: ",
                                0),
                  0u)
            << message;
        EXPECT_NE(message.find("\r\nOperation aborted"), std::string::npos) << message;
        std::string log;
        // The handler is still installed, so the repair is stopped in the same way. Unlike
        // compaction, this overload reports the abort by returning false and filling the log
        // instead of raising.
        EXPECT_FALSE(database->RepairDatabase(log, false));
        // The expected ending is 19 characters long, counting the line break. The min keeps the
        // subtraction from wrapping round when the log is shorter. An abort inside a table may put
        // other lines before this ending, so the full text is compared just for the database
        // event.
        EXPECT_EQ(log.substr(log.size() - std::min<std::size_t>(log.size(), 19)), "\r\nOperation aborted");
        if (!GetParam().FromTableProgress) {
            EXPECT_EQ(log, "\r\nOperation aborted");
        }
        EXPECT_FALSE(database->GetConnected());
    }
    EXPECT_EQ(FileBytes(path), bytes);
    EXPECT_EQ(Files(), std::set<std::string>{"fleet.adb"});
    database->OnProgress = nullptr;
    database->OnTableProgress = nullptr;
    // 120 flights less the 24 deleted ones. This shows that the file can still be opened and read,
    // beyond having the same bytes.
    EXPECT_EQ(ReadFleet().Flights.size(), 96u);
}

// The name becomes the suffix of the test name, so it has to be unique and made of letters and
// digits. The values after it are the threshold, whether the handler raises, and whether the table
// event is used.
INSTANTIATE_TEST_SUITE_P(Points, AbortTest,
                         ::testing::Values(AbortCase{"AtTheStart", 0, false}, AbortCase{"AfterTheFirstTable", 1, false},
                                           AbortCase{"HandlerRaisesAfterTheFirstTable", 1, true},
                                           AbortCase{"InsideATableCopy", 50, false, true},
                                           AbortCase{"HandlerRaisesInsideATableCopy", 50, true, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Refusals --------------------------------------------------------------------------------------------------

TEST_F(MaintenanceTest, WrongStatesAndNamesAreRefusedBeforeAnythingIsCreated) {
    database->Open();
    // The inner catch checks the message, which EXPECT_THROW cannot do, and then rethrows so that
    // the outer macro still sees the type.
    EXPECT_THROW(
        {
            try {
                database->CompactDatabase();
            } catch (const vcl::EDatabaseError& e) {
                EXPECT_EQ(e.Message, "Cannot perform this operation on an open database");
                throw;
            }
        },
        vcl::EDatabaseError);
    database->Close();

    // The database is closed by now, so these calls get past the open check and reach the one for
    // exclusive use.
    database->Exclusive = false;
    for (auto operation : std::vector<std::function<void()>>{
             [&] { database->CompactDatabase(); }, [&] { database->RepairDatabase(false); },
             [&] { database->ChangeDatabaseSettings(&database->Options(), nullptr); }}) {
        auto [code, message] = Raised(operation);
        EXPECT_EQ(code, 10743);
        EXPECT_EQ(message, "Database 'FLEET' is not opened in exclusive mode - Native error: 10743");
    }

    struct {
        const char* Name;
        std::function<void(TACRDatabase&)> Run;
        std::int32_t Code;
    } const fixed[] = {
        {"MEMORY", [](TACRDatabase& D) { D.CompactDatabase(); }, 10740},
        {"TEMP", [](TACRDatabase& D) { D.CompactDatabase(); }, 10740},
        {"MEMORY", [](TACRDatabase& D) { D.RepairDatabase(true); }, 10741},
        {"TEMP", [](TACRDatabase& D) { D.RepairDatabase(false); }, 10741},
        {"MEMORY", [](TACRDatabase& D) { D.ChangeDatabaseSettings(nullptr, &D.CryptoParams()); }, 50029},
    };
    for (const auto& c : fixed) {
        TACRDatabase named(nullptr);
        named.SetDatabaseName(c.Name);
        EXPECT_EQ(Raised([&] { c.Run(named); }).first, c.Code) << c.Name;
    }

    TACRDatabase remote(nullptr);
    // A component that is not local refuses the copy before it creates the target, which the
    // folder listing below confirms.
    remote.LocalDatabase = false;
    EXPECT_THROW(remote.CopyDatabase(dir.Path() + "/x.adb"), vcl::EDatabaseError);
    EXPECT_EQ(Files(), std::set<std::string>{"fleet.adb"});
}

// ---- Repair ----------------------------------------------------------------------------------------------------

TEST_F(MaintenanceTest, RepairingAnIntactDatabaseSucceedsWithAnEmptyLog) {
    BuildFleet();
    const Fleet before = ReadFleet();
    database->Close();
    // The second round works on the file that the first one produced, so the deep repair is also
    // tried on a repaired database.
    for (const bool deep : {false, true}) {
        std::vector<TACRDatabaseOperation> operations;
        database->OnProgress = [&](vcl::TComponent*, double, TACRDatabaseOperation Operation, bool&) {
            operations.push_back(Operation);
        };
        // The old text must be gone afterwards, which shows that the repair resets the log and
        // does not append to it.
        std::string log = "left over";
        EXPECT_TRUE(database->RepairDatabase(log, deep)) << log;
        EXPECT_EQ(log, "");
        EXPECT_EQ(operations, std::vector<TACRDatabaseOperation>(5, dbopRepair));
        EXPECT_EQ(Files(), std::set<std::string>{"fleet.adb"});
        EXPECT_EQ(ReadFleet(), before) << "deep " << deep;
        TACRTable* flights = Table("FLIGHTS");
        flights->Open();
        ASSERT_EQ(flights->ForeignKeyDefs().GetCount(), 1) << "deep " << deep;
        EXPECT_EQ(flights->ForeignKeyDefs().GetDef(0)->ReferencedTableName, "PILOTS");
        flights->Close();
        // The reads above went through the database component, and the next round would be refused
        // if it were still open.
        database->Close();
    }
}

TEST_F(MaintenanceTest, ARepairThatLosesATableKeepsTheOldFileAndFails) {
    BuildFleet();
    const Fleet before = ReadFleet();
    DamageRecordPage("FLIGHTS");
    // Read after the damage, because this state, and not the healthy one, is what has to be
    // preserved.
    const std::string damaged = FileBytes(path);

    // Compaction stops at the damaged table and leaves the file alone.
    auto [code, message] = Raised([&] { database->CompactDatabase(); });
    EXPECT_EQ(code, 10739);
    EXPECT_NE(message.find("Error - repair table 'FLIGHTS' failed. Cannot copy data due to error"), std::string::npos)
        << message;
    EXPECT_NE(message.find("Operation aborted"), std::string::npos);
    EXPECT_EQ(FileBytes(path), damaged);
    database->Close();

    std::string log;
    // False here means that something was lost, not that nothing was done: the repaired file is
    // already in place and the damaged one has moved to the ".old" name.
    EXPECT_FALSE(database->RepairDatabase(log, false));
    EXPECT_NE(log.find("Error - repair table 'FLIGHTS' failed."), std::string::npos) << log;
    EXPECT_NE(log.find("The old database file is kept as '" + path + ".old'"), std::string::npos) << log;
    EXPECT_EQ(Files(), (std::set<std::string>{"fleet.adb", "fleet.adb.old"}));
    EXPECT_EQ(FileBytes(path + ".old"), damaged);
    // Every other table reached the repaired file; the damaged one is missing from it.
    vcl::TStringList names;
    database->GetTablesList(&names);
    EXPECT_EQ(names.IndexOf("FLIGHTS"), -1);
    EXPECT_EQ(Rows("PILOTS"), before.Pilots);
    EXPECT_EQ(Rows("NOTES"), before.Notes);
}

TEST_F(MaintenanceTest, ADeepRepairKeepsTheReadableRecordsAndStillReportsTheLoss) {
    BuildFleet();
    const Fleet before = ReadFleet();
    const std::size_t lost = DamageRecordPage("FLIGHTS");
    // With nothing lost, the count below would be compared with the full number of flights and the
    // test would prove nothing.
    ASSERT_GT(lost, 0u);
    const std::string damaged = FileBytes(path);

    std::string log;
    EXPECT_FALSE(database->RepairDatabase(log, true));
    EXPECT_NE(log.find("Cannot get records from first, table: FLIGHTS"), std::string::npos) << log;
    EXPECT_EQ(FileBytes(path + ".old"), damaged);
    const Fleet after = ReadFleet();
    EXPECT_EQ(after.Pilots, before.Pilots);
    EXPECT_EQ(after.Notes, before.Notes);
    // The count and the search below work together: the first shows that no readable flight was
    // dropped, the second that each one kept equals an original row and carries no garbage from
    // the overwritten page.
    EXPECT_EQ(after.Flights.size(), before.Flights.size() - lost);
    for (const std::string& row : after.Flights)
        EXPECT_NE(std::find(before.Flights.begin(), before.Flights.end(), row), before.Flights.end()) << row;
}

TEST_F(MaintenanceTest, ARepairThatCannotKeepTheOldFileLeavesEverythingAsItWas) {
    BuildFleet();
    DamageRecordPage("FLIGHTS");
    const std::string damaged = FileBytes(path);
    { std::ofstream(path + ".old") << "an earlier original"; }

    std::string log;
    // The loss of FLIGHTS means the damaged file has to be kept, but its ".old" name is taken. The
    // repair then gives up its result rather than overwrite the earlier file or replace the
    // database without a backup.
    EXPECT_FALSE(database->RepairDatabase(log, false));
    EXPECT_NE(log.find("Cannot keep the old database file as '" + path + ".old'"), std::string::npos) << log;
    EXPECT_EQ(FileBytes(path), damaged);
    EXPECT_EQ(FileBytes(path + ".old"), "an earlier original");
    EXPECT_EQ(Files(), (std::set<std::string>{"fleet.adb", "fleet.adb.old"}));
}

// ---- Settings and copies ---------------------------------------------------------------------------------------

TEST_F(MaintenanceTest, NewEncryptionAndPageSizeTakeEffectAtTheNextOpen) {
    BuildFleet();
    const Fleet before = ReadFleet();
    database->Close();

    const std::string password = "Cirrus-SR22-Novembre";
    TACRCryptoParamsEditor crypto;
    crypto.CryptoAlgorithm = craRijndael_256;
    crypto.SetKeySize(32);
    crypto.SetPassword(password);
    TACROptionsEditor options;
    // Starting from the current options leaves the page size as the one setting that differs.
    options.Assign(&database->Options());
    options.SetPageSize(8192);
    std::vector<TACRDatabaseOperation> operations;
    database->OnProgress = [&](vcl::TComponent*, double, TACRDatabaseOperation Operation, bool&) {
        operations.push_back(Operation);
    };
    EXPECT_TRUE(database->ChangeDatabaseSettings(&options, &crypto));
    EXPECT_EQ(operations, std::vector<TACRDatabaseOperation>(5, dbopChangeDatabaseSettings));
    EXPECT_EQ(Files(), std::set<std::string>{"fleet.adb"});
    // A pilot's name from the table must not be readable in the raw bytes of the encrypted file.
    EXPECT_EQ(FileBytes(path).find("pilot 1"), std::string::npos);

    TACRDatabase* plain = NewDatabase(path, "PLAIN");
    // The encryption is recognised while this component has no password and has not opened the
    // file.
    EXPECT_TRUE(plain->IsDatabaseEncrypted());
    EXPECT_ANY_THROW(plain->Open());
    plain->CryptoParams().CryptoAlgorithm = craRijndael_256;
    plain->CryptoParams().SetKeySize(32);
    // The right algorithm and key size with a password whose last two letters are swapped, so the
    // password alone causes the refusal.
    plain->CryptoParams().SetPassword("Cirrus-SR22-November");
    EXPECT_ANY_THROW(plain->Open());
    EXPECT_FALSE(plain->GetConnected());
    // The same component is used again on purpose: the failed attempts must not leave it in a
    // state that blocks a correct one.
    plain->CryptoParams().SetPassword(password);
    plain->Open();
    EXPECT_EQ(plain->Options().GetPageSize(), 8192);
    EXPECT_EQ(ReadFleet("PLAIN"), before);
    plain->Close();

    // Compacting keeps the encryption; new settings with only a crypto object keep the page size.
    plain->CompactDatabase();
    EXPECT_TRUE(plain->IsDatabaseEncrypted());
    // A crypto object left at its defaults stands for no encryption, so passing it decrypts the
    // file. A null options pointer means that the present options are kept, and the page size
    // stays at 8192.
    TACRCryptoParamsEditor none;
    EXPECT_TRUE(plain->ChangeDatabaseSettings(nullptr, &none));
    TACRDatabase* decrypted = NewDatabase(path, "DECRYPTED");
    EXPECT_FALSE(decrypted->IsDatabaseEncrypted());
    decrypted->Open();
    EXPECT_EQ(decrypted->Options().GetPageSize(), 8192);
    EXPECT_EQ(ReadFleet("DECRYPTED"), before);
    EXPECT_EQ(Files(), std::set<std::string>{"fleet.adb"});
}

TEST_F(MaintenanceTest, WideFileNamesAreCompactedAndCopiedUnderTheirOwnNames) {
    const std::u16string wide = Widen(dir.Path()) + u"/Fl\u00fcge \u00e9t\u00e9.adb";
    TACRDatabase* summer = NewDatabase("", "SUMMER");
    summer->SetDatabaseFileNameUnicode(wide);
    summer->CreateDatabase();
    TACRTable* table = Table("T", "SUMMER");
    table->AdvFieldDefs().Add("A", aftInteger, 0, false);
    table->CreateTable();
    table->Open();
    table->AppendRecord({vcl::Variant(7)});
    table->Close();
    summer->Close();

    summer->CompactDatabase();
    std::string log;
    const std::u16string copy = Widen(dir.Path()) + u"/Kopie \u00e9.adb";
    EXPECT_TRUE(summer->CopyDatabase(log, "", copy)) << log;
    // The folder is listed in UTF-8, so the wide names are converted before comparing. The
    // fleet.adb made in SetUp is there as well, untouched by the work on the other database.
    EXPECT_EQ(Files(), (std::set<std::string>{"fleet.adb", os::Utf8FileName(u"Fl\u00fcge \u00e9t\u00e9.adb"),
                                              os::Utf8FileName(u"Kopie \u00e9.adb")}));
    TACRDatabase* copied = NewDatabase("", "COPIED");
    copied->SetDatabaseFileNameUnicode(copy);
    EXPECT_EQ(Rows("T", "COPIED"), Strings{"7"});
    EXPECT_EQ(Rows("T", "SUMMER"), Strings{"7"});
}

TEST_F(MaintenanceTest, ACopyLeavesTheDatabaseFileAloneAndNeverOverwritesAFile) {
    BuildFleet();
    const Fleet before = ReadFleet();
    database->Close();
    // Copying just reads the database file and so works without exclusive use, while compaction,
    // repair and new settings raise 10743 in this state.
    database->Exclusive = false;
    const std::string bytes = FileBytes(path);
    std::vector<TACRDatabaseOperation> operations;
    database->OnProgress = [&](vcl::TComponent*, double, TACRDatabaseOperation Operation, bool&) {
        operations.push_back(Operation);
    };

    std::string log;
    EXPECT_TRUE(database->CopyDatabase(log, dir.Path() + "/copy.adb")) << log;
    EXPECT_EQ(log, "");
    EXPECT_EQ(operations, std::vector<TACRDatabaseOperation>(5, dbopCopy));
    EXPECT_FALSE(database->GetConnected());
    EXPECT_EQ(FileBytes(path), bytes);
    EXPECT_EQ(Files(), (std::set<std::string>{"copy.adb", "fleet.adb"}));
    // The pointer is not needed: the owner keeps the component and the tables reach it through the
    // name COPY.
    NewDatabase(dir.Path() + "/copy.adb", "COPY");
    EXPECT_EQ(ReadFleet("COPY"), before);
    TACRTable* flights = Table("FLIGHTS", "COPY");
    flights->Open();
    EXPECT_EQ(flights->ForeignKeyDefs().GetCount(), 1);
    flights->Close();

    // Neither another file nor the database's own is ever the target of a copy.
    { std::ofstream(dir.Path() + "/taken.adb") << "someone's file"; }
    for (const std::string& target : {dir.Path() + "/taken.adb", path}) {
        const std::string kept = FileBytes(target);
        EXPECT_FALSE(database->CopyDatabase(log, target));
        // The whole log is compared, so in the second pass the message from the first must have
        // been replaced and not added to.
        EXPECT_EQ(log, "Cannot create database file '" + target + "' due to error: File exists");
        EXPECT_EQ(FileBytes(target), kept);
    }
    EXPECT_FALSE(database->CopyDatabase(log, ""));
    EXPECT_EQ(FileBytes(path), bytes);
}

}  // namespace
