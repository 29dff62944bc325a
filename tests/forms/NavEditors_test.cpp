// The navigation-point editor and the relative-point dialog on a copy of the region's
// navigation database: coordinates typed as decimal degrees, the type and country labels,
// posting and cancelling, and new points at a radial and distance.
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <cmath>

#include "DBControls.h"
#include "EventRules.h"
#include "EditNav.h"
#include "NavTables.h"
#include "RelativeNav.h"
#include "ScriptedServices.h"
#include "SysUtils.h"

namespace {

// The class library's decimal separator for one test, put back afterwards.
class TDecimalSeparator {
public:
    // The old separator is saved in the initialiser list, before the body overwrites the shared
    // setting; the other way round there would be nothing to restore.
    explicit TDecimalSeparator(char separator) : saved_(vcl::FormatSettings().DecimalSeparator) {
        vcl::FormatSettings().DecimalSeparator = separator;
    }
    // Being a destructor, this also runs when an assertion leaves the test early, so later tests
    // do not inherit the separator.
    ~TDecimalSeparator() { vcl::FormatSettings().DecimalSeparator = saved_; }

private:
    char saved_;
};

// Makes the row with this code and country current, which is the row the editor then shows. The
// key values follow the order of the "Code" index, so the index is switched first, and it stays
// switched afterwards.
bool LocatePoint(TACRTable& nav, const std::string& code, const std::string& country) {
    nav.SetIndexName("Code");
    return nav.FindKey({vcl::Variant(code), vcl::Variant(country)});
}

// Degrees with a fraction become a hemisphere letter, degrees, minutes and seconds, with two
// degree digits for latitude and three for longitude. Seconds are rounded, so 45.6 is stored as
// 46. Texts that already start with a letter, have no fraction or are empty pass through
// unchanged, as does 123.4, which is no possible latitude.
TEST(EditNav, DecimalDegreesBecomePackedCoordinateTexts) {
    struct Case {
        const char* typed;
        bool latitude;
        const char* stored;
    };
    // 59.355 deg = 59 deg 21.3 min = 59 deg 21 min 18 s; 17.946 deg = 17 deg 56 min 45.6 s.
    const Case cases[] = {
        {"59.355", true, "N592118"},   {"59,355", true, "N592118"},    {"-5.5", true, "S053000"},
        {".5", true, "N003000"},       {"17.946", false, "E0175646"},  {"-17.946", false, "W0175646"},
        {"-122.5", false, "-122.5"},   {"122.5", false, "E1223000"},   {"5921,28", true, "5921,28"},
        {"123.4", true, "123.4"},      {"N5921,28", true, "N5921,28"}, {"E01756.80", false, "E01756.80"},
        {"592118", true, "592118"},    {"", true, ""},
    };
    // Point and comma are both accepted as typed, whichever of them the library is set to, so each
    // case must give the same text under both settings.
    for (char separator : {'.', ','}) {
        TDecimalSeparator decimal(separator);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.typed) + " with separator " + separator);
            EXPECT_EQ(TypedCoordinateText(c.typed, c.latitude), c.stored);
        }
    }
    // A text that looks like a decimal number but cannot be read as one throws instead of being
    // passed through.
    EXPECT_THROW(TypedCoordinateText("5x.5", true), vcl::EConvertError);
}

