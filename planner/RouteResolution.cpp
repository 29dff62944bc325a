// Route resolution; see RouteResolution.h.
#include "RouteResolution.h"

#include <cstdlib>

#include "Classes.h"
#include "Collation.h"
#include "SysUtils.h"
#include "VODMainTable.h"

namespace {

std::string Text(const vcl::TDataSet& data, const char* field) {
    return vcl::TrimRight(data.FieldByName(field)->AsString());
}

std::vector<std::string> Items(const std::string& commaText) {
    vcl::TStringList list;
    list.SetCommaText(commaText);
    std::vector<std::string> items;
    for (int i = 0; i < list.Count(); ++i) items.push_back(list[i]);
    return items;
}

void SetKey(TACRTable& nav, const std::string& code, const std::string& country) {
    nav.SetKey();
    nav.FieldByName("Code")->SetAsString(code);
    nav.FieldByName("Country")->SetAsString(country);
}

// The country of the first airport (or point of the user's own) with `code`; empty when
// only navigation aids, or nothing, carry the code.
std::string AirportCountry(TACRTable& nav, const std::string& code) {
    SetKey(nav, code, std::string());
    nav.GotoNearest();
    const auto isAirport = [&nav] {
        const std::string type = Text(nav, "Type");
        return type.empty() || type == "0";
    };
    // The table stays on its last row when moved past it, so a navigation aid there ends
    // the walk too; it still is no airport.
    while (!isAirport() && Text(nav, "Code") == code && !nav.Eof()) nav.Next();
    return Text(nav, "Code") == code && isAirport() ? Text(nav, "Country") : std::string();
}

// The leading integer of the text; 0 when it starts with none.
int LeadingInteger(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

double Number(const std::string& text) {
    return text.empty() ? 0.0 : static_cast<double>(vcl::StrToFloat(text, vcl::FormatSettings()));
}

void ReportNotFound(UserDialog& dialogs, const std::string& code) {
    dialogs.Ask({"Error!", code + " not found!", DialogButtons::Ok, DialogAnswer::Ok});
}

// Every input converted first, so a field without a number replaces nothing.
TFlightInput Inputs(const TRouteFields& fields, const TPlannerSettings& settings) {
    TFlightInput input;
    input.FL = Number(fields.FL);
    input.FL1 = Number(fields.FL1);
    input.FL2 = Number(fields.FL2);
    input.AppFL = Number(fields.AppFL);
    input.AppFL1 = Number(fields.AppFL1);
    input.AppFL2 = Number(fields.AppFL2);
    input.AppTime = Number(fields.AppTime);
    input.AppTime1 = Number(fields.AppTime1);
    input.AppTime2 = Number(fields.AppTime2);
    input.WD = Number(fields.WD);
    input.WV = Number(fields.WV);
    input.Fuel = Number(fields.Fuel);
    input.Load = Number(fields.Load);
    const auto setting = [](const std::string& text) {
        return static_cast<double>(vcl::StrToFloat(text, vcl::FormatSettings()));
    };
    input.HoldTime = setting(settings.HoldTime);
    input.RouteReserve = setting(settings.RR);
    input.AppHeight = setting(settings.AppHeight);
    input.DefaultAppTime = setting(settings.AppTime);
    for (double* time : {&input.AppTime, &input.AppTime1, &input.AppTime2})
        if (*time == 0) *time = input.DefaultAppTime;
    return input;
}

}  // namespace

void ResolveRoute(TRouteState& state, const TRouteFields& fields, const TPlannerSettings& settings,
                  UserDialog& dialogs, WindowCaption& caption, TACRTable& nav, TRouteQueries& data) {
    state.RouteResolved = false;
    const std::string rememberedCaption = caption.GetCaption();
    nav.SetIndexName("Code");
    SetKey(nav, fields.From, std::string());
    nav.GotoNearest();
    std::string country = Text(nav, "Code") == fields.From ? Text(nav, "Country") : std::string();

    std::string airways;
    state.RouteCodes = Items(ExpandRoute(os::UpperCase(fields.Route), country, airways, data, dialogs, caption));
    state.RouteCountries = Items(country);
    state.RouteAirways = Items(airways);
    const int m = static_cast<int>(state.RouteCodes.size());
    // Unsettled codes keep the lists in step; should they ever not, a missing entry reads
    // as empty and the point is reported as not found.
    state.RouteCountries.resize(m);
    state.RouteAirways.resize(m);
    state.LastRoutePointIndex = m - 1;

    // Winds typed for the points belong to those points: a route that now has another
    // number of points cannot keep them.
    if (state.PointWindsSet && static_cast<int>(state.Navpoints.size()) != NavpointArraySize(m))
        state.PointWindsSet = false;

    if (!state.PointWindsSet) {
        state.Navpoints.assign(NavpointArraySize(m), Navpoint::ConstructDefault());
        state.ExtraAlternates.assign(5, Navpoint::ConstructDefault());
        state.DepartureIndex = 0;
        state.DestinationIndex = m + 1;
        state.Alternate1Index = m + 2;
        state.Alternate2Index = m + 3;
        nav.SetFiltered(false);
        nav.SetIndexName("Code");
        const std::uint8_t format = settings.DMSrb ? CoordinateDms : CoordinateDecimalMinutes;

        for (int i = 0; i <= m + 3; ++i) {
            std::string code, pointCountry;
            if (i == 0) {
                code = fields.From;
                pointCountry = AirportCountry(nav, code);
            } else if (i <= m) {
                code = state.RouteCodes[i - 1];
                pointCountry = state.RouteCountries[i - 1];
                caption.SetCaption(rememberedCaption + " Retrieving " + code);
            } else if (i == m + 1) {
                code = fields.To;
                pointCountry = AirportCountry(nav, code);
            } else {
                code = i == m + 2 ? fields.Alt1 : fields.Alt2;
                if (code.empty()) break;
                pointCountry = AirportCountry(nav, code);
            }
            SetKey(nav, code, pointCountry);
            if (pointCountry.empty() || !nav.GotoKey()) {
                ReportNotFound(dialogs, code);
                state.Navpoints.clear();
                return;
            }
            Navpoint& point = state.Navpoints[i];
            point.Assign(Text(nav, "Latitude"), Text(nav, "Longitude"), Text(nav, "Variation"),
                         Text(nav, "Elevation"), Text(nav, "Name") + " " + Text(nav, "Frequency"),
                         Text(nav, "Code"));
            point.SetCountry(Text(nav, "Country"));
            point.SetType(LeadingInteger(Text(nav, "Type")));
            if (i >= 1 && i < m) point.SetAirway(state.RouteAirways[i - 1]);
            else if (i == m && m >= 1) point.SetAirway(state.Navpoints[m - 1].GetAirway());
            point.SetWindDirection(0);
            point.SetWindSpeed(0);
            point.StripCodeSuffixes();
            point.SetCoordinateFormat(format);
        }

        state.ExtraAlternateCount = 0;
        for (int q = 0; q < 5; ++q) {
            const std::string& code = fields.XAlt[q];
            if (code.empty()) break;
            const std::string pointCountry = AirportCountry(nav, code);
            SetKey(nav, code, pointCountry);
            if (pointCountry.empty() || !nav.GotoKey()) {
                ReportNotFound(dialogs, code);
                state.ExtraAlternates.clear();
                return;
            }
            Navpoint& point = state.ExtraAlternates[q];
            point.Assign(Text(nav, "Latitude"), Text(nav, "Longitude"), Text(nav, "Variation"),
                         Text(nav, "Elevation"), Text(nav, "Name"), Text(nav, "Code"));
            point.SetWindDirection(0);
            point.SetWindSpeed(0);
            point.SetCoordinateFormat(CoordinateDecimalMinutes);
            state.ExtraAlternateCount = q + 1;
        }
    }

    TFlightInput input = Inputs(fields, settings);
    state.NavLogRowCount = NavLogRowCapacity(m);
    state.NavLogRows.assign(state.NavLogRowCount, TFlightPlanData());
    state.FlightInput = input;
    state.NavLogRows[0].Code = state.Navpoints[0].GetCode();
    state.NavLogRows[0].Name = state.Navpoints[0].GetName();
    state.RouteResolved = true;
}
