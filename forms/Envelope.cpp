// The balance envelope editor; see Envelope.h.
#include "Envelope.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Cp1252Text.h"
#include "EventRules.h"
#include "FormSupport.h"
#include "MainWindow.h"
#include "Services.h"
#include "SysUtils.h"
#include "VODMainDatabase.h"
#include "VODMainTable.h"

namespace {

// Lets the user edit an aircraft's balance figures, stations and envelope points in plain edits
// and grids, which are copies loaded once by FormShow. The two count edits drive the grids' row
// numbers, so counts have to be set before cells are filled. The outline is worked out afresh from
// the points grid at each paint. OK checks the cells first and then lets Store replace the stored
// rows inside a transaction, which is rolled back on an error. The remark memo is different: it is
// bound to the Aircraft row itself.
std::string FieldText(const vcl::TDataSet& table, const std::string& field) {
    return vcl::TrimRight(table.FieldByName(field)->AsString());
}

// The field's conversion, as storing would run it; raises the parser's error.
double Number(const std::string& text) { return static_cast<double>(vcl::StrToFloat(text, vcl::FormatSettings())); }

// An empty text clears the field instead of storing 0, so a value that was not given stays
// distinct from zero. The table must already be in edit or insert state.
void SetNumber(vcl::TDataSet& table, const char* field, const std::string& text) {
    if (text.empty())
        table.FieldByName(field)->Clear();
    else
        table.FieldByName(field)->SetAsFloat(Number(text));
}

// Delete leaves the cursor on a remaining row, so the loop needs no Next. There is no test on the
// aircraft's name here: whatever rows the table presents at that moment go, so the table has to be
// limited to the right aircraft beforehand.
void DeleteAll(vcl::TDataSet& table) {
    table.First();
    while (!table.IsEmpty()) table.Delete();
}

}  // namespace

