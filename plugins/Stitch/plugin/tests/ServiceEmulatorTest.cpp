// libStitch.so in the host service library's program folder, over the
// scanner library and the network scanner emulator's stitching stations: the
// service lists "11. Stitching and Vertical Alignment" and runs it. On the
// motor station (type 2) Run opens the area selection on the host's Qt
// application; the technician presses "Camera &BC", the manual stitching
// scans, a new stitch value is set and both dialogs are left: the station's
// buffer 1 holds the value. On the CIS station (type 7, the host's RunDirect)
// the 593 stitching opens, stitches automatically and is left with Yes: the
// flash is committed. The plug-in's log holds the title with its time stamp.
// The plug-in paces itself on its own clock; the scanner's adjustments are
// waited for in Calport, whose waits run on a manual clock here.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QSpinBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "ServiceTestFolders.h"
#include "binding/ScanFwd.h"
#include "calport/CalportClock.h"
#include "emulator/optics_preset.h"
#include "emulator/scanner_emulator.h"
#include "environment/StandardFolders.h"
#include "environment/SuiteFiles.h"
#include "platform/clock.h"
#include "platform/power.h"
#include "scanner/CScanner.h"
#include "service/FidelloService.h"

namespace {

using namespace servicetest;
using Clock = std::chrono::steady_clock;

constexpr int kNetworkHardware = 4;
constexpr char kSerial[] = "STS00011";
constexpr char kTitle[] = "11. Stitching and Vertical Alignment";

QApplication& App()
{
    static int argc = 1;
    static char name[] = "stitch_service_emulator_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

template <typename T>
T* Child(QWidget* w, const char* name)
{
    return w ? w->findChild<T*>(name) : nullptr;
}

void ClickLater(QAbstractButton* b)
{
    QMetaObject::invokeMethod(b, [b] { b->click(); }, Qt::QueuedConnection);
}

// The technician: looks at the active modal window every 20 ms and acts by
// the step reached; every step waits until its window has shown a while with
// its button enabled (a scan disables the buttons).
class Technician {
public:
    using Step = std::function<bool(QWidget* modal, Clock::duration shown)>;
    explicit Technician(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            // A step never reached fails the test instead of holding it.
            if (modal && Clock::now() - m_start > std::chrono::seconds(60)) {
                if (m_step < m_steps.size() && m_stuck.empty()) {
                    m_stuck = modal->windowTitle().toStdString() + " [" + modal->objectName().toStdString() + "]";
                    if (auto* box = qobject_cast<QMessageBox*>(modal))
                        m_stuck += " \"" + box->text().toStdString() + "\"";
                    for (QPushButton* b : modal->findChildren<QPushButton*>())
                        m_stuck += " " + b->objectName().toStdString() + (b->isEnabled() ? "+" : "-");
                }
                if (auto* d = qobject_cast<QDialog*>(modal))
                    QMetaObject::invokeMethod(d, [d] { d->done(QDialog::Rejected); }, Qt::QueuedConnection);
                return;
            }
            if (modal != m_modal) {
                m_modal = modal;
                m_since = Clock::now();
            }
            if (modal && m_step < m_steps.size() && m_steps[m_step](modal, Clock::now() - m_since))
                ++m_step;
        });
        m_timer.start();
    }
    size_t StepsDone() const { return m_step; }
    // The window a step waited for in vain, with its buttons.
    const std::string& Stuck() const { return m_stuck; }

private:
    std::vector<Step> m_steps;
    QTimer m_timer;
    QWidget* m_modal = nullptr;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_since;
    size_t m_step = 0;
    std::string m_stuck;
};

constexpr auto kSettle = std::chrono::milliseconds(800);

// Presses `button` of the window that has `marker` once it is enabled.
Technician::Step Press(const char* marker, const char* button)
{
    return [marker, button](QWidget* modal, Clock::duration shown) {
        if (!Child<QWidget>(modal, marker) || shown < kSettle)
            return false;
        auto* b = Child<QPushButton>(modal, button);
        if (!b || !b->isEnabled())
            return false;
        ClickLater(b);
        return true;
    };
}

class StitchInTheService : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        m_program.Link(STITCH_PLUGIN, "libStitch.so");
#ifdef FAULTLEX_LIBRARY
        m_program.Link(FAULTLEX_LIBRARY, "libFaultlex.so");
