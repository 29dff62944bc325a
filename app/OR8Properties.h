// The settings dialog: six pages over the single row of the user database's Properties
// table. Its controls are the live settings other windows read; Save writes the row (and
// the four settings shared with the flight computer into E6B.adb). Some controls act on the
// main window at once.
#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TDataModule1;
class TMainForm;

class TPropertiesForm : public QDialog {
    Q_OBJECT
public:
    // `Module` holds the settings row; `Main` is the window the settings act on (either may
    // be null in a form that only shows).
    TPropertiesForm(QWidget* Owner, TDataModule1* Module, TMainForm* Main);

    QTabWidget* PageControl1;
    // General
    QLineEdit *Aircraft, *FPForm, *AppTime, *AppHeight, *HoldTime, *RR, *Wind1, *Wind2, *Wind3;
    QLabel *AircraftLabel, *FPFormLabel;
    QCheckBox *RRonTripOnly, *AutoFL;
    QRadioButton *DMSrb, *DMDrb;
    // Weights
    QLineEdit *Man, *Woman, *Child, *Infant, *Baggage;
    QComboBox* UnitCB;
    QLabel *Unit1, *Unit2, *Unit3, *Unit4, *Unit5;
    // Fuel
    QRadioButton *Weight, *Liter, *USGallon, *IMPGallon;
    QLineEdit *specjeta1, *spec100ll;
    // ATS
    QLineEdit *AtsFormName, *FaxName;
    QLabel *AtsFormLabel, *FaxLabel;
    QCheckBox *DCT, *DCT1;
    // Weather
    QLineEdit* WeatherForm;
    QLabel* WeatherFormLabel;
    QCheckBox *PrintWeatherCB, *DontFetchWeatherCB;
    // Special
    QCheckBox *SpecialField, *BGColorCB, *VFRCB;
    QFrame* BGColor;
    QPushButton *OKBtn, *BitBtn2;

    // Full paths of the three templates, the fax printer's index (-1 the default printer)
    // and the two densities in kg per litre.
    std::string FlightPlanFormPath, WeatherFormPath, AtsFormPath;
    int FaxIndex = -1;
    double JetA1Density = 0.80;
    double AvgasDensity = 0.71;
    // The colour of the BGColor panel (0x00BBGGRR).
    int BGColorValue = 9887391;

    // The aircraft picker: the picked aircraft's name, or nothing when cancelled.
    std::function<std::optional<std::string>()> PickAircraft;
    // The main window's fuel-unit commands, by their captions ("Weight &Unit", "&Liter" ...).
    std::function<void(const std::string& Command)> RunFuelUnitCommand;

    // Reads the settings row into the controls and the main window.
    void LoadSettings();

    void FormCreate();
    void FormShow();
    void OKBtnClick();
    void AircraftDblClick();
    void FPFormDblClick();
    void WeatherFormDblClick();
    void AtsFormNameDblClick();
    void FaxNameDblClick();
    void UnitCBChange();
    void WeightClick();
    void LiterClick();
    void USGallonClick();
    void IMPGallonClick();
    void specjeta1Change();
    void spec100llChange();
    void AppTimeChange();
    void SpecialFieldClick();
    void BGColorDblClick();
    void BGColorCBClick();
    void DontFetchWeatherCBClick();
    void PrintWeatherCBClick();
    void VFRCBClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A template chosen with the main window's open dialog: the path re-made in the program
    // folder, the edit showing the bare name. False when cancelled.
    bool ChooseTemplate(std::string& Path, QLineEdit* Edit);
    void SetBGColor(int Bgr);
    void ParseDensity(QLineEdit* Edit, double& Density, const char* Sample);
    void SaveE6B();

    TDataModule1* module_;
    TMainForm* main_;
    // The five standard weights as last converted, unrounded; 0 until first read.
    double weights_[5] = {0, 0, 0, 0, 0};
};
