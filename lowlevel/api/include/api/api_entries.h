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

// ---- window, scan, send and read entries (src/scan_entries.cpp) ----
#include <atomic>

#include "lowlevel/settings/locks.h"

// Process-wide state of the scan entries.
extern std::atomic<int> g_iSetWindowNesting;      // scanSetWindow calls in progress
extern std::atomic<bool> g_bAccountingPending;    // a scan accounting record waits to be written
extern std::atomic<int> g_iBufferTagCounter;      // tagged image reads since the last scanScan

namespace qln::lowlevel::api {

int ScanSetWindow(int hScanner, void* window, int length);
int ScanScan(int hScanner, void* windowList, int length);
int ScanSend(int hScanner, void* buffer, int length, int dataType, int qualifier);
int ScanSend2(int hScanner, void* buffer, int length, int dataType, int qualifier, int cycleInst);
int ScanRead(int hScanner, void* buffer, int length, int dataType, int qualifier, int* received);
int ScanReadImageData(int hScanner, void* buffer, int length, int dataType, int qualifier, int* received);
int ScanReadImageAndMetaData(int hScanner, int cycleNr, void* image, int imageLength, int* imageReceived,
                             void* metadata, int metadataLength, int* metadataReceived);

// The API lock as an entry holds it, handed to the pipeline driver, which may
// let it go while it waits for image data and take it again. The entry gives
// it back through the same access, whichever state the driver left it in.
class CApiLockAccess {
public:
    explicit CApiLockAccess(CThreadLock& lock) : m_lock(lock) { Lock(); }
    ~CApiLockAccess() {
        if (m_held)
            m_lock.Unlock();
    }
    CApiLockAccess(const CApiLockAccess&) = delete;
    CApiLockAccess& operator=(const CApiLockAccess&) = delete;
    void Lock() {
        if (!m_held) {
            m_lock.Lock();
            m_held = true;
        }
    }
    void Unlock() {
        if (m_held) {
            m_held = false;
            m_lock.Unlock();
        }
    }
    bool IsHeld() const { return m_held; }

private:
    CThreadLock& m_lock;
    bool m_held = false;
};

// The pipeline driver's routes for the scan entries of a pipeline scanner
// (one whose pipeline record holds a pipeline object). The installed pipeline
// driver (SetPipelineDriver) offers them by also implementing this class.
// "n" is the local scanner number.
class IPipelineScanRoutes {
public:
    virtual ~IPipelineScanRoutes() = default;
    // Waits (bounded) until the pipeline and its data retriever are idle.
    virtual int WaitForPipelineStopped(int n, CApiLockAccess* lock) = 0;
    // The analogue offset adjustment that runs before a window.
    virtual int AdjustAnalogOffsetBeforeWindow(int n, const uint8_t* window, int length) = 0;
    // Reads the scanner's status (bounded) until it may scan.
    virtual int WaitForScannerStatusBeforeScan(int n, const char* caller) = 0;
    virtual int SetWindow(int n, uint8_t* window, int length) = 0;
    virtual int Scan(int n, uint8_t* windowList, int length) = 0;
    // passOn is 1 on the way in; the driver clears it for data that must not
    // reach the scanner.
    virtual int Send(int n, uint8_t* buffer, int length, uint8_t dataType, uint16_t qualifier, int& passOn,
                     CApiLockAccess& lock, int cycleInst) = 0;
    virtual int Read(int n, uint8_t* buffer, int length, uint8_t dataType, uint16_t qualifier, int* received,
                     int& passOn, CApiLockAccess& lock) = 0;
    virtual int ReadImageAndMetaData(int n, uint8_t cycleNr, uint8_t* image, int imageLength, int* imageCount,
                                     uint8_t* metadata, int metadataLength, int* metadataCount,
                                     CApiLockAccess& lock) = 0;
    // The permanent enable value of pixel gain and offset (1 or 3 when valid).
    virtual int GetPermanentPixelGainOffset(int n, int& value) = 0;
    virtual int GetStitchedImageRequested(int n, bool& requested) = 0;
    // A client's stop (SEND 0x80, qualifier 1 or 2) before the entry takes
    // the API lock: the pipeline and its data retriever stop (and the scanner
    // is told) before the stop goes on through the driver's send and the
    // firmware path. The wait's result.
    virtual int HandOverStop(int n, uint16_t qualifier) = 0;
    // [PROCESSOR] STATIC_BCO of the pipeline's ini file (default 0).
    virtual int StaticBlackCorrectionSetting() = 0;
};

// The routes of the installed pipeline driver, or null.
IPipelineScanRoutes* PipelineScanRoutes();

// True when the scan accounting is part of this build of the entries.
bool ScanAccountingLinked();

// Values of the scan entries back to their state at load (tests only).
void ResetScanEntryStateForTests();

}  // namespace qln::lowlevel::api
// ---- end of the window, scan, send and read entries ----

