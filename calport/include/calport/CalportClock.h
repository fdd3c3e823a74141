// The clock Calport's waits sleep on and measure their bounds with. Calport
// carries its own copy of the platform layer, so a program (a test) that runs
// on a manual clock hands it over here.
#pragma once
#include "calport/CalportExport.h"

namespace plat {
class Clock;
}

// Installs a clock for Calport's waits (not owned; null: the system clock).
// Returns the previous one.
CALPORT_API plat::Clock* Calport_SetClock(plat::Clock* clock);
