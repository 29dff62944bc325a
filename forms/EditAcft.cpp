// The aircraft editor: controls, showing, saving and the balance button; the performance
// grid's tools and chart are in EditAcftPerformance.cpp.
#include "EditAcft.h"

#include <QChartView>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QScatterSeries>
#include <QVBoxLayout>

#include "Aircraft.h"
#include "Cp1252Text.h"
#include "Envelope.h"
#include "EventRules.h"
#include "FormSupport.h"
#include "MainWindow.h"
#include "RouteExpansion.h"
#include "Services.h"
#include "SysUtils.h"
#include "VODMainDatabase.h"
#include "VODMainTable.h"

namespace {

// The index is the contract here: PerfNames, PerfHints and EditNames share one order, entry v also
// fits Fixed[r][v], and grid column c holds PerfNames[c - 1]. Reordering one array alone would
// save values into the wrong fields.
const char* const PerfNames[10] = {"CTAS", "CFF", "CRATE", "TAS", "FF", "DTAS", "DFF", "DRATE", "ATAS", "AFF"};
const char* const PerfHints[10] = {"Climb TAS",  "Climb FF",    "Climb Rate",   "Cruise TAS", "Cruise FF",
                                   "Descend TAS", "Descend FF", "Descend Rate", "Approach TAS", "Approach FF"};
// Object names of the fixed edits; the constructor puts "a1" or "a2" in front for the alternates,
// so Fixed[1][3] is named "a1tas".
const char* const EditNames[10] = {"ctas", "cff", "crate", "tas", "ff", "dtas", "dff", "drate", "atas", "aff"};
// The row of Fixed picks the prefix of the field name: row 0 with value 4 is "FF", row 2 with
// value 4 is "A2FF".
const char* const FixedPrefixes[3] = {"", "A1", "A2"};

// Selects the parser in CheckNumber; Text is accepted unread.
enum class Kind { Text, Float, Integer };

struct TFieldControl {
    QLineEdit* Edit;
    const char* Field;
    Kind Type;
};

// The Qt parent owns the edit, so nothing here deletes it. A null hint leaves the edit without
// one.
QLineEdit* NewEdit(QWidget* parent, const char* name, const char* hint = nullptr, bool upperCase = false) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    ui::RestrictToCp1252(edit, upperCase);
    if (hint) ui::SetHint(edit, hint);
    return edit;
}

// Editable on purpose: a stored value that is not among the items can still be shown with
// setCurrentText, and typed text is saved as it stands.
QComboBox* NewCombo(QWidget* parent, const char* name, const QStringList& items, const char* hint = nullptr) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(true);
    combo->addItems(items);
    if (hint) ui::SetHint(combo, hint);
    return combo;
}

// Cuts trailing blanks, so padding in the stored value does not end up in an edit and get written
// back with it.
std::string FieldText(const vcl::TDataSet& table, const std::string& field) {
    return vcl::TrimRight(table.FieldByName(field)->AsString());
}

// An empty text makes the field null instead of handing it an empty string, which a numeric field
// could not convert. The table must already be in an edit or insert state.
void SetFieldText(vcl::TDataSet& table, const std::string& field, const std::string& text) {
    if (text.empty())
        table.FieldByName(field)->Clear();
    else
        table.FieldByName(field)->SetAsString(text);
}

// Reads a number as its field would, raising the conversion error of the parser.
void CheckNumber(const std::string& text, Kind type) {
    // Empty passes because SetFieldText turns it into a null field, so a blank number is a legal
    // value. For other text only the exception matters; the parsed result is dropped.
    if (text.empty() || type == Kind::Text) return;
    if (type == Kind::Float)
        vcl::StrToFloat(text, vcl::FormatSettings());
    else
        vcl::StrToInt(text);
}

// Cancels only when a row is pending, so it can be called in cleanup paths without knowing how far
// the save got.
void CancelEdits(vcl::TDataSet& table) {
    if (table.State() == vcl::dsEdit || table.State() == vcl::dsInsert) table.Cancel();
}

}  // namespace

