// The aircraft editor's performance grid: filling from `Acftdata`, the rows kept in step
// with Max FL, the popup tools on the active column and the chart of that column.
#include <QChartView>
#include <QGuiApplication>
#include <QLineSeries>
#include <QScatterSeries>
#include <QLayout>
#include <QScreen>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Aircraft.h"
#include "Cp1252Text.h"
#include "EditAcft.h"
#include "EventRules.h"
#include "MainWindow.h"
#include "NavMath.h"
#include "RouteExpansion.h"
#include "Services.h"
#include "SysUtils.h"
#include "VODMainTable.h"

namespace {

// Fills, edits and draws a grid in which row 0 holds these headings and row r holds flight level
// (r - 1) * 10. The headings double as field names of the stored data, so loading depends on their
// spelling. Loading and a changed Max FL both size the grid through SetGridRows and narrow the
// AircraftData table with a name filter that they clear again. The column tools take their row
// count from ToolRows and write their results to grid cells, not to the table. The chart reads the
// active column back from those cells.
const char* const Headings[11] = {"FL", "CTAS", "CFF", "CRATE", "TAS", "FF", "DTAS", "DFF", "DRATE", "ATAS", "AFF"};

// The whole number at the start of a text, 0 when there is none.
int LeadingNumber(const std::string& text) {
    std::size_t end = 0;
    if (end < text.size() && (text[end] == '-' || text[end] == '+')) ++end;
    const std::size_t digits = end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == digits) return 0;
    int value = 0;
    return vcl::TryStrToInt(text.substr(0, end), value) ? value : 0;
}

// A cell's value for the tools: empty is 0, anything else must be a whole number.
int CellValue(const TStringGrid& grid, int col, int row) {
    const std::string text = grid.Cell(col, row);
    return text.empty() ? 0 : vcl::StrToInt(text);
}

// The filter is off while its text changes and stays on afterwards: the caller has to clear it
// after its pass over the rows.
void FilterOnName(TACRTable& table, const std::string& name) {
    table.SetFiltered(false);
    table.SetFilter("Name = " + SqlQuoted(name));
    table.SetFiltered(true);
}

}  // namespace

void TEditAircraftForm::SetGridRows(int maxFL) {
    const int held = PerfTable->RowCount();
    // One row per ten levels, plus FL 0 and the heading row: a Max FL of 250 gives 25 + 2 = 27
    // rows, the last one for FL 250.
    PerfTable->SetRowCount(std::clamp(maxFL, 0, HighestMaxFL) / 10 + 2);
    for (int col = 0; col < 11; ++col) PerfTable->SetCell(col, 0, Headings[col]);
    for (int row = 1; row < PerfTable->RowCount(); ++row) {
        PerfTable->SetCell(0, row, vcl::IntToStr((row - 1) * 10));
        // Rows shown again start empty: what they held was for another Max FL.
        if (row >= held)
            for (int col = 1; col < 11; ++col) PerfTable->SetCell(col, row, "");
    }
}

void TEditAircraftForm::FillPerformanceGrid() {
    TACRTable& aircrafts = main_.Table("Aircraft");
    const int maxFL = aircrafts.IsEmpty() ? 0 : aircrafts.FieldByName("MaxFL")->AsInteger();
    // Dropping to the heading row makes SetGridRows see each data row as newly shown and blank it,
    // so no value of the previous aircraft survives.
    PerfTable->SetRowCount(1);
    SetGridRows(maxFL);
    TACRTable& acftdata = main_.Table("AircraftData");
    FilterOnName(acftdata, ui::Text(Name));
    try {
        // Each stored row goes to the row of its level, so a missing level stays empty.
        for (acftdata.First(); !acftdata.Eof(); acftdata.Next()) {
            const int level = acftdata.FieldByName("FL")->AsInteger();
            const int row = level / 10 + 1;
            // FL 250 goes to row 26. Levels that are negative, between the tens or above Max FL
            // have no row and are skipped.
            if (level < 0 || level % 10 != 0 || row >= PerfTable->RowCount()) continue;
            for (int col = 1; col < 11; ++col)
                PerfTable->SetCell(col, row, vcl::TrimRight(acftdata.FieldByName(Headings[col])->AsString()));
        }
    } catch (...) {
        acftdata.SetFiltered(false);
        throw;
    }
    acftdata.SetFiltered(false);
}

