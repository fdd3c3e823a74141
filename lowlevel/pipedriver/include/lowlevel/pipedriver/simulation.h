// Scanners without hardware and second pipelines on a scanner.
//
// CSimulateScanner is a scanner object that answers every operation itself;
// inquiry pages, reads and buffer reads come from the simulation operations of
// the configuration manager in the scanner's pipeline record. The entries
// below are the library's duplicate and simulation entries.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "api/pipeline_driver.h"
#include "scanner/scanner_interface.h"

namespace qln::lowlevel::pipedriver {

class CSimulateScanner : public QlnLowLevelScannerInterface {
public:
    int scanOpenLib() override { return 0; }
    int scanCloseLib() override { return 0; }
    int scanRescanScsiBus() override { return 0; }
    int scanOpenScanner(int) override { return 0; }
    int scanCloseScanner(int) override { return 0; }
    int scanGetLastAsc(int) override { return m_lastAsc.load(); }
    int scanSetLastAsc(int, int sense) override {
        m_lastAsc = sense;
        return 0;
    }
    int scanGetNextScanner(int* index, int*, int) override;
    int scanGetScannerInfo(int, int*, int*, int*) override { return 0; }
    int scanGetScannerId(int, int*) override { return 0; }
    int scanSetScsiParameters() override { return 0; }
    int scanGetScsiParameters() override { return 0; }
    int scanInit(int*) override { return 0; }
    int scanGetNextId(int) override { return 0; }
    int scanGetScsiInfo(int, int*, int*) override { return 0; }
    int scanTestUnitReady(int) override { return 0; }
    int scanInquiry(int, uint8_t*, int) override { return 0; }
    int scanInquiryPage(int index, uint8_t* data, int length, int page) override;
    int scanScan(int index, uint8_t*, int) override;
    int scanGetBufferStatus(int, uint8_t*, int) override { return 0; }
    int scanUseLargeBuffers(int) override { return 0; }
    int scanRead(int index, uint8_t* data, int length, int dataType, int qualifier, int* received) override;
    int scanReadImageData(int, uint8_t*, int, int*, int, int) override { return 0; }
    int scanSend(int, uint8_t*, int, int, int) override { return 0; }
    int scanSetWindow(int index, uint8_t* window, int length) override;
    int scanSetTiledThr(int, uint8_t*, int) override { return 0; }
    int scanGetError(uint16_t*) override { return 0; }
    int scanObjectPosition(int, int, int) override { return 0; }
    int scanWriteBuffer(int, uint8_t*, int, int, int, int) override { return 0; }
    int scanReadBuffer(int index, uint8_t* data, int mode, int bufferId, int offset, int length) override;
    int scanReceiveDiagnostic(int, uint8_t*, int) override { return 0; }
    int scanSendDiagnostic(int, uint8_t*, int) override { return 0; }
    int scanClose() override { return 0; }
    int scanReleaseUnit(int) override { return 0; }
    int scanReserveUnit(int) override { return 0; }
    int scanGetLineLength(uint8_t*, int, int*, int) override { return 0; }
    int scanGetHardwareType(int) override { return 0; }
    int scanGetHostIp(int, char*, int) override { return 0; }
    int scanGetHostName(int, char*, int) override { return 0; }
    int scanUseSafeUSBTransfer(int, int) override { return 0; }
    int SetExpectedBytesPerLine(int index, int bytesPerLine) override;
    bool GetPcIpAndMask(int, uint32_t*, uint32_t*) override { return false; }
    void SetGigabitProperties(unsigned, uint8_t) override {}
    void scanToRawFile(int, int) override {}
    void scanFromRawFile(int, int) override {}
    bool HasNoOfSTIscannersChanged() override { return false; }
    void SetVedEruruReservationKey(unsigned, const uint8_t*) override {}
    bool IsReservedByKey(int) override { return true; }
    int scanSpeedTest(int) override { return -1; }
    bool IsScannerUsb3Connected(int) override { return false; }
    bool IsAutoConfigured(int) override { return false; }

private:
    // Image lines of the scan a scanner still has to deliver: the lines of
    // its last window (counted from the scan's start), or -1 while no window
    // was set (the lines then never end).
    struct ImageState {
        int64_t windowLines = -1;
        int64_t linesLeft = -1;
        int bytesPerLine = 0;
    };
    ImageState* StateOf(int index);

    std::atomic<int> m_lastAsc{0};
    std::mutex m_imageLock;
    ImageState m_image[api::kPipelineRecords];
};

// Gives the scanner's record the manager of a simulated type (nothing when it
// has one already); 141 for a type that cannot be simulated.
int OpenSimulatedConfiguration(int localScanner, int simulatedType);

// The duplicate and simulation entries.
int OpenDuplicateScanner(int hScanner, int* duplicate, int mode);
int CloseDuplicateScanner(int duplicate);
int SimulateOpenLib();
int SimulateOpenLib2(const char* callerText);
int SimulateCloseLib();
int SimulateOpenScanner(int* hScanner, int family);
int SimulateCloseScanner(int hScanner);
int SimulateOpenDuplicateScanner(int hScanner, int* duplicate, int mode);
int SimulateCloseDuplicateScanner(int duplicate);

}  // namespace qln::lowlevel::pipedriver
