// The shipped report templates over a small flight written into the result tables of the
// user database: each template's text items (page, position, text) equal its golden list
// under a fixed text advance; with Qt's fonts the PDF holds every text (pdftotext, an outside
// reader, finds them), and its pages are left as PNG (pdftoppm) for a person to look at.
//
// Run with ORVALE_UPDATE_GOLDEN=1 to write the golden lists anew after a deliberate change
// of a template; read the difference before committing it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <variant>

#include "AppTestSupport.h"
#include "ReportLayout.h"
#include "ReportPainter.h"
#include "ReportTemplate.h"

namespace {

using namespace apptest;

// Ends in a slash, so that a file name can be appended directly.
std::string TemplatesDir() { return std::string(TEST_SOURCE_DIR) + "/../../app/templates/"; }

// The small flight: Stockholm Arlanda to Copenhagen over three points, two alternates, one
// extra alternate, weather for all of them.
class ReportFlight {
public:
    // Fills every result table but the envelope once, at construction. The values are literals,
    // not calculated, and the golden lists depend on them: changing one here changes the expected
    // text of the templates that print it.
    explicit ReportFlight(TUserDatabase& db) : db_(db) {
        // The legs add up to the running totals: 24 + 98 + 170 + 4 gives 296 miles, and 12 + 21 +
        // 36 + 1 gives 70 of fuel, the trip fuel of the next table. Columns a row leaves out, such
        // as TT after the first row, are never assigned.
        Fill("FlightPlan", {
            {{"Airway", ""}, {"Country", "ES"}, {"Code", "ESSA"}, {"Name", "ARLANDA"}, {"Latitude", "N5939.0"},
             {"Longitude", "E01755.0"}, {"NMi", 0.0}, {"NMa", 0.0}, {"TT", "000"}, {"MT", "000"}, {"MH", "000"},
             {"GS", 0.0}, {"Ti", " 0:00"}, {"Ta", " 0:00"}, {"FUELi", 0.0}, {"FUELa", 0.0}, {"Alt", 0.0},
             {"Tr", " 1:22"}, {"MOCA", 0.0}, {"MORA", 0.0}},
            {{"Airway", ""}, {"Country", "ES"}, {"Code", "ToC"}, {"Name", ""}, {"Latitude", "N5920.1"},
             {"Longitude", "E01730.4"}, {"NMi", 24.0}, {"NMa", 24.0}, {"MT", "213"}, {"MH", "210"}, {"GS", 141.0},
             {"Ti", " 0:10"}, {"Ta", " 0:10"}, {"FUELi", 12.0}, {"FUELa", 12.0}, {"Alt", 9000.0}, {"Tr", " 1:12"},
             {"MOCA", 2100.0}, {"MORA", 2500.0}},
            {{"Airway", "UN872"}, {"Country", "ES"}, {"Code", "NOSLI"}, {"Name", ""}, {"Latitude", "N5801.5"},
             {"Longitude", "E01525.2"}, {"NMi", 98.0}, {"NMa", 122.0}, {"MT", "229"}, {"MH", "225"}, {"GS", 160.0},
             {"Ti", " 0:37"}, {"Ta", " 0:47"}, {"FUELi", 21.0}, {"FUELa", 33.0}, {"Alt", 9000.0}, {"Tr", " 0:35"},
             {"MOCA", 3400.0}, {"MORA", 3700.0}},
            {{"Airway", "UN872"}, {"Country", "EK"}, {"Code", "KAS"}, {"Name", "KASTRUP 112.50"}, {"Morse", "-.- .- ..."},
             {"Latitude", "N5533.9"}, {"Longitude", "E01236.9"}, {"NMi", 170.0}, {"NMa", 292.0}, {"MT", "222"},
             {"MH", "219"}, {"GS", 162.0}, {"Ti", " 1:03"}, {"Ta", " 1:50"}, {"FUELi", 36.0}, {"FUELa", 69.0},
             {"Alt", 9000.0}, {"Tr", " 0:05"}, {"MOCA", 2000.0}, {"MORA", 2300.0}},
            {{"Airway", ""}, {"Country", "EK"}, {"Code", "EKCH"}, {"Name", "KASTRUP"}, {"Latitude", "N5537.1"},
             {"Longitude", "E01239.4"}, {"NMi", 4.0}, {"NMa", 296.0}, {"MT", "025"}, {"MH", "022"}, {"GS", 110.0},
             {"Ti", " 0:02"}, {"Ta", " 1:52"}, {"FUELi", 1.0}, {"FUELa", 70.0}, {"Alt", 0.0}, {"Tr", " 0:00"}},
        });
        // The minimum is trip 70, holding 19, first alternate 15 and reserve 4, together 108,
        // without the second alternate; the extra 42 makes 150 at take-off.
        Fill("Fuel", {{{"Unit", "Liter"}, {"TripTime", " 1:52"}, {"TripFuel", "70"}, {"HoldingTime", " 0:30"},
                       {"HoldingFuel", "19"}, {"Alternate1Time", " 0:24"}, {"Alternate1Fuel", "15"},
                       {"Alternate2Time", " 0:41"}, {"Alternate2Fuel", "26"}, {"RouteReserveTime", " "},
                       {"RouteReserveFuel", "4"}, {"MinTime", " 3:06"}, {"MinFuel", "108"}, {"ExtraTime", " 1:12"},
                       {"ExtraFuel", "42"}, {"T/OTime", " 4:18"}, {"T/OFuel", "150"}}});
        // 745 + 240 gives 985 without fuel, 108 of fuel makes 1093 at take-off, and 50 burnt
        // leaves 1043 for landing. Each Diff column is the maximum less that weight, as 1157 -
        // 1093 = 64. The stations are lists inside one field, one line each, and their weights 160
        // and 80 make the load of 240.
        Fill("Weights", {{{"Unit", "Kg"}, {"ArmUnit", "m"}, {"BOW", 745}, {"BOWArm", 2.21}, {"Load", 240}, {"ZFW", 985},
                          {"ZFWArm", "2.25"}, {"TOFW", 108}, {"TOW", 1093}, {"TOWArm", "2.27"}, {"TFW", 50},
                          {"FuelArm", 2.41}, {"LDGW", 1043}, {"LDGWArm", 2.26}, {"UL", 412}, {"MaxZFW", 1100},
                          {"MaxFW", 180}, {"MaxTOW", 1157}, {"MaxLDGW", 1100}, {"DiffZFW", 115}, {"DiffFW", 72},
                          {"DiffTOW", 64}, {"DiffLDGW", 57}, {"LimitedBy", "Max Take Off Weight"},
                          {"Stations", "Front\r\nRear"}, {"StationsWeight", "160\r\n80"},
                          {"StationsArm", "2.05\r\n2.99"}}});
        // Both alternates share one row, told apart by the digit in the column name; their times
        // and fuel repeat those in the Fuel table.
        Fill("MainAlt", {{{"Code1", "ESMS"}, {"Name1", "STURUP"}, {"Dist1", 52}, {"MT1", "082"}, {"Time1", " 0:24"},
                          {"Fuel1", "15"}, {"Alt1", 4000}, {"Code2", "EKBI"}, {"Name2", "BILLUND"}, {"Dist2", 128},
                          {"MT2", "281"}, {"Time2", " 0:41"}, {"Fuel2", "26"}, {"Alt2", 6000}}});
        Fill("XtraAlt", {{{"Code1", "EKRN"}, {"Name1", "BORNHOLM/RONNE"}, {"Dist1", 95}, {"MT1", "112"},
                          {"Time1", " 0:38"}, {"Fuel1", "23"}, {"Alt1", 5000}, {"MinReq1", 127}, {"End1", " 1:14"}}});
        // Just three of the numbered columns are filled. The one for no wind, number 4, repeats
        // the trip's 1:52 and 70.
        Fill("WindCorr", {{{"WC0", "-40 kt"}, {"Time0", " 2:52"}, {"Fuel0", "108"}, {"WC4", "0 kt"},
                           {"Time4", " 1:52"}, {"Fuel4", "70"}, {"WC8", "+40 kt"}, {"Time8", " 1:22"}, {"Fuel8", "51"}}});
        Fill("Miscellaneous", {{{"Overfuel", "42 Liter"}, {"AircraftName", "SE-KPD"}, {"AircraftMake", "Piper"},
                                {"AircraftModel", "PA-28-181"}, {"AircraftRemark", "Club aircraft"},
                                {"FlightplanName", "ESSA-EKCH"}, {"Departure", "ESSA"}, {"Destination", "EKCH"},
                                {"FL", "090"}, {"WD", "240"}, {"WV", "15"}, {"SpecialField", "Block 12"}}});
        // The alternates are incomplete on purpose or not at all alike: Alt1 has no TAFFT and Alt2
        // only its code, so the layout also meets fields without text.
        Fill("Weather", {{{"From", "ESSA"}, {"From_Metar", "ESSA 171250Z 24012KT 9999 FEW030 04/M01 Q1013 NOSIG"},
                          {"From_TAFFT", "ESSA 171100Z 1712/1812 24012KT 9999 FEW030 TEMPO 1718/1722 4000 -RA BKN012"},
                          {"To", "EKCH"}, {"To_Metar", "EKCH 171250Z 25015KT CAVOK 06/01 Q1011"},
                          {"To_TAFFT", "EKCH 171100Z 1712/1818 25015KT CAVOK"}, {"Alt1", "ESMS"},
                          {"Alt1_Metar", "ESMS 171250Z 26010KT 9999 SCT025 05/00 Q1012"}, {"Alt2", "EKBI"}}});
        Fill("WeatherXAlt", {{{"Airport", "EKRN"}, {"Metar", "EKRN 171250Z 27018KT 9999 BKN018 05/02 Q1010"},
                              {"TAFFT", "EKRN 171100Z 1712/1812 27018G28KT 9999 BKN018"}}});
        // The boxes to be ticked are given as true; the others are not assigned. The endurance of
        // 04 and 18 matches the take-off time of 4:18 in Fuel, and 01 and 52 the trip time.
        Fill("Ats", {{{"AircraftID", "SEKPD"}, {"FlightRules", "V"}, {"TypeOfFlight", "G"}, {"TypeOfAircraft", "P28A"},
                      {"WakeTurbulenceCat", "L"}, {"Equipment", "SDFGY/C"}, {"DepartureAerodrome", "ESSA"},
                      {"Time", "1400"}, {"CruisingSpeed", "N0115"}, {"Level", "F090"},
                      {"Route", "DCT NOSLI UN872 KAS DCT"}, {"DestinationAerodrome", "EKCH"}, {"TotalEETHr", "01"},
                      {"TotalEETMin", "52"}, {"Alt1Aerodrome", "ESMS"}, {"Alt2Aerodrome", "EKBI"},
                      {"EnduranceHr", "04"}, {"EnduranceMin", "18"}, {"PersonsOnBoard", "3"},
                      {"EmergencyRadio", true}, {"EmergencyRadioELBA", true}, {"Jackets", true},
                      {"AircraftColorAndMarkings", "WHITE BLUE STRIPES"}, {"RemarksText", "Club flight"},
                      {"PIC", "A. SVENSSON"}, {"PICAddress", "Storgatan 1, Uppsala"}, {"FiledBy", "A. SVENSSON"},
                      {"PhoneNr", "+46 8 123 456"}, {"DinghiesColour", "ESSA"},
                      {"OtherInformation", "PBN/B2 DOF/261217"}}});
    }

