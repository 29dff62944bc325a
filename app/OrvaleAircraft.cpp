// The aircraft side of the main window: the labels that show the selected aircraft, its
// descent-rate box and the fuel-unit display, and the commands on the aircraft (select,
// edit, make, save under another name, export and import as ".acft", rebuild the aircraft
// tables' indexes, load and fuel it) and on the unit of the printed fuel figures.
//
// The fuel-unit items are checked one at a time; `FuelUnitItem` says which, because Qt
// toggles a checkable item before its command runs, and a command on the item already
// checked must change nothing. While the weather fetch waits, the aircraft commands do
// nothing: the fetch lets window events run, and the writers it feeds read the aircraft.
#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QRadioButton>
#include <QSignalBlocker>

#include "Cp1252Text.h"
#include "DataBases.h"
#include "EditAcft.h"
#include "EventRules.h"
#include "FindAcft.h"
#include "FormSupport.h"
#include "FuelPlan.h"
#include "FuelUpForm1.h"
#include "LoadAcft.h"
#include "OR8Properties.h"
#include "Orvale.h"
#include "SysUtils.h"
#include "WAndBForm.h"

namespace {

// The bar separates the label the user sees from the pattern; export and import share this one
// text.
constexpr char kAcftFilter[] = "Aircraft Export file (*.acft)|*.acft";

// The four fuel-unit items in menu order, with their captions.
const std::pair<const char*, const char*> kFuelUnitItems[] = {
    {"None1", "Weight &Unit"}, {"Liter1", "&Liter"}, {"USGallon1", "&US Gallon"}, {"ImpGallon1", "&Imp Gallon"}};

// Reads the first settings row, the same row that SetasDefault1Click writes, and leaves the
// table's cursor there. With no data module the result is an empty text, which VolumeUnitCommand
// matches to no unit.
std::string StoredVolumeUnit() {
    if (!DataModule1) return std::string();
    TACRTable& settings = *DataModule1->Properties;
    settings.First();
    return settings.FieldByName("Fuelvolume")->AsString();
}

// Reads whichever row is current, so the caller must first make sure that the table is not empty.
std::string RowName(TACRTable& aircrafts) { return vcl::TrimRight(aircrafts.FieldByName("Name")->AsString()); }

}  // namespace

