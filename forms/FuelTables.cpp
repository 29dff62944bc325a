// The extra alternates and the fuel plan; see ResultWriters.h.
#include <array>
#include <cmath>
#include <vector>

#include "Aircraft.h"
#include "MainWindow.h"
#include "ResultTables.h"
#include "ResultWriters.h"
#include "RouteState.h"
#include "Services.h"
#include "SysUtils.h"
#include "VODMainTable.h"
#include "WriterSupport.h"

namespace {

constexpr double kPoundsPerKg = 2.20462;
constexpr double kLitresPerUSGallon = 3.7853;
constexpr double kLitresPerImpGallon = 4.54597113;

// A field's number in the settings' conventions; the empty text reads as 0.
double NumberOrZero(const std::string& text) {
    const std::string trimmed = vcl::Trim(text);
    // Blanks alone count as empty; a text that is no number raises StrToFloat's error and does not
    // read as 0.
    return trimmed.empty() ? 0.0 : static_cast<double>(vcl::StrToFloat(trimmed));
}

// `v` rounded half up the way the fuel plan rounds: v + 0.5, cut toward zero.
int RoundUp(double v) { return Truncated(v + 0.5); }

// The integer at the start of a text ("120", " 1"); 0 when there is none.
int LeadingInteger(const std::string& text) {
    int value = 0;
    // The trimmed text is converted as a whole, so " 1" gives 1 and "12a" gives 0.
    return vcl::TryStrToInt(vcl::Trim(text), value) ? value : 0;
}

// A "%2d:%02d" time text in decimal hours: hours from the first two characters, minutes
// from the fourth on; the empty text is 0:00.
double TimeTextHours(const std::string& text) {
    if (text.size() < 4) return 0;
    // " 1:30" splits into " 1" and "30" and gives 1.5; the colon at index 2 is skipped.
    return LeadingInteger(text.substr(0, 2)) + LeadingInteger(text.substr(3)) / 60.0;
}

}  // namespace

// Calculates a separate flight from the destination to each extra alternate and writes them into
// one record with numbered columns. The calculations overwrite NavLogRows, so whatever needs the
// main flight's log has to read it first. WriteFuelTable later reads the fuel and time columns
// written here.
void WriteXtraAltTable(IMainWindow& window) {
    TAircraft& aircraft = forms_detail::RequireAircraft(window);
    TRouteState& state = window.CurrentRouteState();
    const TFuelDisplay fuel(window, aircraft);
    TACRTable& table = window.Table("XtraAlt");

    TNavLogLayout layout;
    layout.DepartureIndex = 0;
    layout.DestinationIndex = 1;
    layout.RouteResolved = state.RouteResolved ? 1 : 0;
    layout.AircraftLoaded = 1;
    // Point 0 is the main flight's destination, here the departure, and point 1 the alternate,
    // matching the indexes in the layout.
    std::vector<Navpoint> points(2);
    const bool haveDestination =
        state.DestinationIndex >= 0 && state.DestinationIndex < static_cast<int>(state.Navpoints.size());
    if (haveDestination) points[0] = state.Navpoints[static_cast<std::size_t>(state.DestinationIndex)];

    OpenEmptied(table);
    table.Append();
    TFlightInput& inputs = state.FlightInput;
    // The loop replaces the approach time with the default from the settings, so the main flight's
    // value is kept for the end.
    const double appTime = inputs.AppTime;
    const int count = std::min<int>(state.ExtraAlternateCount, static_cast<int>(state.ExtraAlternates.size()));
    const double defaultAppTime = NumberOrZero(window.SettingText("AppTime"));
    // Without a valid destination no leg is calculated, and the record appended above stays blank.
    for (int n = 1; n <= count && haveDestination; ++n) {
        inputs.FL = aircraft.GetMaxFL();
        // Fuel and load belong to the main flight and are cleared for these legs.
        inputs.Fuel = 0;
        inputs.Load = 0;
        inputs.AppFL = 0;
        inputs.AppFL1 = 0;
        inputs.AppFL2 = 0;
        inputs.AppTime = defaultAppTime;
        points[1] = state.ExtraAlternates[static_cast<std::size_t>(n - 1)];
        int rowCount = 0;
        // A fresh copy for each leg, so nothing the calculation may change in it carries over to
        // the next one.
        TNavLogLayout leg = layout;
        // At least five rows are needed, because the arrival is read from row 4, the course into
        // it from row 3 and the cruise altitude from row 2.
        if (aircraft.CalculateFlightPlan(leg, inputs, state.NavLogRows, rowCount, points, -1) && rowCount >= 5) {
            const auto& rows = state.NavLogRows;
            const std::string k = std::to_string(n);
            SetText(table, "Code" + k, rows[4].Code);
            SetText(table, "Name" + k, rows[4].Name);
            // The log starts at the destination, so the running totals of row 4 are already the
            // figures of this leg and nothing is subtracted.
            SetInteger(table, "Dist" + k, Truncated(rows[4].NMa));
            SetText(table, "MT" + k, CourseText(rows[3].MT));
            SetText(table, "Time" + k, TimeText(Truncated(rows[4].AccHours), Truncated(rows[4].AccMinutes)));
            SetText(table, "Fuel" + k, fuel.Text(rows[4].FUa));
            SetInteger(table, "Alt" + k, Truncated(rows[2].Alt));
        } else {
            // A failed leg is reported and its columns stay blank; the loop goes on with the next
            // alternate.
            ui::MessageRequest box;
            box.Caption = "Ooops!";
            box.Text = aircraft.Message + "\n" + points[0].GetCode() + " --> " + points[1].GetCode();
            ui::Messages().Ask(box);
        }
    }
    CloseWritten(table);

    // The shared flight input goes back to the main flight: fuel and load are read again from the
    // window's fields, the approach time from the saved copy.
    inputs.Fuel = NumberOrZero(window.FieldText("Fuel"));
    inputs.Load = NumberOrZero(window.FieldText("Load"));
    inputs.AppTime = appTime;
}

