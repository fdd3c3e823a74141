#include "settings_window.h"

#include <QApplication>
#include <QFontDatabase>
#include <QIntValidator>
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
    SharedRequestBlock block(false, 0);
    uint32_t level = 0;
    if (block.OpenSharedBlock())
        level = block.TraceLevel();
    return level <= 4 ? std::to_string(level) : "0";
}

bool CSettingsModel::ApplyTraceLevel(const std::string& text) {
    const int value = std::atoi(text.substr(0, 31).c_str());
    SharedRequestBlock block(false, 0);
    if (!block.OpenSharedBlock() || value < 0 || value > 4)
        return false;
    block.View().SetTraceLevel(static_cast<uint32_t>(value));
    return true;
}

std::vector<std::string> CSettingsModel::RestartArguments(const std::string& text) {
    return {"", "-t:" + text.substr(0, 4)};
}

CSettingsDialog::CSettingsDialog(std::function<void(const std::string&)> restart, QWidget* parent)
    : QDialog(parent), m_restartFn(std::move(restart)) {
    setWindowTitle("Spanlar Service Setup");
    setFixedSize(410, 200);
    auto* label = new QLabel("Trace level:", this);
    label->setGeometry(30, 64, 200, 28);
    m_edit = new QLineEdit(QString::fromStdString(CSettingsModel::InitialText()), this);
    m_edit->setGeometry(120, 60, 20, 28);
    m_edit->setMaxLength(2);
    m_edit->setAlignment(Qt::AlignCenter);
    m_edit->setValidator(new QIntValidator(0, 99, m_edit));
    m_edit->selectAll();
    m_ok = new QPushButton("OK", this);
    m_ok->setGeometry(30, 120, 100, 28);
    m_ok->setDefault(true);
    m_cancel = new QPushButton("Cancel", this);
    m_cancel->setGeometry(150, 120, 100, 28);
    m_apply = new QPushButton("Apply", this);
    m_apply->setGeometry(270, 120, 100, 28);
    m_restart = new QPushButton("Restart", this);
    m_restart->setGeometry(270, 60, 100, 28);
    connect(m_ok, &QPushButton::clicked, this, [this] {
        Apply();
        accept();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(m_restart, &QPushButton::clicked, this, [this] {
        m_restart->setEnabled(false);
        if (m_restartFn)
            m_restartFn(m_edit->text().toStdString());
        plat::SleepMs(2000);
        Apply();
        m_restart->setEnabled(true);
    });
    m_edit->setFocus();
}

void CSettingsDialog::Apply() { CSettingsModel::ApplyTraceLevel(m_edit->text().toStdString()); }

int RunSettingsWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    if (!CSettingsModel::ServiceRunning())
        QMessageBox::warning(nullptr, kServiceName, "Service not running");
    CSettingsDialog dialog([](const std::string&) {
        // The unit carries the start arguments; a restart keeps them, and the
        // new level reaches the service through the Apply that follows.
        RunSystemctl({"restart", kUnitName});
    });
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        dialog.move(r.width() / 2 - 205, r.height() / 2 - 100);
    }
    dialog.exec();
    return 0;
}

}  // namespace usbservice
