// The four sample database files; see SampleDatabases.h.
#include "SampleDatabases.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "VODMainDatabase.h"
#include "VODMainParams.h"
#include "VODMainTable.h"

namespace {

// Builds four database files from scratch: table layouts are described as data first, then created
// and filled. The functions returning TableSpec lists hold the layouts; each writer opens a
// NewDatabase on its path, lets Create turn a spec into an open table, and hands rows to Append,
// which also counts them. Values meet columns by position, not by name, so a spec's field order
// and the value order in its writer must change together. Tables are declared after the
// NewDatabase they belong to, so reverse destruction order releases them before the database
// closes.
const vcl::TIndexOptions kPlain{};
const vcl::TIndexOptions kPrimary{vcl::ixPrimary};
const vcl::TIndexOptions kCaseless{vcl::ixCaseInsensitive};

// Fixed and Text differ only in the column type, aftChar against aftString, and both need a size.
// Of is for types that take no size here, such as numbers, dates, Booleans and memos, and passes
// 0.
FieldSpec Fixed(const std::string& Name, std::int32_t Size) { return {Name, aftChar, Size}; }
FieldSpec Text(const std::string& Name, std::int32_t Size) { return {Name, aftString, Size}; }
FieldSpec Of(const std::string& Name, TACRAdvancedFieldType Type) { return {Name, Type, 0}; }

// The result tables the calculation fills and the report templates read.
std::vector<TableSpec> ResultTables() {
    // Called twice: OrvaleTables appends these specs to its own list, and WriteOrvaleDatabase
    // walks them again to create the tables, which it leaves empty. A table added here therefore
    // appears in the file without further code.
    std::vector<TableSpec> tables;

    TableSpec flightPlan{"FlightPlan", {}, {{"Nr", "Nr", kPrimary}}};
    // The fourth member marks Nr as required. It is also the primary key, and as an auto-increment
    // column it numbers the legs of the plan in the order they are added.
    flightPlan.Fields = {{"Nr", aftAutoInc, 0, true},
                         Fixed("Airway", 10), Fixed("Country", 2), Fixed("Code", 10), Fixed("Morse", 25),
                         Fixed("Name", 25), Fixed("Latitude", 8), Fixed("Longitude", 9), Of("NMi", aftDouble),
                         Of("NMa", aftDouble), Fixed("TT", 3), Fixed("WD", 3), Of("WV", aftDouble), Fixed("TH", 3),
                         Of("Var", aftDouble), Fixed("MH", 3), Fixed("MT", 3), Of("TAS", aftDouble),
                         Of("GS", aftDouble), Fixed("Ti", 5), Fixed("TiHr", 2), Fixed("TiMin", 2), Fixed("Ta", 5),
                         Fixed("TaHr", 2), Fixed("TaMin", 2), Of("FF", aftDouble), Of("FUELi", aftDouble),
                         Of("FUELa", aftDouble), Of("MinFUEL", aftDouble), Of("Alt", aftDouble), Fixed("Tr", 5),
                         Fixed("TrHr", 2), Fixed("TrMin", 2), Of("DLatitude", aftDouble), Of("DLongitude", aftDouble),
                         Of("MOCA", aftDouble), Of("MORA", aftDouble)};
    tables.push_back(flightPlan);

    // Fuel figures are integers for some units and texts with a decimal comma for others,
    // so their columns are texts, which take both.
    TableSpec fuel{"Fuel", {Text("Unit", 10)}, {}};
    // Yields one unit column, then eight time columns of 8 characters, then eight fuel columns of
    // 24, so 17 in all. The fuel names are not in the same order as the time names, so a position
    // in one group doesn't give its partner in the other.
    for (const char* name : {"HoldingTime", "Alternate1Time", "Alternate2Time", "TripTime", "MinTime", "T/OTime",
                             "ExtraTime", "RouteReserveTime"})
        fuel.Fields.push_back(Text(name, 8));
    for (const char* name : {"HoldingFuel", "Alternate1Fuel", "Alternate2Fuel", "TripFuel", "RouteReserveFuel",
                             "MinFuel", "T/OFuel", "ExtraFuel"})
        fuel.Fields.push_back(Text(name, 24));
    tables.push_back(fuel);

    TableSpec xtraAlt{"XtraAlt", {}, {}};
    // Five alternates lie side by side in one record instead of one per row: the number is
    // appended to each name, giving Code1 to End1, then Code2 to End2, up to End5. That makes 5 x
    // 9 = 45 columns.
    for (int n = 1; n <= 5; ++n) {
        const std::string k = std::to_string(n);
        xtraAlt.Fields.insert(xtraAlt.Fields.end(),
                              {Text("Code" + k, 10), Text("Name" + k, 40), Of("Dist" + k, aftInteger), Text("MT" + k, 3),
                               Text("Time" + k, 8), Text("Fuel" + k, 24), Of("Alt" + k, aftInteger),
                               Of("MinReq" + k, aftInteger), Text("End" + k, 8)});
    }
    tables.push_back(xtraAlt);

    tables.push_back({"Weights",
                      {Text("Unit", 5), Text("ArmUnit", 6), Of("BOW", aftInteger), Of("BOWArm", aftDouble),
                       Of("Load", aftInteger), Of("ZFW", aftInteger), Text("ZFWArm", 24), Of("TOFW", aftInteger),
                       Of("TOW", aftInteger), Text("TOWArm", 24), Of("TFW", aftInteger), Of("FuelArm", aftDouble),
                       Of("LDGW", aftInteger), Of("LDGWArm", aftDouble), Of("UL", aftInteger), Of("MaxZFW", aftInteger),
                       Of("MaxFW", aftInteger), Of("MaxTOW", aftInteger), Of("MaxLDGW", aftInteger),
                       Of("DiffZFW", aftInteger), Of("DiffFW", aftInteger), Of("DiffTOW", aftInteger),
                       Of("DiffLDGW", aftInteger), Text("LimitedBy", 40), Of("Stations", aftMemo),
                       Of("StationsWeight", aftMemo), Of("StationsArm", aftMemo)},
                      {}});

    TableSpec mainAlt{"MainAlt", {}, {}};
    // Same side-by-side layout as XtraAlt, but for two alternates and with 13 columns each, since
    // these also carry position, track and heading.
    for (int n = 1; n <= 2; ++n) {
        const std::string k = std::to_string(n);
        mainAlt.Fields.insert(mainAlt.Fields.end(),
                              {Text("Code" + k, 10), Text("Name" + k, 40), Text("Latitude" + k, 20),
                               Text("Longitude" + k, 20), Of("Dist" + k, aftInteger), Text("TT" + k, 3),
                               Text("TH" + k, 3), Of("Var" + k, aftInteger), Text("MH" + k, 3), Text("MT" + k, 3),
                               Text("Time" + k, 8), Text("Fuel" + k, 24), Of("Alt" + k, aftInteger)});
    }
    tables.push_back(mainAlt);

    TableSpec windCorr{"WindCorr", {}, {}};
    // Numbering starts at 0 here, unlike the alternates, and 8 is included: nine groups of three
    // columns, WC0, Time0, Fuel0 up to WC8, Time8, Fuel8.
    for (int n = 0; n <= 8; ++n) {
        const std::string k = std::to_string(n);
        windCorr.Fields.insert(windCorr.Fields.end(), {Text("WC" + k, 20), Text("Time" + k, 8), Text("Fuel" + k, 24)});
    }
    tables.push_back(windCorr);

    tables.push_back({"Miscellaneous",
                      {Text("Overfuel", 40), Text("AircraftName", 25), Text("AircraftMake", 25),
                       Text("AircraftModel", 25), Text("AircraftRemark", 30), Text("FlightplanName", 20),
                       Text("Departure", 10), Text("Destination", 10), Text("FL", 5), Text("WD", 8), Text("WV", 5),
                       Text("SpecialField", 255)},
                      {}});
    tables.push_back({"SelAircraftStations", {Text("Station", 11), Of("Arm", aftDouble), Of("Weight", aftDouble)}, {}});
    // Arm comes before Weight here, while AircraftEnvelope in OrvaleTables has Weight before Arm.
    // Values copied between the two by position would be swapped.
    tables.push_back({"SelAircraftEnvelope", {Of("Arm", aftDouble), Of("Weight", aftDouble)}, {}});

    TableSpec ats{"Ats",
                  {Text("AircraftID", 10), Text("TypeOfAircraft", 10), Text("WakeTurbulenceCat", 1),
                   Text("Equipment", 20), Text("AircraftColorAndMarkings", 50), Text("DepartureAerodrome", 10),
                   Of("Route", aftMemo), Text("DestinationAerodrome", 10), Text("TotalEETHr", 2),
                   Text("TotalEETMin", 2), Text("Alt1Aerodrome", 10), Text("Alt2Aerodrome", 10),
                   Text("CruisingSpeed", 10), Text("Level", 10), Text("EnduranceHr", 2), Text("EnduranceMin", 2)},
                  {}};
    // These Boolean columns sit between two groups of text and memo columns. The table is put
    // together in three steps so that the order stays as listed.
    for (const char* name : {"EmergencyRadio", "EmergencyRadioUHF", "EmergencyRadioVHF", "EmergencyRadioELBA",
                             "SurvivalEquipment", "SurvivalEquipmentPolar", "SurvivalEquipmentDesert",
                             "SurvivalEquipmentMaritime", "SurvivalEquipmentJungle", "SurvivalEquipmentMountain",
                             "Jackets", "JacketsLight", "JacketsFloures", "JacketsUHF", "JacketsVHF", "Dinghies",
                             "DinghiesCover", "Remarks"})
        ats.Fields.push_back(Of(name, aftBoolean));
    ats.Fields.insert(ats.Fields.end(),
                      {Text("FlightRules", 1), Text("TypeOfFlight", 1), Text("Number", 2), Text("DateOfFlight", 10),
                       Text("Time", 4), Text("PersonsOnBoard", 3), Text("DinghiesNumber", 2),
                       Text("DinghiesCapacity", 3), Text("DinghiesColour", 30), Of("RemarksText", aftMemo),
                       Text("PIC", 50), Text("PICAddress", 100), Text("FiledBy", 50), Text("PhoneNr", 30),
                       Of("OtherInformation", aftMemo)});
    tables.push_back(ats);

    TableSpec weather{"Weather", {}, {}};
    // Each place gives a text column under its bare name and three memos with a suffix, for
    // example From, From_Metar, From_TAFFC and From_TAFFT. WeatherXAlt holds the same kind of data
    // with one airport per row instead.
    for (const char* place : {"From", "To", "Alt1", "Alt2"}) {
        const std::string p = place;
        weather.Fields.insert(weather.Fields.end(), {Text(p, 10), Of(p + "_Metar", aftMemo), Of(p + "_TAFFC", aftMemo),
                                                     Of(p + "_TAFFT", aftMemo)});
    }
    tables.push_back(weather);
    tables.push_back({"WeatherXAlt",
                      {Text("Airport", 10), Of("Metar", aftMemo), Of("TAFFC", aftMemo), Of("TAFFT", aftMemo)},
                      {}});
    return tables;
}

// One database component over a new file, connected while it lives.
class NewDatabase {
public:
    NewDatabase(const std::string& Path, const std::string& Name, const DatabaseKey* Key) {
        std::error_code ignored;
        // The file is made anew on each run, so an earlier one and its journal are removed first.
        // The error_code overload keeps a failed removal from throwing; a file that doesn't exist
        // is no error at all.
        std::filesystem::remove(Path, ignored);
        std::filesystem::remove(Path + "-journal", ignored);
        database_ = std::make_unique<TACRDatabase>(nullptr);
        // The name is what ties tables to this component, since Create copies it into each table.
        // The four writers use four different names, which keeps their components apart.
        database_->SetDatabaseName(Name);
        database_->SetDatabaseFileName(Path);
        // Page size, extent size and encryption are set before CreateDatabase, so they are in
        // place when the file is laid out.
        database_->Options().SetPageSize(4096);
        database_->Options().SetExtentPageCount(8);
        // A null Key leaves the encryption parameters untouched; of the four writers only
        // WriteOrvaleDatabase passes one. Both the key size and the copy length are 32 bytes, the
        // 256 bits of the chosen algorithm, so Key must hold at least that many.
        if (Key) {
            database_->CryptoParams().CryptoAlgorithm = craRijndael_256;
            database_->CryptoParams().CryptoMode = acmCTS;
            database_->CryptoParams().SetKeySize(32);
            database_->CryptoParams().SetKey(Key->data(), 32);
        }
        database_->CreateDatabase();
        database_->Open();
    }
    ~NewDatabase() { database_->Close(); }

