// The weight-and-balance dialog; see WAndBForm.h.
#include "WAndBForm.h"

#include <QChartView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QScatterSeries>
#include <QStyle>
#include <QSvgGenerator>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Aircraft.h"
#include "Cp1252Text.h"
#include "EventRules.h"
#include "FormSupport.h"
#include "FuelUpForm1.h"
#include "MainWindow.h"
#include "Services.h"
#include "SysUtils.h"

// Turns station loads and fuel into weights and centres of gravity, checks them against the
// aircraft's limits and plots them in the envelope chart. LoadAircraft fills the station list and
// the hidden envelope list and must run before the dialog can show useful figures. From then on
// edits, key releases, fuel changes and showing the dialog all lead to Calculate, which reads the
// widgets, writes the station weights into the selected aircraft and refreshes labels and chart.
// Only OkClick passes fuel and total load back to the main window. A load text is a sum of counts,
// each multiplied by the weight named by the letter before it.
double ParseLoadText(const std::string& text, const IMainWindow& main) {
    double total = 0, unit = 1, countUnit = 1, count = 0;
    bool counting = false;
    const auto endCount = [&] {
        // Closes the number being read. Without a pending number it adds nothing, so a letter with
        // no count after it, as in "M", gives 0.
        if (counting) total += count * countUnit;
        counting = false;
        count = 0;
    };
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            // The unit is fixed at the first digit, so the letter has to come before its count.
            // With Man at 80 and Child at 35, "M2C1" gives 2 * 80 + 1 * 35 = 195, and "50M2" gives
            // 50 + 160 = 210, because the unit is 1 until a letter appears.
            if (!counting) countUnit = unit;
            counting = true;
            count = count * 10 + (c - '0');
            continue;
        }
        const char* setting = nullptr;
        switch (c) {
            case 'M': case 'm': setting = "Man"; break;
            case 'F': case 'f': setting = "Woman"; break;
            case 'C': case 'c': setting = "Child"; break;
            case 'I': case 'i': setting = "Infant"; break;
            default: break;
        }
        if (setting) {
            // The pending count must be closed before the unit changes. The setting's text is
            // converted here, and a conversion error passes to the caller.
            endCount();
            unit = static_cast<double>(vcl::StrToFloat(main.SettingText(setting), vcl::FormatSettings()));
        } else if (static_cast<unsigned char>(c) > '9') {
            endCount();
        }
    }
    endCount();
    return total;
}

namespace {

QLabel* NewLabel(QWidget* parent, const char* name, bool bold = false) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

// A number of a cell or edit, 0 when it is empty or no number.
double NumberOr0(const std::string& text) {
    long double value = 0;
    return vcl::TryStrToFloat(text, value, vcl::FormatSettings()) ? static_cast<double>(value) : 0;
}

std::string Decimal(double value) { return vcl::FloatToStr(value); }

}  // namespace

