// The aircraft model: the one aircraft of the planner with its identity, weights, fuel data
// and units, loading stations, balance envelope and performance table, and the object on
// which the navigation-log computation runs and leaves its fuel plan, time plan and last
// message.
//
// Invariants: `FuelInKg` and `WeightInKg` always follow the unit texts (they change only
// through `SetFuelUnit` and `SetWeightUnit`); every loop over performance rows stays inside
// the 60-row table, whatever `MaxFL` holds; the class holds no owning pointer, so copies and
// assignments are plain value copies (an import reads into a copy and assigns it on success).
// A failed check or calculation returns false and leaves its text in `Message`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Fpldata.h"
#include "Navpoint.h"
#include "PlannerServices.h"

namespace vcl {
class TDataSet;
}

// One loading station of the aircraft.
struct TSections {
    double Arm = 0;
    double MaxWeight = 0;
    double Weight = 0;  // the load the weight-and-balance form puts on the station
    std::string Name = std::string(25, 'x');
};

// One point of the balance envelope.
struct TEnvelopePoint {
    double Weight = 0;
    double Arm = 0;
};

// One row of the performance table: ten values as the user enters them (speeds kt, fuel
// flows in fuel unit per hour, rates ft/min), then six values per 1000 ft derived by
// `TAircraft::PrepareClimbDescentTables`, kept in single precision.
struct TPerfRow {
    static constexpr int ValueCount = 10;

    int CTAS = 0, CFF = 0, CRATE = 0, TAS = 0, FF = 0, DTAS = 0, DFF = 0, DRATE = 0, ATAS = 0, AFF = 0;
    float ClimbMinutes = 0, ClimbDistance = 0, ClimbFuel = 0;
    float DescentMinutes = 0, DescentDistance = 0, DescentFuel = 0;

    // The ten entered values by position 0..9 in the order above (CTAS first, AFF last);
    // the index must lie in 0..9.
    int& Value(int index);
    int Value(int index) const;
};

// Phase of flight of one leg.
enum class LegPhase { Climb = 0, Cruise = 1, Descent = 2, Approach = 3 };

// Flight segment: selects the cruise level and, without a performance table, the fixed
// performance row (0 "Dst", 1 "A#1", 2 "A#2").
enum class FlightSegment { Trip = 0, Alternate1 = 1, Alternate2 = 2 };

class TAircraft {
public:
    static constexpr int MaxStations = 25;
    static constexpr int MaxEnvelopePoints = 25;
    static constexpr int PerfRowCount = 60;
    static constexpr int HighestMaxFL = 590;  // FL of the last row of the table

    // An aircraft with the placeholder texts and zero values of a new record.
    TAircraft();

    const std::string& GetName() const { return Name; }
    void SetName(const std::string& value) { Name = value; }
    const std::string& GetMake() const { return Make; }
    void SetMake(const std::string& value) { Make = value; }
    const std::string& GetModel() const { return Model; }
    void SetModel(const std::string& value) { Model = value; }
    const std::string& GetRemark() const { return Remark; }
    void SetRemark(const std::string& value) { Remark = value; }
    const std::string& GetFuelType() const { return FuelType; }
    void SetFuelType(const std::string& value) { FuelType = value; }
    const std::string& GetFuelUnit() const { return FuelUnit; }
    // Also sets `FuelInKg` to (value == "Kg").
    void SetFuelUnit(const std::string& value);
    const std::string& GetWeightUnit() const { return WeightUnit; }
    // Also sets `WeightInKg` to (value == "Kg").
    void SetWeightUnit(const std::string& value);
    bool GetFuelInKg() const { return FuelInKg; }
    bool GetWeightInKg() const { return WeightInKg; }

    int GetXDRate() const { return XDRate; }
    void SetXDRate(int value) { XDRate = value; }
    int GetTOFuel() const { return TOFuel; }
    void SetTOFuel(int value) { TOFuel = value; }
    int GetMaxFL() const { return MaxFL; }
    void SetMaxFL(int value) { MaxFL = value; }
    int GetHold() const { return Hold; }
    void SetHold(int value) { Hold = value; }
    int GetBOW() const { return BOW; }
    void SetBOW(int value) { BOW = value; }
    int GetMaxTOW() const { return MaxTOW; }
    void SetMaxTOW(int value) { MaxTOW = value; }
    int GetMaxLDGW() const { return MaxLDGW; }
    void SetMaxLDGW(int value) { MaxLDGW = value; }
    int GetMaxZFW() const { return MaxZFW; }
    void SetMaxZFW(int value) { MaxZFW = value; }
    int GetMaxFuel() const { return MaxFuel; }
    void SetMaxFuel(int value) { MaxFuel = value; }

