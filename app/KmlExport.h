// The KML export of a calculated flight: a KML 2.2 document for a globe viewer, built from
// the result tables of the last calculation (FlightPlan, MainAlt, Miscellaneous) and, in the
// full form, from the navigation points of Nav2000 around the flight.
//
// The document is written line by line with CRLF line ends and fixed indentation; every
// text from the tables goes from Windows-1252 to UTF-8 through the platform's fixed table,
// XML-escaped, with control characters as blanks. Numbers are written in their shortest
// general form (up to 15 significant digits) with a decimal point whatever the settings say.
//
// The file is written to "<name>.part" and renamed only when complete: a failure keeps any
// earlier file of that name whole.
#pragma once

#include <string>
#include <vector>

#include "DB.h"

class TACRQuery;

namespace kml {

// The web folder of the icon images; the styles add "/images/<ICON>.png".
inline constexpr char kIconFolder[] = "https://orvale.example/kml";

// A table text as XML element content: UTF-8, "&", "<", ">", quote and apostrophe escaped,
// control characters as blanks.
std::string XmlText(const std::string& Cp1252);
// A number in the shortest general form up to 15 significant digits, always with a point.
std::string Number(double Value);

// The box of a flight's positions in decimal degrees (south and west negative).
struct TBox {
    double North, South, East, West;
};
// The query on Nav2000 for the points inside a box that does not cross the 180° meridian
// (West <= East), intersections left out: "Select * from Nav2000", a line break and the
// conditions on the stored coordinate texts.
std::string NearbyPointsSql(const TBox& Box);

// The path's positions as (latitude, longitude) pairs, in flight order.
using TPath = std::vector<std::pair<double, double>>;
// The boxes whose points the full form lists: the path's box widened by 1 degree (clamped
// to the globe), split in two at the 180° meridian when the path crosses it.
std::vector<TBox> NearbyBoxes(const TPath& Path);

// Where the writer reads: the three result tables (open, or opened and closed again by the
// caller) and, for the full form, the navigation query component (closed and given new SQL
// for each box).
struct TKmlSources {
    vcl::TDataSet& FlightPlan;
    vcl::TDataSet& MainAlt;
    vcl::TDataSet& Miscellaneous;
    TACRQuery* NavQuery = nullptr;
};

// The whole document. Table and query errors pass on as raised.
std::string BuildKml(const TKmlSources& Sources, bool Full);

// Writes the document to `Path` (an operating-system name) through "<Path>.part". Raises
// vcl::Exception "Cannot write <Path>" for a table, query, create or write error; an earlier
// file at `Path` then stays as it was.
void WriteKml(const std::string& Path, const TKmlSources& Sources, bool Full);

}  // namespace kml
