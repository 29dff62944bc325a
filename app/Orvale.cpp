// The main window; see Orvale.h.
#include "Orvale.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QVBoxLayout>

#include "AppWindow.h"
#include "Cp1252Text.h"
#include "EventRules.h"
#include "WAndBForm.h"

// Builds the main window and decides which of its commands are enabled. The constructor creates
// the fields, then one action per entry of the command list, then the menus and other controls,
// and ends with a first state update; FormCreate afterwards supplies the route state, the aircraft
// and the start-up hooks. Other code changes the window's flags, such as Calculated, PlanChanged
// and WeatherFetching, and UpdateCommandState turns them into enabled states, visibility and the
// caption, so it has to run after a flag changes. The pointer here lets code elsewhere reach the
// running window, and is null when none exists.
TMainForm* MainForm = nullptr;

namespace {

// Ok leaves the switch and shares the final return, so a value outside the enumeration also gives
// a box with a single Ok button.
ui::MessageButtons ToButtons(DialogButtons buttons) {
    switch (buttons) {
        case DialogButtons::YesNo: return ui::MessageButtons::YesNo;
        case DialogButtons::OkCancel: return ui::MessageButtons::OkCancel;
        case DialogButtons::Ok: break;
    }
    return ui::MessageButtons::Ok;
}

// Used for the default button of a request. FromAnswer is its mirror image, so an answer added to
// one has to be added to the other, or it silently becomes Ok.
ui::MessageAnswer ToAnswer(DialogAnswer answer) {
    switch (answer) {
        case DialogAnswer::Cancel: return ui::MessageAnswer::Cancel;
        case DialogAnswer::Yes: return ui::MessageAnswer::Yes;
        case DialogAnswer::No: return ui::MessageAnswer::No;
        case DialogAnswer::Ok: break;
    }
    return ui::MessageAnswer::Ok;
}

DialogAnswer FromAnswer(ui::MessageAnswer answer) {
    switch (answer) {
        case ui::MessageAnswer::Cancel: return DialogAnswer::Cancel;
        case ui::MessageAnswer::Yes: return DialogAnswer::Yes;
        case ui::MessageAnswer::No: return DialogAnswer::No;
        case ui::MessageAnswer::Ok: break;
    }
    return DialogAnswer::Ok;
}

// The commands whose state the window decides, by their design names.
const char* const kCommandNames[] = {
    "EditAircraftBtn", "FuelUpAcftBtn", "LoadAcftBtn", "EditAircraft1", "Edit1", "Saveas2", "FuelConvert1", "None1",
    "Liter1", "USGallon1", "ImpGallon1", "SetasDefault1", "ATCBtn", "ATSdata1", "ViewFPDBN", "ViewData1",
    "ViewFuelPlan1", "ViewWeightCalculation1", "ViewFuelPlan2", "ViewWeightCalculation2", "PreviewBtn",
    "PrintPreview1", "ToKMLfile3D1", "ShowinGoogleEarth1", "ExporttoKMLfileflightonly1",
    "ShowinGoogleEarthflightonly1", "WeatherBtn", "WeatherPreview1", "PrintnowBtn", "Print1", "CleanUpBtn",
    "CleanUp1", "SaveFlightPlanBtn", "Save1", "MultiWind", "Saveas1", "CalculateBtn", "Calculate1"};

// A width of 0 sets no fixed width and leaves the size to the layout or to later code, as for
// Route. The parent owns the edit, so nothing here deletes it.
QLineEdit* FieldEdit(QWidget* parent, const char* name, int width = 0) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    if (width) edit->setFixedWidth(width);
    return edit;
}

}  // namespace

// The planner's code knows only its own dialog types. The request is translated field by field for
// the message service, and the service's answer is translated back.
DialogAnswer TMessageServiceDialog::Ask(const DialogRequest& request) {
    ui::MessageRequest message;
    message.Caption = request.Caption;
    message.Text = request.Text;
    message.Buttons = ToButtons(request.Buttons);
    message.DefaultAnswer = ToAnswer(request.DefaultAnswer);
    return FromAnswer(ui::Messages().Ask(message));
}