    // Creates the table and returns it open for appending.
    std::unique_ptr<TACRTable> Create(const TableSpec& Spec) {
        auto table = std::make_unique<TACRTable>(nullptr);
        table->SetDatabaseName(database_->GetDatabaseName());
        table->SetTableName(Spec.Name);
        // Fields are added in spec order, which fixes the order Append's values must follow.
        // Fields and indexes both have to be defined before CreateTable, and the table can be
        // opened only once it exists.
        for (const FieldSpec& f : Spec.Fields) table->AdvFieldDefs().Add(f.Name, f.Type, f.Size, f.Required);
        for (const IndexSpec& i : Spec.Indexes) table->IndexDefs().Add(i.Name, i.Fields, i.Options);
        table->CreateTable();
        table->Open();
        return table;
    }
    TACRDatabase& Database() { return *database_; }

private:
    std::unique_ptr<TACRDatabase> database_;
};

// Returns a reference into Tables, so the list must outlive the result; the writers keep theirs in
// a local variable for that reason. The first match wins, and the comparison is case-sensitive. An
// unknown name throws, so a mistyped table name stops the run instead of leaving a table out.
const TableSpec& Spec(const std::vector<TableSpec>& Tables, const std::string& Name) {
    for (const TableSpec& t : Tables)
        if (t.Name == Name) return t;
    throw vcl::Exception("No table definition " + Name);
}

// Appends one record with the values in field order; a Null value leaves its field null.
// The row counts under Label, or the table's name when Label is empty.
void Append(TACRTable& Table, const std::vector<vcl::Variant>& Values, Tally& Counts, const std::string& Label = "") {
    Table.AppendRecord(Values);
    // Counted only after AppendRecord has returned, so a row that throws is not reported as
    // written.
    Counts.Written(Label.empty() ? Table.GetTableName() : Label);
}

}  // namespace