    // Checks weights, holding fuel flow and every performance value in use before a
    // calculation; the first failing check sets `Message` and returns false.
    bool Validate();

    // Fills the six derived per-1000-ft values of every row in use from the entered values.
    // Run after a successful `Validate` (it divides by the rates that `Validate` checks).
    void PrepareClimbDescentTables();

    // A fuel amount in the aircraft's fuel unit, expressed in its weight unit, rounded to a
    // whole number (halves up); a negative amount gives 0.
    unsigned int ToWeightUnit(double fuel) const;

    // Sets `CurrentTAS`, `CurrentFF` and `CurrentRate` for one phase of flight between two
    // levels (hundreds of feet) of a segment. False, with `Message`, when a descent must use
    // `XDRate` and it is 0 or less.
    bool CalcClimbDescent(int fromLevel, int toLevel, LegPhase phase, FlightSegment segment);

    // Computes the navigation-log row of the leg from `from` to `to` (for a descent, `from`
    // is the later point in flight order and `startAltitude` the altitude there, in feet).
    // Returns the phase of the next leg: cruise when the climb or descent reached the
    // cruise level inside the leg, else `phase`. Returns nothing, with `Message` set, when
    // the leg cannot be flown (no ground speed, a bad winds-aloft cell, no descent rate).
    std::optional<LegPhase> CalculateLeg(const Navpoint& from, const Navpoint& to, TFlightPlanData& row,
                                         const TFlightInput& inputs, LegPhase phase, FlightSegment segment,
                                         int startAltitude);

    // Computes the navigation log over the route and the two alternates into `rows` (grown
    // when the backward descent needs more rows), adjusting levels in `inputs` when `AutoFL`
    // allows it, then the fuel and time plan and the fuel and weight checks. `points` holds
    // the departure, the route points, destination, alternate 1 and alternate 2 at the
    // layout's indexes; `lastRoutePoint` is the index of the last route point minus 1.
    // `rowCount` is 0 until the log is complete, then its last row + 1 (also when a fuel or
    // weight check fails afterwards). False with `Message` on failure; the rows are left as
    // far as they were computed.
    bool CalculateFlightPlan(TNavLogLayout& layout, TFlightInput& inputs, std::vector<TFlightPlanData>& rows,
                             int& rowCount, const std::vector<Navpoint>& points, int lastRoutePoint);

    // The fuel and time plan from the computed trip and alternate figures.
    void CalculateTotals(double routeReservePercent, double holdTime);

    // The last check of a calculation: a resolved route and a loaded aircraft (from the
    // layout's flags), then the fuel against `TotalFuel` and the weights that
    // `CheckFuelCapacity` set in `inputs` against the limits. False with `Message` when one fails.
    bool CheckWeights(const TNavLogLayout& layout, const TFlightInput& inputs);

    // True when the two points have equal latitude and longitude; then `Message` names them.
    bool CheckEqualCoordinates(const Navpoint& a, const Navpoint& b);
    void SetTooHighFLMessage(const std::string& code);
    void SetTooLowFLMessage(const std::string& code);

    // Writes this aircraft to an ".acft" exchange file; false (with Message set) when it cannot.
    bool ExportToFile(const std::string& path);
    // Reads an ".acft" file into this aircraft; on any failure returns false, sets Message and leaves the aircraft unchanged.
    bool ImportFromFile(const std::string& path);

    // Writes the aircraft under `name` into the user database's tables: one `Aircrafts` row,
    // then its envelope points, stations and (with a performance table) one `Acftdata` row
    // per 10 FL up to `MaxFL`. When a row of that name exists, the table's post-error handler
    // asks whether to overwrite; when it sets `overwriteDeclined` (or aborts the post) the
    // new row is cancelled and nothing else is written. False with `Message` for a name the
    // dependent tables cannot hold (more than 11 characters); false with an empty `Message`
    // after a declined overwrite. Engine errors pass on.
    bool SaveToDatabase(const std::string& name, vcl::TDataSet& aircrafts, vcl::TDataSet& acftdata,
                        vcl::TDataSet& aircraftEnvelope, vcl::TDataSet& aircraftStations,
                        const bool& overwriteDeclined);
    // Reads the aircraft of the current `Aircrafts` row, and the rows of the three dependent
    // tables whose "Name" is `shownName` (the name the main window shows; filters are
    // switched off again afterwards). Counts follow the rows that exist, at most 25 envelope
    // points and stations and 60 performance rows. Returns `Validate`'s result; on success
    // `Message` is emptied and the climb and descent tables are prepared.
    bool LoadFromDatabase(const std::string& shownName, vcl::TDataSet& aircrafts, vcl::TDataSet& acftdata,
                          vcl::TDataSet& aircraftEnvelope, vcl::TDataSet& aircraftStations);

