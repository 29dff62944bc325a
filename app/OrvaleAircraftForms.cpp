// The main window's side of the aircraft forms: the aircraft picker that the settings
// dialog's aircraft field opens, and the result views it empties and shows.
#include "DataBases.h"
#include "FindAcft.h"
#include "FuelPlan.h"
#include "WeightCalcForm.h"
#include "Orvale.h"
#include "Services.h"
#include "SysUtils.h"

std::optional<std::string> TMainForm::PickAircraft(QWidget* Owner) {
    TFindAcftForm picker(Owner, *this);
    if (ui::Modal().ShowModal(picker) != ui::mrOk) return std::nullopt;
    return vcl::TrimRight(Table("Aircraft").FieldByName("Name")->AsString());
}

void TMainForm::ConnectResultForms(TWeightForm& Weights, TFuelPlanForm& FuelPlan) {
    WeightForm = &Weights;
    FuelPlanForm = &FuelPlan;
    ClearResultForms = [&Weights, &FuelPlan] {
        Weights.ClearValues();
        FuelPlan.ClearValues();
    };
}

void TMainForm::ViewFuelPlan1Click() {
    if (FuelPlanForm) FuelPlanForm->show();
}

void TMainForm::ViewWeightCalculation1Click() {
    if (WeightForm) WeightForm->show();
}
