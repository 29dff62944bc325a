// The KML tests' small hand-made world: the result tables of a calculated flight ESSA-EKCH
// and two dozen Nav2000 rows around it and in four other corners of the globe, in a
// database of their own whose tables take the data tool's own definitions.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SampleDatabases.h"
#include "VODMainDatabase.h"
#include "VODMainQuery.h"
#include "VODMainTable.h"

namespace kmltest {

namespace fs = std::filesystem;

// A row by field names; the other fields stay null.
using TRow = std::map<std::string, vcl::Variant>;

inline void AppendRow(TACRTable& Table, const TRow& Row) {
    Table.Append();
    for (const auto& [field, value] : Row) Table.FieldByName(field)->SetValue(value);
    Table.Post();
}

// Variants of the flight's texts.
struct TFlightOptions {
    // Names and codes that break a document written without escaping.
    bool Hostile = false;
    bool SecondAlternate = true;
};

// The result tables of the flight. Route rows: airports, ToC and ToD, a 3-letter VOR, a
// 5-letter waypoint, a 2-letter NDB, a 3-letter VOR with DME and an App row.
inline void FillResultTables(TACRTable& FlightPlan, TACRTable& MainAlt, TACRTable& Miscellaneous,
                             const TFlightOptions& Options = {}) {
    const struct {
        const char *code, *name, *lat, *lon;
        double alt;
    } route[] = {
        {"ESSA", "STOCKHOLM/ARLANDA", "N593907", "E0175507", 137},
        {"ToC", "", "N592500", "E0172000", 20000},
        {"TEB", "TEBBE 117.1", "N592000", "E0170000", 20000},
        {"ELTOK", "ELTOK", "N583000", "E0160000", 20000},
        {"KD", "KALMAR 375", "N564000", "E0162000", 20000},
        {"SVD", "SVEDALA D114.9", "N553000", "E0133000", 20000},
        {"ToD", "", "N554000", "E0130000", 4000},
        {"App", "", "N553800", "E0124000", 1500},
        {"EKCH", "K\xD8" "BENHAVN/KASTRUP", "N553704", "E0123921", 17},
    };
    for (const auto& r : route) {
        std::string code = r.code, name = r.name;
        if (Options.Hostile && code == "ELTOK") code = "A&B<C";
        if (Options.Hostile && code == "TEB") name = "TEB \"&\" <Malm\xF6>\x01'";
        AppendRow(FlightPlan, {{"Code", code}, {"Name", name}, {"Latitude", r.lat}, {"Longitude", r.lon}, {"Alt", r.alt}});
    }
    TRow alternates = {{"Code1", "ESMS"}, {"Name1", "MALM\xD6/STURUP"}, {"Latitude1", "N553809"},
                       {"Longitude1", "E0132214"}};
    if (Options.SecondAlternate) {
        alternates["Code2"] = "ESGG";
        alternates["Latitude2"] = "N574000";
        alternates["Longitude2"] = "E0121740";
    }
    AppendRow(MainAlt, alternates);
    AppendRow(Miscellaneous, {{"Departure", "ESSA"},
                              {"Destination", "EKCH"},
                              {"FL", "200"},
                              {"AircraftModel", "Single piston"},
                              {"AircraftMake", Options.Hostile ? "Gen & <Sons> \x1F" : "Generic"}});
}

struct TNavRow {
    const char *code, *country, *frequency, *lat, *lon, *type;
};

// Around ESSA-EKCH (box 54.5-60.65 N, 11.66-18.92 E once widened), then four other places:
// across the zero meridian, across the equator, in the south-west, and at the date line.
inline const std::vector<TNavRow>& NavRows() {
    static const std::vector<TNavRow> rows = {
        {"TEB", "SE", "117.1", "N592000", "E0170000", "1"},
        {"SVD", "SE", "D114.9", "N553000", "E0133000", "1"},
        {"KD", "SE", "375", "N564000", "E0162000", "2"},
        {"ESSA", "SE", "", "N593907", "E0175507", "0"},
        {"ELTOK", "SE", "", "N583000", "E0160000", "3"},
        {"PRIV", "SE", "", "N580000", "E0150000", ""},
        {"ODD", "SE", "", "N570000", "E0140000", "7"},
        {"FAR", "SE", "112.0", "N620000", "E0150000", "1"},
        {"WST", "DK", "", "N580000", "E0100000", "0"},
        {"GRN", "GB", "", "N510000", "E0000000", "2"},
        {"WLO", "GB", "113.6", "N510000", "W0010000", "1"},
        {"ELO", "FR", "", "N513000", "E0013000", "0"},
        {"OUT", "GB", "", "N510000", "W0030000", "1"},
        {"EQU", "KE", "", "N000000", "E0320000", "2"},
        {"SOU", "TZ", "", "S010000", "E0330000", "0"},
        {"NOR", "UG", "", "N012000", "E0310000", "1"},
        {"EQX", "TZ", "", "S030000", "E0320000", "0"},
        {"SWA", "AR", "", "S340000", "W0580000", "0"},
        {"SWB", "AR", "", "S370000", "W0580000", "0"},
        {"SWC", "AR", "", "S330000", "W0570000", "3"},
        {"DLE", "FJ", "", "S170000", "E1790000", "0"},
        {"DLW", "FJ", "", "S170000", "W1790000", "0"},
        {"MID", "FJ", "", "S170000", "E0100000", "0"},
    };
    return rows;
}

inline const TableSpec& SpecOf(const std::vector<TableSpec>& Tables, const std::string& Name) {
    for (const TableSpec& t : Tables)
        if (t.Name == Name) return t;
    throw std::invalid_argument("no table " + Name);
}

// A new database file under the test's own folder holding FlightPlan, MainAlt,
// Miscellaneous and Nav2000, filled; the tables open, the query on the database.
class TKmlWorld {
public:
    explicit TKmlWorld(const TFlightOptions& Options = {}) {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        folder_ = fs::path(TEST_BINARY_DIR) / "kml-work" / (std::string(info->test_suite_name()) + "." + info->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        database_ = std::make_unique<TACRDatabase>(nullptr);
        database_->SetDatabaseName(kName);
        database_->SetDatabaseFileName((folder_ / "kml.adb").string());
        database_->Options().SetPageSize(4096);
        database_->CreateDatabase();
        database_->Open();
        const auto results = OrvaleTables();
        FlightPlan = &Create(SpecOf(results, "FlightPlan"));
        MainAlt = &Create(SpecOf(results, "MainAlt"));
        Miscellaneous = &Create(SpecOf(results, "Miscellaneous"));
        Nav = &Create(SpecOf(NavdataTables(), "Nav2000"));
        FillResultTables(*FlightPlan, *MainAlt, *Miscellaneous, Options);
        for (const TNavRow& r : NavRows())
            AppendRow(*Nav, {{"Code", r.code},
                             {"Country", r.country},
                             {"Name", std::string(r.code) + " POINT"},
                             {"Frequency", r.frequency},
                             {"Latitude", r.lat},
                             {"Longitude", r.lon},
                             {"Type", r.type}});
        NavQuery = std::make_unique<TACRQuery>(nullptr);
        NavQuery->SetDatabaseName(kName);
    }
    ~TKmlWorld() {
        NavQuery.reset();
        tables_.clear();
        database_->Close();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::string File(const std::string& name) const { return (folder_ / name).string(); }

    TACRTable *FlightPlan, *MainAlt, *Miscellaneous, *Nav;
    std::unique_ptr<TACRQuery> NavQuery;

private:
    static constexpr const char* kName = "KMLWORLD";
    TACRTable& Create(const TableSpec& Spec) {
        auto table = std::make_unique<TACRTable>(nullptr);
        table->SetDatabaseName(kName);
        table->SetTableName(Spec.Name);
        for (const FieldSpec& f : Spec.Fields) table->AdvFieldDefs().Add(f.Name, f.Type, f.Size, f.Required);
        for (const IndexSpec& i : Spec.Indexes) table->IndexDefs().Add(i.Name, i.Fields, i.Options);
        table->CreateTable();
        table->Open();
        tables_.push_back(std::move(table));
        return *tables_.back();
    }

    fs::path folder_;
    std::unique_ptr<TACRDatabase> database_;
    std::vector<std::unique_ptr<TACRTable>> tables_;
};

}  // namespace kmltest
