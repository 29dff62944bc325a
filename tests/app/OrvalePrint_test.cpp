// The main window's print commands, scripted: the special field written before each report,
// the report tables opened and closed in their fixed order, the template asked for once when
// none is chosen, the printer set-up's Cancel, and the weather printed after the plan.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "MainWindowFixture.h"


namespace {

namespace fs = std::filesystem;

// "open X" and "close X" of the report tables; a base listed before the window, so that it
// outlives the tables, which close last.
struct TTableEvents {
    // Filled by the handlers that TPrintFixture installs, in the order the tables fire them;
    // Events empties it before each command it runs.
    std::vector<std::string> events;
};

struct TPrintFixture : TTableEvents, apptest::TMainWindowFixture {
    TPrintFixture() : TMainWindowFixture({"FlightPlan.QR3", "Weather.QR3"}) {
        // The order of this list is not the expected order, which TableOrder holds; here it merely
        // names the tables that get a recorder.
        for (const char* name : {"Fuel", "Weights", "FlightPlan", "MainAlt", "WindCorr", "Miscellaneous",
                                 "SelAcftEnvelope", "XtraAlt", "Weather", "WeatherXAlt", "AtsTable"}) {
            TACRTable& table = main.Table(name);
            // The handlers copy `name`, a pointer to a string literal that outlives the loop, but
            // they keep `this`, so the fixture must stay where it was built.
            table.AfterOpen = [this, name](vcl::TDataSet*) { events.push_back(std::string("open ") + name); };
            table.AfterClose = [this, name](vcl::TDataSet*) { events.push_back(std::string("close ") + name); };
        }
    }

    // Sets path and flag together, as if the pilot had already picked the template, so no file
    // question comes up. With `weather` left empty its flag is untouched, and a command that
    // prints the weather still has to ask.
    void Chosen(const std::string& plan, const std::string& weather = "") {
        main.FlightPlanFormPath = folder.File(plan);
        main.FlightPlanFormChosen = true;
        if (!weather.empty()) {
            main.WeatherFormPath = folder.File(weather);
            main.WeatherFormChosen = true;
        }
    }

    // The setting lives in two places: the tick in the dialog's check box and the text in the
    // Properties table. Both are set here, so a test can switch the tick off while the text stays
    // stored.
    void SetSpecialField(bool use, const std::string& text) {
        properties.SpecialField->setChecked(use);
        TACRTable& settings = main.Table("Properties");
        settings.Open();
        settings.Edit();
        settings.FieldByName("SpecialFieldData")->SetAsString(text);
        settings.Post();
    }

    // Reads what the last command wrote. The text is copied before Close, because the field has a
    // current row only while the table is open.
    std::string StoredSpecialField() {
        TACRTable& misc = main.Table("Miscellaneous");
        misc.Open();
        const std::string text = misc.FieldByName("SpecialField")->AsString();
        misc.Close();
        return text;
    }

