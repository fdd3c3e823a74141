// The reader thread: the one owner of the scanner list. It rebuilds the list
// on request, polls every scanner's error list and status, hands key presses
// to the tray window with polling paused, waits out a system suspend,
// restarts itself when it has died and restarts the program when an
// exception escapes it. The windows read the devices' copies on their own
// thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "spanlar/ScannerList.h"

namespace plat {
class IProgramRunner;
}

namespace qln::spanlar {

class ITrayWindow;
class CQlnAppInfo;

// An event that lets one waiter through per signal; waits run on the
// platform clock (under a manual clock a wait that is not satisfied within a
// moment advances the clock by its time-out).
class CAutoResetEvent {
public:
    void Set();
    void Reset();
    // True when signalled (and the signal is taken).
    bool Wait(uint32_t timeoutMs);

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_signalled = false;
};

class CScannerReadThread {
public:
    enum Command : int { kNone = 0, kQuit = 1, kRescan = 3, kNotify = 4 };
    static constexpr uint32_t kPollIntervalMs = 500;
    static constexpr uint32_t kCommandWaitMs = 250;
    static constexpr uint32_t kListReadyWaitMs = 600000;
    static constexpr uint32_t kQuitLogAfterMs = 2000;
    static constexpr uint32_t kMessageException = 14;
    static constexpr uint32_t kMessageThreadRestart = 15;

    // tray: receives key presses and the refresh notice (not owned; may be
    // null). apps: the companion-program table of the program restart (not
    // owned; null: a table of its own, filled when needed). runner: starts
    // the restarted program (null: the system's).
    explicit CScannerReadThread(ITrayWindow* tray, CQlnAppInfo* apps = nullptr, plat::IProgramRunner* runner = nullptr);
    ~CScannerReadThread();
    CScannerReadThread(const CScannerReadThread&) = delete;
    CScannerReadThread& operator=(const CScannerReadThread&) = delete;

    // The list when it is there and no rescan is asked; otherwise starts a
    // rescan (not during a suspend), waits until the thread took it up, and
    // returns null: the caller asks again.
    CScannerList* GetScannerList(bool rescan);
    void FreeScannerList();
    void ClearScannerList() { FreeScannerList(); }
    void Notify(int scannerNumber, int keyCode);
    void QueueButtonEvent(int scannerNumber, int keyCode) { Notify(scannerNumber, keyCode); }
    void Pause();
    void Resume();
    void SetPollingEnabled(bool enabled);
    void SetEnabled(bool enabled) { SetPollingEnabled(enabled); }
    bool IsRebuilding() const;
    void PostCommand(int command);

    // For the windows and tests.
    bool IsPaused() const;
    bool IsPollingEnabled() const;
    bool IsThreadRunning() const { return m_running.load(); }
    int LastStatusResult() const;
    // Completed polling passes (every device read once).
    uint64_t PollPasses() const { return m_pollPasses.load(); }

private:
    void ReadThreadProc();
    bool StartThread();
    void Turn(bool timedOut);
    void PollAll();
    void Rescan();
    void RestartProgram();

    ITrayWindow* m_tray;
    CQlnAppInfo* m_apps;
    plat::IProgramRunner* m_runner;
    mutable std::recursive_mutex m_readerLock;
    int m_command = kNone;
    bool m_pollingEnabled = true;
    bool m_paused = false;
    std::unique_ptr<CScannerList> m_list;
    bool m_rebuilding = false;
    bool m_closeFirst = false;
    int m_lastStatusResult = 0;
    int m_notifyScanner = 0;
    int m_notifyKey = 0;
    uint64_t m_lastPollMs = 0;
    CAutoResetEvent m_listReady;
    CAutoResetEvent m_commandEvent;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_running{false};
    std::atomic<uint64_t> m_pollPasses{0};
    std::thread m_thread;
    DeviceStatusReader m_previousStatusReader = nullptr;
};

// The windows' name.
using CScannerListReader = CScannerReadThread;

}  // namespace qln::spanlar
