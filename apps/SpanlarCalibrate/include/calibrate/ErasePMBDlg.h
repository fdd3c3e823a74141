// The dialog that erases the scanner's parameter blocks (all calibration data
// and settings stored in the scanner) through the worker's ErasePMB, after a
// confirmation, with a progress bar; it closes by itself on success and shows
// the error otherwise.
#pragma once

#include <QDialog>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "seams/StartParams.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace qln::calibrate {

// The worker's entry: starts the erase on a thread of its own and returns.
using ErasePMBEntry = void* (*)(StartParams* block);

// The text of a failed erase: "Erase Parameter Blocks failed." and, when the
// code is not that error's own, a line with the table text of its low 16 bits
// in brackets.
std::string EraseFailureText(int32_t resultCode);

class CErasePMBDlg : public QDialog {
    Q_OBJECT
public:
    // The confirmation before the erase: true for Yes.
    using Confirm = std::function<bool(QWidget* owner, const QString& title, const QString& text)>;

    // `calibration` is the calibration dialog's block: its texts, scanner,
    // question, text, warm-up and task-error callbacks, kind and flags are
    // copied; result, progress and user data become this dialog's.
    CErasePMBDlg(const StartParams& calibration, ErasePMBEntry erase, QWidget* parent = nullptr);
    ~CErasePMBDlg() override;

    // Tests answer the confirmation without a message box.
    void SetConfirm(Confirm confirm) { m_confirm = std::move(confirm); }

    const StartParams& Block() const { return m_block; }
    QProgressBar* ProgressBar() const { return m_progress; }
    QLabel* MessageLabel() const { return m_text; }
    QPushButton* CloseButton() const { return m_close; }
    QPushButton* StartButton() const { return m_start; }
    // The bar's position as computed, total - remaining (above the range
    // before the first report, where the bar shows full).
    int Position() const { return m_position; }
    bool TimerActive() const;

    // What the periodic timer does every 500 ms (public for the tests' clock).
    void OnTimer();

    static constexpr int kTimerPeriodMs = 500;
    static constexpr int kEndPauseMs = 1000;

private:
    void OnStart();
    void OnEndPause();
    static void OnResult(void* user, int32_t code);
    static void OnProgress(void* user, int32_t value);

    StartParams m_block;
    ErasePMBEntry m_erase;
    Confirm m_confirm;
    // Written by the worker's erase thread, read by the timer.
    std::atomic<int32_t> m_total{100};
    std::atomic<int32_t> m_remaining{-1};
    std::atomic<int32_t> m_result{0};
    int m_position = 0;
    QTimer* m_timer = nullptr;
    QTimer* m_endPause = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_icon = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_start = nullptr;
};

}  // namespace qln::calibrate
