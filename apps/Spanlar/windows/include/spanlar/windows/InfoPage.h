// The Info page: everything the program knows about the selected scanner in
// a grid of five groups. The slow reads run on a worker thread while the
// page is active; the worker builds each result into a record of its own and
// hands a copy over with the update it posts, so the window thread alone
// owns what the grid shows.
#pragma once

#include <QPointer>
#include <QTimer>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "spanlar/ScannerSettingsCommands.h"
#include "spanlar/windows/TrayPages.h"

class QTreeWidgetItem;

namespace qln::spanlar {

class CMyMFCPropertyGridCtrl;
class CGridProperty;
struct ScannerStatusRecord;

inline constexpr int kInfoTimerId = 7655;
inline constexpr unsigned kInfoRefreshMs = 2000;
inline constexpr char kInfoWorkerException[] = "Exception in 'Info' tab worker thread.";
inline constexpr int kInfoWorkerExceptionMessage = 14;
inline constexpr int kCmdViewErrorLog = 132;
inline constexpr int kCmdResetLamp = 134;
inline constexpr int kCmdReleaseNote = 57733;
inline constexpr int kCmdAboutRow = 57734;

// What the worker fetched, handed to the window thread as a copy.
struct InfoRecord {
    uint64_t generation = 0;
    const CScannerDevice* scanner = nullptr;  // the one read (another's record is dropped)
    settings::EnergyInfo deviceInfo{};  // byte 0 is 0 while none is loaded
    std::string storage;
    std::string lastCalibration;
    std::string scannerTime;
    bool DeviceInfoLoaded() const { return deviceInfo[0] != 0; }
};

// The page's texts, without widgets.
namespace info {
// 90061 -> "1 Day 1 Hour 1 Minute"; 59 -> "59 Seconds"; 3600 -> "1 Hour ".
std::string FormatDuration(uint32_t seconds);
std::string MonoSpeedText(int family, int value);
std::string ColorSpeedText(int family, int value);
// Both without leading "0"; families 18, 24, 25, 26 cut the revision at ".".
std::string ReleaseText(const std::string& release, const std::string& revision, int family);
std::string StorageText(uint32_t totalMb, uint32_t freeMb);
std::string TrimRight(std::string text);
// The scanner clock's text: string 2001 for a failed read or a year from
// 2500; nullopt for a date out of range (the caller empties its texts).
std::optional<std::string> ScannerTimeText(const settings::DateTime& record, bool readOk);
// The 32-bit fields of the device information block and the status record.
uint32_t Field32(std::span<const uint8_t> block, std::size_t at);
std::string LengthText(uint32_t inches, bool metric);
std::string LightOnText(uint32_t seconds);
std::string ScanWidthText(int width);
std::string UsbRateText(int measured, bool superSpeed, int maxDataRate);
}  // namespace info

class CTrayPage4 : public CTrayPageBase {
    Q_OBJECT
public:
    CTrayPage4();
    ~CTrayPage4() override;

    void SetScanner(CScannerDevice* scanner) override;
    void Refresh() override { Populate(true); }
    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    // The page runs its own refresh timer (the base's stays without an id).
    using CBasePropertyPage::OnTimer;
    void OnTimer();

    void Populate(bool quick);
    bool RequestUpdate(bool quick);
    void OnLinkCommand(int command);
    void StartWorker();
    void StopWorker();

    // The measurement system (tests: the locale's).
    void SetMetric(bool metric);
    bool Metric() const { return m_metric; }
    CMyMFCPropertyGridCtrl* Grid() const { return m_grid; }
    // The row of a name in the grid (null: none).
    CGridProperty* FindRow(const QString& name) const;
    bool WorkerRunning() const { return m_worker.joinable(); }
    bool TimerRunning() const { return m_timer.isActive(); }
    bool IsActive() const { return m_active; }
    const InfoRecord& Data() const { return m_data; }
    // The update the worker posts (the window thread's side).
    void TakeRecord(const InfoRecord& record, bool quick);

    // What the page runs outside (the main window and the desktop unless a
    // test gives its own).
    struct Actions {
        std::function<void()> globalTable;
        std::function<void()> about;
        std::function<void()> releaseNote;
        std::function<bool(const std::string& path)> openFile;
        std::function<bool()> controlHeld;
    };
    void SetActions(Actions actions) { m_actions = std::move(actions); }

protected:
    // The reads for a scanner; the worker runs them (the window thread when
    // none runs). The worker takes the scanner the request named, never the
    // page's member the window thread changes.
    virtual void FetchStorage(InfoRecord& record, CScannerDevice* scanner);
    virtual void FetchDetails(InfoRecord& record, CScannerDevice* scanner);
    // Starts the thread; false when it cannot.
    virtual bool LaunchWorkerThread();

private:
    void ClearGrid();
    void AddApplicationRows(QTreeWidgetItem* group);
    void AddErrorLogRow(QTreeWidgetItem* group, bool update);
    void PopulateIdentification(bool quick);
    void PopulateFeatures(bool quick);
    void PopulateTime(bool quick);
    void PopulateFirmware(bool quick);
    void PopulateLog(bool quick);
    CGridProperty* AddReadOnly(QTreeWidgetItem* group, int nameId, const std::string& value);
    bool Asleep() const;
    void OpenErrorLog();
    void ResetLamp();
    void WorkerLoop();

    CMyMFCPropertyGridCtrl* m_grid = nullptr;
    std::thread m_worker;
    bool m_metric = true;
    std::string m_lengthFormat;
    bool m_scannerChanged = false;
    QTreeWidgetItem* m_currentGroup = nullptr;
    int m_family = -1;
    bool m_active = false;
    unsigned m_refreshPeriod = kInfoRefreshMs;
    QTimer m_timer;

    // Shared with the worker: the requests and the scanner they are for.
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_fullAsked = false, m_quickAsked = false, m_stopAsked = false;
    CScannerDevice* m_workerScanner = nullptr;
    std::atomic<bool> m_workerEnded{false};
    std::atomic<uint64_t> m_generation{1};

    // The window thread's own.
    InfoRecord m_data;
    bool m_emptyViewBuilt = false;
    CGridProperty* m_rowUptime = nullptr;
    CGridProperty* m_rowAdjustment = nullptr;
    CGridProperty* m_rowCalibration = nullptr;
    CGridProperty* m_rowScannerTime = nullptr;
    CGridProperty* m_rowScans = nullptr;
    CGridProperty* m_rowLength = nullptr;
    CGridProperty* m_rowMovement = nullptr;
    CGridProperty* m_rowLightOn = nullptr;
    CGridProperty* m_rowErrorLog = nullptr;
    CGridProperty* m_rowCloud = nullptr;
    Actions m_actions;
};

}  // namespace qln::spanlar