#endif
        CFidelloService::SetProgramFolderForTesting(m_program.path());
        CFidelloService::SetFolderOpenerForTesting([](const std::string&) { return 0; });
        CFidelloService::SetSleepInhibitorBusForTesting(&m_bus);
        m_previousCalportClock = Calport_SetClock(&m_calportClock);
    }
    void TearDown() override
    {
        m_service.reset();
        if (m_emulator)
            m_emulator->Stop();
        CFidelloService::SetProgramFolderForTesting("");
        CFidelloService::SetFolderOpenerForTesting({});
        CFidelloService::SetSleepInhibitorBusForTesting(nullptr);
        Calport_SetClock(m_previousCalportClock);
    }
    void Start(const std::string& preset, const std::function<void(qlnemu::ScannerSettings&)>& adjust = {})
    {
        qlnemu::EmulatorSettings settings;
        settings.address = "127.0.0.1";
        settings.discovery = false;
        auto& s = settings.scanners[0];
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset(preset, s));
        s.hostName = "QLNEMU-STSERVICE";
        s.displayName = "Emulated Stitching Scanner";
        s.serial = kSerial;
        s.status.warmUpSeconds = 0;
        s.optics.sheet = qlnemu::optics::SheetKind::Stitching;
        s.optics.noise = false;
        s.optics.stitchErrors = {2.0, 1.0, -1.0};
        s.optics.verticalOffsets = {0, 0, 0};
        s.optics.joinDpi = 300;
        if (adjust)
            adjust(s);
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emulator->Start(), 0);
        qlntest::WriteRemoteScannerFiles(m_root.path(), "QLNEMU-STSERVICE", m_emulator->CommandPort(0), kSerial);
        static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
        ASSERT_NE(keepLoaded, nullptr);
        {
            CScanner probe;
            ASSERT_EQ(probe.RegisterAllScanners(), 0);
            for (const auto& r : probe.RegisteredScanners())
                if (r.hardwareType == kNetworkHardware)
                    m_id = r.id;
            probe.CloseLibrary();
        }
        ASSERT_GT(m_id, 0);
        m_service = std::make_unique<CFidelloService>();
    }
    // The item's place in the service's list.
    int Position()
    {
        const int needed = m_service->GetTabLayoutXml(m_id, 0, nullptr, 0);
        std::string text(static_cast<size_t>(needed), '#');
        m_service->GetTabLayoutXml(m_id, 0, text.data(), needed);
        const TestEntryList& entries = m_service->TestList().Combined();
        const std::string plugin = m_program.path() + "libStitch.so";
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i]->GetDescription().rfind(plugin + "\t0\t" + kTitle, 0) == 0)
                return static_cast<int>(i);
        return -1;
    }
    std::string NewestLog() const
    {
        std::string newest;
        for (const auto& e : fs::directory_iterator(qln::environment::GetOemServiceFolder(0)))
            if (e.path().string().ends_with("_service.log") && e.path().string() > newest)
                newest = e.path().string();
        return ReadText(newest);
    }

    plat::testing::TempRoot m_root;
    ProgramFolder m_program{m_root};
    NoLoginManager m_bus;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    std::unique_ptr<CFidelloService> m_service;
    int m_id = 0;
    // The adjustment's status polls (a second apart) and its settling pause
    // pass at once; the station reports the end after two polls.
    plat::ManualClock m_calportClock;
    plat::Clock* m_previousCalportClock = nullptr;
};