TMainForm::TMainForm(QWidget* Owner) : QMainWindow(Owner) {
    setObjectName("MainForm");
    // Both registrations come before any child is built, so code run by the later construction
    // steps can already find the window. The destructor undoes them.
    MainForm = this;
    SetApplicationMainWindow(this);
    // Title bar: the system menu and help only.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowContextHelpButtonHint);
    resize(538, 425);

    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(8, 4, 8, 4);

    SField = new QLabel("Special", central);
    SField->setObjectName("SField");
    SField->hide();
    layout->addWidget(SField);

    auto* places = new QGridLayout;
    From = FieldEdit(central, "From", 70);
    To = FieldEdit(central, "To", 70);
    Alt1 = FieldEdit(central, "Alt1", 70);
    Alt2 = FieldEdit(central, "Alt2", 70);
    FL = FieldEdit(central, "FL", 40);
    FL1 = FieldEdit(central, "FL1", 40);
    FL2 = FieldEdit(central, "FL2", 40);
    AppFL = FieldEdit(central, "AppFL", 40);
    AppFL1 = FieldEdit(central, "AppFL1", 40);
    AppFL2 = FieldEdit(central, "AppFL2", 40);
    AppTime = FieldEdit(central, "AppTime", 40);
    AppTime1 = FieldEdit(central, "AppTime1", 40);
    AppTime2 = FieldEdit(central, "AppTime2", 40);
    const char* headings[] = {"", "Airport", "FL", "App FL", "App Time"};
    for (int c = 0; c < 5; ++c) places->addWidget(new QLabel(headings[c], central), 0, c);
    // A null pointer leaves that grid cell empty: the departure row has an airport but no flight
    // level, approach level or approach time.
    const std::tuple<const char*, QLineEdit*, QLineEdit*, QLineEdit*, QLineEdit*, const char*> rows[] = {
        {"From", From, nullptr, nullptr, nullptr, "Label1"},
        {"To", To, FL, AppFL, AppTime, "Label3"},
        {"Alt 1", Alt1, FL1, AppFL1, AppTime1, "Label10"},
        {"Alt 2", Alt2, FL2, AppFL2, AppTime2, "Label11"}};
    // Grid row 0 holds the headings, so the fields start at row 1.
    int r = 1;
    for (const auto& [caption, airport, level, approachLevel, approachTime, labelName] : rows) {
        auto* label = new QLabel(caption, central);
        label->setObjectName(labelName);
        places->addWidget(label, r, 0);
        places->addWidget(airport, r, 1);
        if (level) places->addWidget(level, r, 2);
        if (approachLevel) places->addWidget(approachLevel, r, 3);
        if (approachTime) places->addWidget(approachTime, r, 4);
        ++r;
    }
    places->setColumnStretch(5, 1);
    layout->addLayout(places);

    auto* routeRow = new QHBoxLayout;
    auto* routeLabel = new QLabel("Route", central);
    routeLabel->setObjectName("Label2");
    routeRow->addWidget(routeLabel);
    IFR_VFR = new QLabel("IFR", central);
    IFR_VFR->setObjectName("IFR_VFR");
    routeRow->addWidget(IFR_VFR);
    routeRow->addStretch();
    layout->addLayout(routeRow);
    Route = FieldEdit(central, "Route");
    // Aligned left because FormResize gives the field a fixed width instead of letting the layout
    // stretch it.
    layout->addWidget(Route, 0, Qt::AlignLeft);

    auto* extra = new QHBoxLayout;
    extra->addWidget(new QLabel("Extra alternates", central));
    QLineEdit** extras[] = {&XAlt1, &XAlt2, &XAlt3, &XAlt4, &XAlt5};
    const char* extraNames[] = {"XAlt1", "XAlt2", "XAlt3", "XAlt4", "XAlt5"};
    for (int i = 0; i < 5; ++i) {
        auto* number = new QLabel(QString("#%1").arg(i + 1), central);
        // The design names run from Label21 to Label25: i = 0 shows "#1" and is named Label21, i =
        // 4 shows "#5" and is named Label25.
        number->setObjectName(QString("Label%1").arg(21 + i));
        extra->addWidget(number);
        *extras[i] = FieldEdit(central, extraNames[i], 50);
        extra->addWidget(*extras[i]);
    }
    extra->addStretch();
    layout->addLayout(extra);
    // The airport fields take what is typed in upper case, as the codes are stored.
    for (QLineEdit* airport : {From, To, Alt1, Alt2, XAlt1, XAlt2, XAlt3, XAlt4, XAlt5})
        airport->setValidator(new ui::Cp1252Validator(true, airport));

    auto* loads = new QHBoxLayout;
    QLineEdit** loadEdits[] = {&Load, &Fuel, &WD, &WV};
    const char* loadNames[] = {"Load", "Fuel", "WD", "WV"};
    for (int i = 0; i < 4; ++i) {
        auto* caption = new QLabel(loadNames[i], central);
        caption->setObjectName(QString(loadNames[i]) + "Caption");
        loads->addWidget(caption);
        *loadEdits[i] = FieldEdit(central, loadNames[i], 50);
        // The zeros go in before ConnectPlanCommands runs at the end of the constructor, so
        // filling them in does not reach the handlers connected there.
        ui::SetText(*loadEdits[i], "0");
        loads->addWidget(*loadEdits[i]);
    }
    UseWind = new QCheckBox(central);
    UseWind->setObjectName("UseWind");
    UseWindText = new QLabel("Use winds of the route points", central);
    UseWindText->setObjectName("UseWindText");
    loads->addWidget(UseWind);
    loads->addWidget(UseWindText);
    loads->addStretch();
    layout->addLayout(loads);
    layout->addStretch();

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    setStatusBar(StatusBar1);

    // Each listed name gets its action before anything enables or disables it, because SetEnabled
    // throws for a name missing from the map. The window owns the actions; the map only points to
    // them.
    for (const char* name : kCommandNames) {
        auto* action = new QAction(QString::fromLatin1(name), this);
        action->setObjectName(name);
        commands_[name] = action;
    }

    CreatePrintControls(central);
    CreateAircraftControls();
    BuildCommands();
    // The commands start as the design has them: Save disabled (UpdateCommandState refreshes
    // it only while From and To hold text, and New asks to save while it is enabled), and
    // what needs an aircraft or a calculation disabled.
    SetEnabled("Save1", false);
    SetEnabled("SaveFlightPlanBtn", false);

    OpenForm.Title = "Select Flight Plan Form";
    OpenForm.Filter = "Flight Plan Form|*.QR3";
    OpenForm.DefaultExt = "QR3";

    CreateAirwayFinder();
    ConnectPlanCommands();
    // Runs last, as it touches the actions, the wind box and the title. Nothing is calculated yet,
    // so the commands that need a result start disabled.
    UpdateCommandState();
}

