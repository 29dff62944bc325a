// The ICAO and FAA flight-plan forms on a copy of the region's user database: captions,
// hints and the controls each form has, the date of flight by the setting, the ICAO form's
// place on the screen, the completeness warning, the remarks flag, preview, fax and the
// choice of another template, each scripted through the ui services fakes.
#include <QLabel>
#include <QLineEdit>
#include <QValidator>
#include <QScreen>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "AtsForms.h"
#include "Cp1252Text.h"
#include "DBControls.h"
#include "EventRules.h"
#include "FakeMainWindow.h"
#include "RecordingReportOutput.h"
#include "RegionDatabases.h"
#include "ReportPainter.h"
#include "ScriptedServices.h"
#include "VODMainTable.h"

namespace {

namespace fs = std::filesystem;

// Every text field of the row filled, so that the warning lists nothing.
const std::pair<const char*, const char*> kFilledRow[] = {
    {"AircraftID", "SEKPD"},      {"FlightRules", "V"},          {"TypeOfFlight", "G"},
    {"Number", "1"},              {"TypeOfAircraft", "P28A"},    {"WakeTurbulenceCat", "L"},
    {"Equipment", "S"},           {"DepartureAerodrome", "ESSA"}, {"Time", "1230"},
    {"CruisingSpeed", "N0110"},   {"Level", "F060"},             {"Route", "DCT TEB UN872 SVD DCT"},
    {"DestinationAerodrome", "EKCH"}, {"TotalEETHr", "01"},      {"TotalEETMin", "45"},
    {"Alt1Aerodrome", "ESMS"},    {"Alt2Aerodrome", "EKRN"},     {"EnduranceHr", "04"},
    {"EnduranceMin", "30"},       {"PersonsOnBoard", "2"},       {"AircraftColorAndMarkings", "WHITE RED STRIPES"},
    {"PIC", "A. PILOT"},          {"PICAddress", "Main Street 1"}, {"FiledBy", "A. PILOT"},
    {"PhoneNr", "+46 8 123456"},  {"DinghiesColour", "ESSB"},    {"DateOfFlight", "2026-12-18"},
};

// Every test gets its own copy of the user database with one filled flight-plan row, the fakes for
// messages, dialogs, printers and report output, and a main window bound to those tables. The
// folder is declared first because the services and the database are built from it, and members
// are destroyed in reverse order, so it also goes last.
struct TAtsFixture {
    regiontest::TDatabaseFolder folder;
    scripted::TScriptedServices services{folder.Folder()};
    scripted::TRecordingReportOutput output;
    regiontest::TRegionDatabase user{folder, "orvale.adb", "ATSFORMSORVALE"};
    TACRTable& ats = user.Table("Ats");
    TACRTable& properties = user.Table("Properties");
    fake::TMainWindow main;

    TAtsFixture() {
        main.Tables["AtsTable"] = &ats;
        main.Tables["Properties"] = &properties;
        // The flag starts set so that a test can see the form clear it on showing.
        main.Flags["AtsFormReopen"] = true;
        // These dialog texts differ from those the forms ask with, which lets a test see both the
        // change and the return to them.
        main.OpenForm.Title = "Select Flight Plan Form";
        main.OpenForm.Filter = "Flight Plan Form|*.QR3";
        main.OpenForm.DefaultExt = "QR3";
        for (const char* name : {"ICAO.ATS", "FAA.ATS"})
            fs::copy_file(std::string(TEST_SOURCE_DIR) + "/../../app/templates/" + name, folder.File(name));
        ats.Open();
        ats.Insert();
        for (const auto& [field, value] : kFilledRow) ats.FieldByName(field)->SetAsString(value);
        // The remarks text is not among the filled fields, so the row starts without remarks and
        // with the flag off.
        ats.FieldByName("Remarks")->SetAsBoolean(false);
        ats.Post();
        // The table is left closed, because opening it is the form's own task and the tests check
        // that it does so.
        ats.Close();
    }

    void SetSpecialAts(bool on) {
        properties.Open();
        properties.Edit();
        properties.FieldByName("Special-ATS")->SetAsBoolean(on);
        properties.Post();
    }

