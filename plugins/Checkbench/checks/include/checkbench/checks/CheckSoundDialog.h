// The dialog of "65. Check Sound" (resource 10513) and the item. A scan
// runs on a thread of its own while the dialog's thread waits for it,
// handling its events every 100 ms with every button but the check box
// disabled; OK stays disabled until both DPI modes have scanned.
#pragma once
#include <QDialog>

#include <memory>
#include <string>
#include <thread>

#include "checkbench/checks/CheckSound.h"
#include "plugins/BaseTestItem.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace qln::checkbench {

class CCheckSoundDialog : public QDialog {
public:
    static constexpr int kDialogId = 10513;
    static constexpr int kOkId = 1;
    static constexpr int kFailedId = 2;
    static constexpr int kElapsedId = 8030;
    static constexpr int kMode0Id = 8037;
    static constexpr int kMode1Id = 8038;
    static constexpr int kContinuousId = 8012;
    static constexpr int kPaperWaitSeconds = 90;

    CCheckSoundDialog(CCheckSound& job, QWidget* parent = nullptr);
    ~CCheckSoundDialog() override;

    void OnInitDialog();
    int DoModal();
    // A scan button: scans the mode (again while continuous is set) and
    // returns when the last scan ended.
    void OnScanMode(int mode);
    void OnOK();
    void OnFailed();
    bool Running() const { return m_bRunning; }
    // Scans that ran since the dialog opened.
    int Scans() const { return m_iScans; }

    // Escape, the close box and any cancel act as Failed, only while Failed
    // is enabled (never while a scan runs).
    void reject() override;

private:
    void EnableButtons(bool scanButtons, bool failed);
    void FinishWithPaperWait();

    CCheckSound& m_job;
    QPushButton* m_ok = nullptr;
    QPushButton* m_failed = nullptr;
    QPushButton* m_mode[2] = {nullptr, nullptr};
    QCheckBox* m_continuous = nullptr;
    QLabel* m_elapsed = nullptr;
    bool m_bRunning = false;
    bool m_bClosing = false;
    int m_iScans = 0;
    std::thread m_thread;
};

class CCheckSound_Test : public BaseTestItem3 {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
    QlnResult RunDirect(int scannerHandle) override { return Run(scannerHandle); }
};

std::unique_ptr<BaseTestItem> MakeCheckSoundItem();

}  // namespace qln::checkbench
