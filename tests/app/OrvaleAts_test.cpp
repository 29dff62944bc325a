// The main window's ATS command, scripted: the form chosen by "FAA" in the template's path,
// the form shown again for the template picked inside it (or after Cancel there) with the
// open dialog set back, faxing on the fax printer through the window's report component,
// the command's rows; and each printed form left as a PDF page and a PNG of it.
#include <QAction>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "AtsForms.h"
#include "MainWindowFixture.h"
#include "ReportPainter.h"
#include "VODMainTable.h"

namespace {

namespace fs = std::filesystem;

struct TAtsFixture : apptest::TMainWindowFixture {
    TAtsFixture() : TMainWindowFixture({"ICAO.ATS", "FAA.ATS"}) {
        // The row a calculation and the user left, every required item given.
        TACRTable& ats = main.Table("AtsTable");
        ats.Open();
        ats.Insert();
        const std::pair<const char*, const char*> row[] = {
            {"AircraftID", "SEKPD"},     {"FlightRules", "V"},           {"TypeOfFlight", "G"},
            {"TypeOfAircraft", "P28A"},  {"WakeTurbulenceCat", "L"},     {"Equipment", "S"},
            {"DepartureAerodrome", "ESSA"}, {"Time", "1230"},           {"CruisingSpeed", "N0110"},
            {"Level", "F060"},           {"Route", "DCT TEB UN872 SVD DCT"}, {"DestinationAerodrome", "EKCH"},
            {"TotalEETHr", "01"},        {"TotalEETMin", "45"},          {"Alt1Aerodrome", "ESMS"},
            {"EnduranceHr", "04"},       {"EnduranceMin", "30"},         {"PersonsOnBoard", "2"},
            {"AircraftColorAndMarkings", "WHITE RED STRIPES"}, {"PIC", "A. PILOT"},
            {"PICAddress", "Main Street 1"}, {"FiledBy", "B. CONTACT"}, {"PhoneNr", "+46 8 123456"}};
        for (const auto& [field, value] : row) ats.FieldByName(field)->SetAsString(value);
        ats.Post();
        ats.Close();
    }

