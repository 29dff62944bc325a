// The rows of the navigation and country tables; see Navdata.h.
#include "Navdata.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

#include "CText.h"
#include "Navpoint.h"

namespace {

constexpr double kEarthRadiusNm = 3440.065;
constexpr double kPi = 3.14159265358979323846;
constexpr double kRadians = kPi / 180.0;
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
// Airway ends and airway-named navaids are matched to points of their ident this close.
constexpr double kMatchNm = 1.0;

const char* const kNav = "Nav2000";
const char* const kAwy = "Awy2000";
const char* const kCountry = "CountryCodeName";
const char* const kGrid = "GRIDMORA";

// Nearest-point search over one-degree cells: a query looks at rings of cells around its own
// until no unvisited cell can hold a nearer point.
class PointIndex {
public:
    void Add(double Latitude, double Longitude, std::size_t Id) {
        cells_[Key(LatCell(Latitude), LonCell(Longitude))].push_back({Latitude, Longitude, Id});
        ++count_;
    }
    bool Empty() const { return count_ == 0; }

    // The id of the nearest point, or kNone when the index is empty.
    std::size_t Nearest(double Latitude, double Longitude) const {
        if (count_ == 0) return kNone;
        const int ci = LatCell(Latitude), cj = LonCell(Longitude);
        std::size_t best = kNone;
        double bestNm = std::numeric_limits<double>::infinity();
        for (int r = 0; r <= 180; ++r) {
            for (int di = -r; di <= r; ++di) {
                const int i = ci + di;
                if (i < -90 || i > 89) continue;
                const bool edgeRow = di == -r || di == r;
                for (int dj = -r; dj <= r; dj += edgeRow ? 1 : 2 * std::max(r, 1)) {
                    if (dj < -179 || dj > 180) continue;
                    auto it = cells_.find(Key(i, WrapLon(cj + dj)));
                    if (it == cells_.end()) continue;
                    for (const Entry& e : it->second) {
                        const double d = DistanceNm(Latitude, Longitude, e.Lat, e.Lon);
                        if (d < bestNm || (d == bestNm && e.Id < best)) {
                            bestNm = d;
                            best = e.Id;
                        }
                    }
                }
            }
            if (best != kNone && LowerBoundNm(Latitude, r + 1) > bestNm) break;
        }
        return best;
    }

private:
    struct Entry {
        double Lat, Lon;
        std::size_t Id;
    };
    static int LatCell(double Latitude) { return std::clamp(static_cast<int>(std::floor(Latitude)), -90, 89); }
    static int LonCell(double Longitude) { return WrapLon(static_cast<int>(std::floor(Longitude))); }
    static int WrapLon(int Cell) { return ((Cell + 180) % 360 + 360) % 360 - 180; }
    static std::int64_t Key(int LatCell, int LonCell) { return std::int64_t{LatCell} * 1000 + LonCell; }
    // No point in a cell of ring Ring or beyond lies nearer than this: such a cell is at
    // least Ring - 1 degrees away in latitude, or Ring - 1 degrees in longitude at a latitude
    // no nearer the equator than the query's band allows.
    static double LowerBoundNm(double Latitude, int Ring) {
        const double steps = std::max(0, Ring - 1);
        const double byLatitude = steps * kRadians;
        const double farthest = std::min(90.0, std::fabs(Latitude) + Ring + 1) * kRadians;
        const double cosines = std::cos(Latitude * kRadians) * std::cos(farthest);
        const double byLongitude =
            2 * std::asin(std::min(1.0, std::sqrt(std::max(0.0, cosines)) * std::sin(std::min(steps, 180.0) * kRadians / 2)));
        return std::min(byLatitude, byLongitude) * kEarthRadiusNm;
    }

