// The settings dialog on a copy of the region's user database: loading and saving the row
// under both decimal separators, the unit conversion, the densities, the templates, the fax
// printer, the flight computer's copy, and a scripted session through the shown dialog.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include <fstream>

#include "AppTestSupport.h"
#include "DataBases.h"
#include "EventRules.h"
#include "OR8Properties.h"
#include "Orvale.h"
#include "ScriptedServices.h"

namespace {

using apptest::TDatabaseFolder;

// The process-wide decimal separator for one test.
class TDecimalSeparator {
public:
    // The old separator is saved in the initialiser list, before the body overwrites it. Declare
    // the object ahead of the fixture, so that the dialog is built, used and destroyed under the
    // chosen separator.
    explicit TDecimalSeparator(char separator) : saved_(vcl::FormatSettings().DecimalSeparator) {
        vcl::FormatSettings().DecimalSeparator = separator;
    }
    // Runs also when a failed ASSERT leaves the test early, so the next test does not inherit the
    // separator.
    ~TDecimalSeparator() { vcl::FormatSettings().DecimalSeparator = saved_; }

private:
    char saved_;
};

// A folder, the services, the module, the main window and the dialog over them.
struct TSettingsFixture {
    // The order of the members matters: the services and the module need the folder's path, and
    // the dialog is given pointers to the module and the main window. Destruction runs in reverse,
    // so the dialog goes first and the folder last.
    TDatabaseFolder folder;
    scripted::TScriptedServices services{folder.Folder()};
    std::unique_ptr<TDataModule1> module = TDataModule1::Create(folder.Folder());
    TMainForm main;
    TPropertiesForm form{&main, module.get(), &main};

