// Which weight limit bounds the useful load: the one function the weights table and the
// weight view share, so both name the same limit, also when two margins tie.
#pragma once

#include <string>

struct TLimitingWeight {
    double Margin = 0;       // the smallest of the three margins
    std::string LimitedBy;   // "Zero Fuel Weight", "Take Off Weight" or "Landing Weight"
};

// The smallest of the margins to the maximum zero-fuel, take-off and landing weights, and
// the limit it belongs to. A tie names the first of zero-fuel, take-off and landing weight.
TLimitingWeight LimitingWeight(double diffZFW, double diffTOW, double diffLDGW);
