// The settings dialog; see OR8Properties.h.
#include "OR8Properties.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

#include "AppWindow.h"
#include "DataBases.h"
#include "EventRules.h"
#include "Orvale.h"
#include "Services.h"

namespace {

// The fuel-plan view's unit texts, as Fuelvolume stores them.
constexpr char kLiter[] = "Liter";
constexpr char kUSGallon[] = "US Gallon";
constexpr char kIMPGallon[] = "Imp Gallon";
// Kg to Lbs and back; the way back is the reciprocal as a long double.
constexpr long double kLbsPerKg = 2.2046L;
constexpr long double kKgPerLbs = 0.45359702440351988922L;

// The object name is set along with the text, so a control can be found by name from outside the
// dialog. A read-only edit still accepts SetText from code, which is how the choosers fill theirs.
QLineEdit* Edit(QWidget* parent, const char* name, const char* text = "", bool readOnly = false) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    ui::SetText(edit, text);
    edit->setReadOnly(readOnly);
    return edit;
}

QCheckBox* Check(QWidget* parent, const char* name, const char* caption) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    return box;
}

QRadioButton* Radio(QWidget* parent, const char* name, const char* caption) {
    auto* button = new QRadioButton(caption, parent);
    button->setObjectName(name);
    return button;
}

// QWidget has no help number of its own, so it is kept as a dynamic property, on pages as well as
// on single controls.
void Help(QWidget* widget, int context) { widget->setProperty("HelpContext", context); }

// With "forms/Trip.QR3" this gives "Trip.QR3", the form in which the settings row keeps a
// template, while StemPart gives "Trip", the form shown in the dialog.
std::string FileNamePart(const std::string& path) { return std::filesystem::path(path).filename().string(); }
std::string StemPart(const std::string& path) { return std::filesystem::path(path).stem().string(); }

vcl::TField& Field(vcl::TDataSet& table, const char* name) { return *table.FieldByName(name); }

}  // namespace

