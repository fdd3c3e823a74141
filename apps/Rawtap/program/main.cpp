// Rawtap: the raw dump program. Opens one scanner, dumps its captures,
// statistics and logs, packs them into one file and shows where it lies.
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Sharedstate/Logger.h"
#include "cmdline/cmdline.h"
#include "environment/FileVersionInfo.h"
#include "environment/PathHelpers.h"
#include "frontend/display.h"
#include "platform/folders.h"
#include "qlnhalt/ProgramRecord.h"
#include "rawtap/RawtapRun.h"

namespace {

using qln::rawtap::CRawtapRun;

const qln_cmdline_program kProgram = {
    "Rawtap",
    "[NUMBER] [/NOGUI] [/EXPORT] [/SAVEPATH FOLDER]",
    "The raw dump program: opens a scanner, puts it into test mode, captures\n"
    "unadjusted and adjusted oscilloscope lines of every resolution mode, writes\n"
    "the usage statistics, copies the error and calibration logs, takes the\n"
    "scanner out of test mode and packs everything into one file\n"
    "Rawtap_<name>_<serial>_<date>.con.\n"
    "\n"
    "NUMBER    the scanner's number (with /EXPORT; else the first scanner found)\n"
    "/NOGUI    no window; the program ends by itself\n"
    "/EXPORT   open the scanner NUMBER, show no result, end by itself\n"
    "/SAVEPATH the folder for the packed file (last on the line; without it the\n"
    "          \"Rawtap\" folder of the temporary folder)\n"
    "A line starting with \"593\" opens the smaller dialog of the 593 family.\n"
    "Without a display the messages go to standard error and the log.",
    nullptr,
    "Exit status: 0 when the packed file was written, 1 when no scanner was\n"
    "found or the file could not be written, 2 for a wrong command line.",
    nullptr,
    0,
};

QString Q(const std::string& text) { return QString::fromStdString(text); }

class AboutDialog : public QDialog {
public:
    explicit AboutDialog(QWidget* parent) : QDialog(parent) {
        setWindowTitle(QStringLiteral("About Rawtap"));
        CProgramInfo info;
        info.LoadVersionInfo();
        auto* grid = new QGridLayout(this);
        const std::pair<const char*, std::string> rows[] = {
            {"File Desc.", info.fileDescription},
            {"Prod. Ver.", std::string(qln::rawtap::kTextRelease) + " " + info.productVersion},
            {"Build Number", info.fileVersion},
        };
        int row = 0;
        for (const auto& [label, value] : rows) {
            grid->addWidget(new QLabel(QString::fromLatin1(label)), row, 0);
            grid->addWidget(new QLabel(Q(value)), row++, 1);
        }
        auto* ok = new QPushButton(QStringLiteral("OK"));
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        grid->addWidget(ok, row, 1);
    }
};

class ClickLabel : public QLabel {
public:
    std::function<void()> clicked;

protected:
    void mousePressEvent(QMouseEvent*) override {
        if (clicked) clicked();
    }
};

// Both dialogs: the main one and the 593 family's smaller one.
class RawtapDialog : public QDialog, public qln::rawtap::IRawtapView {
public:
    RawtapDialog(CRawtapRun::Family family, bool canAsk)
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
        m_about = new QPushButton(QString::fromLatin1(qln::rawtap::kTextAbout).remove(QLatin1Char('&')));
        m_test = new QPushButton(QStringLiteral("Test"));
        m_exit = new QPushButton(QStringLiteral("E&xit"));
        m_exit->setDefault(true);
        buttons->addWidget(m_about);
        buttons->addWidget(m_test);
        buttons->addStretch();
        buttons->addWidget(m_exit, 0, Qt::AlignBottom);
        box->addLayout(buttons);
        connect(m_about, &QPushButton::clicked, this, [this] { AboutDialog(this).exec(); });
        connect(m_exit, &QPushButton::clicked, this, [this] { EndDialog(true); });
        connect(&m_timer, &QTimer::timeout, this, [this] { m_run.Tick(); });
        m_timer.setInterval(1000);
    }

    CRawtapRun& Run() { return m_run; }