    // The last performance row in use: min(MaxFL / 10, 59) (at least 0) with a table, else 2.
    int LastPerfRow() const;

    // The take-off weight and the running weight the Calculate command sets before it
    // computes (weight unit); held for the windows, the computation reads neither.
    int GetTakeoffWeight() const { return TakeoffWeight; }
    void SetTakeoffWeight(int value) { TakeoffWeight = value; }
    int GetCurrentWeight() const { return CurrentWeight; }
    void SetCurrentWeight(int value) { CurrentWeight = value; }

private:
    std::string Name, Make, Model, Remark, FuelUnit, FuelType, WeightUnit;
    int TakeoffWeight = 0, CurrentWeight = 0;
    int XDRate = 0, TOFuel = 0, MaxFL = 0, Hold = 0, BOW = 0, MaxTOW = 0, MaxLDGW = 0, MaxZFW = 0, MaxFuel = 0;
    bool FuelInKg = false;
    bool WeightInKg = false;

public:
    std::string ArmUnit;
    int MinRRFuel = 0;

    double BasicCG = 0;
    double FuelArm = 0;
    int NrStations = 0;
    int NrEnvelopePoints = 0;
    std::string WBRemark, ID, ICAO_Type, WT_Cat, Equipment, Color;
    std::array<TEnvelopePoint, MaxEnvelopePoints> Envelope{};
    std::array<TSections, MaxStations> Stations{};

    bool PerfTable = false;  // one row per 10 FL instead of the three fixed rows
    std::array<TPerfRow, PerfRowCount> PerfRows{};

    // Calculation state.
    int CurrentTAS = 0, CurrentFF = 0, CurrentRate = 0;
    std::uint8_t AutoFL = 0;
    std::uint8_t RRonTripOnly = 0;
    std::uint8_t UseXDrate = 0;
    std::uint8_t MoreFuelAccepted = 0;
    double HoldFuel = 0, Alt1Fuel = 0, Alt2Fuel = 0, ReserveFuel = 0, TripFuel = 0, RouteReserveFuel = 0,
           TotalFuel = 0;
    int AltHoldHours = 0, AltHoldMinutes = 0, TripHours = 0, TripMinutes = 0, TotalHours = 0, TotalMinutes = 0;
    int Alt1Hours = 0, Alt1Minutes = 0, Alt2Hours = 0, Alt2Minutes = 0, HoldHours = 0, HoldMinutes = 0;
    int EndHours = 0, EndMinutes = 0;
    std::string Message;

    // Services of the windows, not owned: the winds-aloft grid read in the winds-aloft mode
    // (none reads as an empty grid) and the user's answers to questions (none answers with
    // each question's default).
    const WindsAloftSource* WindsAloft = nullptr;
    UserDialog* Dialogs = nullptr;
};

// A performance value at `level` between rows `lowerRow` and `upperRow` (row i is FL i x 10),
// rounded to a whole number; equal rows give the lower value cut toward zero.
int InterpolatePerfValue(int level, int lowerRow, int upperRow, double lowerValue, double upperValue);

// Converts a fuel amount between "Kg", "Lbs", "Liter", "US Gallon" and "Imp Gallon" with
// the density of `fuelType` ("Jet-A1", else avgas) from the settings. A volume converts
// only into "Kg" or "Lbs"; an unknown pair gives the amount in kg.
double ConvertFuel(const std::string& fuelType, const std::string& fromUnit, const std::string& toUnit,
                   double amount, const TPlannerSettings& settings);

// Sets `Fuel` (when not given) and the most `Load` the limits allow (when not given), the
// weights of `inputs`, and asks the user whether to go on when the tanks cannot take the
// fuel. False with the aircraft's `Message` when it fails.
bool CheckFuelCapacity(TAircraft& aircraft, TFlightInput& inputs);
