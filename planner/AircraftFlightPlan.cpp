// The flight-plan calculation: the navigation log over the route and the two alternates
// with climb, cruise, descent and approach, the automatic choice of flight and approach
// levels, the fuel and time plan, and the fuel and weight checks.
//
// The calculation runs in passes. A pass starts from the departure with fresh rows; when it
// adjusts a level (only `TFlightInput` carries adjustments from one pass to the next) the
// next pass starts over. Every set of levels tried is remembered, so that two adjustments
// that undo each other end in a failure instead of running for ever.
#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>

#include "Aircraft.h"
#include "CText.h"
#include "NavMath.h"

namespace {

// Adjusting levels this many times without finishing means the adjustments cannot settle.
constexpr int MaxRestarts = 2000;

double RoundHalfUp(double x) { return std::trunc(x + 0.5); }

double ToCompass(double angle) {
    while (angle <= 0) angle += 360;
    while (angle > 360) angle -= 360;
    return angle;
}

bool SamePosition(const Navpoint& a, const Navpoint& b) {
    return a.GetLatitude() == b.GetLatitude() && a.GetLongitude() == b.GetLongitude();
}

// The approach height above the point's elevation in hundreds of feet, rounded up.
int MinApp(const TFlightInput& in, const Navpoint& p) {
    return static_cast<int>(std::trunc((std::trunc(in.AppHeight) + p.GetElevation()) * 0.01 + 0.999));
}

void SetPosition(TFlightPlanData& row, Navpoint point, std::uint8_t format) {
    point.SetCoordinateFormat(format);
    row.LatitudeText = point.GetLatitudeText();
    row.LongitudeText = point.GetLongitudeText();
}

// Moves the labels of a row (and its altitude and elevation) onto another row.
void MoveLabels(const TFlightPlanData& from, TFlightPlanData& to) {
    to.Airway = from.Airway;
    to.Type = from.Type;
    to.Country = from.Country;
    to.Code = from.Code;
    to.Name = from.Name;
    to.Alt = from.Alt;
    to.Elevation = from.Elevation;
    to.LatitudeText = from.LatitudeText;
    to.LongitudeText = from.LongitudeText;
}

const char* const kConflictTexts[3] = {
    " There is an altitude conflict for the destination caused by the aircrafts poor performance and the "
    "minimum approach altitude. The aircraft can not reach requested flight level before the approach must "
    "be initiated. There is three ways to come around this problem. The best way is to fly via some navpoint "
    "like a VOR or NDB to make the flight a little longer. The second way is to select Properties and "
    "decrease the Approach Height and calculate again. The third way is to increase the aircrafts climb rate "
    "for the first alternate.",
    "There is an altitude conflict for the first alternate caused by the aircrafts poor performance and the "
    "minimum approach altitude. The aircraft can not reach requested flight level before the approach must "
    "be initiated. There is two ways to come around this problem. The simplest way is to go to Properties "
    "decrease the Approach Height and calculate again. The other way is to increase the aircrafts climb rate "
    "for the first alternate.",
    "There is an altitude conflict for the second alternate caused by the aircrafts poor performance and the "
    "minimum approach altitude. The aircraft can not reach requested flight level before the approach must "
    "be initiated. There is two ways to come around this problem. The simplest way is to go to Properties "
    "decrease the Approach Height and calculate again. The other way is to increase the aircrafts climb rate "
    "for the second alternate.",
};

enum class PassResult { Done, Restart, Failed };

// One pass of the calculation over the route and its alternates.
class FlightPlanPass {
public:
    FlightPlanPass(TAircraft& aircraft, TNavLogLayout& layout, TFlightInput& in,
                   std::vector<TFlightPlanData>& rows, int& rowCount, const std::vector<Navpoint>& points,
                   int lastRoutePoint)
        : a_(aircraft), layout_(layout), in_(in), rows_(rows), rowCount_(rowCount), points_(points),
          k_(lastRoutePoint) {}

    PassResult Run();

    // The failure to report when the adjustment this pass made leads back to levels tried
    // before.
    const std::string& RestartMessage() const { return restartMessage_; }

private:
    struct Segment {
        FlightSegment kind;
        int start;  // point index of the segment's start
        int end;    // point index of its end point
        double* fl;
        double* appFL;
        double* appTime;
    };