void TEditAircraftForm::MflExit() {
    int m = LeadingNumber(ui::Text(Mfl));
    if (m < 0 || m > HighestMaxFL) {
        m = std::clamp(m, 0, HighestMaxFL);
        ui::SetText(Mfl, vcl::IntToStr(m));
    }
    // A new aircraft has no rows yet: only the grid follows.
    if (newAircraft_) {
        SetGridRows(m);
        return;
    }
    const std::string name = ui::Text(Name);
    TACRTable& acftdata = main_.Table("AircraftData");
    acftdata.SetFiltered(false);
    acftdata.SetIndexName("Name");
    // Missing levels are added with name and level alone, before the user is asked anything. For
    // 250 the last level is 250 and the value of first below is 260; for 255 they are 260 and 270.
    for (int level = 0; level < m + 10; level += 10)
        if (!acftdata.FindKey({vcl::Variant(name), vcl::Variant(level)})) {
            acftdata.Insert();
            acftdata.FieldByName("Name")->SetAsString(name);
            acftdata.FieldByName("FL")->SetAsInteger(level);
            acftdata.Post();
        }
    // The rows above the new top: the first level the loop did not reach and all above it.
    const int first = (m + 10 + 9) / 10 * 10;
    FilterOnName(acftdata, name);
    int above = 0;
    for (acftdata.First(); !acftdata.Eof(); acftdata.Next())
        if (acftdata.FieldByName("FL")->AsInteger() >= first) ++above;
    acftdata.SetFiltered(false);
    if (above == 0) {
        SetGridRows(m);
        return;
    }
    // The old top is worked out from the number of surplus rows: with 200 entered and rows for FL
    // 210 to 250 stored, above is 5 and top is 250. This relies on stored levels running in tens
    // without gaps.
    const int top = m + 10 * above;
    ui::MessageRequest request;
    request.Caption = "Max FL Change!";
    request.Text = vcl::Format(
        "You have changed Max FL from FL%d to FL%d.\nThe data from FL%d to FL%d will be lost.\nDo you really want "
        "to do that?",
        {top, m, m + 10, top});
    request.Buttons = ui::MessageButtons::YesNo;
    request.DefaultAnswer = ui::MessageAnswer::No;
    if (ui::Messages().Ask(request) == ui::MessageAnswer::Yes) {
        FilterOnName(acftdata, name);
        try {
            acftdata.First();
            while (!acftdata.Eof()) {
                // Delete moves on to the following row by itself, so Next runs when a row is kept;
                // calling both would skip a row.
                if (acftdata.FieldByName("FL")->AsInteger() >= first)
                    acftdata.Delete();
                else
                    acftdata.Next();
            }
        } catch (...) {
            acftdata.SetFiltered(false);
            throw;
        }
        acftdata.SetFiltered(false);
        SetGridRows(m);
    } else {
        ui::SetText(Mfl, vcl::IntToStr(top));
        SetGridRows(top);
    }
}

void TEditAircraftForm::PerformancePopup() {
    const std::string heading = PerfTable->Cell(PerfTable->Col(), 0);
    Convert->setVisible(false);
    for (const char* speed : {"CTAS", "TAS", "DTAS", "ATAS"})
        if (heading == speed) {
            Convert->setText(ui::ToQString("Convert CAS->TAS for the " + heading + " column"));
            Convert->setVisible(true);
        }
    for (int col = 1; col < 11; ++col)
        if (heading == Headings[col]) Interpolate->setText(ui::ToQString("Interpolate the " + heading + " column"));
}

int TEditAircraftForm::ToolRows() const {
    // Max FL 250 covers 26 rows, FL 0 to 250. The bound by the grid's own rows matters while the
    // edit has changed and the grid has not followed.
    const int n = vcl::StrToInt(ui::Text(Mfl)) / 10 + 1;
    return std::clamp(n, 0, PerfTable->RowCount() - 1);
}

