// The fuel conversion dialog: an amount typed in one of five units ("Kg", "Lbs", "Liter",
// "US Gallon", "Imp Gallon") converted at once into the aircraft's fuel unit with the
// density of its fuel type, the result marked when it exceeds the aircraft's maximum fuel.
// After OK the caller copies the text of `Weight` into its Fuel field.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <string>

#include "PlannerServices.h"

class IMainWindow;

class TFuelUpForm : public QDialog {
    Q_OBJECT
public:
    TFuelUpForm(QWidget* owner, IMainWindow& main);

    QLineEdit* Volume;
    QLabel *VolumeLabel, *Weight, *WeightLabel, *Label1;
    QSlider* TrackBar1;
    QLabel *Kg, *Lbs, *Lit, *USG, *ImpG;
    QPushButton *BitBtn1, *BitBtn2;

    // The fuel plan's unit list, whose unit the dialog starts from (none: the aircraft's
    // fuel unit).
    QComboBox* FuelPlanUnitList = nullptr;

    void FormShow();
    // Converts; a text that is no number raises the parser's conversion error and leaves
    // `Weight` as it was.
    void VolumeChange();
    void TrackBar1Change();
    // The unit labels: the track bar to their position.
    void UnitClick(int position);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TPlannerSettings Settings() const;
    IMainWindow& main_;
};

// The settings' densities as the fuel conversions take them.
TPlannerSettings FuelSettings(const IMainWindow& main);
