// The exported command entries: one scanner command each. Each forwards to
// its C++ body; nothing is thrown across the interface.
#include "QlnLowLevel.h"
#include "api/api_entries.h"

namespace api = qln::lowlevel::api;

extern "C" {

QLN_LOWLEVEL_API int scanTestUnitReady(int hScanner) { return api::ScanTestUnitReady(hScanner); }
QLN_LOWLEVEL_API int scanInquiry(int hScanner, void* buffer, int length) {
    return api::ScanInquiry(hScanner, buffer, length);
}
QLN_LOWLEVEL_API int scanInquiryPage(int hScanner, void* buffer, int length, int page) {
    return api::ScanInquiryPage(hScanner, buffer, length, page);
}
QLN_LOWLEVEL_API int scanGetBufferStatus(int hScanner, void* buffer, int length) {
    return api::ScanGetBufferStatus(hScanner, buffer, length);
}
QLN_LOWLEVEL_API int scanSetTiledThr(int hScanner, void* table, int length) {
    return api::ScanSetTiledThr(hScanner, table, length);
}
QLN_LOWLEVEL_API int scanSendDiagnostic(int hScanner, void* parameters, int length) {
    return api::ScanSendDiagnostic(hScanner, parameters, length);
}
QLN_LOWLEVEL_API int scanReceiveDiagnostic(int hScanner, void* buffer, int length) {
    return api::ScanReceiveDiagnostic(hScanner, buffer, length);
}
QLN_LOWLEVEL_API int scanObjectPosition(int hScanner, int function, int position) {
    return api::ScanObjectPosition(hScanner, function, position);
}
QLN_LOWLEVEL_API int scanReserveUnit(int hScanner) { return api::ScanReserveUnit(hScanner); }
QLN_LOWLEVEL_API int backupCreate(int hScanner, const char* folder, const char* serial) {
    return api::BackupCreate(hScanner, folder, serial);
}
QLN_LOWLEVEL_API int backupRemove(int hScanner, const char* folder, const char* serial) {
    return api::BackupRemove(hScanner, folder, serial);
}
QLN_LOWLEVEL_API int backupRestore(int hScanner, const char* folder, const char* serial) {
    return api::BackupRestore(hScanner, folder, serial);
}
QLN_LOWLEVEL_API int scanGetScannerNameToDisplay(int hScanner, char* buffer, unsigned char size) {
    return api::ScanGetScannerNameToDisplay(hScanner, buffer, size);
}
QLN_LOWLEVEL_API int scanWriteTextToLog(int hScanner, const char* text) {
    return api::ScanWriteTextToLog(hScanner, text);
}
QLN_LOWLEVEL_API int scanWriteTextToSWScannerLog(int hScanner, const char* text) {
    return api::ScanWriteTextToSwScannerLog(hScanner, text);
}
QLN_LOWLEVEL_API int logApplicationAccountInfo(const char* name, const char* xml) {
    return api::LogApplicationAccountInfoEntry(name, xml);
}
QLN_LOWLEVEL_API int scanApplicationAccountInfo(int hScanner, const char* xml) {
    return api::ScanApplicationAccountInfo(hScanner, xml);
}
QLN_LOWLEVEL_API unsigned short SwapBytes16(unsigned short value) { return api::SwapBytes16(value); }
QLN_LOWLEVEL_API unsigned int ReadBigEndianUInt32(const unsigned char* buffer, int offset) {
    return api::ReadBigEndianUInt32(buffer, offset);
}
QLN_LOWLEVEL_API int scanReleaseUnit(int hScanner) { return api::ScanReleaseUnit(hScanner); }
QLN_LOWLEVEL_API int scanReadBuffer(int hScanner, void* buffer, int mode, int bufferId, int offset, int length) {
    return api::ScanReadBuffer2(hScanner, buffer, mode, bufferId, offset, length, 0);
}
QLN_LOWLEVEL_API int scanReadBuffer2(int hScanner, void* buffer, int mode, int bufferId, int offset, int length,
                                     int cycleInst) {
    return api::ScanReadBuffer2(hScanner, buffer, mode, bufferId, offset, length, cycleInst);
}
QLN_LOWLEVEL_API int scanWriteBuffer(int hScanner, void* buffer, int mode, int bufferId, int offset, int length) {
    return api::ScanWriteBuffer2(hScanner, buffer, mode, bufferId, offset, length, 0);
}
QLN_LOWLEVEL_API int scanWriteBuffer2(int hScanner, void* buffer, int mode, int bufferId, int offset, int length,
                                      int cycleInst) {
    return api::ScanWriteBuffer2(hScanner, buffer, mode, bufferId, offset, length, cycleInst);
}
QLN_LOWLEVEL_API int scanSpeedTest(int hScanner) { return api::ScanSpeedTest(hScanner); }
QLN_LOWLEVEL_API int scanUseLargeBuffers(int hScanner) { return api::ScanUseLargeBuffers(hScanner); }
QLN_LOWLEVEL_API int scanUseSafeUSBTransfer(int hScanner, int flag) {
    return api::ScanUseSafeUsbTransfer(hScanner, flag);
}
QLN_LOWLEVEL_API int scanGetScsiInfo(int hScanner, int* info1, int* info2) {
    return api::ScanGetScsiInfo(hScanner, info1, info2);
}
QLN_LOWLEVEL_API int scanGetLastAsc(int hScanner) { return api::ScanGetLastAsc(hScanner); }
QLN_LOWLEVEL_API unsigned int scanGetHardwareType(int hScanner) { return api::ScanGetHardwareType(hScanner); }
QLN_LOWLEVEL_API int scanGetError(unsigned short* sense) { return api::ScanGetError(sense); }
QLN_LOWLEVEL_API int scanGetLineLength(const unsigned char* line, int length, int* value, int type) {
    return api::ScanGetLineLength(line, length, value, type);
}
QLN_LOWLEVEL_API bool scanIsCalibrated(int hScanner, int index) { return api::ScanIsCalibrated(hScanner, index); }
QLN_LOWLEVEL_API int scanTestDump(int hScanner) { return api::ScanTestDump(hScanner); }
QLN_LOWLEVEL_API int scanGetScsiParameters(void) { return api::ScanGetScsiParameters(); }
QLN_LOWLEVEL_API int scanSetScsiParameters(void) { return api::ScanSetScsiParameters(); }

}  // extern "C"