// Builds the pages with their default texts, then installs the event filters, then connects the
// signals. The saved values are not read here: LoadSettings has to be called for that. Main may be
// null, and the handlers check for it; Module is used without a check when settings are loaded or
// saved, so it must be there by then.
TPropertiesForm::TPropertiesForm(QWidget* Owner, TDataModule1* Module, TMainForm* Main)
    : QDialog(Owner), module_(Module), main_(Main) {
    setObjectName("PropertiesForm");
    setWindowTitle("Properties");
    setMinimumWidth(470);
    Help(this, 1000);
    auto* layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    layout->addWidget(PageControl1);

    // General
    auto* general = new QWidget;
    Help(general, 1011);
    auto* generalForm = new QFormLayout(general);
    // Read-only because the value comes from a chooser: a double click on the edit or a click on
    // its label, both caught in eventFilter. The label is a member for that reason.
    Aircraft = Edit(general, "Aircraft", "", true);
    AircraftLabel = new QLabel("Aircraft", general);
    generalForm->addRow(AircraftLabel, Aircraft);
    FPForm = Edit(general, "FPForm", "", true);
    FPFormLabel = new QLabel("Flight Plan Form", general);
    generalForm->addRow(FPFormLabel, FPForm);
    AppTime = Edit(general, "AppTime");
    generalForm->addRow("Approach Time", AppTime);
    AppHeight = Edit(general, "AppHeight");
    generalForm->addRow("Approach Height", AppHeight);
    HoldTime = Edit(general, "HoldTime");
    generalForm->addRow("Holding Time", HoldTime);
    RR = Edit(general, "RR");
    generalForm->addRow("Route Reserve %", RR);
    RRonTripOnly = Check(general, "RRonTripOnly", "Route Reserve on Trip Fuel Only");
    generalForm->addRow(RRonTripOnly);
    AutoFL = Check(general, "AutoFL", "Auto FL Adjustment");
    generalForm->addRow(AutoFL);
    Wind1 = Edit(general, "Wind1");
    generalForm->addRow("Wind #1", Wind1);
    Wind2 = Edit(general, "Wind2");
    generalForm->addRow("Wind #2", Wind2);
    Wind3 = Edit(general, "Wind3");
    generalForm->addRow("Wind #3", Wind3);
    // Radio buttons exclude each other among the children of one parent, so this pair gets a
    // container of its own.
    auto* coordinates = new QWidget(general);
    auto* coordinateRow = new QHBoxLayout(coordinates);
    coordinateRow->setContentsMargins(0, 0, 0, 0);
    DMSrb = Radio(coordinates, "DMSrb", "N581842");
    DMDrb = Radio(coordinates, "DMDrb", "N5818.7");
    DMDrb->setChecked(true);
    coordinateRow->addWidget(DMSrb);
    coordinateRow->addWidget(DMDrb);
    coordinateRow->addStretch();
    generalForm->addRow("Coordinate format", coordinates);
    PageControl1->addTab(general, "General");
    // Controls that belong together share a number: the three winds have 1009 and the two
    // coordinate formats 1010.
    const std::pair<QWidget*, int> generalHelp[] = {{Aircraft, 1001}, {FPForm, 1002}, {AppTime, 1003}, {AppHeight, 1004},
                                                    {HoldTime, 1005}, {RR, 1006}, {RRonTripOnly, 1007}, {AutoFL, 1008},
                                                    {Wind1, 1009}, {Wind2, 1009}, {Wind3, 1009}, {DMSrb, 1010},
                                                    {DMDrb, 1010}};
    for (const auto& [widget, context] : generalHelp) Help(widget, context);

    // Weights
    auto* weights = new QWidget;
    Help(weights, 1020);
    auto* weightsGrid = new QFormLayout(weights);
    // These five arrays run in parallel, one index per weight. The first two hold the addresses of
    // the members, so the loop can create the widgets and store them in the form.
    QLineEdit** weightEdits[] = {&Man, &Woman, &Child, &Infant, &Baggage};
    QLabel** unitLabels[] = {&Unit1, &Unit2, &Unit3, &Unit4, &Unit5};
    const char* weightNames[] = {"Man", "Woman", "Child", "Infant", "Baggage"};
    const char* weightCaptions[] = {"Male", "Female", "Children", "Infants", "Baggage"};
    const char* weightTexts[] = {"86", "68", "35", "10", "11"};
    for (int i = 0; i < 5; ++i) {
        auto* row = new QWidget(weights);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        *weightEdits[i] = Edit(row, weightNames[i], weightTexts[i]);
        *unitLabels[i] = new QLabel("Kg", row);
        (*unitLabels[i])->setObjectName(QString("Unit%1").arg(i + 1));
        rowLayout->addWidget(*weightEdits[i]);
        rowLayout->addWidget(*unitLabels[i]);
        // Man gets 1021 and Baggage 1025; the unit box below continues with 1026.
        Help(*weightEdits[i], 1021 + i);
        weightsGrid->addRow(weightCaptions[i], row);
    }
    UnitCB = new QComboBox(weights);
    UnitCB->setObjectName("UnitCB");
    // The settings row stores the index, 0 for Kg and 1 for Lbs, so changing this order would
    // change the meaning of rows already saved. The texts matter too: UnitCBChange compares them
    // with the unit labels.
    UnitCB->addItems({"Kg", "Lbs"});
    Help(UnitCB, 1026);
    weightsGrid->addRow("Unit", UnitCB);
    PageControl1->addTab(weights, "Weights");

    // Fuel
    auto* fuel = new QWidget;
    Help(fuel, 1030);
    auto* fuelLayout = new QVBoxLayout(fuel);
    // The group box is the common parent that makes the four unit buttons exclude each other.
    auto* units = new QGroupBox(fuel);
    auto* unitsLayout = new QVBoxLayout(units);
    Weight = Radio(units, "Weight", "Weight unit");
    Liter = Radio(units, "Liter", kLiter);
    USGallon = Radio(units, "USGallon", kUSGallon);
    IMPGallon = Radio(units, "IMPGallon", kIMPGallon);
    Weight->setChecked(true);
    // Counts up in the order of the loop, from 1031 for Weight to 1034 for IMPGallon, so
    // reordering the buttons would shift their help numbers.
    int fuelHelp = 1031;
    for (QRadioButton* button : {Weight, Liter, USGallon, IMPGallon}) {
        unitsLayout->addWidget(button);
        Help(button, fuelHelp++);
    }
    fuelLayout->addWidget(units);
    auto* fuelNote = new QLabel("Always show fuel figures on the printed flightplan in the selected unit.", fuel);
    fuelNote->setWordWrap(true);
    fuelLayout->addWidget(fuelNote);
    auto* densities = new QFormLayout;
    // Each tuple carries the address of a member edit, filled in below. The default texts are set
    // before the change handlers are connected, so they are not parsed at this point.
    for (auto [edit, name, caption, text] : {std::tuple{&specjeta1, "specjeta1", "Jet-A1 Specific Weight", "0,80"},
                                             std::tuple{&spec100ll, "spec100ll", "100LL Specific Weight", "0,71"}}) {
        auto* row = new QWidget(fuel);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        *edit = Edit(row, name, text);
        rowLayout->addWidget(*edit);
        rowLayout->addWidget(new QLabel("Kg/Lit", row));
        densities->addRow(caption, row);
    }
    fuelLayout->addLayout(densities);
    fuelLayout->addStretch();
    PageControl1->addTab(fuel, "Fuel");

    // ATS
    auto* ats = new QWidget;
    auto* atsForm = new QFormLayout(ats);
    AtsFormName = Edit(ats, "AtsFormName", "", true);
    AtsFormLabel = new QLabel("ATS Form", ats);
    atsForm->addRow(AtsFormLabel, AtsFormName);
    FaxName = Edit(ats, "FaxName", "", true);
    FaxLabel = new QLabel("Fax", ats);
    atsForm->addRow(FaxLabel, FaxName);
    DCT = Check(ats, "DCT", "Automatically add DCT between points");
    atsForm->addRow(DCT);
    DCT1 = Check(ats, "DCT1", "Use -D-> instead of DCT");
    atsForm->addRow(DCT1);
    auto* atsNote = new QLabel("You must select an ATS form  before you can use the ATS functionality.", ats);
    atsNote->setWordWrap(true);
    atsForm->addRow(atsNote);
    Help(AtsFormName, 1002);
    Help(FaxName, 1002);
    PageControl1->addTab(ats, "ATS");

    // Weather
    auto* weather = new QWidget;
    auto* weatherForm = new QFormLayout(weather);
    WeatherForm = Edit(weather, "WeatherForm", "", true);
    WeatherFormLabel = new QLabel("Weather Form", weather);
    weatherForm->addRow(WeatherFormLabel, WeatherForm);
    PrintWeatherCB = Check(weather, "PrintWeatherCB", "Print Weather automatically after Flightplan");
    weatherForm->addRow(PrintWeatherCB);
    DontFetchWeatherCB = Check(weather, "DontFetchWeatherCB", "Do not fetch Weather");
    weatherForm->addRow(DontFetchWeatherCB);
    Help(WeatherForm, 1002);
    PageControl1->addTab(weather, "Weather");

    // Special
    auto* special = new QWidget;
    auto* specialLayout = new QVBoxLayout(special);
    SpecialField = Check(special, "SpecialField", "Use Special Field ");
    specialLayout->addWidget(SpecialField);
    auto* specialNote1 = new QLabel(
        "The special field is a line of your own above the From field, printed on the flight plan.", special);
    auto* specialNote2 = new QLabel("Type its text in the main window; it is kept with the settings.", special);
    for (QLabel* note : {specialNote1, specialNote2}) {
        note->setWordWrap(true);
        specialLayout->addWidget(note);
    }
    auto* colourRow = new QHBoxLayout;
    BGColorCB = Check(special, "BGColorCB", "Use this color as background color");
    BGColor = new QFrame(special);
    BGColor->setObjectName("BGColor");
    BGColor->setFrameShape(QFrame::Panel);
    BGColor->setFrameShadow(QFrame::Sunken);
    BGColor->setFixedSize(41, 25);
    BGColor->setAutoFillBackground(true);
    ui::SetHint(BGColor, "Doubleclick to change color");
    // A QFrame has no click signal, so the double click on the colour field is caught in
    // eventFilter.
    BGColor->installEventFilter(this);
    // Needs BGColor to exist, since it paints the value into that frame's palette.
    SetBGColor(BGColorValue);
    colourRow->addWidget(BGColorCB);
    colourRow->addWidget(BGColor);
    colourRow->addStretch();
    specialLayout->addLayout(colourRow);
    VFRCB = Check(special, "VFRCB", "Use VFR as default for the Route field");
    specialLayout->addWidget(VFRCB);
    specialLayout->addStretch();
    PageControl1->addTab(special, "Special");

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OKBtn = new QPushButton("Save", this);
    OKBtn->setObjectName("OKBtn");
    BitBtn2 = new QPushButton("Close", this);
    BitBtn2->setObjectName("BitBtn2");
    buttons->addWidget(OKBtn);
    buttons->addWidget(BitBtn2);
    layout->addLayout(buttons);

    // Double clicks on the read-only edits and clicks on their labels choose their values.
    for (QWidget* chooser : std::initializer_list<QWidget*>{Aircraft, AircraftLabel, FPForm, FPFormLabel, WeatherForm,
                                                            WeatherFormLabel, AtsFormName, AtsFormLabel, FaxName, FaxLabel})
        chooser->installEventFilter(this);

    // accept is reached only when OKBtnClick returns. If saving the row throws, the dialog is not
    // accepted.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        OKBtnClick();
        accept();
    });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    ui::OnChange(UnitCB, [this] { UnitCBChange(); });
    ui::OnClick(Weight, [this] { WeightClick(); });
    ui::OnClick(Liter, [this] { LiterClick(); });
    ui::OnClick(USGallon, [this] { USGallonClick(); });
    ui::OnClick(IMPGallon, [this] { IMPGallonClick(); });
    ui::OnChange(specjeta1, [this] { specjeta1Change(); });
    ui::OnChange(spec100ll, [this] { spec100llChange(); });
    // These edits, and the three buttons connected after them, share one handler, because a change
    // to any of them makes the main window's calculation out of date.
    for (QLineEdit* edit : {AppTime, AppHeight, HoldTime, RR, Wind1, Wind2, Wind3})
        ui::OnChange(edit, [this] { AppTimeChange(); });
    ui::OnClick(RRonTripOnly, [this] { AppTimeChange(); });
    ui::OnClick(DMSrb, [this] { AppTimeChange(); });
    ui::OnClick(DMDrb, [this] { AppTimeChange(); });
    ui::OnClick(SpecialField, [this] { SpecialFieldClick(); });
    ui::OnClick(BGColorCB, [this] { BGColorCBClick(); });
    ui::OnClick(DontFetchWeatherCB, [this] { DontFetchWeatherCBClick(); });
    ui::OnClick(PrintWeatherCB, [this] { PrintWeatherCBClick(); });
    ui::OnClick(VFRCB, [this] { VFRCBClick(); });
    // Comes last because it works on the finished controls.
    FormCreate();
}

