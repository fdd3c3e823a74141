#include "spanlar/ScannerReadThread.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "platform/clock.h"
#include "platform/run_program.h"
#include "spanlar/AppInfo.h"
#include "spanlar/AppMessages.h"
#include "spanlar/CoreLog.h"
#include "spanlar/ErrorReport.h"
#include "spanlar/PowerState.h"
#include "spanlar/TrayWindowPort.h"

namespace qln::spanlar {

namespace {
// Under a manual clock a wait looks this long in real time for a signal that
// is already on its way before it lets its time-out pass on the clock.
constexpr auto kManualLook = std::chrono::milliseconds(2);

int ReadDeviceStatus(CScannerDevice& device) { return device.UpdateStatus(true); }

std::string MessageText(uint32_t number) {
    std::string text = AppString(static_cast<int>(number));
    return text;
}
}  // namespace

void CAutoResetEvent::Set() {
    {
        std::lock_guard lock(m_lock);
        m_signalled = true;
    }
    m_cv.notify_one();
}

void CAutoResetEvent::Reset() {
    std::lock_guard lock(m_lock);
    m_signalled = false;
}

bool CAutoResetEvent::Wait(uint32_t timeoutMs) {
    plat::Clock& clock = plat::CurrentClock();
    std::unique_lock lock(m_lock);
    if (clock.IsManual()) {
        m_cv.wait_for(lock, kManualLook, [this] { return m_signalled; });
        if (!m_signalled) {
            lock.unlock();
            clock.SleepMs(timeoutMs);
            lock.lock();
        }
    } else {
        m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_signalled; });
    }
    return std::exchange(m_signalled, false);
}

CScannerReadThread::CScannerReadThread(ITrayWindow* tray, CQlnAppInfo* apps, plat::IProgramRunner* runner)
    : m_tray(tray), m_apps(apps), m_runner(runner) {
    m_previousStatusReader = SetDeviceStatusReader(&ReadDeviceStatus);
    StartThread();
}

CScannerReadThread::~CScannerReadThread() {
    // Not through the reader lock: a poll holds it for its whole pass.
    m_quit.store(true);
    m_commandEvent.Set();
    // The thread ends after the library call in progress (bounded by the
    // library's own time-outs); it is never cut off, which would leave the
    // device and reader locks held.
    if (m_thread.joinable()) {
        const auto start = std::chrono::steady_clock::now();
        bool logged = false;
        while (m_running.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!logged && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kQuitLogAfterMs)) {
                CoreLog("reader thread still busy");
                logged = true;
            }
        }
        m_thread.join();
    }
    {
        std::lock_guard lock(m_readerLock);
        m_list.reset();
    }
    SetDeviceStatusReader(m_previousStatusReader);
}

bool CScannerReadThread::StartThread() {
    if (m_thread.joinable())
        m_thread.join();
    try {
        m_running.store(true);
        m_thread = std::thread([this] { ReadThreadProc(); });
        return true;
    } catch (const std::system_error&) {
        m_running.store(false);
        return false;
    }
}

CScannerList* CScannerReadThread::GetScannerList(bool rescan) {
    std::unique_lock lock(m_readerLock);
    if (m_rebuilding)
        return nullptr;
    if (m_list && !rescan)
        return m_list.get();
    if (power::IsSystemSuspended())
        return nullptr;
    m_listReady.Reset();
    m_closeFirst = rescan;
    PostCommand(kRescan);
    lock.unlock();
    m_listReady.Wait(kListReadyWaitMs);
    return nullptr;
}

void CScannerReadThread::FreeScannerList() {
    std::lock_guard lock(m_readerLock);
    m_list.reset();
}

void CScannerReadThread::Notify(int scannerNumber, int keyCode) {
    std::lock_guard lock(m_readerLock);
    m_paused = true;
    m_notifyScanner = scannerNumber;
    m_notifyKey = keyCode;
    PostCommand(kNotify);
}

void CScannerReadThread::Pause() {
    std::lock_guard lock(m_readerLock);
    m_paused = true;
}

void CScannerReadThread::Resume() {
    std::lock_guard lock(m_readerLock);
    m_paused = false;
}

void CScannerReadThread::SetPollingEnabled(bool enabled) {
    std::lock_guard lock(m_readerLock);
    m_pollingEnabled = enabled;
}

bool CScannerReadThread::IsRebuilding() const {
    std::lock_guard lock(m_readerLock);
    return m_rebuilding;
}

bool CScannerReadThread::IsPaused() const {
    std::lock_guard lock(m_readerLock);
    return m_paused;
}

bool CScannerReadThread::IsPollingEnabled() const {
    std::lock_guard lock(m_readerLock);
    return m_pollingEnabled;
}

int CScannerReadThread::LastStatusResult() const {
    std::lock_guard lock(m_readerLock);
    return m_lastStatusResult;
}