    // A scripted showing of the form `name` that runs `step` on it once shown.
    void ExpectForm(const std::string& name, std::function<void(TAtsFlightplanForm&)> step, int result) {
        services.Modal.Expect(
            name,
            [step](QDialog& dialog) {
                auto& form = dynamic_cast<TAtsFlightplanForm&>(dialog);
                form.FormShow();
                if (step) step(form);
            },
            result);
    }
};

int Shell(const std::string& command) { return std::system(command.c_str()); }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(AtsCommand, FaaInTheTemplatePathOpensTheFaaFormAndAnythingElseTheIcaoForm) {
    struct Case {
        std::string path;
        const char* form;
    };
    TAtsFixture f;
    const Case cases[] = {
        {f.folder.File("FAA.ATS"), "FAA_Flightplan"},
        {f.folder.File("faa.ATS"), "ICAO_Flightplan"},
        {"/home/pilot/FAA forms/club.ATS", "FAA_Flightplan"},
        {"/home/pilot/Faa/club.ATS", "ICAO_Flightplan"},
        {f.folder.File("ICAO.ATS"), "ICAO_Flightplan"},
        {"", "ICAO_Flightplan"},
    };
    for (const Case& c : cases) {
        f.main.AtsFormPath = c.path;
        f.ExpectForm(c.form, [](TAtsFlightplanForm& form) { form.CancelClick(); }, ui::mrCancel);
        f.main.ATCBtnClick();
        f.services.Modal.CheckDone();
        EXPECT_FALSE(f.main.AtsFormReopen);
    }
}

TEST(AtsCommand, ATemplatePickedInAFormOrCancelThereReopensTheFittingForm) {
    TAtsFixture f;
    f.main.AtsFormPath = f.folder.File("ICAO.ATS");
    // ICAO: pick the FAA template; FAA: cancel the dialog; FAA again: OK.
    f.ExpectForm("ICAO_Flightplan", [](TAtsFlightplanForm& form) { form.SelectATSForm1Click(); }, ui::mrCancel);
    f.services.Dialogs.ExpectOpen("Select ATS Form", f.folder.File("FAA.ATS"));
    f.ExpectForm("FAA_Flightplan", [](TAtsFlightplanForm& form) { form.SelectATSForm1Click(); }, ui::mrCancel);
    f.services.Dialogs.ExpectOpen("Select Flight Plan Form", std::nullopt);
    f.ExpectForm("FAA_Flightplan", [](TAtsFlightplanForm& form) { form.OkClick(); }, ui::mrOk);
    f.main.ATCBtnClick();
    f.services.Modal.CheckDone();
    EXPECT_EQ(f.main.AtsFormPath, f.folder.File("FAA.ATS"));
    EXPECT_EQ(f.properties.AtsFormPath, f.folder.File("FAA.ATS"));
    EXPECT_EQ(f.properties.AtsFormName->text().toStdString(), "FAA");
    EXPECT_FALSE(f.main.AtsFormReopen);
    EXPECT_EQ(f.main.OpenForm.Title, "Select Flight Plan Form");
    EXPECT_EQ(f.main.OpenForm.Filter, "Flight Plan Form|*.QR3");
    EXPECT_EQ(f.main.OpenForm.DefaultExt, "QR3");
    // The flight-plan template's choice asks as before.
    f.services.Dialogs.ExpectOpen("Select Flight Plan Form", std::nullopt);
    f.main.SelectForm1Click();
    EXPECT_EQ(f.services.Dialogs.FileRequests.back().Filter, "Flight Plan Form|*.QR3");
}

// Fax it from each form: the fax printer while printing, the window's printer after. The
// printed page is left as a PDF and a PNG for a person to look at.
TEST(AtsCommand, FaxItPrintsTheFormOnTheFaxPrinterAndLeavesItsPage) {
    for (const bool faa : {false, true}) {
        SCOPED_TRACE(faa ? "FAA" : "ICAO");
        TAtsFixture f;
        const std::string name = faa ? "FAA.ATS" : "ICAO.ATS";
        f.main.AtsFormPath = f.folder.File(name);
        f.main.FaxPrinterIndex = 2;
        f.ExpectForm(faa ? "FAA_Flightplan" : "ICAO_Flightplan", [](TAtsFlightplanForm& form) { form.FaxItClick(); },
                     ui::mrYes);
        if (!faa) f.services.Printers.ExpectSetup(2);
        f.main.ATCBtnClick();
        ASSERT_EQ(f.output.Prints.size(), 1u);
        EXPECT_EQ(f.output.Prints[0], (scripted::TRecordingReportOutput::PrintCall{name, 2}));
        EXPECT_EQ(f.main.ReportDesignerDialog1.PrinterIndex, -1);
        EXPECT_FALSE(f.main.ReportDesignerDialog1.UsePrinterSettings);
        // A later print of the flight plan goes where the set-up chose, not to the fax.
        EXPECT_TRUE(f.main.ReportDesignerDialog1.Tables.empty());

        const std::string base = std::string(TEST_BINARY_DIR) + "/ats-printed-" + (faa ? "FAA" : "ICAO");
        ASSERT_TRUE(ui::WriteReportPdf(f.output.Printed[0], base + ".pdf"));
        ASSERT_EQ(Shell("pdftotext -layout '" + base + ".pdf' '" + base + ".txt'"), 0)
            << "pdftotext (poppler-utils) missing?";
        const std::string text = ReadAll(base + ".txt");
        for (const char* value : {"SEKPD", "P28A", "ESSA", "EKCH", "WHITE RED STRIPES", "A. PILOT"})
            EXPECT_NE(text.find(value), std::string::npos) << value;
        ASSERT_EQ(Shell("pdftoppm -png -r 80 -f 1 -l 1 '" + base + ".pdf' '" + base + "'"), 0);
    }
}

TEST(AtsCommand, TheMenuItemAndToolButtonRunTheCommandOnceCalculated) {
    TAtsFixture f;
    const TMainForm::TCommandRow* item = nullptr;
    const TMainForm::TCommandRow* button = nullptr;
    for (const TMainForm::TCommandRow& row : TMainForm::CommandTable()) {
        if (std::string(row.Name) == "ATSdata1") item = &row;
        if (std::string(row.Name) == "ATCBtn") button = &row;
    }
    ASSERT_NE(item, nullptr);
    ASSERT_NE(button, nullptr);
    EXPECT_STREQ(item->Place, "&Flightplan");
    EXPECT_STREQ(item->Caption, "ATS Flightplan");
    EXPECT_STREQ(item->Shortcut, "Ctrl+Shift+F7");
    EXPECT_TRUE(item->Handler == &TMainForm::ATCBtnClick);
    EXPECT_STREQ(button->Place, "ToolBar");
    EXPECT_STREQ(button->Caption, "Edit ATS flightplan");
    EXPECT_TRUE(button->Handler == &TMainForm::ATCBtnClick);

    f.main.Calculated = false;
    f.main.UpdateCommandState();
    EXPECT_FALSE(f.main.Command("ATSdata1")->isEnabled());
    EXPECT_FALSE(f.main.Command("ATCBtn")->isEnabled());
    f.main.Calculated = true;
    f.main.UpdateCommandState();
    EXPECT_EQ(f.main.Command("ATSdata1")->shortcut(), QKeySequence("Ctrl+Shift+F7"));
    f.main.AtsFormPath = f.folder.File("FAA.ATS");
    for (const char* name : {"ATSdata1", "ATCBtn"}) {
        f.ExpectForm("FAA_Flightplan", [](TAtsFlightplanForm& form) { form.CancelClick(); }, ui::mrCancel);
        f.main.Command(name)->trigger();
        f.services.Modal.CheckDone();
    }
}

}  // namespace
