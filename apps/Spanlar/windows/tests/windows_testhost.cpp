// The scanning application as the program Spanlar starts it (its core and
// its tray window, the Qt event loop, SIGTERM), with one thing more that the
// program has not: a driver that gives a menu command once a scanner is
// selected, as the user would from the menu. Built with the tests, never
// installed.
//
// QLN_WINDOWS_TESTHOST_COMMAND names the command: "timer-apply" shows the
// Timer page, links Monday to Friday, sets Monday 07:30-18:00 and applies
// ("testhost: timer applied 1" or 0); "info-reset" shows the
// Info page, prints its log rows ("testhost: row <name>=<value>") once they
// are filled, clicks "Reset..." of the light-on timer and answers Yes
// ("testhost: lamp reset <value of the row after it>"); "export" runs "Export
// Service Package..." into the folder QLN_WINDOWS_TESTHOST_FOLDER (what the
// user picks in the folder browser). The host prints "testhost: selected",
// "testhost: export started" and, once the export has ended and
// polling runs again, "testhost: export ended"; "calibrate" shows the
// Status page and, once it reports the scanner not calibrated ("testhost:
// not calibrated <scanner number> calibrate <0|1>"), clicks "&Calibrate"
// ("testhost: calibrate clicked <0|1>", the button's state after it), then
// says every change of polling ("testhost: polling <0|1>") and of the
// button ("testhost: calibrate <0|1>"); when polling first stops it gives
// the command of the clicked notification and starts the calibration
// program for the next scanner number ("testhost: calibration program again
// <the answer>"); "status" shows the Status page and
// says every change of what it shows: "testhost: mode <text>", "testhost:
// original <text>", "testhost: view <its first line>" and "testhost:
// calibrate <0|1>".
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTime>
#include <QTimeEdit>
#include <QTimer>
#include <QLineEdit>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "operator/OperatorPrompt.h"
#include "operator/QtOperatorPrompt.h"
#include "spanlar/windows/InfoGrid.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/windows/InfoPage.h"
#include "spanlar/windows/StatusPage.h"
#include "spanlar/windows/TimerPage.h"
#include "spanlar/windows/TrayDlg.h"
#include "spanlar/windows/TrayProgram.h"