void CScannerReadThread::PostCommand(int command) {
    std::lock_guard lock(m_readerLock);
    m_command = command;
    if (!m_running.load() && !m_quit.load()) {
        ReportError(MakeResultCode(kMessageThreadRestart), MessageText(kMessageThreadRestart), kBoxOk, false);
        if (!StartThread())
            m_listReady.Set();
    }
    m_commandEvent.Set();
}

void CScannerReadThread::ReadThreadProc() {
    m_lastPollMs = plat::CurrentClock().NowMs();
    for (;;) {
        const bool signalled = m_commandEvent.Wait(kCommandWaitMs);
        // The owner's end is taken even during a suspend.
        if (m_quit.load())
            break;
        if (power::IsSystemSuspended())
            continue;
        if (power::ResumeCountdown() > 0) {
            {
                std::lock_guard lock(m_readerLock);
                if (m_command == kRescan) {
                    m_command = kNone;
                    m_list.reset();
                    m_listReady.Set();
                }
            }
            const int left = power::CountDownResume();
            bool pending;
            {
                std::lock_guard lock(m_readerLock);
                pending = m_command != kNone;
            }
            if (!(left == 1 && pending))
                continue;
        }
        try {
            int command;
            {
                std::lock_guard lock(m_readerLock);
                command = m_command;
            }
            if (m_quit.load() || command == kQuit) {
                std::lock_guard lock(m_readerLock);
                m_command = kNone;
                break;
            }
            if (!signalled && command == kNone) {
                PollAll();
                continue;
            }
            Turn(!signalled);
        } catch (...) {
            ReportError(MakeResultCode(kMessageException), MessageText(kMessageException), kBoxOk, false);
            RestartProgram();
            break;
        }
    }
    m_running.store(false);
}

void CScannerReadThread::PollAll() {
    std::lock_guard lock(m_readerLock);
    if (!m_pollingEnabled || m_paused || !m_list)
        return;
    const uint64_t now = plat::CurrentClock().NowMs();
    if (now - m_lastPollMs <= kPollIntervalMs)
        return;
    for (int i = 0; i < m_list->Count(); ++i) {
        if (m_quit.load())
            return;
        CScannerDevice* device = m_list->Item(i);
        if (!device)
            continue;
        device->ReadErrorList();
        m_lastStatusResult = device->UpdateStatus(false);
        if (device->GetErrorListState() == ErrorListState::kAvailableAgain) {
            device->SetErrorListState(ErrorListState::kNormal);
            device->UpdateStatus(true);
            if (m_tray)
                m_tray->OnErrorListAvailableAgain();
        }
    }
    m_lastPollMs = plat::CurrentClock().NowMs();
    m_pollPasses.fetch_add(1);
}

void CScannerReadThread::Turn(bool timedOut) {
    int command;
    {
        std::lock_guard lock(m_readerLock);
        command = m_command;
    }
    if (command == kRescan) {
        Rescan();
    } else if (command == kNotify) {
        std::lock_guard lock(m_readerLock);
        m_command = kNone;
        if (m_tray)
            m_tray->OnScannerButton(m_notifyScanner, m_notifyKey);
        m_paused = false;
    } else if (timedOut) {
        PollAll();
    }
}

void CScannerReadThread::Rescan() {
    bool closeFirst;
    {
        std::lock_guard lock(m_readerLock);
        if (!m_pollingEnabled) {
            m_listReady.Set();
            return;
        }
        m_command = kNone;
        m_paused = true;
        m_rebuilding = true;
        m_listReady.Set();
        closeFirst = m_closeFirst;
    }
    // The old list goes and the new one is built outside the reader lock, so
    // the windows' calls answer "rebuilding" meanwhile.
    std::unique_ptr<CScannerList> old;
    {
        std::lock_guard lock(m_readerLock);
        old = std::move(m_list);
    }
    std::unique_ptr<CScannerList> list;
    try {
        old.reset();
        list = std::make_unique<CScannerList>(closeFirst);
    } catch (...) {
        std::lock_guard lock(m_readerLock);
        m_rebuilding = false;
        throw;
    }
    std::lock_guard lock(m_readerLock);
    m_rebuilding = false;
    if (list->Count() == 0) {
        m_list.reset();
        return;
    }
    m_list = std::move(list);
    m_paused = false;
    m_lastPollMs = plat::CurrentClock().NowMs() - kPollIntervalMs - 1;
}

void CScannerReadThread::RestartProgram() {
    std::unique_ptr<CQlnAppInfo> own;
    CQlnAppInfo* apps = m_apps;
    if (!apps) {
        own = std::make_unique<CQlnAppInfo>();
        own->FindOwnAndSiblingApps();
        apps = own.get();
    }
    AppRecord record = (*apps)[CQlnAppInfo::kScanningApp];
    if (!record.found || record.path.empty())
        return;
    record.parameters = "/Restart";
    plat::SystemProgramRunner system;
    plat::IProgramRunner* runner = m_runner ? m_runner : &system;
    apps->SetProgramRunner(runner);
    apps->StartApp(record);
    apps->SetProgramRunner(nullptr);
}

}  // namespace qln::spanlar
