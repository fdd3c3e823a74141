// "52. Clean Scanner": the operator cleans the scanner, and the job is taken
// only after the cleaning sensor (bit 0x20 of the real sensors clear) has
// shown the cleaning position in more than ten once-a-second checks. The
// checks counted need not follow each other; a failed read is skipped.
#pragma once
#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>

#include "plugins/BaseTestItem.h"

class CScanner;
class QLabel;
class QPushButton;

namespace qln::checkbench {

// "Clean scanner failed (see log file for more details)."
inline constexpr int kCleanScannerFailed = 1068;
// The real-sensor bit that is clear while the scanner is in its cleaning position.
inline constexpr uint32_t kCleaningSensorBit = 0x20;
// More counted seconds than this end the cleaning.
inline constexpr int kCleaningSecondsNeeded = 10;

class CDialogCleanScanner : public QDialog {
public:
    static constexpr int kDialogId = 1530;
    static constexpr int kTextId = 1531;
    static constexpr int kButtonId = 1;
    static constexpr int kTimerId = 4096;

    explicit CDialogCleanScanner(QWidget* parent = nullptr);
    ~CDialogCleanScanner() override;

    void SetScanner(CScanner* scanner) { m_pScanner = scanner; }
    // OnInitDialog, then the modal loop; QDialog::Accepted for OK.
    int DoModal();

    void OnInitDialog();
    // A tick of a timer; ticks of other timers than kTimerId are ignored.
    void OnTimer(int timerId);
    void OnOK();

    // The done flag with the button's label ("&OK" when done, else "&Cancel").
    void SetDone(bool done);
    void StartCleanTimer();
    void StopCleanTimer();

    bool IsDone() const { return m_bDone != 0; }
    int CountedSeconds() const { return m_iCount; }
    bool TimerRunning() const { return m_uTimer != 0; }

    // The tick's interval; tests shorten it (ticks are counted, not time).
    int m_timerIntervalMs = 1000;

protected:
    void done(int result) override;

private:
    CScanner* m_pScanner = nullptr;
    int m_uTimer = 0;  // kTimerId while the timer runs
    int m_iCount = 0;
    uint8_t m_bDone = 0;
    QTimer m_timer;
    QLabel* m_text = nullptr;
    QPushButton* m_button = nullptr;
};

class CTestItemCleanScanner : public BaseTestItem {
public:
    std::string* GetName() override;
    // 0 when the dialog ends with OK in the done state, else error 1068.
    QlnResult Run(int scannerHandle) override;
    QlnResult RunDirect(int scannerHandle) override { return Run(scannerHandle); }

    // Tests: the interval the item's dialog ticks with.
    static void SetTickIntervalForTesting(int ms);
};

std::unique_ptr<BaseTestItem> MakeCleanScannerItem();

}  // namespace qln::checkbench