    bool ValidLayout() const;
    PassResult Failed(const std::string& message) {
        a_.Message = message;
        return PassResult::Failed;
    }
    PassResult Restart(const std::string& messageOnRepeat) {
        restartMessage_ = messageOnRepeat;
        return PassResult::Restart;
    }
    std::string TooLowFL(const Navpoint& p) const { return CFormat("Too low FL to %s!", p.GetCode().c_str()); }
    std::string TooLowApproach(const Navpoint& p) const {
        return CFormat("To low approach altitude at %s!", p.GetCode().c_str());
    }
    std::string TooHighApproach(const Navpoint& p) const {
        return CFormat("To high approach altitude at %s!", p.GetCode().c_str());
    }
    // A lowered approach level after it came out above the cruise level.
    double LoweredApproachLevel(double appFL) const {
        return appFL > a_.GetMaxFL() ? a_.GetMaxFL() : appFL - 1;
    }

    PassResult ForwardLegs(const Segment& s, int& r, LegPhase& phase);
    PassResult CheckLevelsBeforeLeg(int i);
    PassResult ArriveAtSegmentEnd(const Segment& s, int& r);
    PassResult StartAlternate(const Segment& s, const Navpoint& previousEnd);
    void FinalPass(int lastRow);
    // The route point of a segment's start or end row (departure, destination, alternates).
    const Navpoint& SegmentPoint(int row) const;
    PassResult CheckSegments();
    PassResult Finish(int lastRow);

