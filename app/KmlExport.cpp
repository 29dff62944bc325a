// The KML export; see KmlExport.h.
#include "KmlExport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Collation.h"
#include "Navpoint.h"
#include "SysUtils.h"
#include "VODMainQuery.h"

namespace kml {

namespace {

// Turns the records of a calculated flight into one KML text and stores it as a file. Everything
// is appended in order to one TLines buffer: styles, flight path, route points, alternates and
// last the nearby points. BuildKml gathers the plan's rows and positions in one pass while it
// writes the path, because later steps reuse them: rows become placemarks, positions go through
// NearbyBoxes and NearbyPointsSql to the query. WriteKml builds the whole text before it opens a
// file. The cursors of the tables are moved and not put back.
constexpr double kFeetToMetres = 0.3048;

// Writes one to three bytes, enough up to U+FFFF, which covers all that XmlText passes in. U+00E9
// takes the middle branch and gives C3 A9; U+20AC takes the last and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// One line: `Blanks` leading blanks, the text, CRLF.
class TLines {
public:
    // The text goes in as it is, so table texts must pass through XmlText first. `Blanks` must not
    // be negative: the cast would turn it into a huge count.
    void Line(int Blanks, const std::string& Text) {
        text_.append(static_cast<std::size_t>(Blanks), ' ');
        text_ += Text;
        text_ += "\r\n";
    }
    // An element with content on one line; `Content` is already XML.
    void Element(int Blanks, const std::string& Name, const std::string& Content) {
        Line(Blanks, "<" + Name + ">" + Content + "</" + Name + ">");
    }
    std::string& Text() { return text_; }

private:
    std::string text_;
};

std::string Field(const vcl::TDataSet& Table, const std::string& Name) {
    return Table.FieldByName(Name)->AsString();
}

// A coordinate line: longitude, latitude and, when given, the altitude in metres.
std::string Coordinates(double Longitude, double Latitude) { return Number(Longitude) + ", " + Number(Latitude); }
// KML wants the longitude first, while TPath holds the latitude first; take care not to swap them
// when passing values between the two.
std::string Coordinates(double Longitude, double Latitude, double Metres) {
    return Coordinates(Longitude, Latitude) + ", " + Number(Metres);
}

// The blanks of a point placemark's nine lines, from its start tag to its end tag.
using TIndent = std::array<int, 9>;
constexpr TIndent kRouteIndent = {3, 5, 5, 5, 7, 9, 7, 5, 3};
constexpr TIndent kNearbyIndent = {3, 6, 6, 6, 8, 10, 8, 6, 4};

// A point placemark; no style line when `Style` is empty.
void PointPlacemark(TLines& Out, const TIndent& In, const std::string& Name, const std::string& Style,
                    const std::string& Coordinates) {
    Out.Line(In[0], "<Placemark>");
    Out.Element(In[1], "name", XmlText(Name));
    if (!Style.empty()) Out.Element(In[2], "styleUrl", Style);
    Out.Line(In[3], "<Point>");
    Out.Line(In[4], "<coordinates>");
    Out.Line(In[5], Coordinates);
    Out.Line(In[6], "</coordinates>");
    Out.Line(In[7], "</Point>");
    Out.Line(In[8], "</Placemark>");
}

// The ids must match the "#..." references in NearbyStyle and BuildKml; a reference without its
// style here would leave the point without its icon.
void Styles(TLines& Out) {
    const std::pair<const char*, const char*> icons[] = {
        {"waypoint", "WAYPOINT.png"}, {"airport", "AIRPORT.png"}, {"vor", "VOR.png"}, {"vordme", "VORDME.png"},
        {"vortac", "VORTAC.png"},     {"ndb", "NDB.png"},         {"private", "PRIVATE.png"}};
    for (const auto& [id, file] : icons) {
        Out.Line(4, std::string("<Style id=\"") + id + "\">");
        Out.Line(6, "<IconStyle>");
        Out.Element(8, "scale", "0.5");
        Out.Line(8, "<Icon>");
        Out.Element(10, "href", std::string(kIconFolder) + "/images/" + file);
        Out.Line(8, "</Icon>");
        Out.Line(6, "</IconStyle>");
        Out.Line(4, "</Style>");
    }
}

// KML colours are written alpha, blue, green, red: ff0000ff is opaque red, 7f00ff00
// half-transparent green. The polygon colour fills the curtain between line and ground that the
// path's "extrude" element asks for.
void LineStyle(TLines& Out) {
    Out.Line(4, "<Style id=\"redLineGreenPoly\">");
    Out.Line(6, "<LineStyle>");
    Out.Element(8, "color", "ff0000ff");
    Out.Element(8, "width", "4");
    Out.Line(6, "</LineStyle>");
    Out.Line(6, "<PolyStyle>");
    Out.Element(8, "color", "7f00ff00");
    Out.Line(6, "</PolyStyle>");
    Out.Line(4, "</Style>");
}

// Both codes have three characters and would pass for navigation points by their length alone, so
// the length tests in BuildKml except them.
bool IsClimbOrDescent(const std::string& Code) { return Code == "ToC" || Code == "ToD"; }

// The style of a navigation point by its type; empty for a type without one.
std::string NearbyStyle(const std::string& Type, const std::string& Frequency) {
    if (Type.empty()) return "#private";
    if (Type == "0") return "#airport";
    // A capital "D" anywhere in the frequency text decides between the two styles; the comparison
    // is case-sensitive.
    if (Type == "1") return Frequency.find('D') != std::string::npos ? "#vordme" : "#vor";
    if (Type == "2") return "#ndb";
    if (Type == "3") return "#waypoint";
    return "";
}

// Runs one query per box and closes it again, so that the next box can set new SQL. Records
// without a code are skipped, since the code is the placemark's name; with a frequency the name
// becomes "code/frequency".
void NearbyPoints(TLines& Out, TACRQuery& Query, const TBox& Box) {
    Query.Close();
    Query.SQL().SetText(NearbyPointsSql(Box));
    Query.Open();
    for (Query.First(); !Query.Eof(); Query.Next()) {
        const std::string code = Field(Query, "Code");
        if (code.empty()) continue;
        const std::string frequency = Field(Query, "Frequency");
        const std::string name = frequency.empty() ? code : code + "/" + frequency;
        PointPlacemark(Out, kNearbyIndent, name, NearbyStyle(Field(Query, "Type"), frequency),
                       Coordinates(LongitudeTextToDegrees(Field(Query, "Longitude")),
                                   LatitudeTextToDegrees(Field(Query, "Latitude"))));
    }
    Query.Close();
}

}  // namespace

std::string XmlText(const std::string& Cp1252) {
    std::string out;
    out.reserve(Cp1252.size());
    for (char byte : Cp1252) {
        // The cast keeps bytes from 0x80 up positive where char is signed; without it they would
        // reach the conversion as negative values.
        const char16_t c = os::Cp1252ToUnicode(static_cast<unsigned char>(byte));
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // Controls (C0, DEL and the C1 codes of the unassigned bytes) are no text.
                if (c < 0x20 || (c >= 0x7F && c < 0xA0)) out.push_back(' ');
                else AppendUtf8(out, c);
        }
    }
    return out;
}