// Items added to an empty combo box already select the first one, so this sets the index it has
// and causes no change signal.
void TPropertiesForm::FormCreate() { UnitCB->setCurrentIndex(0); }

void TPropertiesForm::FormShow() { TakeMainWindowColor(this); }

// The colour is taken on each show, before the base class handles the event, so the dialog follows
// a main window whose colour changed while it was closed.
void TPropertiesForm::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

// Turns mouse events on the watched widgets into chooser calls: a double click on an edit or the
// button release on its label. Returning true consumes the event, so the widget itself does not
// see it; other events go on to QDialog.
bool TPropertiesForm::eventFilter(QObject* watched, QEvent* event) {
    const bool doubleClick = event->type() == QEvent::MouseButtonDblClick;
    const bool click = event->type() == QEvent::MouseButtonRelease;
    if (doubleClick || click) {
        // The order must match the handlers below, since the index found here picks the handler
        // there.
        const std::pair<QWidget*, QWidget*> choosers[] = {{Aircraft, AircraftLabel}, {FPForm, FPFormLabel},
                                                          {WeatherForm, WeatherFormLabel}, {AtsFormName, AtsFormLabel},
                                                          {FaxName, FaxLabel}};
        const std::function<void()> handlers[] = {[this] { AircraftDblClick(); }, [this] { FPFormDblClick(); },
                                                  [this] { WeatherFormDblClick(); }, [this] { AtsFormNameDblClick(); },
                                                  [this] { FaxNameDblClick(); }};
        for (std::size_t i = 0; i < std::size(choosers); ++i)
            if ((doubleClick && watched == choosers[i].first) || (click && watched == choosers[i].second)) {
                handlers[i]();
                return true;
            }
        // The colour field has no label, so it answers to the double click only.
        if (doubleClick && watched == BGColor) {
            BGColorDblClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- the settings row ----

void TPropertiesForm::LoadSettings() {
    vcl::TDataSet& row = *module_->Properties;
    row.First();
    // File names are appended to this text directly, so it has to end with a path separator.
    const std::string folder = ui::Services().ProgramFolder;
    auto text = [&](const char* name) { return Field(row, name).AsString(); };
    auto flag = [&](const char* name) { return Field(row, name).AsBoolean(); };

    ui::SetText(Aircraft, text("Aircraft"));
    ui::SetText(AppTime, text("AppTime"));
    ui::SetText(AppHeight, text("AppHeight"));
    ui::SetText(HoldTime, text("HoldTime"));
    ui::SetText(RR, text("RR"));
    RRonTripOnly->setChecked(flag("RRonTripOnly"));
    AutoFL->setChecked(flag("AutoFL"));
    ui::SetText(Wind1, text("Wind1"));
    ui::SetText(Wind2, text("Wind2"));
    ui::SetText(Wind3, text("Wind3"));
    if (flag("CoordinateFormatDMS"))
        DMSrb->setChecked(true);
    else
        DMDrb->setChecked(true);
    ui::SetText(Man, text("Man"));
    ui::SetText(Woman, text("Woman"));
    ui::SetText(Child, text("Child"));
    ui::SetText(Infant, text("Infant"));
    ui::SetText(Baggage, text("Baggage"));
    UnitCB->setCurrentIndex(Field(row, "UnitCB").AsInteger());
    // The labels record the unit in which the weights are shown, and UnitCBChange compares them
    // with the box, so they have to agree with the index just loaded.
    for (QLabel* unit : {Unit1, Unit2, Unit3, Unit4, Unit5}) unit->setText(UnitCB->currentText());
    // An empty or unknown text falls through to the weight unit. OKBtnClick writes an empty text
    // for that choice, so it comes back as it was saved.
    const std::string volume = text("Fuelvolume");
    if (volume == kLiter)
        Liter->setChecked(true);
    else if (volume == kUSGallon)
        USGallon->setChecked(true);
    else if (volume == kIMPGallon)
        IMPGallon->setChecked(true);
    else
        Weight->setChecked(true);
    ui::SetText(specjeta1, text("Jet-A1Spec"));
    ui::SetText(spec100ll, text("100LLSpec"));
    DCT->setChecked(flag("DCT"));
    DCT1->setChecked(flag("DCT1"));
    FaxIndex = Field(row, "FaxIndex").AsInteger();
    ui::SetText(FaxName, text("FaxName"));
    PrintWeatherCB->setChecked(flag("WXAutoPrint"));
    DontFetchWeatherCB->setChecked(flag("WXDontFetch"));
    SpecialField->setChecked(flag("SpecialField"));
    BGColorCB->setChecked(flag("UseBGColor"));
    SetBGColor(Field(row, "BGColor").AsInteger());
    VFRCB->setChecked(flag("VFR"));

    // The row holds bare file names. An empty name leaves just the folder, whose file name part is
    // empty again, so a form that was not chosen is also saved as empty.
    FlightPlanFormPath = folder + text("FPForm");
    WeatherFormPath = folder + text("WXForm");
    AtsFormPath = folder + text("AtsFormName");
    // Only the stem is shown, so the edits cannot be used to rebuild a path; the path members
    // serve for that.
    ui::SetText(FPForm, StemPart(text("FPForm")));
    ui::SetText(WeatherForm, StemPart(text("WXForm")));
    ui::SetText(AtsFormName, StemPart(text("AtsFormName")));

    if (main_) {
        main_->FaxPrinterIndex = FaxIndex;
        main_->FaxPrinterName = text("FaxName");
        main_->FlightPlanFormPath = FlightPlanFormPath;
        main_->WeatherFormPath = WeatherFormPath;
        main_->AtsFormPath = AtsFormPath;
        main_->WeatherAutoPrint = PrintWeatherCB->isChecked();
        main_->WeatherDontFetch = DontFetchWeatherCB->isChecked();
        // These handlers are called directly so that the main window's colour, route text and
        // special field follow the loaded values now and not only after a click.
        BGColorCBClick();
        VFRCBClick();
        SpecialFieldClick();
    }
}

// Writes the controls into the first settings row as one edit: either Post stores all fields or
// the edit is cancelled. The shared copy for the flight computer comes after that.
void TPropertiesForm::OKBtnClick() {
    vcl::TDataSet& row = *module_->Properties;
    row.First();
    row.Edit();
    auto text = [&](const char* name, const std::string& value) { Field(row, name).SetAsString(value); };
    auto flag = [&](const char* name, bool value) { Field(row, name).SetAsBoolean(value); };
    auto edit = [&](const char* name, QLineEdit* control) { text(name, ui::Text(control)); };
    try {
        // Stays empty when the weight unit is chosen, which LoadSettings reads back as that
        // choice.
        std::string volume;
        if (Liter->isChecked()) volume = kLiter;
        else if (USGallon->isChecked()) volume = kUSGallon;
        else if (IMPGallon->isChecked()) volume = kIMPGallon;
        text("Fuelvolume", volume);
        flag("DCT", DCT->isChecked());
        flag("DCT1", DCT1->isChecked());
        // The folder is dropped here and put in front again by LoadSettings, so the saved row does
        // not depend on where the program lies.
        text("AtsFormName", FileNamePart(AtsFormPath));
        edit("FaxName", FaxName);
        Field(row, "FaxIndex").SetAsInteger(FaxIndex);
        edit("Aircraft", Aircraft);
        text("FPForm", FileNamePart(FlightPlanFormPath));
        text("WXForm", FileNamePart(WeatherFormPath));
        flag("WXAutoPrint", PrintWeatherCB->isChecked());
        flag("WXDontFetch", DontFetchWeatherCB->isChecked());
        edit("AppTime", AppTime);
        edit("AppHeight", AppHeight);
        edit("HoldTime", HoldTime);
        edit("RR", RR);
        flag("RRonTripOnly", RRonTripOnly->isChecked());
        flag("AutoFL", AutoFL->isChecked());
        edit("Wind1", Wind1);
        edit("Wind2", Wind2);
        edit("Wind3", Wind3);
        edit("Man", Man);
        edit("Woman", Woman);
        edit("Child", Child);
        edit("Infant", Infant);
        edit("Baggage", Baggage);
        Field(row, "UnitCB").SetAsInteger(UnitCB->currentIndex());
        flag("CoordinateFormatDMS", DMSrb->isChecked());
        edit("Jet-A1Spec", specjeta1);
        edit("100LLSpec", spec100ll);
        flag("SpecialField", SpecialField->isChecked());
        flag("UseBGColor", BGColorCB->isChecked());
        Field(row, "BGColor").SetAsInteger(BGColorValue);
        flag("VFR", VFRCB->isChecked());
        row.Post();
    } catch (...) {
        // Cancel is called only while the row is still being edited or inserted, so that the error
        // passed on is the first one and no half-filled edit stays open.
        if (row.State() == vcl::dsEdit || row.State() == vcl::dsInsert) row.Cancel();
        // Passing the error on also keeps the Save button's handler from closing the dialog.
        throw;
    }
    // The copy is written only where that database exists, and only after Post, so trouble with it
    // cannot undo the user's own settings.
    if (std::filesystem::exists(module_->ProgramFolder() + "E6B.adb")) SaveE6B();
}

// The flight computer's copy of the shared settings. It may have its database open; the
// user's own row is saved already, so a failure here only asks him to close it.
void TPropertiesForm::SaveE6B() {
    TACRDatabase& database = *module_->E6BDatabase;
    TACRTable& table = *module_->E6BProperties;
    try {
        // The database must be open before its table; the clean-up below closes them in the
        // reverse order.
        database.Open();
        table.Open();
        table.Edit();
        table.FieldByName("Jet-A1Spec")->SetAsString(ui::Text(specjeta1));
        table.FieldByName("100LLSpec")->SetAsString(ui::Text(spec100ll));
        table.FieldByName("UseBGColor")->SetAsBoolean(BGColorCB->isChecked());
        table.FieldByName("BGColor")->SetAsInteger(BGColorValue);
        table.Post();
        table.Close();
        database.Close();
    } catch (const std::exception&) {
        // Closing may fail as well, for instance after an Open that did not succeed. Such an error
        // is swallowed so that the message below still appears.
        try {
            // The failure may have come before the table was open or in the middle of the edit, so
            // both are checked before cancelling.
            if (table.Active() && (table.State() == vcl::dsEdit || table.State() == vcl::dsInsert)) table.Cancel();
            table.Close();
            database.Close();
        } catch (const std::exception&) {
        }
        ui::ShowError("The Quorvik is running!", "Make sure the Quorvik is not running\nwhen you save the properties!");
    }
}

// ---- choosers ----

void TPropertiesForm::AircraftDblClick() {
    // PickAircraft is a callback that may be unset, and an empty answer keeps the present
    // aircraft. The name goes into the edit only; OKBtnClick stores it.
    if (!PickAircraft) return;
    if (const std::optional<std::string> name = PickAircraft()) ui::SetText(Aircraft, *name);
}

// Shows the main window's OpenForm dialog as it is set up at the time, so a caller that wants
// another title or filter must set it first. Path and Edit change only when a file is chosen;
// without a main window or a choice the answer is false. Choosing "other/Trip.QR3" shows "Trip"
// and sets Path to the program folder followed by "Trip.QR3".
bool TPropertiesForm::ChooseTemplate(std::string& Path, QLineEdit* Edit) {
    if (!main_) return false;
    const std::optional<std::string> chosen = ui::Dialogs().OpenFile(main_->OpenForm);
    if (!chosen) return false;
    Path = *chosen;
    ui::SetText(Edit, StemPart(Path));
    // Templates are looked for in the program folder, wherever they were chosen.
    Path = ui::Services().ProgramFolder + FileNamePart(Path);
    return true;
}

// Changes the path in this dialog; the main window's copy is set in LoadSettings.
void TPropertiesForm::FPFormDblClick() { ChooseTemplate(FlightPlanFormPath, FPForm); }

void TPropertiesForm::WeatherFormDblClick() {
    // The main window gets the new path at once, and only after a real choice.
    if (ChooseTemplate(WeatherFormPath, WeatherForm) && main_) main_->WeatherFormPath = WeatherFormPath;
}

void TPropertiesForm::AtsFormNameDblClick() {
    if (!main_) return;
    // OpenForm is shared with the flight plan and weather choosers, which set no filter of their
    // own. It is switched to ATS files for this one call and must be switched back on every way
    // out.
    main_->OpenForm.Title = "Select ATS Form";
    main_->OpenForm.DefaultExt = "ATS";
    main_->OpenForm.Filter = "ATS Form|*.ATS";
    try {
        if (ChooseTemplate(AtsFormPath, AtsFormName)) main_->AtsFormPath = AtsFormPath;
    } catch (...) {
        // The same restoration as after a normal return, needed here because the error is passed
        // on.
        main_->OpenForm.DefaultExt = "QR3";
        main_->OpenForm.Filter = "Flight Plan Form|*.QR3";
        main_->OpenForm.Title = "Select Flight Plan Form";
        throw;
    }
    main_->OpenForm.DefaultExt = "QR3";
    main_->OpenForm.Filter = "Flight Plan Form|*.QR3";
    main_->OpenForm.Title = "Select Flight Plan Form";
}

void TPropertiesForm::FaxNameDblClick() {
    ui::IPrinterService& printers = ui::Printers();
    // The set-up dialog starts at the fax printer; cancelling keeps it.
    const int index = printers.Setup(FaxIndex).value_or(FaxIndex);
    // The list is read after the dialog has closed. With three printers, index 2 gives the third
    // name, while index 3 gives "Default" and is stored as -1.
    const std::vector<std::string> names = printers.Printers();
    if (index < 0 || index >= static_cast<int>(names.size()))
        ui::SetText(FaxName, "Default");
    else
        ui::SetText(FaxName, names[static_cast<std::size_t>(index)]);
    // A negative index is kept as it is; only one past the end of the list is replaced.
    FaxIndex = index < static_cast<int>(names.size()) ? index : -1;
    if (main_) {
        main_->FaxPrinterIndex = FaxIndex;
        main_->FaxPrinterName = ui::Text(FaxName);
    }
}

// ---- weights and fuel ----

void TPropertiesForm::UnitCBChange() {
    QLineEdit* edits[] = {Man, Woman, Child, Infant, Baggage};
    for (int i = 0; i < 5; ++i)
        if (weights_[i] == 0) weights_[i] = static_cast<double>(vcl::StrToFloat(ui::Text(edits[i]), vcl::FormatSettings()));
    // Unit1 still shows the old unit here, because the labels are updated only at the end. Equal
    // texts mean there is nothing to convert, and that keeps a repeated call from converting
    // twice.
    if (UnitCB->currentText() != Unit1->text()) {
        // The old unit decides the direction: from Kg the weights are multiplied by 2.2046,
        // otherwise by its reciprocal.
        const long double factor = Unit1->text() == "Kg" ? kLbsPerKg : kKgPerLbs;
        for (int i = 0; i < 5; ++i) {
            // The product is kept unrounded and only the text is rounded, so switching back and
            // forth does not add up rounding errors. 86 Kg becomes 189.5956, shown as 190;
            // converting back starts from 189.5956 and shows 86 again.
            weights_[i] = static_cast<double>(weights_[i] * factor);
            ui::SetText(edits[i], std::to_string(static_cast<long long>(weights_[i] + 0.5)));
        }
    }
    // Must follow the conversion, which reads the old unit from the first label.
    for (QLabel* unit : {Unit1, Unit2, Unit3, Unit4, Unit5}) unit->setText(UnitCB->currentText());
}

// This and the next three handlers pass a command text, ampersand included, to a callback that may
// be unset. Without it a click only moves the radio button, whose state OKBtnClick saves.
void TPropertiesForm::WeightClick() {
    if (RunFuelUnitCommand) RunFuelUnitCommand("Weight &Unit");
}
void TPropertiesForm::LiterClick() {
    if (RunFuelUnitCommand) RunFuelUnitCommand("&Liter");
}
void TPropertiesForm::USGallonClick() {
    if (RunFuelUnitCommand) RunFuelUnitCommand("&US Gallon");
}
void TPropertiesForm::IMPGallonClick() {
    if (RunFuelUnitCommand) RunFuelUnitCommand("&Imp Gallon");
}

// Density changes only when the whole text parses, so after a bad entry it keeps its last good
// value. Sample holds the digits after the separator for the message: with a decimal comma and
// "71" it reads "Use this format: 0,71 not: 0.71".
void TPropertiesForm::ParseDensity(QLineEdit* Edit, double& Density, const char* Sample) {
    long double value = 0;
    const char separator = vcl::FormatSettings().DecimalSeparator;
    if (vcl::TryStrToFloat(ui::Text(Edit), value, vcl::FormatSettings())) {
        Density = static_cast<double>(value);
        return;
    }
    const char other = separator == '.' ? ',' : '.';
    ui::ShowError("Error", std::string("Use this format: 0") + separator + Sample + " not: 0" + other + Sample);
}

void TPropertiesForm::specjeta1Change() { ParseDensity(specjeta1, JetA1Density, "8"); }
void TPropertiesForm::spec100llChange() { ParseDensity(spec100ll, AvgasDensity, "71"); }

// ---- at once on the main window ----

void TPropertiesForm::AppTimeChange() {
    // Only clears the flag; nothing is calculated here.
    if (main_) main_->Calculated = false;
}

void TPropertiesForm::SpecialFieldClick() {
    if (main_) main_->SField->setVisible(SpecialField->isChecked());
}

// Keeps the number that is saved and paints the small field with it. The main window is not
// touched, so a caller that wants it to follow must run BGColorCBClick afterwards, as LoadSettings
// and BGColorDblClick do.
void TPropertiesForm::SetBGColor(int Bgr) {
    BGColorValue = Bgr;
    QPalette palette = BGColor->palette();
    palette.setColor(QPalette::Window, ColorFromBgr(Bgr));
    BGColor->setPalette(palette);
}

void TPropertiesForm::BGColorDblClick() {
    // A cancelled colour dialog gives no value and the old colour stays; the refresh below does no
    // harm then, as it applies the same colour again.
    if (const std::optional<int> colour = ui::Dialogs().PickColor(BGColorValue)) SetBGColor(*colour);
    BGColorCBClick();
}

// Colours the main window with the chosen colour when the box is ticked, or with the application's
// button colour when it is not. BGColorValue itself is kept, so ticking the box again brings the
// colour back.
void TPropertiesForm::BGColorCBClick() {
    if (main_) {
        QPalette palette = main_->palette();
        const QColor colour =
            BGColorCB->isChecked() ? ColorFromBgr(BGColorValue) : QApplication::palette().color(QPalette::Button);
        palette.setColor(QPalette::Window, colour);
        main_->setPalette(palette);
    }
    // Has to come after the main window's palette is set, because this dialog takes its colour
    // from there.
    TakeMainWindowColor(this);
}

void TPropertiesForm::DontFetchWeatherCBClick() {
    // Takes effect at once, while the settings row changes only when the dialog is saved; the same
    // holds for the two handlers below.
    if (main_) main_->WeatherDontFetch = DontFetchWeatherCB->isChecked();
}

void TPropertiesForm::PrintWeatherCBClick() {
    if (main_) main_->WeatherAutoPrint = PrintWeatherCB->isChecked();
}

void TPropertiesForm::VFRCBClick() {
    // Replaces whatever text the field holds: ticked gives "VFR", unticked "IFR". LoadSettings
    // calls this too, so loading the settings resets the field as well.
    if (main_) main_->IFR_VFR->setText(VFRCB->isChecked() ? "VFR" : "IFR");
}
