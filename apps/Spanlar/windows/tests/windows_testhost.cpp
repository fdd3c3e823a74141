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
// calibrate <0|1>"; "add-scanner" presses "Add..." on the Network page and
// Next through the wizard, says the selection page's lines as the search
// lists them ("testhost: listed <IP> <host name> <0|1 selectable>"), chooses
// the line of QLN_WINDOWS_TESTHOST_CHOOSE (an address) once every address of
// QLN_WINDOWS_TESTHOST_LISTED (comma list) is listed, says the wizard's pages
// ("testhost: page <name>"), the serial the library's device of the chosen
// scanner reads ("testhost: found <serial>" or "found none") and the
// library's scanner report ("testhost: report <line>"), the completion
// ("testhost: completion <text>"), the boxes it answered ("testhost: box: <text>") and every list of
// the selector after the wizard ("testhost: selector <item>|<item>|...").
//
// The search of a computer's adapters passes over loopback interfaces; with
// QLN_WINDOWS_TESTHOST_ADAPTER ("<address>/<mask>") the program's search has
// that one adapter and sends its discovery request to the addresses of
// QLN_WINDOWS_TESTHOST_DISCOVERY (comma list) instead of the broadcast.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTime>
#include <QTimeEdit>
#include <QTimer>
#include <QWizard>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ethernet/network_helpers.h"
#include "operator/OperatorPrompt.h"
#include "operator/QtOperatorPrompt.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/windows/AddScannerWizard.h"
#include "spanlar/windows/InfoGrid.h"
#include "spanlar/windows/InfoPage.h"
#include "spanlar/windows/NetworkPage.h"
#include "spanlar/windows/WizardPages.h"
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

std::vector<std::string> CommaList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t at = 0;
    while (at <= text.size() && !text.empty()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        if (comma > at)
            items.push_back(text.substr(at, comma - at));
        at = comma + 1;
    }
    return items;
}

qln::spanlar::CAddScannerWizard* ShownWizard() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<qln::spanlar::CAddScannerWizard*>(w); found && found->isVisible())
            return found;
    return nullptr;
}

std::string SelectorItems(const qln::spanlar::CTrayDlg* tray) {
    std::string items;
    for (int i = 0; i < tray->Selector()->count(); ++i)
        items += (i ? "|" : "") + tray->Selector()->itemText(i).toStdString();
    return items;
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
        if (command == "add-scanner")
            DriveAddScanner(tray);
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
    // "Add..." as the user adds a network scanner, the wizard's pages as they
    // come (the button runs the wizard modally: a timer of the wizard's own
    // event loop drives it), then the selector the window rebuilds.
    void DriveAddScanner(qln::spanlar::CTrayDlg* tray) {
        auto* start = new QTimer(tray);
        start->setInterval(200);
        QObject::connect(start, &QTimer::timeout, tray, [this, tray, start] {
            qln::spanlar::CTrayPage5* network = tray->NetworkPage();
            if (!network || !tray->SelectedScanner() || !tray->PollingEnabled())
                return;
            start->stop();
            Say("selector " + SelectorItems(tray));
            m_selectorShown = SelectorItems(tray);
            tray->ShowMainWindow(false);
            tray->SetActivePage(network);
            network->EnsureCreated();
            if (!network->AddButton()->isEnabled()) {
                Say("add disabled");
                return;
            }
            qln::op::SetOperatorPrompt(&m_yes);
            auto* pages = new QTimer(tray);
            pages->setInterval(50);
            QObject::connect(pages, &QTimer::timeout, tray, [this, pages] { StepWizard(pages); });
            pages->start();
            Say("add clicked");
            network->AddButton()->click();
            qln::op::SetOperatorPrompt(m_shown);
            Say("wizard ended");
            auto* watch = new QTimer(tray);
            watch->setInterval(100);
            QObject::connect(watch, &QTimer::timeout, tray, [this, tray] {
                if (SelectorItems(tray) == m_selectorShown)
                    return;
                m_selectorShown = SelectorItems(tray);
                Say("selector " + m_selectorShown);
            });
            watch->start();
        });
        start->start();
    }
    void StepWizard(QTimer* pages) {
        namespace sp = qln::spanlar;
        sp::CAddScannerWizard* w = ShownWizard();
        if (!w)
            return;
        const auto page = [this, w](const char* name) {
            if (m_lastPage != w->currentId())
                Say(std::string("page ") + name);
            m_lastPage = w->currentId();
        };
        switch (w->currentId()) {
        case sp::kPageWelcome:
            page("welcome");
            w->button(QWizard::NextButton)->click();
            break;
        case sp::kPageConnection:
            page("connection");
            w->button(QWizard::NextButton)->click();
            break;
        case sp::kPageSelection: {
            page("selection");
            auto* selection = static_cast<sp::CWizardPage3*>(w->currentPage());
            const sp::ScannerLines& lines = selection->List()->Lines();
            int chosen = -1;
            std::vector<std::string> seen;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (lines[i].IP == Env("QLN_WINDOWS_TESTHOST_CHOOSE"))
                    chosen = static_cast<int>(i);
                seen.push_back(lines[i].IP);
            }
            for (const std::string& a : CommaList(Env("QLN_WINDOWS_TESTHOST_LISTED")))
                if (std::find(seen.begin(), seen.end(), a) == seen.end())
                    return;  // the page searches again every 2 s
            if (chosen < 0)
                return;
            for (const sp::ScannerListItem& line : lines)
                Say("listed " + line.IP + " " + line.HostName + " " + (line.Selectable ? "1" : "0"));
            selection->List()->setCurrentRow(chosen);
            w->button(QWizard::CommitButton)->click();
            break;
        }
        case sp::kPageSleep:
            page("sleep");
            w->button(QWizard::NextButton)->click();
            break;
        case sp::kPageCompletion: {
            page("completion");
            pages->stop();
            // What the library answered for the chosen scanner: the device the
            // wizard opened (its serial as the scanner reads it) and the
            // scanners it listed before that one.
            Say("found " + (w->Device() ? w->Device()->GetTextProperty(sp::saSerialNumber) : std::string("none")));
            std::istringstream report(w->LastReport());
            for (std::string line; std::getline(report, line);)
                Say("report " + line);
            QString text = static_cast<sp::CWizardPage10*>(w->currentPage())->Text()->text();
            Say("completion " + text.replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString());
            w->button(QWizard::FinishButton)->click();
            break;
        }
        default:
            break;
        }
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
    int m_lastPage = -1;
    std::string m_selectorShown;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::unique_ptr<qln::lowlevel::net::ScopedNetworkHelpers> helpers;
    if (const std::string adapter = Env("QLN_WINDOWS_TESTHOST_ADAPTER"); !adapter.empty()) {
        namespace net = qln::lowlevel::net;
        const std::size_t slash = adapter.find('/');
        net::NetworkHelperOptions o;
        const net::AdapterItem item{adapter.substr(0, slash), slash == std::string::npos ? "255.0.0.0" : adapter.substr(slash + 1),
                                    "testhost", net::kAdapterTypeEthernet, true};
        o.adapters = [item] { return std::vector<net::AdapterItem>{item}; };
        o.discoveryTargets = CommaList(Env("QLN_WINDOWS_TESTHOST_DISCOVERY"));
        o.discoveryWindowMs = 300;
        helpers = std::make_unique<net::ScopedNetworkHelpers>(o);
    }
    qln::op::QtOperatorPrompt prompt;
    DrivenFactory factory;
    factory.m_shown = &prompt;
    return qln::spanlar::RunTrayProgram(argc, argv, factory, prompt);
}
