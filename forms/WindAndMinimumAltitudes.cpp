// The wind-component table and the minimum altitudes of the navigation log; see
// ResultWriters.h.
#include <cmath>

#include "Aircraft.h"
#include "MainWindow.h"
#include "ResultTables.h"
#include "ResultWriters.h"
#include "RouteState.h"
#include "SysUtils.h"
#include "VODMainTable.h"
#include "WriterSupport.h"

namespace {

// A text as a quoted filter literal, its quotes doubled so it cannot end the literal.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        // The text O'X comes out as 'O''X'.
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

// Restores the window's caption when a pass ends, also by an engine error.
class TCaptionScope {
public:
    // `saved_` is initialised before the body sets the new caption, so it holds the caption to go
    // back to.
    TCaptionScope(IMainWindow& window, const std::string& text) : window_(window), saved_(window.Caption()) {
        window_.SetCaption(text);
    }
    ~TCaptionScope() { window_.SetCaption(saved_); }

private:
    IMainWindow& window_;
    std::string saved_;
};

// The first visible record's text of `column` after filtering `table` with `filter`; the
// empty text when no record is visible.
std::string FilteredText(TACRTable& table, const std::string& filter, const std::string& column) {
    // The filter is off while its text changes, and `First` then moves to a record the new filter
    // lets through. The table is left filtered, so the callers switch the filter off when they are
    // done.
    table.SetFiltered(false);
    table.SetFilter(filter);
    table.SetFiltered(true);
    table.First();
    return table.IsEmpty() ? std::string() : vcl::Trim(table.FieldByName(column)->AsString());
}

}  // namespace

// Trip time in hours and trip fuel for a wind component `x`, positive for a tailwind. Climb and
// descent keep their times and fuel but cover more or less ground; the cruise makes up the
// remaining distance at its changed speed. The pair {0, 0} means that no figures can be worked
// out.
std::pair<double, double> WindAdjustedTotals(IMainWindow& window, double x) {
    TAircraft& a = forms_detail::RequireAircraft(window);
    const TRouteState& state = window.CurrentRouteState();
    const auto& rows = state.NavLogRows;
    const int n = forms_detail::LastRowIndex(state, state.LastTripRow);
    if (n < 1 || rows[static_cast<std::size_t>(n)].DistanceSum <= 0) return {0, 0};
    // The search stops before row `n`, so row `b` + 1, which supplies the cruise speed and fuel
    // flow, always exists.
    int b = 0, d = 0;
    for (int i = 0; i < n; ++i) {
        if (rows[static_cast<std::size_t>(i)].Code == "ToC") b = i;
        if (rows[static_cast<std::size_t>(i)].Code == "ToD") d = i;
    }
    // The log must be free of wind, because `x` is added to its speeds and would otherwise come on
    // top of a wind already in them. The loop below checks the same for each point after the first
    // up to the destination.
    if (state.FlightInput.WV != 0 || state.DestinationIndex <= 0) return {0, 0};
    for (int i = 1; i <= state.DestinationIndex && i < static_cast<int>(state.Navpoints.size()); ++i)
        if (state.Navpoints[static_cast<std::size_t>(i)].GetWindSpeed() != 0) return {0, 0};
    // Without wind the aircraft's own trip totals are returned, not a sum rebuilt from the log.
    if (x == 0) return {a.TripHours + a.TripMinutes / 60.0, a.TripFuel};

    auto D = [&](int i) { return rows[static_cast<std::size_t>(i)].DistanceSum; };
    // `LegTime` is used as a running total like the two sums beside it, which is why the phases
    // below are differences between rows.
    auto T = [&](int i) { return rows[static_cast<std::size_t>(i)].LegTime; };
    auto F = [&](int i) { return rows[static_cast<std::size_t>(i)].FuelSum; };
    const double climbTime = T(b), climbFuel = F(b);
    // A log without a climb row has no climb speed to correct.
    if (climbTime <= 0) return {0, 0};
    const double climbSpeed = D(b) / climbTime;
    // The descent ends at row `n` - 1. The last leg is taken separately and enters the result
    // unchanged by the wind.
    const double descentTime = T(n - 1) - T(d);
    const double descentDistance = D(n - 1) - D(d);
    const double descentFuel = F(n - 1) - F(d);
    // Avoids a division by zero. With no descent time the fallback speed has no effect, as it is
    // multiplied by that time below.
    const double descentSpeed = descentTime != 0 ? descentDistance / descentTime : rows[static_cast<std::size_t>(n - 1)].TAS;
    const double finalDistance = D(n) - D(n - 1), finalTime = T(n) - T(n - 1), finalFuel = F(n) - F(n - 1);
    const double cruiseSpeed = x + rows[static_cast<std::size_t>(b + 1)].TAS;
    // A headwind at or above the cruise speed never arrives.
    if (cruiseSpeed <= 0) return {0, 0};
    // A climb of 0.3 hours over a distance of 90 has a speed of 300; with `x` = 20 it covers 320 *
    // 0.3 = 96.
    const double climbDistance = (x + climbSpeed) * climbTime;
    const double descentWithWind = (x + descentSpeed) * descentTime;
    // With a total of 1000, a climb of 96, a descent of 128 and a last leg of 10, the cruise has
    // 766 left. At a speed of 440 + 20 = 460 that takes about 1.67 hours, and a fuel flow of 2400
    // makes it about 3997 of fuel.
    const double cruiseDistance = D(n) - climbDistance - descentWithWind - finalDistance;
    const double cruiseTime = cruiseDistance / cruiseSpeed;
    const double cruiseFuel = cruiseTime * rows[static_cast<std::size_t>(b + 1)].FF;
    return {descentTime + climbTime + cruiseTime + finalTime, climbFuel + cruiseFuel + descentFuel + finalFuel};
}

