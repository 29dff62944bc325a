// The database module on copies of the data tool's region build: opening, the settings
// table's upgrade (and its failure), the key file, an aircraft's dependent rows, and the
// duplicate-key questions on post.
#include <gtest/gtest.h>

#include <fstream>

#include "AppTestSupport.h"
#include "DataBases.h"
#include "ScriptedServices.h"

namespace {

using apptest::TDatabaseFolder;
using apptest::TUserDatabase;

// Takes the two late fields out of the settings table, as an older user database has it,
// and marks the row so that its survival shows.
void MakeOldProperties(const TDatabaseFolder& folder) {
    // The local database object closes when this function returns, so call this before a module is
    // created on the same folder.
    TUserDatabase database(folder);
    TACRTable& properties = database.Table("Properties");
    properties.Open();
    properties.Edit();
    properties.FieldByName("Wind1")->SetAsString("77");
    properties.Post();
    // The field definitions are edited while the table is closed, and the reopen below reads the
    // new layout back to confirm it.
    properties.Close();
    properties.RestructureAdvFieldDefs().DeleteFieldDef("Locale");
    properties.RestructureAdvFieldDefs().DeleteFieldDef("InitialSettings");
    // Fatal gtest checks need a function returning void, and a failure here leaves this helper,
    // not the calling test.
    ASSERT_TRUE(properties.RestructureTable());
    properties.Open();
    ASSERT_EQ(properties.FindField("Locale"), nullptr);
    ASSERT_EQ(properties.RecordCount(), 1);
}

// Counts the settings table's restructures and fails those whose number is in `failing`.
struct RestructureProbe {
    // Numbering starts at 1, because the count is raised before it is compared: failing = {2} lets
    // the first restructure through and aborts the second.
    int started = 0;
    std::vector<int> failing;
    // The handler keeps a pointer to this probe, so the probe must stay in place while the table
    // can still restructure. Attach it before DataModule1Create, or the upgrade runs unseen.
    void Attach(TACRTable& table) {
        table.OnProgress = [this](vcl::TComponent*, double progress, TACRTableOperation operation, bool& abort) {
            // A report of exactly 0 is taken as the start of a restructure. Later progress reports
            // are ignored, otherwise one restructure would be counted several times.
            if (operation != tbopRestructure || progress != 0) return;
            ++started;
            if (std::find(failing.begin(), failing.end(), started) != failing.end()) abort = true;
        };
    }
};

TEST(DataModule, OpensTheDatabasesAndTheEightTables) {
    TDatabaseFolder folder;
    // The services are declared before the module, here and in the other tests, so they are
    // destroyed after it and are still there during its shutdown.
    scripted::TScriptedServices services(folder.Folder());
    auto module = TDataModule1::Create(folder.Folder());
    EXPECT_EQ(DataModule1, module.get());
    for (TACRTable* table : {module->Nav.get(), module->Route.get(), module->Aircraft.get(),
                             module->AcftStations.get(), module->AcftEnvelope.get(), module->AircraftData.get(),
                             module->Country.get(), module->Properties.get()})
        EXPECT_TRUE(table->Active()) << table->GetTableName();
    // These three stay closed after start-up, and the second database stays unconnected with them.
    // Opening them early would break this expectation.
    for (TACRTable* table : {module->FlightPlan.get(), module->AirwayTable.get(), module->E6BProperties.get()})
        EXPECT_FALSE(table->Active()) << table->GetTableName() << " is opened by its users";
    EXPECT_FALSE(module->E6BDatabase->GetConnected());
    EXPECT_GT(module->Nav->RecordCount(), 0);
    EXPECT_EQ(module->Properties->RecordCount(), 1);
    EXPECT_EQ(module->Aircraft->GetIndexName(), "Name");
    EXPECT_EQ(module->OrvaleDatabase->GetDatabaseFileName(), folder.File("orvale.adb"));
    // Destroying the module must also clear the global pointer, or later code could follow it to a
    // dead object.
    module.reset();
    EXPECT_EQ(DataModule1, nullptr);
}

TEST(DataModule, OldSettingsTableGetsBothFieldsOnceAndKeepsItsRow) {
    TDatabaseFolder folder;
    MakeOldProperties(folder);
    scripted::TScriptedServices services(folder.Folder());
    RestructureProbe probe;
    {
        // Construction and DataModule1Create are called separately here, which leaves a gap to
        // attach the probe before the upgrade begins.
        TDataModule1 module(folder.Folder());
        probe.Attach(*module.Properties);
        module.DataModule1Create();
        // One restructure is expected for each added field, Locale first and then InitialSettings.
        // The failure test below depends on that order.
        EXPECT_EQ(probe.started, 2);
        vcl::TDataSet& row = *module.Properties;
        ASSERT_EQ(row.RecordCount(), 1);
        EXPECT_EQ(row.FieldByName("Wind1")->AsString(), "77");
        // MakeOldProperties did not write this field, so it shows that untouched values survive as
        // well as the marked one.
        EXPECT_EQ(row.FieldByName("Man")->AsString(), "86");
        ASSERT_NE(row.FindField("Locale"), nullptr);
        ASSERT_NE(row.FindField("InitialSettings"), nullptr);
        // The row existed before the fields did, so it gets null for Locale, while InitialSettings
        // reads as false.
        EXPECT_TRUE(row.FieldByName("Locale")->IsNull());
        EXPECT_FALSE(row.FieldByName("InitialSettings")->AsBoolean());
        EXPECT_EQ(row.FieldByName("Locale")->Size(), 50);
        // Indexes count from zero: with 20 fields, Locale must be at 18, which leaves 19 for
        // InitialSettings.
        EXPECT_EQ(row.Fields().Count() - 2, row.FieldByName("Locale")->Index()) << "the new fields come last";
    }
    RestructureProbe next;
    TDataModule1 module(folder.Folder());
    next.Attach(*module.Properties);
    module.DataModule1Create();
    EXPECT_EQ(next.started, 0) << "the next start restructures nothing";
}

TEST(DataModule, FailedUpgradeLeavesTheTableAsItWasAndSaysSo) {
    // The first restructure fails: no field is added. The second fails: Locale stays added,
    // InitialSettings is not. Either way the row is kept and the table opens again.
    for (int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        TDatabaseFolder folder;
        MakeOldProperties(folder);
        scripted::TScriptedServices services(folder.Folder());
        // The module lives outside the try block, so it outlasts the exception and its table can
        // be examined afterwards.
        TDataModule1 module(folder.Folder());
        RestructureProbe probe;
        probe.failing = {failing};
        probe.Attach(*module.Properties);
        try {
            module.DataModule1Create();
            ADD_FAILURE() << "a failed restructure must not pass silently";
        } catch (const vcl::Exception& e) {
            // The message must name the field whose restructure was aborted: Locale for run 1,
            // InitialSettings for run 2.
            EXPECT_NE(std::string(e.what()).find(failing == 1 ? "Locale" : "InitialSettings"), std::string::npos)
                << e.what();
        }
        ASSERT_TRUE(module.Properties->Active());
        EXPECT_EQ(module.Properties->RecordCount(), 1);
        EXPECT_EQ(module.Properties->FieldByName("Wind1")->AsString(), "77");
        EXPECT_EQ(module.Properties->FindField("Locale") != nullptr, failing == 2);
        EXPECT_EQ(module.Properties->FindField("InitialSettings"), nullptr);
    }
}

TEST(DataModule, KeyFileMissingOrDamagedIsAClearErrorNamingIt) {
    struct Case {
        const char* name;
        std::string contents;  // empty: no file at all
    };
    // Lengths 31 and 33 lie one byte either side of 32, so a check for a minimum or a maximum
    // alone would let one of them pass.
    const Case cases[] = {{"missing", ""}, {"short", std::string(31, 'k')}, {"long", std::string(33, 'k')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDatabaseFolder folder;
        std::filesystem::remove(folder.File("orvale.key"));
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the module reads it.
        if (!c.contents.empty()) std::ofstream(folder.File("orvale.key"), std::ios::binary) << c.contents;
        scripted::TScriptedServices services(folder.Folder());
        try {
            TDataModule1::Create(folder.Folder());
            ADD_FAILURE() << "no database without its key";
        } catch (const vcl::Exception& e) {
            EXPECT_NE(std::string(e.what()).find(folder.File("orvale.key")), std::string::npos) << e.what();
            if (!c.contents.empty()) {
                // The error may give the path but must not repeat what the key file holds. The
                // missing case has no contents to look for.
                EXPECT_EQ(std::string(e.what()).find(c.contents), std::string::npos);
            }
        }
    }
}

// Adds an aircraft with one row in each dependent table.
void AddAircraft(TDataModule1& module, const std::string& name, bool withRows = true) {
    // The aircraft row is posted before its dependents. AppendRecord takes values by position, so
    // these lists follow the field order of each table.
    module.Aircraft->Insert();
    module.Aircraft->FieldByName("Name")->SetAsString(name);
    module.Aircraft->Post();
    if (!withRows) return;
    module.AircraftData->AppendRecord({name, 100});
    module.AcftEnvelope->AppendRecord({name, 1, 1000.0, 2.0});
    module.AcftStations->AppendRecord({name, 1.5, "Pilot", 120.0});
}

// Walks the whole table and compares names in code, without a filter whose quoting could hide a
// mistake. It moves the cursor and leaves it at the end.
int RowsOf(TACRTable& table, const std::string& name) {
    int count = 0;
    for (table.First(); !table.Eof(); table.Next())
        if (table.FieldByName("Name")->AsString() == name) ++count;
    return count;
}

TEST(DataModule, DeletingAnAircraftRemovesOnlyItsDependentRows) {
    TDatabaseFolder folder;
    scripted::TScriptedServices services(folder.Folder());
    auto module = TDataModule1::Create(folder.Folder());
    // A name that would widen an unquoted filter ("Name = '' or ''<'z'") to every aircraft;
    // the dependent tables hold 11 characters of a name.
    const std::string tricky = "' or ''<'z";
    AddAircraft(*module, "KEEP1");
    AddAircraft(*module, tricky);
    AddAircraft(*module, "O'Neil");
    AddAircraft(*module, "BARE", false);
    AddAircraft(*module, "KEEP2");
    // Counted after all the additions, so the difference at the end comes from the deletions
    // alone.
    const int allData = module->AircraftData->RecordCount();

    // BARE has no dependent rows, so deleting it covers the case where there is nothing to remove.
    for (const std::string& name : {tricky, std::string("BARE"), std::string("O'Neil")}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(module->Aircraft->Locate("Name", vcl::Variant(name), {}));
        module->Aircraft->Delete();
        EXPECT_FALSE(module->Aircraft->Locate("Name", vcl::Variant(name), {}));
        for (TACRTable* table : {module->AircraftData.get(), module->AcftEnvelope.get(), module->AcftStations.get()}) {
            // Checked before counting, because a filter left on would hide rows from RowsOf and
            // make the zero count below meaningless.
            EXPECT_FALSE(table->Filtered());
            EXPECT_EQ(RowsOf(*table, name), 0) << table->GetTableName();
            EXPECT_EQ(RowsOf(*table, "KEEP1"), 1) << table->GetTableName();
            EXPECT_EQ(RowsOf(*table, "KEEP2"), 1) << table->GetTableName();
        }
    }
    // Three aircraft are deleted but BARE had no data row, so the total falls by two.
    EXPECT_EQ(module->AircraftData->RecordCount(), allData - 2);
    // A quote inside the name is doubled, which keeps the name one literal. By the same rule the
    // tricky name gives Name = ''' or ''''<''z', with no condition of its own.
    EXPECT_EQ(TDataModule1::AircraftFilter("O'Neil"), "Name = 'O''Neil'");
}

TEST(DataModule, DuplicateAircraftAsksAndHonoursTheAnswer) {
    struct Case {
        ui::MessageAnswer answer;
        bool declined;
        const char* make;
    };
    for (const Case& c : {Case{ui::MessageAnswer::No, true, "Old"}, Case{ui::MessageAnswer::Yes, false, "New"}}) {
        SCOPED_TRACE(c.make);
        TDatabaseFolder folder;
        scripted::TScriptedServices services(folder.Folder());
        auto module = TDataModule1::Create(folder.Folder());
        // Starts as the opposite of the expected value, so the later check passes only if the
        // callback was really called.
        bool declined = !c.declined;
        module->SetAircraftOverwriteDeclined = [&](bool value) { declined = value; };
        module->Aircraft->AppendRecord({"DUP", "Old"});
        const int count = module->Aircraft->RecordCount();

        // The question and its answer must be scripted before Post, which asks while it runs.
        services.Messages.Expect("Ooops!", "DUP already exist!\nOverwrite?", c.answer);
        module->Aircraft->Insert();
        module->Aircraft->FieldByName("Name")->SetAsString("DUP");
        module->Aircraft->FieldByName("Make")->SetAsString("New");
        // Post ends in EAbort for both answers. Even on Yes the new values reach the existing row
        // by another way than this insert, so callers must not read the exception as a refusal.
        EXPECT_THROW(module->Aircraft->Post(), vcl::EAbort);
        ASSERT_EQ(services.Messages.Calls.size(), 1u);
        EXPECT_EQ(services.Messages.Calls[0].DefaultAnswer, ui::MessageAnswer::No);
        EXPECT_EQ(declined, c.declined);
        EXPECT_EQ(module->Aircraft->State(), vcl::dsBrowse);
        // The count is the same for both answers: Yes replaces the stored row and does not add a
        // second one.
        EXPECT_EQ(module->Aircraft->RecordCount(), count);
        ASSERT_TRUE(module->Aircraft->Locate("Name", vcl::Variant("DUP"), {}));
        EXPECT_EQ(module->Aircraft->FieldByName("Make")->AsString(), c.make);
    }
}

TEST(DataModule, DuplicatePerformanceRowIsOverwrittenOnYes) {
    TDatabaseFolder folder;
    scripted::TScriptedServices services(folder.Folder());
    auto module = TDataModule1::Create(folder.Folder());
    // The key here is Name with FL, so the question quotes both and a row for PERF at another FL
    // would not clash.
    module->AircraftData->AppendRecord({"PERF", 50, 100});
    services.Messages.Expect("Ooops!", "PERF FL 50 already exist!\nOverwrite?", ui::MessageAnswer::Yes);
    module->AircraftData->Insert();
    module->AircraftData->FieldByName("Name")->SetAsString("PERF");
    module->AircraftData->FieldByName("FL")->SetAsInteger(50);
    module->AircraftData->FieldByName("CTAS")->SetAsInteger(120);
    EXPECT_THROW(module->AircraftData->Post(), vcl::EAbort);
    EXPECT_EQ(RowsOf(*module->AircraftData, "PERF"), 1);
    ASSERT_TRUE(module->AircraftData->Locate("Name;FL", vcl::VarArrayOf({"PERF", 50}), {}));
    // The value 120 comes from the rejected insert, which shows that its fields were carried over
    // to the stored row.
    EXPECT_EQ(module->AircraftData->FieldByName("CTAS")->AsInteger(), 120);
}

TEST(DataModule, OtherPostFailuresPassOnUnasked) {
    TDatabaseFolder folder;
    scripted::TScriptedServices services(folder.Folder());
    auto module = TDataModule1::Create(folder.Folder());
    vcl::EDatabaseError other("Field 'Name' must have a value");
    EXPECT_FALSE(TDataModule1::IsDuplicateKeyError(other));
    vcl::EDatabaseError duplicate("Aircraft: Error inserting record: Primary Key constraint 'Name' violated. Duplicate found. - Native error: 30319");
    EXPECT_TRUE(TDataModule1::IsDuplicateKeyError(duplicate));
    // The handler is called directly with an error that is not a duplicate. The action must come
    // back as daFail, so the original error still reaches the caller, and no question is scripted.
    vcl::TDataAction action = vcl::daFail;
    module->NavPostError(module->Nav.get(), other, action);
    EXPECT_EQ(action, vcl::daFail);
}

}  // namespace