TEST_F(StitchInTheService, RunsTheManualStitchingFromTheAreaSelectionAndStoresTheNewValue)
{
    // Inquiry data of the manual stitching's age (page 0xC1 byte 3 up to 66):
    // the selection waits for a button.
    ASSERT_NO_FATAL_FAILURE(Start("ccd-motors", [](qlnemu::ScannerSettings& s) {
        s.inquiryBytes.push_back({0xC1, 3, {66}});
    }));
    const int position = Position();
    ASSERT_GE(position, 0);
    std::vector<std::string> boxes;
    Clock::time_point lastExit;
    Technician technician({
        Press("1023", "1023"),  // "Camera &BC" in the selection
        Press("1001", "1001"),  // "&New Stitch Value" once the scan is shown
        [](QWidget* modal, Clock::duration) {
            auto* edit = Child<QSpinBox>(modal, "1002");
            if (!edit)
                return false;
            edit->setValue(5);
            ClickLater(Child<QPushButton>(modal, "1"));
            return true;
        },
        // "E&xit" of the manual stitching after its rescan, until the
        // selection is back (a box on the way is answered and fails the test).
        [&](QWidget* modal, Clock::duration shown) {
            if (Child<QWidget>(modal, "1023"))
                return true;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes.push_back(box->text().toStdString());
                ClickLater(box->buttons().value(0));
                return false;
            }
            auto* exit = Child<QPushButton>(modal, "1");
            if (Child<QWidget>(modal, "1001") && exit && exit->isEnabled() && shown > kSettle &&
                Clock::now() - lastExit > std::chrono::seconds(1)) {
                lastExit = Clock::now();
                ClickLater(exit);
            }
            return false;
        },
        [&](QWidget* modal, Clock::duration shown) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes.push_back(box->text().toStdString());
                ClickLater(box->buttons().value(0));
                return false;
            }
            return Press("1023", "2")(modal, shown);  // "E&xit" of the selection
        },
    });
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, position, owed), 0);
    EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
    EXPECT_EQ(technician.StepsDone(), 5u) << technician.Stuck();
    // Nothing on the way is a failure: a press during a scan once started a
    // second scan inside the first, whose next READ then found no scan.
    for (const std::string& box : boxes)
        ADD_FAILURE() << "unexpected box: " << box;
    const auto records = m_emulator->GetStationState(0).stitchRecords;
    ASSERT_FALSE(records.empty());
    bool stored = false;
    for (const auto& [dpi, record] : records)
        stored = stored || (record.size() > 1 && static_cast<int8_t>(record[1]) == 5);
    EXPECT_TRUE(stored);
    EXPECT_TRUE(std::regex_search(NewestLog(), std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]+\t11\\. Stitching and Vertical Alignment")));
}

TEST_F(StitchInTheService, RunsThe593StitchingDirectlyOnATypeSevenScannerAndCommitsOnYes)
{
    ASSERT_NO_FATAL_FAILURE(Start("cis-modes"));
    const int position = Position();
    ASSERT_GE(position, 0);
    const uint32_t commits = m_emulator->GetStationState(0).flashCommits;
    bool stitchingSeenBusy = false;
    Technician technician({
        Press("1068", "1068"),  // "Do Auto &Stitching" after the start-up scan
        [&](QWidget* modal, Clock::duration) {
            auto* b = Child<QPushButton>(modal, "1068");
            if (b && !b->isEnabled())
                stitchingSeenBusy = true;
            return stitchingSeenBusy;
        },
        Press("1068", "2"),     // "E&xit" once the stitching has ended
        [](QWidget* modal, Clock::duration) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box || box->text() != "Save results in scanner ?")
                return false;
            ClickLater(box->button(QMessageBox::Yes));
            return true;
        },
    });
    CRunEndReport owed;
    EXPECT_EQ(m_service->RunTest(m_id, 0, position, owed), 0);
    EXPECT_FALSE(owed.hasError) << std::hex << owed.code;
    EXPECT_EQ(technician.StepsDone(), 4u) << technician.Stuck();
    EXPECT_EQ(m_emulator->GetStationState(0).flashCommits, commits + 1);
    for (int pair = 0; pair < 3; ++pair)
        EXPECT_LE(std::fabs(m_emulator->JoinStitchErrorPixels(0, pair)), 1.0) << pair;
    // The title with its time stamp, then the stitching's values of the
    // station's three pairs (alignment and diagonal stitch).
    const std::string log = NewestLog();
    std::smatch title;
    ASSERT_TRUE(std::regex_search(log, title, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]+\t11\\. Stitching and Vertical Alignment\r?\n")))
        << log;
    EXPECT_TRUE(std::regex_search(title.suffix().first, log.cend(),
                                  std::regex("\\(A\\)( +-?[0-9]+\\.[0-9]{2}){3} : \\(S\\)( +-?[0-9]+\\.[0-9]{2}){3}")))
        << log;
}

}  // namespace