// Writes one record with nine columns, from the strongest tailwind in column 0 through no wind in
// column 4 to the strongest headwind in column 8.
void WriteWindCorrTable(IMainWindow& window) {
    TAircraft& a = forms_detail::RequireAircraft(window);
    const TFuelDisplay fuel(window, a);
    TACRTable& table = window.Table("WindCorr");
    const std::string t1 = window.SettingText("Wind1"), t2 = window.SettingText("Wind2"),
                      t3 = window.SettingText("Wind3");
    auto number = [](const std::string& text) {
        long double value = 0;
        // A setting that is no number counts as 0, and its columns then show the totals without
        // wind.
        return vcl::TryStrToFloat(vcl::Trim(text), value, vcl::FormatSettings()) ? static_cast<double>(value) : 0.0;
    };
    const double w1 = number(t1), w2 = number(t2), w3 = number(t3);
    // Carries the last step one further: settings of 20, 40 and 60 give 80, so the columns run
    // from +80 to -80.
    const double outer = w3 + (w3 - w2);

    OpenEmptied(table);
    table.Append();
    auto column = [&](int j, double x, const std::string& label) {
        const std::string k = std::to_string(j);
        // A column that the table lacks is skipped and the others are still written.
        if (table.FindField("WC" + k) == nullptr) return;
        const auto [t, f] = WindAdjustedTotals(window, x);
        SetText(table, "WC" + k, label);
        SetText(table, "Time" + k, DecimalTimeText(t));
        SetText(table, "Fuel" + k, fuel.Text(f));
    };
    column(0, outer, "+" + vcl::IntToStr(Truncated(outer)));
    // The three positive settings are labelled with their text as entered; the other labels are
    // made from the numbers.
    column(1, w3, "+" + t3);
    column(2, w2, "+" + t2);
    column(3, w1, "+" + t1);
    column(4, 0, "0");
    column(5, -w1, vcl::IntToStr(Truncated(-w1)));
    column(6, -w2, vcl::IntToStr(Truncated(-w2)));
    column(7, -w3, vcl::IntToStr(Truncated(-w3)));
    column(8, -outer, vcl::IntToStr(Truncated(-outer)));
    CloseWritten(table);
}