// The primary key of Nav2000 is Code and Country together: one code may occur in several
// countries, but only once in each, and the rows passed in must keep to that. Awy2000 has no
// primary key, so repeated airway and sequence pairs are not ruled out by its indexes.
std::vector<TableSpec> NavdataTables() {
    TableSpec nav{"Nav2000",
                  {Text("Code", 11), Text("Country", 3), Text("Name", 25), Text("Frequency", 6), Text("Latitude", 9),
                   Text("Longitude", 10), Text("Variation", 6), Text("Type", 4), Text("Elevation", 5),
                   Of("Date", aftDate)},
                  {{"Code", "Code;Country", kPrimary}, {"Name", "Name", kPlain}}};
    TableSpec awy{"Awy2000",
                  {Fixed("Awy", 7), Of("SEQ", aftInteger), Fixed("Country1", 3), Fixed("Code1", 14),
                   Fixed("Country2", 3), Fixed("Code2", 14), Fixed("Min", 6)},
                  {{"AwySEQ", "Awy;SEQ", kPlain}}};
    // Every column gets a plain index named with one @, and each text column a second,
    // case-insensitive one named with @@. SEQ is missing from the second list because letter case
    // means nothing for an integer. With AwySEQ that makes 1 + 7 + 6 = 14 indexes.
    for (const char* field : {"Awy", "Country1", "Code1", "Country2", "Code2", "Min", "SEQ"})
        awy.Indexes.push_back({std::string("@") + field, field, kPlain});
    for (const char* field : {"Awy", "Country1", "Code1", "Country2", "Code2", "Min"})
        awy.Indexes.push_back({std::string("@@") + field, field, kCaseless});
    return {nav, awy};
}