// A comma separates the values of a KML coordinate, so a decimal comma from the format settings
// would split one number into two: "47,5" has to become "47.5".
std::string Number(double Value) {
    std::string text = vcl::FloatToStr(Value, vcl::FormatSettings());
    const std::size_t comma = text.find(',');
    if (comma != std::string::npos) text[comma] = '.';
    return text;
}

// Compares coordinates as texts, a hemisphere letter followed by digits. A box with North 3 and
// South -2 takes the split form: from "S000000" to the text of -2, or from "N000000" to the text
// of 3. A southern limit of exactly 0 counts as northern, a northern limit of exactly 0 still
// takes the split form.
std::string NearbyPointsSql(const TBox& Box) {
    const auto quoted = [](const std::string& text) { return "\"" + text + "\""; };
    const std::string n = quoted(DegreesToLatitudeText(Box.North)), s = quoted(DegreesToLatitudeText(Box.South));
    const std::string e = quoted(DegreesToLongitudeText(Box.East)), w = quoted(DegreesToLongitudeText(Box.West));
    std::string sql = "Select * from Nav2000\r\n";
    // Texts of one hemisphere sort like their values, northern and eastern ones growing away
    // from 0, southern and western ones too; a box across 0 takes each side apart, each
    // from its zero text on, so points exactly on the equator or the zero meridian count.
    if (Box.South >= 0)
        sql += "where Latitude <= " + n + " and Latitude >= " + s;
    else if (Box.North < 0)
        sql += "where Latitude >= " + n + " and Latitude <= " + s;
    else
        sql += "where((Latitude <= " + s + " and Latitude >= \"S000000\") or (Latitude <= " + n +
               " and Latitude >= \"N000000\"))";
    if (Box.West >= 0)
        sql += " and Longitude <= " + e + " and Longitude >= " + w;
    else if (Box.East < 0)
        sql += " and Longitude >= " + e + " and Longitude <= " + w;
    else
        sql += " and ((Longitude <= " + w + " and Longitude >= \"W0000000\") or (Longitude <= " + e +
               " and Longitude >= \"E0000000\"))";
    sql += " and Type <> 3;";
    return sql;
}