    // Reads the row itself, not a control, so a test sees what was really saved.
    std::string Stored(const char* field) {
        module->Properties->First();
        return module->Properties->FieldByName(field)->AsString();
    }
    void Store(const char* field, const std::string& value) {
        // Edit works on the current row, so the cursor is put on the settings row first; nothing
        // is written until Post.
        module->Properties->First();
        module->Properties->Edit();
        module->Properties->FieldByName(field)->SetAsString(value);
        module->Properties->Post();
    }
};

TEST(PropertiesForm, LoadFillsTheControlsAndTheMainWindow) {
    TSettingsFixture f;
    // Three spellings of true are stored on purpose, and each must show in a control or in the
    // main window.
    f.Store("UseBGColor", "T");
    f.Store("VFR", "y");
    f.Store("SpecialField", "t");
    f.form.LoadSettings();
    EXPECT_EQ(ui::Text(f.form.Man), "86");
    EXPECT_EQ(ui::Text(f.form.AppTime), "10");
    EXPECT_TRUE(f.form.DMSrb->isChecked());
    EXPECT_TRUE(f.form.DCT->isChecked());
    EXPECT_FALSE(f.form.DCT1->isChecked());
    EXPECT_TRUE(f.form.Weight->isChecked());
    // The control shows the bare name, while the path below it has folder and extension.
    EXPECT_EQ(ui::Text(f.form.FPForm), "FlightPlan");
    EXPECT_EQ(f.form.FlightPlanFormPath, f.folder.Folder() + "FlightPlan.QR3");
    EXPECT_EQ(f.main.FlightPlanFormPath, f.folder.Folder() + "FlightPlan.QR3");
    EXPECT_EQ(f.main.WeatherFormPath, f.folder.Folder() + "Weather.QR3");
    EXPECT_EQ(f.main.AtsFormPath, f.folder.Folder() + "ICAO.ATS");
    EXPECT_EQ(ui::Text(f.form.AtsFormName), "ICAO");
    // Index -1 goes with the name "Default" and not with an entry of the printer list.
    EXPECT_EQ(f.main.FaxPrinterIndex, -1);
    EXPECT_EQ(f.main.FaxPrinterName, "Default");
    EXPECT_EQ(f.main.IFR_VFR->text(), "VFR");
    EXPECT_FALSE(f.main.SField->isHidden());
    // The stored number has blue in the high byte: 0x96 is blue, 0xDE green and 0x9F red, so
    // QColor takes the bytes in the opposite order.
    EXPECT_EQ(f.main.palette().color(QPalette::Window), QColor(0x9F, 0xDE, 0x96)) << "9887391 is 0x96DE9F, BGR";
}

TEST(PropertiesForm, BooleansReadTrueForTtYyOnly) {
    // "yes" shows that a longer word counts too, and "1" that a number does not.
    const std::pair<const char*, bool> cases[] = {{"T", true}, {"t", true}, {"Y", true}, {"yes", true},
                                                  {"F", false}, {"N", false}, {"", false}, {"1", false}};
    // One fixture serves all the cases, so loading must also clear a tick: "F" comes right after
    // "yes" has set it.
    TSettingsFixture f;
    for (const auto& [text, ticked] : cases) {
        SCOPED_TRACE(text);
        f.Store("DCT1", text);
        f.form.LoadSettings();
        EXPECT_EQ(f.form.DCT1->isChecked(), ticked);
    }
}

TEST(PropertiesForm, SaveStoresEveryEncodingUnderBothSeparators) {
    for (char separator : {'.', ','}) {
        SCOPED_TRACE(separator);
        // Comes before the fixture, so that the dialog already starts under this separator.
        TDecimalSeparator decimal(separator);
        TSettingsFixture f;
        // The densities as a user of this locale typed them.
        f.Store("Jet-A1Spec", separator == '.' ? "0.80" : "0,80");
        f.Store("100LLSpec", separator == '.' ? "0.71" : "0,71");
        f.form.LoadSettings();
        // The sample row has DCT ticked and DCT1 not, as the load test shows; both are turned
        // round, so a save that wrote nothing would fail.
        f.form.DCT->setChecked(false);
        f.form.DCT1->setChecked(true);
        f.form.DMDrb->setChecked(true);
        f.form.USGallon->setChecked(true);
        f.form.UnitCB->setCurrentIndex(1);
        ui::SetText(f.form.Wind2, "25");
        f.form.OKBtnClick();
        EXPECT_EQ(f.Stored("DCT"), "F");
        EXPECT_EQ(f.Stored("DCT1"), "T");
        EXPECT_EQ(f.Stored("CoordinateFormatDMS"), "F");
        // The fuel unit is stored as text, whereas the weight unit below is stored as the index of
        // its list entry.
        EXPECT_EQ(f.Stored("Fuelvolume"), "US Gallon");
        EXPECT_EQ(f.Stored("UnitCB"), "1");
        EXPECT_EQ(f.Stored("FaxIndex"), "-1");
        EXPECT_EQ(f.Stored("BGColor"), "9887391");
        EXPECT_EQ(f.Stored("Wind2"), "25");
        EXPECT_EQ(f.Stored("FPForm"), "FlightPlan.QR3") << "templates are stored without their folder";

        // The tick in DCT1 survives the next start on its own.
        TPropertiesForm again(nullptr, f.module.get(), nullptr);
        again.LoadSettings();
        EXPECT_TRUE(again.DCT1->isChecked());
        EXPECT_FALSE(again.DCT->isChecked());
        EXPECT_TRUE(again.USGallon->isChecked());
        EXPECT_EQ(again.UnitCB->currentText(), "Lbs");
        EXPECT_EQ(again.Unit3->text(), "Lbs");

        f.form.Weight->setChecked(true);
        f.form.OKBtnClick();
        // Fuel by weight has no name of its own in the row: it is stored as an empty text, which
        // must replace "US Gallon".
        EXPECT_EQ(f.Stored("Fuelvolume"), "");
    }
}

TEST(PropertiesForm, UnitChangeConvertsTheKeptWeightsBothWays) {
    TSettingsFixture f;
    // The five weights are read from the controls as text, so the rounding is checked along with
    // the conversion.
    QLineEdit* edits[] = {f.form.Man, f.form.Woman, f.form.Child, f.form.Infant, f.form.Baggage};
    auto shown = [&] {
        std::vector<std::string> texts;
        for (QLineEdit* edit : edits) texts.push_back(ui::Text(edit));
        return texts;
    };
    // At about 2.2046 lb to the kilogram, 86 gives 189.6, shown as 190, and 11 gives 24.3, shown
    // as 24. Rounded back, 190 gives 86 and 24 gives 11, so this set survives the round trip.
    const std::vector<std::string> kg = {"86", "68", "35", "10", "11"};
    const std::vector<std::string> lbs = {"190", "150", "77", "22", "24"};
    // The dialog shows the weights without LoadSettings having been called; the test stops here if
    // they differ, since all that follows starts from them.
    ASSERT_EQ(shown(), kg);
    f.form.UnitCB->setCurrentIndex(1);
    f.form.UnitCBChange();
    EXPECT_EQ(shown(), lbs);
    EXPECT_EQ(f.form.Unit5->text(), "Lbs");
    // A typed weight is not taken: the kept value is converted.
    ui::SetText(f.form.Man, "300");
    f.form.UnitCB->setCurrentIndex(0);
    f.form.UnitCBChange();
    // Had the typed 300 been converted, the first field would now show 136 instead of 86.
    EXPECT_EQ(shown(), kg);
    EXPECT_EQ(f.form.Unit1->text(), "Kg");
    // The same unit again converts nothing.
    f.form.UnitCBChange();
    EXPECT_EQ(shown(), kg);
}

TEST(PropertiesForm, DensityNeedsTheLocalesSeparator) {
    struct Case {
        char separator;
        const char* jet;
        double density;
        const char* message;  // empty: accepted
    };
    // A refused text leaves the density at 0.80. The accepted 0.79 differs from that, so it proves
    // that a good text is really taken over. An empty text is refused like a wrong separator.
    const Case cases[] = {{',', "0,8", 0.8, ""},
                          {',', "0.8", 0.80, "Use this format: 0,8 not: 0.8"},
                          {'.', "0.79", 0.79, ""},
                          {'.', "0,79", 0.80, "Use this format: 0.8 not: 0,8"},
                          {'.', "", 0.80, "Use this format: 0.8 not: 0,8"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jet);
        TDecimalSeparator decimal(c.separator);
        TSettingsFixture f;
        // Tests the first character, which is the terminating zero for an accepted text; then no
        // message is announced.
        if (*c.message) f.services.Messages.Expect("Error", c.message);
        // Setting the text is enough to start the check, so the message has to be expected before
        // this line.
        ui::SetText(f.form.specjeta1, c.jet);
        EXPECT_DOUBLE_EQ(f.form.JetA1Density, c.density);
    }
    // Each pass of the loop has put its separator back; this one holds until the end of the test.
    TDecimalSeparator decimal(',');
    TSettingsFixture f;
    // The example in the message belongs to the fuel: 0,71 here, 0,8 for the jet fuel above.
    f.services.Messages.Expect("Error", "Use this format: 0,71 not: 0.71");
    ui::SetText(f.form.spec100ll, "abc");
    EXPECT_DOUBLE_EQ(f.form.AvgasDensity, 0.71);
}

TEST(PropertiesForm, FlightComputerCopyOnlyWhenItsFileIsThere) {
    {
        TSettingsFixture f;
        f.form.LoadSettings();
        // Typed after loading, since LoadSettings fills the controls from the row and would
        // overwrite it.
        ui::SetText(f.form.specjeta1, "0.82");
        f.form.BGColorCB->setChecked(true);
        f.form.OKBtnClick();
        TACRTable& e6b = *f.module->E6BProperties;
        // The database is opened before its table and closed after it.
        f.module->E6BDatabase->Open();
        e6b.Open();
        EXPECT_EQ(e6b.FieldByName("Jet-A1Spec")->AsString(), "0.82");
        EXPECT_TRUE(e6b.FieldByName("UseBGColor")->AsBoolean());
        EXPECT_EQ(e6b.FieldByName("BGColor")->AsInteger(), 9887391);
        e6b.Close();
        f.module->E6BDatabase->Close();
    }
    {
        TSettingsFixture f;
        // Without the file, saving must neither complain nor create a new one.
        std::filesystem::remove(f.folder.File("E6B.adb"));
        f.form.LoadSettings();
        f.form.OKBtnClick();  // no message: the copy is skipped
        EXPECT_FALSE(std::filesystem::exists(f.folder.File("E6B.adb")));
    }
    {
        TSettingsFixture f;
        // The file is there but cannot be opened as a database, which the dialog reports with the
        // same message as a copy in use.
        std::ofstream(f.folder.File("E6B.adb"), std::ios::binary | std::ios::trunc) << "not a database at all";
        f.form.LoadSettings();
        // Marks this save: finding 33 in the row later shows that the failed copy did not undo it.
        ui::SetText(f.form.Wind3, "33");
        f.services.Messages.Expect("The Quorvik is running!",
                                   "Make sure the Quorvik is not running\nwhen you save the properties!");
        f.form.OKBtnClick();
        EXPECT_EQ(f.Stored("Wind3"), "33") << "the user's row stays saved";
        // The failed attempt must not leave the connection half open.
        EXPECT_FALSE(f.module->E6BDatabase->GetConnected());
    }
}

TEST(PropertiesForm, TemplatesAreLookedForInTheProgramFolder) {
    TSettingsFixture f;
    f.form.LoadSettings();
    // The folder of the answer is dropped and only the file name is joined to the program folder:
    // "/elsewhere/forms/Club.QR3" becomes "Club.QR3" there.
    f.services.Dialogs.ExpectOpen("Select Flight Plan Form", std::string("/elsewhere/forms/Club.QR3"));
    f.form.FPFormDblClick();
    EXPECT_EQ(ui::Text(f.form.FPForm), "Club");
    EXPECT_EQ(f.form.FlightPlanFormPath, f.folder.Folder() + "Club.QR3");
    // The flight plan's choice stays in the dialog, unlike the weather template's below, which
    // reaches the main window at once.
    EXPECT_EQ(f.main.FlightPlanFormPath, f.folder.Folder() + "FlightPlan.QR3") << "the main window's path stays";

    f.services.Dialogs.ExpectOpen("Select Flight Plan Form", std::string("/elsewhere/Wx.QR3"));
    f.form.WeatherFormDblClick();
    EXPECT_EQ(f.main.WeatherFormPath, f.folder.Folder() + "Wx.QR3");

    // Cancel keeps the old ATS path. The main window's file dialog object is shared by these
    // choices, so its title and filter must be put back whatever the answer.
    f.services.Dialogs.ExpectOpen("Select ATS Form", std::nullopt);
    f.form.AtsFormNameDblClick();
    EXPECT_EQ(f.main.OpenForm.Title, "Select Flight Plan Form") << "the dialog is set back also on Cancel";
    EXPECT_EQ(f.main.OpenForm.Filter, "Flight Plan Form|*.QR3");
    EXPECT_EQ(f.main.AtsFormPath, f.folder.Folder() + "ICAO.ATS");

    f.form.OKBtnClick();
    EXPECT_EQ(f.Stored("FPForm"), "Club.QR3");
    EXPECT_EQ(f.Stored("WXForm"), "Wx.QR3");
}

TEST(PropertiesForm, FaxPrinterByIndexAndDefault) {
    TSettingsFixture f;
    f.services.Printers.List = {"Laser", "Fax"};
    // The index counts from zero, so 1 picks "Fax"; the -1 further down picks no entry of the list
    // and gives "Default".
    f.services.Printers.ExpectSetup(1);
    f.form.FaxNameDblClick();
    EXPECT_EQ(ui::Text(f.form.FaxName), "Fax");
    EXPECT_EQ(f.main.FaxPrinterIndex, 1);
    f.services.Printers.ExpectSetup(-1);
    f.form.FaxNameDblClick();
    EXPECT_EQ(ui::Text(f.form.FaxName), "Default");
    EXPECT_EQ(f.form.FaxIndex, -1);
    EXPECT_EQ(f.main.FaxPrinterName, "Default");
}

TEST(PropertiesForm, ControlsActOnTheMainWindowAtOnce) {
    TSettingsFixture f;
    f.main.Calculated = true;
    // No OK is pressed in this test: the change of the text alone has to make the calculated plan
    // out of date.
    ui::SetText(f.form.RR, "7");
    EXPECT_FALSE(f.main.Calculated);
    // Set again, because the change before has cleared it and the next check would otherwise prove
    // nothing.
    f.main.Calculated = true;
    f.form.DMSrb->setChecked(true);
    EXPECT_FALSE(f.main.Calculated);
    f.form.DontFetchWeatherCB->setChecked(true);
    f.form.PrintWeatherCB->setChecked(true);
    EXPECT_TRUE(f.main.WeatherDontFetch);
    EXPECT_TRUE(f.main.WeatherAutoPrint);
    f.form.VFRCB->setChecked(true);
    EXPECT_EQ(f.main.IFR_VFR->text(), "VFR");
    // Blue is the high byte here too, so 0x0000FF is pure red, QColor(255, 0, 0).
    f.services.Dialogs.ExpectColor(0x0000FF);
    f.form.BGColorCB->setChecked(true);
    f.form.BGColorDblClick();
    EXPECT_EQ(f.main.palette().color(QPalette::Window), QColor(255, 0, 0));
    EXPECT_EQ(f.form.palette().color(QPalette::Window), QColor(255, 0, 0));
    std::vector<std::string> commands;
    // Collects the commands instead of running them.
    f.form.RunFuelUnitCommand = [&](const std::string& command) { commands.push_back(command); };
    f.form.Liter->setChecked(true);
    f.form.Weight->setChecked(true);
    // Exactly two commands are expected, so the Liter button going off when Weight is ticked must
    // not add a third. The texts carry the ampersand of the menu captions.
    EXPECT_EQ(commands, (std::vector<std::string>{"&Liter", "Weight &Unit"}));
}

// The whole way a user goes: the dialog shown, the Weights page, Lbs picked, Save pressed.
TEST(PropertiesForm, ScriptedSessionSavesTheNewUnit) {
    TSettingsFixture f;
    f.form.LoadSettings();
    f.form.show();
    f.form.PageControl1->setCurrentIndex(1);
    apptest::SavePicture(f.form, "PropertiesForm");
    f.form.UnitCB->setFocus();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // A key press goes the way of a user's choice, from Kg to the next entry, so the conversion
    // must follow without UnitCBChange being called by the test.
    QApplication::sendEvent(f.form.UnitCB, &down);
    EXPECT_EQ(f.form.UnitCB->currentText(), "Lbs");
    EXPECT_EQ(ui::Text(f.form.Man), "190");
    f.form.OKBtn->click();
    EXPECT_FALSE(f.form.isVisible());
    // Pressing the button must save, hide the dialog and leave Accepted as its result.
    EXPECT_EQ(f.form.result(), QDialog::Accepted);
    EXPECT_EQ(f.Stored("UnitCB"), "1");
    // The weights are stored in the unit picked, so the row now holds 190 and 24 next to unit 1,
    // not the kilograms.
    EXPECT_EQ(f.Stored("Man"), "190");
    EXPECT_EQ(f.Stored("Baggage"), "24");
}

}  // namespace
