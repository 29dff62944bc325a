// The shared formatting rules and the write protocol; see ResultTables.h.
#include "ResultTables.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Aircraft.h"
#include "DB.h"
#include "Fpldata.h"
#include "MainWindow.h"
#include "SysUtils.h"
#include "VODMainTable.h"

// Cuts toward zero: 7.9 gives 7 and -7.9 gives -7. NaN, infinities and values outside int give 0,
// since casting them would be undefined.
int Truncated(double value) {
    if (!std::isfinite(value)) return 0;
    const double cut = std::trunc(value);
    if (cut < std::numeric_limits<int>::min() || cut > std::numeric_limits<int>::max()) return 0;
    return static_cast<int>(cut);
}

// Degrees are cut, not rounded, and padded to three digits: 5.9 gives "005" and 359.7 gives "359".
std::string CourseText(double degrees) {
    char text[16];
    std::snprintf(text, sizeof text, "%03d", Truncated(degrees));
    return text;
}

// Hours are padded with a space and minutes with a zero, so 5 and 7 give " 5:07". Hours above 99
// widen the text.
std::string TimeText(int hours, int minutes) {
    char text[32];
    std::snprintf(text, sizeof text, "%2d:%02d", hours, minutes);
    return text;
}

std::string DecimalTimeText(double hours) {
    if (!std::isfinite(hours) || std::fabs(hours) > 1e6) return TimeText(0, 0);
    const double whole = -hours;
    // The negated value yields positive hours or minutes only for a time below zero: -1.5 is
    // written as "-1:30". A negative time too short to make a minute falls through to the plain
    // form.
    if (HoursOf(whole) > 0 || MinutesOf(whole) > 0) {
        // A time before zero (fuel on board below the minimum) keeps its sign in front of
        // the hours instead of giving negative minutes.
        char text[32];
        std::snprintf(text, sizeof text, "%2s:%02d", ("-" + std::to_string(HoursOf(whole))).c_str(), MinutesOf(whole));
        return text;
    }
    return TimeText(HoursOf(hours), MinutesOf(hours));
}

// std::to_chars ignores the locale and always writes a point, which TFuelDisplay::Text relies on.
// The value must be small enough for its digits to fit the buffer.
std::string FixedText(double value, int decimals) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    std::string out(text, result.ptr);
    return out;
}

// Unit and densities are read once here, so later changes in the window do not reach this object.
// A hidden volume label gives an empty unit, and amounts then stay in the aircraft's fuel unit.
TFuelDisplay::TFuelDisplay(IMainWindow& window, const TAircraft& aircraft)
    : fuelType_(aircraft.GetFuelType()), fuelUnit_(aircraft.GetFuelUnit()) {
    unit_ = window.FieldText("VolumeUnit");
    if (unit_.empty()) unit_ = fuelUnit_;
    settings_.JetA1Density = window.SettingNumber("JetA1Density");
    settings_.AvgasDensity = window.SettingNumber("AvgasDensity");
}

// Every fuel type other than "Jet-A1" takes the Avgas density.
double TFuelDisplay::Density() const {
    return fuelType_ == "Jet-A1" ? settings_.JetA1Density : settings_.AvgasDensity;
}

double TFuelDisplay::Convert(double amount) const {
    return ConvertFuel(fuelType_, fuelUnit_, unit_, amount, settings_);
}

std::string TFuelDisplay::Text(double amount) const {
    const double value = Convert(amount);
    if (!std::isfinite(value) || std::fabs(value) > 1e15) return "0";
    if (!Gallons()) return FixedText(value, 0);
    std::string text = FixedText(value, 1);
    // With one decimal the point is always the second character from the end, as in "123.4", and
    // is replaced by the configured separator.
    text[text.size() - 2] = vcl::FormatSettings().DecimalSeparator;
    return text;
}

// Exclusive is changed while the table is closed. Both paths leave it open, empty and exclusive
// until CloseWritten releases it.
void OpenEmptied(TACRTable& table) {
    table.Close();
    table.Exclusive = true;
    if (!table.PSInTransaction()) {
        table.EmptyTable();
        table.Open();
        return;
    }
    // The engine empties a table only outside a transaction; inside one the rows go one by
    // one, so a rollback brings them back.
    table.Open();
    // Delete moves on to the following row by itself, so the loop needs no Next.
    table.First();
    while (!table.Eof()) table.Delete();
}

// A row still being edited or inserted is posted first, so that closing does not lose it.
void CloseWritten(TACRTable& table) {
    if (table.State() == vcl::dsEdit || table.State() == vcl::dsInsert) table.Post();
    table.Close();
    table.Exclusive = false;
}

// This and the three setters below write into the current row, which the caller must have put into
// insert or edit state.
void SetText(vcl::TDataSet& table, const std::string& column, const std::string& value) {
    table.FieldByName(column)->SetAsString(value);
}

void SetInteger(vcl::TDataSet& table, const std::string& column, int value) {
    table.FieldByName(column)->SetAsInteger(value);
}

void SetFloat(vcl::TDataSet& table, const std::string& column, double value) {
    table.FieldByName(column)->SetAsFloat(value);
}

void SetBoolean(vcl::TDataSet& table, const std::string& column, bool value) {
    table.FieldByName(column)->SetAsBoolean(value);
}