    // The tables opened under their template names.
    ui::TReportTables Tables() {
        // The map holds pointers to tables that belong to the database, so that database must
        // outlive the map. The tables are left open, as the layout reads them.
        ui::TReportTables tables;
        // SelAircraftEnvelope is opened although the constructor puts no row into it, so the
        // reports get it as the sample database has it.
        for (const char* name : {"FlightPlan", "Fuel", "Weights", "MainAlt", "XtraAlt", "WindCorr", "Miscellaneous",
                                 "SelAircraftEnvelope", "Weather", "WeatherXAlt", "Ats"}) {
            TACRTable& table = db_.Table(name);
            table.Open();
            tables[name] = &table;
        }
        return tables;
    }

private:
    using Value = std::variant<const char*, double, int, bool>;
    using Row = std::vector<std::pair<const char*, Value>>;
    // A reference only: the caller's database has to live longer than the flight.
    TUserDatabase& db_;

    void Fill(const char* name, const std::vector<Row>& rows) {
        // Comparing with a std::string compares the characters; two `const char*` would compare
        // addresses. FlightPlan is the table that gets several rows here, and it is asked for with
        // "Nr".
        TACRTable& table = db_.Table(name, name == std::string("FlightPlan") ? "Nr" : "");
        table.Open();
        for (const Row& row : rows) {
            // One new row for each entry, in the order given.
            table.Append();
            for (const auto& [column, value] : row) {
                vcl::TField* field = table.FieldByName(column);
                // The type of the literal picks the setter: 24.0 is stored as a float, 745 as an
                // integer, "2.25" as text and true as a boolean. The last branch takes a boolean
                // for granted, so another type added to Value needs a branch before it, or
                // std::get throws.
                if (const auto* text = std::get_if<const char*>(&value)) field->SetAsString(*text);
                else if (const auto* d = std::get_if<double>(&value)) field->SetAsFloat(*d);
                else if (const auto* i = std::get_if<int>(&value)) field->SetAsInteger(*i);
                else field->SetAsBoolean(std::get<bool>(value));
            }
            table.Post();
        }
        // Closed again, so that Tables opens each one afresh with its rows posted.
        table.Close();
    }
};

// "page top left text" lines of every text item.
std::string TextItems(const ui::TReportDocument& document) {
    std::ostringstream out;
    // Pages are counted from 1 in the output. The items keep the document's order and are not
    // sorted, so a changed order shows as a difference too.
    for (std::size_t p = 0; p < document.Pages.size(); ++p)
        for (const ui::TReportItem& item : document.Pages[p].Items)
            if (item.Kind == ui::TItemKind::Text && !item.Text.empty())
                out << p + 1 << ' ' << item.Top << ' ' << item.Left << ' ' << item.Text << '\n';
    return out.str();
}

std::string ReadAll(const std::string& path) {
    // A file that cannot be opened gives an empty text, so a missing golden list shows up as a
    // failed comparison with all the items. Binary mode keeps the line ends as they are.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Blanks squeezed to one and the fonts' ligatures spelt out, so the PDF's text runs and ours
// compare.
std::string Squeezed(std::string text) {
    // Each ligature is one character of three bytes in UTF-8, hence the 3 in the replacement. The
    // search ends because the letters put in contain no ligature.
    for (const auto& [ligature, letters] : {std::pair{"\xEF\xAC\x80", "ff"}, std::pair{"\xEF\xAC\x81", "fi"},
                                            std::pair{"\xEF\xAC\x82", "fl"}, std::pair{"\xEF\xAC\x83", "ffi"},
                                            std::pair{"\xEF\xAC\x84", "ffl"}})
        for (std::size_t at; (at = text.find(ligature)) != std::string::npos;) text.replace(at, 3, letters);
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f';
        // Leading blanks vanish and a run counts as one: " ESSA \r\n 0:10" becomes "ESSA 0:10".
        // The form feed is included because pdftotext ends its pages with it.
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    return out;
}

// Gives back the status of std::system unchanged; the callers merely compare it with 0, and they
// put the paths in single quotes themselves.
int Shell(const std::string& command) { return std::system(command.c_str()); }

// The parameter is a template's file name, used both to read the template and to name its golden
// list and PDF.
class ShippedTemplates : public testing::TestWithParam<const char*> {};

TEST_P(ShippedTemplates, LayOutTheFlightAsTheGoldenListAndPrintEveryTextToPdf) {
    const std::string name = GetParam();
    TDatabaseFolder folder;
    // Works on the folder's copy of the database, so each template starts from the same tables,
    // whatever another test wrote.
    TUserDatabase db(folder);
    ReportFlight flight(db);
    const ui::TReportTables tables = flight.Tables();
    const ui::TReportTemplate report = ui::ReadReportTemplate(TemplatesDir() + name);

    // Text widths from the machine's fonts would move or break lines differently from one machine
    // to the next; a fixed advance makes the positions comparable with a stored list.
    ui::TFixedAdvanceMeasure fixed;
    // The last argument is a constant, passed to the second layout as well, so the output does not
    // depend on when the test runs.
    const std::string items = TextItems(ui::LayoutReport(report, tables, fixed, 46373.0));
    const std::string golden = std::string(TEST_SOURCE_DIR) + "/golden/" + name + ".txt";
    // The variable needs only to be set; its value is not read. The temporary stream closes at the
    // end of the statement, so the comparison below already reads the new list.
    if (std::getenv("ORVALE_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << items;
    EXPECT_EQ(items, ReadAll(golden));

    // With the fonts as they print: every text reaches the PDF.
    ui::TQtTextMeasure qt;
    // Laid out a second time, because the fonts' real widths can place and break the text
    // differently from the fixed advance.
    const ui::TReportDocument document = ui::LayoutReport(report, tables, qt, 46373.0);
    const std::string base = std::string(TEST_BINARY_DIR) + "/report-" + name;
    // The commands below read this file, so the test stops if it was not written.
    ASSERT_TRUE(ui::WriteReportPdf(document, base + ".pdf"));
    ASSERT_EQ(Shell("pdftotext -layout '" + base + ".pdf' '" + base + ".txt'"), 0) << "pdftotext (poppler-utils) missing?";
    const std::string pdfText = Squeezed(ReadAll(base + ".txt"));
    // Looks for each text anywhere in the PDF, not at its page or position; places are checked by
    // the golden list alone. Both sides go through Squeezed, or differing blanks would hide a
    // match.
    for (const ui::TReportPage& page : document.Pages)
        for (const ui::TReportItem& item : page.Items)
            if (item.Kind == ui::TItemKind::Text && !item.Text.empty())
                EXPECT_NE(pdfText.find(Squeezed(item.Text)), std::string::npos) << name << ": " << item.Text;
    // Only the command's success is checked, not the pictures.
    ASSERT_EQ(Shell("pdftoppm -png -r 80 '" + base + ".pdf' '" + base + "'"), 0);
}

INSTANTIATE_TEST_SUITE_P(App, ShippedTemplates, testing::Values("FlightPlan.QR3", "Weather.QR3", "ICAO.ATS", "FAA.ATS"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string n = info.param;
                             // Test names may not contain a dot, so "FlightPlan.QR3" becomes
                             // "FlightPlan" and "ICAO.ATS" becomes "ICAOAts".
                             return n.substr(0, n.find('.')) + (n.find(".ATS") != std::string::npos ? "Ats" : "");
                         });

// A plain test under the name of the parameterised class; the two do not clash, since the
// instances above are listed under "App/ShippedTemplates".
TEST(ShippedTemplates, AClosedWeatherTableNeverPrintsWhatItHolds) {
    TDatabaseFolder folder;
    TUserDatabase db(folder);
    ReportFlight flight(db);
    ui::TReportTables tables = flight.Tables();
    // Closed after being filled: the rows stay stored and the map still names the table, so the
    // layout itself must refrain from printing them.
    tables["Weather"]->Close();
    tables["WeatherXAlt"]->Close();
    ui::TFixedAdvanceMeasure fixed;
    const std::string items =
        TextItems(ui::LayoutReport(ui::ReadReportTemplate(TemplatesDir() + "Weather.QR3"), tables, fixed, 46373.0));
    // The start of the report is searched for, not "ESSA" alone, since that code also stands in
    // tables that are still open.
    EXPECT_EQ(items.find("ESSA 171250Z"), std::string::npos);
    EXPECT_EQ(items.find("EKRN"), std::string::npos);
    // Makes sure the template was laid out at all; an empty result would pass the two checks
    // above.
    EXPECT_NE(items.find("WEATHER"), std::string::npos);
}

}  // namespace
