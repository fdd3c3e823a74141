// The exported C entries of the duplicate and simulation family.
#include "QlnLowLevel.h"
#include "lowlevel/pipedriver/simulation.h"

namespace pd = qln::lowlevel::pipedriver;

extern "C" {

// The pd:: qualifier matters: without it the call would find this extern function itself and
// recurse without end. Arguments and result pass through unchanged, so any checking is left to the
// pd function.
QLN_LOWLEVEL_API int OpenDuplicateScanner(int hScanner, int* duplicate, int mode) {
    return pd::OpenDuplicateScanner(hScanner, duplicate, mode);
}
QLN_LOWLEVEL_API int CloseDuplicateScanner(int duplicate) { return pd::CloseDuplicateScanner(duplicate); }
// The simulate entries start with a small letter, their pd counterparts with a capital; C linkage
// keeps the spelling used here free of C++ name mangling.
QLN_LOWLEVEL_API int simulateOpenLib(void) { return pd::SimulateOpenLib(); }
QLN_LOWLEVEL_API int simulateOpenLib2(const char* callerText) { return pd::SimulateOpenLib2(callerText); }
QLN_LOWLEVEL_API int simulateCloseLib(void) { return pd::SimulateCloseLib(); }
QLN_LOWLEVEL_API int simulateOpenScanner(int* hScanner, int family) {
    return pd::SimulateOpenScanner(hScanner, family);
}
QLN_LOWLEVEL_API int simulateCloseScanner(int hScanner) { return pd::SimulateCloseScanner(hScanner); }
QLN_LOWLEVEL_API int simulateOpenDuplicateScanner(int hScanner, int* duplicate, int mode) {
    return pd::SimulateOpenDuplicateScanner(hScanner, duplicate, mode);
}
QLN_LOWLEVEL_API int simulateCloseDuplicateScanner(int duplicate) {
    return pd::SimulateCloseDuplicateScanner(duplicate);
}

}  // extern "C"