// AircraftName doubles as the mark that the controls exist: a second call returns before it makes
// anything twice. The central widget must be in place by the first call, since it becomes the
// parent of everything made here.
void TMainForm::CreateAircraftControls() {
    // The window makes these before its commands, which hook the labels' clicks; the document
    // side asks again when it connects its fields.
    if (AircraftName) return;
    QWidget* central = centralWidget();
    // The object name lets a label be found later through findChild, the way ShowAircraft looks up
    // "FuelCaption".
    auto label = [central](const char* name, const char* text) {
        auto* made = new QLabel(text, central);
        made->setObjectName(name);
        return made;
    };
    AircraftCaption = label("AircraftCaption", "Aircraft");
    AircraftName = label("AircraftName", "No Aircraft selected !");
    QFont bold = AircraftName->font();
    bold.setBold(true);
    AircraftName->setFont(bold);
    QPalette red = AircraftName->palette();
    // Red marks that no aircraft is selected; ShowAircraft turns the name black.
    red.setColor(QPalette::WindowText, Qt::red);
    AircraftName->setPalette(red);
    AircraftMake = label("AircraftMake", "");
    AircraftRemark = label("AircraftRemark", "");
    XDrateLBL = label("XDrateLBL", " ");
    XDrate = label("XDrate", " ");
    XDrate->setFont(bold);
    XDrate->setPalette(red);
    UseXDrate = new QCheckBox("fpm", central);
    UseXDrate->setObjectName("UseXDrate");
    // Stays hidden until ShowAircraft meets an aircraft whose descent rate is not zero.
    UseXDrate->hide();
    FuelUnit = label("FuelUnit", "");
    LoadUnit = label("LoadUnit", "");
    VolumeUnit = label("VolumeUnit", "");
    VolumeUnitText = label("VolumeUnitText", "is used for the Fuel Figures on the Printed Flight Plan");
    VolumeUnit->hide();
    VolumeUnitText->hide();

    auto* aircraftRow = new QHBoxLayout;
    for (QWidget* control : std::initializer_list<QWidget*>{AircraftCaption, AircraftName, AircraftMake,
                                                             AircraftRemark, XDrateLBL, XDrate, UseXDrate})
        aircraftRow->addWidget(control);
    aircraftRow->addStretch();
    auto* unitRow = new QHBoxLayout;
    for (QWidget* control : std::initializer_list<QWidget*>{VolumeUnit, VolumeUnitText}) unitRow->addWidget(control);
    unitRow->addStretch();
    if (auto* layout = qobject_cast<QBoxLayout*>(central->layout())) {
        layout->insertLayout(0, aircraftRow);
        // The count is taken after the first insertion, so the unit row lands just above the last
        // item. With three items at the start there are four by now, and index 3 puts the row
        // before the former third item.
        layout->insertLayout(layout->count() - 1, unitRow);
    }
    // The units stand beside the fields they measure.
    for (auto [field, unit] : {std::pair{Load, LoadUnit}, std::pair{Fuel, FuelUnit}}) {
        // Which row holds the field is not known here, so each box layout is asked. indexOf gives
        // -1 for a layout without the field, and the search stops at the first hit so that the
        // unit is placed once.
        for (QBoxLayout* row : central->findChildren<QBoxLayout*>()) {
            const int at = row->indexOf(field);
            if (at < 0) continue;
            row->insertWidget(at + 1, unit);
            break;
        }
    }
    ui::OnClick(UseXDrate, [this] { LoadChange(); });
    for (const auto& [item, caption] : kFuelUnitItems) Command(item)->setCheckable(true);
    // Agrees with the hidden volume labels above. It only sets the ticks and the remembered item;
    // None1Click does not run.
    CheckFuelUnitItem("None1");
}

// Shows the current row of the Aircraft table and loads CurrentAircraft from it, so the caller
// must put the table on the wanted row first. A message left by the load is not shown here:
// callers follow up with ShowAircraftError.
void TMainForm::ShowAircraft() {
    TDataModule1& module = *DataModule1;
    TACRTable& aircraft = *module.Aircraft;
    auto text = [&aircraft](const char* field) { return vcl::Trim(aircraft.FieldByName(field)->AsString()); };
    const std::string name = text("Name");
    AircraftName->setText(ui::ToQString(name));
    QPalette black = AircraftName->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    AircraftName->setPalette(black);
    AircraftMake->setText(ui::ToQString(text("Make") + " " + text("Model")));
    AircraftRemark->setText(ui::ToQString(text("Remark")));
    const int descentRate = aircraft.FieldByName("XDRate")->AsInteger();
    // Zero stands for no descent rate: both labels become blank and the box is hidden. Hiding does
    // not clear its tick, which SelectAircraftBtnClick does for a newly picked aircraft.
    if (descentRate != 0) {
        XDrate->setText(ui::ToQString(std::to_string(descentRate)));
        XDrateLBL->setText("Descend Rate");
    } else {
        XDrate->setText(" ");
        XDrateLBL->setText(" ");
    }
    UseXDrate->setVisible(descentRate != 0);
    const std::string fuelUnit = text("FuelUnit");
    const std::string maxFuel = text("MaxFuel");
    FuelUnit->setText(ui::ToQString(fuelUnit));
    ui::SetHint(FuelUnit, "Click to fuel up the aircraft.\nMax " + maxFuel + " " + fuelUnit);
    ui::SetHint(Fuel, "Fuel for Take Off!\nMax " + maxFuel + " " + fuelUnit +
                          "|Fuel for Take Off. Add taxi fuel before you fuel up. Double click to fuel up the aircraft.");
    if (auto* fuelCaption = findChild<QLabel*>("FuelCaption"))
        ui::SetHint(fuelCaption, "Click to fuel up the aircraft!\nMax " + maxFuel + " " + fuelUnit);
    const std::string weightUnit = text("WeightUnit");
    LoadUnit->setText(ui::ToQString(weightUnit));
    if (PropertiesForm != nullptr) {
        // Only the exact text "Kg" gives index 0; any other unit gives 1. The handler is called
        // directly because Qt sends no change signal when the index stays the same.
        PropertiesForm->UnitCB->setCurrentIndex(weightUnit == "Kg" ? 0 : 1);
        PropertiesForm->UnitCBChange();
    }
    // Made once, at the first aircraft shown; later calls load into the same object.
    if (!CurrentAircraft) {
        CurrentAircraft = std::make_unique<TAircraft>();
        CurrentAircraft->Dialogs = &aircraftDialog_;
    }
    CurrentAircraft->LoadFromDatabase(name, aircraft, *module.AircraftData, *module.AcftEnvelope, *module.AcftStations);
    AircraftSelected = true;
    for (TACRTable* table : {module.AircraftData.get(), module.AcftEnvelope.get(), module.AcftStations.get()})
        table->SetFiltered(false);
    // Positions 0 and 1 of this list are the weight units; the volume units follow at 2, 3 and 4.
    // A volume unit chosen before is replaced here, which is why a newly picked aircraft needs
    // ResetFuelUnit afterwards.
    if (FuelPlanForm) FuelPlanForm->UnitList->setCurrentIndex(CurrentAircraft->GetFuelUnit() == "Kg" ? 0 : 1);
}

