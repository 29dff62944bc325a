// What the result-table writers read of the weight-and-balance calculation after it ran:
// the centres of gravity as the dialog shows them, the landing CG, and how many station rows
// and envelope points it worked with. The stations' loads themselves are in the aircraft
// (`TSections::Weight`), its envelope points in `TAircraft::Envelope`.
#pragma once

#include <string>

class IWeightBalance {
public:
    virtual ~IWeightBalance() = default;
    // Zero-fuel and take-off CG with two decimals and the locale's decimal separator ("1.01").
    virtual std::string ZFWCGText() const = 0;
    virtual std::string TOWCGText() const = 0;
    // The landing CG; 0 when the landing weight is 0.
    virtual double LandingCG() const = 0;
    // The station rows (1 for an aircraft without stations) and the envelope points loaded.
    virtual int StationCount() const = 0;
    virtual int EnvelopeCount() const = 0;
};