// Builds and wires the controls but reads no aircraft row; the values arrive with the first
// showEvent. Qt's parent links own all the widgets, which is why the members are plain pointers.
TEditAircraftForm::TEditAircraftForm(QWidget* owner, IMainWindow& main) : QDialog(owner), main_(main) {
    setObjectName("EditAircraftForm");
    setWindowTitle("Edit Aircraft");

    Name = NewEdit(this, "Name", "The name or registration of the aircraft");
    Name->setMaxLength(MaxNameLength);
    Make = NewEdit(this, "Make");
    Model = NewEdit(this, "Model");
    Remark = NewEdit(this, "Remark");
    WeightUnit = NewCombo(this, "WeightUnit", {"Kg", "Lbs"});
    Bow = NewEdit(this, "Bow", "Basic Operating Weight");
    Mzfw = NewEdit(this, "Mzfw");
    Mtow = NewEdit(this, "Mtow");
    Mldgw = NewEdit(this, "Mldgw");
    FuelUnit = NewCombo(this, "FuelUnit", {"Kg", "Lbs"});
    FuelType = NewCombo(this, "FuelType", {"100LL", "Jet-A1"});
    Mfuel = NewEdit(this, "Mfuel", "Max fuel capacity");
    Hff = NewEdit(this, "Hff", "Holding Fuel Flow");
    Mfl = NewEdit(this, "Mfl", "Max usable FL");
    UsePerformanceTbl = new QCheckBox("Performance Table", this);
    UsePerformanceTbl->setObjectName("UsePerformanceTbl");
    ui::SetHint(UsePerformanceTbl, "Toggles between Fixed Data and Performance Table");
    XDrate = NewEdit(this, "XDrate");
    MinRR = NewEdit(this, "MinRR",
                    "Min RR when RR is calculated on Trip Fuel only|Minimum Route Reserve when Route Reserve is "
                    "calculated on Trip Fuel Only");
    FuelTOGA = NewEdit(this, "FuelTOGA", "Extra fuel for Take Off and Go Around");
    ID = NewEdit(this, "ID", nullptr, true);
    Type = NewEdit(this, "Type", "Aircraft type - eg. PA28, C172, BA46....", true);
    TurbCat = NewCombo(this, "TurbCat", {"L", "M", "H"}, "Wake Turbulence Category");
    Ecuipment = NewEdit(this, "Ecuipment", nullptr, true);
    ColorandMarkings = NewEdit(this, "ColorandMarkings", nullptr, true);

    auto* form = new QGridLayout();
    int row = 0;
    // Each logical column takes two grid columns, caption then control: column 2 lands in grid
    // columns 4 and 5. The row is captured by reference, so the ++row closing each line below
    // moves the next one down.
    const auto add = [&](const char* caption, QWidget* control, int column) {
        form->addWidget(new QLabel(caption, this), row, column * 2);
        form->addWidget(control, row, column * 2 + 1);
    };
    add("Name", Name, 0), add("Weight Unit", WeightUnit, 1), add("Fuel Unit", FuelUnit, 2), ++row;
    add("Make", Make, 0), add("BOW", Bow, 1), add("Fuel Type", FuelType, 2), ++row;
    add("Model", Model, 0), add("MaxZFW", Mzfw, 1), add("MaxFuel", Mfuel, 2), ++row;
    add("Remark", Remark, 0), add("MaxTOW", Mtow, 1), add("HoldFF", Hff, 2), ++row;
    add("ID", ID, 0), add("MaxLDGW", Mldgw, 1), add("MaxFL", Mfl, 2), ++row;
    add("Type", Type, 0), add("Min Route Reserve", MinRR, 1), add("Fuel for T/O && G/A", FuelTOGA, 2), ++row;
    add("Turb. Cat", TurbCat, 0), add("Equipment", Ecuipment, 1), add("Color and Markings", ColorandMarkings, 2), ++row;
    auto* xdLabel = new QLabel("Alternate Descend Rate", this);
    xdLabel->setStyleSheet("color: red");
    form->addWidget(xdLabel, row, 0);
    form->addWidget(XDrate, row, 1);
    form->addWidget(new QLabel("fpm", this), row, 2);
    form->addWidget(UsePerformanceTbl, row, 3, 1, 2);

    // The fixed data.
    NoTable = new QWidget(this);
    // One container for the thirty fixed edits and their labels, so UsePerformanceTblClick can
    // swap them for the grid with a single call.
    NoTable->setObjectName("NoTable");
    auto* fixed = new QGridLayout(NoTable);
    fixed->setContentsMargins(0, 0, 0, 0);
    const char* const rowNames[3] = {"Dest", "Alt 1", "Alt 2"};
    const char* const hintEnds[3] = {"", " for Alternate 1", " for Alternate 2"};
    // Grid row 0 and column 0 hold the labels, hence the offsets of one: Fixed[1][3] sits in row
    // 2, column 4.
    for (int v = 0; v < 10; ++v) fixed->addWidget(new QLabel(PerfNames[v], NoTable), 0, v + 1);
    for (int r = 0; r < 3; ++r) {
        fixed->addWidget(new QLabel(rowNames[r], NoTable), r + 1, 0);
        for (int v = 0; v < 10; ++v) {
            // For r = 2 and v = 4 this gives the name "a2ff" and the hint "Cruise FF for Alternate
            // 2".
            const std::string name = std::string(r == 0 ? "" : r == 1 ? "a1" : "a2") + EditNames[v];
            std::string hint = std::string(PerfHints[v]) + hintEnds[r];
            if (r == 2 && v == 5) hint = "Desend TAS for Alternate 2";
            Fixed[r][v] = NewEdit(NoTable, name.c_str(), hint.c_str());
            Fixed[r][v]->setMaximumWidth(44);
            fixed->addWidget(Fixed[r][v], r + 1, v + 1);
        }
    }

    // The performance table.
    PerfTable = new TStringGrid(11, 2, 1, 1, this);
    PerfTable->setObjectName("PerfTable");
    PerfTable->SetDefaultColWidth(44);
    for (int col : {1, 4, 6, 9}) PerfTable->SetColWidth(col, 43);
    PerfTable->setSelectionMode(QAbstractItemView::ContiguousSelection);
    PerfTable->setMinimumHeight(60);
    Performance = new QMenu(this);
    Performance->setObjectName("Performance");
    Interpolate = Performance->addAction("Interpolate Active Column");
    Interpolate->setStatusTip("This will interpolate and fill in values where there are zero's or blanks");
    Convert = Performance->addAction("Convert CAS -> TAS for Active Column");
    Convert->setStatusTip("This will convert values from CAS to TAS and MAC to TAS");
    CopyandFillIn1 = Performance->addAction("Copy and Fill In blanks");
    CopyandFillIn1->setStatusTip("Copy current value and fill in the blanks or zero's below");
    Copydown1 = Performance->addAction("Copy down");
    Copydown1->setStatusTip("Copy current value down the current column");
    // This policy makes Qt emit the signal handled below instead of opening a menu itself.
    // PerformancePopup runs before the menu appears, so what it sets on the actions is already in
    // effect. Scroll areas report the position in viewport coordinates, so it is mapped through
    // the viewport.
    PerfTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(PerfTable, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PerformancePopup();
        Performance->popup(PerfTable->viewport()->mapToGlobal(at));
    });
    // The tools raise a conversion error for a cell that is no whole number; RunTool catches it
    // here because an exception must not unwind through Qt's signal delivery.
    connect(Interpolate, &QAction::triggered, this, [this] { RunTool([this] { InterpolateClick(); }); });
    connect(Convert, &QAction::triggered, this, [this] { RunTool([this] { ConvertClick(); }); });
    connect(CopyandFillIn1, &QAction::triggered, this, [this] { RunTool([this] { CopyandFillIn1Click(); }); });
    connect(Copydown1, &QAction::triggered, this, [this] { RunTool([this] { Copydown1Click(); }); });
    // Both signals are needed: moving the current cell can change the active column, and editing a
    // cell changes the values drawn for it.
    connect(PerfTable, &QTableWidget::currentCellChanged, this, [this] { UpdatePerformanceChart(); });
    connect(PerfTable, &QTableWidget::cellChanged, this, [this] { UpdatePerformanceChart(); });
    ViewChartCB = new QCheckBox("View chart", this);
    ViewChartCB->setObjectName("ViewChartCB");

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    // Created without a parent because the QChartView made below takes ownership of it; the chart
    // in turn owns the two series.
    auto* chart = new QChart();
    chart->legend()->hide();
    LineData = new QLineSeries(chart);
    LineData->setObjectName("LineData");
    PointData = new QScatterSeries(chart);
    PointData->setObjectName("PointData");
    PointData->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    PointData->setColor(Qt::yellow);
    PointData->setPointLabelsVisible(true);
    PointData->setPointLabelsFormat("@yPoint");
    chart->addSeries(LineData);
    chart->addSeries(PointData);
    // Has to follow addSeries, since the default axes are made from the series already in the
    // chart.
    chart->createDefaultAxes();
    Chart1 = new QChartView(chart, Panel1);
    Chart1->setObjectName("Chart1");
    auto* chartLayout = new QVBoxLayout(Panel1);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->addWidget(Chart1);
    Panel1->setMinimumHeight(330);
    // Stays hidden until UsePerformanceTblClick finds both check boxes ticked.
    Panel1->hide();

    BitBtn2 = new QPushButton("OK", this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn1 = new QPushButton("Cancel", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn3 = new QPushButton("Help", this);
    BitBtn3->setObjectName("BitBtn3");
    Balance = new QPushButton("Balance", this);
    Balance->setObjectName("Balance");

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(NoTable);
    layout->addWidget(PerfTable, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(ViewChartCB);
    buttons->addStretch(1);
    buttons->addWidget(Balance);
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn3);
    layout->addLayout(buttons);
    layout->addWidget(Panel1);

    ui::OnClick(UsePerformanceTbl, [this] { UsePerformanceTblClick(); });
    ui::OnClick(ViewChartCB, [this] { ViewChartCBClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(Balance, &QPushButton::clicked, this, [this] { BalanceClick(); });
    // Lets eventFilter notice when the focus leaves Mfl, which is when MflExit runs.
    Mfl->installEventFilter(this);
    resize(640, 396);
}

TEditAircraftForm::~TEditAircraftForm() = default;

// An empty result means that no aircraft is shown: either there is no object or the
// "AircraftSelected" flag is off. Both conditions must hold before the name is used.
std::string TEditAircraftForm::ShownAircraftName() const {
    const TAircraft* aircraft = main_.SelectedAircraft();
    return aircraft && main_.Flag("AircraftSelected") ? aircraft->GetName() : std::string();
}

// Call before the dialog is shown. It leaves a message in the table's state: a pending insert
// tells FormShow to treat the aircraft as new, while a found row is edited under its own name.
void TEditAircraftForm::PrepareEdit() {
    TACRTable& aircrafts = main_.Table("Aircraft");
    const std::string shown = ShownAircraftName();
    if (!shown.empty()) {
        // The index comes first because FindKey searches by the active index.
        aircrafts.SetIndexName("Name");
        aircrafts.FindKey({vcl::Variant(shown)});
        // The save looks the row up by this text, so a changed name would miss the stored row and
        // insert a second one.
        Name->setReadOnly(true);
    } else {
        aircrafts.Insert();
    }
}

// Sets the flag at once, so IsNewAircraft already answers correctly before the dialog is shown;
// FormShow later cancels the insert.
void TEditAircraftForm::PrepareNew() {
    newAircraft_ = true;
    main_.Table("Aircraft").Insert();
}

void TEditAircraftForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The owner's colour is taken first because the chart background is then copied from this
    // dialog's palette.
    forms::TakeOwnerColor(this);
    Chart1->chart()->setBackgroundBrush(palette().window());
    // Show events can come again, for example after the window was minimised. Filling the controls
    // a second time would throw away what the user has typed.
    if (!shown_) {
        shown_ = true;
        FormShow();
        FormActivate();
    }
}

// Runs MflExit but still passes the event on; returning true would keep the focus change from the
// edit itself.
bool TEditAircraftForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Mfl && event->type() == QEvent::FocusOut) RunTool([this] { MflExit(); });
    return QDialog::eventFilter(watched, event);
}

