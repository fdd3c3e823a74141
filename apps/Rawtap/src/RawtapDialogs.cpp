/*
 * Builds the dialog's widgets and connects them to the run: the timer calls Tick once a second,
 * and the run answers through the view methods, which set labels, start or stop the timer and ask
 * questions. Exec starts the run, then stays in a local event loop until EndDialog quits it, and
 * joins the worker thread before returning. Widgets belong to the window's thread, so a worker's
 * message box is handed over to it.
 */
#include "rawtap/RawtapDialogs.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <utility>

#include "Sharedstate/Logger.h"
#include "environment/FileVersionInfo.h"
#include "environment/PathHelpers.h"

namespace qln::rawtap {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Rawtap"));
    CProgramInfo info;
    info.LoadVersionInfo();
    auto* grid = new QGridLayout(this);
    const std::pair<const char*, std::string> rows[] = {
        {"File Desc.", info.fileDescription},
        {"Prod. Ver.", std::string(kTextRelease) + " " + info.productVersion},
        {"Build Number", info.fileVersion},
    };
    int row = 0;
    for (const auto& [label, value] : rows) {
        grid->addWidget(new QLabel(QString::fromLatin1(label)), row, 0);
        grid->addWidget(new QLabel(Q(value)), row++, 1);
    }
    auto* ok = new QPushButton(QStringLiteral("OK"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // row was advanced once per table line, so it is 3 here and the button lands below the three
    // rows.
    grid->addWidget(ok, row, 1);
}

void ClickLabel::mousePressEvent(QMouseEvent*) {
    if (clicked) clicked();
}

RawtapDialog::RawtapDialog(CRawtapRun::Family family, bool canAsk)
    : m_family(family), m_canAsk(canAsk), m_run(*this, family) {
    setWindowTitle(QStringLiteral("Rawtap"));
    if (family == CRawtapRun::Family::F593) {
        QFont f = font();
        f.setPointSize(12);
        setFont(f);
    }
    auto* box = new QVBoxLayout(this);
    box->addWidget(m_top = new QLabel);
    box->addWidget(m_second = new QLabel);
    m_result = new ClickLabel;
    m_result->setWordWrap(true);
    m_result->setMinimumHeight(family == CRawtapRun::Family::F593 ? 40 : 120);
    box->addWidget(m_result);
    box->addWidget(new QLabel);  // 1004, not used
    auto* buttons = new QHBoxLayout;
    // A button would turn the ampersand into a shortcut mark, so it is removed and "About
    // Rawtap..." is shown.
    m_about = new QPushButton(QString::fromLatin1(kTextAbout).remove(QLatin1Char('&')));
    m_test = new QPushButton(QStringLiteral("Test"));
    m_exit = new QPushButton(QStringLiteral("E&xit"));
    m_exit->setDefault(true);
    buttons->addWidget(m_about);
    buttons->addWidget(m_test);
    buttons->addStretch();
    buttons->addWidget(m_exit, 0, Qt::AlignBottom);
    box->addLayout(buttons);
    connect(m_about, &QPushButton::clicked, this, [this] {
        if (m_family == CRawtapRun::Family::F593)
            C593_AboutDlg(this).exec();
        else
            CAboutDlg(this).exec();
    });
    connect(m_exit, &QPushButton::clicked, this, [this] { EndDialog(true); });
    connect(&m_timer, &QTimer::timeout, this, [this] { m_run.Tick(); });
    // Only the interval is set here; ticks begin when StartTimer is called.
    m_timer.setInterval(1000);
}

void RawtapDialog::Start(int oem) {
    if (oem == 2) m_exit->setMinimumHeight(2 * m_exit->sizeHint().height());
    if (oem == 2 && m_family == CRawtapRun::Family::Main) m_result->hide();
    if (m_family == CRawtapRun::Family::Main)
        m_result->clicked = [this] {
            if (!m_run.PackedFilePath().empty()) ShowInExplorer(m_run.PackedFilePath());
        };
    // Exit ends the dialog without asking MayClose, so it stays disabled until the run calls
    // EnableExit.
    m_exit->setEnabled(false);
    m_test->hide();
    m_run.InitDialog(oem);
    // /NOGUI hides only the main dialog; the 593 family's window is shown regardless.
    if (!(m_family == CRawtapRun::Family::Main && m_run.Line().noGui)) show();
}

bool RawtapDialog::Exec() {
    Start();
    // Quitting a loop that is not yet running has no effect, so if the dialog already ended during
    // Start, entering the loop would leave nothing to stop it.
    if (!m_ended) m_loop.exec();
    hide();
    m_run.JoinThread();
    return m_confirmed;
}

void RawtapDialog::SetTopLine(const std::string& text) { m_top->setText(Q(text)); }
void RawtapDialog::SetSecondLine(const std::string& text) { m_second->setText(Q(text)); }
void RawtapDialog::SetResultText(const std::string& text) { m_result->setText(Q(text)); }

void RawtapDialog::EnableExit() {
    m_exit->setEnabled(true);
    m_exit->setFocus();
}

void RawtapDialog::StopTimer() { m_timer.stop(); }
void RawtapDialog::StartTimer() { m_timer.start(); }

bool RawtapDialog::Confirm(const std::string& text) {
    if (!m_canAsk) {
        // Nobody can answer: the start stands as confirmed, and it is said.
        std::fprintf(stderr, "Rawtap: %s (no display: started)\n", text.c_str());
        Log_Msg_Txt("Rawtap", text);
        // Returning true lets a run without a display go on instead of waiting for an answer.
        return true;
    }
    return QMessageBox::question(this, QStringLiteral("Rawtap"), Q(text), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void RawtapDialog::ShowMessage(const std::string& text) {
    // Logged before the box is shown, so the text is recorded in both cases.
    Log_Msg_Txt("Rawtap", text);
    if (!m_canAsk) {
        std::fprintf(stderr, "Rawtap: %s\n", text.c_str());
        return;
    }
    // From a worker thread: the box is shown by the window's thread, and
    // the worker waits for it as it would for its own box.
    QMetaObject::invokeMethod(
        this, [this, text] { QMessageBox::information(this, QStringLiteral("Rawtap"), Q(text)); },
        Qt::BlockingQueuedConnection);
}

void RawtapDialog::EndDialog(bool confirmed) {
    m_confirmed = confirmed;
    // Set before the loop is told to quit, because Exec reads this flag to decide whether to enter
    // the loop at all.
    m_ended = true;
    m_timer.stop();
    m_loop.quit();
}

void RawtapDialog::reject() {
    // Escape arrives here; the base method is not called, so while a worker runs nothing happens.
    if (m_run.MayClose()) EndDialog(false);
}

void RawtapDialog::closeEvent(QCloseEvent* event) {
    // Qt must not close the window itself: EndDialog quits the loop and Exec then hides it.
    event->ignore();
    if (m_run.MayClose()) EndDialog(false);
}

}  // namespace qln::rawtap