void TMainForm::ShowAircraftError() {
    if (CurrentAircraft && !CurrentAircraft->Message.empty()) ui::ShowError("Error", CurrentAircraft->Message);
}

// ---- select, edit, make, save as ----

void TMainForm::SelectAircraftBtnClick() {
    if (WeatherFetching) return;
    {
        // The inner block ends the picker's life before UpdateCommandState runs.
        TFindAcftForm picker(this, *this);
        if (ui::Modal().ShowModal(picker) == ui::mrOk) {
            UseXDrate->setChecked(false);
            ShowAircraft();
            ShowAircraftError();
            Calculated = false;
            // Must come after ShowAircraft, because None1Click takes the weight unit from the
            // aircraft just loaded.
            ResetFuelUnit();
            if (BalanceCalc) BalanceCalc->LoadAircraft();
        } else if (picker.AircraftSaved() && AircraftSelected) {
            // The picker's editor stored the shown aircraft: it is shown as stored.
            TACRTable& aircrafts = *DataModule1->Aircraft;
            // FindKey searches by the active index, so the name index has to be set first. The
            // picker may have left the table on another row; if the shown name is no longer found,
            // the window stays as it is.
            aircrafts.SetIndexName("Name");
            if (aircrafts.FindKey({vcl::Variant(CurrentAircraft->GetName())})) {
                ShowAircraft();
                ShowAircraftError();
                if (BalanceCalc) BalanceCalc->LoadAircraft();
                Calculated = false;
            }
        }
    }
    UpdateCommandState();
}

void TMainForm::EditAircraftBtnClick() {
    if (WeatherFetching) return;
    TEditAircraftForm editor(this, *this);
    editor.PrepareEdit();
    const bool ok = ui::Modal().ShowModal(editor) == ui::mrOk;
    // The editor's balance data are stored by their own dialog, also when the editor itself
    // is cancelled afterwards: whatever was stored is shown.
    if (ok || editor.AircraftSaved()) {
        TACRTable& aircrafts = *DataModule1->Aircraft;
        const std::string name = ui::Text(editor.Name);
        aircrafts.SetIndexName("Name");
        // With an empty name the table stays where the editor left it, and that row is shown.
        if (!name.empty()) aircrafts.FindKey({vcl::Variant(name)});
        ShowAircraft();
        ShowAircraftError();
        if (BalanceCalc) BalanceCalc->LoadAircraft();
        Calculated = false;
    }
    UpdateCommandState();
}