// Shows any vcl::Exception as a message and returns normally. Other exception types pass through.
template <class Tool>
void TEditAircraftForm::RunTool(Tool tool) {
    try {
        tool();
    } catch (const vcl::Exception& e) {
        ui::ShowMessage(e.Message);
    }
}

// Settles whether the aircraft is new, finds the shown aircraft's row and copies it into the
// controls. The table is only read from here on; SaveAircraftData opens its own edit or insert
// later.
void TEditAircraftForm::FormShow() {
    TACRTable& aircrafts = main_.Table("Aircraft");
    // The caller's insert makes a new aircraft; it starts as a copy of the shown one.
    if (aircrafts.State() == vcl::dsInsert) {
        newAircraft_ = true;
        // Drops the blank pending row so the search below can move to the row being copied;
        // newAircraft_ keeps the fact that an insert was requested.
        aircrafts.Cancel();
    }
    // BalanceClick works on a stored row found by name, and a new aircraft has none of its own
    // yet.
    Balance->setEnabled(!newAircraft_);
    const std::string shown = ShownAircraftName();
    ui::SetText(Name, shown);
    aircrafts.SetIndexName("Name");
    aircrafts.FindKey({vcl::Variant(shown)});
    // With an empty table there is no row to copy, and the controls keep the state the constructor
    // gave them.
    if (!aircrafts.IsEmpty()) {
        const std::pair<QLineEdit*, const char*> texts[] = {
            {Make, "Make"},     {Model, "Model"},   {Remark, "Remark"},   {Bow, "BOW"},       {Mzfw, "MaxZFW"},
            {Mtow, "MaxTOW"},   {Mldgw, "MaxLDGW"}, {Mfuel, "MaxFuel"},   {Hff, "Hold"},      {Mfl, "MaxFL"},
            {XDrate, "XDRate"}, {MinRR, "MinRRFuel"}, {FuelTOGA, "TOFuel"}, {ID, "ID"},       {Type, "ICAO_Type"},
            {Ecuipment, "Equipment"}, {ColorandMarkings, "Color"}};
        for (const auto& [edit, field] : texts) ui::SetText(edit, FieldText(aircrafts, field));
        const std::pair<QComboBox*, const char*> combos[] = {
            {WeightUnit, "WeightUnit"}, {FuelUnit, "FuelUnit"}, {FuelType, "FuelType"}, {TurbCat, "WT_Cat"}};
        for (const auto& [combo, field] : combos) combo->setCurrentText(ui::ToQString(FieldText(aircrafts, field)));
        for (int r = 0; r < 3; ++r)
            for (int v = 0; v < 10; ++v)
                ui::SetText(Fixed[r][v], FieldText(aircrafts, std::string(FixedPrefixes[r]) + PerfNames[v]));
        UsePerformanceTbl->setChecked(aircrafts.FieldByName("PerfTable")->AsBoolean());
    }
    FillPerformanceGrid();
}