// LATLON is a primary key, so each grid cell may occur once. The sizes just fit the longest
// whole-degree keys, "-90" in 3 characters and "-180" in 4. NOTE is exactly as long as
// kGridMoraNote, 30 characters, so a longer note needs a wider column.
std::vector<TableSpec> CountryTables() {
    return {{"CountryCodeName",
             {Fixed("COUNTRY_NAME", 45), Fixed("COUNTRY", 2), Fixed("INCLUDE", 20), Fixed("EXCLUDE", 20)},
             {{"COUNTRY_NAME", "COUNTRY_NAME", kPlain}, {"COUNTRY", "COUNTRY", kPlain}}},
            {"GRIDMORA",
             {Text("LATITUDE", 3), Text("LONGITUDE", 4), Text("MORA", 5), Text("NOTE", 30)},
             {{"LATLON", "LATITUDE;LONGITUDE", kPrimary}}}};
}

// Lists the tables filled by WriteOrvaleDatabase first and the result tables after them. The
// writer finds its tables by name, so their order in this list is free, but the field order inside
// each is not.
std::vector<TableSpec> OrvaleTables() {
    std::vector<TableSpec> tables;
    TableSpec route{"RouteFile",
                    {Fixed("Name", 20), Fixed("Dep", 10), Fixed("Nrpts", 10), Of("Route", aftMemo), Fixed("Dst", 10),
                     Of("FL", aftSmallint), Of("aFL", aftSmallint), Of("aTime", aftSmallint), Fixed("Alt1", 10),
                     Of("Alt1FL", aftSmallint), Of("Alt1aFL", aftSmallint), Of("Alt1aTime", aftSmallint),
                     Fixed("Alt2", 10), Of("Alt2FL", aftSmallint), Of("Alt2aFL", aftSmallint),
                     Of("Alt2aTime", aftSmallint), Fixed("XAlt1", 10), Fixed("XAlt2", 10), Fixed("XAlt3", 10),
                     Fixed("XAlt4", 10), Fixed("XAlt5", 10)},
                    {{"@Name", "Name", kPlain}, {"@Dep", "Dep", kPlain}, {"Name", "Name", kPrimary}}};
    tables.push_back(route);

    TableSpec aircraft{"Aircrafts",
                       {Fixed("Name", 25), Fixed("Make", 25), Fixed("Model", 25), Fixed("Remark", 30)},
                       {{"@Name", "Name", kPlain}, {"Name", "Name", kPrimary}}};
    // The columns are added in several steps because their order is what the aircraft row in
    // WriteOrvaleDatabase follows: 4 texts, 5 weights, PerfTable, 3 units, 5 further figures, 30
    // performance figures and 11 closing columns, 59 in all.
    for (const char* name : {"BOW", "MaxTOW", "MaxLDGW", "MaxZFW", "MaxFuel"}) aircraft.Fields.push_back(Of(name, aftDouble));
    aircraft.Fields.push_back(Of("PerfTable", aftBoolean));
    aircraft.Fields.insert(aircraft.Fields.end(), {Fixed("FuelUnit", 3), Fixed("FuelType", 6), Fixed("WeightUnit", 3)});
    for (const char* name : {"XDRate", "TOFuel", "MinRRFuel", "Hold", "MaxFL"}) aircraft.Fields.push_back(Of(name, aftDouble));
    const char* const perf[] = {"CTAS", "CFF", "CRATE", "TAS", "FF", "DTAS", "DFF", "DRATE", "ATAS", "AFF"};
    // The ten performance names are repeated under three prefixes, giving CTAS to AFF, then A1CTAS
    // to A1AFF, then A2CTAS to A2AFF. The empty prefix comes first and yields the bare names.
    for (const char* prefix : {"", "A1", "A2"})
        for (const char* name : perf) aircraft.Fields.push_back(Of(std::string(prefix) + name, aftInteger));
    aircraft.Fields.insert(aircraft.Fields.end(),
                           {Of("BasicCG", aftDouble), Of("FuelArm", aftDouble), Of("NrEnvelopePoints", aftSmallint),
                            Of("NrStations", aftSmallint), Of("W&BRemark", aftMemo), Fixed("ArmUnit", 5), Fixed("ID", 10),
                            Fixed("ICAO_Type", 5), Fixed("WT_Cat", 1), Fixed("Equipment", 10), Fixed("Color", 50)});
    tables.push_back(aircraft);

    // Name is only 11 characters here and in the station and envelope tables, against 25 in
    // Aircrafts. An aircraft name has to fit the shorter size to be the same in all four;
    // "GENERIC-SEP" uses all 11. The key Name;FL allows one performance row per aircraft and
    // level.
    TableSpec acftdata{"Acftdata", {Fixed("Name", 11), Of("FL", aftInteger)}, {{"Name", "Name;FL", kPrimary}}};
    for (const char* name : perf) acftdata.Fields.push_back(Of(name, aftInteger));
    tables.push_back(acftdata);
    // With Name;Arm as the primary key, two stations of one aircraft can't share an arm, even
    // under different names.
    tables.push_back({"AircraftStations",
                      {Fixed("Name", 11), Of("Arm", aftDouble), Fixed("Station", 11), Of("MaxWeight", aftDouble)},
                      {{"@Name", "Name", kPlain}, {"Name", "Name;Arm", kPrimary}}});
    tables.push_back({"AircraftEnvelope",
                      {Fixed("Name", 11), Of("Nr", aftSmallint), Of("Weight", aftDouble), Of("Arm", aftDouble)},
                      {{"Name", "Name;Nr", kPrimary}}});

    TableSpec properties{"Properties", {}, {}};
    for (const char* name :
         {"100LLSpec", "Aircraft", "AppHeight", "AppTime", "AtsFormName", "AutoFL", "Baggage", "BGColor", "Child",
          "ConvDecimals", "CoordinateFormatDMS", "DCT", "DCT1", "E6BDecimals", "FaxIndex", "FaxName", "FPForm",
          "FreeDecimals", "Fuelvolume", "Height", "HoldTime", "Infant", "Jet-A1Spec", "Man", "RR", "RRonTripOnly",
          "SpecialField", "UnitCB", "UseBGColor", "VFR", "Width", "Wind1", "Wind2", "Wind3", "Woman", "WXAutoPrint",
          "WXDontFetch", "WXForm", "NavdataLastUpdate", "UpdaterVersion", "ExtendedVersion", "UpdateServer",
          "Special-ATS", "SpecialFieldData", "FuelDecimals"}) {
        const std::string n = name;
        // Settings are stored as texts of 25 characters unless listed here: form names, the update
        // server and the special field data get 255, and Special-ATS is a true Boolean. Flags such
        // as AutoFL are therefore the texts "T" and "F", not Boolean values.
        if (n == "Special-ATS") properties.Fields.push_back(Of(n, aftBoolean));
        else if (n == "AtsFormName" || n == "FPForm" || n == "WXForm" || n == "UpdateServer" || n == "SpecialFieldData")
            properties.Fields.push_back(Fixed(n, 255));
        else properties.Fields.push_back(Fixed(n, 25));
    }
    properties.Fields.insert(properties.Fields.end(), {Text("Locale", 50), Of("InitialSettings", aftBoolean)});
    tables.push_back(properties);

    // The specs can be moved out because ResultTables returns a fresh list by value, and that
    // temporary lives until the loop ends.
    for (TableSpec& result : ResultTables()) tables.push_back(std::move(result));
    return tables;
}

