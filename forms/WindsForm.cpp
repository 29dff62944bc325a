// The winds form; see WindsForm.h.
#include "WindsForm.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Cp1252Text.h"
#include "EventRules.h"
#include "FormSupport.h"
#include "MainWindow.h"
#include "RouteState.h"
#include "Services.h"
#include "SysUtils.h"

namespace {

constexpr int AloftLevels = 60;

bool IsGap(const std::string& text) { return text.empty() || text == "0"; }

double Number(const std::string& text) { return static_cast<double>(vcl::StrToFloat(text, vcl::FormatSettings())); }

}  // namespace

TWindsForm1::TWindsForm1(QWidget* owner, IMainWindow& main) : QDialog(owner), main_(main) {
    setObjectName("WindsForm1");
    setWindowTitle("Set Winds");
    Winds = new QTabWidget(this);
    Winds->setObjectName("Winds");
    MultiWindTab = new QWidget();
    MultiWindTab->setObjectName("MultiWindTab");
    WindsAloftTab = new QWidget();
    WindsAloftTab->setObjectName("WindsAloftTab");
    Winds->addTab(MultiWindTab, "Multiple Winds");
    Winds->addTab(WindsAloftTab, "Winds Aloft");

    MultiWinds = new TStringGrid(3, 2, 1, 1, MultiWindTab);
    MultiWinds->setObjectName("MultiWinds");
    ui::SetHint(MultiWinds, "WD and WV for each navpoint");
    WindsAloft = new TStringGrid(3, AloftLevels + 1, 1, 1, WindsAloftTab);
    WindsAloft->setObjectName("WindsAloft");
    ui::SetHint(WindsAloft, "WD and WV for each FL");
    for (TStringGrid* grid : {MultiWinds, WindsAloft}) {
        grid->SetCell(1, 0, "WD");
        grid->SetCell(2, 0, "WV");
        grid->setTabKeyNavigation(true);
        auto* page = new QVBoxLayout(grid->parentWidget());
        page->addWidget(grid);
    }
    for (int row = 1; row <= AloftLevels; ++row) WindsAloft->SetCell(0, row, vcl::IntToStr((row - 1) * 10));
    MultiWinds->SetColWidth(0, 63);
    MultiWinds->SetColWidth(1, 31);
    MultiWinds->SetColWidth(2, 31);

    PopupWindsFormMenu = new QMenu(this);
    PopupWindsFormMenu->setObjectName("PopupWindsFormMenu");
    Copy = PopupWindsFormMenu->addAction("Copy");
    Interpolate = PopupWindsFormMenu->addAction("Interpolate");
    connect(Copy, &QAction::triggered, this, [this] { forms::RunReported([this] { CopyClick(); }); });
    connect(Interpolate, &QAction::triggered, this, [this] { forms::RunReported([this] { InterpolateClick(); }); });
    for (TStringGrid* grid : {MultiWinds, WindsAloft}) {
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(grid, &QWidget::customContextMenuRequested, this, [this, grid](const QPoint& at) {
            PopupWindsFormMenuPopup();
            PopupWindsFormMenu->popup(grid->viewport()->mapToGlobal(at));
        });
    }

    OKBtn = new QPushButton("OK", this);
    OKBtn->setObjectName("OKBtn");
    BitBtn2 = new QPushButton("Cancel", this);
    BitBtn2->setObjectName("BitBtn2");
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { done(ui::mrCancel); });
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(BitBtn2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Winds, 1);
    layout->addLayout(buttons);
    resize(260, 360);
}

void TWindsForm1::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    forms::TakeOwnerColor(this);
}

void TWindsForm1::FillGrids(const std::vector<Navpoint>& points, int count, int aloftRows) {
    MultiWinds->SetRowCount(std::max(count - 1, 2));
    for (int row = 1; row <= count - 2 && row < static_cast<int>(points.size()); ++row) {
        MultiWinds->SetCell(0, row, points[row].GetCode());
        MultiWinds->SetCell(1, row, points[row].GetWindDirectionText());
        MultiWinds->SetCell(2, row, points[row].GetWindSpeedText());
    }
    WindsAloft->SetRowCount(std::clamp(aloftRows, 2, AloftLevels + 1));
}

void TWindsForm1::OKBtnClick() {
    main_.SetFieldText("UseWindText", "Use " + ui::FromQString(Winds->tabText(Winds->currentIndex())));
    TRouteState& route = main_.CurrentRouteState();
    for (int row = 1; row < MultiWinds->RowCount() && row < static_cast<int>(route.Navpoints.size()); ++row) {
        route.Navpoints[row].SetWindDirectionText(MultiWinds->Cell(1, row));
        route.Navpoints[row].SetWindSpeedText(MultiWinds->Cell(2, row));
    }
    route.PointWindsSet = true;
    done(ui::mrOk);
}

TStringGrid* TWindsForm1::OpenGrid() const { return Winds->currentWidget() == WindsAloftTab ? WindsAloft : MultiWinds; }

void TWindsForm1::PopupWindsFormMenuPopup() {
    Copy->setVisible(false);
    Interpolate->setVisible(false);
    const TStringGrid* grid = OpenGrid();
    if (grid->Row() < 1) return;
    const char* column = grid->Col() == 1 ? "WD" : grid->Col() == 2 ? "WV" : nullptr;
    if (column == nullptr) return;
    Copy->setText(ui::ToQString(std::string("Copy the value down the ") + column + " column"));
    Interpolate->setText(ui::ToQString(std::string("Interpolate the ") + column + " column"));
    Copy->setVisible(true);
    Interpolate->setVisible(true);
}

void TWindsForm1::CopyClick() {
    TStringGrid* grid = OpenGrid();
    const int col = grid->Col(), current = grid->Row();
    if (col < 1 || current < 1) return;
    const std::string text = grid->Cell(col, current);
    for (int row = current; row < grid->RowCount(); ++row) grid->SetCell(col, row, text);
}

void TWindsForm1::InterpolateClick() {
    TStringGrid* grid = OpenGrid();
    const int col = grid->Col();
    if (col < 1) return;
    for (int pass = 1; pass < grid->RowCount(); ++pass) {
        int gap = 1;
        while (gap < grid->RowCount() && !IsGap(grid->Cell(col, gap))) ++gap;
        if (gap >= grid->RowCount()) return;
        const double start = Number(grid->Cell(col, gap - 1));
        int end = gap;
        while (end < grid->RowCount() && IsGap(grid->Cell(col, end))) ++end;
        // A gap with no value below it stays as it is.
        if (end >= grid->RowCount()) return;
        double difference = Number(grid->Cell(col, end)) - start;
        // A direction goes the shorter way round: 350 to 010 passes north, not south.
        if (col == 1) {
            if (difference > 180) difference -= 360;
            if (difference < -180) difference += 360;
        }
        long long value = static_cast<long long>(std::trunc(start + difference / (end - (gap - 1)) + 0.5));
        if (col == 1) value = ((value - 1) % 360 + 360) % 360 + 1;
        grid->SetCell(col, gap, vcl::IntToStr(value));
    }
}

int TWindsForm1::RowCount() const { return WindsAloft->RowCount(); }

std::string TWindsForm1::Cell(int column, int row) const { return WindsAloft->Cell(column, row); }