// Each flight-plan row with an airway is looked up in the airway table by its own point, then by
// the next row's point. A row found under neither keeps the `MOCA` it had.
void CalculateMOCA(IMainWindow& window) {
    TCaptionScope caption(window, "Calculating MOCA....");
    TACRTable& plan = window.Table("FlightPlan");
    plan.Exclusive = false;
    plan.Open();
    if (plan.FindField("MOCA") != nullptr) {
        TACRTable& airways = window.Table("AirwayTable");
        airways.SetFiltered(false);
        airways.Open();
        plan.First();
        while (!plan.Eof()) {
            const std::string code = vcl::Trim(plan.FieldByName("Code")->AsString());
            // The climb and descent marks are passed over, and the row after them is handled in
            // the same pass. The end must be tested again, since a mark may be the last row.
            if (code == "ToC" || code == "ToD") {
                plan.Next();
                if (plan.Eof()) break;
            }
            const std::string airway = vcl::Trim(plan.FieldByName("Airway")->AsString());
            if (!airway.empty()) {
                const std::string c1 = vcl::Trim(plan.FieldByName("Code")->AsString());
                // The next row's point, when there is a next row.
                std::string c2;
                // Looks one row ahead for the other end of the leg and steps back, because the
                // edit below must land on the current row. On the last row `c2` stays empty and
                // the second lookup is left out.
                plan.Next();
                if (!plan.Eof()) {
                    c2 = vcl::Trim(plan.FieldByName("Code")->AsString());
                    plan.Prior();
                }
                std::string minimum =
                    FilteredText(airways, "Awy = " + Quoted(airway) + " and Code1 = " + Quoted(c1), "Min");
                // The segment may be listed under its other end.
                if (minimum.empty() && !c2.empty())
                    minimum = FilteredText(airways, "Awy = " + Quoted(airway) + " and Code1 = " + Quoted(c2), "Min");
                if (!minimum.empty()) {
                    plan.Edit();
                    // The zeros are appended as text: "45" becomes "4500".
                    plan.FieldByName("MOCA")->SetAsString(minimum + "00");
                    plan.Post();
                }
                // Lifted after each row, so the table is unfiltered when it is closed.
                airways.SetFiltered(false);
            }
            plan.Next();
        }
        airways.Close();
    }
    plan.Close();
}

void CalculateMORA(IMainWindow& window) {
    TCaptionScope caption(window, "Calculating MORA....");
    TACRTable& plan = window.Table("FlightPlan");
    plan.Exclusive = false;
    plan.Open();
    if (plan.FindField("MORA") != nullptr) {
        TACRTable& grid = window.Table("Gridmora");
        grid.Open();
        plan.First();
        while (!plan.Eof()) {
            // Whole degrees pick the grid cell, so a latitude of 50.9 looks for "50". Unlike in
            // `CalculateMOCA`, the climb and descent marks are looked up as well, since a position
            // is all that is needed.
            const std::string lat = vcl::IntToStr(Truncated(plan.FieldByName("DLatitude")->AsFloat()));
            const std::string lon = vcl::IntToStr(Truncated(plan.FieldByName("DLongitude")->AsFloat()));
            const std::string mora =
                FilteredText(grid, "LATITUDE = " + Quoted(lat) + " and LONGITUDE = " + Quoted(lon), "MORA");
            // Without a matching cell the row is left as it was.
            if (!mora.empty()) {
                plan.Edit();
                plan.FieldByName("MORA")->SetAsString(mora);
                plan.Post();
            }
            plan.Next();
        }
        // `FilteredText` leaves its last filter on, so it is lifted before the table closes.
        grid.SetFiltered(false);
        grid.Close();
    }
    plan.Close();
}
