// The planner's main window: the flight-plan fields, the working state its commands share
// (the route state, the current aircraft, the flags), which commands are enabled, and its
// caption. The commands themselves, the start-up loading and the close come with their own
// units; this holds what they all stand on.
#pragma once

#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Aircraft.h"
#include "HttpClient.h"
#include "MainWindow.h"
#include "PlannerServices.h"
#include "ReportDesigner.h"
#include "RouteState.h"
#include "Services.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QStatusBar;
class QSlider;
class HttpClient;
class TAboutBox;
class TAwyFinderForm;
class TMessageWindow;
class TPropertiesForm;
class TFuelPlanForm;
class TFuelUpForm;
class TLoadAircraftForm;
class TWeightForm;
class TFindNavForm;
class TBalanceCalc;
class TWindsForm1;

// The planner's questions (the aircraft's "overwrite?" and the like) as message boxes.
class TMessageServiceDialog : public UserDialog {
public:
    DialogAnswer Ask(const DialogRequest& request) override;
};

class TMainForm : public QMainWindow, public IMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* Owner = nullptr);
    ~TMainForm() override;

    // ---- the flight-plan fields ----
    QLineEdit *From, *To, *Route, *Alt1, *Alt2;
    QLineEdit *XAlt1, *XAlt2, *XAlt3, *XAlt4, *XAlt5;
    QLineEdit *FL, *FL1, *FL2, *AppFL, *AppFL1, *AppFL2, *AppTime, *AppTime1, *AppTime2;
    QLineEdit *Load, *Fuel, *WD, *WV;
    QLabel* SField;      // the special field's caption above From
    QLabel* IFR_VFR;     // "IFR" or "VFR", the route field's default
    QCheckBox* UseWind;  // use the winds of the winds form
    QLabel* UseWindText;
    QStatusBar* StatusBar1;

    // The commands whose enabled state UpdateCommandState decides, by their design names
    // (tool bar buttons and menu items alike). Menus and the tool bar take these actions.
    QAction* Command(const std::string& Name) const;
    const std::map<std::string, QAction*>& Commands() const { return commands_; }

    // ---- the working state ----
    TRouteState RouteState;
    std::unique_ptr<TAircraft> CurrentAircraft;
    bool PlanChanged = false;
    bool RouteGiven = false;
    std::string RouteTextOnEnter;
    std::string PlanName;
    std::string FlightPlanFormPath, WeatherFormPath, AtsFormPath;
    std::string FaxPrinterName;
    int FaxPrinterIndex = -1;
    bool RunUpdater = false;
    bool PlanReversed = false;
    bool AtsFormReopen = false;
    bool AircraftSelected = false;
    bool FlightPlanFormChosen = false;
    bool WeatherFormChosen = false;
    bool AircraftOverwriteDeclined = false;
    bool Calculated = false;
    bool DepartureWeatherDone = true, DestinationWeatherDone = true, Alternate1WeatherDone = true,
         Alternate2WeatherDone = true, ExtraAltWeatherDone = true;
    bool WeatherAutoPrint = false;
    bool WeatherDontFetch = false;
    bool Calculating = false;
    // The help file in the program folder.
    std::string HelpFile;
    // The open dialog of the template commands, with its current settings.
    ui::FileDialogRequest OpenForm;
    // The fuel-plan and weight forms clear their values when the results are stale.
    std::function<void()> ClearResultForms;

    void FormCreate();
    void FormResize();
    void OrvaleWinHint(const QString& Hint);
    void UpdateCommandState() override;
    void Exit1Click();

    // The settings dialog the program made, whose controls hold the live settings.
    TPropertiesForm* PropertiesForm = nullptr;

    // Aircraft forms: the aircraft picker over `Aircrafts`, shown modally above `Owner`; the
    // picked aircraft's name, or nothing when cancelled.
    std::optional<std::string> PickAircraft(QWidget* Owner);
    // The weight summary and the fuel plan are emptied by ClearResultForms whenever no
    // calculation is valid.
    void ConnectResultForms(TWeightForm& Weights, TFuelPlanForm& FuelPlan);

    // ---- what the forms reach through the main-window interface ----
    TRouteState& CurrentRouteState() override { return RouteState; }
    TAircraft* SelectedAircraft() override { return CurrentAircraft.get(); }
    std::string FieldText(const std::string& Name) const override;
    void SetFieldText(const std::string& Name, const std::string& Text) override;
    std::string Caption() const override;
    void SetCaption(const std::string& Text) override;
    bool Flag(const std::string& Name) const override;
    void SetFlag(const std::string& Name, bool Value) override;
    TACRTable& Table(const std::string& Name) override;
    TACRQuery& Query(const std::string& Name) override;
    std::string SettingText(const std::string& Name) const override;
    bool SettingChecked(const std::string& Name) const override;
    double SettingNumber(const std::string& Name) const override;
    // navigation-point finder
    std::unique_ptr<IProgressWindow> ShowProgress(const std::string& Text) override;
    std::string ActiveControlName() const override;
    void InsertRouteText(const std::string& Text) override;

    // ---- KML export ----
    // Writes the calculated flight as KML to `Name`, with the nearby navigation points when
    // `Full`. False after the message "Cannot write <Name>"; an earlier file there is kept.
    bool WriteKmlFile(const std::string& Name, bool Full);
    // Export to a chosen file, full and flight only; show the program folder's
    // "Flightplan.KML" in the desktop's viewer, full and flight only.
    void ToKMLfile3D1Click();
    void ExporttoKMLfileflightonly1Click();
    void ShowinGoogleEarth1Click();
    void ShowinGoogleEarthflightonly1Click();

    // ---- result tables and the weather fetch ----
    // The short TAF's and the TAF's HTTP clients (the METAR's is NMHTTP1); not owned. One
    // left unset gets a network client of the window's own on first use.
    HttpClient* NMHTTP2 = nullptr;
    HttpClient* NMHTTP3 = nullptr;
    // Set while the weather fetch waits for its answers; Calculate stays disabled meanwhile.
    bool WeatherFetching = false;
    HttpClient& Http(const std::string& Name) override;
    bool WeatherBusy() const override { return WeatherFetching; }
    void SetWeatherBusy(bool Busy) override;

    // ---- printing and report templates ----
    QLabel* FormLabel = nullptr;  // the flight-plan template's base name
    ui::TReportDesignerDialog ReportDesignerDialog1;
    void PreviewBtnClick();
    void PrintnowBtnClick();
    void SelectForm1Click();
    void EditForms1Click();
    void NewForm1Click();
    void WeatherBtnClick();
    void SelectWeatherForm1Click();
    void EditWeatherForrm1Click();
    void ReportDesignerDialog1AfterReportLoaded() {}
    void OpenReportTables() override;
    void CloseReportTables() override;

    // ---- commands, help and the route field's keys ----
    // One command of the window: where it appears ("&Flightplan" and the other menus by their
    // captions, "" for an item on the menu bar itself, "ToolBar", a pop-up menu by its design
    // name, "Label" for a label's click, "LabelDblClick" for a label's or a field's double
    // click), its control's design name, its caption (a tool button's hint, a label's design
    // name), its shortcut and its handler. Adding a command is adding a row.
    struct TCommandRow {
        const char* Place;
        const char* Name;
        const char* Caption;
        const char* Shortcut;
        void (TMainForm::*Handler)();
    };
    static const std::vector<TCommandRow>& CommandTable();
    // The help system's requests, as the class library hands them to the window.
    enum class THelpCommand { Contents, Context, ContextPopup };
    enum class THelpAction { None, Topic, Popup };
    // Decides what the window does itself with a help request (`Action`) and returns whether
    // the class library shall still call the help system (`CallHelp` as it came, or false).
    static bool OrvaleWinHelp(THelpCommand Command, int Data, bool CallHelp, THelpAction& Action);
    // The help context of a control by its design name; 0 when it has none.
    static int HelpContextOf(const std::string& Name);
    QMenu* PopupMenu(const std::string& Name) const;
    void Contents1Click();
    void HelpBtnClick();
    void WhatsThis1Click();
    void SupportontheNet1Click();
    void Properties1Click();
    void Quorvik1Click();
    void IFR_VFRClick();
    void Cut1Click();
    void Copy1Click();
    void Paste1Click();
    void Delete1Click();
    void SelectAll1Click();
    void PopupNavMenuPopup();
    void PopupMenu1Popup();
    void FormKeyUp(int Key);
    // Runs a help request as the application would: the window's decision, then the help
    // system's own call. A missing page is reported, not passed over.
    void HelpRequest(THelpCommand Command, int Data);

    // The caption's fixed start.
    static constexpr char CaptionPrefix[] = "ORVALE 4.1 for Windows - ";

    // ---- start, close, update check and database maintenance ----
    // The client of the update exchanges, the about box (its version component) and the
    // message window; set by the program, not owned.
    HttpClient* NMHTTP1 = nullptr;
    TAboutBox* AboutBox = nullptr;
    TMessageWindow* MessageWindow = nullptr;
    // The running program's version code ("040100123"), the installed navigation data's date
    // (2000-01-01 at the earliest) and the stored updater version ("1" when none).
    std::string GetVersionCode() const;
    vcl::TDateTime GetNavdataDate() const;
    std::string GetUpdaterVersion() const;
    // The base address of the update server from the settings.
    std::string UpdateServerAddress() const;
    void CheckforUpdate1Click();
    void RunUpdater1Click();
    void CheckUpdaterUpgrade();
    void RepareDatabases1Click();
    void CompactDatabases1Click();
    void Backup1Click();
    void Restore1Click();
    void CompleteBackup1Click();
    // Restores the four databases (and the key) from a backup folder; see OrvaleMaintenance.cpp.
    void RestoreFrom(const std::string& Folder);
    // The first show: every setting into the settings dialog and the window, the initial
    // settings, the default aircraft, the window's size, the splash with the update check
    // and the locale check. Errors of the settings row pass on.
    void FormShow();
    // The close: the weather and save questions, the size stored, the databases
    // disconnected, the updater started when asked for. False refuses the close.
    bool FormCloseQuery();
    // Set once a close was allowed (also one the splash or the update check asked for).
    bool Closed = false;
    // Steps of the start and close that belong to commands of their own; each runs when set.
    std::function<void()> RunNewCommand;                          // File, New
    std::function<void()> RunSaveCommand;                         // File, Save
    std::function<void()> ShowSelectedAircraft;                   // the Aircrafts row shown
    std::function<void(const std::string&)> RunVolumeUnitCommand;  // "Liter", "US Gallon", "Imp Gallon"
    void closeEvent(QCloseEvent* event) override;

    // ---- airway finder ----
    // The finder, made with the window and living as long as it.
    TAwyFinderForm* AwyFinderForm = nullptr;
    // A key released in the route field: Space in an IFR route that holds a code, leading
    // blanks aside, shows the finder.
    void RouteKeyUp(int Key);
    void FocusField(const std::string& Name) override;
    TScreenPoint WindowScreenPosition() const override;
    TScreenPoint FieldScreenPosition(const std::string& Name) const override;
    // ---- flight-plan document and Calculate ----
    // The navigation-point finder, the weight-and-balance form and the winds form, made once
    // the databases are open (none before).
    TFindNavForm* FindNavForm = nullptr;
    TBalanceCalc* BalanceCalc = nullptr;
    TWindsForm1* WindsForm = nullptr;
    // Connects the fields' change, enter and exit events (the command table connects the actions).
    void ConnectPlanCommands();
    // The fields' events: a stored field, the Route field, and Load, Fuel, WD and WV.
    void Change();
    void RouteEnter();
    void RouteChange();
    void RouteExit();
    void LoadChange();
    // Resolves the Route into the route state against Nav2000 (see RouteResolution.h).
    void ResolveRoute();
    void CalculateBtnClick();
    // Calculate's steps from the finder's reset to the last table; false on an early stop,
    // whose message was shown.
    bool CalculateFlight();
    void UseWindClick();
    void MultiWindClick();
    void CleanUpBtnClick();
    // New, Open and Save ask this first: Yes when a changed plan is to be saved.
    bool AskToSaveChangedPlan();
    void New1Click();
    void OpenFlightPlanBtnClick();
    void SaveFlightPlanBtnClick();
    void Saveas1Click();
    // Writes the plan's fields into the RouteFile row being edited or inserted.
    void WritePlanRow(TACRTable& Plans, const std::string& Name);
    void ClearFuelLoad1Click();
    void Clear1Click();
    void Clear2Click();
    // The aircraft shown beside the plan: name, make and remark, its descent rate with the
    // box that uses it, the units beside Fuel and Load, and the volume unit of the printed
    // fuel figures.
    QLabel *AircraftName = nullptr, *AircraftMake = nullptr, *AircraftRemark = nullptr;
    QLabel *XDrate = nullptr, *XDrateLBL = nullptr, *FuelUnit = nullptr, *LoadUnit = nullptr;
    QLabel *VolumeUnit = nullptr, *VolumeUnitText = nullptr;
    QCheckBox* UseXDrate = nullptr;
    void CreateAircraftControls();
    // Shows the current Aircrafts row and loads it into CurrentAircraft.
    void ShowAircraft();

    // ---- aircraft commands and fuel units ----
    // The result views (set by ConnectResultForms) and the load and fuel-up dialogs, which
    // are made on first use and live as long as the window, keeping what the user typed.
    TFuelPlanForm* FuelPlanForm = nullptr;
    TWeightForm* WeightForm = nullptr;
    TLoadAircraftForm* LoadAircraftForm = nullptr;
    TFuelUpForm* FuelUpForm = nullptr;
    QLabel* AircraftCaption = nullptr;  // the label "Aircraft"
    // The checked item of the fuel-unit menu: "None1" (the weight unit), "Liter1",
    // "USGallon1" or "ImpGallon1". The items' check marks follow it.
    std::string FuelUnitItem = "None1";
    void SelectAircraftBtnClick();
    void EditAircraftBtnClick();
    void New2Click();
    void Saveas2Click();
    void Export1Click();
    void FromACFTfile1Click();
    void Recreateindex2Click();
    void LoadTheAircraftClick();
    void FuelConvert1Click();
    void None1Click();
    void Liter1Click();
    void USGallon1Click();
    void ImpGallon1Click();
    void SetasDefault1Click();
    void ViewFuelPlan1Click();
    void ViewWeightCalculation1Click();
    // The fuel-unit command named by its menu caption ("Weight &Unit", "&Liter", "&US Gallon",
    // "&Imp Gallon"), as the settings dialog's radio buttons run it; another text does nothing.
    void FuelUnitCommand(const std::string& Caption);
    // The volume-unit command of a stored "Fuelvolume" ("Liter", "US Gallon", "Imp Gallon").
    void VolumeUnitCommand(const std::string& Unit);
    // Checks the fuel-unit item `Name` alone, without running its command.
    void CheckFuelUnitItem(const std::string& Name);

    // ---- ATS flight-plan forms ----
    // Shows the FAA form when the ATS template's path holds "FAA", else the ICAO form, and
    // again as long as the form closed for another template.
    void ATCBtnClick();
    ui::TReportDesignerDialog& ReportDesigner() override { return ReportDesignerDialog1; }
    std::string AtsTemplatePath() const override { return AtsFormPath; }
    void SetAtsTemplatePath(const std::string& Path) override;
    int FaxPrinter() const override { return FaxPrinterIndex; }
    ui::FileDialogRequest& TemplateDialog() override { return OpenForm; }

    // ---- navigation points and about ----
    // The finder, shown modally; it writes the chosen point into the focused field.
    void SelectNavpoint1Click();
    // The point editor on a new row of Nav2000, captioned "Make Navpoint".
    void MakeNavpoint1Click();
    // The field labels: From, Route, To, Alt 1, Alt 2, #1 to #5.
    void Label1Click();
    void Label2Click();
    void Label3Click();
    void Label10Click();
    void Label11Click();
    void Label21Click();
    void Label22Click();
    void Label23Click();
    void Label24Click();
    void Label25Click();
    // The about box, modally.
    void About1Click();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

