// The contents of the navigation and country databases, computed from the public data:
// the rows of Nav2000 and Awy2000 (navdata.adb) and of CountryCodeName and GRIDMORA
// (country.adb). Everything here is plain computation over SourceData, so the rules can be
// tested without a database; SampleDatabases writes the rows.
//
// Texts are Windows-1252 and already cut to their field's size. A region restricts the
// points to a latitude and longitude box; the country table always comes from the whole
// world's navaids, which decide the countries' ICAO prefixes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SourceFiles.h"

// A latitude and longitude box in degrees (the whole world by default).
struct Region {
    double South = -90, West = -180, North = 90, East = 180;
    bool Contains(double Latitude, double Longitude) const {
        return Latitude >= South && Latitude <= North && Longitude >= West && Longitude <= East;
    }
};
// "S,W,N,E" in decimal degrees; false (Out unchanged) unless four numbers with S < N, W < E
// inside the world.
bool ParseRegion(const std::string& Text, Region& Out);

// Great-circle distance in nautical miles.
double DistanceNm(double Latitude1, double Longitude1, double Latitude2, double Longitude2);

struct NavRow {
    std::string Code, Country, Name, Frequency, Latitude, Longitude, Variation, Type, Elevation;
    double Lat = 0, Lon = 0;
    bool HasElevation = false;
    double ElevationFt = 0;
    bool HasVariation = false;
    double VariationWest = 0;
};

struct AwyRow {
    std::string Awy;
    std::int32_t Seq = 0;
    std::string Country1, Code1, Country2, Code2, Min;
};

struct CountryRow {
    std::string CountryName, Country, Include, Exclude;
};

struct GridMoraRow {
    std::string Latitude, Longitude, Mora;
};

// Marks every GRIDMORA row: the values are derived, not surveyed.
inline constexpr char kGridMoraNote[] = "SYNTHETIC - NOT FOR NAVIGATION";

struct Navdata {
    std::vector<NavRow> Nav;
    std::vector<AwyRow> Awy;
    std::vector<CountryRow> Countries;
    std::vector<GridMoraRow> GridMora;
};

// The key of a GRIDMORA cell: whole degrees truncated toward zero.
std::int32_t GridKey(double Degrees);
// A VOR or DME frequency in MHz as the navigation table writes it ("117.1", "108.05"), with
// "D" in front when the aid has a DME and the text still fits 6 characters.
std::string VhfFrequencyText(double Megahertz, bool WithDme);
// An NDB frequency in kHz ("352", "352.5"), "D" in front with a DME when it fits.
std::string NdbFrequencyText(double Kilohertz, bool WithDme);

// Builds all four tables' rows; rows left out are counted in Counts by table and reason.
Navdata BuildNavdata(const SourceData& Source, const Region& Area, Tally& Counts);
