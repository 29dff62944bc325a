// The four built files hold every table with its fields in stored order, types, sizes and
// indexes as the planner and the updater expect them; read back through the engine from the
// region build of the CTest fixture. The expected definitions are written out here from the
// table descriptions, not taken from the tool's own lists.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ToolsTestSupport.h"

using toolstest::BuiltDatabase;
using toolstest::RegionDir;

namespace {

// "Name:type:size" per field; types: C fixed text, S text, F float, I integer, H smallint,
// B boolean, M memo, A autoincrement, D date.
std::string Shape(const vcl::TFieldDef& Def) {
    // Lists just the types that the expected definitions use. It is static so that it is built
    // once and not for each field.
    static const std::map<vcl::TFieldType, std::string> letters = {
        {vcl::ftFixedChar, "C"}, {vcl::ftString, "S"}, {vcl::ftFloat, "F"},   {vcl::ftInteger, "I"},
        {vcl::ftSmallint, "H"},  {vcl::ftBoolean, "B"}, {vcl::ftMemo, "M"},   {vcl::ftAutoInc, "A"},
        {vcl::ftDate, "D"}};
    // A type outside the list becomes "?", which matches no expected text. The failure message
    // then still shows the name of the field.
    auto it = letters.find(Def.DataType);
    const std::string type = it == letters.end() ? "?" : it->second;
    // Only the two text types have a size worth comparing. Code in Nav2000 reads "Code:S:11",
    // while SEQ in Awy2000 reads just "SEQ:I".
    const bool sized = type == "C" || type == "S";
    return Def.Name + ":" + type + (sized ? ":" + std::to_string(Def.Size) : "");
}

// Keeps the stored order of the fields, and the comparison depends on it: two fields in swapped
// places fail even when both are right.
std::vector<std::string> Fields(TACRTable& Table) {
    std::vector<std::string> shapes;
    for (int i = 0; i < Table.FieldDefs().Count(); ++i) shapes.push_back(Shape(*Table.FieldDefs()[i]));
    return shapes;
}

// "Name=fields" plus " primary" / " nocase" per index.
std::set<std::string> Indexes(TACRTable& Table) {
    // Loads the index definitions from the table first; the loop below would otherwise see
    // whatever the list held before.
    Table.IndexDefs().Update();
    // A set, because the order in which the engine lists its indexes does not matter, unlike that
    // of the fields.
    std::set<std::string> indexes;
    for (int i = 0; i < Table.IndexDefs().Count(); ++i) {
        const vcl::TIndexDef& def = *Table.IndexDefs()[i];
        std::string text = def.Name + "=" + def.Fields;
        if (def.Options.Contains(vcl::ixPrimary)) text += " primary";
        // Case insensitivity can be stated as an option or by listing the fields in CaseInsFields,
        // and both forms give the same mark. It comes after " primary", so an expected text must
        // keep that order as well.
        if (def.Options.Contains(vcl::ixCaseInsensitive) || def.CaseInsFields == def.Fields) text += " nocase";
        indexes.insert(text);
    }
    return indexes;
}

std::vector<std::string> Repeat(const std::vector<std::string>& Names, const std::string& Prefix, const std::string& Type) {
    std::vector<std::string> out;
    for (const std::string& n : Names) out.push_back(Prefix + n + ":" + Type);
    return out;
}

// Joins the parts in the order given. Since field order is compared, the parts must be listed in
// the order in which the table stores them.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> Parts) {
    std::vector<std::string> out;
    for (const auto& part : Parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The expected definition of one table, with texts in the form that Fields and Indexes produce.
// Fields is an ordered list and Indexes a set, matching how each is compared.
struct TableCase {
    std::string File, Table;
    std::vector<std::string> Fields;
    std::set<std::string> Indexes;
};

std::vector<TableCase> Cases() {
    // These ten columns appear three times in Aircrafts, plain and with the prefixes A1 and A2,
    // and once more in each row of Acftdata. A change here alters the expectation for both tables.
    const std::vector<std::string> perf = {"CTAS", "CFF", "CRATE", "TAS", "FF", "DTAS", "DFF", "DRATE", "ATAS", "AFF"};
    // Properties is almost all text, so its fields are derived from their names instead of being
    // written out one by one.
    std::vector<std::string> properties;
    for (const char* name :
         {"100LLSpec", "Aircraft", "AppHeight", "AppTime", "AtsFormName", "AutoFL", "Baggage", "BGColor", "Child",
          "ConvDecimals", "CoordinateFormatDMS", "DCT", "DCT1", "E6BDecimals", "FaxIndex", "FaxName", "FPForm",
          "FreeDecimals", "Fuelvolume", "Height", "HoldTime", "Infant", "Jet-A1Spec", "Man", "RR", "RRonTripOnly",
          "SpecialField", "UnitCB", "UseBGColor", "VFR", "Width", "Wind1", "Wind2", "Wind3", "Woman", "WXAutoPrint",
          "WXDontFetch", "WXForm", "NavdataLastUpdate", "UpdaterVersion", "ExtendedVersion", "UpdateServer",
          "Special-ATS", "SpecialFieldData", "FuelDecimals"}) {
        const std::string n = name;
        // Five columns need 255 characters and the other text columns 25. FPForm becomes
        // "FPForm:C:255" and AppTime "AppTime:C:25".
        const bool wide = n == "AtsFormName" || n == "FPForm" || n == "WXForm" || n == "UpdateServer" || n == "SpecialFieldData";
        // Special-ATS stands among the text columns but is a boolean. It is handled here and not
        // appended below, so that it keeps its place in the stored order.
        properties.push_back(n == "Special-ATS" ? n + ":B" : n + ":C:" + (wide ? "255" : "25"));
    }
    // These two follow all the others in the stored table, and Locale is of type S where the
    // others are C.
    properties.insert(properties.end(), {"Locale:S:50", "InitialSettings:B"});

    // In Awy2000 each text column has two indexes, one that respects case with a single @ and one
    // that ignores it with two; the integer SEQ has only the first. Properties expects an empty
    // set, so any index found there fails the test.
    return {
        {"navdata.adb", "Nav2000",
         {"Code:S:11", "Country:S:3", "Name:S:25", "Frequency:S:6", "Latitude:S:9", "Longitude:S:10", "Variation:S:6",
          "Type:S:4", "Elevation:S:5", "Date:D"},
         {"Code=Code;Country primary", "Name=Name"}},
        {"navdata.adb", "Awy2000",
         {"Awy:C:7", "SEQ:I", "Country1:C:3", "Code1:C:14", "Country2:C:3", "Code2:C:14", "Min:C:6"},
         {"AwySEQ=Awy;SEQ", "@Awy=Awy", "@Country1=Country1", "@Code1=Code1", "@Country2=Country2", "@Code2=Code2",
          "@Min=Min", "@SEQ=SEQ", "@@Awy=Awy nocase", "@@Country1=Country1 nocase", "@@Code1=Code1 nocase",
          "@@Country2=Country2 nocase", "@@Code2=Code2 nocase", "@@Min=Min nocase"}},
        // No primary index: two rows may share a COUNTRY.
        {"country.adb", "CountryCodeName",
         {"COUNTRY_NAME:C:45", "COUNTRY:C:2", "INCLUDE:C:20", "EXCLUDE:C:20"},
         {"COUNTRY_NAME=COUNTRY_NAME", "COUNTRY=COUNTRY"}},
        {"orvale.adb", "RouteFile",
         {"Name:C:20", "Dep:C:10", "Nrpts:C:10", "Route:M", "Dst:C:10", "FL:H", "aFL:H", "aTime:H", "Alt1:C:10",
          "Alt1FL:H", "Alt1aFL:H", "Alt1aTime:H", "Alt2:C:10", "Alt2FL:H", "Alt2aFL:H", "Alt2aTime:H", "XAlt1:C:10",
          "XAlt2:C:10", "XAlt3:C:10", "XAlt4:C:10", "XAlt5:C:10"},
         {"@Name=Name", "@Dep=Dep", "Name=Name primary"}},
        {"orvale.adb", "Aircrafts",
         Join({{"Name:C:25", "Make:C:25", "Model:C:25", "Remark:C:30"},
               Repeat({"BOW", "MaxTOW", "MaxLDGW", "MaxZFW", "MaxFuel"}, "", "F"),
               {"PerfTable:B", "FuelUnit:C:3", "FuelType:C:6", "WeightUnit:C:3"},
               Repeat({"XDRate", "TOFuel", "MinRRFuel", "Hold", "MaxFL"}, "", "F"), Repeat(perf, "", "I"),
               Repeat(perf, "A1", "I"), Repeat(perf, "A2", "I"),
               {"BasicCG:F", "FuelArm:F", "NrEnvelopePoints:H", "NrStations:H", "W&BRemark:M", "ArmUnit:C:5", "ID:C:10",
                "ICAO_Type:C:5", "WT_Cat:C:1", "Equipment:C:10", "Color:C:50"}}),
         {"@Name=Name", "Name=Name primary"}},
        {"orvale.adb", "Acftdata", Join({{"Name:C:11", "FL:I"}, Repeat(perf, "", "I")}), {"Name=Name;FL primary"}},
        {"orvale.adb", "AircraftStations", {"Name:C:11", "Arm:F", "Station:C:11", "MaxWeight:F"},
         {"@Name=Name", "Name=Name;Arm primary"}},
        {"orvale.adb", "AircraftEnvelope", {"Name:C:11", "Nr:H", "Weight:F", "Arm:F"}, {"Name=Name;Nr primary"}},
        {"orvale.adb", "Properties", properties, {}},
        {"orvale.adb", "FlightPlan",
         {"Nr:A", "Airway:C:10", "Country:C:2", "Code:C:10", "Morse:C:25", "Name:C:25", "Latitude:C:8",
          "Longitude:C:9", "NMi:F", "NMa:F", "TT:C:3", "WD:C:3", "WV:F", "TH:C:3", "Var:F", "MH:C:3", "MT:C:3",
          "TAS:F", "GS:F", "Ti:C:5", "TiHr:C:2", "TiMin:C:2", "Ta:C:5", "TaHr:C:2", "TaMin:C:2", "FF:F", "FUELi:F",
          "FUELa:F", "MinFUEL:F", "Alt:F", "Tr:C:5", "TrHr:C:2", "TrMin:C:2", "DLatitude:F", "DLongitude:F", "MOCA:F",
          "MORA:F"},
         {"Nr=Nr primary"}},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TableCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TableCase& Case, std::ostream* Out) { *Out << Case.File << " " << Case.Table; }

// Holds no state of its own. The parameter makes each table a separate test, so one wrong
// definition does not hide the next.
class SampleDatabaseSchemas : public ::testing::TestWithParam<TableCase> {};

TEST_P(SampleDatabaseSchemas, TableHasItsFieldsInStoredOrderAndItsIndexes) {
    const TableCase& c = GetParam();
    // Stays null for the files without a key, and get() then passes a null pointer, which is how
    // BuiltDatabase is told to open a plain file.
    std::unique_ptr<DatabaseKey> key;
    if (c.File == "orvale.adb") key = std::make_unique<DatabaseKey>(toolstest::RegionKey());
    BuiltDatabase database(RegionDir() + "/" + c.File, key.get());
    auto table = database.Table(c.Table);
    // EXPECT and not ASSERT, so that one run shows both the wrong fields and the wrong indexes of
    // a table.
    EXPECT_EQ(Fields(*table), c.Fields);
    EXPECT_EQ(Indexes(*table), c.Indexes);
}

// The table name becomes part of the test name. It must therefore be unique among the cases and
// consist of letters, digits and underscores; a second Properties table, such as the one in
// E6B.adb, would need the file name added.
INSTANTIATE_TEST_SUITE_P(EveryDefinedTable, SampleDatabaseSchemas, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.Table; });

// Columns the writers and readers look up by name in the tables without stored definitions,
// with the kind of value they hand over: a text column takes texts (and integers), the
// others their kind.
TEST(SampleDatabaseColumns, ResultAndReadOnlyTablesHaveEveryNamedColumn) {
    const DatabaseKey key = toolstest::RegionKey();
    BuiltDatabase orvale(RegionDir() + "/orvale.adb", &key);
    // Only names are listed, so extra columns and another order are accepted here. That is looser
    // than TableCase on purpose of the check: these columns are looked up by name.
    struct Expect {
        std::string Table;
        std::vector<std::string> Columns;
    };
    // Numbered columns are sampled and not listed in full: Code1 and Name5 stand for their rows in
    // XtraAlt, WC0 and WC8 for the range in WindCorr.
    std::vector<Expect> expected = {
        {"Fuel", {"Unit", "HoldingTime", "RouteReserveTime", "T/OTime", "ExtraTime", "HoldingFuel", "T/OFuel", "MinFuel"}},
        {"XtraAlt", {"Code1", "Name5", "Dist3", "MT2", "Time4", "Fuel1", "Alt5", "MinReq1", "End5"}},
        {"Weights", {"Unit", "ArmUnit", "BOW", "ZFWArm", "LimitedBy", "Stations", "StationsWeight", "StationsArm"}},
        {"MainAlt", {"Code1", "Latitude2", "Var1", "Fuel2", "Alt2"}},
        {"WindCorr", {"WC0", "WC8", "Time0", "Fuel8"}},
        {"Miscellaneous", {"Overfuel", "AircraftName", "FlightplanName", "SpecialField", "WV"}},
        {"SelAircraftStations", {"Station", "Arm", "Weight"}},
        {"SelAircraftEnvelope", {"Arm", "Weight"}},
        {"Ats", {"AircraftID", "Route", "Remarks", "DinghiesCover", "OtherInformation", "PIC", "RemarksText"}},
        {"Weather", {"From", "From_Metar", "To_TAFFC", "Alt2_TAFFT"}},
        {"WeatherXAlt", {"Airport", "Metar", "TAFFC", "TAFFT"}},
    };
    for (const Expect& e : expected) {
        auto table = orvale.Table(e.Table);
        // FindField returns null for an unknown name where FieldByName raises an exception, so the
        // loop reports each missing column instead of stopping at the first.
        for (const std::string& column : e.Columns) EXPECT_NE(table->FindField(column), nullptr) << e.Table << "." << column;
    }
    // The weather texts and the station lists are memos: their lengths have no bound.
    auto weather = orvale.Table("Weather");
    // FieldByName is enough from here on: a missing column raises an exception, which fails the
    // test as well.
    EXPECT_EQ(weather->FieldByName("From_Metar")->DataType(), vcl::ftMemo);
    auto weights = orvale.Table("Weights");
    EXPECT_EQ(weights->FieldByName("Stations")->DataType(), vcl::ftMemo);
    auto ats = orvale.Table("Ats");
    EXPECT_EQ(ats->FieldByName("Jackets")->DataType(), vcl::ftBoolean);

    BuiltDatabase country(RegionDir() + "/country.adb");
    auto grid = country.Table("GRIDMORA");
    for (const char* column : {"LATITUDE", "LONGITUDE", "MORA", "NOTE"}) EXPECT_NE(grid->FindField(column), nullptr) << column;
    // BGColor is an integer here but a text of 25 characters in the Properties table of
    // orvale.adb. Code that serves both files has to convert the value and cannot assume one type.
    BuiltDatabase e6b(RegionDir() + "/E6B.adb");
    auto props = e6b.Table("Properties");
    EXPECT_EQ(props->FieldByName("UseBGColor")->DataType(), vcl::ftBoolean);
    EXPECT_EQ(props->FieldByName("BGColor")->DataType(), vcl::ftInteger);
}

}  // namespace
