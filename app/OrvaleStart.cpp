// The main window's first show and its close. The show reads every setting into the
// settings dialog and the window, runs the initial settings until they are confirmed, shows
// the default aircraft, sizes the window, shows the splash (which runs the update check)
// and offers the repair when the system's language differs from the one the databases were
// rebuilt under. The close asks about a running weather fetch and an unsaved plan, stores
// the window's size, disconnects the databases and starts the updater when one was asked for.
#include <QCheckBox>
#include <QLabel>
#include <QCloseEvent>
#include <QLineEdit>
#include <QSignalBlocker>

#include "DataBases.h"
#include "EventRules.h"
#include "FuelPlan.h"
#include "OR8Properties.h"
#include "Orvale.h"
#include "Splash.h"
#include "SysUtils.h"

namespace {

vcl::TDataSet& SettingsRow() {
    if (!DataModule1) throw vcl::Exception("The settings are not open");
    vcl::TDataSet& row = *DataModule1->Properties;
    row.First();
    return row;
}

// A stored density with either decimal separator into its edit and value; a text that is no
// number keeps the dialog's density (0.80 or 0.71) and the start goes on.
void LoadDensity(QLineEdit* Edit, double& Density, std::string Text) {
    const char separator = vcl::FormatSettings().DecimalSeparator;
    const char other = separator == '.' ? ',' : '.';
    if (const std::size_t at = Text.find(other); at != std::string::npos) Text[at] = separator;
    {
        const QSignalBlocker quiet(Edit);
        ui::SetText(Edit, Text);
    }
    long double value = 0;
    if (vcl::TryStrToFloat(Text, value, vcl::FormatSettings())) Density = static_cast<double>(value);
}

}  // namespace

void TMainForm::FormShow() {
    if (!PropertiesForm) throw vcl::Exception("The settings dialog is missing");
    TPropertiesForm& settings = *PropertiesForm;
    // The dialog's fuel-unit radio buttons run the window's fuel-unit commands, already while
    // the stored unit is read into them.
    settings.RunFuelUnitCommand = [this](const std::string& Command) { FuelUnitCommand(Command); };
    // The settings into the dialog and the window.
    settings.LoadSettings();
    vcl::TDataSet& row = SettingsRow();
    IFR_VFR->setText(settings.VFRCB->isChecked() ? "VFR" : "IFR");
    FlightPlanFormChosen = !ui::Text(settings.FPForm).empty();
    WeatherFormChosen = !ui::Text(settings.WeatherForm).empty();

    if (row.FieldByName("InitialSettings")->AsBoolean()) {
        TInitialSettings initial(this, settings);
        initial.FormShow();
        if (ui::Modal().ShowModal(initial) == ui::mrOk) {
            vcl::TDataSet& saved = SettingsRow();
            saved.Edit();
            saved.FieldByName("InitialSettings")->SetAsBoolean(false);
            saved.Post();
        }
    }

    // The default aircraft: the nearest name in key order; none when Aircrafts is empty.
    const std::string aircraft = ui::Text(settings.Aircraft);
    if (!aircraft.empty()) {
        TACRTable& aircrafts = *DataModule1->Aircraft;
        aircrafts.SetIndexName("Name");
        if (!aircrafts.IsEmpty()) {
            aircrafts.FindNearest({vcl::Variant(aircraft)});
            if (ShowSelectedAircraft) ShowSelectedAircraft();
        }
        if (FuelPlanForm && AircraftSelected)
            FuelPlanForm->UnitList->setCurrentIndex(CurrentAircraft->GetFuelUnit() == "Kg" ? 0 : 1);
    }

    CheckFuelUnitItem("None1");
    const std::string volume = SettingsRow().FieldByName("Fuelvolume")->AsString();
    if ((volume == "Liter" || volume == "US Gallon" || volume == "Imp Gallon") && RunVolumeUnitCommand)
        RunVolumeUnitCommand(volume);

    vcl::TDataSet& densities = SettingsRow();
    LoadDensity(settings.specjeta1, settings.JetA1Density, densities.FieldByName("Jet-A1Spec")->AsString());
    LoadDensity(settings.spec100ll, settings.AvgasDensity, densities.FieldByName("100LLSpec")->AsString());

    if (RunNewCommand) RunNewCommand();
    UpdateCommandState();

    const int width = SettingsRow().FieldByName("Width")->AsInteger();
    const int height = SettingsRow().FieldByName("Height")->AsInteger();
    resize(width == 0 ? 538 : width, height == 0 ? 425 : height);

    {
        TSplashScreen splash(this);
        splash.FormShow();
        if (!Closed) ui::Modal().ShowModal(splash);
    }
    if (Closed) return;

    const std::string stored = SettingsRow().FieldByName("Locale")->AsString();
    if (TDataModule1::GetSystemLocaleName() != stored) {
        ui::MessageRequest request;
        request.Caption = "Oooops!";
        request.Text =
            "The national settings (locale) on this system is different than the locale for the database.\nI need to "
            "change to the system locale to make the database work correctly.\n\nDo you want me to do that?";
        request.Buttons = ui::MessageButtons::OkCancel;
        if (ui::Messages().Ask(request) == ui::MessageAnswer::Ok) RepareDatabases1Click();
    }
}

bool TMainForm::FormCloseQuery() {
    const bool weatherDone = DepartureWeatherDone && DestinationWeatherDone && Alternate1WeatherDone &&
                             Alternate2WeatherDone && ExtraAltWeatherDone;
    if (!WeatherDontFetch && !weatherDone) {
        ui::MessageRequest request;
        request.Caption = "Information";
        request.Text =
            "You should wait until the weather fetch is complete before you quit!\n\nDo you really want to quit anyway?";
        request.Buttons = ui::MessageButtons::YesNo;
        if (ui::Messages().Ask(request) != ui::MessageAnswer::Yes) return false;
    }
    // The Save command is enabled exactly for a changed plan with a route.
    if (RouteGiven && PlanChanged) {
        ui::MessageRequest request;
        request.Caption = "Oops!";
        request.Text = "The current flightplan is changed!\nDo you want to save it?";
        request.Buttons = ui::MessageButtons::YesNo;
        if (ui::Messages().Ask(request) == ui::MessageAnswer::Yes && RunSaveCommand) RunSaveCommand();
    }
    if (DataModule1) {
        vcl::TDataSet& row = SettingsRow();
        row.Edit();
        row.FieldByName("Width")->SetAsInteger(width());
        row.FieldByName("Height")->SetAsInteger(height());
        row.Post();
        TDataModule1& module = *DataModule1;
        for (TACRTable* table : {module.Route.get(), module.Aircraft.get(), module.AcftStations.get(),
                                 module.AcftEnvelope.get(), module.AircraftData.get(), module.Country.get(),
                                 module.Nav.get(), module.Properties.get(), module.E6BProperties.get()})
            table->Close();
        for (TACRDatabase* database : {module.NavDatabase.get(), module.CountryGridDatabase.get(),
                                       module.E6BDatabase.get(), module.OrvaleDatabase.get()})
            database->Close();
    }
    Closed = true;
    if (RunUpdater) ui::Programs().Start(ui::Services().ProgramFolder + "OR84UPDATE.exe");
    return true;
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (Closed) {
        event->accept();
        return;
    }
    bool allowed = false;
    try {
        allowed = FormCloseQuery();
    } catch (const std::exception& e) {
        ui::ShowMessage(e.what());
    }
    if (allowed)
        event->accept();
    else
        event->ignore();
}
