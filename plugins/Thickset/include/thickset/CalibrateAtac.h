// "30. Calibrate ATAC": the lid check, the scanner's ATAC calibration test,
// and the dialog that polls its answer once a second, shows, logs and judges
// the values and, on a factory station, repeats the calibration after a
// pause.
#pragma once
#include <QDialog>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "plugins/BaseTestItem.h"

class CScanner;
class KeyboardStatus;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
namespace qln::controls {
class CSymbolControl;
}

namespace thickset {

class CATAC_Control;

inline constexpr char kItemName[] = "30. Calibrate ATAC";
inline constexpr char kLidText[] = "Please close ATAC lid.\nThen press 'OK'";
inline constexpr char kLidCaption[] = "Calibrate ATAC";
inline constexpr char kNoFirmwareText[] = "The firmware does not support this test.\nTry a newer firmware.";
// The scanner's answer to a diagnostic it does not know.
inline constexpr int kUnknownCommand = 9730;
// The paper status of an open ATAC lid.
inline constexpr int kLidOpenStatus = 20;

class CCalibrate_ATAC_Dialog : public QDialog {
public:
    static constexpr int kTimerId = 1;
    static constexpr int kDefaultPauseSeconds = 60;

    explicit CCalibrate_ATAC_Dialog(QWidget* parent = nullptr);
    ~CCalibrate_ATAC_Dialog() override;

    // Set by the item before the dialog runs; borrowed.
    void SetResult(KeyboardStatus* result);
    void SetScanner(CScanner* scanner) { m_pScanner = scanner; }

    int DoModal();
    void OnInitDialog();
    // One tick of the 1000 ms timer: the pause step, then the poll step.
    void OnTimer(int timerId);
    void OnChangePause();
    void OnExit();
    void OnDoTest();

    bool DoTestAgain() const { return m_bDoTestAgain; }
    int RunningSeconds() const { return m_iRunningSeconds; }
    bool TimerRunning() const { return m_timer.isActive(); }
    int PauseSeconds() const { return m_iPauseSeconds; }
    CATAC_Control* Graph() const { return m_pGraph; }
    qln::controls::CSymbolControl* Symbol() const { return m_pSymbol; }
    // The timer's period (tests shorten it; the ticks count seconds all the
    // same).
    static void SetTickIntervalForTesting(int ms);

    // Esc, the close box and a host's cancel end like Exit.
    void reject() override;

    // "Time Left: h.mm.ss" and "m.ss" as the dialog writes them.
    static std::string TimeLeftText(int remaining);
    static std::string MinutesSecondsText(const char* prefix, int seconds);

private:
    void PauseStep();
    void PollStep();
    void Completed();
    void SetRepeatControlsEnabled(bool enabled);

    KeyboardStatus* m_pResult = nullptr;
    CScanner* m_pScanner = nullptr;
    // The poll thread's parameter: the read's result and whether it runs.
    std::atomic<int> m_iThreadResult{0};
    std::atomic<bool> m_bThreadRunning{false};
    std::thread m_thread;
    int m_iPauseSeconds = kDefaultPauseSeconds;
    int m_iCountdownTotal = 0;
    int m_iCountdownElapsed = 0;
    bool m_bCountdownArmed = false;
    int m_iRunningSeconds = 0;
    bool m_bBusy = false;
    bool m_bDoTestAgain = false;
    QTimer m_timer;

    QPushButton* m_pExit = nullptr;
    QLabel* m_pUp = nullptr;
    QLabel* m_pDown = nullptr;
    QLabel* m_pRunning = nullptr;
    CATAC_Control* m_pGraph = nullptr;
    QLabel* m_pVerdict = nullptr;
    QCheckBox* m_pRepeat = nullptr;
    QCheckBox* m_pStopOnError = nullptr;
    QLineEdit* m_pPause = nullptr;
    QLabel* m_pCountdown = nullptr;
    QLabel* m_pPauseLabel = nullptr;
    qln::controls::CSymbolControl* m_pSymbol = nullptr;
    QPushButton* m_pDoTest = nullptr;
};

class CCal_ATAC_Test : public BaseTestItem {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;

private:
    // One run from the lid check to the exit of the test mode; again is set
    // when the dialog ended with "&Do Test".
    QlnResult RunOnce(int scannerHandle, bool& again);
};

std::unique_ptr<CTestItemList> MakeThicksetItems();

}  // namespace thickset
