// The weight-and-balance dialog: the selected aircraft loaded station by station (with a
// short notation for persons) and fuelled; from these and the aircraft's data it computes
// the total load, the zero-fuel, take-off and landing weights with their centres of
// gravity, checks ZFW, TOW and fuel against the limits and plots the ZFW and TOW points in a
// chart of the aircraft's balance envelope. OK hands the fuel and the total load to the main
// window. The form lives for the whole run; the report writers read its results through
// `IBalanceFigures` after `Calculate`.
//
// A zero weight sum gives a CG of 0 rather than a division by zero.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>

#include "StringGrid.h"
#include "BalanceFigures.h"

class IMainWindow;
class QChartView;
class QComboBox;
class QLineSeries;
class QScatterSeries;

// The weight of one load cell: digits are a weight; M, F, C and I (either case) set the
// standard weight of a male, a female, a child or an infant from the settings, by which the
// number after them is multiplied; any other letter ends a number; blanks, signs and points
// are skipped. "M2F1" is two men and a woman. Raises the parser's conversion error when a
// standard weight it needs is no number.
double ParseLoadText(const std::string& text, const IMainWindow& main);

class TBalanceCalc : public QDialog, public IBalanceFigures {
    Q_OBJECT
public:
    TBalanceCalc(QWidget* owner, IMainWindow& main);

    TStringGrid *LoadList, *PointsList;
    QLineEdit* Fuel;
    QLabel *Label9, *Remark, *TotalLoad, *ZFW, *ZFWCG, *TOW, *TOWCG;
    QLabel *BOWLabel, *LoadLabel, *ZFWLabel, *TOFuelLabel, *TOWLabel, *TripFuelLabel, *LDWLabel;
    QLabel *WeightUnit, *WeightUnit1, *WeightUnit2, *FuelUnit, *Label18, *Error;
    QChartView* Chart1;
    QScatterSeries *TOWSeries, *ZFWSeries;
    QLineSeries* LimitsSeries;
    QPushButton *Ok, *BitBtn2;

    double ZFWValue = 0, ZFWCGValue = 0, TOWValue = 0, TOWCGValue = 0, LoadValue = 0;
    bool CalculatedOnMouse = false;
    // The fuel plan's unit list, which the fuel converter starts from (may be none).
    QComboBox* FuelPlanUnitList = nullptr;

    // Fills the form from the main window's aircraft; load texts typed earlier stay.
    void LoadAircraft();
    void Calculate();
    double ParseLoadText(const std::string& text) const { return ::ParseLoadText(text, main_); }
    void FormShow();
    void FuelChange();
    void Label9Click();
    void OkClick();
    // Saves the chart as "wbenv.svg" in the program folder, over an earlier one.
    void Chart1Click();
    // The envelope line from the points of `PointsList`, closed only when the last point
    // repeats the first.
    void Chart1BeforeDrawSeries();

    // What the result writers read after `Calculate`.
    std::string ZFWCGCaption() const override;
    std::string TOWCGCaption() const override;
    double LDWCGValue() const override { return landingCG_; }
    int LoadListRowCount() const override { return LoadList->RowCount(); }
    int EnvelopePointCount() const override { return envelopePoints_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void SizeLoadList(int wideWidth, int narrowWidth);
    void ShowError(const std::string& text);
    void FitAxes();
    IMainWindow& main_;
    double landingCG_ = 0;
    int envelopePoints_ = 0;
};