std::vector<TBox> NearbyBoxes(const TPath& Path) {
    if (Path.empty()) return {};
    // The start values are the opposite extremes, so the first position replaces both. Latitudes
    // 47 to 52 give a box from 46 to 53; at 89.5 the widened edge stops at 90.
    double north = -90, south = 90;
    for (const auto& [lat, lon] : Path) {
        north = std::max(north, lat);
        south = std::min(south, lat);
    }
    north = std::min(90.0, north + 1);
    south = std::max(-90.0, south - 1);
    // A leg longer than half the globe in longitude goes the short way, across 180°.
    bool crosses = false;
    // From 170 to -170 the difference is 340, so the leg crosses the 180° meridian; a difference
    // of exactly 180 does not count. One such leg is enough to split the whole path's box.
    for (std::size_t i = 1; i < Path.size(); ++i)
        if (std::fabs(Path[i].second - Path[i - 1].second) > 180) crosses = true;
    if (!crosses) {
        double east = -180, west = 180;
        for (const auto& p : Path) {
            east = std::max(east, p.second);
            west = std::min(west, p.second);
        }
        return {{north, south, std::min(180.0, east + 1), std::max(-180.0, west - 1)}};
    }
    // Across 180°: from the westernmost eastern longitude to 180 and from -180 to the
    // easternmost western one.
    double eastSide = 180, westSide = -180;
    // Longitudes 170, 175 and -170 give eastSide 170 and westSide -170, hence the boxes 169 to 180
    // and -180 to -169. The widening stops at 0, so each box stays in its own hemisphere; a
    // longitude of 0 belongs to the eastern one.
    for (const auto& p : Path) {
        if (p.second >= 0) eastSide = std::min(eastSide, p.second);
        else westSide = std::max(westSide, p.second);
    }
    return {{north, south, 180, std::max(0.0, eastSide - 1)}, {north, south, std::min(0.0, westSide + 1), -180}};
}