// Brings the visible parts in line with the check box FormShow has just set, so it must run after
// it.
void TEditAircraftForm::FormActivate() { UsePerformanceTblClick(); }

void TEditAircraftForm::UsePerformanceTblClick() {
    const bool table = UsePerformanceTbl->isChecked();
    PerfTable->setVisible(table);
    ViewChartCB->setVisible(table);
    NoTable->setVisible(!table);
    // The chart needs both ticks. Switching to fixed data hides it without clearing ViewChartCB,
    // so it comes back when the table is chosen again.
    Panel1->setVisible(table && ViewChartCB->isChecked());
}

// Discards only this dialog's pending row. Stations and envelope accepted in the balance editor
// stay stored, so AircraftSaved can be true after a cancel.
void TEditAircraftForm::BitBtn1Click() {
    CancelEdits(main_.Table("Aircraft"));
    done(ui::mrCancel);
}

void TEditAircraftForm::BitBtn2Click() {
    // A refused or failed save keeps the dialog open with the user's input intact.
    if (SaveAircraftData()) done(ui::mrOk);
}

// Runs before any transaction starts and stops at the first text that fails, so a typing error
// never reaches the tables. Weights, fuel and Max FL may have decimals; performance values must be
// whole numbers.
bool TEditAircraftForm::CheckNumbers() {
    const TFieldControl numbers[] = {{Bow, "BOW", Kind::Float},        {Mzfw, "MaxZFW", Kind::Float},
                                     {Mtow, "MaxTOW", Kind::Float},    {Mldgw, "MaxLDGW", Kind::Float},
                                     {Mfuel, "MaxFuel", Kind::Float},  {Hff, "Hold", Kind::Float},
                                     {Mfl, "MaxFL", Kind::Float},      {XDrate, "XDRate", Kind::Float},
                                     {MinRR, "MinRRFuel", Kind::Float}, {FuelTOGA, "TOFuel", Kind::Float}};
    try {
        for (const TFieldControl& number : numbers) CheckNumber(ui::Text(number.Edit), number.Type);
        // The fixed rows and the grid are both checked, whichever of them is visible, because the
        // save writes both.
        for (auto& row : Fixed)
            for (QLineEdit* edit : row) CheckNumber(ui::Text(edit), Kind::Integer);
        for (int r = 1; r < PerfTable->RowCount(); ++r)
            for (int c = 1; c <= 10; ++c) CheckNumber(PerfTable->Cell(c, r), Kind::Integer);
    } catch (const vcl::Exception& e) {
        ui::ShowMessage(e.Message);
        return false;
    }
    return true;
}