// ---- command entries (src/command_entries.cpp) ----
namespace qln::lowlevel {
class IInternalScannerEntries;
}

namespace qln::lowlevel::api {

int ScanTestUnitReady(int hScanner);
int ScanInquiry(int hScanner, void* buffer, int length);
int ScanInquiryPage(int hScanner, void* buffer, int length, int page);
int ScanGetBufferStatus(int hScanner, void* buffer, int length);
int ScanSetTiledThr(int hScanner, void* table, int length);
int ScanSendDiagnostic(int hScanner, void* parameters, int length);
int ScanReceiveDiagnostic(int hScanner, void* buffer, int length);
int ScanObjectPosition(int hScanner, int function, int position);
int ScanReserveUnit(int hScanner);
int ScanReleaseUnit(int hScanner);
int ScanReadBuffer2(int hScanner, void* buffer, int mode, int bufferId, int offset, int length, int cycleInst);
int ScanWriteBuffer2(int hScanner, void* buffer, int mode, int bufferId, int offset, int length, int cycleInst);
int ScanSpeedTest(int hScanner);
int ScanUseLargeBuffers(int hScanner);
int ScanUseSafeUsbTransfer(int hScanner, int flag);
int ScanGetScsiInfo(int hScanner, int* info1, int* info2);
int ScanGetLastAsc(int hScanner);
// Calibration backups of the scanner's stored calibration (lowlevel/specialflash).
int BackupCreate(int hScanner, const char* folder, const char* serial);
int BackupRemove(int hScanner, const char* folder, const char* serial);
int BackupRestore(int hScanner, const char* folder, const char* serial);
// Display name, client texts in the pipeline logs, the client's accounting
// information and the byte-order helpers.
int ScanGetScannerNameToDisplay(int hScanner, char* buffer, uint8_t size);
int ScanWriteTextToLog(int hScanner, const char* text);
int ScanWriteTextToSwScannerLog(int hScanner, const char* text);
int LogApplicationAccountInfoEntry(const char* name, const char* xml);
int ScanApplicationAccountInfo(int hScanner, const char* xml);
uint16_t SwapBytes16(uint16_t value);
uint32_t ReadBigEndianUInt32(const void* buffer, int offset);
unsigned ScanGetHardwareType(int hScanner);
int ScanGetError(unsigned short* sense);
int ScanGetLineLength(const unsigned char* line, int length, int* value, int type);
bool ScanIsCalibrated(int hScanner, int index);
int ScanTestDump(int hScanner);
int ScanGetScsiParameters();
int ScanSetScsiParameters();

// What the command entries ask of the pipeline driver for pipeline scanners
// (a pipeline object in their record). The driver installs itself with
// SetCommandPipeline(); without it the commands of every scanner go to the
// scanner object unchanged. "passOn" comes in set; the driver clears it for a
// command it has served itself (the firmware must not see it).
class ICommandPipeline {
public:
    virtual ~ICommandPipeline() = default;
    // Adapts inquiry pages 0xC1..0xC6 to what the pipeline delivers.
    virtual int InquiryPage(int localScanner, uint8_t* buffer, int length, int page) = 0;
    virtual int ReadBuffer(int localScanner, uint8_t* buffer, int mode, int bufferId, int offset, int length,
                           bool& passOn, int cycleInst) = 0;
    virtual int WriteBuffer(int localScanner, uint8_t* buffer, int mode, int bufferId, int offset, int length,
                            bool& passOn, int cycleInst) = 0;
    virtual void LogLightLevels(int localScanner, int bufferId, const uint8_t* buffer, int length,
                                const char* title) = 0;
    virtual void LogAnalogGainOffset(int localScanner, const uint8_t* buffer, int length) = 0;
    virtual int GetAreaLayout(int localScanner) = 0;
    virtual int RewriteScaling(int localScanner, int lightCycleMode) = 0;
    virtual int RewriteCcdAndKPlateStopStartAndLinearity(int localScanner, int lightCycleMode) = 0;
    // Lamp position (bits 0-1 of status byte 97); 255 and the failure when the read fails.
    virtual int ReadLampPositions(int localScanner, uint8_t& position) = 0;
    virtual bool HasLogging() = 0;
    virtual void ReadHyperTerminalAndLog(int localScanner, const char* text, int value) = 0;
    // The possible-stop mark: true when it was set (it is cleared then).
    virtual bool TakePossibleStop(int localScanner) = 0;
    virtual bool StopPending(int localScanner) = 0;
    virtual void TestDump(int localScanner) = 0;
};
ICommandPipeline* CommandPipeline();
void SetCommandPipeline(ICommandPipeline* pipeline);

// The library's entries as the internal scanner client (scan accounting)
// reaches a scanner: by API handle, through the entry frame.
IInternalScannerEntries& ApiScannerEntries();

}  // namespace qln::lowlevel::api
// ---- end of the command entries ----