// Shares the table name Properties and some column names with OrvaleTables, but not the types:
// UseBGColor is a Boolean and BGColor an integer here, while both are texts there.
std::vector<TableSpec> E6BTables() {
    return {{"Properties",
             {Text("Jet-A1Spec", 10), Text("100LLSpec", 10), Of("UseBGColor", aftBoolean), Of("BGColor", aftInteger)},
             {}}};
}

// Takes the language from the first locale variable that is set and not empty, in the POSIX order
// of precedence. "de_DE.UTF-8" is cut at the underscore to "de" and gives "German"; a bare "sv"
// has no separator and is looked up whole.
std::string SystemLanguageName() {
    static const std::map<std::string, std::string> names = {
        {"ar", "Arabic"},     {"cs", "Czech"},     {"da", "Danish"},   {"de", "German"},    {"el", "Greek"},
        {"en", "English"},    {"es", "Spanish"},   {"et", "Estonian"}, {"fi", "Finnish"},   {"fr", "French"},
        {"he", "Hebrew"},     {"hu", "Hungarian"}, {"is", "Icelandic"}, {"it", "Italian"},  {"ja", "Japanese"},
        {"ko", "Korean"},     {"lt", "Lithuanian"}, {"lv", "Latvian"}, {"nb", "Norwegian"}, {"nl", "Dutch"},
        {"nn", "Norwegian"},  {"no", "Norwegian"}, {"pl", "Polish"},   {"pt", "Portuguese"}, {"ro", "Romanian"},
        {"ru", "Russian"},    {"sk", "Slovak"},    {"sl", "Slovenian"}, {"sv", "Swedish"},  {"tr", "Turkish"},
        {"uk", "Ukrainian"},  {"zh", "Chinese"}};
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        const std::string locale = value;
        const std::string language = locale.substr(0, locale.find_first_of("_.@"));
        auto it = names.find(language);
        // The first variable with a value decides, even when its language isn't in the list. With
        // LC_ALL set to "C" and LANG to "fr_FR" the result is "English", because LANG is never
        // reached.
        return it == names.end() ? "English" : it->second;
    }
    return "English";
}

