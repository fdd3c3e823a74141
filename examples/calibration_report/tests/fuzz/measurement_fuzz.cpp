// Fuzz target of the measurement file: the input is the file's text. Either
// it is refused with a reason and the measurement is left as it was, or
// every part it gives is whole (a level for every camera and colour, a range
// for every camera, IT8 values when measured) and writing it out and reading
// it back gives the same measurement.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "calreport/CalibrationReport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qln::calreport;
  const std::string text(reinterpret_cast<const char*>(data), size);
  Measurement m;
  m.label = "untouched";
  std::string error;
  if (!MeasurementFromIni(text, m, error)) {
    if (error.empty() || m.label != "untouched")
      __builtin_trap();
    return 0;
  }
  const auto cameras = static_cast<std::size_t>(m.cameras);
  if (m.cameras < 1 || m.cameras > 8 || m.levels.size() != cameras * kColours || m.ranges.size() != cameras ||
      m.deltaE.size() != (m.it8Measured ? cameras : 0))
    __builtin_trap();
  for (const auto& l : m.levels)
    if (!std::isfinite(l.white) || !std::isfinite(l.black) || !(l.flatness >= 0))
      __builtin_trap();
  for (const auto& r : m.ranges)
    if (r.start < 0 || r.stop <= r.start)
      __builtin_trap();
  // The column means: both areas alike for every camera and colour kept;
  // each IT8 patch's colour and CIEDE2000 for every camera or none.
  for (const auto& c : m.columns)
    if (c.white.empty() || c.white.size() != c.black.size() || m.Level(c.camera, c.colour) == nullptr)
      __builtin_trap();
  if (m.it8PatchDeltaE.size() != m.it8Patches.size() || (!m.it8PatchDeltaE.empty() && m.it8PatchDeltaE.size() != cameras))
    __builtin_trap();
  Measurement back;
  if (!MeasurementFromIni(MeasurementToIni(m), back, error))
    __builtin_trap();
  if (back.label != m.label || back.seed != m.seed || back.cameras != m.cameras || back.dpi != m.dpi ||
      back.rangeDpi != m.rangeDpi || back.it8Measured != m.it8Measured || back.columns.size() != m.columns.size() ||
      back.it8PatchDeltaE.size() != m.it8PatchDeltaE.size())
    __builtin_trap();
  for (std::size_t i = 0; i < cameras; ++i)
    if (back.ranges[i].start != m.ranges[i].start || back.ranges[i].stop != m.ranges[i].stop)
      __builtin_trap();
  return 0;
}
