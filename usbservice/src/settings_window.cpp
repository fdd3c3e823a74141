/*
 * Shows and changes the trace level of the running service by writing straight into its shared
 * block. CSettingsModel opens that block afresh as a client for each read or write, so the window
 * holds no mapping that a restart could leave behind. The dialog calls the model from its buttons
 * and gets the restart as a function. RunSettingsWindow supplies systemctl for it and runs the
 * dialog.
 */
#include "settings_window.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/named_objects.h"
#include "shared_request_block.h"
#include "spanlar_service.h"

namespace usbservice {

bool CSettingsModel::ServiceRunning() { return plat::NamedEvent::OpenInGroup(kReplyEventName) != nullptr; }

std::string CSettingsModel::InitialText() {
    // Opened as a client, which never creates a block and makes no use of the group, hence the 0.
    // If there is no block, level stays 0.
    SharedRequestBlock block(false, 0);
    uint32_t level = 0;
    if (block.OpenSharedBlock())
        level = block.TraceLevel();
    // A word out of range, say 7, is shown as "0" and not as the 4 that tracing would make of it.
    return level <= 4 ? std::to_string(level) : "0";
}

bool CSettingsModel::ApplyTraceLevel(const std::string& text) {
    // atoi reads "3" as 3 and an empty text as 0. A negative number gets past it and is refused by
    // the range test below.
    const int value = std::atoi(text.substr(0, 31).c_str());
    SharedRequestBlock block(false, 0);
    if (!block.OpenSharedBlock() || value < 0 || value > 4)
        return false;
    // Takes effect with the next trace line, as the service reads the word anew for each one.
    block.View().SetTraceLevel(static_cast<uint32_t>(value));
    return true;
}

std::vector<std::string> CSettingsModel::RestartArguments(const std::string& text) {
    // The empty first entry stands where the service name goes, because TraceLevelFromArguments
    // looks at the second one. The text "3" gives "-t:3".
    return {"", "-t:" + text.substr(0, 4)};
}

std::string CSettingsModel::RestartResultText(int systemctlStatus) {
    if (systemctlStatus == 0)
        return std::string(kServiceName) + " was restarted.";
    if (systemctlStatus < 0)
        return "Restart failed: systemctl could not be started.";
    return "Restart failed: systemctl restart " + std::string(kUnitName) + " ended with status " +
           std::to_string(systemctlStatus) + " (see systemctl status " + kUnitName + ").";
}

QIcon SettingsWindowIcon() {
    // The theme's icon where the package installed it; else the same picture
    // drawn here, so the window has its icon in every case.
    QPixmap pixmap(64, 64);
    // A new pixmap has undefined content, so it is cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the pixmap before the
        // icon is made from it.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x37, 0x47, 0x4f));
        p.drawRoundedRect(QRectF(4, 26, 56, 18), 3, 3);
        p.setBrush(QColor(0x80, 0xcb, 0xc4));
        p.drawRect(QRectF(8, 30, 48, 4));
        p.setBrush(QColor(0xcf, 0xd8, 0xdc));
        p.drawRoundedRect(QRectF(10, 46, 44, 6), 2, 2);
        p.setPen(QPen(QColor(0xfb, 0x8c, 0x00), 5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(46, 16), 9, 9);
    }
    return QIcon::fromTheme(QString::fromLatin1(kSettingsDesktopName), QIcon(pixmap));
}

CSettingsDialog::CSettingsDialog(std::function<int(const std::string&)> restart, QWidget* parent)
    : QDialog(parent), m_restartFn(std::move(restart)) {
    setWindowTitle("Spanlar Service Setup");
    setWindowIcon(SettingsWindowIcon());
    auto* label = new QLabel("Trace level:");
    m_edit = new QLineEdit(QString::fromStdString(CSettingsModel::InitialText()));
    // The validator below is stricter than this limit: it matches the whole text, so one digit
    // from 0 to 4 is all that can be entered.
    m_edit->setMaxLength(2);
    m_edit->setAlignment(Qt::AlignCenter);
    // The service knows the levels 0 to 4 only.
    m_edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-4]")), m_edit));
    m_edit->setToolTip("0 (no trace) to 4 (everything)");
    const int digits = m_edit->fontMetrics().horizontalAdvance(QStringLiteral("00"));
    m_edit->setMinimumWidth(digits + 24);
    m_edit->setMaximumWidth(digits + 48);
    label->setBuddy(m_edit);
    m_edit->selectAll();
    m_ok = new QPushButton("OK");
    m_ok->setDefault(true);
    m_cancel = new QPushButton("Cancel");
    m_apply = new QPushButton("Apply");
    m_restart = new QPushButton("Restart");
    m_result = new QLabel;
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_result->hide();

    auto* levelRow = new QHBoxLayout;
    levelRow->addWidget(label);
    levelRow->addWidget(m_edit);
    levelRow->addStretch(1);
    levelRow->addWidget(m_restart);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_apply);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(levelRow);
    layout->addWidget(m_result);
    layout->addStretch(1);
    layout->addLayout(buttons);

    // An emptied field is allowed while typing but is no acceptable input, so OK and Apply are
    // disabled until a digit is back.
    auto acceptable = [this] {
        const bool ok = m_edit->hasAcceptableInput();
        m_ok->setEnabled(ok);
        m_apply->setEnabled(ok);
    };
    connect(m_edit, &QLineEdit::textChanged, this, acceptable);
    // textChanged fires only on a change, so the first state of the buttons is set by hand.
    acceptable();
    connect(m_ok, &QPushButton::clicked, this, [this] {
        Apply();
        accept();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(m_restart, &QPushButton::clicked, this, [this] {
        m_restart->setEnabled(false);
        // Without a restart function the status is -1, and the window reports that systemctl could
        // not be started.
        const int status = m_restartFn ? m_restartFn(m_edit->text().toStdString()) : -1;
        m_result->setText(QString::fromStdString(CSettingsModel::RestartResultText(status)));
        m_result->show();
        if (status == 0) {
            // The restarted service makes a new block. The pause gives it time to do so, and then
            // Apply writes the level in the field into that block.
            plat::SleepMs(2000);
            Apply();
        }
        m_restart->setEnabled(true);
    });
    m_edit->setFocus();
}

void CSettingsDialog::Apply() {
    if (m_edit->hasAcceptableInput())
        CSettingsModel::ApplyTraceLevel(m_edit->text().toStdString());
}

int RunSettingsWindow(int argc, char** argv) {
    // Must exist before any widget, the warning box below included.
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kSettingsDesktopName));
    // Only a warning: the window opens all the same, and its Restart button can bring the service
    // up.
    if (!CSettingsModel::ServiceRunning())
        QMessageBox::warning(nullptr, kServiceName, "Service not running");
    CSettingsDialog dialog([](const std::string&) {
        // The unit carries the start arguments; a restart keeps them, and the
        // new level reaches the service through the Apply that follows.
        return RunSystemctl({"restart", kUnitName});
    });
    dialog.exec();
    return 0;
}

}  // namespace usbservice
