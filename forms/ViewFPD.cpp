// The navigation-log view; see ViewFPD.h.
#include "ViewFPD.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "FormSupport.h"
#include "Fpldata.h"
#include "MainWindow.h"
#include "RouteState.h"
#include "Services.h"
#include "SysUtils.h"

namespace {

// Shows the calculated navigation log as text, one grid row per log row under a fixed header row.
// The constructor builds the dialog and lets FormCreate write the headings, and each show event
// runs FormActivate, which reads the main window's route state afresh. Numbers are cut to whole
// figures and times are put together as hours and minutes before they reach the grid.
constexpr int ColumnCount = 20;

// Cuts toward zero instead of rounding: 7.9 shows as 7 and -7.9 as -7.
std::string Whole(double value) { return vcl::IntToStr(static_cast<long long>(std::trunc(value))); }

// The hours, ":" and the minutes rounded to two digits ("%02.0f" has no decimal point, so
// the locale cannot change it).
std::string Time(double hours, double minutes) {
    // The clamp bounds the length of the text: 1e9 takes ten digits, while an unbounded double
    // could need over three hundred and overrun the 64 bytes.
    char text[64];
    std::snprintf(text, sizeof text, "%02.0f", std::clamp(minutes, -1e9, 1e9));
    return Whole(hours) + ":" + text;
}

}  // namespace

TViewFPDForm::TViewFPDForm(QWidget* owner, IMainWindow& main) : QDialog(owner), main_(main) {
    setObjectName("ViewFPDForm");
    setWindowTitle("View Calculated Flight Plan Data");
    FPDGrid = new TStringGrid(ColumnCount, 1, 0, 1, this);
    FPDGrid->setObjectName("FPDGrid");
    FPDGrid->SetEditable(false);
    FPDGrid->SetDefaultColWidth(27);
    FPDGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    CloseBtn = new QPushButton("Close", this);
    CloseBtn->setObjectName("CloseBtn");
    HelpBtn = new QPushButton("Help", this);
    HelpBtn->setObjectName("HelpBtn");
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::close);
    connect(HelpBtn, &QPushButton::clicked, this, [this] { HelpClick(); });
    auto* whatsThis = new QAction("&What's This?", this);
    connect(whatsThis, &QAction::triggered, this, [this] { HelpClick(); });
    FPDGrid->addAction(whatsThis);
    FPDGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(CloseBtn);
    buttons->addWidget(HelpBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FPDGrid, 1);
    layout->addLayout(buttons);
    resize(736, 414);
    FormCreate();
}

void TViewFPDForm::FormCreate() {
    const char* const headers[ColumnCount] = {"Code", "Name/Frequency", "Latitude", "Longitude", "NMi", "NMa", "TT",
                                              "WD",   "WV",             "TH",       "Var",       "MH",  "TAS", "GS",
                                              "TIMEi", "TIMEa",         "FF",       "FUi",       "FUa", "Alt"};
    // Only the columns that differ from the default width of 27, which the constructor must have
    // set before this runs.
    const std::pair<int, int> widths[] = {{0, 52}, {1, 144}, {2, 49}, {3, 54}, {14, 36}, {15, 36},
                                          {16, 34}, {17, 34}, {18, 34}, {19, 36}};
    for (int col = 0; col < ColumnCount; ++col) FPDGrid->SetCell(col, 0, headers[col]);
    for (const auto& [col, width] : widths) FPDGrid->SetColWidth(col, width);
}

void TViewFPDForm::FormActivate() {
    const TRouteState& route = main_.CurrentRouteState();
    // The row count is kept apart from the array, so it is held within the array's size before it
    // serves as an index limit.
    const int rows = std::clamp(route.NavLogRowCount, 0, static_cast<int>(route.NavLogRows.size()));
    // One more for the header. After a shorter log the surplus rows are hidden, so no old figures
    // stay in view.
    FPDGrid->SetRowCount(rows + 1);
    for (int r = 1; r <= rows; ++r) {
        const TFlightPlanData& row = route.NavLogRows[r - 1];
        // The order must match the headings in FormCreate. A forgotten entry would still compile
        // and leave the last column empty.
        const std::string texts[ColumnCount] = {
            row.Code,           row.Name,           row.LatitudeText, row.LongitudeText, Whole(row.NMi), Whole(row.NMa),
            Whole(row.TT),      Whole(row.WD),      Whole(row.WV),    Whole(row.TH),     Whole(row.Var), Whole(row.MH),
            Whole(row.TAS),     Whole(row.GS),      Time(row.LegHours, row.LegMinutes),
            Time(row.AccHours, row.AccMinutes),     Whole(row.FF),    Whole(row.FUi),    Whole(row.FUa), Whole(row.Alt)};
        for (int col = 0; col < ColumnCount; ++col) FPDGrid->SetCell(col, r, texts[col]);
    }
}

void TViewFPDForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    forms::TakeOwnerColor(this);
    FormActivate();
}

void TViewFPDForm::HelpClick() { ui::Help().Topic(7030); }
