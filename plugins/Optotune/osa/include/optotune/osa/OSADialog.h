// The dialog of the optical stitch adjustment item (resource 204): "&Do Test"
// runs the whole test on a worker thread while the dialog stays responsive
// (a 100 ms event loop waits for it); "Spawn Explorer" shows the CM picture
// "_OSA_CM.tif" of the suite's data folder in the desktop's file manager.
// Closing the dialog during a run requests a cancel and waits for the run.
#pragma once
#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "errors/QlnResult.h"

class COSA;
class CScanner;
class QPushButton;
class QTimerEvent;
class QCloseEvent;

namespace optotune {

class COSADialog : public QDialog {
public:
    static constexpr int kResourceId = 204;
    static constexpr int IDC_DO_TEST = 1106;
    static constexpr int IDC_SPAWN_EXPLORER = 1107;
    static constexpr int kStartTimerId = 1;

    explicit COSADialog(CScanner* scanner, QWidget* parent = nullptr);
    ~COSADialog() override;
    COSADialog(const COSADialog&) = delete;
    COSADialog& operator=(const COSADialog&) = delete;

    // Starts the one-shot start timer (100 ms).
    bool OnInitDialog();
    void OnTimer(int id);
    void OnDoTest();
    void OnSpawnExplorer();

    bool IsTestRunning() const { return m_bRunning; }
    QlnResult Result() const { return m_Result; }
    COSA* Osa() const { return m_pOSA.get(); }
    QPushButton* Button(int id) const;

    // Tests: runs the test object in place of COSA::DoTest (on the worker
    // thread); empty restores the test.
    using TestRunner = std::function<QlnResult(COSA&)>;
    static void SetTestRunnerForTesting(TestRunner runner);

    void done(int result) override;

protected:
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Pumps the dialog's events every 100 ms until the worker has ended,
    // then joins it.
    void WaitForWorker();

    CScanner* m_pScanner;
    QlnResult m_Result = 0;
    int m_nStartTimer = 0;
    std::unique_ptr<COSA> m_pOSA;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pCancel = nullptr;
    QPushButton* m_pDoTest = nullptr;
    QPushButton* m_pSpawnExplorer = nullptr;
    std::thread m_worker;
    std::atomic<bool> m_bRunning{false};
};

}  // namespace optotune
