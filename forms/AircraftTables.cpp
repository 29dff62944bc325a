// The weights, miscellaneous, selected-aircraft and ATS tables; see ResultWriters.h.
#include <cmath>
#include <cstdio>
#include <map>

#include "Aircraft.h"
#include "BalanceFigures.h"
#include "Classes.h"
#include "Collation.h"
#include "MainWindow.h"
#include "ResultTables.h"
#include "ResultWriters.h"
#include "RouteState.h"
#include "SysUtils.h"
#include "VODMainTable.h"
#include "WeightLimits.h"
#include "WriterSupport.h"

namespace {

// Blank text counts as 0; anything else must convert, so "12.5" gives 12.5 and text that is no
// number fails in StrToFloat instead of passing as 0.
double NumberOrZero(const std::string& text) {
    const std::string trimmed = vcl::Trim(text);
    return trimmed.empty() ? 0.0 : static_cast<double>(vcl::StrToFloat(trimmed));
}

// The format must hold exactly one int conversion. The width in it is a minimum: "%03d" turns 7
// into "007" but leaves 1234 whole. snprintf cuts at 31 characters, so the buffer cannot overflow.
std::string Printf(const char* format, int value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The ATS columns only the ATS forms edit: kept from the old record into the new one.
constexpr const char* kFormOnlyColumns[] = {"FlightRules",      "TypeOfFlight",   "Number",        "DateOfFlight",
                                            "Time",             "PersonsOnBoard", "DinghiesNumber", "DinghiesCapacity",
                                            "DinghiesColour",   "RemarksText",    "PIC",           "PICAddress",
                                            "FiledBy",          "PhoneNr",        "OtherInformation"};

// One route item as the ATS route writes it: after the first "#", else after the first
// "-"; then before the first "+".
std::string AtsRouteItem(std::string item) {
    // A "#" wins even when a "-" stands before it: "AB-CD#EF+5" becomes "EF+5" here, while
    // "AB-CD+5" becomes "CD+5". An item with neither passes unchanged.
    if (const auto hash = item.find('#'); hash != std::string::npos)
        item = item.substr(hash + 1);
    else if (const auto dash = item.find('-'); dash != std::string::npos)
        item = item.substr(dash + 1);
    // The search runs on what the step above left, so a "+" in the part already dropped has no
    // effect. "EF+5" ends as "EF".
    if (const auto plus = item.find('+'); plus != std::string::npos) item = item.substr(0, plus);
    return item;
}

}  // namespace

// Fills a single record from three sources: limits and arms of the aircraft, the weights already
// worked out in FlightInput, and the balance figures. The weights must therefore be up to date
// before the call, since none of them is recalculated here.
void WriteWeightsTable(IMainWindow& window, const IBalanceFigures& balance) {
    TAircraft& a = forms_detail::RequireAircraft(window);
    const TFlightInput& in = window.CurrentRouteState().FlightInput;
    TACRTable& table = window.Table("Weights");

    OpenEmptied(table);
    table.Append();
    SetText(table, "Unit", a.GetWeightUnit());
    SetText(table, "ArmUnit", a.ArmUnit);
    SetInteger(table, "BOW", a.GetBOW());
    SetFloat(table, "BOWArm", a.BasicCG);
    SetInteger(table, "Load", Truncated(in.Load));
    SetInteger(table, "ZFW", Truncated(in.ZFW));
    SetText(table, "ZFWArm", balance.ZFWCGCaption());
    // FlightInput holds the fuel in the fuel's own unit, so it is converted to stand beside the
    // other weights; the cast drops the fraction.
    SetInteger(table, "TOFW", static_cast<int>(a.ToWeightUnit(in.Fuel)));
    SetInteger(table, "TOW", Truncated(in.TOW));
    SetText(table, "TOWArm", balance.TOWCGCaption());
    // The fuel used on the flight is taken as the weight lost between takeoff and landing: 2300
    // less 2100 gives 200.
    SetInteger(table, "TFW", Truncated(in.TOW - in.LDGW));
    SetFloat(table, "FuelArm", a.FuelArm);
    SetInteger(table, "LDGW", Truncated(in.LDGW));
    SetFloat(table, "LDGWArm", balance.LDWCGValue());
    SetInteger(table, "MaxZFW", a.GetMaxZFW());
    SetInteger(table, "MaxFW", a.GetMaxFuel());
    SetInteger(table, "MaxTOW", a.GetMaxTOW());
    SetInteger(table, "MaxLDGW", a.GetMaxLDGW());
    // Each margin is the limit less the actual weight, so a negative one means overweight: a limit
    // of 2550 with 2600 loaded gives -50.
    const int diffZFW = Truncated(a.GetMaxZFW() - in.ZFW);
    const int diffTOW = Truncated(a.GetMaxTOW() - in.TOW);
    const int diffLDGW = Truncated(a.GetMaxLDGW() - in.LDGW);
    SetInteger(table, "DiffZFW", diffZFW);
    SetInteger(table, "DiffFW", Truncated(a.GetMaxFuel() - in.Fuel));
    SetInteger(table, "DiffTOW", diffTOW);
    SetInteger(table, "DiffLDGW", diffLDGW);
    // LimitingWeight gets the same whole numbers that went into the Diff columns, so UL and
    // LimitedBy agree with what the table shows.
    const TLimitingWeight limit = LimitingWeight(diffZFW, diffTOW, diffLDGW);
    SetInteger(table, "UL", Truncated(limit.Margin));
    SetText(table, "LimitedBy", limit.LimitedBy);
    // An aircraft without stations leaves the three station columns unset.
    if (a.NrStations >= 1) {
        std::string names, weights, arms;
        // The load list may have more rows than an aircraft can have stations; the smaller count
        // keeps the index within MaxStations.
        const int rows = std::min(balance.LoadListRowCount(), TAircraft::MaxStations);
        for (int i = 0; i < rows; ++i) {
            const TSections& station = a.Stations[static_cast<std::size_t>(i)];
            // The separator goes before each entry but the first, so no text ends in a line break.
            // The three texts grow in step: line n of the names, weights and arms belongs to the
            // same station.
            const char* separator = i == 0 ? "" : "\n";
            names += separator + station.Name;
            weights += separator + vcl::FloatToStr(station.Weight);
            arms += separator + vcl::FloatToStr(station.Arm);
        }
        SetText(table, "Stations", names);
        SetText(table, "StationsWeight", weights);
        SetText(table, "StationsArm", arms);
    }
    CloseWritten(table);
}

void WriteMiscellaneousTable(IMainWindow& window) {
    TAircraft& a = forms_detail::RequireAircraft(window);
    TACRTable& table = window.Table("Miscellaneous");
    // The wind direction is read first: a text that is no number ends the command before
    // the table is emptied.
    const std::string wdText = vcl::Trim(window.FieldText("WD"));
    // A blank direction becomes "000" and 45 becomes "045". The conversion also runs when UseWind
    // is set and the result goes unused, so a bad direction stops the command in that case too.
    const std::string wd = wdText.empty() ? "000" : Printf("%03d", vcl::StrToInt(wdText));

    OpenEmptied(table);
    table.Append();
    if (a.MoreFuelAccepted) SetText(table, "Overfuel", "Warning! This is an impossible flight.");
    SetText(table, "AircraftName", a.GetName());
    SetText(table, "AircraftMake", a.GetMake());
    SetText(table, "AircraftModel", a.GetModel());
    SetText(table, "AircraftRemark", a.GetRemark());
    SetText(table, "FlightplanName", window.FieldText("PlanName"));
    SetText(table, "Departure", window.FieldText("From"));
    SetText(table, "Destination", window.FieldText("To"));
    SetText(table, "FL", window.FieldText("FL"));
    // With UseWind the two columns carry the halves of a phrase, "Multiple" and "Winds" or "Winds"
    // and "Aloft", in place of a direction and a speed.
    if (window.Flag("UseWind")) {
        const bool multiple = window.FieldText("UseWindText") == "Use Multiple Winds";
        SetText(table, "WD", multiple ? "Multiple" : "Winds");
        SetText(table, "WV", multiple ? "Winds" : "Aloft");
    } else {
        SetText(table, "WD", wd);
        SetText(table, "WV", window.FieldText("WV"));
    }
    CloseWritten(table);
}

// Unlike the Weights table, which packs the stations into multi-line texts, these tables get one
// record per station and one per envelope point, in the order of the aircraft's arrays.
void WriteSelAcftTables(IMainWindow& window, const IBalanceFigures& balance) {
    TAircraft& a = forms_detail::RequireAircraft(window);
    TACRTable& stations = window.Table("SelAcftStations");
    // Emptying comes before the station check, so an aircraft without stations does not keep the
    // rows of the one written before it.
    OpenEmptied(stations);
    if (a.NrStations >= 1) {
        const int rows = std::min(balance.LoadListRowCount(), TAircraft::MaxStations);
        for (int i = 0; i < rows; ++i) {
            const TSections& station = a.Stations[static_cast<std::size_t>(i)];
            stations.Append();
            SetText(stations, "Station", station.Name);
            SetFloat(stations, "Arm", station.Arm);
            SetFloat(stations, "Weight", station.Weight);
            stations.Post();
        }
    }
    stations.Close();

    TACRTable& envelope = window.Table("SelAcftEnvelope");
    OpenEmptied(envelope);
    // As with the stations, the displayed count is capped by the size the aircraft allows before
    // it is used as an index.
    const int points = std::min(balance.EnvelopePointCount(), TAircraft::MaxEnvelopePoints);
    for (int i = 0; i < points; ++i) {
        const TEnvelopePoint& point = a.Envelope[static_cast<std::size_t>(i)];
        envelope.Append();
        SetFloat(envelope, "Arm", point.Arm);
        SetFloat(envelope, "Weight", point.Weight);
        envelope.Post();
    }
    envelope.Close();
}

// Turns the route list into one line that starts and ends with the marker. For "abc,def" and the
// marker DCT, dctBetweenPoints gives "DCT ABC DCT DEF DCT"; without it the result is "DCT ABC DEF
// DCT".
std::string AtsRoute(const std::string& routeText, bool dctBetweenPoints, bool arrowMarker) {
    vcl::TStringList items;
    items.SetCommaText(os::UpperCase(routeText));
    const std::string marker = arrowMarker ? "-D->" : "DCT";
    std::string route;
    if (dctBetweenPoints) {
        // Each item brings its own leading marker, and the return adds the closing one; a route
        // without items is just the marker.
        for (int i = 0; i < items.Count(); ++i) route += marker + " " + AtsRouteItem(items.Get(i)) + " ";
        return route + marker;
    }
    route = marker + " ";
    for (int i = 0; i < items.Count(); ++i) route += AtsRouteItem(items.Get(i)) + " ";
    return route + marker;
}

void WriteAtsTable(IMainWindow& window) {
    TAircraft& a = forms_detail::RequireAircraft(window);
    const TRouteState& state = window.CurrentRouteState();
    // A level that is no number ends the command before the table is touched.
    const std::string level = Printf("F%03d", vcl::StrToInt(vcl::Trim(window.FieldText("FL"))));

    int cruiseTas = 0;
    const int lastRow = forms_detail::LastRowIndex(state, state.LastTripRow);
    // The loop stops one short of lastRow because it reads row i + 1. The speed comes from the row
    // after "ToC", the first one past the climb; with several such rows the last wins, and with
    // none the speed stays 0 and is written as "N0000".
    for (int i = 0; i < lastRow; ++i)
        if (state.NavLogRows[static_cast<std::size_t>(i)].Code == "ToC")
            cruiseTas = Truncated(state.NavLogRows[static_cast<std::size_t>(i + 1)].TAS);

    const double onBoard = NumberOrZero(window.FieldText("Fuel"));
    // Planned time plus the time the fuel beyond the plan lasts at the holding rate. With 2 h 30
    // min, 60 on board, 40 planned and a rate of 10 per hour, this is 2.5 + 2 = 4.5 hours. A rate
    // of zero adds nothing, which avoids the division.
    const double endurance = a.TotalHours + a.TotalMinutes / 60.0 +
                             (a.GetHold() > 0 ? (onBoard - a.TotalFuel) / a.GetHold() : 0.0);

    // This table is neither opened nor moved here: the identity columns come from whatever record
    // it stands on, so the caller must have placed it on the selected aircraft.
    TACRTable& aircraftTable = window.Table("Aircraft");
    TACRTable& table = window.Table("AtsTable");

    // What the user typed into the ATS forms survives the new record.
    std::map<std::string, vcl::Variant> kept;
    table.Close();
    table.Open();
    table.First();
    // This has to happen before OpenEmptied, which removes the old record. An empty table leaves
    // the map empty, and nothing is restored later.
    if (!table.IsEmpty())
        for (const char* column : kFormOnlyColumns) kept[column] = table.FieldByName(column)->Value();
    table.Close();

    OpenEmptied(table);
    table.Insert();
    SetText(table, "AircraftID", aircraftTable.FieldByName("ID")->AsString());
    SetText(table, "TypeOfAircraft", aircraftTable.FieldByName("ICAO_Type")->AsString());
    SetText(table, "WakeTurbulenceCat", aircraftTable.FieldByName("WT_Cat")->AsString());
    SetText(table, "Equipment", aircraftTable.FieldByName("Equipment")->AsString());
    SetText(table, "AircraftColorAndMarkings", aircraftTable.FieldByName("Color")->AsString());
    SetText(table, "DepartureAerodrome", window.FieldText("From"));
    SetText(table, "Route", AtsRoute(window.FieldText("Route"), window.SettingChecked("DCT"), window.SettingChecked("DCT1")));
    SetText(table, "DestinationAerodrome", window.FieldText("To"));
    SetText(table, "TotalEETHr", Printf("%02d", a.TripHours));
    SetText(table, "TotalEETMin", Printf("%02d", a.TripMinutes));
    SetText(table, "Alt1Aerodrome", window.FieldText("Alt1"));
    SetText(table, "Alt2Aerodrome", window.FieldText("Alt2"));
    SetText(table, "CruisingSpeed", Printf("N%04d", cruiseTas));
    SetText(table, "Level", level);
    // Hours that are infinite, not a number or a million and more would not convert sensibly to an
    // int, so both columns then show "00".
    const bool finite = std::isfinite(endurance) && std::fabs(endurance) < 1e6;
    SetText(table, "EnduranceHr", Printf("%02d", finite ? HoursOf(endurance) : 0));
    SetText(table, "EnduranceMin", Printf("%02d", finite ? MinutesOf(endurance) : 0));
    // The check boxes start from these defaults with each new record, as they are not among the
    // kept columns. Remarks is set again from the remarks text when the form saves the row.
    for (const char* column : {"EmergencyRadio", "EmergencyRadioELBA"}) SetBoolean(table, column, true);
    for (const char* column :
         {"EmergencyRadioUHF", "EmergencyRadioVHF", "SurvivalEquipment", "SurvivalEquipmentPolar",
          "SurvivalEquipmentDesert", "SurvivalEquipmentMaritime", "SurvivalEquipmentJungle",
          "SurvivalEquipmentMountain", "Jackets", "JacketsLight", "JacketsFloures", "JacketsUHF", "JacketsVHF",
          "Dinghies", "DinghiesCover", "Remarks"})
        SetBoolean(table, column, false);
    // The restore runs last, so a column listed in kFormOnlyColumns would overwrite a value set
    // above; the two sets must stay apart. Nulls are skipped and leave the column as the new
    // record has it.
    for (const auto& [column, value] : kept)
        if (!value.IsNull()) table.FieldByName(column)->SetValue(value);
    CloseWritten(table);
}
