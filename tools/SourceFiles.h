// Readers of the public data files in data/: the FlightGear navigation files (gzip-compressed,
// fixed columns separated by blanks) and the OurAirports tables (CSV). Each reader returns the
// records it could read and counts the lines it could not in the tally under the table the
// records feed, so a damaged line costs that line and nothing more. A file that cannot be
// opened raises vcl::Exception naming the file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Rows written and rows left out (with their reason) per table of the sample databases.
class Tally {
public:
    void Written(const std::string& Table, std::int64_t Count = 1);
    void LeftOut(const std::string& Table, const std::string& Reason, std::int64_t Count = 1);
    std::int64_t WrittenOf(const std::string& Table) const;
    std::int64_t LeftOutOf(const std::string& Table, const std::string& Reason) const;
    // One line per table ("Nav2000: 1234 written"), then one indented line per reason
    // ("  left out 12: duplicate Code and Country"), tables and reasons in name order.
    std::string Report() const;

private:
    struct Counts {
        std::int64_t Written = 0;
        std::map<std::string, std::int64_t> LeftOut;
    };
    std::map<std::string, Counts> tables_;
};

// The lines of a text file, gzip-compressed or plain, without line ends.
std::vector<std::string> ReadTextLines(const std::string& Path);
// The fields of one CSV line: separated by commas, double quotes around a field may hold
// commas and doubled quotes.
std::vector<std::string> SplitCsv(const std::string& Line);
// UTF-8 text as Windows-1252 bytes; a character Windows-1252 lacks, or a malformed byte,
// becomes "?".
std::string Utf8ToCp1252(const std::string& Text);
// Text cut to at most Size bytes.
std::string CutTo(const std::string& Text, std::size_t Size);
// A decimal number of the whole text (C conventions); false for anything else.
bool ParseNumber(const std::string& Text, double& Value);

struct SourceAirport {
    std::string Ident, Kind, Name;  // Name in Windows-1252
    double Latitude = 0, Longitude = 0;
    bool HasElevation = false;
    double Elevation = 0;
};

struct SourceNavaid {
    std::string Ident, Name, Type, IsoCountry, AssociatedAirport;
    double FrequencyKhz = 0;
    double Latitude = 0, Longitude = 0;
    bool HasElevation = false;
    double Elevation = 0;
    bool HasVariation = false;
    double VariationEast = 0;  // degrees, negative west
};

struct SourceFix {
    std::string Ident;
    double Latitude = 0, Longitude = 0;
};

// A row of nav.dat: code 2 NDB, 3 VOR, 12/13 DME (other codes are not read).
struct SourceNavDat {
    int RowCode = 0;
    double Latitude = 0, Longitude = 0, Elevation = 0;
    double Frequency = 0;       // NDB kHz, VOR and DME in 10 kHz units
    double VariationEast = 0;   // VOR only
    std::string Ident, Name;
};

struct SourceAirwaySegment {
    std::string Ident1, Ident2;
    double Latitude1 = 0, Longitude1 = 0, Latitude2 = 0, Longitude2 = 0;
    std::string Names;  // one or more airway names joined by "-"
};

struct SourceCountry {
    std::string Code, Name;  // Name in Windows-1252
};

struct SourceData {
    std::vector<SourceAirport> Airports;
    std::vector<SourceNavaid> Navaids;
    std::vector<SourceFix> Fixes;
    std::vector<SourceNavDat> NavDat;
    std::vector<SourceAirwaySegment> Airways;
    std::vector<SourceCountry> Countries;
};

// The input files below DataDir, in the order the stamp of a build lists them.
std::vector<std::string> SourceFilePaths(const std::string& DataDir);
// Reads all six files; unreadable lines count as left out ("unreadable line") under the
// table their records feed.
SourceData ReadSourceData(const std::string& DataDir, Tally& Counts);
