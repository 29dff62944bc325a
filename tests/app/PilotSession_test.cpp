// A pilot's first session, scripted end to end on a copy of the region's databases, with the
// program's windows made as the program makes them: the start through the splash shows the
// stored default aircraft; a plan typed in lower case with commas, at a level the pilot
// gives, is calculated from the menu; the preview and the print (after the printer set-up) lay out the calculated plan.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "AboutForm.h"
#include "AppTestSupport.h"
#include "DataBases.h"
#include "EventRules.h"
#include "FindNav.h"
#include "FuelPlan.h"
#include "OR8Properties.h"
#include "Orvale.h"
#include "RecordingReportOutput.h"
#include "ScriptedServices.h"
#include "Splash.h"
#include "WAndBForm.h"
#include "WeightCalcForm.h"
#include "WindsForm.h"

namespace {

namespace fs = std::filesystem;

struct TProgram {
    // The main window makes the program folder the current one; the next test gets its own back.
    struct TRestoreFolder {
        QString path = QDir::currentPath();
        ~TRestoreFolder() { QDir::setCurrent(path); }
    } restoreFolder;
    apptest::TDatabaseFolder folder;
    scripted::TScriptedServices services{folder.Folder()};
    scripted::TRecordingReportOutput output;
    std::unique_ptr<TDataModule1> module;
    TMainForm main;
    std::unique_ptr<TPropertiesForm> settings;
    std::unique_ptr<TWeightForm> weights;
    std::unique_ptr<TFuelPlanForm> fuelPlan;
    std::unique_ptr<TFindNavForm> finder;
    std::unique_ptr<TBalanceCalc> balance;
    std::unique_ptr<TWindsForm1> winds;
    std::unique_ptr<TAboutBox> about;

    TProgram() {
        for (const char* name : {"License.txt", "templates/FlightPlan.QR3", "templates/Weather.QR3"})
            fs::copy_file(fs::path(TEST_SOURCE_DIR) / "../../app" / name, folder.File(fs::path(name).filename().string()));
        services.Locale.Language = "English";
        services.Clock.Local = vcl::EncodeDate(2024, 3, 10);
        main.FormCreate();
        module = TDataModule1::Create(folder.Folder());
        settings = std::make_unique<TPropertiesForm>(&main, module.get(), &main);
        main.PropertiesForm = settings.get();
        weights = std::make_unique<TWeightForm>(&main, main);
        fuelPlan = std::make_unique<TFuelPlanForm>(&main, main);
        main.ConnectResultForms(*weights, *fuelPlan);
        finder = std::make_unique<TFindNavForm>(&main, main);
        main.FindNavForm = finder.get();
        balance = std::make_unique<TBalanceCalc>(&main, main);
        winds = std::make_unique<TWindsForm1>(&main, main);
        main.BalanceCalc = balance.get();
        main.WindsForm = winds.get();
        main.CurrentAircraft->WindsAloft = winds.get();
        about = std::make_unique<TAboutBox>(&main);
        main.AboutBox = about.get();
        for (const auto& [field, value] : std::map<std::string, std::string>{
                 {"Locale", "English"}, {"NavdataLastUpdate", "2024-03-01"}, {"InitialSettings", "F"}}) {
            module->Properties->First();
            module->Properties->Edit();
            module->Properties->FieldByName(field)->SetAsString(value);
            module->Properties->Post();
        }
    }
    void Type(QLineEdit* field, const std::string& text) {
        for (const char c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(c)));
            QApplication::sendEvent(field, &press);
        }
    }
    ~TProgram() {
        main.AboutBox = nullptr;
        main.BalanceCalc = nullptr;
        main.WindsForm = nullptr;
        main.FindNavForm = nullptr;
        main.PropertiesForm = nullptr;
        about.reset();
        winds.reset();
        balance.reset();
        finder.reset();
        settings.reset();
        module.reset();
    }
};

TEST(PilotSession, StartCalculateEssaToEkchPreviewAndPrint) {
    TProgram p;
    p.services.Modal.Expect("SplashScreen",
                            [](QDialog& form) { static_cast<TSplashScreen&>(form).Button1->click(); }, ui::mrOk);
    p.main.FormShow();
    ASSERT_FALSE(p.main.Closed);
    EXPECT_EQ(p.main.AircraftName->text().toStdString(), "GENERIC-SEP");
    // No weather server in a test; the fetch has tests of its own.
    p.main.WeatherDontFetch = true;

    // Typed: the airport fields take it in upper case, the route as typed until Calculate.
    p.Type(p.main.From, "essa");
    p.Type(p.main.Route, "teb,  #un872 ,svd");
    p.Type(p.main.To, "ekch");
    EXPECT_EQ(ui::Text(p.main.From), "ESSA");
    EXPECT_EQ(ui::Text(p.main.To), "EKCH");
    // The sample settings leave the level to the pilot (no automatic levels).
    ui::SetText(p.main.FL, "90");
    p.main.UpdateCommandState();
    ASSERT_TRUE(p.main.Command("Calculate1")->isEnabled());
    p.main.Command("Calculate1")->trigger();
    ASSERT_TRUE(p.main.Calculated);
    EXPECT_EQ(ui::Text(p.main.Route), "TEB #UN872 SVD");
    EXPECT_NE(ui::Text(p.main.Fuel), "0");

    ASSERT_TRUE(p.main.Command("PrintPreview1")->isEnabled());
    p.main.Command("PrintPreview1")->trigger();
    ASSERT_EQ(p.output.Previews.size(), 1u);
    const std::string previewed = scripted::TRecordingReportOutput::Texts(p.output.Previews[0]);
    for (const char* code : {"ESSA", "TEB", "DKR", "ELPAX", "TOKSI", "MISMA", "SVD", "EKCH", "GENERIC-SEP"})
        EXPECT_NE(previewed.find(code), std::string::npos) << code;
    EXPECT_EQ(previewed.find("essa"), std::string::npos) << "the departure is printed as the code";

    p.services.Printers.ExpectSetup(-1);
    p.main.Command("Print1")->trigger();
    ASSERT_EQ(p.output.Printed.size(), 1u);
    EXPECT_EQ(scripted::TRecordingReportOutput::Texts(p.output.Printed[0]), previewed);
}

}  // namespace
