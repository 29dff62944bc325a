// The main window's side of the forms' interface: its fields, flags and caption, the data
// module's components and the settings dialog's controls, each found by its design name.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <stdexcept>

#include "Cp1252Text.h"
#include "EventRules.h"
#include "DataBases.h"
#include "HttpNetworkClient.h"
#include "OR8Properties.h"
#include "Orvale.h"
#include "Prepare.h"

namespace {

// Being [[noreturn]], it can close functions that return a reference or pointer without a dummy
// return after it. A missing edit "Foo" gives: The main window has no field "Foo".
[[noreturn]] void Unknown(const char* What, const std::string& Name) {
    throw std::invalid_argument(std::string("The main window has no ") + What + " \"" + Name + "\"");
}

// Throws logic_error while the data module does not exist, where a wrong name gives
// invalid_argument, so a caller can tell the two cases apart.
TDataModule1& Module() {
    if (DataModule1 == nullptr) throw std::logic_error("The databases are not open");
    return *DataModule1;
}

// findChild searches the whole tree below Owner and matches both object name and type, so a label
// of the same name is not taken for the field.
QLineEdit* Field(const QObject* Owner, const std::string& Name) {
    auto* edit = Owner->findChild<QLineEdit*>(ui::ToQString(Name));
    if (edit == nullptr) Unknown("field", Name);
    return edit;
}

}  // namespace

// Besides the edits: the plan's name, the winds form's wind-mode caption "UseWindText", and
// the fuel-volume label, which reads empty while it is hidden.
std::string TMainForm::FieldText(const std::string& Name) const {
    if (Name == "PlanName") return PlanName;
    if (Name == "UseWindText") return ui::FromQString(UseWindText->text());
    if (Name == "VolumeUnit") {
        // A missing label reads as empty instead of throwing. isHidden() asks about the label
        // itself; isVisible() would also be false whenever a parent window is hidden.
        auto* label = findChild<QLabel*>("VolumeUnit");
        return label != nullptr && !label->isHidden() ? ui::FromQString(label->text()) : std::string();
    }
    return ui::Text(Field(this, Name));
}

// Writes less than FieldText reads: "PlanName" and "VolumeUnit" have no case here and go to the
// line-edit lookup, which throws when no edit bears that name.
void TMainForm::SetFieldText(const std::string& Name, const std::string& Text) {
    if (auto* label = findChild<QLabel*>(ui::ToQString(Name)); label && Name == "UseWindText") {
        label->setText(ui::ToQString(Text));
        return;
    }
    Field(this, Name)->setText(ui::ToQString(Text));
}

std::string TMainForm::Caption() const { return ui::FromQString(windowTitle()); }

void TMainForm::SetCaption(const std::string& Text) { setWindowTitle(ui::ToQString(Text)); }

// One table serves both Flag and SetFlag. The result is never null, because an unlisted name
// throws; names are compared by content and case.
bool* TMainForm::FlagMember(const std::string& Name) {
    const std::pair<const char*, bool*> flags[] = {
        {"Calculated", &Calculated},
        {"Calculating", &Calculating},
        {"PlanChanged", &PlanChanged},
        {"RouteGiven", &RouteGiven},
        {"PlanReversed", &PlanReversed},
        {"AircraftSelected", &AircraftSelected},
        {"AircraftOverwriteDeclined", &AircraftOverwriteDeclined},
        {"FlightPlanFormChosen", &FlightPlanFormChosen},
        {"WeatherFormChosen", &WeatherFormChosen},
        {"AtsFormReopen", &AtsFormReopen},
        {"RunUpdater", &RunUpdater},
        {"DepartureWeatherDone", &DepartureWeatherDone},
        {"DestinationWeatherDone", &DestinationWeatherDone},
        {"Alternate1WeatherDone", &Alternate1WeatherDone},
        {"Alternate2WeatherDone", &Alternate2WeatherDone},
        {"ExtraAltWeatherDone", &ExtraAltWeatherDone},
        {"WeatherAutoPrint", &WeatherAutoPrint},
        {"WeatherDontFetch", &WeatherDontFetch},
    };
    for (const auto& [name, member] : flags)
        if (Name == name) return member;
    Unknown("flag", Name);
}

bool TMainForm::Flag(const std::string& Name) const {
    // The winds box counts as set only while it is shown.
    if (Name == "UseWind") return !UseWind->isHidden() && UseWind->isChecked();
    // The cast is needed because FlagMember hands out a writable pointer; the flag is only read
    // here.
    return *const_cast<TMainForm*>(this)->FlagMember(Name);
}

// "UseWind" can be read through Flag but not set here, since it is a check box state and not in
// FlagMember's table. Setting a flag does not refresh the commands; that takes a separate
// UpdateCommandState().
void TMainForm::SetFlag(const std::string& Name, bool Value) { *FlagMember(Name) = Value; }