    // Changes the single row behind the form's back. An empty value clears the field instead of
    // storing an empty text. The table stays open afterwards, whether or not it was open before.
    void SetField(const char* field, const std::string& value) {
        if (!ats.Active()) ats.Open();
        ats.Edit();
        if (value.empty()) ats.FieldByName(field)->Clear();
        else ats.FieldByName(field)->SetAsString(value);
        ats.Post();
    }

    // Reads a field back from the table, opening it again if the form has closed it, as OK and
    // Cancel do. It leaves the table open, so a check that the row is closed has to come before
    // this call.
    std::string Stored(const char* field) {
        if (!ats.Active()) ats.Open();
        ats.First();
        return ats.FieldByName(field)->AsString();
    }
};

// Both forms are handed out through their common base, so one test body can run for either. They
// have no parent widget; the returned pointer alone owns them.
std::unique_ptr<TAtsFlightplanForm> MakeForm(TAtsFixture& f, bool faa) {
    if (faa) return std::make_unique<TFAA_Flightplan>(nullptr, f.main);
    return std::make_unique<TICAO_Flightplan>(nullptr, f.main);
}

// The lines argument must end each item with a line feed. The text after it starts with another
// one, which makes the blank line: "PIC\n" is followed by an empty line and then the closing
// sentence.
std::string IncompleteText(bool faa, const std::string& lines) {
    return std::string(faa ? "The FAA-Flight plan information is not complete!\n"
                           : "The ATS-Flightplan information is not complete!\n") +
           "The following required information is missing:\n\n" + lines +
           "\nThese fields must be filled in before you file your flightplan.";
}

std::string Hint(const QWidget* control) { return ui::FromQString(control->toolTip()); }

// Searches at any depth below the form and wants the whole caption to match. A hidden label counts
// as well.
bool HasLabel(const QWidget& form, const std::string& caption) {
    for (const QLabel* label : form.findChildren<QLabel*>())
        if (ui::FromQString(label->text()) == caption) return true;
    return false;
}

// The full height is 726. A lower screen gives its own height and top 0, as with 600. Otherwise
// the top is half of what is left, in whole numbers: 1080 - 726 = 354 gives 177, 1081 gives 177 as
// well, and 727 still gives 0.
TEST(AtsForms, TheIcaoFormStandsCentredOrTakesALowScreenWhole) {
    struct Case {
        int screen, top, height;
    };
    const Case cases[] = {{600, 0, 600}, {726, 0, 726}, {727, 0, 726}, {728, 1, 726}, {1080, 177, 726}, {1081, 177, 726}};
    for (const Case& c : cases) {
        const TAtsFormPlacement placement = IcaoFormPlacement(c.screen);
        EXPECT_EQ(placement.Top, c.top) << c.screen;
        EXPECT_EQ(placement.Height, c.height) << c.screen;
    }
}

// Both forms stand on the same row at once. Apart from the last check nothing is shown, so
// captions, hints and validators must be in place as soon as a form is constructed.
TEST(AtsForms, CaptionsHintsAndTheControlsEachFormHas) {
    TAtsFixture f;
    auto icao = MakeForm(f, false);
    auto faa = MakeForm(f, true);
    EXPECT_EQ(ui::FromQString(icao->windowTitle()), "ATS Flightplan");
    EXPECT_EQ(ui::FromQString(faa->windowTitle()), "FAA Flightplan");
    EXPECT_EQ(ui::FromQString(icao->FaxIt->text()), "Fax it!");
    EXPECT_TRUE(icao->FaxIt->isDefault());
    EXPECT_EQ(ui::FromQString(icao->Preview->text()), "Preview!");

    struct HintCase {
        const QWidget* control;
        const char* hint;
    };
    const HintCase hints[] = {
        {icao->EditAircraftID, "Aircraft Registration - N865388, SE-XYZ, G-BSRV..."},
        {icao->EditFlightRules, "I = IFR, V = VFR, Y = first IFR, Z = first VFR"},
        {icao->EditTypeOfAircraft, "D228, PA28, C172...."},
        {icao->EditLevel, "F = FL, S = Meter standard, A = Altitude in feet, M = Altitude in meters / 10"},
        {icao->FiledBy, "Name of the persion who filed this Flight Plan"},
        {faa->EditFlightRules, "I = IFR, V = VFR"},
        {faa->EditTypeOfAircraft, "Aircraft Type: PA28, DO28, C172..."},
        {faa->EditLevel, "Enter altitude in feet"},
        {faa->Other, "Phone Number to a FSS to close your flight plan"},
        {faa->Phone, "Pilots Phone Number"},
        {faa->EditDinghiesColour, "Airport whwre the aircraft has it's home base."},
    };
    for (const HintCase& c : hints) EXPECT_EQ(Hint(c.control), c.hint) << c.control->objectName().toStdString();

    // The FAA form has none of the ICAO form's supplementary items but the pilot's address.
    EXPECT_EQ(faa->EditTypeOfFlight, nullptr);
    // A control that a form lacks is a null pointer in the common base, not a hidden widget, so
    // code shared by both forms has to test for null before using one of these.
    EXPECT_EQ(faa->EditNumber, nullptr);
    EXPECT_EQ(faa->EditWakeTurbulenceCat, nullptr);
    EXPECT_EQ(faa->Emergency, nullptr);
    EXPECT_EQ(faa->Dinghies, nullptr);
    EXPECT_EQ(faa->DBEdit1, nullptr);
    EXPECT_EQ(faa->EditDinghiesNumber, nullptr);
    ASSERT_NE(faa->EditPICAddress, nullptr);
    // The pilot's address works the other way round: the FAA form alone has an edit for it.
    EXPECT_EQ(icao->EditPICAddress, nullptr);
    for (const char* caption : {"Aircraft", "Type", "Departure Airport", "TAS", "Cruice Altitude",
                                "Destination Airport", "FSS # To Close VFR Flight Plan", "Fuel On Board", "# On Board",
                                "Pilot Name", "Destination Contact", "Pilot Phone Nr.", "ID", "Home Base", "Pilot Adress"})
        EXPECT_TRUE(HasLabel(*faa, caption)) << caption;
    for (const char* caption : {"Aircraft ID", "Wake Turbulence Category", "Altn Aerodrome", "2nd Altn Aerodrome",
                                "Other Information", "Endurance", "Persons On Board", "Aircraft Color And Markings",
                                "Remarks", "PIC", "Filed By", "Phone Nr."})
        EXPECT_TRUE(HasLabel(*icao, caption)) << caption;
    // The edits upper-case what is typed unless the item takes mixed case.
    struct CaseCase {
        QLineEdit* edit;
        const char* typed;
    };
    // The text is what each edit must make of lower-case typing: SE-Q means the edit turns letters
    // into capitals, se-q means it leaves them alone.
    const CaseCase typing[] = {{icao->EditAircraftID, "SE-Q"}, {icao->EditEquipment, "SDFG"},
                               {icao->EditLevel, "F065"},      {icao->EditNumber, "se-q"},
                               {icao->EditTime, "se-q"},       {icao->EditPersonsOnBoard, "se-q"},
                               {icao->Phone, "se-q"},          {icao->DBEdit1, "se-q"},
                               {faa->EditAircraftID, "SE-Q"},  {faa->EditDinghiesColour, "SE-Q"}};
    for (const CaseCase& c : typing) {
        // The expected text is lowered first, then handed to the validator, which changes it in
        // place. An edit that takes mixed case must return it untouched.
        QString text = QString::fromLatin1(c.typed).toLower();
        int position = static_cast<int>(text.size());
        // Edits that keep the case must have a validator too. The check stops the test here, since
        // the next line would otherwise go through a null pointer.
        ASSERT_NE(c.edit->validator(), nullptr) << c.edit->objectName().toStdString();
        c.edit->validator()->validate(text, position);
        EXPECT_EQ(text.toStdString(), c.typed) << c.edit->objectName().toStdString();
    }
    EXPECT_EQ(icao->EditPIC->maxLength(), 50);

    // The row shows in the controls once the form is shown.
    icao->FormShow();
    EXPECT_EQ(ui::Text(icao->EditAircraftID), "SEKPD");
    EXPECT_EQ(ui::Text(icao->Route), "DCT TEB UN872 SVD DCT");
}

// The setting for special flight plans decides whether the date of flight, its labels and its
// frame appear on the ICAO form. Both values run on a fresh database, with the setting stored
// before the form is made.
TEST(AtsForms, ShowingOpensTheRowClearsTheReopenFlagAndFollowsSpecialAts) {
    for (const bool special : {false, true}) {
        SCOPED_TRACE(special);
        TAtsFixture f;
        f.SetSpecialAts(special);
        auto icao = MakeForm(f, false);
        icao->FormShow();
        EXPECT_TRUE(f.ats.Active());
        EXPECT_FALSE(f.main.Flags.at("AtsFormReopen"));
        // isHidden reports the state of the control itself, while isVisible would also depend on
        // its form being on the screen. The casts give the list one element type, as the controls
        // are of different classes.
        for (const QWidget* w : {static_cast<const QWidget*>(icao->DBEdit1), static_cast<const QWidget*>(icao->SpecialLabel),
                                 static_cast<const QWidget*>(icao->DateOfFlightLabel),
                                 static_cast<const QWidget*>(icao->SpecialBevel)})
            EXPECT_EQ(!w->isHidden(), special) << w->objectName().toStdString();
        // A search backwards from position 0 can only match at the start, so this checks how the
        // hint begins and leaves the rest of its text open.
        EXPECT_EQ(Hint(icao->Route).rfind("Remember!\nRemember! Even if ORVALE 4.1 contains an airway database", 0), 0u);
        EXPECT_EQ(Hint(icao->EditEquipment), "");
        // The expected place is worked out from the screen the test really runs on, so it holds
        // for any screen height; the rule itself is checked with fixed heights above.
        const TAtsFormPlacement placement = IcaoFormPlacement(icao->screen()->geometry().height());
        EXPECT_EQ(icao->height(), placement.Height);
        EXPECT_EQ(icao->y(), placement.Top);
    }
    TAtsFixture f;
    auto faa = MakeForm(f, true);
    faa->FormShow();
    EXPECT_EQ(Hint(faa->EditEquipment).rfind("A. - DME - XPNDR - ALT.ENCODE\nB. - DME - XPNDR\n", 0), 0u);
    EXPECT_EQ(Hint(faa->Route).rfind("Remember!\n", 0), 0u);
}

// Each required item left empty in turn names its line in the warning; OK goes on, saves
// the row and closes the form all the same.
TEST(AtsForms, TheWarningNamesEachEmptyRequiredItemAndTheCommandGoesOn) {
    struct Case {
        bool faa;
        const char* field;
        const char* line;
    };
    // The two forms word some fields differently: PersonsOnBoard is "Persons On Board" on one and
    // "# On Board" on the other, and PIC becomes "Pilot Name". The type of flight and the wake
    // category are listed for the ICAO form only, the phone number and the pilot's address for the
    // FAA form only.
    const Case cases[] = {
        {false, "AircraftID", "Aircraft ID\n"},
        {false, "FlightRules", "Flight Rules\n"},
        {false, "TypeOfFlight", "Type Of Flight\n"},
        {false, "TypeOfAircraft", "Type of Aircraft\n"},
        {false, "WakeTurbulenceCat", "Wake Turbulence Category\n"},
        {false, "Equipment", "Equipment\n"},
        {false, "Time", "Time\n"},
        {false, "PersonsOnBoard", "Persons On Board\n"},
        {false, "AircraftColorAndMarkings", "Aircraft Color And Markings\n"},
        {false, "PIC", "PIC\n"},
        {false, "FiledBy", "Filed By\n"},
        {true, "AircraftID", "Aircraft ID\n"},
        {true, "FlightRules", "Flight Rules\n"},
        {true, "TypeOfAircraft", "Type of Aircraft\n"},
        {true, "Equipment", "Equipment\n"},
        {true, "Time", "Time\n"},
        {true, "PersonsOnBoard", "# On Board\n"},
        {true, "AircraftColorAndMarkings", "Aircraft Color And Markings\n"},
        {true, "PIC", "Pilot Name\n"},
        {true, "PhoneNr", "Pilot Phone Nr.\n"},
        {true, "PICAddress", "Pilot Address\n"},
        {true, "FiledBy", "Destination Contact\n"},
    };
    // One fixture serves all the cases. Each case therefore has to put its field back at the end,
    // or the next warning would name two items.
    TAtsFixture f;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.faa ? "FAA " : "ICAO ") + c.field);
        const std::string kept = f.Stored(c.field);
        f.SetField(c.field, "");
        auto form = MakeForm(f, c.faa);
        form->FormShow();
        // The remarks are changed along with the missing item, so that finding NIL in the table
        // afterwards proves the row was posted in spite of the warning.
        f.ats.Edit();
        ui::SetText(form->EditRemarksText, "NIL");
        // The message has to be scripted before the click, because the box is answered while
        // OkClick runs; CheckDone then shows that it really came up.
        f.services.Messages.Expect("Ooops!", IncompleteText(c.faa, c.line));
        form->OkClick();
        f.services.Messages.CheckDone();
        EXPECT_FALSE(f.ats.Active());
        EXPECT_EQ(form->result(), ui::mrOk);
        EXPECT_EQ(f.Stored("RemarksText"), "NIL");
        f.SetField(c.field, kept);
    }
    // Several missing items, in the warning's order; none missing, no warning.
    f.SetField("PIC", "");
    // The pilot is cleared before the aircraft, yet the warning must list the aircraft first: the
    // order is that of the form's checks, not that of the edits.
    f.SetField("AircraftID", "");
    auto form = MakeForm(f, false);
    form->FormShow();
    f.services.Messages.Expect("Ooops!", IncompleteText(false, "Aircraft ID\nPIC\n"));
    form->CheckComplete();
    f.services.Messages.CheckDone();
    f.SetField("PIC", "A. PILOT");
    f.SetField("AircraftID", "SEKPD");
    form->CheckComplete();
}