    TAircraft& a_;
    TNavLogLayout& layout_;
    TFlightInput& in_;
    std::vector<TFlightPlanData>& rows_;
    int& rowCount_;
    const std::vector<Navpoint>& points_;
    int k_;
    std::string restartMessage_;
};

bool FlightPlanPass::ValidLayout() const {
    const int size = static_cast<int>(points_.size());
    const int dest = layout_.DestinationIndex;
    if (layout_.DepartureIndex < 0 || layout_.DepartureIndex >= dest || dest != k_ + 2 || dest >= size)
        return false;
    if (layout_.Alternate1Given && (layout_.Alternate1Index != dest + 1 || layout_.Alternate1Index >= size))
        return false;
    if (layout_.Alternate1Given && layout_.Alternate2Given &&
        (layout_.Alternate2Index != layout_.Alternate1Index + 1 || layout_.Alternate2Index >= size))
        return false;
    return true;
}

PassResult FlightPlanPass::Run() {
    // A. Fresh state: only the inputs carry what earlier passes adjusted.
    for (TFlightPlanData& row : rows_) row.Clear();
    layout_.LastTripRow = layout_.LastAlt1Row = layout_.LastAlt2Row = 0;
    layout_.CleanedUp = 0;
    rowCount_ = 0;
    a_.Alt1Fuel = a_.Alt2Fuel = 0;
    a_.Alt1Hours = a_.Alt1Minutes = a_.Alt2Hours = a_.Alt2Minutes = 0;
    a_.EndHours = a_.EndMinutes = 0;

    // Row 0 comes from the departure even when nothing else can be computed: the window
    // shows it whatever the outcome. Without a departure point there is nothing to show.
    const bool hasDeparture = layout_.DepartureIndex >= 0 && layout_.DepartureIndex < static_cast<int>(points_.size());
    if (hasDeparture) {
        if (rows_.size() < 2) rows_.resize(2);
        const Navpoint& departure = points_[layout_.DepartureIndex];
        TFlightPlanData& first = rows_[0];
        first.Code = departure.GetCode();
        first.Airway = departure.GetAirway();
        first.Country = departure.GetCountry();
        first.Name = departure.GetName();
        first.Type = departure.GetType();
        first.LatitudeText = departure.GetLatitudeText();
        first.LongitudeText = departure.GetLongitudeText();
        first.Var = departure.GetVariation();
        first.Elevation = departure.GetElevation();
        first.Alt = rows_[1].Alt = departure.GetElevation();
    }

    if (!layout_.RouteResolved || !layout_.AircraftLoaded)
        return a_.CheckWeights(layout_, in_) ? PassResult::Done : PassResult::Failed;
    if (!hasDeparture || !ValidLayout()) return Failed("NoNavpoints!");

    // Room for the forward rows, the backward descent rows before they move into place and
    // the end rows of all three segments.
    const size_t needed = static_cast<size_t>(2 * (layout_.DestinationIndex - layout_.DepartureIndex) + 24);
    if (rows_.size() < needed) rows_.resize(needed);

    Segment segment{FlightSegment::Trip, layout_.DepartureIndex, layout_.DestinationIndex,
                    &in_.FL, &in_.AppFL, &in_.AppTime};
    int r = 0;
    for (;;) {
        LegPhase phase = LegPhase::Climb;
        if (PassResult result = ForwardLegs(segment, r, phase); result != PassResult::Done) return result;
        if (PassResult result = ArriveAtSegmentEnd(segment, r); result != PassResult::Done) return result;
        const Navpoint& reached = points_[segment.end];
        if (segment.kind == FlightSegment::Trip && layout_.Alternate1Given) {
            segment = {FlightSegment::Alternate1, layout_.DestinationIndex, layout_.Alternate1Index,
                       &in_.FL1, &in_.AppFL1, &in_.AppTime1};
        } else if (segment.kind == FlightSegment::Alternate1 && layout_.Alternate2Given) {
            segment = {FlightSegment::Alternate2, layout_.Alternate1Index, layout_.Alternate2Index,
                       &in_.FL2, &in_.AppFL2, &in_.AppTime2};
        } else {
            break;
        }
        if (PassResult result = StartAlternate(segment, reached); result != PassResult::Done) return result;
    }

    const int lastRow = layout_.LastAlt2Row > 0   ? layout_.LastAlt2Row
                        : layout_.LastAlt1Row > 0 ? layout_.LastAlt1Row
                                                  : layout_.LastTripRow;
    FinalPass(lastRow);
    if (PassResult result = CheckSegments(); result != PassResult::Done) return result;
    return Finish(lastRow);
}

// B.3 to B.6: the trip's levels against the aircraft and the airports, before every leg.
PassResult FlightPlanPass::CheckLevelsBeforeLeg(int i) {
    const int maxFL = a_.GetMaxFL();
    for (double* level : {&in_.FL, &in_.FL1, &in_.FL2}) {
        if (*level <= maxFL) continue;
        const std::string highest = CFormat("FL %i is the highest FL for this Aircraft!", maxFL);
        if (!a_.AutoFL) return Failed(highest);
        *level = maxFL;
        return Restart(highest);
    }
    const Navpoint& departure = points_[layout_.DepartureIndex];
    const Navpoint& destination = points_[layout_.DestinationIndex];
    const int minApp = MinApp(in_, destination);
    if (in_.AppFL > 0 && in_.AppFL < minApp) {
        if (!a_.AutoFL) return Failed(TooLowApproach(destination));
        in_.AppFL = minApp;
    }
    if (in_.FL * 100 < departure.GetElevation() || in_.FL < minApp) {
        const bool nextTwoTogether =
            i + 2 < static_cast<int>(points_.size()) && SamePosition(points_[i + 1], points_[i + 2]);
        if (!a_.AutoFL || nextTwoTogether) return Failed(TooLowFL(destination));
        in_.FL += 10;
        return Restart(TooLowFL(destination));
    }
    if (in_.FL < in_.AppFL) {
        if (!a_.AutoFL) return Failed(TooHighApproach(destination));
        in_.AppFL = LoweredApproachLevel(in_.AppFL);
        return Restart(TooHighApproach(destination));
    }
    return PassResult::Done;
}

// B: the legs from the segment's start to its end point, in flight order.
PassResult FlightPlanPass::ForwardLegs(const Segment& s, int& r, LegPhase& phase) {
    for (int i = s.start; i < s.end; ++i) {
        ++r;
        const Navpoint& from = points_[i];
        const Navpoint& to = points_[i + 1];
        if (a_.CheckEqualCoordinates(from, to)) return PassResult::Failed;
        rows_[r].Var = to.GetVariation();
        rows_[r].Airway = to.GetAirway();
        if (PassResult result = CheckLevelsBeforeLeg(i); result != PassResult::Done) return result;
        const auto next =
            a_.CalculateLeg(from, to, rows_[r], in_, phase, s.kind, static_cast<int>(std::trunc(rows_[r].Alt)));
        if (!next) return PassResult::Failed;
        if (phase == LegPhase::Climb && *next == LegPhase::Cruise) {
            // The rest of the leg after the top of climb, in cruise.
            ++r;
            TFlightPlanData& rest = rows_[r];
            rest.Alt = rows_[r - 1].Alt;
            rest.Var = to.GetVariation();
            if (!a_.CalculateLeg(from, to, rest, in_, LegPhase::Cruise, s.kind, static_cast<int>(std::trunc(rest.Alt))))
                return PassResult::Failed;
            rest.NMi -= rows_[r - 1].NMi;
            rest.LegTime = rest.NMi / rest.GS;
            rest.LegHours = HoursOf(rest.LegTime);
            rest.LegMinutes = MinutesOf(rest.LegTime);
            rest.FUi = rest.LegTime * rest.FF;
        }
        phase = *next;
        rows_[r + 1].Alt = rows_[r].Alt;
    }
    return PassResult::Done;
}

// C: the approach into the segment's end point, the descent computed backwards from it and
// moved into flight order, and the end row with the approach.
PassResult FlightPlanPass::ArriveAtSegmentEnd(const Segment& s, int& r) {
    const int a = r;
    rows_[a].Code = "App";
    rows_[a].Name = "Approach";
    if (s.kind == FlightSegment::Trip) {
        if (in_.AppFL == 0) in_.AppFL = MinApp(in_, points_[s.end]);
        if (in_.AppTime == 0) in_.AppTime = in_.DefaultAppTime;
    }
    rows_[a].Alt = rows_[a + 1].Alt = *s.appFL * 100;

    // Backward from the end point toward the segment's start, until the top of descent.
    for (int j = s.end; j > s.start; --j) {
        ++r;
        const Navpoint& later = points_[j];
        const Navpoint& earlier = points_[j - 1];
        if (a_.CheckEqualCoordinates(later, earlier)) return PassResult::Failed;
        rows_[r].Var = later.GetVariation();
        const auto next = a_.CalculateLeg(later, earlier, rows_[r], in_, LegPhase::Descent, s.kind,
                                          static_cast<int>(std::trunc(rows_[r].Alt)));
        if (!next) return PassResult::Failed;
        rows_[r + 1].Alt = rows_[r].Alt;
        // The row arrives at the earlier point once in flight order: its elevation goes with
        // that point's labels, as the top of descent's 0 goes with its own.
        if (*next != LegPhase::Cruise) {
            rows_[r].Elevation = earlier.GetElevation();
            continue;
        }
        // The cruise part of the leg before the top of descent, in flight order.
        ++r;
        TFlightPlanData& rest = rows_[r];
        if (!a_.CalculateLeg(earlier, later, rest, in_, LegPhase::Cruise, s.kind, static_cast<int>(std::trunc(rest.Alt))))
            return PassResult::Failed;
        rest.NMi -= rows_[r - 1].NMi;
        rest.LegTime = rest.NMi / rest.GS;
        rest.LegHours = HoursOf(rest.LegTime);
        rest.LegMinutes = MinutesOf(rest.LegTime);
        rest.FUi = rest.LegTime * rest.FF;
        rows_[r + 1].Alt = rest.Alt;
        break;
    }
    const int lastBackward = r;

    // Each backward row carries the labels of the earlier point of its leg: the labels move
    // one row toward the end, then the backward rows, now in flight order, replace the
    // forward cruise rows from the top of descent on.
    for (int k = lastBackward; k >= a; --k) MoveLabels(rows_[k], rows_[k + 1]);
    const int b = a + 1;
    for (int n = lastBackward - b; n >= 1; --n) rows_[b - n].CopyFrom(rows_[b + n]);

    const int e = b + 1;
    const Navpoint& endPoint = points_[s.end];
    TFlightPlanData& end = rows_[e];
    end.Clear();
    end.Code = endPoint.GetCode();
    end.Name = endPoint.GetName();
    end.LatitudeText = endPoint.GetLatitudeText();
    end.LongitudeText = endPoint.GetLongitudeText();
    end.Elevation = std::trunc(endPoint.GetElevation());
    end.Var = rows_[b].Var;
    end.WD = rows_[b].WD;
    end.WV = rows_[b].WV;
    end.Airway = rows_[b].Airway;
    end.Type = rows_[b].Type;
    end.Country = rows_[b].Country;
    rows_[b].Elevation = 0;

    // The approach itself, flown in the end row.
    end.LegTime = *s.appTime / 60;
    if (!a_.CalcClimbDescent(0, static_cast<int>(std::trunc((end.Elevation + 50) * 0.01)), LegPhase::Approach,
                             s.kind))
        return PassResult::Failed;
    end.NMi = end.LegTime * a_.CurrentTAS;
    end.FUi = end.LegTime * a_.CurrentFF;
    end.TAS = a_.CurrentTAS;
    end.FF = a_.CurrentFF;
    end.LegHours = HoursOf(end.LegTime);
    end.LegMinutes = MinutesOf(end.LegTime);
    end.Alt = end.Elevation;

    // The next segment's first row follows the end row directly.
    r = e;
    rows_[e + 1].Alt = end.Alt;
    if (s.kind == FlightSegment::Trip) layout_.LastTripRow = e;
    if (s.kind == FlightSegment::Alternate1) layout_.LastAlt1Row = e;
    if (s.kind == FlightSegment::Alternate2) layout_.LastAlt2Row = e;
    return PassResult::Done;
}

// D: the defaults and level checks of an alternate segment before its leg.
PassResult FlightPlanPass::StartAlternate(const Segment& s, const Navpoint& previousEnd) {
    const Navpoint& alternate = points_[s.end];
    const int minApp = MinApp(in_, alternate);
    if (*s.appFL == 0) *s.appFL = minApp;
    if (*s.appTime == 0) *s.appTime = in_.DefaultAppTime;
    if (*s.appFL > 0 && *s.appFL < minApp) {
        if (!a_.AutoFL) return Failed(TooLowApproach(alternate));
        *s.appFL = minApp;
    }
    if (*s.fl * 100 < previousEnd.GetElevation() || *s.fl * 100 < alternate.GetElevation() + in_.AppHeight) {
        if (!a_.AutoFL || SamePosition(previousEnd, alternate)) return Failed(TooLowFL(alternate));
        *s.fl += 10;
        return Restart(TooLowFL(alternate));
    }
    if (s.kind == FlightSegment::Alternate2 && in_.FL1 < in_.AppFL1) {
        const Navpoint& alternate1 = points_[layout_.Alternate1Index];
        if (!a_.AutoFL) return Failed(TooHighApproach(alternate1));
        in_.AppFL1 = LoweredApproachLevel(in_.AppFL1);
        return Restart(TooHighApproach(alternate1));
    }
    if (*s.fl < *s.appFL) {
        if (!a_.AutoFL) return Failed(TooHighApproach(alternate));
        *s.appFL = LoweredApproachLevel(*s.appFL);
        return Restart(TooHighApproach(alternate));
    }
    return PassResult::Done;
}

const Navpoint& FlightPlanPass::SegmentPoint(int row) const {
    if (row == layout_.LastAlt2Row && row > 0) return points_[layout_.Alternate2Index];
    if (row == layout_.LastAlt1Row && row > 0) return points_[layout_.Alternate1Index];
    if (row == layout_.LastTripRow && row > 0) return points_[layout_.DestinationIndex];
    return points_[layout_.DepartureIndex];
}

// E: one pass over the rows; each row is finished before the next, so a row sees its
// predecessor rounded and accumulated.
void FlightPlanPass::FinalPass(int lastRow) {
    const std::uint8_t format = points_[layout_.DepartureIndex].GetCoordinateFormat();
    const int firstAlt1Row = layout_.LastTripRow + 1;
    const int firstAlt2Row = layout_.LastAlt1Row + 1;
    for (int r = 1; r <= lastRow; ++r) {
        TFlightPlanData& row = rows_[r];
        const TFlightPlanData& previous = rows_[r - 1];
        const TFlightPlanData& next = rows_[r + 1];
        const bool firstOfSegment = r == 1 || (layout_.LastAlt1Row > 0 && r == firstAlt1Row) ||
                                    (layout_.LastAlt2Row > 0 && r == firstAlt2Row);
        if (firstOfSegment) row.FUi += a_.GetTOFuel();
        if (row.Code == "App") {
            row.FUi = row.FF * row.LegTime;
            row.Type = NoNavpointType;
        }
        const bool toc = row.Code == "ToC";
        const bool tod = row.Code == "ToD";
        if (toc || tod) {
            row.Var = std::trunc((previous.Var + next.Var) * 0.5);
            row.Type = NoNavpointType;
            row.Country.clear();
            row.Airway.clear();
            if (tod) row.FUi = row.FF * row.LegTime;
        }
        if (tod && previous.Code == "ToC") {
            row.NMi -= previous.NMi;
            row.LegTime = row.NMi / row.GS;
            row.LegHours = HoursOf(row.LegTime);
            row.LegMinutes = MinutesOf(row.LegTime);
            row.FUi = row.FF * row.LegTime;
        }
        // The App row lies over its segment's end point and the row before a segment's first
        // ToC over its start point: the positions come from those points themselves, so that
        // no coordinate text (decimal degrees do not read back) is parsed again.
        if (tod && next.Code == "App")
            SetPosition(row, Navpoint::MakeRelative(SegmentPoint(r + 2), ToCompass(next.TT - 180), next.NMi), format);
        if (toc && (r == 1 || r == firstAlt1Row || r == firstAlt2Row))
            SetPosition(row, Navpoint::MakeRelative(SegmentPoint(r - 1), row.TT, row.NMi), format);
        row.FuelSum = previous.FuelSum + row.FUi;
        row.DistanceSum = previous.DistanceSum + row.NMi;
        row.RoundValues();
        if (r == layout_.LastTripRow || r == layout_.LastAlt1Row || r == layout_.LastAlt2Row) row.TT = row.TH = 0;
        AccumulateDistance(previous, row);
        AccumulateTime(previous, row);
        AccumulateFuel(previous, row);
        if (r == layout_.LastTripRow) a_.TripFuel = row.FUa;
    }
}

// F: every segment must climb to its level and start its descent inside it.
PassResult FlightPlanPass::CheckSegments() {
    struct Check {
        int from, to;  // rows [from, to)
        int endPoint;
        double* cl;
        double* al;
    };
    const Check checks[] = {
        {0, layout_.LastTripRow, layout_.DestinationIndex, &in_.FL, &in_.AppFL},
        {layout_.LastTripRow, layout_.LastAlt1Row, layout_.Alternate1Index, &in_.FL1, &in_.AppFL1},
        {layout_.LastAlt1Row, layout_.LastAlt2Row, layout_.Alternate2Index, &in_.FL2, &in_.AppFL2},
    };
    for (int k = 0; k < 3; ++k) {
        const Check& c = checks[k];
        if (k > 0 && c.to == 0) break;
        bool climbed = false, passes = false;
        for (int r = c.from; r < c.to && !passes; ++r) {
            if (rows_[r].Code == "ToC") climbed = true;
            if (climbed && rows_[r].Code == "ToD" && rows_[r].NMi > 0) passes = true;
        }
        if (passes) continue;
        const Navpoint& end = points_[c.endPoint];
        double& cl = *c.cl;
        double& al = *c.al;
        if (a_.AutoFL && al < cl) {
            cl = std::max(cl <= 10 ? cl - 1 : cl - 10, al);
            return Restart(TooLowFL(end));
        }
        const int minApp = MinApp(in_, end);
        if (a_.AutoFL && minApp < al) {
            al = minApp;
            return Restart(TooLowFL(end));
        }
        a_.SetTooHighFLMessage(end.GetCode());
        if (cl == al && a_.Dialogs) a_.Dialogs->Ask({"Error!", kConflictTexts[k], DialogButtons::Ok, DialogAnswer::Ok});
        return PassResult::Failed;
    }
    return PassResult::Done;
}

// G: the trip's levels once more, the alternate figures, totals and the fuel and weight checks.
PassResult FlightPlanPass::Finish(int lastRow) {
    const Navpoint& departure = points_[layout_.DepartureIndex];
    const Navpoint& destination = points_[layout_.DestinationIndex];
    if (in_.FL * 100 < departure.GetElevation() || in_.FL * 100 < destination.GetElevation() + in_.AppHeight) {
        if (!a_.AutoFL) return Failed(TooLowFL(destination));
        in_.FL += 10;
        return Restart(TooLowFL(destination));
    }
    if (in_.FL < in_.AppFL) {
        if (!a_.AutoFL) return Failed(TooHighApproach(destination));
        in_.AppFL -= 1;
        return Restart(TooHighApproach(destination));
    }
    // An alternate segment is four rows: its fuel and time are the differences over them.
    auto alternate = [this](int last, double& fuel, int& hours, int& minutes) {
        const TFlightPlanData& end = rows_[last];
        const TFlightPlanData& start = rows_[last - 4];
        fuel = end.FUa - start.FUa;
        const double m = (end.AccMinutes - start.AccMinutes) + (end.AccHours - start.AccHours) * 60;
        hours = HoursOf(m / 60);
        minutes = MinutesOf(m / 60);
    };
    if (layout_.LastAlt1Row > 0) alternate(layout_.LastAlt1Row, a_.Alt1Fuel, a_.Alt1Hours, a_.Alt1Minutes);
    if (layout_.LastAlt2Row > 0) alternate(layout_.LastAlt2Row, a_.Alt2Fuel, a_.Alt2Hours, a_.Alt2Minutes);
    a_.EndHours = static_cast<int>(rows_[lastRow].AccHours);
    a_.EndMinutes = static_cast<int>(rows_[lastRow].AccMinutes);

    a_.CalculateTotals(in_.RouteReserve, in_.HoldTime);
    layout_.Calculated = 1;
    rowCount_ = lastRow + 1;
    if (!CheckFuelCapacity(a_, in_)) return PassResult::Failed;
    AccumulateLegTimes(rows_, layout_.LastTripRow, layout_.LastAlt1Row, layout_.LastAlt2Row);
    return a_.CheckWeights(layout_, in_) ? PassResult::Done : PassResult::Failed;
}

}  // namespace

