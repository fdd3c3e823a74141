// CScannerWrapper: the process's scanner object wraps the real one (or the
// simulated one) and offers the same operations. On the way through it
//  - maps duplicate scanner numbers (k + 32, k + 64) back to scanner k,
//  - answers the image and state commands itself while a scanner's pipeline
//    converts data or replays a raw scan file,
//  - keeps the open scanners that want it awake: a keep-alive thread reads each
//    such scanner's seconds before sleep every 30 s, asks the other processes
//    of the user (topic kKeepAliveQueryTopic, plat::AskLocalProcesses; a "no"
//    skips the scanner for this pass) and sends the keep-alive command.
//
// The keep-alive thread works on a scanner only while it holds the API lock
// and after it has seen, under that lock, that no stop was asked for. It lets
// go of the lock while it asks the other processes; a scanner that was closed
// meanwhile (the environment's CloseCount moved), also one opened again at
// the same number, gets no keep-alive in that pass.
// StopKeepAlive asks for the stop under the API lock and then waits until the
// thread has ended, or until it is waiting for the API lock that the caller
// holds (from there it only leaves). So after StopKeepAlive, and so after the
// destructor, the thread never touches the wrapper or the wrapped object.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "scanner/scanner_interface.h"
#include "wrapper/wrapper_environment.h"

namespace qln::lowlevel {

// Topic of the question that the keep-alive asks the other processes before
// it wakes a scanner (wParam: the asking process's id, lParam: the scanner's
// API handle). A process that is using the scanner answers "no".
inline constexpr char kKeepAliveQueryTopic[] = "{5B0E7C52-9D1A-4F63-8E27-3A4C6D1F9B80}";
inline constexpr uint32_t kKeepAlivePeriodMs = 30000;
inline constexpr int kKeepAliveScanners = 99;  // local numbers 0..98

// Local number of the which-th duplicate (1 or 2) of scanner k: k + 32 or
// k + 64. -115 when k is not a scanner that can have duplicates (1..31) or
// which is neither 1 nor 2.
int DuplicateScannerNumber(int k, int which);

class CScannerWrapper : public QlnLowLevelScannerInterface {
public:
    // Takes ownership of the wrapped object. environment null: the process's
    // environment (WrapperEnvironment()) at every use.
    explicit CScannerWrapper(QlnLowLevelScannerInterface* wrapped, IWrapperEnvironment* environment = nullptr);
    ~CScannerWrapper() override;
    CScannerWrapper(const CScannerWrapper&) = delete;
    CScannerWrapper& operator=(const CScannerWrapper&) = delete;

    // n for a simulated scanner; the real scanner k for its duplicates
    // k + 32 and k + 64 (n in 32..95); every other number unchanged.
    int GetRealScannerIndex(int n);
    // False while scanner n's pipeline converts data or replays a raw scan file.
    bool CommandGoesToScanner(int n);

    void StartKeepAlive();
    void StopKeepAlive();
    // Waits for the end of every keep-alive thread a stop under the API lock
    // had to leave running (it may be waiting for that lock to leave): the
    // library's close calls it once it has let go of the lock, so that no
    // thread of the library outlives scanCloseLib. Never called while the
    // calling thread holds the lock.
    static void JoinStoppedKeepAlive();
    // Seconds before scanner n sleeps (0: no sleep timer), -1 when unknown.
    int ReadNrSecondsBeforeSleep(int n);
    void SendKeepAlive(int n);

    QlnLowLevelScannerInterface* Wrapped() const { return m_wrapped; }
    IWrapperEnvironment& Environment() const;

    // For tests: the period of the keep-alive passes, measured on plat's clock
    // (a manual clock is followed), and the passes made since construction.
    void SetKeepAlivePeriodMs(uint32_t ms) { m_periodMs = ms; }
    // For tests: what asks the other processes before a keep-alive (the API
    // handle in, a plat::kLocalQuery... answer out) instead of
    // plat::AskLocalProcesses; taken by the next thread started.
    void SetKeepAliveQuery(std::function<int(int apiHandle)> ask) { m_ask = std::move(ask); }
    int KeepAlivePasses() const { return m_passes->load(); }
    bool KeepAliveRunning() const;
    // Keep-alive threads of the process that have not ended yet.
    static int KeepAliveThreadsAlive();

