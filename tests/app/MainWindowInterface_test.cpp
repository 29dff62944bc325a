// The main window as the forms see it: every name reaches the window's own field, flag,
// component or settings control, and a name it does not have raises instead of answering
// with a default.
#include <QCheckBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <stdexcept>

#include "EventRules.h"
#include "MainWindow.h"
#include "MainWindowFixture.h"

namespace {

// Reaches the fixture's own main window through its interface. The base is built first, so `main`
// exists when the reference binds, and a test can write on one side and read on the other.
struct TInterfaceFixture : apptest::TMainWindowFixture {
    IMainWindow& window = main;
};

// Values set through the interface are read from the window's members and the other way round.
// Objects are compared by address, so an equal copy would not pass.
TEST(MainWindowInterface, NamesReachTheWindowsOwnMembers) {
    TInterfaceFixture f;
    EXPECT_EQ(&f.window.CurrentRouteState(), &f.main.RouteState);
    EXPECT_EQ(f.window.SelectedAircraft(), f.main.CurrentAircraft.get());

    f.window.SetFieldText("Route", "TEB #UN872 SVD");
    EXPECT_EQ(ui::Text(f.main.Route), "TEB #UN872 SVD");
    f.main.Alt2->setText("EKCH");
    EXPECT_EQ(f.window.FieldText("Alt2"), "EKCH");

    f.window.SetFlag("Calculated", true);
    f.window.SetFlag("Alternate2WeatherDone", false);
    EXPECT_TRUE(f.main.Calculated);
    EXPECT_FALSE(f.main.Alternate2WeatherDone);
    f.main.PlanChanged = true;
    EXPECT_TRUE(f.window.Flag("PlanChanged"));

    f.window.SetCaption("Storing fuel data...");
    EXPECT_EQ(f.main.windowTitle().toStdString(), "Storing fuel data...");
    EXPECT_EQ(f.window.Caption(), "Storing fuel data...");

    EXPECT_EQ(&f.window.Table("FlightPlan"), f.module->FlightPlan.get());
    EXPECT_EQ(&f.window.Table("AtsTable"), f.module->AtsTable.get());
    EXPECT_EQ(&f.window.Query("NavQuery"), f.module->NavQuery.get());

    // Settings are looked up in `f.properties`, which the base fixture hangs on
    // `main.PropertiesForm`.
    f.properties.HoldTime->setText("45");
    f.properties.RRonTripOnly->setChecked(true);
    f.properties.JetA1Density = 0.79;
    EXPECT_EQ(f.window.SettingText("HoldTime"), "45");
    EXPECT_TRUE(f.window.SettingChecked("RRonTripOnly"));
    EXPECT_DOUBLE_EQ(f.window.SettingNumber("JetA1Density"), 0.79);
}

TEST(MainWindowInterface, UnknownNamesRaiseNamingTheName) {
    TInterfaceFixture f;
    // Only `std::invalid_argument` is caught, so another exception type fails the test. A call
    // that does not throw gives "no exception", which matches none of the expected texts.
    const auto message = [](const auto& call) -> std::string {
        try {
            call();
        } catch (const std::invalid_argument& e) {
            return e.what();
        }
        return "no exception";
    };
    EXPECT_EQ(message([&] { f.window.FieldText("Rout"); }), "The main window has no field \"Rout\"");
    EXPECT_EQ(message([&] { f.window.SetFlag("Calculate", true); }), "The main window has no flag \"Calculate\"");
    // Differs from the real "FlightPlan" only in one capital, so the lookup must respect case.
    EXPECT_EQ(message([&] { f.window.Table("Flightplan"); }), "The main window has no table \"Flightplan\"");
    EXPECT_EQ(message([&] { f.window.Query("Nav"); }), "The main window has no query \"Nav\"");
    // A check box asked for as text, and below a text field asked for as a check box: each getter
    // must refuse a name that exists only as another kind of control.
    EXPECT_EQ(message([&] { f.window.SettingText("RRonTripOnly"); }), "The main window has no setting \"RRonTripOnly\"");
    EXPECT_EQ(message([&] { f.window.SettingChecked("HoldTime"); }), "The main window has no setting \"HoldTime\"");
    EXPECT_EQ(message([&] { f.window.SettingNumber("Density"); }), "The main window has no setting \"Density\"");
    // Without a properties window even the valid name "HoldTime" must raise the same message
    // instead of following a null pointer.
    f.main.PropertiesForm = nullptr;
    EXPECT_EQ(message([&] { f.window.SettingText("HoldTime"); }), "The main window has no setting \"HoldTime\"");
}

}  // namespace
