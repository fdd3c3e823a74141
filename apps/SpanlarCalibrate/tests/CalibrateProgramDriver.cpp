// Loaded into the built calibration program by its end-to-end tests
// (LD_PRELOAD): the operator's hand. Once the program's QApplication exists
// it posts to the GUI thread a timer that looks at the windows as a person
// would: it presses the full calibration button of the dialog
// ("CalibrateDialog"), answers each sheet question by putting the next sheet
// in through the emulator's control socket and pressing OK, and closes the
// dialog on its result page. What it saw goes, one line each, to the record
// file the test reads:
//   dialog <title> | box <text> | sheet <kind> <answer> | modal <class> |
//   result <message text> | closed (the dialog went away before a result)
// Line ends within a text are written as "\n".
//
// Environment (the test's): QLN_CALIBRATE_DRIVER_RECORD (the record file;
// without it the driver does nothing), QLN_CALIBRATE_DRIVER_CONTROL (the
// control socket), QLN_CALIBRATE_DRIVER_SHEETS (the sheets in the order of
// the questions, separated by commas; "none" once they are used up),
// QLN_CALIBRATE_DRIVER_CLOCK_FACTOR (when set: the pace of the run's clock,
// FasterClock.h, which Calport gets at the start and the worker library the
// program loaded before the button is pressed; record line "clock <factor>").
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EmulatorControl.h"
#include "FasterClock.h"
#include "calport/CalportClock.h"
#include "run/WorkerClock.h"

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string OneLine(const QString& text) {
    std::string out;
    for (const char c : text.toStdString())
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// The run's clock, when the test asks for one; never freed (the libraries'
// threads read it to the program's end).
qlntest::FasterClock* RunClock() {
    static qlntest::FasterClock* const clock = [] {
        const unsigned long factor = std::strtoul(Env("QLN_CALIBRATE_DRIVER_CLOCK_FACTOR").c_str(), nullptr, 10);
        return factor > 1 ? new qlntest::FasterClock(static_cast<std::uint32_t>(factor)) : nullptr;
    }();
    return clock;
}

// The path of the worker library the program loaded; empty when none.
std::string LoadedWorkerLibrary() {
    std::string path;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            constexpr char kName[] = "/libFidelloWorker.so";
            const std::size_t length = info->dlpi_name ? std::strlen(info->dlpi_name) : 0;
            if (length >= sizeof kName - 1 &&
                std::strcmp(info->dlpi_name + length - (sizeof kName - 1), kName) == 0) {
                *static_cast<std::string*>(out) = info->dlpi_name;
                return 1;
            }
            return 0;
        },
        &path);
    return path;
}

// Hands the run's clock to the worker library the program loaded (its own
// namespace: the program opens it by path); false when it is not loaded.
bool HandTheWorkerTheClock() {
    const std::string path = LoadedWorkerLibrary();
    if (path.empty())
        return false;
    void* const worker = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!worker)
        return false;
    const auto set = reinterpret_cast<decltype(&FidelloWorker_SetClock)>(::dlsym(worker, "FidelloWorker_SetClock"));
    if (set)
        set(RunClock());
    // The program's own reference keeps it loaded.
    ::dlclose(worker);
    return set != nullptr;
}

class Driver {
public:
    Driver() : m_record(Env("QLN_CALIBRATE_DRIVER_RECORD")), m_control(Env("QLN_CALIBRATE_DRIVER_CONTROL")) {
        std::string sheets = Env("QLN_CALIBRATE_DRIVER_SHEETS");
        for (std::size_t at = 0; !sheets.empty() && at <= sheets.size();) {
            const std::size_t end = std::min(sheets.find(',', at), sheets.size());
            m_sheets.push_back(sheets.substr(at, end - at));
            at = end + 1;
        }
    }

    // One look at the windows. The box's OK and the dialog's buttons run
    // nested event loops, in which the next look may come: one thing at a
    // time.
    void Look() {
        if (m_busy || m_finished)
            return;
        m_busy = true;
        Step();
        m_busy = false;
    }

private:
    void Write(const std::string& line) {
        if (FILE* f = std::fopen(m_record.c_str(), "a")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
    }

    static QWidget* FindDialog() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("CalibrateDialog") && w->isVisible())
                return w;
        return nullptr;
    }

    void Step() {
        QWidget* dialog = FindDialog();
        if (!dialog) {
            if (m_pressed) {
                Write("closed");
                m_finished = true;
            }
            return;
        }
        auto* full = dialog->findChild<QPushButton*>(QStringLiteral("FullCalibrationButton"));
        auto* close = dialog->findChild<QPushButton*>(QStringLiteral("CloseButton"));
        auto* message = dialog->findChild<QLabel*>(QStringLiteral("MessageText"));
        if (!full || !close || !message)
            return;
        if (!m_pressed) {
            if (!full->isVisible() || !full->isEnabled())
                return;
            if (RunClock() && HandTheWorkerTheClock())
                Write("clock " + Env("QLN_CALIBRATE_DRIVER_CLOCK_FACTOR"));
            Write("dialog " + OneLine(dialog->windowTitle()));
            m_startPageClose = close->text();
            m_pressed = true;
            full->click();
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != dialog && modal->isVisible()) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) {
                if (modal != m_notedModal)
                    Write(std::string("modal ") + modal->metaObject()->className());
                m_notedModal = modal;
                return;
            }
            Write("box " + OneLine(box->text()));
            const std::string sheet = m_answered < m_sheets.size() ? m_sheets[m_answered] : "none";
            ++m_answered;
            Write("sheet " + sheet + " " + calibratetest::Control(m_control, "sheet " + sheet));
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            return;
        }
        // The running page's button is the cancel; the result page gives
        // the start page's text back.
        if (close->text() != m_startPageClose)
            m_sawRun = true;
        else if (m_sawRun) {
            Write("result " + OneLine(message->text()));
            m_finished = true;
            close->click();
        }
    }

    std::string m_record;
    std::string m_control;
    std::vector<std::string> m_sheets;
    std::size_t m_answered = 0;
    QString m_startPageClose;
    QWidget* m_notedModal = nullptr;
    bool m_pressed = false;
    bool m_sawRun = false;
    bool m_busy = false;
    bool m_finished = false;
};

void StartDriver() {
    if (Env("QLN_CALIBRATE_DRIVER_RECORD").empty())
        return;
    // Before the program's first run; the library is the one the worker
    // library loads (the driver's reference made it one).
    if (RunClock())
        Calport_SetClock(RunClock());
    // The application is still being made: the timer starts in its event loop.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            // Lives to the program's end, which comes by _exit.
            static Driver* const driver = new Driver;
            auto* timer = new QTimer(QCoreApplication::instance());
            timer->setInterval(20);
            QObject::connect(timer, &QTimer::timeout, [] { driver->Look(); });
            timer->start();
        },
        Qt::QueuedConnection);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartDriver)