void TMainForm::New2Click() {
    if (WeatherFetching) return;
    TEditAircraftForm editor(this, *this);
    editor.PrepareNew();
    // The result is not used: making an aircraft does not select it, and the window goes on
    // showing the earlier one.
    ui::Modal().ShowModal(editor);
}

// Returns true only when the aircraft was stored. A cancelled prompt or an empty name returns
// false without a word; a failed save shows its message, if there is one. The import relies on the
// result to decide whether to put the table back on its former row.
bool TMainForm::SaveAircraftAs(const std::string& Proposed) {
    TFindAcftForm prompt(this, *this);
    prompt.ShowAsNamePrompt("Aircraft Name");
    // A name the aircraft tables cannot hold is not offered: the user gives a new one.
    if (Proposed.size() <= static_cast<std::size_t>(TFindAcftForm::MaxNameLength)) ui::SetText(prompt.Search, Proposed);
    if (ui::Modal().ShowModal(prompt) != ui::mrOk) return false;
    const std::string name = ui::Text(prompt.Search);
    if (name.empty()) return false;
    TDataModule1& module = *DataModule1;
    if (CurrentAircraft->SaveToDatabase(name, *module.Aircraft, *module.AircraftData, *module.AcftEnvelope,
                                        *module.AcftStations, AircraftOverwriteDeclined))
        return true;
    if (!CurrentAircraft->Message.empty()) ui::ShowMessage(CurrentAircraft->Message);
    return false;
}

void TMainForm::Saveas2Click() {
    if (WeatherFetching) return;
    // The prompt starts without a proposed name, while the import proposes the name found in the
    // file.
    SaveAircraftAs(std::string());
}

// ---- the ".acft" exchange file ----

void TMainForm::Export1Click() {
    if (WeatherFetching) return;
    ui::FileDialogRequest request;
    request.Title = "Select destination path";
    request.DefaultExt = "acft";
    request.Filter = kAcftFilter;
    const std::optional<std::string> file = ui::Dialogs().SaveFile(request);
    if (!file) return;
    if (!CurrentAircraft->ExportToFile(*file)) ui::ShowError("Error", CurrentAircraft->Message);
}

void TMainForm::FromACFTfile1Click() {
    if (WeatherFetching) return;
    ui::FileDialogRequest request;
    request.Title = "Select file to import";
    request.DefaultExt = "acft";
    request.Filter = kAcftFilter;
    request.FileMustExist = true;
    const std::optional<std::string> file = ui::Dialogs().OpenFile(request);
    if (!file) return;
    TACRTable& aircrafts = *DataModule1->Aircraft;
    // Taken before the prompt can move the table. An empty table gives an empty name, which later
    // skips the way back.
    const std::string previous = aircrafts.IsEmpty() ? std::string() : RowName(aircrafts);
    bool stored = false;
    // Validate runs only after the file was read, so the message in the other branch belongs to
    // whichever step failed. SaveAircraftAs reports its own failures and needs no second message
    // here.
    if (CurrentAircraft->ImportFromFile(*file) && CurrentAircraft->Validate())
        stored = SaveAircraftAs(CurrentAircraft->GetName());
    else
        ui::ShowMessage(CurrentAircraft->Message);
    // The name prompt moves the table as the user types; an aircraft not stored leaves the
    // window on the row that was current before.
    if (!stored && !previous.empty()) {
        aircrafts.SetIndexName("Name");
        aircrafts.FindKey({vcl::Variant(previous)});
    }
    // The import reads into CurrentAircraft itself, replacing the aircraft shown so far. So the
    // current row is loaded again even after a failed or cancelled import; otherwise labels and
    // object could describe different aircraft. An empty table has no row to load.
    if (!aircrafts.IsEmpty()) {
        ShowAircraft();
        ShowAircraftError();
    }
    Calculated = false;
    ResetFuelUnit();
    if (BalanceCalc && AircraftSelected) BalanceCalc->LoadAircraft();
    UpdateCommandState();
}

// ---- indexes ----

