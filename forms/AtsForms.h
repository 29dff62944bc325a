// The ATS flight-plan forms: the ICAO form (`TICAO_Flightplan`, caption "ATS Flightplan") and
// the FAA form (`TFAA_Flightplan`, caption "FAA Flightplan"), two views of the one row of
// table `Ats` that the result writer fills after each calculation. The user completes the
// row and previews, prints (faxes) or files it through the window's ATS report template.
//
// Both forms are one design: the FAA form lacks some of the ICAO form's controls (those
// members stay nullptr), names others differently and adds the pilot's address. The main
// window makes a form for one showing, shows it modally and frees it; when the user picks
// another template inside the form, the form sets the window's flag "AtsFormReopen" and
// closes, and the window opens the form that fits the new template.
//
// `Ats` is open while the form is shown. OK, Cancel and Select ATS Form close it; after
// Fax it the row stays open until the next showing. Missing required items are only warned
// about: every command goes on after the warning.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

#include "DB.h"

class IMainWindow;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class TACRTable;

namespace ui {
class TDBCheckBox;
class TDBEdit;
class TDBMemo;
}  // namespace ui

// Where the ICAO form stands on a screen `ScreenHeight` pixels high: 726 pixels high and
// centred vertically (the top cut to a whole number), or the whole height from the top on a
// screen lower than 727 pixels.
struct TAtsFormPlacement {
    int Top = 0;
    int Height = 0;
};
TAtsFormPlacement IcaoFormPlacement(int ScreenHeight);

class TAtsFlightplanForm : public QDialog {
    Q_OBJECT
public:
    ~TAtsFlightplanForm() override;

    bool Faa() const { return faa_; }

    // ---- controls, on the fields of the same names unless noted ----
    ui::TDBEdit *EditAircraftID, *EditFlightRules, *EditTypeOfAircraft, *EditEquipment, *EditDepartureAerodrome,
        *EditTime, *EditCruisingSpeed, *EditLevel, *EditDestinationAerodrome, *EditTotalEETHr, *EditTotalEETMin,
        *EditAltAerodrome, *EditAltAerodrome2, *EditEnduranceHr, *EditEnduranceMin, *EditPersonsOnBoard,
        *EditDinghiesColour, *EditAircraftColorAndMarkings, *EditPIC;
    ui::TDBEdit* FiledBy;  // FiledBy
    ui::TDBEdit* Phone;    // PhoneNr
    ui::TDBMemo* Route;
    ui::TDBMemo* Other;            // OtherInformation
    ui::TDBMemo* EditRemarksText;  // RemarksText, one line high
    // ICAO only.
    ui::TDBEdit *EditTypeOfFlight = nullptr, *EditNumber = nullptr, *EditWakeTurbulenceCat = nullptr,
                *EditDinghiesNumber = nullptr, *EditDinghiesCapacity = nullptr;
    ui::TDBEdit* DBEdit1 = nullptr;  // DateOfFlight, shown with the setting "Special-ATS"
    QLabel *SpecialLabel = nullptr, *DateOfFlightLabel = nullptr;
    QFrame* SpecialBevel = nullptr;
    ui::TDBCheckBox *Emergency = nullptr, *EmergencyUHF = nullptr, *EmergencyVHF = nullptr, *EmergencyELT = nullptr;
    ui::TDBCheckBox *SurvivalEquipment = nullptr, *SurvivalEquipmentPolar = nullptr,
                    *SurvivalEquipmentDesert = nullptr, *SurvivalEquipmentMaritime = nullptr,
                    *SurvivalEquipmentJungle = nullptr, *SurvivalEquipmentMountain = nullptr;
    ui::TDBCheckBox *Jackets = nullptr, *JacketsLight = nullptr, *JacketsFloures = nullptr, *JacketsUHF = nullptr,
                    *JacketsVHF = nullptr;
    ui::TDBCheckBox *Dinghies = nullptr, *DinghiesCover = nullptr;
    // FAA only: the pilot's address (PICAddress).
    ui::TDBMemo* EditPICAddress = nullptr;

    QPushButton *Ok, *Cancel, *Help, *Preview, *FaxIt;
    QWidget* Panel1;
    QScrollArea* ScrollBox1;
    QMenu* PopupMenu1;
    QAction *SelectATSForm1, *EditCurrentATSForm1;

    // ---- handlers ----
    // Takes the owner's colour, shows or hides the date of flight, sets the long hints,
    // places the ICAO form on the screen, clears "AtsFormReopen" and opens `Ats`.
    void FormShow();
    // Warns ("Ooops!") about the required items that are empty; stops nothing.
    void CheckComplete();
    void OkClick();
    void CancelClick();
    void HelpClick();
    void PreviewClick();
    void FaxItClick();
    void EditCurrentATSForm1Click();
    void SelectATSForm1Click();
    // Escape and the window's close box cancel as the Cancel button does, so no pending edit
    // of the row outlives the form.
    void reject() override;

protected:
    TAtsFlightplanForm(QWidget* Owner, IMainWindow& Main, bool Faa);
    void showEvent(QShowEvent* event) override;

private:
    void BuildIcao(QWidget* Box);
    void BuildFaa(QWidget* Box);
    // Sets `Remarks` by whether the remarks hold text and posts a pending edit of `Ats`.
    void SaveRow();
    // Runs `Report` with the report component reading this form's `Ats` row.
    template <class Report>
    void WithAtsRow(Report report);

    IMainWindow& main_;
    bool faa_;
    TACRTable& ats_;
    std::unique_ptr<vcl::TDataSource> atsSource_;
};

// The ICAO flight plan.
class TICAO_Flightplan : public TAtsFlightplanForm {
    Q_OBJECT
public:
    TICAO_Flightplan(QWidget* Owner, IMainWindow& Main) : TAtsFlightplanForm(Owner, Main, false) {}
};

// The FAA flight plan.
class TFAA_Flightplan : public TAtsFlightplanForm {
    Q_OBJECT
public:
    TFAA_Flightplan(QWidget* Owner, IMainWindow& Main) : TAtsFlightplanForm(Owner, Main, true) {}
};
