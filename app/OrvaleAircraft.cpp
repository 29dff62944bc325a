// The aircraft side of the main window: the labels that show the selected aircraft, its
// descent-rate box and the fuel-unit display.
#include <QBoxLayout>
#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>

#include "Cp1252Text.h"
#include "DataBases.h"
#include "EventRules.h"
#include "FormSupport.h"
#include "OR8Properties.h"
#include "Orvale.h"
#include "SysUtils.h"

void TMainForm::CreateAircraftControls() {
    QWidget* central = centralWidget();
    auto label = [central](const char* name, const char* text) {
        auto* made = new QLabel(text, central);
        made->setObjectName(name);
        return made;
    };
    AircraftName = label("AircraftName", "No Aircraft selected !");
    QFont bold = AircraftName->font();
    bold.setBold(true);
    AircraftName->setFont(bold);
    QPalette red = AircraftName->palette();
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
    UseXDrate->hide();
    FuelUnit = label("FuelUnit", "");
    LoadUnit = label("LoadUnit", "");
    VolumeUnit = label("VolumeUnit", "");
    VolumeUnitText = label("VolumeUnitText", "is used for the Fuel Figures on the Printed Flight Plan");
    VolumeUnit->hide();
    VolumeUnitText->hide();

    auto* aircraftRow = new QHBoxLayout;
    for (QWidget* control : std::initializer_list<QWidget*>{AircraftName, AircraftMake, AircraftRemark, XDrateLBL,
                                                             XDrate, UseXDrate})
        aircraftRow->addWidget(control);
    aircraftRow->addStretch();
    auto* unitRow = new QHBoxLayout;
    for (QWidget* control : std::initializer_list<QWidget*>{new QLabel("Fuel unit", central), FuelUnit,
                                                             new QLabel("Load unit", central), LoadUnit, VolumeUnit,
                                                             VolumeUnitText})
        unitRow->addWidget(control);
    unitRow->addStretch();
    if (auto* layout = qobject_cast<QBoxLayout*>(central->layout())) {
        layout->insertLayout(0, aircraftRow);
        layout->insertLayout(layout->count() - 1, unitRow);
    }
    ui::OnClick(UseXDrate, [this] { LoadChange(); });
}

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
    const std::string weightUnit = text("WeightUnit");
    LoadUnit->setText(ui::ToQString(weightUnit));
    if (PropertiesForm != nullptr) {
        PropertiesForm->UnitCB->setCurrentIndex(weightUnit == "Kg" ? 0 : 1);
        PropertiesForm->UnitCBChange();
    }
    if (!CurrentAircraft) {
        CurrentAircraft = std::make_unique<TAircraft>();
        CurrentAircraft->Dialogs = &aircraftDialog_;
    }
    CurrentAircraft->LoadFromDatabase(name, aircraft, *module.AircraftData, *module.AcftEnvelope, *module.AcftStations);
    AircraftSelected = true;
    for (TACRTable* table : {module.AircraftData.get(), module.AcftEnvelope.get(), module.AcftStations.get()})
        table->SetFiltered(false);
}
