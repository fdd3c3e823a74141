// The clock the worker's waits sleep on and measure their bounds with. The
// worker library carries its own copy of the platform layer, so a host (a
// test) that runs on another clock hands it over here, as it does to Calport
// (calport/CalportClock.h).
#pragma once

namespace plat {
class Clock;
}

// Installs a clock for the worker's waits (not owned; null: the system
// clock). Returns the previous one.
extern "C" __attribute__((visibility("default"))) plat::Clock* FidelloWorker_SetClock(plat::Clock* clock);