TMainForm::~TMainForm() {
    // The globals are cleared only if they still point to this window, so destroying an older
    // window leaves a newer one's registration in place.
    if (MainForm == this) MainForm = nullptr;
    if (ApplicationMainWindow() == this) SetApplicationMainWindow(nullptr);
}

// Returns null for an unknown name, for callers that can do without the command. SetEnabled is the
// strict counterpart.
QAction* TMainForm::Command(const std::string& Name) const {
    const auto found = commands_.find(Name);
    return found == commands_.end() ? nullptr : found->second;
}

// The name must be in the map: at() throws std::out_of_range otherwise, so a misspelt name shows
// up at once instead of being ignored.
void TMainForm::SetEnabled(const char* Name, bool Enabled) { commands_.at(Name)->setEnabled(Enabled); }

void TMainForm::FormCreate() {
    FlightPlanFormChosen = false;
    const std::string folder = ui::Services().ProgramFolder;
    // The name is appended without a separator, so ProgramFolder has to end with one. With an
    // empty folder the bare file name remains and the current directory is left as it is.
    HelpFile = folder + "Or84.hlp";
    if (!folder.empty()) QDir::setCurrent(ui::ToQString(folder));
    // Long hints go to the status bar; tool tips stay 6 s.
    for (QWidget* child : findChildren<QWidget*>()) child->setToolTipDuration(6000);
    RouteState = TRouteState{};
    RouteState.PointWindsSet = false;
    // True means that no fetch is outstanding. The weather commands still stay disabled at this
    // point, because they also need Calculated.
    DepartureWeatherDone = DestinationWeatherDone = Alternate1WeatherDone = Alternate2WeatherDone =
        ExtraAltWeatherDone = true;
    RunUpdater = false;
    CurrentAircraft = std::make_unique<TAircraft>();
    CurrentAircraft->Dialogs = &aircraftDialog_;
    // The start's steps that are commands of their own; a test may put its own in their place.
    ShowSelectedAircraft = [this] {
        // The order matters: ShowAircraft loads the current row into CurrentAircraft first, and
        // the balance form follows. That form does not exist until the databases are open, hence
        // the test.
        ShowAircraft();
        if (BalanceCalc) BalanceCalc->LoadAircraft();
    };
    RunNewCommand = [this] { New1Click(); };
    RunSaveCommand = [this] { SaveFlightPlanBtnClick(); };
    RunVolumeUnitCommand = [this](const std::string& Unit) { VolumeUnitCommand(Unit); };
}

