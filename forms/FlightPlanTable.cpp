// The navigation-log table, its Morse identifiers and the main alternates; see
// ResultWriters.h.
#include <cstdio>
#include <stdexcept>

#include "Aircraft.h"
#include "Collation.h"
#include "MainWindow.h"
#include "Navpoint.h"
#include "ResultTables.h"
#include "ResultWriters.h"
#include "RouteState.h"
#include "SysUtils.h"
#include "VODMainTable.h"
#include "WriterSupport.h"

namespace {

// International Morse code of A to Z and 0 to 9, "." for a dot.
constexpr const char* kLetters[26] = {".-",   "-...", "-.-.", "-..",  ".",   "..-.", "--.",  "....", "..",
                                      ".---", "-.-",  ".-..", "--",   "-.",  "---",  ".--.", "--.-", ".-.",
                                      "...",  "-",    "..-",  "...-", ".--", "-..-", "-.--", "--.."};
constexpr const char* kDigits[10] = {"-----", ".----", "..---", "...--", "....-",
                                     ".....", "-....", "--...", "---..", "----."};
// The middle dot of Windows-1252, which the report fonts print as a Morse dot.
constexpr char kMorseDot = '\xB7';

// Takes two numbers for formats such as "%2.0f:%02.0f", where 1 and 5 give " 1:05". A format with
// one field works too, because printf ignores surplus arguments; callers then pass 0 as the
// second.
std::string Printf2(const char* format, double a, double b) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string Printf1(const char* format, int a) {
    char text[32];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

}  // namespace

// Converts the upper-cased text character by character and puts a blank after each group, the last
// one included. "a" therefore gives a middle dot, a hyphen and a blank.
std::string IdentToMorse(const std::string& ident) {
    std::string morse;
    for (char c : os::UpperCase(ident)) {
        const char* code = nullptr;
        if (c >= 'A' && c <= 'Z') code = kLetters[c - 'A'];
        if (c >= '0' && c <= '9') code = kDigits[c - '0'];
        if (code == nullptr) {
            // A character outside A to Z and 0 to 9, such as a hyphen, leaves "ERR " in its place,
            // and the characters after it are still converted.
            morse += "ERR ";
            continue;
        }
        for (const char* p = code; *p; ++p) morse += *p == '.' ? kMorseDot : '-';
        morse += ' ';
    }
    return morse;
}

// Writes one record per navigation-log row, up to the index found for the trip's last row. It
// reads NavLogRows, which WriteXtraAltTable uses as its work area, so it has to run before that
// function.
void WriteFlightPlanTable(IMainWindow& window) {
    TAircraft& aircraft = forms_detail::RequireAircraft(window);
    const TRouteState& state = window.CurrentRouteState();
    const TFuelDisplay fuel(window, aircraft);
    TACRTable& table = window.Table("FlightPlan");
    const int lastRow = forms_detail::LastRowIndex(state, state.LastTripRow);
    const double tripHours = aircraft.TripHours + aircraft.TripMinutes / 60.0;

    OpenEmptied(table);
    for (int i = 0; i <= lastRow; ++i) {
        const TFlightPlanData& row = state.NavLogRows[static_cast<std::size_t>(i)];
        table.Append();
        SetText(table, "Airway", row.Airway);
        SetText(table, "Code", row.Code);
        SetText(table, "Country", row.Country);
        SetText(table, "Name", row.Name);
        SetText(table, "Latitude", row.LatitudeText);
        SetText(table, "Longitude", row.LongitudeText);
        const bool navaid = row.Type == NavpointVor || row.Type == NavpointNdb;
        // VORs and NDBs get their identifier in Morse; other point types get an empty text.
        SetText(table, "Morse", navaid ? IdentToMorse(row.Code) : std::string());
        SetFloat(table, "DLatitude", LatitudeTextToDegrees(row.LatitudeText));
        SetFloat(table, "DLongitude", LongitudeTextToDegrees(row.LongitudeText));
        // Leg and running total are cut separately, so the totals need not match the sum of the
        // printed legs: two legs of 10.6 print as 10 and 10, their total of 21.2 as 21.
        SetFloat(table, "NMi", Truncated(row.NMi));
        SetFloat(table, "NMa", Truncated(row.NMa));
        SetFloat(table, "WV", Truncated(row.WV));
        SetFloat(table, "Var", Truncated(row.Var));
        SetFloat(table, "TAS", Truncated(row.TAS));
        SetFloat(table, "GS", Truncated(row.GS));
        SetFloat(table, "FF", Truncated(row.FF));
        SetFloat(table, "Alt", Truncated(row.Alt));
        SetText(table, "TT", CourseText(row.TT));
        SetText(table, "WD", CourseText(row.WD));
        SetText(table, "TH", CourseText(row.TH));
        SetText(table, "MH", CourseText(row.MH));
        SetText(table, "MT", CourseText(row.MT));
        SetText(table, "Ti", Printf2("%2.0f:%02.0f", row.LegHours, row.LegMinutes));
        SetText(table, "TiHr", vcl::IntToStr(Truncated(row.LegHours)));
        SetText(table, "TiMin", Printf2("%02.0f", row.LegMinutes, 0));
        SetText(table, "Ta", Printf2("%2.0f:%02.0f", row.AccHours, row.AccMinutes));
        SetText(table, "TaHr", vcl::IntToStr(Truncated(row.AccHours)));
        SetText(table, "TaMin", Printf2("%02.0f", row.AccMinutes, 0));
        // Decimal hours make this a plain subtraction: a trip of 2:30 is 2.5, and after 1:15
        // (1.25) there are 1.25 hours left.
        const double remaining = tripHours - (row.AccHours + row.AccMinutes / 60.0);
        SetText(table, "Tr", DecimalTimeText(remaining));
        SetText(table, "TrHr", Printf1("%2d", HoursOf(remaining)));
        SetText(table, "TrMin", Printf1("%2d", MinutesOf(remaining)));
        SetText(table, "FUELi", fuel.Text(row.FUi));
        SetText(table, "FUELa", fuel.Text(row.FUa));
        // The least fuel that should still be there at this point, with the route reserve counted
        // as usable: a total of 100, a reserve of 5 and 40 burnt so far give 55.
        SetText(table, "MinFUEL", fuel.Text(aircraft.TotalFuel - aircraft.RouteReserveFuel - row.FUa));
    }
    CloseWritten(table);
}

// Puts both main alternates into one record, whose columns carry the alternate's number as a
// suffix ("Code1", "Code2"). Like WriteFlightPlanTable it depends on the main flight's rows still
// being in NavLogRows.
void WriteMainAltTable(IMainWindow& window) {
    TAircraft& aircraft = forms_detail::RequireAircraft(window);
    const TRouteState& state = window.CurrentRouteState();
    const TFuelDisplay fuel(window, aircraft);
    TACRTable& table = window.Table("MainAlt");
    const auto& rows = state.NavLogRows;
    const int count = std::min<int>(state.NavLogRowCount, static_cast<int>(rows.size()));
    const int lastTrip = state.LastTripRow;

    OpenEmptied(table);
    // Shared by both calls of the lambda: the first alternate written appends the record and the
    // second fills its own columns in the same one.
    bool appended = false;
    // One alternate's columns from its arrival row i: the courses of the final segment into
    // it (row i - 1) and the cruise altitude two rows before.
    auto write = [&](int k, int i, int fromRow, int hours, int minutes, double altFuel) {
        // Guards the reads of rows i - 2, i - 1, i and fromRow below. It stands before the append,
        // so a rejected alternate does not create a record.
        if (i < 2 || i >= count || fromRow < 0 || fromRow >= count) return;
        if (!appended) {
            table.Append();
            appended = true;
        }
        const std::string n = std::to_string(k);
        const TFlightPlanData& row = rows[static_cast<std::size_t>(i)];
        const TFlightPlanData& leg = rows[static_cast<std::size_t>(i - 1)];
        SetText(table, "Code" + n, row.Code);
        SetText(table, "Name" + n, row.Name);
        SetText(table, "Latitude" + n, row.LatitudeText);
        SetText(table, "Longitude" + n, row.LongitudeText);
        SetInteger(table, "Dist" + n, Truncated(row.NMa - rows[static_cast<std::size_t>(fromRow)].NMa));
        SetText(table, "TT" + n, CourseText(leg.TT));
        SetText(table, "TH" + n, CourseText(leg.TH));
        SetText(table, "MH" + n, CourseText(leg.MH));
        SetText(table, "MT" + n, CourseText(leg.MT));
        SetInteger(table, "Var" + n, Truncated(row.Var));
        SetText(table, "Time" + n, TimeText(hours, minutes));
        SetText(table, "Fuel" + n, fuel.Text(altFuel));
        SetInteger(table, "Alt" + n, Truncated(rows[static_cast<std::size_t>(i - 2)].Alt));
    };
    for (int i = lastTrip; i < count; ++i) {
        // A row index of 0 stands for no alternate and is ruled out before the match.
        if (state.LastAlt1Row > 0 && i == state.LastAlt1Row)
            write(1, i, lastTrip, aircraft.Alt1Hours, aircraft.Alt1Minutes, aircraft.Alt1Fuel);
        // The leg to alternate 2 is taken to begin four rows before its arrival: with the arrival
        // at row 12, the distance is NMa of row 12 less NMa of row 8.
        if (state.LastAlt2Row > 0 && i == state.LastAlt2Row)
            write(2, i, i - 4, aircraft.Alt2Hours, aircraft.Alt2Minutes, aircraft.Alt2Fuel);
    }
    // Without an alternate there is no record to post, and the table is closed empty.
    if (appended) table.Post();
    table.Close();
    table.Exclusive = false;
}
