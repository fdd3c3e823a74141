// The entries of the scanner library that the binding looks up, in lookup
// order. Each line: SCANFWD_ENTRY(forwarder suffix, entry name, required,
// result type, parameter list, argument list, result when the entry is missing).
// A missing library or entry answers with -111 (QLN_SCAN_DRIVER_NOT_FOUND) where
// the entry returns an API code, false where it returns a bool, so a caller
// never mistakes a missing library for success.
//
// The entries whose forwarders are written out by hand (no result, callback
// record by value, text and conversion fallbacks) are listed with
// SCANFWD_SPECIAL(forwarder suffix, entry name, required).
#pragma once

// Holds the one list from which the binding's declarations, slot numbers, name table and forwarder
// bodies are all generated. A user passes two macros, one for each kind of line, and the list
// expands them in order, so position i means the same entry in each expansion. ScanFwd.h turns the
// lines into prototypes; ScanFwd.cpp expands them for the enum, the lookup names and the
// definitions. Parameter and argument lists carry their own parentheses, which keeps their commas
// inside one macro argument and lets the argument list be pasted directly behind a callee. The
// required flag affects the last error alone: a library lacking a required entry still stays
// loaded.
#define SCANFWD_MISSING_LIBRARY (-111)

// clang-format off
#define SCANFWD_ENTRIES(SCANFWD_ENTRY, SCANFWD_SPECIAL) \
    SCANFWD_ENTRY(OpenLib, scanOpenLib, true, int, (), (), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(OpenLib2, scanOpenLib2, true, int, (const char* caller), (caller), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(CloseLib, scanCloseLib, true, int, (), (), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(RescanScsiBus, scanRescanScsiBus, true, int, (), (), -117) \
    SCANFWD_SPECIAL(ApplyDataProcessing, scanApplyDataProcessing, true) \
    SCANFWD_ENTRY(OpenScanner, scanOpenScanner, true, int, (int h), (h), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(CloseScanner, scanCloseScanner, true, int, (int h), (h), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(GetLastAsc, scanGetLastAsc, true, int, (int h), (h), 0) \
    SCANFWD_ENTRY(GetNextScanner, scanGetNextScanner, true, int, (int* h, int* isOpen, int first), (h, isOpen, first), -117) \
    SCANFWD_ENTRY(GetScannerInfo, scanGetScannerInfo, true, int, (int h, int* info1, int* info2, int* isOpen), (h, info1, info2, isOpen), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(GetScannerId, scanGetScannerId, true, int, (int h, int* id), (h, id), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(SetScsiParameters, scanSetScsiParameters, true, int, (), (), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(GetScsiParameters, scanGetScsiParameters, true, int, (), (), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(Init, scanInit, true, int, (int* h), (h), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(GetNextId, scanGetNextId, true, int, (int first, int second), (first, second), -1) \
    SCANFWD_ENTRY(GetScsiInfo, scanGetScsiInfo, true, int, (int h, int* info1, int* info2), (h, info1, info2), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(TestUnitReady, scanTestUnitReady, true, int, (int h), (h), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(Inquiry, scanInquiry, true, int, (int h, void* buffer, int length), (h, buffer, length), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(InquiryPage, scanInquiryPage, true, int, (int h, void* buffer, int length, int page), (h, buffer, length, page), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(Scan, scanScan, true, int, (int h, void* windows, int length), (h, windows, length), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(GetBufferStatus, scanGetBufferStatus, true, int, (int h, void* buffer, int length), (h, buffer, length), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(UseLargeBuffers, scanUseLargeBuffers, true, int, (int h), (h), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(Read, scanRead, true, int, (int h, void* buffer, int length, int dataType, int qualifier, int* received), (h, buffer, length, dataType, qualifier, received), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(Send, scanSend, true, int, (int h, void* buffer, int length, int dataType, int qualifier), (h, buffer, length, dataType, qualifier), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(Send2, scanSend2, true, int, (int h, void* buffer, int length, int dataType, int qualifier, int cycle), (h, buffer, length, dataType, qualifier, cycle), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(SetWindow, scanSetWindow, true, int, (int h, void* window, int length), (h, window, length), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(SetTiledThr, scanSetTiledThr, true, int, (int h, void* table, int length), (h, table, length), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_SPECIAL(GetErrorMessage, scanGetErrorMessage, true) \
    SCANFWD_SPECIAL(GetDiagnosticsErrorMessage, scanGetDiagnosticsErrorMessage, true) \
    SCANFWD_SPECIAL(GetErrorMessageFromQlnResult, scanGetErrorMessageFromQlnResult, true) \
    SCANFWD_SPECIAL(GetErrorNextErrorMessage, scanGetErrorNextErrorMessage, true) \
    SCANFWD_SPECIAL(ErrorReturnCode2QlnResult, scanErrorReturnCode2QlnResult, true) \
    SCANFWD_SPECIAL(AscAscq2QlnResult, scanAscAscq2QlnResult, true) \
    SCANFWD_SPECIAL(DiagnosticsErrorCode2QlnResult, scanDiagnosticsErrorCode2QlnResult, true) \
    SCANFWD_ENTRY(ObjectPosition, scanObjectPosition, true, int, (int h, int function, int position), (h, function, position), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(WriteBuffer, scanWriteBuffer, true, int, (int h, void* buffer, int mode, int bufferId, int offset, int length), (h, buffer, mode, bufferId, offset, length), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(WriteBuffer2, scanWriteBuffer2, true, int, (int h, void* buffer, int mode, int bufferId, int offset, int length, int cycle), (h, buffer, mode, bufferId, offset, length, cycle), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(ReadBuffer, scanReadBuffer, true, int, (int h, void* buffer, int mode, int bufferId, int offset, int length), (h, buffer, mode, bufferId, offset, length), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(ReadBuffer2, scanReadBuffer2, true, int, (int h, void* buffer, int mode, int bufferId, int offset, int length, int cycle), (h, buffer, mode, bufferId, offset, length, cycle), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(ReceiveDiagnostic, scanReceiveDiagnostic, true, int, (int h, void* buffer, int length), (h, buffer, length), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(SendDiagnostic, scanSendDiagnostic, true, int, (int h, void* parameters, int length), (h, parameters, length), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(Close, scanClose, true, int, (), (), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(ReleaseUnit, scanReleaseUnit, true, int, (int h), (h), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(ReserveUnit, scanReserveUnit, true, int, (int h), (h), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(GetLineLength, scanGetLineLength, true, int, (const unsigned char* line, int length, int* value, int type), (line, length, value, type), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(UseSafeUSBTransfer, scanUseSafeUSBTransfer, true, int, (int h, int flag), (h, flag), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(GetHostIp, scanGetHostIp, true, int, (int h, char* buffer, int size), (h, buffer, size), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(GetHostName, scanGetHostName, true, int, (int h, char* buffer, int size), (h, buffer, size), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(GetHardwareType, scanGetHardwareType, true, int, (int h), (h), 2) \
    SCANFWD_ENTRY(ReserveLib, scanReserveLib, false, bool, (), (), false) \
    SCANFWD_ENTRY(ReleaseLib, scanReleaseLib, false, bool, (), (), false) \
    SCANFWD_ENTRY(DumpGlobalTable, DumpGlobalTable, false, bool, (char* buffer, int size), (buffer, size), false) \
    SCANFWD_ENTRY(HasNoOfSTIscannersChanged, HasNoOfSTIscannersChanged, false, bool, (), (), false) \
    SCANFWD_SPECIAL(SetVedEruruReservationKey, SetVedEruruReservationKey, false) \
    SCANFWD_ENTRY(ApplicationAccountInfo, scanApplicationAccountInfo, false, int, (int h, const char* xml), (h, xml), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(logApplicationAccountInfo, logApplicationAccountInfo, false, int, (const char* record, const char* xml), (record, xml), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(GetScannerNameToDisplay, scanGetScannerNameToDisplay, false, int32_t, (int h, char* buffer, unsigned char size), (h, buffer, size), static_cast<int32_t>(0x80004005u)) \
    SCANFWD_ENTRY(SupportStatus, scanSupportStatus, false, bool, (int h), (h), false) \
    SCANFWD_SPECIAL(GetReservationKey, GetReservationKey, false) \
    SCANFWD_ENTRY(SpeedTest, scanSpeedTest, false, int, (int h), (h), -1) \
    SCANFWD_ENTRY(GetPcIpAndMask, GetPcIpAndMask, false, bool, (int h, void* address, void* mask), (h, address, mask), false) \
    SCANFWD_ENTRY(IsScannerUsb3Connected, IsScannerUsb3Connected, false, bool, (int h), (h), false) \
    SCANFWD_ENTRY(IsAutoConfigured, IsAutoConfigured, false, bool, (int h), (h), false) \
    SCANFWD_ENTRY(IsCalibrated, scanIsCalibrated, false, bool, (int h, int mode), (h, mode), false) \
    SCANFWD_ENTRY(backupCreate, backupCreate, false, int, (int h, const char* folder, const char* text), (h, folder, text), 1) \
    SCANFWD_ENTRY(backupRestore, backupRestore, false, int, (int h, const char* folder, const char* text), (h, folder, text), 1) \
    SCANFWD_ENTRY(backupRemove, backupRemove, false, int, (int h, const char* folder, const char* text), (h, folder, text), 1) \
    SCANFWD_ENTRY(setFlashOnDiscBase, setFlashOnDiscBase, false, int, (int unused, const char* folder), (unused, folder), 1) \
    SCANFWD_SPECIAL(setCallBacks, setCallBacks, true) \
    SCANFWD_ENTRY(simulateOpenDuplicateScanner, simulateOpenDuplicateScanner, true, int, (int h, int* duplicate, int mode), (h, duplicate, mode), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(simulateOpenScanner, simulateOpenScanner, true, int, (int* h, int family), (h, family), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(simulateCloseScanner, simulateCloseScanner, true, int, (int h), (h), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(simulateOpenLib2, simulateOpenLib2, true, int, (const char* caller), (caller), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(simulateOpenLib, simulateOpenLib, true, int, (), (), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(simulateCloseLib, simulateCloseLib, true, int, (), (), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(OpenDuplicateScanner, OpenDuplicateScanner, true, int, (int h, int* duplicate, int mode), (h, duplicate, mode), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(simulateCloseDuplicateScanner, simulateCloseDuplicateScanner, true, int, (int duplicate), (duplicate), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(CloseDuplicateScanner, CloseDuplicateScanner, true, int, (int duplicate), (duplicate), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(FromRawFile, scanFromRawFile, true, int, (int h, const char* path, void* header), (h, path, header), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(InitCombined, scanInitCombined, true, int, (int h), (h), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(InitRaw, scanInitRaw, true, int, (int h, ScanFwdProc getEmpty, ScanFwdProc filled, ScanFwdProc ended), (h, getEmpty, filled, ended), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(InitConvert, scanInitConvert, true, int, (int h, ScanFwdProc getFilled, ScanFwdProc release, ScanFwdProc ended), (h, getFilled, release, ended), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(writeRawFileHeader, writeRawFileHeader, true, int, (int h, void* header, ScanFwdProc getBuffer, ScanFwdProc write), (h, header, getBuffer, write), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(readRawFileHeader, readRawFileHeader, true, int, (int h, void* header, ScanFwdProc read), (h, header, read), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(CloseScannerAndReboot, scanCloseScannerAndReboot, true, int, (int h, int bootType), (h, bootType), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(WriteTextToLog, scanWriteTextToLog, true, int, (int h, const char* text), (h, text), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_ENTRY(WriteTextToSWScannerLog, scanWriteTextToSWScannerLog, false, int, (int h, const char* text), (h, text), SCANFWD_MISSING_LIBRARY) \
    SCANFWD_SPECIAL(ReadImageAndMetaData, scanReadImageAndMetaData, false) \
    SCANFWD_SPECIAL(GetErrorMessageUnicode, scanGetErrorMessageUnicode, false) \
    SCANFWD_SPECIAL(GetDiagnosticsErrorMessageUnicode, scanGetDiagnosticsErrorMessageUnicode, false) \
    SCANFWD_SPECIAL(GetErrorMessageFromQlnResultUnicode, scanGetErrorMessageFromQlnResultUnicode, false) \
    SCANFWD_SPECIAL(GetErrorNextErrorMessageUnicode, scanGetErrorNextErrorMessageUnicode, false)
// clang-format on
