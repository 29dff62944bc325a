// Every column of all twelve result tables for the fixture flight, in the display units Kg,
// Lbs, Liter and US Gallon and under both decimal separators, against the golden dumps in
// golden/. The figures the templates print most (times, fuel texts, Morse, the limits) are
// checked by hand in the other tests; the dumps pin everything else against unnoticed
// change. A dump that differs is left beside the test program (results-<unit>-<sep>.txt)
// for a person to compare; ORVALE_UPDATE_GOLDEN=1 writes the golden files instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "HttpNetworkClient.h"
#include "ResultTestSupport.h"
#include "TestHttpServer.h"
#include "Weather.h"

namespace {

struct TGoldenCase {
    const char* name;
    const char* fuelUnit;    // the aircraft's fuel and weight unit
    const char* volumeUnit;  // the fuel-volume label, empty while hidden
    char separator;
};

class GoldenDump : public ::testing::TestWithParam<TGoldenCase> {};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_P(GoldenDump, AllTwelveTablesOfTheFixtureFlight) {
    const TGoldenCase& c = GetParam();
    resulttest::TDecimalSeparator decimal(c.separator);
    resulttest::TFixtureFlight f;
    f.aircraft.SetFuelUnit(c.fuelUnit);
    f.aircraft.SetWeightUnit(c.fuelUnit);
    f.window.Fields["VolumeUnit"] = c.volumeUnit;
    f.window.Fields["WD"] = "";
    f.Calculate();
    for (int i = 0; i < f.aircraft.NrStations; ++i) f.aircraft.Stations[static_cast<std::size_t>(i)].Weight = 40.5 * i;

    testsupport::TestHttpServer server;
    HttpNetworkClient metar, shortTaf, taf;
    f.window.HttpClients = {{"NMHTTP1", &metar}, {"NMHTTP2", &shortTaf}, {"NMHTTP3", &taf}};
    f.services.Clock.Utc = vcl::EncodeDate(2026, 12, 17) + vcl::EncodeTime(12, 0, 0, 0);
    testsupport::TestHttpAnswer report;
    report.Body = "2026/12/17 11:50\nESSA 171150Z 24010KT CAVOK 02/M01 Q1013\r\nNOSIG\n";
    server.Serve("/pub/data/observations/metar/stations/ESSA.TXT", report);
    report.Body = "2026/12/17 11:00\nTAF EKCH 171100Z 1712/1812 27015KT 9999 FEW030\n  BECMG 1718/1720 9999=\n";
    server.Serve("/pub/data/forecasts/taf/stations/EKCH.TXT", report);

    WriteFlightPlanTable(f.window);
    WriteMainAltTable(f.window);
    WriteFuelTable(f.window);
    WriteWeightsTable(f.window, f.balance);
    WriteMiscellaneousTable(f.window);
    WriteSelAcftTables(f.window, f.balance);
    WriteAtsTable(f.window);
    WriteWindCorrTable(f.window);
    CalculateMOCA(f.window);
    CalculateMORA(f.window);
    WriteWeatherTables(f.window, server.Url(""));

    std::ostringstream dump;
    for (const char* table : {"FlightPlan", "Fuel", "XtraAlt", "Weights", "MainAlt", "WindCorr", "Miscellaneous",
                              "SelAcftStations", "SelAcftEnvelope", "AtsTable", "Weather", "WeatherXAlt"}) {
        const auto rows = f.Rows(table);
        dump << "== " << table << " (" << rows.size() << ")\n";
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (const auto& [column, text] : rows[i]) {
                std::string shown = text;
                for (std::size_t at = 0; (at = shown.find('\n', at)) != std::string::npos;) shown.replace(at, 1, "\\n");
                dump << i << " " << column << " = [" << shown << "]\n";
            }
    }
    const std::string name = std::string("results-") + c.name + ".txt";
    const std::string golden = std::string(TEST_SOURCE_DIR) + "/golden/" + name;
    if (const char* update = std::getenv("ORVALE_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::ofstream(golden, std::ios::binary) << dump.str();
        GTEST_SKIP() << "wrote " << golden;
    }
    const std::string expected = ReadFile(golden);
    if (expected != dump.str()) std::ofstream(std::string(TEST_BINARY_DIR) + "/" + name, std::ios::binary) << dump.str();
    EXPECT_EQ(expected, dump.str()) << "differs from " << golden;
}

INSTANTIATE_TEST_SUITE_P(Units, GoldenDump,
                         ::testing::Values(TGoldenCase{"Kg-point", "Kg", "", '.'}, TGoldenCase{"Kg-comma", "Kg", "", ','},
                                           TGoldenCase{"Lbs-point", "Lbs", "", '.'},
                                           TGoldenCase{"Lbs-comma", "Lbs", "", ','},
                                           TGoldenCase{"Liter-point", "Kg", "Liter", '.'},
                                           TGoldenCase{"Liter-comma", "Kg", "Liter", ','},
                                           TGoldenCase{"USGallon-point", "Kg", "US Gallon", '.'},
                                           TGoldenCase{"USGallon-comma", "Kg", "US Gallon", ','}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

}  // namespace
