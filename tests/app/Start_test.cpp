// The planner's start and close on a copy of the region's databases: the initial settings
// until confirmed, the window's size, the splash with its version line and the navigation
// data's expiry, the locale question that a declined splash never reaches, and the close
// with its questions, the stored size and the updater's start.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <filesystem>

#include "AboutForm.h"
#include "FuelPlan.h"
#include "AppTestSupport.h"
#include "DataBases.h"
#include "EventRules.h"
#include "OR8Properties.h"
#include "Orvale.h"
#include "ScriptedServices.h"
#include "Splash.h"
#include "WAndBForm.h"
#include "WeightCalcForm.h"

namespace {

namespace fs = std::filesystem;

// Starts and closes the main window on a private copy of the databases, with modal dialogs,
// message boxes, the clock and the locale scripted. A test stores its settings through
// TStartFixture, queues the dialogs it expects, then calls FormShow or FormCloseQuery and reads
// the stored fields and widgets back. The expectations must be queued first, because the dialogs
// are answered during those calls. TStartWithForms adds the weight, fuel plan and balance windows
// for the test that follows a unit change through them.
const TVersionTable& Version41() {
    static const TVersionTable table{{"FileVersion", "4.1.0.123"}};
    return table;
}

const char kLocaleQuestion[] =
    "The national settings (locale) on this system is different than the locale for the database.\nI need to "
    "change to the system locale to make the database work correctly.\n\nDo you want me to do that?";

using TStored = std::map<std::string, std::string>;

// The program's windows over a folder; no update server (the check finds nothing).
struct TStartFixture {
    // The main window makes the program folder the current one; the next test gets its own back.
    const QString workingFolder = QDir::currentPath();
    // Members are destroyed in reverse order, so this restores the working folder after the
    // windows, the module and the database folder are gone.
    struct TRestoreFolder {
        QString path;
        ~TRestoreFolder() { QDir::setCurrent(path); }
    } restoreFolder{workingFolder};
    apptest::TDatabaseFolder folder;
    scripted::TScriptedServices services{folder.Folder()};
    // Stays empty until the constructor body has copied the license into the folder; the main
    // window is built before the module exists.
    std::unique_ptr<TDataModule1> module;
    TMainForm main;
    TAboutBox about{nullptr, &Version41()};
    std::unique_ptr<TPropertiesForm> settings;

