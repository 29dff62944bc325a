// The writers of the result tables: after every calculation they copy the navigation log,
// the fuel plan, the weights, the alternates, the ATS record and the wind components into
// the user database, where every report template reads them. Each takes what it needs from
// the main window (route state, aircraft, fields, settings, the data module's tables).
//
// Every writer empties its table before it writes (the write protocol of ResultTables.h),
// so nothing of an earlier calculation stays in a table whose writer ran. An engine error
// while writing passes on to the caller; a writer never stops at a figure that does not
// compute (a zero flow, density, climb time or speed gives 0:00 and 0 in its place).
#pragma once

#include <string>
#include <utility>

class IBalanceFigures;
class IMainWindow;

// The Morse text of a navigation aid's identifier: per character, upper-cased, its
// International Morse code (dot the byte 0xB7, dash "-") and a blank; "ERR " for a
// character that has none. The empty identifier gives the empty text.
std::string IdentToMorse(const std::string& ident);

// `FlightPlan`: one record per navigation-log row from the departure to the last trip row,
// formatted for the log, with the Morse of every VOR and NDB, the remaining time and the
// minimum fuel at each point, and the position in decimal degrees.
void WriteFlightPlanTable(IMainWindow& window);

// `XtraAlt`: one record with a separate flight from the destination to each extra
// alternate, at the aircraft's maximum level, without load or fuel, with the default
// approach time. It borrows the window's log rows and inputs; afterwards the inputs' fuel,
// load and approach time are back, the levels are the last extra alternate's. A failing
// extra alternate costs a message box ("Ooops!") and leaves its columns empty.
void WriteXtraAltTable(IMainWindow& window);

// `Fuel`: the fuel plan in the display unit; then completes `XtraAlt` with the minimum fuel
// (`MinReq`n) and time (`End`n) of a diversion to each extra alternate.
void WriteFuelTable(IMainWindow& window);

// `MainAlt`: the two alternates of the log in one record, none without alternates.
void WriteMainAltTable(IMainWindow& window);

// `Weights`: the weight summary with the centres of gravity the balance form shows, the
// margins to the limits, which limit bounds the useful load, and the loading stations.
void WriteWeightsTable(IMainWindow& window, const IBalanceFigures& balance);

// `Miscellaneous`: aircraft identity, plan name, departure, destination, level and wind mode.
void WriteMiscellaneousTable(IMainWindow& window);

// `SelAircraftStations` and `SelAircraftEnvelope`: the loaded stations and the envelope of
// the selected aircraft; both stay flagged exclusive afterwards, as the templates expect.
void WriteSelAcftTables(IMainWindow& window, const IBalanceFigures& balance);

// `Ats`: the ATS flight-plan record. What the user typed in the ATS forms (the form-only
// columns) is carried into the new record. A level that is no number raises the class
// library's conversion error before the table is touched.
void WriteAtsTable(IMainWindow& window);
// The route in ATS form: the memo's items (comma text, upper-cased), each reduced to the
// part after "#" (else after "-") and before "+", between direct-routing markers: "DCT", or
// "-D->" with `arrowMarker`; with `dctBetweenPoints` a marker before every item.
std::string AtsRoute(const std::string& routeText, bool dctBetweenPoints, bool arrowMarker);

// `WindCorr`: trip time and fuel for nine uniform wind components from the settings' wind
// steps ("Wind1" .. "Wind3"); `WC0` and `WC8` only where the table has them.
void WriteWindCorrTable(IMainWindow& window);
// The trip time (decimal hours) and fuel (aircraft's unit) with a uniform wind component
// `x` (knots, tailwind positive) recomputed from the no-wind log; 0 and 0 where the table
// does not apply (any wind in the plan) or the figure does not compute.
std::pair<double, double> WindAdjustedTotals(IMainWindow& window, double x);

// `FlightPlan`'s `MOCA` (from the airway segments, `AirwayTable`) and `MORA` (from the
// one-degree grid, `Gridmora`), edited in place; a table without the column skips its pass.
void CalculateMOCA(IMainWindow& window);
void CalculateMORA(IMainWindow& window);