std::string BuildKml(const TKmlSources& Sources, bool Full) {
    TLines out;
    std::string departure, destination, level, model, make;
    vcl::TDataSet& misc = Sources.Miscellaneous;
    misc.First();
    // Without a record the five texts stay empty and the document is still written, with gaps in
    // its name and description.
    if (!misc.IsEmpty()) {
        departure = Field(misc, "Departure");
        destination = Field(misc, "Destination");
        level = Field(misc, "FL");
        model = Field(misc, "AircraftModel");
        make = Field(misc, "AircraftMake");
    }
    out.Line(0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    out.Line(0, "<kml xmlns=\"http://www.opengis.net/kml/2.2\">");
    out.Line(2, "<Document>");
    Styles(out);
    out.Element(4, "name", "Flight " + XmlText(departure + " - " + destination) + " planned with ORVALE 4 PRO");
    out.Element(4, "description",
                "This flight is planned with a " + XmlText(make + " " + model) + " at FL" + XmlText(level) + ".");
    LineStyle(out);

    // The path, and the positions that bound the nearby points.
    vcl::TDataSet& plan = Sources.FlightPlan;
    out.Line(4, "<Placemark>");
    out.Element(6, "name", "Waypoints");
    out.Element(6, "description", "Flight Path");
    out.Element(6, "styleUrl", "#redLineGreenPoly");
    out.Line(6, "<LineString>");
    out.Element(8, "extrude", "1");
    out.Element(8, "tessellate", "1");
    out.Element(8, "altitudeMode", "absolute");
    out.Line(8, "<coordinates>");
    struct TRow {
        std::string Code, Name, Coordinates;
    };
    // The placemarks may only start after the path's element is closed, so the rows are kept here
    // and the table is read once.
    std::vector<TRow> rows;
    TPath path;
    for (plan.First(); !plan.Eof(); plan.Next()) {
        const double lat = LatitudeTextToDegrees(Field(plan, "Latitude"));
        const double lon = LongitudeTextToDegrees(Field(plan, "Longitude"));
        // The "Alt" field holds feet and KML altitudes are metres: 35000 becomes 10668.
        const double metres = plan.FieldByName("Alt")->AsFloat() * kFeetToMetres;
        rows.push_back({Field(plan, "Code"), Field(plan, "Name"), Coordinates(lon, lat, metres)});
        path.emplace_back(lat, lon);
        out.Line(10, rows.back().Coordinates);
    }
    out.Line(8, "</coordinates>");
    out.Line(6, "</LineString>");
    out.Line(4, "</Placemark>");

    // The route's points; in the full form a navigation point (a code of up to 3
    // characters) comes with the nearby points instead.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TRow& row = rows[i];
        // A row without a code has still shaped the path and the boxes; it only gets no placemark.
        if (row.Code.empty()) continue;
        const bool shortCode = row.Code.size() <= 3 && !IsClimbOrDescent(row.Code);
        // The full form drops each code of up to three characters except "ToC" and "ToD", even in
        // the first or last row; the short form drops "App" alone.
        if (Full ? shortCode : row.Code == "App") continue;
        if (i == 0 || i + 1 == rows.size()) {
            PointPlacemark(out, kRouteIndent, row.Code, "#airport", row.Coordinates);
            continue;
        }
        // Only the short form gets here with a three-character navigation point, which then shows
        // as "code, name". Longer codes, and those of one or two characters, show the code alone.
        const bool navaid = row.Code.size() == 3 && !IsClimbOrDescent(row.Code) && row.Code != "App";
        PointPlacemark(out, kRouteIndent, navaid ? row.Code + ", " + row.Name : row.Code, "#waypoint",
                       row.Coordinates);
    }

    vcl::TDataSet& alternates = Sources.MainAlt;
    alternates.First();
    if (!alternates.IsEmpty()) {
        // The digit completes the field names: "Code1", "Longitude1" and "Latitude1", then the
        // same with 2. Only the table's first record is read, and each alternate may be missing on
        // its own.
        for (const auto& [k, indent] : {std::pair{"1", kRouteIndent}, std::pair{"2", kNearbyIndent}}) {
            const std::string code = Field(alternates, std::string("Code") + k);
            if (code.empty()) continue;
            PointPlacemark(out, indent, code, "#airport",
                           Coordinates(LongitudeTextToDegrees(Field(alternates, std::string("Longitude") + k)),
                                       LatitudeTextToDegrees(Field(alternates, std::string("Latitude") + k))));
        }
    }

    // Without a query component the full form still leaves out the short codes above, and no
    // nearby points take their place.
    if (Full && Sources.NavQuery)
        for (const TBox& box : NearbyBoxes(path)) NearbyPoints(out, *Sources.NavQuery, box);

    out.Line(2, "</Document>");
    out.Line(0, "</kml>");
    // Text() returns a reference to the buffer's member, so without the move the whole document
    // would be copied.
    return std::move(out.Text());
}

// A failure while building happens before the partial file is opened. Whatever the cause, the
// handler removes the partial file and replaces the inner message, so callers see one text only.
void WriteKml(const std::string& Path, const TKmlSources& Sources, bool Full) {
    const std::string part = Path + ".part";
    std::error_code ignored;
    try {
        const std::string document = BuildKml(Sources, Full);
        // Binary mode keeps the CRLF line ends as built; text mode on Windows would add a second
        // carriage return.
        std::FILE* file = std::fopen(part.c_str(), "wb");
        if (!file) throw vcl::Exception("create");
        const bool written = std::fwrite(document.data(), 1, document.size(), file) == document.size();
        // fclose stands first so that the file is closed even after a short write; it also reports
        // errors that appear only when the buffer is flushed. The rename must follow it.
        if (std::fclose(file) != 0 || !written) throw vcl::Exception("write");
        std::filesystem::rename(part, Path);
    } catch (const std::exception&) {
        std::filesystem::remove(part, ignored);
        throw vcl::Exception("Cannot write " + Path);
    }
}

}  // namespace kml