// Expects the table in an edit or insert state and does not post. That lets SaveAircraftData use
// it twice, for the first attempt and again after an accepted overwrite.
void TEditAircraftForm::WriteAircraftRow(TACRTable& aircrafts) {
    const std::pair<QLineEdit*, const char*> texts[] = {
        {Name, "Name"},     {Make, "Make"},     {Model, "Model"},     {Remark, "Remark"},   {Bow, "BOW"},
        {Mzfw, "MaxZFW"},   {Mtow, "MaxTOW"},   {Mldgw, "MaxLDGW"},   {Mfuel, "MaxFuel"},   {Hff, "Hold"},
        {Mfl, "MaxFL"},     {XDrate, "XDRate"}, {MinRR, "MinRRFuel"}, {FuelTOGA, "TOFuel"}, {ID, "ID"},
        {Type, "ICAO_Type"}, {Ecuipment, "Equipment"}, {ColorandMarkings, "Color"}};
    for (const auto& [edit, field] : texts) SetFieldText(aircrafts, field, ui::Text(edit));
    const std::pair<QComboBox*, const char*> combos[] = {
        {WeightUnit, "WeightUnit"}, {FuelUnit, "FuelUnit"}, {FuelType, "FuelType"}, {TurbCat, "WT_Cat"}};
    for (const auto& [combo, field] : combos) SetFieldText(aircrafts, field, ui::FromQString(combo->currentText()));
    for (int r = 0; r < 3; ++r)
        for (int v = 0; v < 10; ++v)
            SetFieldText(aircrafts, std::string(FixedPrefixes[r]) + PerfNames[v], ui::Text(Fixed[r][v]));
    aircrafts.FieldByName("PerfTable")->SetAsBoolean(UsePerformanceTbl->isChecked());
}

