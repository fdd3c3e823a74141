/*
 * Default answers for three scanner calls: both host lookups report failure without touching their
 * buffer; the USB one returns 0.
 */
#include "scanner/scanner_interface.h"

#include "scanner/scanner_results.h"

namespace qln::lowlevel {

int QlnLowLevelScannerInterface::scanGetHostIp(int, char*, int) { return kHresultFail; }
int QlnLowLevelScannerInterface::scanGetHostName(int, char*, int) { return kHresultFail; }
int QlnLowLevelScannerInterface::scanUseSafeUSBTransfer(int, int) { return 0; }

}  // namespace qln::lowlevel
