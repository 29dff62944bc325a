// What the result writers read of the weight-and-balance form after it has recalculated the
// loaded aircraft: the centres of gravity it shows and the number of stations and envelope
// points it loaded. The form implements it; tests fake it. The station loads themselves sit
// in the aircraft (`TSections::Weight`), where the form's calculation stores them.
#pragma once

#include <string>

class IBalanceFigures {
public:
    virtual ~IBalanceFigures() = default;

    // The captions of the zero-fuel and take-off centre-of-gravity labels, as shown.
    virtual std::string ZFWCGCaption() const = 0;
    virtual std::string TOWCGCaption() const = 0;
    // The landing weight's centre of gravity.
    virtual double LDWCGValue() const = 0;
    // The rows of the load grid: one per loading station (1 for an aircraft without any).
    virtual int LoadListRowCount() const = 0;
    // The envelope points the form loaded.
    virtual int EnvelopePointCount() const = 0;
};