bool TAircraft::CalculateFlightPlan(TNavLogLayout& layout, TFlightInput& inputs, std::vector<TFlightPlanData>& rows,
                                    int& rowCount, const std::vector<Navpoint>& points, int lastRoutePoint) {
    auto levels = [&inputs] {
        return std::array<double, 6>{inputs.FL, inputs.AppFL, inputs.FL1, inputs.AppFL1, inputs.FL2, inputs.AppFL2};
    };
    std::set<std::array<double, 6>> tried{levels()};
    FlightPlanPass pass(*this, layout, inputs, rows, rowCount, points, lastRoutePoint);
    for (int restarts = 0;; ++restarts) {
        const PassResult result = pass.Run();
        if (result != PassResult::Restart) return result == PassResult::Done;
        if (!tried.insert(levels()).second || restarts >= MaxRestarts) {
            Message = pass.RestartMessage();
            return false;
        }
    }
}

void TAircraft::CalculateTotals(double routeReservePercent, double holdTime) {
    const double altHold = (Alt1Hours + Alt2Hours) * 60.0 + Alt1Minutes + Alt2Minutes + holdTime;
    AltHoldHours = static_cast<int>(std::trunc(altHold / 60));
    AltHoldMinutes = static_cast<int>(RoundHalfUp((altHold / 60 - AltHoldHours) * 60));

    const double trip = ((EndHours - Alt1Hours - Alt2Hours) * 60.0 + EndMinutes - Alt1Minutes - Alt2Minutes) / 60;
    TripHours = static_cast<int>(std::trunc(trip));
    TripMinutes = static_cast<int>(RoundHalfUp((trip - TripHours) * 60));

    // The minutes part of the total, with the same rounding as its parts.
    const double total = AltHoldMinutes + TripMinutes + (TripHours + AltHoldHours) * 60.0;
    TotalHours = static_cast<int>(std::trunc(total / 60));
    TotalMinutes = static_cast<int>(RoundHalfUp((total / 60 - TotalHours) * 60));

    HoldHours = HoursOf(holdTime / 60);
    HoldMinutes = MinutesOf(holdTime / 60);
    HoldFuel = RoundHalfUp(holdTime / 60 * Hold);
    ReserveFuel = HoldFuel + Alt1Fuel + Alt2Fuel;
    if (routeReservePercent > 0) {
        const double base = RRonTripOnly ? TripFuel : TripFuel + Alt1Fuel + Alt2Fuel;
        RouteReserveFuel = RoundHalfUp(base / (100 / routeReservePercent));
        if (RouteReserveFuel < MinRRFuel) RouteReserveFuel = MinRRFuel;
    } else {
        RouteReserveFuel = 0;
    }
    TotalFuel = HoldFuel + Alt1Fuel + Alt2Fuel + TripFuel + RouteReserveFuel;
}

