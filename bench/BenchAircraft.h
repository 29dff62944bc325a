// The aircraft the planner benchmarks fly: a jet with a full performance table, so that a
// calculation takes the same path whatever the flight level.
#pragma once

#include <cstddef>

#include "Aircraft.h"

// "BENCHJET" in kilograms with a performance row for every flight level up to FL410. The
// caller adds what its workload needs and then validates it and prepares its climb and
// descent tables.
inline TAircraft BenchJet() {
    TAircraft a;
    a.SetName("BENCHJET");
    a.SetFuelType("Jet-A1");
    a.SetFuelUnit("Kg");
    a.SetWeightUnit("Kg");
    a.SetBOW(5100);
    a.SetMaxTOW(60000);
    a.SetMaxLDGW(60000);
    a.SetMaxZFW(60000);
    a.SetMaxFuel(50000);
    a.SetHold(500);
    a.SetXDRate(2000);
    a.SetMaxFL(410);
    a.PerfTable = true;
    for (std::size_t i = 0; i <= 41; ++i) a.PerfRows[i] = TPerfRow{250, 900, 2500, 400, 650, 330, 300, 2000, 180, 500};
    return a;
}
