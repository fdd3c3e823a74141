/*
 * Runs the stitch test on a worker thread while the dialog goes on handling events, then brings
 * the result or the error back to the dialog's thread. A click starts the worker and stays in a
 * nested event loop until the atomic running flag drops and the thread is joined; only then is the
 * result stored. Closing or destroying the dialog during a run requests a cancel and goes through
 * the same wait.
 */
#include "optotune/osa/OSADialog.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <exception>
#include <mutex>
#include <new>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "camera/OSA.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "errors/ErrorTables.h"
#include "operator/OperatorPrompt.h"

namespace optotune {
namespace {

std::mutex g_runnerLock;
COSADialog::TestRunner g_runner;

// Returns a copy, so the lock is not held during a run and replacing the runner meanwhile leaves
// the current run alone.
COSADialog::TestRunner Runner()
{
    std::lock_guard<std::mutex> lock(g_runnerLock);
    return g_runner;
}

QPushButton* MakeButton(QWidget* parent, const char* text, int id)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::number(id));
    // Without this a focused button in a QDialog becomes the default one, and Enter would start a
    // test instead of pressing OK.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

void COSADialog::SetTestRunnerForTesting(TestRunner runner)
{
    std::lock_guard<std::mutex> lock(g_runnerLock);
    g_runner = std::move(runner);
}

COSADialog::COSADialog(CScanner* scanner, QWidget* parent) : QDialog(parent), m_pScanner(scanner)
{
    setWindowTitle(QStringLiteral("Dialog"));
    m_pDoTest = MakeButton(this, "&Do Test", IDC_DO_TEST);
    m_pSpawnExplorer = MakeButton(this, "Spawn Explorer", IDC_SPAWN_EXPLORER);
    m_pOk = MakeButton(this, "OK", 1);
    m_pCancel = MakeButton(this, "Cancel", 2);
    m_pOk->setDefault(true);
    auto* tests = new QVBoxLayout;
    tests->addWidget(m_pDoTest);
    tests->addWidget(m_pSpawnExplorer);
    tests->addStretch();
    auto* closing = new QVBoxLayout;
    closing->addWidget(m_pOk);
    closing->addWidget(m_pCancel);
    closing->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(tests);
    layout->addLayout(closing);
    connect(m_pDoTest, &QPushButton::clicked, this, [this] { OnDoTest(); });
    connect(m_pSpawnExplorer, &QPushButton::clicked, this, [this] { OnSpawnExplorer(); });
    // accept and reject both end in the virtual done, so OK and Cancel also wait for a run.
    connect(m_pOk, &QPushButton::clicked, this, [this] { accept(); });
    connect(m_pCancel, &QPushButton::clicked, this, [this] { reject(); });
    OnInitDialog();
}

COSADialog::~COSADialog()
{
    // The request comes before the wait, which would otherwise last for the full test. The join
    // matters too: destroying a joinable std::thread terminates the process.
    if (m_bRunning)
        CCancel::RequestCancel();
    WaitForWorker();
}

bool COSADialog::OnInitDialog()
{
    m_nStartTimer = startTimer(100);
    return true;
}

void COSADialog::OnTimer(int id)
{
    if (id == m_nStartTimer && m_nStartTimer != 0) {
        // Qt timers repeat until killed, so this makes the timer fire once.
        killTimer(m_nStartTimer);
        m_nStartTimer = 0;
    }
}

void COSADialog::timerEvent(QTimerEvent* event) { OnTimer(event->timerId()); }

QPushButton* COSADialog::Button(int id) const
{
    switch (id) {
    case 1: return m_pOk;
    case 2: return m_pCancel;
    case IDC_DO_TEST: return m_pDoTest;
    case IDC_SPAWN_EXPLORER: return m_pSpawnExplorer;
    default: return nullptr;
    }
}

void COSADialog::WaitForWorker()
{
    if (m_bRunning) {
        QEventLoop loop;
        QTimer tick;
        // The flag is polled on the dialog's thread, so the worker never has to touch a Qt object.
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            if (!m_bRunning)
                loop.quit();
        });
        tick.start(100);
        loop.exec();
    }
    // Waits can nest: a close during a run waits inside OnDoTest's own wait. The inner one joins,
    // and the outer one then finds nothing left to join.
    if (m_worker.joinable())
        m_worker.join();
}

void COSADialog::OnDoTest()
{
    if (m_bRunning)
        return;
    m_pDoTest->setEnabled(false);
    if (!m_pOSA) {
        m_pOSA.reset(new (std::nothrow) COSA);
        if (!m_pOSA) {
            m_pDoTest->setEnabled(true);
            return;
        }
    }
    m_pOSA->m_pScanner = m_pScanner;
    QlnResult result = 0;
    std::exception_ptr failure;
    const TestRunner runner = Runner();
    // Set before the thread starts. Set afterwards, it could overwrite the false of a quick
    // worker, and the wait would never end.
    m_bRunning = true;
    // result and failure are locals captured by reference; they outlive the worker because
    // WaitForWorker joins it before this method goes on.
    m_worker = std::thread([this, runner, &result, &failure] {
        try {
            result = runner ? runner(*m_pOSA) : m_pOSA->DoTest();
        } catch (...) {
            // An exception leaving a thread's function would terminate the process, so it is
            // carried over to the dialog's thread.
            failure = std::current_exception();
        }
        m_bRunning = false;
    });
    WaitForWorker();
    if (failure) {
        // A folder the files cannot go to ends the run; the person is told
        // why instead of the host going down with the error.
        std::string text = "Unknown error";
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
        }
        Log_Msg("COSADialog::OnDoTest: " + text);
        qln::op::ShowOk("COSA::DoTest", text);
        result = ToQlnResult(1003);
    }
    // Written only after the join, so Result() gives the previous run's value while a test is
    // running.
    m_Result = result;
    m_pDoTest->setEnabled(true);
}

void COSADialog::OnSpawnExplorer()
{
    ShowInExplorer(qln::environment::GetProgramDataFolder().string() + "/_OSA_CM.tif");
}

void COSADialog::done(int result)
{
    // A long run stays cancellable: the close asks it to stop and waits.
    if (m_bRunning) {
        CCancel::RequestCancel();
        WaitForWorker();
    }
    QDialog::done(result);
}

void COSADialog::closeEvent(QCloseEvent* event)
{
    if (m_bRunning) {
        CCancel::RequestCancel();
        WaitForWorker();
    }
    // QDialog's handler rejects a visible dialog, which calls done; the run has ended by then, so
    // done does not wait again.
    QDialog::closeEvent(event);
}

}  // namespace optotune
