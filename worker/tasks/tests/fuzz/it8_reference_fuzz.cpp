// Fuzz target of the IT8 reference reader: arbitrary text as a reference
// file. The reader gives 0 or entry 509 and, on 0, three finite values per
// patch; the patch names come from the input's first byte so that either
// order of the two patches is tried.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "tasks/TaskGrayMatching.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool swapped = size > 0 && (data[0] & 1) != 0;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  qln::worker::IT8Patches patches;
  const int result =
      swapped ? qln::worker::ReadIT8Patches(in, "GS0", "GS23", patches) : qln::worker::ReadIT8Patches(in, "GS23", "GS0", patches);
  if (result != 0 && result != 509)
    __builtin_trap();
  if (result == 0) {
    for (int i = 0; i < 3; ++i) {
      if (!std::isfinite(patches.black[i]) || !std::isfinite(patches.white[i]))
        __builtin_trap();
      double lab[3] = {patches.black[0], patches.black[1], patches.black[2]};
      uint16_t out[3];
      qln::worker::LabToScannerRgb256(lab, out);
    }
  }
  return 0;
}