protected:
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void CreateAirwayFinder();
    // Focuses the field, filters the finder's types for it under the progress window and
    // shows the finder.
    void SelectNavpointFor(QLineEdit* Field, int Filter);
    void BuildCommands();
    void EditCommandsEnabled();
    std::map<std::string, QMenu*> popups_;
    void CreatePrintControls(QWidget* Parent);
    void WriteSpecialField();
    void SetEnabled(const char* Name, bool Enabled);
    bool* FlagMember(const std::string& Name);

    std::map<std::string, QAction*> commands_;
    std::vector<std::unique_ptr<HttpClient>> madeHttpClients_;
    TMessageServiceDialog aircraftDialog_;
    // Aircraft commands: the error box after an aircraft was shown, the name prompt of Save
    // as (true when stored), the weight and the stored volume unit after a new aircraft, and
    // one volume-unit command.
    void ShowAircraftError();
    bool SaveAircraftAs(const std::string& Proposed);
    void ResetFuelUnit();
    void VolumeUnitItemClick(const char* Item, const char* Unit, int UnitIndex);
};

// The Route text split by the class library's comma-text rules: blanks, commas and control
// characters separate, a quoted token may hold blanks, two commas give an empty token.
std::vector<std::string> RouteTokens(const std::string& Text);

// The main window of the running program, or nullptr.
extern TMainForm* MainForm;
