// The fuel plan of the last calculation: holding, both alternates, trip, route reserve, the
// minimum for take-off, the extra fuel and the fuel for take-off, each with its time, in the
// unit picked in `UnitList` ("Kg", "Lbs", "Liter", "US Gallon", "Imp Gallon"). It writes
// nothing. With a holding fuel flow of 0 the extra fuel has no time: its times read "0:00".
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

class IMainWindow;

class TFuelPlanForm : public QDialog {
    Q_OBJECT
public:
    TFuelPlanForm(QWidget* owner, IMainWindow& main);

    QLabel *Unit, *HOLDw, *HOLDt, *ALT1w, *ALT1t, *ALT2w, *ALT2t, *TFw, *TFt, *RRw, *RRt, *RRL;
    QLabel *MINFUELw, *MINFUELt, *XTRAw, *XTRAt, *FUELTOw, *FUELTOt;
    QLabel *Alt1, *Alt1Dist, *Alt2, *Alt2Dist, *Dest, *DestDist;
    QComboBox* UnitList;
    QPushButton* Close;

    // The figures in kilograms, the extra fuel in the aircraft's fuel unit.
    double HoldingKg = 0, Alt1Kg = 0, Alt2Kg = 0, TripKg = 0, ReserveKg = 0, MinimumKg = 0, ExtraKg = 0,
           TakeOffKg = 0, ExtraFuel = 0;
    bool FuelUnitIsKg = false;

    void FormActivate();
    void UnitListChange();
    void ClearValues();

protected:
    void showEvent(QShowEvent* event) override;

private:
    IMainWindow& main_;
};