    // QlnLowLevelScannerInterface
    int scanOpenLib() override;
    int scanCloseLib() override;
    int scanRescanScsiBus() override;
    int scanOpenScanner(int index) override;
    int scanCloseScanner(int index) override;
    int scanGetLastAsc(int index) override;
    int scanSetLastAsc(int index, int sense) override;
    int scanGetNextScanner(int* index, int* isOpen, int first) override;
    int scanGetScannerInfo(int index, int* info1, int* info2, int* isOpen) override;
    int scanGetScannerId(int index, int* id) override;
    int scanSetScsiParameters() override;
    int scanGetScsiParameters() override;
    int scanInit(int* index) override;
    int scanGetNextId(int first) override;
    int scanGetScsiInfo(int index, int* info1, int* info2) override;
    int scanTestUnitReady(int index) override;
    int scanInquiry(int index, uint8_t* data, int length) override;
    int scanInquiryPage(int index, uint8_t* data, int length, int page) override;
    int scanScan(int index, uint8_t* windowList, int length) override;
    int scanGetBufferStatus(int index, uint8_t* data, int length) override;
    int scanUseLargeBuffers(int index) override;
    int scanRead(int index, uint8_t* data, int length, int dataType, int qualifier, int* received) override;
    int scanReadImageData(int index, uint8_t* data, int length, int* received, int value4, int value5) override;
    int scanSend(int index, uint8_t* data, int length, int dataType, int qualifier) override;
    int scanSetWindow(int index, uint8_t* window, int length) override;
    int scanSetTiledThr(int index, uint8_t* table, int length) override;
    int scanGetError(uint16_t* sense) override;
    int scanObjectPosition(int index, int function, int count) override;
    int scanWriteBuffer(int index, uint8_t* data, int mode, int bufferId, int offset, int length) override;
    int scanReadBuffer(int index, uint8_t* data, int mode, int bufferId, int offset, int length) override;
    int scanReceiveDiagnostic(int index, uint8_t* data, int length) override;
    int scanSendDiagnostic(int index, uint8_t* data, int length) override;
    int scanClose() override;
    int scanReleaseUnit(int index) override;
    int scanReserveUnit(int index) override;
    int scanGetLineLength(uint8_t* data, int length, int* lineLength, int kind) override;
    int scanGetHardwareType(int index) override;
    int scanGetHostIp(int index, char* buffer, int size) override;
    int scanGetHostName(int index, char* buffer, int size) override;
    int scanUseSafeUSBTransfer(int index, int on) override;
    int SetExpectedBytesPerLine(int index, int bytesPerLine) override;
    bool GetPcIpAndMask(int index, uint32_t* address, uint32_t* mask) override;
    void SetGigabitProperties(unsigned index, uint8_t properties) override;
    void scanToRawFile(int value1, int value2) override;
    void scanFromRawFile(int value1, int value2) override;
    bool HasNoOfSTIscannersChanged() override;
    void SetVedEruruReservationKey(unsigned index, const uint8_t* key) override;
    bool IsReservedByKey(int index) override;
    int scanSpeedTest(int index) override;
    bool IsScannerUsb3Connected(int index) override;
    bool IsAutoConfigured(int index) override;
    std::string GetUsbServiceConnectionText(int index) override;

private:
    struct KeepAliveRun;
    static void KeepAliveThread(void* argument);
    static bool KeepAliveOnScanner(KeepAliveRun& run, int n);
    static bool LockForKeepAlive(KeepAliveRun& run);
    // Until the run's thread has ended, and joined when it is our own.
    static void WaitForEnd(KeepAliveRun& run);

    QlnLowLevelScannerInterface* m_wrapped;
    IWrapperEnvironment* m_environment;
    // One block per started thread, shared with it; the thread record lives in
    // it, so a thread that outlives the wrapper still has its own.
    std::shared_ptr<KeepAliveRun> m_run;
    uint32_t m_periodMs = kKeepAlivePeriodMs;
    std::function<int(int apiHandle)> m_ask;
    std::shared_ptr<std::atomic<int>> m_passes = std::make_shared<std::atomic<int>>(0);
};

}  // namespace qln::lowlevel
