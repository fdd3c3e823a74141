// The dialog of "68. Check USB 3" (resource 10514) and the item. The check
// runs on a thread of its own while the dialog stays responsive with Exit
// and "Check USB3" disabled; its report texts wait in a locked queue and
// its end in a flag under the same lock, which the dialog's thread takes
// every 10 ms: only that thread draws the text view.
#pragma once
#include <QDialog>
#include <QTimer>

#include <atomic>
#include <deque>
#include <mutex>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "checkbench/checks/CheckUSB3.h"
#include "checkbench/drawing/DrawControle.h"
#include "plugins/BaseTestItem.h"

class QLabel;
class QPushButton;

namespace qln::checkbench {

class CCheckUSB3Dialog : public QDialog {
public:
    static constexpr int kDialogId = 10514;
    static constexpr int kOkId = 1;
    static constexpr int kExitId = 2;
    static constexpr int kElapsedId = 8030;
    static constexpr int kScanModeId = 8037;
    static constexpr int kCheckId = 8038;
    static constexpr int kViewId = 8039;
    static constexpr int kAutoRunDelayMs = 100;

    CCheckUSB3Dialog(CCheckUSB3& check, bool autoRun, QWidget* parent = nullptr);
    ~CCheckUSB3Dialog() override;

    // OnInitDialog, then the modal loop.
    int DoModal();
    void OnInitDialog();
    // "Check USB3": starts the check on its thread (nothing while one runs).
    void OnCheck();
    bool Running() const { return m_bRunning; }

    // A report line applied to the text view (the dialog's thread).
    void ApplyReport(const std::string& line);
    CDrawSimpleTextView& TextView() { return m_textView; }
    CDrawControle& ViewControl() { return *m_view; }
    // The elapsed time text for a number of seconds.
    static std::string ElapsedText(uint64_t seconds);

protected:
    void done(int result) override;

private:
    void OnCheckFinished();
    void OnElapsedTick();
    // Applies the report texts the check queued and, once it has ended,
    // finishes it (the dialog's thread).
    void Pump();

    CCheckUSB3& m_check;
    bool m_bAutoRun;
    CDrawSimpleTextView m_textView;
    CDrawControle* m_view = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_exit = nullptr;
    QPushButton* m_scanMode = nullptr;
    QPushButton* m_checkButton = nullptr;
    QLabel* m_elapsed = nullptr;
    QTimer m_elapsedTimer;
    QTimer m_pumpTimer;
    std::mutex m_queueLock;
    std::deque<std::string> m_queue;
    bool m_bFinished = false;
    int m_iTicks = 0;
    bool m_bRunning = false;
    std::thread m_thread;
};

class CCheckUSB3_Test : public BaseTestItem3 {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
    QlnResult RunDirect(int scannerHandle) override { return Run(scannerHandle); }
};

std::unique_ptr<BaseTestItem> MakeCheckUSB3Item();

}  // namespace qln::checkbench
