// BasicSTIScanner: the scanner object of real scanners. It owns the scanner
// table, one transport per kind of connection, the device lock of USB scanners
// and one command thread that executes every command of every scanner of the
// process, one at a time.
//
// Posting: an operation takes the command lock (m_csCommand), fills a command,
// hands it to the thread and waits for its end. The wait is bounded
// (CommandWaitMs, 30 s by default): a transport call that hangs gives -1003 to
// its caller instead of freezing every entry of the process. The command keeps
// its own copy of the caller's data, so a late end never writes into a buffer
// the caller has already given up; the next command waits (bounded again)
// until the thread is free.
//
// An exception inside a transport call ends the command with 5 and ends the
// thread; the next posting starts a new one, which builds the scanner list
// again before it executes its command.
//
// The end of the object waits for a command still in its transport call, for
// one command wait; after that every transport aborts its transfers
// (AbortIo) and the thread is joined, so that closing the library is bounded
// too.
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "scanner/caller_buffer.h"
#include "scanner/device_lock.h"
#include "scanner/scanner_interface.h"
#include "scanner/scanner_record.h"
#include "scanner/scanner_seams.h"
#include "scanner/scanner_transport.h"

namespace qln::lowlevel {

inline constexpr uint32_t kDefaultCommandWaitMs = 30000;   // the library's "30 secs"
inline constexpr uint32_t kDefaultStartupWaitMs = 120000;
inline constexpr uint32_t kBadScannerPingMs = 5000;
inline constexpr int kGigabitEntries = 10;

struct BasicSTIScannerConfig {
    // Transports by kind; null gives the "not supported" transport.
    std::unique_ptr<IScannerTransport> usbSti;      // type 1
    std::unique_ptr<IScannerTransport> usbService;  // type 5
    std::unique_ptr<IScannerTransport> scsiSti;     // types 2 and 3
    std::unique_ptr<IScannerTransport> ethernet;    // type 4
    std::unique_ptr<IScannerListSource> listSource;
    std::unique_ptr<IScanSpeedTests> speedTests;    // null: SET WINDOW keeps the window's speed
    ImageDataProtocolFactory protocolFactory;       // empty: network scans without the image-data protocol
    // Device-lock owner slot; null: the process's reservation storage when present.
    IDeviceLockOwnerSlot* ownerSlot = nullptr;
    uint32_t commandWaitMs = kDefaultCommandWaitMs;
    uint32_t startupWaitMs = kDefaultStartupWaitMs;
    uint32_t deviceLockTimeoutMs = kDeviceLockTimeoutMs;
    int testBeforeScan = 1;                          // [UDP] TestBeforeScan
    // The unit's stored scan speed (reservation storage, by the scanner's API handle).
    std::function<int16_t(int index)> storedUnitSpeed;
    // Deletes the gigabit log file before a network SET WINDOW.
    std::function<void()> deleteGbeLog;
};

class BasicSTIScanner : public QlnLowLevelScannerInterface {
public:
    BasicSTIScanner();
    explicit BasicSTIScanner(BasicSTIScannerConfig config);
    ~BasicSTIScanner() override;
    BasicSTIScanner(const BasicSTIScanner&) = delete;
    BasicSTIScanner& operator=(const BasicSTIScanner&) = delete;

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
    int scanSetScsiParameters() override { return 0; }
    int scanGetScsiParameters() override { return 0; }
    int scanInit(int* index) override;
    int scanGetNextId(int first) override;
    int scanGetScsiInfo(int index, int* info1, int* info2) override;
    int scanTestUnitReady(int index) override;
    int scanInquiry(int index, uint8_t* data, int length) override;
    int scanInquiryPage(int index, uint8_t* data, int length, int page) override;
    int scanScan(int index, uint8_t* windowList, int length) override;
    int scanGetBufferStatus(int index, uint8_t* data, int length) override;
    int scanUseLargeBuffers(int) override { return 1; }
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
    void scanToRawFile(int, int) override {}
    void scanFromRawFile(int, int) override {}
    bool HasNoOfSTIscannersChanged() override;
    void SetVedEruruReservationKey(unsigned index, const uint8_t* key) override;
    bool IsReservedByKey(int index) override;
    int scanSpeedTest(int index) override;
    bool IsScannerUsb3Connected(int index) override;
    bool IsAutoConfigured(int index) override;
    std::string GetUsbServiceConnectionText(int index) override;

