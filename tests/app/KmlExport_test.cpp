// The KML writer without a window, on the hand-made world of KmlFixture.h: text and number
// forms, the nearby-points query over boxes in four corners of the globe and across the
// date line, the placemark rules, golden documents byte for byte, Qt's XML reader (and GDAL's
// ogrinfo where installed) on every document, and failures that keep an earlier file.
#include <QFile>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "KmlExport.h"
#include "KmlFixture.h"
#include "SysUtils.h"

namespace {

using kmltest::TKmlWorld;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing golden file shows up as a
// failed comparison and not as an error here. Binary mode keeps line ends as they are, which the
// byte-for-byte comparisons need.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Golden(const std::string& name) { return ReadAll(std::string(TEST_SOURCE_DIR) + "/kml/" + name); }

// The query goes in as a raw pointer that the world still owns, so the world has to outlive the
// result.
kml::TKmlSources Sources(TKmlWorld& w) { return {*w.FlightPlan, *w.MainAlt, *w.Miscellaneous, w.NavQuery.get()}; }

// One point placemark as the reader sees it.
struct TPlacemark {
    std::string Name, Style, Coordinates;
    // Comparing whole vectors of placemarks with EXPECT_EQ needs this operator, and the stream
    // operator below makes a mismatch readable.
    bool operator==(const TPlacemark&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TPlacemark& p) {
    return out << "{" << p.Name << ", " << p.Style << ", " << p.Coordinates << "}";
}

// Reads a document with Qt's XML reader: the point placemarks in order, and an error text
// when the document is not well-formed KML 2.2.
struct TParsed {
    std::string Error;
    std::vector<TPlacemark> Points;
    int Placemarks = 0;
};

// Walks the document once with two flags for where the reader stands. A placemark is stored at its
// end tag and only if it held a Point, so the flight path raises the Placemarks count without
// appearing in Points. The error text keeps the latest complaint, and callers check that it is
// empty before they use the points.
TParsed Parse(const std::string& document) {
    TParsed parsed;
    QXmlStreamReader xml(QByteArray::fromStdString(document));
    TPlacemark current;
    bool inPlacemark = false, inPoint = false;
    while (!xml.atEnd()) {
        xml.readNext();
        // A document without an encoding in its XML declaration gives an empty text here and is
        // refused too.
        if (xml.isStartDocument() && xml.documentEncoding() != u"UTF-8") parsed.Error = "not declared UTF-8";
        if (!xml.isStartElement() && !xml.isEndElement()) continue;
        if (xml.namespaceUri() != u"http://www.opengis.net/kml/2.2") parsed.Error = "element outside KML 2.2";
        const QString name = xml.name().toString();
        if (xml.isEndElement()) {
            if (name == "Placemark") {
                // Storing waits for the end tag because name, style and coordinates are all
                // collected by then, whatever their order.
                if (inPoint) parsed.Points.push_back(current);
                inPlacemark = inPoint = false;
            }
            continue;
        }
        if (name == "Placemark") {
            ++parsed.Placemarks;
            inPlacemark = true;
            // Starting from empty fields means that a placemark without a styleUrl keeps an empty
            // Style and does not inherit the one before it.
            current = {};
        } else if (inPlacemark && name == "name") {
            // readElementText moves the reader on to the element's end tag, so the loop never sees
            // that tag. The inPlacemark condition keeps the document's own name out of the points.
            current.Name = xml.readElementText().toStdString();
        } else if (inPlacemark && name == "styleUrl") {
            current.Style = xml.readElementText().toStdString();
        } else if (inPlacemark && name == "Point") {
            inPoint = true;
        } else if (inPoint && name == "coordinates") {
            // The inPoint condition leaves out the coordinates of the flight path, which belong to
            // no Point.
            current.Coordinates = xml.readElementText().trimmed().toStdString();
        }
    }
    // A syntax error or an early end makes atEnd true, so the loop stops by itself. The reader's
    // message then replaces any earlier text.
    if (xml.hasError()) parsed.Error = xml.errorString().toStdString();
    return parsed;
}

std::vector<std::string> Names(const std::vector<TPlacemark>& points) {
    std::vector<std::string> names;
    for (const auto& p : points) names.push_back(p.Name);
    return names;
}

TEST(KmlText, TableBytesBecomeEscapedUtf8WithControlsAsBlanks) {
    // The inputs are Windows-1252 bytes: 0x80 is the euro sign, while 0x81 and 0x9D have no
    // character and become blanks. The literal with 0xD8 is split because the following B and E
    // would be read as further hexadecimal digits. The last case appends a zero byte by hand: 8
    // bytes go in and 8 characters come out.
    const struct {
        std::string in, out;
    } cases[] = {
        {"ESSA", "ESSA"},
        {"Malm\xF6", "Malm\xC3\xB6"},
        {"K\xD8" "BENHAVN", "K\xC3\x98" "BENHAVN"},
        {"\x80 \x9F \xA0", "\xE2\x82\xAC \xC5\xB8 \xC2\xA0"},
        {"A&B <C> \"D\" 'E'", "A&amp;B &lt;C&gt; &quot;D&quot; &apos;E&apos;"},
        {std::string("a\x01\tb\x7F\x81\x9D", 7) + std::string(1, '\0'), "a  b    "},
    };
    for (const auto& c : cases) EXPECT_EQ(kml::XmlText(c.in), c.out) << c.in;
}

TEST(KmlText, NumbersAreShortestUpTo15DigitsWithAPointUnderEitherSeparator) {
    // Expected texts: Python's "%.15g" of the same values.
    const struct {
        // The values are computed as degrees plus minutes and seconds, or as feet times 0.3048, so
        // they carry binary rounding noise. Fifteen digits hide it: 20000 * 0.3048 has to come out
        // as a plain 6096.
        double value;
        const char* text;
    } cases[] = {{59 + 39 / 60.0 + 7 / 3600.0, "59.6519444444444"},
                 {20000 * 0.3048, "6096"},
                 {137 * 0.3048, "41.7576"},
                 {-(58 + 30 / 60.0), "-58.5"},
                 {0, "0"},
                 {12 + 39 / 60.0 + 21 / 3600.0, "12.6558333333333"}};
    vcl::TFormatSettings& settings = vcl::FormatSettings();
    // The separator is a setting shared by the whole process, so it is put back at the end. The
    // checks in between are EXPECT and not ASSERT, so a failed one cannot skip that step.
    const char kept = settings.DecimalSeparator;
    for (char separator : {'.', ','}) {
        settings.DecimalSeparator = separator;
        for (const auto& c : cases) EXPECT_EQ(kml::Number(c.value), c.text) << separator;
    }
    settings.DecimalSeparator = kept;
}

// Coordinates are stored as a letter and fixed-width digits, so text order follows degrees only
// within one hemisphere, and southern texts grow towards the south. A box over a zero line
// therefore needs two ranges per axis, each from the zero text outwards: 1.5 to -1.5 degrees gives
// N000000 to N013000 and S000000 to S013000.
TEST(KmlNearbyPoints, TheTextComparesCoordinateTextsFromTheZeroTextsOn) {
    // A box across both the equator and the zero meridian.
    EXPECT_EQ(kml::NearbyPointsSql({1.5, -1.5, 2, -2}),
              "Select * from Nav2000\r\n"
              "where((Latitude <= \"S013000\" and Latitude >= \"S000000\") or (Latitude <= \"N013000\" and "
              "Latitude >= \"N000000\")) and ((Longitude <= \"W0020000\" and Longitude >= \"W0000000\") or "
              "(Longitude <= \"E0020000\" and Longitude >= \"E0000000\")) and Type <> 3;");
}

TEST(KmlNearbyPoints, FindThePointsInsideTheWidenedBoxAndNoIntersections) {
    TKmlWorld w;
    const struct {
        const char* where;
        kml::TPath path;  // latitude, longitude
        std::set<std::string> expected;
    } cases[] = {
        {"north-east, ESSA-EKCH",
         {{59.652, 17.919}, {59.333, 17.0}, {55.5, 13.5}, {55.618, 12.656}},
         {"TEB", "SVD", "KD", "ESSA", "PRIV", "ODD"}},
        {"across the zero meridian", {{51.2, -0.5}, {51.3, 0.8}}, {"GRN", "WLO", "ELO"}},
        {"across the equator", {{0.5, 31.5}, {-0.5, 32.5}}, {"EQU", "SOU", "NOR"}},
        {"south-west", {{-33.5, -58.5}, {-34.5, -57.5}}, {"SWA"}},
        {"across the date line", {{-17, 179.5}, {-17, -179.5}}, {"DLE", "DLW"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        std::set<std::string> found;
        for (const kml::TBox& box : kml::NearbyBoxes(c.path)) {
            // One query object serves every box, so it is closed before its text changes and
            // opened again to run the new text.
            w.NavQuery->Close();
            w.NavQuery->SQL().SetText(kml::NearbyPointsSql(box));
            w.NavQuery->Open();
            for (w.NavQuery->First(); !w.NavQuery->Eof(); w.NavQuery->Next())
                EXPECT_TRUE(found.insert(w.NavQuery->FieldByName("Code")->AsString()).second) << "found twice";
        }
        w.NavQuery->Close();
        EXPECT_EQ(found, c.expected);
    }
}

TEST(KmlNearbyPoints, BoxesAreWidenedByOneDegreeAndSplitAtTheDateLine) {
    const auto boxes = kml::NearbyBoxes({{55, 12}, {59.5, 18}});
    // The boxes are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_DOUBLE_EQ(boxes[0].North, 60.5);
    EXPECT_DOUBLE_EQ(boxes[0].South, 54);
    EXPECT_DOUBLE_EQ(boxes[0].East, 19);
    EXPECT_DOUBLE_EQ(boxes[0].West, 11);
    // Across 180: two boxes that meet at the meridian, not one around the globe.
    const auto split = kml::NearbyBoxes({{-17, 178.5}, {-16, -179}, {-15, -177.5}});
    // The first box starts one degree west of 178.5 and the second ends one degree east of -177.5.
    // The latitude margin is taken over the whole path, -17 to -15, which gives -18 to -14 even
    // though the second box holds only part of it.
    ASSERT_EQ(split.size(), 2u);
    EXPECT_DOUBLE_EQ(split[0].West, 177.5);
    EXPECT_DOUBLE_EQ(split[0].East, 180);
    EXPECT_DOUBLE_EQ(split[1].West, -180);
    EXPECT_DOUBLE_EQ(split[1].East, -176.5);
    EXPECT_DOUBLE_EQ(split[1].North, -14);
    EXPECT_DOUBLE_EQ(split[1].South, -18);
    // A path without points gives no box, so there is nothing to query.
    EXPECT_TRUE(kml::NearbyBoxes({}).empty());
}

TEST(KmlDocument, BothFormsEqualTheirGoldenFilesByteForByte) {
    TKmlWorld w;
    vcl::TFormatSettings& settings = vcl::FormatSettings();
    const char kept = settings.DecimalSeparator;
    // KML separates the numbers of a coordinate with commas, so a decimal comma taken from the
    // settings would change their meaning. The same golden files must therefore match under both
    // separators.
    for (char separator : {'.', ','}) {
        SCOPED_TRACE(separator);
        settings.DecimalSeparator = separator;
        EXPECT_EQ(kml::BuildKml(Sources(w), true), Golden("ESSA-EKCH-full.kml"));
        EXPECT_EQ(kml::BuildKml(Sources(w), false), Golden("ESSA-EKCH-flight.kml"));
    }
    settings.DecimalSeparator = kept;
}

TEST(KmlDocument, PlacemarksFollowTheRouteAndNearbyRules) {
    TKmlWorld w;
    // KML puts longitude first. The fixture's E0175507 is 17 + 55/60 + 7/3600 = 17.9186 degrees,
    // and N593907 is 59.6519. A third number is the altitude in metres: ESSA's 137 feet become
    // 41.7576.
    const std::string essa = "17.9186111111111, 59.6519444444444", ekch = "12.6558333333333, 55.6177777777778";
    const TParsed flight = Parse(kml::BuildKml(Sources(w), false));
    ASSERT_EQ(flight.Error, "");
    // Flight only: every route row but App, first and last as airports, a 3-letter code
    // with its name, then the alternates without altitude.
    const std::vector<TPlacemark> flightPoints = {
        {"ESSA", "#airport", essa + ", 41.7576"},
        {"ToC", "#waypoint", "17.3333333333333, 59.4166666666667, 6096"},
        {"TEB, TEBBE 117.1", "#waypoint", "17, 59.3333333333333, 6096"},
        {"ELTOK", "#waypoint", "16, 58.5, 6096"},
        {"KD", "#waypoint", "16.3333333333333, 56.6666666666667, 6096"},
        {"SVD, SVEDALA D114.9", "#waypoint", "13.5, 55.5, 6096"},
        {"ToD", "#waypoint", "13, 55.6666666666667, 1219.2"},
        {"EKCH", "#airport", ekch + ", 5.1816"},
        {"ESMS", "#airport", "13.3705555555556, 55.6358333333333"},
        {"ESGG", "#airport", "12.2944444444444, 57.6666666666667"},
    };
    EXPECT_EQ(flight.Points, flightPoints);
    EXPECT_EQ(flight.Placemarks, 11);  // and the path

    // Full: codes of up to 3 characters come as nearby points instead, by type; an
    // an intersection and the points outside the box are left out.
    const TParsed full = Parse(kml::BuildKml(Sources(w), true));
    ASSERT_EQ(full.Error, "");
    // The first seven are route points and alternates, the rest nearby points named by code and,
    // where there is one, frequency. ToC and ToD stay in the route although they have three
    // characters. ESSA comes twice, once from the route and once from the nearby points.
    const std::vector<std::string> fullNames = {"ESSA", "ToC", "ELTOK", "ToD", "EKCH", "ESMS", "ESGG",
                                                "TEB/117.1", "SVD/D114.9", "KD/375", "ESSA", "PRIV", "ODD"};
    EXPECT_EQ(Names(full.Points), fullNames);
    // PRIV has an empty type in the table and still gets a style, while the 7 of ODD has none and
    // leaves the style empty. ESSA is not in this map because its whole placemark is compared
    // after the loop.
    const std::map<std::string, std::string> styles = {{"TEB/117.1", "#vor"}, {"SVD/D114.9", "#vordme"},
                                                       {"KD/375", "#ndb"},    {"PRIV", "#private"},
                                                       {"ODD", ""}};
    // Index 7 is the first nearby point, after five route points and two alternates.
    for (std::size_t i = 7; i < full.Points.size(); ++i) {
        const TPlacemark& p = full.Points[i];
        if (styles.count(p.Name)) EXPECT_EQ(p.Style, styles.at(p.Name)) << p.Name;
        // Nearby points carry no altitude.
        EXPECT_EQ(std::count(p.Coordinates.begin(), p.Coordinates.end(), ','), 1) << p.Name;
    }
    EXPECT_EQ(full.Points[10], (TPlacemark{"ESSA", "#airport", essa}));
}

TEST(KmlDocument, AlternatesNeedTheirCodes) {
    kmltest::TFlightOptions options;
    options.SecondAlternate = false;
    TKmlWorld w(options);
    const TParsed one = Parse(kml::BuildKml(Sources(w), false));
    ASSERT_EQ(one.Error, "");
    // Alternates follow the route, so the last name tells which of them were written.
    EXPECT_EQ(Names(one.Points).back(), "ESMS");

    // Deleting the only row leaves the table empty, and the document must then end with the
    // destination.
    w.MainAlt->First();
    w.MainAlt->Delete();
    const TParsed none = Parse(kml::BuildKml(Sources(w), false));
    ASSERT_EQ(none.Error, "");
    EXPECT_EQ(Names(none.Points).back(), "EKCH");
}

TEST(KmlDocument, HostileTextsStayText) {
    kmltest::TFlightOptions options;
    options.Hostile = true;
    TKmlWorld w(options);
    for (bool full : {true, false}) {
        const std::string document = kml::BuildKml(Sources(w), full);
        const TParsed parsed = Parse(document);
        ASSERT_EQ(parsed.Error, "") << full;
        EXPECT_NE(document.find("<name>Flight ESSA - EKCH planned with ORVALE 4 PRO</name>"), std::string::npos);
        // The three blanks come from the make's own trailing blank, the control character 0x1F
        // turned into a blank, and the blank that joins make and model.
        EXPECT_NE(document.find("<description>This flight is planned with a Gen &amp; &lt;Sons&gt;   Single piston at "
                                "FL200.</description>"),
                  std::string::npos);
        // The reader has undone the escaping, so the original characters are expected here. TEB is
        // third in the flight-only form; in the full form it moves to the nearby points and the
        // renamed ELTOK takes its place.
        EXPECT_EQ(Names(parsed.Points)[2], full ? "A&B<C" : "TEB, TEB \"&\" <Malm\xC3\xB6> '");
    }
}

TEST(KmlFile, FailuresRaiseAndKeepTheEarlierFile) {
    TKmlWorld w;
    const std::string target = w.File("flight.kml");
    kml::WriteKml(target, Sources(w), true);
    EXPECT_EQ(ReadAll(target), Golden("ESSA-EKCH-full.kml"));
    EXPECT_FALSE(fs::exists(target + ".part"));

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // first attempt. It differs from any KML, so a replaced file would be noticed.
    std::ofstream(target, std::ios::binary) << "earlier";
    // Every cause must give the same message with the target's path, including an error that comes
    // from the query.
    auto expectRefused = [&](const std::string& path, const char* why) {
        try {
            kml::WriteKml(path, Sources(w), true);
            ADD_FAILURE() << why << ": written";
        } catch (const vcl::Exception& e) {
            EXPECT_EQ(e.Message, "Cannot write " + path) << why;
        }
    };
    expectRefused(w.File("no-such-folder/flight.kml"), "missing folder");
    // A folder under the part file's name blocks its creation whatever rights the test runs with.
    fs::create_directory(target + ".part");
    expectRefused(target, "part file cannot be created");
    // Without this the next case would fail for the old reason, and the last check for a leftover
    // part file would find the folder.
    fs::remove(target + ".part");
    // This case comes last because the query cannot be used after it.
    w.NavQuery->SetDatabaseName("NOSUCHDATABASE");
    expectRefused(target, "query error");
    EXPECT_EQ(ReadAll(target), "earlier");
    EXPECT_FALSE(fs::exists(target + ".part"));
}

// The feature count ogrinfo reports for a file, or -1 when it cannot read it.
int OgrFeatureCount(const std::string& path) {
    std::FILE* pipe = popen(("ogrinfo -ro -al -so '" + path + "' 2>/dev/null").c_str(), "r");
    if (!pipe) return -1;
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    // A failing exit status counts as unreadable even if some text was printed.
    if (pclose(pipe) != 0) return -1;
    int total = 0;
    // Tells a file with zero features from output that has no count line at all.
    bool any = false;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Feature Count: ", 0) == 0) {
            // The prefix is 15 characters long, so the number starts there. Counts are added up
            // over all layers.
            total += std::stoi(line.substr(15));
            any = true;
        }
    return any ? total : -1;
}

TEST(KmlFile, GdalReadsTheGoldenAndHostileDocuments) {
    if (std::system("command -v ogrinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
    // Fourteen is the 13 points of the full form and the path; the flight-only form has 10 points
    // and the path.
    EXPECT_EQ(OgrFeatureCount(std::string(TEST_SOURCE_DIR) + "/kml/ESSA-EKCH-full.kml"), 14);
    EXPECT_EQ(OgrFeatureCount(std::string(TEST_SOURCE_DIR) + "/kml/ESSA-EKCH-flight.kml"), 11);
    kmltest::TFlightOptions options;
    options.Hostile = true;
    TKmlWorld w(options);
    kml::WriteKml(w.File("hostile.kml"), Sources(w), true);
    // The hostile options change texts but no rows, so the count stays that of the golden file.
    EXPECT_EQ(OgrFeatureCount(w.File("hostile.kml")), 14);
}

}  // namespace
