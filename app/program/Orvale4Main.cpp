// The flight planner: the main window over the databases in the program's folder.
#include <QApplication>

#include <exception>
#include <memory>

#include "AboutForm.h"
#include "DataBases.h"
#include "FuelPlan.h"
#include "FindNav.h"
#include "WAndBForm.h"
#include "WindsForm.h"
#include "HttpNetworkClient.h"
#include "MsgWnd.h"
#include "OR8Properties.h"
#include "Orvale.h"
#include "QtServices.h"
#include "Services.h"
#include "WeightCalcForm.h"

// Creates the windows, the database module and the network client as locals, links them through
// the main window's pointers and callbacks, then runs the event loop. The services come first
// because even the early error messages need them, and the data module precedes the windows
// created after it. The start sequence in FormShow runs last, once its pointers are set.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const std::string folder = ui::ApplicationFolder();
    ui::TQtServices services(folder, "Orvale 4.1 for Windows");
    ui::ApplyLocale(ui::Locale(), vcl::FormatSettings());
    if (folder.empty()) {
        ui::ShowMessage("The program's folder has a name this program cannot use.");
        return 1;
    }

    // Declared before its child windows so that they are destroyed first; a Qt parent deletes the
    // children it still has, which must not happen to objects on the stack.
    TMainForm mainForm;
    mainForm.FormCreate();
    std::unique_ptr<TDataModule1> dataModule;
    try {
        dataModule = TDataModule1::Create(folder);
    } catch (const std::exception& e) {
        ui::ShowMessage(e.what());
        return 1;
    }
    dataModule->SetAircraftOverwriteDeclined = [&mainForm](bool declined) {
        mainForm.AircraftOverwriteDeclined = declined;
    };
    TPropertiesForm propertiesForm(&mainForm, dataModule.get(), &mainForm);
    mainForm.PropertiesForm = &propertiesForm;
    propertiesForm.PickAircraft = [&] { return mainForm.PickAircraft(&propertiesForm); };
    TWeightForm weightForm(&mainForm, mainForm);
    TFuelPlanForm fuelPlanForm(&mainForm, mainForm);
    mainForm.ConnectResultForms(weightForm, fuelPlanForm);
    // A failure here is reported but not fatal: the pointer stays null, and FindNavForm with it.
    std::unique_ptr<TFindNavForm> findNavForm;
    try {
        findNavForm = std::make_unique<TFindNavForm>(&mainForm, mainForm);
    } catch (const std::exception& e) {
        ui::ShowMessage(e.what());
    }
    mainForm.FindNavForm = findNavForm.get();
    TBalanceCalc balanceCalc(&mainForm, mainForm);
    TWindsForm1 windsForm(&mainForm, mainForm);
    mainForm.BalanceCalc = &balanceCalc;
    mainForm.WindsForm = &windsForm;
    mainForm.CurrentAircraft->WindsAloft = &windsForm;
    // The start: the about box carries the version the splash and the update check read.
    TAboutBox aboutBox(&mainForm);
    TMessageWindow messageWindow(&mainForm);
    HttpNetworkClient http;
    mainForm.AboutBox = &aboutBox;
    mainForm.MessageWindow = &messageWindow;
    mainForm.NMHTTP1 = &http;
    mainForm.show();
    // An error during the start, such as an unreadable licence file, is shown, and the program
    // carries on to the Closed test.
    try {
        mainForm.FormShow();
    } catch (const std::exception& e) {
        ui::ShowMessage(e.what());
    }
    // Declined on the splash, or closed for the updater: the program ends here.
    if (mainForm.Closed) return 0;
    const int result = application.exec();
    // The pointers are cleared first, so the main window holds none to windows about to go. The
    // search window is then destroyed while the data module still exists.
    mainForm.FindNavForm = nullptr;
    mainForm.BalanceCalc = nullptr;
    mainForm.WindsForm = nullptr;
    findNavForm.reset();
    dataModule.reset();
    return result;
}
