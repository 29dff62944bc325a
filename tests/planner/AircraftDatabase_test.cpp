// The aircraft in the user database's four tables: save and load give the same aircraft
// (fixed rows, a performance table, an apostrophe in the name), the rows a save writes,
// loading in table order and from databases without the count columns, and the save that
// the user declines or that a too long name refuses.
#include <gtest/gtest.h>

#include "Aircraft.h"
#include "PlannerTestSupport.h"
#include "RouteTestSupport.h"

using route_test::Column;
using route_test::Database;
using route_test::TempDir;

namespace {

const char* const kPerf[] = {"CTAS", "CFF", "CRATE", "TAS", "FF", "DTAS", "DFF", "DRATE", "ATAS", "AFF"};

// The user database's aircraft tables with the data tool's columns; `withCounts` false
// leaves out "NrEnvelopePoints" and "NrStations", as older databases do, and `acftdataKey`
// false stores Acftdata in the order its rows come.
struct AircraftTables {
    AircraftTables(Database& db, bool withCounts = true, bool acftdataKey = true) {
        std::vector<Column> columns = {{"Name", aftChar, 25}, {"Make", aftChar, 25}, {"Model", aftChar, 25},
                                       {"Remark", aftChar, 30}};
        for (const char* n : {"BOW", "MaxTOW", "MaxLDGW", "MaxZFW", "MaxFuel"}) columns.push_back({n, aftDouble});
        columns.push_back({"PerfTable", aftBoolean});
        columns.insert(columns.end(), {{"FuelUnit", aftChar, 3}, {"FuelType", aftChar, 6}, {"WeightUnit", aftChar, 3}});
        for (const char* n : {"XDRate", "TOFuel", "MinRRFuel", "Hold", "MaxFL"}) columns.push_back({n, aftDouble});
        for (const char* prefix : {"", "A1", "A2"})
            for (const char* n : kPerf) columns.push_back({std::string(prefix) + n, aftInteger});
        columns.insert(columns.end(), {{"BasicCG", aftDouble}, {"FuelArm", aftDouble}});
        if (withCounts) columns.insert(columns.end(), {{"NrEnvelopePoints", aftSmallint}, {"NrStations", aftSmallint}});
        columns.insert(columns.end(), {{"W&BRemark", aftMemo}, {"ArmUnit", aftChar, 5}, {"ID", aftChar, 10},
                                       {"ICAO_Type", aftChar, 5}, {"WT_Cat", aftChar, 1}, {"Equipment", aftChar, 10},
                                       {"Color", aftChar, 50}});
        Aircrafts = &db.CreateTable("Aircrafts", columns, {{"Name", "Name", true}});
        std::vector<Column> data = {{"Name", aftChar, 11}, {"FL", aftInteger}};
        for (const char* n : kPerf) data.push_back({n, aftInteger});
        Acftdata = &db.CreateTable("Acftdata", data,
                                   acftdataKey ? std::vector<route_test::Index>{{"Name", "Name;FL", true}}
                                               : std::vector<route_test::Index>{});
        Stations = &db.CreateTable(
            "AircraftStations",
            {{"Name", aftChar, 11}, {"Arm", aftDouble}, {"Station", aftChar, 11}, {"MaxWeight", aftDouble}},
            {{"Name", "Name;Arm", true}});
        Envelope = &db.CreateTable("AircraftEnvelope",
                                   {{"Name", aftChar, 11}, {"Nr", aftSmallint}, {"Weight", aftDouble}, {"Arm", aftDouble}},
                                   {{"Name", "Name;Nr", true}});
    }

    bool Save(TAircraft& aircraft, const std::string& name, const bool& declined = false) {
        return aircraft.SaveToDatabase(name, *Aircrafts, *Acftdata, *Envelope, *Stations, declined);
    }
    // Loads the aircraft of that name as the main window does: on its row, by its name.
    bool Load(TAircraft& aircraft, const std::string& name) {
        EXPECT_TRUE(Aircrafts->Locate("Name", vcl::Variant(name), {})) << name;
        return aircraft.LoadFromDatabase(name, *Aircrafts, *Acftdata, *Envelope, *Stations);
    }
    static int Count(TACRTable& table) {
        int n = 0;
        for (table.First(); !table.Eof(); table.Next()) ++n;
        return n;
    }

