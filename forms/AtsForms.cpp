// The ATS flight-plan forms; see AtsForms.h.
#include "AtsForms.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <optional>

#include "Cp1252Text.h"
#include "DBControls.h"
#include "EventRules.h"
#include "FormSupport.h"
#include "MainWindow.h"
#include "ReportDesigner.h"
#include "Services.h"
#include "VODMainTable.h"

namespace {

// Serves both as the first height of the ICAO form and as the most it gets when it is placed on
// the screen.
constexpr int kIcaoFormHeight = 726;
constexpr int kHelpContext = 11400;
// A template path this short names no template.
constexpr std::size_t kShortestTemplatePath = 5;

// The required items in the order the warning lists them: (field, line).
struct TRequired {
    // The column of AtsTable to look at.
    const char* Field;
    // The text for the warning, with its own line break, so that the missing items can simply be
    // joined.
    const char* Line;
};
const TRequired kIcaoRequired[] = {
    {"AircraftID", "Aircraft ID\n"},
    {"FlightRules", "Flight Rules\n"},
    {"TypeOfFlight", "Type Of Flight\n"},
    {"TypeOfAircraft", "Type of Aircraft\n"},
    {"WakeTurbulenceCat", "Wake Turbulence Category\n"},
    {"Equipment", "Equipment\n"},
    {"Time", "Time\n"},
    {"PersonsOnBoard", "Persons On Board\n"},
    {"AircraftColorAndMarkings", "Aircraft Color And Markings\n"},
    {"PIC", "PIC\n"},
    {"FiledBy", "Filed By\n"},
};
// The FAA form shares the columns of the ICAO form but gives some another meaning: FiledBy is the
// destination contact here. Type of flight and wake category are not asked for, while the pilot's
// phone and address are.
const TRequired kFaaRequired[] = {
    {"AircraftID", "Aircraft ID\n"},
    {"FlightRules", "Flight Rules\n"},
    {"TypeOfAircraft", "Type of Aircraft\n"},
    {"Equipment", "Equipment\n"},
    {"Time", "Time\n"},
    {"PersonsOnBoard", "# On Board\n"},
    {"AircraftColorAndMarkings", "Aircraft Color And Markings\n"},
    {"PIC", "Pilot Name\n"},
    {"PhoneNr", "Pilot Phone Nr.\n"},
    {"PICAddress", "Pilot Address\n"},
    {"FiledBy", "Destination Contact\n"},
};

const char kRouteHint[] =
    "Remember!\nRemember! Even if ORVALE 4.1 contains an airway database you need to\ncheck the syntax in this field "
    "so it conforms to the ATS standard.\nIf not, alter the contents of this field to correspond to\nthe required "
    "format!";
// Shown on the FAA form, where it replaces the equipment edit's lack of a hint; the ICAO form
// leaves that edit without one.
const char kFaaEquipmentHint[] =
    "A. - DME - XPNDR - ALT.ENCODE\nB. - DME - XPNDR\nC. - RNAV - XPNDR\nD. - DME\nF. - RNAV - XPNDR - "
    "ALT.ENCODE\nT. - XPNDR\nU. - XPNDR - ALT.ENCODE\nW. - RNAV\nX. - NO XPNDR";

// Puts the template dialog back as the flight-plan template commands expect it, whatever
// happened while it was set for ATS templates.
class TTemplateDialogReset {
public:
    // `title` tells whether the caller changes the dialog's title as well. The dialog is held by
    // reference and must outlive this object.
    TTemplateDialogReset(ui::FileDialogRequest& dialog, bool title) : dialog_(dialog), title_(title) {}
    // Writes fixed values, not the ones found at construction, so a change to the usual extension
    // or filter of the flight-plan commands has to be made here too. As a destructor it also runs
    // when the file dialog throws.
    ~TTemplateDialogReset() {
        dialog_.DefaultExt = "QR3";
        dialog_.Filter = "Flight Plan Form|*.QR3";
        if (title_) dialog_.Title = "Select Flight Plan Form";
    }
    TTemplateDialogReset(const TTemplateDialogReset&) = delete;
    TTemplateDialogReset& operator=(const TTemplateDialogReset&) = delete;

private:
    ui::FileDialogRequest& dialog_;
    // False leaves the title alone, for the FAA form, which does not set one.
    bool title_;
};

// The report component's printer as it was before a fax, put back on every path.
class TPrinterReset {
public:
    // Takes the settings at construction, so it must be created before the fax printer is chosen;
    // created later, it would put the fax printer back.
    explicit TPrinterReset(ui::TReportDesignerDialog& designer)
        : designer_(designer), index_(designer.PrinterIndex), own_(designer.UsePrinterSettings) {}
    ~TPrinterReset() {
        designer_.UsePrinterSettings = own_;
        designer_.PrinterIndex = index_;
    }
    TPrinterReset(const TPrinterReset&) = delete;
    TPrinterReset& operator=(const TPrinterReset&) = delete;

private:
    ui::TReportDesignerDialog& designer_;
    int index_;
    bool own_;
};

// The report component's tables, put back after a report over the form's row.
class TTablesReset {
public:
    // Copies the whole table list. An entry added afterwards is gone after the restore, and an
    // entry that was replaced gets its earlier table back.
    explicit TTablesReset(ui::TReportDesignerDialog& designer) : designer_(designer), tables_(designer.Tables) {}
    ~TTablesReset() { designer_.Tables = tables_; }
    TTablesReset(const TTablesReset&) = delete;
    TTablesReset& operator=(const TTablesReset&) = delete;

private:
    ui::TReportDesignerDialog& designer_;
    ui::TReportTables tables_;
};

// True while the row has an open edit or insert. Post and Cancel are called under this test, since
// a dataset that is just browsing has nothing to save or discard.
bool Editing(const vcl::TDataSet& table) { return table.State() == vcl::dsEdit || table.State() == vcl::dsInsert; }

}  // namespace

