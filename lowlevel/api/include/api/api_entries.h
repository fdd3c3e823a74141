// The work of the exported entries, callable from C++ (the exported C
// functions forward here; the library's own code calls these directly).
#pragma once
#include <cstdint>

struct tCallbacks;

namespace qln::lowlevel::api {

// Library entries.
int ScanOpenLib();
int ScanCloseLib();
int ScanClose();
bool ScanReserveLib();
bool ScanReleaseLib();
int ScanGetNextScanner(int* hScanner, int* isOpen, int first);
int ScanGetNextId(int first, int second);
int ScanGetScannerInfo(int hScanner, int* info1, int* info2, int* isOpen);
int ScanGetScannerId(int hScanner, int* id);
int ScanRescanScsiBus();
bool HasNoOfStiScannersChanged();
bool IsAutoConfigured(int hScanner);
bool IsScannerUsb3Connected(int hScanner);
bool GetPcIpAndMask(int hScanner, void* address, void* mask);
int ScanGetHostIp(int hScanner, char* buffer, int size);
int ScanGetHostName(int hScanner, char* buffer, int size);
void SetVedEruruReservationKey(int hScanner, const void* key);

// Opening and closing scanners.
int ScanOpenScanner(int hScanner);
int ScanCloseScanner(int hScanner);
int ScanInit(int* hScanner);

// Second family.
int ScanOpenLib2(const char* callerText);
int SetCallBacks(const tCallbacks& callbacks);
int SetFlashOnDiscBase(int ignored, const char* folder);
int ScanApplyDataProcessing(int on);
const uint8_t* GetReservationKey();
bool DumpGlobalTable(char* buffer, int size);
int ScanCloseScannerAndReboot(int hScanner, int bootType);

#if QLN_API_WITH_ERRORS
// Error-code and message entries (texts: narrow UTF-8, wide UTF-16).
uint32_t ScanErrorReturnCode2QlnResult(int code);
uint32_t ScanAscAscq2QlnResult(int sense);
uint32_t ScanDiagnosticsErrorCode2QlnResult(int code);
uint32_t ScanGetErrorMessageFromQlnResult(uint32_t resultCode, char* buffer, int length, int preferFirstMap);
uint32_t ScanGetErrorMessageFromQlnResultUnicode(int hScanner, uint32_t resultCode, uint16_t* buffer, int length,
                                                  int preferFirstMap);
uint32_t ScanGetErrorMessage(int sense, char* buffer, int length);
uint32_t ScanGetErrorMessageUnicode(int hScanner, int sense, uint16_t* buffer, int length);
uint32_t ScanGetDiagnosticsErrorMessage(int code, char* buffer, int length);
uint32_t ScanGetDiagnosticsErrorMessageUnicode(int hScanner, int code, uint16_t* buffer, int length);
uint32_t ScanGetErrorNextErrorMessage(char* buffer, int length, int restart, int preferFirstMap);
uint32_t ScanGetErrorNextErrorMessageUnicode(int hScanner, uint16_t* buffer, int length, int restart,
                                              int preferFirstMap);
#endif

}  // namespace qln::lowlevel::api