void TEditAircraftForm::InterpolateClick() {
    const int n = ToolRows();
    const int col = PerfTable->Col();
    if (col < 1) return;
    std::vector<int> v(n);
    // The whole column is read before anything is written, so a cell that is no number raises its
    // error with the grid unchanged.
    for (int k = 0; k < n; ++k) v[k] = CellValue(*PerfTable, col, k + 1);
    int start = -1;
    for (int k = 0; k < n; ++k) {
        if (v[k] == 0 && start < 0) {
            // The index of the last value before a gap. With values at indexes 2 and 5 and zeros
            // between, start is 2 and k reaches 5, so 3 and 4 are filled. A gap with no value
            // after it stays 0.
            start = k - 1;
        } else if (v[k] != 0 && start >= 0) {
            for (int j = start + 1; j < k; ++j) v[j] = InterpolatePerfValue(j * 10, start, k, v[start], v[k]);
            start = -1;
        }
    }
    for (int k = 0; k < n; ++k) PerfTable->SetCell(col, k + 1, vcl::IntToStr(v[k]));
}

void TEditAircraftForm::ConvertClick() {
    const int n = ToolRows();
    const int col = PerfTable->Col();
    if (col < 1) return;
    for (int row = 1; row <= n; ++row) {
        const int value = CellValue(*PerfTable, col, row);
        // Row 26 is FL 250, so the altitude is 25 * 1000 = 25000 feet. An entry of 978 is Mach
        // 0.78 and its result is rounded, while the calibrated branch drops the fraction.
        const double altitude = (row - 1) * 1000.0;
        const double temperature = IsaTemperature(altitude);
        // Below 900 a calibrated airspeed; from 900 on a Mach number in hundredths.
        const double tas = value < 900 ? std::trunc(CasToTas(value, altitude, temperature))
                                       : std::trunc(MachToTas((value - 900) * 0.01, temperature) + 0.5);
        PerfTable->SetCell(col, row, vcl::IntToStr(static_cast<long long>(tas)));
    }
}

void TEditAircraftForm::CopyandFillIn1Click() {
    const int n = ToolRows();
    const int col = PerfTable->Col();
    if (col < 1) return;
    // A column of 300, empty, 0, 320, empty becomes 300, 300, 300, 320, 320. Cells before the
    // first positive value take the text of row 1.
    std::string carried = PerfTable->Cell(col, 1);
    for (int row = 1; row <= n; ++row) {
        if (CellValue(*PerfTable, col, row) > 0)
            carried = PerfTable->Cell(col, row);
        else
            PerfTable->SetCell(col, row, carried);
    }
}

void TEditAircraftForm::Copydown1Click() {
    const int n = ToolRows();
    const int col = PerfTable->Col();
    const int current = PerfTable->Row();
    if (col < 1 || current < 1) return;
    const std::string text = PerfTable->Cell(col, current);
    for (int row = current + 1; row <= n; ++row) PerfTable->SetCell(col, row, text);
}

void TEditAircraftForm::UpdatePerformanceChart() {
    const int col = std::max(PerfTable->Col(), 0);
    const int current = PerfTable->Row();
    const auto value = [&](int row) { return static_cast<double>(vcl::StrToIntDef(PerfTable->Cell(col, row), 0)); };
    LineData->clear();
    PointData->clear();
    QChart* chart = Chart1->chart();
    chart->setTitle(ui::ToQString(PerfTable->Cell(col, 0)));
    // Starting from 0 and 1 keeps zero in view and stops the range from collapsing on an empty
    // column. The tenth added on top turns 0 to 400 into 0 to 440.
    double low = 0, high = 1;
    for (int row = 1; row < PerfTable->RowCount(); ++row) {
        LineData->append(row - 1, value(row));
        low = std::min(low, value(row));
        high = std::max(high, value(row));
    }
    if (current >= 1) PointData->append(current - 1, value(current));
    const QList<QAbstractAxis*> horizontal = chart->axes(Qt::Horizontal);
    const QList<QAbstractAxis*> vertical = chart->axes(Qt::Vertical);
    if (!horizontal.isEmpty()) horizontal.first()->setRange(0, std::max(1, PerfTable->RowCount() - 2));
    if (!vertical.isEmpty()) vertical.first()->setRange(low, high + (high - low) * 0.1);
}

void TEditAircraftForm::ViewChartCBClick() {
    const bool show = ViewChartCB->isChecked() && UsePerformanceTbl->isChecked();
    const int height = show ? 761 : 396;
    Panel1->setVisible(show);
    // The layout has to take in the shown or hidden panel first; otherwise its old minimum height
    // could hold the window taller than the new size.
    layout()->activate();
    resize(width(), height);
    const QScreen* desktop = screen() ? screen() : QGuiApplication::primaryScreen();
    if (desktop) move(x(), desktop->geometry().height() / 2 - height / 2);
    UpdatePerformanceChart();
}