    // Dialog initialisation, then the dialog's own loop until it ends.
    bool Exec() {
        const int oem = CRawtapRun::InstalledOemType();
        if (oem == 2) m_exit->setMinimumHeight(2 * m_exit->sizeHint().height());
        if (oem == 2 && m_family == CRawtapRun::Family::Main) m_result->hide();
        if (m_family == CRawtapRun::Family::Main)
            m_result->clicked = [this] {
                if (!m_run.PackedFilePath().empty()) ShowInExplorer(m_run.PackedFilePath());
            };
        m_exit->setEnabled(false);
        m_test->hide();
        m_run.InitDialog(oem);
        if (!(m_family == CRawtapRun::Family::Main && m_run.Line().noGui)) show();
        if (!m_ended) m_loop.exec();
        hide();
        m_run.JoinThread();
        return m_confirmed;
    }

    // IRawtapView
    void SetTopLine(const std::string& text) override { m_top->setText(Q(text)); }
    void SetSecondLine(const std::string& text) override { m_second->setText(Q(text)); }
    void SetResultText(const std::string& text) override { m_result->setText(Q(text)); }
    void EnableExit() override {
        m_exit->setEnabled(true);
        m_exit->setFocus();
    }
    void StopTimer() override { m_timer.stop(); }
    void StartTimer() override { m_timer.start(); }
    bool Confirm(const std::string& text) override {
        if (!m_canAsk) {
            // Nobody can answer: the start stands as confirmed, and it is said.
            std::fprintf(stderr, "Rawtap: %s (no display: started)\n", text.c_str());
            Log_Msg_Txt("Rawtap", text);
            return true;
        }
        return QMessageBox::question(this, QStringLiteral("Rawtap"), Q(text), QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    }
    void ShowMessage(const std::string& text) override {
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
    void EndDialog(bool confirmed) override {
        m_confirmed = confirmed;
        m_ended = true;
        m_timer.stop();
        m_loop.quit();
    }

protected:
    void reject() override {
        if (m_run.MayClose()) EndDialog(false);
    }
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (m_run.MayClose()) EndDialog(false);
    }

private:
    CRawtapRun::Family m_family;
    bool m_canAsk;
    CRawtapRun m_run;
    QTimer m_timer;
    QEventLoop m_loop;
    bool m_ended = false;
    bool m_confirmed = false;
    QLabel* m_top = nullptr;
    QLabel* m_second = nullptr;
    ClickLabel* m_result = nullptr;
    QPushButton* m_about = nullptr;
    QPushButton* m_test = nullptr;
    QPushButton* m_exit = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    // The dump's own words never start with "--": such a word is one of the
    // standard options (--help, --version), else a wrong command line.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).rfind("--", 0) == 0) {
            const char* only[] = {argv[0], argv[i], nullptr};
            return qln_cmdline_only_standard(&kProgram, 2, const_cast<char**>(only));
        }
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::string line = qln::rawtap::JoinArguments(arguments);
    const bool is593 = qln::rawtap::IsFamily593Line(line);
    const std::string_view ownLine = is593 ? qln::rawtap::Family593Line(line) : std::string_view(line);
    if (!is593 && qln::rawtap::ReadCommandLine(ownLine).savePathTooLong) {
        std::fprintf(stderr, "Rawtap: the save path is longer than %zu bytes\n", qln::rawtap::kMaxSavePathLength);
        return qln::rawtap::kExitBadCommandLine;
    }

    auto env = [](const char* name) -> std::string_view {
        const char* v = std::getenv(name);
        return v ? v : "";
    };
    if (const std::string platform =
            qln::frontend::HeadlessPlatform(env("QT_QPA_PLATFORM"), env("DISPLAY"), env("WAYLAND_DISPLAY"));
        !platform.empty())
        ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("rawtap"));
    QApplication::setApplicationVersion(QString::fromLatin1(qln_package_version()));
    QApplication::setQuitOnLastWindowClosed(false);
    const bool canAsk = qln::frontend::PlatformCanAskUser(QGuiApplication::platformName().toStdString());
    // Found by the program stopper (QlnHalt); its SIGTERM ends the dump
    // where it stands, and the record goes with the process.
    const qln::halt::ProgramRecord record(plat::RuntimeFolder(), "Rawtap");
    record.RemoveOnTerminationSignal();

    RawtapDialog dialog(is593 ? CRawtapRun::Family::F593 : CRawtapRun::Family::Main, canAsk);
    dialog.Run().ReadCommandLine(ownLine);
    dialog.Exec();
    // The program's end gives the scanner and the library back (a run that
    // skipped the close step left the scanner open in test mode by design).
    if (dialog.Run().Scanner().IsLibraryOpened()) dialog.Run().Scanner().CloseScanner(true);
    return dialog.Run().ExitCode();
}
