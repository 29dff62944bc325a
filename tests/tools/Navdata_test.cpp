// The rules that turn the public data into table rows, on small data written for each case:
// texts and frequencies, which points are kept and how they get their country and
// variation, the synthetic minimum altitudes with the cells that share the key 0, airway
// segments matched to points and ordered into chains, the user database's key file, and
// the build stamp that makes a second run rebuild nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DatabaseKeyFile.h"
#include "MakeDatabases.h"
#include "Navdata.h"
#include "SysUtils.h"
#include "ToolsTestSupport.h"

using toolstest::DataFiles;
using toolstest::WriteDataFolder;

namespace {

// Gives a test a fresh directory of its own under /tmp and deletes it with everything in it when
// the object goes out of scope. Files read from it must be closed or fully loaded by then.
class ScratchDir {
public:
    ScratchDir() {
        // mkdtemp replaces the six X characters in place, so the name has to be a writable array
        // and not a pointer to a string literal.
        char pattern[] = "/tmp/make_databases_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        // mkdtemp returns null on failure, and a std::string must not be assigned from null; path_
        // then stays empty.
        if (made) path_ = made;
    }
    ~ScratchDir() {
        // The overload with an error_code reports a failed removal there instead of throwing. A
        // throw out of a destructor would end the whole test program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

TEST(NavdataTexts, FrequenciesFitTheirFieldAndMarkADme) {
    // A frequency text has at most six characters, the size of the Frequency column in Nav2000.
    // "D117.1" fills it exactly; "108.05" already has six, so a D in front would make seven.
    const struct {
        double Value;
        bool Vhf, Dme;
        const char* Text;
    } cases[] = {
        {117.1, true, true, "D117.1"},  {116.8, true, false, "116.8"}, {110.0, true, false, "110.0"},
        // Two decimals leave no room for the mark: the frequency stays whole.
        {108.05, true, true, "108.05"}, {352, false, false, "352"},    {352.5, false, false, "352.5"},
        {352, false, true, "D352"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Vhf ? VhfFrequencyText(c.Value, c.Dme) : NdbFrequencyText(c.Value, c.Dme), c.Text) << c.Value;
}

TEST(NavdataTexts, Utf8BecomesWindows1252WithAQuestionMarkForTheRest) {
    // Each character without a place in the code page becomes one question mark, however many
    // bytes it took: the four-byte emoji gives a single one, and so does a lead byte cut off at
    // the end of the text. The literals are split before the letter d because d is a hex digit and
    // would otherwise be read as part of the escape.
    const struct {
        const char* Utf8;
        const char* Cp1252;
    } cases[] = {{"Z\xC3\xBCrich", "Z\xFCrich"},  {"\xE2\x82\xAC", "\x80"}, {"\xC5\x81\xC3\xB3""d\xC5\xBA", "?\xF3" "d?"},
                 {"cut \xC3", "cut ?"},            {"\xF0\x9F\x98\x80!", "?!"}};
    for (const auto& c : cases) EXPECT_EQ(Utf8ToCp1252(c.Utf8), c.Cp1252) << c.Utf8;
}

TEST(NavdataTexts, CsvFieldsKeepQuotedCommasAndDoubledQuotes) {
    // Empty fields count: a trailing comma gives a last empty field, and an empty line gives one
    // empty field rather than none. Callers can therefore rely on column positions.
    const struct {
        const char* Line;
        std::vector<std::string> Fields;
    } cases[] = {
        {"a,b,,c", {"a", "b", "", "c"}},
        {"1,\"Kai Tak, closed\",x", {"1", "Kai Tak, closed", "x"}},
        {"\"say \"\"hi\"\"\",", {"say \"hi\"", ""}},
        {"", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitCsv(c.Line), c.Fields) << c.Line;
}

TEST(NavdataTexts, RegionTextNeedsFourOrderedNumbersInsideTheWorld) {
    // The four numbers are south, west, north, east. "54,9,61,20" thus puts 54 in South and 20 in
    // East.
    Region region;
    EXPECT_TRUE(ParseRegion("54,9,61,20", region));
    EXPECT_EQ(region.South, 54);
    EXPECT_EQ(region.East, 20);
    // In order: south above north, west above east, three numbers, five numbers, a letter for a
    // number, a latitude below -90, a longitude above 180, and no text at all.
    for (const char* bad : {"61,9,54,20", "54,20,61,9", "54,9,61", "54,9,61,20,1", "a,9,61,20", "-91,0,0,1", "0,0,1,181", ""}) {
        // A new Region starts with South at -90, so finding -90 after the failed call shows that
        // the parser did not store a half-read value such as 54.
        Region untouched;
        EXPECT_FALSE(ParseRegion(bad, untouched)) << bad;
        EXPECT_EQ(untouched.South, -90) << bad;
    }
}

// A navaids.csv row: ident, name, type, kHz, position, elevation, country, variation east,
// associated airport.
std::string Navaid(const std::string& Ident, const std::string& Type, const std::string& Khz, double Lat, double Lon,
                   const std::string& Elevation, const std::string& Iso, const std::string& Variation,
                   const std::string& Airport = "") {
    // The stream writes doubles with its default six significant digits, which is enough for
    // positions such as 59.5317 and 18.2033. A test that needs finer positions would have to raise
    // the precision.
    std::ostringstream row;
    // The column order must match what the reader of navaids.csv expects; the empty columns
    // between country and variation keep the later values in their places. An empty Elevation,
    // Variation or Airport gives an empty field, which stands for a value that is not known.
    row << "1,\"x\",\"" << Ident << "\",\"" << Ident << " name\",\"" << Type << "\"," << Khz << "," << Lat << "," << Lon
        << "," << Elevation << ",\"" << Iso << "\",,,,,,," << Variation << ",\"BOTH\",\"HIGH\",\"" << Airport << "\"\n";
    return row.str();
}

Navdata Build(const DataFiles& Files, Tally& Counts, const Region& Area = Region()) {
    // The directory lives only until this function returns. The returned Navdata is used after
    // that, so it may not depend on the files.
    ScratchDir dir;
    WriteDataFolder(dir.Path(), Files);
    // Reading and building add to the same tally, so a test finds unreadable lines and rejected
    // points in one place.
    return BuildNavdata(ReadSourceData(dir.Path(), Counts), Area, Counts);
}

// Indexes the rows by code and country, for example "ESSA+ES". Rows with an equal key would fall
// together here, so the tests check duplicates through the tally and not through the size of this
// map.
std::map<std::string, NavRow> ByCode(const Navdata& Data) {
    std::map<std::string, NavRow> rows;
    for (const NavRow& r : Data.Nav) rows[r.Code + "+" + r.Country] = r;
    return rows;
}

TEST(NavdataPoints, KeepsLandAirportsVorsNdbsAndFixesWithTheirCountryAndVariation) {
    DataFiles files;
    // Only the first two rows qualify: ESXH is a heliport and the ident E46 has three characters.
    files.Airports = "ESSA,land,Stockholm Arlanda,137,59.651944,17.918611\n"
                     "ESSB,land,Bromma,47,59.354,17.94\n"
                     "ESXH,heliport,Pad,10,59.3,18.0\n"
                     "E46,land,Ranch,3799,59.3,18.0\n";
    // The second TEB has another type and frequency but the same code and country as the first,
    // and that pair identifies a row. The VOR-DME is the one that stays.
    files.Navaids = Navaid("TEB", "VOR-DME", "117100", 59.5317, 18.2033, "197", "SE", "4.199") +
                    Navaid("ARL", "NDB", "352", 59.6, 17.9, "", "SE", "", "ESSA") +
                    Navaid("TAC", "TACAN", "1000", 59.4, 18.0, "", "SE", "4.0") +
                    Navaid("TEB", "NDB", "300", 59.53, 18.2, "", "SE", "4.0");
    // A fix row has only a position and a name; its country has to be worked out from the other
    // data.
    files.Fixes = " 59.360000  017.950000 BROMA\n";
    Tally counts;
    const std::map<std::string, NavRow> rows = ByCode(Build(files, counts));
    // ESSA, ESSB, TEB, ARL and BROMA. This is an ASSERT because the at() calls below throw when a
    // row is missing.
    ASSERT_EQ(rows.size(), 5u);
    const NavRow& essa = rows.at("ESSA+ES");
    // Degrees become whole degrees, minutes and rounded seconds: 59.651944 is 59 degrees 39
    // minutes and 6.998 seconds, written as N593907.
    EXPECT_EQ(essa.Latitude + " " + essa.Longitude, "N593907 E0175507");
    EXPECT_EQ(essa.Type, "0");
    EXPECT_EQ(essa.Elevation, "137");
    // ARL is nearer but has no variation; the TEB NDB, nearer still, is left out as a
    // duplicate and lends nothing.
    EXPECT_EQ(essa.Variation, "E4.2");
    const NavRow& teb = rows.at("TEB+ES");
    // The source gives 117100 kHz and the row holds MHz; the D marks the DME part of the VOR-DME.
    EXPECT_EQ(teb.Frequency, "D117.1");
    EXPECT_EQ(teb.Variation, "E4.2");
    EXPECT_EQ(teb.Type, "1");
    const NavRow& arl = rows.at("ARL+ES");
    EXPECT_EQ(arl.Frequency, "352");
    EXPECT_EQ(arl.Type, "2");
    const NavRow& fix = rows.at("BROMA+ES");
    EXPECT_EQ(fix.Name, "BROMA");
    EXPECT_EQ(fix.Type, "3");
    EXPECT_EQ(counts.LeftOutOf("Nav2000", "duplicate Code and Country"), 1);
    EXPECT_EQ(counts.LeftOutOf("Nav2000", "navaid neither VOR nor NDB"), 1);
    EXPECT_EQ(counts.LeftOutOf("Nav2000", "airport not a land airport"), 1);
    EXPECT_EQ(counts.LeftOutOf("Nav2000", "airport without a four-letter ICAO ident"), 1);
}

TEST(NavdataPoints, ANavaidWithoutItsAirportTakesTheNearestAirportOfItsOwnCountry) {
    DataFiles files;
    // EKCH is nearer to the navaid, but the navaid is Swedish: Swedish navaids name ES
    // airports, so the nearest ES airport gives the prefix.
    files.Airports = "EKCH,land,Kastrup,17,55.618,12.656\nESMS,land,Sturup,236,55.536,13.376\n";
    // SVD names no airport. The two other navaids do, and so link SE to an ES airport and DK to an
    // EK airport.
    files.Navaids = Navaid("SVD", "VOR-DME", "116200", 55.62, 12.70, "39", "SE", "1.58") +
                    Navaid("MMX", "NDB", "400", 55.5, 13.3, "", "SE", "1.5", "ESMS") +
                    Navaid("KAS", "NDB", "400", 55.6, 12.6, "", "DK", "2.0", "EKCH");
    files.Countries = "1,\"SE\",\"Sweden\",\"EU\",\"\",\"\"\n2,\"DK\",\"Denmark\",\"EU\",\"\",\"\"\n";
    Tally counts;
    const std::map<std::string, NavRow> rows = ByCode(Build(files, counts));
    // Kastrup is about 1.5 NM from SVD and Sturup about 23 NM. Choosing by distance alone would
    // give SVD+EK.
    EXPECT_TRUE(rows.count("SVD+ES"));
    EXPECT_TRUE(rows.count("KAS+EK"));
}

TEST(NavdataPoints, ADamagedLineCostsThatLineOnly) {
    DataFiles files;
    // ESSA is the good row. The others have a word for a latitude, too few fields, and a latitude
    // beyond 90.
    files.Airports = "ESSA,land,Arlanda,137,59.65,17.92\nESSB,land,Bromma,47,north,17.94\nESSC,land,Short\n"
                     "ESSD,land,Far,1,95.0,17.0\n";
    files.Navaids = Navaid("TEB", "VOR-DME", "117100", 59.5317, 18.2033, "197", "SE", "4.199") + "1,\"cut\n";
    files.Fixes = " 59.360000  017.950000 BROMA\n 59.36 BROKE\n garbage here now\n";
    // One unreadable line each for the simulator's navaids and for the airways, the latter counted
    // under its own table.
    files.NavDat = "3  59.5  18.0 xx 11710 100 3.0 NDX NODEX\n";
    files.Airways = "FIXA 59.0 17.0 NDX\n";
    Tally counts;
    const std::map<std::string, NavRow> rows = ByCode(Build(files, counts));
    // One good line each from the airports, the navaids and the fixes, although each of those
    // files also has damaged lines.
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows.count("ESSA+ES") && rows.count("TEB+ES") && rows.count("BROMA+ES"));
    // The terms are the damaged lines of the airports, the navaids, the fixes and the simulator's
    // navaid file, in that order. Change a term together with the data above.
    EXPECT_EQ(counts.LeftOutOf("Nav2000", "unreadable line"), 3 + 1 + 2 + 1);
    EXPECT_EQ(counts.LeftOutOf("Awy2000", "unreadable line"), 1);
}

TEST(NavdataGrid, MoraIsTheHighestNeighbourPlus2000RoundedUpAndKeyZeroTakesTheHighestCell) {
    DataFiles files;
    // The first two points lie in neighbouring cells on either side of zero, and the third is far
    // enough away to affect neither. The expected values follow from the heights: 100 + 2000 =
    // 2100, 3000 + 2000 = 5000, and 101 + 2000 = 2101, which goes up to the next hundred, 2200.
    files.Airports = "NNNE,land,North east,100,0.5,0.5\n"
                     "SSSW,land,South west,3000,-0.5,-0.5\n"
                     "RRRR,land,Round,101,10.5,10.5\n";
    Tally counts;
    const Navdata data = Build(files, counts);
    std::map<std::string, std::string> mora;
    // The map is filled by assignment, so it holds one value per key; "0,0" is the key where
    // several cells meet.
    for (const GridMoraRow& r : data.GridMora) mora[r.Latitude + "," + r.Longitude] = r.Mora;
    EXPECT_EQ(mora.at("0,0"), "5000");    // cells on both sides of 0 share the key: the highest wins
    EXPECT_EQ(mora.at("-1,-1"), "5000");  // the south-west point's neighbour
    // The south-west point with its 3000 lies two cells away and no longer counts, so the value
    // falls from 5000 to 2100.
    EXPECT_EQ(mora.at("1,1"), "2100");    // only the north-east point is its neighbour
    EXPECT_EQ(mora.at("10,10"), "2200");  // 2101 rounds up
    EXPECT_EQ(mora.at("11,9"), "2200");
    EXPECT_FALSE(mora.count("2,2"));      // nothing known nearby: no row rather than a guess
    EXPECT_FALSE(mora.count("12,12"));
}

TEST(NavdataAirways, SegmentsMatchPointsWithin1NmAndBranchesStartNewChains) {
    DataFiles files;
    // This height sets the expected minimum of the segments: 5000 + 2000 = 7000, written in
    // hundreds as 070. The rows below give 050 as their lower limit, so a result of 050 would mean
    // that the terrain was ignored.
    files.Airports = "AAAA,land,Hill,5000,50.5,10.5\n";
    // Four fixes on a T: A - B - C with D branching off B; E lies 2 NM from where the
    // airway puts it.
    files.Fixes = " 50.000000  010.000000 FIXA\n 50.000000  010.500000 FIXB\n 50.000000  011.000000 FIXC\n"
                  " 50.500000  010.500000 FIXD\n 51.000000  011.000000 FIXE\n";
    // The first line carries two airway names joined by a hyphen: X1 is kept, and LONGNAME1 with
    // nine characters is rejected. The last line repeats its X1 segment. The fourth puts FIXE at
    // 51.033, which is 0.033 x 60 = 1.98 NM from the fix and over the limit of 1 NM.
    files.Airways =
        "FIXA  50.000000  010.000000 FIXB  50.000000  010.500000 1 050 100 X1-LONGNAME1\n"
        "FIXB  50.000000  010.500000 FIXC  50.000000  011.000000 1 050 100 X1\n"
        "FIXD  50.500000  010.500000 FIXB  50.000000  010.500000 1 050 100 X1\n"
        "FIXC  50.000000  011.000000 FIXE  51.033000  011.000000 1 050 100 X1\n"
        "FIXA  50.000000  010.000000 FIXB  50.000000  010.500000 1 050 100 X1\n";
    Tally counts;
    const Navdata data = Build(files, counts);
    std::vector<std::string> x1;
    for (const AwyRow& r : data.Awy) x1.push_back(r.Awy + " " + std::to_string(r.Seq) + " " + r.Code1 + "-" + r.Code2 + " " + r.Min);
    // The chain runs from A through B to C. The branch then starts at B, although its input line
    // runs from FIXD to FIXB, so a segment may be turned round to begin at a point already
    // reached. SEQ keeps counting across the break.
    EXPECT_EQ(x1, (std::vector<std::string>{"X1 1 FIXA-FIXB 070", "X1 2 FIXB-FIXC 070", "X1 3 FIXB-FIXD 070"}));
    EXPECT_EQ(counts.LeftOutOf("Awy2000", "airway name empty or over 7 characters"), 1);
    EXPECT_EQ(counts.LeftOutOf("Awy2000", "an end without a point of its ident within 1 NM"), 1);
    EXPECT_EQ(counts.LeftOutOf("Awy2000", "segment listed again"), 1);
}

TEST(NavdataAirways, ANavaidOnlyTheSimulatorListsIsAddedForTheAirwaysThatNameIt) {
    DataFiles files;
    files.Airports = "ESSA,land,Arlanda,137,59.65,17.92\n";
    files.Fixes = " 59.000000  017.000000 FIXA\n";
    // NDX appears twice at one position, with codes 3 and 12, and FAR is a navaid that the airway
    // below does not name.
    files.NavDat = "3  59.50000000  018.00000000    100 11710 100    3.0 NDX  NODEX VOR-DME\n"
                   "12  59.50000000  018.00000000    100 11710 100    0.0 NDX  NODEX VOR-DME\n"
                   "3  10.00000000  010.00000000    100 11000 100    3.0 FAR  FARAWAY VOR\n";
    files.Airways = "FIXA  59.000000  017.000000 NDX  59.500000  018.000000 2 100 460 UZ1\n";
    Tally counts;
    const Navdata data = Build(files, counts);
    const std::map<std::string, NavRow> rows = ByCode(data);
    // Stops the test here if the row is missing, since at() would throw in the next line.
    ASSERT_TRUE(rows.count("NDX+ES"));
    EXPECT_EQ(rows.at("NDX+ES").Frequency, "D117.1");
    // The variation 3.0 loses its zero decimal and becomes "E3".
    EXPECT_EQ(rows.at("NDX+ES").Variation, "E3");
    EXPECT_EQ(rows.at("NDX+ES").Type, "1");
    EXPECT_FALSE(rows.count("FAR+ES"));
    // The segment can be kept only if NDX was added before the airway ends were matched to points.
    ASSERT_EQ(data.Awy.size(), 1u);
    EXPECT_EQ(data.Awy[0].Code2, "NDX");
}

TEST(KeyFileTest, IsMadeOnceWithMode0600AndAKeyOfAnotherSizeIsRefusedAndKept) {
    ScratchDir dir;
    const std::string path = dir.Path() + "/orvale.key";
    const DatabaseKey first = LoadOrCreateKeyFile(path);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask removes the file type bits from st_mode and leaves the permissions: read and write
    // for the owner, nothing for the others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    // The second call has to read the stored key. A new key on each call would make a database
    // written with the first one unreadable.
    EXPECT_EQ(LoadOrCreateKeyFile(path), first);
    // Another path gives another key, so the key is not a constant built into the program.
    EXPECT_NE(LoadOrCreateKeyFile(dir.Path() + "/other.key"), first);

    const std::string shortKey = dir.Path() + "/short.key";
    // The temporary stream is destroyed at the end of this statement, which writes the ten bytes
    // out and closes the file before the next call reads it.
    std::ofstream(shortKey, std::ios::binary) << "0123456789";
    EXPECT_THROW(LoadOrCreateKeyFile(shortKey), vcl::Exception);
    std::ifstream in(shortKey, std::ios::binary);
    // The refused file keeps its bytes. Overwriting it would destroy what may be a damaged copy of
    // a key still needed to open a database.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "0123456789");
}

TEST(MakeDatabasesRun, ASecondRunWithUnchangedInputsRebuildsNothingAndAChangedInputRebuilds) {
    ScratchDir dir;
    DataFiles files;
    // One airport and one navaid, which together give the "2 written" in the report.
    files.Airports = "ESSA,land,Arlanda,137,59.65,17.92\n";
    files.Navaids = Navaid("TEB", "VOR-DME", "117100", 59.5317, 18.2033, "197", "SE", "4.199");
    WriteDataFolder(dir.Path() + "/data", files);
    MakeOptions options;
    options.DataDir = dir.Path() + "/data";
    options.OutDir = dir.Path() + "/out";
    std::ostringstream first;
    MakeDatabases(options, first);
    EXPECT_NE(first.str().find("Nav2000: 2 written"), std::string::npos) << first.str();
    // Throws if the file does not exist, so a missing output fails the test instead of comparing
    // equal.
    const auto stampOf = [&](const char* name) { return std::filesystem::last_write_time(options.OutDir + "/" + name); };
    const auto built = stampOf("navdata.adb");
    const DatabaseKey key = LoadOrCreateKeyFile(options.OutDir + "/orvale.key");

    std::ostringstream second;
    MakeDatabases(options, second);
    EXPECT_NE(second.str().find("nothing rebuilt"), std::string::npos) << second.str();
    // The report alone could be wrong; the unchanged write time shows that the file itself was
    // left as it was.
    EXPECT_EQ(stampOf("navdata.adb"), built);

    // A newer input file, or another region, rebuilds; the key stays the installation's.
    std::filesystem::last_write_time(options.DataDir + "/ourairports/navaids.csv",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
    // The input's time was moved five seconds ahead, so it is later than the build even where the
    // file system stores times coarsely.
    std::ostringstream third;
    MakeDatabases(options, third);
    EXPECT_EQ(third.str().find("nothing rebuilt"), std::string::npos) << third.str();
    // South, west, north, east. Both points lie inside this region, so the row count stays at 2
    // and only the changed region can cause the rebuild.
    options.Area = {50, 10, 60, 20};
    std::ostringstream fourth;
    MakeDatabases(options, fourth);
    EXPECT_NE(fourth.str().find("Nav2000: 2 written"), std::string::npos) << fourth.str();
    EXPECT_EQ(LoadOrCreateKeyFile(options.OutDir + "/orvale.key"), key);

    // A missing output is made again even when the stamp matches.
    std::filesystem::remove(options.OutDir + "/E6B.adb");
    // The inputs and the region are the same as in the fourth run, so the removed file is the only
    // reason to work again.
    std::ostringstream fifth;
    MakeDatabases(options, fifth);
    EXPECT_TRUE(std::filesystem::exists(options.OutDir + "/E6B.adb"));
}

TEST(MakeDatabasesRun, ArgumentsAndAMissingDataFolderGiveClearErrors) {
    MakeOptions options;
    std::string error;
    EXPECT_TRUE(ParseMakeOptions({"--data", "d", "--out", "o", "--region", "54,9,61,20"}, options, error));
    // North is the third number of the region text.
    EXPECT_EQ(options.Area.North, 61);
    const struct {
        std::vector<std::string> Args;
        const char* Error;
    } cases[] = {
        {{"--data", "d"}, "Both --data and --out are needed"},
        {{"--data", "d", "--out"}, "Option --out needs a value"},
        {{"--bogus", "x"}, "Unknown option --bogus"},
        {{"--data", "d", "--out", "o", "--region", "1,2,3"}, "The region must be S,W,N,E in degrees with S < N and W < E: 1,2,3"},
    };
    // The options object still comes from the successful call above. The first case therefore also
    // shows that an earlier --out does not make up for one missing from the present arguments.
    for (const auto& c : cases) {
        EXPECT_FALSE(ParseMakeOptions(c.Args, options, error));
        EXPECT_EQ(error, c.Error);
    }
    ScratchDir dir;
    // The fields are the data folder, the output folder and the region. The data folder is never
    // created.
    options = {dir.Path() + "/nothing", dir.Path() + "/out", Region()};
    std::ostringstream out;
    try {
        MakeDatabases(options, out);
        // Reached only when nothing was thrown. An exception of another type passes the handler
        // below and makes GoogleTest fail the test.
        ADD_FAILURE() << "built from a missing folder";
    } catch (const vcl::Exception& e) {
        // The message must hold the full path of a file that was looked for, so that the user can
        // see which folder was wrong.
        EXPECT_NE(e.Message.find(dir.Path() + "/nothing/flightgear/airports.csv.gz"), std::string::npos) << e.Message;
    }
}

}  // namespace