// Writes both navigation tables, each created before its transaction starts and committed while
// still open. The inner block releases Nav2000 before Awy2000 is created.
void WriteNavdataDatabase(const std::string& Path, const Navdata& Data, Tally& Counts) {
    const std::vector<TableSpec> tables = NavdataTables();
    NewDatabase database(Path, "MAKE_NAVDATA", nullptr);
    // One transaction per table: the rows reach the file in one apply instead of one each.
    {
        auto nav = database.Create(Spec(tables, "Nav2000"));
        database.Database().StartTransaction();
        // Nine values for ten columns: Date is the last column and gets none. A new column has to
        // go after the nine, or the values behind it shift.
        for (const NavRow& r : Data.Nav)
            Append(*nav,
                   {r.Code, r.Country, r.Name, r.Frequency, r.Latitude, r.Longitude, r.Variation, r.Type, r.Elevation},
                   Counts);
        database.Database().Commit();
    }
    auto awy = database.Create(Spec(tables, "Awy2000"));
    database.Database().StartTransaction();
    for (const AwyRow& r : Data.Awy)
        Append(*awy, {r.Awy, static_cast<int>(r.Seq), r.Country1, r.Code1, r.Country2, r.Code2, r.Min}, Counts);
    database.Database().Commit();
}

// Country rows are appended one by one without a transaction; only the grid is grouped into one.
// Each grid row also takes the fixed note as its fourth value, so no cell is stored without it.
void WriteCountryDatabase(const std::string& Path, const Navdata& Data, Tally& Counts) {
    const std::vector<TableSpec> tables = CountryTables();
    NewDatabase database(Path, "MAKE_COUNTRYGRID", nullptr);
    {
        auto countries = database.Create(Spec(tables, "CountryCodeName"));
        for (const CountryRow& r : Data.Countries) Append(*countries, {r.CountryName, r.Country, r.Include, r.Exclude}, Counts);
    }
    auto grid = database.Create(Spec(tables, "GRIDMORA"));
    database.Database().StartTransaction();
    for (const GridMoraRow& r : Data.GridMora) Append(*grid, {r.Latitude, r.Longitude, r.Mora, kGridMoraNote}, Counts);
    database.Database().Commit();
}