// Fills the fuel plan record and completes the XtraAlt record with the minimum fuel and end time
// of each extra alternate. WriteXtraAltTable has to run first, since its "Fuel" and "Time" columns
// are read back here.
void WriteFuelTable(IMainWindow& window) {
    TAircraft& a = forms_detail::RequireAircraft(window);
    const TRouteState& state = window.CurrentRouteState();
    const TFuelDisplay display(window, a);
    const std::string& unit = display.Unit();
    TACRTable& fuelTable = window.Table("Fuel");
    TACRTable& xtra = window.Table("XtraAlt");

    const double onBoard = NumberOrZero(window.FieldText("Fuel"));
    // Both figures are in the aircraft's own unit, which the division by the holding flow needs.
    // The result is negative when less than the minimum is on board.
    const double extra = onBoard - a.TotalFuel;
    // The holding flow is checked before every calculation; a flow of 0 still gives no
    // infinite time here.
    const double extraTime = a.GetHold() > 0 ? extra / a.GetHold() : 0.0;
    const double minTime = a.TotalHours + a.TotalMinutes / 60.0;
    const double endurance = minTime + extraTime;

    // Holding, alternate 1, alternate 2, trip, route reserve in kg; then extra and on board.
    const double toKg = a.GetFuelUnit() == "Kg" ? 1.0 : 1.0 / kPoundsPerKg;
    // The order must match partColumns, and the sums below pick holding, trip and route reserve by
    // the indexes 0, 3 and 4.
    const std::array<double, 5> parts = {a.HoldFuel * toKg, a.Alt1Fuel * toKg, a.Alt2Fuel * toKg,
                                         a.TripFuel * toKg, a.RouteReserveFuel * toKg};
    const char* const partColumns[5] = {"HoldingFuel", "Alternate1Fuel", "Alternate2Fuel", "TripFuel",
                                        "RouteReserveFuel"};
    const double extraKg = extra * toKg;
    const double onBoardKg = onBoard * toKg;

    xtra.Open();
    xtra.First();
    // Edits the record already there so that its alternates are kept; an empty table gets a new
    // one.
    if (xtra.IsEmpty())
        xtra.Append();
    else
        xtra.Edit();
    OpenEmptied(fuelTable);
    fuelTable.Append();

    // Units other than litres and gallons are written under the aircraft's own unit name.
    SetText(fuelTable, "Unit", unit == "Liter" ? "Liter"
                               : unit == "US Gallon" ? "USG"
                               : unit == "Imp Gallon" ? "ImpG"
                                                      : a.GetFuelUnit());
    SetText(fuelTable, "HoldingTime", TimeText(a.HoldHours, a.HoldMinutes));
    SetText(fuelTable, "Alternate1Time", TimeText(a.Alt1Hours, a.Alt1Minutes));
    SetText(fuelTable, "Alternate2Time", TimeText(a.Alt2Hours, a.Alt2Minutes));
    SetText(fuelTable, "TripTime", TimeText(a.TripHours, a.TripMinutes));
    SetText(fuelTable, "MinTime", TimeText(a.TotalHours, a.TotalMinutes));
    SetText(fuelTable, "RouteReserveTime", " ");
    SetText(fuelTable, "T/OTime", DecimalTimeText(endurance));
    SetText(fuelTable, "ExtraTime", DecimalTimeText(extraTime));

    // Holding, trip and route reserve as the extra alternates' minimum fuel adds them.
    double holdTripReserve = 0;
    if (unit == "Kg" || unit == "Lbs" || unit == "Liter") {
        double factor = 1.0;
        if (unit == "Lbs") factor = kPoundsPerKg;
        // Litres per kilogram: a density of 0.8 gives 1.25, so 100 kg become 125 litres. A density
        // of 0 gives figures of 0 and no division by zero.
        if (unit == "Liter") factor = display.Density() > 0 ? 1.0 / display.Density() : 0.0;
        if (unit == "Kg") {
            for (int i = 0; i < 5; ++i) SetInteger(fuelTable, partColumns[i], Truncated(parts[static_cast<std::size_t>(i)]));
            SetInteger(fuelTable, "MinFuel", Truncated(a.TotalFuel));
            SetInteger(fuelTable, "T/OFuel", Truncated(onBoardKg));
            SetInteger(fuelTable, "ExtraFuel", Truncated(extraKg));
        } else {
            // The minimum adds the rounded parts so that the column adds up: five parts of 10.4
            // are written as 10 each and give 50, not 52.
            int sum = 0;
            for (int i = 0; i < 5; ++i) {
                const int part = RoundUp(parts[static_cast<std::size_t>(i)] * factor);
                SetInteger(fuelTable, partColumns[i], part);
                sum += part;
            }
            const int extraPart = RoundUp(extraKg * factor);
            SetInteger(fuelTable, "MinFuel", sum);
            SetInteger(fuelTable, "ExtraFuel", extraPart);
            SetInteger(fuelTable, "T/OFuel", sum + extraPart);
        }
        // The two main alternates are left out, because the fuel to the extra alternate takes
        // their place in the sum below.
        holdTripReserve = RoundUp(parts[0] * factor) + RoundUp(parts[3] * factor) + RoundUp(parts[4] * factor);
    } else {
        const double litres = unit == "US Gallon" ? kLitresPerUSGallon : kLitresPerImpGallon;
        // Kilograms per gallon, 3.02824 for the US gallon at a density of 0.8. A unit that is not
        // "US Gallon" is taken as the imperial one.
        const double d = display.Density() * litres;
        // Each figure is written with one decimal, and the sums add what was written.
        auto written = [&](const char* column, double kg) {
            const double value = d > 0 ? kg / d : 0.0;
            std::string text = FixedText(value, 1);
            // With one decimal the separator is the second character from the end. It is replaced
            // by the one from the settings, which StrToFloat expects when it reads the text back.
            text[text.size() - 2] = vcl::FormatSettings().DecimalSeparator;
            SetText(fuelTable, column, text);
            return static_cast<double>(vcl::StrToFloat(text));
        };
        std::array<double, 5> values{};
        double sum = 0;
        for (int i = 0; i < 5; ++i) {
            values[static_cast<std::size_t>(i)] = written(partColumns[i], parts[static_cast<std::size_t>(i)]);
            sum += values[static_cast<std::size_t>(i)];
        }
        const double extraValue = written("ExtraFuel", extraKg);
        SetText(fuelTable, "MinFuel", vcl::FloatToStr(sum));
        SetText(fuelTable, "T/OFuel", vcl::FloatToStr(sum + extraValue));
        holdTripReserve = values[0] + values[3] + values[4];
    }

    // Limited to the five places in ends; a negative count becomes 0.
    const int count = std::min(std::max(state.ExtraAlternateCount, 0), 5);
    std::array<std::string, 5> ends;
    for (int n = 1; n <= count; ++n) {
        const std::string k = std::to_string(n);
        const std::string alternateFuel = xtra.FieldByName("Fuel" + k)->AsString();
        double minReq;
        // Gallon texts carry a decimal and are read as such, and the sum is then cut: 12.6 plus
        // 30.2 gives 42. The other units are whole numbers.
        if (display.Gallons()) {
            long double value = 0;
            if (!vcl::TryStrToFloat(vcl::Trim(alternateFuel), value, vcl::FormatSettings())) value = 0;
            minReq = std::trunc(static_cast<double>(value) + holdTripReserve);
        } else {
            minReq = LeadingInteger(alternateFuel) + holdTripReserve;
        }
        SetInteger(xtra, "MinReq" + k, Truncated(minReq));
        // The minimum time with both main alternates taken out and the extra alternate put in: 4
        // hours less 0.5 and 0.5, plus 0.75, give 3.75.
        const double end = minTime - (a.Alt1Hours + a.Alt1Minutes / 60.0) - (a.Alt2Hours + a.Alt2Minutes / 60.0) +
                           TimeTextHours(xtra.FieldByName("Time" + k)->AsString());
        ends[static_cast<std::size_t>(n - 1)] = DecimalTimeText(end);
    }
    for (int n = 1; n <= count; ++n) SetText(xtra, "End" + std::to_string(n), ends[static_cast<std::size_t>(n - 1)]);

    CloseWritten(fuelTable);
    // The new columns are posted before the table is closed; this record was opened by hand above,
    // apart from OpenEmptied.
    xtra.Post();
    xtra.Close();
    xtra.Exclusive = false;
}