// Each pair is weight first, arm second; arm runs to the right and weight upwards. In a box of 110
// by 110 with arms 80 to 100 and weights 1000 to 2000, arm 90 with weight 1500 lands on x 54, y
// 54, and weight 1000 on the bottom row, 109.
std::vector<QPoint> EnvelopeOutline(const std::vector<std::pair<double, double>>& points, int width, int height) {
    std::vector<QPoint> outline;
    if (points.empty()) return outline;
    double lowArm = points[0].second, highArm = lowArm, lowWeight = points[0].first, highWeight = lowWeight;
    for (const auto& [weight, arm] : points) {
        lowArm = std::min(lowArm, arm), highArm = std::max(highArm, arm);
        lowWeight = std::min(lowWeight, weight), highWeight = std::max(highWeight, weight);
    }
    // Pixels are numbered from 0 to width - 1, so the range is spread over one step less than the
    // width, and the largest arm falls on the last column.
    const double xStep = (highArm - lowArm) / (width - 1);
    const double yStep = (highWeight - lowWeight) / (height - 1);
    for (const auto& [weight, arm] : points) {
        // Equal arms give a step of 0; the test avoids dividing by it and puts the points in
        // column 0. Equal weights are handled likewise and land on the bottom row.
        const int x = arm > 0 && xStep > 0 ? static_cast<int>((arm - lowArm) / xStep) : 0;
        const int y = weight > 0 ? static_cast<int>((height - 1) - (yStep > 0 ? (weight - lowWeight) / yStep : 0)) : 0;
        outline.emplace_back(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
    }
    return outline;
}

namespace {

// The paint box of the outline.
class TEnvelopeBox : public QWidget {
public:
    TEnvelopeBox(TBalanceEnvelope& form, QWidget* parent) : QWidget(parent), form_(form) {
        setObjectName("Envelope");
        setFixedSize(110, 110);
        setAutoFillBackground(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, Qt::white);
        setPalette(colours);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // No value means that a count or a cell is incomplete, and the box then stays white. The
        // polyline is not closed by itself: the outline closes when the last point repeats the
        // first.
        const std::optional<std::vector<QPoint>> outline = form_.EnvelopePoints();
        if (!outline || outline->empty()) return;
        QPainter painter(this);
        painter.setPen(Qt::black);
        painter.drawPolyline(outline->data(), static_cast<int>(outline->size()));
    }

private:
    TBalanceEnvelope& form_;
};

}  // namespace

TBalanceEnvelope::TBalanceEnvelope(QWidget* owner, IMainWindow& main) : QDialog(owner), main_(main) {
    setObjectName("BalanceEnvelope");
    setWindowTitle("Balance Data and Envelope Description");
    source_ = std::make_unique<vcl::TDataSource>(nullptr);
    source_->SetDataSet(&main.Table("Aircraft"));

    const auto edit = [this](const char* name, const char* hint) {
        auto* control = new QLineEdit(this);
        control->setObjectName(name);
        ui::RestrictToCp1252(control);
        ui::SetHint(control, hint);
        return control;
    };
    BasicCG = edit("BasicCG", "Basic Center of Gravity");
    FuelArm = edit("FuelArm", "Usable fuel arm");
    NrSections = edit("NrSections", "Number of sections or stations");
    NrPoints = edit("NrPoints", "Number of points that describe the envelope");
    const auto upDown = [this](const char* name, int lowest, QLineEdit* buddy) {
        auto* control = new QSpinBox(this);
        control->setObjectName(name);
        // Setting the range lifts the value from 0 to the lowest allowed. It comes before the
        // connection below, so this first change is not written into the buddy edit.
        control->setRange(lowest, MaxRows);
        control->setFixedWidth(18);
        control->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        connect(control, &QSpinBox::valueChanged, this, [buddy](int value) { buddy->setText(QString::number(value)); });
        return control;
    };
    UpDown2 = upDown("UpDown2", 2, NrSections);
    UpDown1 = upDown("UpDown1", 5, NrPoints);
    ArmUnit = new QComboBox(this);
    ArmUnit->setObjectName("ArmUnit");
    ArmUnit->setEditable(true);
    ArmUnit->addItems({"m", "cm", "mm", "Inch", "Ft"});
    BOW = new QLabel(this);
    BOW->setObjectName("BOW");
    MTOW = new QLabel(this);
    MTOW->setObjectName("MTOW");
    WeightUnit = new QLabel(this);
    WeightUnit->setObjectName("WeightUnit");
    DBMemo1 = new ui::TDBMemo(this);
    DBMemo1->setObjectName("DBMemo1");
    DBMemo1->SetDataSource(source_.get());
    DBMemo1->SetDataField("W&BRemark");

    // FormCreate: headers, widths and six rows each.
    ArmsList = new TStringGrid(3, 6, 0, 1, this);
    ArmsList->setObjectName("ArmsList");
    ui::SetHint(ArmsList, "Section or Station information");
    ArmsList->SetCell(0, 0, "Name"), ArmsList->SetCell(1, 0, "Arm"), ArmsList->SetCell(2, 0, "Max");
    ArmsList->SetColWidth(0, 46), ArmsList->SetColWidth(1, 30), ArmsList->SetColWidth(2, 38);
    PointsList = new TStringGrid(2, 6, 0, 1, this);
    PointsList->setObjectName("PointsList");
    ui::SetHint(PointsList, "Balance envelope data");
    PointsList->SetCell(0, 0, "Weight"), PointsList->SetCell(1, 0, "Arm");
    PointsList->SetColWidth(0, 46), PointsList->SetColWidth(1, 30);
    Envelope = new TEnvelopeBox(*this, this);
    ui::SetHint(Envelope, "Balance envelope");
    OKBtn = new QPushButton("OK", this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    BitBtn1 = new QPushButton("Cancel", this);
    BitBtn1->setObjectName("BitBtn1");

    // These handlers resize the grids and repaint the box, so they are attached after those
    // widgets exist.
    ui::OnChange(NrSections, [this] { NrSectionsChange(); });
    ui::OnChange(NrPoints, [this] { NrPointsChange(); });
    connect(PointsList, &QTableWidget::cellChanged, this, [this] { PointsListKeyUp(); });
    PointsList->installEventFilter(this);
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });

    auto* top = new QGridLayout();
    top->addWidget(new QLabel("Basic CG", this), 0, 0), top->addWidget(BasicCG, 0, 1);
    top->addWidget(new QLabel("Fuel Arm", this), 1, 0), top->addWidget(FuelArm, 1, 1);
    top->addWidget(new QLabel("Arm Unit", this), 2, 0), top->addWidget(ArmUnit, 2, 1);
    top->addWidget(new QLabel("Stations", this), 0, 2), top->addWidget(NrSections, 0, 3), top->addWidget(UpDown2, 0, 4);
    top->addWidget(new QLabel("Points", this), 1, 2), top->addWidget(NrPoints, 1, 3), top->addWidget(UpDown1, 1, 4);
    top->addWidget(new QLabel("BOW", this), 0, 5), top->addWidget(BOW, 0, 6);
    top->addWidget(new QLabel("MTOW", this), 1, 5), top->addWidget(MTOW, 1, 6);
    top->addWidget(new QLabel("Weight unit", this), 2, 5), top->addWidget(WeightUnit, 2, 6);
    auto* middle = new QHBoxLayout();
    middle->addWidget(ArmsList);
    middle->addWidget(PointsList);
    middle->addWidget(Envelope, 0, Qt::AlignTop);
    middle->addWidget(DBMemo1, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(BitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addLayout(buttons);
    resize(453, 257);
}

// The memo is a child widget and is deleted by the base class after source_ has gone, so it has to
// let go of the source here.
TBalanceEnvelope::~TBalanceEnvelope() { DBMemo1->SetDataSource(nullptr); }

void TBalanceEnvelope::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    forms::TakeOwnerColor(this);
    // A show event can come again for the same dialog; loading a second time would overwrite what
    // the user has typed.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

bool TBalanceEnvelope::eventFilter(QObject* watched, QEvent* event) {
    if (watched == PointsList && event->type() == QEvent::KeyRelease) PointsListKeyUp();
    return QDialog::eventFilter(watched, event);
}

void TBalanceEnvelope::FormShow() {
    // Prepares one blank station. An aircraft with no stations ends up showing this too, because
    // NrSectionsChange turns a count of 0 into 1.
    ui::SetText(NrSections, "1");
    ArmsList->SetCell(0, 1, "");
    ArmsList->SetCell(1, 1, "");
    TACRTable& aircrafts = main_.Table("Aircraft");
    const int stations = std::clamp(aircrafts.FieldByName("NrStations")->AsInteger(), 0, MaxRows);
    const int points = std::clamp(aircrafts.FieldByName("NrEnvelopePoints")->AsInteger(), 0, MaxRows);
    // Setting the counts runs their change handlers, which give the grids their rows; the cells
    // filled further down need those rows to exist.
    ui::SetText(NrSections, vcl::IntToStr(stations));
    ui::SetText(NrPoints, vcl::IntToStr(points));
    ui::SetText(BasicCG, FieldText(aircrafts, "BasicCG"));
    ui::SetText(FuelArm, FieldText(aircrafts, "FuelArm"));
    ArmUnit->setCurrentText(ui::ToQString(FieldText(aircrafts, "ArmUnit")));
    const std::string unit = FieldText(aircrafts, "WeightUnit");
    BOW->setText(ui::ToQString(FieldText(aircrafts, "BOW") + " " + unit));
    MTOW->setText(ui::ToQString(FieldText(aircrafts, "MaxTOW") + " " + unit));
    WeightUnit->setText(ui::ToQString(unit));

    TACRTable& stationRows = main_.Table("AcftStations");
    int row = 1;
    // Stops at whichever ends first, the stored rows or the aircraft's own count, so no cell
    // outside the grid is written.
    for (stationRows.First(); !stationRows.Eof() && row <= stations; stationRows.Next(), ++row) {
        ArmsList->SetCell(0, row, FieldText(stationRows, "Station"));
        ArmsList->SetCell(1, row, FieldText(stationRows, "Arm"));
        ArmsList->SetCell(2, row, FieldText(stationRows, "MaxWeight"));
    }
    TACRTable& pointRows = main_.Table("AcftEnvelope");
    row = 1;
    for (pointRows.First(); !pointRows.Eof() && row <= points; pointRows.Next(), ++row) {
        PointsList->SetCell(0, row, FieldText(pointRows, "Weight"));
        PointsList->SetCell(1, row, FieldText(pointRows, "Arm"));
    }
    Envelope->update();
}

void TBalanceEnvelope::NrSectionsChange() {
    int n = 0;
    // Text that is no number, such as an edit emptied while typing, leaves the grid with a single
    // station row.
    if (!vcl::TryStrToInt(ui::Text(NrSections), n)) {
        ArmsList->SetRowCount(2);
        ArmsList->setFixedHeight(41);
    } else if (n < 1) {
        ui::SetText(NrSections, "1");
        ArmsList->SetRowCount(2);
        ArmsList->setFixedHeight(41);
    } else if (n > MaxRows) {
        // Writing the text runs this handler again with the allowed count. That inner call sizes
        // the grid, so the outer one has nothing left to do.
        ui::SetText(NrSections, vcl::IntToStr(MaxRows));
        return;
    } else {
        ArmsList->SetRowCount(n + 1);
        // Three stations give 19 * 3 + 22 = 79 and five reach the limit of 117. From six on the
        // rows no longer fit and the grid has to scroll, which is when the width below grows.
        ArmsList->setFixedHeight(std::min(19 * n + 22, 117));
    }
    ArmsList->setFixedWidth(ArmsList->RowCount() >= 7 ? 137 : 121);
}

void TBalanceEnvelope::NrPointsChange() {
    int n = 0;
    if (vcl::TryStrToInt(ui::Text(NrPoints), n) && n > MaxRows) {
        ui::SetText(NrPoints, vcl::IntToStr(MaxRows));
        return;
    }
    // Unlike the stations, a count of 0 is accepted and leaves just the heading row. Negative or
    // unreadable counts fall back to five point rows.
    if (vcl::TryStrToInt(ui::Text(NrPoints), n) && n >= 0) {
        PointsList->SetRowCount(n + 1);
        PointsList->setFixedWidth(n >= 6 ? 98 : 81);
    } else {
        PointsList->SetRowCount(6);
        PointsList->setFixedWidth(81);
    }
    Envelope->update();
}

void TBalanceEnvelope::PointsListKeyUp() { Envelope->update(); }

std::optional<std::vector<QPoint>> TBalanceEnvelope::EnvelopePoints() const {
    int n = 0;
    // Row n must exist in the grid before its cells are read. A count of 0 passes and gives an
    // empty outline, while a half-typed cell further down gives no outline at all.
    if (!vcl::TryStrToInt(ui::Text(NrPoints), n) || n < 0 || n >= PointsList->RowCount()) return std::nullopt;
    std::vector<std::pair<double, double>> points;
    for (int row = 1; row <= n; ++row) {
        long double weight = 0, arm = 0;
        if (!vcl::TryStrToFloat(PointsList->Cell(0, row), weight, vcl::FormatSettings()) ||
            !vcl::TryStrToFloat(PointsList->Cell(1, row), arm, vcl::FormatSettings()))
            return std::nullopt;
        points.emplace_back(static_cast<double>(weight), static_cast<double>(arm));
    }
    return EnvelopeOutline(points, Envelope->width(), Envelope->height());
}

// Runs the conversions that Store will need and drops most results, so a bad number is reported
// before any row is deleted. Basic CG, fuel arm and a station's maximum may be empty; station arms
// and both values of a point may not.
bool TBalanceEnvelope::CheckCells(int stations, int points) {
    try {
        for (QLineEdit* edit : {BasicCG, FuelArm})
            if (!ui::Text(edit).empty()) Number(ui::Text(edit));
        std::vector<double> arms;
        for (int row = 1; row <= stations; ++row) {
            arms.push_back(Number(ArmsList->Cell(1, row)));
            if (!ArmsList->Cell(2, row).empty()) Number(ArmsList->Cell(2, row));
        }
        for (int row = 1; row <= points; ++row) {
            Number(PointsList->Cell(0, row));
            Number(PointsList->Cell(1, row));
        }
        // The arm is part of the stations' key: compared as numbers, as the key compares them.
        for (int a = 0; a < stations; ++a)
            for (int b = 0; b < stations; ++b)
                if (a != b && arms[a] == arms[b]) {
                    // With arms 80, 95 and 80.0, a is 0 and b is 2, so station 3 is reported as
                    // repeating station 1. The earlier station is the one named second, since its
                    // pairs are tried first.
                    ui::ShowError("Error", "Station #" + vcl::IntToStr(b + 1) + " is not uniq!\n It has the same Arm as station #" +
                                               vcl::IntToStr(a + 1) + ".\n You need to correct that before you continue!");
                    return false;
                }
    } catch (const vcl::Exception& e) {
        ui::ShowMessage(e.Message);
        return false;
    }
    return true;
}

void TBalanceEnvelope::Store(int stations, int points) {
    TACRTable& aircrafts = main_.Table("Aircraft");
    TACRTable& stationRows = main_.Table("AcftStations");
    TACRTable& pointRows = main_.Table("AcftEnvelope");
    const std::string name = FieldText(aircrafts, "Name");
    // The old rows go before the new ones are inserted, so an unchanged arm does not collide with
    // its own former row in the key.
    DeleteAll(stationRows);
    DeleteAll(pointRows);
    // Typing in the memo may already have put the row in edit state. The Post below then stores
    // the remark together with the figures.
    if (aircrafts.State() != vcl::dsEdit) aircrafts.Edit();
    aircrafts.FieldByName("NrEnvelopePoints")->SetAsInteger(points);
    aircrafts.FieldByName("NrStations")->SetAsInteger(stations);
    SetNumber(aircrafts, "BasicCG", ui::Text(BasicCG));
    SetNumber(aircrafts, "FuelArm", ui::Text(FuelArm));
    aircrafts.FieldByName("ArmUnit")->SetAsString(ui::FromQString(ArmUnit->currentText()));
    aircrafts.Post();
    for (int row = 1; row <= stations; ++row) {
        stationRows.Insert();
        stationRows.FieldByName("Name")->SetAsString(name);
        stationRows.FieldByName("Station")->SetAsString(ArmsList->Cell(0, row));
        SetNumber(stationRows, "Arm", ArmsList->Cell(1, row));
        SetNumber(stationRows, "MaxWeight", ArmsList->Cell(2, row));
        stationRows.Post();
    }
    for (int row = 1; row <= points; ++row) {
        pointRows.Insert();
        pointRows.FieldByName("Name")->SetAsString(name);
        // The number follows the grid row, which records the order in which the points are joined.
        pointRows.FieldByName("Nr")->SetAsInteger(row);
        SetNumber(pointRows, "Weight", PointsList->Cell(0, row));
        SetNumber(pointRows, "Arm", PointsList->Cell(1, row));
        pointRows.Post();
    }
}

void TBalanceEnvelope::OKBtnClick() {
    int stations = 0, points = 0;
    try {
        stations = vcl::StrToInt(ui::Text(NrSections));
        points = vcl::StrToInt(ui::Text(NrPoints));
    } catch (const vcl::Exception& e) {
        ui::ShowMessage(e.Message);
        return;
    }
    // The counts are also held to the rows the grids really have, so the checks and Store do not
    // read past the last row.
    stations = std::clamp(stations, 0, std::min(MaxRows, ArmsList->RowCount() - 1));
    points = std::clamp(points, 0, std::min(MaxRows, PointsList->RowCount() - 1));
    if (!CheckCells(stations, points)) return;
    TACRTable& aircrafts = main_.Table("Aircraft");
    TACRDatabase* database = aircrafts.GetDatabase();
    if (database) database->StartTransaction();
    try {
        Store(stations, points);
        if (database) database->Commit();
    } catch (const vcl::Exception& e) {
        // A failed Post leaves its table in edit or insert state, and that pending row has to be
        // dropped before the rollback.
        for (const char* table : {"Aircraft", "AcftStations", "AcftEnvelope"}) {
            TACRTable& data = main_.Table(table);
            if (data.State() == vcl::dsEdit || data.State() == vcl::dsInsert) data.Cancel();
        }
        // The error may have come from Commit itself, so the rollback depends on a transaction
        // still being open.
        if (database && database->GetInTransaction()) database->Rollback();
        // The tables may still hold rows from before the rollback; refreshing brings them back in
        // line with the database. The dialog stays open with the user's entries.
        for (const char* table : {"Aircraft", "AcftStations", "AcftEnvelope"}) main_.Table(table).Refresh();
        ui::ShowMessage(e.Message);
        return;
    }
    done(ui::mrOk);
}

void TBalanceEnvelope::BitBtn1Click() {
    TACRTable& aircrafts = main_.Table("Aircraft");
    // An edit started through the memo is the one change to undo here, as the other entries exist
    // in the widgets alone until Store runs.
    if (aircrafts.State() == vcl::dsEdit) aircrafts.Cancel();
    done(ui::mrCancel);
}