void TMainForm::Recreateindex2Click() {
    if (WeatherFetching) return;
    TDataModule1& module = *DataModule1;
    // Fields joined by semicolons form one compound key. The three detail tables hold many rows
    // for one aircraft, told apart by FL, Arm or Nr.
    const std::pair<TACRTable*, const char*> tables[] = {{module.Aircraft.get(), "Name"},
                                                         {module.AircraftData.get(), "Name;FL"},
                                                         {module.AcftStations.get(), "Name;Arm"},
                                                         {module.AcftEnvelope.get(), "Name;Nr"}};
    for (const auto& [table, fields] : tables) {
        // Both states are noted before the first change, because restore puts back exactly these.
        const bool wasOpen = table->Active();
        const bool wasExclusive = table->Exclusive;
        // Whatever fails, the table comes back as it was found.
        auto restore = [&, table = table] {
            table->Close();
            table->Exclusive = wasExclusive;
            if (wasOpen) table->Open();
        };
        try {
            // Exclusive use is asked for at opening, so the table is closed, switched and opened
            // again. Replacing a primary index needs the table to itself.
            table->Close();
            table->Exclusive = true;
            table->Open();
            // The engine adds no index under a name in use: the old one goes first.
            table->IndexDefs().Update();
            if (table->IndexDefs().IndexOf("Name") >= 0) table->DeleteIndex("Name");
            table->AddIndex("Name", fields, {vcl::ixPrimary});
        } catch (...) {
            // Rethrowing ends the loop: tables already done keep their new index, the later ones
            // are untouched, and the closing notice is not shown.
            restore();
            throw;
        }
        restore();
    }
    ui::ShowError("Complete!", "The Aircraft files indexes are reconstructed.");
}

// ---- load and fuel ----

void TMainForm::LoadTheAircraftClick() {
    if (WeatherFetching) return;
    if (!AircraftSelected) {
        ui::ShowError("Sorry!", "You must select an Aircraft\nbefore you can load it.");
        return;
    }
    // Aircraft with stations get the balance dialog; those without get the plain load form.
    if (CurrentAircraft->NrStations > 0) {
        if (!BalanceCalc) {
            BalanceCalc = new TBalanceCalc(this, *this);
            // Loaded here only when the dialog is first made. Later changes of aircraft reach it
            // through the select, edit and import commands, so reopening it does not reload.
            BalanceCalc->LoadAircraft();
        }
        // Set before each showing, since the fuel plan form may have been connected after the
        // dialog was made.
        BalanceCalc->FuelPlanUnitList = FuelPlanForm ? FuelPlanForm->UnitList : nullptr;
        ui::Modal().ShowModal(*BalanceCalc);
        return;
    }
    if (!LoadAircraftForm) LoadAircraftForm = new TLoadAircraftForm(this, *this);
    ui::Modal().ShowModal(*LoadAircraftForm);
}

void TMainForm::FuelConvert1Click() {
    if (WeatherFetching) return;
    if (!AircraftSelected) {
        ui::ShowError("Sorry!", "You must select an Aircraft before\nyou can use the fuel converter.");
        return;
    }
    if (!FuelUpForm) FuelUpForm = new TFuelUpForm(this, *this);
    FuelUpForm->FuelPlanUnitList = FuelPlanForm ? FuelPlanForm->UnitList : nullptr;
    // Only an accepted dialog changes the fuel field; cancelling leaves it as it was.
    if (ui::Modal().ShowModal(*FuelUpForm) == ui::mrOk) Fuel->setText(FuelUpForm->Weight->text());
}

// ---- fuel units ----

void TMainForm::CheckFuelUnitItem(const std::string& Name) {
    // Callers may pass FuelUnitItem itself to restore the ticks; the assignment then changes
    // nothing.
    FuelUnitItem = Name;
    // setChecked does not trigger an action, so setting the ticks runs none of the unit commands.
    for (const auto& [item, caption] : kFuelUnitItems) Command(item)->setChecked(Name == item);
}