// The field follows the window with 66 pixels left over: a width of 538 gives 472. Below 66 the
// result is held at 0, since a widget cannot have a negative width.
void TMainForm::FormResize() { Route->setFixedWidth(std::max(0, width() - 66)); }

// Qt holds back the resize event of a window that has not been shown, so the resize early in the
// constructor does not get here while Route is still unset.
void TMainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TMainForm::OrvaleWinHint(const QString& Hint) { StatusBar1->showMessage(Hint); }

bool TMainForm::event(QEvent* event) {
    // The long part of a control's hint arrives as a status tip.
    if (event->type() == QEvent::StatusTip) {
        OrvaleWinHint(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

void TMainForm::UpdateCommandState() {
    // Tests only that both fields hold text; whether the airports exist is not checked here.
    RouteGiven = !ui::Text(From).empty() && !ui::Text(To).empty();
    // The aircraft commands wait while the weather fetch does.
    for (const char* name : {"EditAircraftBtn", "FuelUpAcftBtn", "LoadAcftBtn", "EditAircraft1", "Edit1", "Saveas2",
                             "FuelConvert1", "None1", "Liter1", "USGallon1", "ImpGallon1", "SetasDefault1"})
        SetEnabled(name, AircraftSelected && !WeatherFetching);
    for (const char* name : {"SelectAircraftBtn", "SelectAircraft1", "SelectAircraft2", "New2", "Export1",
                             "FromACFTfile1", "Recreateindex2", "LoadAircraft1", "LoadtheAircraft1"})
        if (QAction* command = Command(name)) command->setEnabled(!WeatherFetching);
    for (const char* name : {"ATCBtn", "ATSdata1", "ViewFPDBN", "ViewData1", "ViewFuelPlan1", "ViewWeightCalculation1",
                             "ViewFuelPlan2", "ViewWeightCalculation2", "PreviewBtn", "PrintPreview1", "ToKMLfile3D1",
                             "ShowinGoogleEarth1", "ExporttoKMLfileflightonly1", "ShowinGoogleEarthflightonly1"})
        SetEnabled(name, Calculated);
    // The departure, destination and both main alternates must be done; ExtraAltWeatherDone takes
    // no part in this.
    const bool weatherReady = !WeatherDontFetch && Calculated && DepartureWeatherDone && DestinationWeatherDone &&
                              Alternate1WeatherDone && Alternate2WeatherDone;
    SetEnabled("WeatherBtn", weatherReady);
    SetEnabled("WeatherPreview1", weatherReady);
    // When the weather is printed along with the plan, printing waits for it: with
    // WeatherAutoPrint set and Alternate 1 still pending, Print is disabled although Calculated is
    // true. With WeatherDontFetch set, Calculated alone is enough.
    const bool printable = WeatherAutoPrint && !WeatherDontFetch ? weatherReady : Calculated;
    SetEnabled("PrintnowBtn", printable);
    SetEnabled("Print1", printable);
    SetEnabled("CleanUpBtn", Calculated && !RouteState.NavLogCleanedUp);
    SetEnabled("CleanUp1", Calculated && !RouteState.NavLogCleanedUp);
    if (RouteGiven) {
        SetEnabled("SaveFlightPlanBtn", PlanChanged);
        SetEnabled("Save1", PlanChanged);
    }
    SetEnabled("MultiWind", RouteGiven);
    SetEnabled("Saveas1", RouteGiven);
    UseWind->setVisible(RouteGiven && RouteState.PointWindsSet);
    UseWindText->setVisible(RouteGiven && RouteState.PointWindsSet);
    // Calculated works in opposite directions: it enables the result commands above and disables
    // Calculate, which comes back once the flag is cleared.
    SetEnabled("CalculateBtn", RouteGiven && AircraftSelected && !Calculated && !WeatherFetching);
    SetEnabled("Calculate1", RouteGiven && AircraftSelected && !Calculated && !WeatherFetching);
    // Runs on every update without a valid result, not just on the first, so the callback must
    // tolerate repeated calls. It is unset until the result forms are connected.
    if (!Calculated && ClearResultForms) ClearResultForms();
    if (Calculating)
        setWindowTitle("Calculating........");
    else
        setWindowTitle(ui::ToQString(CaptionPrefix + PlanName + (PlanChanged ? "*" : "")));
}

// Goes through close(), so the menu item raises the same close event as the title bar's button and
// can be refused in the same way.
void TMainForm::Exit1Click() { close(); }
