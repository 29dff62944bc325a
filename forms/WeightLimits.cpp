// The limiting weight; see WeightLimits.h.
#include "WeightLimits.h"

TLimitingWeight LimitingWeight(double diffZFW, double diffTOW, double diffLDGW) {
    // With <= a tie goes to the earlier limit: 500, 500, 800 give "Zero Fuel Weight".
    if (diffZFW <= diffTOW && diffZFW <= diffLDGW) return {diffZFW, "Zero Fuel Weight"};
    if (diffTOW <= diffLDGW) return {diffTOW, "Take Off Weight"};
    return {diffLDGW, "Landing Weight"};
}