bool CheckFuelCapacity(TAircraft& aircraft, TFlightInput& inputs) {
    if (inputs.Fuel == 0) inputs.Fuel = aircraft.TotalFuel;
    const long long fuelWeight = aircraft.ToWeightUnit(inputs.Fuel);
    const long long tripWeight = aircraft.ToWeightUnit(aircraft.TripFuel);
    const long long bow = aircraft.GetBOW();
    if (inputs.Load == 0) {
        // Signed throughout: fuel alone above the take-off margin gives a negative load.
        long long load = std::min<long long>(aircraft.GetMaxTOW() - bow - fuelWeight, aircraft.GetMaxZFW() - bow);
        const long long excess = fuelWeight + bow + load - tripWeight - aircraft.GetMaxLDGW();
        if (excess > 0) load -= excess;
        // No load fits: with none the weight check names the limit that the fuel breaks.
        inputs.Load = static_cast<double>(std::max<long long>(load, 0));
    }
    inputs.ZFW = bow + inputs.Load;
    inputs.TOW = fuelWeight + inputs.ZFW;
    inputs.LDGW = inputs.TOW - tripWeight;
    inputs.LoadMargin = std::min({std::trunc(aircraft.GetMaxZFW() - inputs.ZFW),
                                  std::trunc(aircraft.GetMaxTOW() - inputs.TOW),
                                  std::trunc(aircraft.GetMaxLDGW() - inputs.LDGW)});

    aircraft.MoreFuelAccepted = 0;
    if (aircraft.GetMaxFuel() < std::trunc(aircraft.TotalFuel)) {
        const std::string& unit = aircraft.GetFuelUnit();
        const DialogRequest question{
            "Ooops!",
            CFormat("You need %.0lf %s of fuel for this flight.\nYour aircraft can only take %d %s.\n\nDo you want to "
                    "continue?",
                    aircraft.TotalFuel, unit.c_str(), aircraft.GetMaxFuel(), unit.c_str()),
            DialogButtons::YesNo, DialogAnswer::Yes};
        const DialogAnswer answer = aircraft.Dialogs ? aircraft.Dialogs->Ask(question) : question.DefaultAnswer;
        if (answer != DialogAnswer::Yes) {
            aircraft.Message = "More fuel than your aircraft can take is required!";
            return false;
        }
        aircraft.MoreFuelAccepted = 1;
    }
    if (inputs.Fuel > aircraft.GetMaxFuel() && !aircraft.MoreFuelAccepted) {
        aircraft.Message = "Too much fuel on board!";
        return false;
    }
    return true;
}

