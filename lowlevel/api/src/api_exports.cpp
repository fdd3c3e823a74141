// The exported C entries of this part of the library. Each forwards to its
// C++ body; nothing is thrown across the interface.
#include "QlnLowLevel.h"
#include "api/api_entries.h"

namespace api = qln::lowlevel::api;

extern "C" {

// None of these wrappers has a try block, so the promise above rests on the api bodies: an
// exception that left one of them would cross the C interface into the caller. C linkage also
// means that clients bind to the bare name, so a renamed entry is a missing symbol to a client
// that is already built.
QLN_LOWLEVEL_API int scanOpenLib(void) { return api::ScanOpenLib(); }
QLN_LOWLEVEL_API int scanCloseLib(void) { return api::ScanCloseLib(); }
QLN_LOWLEVEL_API int scanClose(void) { return api::ScanClose(); }
QLN_LOWLEVEL_API bool scanReserveLib(void) { return api::ScanReserveLib(); }
QLN_LOWLEVEL_API bool scanReleaseLib(void) { return api::ScanReleaseLib(); }
QLN_LOWLEVEL_API int scanGetNextScanner(int* hScanner, int* isOpen, int first) {
    return api::ScanGetNextScanner(hScanner, isOpen, first);
}
QLN_LOWLEVEL_API int scanGetNextId(int first, int second) { return api::ScanGetNextId(first, second); }
QLN_LOWLEVEL_API int scanGetScannerInfo(int hScanner, int* info1, int* info2, int* isOpen) {
    return api::ScanGetScannerInfo(hScanner, info1, info2, isOpen);
}
QLN_LOWLEVEL_API int scanGetScannerId(int hScanner, int* id) { return api::ScanGetScannerId(hScanner, id); }
QLN_LOWLEVEL_API int scanRescanScsiBus(void) { return api::ScanRescanScsiBus(); }
// The exported spelling differs from the body's (STIscanners against StiScanners). Clients link to
// this one, so it has to stay as it is.
QLN_LOWLEVEL_API bool HasNoOfSTIscannersChanged(void) { return api::HasNoOfStiScannersChanged(); }
// The api:: prefix is essential where both functions are spelled alike: without it the call would
// find this very function and recurse without end. The same holds for IsScannerUsb3Connected,
// GetPcIpAndMask, SetVedEruruReservationKey, GetReservationKey and DumpGlobalTable.
QLN_LOWLEVEL_API bool IsAutoConfigured(int hScanner) { return api::IsAutoConfigured(hScanner); }
QLN_LOWLEVEL_API bool IsScannerUsb3Connected(int hScanner) { return api::IsScannerUsb3Connected(hScanner); }
// Both buffers arrive untyped and without a length, so no size can be checked on the way; the
// caller must provide as many bytes as the body writes. scanGetHostIp and scanGetHostName do pass
// a size.
QLN_LOWLEVEL_API bool GetPcIpAndMask(int hScanner, void* address, void* mask) {
    return api::GetPcIpAndMask(hScanner, address, mask);
}
QLN_LOWLEVEL_API int scanGetHostIp(int hScanner, char* buffer, int size) {
    return api::ScanGetHostIp(hScanner, buffer, size);
}
QLN_LOWLEVEL_API int scanGetHostName(int hScanner, char* buffer, int size) {
    return api::ScanGetHostName(hScanner, buffer, size);
}
// There is no return value, so a caller cannot learn from this entry whether the key was accepted.
QLN_LOWLEVEL_API void SetVedEruruReservationKey(int hScanner, const void* key) {
    api::SetVedEruruReservationKey(hScanner, key);
}

QLN_LOWLEVEL_API int scanOpenScanner(int hScanner) { return api::ScanOpenScanner(hScanner); }
QLN_LOWLEVEL_API int scanCloseScanner(int hScanner) { return api::ScanCloseScanner(hScanner); }
// Takes the handle by address, unlike scanOpenScanner and scanCloseScanner, which lets the body
// replace the caller's value.
QLN_LOWLEVEL_API int scanInit(int* hScanner) { return api::ScanInit(hScanner); }

// C linkage allows one function per name, so the variant with a caller text needs its own name and
// cannot be an overload of scanOpenLib.
QLN_LOWLEVEL_API int scanOpenLib2(const char* callerText) { return api::ScanOpenLib2(callerText); }
// The structure is passed by value: the body works on a copy, though pointers inside it would
// still lead to the caller's memory.
QLN_LOWLEVEL_API int setCallBacks(tCallbacks callbacks) { return api::SetCallBacks(callbacks); }
QLN_LOWLEVEL_API int setFlashOnDiscBase(int ignored, const char* folder) {
    return api::SetFlashOnDiscBase(ignored, folder);
}
QLN_LOWLEVEL_API int scanApplyDataProcessing(int on) { return api::ScanApplyDataProcessing(on); }
QLN_LOWLEVEL_API const unsigned char* GetReservationKey(void) { return api::GetReservationKey(); }
QLN_LOWLEVEL_API bool DumpGlobalTable(char* buffer, int size) { return api::DumpGlobalTable(buffer, size); }
QLN_LOWLEVEL_API int scanCloseScannerAndReboot(int hScanner, int bootType) {
    return api::ScanCloseScannerAndReboot(hScanner, bootType);
}

#if QLN_API_WITH_ERRORS
// The entries from here to the #endif exist only when QLN_API_WITH_ERRORS is defined and not zero;
// otherwise a client that needs them finds no such symbol.
QLN_LOWLEVEL_API uint32_t scanErrorReturnCode2QlnResult(int code) { return api::ScanErrorReturnCode2QlnResult(code); }
QLN_LOWLEVEL_API uint32_t scanAscAscq2QlnResult(int sense) { return api::ScanAscAscq2QlnResult(sense); }
QLN_LOWLEVEL_API uint32_t scanDiagnosticsErrorCode2QlnResult(int code) {
    return api::ScanDiagnosticsErrorCode2QlnResult(code);
}
QLN_LOWLEVEL_API uint32_t scanGetErrorMessageFromQlnResult(uint32_t resultCode, char* buffer, int length,
                                                           int preferFirstMap) {
    return api::ScanGetErrorMessageFromQlnResult(resultCode, buffer, length, preferFirstMap);
}
// The text goes out in 16-bit units, not in wchar_t, which is 32 bits wide on Linux, so a wchar_t
// buffer does not fit here. The Unicode forms also take a scanner handle, which the char forms do
// not.
QLN_LOWLEVEL_API uint32_t scanGetErrorMessageFromQlnResultUnicode(int hScanner, uint32_t resultCode, uint16_t* buffer,
                                                                  int length, int preferFirstMap) {
    return api::ScanGetErrorMessageFromQlnResultUnicode(hScanner, resultCode, buffer, length, preferFirstMap);
}
QLN_LOWLEVEL_API uint32_t scanGetErrorMessage(int sense, char* buffer, int length) {
    return api::ScanGetErrorMessage(sense, buffer, length);
}
QLN_LOWLEVEL_API uint32_t scanGetErrorMessageUnicode(int hScanner, int sense, uint16_t* buffer, int length) {
    return api::ScanGetErrorMessageUnicode(hScanner, sense, buffer, length);
}
QLN_LOWLEVEL_API uint32_t scanGetDiagnosticsErrorMessage(int code, char* buffer, int length) {
    return api::ScanGetDiagnosticsErrorMessage(code, buffer, length);
}
QLN_LOWLEVEL_API uint32_t scanGetDiagnosticsErrorMessageUnicode(int hScanner, int code, uint16_t* buffer, int length) {
    return api::ScanGetDiagnosticsErrorMessageUnicode(hScanner, code, buffer, length);
}
// No code or sense value is passed, so which message comes next has to be remembered between
// calls.
QLN_LOWLEVEL_API uint32_t scanGetErrorNextErrorMessage(char* buffer, int length, int restart, int preferFirstMap) {
    return api::ScanGetErrorNextErrorMessage(buffer, length, restart, preferFirstMap);
}
QLN_LOWLEVEL_API uint32_t scanGetErrorNextErrorMessageUnicode(int hScanner, uint16_t* buffer, int length, int restart,
                                                              int preferFirstMap) {
    return api::ScanGetErrorNextErrorMessageUnicode(hScanner, buffer, length, restart, preferFirstMap);
}
#endif

}  // extern "C"