// The flag is not something the user sets; saving derives it from the remarks text, on both forms.
TEST(AtsForms, RemarksFollowsWhetherTheRemarksHoldText) {
    struct Case {
        const char* text;
        bool remarks;
    };
    for (const bool faa : {false, true})
        for (const Case& c : {Case{"", false}, Case{"RMK/CHARTER", true}}) {
            SCOPED_TRACE(std::string(faa ? "FAA " : "ICAO ") + c.text);
            TAtsFixture f;
            f.ats.Open();
            f.ats.Edit();
            // Flag and text both start as the opposite of what is expected. For the empty case the
            // row begins with the flag on and OLD as text, so a save that left either one alone
            // would be noticed.
            f.ats.FieldByName("Remarks")->SetAsBoolean(!c.remarks);
            f.ats.FieldByName("RemarksText")->SetAsString(c.remarks ? "" : "OLD");
            f.ats.Post();
            auto form = MakeForm(f, faa);
            form->FormShow();
            f.ats.Edit();
            ui::SetText(form->EditRemarksText, c.text);
            form->OkClick();
            // OkClick has closed the table, so it must be opened again before the stored values
            // can be read.
            f.ats.Open();
            EXPECT_EQ(f.ats.FieldByName("Remarks")->AsBoolean(), c.remarks);
            EXPECT_EQ(f.ats.FieldByName("RemarksText")->AsString(), c.text);
        }
}

