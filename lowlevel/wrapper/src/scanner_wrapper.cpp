#include "wrapper/scanner_wrapper.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "lowlevel/settings/lib_thread.h"
#include "platform/clock.h"
#include "platform/local_query.h"
#include "platform/process.h"
#include "scanner/scanner_results.h"

namespace qln::lowlevel {
namespace {

constexpr int kStatusDataType = 0x80;
constexpr int kStatusLength = 38;
constexpr int kKeepAliveDataType = 0x81;
constexpr int kKeepAliveQualifier = 5;
// Each other process gets this long to answer the keep-alive question.
constexpr uint32_t kQueryReplyMs = 2000;

std::atomic<int> g_keepAliveThreads{0};

int RealIndex(IWrapperEnvironment& env, int n) {
    if (env.SimulationType(n) != 0)
        return n;
    // Duplicates live in 32..95 only; 96..99 are scanners of their own.
    return (n >= 32 && n < 96) ? (n & 31) : n;
}

}  // namespace

int DuplicateScannerNumber(int k, int which) {
    if (k < 1 || k > 31 || (which != 1 && which != 2))
        return kScanInternalError;
    return which == 1 ? (k | 32) : (k | 64);
}

struct CScannerWrapper::KeepAliveRun {
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    bool wake = false;            // the wake-up semaphore's one count
    bool semaphoreOpen = true;    // closed by StopKeepAlive: the next wait fails
    bool parkedAtLock = false;    // waiting for the API lock
    bool ended = false;
    CScannerWrapper* owner = nullptr;  // used only under the API lock with stop clear
    IWrapperEnvironment* env = nullptr;
    uint32_t periodMs = kKeepAlivePeriodMs;
    std::function<int(int apiHandle)> ask;  // the question to the other processes
    std::shared_ptr<std::atomic<int>> passes;
    CLibThread thread;
};

CScannerWrapper::CScannerWrapper(QlnLowLevelScannerInterface* wrapped, IWrapperEnvironment* environment)
    : m_wrapped(wrapped), m_environment(environment) {}

CScannerWrapper::~CScannerWrapper() {
    StopKeepAlive();
    delete m_wrapped;
    m_wrapped = nullptr;
}

IWrapperEnvironment& CScannerWrapper::Environment() const {
    return m_environment ? *m_environment : WrapperEnvironment();
}

int CScannerWrapper::GetRealScannerIndex(int n) { return RealIndex(Environment(), n); }

bool CScannerWrapper::CommandGoesToScanner(int n) {
    IWrapperEnvironment& env = Environment();
    if (env.SimulationType(n) != 0 || !env.HasPipeline(n))
        return true;
    const int mode = env.ScanMode(n);
    if (mode == kScanModeConversion)
        return false;
    if (mode == kScanModeCombined || mode == kScanModeRaw)
        return !env.HasInputRawFile(n);
    return false;
}

// ---- keep-alive ---------------------------------------------------------------

int CScannerWrapper::KeepAliveThreadsAlive() { return g_keepAliveThreads.load(); }

bool CScannerWrapper::KeepAliveRunning() const {
    if (!m_run)
        return false;
    std::lock_guard<std::mutex> lk(m_run->m);
    return !m_run->ended;
}

void CScannerWrapper::StartKeepAlive() {
    IWrapperEnvironment& env = Environment();
    if (env.ScanningApplicationFlag() || !env.DataProcessingOn())
        return;
    if (m_run) {
        std::lock_guard<std::mutex> lk(m_run->m);
        if (!m_run->ended && !m_run->stop)
            return;
    }
    StopKeepAlive();
    auto run = std::make_shared<KeepAliveRun>();
    run->owner = this;
    run->env = &env;
    run->periodMs = m_periodMs;
    run->ask = m_ask;
    run->passes = m_passes;
    g_keepAliveThreads.fetch_add(1);
    auto* argument = new std::shared_ptr<KeepAliveRun>(run);
    if (!run->thread.Start(&CScannerWrapper::KeepAliveThread, argument, "QL.KeepAlive", 1)) {
        delete argument;
        g_keepAliveThreads.fetch_sub(1);
        return;
    }
    m_run = std::move(run);
}

namespace {
// Keep-alive runs stopped under the API lock, whose threads are still to be
// waited for.
std::mutex g_stoppedLock;
std::vector<std::shared_ptr<void>> g_stopped;
}  // namespace

void CScannerWrapper::StopKeepAlive() {
    std::shared_ptr<KeepAliveRun> run = std::move(m_run);
    if (!run)
        return;
    {
        // Under the API lock the thread is not in the middle of its work on a
        // scanner; from here on it sees the stop before it touches anything.
        std::lock_guard<CThreadLock> api(run->env->ApiLock());
        std::lock_guard<std::mutex> lk(run->m);
        run->stop = true;
        run->wake = true;
        run->cv.notify_all();
    }
    {
        std::unique_lock<std::mutex> lk(run->m);
        run->cv.wait(lk, [&] { return run->ended || run->parkedAtLock; });
        run->semaphoreOpen = false;
        run->owner = nullptr;
    }
    if (run->env->ApiLock().HeldByThisThread()) {
        // The thread may be waiting for the lock we hold: it ends once we let
        // go, and is waited for then.
        std::lock_guard<std::mutex> lk(g_stoppedLock);
        g_stopped.push_back(std::move(run));
        return;
    }
    WaitForEnd(*run);
}

void CScannerWrapper::WaitForEnd(KeepAliveRun& run) {
    {
        std::unique_lock<std::mutex> lk(run.m);
        run.cv.wait(lk, [&] { return run.ended; });
    }
    run.thread.Join();
}

void CScannerWrapper::JoinStoppedKeepAlive() {
    std::vector<std::shared_ptr<void>> stopped;
    {
        std::lock_guard<std::mutex> lk(g_stoppedLock);
        stopped.swap(g_stopped);
    }
    for (const std::shared_ptr<void>& entry : stopped)
        WaitForEnd(*std::static_pointer_cast<KeepAliveRun>(entry));
}

bool CScannerWrapper::LockForKeepAlive(KeepAliveRun& run) {
    {
        std::lock_guard<std::mutex> lk(run.m);
        if (run.stop)
            return false;
        run.parkedAtLock = true;
        run.cv.notify_all();
    }
    run.env->ApiLock().Lock();
    std::lock_guard<std::mutex> lk(run.m);
    run.parkedAtLock = false;
    if (run.stop) {
        run.env->ApiLock().Unlock();
        return false;
    }
    return true;
}

// One scanner of a pass; false when the thread is to end.
bool CScannerWrapper::KeepAliveOnScanner(KeepAliveRun& run, int n) {
    IWrapperEnvironment& env = *run.env;
    if (RealIndex(env, n) != n)
        return true;
    if (!LockForKeepAlive(run))
        return false;
    bool selected = false;
    int seconds = -1;
    int handle = n;
    // The scanner as it is now: the keep-alive goes to it only when it was
    // not closed while the lock was let go.
    uint64_t closes = 0;
    try {
        closes = env.CloseCount(n);
        selected = env.OpenCount(n) > 0 && env.HasConfigurationManager(n) && env.HasPipeline(n) &&
                   env.SupportsKeepAlive(n);
        if (selected) {
            seconds = run.owner->ReadNrSecondsBeforeSleep(n);
            handle = env.ApiHandleOf(n);
        }
    } catch (...) {
        seconds = -1;
    }
    env.ApiLock().Unlock();
    if (!selected || seconds <= 0)
        return true;

    // Asked without the API lock: the other processes may be inside the library.
    const int answer = run.ask ? run.ask(handle)
                               : plat::AskLocalProcesses(kKeepAliveQueryTopic, plat::CurrentProcessId(), handle,
                                                         kQueryReplyMs);
    if (answer == plat::kLocalQueryDenied)
        return true;
    if (!LockForKeepAlive(run))
        return false;
    try {
        // Closed meanwhile (perhaps opened again, perhaps another scanner now
        // at this number, whose user was not asked): nothing is sent.
        if (env.CloseCount(n) == closes)
            run.owner->SendKeepAlive(n);
    } catch (...) {
    }
    env.ApiLock().Unlock();
    return true;
}

void CScannerWrapper::KeepAliveThread(void* argument) {
    std::shared_ptr<KeepAliveRun> run = std::move(*static_cast<std::shared_ptr<KeepAliveRun>*>(argument));
    delete static_cast<std::shared_ptr<KeepAliveRun>*>(argument);
    IWrapperEnvironment& env = *run->env;
    int n = -1;
    try {
        for (;;) {
            {
                std::lock_guard<std::mutex> lk(run->m);
                if (run->stop)
                    break;
            }
            if (!env.DataProcessingOn() || env.ScanningApplicationFlag())
                break;
            bool ending = false;
            for (n = 0; n < kKeepAliveScanners && !ending; ++n)
                ending = !KeepAliveOnScanner(*run, n);
            if (ending)
                break;
            // Wait for the period (on plat's clock) or a wake-up. The pass is
            // counted once the deadline is fixed, so a test that moves a manual
            // clock after seeing the count moves it past that deadline.
            const uint64_t deadline = plat::TickCount64() + run->periodMs;
            run->passes->fetch_add(1);
            std::unique_lock<std::mutex> lk(run->m);
            for (;;) {
                if (!run->semaphoreOpen || run->stop) {
                    run->stop = true;
                    break;
                }
                if (run->wake) {
                    run->wake = false;
                    break;
                }
                const uint64_t now = plat::TickCount64();
                if (now >= deadline)
                    break;
                // A manual clock moves without notice: look again shortly.
                const auto step = plat::CurrentClock().IsManual() ? std::chrono::milliseconds(2)
                                                                  : std::chrono::milliseconds(deadline - now);
                run->cv.wait_for(lk, step);
            }
        }
    } catch (...) {
        if (n >= 0 && n < kKeepAliveScanners && env.HasPipeline(n))
            env.PipelineLog(n, true, " in KeepAlive thread, hs", n);
    }
    {
        std::lock_guard<std::mutex> lk(run->m);
        run->ended = true;
        run->owner = nullptr;
        run->cv.notify_all();
    }
    g_keepAliveThreads.fetch_sub(1);
}

int CScannerWrapper::ReadNrSecondsBeforeSleep(int n) {
    IWrapperEnvironment& env = Environment();
    std::lock_guard<CThreadLock> api(env.ApiLock());
    if (!env.HasPipeline(n) || env.OpenCount(n) <= 0)
        return -1;
    uint8_t status[kStatusLength] = {};
    int received = 0;
    int result = m_wrapped->scanRead(n, status, kStatusLength, kStatusDataType, 0, &received);
    if (result != 0 || received < kStatusLength) {
        env.PipelineLog(n, true, "  Error: ReadNrSecondsBeforeSleep failed", std::nullopt);
        return -1;
    }
    const int seconds = static_cast<int>((uint32_t{status[34]} << 24) | (uint32_t{status[35]} << 16) |
                                         (uint32_t{status[36]} << 8) | uint32_t{status[37]});
    env.PipelineLog(n, false, "  ReadNrSecondsBeforeSleep", seconds);
    return seconds;
}

void CScannerWrapper::SendKeepAlive(int n) {
    IWrapperEnvironment& env = Environment();
    // The configuration manager is asked under the lock: a close may delete it.
    std::lock_guard<CThreadLock> api(env.ApiLock());
    if (!env.HasConfigurationManager(n) || !env.SupportsKeepAlive(n))
        return;
    if (env.OpenCount(n) <= 0)
        return;
    int result = m_wrapped->scanSend(n, nullptr, 0, kKeepAliveDataType, kKeepAliveQualifier);
    if (env.HasPipeline(n)) {
        if (result == 0)
            env.PipelineLog(n, false, "  SendKeepAlive succeeded", std::nullopt);
        else
            env.PipelineLog(n, true, "  Error: SendKeepAlive failed", std::nullopt);
    }
}

// ---- the operations ---------------------------------------------------------------

int CScannerWrapper::scanOpenLib() { return m_wrapped->scanOpenLib(); }

int CScannerWrapper::scanCloseLib() {
    StopKeepAlive();
    return m_wrapped->scanCloseLib();
}

int CScannerWrapper::scanRescanScsiBus() { return m_wrapped->scanRescanScsiBus(); }

int CScannerWrapper::scanOpenScanner(int index) {
    StartKeepAlive();
    return m_wrapped->scanOpenScanner(GetRealScannerIndex(index));
}

int CScannerWrapper::scanCloseScanner(int index) { return m_wrapped->scanCloseScanner(GetRealScannerIndex(index)); }
int CScannerWrapper::scanGetLastAsc(int index) { return m_wrapped->scanGetLastAsc(GetRealScannerIndex(index)); }
int CScannerWrapper::scanSetLastAsc(int index, int sense) {
    return m_wrapped->scanSetLastAsc(GetRealScannerIndex(index), sense);
}
int CScannerWrapper::scanGetNextScanner(int* index, int* isOpen, int first) {
    return m_wrapped->scanGetNextScanner(index, isOpen, first);
}
int CScannerWrapper::scanGetScannerInfo(int index, int* info1, int* info2, int* isOpen) {
    return m_wrapped->scanGetScannerInfo(GetRealScannerIndex(index), info1, info2, isOpen);
}
int CScannerWrapper::scanGetScannerId(int index, int* id) {
    return m_wrapped->scanGetScannerId(GetRealScannerIndex(index), id);
}
int CScannerWrapper::scanSetScsiParameters() { return m_wrapped->scanSetScsiParameters(); }
int CScannerWrapper::scanGetScsiParameters() { return m_wrapped->scanGetScsiParameters(); }
int CScannerWrapper::scanInit(int* index) { return m_wrapped->scanInit(index); }
int CScannerWrapper::scanGetNextId(int first) { return m_wrapped->scanGetNextId(first); }
int CScannerWrapper::scanGetScsiInfo(int index, int* info1, int* info2) {
    return m_wrapped->scanGetScsiInfo(GetRealScannerIndex(index), info1, info2);
}
int CScannerWrapper::scanTestUnitReady(int index) { return m_wrapped->scanTestUnitReady(GetRealScannerIndex(index)); }
int CScannerWrapper::scanInquiry(int index, uint8_t* data, int length) {
    return m_wrapped->scanInquiry(GetRealScannerIndex(index), data, length);
}
int CScannerWrapper::scanInquiryPage(int index, uint8_t* data, int length, int page) {
    return m_wrapped->scanInquiryPage(GetRealScannerIndex(index), data, length, page);
}
int CScannerWrapper::scanScan(int index, uint8_t* windowList, int length) {
    if (!CommandGoesToScanner(index))
        return 0;
    return m_wrapped->scanScan(GetRealScannerIndex(index), windowList, length);
}
int CScannerWrapper::scanGetBufferStatus(int index, uint8_t* data, int length) {
    return m_wrapped->scanGetBufferStatus(GetRealScannerIndex(index), data, length);
}
int CScannerWrapper::scanUseLargeBuffers(int index) {
    return m_wrapped->scanUseLargeBuffers(GetRealScannerIndex(index));
}
int CScannerWrapper::scanRead(int index, uint8_t* data, int length, int dataType, int qualifier, int* received) {
    if (!CommandGoesToScanner(index)) {
        if (data != nullptr && length > 0)
            std::memset(data, 0, static_cast<size_t>(length));
        if (received != nullptr)
            *received = length;
        return 0;
    }
    return m_wrapped->scanRead(GetRealScannerIndex(index), data, length, dataType, qualifier, received);
}
int CScannerWrapper::scanReadImageData(int index, uint8_t* data, int length, int* received, int value4, int value5) {
    return m_wrapped->scanReadImageData(GetRealScannerIndex(index), data, length, received, value4, value5);
}
int CScannerWrapper::scanSend(int index, uint8_t* data, int length, int dataType, int qualifier) {
    if (!CommandGoesToScanner(index))
        return 0;
    return m_wrapped->scanSend(GetRealScannerIndex(index), data, length, dataType, qualifier);
}
int CScannerWrapper::scanSetWindow(int index, uint8_t* window, int length) {
    if (!CommandGoesToScanner(index))
        return 0;
    return m_wrapped->scanSetWindow(GetRealScannerIndex(index), window, length);
}
int CScannerWrapper::scanSetTiledThr(int index, uint8_t* table, int length) {
    return m_wrapped->scanSetTiledThr(GetRealScannerIndex(index), table, length);
}
int CScannerWrapper::scanGetError(uint16_t* sense) { return m_wrapped->scanGetError(sense); }
int CScannerWrapper::scanObjectPosition(int index, int function, int count) {
    return m_wrapped->scanObjectPosition(GetRealScannerIndex(index), function, count);
}
int CScannerWrapper::scanWriteBuffer(int index, uint8_t* data, int mode, int bufferId, int offset, int length) {
    if (!CommandGoesToScanner(index))
        return 0;
    return m_wrapped->scanWriteBuffer(GetRealScannerIndex(index), data, mode, bufferId, offset, length);
}
int CScannerWrapper::scanReadBuffer(int index, uint8_t* data, int mode, int bufferId, int offset, int length) {
    if (!CommandGoesToScanner(index)) {
        if (data != nullptr && length > 0)
            std::memset(data, 0, static_cast<size_t>(length));
        return 0;
    }
    return m_wrapped->scanReadBuffer(GetRealScannerIndex(index), data, mode, bufferId, offset, length);
}
int CScannerWrapper::scanReceiveDiagnostic(int index, uint8_t* data, int length) {
    return m_wrapped->scanReceiveDiagnostic(GetRealScannerIndex(index), data, length);
}
int CScannerWrapper::scanSendDiagnostic(int index, uint8_t* data, int length) {
    return m_wrapped->scanSendDiagnostic(GetRealScannerIndex(index), data, length);
}
int CScannerWrapper::scanClose() { return m_wrapped->scanClose(); }
int CScannerWrapper::scanReleaseUnit(int index) {
    if (!CommandGoesToScanner(index))
        return 0;
    return m_wrapped->scanReleaseUnit(GetRealScannerIndex(index));
}
int CScannerWrapper::scanReserveUnit(int index) {
    if (!CommandGoesToScanner(index))
        return 0;
    return m_wrapped->scanReserveUnit(GetRealScannerIndex(index));
}
int CScannerWrapper::scanGetLineLength(uint8_t* data, int length, int* lineLength, int kind) {
    return m_wrapped->scanGetLineLength(data, length, lineLength, kind);
}
int CScannerWrapper::scanGetHardwareType(int index) {
    return m_wrapped->scanGetHardwareType(GetRealScannerIndex(index));
}
int CScannerWrapper::scanGetHostIp(int index, char* buffer, int size) {
    return m_wrapped->scanGetHostIp(GetRealScannerIndex(index), buffer, size);
}
int CScannerWrapper::scanGetHostName(int index, char* buffer, int size) {
    return m_wrapped->scanGetHostName(GetRealScannerIndex(index), buffer, size);
}
int CScannerWrapper::scanUseSafeUSBTransfer(int index, int on) {
    return m_wrapped->scanUseSafeUSBTransfer(GetRealScannerIndex(index), on);
}
int CScannerWrapper::SetExpectedBytesPerLine(int index, int bytesPerLine) {
    return m_wrapped->SetExpectedBytesPerLine(index, bytesPerLine);
}
bool CScannerWrapper::GetPcIpAndMask(int index, uint32_t* address, uint32_t* mask) {
    return m_wrapped->GetPcIpAndMask(index, address, mask);
}
void CScannerWrapper::SetGigabitProperties(unsigned index, uint8_t properties) {
    m_wrapped->SetGigabitProperties(index, properties);
}
void CScannerWrapper::scanToRawFile(int value1, int value2) { m_wrapped->scanToRawFile(value1, value2); }
void CScannerWrapper::scanFromRawFile(int value1, int value2) { m_wrapped->scanFromRawFile(value1, value2); }
bool CScannerWrapper::HasNoOfSTIscannersChanged() { return m_wrapped->HasNoOfSTIscannersChanged(); }
void CScannerWrapper::SetVedEruruReservationKey(unsigned index, const uint8_t* key) {
    m_wrapped->SetVedEruruReservationKey(index, key);
}
bool CScannerWrapper::IsReservedByKey(int index) { return m_wrapped->IsReservedByKey(index); }
int CScannerWrapper::scanSpeedTest(int index) { return m_wrapped->scanSpeedTest(index); }
bool CScannerWrapper::IsScannerUsb3Connected(int index) { return m_wrapped->IsScannerUsb3Connected(index); }
bool CScannerWrapper::IsAutoConfigured(int index) { return m_wrapped->IsAutoConfigured(index); }
std::string CScannerWrapper::GetUsbServiceConnectionText(int index) {
    return m_wrapped->GetUsbServiceConnectionText(index);
}

}  // namespace qln::lowlevel
