// The aircraft editor: a modal dialog over one row of `Aircrafts` (identity, weights, fuel
// data, the flight-plan identity and the three fixed performance rows) and the aircraft's
// performance table in `Acftdata`, one row per 10 FL up to Max FL, shown in the grid
// `PerfTable` with its popup tools and the chart of the active column.
//
// The controls are plain edits: `FormShow` copies the row into them and `SaveAircraftData`
// writes them back. The save is one transaction that starts only when every number reads;
// a failed or declined post leaves both tables as they were and the dialog open. Rows of
// `Acftdata` are found by key (name and FL): a missing one is inserted, no other row changes.
// A stored aircraft is edited under its own name (Name is read-only then); an aircraft made
// by the caller's insert is always saved as a new row.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <string>
#include <vector>

#include "StringGrid.h"

class IMainWindow;
class QChart;
class QChartView;
class QLineSeries;
class QScatterSeries;
class QWidget;
class TACRTable;

class TEditAircraftForm : public QDialog {
    Q_OBJECT
public:
    // Names of the dependent tables hold at most this many characters.
    static constexpr int MaxNameLength = 11;
    static constexpr int HighestMaxFL = 590;

    TEditAircraftForm(QWidget* owner, IMainWindow& main);
    ~TEditAircraftForm() override;

    // The callers' set-ups: edit the main window's aircraft (its row found by key and Name
    // read-only; with no aircraft shown a new row is inserted), or make a new aircraft that
    // starts as a copy of the shown one.
    void PrepareEdit();
    void PrepareNew();
    bool IsNewAircraft() const { return newAircraft_; }
    // Whether anything of the aircraft was stored while the dialog was open: its data by a
    // successful save, its stations and envelope by the balance editor's OK. A caller shows
    // the stored aircraft again then, whatever the dialog's own answer.
    bool AircraftSaved() const { return saved_; }

    // Identity, weights and fuel.
    QLineEdit *Name, *Make, *Model, *Remark, *Bow, *Mzfw, *Mtow, *Mldgw, *Mfuel, *Hff, *Mfl;
    QComboBox *WeightUnit, *FuelUnit, *FuelType, *TurbCat;
    QCheckBox* UsePerformanceTbl;
    QLineEdit *XDrate, *MinRR, *FuelTOGA, *ID, *Type, *Ecuipment, *ColorandMarkings;
    // The fixed data: rows "Dest", "Alt 1", "Alt 2" of ten values each.
    QWidget* NoTable;
    QLineEdit* Fixed[3][10];
    // The performance table and its chart.
    TStringGrid* PerfTable;
    QCheckBox* ViewChartCB;
    QWidget* Panel1;
    QChartView* Chart1;
    QLineSeries* LineData;
    QScatterSeries* PointData;
    QMenu* Performance;
    QAction *Interpolate, *Convert, *CopyandFillIn1, *Copydown1;
    QPushButton *BitBtn2, *BitBtn1, *BitBtn3, *Balance;

    void FormShow();
    void FormActivate();
    void UsePerformanceTblClick();
    void BitBtn1Click();
    void BitBtn2Click();
    // Writes the form into `Aircrafts` and `Acftdata`; false (with the reason shown) when
    // nothing was written.
    bool SaveAircraftData();
    void BalanceClick();
    void BitBtn3Click();

    // The performance grid: filling, the Max FL change and the popup tools on the active
    // column. The tools raise the number parser's conversion error for a Max FL or a cell
    // that is no whole number.
    void FillPerformanceGrid();
    void MflExit();
    void PerformancePopup();
    void InterpolateClick();
    void ConvertClick();
    void CopyandFillIn1Click();
    void Copydown1Click();
    void UpdatePerformanceChart();
    void ViewChartCBClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string ShownAircraftName() const;
    // The data rows the tools work on: 1 to n.
    int ToolRows() const;
    void SetGridRows(int maxFL);
    // Every number of the form read as its field will read it; the first that fails is shown.
    bool CheckNumbers();
    void WriteAircraftRow(TACRTable& aircrafts);
    void WritePerformanceRows(TACRTable& acftdata);
    // Runs a tool, showing a conversion error as the application would.
    template <class Tool>
    void RunTool(Tool tool);

    IMainWindow& main_;
    bool newAircraft_ = false;
    bool shown_ = false;
    bool saved_ = false;
};