// Cancel, Escape and the close box alike.
TEST(AtsForms, CancelDropsTheEditAndClosesTheRow) {
    for (const bool escape : {false, true}) {
        TAtsFixture f;
        auto form = MakeForm(f, false);
        form->FormShow();
        f.ats.Edit();
        ui::SetText(form->EditRemarksText, "NOT KEPT");
        // Qt calls reject when Escape is pressed in a dialog, so calling it directly stands for
        // the key without sending an event.
        if (escape) form->reject();
        else form->Cancel->click();
        EXPECT_FALSE(f.ats.Active()) << escape;
        EXPECT_EQ(form->result(), ui::mrCancel);
        // The fixture never fills the remarks, so an empty text here means that the typed one was
        // dropped.
        EXPECT_EQ(f.Stored("RemarksText"), "");
    }
}

TEST(AtsForms, HelpShowsTheFormsTopic) {
    TAtsFixture f;
    // The temporary form lives until the end of the full expression, so the click is finished
    // before the form is destroyed. Both forms lead to the same topic.
    for (const bool faa : {false, true}) MakeForm(f, faa)->Help->click();
    using Help = scripted::TScriptedHelp;
    EXPECT_EQ(f.services.Help.Calls, (std::vector<Help::Call>{{Help::Kind::Topic, 11400}, {Help::Kind::Topic, 11400}}));
}