namespace {

// A generic sample aircraft: fixed data, a performance row per 10 FL, stations and envelope.
struct SampleAircraft {
    std::string Name, Model, FuelUnit, FuelType, WeightUnit, ArmUnit, IcaoType, WakeCategory, Equipment;
    double Bow, MaxTow, MaxLdgw, MaxZfw, MaxFuel, TakeOffFuel, MinRouteReserve, Hold, MaxFl;
    int Climb[3], Cruise[2], Descent[3], Approach[2];  // TAS, fuel flow, rate / TAS, fuel flow
    double BasicCg, FuelArm;
    std::vector<std::pair<std::string, std::pair<double, double>>> Stations;  // name, arm, max weight
    // The points are listed in outline order, and that order is kept in the Nr column. The first
    // sample runs from 760 at 0.89 up to 1157 at 1.00, across to 1157 at 1.20 and down to 760 at
    // 1.20.
    std::vector<std::pair<double, double>> Envelope;                          // weight, arm
};

std::vector<SampleAircraft> SampleAircrafts() {
    return {
        {"GENERIC-SEP", "Single piston", "Kg", "100LL", "Kg", "m", "ZZZZ", "L", "SDFG", 760, 1157, 1157, 1157, 144, 4,
         10, 30, 140, {75, 38, 700}, {115, 32}, {120, 25, 500}, {90, 28}, 1.0, 1.22,
         {{"Front", {0.94, 200}}, {"Rear", {1.85, 200}}, {"Baggage", {2.41, 54}}},
         {{760, 0.89}, {1157, 1.00}, {1157, 1.20}, {760, 1.20}}},
        {"GENERIC-MEP", "Twin piston", "Kg", "100LL", "Kg", "m", "ZZZZ", "L", "SDFGR", 1650, 2450, 2330, 2300, 600,
         8, 20, 45, 200, {110, 95, 1200}, {170, 80}, {180, 60, 800}, {130, 70}, 2.3, 2.6,
         {{"Crew", {2.0, 200}}, {"Row 2", {3.0, 200}}, {"Row 3", {3.9, 200}}, {"Baggage", {4.6, 100}}},
         {{1650, 2.2}, {2450, 2.35}, {2450, 2.6}, {1650, 2.6}}},
        {"GENERIC-JET", "Light jet", "Kg", "Jet-A1", "Kg", "m", "ZZZZ", "L", "SDFGRWY", 5100, 8600, 7900, 6400, 2700,
         40, 100, 30, 410, {250, 900, 2500}, {400, 650}, {330, 300, 2000}, {180, 500}, 7.4, 7.8,
         {{"Crew", {3.0, 200}}, {"Cabin 1", {5.5, 400}}, {"Cabin 2", {7.0, 400}}, {"Baggage", {9.5, 200}}},
         {{5100, 7.2}, {8600, 7.4}, {8600, 8.1}, {5100, 8.1}}}};
}

}  // namespace