    // The stored values override or extend the default settings, so a test names just the fields
    // it cares about.
    explicit TStartFixture(const std::map<std::string, std::string>& stored = {}) {
        fs::copy_file(fs::path(TEST_SOURCE_DIR) / "../../app/License.txt", folder.File("License.txt"));
        module = TDataModule1::Create(folder.Folder());
        settings = std::make_unique<TPropertiesForm>(&main, module.get(), &main);
        main.FormCreate();
        main.PropertiesForm = settings.get();
        main.AboutBox = &about;
        services.Locale.Language = "English";
        // The navigation data stored below as 2024-03-01 runs out on 2024-03-29, so on this date
        // it is still current. The language matches the stored locale too, which keeps the locale
        // question away.
        services.Clock.Local = vcl::EncodeDate(2024, 3, 10);
        std::map<std::string, std::string> values = {{"Locale", "English"}, {"NavdataLastUpdate", "2024-03-01"}};
        for (const auto& [field, value] : stored) values[field] = value;
        for (const auto& [field, value] : values) Store(field, value);
    }
    // Reads from the first record of the table, the same one Store writes. The text form depends
    // on the field: InitialSettings written as "T" comes back as "True", while VFR comes back as
    // "T" or "F".
    std::string Stored(const std::string& field) {
        module->Properties->First();
        return module->Properties->FieldByName(field)->AsString();
    }
    // Edit opens the record for change and Post writes it, so each call is a complete update of
    // one field.
    void Store(const std::string& field, const std::string& value) {
        module->Properties->First();
        module->Properties->Edit();
        module->Properties->FieldByName(field)->SetAsString(value);
        module->Properties->Post();
    }
    // The splash as the start shows it; `press` is the button pressed on it.
    void ExpectSplash(QPushButton* TSplashScreen::*press, std::string* versionLine = nullptr) {
        // The handler runs later, inside FormShow, so it copies press and versionLine instead of
        // referring to parameters that are gone by then. The string behind versionLine must still
        // be alive at that point.
        services.Modal.Expect("SplashScreen",
                              [=](QDialog& form) {
                                  auto& splash = static_cast<TSplashScreen&>(form);
                                  if (versionLine) *versionLine = splash.Label2->text().toStdString();
                                  (splash.*press)->click();
                              },
                              ui::mrOk);
    }
};

TEST(Start, InitialSettingsSetTheDefaultsOfTheChosenPlanning) {
    struct Case {
        bool ifr;
        const char *holdTime, *rr, *rrOnTripOnly, *vfr;
    };
    for (const Case& c : {Case{true, "45", "5", "T", "F"}, Case{false, "45", "0", "F", "T"}}) {
        SCOPED_TRACE(c.ifr ? "IFR" : "VFR");
        // HoldTime starts at 30, so reading 45 afterwards proves that the start overwrote it.
        TStartFixture f(TStored{{"InitialSettings", "T"}, {"HoldTime", "30"}});
        f.services.Modal.Expect("InitialSettings",
                                [&](QDialog& form) {
                                    auto& initial = static_cast<TInitialSettings&>(form);
                                    (c.ifr ? initial.IFRRB : initial.VFRRB)->setChecked(true);
                                    initial.BitBtn1->click();
                                },
                                ui::mrOk);
        std::string versionLine;
        f.ExpectSplash(&TSplashScreen::Button1, &versionLine);
        f.main.FormShow();
        EXPECT_EQ(f.Stored("HoldTime"), c.holdTime);
        EXPECT_EQ(f.Stored("RR"), c.rr);
        EXPECT_EQ(f.Stored("RRonTripOnly"), c.rrOnTripOnly);
        EXPECT_EQ(f.Stored("VFR"), c.vfr);
        EXPECT_EQ(f.Stored("InitialSettings"), "False");
        EXPECT_EQ(versionLine, "ORVALE 4 PRO Version 4.1.0.123");
        // Each version part is padded with zeros and joined: 4, 1, 0 and 123 become 04, 01, 00 and
        // 123.
        EXPECT_EQ(f.Stored("ExtendedVersion"), "040100123");
        EXPECT_FALSE(f.main.Closed);
    }
}

TEST(Start, CancelledInitialSettingsComeBackAtTheNextStart) {
    TStartFixture f(TStored{{"InitialSettings", "T"}});
    f.services.Modal.Expect("InitialSettings", nullptr, ui::mrCancel);
    f.ExpectSplash(&TSplashScreen::Button1);
    f.main.FormShow();
    EXPECT_EQ(f.Stored("InitialSettings"), "True");
}

TEST(Start, TheStoredAircraftIsLoadedSoThatAPlanCanBeCalculated) {
    TStartFixture f(TStored{{"InitialSettings", "F"}, {"Aircraft", "GENERIC-SEP"}});
    f.ExpectSplash(&TSplashScreen::Button1);
    f.main.FormShow();
    EXPECT_TRUE(f.main.AircraftSelected);
    EXPECT_EQ(f.main.AircraftName->text().toStdString(), "GENERIC-SEP");
    EXPECT_FALSE(f.main.PlanChanged) << "showing the aircraft changes no plan";
    f.main.From->setText("ESSA");
    f.main.To->setText("EKCH");
    f.main.UpdateCommandState();
    EXPECT_TRUE(f.main.Command("Calculate1")->isEnabled());
}

TEST(Start, TheStoredSizeWithZeroForTheDesignsSize) {
    struct Case {
        const char *width, *height;
        QSize size;
    };
    // Zero is judged separately for each dimension: 700 by 0 opens 700 wide and at the design
    // height of 425.
    for (const Case& c : {Case{"0", "0", {538, 425}}, Case{"700", "0", {700, 425}}, Case{"640", "480", {640, 480}}}) {
        SCOPED_TRACE(std::string(c.width) + " x " + c.height);
        TStartFixture f(TStored{{"InitialSettings", "F"}, {"Width", c.width}, {"Height", c.height}});
        f.ExpectSplash(&TSplashScreen::Button1);
        f.main.FormShow();
        EXPECT_EQ(f.main.size(), c.size);
    }
}

TEST(Start, AnotherLocaleOffersTheRepairUnlessTheSplashWasDeclined) {
    {
        TStartFixture f(TStored{{"InitialSettings", "F"}, {"Locale", "Swedish"}});
        f.ExpectSplash(&TSplashScreen::Button1);
        f.services.Messages.Expect("Oooops!", kLocaleQuestion, ui::MessageAnswer::Cancel);
        f.main.FormShow();
        EXPECT_EQ(f.Stored("Locale"), "Swedish");
    }
    {
        TStartFixture f(TStored{{"InitialSettings", "F"}, {"Locale", "Swedish"}});
        // No message is queued here, so a locale question would fail the test even though the
        // stored locale is still Swedish.
        f.ExpectSplash(&TSplashScreen::Button2);
        f.main.FormShow();
        EXPECT_TRUE(f.main.Closed);
        EXPECT_FALSE(f.module->OrvaleDatabase->GetConnected()) << "the close disconnected the databases";
        EXPECT_TRUE(f.services.Started.empty());
    }
}

TEST(Start, TheSplashMarksExpiredNavigationData) {
    struct Case {
        const char* stored;
        vcl::TDateTime today;
        const char* expiry;
        bool expired;
    };
    // Expiry is 28 days after the stored date, and the expiry day itself still counts as valid:
    // 2024-03-01 gives 3/29, which is marked expired on 3/30. An empty date counts as 2000-01-01,
    // giving 1/29/2000.
    const Case cases[] = {
        {"2024-03-01", vcl::EncodeDate(2024, 3, 29), "3/29/2024", false},
        {"2024-03-01", vcl::EncodeDate(2024, 3, 30), "3/29/2024", true},
        {"", vcl::EncodeDate(2024, 3, 30), "1/29/2000", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " expires " + c.expiry);
        TStartFixture f(TStored{{"NavdataLastUpdate", c.stored}});
        f.services.Clock.Local = c.today;
        TSplashScreen splash;
        splash.FormShow();
        EXPECT_EQ(splash.NavDate->text().toStdString(), c.expiry);
        EXPECT_EQ(splash.Label1->text().toStdString(), c.expired ? "Navdata expired:" : "Navdata expires:");
        EXPECT_EQ(splash.NavDate->styleSheet().contains("red"), c.expired);
        EXPECT_FALSE(splash.RichEdit1->toPlainText().isEmpty());
    }
    // Unlike an empty date, text that is no date is not replaced by a default; the conversion
    // error reaches the caller of FormShow.
    TStartFixture f(TStored{{"NavdataLastUpdate", "not a date"}});
    TSplashScreen splash;
    EXPECT_THROW(splash.FormShow(), vcl::EConvertError);
}

// The start with the windows the program makes beside the main window.
struct TStartWithForms : TStartFixture {
    TWeightForm weights{&main, main};
    TFuelPlanForm fuelPlan{&main, main};
    TBalanceCalc balance{&main, main};
    explicit TStartWithForms(const TStored& stored) : TStartFixture(stored) {
        main.ConnectResultForms(weights, fuelPlan);
        main.BalanceCalc = &balance;
    }
    // The body runs before the members are destroyed, so main drops its pointer while balance
    // still exists. The main window belongs to the base and outlives balance.
    ~TStartWithForms() { main.BalanceCalc = nullptr; }
};

TEST(Start, RunsNewAsANewWindowWithSaveDisabledSoNothingIsAsked) {
    {
        scripted::TScriptedServices services;
        TMainForm fresh;
        EXPECT_FALSE(fresh.Command("Save1")->isEnabled());
        EXPECT_FALSE(fresh.Command("SaveFlightPlanBtn")->isEnabled());
        EXPECT_FALSE(fresh.Command("Calculate1")->isEnabled());
        EXPECT_FALSE(fresh.Command("EditAircraftBtn")->isEnabled());
    }
    TStartFixture f(TStored{{"InitialSettings", "F"}, {"Aircraft", "GENERIC-SEP"}});
    // Without this value, the empty field checked after the start would prove nothing.
    ui::SetText(f.main.Fuel, "120");
    f.ExpectSplash(&TSplashScreen::Button1);
    f.main.FormShow();  // a question would fail the test
    EXPECT_EQ(ui::Text(f.main.Fuel), "") << "New ran";
    EXPECT_EQ(ui::Text(f.main.WD), "0");
    EXPECT_FALSE(f.main.PlanChanged);
    EXPECT_FALSE(f.main.Command("Save1")->isEnabled());
    EXPECT_EQ(f.main.windowTitle().toStdString(), "ORVALE 4.1 for Windows - ");
}

TEST(Start, TheStoredVolumeUnitRunsItsCommandAndTheUnitListFollowsTheAircraft) {
    struct Case {
        const char *stored, *item, *radio;
        int unitIndex;
    };
    // The stored text decides the checked menu command, the settings radio button and the list
    // position together: nothing stored gives None1, Weight and 0, while "US Gallon" gives
    // USGallon1, USGallon and 3.
    for (const Case& c : {Case{"", "None1", "Weight", 0}, Case{"US Gallon", "USGallon1", "USGallon", 3}}) {
        SCOPED_TRACE(std::string("Fuelvolume \"") + c.stored + "\"");
        TStartWithForms f(TStored{{"InitialSettings", "F"}, {"Aircraft", "GENERIC-MEP"}, {"Fuelvolume", c.stored}});
        f.ExpectSplash(&TSplashScreen::Button1);
        f.main.FormShow();
        EXPECT_EQ(f.balance.LoadList->RowCount(), 4) << "the twin's stations are loaded";
        EXPECT_EQ(f.fuelPlan.UnitList->currentIndex(), c.unitIndex);
        // Going through all four commands also proves that the other three are unchecked.
        for (const char* item : {"None1", "Liter1", "USGallon1", "ImpGallon1"})
            EXPECT_EQ(f.main.Command(item)->isChecked(), std::string(item) == c.item) << item;
        EXPECT_TRUE(f.settings->findChild<QRadioButton*>(c.radio)->isChecked());
        EXPECT_EQ(f.main.FieldText("VolumeUnit"), c.unitIndex == 3 ? "US Gallon" : "");
        // The settings dialog's radio buttons run the fuel-unit commands; the chosen one changes nothing.
        f.main.Calculated = true;
        f.settings->findChild<QRadioButton*>(c.radio)->click();
        EXPECT_TRUE(f.main.Calculated);
        f.settings->Liter->click();
        EXPECT_TRUE(f.main.Command("Liter1")->isChecked());
        EXPECT_EQ(f.fuelPlan.UnitList->currentIndex(), 2);
        EXPECT_FALSE(f.main.Calculated);
    }
}

TEST(Close, AsksStoresTheSizeDisconnectsAndStartsTheUpdater) {
    TStartFixture f;
    f.main.resize(612, 455);
    // The weather question comes first, and No stops the close before anything is disconnected.
    f.main.DestinationWeatherDone = false;
    f.services.Messages.Expect(
        "Information", "You should wait until the weather fetch is complete before you quit!\n\nDo you really want to quit anyway?",
        ui::MessageAnswer::No);
    EXPECT_FALSE(f.main.FormCloseQuery());
    EXPECT_TRUE(f.module->OrvaleDatabase->GetConnected());

    f.main.WeatherDontFetch = true;  // no fetching: no question
    ui::SetText(f.main.From, "ESSA");
    ui::SetText(f.main.To, "ESGG");
    f.main.PlanChanged = true;
    f.main.UpdateCommandState();
    int saved = 0;
    // Replaces the save with a counter, so the effect of the Yes answer can be seen without
    // writing a plan file.
    f.main.RunSaveCommand = [&] { ++saved; };
    f.services.Messages.Expect("Oops!", "The current flightplan is changed!\nDo you want to save it?",
                               ui::MessageAnswer::Yes);
    // With this set, an accepted close starts OR84UPDATE from the program folder; the comparison
    // below also rules out a second start.
    f.main.RunUpdater = true;
    EXPECT_TRUE(f.main.FormCloseQuery());
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(f.services.Started, std::vector<std::string>{f.folder.Folder() + "OR84UPDATE"});
    for (TACRDatabase* database : {f.module->NavDatabase.get(), f.module->CountryGridDatabase.get(),
                                   f.module->E6BDatabase.get(), f.module->OrvaleDatabase.get()})
        EXPECT_FALSE(database->GetConnected());
    // The close disconnected the databases, so the stored size can be read only after reopening.
    // It also shows that 612 by 455 was written before the disconnect.
    f.module->ReopenAfterMaintenance();
    EXPECT_EQ(f.Stored("Width"), "612");
    EXPECT_EQ(f.Stored("Height"), "455");
}

}  // namespace
