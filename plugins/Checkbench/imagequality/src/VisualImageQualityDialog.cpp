/*
 * Runs the test behind a modal dialog. Run builds the test and the dialog, DoModal prepares the
 * window and enters the event loop, and a timer then starts the first scan from inside that loop.
 * The buttons are off while a scan runs, and each answer writes the result code before the dialog
 * closes. Run finally copies the code into the host's results record, if there is one, and returns
 * it.
 */
#include "checkbench/imagequality/VisualImageQualityDialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <new>

#include "Sharedstate/RunFlags.h"
#include "checkbench/plugin/RunPattern.h"
#include "environment/PathHelpers.h"
#include "results/ResultsProxyItems.h"
#include "scanner/CScanner.h"

namespace qln::checkbench {

namespace {

constexpr char kTitle[] = "62. Visual image Quality";

QPushButton* Button(QWidget* parent, const char* text, int id)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    // The number as object name lets findChild reach the button by its id.
    b->setObjectName(QString::number(id));
    // Keeps Enter from pressing a button and so giving an answer by accident.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

CVisualImageQuality_Dialog::CVisualImageQuality_Dialog(CVisualImageQuality& test, QWidget* parent)
    : QDialog(parent), m_test(test)
{
    setObjectName(QString::number(kDialogId));
    setWindowTitle("Visual Image Quality");
    m_ok = Button(this, "OK", kOkId);
    m_failed = Button(this, "&Failed", kFailedId);
    m_rescan = Button(this, "&Rescan", kRescanId);
    m_openFolder = Button(this, "&Open Picture Folder", kOpenFolderId);
    m_instruction = new QLabel(this);
    m_instruction->setObjectName(QString::number(kInstructionId));
    m_instruction->setMinimumWidth(260);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_ok);
    buttons->addWidget(m_failed);
    buttons->addWidget(m_rescan);
    buttons->addWidget(m_openFolder);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_instruction);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_failed, &QPushButton::clicked, this, [this] { OnFailed(); });
    connect(m_rescan, &QPushButton::clicked, this, [this] { OnRescan(); });
    connect(m_openFolder, &QPushButton::clicked, this, [this] { OnOpenPictureFolder(); });
}

int CVisualImageQuality_Dialog::DoModal()
{
    OnInitDialog();
    return exec();
}

void CVisualImageQuality_Dialog::OnInitDialog()
{
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr)
        setWindowTitle(QString::fromLocal8Bit(caption));
    // The task's failure stands until the operator answers.
    m_test.Preset();
    m_instruction->setText("Wait for scan to be performed.\nThen evaluate picture.");
    EnableButtons(false);
    // Runs only once the event loop does, so the window can appear before the scan blocks it. With
    // the dialog as context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(kFirstScanDelayMs, this, [this] { OnRescan(); });
}

void CVisualImageQuality_Dialog::OnRescan()
{
    // processEvents below can deliver another click, which must not start a scan within the scan.
    if (m_bScanning) return;
    m_bScanning = true;
    EnableButtons(false);
    // Lets the disabled buttons be painted before DoTest holds the thread.
    QApplication::processEvents();
    m_test.DoTest();
    m_instruction->setText("Evaluate picture.");
    m_bScanning = false;
    // Comes after DoTest, as RescanAllowed needs the new scan count.
    EnableButtons(true);
}

void CVisualImageQuality_Dialog::EnableButtons(bool enable)
{
    m_ok->setEnabled(enable);
    m_failed->setEnabled(enable);
    m_openFolder->setEnabled(enable);
    m_rescan->setEnabled(enable && m_test.RescanAllowed());
}

void CVisualImageQuality_Dialog::OnOK()
{
    m_test.Passed();
    done(QDialog::Accepted);
}

void CVisualImageQuality_Dialog::OnFailed()
{
    m_test.Failed();
    done(QDialog::Rejected);
}

void CVisualImageQuality_Dialog::OnOpenPictureFolder() { ShowInExplorer(CVisualImageQuality::PictureFolder()); }

// The button is checked as well as the flag, because before the first scan m_bScanning is still
// false while no answer may be given yet.
void CVisualImageQuality_Dialog::reject()
{
    // Escape and the close box answer as Failed, once the scan has ended.
    if (m_bScanning || !m_failed->isEnabled()) return;
    OnFailed();
}

// ---------------------------------------------------------------------------

std::string* CVisualImageQuality_Test::GetName() { return new std::string(kTitle); }

QlnResult CVisualImageQuality_Test::Run(int scannerHandle)
{
    CheckbenchRun run;
    run.title = kTitle;
    run.refeedPaper = false;
    // Null settings mean the built-in values; with null results the code is only returned.
    const auto* settings = static_cast<const VisualImageQualityParamRecord*>(m_pHostObject);
    void* results = m_pHostData;
    return RunCheckbenchItem(scannerHandle, run, [settings, results](std::unique_ptr<CScanner>& scanner) -> QlnResult {
        // Declared before the test, which keeps a pointer to it.
        QlnResult result = 0;
        CVisualImageQuality test(scanner.get(), settings, results, &result);
        {
            CVisualImageQuality_Dialog dialog(test);
            dialog.DoModal();
        }
        if (auto* record = static_cast<CResults_VisualImageQuality*>(results))
            record->m_iResult = static_cast<int32_t>(result);
        return result;
    });
}

std::unique_ptr<BaseTestItem> MakeVisualImageQualityItem()
{
    // Out of memory gives an empty pointer instead of an exception.
    return std::unique_ptr<BaseTestItem>(new (std::nothrow) CVisualImageQuality_Test);
}

}  // namespace qln::checkbench