namespace {

void Say(const std::string& line) {
    std::fprintf(stdout, "testhost: %s\n", line.c_str());
    std::fflush(stdout);
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The program's factory; the window it makes gets the driver.
class DrivenFactory : public qln::spanlar::CTrayWindowFactory {
public:
    std::unique_ptr<qln::spanlar::ITrayWindow> CreateTrayWindow(const qln::spanlar::TrayWindowStart& start) override {
        auto window = CTrayWindowFactory::CreateTrayWindow(start);
        if (auto* tray = dynamic_cast<qln::spanlar::CTrayDlg*>(window.get()))
            Drive(tray);
        return window;
    }

private:
    void Drive(qln::spanlar::CTrayDlg* tray) {
        const std::string command = Env("QLN_WINDOWS_TESTHOST_COMMAND");
        if (command == "info-reset")
            DriveInfoReset(tray);
        if (command == "timer-apply")
            DriveTimerApply(tray);
        if (command == "calibrate")
            DriveCalibrate(tray);
        if (command == "status")
            WatchStatus(tray);
        if (command != "export")
            return;
        const std::string folder = Env("QLN_WINDOWS_TESTHOST_FOLDER");
        tray->browseFolder = [folder] { return folder; };
        auto* timer = new QTimer(tray);
        timer->setInterval(200);
        QObject::connect(timer, &QTimer::timeout, tray, [this, tray, timer] {
            if (m_stage == 0) {
                if (!tray->SelectedScanner() || !tray->PollingEnabled())
                    return;
                Say("selected");
                m_stage = 1;
                tray->ExportServicePackage();
                Say("export started");
                return;
            }
            if (m_stage == 1 && !tray->IsExporting() && tray->PollingEnabled()) {
                m_stage = 2;
                timer->stop();
                Say("export ended");
            }
        });
        timer->start();
    }
    // The Info page's rows as the user reads them, then its lamp reset
    // answered with Yes.
    void DriveInfoReset(qln::spanlar::CTrayDlg* tray) {
        auto* timer = new QTimer(tray);
        timer->setInterval(200);
        QObject::connect(timer, &QTimer::timeout, tray, [this, tray, timer] {
            qln::spanlar::CTrayPage4* info = tray->InfoPage();
            if (m_stage == 0) {
                if (!info || !tray->SelectedScanner() || !tray->PollingEnabled())
                    return;
                tray->ShowMainWindow(false);
                tray->SetActivePage(info);
                m_stage = 1;
                return;
            }
            auto value = [info](const char* name) {
                qln::spanlar::CGridProperty* row = info->FindRow(QString::fromUtf8(name));
                return row ? row->Value().toStdString() : std::string("<missing>");
            };
            if (m_stage == 1) {
                if (value("Number of scans").empty() || value("Number of scans") == "<missing>")
                    return;
                for (const char* name : {"Service ID", "Number of scans", "Length scanned", "Roller movement",
                                         "Light on timer", "Storage", "Last calibration"})
                    Say(std::string("row ") + name + "=" + value(name));
                m_lightOnBefore = value("Light on timer");
                qln::op::SetOperatorPrompt(&m_yes);
                info->OnLinkCommand(qln::spanlar::kCmdResetLamp);
                qln::op::SetOperatorPrompt(m_shown);
                m_stage = 2;
                return;
            }
            if (m_stage == 2 && value("Light on timer") != m_lightOnBefore) {
                timer->stop();
                Say("lamp reset " + value("Light on timer"));
            }
        });
        timer->start();
    }
    // The Timer page as the user changes it: the link, Monday's times, Apply.
    void DriveTimerApply(qln::spanlar::CTrayDlg* tray) {
        auto* timer = new QTimer(tray);
        timer->setInterval(200);
        QObject::connect(timer, &QTimer::timeout, tray, [tray, timer] {
            qln::spanlar::CTrayPage1* page = tray->TimerPage();
            if (!page || !tray->SelectedScanner() || !tray->PollingEnabled())
                return;
            timer->stop();
            tray->ShowMainWindow(false);
            tray->SetActivePage(page);
            QCoreApplication::processEvents();
            Say(std::string("timer shown weekly ") + (page->WeeklyTimerSupported() ? "1" : "0"));
            if (!page->LinkCheck()->isChecked())
                page->LinkCheck()->click();
            // Both of Monday's times in use (a time without its tick is "no time").
            for (int id : {1046, 1047})
                if (!page->Picker(id)->Check()->isChecked())
                    page->Picker(id)->Check()->click();
            page->Picker(1046)->Edit()->setTime(QTime(7, 30));
            page->Picker(1047)->Edit()->setTime(QTime(18, 0));
            Say(std::string("timer applied ") + (tray->ApplyAllPages() ? "1" : "0"));
        });
        timer->start();
    }
    // The Status page as the user sees it: its message of a scanner that is
    // not calibrated, the click on Calibrate, and what the page does after.
    void DriveCalibrate(qln::spanlar::CTrayDlg* tray) {
        auto* timer = new QTimer(tray);
        timer->setInterval(100);
        QObject::connect(timer, &QTimer::timeout, tray, [this, tray] {
            qln::spanlar::CTrayPage0* page = tray->StatusPage();
            if (m_stage == 0) {
                if (!page || !tray->SelectedScanner() || !tray->PollingEnabled())
                    return;
                tray->ShowMainWindow(false);
                tray->SetActivePage(page);
                m_stage = 1;
                return;
            }
            QPushButton* calibrate = page->CalibrateButton();
            if (m_stage == 1) {
                if (page->CurrentHtml().find("The scanner is not calibrated.") == std::string::npos ||
                    !calibrate->isVisible() || !calibrate->isEnabled())
                    return;
                Say("not calibrated " + std::to_string(tray->SelectedScanner()->ScannerNumber()) + " calibrate " +
                    (calibrate->isEnabled() ? "1" : "0"));
                calibrate->click();
                m_calibrateShown = calibrate->isEnabled();
                m_pollingShown = tray->PollingEnabled();
                Say(std::string("calibrate clicked ") + (m_calibrateShown ? "1" : "0"));
                m_stage = 2;
                return;
            }
            if (tray->PollingEnabled() != m_pollingShown) {
                m_pollingShown = tray->PollingEnabled();
                Say(std::string("polling ") + (m_pollingShown ? "1" : "0"));
                if (!m_pollingShown && !m_askedAgain) {
                    // While it runs: the notification's click once more, and
                    // a start for another scanner.
                    m_askedAgain = true;
                    tray->PostSysCommand(qln::spanlar::kSysCalibrate, qln::spanlar::kToastActionCalibrate);
                    const int scanner = tray->SelectedScanner()->ScannerNumber() + 1;
                    Say("calibration program again " +
                        std::to_string(qln::spanlar::StartCalibrationProgram(scanner, false)));
                }
            }
            if (calibrate->isEnabled() != m_calibrateShown) {
                m_calibrateShown = calibrate->isEnabled();
                Say(std::string("calibrate ") + (m_calibrateShown ? "1" : "0"));
            }
        });
        timer->start();
    }
    // The Status page as the user reads it, change by change.
    void WatchStatus(qln::spanlar::CTrayDlg* tray) {
        auto* timer = new QTimer(tray);
        timer->setInterval(100);
        QObject::connect(timer, &QTimer::timeout, tray, [this, tray] {
            qln::spanlar::CTrayPage0* page = tray->StatusPage();
            if (m_stage == 0) {
                if (!page || !tray->SelectedScanner())
                    return;
                tray->ShowMainWindow(false);
                tray->SetActivePage(page);
                m_stage = 1;
                return;
            }
            const auto tell = [](const std::string& what, const std::string& now, std::string& shown) {
                if (now != shown) {
                    shown = now;
                    Say(what + " " + now);
                }
            };
            tell("mode", page->ModeField()->text().toStdString(), m_pageShown[0]);
            tell("original", page->OriginalField()->text().toStdString(), m_pageShown[1]);
            const QString view = page->ViewInUse().toPlainText();
            tell("view", view.left(view.indexOf(QLatin1Char('\n'))).toStdString(), m_pageShown[2]);
            tell("calibrate", page->CalibrateButton()->isEnabled() ? "1" : "0", m_pageShown[3]);
        });
        timer->start();
    }
    class YesPrompt : public qln::op::OperatorPrompt {
    public:
        qln::op::Answer Ask(const qln::op::Prompt& p) override {
            Say("box: " + p.text);
            return qln::op::Answer::Yes;
        }
    };

public:
    // The program's own boxes, given back after the answered question.
    qln::op::OperatorPrompt* m_shown = nullptr;
    std::string m_lightOnBefore = "<unknown>";

private:
    YesPrompt m_yes;
    int m_stage = 0;
    bool m_calibrateShown = false;
    bool m_askedAgain = false;
    std::string m_pageShown[4] = {"<none>", "<none>", "<none>", "<none>"};
    bool m_pollingShown = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    qln::op::QtOperatorPrompt prompt;
    DrivenFactory factory;
    factory.m_shown = &prompt;
    return qln::spanlar::RunTrayProgram(argc, argv, factory, prompt);
}
