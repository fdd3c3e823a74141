// A scanner library held by another process: every call answers -151. With
// SANE_HELD_LISTS set, its list still names one network scanner (101), so
// that an open gets as far as the port.
#include <cstdlib>
#include <cstring>

#define HELD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
constexpr int kHeldElsewhere = -151;
bool Lists() { return std::getenv("SANE_HELD_LISTS") != nullptr; }
}  // namespace

HELD_EXPORT int scanOpenLib() { return 0; }
HELD_EXPORT int scanCloseLib() { return 0; }
HELD_EXPORT int scanGetNextScanner(int* h, int* info, int first) {
  if (!Lists()) return kHeldElsewhere;
  if (!first) return -117;
  *h = 101;
  *info = 0;
  return 0;
}
HELD_EXPORT unsigned int scanGetHardwareType(int) { return 4; }
HELD_EXPORT int scanGetScannerNameToDisplay(int, char* buffer, unsigned char size) {
  if (!Lists()) return kHeldElsewhere;
  std::strncpy(buffer, "Held (IP)", size);
  if (size > 0) buffer[size - 1] = 0;
  return 0;
}
HELD_EXPORT int scanOpenScanner(int) { return kHeldElsewhere; }
HELD_EXPORT int scanCloseScanner(int) { return kHeldElsewhere; }
HELD_EXPORT int scanReserveUnit(int) { return kHeldElsewhere; }
HELD_EXPORT int scanReleaseUnit(int) { return kHeldElsewhere; }