// Updates or inserts one row per grid line, inside the caller's transaction. Stored levels above
// the grid's last line are left alone.
void TEditAircraftForm::WritePerformanceRows(TACRTable& acftdata) {
    const std::string name = ui::Text(Name);
    // A filter left on the table could hide an existing row; FindKey would then miss it and the
    // insert would duplicate its key.
    acftdata.SetFiltered(false);
    acftdata.SetIndexName("Name");
    for (int r = 1; r < PerfTable->RowCount(); ++r) {
        // Row 0 is the heading, so row 1 is FL 0, row 2 is FL 10 and row 31 is FL 300.
        const int level = (r - 1) * 10;
        if (acftdata.FindKey({vcl::Variant(name), vcl::Variant(level)})) {
            acftdata.Edit();
        } else {
            acftdata.Insert();
            acftdata.FieldByName("Name")->SetAsString(name);
            acftdata.FieldByName("FL")->SetAsInteger(level);
        }
        for (int c = 1; c <= 10; ++c) SetFieldText(acftdata, PerfNames[c - 1], PerfTable->Cell(c, r));
        acftdata.Post();
    }
}

// The order matters: check the numbers, post the aircraft row, settle a possible overwrite, write
// the performance rows, then commit. A false return leaves saved_ as it was.
bool TEditAircraftForm::SaveAircraftData() {
    if (!CheckNumbers()) return false;
    const std::string name = ui::Text(Name);
    TACRTable& aircrafts = main_.Table("Aircraft");
    TACRTable& acftdata = main_.Table("AircraftData");
    TACRDatabase* database = aircrafts.GetDatabase();
    CancelEdits(aircrafts);
    // GetDatabase may return null, so each transaction call is guarded.
    if (database) database->StartTransaction();
    try {
        aircrafts.SetIndexName("Name");
        // The flag is tested first: a new aircraft never edits a stored row directly, even under
        // the same name. It goes through the insert, whose post raises the overwrite question.
        if (!newAircraft_ && aircrafts.FindKey({vcl::Variant(name)}))
            aircrafts.Edit();
        else
            aircrafts.Insert();
        WriteAircraftRow(aircrafts);
        // A new aircraft under a stored name makes the data module ask whether to overwrite
        // it; either answer ends the post silently (EAbort). Yes has replaced the stored row
        // by a copy of some of the new values, so the whole row is written once more; No
        // ends the save.
        bool asked = false;
        // Caught here rather than by the outer handler, which would roll back and show a message
        // although the user has only answered a question.
        try {
            aircrafts.Post();
        } catch (const vcl::EAbort&) {
            asked = true;
        }
        if (asked) {
            // The aborted insert may still be pending and has to go before the search and the
            // second edit.
            CancelEdits(aircrafts);
            // Besides testing that the row exists, FindKey moves the cursor to it for the Edit
            // below. After a No the search is skipped.
            if (main_.Flag("AircraftOverwriteDeclined") || !aircrafts.FindKey({vcl::Variant(name)})) {
                if (database) database->Rollback();
                aircrafts.Refresh();
                return false;
            }
            aircrafts.Edit();
            WriteAircraftRow(aircrafts);
            aircrafts.Post();
        }
        // Comes after the overwrite question is settled, so a declined save has not touched the
        // performance rows.
        WritePerformanceRows(acftdata);
        if (database) database->Commit();
    } catch (const vcl::Exception& e) {
        // The error may have come from either table, so a pending row is cancelled in both before
        // the rollback.
        CancelEdits(aircrafts);
        CancelEdits(acftdata);
        // Commit itself can raise the error, so the transaction is rolled back only if it is still
        // open.
        if (database && database->GetInTransaction()) database->Rollback();
        aircrafts.Refresh();
        acftdata.Refresh();
        ui::ShowMessage(e.Message);
        return false;
    }
    // Leaves the cursor on the saved aircraft, since posting and the steps after it need not.
    aircrafts.FindKey({vcl::Variant(name)});
    saved_ = true;
    return true;
}

void TEditAircraftForm::BalanceClick() {
    const std::string name = ui::Text(Name);
    TACRTable& aircrafts = main_.Table("Aircraft");
    aircrafts.SetIndexName("Name");
    if (!aircrafts.FindKey({vcl::Variant(name)})) return;
    // Narrows both dependent tables to this aircraft before the balance editor opens. The filter
    // is switched off while its text changes and then on again, so the old condition is not in
    // force in between.
    for (const char* table : {"AcftEnvelope", "AcftStations"}) {
        TACRTable& dependent = main_.Table(table);
        dependent.SetFiltered(false);
        dependent.SetFilter("Name = " + SqlQuoted(name));
        dependent.SetFiltered(true);
    }
    TBalanceEnvelope envelope(this, main_);
    // Records the balance editor's OK separately from this dialog's own result, so the caller
    // reloads the aircraft even if the user then presses Cancel here.
    if (ui::Modal().ShowModal(envelope) == ui::mrOk) saved_ = true;
}

void TEditAircraftForm::BitBtn3Click() { ui::Help().Topic(2000); }