// Fills the route, aircraft and settings tables in separate blocks, so each group of tables is
// released before the next is created, and ends with the empty result tables.
void WriteOrvaleDatabase(const std::string& Path, const DatabaseKey& Key, const std::string& LocaleName, Tally& Counts) {
    const std::vector<TableSpec> tables = OrvaleTables();
    NewDatabase database(Path, "MAKE_ORVALE", &Key);
    {
        auto route = database.Create(Spec(tables, "RouteFile"));
        // A default Variant is null and leaves its column without a value. Here the second
        // alternate and the five extra ones have no airport, although the second alternate's level
        // and time columns still get zeros.
        const vcl::Variant none;
        // Route text "TEB #UN872 SVD": three tokens, so Nrpts is 2.
        Append(*route,
               {"ESSA-EKCH", "ESSA", "2", "TEB #UN872 SVD", "EKCH", 200, 40, 10, "ESMS", 60, 30, 10, none, 0, 0, 0,
                none, none, none, none, none},
               Counts);
    }
    {
        auto aircraft = database.Create(Spec(tables, "Aircrafts"));
        auto data = database.Create(Spec(tables, "Acftdata"));
        auto stations = database.Create(Spec(tables, "AircraftStations"));
        auto envelope = database.Create(Spec(tables, "AircraftEnvelope"));
        for (const SampleAircraft& a : SampleAircrafts()) {
            std::vector<vcl::Variant> row = {a.Name,   "Generic", a.Model,  "Sample aircraft", a.Bow,      a.MaxTow,
                                             a.MaxLdgw, a.MaxZfw, a.MaxFuel, true,             a.FuelUnit, a.FuelType,
                                             a.WeightUnit, 0.0,   a.TakeOffFuel, a.MinRouteReserve, a.Hold, a.MaxFl};
            // Writes the same ten figures three times, once for each prefix in OrvaleTables. The
            // order must match the perf list there: climb speed, flow and rate, cruise speed and
            // flow, descent speed, flow and rate, approach speed and flow.
            for (int set = 0; set < 3; ++set)
                for (int v : {a.Climb[0], a.Climb[1], a.Climb[2], a.Cruise[0], a.Cruise[1], a.Descent[0], a.Descent[1],
                              a.Descent[2], a.Approach[0], a.Approach[1]})
                    row.push_back(v);
            // The two counts are taken from the lists themselves, so they agree with the rows
            // written to AircraftEnvelope and AircraftStations below.
            row.insert(row.end(), {a.BasicCg, a.FuelArm, static_cast<int>(a.Envelope.size()),
                                   static_cast<int>(a.Stations.size()), "Sample values, not for flight planning",
                                   a.ArmUnit, "", a.IcaoType, a.WakeCategory, a.Equipment, ""});
            Append(*aircraft, row, Counts);
            // Higher is faster in cruise and slower to climb: 1% more cruise speed and 4%
            // less climb rate per 10 FL.
            for (int fl = 0; fl <= static_cast<int>(a.MaxFl); fl += 10) {
                const double step = fl / 10.0;
                // The change is linear from the value at level 0, not compounded, and the cast
                // drops the fraction. At level 140 a cruise speed of 115 becomes 115 x 1.14 =
                // 131.1, stored as 131.
                auto scaled = [&](int value, double percent) { return static_cast<int>(value * (1 + percent * step / 100)); };
                // Only climb rate and cruise speed vary with the level. The floor of 100 matters
                // for the jet: at level 250 the reduction reaches 4 x 25 = 100%, so its rate would
                // be 0 there and negative above, up to its maximum of 410.
                Append(*data,
                       {a.Name, fl, a.Climb[0], a.Climb[1], std::max(100, scaled(a.Climb[2], -4)),
                        scaled(a.Cruise[0], 1), a.Cruise[1], a.Descent[0], a.Descent[1], a.Descent[2], a.Approach[0],
                        a.Approach[1]},
                       Counts);
            }
            for (const auto& [station, place] : a.Stations)
                Append(*stations, {a.Name, place.first, station, place.second}, Counts);
            int nr = 0;
            // nr is raised before use, so points are numbered from 1, and it starts again for each
            // aircraft, as the key Name;Nr allows.
            for (const auto& [weight, arm] : a.Envelope) Append(*envelope, {a.Name, ++nr, weight, arm}, Counts);
        }
    }
    {
        auto properties = database.Create(Spec(tables, "Properties"));
        // Values are keyed by column name, so their order here is free. Aircraft takes its name
        // from the first sample, which keeps it pointing at a row that exists in Aircrafts.
        const std::map<std::string, vcl::Variant> values = {
            {"100LLSpec", "0.71"},     {"Aircraft", SampleAircrafts()[0].Name},
            {"AppHeight", "1500"},     {"AppTime", "10"},
            {"AtsFormName", "ICAO.ATS"}, {"AutoFL", "F"},
            {"Baggage", "11"},         {"BGColor", "9887391"},
            {"Child", "35"},           {"CoordinateFormatDMS", "T"},
            {"DCT", "T"},              {"DCT1", "F"},
            {"FaxIndex", "-1"},        {"FaxName", "Default"},
            {"FPForm", "FlightPlan.QR3"}, {"Fuelvolume", ""},
            {"Height", "0"},           {"HoldTime", "30"},
            {"Infant", "10"},          {"Jet-A1Spec", "0.80"},
            {"Man", "86"},             {"RR", "5"},
            {"RRonTripOnly", "F"},     {"SpecialField", "F"},
            {"UnitCB", "0"},           {"UseBGColor", "F"},
            {"VFR", "F"},              {"Width", "0"},
            {"Wind1", "10"},           {"Wind2", "20"},
            {"Wind3", "30"},           {"Woman", "68"},
            {"WXAutoPrint", "F"},      {"WXDontFetch", "F"},
            {"WXForm", "Weather.QR3"}, {"ExtendedVersion", "0"},
            {"Special-ATS", false},    {"Locale", LocaleName},
            {"InitialSettings", true}};
        std::vector<vcl::Variant> row;
        // Walks the columns in spec order to turn the named values into a positional row. A column
        // without an entry, such as ConvDecimals or UpdateServer, becomes null. An entry whose
        // name matches no column is dropped without an error, so names must be spelled exactly as
        // in OrvaleTables.
        for (const FieldSpec& field : Spec(tables, "Properties").Fields) {
            auto it = values.find(field.Name);
            row.push_back(it == values.end() ? vcl::Variant() : it->second);
        }
        Append(*properties, row, Counts);
    }
    // The table returned by Create is a temporary, so each one is released at once, empty. Nothing
    // is appended, and so these tables don't show up in Counts.
    for (const TableSpec& spec : ResultTables()) database.Create(spec);
}

void WriteE6BDatabase(const std::string& Path, Tally& Counts) {
    NewDatabase database(Path, "MAKE_E6B", nullptr);
    auto properties = database.Create(E6BTables()[0]);
    // Jet-A1Spec is the first column here, so 0.80 precedes 0.71. The label keeps this row's count
    // apart from that of the Properties table in WriteOrvaleDatabase, which is counted under the
    // bare table name.
    Append(*properties, {"0.80", "0.71", false, 9887391}, Counts, "Properties (E6B.adb)");
}