void TMainForm::None1Click() {
    if (WeatherFetching) return;
    if (FuelUnitItem == "None1") {
        CheckFuelUnitItem(FuelUnitItem);  // Qt's own toggle undone
        return;
    }
    if (FuelPlanForm)
        FuelPlanForm->UnitList->setCurrentIndex(!CurrentAircraft || CurrentAircraft->GetFuelUnit() == "Kg" ? 0 : 1);
    CheckFuelUnitItem("None1");
    if (PropertiesForm) {
        // Keeps this button's own signals from reaching its handlers while the dialog is brought
        // into line with the menu.
        const QSignalBlocker quiet(PropertiesForm->Weight);
        PropertiesForm->Weight->setChecked(true);
    }
    VolumeUnit->hide();
    VolumeUnitText->hide();
    Calculated = false;
    UpdateCommandState();
}

// Shared by the three volume items. UnitIndex is the unit's position in the fuel plan's list:
// "USGallon1" passes 3, which selects entry 3 there, checks the USGallon button and shows "US
// Gallon" in the window.
void TMainForm::VolumeUnitItemClick(const char* Item, const char* Unit, int UnitIndex) {
    if (WeatherFetching) return;
    if (FuelUnitItem == Item) {
        CheckFuelUnitItem(FuelUnitItem);
        return;
    }
    if (FuelPlanForm) FuelPlanForm->UnitList->setCurrentIndex(UnitIndex);
    CheckFuelUnitItem(Item);
    if (PropertiesForm) {
        QRadioButton* button = UnitIndex == 2 ? PropertiesForm->Liter
                               : UnitIndex == 3 ? PropertiesForm->USGallon
                                                : PropertiesForm->IMPGallon;
        const QSignalBlocker quiet(button);
        button->setChecked(true);
    }
    VolumeUnit->setText(Unit);
    VolumeUnit->show();
    VolumeUnitText->show();
    Calculated = false;
    UpdateCommandState();
}

void TMainForm::Liter1Click() { VolumeUnitItemClick("Liter1", "Liter", 2); }

void TMainForm::USGallon1Click() { VolumeUnitItemClick("USGallon1", "US Gallon", 3); }

void TMainForm::ImpGallon1Click() { VolumeUnitItemClick("ImpGallon1", "Imp Gallon", 4); }

// Compares the whole caption, ampersand included, so these texts must match kFuelUnitItems
// exactly. An unknown caption does nothing.
void TMainForm::FuelUnitCommand(const std::string& Caption) {
    if (Caption == "Weight &Unit") None1Click();
    if (Caption == "&Liter") Liter1Click();
    if (Caption == "&US Gallon") USGallon1Click();
    if (Caption == "&Imp Gallon") ImpGallon1Click();
}

// Takes the plain unit names, as stored in the settings. An empty or unknown name leaves the
// current unit alone.
void TMainForm::VolumeUnitCommand(const std::string& Unit) {
    if (Unit == "Liter") Liter1Click();
    if (Unit == "US Gallon") USGallon1Click();
    if (Unit == "Imp Gallon") ImpGallon1Click();
}

// Going through the weight unit first matters twice. If no volume unit is stored, the weight unit
// remains. If "Liter" is both chosen and stored, Liter1Click would otherwise take it for a
// repeated click and return, leaving the fuel plan's list on the weight unit that ShowAircraft
// set.
void TMainForm::ResetFuelUnit() {
    None1Click();
    VolumeUnitCommand(StoredVolumeUnit());
}

void TMainForm::SetasDefault1Click() {
    if (WeatherFetching) return;
    // Stays empty for the weight unit; ResetFuelUnit then finds no volume unit to switch to.
    std::string unit;
    // The list's entries must be spelled as VolumeUnitCommand expects, because this text is what
    // it later compares.
    if (FuelUnitItem != "None1")
        unit = FuelPlanForm ? ui::FromQString(FuelPlanForm->UnitList->currentText()) : ui::FromQString(VolumeUnit->text());
    TACRTable& settings = *DataModule1->Properties;
    settings.First();
    // The row must be in edit state before the field is set, and Post stores the change.
    settings.Edit();
    settings.FieldByName("Fuelvolume")->SetAsString(unit);
    settings.Post();
}
