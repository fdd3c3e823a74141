#include "checkbench/checks/CheckQrCodeDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <new>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CalportRecords.h"
#include "checkbench/plugin/RunPattern.h"
#include "fidello/TaskParamRecords.h"
#include "results/ResultsCheckItems.h"
#include "scanner/CScanner.h"

namespace qln::checkbench {

namespace {

constexpr char kTitle[] = "56. Check QR Code";

}  // namespace

void CScannedCodeEdit::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // The dialog's default button (or its cancel) takes it.
        event->ignore();
        return;
    default: QPlainTextEdit::keyPressEvent(event);
    }
}

CCheck_QR_Code_Dialog::CCheck_QR_Code_Dialog(CCheckQrCodeJob& job, QWidget* parent) : QDialog(parent), m_job(job)
{
    setObjectName(QString::number(kDialogId));
    setWindowTitle("Check_QR_Code");
    m_exit = new QPushButton("E&xit QR code check", this);
    m_exit->setObjectName(QString::number(kExitId));
    m_exit->setDefault(true);
    m_noCode = new QPushButton("Scanner has no QR code", this);
    m_noCode->setObjectName(QString::number(kNoCodeId));
    m_noCode->setAutoDefault(false);
    m_url = new QLabel("Static", this);
    m_url->setObjectName(QString::number(kUrlId));
    m_serial = new QLabel("Static", this);
    m_serial->setObjectName(QString::number(kSerialId));
    m_scanned = new CScannedCodeEdit(this);
    m_scanned->setObjectName(QString::number(kScannedId));
    m_scanned->setTabChangesFocus(true);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("URL (ini file):", this), 0, 0);
    grid->addWidget(m_url, 0, 1);
    grid->addWidget(new QLabel("Serial Number:", this), 1, 0);
    grid->addWidget(m_serial, 1, 1);
    grid->addWidget(new QLabel("Scanned QR code:", this), 2, 0);
    grid->addWidget(m_scanned, 3, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_exit);
    buttons->addWidget(m_noCode);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    connect(m_exit, &QPushButton::clicked, this, [this] { OnExit(); });
    connect(m_noCode, &QPushButton::clicked, this, [this] { OnNoQrCode(); });
    connect(m_scanned, &QPlainTextEdit::textChanged, this, [this] { OnScannedTextChanged(); });
}

int CCheck_QR_Code_Dialog::DoModal()
{
    OnInitDialog();
    return exec();
}

void CCheck_QR_Code_Dialog::OnInitDialog()
{
    if (const char* caption = CCaption::GetGlobalCaptionPointer(); caption != nullptr)
        setWindowTitle(QString::fromLocal8Bit(caption));
    std::string serial;
    if (m_job.ReadSerial(serial) != 0) Log_Msg("Cant read Serial number");
    m_serial->setText(QString::fromLatin1(serial.data(), static_cast<int>(serial.size())));
    if (const QrCodeParamRecord* settings = m_job.Settings(); settings != nullptr)
        m_url->setText(QString::fromStdString(settings->URL));
    m_scanned->setFocus(Qt::OtherFocusReason);
}

void CCheck_QR_Code_Dialog::OnScannedTextChanged()
{
    const std::string text = m_scanned->toPlainText().toStdString();
    m_job.OnScannedTextChanged(text);
}

void CCheck_QR_Code_Dialog::OnExit()
{
    m_job.Exit();
    done(QDialog::Accepted);
}

void CCheck_QR_Code_Dialog::OnNoQrCode()
{
    m_job.PassWithoutLabel();
    done(QDialog::Accepted);
}

void CCheck_QR_Code_Dialog::reject()
{
    m_job.Abandon();
    done(QDialog::Rejected);
}

// ---------------------------------------------------------------------------

std::string* CCheck_QR_Code::GetName() { return new std::string(kTitle); }

QlnResult CCheck_QR_Code::Run(int scannerHandle)
{
    CheckbenchRun run;
    run.title = kTitle;
    run.refeedPaper = true;
    const auto* settings = static_cast<const QrCodeParamRecord*>(m_pHostObject);
    auto* results = static_cast<CResults_Check_QR_Code*>(m_pHostData);
    return RunCheckbenchItem(scannerHandle, run, [settings, results](std::unique_ptr<CScanner>& scanner) -> QlnResult {
        CCheckQrCodeJob job(scanner.get(), settings, results);
        CCheck_QR_Code_Dialog dialog(job);
        dialog.DoModal();
        return job.Result();
    });
}

std::unique_ptr<BaseTestItem> MakeCheckQrCodeItem()
{
    return std::unique_ptr<BaseTestItem>(new (std::nothrow) CCheck_QR_Code);
}

}  // namespace qln::checkbench
