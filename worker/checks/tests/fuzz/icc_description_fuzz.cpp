// Fuzz target of the ICC description element: the input is the raw element
// ('desc', 'mluc' or anything else). The reader gives 0 or 710 and never
// reads outside the element (the sanitizer sees to that); a 'desc' text is
// never longer than the element.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "checks/DeltaEMeasure.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qln::worker;
  // A copy of exactly the input's size, so a read past it is caught.
  const std::vector<uint8_t> element(data, data + size);
  std::string description;
  const int code = ParseIccDescription(std::span<const uint8_t>(element.data(), element.size()), description);
  if (code != 0 && code != kErrDeltaEIccFormat)
    __builtin_trap();
  if (code != 0 && !description.empty())
    __builtin_trap();
  if (code == 0 && size >= 4 && data[0] == 'd' && description.size() > size)
    __builtin_trap();
  return 0;
}