    // For the library's own parts and tests.
    CScannerTable& Table() { return m_table; }
    CDeviceLock& DeviceLock() { return *m_deviceLock; }
    IScannerTransport* TransportFor(int type);
    uint8_t GigabitProperties(int index) const;
    // Kernel thread id of the current command thread (0 when none runs).
    uint32_t CommandThreadId() const { return m_threadId.load(); }
    int StartResult() const { return m_startResult.load(); }
    int NetworkSpeed() const { return m_iNetworkSpeed; }
    void SetCommandWaitMs(uint32_t ms) { m_commandWaitMs = ms; }
    int PendingReopens() const { return m_numOpenBeforeBadScannerClose.load(); }

private:
    struct CommandFields {
        uint32_t m_iCommand = 0;
        int m_iScanner = 99;
        int m_iIsOpen = 0;
        int m_iFirst = 0;
        uint32_t m_iPositionFunction = 0;
        uint32_t m_iPositionCount = 0;
        uint8_t m_bAllocLength = 0;
        uint8_t m_bPageCode = 0;
        int m_iReadLength = 0;
        int m_iReceived = 0;
        uint8_t m_bDataType = 0;
        uint16_t m_wQualifier = 0;
        uint32_t m_iSendLength = 0;
        uint16_t m_wLength = 0;
        uint8_t m_bBufferMode = 0;
        uint8_t m_bBufferId = 0;
        uint32_t m_iBufferOffset = 0;
        uint32_t m_iBufferLength = 0;
        int m_iInfo1 = 0;
        int m_iInfo2 = 0;
        int m_ret = 0;
    };
    // One posted command with its own copy of the data (m_pData of the
    // command fields is data.data()).
    // A command's data buffer. It is allocated without being filled (not even
    // element by element, as a vector's resize would in a build without
    // optimisation: that loop was most of a scan's time there); Post fills what
    // it must (a copy of the caller's data, or zeros) before the thread sees it.
    class CommandBuffer {
    public:
        uint8_t* data() noexcept { return m_bytes.get(); }
        const uint8_t* data() const noexcept { return m_bytes.get(); }
        size_t size() const noexcept { return m_size; }
        bool empty() const noexcept { return m_size == 0; }
        size_t capacity() const noexcept { return m_capacity; }
        // The first min(old size, n) bytes are kept; the rest is not filled.
        void resize(size_t n) {
            if (n > m_capacity) {
                std::unique_ptr<uint8_t[]> grown(new uint8_t[n]);
                if (m_size > 0)
                    std::memcpy(grown.get(), m_bytes.get(), m_size);
                m_bytes = std::move(grown);
                m_capacity = n;
            }
            m_size = n;
        }
        void swap(CommandBuffer& other) noexcept {
            std::swap(m_bytes, other.m_bytes);
            std::swap(m_size, other.m_size);
            std::swap(m_capacity, other.m_capacity);
        }

    private:
        std::unique_ptr<uint8_t[]> m_bytes;
        size_t m_size = 0;
        size_t m_capacity = 0;
    };
    struct Command {
        CommandFields f;
        CommandBuffer data;
        // ImageIn: the caller's buffer, lent to the thread until Post returns
        // (held in the command: no allocation of its own per read).
        std::optional<CallerBufferLease> lease;
        bool done = false;
    };
    // ImageIn: image data; only the bytes the transport received are handed
    // back, so the buffer needs no filling (the bulk of a scan's time).
    enum class DataFlow { None, In, Out, InOut, ImageIn };

    void Construct();
    // Command thread.
    void StartCommandThread();
    void CommandThreadProc(uint64_t generation);
    void InitializeOnCommandThread();
    void ShutdownOnCommandThread();
    void ExecuteOnThread(Command& cmd);
    int ExecuteCommand(Command& cmd);
    void ExceptionPath(Command* cmd);
    // Posting.
    int Post(CommandFields fields, uint8_t* callerData, size_t dataLength, DataFlow flow, CommandFields* out = nullptr);
    int sendCommandToThreadAndWait(const std::shared_ptr<Command>& cmd);
    int PostOnce(const std::shared_ptr<Command>& cmd, uint64_t& startTick);
    IScannerTransport* CallerRunTransport(const Command& cmd);
    bool ThreadAlive() const;
    bool EnsureThread();
    template <class Pred>
    bool WaitBounded(std::unique_lock<std::mutex>& lock, uint32_t boundMs, Pred pred);
    // Opens and closes on the command thread.
    int OpenScannerOnThread(int index);
    int CloseScannerOnThread(int index);
    // The device-lock frame around one transport call.
    template <class Op>
    int Frame(int index, const char* name, Op&& op);
    int ThreadScanRead(Command& cmd);
    int ThreadScan(Command& cmd);
    int ThreadSetWindow(Command& cmd);
    int ThreadTestSpeed(Command& cmd);
    void ReportCommandException(int index, const char* name);
    void DeleteProtocolManager();

    BasicSTIScannerConfig m_config;
    CScannerTable m_table;
    std::unique_ptr<IScannerTransport> m_nullTransport;
    std::unique_ptr<CStorageOwnerSlot> m_storageSlot;
    std::unique_ptr<CDeviceLock> m_deviceLock;
    std::array<std::atomic<uint8_t>, kGigabitEntries> m_gigabit{};
    std::atomic<int> m_startResult{0};
    uint32_t m_commandWaitMs;

    // Command lock and the hand-over between posters and the thread.
    std::recursive_mutex m_csCommand;
    // The buffer of the last image read that ended (guarded by m_csCommand):
    // the next image read takes it instead of a fresh one. A read that did
    // not end in time keeps its buffer, for the thread may still write to it.
    CommandBuffer m_spareImageBuffer;
    std::mutex m_mx;
    std::condition_variable m_cv;        // posters and waiters for the thread's start and end
    // The idle thread waits here alone: a command that runs on the posting
    // thread frees the slot without waking it.
    std::condition_variable m_threadCv;
    std::shared_ptr<Command> m_current;  // handed to the thread, null when it is free
    bool m_busy = false;                 // the thread is executing m_current
    bool m_threadReady = false;          // start-up done ("done" event of the start)
    bool m_kill = false;
    uint64_t m_generation = 0;
    std::thread m_thread;
    std::atomic<uint32_t> m_threadExitCode{0};
    std::atomic<uint32_t> m_threadId{0};
    int m_iScanner = 99;  // walk position / last scanner, carried from command to command

    // Bad-scanner bookkeeping of the command thread.
    std::atomic<int> m_numOpenBeforeBadScannerClose{0};
    int m_iBadScannerIndex = 0;
    bool m_bRecovering = false;

    // Network and speed state (command thread, or posters under the command lock).
    std::unique_ptr<IImageDataProtocol> m_pProtocolMgr;
    int m_iNetworkSpeed = 110;
    bool m_bNetworkUnitReserved = false;
    int m_iSpeedCache = 0;
    int m_iSpeedCacheScanner = 0;
};

}  // namespace qln::lowlevel