    std::unordered_map<std::int64_t, std::vector<Entry>> cells_;
    std::size_t count_ = 0;
};

bool IsIcaoIdent(const std::string& Ident) {
    return Ident.size() == 4 && std::all_of(Ident.begin(), Ident.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string WholeText(double Value) { return CFormat("%.0f", Value); }

std::string ElevationText(bool Has, double Feet) { return Has ? CutTo(WholeText(Feet), 5) : std::string(); }

std::string VariationText(double West) {
    Navpoint point;
    point.SetVariation(West);
    return CutTo(point.GetVariationText(), 6);
}

NavRow PointRow(const std::string& Code, const std::string& Name, const std::string& Type, double Latitude,
                double Longitude) {
    NavRow row;
    row.Code = CutTo(Code, 11);
    row.Name = CutTo(Name, 25);
    row.Type = Type;
    row.Lat = Latitude;
    row.Lon = Longitude;
    row.Latitude = DegreesToLatitudeText(Latitude);
    row.Longitude = DegreesToLongitudeText(Longitude);
    return row;
}

// ICAO prefixes of each ISO country: the first two letters of the four-letter airports its
// navaids name as their associated airport, with how often each appears.
using PrefixCounts = std::map<std::string, std::map<std::string, int>>;

PrefixCounts CountryPrefixes(const std::vector<SourceNavaid>& Navaids) {
    PrefixCounts prefixes;
    for (const SourceNavaid& n : Navaids)
        if (IsIcaoIdent(n.AssociatedAirport) && !n.IsoCountry.empty()) ++prefixes[n.IsoCountry][n.AssociatedAirport.substr(0, 2)];
    return prefixes;
}

// The commonest prefix; ties go to the one first in alphabetical order.
std::string Commonest(const std::map<std::string, int>& Counts) {
    std::string best;
    int bestCount = 0;
    for (const auto& [prefix, count] : Counts)
        if (count > bestCount) {
            best = prefix;
            bestCount = count;
        }
    return best;
}

std::vector<CountryRow> BuildCountries(const SourceData& Source, const PrefixCounts& Prefixes, Tally& Counts) {
    std::map<std::string, std::string> commonest;  // ISO country -> its commonest prefix
    for (const auto& [iso, counts] : Prefixes) commonest[iso] = Commonest(counts);
    auto anotherCountrys = [&](const std::string& Iso, auto&& Test) {
        for (const auto& [other, prefix] : commonest)
            if (other != Iso && Test(prefix)) return true;
        return false;
    };
    std::vector<CountryRow> rows;
    for (const SourceCountry& country : Source.Countries) {
        auto found = Prefixes.find(country.Code);
        if (found == Prefixes.end()) {
            Counts.LeftOut(kCountry, "no ICAO prefix among its navaids' airports");
            continue;
        }
        const std::map<std::string, int>& counts = found->second;
        const std::string main = commonest[country.Code];
        // One letter carries the country (K* for the United States) when the letter with the
        // most airports holds three or more of its prefixes and begins no other country's
        // commonest prefix, so the letter names this country alone.
        std::map<char, std::pair<int, int>> letters;  // letter -> (airports, prefixes)
        for (const auto& [prefix, count] : counts) {
            letters[prefix[0]].first += count;
            ++letters[prefix[0]].second;
        }
        char letter = main[0];
        for (const auto& [l, total] : letters)
            if (total.first > letters[letter].first) letter = l;
        const bool starred = letters[letter].second >= 3 &&
                             !anotherCountrys(country.Code, [&](const std::string& p) { return p[0] == letter; });
        CountryRow row;
        row.CountryName = CutTo(country.Name, 45);
        row.Country = starred ? std::string(1, letter) + "*" : main;
        // Further prefixes seen more than once that are no other country's commonest, most
        // frequent first, as many whole ones as the field holds.
        std::vector<std::pair<int, std::string>> others;
        for (const auto& [prefix, count] : counts) {
            const bool covered = starred ? prefix[0] == letter : prefix == main;
            if (covered || count < 2 || anotherCountrys(country.Code, [&](const std::string& p) { return p == prefix; }))
                continue;
            others.push_back({-count, prefix});
        }
        std::sort(others.begin(), others.end());
        for (const auto& [negCount, prefix] : others)
            if (row.Include.size() + (row.Include.empty() ? 0 : 1) + prefix.size() <= 20)
                row.Include += (row.Include.empty() ? "" : ",") + prefix;
        rows.push_back(row);
    }
    return rows;
}

// The floor cell of a coordinate, kept inside the world.
int FloorLat(double Latitude) { return std::clamp(static_cast<int>(std::floor(Latitude)), -90, 89); }
int FloorLon(double Longitude) { return std::clamp(static_cast<int>(std::floor(Longitude)), -180, 179); }
// The truncated key of a floor cell: the cell just below 0 shares the key 0 with the one
// above it.
int KeyOfFloor(int Floor) { return Floor < 0 ? Floor + 1 : Floor; }

struct GridMora {
    std::map<std::pair<int, int>, int> ByKey;  // (latitude key, longitude key) -> MORA feet
};

GridMora BuildGridMora(const std::vector<NavRow>& Rows, const Region& Area) {
    std::map<std::pair<int, int>, double> highest;  // floor cell -> highest elevation in it
    for (const NavRow& row : Rows) {
        if (!row.HasElevation || (row.Type != "0" && row.Type != "1" && row.Type != "2")) continue;
        const std::pair<int, int> cell{FloorLat(row.Lat), FloorLon(row.Lon)};
        auto it = highest.find(cell);
        if (it == highest.end() || row.ElevationFt > it->second) highest[cell] = row.ElevationFt;
    }
    // Every cell that has an elevation in its neighbourhood gets a value.
    std::map<std::pair<int, int>, double> neighbourhood;
    for (const auto& [cell, elevation] : highest)
        for (int di = -1; di <= 1; ++di)
            for (int dj = -1; dj <= 1; ++dj) {
                const int i = cell.first + di;
                if (i < -90 || i > 89) continue;
                const int j = ((cell.second + dj + 180) % 360 + 360) % 360 - 180;
                if (i + 1 <= Area.South || i >= Area.North || j + 1 <= Area.West || j >= Area.East) continue;
                auto it = neighbourhood.find({i, j});
                if (it == neighbourhood.end() || elevation > it->second) neighbourhood[{i, j}] = elevation;
            }
    GridMora grid;
    for (const auto& [cell, elevation] : neighbourhood) {
        const int mora = static_cast<int>(std::ceil((elevation + 2000.0) / 100.0)) * 100;
        const std::pair<int, int> key{KeyOfFloor(cell.first), KeyOfFloor(cell.second)};
        auto it = grid.ByKey.find(key);
        if (it == grid.ByKey.end() || mora > it->second) grid.ByKey[key] = mora;
    }
    return grid;
}

// Orders one airway's segments into chains: each chain starts at a free end where there is
// one (else anywhere) and follows unused segments until it cannot go on; a branch then starts
// a new chain. Segments are pairs of node numbers, in file order.
std::vector<std::pair<std::size_t, std::size_t>> ChainSegments(const std::vector<std::pair<std::size_t, std::size_t>>& Segments) {
    std::map<std::size_t, std::vector<std::size_t>> adjacent;  // node -> segment numbers
    std::vector<std::size_t> nodeOrder;
    for (std::size_t s = 0; s < Segments.size(); ++s)
        for (std::size_t node : {Segments[s].first, Segments[s].second}) {
            if (!adjacent.count(node)) nodeOrder.push_back(node);
            adjacent[node].push_back(s);
        }
    std::vector<bool> used(Segments.size(), false);
    auto unusedDegree = [&](std::size_t node) {
        std::size_t n = 0;
        for (std::size_t s : adjacent[node]) n += used[s] ? 0 : 1;
        return n;
    };
    std::vector<std::pair<std::size_t, std::size_t>> ordered;
    while (ordered.size() < Segments.size()) {
        std::size_t start = kNone;
        for (int pass = 0; pass < 3 && start == kNone; ++pass)
            for (std::size_t node : nodeOrder) {
                const std::size_t degree = unusedDegree(node);
                if ((pass == 0 && degree == 1) || (pass == 1 && degree % 2 == 1) || (pass == 2 && degree > 0)) {
                    start = node;
                    break;
                }
            }
        for (std::size_t node = start;;) {
            std::size_t next = kNone;
            for (std::size_t s : adjacent[node])
                if (!used[s]) {
                    next = s;
                    break;
                }
            if (next == kNone) break;
            used[next] = true;
            const std::size_t other = Segments[next].first == node ? Segments[next].second : Segments[next].first;
            ordered.push_back({node, other});
            node = other;
        }
    }
    return ordered;
}

std::vector<AwyRow> BuildAirways(const SourceData& Source, const Region& Area, const std::vector<NavRow>& Rows,
                                 const std::unordered_map<std::string, std::vector<std::size_t>>& ByCode,
                                 const GridMora& Grid, Tally& Counts) {
    auto match = [&](const std::string& Ident, double Latitude, double Longitude) {
        std::size_t best = kNone;
        double bestNm = kMatchNm;
        auto it = ByCode.find(Ident);
        if (it == ByCode.end()) return best;
        for (std::size_t i : it->second) {
            const double d = DistanceNm(Latitude, Longitude, Rows[i].Lat, Rows[i].Lon);
            if (d <= bestNm) {
                bestNm = d;
                best = i;
            }
        }
        return best;
    };
    std::map<std::string, std::vector<std::pair<std::size_t, std::size_t>>> airways;
    std::set<std::tuple<std::string, std::size_t, std::size_t>> seen;
    for (const SourceAirwaySegment& s : Source.Airways) {
        std::vector<std::string> names;
        for (std::size_t from = 0;;) {
            const std::size_t dash = s.Names.find('-', from);
            names.push_back(s.Names.substr(from, dash == std::string::npos ? std::string::npos : dash - from));
            if (dash == std::string::npos) break;
            from = dash + 1;
        }
        if (!Area.Contains(s.Latitude1, s.Longitude1) && !Area.Contains(s.Latitude2, s.Longitude2)) {
            Counts.LeftOut(kAwy, "outside the region", static_cast<std::int64_t>(names.size()));
            continue;
        }
        const std::size_t end1 = match(s.Ident1, s.Latitude1, s.Longitude1);
        const std::size_t end2 = match(s.Ident2, s.Latitude2, s.Longitude2);
        for (const std::string& name : names) {
            if (name.empty() || name.size() > 7) {
                Counts.LeftOut(kAwy, "airway name empty or over 7 characters");
            } else if (end1 == kNone || end2 == kNone) {
                Counts.LeftOut(kAwy, "an end without a point of its ident within 1 NM");
            } else if (end1 == end2) {
                Counts.LeftOut(kAwy, "both ends at one point");
            } else if (!seen.insert({name, std::min(end1, end2), std::max(end1, end2)}).second) {
                Counts.LeftOut(kAwy, "segment listed again");
            } else {
                airways[name].push_back({end1, end2});
            }
        }
    }
    auto moraAt = [&](const NavRow& row) {
        auto it = Grid.ByKey.find({GridKey(row.Lat), GridKey(row.Lon)});
        return it == Grid.ByKey.end() ? -1 : it->second;
    };
    std::vector<AwyRow> rows;
    for (const auto& [name, segments] : airways) {
        std::int32_t seq = 0;
        for (const auto& [from, to] : ChainSegments(segments)) {
            AwyRow row;
            row.Awy = name;
            row.Seq = ++seq;
            row.Code1 = CutTo(Rows[from].Code, 14);
            row.Country1 = Rows[from].Country;
            row.Code2 = CutTo(Rows[to].Code, 14);
            row.Country2 = Rows[to].Country;
            const int mora = std::max(moraAt(Rows[from]), moraAt(Rows[to]));
            if (mora >= 0) row.Min = CutTo(CFormat("%03d", mora / 100), 6);
            rows.push_back(row);
        }
    }
    return rows;
}

}  // namespace

bool ParseRegion(const std::string& Text, Region& Out) {
    const std::vector<std::string> parts = SplitCsv(Text);
    if (parts.size() != 4) return false;
    double v[4];
    for (int i = 0; i < 4; ++i)
        if (!ParseNumber(parts[static_cast<std::size_t>(i)], v[i])) return false;
    if (!(v[0] < v[2]) || !(v[1] < v[3]) || v[0] < -90 || v[2] > 90 || v[1] < -180 || v[3] > 180) return false;
    Out = {v[0], v[1], v[2], v[3]};
    return true;
}

double DistanceNm(double Latitude1, double Longitude1, double Latitude2, double Longitude2) {
    const double p1 = Latitude1 * kRadians, p2 = Latitude2 * kRadians;
    const double dp = p2 - p1, dl = (Longitude2 - Longitude1) * kRadians;
    const double h = std::sin(dp / 2) * std::sin(dp / 2) + std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    return 2 * kEarthRadiusNm * std::asin(std::min(1.0, std::sqrt(h)));
}

std::int32_t GridKey(double Degrees) { return static_cast<std::int32_t>(std::trunc(Degrees)); }

namespace {
// A number with up to Decimals decimals, trailing zeros dropped ("117.10" -> "117.1").
std::string ShortNumber(double Value, int Decimals) {
    std::string text = CFormat("%.*f", Decimals, Value);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

// A DME is marked with "D" in front where the text still fits the field; a frequency that
// would have to be cut keeps its digits and loses the mark instead.
std::string WithDmeMark(const std::string& Frequency, bool WithDme) {
    if (WithDme && Frequency.size() < 6) return "D" + Frequency;
    return CutTo(Frequency, 6);
}
}  // namespace

std::string VhfFrequencyText(double Megahertz, bool WithDme) {
    std::string text = ShortNumber(Megahertz, 2);
    if (text.find('.') == std::string::npos) text += ".0";
    return WithDmeMark(text, WithDme);
}

std::string NdbFrequencyText(double Kilohertz, bool WithDme) { return WithDmeMark(ShortNumber(Kilohertz, 1), WithDme); }

Navdata BuildNavdata(const SourceData& Source, const Region& Area, Tally& Counts) {
    Navdata out;
    std::vector<NavRow>& rows = out.Nav;
    const PrefixCounts prefixes = CountryPrefixes(Source.Navaids);

    // Airports.
    PointIndex airports;
    std::map<std::string, PointIndex> airportsByCountry;  // ISO country -> its airports
    std::map<std::string, std::set<std::string>> countriesOfPrefix;
    for (const auto& [iso, counts] : prefixes)
        for (const auto& [prefix, count] : counts) countriesOfPrefix[prefix].insert(iso);
    for (const SourceAirport& a : Source.Airports) {
        if (!Area.Contains(a.Latitude, a.Longitude)) {
            Counts.LeftOut(kNav, "airport outside the region");
        } else if (a.Kind != "land") {
            Counts.LeftOut(kNav, "airport not a land airport");
        } else if (!IsIcaoIdent(a.Ident)) {
            Counts.LeftOut(kNav, "airport without a four-letter ICAO ident");
        } else {
            NavRow row = PointRow(a.Ident, a.Name, "0", a.Latitude, a.Longitude);
            row.Country = a.Ident.substr(0, 2);
            row.HasElevation = a.HasElevation;
            row.ElevationFt = a.Elevation;
            row.Elevation = ElevationText(a.HasElevation, a.Elevation);
            airports.Add(a.Latitude, a.Longitude, rows.size());
            auto owners = countriesOfPrefix.find(row.Country);
            if (owners != countriesOfPrefix.end())
                for (const std::string& iso : owners->second) airportsByCountry[iso].Add(a.Latitude, a.Longitude, rows.size());
            rows.push_back(row);
        }
    }
    auto nearestAirportPrefix = [&](double Latitude, double Longitude, const std::string& Iso) {
        auto own = airportsByCountry.find(Iso);
        const std::size_t i = own != airportsByCountry.end() ? own->second.Nearest(Latitude, Longitude)
                                                              : airports.Nearest(Latitude, Longitude);
        return i == kNone ? std::string() : rows[i].Country;
    };

    // VOR and NDB of OurAirports.
    for (const SourceNavaid& n : Source.Navaids) {
        const bool vor = n.Type == "VOR" || n.Type == "VOR-DME" || n.Type == "VORTAC";
        const bool ndb = n.Type == "NDB" || n.Type == "NDB-DME";
        if (!Area.Contains(n.Latitude, n.Longitude)) {
            Counts.LeftOut(kNav, "navaid outside the region");
        } else if (!vor && !ndb) {
            Counts.LeftOut(kNav, "navaid neither VOR nor NDB");
        } else {
            NavRow row = PointRow(n.Ident, n.Name, vor ? "1" : "2", n.Latitude, n.Longitude);
            const bool dme = n.Type != "VOR" && n.Type != "NDB";
            row.Frequency = vor ? VhfFrequencyText(n.FrequencyKhz / 1000.0, dme) : NdbFrequencyText(n.FrequencyKhz, dme);
            row.Country = IsIcaoIdent(n.AssociatedAirport) ? n.AssociatedAirport.substr(0, 2)
                                                          : nearestAirportPrefix(n.Latitude, n.Longitude, n.IsoCountry);
            row.HasElevation = n.HasElevation;
            row.ElevationFt = n.Elevation;
            row.Elevation = ElevationText(n.HasElevation, n.Elevation);
            row.HasVariation = n.HasVariation;
            row.VariationWest = -n.VariationEast;
            rows.push_back(row);
        }
    }

    // Fixes.
    for (const SourceFix& f : Source.Fixes) {
        if (!Area.Contains(f.Latitude, f.Longitude)) {
            Counts.LeftOut(kNav, "fix outside the region");
            continue;
        }
        NavRow row = PointRow(f.Ident, f.Ident, "3", f.Latitude, f.Longitude);
        const std::size_t near = airports.Nearest(f.Latitude, f.Longitude);
        row.Country = near == kNone ? std::string() : rows[near].Country;
        rows.push_back(row);
    }

    // Navaids that airways name and OurAirports lacks, from nav.dat.
    std::unordered_map<std::string, std::vector<std::size_t>> byCode;
    for (std::size_t i = 0; i < rows.size(); ++i) byCode[rows[i].Code].push_back(i);
    std::unordered_map<std::string, std::vector<std::size_t>> navDatByIdent;
    for (std::size_t i = 0; i < Source.NavDat.size(); ++i) navDatByIdent[Source.NavDat[i].Ident].push_back(i);
    std::set<std::size_t> added;
    auto hasPointNear = [&](const std::string& Ident, double Latitude, double Longitude) {
        auto it = byCode.find(Ident);
        if (it == byCode.end()) return false;
        for (std::size_t i : it->second)
            if (DistanceNm(Latitude, Longitude, rows[i].Lat, rows[i].Lon) <= kMatchNm) return true;
        return false;
    };
    auto addFromNavDat = [&](const std::string& Ident, double Latitude, double Longitude) {
        if (!Area.Contains(Latitude, Longitude) || hasPointNear(Ident, Latitude, Longitude)) return;
        auto it = navDatByIdent.find(Ident);
        if (it == navDatByIdent.end()) return;
        std::size_t best = kNone;
        double bestNm = kMatchNm;
        bool dme = false;
        for (std::size_t i : it->second) {
            const SourceNavDat& n = Source.NavDat[i];
            const double d = DistanceNm(Latitude, Longitude, n.Latitude, n.Longitude);
            if (d > kMatchNm) continue;
            if (n.RowCode == 12 || n.RowCode == 13) dme = true;
            else if (d <= bestNm) {
                bestNm = d;
                best = i;
            }
        }
        if (best == kNone || !added.insert(best).second) return;
        const SourceNavDat& n = Source.NavDat[best];
        if (!Area.Contains(n.Latitude, n.Longitude)) return;
        const bool vor = n.RowCode == 3;
        NavRow row = PointRow(n.Ident, n.Name, vor ? "1" : "2", n.Latitude, n.Longitude);
        row.Frequency = vor ? VhfFrequencyText(n.Frequency / 100.0, dme) : NdbFrequencyText(n.Frequency, dme);
        const std::size_t near = airports.Nearest(n.Latitude, n.Longitude);
        row.Country = near == kNone ? std::string() : rows[near].Country;
        row.HasElevation = true;
        row.ElevationFt = n.Elevation;
        row.Elevation = ElevationText(true, n.Elevation);
        row.HasVariation = vor;
        row.VariationWest = -n.VariationEast;
        byCode[row.Code].push_back(rows.size());
        rows.push_back(row);
    };
    for (const SourceAirwaySegment& s : Source.Airways) {
        addFromNavDat(s.Ident1, s.Latitude1, s.Longitude1);
        addFromNavDat(s.Ident2, s.Latitude2, s.Longitude2);
    }

    // One row per Code and Country, the first kept (airports, VOR and NDB, fixes, then the
    // navaids added for airways).
    std::set<std::pair<std::string, std::string>> keys;
    std::vector<NavRow> unique;
    unique.reserve(rows.size());
    for (NavRow& row : rows) {
        if (!keys.insert({row.Code, row.Country}).second) {
            Counts.LeftOut(kNav, "duplicate Code and Country");
            continue;
        }
        unique.push_back(std::move(row));
    }
    rows = std::move(unique);

    // Variation: a navaid's own, else the nearest navaid's that has one.
    PointIndex variations;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].Type != "0" && rows[i].HasVariation) variations.Add(rows[i].Lat, rows[i].Lon, i);
    for (NavRow& row : rows) {
        if (!row.HasVariation) {
            const std::size_t near = variations.Nearest(row.Lat, row.Lon);
            if (near == kNone) continue;
            row.VariationWest = rows[near].VariationWest;
        }
        row.Variation = VariationText(row.VariationWest);
    }
    byCode.clear();
    for (std::size_t i = 0; i < rows.size(); ++i) byCode[rows[i].Code].push_back(i);

    const GridMora grid = BuildGridMora(rows, Area);
    for (const auto& [key, mora] : grid.ByKey)
        out.GridMora.push_back({std::to_string(key.first), std::to_string(key.second), std::to_string(mora)});
    out.Awy = BuildAirways(Source, Area, rows, byCode, grid, Counts);
    out.Countries = BuildCountries(Source, prefixes, Counts);
    return out;
}