// Centres the form vertically at its full height, or fills the screen from the top when it does
// not fit. A height of 1080 gives top (1080 - 726) * 0.5 = 177 and height 726; a height of 700
// gives top 0 and height 700.
TAtsFormPlacement IcaoFormPlacement(int ScreenHeight) {
    if (ScreenHeight < kIcaoFormHeight + 1) return {0, ScreenHeight};
    return {static_cast<int>((ScreenHeight - kIcaoFormHeight) * 0.5), kIcaoFormHeight};
}

// Builds either form from one class: Faa picks the names, the set of controls and the size, while
// the buttons, the menu and the commands are shared. AtsTable belongs to the main window and is
// held by reference, so the form must not outlive it.
TAtsFlightplanForm::TAtsFlightplanForm(QWidget* Owner, IMainWindow& Main, bool Faa)
    : QDialog(Owner),
      main_(Main),
      faa_(Faa),
      ats_(Main.Table("AtsTable")),
      atsSource_(std::make_unique<vcl::TDataSource>(nullptr)) {
    setObjectName(Faa ? "FAA_Flightplan" : "ICAO_Flightplan");
    setWindowTitle(Faa ? "FAA Flightplan" : "ATS Flightplan");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The bound controls reach the row through this one source, so they all follow when the table
    // is opened, closed or moved.
    atsSource_->SetDataSet(&ats_);

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    ScrollBox1 = new QScrollArea(Panel1);
    ScrollBox1->setObjectName("ScrollBox1");
    ScrollBox1->setWidgetResizable(true);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    auto* box = new QWidget;
    box->setObjectName("ScrollBoxContents");
    if (Faa) BuildFaa(box);
    else BuildIcao(box);
    // The box was created without a parent; the scroll area takes ownership here. Its layout is
    // already in place, which QScrollArea needs to show the contents properly.
    ScrollBox1->setWidget(box);

    auto button = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        // Qt makes the buttons of a dialog auto-default, so Enter would press whichever one has
        // the focus. Switching that off leaves Enter to the one button marked as default below.
        b->setAutoDefault(false);
        return b;
    };
    Ok = button("Ok", "OK");
    Cancel = button("Cancel", "Cancel");
    Help = button("Help", "&Help");
    Preview = button("Preview", "Preview!");
    FaxIt = button("FaxIt", "Fax it!");
    FaxIt->setDefault(true);
    // The handlers go through RunReported, so that an error in a command is dealt with there and
    // does not escape into Qt's event loop, which is not made to carry exceptions.
    connect(Ok, &QPushButton::clicked, this, [this] { forms::RunReported([this] { OkClick(); }); });
    connect(Cancel, &QPushButton::clicked, this, [this] { forms::RunReported([this] { CancelClick(); }); });
    connect(Help, &QPushButton::clicked, this, [this] { forms::RunReported([this] { HelpClick(); }); });
    connect(Preview, &QPushButton::clicked, this, [this] { forms::RunReported([this] { PreviewClick(); }); });
    connect(FaxIt, &QPushButton::clicked, this, [this] { forms::RunReported([this] { FaxItClick(); }); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    SelectATSForm1 = PopupMenu1->addAction("Select ATS Form");
    SelectATSForm1->setObjectName("SelectATSForm1");
    EditCurrentATSForm1 = PopupMenu1->addAction("Edit Current ATS Form");
    EditCurrentATSForm1->setObjectName("EditCurrentATSForm1");
    connect(SelectATSForm1, &QAction::triggered, this,
            [this] { forms::RunReported([this] { SelectATSForm1Click(); }); });
    connect(EditCurrentATSForm1, &QAction::triggered, this,
            [this] { forms::RunReported([this] { EditCurrentATSForm1Click(); }); });
    // The box covers the panel, so both need the menu. The click position is relative to the
    // widget that reports it, which is why each connection captures its own area for the mapping.
    for (QWidget* area : {static_cast<QWidget*>(Panel1), static_cast<QWidget*>(box)}) {
        area->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(area, &QWidget::customContextMenuRequested, this,
                [this, area](const QPoint& at) { PopupMenu1->popup(area->mapToGlobal(at)); });
    }

    auto* panelLayout = new QVBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(ScrollBox1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Help);
    buttons->addStretch(1);
    for (QPushButton* b : {Preview, FaxIt, Ok, Cancel}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Panel1, 1);
    layout->addLayout(buttons);
    // A first size. FormShow later sets the ICAO form's top and height from the screen but keeps
    // this width.
    resize(Faa ? 640 : 660, Faa ? 600 : kIcaoFormHeight);
}

TAtsFlightplanForm::~TAtsFlightplanForm() = default;

// ---- building ----

namespace {

// Places captions above their controls on a grid of the scroll box.
class TFormGrid {
public:
    // Making the grid with the box as its parent installs it as the box's layout. The widgets and
    // the grid belong to the box, so this helper can be a local variable that ends with the
    // building.
    TFormGrid(QWidget* box, vcl::TDataSource* source) : box_(box), source_(source), grid_(new QGridLayout(box)) {
        grid_->setHorizontalSpacing(10);
        grid_->setVerticalSpacing(2);
        // Six columns of equal stretch; the column and span arguments in both forms count in
        // these.
        for (int column = 0; column < 6; ++column) grid_->setColumnStretch(column, 1);
    }

    QLabel* Caption(const char* text, int row, int column, int span = 1) {
        auto* label = new QLabel(text, box_);
        grid_->addWidget(label, row, column, 1, span);
        return label;
    }
    // An edit under its caption at (row, column); upper case unless `mixed`.
    ui::TDBEdit* Edit(const char* name, const char* caption, const char* field, int row, int column, int span = 1,
                      bool mixed = false, const char* hint = nullptr) {
        // A captioned control takes two grid rows, the caption at `row` and the control at `row +
        // 1`, which is why the forms number their rows in steps of two.
        if (caption) Caption(caption, row, column, span);
        ui::TDBEdit* edit = MakeEdit(name, field, mixed, hint);
        grid_->addWidget(edit, row + 1, column, 1, span);
        return edit;
    }
    // Makes a bound edit without placing it, for callers that put it in a layout of their own. The
    // edit starts as a child of the box.
    ui::TDBEdit* MakeEdit(const char* name, const char* field, bool mixed, const char* hint) {
        auto* edit = new ui::TDBEdit(box_);
        edit->setObjectName(name);
        edit->SetDataSource(source_);
        edit->SetDataField(field);
        if (!mixed) edit->SetUpperCase(true);
        if (hint) ui::SetHint(edit, hint);
        return edit;
    }
    // Hours and minutes side by side under one caption.
    void HoursMinutes(ui::TDBEdit*& hours, ui::TDBEdit*& minutes, const char* hoursName, const char* minutesName,
                      const char* caption, const char* hoursField, const char* minutesField, int row, int column) {
        // The caption takes `row` and the pair shares a single cell below it. The two edits are
        // handed back through the reference arguments, so the caller's members are set here.
        Caption(caption, row, column);
        hours = MakeEdit(hoursName, hoursField, true, nullptr);
        minutes = MakeEdit(minutesName, minutesField, true, nullptr);
        auto* pair = new QHBoxLayout;
        pair->addWidget(hours);
        pair->addWidget(minutes);
        grid_->addLayout(pair, row + 1, column);
    }
    ui::TDBMemo* Memo(const char* name, const char* caption, const char* field, int row, int column, int span,
                      int lines, const char* hint = nullptr) {
        Caption(caption, row, column, span);
        auto* memo = new ui::TDBMemo(box_);
        memo->setObjectName(name);
        memo->SetDataSource(source_);
        memo->SetDataField(field);
        const int line = memo->fontMetrics().lineSpacing();
        // The fixed height is the text lines plus both frame edges and 8 pixels of room: with a
        // line spacing of 16, a frame of 1 and 4 lines, 64 + 2 + 8 = 74.
        memo->setFixedHeight(line * lines + 2 * memo->frameWidth() + 8);
        // A memo of one line behaves like an edit: long text runs on sideways instead of wrapping
        // out of sight, and no vertical bar takes up the little height.
        if (lines == 1) {
            memo->setLineWrapMode(QPlainTextEdit::NoWrap);
            memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
        if (hint) ui::SetHint(memo, hint);
        grid_->addWidget(memo, row + 1, column, 1, span);
        return memo;
    }
    // Goes into a line made by Line, not into a grid cell, so check boxes take their natural width
    // and do not follow the six columns.
    ui::TDBCheckBox* Check(const char* name, const char* caption, const char* field, QHBoxLayout* row) {
        auto* box = new ui::TDBCheckBox(box_);
        box->setObjectName(name);
        box->setText(caption);
        box->SetDataSource(source_);
        box->SetDataField(field);
        row->addWidget(box);
        return box;
    }
    // Uses a single grid row without a caption. A span below 6 leaves the columns on the right
    // free for edits on the same row.
    QHBoxLayout* Line(int row, int span = 6) {
        auto* line = new QHBoxLayout;
        grid_->addLayout(line, row, 0, 1, span);
        return line;
    }
    void Stretch(int row) { grid_->setRowStretch(row, 1); }

private:
    // Parent of what the grid makes; through it Qt deletes the widgets.
    QWidget* box_;
    vcl::TDataSource* source_;
    QGridLayout* grid_;
};

}  // namespace

// Lays out the ICAO form and sets the members for its controls. EditPICAddress is not among them,
// as only the FAA form has that memo, so shared code must not use it.
void TAtsFlightplanForm::BuildIcao(QWidget* Box) {
    TFormGrid g(Box, atsSource_.get());
    EditAircraftID = g.Edit("EditAircraftID", "Aircraft ID", "AircraftID", 0, 0, 2, false,
                            "Aircraft Registration - N865388, SE-XYZ, G-BSRV...");
    EditFlightRules = g.Edit("EditFlightRules", "Flight Rules", "FlightRules", 0, 2, 1, false,
                             "I = IFR, V = VFR, Y = first IFR, Z = first VFR");
    EditTypeOfFlight = g.Edit("EditTypeOfFlight", "Type Of Flight", "TypeOfFlight", 0, 3, 1, false, "S, N, G, M or X");
    EditNumber = g.Edit("EditNumber", "Number", "Number", 2, 0, 1, true, "Enter number of aircrafts if more than one");
    EditTypeOfAircraft = g.Edit("EditTypeOfAircraft", "Type Of Aircraft", "TypeOfAircraft", 2, 1, 1, false,
                                "D228, PA28, C172....");
    EditWakeTurbulenceCat = g.Edit("EditWakeTurbulenceCat", "Wake Turbulence Category", "WakeTurbulenceCat", 2, 2, 2,
                                   false, "L = Light, M = Medium, H = Heavy");
    EditEquipment = g.Edit("EditEquipment", "Equipment", "Equipment", 2, 4, 2);
    EditDepartureAerodrome = g.Edit("EditDepartureAerodrome", "Departure Aerodrome", "DepartureAerodrome", 4, 0, 2);
    EditTime = g.Edit("EditTime", "Time", "Time", 4, 2, 1, true, "Enter time for departure (Zulu time)");
    EditCruisingSpeed =
        g.Edit("EditCruisingSpeed", "Cruising Speed", "CruisingSpeed", 4, 3, 1, true, "K = Km/h, N = Knotts");
    EditLevel = g.Edit("EditLevel", "Level", "Level", 4, 4, 2, false,
                       "F = FL, S = Meter standard, A = Altitude in feet, M = Altitude in meters / 10");
    Route = g.Memo("Route", "Route", "Route", 6, 0, 6, 4);
    EditDestinationAerodrome =
        g.Edit("EditDestinationAerodrome", "Destination Aerodrome", "DestinationAerodrome", 8, 0, 2);
    g.HoursMinutes(EditTotalEETHr, EditTotalEETMin, "EditTotalEETHr", "EditTotalEETMin", "Total EET", "TotalEETHr",
                   "TotalEETMin", 8, 2);
    EditAltAerodrome = g.Edit("EditAltAerodrome", "Altn Aerodrome", "Alt1Aerodrome", 8, 3);
    EditAltAerodrome2 = g.Edit("EditAltAerodrome2", "2nd Altn Aerodrome", "Alt2Aerodrome", 8, 4, 2);
    Other = g.Memo("Other", "Other Information", "OtherInformation", 10, 0, 6, 3);
    g.HoursMinutes(EditEnduranceHr, EditEnduranceMin, "EditEnduranceHr", "EditEnduranceMin", "Endurance",
                   "EnduranceHr", "EnduranceMin", 12, 0);
    EditPersonsOnBoard = g.Edit("EditPersonsOnBoard", "Persons On Board", "PersonsOnBoard", 12, 1, 1, true,
                                "Number of persons on board");
    QHBoxLayout* emergency = g.Line(14);
    Emergency = g.Check("Emergency", "Emergency Radio", "EmergencyRadio", emergency);
    EmergencyUHF = g.Check("EmergencyUHF", "UHF", "EmergencyRadioUHF", emergency);
    EmergencyVHF = g.Check("EmergencyVHF", "VHF", "EmergencyRadioVHF", emergency);
    // Labelled ELT but bound to the ELBA column, which WriteAtsTable ticks in each new record.
    EmergencyELT = g.Check("EmergencyELT", "ELT", "EmergencyRadioELBA", emergency);
    emergency->addStretch(1);
    QHBoxLayout* survival = g.Line(15);
    SurvivalEquipment = g.Check("SurvivalEquipment", "Survival Equip.", "SurvivalEquipment", survival);
    SurvivalEquipmentPolar = g.Check("SurvivalEquipmentPolar", "Polar", "SurvivalEquipmentPolar", survival);
    SurvivalEquipmentDesert = g.Check("SurvivalEquipmentDesert", "Desert", "SurvivalEquipmentDesert", survival);
    SurvivalEquipmentMaritime =
        g.Check("SurvivalEquipmentMaritime", "Maritime", "SurvivalEquipmentMaritime", survival);
    SurvivalEquipmentJungle = g.Check("SurvivalEquipmentJungle", "Jungle", "SurvivalEquipmentJungle", survival);
    SurvivalEquipmentMountain =
        g.Check("SurvivalEquipmentMountain", "Mountain", "SurvivalEquipmentMountain", survival);
    survival->addStretch(1);
    QHBoxLayout* jackets = g.Line(16);
    Jackets = g.Check("Jackets", "Jackets", "Jackets", jackets);
    JacketsLight = g.Check("JacketsLight", "Light", "JacketsLight", jackets);
    JacketsFloures = g.Check("JacketsFloures", "Floures", "JacketsFloures", jackets);
    JacketsUHF = g.Check("JacketsUHF", "UHF", "JacketsUHF", jackets);
    JacketsVHF = g.Check("JacketsVHF", "VHF", "JacketsVHF", jackets);
    jackets->addStretch(1);
    // Two columns wide on row 18: the edits beside it have their captions on row 17 and so their
    // controls on 18, which puts the check boxes level with them.
    QHBoxLayout* dinghies = g.Line(18, 2);
    Dinghies = g.Check("Dinghies", "Dinghies", "Dinghies", dinghies);
    DinghiesCover = g.Check("DinghiesCover", "Cover", "DinghiesCover", dinghies);
    dinghies->addStretch(1);
    EditDinghiesNumber = g.Edit("EditDinghiesNumber", "Number", "DinghiesNumber", 17, 2, 1, true);
    EditDinghiesCapacity = g.Edit("EditDinghiesCapacity", "Capacity", "DinghiesCapacity", 17, 3, 1, true);
    EditDinghiesColour = g.Edit("EditDinghiesColour", "Colour", "DinghiesColour", 17, 4, 2);
    EditAircraftColorAndMarkings =
        g.Edit("EditAircraftColorAndMarkings", "Aircraft Color And Markings", "AircraftColorAndMarkings", 19, 0, 6);
    // SaveRow reads this memo to set the Remarks column, so both forms must have it.
    EditRemarksText = g.Memo("EditRemarksText", "Remarks", "RemarksText", 21, 0, 6, 1);
    EditPIC = g.Edit("EditPIC", "PIC", "PIC", 23, 0, 3);
    EditPIC->SetMaxChars(50);
    FiledBy = g.Edit("FiledBy", "Filed By", "FiledBy", 25, 0, 3, false,
                     "Name of the persion who filed this Flight Plan");
    Phone = g.Edit("Phone", "Phone Nr.", "PhoneNr", 25, 3, 3, true,
                   "Phone number of the persion who filed this Flight Plan (Optional)");

    // The date of flight, which ATS flight plans do not normally carry, in a bevel of its own.
    SpecialBevel = new QFrame(Box);
    SpecialBevel->setObjectName("SpecialBevel");
    SpecialBevel->setFrameShape(QFrame::StyledPanel);
    SpecialBevel->setFrameShadow(QFrame::Sunken);
    auto* special = new QHBoxLayout(SpecialBevel);
    SpecialLabel = new QLabel("Special", SpecialBevel);
    SpecialLabel->setObjectName("SpecialLabel");
    DateOfFlightLabel = new QLabel("Date Of Flight", SpecialBevel);
    DateOfFlightLabel->setObjectName("DateOfFlightLabel");
    DBEdit1 = g.MakeEdit("DBEdit1", "DateOfFlight", true,
                         "Enter Date - This field is not normally shown on ATS Flightplans");
    // MakeEdit made the edit a child of the scroll box. Moving it into the bevel lets it be laid
    // out there with its label.
    DBEdit1->setParent(SpecialBevel);
    special->addWidget(SpecialLabel);
    special->addStretch(1);
    special->addWidget(DateOfFlightLabel);
    special->addWidget(DBEdit1);
    // The cast holds because the TFormGrid constructor gave Box a QGridLayout; any other layout
    // would make it invalid.
    static_cast<QGridLayout*>(Box->layout())->addWidget(SpecialBevel, 27, 0, 1, 6);
    // Hidden at first; FormShow decides from the Special-ATS property each time the form appears.
    for (QWidget* w : {static_cast<QWidget*>(SpecialBevel), static_cast<QWidget*>(SpecialLabel),
                       static_cast<QWidget*>(DateOfFlightLabel), static_cast<QWidget*>(DBEdit1)})
        w->setVisible(false);
    // Row 28 lies below the last used row, so spare height collects at the bottom instead of
    // spreading the fields apart.
    g.Stretch(28);
}

// Lays out the FAA form over the same AtsTable columns. It makes no check boxes, no wake category,
// flight type, number or dinghy count and no date-of-flight bevel; those members are not set here,
// so code shared with the ICAO form has to test faa_ before using them.
void TAtsFlightplanForm::BuildFaa(QWidget* Box) {
    TFormGrid g(Box, atsSource_.get());
    QLabel* aircraft = g.Caption("Aircraft", 0, 0, 2);
    QFont bold = aircraft->font();
    bold.setBold(true);
    aircraft->setFont(bold);
    EditAircraftID = g.Edit("EditAircraftID", "ID", "AircraftID", 1, 0, 1, false,
                            "Aircraft Registration - N865388, SE-XYZ, G-BSRV...");
    EditTypeOfAircraft = g.Edit("EditTypeOfAircraft", "Type", "TypeOfAircraft", 1, 1, 1, false,
                                "Aircraft Type: PA28, DO28, C172...");
    EditEquipment = g.Edit("EditEquipment", "Equipment", "Equipment", 1, 2);
    EditFlightRules = g.Edit("EditFlightRules", "Flight Rules", "FlightRules", 1, 3, 1, false, "I = IFR, V = VFR");
    EditCruisingSpeed = g.Edit("EditCruisingSpeed", "TAS", "CruisingSpeed", 3, 0, 1, true, "K = Km/h, N = Knotts");
    EditDepartureAerodrome = g.Edit("EditDepartureAerodrome", "Departure Airport", "DepartureAerodrome", 3, 1);
    EditTime = g.Edit("EditTime", "Time", "Time", 3, 2, 1, true, "Enter time for departure (Zulu time)");
    EditLevel = g.Edit("EditLevel", "Cruice Altitude", "Level", 3, 3, 1, false, "Enter altitude in feet");
    Route = g.Memo("Route", "Route", "Route", 5, 0, 6, 4);
    EditDestinationAerodrome =
        g.Edit("EditDestinationAerodrome", "Destination Airport", "DestinationAerodrome", 7, 0);
    g.HoursMinutes(EditTotalEETHr, EditTotalEETMin, "EditTotalEETHr", "EditTotalEETMin", "Total EET", "TotalEETHr",
                   "TotalEETMin", 7, 1);
    EditAltAerodrome = g.Edit("EditAltAerodrome", "Altn Aerodrome", "Alt1Aerodrome", 7, 2);
    EditAltAerodrome2 = g.Edit("EditAltAerodrome2", "2nd Altn Aerodrome", "Alt2Aerodrome", 7, 3);
    EditRemarksText = g.Memo("EditRemarksText", "Remarks", "RemarksText", 9, 0, 6, 1);
    g.HoursMinutes(EditEnduranceHr, EditEnduranceMin, "EditEnduranceHr", "EditEnduranceMin", "Fuel On Board",
                   "EnduranceHr", "EnduranceMin", 11, 0);
    EditPersonsOnBoard =
        g.Edit("EditPersonsOnBoard", "# On Board", "PersonsOnBoard", 11, 1, 1, true, "Number of persons on board");
    EditAircraftColorAndMarkings = g.Edit("EditAircraftColorAndMarkings", "Aircraft Color And Markings",
                                          "AircraftColorAndMarkings", 11, 2, 4);
    EditPIC = g.Edit("EditPIC", "Pilot Name", "PIC", 13, 0, 2);
    EditPIC->SetMaxChars(50);
    Phone = g.Edit("Phone", "Pilot Phone Nr.", "PhoneNr", 13, 2, 2, true, "Pilots Phone Number");
    // The home base is stored in the dinghy colour column. WriteAtsTable carries that column over,
    // so text typed here shows up as the dinghies' colour on the ICAO form, and the other way
    // round.
    EditDinghiesColour = g.Edit("EditDinghiesColour", "Home Base", "DinghiesColour", 13, 4, 2, false,
                                "Airport whwre the aircraft has it's home base.");
    EditPICAddress = g.Memo("EditPICAddress", "Pilot Adress", "PICAddress", 15, 0, 6, 2);
    FiledBy = g.Edit("FiledBy", "Destination Contact", "FiledBy", 17, 0, 3, false,
                     "Name of the persion who filed this Flight Plan");
    // Another reused column: the closing station's phone number is kept in OtherInformation, which
    // the ICAO form shows as a three-line memo.
    Other = g.Memo("Other", "FSS # To Close VFR Flight Plan", "OtherInformation", 17, 3, 3, 1,
                   "Phone Number to a FSS to close your flight plan");
    g.Stretch(19);
}

// ---- showing ----

void TAtsFlightplanForm::showEvent(QShowEvent* event) {
    // Runs before the base handler, so the form has its place, hints and row when it appears. The
    // result is ignored: the window is shown even if FormShow did not finish.
    forms::RunReported([this] { FormShow(); });
    QDialog::showEvent(event);
}

void TAtsFlightplanForm::reject() {
    // Qt calls reject for Escape and for the window's close button, so these take the same path as
    // Cancel and drop the open edit. CancelClick ends in done, which does not come back here. If
    // it fails, the base version still closes the dialog, so the user is not locked in.
    if (!forms::RunReported([this] { CancelClick(); })) QDialog::reject();
}

void TAtsFlightplanForm::FormShow() {
    forms::TakeOwnerColor(this);
    if (!faa_) {
        TACRTable& properties = main_.Table("Properties");
        // Opened if needed and left open, as other code may be using the table.
        if (!properties.Active()) properties.Open();
        const bool special = properties.FieldByName("Special-ATS")->AsBoolean();
        // Only BuildIcao creates these four, which is why the block is skipped for the FAA form.
        for (QWidget* w : {static_cast<QWidget*>(SpecialBevel), static_cast<QWidget*>(SpecialLabel),
                           static_cast<QWidget*>(DateOfFlightLabel), static_cast<QWidget*>(DBEdit1)})
            w->setVisible(special);
    }
    ui::SetHint(Route, kRouteHint);
    if (faa_) ui::SetHint(EditEquipment, kFaaEquipmentHint);
    if (!faa_) {
        QScreen* where = screen();
        // screen() can be null, so the primary screen stands in; with neither, the form keeps the
        // size from the constructor.
        if (where == nullptr) where = QGuiApplication::primaryScreen();
        if (where != nullptr) {
            const TAtsFormPlacement placement = IcaoFormPlacement(where->geometry().height());
            // Changes just the vertical place and size; x and width are passed back unchanged.
            setGeometry(x(), placement.Top, width(), placement.Height);
        }
    }
    // Cleared at each showing, so that it is set after closing only if SelectATSForm1Click asked
    // for the form to be opened again.
    main_.SetFlag("AtsFormReopen", false);
    // Last, so the row appears in controls that are already set up. The commands that close the
    // form without reopening it rely on this at the next showing.
    ats_.Open();
}

// ---- the commands ----

void TAtsFlightplanForm::CheckComplete() {
    // Collects the lines of the columns that are null or empty, in list order, and shows them in
    // one message.
    std::string missing;
    auto check = [&](const TRequired& item) {
        const vcl::TField* field = ats_.FieldByName(item.Field);
        if (field->IsNull() || field->AsString().empty()) missing += item.Line;
    };
    if (faa_)
        for (const TRequired& item : kFaaRequired) check(item);
    else
        for (const TRequired& item : kIcaoRequired) check(item);
    // The check informs but does not block: it returns normally either way, and the callers go on
    // to save, preview or fax an incomplete plan.
    if (missing.empty()) return;
    ui::ShowError("Ooops!", std::string(faa_ ? "The FAA-Flight plan information is not complete!\n"
                                             : "The ATS-Flightplan information is not complete!\n") +
                                "The following required information is missing:\n\n" + missing +
                                "\nThese fields must be filled in before you file your flightplan.");
}

void TAtsFlightplanForm::SaveRow() {
    // Without an open edit there is nothing to post, so commands can call this freely, also twice
    // in a row.
    if (!Editing(ats_)) return;
    // The Remarks flag follows the text, so the user need not tick anything. It must be set before
    // Post, while the row can still be changed.
    ats_.FieldByName("Remarks")->SetAsBoolean(!ui::Text(EditRemarksText).empty());
    ats_.Post();
}

template <class Report>
void TAtsFlightplanForm::WithAtsRow(Report report) {
    ui::TReportDesignerDialog& designer = main_.ReportDesigner();
    // Created before the list is changed, so it holds the earlier tables, and it restores them
    // when the report returns or throws.
    TTablesReset reset(designer);
    // Templates find the row under the name "Ats", the same table the form shows. The row has to
    // be posted first for a report to see what was typed.
    designer.Tables["Ats"] = &ats_;
    report(designer);
}

void TAtsFlightplanForm::OkClick() {
    // Saving comes before closing: if Post throws, the lines after it are skipped and the form
    // stays open with the input.
    CheckComplete();
    SaveRow();
    ats_.Close();
    done(ui::mrOk);
}

void TAtsFlightplanForm::CancelClick() {
    // Discards what was typed since the last save; changes already posted by a preview stay. The
    // Active test covers a table that was closed before, for example by a failed opening.
    if (ats_.Active() && Editing(ats_)) ats_.Cancel();
    ats_.Close();
    done(ui::mrCancel);
}

void TAtsFlightplanForm::HelpClick() { ui::Help().Topic(kHelpContext); }

void TAtsFlightplanForm::PreviewClick() {
    CheckComplete();
    SaveRow();
    const std::string path = main_.AtsTemplatePath();
    // The row has been saved by now and the form stays open, so the user can pick a template and
    // try again. A path of four characters is refused, one of five is tried.
    if (path.size() < kShortestTemplatePath) {
        ui::ShowError("Ooops!", "No ATS Report Form selected!\n\nSelection is made in Properties / ATS.");
        return;
    }
    WithAtsRow([&](ui::TReportDesignerDialog& designer) { designer.PreviewReport(path); });
}

// Once the row is saved the form closes with the button's result, also when printing
// failed; a row that cannot be saved keeps the form open with what was typed.
void TAtsFlightplanForm::FaxItClick() {
    CheckComplete();
    SaveRow();
    // Created after SaveRow, so a failed save does not close the form. Being declared before the
    // report call, it is destroyed after the printer and the tables have been put back.
    struct TClose {
        QDialog& form;
        ~TClose() { form.done(ui::mrYes); }
    } closing{*this};
    const std::string path = main_.AtsTemplatePath();
    WithAtsRow([&](ui::TReportDesignerDialog& designer) {
        // Must come before the next two lines, since it remembers the settings they replace.
        TPrinterReset reset(designer);
        designer.PrinterIndex = main_.FaxPrinter();
        designer.UsePrinterSettings = true;
        // The FAA form prints without asking. The ICAO form shows the printer setup first, and a
        // refusal there prints nothing, though the form still closes.
        if (faa_ || designer.PrinterSetup()) designer.PrintReport(path);
    });
}

// The FAA template may read every report table. Closing them closes `Ats` as well: the
// row is saved first and opened again after, so the form goes on showing what was typed.
void TAtsFlightplanForm::EditCurrentATSForm1Click() {
    const std::string path = main_.AtsTemplatePath();
    auto edit = [&] { WithAtsRow([&](ui::TReportDesignerDialog& designer) { designer.EditReport(path); }); };
    // The ICAO template is edited with just the form's row added to the designer's tables, so no
    // table needs to be opened or closed around it.
    if (!faa_) {
        edit();
        return;
    }
    SaveRow();
    main_.OpenReportTables();
    // Success and failure need the same cleanup. Here the tables are closed and the form's row
    // reopened before the error goes on to the wrapper around the command.
    try {
        edit();
    } catch (...) {
        main_.CloseReportTables();
        ats_.Open();
        throw;
    }
    main_.CloseReportTables();
    ats_.Open();
}

// What was typed is saved before the form closes for the new template's form.
void TAtsFlightplanForm::SelectATSForm1Click() {
    // Must precede the Close further down, and a failed save ends the command before the template
    // changes.
    SaveRow();
    ui::FileDialogRequest& dialog = main_.TemplateDialog();
    {
        // The dialog is shared with the flight-plan commands; the braces end this object, and so
        // the borrowed settings, before the form closes.
        TTemplateDialogReset reset(dialog, !faa_);
        dialog.DefaultExt = "ATS";
        dialog.Filter = "ATS Form|*.ATS";
        if (!faa_) dialog.Title = "Select ATS Form";
        // A copy takes FileMustExist, because the reset does not restore that setting on the
        // shared dialog.
        ui::FileDialogRequest request = dialog;
        request.FileMustExist = true;
        // Cancelling the file dialog returns no value and keeps the current template.
        if (const std::optional<std::string> file = ui::Dialogs().OpenFile(request)) main_.SetAtsTemplatePath(*file);
    }
    // Set whether or not a file was chosen, so the flag asks for a reopening after a cancelled
    // choice as well. The result mrCancel alone would look like an ordinary cancel.
    main_.SetFlag("AtsFormReopen", true);
    ats_.Close();
    done(ui::mrCancel);
}