TBalanceCalc::TBalanceCalc(QWidget* owner, IMainWindow& main) : QDialog(owner), main_(main) {
    setObjectName("BalanceCalc");
    setWindowTitle("Weight & Balance");
    LoadList = new TStringGrid(4, 1, 0, 0, this);
    LoadList->setObjectName("LoadList");
    // The hidden column holds each station's arm, which Calculate reads back for the moments.
    LoadList->setColumnHidden(3, true);
    PointsList = new TStringGrid(2, 1, 0, 1, this);
    PointsList->setObjectName("PointsList");
    // Never shown: it only stores the envelope for the chart, weight in column 0 and arm in column
    // 1, below an unused heading row.
    PointsList->hide();
    Fuel = new QLineEdit("0", this);
    Fuel->setObjectName("Fuel");
    ui::RestrictToCp1252(Fuel);
    Label9 = NewLabel(this, "Label9");
    Label9->setText("Fuel");
    Label9->setCursor(Qt::PointingHandCursor);
    Remark = NewLabel(this, "Remark");
    Remark->setWordWrap(true);
    TotalLoad = NewLabel(this, "TotalLoad");
    ZFW = NewLabel(this, "ZFW");
    ZFWCG = NewLabel(this, "ZFWCG");
    TOW = NewLabel(this, "TOW");
    TOWCG = NewLabel(this, "TOWCG");
    BOWLabel = NewLabel(this, "BOWLabel", true);
    LoadLabel = NewLabel(this, "LoadLabel", true);
    ZFWLabel = NewLabel(this, "ZFWLabel", true);
    TOFuelLabel = NewLabel(this, "TOFuelLabel", true);
    TOWLabel = NewLabel(this, "TOWLabel", true);
    TripFuelLabel = NewLabel(this, "TripFuelLabel", true);
    LDWLabel = NewLabel(this, "LDWLabel", true);
    WeightUnit = NewLabel(this, "WeightUnit");
    WeightUnit1 = NewLabel(this, "WeightUnit1");
    WeightUnit2 = NewLabel(this, "WeightUnit2");
    FuelUnit = NewLabel(this, "FuelUnit");
    Label18 = NewLabel(this, "Label18");
    Error = NewLabel(this, "Error", true);
    Error->setStyleSheet("color: red");
    Error->hide();

    auto* chart = new QChart();
    chart->legend()->hide();
    TOWSeries = new QScatterSeries(chart);
    TOWSeries->setName("TOW");
    TOWSeries->setColor(Qt::blue);
    TOWSeries->setMarkerSize(9);
    ZFWSeries = new QScatterSeries(chart);
    ZFWSeries->setName("ZFW");
    ZFWSeries->setColor(Qt::red);
    ZFWSeries->setMarkerSize(9);
    LimitsSeries = new QLineSeries(chart);
    LimitsSeries->setName("Limits");
    QPen limits(Qt::black);
    limits.setWidth(2);
    LimitsSeries->setPen(limits);
    chart->addSeries(LimitsSeries);
    chart->addSeries(ZFWSeries);
    chart->addSeries(TOWSeries);
    // Builds axes only for series the chart already holds, so it must follow the addSeries calls.
    // FitAxes later sets the ranges of these axes.
    chart->createDefaultAxes();
    Chart1 = new QChartView(chart, this);
    Chart1->setObjectName("Chart1");
    Chart1->setRenderHint(QPainter::Antialiasing);
    ui::SetHint(Chart1, "Click to save chart as picture (wbenv.svg)");
    // A chart view is a scroll area and receives its mouse events on the viewport, so the filter
    // has to sit there and not on the view.
    Chart1->viewport()->installEventFilter(this);

    Ok = new QPushButton("OK", this);
    Ok->setObjectName("Ok");
    BitBtn2 = new QPushButton("Cancel", this);
    BitBtn2->setObjectName("BitBtn2");
    connect(Ok, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
    ui::OnChange(Fuel, [this] { FuelChange(); });
    Fuel->installEventFilter(this);
    Label9->installEventFilter(this);
    LoadList->installEventFilter(this);
    // The maximum weight column is not edited.
    connect(LoadList, &QTableWidget::currentCellChanged, this, [this](int, int column) {
        LoadList->setEditTriggers(column == 2 ? QAbstractItemView::NoEditTriggers : QAbstractItemView::AllEditTriggers);
    });
    // Calculate only reads this list. If it wrote a cell, this connection would call it again
    // without end.
    connect(LoadList, &QTableWidget::cellChanged, this, [this] { Calculate(); });

    auto* summary = new QGridLayout();
    const std::pair<const char*, QLabel*> rows[] = {{"BOW", BOWLabel},        {"Load", LoadLabel},
                                                    {"ZFW", ZFWLabel},        {"T/O Fuel", TOFuelLabel},
                                                    {"TOW", TOWLabel},        {"Trip Fuel", TripFuelLabel},
                                                    {"LDW", LDWLabel}};
    int row = 0;
    for (const auto& [caption, label] : rows) {
        summary->addWidget(new QLabel(caption, this), row, 0);
        summary->addWidget(label, row, 1, Qt::AlignRight);
        ++row;
    }
    summary->addWidget(WeightUnit, row, 1, Qt::AlignRight);
    auto* left = new QVBoxLayout();
    left->addWidget(LoadList);
    auto* total = new QHBoxLayout();
    total->addWidget(new QLabel("Total load", this));
    total->addWidget(TotalLoad);
    left->addLayout(total);
    auto* fuel = new QHBoxLayout();
    fuel->addWidget(Label9);
    fuel->addWidget(Fuel);
    fuel->addWidget(FuelUnit);
    left->addLayout(fuel);
    auto* maxFuel = new QHBoxLayout();
    maxFuel->addWidget(new QLabel("Max fuel", this));
    maxFuel->addWidget(Label18);
    left->addLayout(maxFuel);
    auto* weights = new QGridLayout();
    weights->addWidget(new QLabel("ZFW", this), 0, 0), weights->addWidget(ZFW, 0, 1), weights->addWidget(WeightUnit1, 0, 2);
    weights->addWidget(new QLabel("CG", this), 0, 3), weights->addWidget(ZFWCG, 0, 4);
    weights->addWidget(new QLabel("TOW", this), 1, 0), weights->addWidget(TOW, 1, 1), weights->addWidget(WeightUnit2, 1, 2);
    weights->addWidget(new QLabel("CG", this), 1, 3), weights->addWidget(TOWCG, 1, 4);
    left->addLayout(weights);
    left->addWidget(Remark);
    left->addStretch(1);
    auto* top = new QHBoxLayout();
    top->addLayout(left);
    top->addWidget(Chart1, 1);
    top->addLayout(summary);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(Error, 1);
    buttons->addWidget(Ok);
    buttons->addWidget(BitBtn2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    // Without tracking, move events would arrive only while a button is held, and mouseMoveEvent
    // relies on them for its recalculation.
    setMouseTracking(true);
    resize(531, 297);
}

// Six rows give 19 * 6 + 3 = 117, the greatest height. From seven rows on the list has to scroll,
// which is where the other width applies.
void TBalanceCalc::SizeLoadList(int wideWidth, int narrowWidth) {
    const int rows = LoadList->RowCount();
    LoadList->setFixedHeight(std::min(19 * rows + 3, 117));
    LoadList->setFixedWidth(rows >= 7 ? wideWidth : narrowWidth);
}

// Takes over the selected aircraft, which must exist. Loads already in column 1 are kept, also for
// another aircraft; only names, maximum weights and arms are replaced.
void TBalanceCalc::LoadAircraft() {
    const TAircraft& aircraft = *main_.SelectedAircraft();
    LoadList->SetColWidth(0, 86), LoadList->SetColWidth(1, 55), LoadList->SetColWidth(2, 55);
    Remark->setText(ui::ToQString(aircraft.WBRemark));
    // The aircraft's count is held within its fixed station array, as the envelope count is
    // further down.
    const int stations = std::clamp(aircraft.NrStations, 0, TAircraft::MaxStations);
    // Holds back cellChanged until the method returns. Otherwise every cell set below would start
    // a calculation on a half-filled list.
    const QSignalBlocker quiet(LoadList);
    // One row remains even without stations; Calculate leaves it out because it goes by the
    // aircraft's own count.
    LoadList->SetRowCount(std::max(stations, 1));
    for (int i = 0; i < stations; ++i) {
        LoadList->SetCell(0, i, vcl::TrimRight(aircraft.Stations[i].Name));
        LoadList->SetCell(2, i, Decimal(aircraft.Stations[i].MaxWeight));
        LoadList->SetCell(3, i, Decimal(aircraft.Stations[i].Arm));
    }
    if (stations == 0) {
        LoadList->setFixedHeight(22);
        LoadList->setFixedWidth(231);
    } else {
        SizeLoadList(219, 231);
    }
    envelopePoints_ = std::clamp(aircraft.NrEnvelopePoints, 0, TAircraft::MaxEnvelopePoints);
    PointsList->SetRowCount(envelopePoints_ + 1);
    for (int k = 1; k <= envelopePoints_; ++k) {
        PointsList->SetCell(0, k, Decimal(aircraft.Envelope[k - 1].Weight));
        PointsList->SetCell(1, k, Decimal(aircraft.Envelope[k - 1].Arm));
    }
    const std::string weightUnit = aircraft.GetWeightUnit();
    TotalLoad->setText(ui::ToQString("0 " + weightUnit));
    WeightUnit->setText(ui::ToQString(weightUnit));
    WeightUnit1->setText(ui::ToQString("(" + weightUnit + ")"));
    WeightUnit2->setText(ui::ToQString("(" + weightUnit + ")"));
    FuelUnit->setText(ui::ToQString(aircraft.GetFuelUnit()));
    {
        // Keeps the new text from starting FuelChange before the remaining cells are filled; the
        // single Calculate at the end covers it.
        const QSignalBlocker quietFuel(Fuel);
        ui::SetText(Fuel, main_.FieldText("Fuel"));
    }
    for (int i = 0; i < LoadList->RowCount(); ++i)
        if (LoadList->Cell(1, i).empty()) LoadList->SetCell(1, i, "0");
    Calculate();
}

// Sums weight and moment in steps: stations, then basic weight, then fuel. Each result is taken
// from the running sums at its step, so the order of the blocks decides what each figure contains.
void TBalanceCalc::Calculate() {
    TAircraft& aircraft = *main_.SelectedAircraft();
    ZFWSeries->clear();
    TOWSeries->clear();
    double weight = 0, moment = 0;
    const int stations = std::clamp(aircraft.NrStations, 0, std::min(TAircraft::MaxStations, LoadList->RowCount()));
    for (int i = 0; i < stations; ++i) {
        const double arm = NumberOr0(LoadList->Cell(3, i));
        double load = 0;
        // A load that cannot be evaluated counts as 0, so the other stations are still added up.
        try {
            load = ParseLoadText(LoadList->Cell(1, i));
        } catch (const vcl::Exception&) {
            load = 0;
        }
        // Stored in the aircraft on every calculation, not just on OK, so Cancel does not bring
        // the earlier weights back.
        aircraft.Stations[i].Weight = load;
        weight += load;
        moment += load * arm;
    }
    TotalLoad->setText(ui::ToQString(Decimal(weight) + " " + ui::FromQString(WeightUnit->text())));
    // Has to be taken before the basic weight is added, since OkClick hands it over as the load
    // alone.
    LoadValue = weight;
    const double fuel = NumberOr0(ui::Text(Fuel));
    // The sums need the fuel as a weight, while the check against the maximum below uses the
    // amount in the aircraft's fuel unit.
    const double fuelWeight = aircraft.ToWeightUnit(fuel);

    weight += aircraft.GetBOW();
    moment += aircraft.GetBOW() * aircraft.BasicCG;
    ZFWValue = weight;
    // Centre of gravity is moment over weight; a weight of 0 gives 0 instead of a division by
    // zero.
    ZFWCGValue = weight != 0 ? moment / weight : 0;
    weight += fuelWeight;
    moment += fuelWeight * aircraft.FuelArm;
    TOWValue = weight;
    TOWCGValue = weight != 0 ? moment / weight : 0;
    const double trip = aircraft.ToWeightUnit(aircraft.TripFuel);
    // Takes the trip fuel off again at the fuel's arm. With a take-off weight of 1000, a moment of
    // 100000, trip fuel of 100 and a fuel arm of 90 this is (100000 - 9000) / 900, about 101.1.
    landingCG_ = weight - trip != 0 ? (moment - trip * aircraft.FuelArm) / (weight - trip) : 0;

    Error->hide();
    // All three checks share one label, so the last one that fails is the one displayed: fuel
    // before take-off weight before zero-fuel weight. A value equal to its limit passes.
    if (aircraft.GetMaxZFW() < ZFWValue) ShowError("Over Max ZFW! Max ZFW is " + vcl::IntToStr(aircraft.GetMaxZFW()));
    if (aircraft.GetMaxTOW() < TOWValue) ShowError("Over Max TOW! Max TOW is " + vcl::IntToStr(aircraft.GetMaxTOW()));
    if (aircraft.GetMaxFuel() < fuel) ShowError("Too much fuel! Max fuel is " + vcl::IntToStr(aircraft.GetMaxFuel()));

    // Both points must be in their series before the chart is refreshed at the end, because the
    // axes are fitted around them.
    TOWSeries->append(TOWCGValue, TOWValue);
    ZFWSeries->append(ZFWCGValue, ZFWValue);
    ZFW->setText(ui::ToQString(Decimal(ZFWValue)));
    TOW->setText(ui::ToQString(Decimal(TOWValue)));
    ZFWCG->setText(ui::ToQString(vcl::Format("%.2f", {ZFWCGValue})));
    TOWCG->setText(ui::ToQString(vcl::Format("%.2f", {TOWCGValue})));
    BOWLabel->setText(ui::ToQString(vcl::IntToStr(aircraft.GetBOW())));
    LoadLabel->setText(ui::ToQString(Decimal(LoadValue)));
    ZFWLabel->setText(ui::ToQString(Decimal(ZFWValue)));
    TOFuelLabel->setText(ui::ToQString(Decimal(fuelWeight)));
    TOWLabel->setText(ui::ToQString(Decimal(TOWValue)));
    TripFuelLabel->setText(ui::ToQString(Decimal(trip)));
    LDWLabel->setText(ui::ToQString(Decimal(TOWValue - trip)));
    Chart1BeforeDrawSeries();
}

// Returns the label's text, that is the two-decimal figure of the last Calculate; nothing is
// computed here.
std::string TBalanceCalc::ZFWCGCaption() const { return ui::FromQString(ZFWCG->text()); }

std::string TBalanceCalc::TOWCGCaption() const { return ui::FromQString(TOWCG->text()); }

void TBalanceCalc::ShowError(const std::string& text) {
    Error->setText(ui::ToQString(text));
    Error->show();
}

void TBalanceCalc::Chart1BeforeDrawSeries() {
    LimitsSeries->clear();
    // Row 0 is the heading, so points start at 1. The arm goes on the horizontal axis and the
    // weight on the vertical, the reverse of the column order.
    for (int k = 1; k <= envelopePoints_ && k < PointsList->RowCount(); ++k)
        LimitsSeries->append(NumberOr0(PointsList->Cell(1, k)), NumberOr0(PointsList->Cell(0, k)));
    FitAxes();
}

// The axes hold the envelope and both points, with a margin.
void TBalanceCalc::FitAxes() {
    QList<QPointF> points = LimitsSeries->points();
    points += ZFWSeries->points();
    points += TOWSeries->points();
    if (points.isEmpty()) return;
    double left = points[0].x(), right = left, bottom = points[0].y(), top = bottom;
    for (const QPointF& p : points) {
        left = std::min(left, p.x()), right = std::max(right, p.x());
        bottom = std::min(bottom, p.y()), top = std::max(top, p.y());
    }
    // A tenth of the span on each side: arms from 80 to 100 give an axis from 78 to 102. The
    // minimums keep the range from shrinking to nothing when all points coincide.
    const double dx = std::max((right - left) * 0.1, 0.01), dy = std::max((top - bottom) * 0.1, 1.0);
    QChart* chart = Chart1->chart();
    if (!chart->axes(Qt::Horizontal).isEmpty()) chart->axes(Qt::Horizontal).first()->setRange(left - dx, right + dx);
    if (!chart->axes(Qt::Vertical).isEmpty()) chart->axes(Qt::Vertical).first()->setRange(bottom - dy, top + dy);
}

// Runs on every change of the fuel text and colours it red once it exceeds the maximum; exactly
// the maximum stays black.
void TBalanceCalc::FuelChange() {
    int value = 0;
    if (!vcl::TryStrToInt(ui::Text(Fuel), value)) value = 0;
    Error->hide();
    Calculate();
    const int maxFuel = main_.SelectedAircraft()->GetMaxFuel();
    QPalette colours = Fuel->palette();
    colours.setColor(QPalette::Text, maxFuel >= value ? Qt::black : Qt::red);
    Fuel->setPalette(colours);
    // Must come after Calculate, which hides the label and sets its own messages; this text then
    // replaces them.
    if (maxFuel < value) ShowError("To much Fuel! Max Fuel is " + vcl::IntToStr(maxFuel));
}

// Refreshes what may have changed since LoadAircraft: fuel text, fuel limit and list size. It does
// not reload the stations.
void TBalanceCalc::FormShow() {
    forms::TakeOwnerColor(this);
    // Cleared at each show, so the first mouse move over the dialog calculates once more and later
    // moves do not.
    CalculatedOnMouse = false;
    const TAircraft& aircraft = *main_.SelectedAircraft();
    ui::SetText(Fuel, main_.FieldText("Fuel"));
    SizeLoadList(219, 202);
    Label18->setText(ui::ToQString(vcl::IntToStr(aircraft.GetMaxFuel()) + " " + aircraft.GetFuelUnit()));
    ui::SetHint(Fuel, "Max " + vcl::IntToStr(aircraft.GetMaxFuel()) + " " + aircraft.GetFuelUnit());
}

void TBalanceCalc::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
    // Called explicitly so that the figures are current even when FormShow left the fuel text as
    // it was.
    Calculate();
}

void TBalanceCalc::mouseMoveEvent(QMouseEvent* event) {
    if (!CalculatedOnMouse) {
        CalculatedOnMouse = true;
        Calculate();
    }
    QDialog::mouseMoveEvent(event);
}

bool TBalanceCalc::eventFilter(QObject* watched, QEvent* event) {
    // A label has no click signal, so its mouse release is caught here. Returning true stops the
    // event, so a double click in the fuel edit opens the converter without also selecting text.
    if ((watched == Label9 && event->type() == QEvent::MouseButtonRelease) ||
        (watched == Fuel && event->type() == QEvent::MouseButtonDblClick)) {
        Label9Click();
        return true;
    }
    if (watched == Chart1->viewport() && event->type() == QEvent::MouseButtonRelease) {
        // Chart1Click throws when the file cannot be written, and Qt does not support exceptions
        // leaving an event handler, so the call goes through this wrapper.
        forms::RunReported([this] { Chart1Click(); });
        return true;
    }
    if (watched == LoadList && event->type() == QEvent::KeyRelease) Calculate();
    return QDialog::eventFilter(watched, event);
}

// The converter's result replaces the fuel text only when it was closed with OK.
void TBalanceCalc::Label9Click() {
    TFuelUpForm converter(this, main_);
    converter.FuelPlanUnitList = FuelPlanUnitList;
    if (ui::Modal().ShowModal(converter) == ui::mrOk) Fuel->setText(converter.Weight->text());
}

// The load goes over as the plain total, so the letters typed in the list are not passed on: "M2"
// at 80 each arrives as 160. Cancel skips both fields.
void TBalanceCalc::OkClick() {
    main_.SetFieldText("Fuel", ui::Text(Fuel));
    main_.SetFieldText("Load", Decimal(LoadValue));
    done(ui::mrOk);
}

void TBalanceCalc::Chart1Click() {
    const std::string path = ui::Services().ProgramFolder + "wbenv.svg";
    QSvgGenerator picture;
    picture.setFileName(ui::ToQString(path));
    // Size and view box must be set before painting begins. Being equal, they map one unit of the
    // drawing to one pixel of the chart view.
    picture.setSize(Chart1->size());
    picture.setViewBox(QRect(QPoint(0, 0), Chart1->size()));
    picture.setTitle("Weight & Balance");
    QPainter painter;
    if (!painter.begin(&picture)) throw vcl::Exception("Cannot write " + path);
    Chart1->render(&painter);
    // Finishes the drawing while the generator it writes to still exists.
    painter.end();
}