TACRTable& TMainForm::Table(const std::string& Name) {
    TDataModule1& m = Module();
    // Holds the addresses of the owning pointers, not of the tables, so the list can be built
    // while some tables have not been created.
    const std::pair<const char*, std::unique_ptr<TACRTable>*> tables[] = {
        {"Route", &m.Route},
        {"Aircraft", &m.Aircraft},
        {"AircraftData", &m.AircraftData},
        {"AcftStations", &m.AcftStations},
        {"AcftEnvelope", &m.AcftEnvelope},
        {"Properties", &m.Properties},
        {"FlightPlan", &m.FlightPlan},
        {"Fuel", &m.Fuel},
        {"Weights", &m.Weights},
        {"MainAlt", &m.MainAlt},
        {"XtraAlt", &m.XtraAlt},
        {"Miscellaneous", &m.Miscellaneous},
        {"SelAcftStations", &m.SelAcftStations},
        {"SelAcftEnvelope", &m.SelAcftEnvelope},
        {"WindCorr", &m.WindCorr},
        {"Weather", &m.Weather},
        {"WeatherXAlt", &m.WeatherXAlt},
        {"AtsTable", &m.AtsTable},
        {"Nav", &m.Nav},
        {"AirwayTable", &m.AirwayTable},
        {"Country", &m.Country},
        {"Gridmora", &m.Gridmora},
        {"E6BProperties", &m.E6BProperties},
    };
    // A listed table that has not been created fails like an unknown name, so the returned
    // reference is never to a null table. The data module keeps ownership.
    for (const auto& [name, table] : tables)
        if (Name == name && *table) return **table;
    Unknown("table", Name);
}

TACRQuery& TMainForm::Query(const std::string& Name) {
    TDataModule1& m = Module();
    if (Name == "NavQuery" && m.NavQuery) return *m.NavQuery;
    if (Name == "AirwayQuery" && m.AirwayQuery) return *m.AirwayQuery;
    Unknown("query", Name);
}

// Reads what the dialog's control shows at this moment. Without a dialog every name is reported as
// an unknown setting.
std::string TMainForm::SettingText(const std::string& Name) const {
    if (PropertiesForm == nullptr) Unknown("setting", Name);
    auto* edit = PropertiesForm->findChild<QLineEdit*>(ui::ToQString(Name));
    // A drop-down list's setting is its chosen text ("UnitCB").
    if (edit == nullptr) {
        if (auto* list = PropertiesForm->findChild<QComboBox*>(ui::ToQString(Name))) return ui::FromQString(list->currentText());
        Unknown("setting", Name);
    }
    return ui::Text(edit);
}

bool TMainForm::SettingChecked(const std::string& Name) const {
    if (PropertiesForm == nullptr) Unknown("setting", Name);
    // QAbstractButton covers check boxes and radio buttons alike.
    auto* button = PropertiesForm->findChild<QAbstractButton*>(ui::ToQString(Name));
    if (button == nullptr) Unknown("setting", Name);
    return button->isChecked();
}

// These come from the dialog's own members, not from the text of a control, so nothing is parsed
// and no bad input has to be handled.
double TMainForm::SettingNumber(const std::string& Name) const {
    if (PropertiesForm == nullptr) Unknown("setting", Name);
    if (Name == "JetA1Density") return PropertiesForm->JetA1Density;
    if (Name == "AvgasDensity") return PropertiesForm->AvgasDensity;
    if (Name == "FaxIndex") return PropertiesForm->FaxIndex;
    Unknown("setting", Name);
}

namespace {

// The progress window of one slow step, freed with the object.
class TPrepareProgress : public IMainWindow::IProgressWindow {
public:
    TPrepareProgress(QWidget* Owner, const std::string& Text) : form_(Owner) {
        form_.Label1->setText(ui::ToQString(Text));
        form_.show();
        // Paints at once: the slow step that follows may not return to the event loop, and the
        // window would stay blank until it did.
        form_.repaint();
    }

private:
    TPrepareForm form_;
};

}  // namespace

// The caller must hold the result for as long as the step runs; dropping it closes the window
// immediately.
std::unique_ptr<IMainWindow::IProgressWindow> TMainForm::ShowProgress(const std::string& Text) {
    return std::make_unique<TPrepareProgress>(this, Text);
}

// Names only the airport and route fields; focus elsewhere, for instance in FL, gives an empty
// string. The window's own focusWidget() still answers while another window is active.
std::string TMainForm::ActiveControlName() const {
    const QWidget* focused = focusWidget();
    if (focused == nullptr) return {};
    for (const QLineEdit* field : {From, To, Route, Alt1, Alt2, XAlt1, XAlt2, XAlt3, XAlt4, XAlt5})
        if (focused == field) return ui::FromQString(field->objectName());
    return {};
}

// insert() works at the cursor and replaces any selected text.
void TMainForm::InsertRouteText(const std::string& Text) { Route->insert(ui::ToQString(Text)); }

HttpClient& TMainForm::Http(const std::string& Name) {
    // Points at the member itself, so that a client made below is stored there and later calls
    // with the same name get it again.
    HttpClient** client = Name == "NMHTTP1"   ? &NMHTTP1
                          : Name == "NMHTTP2" ? &NMHTTP2
                          : Name == "NMHTTP3" ? &NMHTTP3
                                              : nullptr;
    if (client == nullptr) Unknown("HTTP client", Name);
    if (*client == nullptr) {
        // Clients made here are owned by the list, while one already set in the member is used as
        // it is. Growth of the list moves the owning pointers, not the clients, so the members
        // stay valid.
        madeHttpClients_.push_back(std::make_unique<HttpNetworkClient>());
        *client = madeHttpClients_.back().get();
    }
    return **client;
}

void TMainForm::SetWeatherBusy(bool Busy) {
    WeatherFetching = Busy;
    // The fetch shows its progress in the caption, which the command states would reset.
    const QString caption = windowTitle();
    UpdateCommandState();
    // Also done when Busy is false, so the end of a fetch leaves the last progress text in place
    // until the caption is next set or the command states are updated.
    setWindowTitle(caption);
}