    TACRTable* Aircrafts;
    TACRTable* Acftdata;
    TACRTable* Stations;
    TACRTable* Envelope;
};

void AddBalanceData(TAircraft& a) {
    a.SetMake("Make");
    a.SetModel("Model X");
    a.SetRemark("Remark");
    a.ArmUnit = "m";
    a.WBRemark = "Balance remark";
    a.ID = "SE-ABC";
    a.ICAO_Type = "C172";
    a.WT_Cat = "L";
    a.Equipment = "SDFG";
    a.Color = "White";
    a.BasicCG = 1.25;
    a.FuelArm = 1.5;
    a.NrEnvelopePoints = 3;
    a.Envelope[0] = {700, 0.9};
    a.Envelope[1] = {1100, 1.0};
    a.Envelope[2] = {1100, 1.2};
    a.NrStations = 2;
    a.Stations[0] = {0.94, 200, 0, "Front"};
    a.Stations[1] = {2.41, 54, 0, "Baggage"};
}

void ExpectSameAircraft(const TAircraft& want, const TAircraft& got) {
    EXPECT_EQ(got.GetMake(), want.GetMake());
    EXPECT_EQ(got.GetModel(), want.GetModel());
    EXPECT_EQ(got.GetRemark(), want.GetRemark());
    EXPECT_EQ(got.GetFuelType(), want.GetFuelType());
    EXPECT_EQ(got.GetFuelUnit(), want.GetFuelUnit());
    EXPECT_EQ(got.GetWeightUnit(), want.GetWeightUnit());
    EXPECT_EQ(got.GetFuelInKg(), want.GetFuelInKg());
    for (auto get : {&TAircraft::GetBOW, &TAircraft::GetMaxTOW, &TAircraft::GetMaxLDGW, &TAircraft::GetMaxZFW,
                     &TAircraft::GetMaxFuel, &TAircraft::GetXDRate, &TAircraft::GetTOFuel, &TAircraft::GetMaxFL,
                     &TAircraft::GetHold})
        EXPECT_EQ((got.*get)(), (want.*get)());
    EXPECT_EQ(got.MinRRFuel, want.MinRRFuel);
    EXPECT_EQ(got.ArmUnit, want.ArmUnit);
    EXPECT_EQ(got.WBRemark, want.WBRemark);
    EXPECT_EQ(got.ID, want.ID);
    EXPECT_EQ(got.ICAO_Type, want.ICAO_Type);
    EXPECT_EQ(got.WT_Cat, want.WT_Cat);
    EXPECT_EQ(got.Equipment, want.Equipment);
    EXPECT_EQ(got.Color, want.Color);
    EXPECT_EQ(got.BasicCG, want.BasicCG);
    EXPECT_EQ(got.FuelArm, want.FuelArm);
    ASSERT_EQ(got.NrEnvelopePoints, want.NrEnvelopePoints);
    for (int i = 0; i < want.NrEnvelopePoints; ++i) {
        EXPECT_EQ(got.Envelope[i].Weight, want.Envelope[i].Weight) << i;
        EXPECT_EQ(got.Envelope[i].Arm, want.Envelope[i].Arm) << i;
    }
    ASSERT_EQ(got.NrStations, want.NrStations);
    for (int i = 0; i < want.NrStations; ++i) {
        EXPECT_EQ(got.Stations[i].Name, want.Stations[i].Name) << i;
        EXPECT_EQ(got.Stations[i].Arm, want.Stations[i].Arm) << i;
        EXPECT_EQ(got.Stations[i].MaxWeight, want.Stations[i].MaxWeight) << i;
    }
    EXPECT_EQ(got.PerfTable, want.PerfTable);
    for (int r = 0; r <= want.LastPerfRow(); ++r)
        for (int v = 0; v < TPerfRow::ValueCount; ++v)
            EXPECT_EQ(got.PerfRows[r].Value(v), want.PerfRows[r].Value(v)) << "row " << r << " value " << v;
}

class AircraftRecords : public ::testing::Test {
protected:
    TempDir dir;
    Database db{dir.Path()};
};

TEST_F(AircraftRecords, SaveThenLoadGivesTheSameAircraft) {
    struct Case {
        const char* Name;
        TAircraft Aircraft;
    };
    AircraftTables tables(db);
    const Case cases[] = {{"FIXED", planner_test::FixedRowAircraft()},
                          {"TABLE", planner_test::TableAircraft()},
                          {"O'NEIL", planner_test::TableAircraft()},
                          {"x' OR 'a'=", planner_test::FixedRowAircraft()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TAircraft saved = c.Aircraft;
        AddBalanceData(saved);
        saved.Stations[0].Name = std::string(c.Name) + "S";
        ASSERT_TRUE(tables.Save(saved, c.Name)) << saved.Message;
        TAircraft loaded;
        ASSERT_TRUE(tables.Load(loaded, c.Name)) << loaded.Message;
        EXPECT_EQ(loaded.GetName(), c.Name);
        EXPECT_TRUE(loaded.Message.empty());
        ExpectSameAircraft(saved, loaded);
        EXPECT_FALSE(tables.Acftdata->Filtered());
        EXPECT_FALSE(tables.Stations->Filtered());
        EXPECT_FALSE(tables.Envelope->Filtered());
    }
    // The apostrophe reached the filter doubled.
    EXPECT_EQ(tables.Stations->Filter(), "Name = 'x'' OR ''a''='");
    EXPECT_EQ(AircraftTables::Count(*tables.Stations), 8);
}

TEST_F(AircraftRecords, TableUpToFL95WritesTenRowsFromFL0To90AndFixedRowsNone) {
    AircraftTables tables(db);
    TAircraft table = planner_test::TableAircraft();
    table.SetMaxFL(95);
    ASSERT_TRUE(tables.Save(table, "T95"));
    std::vector<int> levels;
    for (tables.Acftdata->First(); !tables.Acftdata->Eof(); tables.Acftdata->Next())
        levels.push_back(tables.Acftdata->FieldByName("FL")->AsInteger());
    EXPECT_EQ(levels, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));

    TAircraft fixed = planner_test::FixedRowAircraft();
    AddBalanceData(fixed);
    ASSERT_TRUE(tables.Save(fixed, "F1"));
    EXPECT_EQ(AircraftTables::Count(*tables.Acftdata), 10);
    EXPECT_EQ(AircraftTables::Count(*tables.Envelope), 3);
    EXPECT_EQ(AircraftTables::Count(*tables.Stations), 2);
    EXPECT_EQ(AircraftTables::Count(*tables.Aircrafts), 2);
}

TEST_F(AircraftRecords, PerformanceRowsLoadInTableOrderWhateverTheirLevel) {
    AircraftTables tables(db, true, false);
    TAircraft a = planner_test::TableAircraft();
    a.SetMaxFL(0);  // the Aircrafts row only needs the flag; the rows come next
    ASSERT_TRUE(tables.Save(a, "ORDER"));
    tables.Acftdata->First();
    while (!tables.Acftdata->Eof()) tables.Acftdata->Delete();
    // Stored as FL 20, 0, 10: each row's CTAS names its level.
    for (int fl : {20, 0, 10}) {
        std::vector<vcl::Variant> row = {"ORDER", fl, 100 + fl};
        for (int v : {900, 500, 120, 30, 130, 20, 500, 90, 25}) row.push_back(v);
        tables.Acftdata->AppendRecord(row);
    }
    TAircraft loaded;
    tables.Load(loaded, "ORDER");
    EXPECT_EQ(loaded.PerfRows[0].CTAS, 120);
    EXPECT_EQ(loaded.PerfRows[1].CTAS, 100);
    EXPECT_EQ(loaded.PerfRows[2].CTAS, 110);
}

TEST_F(AircraftRecords, DatabaseWithoutCountColumnsLoadsNoStationsAndSucceeds) {
    AircraftTables tables(db, false);
    TAircraft a = planner_test::FixedRowAircraft();
    tables.Aircrafts->Insert();
    tables.Aircrafts->FieldByName("Name")->SetAsString("OLD");
    tables.Aircrafts->Post();
    tables.Stations->AppendRecord({"OLD", 1.0, "Front", 100.0});
    // Everything else through a save under another name, copied over field by field.
    ASSERT_FALSE(a.SaveToDatabase("TOO-LONG-NAME", *tables.Aircrafts, *tables.Acftdata, *tables.Envelope,
                                  *tables.Stations, false));
    EXPECT_NE(a.Message.find("11"), std::string::npos) << a.Message;
    EXPECT_EQ(AircraftTables::Count(*tables.Aircrafts), 1);

    ASSERT_TRUE(tables.Aircrafts->Locate("Name", vcl::Variant("OLD"), {}));
    tables.Aircrafts->Edit();
    const std::pair<const char*, int> values[] = {{"BOW", 700}, {"MaxTOW", 1100}, {"MaxLDGW", 1050},
                                                  {"MaxZFW", 1000}, {"MaxFuel", 200}, {"Hold", 30},
                                                  {"XDRate", 700}, {"MaxFL", 120}};
    for (const auto& [field, value] : values) tables.Aircrafts->FieldByName(field)->SetAsInteger(value);
    tables.Aircrafts->FieldByName("FuelUnit")->SetAsString("Kg");
    tables.Aircrafts->FieldByName("WeightUnit")->SetAsString("Kg");
    for (int r = 0; r < 3; ++r)
        for (int v = 0; v < TPerfRow::ValueCount; ++v)
            tables.Aircrafts->FieldByName(std::string(r == 0 ? "" : r == 1 ? "A1" : "A2") + kPerf[v])
                ->SetAsInteger(a.PerfRows[r].Value(v));
    tables.Aircrafts->Post();

    TAircraft loaded;
    loaded.NrStations = 4;  // left over from an earlier aircraft
    EXPECT_TRUE(tables.Load(loaded, "OLD")) << loaded.Message;
    EXPECT_EQ(loaded.NrStations, 0);
    EXPECT_EQ(loaded.NrEnvelopePoints, 0);
}

TEST_F(AircraftRecords, CountsFollowTheRowsThatExist) {
    AircraftTables tables(db);
    TAircraft a = planner_test::FixedRowAircraft();
    AddBalanceData(a);
    ASSERT_TRUE(tables.Save(a, "SHORT"));
    tables.Stations->First();
    tables.Stations->Delete();
    TAircraft loaded;
    ASSERT_TRUE(tables.Load(loaded, "SHORT"));
    EXPECT_EQ(loaded.NrStations, 1);
    EXPECT_EQ(loaded.Stations[0].Name, "Baggage");
    EXPECT_EQ(loaded.NrEnvelopePoints, 3);
}

TEST_F(AircraftRecords, DeclinedOverwriteWritesNothingMore) {
    AircraftTables tables(db);
    TAircraft a = planner_test::TableAircraft();
    AddBalanceData(a);
    ASSERT_TRUE(tables.Save(a, "TWICE"));
    const int rows = AircraftTables::Count(*tables.Acftdata) + AircraftTables::Count(*tables.Envelope) +
                     AircraftTables::Count(*tables.Stations);

    // The data module's post-error handling, as its question answered No leaves it.
    bool declined = false;
    int asked = 0;
    tables.Aircrafts->OnPostError = [&](vcl::TDataSet*, vcl::EDatabaseError&, vcl::TDataAction& action) {
        ++asked;
        declined = true;
        action = vcl::daAbort;
    };
    EXPECT_FALSE(tables.Save(a, "TWICE", declined));
    EXPECT_TRUE(a.Message.empty());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(tables.Aircrafts->State(), vcl::dsBrowse);
    EXPECT_EQ(AircraftTables::Count(*tables.Acftdata) + AircraftTables::Count(*tables.Envelope) +
                  AircraftTables::Count(*tables.Stations),
              rows);
}

TEST_F(AircraftRecords, AcceptedOverwriteWritesTheDependentRowsAgain) {
    AircraftTables tables(db);
    TAircraft a = planner_test::TableAircraft();
    AddBalanceData(a);
    ASSERT_TRUE(tables.Save(a, "TWICE"));
    const int acftdata = AircraftTables::Count(*tables.Acftdata);
    const int envelope = AircraftTables::Count(*tables.Envelope);
    const int stations = AircraftTables::Count(*tables.Stations);
    ASSERT_GT(acftdata * envelope * stations, 0);

    // The data module's post-error handling, as its question answered Yes leaves it: the
    // stored aircraft replaced (its dependent rows deleted with it), the post ended silently.
    bool declined = true;  // left over from an earlier No
    tables.Aircrafts->OnPostError = [&](vcl::TDataSet* data, vcl::EDatabaseError&, vcl::TDataAction& action) {
        data->Cancel();
        for (TACRTable* dependent : {tables.Acftdata, tables.Envelope, tables.Stations})
            for (dependent->First(); !dependent->Eof();) dependent->Delete();
        declined = false;
        action = vcl::daAbort;
    };
    EXPECT_TRUE(tables.Save(a, "TWICE", declined));
    EXPECT_EQ(AircraftTables::Count(*tables.Acftdata), acftdata);
    EXPECT_EQ(AircraftTables::Count(*tables.Envelope), envelope);
    EXPECT_EQ(AircraftTables::Count(*tables.Stations), stations);
    TAircraft loaded;
    ASSERT_TRUE(tables.Load(loaded, "TWICE"));
    EXPECT_EQ(loaded.NrEnvelopePoints, a.NrEnvelopePoints);
    EXPECT_EQ(loaded.NrStations, a.NrStations);
}

}  // namespace
