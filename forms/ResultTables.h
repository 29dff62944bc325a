// The rules every result-table writer shares: how courses, times and fuel amounts become the
// texts the report templates print, which fuel unit the figures are shown in, and how a
// writer empties and fills its table. The report templates read nothing but these tables,
// so these formats are the contract with every template.
//
// Texts are made in the C conventions and only the decimal separator of a fuel text follows
// the class library's settings (`vcl::FormatSettings()`), as a float column reads it back.
#pragma once

#include <string>

#include "PlannerServices.h"

class IMainWindow;
class TACRTable;
class TAircraft;

namespace vcl {
class TDataSet;
}

// A course: the value cut toward zero, "%03d" (7.9 gives "007").
std::string CourseText(double degrees);
// Hours and minutes "%2d:%02d" (1 h 5 min gives " 1:05").
std::string TimeText(int hours, int minutes);
// A time in decimal hours as `HoursOf` and `MinutesOf` give it, "%2d:%02d"; a time that is
// no finite number (a figure that does not apply) gives " 0:00"; a time below zero is
// written with its sign before the hours ("-0:30").
std::string DecimalTimeText(double hours);
// `printf`'s "%.0f" and "%.1f" in the C conventions (no locale).
std::string FixedText(double value, int decimals);

// The unit fuel figures are shown in, and the conversion into it.
class TFuelDisplay {
public:
    // The window's fuel-volume label while shown, else the aircraft's fuel unit; the
    // densities from the settings ("JetA1Density", "AvgasDensity").
    TFuelDisplay(IMainWindow& window, const TAircraft& aircraft);

    // "Kg", "Lbs", "Liter", "US Gallon" or "Imp Gallon".
    const std::string& Unit() const { return unit_; }
    bool Gallons() const { return unit_ == "US Gallon" || unit_ == "Imp Gallon"; }
    // The density of the aircraft's fuel in kg per litre.
    double Density() const;
    // An amount in the aircraft's fuel unit converted into the display unit.
    double Convert(double amount) const;
    // Its text: one decimal with the settings' separator for the gallon units, else a whole
    // number. An amount that is no finite number (a density of 0) gives "0".
    std::string Text(double amount) const;

private:
    std::string unit_, fuelType_, fuelUnit_;
    TPlannerSettings settings_;
};

// The write protocol: deactivate, set exclusive, empty, activate. Inside a transaction of
// the table's database the rows are deleted instead, so the emptying rolls back with it.
void OpenEmptied(TACRTable& table);
// Posts a pending record, deactivates, clears the exclusive flag.
void CloseWritten(TACRTable& table);

// Setting a column by its name (a missing column raises the dataset's error).
void SetText(vcl::TDataSet& table, const std::string& column, const std::string& value);
void SetInteger(vcl::TDataSet& table, const std::string& column, int value);
void SetFloat(vcl::TDataSet& table, const std::string& column, double value);
void SetBoolean(vcl::TDataSet& table, const std::string& column, bool value);
// A value cut toward zero as an int; a value that is no finite number, or lies outside the
// int range, gives 0, so no undefined figure reaches a table.
int Truncated(double value);