TEST(AtsForms, PreviewNeedsATemplatePathOfFiveCharactersAndShowsTheRow) {
    // The paths have 0, 4 and 4 characters, all below the limit of five. Each must bring the
    // message and no preview at all.
    for (const char* path : {"", "x.AT", "ABCD"}) {
        TAtsFixture f;
        f.main.AtsPath = path;
        auto form = MakeForm(f, false);
        form->FormShow();
        f.services.Messages.Expect("Ooops!", "No ATS Report Form selected!\n\nSelection is made in Properties / ATS.");
        form->PreviewClick();
        EXPECT_TRUE(f.output.Previews.empty()) << path;
    }
    for (const bool faa : {false, true}) {
        TAtsFixture f;
        f.main.AtsPath = f.folder.File(faa ? "FAA.ATS" : "ICAO.ATS");
        // An unrelated table is registered beforehand: after the preview exactly this entry must
        // be left, which shows that the form restores the component's tables instead of just
        // emptying them.
        f.main.Designer.Tables["Fuel"] = &f.properties;
        auto form = MakeForm(f, faa);
        form->FormShow();
        form->PreviewClick();
        ASSERT_EQ(f.output.Previews.size(), 1u);
        const std::string texts = scripted::TRecordingReportOutput::Texts(f.output.Previews[0]);
        EXPECT_NE(texts.find("SEKPD"), std::string::npos);
        EXPECT_NE(texts.find("WHITE RED STRIPES"), std::string::npos);
        // The component's tables are its own again afterwards.
        EXPECT_EQ(f.main.Designer.Tables, (ui::TReportTables{{"Fuel", &f.properties}}));
        // Unlike OK and Cancel, a preview leaves the row open, as the form stays in use.
        EXPECT_TRUE(f.ats.Active());
    }
}

