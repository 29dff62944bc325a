// The flight planner: the main window over the databases in the program's folder.
#include <QApplication>

#include <exception>
#include <memory>

#include "DataBases.h"
#include "OR8Properties.h"
#include "Orvale.h"
#include "QtServices.h"
#include "Services.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const std::string folder = ui::ApplicationFolder();
    ui::TQtServices services(folder, "Orvale 4.1 for Windows");
    ui::ApplyLocale(ui::Locale(), vcl::FormatSettings());
    if (folder.empty()) {
        ui::ShowMessage("The program's folder has a name this program cannot use.");
        return 1;
    }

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
    try {
        propertiesForm.LoadSettings();
    } catch (const std::exception& e) {
        ui::ShowMessage(e.what());
    }
    mainForm.UpdateCommandState();
    mainForm.show();
    const int result = application.exec();
    dataModule.reset();
    return result;
}