bool TAircraft::CheckWeights(const TNavLogLayout& layout, const TFlightInput& inputs) {
    // The route and the aircraft first: without them the figures below mean nothing.
    if (!layout.RouteResolved) {
        Message = "NoNavpoints!";
        return false;
    }
    if (!layout.AircraftLoaded) {
        Message = "No Aircraft!";
        return false;
    }
    if (inputs.Fuel < TotalFuel) {
        Message = CFormat("%5.0f %3s Fuel required.", TotalFuel, FuelInKg ? "Kg" : "Lbs");
        return false;
    }
    auto over = [this](const char* title, const char* name, const char* maxName, double weight, int limit) {
        const long long w = static_cast<long long>(std::trunc(weight));
        const std::string unit = " " + WeightUnit;
        Message = std::string(title) + "\n\nThis load gives a " + name + " of " + std::to_string(w) + unit + "\n" +
                  maxName + " is " + std::to_string(limit) + unit + "\nDiff " + std::to_string(w - limit) + unit;
        return false;
    };
    if (inputs.ZFW > MaxZFW) return over("Over Max ZF Weight!", "ZFW", "Max ZFW", inputs.ZFW, MaxZFW);
    if (inputs.TOW > MaxTOW) return over("Over Max T/O Weight!", "TOW", "Max TOW", inputs.TOW, MaxTOW);
    if (inputs.LDGW > MaxLDGW) return over("Over Max Ldg Weight!", "LDGW", "Max MLDGW", inputs.LDGW, MaxLDGW);
    return true;
}

bool TAircraft::CheckEqualCoordinates(const Navpoint& a, const Navpoint& b) {
    if (!SamePosition(a, b)) return false;
    Message = CFormat("%s and %s has equal coordinates!", a.GetCode().c_str(), b.GetCode().c_str());
    return true;
}

void TAircraft::SetTooHighFLMessage(const std::string& code) { Message = CFormat("Too high FL to %s!", code.c_str()); }

void TAircraft::SetTooLowFLMessage(const std::string& code) { Message = CFormat("Too low FL to %s!", code.c_str()); }
