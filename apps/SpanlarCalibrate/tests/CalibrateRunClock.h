// The pace of the calibration runs of these tests (FasterClock.h): the
// worker library, Calport and the emulator all wait on a clock this many
// times as fast as the system's. The bounds of the worker's waits shrink by
// as much (the 90 s paper wait to 9 s): far above what a loopback answer of
// the emulator takes, even under the sanitizers on a loaded machine.
#pragma once

#include <cstdint>

#include "FasterClock.h"

namespace calibratetest {

inline constexpr std::uint32_t kRunClockFactor = 10;
using qlntest::FasterClock;

}  // namespace calibratetest
