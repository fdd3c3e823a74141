// The scanner library's operations through the front ends' binding:
// libQlnLowLevel64.so, loaded on first use by absolute path from the
// program's folder.
#include "bound_entries.h"

#include <algorithm>

#include "frontend/scan_binding.h"

namespace qln::remote {

namespace {
// The binding gives this entry no result (a library without it: nothing
// happens), and its last error speaks of every entry, not of this call.
int ApplyDataProcessing(int on) {
    ScanFwd_ApplyDataProcessing(on);
    return 0;
}
unsigned HardwareType(int h) { return static_cast<unsigned>(ScanFwd_GetHardwareType(h)); }
int NameToDisplay(int h, char* name, int length) {
    return ScanFwd_GetScannerNameToDisplay(h, name, static_cast<unsigned char>(std::clamp(length, 1, 255)));
}
}  // namespace

ScanEntries BoundScanEntries() {
    ScanEntries e;
    e.OpenLib = ScanFwd_OpenLib;
    e.CloseLib = ScanFwd_CloseLib;
    e.ApplyDataProcessing = ApplyDataProcessing;
    e.GetNextScanner = ScanFwd_GetNextScanner;
    e.GetHardwareType = HardwareType;
    e.GetScannerNameToDisplay = NameToDisplay;
    e.OpenScanner = ScanFwd_OpenScanner;
    e.CloseScanner = ScanFwd_CloseScanner;
    e.GetLastAsc = ScanFwd_GetLastAsc;
    e.TestUnitReady = ScanFwd_TestUnitReady;
    e.Inquiry = ScanFwd_Inquiry;
    e.InquiryPage = ScanFwd_InquiryPage;
    e.ReserveUnit = ScanFwd_ReserveUnit;
    e.ReleaseUnit = ScanFwd_ReleaseUnit;
    e.Scan = ScanFwd_Scan;
    e.ReceiveDiagnostic = ScanFwd_ReceiveDiagnostic;
    e.SendDiagnostic = ScanFwd_SendDiagnostic;
    e.SetWindow = ScanFwd_SetWindow;
    e.Read = ScanFwd_Read;
    e.Send = ScanFwd_Send;
    e.ObjectPosition = ScanFwd_ObjectPosition;
    e.GetBufferStatus = ScanFwd_GetBufferStatus;
    e.WriteBuffer = ScanFwd_WriteBuffer;
    e.ReadBuffer = ScanFwd_ReadBuffer;
    return e;
}

}  // namespace qln::remote
