// The scan accounting's handle on a scanner, with the rule by which the last
// failure of a call is remembered (the internal scanner client's rule: a
// check condition is replaced by the sense code, which is a hard error
// outside the 0x30-0x3F ASC range; any other failure is kept and is hard).
#pragma once
#include "accounting/internal_scanner.h"

namespace qln::lowlevel::diag {

class CScannerHandle : public CInternalScanner {
public:
    CScannerHandle(IInternalScannerEntries& entries, int hScanner) : CInternalScanner(entries, hScanner) {}

    // READ on the handle; a failure is remembered. The READ's own result.
    int Read(uint8_t* buffer, int length, int dataType, int qualifier, int* returned) {
        return ReadData(buffer, length, dataType, qualifier, returned);
    }
    // Remembers a failure; the sense code for a check condition, else the result.
    int SetError(int result) { return CaptureError(result); }

    int LastError() const { return GetLastError(); }
    bool HardError() const { return IsSerious(); }
};

}  // namespace qln::lowlevel::diag