TEST(EditNav, ShowsTypeAndCountryAndEnablesFieldsByType) {
    navtest::TNavTables data;
    scripted::TScriptedServices services;
    struct Case {
        const char* code;
        const char* country;
        const char* type;
        bool elevation, frequency;
    };
    const Case cases[] = {{"ESSA", "ES", "Airport", true, false},
                          {"TEB", "ES", "VOR", false, true},
                          {"EKCH", "EK", "Airport", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The editor shows the table's current row, so a point that is not found has to end the
        // test here; the checks below would otherwise read some other row.
        ASSERT_TRUE(LocatePoint(*data.Nav, c.code, c.country));
        TEditNavForm editor(nullptr, data.Main);
        editor.FormActivate();
        EXPECT_EQ(editor.Type->text().toStdString(), c.type);
        EXPECT_EQ(editor.Label16->text().toStdString(), std::string(c.country) == "ES" ? "Sweden" : "Denmark");
        EXPECT_EQ(editor.DBEdit5->isEnabled(), c.elevation);
        EXPECT_EQ(editor.Label5->isEnabled(), c.elevation);
        EXPECT_EQ(editor.DBEdit8->isEnabled(), c.frequency);
        EXPECT_EQ(editor.FrequencyHintLabel->isEnabled(), c.frequency);
        EXPECT_EQ(ui::Text(editor.DBEdit1), c.code);
    }
    // An intersection: neither elevation nor frequency.
    data.Main.Tables["Nav"]->SetFilter("Type = 3");
    // The filter text takes effect when filtering is switched on, and First then moves to the
    // first matching row.
    data.Nav->SetFiltered(true);
    data.Nav->First();
    {
        TEditNavForm editor(nullptr, data.Main);
        editor.FormActivate();
        EXPECT_EQ(editor.Type->text().toStdString(), "INT");
        EXPECT_FALSE(editor.DBEdit5->isEnabled());
        EXPECT_FALSE(editor.DBEdit8->isEnabled());
    }
    // Filtering goes off again so that the new row below is not inserted under the type condition.
    data.Nav->SetFiltered(false);
    // A new row has no type: a point of the user's own, everything enabled.
    data.Nav->Insert();
    TEditNavForm editor(nullptr, data.Main);
    editor.setWindowTitle("Make Navpoint");
    editor.FormActivate();
    EXPECT_EQ(editor.Type->text().toStdString(), "My Own");
    EXPECT_TRUE(editor.DBEdit5->isEnabled());
    EXPECT_TRUE(editor.DBEdit8->isEnabled());
    EXPECT_EQ(editor.Label16->text().toStdString(), "");
    // Cancelling must drop the pending insert as well, which leaves the table back in browse
    // state.
    editor.BitBtn2Click();
    EXPECT_EQ(data.Nav->State(), vcl::dsBrowse);
}

TEST(EditNav, CountryNameFollowsIncludeAndWildcardRows) {
    navtest::TNavTables data;
    scripted::TScriptedServices services;
    // The region's "K*" row (United States) stands for every K country but those its
    // EXCLUDE lists, and takes in its INCLUDE codes.
    ASSERT_TRUE(data.Country->Locate("COUNTRY", vcl::Variant("K*"), {}));
    // The row must be put into edit state before a field is set, and the change counts for lookups
    // once it is posted.
    data.Country->Edit();
    data.Country->FieldByName("EXCLUDE")->SetAsString("KX,KY");
    data.Country->Post();
    struct Case {
        const char* country;
        const char* name;
    };
    // ES has a row of its own, PH does not start with K and is reached through the INCLUDE list,
    // and KJ matches the wildcard. KX matches it too but is excluded, and QQ matches nothing, so
    // both show an empty name.
    const Case cases[] = {{"ES", "Sweden"},        {"PH", "United States"}, {"KJ", "United States"},
                          {"KX", ""},              {"QQ", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.country);
        data.Nav->Insert();
        data.Nav->FieldByName("Country")->SetAsString(c.country);
        TEditNavForm editor(nullptr, data.Main);
        editor.FormActivate();
        EXPECT_EQ(editor.Label16->text().toStdString(), c.name);
        // The row served just to carry the country code. Dropping it gives the next round a table
        // in browse state and leaves the fixture's data as it was.
        data.Nav->Cancel();
    }
}

TEST(EditNav, ExitConvertsTheCoordinatesAndOkPostsTheRow) {
    navtest::TNavTables data;
    scripted::TScriptedServices services;
    const int before = data.Nav->RecordCount();
    data.Nav->Insert();
    TEditNavForm editor(nullptr, data.Main);
    data.Nav->FieldByName("Country")->SetAsString("ES");
    data.Nav->FieldByName("Code")->SetAsString("ZZNEW");
    data.Nav->FieldByName("Latitude")->SetAsString("59.355");
    data.Nav->FieldByName("Longitude")->SetAsString("17.946");
    // No focus moves in this test, so the exit handlers that convert the typed degrees are called
    // by hand, before OK stores the row.
    editor.DBEdit3Exit();
    editor.DBEdit4Exit();
    EXPECT_EQ(ui::Text(editor.DBEdit3), "N592118");
    editor.BitBtn1Click();
    EXPECT_EQ(editor.result(), ui::mrOk);
    EXPECT_EQ(data.Nav->State(), vcl::dsBrowse);
    EXPECT_EQ(data.Nav->RecordCount(), before + 1);
    // The row is looked up again by its key, so the checks read what was stored and not what was
    // left in the edit buffer.
    ASSERT_TRUE(LocatePoint(*data.Nav, "ZZNEW", "ES"));
    EXPECT_EQ(data.Nav->FieldByName("Latitude")->AsString(), "N592118");
    EXPECT_EQ(data.Nav->FieldByName("Longitude")->AsString(), "E0175646");

    // Cancel drops an edit of a stored row.
    data.Nav->Edit();
    data.Nav->FieldByName("Name")->SetAsString("Changed");
    TEditNavForm again(nullptr, data.Main);
    again.BitBtn2Click();
    EXPECT_EQ(again.result(), ui::mrCancel);
    ASSERT_TRUE(LocatePoint(*data.Nav, "ZZNEW", "ES"));
    EXPECT_EQ(data.Nav->FieldByName("Name")->AsString(), "");
}

// Destination of a great-circle flight, by the spherical-trigonometry textbook formula.
void GreatCircle(double lat, double lon, double course, double nm, double& outLat, double& outLon) {
    // A nautical mile is one minute of arc, so a radian holds 60 x 180 / pi = 3437.75 of them, and
    // 60 nm come out as one degree.
    const double rad = M_PI / 180, d = nm / (60 * 180 / M_PI);
    const double p = lat * rad, c = course * rad;
    // The sine of the new latitude; it is worked out first because the longitude below needs it.
    const double q = std::asin(std::sin(p) * std::cos(d) + std::cos(p) * std::sin(d) * std::cos(c));
    outLat = q / rad;
    // Using atan2 keeps the quadrant, so westerly courses reduce the longitude. The sum is not
    // folded back at 180 degrees, which does not matter for a start near 18 degrees east.
    outLon = lon + std::atan2(std::sin(c) * std::sin(d) * std::cos(p), std::cos(d) - std::sin(p) * std::sin(q)) / rad;
}

struct RelativeFixture {
    navtest::TNavTables data;
    scripted::TScriptedServices services;
    // Built on the window inside data, so data has to stay declared above it: members are
    // constructed in that order and destroyed in reverse.
    TRelativeNavForm form{nullptr, data.Main};
    RelativeFixture(const std::string& name = "Tebby") {
        form.SourcePoint.SetCode("TEB");
        form.SourcePoint.SetName(name);
        form.SourcePoint.SetLatitude(std::string("N593154"));
        form.SourcePoint.SetLongitude(std::string("E0181212"));
        form.SourcePoint.SetVariation(std::string("W5"));
        form.SourceCountry = "ES";
        // The dialog is shown last, when the source point and its country are in place.
        form.FormShow();
    }
};

TEST(RelativeNav, RadialIsFlownAsTrueCourseAndNamedByTheRadial) {
    struct Case {
        const char* radial;
        double trueCourse;
        const char* code;
        const char* name;
    };
    // Variation W5 is taken off the magnetic radial: 90 - 5 = 85, and 3 - 5 = -2, which wraps to
    // 358. Code and name keep the radial as typed, not the true course.
    const Case cases[] = {{"90", 85, "TEBR90D60", "TEBBY R90 D60"}, {"3", 358, "TEBR3D60", "TEBBY R3 D60"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radial);
        RelativeFixture f;
        ui::SetText(f.form.Radial, c.radial);
        ui::SetText(f.form.Distance, "60");
        f.form.BitBtn1Click();
        EXPECT_EQ(ui::Text(f.form.NewCode), c.code);
        EXPECT_EQ(ui::Text(f.form.NewName), c.name);
        EXPECT_EQ(ui::Text(f.form.NewVariation), "W5");
        EXPECT_EQ(ui::Text(f.form.NewCountry), "ES");
        double lat = 0, lon = 0;
        // The expected position comes from the separate formula above, so an error in the dialog's
        // own calculation is not repeated in the expectation.
        GreatCircle(f.form.SourcePoint.GetLatitude(), f.form.SourcePoint.GetLongitude(), c.trueCourse, 60, lat, lon);
        // The coordinate texts hold whole seconds, so the comparison allows one second of arc,
        // 1/3600 degree.
        EXPECT_NEAR(LatitudeTextToDegrees(ui::Text(f.form.NewLat)), lat, 1.0 / 3600);
        EXPECT_NEAR(LongitudeTextToDegrees(ui::Text(f.form.NewLon)), lon, 1.0 / 3600);
    }
}

TEST(RelativeNav, LongNamesAreCutAndSaveWithoutCreateStoresAtOnce) {
    RelativeFixture f("A very long navpoint name indeed");
    ui::SetText(f.form.Radial, "270");
    ui::SetText(f.form.Distance, "12");
    ui::SetText(f.form.NewElevation, "150");
    // Create is skipped on purpose: saving must first work out code, name and position from the
    // radial and distance.
    f.form.BitBtn2Click();
    EXPECT_EQ(f.form.result(), ui::mrOk);
    EXPECT_EQ(ui::Text(f.form.NewName).size(), 25u);
    // The source name alone is longer than 25 characters, so the cut also removes the "R270 D12"
    // ending. The code still tells the point apart from others around the same source.
    EXPECT_EQ(ui::Text(f.form.NewName), "A VERY LONG NAVPOINT NAME");
    EXPECT_EQ(ui::Text(f.form.NewCode), "TEBR270D12");
    ASSERT_TRUE(LocatePoint(*f.data.Nav, "TEBR270D12", "ES"));
    // An empty type is what the editor shows as "My Own".
    EXPECT_EQ(f.data.Nav->FieldByName("Type")->AsString(), "");
    EXPECT_EQ(f.data.Nav->FieldByName("Elevation")->AsString(), "150");
    EXPECT_EQ(f.data.Nav->FieldByName("Latitude")->AsString(), ui::Text(f.form.NewLat));
}

TEST(RelativeNav, BadNumbersAndDuplicatesStoreNothing) {
    RelativeFixture f;
    const int before = f.data.Nav->RecordCount();
    ui::SetText(f.form.Radial, "east");
    ui::SetText(f.form.Distance, "10");
    // The radial is no number, so saving throws, and it must do so without leaving a half-made row
    // pending.
    EXPECT_THROW(f.form.BitBtn2Click(), vcl::EConvertError);
    EXPECT_EQ(f.data.Nav->RecordCount(), before);
    EXPECT_EQ(f.data.Nav->State(), vcl::dsBrowse);

    // The point exists already: the failed post is cancelled, not left pending.
    ui::SetText(f.form.Radial, "90");
    f.form.BitBtn1Click();
    // Typed after Create, which filled in TEBR90D60. Together with the country ES this is the key
    // of a row the database already has.
    ui::SetText(f.form.NewCode, "TEB");
    EXPECT_ANY_THROW(f.form.BitBtn2Click());
    // Browse state shows that the refused row was given up; left pending, it could be posted by
    // the next move in the table.
    EXPECT_EQ(f.data.Nav->State(), vcl::dsBrowse);
    EXPECT_EQ(f.data.Nav->RecordCount(), before);
}

}  // namespace
