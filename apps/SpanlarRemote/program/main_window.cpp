#include "main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "remote/program_language.h"
#include "remote/server_app.h"

namespace qln::remote {

namespace {
// The window's texts come from the program's language catalogue, like every
// other text it shows.
QString Text(int id) { return QString::fromStdString(ProgramText(id)); }
}  // namespace

QIcon RemoteWindowIcon() {
    // The theme's icon where the package installed it; else the same picture
    // drawn here, so the window has its icon in every case.
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x37, 0x47, 0x4f));
        p.drawRoundedRect(QRectF(4, 30, 56, 18), 3, 3);
        p.setBrush(QColor(0x80, 0xcb, 0xc4));
        p.drawRect(QRectF(8, 34, 48, 4));
        p.setBrush(QColor(0xcf, 0xd8, 0xdc));
        p.drawRoundedRect(QRectF(10, 50, 44, 6), 2, 2);
        p.setPen(QPen(QColor(0x1e, 0x88, 0xe5), 4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(20, 14, 24, 24), 45 * 16, 90 * 16);
        p.drawArc(QRectF(12, 6, 40, 40), 45 * 16, 90 * 16);
    }
    return QIcon::fromTheme(QString::fromLatin1(kRemoteDesktopName), QIcon(pixmap));
}

CRemoteScanServerDlg::CRemoteScanServerDlg(CServerSupervisor& supervisor, std::function<bool(const QString&)> confirm,
                                           QWidget* parent)
    : QDialog(parent), m_supervisor(supervisor), m_confirm(std::move(confirm)) {
    setWindowTitle(QString::fromUtf8(kApplicationTitle));
    setWindowIcon(RemoteWindowIcon());
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_name = new QLineEdit;
    m_name->setReadOnly(true);
    m_status = new QLineEdit;
    m_status->setReadOnly(true);
    m_port = new QSpinBox;
    m_port->setRange(0, 65535);
    m_port->setGroupSeparatorShown(false);
    form->addRow(Text(kTextSharedScanner), m_name);
    form->addRow(Text(kTextStatus), m_status);
    form->addRow(Text(kTextScanningPort), m_port);
    layout->addLayout(form);

    auto* detectionGroup = new QGroupBox(Text(kTextDetectionGroup));
    auto* detectionForm = new QFormLayout(detectionGroup);
    m_detection = new QCheckBox(Text(kTextEnableDetection));
    m_detectionPort = new QSpinBox;
    m_detectionPort->setRange(0, 65535);
    m_detectionPort->setGroupSeparatorShown(false);
    detectionForm->addRow(m_detection);
    detectionForm->addRow(Text(kTextDetectionPort), m_detectionPort);
    layout->addWidget(detectionGroup);

    auto* clientsGroup = new QGroupBox(Text(kTextConnectionsGroup));
    auto* clientsLayout = new QVBoxLayout(clientsGroup);
    m_clients = new QListWidget;
    m_clients->setSelectionMode(QAbstractItemView::NoSelection);
    m_clients->setSortingEnabled(true);
    clientsLayout->addWidget(m_clients);
    layout->addWidget(clientsGroup);

    auto* buttons = new QHBoxLayout;
    m_stop = new QPushButton(Text(kTextStopButton));
    auto* ok = new QPushButton(Text(kTextOkButton));
    ok->setDefault(true);
    auto* cancel = new QPushButton(Text(kTextCancelButton));
    m_apply = new QPushButton(Text(kTextApplyButton));
    auto* about = new QPushButton(QString::fromUtf8(ProgramText(101).c_str()).remove('&').trimmed());
    auto* exit = new QPushButton(QString::fromUtf8(ProgramText(104).c_str()));
    for (QPushButton* b : {about, exit, m_stop, ok, cancel, m_apply})
        buttons->addWidget(b);
    layout->addLayout(buttons);

    // Values of the settings.
    m_name->setText(QString::fromStdString(m_supervisor.ScannerName()));
    m_port->setValue(m_supervisor.ShownPort());
    m_detectionPort->setValue(m_supervisor.DetectionPort());
    m_detection->setChecked(m_supervisor.DetectionEnabled());
    m_detectionPort->setEnabled(m_supervisor.DetectionEnabled());
    if (m_supervisor.OemType() == 2) {
        m_detection->setEnabled(false);
        m_detectionPort->setEnabled(false);
        m_port->setEnabled(false);
    }
    m_apply->setEnabled(false);

    connect(m_port, &QSpinBox::valueChanged, this, [this] {
        m_portChanged = true;
        m_apply->setEnabled(true);
    });
    connect(m_detectionPort, &QSpinBox::valueChanged, this, [this] {
        m_detectionChanged = true;
        m_apply->setEnabled(true);
    });
    connect(m_detection, &QCheckBox::clicked, this, [this] {
        if (m_supervisor.OemType() == 2)
            return;
        m_detectionChanged = true;
        m_detectionPort->setEnabled(m_detection->isChecked());
        m_apply->setEnabled(true);
    });
    connect(m_apply, &QPushButton::clicked, this, [this] { OnApply(); });
    connect(ok, &QPushButton::clicked, this, [this] {
        OnApply();
        hide();
    });
    connect(cancel, &QPushButton::clicked, this, [this] { hide(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { OnStop(); });
    connect(about, &QPushButton::clicked, this, [this] { OnAbout(); });
    connect(exit, &QPushButton::clicked, this, [this] { Shutdown(); });
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    m_timer.start(static_cast<int>(kTimerStartMs));
}

CRemoteScanServerDlg::~CRemoteScanServerDlg() { Shutdown(); }

void CRemoteScanServerDlg::closeEvent(QCloseEvent* e) {
    e->ignore();
    hide();
}

void CRemoteScanServerDlg::OnTimer() {
    const bool listBusy = m_clients->hasFocus() && QApplication::mouseButtons() != Qt::NoButton;
    m_supervisor.OnTimer(listBusy);
    m_status->setText(QString::fromStdString(m_supervisor.StatusText()));
    if (m_supervisor.Listener())
        m_name->setText(QString::fromStdString(m_supervisor.ShownScannerName()));
    if (!listBusy) {
        m_clients->clear();
        for (const std::string& c : m_supervisor.ClientEntries())
            m_clients->addItem(QString::fromStdString(c));
    }
    m_stop->setEnabled(m_supervisor.StopEnabled());
    if (!m_supervisor.Listener() && !m_supervisor.SharingEnabled() && m_supervisor.OemType() != 2) {
        const QSignalBlocker block(m_port);
        m_port->setValue(0);
    }
    if (m_supervisor.TimerRunning())
        m_timer.start(static_cast<int>(m_supervisor.TimerInterval()));
    else
        m_timer.stop();
}

void CRemoteScanServerDlg::OnApply() {
    m_timer.stop();
    m_apply->setEnabled(false);
    m_supervisor.Apply(m_port->value(), m_detectionPort->value(), m_detection->isChecked(), m_portChanged,
                       m_detectionChanged);
    m_status->setText(QString::fromStdString(m_supervisor.StatusText()));
    m_portChanged = m_detectionChanged = false;
    m_timer.start(static_cast<int>(m_supervisor.TimerInterval()));
}

void CRemoteScanServerDlg::OnStop() {
    const QString question = QString::fromUtf8(ProgramText(135).c_str());
    const bool yes = m_confirm ? m_confirm(question)
                               : QMessageBox::question(nullptr, windowTitle(), question,
                                                       QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    if (!yes)
        return;
    m_supervisor.StopSharing();
    Shutdown();
}

CAboutDlg::CAboutDlg(const AboutTexts& texts, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromStdString(texts.title));
    m_product = new QLabel(QString::fromStdString(texts.productLine));
    m_fileVersion = new QLabel(QString::fromStdString(texts.fileVersion));
    auto* ok = new QPushButton(Text(kTextOkButton));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_product);
    layout->addWidget(m_fileVersion);
    layout->addWidget(ok, 0, Qt::AlignRight);
}

void CRemoteScanServerDlg::OnAbout() {
    CAboutDlg about(m_about, this);
    about.exec();
}

void CRemoteScanServerDlg::Shutdown() {
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_timer.stop();
    m_supervisor.Shutdown(m_port->value(), m_detectionPort->value(), m_detection->isChecked());
    hide();
    Q_EMIT finishedProgram();
}

}  // namespace qln::remote