// A report output whose printing fails with an error.
class TFailingOutput : public ui::IReportOutput {
public:
    // The scope member takes this object as the report output and is destroyed with it, so a test
    // only needs to declare one.
    TFailingOutput() : scope_(this) {}
    void Preview(const ui::TReportDocument&) override {}
    // The printer index is noted before the error is thrown, so the test can still see which
    // printer was chosen for the failed job.
    bool Print(const ui::TReportDocument&, int printerIndex) override {
        Seen.push_back(printerIndex);
        throw vcl::Exception("The printer is out of paper");
    }
    std::vector<int> Seen;

private:
    ui::TReportOutputScope scope_;
};

// The fax printer while printing, the component's printer after, on every path.
TEST(AtsForms, FaxItPrintsOnTheFaxPrinterAndPutsThePrinterBack) {
    struct Case {
        const char* what;
        bool faa;
        bool setupShown;
        std::optional<int> setup;  // the set-up's answer
        bool template_;            // a readable template
        std::vector<int> printedOn;
    };
    // The ICAO form asks for the printer set-up first and prints on whatever is answered there; a
    // cancelled set-up prints nothing. The FAA form asks nothing and goes straight to the fax
    // printer, 3. An unreadable template ends in a message and no print.
    const Case cases[] = {
        {"ICAO confirmed", false, true, 3, true, {3}},
        {"ICAO another printer chosen", false, true, 2, true, {2}},
        {"ICAO set-up cancelled", false, true, std::nullopt, true, {}},
        {"FAA without set-up", true, false, std::nullopt, true, {3}},
        {"FAA unreadable template", true, false, std::nullopt, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TAtsFixture f;
        // The fax printer and the component's own printer get different numbers, 3 and 1, so that
        // a printer left behind after the job would show.
        f.main.FaxIndex = 3;
        f.main.Designer.PrinterIndex = 1;
        f.main.AtsPath = c.template_ ? f.folder.File(c.faa ? "FAA.ATS" : "ICAO.ATS") : f.folder.File("none.ATS");
        auto form = MakeForm(f, c.faa);
        form->FormShow();
        if (c.setupShown) f.services.Printers.ExpectSetup(c.setup);
        if (!c.template_)
            f.services.Messages.Expect("Error!", f.main.AtsPath + " not found!");
        form->FaxItClick();
        f.services.Printers.CheckDone();
        f.services.Messages.CheckDone();
        if (c.setupShown) {
            // The set-up must open on the fax printer, 3, even in the case where 2 is then chosen.
            EXPECT_EQ(f.services.Printers.SetupCalls, std::vector<int>{3});
        }
        std::vector<int> printedOn;
        for (const auto& print : f.output.Prints) printedOn.push_back(print.printerIndex);
        EXPECT_EQ(printedOn, c.printedOn);
        EXPECT_EQ(f.main.Designer.PrinterIndex, 1);
        EXPECT_FALSE(f.main.Designer.UsePrinterSettings);
        // The form closes with the same result on every path, including a cancelled set-up and a
        // missing template.
        EXPECT_EQ(form->result(), ui::mrYes);
        // The row stays open after a fax.
        EXPECT_TRUE(f.ats.Active());
    }
    // Printing that fails with an error puts the printer back too, and still closes.
    TAtsFixture f;
    // The fixture already has a recording output; this one is declared after it and receives the
    // job instead, as the index it has seen confirms.
    TFailingOutput failing;
    f.main.FaxIndex = 4;
    f.main.AtsPath = f.folder.File("FAA.ATS");
    auto form = MakeForm(f, true);
    form->FormShow();
    // The error leaves FaxItClick and reaches the caller, so the printer and the form's result
    // have to be put in order on the way out. The component's printer was never set in this
    // fixture, hence the -1 below.
    EXPECT_THROW(form->FaxItClick(), vcl::Exception);
    EXPECT_EQ(failing.Seen, std::vector<int>{4});
    EXPECT_EQ(f.main.Designer.PrinterIndex, -1);
    EXPECT_FALSE(f.main.Designer.UsePrinterSettings);
    EXPECT_EQ(form->result(), ui::mrYes);
}

// The form borrows the main window's open dialog, so its title, filter and extension have to be
// back in place afterwards, whether a file was picked or the dialog was cancelled.
TEST(AtsForms, SelectAtsFormSetsTheTemplateAndClosesForTheFittingFormWithTheDialogSetBack) {
    struct Case {
        bool faa;
        std::optional<std::string> picked;
    };
    // Each form picks the other form's template or cancels. Cancelling keeps the path but
    // otherwise ends the same way.
    for (const Case& c : {Case{false, "FAA.ATS"}, Case{false, std::nullopt}, Case{true, "ICAO.ATS"},
                          Case{true, std::nullopt}}) {
        SCOPED_TRACE(std::string(c.faa ? "FAA " : "ICAO ") + c.picked.value_or("cancelled"));
        TAtsFixture f;
        f.main.AtsPath = f.folder.File(c.faa ? "FAA.ATS" : "ICAO.ATS");
        const std::string before = f.main.AtsPath;
        auto form = MakeForm(f, c.faa);
        form->FormShow();
        // An edit is left pending when the command starts. The text must be found in the table
        // later, since the row is posted before the form closes for its successor.
        f.ats.Edit();
        ui::SetText(form->EditRemarksText, "TYPED");
        // The FAA form leaves the dialog's title as it is.
        f.services.Dialogs.ExpectOpen(c.faa ? "Select Flight Plan Form" : "Select ATS Form",
                                      c.picked ? std::optional<std::string>(f.folder.File(*c.picked)) : std::nullopt);
        form->SelectATSForm1Click();
        // The request holds the dialog's values as they were when it was asked, whereas OpenForm
        // is read after the call and must show the old ones again.
        const ui::FileDialogRequest& asked = f.services.Dialogs.FileRequests.at(0);
        EXPECT_EQ(asked.Filter, "ATS Form|*.ATS");
        EXPECT_EQ(asked.DefaultExt, "ATS");
        EXPECT_TRUE(asked.FileMustExist);
        EXPECT_EQ(f.main.OpenForm.Title, "Select Flight Plan Form");
        EXPECT_EQ(f.main.OpenForm.Filter, "Flight Plan Form|*.QR3");
        EXPECT_EQ(f.main.OpenForm.DefaultExt, "QR3");
        EXPECT_EQ(f.main.AtsPath, c.picked ? f.folder.File(*c.picked) : before);
        // Showing the form has cleared this flag, so finding it set means that the command asked
        // for the form to be opened again. That holds after a cancelled dialog too.
        EXPECT_TRUE(f.main.Flags.at("AtsFormReopen"));
        EXPECT_FALSE(f.ats.Active());
        EXPECT_EQ(f.Stored("RemarksText"), "TYPED");
    }
}

TEST(AtsForms, EditCurrentAtsFormEditsTheTemplateOverTheRow) {
    for (const bool faa : {false, true}) {
        SCOPED_TRACE(faa ? "FAA" : "ICAO");
        TAtsFixture f;
        f.main.AtsPath = f.folder.File(faa ? "FAA.ATS" : "ICAO.ATS");
        auto form = MakeForm(f, faa);
        form->FormShow();
        bool rowShown = false;
        // The callback runs while the editor is open, the only moment at which the row's table is
        // lent to the designer. It looks for the very table of the fixture, still open, under the
        // name Ats.
        f.services.Modal.Expect(
            "ReportEditorForm",
            [&](QDialog&) {
                const auto found = f.main.Designer.Tables.find("Ats");
                rowShown = found != f.main.Designer.Tables.end() && found->second == &f.ats && f.ats.Active();
            },
            ui::mrCancel);
        form->EditCurrentATSForm1Click();
        EXPECT_TRUE(rowShown);
        // Only the FAA form opens the main window's report tables before editing and closes them
        // after; the ICAO form must not touch them.
        const std::vector<std::string> calls = faa ? std::vector<std::string>{"open", "close"} : std::vector<std::string>{};
        EXPECT_EQ(f.main.ReportTableCalls, calls);
        // The loan ends with the editor, even though it was cancelled: the designer had no tables
        // before and must have none afterwards.
        EXPECT_TRUE(f.main.Designer.Tables.empty());
        // The form goes on showing the row.
        EXPECT_TRUE(f.ats.Active());
        EXPECT_EQ(ui::Text(form->EditAircraftID), "SEKPD");
    }
}

TEST(AtsForms, PicturesOfBothForms) {
    TAtsFixture f;
    // With the setting on, the ICAO picture includes the date of flight and the controls that go
    // with it.
    f.SetSpecialAts(true);
    for (const bool faa : {false, true}) {
        auto form = MakeForm(f, faa);
        form->FormShow();
        // grab paints the form into an image without needing it on the screen. The files go to the
        // build folder to be looked at; the test compares nothing in them.
        form->grab().save(QString::fromStdString(std::string(TEST_BINARY_DIR) + (faa ? "/FAA_Flightplan.png"
                                                                                     : "/ICAO_Flightplan.png")));
        EXPECT_TRUE(fs::exists(std::string(TEST_BINARY_DIR) + (faa ? "/FAA_Flightplan.png" : "/ICAO_Flightplan.png")));
    }
}

}  // namespace
