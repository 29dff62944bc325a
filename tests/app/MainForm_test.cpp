// The main window: its creation, its resize rule, which commands it enables under which
// state, and its caption.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "AppWindow.h"
#include "EventRules.h"
#include "Orvale.h"
#include "ScriptedServices.h"

namespace {

TEST(MainForm, CreationSetsUpTheRunsState) {
    apptest::TDatabaseFolder folder;
    scripted::TScriptedServices services(folder.Folder());
    // FormCreate changes the current directory of the whole process, so the old one is kept and
    // set again at the end for the tests that follow.
    const QString before = QDir::currentPath();
    TMainForm form;
    // These checks come before FormCreate: the constructor alone registers the form as the main
    // window and fills the two fields with 0.
    EXPECT_EQ(MainForm, &form);
    EXPECT_EQ(ApplicationMainWindow(), &form);
    EXPECT_EQ(ui::Text(form.Load), "0");
    EXPECT_EQ(ui::Text(form.WV), "0");
    form.FormCreate();
    // Qt gives the path without a trailing slash while the folder's name ends with one, hence the
    // added character.
    EXPECT_EQ(QDir::currentPath().toStdString() + "/", folder.Folder());
    EXPECT_EQ(form.HelpFile, folder.Folder() + "Or84.hlp");
    EXPECT_EQ(form.RouteState.LastRoutePointIndex, -1);
    EXPECT_TRUE(form.RouteState.Navpoints.empty());
    // The weather flags start as done, so a new form is not waiting for any report.
    EXPECT_TRUE(form.DepartureWeatherDone && form.DestinationWeatherDone && form.Alternate1WeatherDone &&
                form.Alternate2WeatherDone && form.ExtraAltWeatherDone);
    EXPECT_EQ(form.Route->toolTipDuration(), 6000);
    ASSERT_NE(form.CurrentAircraft, nullptr);
    // The aircraft's questions reach the message service.
    ASSERT_NE(form.CurrentAircraft->Dialogs, nullptr);
    // The scripted service is told beforehand which question will come and how to answer it. The
    // question then goes in through the aircraft's own dialog interface, which shows that title,
    // text and answer are carried across between the two sets of types.
    services.Messages.Expect("Ooops!", "C172 already exist!\nOverwrite?", ui::MessageAnswer::No);
    const DialogAnswer answer = form.CurrentAircraft->Dialogs->Ask(
        {"Ooops!", "C172 already exist!\nOverwrite?", DialogButtons::YesNo, DialogAnswer::No});
    EXPECT_EQ(answer, DialogAnswer::No);
    QDir::setCurrent(before);
}

TEST(MainForm, RouteFieldFollowsTheWindowsWidth) {
    scripted::TScriptedServices services;
    TMainForm form;
    form.FormCreate();
    for (int width : {538, 700, 900}) {
        form.resize(width, 425);
        // Qt holds back the resize event of a window that is not shown, so the handler is called
        // directly.
        form.FormResize();
        // The field leaves a fixed 66 pixels of the window's width: 538 gives 472 and 900 gives
        // 834.
        EXPECT_EQ(form.Route->width(), width - 66);
    }
}

// The flags, the commands they decide, and one row per state that tells them apart.
struct StateCase {
    const char* what;
    // The rows fill these flags by position, so a new flag has to be added at the same place in
    // every row.
    bool from, to, aircraft, calculated, cleanedUp, planChanged, windsSet, autoPrint, dontFetch, weatherDone;
    // Names only the commands that must be enabled; every other name in the test's full list must
    // be disabled.
    std::vector<const char*> enabled;
};

TEST(MainForm, UpdateCommandStateEnablesByTheFlags) {
    // Save1 and SaveFlightPlanBtn are absent because they can keep an earlier state, which the
    // next test covers.
    const std::vector<const char*> all = {"LoadAcftBtn", "SetasDefault1", "ATCBtn", "PreviewBtn", "WeatherBtn",
                                          "WeatherPreview1", "PrintnowBtn", "Print1", "CleanUpBtn", "MultiWind",
                                          "Saveas1", "CalculateBtn", "Calculate1"};
    // Neighbouring rows differ in few flags, so a failure points to its rule. Calculating turns
    // the Calculate commands off and the output commands on. With automatic printing and
    // unfinished weather, both printing and the weather preview are held back; if fetching is also
    // off, printing comes back but the preview stays disabled.
    const StateCase cases[] = {
        {"nothing given", false, false, false, false, false, false, false, false, false, true, {}},
        {"route only", true, true, false, false, false, false, false, false, false, true, {"MultiWind", "Saveas1"}},
        {"route and aircraft", true, true, true, false, false, false, false, false, false, true,
         {"LoadAcftBtn", "SetasDefault1", "MultiWind", "Saveas1", "CalculateBtn", "Calculate1"}},
        {"calculated", true, true, true, true, false, false, false, false, false, true,
         {"LoadAcftBtn", "SetasDefault1", "ATCBtn", "PreviewBtn", "WeatherBtn", "WeatherPreview1", "PrintnowBtn",
          "Print1", "CleanUpBtn", "MultiWind", "Saveas1"}},
        {"cleaned up", true, true, true, true, true, false, false, false, false, true,
         {"LoadAcftBtn", "SetasDefault1", "ATCBtn", "PreviewBtn", "WeatherBtn", "WeatherPreview1", "PrintnowBtn",
          "Print1", "MultiWind", "Saveas1"}},
        {"auto print waits for the weather", true, true, true, true, false, false, false, true, false, false,
         {"LoadAcftBtn", "SetasDefault1", "ATCBtn", "PreviewBtn", "CleanUpBtn", "MultiWind", "Saveas1"}},
        {"no fetching: print without weather", true, true, true, true, false, false, false, true, true, false,
         {"LoadAcftBtn", "SetasDefault1", "ATCBtn", "PreviewBtn", "PrintnowBtn", "Print1", "CleanUpBtn", "MultiWind",
          "Saveas1"}},
        {"no fetching: no weather preview", true, true, true, true, false, false, false, false, true, true,
         {"LoadAcftBtn", "SetasDefault1", "ATCBtn", "PreviewBtn", "PrintnowBtn", "Print1", "CleanUpBtn", "MultiWind",
          "Saveas1"}},
        {"To missing", true, false, true, false, false, false, false, false, false, true,
         {"LoadAcftBtn", "SetasDefault1"}},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets new services and a new form, so no command keeps its state from the row
        // before. The services are declared first and so outlive the form.
        scripted::TScriptedServices services;
        TMainForm form;
        form.FormCreate();
        ui::SetText(form.From, c.from ? "ESSA" : "");
        ui::SetText(form.To, c.to ? "ESGG" : "");
        form.AircraftSelected = c.aircraft;
        form.Calculated = c.calculated;
        form.RouteState.NavLogCleanedUp = c.cleanedUp;
        form.PlanChanged = c.planChanged;
        form.RouteState.PointWindsSet = c.windsSet;
        form.WeatherAutoPrint = c.autoPrint;
        form.WeatherDontFetch = c.dontFetch;
        form.DepartureWeatherDone = form.DestinationWeatherDone = form.Alternate1WeatherDone =
            form.Alternate2WeatherDone = c.weatherDone;
        form.ExtraAltWeatherDone = false;  // the extra alternates never hold the weather commands back
        form.UpdateCommandState();
        // RouteGiven is not set by the test: UpdateCommandState derives it from the two text
        // fields, and one filled field is not enough.
        EXPECT_EQ(form.RouteGiven, c.from && c.to);
        for (const char* name : all) {
            // The names are compared as strings because comparing the char pointers would compare
            // addresses.
            const bool expected = std::find_if(c.enabled.begin(), c.enabled.end(), [&](const char* e) {
                                      return std::string(e) == name;
                                  }) != c.enabled.end();
            EXPECT_EQ(form.Command(name)->isEnabled(), expected) << name;
        }
    }
}

TEST(MainForm, SaveRefreshesOnlyWhileFromAndToHoldText) {
    scripted::TScriptedServices services;
    TMainForm form;
    form.FormCreate();
    ui::SetText(form.From, "ESSA");
    ui::SetText(form.To, "ESGG");
    // The route is complete here, so the unchanged plan alone is what disables Save.
    form.PlanChanged = false;  // just saved
    form.UpdateCommandState();
    EXPECT_FALSE(form.Command("Save1")->isEnabled());
    // From cleared: the plan changed, but Save is left as it was.
    ui::SetText(form.From, "");
    form.PlanChanged = true;
    form.UpdateCommandState();
    // Save stays disabled although PlanChanged is now true, because its state is not refreshed
    // while From is empty. Saveas1 behaves differently and goes off as soon as the route is
    // incomplete.
    EXPECT_FALSE(form.Command("SaveFlightPlanBtn")->isEnabled());
    EXPECT_FALSE(form.Command("CalculateBtn")->isEnabled());
    EXPECT_FALSE(form.Command("Saveas1")->isEnabled());
    // PlanChanged is still true from the step before, so filling the field again is enough to
    // enable both Save commands.
    ui::SetText(form.From, "ESSB");
    form.UpdateCommandState();
    EXPECT_TRUE(form.Command("SaveFlightPlanBtn")->isEnabled());
    EXPECT_TRUE(form.Command("Save1")->isEnabled());
}

TEST(MainForm, WindsCheckBoxShowsWithRouteAndWinds) {
    scripted::TScriptedServices services;
    TMainForm form;
    form.FormCreate();
    // isVisible is false for every child of a hidden window, so without this the last two checks
    // could not succeed.
    form.show();
    ui::SetText(form.From, "ESSA");
    ui::SetText(form.To, "ESGG");
    form.UpdateCommandState();
    EXPECT_FALSE(form.UseWind->isVisible());
    // The route is already complete, so the winds flag is the only thing that changes between the
    // two checks.
    form.RouteState.PointWindsSet = true;
    form.UpdateCommandState();
    EXPECT_TRUE(form.UseWind->isVisible());
    EXPECT_TRUE(form.UseWindText->isVisible());
}

TEST(MainForm, CaptionShowsThePlanItsChangeAndTheCalculation) {
    scripted::TScriptedServices services;
    TMainForm form;
    form.FormCreate();
    int cleared = 0;
    // Replaces the form's callback with a counter, so the test needs no fuel or weight form.
    form.ClearResultForms = [&] { ++cleared; };
    struct Case {
        const char* plan;
        bool changed, calculating;
        const char* caption;
    };
    // The plan's name follows the program's name, and a star marks a change. A name that itself
    // contains a dash is kept whole. While calculating, the message replaces the entire caption,
    // including the name and the star.
    const Case cases[] = {{"", false, false, "ORVALE 4.1 for Windows - "},
                          {"Sweden tour", true, false, "ORVALE 4.1 for Windows - Sweden tour*"},
                          {"Tour - reversed", false, false, "ORVALE 4.1 for Windows - Tour - reversed"},
                          {"Sweden tour", true, true, "Calculating........"}};
    for (const Case& c : cases) {
        form.PlanName = c.plan;
        form.PlanChanged = c.changed;
        form.Calculating = c.calculating;
        form.UpdateCommandState();
        EXPECT_EQ(form.windowTitle().toStdString(), c.caption);
    }
    // Calculated is still false in all four rounds, so each call of UpdateCommandState clears
    // once.
    EXPECT_EQ(cleared, 4) << "stale results clear the fuel and weight forms";
    form.Calculated = true;
    form.UpdateCommandState();
    // With valid results the callback is not called again, so the count stays at four.
    EXPECT_EQ(cleared, 4);
    form.show();
    apptest::SavePicture(form, "MainForm");
}

}  // namespace