    // The report tables' events while `command` runs.
    std::vector<std::string> Events(const std::function<void()>& command) {
        // Drops what the window's construction or an earlier command recorded.
        events.clear();
        command();
        std::vector<std::string> report;
        // Miscellaneous, where the special field is written, is left out because TableOrder does
        // not name it.
        for (const std::string& e : events)
            if (e != "open Miscellaneous" && e != "close Miscellaneous") report.push_back(e);
        return report;
    }
};

// For example, ("open", false) gives eight lines from "open Fuel" to "open AtsTable"; with weather
// there are ten, the two weather tables standing between XtraAlt and AtsTable.
std::vector<std::string> TableOrder(const char* verb, bool weather) {
    std::vector<std::string> order;
    for (const char* name : {"Fuel", "Weights", "FlightPlan", "MainAlt", "WindCorr", "SelAcftEnvelope", "XtraAlt"})
        order.push_back(std::string(verb) + " " + name);
    if (weather)
        for (const char* name : {"Weather", "WeatherXAlt"}) order.push_back(std::string(verb) + " " + name);
    order.push_back(std::string(verb) + " AtsTable");
    return order;
}

TEST(PrintCommands, PreviewOpensTheReportTablesInOrderAndClosesThemSo) {
    for (const bool weather : {false, true}) {
        TPrintFixture f;
        f.Chosen("FlightPlan.QR3");
        // The button's enabled state alone differs between the two passes, so it is what decides
        // whether the weather tables take part.
        f.main.Command("WeatherBtn")->setEnabled(weather);
        std::vector<std::string> expected = TableOrder("open", weather);
        const std::vector<std::string> closing = TableOrder("close", weather);
        // All the closings follow all the openings, and in the same order, not reversed: Fuel is
        // opened first and closed first.
        expected.insert(expected.end(), closing.begin(), closing.end());
        EXPECT_EQ(f.Events([&] { f.main.PreviewBtnClick(); }), expected) << "weather " << weather;
        ASSERT_EQ(f.output.Previews.size(), 1u);
        EXPECT_EQ(f.output.Previews[0].Title, "FlightPlan.QR3");
    }
}

TEST(PrintCommands, TheSpecialFieldIsPrintedOnlyWhileTheSettingIsOn) {
    struct Case {
        bool use;
        std::string expected;
    };
    // The text is stored in both cases, so the empty result of the second can come only from the
    // tick being off.
    for (const Case& c : {Case{true, "Block 12"}, Case{false, ""}}) {
        TPrintFixture f;
        f.Chosen("FlightPlan.QR3");
        f.SetSpecialField(c.use, "Block 12");
        f.main.PreviewBtnClick();
        EXPECT_EQ(f.StoredSpecialField(), c.expected);
        ASSERT_EQ(f.output.Previews.size(), 1u);
        // Compared with `use`, the search demands the text in the first case and its absence in
        // the second.
        EXPECT_EQ(scripted::TRecordingReportOutput::Texts(f.output.Previews[0]).find("Block 12") != std::string::npos,
                  c.use);
    }
}

TEST(PrintCommands, TheFirstPreviewAsksForATemplateAndKeepsItForTheRunOnly) {
    TPrintFixture f;
    // A copy is a valid template under another name, so the title and the label show which file
    // was taken.
    fs::copy_file(f.folder.File("FlightPlan.QR3"), f.folder.File("Club Plan.QR3"));
    // One answer is scripted for the two previews below.
    f.services.Dialogs.ExpectOpen("Select Flight Plan Form", f.folder.File("Club Plan.QR3"));
    f.main.PreviewBtnClick();
    f.main.PreviewBtnClick();  // no second question
    ASSERT_EQ(f.output.Previews.size(), 2u);
    EXPECT_EQ(f.output.Previews[1].Title, "Club Plan.QR3");
    // The label drops the extension, which the preview's title above keeps.
    EXPECT_EQ(f.main.FormLabel->text().toStdString(), "Club Plan");
    const ui::FileDialogRequest& asked = f.services.Dialogs.FileRequests.at(0);
    EXPECT_EQ(asked.Filter, "Flight Plan Form|*.QR3");
    EXPECT_EQ(asked.DefaultExt, "QR3");
    EXPECT_TRUE(asked.FileMustExist);
    // Not stored: the settings still name the shipped template.
    TACRTable& settings = f.main.Table("Properties");
    settings.Open();
    EXPECT_EQ(settings.FieldByName("FPForm")->AsString(), "FlightPlan.QR3");
}

TEST(PrintCommands, CancellingTheFirstTemplateChoiceStopsTheCommand) {
    const std::vector<std::pair<const char*, std::function<void(TMainForm&)>>> commands = {
        {"Preview", [](TMainForm& m) { m.PreviewBtnClick(); }},
        {"Print", [](TMainForm& m) { m.PrintnowBtnClick(); }},
        {"Weather Preview", [](TMainForm& m) { m.WeatherBtnClick(); }}};
    for (const auto& [name, command] : commands) {
        TPrintFixture f;
        // An empty answer stands for Cancel. The weather command asks under the same title as the
        // other two.
        f.services.Dialogs.ExpectOpen("Select Flight Plan Form", std::nullopt);
        // No report table may have been opened, so the question has to come before the tables;
        // Events would not show a touched Miscellaneous.
        EXPECT_TRUE(f.Events([&] { command(f.main); }).empty()) << name;
        EXPECT_TRUE(f.output.Previews.empty() && f.output.Prints.empty()) << name;
    }
}

TEST(PrintCommands, CancelInThePrinterSetupPrintsNothingAndClosesTheTables) {
    TPrintFixture f;
    f.Chosen("FlightPlan.QR3", "Weather.QR3");
    // With the automatic weather print on, the empty list below also proves that Cancel stops the
    // weather, not just the plan.
    f.main.WeatherAutoPrint = true;
    f.services.Printers.ExpectSetup(std::nullopt);
    const std::vector<std::string> events = f.Events([&] { f.main.PrintnowBtnClick(); });
    EXPECT_TRUE(f.output.Prints.empty());
    // Guards the call of back(), which is undefined on an empty vector.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "close AtsTable");
}

TEST(PrintCommands, PrintPrintsThePlanThenWithAutoPrintTheWeatherAskingForItsTemplate) {
    TPrintFixture f;
    f.Chosen("FlightPlan.QR3");
    f.main.WeatherAutoPrint = true;
    // One set-up answer serves both prints: the plan and the weather below each carry printer 2.
    f.services.Printers.ExpectSetup(2);
    // Chosen left the weather template open, so the question comes during the command.
    f.services.Dialogs.ExpectOpen("Select Flight Plan Form", f.folder.File("Weather.QR3"));
    f.main.PrintnowBtnClick();
    EXPECT_EQ(f.output.Prints, (std::vector<scripted::TRecordingReportOutput::PrintCall>{{"FlightPlan.QR3", 2},
                                                                                       {"Weather.QR3", 2}}));
    EXPECT_TRUE(f.main.WeatherFormChosen);
}

TEST(PrintCommands, ATemplateOfAnotherKindIsRefusedAndTheTablesStillClose) {
    TPrintFixture f;
    {
        // The file exists but starts with the signature of a Delphi binary form. The temporary
        // stream is destroyed at the end of the statement, so the bytes are on disk before the
        // preview reads them.
        std::ofstream(f.folder.File("Old.QR3"), std::ios::binary) << "TPF0\x0bTQuickRep";
    }
    f.Chosen("Old.QR3");
    f.services.Messages.Expect("Error!", f.folder.File("Old.QR3") + "\nis not a report template of this program.");
    const std::vector<std::string> events = f.Events([&] { f.main.PreviewBtnClick(); });
    EXPECT_TRUE(f.output.Previews.empty());
    // That anything was recorded shows the tables were already open when the template was refused.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "close AtsTable");
}

}  // namespace
